/*
 * Exercises pointer lists, lists of doubles and the functions that walk a diagram's blocks,
 * pinning return values, capacities and visiting order. Pointer list tests share a fixture whose
 * list starts zeroed and is freed after each test; the items are small integers cast to pointers,
 * so a failed comparison shows which item moved. The tests of doubles build and free their own
 * lists. Walker tests build small diagrams with make and makeCompound and pass callbacks that
 * append to shared vectors, so a test must clear such a vector before the walk it wants to check.
 */
#include "test_support.h"

#include "tarnis32/model/lists.h"

#include <gtest/gtest.h>

namespace {

int tag(int i) { return i; }
// These pointers are compared but never dereferenced. Callers number from 1, since item(0) would
// equal the nullptr expected in vacated slots.
void *item(int i) { return reinterpret_cast<void *>(intptr_t(i)); }

struct ListFixture : ::testing::Test {
    List list{};
    void TearDown() override { freeListItems(&list); }
    void fill(int n) {
        for (int i = 1; i <= n; ++i) addListMember(&list, item(i));
    }
    // Stops at count, so slots beyond it don't show here; tests that care about them read
    // list.items directly.
    std::vector<intptr_t> items() const {
        std::vector<intptr_t> v;
        for (uint32_t i = 0; i < list.count; ++i) v.push_back(reinterpret_cast<intptr_t>(list.items[i]));
        return v;
    }
};

TEST_F(ListFixture, GrowsByDoublingThenByFixedSteps) {
    struct Step {
        int appends;
        uint32_t capacity;
    };
    // Appends are running totals, not amounts per step. Capacity doubles from 2 up to 65536, then
    // grows by 65535: 65536 + 65535 = 131071, and once more gives 196606.
    const Step steps[] = {{1, 2}, {2, 2}, {3, 4}, {5, 8}, {65536, 65536}, {65537, 131071}, {131072, 196606}};
    int done = 0;
    for (const Step &s : steps) {
        for (; done < s.appends; ++done) addListMember(&list, item(done + 1));
        EXPECT_EQ(list.capacity, s.capacity) << "after " << s.appends << " appends";
        EXPECT_EQ(list.count, uint32_t(s.appends));
    }
    EXPECT_EQ(list.items[131071], item(131072));
}

TEST_F(ListFixture, RemovalKeepsOrderAndClearsVacatedSlots) {
    // An empty list must answer nullptr and keep its count, which is unsigned and would wrap if
    // lowered below 0.
    EXPECT_EQ(removeLastMember(&list), nullptr);
    EXPECT_EQ(list.count, 0u);
    fill(5);
    // The answer is the zero-based index the item had: 2 sat at index 1. A missing item gives -1,
    // as the last check shows.
    EXPECT_EQ(removeListMember(&list, item(2)), 1);
    EXPECT_EQ(items(), (std::vector<intptr_t>{1, 3, 4, 5}));
    EXPECT_EQ(list.items[4], nullptr);
    // The position here counts from one: removing at 1 from {1, 3, 4, 5} takes out the first item.
    removeListItemAt(&list, 1);
    EXPECT_EQ(items(), (std::vector<intptr_t>{3, 4, 5}));
    EXPECT_EQ(removeLastMember(&list), item(5));
    EXPECT_EQ(list.items[2], nullptr);
    EXPECT_EQ(removeListMember(&list, item(9)), -1);
}

TEST_F(ListFixture, FindAnswersOneAndZeroBasedPositions) {
    // A one-based answer leaves 0 free to mean "not found", whereas findListIndex needs -1 because
    // 0 is its first position.
    EXPECT_EQ(findListMember(nullptr, item(1)), 0);
    EXPECT_EQ(findListIndex(&list, item(1)), -1); // no item array yet
    fill(3);
    EXPECT_EQ(findListMember(&list, item(1)), 1);
    EXPECT_EQ(findListIndex(&list, item(1)), 0);
    EXPECT_EQ(findListMember(&list, item(7)), 0);
    EXPECT_EQ(findListIndex(&list, item(7)), -1);
}

TEST_F(ListFixture, InsertAndMoveShiftTheItemsBetween) {
    fill(3);
    insertListMember(&list, item(9), 0);
    // The list holds four items by now, so index 4 equals the count and the insertion appends.
    insertListMember(&list, item(8), 4);
    EXPECT_EQ(items(), (std::vector<intptr_t>{9, 1, 2, 3, 8}));
    // The target is the index after the move: 9 goes from 0 to 3 while 1, 2 and 3 each shift down
    // one.
    EXPECT_EQ(moveListMember(&list, item(9), 3), 3);
    EXPECT_EQ(items(), (std::vector<intptr_t>{1, 2, 3, 9, 8}));
    EXPECT_EQ(moveListMember(&list, item(8), 0), 0);
    EXPECT_EQ(items(), (std::vector<intptr_t>{8, 1, 2, 3, 9}));
    // An unknown item changes nothing to move; the answer 5 equals the list's count, which is no
    // valid index.
    EXPECT_EQ(moveListMember(&list, item(42), 0), 5);
}

TEST_F(ListFixture, InsertIntoFullListGrows) {
    fill(2);
    ASSERT_EQ(list.capacity, 2u);
    // Both slots are taken, so the array has to grow before 2 can shift right to make room.
    insertListMember(&list, item(7), 1);
    EXPECT_EQ(items(), (std::vector<intptr_t>{1, 7, 2}));
    EXPECT_GE(list.capacity, 3u);
}

TEST_F(ListFixture, CopySortAndAppend) {
    fill(4);
    List other{};
    addListMember(&other, item(7));
    addListMember(&other, item(8));
    addListMember(&other, item(9));
    // The destination comes first. Its three earlier items are replaced, not kept, hence the count
    // of 4 rather than 7.
    copyList(&other, &list);
    EXPECT_EQ(other.count, 4u);
    EXPECT_EQ(appendList(&other, &list), 8);
    // The comparator gets the items themselves, not addresses of array slots as with qsort.
    // Subtracting a from b sorts downwards: 4, 4, 3, 3, 2, 2, 1, 1.
    sortPointers(other.items, int(other.count), [](const void *a, const void *b) {
        return int(reinterpret_cast<intptr_t>(b) - reinterpret_cast<intptr_t>(a));
    });
    EXPECT_EQ(other.items[0], item(4));
    EXPECT_EQ(other.items[7], item(1));
    freeListItems(&other);

    List *created = nullptr;
    EXPECT_EQ(appendToList(&created, item(1)), 1);
    EXPECT_EQ(clearList(&created)->count, 0u);
    // The item array goes first, because it is reached through the list structure that gfree then
    // releases.
    freeListItems(created);
    gfree(created);
    (void)tag;
}

TEST(DListTest, ReserveUsesTheRunsStepCount) {
    DList d{};
    reserveDList(&d, 0); // a new diagram runs 0 to 10 by 0.1
    // 10 / 0.1 is 100 steps, plus one value for the starting point.
    EXPECT_EQ(d.capacity, 101u);
    EXPECT_EQ(d.count, 0u);
    reserveDList(&d, 50);
    EXPECT_EQ(d.capacity, 101u); // never shrinks
    freeDList(&d);
    EXPECT_EQ(d.values, nullptr);
    EXPECT_EQ(d.capacity, 0u);
}

TEST(DListTest, PlotPointCountIsLimitedByTheMaximum) {
    uint32_t group[3] = {0, 0, 40};
    EXPECT_EQ(getPlotPointCount(group), 40u);
    group[2] = 0;
    EXPECT_EQ(getPlotPointCount(group), 101u);
    group[2] = 500;
    EXPECT_EQ(getPlotPointCount(group), 101u);
}

// A list at 2^29 values cannot grow: its next byte count would wrap to a
// small block. The value is refused and the list left whole (the capacity
// is claimed here; no test holds 4 GB).
TEST(DListTest, AFullListRefusesTheNextValue) {
    DList d{};
    reserveDList(&d, 4);
    double *held = d.values;
    // Growing by 128 from here would ask for 2^29 + 64 values, or 2^32 + 512 bytes, which 32 bits
    // would cut to 512.
    d.capacity = d.count = (1u << 29) - 64;
    EXPECT_FALSE(addDListValue(&d, 1.0));
    EXPECT_EQ(d.values, held);
    EXPECT_EQ(d.count, (1u << 29) - 64);
    // Bring the claimed numbers back to what the block really holds before another value is
    // stored.
    d.capacity = 4;
    d.count = 0;
    EXPECT_TRUE(addDListValue(&d, 2.0));
    EXPECT_EQ(d.values[0], 2.0);
    freeDList(&d);
}

TEST(DListTest, WrappedValuesRestartAtTheFirstPosition) {
    DList d{};
    reserveDList(&d, 3);
    for (double v : {1.0, 2.0, 3.0}) putDListValueWrapped(&d, v);
    EXPECT_EQ(d.count, 3u);
    putDListValueWrapped(&d, 4.0);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.values[0], 4.0);
    // Wrapping resets only the count and overwrites slot 0; older values stay in their slots until
    // their turn comes.
    EXPECT_EQ(d.values[2], 3.0);
    freeDList(&d);
}

