// The arithmetic, Boolean and conversion blocks: each catalogue block is
// wired to source cells of the types a case names and run through the
// execution list, then its output cell is compared.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/arithmetic_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// As an expected value it is matched with isnan in expectNumber, since NaN compares unequal even
// to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest finite double, which max and min start from: without inputs they give it back,
// negated for max.
constexpr double kLargest = 1.7976931348623157e308;
constexpr int kKeep = -1;        // leave the block's data type as made
constexpr int kUnconnected = -2; // a source spec that leaves the tab open

// A cell value: what a source holds or what an output must hold.
struct Value {
    int type = T_DOUBLE;
    // Serves doubles and floats, and is the real part of a complex value.
    double d = 0.0;
    double im = 0.0;
    // Serves the whole-number types and the raw number of a scaled one. An unsigned long of
    // 4294967295 is written as -1 here, since the cells are compared as signed 32-bit numbers.
    int32_t i = 0;
    std::string text;
    uint8_t radixPoint = 0;
    uint8_t wordLength = 0;
    double tolerance = 0.0; // 0: exact
};

Value D(double x, double tolerance = 0.0) {
    Value v;
    v.d = x;
    v.tolerance = tolerance;
    return v;
}
// The number stays a double and is not rounded to float here, so a case whose value has no exact
// float must round it itself, as double(0.1f) does.
Value F(double x) {
    Value v = D(x);
    v.type = T_FLOAT;
    return v;
}
// The type does not narrow n: a case gives the number left after wrapping, such as -56 for 200 in
// a char.
Value I(int32_t n, int type = T_INT) {
    Value v;
    v.type = type;
    v.i = n;
    return v;
}
Value S(const char *text) {
    Value v;
    v.type = T_STRING;
    v.text = text;
    return v;
}
// The one tolerance applies to both parts.
Value C(double re, double im, double tolerance = 0.0) {
    Value v;
    v.type = T_COMPLEX_SCALAR;
    v.d = re;
    v.im = im;
    v.tolerance = tolerance;
    return v;
}
// The radix point counts the bits before the point, so the value is raw / 2^(wordLength -
// radixPoint). Q(8, 16, 384) is 384 / 256 = 1.5 and Q(4, 16, 8192) is 8192 / 4096 = 2.
Value Q(int radixPoint, int wordLength, int32_t raw) {
    Value v;
    v.type = T_SCALED_INT;
    v.radixPoint = uint8_t(radixPoint);
    v.wordLength = uint8_t(wordLength);
    v.i = raw;
    return v;
}
// build() still makes a tab for this input but wires nothing to it, which shows what a block reads
// from an open tab.
Value Open() {
    Value v;
    v.type = kUnconnected;
    return v;
}

void expectNumber(double got, double want, double tolerance, const char *what) {
    // NaN has to be sorted out first, because both comparisons below would fail on it even when it
    // is the right answer.
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << " " << got;
    else if (tolerance > 0)
        EXPECT_NEAR(got, want, tolerance) << what;
    else
        EXPECT_EQ(got, want) << what;
}

// The type is checked before the value because it decides which member of the cell may be read. A
// failed ASSERT leaves only this function, so the calling test goes on to its next check.
void expectCell(const SIGNAL *cell, const Value &want) {
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->type, want.type);
    switch (want.type) {
    case T_DOUBLE:
    case T_FLOAT:
        expectNumber(cell->v.d, want.d, want.tolerance, "value");
        break;
    case T_COMPLEX_SCALAR:
        expectNumber(cell->v.d, want.d, want.tolerance, "real part");
        expectNumber(cell->x.im, want.im, want.tolerance, "imaginary part");
        break;
    case T_STRING:
        ASSERT_NE(cell->v.s, nullptr);
        EXPECT_STREQ(cell->v.s->text, want.text.c_str());
        // The text comparison stops at the first zero byte, so the stored length is checked on its
        // own.
        EXPECT_EQ(cell->v.s->length, int32_t(want.text.size()));
        break;
    case T_SCALED_INT:
        EXPECT_EQ(cell->v.si.radixPoint, want.radixPoint);
        EXPECT_EQ(cell->v.si.wordLength, want.wordLength);
        EXPECT_EQ(cell->v.si.value, want.i);
        break;
    // The remaining types used here are whole numbers, all held in v.i.
    default:
        EXPECT_EQ(cell->v.i, want.i);
        break;
    }
}

// One block: its inputs, the tab labels ('.' keeps the default), its data
// type (and output cell type when that differs) and the output it must give.
struct BlockCase {
    const char *type;
    // One tab is made for each entry, so an empty list asks for a block without inputs.
    std::vector<Value> inputs;
    Value expected;
    int dataType = kKeep;
    int outputType = kKeep;
    // May be shorter than the inputs; tabs past its end keep their default label.
    const char *labels = "";
    bool presetFormat = true; // a scaled output starts in the expected format
};

