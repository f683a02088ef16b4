// Linear algebra on MATRIX records (see linear_algebra.h).
#include "linear_algebra.h"

#include "mat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A matrix with cols 0 is a vector of rows elements: one column.
int columns(const MATRIX *m) {
    // Vectors stored with cols 0 thus pass through the routines below as n x 1 matrices; reading
    // cols directly would give them no columns at all.
    return m->cols > 0 ? m->cols : 1;
}

// Element (i, j), 1-based, of column-major storage with ld rows.
inline double &el(MATRIX *m, int ld, int i, int j) {
    // The casts to size_t come before the multiplication, so a large matrix does not overflow int.
    // With ld 3, element (2, 3) is at offset 1 + 2 * 3 = 7. The access goes straight to the
    // storage and does not depend on the matrix index base.
    return m->elements[size_t(i - 1) + size_t(j - 1) * size_t(ld)];
}
inline double el(const MATRIX *m, int ld, int i, int j) {
    return m->elements[size_t(i - 1) + size_t(j - 1) * size_t(ld)];
}

// sqrt(a^2 + b^2) without needless overflow or underflow.
double pythag(double a, double b) {
    double absa = std::fabs(a), absb = std::fabs(b);
    // Dividing by the larger magnitude keeps the squared ratio at most 1: for 3e200 and 4e200 the
    // result is 4e200 * sqrt(1 + 0.5625) = 5e200, although either square alone would overflow.
    if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
    // This branch also takes equal magnitudes, so absb is 0 only when both are 0; the test then
    // avoids 0 / 0.
    return absb == 0.0 ? 0.0 : absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

// Puts the matrix index base back on every path out of a routine.
class IndexBase {
  public:
    explicit IndexBase(int zeroBased) : previous(matSetIndexBase(zeroBased)) {}
    ~IndexBase() { matSetIndexBase(previous); }
    // A copy would put the base back a second time, possibly after another routine has set its
    // own, so copying is ruled out.
    IndexBase(const IndexBase &) = delete;
    IndexBase &operator=(const IndexBase &) = delete;

  private:
    int previous;
};

// Work storage, kept between calls and grown (never shrunk) as needed.
std::vector<double> svdRv1;       // superdiagonal of the bidiagonal form
// Each routine has its own buffers because they nest: singularValueDecomp still holds its pointer
// into decompW while svdDecompose grows svdRv1 and svdBackSubst grows this one. As they are shared
// by all calls, two calls of the same routine must not overlap.
std::vector<double> backSubstTmp; // U^T b / w of svdBackSubst
std::vector<double> decompW;      // singular values of singularValueDecomp
MATRIX *decompV = nullptr;        // right factor of singularValueDecomp
std::vector<double> pinvW;        // singular values of matPseudoInverse
MATRIX *pinvV = nullptr;          // right factor of matPseudoInverse
MATRIX *pinvT = nullptr;          // transpose of U in matPseudoInverse
MATRIX *companion = nullptr;      // companion matrix of polyRootsCompanion

// Growing can move the storage, so callers take data() afterwards. Old values stay in place, and a
// caller that needs zeros must set them itself. Buffers indexed from 1 ask for n + 1 elements.
void grow(std::vector<double> &v, size_t n) {
    if (v.size() < n) v.resize(n);
}

} // namespace

// ---- Gauss-Jordan inversion ------------------------------------------------

