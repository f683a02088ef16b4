/*
 * Checks what a block gets when it is created, such as its tabs (Wart objects), parameters, flags
 * and output signals, and how data types are merged and inferred. The node tests create blocks
 * through makeNode or the fixture's make and read the tabs back with in() and out(), which index
 * from 0, while Wart::number and getOutputSignal count from 1. The DataTypeTest cases need no
 * diagram and call the type functions directly. Some tests change global state, such as the
 * current compound, the create mode or a model hook, which must be in place before the block is
 * made and is put back soon after.
 */
#include "test_support.h"

#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"

#include <gtest/gtest.h>

namespace {

class NodeTest : public DiagramTest {
protected:
    // Neither accessor checks i against the list's count, so a test may only ask for tabs the
    // block was created with.
    Wart *in(Node *n, int i) { return static_cast<Wart *>(n->inputs.items[i]); }
    Wart *out(Node *n, int i) { return static_cast<Wart *>(n->outputs.items[i]); }
};

// A count of -1 takes the number of tabs from the type row, here 2 inputs and 3 outputs. An
// explicit 0 is a real count, so the second block has no tabs although its row says 3 and 1.
TEST_F(NodeTest, TabCountsComeFromTheTypeOrTheCall) {
    const NodeGenInfo *row = type(30, 2, 3);
    Node *byType = makeNode(row, 10, 20, -1, -1);
    EXPECT_EQ(byType->inputs.count, 2u);
    EXPECT_EQ(byType->outputs.count, 3u);
    EXPECT_EQ(byType->rect.left, 10);
    EXPECT_EQ(byType->rect.top, 20);
    Node *bare = makeNode(type(59, 3, 1), 0, 0, 0, 0);
    EXPECT_EQ(bare->inputs.count, 0u);
    EXPECT_EQ(bare->outputs.count, 0u);
    // There is no third input, so the last pass looks at index 1 again: i = 0, 1, 2 expects the
    // numbers 1, 2, 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in(byType, i < 2 ? i : 1)->number, i < 2 ? i + 1 : 2);
    EXPECT_EQ(out(byType, 2)->number, 3);
}

// params is one array of two equal halves, and getNodeParamCount gives the length of one half.
// With two parameters the defaults 2.5 and -1.0 stand at 0 and 1 and again at 2 and 3, so the
// array needs room for four doubles.
TEST_F(NodeTest, ParametersStartAtTheDefaultsInBothHalves) {
    Node *n = makeNode(type(62, 1, 1, {2.5, -1.0}), 0, 0, -1, -1);
    ASSERT_NE(n->params, nullptr);
    EXPECT_EQ(gsize(n->params) >= int(4 * sizeof(double)), true);
    EXPECT_EQ(n->params[0], 2.5);
    EXPECT_EQ(n->params[1], -1.0);
    EXPECT_EQ(n->params[2], 2.5);
    EXPECT_EQ(n->params[3], -1.0);
    EXPECT_EQ(getNodeParamCount(n), 2);
}

// One expected tab. input selects the input or output list and index counts from 0 within it. A
// label of 0 means no letter, and a null labelText means that the tab must have no text.
struct TabCase {
    int kind;
    int inputs, outputs;
    bool input;
    int index;
    int type;
    char label;
    const char *labelText;
    int side;
};

TEST_F(NodeTest, DefaultTypesLabelsAndSidesByKind) {
    // The first two rows show the plain form: doubles without labels, inputs left and outputs
    // right. Later rows depart from it in type, label or side; kind 89, for example, has its
    // second input on the right and its second output at the bottom.
    const TabCase cases[] = {
        {30, 2, 1, true, 0, T_DOUBLE, 0, nullptr, SIDE_LEFT},
        {30, 2, 1, false, 0, T_DOUBLE, 0, nullptr, SIDE_RIGHT},
        {11, 3, 1, true, 1, T_INT, 'b', nullptr, SIDE_LEFT},
        {11, 3, 1, true, 2, T_DOUBLE, 'r', nullptr, SIDE_LEFT},
        {10, 3, 1, true, 1, T_DOUBLE, 'u', nullptr, SIDE_LEFT},
        {18, 4, 0, true, 3, T_DOUBLE, 'y', nullptr, SIDE_LEFT},
        {20, 2, 1, true, 0, T_DOUBLE, 'l', nullptr, SIDE_LEFT},
        {20, 2, 1, false, 0, T_INT, 0, nullptr, SIDE_RIGHT},
        {23, 2, 1, true, 0, T_INT, 'b', nullptr, SIDE_LEFT},
        {24, 2, 1, true, 0, T_DOUBLE, 't', nullptr, SIDE_LEFT},
        {26, 3, 1, true, 2, T_DOUBLE, 'f', nullptr, SIDE_LEFT},
        {44, 2, 1, true, 1, T_DOUBLE, '+', nullptr, SIDE_LEFT},
        {48, 5, 0, true, 4, T_DOUBLE, 'h', nullptr, SIDE_LEFT},
        {89, 2, 2, true, 1, T_DOUBLE, 0, nullptr, SIDE_RIGHT},
        {89, 2, 2, false, 1, T_DOUBLE, 'T', nullptr, SIDE_BOTTOM},
        {87, 1, 1, false, 0, T_DOUBLE, 0, nullptr, SIDE_BOTTOM},
        {88, 1, 1, true, 0, T_DOUBLE, 0, nullptr, SIDE_TOP},
        {117, 1, 2, true, 0, T_COMPLEX_SCALAR, 0, "mag", SIDE_LEFT},
        {117, 1, 2, false, 1, T_DOUBLE, 0, "phase", SIDE_RIGHT},
        {118, 1, 2, false, 0, T_DOUBLE, 0, "real", SIDE_RIGHT},
        {124, 1, 3, false, 2, T_INT, 'r', nullptr, SIDE_RIGHT},
        {124, 1, 3, true, 0, T_MAT_DOUBLE, 0, nullptr, SIDE_LEFT},
        {128, 0, 7, false, 3, T_DOUBLE, 'h', nullptr, SIDE_RIGHT},
        {131, 3, 0, true, 2, T_DOUBLE, 0, "ambient", SIDE_LEFT},
        {137, 2, 0, true, 1, T_STRING, 0, "event", SIDE_LEFT},
        {127, 3, 1, true, 2, T_MAT_DOUBLE, 0, nullptr, SIDE_LEFT},
        {19, 1, 1, false, 0, T_INT, 0, nullptr, SIDE_RIGHT},
    };
    for (const TabCase &c : cases) {
        // The rows share one set of expectations, so this trace is what names the row in a
        // failure.
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << (c.input ? " input " : " output ") << c.index);
        Node *n = make(c.kind, c.inputs, c.outputs);
        Wart *w = c.input ? in(n, c.index) : out(n, c.index);
        EXPECT_EQ(int(w->dataType), c.type);
        EXPECT_EQ(w->label, c.label);
        if (c.labelText)
            EXPECT_STREQ(w->labelText, c.labelText);
        else
            EXPECT_EQ(w->labelText, nullptr);
        EXPECT_EQ(wartSide(w), c.side);
        EXPECT_EQ(w->owner, n);
        // The mask leaves the bit's own value, which need not be 1, hence the conversion to bool
        // before comparing.
        EXPECT_EQ(bool(w->flags & WF_INPUT), c.input);
    }
}

