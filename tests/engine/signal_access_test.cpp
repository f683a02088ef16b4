// Reading and writing signal cells of every type, fixed-point conversion,
// parameter texts evaluated as C expressions, string outputs and the step
// helpers.
#include "engine_block_fixture.h"

#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <cmath>
#include <cstring>

namespace {

// Fixture for tests that build small graphs of blocks, fill their output cells by hand and compare
// what the signal accessors return. Expression evaluation keeps state outside the blocks (a
// current expression node and the C interpreter), so both ends of a test reset it; otherwise
// symbols or a stale node from one test could change the next. Parameter tests get their blocks
// from makeWithParams and setText, named values come from variable, and ProbeTest further down
// adds the run state and the main execution list.
class SignalAccessTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        setExpressionNode(nullptr);
        cintResetAll();
    }
    void TearDown() override {
        // String records hang off the output cells, so they are released while the nodes still
        // exist, before the base class takes the graph down. Retyping the cell to T_DOUBLE
        // afterwards keeps later code from treating it as a live string.
        for (Node *node : stringBlocks) {
            freeSignalString(&node->output);
            node->output.type = T_DOUBLE;
        }
        setExpressionNode(nullptr);
        cintResetAll();
        EngineBlockTest::TearDown();
    }

    // A block of a type with paramCount parameters (defaults 10, 20, ...).
    Node *makeWithParams(int paramCount, int inputs = 1, int kind = 30) {
        auto row = std::make_unique<NodeGenInfo>();
        auto defaults = std::make_unique<NodeGenParam[]>(size_t(paramCount));
        for (int i = 0; i < paramCount; ++i)
            defaults[i] = {"p", 10.0 * (i + 1)};
        // This name is visible to the user: the expression error test expects its box to begin
        // with "Error in paramTest param: '".
        row->name = "paramTest";
        row->kind = kind;
        row->inputs = uint8_t(inputs);
        row->outputs = 1;
        row->paramCount = paramCount;
        // The row keeps a raw pointer, so it has to be taken before the move below empties
        // defaults. Moving the unique_ptr hands over the array without relocating it, and the
        // pointer stays valid.
        row->params = defaults.get();
        paramDefaults.push_back(std::move(defaults));
        paramTypes.push_back(std::move(row));
        return makeNode(paramTypes.back().get(), 0, 0, inputs, 1);
    }

    static void setText(Node *node, const char *text) {
        // The block owns its text: the old copy is released first and the new one comes from
        // gstrdup, so literals can be passed in and tests can gfree the text themselves.
        gfreeIfSet(node->text);
        node->text = gstrdup(text);
    }

    // A variable block called name written by a block of its own; the
    // returned cell is the writer's output.
    SIGNAL *variable(const char *name) {
        Node *source = makeWithStep(30, nullptr, 0, 1);
        // Made after its writer so that it is the last block in the global list. Two tests pick
        // the variable block up from there and check its kind before using it.
        Node *v = makeWithStep(KIND_VARIABLE, nullptr, 1, 1);
        setNodeName(v, name);
        link(source, v);
        source->output.type = T_DOUBLE;
        // Writing through this pointer is how a test changes the variable's value; the variable
        // block itself is not touched.
        return &source->output;
    }

    std::vector<Node *> stringBlocks; // their output strings are freed at the end

  private:
    // Type rows and parameter defaults are held here because the nodes point into them. As fixture
    // members they are destroyed after TearDown, so they outlast the nodes' use of them.
    std::vector<std::unique_ptr<NodeGenInfo>> paramTypes;
    std::vector<std::unique_ptr<NodeGenParam[]>> paramDefaults;
};

// A free-standing cell with everything but the type zeroed. It belongs to no block, so a test can
// fill it with any content without an owner to clean up after.
SIGNAL cellOf(int type) {
    SIGNAL s{};
    s.type = uint8_t(type);
    return s;
}

// ---- Reading and writing every data type ------------------------------------------

