/*
 * Runs matrix and variable blocks one at a time on small hand-built inputs and compares their
 * outputs, flags and messages with results worked out by hand. A test makes constant source
 * blocks, links them to the block under test, declares the size of its output and then executes it
 * as a list of one block. The declaration comes before the run, because it provides the storage
 * the block fills. Expected matrices are written row by row, while a MATRIX stores its columns one
 * after the other, so the helpers convert both ways. Messages collect in one recorder for the
 * whole test, which is why the tests compare counts before and after a run.
 */
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/matrix_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/variables.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A matrix given by its rows, row by row.
struct Mat {
    // -1 marks "not a matrix": contents() returns it for other cells, and OperationCase uses it
    // for a scalar result.
    int rows;
    // 0 is a plain vector, which is kept distinct from a matrix of one column.
    int cols;
    std::vector<double> values;
};

// Supplies sources, output declarations and execution for the tests below. Nothing here sizes an
// output by itself: a test that needs a matrix output calls declareOutput() before run().
class MatrixBlockTest : public EngineBlockTest {
  protected:
    // A const block whose output holds m (cols 0: a plain vector).
    Node *matrixSource(const Mat &m) {
        // The cell gets its matrix type and its size before setMatrix() runs, since that only
        // writes into existing storage.
        Node *node = make("const");
        makeNodeMatrix(node);
        declareSignalMatrix(&node->output, m.rows, m.cols);
        setMatrix(node->output.v.m, m);
        return node;
    }
    // Sets the cell directly, so a test can change output.v.d between runs to feed a new value, as
    // the buffer test does.
    Node *scalarSource(double value) {
        Node *node = make("const");
        node->output.type = T_DOUBLE;
        node->output.v.d = value;
        return node;
    }
    // Turns row order into storage order: a 2 x 3 matrix given as 1 2 3 4 5 6 is stored as 1 4 2 5
    // 3 6. The column stride is m.rows, so the target must have been declared with the same sizes.
    static void setMatrix(MATRIX *target, const Mat &m) {
        int cols = m.cols ? m.cols : 1;
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < cols; ++c)
                target->elements[r + c * m.rows] = m.values[size_t(r * cols + c)];
    }
    // A matrix's elements row by row, with its sizes.
    static Mat contents(const SIGNAL *cell) {
        // A cell without a matrix gives rows -1, so a comparison fails on the sizes instead of
        // following a null pointer.
        if (!cell || cell->type != T_MAT_DOUBLE || !cell->v.m) return {-1, -1, {}};
        const MATRIX *m = cell->v.m;
        // cols is copied as it stands, even 0, so expectMatrix() can tell a plain vector from an n
        // x 1 matrix; only the loop below counts it as one column.
        Mat result{m->rows, m->cols, {}};
        int cols = m->cols ? m->cols : 1;
        for (int r = 0; r < m->rows; ++r)
            for (int c = 0; c < cols; ++c)
                result.values.push_back(m->elements[r + c * m->rows]);
        return result;
    }
    // Clears the elements so that whatever the block does not write reads as 0 afterwards. Tests
    // that need to see a clearing or an untouched output fill in another value themselves.
    static void declareOutput(Node *block, int rows, int cols) {
        declareSignalMatrix(&block->output, rows, cols);
        matFill(block->output.v.m, 0.0);
    }
    // Binds the inputs on every call, so links made since the last run count. The list uses the
    // local array as its storage and is valid only during this call.
    void run(Node *block) {
        bindNodeInputs(block);
        void *items[1];
        List list = single(items, block);
        executeNodeList(&list);
    }
    // Calls the run-start hook of the block's kind. A kind without one is a test failure and gives
    // -1; what the hook writes into answer is not examined.
    static int start(Node *block) {
        int answer = 1;
        auto hook = getKindRunHooks(block->kind).start;
        EXPECT_NE(hook, nullptr);
        return hook ? hook(block, &answer) : -1;
    }
    static double out(Node *block, int n = 1) { return signalToDouble(getOutputSignal(block, n)); }
    // The entered values follow the first getNodeParamCount() places of params, and n counts from
    // 1: with one parameter, the first entered value is params[1].
    void setEntered(Node *block, int n, double value) {
        block->params[getNodeParamCount(block) + n - 1] = value;
    }
};

// The ASSERTs on the sizes protect the loop and leave only this helper, so the calling test
// continues. The tolerance is an absolute 1e-12.
void expectMatrix(const Mat &got, const Mat &want, const std::string &what) {
    ASSERT_EQ(got.rows, want.rows) << what;
    ASSERT_EQ(got.cols, want.cols) << what;
    ASSERT_EQ(got.values.size(), want.values.size()) << what;
    for (size_t i = 0; i < want.values.size(); ++i)
        EXPECT_NEAR(got.values[i], want.values[i], 1e-12) << what << " element " << i;
}

