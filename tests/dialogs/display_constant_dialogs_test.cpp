// Display Properties and Dialog Constant Properties on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// Stands in for the colour chooser; returning 1 means the user accepted a colour.
int pickColour(TnWindow, COLORREF *colour) {
    *colour = 0x404040;
    return 1;
}
// Gives a colour different from pickColour's, so a test can tell which of the two choosers set a
// field.
int pickFont(TnWindow, LOGFONT *font, int *points, COLORREF *colour) {
    std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
    std::strcpy(font->lfFaceName, "Courier");
    *points = 12;
    *colour = 0x0000FF;
    return 1;
}

// Each test gets its own node list, services and choosers through global pointers. They are all
// reset afterwards, since services dies with the fixture.
class DisplayConstantDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        setDialogColorPicker(pickColour);
        setDialogFontPicker(pickFont);
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // Blocks are taken off the end until the list is empty, and deleted while the services are
        // still set. Only then are the list's own storage and the list freed.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        setDialogColorPicker(nullptr);
        setDialogFontPicker(nullptr);
    }
    // Takes the numbers of inputs and outputs from the catalogue entry; type must be a name the
    // catalogue knows, as info is not checked.
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    DialogTestServices services;
};

TEST_F(DisplayConstantDialogsTest, DisplayDigitsHexAndAttributes) {
    Node *display = make("display");
    auto *record = static_cast<DisplayRecord *>(display->typeRecord);
    ASSERT_NE(record, nullptr);
    // Hex is bit 0x02. Bit 0x01 has to come through the dialog untouched, which the flags check
    // after OK confirms.
    record->flags = 0x02 | 0x01; // hex, and a matrix display (kept)
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Display Properties");
        // The list counts from 1, so entry 11 reads "12": an index is one less than its digits.
        ASSERT_EQ(d.comboCount(1680), 32);
        EXPECT_EQ(d.comboItemText(1680, 11), "12");
        // Hex opens with the four enabled but the fraction list, which
        // follows its box.
        EXPECT_EQ(d.buttonState(1075), BST_CHECKED);
        EXPECT_TRUE(d.isItemEnabled(1074));
        EXPECT_TRUE(d.isItemEnabled(1076));
        EXPECT_TRUE(d.isItemEnabled(1077));
        EXPECT_FALSE(d.isItemEnabled(1681));
        d.click(1077);
        EXPECT_TRUE(d.isItemEnabled(1681));
        d.click(1075); // hex off: the four stay enabled
        d.click(1075); // hex on again: the four go
        for (int id : {1074, 1076, 1077, 1681})
            EXPECT_FALSE(d.isItemEnabled(id)) << id;
        // Box 1075 opened checked and this is its fourth click with the last one turning hex off,
        // so bit 0x02 is gone from the stored flags.
        d.click(1075);
        d.choose(1680, 11);
        // Index 2 is stored as 3 fraction digits, by the same offset of one.
        d.choose(1681, 2);
        d.click(1678);
        d.click(1050);
        d.click(1078);
        d.click(1677);
        d.pressEnter();
    };
    // The script runs inside this call, which gives 1 after Enter and 0 after Escape.
    EXPECT_EQ(openBlockDialog(display, 1), 1);
    EXPECT_EQ(record->digits, 12);
    EXPECT_EQ(record->fractionDigits, 3);
    EXPECT_EQ(record->flags, 0x01 | 0x08 | 0x10);
    EXPECT_EQ(record->digitsSet, 1);
    EXPECT_EQ(record->overrideColor, 1);
    // The text colour is the font chooser's and the background the colour chooser's, so neither
    // result overwrote the other.
    EXPECT_EQ(record->textColor, 0x0000FFu);
    EXPECT_EQ(record->backColor, 0x404040u);
    EXPECT_STREQ(record->font.lfFaceName, "Courier");
    // Opening again must turn the stored 12 and 3 back into the indexes 11 and 2. The choice of
    // entry 0 is then dropped by Escape.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.comboSelection(1680), 11);
        EXPECT_EQ(d.comboSelection(1681), 2);
        EXPECT_TRUE(d.isItemEnabled(1681));
        d.choose(1680, 0);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(display, 1), 0);
    EXPECT_EQ(record->digits, 12);
}

TEST_F(DisplayConstantDialogsTest, DialogConstantExpressionAndList) {
    Node *constant = make("dialogConstant");
    auto *record = static_cast<DialogConstantRecord *>(constant->typeRecord);
    ASSERT_NE(record, nullptr);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Dialog Constant Properties");
        ASSERT_EQ(d.comboCount(1599), 3);
        EXPECT_EQ(d.comboSelection(1599), 0);
        // Fields 1598 and 1600 take turns: the value text shows for "Double" and the item text for
        // the list, never both.
        EXPECT_TRUE(d.isItemVisible(1598));
        EXPECT_FALSE(d.isItemVisible(1600));
        d.type(1596, "angle");
        d.type(1598, "2*pi");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(constant, 1), 1);
    EXPECT_STREQ(constant->name, "angle");
    EXPECT_STREQ(constant->text, "2*pi");
    // The record's mode is not the list index: index 0 is stored as 3 here, while index 2 below is
    // stored as 2.
    EXPECT_EQ(record->mode, 3); // "Double" is kept as an expression
    // The block keeps the typed text "2*pi" and, beside it, the evaluated number.
    EXPECT_NEAR(record->value, 6.283185307179586, 1e-12);
    EXPECT_EQ(constant->output.type, T_DOUBLE);

    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.comboSelection(1599), 0); // mode 3 shows as "Double"
        EXPECT_EQ(d.itemText(1598), "2*pi");
        d.choose(1599, 2);
        EXPECT_TRUE(d.isItemVisible(1600));
        EXPECT_FALSE(d.isItemVisible(1598));
        d.type(1600, "a\nb\nc");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(constant, 1), 1);
    EXPECT_EQ(record->mode, 2);
    EXPECT_STREQ(record->listItems, "a\nb\nc");
    EXPECT_STREQ(constant->text, "2*pi"); // the value text stays
    // Switching to the list also changes the output's type, from T_DOUBLE to T_INT, though the old
    // value text remains.
    EXPECT_EQ(constant->output.type, T_INT);

    // An empty item text keeps the items.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1600), "a\nb\nc");
        d.type(1600, "");
        d.pressEnter();
    };
    // The dialog still returns 1: an empty list is not refused, the items simply stay as they
    // were.
    EXPECT_EQ(openBlockDialog(constant, 1), 1);
    EXPECT_STREQ(record->listItems, "a\nb\nc");
}

} // namespace
