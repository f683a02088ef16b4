/*
 * Builds small diagrams of variable blocks and checks how blocks of one name come to share an
 * output record, and how names are scoped, listed, renamed after a paste, labelled and searched. A
 * test makes its blocks, wires writers by hand, binds in a chosen order and then compares record
 * pointers, reference counts, drivers and cached definitions. Much of the state involved is
 * global: the sorted name list, the pending list, the collecting mode, the search scope, the
 * system variable table and the hooks. The fixture resets most of it before each test, and tests
 * that depend on the name list rebuild it or insert into it once their blocks exist.
 */
#include "test_support.h"

#include "tarnis32/model/catalogue.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// Blocks from make() normally belong to the diagram, while those from makeDetached() belong to the
// fixture and are deleted in TearDown.
class VariablesTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        // The hooks are global, so they are copied before being blanked and TearDown puts them
        // back; a test can then install its own hook without affecting the next one.
        savedHooks = modelHooks();
        modelHooks() = ModelHooks{};
        setCollectingMode(0, 0);
        buildVarNameList(nullptr); // forgets what an earlier test listed
        setVarSearchScope(nullptr, nullptr);
        nameSearchState() = NameSearchState{};
    }
    void TearDown() override {
        // Each test has to leave the pending list empty. The count is taken before blocks are
        // destroyed, because a deleted block drops off that list and a leftover would go
        // unnoticed.
        ASSERT_EQ(getPendingVariableCount(), 0u);
        DiagramTest::TearDown();
        for (Node *n : detached)
            deleteNode(n, 0);
        // The root may be one of the detached blocks just deleted, so the global must not keep
        // pointing at it.
        setRootCompound(nullptr);
        modelHooks() = savedHooks;
    }

    // Tabs are indexed from 0 without a bounds check, so the block must have been made with more
    // than i inputs.
    static Wart *in(Node *n, unsigned i = 0) { return static_cast<Wart *>(n->inputs.items[i]); }
    static Wart *out(Node *n, unsigned i = 0) { return static_cast<Wart *>(n->outputs.items[i]); }

    // What making a connection does to the tabs and to a variable's record.
    static void link(Wart *output, Wart *input) {
        // The wire is recorded at both ends: the input knows its source, and the source lists the
        // input in its fan-out.
        input->source = output;
        addListMember(&output->fanOut, input);
        // A block without a record gets only the wire. With one, the feeding output tab becomes
        // the record's driver, and a variable also becomes the cached definition, replacing
        // whatever either field held.
        if (SharedOutputRecord *record = sharedOutputOf(input->owner)) {
            record->driver = output;
            if (isVariableNode(input->owner)) setCachedDefinition(record, input->owner);
        }
    }

    // A writer is a variable whose input is fed by an extra source block, so it adds two blocks to
    // the diagram. Binding is left to the caller, because many tests depend on the order in which
    // blocks are bound.
    Node *variable(const char *name, bool writer = false) {
        Node *v = make(KIND_VARIABLE, 1, 1);
        setNodeName(v, name);
        if (writer) link(out(make(30, 0, 1)), in(v));
        return v;
    }

    // A block made outside the diagram (creation mode 1), destroyed by the fixture.
    Node *makeDetached(int kind, int inputs, int outputs) {
        // The call returns the previous mode, which is put back so that later blocks join the
        // diagram again.
        int mode = setNodeCreateMode(1);
        Node *n = make(kind, inputs, outputs);
        setNodeCreateMode(mode);
        detached.push_back(n);
        return n;
    }

    static SharedOutputRecord *rec(Node *n) { return sharedOutputOf(n); }
    // Messages shown to the user are recorded here; an empty list means that a bind found nothing
    // to complain about.
    std::vector<RecordingAppServices::Box> &boxes() { return services.recorder.boxes; }

    // TearDown deletes each of these, so a test must not delete one itself.
    std::vector<Node *> detached;
    ModelHooks savedHooks;
};

// ---- Shared output records -------------------------------------------------

TEST_F(VariablesTest, SharedRecordsCountTheirUsersAndForgetALeavingWriter) {
    Node *w = variable("x", true);
    Node *r = variable("x");
    // Kept aside as the expected driver, first of the common record and later of the writer's new
    // one.
    Wart *source = in(w)->source;
    bindVariable(w);
    bindVariable(r);
    SharedOutputRecord *shared = rec(w);
    ASSERT_EQ(rec(r), shared);
    EXPECT_EQ(shared->refCount, 2u);
    EXPECT_EQ(shared->driver, source);
    EXPECT_EQ(cachedDefinition(shared), w);

    // A record held alone stays; a shared one is left for a new one that the
    // writer takes its writing into.
    Node *lone = variable("solo");
    SharedOutputRecord *own = rec(lone);
    makeSharedOutputRecord(lone);
    EXPECT_EQ(rec(lone), own);
    // The record has two users, so w moves to a new one: the old count falls from 2 to 1, and w's
    // driver and definition go along.
    makeSharedOutputRecord(w);
    ASSERT_NE(rec(w), shared);
    EXPECT_EQ(rec(w)->refCount, 1u);
    EXPECT_EQ(rec(w)->driver, source);
    EXPECT_EQ(cachedDefinition(rec(w)), w);
    // Only r is left here, and without the writer the record has neither driver nor definition.
    EXPECT_EQ(shared->refCount, 1u);
    EXPECT_EQ(shared->driver, nullptr);
    EXPECT_EQ(cachedDefinition(shared), nullptr);
}

