/*
 * Evaluates a transfer function given by zeros, poles and gain along a frequency path and draws it
 * as Bode or Nyquist plots. responseDriver titles the plot blocks, checks the range, takes the
 * caller's factors or derives them from the last linearization, and passes them to bode or
 * nyquist; these fill the traces, and finishPlot then scales the axes and shows the block. The
 * last margins, curve and infinity radius stay in statics, from which the dialogs and accessor
 * functions read. The frequency range is passed by reference and the Nyquist path rewrites it, so
 * drawNyquist changes the settings as well.
 */
#include "analyze/responses.h"

#include "analyze/anl_format.h"
#include "analyze/lin.h"
#include "analyze/xfer.h"
#include "tnplot.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The host's plot block maker (catalogue).
extern "C" Node *makePlotNode(int x, int y);

namespace anl {

namespace {

enum : int { ID_PHASE_CROSSOVER = 1032, ID_GAIN_MARGIN = 1033, ID_GAIN_CROSSOVER = 1034,
             ID_PHASE_MARGIN = 105, ID_INFINITY = 901 };

// Only a Bode pair raises it, so a Nyquist plot bears the number of the Bode pair before it.
int titleCounter = 0;
Margins margins;
Curve curve;
double radius = 10.0;

PlotRecord *plotOf(Node *plot) {
    return plot ? static_cast<PlotRecord *>(plot->typeRecord) : nullptr;
}

// Turns a plot frequency into rad/s: 2 pi when the unit is Hz, so 1 Hz becomes 6.283 rad/s.
double frequencyFactor() { return settings().frequencyUnits.current == 210 ? 2 * M_PI : 1.0; }
bool degrees() { return settings().phaseUnits.current == 212; }

void copyText(char *field, size_t size, const std::string &text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// Set-up common to the response plots: titles, labels, the X range and the
// point count, the trace buffers sized.
void setUpPlot(Node *plot, const char *name, int number, const RangeRecord &range, int points) {
    PlotRecord *rec = plotOf(plot);
    if (!rec) return;
    copyText(rec->title, sizeof rec->title, std::string(name) + std::to_string(number));
    copyText(rec->xLabel, sizeof rec->xLabel,
             std::string("Frequency, ") + (frequencyFactor() != 1 ? "(Hz)" : "(Rad/sec)"));
    rec->xBounds.low = range.start;
    rec->xBounds.high = range.stop;
    // The painter spreads an analysis plot's samples over the run range.
    rec->runRange.low = range.start;
    rec->runRange.high = range.stop;
    rec->maxPoints = points;
    rec->axisFlags |= PLOT_AXIS_ANALYSIS | PLOT_AXIS_FREQUENCY;
    // Emptied sample lists keep an earlier curve from showing if the driver refuses the range
    // later.
    for (int t = 0; t < 2; ++t) {
        preallocDList(&rec->traces[t].samples, &rec->sampleInterval);
        rec->traces[t].samples.count = 0;
    }
}

void labelIfEmpty(char *label, const char *text) {
    if (!label[0]) std::snprintf(label, 64, "%s", text);
}

// The trace's samples replaced by values (grown as needed).
void fillTrace(PlotRecord *rec, int t, const std::vector<double> &values) {
    DList &d = rec->traces[t].samples;
    d.count = 0;
    for (double v : values) {
        // Growth goes in steps of 1024 through the host heap: new block, copy, then gfree of the
        // old one. If galloc fails, the trace keeps the values stored so far and the rest is
        // dropped.
        if (d.count >= d.capacity) {
            uint32_t capacity = d.capacity + 1024;
            auto *grown = static_cast<double *>(
                galloc(unsigned(sizeof(double) * capacity)));
            if (!grown) return;
            if (d.values) {
                std::memcpy(grown, d.values, sizeof(double) * d.count);
                gfree(d.values);
            }
            d.values = grown;
            d.capacity = capacity;
        }
        d.values[d.count++] = v;
    }
}

Factors plantFactors() {
    const LinearSystem &s = linearSystem();
    Factors f;
    bool connected = false;
    for (int i = 0; i < s.states; ++i)
        if (matGet(s.B, unsigned(i), 0) != 0 || matGet(s.C, 0, unsigned(i)) != 0) connected = true;
    if (connected) {
        TransferFunction tf = transferFunction(s.A, s.B, s.C, s.D);
        f.zeros = tf.zeros;
        f.poles = tf.poles;
        f.gain = tf.gain;
    } else {
        // B and C hold nothing but zeros here, so the states play no part in the response. The
        // zero and the pole at -1 cancel in magnitude and phase, and with D = 5 the response is 5
        // at each frequency.
        f.zeros = {Complex(-1, 0)};
        f.poles = {Complex(-1, 0)};
        f.gain = s.D ? matGet(s.D, 0, 0) : 0;
    }
    return f;
}

void showMargins() {
    dBox("ANL_MARGINS", displayMarginsDlg);
}

void bode(Node *phasePlot, Node *magnitudePlot, const RangeRecord &range, const Factors &f,
          double T) {
    const int n = range.steps;
    const double c = frequencyFactor();
    const double turn = degrees() ? 360.0 : 2 * M_PI;
    const double toUnits = degrees() ? 180 / M_PI : 1.0;
    std::vector<double> mag(static_cast<size_t>(n)), ph(static_cast<size_t>(n)),
        freq(static_cast<size_t>(n));
    std::vector<bool> marker(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        // Logarithmic spacing: 1 to 100 in 3 steps gives 1, 10 and 100. The driver has made sure
        // that n is at least 2 and both ends are positive.
        double fi = range.start * std::pow(range.stop / range.start, double(i) / (n - 1));
        double w = c * fi;
        freq[size_t(i)] = w;
        // A sampled system is evaluated on the unit circle at angle w * T, a continuous one on the
        // imaginary axis.
        Complex s = T != 0 ? Complex(std::cos(w * T), std::sin(w * T)) : Complex(0, w);
        Response r = evaluate(f, s);
        marker[size_t(i)] = r.poleDistance < 1e-99;
        // The -1000 is a placeholder that the pass after this loop replaces; the point lies on a
        // pole and has no usable magnitude.
        mag[size_t(i)] = marker[size_t(i)] ? -1000 : r.magnitude;
        // The loops below bring the phase into the one turn below zero: 190 degrees becomes -170,
        // and -400 becomes -40.
        double p = r.phase * toUnits;
        if (i > 0 && p > ph[size_t(i - 1)] + turn * 300 / 360) p -= turn;
        while (p > 0) p -= turn;
        while (p < -turn) p += turn;
        ph[size_t(i)] = p;
    }
    // A point on a pole takes its neighbour's magnitude.
    for (int i = 0; i < n; ++i)
        if (marker[size_t(i)]) mag[size_t(i)] = i == 0 ? (n > 1 ? mag[1] : 0) : mag[size_t(i - 1)];

    // Margins: crossings of the phase through half a turn down and of the
    // magnitude through 1; the last crossing wins.
    margins = Margins{};
    const double level = -turn / 2;
    int kPhase = 1, kMag = 1, phaseIndex = 1, magIndex = 1;
    // Compares neighbouring points v and u with the level l. A pair on one side counts k up; a
    // pair that reaches or passes the level stores k. For magnitudes 4, 2, 0.5 and level 1, the
    // first pair makes k 2 and the second stores index 2, the 1-based number of the point before
    // this first crossing.
    auto step = [](double v, double u, double l, int &k, int &index, bool &crossed) {
        if ((v > l && u > l) || (v < l && u < l)) {
            ++k;
        } else if ((v > l && u <= l) || (v < l && u >= l) || v == l) {
            index = k;
            crossed = true;
        }
    };
    for (int i = 1; i < n; ++i) {
        step(ph[size_t(i - 1)], ph[size_t(i)], level, kPhase, phaseIndex, margins.phaseCrossing);
        step(mag[size_t(i - 1)], mag[size_t(i)], 1.0, kMag, magIndex, margins.gainCrossing);
    }
    // The indices become 0-based. Without a crossing they stay at 1 and pick the first point; the
    // crossing flags then make the dialog show "none" instead.
    size_t pi = size_t(std::clamp(phaseIndex, 1, n) - 1), gi = size_t(std::clamp(magIndex, 1, n) - 1);
    margins.phaseCrossoverFrequency = freq[pi];
    margins.gainMargin = mag[pi];
    margins.gainCrossoverFrequency = freq[gi];
    // The phase lies between minus one turn and 0, so the margin is its distance from half a turn
    // down: -135 degrees gives 45.
    margins.phaseMargin = ph[gi] > 0 ? ph[gi] - turn / 2 : ph[gi] + turn / 2;
    curve = Curve{freq, ph, mag, {}};

    if (PlotRecord *rec = plotOf(phasePlot)) {
        fillTrace(rec, 0, ph);
        rec->traces[1].samples.count = 0;
    }
    if (PlotRecord *rec = plotOf(magnitudePlot)) {
        fillTrace(rec, 0, mag);
        rec->traces[1].samples.count = 0;
    }
    showMargins();
    finishPlot(magnitudePlot, true, true, true);
    finishPlot(phasePlot, true, false, false);
}

// The question for the infinity radius: 10 unless the user gives another of
// at least 2.
void askInfinityRadius() {
    mBox(MB_OK | MB_ICONWARNING,
         " Poles detected on the imaginary axis, There will be circles at infinity");
    radius = 10.0;
    dBox("NYQUISTINFINITI", nyqustInfinitiDlg);
}

struct Point {
    double frequency; // rad/s, negative on the mirror half
    Complex g;
    Complex s;
};

// Picks its own frequency range from the roots and overwrites the caller's start, stop and steps.
// Without poles on the imaginary axis the path runs straight along it; otherwise it goes round
// each such pole on a half circle to the right, because the response has no finite value on the
// pole itself.
void nyquistContinuous(RangeRecord &range, const Factors &f, std::vector<Point> &points) {
    const double c = frequencyFactor();
    double largest = 0, smallest = INFINITY;
    for (const std::vector<Complex> *roots : {&f.poles, &f.zeros})
        for (const Complex &r : *roots) {
            largest = std::max(largest, std::abs(r));
            smallest = std::min(smallest, std::abs(r));
        }
    // Roots of magnitude 2 and 50 give 0.02 to 500. A root at the origin, or no roots at all,
    // gives a start of 0, raised to 1e-4 below, as the logarithms need a positive bound.
    range.stop = std::min(10 * largest, 1e5);
    range.start = std::isfinite(smallest) ? smallest / 100 : 0;
    if (range.stop < 1e-4) range.stop = 1.0;
    if (range.start < 1e-4) range.start = 1e-4;
    int n = std::max(range.steps, 1000);
    range.steps = n;

    // Poles on the imaginary axis (upper half, one per frequency), ascending.
    std::vector<double> axis;
    // The lower half is left out because the detours are mirrored later. Poles within 0.001 of one
    // already listed share its detour, so a double pole at the origin gets one circle.
    for (const Complex &p : f.poles)
        if (std::fabs(p.real()) < 1e-4 && p.imag() >= -1e-4) {
            bool seen = false;
            for (double w : axis)
                if (std::fabs(w - p.imag()) < 0.001) seen = true;
            if (!seen) axis.push_back(p.imag());
        }
    // The detour search reads the next entry as the next higher pole.
    std::sort(axis.begin(), axis.end());
    const int l = int(axis.size());
    auto g = [&](double w) { return Complex(0, w); };
    auto value = [&](Complex s) {
        Response r = evaluate(f, s);
        return std::polar(r.magnitude, r.phase);
    };

    if (l == 0) {
        // The first half climbs from start to stop and the second returns through the negative
        // frequencies; with n = 1000 there are 500 points a half and 499 steps across the range.
        int h = n / 2;
        double d = (std::log10(range.stop) - std::log10(range.start)) / (h - 1);
        for (int i = 1; i <= n; ++i) {
            double w = i <= h ? c * std::pow(10.0, std::log10(range.start) + (i - 1) * d)
                              : -c * std::pow(10.0, std::log10(range.start) + (n - i - 1) * d);
            points.push_back({w, value(g(w)), g(w)});
        }
        return;
    }

    askInfinityRadius();
    const int segment = 2 * l * (n / 4);
    const int half = segment / 2;
    const bool origin = std::fabs(axis.front()) < 1e-4;

    // Detour radii: from between the pole and the next one, towards the
    // frequency where the response reaches the infinity radius.
    std::vector<double> w(axis.begin(), axis.end()), e(static_cast<size_t>(l)),
        endFreq(static_cast<size_t>(l));
    // Pole frequencies are in rad/s; dividing by c brings them to the unit of range, and c is
    // multiplied back in when a point is evaluated.
    for (size_t i = 0; i < w.size(); ++i) w[i] /= c;
    for (int k = 0; k < l; ++k) {
        double next = k + 1 < l ? w[size_t(k + 1)] : range.stop;
        double low = w[size_t(k)];
        double at = low + (next - low) / 2;
        double step = at - low;
        // The trial frequency moves halfway back to the lower bound while the response is below
        // the radius and forward by half a step otherwise, until the larger part is within 10
        // percent or 26 rounds are done. For 1/s with radius 10 in rad/s, the trials 0.5, 0.25,
        // 0.125, 0.0625 and 0.09375 give 2, 4, 8, 16 and 10.67, which ends the search.
        for (int round = 0; round < 26; ++round) {
            Complex v = value(g(c * at));
            double big = std::max(std::fabs(v.real()), std::fabs(v.imag()));
            if (std::fabs(big - radius) <= 0.1 * radius) break;
            if (std::fabs(v.real()) < radius && std::fabs(v.imag()) < radius) {
                double back = low + (at - low) / 2;
                step = at - back;
                at = back;
            } else {
                low = at;
                step /= 2;
                at += step;
            }
        }
        // The detour radius; the half circle thus ends at endFreq, where the following segment
        // starts.
        e[size_t(k)] = at - w[size_t(k)];
        endFreq[size_t(k)] = at;
    }

    std::vector<std::vector<Point>> blocks;
    auto halfCircle = [&](double wk, double ek, int count, bool mirror) {
        std::vector<Point> block;
        for (int i = 0; i < count; ++i) {
            // The angle runs from -90 to 90 degrees, where the cosine is not negative, so the path
            // passes the pole on the right. The mirrored block reverses the angle and takes the
            // conjugate, so it too runs upwards: a pole at 2 with radius 0.1 gives -2.1 to -1.9.
            double t = -M_PI / 2 + M_PI * i / std::max(count - 1, 1);
            if (mirror) t = -t;
            Complex s(c * ek * std::cos(t), c * (wk + ek * std::sin(t)));
            if (mirror) s = std::conj(s);
            block.push_back({s.imag(), value(s), s});
        }
        return block;
    };
    auto logSegment = [&](double from, double to, bool mirror) {
        std::vector<Point> block;
        // The floor of 1e-12 keeps the logarithm finite when a bound is zero or negative.
        // Mirrored, 1 to 100 becomes -100 up to -1.
        double a = std::log10(std::max(from, 1e-12)), b = std::log10(std::max(to, 1e-12));
        for (int i = 0; i < half; ++i) {
            double wf = c * std::pow(10.0, a + (b - a) * i / std::max(half - 1, 1));
            if (mirror) wf = -c * std::pow(10.0, b - (b - a) * i / std::max(half - 1, 1));
            block.push_back({wf, value(g(wf)), g(wf)});
        }
        return block;
    };
    for (int k = 0; k < l; ++k) {
        // A circle round the origin covers both halves by itself, so it gets the points of both
        // and no mirror.
        if (k == 0 && origin) {
            blocks.push_back(halfCircle(0, e[0], segment, false));
        } else {
            blocks.push_back(halfCircle(w[size_t(k)], e[size_t(k)], half, false));
            blocks.push_back(halfCircle(w[size_t(k)], e[size_t(k)], half, true));
        }
    }
    // Connecting segments, each ending where the next detour begins.
    auto beginOf = [&](int k) { return k < l ? w[size_t(k)] - e[size_t(k)] : range.stop; };
    if (!origin) {
        blocks.push_back(logSegment(range.start, beginOf(0), false));
        blocks.push_back(logSegment(range.start, beginOf(0), true));
    }
    for (int k = 0; k < l; ++k) {
        blocks.push_back(logSegment(endFreq[size_t(k)], beginOf(k + 1), false));
        blocks.push_back(logSegment(endFreq[size_t(k)], beginOf(k + 1), true));
    }
    // Each block runs upwards in frequency, so ordering them by their first point joins them into
    // one path from negative to positive frequencies. For one pole at the origin that is the
    // mirrored segment, the circle, then the segment.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const std::vector<Point> &a, const std::vector<Point> &b) {
                         return a.front().frequency < b.front().frequency;
                     });
    for (const std::vector<Point> &block : blocks)
        points.insert(points.end(), block.begin(), block.end());
    range.steps = int(points.size());
}

void nyquist(Node *plot, RangeRecord &range, const Factors &f, double T) {
    radius = 10.0;
    std::vector<Point> points;
    if (T != 0) {
        range.steps = std::max(range.steps, 1000);
        if (range.stop < 1e-4) range.stop = 1.0;
        if (range.start < 1e-4) range.start = 1e-4;
        const double c = frequencyFactor();
        for (int i = 0; i < range.steps; ++i) {
            double w = range.start * std::pow(range.stop / range.start, double(i) / (range.steps - 1));
            Complex s(std::cos(c * w), std::sin(c * w));
            Response r = evaluate(f, s);
            points.push_back({c * w, std::polar(r.magnitude, r.phase), s});
        }
    } else {
        nyquistContinuous(range, f, points);
    }
    // A point on a pole takes its neighbour's value.
    for (size_t i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].g.real()) || !std::isfinite(points[i].g.imag()))
            points[i].g = i > 0 ? points[i - 1].g : (points.size() > 1 ? points[1].g : Complex(0, 0));
    curve = Curve{};
    for (const Point &p : points) {
        curve.frequency.push_back(p.frequency);
        curve.first.push_back(p.g.real());
        curve.second.push_back(p.g.imag());
        curve.contour.push_back(p.s);
    }
    if (PlotRecord *rec = plotOf(plot)) {
        // The count may have changed since setUpPlot, as the continuous path sets its own.
        rec->maxPoints = int(points.size());
        fillTrace(rec, 0, curve.first);
        fillTrace(rec, 1, curve.second);
    }
    finishPlot(plot, false, false, false);
}

} // namespace

