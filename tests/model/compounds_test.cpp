/*
 * Checks how compounds are made from the selection, dissolved and made again, together with the
 * selection, bounds, wiring, titles, document switching and embedded files they depend on. Each
 * test builds a small diagram, calls the model directly and then compares wires, lists and flags
 * with what is expected. Requests to the editor end in a recorder and calls through the model
 * hooks in a few namespace variables, so a test can also count redraws, menu refreshes, message
 * boxes and undo records. The model keeps its state in globals, so the fixture must install the
 * recorder and hooks before a test and take them out again in a fixed order.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The editor as far as compounds use it: answers and a log of requests.
class EditorRecorder : public RecordingAppServices {
  public:
    // Answers the compound dialog only; message boxes are answered by the separate answer member.
    // With IDOK as the default, makeCompoundFromSelection goes through unless a test sets
    // IDCANCEL.
    int dialogAnswer = IDOK;
    bool locked = false;
    bool readOnly = false;
    std::string title = "Diagram1";
    std::string canvasTitle;
    int editMenuRefreshes = 0;
    int fontDeletes = 0;
    std::vector<Node *> hidden, shown, treeAdded, treeRemoved, entered;

    int runCompoundDialog(Node *) override { return dialogAnswer; }
    bool isCompoundLocked(Node *) override { return locked; }
    void hideNode(Node *n) override { hidden.push_back(n); }
    void showNode(Node *n) override { shown.push_back(n); }
    void treeAddCompound(Node *n) override { treeAdded.push_back(n); }
    void treeRemoveCompound(Node *n) override { treeRemoved.push_back(n); }
    void enterCompound(Node *n) override { entered.push_back(n); }
    void updateEditMenu() override { ++editMenuRefreshes; }
    // The pointer leads into title, so it holds only until a test assigns another title.
    const char *getDiagramTitle() override { return title.c_str(); }
    bool isDiagramReadOnly() override { return readOnly; }
    void setCanvasTitle(const char *text) override { canvasTitle = text; }
    void deleteCachedFonts() override { ++fontDeletes; }
    // Left tabs at the left edge, right tabs at the right edge, each side's
    // tabs one line apart from the top.
    void getWartPosition(Wart *wart, int *x, int *y) override {
        // Positions are relative to the block's top left corner. For an 80 wide block, the second
        // tab on the right side is at x = 80 and y = 8 + 16 = 24. A tab number of 0 or less is
        // placed like the first tab, so y never falls below 8.
        const Node *owner = wart->owner;
        *x = wartSide(wart) == SIDE_RIGHT ? owner->rect.right - owner->rect.left : 0;
        *y = 8 + 16 * (wart->number > 0 ? wart->number - 1 : 0);
    }
};

// The hook lambdas capture nothing, so what they record has to live at namespace scope. SetUp
// clears it, as it would otherwise carry over from one test to the next.
int linResets = 0;
std::vector<int> undoCodes;
std::vector<Node *> undoBlocks;
std::vector<Node *> embedLoads;

// Base fixture for the compound tests: it links the recorder and the hooks to the model, offers
// short helpers for placing and wiring blocks, and cleans up the nodes that are not in the global
// node list.
class CompoundsTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        setAppServices(&editor);
        // Sets cells 8 wide and 16 high. The automatic wiring tests rely on the height, as three
        // lines of slope come to 48 pixels.
        setCanvasCharMetrics(8, 16);
        linResets = 0;
        undoCodes.clear();
        undoBlocks.clear();
        embedLoads.clear();
        ModelHooks &hooks = modelHooks();
        hooks.linResetRefPoints = [] { ++linResets; };
        hooks.addUndoRecord = [](int code, void *object, void *) {
            undoCodes.push_back(code);
            undoBlocks.push_back(static_cast<Node *>(object));
        };
        // Only notes the request and returns 1 without reading anything, so after a reread the
        // embed block still has no root.
        hooks.loadEmbeddedDiagram = [](Node *embed) {
            embedLoads.push_back(embed);
            return 1;
        };
    }

    void TearDown() override {
        // Runs while the hooks and the recorder are still in place. The hooks are removed next, so
        // that the node deletions below no longer reach the recording lambdas.
        clearSelection();
        ModelHooks &hooks = modelHooks();
        hooks.linResetRefPoints = nullptr;
        hooks.addUndoRecord = nullptr;
        hooks.loadEmbeddedDiagram = nullptr;
        DiagramTest::TearDown();
        // A dissolved compound has left the global node list, so a test that does not register it
        // again must put it in kept to have it deleted here.
        for (Node *node : kept)
            deleteNode(node, 0);
        // The root is not counted among the global nodes either and needs its own deletion. It is
        // taken out of the model first, so that the model does not point to a node being deleted.
        if (Node *root = getRootCompound()) {
            setRootCompound(nullptr);
            deleteNode(root, 0);
        }
        // Comes last, so the recorder is still installed during all the deletions above. It is a
        // member of the fixture and is destroyed after TearDown, so the model must not keep its
        // address.
        setAppServices(nullptr);
    }

    // A block of kind 30 at (x, y), 16 high.
    Node *block(int x, int y, int inputs = 1, int outputs = 1, const char *name = nullptr) {
        Node *node = make(30, inputs, outputs);
        setNodeRect(node, x, y, 80, 16);
        if (name) setNodeName(node, name);
        return node;
    }
    void select(std::initializer_list<Node *> nodes) {
        for (Node *node : nodes)
            setNodeSelected(node, 1);
    }
    // Tab numbers start at 1, as in the model.
    static Wart *in(Node *node, int n = 1) { return getInputWart(node, n); }
    static Wart *out(Node *node, int n = 1) { return getOutputWart(node, n); }
    // Always starts from the first output of the block; only the input tab can be chosen.
    static void wire(Node *from, Node *to, int toTab = 1) { linkWarts(out(from), in(to, toTab)); }
    // A null list counts as not containing the item, which lets tests ask about a selection or
    // group that may not exist.
    static bool listed(const List *list, const void *item) {
        return list && findListIndex(list, item) >= 0;
    }

    EditorRecorder editor;
    std::vector<Node *> kept; // dissolved compounds, kept as undo keeps them
};

// ---- Root compound and the compound-building interface ------------------------

TEST_F(CompoundsTest, RootCompoundIsUnregisteredOpenAndHoldsTheTopLevel) {
    // The root has id 0 and leaves the node count at 0, yet getNodeFromID(0) finds it. Other tests
    // build on this when they compare node counts with the number of blocks they made.
    Node *root = makeRootCompound();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, KIND_COMPOUND);
    EXPECT_EQ(root->id, 0u);
    EXPECT_EQ(getCurrentNodeCount(), 0);
    EXPECT_TRUE(root->flags & NF_OPEN);
    EXPECT_EQ(root->parent, nullptr);
    ASSERT_NE(root->name, nullptr);
    EXPECT_STREQ(root->name, "");
    EXPECT_STREQ(static_cast<CompoundRecord *>(root->typeRecord)->title, "");
    EXPECT_EQ(getCurrentCompound(), root);
    EXPECT_EQ(getCurrentGroup(), compoundMembers(root));
    EXPECT_EQ(getNodeFromID(0), root);
    // A second call returns the existing root and does not replace it, so blocks already inside
    // keep their parent.
    EXPECT_EQ(makeRootCompound(), root);

    Node *gain = make(30);
    EXPECT_EQ(gain->parent, root);
    EXPECT_TRUE(listed(compoundMembers(root), gain));
}

TEST_F(CompoundsTest, SetParentWithoutCompoundMeansTheRoot) {
    Node *root = makeRootCompound();
    Node *gain = make(30);
    // Sets the parent to the root but also takes the block out of the current group, which here is
    // the root's own member list. A block can thus have a parent without being listed in it, and a
    // caller that wants it listed must see to that separately.
    setParent(gain, nullptr);
    EXPECT_EQ(gain->parent, root);
    EXPECT_FALSE(listed(getCurrentGroup(), gain));
    EXPECT_TRUE(nodeHasParent(gain));
}

TEST_F(CompoundsTest, CompoundGroupBecomesTheMemberListAndLiftsNegativeOffsets) {
    makeRootCompound();
    Node *compound = makeCompound({});
    Node *a = block(10, -30);
    Node *b = block(40, 0);
    // Starts an empty collecting list. Each addToCompoundGroup returns the new number of entries,
    // here 1 and then 2.
    resetCompoundGroup();
    ASSERT_NE(getCompoundGroupList(), nullptr);
    EXPECT_EQ(getCompoundGroupList()->count, 0u);
    EXPECT_EQ(addToCompoundGroup(a), 1);
    EXPECT_EQ(addToCompoundGroup(b), 2);
    setParent(a, compound);
    setParent(b, compound);
    auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
    // The negative vertical offset makes setCompoundGroup move the members down by 30: a goes from
    // top -30 to 0 and b from 0 to 30, with heights unchanged. Both offsets then become 0,
    // including the horizontal 7, which was not negative.
    record->offsetX = 7;
    record->offsetY = -30;
    List *group = getCompoundGroupList();
    int menus = editor.editMenuRefreshes;

    setCompoundGroup(compound);
    // The collected list itself becomes the member list, not a copy of it. Ownership passes to the
    // compound and the collecting pointer is cleared, so the same list cannot be handed to a
    // second compound.
    EXPECT_EQ(record->members, group);
    EXPECT_EQ(getCompoundGroupList(), nullptr);
    EXPECT_EQ(a->rect.top, 0);
    EXPECT_EQ(b->rect.top, 30);
    EXPECT_EQ(a->rect.bottom - a->rect.top, 16);
    EXPECT_EQ(record->offsetX, 0);
    EXPECT_EQ(record->offsetY, 0);
    EXPECT_EQ(editor.editMenuRefreshes, menus + 1);

    // Without collecting the compound gets an empty list; offsets that are
    // not negative leave the members where they are.
    record->offsetY = 12;
    setCompoundGroup(compound);
    ASSERT_NE(record->members, nullptr);
    EXPECT_EQ(record->members->count, 0u);
    EXPECT_EQ(record->offsetY, 12);
    // The list handed over last is the compound's; the one before it is
    // freed with the replacement, so nothing leaks.
}

// ---- Selection ----------------------------------------------------------------

TEST_F(CompoundsTest, SelectionKeepsFlagAndListTogether) {
    Node *a = make(30);
    Node *b = make(30);
    int menus = editor.editMenuRefreshes;
    // The edit menu is refreshed only when the selection turns from empty to filled or back.
    // Selecting a gives one refresh, adding b none, and removing the last block the second.
    // Redraws follow the blocks that really change, so selecting b twice gives two in total
    // together with a.
    toggleNodeSelected(a);
    EXPECT_TRUE(a->flags & NF_SELECTED);
    EXPECT_TRUE(hasSelection());
    EXPECT_EQ(editor.editMenuRefreshes, menus + 1);
    setNodeSelected(b, 1);
    setNodeSelected(b, 1); // already selected: no change
    EXPECT_EQ(getSelection()->count, 2u);
    EXPECT_EQ(editor.editMenuRefreshes, menus + 1);
    EXPECT_EQ(editor.redrawn.size(), 2u);

    setNodeSelected(a, 0);
    EXPECT_FALSE(a->flags & NF_SELECTED);
    setNodeSelected(b, 0);
    EXPECT_FALSE(hasSelection());
    EXPECT_EQ(editor.editMenuRefreshes, menus + 2);

    select({a, b});
    // Flips the flag of the selected blocks but leaves the list alone, so a second call brings the
    // same marks back. Between the two calls flag and list disagree on purpose.
    toggleSelectionMarks();
    EXPECT_FALSE(a->flags & NF_SELECTED);
    EXPECT_EQ(getSelection()->count, 2u);
    toggleSelectionMarks();
    EXPECT_TRUE(b->flags & NF_SELECTED);

    // Drops the list altogether, so getSelection returns null and not an empty list. It is also
    // the one step in this test that calls linResetRefPoints.
    clearSelection();
    EXPECT_EQ(getSelection(), nullptr);
    EXPECT_FALSE(a->flags & NF_SELECTED);
    EXPECT_FALSE(b->flags & NF_SELECTED);
    EXPECT_EQ(linResets, 1);
}

TEST_F(CompoundsTest, BlocksOfAnEmbeddedDiagramAreSelectedThroughTheirEmbedBlock) {
    Node *embed = make(KIND_EMBED, 0, 0);
    Node *inner = make(30);
    // Parent and flag together make the block part of the embedded diagram. Selecting it is then
    // passed on to the embed block, and the inner block never gets the flag or a list entry of its
    // own.
    inner->parent = embed;
    inner->flags |= NF_EMBEDDED;
    toggleNodeSelected(inner);
    EXPECT_TRUE(embed->flags & NF_SELECTED);
    EXPECT_FALSE(inner->flags & NF_SELECTED);
    EXPECT_TRUE(isSelectedOrInSelected(inner));
    setNodeSelected(inner, 1); // its embed block is selected already
    EXPECT_EQ(getSelection()->count, 1u);
}

TEST_F(CompoundsTest, SelectedCompoundLooksThroughEmbedBlocks) {
    Node *gain = make(30);
    Node *compound = makeCompound({gain});
    Node *embed = make(KIND_EMBED, 0, 0);
    Node *root = makeCompound({});
    // Links a compound as the root of the embedded diagram, which getSelectedCompound should
    // return when the embed block alone is selected.
    static_cast<EmbedRecord *>(embed->typeRecord)->root = root;

    setNodeSelected(compound, 1);
    EXPECT_EQ(getSelectedCompound(), compound);
    EXPECT_TRUE(isSelectedOrInSelected(gain));
    // With two blocks selected there is no single selected compound, so the answer is null
    // although one of them is a compound.
    setNodeSelected(gain, 1);
    EXPECT_EQ(getSelectedCompound(), nullptr);
    clearSelection();
    setNodeSelected(embed, 1);
    EXPECT_EQ(getSelectedCompound(), root);
    clearSelection();
    setNodeSelected(gain, 1);
    EXPECT_EQ(getSelectedCompound(), nullptr);
    // The root was made separately, so the embed block must let go of it before teardown deletes
    // the nodes.
    static_cast<EmbedRecord *>(embed->typeRecord)->root = nullptr;
}

TEST_F(CompoundsTest, InputDriversOfTheSelectedCompoundAreMarked) {
    Node *source = make(30);
    Node *other = make(30);
    Node *compound = make(KIND_COMPOUND, 2, 0);
    linkWarts(out(source), in(compound, 1));
    setNodeSelected(compound, 1);
    // Follows the compound's input wires back to the blocks that drive them. Input 2 is left
    // unconnected and has to be passed over, and other, which drives nothing, stays unmarked.
    markCompoundInputDrivers();
    EXPECT_TRUE(source->flags & NF_MARK);
    EXPECT_TRUE(source->flags3 & NF3_ORDER);
    EXPECT_FALSE(other->flags & NF_MARK);
}

// ---- Bounds, order, tags and errors ------------------------------------------------

TEST_F(CompoundsTest, BoundsUniteTheBlocks) {
    makeRootCompound();
    Node *a = block(10, 20);
    Node *b = block(50, 5);
    RECT r;
    // The rectangle is uninitialised here, so the function must fill it with zeros even when
    // nothing is selected.
    getSelectionBounds(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
    select({a, b});
    // The blocks cover 10 to 90 by 20 to 36 and 50 to 130 by 5 to 21. Together that is 10, 5, 130,
    // 36, and the result has right and bottom one pixel further out, at 131 and 37.
    getSelectionBounds(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 131);
    EXPECT_EQ(r.bottom, 37);
    // The group bounds are one pixel wider on every side than the selection bounds of the same two
    // blocks: 9, 4, 132, 38.
    getGroupBounds(&r);
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 132);
    EXPECT_EQ(r.bottom, 38);
    setCurrentGroup(nullptr);
    getGroupBounds(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 0);

    List *newNodes = nullptr;
    appendToList(&newNodes, b);
    setNewNodes(newNodes);
    getNewNodesBounds(&r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 5);
    // The list still belongs to the test, so it is taken out of the model before its items and
    // then the list itself are freed.
    setNewNodes(nullptr);
    freeListItems(newNodes);
    gfree(newNodes);
}

TEST_F(CompoundsTest, SelectionOriginSortsTopDownOrLeftToRight) {
    Node *low = block(0, 100);
    Node *high = block(300, 10);
    Node *middle = block(150, 50);
    select({low, high, middle});
    TnPoint origin;
    // Sorts the selection list in place by top edge: 10, 50, 100. The origin is the corner of the
    // first block after sorting, (300, 10), and not the corner of the common bounds, whose left
    // edge would be 0.
    ASSERT_TRUE(getStackOrigin(&origin));
    EXPECT_EQ(origin.x, 300);
    EXPECT_EQ(origin.y, 10);
    List *s = getSelection();
    EXPECT_EQ(s->items[0], high);
    EXPECT_EQ(s->items[1], middle);
    EXPECT_EQ(s->items[2], low);
    // A second argument of 1 sorts by left edge instead: 0, 150, 300. The same list is reordered
    // again, so code that depends on the selection order must not expect it to survive these
    // calls.
    ASSERT_TRUE(getSelectionOrigin(&origin, 1));
    EXPECT_EQ(s->items[0], low);
    EXPECT_EQ(s->items[2], high);
    EXPECT_EQ(origin.x, 0);
    clearSelection();
    EXPECT_FALSE(getStackOrigin(&origin));
}

TEST_F(CompoundsTest, FrontAndBackMoveWithinTheCurrentCompound) {
    Node *root = makeRootCompound();
    Node *a = make(30);
    Node *b = make(30);
    Node *c = make(30);
    List *members = compoundMembers(root);
    // The order goes from a, b, c to c, a, b and back again; the blocks that are not moved keep
    // their order among themselves.
    moveNodeToFront(c);
    EXPECT_EQ(members->items[0], c);
    moveNodeToBack(c);
    EXPECT_EQ(members->items[2], c);
    EXPECT_EQ(members->items[0], a);
    EXPECT_EQ(members->items[1], b);
}

TEST_F(CompoundsTest, GotoTagWalksTheTaggedBlocksAndWraps) {
    Node *root = makeRootCompound();
    EXPECT_EQ(findNextTaggedNode(), nullptr);
    Node *a = make(30);
    // An untagged block between the tagged ones, which the search must skip. With two tagged
    // blocks the third call is back at the first.
    make(30);
    Node *c = make(30);
    a->flags3 |= NF3_TAGGED;
    c->flags3 |= NF3_TAGGED;
    Node *first = findNextTaggedNode();
    Node *second = findNextTaggedNode();
    EXPECT_NE(first, second);
    EXPECT_EQ(findNextTaggedNode(), first);
    // The root is not among the global nodes, so the walk has to include it separately. Three
    // tagged blocks make a round of three calls, and the root must turn up in one of them.
    root->flags3 |= NF3_TAGGED;
    std::vector<Node *> seen;
    for (int i = 0; i < 3; ++i)
        seen.push_back(findNextTaggedNode());
    EXPECT_NE(std::find(seen.begin(), seen.end(), root), seen.end());
    root->flags3 &= uint8_t(~NF3_TAGGED);
}

TEST_F(CompoundsTest, ClearErrorsLetsTheNextErrorBeReported) {
    Node *a = make(30);
    Node *b = make(30);
    nodeErrMsg(a, "broken");
    // The block already carries NF_ERROR from the first message, so no second box appears. Only
    // after clearAllNodeErrors can the same block report again.
    nodeErrMsg(a, "broken again");
    EXPECT_EQ(editor.boxes.size(), 1u);
    b->flags |= NF_ERROR;
    clearAllNodeErrors();
    EXPECT_FALSE(a->flags & NF_ERROR);
    EXPECT_FALSE(b->flags & NF_ERROR);
    nodeErrMsg(a, "broken once more");
    EXPECT_EQ(editor.boxes.size(), 2u);
}

// ---- Making compounds ----------------------------------------------------------------

// source -> a -> b -> sink, with a and b made into a compound.
class ChainTest : public CompoundsTest {
  protected:
    // Leaves out the outer wires' final form: before the compound exists there are three direct
    // wires, and the blocks stand 200 pixels apart at the same height.
    void SetUp() override {
        CompoundsTest::SetUp();
        makeRootCompound();
        source = block(0, 40);
        a = block(200, 40);
        b = block(400, 40);
        sink = block(600, 40);
        wire(source, a);
        wire(a, b);
        wire(b, sink);
    }
    Node *source, *a, *b, *sink;
};

TEST_F(ChainTest, TheSelectionBecomesACompoundAndOutsideWiresEndAtIt) {
    select({a, b});
    // Remembered because the selection list itself is later expected to be the compound's member
    // list.
    List *selection = getSelection();
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    EXPECT_STREQ(compound->name, "Compound");
    EXPECT_EQ(compound->rect.left, 200);
    EXPECT_EQ(compound->inputs.count, 1u);
    EXPECT_EQ(compound->outputs.count, 1u);

    // A boundary tab is the end of the outside wire and the start of the inside one. The wire from
    // source to a becomes source to tab and tab to a, and b to sink is split the same way. Every
    // wire is recorded at both ends, as source on the input and in fanOut on the output, so both
    // must be changed together. The wire from a to b lies wholly inside and stays direct.
    Wart *boundaryIn = in(compound);
    Wart *boundaryOut = out(compound);
    EXPECT_TRUE(boundaryIn->flags & WF_PASS_THROUGH);
    EXPECT_EQ(boundaryIn->source, out(source));
    EXPECT_TRUE(listed(&out(source)->fanOut, boundaryIn));
    EXPECT_FALSE(listed(&out(source)->fanOut, in(a)));
    EXPECT_EQ(in(a)->source, boundaryIn);
    EXPECT_EQ(in(b)->source, out(a));
    EXPECT_EQ(boundaryOut->source, out(b));
    EXPECT_TRUE(listed(&out(b)->fanOut, boundaryOut));
    EXPECT_EQ(in(sink)->source, boundaryOut);
    EXPECT_TRUE(listed(&boundaryOut->fanOut, in(sink)));
    EXPECT_FALSE(listed(&out(b)->fanOut, in(sink)));

    List *members = compoundMembers(compound);
    // The selection list is handed over as the member list, and the selection is then null.
    // Freeing or clearing the old selection afterwards would empty the compound.
    EXPECT_EQ(members, selection);
    EXPECT_EQ(members->count, 2u);
    for (Node *member : {a, b}) {
        EXPECT_EQ(member->parent, compound);
        EXPECT_TRUE(member->flags & NF_IN_COMPOUND);
        EXPECT_FALSE(member->flags & NF_SELECTED);
        EXPECT_FALSE(listed(getCurrentGroup(), member));
        EXPECT_NE(std::find(editor.hidden.begin(), editor.hidden.end(), member),
                  editor.hidden.end());
    }
    EXPECT_TRUE(listed(getCurrentGroup(), compound));
    EXPECT_EQ(getSelection(), nullptr);
    EXPECT_EQ(undoCodes, std::vector<int>{UNDO_CREATE_COMPOUND});
    EXPECT_EQ(undoBlocks, std::vector<Node *>{compound});
    EXPECT_EQ(editor.treeAdded.back(), compound);
    EXPECT_GT(compound->rect.right, compound->rect.left);
}

TEST_F(ChainTest, DissolvingRestoresTheDirectWires) {
    select({a, b});
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    int ids = getCurrentNodeCount();
    // The second argument asks for an undo record. The dissolved compound is then out of the
    // global list but still exists, so it goes to kept.
    ASSERT_TRUE(dissolveCompound(compound, 1));
    kept.push_back(compound);

    EXPECT_EQ(in(a)->source, out(source));
    EXPECT_EQ(out(source)->fanOut.count, 1u);
    EXPECT_TRUE(listed(&out(source)->fanOut, in(a)));
    EXPECT_EQ(in(b)->source, out(a));
    EXPECT_EQ(in(sink)->source, out(b));
    EXPECT_EQ(out(b)->fanOut.count, 1u);
    EXPECT_TRUE(listed(&out(b)->fanOut, in(sink)));
    // The compound's own tabs must be free of wires on both sides, or the kept compound would
    // still point into the diagram.
    EXPECT_EQ(in(compound)->source, nullptr);
    EXPECT_EQ(in(compound)->fanOut.count, 0u);
    EXPECT_EQ(out(compound)->source, nullptr);
    EXPECT_EQ(out(compound)->fanOut.count, 0u);

    Node *root = getRootCompound();
    for (Node *member : {a, b}) {
        EXPECT_EQ(member->parent, root);
        EXPECT_TRUE(listed(compoundMembers(root), member));
        EXPECT_TRUE(member->flags & NF_SELECTED);
        EXPECT_TRUE(listed(getSelection(), member));
    }
    EXPECT_FALSE(listed(getCurrentGroup(), compound));
    EXPECT_FALSE(listed(getGlobalNodes(), compound));
    EXPECT_EQ(getCurrentNodeCount(), ids - 1);
    EXPECT_EQ(getCurrentGroup(), compoundMembers(root));
    EXPECT_EQ(undoCodes, (std::vector<int>{UNDO_CREATE_COMPOUND, UNDO_DISSOLVE_COMPOUND}));
    // The former members stay listed in the kept compound, for undo.
    EXPECT_EQ(compoundMembers(compound)->count, 2u);
}

TEST_F(ChainTest, ACompoundMadeAgainReusesItsTabs) {
    select({a, b});
    Node *compound = makeCompoundFromSelection(nullptr);
    // Passing 0 leaves no undo record, and the former members come back selected. That selection
    // is what makeCompoundFromSelection works on below.
    ASSERT_TRUE(dissolveCompound(compound, 0));
    Wart *keptIn = in(compound);
    Wart *keptOut = out(compound);
    // Redo of Dissolve: the compound comes back with the same tabs.
    addGlobalNode(compound);
    // Given an existing compound, the call fills that one and records no undo step, so the only
    // code logged is from the first creation. The tabs must be the same objects, as anything that
    // still refers to them would otherwise point to the wrong ones.
    EXPECT_EQ(makeCompoundFromSelection(compound), compound);
    EXPECT_EQ(compound->inputs.count, 1u);
    EXPECT_EQ(compound->outputs.count, 1u);
    EXPECT_EQ(in(compound), keptIn);
    EXPECT_EQ(out(compound), keptOut);
    EXPECT_EQ(in(a)->source, keptIn);
    EXPECT_EQ(in(sink)->source, keptOut);
    EXPECT_EQ(undoCodes, std::vector<int>{UNDO_CREATE_COMPOUND});
}

TEST_F(CompoundsTest, OneUnconnectedBlockGetsOneInputAndOneOutput) {
    makeRootCompound();
    Node *gain = block(30, 30);
    select({gain});
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    // Tabs without a wire also get a boundary tab. The inner side is linked while the outer side
    // stays open, so the input's own source is null.
    EXPECT_EQ(compound->inputs.count, 1u);
    EXPECT_EQ(compound->outputs.count, 1u);
    EXPECT_EQ(in(gain)->source, in(compound));
    EXPECT_EQ(in(compound)->source, nullptr);
    EXPECT_EQ(out(compound)->source, out(gain));

    ASSERT_TRUE(dissolveCompound(compound, 0));
    kept.push_back(compound);
    // With no outside wire to join up, dissolving leaves the block's tabs unconnected and not tied
    // to the old boundary tabs.
    EXPECT_EQ(in(gain)->source, nullptr);
    EXPECT_EQ(out(gain)->fanOut.count, 0u);
    EXPECT_TRUE(gain->flags & NF_SELECTED);
    EXPECT_EQ(getSelection()->count, 1u);
}

TEST_F(CompoundsTest, InputsFedByOneSourceShareOneBoundaryTab) {
    makeRootCompound();
    Node *source = block(0, 0);
    Node *x = block(200, 0);
    Node *y = block(200, 50);
    wire(source, x);
    wire(source, y);
    select({x, y});
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    // Inputs are merged by their common source: source now has one wire to the compound, and the
    // shared tab fans out to x and y. The two unconnected outputs are not merged and get a tab
    // each.
    EXPECT_EQ(compound->inputs.count, 1u);
    EXPECT_EQ(compound->outputs.count, 2u);
    EXPECT_EQ(out(source)->fanOut.count, 1u);
    EXPECT_EQ(in(compound)->fanOut.count, 2u);
}

TEST_F(CompoundsTest, BoundaryTabsFollowTheTopEdgesOfTheirBlocks) {
    makeRootCompound();
    Node *low = block(200, 100);
    Node *high = block(200, 10);
    select({low, high}); // the lower block is met first
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->inputs.count, 2u);
    // The tabs are sorted by the top edges 10 and 100, not by selection order, so tab 1 leads to
    // high. The numbers must be given out after sorting to match the positions in the list.
    EXPECT_EQ(static_cast<Wart *>(in(compound, 1)->fanOut.items[0])->owner, high);
    EXPECT_EQ(static_cast<Wart *>(in(compound, 2)->fanOut.items[0])->owner, low);
    EXPECT_EQ(out(compound, 1)->source->owner, high);
    EXPECT_EQ(in(compound, 1)->number, 1);
    EXPECT_EQ(in(compound, 2)->number, 2);
    EXPECT_EQ(out(compound, 2)->number, 2);
}

TEST_F(CompoundsTest, ASelectionAtTheCornerIsShiftedIntoView) {
    makeRootCompound();
    Node *a = block(0, 2);
    Node *b = block(100, 30);
    select({a, b});
    // Blocks too near the corner are moved until the leftmost and topmost edges are at 5. Here
    // that means 5 to the right and 3 down, and b moves by the same amount, from (100, 30) to
    // (105, 33), so the layout is kept.
    ASSERT_NE(makeCompoundFromSelection(nullptr), nullptr);
    EXPECT_EQ(a->rect.left, 5);
    EXPECT_EQ(a->rect.top, 5);
    EXPECT_EQ(b->rect.left, 105);
    EXPECT_EQ(b->rect.top, 33);
    EXPECT_EQ(a->rect.right - a->rect.left, 80);
}

TEST_F(CompoundsTest, NothingSelectedOrCancelledMakesNoCompound) {
    makeRootCompound();
    EXPECT_EQ(makeCompoundFromSelection(nullptr), nullptr);
    ASSERT_EQ(editor.boxes.size(), 1u);
    EXPECT_EQ(editor.boxes[0].text, "No nodes in group");

    Node *gain = block(30, 30);
    select({gain});
    int count = getCurrentNodeCount();
    // Cancelling must leave no trace: node count, group, selection, wires and undo log are as
    // before. Group size and node count can be compared directly because the root is not counted.
    editor.dialogAnswer = IDCANCEL;
    EXPECT_EQ(makeCompoundFromSelection(nullptr), nullptr);
    EXPECT_EQ(getCurrentNodeCount(), count);
    EXPECT_EQ(getCurrentGroup()->count, unsigned(count));
    EXPECT_TRUE(gain->flags & NF_SELECTED);
    EXPECT_EQ(in(gain)->source, nullptr);
    EXPECT_TRUE(undoCodes.empty());
}

TEST_F(CompoundsTest, OnlyUnlockedCompoundsDissolve) {
    makeRootCompound();
    Node *gain = block(30, 30);
    select({gain});
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    // Refused because the block is not a compound. The locked compound below is refused as well,
    // and its member and registration stay untouched.
    EXPECT_FALSE(dissolveCompound(gain, 1));
    editor.locked = true;
    EXPECT_FALSE(dissolveCompound(compound, 1));
    EXPECT_EQ(gain->parent, compound);
    EXPECT_TRUE(listed(getGlobalNodes(), compound));
}

// ---- Automatic wiring -------------------------------------------------------------

TEST_F(CompoundsTest, AutoConnectTakesTheNearestOutputOnTheFacingSide) {
    makeRootCompound();
    Node *near = block(0, 0);
    Node *far = block(-100, 0);
    Node *target = block(120, 0);
    Node *right = block(420, 0); // more than 200 pixels from every output
    select({near, far, target, right});
    // The input of target is at x = 120, 40 pixels from near's output at 80 and 140 from far's at
    // -20, so near wins. The input of right is 220 pixels from the closest output, at 200, and
    // stays open. The input of far has no output to its left.
    autoConnectSelection();
    EXPECT_EQ(in(target)->source, out(near));
    EXPECT_EQ(in(near)->source, out(far));
    EXPECT_EQ(in(far)->source, nullptr);
    EXPECT_EQ(in(right)->source, nullptr);
}

TEST_F(CompoundsTest, AutoConnectAllowsThreeLinesOfSlopeInItsSecondPass) {
    makeRootCompound();
    Node *upper = block(0, 0);
    Node *lower = block(120, 40); // 40 pixels lower: within 3 cells of 16
    Node *tooLow = block(240, 100);
    select({upper, lower, tooLow});
    // Measured between tabs, lower is 40 pixels below upper, within the 48 allowed. The input of
    // tooLow is at 108 and the output of lower at 48, and a difference of 60 is too much.
    autoConnectSelection();
    EXPECT_EQ(in(lower)->source, out(upper));
    EXPECT_EQ(in(tooLow)->source, nullptr);

    clearSelection();
    editor.boxes.clear();
    autoConnectSelection();
    ASSERT_EQ(editor.boxes.size(), 1u);
    EXPECT_EQ(editor.boxes[0].text, "No nodes in group");
}

TEST_F(CompoundsTest, AutoDisconnectFreesTheSelectedBlocksOnBothSides) {
    makeRootCompound();
    Node *first = block(0, 0);
    Node *middle = block(120, 0);
    Node *last = block(240, 0);
    Node *other = block(240, 40, 2, 1);
    wire(first, middle);
    wire(middle, last);
    wire(middle, other, 1);
    wire(first, other, 2);
    select({middle});
    // Removes wires with either end on a selected block: the one into middle and both out of it.
    // The fan-out of first shrinks from two entries to one, and the remaining entry must be the
    // wire to other.
    autoDisconnectSelection();
    EXPECT_EQ(in(middle)->source, nullptr);
    EXPECT_EQ(in(last)->source, nullptr);
    EXPECT_EQ(in(other, 1)->source, nullptr);
    EXPECT_EQ(out(middle)->fanOut.count, 0u);
    // The wire that does not touch the selection stays.
    EXPECT_EQ(in(other, 2)->source, out(first));
    ASSERT_EQ(out(first)->fanOut.count, 1u);
    EXPECT_EQ(out(first)->fanOut.items[0], in(other, 2));
}

TEST_F(CompoundsTest, DissolvingRefusesASecondDefinitionOfALocalName) {
    makeRootCompound();
    Node *outerWriter = block(0, 0);
    Node *outerX = make(KIND_VARIABLE, 1, 1);
    setNodeName(outerX, ":x");
    wire(outerWriter, outerX);
    Node *innerWriter = block(0, 100);
    Node *innerX = make(KIND_VARIABLE, 1, 1);
    setNodeName(innerX, ":x");
    wire(innerWriter, innerX);
    // Inside the compound, the second :x does not clash with the outer one. Dissolving brings both
    // into the same level, where only one of them may be driven.
    select({innerWriter, innerX});
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    editor.boxes.clear();

    ASSERT_TRUE(dissolveCompound(compound, 0));
    kept.push_back(compound);
    // The arriving variable loses its wire and is marked with an error, while the one already
    // there keeps its definition. The dissolve itself still succeeds.
    EXPECT_EQ(in(innerX)->source, nullptr);
    EXPECT_FALSE(listed(&out(innerWriter)->fanOut, in(innerX)));
    EXPECT_TRUE(innerX->flags & NF_ERROR);
    EXPECT_EQ(in(outerX)->source, out(outerWriter));
    EXPECT_FALSE(outerX->flags & NF_ERROR);
}

// ---- Titles ---------------------------------------------------------------------

TEST_F(CompoundsTest, TitlePathNamesTheDiagramAndTheCompounds) {
    Node *root = makeRootCompound();
    Node *outer = make(KIND_COMPOUND, 0, 0);
    setNodeName(outer, "A");
    Node *inner = make(KIND_COMPOUND, 0, 0);
    setNodeName(inner, "B");
    // The nesting is set by hand, as the path is built by following the parent links upward.
    inner->parent = outer;
    outer->parent = root;
    editor.title = "D";
    editor.readOnly = true;
    setResourceString(STRING_READ_ONLY, " (Read Only)");

    char buffer[128];
    getNodeTitlePath(inner, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "D (Read Only)::A.B");
    getNodePath(inner, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "A.B");
    // For the root there is no compound part, so the separator is left out too.
    getNodeTitlePath(root, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "D (Read Only)");

    editor.readOnly = false;
    // When a name is a file path, only the part after the last backslash is shown.
    setNodeName(outer, "C:\\models\\A");
    updateTitle(inner);
    EXPECT_STREQ(getTitleText(), "D::A.B");
    EXPECT_EQ(editor.canvasTitle, "D::A.B");

    std::string longName(60, 'n');
    setNodeName(inner, longName.c_str());
    getNodePath(inner, buffer, sizeof buffer);
    // Each name is cut to 40 characters, so the 60 letters shrink while the leading "A." stays
    // complete.
    EXPECT_EQ(std::string(buffer), "A." + std::string(40, 'n'));
    char small[6];
    // Filled with x so that a missing terminator would show. Six bytes hold five characters and
    // the final zero, which cuts the path to "D::A.".
    std::memset(small, 'x', sizeof small);
    getNodeTitlePath(inner, small, sizeof small);
    EXPECT_STREQ(small, "D::A.");
}

// ---- Diagram context ----------------------------------------------------------------

int addonSaves = 0;
int addonRestores = 0;

TEST_F(CompoundsTest, DiagramContextSwapsTheGlobalsOfTwoDocuments) {
    modelHooks().saveAddonStates = [](List *) { ++addonSaves; };
    modelHooks().restoreAddonStates = [](List *) { ++addonRestores; };
    Node *root = makeRootCompound();
    Node *gain = make(30);
    select({gain});
    List clipboard{};
    setBlockClipboard(&clipboard);
    std::strcpy(modelDefaults().font.lfFaceName, "First");
    editor.setDiagramDir("/first");
    newLocalAliasMap();
    getLocalAliasMap()["lib"] = "/first/lib";
    editor.setCanvasFontHeight(10);
    setCanvasCharMetrics(8, 16);

    DiagramContext first{};
    saveDiagramContext(&first);
    EXPECT_EQ(addonSaves, 1);

    // The second document.
    List secondNodes{};
    // The globals are pointed at new or null lists and not emptied, because the saved context
    // still refers to the first document's lists.
    setGlobalNodes(&secondNodes);
    setSelection(nullptr);
    setBlockClipboard(nullptr);
    setCurrentGroup(nullptr);
    setCurrentCompound(nullptr);
    std::strcpy(modelDefaults().font.lfFaceName, "Second");
    editor.setDiagramDir("/second");
    newLocalAliasMap();
    editor.setCanvasFontHeight(14);
    setCanvasCharMetrics(10, 20);
    DiagramContext second{};
    saveDiagramContext(&second);

    // Brings back the first document's pointers as well as its values: node list, clipboard,
    // group, font name, directory and canvas metrics. Cached fonts are deleted since the font
    // height differs between the two documents.
    restoreDiagramContext(&first);
    EXPECT_EQ(getGlobalNodes(), first.globalNodes);
    EXPECT_EQ(getCurrentNodeCount(), 1);
    EXPECT_TRUE(listed(getSelection(), gain));
    EXPECT_EQ(getBlockClipboard(), &clipboard);
    EXPECT_EQ(getCurrentCompound(), root);
    EXPECT_EQ(getCurrentGroup(), compoundMembers(root));
    EXPECT_STREQ(modelDefaults().font.lfFaceName, "First");
    EXPECT_STREQ(editor.getDiagramDir(), "/first");
    // The alias was stored as "lib", so finding it as "LIB" shows that the keys are compared
    // without regard to case.
    EXPECT_EQ(getLocalAliasMap().count("LIB"), 1u);
    EXPECT_EQ(editor.getCanvasFontHeight(), 10);
    EXPECT_EQ(canvasMetrics().charWidth, 8);
    EXPECT_EQ(canvasMetrics().wartWidth, 16);
    EXPECT_EQ(editor.fontDeletes, 1);
    EXPECT_EQ(addonRestores, 1);

    restoreDiagramContext(&second);
    EXPECT_EQ(getGlobalNodes(), &secondNodes);
    EXPECT_EQ(getSelection(), nullptr);
    EXPECT_STREQ(editor.getDiagramDir(), "/second");
    EXPECT_TRUE(getLocalAliasMap().empty());
    EXPECT_EQ(canvasMetrics().lineHeight, 20);

    // Ends on the first document, so teardown finds its nodes and selection. The clipboard must
    // then be cleared, because it points to a local list that ends with this test.
    restoreDiagramContext(&first);
    setBlockClipboard(nullptr);
    newLocalAliasMap();
    modelDefaults().font.lfFaceName[0] = 0;
    setCanvasCharMetrics(8, 16);
    modelHooks().saveAddonStates = nullptr;
    modelHooks().restoreAddonStates = nullptr;
}

// ---- Embedded files -------------------------------------------------------------

class EmbeddedFilesTest : public CompoundsTest {
  protected:
    void SetUp() override {
        CompoundsTest::SetUp();
        makeRootCompound();
        path = (dir.dir / "inner.tnx").string();
        std::ofstream(path) << "cEOF\n";
        embed = make(KIND_EMBED, 0, 0);
        record = static_cast<EmbedRecord *>(embed->typeRecord);
        std::strncpy(record->fileName, path.c_str(), sizeof record->fileName - 1);
        // Storing the file's real time makes it count as unchanged. The tests simulate a change by
        // moving this stored time back and leave the file itself alone.
        record->fileTime = getFileModTime(path.c_str());
        Node *compound = make(KIND_COMPOUND, 0, 0);
        compound->parent = embed;
        compound->flags |= NF_EMBEDDED;
        record->root = compound;
        // Reset after the setup so that a test sees only what checkEmbeddedFiles does to it.
        diagramModified = false;
    }
    TempDirTest dir;
    std::string path;
    Node *embed;
    EmbedRecord *record;
};

TEST_F(EmbeddedFilesTest, AnUnchangedFileIsNotOffered) {
    checkEmbeddedFiles();
    EXPECT_TRUE(editor.boxes.empty());
    EXPECT_TRUE(embedLoads.empty());
}

TEST_F(EmbeddedFilesTest, AChangedFileIsReadAgainWhenTheUserAgrees) {
    record->fileTime -= 1000;
    int blocks = getCurrentNodeCount();
    editor.answer = IDOK;
    checkEmbeddedFiles();
    ASSERT_EQ(editor.boxes.size(), 1u);
    EXPECT_EQ(editor.boxes[0].text, "'" + path + "' has changed on disk, reread?");
    // The low four bits of a message box type hold the choice of buttons; the rest, such as the
    // icon, is masked out.
    EXPECT_EQ(editor.boxes[0].type & 0xF, unsigned(MB_OKCANCEL));
    EXPECT_EQ(embedLoads, std::vector<Node *>{embed});
    // The old embedded root is deleted before loading, which lowers the node count by one. It
    // stays null here because the load hook builds nothing.
    EXPECT_EQ(record->root, nullptr);
    EXPECT_EQ(getCurrentNodeCount(), blocks - 1);
    // The new time is stored after the reread, and that is what keeps the second check from asking
    // again.
    EXPECT_EQ(record->fileTime, getFileModTime(path.c_str()));
    EXPECT_TRUE(diagramModified);

    // Seen once, it is not offered again.
    checkEmbeddedFiles();
    EXPECT_EQ(editor.boxes.size(), 1u);
}

TEST_F(EmbeddedFilesTest, CancelKeepsTheDiagramAndAsksAgainNextTime) {
    record->fileTime -= 1000;
    editor.answer = IDCANCEL;
    // Cancel leaves the stored time as it was, so the difference remains and each check asks once
    // more.
    checkEmbeddedFiles();
    checkEmbeddedFiles();
    EXPECT_EQ(editor.boxes.size(), 2u);
    EXPECT_TRUE(embedLoads.empty());
    EXPECT_NE(record->root, nullptr);
    EXPECT_FALSE(diagramModified);
}

TEST_F(EmbeddedFilesTest, EditingInsideTheEmbeddedDiagramGoesUpFirst) {
    record->fileTime -= 1000;
    editor.answer = IDOK;
    Node *top = getRootCompound();
    // Places the user inside the diagram about to be replaced. The check has to ask the editor to
    // enter the top compound, since the current one would otherwise be deleted while in use.
    setCurrentCompound(record->root);
    checkEmbeddedFiles();
    EXPECT_EQ(editor.entered, std::vector<Node *>{top});
    // The recorder's enterCompound only logs the request, so the test sets the current compound
    // back itself before teardown.
    setCurrentCompound(top);
}

TEST_F(EmbeddedFilesTest, AMissingFileIsLeftAlone) {
    // The stored time differs as in the tests above, so it is the missing file alone that keeps
    // the question from being asked.
    record->fileTime -= 1000;
    std::filesystem::remove(path);
    checkEmbeddedFiles();
    EXPECT_TRUE(editor.boxes.empty());
    EXPECT_NE(record->root, nullptr);
}

} // namespace