TEST_F(SignalAccessTest, EveryTypeReadsAsADouble) {
    // Text is read by its numeric prefix: 12.5 counts and the trailing abc is ignored. Both counts
    // in the record below are 7, the number of characters.
    char text[] = "12.5abc";
    SignalText record{7, 7, text};
    struct Case {
        int type;
        // A plain function pointer accepts lambdas without captures only, which is why the text
        // record is handed in as an argument instead of being captured.
        void (*fill)(SIGNAL &, SignalText *);
        double expected;
    } cases[] = {
        {T_DOUBLE, [](SIGNAL &s, SignalText *) { s.v.d = -2.25; }, -2.25},
        {T_FLOAT, [](SIGNAL &s, SignalText *) { s.v.d = 0.1; }, 0.1}, // held as a double
        {T_INT, [](SIGNAL &s, SignalText *) { s.v.i = -7; }, -7},
        {T_LONG, [](SIGNAL &s, SignalText *) { s.v.i = INT32_MIN; }, double(INT32_MIN)},
        {T_ULONG, [](SIGNAL &s, SignalText *) { s.v.i = -1; }, 4294967295.0},
        {T_CHAR, [](SIGNAL &s, SignalText *) { s.v.i = -128; }, -128},
        {T_UCHAR, [](SIGNAL &s, SignalText *) { s.v.i = 255; }, 255},
        {T_SHORT, [](SIGNAL &s, SignalText *) { s.v.i = -32768; }, -32768},
        {T_USHORT, [](SIGNAL &s, SignalText *) { s.v.i = 65535; }, 65535},
        {T_POINTER,
         [](SIGNAL &s, SignalText *) { s.v.p = reinterpret_cast<void *>(intptr_t(1) << 40); },
         std::ldexp(1.0, 40)}, // all 8 bytes
        {T_STRING, [](SIGNAL &s, SignalText *r) { s.v.s = r; }, 12.5},
        {T_STRING, [](SIGNAL &s, SignalText *) { s.v.s = nullptr; }, 0},
        {T_COMPLEX_SCALAR,
         [](SIGNAL &s, SignalText *) {
             // The imaginary part is set to a different number so that reading it, or mixing the
             // two parts, would show; only the real 3 is expected.
             s.v.d = 3;
             s.x.im = 4;
         },
         3},
        {T_SCALED_INT,
         [](SIGNAL &s, SignalText *) {
             // The format has wordLength minus radixPoint fraction bits, here 16 - 8 = 8, so the
             // raw 384 stands for 384 / 256 = 1.5.
             s.v.si = {8, 16, {}, 384};
         },
         1.5},
        {T_SCALED_INT,
         [](SIGNAL &s, SignalText *) {
             // With a radix point of 0 all 60 bits are fraction, so a raw 1 is 2 to the power -60.
             // The scale must therefore be computed wider than a 32-bit shift.
             s.v.si = {0, 60, {}, 1};
         },
         std::ldexp(1.0, -60)},
        {T_MAT_DOUBLE, [](SIGNAL &s, SignalText *) { s.v.m = nullptr; }, 0},
        {T_COMBO_ITEM, [](SIGNAL &s, SignalText *) { s.v.i = 5; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SIGNAL s = cellOf(c.type);
        c.fill(s, &record);
        EXPECT_DOUBLE_EQ(signalToDouble(&s), c.expected);
    }
    // A null cell is accepted and reads as zero.
    EXPECT_EQ(signalToDouble(nullptr), 0.0);
}

TEST_F(SignalAccessTest, EveryTypeIsWrittenFromADouble) {
    // Each value is written and then read back through signalToDouble, so the table states the
    // round trip and not the stored bits. The T_FLOAT row expects 0.1 itself, which would fail if
    // the value were narrowed to a float on the way.
    struct Case {
        int type;
        double value;
        double readBack;
    } cases[] = {
        {T_DOUBLE, -2.75, -2.75},
        {T_FLOAT, 0.1, 0.1},
        {T_INT, -2.75, -2}, // toward zero
        {T_LONG, 2.75, 2},
        {T_ULONG, 4294967295.0, 4294967295.0},
        {T_CHAR, -9.9, -9},
        {T_UCHAR, 200.5, 200},
        {T_SHORT, -300.2, -300},
        {T_USHORT, 40000, 40000},
        {T_INT, 1e12, 2147483647}, // held in the int range
        {T_POINTER, std::ldexp(1.0, 40) + 0.5, std::ldexp(1.0, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SIGNAL s = cellOf(c.type);
        doubleToSignal(&s, c.value);
        EXPECT_DOUBLE_EQ(signalToDouble(&s), c.readBack);
    }

    SIGNAL complex = cellOf(T_COMPLEX_SCALAR);
    doubleToSignal(&complex, 2.5);
    EXPECT_EQ(complex.v.d, 2.5);
    EXPECT_EQ(complex.x.im, 2.5); // both parts

    SIGNAL scaled = cellOf(T_SCALED_INT);
    scaled.v.si = {8, 16, {}, 0};
    doubleToSignal(&scaled, 200.0); // no wrap on this path
    // 200 * 256 = 51200 is beyond the 16-bit maximum of 32767 but is stored as it is. Wrapping
    // belongs to doubleToFixed, tested below; the format fields must survive the write.
    EXPECT_EQ(scaled.v.si.value, 51200);
    EXPECT_EQ(scaled.v.si.radixPoint, 8);
    EXPECT_EQ(scaled.v.si.wordLength, 16);

    for (int type : {T_STRING, T_MAT_DOUBLE, T_COMBO_ITEM, T_NULL}) {
        SIGNAL s = cellOf(type);
        // 77 is a marker: these types have no conversion from a double, and a write of any kind
        // would replace it.
        s.v.i = 77;
        doubleToSignal(&s, 5);
        EXPECT_EQ(s.v.i, 77) << type; // left alone
    }
    doubleToSignal(nullptr, 1); // no crash
}

// ---- Fixed point ------------------------------------------------------------------

TEST_F(SignalAccessTest, FixedPointWrapsAtTheWordLengthAndMarksOverflow) {
    // The expected integer is value * 2^(wordLength - radixPoint), truncated toward zero and then
    // wrapped. For -128.00390625 that is -32769, and adding 65536 gives 32767. The 32-bit row for
    // 4294967296 is different: it yields 2147483647, where a wrap would give 0.
    struct Case {
        double value;
        int radixPoint, wordLength;
        int expected;
        bool overflow;
    } cases[] = {
        {1.5, 8, 16, 384, false},
        {200.0, 8, 16, -14336, true},        // 51200 wrapped to 16 bits
        {127.99609375, 8, 16, 32767, false}, // largest
        {-128.0, 8, 16, -32768, false},      // smallest
        {128.0, 8, 16, -32768, true},        // one past the largest
        {-128.00390625, 8, 16, 32767, true}, // one below the smallest
        {-1.75, 8, 16, -448, false},
        {1.999, 8, 16, 511, false}, // fraction truncated, no overflow
        {3.0, 2, 2, -1, true},      // 3 in 2 bits is -1
        {1e300, 0, 16, 0, true},    // far beyond any int still wraps
        {2147483647.0, 32, 32, 2147483647, false},
        {4294967296.0, 32, 32, 2147483647, true},
        {-5.5, 40, 40, -5, false}, // word length above 31: integer part
    };
    Node *running = makeWithStep(30, nullptr, 0, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // One block serves all the cases, so the error mark of the previous case has to go before
        // this one can be judged.
        running->flags &= uint8_t(~NF_ERROR);
        // doubleToFixed takes no block argument; it marks overflow on the current block, which
        // this scope sets for the rest of the loop body.
        CurrentBlockScope scope(running);
        EXPECT_EQ(doubleToFixed(c.value, c.radixPoint, c.wordLength), c.expected);
        EXPECT_EQ((running->flags & NF_ERROR) != 0, c.overflow);
    }
    EXPECT_TRUE(recorder.boxes.empty()); // overflow shows nothing
}

TEST_F(SignalAccessTest, FixedFormatRangeAndStore) {
    SIGNAL format = cellOf(T_SCALED_INT);
    format.v.si = {8, 16, {}, 0};
    // With 8 fraction bits in 16 the range is -32768 / 256 = -128 to 32767 / 256 = 127.99609375,
    // both ends included. The rejected values lie one step of 1/256 outside it.
    EXPECT_EQ(fitsFixedFormat(127.99609375, &format), 1);
    EXPECT_EQ(fitsFixedFormat(128.0, &format), 0);
    EXPECT_EQ(fitsFixedFormat(-128.0, &format), 1);
    EXPECT_EQ(fitsFixedFormat(-128.00390625, &format), 0);
    // -1.999 * 256 is about -511.7, and truncation toward zero gives -511, not -512.
    toFixedFormat(&format, -1.999);
    EXPECT_EQ(format.v.si.value, -511);
    toFixedFormat(&format, 1e20); // held in the int range, no wrap
    EXPECT_EQ(format.v.si.value, INT32_MAX);
}

// ---- Inputs -------------------------------------------------------------------------

TEST_F(SignalAccessTest, UnconnectedInputsReadTheSharedZeroCell) {
    Node *source = makeWithStep(30, nullptr, 0, 1);
    Node *block = makeWithStep(30, nullptr, 3, 1);
    // Only input 2 is connected. Inputs 1 and 3 exist without a source, and input 4 does not
    // exist, which gives the test three distinct situations.
    link(source, block, 2);
    source->output.type = T_SCALED_INT;
    source->output.v.si = {8, 16, {}, 384};
    // Binding has to follow the linking, since it resolves the connections as they stand into the
    // cells the getters return.
    bindNodeInputs(block);

    EXPECT_EQ(getInputSignal(block, 1), getZeroInputCell());
    EXPECT_EQ(getInputSignal(block, 3), getZeroInputCell());
    EXPECT_EQ(getInputSignal(block, 2), &source->output);
    // An existing but unconnected input gives the shared zero cell, while a number past the last
    // input gives null. The value getters turn both into 0.
    EXPECT_EQ(getInputSignal(block, 4), nullptr);
    EXPECT_EQ(getInputSignal(block, 0), nullptr); // no enable tab
    EXPECT_EQ(getInputValue(block, 1), 0.0);
    EXPECT_EQ(getInputValue(block, 2), 1.5);
    EXPECT_EQ(getInputValue(block, 9), 0.0);
    EXPECT_EQ(getInputInt(block, 2), 384); // raw, not scaled

    // Starting from -1 makes a stored 0.0 distinguishable from no store at all.
    double out = -1;
    EXPECT_EQ(getDoubleSignal(block, 2, &out), 1);
    EXPECT_EQ(out, 1.5);
    EXPECT_EQ(getDoubleSignal(block, 3, &out), 1);
    EXPECT_EQ(out, 0.0);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(block->flags & NF_ERROR, 0);

    // Unlike an unconnected input, a missing one is an error here: the call returns 0, leaves the
    // caller's variable alone, raises a box and marks the block.
    for (unsigned n : {0u, 4u}) {
        out = -1;
        EXPECT_EQ(getDoubleSignal(block, n, &out), 0) << n;
        EXPECT_EQ(out, -1) << n; // untouched
    }
    ASSERT_FALSE(recorder.boxes.empty());
    EXPECT_NE(recorder.boxes[0].find("Block not in execution graph"), std::string::npos);
    EXPECT_NE(block->flags & NF_ERROR, 0);
}

TEST_F(SignalAccessTest, OutputValueOfSharedAndEmbeddedOutputs) {
    Node *single = makeWithStep(30, nullptr, 0, 1);
    single->output.type = T_INT;
    single->output.v.i = 9;
    EXPECT_EQ(getNodeOutputDouble(single), 9);

    // With three outputs the cells live in a shared output record and not in the node, and the
    // value of the block is that of its first cell.
    Node *multi = makeWithStep(30, nullptr, 0, 3);
    ASSERT_TRUE(sharedOutputOf(multi));
    SIGNAL *first = getOutputSignal(multi, 1);
    first->type = T_DOUBLE;
    first->v.d = 4.5;
    EXPECT_EQ(getNodeOutputDouble(multi), 4.5);
}

// ---- Parameter texts ----------------------------------------------------------------

TEST_F(SignalAccessTest, ParameterFieldsKeepTheFirstBracketGroupTogether) {
    // The field index k counts from 0, whereas getNodeParam counts parameters from 1. An empty
    // field gives an empty string, and a field past the end gives null, so callers can tell the
    // two apart.
    struct Case {
        const char *text;
        int k;
        const char *field; // null: none
    } cases[] = {
        {"1;[2;3];4", 0, "1"}, {"1;[2;3];4", 1, "[2;3]"},
        {"1;[2;3];4", 2, "4"}, {"1;[2;3];4", 3, nullptr},
        {"1;;3", 1, ""},       {"1;;3", 2, "3"},
        {"x+2", 0, "x+2"},     {"x+2", 1, nullptr},
        {"[1;2", 0, "[1;2"}, // an unclosed group runs to the end
    };
    Node *block = makeWithParams(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " field " + std::to_string(c.k));
        setText(block, c.text);
        char *field = getNodeParamField(block, c.k);
        if (!c.field)
            EXPECT_EQ(field, nullptr);
        else
            EXPECT_STREQ(field, c.field);
    }
    // The pointer is cleared along with the release; a text left dangling would be freed again
    // later.
    gfree(block->text);
    block->text = nullptr;
    EXPECT_EQ(getNodeParamField(block, 0), nullptr);

    EXPECT_EQ(nextParamSeparator("abc"), nullptr);
    // The semicolon at index 3 is inside the brackets and is skipped, so the first separator is
    // the one at index 7.
    const char *t = "a[1;2]b;c";
    EXPECT_EQ(nextParamSeparator(t), t + 7);
}

TEST_F(SignalAccessTest, ParametersEvaluateAsCExpressionsWithInputsAndVariables) {
    SIGNAL *gain = variable("gain");
    gain->v.d = 4;
    Node *source = makeWithStep(30, nullptr, 0, 1);
    source->output.type = T_DOUBLE;
    source->output.v.d = 1.5;
    Node *block = makeWithParams(4);
    link(source, block);
    bindNodeInputs(block);
    // One text covers four kinds of field. In the second, $1 is the block's first input, so gain *
    // $1 is 4 * 1.5 = 6; in the third, the semicolon within the brackets does not split the field.
    setText(block, "1/2;gain*$1;[1 2;3 4];0x7");

    EXPECT_EQ(getNodeParam(block, 1), 0.5); // decimal literals are doubles
    EXPECT_EQ(getNodeParam(block, 2), 6.0);
    EXPECT_EQ(getNodeParam(block, 3), 0.0); // matrix expression
    EXPECT_EQ(getNodeParam(block, 4), 7.0);
    EXPECT_EQ(getExpressionNode(), nullptr); // scope restored
    EXPECT_TRUE(recorder.boxes.empty());

    // Working values are loaded once; the step reads them without the text.
    loadWorkingParams(block);
    EXPECT_EQ(*getParamPtr(block, 1), 0.5);
    EXPECT_EQ(*getParamPtr(block, 2), 6.0);
    EXPECT_EQ(*getParamPtr(block, 3), 0.0);
    EXPECT_EQ(*getParamPtr(block, 4), 7.0);
    // The text still names gain, but the working value was computed at load time, so it stays 6
    // and does not become 15 until the next load.
    gain->v.d = 10;
    EXPECT_EQ(*getParamPtr(block, 2), 6.0);
    // The params array holds the working values first and the entered values after them. With 4
    // parameters, index 4 + 1 is the second entered value, still its default of 20.
    EXPECT_EQ(block->params[4 + 1], 20.0); // entered values untouched
    // This changes the working half of the array only, at index n - 1.
    setParamValue(block, 2, -1);
    EXPECT_EQ(block->params[1], -1);
}

TEST_F(SignalAccessTest, ParametersWithoutTextUseEnteredValues) {
    Node *block = makeWithParams(2);
    // With two parameters the entered values start at index 2, so these lines set parameters 1 and
    // 2.
    block->params[2] = 3.5;
    block->params[3] = -1;
    EXPECT_EQ(getNodeParam(block, 1), 3.5);
    EXPECT_EQ(getNodeParam(block, 2), -1);
    EXPECT_EQ(getNodeParam(block, 3), 0.0); // beyond the parameters
    // A text shorter than the parameter list is valid: parameter 1 now comes from the text, and
    // parameter 2 falls back to its entered value.
    setText(block, "8");
    EXPECT_EQ(getNodeParam(block, 1), 8);
    EXPECT_EQ(getNodeParam(block, 2), -1); // no field 1
    loadWorkingParams(block);
    EXPECT_EQ(block->params[0], 8);
    EXPECT_EQ(block->params[1], -1);
}

TEST_F(SignalAccessTest, ExpressionErrorsMarkTheBlockAndAreShownOnce) {
    Node *block = makeWithParams(2);
    // Both fields are bad in different ways, an unclosed parenthesis and an unknown name, so the
    // test can check that the second failure stays quiet once the first has been reported.
    setText(block, "2*(3;nosuchname+1");
    double first = getNodeParam(block, 1);
    (void)first; // a partial value
    EXPECT_NE(block->flags & NF_ERROR, 0);
    // This has to be a fatal check, since the next line indexes the first box and would read past
    // an empty vector.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(recorder.boxes[0].rfind("Error in paramTest param: '", 0), 0u) << recorder.boxes[0];
    getNodeParam(block, 2);
    loadWorkingParams(block);
    EXPECT_EQ(recorder.boxes.size(), 1u); // already in error

    // The matrix test only guards getNodeParam: evalNodeParam evaluates.
    Node *other = makeWithParams(1);
    setText(other, "[1 2]");
    // A matrix field is not an error for a scalar parameter: it gives 0 without marking the block,
    // and the box count stays where the first block left it.
    EXPECT_EQ(getNodeParam(other, 1), 0.0);
    EXPECT_TRUE((other->flags & NF_ERROR) == 0);
    // The C interpreter reads the literal and gives its first element.
    EXPECT_EQ(evalNodeParam(other, 1), 1.0);
    EXPECT_TRUE((other->flags & NF_ERROR) == 0);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(SignalAccessTest, AMatrixFieldBetweenScalarFieldsIsReadFieldByField) {
    Node *block = makeWithParams(3);
    setText(block, "1; [2;3]; 4");
    EXPECT_EQ(getNodeParam(block, 1), 1.0);
    EXPECT_EQ(getNodeParam(block, 2), 0.0); // a matrix field
    EXPECT_EQ(getNodeParam(block, 3), 4.0);
    // This function counts fields from 0, so index 1 is the same field that getNodeParam reads as
    // parameter 2.
    MATRIX *m = evalParamMatrix(block, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 2);
    EXPECT_EQ(m->elements[0], 2.0);
    EXPECT_EQ(m->elements[1], 3.0);
    // The matrix belongs to the caller and must be released with gfree.
    gfree(m);
    // Field 0 is a plain scalar, which gives null instead of a 1 by 1 matrix.
    EXPECT_EQ(evalParamMatrix(block, 0), nullptr);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(SignalAccessTest, AMatrixSizedWhileAnExpressionReadsItKeepsThatExpressionGoing) {
    // M's matrix is sized through its const block, whose text is read in
    // the middle of the expression naming M.
    Node *c = make("const");
    setText(c, "[7 8]");
    evalConstParam(c);
    Node *v = makeWithStep(KIND_VARIABLE, nullptr, 1, 1);
    setNodeName(v, "M");
    link(c, v);
    ASSERT_EQ(c->output.type, T_MAT_DOUBLE);
    // This null is the precondition of the test: if the const block had already been sized,
    // reading M would not start a second text evaluation inside the first.
    ASSERT_EQ(c->output.v.m, nullptr);
    // The space before the minus sign makes -1 an element of its own. M contributes 7 and 8, so
    // the result is one row of three and not M minus 1.
    MATRIX *m = readMatExpressionText("[M -1]");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 1);
    EXPECT_EQ(m->cols, 3);
    EXPECT_EQ(m->elements[2], -1.0);
    gfree(m);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes[0];
}

// Rewriting a field leaves the text of its neighbours exactly as typed, so x+2 stays an expression
// when another field changes.
TEST_F(SignalAccessTest, SetNodeParamRewritesItsFieldOnly) {
    struct Case {
        const char *before;
        int n;
        double value;
        const char *after;
    } cases[] = {
        {"1;x+2;3", 2, 0.5, "1;0.5;3"},
        {"1;x+2;3", 3, -4, "1;x+2;-4"},
        {"1;x+2;3", 1, 1e-7, "1e-07;x+2;3"},
        {"1", 2, 0.5, "1"}, // fewer fields: unchanged
        {"[1;2];7", 1, 2, "2;7"},
        {";;", 2, 9, ";9;"},
    };
    Node *block = makeWithParams(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        setText(block, c.before);
        setNodeParam(block, c.n, c.value);
        EXPECT_STREQ(block->text, c.after);
        // The entered value, in the second half of the array, is stored even when the text has no
        // such field. The row with text "1" and n = 2 relies on this.
        EXPECT_EQ(block->params[3 + c.n - 1], c.value);
    }
    setNodeParam(block, 7, 1); // beyond the parameters: no store out of bounds
    EXPECT_STREQ(block->text, ";9;");
}

TEST_F(SignalAccessTest, ConstBlocksOfNonScalarTypesKeepTheirWorkingValues) {
    Node *block = makeWithParams(1, 0, 61);
    setText(block, "5");
    // The working value differs from both the text's 5 and the default of 10, so the result shows
    // whether the load touched it.
    block->params[0] = 1;
    block->dataType = T_MAT_DOUBLE;
    loadWorkingParams(block);
    EXPECT_EQ(block->params[0], 1);
    block->dataType = T_DOUBLE;
    loadWorkingParams(block);
    EXPECT_EQ(block->params[0], 5);
}

// ---- Strings ------------------------------------------------------------------------

TEST_F(SignalAccessTest, StringOutputsGrowOnlyWhenLonger) {
    Node *block = makeWithStep(30, nullptr, 0, 1);
    stringBlocks.push_back(block);
    setStringOutput(block, "ab");
    ASSERT_EQ(block->output.type, T_STRING);
    // Everything that follows checks this one record. Its address must stay the same while its
    // text grows, because readers may hold on to the record.
    SignalText *record = block->output.v.s;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->size, 2);
    EXPECT_EQ(block->dataType, T_STRING);
    EXPECT_EQ(getOutputWart(block, 1)->dataType, uint32_t(T_STRING));

    setStringOutput(block, "abcdef");
    EXPECT_EQ(block->output.v.s, record);
    EXPECT_EQ(record->size, 6);
    EXPECT_EQ(record->length, 6);
    char *buffer = record->text;
    // size is the room in the buffer and length the text in use, so a shorter text lowers length
    // to 2 while size stays 6.
    setStringOutput(block, "xy");
    EXPECT_EQ(record->text, buffer); // fits: no reallocation
    EXPECT_EQ(record->size, 6);
    EXPECT_STREQ(record->text, "xy");
    EXPECT_EQ(record->length, 2);

    // The text is a literal behind a const_cast, so the append must treat its source as read-only.
    SignalText tail{3, 3, const_cast<char *>("123")};
    catStringValue(block, &tail);
    EXPECT_STREQ(record->text, "xy123");
    EXPECT_EQ(record->length, 5);
    // Source and target are the same record here. 5 + 5 = 10 characters exceed the room for 6, so
    // the buffer has to grow while the text being copied lives in it.
    catStringValue(block, record); // appending itself
    EXPECT_STREQ(record->text, "xy123xy123");
    EXPECT_EQ(record->size, 10);
    // The source lies inside the target buffer, two characters in. The 8 characters fit the room
    // for 10, so the copy overlaps itself and must cope with that.
    setStringOutput(block, record->text + 2); // its own text
    EXPECT_STREQ(record->text, "123xy123");

    // Read back as an input through the cell.
    setStringOutput(block, "12.5 volts");
    EXPECT_EQ(getNodeOutputDouble(block), 12.5);
}

TEST_F(SignalAccessTest, StringOutputReplacesAMatrixAndSkipsVariables) {
    Node *block = makeWithStep(30, nullptr, 0, 1);
    stringBlocks.push_back(block);
    block->output.type = T_MAT_DOUBLE;
    block->output.v.m = matDecl(3, 3);
    setStringOutput(block, "m"); // the matrix is freed (the sanitizer run checks)
    EXPECT_EQ(block->output.type, T_STRING);
    EXPECT_STREQ(block->output.v.s->text, "m");

    Node *fresh = makeWithStep(30, nullptr, 0, 1);
    stringBlocks.push_back(fresh);
    fresh->output.type = T_DOUBLE;
    // The cell holds a number, so the append has to look at the type before it follows a string
    // pointer. It then starts from an empty text, and the result is just "m".
    fresh->output.v.d = 3.0; // not a record pointer
    catStringValue(fresh, block->output.v.s);
    EXPECT_STREQ(fresh->output.v.s->text, "m");

    Node *multi = makeWithStep(30, nullptr, 0, 2);
    SIGNAL *second = getOutputSignal(multi, 2);
    setStringSignal(multi, 2, "two");
    EXPECT_EQ(second->type, T_STRING);
    EXPECT_STREQ(second->v.s->text, "two");
    EXPECT_NE(multi->dataType, T_STRING); // two outputs
    setStringSignal(multi, 5, "none");    // no such tab: the record pointer stays
    EXPECT_EQ(sharedOutputOf(multi)->cells + 1, second);
    // TearDown releases node->output only. This string sits in the second cell of a shared output,
    // so the test frees it itself.
    freeSignalString(second);

    SIGNAL *v = variable("v");
    (void)v;
    // The helper returns the writer's cell, so the variable block is fetched as the newest entry
    // in the global list.
    Node *variableBlock = static_cast<Node *>(getGlobalNodes()->items[getGlobalNodes()->count - 1]);
    ASSERT_EQ(variableBlock->kind, KIND_VARIABLE);
    int before = variableBlock->output.type;
    setStringOutput(variableBlock, "x");
    EXPECT_EQ(variableBlock->output.type, before);
}

TEST_F(SignalAccessTest, ResetOutputToDoubleFreesAndRetypes) {
    Node *block = makeWithStep(61, nullptr, 0, 1);
    // The block is not added to stringBlocks, because the reset on the next line releases the
    // string.
    setStringOutput(block, "text");
    resetOutputToDouble(block);
    EXPECT_EQ(block->output.type, T_DOUBLE);
    EXPECT_EQ(block->dataType, T_DOUBLE);
    Wart *tab = getOutputWart(block, 1);
    // The connector tab carries its own data type next to those of the block and the cell. All
    // three must agree after a reset, and the tab goes back to accepting scalars only.
    EXPECT_EQ(tab->dataType, uint32_t(T_DOUBLE));
    EXPECT_NE(tab->flags & WF_SCALAR_ONLY, 0);
    block->output.type = T_MAT_DOUBLE;
    block->output.v.m = matDecl(2, 2);
    resetOutputToDouble(block);
    EXPECT_EQ(block->output.type, T_DOUBLE);
}

// ---- Constant blocks ------------------------------------------------------------------

bool answerRunning() {
    // Installed as the isRunning hook, this makes code under test believe a simulation is in
    // progress without starting one.
    return true;
}
// Stands in for the matrix size lookup. It knows field 0 only and leaves rows and cols unwritten
// when it returns false.
bool twoByThree(Node *, int field, int *rows, int *cols) {
    if (field != 0) return false;
    *rows = 2;
    *cols = 3;
    return true;
}

TEST_F(SignalAccessTest, ConstTextSetsTypeAndValue) {
    Node *block = make("const");
    stringBlocks.push_back(block);
    // Hexadecimal literals are integers, so the product 7 * 3 = 21 makes the block T_INT. Decimal
    // literals are doubles, as the 1/4 case further down shows.
    setText(block, "0x7 * 0x3");
    evalConstParam(block);
    EXPECT_EQ(block->dataType, T_INT);
    EXPECT_EQ(block->output.type, T_INT);
    EXPECT_EQ(block->output.v.i, 21);

    // Without the C++ escaping the text is "say \"hi\"", quotes and backslashes included. The
    // evaluation strips the outer quotes and resolves the inner escapes.
    setText(block, "\"say \\\"hi\\\"\"");
    evalConstParam(block);
    EXPECT_EQ(block->output.type, T_STRING);
    EXPECT_STREQ(block->output.v.s->text, "say \"hi\"");

    setText(block, "1/4");
    evalConstParam(block); // the string is released on the way back
    EXPECT_EQ(block->dataType, T_DOUBLE);
    EXPECT_EQ(block->output.v.d, 0.25);

    // Outside a run an expression error is not shown.
    setText(block, "1+");
    evalConstParam(block);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(block->flags & NF_ERROR, 0);

    // A block without a text falls back to a double output limited to scalars.
    gfree(block->text);
    block->text = nullptr;
    evalConstParam(block);
    EXPECT_EQ(block->dataType, T_DOUBLE);
    EXPECT_NE(getOutputWart(block, 1)->flags & WF_SCALAR_ONLY, 0);
}

TEST_F(SignalAccessTest, ConstErrorsDuringARunAreShownOnce) {
    // The hooks are global, so they are saved here and put back before the first ASSERT, which
    // would otherwise leave the function with the fake hook still installed.
    auto saved = simStateHooks();
    simStateHooks().isRunning = answerRunning;
    Node *block = make("const");
    setText(block, "2*nosuchname");
    evalConstParam(block);
    evalConstParam(block);
    simStateHooks() = saved;
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].rfind("Error in const param: '", 0), 0u) << recorder.boxes[0];
    EXPECT_NE(block->flags & NF_ERROR, 0);
}

TEST_F(SignalAccessTest, MatrixConstOutputsAreSized) {
    // Sizing asks this hook for the dimensions, so the 2 by 3 below comes from twoByThree and not
    // from parsing the brackets.
    matrixSizingSources().paramTextMatrixSize = twoByThree;

    // Outside a run the matrix is left for its first access.
    Node *block = make("const");
    setText(block, "[1 2 3; 4 5 6]");
    evalConstParam(block);
    EXPECT_EQ(block->dataType, T_MAT_DOUBLE);
    Wart *tab = getOutputWart(block, 1);
    EXPECT_EQ(tab->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_EQ(tab->flags & WF_SCALAR_ONLY, 0);
    EXPECT_EQ(block->output.v.m, nullptr);
    int rows = 0, cols = 0;
    // Asking for the dimensions is itself the first access: the output had no matrix a line
    // earlier, and this call fills in its size.
    getSignalMatDims(&block->output, &rows, &cols); // first access sizes it
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);

    auto saved = simStateHooks();
    simStateHooks().isRunning = answerRunning;
    Node *running = make("const");
    setText(running, "[1 2 3; 4 5 6]");
    evalConstParam(running);
    // Restored before the ASSERT, so a failure there cannot leave the running state switched on
    // for other tests.
    simStateHooks() = saved;
    ASSERT_NE(running->output.v.m, nullptr);
    EXPECT_EQ(running->output.v.m->rows, 2);
    EXPECT_EQ(running->output.v.m->cols, 3);
    EXPECT_EQ(signalToDouble(&running->output), 0.0); // matrices have no scalar value

    // unitDelay blocks take only the matrix form.
    Node *delay = make("unitDelay");
    // A scalar text is ignored for this block type, so its data type has to come out unchanged.
    setText(delay, "5");
    int before = delay->dataType;
    evalConstParam(delay);
    EXPECT_EQ(delay->dataType, before);
}

// ---- Step helpers -------------------------------------------------------------------

TEST_F(SignalAccessTest, BlockErrorsAreReportedOncePerRun) {
    Node *block = makeWithStep(30, nullptr, 0, 1);
    CurrentBlockScope scope(block);
    blockErrorOnce(block, "Divide by zero at 100%");
    // The text differs from the first one on purpose: repeats are held back per block and not per
    // message.
    blockErrorOnce(block, "Divide by zero");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Divide by zero at 100%"); // never a format
    EXPECT_NE(block->flags & NF_ERROR, 0);
}

TEST_F(SignalAccessTest, PassAndRunCountFromTheSystemVariables) {
    SystemVariableCell *table = getSystemVariableTable();
    // The table is shared by the whole program, so its entries are saved and replaced. The checks
    // below are all non-fatal, which means the restoring lines at the end are reached even when
    // one fails.
    Node *saved[2] = {table[SYSVAR_FIRST_PASS].block, table[SYSVAR_RUN_COUNT].block};
    table[SYSVAR_FIRST_PASS].block = nullptr;
    table[SYSVAR_RUN_COUNT].block = nullptr;
    EXPECT_EQ(isFirstPass(), 0); // before start-up made them
    EXPECT_EQ(getRunCount(), 0);
    Node *first = makeWithStep(30, nullptr, 0, 1);
    Node *runs = makeWithStep(30, nullptr, 0, 1);
    table[SYSVAR_FIRST_PASS].block = first;
    table[SYSVAR_RUN_COUNT].block = runs;
    // 0.5 tests that any nonzero value counts as the first pass; converting it to an integer first
    // would give 0. The run count below is truncated, so 3.9 reads as 3.
    first->output.v.d = 0.5;
    runs->output.v.d = 3.9;
    EXPECT_EQ(isFirstPass(), 1);
    EXPECT_EQ(getRunCount(), 3);
    first->output.v.d = 0;
    EXPECT_EQ(isFirstPass(), 0);
    table[SYSVAR_FIRST_PASS].block = saved[0];
    table[SYSVAR_RUN_COUNT].block = saved[1];
}

TEST_F(SignalAccessTest, RemainderNearestAndTypeRanges) {
    // The multiple of b nearest to a is subtracted: 8 is closest to 9, giving -1. For the tie 1.5
    // and 1 the expected result is 0.5, whereas std::remainder rounds ties to even and would give
    // -0.5.
    struct R {
        double a, b, expected;
    } remainders[] = {
        {7, 3, 1},      {8, 3, -1},     {-8, 3, 1},    {-7, 3, -1},
        {0.8, 1, -0.2}, {-0.8, 1, 0.2}, {1.5, 1, 0.5}, {6, 3, 0},
    };
    for (const R &r : remainders) {
        double c = remainderNearest(r.a, r.b);
        EXPECT_NEAR(c, r.expected, 1e-12) << r.a << " " << r.b;
        // Whatever the signs, the result lies within half of b; the small margin allows for
        // rounding in cases like 0.8 - 1.
        EXPECT_LE(std::fabs(c), std::fabs(r.b) / 2 + 1e-12);
    }

    // For T_FLOAT both ends matter: 3.5e38 is too large, and 1e-39 is below the smallest normal
    // float, though zero itself fits. T_INT and T_STRING report 0 even for the value 1.
    struct F {
        int type;
        double value;
        int fits;
    } fits[] = {
        {T_DOUBLE, 1e300, 1},       {T_LONG, 2147483647, 1}, {T_LONG, 2147483648.0, 0},
        {T_LONG, -2147483648.0, 1}, {T_CHAR, 127, 1},        {T_CHAR, -129, 0},
        {T_SHORT, -32768, 1},       {T_SHORT, 32768, 0},     {T_FLOAT, 3.4028235e38, 1},
        {T_FLOAT, 3.5e38, 0},       {T_FLOAT, 1e-39, 0},     {T_FLOAT, 0, 1},
        {T_FLOAT, -2.5, 1},         {T_INT, 1, 0},           {T_STRING, 1, 0},
    };
    for (const F &f : fits)
        EXPECT_EQ(valueFitsType(f.type, f.value), f.fits) << f.type << " " << f.value;
}

} // namespace

