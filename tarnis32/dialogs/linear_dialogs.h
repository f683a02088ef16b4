// The transfer-function and state-space properties dialog and the Sampling
// Rate dialog.
#pragma once

#include "tnuser.h"

#include <string>

// The dialog procedure of both properties dialogs.
extern "C" TNAPI intptr_t xferFuncDlg(TnWindow window, unsigned message, uintptr_t wParam,
                                      intptr_t lParam);
// Asks for a sample time (1e-300 to 1e300), *rate the proposal: 1 on OK.
int runSamplingRateDialog(TnWindow parent, double *rate);
// What the FIR Filter Properties dialog gives back: the sample time it
// designs for (in), the coefficient texts (out).
struct FirHandoff {
    double sampleTime = 1;
    std::string numerator, denominator;
};
// Runs "FIR Filter Properties" for the block: 1 when Done handed a design back.
int runFirFilterDialog(Node *node, FirHandoff *handoff);

// What "IIR Filter Properties" is given (the transfer-function dialog's
// Discrete state and sample time) and gives back: the coefficient texts and
// the gain text of the design.
struct IirHandoff {
    bool discrete = false;
    double sampleTime = 1;
    std::string numerator, denominator, gain;
};
// Runs "IIR Filter Properties" for the block: 1 when Done handed a design
// that passed its checks back; the record keeps the specification then.
int runIirFilterDialog(Node *node, IirHandoff *handoff);

// Registers both blocks' dialog (calling this keeps it linked in).
void registerLinearDialogs();