TEST_F(VariablesTest, ReleasingTheWriterClearsTheWriterAndTheLastReleaseDetaches) {
    Node *w = variable("x", true);
    Node *r = variable("x");
    // Binding the reader alone is enough: it finds w by name and the two end up on one record.
    bindVariable(r);
    SharedOutputRecord *shared = rec(r);
    ASSERT_EQ(rec(w), shared);
    ASSERT_EQ(shared->refCount, 2u);

    releaseSharedOutput(w);
    EXPECT_EQ(w->output.v.p, nullptr);
    EXPECT_EQ(shared->refCount, 1u);
    EXPECT_EQ(shared->driver, nullptr);
    // The block that left is no longer cached as the definition.
    EXPECT_EQ(cachedDefinition(shared), nullptr);
    // The lookup must not bring back w, which no longer holds a record.
    EXPECT_EQ(getVariableDefinition(r), nullptr);

    releaseSharedOutput(r); // the last reference frees the record
    EXPECT_EQ(r->output.v.p, nullptr);
    EXPECT_EQ(getOutputSignal(r, 1), nullptr);
    releaseSharedOutput(r); // nothing left to release

    // A block left without a record gets a new one, whose driver is taken from the wire at its
    // input.
    rebindVariable(w);
    ASSERT_NE(rec(w), nullptr);
    EXPECT_EQ(rec(w)->driver, in(w)->source);
}

TEST_F(VariablesTest, RecordCellsTakeTheOutputTypes) {
    Node *n = make(30, 1, 3);
    // The types are set before the record is made, since the cells take them over when it is
    // created.
    out(n, 1)->dataType = T_INT;
    out(n, 2)->dataType = T_STRING;
    n->flags2 |= NF2_SHARED_OUTPUT;
    // Any record the block already holds has to go first: makeSharedOutputRecord keeps a record
    // that has a single user, and its cells would keep their earlier types.
    releaseSharedOutput(n);
    makeSharedOutputRecord(n);
    ASSERT_NE(rec(n), nullptr);
    // Signals are counted from 1 but tabs from 0, so out(n, 1) is signal 2. Three outputs give
    // four cells, and asking for a fifth returns null.
    EXPECT_EQ(getOutputSignal(n, 1)->type, T_DOUBLE);
    EXPECT_EQ(getOutputSignal(n, 2)->type, T_INT);
    EXPECT_EQ(getOutputSignal(n, 3)->type, T_STRING);
    EXPECT_EQ(getOutputSignal(n, 4)->type, T_NULL); // the spare cell
    EXPECT_EQ(getOutputSignal(n, 5), nullptr);
}

// ---- Scopes ----------------------------------------------------------------

TEST_F(VariablesTest, ScopeNamesAndParents) {
    // One leading colon makes a name local and two make it global. The two tests exclude each
    // other, so "::x" is not local although it also starts with a colon; a plain or null name is
    // not local either.
    EXPECT_TRUE(isLocalVariableName(":x"));
    EXPECT_FALSE(isLocalVariableName("::x"));
    EXPECT_TRUE(isGlobalVariableName("::x"));
    EXPECT_FALSE(isGlobalVariableName(":x"));
    EXPECT_FALSE(isLocalVariableName("x"));
    EXPECT_FALSE(isLocalVariableName(nullptr));

    Node *inner = make(30);
    Node *embed = make(KIND_EMBED, 0, 0);
    Node *compound = makeCompound({embed});
    inner->parent = embed; // a block of the embedded diagram
    // The direct parent is the embedding block, which is not a compound, so the search climbs one
    // step further. A block at top level has no parent compound and reports id 0.
    EXPECT_EQ(getParentCompound(inner), compound);
    EXPECT_EQ(getParentId(inner), int(compound->id));
    EXPECT_EQ(getParentCompound(compound), nullptr);
    EXPECT_EQ(getParentId(compound), 0);
}

