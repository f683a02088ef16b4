/*
 * Linearizes a diagram around its current operating point by nudging values in place and running
 * the block list again. getStateDerivList collects the addresses of the state values and of the
 * matching derivative values, with the purely algebraic pairs last; its result is the m that
 * calcACMatrix expects. calcACMatrix perturbs each value through its address, reads the
 * derivatives back into a Jacobian and eliminates the m algebraic entries from it. The two lists
 * must match index by index, since a row or column of the Jacobian is known by its list position
 * alone.
 */
#include "tarnis32/engine/linearization.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One table shared by all callers; a null entry is skipped, so the linear blocks then add no
// states.
LinearizationHooks hooks;

constexpr int kMaxLinearStates = 1024;

// The state of these three kinds is their output value itself, which is why getStateDerivList can
// list it directly.
bool isIntegrator(const Node *b) {
    return b->kind == KIND_INTEGRATOR || b->kind == KIND_LIMITED_INTEGRATOR ||
           b->kind == KIND_RESET_INTEGRATOR;
}

double *valueAt(const List *list, uint32_t i) {
    return static_cast<double *>(list->items[i]);
}

// Room for rows x cols elements (a plain vector counts its rows).
bool holds(const MATRIX *m, int rows, int cols) {
    // A missing matrix passes when nothing would be stored in it.
    if (!m) return rows == 0 || cols == 0;
    // A column count of 0 counts as one column. For a single column the shape is ignored and the
    // total decides: a 2 x 3 matrix has room for 5 rows of one column.
    int mc = m->cols ? m->cols : 1;
    if (cols <= 1) return int64_t(m->rows) * mc >= rows;
    return m->rows >= rows && mc >= cols;
}

// Element (r, c) of a matrix, 0-based; a plain vector by its running index.
double &el(MATRIX *m, int r, int c) {
    // Columns lie one after another: with 3 rows, element (1, 2) is at 1 + 2 * 3 = 7. The Dense
    // arrays of this file are row-major, so copying between the two must go through el.
    return m->elements[r + int64_t(c) * m->rows];
}

// The linear blocks' state outputs as the evaluation must find them.
void restoreStateOutputs() {
    if (auto update = requestHooks().updateStateOutputs) update();
}

void executeTwice(List *execList) {
    // The second pass starts from the signals the first one left, so a block that reads a value
    // computed further down the list sees the perturbed one too.
    for (int pass = 0; pass < 2; ++pass) {
        restoreStateOutputs();
        executeNodeList(execList);
    }
}

// Dense row-major helpers for the small elimination.
using Dense = std::vector<double>;

// Gauss-Jordan inverse with partial pivoting of the n x n matrix a
// (row-major); false when it is singular. Without the library's inverse,
// whose message box an add-on calling in must not meet. a is I - R22 from
// central differences: a pivot within their rounding of 0 counts as 0.
bool invert(Dense &a, int n) {
    Dense inv(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        inv[size_t(i) * n + i] = 1.0;
    // Starting at 1 keeps the pivot threshold at 1e-9 or more even when all elements are tiny.
    double scale = 1;
    for (double v : a)
        scale = std::max(scale, std::fabs(v));
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[size_t(r) * n + col]) > std::fabs(a[size_t(pivot) * n + col]))
                pivot = r;
        double p = a[size_t(pivot) * n + col];
        // The finite test comes first because a NaN pivot would pass the comparison. On false, a
        // is left partly reduced and must not be used.
        if (!std::isfinite(p) || std::fabs(p) <= 1e-9 * scale) return false;
        if (pivot != col)
            for (int c = 0; c < n; ++c) {
                std::swap(a[size_t(pivot) * n + c], a[size_t(col) * n + c]);
                std::swap(inv[size_t(pivot) * n + c], inv[size_t(col) * n + c]);
            }
        for (int c = 0; c < n; ++c) {
            a[size_t(col) * n + c] /= p;
            inv[size_t(col) * n + c] /= p;
        }
        for (int r = 0; r < n; ++r) {
            // Read before the inner loop, which overwrites this very element when c reaches col.
            double f = a[size_t(r) * n + col];
            if (r == col || f == 0) continue;
            for (int c = 0; c < n; ++c) {
                a[size_t(r) * n + c] -= f * a[size_t(col) * n + c];
                inv[size_t(r) * n + c] -= f * inv[size_t(col) * n + c];
            }
        }
    }
    a = inv;
    return true;
}

