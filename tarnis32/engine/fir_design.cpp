#include "tarnis32/engine/fir_design.h"

#include "tarnis32/engine/iir_design.h"
#include "tarnis32/model/app_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double twoPi = 2 * M_PI;
const int maxIterations = 26;

struct Grid {
    std::vector<double> f, desired, weight;
    std::vector<int> bandEnd; // one past each band's last point
};

// 100 points a band in total, shared by width; every band but the last gets
// at least 20 and the last the remainder.
Grid makeGrid(const std::vector<FirBand> &bands, int kind, int type, int functions) {
    Grid g;
    const int count = int(bands.size());
    double sum = 0;
    for (const FirBand &b : bands) sum += b.end - b.start;
    // A long filter has more extremal frequencies than 100 points a band
    // can hold: the published density of 16 points a function takes over.
    int total = 100 * count;
    if (total < functions + 1) total = 16 * functions;
    int used = 0;
    for (int b = 0; b < count; ++b) {
        int points;
        if (b < count - 1) {
            points = std::max(20, int(total * ((bands[b].end - bands[b].start) / sum)));
            used += points;
        } else {
            points = total - used;
            // Wide first bands with narrow ones after them can use up the total.
            if (points < 1) points = 20;
        }
        for (int i = 0; i < points; ++i) {
            double f = points > 1 ? bands[b].start + (bands[b].end - bands[b].start) * i / (points - 1)
                                  : bands[b].start;
            if (f == 0.0) f = 1e-6;
            if (f == 0.5) f = 0.499999;
            g.f.push_back(f);
        }
        g.bandEnd.push_back(int(g.f.size()));
    }
    const size_t n = g.f.size();
    g.desired.resize(n);
    g.weight.resize(n);
    size_t first = 0;
    for (int b = 0; b < count; ++b) {
        for (size_t i = first; i < size_t(g.bandEnd[b]); ++i) {
            double f = g.f[i];
            switch (kind) {
            case FIR_DIFFERENTIATOR:
                g.desired[i] = 2 * bands[0].gain * f;
                g.weight[i] = 1 / (twoPi * f);
                break;
            case FIR_HILBERT:
                g.desired[i] = 1;
                g.weight[i] = 1;
                break;
            default:
                g.desired[i] = bands[b].gain;
                g.weight[i] = bands[b].weight;
                break;
            }
        }
        first = g.bandEnd[b];
    }
    if (kind == FIR_DIFFERENTIATOR && n > 1) g.weight[0] = g.weight[1];
    if (type != 1) {
        for (size_t i = 0; i < n; ++i) {
            double f = g.f[i];
            double q = type == 2 ? std::cos(M_PI * f) : type == 3 ? std::sin(twoPi * f) : std::sin(M_PI * f);
            g.weight[i] *= q;
            g.desired[i] = q <= 1e-10 ? 0.0 : g.desired[i] / q;
        }
    }
    return g;
}

// The best approximation on one extremal set, by barycentric interpolation.
struct Approximation {
    std::vector<double> x, b, c;
    double delta = 0;

    void build(const Grid &g, const std::vector<int> &ext) {
        const size_t m = ext.size();
        x.resize(m);
        b.resize(m);
        c.resize(m);
        for (size_t k = 0; k < m; ++k) x[k] = std::cos(twoPi * g.f[ext[k]]);
        for (size_t k = 0; k < m; ++k) {
            // The factor 2 keeps long products of small differences in range;
            // a common factor cancels below.
            double p = 1;
            for (size_t j = 0; j < m; ++j)
                if (j != k) p *= 2 * (x[k] - x[j]);
            b[k] = 1 / p;
        }
        double num = 0, den = 0;
        for (size_t k = 0; k < m; ++k) {
            double sign = k % 2 ? -1 : 1;
            num += b[k] * g.desired[ext[k]];
            den += sign * b[k] / g.weight[ext[k]];
        }
        delta = num / den;
        for (size_t k = 0; k < m; ++k) {
            double sign = k % 2 ? -1 : 1;
            c[k] = g.desired[ext[k]] - sign * delta / g.weight[ext[k]];
        }
    }

    // A at x, or the index of the node within tolerance of it.
    double at(double xf, double tolerance, int *node) const {
        double num = 0, den = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            double d = xf - x[k];
            if (std::fabs(d) < tolerance) {
                *node = int(k);
                return c[k];
            }
            num += b[k] / d * c[k];
            den += b[k] / d;
        }
        *node = -1;
        return num / den;
    }
};