TEST_F(VariablesTest, PlainNamesShareOneRecordAcrossTheDiagram) {
    Node *r1 = variable("x");
    Node *w = variable("x", true);
    Node *r2 = variable("x");
    Node *other = variable("y");
    Node *compound = makeCompound({r2});
    // The first reader is bound before the writer and another reader sits inside a compound.
    // Neither matters for a plain name: all three end up on one record.
    for (Node *v : {r1, w, r2, other})
        bindVariable(v);
    EXPECT_EQ(rec(w), rec(r1));
    EXPECT_EQ(rec(r2), rec(r1));
    EXPECT_EQ(rec(r1)->refCount, 3u);
    EXPECT_EQ(rec(r1)->driver, in(w)->source);
    EXPECT_NE(rec(other), rec(r1));

    SIGNAL *cell = nullptr;
    ASSERT_TRUE(lookupVariableSignal(compound, "x", &cell));
    // The signal found is the output of the block that feeds the writer, not a cell of the shared
    // record.
    EXPECT_EQ(cell, &in(w)->source->owner->output);
    EXPECT_EQ(lookupVariableNode(r2, "x"), r1);         // the first of the name
    EXPECT_FALSE(lookupVariableSignal(r1, "y", &cell)); // nobody writes y
    // A failed lookup also resets the caller's pointer, which still held the cell of x.
    EXPECT_EQ(cell, nullptr);
    EXPECT_FALSE(lookupVariableSignal(r1, "nothing", &cell));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(VariablesTest, ASecondPlainWriterIsReportedAndLosesItsWire) {
    // Checks the outcome of a clash: one message, the later writer unwired at both ends, and both
    // blocks on one record still driven by the earlier writer. The messages are cleared at the end
    // so that the next case counts from zero.
    auto expectSecondLost = [&](Node *first, Node *second, Wart *source) {
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, "Variable x already has input connection");
        EXPECT_EQ(in(second)->source, nullptr);
        EXPECT_EQ(findListIndex(&source->fanOut, in(second)), -1);
        ASSERT_EQ(rec(second), rec(first));
        EXPECT_NE(in(first)->source, nullptr);
        EXPECT_EQ(rec(first)->driver, in(first)->source);
        boxes().clear();
    };
    // Bound while the other writer did not exist yet.
    Node *w1 = variable("x", true);
    // Each writer gets a compound of its own to show that plain names clash across compound
    // borders.
    makeCompound({w1});
    bindVariable(w1);
    Node *w2 = variable("x", true);
    makeCompound({w2});
    // Saved before the bind, because the input forgets its source when the wire is cut and the
    // fan-out could no longer be reached through it.
    Wart *source2 = in(w2)->source;
    bindVariable(w2);
    expectSecondLost(w1, w2, source2);

    // A loaded diagram: both wired, then bound in list order.
    Node *w3 = variable("y", true);
    Node *w4 = variable("y", true);
    makeCompound({w3});
    makeCompound({w4});
    Wart *source4 = in(w4)->source;
    // The checked bind relies on the sorted list, so the list is built once both writers of y
    // exist.
    buildVarNameList(nullptr);
    bindVariableChecked(w3);
    bindVariableChecked(w4);
    ASSERT_EQ(boxes().size(), 1u);
    // Makes the message fit the lambda's fixed text. In "Variable y already" the first "y " is at
    // index 9, so only the variable's name is changed.
    boxes()[0].text.replace(boxes()[0].text.find("y "), 1, "x");
    expectSecondLost(w3, w4, source4);
}

// A deleted variable leaves the name list: a later search never reads the
// freed block (a diagram closed, another opened).
TEST_F(VariablesTest, ADeletedVariableLeavesTheNameList) {
    Node *gone = variable("speed", false);
    insertVarName(gone);
    ASSERT_TRUE(isVarNameListed("speed"));
    deleteNode(gone, 0);
    EXPECT_FALSE(isVarNameListed("speed"));
    Node *next = variable("acceleration", false);
    // The insert finds its place by comparing names with the listed blocks, so an entry left
    // behind by the deleted block would be read here.
    insertVarName(next);
    EXPECT_TRUE(isVarNameListed("acceleration"));
    EXPECT_FALSE(isVarNameListed("speed"));
}

// The rebuilt list is sorted by name with the first block of each name in
// block order; deleting the diagram takes out its blocks and keeps the rest.
TEST_F(VariablesTest, TheNameListIsRebuiltSortedAndEmptiedWithTheDiagram) {
    Node *b1 = variable("b");
    Node *a1 = variable("a");
    Node *c1 = variable("c");
    // These later blocks repeat names already in use and must not displace a1 and b1 from the
    // list.
    variable("a");
    variable("b");
    Node *outside = makeDetached(KIND_VARIABLE, 1, 1);
    setNodeName(outside, "outside");
    buildVarNameList(nullptr);
    std::vector<Node *> listed;
    for (uint32_t i = 0; i < getVarNameList()->count; ++i) {
        auto *node = static_cast<Node *>(getVarNameList()->items[i]);
        // System variables can be listed too, so names starting with '$' are left out of the
        // comparison.
        if (node->name[0] != '$') listed.push_back(node);
    }
    EXPECT_EQ(listed, (std::vector<Node *>{a1, b1, c1}));

    // Enough names that the diagram's blocks leave the list in one pass.
    std::vector<std::string> names;
    for (int i = 0; i < 80; ++i)
        names.push_back("w" + std::to_string(i));
    for (const std::string &name : names)
        variable(name.c_str());
    buildVarNameList(nullptr);
    // The rebuild covers the diagram's blocks and passes over this detached one, so it is inserted
    // by hand. It is the entry that has to survive the deletion.
    insertVarName(outside);
    // The 80 numbered names, the three letters and the detached block make at least 84 entries.
    ASSERT_GT(getVarNameList()->count, 80u);
    deleteAllNodes();
    // Each entry that remains must point at a block that still exists, whatever its name.
    for (uint32_t i = 0; i < getVarNameList()->count; ++i)
        EXPECT_TRUE(isLiveNode(static_cast<Node *>(getVarNameList()->items[i])));
    EXPECT_TRUE(isVarNameListed("outside"));
    EXPECT_FALSE(isVarNameListed("a"));
    EXPECT_FALSE(isVarNameListed("w42"));
}

