// Shaping and smoothing blocks: matrixMerge, matrixSize, vectorSort,
// meanSmooth and medianSmooth.
#include "blocksets/tessera/blocks.h"
#include "blocksets/tessera/dialogs.h"

#include <cstdio>
#include <cstring>

namespace tessera {
namespace {

// The message in windowInRange spells this limit out, so both must change together.
constexpr int kMaxWindow = 32535;

// A window the dialog could not have given (a damaged file) stops the block.
bool windowInRange(int32_t window, uint8_t *reported) {
    if (window >= 1 && window <= kMaxWindow) return true;
    // Callers in this file pass nullptr, so the mean and median blocks share this one flag.
    static uint8_t once = 0;
    blockError(reported ? reported : &once, "Window length out of range (1 .. 32535)");
    return false;
}

// ---- matrixMerge ----

void mergePI(MergeRecord *r) { r->mode = 0; }

const char *mergeFace(void *record) {
    // Static so that the text outlives the call; the next call overwrites it.
    static char text[32];
    std::snprintf(text, sizeof text, "Merge\n%s",
                  static_cast<MergeRecord *>(record)->mode == 1 ? "Vertical" : "Horizontal");
    return text;
}

// Joins the inputs side by side, or one above the other when mode is 1. A single connected input
// is copied through unchanged; with neither, a 1 by 1 output is sized and nothing is copied into
// it.
void mergeStep(MergeRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *a = inputMatrix(inputs, 1);
    MATRIX *b = inputMatrix(inputs, 2);
    int rows = 1, cols = 1;
    bool vertical = r->mode == 1;
    if (a && b) {
        // Stacking needs equal column counts, joining side by side equal row counts. A mismatch
        // stops the simulation before the output is touched.
        if (vertical ? a->cols != b->cols : a->rows != b->rows) {
            debMsg("Matrix sizes are incompatible");
            setBlockErr();
            stopSimulation(2);
            return;
        }
        if (vertical) {
            rows = rowsOf(a) + rowsOf(b);
            cols = colsOf(a);
        } else {
            rows = rowsOf(a);
            cols = colsOf(a) + colsOf(b);
        }
    } else if (a || b) {
        MATRIX *one = a ? a : b;
        rows = rowsOf(one);
        cols = colsOf(one);
    }
    MATRIX *out = sizeOutput(outputs, 1, rows, cols);
    if (!out) return;
    if (a && b) {
        int ra = rowsOf(a), rb = rowsOf(b);
        if (vertical) {
            // Elements are stored column by column, so stacking has to alternate between the
            // inputs. With 2 by 3 above 1 by 3, rows is 3 and column c takes two values of a at 3c
            // and one of b at 3c + 2.
            for (int c = 0; c < cols; ++c) {
                std::memcpy(&out->elements[c * rows], &a->elements[c * ra], size_t(ra) * sizeof(double));
                std::memcpy(&out->elements[c * rows + ra], &b->elements[c * rb], size_t(rb) * sizeof(double));
            }
        } else {
            // Whole columns are contiguous, so b simply follows a as one block.
            size_t na = size_t(ra) * size_t(colsOf(a)), nb = size_t(rb) * size_t(colsOf(b));
            std::memcpy(out->elements, a->elements, na * sizeof(double));
            std::memcpy(out->elements + na, b->elements, nb * sizeof(double));
        }
    } else if (a || b) {
        MATRIX *one = a ? a : b;
        std::memcpy(out->elements, one->elements, size_t(rows) * size_t(cols) * sizeof(double));
    }
}

int mergePC(MergeRecord *r) { return runMergeDialog(r); }
int noSS(void *, int) { return 0; }
int mergeSS(MergeRecord *r, int n) { return noSS(r, n); }

// The pin list names the inputs first and then the outputs, so the counts 2 and 1 account for its
// three entries.
const BlockInfo mergeInfo = {
    "matrixMerge", "", nullptr, mergeFace, 2, 1,
    {{"1", T_MAT_DOUBLE}, {"2", T_MAT_DOUBLE}, {"", T_MAT_DOUBLE}}, 2, nullptr, nullptr, 0};

// ---- matrixSize ----

void sizePI(MatSizeRecord *) {}

void sizeStep(MatSizeRecord *, void *inputs, SIGNAL *outputs) {
    MATRIX *m = inputMatrix(inputs, 1);
    outputs[0].type = T_INT;
    outputs[1].type = T_INT;
    // A missing matrix reports 0 by 0.
    outputs[0].v.i = m ? m->rows : 0;
    outputs[1].v.i = m ? m->cols : 0;
}

int sizePC(MatSizeRecord *) { return runSharedDialog("matrixSize"); }
int sizeSS(MatSizeRecord *, int) { return 0; }

const BlockInfo sizeInfo = {
    "matrixSize", "", "Matrix\nDims", nullptr, 1, 2,
    {{"data", T_MAT_DOUBLE}, {"rows", T_INT}, {"cols", T_INT}}, 1, nullptr, nullptr, 0};

// ---- vectorSort ----

void sortPI(VectorSortRecord *r) { r->count = 0; }

void sortSize(void *record, void *inputs, SIGNAL *outputs) {
    auto *r = static_cast<VectorSortRecord *>(record);
    MATRIX *m = inputMatrix(inputs, 1);
    // Without an input the output is sized for one element.
    r->count = m ? countOf(m) : 1;
    MATRIX *out = sizeOutput(outputs, 1, r->count, 1);
    if (out && m) {
        // The output is made as a single column, then given the input's shape, which has the same
        // number of elements: a 2 by 3 input gives 6 by 1, relabelled 2 by 3.
        out->rows = m->rows;
        out->cols = m->cols;
    }
}

void sortStep(VectorSortRecord *r, void *inputs, SIGNAL *outputs) {
    MATRIX *m = inputMatrix(inputs, 1);
    // Without an input the previous output stays as it is.
    if (!m) return;
    MATRIX *out = outputs[0].type == T_MAT_DOUBLE ? outputs[0].v.m : nullptr;
    // An input that changed its size re-sizes the output first.
    if (!out || r->count != countOf(m) || out->rows != m->rows || out->cols != m->cols)
        sortSize(r, inputs, outputs);
    // Read again, because sortSize may have put a different matrix in the output.
    out = outputs[0].v.m;
    if (!out) return;
    // Sorting works on the copy, so the input keeps its order. All elements form one sequence,
    // which for a matrix runs down the columns and on into the next.
    std::memcpy(out->elements, m->elements, size_t(r->count) * sizeof(double));
    insertionSort(out->elements, r->count);
}

int sortPC(VectorSortRecord *) { return runSharedDialog("vectorSort"); }
int sortSS(VectorSortRecord *, int) { return 0; }

const BlockInfo sortInfo = {
    "vectorSort", "", "Vector\nSort", nullptr, 1, 1,
    {{"Data", T_MAT_DOUBLE}, {"Sorted", T_MAT_DOUBLE}}, 1, sortSize, nullptr, 0};

// ---- meanSmooth ----

void meanPI(MeanSmoothRecord *r) {
    // The buffer stays null here; meanReserve allocates it at the start of a run or in the first
    // step that needs it.
    r->window = 5;
    r->history = nullptr;
    r->samples = 0;
    r->capacity = 0;
    r->self = nullptr;
}

// A window the buffers hold; copied records start their own.
void meanReserve(MeanSmoothRecord *r) {
    // A copied record still carries the pointer of the record it came from. The pointer is dropped
    // without being freed, since the other record may still use it, and self marks the new owner.
    if (!ownsBuffers(r, &r->self)) {
        r->history = nullptr;
        r->capacity = 0;
        r->self = r;
    }
    if (r->window < 1) r->window = 1;
    // The buffer only grows; a smaller window keeps the larger capacity.
    if (r->capacity == 0 || r->capacity < r->window) {
        r->history = static_cast<double *>(growBuffer(r->history, size_t(r->window) * sizeof(double)));
        r->capacity = r->window;
    }
}

// Starts a run with a zeroed history and no samples. The whole capacity is cleared, not just the
// window.
int meanSS(MeanSmoothRecord *r, int) {
    if (!windowInRange(r->window, nullptr)) return 0;
    meanReserve(r);
    if (r->history) std::memset(r->history, 0, size_t(r->capacity) * sizeof(double));
    r->samples = 0;
    return 0;
}

void meanStep(MeanSmoothRecord *r, void *inputs, SIGNAL *outputs) {
    if (!windowInRange(r->window, nullptr)) return;
    if (!ownsBuffers(r, &r->self) || !r->history || r->capacity < r->window) {
        // meanSS resets the count to 0, so it is saved across the call.
        int samples = r->samples;
        meanSS(r, 0);
        r->samples = samples;
    }
    if (!r->history) return;
    shiftInsert(r->history, r->window, inputScalar(inputs, 1));
    double sum = 0;
    for (int i = 0; i < r->window; ++i)
        sum += r->history[i];
    ++r->samples;
    // Until the window fills, the divisor is the number of samples so far. Unfilled entries are
    // zero and add nothing: with a window of 5, inputs 2 and 4 give 6 / 2 = 3.
    int n = r->samples < r->window ? r->samples : r->window;
    outputs[0].type = T_DOUBLE;
    outputs[0].v.d = sum / n;
}

void meanDestroy(Node *, void *record) {
    auto *r = static_cast<MeanSmoothRecord *>(record);
    // Only the owning record frees the buffer, which prevents a copy from freeing it a second
    // time. The pointer is cleared in either case.
    if (ownsBuffers(r, &r->self)) freeBuffer(reinterpret_cast<void *&>(r->history));
    r->history = nullptr;
    r->capacity = 0;
}

int meanPC(MeanSmoothRecord *r) { return runSmoothDialog(&r->window, false); }

const BlockInfo meanInfo = {
    "meanSmooth", "I", "Mean\nSmooth", nullptr, 1, 1,
    {{"Noise", T_DOUBLE}, {"Signal", T_DOUBLE}}, 0, nullptr, meanDestroy, 1};

// ---- medianSmooth ----

void medianPI(MedianSmoothRecord *r) {
    r->window = 5;
    r->history = nullptr;
    r->sorted = nullptr;
    r->samples = 0;
    r->capacity = 0;
    r->self = nullptr;
}

int medianSS(MedianSmoothRecord *r, int) {
    if (!windowInRange(r->window, nullptr)) return 0;
    // The same ownership rule as in meanReserve, here for two buffers that are dropped, grown and
    // freed together.
    if (!ownsBuffers(r, &r->self)) {
        r->history = r->sorted = nullptr;
        r->capacity = 0;
        r->self = r;
    }
    if (r->window < 1) r->window = 1;
    if (r->capacity == 0 || r->capacity < r->window) {
        size_t bytes = size_t(r->window) * sizeof(double);
        r->history = static_cast<double *>(growBuffer(r->history, bytes));
        r->sorted = static_cast<double *>(growBuffer(r->sorted, bytes));
        r->capacity = r->window;
    }
    if (r->history) std::memset(r->history, 0, size_t(r->capacity) * sizeof(double));
    r->samples = 0;
    return 0;
}

void medianStep(MedianSmoothRecord *r, void *inputs, SIGNAL *outputs) {
    if (!windowInRange(r->window, nullptr)) return;
    if (!ownsBuffers(r, &r->self) || !r->history || !r->sorted || r->capacity < r->window) {
        // Keeps the count, which medianSS sets to 0.
        int samples = r->samples;
        medianSS(r, 0);
        r->samples = samples;
    }
    if (!r->history || !r->sorted) return;
    double x = inputScalar(inputs, 1);
    shiftInsert(r->history, r->window, x);
    ++r->samples;
    int n = r->samples < r->window ? r->samples : r->window;
    // Sorting a copy preserves the arrival order that the history needs for the next shift. Only
    // the n values received so far take part, so the zeros of an unfilled window do not count.
    std::memcpy(r->sorted, r->history, size_t(n) * sizeof(double));
    insertionSort(r->sorted, n);
    outputs[0].type = T_DOUBLE;
    // The first two samples pass straight through. After that, 4, 1, 7 sort to 1, 4, 7 and index 3
    // / 2 = 1 gives 4; for an even n this picks the upper of the two middle values.
    outputs[0].v.d = r->samples <= 2 ? x : r->sorted[n / 2];
}

void medianDestroy(Node *, void *record) {
    auto *r = static_cast<MedianSmoothRecord *>(record);
    if (ownsBuffers(r, &r->self)) {
        freeBuffer(reinterpret_cast<void *&>(r->history));
        freeBuffer(reinterpret_cast<void *&>(r->sorted));
    }
    r->history = r->sorted = nullptr;
    r->capacity = 0;
}

int medianPC(MedianSmoothRecord *r) { return runSmoothDialog(&r->window, true); }

const BlockInfo medianInfo = {
    "medianSmooth", "I", "Median\nSmooth", nullptr, 1, 1,
    {{"Noise", T_DOUBLE}, {"Signal", T_DOUBLE}}, 0, nullptr, medianDestroy, 0};

} // namespace
} // namespace tessera

using namespace tessera;
// The first argument of each line matches the base name in the block's menu row in plugin.cpp, so
// renaming one means renaming the other.
TESSERA_EXPORTS(Merge, mergeInfo, MergeRecord, mergeStep, mergePI, mergePC, mergeSS)
TESSERA_EXPORTS(MatSize, sizeInfo, MatSizeRecord, sizeStep, sizePI, sizePC, sizeSS)
TESSERA_EXPORTS(VectorSort, sortInfo, VectorSortRecord, sortStep, sortPI, sortPC, sortSS)
TESSERA_EXPORTS(MeanSmooth, meanInfo, MeanSmoothRecord, meanStep, meanPI, meanPC, meanSS)
TESSERA_EXPORTS(MedianSmooth, medianInfo, MedianSmoothRecord, medianStep, medianPI, medianPC, medianSS)
