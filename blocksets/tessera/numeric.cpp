// Numeric blocks: eigenvalues, linearSolve, polyFit, splineFit and
// polyRoots, over LAPACK and the real-polynomial root finder.
#include "blocksets/tessera/blocks.h"
#include "blocksets/tessera/dialogs.h"
#include "blocksets/tessera/rpoly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
// Fortran routines: arguments go by address and matrices are stored by columns, as in MATRIX, so
// elements can be copied over directly. The size_t values at the end are the lengths of the
// character arguments, one for each; dgesv_ has none.
void dgeev_(const char *jobvl, const char *jobvr, const int *n, double *a, const int *lda, double *wr,
            double *wi, double *vl, const int *ldvl, double *vr, const int *ldvr, double *work,
            const int *lwork, int *info, size_t, size_t);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
            const int *ldb, int *info);
void dgels_(const char *trans, const int *m, const int *n, const int *nrhs, double *a, const int *lda,
            double *b, const int *ldb, double *work, const int *lwork, int *info, size_t);
}

namespace tessera {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The count is in elements, not bytes. The result may be null, and the size functions leave it to
// the steps to test for that.
template <class T> T *grow(T *buffer, size_t count) {
    return static_cast<T *>(growBuffer(buffer, count * sizeof(T)));
}

// Takes the pointer by reference and clears it, so no field keeps a freed address.
template <class T> void drop(T *&buffer) {
    void *p = buffer;
    freeBuffer(p);
    buffer = nullptr;
}

void fillNaN(SIGNAL *outputs, int n) {
    // Here n counts from 1, as in sizeOutput. An output that holds no matrix is passed over, so
    // this can be called on the error paths without a check.
    if (outputs[n - 1].type != T_MAT_DOUBLE || !outputs[n - 1].v.m) return;
    MATRIX *m = outputs[n - 1].v.m;
    std::fill_n(m->elements, size_t(rowsOf(m)) * size_t(colsOf(m)), kNaN);
}

// Each output that has no matrix gets a 1 x 1 one.
void defaultOutputs(SIGNAL *outputs, int count) {
    for (int i = 1; i <= count; ++i)
        if (outputs[i - 1].type != T_MAT_DOUBLE || !outputs[i - 1].v.m) sizeOutput(outputs, i, 1, 1);
}

// ---- eigenvalues ----

void eigenPI(EigenRecord *r) { std::memset(r, 0, sizeof *r); }

// With free false the pointers are merely forgotten. That is for a record whose pointers belong
// elsewhere; freeing them would take the buffers from their owner. Order 0 makes eigenSize
// allocate anew.
void eigenDrop(EigenRecord *r, bool free) {
    if (free) {
        drop(r->re);
        drop(r->im);
        drop(r->work);
        drop(r->a);
        drop(r->vl);
        drop(r->vr);
    }
    r->re = r->im = r->work = r->a = r->vl = r->vr = nullptr;
    r->order = 0;
}

void eigenSize(void *record, void *inputs, SIGNAL *outputs) {
    auto *r = static_cast<EigenRecord *>(record);
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) {
        defaultOutputs(outputs, 4);
        return;
    }
    if (rowsOf(m) != colsOf(m)) {
        debMsg("Non square input matrix");
        return;
    }
    int n = rowsOf(m);
    // Outputs 1 and 2 are rows of n eigenvalues, outputs 3 and 4 are n x n with one eigenvector in
    // each column.
    for (int i = 1; i <= 4; ++i)
        sizeOutput(outputs, i, i <= 2 ? 1 : n, n);
    // Has to come before the buffers grow, or buffers that belong to another record would be
    // resized. Setting self makes this record the owner of what follows.
    if (!ownsBuffers(r, &r->self)) {
        eigenDrop(r, false);
        r->self = r;
    }
    // The buffers only grow: after a 5 x 5 input a 3 x 3 one uses them as they are, since
    // eigenStep passes n as the leading dimension.
    if (n > r->order) {
        size_t nn = size_t(n) * size_t(n);
        r->re = grow(r->re, size_t(n));
        r->im = grow(r->im, size_t(n));
        r->work = grow(r->work, 4 * size_t(n));
        r->a = grow(r->a, nn);
        r->vl = grow(r->vl, nn);
        r->vr = grow(r->vr, nn);
        // One missing buffer leaves the order at 0. eigenStep then returns without computing, and
        // the next call tries the allocation again.
        r->order = r->re && r->im && r->work && r->a && r->vl && r->vr ? n : 0;
    }
}