TEST_F(VariablesTest, ASecondWriterWaitsWhileCollecting) {
    Node *w1 = variable("x", true);
    bindVariable(w1);
    Node *w2 = variable("x", true);
    // While collecting, a second writer is put on the pending list instead of being reported:
    // there is no message and its wire stays. The second argument is the mode read back.
    setCollectingMode(1, 3);
    EXPECT_EQ(getCollectingMode(), 3);
    bindVariable(w2);
    EXPECT_TRUE(boxes().empty());
    EXPECT_NE(in(w2)->source, nullptr);
    EXPECT_NE(rec(w2), rec(w1)); // keeps its own record until renamed
    EXPECT_EQ(getPendingVariableCount(), 1u);
    // The range starts at a zero-based index while ids count from 1, so id - 1 makes w2 the first
    // block considered. Resolving also empties the pending list, as TearDown requires.
    resolvePendingVariables(int(w2->id) - 1, getCurrentNodeCount());
    EXPECT_STREQ(w2->name, "x"); // nothing was listed as used
    setCollectingMode(0, 0);
    EXPECT_EQ(getCollectingMode(), 0);
}

TEST_F(VariablesTest, LocalNamesStayInsideTheirCompound) {
    Node *a1 = variable(":x", true);
    Node *a2 = variable(":x");
    Node *b1 = variable(":x", true);
    Node *b2 = variable(":x");
    Node *top = variable(":x");
    // Three separate scopes use the same name: two compounds with a writer each, and the top level
    // with none. The two writers do not clash, because a local name reaches no further than its
    // own compound.
    makeCompound({a1, a2});
    makeCompound({b1, b2});
    for (Node *v : {a1, a2, b1, b2, top})
        bindVariable(v);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(rec(a2), rec(a1));
    EXPECT_EQ(rec(b2), rec(b1));
    EXPECT_NE(rec(a1), rec(b1));
    EXPECT_NE(rec(top), rec(a1));
    EXPECT_NE(rec(top), rec(b1));
    EXPECT_NE(in(b1)->source, nullptr);
    EXPECT_EQ(getVariableDefinition(a2), a1);
    EXPECT_EQ(getVariableDefinition(b2), b1);
    EXPECT_EQ(getVariableDefinition(top), nullptr);
    EXPECT_EQ(lookupVariableNode(b2, ":x"), b1);
    // Without a writer in its scope, the lookup falls back to the variable itself, although
    // getVariableDefinition returns null.
    EXPECT_EQ(lookupVariableNode(top, ":x"), top);
}

// The global layout: top { w0, a { r1, b { w2, r2 } } }, all named ::x.
class GlobalScopeTest : public VariablesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GlobalScopeTest, ReadsTheNearestOuterWriterAndIsShadowedBelowOwnWriter) {
    Node *w0 = variable("::x", true);
    Node *r1 = variable("::x");
    Node *w2 = variable("::x", true);
    Node *r2 = variable("::x");
    // The inner compound has to exist first, since it becomes a member of the outer one.
    Node *b = makeCompound({w2, r2});
    Node *a = makeCompound({r1, b});
    std::vector<Node *> order = {w0, r1, w2, r2};
    // In the second order both readers are bound before their writers. The expectations are the
    // same, so a writer that arrives late must still gather the readers it defines.
    if (GetParam()) order = {r2, r1, w2, w0};
    for (Node *v : order)
        bindVariable(v);

    EXPECT_TRUE(boxes().empty());
    // There is no writer beside r1 in a, so it climbs to w0 at the top. For r2 the nearest writer
    // is w2 in its own compound, which hides w0 there.
    EXPECT_EQ(rec(r1), rec(w0));
    EXPECT_EQ(rec(r2), rec(w2));
    EXPECT_NE(rec(w0), rec(w2));
    EXPECT_EQ(rec(w0)->refCount, 2u);
    EXPECT_EQ(getVariableDefinition(r1), w0);
    EXPECT_EQ(getVariableDefinition(r2), w2);
    EXPECT_EQ(findDefiningVariableIn(b, "::x"), w2);
    // Only the compound's own level is searched: w2 sits one level deeper, inside b, and does not
    // count for a.
    EXPECT_EQ(findDefiningVariableIn(a, "::x"), nullptr);

