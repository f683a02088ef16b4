/*
 * Checks that model edits can be undone and redone by comparing the diagram's saved text before
 * and after. Each test starts from the same small diagram, with the journal's own addUndoRecord
 * installed as the model hook, so edits made through model functions land in the same journal as
 * records the tests add by hand. Beyond round trips, the tests cover wires and ids after a cut,
 * the end of the redo branch, the limit on kept actions, and who owns blocks that have left the
 * diagram. Journal, selection and clipboard are shared state, so they are emptied between tests.
 */
#include "test_support.h"

#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/undo_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Blocks on both sides of every cut: a compound with a member, variables
// written and read across it, wires into and out of the blocks edited.
const char *kFixture = R"(; Tarnis Block Diagram Format (TBDF)
PV=7.000A4
Pc=11
N.1="const"(1)@10x10
N.2="gain"(2)@60x10
N.3="Compound"@120x10#1,1
n="inner"
N.4="gain"(4)@20x20
N.5="variable"@200x10
n="speed"
N.6="variable"@10x120
n="speed"
N.7="summingJunction"@60x120#2,1
N.8="gain"(5)@120x120
N.9="const"(7)@10x200
N.10="gain"(8)@60x200
N.11="gain"(9)@120x200
G.0=1,2,3,5,6,7,8,9,10,11,
I.2.i1=1.o1
I.3.i1=2.o1
G.3=4,
I.4.i1=3.i1
I.3.o1=4.o1
I.5.i1=3.o1
I.7.i1=6.o1
I.7.i2=2.o1
I.8.i1=7.o1
I.10.i1=9.o1
cEOF
)";

// Helpers take ids from the diagram as it stands at the call, so after a block is removed an id
// may name another block than it does in the fixture text.
class UndoJournalTest : public DiagramFileTest {
  protected:
    void SetUp() override {
        DiagramFileTest::SetUp();
        savedHook = modelHooks().addUndoRecord;
        // Installed before any edit, since flips, cuts and compound edits below make no
        // addUndoRecord call of their own and canUndo() is still expected to hold after them.
        modelHooks().addUndoRecord = addUndoRecord;
        ASSERT_EQ(read(kFixture), 1);
    }
    void TearDown() override {
        clearSelection();
        freeBlockClipboard();
        // Records can be the last holders of removed blocks, so they are dropped before the base
        // class takes the diagram down.
        clearUndoJournal();
        modelHooks().addUndoRecord = savedHook;
        DiagramFileTest::TearDown();
    }

  public:
    // Public because the Action lambdas reach these helpers through an UndoJournalTest reference,
    // and the class TEST_F derives could not use protected members that way.
    Node *block(int id) { return getNodeFromID(id); }
    // Replaces the selection. All ids are turned into pointers before the first block is selected,
    // so no lookup depends on a half-made selection.
    void select(std::initializer_list<int> ids) {
        clearSelection();
        std::vector<Node *> nodes;
        for (int id : ids)
            nodes.push_back(block(id));
        for (Node *n : nodes)
            setNodeSelected(n, 1);
    }
    // The selection read into the block clipboard, as Copy and Paste do.
    void copySelection() {
        GlobalHandle memory = globalAlloc(64);
        ASSERT_TRUE(stringOpen(memory));
        writeNodeList(getSelection(), nullptr);
        putString("cEOF\n");
        FileSlot *slot = getFileSlot(0);
        // The text is copied out by length, position being the number of characters written,
        // because the slot and its memory are given up before parsing.
        std::string text(slot->text, slot->position);
        stringClose();
        globalFree(memory);
        ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    }
    void (*savedHook)(int, void *, void *) = nullptr;
};

// One undoable edit. run must leave exactly one record in the journal, however many blocks and
// wires it touches, as the loop expects canUndo() to be false after a single undo.
struct Action {
    const char *name;
    std::function<void(UndoJournalTest &)> run;
};