// ---- Sample storage and the connector probe -------------------------------------------

namespace {

// Adds what the connector probe depends on besides the graph: the main execution list, the running
// and stepping flags and the application options. All of these are global, so TearDown puts them
// back or clears them. Tests connect blocks first, then call order where the probe should find
// blocks in the execution order.
class ProbeTest : public SignalAccessTest {
  protected:
    void SetUp() override {
        SignalAccessTest::SetUp();
        savedOptions = AppOptions;
        savedMain = mainExecList;
    }
    void TearDown() override {
        // The main list points at a member of this fixture, so it must be detached before the
        // fixture goes away.
        setMainExecList(savedMain);
        setSimRunning(0);
        setSteppingFlag(0);
        AppOptions = savedOptions;
        SignalAccessTest::TearDown();
    }

    // Puts the blocks in the main list as an ordering would.
    void order(std::initializer_list<Node *> blocks) {
        // Calls add up: a second call extends the earlier order and does not replace it.
        for (Node *b : blocks)
            orderItems.push_back(b);
        // The list borrows the vector's storage, which push_back may move, so it is rebuilt after
        // the additions. The count and the capacity are both the number of items.
        ordered = List{uint32_t(orderItems.size()), uint32_t(orderItems.size()), orderItems.data()};
        setMainExecList(&ordered);
    }

