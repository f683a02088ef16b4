// The numeric-engine blocks: "MatLab Expression" evaluates an expression on
// its inputs and outputs "ans", "MatLab Read Variable" outputs a workspace
// variable, "MatLab Write Variable" stores its input in one. One octave-cli
// session serves every block of the library.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>

// Parameter record of the three blocks (layout "IsFI": the first four
// fields go into the diagram file).
struct NumbridgeRecord {
    int32_t once;       // expression/read: once at run start; write: once at run end
    char *text;         // expression or variable name (host heap)
    double unused;      // saved, not used
    int32_t unusedInt;  // saved, not used
    int32_t inputCount; // expression block: inputs when outputs were sized
    int32_t kind;       // 0 read, 1 write (set by PI)
};

namespace numbridge {
// The session's program: the setting "octaveProgram", else octave-cli.
std::string engineProgram();
// Ends the session (the library unloads).
void closeSession();
// Evaluates text in the session (the start-up script first when due); what
// it printed, false without a session.
bool evaluate(const char *text, std::string *printed);
} // namespace numbridge

extern "C" {
TNAPI int32_t tnxInit(void);
TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b);
TNAPI intptr_t aboutEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI int32_t mlExprPA(int16_t *slot);
TNAPI int32_t mlReadPA(int16_t *slot);
TNAPI int32_t mlWritePA(int16_t *slot);
TNAPI void mlExprPI(void *params);
TNAPI void mlReadPI(void *params);
TNAPI void mlWritePI(void *params);
TNAPI int32_t mlReadSE(void *params, int32_t *runCount);
TNAPI int32_t mlReadSS(void *params, int32_t *runCount);
TNAPI int32_t mlWriteSE(void *params, int32_t *runCount);
TNAPI void mlExpr(void *params, void *inputs, void *outputs);
TNAPI void mlRead(void *params, void *inputs, void *outputs);
TNAPI void mlWrite(void *params, void *inputs, void *outputs);
TNAPI int32_t mlExprPC(void *params, intptr_t window);
TNAPI int32_t mlReadPC(void *params, intptr_t window);
TNAPI int32_t mlWritePC(void *params, intptr_t window);
TNAPI intptr_t mlReadEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI intptr_t mlWriteEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI intptr_t mlExprEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
}
