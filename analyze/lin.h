// Linearization of the selected blocks between an input and an output
// reference tab, the reference points, and the Linearize command.
#pragma once

#include "tnuser.h"

#include <string>

namespace anl {

// The linearized system of the last linearization (null before the first).
struct LinearSystem {
    MATRIX *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
    int states = 0;
    double samplePeriod = 0;
};
const LinearSystem &linearSystem();

// The linearize operation: 1 on success (the system holds the result and
// the sample period goes to *period), 0 after its message.
int linearize(int reset, double *period);

// The Linearize command (206): the operation, the "LINEARIZE" dialog, the
// result written to an m-file or shown.
void linearizeCommand(TnWindow frame);

// The text of one matrix as the m-file and the screen show it: "a = [",
// rows of formatted elements each followed by a blank, ";\n" between rows
// (continuations indented by the label's width, at most 8), "];\n".
// Forgets the reference tabs without touching them (their diagram is gone).
void forgetReferences();

std::string matrixText(const char *label, const MATRIX *m, int rows, int cols);

} // namespace anl

extern "C" {
TNAPI void selLinRefPoint(Wart *tab);
TNAPI void linResetRefPoints(void);
TNAPI intptr_t linearizeDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
}