    // A source block whose output holds value.
    Node *source(double value) {
        Node *b = makeWithStep(30, nullptr, 0, 1);
        b->output.type = T_DOUBLE;
        b->output.v.d = value;
        return b;
    }

    static double probe(Wart *tab, int *found = nullptr) {
        // A starting value of -1 separates a probe that stores 0 from one that stores nothing.
        double value = -1.0;
        int ok = getWartValue(tab, &value, nullptr);
        if (found) *found = ok;
        return value;
    }

    uint32_t savedOptions = 0;
    List *savedMain = nullptr;
    std::vector<void *> orderItems;
    List ordered{};
};

// A scalarToVec stand-in: its vector holds its inputs.
void bundleStep(Node *node) {
    MATRIX *m = node->output.v.m;
    // The step may be called before the vector has been sized, and then there is nothing to fill.
    if (!m) return;
    for (int i = 0; i < m->rows; ++i)
        m->elements[i] = getInputValue(node, i + 1);
}

} // namespace

TEST_F(ProbeTest, StorageIntervalFromTheRunLength) {
    Node *plot = source(0);
    simSettings.startTime = 0.0;
    simSettings.endTime = 1.0;
    simSettings.timeStep = 0.01; // 101.5 samples
    simSettings.stepInUse = 0.1; // 11.5 samples
    // The expected intervals match the sample count divided by points + 1 and truncated: 101.5 / 2
    // gives 50, 101.5 / 5 gives 20. During a run stepInUse replaces timeStep, so 11.5 / 2 gives 5.
    struct Case {
        int points;
        bool running, stepping, external;
        int interval, count;
    } cases[] = {
        {1, false, false, false, 50, 101},
        {4, false, false, false, 20, 0},
        {1, true, false, false, 5, 11},
        {0, false, false, false, 0, 7},
        {-3, false, false, false, 0, 7},
        {1, false, true, false, 50, 7},
        {1, false, false, true, 50, 7},
    };
    for (const Case &c : cases) {
        setSimRunning(c.running);
        setSteppingFlag(c.stepping);
        AppOptions = c.external ? (savedOptions | AO_EXTERNALLY_DRIVEN)
                                : (savedOptions & ~uint32_t(AO_EXTERNALLY_DRIVEN));
        // The presets reveal what was written: interval changes from -1 in every row, while a
        // count of 7 in the table means the call left it alone, as when stepping, externally
        // driven or without points.
        StorageInterval record{-1, 7, c.points};
        computeStorageInterval(plot, &record);
        EXPECT_EQ(record.interval, c.interval) << c.points << c.running << c.stepping;
        EXPECT_EQ(record.count, c.count) << c.points << c.running << c.stepping;
        EXPECT_EQ(record.points, c.points);
    }
}