// Like the other helpers this counts outputs from 1. It checks the stored sizes exactly, so the
// steps can tell when the input has changed its size.
bool outputIs(SIGNAL *outputs, int i, int rows, int cols) {
    const SIGNAL &cell = outputs[i - 1];
    return cell.type == T_MAT_DOUBLE && cell.v.m && cell.v.m->rows == rows && cell.v.m->cols == cols;
}

void eigenStep(EigenRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) return;
    if (rowsOf(m) != colsOf(m)) {
        debMsg("Non square input matrix");
        return;
    }
    int n = rowsOf(m);
    // The input may change size during a run, so the step repeats the sizing when record or
    // outputs no longer fit.
    if (!ownsBuffers(r, &r->self) || n > r->order || !outputIs(outputs, 1, 1, n) ||
        !outputIs(outputs, 3, n, n) || !outputIs(outputs, 4, n, n))
        eigenSize(r, inputs, outputs);
    if (n > r->order || !r->a) return; // the buffers could not be had
    // dgeev_ overwrites its matrix, so it gets a copy; the input belongs to the block that feeds
    // this one.
    std::memcpy(r->a, m->elements, size_t(n) * size_t(n) * sizeof(double));
    // 4 * n is the least work space dgeev_ accepts when eigenvectors are wanted, and it is what
    // eigenSize allocated.
    int lwork = 4 * n, info = 0;
    // "N" leaves out the left eigenvectors, "V" asks for the right ones.
    dgeev_("N", "V", &n, r->a, &n, r->re, r->im, r->vl, &n, r->vr, &n, r->work, &lwork, &info, 1, 1);
    if (info != 0) {
        // No partial result is passed on: all four outputs turn to NaN, so blocks further on
        // cannot mistake old values for new ones.
        for (int i = 1; i <= 4; ++i)
            fillNaN(outputs, i);
        blockError(&r->reported, "Eigenvalues did not converge");
        return;
    }
    MATRIX *re = outputs[0].v.m, *im = outputs[1].v.m, *vr = outputs[2].v.m, *vi = outputs[3].v.m;
    std::memcpy(re->elements, r->re, size_t(n) * sizeof(double));
    std::memcpy(im->elements, r->im, size_t(n) * sizeof(double));
    std::memcpy(vr->elements, r->vr, size_t(n) * size_t(n) * sizeof(double));
    // Columns of real eigenvalues have no imaginary part.
    std::fill_n(vi->elements, size_t(n) * size_t(n), 0.0);
    double *R = vr->elements, *I = vi->elements;
    // LAPACK keeps a conjugate pair in two real columns: the real part in column i, the imaginary
    // part in column i + 1. A row with 0.7 and 0.2 stands for 0.7 + 0.2i and 0.7 - 0.2i. A pair
    // needs a column after i, so the loop can end before the last one.
    for (int i = 0; i < n - 1;) {
        if (r->im[i] != 0.0) {
            for (int row = 0; row < n; ++row) {
                // The order matters: both imaginary columns are taken from column i + 1 of R
                // before the last line overwrites it with the real part.
                I[row + i * n] = R[row + (i + 1) * n];
                I[row + (i + 1) * n] = -R[row + (i + 1) * n];
                R[row + (i + 1) * n] = R[row + i * n];
            }
            // The second column of the pair is done too; visiting it again would treat it as the
            // start of another pair.
            i += 2;
        } else {
            i += 1;
        }
    }
}

void eigenDestroy(Node *, void *record) {
    auto *r = static_cast<EigenRecord *>(record);
    // Frees the buffers only if they are this record's own; otherwise the pointers are just
    // cleared.
    eigenDrop(r, ownsBuffers(r, &r->self));
}

int eigenPC(EigenRecord *) { return runSharedDialog("eigenvalues"); }
int eigenSS(EigenRecord *r, int) {
    // Goes with blockError: cleared here so that an error of the coming run can be reported again.
    r->reported = 0;
    return 0;
}