// Cases pass through build(), run() and expectCell(). Input cells are filled by hand on const
// blocks that are never executed, so the block under test reads exactly the values written. Tests
// that expect an error flag or a message call these helpers themselves, because runCases() demands
// that neither appears.
class ArithmeticBlockTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        // Both settings change what blocks report: a reciprocal of zero is silent on the first
        // pass, and convert checks ranges only with the warning on. Tests that need either switch
        // it on themselves.
        simSettings.firstPass = 0;
        simSettings.warnNumericOverflow = 0;
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *node = static_cast<Node *>(nodes->items[i]);
            // Texts are released before the base teardown, and the cell becomes a plain double so
            // that nothing takes it for a text afterwards. Nodes marked as sharing an output are
            // passed over.
            if (node && !(node->flags2 & NF2_SHARED_OUTPUT) && node->output.type == T_STRING) {
                freeSignalString(&node->output);
                node->output.type = T_DOUBLE;
            }
        }
        EngineBlockTest::TearDown();
    }

    // A const block whose output cell holds the value.
    Node *source(const Value &value) {
        // run() executes only the block under test, so this cell keeps its value over all steps,
        // and a test can change it between runs.
        Node *node = make("const");
        SIGNAL &cell = node->output;
        switch (value.type) {
        case T_STRING:
            // A text needs its own record, which this call makes; the other types are written
            // straight into the cell.
            setStringOutput(node, value.text.c_str());
            break;
        case T_DOUBLE:
        case T_FLOAT:
            cell.type = uint8_t(value.type);
            cell.v.d = value.d;
            break;
        case T_COMPLEX_SCALAR:
            cell.type = T_COMPLEX_SCALAR;
            cell.v.d = value.d;
            cell.x.im = value.im;
            break;
        case T_SCALED_INT:
            cell.type = T_SCALED_INT;
            cell.v.si = {value.radixPoint, value.wordLength, {}, value.i};
            break;
        default:
            cell.type = uint8_t(value.type);
            cell.v.i = value.i;
            break;
        }
        return node;
    }

    Node *matrixSource(int rows, int cols, std::vector<double> values) {
        Node *node = make("const");
        declareSignalMatrix(&node->output, rows, cols);
        // Copies as many numbers as the list holds, so the list must have exactly rows times cols
        // entries. They are in storage order, the same order in which elements() reads them back.
        std::memcpy(node->output.v.m->elements, values.data(), values.size() * sizeof(double));
        return node;
    }

    // A catalogue block with one tab per input, sources wired to them.
    Node *build(const BlockCase &c) {
        Node *block = make(c.type, int(c.inputs.size()));
        // Comes before the format is preset, because the preset below applies only when the output
        // cell is already scaled.
        if (c.dataType != kKeep) engineSetNodeDataType(block, c.dataType);
        if (c.outputType != kKeep) setSignalType(&block->output, c.outputType);
        // The expected format is copied but not the value, so the case still has to compute the
        // raw number itself.
        if (c.presetFormat && block->output.type == T_SCALED_INT &&
            c.expected.type == T_SCALED_INT) {
            block->output.v.si.radixPoint = c.expected.radixPoint;
            block->output.v.si.wordLength = c.expected.wordLength;
        }
        // The list counts from 0 and the tabs from 1, hence k + 1 for both the wire and the label.
        for (size_t k = 0; k < c.inputs.size(); ++k) {
            if (c.inputs[k].type != kUnconnected) link(source(c.inputs[k]), block, int(k) + 1);
            if (k < std::strlen(c.labels) && c.labels[k] != '.')
                in(block, int(k) + 1)->label = c.labels[k];
        }
        return block;
    }

    void run(Node *block, int steps = 1) {
        // Binding is repeated on each call so that wires added since the last run are seen.
        bindNodeInputs(block);
        void *items[1];
        List list = single(items, block);
        // The inputs stay the same from step to step, so extra steps show whether a block wrongly
        // carries its last output over or repeats a message.
        for (int i = 0; i < steps; ++i)
            executeNodeList(&list);
    }

    void runCases(const std::vector<BlockCase> &cases) {
        for (const BlockCase &c : cases) {
            // The reference points into the vector, so its distance from the start is the case's
            // index.
            SCOPED_TRACE(std::string(c.type) + " case " + std::to_string(&c - cases.data()));
            Node *block = build(c);
            run(block);
            expectCell(&block->output, c.expected);
            EXPECT_FALSE(block->flags & NF_ERROR);
        }
        // The streamed part is evaluated only when the check fails, and then there is a first box
        // to show.
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front();
    }

    static MATRIX *outputMatrix(Node *block) {
        // Any other output type gives null. elements() turns that into an empty list, so a
        // comparison fails instead of reading a wrong member.
        return block->output.type == T_MAT_DOUBLE ? block->output.v.m : nullptr;
    }
    static std::vector<double> elements(const MATRIX *m) {
        if (!m) return {};
        // A column count of 0 is read as one column.
        int cols = m->cols ? m->cols : 1;
        return std::vector<double>(m->elements, m->elements + size_t(m->rows) * size_t(cols));
    }
    // A matrix block of the type with the sources wired in order.
    Node *matrixBlock(const char *type, std::vector<Node *> sources) {
        // One input tab per source, wired in list order, so sources[0] sits on tab 1.
        Node *block = make(type, int(sources.size()));
        makeNodeMatrix(block);
        for (size_t k = 0; k < sources.size(); ++k)
            link(sources[k], block, int(k) + 1);
        return block;
    }
};