int matInverse(MATRIX *a, MATRIX *b) {
    // Works in place with full pivoting: a becomes its inverse and b, when given, becomes
    // inverse(a) * b. A null b just makes m 0, which skips the loops over right-hand sides.
    // Returns 0 on success and 1 on failure.
    IndexBase base(1);
    int n = a->rows;
    if (columns(a) != n || (b && b->rows != n)) {
        debMsg("Dimension mismatch (%d,%d)x(%d,%d) in inverse", a->rows, a->cols, b ? b->rows : 0,
               b ? b->cols : 0);
        return 1;
    }
    int m = b ? columns(b) : 0;
    // Unlike el, these two accessors count rows and columns from 0.
    auto A = [&](int r, int c) -> double & { return a->elements[r + size_t(c) * n]; };
    auto B = [&](int r, int c) -> double & { return b->elements[r + size_t(c) * n]; };
    // Pivot bookkeeping grows with n rather than refusing big matrices.
    std::vector<int> ipiv(n, 0), indxr(n), indxc(n);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            // A row that has already supplied a pivot is out of the search; columns that have are
            // left out by the ipiv[k] test below, so each step picks a fresh row and column.
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    // Using >= with big starting at 0 lets a zero element become the candidate. An
                    // all-zero remainder is therefore caught by the pivot test further down, while
                    // a NaN fails every comparison and leaves icol at -1.
                    if (std::fabs(A(j, k)) >= big) {
                        big = std::fabs(A(j, k));
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return 1;
                }
            }
        }
        // No candidate at all: every remaining element is NaN.
        if (icol < 0) {
            debMsg("Singular Matrix");
            return 1;
        }
        ++ipiv[icol];
        // Brings the pivot onto the diagonal by swapping whole rows, in b as well, so the
        // equations stay the same. The row and column are recorded because the inverse comes out
        // with its columns permuted.
        if (irow != icol) {
            for (int l = 0; l < n; ++l)
                std::swap(A(irow, l), A(icol, l));
            for (int l = 0; l < m; ++l)
                std::swap(B(irow, l), B(icol, l));
        }
        indxr[i] = irow;
        indxc[i] = icol;
        // Only an exact zero counts as singular. A failed call may already have swapped and
        // reduced rows, so a and b do not keep their input values.
        if (A(icol, icol) == 0.0) {
            debMsg("Singular Matrix");
            return 1;
        }
        double pivot = A(icol, icol);
        // The pivot's place is set to 1 before the row is divided, so it ends as 1 / pivot and
        // this column starts to hold the inverse instead of the identity. For a 1 x 1 matrix of 4
        // the result is 0.25.
        A(icol, icol) = 1.0;
        for (int l = 0; l < n; ++l)
            A(icol, l) /= pivot;
        for (int l = 0; l < m; ++l)
            B(icol, l) /= pivot;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            // The factor must be saved before its element is cleared; the element then receives
            // the inverse's entry, -pivot row entry * dum.
            double dum = A(ll, icol);
            A(ll, icol) = 0.0;
            for (int l = 0; l < n; ++l)
                A(ll, l) -= A(icol, l) * dum;
            for (int l = 0; l < m; ++l)
                B(ll, l) -= B(icol, l) * dum;
        }
    }
    // Undoes the row swaps as column swaps, last one first. For rows (0, 2) and (4, 0) the first
    // pivot is 4 at row 1, column 0; elimination leaves (0.25, 0) and (0, 0.5), and swapping
    // columns 1 and 0 gives the inverse (0, 0.25) and (0.5, 0). b needs no such step, as its rows
    // were already swapped.
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 0; k < n; ++k)
            std::swap(A(k, indxr[l]), A(k, indxc[l]));
    }
    return 0;
}

// ---- Singular value decomposition ------------------------------------------

namespace {

// Householder reduction of a (m x n, leading dimension m) to bidiagonal form;
// w[1..n] the diagonal, rv1[1..n] the superdiagonal. Returns the norm used
// for the negligibility tests.
double bidiagonalize(MATRIX *a, int m, int n, double *w, double *rv1) {
    double g = 0.0, scale = 0.0, anorm = 0.0;
    for (int i = 1; i <= n; ++i) {
        int l = i + 1;
        // scale and g still come from the previous pass's row step, so this stores the
        // superdiagonal element to the left of column i. On the first pass both are 0, which gives
        // the rv1[1] = 0 that diagonalize relies on.
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        // When the matrix is wider than tall, columns past m have nothing left to reduce, and
        // their w[i] becomes 0.
        if (i <= m) {
            for (int k = i; k <= m; ++k)
                scale += std::fabs(el(a, m, k, i));
            // Scaling by the sum of magnitudes keeps the squares in range; a zero column is
            // skipped, as it needs no reflection and would divide by 0. For a column (3, 4): scale
            // 7, s = 25/49, g = -5/7, so w is -5.
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    el(a, m, k, i) /= scale;
                    s += el(a, m, k, i) * el(a, m, k, i);
                }
                double f = el(a, m, i, i);
                // g takes the sign opposite to f so that f - g adds magnitudes and loses no digits
                // to cancellation.
                g = -copySign(std::sqrt(s), f);
                double h = f * g - s;
                el(a, m, i, i) = f - g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = i; k <= m; ++k)
                        s += el(a, m, k, i) * el(a, m, k, j);
                    f = s / h;
                    for (int k = i; k <= m; ++k)
                        el(a, m, k, j) += f * el(a, m, k, i);
                }
                // The reflection vector stays in the column, at its original scale, because
                // accumulateLeft rebuilds U from it. The row vectors further down are kept in the
                // same way for accumulateRight.
                for (int k = i; k <= m; ++k)
                    el(a, m, k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        // The same reduction for the part of row i right of the diagonal; the last column has
        // nothing to its right.
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k)
                scale += std::fabs(el(a, m, i, k));
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    el(a, m, i, k) /= scale;
                    s += el(a, m, i, k) * el(a, m, i, k);
                }
                double f = el(a, m, i, l);
                g = -copySign(std::sqrt(s), f);
                double h = f * g - s;
                el(a, m, i, l) = f - g;
                // Elements l..n of rv1 serve as scratch here: each one gets its final value at the
                // top of a later pass.
                for (int k = l; k <= n; ++k)
                    rv1[k] = el(a, m, i, k) / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k)
                        s += el(a, m, j, k) * el(a, m, i, k);
                    for (int k = l; k <= n; ++k)
                        el(a, m, j, k) += s * rv1[k];
                }
                for (int k = l; k <= n; ++k)
                    el(a, m, i, k) *= scale;
            }
        }
        // The negligibility tests add a value to this norm and see whether the sum changes, so
        // "zero" means below rounding error relative to the largest such pair.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    return anorm;
}