TEST_F(ProbeTest, StorageIntervalWithoutAStepStaysInRange) {
    simSettings.startTime = 0.0;
    simSettings.endTime = 1.0;
    // With a step of zero the sample count has no finite value, so the results have to be held
    // within the int range.
    simSettings.timeStep = 0.0;
    StorageInterval record{0, 0, 1};
    computeStorageInterval(source(0), &record);
    // One below the int range: its users add 1.
    EXPECT_EQ(record.interval, INT32_MAX - 1);
    EXPECT_EQ(record.count, INT32_MAX);
}

TEST_F(ProbeTest, OrderedBlockInputsReadTheirSignal) {
    Node *a = source(2.5);
    Node *gain = makeWithStep(30, nullptr, 1, 1);
    link(a, gain);
    // Outside a run the feeding output is found.
    order({gain});
    SIGNAL *cell = nullptr;
    double value = 0;
    EXPECT_EQ(getWartValue(in(gain), &value, &cell), 1);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(cell, &a->output);
    // During a run the bound cell is read.
    bindNodeInputs(gain);
    // The bound cell differs from the source in both type and value, so reading 9 instead of 2.5
    // proves which path the probe took.
    SIGNAL bound = cellOf(T_LONG);
    bound.v.i = 9;
    gain->inSignals.items[0] = &bound;
    setSimRunning(1);
    EXPECT_EQ(getWartValue(in(gain), &value, &cell), 1);
    EXPECT_EQ(value, 9.0);
    EXPECT_EQ(cell, &bound);
}