// out (r x c) := x (r x k) y (k x c), all row-major.
Dense multiply(const Dense &x, const Dense &y, int r, int k, int c) {
    Dense out(size_t(r) * c, 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            double s = 0;
            for (int t = 0; t < k; ++t)
                s += x[size_t(i) * k + t] * y[size_t(t) * c + j];
            out[size_t(i) * c + j] = s;
        }
    return out;
}

} // namespace

LinearizationHooks &linearizationHooks() {
    return hooks;
}

extern "C" void getLinPerturbation(double *out) {
    if (!out) return;
    double step = 0;
    // The smallest nudge is a tenth of the time step: 0.001 for a step of 0.01.
    getSimTimeStep(&step);
    *out = 0.1 * step;
}

extern "C" int getStateDerivList(List *stateValues, List *derivValues, List *stateBlocks,
                                 List *linearBlocks) {
    if (!stateValues || !derivValues) return 0;
    // Switched on here and left on, so that the later evaluations run in this mode too.
    if (hooks.setAnalyzeMode) hooks.setAnalyzeMode(1);
    for (uint32_t i = 0; stateBlocks && i < stateBlocks->count; ++i) {
        Node *b = static_cast<Node *>(stateBlocks->items[i]);
        if (!b || !isIntegrator(b)) continue;
        // Inputs are bound before the input signal's address is taken; the list keeps that
        // address, not a value.
        bindNodeInputs(b);
        addListMember(stateValues, &b->output.v.d);
        // An unconnected input reads the shared zero cell.
        addListMember(derivValues, &getInputSignal(b, 1)->v.d);
    }
    if (!linearBlocks) return 0;
    // The capacity is passed to the hook, and a larger count is cut to it below so that the loop
    // stays inside both arrays.
    std::vector<double *> states(kMaxLinearStates), derivs(kMaxLinearStates);
    if (hooks.stateVector)
        for (uint32_t i = 0; i < linearBlocks->count; ++i) {
            Node *b = static_cast<Node *>(linearBlocks->items[i]);
            int n = b ? hooks.stateVector(b, states.data(), derivs.data(), kMaxLinearStates) : 0;
            for (int s = 0; s < std::min(n, kMaxLinearStates); ++s) {
                addListMember(stateValues, states[size_t(s)]);
                addListMember(derivValues, derivs[size_t(s)]);
            }
        }
    int m = 0;
    // These pairs must come after all true states, because calcACMatrix takes the last m entries
    // as the algebraic ones.
    if (hooks.feedThroughOutput)
        for (uint32_t i = 0; i < linearBlocks->count; ++i) {
            Node *b = static_cast<Node *>(linearBlocks->items[i]);
            double *output = nullptr, *derivative = nullptr;
            if (b && hooks.feedThroughOutput(b, &output, &derivative) && output && derivative) {
                addListMember(stateValues, output);
                addListMember(derivValues, derivative);
                ++m;
            }
        }
    return m;
}

