/*
 * Exercises the global block list and the numbering tied to it: a block's id is its zero-based
 * slot plus one, and id 0 stands for the root compound. The tests remove, move, reorder, detach
 * and delete blocks, then check ids and list positions against each other. Errors surface as
 * message boxes that the fixture records, so a test compares their text. Root, current group and
 * create mode are shared state, which the tests that set them put back.
 */
#include "test_support.h"

#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/lists.h"

#include <gtest/gtest.h>

namespace {

class GlobalNodesTest : public DiagramTest {
protected:
    std::vector<Node *> makeBlocks(int n) {
        std::vector<Node *> v;
        for (int i = 0; i < n; ++i) v.push_back(make(30));
        return v;
    }
    // Reads through every slot, so call it only when the list has no null gaps.
    void expectDenseIds() {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i)
            EXPECT_EQ(static_cast<Node *>(nodes->items[i])->id, i + 1);
    }
    std::vector<RecordingAppServices::Box> &boxes() { return services.recorder.boxes; }
};

TEST_F(GlobalNodesTest, IdsAreDenseAfterARemoval) {
    auto b = makeBlocks(5);
    RmGlbNd(b[2]);
    EXPECT_EQ(getCurrentNodeCount(), 4);
    EXPECT_EQ(b[3]->id, 3u);
    EXPECT_EQ(b[4]->id, 4u);
    EXPECT_EQ(b[2]->id, 3u); // the removed block keeps its old id
    EXPECT_EQ(getNodeFromID(3), b[3]);
    EXPECT_EQ(getListItem(getGlobalNodes(), 4), nullptr);
    // Already off the list, and its stale id 3 now belongs to b[3], so 0 asks for no
    // unregistering.
    deleteNode(b[2], 0);
    boxes().clear();
    expectDenseIds();
}

TEST_F(GlobalNodesTest, IdZeroIsTheRootAndIdsBeyondTheListAreReported) {
    Node *root = make(KIND_COMPOUND, 0, 0);
    setRootCompound(root);
    makeBlocks(2);
    EXPECT_EQ(getNodeFromID(0), root);
    // The root occupies a slot too, so the list holds 3 entries; id 4 means index 3, one past the
    // end.
    EXPECT_EQ(getNodeFromID(4), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "requested element 3 from list globalNodes w/len 3");
    setRootCompound(nullptr);
}

TEST_F(GlobalNodesTest, DetachedCreationStaysOutOfTheList) {
    setNodeCreateMode(1);
    Node *outside = make(30);
    // The setter returns the previous mode, here the 1 set above.
    EXPECT_EQ(setNodeCreateMode(0), 1);
    EXPECT_EQ(outside->id, 0u);
    // Static so that the captureless lambda can reach it; the separate reset matters when the test
    // is repeated in one process.
    static int calls;
    calls = 0;
    iterateAllNodes0([](Node *) { return ++calls; });
    EXPECT_EQ(calls, 0);
    deleteNode(outside, 1); // no id: nothing to unregister
    EXPECT_TRUE(boxes().empty());
}

TEST_F(GlobalNodesTest, NewBlocksJoinTheCurrentGroup) {
    List group{};
    setCurrentGroup(&group);
    Node *n = make(30);
    EXPECT_EQ(findListMember(&group, n), 1);
    EXPECT_TRUE(n->flags & NF_IN_COMPOUND);
    RmGlbNd(n);
    EXPECT_EQ(group.count, 0u);
    // The group lives on this test's stack, so the shared pointer must be dropped before
    // returning.
    setCurrentGroup(nullptr);
    freeListItems(&group);
    deleteNode(n, 0);
}

TEST_F(GlobalNodesTest, MovingToAnIdBeyondTheListLeavesGapsThatCompactCloses) {
    auto b = makeBlocks(2);
    // The list grows from 2 to 5 entries: b[0] lands at index 4, b[1] stays at index 1, the rest
    // are null.
    EXPECT_EQ(moveNodeToId(b[0], 5), 1);
    EXPECT_EQ(getCurrentNodeCount(), 5);
    EXPECT_EQ(getGlobalNodes()->items[0], nullptr);
    EXPECT_EQ(b[0]->id, 5u);
    moveNodeToId(b[1], 5);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Block 2 attempts to overwrite block 5");
    EXPECT_EQ(b[1]->id, 2u);
    // Compacting keeps list order, so b[1] gets id 1 and b[0], moved behind it, id 2.
    compactGlobalNodes(1);
    EXPECT_EQ(getCurrentNodeCount(), 2);
    EXPECT_EQ(getNodeFromID(1), b[1]);
    EXPECT_EQ(getNodeFromID(2), b[0]);
    expectDenseIds();
}