TEST_F(ProbeTest, TabsOutsideTheOrderGiveZero) {
    Node *a = source(2.5);
    Node *gain = makeWithStep(30, nullptr, 1, 1);
    link(a, gain);
    int found = -1;
    // The tab is connected, but its block is in no execution order, so the probe reports failure
    // and stores 0.
    EXPECT_EQ(probe(in(gain), &found), 0.0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(probe(nullptr, &found), 0.0);
    EXPECT_EQ(found, 0);
    // An output that drives nothing carries no value to show.
    order({a, gain});
    EXPECT_EQ(probe(outTab(gain), &found), 0.0);
    EXPECT_EQ(found, 0);
    // Both blocks are ordered now; the difference is that this output feeds gain, while the output
    // of gain feeds nothing.
    EXPECT_EQ(probe(outTab(a), &found), 2.5);
    EXPECT_EQ(found, 1);
}

TEST_F(ProbeTest, WirePositionersAndVariablesLeadToTheWriter) {
    Node *a = source(4.0);
    Node *wire = make("wirePositioner");
    Node *sink = makeWithStep(30, nullptr, 1, 1);
    link(a, wire);
    link(wire, sink);
    int found = 0;
    // No order has been set in this test. Pass-through blocks are followed back to the block that
    // writes the value, from either of their tabs.
    EXPECT_EQ(probe(in(wire), &found), 4.0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(probe(outTab(wire), &found), 4.0);
    EXPECT_EQ(found, 1);

    SIGNAL *writer = variable("speed");
    writer->v.d = 7.5;
    List *nodes = getGlobalNodes();
    Node *var = static_cast<Node *>(nodes->items[nodes->count - 1]);
    ASSERT_EQ(var->kind, KIND_VARIABLE);
    EXPECT_EQ(probe(outTab(var), &found), 7.5);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(probe(in(var), &found), 7.5);
    EXPECT_EQ(found, 1);
}

TEST_F(ProbeTest, CompoundBoundaryTabsLeadInside) {
    Node *a = source(3.25);
    Node *inner = makeWithStep(30, nullptr, 1, 1);
    Node *compound = make("compound", 0, 0);
    ASSERT_NE(compound, nullptr);
    Wart *boundary = makeWart(compound, 1);
    link(a, inner);
    // The selected mark is set just for the reroute call and then cleared with a mask that keeps
    // the other flags. Afterwards the boundary tab stands between the source and the inner block.
    inner->flags |= NF_SELECTED;
    rerouteThroughBoundaryTab(boundary, in(inner));
    inner->flags &= uint8_t(~NF_SELECTED);
    int found = 0;
    EXPECT_EQ(probe(boundary, &found), 3.25);
    EXPECT_EQ(found, 1);
}

TEST_F(ProbeTest, MatricesGiveTheirFirstElementOrTheConnectedValue) {
    Node *a = source(0);
    // The second element is given a different value below, so that reading 6.0 identifies the
    // first element.
    declareSignalMatrix(&a->output, 3, 1);
    a->output.v.m->elements[0] = 6.0;
    a->output.v.m->elements[1] = 8.0;
    Node *sink = makeWithStep(30, nullptr, 1, 1);
    link(a, sink);
    order({a, sink});
    int found = 0;
    EXPECT_EQ(probe(in(sink), &found), 6.0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(probe(outTab(a), &found), 6.0);

    // A bound matrix cell without its matrix yet: the value comes from the
    // output the tab is connected to.
    bindNodeInputs(sink);
    // The type says matrix but the pointer is null, so the probe has to check the pointer before
    // reading an element.
    SIGNAL empty = cellOf(T_MAT_DOUBLE);
    sink->inSignals.items[0] = &empty;
    setSimRunning(1);
    EXPECT_EQ(probe(in(sink), &found), 6.0);
    EXPECT_EQ(found, 1);
}

TEST_F(ProbeTest, VectorSplitsOutsideTheOrderAreEvaluatedOnDemand) {
    Node *x = source(1.5);
    Node *y = source(-2.0);
    Node *bundle = makeWithStep(KIND_SCALAR_TO_VEC, bundleStep, 2, 1);
    setNodeDataType(bundle, T_MAT_DOUBLE);
    outTab(bundle)->flags |= WF_MATRIX;
    link(x, bundle, 1);
    link(y, bundle, 2);
    Node *sink = makeWithStep(30, nullptr, 1, 1);
    link(bundle, sink);
    // Only the sink is ordered. The bundle is left out on purpose, so its vector does not exist
    // until the probe asks for it.
    order({sink});
    ASSERT_EQ(bundle->output.type, T_MAT_DOUBLE);
    ASSERT_EQ(bundle->output.v.m, nullptr);
    // The sink reads the bundle, which nothing ran: its step runs now.
    SIGNAL *cell = nullptr;
    double value = 0;
    EXPECT_EQ(getWartValue(in(sink), &value, &cell), 1);
    EXPECT_EQ(value, 1.5);
    ASSERT_NE(bundle->output.v.m, nullptr);
    EXPECT_EQ(bundle->output.v.m->rows, 2);
    EXPECT_EQ(bundle->output.v.m->elements[1], -2.0);
    EXPECT_EQ(cell, &bundle->output);
    // The switch must be back at 0 once the evaluation on demand is over, or it would affect later
    // reads.
    EXPECT_EQ(getTraceElementSwitch(), 0);

    // Its output probed directly shows the vector made afresh.
    getOutputSignal(x, 1)->v.d = 5.0;
    EXPECT_EQ(probe(outTab(bundle)), 5.0);
}

TEST_F(ProbeTest, VecToScalarOutputsFollowTheSplit) {
    Node *vec = source(0);
    declareSignalMatrix(&vec->output, 3, 1);
    vec->output.v.m->elements[0] = 11.0;
    outTab(vec)->flags |= WF_MATRIX;
    Node *split = make("vecToScalar");
    ASSERT_NE(split, nullptr);
    link(vec, split);
    Node *sink = makeWithStep(30, nullptr, 1, 1);
    link(split, sink, 1, 1);
    // Outside the order the probe goes back to the vector it splits.
    int found = 0;
    // Nothing has run the split, so its own cells hold no element yet; 11.0 comes from the first
    // element of the source vector.
    EXPECT_EQ(probe(outTab(split), &found), 11.0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(getTraceElementSwitch(), 0);
    // In the order its own outputs hold the elements.
    order({vec, split, sink});
    getOutputSignal(split, 1)->type = T_DOUBLE;
    // 4.0 differs from the 11.0 still in the vector, so the last probe shows that an ordered split
    // is read from its own output cell.
    getOutputSignal(split, 1)->v.d = 4.0;
    EXPECT_EQ(probe(outTab(split), &found), 4.0);
    EXPECT_EQ(found, 1);
}
