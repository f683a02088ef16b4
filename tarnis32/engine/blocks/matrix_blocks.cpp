// Matrix operation blocks and the vector routing blocks. Output matrices are
// declared by the pre-run sizing in their final shape; the steps fill them.
// Element numbering of the indexing blocks is 1-based, index 1 being the
// column and index 2 the row.
#include "tarnis32/engine/blocks/matrix_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Each of these kinds prepares something at run start and gets its hooks in registerMatrixBlocks;
// the other blocks here are bound by a step function alone.
constexpr int kKindVariable = 71;
constexpr int kKindVecToScalar = 80;
constexpr int kKindBuffer = 102;
constexpr int kKindDiag = 119;

// ---- Cells and elements -----------------------------------------------------------

// A vector (cols 0) has one column.
int colsOf(const MATRIX *m) {
    return m->cols ? m->cols : 1;
}

// Widened to size_t before multiplying, so large dimensions do not overflow int. Negative rows
// count as 0, while cols 0 and dim3 0 each count as one: 3 rows, cols 0, dim3 0 gives 3 * 1 * 1 =
// 3.
size_t elementsOf(const MATRIX *m) {
    return size_t(std::max(m->rows, 0)) * size_t(std::max(colsOf(m), 0)) *
           size_t(m->dim3 > 0 ? m->dim3 : 1);
}

// Element (r, c), both 0-based, whatever the library's index base.
double &at(MATRIX *m, int r, int c) {
    // Storage runs column by column: in a matrix of 3 rows, element (1, 2) is elements[1 + 2 * 3]
    // = elements[7]. There is no range check, so callers must bound r and c first.
    return m->elements[r + size_t(c) * size_t(m->rows)];
}

// The matrix of a matrix cell: null for a scalar cell and until the cell's
// block has one.
MATRIX *cellMatrix(SIGNAL *cell) {
    return cell && isMatrixType(cell->type) ? cell->v.m : nullptr;
}

// n is 1-based. Null stands for an input that carries no matrix, and the steps test for it before
// they touch elements.
MATRIX *inputMatrix(Node *block, int n) {
    return cellMatrix(getInputSignal(block, n));
}

MATRIX *outputMatrix(Node *block) {
    return cellMatrix(getOutputSignal(block, 1));
}

void setOutput(Node *block, int n, double value) {
    doubleToSignal(getOutputSignal(block, n), value);
}

// Diagonal offset-th of in as a column vector, or the vector in placed on
// that diagonal of a square matrix; the output cell's matrix is re-declared
// when its shape is not the result's.
void matDiag(SIGNAL *outCell, MATRIX *in, int offset) {
    MATRIX *out = outCell->v.m;
    int k = std::abs(offset);
    // matReDecl's result goes into both the local pointer and the cell, so the writes below and
    // the later readers of the cell use the same matrix.
    auto fit = [&](int rows, int cols) {
        if (out->rows != rows || colsOf(out) != cols)
            outCell->v.m = out = matReDecl(out, rows, cols);
    };
    // A row or a column vector, a 1x1 matrix included, is spread out. With 3 elements and offset 1
    // the result is 4x4 with values at (0,1), (1,2), (2,3); with offset -1 they land at (1,0),
    // (2,1), (3,2).
    if (in->rows == 1 || colsOf(in) == 1) {
        int n = in->rows == 1 ? colsOf(in) : in->rows;
        fit(n + k, n + k);
        // The loop writes only the diagonal, so all other elements must be cleared, after the
        // shape is settled.
        matFill(out, 0.0);
        for (int i = 0; i < n; ++i)
            at(out, offset >= 0 ? i : i + k, offset >= 0 ? i + k : i) = in->elements[i];
        return;
    }
    int rows = in->rows, cols = colsOf(in);
    // Counts the elements on the chosen diagonal. A 3x5 matrix gives min(3, 5 - 1) = 3 for offset
    // 1 and min(3 - 1, 5) = 2 for offset -1.
    int length = offset >= 0 ? std::min(rows, cols - k) : std::min(rows - k, cols);
    // The diagonal lies outside the matrix, as with offset 5 on a 3x5 input. The output keeps its
    // shape and reads as zeros instead of being declared empty.
    if (length <= 0) {
        matFill(out, 0.0);
        return;
    }
    fit(length, 1);
    for (int i = 0; i < length; ++i)
        out->elements[i] = at(in, offset >= 0 ? i : i + k, offset >= 0 ? i + k : i);
}

