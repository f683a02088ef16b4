/* A user library for userFunction blocks: "probe.fn" scales its input by
   the gain its parameter record holds and adds one. No menu table: the
   block names the library and the function itself. */
#include "tnuser.h"

TNX_DECLARE_INTERFACE_VERSION;

typedef struct FnParams {
    double gain;
} FnParams;

TNAPI int32_t fnPA(int16_t *slot) {
    (void)slot;
    return (int32_t)sizeof(FnParams);
}

TNAPI void fnPI(void *params) {
    ((FnParams *)params)->gain = 3.0;
}

TNAPI void fn(void *params, void *inputs, void *outputs) {
    ((double *)outputs)[0] = ((FnParams *)params)->gain * ((double *)inputs)[0] + 1.0;
}
