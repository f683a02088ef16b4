// The buffer, vector/scalar and convert dialogs on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/shared_output.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// Opens the property dialogs of buffer, vector and convert blocks through openBlockDialog, with a
// fake dialog handle in place of a window. Each test makes a node from its catalogue entry, stores
// in services a script that plays the user, opens the dialog and then checks what became of the
// node. The services and the global node list are shared state: SetUp installs both before a node
// is made, and TearDown deletes the listed nodes before it lets go of either.
class VectorDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // Nothing here sets the list's count or items, so the fixture relies on galloc handing
        // back zeroed memory.
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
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
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    DialogTestServices services;
};

TEST_F(VectorDialogsTest, BufferKeepsItsParametersAsText) {
    Node *buffer = make("buffer");
    // The record is filled by hand as a 4-byte length at offset 0 and an 8-byte double at offset
    // 8, which is why 16 bytes are enough.
    if (!buffer->typeRecord) buffer->typeRecord = galloc(16);
    int32_t length = 128;
    double dt = 0.5;
    std::memcpy(buffer->typeRecord, &length, 4);
    std::memcpy(static_cast<char *>(buffer->typeRecord) + 8, &dt, 8);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Vector Buffer Properties");
        EXPECT_EQ(d.itemText(1207), "128");
        EXPECT_EQ(d.itemText(1206), "0.5");
        // Only this field is edited. On Enter both fields are joined with a semicolon, so the
        // untouched 128 and the typed expression give "128;dt*2".
        d.type(1206, "dt*2");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(buffer, 1), 1);
    EXPECT_STREQ(buffer->text, "128;dt*2");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1206), "dt*2"); // the text, not the record
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(buffer, 1), 0);
}

TEST_F(VectorDialogsTest, VectorLengthSetsTheConnectors) {
    // Rows times columns sets the count on the vector's scalar side, so 2 by 3 gives 6 inputs,
    // while the other side keeps one connector. Zero and negative sizes still leave one.
    struct Case {
        const char *type;
        const char *rows, *cols;
        int inputs, outputs;
        const char *caption;
    } cases[] = {
        {"scalarToVec", "2", "3", 6, 1, "Scalar to Vector Properties"},
        {"vecToScalar", "4", "x", 1, 4, "Vector to Scalar Properties"}, // no number: 1
        {"scalarToVec", "0", "-2", 1, 1, "Scalar to Vector Properties"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.rows + "x" + c.cols);
        Node *node = make(c.type);
        std::string caption;
        services.script = [&](FakeDlgHandle &d) {
            caption = d.caption();
            EXPECT_EQ(d.selectedAllItem(), 1000);
            d.type(1000, c.rows);
            d.type(1001, c.cols);
            d.pressEnter();
        };
        EXPECT_EQ(openBlockDialog(node, 1), 1);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(int(node->inputs.count), c.inputs);
        EXPECT_EQ(int(node->outputs.count), c.outputs);
    }
}

TEST_F(VectorDialogsTest, ConvertToScaledInt) {
    Node *convert = make("convert");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_FALSE(d.isItemEnabled(1621));
        EXPECT_EQ(d.comboSelection(1621), 8);
        EXPECT_EQ(d.comboSelection(1622), 16);
        int scaled = -1;
        for (int i = 0; i < d.comboCount(1015); ++i)
            if (getDataTypeAt(i) == T_SCALED_INT) scaled = i;
        // A failed ASSERT in a script returns from the lambda only; the test body carries on after
        // openBlockDialog.
        ASSERT_GE(scaled, 0);
        d.choose(1015, scaled);
        EXPECT_TRUE(d.isItemEnabled(1621));
        EXPECT_TRUE(d.isItemEnabled(1624));
        d.choose(1621, 0);
        d.choose(1622, 32);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(convert, 1), 1);
    EXPECT_EQ(convert->dataType, T_SCALED_INT);
    SIGNAL *out = getOutputSignal(convert, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->type, T_SCALED_INT);
    EXPECT_EQ(out->v.si.wordLength, 32);
    EXPECT_EQ(out->v.si.radixPoint, 0);
    EXPECT_EQ(convert->inputs.count, 1u);
}

} // namespace