// The extremal frequencies of the error. The grid is walked in order, band
// after band; segments of one sign give the candidates, so they alternate,
// and each drop below removes a neighbouring pair or the last entry, which
// keeps the set alternating. Fewer than wanted when the error does not
// alternate often enough.
std::vector<int> searchExtrema(const std::vector<double> &e, double delta, size_t wanted) {
    std::vector<int> found;
    const double level = std::fabs(delta);
    const size_t n = e.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j + 1 < n && e[j + 1] != 0.0 && (e[j] > 0) == (e[j + 1] > 0)) ++j;
        size_t cand = i;
        for (size_t p = i; p <= j; ++p)
            if (std::fabs(e[p]) > std::fabs(e[cand])) cand = p;
        const double size = std::fabs(e[cand]);
        if (found.size() < wanted) {
            if (found.empty() || level <= size || level <= std::fabs(e[found.back()]))
                found.push_back(int(cand));
            else
                found.pop_back();
        } else if (level <= std::fabs(e[found.back()]) || level <= size) {
            if (size > std::fabs(e[found.front()])) {
                found.erase(found.begin());
                found.push_back(int(cand));
            }
        } else {
            found.pop_back();
        }
        i = j + 1;
    }
    return found;
}

// Coefficients alpha of A(f) = sum alpha_k cos(2 pi k f), from samples of A
// at the inverse DFT points; when the bands leave part of the range
// uncovered the samples are taken on the covered interval mapped onto the
// whole (change of variable) and the series is mapped back.
std::vector<double> cosineCoefficients(const Approximation &a, const Grid &g, int functions,
                                       bool wholeRange) {
    const int n = functions;
    const double cn = 2 * n - 1;
    const bool transform = !(wholeRange || n <= 3);
    double aa = 1, bb = 0;
    if (transform) {
        double lo = std::cos(twoPi * g.f.front()), hi = std::cos(twoPi * g.f.back());
        aa = 2 / (lo - hi);
        bb = -(lo + hi) / (lo - hi);
    }
    std::vector<double> samples(n);
    for (int j = 0; j < n; ++j) {
        double xt = std::cos(twoPi * j / cn);
        if (transform) xt = (xt - bb) / aa;
        int node;
        samples[j] = a.at(xt, 1e-6, &node);
    }
    std::vector<double> alpha(n);
    for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int k = 1; k < n; ++k) sum += samples[k] * std::cos(twoPi * j * k / cn);
        alpha[j] = (2 * sum + samples[0]) / cn * (j ? 2 : 1);
    }
    if (!transform) return alpha;
    // G(u) = sum alpha_k T_k(u) with u = aa x + bb, as a Chebyshev series in
    // x by Clenshaw's recurrence on series.
    using Series = std::vector<double>;
    auto timesU = [&](const Series &s) {
        Series out(s.size() + 1, 0.0);
        for (size_t m = 0; m < s.size(); ++m) {
            out[m] += bb * s[m];
            if (m == 0) {
                out[1] += aa * s[0];
            } else {
                out[m + 1] += aa * s[m] / 2;
                out[m - 1] += aa * s[m] / 2;
            }
        }
        return out;
    };
    auto combine = [](Series a1, const Series &a2, double f2) {
        if (a1.size() < a2.size()) a1.resize(a2.size(), 0.0);
        for (size_t i = 0; i < a2.size(); ++i) a1[i] += f2 * a2[i];
        return a1;
    };
    Series b1{0.0}, b2{0.0};
    for (int k = n - 1; k >= 1; --k) {
        Series bk = combine(combine(Series{alpha[k]}, timesU(b1), 2.0), b2, -1.0);
        b2 = b1;
        b1 = bk;
    }
    Series result = combine(combine(Series{alpha[0]}, timesU(b1), 1.0), b2, -1.0);
    result.resize(n, 0.0);
    return result;
}

