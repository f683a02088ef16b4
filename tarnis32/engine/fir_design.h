// Equiripple linear-phase FIR design for the transfer-function block: the
// Parks-McClellan (Remez exchange) algorithm on a grid of 100 points a band.
#pragma once

#include <vector>

enum FirKind { FIR_FILTER = 0, FIR_DIFFERENTIATOR = 1, FIR_HILBERT = 2 };

// One band of a design. An end of -1 means up to the Nyquist
// frequency.
struct FirBand {
    double start = 0;
    double end = -1;
    double weight = 1;
    double gain = 1;
};

struct FirDesign {
    std::vector<double> h; // h(0) .. h(N-1)
    double maxError = 0;   // |delta| of the last exchange
    int iterations = 0;
    bool converged = false;
};

// The design with band edges already in cycles per sample (0 .. 0.5; an end
// of -1 is 0.5). length is the number of coefficients N, at least 5; a
// shorter length or no band gives an empty design.
FirDesign remezDesign(int length, const std::vector<FirBand> &normalisedBands, int kind);

// The design for bands in Hz at the sample time T: shows "Maximum error is
// ..." with OK and Cancel and returns the shared design text (numerator
// h(0) .. h(N-1), a zero byte, denominator 1 and N - 1 zeros), or null
// when the user cancels or there is nothing to design. The result is always a discrete transfer function.
const char *designFirFilter(int bandCount, int length, const FirBand *bands, int kind,
                            int discrete, double sampleTime);