const BlockInfo eigenInfo = {"eigenvalues", "", "Eigen", nullptr, 1, 4,
                             {{"Sq Matrix", T_MAT_DOUBLE},
                              {"Eigenvalues R", T_MAT_DOUBLE},
                              {" Eigenvalues I", T_MAT_DOUBLE},
                              {"Eigenvectors R", T_MAT_DOUBLE},
                              {"Eigenvectors I", T_MAT_DOUBLE}},
                             1, eigenSize, eigenDestroy, 0};

// ---- linearSolve ----

void solvePI(LinearSolveRecord *r) { std::memset(r, 0, sizeof *r); }

void solveDrop(LinearSolveRecord *r, bool free) {
    if (free) {
        drop(r->a);
        drop(r->b);
        drop(r->pivots);
        drop(r->work);
    }
    r->a = r->b = r->work = nullptr;
    r->pivots = nullptr;
}

void solveSize(void *record, void *inputs, SIGNAL *outputs) {
    auto *r = static_cast<LinearSolveRecord *>(record);
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) {
        defaultOutputs(outputs, 1);
        return;
    }
    // One column is the right-hand side b, so at least one more is needed for an unknown.
    if (m->cols <= 1) {
        debMsg("Input matrix must have more than 1 column");
        return;
    }
    if (!ownsBuffers(r, &r->self)) {
        solveDrop(r, false);
        r->self = r;
    }
    // A 3 x 4 input means 3 equations with 3 unknowns, a 5 x 3 input 5 equations with 2 unknowns.
    r->unknowns = m->cols - 1;
    r->rows = rowsOf(m);
    sizeOutput(outputs, 1, r->unknowns, 1);
    // b goes in with one value per row and comes out with one per unknown, so it needs room for
    // the larger count. The work space of 2 * big covers what dgels_ requires for one right-hand
    // side.
    size_t big = size_t(std::max(r->rows, r->unknowns));
    r->a = grow(r->a, size_t(r->rows) * size_t(r->unknowns));
    r->b = grow(r->b, big);
    r->pivots = grow(r->pivots, big);
    r->work = grow(r->work, 2 * big);
}

void solveStep(LinearSolveRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) return;
    if (m->cols <= 1) return;
    // The sizes in the record are compared with the input at each step, since the copies below
    // rely on them for their lengths.
    if (!ownsBuffers(r, &r->self) || !r->a || r->rows != rowsOf(m) || r->unknowns != m->cols - 1 ||
        !outputIs(outputs, 1, r->unknowns, 1))
        solveSize(r, inputs, outputs);
    if (!r->a || !r->b || !r->pivots || !r->work || !outputs[0].v.m) return;
    int rows = r->rows, n = r->unknowns, big = std::max(rows, n), one = 1, info = 0;
    // Storage by columns puts A first and b right behind it, starting at element rows * n; for a 3
    // x 4 input that is element 9.
    std::memcpy(r->a, m->elements, size_t(rows) * size_t(n) * sizeof(double));
    // With more unknowns than rows, b is longer than the input's last column; the rest must not
    // hold values of an earlier step.
    std::fill_n(r->b, size_t(big), 0.0);
    std::memcpy(r->b, m->elements + size_t(rows) * size_t(n), size_t(rows) * sizeof(double));
    // A square system is solved exactly by LU factors. Otherwise dgels_ gives the least-squares
    // solution when there are more rows than unknowns, and the one of smallest norm when there are
    // fewer.
    if (n == rows) {
        dgesv_(&n, &one, r->a, &rows, r->pivots, r->b, &big, &info);
    } else {
        int lwork = 2 * big;
        dgels_("N", &rows, &n, &one, r->a, &rows, r->b, &big, r->work, &lwork, &info, 1);
    }
    // Covers both solvers: the output becomes NaN and does not keep the last solution.
    if (info != 0) {
        fillNaN(outputs, 1);
        blockError(&r->reported, "Singular matrix");
        return;
    }
    // The solution is in the first n elements of b; with more rows than unknowns, what follows is
    // left over from the residual and is not copied.
    std::memcpy(outputs[0].v.m->elements, r->b, size_t(n) * sizeof(double));
}

void solveDestroy(Node *, void *record) {
    auto *r = static_cast<LinearSolveRecord *>(record);
    solveDrop(r, ownsBuffers(r, &r->self));
}

