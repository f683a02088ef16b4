// The root locus: the closed-loop poles of den(s) + K k0 num(s) as the gain
// K is swept, one branch per pole, drawn as the over-plot traces of an XY
// plot; the gains used and the branch ending at each zero are kept with
// the plot for its read-out.
#pragma once

#include "analyze/analyze.h"
#include "analyze/cmat.h"

#include <vector>

namespace anl {

struct RootLocusData {
    std::vector<double> gains;                 // one per step
    std::vector<std::vector<Complex>> branch;  // [branch][step]
    std::vector<int> zeroBranch;               // per zero, from 1 (0: none)
    double stopGain = 0;                       // the auto range's, or the range's
};

// Sweeps the gain for the polynomials (lowest power first, num padded to
// den's length) with gain k0 over the range (auto: from the poles and
// zeros), into the plot when one is given. The larger extent of the roots
// seen (0 when nothing was done).
double rootLocus(Node *plot, const std::vector<double> &num, const std::vector<double> &den,
                 double k0, const std::vector<Complex> &zeros, const std::vector<Complex> &poles,
                 RangeRecord &range, bool autoRange);

// The data of the last sweep.
const RootLocusData &lastRootLocus();

// The Root Locus command after a linearization.
void drawRootLocus();

// A new root-locus plot for n branches (title "Root Locus-" and a running
// number).
Node *makeRootLocusPlot(int branches, int points);
void resetRootLocus();

} // namespace anl
