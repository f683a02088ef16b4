// Element-wise matrix arithmetic and transposition. Loops run over raw
// column-major storage; dst is addressed with its own row count, so it may
// be larger than the operands.
#include "tarnis32/model/mat.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// A column count of 0 stands for a single column here, so a 5 x 0 matrix is walked as five
// elements. Loops and shape tests go through this function; using m->cols directly would skip such
// vectors.
int colCount(const MATRIX *m) {
    return m->cols ? m->cols : 1;
}

// Because both sides pass through colCount, 4 x 0 and 4 x 1 count as the same shape.
bool sameShape(const MATRIX *a, const MATRIX *b) {
    return a->rows == b->rows && colCount(a) == colCount(b);
}

// dst holds at least rows x cols.
bool holds(const MATRIX *dst, int rows, int cols) {
    return dst->rows >= rows && colCount(dst) >= cols;
}

// dst(r, c) = f(src(r, c)) over rows x cols.
template <class F> void mapUnary(MATRIX *dst, const MATRIX *src, int rows, int cols, F f) {
    for (int c = 0; c < cols; ++c) {
        // Each matrix steps by its own row count: with 5 rows in dst and 3 in src, column 2 starts
        // at offset 10 in dst and 6 in src. The cast comes before the multiplication, so the
        // offset is not computed in int.
        double *out = dst->elements + size_t(c) * dst->rows;
        const double *in = src->elements + size_t(c) * src->rows;
        for (int r = 0; r < rows; ++r)
            out[r] = f(in[r]);
    }
}
// The shape is src's, and dst is not checked here; callers must pass one that holds it.
template <class F> void mapUnary(MATRIX *dst, const MATRIX *src, F f) {
    mapUnary(dst, src, src->rows, colCount(src), f);
}

// dst(r, c) = f(a(r, c), b(r, c)) over rows x cols.
template <class F>
void mapBinary(MATRIX *dst, const MATRIX *a, const MATRIX *b, int rows, int cols, F f) {
    for (int c = 0; c < cols; ++c) {
        double *out = dst->elements + size_t(c) * dst->rows;
        const double *x = a->elements + size_t(c) * a->rows;
        const double *y = b->elements + size_t(c) * b->rows;
        // Both operands are read at r before out[r] is written, which lets dst be a or b.
        for (int r = 0; r < rows; ++r)
            out[r] = f(x[r], y[r]);
    }
}
template <class F> void mapBinary(MATRIX *dst, const MATRIX *a, const MATRIX *b, F f) {
    mapBinary(dst, a, b, a->rows, colCount(a), f);
}

// a and b of different shapes: the message and block error, then the
// common part.
template <class F>
void mapCommonPart(MATRIX *dst, const MATRIX *a, const MATRIX *b, const char *message, F f) {
    // A mismatch does not stop the operation: for a 3 x 2 and b 2 x 4 the top-left 2 x 2 is still
    // computed, and the rest of dst keeps its old values.
    if (!sameShape(a, b)) {
        debMsg(message, a->rows, a->cols, b->rows, b->cols);
        setBlockErr();
        mapBinary(dst, a, b, std::min(a->rows, b->rows), std::min(colCount(a), colCount(b)), f);
        return;
    }
    mapBinary(dst, a, b, f);
}

} // namespace

void matAdd(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    mapCommonPart(dst, a, b, "Error: dimension mismatch (%d,%d)x(%d,%d) in Matrix Add!",
                  [](double x, double y) { return x + y; });
}

void matSub(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    mapCommonPart(dst, a, b, "Error: dimension mismatch (%d,%d)x(%d,%d) in matSub!",
                  [](double x, double y) { return x - y; });
}

void matAddFloat(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    // Only a is rounded to single precision; b and the sum stay double, so swapping the operands
    // can change the result. Differing shapes are cut to the common part without a message.
    mapBinary(dst, a, b, std::min(a->rows, b->rows), std::min(colCount(a), colCount(b)),
              [](double x, double y) { return double(float(x)) + y; });
}

void matAddScalar(MATRIX *dst, const MATRIX *src, double x) {
    mapUnary(dst, src, [x](double v) { return v + x; });
}

void matScale(MATRIX *dst, const MATRIX *src, double x) {
    mapUnary(dst, src, [x](double v) { return x * v; });
}

void matDivScalar(MATRIX *dst, const MATRIX *src, double x) {
    mapUnary(dst, src, [x](double v) { return v / x; });
}

void matAddDiag(MATRIX *m, double x) {
    // A non-square matrix has its diagonal cut at the shorter side. With 3 rows and 5 columns,
    // offsets 0, 4 and 8 are changed.
    int n = std::min(m->rows, colCount(m));
    for (int i = 0; i < n; ++i)
        m->elements[i + size_t(i) * m->rows] += x;
}

