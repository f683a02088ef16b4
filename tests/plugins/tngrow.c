/* A test block library: a block whose two matrix outputs change size every
   step (2, 4 and 1 rows in turn): [I | b] with b = (1 .. m) x step and
   diag(1 .. m) x step, for the blocks it feeds to follow. */
#include "tnuser.h"

TNX_DECLARE_INTERFACE_VERSION;

typedef struct ShapeParams {
    int32_t steps;
    int32_t pad;
    double unused;
} ShapeParams;

TNAPI int32_t shapePA(int16_t *slot) {
    (void)slot;
    return (int32_t)sizeof(ShapeParams);
}

TNAPI void shapePI(void *params) { ((ShapeParams *)params)->steps = 0; }

TNAPI int32_t shapeSS(void *params, int32_t *runCount) {
    (void)runCount;
    ((ShapeParams *)params)->steps = 0;
    return 0;
}

static void fill(SIGNAL *out, int step) {
    static const int sizes[] = {2, 4, 1};
    int m = sizes[step % 3];
    double k = step + 1;
    out[0].type = T_MAT_DOUBLE;
    out[0].v.m = matReDecl(out[0].v.m, m, m + 1);
    out[1].type = T_MAT_DOUBLE;
    out[1].v.m = matReDecl(out[1].v.m, m, m);
    for (int c = 0; c <= m; ++c)
        for (int r = 0; r < m; ++r) {
            out[0].v.m->elements[r + c * m] = c == m ? (r + 1) * k : (r == c ? 1 : 0);
            if (c < m) out[1].v.m->elements[r + c * m] = r == c ? (r + 1) * k : 0;
        }
}

TNAPI void shape(void *params, void *inputs, void *outputs) {
    ShapeParams *p = (ShapeParams *)params;
    (void)inputs;
    fill((SIGNAL *)outputs, p->steps++);
}

TNAPI intptr_t shapeEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    switch (code) {
    case WM_TNX_CREATE:
        return TBF_USE_SIGNAL_DESCRIPTORS;
    case WM_TNX_GET_CONNECTOR_TYPE:
        return w < 0 ? T_MAT_DOUBLE : 0;
    case WM_TNX_IS_MATRIX_CONNECTOR:
        return w < 0;
    case WM_TNX_SIZE_OUTPUTS: {
        SIGNAL *out = (SIGNAL *)tarnisRequest(TRQ_GET_BLOCK_OUTPUT, (void *)l, 0);
        if (out && out != (SIGNAL *)-1) fill(out, 0);
        return 0;
    }
    default:
        return 0;
    }
}
