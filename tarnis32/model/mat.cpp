// The matrix library: declaration, element addressing, copying, printing and
// reductions. Element-wise arithmetic is in mat_arith.cpp, products in
// mat_mul.cpp.
#include "tarnis32/model/mat.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Non-zero: matElem takes 0-based indexes.
unsigned char indexZeroBased = 1;

const char *defaultNumberText(double x) {
    static char text[32];
    auto result = std::to_chars(text, text + sizeof text - 1, x, std::chars_format::general, 14);
    *result.ptr = '\0';
    return text;
}
MatNumberFormatter numberFormatter = defaultNumberText;

// A vector (cols 0) has one column.
int colCount(const MATRIX *m) {
    return m->cols ? m->cols : 1;
}

// Elements of every slice, for the operations that cover all of them.
size_t elemCount(const MATRIX *m) {
    return size_t(std::max(m->rows, 0)) * size_t(std::max(colCount(m), 0)) *
           size_t(m->dim3 > 0 ? m->dim3 : 1);
}

// A size the heap's unsigned size word cannot hold is an exhaustion like
// the heap's own, with its message and its way out.
[[noreturn]] void matTooLarge(uint64_t bytes) {
    sysWarnMsg("Out of memory (requesting %lx bytes), save your work",
               static_cast<unsigned long>(bytes));
    panic(1);
    closeLogFile();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// Bytes of a block for the given sizes and element size: the header, the
// elements and one spare element.
unsigned blockBytes(int rows, int cols, int dim3, unsigned elemSize) {
    // Each factor is below 2^31, so no product below overflows.
    uint64_t n = uint64_t(rows) * uint64_t(cols ? cols : 1);
    if (n > UINT32_MAX) matTooLarge(UINT64_MAX);
    n *= uint64_t(dim3 ? dim3 : 1);
    if (n > UINT32_MAX) matTooLarge(UINT64_MAX);
    uint64_t bytes = (n + 1) * elemSize + sizeof(MATRIX);
    if (bytes > UINT32_MAX) matTooLarge(bytes);
    return unsigned(bytes);
}

// Re-sizes (or declares, for a null m) a block of at least bytes and sets
// the sizes. Contents are kept as they lie.
MATRIX *resizeMatrix(MATRIX *m, int rows, int cols, int dim3, unsigned elemSize) {
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    dim3 = std::max(dim3, 0);
    unsigned bytes = blockBytes(rows, cols, dim3, elemSize);
    m = static_cast<MATRIX *>(grealloc(m, bytes));
    m->rows = rows;
    m->cols = cols;
    m->dim3 = dim3;
    return m;
}

// Copies src's elements to the same (row, column) places of dst, over the
// common part.
void copyByPlace(MATRIX *dst, const MATRIX *src) {
    int rows = std::min(dst->rows, src->rows);
    int cols = std::min(colCount(dst), colCount(src));
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            dst->elements[r + size_t(c) * dst->rows] = src->elements[r + size_t(c) * src->rows];
}

void reportBadReference(long long r, long long c) {
    setBlockErr();
    debMsg("Error matrix reference (%d,%d) out of bounds", int(r), int(c));
}

} // namespace

// ---- Declaration -----------------------------------------------------------

extern "C" MATRIX *matDecl(int rows, int cols) {
    return matReDecl(nullptr, rows, cols);
}

extern "C" MATRIX *matReDecl(MATRIX *m, int rows, int cols) {
    return resizeMatrix(m, rows, cols, 0, sizeof(double));
}

extern "C" MATRIX *cmatReDecl(MATRIX *m, int rows, int cols) {
    return resizeMatrix(m, rows, cols, 0, 2 * sizeof(double));
}

MATRIX *matReDecl3(MATRIX *m, int rows, int cols, int dim3) {
    return resizeMatrix(m, rows, cols, dim3, sizeof(double));
}

MATRIX *matDup(const MATRIX *m) {
    if (!m) return nullptr;
    MATRIX *copy = matReDecl3(nullptr, m->rows, m->cols, m->dim3);
    std::memcpy(copy->elements, m->elements, elemCount(m) * sizeof(double));
    return copy;
}

MATRIX *matEnsureSize(MATRIX *m, int rows, int cols) {
    if (m->rows >= rows && m->cols >= cols) return m;
    MATRIX *grown = matDecl(std::max(m->rows, rows), std::max(m->cols, cols));
    copyByPlace(grown, m);
    gfree(m);
    return grown;
}

double *matElemGrow(MATRIX **place, int r, int c) {
    if (r < 0 || c < 0) {
        reportBadReference(r, c);
        return nullptr;
    }
    MATRIX *m = *place;
    if (r >= m->rows || c >= m->cols) {
        MATRIX *grown = matDecl(r >= m->rows ? r + 1 : m->rows, c >= m->cols ? c + 1 : m->cols);
        copyByPlace(grown, m);
        gfree(m);
        *place = m = grown;
    }
    return &m->elements[r + size_t(c) * m->rows];
}

MATRIX *matIdentity(int n) {
    MATRIX *m = matDecl(n, n);
    for (int i = 0; i < n; ++i)
        m->elements[i + size_t(i) * n] = 1.0;
    return m;
}

// ---- Access and housekeeping -------------------------------------------------

int matSetIndexBase(int zeroBased) {
    int previous = indexZeroBased;
    indexZeroBased = zeroBased ? 1 : 0;
    return previous;
}

double *matElem(MATRIX *m, int r, int c) {
    long long row = r, col = c;
    if (!indexZeroBased) {
        --row;
        --col;
    }
    // Compared unsigned: a negative index is out of bounds. A vector has
    // only column 0, so no column reaches past its elements.
    if (uint64_t(row) >= uint64_t(std::max(m->rows, 0)) || uint64_t(col) >= uint64_t(colCount(m))) {
        reportBadReference(row, col);
        return nullptr;
    }
    return &m->elements[row + col * m->rows];
}