std::vector<double> impulseResponse(const std::vector<double> &alphaIn, int length, int type) {
    const int n = int(alphaIn.size());
    std::vector<double> a = alphaIn;
    a.resize(n + 2, 0.0);
    std::vector<double> half(n + 1, 0.0); // h(0) .. h(n - 1), and h(n) for type 3
    switch (type) {
    case 1:
        for (int j = 0; j < n - 1; ++j) half[j] = 0.5 * a[n - 1 - j];
        half[n - 1] = a[0];
        break;
    case 2:
        half[0] = 0.25 * a[n - 1];
        for (int j = 1; j < n - 1; ++j) half[j] = 0.25 * (a[n - 1 - j] + a[n - j]);
        half[n - 1] = 0.5 * a[0] + 0.25 * a[1];
        break;
    case 3:
        half[0] = 0.25 * a[n - 1];
        if (n > 2) half[1] = 0.25 * a[n - 2];
        for (int j = 2; j < n - 1; ++j) half[j] = 0.25 * (a[n - 1 - j] - a[n + 1 - j]);
        half[n - 1] = 0.5 * a[0] - 0.25 * a[2];
        half[n] = 0;
        break;
    default:
        half[0] = 0.25 * a[n - 1];
        for (int j = 1; j < n - 1; ++j) half[j] = 0.25 * (a[n - 1 - j] - a[n - j]);
        half[n - 1] = 0.5 * a[0] - 0.25 * a[1];
        break;
    }
    std::vector<double> h(length, 0.0);
    const double mirror = type <= 2 ? 1.0 : -1.0;
    for (int k = 0; k < length; ++k) {
        int j = std::min(k, length - 1 - k);
        h[k] = (k == j ? 1.0 : mirror) * half[j];
    }
    if (type == 3) h[length / 2] = 0;
    return h;
}

} // namespace

FirDesign remezDesign(int length, const std::vector<FirBand> &bandsIn, int kind) {
    FirDesign design;
    // The dialog refuses shorter filters; below 5 taps a type's basis is empty.
    if (length < 5 || bandsIn.empty()) return design;
    std::vector<FirBand> bands = bandsIn;
    for (FirBand &b : bands)
        if (b.end == -1) b.end = 0.5;
    const bool odd = length % 2 != 0;
    const int type = kind == FIR_FILTER ? (odd ? 1 : 2) : (odd ? 3 : 4);
    const int r = type == 1 ? (length - 1) / 2 : type == 3 ? (length - 3) / 2 : length / 2 - 1;
    const int functions = r + 1;
    const size_t wanted = size_t(r + 2);
    Grid g = makeGrid(bands, kind, type, functions);
    const int gridSize = int(g.f.size());

    std::vector<int> ext(wanted);
    const double spacing = double(gridSize - 1) / functions;
    for (int j = 0; j < functions; ++j) ext[j] = int(j * spacing);
    ext[functions] = gridSize - 1;

    Approximation a;
    std::vector<double> e(gridSize);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        design.iterations = iteration + 1;
        a.build(g, ext);
        for (int i = 0; i < gridSize; ++i) {
            int node;
            double value = a.at(std::cos(twoPi * g.f[i]), 1e-10, &node);
            e[i] = node < 0 ? g.weight[i] * (value - g.desired[i]) : (node % 2 ? a.delta : -a.delta);
        }
        std::vector<int> next = searchExtrema(e, a.delta, wanted);
        // Too few alternations: the set found is no basis; keep the last one.
        if (next.size() < wanted) break;
        double moved = 0;
        for (size_t k = 0; k < wanted; ++k) moved = std::max(moved, std::fabs(g.f[next[k]] - g.f[ext[k]]));
        if (moved <= 1e-6) {
            design.converged = true;
            break;
        }
        ext = next;
    }
    design.maxError = std::fabs(a.delta);
    const bool wholeRange = bands.front().start == 0.0 && bands.back().end == 0.5;
    design.h = impulseResponse(cosineCoefficients(a, g, functions, wholeRange), length, type);
    return design;
}

const char *designFirFilter(int bandCount, int length, const FirBand *bands, int kind,
                            int /*discrete*/, double sampleTime) {
    const double t = sampleTime > 0 ? sampleTime : 1;
    std::vector<FirBand> normalised(bands, bands + bandCount);
    for (FirBand &b : normalised) {
        b.start *= t;
        if (b.end != -1) b.end *= t;
    }
    FirDesign design = remezDesign(length, normalised, kind);
    if (design.h.empty()) return nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "Maximum error is %lf", design.maxError);
    if (appServices().messageBox(text, "Tarnis", MB_OKCANCEL) == IDCANCEL) return nullptr;
    std::vector<double> den(length, 0.0);
    den[0] = 1;
    return setDesignText(design.h, den);
}