void matNeg(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return -v; });
}

void matElemMul(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    // Unlike matAdd, a mismatch computes nothing and leaves dst as it was. Mixing a's rows with
    // b's columns is harmless, since the shapes must also be equal.
    if (!holds(dst, a->rows, colCount(b)) || !sameShape(a, b)) {
        setBlockErr();
        debMsg("Dimension mismatch (%d,%d)x(%d,%d) in element mul", a->rows, a->cols, b->rows,
               b->cols);
        return;
    }
    mapBinary(dst, a, b, [](double x, double y) { return x * y; });
}

void matElemDiv(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    if (!holds(dst, a->rows, colCount(b)) || !sameShape(a, b)) {
        debMsg("dimension mismatch (%d,%d)x(%d,%d) in dot div", a->rows, a->cols, b->rows, b->cols);
        setBlockErr();
        return;
    }
    mapBinary(dst, a, b, [](double x, double y) { return x / y; });
}

namespace {
// dst too small for src: the message, nothing computed.
bool holdsSource(const MATRIX *dst, const MATRIX *src) {
    // On false both callers return at once, so dst keeps its contents.
    if (holds(dst, src->rows, colCount(src))) return true;
    debMsg("dimension mismatch (%d,%d)x(%d,%d) in dot inv", dst->rows, dst->cols, src->rows,
           src->cols);
    return false;
}
} // namespace

void matElemInv(MATRIX *dst, const MATRIX *src) {
    if (!holdsSource(dst, src)) return;
    mapUnary(dst, src, [](double v) { return 1.0 / v; });
}

void matSign(MATRIX *dst, const MATRIX *src) {
    if (!holdsSource(dst, src)) return;
    // NaN fails both comparisons and therefore yields 0.
    mapUnary(dst, src, [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; });
}

void matPowScalar(MATRIX *dst, const MATRIX *src, double x) {
    mapUnary(dst, src, [x](double v) { return std::pow(v, x); });
}

void matScalarPow(MATRIX *dst, double x, const MATRIX *src) {
    // Here x is the base and the element the exponent: x = 2 with element 3 gives 8, where
    // matPowScalar gives 9.
    mapUnary(dst, src, [x](double v) { return std::pow(x, v); });
}

void matElemPow(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    // The shape is taken from a alone, so b must be at least that large.
    mapBinary(dst, a, b, [](double x, double y) { return std::pow(x, y); });
}

void matAbs(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::fabs(v); });
}
void matSqrt(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::sqrt(v); });
}
void matSin(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::sin(v); });
}
void matCos(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::cos(v); });
}
void matExp(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::exp(v); });
}
void matLog(MATRIX *dst, const MATRIX *src) {
    // An element of 0 gives minus infinity and a negative one NaN, without a block error; matLog2
    // and matLog10 behave alike.
    mapUnary(dst, src, [](double v) { return std::log(v); });
}
void matLog2(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::log2(v); });
}
void matLog10(MATRIX *dst, const MATRIX *src) {
    mapUnary(dst, src, [](double v) { return std::log10(v); });
}

void matLimit(MATRIX *dst, const MATRIX *src, double lower, double upper) {
    mapUnary(dst, src, [lower, upper](double v) {
        // The order decides when the limits cross: with lower 5 and upper 3, an input of 10
        // becomes 3 and then 5, so lower wins. NaN fails both tests and passes through.
        double y = v > upper ? upper : v;
        return y < lower ? lower : y;
    });
}

MATRIX *transpose2(MATRIX *dst, const MATRIX *src) {
    // The fit must be exact here; a larger dst is refused too. When dst is src, only a square
    // matrix passes.
    if (dst->rows != colCount(src) || colCount(dst) != src->rows) {
        setBlockErr();
        debMsg("Bad args to transpose2 (%d,%d)=(%d,%d)", dst->rows, dst->cols, src->rows,
               src->cols);
        return dst;
    }
    int rows = src->rows, cols = colCount(src);
    // The plain copy below would overwrite elements still to be read. Visiting only r < c swaps
    // each pair once; a full scan would swap them back.
    if (dst == src) {
        // Square here: swap across the diagonal.
        for (int c = 1; c < cols; ++c)
            for (int r = 0; r < c; ++r)
                std::swap(dst->elements[r + size_t(c) * rows], dst->elements[c + size_t(r) * rows]);
        return dst;
    }
    // For a 2 x 3 src, element (0, 2) at offset 4 goes to (2, 0) of the 3 x 2 dst, offset 2.
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            dst->elements[c + size_t(r) * dst->rows] = src->elements[r + size_t(c) * rows];
    return dst;
}
