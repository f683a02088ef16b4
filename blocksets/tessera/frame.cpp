// What every Tessera block shares: matrices of the library's own, input
// and output access, the numeric helpers and block errors.
#include "blocksets/tessera/tessera.h"

#include <cstring>

namespace tessera {

// Negative sizes count as 0. With 0 columns one element per row is still reserved, so (5, 0) takes
// 5 doubles while cols stays 0.
MATRIX *matrixDecl(int rows, int cols) {
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    size_t count = size_t(rows) * size_t(cols > 0 ? cols : 1);
    // Dividing the limit keeps the byte total within 0x7FFFFFFF, so the cast to unsigned loses
    // nothing.
    if (count > (0x7FFFFFFFu - sizeof(MATRIX)) / sizeof(double)) return nullptr;
    auto *m = static_cast<MATRIX *>(galloc(unsigned(sizeof(MATRIX) + count * sizeof(double))));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof(MATRIX) + count * sizeof(double));
    m->rows = rows;
    m->cols = cols;
    return m;
}

// When the new size is too large or memory runs out, the old matrix comes back with its old rows
// and cols, so a non-null result alone does not prove the resize. After a success the caller must
// use the returned pointer.
MATRIX *matrixReDecl(MATRIX *m, int rows, int cols) {
    if (m && m->rows == rows && m->cols == cols) return m;
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    size_t count = size_t(rows) * size_t(cols > 0 ? cols : 1);
    if (count > (0x7FFFFFFFu - sizeof(MATRIX)) / sizeof(double)) return m;
    unsigned bytes = unsigned(sizeof(MATRIX) + count * sizeof(double));
    // The host heap's grealloc keeps the old contents and never shrinks.
    auto *grown = static_cast<MATRIX *>(m ? grealloc(m, bytes) : galloc(bytes));
    if (!grown) return m;
    if (!m) std::memset(grown, 0, bytes);
    grown->rows = rows;
    grown->cols = cols;
    grown->dim3 = 0;
    return grown;
}

// Inputs count from 1. A scalar input gives null and is not converted to a matrix.
MATRIX *inputMatrix(void *inputs, int n) {
    if (!inputs) return nullptr;
    SIGNAL *cell = static_cast<SIGNAL **>(inputs)[n - 1];
    if (!cell || cell->type != T_MAT_DOUBLE) return nullptr;
    return cell->v.m;
}

double inputScalar(void *inputs, int n) {
    if (!inputs) return 0.0;
    const SIGNAL *cell = static_cast<SIGNAL **>(inputs)[n - 1];
    if (!cell) return 0.0;
    switch (cell->type) {
    case T_INT:
    case T_LONG:
        return cell->v.i;
    case T_ULONG:
        // The value is stored as a signed integer, so the cast turns -1 back into 4294967295.
        return double(uint32_t(cell->v.i));
    case T_MAT_DOUBLE:
        return cell->v.m && countOf(cell->v.m) > 0 ? cell->v.m->elements[0] : 0.0;
    case T_DOUBLE:
        return cell->v.d;
    default:
        return cell->v.d;
    }
}

MATRIX *sizeOutput(SIGNAL *outputs, int n, int rows, int cols) {
    SIGNAL &cell = outputs[n - 1];
    MATRIX *held = cell.type == T_MAT_DOUBLE ? cell.v.m : nullptr;
    cell.v.m = held ? matrixReDecl(held, rows, cols) : matrixDecl(rows, cols);
    cell.type = T_MAT_DOUBLE;
    return cell.v.m;
}

// Copies from the end so that no value is overwritten before it moves: inserting 9 into {1, 2, 3}
// gives {9, 1, 2} and drops the 3.
void shiftInsert(double *buffer, int n, double value) {
    if (!buffer || n <= 0) return;
    for (int i = n - 2; i >= 0; --i)
        buffer[i + 1] = buffer[i];
    buffer[0] = value;
}

void insertionSort(double *values, int n) {
    for (int i = 1; i < n; ++i) {
        double v = values[i];
        int j = i - 1;
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
}

// The error state is set on each call, but the message appears once until the caller clears
// *reported. With a null reported it appears each time.
void blockError(uint8_t *reported, const char *text) {
    setBlockErr();
    if (reported && *reported) return;
    if (reported) *reported = 1;
    debMsg("%s", text);
}

// When self lies in the record, a bytewise copy still holds the first record's address, so the
// test fails and the copy does not claim the buffers.
bool ownsBuffers(const void *record, void *const *self) {
    return *self == record;
}

// The caller must replace its pointer with the result, even a null one, because the old buffer may
// have moved or been freed.
void *growBuffer(void *buffer, size_t bytes) {
    if (bytes == 0) bytes = sizeof(double);
    if (buffer && size_t(gsize(buffer)) >= bytes) return buffer;
    // The host heap counts in 32 bits; a buffer that cannot grow goes, and
    // the block sees none.
    void *grown = bytes > 0x7FFFFFFFu ? nullptr : buffer ? grealloc(buffer, unsigned(bytes)) : galloc(unsigned(bytes));
    if (!grown) gfreeIfSet(buffer);
    return grown;
}

void freeBuffer(void *&buffer) {
    gfreeIfSet(buffer);
    buffer = nullptr;
}

} // namespace tessera