Response evaluate(const Factors &f, Complex s) {
    // A negative gain enters as its magnitude and a phase of pi. Gain 2 with one pole at -1 gives,
    // at s = j, 2 / 1.414 = 1.414 and a phase of -45 degrees. The phase is a plain sum, not folded
    // into one turn.
    Response r{std::fabs(f.gain), f.gain < 0 ? M_PI : 0.0, 1.0};
    for (const Complex &z : f.zeros) {
        r.magnitude *= std::abs(s - z);
        r.phase += std::arg(s - z);
    }
    for (const Complex &p : f.poles) {
        r.poleDistance *= std::abs(s - p);
        r.phase -= std::arg(s - p);
    }
    // Exactly on a pole the magnitude is infinite; bode and nyquist replace such points by a
    // neighbour.
    r.magnitude = r.poleDistance != 0 ? r.magnitude / r.poleDistance : INFINITY;
    return r;
}

void resetResponses() {
    titleCounter = 0;
    margins = Margins{};
    curve = Curve{};
    radius = 10.0;
}

const Margins &lastMargins() { return margins; }
const Curve &lastCurve() { return curve; }
double infinityRadius() { return radius; }

void finishPlot(Node *plot, bool logX, bool logY, bool magnitude) {
    PlotRecord *rec = plotOf(plot);
    if (!rec) return;
    if (logY)
        rec->axisFlags |= PLOT_AXIS_LOG_Y;
    else
        rec->axisFlags &= uint8_t(~PLOT_AXIS_LOG_Y);
    if (magnitude) {
        bool decibels = settings().magnitudeUnits.current == 215;
        copyText(rec->yLabel, sizeof rec->yLabel, decibels ? "Magnitude (Decibels)" : "Magnitude");
        if (decibels)
            rec->viewFlags |= PLOT_VIEW_DECIBEL;
        else
            rec->viewFlags &= uint8_t(~PLOT_VIEW_DECIBEL);
    }
    for (PlotTrace &t : rec->traces) t.bounds.low = t.bounds.high = 0;
    bool xy = rec->plotFlags & PLOT_XY;
    setXYPlotBounds(plot, xy ? 0 : -1, 1);
    // A flat curve would give an axis without height: a constant 0 gets -1 to 1, a constant 5 gets
    // 4.5 to 5.5.
    if (rec->yBounds.low == rec->yBounds.high) {
        if (rec->yBounds.high == 0) {
            rec->yBounds.low = -1;
            rec->yBounds.high = 1;
        } else {
            double widen = 0.1 * std::fabs(rec->yBounds.high);
            rec->yBounds.low -= widen;
            rec->yBounds.high += widen;
        }
    }
    if (logX)
        rec->axisFlags |= PLOT_AXIS_LOG_X;
    else
        rec->axisFlags &= uint8_t(~PLOT_AXIS_LOG_X);
    rescaleBounds(&rec->xBounds, logX ? 1 : 0);
    rescaleBounds(&rec->yBounds, logY ? 1 : 0);
    showNode(plot);
}