extern "C" int calcACMatrix(MATRIX *A, MATRIX *B, double *input, List *execList, List *stateValues,
                            List *derivValues, int m, MATRIX *C, MATRIX *D, MATRIX *E) {
    if (!A || !stateValues || !derivValues || !execList) return 0;
    int n = int(stateValues->count);
    // The checks up to the matrix sizes answer 0 before a value or matrix is touched.
    if (int(derivValues->count) != n || m < 0 || m > n) return 0;
    // k counts the true states, m the algebraic entries behind them; A is k x k and B one row of
    // k.
    int k = n - m;
    int q = E ? (E->cols ? E->cols : 1) : 0;
    if (!holds(A, k, k) || (input && !holds(B, 1, k))) return 0;
    if (m > 0 && E && (E->rows < m || !holds(C, k, q) || (input && !holds(D, 1, q)))) return 0;

    std::vector<double> saved(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        saved[size_t(j)] = *valueAt(stateValues, uint32_t(j));
    double floor = 0;
    getLinPerturbation(&floor);

    // The full Jacobian, row-major, and the input's derivative.
    Dense J(size_t(n) * n, 0.0);
    std::vector<double> du(size_t(n), 0.0);
    std::vector<double> plus(static_cast<size_t>(n)), minus(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        double *x = valueAt(stateValues, uint32_t(j));
        // About 1 % of the value, but at least the floor: a value of 2 is moved by 0.019998, a
        // value of 0 by the floor. If both are 0, 1e-7 avoids a division by zero.
        double delta = std::max(0.9999 * 0.01 * std::fabs(saved[size_t(j)]), floor);
        if (!(delta > 0)) delta = 1e-7;
        double inPlus = 0, inMinus = 0;
        *x = saved[size_t(j)] + delta;
        executeTwice(execList);
        for (int i = 0; i < n; ++i)
            plus[size_t(i)] = *valueAt(derivValues, uint32_t(i));
        if (input) inPlus = *input;
        *x = saved[size_t(j)] - delta;
        executeTwice(execList);
        for (int i = 0; i < n; ++i)
            minus[size_t(i)] = *valueAt(derivValues, uint32_t(i));
        if (input) inMinus = *input;
        *x = saved[size_t(j)];
        // Column j of J. For a derivative of -3x at x = 2 the sides are -6.059994 and -5.940006,
        // and -0.119988 / 0.039996 gives -3.
        for (int i = 0; i < n; ++i)
            J[size_t(i) * n + j] = (plus[size_t(i)] - minus[size_t(i)]) / (2 * delta);
        // How the watched input value itself reacts to state j; stays 0 when no input is given.
        du[size_t(j)] = (inPlus - inMinus) / (2 * delta);
    }
    // The operating point again.
    executeTwice(execList);

    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            el(A, i, j) = J[size_t(i) * n + j];
    if (input)
        for (int j = 0; j < k; ++j)
            B->elements[j] = du[size_t(j)];
    // Without algebraic entries C and D are left as the caller passed them.
    if (m == 0) return 1;

    Dense R12(size_t(k) * m), R21(size_t(m) * k), W(size_t(m) * m), R2u(static_cast<size_t>(m));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < m; ++j)
            R12[size_t(i) * m + j] = J[size_t(i) * n + k + j];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < k; ++j)
            R21[size_t(i) * k + j] = J[size_t(k + i) * n + j];
    // The algebraic rows read y = R21 x + R22 y, so y = W R21 x with W the inverse of I - R22. A
    // loop gain of exactly 1 makes this singular; the answer is then 0, with A and B already
    // holding their uncorrected parts.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            W[size_t(i) * m + j] = (i == j ? 1.0 : 0.0) - J[size_t(k + i) * n + k + j];
    for (int j = 0; j < m; ++j)
        R2u[size_t(j)] = du[size_t(k + j)];
    // The algebraic entries cannot be eliminated: no valid result.
    if (!invert(W, m)) return 0;

    // For x' = -x + 2y and y = 3x + 0.5y, W is 2, W R21 is 6 and A becomes -1 + 2 * 6 = 11, the
    // same as putting y = 6x into the first equation.
    Dense WR21 = multiply(W, R21, m, m, k);
    Dense dA = multiply(R12, WR21, k, m, k);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            el(A, i, j) += dA[size_t(i) * k + j];
    if (input) {
        Dense dB = multiply(R2u, WR21, 1, m, k);
        for (int j = 0; j < k; ++j)
            B->elements[j] += dB[size_t(j)];
    }
    // E holds the direct effect of q inputs on the algebraic entries. The result is added to C and
    // D, so the caller must have set their direct parts before the call.
    if (E && q > 0) {
        Dense e(size_t(m) * q);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < q; ++j)
                e[size_t(i) * q + j] = el(E, i, j);
        Dense WE = multiply(W, e, m, m, q);
        Dense dC = multiply(R12, WE, k, m, q);
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < q; ++j)
                el(C, i, j) += dC[size_t(i) * q + j];
        if (input && D) {
            Dense dD = multiply(R2u, WE, 1, m, q);
            for (int j = 0; j < q; ++j)
                D->elements[j] += dD[size_t(j)];
        }
    }
    return 1;
}
