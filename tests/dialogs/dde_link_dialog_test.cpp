// "DDE Link Configure" on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/app/document_names.h"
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

// Plays the user in the configure dialogs of the DDE receive, send and two-way blocks and checks
// the record, the connector counts and the picture slot that OK leaves behind. A test makes a
// block by its type name, gives services.script the steps and opens the dialog, often twice, to
// see the stored values come back. A cell range typed for an item sets the number of inputs or
// outputs, unless a matrix output is chosen. The blocks live in a global list made in SetUp;
// TearDown deletes them before the services are withdrawn.
class DdeLinkDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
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
    static DdeBlockRecord *record(Node *node) { return static_cast<DdeBlockRecord *>(node->typeRecord); }

    DialogTestServices services;
};

TEST_F(DdeLinkDialogTest, ReceiveTimeoutFollowsSynchronousAndRangeSizesOutputs) {
    Node *block = make("DDEreceive");
    ASSERT_NE(record(block), nullptr);
    // A timeout is stored, yet its field 407 starts disabled: it depends on box 1079, not on there
    // being a value.
    record(block)->dataTimeout = 2.5;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "DDE Receive Link Configure");
        EXPECT_FALSE(d.isItemEnabled(406));
        EXPECT_FALSE(d.isItemEnabled(423));
        EXPECT_FALSE(d.isItemEnabled(407));
        EXPECT_FALSE(d.isItemEnabled(1005)); // no server yet
        d.click(1079);
        EXPECT_TRUE(d.isItemEnabled(407));
        d.type(407, "4");
        // The field takes server and topic in one text, parted by a bar; having a server is what
        // enables button 1005.
        d.type(404, "sheet|book1");
        EXPECT_TRUE(d.isItemEnabled(1005));
        // Three rows of one column are three cells, so the block ends up with three outputs.
        d.type(420, "R1C1:R3C1");
        EXPECT_FALSE(d.isItemEnabled(409));
        d.click(424);
        EXPECT_TRUE(d.isItemEnabled(409));
        d.type(409, "0.25");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    DdeBlockRecord *r = record(block);
    EXPECT_STREQ(r->serverTopic, "sheet|book1");
    EXPECT_STREQ(r->receiveItem, "R1C1:R3C1");
    EXPECT_TRUE(r->flags & 0x10);
    EXPECT_TRUE(r->flags & 0x40);
    EXPECT_DOUBLE_EQ(r->dataTimeout, 4);
    EXPECT_DOUBLE_EQ(r->updateInterval, 0.25);
    EXPECT_EQ(block->outputs.count, 3u);

    // Reopened: the timeout is shown, the fields as stored.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_TRUE(d.isItemEnabled(407));
        EXPECT_EQ(d.itemText(407), "4");
        EXPECT_EQ(d.itemText(409), "0.25");
        EXPECT_EQ(d.itemText(420), "R1C1:R3C1");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
}

TEST_F(DdeLinkDialogTest, MatrixDimensionAndBack) {
    Node *block = make("DDEreceive");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1193), "Scalar");
        // Two rows by three columns. As a matrix they leave on one output; back to scalar, the
        // block gets three outputs.
        d.type(420, "R1C1:R2C3");
        d.choose(1193, 2); // Matrix
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    // Stored as list row plus 1: Matrix in row 2 gives 3 and Scalar in row 0 gives 1.
    EXPECT_EQ(record(block)->outputDimension, 3);
    EXPECT_EQ(block->dataType, T_MAT_DOUBLE);
    EXPECT_EQ(block->outputs.count, 1u);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1193), "Matrix");
        d.choose(1193, 0);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(record(block)->outputDimension, 1);
    EXPECT_EQ(block->dataType, T_DOUBLE);
    EXPECT_EQ(block->outputs.count, 3u); // the range's larger side
}