TEST(DListTest, AppendGrowsBy128AndCopyCopiesTheCount) {
    DList d{};
    for (int i = 0; i < 129; ++i) addDListValue(&d, i);
    EXPECT_EQ(d.capacity, 256u);
    DList copy{};
    copyDList(&copy, &d);
    EXPECT_EQ(copy.count, 129u);
    EXPECT_EQ(copy.values[128], 128.0);
    freeDList(&d);
    freeDList(&copy);
}

// ---- Walkers over blocks ---------------------------------------------------

class WalkerTest : public DiagramTest {};

std::vector<Node *> visited;
// Returns the id rather than 0; the walks under test are expected to go on regardless.
int record(Node *node, void *) {
    visited.push_back(node);
    return int(node->id);
}

TEST_F(WalkerTest, TreeWalksVisitInnerBlocksBeforeOrAfterTheirCompound) {
    Node *a = make(30), *b = make(30), *c = make(30);
    Node *inner = makeCompound({a, b});
    Node *outer = makeCompound({inner, c});
    visited.clear();
    operateNodeTree(outer, record, nullptr);
    EXPECT_EQ(visited, (std::vector<Node *>{a, b, inner, c, outer}));
    visited.clear();
    operateNodeTreeReverse(outer, record, nullptr);
    EXPECT_EQ(visited, (std::vector<Node *>{outer, inner, a, b, c}));
    EXPECT_EQ(countTreeNodes(outer), 5);
    EXPECT_EQ(countTreeCompounds(outer), 2);
}