int solvePC(LinearSolveRecord *) { return runSharedDialog("linearSolve"); }
int solveSS(LinearSolveRecord *r, int) {
    r->reported = 0;
    return 0;
}

const BlockInfo solveInfo = {"linearSolve", "", "Linear\nSolve", nullptr, 1, 1,
                             {{"(A | b)", T_MAT_DOUBLE}, {"results", T_MAT_DOUBLE}},
                             1, solveSize, solveDestroy, 0};

// ---- polyFit ----

void fitPI(PolyFitRecord *r) {
    std::memset(r, 0, sizeof *r);
    // A new block fits a straight line, and bit 0 of flags limits the fit to the start of a run
    // (see fitStep).
    r->order = 1;
    r->flags = 1;
}

void fitDrop(PolyFitRecord *r, bool free) {
    if (free) {
        drop(r->normal);
        drop(r->rhs);
        drop(r->pivots);
    }
    r->normal = r->rhs = nullptr;
    r->pivots = nullptr;
}

// An order the dialog could not have given (a damaged file) stops the block.
bool orderInRange(PolyFitRecord *r) {
    // The order decides the sizes of the buffers, so it is checked before any of them is computed.
    // At 256 the normal matrix has 257 x 257 elements.
    if (r->order >= 1 && r->order <= 256) return true;
    blockError(&r->reported, "Polynomial order out of range (1 .. 256)");
    return false;
}

void fitSize(void *record, void *, SIGNAL *outputs) {
    auto *r = static_cast<PolyFitRecord *>(record);
    if (!orderInRange(r)) return;
    if (!ownsBuffers(r, &r->self)) {
        fitDrop(r, false);
        r->self = r;
    }
    // A polynomial of order 2 has 3 coefficients, and the normal equations are a k x k system.
    size_t k = size_t(r->order) + 1;
    sizeOutput(outputs, 1, int(k), 1);
    outputs[1].type = T_DOUBLE;
    r->normal = grow(r->normal, k * k);
    r->rhs = grow(r->rhs, k);
    r->pivots = grow(r->pivots, k);
}

int fitSS(PolyFitRecord *r, int runCount) {
    // Asks fitStep for a fit at the first step of run 1, even when bit 0 of flags turns off
    // fitting at every step.
    if (runCount == 1) r->computeNow = 1;
    r->reported = 0;
    return 0;
}

void fitStep(PolyFitRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *X = inputMatrix(inputs, 1);
    MATRIX *Y = inputMatrix(inputs, 2);
    if (!X || !Y) return;
    if (!orderInRange(r)) return;
    int k = r->order + 1;
    // The dialog writes a new order straight into the record; the output no longer has k rows
    // then, and everything is sized again.
    if (!ownsBuffers(r, &r->self) || !r->normal || !outputIs(outputs, 1, k, 1)) fitSize(r, inputs, outputs);
    if (!r->normal || !r->rhs || !r->pivots || !outputs[0].v.m) return;
    double *coefs = outputs[0].v.m->elements;
    // With bit 0 clear the fit is made anew at each step; with it set, only when computeNow asks
    // for it.
    if (!(r->flags & 1) || r->computeNow) {
        // When X and Y differ in length, the surplus points of the longer one are ignored.
        int N = std::min(rowsOf(X), rowsOf(Y));
        // The normal equations with the highest power first: column c stands for x^(order - c),
        // and row j is multiplied by x^j. For order 1 the rows are (sum x, N) and (sum x^2, sum
        // x). Points (0, 1) and (1, 3) give (1, 2 | 4) and (1, 1 | 3), hence the coefficients 2
        // and 1, or y = 2x + 1.
        for (int j = 0; j < k; ++j) {
            for (int c = 0; c < k; ++c) {
                double sum = 0;
                for (int s = 0; s < N; ++s)
                    sum += std::pow(X->elements[s], double(r->order + j - c));
                r->normal[j + c * k] = sum;
            }
            double sum = 0;
            for (int s = 0; s < N; ++s)
                sum += std::pow(X->elements[s], double(j)) * Y->elements[s];
            r->rhs[j] = sum;
        }
        int one = 1, info = 0;
        // Overwrites both buffers: normal with its factors, rhs with the coefficients. Nothing
        // from an earlier fit can be reused there.
        dgesv_(&k, &one, r->normal, &k, r->pivots, r->rhs, &k, &info);
        // Happens for instance with fewer distinct x values than coefficients. The NaN
        // coefficients then carry through to the second output.
        if (info != 0) {
            std::fill_n(coefs, size_t(k), kNaN);
            blockError(&r->reported, "Singular matrix");
        } else {
            std::memcpy(coefs, r->rhs, size_t(k) * sizeof(double));
        }
        // Cleared after a failed fit as well, so with bit 0 set the fit is not repeated at each
        // step.
        r->computeNow = 0;
    }
    // Runs at every step, with or without a new fit: the coefficients stay in the output matrix
    // between steps. For order 2 this is coefs[0] * x^2 + coefs[1] * x + coefs[2].
    double x = inputScalar(inputs, 3), y = 0;
    for (int i = 0; i < k; ++i)
        y += coefs[i] * std::pow(x, double(r->order - i));
    outputs[1].type = T_DOUBLE;
    outputs[1].v.d = y;
}

