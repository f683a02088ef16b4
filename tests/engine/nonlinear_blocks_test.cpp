/*
 * Builds tiny diagrams of constant sources feeding one block, evaluates that block through
 * executeNodeList and compares its output cell, number format, error flag and message boxes with
 * worked values. The source helpers write straight into an output cell, so a test plays a signal
 * over time by changing that cell between steps. The clock, the first-pass byte and the integrator
 * stage live in the shared simSettings, which SetUp resets and at() moves on. Where a test calls
 * start(), it does so before the first step, because the run-start hook loads working parameters
 * from the entered ones and resets block state. Boxes gather in recorder until expectBoxes()
 * compares and empties them, so a check covers what was raised since the previous one.
 */
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/nonlinear_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/mat.h"

#include <cmath>
#include <limits>

namespace {

// Ordered comparisons with NaN are false, so the rows using it show which branch a block takes
// when neither side of its test holds: deadband gives 0, relay gives -1, and sqrt, asin and acos
// report an error.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

class NonlinearBlockTest : public EngineBlockTest {
  protected:
    // The base set-up goes first so that the values written here stand. With the first-pass byte
    // at 0, a test that never calls at() evaluates its block as in the middle of a run.
    void SetUp() override {
        EngineBlockTest::SetUp();
        simSettings.startTime = 0;
        simSettings.currentTime = 0;
        simSettings.timeStep = 0.1;
        simSettings.stepInUse = 0.1;
        simSettings.integStage = 0;
        simSettings.firstPass = 0;
    }

    // A source block whose output cell holds the value (its step never runs).
    Node *feed(double value) {
        // The lambda may capture the parameter by reference because feedOfType calls it before
        // returning; it is not kept.
        return feedOfType(T_DOUBLE, [&](SIGNAL *s) { s->v.d = value; });
    }
    Node *feedInt(int value) {
        return feedOfType(T_INT, [&](SIGNAL *s) { s->v.i = value; });
    }
    // The value is the raw integer, with wordLength - radixPoint fraction bits. In format (4, 16)
    // that is 12 bits, so 3 << 12 stands for 3.0.
    Node *feedScaled(int radixPoint, int wordLength, int value) {
        return feedOfType(T_SCALED_INT, [&](SIGNAL *s) {
            s->v.si = {uint8_t(radixPoint), uint8_t(wordLength), {}, value};
        });
    }
    // The cell gets its type first and its text afterwards, through output number 1. A test that
    // uses this source has to release the text itself with freeSignalString.
    Node *feedString(const char *text) {
        Node *node = feedOfType(T_STRING, [](SIGNAL *) {});
        setStringSignal(node, 1, text);
        return node;
    }
    Node *feedMatrix(int rows, int cols, std::initializer_list<double> values) {
        Node *node = feedOfType(T_MAT_DOUBLE, [](SIGNAL *) {});
        // The dimensions have to be declared before the elements are fetched and written. The loop
        // below does not compare the number of values with rows * cols, so the caller must keep
        // the two equal.
        declareSignalMatrix(&node->output, rows, cols);
        double *e = matrixElementsOf(node->output.v.m);
        for (double v : values)
            *e++ = v;
        return node;
    }
    // Writes the type in three places, the block, its output cell and its output tab, and only
    // then runs fill, so the value goes into a cell that already has its type. setType() covers
    // the first two places only.
    template <class Fill> Node *feedOfType(int type, Fill fill) {
        Node *node = make("const");
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
        outTab(node)->dataType = uint32_t(type);
        fill(&node->output);
        return node;
    }