// ---- Sums ----------------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, SummingJunctionAddsOrSubtractsByTabLabel) {
    // In the integer case 7 - 2.5 = 4.5 is cut to 4; cutting 2.5 first would give 5. The open tab
    // labelled minus leaves 5 + 3 = 8 alone. In the scaled case 3.5 becomes 3.5 x 256 = 896.
    runCases({
        {"summingJunction", {D(5), D(3)}, D(2), kKeep, kKeep, "+-"},
        {"summingJunction", {D(5), D(3), Open()}, D(8), kKeep, kKeep, "++-"},
        {"summingJunction", {D(1.5), D(2.25)}, D(3.75)},
        {"summingJunction", {F(1.5), D(-3)}, F(-1.5), T_FLOAT},
        // Strings are joined in input order; the signs are ignored.
        {"summingJunction", {S("ab"), S("cd")}, S("abcd"), T_STRING, kKeep, "+-"},
        {"summingJunction", {C(1, 2), C(0.5, 1), D(3)}, C(3.5, 1), T_COMPLEX_SCALAR, kKeep, "+-+"},
        {"summingJunction", {I(7), D(2.5)}, I(4), T_INT, kKeep, "+-"},
        {"summingJunction", {I(-3, T_CHAR), I(40000, T_USHORT)}, I(39997), T_INT},
        // Scaled inputs count by their value (1.5 + 2 in radix 8 of 16 bits).
        {"summingJunction", {Q(8, 16, 384), Q(4, 16, 8192)}, Q(8, 16, 896), T_SCALED_INT},
        // A text input adds nothing to a number.
        {"summingJunction", {D(4), S("12")}, I(4), T_INT},
    });
}

TEST_F(ArithmeticBlockTest, StringSumStartsAfreshEachStep) {
    Node *block = build({"summingJunction", {S("ab"), S("cd")}, S("abcd"), T_STRING});
    // Joining onto the last output instead of starting from nothing would leave the text repeated
    // after three steps.
    run(block, 3);
    expectCell(&block->output, S("abcd"));
}

TEST_F(ArithmeticBlockTest, MatrixSumAddsMatricesElementwiseAndScalarsToEveryElement) {
    Node *a = matrixSource(2, 2, {1, 3, 2, 4});
    Node *b = matrixSource(2, 2, {1, 1, 1, 1});
    Node *ten = source(D(10));
    Node *block = matrixBlock("summingJunction", {a, b, ten});
    // The first element is 1 - 1 + 10 = 10 and the second 3 - 1 + 10 = 12. The two steps below
    // must give the same result as one.
    in(block, 2)->label = '-';
    run(block, 2);
    ASSERT_NE(outputMatrix(block), nullptr);
    EXPECT_EQ(outputMatrix(block)->rows, 2);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{10, 12, 11, 13}));

    // A subtracted first matrix is negated.
    Node *first = matrixBlock("summingJunction", {a, ten});
    // Here the first element is -1 + 10 = 9.
    in(first, 1)->label = '-';
    run(first);
    EXPECT_EQ(elements(outputMatrix(first)), (std::vector<double>{9, 7, 8, 6}));
}

TEST_F(ArithmeticBlockTest, MatrixSumWithoutMatrixInputHoldsTheScalarSum) {
    Node *block = matrixBlock("summingJunction", {source(D(2)), source(D(3))});
    // No input brings a shape, so the output is declared 2 by 1 by hand, and each element must
    // hold 2 + 3 = 5.
    declareSignalMatrix(&block->output, 2, 1);
    run(block, 3);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{5, 5}))
        << "steps do not accumulate";
}

// ---- Products and quotients ------------------------------------------------------------

TEST_F(ArithmeticBlockTest, ProductMultipliesByDataType) {
    // With integer data 2.5 x 3 = 7.5 is cut to 7, where cutting the input first would give 6. The
    // complex case is (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i, and an open tab leaves the number
    // as it is.
    runCases({
        {"*", {D(2), D(3), D(4)}, D(24)},
        {"*", {D(3), Open()}, D(3)}, // an open tab reads 1
        {"*", {D(2.5), D(3)}, I(7), T_INT},
        {"*", {D(2), C(1, 1)}, C(2, 2), T_COMPLEX_SCALAR},
        {"*", {C(1, 2), C(3, -1)}, C(5, 5), T_COMPLEX_SCALAR},
        {"*", {C(1, 2), Open()}, C(1, 2), T_COMPLEX_SCALAR},
    });
}

TEST_F(ArithmeticBlockTest, MatrixProductIsElementwiseAndScaled) {
    Node *a = matrixSource(2, 2, {1, 2, 3, 4});
    Node *b = matrixSource(2, 2, {2, 4, 6, 8});
    // The last element is 4 x 0.5 x 8 x 3 = 48: matrices multiply element by element and the
    // scalars 0.5 and 3 scale the result, wherever they stand among the inputs.
    Node *block = matrixBlock("*", {a, source(D(0.5)), b, source(I(3))});
    run(block);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{3, 12, 27, 48}));

    // Without a matrix input every element is the scalar product.
    Node *scalars = matrixBlock("*", {source(D(2)), source(I(-3))});
    // Without a matrix input the shape has to be there already, so it is declared by hand.
    declareSignalMatrix(&scalars->output, 3, 1);
    run(scalars);
    EXPECT_EQ(elements(outputMatrix(scalars)), (std::vector<double>{-6, -6, -6}));
}

TEST_F(ArithmeticBlockTest, DivideByDataType) {
    // Whole results are cut towards zero: 3.5 gives 3 and -3.5 gives -3. The scaled quotient loses
    // its fraction too, 3 x 256 = 768 instead of 896 for 3.5. The complex one is (3 - 4i)(1 - 2i)
    // / 5 = -1 - 2i.
    runCases({
        {"/", {D(7), D(2)}, D(3.5)},
        {"/", {D(7), D(2)}, I(3), T_INT},
        {"/", {D(-7), D(2)}, I(-3, T_SHORT), T_SHORT},
        // The integer part in the output's format: 3 in radix 8 of 16 bits.
        {"/", {D(7), D(2)}, Q(8, 16, 768), T_SCALED_INT},
        {"/", {C(3, -4), C(1, 2)}, C(-1, -2), T_COMPLEX_SCALAR},
        {"/", {C(3, -4), D(2)}, C(1.5, -2), T_COMPLEX_SCALAR},
    });
}

