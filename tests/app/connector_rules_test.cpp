// Tabs added and removed by the Add and Remove Connector tools: the rules
// of each kind, their messages and beeps, plug-in answers, insertion.
#include "wart_test_fixture.h"

#include "tarnis32/app/connector_edit.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node_record_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace warttest;

namespace {

// Counts the beeps, while the message boxes are collected by the base in boxes, so a test can tell
// a silent refusal from one with a sound or a text.
class BeepingEditor : public EditorServices {
  public:
    int beeps = 0;
    void messageBeep() override { ++beeps; }
};

struct PluginCall {
    int code;
    intptr_t w, l;
};
// The event is stored in the block's record as a plain function and cannot reach the fixture, so
// its calls and its answer live here. SetUp clears both, or one test's refusal would carry over to
// the next.
std::vector<PluginCall> pluginCalls;
intptr_t pluginAnswer = 1;

// Only the two connector messages are recorded and given pluginAnswer. Others get 0 and leave no
// trace, so the tests can count calls exactly.
intptr_t testPluginEvent(TnWindow, int code, intptr_t w, intptr_t l) {
    if (code == WM_TNX_ADD_CONNECTOR || code == WM_TNX_DEL_CONNECTOR) pluginCalls.push_back({code, w, l});
    return code == WM_TNX_ADD_CONNECTOR || code == WM_TNX_DEL_CONNECTOR ? pluginAnswer : 0;
}

class ConnectorRulesTest : public WartFixture {
  protected:
    void SetUp() override {
        WartFixture::SetUp();
        setAppServices(&beeping);
        pluginCalls.clear();
        pluginAnswer = 1;
    }
    Node *make(const char *type) { return makeCatalogueBlock(type, nullptr); }
    // A tab count of a side made up to n by appending.
    static void grow(Node *node, int input, int n) {
        while (int(input ? node->inputs.count : node->outputs.count) < n) appendConnector(node, input);
    }
    // Needs at least one input: with an empty list the index would fall outside the items.
    static Wart *lastInput(Node *node) {
        return static_cast<Wart *>(node->inputs.items[node->inputs.count - 1]);
    }
    // The record is allocated only when the block came without one; either way its event is
    // replaced, so the block answers through testPluginEvent.
    Node *plugin() {
        Node *node = make("userFunction");
        if (!node->typeRecord) node->typeRecord = galloc(sizeof(PluginBlockRecord));
        static_cast<PluginBlockRecord *>(node->typeRecord)->event = testPluginEvent;
        return node;
    }
    BeepingEditor beeping;
};

} // namespace

TEST_F(ConnectorRulesTest, AddRulesByKindAndCount) {
    struct Case {
        const char *type;
        int inputs;  // inputs made before asking
        int input;   // side asked for
        bool allowed;
    };
    // Each row gives the tabs present before the question. A plot with 7 inputs may get its 8th,
    // but with 8 it may not get a 9th; a case block goes from 126 to 127 and stops there.
    const Case cases[] = {
        {"plot", 7, 1, true},      {"plot", 8, 1, false},    {"plot", 1, 0, false},
        {"summingJunction", 9, 1, true}, {"summingJunction", 2, 0, false},
        {"not", 1, 1, false},      {"and", 2, 1, true},      {">", 1, 1, true},
        {">", 2, 1, false},        {"index", 2, 1, true},    {"index", 3, 1, false},
        {"variable", 0, 1, true},  {"variable", 1, 1, false}, {"gain", 1, 1, false},
        {"gain", 1, 0, false},     {"import", 0, 0, true},   {"import", 0, 1, false},
        {"case", 126, 1, true},    {"case", 127, 1, false},  {"compound", 0, 0, true},
    };
    for (const Case &c : cases) {
        Node *node = make(c.type);
        ASSERT_NE(node, nullptr) << c.type;
        while (int(node->inputs.count) > c.inputs) removeLastWart(node, 1);
        // Surplus catalogue tabs were taken off above and missing ones are added here, so a row
        // starts from its own count whatever the type begins with.
        grow(node, 1, c.inputs);
        // The rule is asked with the number the new tab would have, counted on the side in
        // question: a plot with 7 inputs is asked about 8.
        int n = int(c.input ? node->inputs.count : node->outputs.count);
        EXPECT_EQ(canAddConnector(node, n + 1, c.input), c.allowed)
            << c.type << " with " << c.inputs << " inputs, side " << c.input;
    }
}