    SIGNAL *cell = nullptr;
    ASSERT_TRUE(lookupVariableSignal(r1, "::x", &cell));
    EXPECT_EQ(cell, &in(w0)->source->owner->output);
    ASSERT_TRUE(lookupVariableSignal(r2, "::x", &cell));
    EXPECT_EQ(cell, &in(w2)->source->owner->output);
    EXPECT_EQ(lookupVariableNode(r1, "::x"), w0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, GlobalScopeTest, ::testing::Bool());

TEST_F(VariablesTest, AGlobalNameWithoutWriterSharesTheOutermostVariable) {
    Node *outer = variable("::g");
    Node *inner = variable("::g");
    makeCompound({inner});
    bindVariable(inner);
    // With no writer at any level, the outermost variable serves as the definition and inner joins
    // its record. The signal lookup still fails, because nothing drives that record.
    EXPECT_EQ(rec(inner), rec(outer));
    EXPECT_EQ(cachedDefinition(rec(outer)), outer);
    SIGNAL *cell = nullptr;
    EXPECT_FALSE(lookupVariableSignal(inner, "::g", &cell));
}

TEST_F(VariablesTest, SystemVariablesReadTheSystemBlock) {
    static Node *system;
    system = makeDetached(61, 0, 1);
    setNodeName(system, "$timeStep");
    Node *v = variable("$timeStep");
    SIGNAL *cell = nullptr;
    bindVariable(v);
    EXPECT_EQ(rec(v)->driver, nullptr); // no system blocks yet
    EXPECT_FALSE(lookupVariableSignal(v, "$timeStep", &cell));

    getSystemVariableTable()[4].block = system; // "$timeStep"
    // The first bind left the record without a driver; binding again takes it from the block now
    // in the table.
    bindVariable(v);
    EXPECT_EQ(rec(v)->driver, out(system));
    // System names do not depend on a scope, so no starting block is needed.
    ASSERT_TRUE(lookupVariableSignal(nullptr, "$timeStep", &cell));
    EXPECT_EQ(cell, &system->output);
    EXPECT_EQ(lookupVariableNode(nullptr, "$timeStep"), system);
    EXPECT_EQ(lookupVariableNode(nullptr, "$runCount"), nullptr);
    // The table is global and the block is deleted in TearDown, so the entry must not outlive the
    // test.
    getSystemVariableTable()[4].block = nullptr;
}

TEST_F(VariablesTest, LoadedDiagramsAdoptOrphansAndUseTheSortedList) {
    Node *root = makeDetached(KIND_COMPOUND, 0, 0);
    // The detached root is given a member list by hand, so that the adopted orphan has a list to
    // be added to.
    static_cast<CompoundRecord *>(root->typeRecord)->members =
        static_cast<List *>(galloc(sizeof(List)));
    setRootCompound(root);
    Node *orphan = variable("::g");
    Node *w = variable("x", true);
    Node *r = variable("x");
    buildVarNameList(nullptr);
    // The entry for a name is its first block, here the writer, which was made before the reader.
    ASSERT_EQ(findVarListEntry(r), w);

    bindVariableChecked(orphan);
    ASSERT_EQ(boxes().size(), 1u);
    // The name in the message is the prefix "test:" followed by "::g", which gives three colons in
    // a row.
    EXPECT_EQ(boxes()[0].text, "Orphaned block (test:::g id = " + std::to_string(orphan->id) +
                                   ") placed at top level.");
    EXPECT_EQ(orphan->parent, root);
    EXPECT_EQ(findListIndex(compoundMembers(root), orphan), 0);

    bindVariableChecked(w); // the list's own entry: nothing to join
    bindVariableChecked(r);
    EXPECT_EQ(rec(r), rec(w));
    EXPECT_EQ(rec(w)->refCount, 2u);
}

// ---- The sorted variable-name list -------------------------------------------

TEST_F(VariablesTest, SortedListHoldsEachVisibleNameOnce) {
    Node *b = variable("b");
    Node *a = variable("a");
    variable("b");
    Node *local = variable(":loc");
    Node *global = variable("::glob");
    Node *dollar = make(61, 0, 1);
    setNodeName(dollar, "$own");
    // A block of this kind is listed only if its name starts with '$', so plainConst must not
    // appear in any of the lists below.
    setNodeName(make(61, 0, 1), "plainConst");
    Node *compound = makeCompound({local, global});
    Node *sibling = makeCompound({});

    auto names = [] {
        std::vector<std::string> v;
        List *list = getVarNameList();
        for (uint32_t i = 0; i < list->count; ++i)
            v.push_back(static_cast<Node *>(list->items[i])->name);
        return v;
    };
    buildVarNameList(nullptr);
    // The order is by character code: '$' comes before ':', which comes before the letters. Built
    // without a compound, the list holds the global name but not the local one.
    EXPECT_EQ(names(), (std::vector<std::string>{"$own", "::glob", "a", "b"}));
    EXPECT_EQ(findVarListEntry(b), b);
    EXPECT_EQ(findVarNameIndex(getVarNameList(), "a", 0, 3), 2);
    // A missing name returns the complement of its insertion place. "ab" belongs at index 3,
    // between "a" and "b", giving ~3 = -4; "zz" belongs behind all four entries, giving ~4 = -5.
    // The last bound, 3, is inclusive.
    EXPECT_EQ(findVarNameIndex(getVarNameList(), "ab", 0, 3), ~3);
    EXPECT_EQ(findVarNameIndex(getVarNameList(), "zz", 0, 3), ~4);
    buildVarNameList(compound);
    // Seen from the compound, its local name is added. It follows "::glob" because the second
    // character ':' sorts before 'l'.
    EXPECT_EQ(names(), (std::vector<std::string>{"$own", "::glob", ":loc", "a", "b"}));
    buildVarNameList(sibling);
    // A sibling compound sees neither the local nor the global name that belongs to the other one.
    EXPECT_EQ(names(), (std::vector<std::string>{"$own", "a", "b"}));
    EXPECT_EQ(findVarListEntry(a), a);
    EXPECT_EQ(findVarListEntry(local), nullptr);

    static Node *system;
    system = makeDetached(61, 0, 1);
    setNodeName(system, "$timeEnd");
    getSystemVariableTable()[6].block = system; // "$timeEnd"
    buildVarNameList(nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"$own", "$timeEnd", "::glob", "a", "b"}));
    getSystemVariableTable()[6].block = nullptr;
}

// ---- Renaming after a paste --------------------------------------------------