// Accumulates the right-hand transformations into v (leading dimension ld).
void accumulateRight(const MATRIX *a, int m, int n, MATRIX *v, int ld, const double *rv1) {
    double g = 0.0;
    int l = n + 1;
    // Runs from the last column back, so each reflection only has to be applied to the block of v
    // already built, rows and columns l..n.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            // At this point g is rv1[i + 1], left by the previous pass. When it is 0, row i had no
            // reflection, and row and column i of v simply become those of the identity.
            if (g != 0.0) {
                // Double division avoids a possible underflow.
                for (int j = l; j <= n; ++j)
                    el(v, ld, j, i) = (el(a, m, i, j) / el(a, m, i, l)) / g;
                for (int j = l; j <= n; ++j) {
                    double s = 0.0;
                    for (int k = l; k <= n; ++k)
                        s += el(a, m, i, k) * el(v, ld, k, j);
                    for (int k = l; k <= n; ++k)
                        el(v, ld, k, j) += s * el(v, ld, k, i);
                }
            }
            for (int j = l; j <= n; ++j)
                el(v, ld, i, j) = el(v, ld, j, i) = 0.0;
        }
        el(v, ld, i, i) = 1.0;
        g = rv1[i];
        l = i;
    }
}

// Accumulates the left-hand transformations into a itself.
void accumulateLeft(MATRIX *a, int m, int n, const double *w) {
    // Goes backwards like accumulateRight. It clears a right of the diagonal as it goes, which
    // destroys the row vectors stored there.
    for (int i = std::min(m, n); i >= 1; --i) {
        int l = i + 1;
        double g = w[i];
        for (int j = l; j <= n; ++j)
            el(a, m, i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                double s = 0.0;
                for (int k = l; k <= m; ++k)
                    s += el(a, m, k, i) * el(a, m, k, j);
                double f = (s / el(a, m, i, i)) * g;
                for (int k = i; k <= m; ++k)
                    el(a, m, k, j) += f * el(a, m, k, i);
            }
            for (int j = i; j <= m; ++j)
                el(a, m, j, i) *= g;
        } else {
            // No reflection was made for this column, so it is cleared and the increment below
            // turns it into a unit column.
            for (int j = i; j <= m; ++j)
                el(a, m, j, i) = 0.0;
        }
        ++el(a, m, i, i);
    }
}