TEST_F(WalkerTest, WalkingACompoundUnsetsTheCurrentGroup) {
    Node *a = make(30);
    Node *compound = makeCompound({a});
    List group{};
    setCurrentGroup(&group);
    // Static, so that the lambdas can use it without a capture and still convert to plain function
    // pointers.
    static List *seen;
    operateNodeTree(compound, [](Node *, void *) { seen = getCurrentGroup(); return 0; }, nullptr);
    EXPECT_EQ(getCurrentGroup(), &group);
    // The last call is for the compound itself, after the group was restored.
    EXPECT_EQ(seen, &group);
    // The compound is left out, so seen keeps what the walk set for its member: no current group.
    operateNodeTree(compound, [](Node *n, void *) { if (n->kind != KIND_COMPOUND) seen = getCurrentGroup(); return 0; }, nullptr);
    EXPECT_EQ(seen, nullptr);
    // The group is a local variable, so the global pointer must be dropped before it goes out of
    // scope.
    setCurrentGroup(nullptr);
    freeListItems(&group);
}

TEST_F(WalkerTest, IterateChildrenOnlyWalksCompounds) {
    Node *a = make(30);
    static int calls;
    calls = 0;
    EXPECT_EQ(iterateChildren(a, [](Node *) { return ++calls; }), 0);
    EXPECT_EQ(calls, 0);
    Node *compound = makeCompound({a});
    EXPECT_EQ(iterateChildren(compound, [](Node *) { return ++calls; }), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(WalkerTest, AllNodesInIdOrderAndCurrentGroupSkipsMembers) {
    Node *a = make(30), *b = make(30), *c = make(30);
    makeCompound({b});
    visited.clear();
    // Members count too: three plain blocks and the compound made around b give 4.
    EXPECT_EQ(iterateAllNodes(record, nullptr), 4);
    EXPECT_EQ(visited[0], a);
    EXPECT_EQ(visited[2], c);
    visited.clear();
    iterateCurrentGroup([](Node *n, intptr_t) { visited.push_back(n); return 0; }, 0);
    EXPECT_EQ(visited.size(), 3u); // a, c and the compound; b is a member
}

TEST_F(WalkerTest, ConnectorsAreVisitedInTabOrder) {
    Node *n = make(30, 3, 2);
    static std::vector<int> numbers;
    numbers.clear();
    iterateConnectors(n, 1, [](Wart *w, int) { numbers.push_back(w->number); return 0; });
    // Numbers from this side are negated to tell the two sides apart in one vector.
    iterateConnectors(n, 0, [](Wart *w, int) { numbers.push_back(-w->number); return 0; });
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, -1, -2}));
}

TEST_F(WalkerTest, ListItemOutOfRangeIsReportedByName) {
    make(30);
    make(30);
    EXPECT_EQ(getListItem(getGlobalNodes(), 5), nullptr);
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_EQ(services.recorder.boxes[0].text, "requested element 5 from list globalNodes w/len 2");
}

TEST_F(WalkerTest, DeleteNodeListDestroysEveryBlock) {
    List list{};
    for (int i = 0; i < 3; ++i) addListMember(&list, make(30));
    // Empties the list but leaves its item array, which still has to be freed below.
    deleteNodeList(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(getCurrentNodeCount(), 0);
    freeListItems(&list);
}

} // namespace

namespace {

// A diagram announcing no blocks ("Pc=0") reserves room for none; the list
// must still grow when blocks come.
TEST(ListReserveTest, ReservingNothingStillLetsTheListGrow) {
    List list{};
    // With a capacity of 0, doubling alone would stay at 0, so the first append needs a starting
    // size.
    reserveList(&list, sizeof(void *), 0);
    for (int i = 1; i <= 5; ++i) addListMember(&list, reinterpret_cast<void *>(intptr_t(i)));
    EXPECT_EQ(list.count, 5u);
    EXPECT_GE(list.capacity, 5u);
    EXPECT_EQ(list.items[4], reinterpret_cast<void *>(intptr_t(5)));
    freeListItems(&list);

    List reserved{};
    reserveList(&reserved, sizeof(void *), 3);
    reserved.capacity = 0; // an array held for no items
    for (int i = 1; i <= 3; ++i) addListMember(&reserved, reinterpret_cast<void *>(intptr_t(i)));
    EXPECT_EQ(reserved.count, 3u);
    EXPECT_GE(reserved.capacity, 3u);
    freeListItems(&reserved);
}

} // namespace