    // A block of the type fed by the sources in input order (null: none).
    Node *blockFedBy(const char *type, std::vector<Node *> sources, int inputs = -1) {
        // A negative count means one input for each source. A larger count leaves the last inputs
        // open, as a null source does for its own position: two sources with inputs = 3 give a
        // block whose input 3 is unconnected.
        Node *node = make(type, inputs < 0 ? int(sources.size()) : inputs);
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i]) link(sources[i], node, int(i) + 1);
        return node;
    }
    // The block's data type and its output cell's.
    static void setType(Node *node, int type) {
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
    }
    // Parameter numbers count from 1 and the array from 0. Working values come first and the
    // entered ones follow: crossDetect has its working point in params[0] and the entered one in
    // params[1], while delayedSwitch enters its two delays in params[2] and params[3].
    static void setWorking(Node *node, int n, double value) { node->params[n - 1] = value; }

    // One evaluation, as the run's lists make it.
    void step(Node *node) {
        bindNodeInputs(node);
        // Storage handed to the one-entry list. Both are locals, so the list is good for this call
        // only.
        void *items[1];
        List list = single(items, node);
        executeNodeList(&list);
    }
    // The run-start hook of the block's kind; its answer.
    int start(Node *node) {
        bindNodeInputs(node);
        auto hook = getKindRunHooks(node->kind).start;
        EXPECT_NE(hook, nullptr) << "kind " << int(node->kind);
        int answer = 1;
        // The result is the hook's return value, not what it may store through the pointer. A kind
        // without a hook fails the expectation above and yields -1, so the test goes on without
        // calling through null.
        return hook ? hook(node, &answer) : -1;
    }
    // Time moves to t; the first step of a run has the first-pass byte set.
    void at(double t, bool firstPass = false) {
        simSettings.currentTime = t;
        simSettings.firstPass = firstPass ? 1 : 0;
    }
    // Returns a copy, which later steps cannot change. A cell without a matrix gives an empty
    // vector, so a comparison fails instead of reading through null.
    std::vector<double> elements(Node *node) {
        MATRIX *m = node->output.v.m;
        if (!m) return {};
        int rows = 0, cols = 0;
        matrixDimsOf(m, &rows, &cols);
        double *e = matrixElementsOf(m);
        return std::vector<double>(e, e + rows * cols);
    }
    // Text, number and order of the boxes must all match, so an empty list demands that nothing
    // was raised.
    void expectBoxes(std::vector<std::string> expected) {
        EXPECT_EQ(recorder.boxes, expected);
        recorder.boxes.clear();
    }
};

// ---- Routing ------------------------------------------------------------------

TEST_F(NonlinearBlockTest, CaseSelectsInputIndexPlusTwoAndFallsBackToTheSecondCase) {
    struct Row {
        int inputs;
        int index;
        double expected;
        const char *message; // null: no box
    };
    // The index counts cases from 0 and the first case is input 2, so index 1 reads input 3, which
    // holds 20. With three inputs, index 2 would need input 4; it is reported and input 3 is used
    // instead. With four inputs the same index is in range but finds nothing connected, which is a
    // different error and copies nothing.
    const Row rows[] = {
        {3, 0, 10, nullptr},
        {3, 1, 20, nullptr},
        {3, 2, 20, "Case index out of range"}, // only two cases
        {3, 5, 20, "Case index out of range"},
        {3, -1, 20, "Case index out of range"},
        {4, 2, 99, "Missing case input"}, // input 4 is unconnected: output unchanged
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.inputs << " inputs, index " << row.index);
        Node *choice = blockFedBy("case", {feedInt(row.index), feed(10), feed(20)}, row.inputs);
        // A value that no source holds, so an output left alone can be told from one that was
        // written.
        choice->output.v.d = 99;
        step(choice);
        // The second evaluation shows that the box is not raised again while the output stays the
        // same.
        step(choice);
        EXPECT_EQ(choice->output.v.d, row.expected);
        if (row.message) {
            expectBoxes({row.message}); // once per run
            EXPECT_TRUE(choice->flags & NF_ERROR);
        } else {
            expectBoxes({});
        }
    }
}