// ---- Run-start parts --------------------------------------------------------------

int bufferStart(Node *block, int *) {
    bufferInit(block, 1);
    return START_THEN_TAIL;
}

// The samples the previous run left in the row stay; only the parameters and the sampling time are
// set anew.
void bufferRerun(Node *block) {
    bufferInit(block, 0);
}

// diagStep leaves the output alone while its input has no matrix, so without this fill the values
// of an earlier run would still show.
int diagStart(Node *block, int *) {
    if (MATRIX *m = block->output.type == T_MAT_DOUBLE ? block->output.v.m : nullptr)
        matFill(m, 0.0);
    return START_THEN_TAIL;
}

int vecToScalarStart(Node *block, int *) {
    // The returned status is dropped: a missing input matrix is reported by the init, but the
    // start goes on in the same way.
    vecToScalarInit(block);
    return START_THEN_TAIL;
}

int variableStart(Node *block, int *) {
    variableInit(block);
    return START_THEN_TAIL;
}

// ---- Extremes ---------------------------------------------------------------------

// Output 1 the winning element, 2 its column, 3 its row (1-based); the scan
// goes row by row from start, the first strictly better element winning.
// The matrix library's scan, which starts from the first element.
void extremeStep(Node *block, double (*scan)(const MATRIX *, int *, int *)) {
    MATRIX *m = inputMatrix(block, 1);
    // Only output 1 is zeroed here; outputs 2 and 3 keep the position of the last scan.
    if (!m) {
        setOutput(block, 1, 0.0);
        return;
    }
    // The scan reports 0-based positions, and the outputs add 1: a winner at row 0, column 2 gives
    // 3 on output 2 and 1 on output 3.
    int bestRow = 0, bestCol = 0;
    double best = scan(m, &bestRow, &bestCol);
    setOutput(block, 1, best);
    setOutput(block, 2, bestCol + 1);
    setOutput(block, 3, bestRow + 1);
}

} // namespace

// ---- Reductions and products ---------------------------------------------------------

void vsumStep(Node *block) {
    // Without an input matrix the output keeps its last value.
    if (MATRIX *m = inputMatrix(block, 1)) setOutput(block, 1, matSum(m));
}

void dotProductStep(Node *block) {
    // A block flagged with an error is passed over and its output keeps the last value, as it does
    // when an operand is not a matrix.
    if (block->flags & NF_ERROR) return;
    MATRIX *a = inputMatrix(block, 1), *b = inputMatrix(block, 2);
    if (a && b) setOutput(block, 1, matDot(a, b));
}

void multiplyStep(Node *block) {
    if (block->flags & NF_ERROR) return;
    MATRIX *a = inputMatrix(block, 1), *b = inputMatrix(block, 2), *out = outputMatrix(block);
    // An output that shares an operand's matrix is skipped: a product formed in place would
    // overwrite elements still needed for later sums.
    if (a && b && out && out != a && out != b) matMul(out, a, b);
}

void transposeStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    if (in && out) transpose2(out, in);
}

void invertStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    if (!in || !out) return;
    // matPseudoInverse works in place, so the input is copied first and its own matrix stays as
    // its writer left it. With one matrix shared by both cells there is nothing to copy.
    if (out != in) matCopy(out, in);
    matPseudoInverse(out);
}

// ---- Spectra ------------------------------------------------------------------------

void fftStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    if (!in || !out) return;
    // The transform also replaces its argument, hence the copy into the output first; ifftStep
    // follows the same pattern.
    if (out != in) matCopy(out, in);
    matFFT(out);
}

void ifftStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    if (!in || !out) return;
    if (out != in) matCopy(out, in);
    matIFFT(out);
}

void psdStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    // matPSD takes source and destination apart, so no copy is made, and a matrix shared by input
    // and output is left untouched.
    if (in && out && in != out) matPSD(out, in);
}

// ---- Shapes ----------------------------------------------------------------------------

void diagStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1);
    SIGNAL *out = getOutputSignal(block, 1);
    // matDiag clears the output before it reads the input, so a matrix shared by both would lose
    // its data.
    if (!in || !cellMatrix(out) || out->v.m == in) return;
    // The cell is passed, not the matrix, because matDiag may replace the matrix in it. The offset
    // is cut toward zero: 1.9 acts as 1 and -0.5 as 0.
    matDiag(out, in, int(getNodeParam(block, 1)));
}

void reshapeStep(Node *block) {
    MATRIX *in = inputMatrix(block, 1), *out = outputMatrix(block);
    if (!in || !out || in == out) return;
    // The shorter of the two decides: surplus input elements are dropped, and output elements
    // beyond the input's count keep their values.
    size_t n = std::min(elementsOf(out), elementsOf(in));
    // Elements keep their storage order, which is by columns. From 2x3 to 3x2, input (0,1) is
    // element 2 and becomes output (2,0).
    std::memmove(out->elements, in->elements, n * sizeof(double));
}

// ---- Buffer -------------------------------------------------------------------------------

void bufferInit(Node *block, int clear) {
    auto *record = static_cast<BufferRecord *>(block->typeRecord);
    if (!record) return;
    // A block without parameter text keeps the length and interval already in its record.
    if (block->text && *block->text) {
        record->count = int32_t(getNodeParam(block, 1));
        record->timeStep = getNodeParam(block, 2);
    }
    record->marker = -1;
    // One interval before the start, so that the first step is due at once. With start 0 and
    // interval 0.1 this is -0.1, and bufferStep's test 0.09999 - 0.1 > 0 fails, which lets the
    // sample through.
    record->lastSample = simSettings.startTime - record->timeStep;
    if (clear)
        if (MATRIX *m = block->output.type == T_MAT_DOUBLE ? block->output.v.m : nullptr)
            matFill(m, 0.0);
}

void bufferStep(Node *block) {
    auto *record = static_cast<BufferRecord *>(block->typeRecord);
    if (!record) return;
    double now = simSettings.currentTime;
    // The factor lets a time that rounding left just short of the interval count as due: with
    // interval 0.1 and the last sample at 1.0, sampling is allowed from 1.09999. Evaluations at a
    // nonzero integration stage take no sample, so one step cannot shift the row several times.
    if (0.9999 * record->timeStep + record->lastSample > now || simSettings.integStage != 0) return;
    // The interval is counted from the actual sample time, and it restarts even when the output
    // has no matrix yet.
    record->lastSample = now;
    MATRIX *m = outputMatrix(block);
    if (!m || m->rows < 1) return;
    // Moving from the far end shifts each element before it is overwritten. Only row 0 is used,
    // newest first: 5 4 3 with the new sample 6 becomes 6 5 4, and the oldest value drops out.
    for (int c = colsOf(m) - 1; c > 0; --c)
        at(m, 0, c) = at(m, 0, c - 1);
    at(m, 0, 0) = getInputValue(block, 1);
}

// ---- Indexing -------------------------------------------------------------------------------