void fitDestroy(Node *, void *record) {
    auto *r = static_cast<PolyFitRecord *>(record);
    fitDrop(r, ownsBuffers(r, &r->self));
}

int fitPC(PolyFitRecord *r) { return runPolyFitDialog(&r->order, &r->flags); }

const BlockInfo fitInfo = {"polyFit", "Ic", "Polynomial\nFit", nullptr, 3, 2,
                           {{"X", T_MAT_DOUBLE},
                            {"Y", T_MAT_DOUBLE},
                            {"Signal In", T_DOUBLE},
                            {"Coeffs", T_MAT_DOUBLE},
                            {"Signal Out", T_DOUBLE}},
                           2, fitSize, fitDestroy, 0};

// ---- splineFit ----

void splinePI(SplineFitRecord *r) {
    std::memset(r, 0, sizeof *r);
    r->flags = 1;
}

void splineDrop(SplineFitRecord *r, bool free) {
    if (free) {
        drop(r->matrix);
        drop(r->rhs);
        drop(r->pivots);
    }
    r->matrix = r->rhs = nullptr;
    r->pivots = nullptr;
    // With the capacity at 0, the next step with three or more knots allocates again.
    r->capacity = 0;
}

int splineSS(SplineFitRecord *r, int runCount) {
    if (runCount == 1) r->computeNow = 1;
    r->reported = 0;
    return 0;
}

// The second derivatives M at the N knots; false when the system is singular.
bool splineSolve(SplineFitRecord *r, const double *x, const double *y, int N) {
    // The solver leaves its solution in b, so the second derivatives end up in r->rhs, where
    // splineStep reads them.
    double *A = r->matrix, *b = r->rhs;
    std::fill_n(A, size_t(N) * size_t(N), 0.0);
    std::fill_n(b, size_t(N), 0.0);
    auto at = [&](int i, int j) -> double & { return A[i + j * N]; };
    // On their own these end rows say that M is 0 at both ends, the natural spline. The other
    // types add to them.
    at(0, 0) = at(N - 1, N - 1) = 1;
    for (int i = 1; i <= N - 2; ++i) {
        // Each inner row makes the slope continuous at knot i. Knots 0, 1, 2 with values 0, 1, 4
        // give the row (1/6, 2/3, 1/6) and the right side 3 - 1 = 2; with M = 0 at both ends the
        // middle one becomes 3.
        double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        at(i, i - 1) = h0 / 6;
        at(i, i) = (x[i + 1] - x[i - 1]) / 3;
        at(i, i + 1) = h1 / 6;
        b[i] = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
    }
    int type = r->type;
    // Three knots: the cubic's end rows would be one equation twice.
    if (type == 2 && N < 4) type = 1;
    if (type == 1) {
        // M equals its neighbour at each end, so the first and last pieces are parabolas.
        at(0, 1) = -1;
        at(N - 1, N - 2) = -1;
    } else if (type == 2) {
        // M at the end continues the straight line through its two neighbours, so the first two
        // pieces are one cubic, and the last two likewise. With evenly spaced knots the row reads
        // M0 - 2 * M1 + M2 = 0.
        at(0, 1) = (x[0] - x[2]) / (x[2] - x[1]);
        at(0, 2) = (x[1] - x[0]) / (x[2] - x[1]);
        at(N - 1, N - 2) = (x[N - 1] - x[N - 3]) / (x[N - 3] - x[N - 2]);
        at(N - 1, N - 3) = (x[N - 2] - x[N - 1]) / (x[N - 3] - x[N - 2]);
    }
    int one = 1, info = 0;
    dgesv_(&N, &one, A, &N, r->pivots, b, &N, &info);
    return info == 0;
}