TEST_F(NonlinearBlockTest, CaseCopiesByTheBlocksDataType) {
    // Strings: the selected text.
    Node *abc = feedString("abc"), *abd = feedString("abd");
    Node *text = blockFedBy("case", {feedInt(1), abc, abd});
    setType(text, T_STRING);
    step(text);
    ASSERT_EQ(text->output.type, T_STRING);
    ASSERT_NE(text->output.v.s, nullptr);
    EXPECT_STREQ(text->output.v.s->text, "abd");
    for (Node *node : {text, abc, abd})
        freeSignalString(&node->output); // the fixture frees only matrices

    // Scaled: a scaled case keeps its format, a double is converted into the
    // output's own format.
    Node *scaledIndex = feedInt(0);
    Node *scaled = blockFedBy("case", {scaledIndex, feedScaled(4, 16, 0x1234), feed(2.5)});
    setType(scaled, T_SCALED_INT);
    // Radix point 8 differs from the scaled case's 4, so finding 4 after the step proves that the
    // format came along with the value.
    scaled->output.v.si = {8, 16, {}, 0};
    step(scaled);
    EXPECT_EQ(scaled->output.v.si.radixPoint, 4);
    EXPECT_EQ(scaled->output.v.si.wordLength, 16);
    EXPECT_EQ(scaled->output.v.si.value, 0x1234);
    // The step before left radix point 4 in the output. Without this reset 2.5 would be converted
    // with 12 fraction bits and give 10240 instead of 640.
    scaled->output.v.si = {8, 16, {}, 0};
    scaledIndex->output.v.i = 1;
    step(scaled);
    EXPECT_EQ(scaled->output.v.si.radixPoint, 8);
    EXPECT_EQ(scaled->output.v.si.value, 640) << "2.5 x 2^8";

    // Matrices: a double fills it, a matrix is copied.
    Node *matrixIndex = feedInt(0);
    Node *matrix = blockFedBy("case", {matrixIndex, feed(7), feedMatrix(2, 1, {1, 2})});
    makeNodeMatrix(matrix);
    // The output needs its 2 by 1 shape before the step, since a double brings no dimensions of
    // its own: 7 has to fill both elements.
    declareSignalMatrix(&matrix->output, 2, 1);
    step(matrix);
    EXPECT_EQ(elements(matrix), (std::vector<double>{7, 7}));
    matrixIndex->output.v.i = 1;
    step(matrix);
    EXPECT_EQ(elements(matrix), (std::vector<double>{1, 2}));
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, MergeSelectsInput2OnANonZeroControl) {
    struct Row {
        int control;
        int type;
        double expected;
    };
    // Any control other than 0, negative ones included, picks input 2 with 2.5; 0 picks input 3
    // with 3.75. An integer output drops the fraction, giving 2 and 3.
    const Row rows[] = {
        {0, T_DOUBLE, 3.75}, {-2, T_DOUBLE, 2.5}, {1, T_DOUBLE, 2.5},
        {0, T_INT, 3},       {5, T_INT, 2}, // the source's integer part
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "control " << row.control << ", type " << row.type);
        Node *merge = blockFedBy("merge", {feedInt(row.control), feed(2.5), feed(3.75)});
        setType(merge, row.type);
        step(merge);
        EXPECT_EQ(signalToDouble(&merge->output), row.expected);
    }
    expectBoxes({});

    // Three inputs but two sources leave input 3 open, and control 0 selects just that one. Both
    // steps keep the 42, and a single box comes out of the two.
    Node *missing = blockFedBy("merge", {feedInt(0), feed(2.5)}, 3);
    missing->output.v.d = 42;
    step(missing);
    step(missing);
    EXPECT_EQ(missing->output.v.d, 42);
    expectBoxes({"Missing input on merge"});
}

// The start hook takes the largest radix point and the largest word length separately. Formats (4,
// 16) and (6, 12) therefore give (6, 16), which neither input has.
TEST_F(NonlinearBlockTest, MergeRunStartGivesTheWidestFormatOrZero) {
    Node *mixed = blockFedBy("merge", {feedInt(1), feedScaled(4, 16, 0), feedInt(3)});
    setType(mixed, T_SCALED_INT);
    EXPECT_EQ(start(mixed), START_THEN_TAIL);
    EXPECT_EQ(mixed->output.v.si.radixPoint, 16) << "the integer counts with radix 16";
    EXPECT_EQ(mixed->output.v.si.wordLength, 16);

    Node *scaled = blockFedBy("merge", {feedInt(1), feedScaled(4, 16, 0), feedScaled(6, 12, 0)});
    setType(scaled, T_SCALED_INT);
    start(scaled);
    EXPECT_EQ(scaled->output.v.si.radixPoint, 6);
    EXPECT_EQ(scaled->output.v.si.wordLength, 16);

    Node *half = blockFedBy("merge", {feedInt(1), feedScaled(4, 16, 0)}, 3);
    setType(half, T_SCALED_INT);
    // A preset format that the connected input (4, 16) would have replaced, so its survival shows
    // that one open case stops the whole derivation.
    half->output.v.si = {3, 8, {}, 0};
    start(half);
    EXPECT_EQ(half->output.v.si.radixPoint, 3) << "an open case leaves the format";

    Node *number = blockFedBy("merge", {feedInt(1), feed(1), feed(2)});
    // An output that is not scaled gets no format; the hook clears its value, so the 5 has to be
    // gone afterwards.
    number->output.v.d = 5;
    start(number);
    EXPECT_EQ(number->output.v.d, 0);
}

