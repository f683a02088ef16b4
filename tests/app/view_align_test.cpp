// The alignment commands on the selection: left, right and top edges, the
// stack, inputs and outputs levelled with their wires, Select All, and the
// undo action each records.
#include "diagram_canvas_fixture.h"

#include "tarnis32/app/view_align.h"
#include "tarnis32/model/model_hooks.h"

#include <vector>

namespace {

constexpr int kPlain = 250; // a kind with no rules of its own

// Kept outside the fixture because the undo hook is a plain function pointer and the lambda
// installed there cannot capture.
std::vector<int> undoCodes;

// Swaps the model's undo hook for a recorder for the length of each test and puts the old one back
// afterwards.
class ViewAlignTest : public DiagramCanvasTest {
  protected:
    void SetUp() override {
        DiagramCanvasTest::SetUp();
        undoCodes.clear();
        savedUndo = modelHooks().addUndoRecord;
        modelHooks().addUndoRecord = [](int code, void *, void *) { undoCodes.push_back(code); };
    }
    void TearDown() override {
        modelHooks().addUndoRecord = savedUndo;
        DiagramCanvasTest::TearDown();
    }
    // Toggles each node, so one that is already selected would drop out; call clearSelection()
    // before selecting again.
    static void select(std::initializer_list<Node *> nodes) {
        for (Node *n : nodes) toggleNodeSelected(n);
    }
    // The position is relative to the block, so the owner's top is added to compare tabs of
    // different blocks.
    static int tabY(Wart *w) {
        int x = 0, y = 0;
        getWartPosition(w, &x, &y);
        return y + w->owner->rect.top;
    }
    void (*savedUndo)(int, void *, void *) = nullptr;
};

} // namespace

TEST_F(ViewAlignTest, EdgesFollowTheFirstSelectedBlock) {
    Node *a = block(kPlain, 1, 1, 100, 50, 96, 32);
    Node *b = block(kPlain, 1, 1, 300, 200, 48, 32);
    Node *c = block(kPlain, 1, 1, 40, 120, 64, 32);
    // The order matters: a comes first, so a stays put and the others line up with it.
    select({a, b, c});
    EXPECT_EQ(alignmentCommand(ID_ALIGN_LEFT), 1);
    EXPECT_EQ(b->rect.left, 100);
    EXPECT_EQ(b->rect.top, 200);
    EXPECT_EQ(c->rect.left, 100);
    // a spans 100 to 196, so b, 48 wide, moves to left 148 and c, 64 wide, to 132.
    EXPECT_EQ(alignmentCommand(ID_ALIGN_RIGHT), 1);
    EXPECT_EQ(b->rect.right, a->rect.right);
    EXPECT_EQ(c->rect.right, a->rect.right);
    EXPECT_EQ(b->rect.right - b->rect.left, 48); // sizes kept
    EXPECT_EQ(alignmentCommand(ID_ALIGN_TOP), 1);
    EXPECT_EQ(b->rect.top, 50);
    EXPECT_EQ(c->rect.top, 50);
    EXPECT_EQ(a->rect.left, 100);
    EXPECT_EQ(undoCodes, (std::vector<int>{318, 318, 318}));
}

TEST_F(ViewAlignTest, OneBlockMovesNothingButRecordsTheUndo) {
    Node *a = block(kPlain, 1, 1, 100, 50);
    select({a});
    alignmentCommand(ID_ALIGN_LEFT);
    EXPECT_EQ(a->rect.left, 100);
    EXPECT_EQ(a->rect.top, 50);
    EXPECT_EQ(undoCodes, std::vector<int>{318});
    // Without a selection the alignments are not offered.
    clearSelection();
    EXPECT_FALSE(alignmentCommandEnabled(ID_ALIGN_STACK));
    EXPECT_TRUE(alignmentCommandEnabled(ID_SELECT_ALL));
}

TEST_F(ViewAlignTest, StackPutsTheBlocksOneUnderTheOtherFromTheTopmost) {
    Node *mid = block(kPlain, 1, 1, 80, 140, 96, 20);
    Node *top = block(kPlain, 1, 1, 20, 100, 96, 30);
    Node *low = block(kPlain, 1, 1, 200, 300, 96, 40);
    // Selected lowest first to show that the order comes from the positions. The tops run 100, 100
    // + 30 = 130, then 130 + 20 = 150.
    select({low, mid, top});
    alignmentCommand(ID_ALIGN_STACK);
    EXPECT_EQ(top->rect.top, 100);
    EXPECT_EQ(mid->rect.top, 130);
    EXPECT_EQ(low->rect.top, 150);
    EXPECT_EQ(top->rect.left, 20); // lefts kept
    EXPECT_EQ(low->rect.left, 200);
}

TEST_F(ViewAlignTest, InputsAndOutputsAreLevelledWithTheirWires) {
    Node *a = block(kPlain, 1, 1, 0, 40, 96, 32);
    Node *b = block(kPlain, 1, 1, 200, 100, 96, 48);
    Node *c = block(kPlain, 1, 1, 400, 10, 96, 32);
    nodeConnect(a, 1, 0, b, 1, 1);
    nodeConnect(b, 1, 0, c, 1, 1);
    select({b});
    alignmentCommand(ID_ALIGN_INPUTS);
    EXPECT_EQ(tabY(in(b)), tabY(out(a)));
    clearSelection();
    // Both wires must be level at the end. Any move of b carries its input tab along, so levelling
    // a against b's earlier position would not be enough.
    select({a, b});
    alignmentCommand(ID_ALIGN_OUTPUTS);
    EXPECT_EQ(tabY(out(b)), tabY(in(c)));
    EXPECT_EQ(tabY(out(a)), tabY(in(b)));
    EXPECT_TRUE(diagramModified);
    // Already level: one pass and done.
    EXPECT_EQ(alignSelectionOutputs(), 1);
}

TEST_F(ViewAlignTest, SelectAllTakesEveryBlockOfTheLevel) {
    Node *a = block(kPlain, 1, 1, 0, 0);
    Node *b = block(kPlain, 1, 1, 200, 0);
    select({a});
    EXPECT_EQ(alignmentCommand(ID_SELECT_ALL), 1);
    EXPECT_TRUE(a->flags & NF_SELECTED);
    EXPECT_TRUE(b->flags & NF_SELECTED);
    // Compared with the group's own count, so a member the test did not create would be noticed
    // too.
    EXPECT_EQ(getSelection()->count, getCurrentGroup()->count);
    EXPECT_EQ(alignmentCommand(ID_MENU_MOVE_TO_FRONT), 1); // offered, no effect
    // An id that is no alignment command returns 0, unlike the accepted command above that changes
    // nothing.
    EXPECT_EQ(alignmentCommand(57000), 0);
}