// ---- Matrix operations ----------------------------------------------------------

struct OperationCase {
    // A declared size of 0 rows means the block gives a scalar and gets no matrix output.
    const char *type;
    std::vector<Mat> inputs;
    double param; // the first parameter, where the block has one
    Mat declared; // the output as the sizing declares it
    Mat expected; // rows -1: a scalar result in expected.values[0]
};

// Each case builds a fresh block, so no output or error flag carries over from one to the next.
TEST_F(MatrixBlockTest, OperationsFillTheirOutputs) {
    const Mat square{2, 2, {1, 2, 3, 4}};
    const Mat wide{2, 3, {1, 2, 3, 4, 5, 6}};
    // The first multiply gives 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39. Reshape refills the columns from
    // storage order: 1 4 2 and 5 3 6 become the rows 1 5, 4 3, 2 6; surplus elements are dropped
    // and free places stay 0. When diag extracts a diagonal it also shrinks the declared output:
    // wide with offset 1 is declared 3 x 3 and ends as 2 x 1, holding 2 and 6.
    const OperationCase cases[] = {
        {"vsum", {square}, 0, {0, 0, {}}, {-1, 0, {10}}},
        {"dotProduct", {{1, 3, {1, 2, 3}}, {1, 3, {4, 5, 6}}}, 0, {0, 0, {}}, {-1, 0, {32}}},
        {"dotProduct", {{3, 1, {1, 2, 3}}, {3, 1, {1, 1, 1}}}, 0, {0, 0, {}}, {-1, 0, {6}}},
        {"multiply", {square, {2, 1, {5, 6}}}, 0, {2, 1, {}}, {2, 1, {17, 39}}},
        {"multiply", {wide, {3, 2, {1, 0, 0, 1, 1, 1}}}, 0, {2, 2, {}}, {2, 2, {4, 5, 10, 11}}},
        {"transpose", {wide}, 0, {3, 2, {}}, {3, 2, {1, 4, 2, 5, 3, 6}}},
        {"invert", {{2, 2, {2, 0, 0, 4}}}, 0, {2, 2, {}}, {2, 2, {0.5, 0, 0, 0.25}}},
        {"invert", {{2, 2, {4, 7, 2, 6}}}, 0, {2, 2, {}}, {2, 2, {0.6, -0.7, -0.2, 0.4}}},
        // Storage (column) order: wide holds 1 4 2 5 3 6.
        {"reshape", {wide}, 0, {3, 2, {}}, {3, 2, {1, 5, 4, 3, 2, 6}}},
        {"reshape", {wide}, 0, {2, 2, {}}, {2, 2, {1, 2, 4, 5}}},
        {"reshape", {wide}, 0, {2, 4, {}}, {2, 4, {1, 2, 3, 0, 4, 5, 6, 0}}},
        // A vector goes on the diagonal, a matrix gives its diagonal.
        {"diag", {{1, 3, {1, 2, 3}}}, 0, {3, 3, {}}, {3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3}}},
        {"diag", {{2, 1, {1, 2}}}, 1, {3, 3, {}}, {3, 3, {0, 1, 0, 0, 0, 2, 0, 0, 0}}},
        {"diag", {{1, 2, {1, 2}}}, -1, {3, 3, {}}, {3, 3, {0, 0, 0, 1, 0, 0, 0, 2, 0}}},
        {"diag", {square}, 0, {2, 2, {}}, {2, 1, {1, 4}}},
        {"diag", {wide}, 1, {3, 3, {}}, {2, 1, {2, 6}}},
        {"diag", {wide}, -1, {3, 3, {}}, {1, 1, {4}}},
    };
    for (const OperationCase &c : cases) {
        // c refers to the array element itself, so the pointer difference is the case's index; a
        // copy of the element would break this.
        std::string what = std::string(c.type) + " case " + std::to_string(&c - cases);
        Node *block = make(c.type);
        for (size_t i = 0; i < c.inputs.size(); ++i)
            link(matrixSource(c.inputs[i]), block, int(i) + 1);
        // Blocks without parameters have no place for the value, so param is ignored for them.
        if (getNodeParamCount(block) > 0) setEntered(block, 1, c.param);
        if (c.declared.rows > 0) declareOutput(block, c.declared.rows, c.declared.cols);
        run(block);
        if (c.expected.rows < 0)
            EXPECT_DOUBLE_EQ(out(block), c.expected.values[0]) << what;
        else
            expectMatrix(contents(&block->output), c.expected, what);
        EXPECT_FALSE(block->flags & NF_ERROR) << what;
    }
    // Checked once for all cases: none of the valid inputs may show a message.
    EXPECT_TRUE(recorder.boxes.empty());
}

