// Button Properties on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace tn::ui;

namespace {

// Drives the button block's properties through two openings and checks that state names and bitmap
// paths are kept apart while the user switches between them. The fixture makes one button node,
// takes its ButtonRecord from typeRecord and provides a temporary folder for bitmap files. In the
// test, a file dialog responder stands in for browsing and services.script for the user; OK then
// moves the names into the record and the paths and pictures into the node's image slots. The
// second opening starts from what the first one stored.
class ButtonDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        const NodeGenInfo *info = getNodeGenInfoFromName("button");
        button = makeNode(info, 0, 0, info->inputs, info->outputs);
        record = static_cast<ButtonRecord *>(button->typeRecord);
        // The process id in the folder name keeps test runs going on at the same time out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() / ("tn-button-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The responder refers to locals of the test body, which are gone by now.
        setFileDialogResponder(nullptr);
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        // With an error code the removal does not throw, so a leftover folder cannot fail the
        // test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A 1 x 1 24-bit .bmp file.
    std::string bitmap(const char *name) {
        const unsigned char bytes[] = {
            'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
            0,   0,   0,  0, 4, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0,
        };
        std::string path = (dir / name).string();
        FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes, 1, sizeof bytes, file);
        std::fclose(file);
        return path;
    }
    // The node must hold image slots and i must be below heldImageSlots(node); nothing is checked
    // here.
    static const char *slotPath(Node *node, int i) {
        return static_cast<NodeImageSlot *>(node->images)[i].path;
    }
    DialogTestServices services;
    Node *button = nullptr;
    ButtonRecord *record = nullptr;
    std::filesystem::path dir;
};

TEST_F(ButtonDialogTest, NamesAndPathsSurviveTheBitmapSwitch) {
    ASSERT_NE(record, nullptr);
    freeImageSlots(button); // drawn as a push button: names, not bitmaps
    std::string on = bitmap("on.bmp");
    setFileDialogResponder([&](const FileDialogRequest &request) {
        EXPECT_EQ(request.defaultExtension, "bmp");
        return on;
    });
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Button Properties");
        // The counts run from 2 to 16, so entry i stands for i + 2 states: entry 2 below gives 4
        // states, entry 0 gives 2.
        ASSERT_EQ(d.comboCount(1655), 15);
        EXPECT_EQ(d.comboItemText(1655, 0), "2");
        EXPECT_EQ(d.comboCount(1656), 2);
        EXPECT_EQ(d.buttonState(1658), BST_UNCHECKED);
        EXPECT_EQ(d.itemText(1657), "State Name:");
        d.choose(1655, 2); // 4 states
        ASSERT_EQ(d.comboCount(1656), 4);
        EXPECT_EQ(d.comboItemText(1656, 3), "4");
        d.type(1660, "off");
        // Changing the state must first keep the text typed for the old one, or "off" would be
        // lost here.
        d.choose(1656, 1);
        d.type(1660, "on");
        d.click(1658); // bitmaps: the field shows the path
        EXPECT_EQ(d.itemText(1657), "Bmp Path:");
        EXPECT_EQ(d.itemText(1660), "");
        // The browse button; the path comes from the responder set above.
        d.click(1661);
        EXPECT_EQ(d.itemText(1660), on);
        d.choose(1656, 2);
        d.type(1660, (dir / "missing.bmp").string()); // shows white, keeps the text
        d.choose(1656, 1);
        EXPECT_EQ(d.itemText(1660), on);
        d.click(1658); // names again: the typed name is back
        EXPECT_EQ(d.itemText(1660), "on");
        // Bitmaps are switched on once more before OK, because the image slots are stored only
        // when they are in use.
        d.click(1658);
        d.choose(1654, 4);
        d.type(1662, "Pump");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(button, 1), 1);
    EXPECT_EQ(record->stateCount, 4);
    EXPECT_EQ(record->mode, 4);
    EXPECT_STREQ(button->name, "Pump");
    ASSERT_NE(record->stateTexts[0], nullptr);
    EXPECT_STREQ(record->stateTexts[0], "off");
    EXPECT_STREQ(record->stateTexts[1], "on");
    ASSERT_NE(button->images, nullptr);
    // All 16 slots are held, the largest state count on offer, although only 4 states are in use.
    ASSERT_EQ(heldImageSlots(button), 16u);
    EXPECT_STREQ(slotPath(button, 1), on.c_str());
    EXPECT_NE(static_cast<NodeImageSlot *>(button->images)[1].picture, nullptr);
    // The file for this state does not exist, so its slot has no picture, and OK is still
    // accepted.
    EXPECT_EQ(static_cast<NodeImageSlot *>(button->images)[2].picture, nullptr);

    // Reopened: bitmaps in use; a reduced count keeps the names beyond it.
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(1658), BST_CHECKED);
        EXPECT_EQ(d.comboSelection(1655), 2);
        EXPECT_EQ(d.comboSelection(1654), 4);
        d.choose(1656, 1);
        EXPECT_EQ(d.itemText(1660), on);
        d.choose(1655, 0);
        EXPECT_EQ(d.comboCount(1656), 2);
        d.click(1658); // no bitmaps: the slots go on OK
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(button, 1), 1);
    EXPECT_EQ(record->stateCount, 2);
    // Turning bitmaps off drops the slots as a whole, while the names in the record are untouched.
    EXPECT_EQ(button->images, nullptr);
    EXPECT_STREQ(record->stateTexts[1], "on");
}

} // namespace