TEST_F(VariablesTest, PastedVariablesGetAFreshNameAndShareOneRecord) {
    Node *w = variable("v", true);
    Node *r = variable("v");
    bindVariable(r);
    SharedOutputRecord *existing = rec(w);
    // The names listed at this point count as used. The list therefore has to be built before the
    // copies exist, and "v" being in it is what forces the new name.
    buildVarNameList(nullptr); // as the paste does before it makes copies

    setCollectingMode(1, 1);
    // The node count before the copies is the index of the first copy, so the range leaves the
    // original blocks out.
    int first = getCurrentNodeCount();
    Node *pr = variable("v");
    Node *pw = variable("v");
    Node *unrelated = variable("u");
    addPendingVariable(pr);
    addPendingVariable(pw);
    addPendingVariable(pw); // listed once
    EXPECT_EQ(getPendingVariableCount(), 2u);
    // Both copies of "v" form one group and get the same new name, "v@1", and one record. The
    // block named "u" is in the range but not pending, so it keeps its name.
    resolvePendingVariables(first, getCurrentNodeCount());
    setCollectingMode(0, 0);

    EXPECT_EQ(getPendingVariableCount(), 0u);
    EXPECT_STREQ(pr->name, "v@1");
    EXPECT_STREQ(pw->name, "v@1");
    EXPECT_STREQ(unrelated->name, "u");
    EXPECT_STREQ(w->name, "v");
    ASSERT_EQ(rec(pw), rec(pr));
    EXPECT_EQ(rec(pr)->refCount, 2u);
    EXPECT_NE(rec(pr), existing);
    // The originals still count two users: the copies must not have joined or left their record.
    EXPECT_EQ(existing->refCount, 2u);

    // The copies are wired afterwards, like their templates.
    link(out(make(30, 0, 1)), in(pw));
    EXPECT_EQ(rec(pr)->driver, in(pw)->source);
    EXPECT_EQ(existing->driver, in(w)->source);
    EXPECT_TRUE(boxes().empty());
}

// A load that stops part way leaves its variables pending; when their blocks
// go, the next load must not meet them.
TEST_F(VariablesTest, ADeletedBlockLeavesThePendingList) {
    Node *gone = variable("v");
    Node *kept = variable("v");
    addPendingVariable(gone);
    addPendingVariable(kept);
    deleteNode(gone, 1);
    EXPECT_EQ(getPendingVariableCount(), 1u);
    setCollectingMode(1, 1);
    // Resolving reads the pending blocks, so a pointer to the deleted one would be followed here.
    resolvePendingVariables(0, getCurrentNodeCount());
    setCollectingMode(0, 0);
    EXPECT_EQ(getPendingVariableCount(), 0u);
}

TEST_F(VariablesTest, PastedVariablesInsideACompoundTakeItsIdAndAvoidUsedNames) {
    Node *compound = makeCompound({});
    std::string taken = "v@" + std::to_string(compound->id);
    // Occupies the first name the renaming would choose, which forces it to add a further number.
    variable(taken.c_str());
    variable("v");
    buildVarNameList(nullptr);
    int first = getCurrentNodeCount();
    Node *p = variable("v@9"); // an earlier suffix is dropped
    Node *q = variable("v@9");
    Node *g = variable("::v");
    // The parent is set directly, since the renaming takes the compound's id from it.
    p->parent = q->parent = compound;
    // Only p is put on the list; q is renamed along with it because it lies in the range and has
    // the same name in the same compound.
    addPendingVariable(p);
    addPendingVariable(g);
    resolvePendingVariables(first, getCurrentNodeCount());
    // For a compound with id 5, "v@9" is cut back to "v" and becomes "v@5"; that is taken, so the
    // result is "v@5@1".
    EXPECT_EQ(std::string(p->name), taken + "@1");
    EXPECT_EQ(std::string(q->name), taken + "@1");
    EXPECT_EQ(rec(q), rec(p));
    EXPECT_STREQ(g->name, "::v"); // global names are bound, not renamed

    // A later group of the same name sees the new name as used.
    first = getCurrentNodeCount();
    Node *again = variable("v");
    again->parent = compound;
    addPendingVariable(again);
    // The list is not rebuilt between the two calls, so the first one must have entered its new
    // name itself; "@1" is then taken and this block gets "@2".
    resolvePendingVariables(first, getCurrentNodeCount());
    EXPECT_EQ(std::string(again->name), taken + "@2");
}

TEST_F(VariablesTest, RenamePastedVariablesNumbersEachGroup) {
    Node *before = variable("a@3");
    // One less than the count is the index of the block just made, so the range deliberately
    // includes it.
    int first = getCurrentNodeCount() - 1;
    Node *p = variable("a@3");
    Node *same = variable("a@7"); // compared up to '@'
    Node *other = variable("b");
    Node *q = variable("b");
    addPendingVariable(p);
    addPendingVariable(q);
    // Each pending block renames itself and later blocks with the same stem. "a@3" and "a@7" share
    // the stem "a", while blocks that come before the pending one of their name stay as they are.
    renamePastedVariables(first, getCurrentNodeCount());
    std::string pName = p->name, qName = q->name;
    ASSERT_EQ(pName.rfind("a@", 0), 0u);
    ASSERT_EQ(qName.rfind("b@", 0), 0u);
    // The running number goes on from group to group. Only the step of 1 is checked, not the
    // number it starts from; substr(2) skips the letter and the '@'.
    EXPECT_EQ(std::stoi(qName.substr(2)), std::stoi(pName.substr(2)) + 1);
    EXPECT_EQ(std::string(same->name), pName);
    EXPECT_EQ(rec(same), rec(p));
    EXPECT_STREQ(before->name, "a@3"); // before the pending block
    EXPECT_STREQ(other->name, "b");    // before q
    EXPECT_EQ(getPendingVariableCount(), 0u);
}

