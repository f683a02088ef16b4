// "Meter Properties" on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/image_slots.h"

#include <string>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

class MeterDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        const NodeGenInfo *info = getNodeGenInfoFromName("meter");
        block = makeNode(info, 0, 0, info->inputs, info->outputs);
        record = static_cast<MeterRecord *>(block->typeRecord);
        for (int i = 0; i < 8; ++i) {
            record->meters[i].lower = 0;
            record->meters[i].upper = 10 * (i + 1);
        }
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        setDialogColorPicker(nullptr);
    }
    DialogTestServices services;
    Node *block = nullptr;
    MeterRecord *record = nullptr;
};

TEST_F(MeterDialogTest, MetersAreEditedInTurnAndStoredOnOk) {
    ASSERT_NE(record, nullptr);
    record->meters[5].tickCount = 7;
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0x0000ff;
        return 1;
    });
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Meter Properties");
        EXPECT_NE(d.buttonState(600), 0);
        EXPECT_EQ(d.itemText(1116), "Settings for Meter-1");
        EXPECT_EQ(d.itemText(603), "10");
        EXPECT_FALSE(d.isItemEnabled(1080));
        d.type(602, "pressure");
        d.type(604, "-5");
        d.click(651);
        EXPECT_EQ(d.itemText(1116), "Settings for Meter-2");
        EXPECT_EQ(d.itemText(603), "20");
        d.click(1081);
        EXPECT_TRUE(d.isItemEnabled(1080));
        d.type(1080, "4");
        d.click(605);
        d.click(650); // back to the first: its values as typed
        EXPECT_EQ(d.itemText(602), "pressure");
        EXPECT_EQ(d.itemText(604), "-5");
        d.click(601);
        d.type(105, "Tank");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(record->style, 1);
    EXPECT_STREQ(block->name, "Tank");
    EXPECT_STREQ(record->meters[0].label, "pressure");
    EXPECT_DOUBLE_EQ(record->meters[0].lower, -5);
    EXPECT_EQ(record->meters[1].tickCount, 4);
    EXPECT_EQ(record->meters[1].color, 0x0000ffu);
    EXPECT_EQ(record->meters[5].tickCount, 7); // not edited here
    EXPECT_DOUBLE_EQ(record->meters[5].upper, 60);
}

TEST_F(MeterDialogTest, BoundsOutOfOrderKeepTheDialogAndTheMeter) {
    services.script = [this](FakeDlgHandle &d) {
        d.type(604, "10"); // equal to the upper bound
        d.click(652);
        EXPECT_EQ(d.itemText(1116), "Settings for Meter-1");
        EXPECT_NE(d.buttonState(650), 0);
        EXPECT_EQ(d.buttonState(652), 0);
        EXPECT_EQ(d.focusItem(), 603);
        d.pressEnter();
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(services.boxes.size(), 2u);
        d.type(603, "12");
        d.click(652);
        d.type(603, "1"); // meter 3 of 0 to 30, lowered and then cancelled
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes[0], "Upper bound less than lower bound!");
    EXPECT_DOUBLE_EQ(record->meters[0].upper, 10);
    EXPECT_DOUBLE_EQ(record->meters[0].lower, 0);
    EXPECT_DOUBLE_EQ(record->meters[2].upper, 30);
}

} // namespace

namespace {

// "A&ppearance..." edits working colours and the block's picture: both reach
// the block only when Meter Properties is accepted.
TEST_F(MeterDialogTest, AppearanceIsKeptUntilTheMeterDialogsOk) {
    std::string picture = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0x00ff00;
        return 1;
    });
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        services.script = [&](FakeDlgHandle &d) {
            if (d.caption() == "Appearance") {
                EXPECT_EQ(d.buttonState(1076), 0);
                EXPECT_EQ(d.itemText(1071), "");
                d.click(1069); // Background: the override follows
                EXPECT_EQ(d.buttonState(1076), 1);
                d.type(1071, picture);
                d.leave(1071);
                EXPECT_EQ(d.itemText(1071), picture);
                d.pressEnter();
                return;
            }
            d.click(1094);
            if (accept)
                d.pressEnter();
            else
                d.pressEscape();
        };
        EXPECT_EQ(openBlockDialog(block, 1), accept ? 1 : 0);
        EXPECT_EQ(record->customColor, accept ? 1 : 0);
        EXPECT_EQ(record->backColor, accept ? 0x00ff00u : 0u);
        EXPECT_EQ(record->textColor, 0u); // the default black kept
        auto *slot = static_cast<NodeImageSlot *>(block->images);
        bool shown = slot && heldImageSlots(block) > 0 && slot->picture;
        EXPECT_EQ(shown, accept);
        if (accept) {
            EXPECT_STREQ(slot->path, picture.c_str());
        }
    }
}

} // namespace