TEST_F(ArithmeticBlockTest, DivideByZeroReportsOnceAndKeepsTheOutput) {
    Node *divisor = source(D(2));
    Node *block = make("/");
    link(source(D(9)), block, 1);
    link(divisor, block, 2);
    run(block);
    EXPECT_EQ(block->output.v.d, 4.5);
    // Three steps with a zero divisor must bring one message in all, set the error flag and leave
    // the 4.5 from the good step in the cell.
    divisor->output.v.d = 0;
    run(block, 3);
    // A failed size check must end the test, since the next line reads the first box.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Divide by zero");
    EXPECT_TRUE(block->flags & NF_ERROR);
    EXPECT_EQ(block->output.v.d, 4.5);
}

TEST_F(ArithmeticBlockTest, MatrixDivideTakesEitherSideAsMatrix) {
    Node *a = matrixSource(2, 1, {6, 9});
    Node *b = matrixSource(2, 1, {2, 3});
    // Element by element: 6 / 2 and 9 / 3.
    Node *both = matrixBlock("/", {a, b});
    run(both);
    EXPECT_EQ(elements(outputMatrix(both)), (std::vector<double>{3, 3}));

    Node *byScalar = matrixBlock("/", {a, source(D(3))});
    run(byScalar);
    EXPECT_EQ(elements(outputMatrix(byScalar)), (std::vector<double>{2, 3}));

    // The scalar is divided by each element, 18 / 2 = 9 and 18 / 3 = 6, so the order of the inputs
    // counts.
    Node *scalarOver = matrixBlock("/", {source(D(18)), b});
    run(scalarOver);
    EXPECT_EQ(elements(outputMatrix(scalarOver)), (std::vector<double>{9, 6}));

    // Only the first tab is wired, so there is no divisor to work with.
    Node *missing = make("/");
    makeNodeMatrix(missing);
    setInputsMatrix(missing, 1);
    link(a, missing, 1);
    run(missing);
    EXPECT_EQ(outputMatrix(missing), nullptr) << "a missing input computes nothing";
}

TEST_F(ArithmeticBlockTest, ReciprocalOfScalarsComplexAndMatrices) {
    // The complex case is 1 / 2i = -0.5i. Halves and quarters are exact in binary, so no tolerance
    // is needed.
    runCases({
        {"1/X", {D(4)}, D(0.25)},
        {"1/X", {D(-0.5)}, D(-2)},
        {"1/X", {C(0, 2)}, C(0, -0.5), T_COMPLEX_SCALAR},
    });
    Node *block = matrixBlock("1/X", {matrixSource(3, 1, {2, -4, 0.5})});
    run(block);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{0.5, -0.25, 2}));
}

TEST_F(ArithmeticBlockTest, ReciprocalOfZeroIsSilentOnTheFirstPassOnly) {
    Node *block = build({"1/X", {D(0)}, D(0)});
    // The 7 is a mark: a zero input has to leave it in place both on the first pass and after it.
    block->output.v.d = 7;
    simSettings.firstPass = 1;
    run(block);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_FALSE(block->flags & NF_ERROR);
    EXPECT_EQ(block->output.v.d, 7);
    simSettings.firstPass = 0;
    // After the first pass the same zero is reported, once for the two steps.
    run(block, 2);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Divide by zero");
    EXPECT_EQ(block->output.v.d, 7);
}

// ---- Sign and magnitude ------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, NegateAbsAndIntByInputType) {
    // Negating INT32_MIN gives it back, since 2147483648 does not fit an int. abs of a complex
    // number works on each part, so (-3, -4) gives (3, 4) and not 5. A text is read as a number.
    // int cuts towards zero, -2.7 to -2, and puts out a double even for an integer input.
    runCases({
        {"-X", {D(2.5)}, D(-2.5)},
        {"-X", {I(-7)}, I(7), T_INT},
        {"-X", {I(INT32_MIN)}, I(INT32_MIN), T_INT},
        {"-X", {Q(8, 16, 384)}, Q(8, 16, -384), T_SCALED_INT},
        {"-X", {C(1, -2)}, C(-1, 2), T_COMPLEX_SCALAR},
        {"abs", {D(-2.5)}, D(2.5)},
        {"abs", {I(-5)}, I(5), T_INT},
        {"abs", {I(-5, T_SHORT)}, I(5, T_SHORT), T_SHORT},
        {"abs", {Q(4, 12, -100)}, Q(4, 12, 100), T_SCALED_INT},
        {"abs", {C(-3, -4)}, C(3, 4), T_COMPLEX_SCALAR},
        {"abs", {S("-1.5")}, D(1.5)},
        {"int", {D(2.7)}, D(2)},
        {"int", {D(-2.7)}, D(-2)},
        {"int", {I(9)}, D(9)},
    });
}

TEST_F(ArithmeticBlockTest, AbsOfTheMostNegativeScaledValueMarksTheBlockSilently) {
    // The positive counterpart does not fit 32 bits, so the raw value stays as it is. The block is
    // flagged without a message, which is why this case cannot go through runCases().
    Node *block = build({"abs", {Q(0, 32, INT32_MIN)}, Q(0, 32, INT32_MIN), T_SCALED_INT});
    run(block);
    expectCell(&block->output, Q(0, 32, INT32_MIN));
    EXPECT_TRUE(block->flags & NF_ERROR);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ArithmeticBlockTest, NegateAndAbsOfMatrices) {
    Node *m = matrixSource(2, 1, {-1.5, 2});
    // Both blocks read the same source cell.
    Node *negate = matrixBlock("-X", {m});
    Node *magnitude = matrixBlock("abs", {m});
    run(negate);
    run(magnitude);
    EXPECT_EQ(elements(outputMatrix(negate)), (std::vector<double>{1.5, -2}));
    EXPECT_EQ(elements(outputMatrix(magnitude)), (std::vector<double>{1.5, 2}));
}