TEST_F(GlobalNodesTest, StaleIdIsReportedAndTheBlockStillRemoved) {
    auto b = makeBlocks(3);
    // b[2] sits in the third slot but now claims the id of b[0]; removal must still take out b[2].
    b[2]->id = 1; // a broken invariant
    RmGlbNd(b[2]);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "RmGlbNd: RMid=1 POSid=1");
    EXPECT_EQ(getCurrentNodeCount(), 2);
    EXPECT_EQ(findListIndex(getGlobalNodes(), b[2]), -1);
    b[2]->id = 0;
    RmGlbNd(b[2]);
    EXPECT_EQ(boxes().back().text, "RmGlbNd: RMid=0 cursize=2");
    deleteNode(b[2], 0);
}

TEST_F(GlobalNodesTest, TreeRenumberingFollowsCompoundsThenListOrderRestores) {
    auto b = makeBlocks(3);
    Node *compound = makeCompound({b[0], b[1]});
    List top{};
    addListMember(&top, compound);
    addListMember(&top, b[2]);
    // Numbering starts from this counter and visits a compound before its members, then its next
    // sibling.
    setNextNodeId(1);
    renumberNodeTree(&top);
    EXPECT_EQ(compound->id, 1u);
    EXPECT_EQ(b[0]->id, 2u);
    EXPECT_EQ(b[1]->id, 3u);
    EXPECT_EQ(b[2]->id, 4u);
    renumberAllNodes();
    expectDenseIds();
    freeListItems(&top);
}

TEST_F(GlobalNodesTest, ReorderPutsBlocksInTheGivenOrder) {
    auto b = makeBlocks(3);
    List order{};
    for (Node *n : {b[2], b[0], b[1]}) addListMember(&order, n);
    reorderGlobalNodes(&order);
    EXPECT_EQ(getNodeFromID(1), b[2]);
    EXPECT_EQ(b[1]->id, 3u);
    freeListItems(&order);
}

TEST_F(GlobalNodesTest, DetachingAndAttachingMovesTheBlockOutAndIn) {
    auto b = makeBlocks(3);
    setNodeDetached(b[0], 1);
    EXPECT_TRUE(b[0]->flags2 & NF2_DETACHED);
    EXPECT_EQ(getCurrentNodeCount(), 2);
    EXPECT_EQ(b[1]->id, 1u);
    resetDetachedIds();
    // Detached blocks are numbered in their own sequence, so this id 1 coexists with b[1]'s id 1
    // in the list.
    assignDetachedId(b[0]);
    EXPECT_EQ(b[0]->id, 1u);
    EXPECT_EQ(nextDetachedNodeId(), 2);
    b[0]->flags3 |= NF3_REMOVED;
    // Attaching appends: two blocks remain listed, so b[0] returns as id 3, not its former 1.
    setNodeDetached(b[0], 0);
    EXPECT_FALSE(b[0]->flags2 & NF2_DETACHED);
    EXPECT_FALSE(b[0]->flags3 & NF3_REMOVED);
    EXPECT_EQ(b[0]->id, 3u);
}

TEST_F(GlobalNodesTest, DeletingACompoundDeletesItsMembersFirst) {
    auto b = makeBlocks(2);
    Node *keep = make(30);
    Node *compound = makeCompound({b[0], b[1]});
    // Cleared after the setup so that only the deletion can set it.
    diagramModified = false;
    deleteNode(compound, 1);
    EXPECT_EQ(getCurrentNodeCount(), 1);
    EXPECT_EQ(getNodeFromID(1), keep);
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(deleteNode(compound, 1), 0); // a destroyed block is left alone
}

// The block the last expression was evaluated for is forgotten with it: a
// constant's text made later (an import after the diagram was closed) is
// not tested against it.
TEST_F(GlobalNodesTest, ADeletedBlockIsNoLongerTheExpressionsBlock) {
    Node *block = make(30);
    setExpressionNode(block);
    deleteNode(block, 0);
    EXPECT_EQ(getExpressionNode(), nullptr);
}

} // namespace
