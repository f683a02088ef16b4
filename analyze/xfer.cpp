#include "analyze/xfer.h"

#include "analyze/anl_format.h"
#include "tnanalyze.h"
#include "tnplot.h"

#include <cmath>
#include <cstring>
#include <string>

namespace anl {

namespace {

TransferFunction kept;
CompensatorDesignFn compensatorDesign = nullptr;

// Dense row-major work matrices of the reduction.
struct Dense {
    int rows = 0, cols = 0;
    std::vector<double> v;
    Dense(int r, int c) : rows(r), cols(c), v(size_t(r) * size_t(c), 0.0) {}
    double &operator()(int i, int j) { return v[size_t(i) * cols + j]; }
    double operator()(int i, int j) const { return v[size_t(i) * cols + j]; }
};

double get(const MATRIX *m, int i, int j) { return m ? matGet(m, unsigned(i), unsigned(j)) : 0; }

// Householder reflection H = I - 2 w w^T / (w^T w) that maps x (length k)
// onto a multiple of its last unit vector; w returned (empty: x is zero).
std::vector<double> reflectorToLast(const std::vector<double> &x) {
    double norm = 0;
    for (double e : x) norm = std::hypot(norm, e);
    if (norm == 0) return {};
    std::vector<double> w = x;
    double last = x.back();
    w.back() = last + (last >= 0 ? norm : -norm);
    return w;
}

// M := M H from the right on columns [first, first + w.size()).
void applyRight(Dense &m, const std::vector<double> &w, int first) {
    double ww = 0;
    for (double e : w) ww += e * e;
    if (ww == 0) return;
    for (int i = 0; i < m.rows; ++i) {
        double dot = 0;
        for (size_t k = 0; k < w.size(); ++k) dot += m(i, first + int(k)) * w[k];
        double f = 2 * dot / ww;
        for (size_t k = 0; k < w.size(); ++k) m(i, first + int(k)) -= f * w[k];
    }
}

// M := H M from the left on rows [first, first + w.size()).
void applyLeft(Dense &m, const std::vector<double> &w, int first) {
    double ww = 0;
    for (double e : w) ww += e * e;
    if (ww == 0) return;
    for (int j = 0; j < m.cols; ++j) {
        double dot = 0;
        for (size_t k = 0; k < w.size(); ++k) dot += m(first + int(k), j) * w[k];
        double f = 2 * dot / ww;
        for (size_t k = 0; k < w.size(); ++k) m(first + int(k), j) -= f * w[k];
    }
}

// G(s0) = C (s0 I - A)^-1 B + D at a real point.
double responseAt(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d, int n,
                  double s0) {
    MATRIX *m = matDecl(n, n);
    if (!m) return 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) matAt(m, i, j) = (i == j ? s0 : 0) - get(a, i, j);
    double g = get(d, 0, 0);
    if (tnMatInverse(m) == 0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) g += get(c, 0, i) * matGet(m, i, j) * get(b, j, 0);
    gfree(m);
    return g;
}

double gainOf(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d, int n,
              const std::vector<Complex> &zeros, const std::vector<Complex> &poles) {
    auto accepted = [&](double s0) {
        for (const Complex &p : poles)
            if (std::fabs(s0 - p.real()) < 0.1) return false;
        for (const Complex &z : zeros)
            if (std::fabs(s0 - z.real()) < 0.1) return false;
        return true;
    };
    bool found = false;
    double best = 0, bestG = 0;
    for (int k = 0; k < 100; ++k) {
        double s0 = 0.01 * k;
        if (!accepted(s0)) continue;
        double g = responseAt(a, b, c, d, n, s0);
        if (!found || std::fabs(g) > std::fabs(bestG)) {
            best = s0;
            bestG = g;
            found = true;
        }
        if (s0 == 0 || std::fabs(g) > 1e-9) break;
    }
    if (!found) {
        // Every test point lies within 0.1 of a real part: one beyond them all.
        double right = 0;
        for (const Complex &p : poles) right = std::max(right, p.real());
        for (const Complex &z : zeros) right = std::max(right, z.real());
        best = right + 1;
        bestG = responseAt(a, b, c, d, n, best);
    }
    double pz = 1, pp = 1, angle = 0;
    for (const Complex &z : zeros) {
        if (best == 0 && std::abs(z) < 1e-10) continue;
        pz *= std::abs(best - z);
        angle += std::arg(best - z);
    }
    for (const Complex &p : poles) {
        if (best == 0 && std::abs(p) < 1e-10) continue;
        pp *= std::abs(best - p);
        angle -= std::arg(best - p);
    }
    while (angle > 2 * M_PI) angle -= 2 * M_PI;
    while (angle < -2 * M_PI) angle += 2 * M_PI;
    double k = pz != 0 ? bestG * pp / pz : 0;
    double degrees = std::fabs(angle) * 180 / M_PI;
    if (degrees >= 10 && degrees <= 350) k = -k;
    return k;
}

// Pads a list-box line to the column given (a tab stands for 8 columns).
void padTo(std::string &line, int column) {
    int at = 0;
    for (char ch : line) at = ch == '\t' ? (at / 8 + 1) * 8 : at + 1;
    while (at < column) {
        line += ' ';
        ++at;
    }
}

} // namespace