void indexStep(Node *block) {
    int count = int(block->inSignals.count);
    // The matrix is the last input, so the number of inputs tells how many indices stand before
    // it.
    MATRIX *m = count > 0 ? inputMatrix(block, count) : nullptr;
    if (!m) {
        setOutput(block, 1, 0.0);
        return;
    }
    // Compared unsigned: a negative index is too big.
    if (count == 2) {
        // A single index is a row in the first column: 3 reads at(m, 2, 0). After a range error
        // the output keeps its last value.
        int r = getInputInt(block, 1);
        if (r == 0) {
            nodeErrMsg(block, "index %d too small", 1);
        } else if (unsigned(r) > unsigned(m->rows)) {
            nodeErrMsg(block, "index %d too big", 1);
        } else {
            setOutput(block, 1, at(m, r - 1, 0));
        }
        return;
    }
    // With two indices the column comes first: inputs 2 and 3 read row 3, column 2, which is at(m,
    // 2, 1). The tests run in sequence, so only the first bad index is reported.
    int c = getInputInt(block, 1), r = getInputInt(block, 2);
    if (c == 0)
        nodeErrMsg(block, "index 1 too small");
    else if (unsigned(c) > unsigned(colsOf(m)))
        nodeErrMsg(block, "index 1 too big");
    else if (r == 0)
        nodeErrMsg(block, "index %d too small", 2);
    else if (unsigned(r) > unsigned(m->rows))
        nodeErrMsg(block, "index %d too big", 2);
    else
        setOutput(block, 1, at(m, r - 1, c - 1));
}

void indexedAssignStep(Node *block) {
    MATRIX *in = inputMatrix(block, 3);
    if (!in) return;
    // Both indices are checked before anything is written, so a bad one leaves the whole output as
    // it was.
    int c = getInputInt(block, 1), r = getInputInt(block, 2);
    if (c < 1) {
        nodeErrMsg(block, "index 1 too small");
        return;
    }
    if (c > colsOf(in)) {
        nodeErrMsg(block, "index 1 too big");
        return;
    }
    if (r < 1) {
        nodeErrMsg(block, "index 2 too small");
        return;
    }
    if (r > in->rows) {
        nodeErrMsg(block, "index 2 too big");
        return;
    }
    MATRIX *out = outputMatrix(block);
    if (!out) return;
    // The output is the input matrix with one element replaced, so the copy must come before the
    // assignment or it would undo it.
    if (out != in) matCopy(out, in);
    // The earlier tests were against the input's shape; this one guards the write against the
    // output's own.
    if (r <= out->rows && c <= colsOf(out)) at(out, r - 1, c - 1) = getInputValue(block, 4);
}

void maxElementStep(Node *block) {
    extremeStep(block, matMax);
}

void minElementStep(Node *block) {
    extremeStep(block, matMin);
}

// ---- Vector routing -------------------------------------------------------------------------

void scalarToVecStep(Node *block) {
    MATRIX *m = outputMatrix(block);
    if (!m) return;
    int cols = colsOf(m);
    // The smaller count wins: surplus inputs are ignored, and elements without an input keep their
    // values.
    size_t n =
        std::min(size_t(std::max(m->rows, 0)) * size_t(cols), size_t(block->inSignals.count));
    // Inputs fill the matrix row by row although it is stored by columns. In a 2x3 matrix input 5
    // has i = 4 and goes to row 4 / 3 = 1, column 4 % 3 = 1. colsOf turns 0 into 1, so the
    // division is defined.
    for (size_t i = 0; i < n; ++i)
        at(m, int(i / cols), int(i % cols)) = getInputValue(block, int(i) + 1);
}

int vecToScalarInit(Node *block) {
    MATRIX *m = inputMatrix(block, 1);
    if (!m) {
        nodeErrMsg(block, "Unexpected scalar to vector connection");
        return 1;
    }
    int rows = m->rows, cols = colsOf(m);
    if (block->params && getNodeParamCount(block) >= 2) {
        *getParamPtr(block, 3) = rows;
        *getParamPtr(block, 4) = cols;
    }
    appServices().redrawNode(block);
    // The product is formed in 64 bits so that large dimensions do not overflow. A 2x3 input
    // serves up to 6 outputs; a seventh is reported, yet the result is still 0.
    if (int64_t(rows) * cols < int64_t(block->outputs.count))
        nodeErrMsg(block, "Too many outputs for input vector size");
    return 0;
}