TEST_F(UndoJournalTest, EveryActionUndoesAndRedoesToTheSameText) {
    const std::vector<Action> actions = {
        {"Create Block",
         [](UndoJournalTest &) {
             Node *n = makeNode(getNodeGenInfoFromName("gain"), 300, 300, -1, -1);
             // A creation is recorded after the fact, as the record needs the block; the moves and
             // wire edits below are recorded first, while the old state can still be read.
             addUndoRecord(UNDO_CREATE_BLOCK, n, nullptr);
         }},
        {"Move Block",
         [](UndoJournalTest &t) {
             Node *n = t.block(8);
             addUndoRecord(UNDO_MOVE_BLOCK, n, nullptr);
             setNodeRect(n, 400, 400, 0, 0);
         }},
        {"Move Selection",
         [](UndoJournalTest &t) {
             t.select({1, 7});
             addUndoRecord(UNDO_MOVE_SELECTION, getSelection(), nullptr);
             for (Node *n : {t.block(1), t.block(7)})
                 setNodeRect(n, n->rect.left + 24, n->rect.top + 32, 0, 0);
         }},
        {"Connect",
         [](UndoJournalTest &t) {
             Wart *out = getOutputWart(t.block(10), 1);
             Wart *in = getInputWart(t.block(11), 1);
             addUndoRecord(UNDO_CONNECT, out, in);
             ASSERT_TRUE(connectWarts(out, in));
         }},
        {"Disconnect",
         [](UndoJournalTest &t) {
             Wart *in = getInputWart(t.block(8), 1);
             // in->source is the other end of the wire and has to be read before disconnectInput
             // takes it away.
             addUndoRecord(UNDO_DISCONNECT, in->source, in);
             disconnectInput(in);
         }},
        {"Flip Horizontal",
         [](UndoJournalTest &t) {
             t.select({2, 7});
             flipSelectionHorizontal();
         }},
        {"Flip Vertical",
         [](UndoJournalTest &t) {
             t.select({7});
             flipSelectionVertical();
         }},
        {"Cut",
         [](UndoJournalTest &t) {
             // Wires 1 to 2, 2 to 7, 3 to 5 and 6 to 7 cross the edge of this cut, while 2 to 3
             // lies inside it, so undo has both kinds to restore.
             t.select({2, 3, 6});
             cutOrClearSelection(UNDO_CUT);
         }},
        {"Clear",
         [](UndoJournalTest &t) {
             t.select({1, 5, 9});
             cutOrClearSelection(UNDO_CLEAR);
         }},
        {"Clear one block", [](UndoJournalTest &t) { deleteNodeUndoable(t.block(7)); }},
        {"Paste",
         [](UndoJournalTest &t) {
             t.select({2, 3, 5, 6});
             t.copySelection();
             clearSelection();
             // The expected 4 counts the selected blocks; the member inside compound 3 is not
             // counted.
             ASSERT_EQ(pasteNodesAt(300, 300), 4);
         }},
        {"Create Compound",
         [](UndoJournalTest &t) {
             // The wire 7 to 8 ends up inside the new compound, while those from 6 and 2 into
             // block 7 must pass through its boundary.
             t.select({7, 8});
             ASSERT_NE(makeCompoundFromSelection(nullptr), nullptr);
         }},
        {"Dissolve Compound",
         [](UndoJournalTest &t) { ASSERT_TRUE(dissolveCompound(t.block(3), 1)); }},
    };
    for (const Action &action : actions) {
        SCOPED_TRACE(action.name);
        restart();
        clearUndoJournal();
        // A fresh read gives each action the fixture's ids again, whatever the one before it did.
        ASSERT_EQ(read(kFixture), 1);
        std::string before = write();
        action.run(*this);
        clearSelection();
        std::string after = write();
        // Tabs on the left and right keep their places in a vertical flip.
        if (std::string(action.name) != "Flip Vertical") {
            EXPECT_NE(after, before);
        }
        ASSERT_TRUE(canUndo());
        undoAction();
        EXPECT_EQ(write(), before);
        EXPECT_FALSE(canUndo());
        ASSERT_TRUE(canRedo());
        redoAction();
        clearSelection();
        EXPECT_EQ(write(), after);
        // The second undo shows that redo leaves the record fit to be used again.
        undoAction();
        EXPECT_EQ(write(), before);
        clearUndoJournal();
    }
}

// A chain of actions walks back to the start and forward to the end.
TEST_F(UndoJournalTest, ChainsWalkBackAndForward) {
    // texts[i] is the diagram after i actions. Five actions give six texts, so the undo loop
    // expects texts[4] down to texts[0] and the redo loop texts[1] up to texts[5].
    std::vector<std::string> texts{write()};
    select({2, 7});
    flipSelectionHorizontal();
    clearSelection();
    texts.push_back(write());
    select({3});
    cutOrClearSelection(UNDO_CLEAR);
    texts.push_back(write());
    Node *n = makeNode(getNodeGenInfoFromName("gain"), 300, 300, -1, -1);
    addUndoRecord(UNDO_CREATE_BLOCK, n, nullptr);
    texts.push_back(write());
    // These ids belong to the numbering after the clear and the creation, not to the fixture.
    select({1, 2, 8});
    ASSERT_NE(makeCompoundFromSelection(nullptr), nullptr);
    texts.push_back(write());
    // Relies on the new compound having the highest id, which equals the node count.
    ASSERT_TRUE(dissolveCompound(getNodeFromID(getCurrentNodeCount()), 1));
    clearSelection();
    texts.push_back(write());
    EXPECT_STREQ(getUndoMenuText(), "&Undo Dissolve Compound\tCtrl+Z");
    for (size_t i = texts.size() - 1; i > 0; --i) {
        ASSERT_TRUE(canUndo());
        undoAction();
        clearSelection();
        EXPECT_EQ(write(), texts[i - 1]) << "undo to step " << i - 1;
    }
    EXPECT_FALSE(canUndo());
    EXPECT_STREQ(getUndoMenuText(), "");
    for (size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(canRedo());
        redoAction();
        clearSelection();
        EXPECT_EQ(write(), texts[i]) << "redo to step " << i;
    }
    EXPECT_FALSE(canRedo());
}