TEST_F(ArithmeticBlockTest, SignOfEveryKindOfInput) {
    // NaN is neither above zero nor equal to it and ends up as -1. The scaled cases switch the
    // format preset off: in radix 16 of 16 bits there is no fraction, so raw 1 is the value 1.
    runCases({
        {"sign", {D(3)}, D(1)},
        {"sign", {D(0)}, D(0)},
        {"sign", {D(-0.1)}, D(-1)},
        {"sign", {D(kNaN)}, D(-1)},
        {"sign", {I(-9)}, I(-1), T_INT},
        {"sign", {D(4)}, Q(16, 16, 1), T_SCALED_INT, kKeep, "", false},
        {"sign", {D(-4)}, Q(16, 16, -1), T_SCALED_INT, kKeep, "", false},
    });
    // sign is no matrix-capable block while editing; its step still takes one.
    Node *block = make("sign");
    link(matrixSource(3, 1, {-2, 0, 5}), block);
    // The data type and the output cell's type are set directly here, bypassing the helpers the
    // other matrix tests use.
    block->dataType = T_MAT_DOUBLE;
    setSignalType(&block->output, T_MAT_DOUBLE);
    run(block);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{-1, 0, 1}));
}

// ---- Gain and powers ---------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, GainScalesEveryInputType) {
    std::vector<BlockCase> cases = {
        {"gain", {D(2)}, D(5)},
        {"gain", {I(3)}, I(7), T_INT},
        {"gain", {Q(8, 16, 384)}, D(3.75)}, // 1.5 x 2.5 into a double output
        {"gain", {C(1, -2)}, C(2.5, -5), T_COMPLEX_SCALAR},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.dataType);
        // The gain is a parameter of the block and can be set only once the block exists, so these
        // cases do not go through runCases(). With 2.5 the integer 3 gives 7.5, cut to 7.
        Node *block = build(c);
        *getParamPtr(block, 1) = 2.5;
        run(block);
        expectCell(&block->output, c.expected);
    }
    // A negative gain flips both signs: 1 x -0.5 = -0.5 and -4 x -0.5 = 2.
    Node *block = matrixBlock("gain", {matrixSource(2, 1, {1, -4})});
    *getParamPtr(block, 1) = -0.5;
    run(block);
    EXPECT_EQ(elements(outputMatrix(block)), (std::vector<double>{-0.5, 2}));
}

TEST_F(ArithmeticBlockTest, PowerOfRealsAndComplexNumbers) {
    const double pi = 3.141592653589793;
    // A real power of a negative base needs a whole exponent, so -8 to the 1/3 is NaN and not -2.
    // The exponent 1e17 is even but far beyond 32 bits, and -1 to it must still give 1. The
    // complex root checks out as (2 + i)(2 + i) = 3 + 4i.
    runCases({
        {"pow", {D(-1), D(3)}, D(-1)},
        {"pow", {D(-1), D(4)}, D(1)},
        {"pow", {D(-1), D(1e17)}, D(1)},
        {"pow", {D(0), D(0)}, D(1)},
        {"pow", {D(2), D(0.5)}, D(std::sqrt(2.0))},
        {"pow", {D(-8), D(1.0 / 3)}, D(kNaN)},
        {"pow", {D(2), D(10)}, I(1024), T_INT},
        {"pow", {C(0, 1), D(2)}, C(-1, 0, 1e-15), T_COMPLEX_SCALAR},
        {"pow", {C(3, 4), D(0.5)}, C(2, 1, 1e-15), T_COMPLEX_SCALAR},
        // i^i = e^(-pi/2); 2^i = cos(ln 2) + i sin(ln 2).
        {"pow", {C(0, 1), C(0, 1)}, C(std::exp(-pi / 2), 0, 1e-15), T_COMPLEX_SCALAR},
        {"pow",
         {D(2), C(0, 1)},
         C(std::cos(std::log(2.0)), std::sin(std::log(2.0)), 1e-15),
         T_COMPLEX_SCALAR},
    });
}

TEST_F(ArithmeticBlockTest, PowerWithOneInputTakesTheExponentParameter) {
    Node *block = build({"pow", {D(3)}, D(9)});
    // With a second input the exponent would come from there and not from the parameter.
    ASSERT_EQ(block->inputs.count, 1u);
    // run() only binds and executes, so the working parameters are loaded here. The exponent the
    // block is made with squares the input, 3 x 3 = 9; setting -1 afterwards gives 1/3.
    loadWorkingParams(block);
    run(block);
    expectCell(&block->output, D(9));
    *getParamPtr(block, 1) = -1;
    run(block);
    expectCell(&block->output, D(1.0 / 3));
}