int responseDriver(Node *first, Node *magnitudePlot, RangeRecord &range, const Factors *given,
                   int states, ResponseMode mode, double T) {
    const int n = range.steps;
    if (mode == ResponseMode::Bode) {
        int number = ++titleCounter;
        setUpPlot(first, "Bode-Phase", number, range, n);
        setUpPlot(magnitudePlot, "Bode-Magnitude", number, range, n);
        if (PlotRecord *rec = plotOf(first)) {
            copyText(rec->yLabel, sizeof rec->yLabel, degrees() ? "Phase, (Deg)" : "Phase, (Radians)");
            labelIfEmpty(rec->traces[0].label, "Phase");
        }
        if (PlotRecord *rec = plotOf(magnitudePlot)) labelIfEmpty(rec->traces[0].label, "Magnitude");
    } else {
        setUpPlot(first, "Nyquist", titleCounter, range, n);
        if (PlotRecord *rec = plotOf(first)) {
            rec->plotFlags |= PLOT_XY;
            rec->xTrace = 0;
            rec->yLabel[0] = 0;
            labelIfEmpty(rec->traces[0].label, "Real");
            labelIfEmpty(rec->traces[1].label, "Imaginary");
        }
    }
    // The spacing formulas divide by n - 1, so fewer than 2 points are refused; no message is
    // given here.
    if (states < 1 || n < 2) return 0;
    if (range.start < 0 || range.stop < 0) {
        winMsg("Start and End frequencies must be positive non-zero values.\nPlease change them "
               "in the Tarnis/Analyze Frequency Range settings.");
        return 0;
    }
    if (range.start == 0 || range.stop == 0) {
        winMsg("You are starting (OR) ending at a frequency of zero.\nInstead, try using small "
               "values such as 1.0E-4 in the Tarnis/Analyze Frequency Range settings.\n");
        return 0;
    }
    Factors f = given ? *given : plantFactors();
    if (mode == ResponseMode::Bode)
        bode(first, magnitudePlot, range, f, T);
    else
        nyquist(first, range, f, T);
    return 1;
}