// Diagonalizes the bidiagonal form by implicitly shifted QR sweeps; 0 when a
// value does not converge within 30 iterations.
int diagonalize(MATRIX *a, int m, int n, double *w, MATRIX *v, int ld, double *rv1, double anorm) {
    // Finds the values from the last to the first. Each pass looks for a block l..k that splits
    // off, then either accepts w[k] when the block has size 1 or runs one QR sweep over it. The
    // values are not sorted.
    for (int k = n; k >= 1; --k) {
        for (int its = 1;; ++its) {
            bool cancel = true;
            int l, nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                // rv1[1] is always zero, so w[0] is never reached.
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    // A negligible rv1[l] already separates the block from what lies above it, so
                    // no cancellation is needed.
                    cancel = false;
                    break;
                }
                // Here the diagonal value above the block is negligible instead; rv1[l] is then
                // not small and must be rotated away before the block stands alone.
                if (std::fabs(w[nm]) + anorm == anorm) break;
            }
            if (cancel) {
                // Rotates column nm = l - 1 of U against columns l..k in turn, pushing the
                // unwanted rv1[l] along the rows until it is negligible.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    double g = w[i];
                    double h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        double y = el(a, m, j, nm), z = el(a, m, j, i);
                        el(a, m, j, nm) = y * c + z * s;
                        el(a, m, j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                // Singular values are returned non-negative: flipping the sign of the value
                // together with its column of V leaves the product U * W * V^T unchanged.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j)
                        el(v, ld, j, k) = -el(v, ld, j, k);
                }
                break;
            }
            if (its == 30) return 0;
            // The shift comes from the bottom 2 x 2 minor of the block, which speeds the
            // convergence of w[k].
            double x = w[l];
            nm = k - 1;
            double y = w[nm], g = rv1[nm], h = rv1[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + copySign(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // One sweep: each step applies a rotation to columns j and j + 1 of V, then one to the
            // same columns of U, moving the element that breaks the bidiagonal form down and out
            // of the block.
            for (int j = l; j <= nm; ++j) {
                int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    double vx = el(v, ld, jj, j), vz = el(v, ld, jj, i);
                    el(v, ld, jj, j) = vx * c + vz * s;
                    el(v, ld, jj, i) = vz * c - vx * s;
                }
                z = pythag(f, h);
                w[j] = z;
                // When z is 0 the rotation is arbitrary, so the previous c and s are kept rather
                // than dividing by 0.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    double ay = el(a, m, jj, j), az = el(a, m, jj, i);
                    el(a, m, jj, j) = ay * c + az * s;
                    el(a, m, jj, i) = az * c - ay * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return 1;
}

} // namespace

// On return a holds U, w[1..n] the singular values and v holds V, not its transpose. w is indexed
// from 1, so the caller provides n + 1 elements. Returns 0 on a size mismatch or when the
// iteration does not converge.
int svdDecompose(MATRIX *a, double *w, MATRIX *v) {
    int m = a->rows, n = columns(a);
    if (m <= 0 || v->rows < n || columns(v) < n) {
        debMsg("Dimension mismatch (%d,%d)x(%d,%d) in svd", a->rows, a->cols, v->rows, v->cols);
        return 0;
    }
    grow(svdRv1, size_t(n) + 1);
    double *rv1 = svdRv1.data();
    double anorm = bidiagonalize(a, m, n, w, rv1);
    // This must come before accumulateLeft: the right-hand reflections are read from the rows of
    // a, which accumulateLeft overwrites with U.
    accumulateRight(a, m, n, v, v->rows, rv1);
    accumulateLeft(a, m, n, w);
    return diagonalize(a, m, n, w, v, v->rows, rv1, anorm);
}

// Computes x = V * (U^T b / w). Here w counts from 0, unlike in svdDecompose. The whole
// intermediate vector is finished before x is written, so x may be the same array as b.
void svdBackSubst(const MATRIX *u, const double *w, const MATRIX *v, const double *b, double *x) {
    int m = u->rows, n = columns(u);
    grow(backSubstTmp, size_t(n));
    double *tmp = backSubstTmp.data();
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        // A zero singular value contributes nothing instead of dividing by 0; this yields the
        // least-squares solution of smallest norm.
        if (w[j - 1] != 0.0) {
            for (int i = 1; i <= m; ++i)
                s += el(u, m, i, j) * b[i - 1];
            s /= w[j - 1];
        }
        tmp[j - 1] = s;
    }
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int jj = 1; jj <= n; ++jj)
            s += el(v, v->rows, j, jj) * tmp[jj - 1];
        x[j - 1] = s;
    }
}