void splineStep(SplineFitRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *X = inputMatrix(inputs, 1);
    MATRIX *Y = inputMatrix(inputs, 2);
    if (!X || !Y) return;
    int N = std::min(rowsOf(X), rowsOf(Y));
    const double *x = X->elements, *y = Y->elements;
    double at = inputScalar(inputs, 3);
    outputs[0].type = T_DOUBLE;
    // Written as "not greater" so that equal knots and NaN are refused too; equal knots would mean
    // a division by zero. The output keeps its last value.
    for (int i = 1; i < N; ++i)
        if (!(x[i] > x[i - 1])) {
            blockError(&r->reported, "Spline knots must be in ascending order");
            return;
        }
    // One point gives a constant and two give a straight line, also beyond the points. The system
    // is needed from three knots on.
    if (N == 1) {
        outputs[0].v.d = y[0];
        return;
    }
    if (N == 2) {
        outputs[0].v.d = y[0] + (at - x[0]) * (y[1] - y[0]) / (x[1] - x[0]);
        return;
    }
    if (!ownsBuffers(r, &r->self)) {
        splineDrop(r, false);
        r->self = r;
    }
    bool compute = !(r->flags & 1) || r->computeNow;
    if (r->capacity < N) {
        r->matrix = grow(r->matrix, size_t(N) * size_t(N));
        r->rhs = grow(r->rhs, size_t(N));
        r->pivots = grow(r->pivots, size_t(N));
        r->capacity = N;
        // New buffers hold no second derivatives yet, so the system is solved now even if the
        // flags ask for it only at the start.
        compute = true;
    }
    if (!r->matrix || !r->rhs || !r->pivots) return;
    if (compute && !splineSolve(r, x, y, N)) {
        // NaN in every M makes the output NaN, also at later steps that do not solve again.
        std::fill_n(r->rhs, size_t(N), kNaN);
        blockError(&r->reported, "Singular matrix");
    }
    // The second derivatives stay in rhs between steps; a step without a solve combines them with
    // the current X and Y.
    const double *M = r->rhs;
    // Finds the piece m with x[m] <= at < x[m + 1]. Inputs outside the knots use the first or last
    // piece, which extrapolates its cubic. With knots 0, 1, 2 the input 1 gives piece 1, and so
    // does 2, since m must not pass N - 2.
    int m = 0;
    if (at < x[0])
        m = 0;
    else if (at >= x[N - 1])
        m = N - 2;
    else
        while (m < N - 2 && !(at < x[m + 1]))
            ++m;
    // The cubic of piece m in powers of the distance d from its left knot. For knots 0, 1, 2,
    // values 0, 1, 4 and M = 0, 3, 0, the input 0.5 gives 0.5 * (1 - 0.5) + 3 * 0.125 / 6 =
    // 0.3125.
    double h = x[m + 1] - x[m], d = at - x[m];
    outputs[0].v.d = y[m] + d * ((y[m + 1] - y[m]) / h - h * (2 * M[m] + M[m + 1]) / 6) +
                     M[m] * d * d / 2 + (M[m + 1] - M[m]) * d * d * d / (6 * h);
}

void splineDestroy(Node *, void *record) {
    auto *r = static_cast<SplineFitRecord *>(record);
    splineDrop(r, ownsBuffers(r, &r->self));
}

// Only the type is set here; the buffers depend on the number of knots and are made in splineStep.
void splineSize(void *, void *, SIGNAL *outputs) { outputs[0].type = T_DOUBLE; }

int splinePC(SplineFitRecord *r) { return runSplineDialog(&r->type, &r->flags); }