TEST_F(NonlinearBlockTest, MultiInputFixedFormatTakesTheLargestOfTheScaledInputs) {
    Node *choice = blockFedBy(
        "case", {feedScaled(2, 32, 0), feedScaled(7, 16, 0), feedScaled(5, 24, 0), feed(1)});
    setType(choice, T_SCALED_INT);
    // The function is called directly and not through step() or start(), so the inputs have to be
    // bound here first.
    bindNodeInputs(choice);
    multiInputFixedFormat(choice);
    EXPECT_EQ(choice->output.v.si.radixPoint, 7) << "input 1 is the index";
    EXPECT_EQ(choice->output.v.si.wordLength, 24);

    Node *unscaled = blockFedBy("case", {feedInt(0), feed(1), feed(2)});
    setType(unscaled, T_SCALED_INT);
    // No case input is scaled, so there is nothing to take a maximum of and the preset format must
    // remain.
    unscaled->output.v.si = {3, 8, {}, 0};
    bindNodeInputs(unscaled);
    multiInputFixedFormat(unscaled);
    EXPECT_EQ(unscaled->output.v.si.radixPoint, 3);
    EXPECT_EQ(unscaled->output.v.si.wordLength, 8);
}

// ---- crossDetect ----------------------------------------------------------------

struct CrossStep {
    double time;
    double input;
    int expected;
    int stage = 0; // intermediate stage of a multi-stage integrator
};