// A block with no links must neither fail nor clear its output. The output is set to 7 beforehand,
// as a matrix or a scalar according to the block's type, and has to come out unchanged without a
// message.
TEST_F(MatrixBlockTest, OperationsWithoutAnInputMatrixLeaveTheirOutputs) {
    for (const char *type : {"vsum", "multiply", "transpose", "invert", "fft", "psd", "diag",
                             "reshape", "indexedAssign"}) {
        Node *block = make(type);
        if (block->output.type == T_MAT_DOUBLE) {
            declareOutput(block, 2, 2);
            matFill(block->output.v.m, 7.0);
        } else {
            block->output.v.d = 7.0;
        }
        run(block);
        if (block->output.type == T_MAT_DOUBLE)
            expectMatrix(contents(&block->output), {2, 2, {7, 7, 7, 7}}, type);
        else
            EXPECT_EQ(block->output.v.d, 7.0) << type;
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

// The inputs are valid here, so only the error flag can keep the blocks from computing.
TEST_F(MatrixBlockTest, ProductsDoNothingWhileTheBlockIsInError) {
    Node *a = matrixSource({1, 2, {1, 2}});
    Node *b = matrixSource({1, 2, {3, 4}});
    Node *dot = make("dotProduct");
    link(a, dot, 1);
    link(b, dot, 2);
    // The product would be 1*3 + 2*4 = 11, so a remaining -1 shows that nothing was written.
    dot->output.v.d = -1;
    dot->flags |= NF_ERROR;
    run(dot);
    EXPECT_EQ(dot->output.v.d, -1);

    Node *product = make("multiply");
    link(a, product, 1);
    link(matrixSource({2, 1, {1, 1}}), product, 2);
    // Declared as 0, whereas the product would be 1*1 + 2*1 = 3.
    declareOutput(product, 1, 1);
    product->flags |= NF_ERROR;
    run(product);
    expectMatrix(contents(&product->output), {1, 1, {0}}, "multiply in error");
}

// ---- Spectra ----------------------------------------------------------------------

// The packed real spectrum of x with the positive exponent: X(0), X(n/2),
// then re and im of X(1) .. X(n/2 - 1).
std::vector<double> packedSpectrum(const std::vector<double> &x) {
    // Summed directly from the definition, as a reference independent of any fast transform. The
    // length must be even and at least 2, because X(n/2) is used below.
    size_t n = x.size();
    std::vector<std::complex<double>> X(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            X[k] += x[j] * std::polar(1.0, 2 * M_PI * double(j * k) / double(n));
    // For real samples X(0) and X(n/2) have no imaginary part, so the two share the first two
    // places, and the result has exactly n values: 2 + 2 * (n/2 - 1).
    std::vector<double> packed{X[0].real(), X[n / 2].real()};
    for (size_t k = 1; k < n / 2; ++k) {
        packed.push_back(X[k].real());
        packed.push_back(X[k].imag());
    }
    return packed;
}

// Feeding the packed spectrum back through ifft must return the samples themselves, so the factor
// 1/N belongs to the inverse. In the psd case {1, 1, 1} the three samples are extended by a zero
// to four: X(0) = 3 gives 2*9/16 = 1.125, X(1) = i gives 2/16 = 0.125, and the undoubled X(2) = 1
// gives 1/16 = 0.0625.
TEST_F(MatrixBlockTest, TransformsAndSpectra) {
    const std::vector<double> samples{0.5, -1, 2, 3, 0.25, -2, 1, 4};
    std::vector<double> spectrum = packedSpectrum(samples);
    // 64 is N squared for the eight samples. The first three powers take X(0) from place 0, X(1)
    // from places 2 and 3, and X(2) from 4 and 5; place 1 holds X(4) and is passed over.
    auto power = [](double re, double im) { return 2 * (re * re + im * im) / 64; };
    const std::vector<double> lowPowers{power(spectrum[0], 0), power(spectrum[2], spectrum[3]),
                                        power(spectrum[4], spectrum[5])};
    struct Case {
        const char *type;
        Mat input;
        Mat declared;
        std::vector<double> expected; // the output's first elements
    } cases[] = {
        {"fft", {4, 1, {1, 0, 0, 0}}, {4, 1, {}}, {1, 1, 1, 0}},
        {"fft", {1, 4, {0, 1, 0, 0}}, {1, 4, {}}, {1, -1, 0, 1}},
        {"fft", {8, 1, samples}, {8, 1, {}}, spectrum},
        {"ifft", {4, 1, {1, 1, 1, 0}}, {4, 1, {}}, {1, 0, 0, 0}},
        {"ifft", {8, 1, spectrum}, {8, 1, {}}, samples},
        // Six samples: the first four are transformed, the last two kept.
        {"fft", {6, 1, {1, 0, 0, 0, 5, 6}}, {6, 1, {}}, {1, 1, 1, 0, 5, 6}},
        {"fft", {1, 0, {3}}, {1, 0, {}}, {3}},
        // Powers 2|X(k)|^2 / N^2, the Nyquist one not doubled; the spare
        // element of the N/2 outputs takes it.
        {"psd", {4, 1, {1, 1, 1, 1}}, {1, 2, {}}, {2, 0, 0}},
        {"psd", {1, 3, {1, 1, 1}}, {1, 2, {}}, {1.125, 0.125, 0.0625}},
        {"psd", {1, 1, {3}}, {1, 1, {}}, {9}},
        {"psd", {1, 0, {3}}, {1, 0, {}}, {9}}, // one-element plain vector
        // An output smaller than the spectrum gets no more than it holds.
        {"psd", {8, 1, samples}, {1, 2, {}}, lowPowers},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.type) + " case " + std::to_string(&c - cases);
        Node *block = make(c.type);
        Node *source = matrixSource(c.input);
        link(source, block);
        declareOutput(block, c.declared.rows, c.declared.cols);
        run(block);
        ASSERT_EQ(block->output.type, T_MAT_DOUBLE) << what;
        const MATRIX *m = block->output.v.m;
        // Goes by the expected list and not by rows times cols, because some psd cases also look
        // at the spare element behind a 1 x 2 output.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(m->elements[i], c.expected[i], 1e-12) << what << " element " << i;
        EXPECT_EQ(m->rows, c.declared.rows) << what;
        EXPECT_EQ(m->cols, c.declared.cols) << what;
        // The transform has to work on the output's storage: another reader of the same source
        // would otherwise see transformed values.
        if (std::string(c.type) != "psd") {
            EXPECT_EQ(source->output.v.m->elements[0], c.input.values[0]) << "the input is kept";
        }
    }
}

// ---- Indexing ----------------------------------------------------------------------

struct IndexCase {
    // The number of indices also decides the number of inputs: one index makes a block with two
    // inputs, two indices one with three.
    std::vector<double> indices; // input 1 (and 2); the matrix comes last
    double expected;             // the output; 99 when unchanged
    const char *message;         // null: none
};

// Indices count from 1. With two of them the first is the column: {3, 2} on wide reads column 3,
// row 2, which is 6. With a single index on a column matrix it counts down the rows, so {3} reads
// 30.
TEST_F(MatrixBlockTest, IndexReadsColumnThenRow) {
    const Mat column{3, 1, {10, 20, 30}};
    const Mat wide{2, 3, {1, 2, 3, 4, 5, 6}};
    const IndexCase onColumn[] = {
        {{3}, 30, nullptr},
        {{1}, 10, nullptr},
        {{4}, 99, "index 1 too big"},
        {{0}, 99, "index 1 too small"},
        {{-1}, 99, "index 1 too big"}, // compared unsigned
    };
    const IndexCase onWide[] = {
        {{3, 2}, 6, nullptr},
        {{1, 2}, 4, nullptr},
        {{2, 1}, 2, nullptr},
        {{4, 1}, 99, "index 1 too big"},
        {{0, 1}, 99, "index 1 too small"},
        {{1, 0}, 99, "index 2 too small"},
        {{1, 3}, 99, "index 2 too big"},
        {{-2, 1}, 99, "index 1 too big"},
    };
    // Builds one block for the case and runs it twice; the expected output and message must hold
    // after both runs together.
    auto check = [&](const Mat &m, const IndexCase &c, const std::string &what) {
        int count = int(c.indices.size()) + 1;
        Node *index = make("index", count, 1);
        for (int i = 0; i < count - 1; ++i)
            link(scalarSource(c.indices[size_t(i)]), index, i + 1);
        link(matrixSource(m), index, count);
        index->output.type = T_DOUBLE;
        // 99 occurs in neither matrix, so finding it afterwards means the block wrote nothing.
        index->output.v.d = 99;
        size_t boxes = recorder.boxes.size();
        run(index);
        // The second run meets the same bad index with the error flag already set and must not
        // show a second box.
        run(index);
        EXPECT_EQ(index->output.v.d, c.expected) << what;
        if (c.message) {
            ASSERT_EQ(recorder.boxes.size(), boxes + 1) << what << ": once per run";
            EXPECT_EQ(recorder.boxes.back(), c.message) << what;
            EXPECT_TRUE(index->flags & NF_ERROR) << what;
        } else {
            EXPECT_EQ(recorder.boxes.size(), boxes) << what;
        }
    };
    for (const IndexCase &c : onColumn)
        check(column, c, "column case " + std::to_string(&c - onColumn));
    for (const IndexCase &c : onWide)
        check(wide, c, "wide case " + std::to_string(&c - onWide));

    // Differs from the operations above, which keep their outputs when unfed: index sets its
    // output to 0.
    Node *unfed = make("index");
    unfed->output.v.d = 5;
    run(unfed);
    EXPECT_EQ(unfed->output.v.d, 0.0) << "no matrix gives 0";
}

// Inputs are the column, the row, the matrix and the new value, in that order: column 2, row 1
// with 9 turns 1 2 3 4 into 1 9 3 4. On a bad index not even the copy is made, so the output keeps
// the zeros of its declaration. An index of -1 counts as too small here, while the index block
// calls it too big.
TEST_F(MatrixBlockTest, IndexedAssignWritesOneElementOfACopy) {
    const Mat square{2, 2, {1, 2, 3, 4}};
    struct Case {
        double column, row, value;
        Mat expected;
        const char *message;
    } cases[] = {
        {2, 1, 9, {2, 2, {1, 9, 3, 4}}, nullptr},
        {1, 2, -5, {2, 2, {1, 2, -5, 4}}, nullptr},
        {0, 1, 9, {2, 2, {0, 0, 0, 0}}, "index 1 too small"},
        {3, 1, 9, {2, 2, {0, 0, 0, 0}}, "index 1 too big"},
        {1, 0, 9, {2, 2, {0, 0, 0, 0}}, "index 2 too small"},
        {1, 3, 9, {2, 2, {0, 0, 0, 0}}, "index 2 too big"},
        {-1, 1, 9, {2, 2, {0, 0, 0, 0}}, "index 1 too small"},
    };
    for (const Case &c : cases) {
        std::string what = "case " + std::to_string(&c - cases);
        Node *assign = make("indexedAssign");
        Node *source = matrixSource(square);
        link(scalarSource(c.column), assign, 1);
        link(scalarSource(c.row), assign, 2);
        link(source, assign, 3);
        link(scalarSource(c.value), assign, 4);
        declareOutput(assign, 2, 2);
        size_t boxes = recorder.boxes.size();
        run(assign);
        expectMatrix(contents(&assign->output), c.expected, what);
        // The source's matrix may feed other blocks, so the new value must go only into the
        // output.
        expectMatrix(contents(&source->output), square, what + ": the input is kept");
        if (c.message) {
            ASSERT_EQ(recorder.boxes.size(), boxes + 1) << what;
            EXPECT_EQ(recorder.boxes.back(), c.message) << what;
        } else {
            EXPECT_EQ(recorder.boxes.size(), boxes) << what;
        }
    }
}

// The three outputs are the value, its column and its row, with positions counted from 1. Equal
// elements are decided row by row: in 1 5 5 2 the 5 of row 1, column 2 wins, although storage
// order would meet the one in row 2 first.
TEST_F(MatrixBlockTest, ExtremeElementsAndTheirPlaces) {
    struct Case {
        const char *type;
        Mat input;
        double value, column, row;
    } cases[] = {
        {"maxElement", {2, 2, {1, 5, 5, 2}}, 5, 2, 1},
        {"minElement", {2, 2, {1, 5, 5, 2}}, 1, 1, 1},
        {"minElement", {2, 2, {3, -2, -2, 0}}, -2, 2, 1}, // row by row: the first wins
        {"maxElement", {3, 1, {-4, 7, 7}}, 7, 1, 2},
        {"maxElement", {1, 3, {-1, -3, -2}}, -1, 1, 1},
        // Beyond the float range the scan still starts from the first element.
        {"maxElement", {1, 2, {-1e39, -5e38}}, -5e38, 2, 1},
        {"minElement", {2, 1, {1e39, 5e38}}, 5e38, 1, 2},
        {"maxElement", {1, 2, {-INFINITY, -INFINITY}}, -INFINITY, 1, 1},
        {"minElement", {1, 1, {INFINITY}}, INFINITY, 1, 1},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.type) + " case " + std::to_string(&c - cases);
        Node *block = make(c.type);
        link(matrixSource(c.input), block);
        run(block);
        EXPECT_EQ(out(block, 1), c.value) << what;
        EXPECT_EQ(out(block, 2), c.column) << what;
        EXPECT_EQ(out(block, 3), c.row) << what;
    }
    Node *unfed = make("maxElement");
    // Presets value and column to 3, to show which of them an unfed block changes.
    doubleToSignal(getOutputSignal(unfed, 1), 3);
    doubleToSignal(getOutputSignal(unfed, 2), 3);
    run(unfed);
    EXPECT_EQ(out(unfed, 1), 0.0);
    EXPECT_EQ(out(unfed, 2), 3.0) << "only the value is reset";
}

// ---- Vector routing -----------------------------------------------------------------

TEST_F(MatrixBlockTest, ScalarToVecFillsRowByRow) {
    // Too few inputs leave the last places at 0, and inputs beyond the size of the output are
    // ignored.
    struct Case {
        int inputs;
        Mat declared;
        Mat expected;
    } cases[] = {
        {6, {2, 3, {}}, {2, 3, {1, 2, 3, 4, 5, 6}}},
        {4, {2, 3, {}}, {2, 3, {1, 2, 3, 4, 0, 0}}},
        {6, {2, 2, {}}, {2, 2, {1, 2, 3, 4}}},
        {3, {3, 1, {}}, {3, 1, {1, 2, 3}}},
    };
    for (const Case &c : cases) {
        std::string what = "case " + std::to_string(&c - cases);
        Node *bundle = make("scalarToVec", c.inputs, 1);
        for (int i = 1; i <= c.inputs; ++i)
            link(scalarSource(i), bundle, i);
        declareOutput(bundle, c.declared.rows, c.declared.cols);
        run(bundle);
        expectMatrix(contents(&bundle->output), c.expected, what);
    }
}

TEST_F(MatrixBlockTest, VecToScalarSplitsRowByRow) {
    struct Case {
        Mat input;
        int outputs;
        std::vector<double> expected; // 99: unchanged
        const char *message;          // of the run start
    } cases[] = {
        {{2, 2, {1, 2, 3, 4}}, 4, {1, 2, 3, 4}, nullptr},
        {{2, 3, {1, 2, 3, 4, 5, 6}}, 4, {1, 2, 3, 4}, nullptr},
        {{3, 1, {7, 8, 9}}, 2, {7, 8}, nullptr},
        {{1, 3, {7, 8, 9}}, 3, {7, 8, 9}, nullptr},
        {{2, 2, {1, 2, 3, 4}}, 5, {1, 2, 3, 4, 99}, "Too many outputs for input vector size"},
        // A short vector fills what it has; the rest keep their values.
        {{2, 0, {5, 6}}, 3, {5, 6, 99}, "Too many outputs for input vector size"},
    };
    for (const Case &c : cases) {
        std::string what = "case " + std::to_string(&c - cases);
        Node *split = make("vecToScalar", 1, c.outputs);
        link(matrixSource(c.input), split);
        // vecToScalarInit() is called directly here and looks at the connected matrix, so the
        // inputs have to be bound first; run() would do that only later.
        bindNodeInputs(split);
        for (int k = 1; k <= c.outputs; ++k)
            doubleToSignal(getOutputSignal(split, k), 99);
        size_t boxes = recorder.boxes.size();
        EXPECT_EQ(vecToScalarInit(split), 0) << what;
        // The run start keeps the input's sizes in parameters 3 and 4, with a plain vector counted
        // as one column.
        EXPECT_EQ(*getParamPtr(split, 3), c.input.rows) << what;
        EXPECT_EQ(*getParamPtr(split, 4), c.input.cols ? c.input.cols : 1) << what;
        if (c.message) {
            ASSERT_EQ(recorder.boxes.size(), boxes + 1) << what;
            EXPECT_EQ(recorder.boxes.back(), c.message) << what;
            // The message has set the error flag. It is cleared so that the run below can show how
            // far the outputs are filled: the 2 x 2 input gives four of five, and the last stays
            // 99.
            split->flags &= uint8_t(~NF_ERROR);
        } else {
            EXPECT_EQ(recorder.boxes.size(), boxes) << what;
        }
        run(split);
        for (int k = 1; k <= c.outputs; ++k)
            EXPECT_EQ(out(split, k), c.expected[size_t(k - 1)]) << what << " output " << k;
    }

    Node *scalarFed = make("vecToScalar");
    link(scalarSource(1), scalarFed);
    bindNodeInputs(scalarFed);
    size_t boxes = recorder.boxes.size();
    // The hook gives its usual answer even though the connection is wrong; the problem shows in
    // the message, and in the result 1 of the direct call below.
    EXPECT_EQ(start(scalarFed), START_THEN_TAIL);
    ASSERT_EQ(recorder.boxes.size(), boxes + 1);
    EXPECT_EQ(recorder.boxes.back(), "Unexpected scalar to vector connection");
    scalarFed->flags &= uint8_t(~NF_ERROR);
    EXPECT_EQ(vecToScalarInit(scalarFed), 1);
}

// ---- Buffer ---------------------------------------------------------------------------

TEST_F(MatrixBlockTest, BufferSamplesAtItsIntervalNewestFirst) {
    // The start time goes into the first sampling time, so it is fixed here for the check of
    // lastSample.
    simSettings.startTime = 0;
    Node *source = scalarSource(0);
    Node *buffer = make("buffer");
    link(source, buffer);
    // Four places and an interval of 0.1, as the record shows after the start.
    buffer->text = gstrdup("4;0.1");
    declareOutput(buffer, 1, 4);
    // Filled with 5 so that the clearing at run start can be seen.
    matFill(buffer->output.v.m, 5.0);
    bindNodeInputs(buffer);
    EXPECT_EQ(start(buffer), START_THEN_TAIL);
    auto *record = static_cast<BufferRecord *>(buffer->typeRecord);
    EXPECT_EQ(record->count, 4);
    EXPECT_EQ(record->timeStep, 0.1);
    EXPECT_EQ(record->marker, -1);
    // One interval before the start time: 0 - 0.1. The first sample is therefore due at time 0
    // already.
    EXPECT_DOUBLE_EQ(record->lastSample, -0.1);
    expectMatrix(contents(&buffer->output), {1, 4, {0, 0, 0, 0}}, "cleared at run start");

    // Step 0.05: every second step samples; x_k is the input of step k.
    std::vector<double> taken;
    // Samples fall at k = 0, 2, 4, 6 and 8. Five samples go into four places, so the oldest, 100,
    // has dropped out and 108 stands first.
    for (int k = 0; k <= 8; ++k) {
        simSettings.currentTime = 0.05 * k;
        source->output.v.d = 100 + k;
        run(buffer);
        taken.push_back(buffer->output.v.m->elements[0]);
    }
    expectMatrix(contents(&buffer->output), {1, 4, {108, 106, 104, 102}}, "after five samples");
    EXPECT_EQ(taken, (std::vector<double>{100, 100, 102, 102, 104, 104, 106, 106, 108}));

    // No sample in an intermediate stage of the integration.
    simSettings.currentTime = 0.5;
    simSettings.integStage = 1;
    source->output.v.d = 1;
    run(buffer);
    EXPECT_EQ(buffer->output.v.m->elements[0], 108);
    simSettings.integStage = 0;
    run(buffer);
    EXPECT_EQ(buffer->output.v.m->elements[0], 1);

    // A further run keeps the samples but samples at once again.
    getKindRunHooks(buffer->kind).rerun(buffer);
    expectMatrix(contents(&buffer->output), {1, 4, {1, 108, 106, 104}}, "kept by a further run");
    // Time goes back from 0.5 to 0. Measured from the old sample nothing would be due for a long
    // while, so the 2 arriving at once shows that the rerun hook has reset the sampling time.
    simSettings.currentTime = 0;
    source->output.v.d = 2;
    run(buffer);
    EXPECT_EQ(buffer->output.v.m->elements[0], 2);
}

// ---- Variables ------------------------------------------------------------------------

// Outside flatten mode a variable reads its input and writes the cell its
// readers share.
class VariableBlockTest : public MatrixBlockTest {
  protected:
    // The base fixture is set up first and torn down last, so the flatten mode is changed and
    // restored while it is in place.
    void SetUp() override {
        MatrixBlockTest::SetUp();
        // The call returns the mode it replaces. The mode is global, so TearDown() puts that value
        // back for the tests that follow.
        previousFlatten = setFlattenCompounds(0);
    }
    void TearDown() override {
        setFlattenCompounds(previousFlatten);
        MatrixBlockTest::TearDown();
    }
    int previousFlatten = 1;
};

// The variable takes its type from the input at run start, and its cell must keep everything the
// type carries: the imaginary part, or the raw value and the word length.
TEST_F(VariableBlockTest, AVariableCopiesItsInputByItsType) {
    struct Case {
        int type;
        SIGNAL input;
        double real;
        double imaginary; // complex only
        int raw;          // integer variables only
    };
    SIGNAL complexValue{};
    complexValue.type = T_COMPLEX_SCALAR;
    complexValue.v.d = 1.5;
    complexValue.x.im = -2.5;
    SIGNAL doubleValue{};
    doubleValue.type = T_DOUBLE;
    doubleValue.v.d = 3.25;
    SIGNAL intValue{};
    intValue.type = T_INT;
    intValue.v.i = -7;
    SIGNAL scaledValue{};
    scaledValue.type = T_SCALED_INT;
    // With 4 of the 8 bits behind the radix point, the raw value 40 stands for 40 / 16 = 2.5.
    scaledValue.v.si.radixPoint = 4;
    scaledValue.v.si.wordLength = 8;
    scaledValue.v.si.value = 40; // 2.5
    const Case cases[] = {
        {T_COMPLEX_SCALAR, complexValue, 1.5, -2.5, 0},
        {T_DOUBLE, doubleValue, 3.25, 0, 0},
        {T_INT, intValue, -7, 0, -7},
        {T_SCALED_INT, scaledValue, 2.5, 0, 40},
    };
    for (const Case &c : cases) {
        std::string what = "type " + std::to_string(c.type);
        Node *source = make("const");
        source->dataType = uint8_t(c.type);
        source->output = c.input;
        // The assignment before this replaced the whole cell, owner included, so the owner is set
        // again.
        source->output.owner = source;
        outTab(source)->dataType = uint32_t(c.type);
        Node *variable = make("variable");
        // Each case gets its own name, because variables of one name share a cell and the types
        // would mix.
        setNodeName(variable, ("v" + std::to_string(c.type)).c_str());
        link(source, variable);
        bindNodeInputs(variable);
        ASSERT_NE(sharedOutputOf(variable), nullptr) << what;
        EXPECT_EQ(start(variable), START_THEN_TAIL) << what;
        EXPECT_EQ(variable->dataType, c.type) << what;
        // This is the shared cell that readers of the variable see, so the checks below look at it
        // and not at the block's own output.
        SIGNAL *cell = getOutputSignal(variable, 1);
        EXPECT_EQ(cell->type, c.type) << what;
        run(variable);
        EXPECT_EQ(signalToDouble(cell), c.real) << what;
        if (c.type == T_COMPLEX_SCALAR) {
            EXPECT_EQ(cell->x.im, c.imaginary) << "imaginary part kept";
        }
        if (c.type == T_SCALED_INT) {
            EXPECT_EQ(cell->v.si.value, c.raw) << what;
            EXPECT_EQ(cell->v.si.wordLength, 8) << what;
        }
        if (c.type == T_INT) {
            EXPECT_EQ(cell->v.i, c.raw) << what;
        }
    }

    // An integer variable fed a scaled value stores its raw value.
    Node *scaled = make("const");
    scaled->output = scaledValue;
    scaled->output.owner = scaled;
    Node *whole = make("variable");
    setNodeName(whole, "w");
    link(scaled, whole);
    bindNodeInputs(whole);
    // The type is set by hand on both the block and its cell, and the start hook is not called,
    // since it would take over the input's scaled type. The variable then receives the raw 40, not
    // 2.5 cut to 2.
    whole->dataType = T_INT;
    getOutputSignal(whole, 1)->type = T_INT;
    run(whole);
    EXPECT_EQ(getOutputSignal(whole, 1)->v.i, 40);
}

// An unfed variable is reset to 0 on a run, so the 4 stored before must go.
TEST_F(VariableBlockTest, AnUnfedVariableIsZeroAndAStringVariableIsLeftAlone) {
    Node *unfed = make("variable");
    setNodeName(unfed, "u");
    bindNodeInputs(unfed);
    SIGNAL *cell = getOutputSignal(unfed, 1);
    cell->type = T_DOUBLE;
    cell->v.d = 4;
    run(unfed);
    EXPECT_EQ(cell->v.d, 0.0);

    Node *text = make("const");
    setStringOutput(text, "abc");
    Node *named = make("variable");
    setNodeName(named, "s");
    link(text, named);
    bindNodeInputs(named);
    named->dataType = T_STRING;
    SIGNAL *stringCell = getOutputSignal(named, 1);
    stringCell->type = T_STRING;
    // Starts as null, so any write by the run would show; the input holds "abc".
    stringCell->v.s = nullptr;
    run(named);
    EXPECT_EQ(stringCell->v.s, nullptr) << "a string variable is not written";
    // The string is released here and the cell turned back into a number, so nothing later treats
    // it as a string.
    freeSignalString(&text->output);
    text->output.type = T_DOUBLE;
}

} // namespace
