/* A test add-on library with blocks for the code generator: Blend
   (in1 * in1 + 0.5 * in2) supplies its own C text, Tick (no connectors)
   only has a step entry and a parameter record. With TNCG_GENERATE set in the environment it asks
   the host to generate code when a run has ended. */
#include "tnuser.h"

#include <stdlib.h>

TNX_DECLARE_INTERFACE_VERSION;

static USER_MENU_ITEM menu[] = {
    {"&Code Tests", "Code Test Add-on", -2, 0, 0, NULL},
    {"Blend", "tcgBlend", 2, 1, 0, "in1 * in1 + 0.5 * in2"},
    {"Tick", "tcgTick", 0, 0, 16, "Does nothing each step"},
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
    return 0;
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
    return 0;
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