std::vector<Complex> systemZeros(const MATRIX *a, const MATRIX *b, const MATRIX *c,
                                 const MATRIX *d) {
    int n = a ? a->rows : 0;
    // The system matrix [B A; D C]: column 0 the input, rows 0..n-1 the states.
    Dense s(n + 1, n + 1);
    double norm = 0;
    for (int i = 0; i < n; ++i) {
        s(i, 0) = get(b, i, 0);
        for (int j = 0; j < n; ++j) s(i, j + 1) = get(a, i, j);
    }
    s(n, 0) = get(d, 0, 0);
    for (int j = 0; j < n; ++j) s(n, j + 1) = get(c, 0, j);
    for (double e : s.v) norm = std::hypot(norm, e);
    // Rank decisions relative to the matrix: a feed-through at rounding level
    // is none (an absolute threshold would turn rounding into a zero far out).
    const double tol = std::max(1e-270, 1e-12 * norm);

    // Reduced order m: the states 0..m-1 and the output row m of the
    // leading (m+1) x (m+1) block. While the feed-through is 0, the output
    // is compressed onto the last state by a reflection of the states, the
    // state's row becomes the output and the order drops by one.
    int m = n;
    while (m > 0 && std::fabs(s(m, 0)) <= tol) {
        std::vector<double> cRow(m);
        for (int j = 0; j < m; ++j) cRow[j] = s(m, j + 1);
        double cNorm = 0;
        for (double e : cRow) cNorm = std::hypot(cNorm, e);
        if (cNorm <= tol) {
            m = 0;
            break;
        }
        std::vector<double> w = reflectorToLast(cRow);
        // Similarity on the states: columns 1..m from the right, rows 0..m-1
        // from the left (H is its own inverse).
        applyRight(s, w, 1);
        applyLeft(s, w, 0);
        // Row m-1 (the last state's derivative) is the new output, over the
        // remaining states 0..m-2 and the input.
        for (int j = 0; j <= m; ++j) s(m, j) = j < m ? s(m - 1, j) : 0;
        for (int j = 0; j <= m; ++j) s(m - 1, j) = s(m, j);
        --m;
    }
    std::vector<Complex> zeros;
    if (m <= 0) return zeros;
    double dr = s(m, 0);
    if (dr == 0) dr = 1;
    MATRIX *reduced = matDecl(m, m);
    if (!reduced) return zeros;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) matAt(reduced, i, j) = s(i, j + 1) - s(i, 0) * s(m, j + 1) / dr;
    zeros = eigenvalues(reduced, m);
    gfree(reduced);
    return zeros;
}

TransferFunction transferFunction(const MATRIX *a, const MATRIX *b, const MATRIX *c,
                                  const MATRIX *d) {
    TransferFunction tf;
    int n = a ? a->rows : 0;
    if (n < 1) return tf;
    bool zeroC = true;
    for (int j = 0; j < n; ++j)
        if (get(c, 0, j) != 0) zeroC = false;
    if (zeroC)
        winMsg("Zero C matrix means no connection to output. Check for delay blocks.");
    else
        tf.zeros = systemZeros(a, b, c, d);
    tf.poles = eigenvalues(a, n);
    for (Complex &p : tf.poles)
        if (std::abs(p) < 1e-6) p = 0;
    tf.numerator = polyFromRoots(tf.zeros);
    tf.denominator = polyFromRoots(tf.poles);
    tf.gain = gainOf(a, b, c, d, n, tf.zeros, tf.poles);
    return tf;
}

