// Compensator design: zeros, poles and a gain placed in series with the
// linearized plant, its Bode plots, margins and root locus, handed to the
// program for the chosen transfer-function block.
#pragma once

#include "tnuser.h"

namespace anl {

// The design kept between commands (counts 0 and gain 1 when cleared).
const CompensatorDesign &compensatorDesign();
void clearCompensator();

// The dialog, and on OK the design handed to the program (request 4,
// command 255); the dialog's result.
int runCompensatorDesign();

} // namespace anl

extern "C" {
TNAPI intptr_t compensatorDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                              intptr_t lParam);
}
