// Matrix products: the plain triple loop over column-major storage, each sum
// of products accumulated from 0 in double precision.
#include "tarnis32/model/mat.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"

#include <cstddef>
#include <utility>

namespace {

int colCount(const MATRIX *m) {
    return m->cols ? m->cols : 1;
}

// A part of a matrix: rows x cols elements from (row0, col0), 0-based.
struct Part {
    const MATRIX *m;
    int row0, col0, rows, cols;
    double at(int r, int c) const { return m->elements[row0 + r + size_t(col0 + c) * m->rows]; }
};

Part whole(const MATRIX *m) {
    return {m, 0, 0, m->rows, colCount(m)};
}

bool liesWithin(const Part &p) {
    return p.row0 >= 0 && p.col0 >= 0 && p.rows >= 0 && p.cols >= 0 &&
           p.rows <= p.m->rows - p.row0 && p.cols <= colCount(p.m) - p.col0;
}

// The product's shapes conform and dst holds it.
bool fits(const MATRIX *dst, const Part &a, const Part &b) {
    return a.cols == b.rows && dst->rows >= a.rows && colCount(dst) >= b.cols;
}

// dst(j, i) = sum over k of a(j, k) * b(k, i), into dst's top-left.
void multiply(MATRIX *dst, const Part &a, const Part &b) {
    for (int i = 0; i < b.cols; ++i)
        for (int j = 0; j < a.rows; ++j) {
            double sum = 0;
            for (int k = 0; k < a.cols; ++k)
                sum += a.at(j, k) * b.at(k, i);
            dst->elements[j + size_t(i) * dst->rows] = sum;
        }
}

constexpr const char *kMulMismatch = "Error: dimension mismatch (%d,%d)x(%d,%d) in matmul!";

// The work matrices of matMulTemp: the result of the last call, and a
// second one used when an operand is that result.
MATRIX *tempResult = nullptr;
MATRIX *tempSpare = nullptr;

} // namespace

void matMul(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    if (!fits(dst, whole(a), whole(b))) {
        setBlockErr();
        debMsg(kMulMismatch, a->rows, a->cols, b->rows, b->cols);
        return;
    }
    multiply(dst, whole(a), whole(b));
}

void matMulFloat(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    if (!fits(dst, whole(a), whole(b))) {
        setBlockErr();
        debMsg(kMulMismatch, a->rows, a->cols, b->rows, b->cols);
        return;
    }
    int n = a->rows, m = colCount(a), p = colCount(b);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < n; ++j) {
            float sum = 0;
            for (int k = 0; k < m; ++k)
                sum = float(sum + double(float(a->elements[j + size_t(k) * a->rows])) *
                                      b->elements[k + size_t(i) * b->rows]);
            dst->elements[j + size_t(i) * dst->rows] = sum;
        }
}

extern "C" void matMulX(MATRIX *dst, const MATRIX *a, const MATRIX *b, int aRows, int aCols,
                        int bRows, int bCols) {
    Part pa{a, 0, 0, aRows, aCols}, pb{b, 0, 0, bRows, bCols};
    // Parts larger than their matrices would be read from outside them.
    if (!fits(dst, pa, pb) || !liesWithin(pa) || !liesWithin(pb)) {
        debMsg(kMulMismatch, aRows, aCols, bRows, bCols);
        return;
    }
    multiply(dst, pa, pb);
}

void matMulBlock(MATRIX *dst, const MATRIX *a, const MATRIX *b, int aRow, int aRows, int aCol,
                 int aCols, int bRow, int bRows, int bCol, int bCols) {
    Part pa{a, aRow - 1, aCol - 1, aRows, aCols}, pb{b, bRow - 1, bCol - 1, bRows, bCols};
    if (!fits(dst, pa, pb) || !liesWithin(pa) || !liesWithin(pb)) {
        debMsg("Error: dimension mismatch (%d:%d,%d:%d)x(%d:%d,%d:%d) in matmul!", aRow, aRows,
               aCol, aCols, bRow, bRows, bCol, bCols);
        return;
    }
    multiply(dst, pa, pb);
}

void matAddMul(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    if (!fits(dst, whole(a), whole(b))) {
        debMsg("Error: dimension mismatch (%d,%d)x(%d,%d) in matAddMul!", a->rows, a->cols, b->rows,
               b->cols);
        return;
    }
    // Addressed through matElem with 0-based indexes, whatever the caller's
    // setting.
    int previous = matSetIndexBase(1);
    MATRIX *ma = const_cast<MATRIX *>(a), *mb = const_cast<MATRIX *>(b);
    for (int i = 0; i < colCount(b); ++i)
        for (int j = 0; j < a->rows; ++j) {
            double sum = 0;
            for (int k = 0; k < colCount(a); ++k)
                sum += *matElem(ma, j, k) * *matElem(mb, k, i);
            *matElem(dst, j, i) += sum;
        }
    matSetIndexBase(previous);
}

MATRIX *matMulTemp(const MATRIX *a, const MATRIX *b) {
    if (b->rows != colCount(a)) {
        debMsg("Non conformable matMul!");
        return const_cast<MATRIX *>(a);
    }
    // Writing the result over an operand would corrupt the product.
    bool operandIsResult = tempResult && (a == tempResult || b == tempResult);
    MATRIX *&target = operandIsResult ? tempSpare : tempResult;
    target = matReDecl(target, a->rows, b->cols);
    multiply(target, whole(a), whole(b));
    if (operandIsResult) std::swap(tempResult, tempSpare);
    return tempResult;
}