// With b, solves a * x = b and leaves U in a; without b, replaces a by its pseudo-inverse. The
// result counts the singular values that were treated as zero.
int singularValueDecomp(MATRIX *a, MATRIX *b, MATRIX *x) {
    IndexBase base(0);
    int n = a->rows;
    // Only the element count matters, so b and x may be rows or columns; the 64-bit product keeps
    // large dimensions from overflowing.
    auto holds = [n](const MATRIX *m) { return int64_t(m->rows) * columns(m) >= n; };
    if (n <= 0 || columns(a) != n || (b && (!x || !holds(b) || !holds(x)))) {
        debMsg("Dimension mismatch (%d,%d) in singularValueDecomp", a->rows, a->cols);
        return 0;
    }
    grow(decompW, size_t(n) + 1);
    double *w = decompW.data();
    decompV = matReDecl(decompV, n, n);
    svdDecompose(a, w, decompV);
    double wmax = 0.0;
    for (int j = 1; j <= n; ++j)
        wmax = std::max(wmax, w[j]);
    // The cutoff is relative to the largest value: with wmax 4, anything below 4e-12 is set to 0
    // and counted, so noise is not blown up by its reciprocal.
    double thresh = wmax * 1e-12;
    int zeroed = 0;
    for (int j = 1; j <= n; ++j)
        if (w[j] < thresh) {
            w[j] = 0.0;
            ++zeroed;
        }
    if (b) {
        // w + 1 turns the 1-based list into the 0-based one svdBackSubst expects.
        svdBackSubst(a, w + 1, decompV, b->elements, x->elements);
        return zeroed;
    }
    for (int i = 1; i <= n; ++i) {
        // Zeroed values stay 0 rather than being inverted, so the multiplication below wipes their
        // columns of V out of the product V * W^-1 * U^T.
        if (w[i] != 0.0) w[i] = 1.0 / w[i];
        for (int j = 1; j <= n; ++j)
            el(decompV, n, j, i) *= w[i];
    }
    transpose2(a, a);
    // a is both a factor and the destination, so the product is taken first and copied in
    // afterwards.
    matCopy(a, matMulTemp(decompV, a));
    return zeroed;
}

// Replaces a by V * W^-1 * U^T, the form singularValueDecomp builds without b, but drops only
// singular values that are exactly 0. Returns 1 when done, and 0 for an empty matrix or a
// decomposition that failed.
int matPseudoInverse(MATRIX *a) {
    IndexBase base(0);
    int rows = a->rows, cols = columns(a);
    if (rows <= 0) return 0;
    // Room for every singular value and a V of at least cols x cols, even
    // for the non-square matrices the product below refuses.
    pinvW.assign(std::max(pinvW.size(), size_t(std::max(rows, cols)) + 1), 0.0);
    double *w = pinvW.data();
    int vRows = std::max(rows, cols);
    pinvV = matReDecl(pinvV, vRows, cols);
    matFill(pinvV, 0.0);
    if (!svdDecompose(a, w, pinvV)) return 0;
    for (int j = 1; j <= cols; ++j)
        for (int i = 1; i <= vRows; ++i) {
            double &e = el(pinvV, vRows, i, j);
            e = w[j] != 0.0 ? e / w[j] : 0.0;
        }
    pinvT = matReDecl(pinvT, rows, a->cols);
    transpose2(pinvT, a);
    matMul(a, pinvV, pinvT);
    return 1;
}

// ---- Eigenvalues -------------------------------------------------------------

void matBalance(MATRIX *a, int n) {
    // Scaling by powers of the radix changes only the exponents, so balancing adds no rounding
    // error.
    const double radix = 2.0, sqrdx = radix * radix;
    if (a->rows < n || columns(a) < n) return;
    int ld = a->rows;
    bool last = false;
    while (!last) {
        last = true;
        for (int i = 1; i <= n; ++i) {
            double r = 0.0, c = 0.0;
            for (int j = 1; j <= n; ++j)
                if (j != i) {
                    c += std::fabs(el(a, ld, j, i));
                    r += std::fabs(el(a, ld, i, j));
                }
            // A non-finite sum would keep the scaling loops going forever.
            if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
            // Looks for the f that brings column sum c and row sum r close. With c = 1 and r = 16,
            // c grows to 4 and then 16 while f reaches 4; (16 + 16) / 4 = 8 is below 0.95 * 17, so
            // the row is divided by 4 and the column multiplied by 4, making both sums 4.
            double g = r / radix, f = 1.0, s = c + r;
            while (c < g) {
                f *= radix;
                c *= sqrdx;
            }
            g = r * radix;
            while (c > g) {
                f /= radix;
                c /= sqrdx;
            }
            // Scales only when the sum drops by over 5 percent, and another round over the matrix
            // follows only after such a change; this is what ends the outer loop.
            if ((c + r) / f < 0.95 * s) {
                last = false;
                g = 1.0 / f;
                // The row gets 1 / f and the column f, a similarity transformation, so the
                // eigenvalues stay as they are.
                for (int j = 1; j <= n; ++j)
                    el(a, ld, i, j) *= g;
                for (int j = 1; j <= n; ++j)
                    el(a, ld, j, i) *= f;
            }
        }
    }
}