const TransferFunction &lastTransferFunction() { return kept; }

void setCompensatorDesign(CompensatorDesignFn run) { compensatorDesign = run; }

namespace {

// The coefficients as host-heap arrays of n + 2 values, tail zeroed.
double *heapCoefficients(const std::vector<double> &values, int n) {
    auto *out = static_cast<double *>(galloc(unsigned(sizeof(double) * size_t(n + 2))));
    if (!out) return nullptr;
    for (int k = 0; k < n + 2; ++k) out[k] = k < int(values.size()) ? values[size_t(k)] : 0;
    return out;
}

int handOut(const TransferFunction &tf, int n, double **numerator, double **denominator,
            double *gain) {
    if (numerator) *numerator = heapCoefficients(tf.numerator, n);
    if (denominator) *denominator = heapCoefficients(tf.denominator, n);
    if (gain) *gain = tf.gain;
    return int(tf.zeros.size());
}

} // namespace

} // namespace anl

using namespace anl;

extern "C" int stateToXferFunc(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                               double **numerator, double **denominator, double *gain, void *) {
    int n = a ? a->rows : 0;
    if (n < 1) return 0;
    return handOut(transferFunction(a, b, c, d), n, numerator, denominator, gain);
}

extern "C" int timeToFrequency(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                               double **numerator, double **denominator, double *gain, int mode) {
    int n = a ? a->rows : 0;
    if (n < 1) return 0;
    kept = transferFunction(a, b, c, d);
    int m = handOut(kept, n, numerator, denominator, gain);
    if (mode & 1) {
        dBox("TRANSFERINFO_BOX", xferInfoDlg);
        dBox("POLEZERO_BOX", poleZeroDlg);
    }
    if ((mode & 2) && compensatorDesign) compensatorDesign();
    return m;
}

extern "C" intptr_t xferInfoDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, 109, formatNumber(kept.gain));
        std::vector<std::string> lines;
        for (size_t k = 0; k < kept.denominator.size(); ++k) {
            std::string line = "s^" + std::to_string(k) + "\t";
            line += k < kept.numerator.size() ? floatToString(kept.numerator[k]) : "0";
            padTo(line, 13);
            line += '\t';
            line += floatToString(kept.denominator[k]);
            lines.push_back(line);
        }
        std::vector<const char *> items;
        for (const std::string &line : lines) items.push_back(line.c_str());
        items.push_back(nullptr);
        setDlgComboList(dialog, 106, items.data(), -1);
        return 1;
    }
    if (message == WM_COMMAND && (TN_LOWORD(wParam) == IDOK || TN_LOWORD(wParam) == IDCANCEL)) {
        endDlg(dialog, TN_LOWORD(wParam));
        return 1;
    }
    return 0;
}

namespace {

void fillRoots(TnWindow dialog, int id, const std::vector<Complex> &roots) {
    std::vector<std::string> lines;
    for (const Complex &r : roots) {
        std::string line = "(";
        line += formatNumber(r.real());
        line += ",";
        line += formatNumber(r.imag());
        line += ")";
        lines.push_back(line);
    }
    std::vector<const char *> items;
    for (const std::string &line : lines) items.push_back(line.c_str());
    items.push_back(nullptr);
    setDlgComboList(dialog, id, items.data(), -1);
}

} // namespace

extern "C" intptr_t poleZeroDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        fillRoots(dialog, 107, kept.zeros);
        fillRoots(dialog, 108, kept.poles);
        setDlgItemFocus(dialog, IDOK);
        return 0;
    }
    if (message == WM_COMMAND && (TN_LOWORD(wParam) == IDOK || TN_LOWORD(wParam) == IDCANCEL)) {
        endDlg(dialog, TN_LOWORD(wParam));
        return 1;
    }
    return 0;
}
