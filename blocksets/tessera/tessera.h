// The Tessera block set: matrix and data-processing blocks loaded by the
// program from plugins/. Records are plain C structs in the order the
// diagram file's layout strings read them.
#pragma once

#include "tnuser.h"

#include <cstdint>

namespace tessera {

// ---- Matrices of the library (exported as matDecl and matReDecl) ----
MATRIX *matrixDecl(int rows, int cols);
MATRIX *matrixReDecl(MATRIX *m, int rows, int cols);

// Rows and columns of a matrix, 0 counted as 1.
inline int rowsOf(const MATRIX *m) { return m->rows > 0 ? m->rows : 1; }
inline int colsOf(const MATRIX *m) { return m->cols > 0 ? m->cols : 1; }
inline int countOf(const MATRIX *m) { return m->cols > 0 ? m->rows * m->cols : m->rows; }

// The input's matrix, or null when the input is not connected or holds none.
MATRIX *inputMatrix(void *inputs, int n);
// The input's value as a number (0 when not connected).
double inputScalar(void *inputs, int n);
inline SIGNAL *outputCells(void *outputs) { return static_cast<SIGNAL *>(outputs); }
// Output n (1-based) re-declared rows x cols as a matrix output.
MATRIX *sizeOutput(SIGNAL *outputs, int n, int rows, int cols);

// ---- Small numeric helpers ----
void shiftInsert(double *buffer, int n, double value);
void insertionSort(double *values, int n);

// ---- Block errors ----
// Marks the running block in error and reports text once until cleared.
void blockError(uint8_t *reported, const char *text);

// ---- Work buffers ----
// Buffers a record holds are its own only while self is the record's
// address: a copied record (copy and paste copies it byte for byte)
// forgets the original's pointers without freeing them.
bool ownsBuffers(const void *record, void *const *self);
void *growBuffer(void *buffer, size_t bytes);
void freeBuffer(void *&buffer);

// ---- Records ----
struct EigenRecord {
    int32_t order;
    double *re;
    double *im;
    double *work;
    double *a;
    double *vl;
    double *vr;
    void *self;
    uint8_t reported;
};

struct LinearSolveRecord {
    int32_t rows;
    int32_t unknowns;
    double *a;
    double *b;
    int32_t *pivots;
    double *work;
    void *self;
    uint8_t reported;
};

struct PolyFitRecord {
    int32_t order;
    uint8_t flags; // bit 0: coefficients once on start-up
    double *normal;
    double *rhs;
    int32_t *pivots;
    uint8_t computeNow;
    void *self;
    uint8_t reported;
};

struct SplineFitRecord {
    int32_t type; // 0 linear, 1 parabolic, 2 cubic
    uint8_t flags;
    double *matrix;
    double *rhs;
    int32_t *pivots;
    int32_t capacity;
    uint8_t computeNow;
    void *self;
    uint8_t reported;
};

struct PolyRootsRecord {
    double *coefs;
    int32_t count;
    void *self;
};

struct MergeRecord {
    int32_t mode; // 0 horizontal, 1 vertical
};

struct MatSizeRecord {
    uint8_t unused;
};

struct VectorSortRecord {
    int32_t count;
};

struct MeanSmoothRecord {
    int32_t window;
    double *history;
    int32_t samples;
    int32_t capacity;
    void *self;
};

struct MedianSmoothRecord {
    int32_t window;
    double *history;
    double *sorted;
    int32_t samples;
    int32_t capacity;
    void *self;
};

struct ConstMatrixRecord {
    int32_t rows;
    int32_t cols;
    MATRIX *values;
    MATRIX *widths;
    int32_t left, top, right, bottom;
};

struct GridRecord {
    uint8_t flags; // matrixOut: bit 0 auto-resize columns
    int32_t hScroll;
    int32_t vScroll;
    int32_t rows;
    int32_t cols;
    MATRIX *values;
    MATRIX *widths;
    uint32_t background;
    void *grid;
    uint8_t restoreScroll;
    uint8_t refresh;
    uint8_t selected;
};

// ---- Dialogs ----
// The medianSmooth window as stored after OK: odd, at least 3.
int medianWindow(int typed);
void registerDialogs();
int runSharedDialog(const char *menuName);

} // namespace tessera
