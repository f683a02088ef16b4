// The factored transfer function K (s - z1)...(s - zm) / ((s - p1)...(s - pn))
// of a single-input single-output state-space model, and the dialogs that
// show it.
#pragma once

#include "analyze/cmat.h"

#include <vector>

namespace anl {

struct TransferFunction {
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    std::vector<double> numerator;   // monic, lowest power first, m + 1 values
    std::vector<double> denominator; // monic, n + 1 values
    double gain = 0;
};

// The factors of (A, B, C, D): A n x n, B n x 1, C 1 x n, D 1 x 1.
// A zero C says "Zero C matrix means no connection to output. Check for
// delay blocks." and gives no zeros.
TransferFunction transferFunction(const MATRIX *a, const MATRIX *b, const MATRIX *c,
                                  const MATRIX *d);

// The zeros alone (the reduction of the system matrix [B A; D C]).
std::vector<Complex> systemZeros(const MATRIX *a, const MATRIX *b, const MATRIX *c,
                                 const MATRIX *d);

// The results the dialogs and later commands read (the last computed).
const TransferFunction &lastTransferFunction();

// The compensator design dialog, run by mode bit 1 of timeToFrequency;
// its answer is the dialog's result (unset: nothing is run).
using CompensatorDesignFn = int (*)();
void setCompensatorDesign(CompensatorDesignFn run);

} // namespace anl

extern "C" {
TNAPI int stateToXferFunc(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                          double **numerator, double **denominator, double *gain, void *unused);
TNAPI int timeToFrequency(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                          double **numerator, double **denominator, double *gain, int mode);
TNAPI intptr_t xferInfoDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
TNAPI intptr_t poleZeroDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
}