// Undo of a cut puts back the wires to the blocks that stayed, and the
// blocks at their old ids.
TEST_F(UndoJournalTest, CutRestoresOutsideWiresAndIds) {
    Node *gain = block(2);
    Node *compound = block(3);
    select({2, 3});
    cutOrClearSelection(UNDO_CLEAR);
    // The removed block is detached but still alive, held by the record, which is why the pointer
    // can be read here and compared after the undo.
    EXPECT_TRUE(gain->flags2 & NF2_DETACHED);
    EXPECT_EQ(getInputWart(block(3), 1)->source,
              nullptr); // the writer of "speed", now id 3, lost its input
    undoAction();
    // Compares pointers, so undo must bring back the same objects and not equal copies.
    EXPECT_EQ(block(2), gain);
    EXPECT_EQ(block(3), compound);
    EXPECT_EQ(getInputWart(gain, 1)->source, getOutputWart(block(1), 1));
    EXPECT_EQ(getInputWart(block(7), 2)->source, getOutputWart(gain, 1));
    EXPECT_EQ(getInputWart(block(5), 1)->source, getOutputWart(compound, 1));
}

TEST_F(UndoJournalTest, NewActionAfterUndoEndsRedoAndFreesItsBlocks) {
    Node *n = makeNode(getNodeGenInfoFromName("gain"), 300, 300, -1, -1);
    addUndoRecord(UNDO_CREATE_BLOCK, n, nullptr);
    undoAction();
    ASSERT_TRUE(canRedo());
    // Counted while the undone block still exists for the sake of redo, hence the expected drop of
    // one.
    size_t live = liveNodeCount();
    select({1});
    flipSelectionVertical();
    EXPECT_FALSE(canRedo());
    // The undone block was kept only by the record cut off the redo branch.
    EXPECT_EQ(liveNodeCount(), live - 1);
    // n may dangle by now, so it is only looked up and not dereferenced.
    EXPECT_FALSE(isLiveNode(n));
}

// The 1023 newest actions stay undoable however often the ring wraps.
TEST_F(UndoJournalTest, RingKeepsTheNewest1023Actions) {
    Node *n = block(8);
    auto moves = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // One record per step of one unit, so the left edge tells how many moves were not
            // undone.
            addUndoRecord(UNDO_MOVE_BLOCK, n, nullptr);
            setNodeRect(n, n->rect.left + 1, n->rect.top, 0, 0);
        }
    };
    int start = n->rect.left;
    for (int total : {1023, 1024, 1025, 3000}) {
        SCOPED_TRACE(total);
        clearUndoJournal();
        setNodeRect(n, start, n->rect.top, 0, 0);
        moves(total);
        int undone = 0;
        while (canUndo()) {
            undoAction();
            ++undone;
        }
        EXPECT_EQ(undone, 1023);
        // Moves that fell out of the ring stay in effect: 1023 moves return to start, 1024 stop at
        // start + 1, and 3000 stop at start + 1977.
        EXPECT_EQ(n->rect.left, start + total - 1023);
    }
}

// Removed blocks survive while a record keeps them and go when the ring
// wraps over it; a block destroyed outside the journal leaves its records.
TEST_F(UndoJournalTest, WrappingFreesRemovedBlocksAndDestroyedBlocksLeaveRecords) {
    size_t live = liveNodeCount();
    for (int round = 0; round < 3; ++round) {
        // Each pass records a creation and a removal, so 700 passes make 1400 records and a single
        // round already goes past the 1023 that are kept.
        for (int i = 0; i < 700; ++i) {
            Node *n = makeNode(getNodeGenInfoFromName("gain"), 300, 300, -1, -1);
            addUndoRecord(UNDO_CREATE_BLOCK, n, nullptr);
            deleteNodeUndoable(n);
        }
    }
    // Only the removed blocks of the newest 1023 records are left.
    EXPECT_LE(liveNodeCount(), live + 1023);
    clearUndoJournal();
    // With no records left, nothing holds the removed blocks, so the count must match exactly.
    EXPECT_EQ(liveNodeCount(), live);

    Node *victim = block(8);
    addUndoRecord(UNDO_MOVE_BLOCK, victim, nullptr);
    setNodeRect(victim, 500, 500, 0, 0);
    Wart *in = getInputWart(block(10), 1);
    addUndoRecord(UNDO_DISCONNECT, in->source, in);
    disconnectInput(in);
    // deleteNode bypasses the journal, leaving the move record without its block.
    deleteNode(victim, 1);
    deleteNode(block(9), 1);
    // Neither record can be done again: both step by.
    while (canUndo())
        undoAction();
    while (canRedo())
        redoAction();
    // Nothing is compared here; the test passes by both loops coming to an end without touching
    // the destroyed blocks.
    SUCCEED();
}

} // namespace