void drawBode() {
    Node *&phase = rememberedPlot(BODE_PHASE);
    Node *&magnitude = rememberedPlot(BODE_MAGNITUDE);
    // If either plot is missing or reuse is off, a new pair is made and, through the references,
    // remembered.
    if (!settings().reusePlots || !phase || !magnitude) {
        phase = makePlotNode(0, 0);
        magnitude = makePlotNode(20, 20);
    }
    const LinearSystem &s = linearSystem();
    responseDriver(phase, magnitude, settings().frequencyRange, nullptr, s.states,
                   ResponseMode::Bode, s.samplePeriod);
}

void drawNyquist() {
    Node *plot = makePlotNode(0, 0);
    rememberedPlot(NYQUIST) = plot;
    const LinearSystem &s = linearSystem();
    RangeRecord &range = settings().frequencyRange;
    double c = frequencyFactor();
    // For a sampled system the frequency times c is used as the angle on the unit circle, so the
    // stop is held at one full turn. The cut is written to the settings themselves.
    if (s.samplePeriod != 0 && range.stop > 2 * M_PI / c) range.stop = 2 * M_PI / c;
    responseDriver(plot, nullptr, range, nullptr, s.states, ResponseMode::Nyquist, s.samplePeriod);
}

} // namespace anl

using namespace anl;

