// The neural-net set-up: the fields of its record and the method's rules.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

const NodeGenInfo kNeuralNetType = {"neuralNet", 1, 1, 0, nullptr, nullptr, 73, 0, 0};

class NeuralNetDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        net = makeNode(&kNeuralNetType, 0, 0, 1, 1);
        record = static_cast<NeuralNetRecord *>(net->typeRecord);
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    DialogTestServices services;
    Node *net = nullptr;
    NeuralNetRecord *record = nullptr;
};

TEST_F(NeuralNetDialogTest, MethodsShowTheirFields) {
    ASSERT_NE(record, nullptr);
    record->hiddenLayers = 2;
    record->inputs = 3;
    record->method = NN_BP_MOMENTUM;
    struct Case {
        int button;
        const char *momentumLabel;
        const char *hidden;
        bool outputs, categories, momentum, learnRate, epochs;
    } cases[] = {
        {560, "Momentum:", "2", true, false, false, true, false},
        {562, "Neighborhood:", "0", false, true, true, true, true},
        {563, "Smoothing:", "1", false, true, true, false, false},
        {564, "Smoothing:", "1", true, false, true, false, false},
    };
    EXPECT_NE(findDialogTemplate("NEURALNET"), nullptr);
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(561), 1);
        EXPECT_EQ(d.itemText(NN_INPUTS), "3");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.button);
            d.click(c.button);
            EXPECT_EQ(d.itemText(572), c.momentumLabel);
            EXPECT_EQ(d.itemText(NN_HIDDEN_LAYERS), c.hidden);
            EXPECT_EQ(d.isItemEnabled(NN_OUTPUTS), c.outputs);
            EXPECT_EQ(d.isItemEnabled(NN_OUTPUTS + 1), c.outputs); // its label
            EXPECT_EQ(d.isItemEnabled(NN_CATEGORIES), c.categories);
            EXPECT_EQ(d.isItemEnabled(NN_MOMENTUM), c.momentum);
            EXPECT_EQ(d.isItemEnabled(NN_LEARN_RATE), c.learnRate);
            EXPECT_EQ(d.isItemEnabled(NN_MAX_EPOCHS), c.epochs);
        }
        d.click(562);
        d.type(NN_CATEGORIES, "9");
        d.type(160, "weights.net");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(net, 1), 1);
    EXPECT_EQ(record->method, NN_KOHONEN);
    EXPECT_EQ(record->categories, 9);
    EXPECT_EQ(record->hiddenLayers, 0); // as the dialog showed it
    EXPECT_STREQ(net->name, "weights.net");
    EXPECT_EQ(neuralNetHiddenSize(record), 9);
    EXPECT_EQ(neuralNetHiddenLayerCount(record), 0);
    EXPECT_EQ(usesCategoryLayer(record), 1);
}

} // namespace