void vecToScalarStep(Node *block) {
    MATRIX *m = inputMatrix(block, 1);
    if (!m) return;
    int outputs = int(block->outputs.count);
    int cols = colsOf(m);
    // A single column can be read straight from storage, since its row order is its storage order.
    if (cols < 2) {
        // Outputs beyond the vector's elements keep their values.
        int n = std::min(outputs, std::max(m->rows, 0));
        for (int k = 1; k <= n; ++k)
            setOutput(block, k, m->elements[k - 1]);
        return;
    }
    // Numbers the elements row by row, the same order scalarToVecStep fills them: for a 2x3 input,
    // output 4 is at(m, 1, 0). Both loops stop at the last output, and outputs beyond the matrix
    // keep their values.
    int k = 1;
    for (int r = 0; r < m->rows && k <= outputs; ++r)
        for (int c = 0; c < cols && k <= outputs; ++c)
            setOutput(block, k++, at(m, r, c));
}

void variableInit(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    // An unconnected or unshared variable keeps the types it has.
    if (!connected(in) || !sharedOutputOf(block)) return;
    // The block's type and the cell's must agree: variableStep chooses its copy by the block's
    // type, while readers of the cell go by the cell's.
    block->dataType = in->type;
    if (SIGNAL *cell = getOutputSignal(block, 1)) cell->type = in->type;
}

void variableStep(Node *block) {
    if (!sharedOutputOf(block)) return;
    SIGNAL *out = getOutputSignal(block, 1);
    // Strings are not handled by this step; the cell is left as it is.
    if (!out || out->type == T_STRING || block->dataType == T_STRING) return;
    SIGNAL *in = getInputSignal(block, 1);
    if (!connected(in)) {
        doubleToSignal(out, 0.0);
        return;
    }
    // Goes by the type recorded on the block, which variableInit takes from the input at run
    // start.
    switch (block->dataType) {
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        // Read through the integer conversion rather than copied raw, so the input cell need not
        // have the same type.
        out->v.i = getInputInt(block, 1);
        break;
    case T_COMPLEX_SCALAR:
        // Both parts: the imaginary one lies beyond the value word.
        out->v = in->v;
        out->x.im = in->type == T_COMPLEX_SCALAR ? in->x.im : 0.0;
        break;
    default:
        // The value word as it is; a matrix variable shares its writer's
        // matrix.
        out->v = in->v;
        break;
    }
}

void registerMatrixBlocks() {
    // Pairs each block name with its step; a new step function takes effect only once it has a row
    // here.
    static const std::pair<const char *, NodeStepFn> steps[] = {
        {"buffer", bufferStep},
        {"diag", diagStep},
        {"dotProduct", dotProductStep},
        {"fft", fftStep},
        {"ifft", ifftStep},
        {"index", indexStep},
        {"indexedAssign", indexedAssignStep},
        {"invert", invertStep},
        {"maxElement", maxElementStep},
        {"minElement", minElementStep},
        {"multiply", multiplyStep},
        {"psd", psdStep},
        {"reshape", reshapeStep},
        {"transpose", transposeStep},
        {"vsum", vsumStep},
        {"scalarToVec", scalarToVecStep},
        {"vecToScalar", vecToScalarStep},
        {"variable", variableStep},
    };
    for (const auto &[name, step] : steps)
        bindStepFunction(name, step);

    // Only the buffer sets a rerun hook, because a further run must not clear its row as the first
    // start does.
    KindRunHooks buffer;
    buffer.start = bufferStart;
    buffer.rerun = bufferRerun;
    setKindRunHooks(kKindBuffer, buffer);
    KindRunHooks diag;
    diag.start = diagStart;
    setKindRunHooks(kKindDiag, diag);
    KindRunHooks vecToScalar;
    vecToScalar.start = vecToScalarStart;
    setKindRunHooks(kKindVecToScalar, vecToScalar);
    KindRunHooks variable;
    variable.start = variableStart;
    setKindRunHooks(kKindVariable, variable);
}