// Reduces a to upper Hessenberg form by elimination with pivoting. Each row operation is paired
// with the inverse column operation, which preserves the eigenvalues.
void matHessenberg(MATRIX *a, int n) {
    if (a->rows < n || columns(a) < n) return;
    int ld = a->rows;
    for (int m = 2; m < n; ++m) {
        double x = 0.0;
        int i = m;
        // Taking the largest element of the column as pivot keeps the multipliers y at magnitude 1
        // or less.
        for (int j = m; j <= n; ++j)
            if (std::fabs(el(a, ld, j, m - 1)) > std::fabs(x)) {
                x = el(a, ld, j, m - 1);
                i = j;
            }
        if (i != m) {
            for (int j = m - 1; j <= n; ++j)
                std::swap(el(a, ld, i, j), el(a, ld, m, j));
            for (int j = 1; j <= n; ++j)
                std::swap(el(a, ld, j, i), el(a, ld, j, m));
        }
        if (x == 0.0) continue;
        for (i = m + 1; i <= n; ++i) {
            double y = el(a, ld, i, m - 1);
            if (y == 0.0) continue;
            y /= x;
            // The multiplier is left where a zero belongs, so the area below the subdiagonal holds
            // leftovers. EigenSolver leaves them out of its norm and clears the ones its sweeps
            // would read.
            el(a, ld, i, m - 1) = y;
            for (int j = m; j <= n; ++j)
                el(a, ld, i, j) -= y * el(a, ld, m, j);
            for (int j = 1; j <= n; ++j)
                el(a, ld, j, m) += y * el(a, ld, j, i);
        }
    }
}

