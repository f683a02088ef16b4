/*
 * Traces how the closed-loop poles move as the loop gain rises and stores the paths as one
 * over-plot run per branch. drawRootLocus gets the factored transfer function of the linearized
 * system and hands it to rootLocus, which picks the gains. For each gain the roots are solved and
 * then matched to the branches of the previous step, and fillPlot copies the finished branches
 * into the plot record. The result stays in file-level state until the next run or a reset.
 * Solving roots also widens a shared pair of extents, trial gains included, so the places where
 * these are reset matter.
 */
#include "analyze/rlocus.h"

#include "analyze/lin.h"
#include "analyze/responses.h"
#include "analyze/xfer.h"
#include "tarnis32/model/node.h"
#include "tnplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" Node *makePlotNode(int x, int y);

namespace anl {

namespace {

// lastRootLocus hands out a reference to this object, so a caller's view changes with the next
// rootLocus or resetRootLocus.
RootLocusData data;
int plotCounter = 0;
// Largest absolute real and imaginary parts of the roots solved since the last resetExtents,
// including roots of gains that were tried and then replaced.
double extentRe = 0, extentIm = 0;

void resetExtents() { extentRe = extentIm = 0; }

// The roots of den + K k0 num (lowest power first); the extents follow them.
std::vector<Complex> rootsAt(const std::vector<double> &num, const std::vector<double> &den,
                             double k0, double k) {
    // The sum has the length of den, and missing numerator terms count as 0. With den {2, 3, 1},
    // num {1}, k0 = 1 and k = 4 it is {6, 3, 1}, that is s² + 3s + 6.
    std::vector<double> c(den.size());
    for (size_t i = 0; i < den.size(); ++i) c[i] = den[i] + k * k0 * (i < num.size() ? num[i] : 0);
    std::vector<Complex> roots = polyRoots(c.data(), int(c.size()) - 1);
    for (const Complex &r : roots) {
        extentRe = std::max(extentRe, std::fabs(r.real()));
        extentIm = std::max(extentIm, std::fabs(r.imag()));
    }
    return roots;
}

// Each root goes to the nearest branch not matched yet (the first on a tie)
// by its point at the previous step; the largest distance moved.
double match(std::vector<std::vector<Complex>> &branch, const std::vector<Complex> &roots,
             size_t step) {
    const size_t n = branch.size();
    // Growing only when needed lets a caller repeat the same step with another gain: the point at
    // step is overwritten, while distances are still measured from step - 1.
    for (auto &b : branch)
        if (b.size() <= step) b.resize(step + 1, b.empty() ? Complex(0, 0) : b.back());
    // The first step has no earlier point to compare with, so the order of the solved roots fixes
    // the branch order.
    if (step == 0) {
        for (size_t i = 0; i < n && i < roots.size(); ++i) branch[i][0] = roots[i];
        return 0;
    }
    std::vector<bool> taken(n, false);
    double moved = 0;
    // The choice is greedy in root order, not the best overall pairing. With branches at 0 and 3
    // and roots 2 and 4, root 2 takes the branch at 3, root 4 is left with the one at 0, and the
    // result is 4.
    for (const Complex &r : roots) {
        size_t best = n;
        double bestDistance = INFINITY;
        for (size_t i = 0; i < n; ++i) {
            if (taken[i]) continue;
            double d = std::abs(r - branch[i][step - 1]);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        // No branch is found once all are taken or when the distances are not numbers; the
        // remaining roots are then dropped.
        if (best == n) break;
        taken[best] = true;
        branch[best][step] = r;
        moved = std::max(moved, bestDistance);
    }
    // A branch without a root this step (the degree dropped) stays where it was.
    for (size_t i = 0; i < n; ++i)
        if (!taken[i]) branch[i][step] = branch[i][step - 1];
    return moved;
}

// R is half the side of a square centred on the origin. Both tests are strict, so a root exactly
// on the edge is neither inside nor outside.
bool inside(Complex r, double R) { return std::fabs(r.real()) < R && std::fabs(r.imag()) < R; }
bool outside(Complex r, double R) { return std::fabs(r.real()) > R || std::fabs(r.imag()) > R; }

// The auto range's test of a gain: the roots that leave the square are as
// many as the poles without zeros, and every zero has a root inside the
// square close to it. countMatched makes the count test pass once it did.
bool gainTest(const std::vector<Complex> &roots, const std::vector<Complex> &zeros, int n, double R,
              bool &countMatched) {
    int out = 0;
    for (const Complex &r : roots)
        if (outside(r, R)) ++out;
    // With three poles and one zero, exactly two roots must be outside. The flag belongs to the
    // caller, so after one pass later gains are judged only by how close roots come to the zeros.
    bool countOk = countMatched || out == n - int(zeros.size());
    if (!countOk) return false;
    countMatched = true;
    // The tolerance is 1% of R, capped at 0.1: R = 2 gives 0.02, R = 50 gives 0.1.
    const double near = std::min(R / 100, 0.1);
    for (const Complex &z : zeros) {
        bool found = false;
        for (const Complex &r : roots)
            if (inside(r, R) && std::abs(r - z) < near) found = true;
        if (!found) return false;
    }
    return true;
}

// Finds the stop gain by doubling from 10 until gainTest accepts, then halving the interval back
// towards the last refused gain. If all 11 trials, 10 to 10240, are refused, the result is the
// next doubling, 20480.
double autoStopGain(const std::vector<double> &num, const std::vector<double> &den, double k0,
                    const std::vector<Complex> &zeros, int n, double R) {
    double g = 10;
    bool countMatched = false;
    bool accepted = false;
    for (int trial = 0; trial < 11; ++trial) {
        if (gainTest(rootsAt(num, den, k0, g), zeros, n, R, countMatched)) {
            accepted = true;
            break;
        }
        g *= 2;
    }
    if (!accepted) return g;
    double low = g / 2, high = g;
    // Acceptance at the very first trial leaves no refused gain below it to search from.
    if (g == 10) return g;
    const double first = high - low;
    for (int round = 0; round < 10; ++round) {
        double mid = (low + high) / 2;
        // Set anew each round, so the count test is skipped here and only the closeness to the
        // zeros decides.
        bool matched = true;
        if (gainTest(rootsAt(num, den, k0, mid), zeros, n, R, matched))
            high = mid;
        else
            low = mid;
        // Returns high, the end that passed the test. For 40 to 80 the width reaches 0.625 after
        // six halvings and stops there; seven halvings always bring it under a hundredth of the
        // first width.
        if (high - low < 1 || high - low < first / 100) return high;
    }
    return g;
}

// The turn in degrees between a branch's last two segments.
double turnOf(const std::vector<Complex> &b, size_t step) {
    // Two segments need three points, so the first two steps report no turn.
    if (step < 2) return 0;
    // A vertical segment gets a huge slope, which atan turns into 90 degrees, instead of a
    // division by zero. The points 0, -1, -1+1i give angles 0 and 90, a turn of 90.
    auto slope = [](Complex a, Complex c) {
        double dx = c.real() - a.real();
        return dx == 0 ? 1e30 : (c.imag() - a.imag()) / dx;
    };
    double a1 = std::atan(slope(b[step - 2], b[step - 1])) * 180 / M_PI;
    double a2 = std::atan(slope(b[step - 1], b[step])) * 180 / M_PI;
    return std::fabs(a2 - a1);
}

// The branch-to-zero assignment from the final roots.
std::vector<int> assignZeros(const std::vector<std::vector<Complex>> &branch,
                             const std::vector<Complex> &zeros, double R) {
    const int n = int(branch.size()), m = int(zeros.size());
    // Entries are branch numbers counted from 1; 0 means the zero has no branch.
    std::vector<int> out(size_t(m), 0);
    if (m == 0) return out;
    // With as many zeros as branches, the numbers are given out in order without looking at
    // positions.
    if (m == n) {
        for (int i = 0; i < m; ++i) out[size_t(i)] = i + 1;
        return out;
    }
    std::vector<int> insideBranches;
    int outsideCount = 0;
    for (int i = 0; i < n; ++i) {
        Complex last = branch[size_t(i)].empty() ? Complex(0, 0) : branch[size_t(i)].back();
        if (inside(last, R))
            insideBranches.push_back(i);
        else if (outside(last, R))
            ++outsideCount;
    }
    // If the outside count is not the number of surplus poles, the inside branches need not
    // correspond to the zeros one for one, so they are paired by distance. Otherwise they are
    // handed out in index order.
    if (outsideCount != n - m) {
        CMatrix *d = cmatCreate(unsigned(insideBranches.size()), unsigned(m));
        if (!d) return out;
        for (size_t r = 0; r < insideBranches.size(); ++r)
            for (int z = 0; z < m; ++z)
                cmatAt(d, unsigned(r), unsigned(z)) =
                    branch[size_t(insideBranches[r])].back() - zeros[size_t(z)];
        std::vector<int> partner;
        greedyPairing(d, partner);
        gfree(d);
        // The partner list is read along the shorter side of the matrix: indexed by inside branch
        // when those are no more than the zeros, else by zero. Its entries count from 1, with 0
        // for unpaired.
        bool byRows = insideBranches.size() <= size_t(m);
        for (size_t k = 0; k < partner.size(); ++k) {
            if (!partner[k]) continue;
            size_t row = byRows ? k : size_t(partner[k] - 1);
            size_t zero = byRows ? size_t(partner[k] - 1) : k;
            out[zero] = insideBranches[row] + 1;
        }
        return out;
    }
    for (int z = 0; z < m && size_t(z) < insideBranches.size(); ++z)
        out[size_t(z)] = insideBranches[size_t(z)] + 1;
    return out;
}

void fillPlot(Node *plot, const RootLocusData &d, int poleCount, int zeroCount) {
    PlotRecord *rec = plot ? static_cast<PlotRecord *>(plot->typeRecord) : nullptr;
    if (!rec) return;
    const int n = int(d.branch.size());
    if (!rec->overPlotBuffers[0] || rec->overPlotCount < n) allocOverPlotBuffers(plot, n);
    // The program's plots draw as many runs as the count says: one per branch.
    rec->overPlotCount = n;
    rec->plotFlags |= PLOT_XY | PLOT_OVERPLOT;
    rec->xTrace = 0;
    for (int b = 0; b < n; ++b)
        for (int t = 0; t < 2; ++t) {
            if (!rec->overPlotBuffers[t]) continue;
            DList &list = rec->overPlotBuffers[t][b];
            const std::vector<Complex> &points = d.branch[size_t(b)];
            // Buffers only grow, and a shorter run just lowers the count. The new block is
            // obtained before the old one is freed, so a failed allocation leaves the old list
            // intact.
            if (list.capacity < points.size()) {
                auto *grown = static_cast<double *>(galloc(unsigned(sizeof(double) * points.size())));
                if (!grown) continue;
                if (list.values) gfree(list.values);
                list.values = grown;
                list.capacity = uint32_t(points.size());
            }
            list.count = uint32_t(points.size());
            for (size_t i = 0; i < points.size(); ++i)
                list.values[i] = t == 0 ? points[i].real() : points[i].imag();
        }
    // This has to follow the loop above, because growing a list replaces its values pointer.
    for (int t = 0; t < 2; ++t)
        if (rec->overPlotBuffers[t]) rec->traces[t].samples = rec->overPlotBuffers[t][0];
    // The read-out's record: pole count, zero count, gains, branch per zero.
    if (!rec->rootLocus) {
        rec->rootLocus = static_cast<PlotRootLocus *>(galloc(sizeof(PlotRootLocus)));
        // Clearing the fresh record makes its pointers null, which the frees below rely on.
        if (rec->rootLocus) std::memset(rec->rootLocus, 0, sizeof(PlotRootLocus));
    }
    if (PlotRootLocus *rl = rec->rootLocus) {
        rl->reserved = poleCount;
        rl->markedCount = zeroCount;
        if (rl->gains) gfree(rl->gains);
        if (rl->markedIndices) gfree(rl->markedIndices);
        rl->gains = static_cast<double *>(galloc(unsigned(sizeof(double) * std::max<size_t>(d.gains.size(), 1))));
        if (rl->gains)
            for (size_t i = 0; i < d.gains.size(); ++i) rl->gains[i] = d.gains[i];
        rl->markedIndices = static_cast<int32_t *>(
            galloc(unsigned(sizeof(int32_t) * std::max<size_t>(size_t(zeroCount), 1))));
        if (rl->markedIndices)
            for (int z = 0; z < zeroCount; ++z)
                rl->markedIndices[z] = z < int(d.zeroBranch.size()) ? d.zeroBranch[size_t(z)] : 0;
    }
}

} // namespace

const RootLocusData &lastRootLocus() { return data; }

// Restarting the counter makes the next new plot "Root Locus-1" again.
void resetRootLocus() {
    data = RootLocusData{};
    plotCounter = 0;
    resetExtents();
}

Node *makeRootLocusPlot(int branches, int points) {
    Node *plot = makePlotNode(0, 300);
    auto *rec = plot ? static_cast<PlotRecord *>(plot->typeRecord) : nullptr;
    if (!rec) return plot;
    std::snprintf(rec->title, sizeof rec->title, "Root Locus-%d", ++plotCounter);
    std::snprintf(rec->xLabel, sizeof rec->xLabel, "Real");
    std::snprintf(rec->yLabel, sizeof rec->yLabel, "Imaginary");
    std::snprintf(rec->traces[0].label, sizeof rec->traces[0].label, "real");
    std::snprintf(rec->traces[1].label, sizeof rec->traces[1].label, "Closed loop poles");
    rec->plotFlags |= PLOT_XY | PLOT_OVERPLOT;
    rec->axisFlags |= PLOT_AXIS_ANALYSIS;
    // Points: the root-locus style draws the branches' poles as marks.
    rec->axisFlags = uint8_t((rec->axisFlags & ~PLOT_AXIS_LINE_TYPE) | (PLOT_POINTS << 6));
    rec->maxPoints = points;
    allocOverPlotBuffers(plot, branches);
    rec->overPlotCount = branches;
    return plot;
}

// Walks the gain through range.steps points, adapting the increment when autoRange is set, and
// returns the largest absolute real or imaginary part among the stored points. With no poles or
// fewer than two steps it returns 0 before clearing anything, so the previous result stays.
double rootLocus(Node *plot, const std::vector<double> &num, const std::vector<double> &den,
                 double k0, const std::vector<Complex> &zeros, const std::vector<Complex> &poles,
                 RangeRecord &range, bool autoRange) {
    const int n = int(poles.size());
    const int steps = range.steps;
    if (n < 1 || steps < 2) return 0;
    resetExtents();
    data = RootLocusData{};
    double largest = 0;
    for (const std::vector<Complex> *roots : {&poles, &zeros})
        for (const Complex &r : *roots) largest = std::max(largest, std::abs(r));
    // R sets the scale for all movement limits below. Poles at -1 and -5 without farther zeros
    // give R = 10, so a step counts as too small under 0.02 and too large over 0.1.
    const double R = std::max(2 * largest, 2.0);
    double start = range.start, step = (range.stop - range.start) / steps, stop = range.stop;
    if (autoRange) {
        stop = autoStopGain(num, den, k0, zeros, n, R);
        start = 0;
        step = stop / steps;
    }
    data.stopGain = stop;
    data.branch.assign(size_t(n), {});
    // The trial gains of autoStopGain have widened the extents, so they start over here.
    resetExtents();
    double k = start, previous = start, firstIncrease = 0, largestSeen = 0;
    int quiet = 0;
    for (int j = 1; j <= steps; ++j) {
        size_t at = size_t(j - 1);
        // Once roots have gone beyond twice R, the remaining steps repeat the roots and gain of
        // this point, which keeps branches and gains at full length. largestSeen grows only under
        // autoRange, so a fixed range does not come here.
        if (j > 20 && 2 * R < largestSeen) {
            std::vector<Complex> roots = rootsAt(num, den, k0, k);
            for (; j <= steps; ++j) {
                match(data.branch, roots, size_t(j - 1));
                data.gains.push_back(k);
            }
            break;
        }
        // Steps are counted from the start gain, so the last would fall one short: 0 to 100 in 50
        // steps reaches 98, which is raised to 100.
        if (j == steps && k < stop) k = stop;
        double before = k;
        double moved = match(data.branch, rootsAt(num, den, k0, k), at);
        if (autoRange && j == 2) {
            int iter = 0;
            // Halves the first increment until no root moves more than R/100, for example gain 4,
            // 2, 1 from a start of 0. The increment that remains becomes the reference for later
            // refinement.
            while (moved > std::max(R, 1.0) / 100 && iter < 100) {
                k = (k + previous) / 2;
                moved = match(data.branch, rootsAt(num, den, k0, k), at);
                ++iter;
            }
            if (iter >= 100) assertFailed("iter < 100", __FILE__, __LINE__);
            firstIncrease = k - previous;
        } else if (autoRange && j > 2) {
            if (moved < R / 500) {
                // Roots that barely move waste points, so the gain itself, not the increment,
                // grows by half up to ten times: 2, 3, 4.5 and so on.
                for (int t = 0; t < 10 && moved < R / 500; ++t) {
                    k *= 1.5;
                    moved = match(data.branch, rootsAt(num, den, k0, k), at);
                }
            } else {
                const double d0 = firstIncrease > 0 ? firstIncrease : k - previous;
                // A large move is refined only while some branch bends by more than 5 degrees; a
                // long straight move is kept. The round limit and the smallest increment guarantee
                // an end.
                for (int round = 0; round < 25 && k - previous > d0 / 1e6 && moved > R / 100;
                     ++round) {
                    int turning = -1;
                    for (int b = 0; b < n; ++b)
                        if (turnOf(data.branch[size_t(b)], at) > 5) {
                            turning = b;
                            break;
                        }
                    if (turning < 0) break;
                    if (k - previous < d0 / 10 || round >= 21) {
                        // A branch leaving the real axis: its last real point
                        // takes the real part of where it leaves.
                        std::vector<Complex> &b = data.branch[size_t(turning)];
                        if (at >= 1 && b[at - 1].imag() == 0 && b[at].imag() != 0 &&
                            std::fabs(b[at].imag()) <= R / 100) {
                            // Makes the branch leave the axis at a right angle. With R = 10, a
                            // step from -1.4 to -1.5+0.05i has its earlier point moved to -1.5.
                            b[at - 1] = Complex(b[at].real(), 0);
                            for (int o = 0; o < n; ++o) {
                                if (o == turning) continue;
                                std::vector<Complex> &other = data.branch[size_t(o)];
                                // Looks for the mirror-image branch, compared by absolute values,
                                // and moves its earlier point too. The -2 then ends the
                                // refinement; without such a partner the halving goes on.
                                if (std::fabs(std::fabs(other[at].real()) - std::fabs(b[at].real())) < 1e-12 &&
                                    std::fabs(std::fabs(other[at].imag()) - std::fabs(b[at].imag())) < 1e-12) {
                                    other[at - 1] = Complex(other[at].real(), 0);
                                    turning = -2;
                                    break;
                                }
                            }
                            if (turning == -2) break;
                        }
                    }
                    k = (previous + k) / 2;
                    moved = match(data.branch, rootsAt(num, den, k0, k), at);
                }
            }
        }
        data.gains.push_back(k);
        if (autoRange) {
            // Drops the extents of the early steps, so the cut-off test above sees only roots
            // solved from step 20 on.
            if (j == 19) resetExtents();
            if (j > 20) largestSeen = std::max(largestSeen, std::max(extentRe, extentIm));
            // An unchanged gain means the step needed no adapting. From the fourth such step in a
            // row the increment is stretched, by 4/3 + 1, about 2.33, the first time; otherwise
            // the next step reuses the increment just taken.
            if (k == before)
                ++quiet;
            else
                quiet = 0;
            if (quiet > 3)
                step *= double(quiet) / 3 + 1;
            else if (j >= 2)
                step = k - previous > 0 ? k - previous : step;
        }
        previous = k;
        k += step;
    }
    if (!zeros.empty() && autoRange) data.zeroBranch = assignZeros(data.branch, zeros, R);
    else data.zeroBranch.assign(zeros.size(), 0);
    fillPlot(plot, data, n, int(zeros.size()));
    // Measured again from the stored points, since the shared extents include replaced trials and
    // were reset along the way.
    double re = 0, im = 0;
    for (const auto &b : data.branch)
        for (const Complex &p : b) {
            re = std::max(re, std::fabs(p.real()));
            im = std::max(im, std::fabs(p.imag()));
        }
    return std::max(re, im);
}

void drawRootLocus() {
    const LinearSystem &s = linearSystem();
    bool connected = false;
    for (int i = 0; i < s.states; ++i)
        if (matGet(s.B, unsigned(i), 0) != 0 || matGet(s.C, 0, unsigned(i)) != 0) connected = true;
    // A system without states also ends here.
    if (!connected) {
        debMsg("Input not connected to output. Check for delay or saturated limit.");
        return;
    }
    RangeRecord &range = settings().gainRange;
    // A reference to the remembered slot, so a plot made below is found again by the next run.
    Node *&plot = rememberedPlot(ROOT_LOCUS);
    if (!settings().reusePlots || !plot)
        plot = makeRootLocusPlot(s.states, range.steps);
    else
        allocOverPlotBuffers(plot, s.states);
    double *num = nullptr, *den = nullptr, gain = 0;
    timeToFrequency(s.A, s.B, s.C, s.D, &num, &den, &gain, 0);
    const TransferFunction &tf = lastTransferFunction();
    // The polynomials come from the stored transfer function, read after the conversion has run;
    // the arrays that timeToFrequency hands back are only freed at the end.
    std::vector<double> n(tf.numerator), d(tf.denominator);
    double extent = rootLocus(plot, n, d, tf.gain, tf.zeros, tf.poles, range,
                              settings().rootLocusAutoRange != 0);
    finishPlot(plot, false, false, false);
    if (auto *rec = plot ? static_cast<PlotRecord *>(plot->typeRecord) : nullptr) {
        // Clamping can only pull the bounds in, so it must follow finishPlot. An extent of 7.3
        // gives a limit of 8: a high bound of 10 becomes 8, a low bound of -5 stays.
        double e = std::ceil(extent);
        for (AxisBounds *b : {&rec->xBounds, &rec->yBounds}) {
            b->low = std::clamp(b->low, -e, e);
            b->high = std::clamp(b->high, -e, e);
        }
    }
    if (plot) showNode(plot);
    if (num) gfree(num);
    if (den) gfree(den);
}

} // namespace anl