TEST_F(ConnectorRulesTest, RemoveRulesByKindAndCount) {
    struct Case {
        const char *type;
        int inputs;
        bool allowed;
    };
    const Case cases[] = {
        {"summingJunction", 2, false}, {"summingJunction", 3, true}, {"plot", 1, false},
        {"plot", 2, true},             {"pow", 2, true},             {"pow", 1, false},
        {"gain", 1, false},            {"expression", 1, true},      {"compound", 1, true},
    };
    for (const Case &c : cases) {
        Node *node = make(c.type);
        ASSERT_NE(node, nullptr) << c.type;
        while (int(node->inputs.count) > c.inputs) removeLastWart(node, 1);
        grow(node, 1, c.inputs);
        // An exact count matters here, since lastInput needs a tab to return and the limits differ
        // by one: a summing junction keeps 2 inputs but gives up its third.
        ASSERT_EQ(int(node->inputs.count), c.inputs);
        EXPECT_EQ(canRemoveWart(lastInput(node)), c.allowed) << c.type << " with " << c.inputs;
    }
    // An index block gives up only its tab 2 while it has three.
    Node *index = make("index");
    EXPECT_FALSE(canRemoveWart(lastInput(index)));
    // The new input goes in first, so tab 2, the one that may now be removed, is the tab that was
    // number 1 before.
    addInputConnector(index);
    EXPECT_TRUE(canRemoveWart(getInputWart(index, 2)));
    EXPECT_FALSE(canRemoveWart(getInputWart(index, 3)));
    // A variable lets its input go only while nothing drives it.
    Node *variable = make("variable");
    EXPECT_TRUE(canRemoveWart(lastInput(variable)));
    Node *konst = make("const");
    // With the wire in place the same tab that could be removed a moment ago is refused.
    linkWarts(getOutputWart(konst, 1), lastInput(variable));
    EXPECT_FALSE(canRemoveWart(lastInput(variable)));
}

TEST_F(ConnectorRulesTest, APlotRefusesANinthInputWithMessageAndBeep) {
    Node *plot = make("plot");
    grow(plot, 1, 8);
    EXPECT_EQ(addInputConnector(plot), 0);
    EXPECT_EQ(plot->inputs.count, 8u);
    EXPECT_EQ(beeping.beeps, 1);
    ASSERT_EQ(beeping.boxes.size(), 1u);
    EXPECT_EQ(beeping.boxes[0], "Cannot add input connector to plot");
}

// A refused addition to a plot beeps and shows a box. Here a refused input removal is silent, and
// a refused output removal beeps once without a box.
TEST_F(ConnectorRulesTest, RemovalRefusalsBeepOnlyForOutputs) {
    Node *sum = make("summingJunction");
    ASSERT_EQ(sum->inputs.count, 2u);
    EXPECT_EQ(removeInputConnector(sum), 0);
    EXPECT_EQ(sum->inputs.count, 2u);
    EXPECT_EQ(beeping.beeps, 0);
    // A third input puts the junction above its minimum of 2, so the same removal call now
    // succeeds.
    addInputConnector(sum);
    EXPECT_EQ(removeInputConnector(sum), 1);
    EXPECT_EQ(sum->inputs.count, 2u);

    Node *gain = make("gain");
    Wart *only = getOutputWart(gain, 1);
    EXPECT_EQ(removeOutputConnector(gain), 0);
    EXPECT_EQ(beeping.beeps, 1);
    EXPECT_EQ(gain->outputs.count, 1u);
    EXPECT_EQ(getOutputWart(gain, 1), only);
    EXPECT_TRUE(beeping.boxes.empty());
}

// The existing tabs are moved and renumbered, not made again: first goes from 1 to 2 and second
// from 2 to 3, which is why the pointers are compared as well as the numbers.
TEST_F(ConnectorRulesTest, AnIndexBlockInsertsItsNewInputFirst) {
    Node *index = make("index");
    Wart *first = getInputWart(index, 1), *second = getInputWart(index, 2);
    ASSERT_EQ(addInputConnector(index), 1);
    ASSERT_EQ(index->inputs.count, 3u);
    Wart *added = getInputWart(index, 1);
    EXPECT_NE(added, first);
    EXPECT_EQ(added->number, 1);
    EXPECT_EQ(getInputWart(index, 2), first);
    EXPECT_EQ(first->number, 2);
    EXPECT_EQ(getInputWart(index, 3), second);
    EXPECT_EQ(second->number, 3);
}

