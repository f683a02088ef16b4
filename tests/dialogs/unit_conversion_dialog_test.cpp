// "Unit Conversion Properties" on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/unit_table.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Makes one unit conversion block from its catalogue entry for each test, with the global node
// list that it lives in.
class UnitConversionDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        const NodeGenInfo *info = getNodeGenInfoFromName("unitConversion");
        block = makeNode(info, 0, 0, info->inputs, info->outputs);
        // Points into the block and is not owned; it is good only until TearDown deletes the node.
        record = static_cast<UnitConversionRecord *>(block->typeRecord);
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // Each removal must lower the count, or the loop would not end. An empty entry is taken
        // out and skipped.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        // Cleared after the list is freed, so the global does not point at freed memory.
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    DialogTestServices services;
    Node *block = nullptr;
    UnitConversionRecord *record = nullptr;
};

TEST_F(UnitConversionDialogTest, ClassChoiceFillsTheUnitsAndOkStoresRows) {
    ASSERT_NE(record, nullptr);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Unit Conversion Properties");
        // A failed ASSERT ends the script before Enter is pressed.
        ASSERT_EQ(d.comboCount(1225), 23);
        EXPECT_EQ(d.comboItemText(1225, 21), "Rotation");
        EXPECT_EQ(d.comboSelection(1225), 0);
        EXPECT_EQ(d.comboCount(1215), 3); // the temperatures
        // Choosing a class refills both unit combos and selects a pair in them, so the test need
        // not pick units itself.
        d.choose(1225, 21);
        EXPECT_EQ(d.comboItemText(1215, d.comboSelection(1215)), "degrees");
        EXPECT_EQ(d.comboItemText(1214, d.comboSelection(1214)), "radians");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(record->unitClass, 21);
    // The record holds rows of the whole unit table, not positions in the combos: on reopening,
    // degrees is at position 1 and radians at 0 within class 21.
    EXPECT_STREQ(getUnitTable()[record->fromUnit].name, "degrees");
    EXPECT_STREQ(getUnitTable()[record->toUnit].name, "radians");
    EXPECT_STREQ(getNodeText(block), "degrees => radians");

    // Reopened on its own units; Fahrenheit to kelvin chosen, then cancelled.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.comboSelection(1225), 21);
        EXPECT_EQ(d.comboSelection(1215), 1);
        EXPECT_EQ(d.comboSelection(1214), 0);
        d.choose(1225, 0);
        d.choose(1214, 2);
        d.pressEscape();
    };
    // Cancel returns 0 and the record keeps class 21, though the combos had already moved to the
    // temperatures.
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    EXPECT_EQ(record->unitClass, 21);
    // The same choices ended with Enter. Only the target is picked, position 2 for kelvin;
    // fahrenheit is what the class change selects as the source.
    services.script = [](FakeDlgHandle &d) {
        d.choose(1225, 0);
        d.choose(1214, 2);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_STREQ(getNodeText(block), "fahrenheit => kelvin");
}

} // namespace
