// The shared-variable blocks: "ActiveX read" outputs a variable of the
// shared pool, "ActiveX write" stores its input in one. Each binds its
// variable by name at run start and exchanges the value by slot index every
// step.
#pragma once

#include "tnuser.h"

#include <cstdint>

// Parameter record of both blocks (layout "sFI", saved with the diagram).
struct VarlinkRecord {
    char *name;     // host heap; null until set in the dialog
    double value;   // last value read or written (shown in the dialog)
    int32_t index;  // pool slot; -1 when not bound
};
static_assert(sizeof(VarlinkRecord) == 24, "the record the diagrams hold is 24 bytes");

namespace varlink {
// The product name the texts use ("Tarnis" unless the host names one).
const char *productName();
// Template name of the properties dialog.
extern const char *const kDialogTemplate;
enum { kNameCombo = 1004, kValueEdit = 1002 };
} // namespace varlink

extern "C" {
TNAPI int32_t tnxInit(void);
TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b);
TNAPI intptr_t aboutEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI int32_t VarlinkPA(int16_t *slot);
TNAPI void VarlinkPI(void *params);
TNAPI int32_t VarlinkSS(void *params, int32_t *runCount);
TNAPI int32_t VarlinkWSS(void *params, int32_t *runCount);
TNAPI int32_t VarlinkSE(void *params, int32_t *runCount);
TNAPI void Varlink(void *params, void *inputs, void *outputs);
TNAPI void VarlinkW(void *params, void *inputs, void *outputs);
TNAPI int32_t VarlinkPC(void *params, intptr_t window);
TNAPI int32_t VarlinkWPC(void *params, intptr_t window);
TNAPI intptr_t VarlinkEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI intptr_t VarlinkEventW(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI intptr_t VarlinkWEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
}