TEST_F(DdeLinkDialogTest, SendAndTwoWayBlocksShowTheirFields) {
    Node *send = make("DDEsend");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "DDE Send Link Configure");
        // A send block receives nothing, so the receive item, the timeout and the synchronous box
        // are disabled, and the focus starts in the send item.
        EXPECT_FALSE(d.isItemEnabled(420));
        EXPECT_FALSE(d.isItemEnabled(407));
        EXPECT_FALSE(d.isItemEnabled(1079));
        EXPECT_EQ(d.focusItem(), 406);
        // One row of four columns makes four inputs, and having more than one column sets
        // severalColumns.
        d.type(406, "R1C1:R1C4");
        d.click(423);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(send, 1), 1);
    EXPECT_EQ(record(send)->poke, 1);
    EXPECT_EQ(send->inputs.count, 4u);
    EXPECT_EQ(record(send)->severalColumns, 1);

    Node *both = make("DDE");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "DDE Link Configure");
        EXPECT_TRUE(d.isItemEnabled(406));
        EXPECT_TRUE(d.isItemEnabled(420));
        EXPECT_TRUE(d.isItemEnabled(407));
        EXPECT_EQ(d.focusItem(), 404);
        d.type(407, "1/0x"); // refused: the dialog stays
        d.pressEnter();
        // Since the refused Enter leaves the dialog open, the same script can correct the number
        // and confirm.
        EXPECT_FALSE(d.ended());
        d.type(407, "3");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(both, 1), 1);
    EXPECT_DOUBLE_EQ(record(both)->dataTimeout, 3);
}

TEST_F(DdeLinkDialogTest, ALongDefaultTopicIsShownWholeAndKeptAsTheEmptyField) {
    const std::string path =
        "/home/u/a directory whose name alone makes the default topic longer than its field/tank.tnx";
    // The path is in place while the block is made, so its default topic, "Tarnis|" plus the path,
    // is too long for the record and the stored topic stays empty.
    setDiagramPath(path.c_str());
    Node *send = make("DDEsend");
    setDiagramPath("Diagram1");
    ASSERT_STREQ(record(send)->serverTopic, "");
    // The block's own diagram is the current one here.
    setDiagramPath(path.c_str());
    services.script = [&](FakeDlgHandle &d) {
        // An empty topic is shown as the default built from the current diagram path, and it
        // counts as a server, so 1005 is enabled.
        EXPECT_EQ(d.itemText(404), "Tarnis|" + path);
        EXPECT_TRUE(d.isItemEnabled(1005));
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(send, 1), 1);
    // The default left unchanged is stored as the empty text again, with no message about its
    // length.
    EXPECT_STREQ(record(send)->serverTopic, "");
    EXPECT_TRUE(services.boxes.empty());

    // Any other text too long for its field is refused, naming the field.
    const std::string tooLong(64, 'x');
    // 64 characters are the shortest text over the limit of 63. Both fields are tried, with the
    // boxes cleared in between so that each refusal is counted alone.
    for (int id : {404, 406}) {
        services.boxes.clear();
        services.script = [&](FakeDlgHandle &d) {
            d.type(id, tooLong);
            d.pressEnter();
            EXPECT_FALSE(d.ended());
            // The refused text is still in the field, so the script has to cancel to end the
            // dialog.
            d.click(IDCANCEL);
        };
        EXPECT_EQ(openBlockDialog(send, 1), 0); // cancelled
        ASSERT_EQ(services.boxes.size(), 1u) << id;
        // rfind from position 0 compares just the start of the message; the rest of its wording is
        // left open.
        EXPECT_EQ(services.boxes[0].rfind(id == 404 ? "Server|Topic: 63 characters at most" : "Send Item: 63", 0), 0u)
            << services.boxes[0];
    }
    EXPECT_STREQ(record(send)->serverTopic, "");
    EXPECT_STREQ(record(send)->sendItem, "simDataIn");
    setDiagramPath("Diagram1");
}

} // namespace

namespace {

// The picture slot: a typed file is shown and becomes the block's on OK; a
// file that does not load empties the name; Cancel keeps the old picture.
TEST_F(DdeLinkDialogTest, PictureSlotReplacesTheBlocksOnOk) {
    Node *block = make("DDEreceive");
    std::string picture = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(105), "");
        d.type(105, "no such picture.bmp");
        // Leaving the field is what tries to load the file; a name that fails to load is wiped
        // from the field.
        d.leave(105);
        EXPECT_EQ(d.itemText(105), "");
        d.type(105, picture);
        d.pressEnter(); // taken without leaving the field
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    auto *slot = static_cast<NodeImageSlot *>(block->images);
    ASSERT_TRUE(slot && heldImageSlots(block) == 1);
    ASSERT_NE(slot->picture, nullptr);
    EXPECT_STREQ(slot->path, picture.c_str());
    // Kept to compare pointers later: after Cancel the slot must hold this very picture, not one
    // loaded again.
    void *shown = slot->picture;

    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(105), picture);
        d.type(105, "");
        // Emptying the field and leaving it changes the dialog's own state, which Escape throws
        // away.
        d.leave(105);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    EXPECT_EQ(slot->picture, shown);
    EXPECT_STREQ(slot->path, picture.c_str());
}

} // namespace