// Finds the eigenvalues of an upper Hessenberg matrix by shifted QR double steps, destroying a. wr
// and wi count from 1 and need n + 1 elements; when the sizes do not fit, they are left untouched.
void EigenSolver(MATRIX *a, int nm, int n, double *wr, double *wi) {
    if (n <= 0 || nm < n || a->rows < nm || columns(a) < n) return;
    auto A = [a, nm](int i, int j) -> double & { return el(a, nm, i, j); };
    double anorm = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = std::max(i - 1, 1); j <= n; ++j)
            anorm += std::fabs(A(i, j));
    // A NaN or infinity never converges: the iteration would not end.
    if (!std::isfinite(anorm)) {
        for (int i = 1; i <= n; ++i)
            wr[i] = wi[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const int limit = std::max(30, 5 * n);
    int nn = n, l = 1;
    // t sums the shifts subtracted from the diagonal so far; each eigenvalue found gets it added
    // back.
    double t = 0.0;
    double p = 0.0, q = 0.0, r = 0.0, s, w, x, y, z;
    while (nn >= 1) {
        int its = 0;
        do {
            // Searches upward for a negligible subdiagonal element. Rows l..nn then form a block
            // of their own; without a split, l ends at 1.
            for (l = nn; l >= 2; --l) {
                s = std::fabs(A(l - 1, l - 1)) + std::fabs(A(l, l));
                if (s == 0.0) s = anorm;
                if (std::fabs(A(l, l - 1)) + s == s) {
                    A(l, l - 1) = 0.0;
                    break;
                }
            }
            x = A(nn, nn);
            // A block of size 1 is a real eigenvalue. After nn drops, the loop condition l < nn -
            // 1 is false, so continue leaves the inner loop and its starts again at 0 for the next
            // one.
            if (l == nn) {
                wr[nn] = x + t;
                wi[nn--] = 0.0;
                continue;
            }
            y = A(nn - 1, nn - 1);
            w = A(nn, nn - 1) * A(nn - 1, nn);
            // A 2 x 2 block is solved as a quadratic. For rows (0, 1) and (-2, 3): x = 3, y = 0, w
            // = -2, p = -1.5, q = 0.25, z = -2, giving 3 - 2 = 1 and 3 - (-2 / -2) = 2.
            if (l == nn - 1) {
                p = 0.5 * (y - x);
                q = p * p + w;
                z = std::sqrt(std::fabs(q));
                x += t;
                if (q >= 0.0) {
                    // Adding z with the sign of p avoids cancellation; the second root then
                    // follows from the product of the roots, w / z.
                    z = p + copySign(z, p);
                    wr[nn - 1] = wr[nn] = x + z;
                    if (z != 0.0) wr[nn] = x - w / z;
                    wi[nn - 1] = wi[nn] = 0.0;
                } else {
                    wr[nn - 1] = wr[nn] = x + p;
                    // A negative q means a conjugate pair, with the positive imaginary part stored
                    // at nn and the negative one at nn - 1.
                    wi[nn - 1] = -(wi[nn] = z);
                }
                nn -= 2;
                continue;
            }
            if (its > limit) {
                debMsg("EigenSolver: over %d iterations and only %d roots", 5 * n, n - nn);
                // Restarting the count lets the exceptional shifts at 10 and 20 come round again.
                its = 0;
            }
            // An exceptional shift, meant to break a cycle in which the ordinary shifts make no
            // progress.
            if (its == 10 || its == 20) {
                t += x;
                for (int i = 1; i <= nn; ++i)
                    A(i, i) -= x;
                s = std::fabs(A(nn, nn - 1)) + std::fabs(A(nn - 1, nn - 2));
                y = x = 0.75 * s;
                w = -0.4375 * s * s;
            }
            ++its;
            int m;
            // Looks for two consecutive small subdiagonal elements, so that the sweep can start at
            // row m instead of l. p, q and r are the first column of the double-shift step, scaled
            // to avoid overflow.
            for (m = nn - 2; m >= l; --m) {
                z = A(m, m);
                r = x - z;
                s = y - z;
                p = (r * s - w) / A(m + 1, m) + A(m, m + 1);
                q = A(m + 1, m + 1) - z - r - s;
                r = A(m + 2, m + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p /= s;
                q /= s;
                r /= s;
                if (m == l) break;
                double u = std::fabs(A(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                double v = std::fabs(p) *
                           (std::fabs(A(m - 1, m - 1)) + std::fabs(z) + std::fabs(A(m + 1, m + 1)));
                if (u + v == v) break;
            }
            // Clears the elements two and three below the diagonal, which may hold multipliers
            // from matHessenberg and are read by the sweep as part of its bulge.
            for (int i = m + 2; i <= nn; ++i) {
                A(i, i - 2) = 0.0;
                if (i != m + 2) A(i, i - 3) = 0.0;
            }
            // Each step reflects three rows and columns to push the bulge one place down; the last
            // step, k = nn - 1, has only two, hence the tests against nn - 1.
            for (int k = m; k <= nn - 1; ++k) {
                if (k != m) {
                    p = A(k, k - 1);
                    q = A(k + 1, k - 1);
                    r = 0.0;
                    if (k != nn - 1) r = A(k + 2, k - 1);
                    if ((x = std::fabs(p) + std::fabs(q) + std::fabs(r)) != 0.0) {
                        p /= x;
                        q /= x;
                        r /= x;
                    }
                }
                if ((s = copySign(std::sqrt(p * p + q * q + r * r), p)) == 0.0) continue;
                if (k == m) {
                    if (l != m) A(k, k - 1) = -A(k, k - 1);
                } else {
                    A(k, k - 1) = -s * x;
                }
                p += s;
                x = p / s;
                y = q / s;
                z = r / s;
                q /= p;
                r /= p;
                for (int j = k; j <= nn; ++j) {
                    p = A(k, j) + q * A(k + 1, j);
                    if (k != nn - 1) {
                        p += r * A(k + 2, j);
                        A(k + 2, j) -= p * z;
                    }
                    A(k + 1, j) -= p * y;
                    A(k, j) -= p * x;
                }
                // Below row k + 3 the three columns hold only zeros, so the column update can stop
                // there.
                int mmin = nn < k + 3 ? nn : k + 3;
                for (int i = l; i <= mmin; ++i) {
                    p = x * A(i, k) + y * A(i, k + 1);
                    if (k != nn - 1) {
                        p += z * A(i, k + 2);
                        A(i, k + 2) -= p * r;
                    }
                    A(i, k + 1) -= p * q;
                    A(i, k) -= p;
                }
            }
        } while (l < nn - 1);
    }
}

// Works on a copy, so h keeps its values. roots receives n pairs of real and imaginary part, 2 * n
// doubles in all. Sizes that do not fit give NaN in every one of them.
void matEigenvalues(double *roots, const MATRIX *h, int n) {
    if (n <= 0) return;
    if (h->rows < n || columns(h) < n) {
        debMsg("Dimension mismatch (%d,%d) in eigenvalues of order %d", h->rows, h->cols, n);
        for (int i = 0; i < 2 * n; ++i)
            roots[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    std::vector<double> wr(size_t(n) + 1), wi(size_t(n) + 1);
    MATRIX *copy = matDecl(n, n);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            el(copy, n, i, j) = el(h, h->rows, i, j);
    // The order matters: balancing first reduces the rounding error of what follows, and
    // EigenSolver accepts only the Hessenberg form that matHessenberg leaves.
    matBalance(copy, n);
    matHessenberg(copy, n);
    EigenSolver(copy, n, n, wr.data(), wi.data());
    for (int i = 1; i <= n; ++i) {
        roots[2 * (i - 1)] = wr[i];
        roots[2 * (i - 1) + 1] = wi[i];
    }
    gfree(copy);
}

// ---- Polynomials -------------------------------------------------------------

int polyRootsCompanion(double *roots, double *c, int n) {
    if (n <= 0) return 0;
    // Each leading zero lowers the degree: {0, 0, 2, -8} with n = 3 becomes {2, -8} with n = 1,
    // whose root is 4. The n == 0 test ends the loop when every coefficient is 0.
    while (c[0] == 0.0) {
        if (n == 0) return 0;
        std::memmove(c, c + 1, sizeof(double) * size_t(n));
        --n;
    }
    int d = n;
    if (d == 0) return 0;
    companion = matReDecl(companion, d, d);
    matFill(companion, 0.0);
    for (int j = 0; j + 1 < d; ++j)
        companion->elements[j + size_t(j + 1) * d] = 1.0;
    // The last row holds the negated coefficients, lowest power first, divided by the leading one.
    // For {1, -3, 2} the matrix has rows (0, 1) and (-2, 3), whose eigenvalues 1 and 2 are the
    // roots.
    for (int j = 0; j < d; ++j)
        companion->elements[(d - 1) + size_t(j) * d] = -c[d - j] / c[0];
    matEigenvalues(roots, companion, d);
    return d;
}

void polyRoots(ComplexVec *roots, const DoubleVec *coeffs) {
    // A polynomial with count coefficients has at most count - 1 roots; a constant or empty list
    // gives an empty result.
    int count = coeffs->count;
    if (count <= 1 || !setComplexVecSize(roots, count - 1)) {
        setComplexVecSize(roots, 0);
        return;
    }
    // Stripping leading zeros shifts the list: work on a copy so that the
    // caller's coefficients stay as they were.
    std::vector<double> c(coeffs->values, coeffs->values + count);
    polyRootsCompanion(roots->values, c.data(), count - 1);
}

// Switches a coefficient list between lowest power first and the highest power first that
// polyRoots takes.
void reverseDoubleList(DoubleVec *v) {
    if (v->count > 1) std::reverse(v->values, v->values + v->count);
}

// ---- Complex helpers ---------------------------------------------------------

double *complexDiv(const double *a, const double *b) {
    // The result lives in a static pair that the next call of this function overwrites, so use or
    // copy it before then. Each of these helpers has its own pair, and both parts are computed
    // before storing, so an operand may itself be an earlier result.
    static double result[2];
    // Multiplies through by the conjugate of b: (1 + 2i) / (3 + 4i) has d = 25 and gives 11/25 +
    // 2/25 i = 0.44 + 0.08i. A zero b makes d 0 and the result not finite.
    double d = b[0] * b[0] + b[1] * b[1];
    double re = (a[0] * b[0] + a[1] * b[1]) / d;
    double im = (a[1] * b[0] - a[0] * b[1]) / d;
    result[0] = re;
    result[1] = im;
    return result;
}

double *complexSub(const double *a, const double *b) {
    static double result[2];
    double re = a[0] - b[0], im = a[1] - b[1];
    result[0] = re;
    result[1] = im;
    return result;
}

double *complexNeg(const double *a) {
    static double result[2];
    double re = -a[0], im = -a[1];
    result[0] = re;
    result[1] = im;
    return result;
}

double *complexMul(const double *a, const double *b) {
    static double result[2];
    double re = a[0] * b[0] - a[1] * b[1];
    double im = a[0] * b[1] + a[1] * b[0];
    result[0] = re;
    result[1] = im;
    return result;
}

double *complexAbsParts(const double *a) {
    static double result[2];
    // Takes the magnitude of each part separately, so -3 + 4i gives 3 + 4i, where complexAbs gives
    // the modulus 5.
    double re = std::fabs(a[0]), im = std::fabs(a[1]);
    result[0] = re;
    result[1] = im;
    return result;
}

double complexAbs(const double *a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1]);
}