const BlockInfo splineInfo = {"splineFit", "Ic", "Spline\nFit", nullptr, 3, 1,
                              {{"X", T_MAT_DOUBLE},
                               {"Y", T_MAT_DOUBLE},
                               {"Signal In", T_DOUBLE},
                               {"Signal Out", T_DOUBLE}},
                              2, splineSize, splineDestroy, 0};

// ---- polyRoots ----

void rootsPI(PolyRootsRecord *r) { std::memset(r, 0, sizeof *r); }

void rootsSize(void *record, void *inputs, SIGNAL *outputs) {
    auto *r = static_cast<PolyRootsRecord *>(record);
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) {
        defaultOutputs(outputs, 2);
        return;
    }
    if (!ownsBuffers(r, &r->self)) {
        // Forgotten, not freed: the buffer is not this record's.
        r->coefs = nullptr;
        r->self = r;
    }
    // All elements count as coefficients, whatever the shape of the matrix; n of them give at most
    // n - 1 roots.
    r->count = countOf(m);
    int roots = r->count > 0 ? r->count - 1 : 0;
    sizeOutput(outputs, 1, roots, 1);
    sizeOutput(outputs, 2, roots, 1);
    r->coefs = grow(r->coefs, size_t(r->count > 0 ? r->count : 1));
}

void rootsStep(PolyRootsRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *m = inputMatrix(inputs, 1);
    if (!m) return;
    if (!ownsBuffers(r, &r->self) || !r->coefs || r->count != countOf(m)) rootsSize(r, inputs, outputs);
    if (!r->coefs || r->count < 1) return;
    std::memcpy(r->coefs, m->elements, size_t(r->count) * sizeof(double));
    int degree = r->count - 1, lead = 0;
    // Coefficients come with the highest power first, and rpoly needs a leading one that is not 0.
    // From 0, 1, -3, 2 the first is skipped, leaving degree 2 with the roots 1 and 2. Stopping at
    // degree 0 keeps lead within the buffer.
    while (degree > 0 && r->coefs[lead] == 0.0) {
        ++lead;
        --degree;
    }
    // The outputs shrink to the reduced degree and grow back at a later step, when the leading
    // coefficient is no longer 0.
    if (!outputIs(outputs, 1, degree, 1) || !outputIs(outputs, 2, degree, 1)) {
        sizeOutput(outputs, 1, degree, 1);
        sizeOutput(outputs, 2, degree, 1);
    }
    if (degree < 1 || r->coefs[lead] == 0.0) return;
    // The real and imaginary parts go straight into the output matrices, which is why they must
    // have their final size by now.
    rpoly(r->coefs + lead, degree, outputs[0].v.m->elements, outputs[1].v.m->elements);
}

void rootsDestroy(Node *, void *record) {
    auto *r = static_cast<PolyRootsRecord *>(record);
    // Only the owner frees the coefficients; the pointer is cleared in either case.
    if (ownsBuffers(r, &r->self)) drop(r->coefs);
    r->coefs = nullptr;
}

int rootsPC(PolyRootsRecord *) { return runSharedDialog("polyRoots"); }
int rootsSS(PolyRootsRecord *, int) { return 0; }

const BlockInfo rootsInfo = {"polyRoots", "", "Poly\nRoots", nullptr, 1, 2,
                             {{"Coefs", T_MAT_DOUBLE}, {"Real", T_MAT_DOUBLE}, {"Imag", T_MAT_DOUBLE}},
                             1, rootsSize, rootsDestroy, 0};

} // namespace
} // namespace tessera

using namespace tessera;
// After the record type come the step, the initial values, the dialog and the start of a run, in
// that order. The size and destroy functions are not listed, as they are reached through the
// BlockInfo.
TESSERA_EXPORTS(Eigen, eigenInfo, EigenRecord, eigenStep, eigenPI, eigenPC, eigenSS)
TESSERA_EXPORTS(LinearSolve, solveInfo, LinearSolveRecord, solveStep, solvePI, solvePC, solveSS)
TESSERA_EXPORTS(PolyFit, fitInfo, PolyFitRecord, fitStep, fitPI, fitPC, fitSS)
TESSERA_EXPORTS(SplineFit, splineInfo, SplineFitRecord, splineStep, splinePI, splinePC, splineSS)
TESSERA_EXPORTS(polyroots, rootsInfo, PolyRootsRecord, rootsStep, rootsPI, rootsPC, rootsSS)