extern "C" intptr_t displayMarginsDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                      intptr_t) {
    if (message == WM_INITDIALOG) {
        auto put = [&](int id, bool crossed, double v) {
            setDlgItemText(dialog, id, crossed ? formatNumber(v) : "none");
        };
        put(ID_PHASE_CROSSOVER, margins.phaseCrossing, margins.phaseCrossoverFrequency);
        put(ID_GAIN_MARGIN, margins.phaseCrossing, margins.gainMargin);
        put(ID_GAIN_CROSSOVER, margins.gainCrossing, margins.gainCrossoverFrequency);
        put(ID_PHASE_MARGIN, margins.gainCrossing, margins.phaseMargin);
        return 1;
    }
    if (message == WM_COMMAND && (TN_LOWORD(wParam) == IDOK || TN_LOWORD(wParam) == IDCANCEL)) {
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

extern "C" intptr_t nyqustInfinitiDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                      intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, ID_INFINITY, formatNumber(radius));
        setDlgItemFocus(dialog, ID_INFINITY);
        selectDlgItemText(dialog, ID_INFINITY);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    if (id == IDCANCEL) {
        radius = 10.0;
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    if (id != IDOK) return 0;
    char text[65] = "";
    getDlgItemText(dialog, ID_INFINITY, text, sizeof text);
    double value = parseNumber(text);
    // A value such as 1.5 leaves radius unchanged and the dialog open for another try.
    if (value < 2) {
        mBox(MB_OK | MB_ICONHAND, " The value for infinity must be >= 2");
        return 1;
    }
    radius = value;
    endDlg(dialog, IDOK);
    return 1;
}