TEST_F(NonlinearBlockTest, CrossDetectReportsCrossingsOncePerTimeStep) {
    struct Case {
        const char *what;
        double crossPoint;
        std::vector<CrossStep> steps; // the first one is the run's first pass
    };
    // Repeating a time compares again with the input from before that step: at 0.1 the change from
    // -1 to 1 reports 1 both times, and at 0.2 going from 1 to 2 reports 0. Time 0.1005 still
    // belongs to the step at 0.1; as a new step, 1 to 2 would give 0. In the last case the -3 seen
    // at stage 8 is not remembered, or the following 2 would count as another crossing.
    const Case cases[] = {
        {"upward", 0, {{0, -1, 0}, {0.1, 1, 1}, {0.1, 1, 1}, {0.2, 2, 0}}},
        {"downward", 0, {{0, 1, 0}, {0.1, 0, -1}, {0.1, 0.5, 0}, {0.2, -1, 0}, {0.3, 1, 1}}},
        {"touching counts once", 0, {{0, -1, 0}, {0.1, 0, 1}, {0.2, 1, 0}}},
        {"offset cross point", 2.5, {{0, 0, 0}, {0.1, 3, 1}, {0.2, 2, -1}}},
        {"close times are one step", 0, {{0, -1, 0}, {0.1, 1, 1}, {0.1005, 2, 1}}},
        {"intermediate stages change nothing",
         0,
         {{0, -1, 0}, {0.05, 5, 0, 4}, {0.1, 1, 1}, {0.15, -3, 1, 8}, {0.2, 2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node *source = feed(0);
        Node *cross = blockFedBy("crossDetect", {source});
        setWorking(cross, 1, c.crossPoint);
        cross->params[1] = c.crossPoint; // entered value, which the run start loads
        EXPECT_EQ(start(cross), START_THEN_DEFAULT);
        bool first = true;
        for (const CrossStep &s : c.steps) {
            SCOPED_TRACE(testing::Message() << "t " << s.time << ", input " << s.input);
            // The first pass has no earlier input to compare with, so it only records where the
            // signal starts and reports 0, on whichever side of the point that is.
            at(s.time, first);
            first = false;
            simSettings.integStage = s.stage;
            source->output.v.d = s.input;
            step(cross);
            EXPECT_EQ(cross->output.v.i, s.expected);
        }
        simSettings.integStage = 0;
    }
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, CrossDetectRestoresItsStateAfterARejectedTrialStep) {
    Node *source = feed(-1);
    Node *cross = blockFedBy("crossDetect", {source});
    start(cross);
    at(0, true);
    step(cross);
    at(0.1);
    source->output.v.d = 1;
    step(cross);
    ASSERT_EQ(cross->output.v.i, 1);

    // The state must be saved before the trial step, which overwrites both the record and the
    // output with the downward crossing.
    crossDetectSave(cross);
    at(0.2); // the trial step falls back below the point
    source->output.v.d = -1;
    step(cross);
    ASSERT_EQ(cross->output.v.i, -1);
    crossDetectRestore(cross);
    EXPECT_EQ(cross->output.v.i, 1);
    // After the restore the record again describes the step at 0.1: input 1 now, input -1 before
    // it.
    auto *record = static_cast<CrossDetectRecord *>(cross->typeRecord);
    EXPECT_EQ(record->previousInput, 1);
    EXPECT_EQ(record->stepBeforeInput, -1);
    EXPECT_EQ(record->lastStepTime, 0.1);

    // The retried step sees the state of before the trial.
    at(0.15);
    source->output.v.d = 0.5;
    step(cross);
    EXPECT_EQ(cross->output.v.i, 0);
}

// ---- deadband, relay, quantize ----------------------------------------------------

TEST_F(NonlinearBlockTest, MemorylessNonlinearities) {
    struct Row {
        const char *type;
        double param;
        double input;
        double expected;
        int outputType = T_DOUBLE;
    };
    // The deadband parameter is the full width: 0.2 means 0.1 to each side, so -0.5 becomes -0.4
    // and 2.95 becomes 2.85, stored as the integer 2. The relay also splits its width, and an
    // input exactly on the edge still gives 0. Quantize goes down to the next multiple, so -0.01
    // becomes -0.05, and a step of 0 passes the input through. In binary 0.15 / 0.05 comes out
    // just below 3, so a bare floor would yield 0.1.
    const Row rows[] = {
        {"deadband", 0.2, 0.05, 0},
        {"deadband", 0.2, -0.5, -0.4},
        {"deadband", 0.2, 0.1, 0}, // the edge of the band
        {"deadband", 0.2, kNaN, 0},
        {"deadband", 0.2, 2.95, 2, T_INT},
        {"relay", 1, 0.6, 1},
        {"relay", 1, 0.5, 0},
        {"relay", 1, -0.5, 0},
        {"relay", 1, -0.6, -1},
        {"relay", 1, kNaN, -1},
        {"relay", 0, 1e-9, 1},
        {"relay", 0, 0, 0},
        {"relay", 1, -3, -1, T_INT},
        {"quantize", 0.05, 0.15, 0.15}, // not 0.1
        {"quantize", 0.05, -0.01, -0.05},
        {"quantize", 0.05, 0.1, 0.1},
        {"quantize", 0.05, 0.149, 0.1},
        {"quantize", 0.05, -0.15, -0.15},
        {"quantize", 0, 0.123, 0.123},
        {"quantize", 0.5, 1.7, 1, T_INT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.param << " of " << row.input);
        Node *node = blockFedBy(row.type, {feed(row.input)});
        setWorking(node, 1, row.param);
        setType(node, row.outputType);
        step(node);
        // The comparison allows a few units in the last place, because 3 * 0.05 is not the same
        // double as 0.15.
        EXPECT_DOUBLE_EQ(signalToDouble(&node->output), row.expected);
    }
    expectBoxes({});
}

// ---- limit --------------------------------------------------------------------

TEST_F(NonlinearBlockTest, LimitClipsByTheInputsType) {
    struct Row {
        Node *source;
        int outputType;
        double expected;
    };
    // Bounds are -1 and 1 for all rows. An integer output is cut after limiting: 0.75 lies within
    // the bounds and then loses its fraction.
    const Row rows[] = {
        {feed(5), T_DOUBLE, 1}, {feed(-5), T_DOUBLE, -1},  {feed(0.25), T_DOUBLE, 0.25},
        {feed(1), T_DOUBLE, 1}, {feedInt(7), T_DOUBLE, 1}, {feedInt(-7), T_INT, -1},
        {feed(0.75), T_INT, 0}, // the integer part
    };
    for (const Row &row : rows) {
        Node *limit = blockFedBy("limit", {row.source});
        setWorking(limit, 1, -1);
        setWorking(limit, 2, 1);
        setType(limit, row.outputType);
        step(limit);
        EXPECT_EQ(signalToDouble(&limit->output), row.expected)
            << "input " << signalToDouble(&row.source->output);
    }

    // Scaled: the output takes the input's format.
    Node *scaled = blockFedBy("limit", {feedScaled(4, 16, 3 << 12)});
    setWorking(scaled, 1, -1);
    setWorking(scaled, 2, 1);
    setType(scaled, T_SCALED_INT);
    step(scaled);
    EXPECT_EQ(scaled->output.v.si.radixPoint, 4);
    EXPECT_EQ(scaled->output.v.si.wordLength, 16);
    EXPECT_EQ(scaled->output.v.si.value, 1 << 12);

    // Matrices element-wise.
    Node *matrix = blockFedBy("limit", {feedMatrix(3, 1, {-3, 0.5, 3})});
    setWorking(matrix, 1, -1);
    setWorking(matrix, 2, 1);
    makeNodeMatrix(matrix);
    declareSignalMatrix(&matrix->output, 3, 1);
    step(matrix);
    EXPECT_EQ(elements(matrix), (std::vector<double>{-1, 0.5, 1}));
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, LimitBoundsOutsideTheFixedPointRangeAreReportedAtEveryStep) {
    // Format (4, 16) holds -8 up to just below 8; the default bounds are +-100.
    Node *scaled = blockFedBy("limit", {feedScaled(4, 16, 3 << 12)});
    setType(scaled, T_SCALED_INT);
    // No bounds are set, so the defaults apply. Each of the two steps raises the lower message and
    // then the upper one, four boxes in all, unlike the once-per-run errors of other blocks in
    // these tests.
    step(scaled);
    step(scaled);
    expectBoxes({"Limit lower bound (-100) too small for fixed point radix",
                 "Limit upper bound (100) too big for fixed point radix",
                 "Limit lower bound (-100) too small for fixed point radix",
                 "Limit upper bound (100) too big for fixed point radix"});
    EXPECT_TRUE(scaled->flags & NF_ERROR);
    EXPECT_EQ(scaled->output.v.si.value, 3 << 12) << "the input lies within the bounds";
}

TEST_F(NonlinearBlockTest, LimitRunStartChecksTheOrderOfTheBounds) {
    struct Row {
        double lower, upper;
        const char *message;
    };
    const Row rows[] = {
        {-1, 1, nullptr},
        {1, -1, "Limit lower bound (1) greater than upper bound (-1)"},
        {2, 2, "Limit lower bound (2) greater than upper bound (2)"},
    };
    for (const Row &row : rows) {
        Node *limit = blockFedBy("limit", {feed(0)});
        // setNodeParam writes the entered values; the start hook copies them to the working ones
        // that getParamPtr reads back below. The copy takes place even when the order is wrong.
        setNodeParam(limit, 1, row.lower);
        setNodeParam(limit, 2, row.upper);
        EXPECT_EQ(start(limit), START_THEN_TAIL);
        EXPECT_EQ(*getParamPtr(limit, 1), row.lower) << "working values loaded";
        EXPECT_EQ(*getParamPtr(limit, 2), row.upper);
        if (row.message) {
            expectBoxes({row.message});
            EXPECT_TRUE(limit->flags & NF_ERROR);
        } else {
            expectBoxes({});
            EXPECT_FALSE(limit->flags & NF_ERROR);
        }
    }
}

// ---- delayedSwitch ----------------------------------------------------------------

TEST_F(NonlinearBlockTest, DelayedSwitchFollowsAControlThatHeldLongEnough) {
    struct Case {
        const char *what;
        std::vector<int> controls;
        std::vector<int> outputs;
    };
    // On Delay 0.25, Off Delay 0.15, time step 0.1.
    const Case cases[] = {
        {"on at the third step", {1, 1, 1, 1}, {0, 0, 1, 1}},
        {"off after two steps", {1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}},
        {"an interruption restarts the count", {1, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 1}},
        {"a new value restarts it too", {1, 1, 2, 2, 2}, {0, 0, 0, 0, 1}},
        {"negative counts as off", {1, 1, 1, -1, -1}, {0, 0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node *control = feedInt(0);
        Node *sw = blockFedBy("delayedSwitch", {control});
        setNodeParam(sw, 1, 0.25);
        setNodeParam(sw, 2, 0.15);
        EXPECT_EQ(start(sw), START_THEN_TAIL);
        for (size_t i = 0; i < c.controls.size(); ++i) {
            control->output.v.i = c.controls[i];
            at(0.1 * double(i));
            step(sw);
            EXPECT_EQ(sw->output.v.i, c.outputs[i]) << "step " << i + 1;
        }
    }
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, DelayedSwitchKeepsItsStateOutOfTheEnteredParameters) {
    Node *control = feedInt(1);
    Node *sw = blockFedBy("delayedSwitch", {control});
    setNodeParam(sw, 1, 0.25);
    setNodeParam(sw, 2, 0.15);
    start(sw);
    // Two steps hold the control for 0.2, just short of 0.25. The clock stays at 0 throughout this
    // test, so the held time grows with the evaluations and not with currentTime.
    for (int i = 0; i < 2; ++i)
        step(sw);
    // Intermediate stages neither count time nor switch.
    simSettings.integStage = 4;
    // If either of these two evaluations counted, the held time would reach 0.3 and the switch
    // would already be on.
    step(sw);
    step(sw);
    EXPECT_EQ(sw->output.v.i, 0);
    simSettings.integStage = 0;
    step(sw);
    EXPECT_EQ(sw->output.v.i, 1);

    // The entered values are the next run's parameters.
    EXPECT_EQ(sw->params[2], 0.25);
    EXPECT_EQ(sw->params[3], 0.15);
    start(sw);
    EXPECT_EQ(*getParamPtr(sw, 1), 0.25);
    EXPECT_EQ(*getParamPtr(sw, 2), 0.15);
    EXPECT_EQ(sw->output.v.i, 0) << "a new run starts switched off";
    // One step holds for 0.1 only. Staying off shows that the start cleared the held time too; a
    // leftover 0.3 would switch on at once.
    step(sw);
    EXPECT_EQ(sw->output.v.i, 0);
}

// ---- Transcendental ---------------------------------------------------------------

TEST_F(NonlinearBlockTest, FunctionsOfOneInput) {
    struct Row {
        const char *type;
        double input;
        double expected;
        double order = 0; // bessel
    };
    // A logarithm of 0 gives minus infinity and is not an error. The Bessel order loses its
    // fraction, so 2.9 acts as 2. A negative order uses the positive one with the argument's sign
    // turned: order -3 at -2 is J_3(2), and order -1 at 1 is J_1(-1), which equals -J_1(1).
    const Row rows[] = {
        {"sqrt", 2.25, 1.5},
        {"exp", 1, std::exp(1.0)},
        {"ln", std::exp(2.0), 2},
        {"ln", 0, -HUGE_VAL},
        {"log10", 1000, 3},
        {"log10", 0, -HUGE_VAL},
        {"sin", kPi / 6, 0.5},
        {"sin", -2e9, std::sin(-2e9)}, // within the domain
        {"cos", kPi / 3, 0.5},
        {"tan", kPi / 4, 1},
        {"tanh", 0.5, std::tanh(0.5)},
        {"asin", 1, kPi / 2},
        {"acos", -1, kPi},
        {"cosh", 1, std::cosh(1.0)},
        {"sinh", -1, std::sinh(-1.0)},
        {"bessel", 1, 0.7651976865579666, 0},
        {"bessel", 1.5, std::cyl_bessel_j(2.0, 1.5), 2},
        {"bessel", 1.5, std::cyl_bessel_j(2.0, 1.5), 2.9}, // the order truncated
        {"bessel", 1, -std::cyl_bessel_j(1.0, 1.0), -1},   // J_-1(x) taken as J_1(-x)
        {"bessel", -2, std::cyl_bessel_j(3.0, 2.0), -3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " of " << row.input);
        Node *node = blockFedBy(row.type, {feed(row.input)});
        // Order 0 is not written, so the first Bessel row also checks that a fresh block computes
        // J_0.
        if (row.order != 0) setWorking(node, 1, row.order);
        step(node);
        EXPECT_DOUBLE_EQ(node->output.v.d, row.expected);
        EXPECT_FALSE(node->flags & NF_ERROR);
    }
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, DomainErrorsAreReportedOnceAndLeaveTheOutput) {
    struct Row {
        const char *type;
        double input;
        const char *message;
    };
    const Row rows[] = {
        {"sqrt", kNaN, "NAN arg to sqrt"},           {"sqrt", -1, "Negative arg to sqrt"},
        {"ln", -0.5, "Domain error in natural log"}, {"log10", -2, "Negative arg to log10"},
        {"sin", 3e9, "Domain error in sin"},         {"cos", -3e9, "Domain error in cos"},
        {"asin", 1.5, "Domain error in arc sin"},    {"asin", kNaN, "Domain error in arc sin"},
        {"acos", -1.01, "Domain error in arc cos"},  {"acos", kNaN, "Domain error in arc cos"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " of " << row.input);
        Node *node = blockFedBy(row.type, {feed(row.input)});
        // Neither a valid result nor 0, so it shows that the failing step stored nothing. The
        // second step must then stay silent.
        node->output.v.d = 42;
        step(node);
        step(node);
        EXPECT_EQ(node->output.v.d, 42);
        EXPECT_TRUE(node->flags & NF_ERROR);
        expectBoxes({row.message});
    }
}

TEST_F(NonlinearBlockTest, Atan2TakesYThenX) {
    struct Row {
        double y, x, expected;
    };
    // The standard library's atan2 gives -pi for two negative zeros; the block has to give 0 when
    // both inputs are zero, whatever their signs.
    const Row rows[] = {
        {1, 1, kPi / 4}, {1, -1, 3 * kPi / 4}, {-1, -1, -3 * kPi / 4}, {0, -1, kPi},
        {0, 0, 0},       {-0.0, -0.0, 0}, // not -pi
    };
    for (const Row &row : rows) {
        Node *node = blockFedBy("atan2", {feed(row.y), feed(row.x)});
        node->output.v.d = 42;
        step(node);
        EXPECT_DOUBLE_EQ(node->output.v.d, row.expected)
            << "atan2(" << row.y << ", " << row.x << ")";
    }
}

TEST_F(NonlinearBlockTest, MatrixBlocksWorkElementWise) {
    struct Row {
        const char *type;
        std::vector<double> input;
        std::vector<double> expected;
    };
    const Row rows[] = {
        {"sin", {0, kPi / 2, 3e9}, {0, 1, std::sin(3e9)}}, // no domain check
        {"cos", {0, kPi, kPi / 3}, {1, -1, std::cos(kPi / 3)}},
        {"log10", {1, 100, 0.001}, {0, 2, -3}},
        {"sqrt", {4, 0, 2.25}, {2, 0, 1.5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        // feedMatrix takes an initializer list, which cannot be made from a vector, so the three
        // elements are written out.
        Node *node =
            blockFedBy(row.type, {feedMatrix(3, 1, {row.input[0], row.input[1], row.input[2]})});
        makeNodeMatrix(node);
        ASSERT_EQ(node->output.type, T_MAT_DOUBLE);
        declareSignalMatrix(&node->output, 3, 1);
        step(node);
        std::vector<double> got = elements(node);
        // The size has to be certain before the loop indexes three elements.
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(got[i], row.expected[i]) << "element " << i;
    }
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, SqrtOfAScaledInputHalvesItsRadixPoint) {
    struct Row {
        int radixPoint, wordLength;
        double input;
        int outRadixPoint;
    };
    // The output radix point is half the input's, rounded down, plus 1: 8 and 9 both give 5, and
    // 13 gives 7. The word length is kept.
    const Row rows[] = {
        {8, 16, 4, 5}, // even radix point
        {9, 16, 2, 5}, // odd radix point
        {8, 32, 4, 5}, // long word
        {13, 32, 100, 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "(" << row.radixPoint << ", " << row.wordLength << ")");
        // Scales by the number of fraction bits: 4 in format (8, 16) is 4 * 2^8 = 1024.
        int value = int(std::ldexp(row.input, row.wordLength - row.radixPoint));
        Node *root = blockFedBy("sqrt", {feedScaled(row.radixPoint, row.wordLength, value)});
        setType(root, T_SCALED_INT);
        step(root);
        EXPECT_EQ(root->output.v.si.radixPoint, row.outRadixPoint);
        EXPECT_EQ(root->output.v.si.wordLength, row.wordLength);
        // The 16-bit results have 16 - 5 = 11 fraction bits, one unit being about 0.0005, so the
        // tolerance allows about two units.
        EXPECT_NEAR(signalToDouble(&root->output), std::sqrt(row.input), 1e-3);
    }
    expectBoxes({});
}

TEST_F(NonlinearBlockTest, SinStepOfABlockWithoutInputsIsTheSinusoid) {
    Node *wave = make("sinusoid");
    setWorking(wave, 1, 0.5); // time delay
    setWorking(wave, 2, 2);   // frequency (rad/s)
    setWorking(wave, 3, 3);   // amplitude
    at(1.25);
    sinStep(wave);
    // The delay is taken off the time before the frequency is applied: 2 * (1.25 - 0.5) = 1.5.
    EXPECT_DOUBLE_EQ(wave->output.v.d, 3 * std::sin(1.5));
}

TEST_F(NonlinearBlockTest, EveryBlockOfTheFamilyIsBound) {
    for (const char *type :
         {"case", "merge", "crossDetect", "deadband", "delayedSwitch", "limit", "quantize", "relay",
          "sqrt", "exp",   "ln",          "log10",    "sin",           "cos",   "tan",      "tanh",
          "asin", "acos",  "atan2",       "bessel",   "cosh",          "sinh"}) {
        const NodeGenInfo *row = getNodeGenInfoFromName(type);
        // A name missing from the catalogue must end the test here, because the next lines read
        // through the row. Both a null step and the placeholder function count as not bound.
        ASSERT_NE(row, nullptr) << type;
        EXPECT_NE(row->step, unboundStepFunction) << type;
        EXPECT_NE(row->step, nullptr) << type;
    }
}

} // namespace
