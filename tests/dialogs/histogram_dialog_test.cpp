// "Histogram Properties" on the fake dialog: the field table both ways,
// the refused fields, Cancel, the title and the reset after a new binning.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/display_fields.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Drives the histogram's properties dialog through a fake dialog handle and checks what reaches
// the block's record and name. SetUp builds one histogram block with distinct values and keeps a
// byte copy of its record. A test then puts typing, clicks and a closing key into services.script,
// and openBlockDialog runs that script before it returns 1 for accepted fields or 0 for Escape.
// Comparing the record with the copy shows whether a refused or cancelled dialog left anything
// behind.
class HistogramDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        block = make("histogram");
        record = static_cast<HistogramRecord *>(block->typeRecord);
        ASSERT_NE(record, nullptr);
        record->binLow = -2.5;
        record->binHigh = 7.25;
        record->rangeHigh = 40;
        record->binCount = 25;
        std::strcpy(record->horizontalLabel, "speed");
        std::strcpy(record->verticalLabel, "count");
        record->autoscale = 1;
        record->showOutOfRange = 0;
        record->customColor = 1;
        record->color = 0x123456;
        setNodeName(block, "wind");
        // The copy is taken last, once the values are filled in, because untouched() compares
        // against it. The name lives in the node and not in the record, so the tests check it
        // separately.
        std::memcpy(&saved, record, sizeof saved);
    }
    void TearDown() override {
        // Deletes whatever nodes the list still holds, not just block, before the list itself is
        // freed and its global pointer cleared.
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    static Node *make(const char *type) {
        // The type must be a catalogue name, since info is used without a check. The node gets the
        // port counts that the catalogue gives for it.
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    // Every byte of the record as it was set up (the bin arrays included).
    bool untouched() const { return std::memcmp(&saved, record, sizeof saved) == 0; }

    DialogTestServices services;
    Node *block = nullptr;
    HistogramRecord *record = nullptr;
    HistogramRecord saved{};
};

// The lookup answers null for another block type and for no block at all, so its result alone
// tells whether there are histogram settings.
TEST_F(HistogramDialogTest, TheTableIsTheHistogramsOnly) {
    EXPECT_NE(getHistogramSettings(block), nullptr);
    EXPECT_EQ(getHistogramSettings(make("meter")), nullptr);
    EXPECT_EQ(getHistogramSettings(nullptr), nullptr);
}

// Opens the same block twice: the first time the fields are accepted as shown, the second time
// they are changed, so the two results separate a plain OK from one that rebins.
TEST_F(HistogramDialogTest, FieldsShowTheRecordAndOkTakesThemBack) {
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Histogram Properties");
        EXPECT_EQ(d.itemText(1007), "-2.5");
        EXPECT_EQ(d.itemText(1008), "7.25");
        EXPECT_EQ(d.itemText(1002), "40");
        EXPECT_EQ(d.itemText(1000), "25");
        EXPECT_EQ(d.itemText(1006), "speed");
        EXPECT_EQ(d.itemText(1005), "count");
        EXPECT_EQ(d.buttonState(1001), 1);
        EXPECT_EQ(d.buttonState(1003), 0);
        EXPECT_EQ(d.itemText(1020), "wind");
        EXPECT_EQ(d.focusItem(), 1007); // the first field, selected
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_EQ(services.templates.back(), "histogramDlgRes");
    // Unchanged binning: no reset, the record as it was.
    EXPECT_TRUE(untouched());
    EXPECT_STREQ(block->name, "wind");

    services.script = [](FakeDlgHandle &d) {
        d.type(1007, "0");
        d.type(1008, "2*5"); // evaluated
        d.type(1002, "100");
        d.type(1000, "4");
        d.type(1006, "height (m)");
        d.type(1005, "");
        d.click(1001);
        d.click(1003);
        // Seventy characters are typed so that the cut shows: the block keeps the first 63.
        d.type(1020, std::string(70, 'h'));
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_EQ(record->binLow, 0);
    EXPECT_EQ(record->binHigh, 10);
    EXPECT_EQ(record->rangeHigh, 100);
    EXPECT_EQ(record->binCount, 4);
    EXPECT_STREQ(record->horizontalLabel, "height (m)");
    EXPECT_STREQ(record->verticalLabel, "");
    EXPECT_EQ(record->autoscale, 0);
    EXPECT_EQ(record->showOutOfRange, 1);
    EXPECT_EQ(std::string(block->name), std::string(63, 'h'));
    // A new binning is reset at once: the arrays for four bins and the two
    // outside, and the bins per unit of the new range.
    EXPECT_EQ(record->counts.count, 6u);
    EXPECT_EQ(record->drawnCounts.count, 6u);
    // 4 bins over the range 0 to 10 give 4 / 10 = 0.4 bins per unit.
    EXPECT_DOUBLE_EQ(record->binsPerUnit, 0.4);
    // Fields the dialog does not show are kept.
    EXPECT_EQ(record->customColor, 1);
    EXPECT_EQ(record->color, 0x123456u);
}

// One bad field keeps the dialog open with that field's whole text selected. The two limits and
// the height take expressions, while the bin count wants a plain whole number and refuses a
// negative one with the same message.
TEST_F(HistogramDialogTest, ARefusedFieldKeepsTheDialogAndTheRecord) {
    const struct {
        int id;
        const char *text;
        const char *box;
    } cases[] = {
        {1007, "2*", "Min Bin: \"2*\" cannot be evaluated."},
        {1008, "nosuchname + 1", "Max Bin: \"nosuchname + 1\" cannot be evaluated."},
        {1002, "(", "Max Bin Height: \"(\" cannot be evaluated."},
        {1000, "-5", "Bin Count: \"-5\" is not a whole number."},
        {1000, "ten", "Bin Count: \"ten\" is not a whole number."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The same services object serves all the rounds, so old messages go first and a size of 1
        // means one message for this case.
        services.boxes.clear();
        services.script = [&](FakeDlgHandle &d) {
            // Good values beside the bad one do not reach the block either.
            d.type(1006, "changed");
            d.click(1003);
            d.type(1020, "renamed");
            // A bin count of 3 differs from the stored 25, so untouched() would notice if it got
            // through. The bin-count cases skip it because their own text goes into that field.
            if (c.id != 1000) d.type(1000, "3");
            d.type(c.id, c.text);
            d.pressEnter();
            EXPECT_FALSE(d.ended());
            EXPECT_EQ(d.selectedAllItem(), c.id);
            d.pressEscape();
        };
        EXPECT_EQ(openBlockDialog(block, 0), 0);
        ASSERT_EQ(services.boxes.size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; text after the sentence is not compared.
        EXPECT_EQ(services.boxes[0].rfind(c.box, 0), 0u) << services.boxes[0];
        EXPECT_TRUE(untouched());
        EXPECT_STREQ(block->name, "wind");
    }
}

// All the values typed here are acceptable, 8 bins from 1 to 3 among them, so only the Escape
// keeps them out of the record.
TEST_F(HistogramDialogTest, CancelLeavesTheRecordUntouched) {
    services.script = [](FakeDlgHandle &d) {
        d.type(1007, "1");
        d.type(1008, "3");
        d.type(1000, "8");
        d.type(1005, "other");
        d.click(1001);
        d.type(1020, "renamed");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 0);
    EXPECT_TRUE(untouched());
    EXPECT_STREQ(block->name, "wind");
}

} // namespace