TEST_F(ArithmeticBlockTest, MatrixPowers) {
    Node *base = matrixSource(2, 1, {2, 3});
    Node *exponents = matrixSource(2, 1, {3, 2});
    // The three blocks cover matrix to matrix, 2^3 and 3^2; matrix to scalar, 2^2 and 3^2; and
    // scalar to matrix, 2^3 and 2^2.
    Node *elementwise = matrixBlock("pow", {base, exponents});
    Node *byScalar = matrixBlock("pow", {base, source(D(2))});
    Node *scalarBase = matrixBlock("pow", {source(D(2)), exponents});
    run(elementwise);
    run(byScalar);
    run(scalarBase);
    EXPECT_EQ(elements(outputMatrix(elementwise)), (std::vector<double>{8, 9}));
    EXPECT_EQ(elements(outputMatrix(byScalar)), (std::vector<double>{4, 9}));
    EXPECT_EQ(elements(outputMatrix(scalarBase)), (std::vector<double>{8, 4}));
    EXPECT_TRUE(recorder.boxes.empty());

    // An exponent matrix of another shape is not read past its end.
    Node *mismatch = matrixBlock("pow", {base, matrixSource(1, 1, {2})});
    // The base has two elements and the exponent matrix one, so the block is marked as in error.
    run(mismatch);
    EXPECT_TRUE(mismatch->flags & NF_ERROR);
}

// ---- Conversion ----------------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, ConvertToEveryDataType) {
    Node *matrix = matrixSource(2, 1, {4.5, 1});
    // Without the range check the fraction is cut and the rest wraps: 200.7 becomes 200 - 256 =
    // -56, 40000 becomes 40000 - 65536 = -25536 and 70000.9 becomes 70000 - 65536 = 4464. A second
    // input supplies the imaginary part, which is 0 when it is missing.
    runCases({
        {"convert", {D(200.7)}, I(-56, T_CHAR), T_CHAR},
        {"convert", {D(-1)}, I(255, T_UCHAR), T_UCHAR},
        {"convert", {D(40000)}, I(-25536, T_SHORT), T_SHORT},
        {"convert", {D(70000.9)}, I(4464, T_USHORT), T_USHORT},
        {"convert", {D(-1)}, I(-1, T_ULONG), T_ULONG}, // 4294967295
        {"convert", {D(3e9)}, I(int32_t(3000000000u), T_ULONG), T_ULONG},
        {"convert", {D(-3.9)}, I(-3), T_INT},
        {"convert", {D(0.1)}, F(double(0.1f)), T_FLOAT},
        {"convert", {I(7)}, D(7)},
        {"convert", {I(-200, T_SHORT)}, I(56, T_CHAR), T_CHAR},
        {"convert", {I(-1, T_ULONG)}, D(4294967295.0)},
        {"convert", {S("12.5")}, D(12.5)},
        {"convert", {Q(8, 16, 384)}, D(1.5)},
        {"convert", {C(2.5, 9)}, D(2.5)},
        {"convert", {D(2.5)}, S("2.5"), T_STRING},
        {"convert", {D(1.5)}, Q(8, 16, 384), T_SCALED_INT},
        {"convert", {D(2), D(3)}, C(2, 3), T_COMPLEX_SCALAR},
        {"convert", {D(2)}, C(2, 0), T_COMPLEX_SCALAR},
    });
    // A matrix into a scalar conversion gives its first element.
    Node *fromMatrix = make("convert");
    link(matrix, fromMatrix);
    run(fromMatrix);
    expectCell(&fromMatrix->output, D(4.5));
}

TEST_F(ArithmeticBlockTest, ConvertRangeCheckWarnsOncePerRun) {
    struct RangeCase {
        int type;
        double input;
        const char *warning;
        Value expected;
    };
    // The narrow types are reported and still wrap: -3 gives 256 - 3 = 253, -40000 gives 65536 -
    // 40000 = 25536 and 65536 gives 0. int and long stop at the end of their range instead.
    const RangeCase cases[] = {
        {T_CHAR, 200.7, "char overflow", I(-56, T_CHAR)},
        {T_UCHAR, -3, "unsigned char underflow", I(253, T_UCHAR)},
        {T_SHORT, -40000, "short underflow", I(25536, T_SHORT)},
        {T_USHORT, 65536, "unsigned short overflow", I(0, T_USHORT)},
        {T_INT, 3e9, "int overflow", I(INT32_MAX)},
        {T_LONG, -3e9, "long underflow", I(INT32_MIN, T_LONG)},
        {T_FLOAT, 2e38, "float overflow", F(double(float(2e38)))},
    };
    simSettings.warnNumericOverflow = 1;
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.warning);
        // Emptied for each case so that the count of one below belongs to this block's two steps
        // alone.
        recorder.boxes.clear();
        Node *block = build({"convert", {D(c.input)}, c.expected, c.type});
        run(block, 2);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0], c.warning);
        expectCell(&block->output, c.expected);
    }
    recorder.boxes.clear();
    // 100 lies within -128 to 127, so even with the check on there is neither a message nor a
    // flag.
    Node *inRange = build({"convert", {D(100)}, I(100, T_CHAR), T_CHAR});
    run(inRange);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_FALSE(inRange->flags & NF_ERROR);

    // Without the check the same conversion is silent.
    simSettings.warnNumericOverflow = 0;
    Node *unchecked = build({"convert", {D(200.7)}, I(-56, T_CHAR), T_CHAR});
    run(unchecked);
    EXPECT_TRUE(recorder.boxes.empty());
    expectCell(&unchecked->output, I(-56, T_CHAR));
}

TEST_F(ArithmeticBlockTest, ConvertToAMatrixTypeIsReported) {
    Node *block = build({"convert", {D(1)}, D(0)});
    // Set directly on the node after building, so that the step itself meets a matrix type with a
    // scalar input. Two steps give one report.
    block->dataType = T_MAT_DOUBLE;
    run(block, 2);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Unexpected scalar to vector connection");
}

