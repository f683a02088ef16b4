/* A test add-on library: a menu table of blocks that use every entry
   point, with counters the tests read through tnaddonCalls. */
#include "tnuser.h"

#include <string.h>

TNX_DECLARE_INTERFACE_VERSION;

/* Weak: the library also loads into hosts that answer no requests. */
#pragma weak tarnisRequest
static intptr_t currentBlock(void) {
    return tarnisRequest ? tarnisRequest(TRQ_GET_CURRENT_BLOCK, NULL, 0) : 0;
}

/* How often each entry was called, and what it last saw. */
typedef struct AddonCalls {
    int init, addonEvents, lastAddonEvent;
    int pa, pi, pc, ss, se, ic, step, wf, simStart, create;
    int32_t lastRunCount;
    int32_t lastSsCount;
    /* The program's current block as SS and SE last saw it. */
    intptr_t ssBlock, seBlock;
} AddonCalls;

TNAPI AddonCalls tnaddonCalls;
/* Non-zero: the library names a code-generation target and stays loaded. */
TNAPI int tnaddonKeep;

static USER_MENU_ITEM menu[] = {
    {"&Test Blocks\\Sub", "Test Add-on", -2, 0, 0, NULL},
    {"Tests", NULL, -1, 0, 0, NULL},
    {"Scale", "tpaScale", 1, 1, 16, "Scales its input"},
    {"Counter", "tpaCount", 0, 1, 0, "Counts its steps"},
    {"About Test Add-on", "about", 0, 0, 0, "About the library"},
    {NULL, NULL, 0, 0, 0, NULL},
};

TNAPI int32_t tnxInit(void) {
    ++tnaddonCalls.init;
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b) {
    (void)a;
    (void)b;
    ++tnaddonCalls.addonEvents;
    tnaddonCalls.lastAddonEvent = code;
    if (code == WM_TNX_GET_CODEGEN_TARGET) return tnaddonKeep ? (intptr_t) "testTarget" : 0;
    return 0;
}

TNAPI intptr_t aboutEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    return code == WM_TNX_CREATE ? TBF_MENU_ONLY : 0;
}

/* ---- Scale: out = gain * in + offset, double arrays ---- */
typedef struct ScaleParams {
    double gain;
    double offset;
} ScaleParams;

TNAPI void tpaScale(void *params, void *inputs, void *outputs) {
    ScaleParams *p = (ScaleParams *)params;
    ++tnaddonCalls.step;
    ((double *)outputs)[0] = p->gain * ((double *)inputs)[0] + p->offset;
}

TNAPI void tpaScalePI(void *params) {
    ScaleParams *p = (ScaleParams *)params;
    ++tnaddonCalls.pi;
    p->gain = 2.0;
    p->offset = 0.5;
}

/* The labels the set-up entries hand the host for its default dialog; null
   (the default): the library showed a dialog of its own. */
TNAPI const char *tnaddonScaleLabels;
TNAPI const char *tnaddonCountLabels;

TNAPI const char *tpaScalePC(void *params, intptr_t window) {
    (void)params;
    (void)window;
    ++tnaddonCalls.pc;
    return tnaddonScaleLabels;
}

TNAPI int32_t tpaScaleSS(void *params, int32_t *runCount) {
    (void)params;
    ++tnaddonCalls.ss;
    tnaddonCalls.lastSsCount = *runCount;
    tnaddonCalls.ssBlock = currentBlock();
    return 0;
}

TNAPI int32_t tpaScaleSE(void *params, int32_t *runCount) {
    (void)params;
    ++tnaddonCalls.se;
    tnaddonCalls.lastRunCount = *runCount;
    tnaddonCalls.seBlock = currentBlock();
    return 0;
}

TNAPI intptr_t tpaScaleEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    switch (code) {
    case WM_TNX_CREATE:
        ++tnaddonCalls.create;
        return 0;
    case WM_TNX_SIM_START:
        ++tnaddonCalls.simStart;
        return 0;
    case WM_TNX_GET_PARAM_DESC:
        return (intptr_t) "F[2]";
    default:
        return 0;
    }
}

/* ---- Counter: a state block with signal records and an IC entry ---- */
typedef struct CountParams {
    double count;
    double start; /* the IC entry puts this on the output */
    int32_t runCount;
    int32_t icCalls;
    int16_t paSlot;
    char pad[14];
} CountParams;

TNAPI int32_t tpaCountPA(int16_t *slot) {
    ++tnaddonCalls.pa;
    *slot = 7;
    return (int32_t)sizeof(CountParams);
}

TNAPI void tpaCountPI(void *params) {
    ++tnaddonCalls.pi;
    ((CountParams *)params)->start = 100.0;
}

TNAPI void tpaCount(void *params, void *inputs, void *outputs) {
    CountParams *p = (CountParams *)params;
    SIGNAL *out = (SIGNAL *)outputs;
    (void)inputs;
    ++tnaddonCalls.step;
    p->count += 1.0;
    out[0].type = T_DOUBLE;
    out[0].v.d = p->start + p->count;
}

TNAPI void tpaCountIC(void *params, void *inputs, void *outputs) {
    CountParams *p = (CountParams *)params;
    SIGNAL *out = (SIGNAL *)outputs;
    (void)inputs;
    ++tnaddonCalls.ic;
    ++p->icCalls;
    p->count = 0;
    out[0].type = T_DOUBLE;
    out[0].v.d = p->start;
}

/* SS only in the underscore-decorated form. (An ELF name cannot hold the
   "@N" forms: the linker reads '@' as a symbol version.) */
TNAPI int32_t _tpaCountSS(void *params, int32_t *runCount) {
    ((CountParams *)params)->runCount = *runCount;
    ++tnaddonCalls.ss;
    tnaddonCalls.lastSsCount = *runCount;
    return 0;
}

TNAPI int32_t tpaCountSE(void *params, int32_t *runCount) {
    (void)params;
    ++tnaddonCalls.se;
    tnaddonCalls.lastRunCount = *runCount;
    return 0;
}

TNAPI intptr_t tpaCountEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    if (code == WM_TNX_CREATE) {
        ++tnaddonCalls.create;
        return TBF_HAS_STATE | TBF_USE_SIGNAL_DESCRIPTORS | TBF_WIRE_FLAG;
    }
    if (code == WM_TNX_SIM_START) ++tnaddonCalls.simStart;
    if (code == WM_TNX_BLOCK_SETUP) {
        ++tnaddonCalls.pc;
        return (intptr_t)tnaddonCountLabels;
    }
    return 0;
}

TNAPI int tpaCountWF(TnWindow window, int code, intptr_t w, intptr_t l) {
    (void)window;
    (void)w;
    (void)l;
    ++tnaddonCalls.wf;
    return code == 1 ? (30 << 16) | 40 : 0;
}
