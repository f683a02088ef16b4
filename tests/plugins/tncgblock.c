/* A test add-on library with blocks for the code generator: Blend
   (in1 * in1 + 0.5 * in2) supplies its own C text and start and end
   snippets and takes events in generated code, Tick (no connectors) only has a step entry, a parameter record
   and start and end entries, Hold keeps its input from step to step (state
   entry IC), Latch does the same with its own C text. Blend asks for the
   target "TestBoard", Hold for "OtherBoard"; the library offers the target
   "TestBoard" (maps embedded, memory options and the interface allowed,
   stack 8192, heap 4096). With TNCG_GENERATE set in the environment it asks the host
   to generate code when a run has ended. */
#include "tnuser.h"

#include <stdlib.h>

TNX_DECLARE_INTERFACE_VERSION;

static USER_MENU_ITEM menu[] = {
    {"&Code Tests", "Code Test Add-on", -2, 0, 0, NULL},
    {"Blend", "tcgBlend", 2, 1, 0, "in1 * in1 + 0.5 * in2"},
    {"Tick", "tcgTick", 0, 0, 16, "Does nothing each step"},
    {"Hold", "tcgHold", 1, 1, 8, "The input of the step before"},
    {"Latch", "tcgLatch", 1, 1, 8, "The input of the step before, in its own C"},
    {NULL, NULL, 0, 0, 0, NULL},
};

TNAPI int32_t tnxInit(void) {
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b) {
    (void)a;
    (void)b;
    if (code == TSE_POST_SIM_STOP && getenv("TNCG_GENERATE"))
        tarnisRequest(TRQ_GENERATE_CODE, NULL, 0);
    switch (code) {
    case WM_TNX_GET_CODEGEN_TARGET: return (intptr_t) "TestBoard";
    case TSE_CODEGEN_HEADER: return (intptr_t) "/* board header */\n";
    case TSE_CODEGEN_DECLARATIONS: return (intptr_t) "/* board declarations */\n";
    case TSE_CODEGEN_INIT: return (intptr_t) "  /* board init */\n";
    case TSE_CODEGEN_PRE_FUNCTION: return (intptr_t) "/* board interrupt */";
    case TSE_CODEGEN_FUNC_QUALIFIER: return (intptr_t) "/* board qualifier */ ";
    case TSE_CODEGEN_STEP_BEGIN: return (intptr_t) "  /* board step begins */\n";
    case TSE_CODEGEN_STEP_END: return (intptr_t) "  /* board step ends */\n";
    case TSE_CODEGEN_WAIT: return (intptr_t) "  /* board wait */\n";
    case TSE_CODEGEN_ATTRIBUTE:
        /* Maps always embedded, memory options, the interface allowed. */
        switch (a) {
        case 0: return 0x80 | 0x4 | 0x40;
        case 3: return (intptr_t) "Test board";
        case 4: return 8192;
        case 5: return 4096;
        default: return 0;
        }
    default: return 0;
    }
}

TNAPI void tcgBlend(void *params, void *inputs, void *outputs) {
    const double *in = (const double *)inputs;
    (void)params;
    ((double *)outputs)[0] = in[0] * in[0] + 0.5 * in[1];
}

TNAPI intptr_t tcgBlendEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)l;
    if (code == WM_TNX_GET_CODEGEN_STRING && w == 0) return (intptr_t) "(%1*%1 + 0.5*%2)";
    switch (code) {
    case WM_TNX_GET_CODEGEN_TARGET: return (intptr_t) "TestBoard";
    case WM_TNX_GET_CODEGEN_INCLUDE_STRING: return (intptr_t) "#include <stdio.h>\n";
    case WM_TNX_GET_CODEGEN_START_STRING: return (intptr_t) "  puts(\"blend starts\");\n";
    case WM_TNX_GET_CODEGEN_POST_START_STRING: return (intptr_t) "  puts(\"blend ran\");\n";
    case WM_TNX_GET_CODEGEN_END_STRING: return (intptr_t) "  puts(\"blend ends\");\n";
    case WM_TNX_GET_CODEGEN_POST_END_STRING: return (intptr_t) "  fflush(stdout);\n";
    case WM_TNX_CREATE: return TBF_CODEGEN_EVENTS;
    default: return 0;
    }
}

TNAPI void tcgTick(void *params, void *inputs, void *outputs) {
    (void)params;
    (void)inputs;
    (void)outputs;
}

TNAPI intptr_t tcgTickEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    (void)code;
    return 0;
}

TNAPI void tcgTickSS(void *params, int32_t *runCount) {
    (void)params;
    (void)runCount;
}

TNAPI void tcgTickSE(void *params, int32_t *runCount) {
    (void)params;
    (void)runCount;
}

TNAPI void tcgHold(void *params, void *inputs, void *outputs) {
    (void)inputs;
    ((double *)outputs)[0] = ((double *)params)[0];
}

TNAPI void tcgHoldIC(void *params, void *inputs, void *outputs) {
    (void)outputs;
    ((double *)params)[0] = ((const double *)inputs)[0];
}

TNAPI intptr_t tcgHoldEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    if (code == WM_TNX_GET_CODEGEN_TARGET) return (intptr_t) "OtherBoard";
    return code == WM_TNX_CREATE ? TBF_HAS_STATE : 0;
}

TNAPI void tcgLatch(void *params, void *inputs, void *outputs) {
    tcgHold(params, inputs, outputs);
}

TNAPI void tcgLatchIC(void *params, void *inputs, void *outputs) {
    tcgHoldIC(params, inputs, outputs);
}

/* Its C keeps the value in variables of its own (one Latch a diagram). */
TNAPI intptr_t tcgLatchEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)l;
    switch (code) {
    case WM_TNX_CREATE: return TBF_HAS_STATE;
    case WM_TNX_GET_CODEGEN_ALLOC_STRING:
        return (intptr_t) "static CGDOUBLE tcgLatched=0, tcgLatchIn=0;\n";
    case WM_TNX_GET_CODEGEN_STRING:
        return w == 0 ? (intptr_t) "(tcgLatchIn=%1, tcgLatched)"
                      : (intptr_t) "  tcgLatched = tcgLatchIn;\n";
    default: return 0;
    }
}