TEST_F(ArithmeticBlockTest, ConvertScaledOverflowMarksTheBlockWithoutMessage) {
    // Radix 8 of 16 bits ends just below 128. 200 x 256 = 51200 passes 32767 and wraps to -14336,
    // and the block is flagged.
    Node *block = build({"convert", {D(200)}, Q(8, 16, 0), T_SCALED_INT});
    block->output.v.si.radixPoint = 8;
    block->output.v.si.wordLength = 16;
    run(block);
    EXPECT_EQ(block->output.v.si.value, int16_t(200 * 256)); // wrapped to 16 bits
    EXPECT_TRUE(block->flags & NF_ERROR);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ArithmeticBlockTest, ConvertRunStartPreparesTheOutputCell) {
    // The start hook is called directly without running a step, so what the cells hold afterwards
    // is its work alone, except for the text case, which runs once first.
    const KindRunHooks &hooks = getKindRunHooks(KIND_CONVERT);
    ASSERT_NE(hooks.start, nullptr);
    int answer = 0;

    Node *scaled = build({"convert", {D(1)}, D(0), T_SCALED_INT});
    // An empty format must be replaced by radix 8 of 32 bits, and the left-over 77 by 0.
    scaled->output.v.si = {0, 0, {}, 77};
    // A tab type that disagrees with the block, which the hook has to bring back in line.
    outTab(scaled)->dataType = T_DOUBLE;
    EXPECT_EQ(hooks.start(scaled, &answer), START_THEN_TAIL);
    expectCell(&scaled->output, Q(8, 32, 0));
    EXPECT_EQ(outTab(scaled)->dataType, uint32_t(T_SCALED_INT));

    Node *kept = build({"convert", {D(1)}, D(0), T_SCALED_INT});
    kept->output.v.si = {4, 12, {}, 77};
    hooks.start(kept, &answer);
    expectCell(&kept->output, Q(4, 12, 0)); // a format the block has stays

    Node *complex = build({"convert", {D(1)}, D(0), T_CHAR});
    // Only the data type is changed, so the output cell still has the char type until the hook
    // corrects it.
    complex->dataType = T_COMPLEX_SCALAR;
    hooks.start(complex, &answer);
    EXPECT_EQ(complex->output.type, T_COMPLEX_SCALAR);

    Node *whole = build({"convert", {D(1)}, D(0), T_INT});
    // An old result that must not survive the start of a new run.
    whole->output.v.i = 5;
    hooks.start(whole, &answer);
    expectCell(&whole->output, I(0));

    Node *text = build({"convert", {D(1)}, D(0), T_STRING});
    // A step is needed first so that the cell has a text record; the pointer is then compared
    // across the hook.
    run(text);
    SignalText *record = text->output.v.s;
    hooks.start(text, &answer);
    EXPECT_EQ(text->output.v.s, record) << "the text record is kept, not dropped";
}

// ---- Complex parts -----------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, ComplexToReImAndMagPhaseSplitTheirInput) {
    struct SplitCase {
        const char *type;
        Value input;
        double first;
        double second;
    };
    const double halfPi = 1.5707963267948966;
    // The phase lies between -pi and pi. A zero input gives half pi, where plain atan2(0, 0) would
    // give 0, so the case of a zero real part needs its own treatment.
    const SplitCase cases[] = {
        {"complexToReIm", C(3, -4), 3, -4},
        {"complexToReIm", D(2.5), 2.5, 0},
        {"magPhase", C(3, 4), 5, std::atan2(4.0, 3.0)},
        {"magPhase", C(-1, 0), 1, 3.141592653589793},
        {"magPhase", C(0, -2), 2, -halfPi},
        {"magPhase", C(0, 0), 0, halfPi},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.type);
        Node *block = make(c.type);
        link(source(c.input), block);
        run(block);
        // Outputs are numbered from 1. Both are compared exactly, so these values leave no room
        // for rounding.
        EXPECT_EQ(getOutputSignal(block, 1)->v.d, c.first);
        EXPECT_EQ(getOutputSignal(block, 2)->v.d, c.second);
    }

    // magPhase passes over an input that is not complex.
    Node *block = make("magPhase");
    link(source(D(2)), block);
    // A mark that no magnitude can equal, so finding it again shows that the step wrote nothing.
    getOutputSignal(block, 1)->v.d = -1;
    run(block);
    EXPECT_EQ(getOutputSignal(block, 1)->v.d, -1);
}

// ---- Comparisons and logic -----------------------------------------------------------------

TEST_F(ArithmeticBlockTest, RelationalBlocksCompareNumbersAndTexts) {
    struct Pair {
        Value a;
        Value b;
        const char *holds; // for > < >= <= == != in that order
    };
    // The order must match the digits in holds: 1 against 2 gives 010101, true for <, <= and !=.
    // With NaN on either side only != holds.
    const char *types[] = {">", "<", ">=", "<=", "==", "!="};
    // clang-format off
    const Pair pairs[] = {
        {D(1), D(2), "010101"},
        {D(2), D(2), "001110"},
        {D(3), D(-2), "101001"},
        {D(kNaN), D(1), "000001"},
        {D(1), D(kNaN), "000001"},
        {D(2), I(3), "010101"},
        {I(3), I(3), "001110"},
        {Q(8, 16, 384), D(1.5), "001110"},
        {S("abc"), S("abd"), "010101"},
        {S("abc"), S("abc"), "001110"},
        {S("ab"), S("abc"), "010101"},
        {S("\xe9"), S("z"), "101001"}, // bytes compare as unsigned
        {S("abc"), S(""), "101001"},
    };
    // clang-format on
    for (const Pair &pair : pairs) {
        // A new block for each of the six relations, wired to the same pair. The result is an
        // integer 0 or 1 whatever the input types. In texts a prefix counts as smaller, and byte
        // 0xe9, 233 unsigned, as larger than z, 122.
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(std::string(types[k]) + " pair " + std::to_string(&pair - pairs));
            Node *block = build({types[k], {pair.a, pair.b}, I(0)});
            run(block);
            expectCell(&block->output, I(pair.holds[k] == '1'));
        }
    }
}