// A fixed side is recorded twice, in flags3 of the block and in labelBits of the tab, and the two
// have to agree.
TEST_F(NodeTest, FixedSidesAreMarkedOnTabAndBlock) {
    Node *n = make(89, 2, 2);
    EXPECT_TRUE(n->flags3 & NF3_SIDES_FIXED);
    EXPECT_TRUE(in(n, 0)->labelBits & WL_SIDE_FIXED);
    Node *plain = make(30);
    EXPECT_FALSE(plain->flags3 & NF3_SIDES_FIXED);
    EXPECT_FALSE(in(plain, 0)->labelBits & WL_SIDE_FIXED);
}

TEST_F(NodeTest, PlotTabsAndCompoundTabsGetTheirFlags) {
    Node *plot = make(KIND_PLOT, 2, 0);
    EXPECT_TRUE(in(plot, 1)->flags & WF_PLOT_TAB);
    Node *compound = make(KIND_COMPOUND, 1, 1);
    EXPECT_TRUE(in(compound, 0)->flags & WF_PASS_THROUGH);
    EXPECT_TRUE(out(compound, 0)->flags & WF_PASS_THROUGH);
}

// The matrix tab is the last input, so it moves from index 1 to index 2 when a third input is
// present. The labels shift as well: 'c' takes the first place and 'r' goes from index 0 to 1.
TEST_F(NodeTest, IndexBlocksRelabelOnTheThirdInputAndMakeItAMatrixTab) {
    Node *two = make(59, 2, 1);
    EXPECT_EQ(in(two, 0)->label, 'r');
    EXPECT_TRUE(in(two, 1)->flags & WF_MATRIX); // the last input is the matrix
    Node *three = make(59, 3, 1);
    EXPECT_EQ(in(three, 0)->label, 'c');
    EXPECT_EQ(in(three, 1)->label, 'r');
    EXPECT_EQ(in(three, 2)->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_TRUE(in(three, 2)->flags & WF_MATRIX);
    EXPECT_FALSE(in(three, 2)->flags & WF_SCALAR_ONLY);
    EXPECT_TRUE(in(three, 0)->flags & WF_SCALAR_ONLY);
}

TEST_F(NodeTest, SwappedSidesPutInputsRight) {
    const NodeGenInfo *row = type(30, 1, 1);
    // Zero counts keep makeNode from adding tabs, so NF_SIDES_SWAPPED is set before the first
    // makeWart call, which places the tab by that flag. The second argument of makeWart is 1 for
    // an input and 0 for an output.
    Node *n = makeNode(row, 0, 0, 0, 0);
    n->flags |= NF_SIDES_SWAPPED;
    Wart *input = makeWart(n, 1);
    Wart *output = makeWart(n, 0);
    EXPECT_EQ(wartSide(input), SIDE_RIGHT);
    EXPECT_EQ(wartSide(output), SIDE_LEFT);
    EXPECT_TRUE(input->flags & WF_SWAPPED);
    // The one tab on the left is the output, since the input went right.
    EXPECT_EQ(getLeftTabCount(n), 1);
}

TEST_F(NodeTest, BlocksInsideAnEmbeddedDiagramInheritItsFlag) {
    Node *compound = make(KIND_COMPOUND, 0, 0);
    compound->flags |= NF_EMBEDDED;
    // A new block takes its parent and NF_EMBEDDED from the current compound, so the flag is set
    // first. Without the reset after make, later blocks would land inside this compound too.
    setCurrentCompound(compound);
    Node *inside = make(30);
    setCurrentCompound(nullptr);
    EXPECT_EQ(inside->parent, compound);
    EXPECT_TRUE(inside->flags & NF_EMBEDDED);
}

// A single ordinary output is stored in the node itself. With several, the signals are cells of a
// reference counted record, and output 3 is cells[2] because cells count from 0. A variable is
// marked as shared even with one output, a compound is not even with two.
TEST_F(NodeTest, MultiOutputBlocksShareTheirOutputs) {
    Node *single = make(30, 1, 1);
    EXPECT_FALSE(single->flags2 & NF2_SHARED_OUTPUT);
    EXPECT_EQ(getOutputSignal(single, 1), &single->output);
    Node *multi = make(30, 1, 3);
    ASSERT_TRUE(multi->flags2 & NF2_SHARED_OUTPUT);
    SharedOutputRecord *record = sharedOutputOf(multi);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(getOutputSignal(multi, 3), &record->cells[2]);
    Node *variable = make(KIND_VARIABLE, 1, 1);
    EXPECT_TRUE(variable->flags2 & NF2_SHARED_OUTPUT);
    EXPECT_FALSE(make(KIND_COMPOUND, 0, 2)->flags2 & NF2_SHARED_OUTPUT);
    EXPECT_TRUE(make(61, 0, 1)->flags3 & NF3_CONST);
}

TEST_F(NodeTest, OutputCellCarriesTypeAndOwner) {
    Node *n = make(30, 1, 1);
    EXPECT_EQ(n->output.type, T_DOUBLE);
    n->dataType = T_INT; // outputs follow the block's type
    // Carries the block's new type to its tab and to its output signal; the signal still names the
    // block as owner.
    refreshWartTypes(n);
    EXPECT_EQ(out(n, 0)->dataType, uint32_t(T_INT));
    EXPECT_EQ(n->output.type, T_INT);
    EXPECT_EQ(n->output.owner, n);
}

TEST_F(NodeTest, UserBlocksAskTheirLibraryForConnectorTypes) {
    // Inputs reach the hook as 1, 2 and so on, the first output as -1. An answer of 0 leaves the
    // default, so input 2 stays T_DOUBLE, while the yes for -1 turns the output into a matrix. The
    // questions come while make builds the tabs, so the hook can be cleared before the checks.
    modelHooks().userBlockEvent = [](Node *, int event, intptr_t tab, intptr_t) -> intptr_t {
        if (event == WM_TNX_GET_CONNECTOR_TYPE) return tab == 1 ? T_INT : 0;
        if (event == WM_TNX_IS_MATRIX_CONNECTOR) return tab == -1;
        return 0;
    };
    Node *n = make(KIND_USER_DLL, 2, 1);
    modelHooks().userBlockEvent = nullptr;
    EXPECT_EQ(in(n, 0)->dataType, uint32_t(T_INT));
    EXPECT_EQ(in(n, 1)->dataType, uint32_t(T_DOUBLE));
    EXPECT_EQ(out(n, 0)->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_TRUE(out(n, 0)->flags & WF_MATRIX);
    EXPECT_EQ(n->dataType, T_MAT_DOUBLE);
}

TEST_F(NodeTest, CreationMarksTheDiagramModifiedUnlessDetached) {
    diagramModified = false;
    // Blocks made in mode 1 keep id 0 and leave diagramModified alone. The mode is global and has
    // to return to 0 before the ordinary make below, which does set the flag.
    setNodeCreateMode(1);
    Node *detached = make(30);
    setNodeCreateMode(0);
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(detached->id, 0u);
    make(30);
    EXPECT_TRUE(diagramModified);
    deleteNode(detached, 0);
}

// The result is one of the two types given, and the size of the number does not decide: {15, 4}
// gives 15, but {6, 7} gives 6. Type 0 yields to the other one on either side, as in {0, 7} and
// {8, 0}.
TEST(DataTypeTest, MergeFollowsThePrecedenceList) {
    struct Case {
        int a, b, merged;
    };
    const Case cases[] = {{3, 1, 1}, {15, 4, 15}, {10, 11, 10}, {0, 7, 7}, {8, 0, 8},
                          {6, 7, 6}, {9, 8, 9}, {16, 1, 16}, {2, 1, 1}, {4, 3, 4}};
    for (const Case &c : cases) EXPECT_EQ(mergeDataTypes(c.a, c.b), c.merged) << c.a << "," << c.b;
}

// A pair outside the list raises one message box and still returns a type, the first argument.
TEST(DataTypeTest, UnknownPairIsReported) {
    ScopedRecorder services;
    EXPECT_EQ(mergeDataTypes(5, 12), 5);
    // An assertion rather than an expectation, because boxes[0] below must not be read from an
    // empty list.
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_EQ(services.recorder.boxes[0].text, "Unknown type");
}

// 3e10 is whole but too large for 32 bits. 1.0 + 1e-13 is a different double from 1.0, so a nearly
// whole number is not rounded to an integer.
TEST(DataTypeTest, NumbersAreIntegersOnlyWhenWholeAndInRange) {
    EXPECT_EQ(numberDataType(3.0), T_INT);
    EXPECT_EQ(numberDataType(-2147483647.0), T_INT);
    EXPECT_EQ(numberDataType(3.5), T_DOUBLE);
    EXPECT_EQ(numberDataType(3e10), T_DOUBLE);
    EXPECT_EQ(numberDataType(1.0 + 1e-13), T_DOUBLE);
}

// inferNodeDataType reads the types of the signals in inSignals and writes the result to the block
// and its tabs. For kind 44 it merges them, so T_INT with T_FLOAT becomes T_FLOAT.
TEST_F(NodeTest, InferredTypeFollowsTheInputs) {
    Node *sum = make(44, 2, 1);
    SIGNAL a{}, b{};
    a.type = T_INT;
    b.type = T_FLOAT;
    addListMember(&sum->inSignals, &a);
    addListMember(&sum->inSignals, &b);
    inferNodeDataType(sum);
    EXPECT_EQ(sum->dataType, T_FLOAT);
    EXPECT_EQ(out(sum, 0)->dataType, uint32_t(T_FLOAT));

    Node *delay = make(23, 2, 1); // takes the type of input 2 only
    SIGNAL enable{}, x{};
    // The two types differ so that the result tells them apart: T_INT would show that the enable
    // input took part.
    enable.type = T_INT;
    x.type = T_SHORT;
    addListMember(&delay->inSignals, &enable);
    addListMember(&delay->inSignals, &x);
    inferNodeDataType(delay);
    EXPECT_EQ(delay->dataType, T_SHORT);
    EXPECT_EQ(in(delay, 1)->dataType, uint32_t(T_SHORT));
}

} // namespace