TEST_F(ConnectorRulesTest, InsertAtAPositionRenumbersAndKeepsWires) {
    showTwoBlocks();
    Node *sum = showWithTabs(make("summingJunction"), 300, 200);
    Wart *a = getInputWart(sum, 1), *b = getInputWart(sum, 2);
    linkWarts(out, b);
    // The arguments are the position and then the side, 1 for inputs. Inserting at 2 leaves a at
    // 1, and b moves from 2 to 3 with its wire from out.
    insertConnectorAt(sum, 2, 1);
    ASSERT_EQ(sum->inputs.count, 3u);
    EXPECT_EQ(getInputWart(sum, 1), a);
    EXPECT_EQ(getInputWart(sum, 3), b);
    EXPECT_EQ(b->number, 3);
    EXPECT_EQ(b->source, out);
    EXPECT_NE(getInputWart(sum, 2)->window, nullptr); // the block is shown
    // Past the end goes at the end; position 0 adds nothing.
    insertConnectorAt(sum, 9, 1);
    EXPECT_EQ(sum->inputs.count, 4u);
    EXPECT_EQ(getInputWart(sum, 3), b);
    insertConnectorAt(sum, 0, 1);
    EXPECT_EQ(sum->inputs.count, 4u);
    EXPECT_TRUE(diagramModified);
}

TEST_F(ConnectorRulesTest, PluginBlocksAnswerThroughTheirEvents) {
    Node *node = plugin();
    int inputs = int(node->inputs.count), outputs = int(node->outputs.count);
    EXPECT_EQ(addInputConnector(node), 1);
    EXPECT_EQ(addOutputConnector(node), 1);
    ASSERT_EQ(pluginCalls.size(), 2u);
    EXPECT_EQ(pluginCalls[0].code, WM_TNX_ADD_CONNECTOR);
    // The two sides report different numbers: an input addition sends the count before it, an
    // output addition the number of the new tab. A block with 1 input and 1 output would send 1
    // and then 2. The last argument is 1 for inputs and 0 for outputs.
    EXPECT_EQ(pluginCalls[0].w, inputs);
    EXPECT_EQ(pluginCalls[0].l, 1);
    EXPECT_EQ(pluginCalls[1].w, outputs + 1);
    EXPECT_EQ(pluginCalls[1].l, 0);
    // From here the plug-in says no, and its answer of 0 must leave both lists as they are.
    pluginAnswer = 0;
    pluginCalls.clear();
    EXPECT_EQ(addInputConnector(node), 0);
    EXPECT_EQ(removeOutputConnector(node), 0);
    EXPECT_EQ(int(node->inputs.count), inputs + 1);
    EXPECT_EQ(int(node->outputs.count), outputs + 1);
    ASSERT_EQ(pluginCalls.size(), 2u);
    EXPECT_EQ(pluginCalls[1].code, WM_TNX_DEL_CONNECTOR);
    // One output was added above, so outputs + 1 is now the present count, the number of the last
    // tab, which is the one to go.
    EXPECT_EQ(pluginCalls[1].w, outputs + 1);
    // One beep comes from the refused input and one from the refused output removal.
    EXPECT_EQ(beeping.beeps, 2);
    insertConnectorAt(node, 1, 1); // refused before anything is made
    EXPECT_EQ(int(node->inputs.count), inputs + 1);
}

TEST_F(ConnectorRulesTest, TheClickedSideChoosesInputsOrOutputs) {
    Node *sum = make("summingJunction");
    // The block spans x 100 to 200, so its middle is 150: a click at 120 falls on the left half,
    // where inputs normally are, and one at 180 on the right half.
    sum->rect = RECT{100, 100, 200, 140};
    EXPECT_EQ(addConnectorAtPoint(sum, QPoint(120, 110)), 1);
    EXPECT_EQ(sum->inputs.count, 3u);
    EXPECT_EQ(addConnectorAtPoint(sum, QPoint(180, 110)), 0); // outputs refused
    EXPECT_EQ(sum->outputs.count, 1u);
    // With the sides swapped, the click at 180 that was refused as an output now adds an input,
    // and the removal follows the same rule.
    sum->flags |= NF_SIDES_SWAPPED;
    EXPECT_EQ(addConnectorAtPoint(sum, QPoint(180, 110)), 1);
    EXPECT_EQ(sum->inputs.count, 4u);
    EXPECT_EQ(removeConnectorAtPoint(sum, QPoint(180, 110)), 1);
    EXPECT_EQ(sum->inputs.count, 3u);
}

TEST_F(ConnectorRulesTest, SetCountsAddsAndRemovesAtTheEnds) {
    Node *node = make("compound");
    // In both calls the result equals the number of outputs asked for, 2 and then 0. The second
    // call also shows that lower counts take tabs away.
    EXPECT_EQ(setConnectorCounts(node, 3, 2), 2);
    EXPECT_EQ(node->inputs.count, 3u);
    EXPECT_EQ(setConnectorCounts(node, 1, 0), 0);
    EXPECT_EQ(node->inputs.count, 1u);
}