void matCopy(MATRIX *dst, const MATRIX *src) {
    copyByPlace(dst, src);
}

void matFill(MATRIX *m, double x) {
    std::fill_n(m->elements, elemCount(m), x);
}

int matIsVector(const MATRIX *m) {
    return m->rows == 1 || m->cols == 1;
}

// ---- Printing ----------------------------------------------------------------

void setMatNumberFormatter(MatNumberFormatter formatter) {
    numberFormatter = formatter ? formatter : defaultNumberText;
}

namespace {

constexpr size_t kPrintBufferSize = 1024; // the text and its terminating zero
constexpr size_t kPrintRowLimit = 984;    // no further row once the text is longer
constexpr size_t kPrintIndentMax = 9;
constexpr const char *kPrintEnd = "];\n";
constexpr const char *kPrintCut = "...";

// The matrix-language text of m: caption, "[", rows separated by ";\n" and
// indented under the caption, "];\n". Every append is bounded so that the
// text with its ending fits the buffer; an element that does not fit is
// replaced by "..." and ends the text.
std::string formatMatrix(const char *caption, const MATRIX *m) {
    const size_t room = kPrintBufferSize - 1 - std::strlen(kPrintEnd) - std::strlen(kPrintCut);
    std::string text;
    text.reserve(kPrintBufferSize);
    std::string head = caption ? caption : "";
    size_t indent = std::min(head.size(), kPrintIndentMax);
    head += '[';
    if (head.size() > room) {
        text.assign(head, 0, room);
        return text + kPrintCut + kPrintEnd;
    }
    text = head;

    // A vector is one row of its elements.
    int rows = m->cols ? m->rows : 1;
    int cols = m->cols ? m->cols : m->rows;
    int stride = m->cols ? m->rows : 1;
    size_t rowStep = m->cols ? 1 : 0;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) {
            if (text.size() > kPrintRowLimit) break;
            text += ";\n";
            text.append(indent, ' ');
        }
        for (int c = 0; c < cols; ++c) {
            const char *number = numberFormatter(m->elements[r * rowStep + size_t(c) * stride]);
            size_t length = std::strlen(number);
            if (text.size() + length + 1 > room) return text + kPrintCut + kPrintEnd;
            text.append(number, length);
            text += ' ';
        }
    }
    return text + kPrintEnd;
}

} // namespace

void matPrint(const char *caption, const MATRIX *m, int toWindow) {
    std::string text = formatMatrix(caption, m);
    if (toWindow)
        showMessageText(MB_OK, text.c_str());
    else
        farFilePrint("%s", text.c_str());
}

// ---- Reductions --------------------------------------------------------------

double matSum(const MATRIX *m) {
    double sum = 0;
    for (size_t i = 0, n = elemCount(m); i < n; ++i)
        sum += m->elements[i];
    return sum;
}

double matDot(const MATRIX *a, const MATRIX *b) {
    if (a->rows != b->rows || colCount(a) != colCount(b)) {
        debMsg("Dimension mismatch (%d,%d)x(%d,%d) in dot prod", a->rows, a->cols, b->rows,
               b->cols);
        setBlockErr();
        return 0;
    }
    double sum = 0;
    if (a->rows == 1) {
        for (int c = 0; c < colCount(a); ++c)
            sum += a->elements[c] * b->elements[c];
    } else {
        for (int r = 0; r < a->rows; ++r)
            sum += a->elements[r] * b->elements[r];
    }
    return sum;
}

namespace {

// The element that wins by better(x, best), scanning row by row from the
// first element; an empty matrix gives emptyValue at (0, 0).
template <class Better>
double scanExtreme(const MATRIX *m, int *row, int *col, double emptyValue, Better better) {
    int bestRow = 0, bestCol = 0;
    double best = emptyValue;
    if (m->rows > 0) {
        best = m->elements[0];
        int cols = colCount(m);
        for (int r = 0; r < m->rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double x = m->elements[r + size_t(c) * m->rows];
                if (better(x, best)) {
                    best = x;
                    bestRow = r;
                    bestCol = c;
                }
            }
    }
    if (row) *row = bestRow;
    if (col) *col = bestCol;
    return best;
}

constexpr double kFloatMax = 3.4028235e38;

} // namespace

double matMax(const MATRIX *m, int *row, int *col) {
    return scanExtreme(m, row, col, -kFloatMax, [](double x, double best) { return x > best; });
}

double matMin(const MATRIX *m, int *row, int *col) {
    return scanExtreme(m, row, col, kFloatMax, [](double x, double best) { return x < best; });
}

int matScaleByNorm(MATRIX *m, double limit) {
    double norm = 0;
    int cols = colCount(m);
    for (int r = 0; r < m->rows; ++r) {
        double rowSum = 0;
        for (int c = 0; c < cols; ++c)
            rowSum += std::abs(m->elements[r + size_t(c) * m->rows]);
        norm = std::max(norm, rowSum);
    }
    int k = 0;
    double factor = 1.0;
    // An infinite norm cannot be halved below any limit, nor a zero one
    // below a negative limit.
    while (norm > limit && norm > 0 && std::isfinite(norm)) {
        norm *= 0.5;
        factor *= 0.5;
        ++k;
    }
    if (k > 0)
        for (size_t i = 0, n = size_t(m->rows) * cols; i < n; ++i)
            m->elements[i] *= factor;
    return k;
}

double copySign(double a, double b) {
    return b >= 0 ? std::abs(a) : -std::abs(a);
}