TEST_F(ArithmeticBlockTest, RelationalWithAnEmptyTextCountsAsEqual) {
    Node *block = make("<");
    Node *empty = make("const");
    // Set by hand because setStringOutput would make a record, and the missing record is what is
    // being tested.
    empty->output.type = T_STRING; // a text cell without a record
    link(source(S("abc")), block, 1);
    link(empty, block, 2);
    run(block);
    expectCell(&block->output, I(0));
    Node *equal = make("==");
    link(source(S("abc")), equal, 1);
    link(empty, equal, 2);
    run(equal);
    expectCell(&equal->output, I(1));
}

TEST_F(ArithmeticBlockTest, BooleanBlocksCombineTheInputsBitwise) {
    // The bits are combined: 3 and 5 give 1, 7 and 6 for and, or and xor. Without inputs each
    // gives the value that changes nothing, which for and is -1, all bits set. A double is cut
    // first, 3.9 to 3. not is logical, so 2 gives 0 and not its inverted bits.
    runCases({
        {"and", {I(3), I(5)}, I(1)},
        {"and", {I(1), I(2)}, I(0)},
        {"or", {I(3), I(5)}, I(7)},
        {"xor", {I(3), I(5)}, I(6)},
        {"xor", {I(3), I(5), I(1)}, I(7)},
        {"and", {}, I(-1)},
        {"or", {}, I(0)},
        {"xor", {}, I(0)},
        {"and", {Q(8, 16, 6), I(3)}, I(2)}, // the raw scaled value
        {"or", {D(3.9), I(4)}, I(7)},
        {"not", {I(2)}, I(0)},
        {"not", {I(0)}, I(1)},
        {"not", {Open()}, I(1)},
    });
}

// ---- Min and max -------------------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, MinAndMaxOfTheInputs) {
    // NaN loses to a number whether it comes first or second. The integer max finds 4.5 and cuts
    // it to 4. The scaled inputs are 384 / 256 = 1.5 and 4096 / 4096 = 1, so they compare by value
    // although the raw numbers are the other way round, and 1 is written as 256.
    runCases({
        {"max", {D(1), D(5), D(3)}, D(5)},
        {"min", {D(1), D(5), D(-3)}, D(-3)},
        {"max", {}, D(-kLargest)},
        {"min", {}, D(kLargest)},
        {"max", {D(kNaN), D(2)}, D(2)},
        {"min", {D(2), D(kNaN)}, D(2)},
        {"max", {I(4), D(4.5)}, I(4), T_INT},
        {"min", {Q(8, 16, 384), Q(4, 16, 4096)}, Q(8, 16, 256), T_SCALED_INT}, // 1.5, 1
    });
}

TEST_F(ArithmeticBlockTest, ScaledMinMaxTakeTheWidestInputFormatAtRunStart) {
    for (int kind : {66, 67}) {
        const KindRunHooks &hooks = getKindRunHooks(kind);
        ASSERT_NE(hooks.start, nullptr);
        // The largest radix point, 8, and the longest word, 16, come from different inputs, and
        // the double between them has no format to offer.
        Node *block = build({kind == 66 ? "min" : "max",
                             {Q(4, 16, 0), D(1), Q(8, 12, 0)},
                             Q(8, 16, 0),
                             T_SCALED_INT});
        // run() is not used here, so the inputs are bound by hand before the hook looks at them.
        bindNodeInputs(block);
        int answer = 0;
        EXPECT_EQ(hooks.start(block, &answer), START_THEN_TAIL);
        EXPECT_EQ(block->output.v.si.radixPoint, 8);
        EXPECT_EQ(block->output.v.si.wordLength, 16);

        Node *plain = build({kind == 66 ? "min" : "max", {D(1), D(2)}, D(0)});
        bindNodeInputs(plain);
        // This value has to survive the hook, unlike in convert, whose start clears the cell.
        plain->output.v.d = 3;
        EXPECT_EQ(hooks.start(plain, &answer), START_THEN_TAIL);
        EXPECT_EQ(plain->output.v.d, 3) << "no default treatment";
    }
}

// ---- Binding ---------------------------------------------------------------------------------

TEST_F(ArithmeticBlockTest, EveryBlockOfTheFamilyIsBound) {
    const char *names[] = {"summingJunction",
                           "*",
                           "/",
                           "1/X",
                           "-X",
                           "abs",
                           "gain",
                           "pow",
                           "sign",
                           "int",
                           "convert",
                           "complexToReIm",
                           "magPhase",
                           ">",
                           "<",
                           ">=",
                           "<=",
                           "==",
                           "!=",
                           "and",
                           "or",
                           "xor",
                           "not",
                           "min",
                           "max"};
    for (const char *name : names) {
        NodeGenInfo *row = getNodeGenInfoFromName(name);
        // Ends the test at a name the catalogue does not know, since the row is read on the next
        // line.
        ASSERT_NE(row, nullptr) << name;
        // A row still holding unboundStepFunction has had no step of its own installed.
        EXPECT_NE(row->step, unboundStepFunction) << name;
    }
    EXPECT_EQ(getConvertNodeType()->step, &convertStep) << "inserted conversions too";
}

} // namespace