// ---- Names and labels --------------------------------------------------------

TEST_F(VariablesTest, SetGStringSizesAndCopies) {
    struct Case {
        size_t length;
        int atLeast;
    };
    // A field has room for at least 65 bytes, which fits up to 64 characters and the terminator. A
    // text of 100 characters needs 101.
    for (Case c : {Case{0, 65}, Case{3, 65}, Case{64, 65}, Case{100, 101}}) {
        std::string text(c.length, 'n');
        char *field = nullptr;
        setGString(text.c_str(), &field);
        ASSERT_NE(field, nullptr);
        EXPECT_GE(gsize(field), c.atLeast) << c.length;
        EXPECT_EQ(std::string(field), text);
        setGString(nullptr, &field); // does nothing
        EXPECT_EQ(std::string(field), text);
        setGString("ab", &field);
        EXPECT_STREQ(field, "ab");
        gfree(field);
    }
    Node *n = make(30);
    setNodeName(n, std::string(200, 'q').c_str());
    // The source is the last 50 of the field's own 200 characters, so the old text must not be
    // freed or overwritten before it has been read.
    setNodeName(n, n->name + 150); // the text may come from the field itself
    EXPECT_EQ(std::string(n->name), std::string(50, 'q'));
}

TEST_F(VariablesTest, ConnectorLabelsKeepWhoSetThem) {
    Node *n = make(30, 1, 1);
    Wart *tab = in(n);
    setConnectorLabel(tab, "speed", 0, 1);
    EXPECT_TRUE(tab->labelBits & WL_AUX_LABEL);
    EXPECT_FALSE(tab->labelBits & WL_PLUGIN_LABEL);
    // Starts at a value the call does not return here, which shows that the flag is really
    // written.
    int byBlock = -1;
    EXPECT_STREQ(getConnectorLabel(tab, 0, &byBlock), "speed");
    EXPECT_EQ(byBlock, 0);
    // A label set by the block replaces the user's text and is marked as such; the bit for showing
    // it beside the tab stays on.
    setConnectorLabel(tab, "rpm", 1, 1);
    EXPECT_STREQ(getConnectorLabel(tab, 0, &byBlock), "rpm");
    EXPECT_EQ(byBlock, 1);
    EXPECT_TRUE(tab->labelBits & WL_AUX_LABEL);
    // A null text with a zero last argument only switches the display bit off and leaves the
    // stored text alone.
    setConnectorLabel(tab, nullptr, 0, 0);
    EXPECT_FALSE(tab->labelBits & WL_AUX_LABEL);
    EXPECT_STREQ(tab->labelText, "rpm");
    EXPECT_EQ(getConnectorLabel(out(n), 0, nullptr), nullptr);
}

TEST_F(VariablesTest, SetDllNameGoesToTheLibraryTextOfDllBlocks) {
    static std::string libraryText;
    Node *dll = make(KIND_USER_DLL, 1, 1);
    setDllName(dll, "lib.fn"); // no record layer: the name holds it
    EXPECT_STREQ(dll->name, "lib.fn");
    // The hook is a lambda without captures, so it passes the text out through a static. Once it
    // is installed, the library text goes there and the block's name no longer changes.
    modelHooks().setDllFunctionText = [](Node *, const char *text) { libraryText = text; };
    setDllName(dll, "other.fn");
    EXPECT_EQ(libraryText, "other.fn");
    EXPECT_STREQ(dll->name, "lib.fn");
    // The hook is still installed, but a block of another kind is named directly.
    Node *plain = make(30);
    setDllName(plain, "named");
    EXPECT_STREQ(plain->name, "named");
}

TEST_F(VariablesTest, AuxiliaryLabelsGoBesideTheirTabsInTheBlocksCompound) {
    Node *n = make(30, 2, 1);
    n->rect = RECT{100, 50, 196, 66};
    setConnectorLabel(in(n, 0), "speed", 0, 1);
    // The last argument is 0, so this label is stored but must not get a block of its own.
    setConnectorLabel(in(n, 1), "hidden", 0, 0);
    setConnectorLabel(out(n), "out", 0, 1);
    Node *compound = makeCompound({n});
    int before = getCurrentNodeCount();
    static std::vector<Node *> flagged;
    flagged.clear();
    modelHooks().flagAuxiliaryLabel = [](Node *label) { flagged.push_back(label); };
    // The result tells that labels were made, not how many: it is 1 although two blocks are added.
    EXPECT_EQ(makeAuxiliaryNodes(n), 1);
    ASSERT_EQ(getCurrentNodeCount(), before + 2);
    // New blocks take the next ids in order, input labels before output labels.
    Node *inLabel = getNodeFromID(before + 1);
    Node *outLabel = getNodeFromID(before + 2);
    EXPECT_STREQ(inLabel->name, "speed");
    EXPECT_STREQ(outLabel->name, "out");
    EXPECT_EQ(flagged, (std::vector<Node *>{inLabel, outLabel}));
    // The batch canvas: tabs at the block's corner, 8-pixel characters.
    EXPECT_EQ(inLabel->rect.left, 100 - 5 * 8);
    EXPECT_EQ(outLabel->rect.left, 196 + 4);
    EXPECT_EQ(inLabel->rect.top, 50);
    for (Node *label : {inLabel, outLabel}) {
        EXPECT_EQ(label->parent, compound);
        EXPECT_TRUE(label->flags & NF_IN_COMPOUND);
        EXPECT_GE(findListIndex(compoundMembers(compound), label), 0);
    }
}

