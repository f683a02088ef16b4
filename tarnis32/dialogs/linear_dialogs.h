// The transfer-function and state-space properties dialog and the Sampling
// Rate dialog.
#pragma once

#include "tnuser.h"

// The dialog procedure of both properties dialogs.
extern "C" TNAPI intptr_t xferFuncDlg(TnWindow window, unsigned message, uintptr_t wParam,
                                      intptr_t lParam);
// Asks for a sample time (1e-300 to 1e300), *rate the proposal: 1 on OK.
int runSamplingRateDialog(TnWindow parent, double *rate);
// Registers both blocks' dialog (calling this keeps it linked in).
void registerLinearDialogs();