// ---- Name search -------------------------------------------------------------

class NameSearchTest : public VariablesTest {
  protected:
    void SetUp() override {
        VariablesTest::SetUp();
        // The order of creation matters, since searches return the blocks in this order. The base
        // SetUp must already have run, because it resets the search state.
        writer = variable("alpha", true);
        reader = variable("alpha");
        longer = variable("alphabet");
        constant = make(61, 0, 1);
        setNodeName(constant, "alpha");
        // The text is split at ';' into the fields "1", " 2" and "alpha", each of which is
        // compared separately.
        constant->text = gstrdup("1; 2;alpha");
        named = make(30);
        setNodeName(named, "Alpha");
    }
    // Each call continues behind the previous hit until null is returned. The scope has to be set
    // again before another full search.
    std::vector<Node *> findAll(const char *text, bool caseSensitive, bool whole) {
        std::vector<Node *> found;
        while (Node *n = findNodeByName(text, caseSensitive, whole))
            found.push_back(n);
        return found;
    }
    Node *writer, *reader, *longer, *constant, *named;
};

TEST_F(NameSearchTest, MatchesVariableNamesAndParameterFields) {
    using V = std::vector<Node *>;
    setVarSearchScope(nullptr, "alpha");
    EXPECT_EQ(findAll("alpha", true, true), (V{writer, reader, constant}));
    setVarSearchScope(nullptr, "alpha");
    // Part of a name is enough here, so "alphabet" is found too. The block named "Alpha" would
    // also match, but names of ordinary blocks are skipped unless allNames is set.
    EXPECT_EQ(findAll("ALPH", false, false), (V{writer, reader, longer, constant}));
    setVarSearchScope(nullptr, "alpha");
    // The blank is part of the field: fields are compared without trimming.
    EXPECT_EQ(findAll(" 2", true, true), (V{constant}));

    nameSearchState().allNames = true;
    setVarSearchScope(nullptr, "alpha");
    EXPECT_EQ(findAll("alpha", false, true), (V{writer, reader, constant, named}));

    nameSearchState() = NameSearchState{};
    nameSearchState().variablesOnly = true;
    setVarSearchScope(nullptr, "alpha");
    EXPECT_EQ(findAll("alpha", true, true), (V{writer, reader}));
    // The flags add up: variablesOnly has already dropped the constant, and this one drops the
    // reader as well.
    nameSearchState().definitionsOnly = true;
    setVarSearchScope(nullptr, "alpha");
    EXPECT_EQ(findAll("alpha", true, true), (V{writer}));

    nameSearchState() = NameSearchState{};
    // When searching by type the text plays no part: no name here contains "anything", yet the
    // block of that kind and type is found.
    nameSearchState().byType = true;
    nameSearchState().kind = 61;
    nameSearchState().type = constant->genInfo;
    setVarSearchScope(nullptr, "anything");
    EXPECT_EQ(findAll("anything", true, true), (V{constant}));

    nameSearchState() = NameSearchState{};
    setVarSearchScope(nullptr, "alpha");
    // Ids count from 1 and the index from 0, so the reader's id is the index of the block after
    // it.
    setFindStartIndex(int(reader->id)); // continues behind the reader
    EXPECT_EQ(findAll("alpha", true, true), (V{constant}));
}

TEST_F(NameSearchTest, ScopedNamesSearchTheirScopeAndLookupsLeaveTheSearchAlone) {
    using V = std::vector<Node *>;
    Node *l1 = variable(":y");
    Node *l2 = variable(":y");
    Node *outsideLocal = variable(":y");
    Node *g0 = variable("::z", true);
    Node *g1 = variable("::z");
    Node *g2 = variable("::z", true);
    Node *g3 = variable("::z");
    Node *inner = makeCompound({g2, g3});
    Node *compound = makeCompound({l1, l2, g1, inner});

    setVarSearchScope(l1, ":y");
    EXPECT_EQ(findAll(":y", true, true), (V{l1, l2}));
    // Without a starting block the scope is the current compound, or the top level when none is
    // set.
    setVarSearchScope(nullptr, ":y");
    EXPECT_EQ(findAll(":y", true, true), (V{outsideLocal}));
    setCurrentCompound(compound);
    setVarSearchScope(nullptr, ":y");
    EXPECT_EQ(findAll(":y", true, true), (V{l1, l2}));
    // The current compound is global and would otherwise narrow the searches that follow.
    setCurrentCompound(nullptr);

    // The definition's compound and below, without the shadowed compound.
    setVarSearchScope(g1, "::z");
    // The definition of g1 is g0 at the top, so the search covers everything below it except the
    // compound in which g2 defines the name anew.
    EXPECT_EQ(findAll("::z", true, true), (V{g0, g1}));
    setVarSearchScope(g3, "::z");
    Node *first = findNodeByName("::z", 1, 1);
    EXPECT_EQ(first, g2);
    // Single lookups in the middle of a running search must keep their own position. If they moved
    // the search on, the last step would no longer continue with g3.
    EXPECT_EQ(lookupVariableNode(l1, "alpha"), writer);
    EXPECT_EQ(lookupVariableNode(g1, "::z"), g0);
    EXPECT_EQ(findAll("::z", true, true), (V{g3}));
}

} // namespace
