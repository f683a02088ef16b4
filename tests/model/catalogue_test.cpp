/*
 * Exercises the table of built-in block types and the code that works from it: lookups by name, id
 * and kind, block creation and conversion, step binding, dialog lists and system variables. The
 * tests build on a fixture that fills the catalogue before each test; derived fixtures add a
 * user-block table, a recorder of window calls or the system variable blocks. Table, step
 * pointers, application services and providers are shared global state, so a test or fixture that
 * swaps one puts it back before it ends. Creation and conversion tests also run their work inside
 * a heap check that repeats it many times, so such a body must start and end with the same blocks.
 */
#include "test_support.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

// Indexes the table directly with no range check, so the id must be that of a built-in row. Going
// round getNodeGenInfo gives the tests a second way to reach a row and compare it with what the
// lookups return.
NodeGenInfo *row(int id) {
    return &getBuiltinNodeTypes()[id - BUILTIN_TYPE_FIRST_ID];
}

// Runs fn and tells whether every host-heap block it took was given back.
// With the system allocator the bytes held are exact. The pooled heap keeps
// what is freed, so fn runs again on emptied free lists: a second run must
// find every small block among those the first run gave back, and further
// runs, enough to outgrow a chunk with any larger block left behind, must
// need no new memory.
bool heapBalancedAround(const std::function<void()> &fn) {
    // Here one run is enough: the byte count after fn must equal the one before. The pooled branch
    // below runs fn 258 times, so fn must be repeatable and must not count on running once.
    if (heapUsesSystemAllocator()) {
        size_t before = heapCounters().systemBytes;
        fn();
        return heapCounters().systemBytes == before;
    }
    // Emptying the free lists first matters: blocks left there by earlier code could serve the
    // second run and hide a block that fn lost.
    heapDropFreeBlocks();
    fn();
    HeapCounters first = heapCounters();
    fn();
    HeapCounters second = heapCounters();
    // The first 16 histogram entries count the small requests. If fn takes five blocks of one size
    // and gives back four, the second run makes five requests but gets four cache hits, and the
    // numbers differ.
    long smallRequests = 0;
    for (int i = 0; i < 16; ++i)
        smallRequests += second.histogram[i] - first.histogram[i];
    if (smallRequests != second.cacheHits - first.cacheHits) return false;
    // A larger block does not show in the small counts, so its loss is found by repetition: 256
    // more runs would in the end force the heap to take more system memory than it held after the
    // second run.
    for (int i = 0; i < 256; ++i)
        fn();
    return heapCounters().systemBytes == second.systemBytes;
}

// List items are untyped, so the cast is right only for a block's inputs or outputs. The index is
// not checked; callers assert the count first or use an index they know the type has.
Wart *tab(const List &tabs, unsigned i) {
    return static_cast<Wart *>(tabs.items[i]);
}

// A tab's label as text: its letter, its label text, or "".
std::string labelOf(const Wart *w) {
    // The text is looked at before the letter, so a tab that carries both is reported by its text.
    // A zero letter with no text means no label and gives "".
    if (w->labelText) return w->labelText;
    return w->label ? std::string(1, w->label) : std::string();
}

class CatalogueTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        initCatalogue();
        // List growth of the diagram is not the block's to give back.
        reserveGlobalNodes(64);
    }
    // Reads the fixture's own recorder. While a test has other application services set, message
    // boxes go to those and do not appear here.
    std::vector<RecordingAppServices::Box> &boxes() { return services.recorder.boxes; }
};

// ---- Table layout -------------------------------------------------------------

TEST_F(CatalogueTest, EveryIdGivesItsRowAndTheRowRolesSitWhereTheMenuNeedsThem) {
    // Id and table position must differ by the same constant for each row, with the id just below
    // the first one giving null.
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        EXPECT_EQ(getNodeGenInfo(BUILTIN_TYPE_FIRST_ID + i), &getBuiltinNodeTypes()[i]) << i;
    EXPECT_EQ(getNodeGenInfo(699), nullptr);

    // Ids depend on row position, so a row added or dropped anywhere before 878 moves OLEobject
    // off its id. The entries in between narrow down where the shift began.
    const std::map<int, std::string> names = {
        {702, "animate"},  {714, "index"},        {722, "1/X"},        {728, "convert"},
        {737, ">"},        {749, "derivative"},   {755, "stateSpace"}, {759, "buffer"},
        {764, "index"},    {776, "case"},         {791, "constraint"}, {798, "beta"},
        {805, "PRBS"},     {811, "rt-DataIn"},    {815, "display"},    {828, "video"},
        {831, "button"},   {847, "triangleWave"}, {850, "timeDelay"},  {855, "acos"},
        {868, "tanh"},     {871, "DDE"},          {875, "embed"},      {876, "userFunction"},
        {878, "OLEobject"}};
    for (auto &[id, name] : names)
        EXPECT_STREQ(row(id)->name, name.c_str()) << id;

    const int categories[] = {701, 710, 721, 736, 748, 754, 758, 775,
                              790, 797, 810, 814, 830, 849, 854, 870};
    // In a category row the description field holds the category's running number instead of a
    // string id: 701 must carry 1, 721 carries 3 and 870 carries 16.
    int number = 1;
    for (int id : categories) {
        EXPECT_TRUE(isCategoryRow(row(id))) << id;
        EXPECT_EQ(row(id)->description, number++) << id;
        EXPECT_EQ(row(id)->step, nullptr);
        // The unnamed marker right before each category.
        EXPECT_EQ(row(id - 1)->name, nullptr);
        EXPECT_EQ(row(id - 1)->kind, KIND_COMPOUND);
    }
    EXPECT_STREQ(row(721)->name, "Arithmetic");
    EXPECT_STREQ(row(870)->name, "DDE");
    // Separators sit inside a category and differ from the markers before categories by their
    // kind; both lack a name, so code that reads names has to look at the kind first.
    for (int id : {852, 874}) {
        EXPECT_EQ(row(id)->name, nullptr);
        EXPECT_EQ(row(id)->kind, KIND_SEPARATOR);
    }
    // The row at 879 closes the table and is compared byte by byte, so each of its fields must be
    // zero. User block ids start right behind it, at 880.
    NodeGenInfo end{};
    EXPECT_EQ(std::memcmp(row(879), &end, sizeof end), 0);
}

// These three rows are reached through their own getters. "convert" exists twice, here and as row
// 728 of the table, which is why binding a step to that name later reports two rows.
TEST_F(CatalogueTest, RowsOutsideTheTable) {
    NodeGenInfo *compound = getCompoundNodeType();
    EXPECT_STREQ(compound->name, "Compound");
    EXPECT_EQ(compound->kind, KIND_COMPOUND);
    EXPECT_EQ(compound->description, 252);
    EXPECT_EQ(compound->inputs + compound->outputs + compound->paramCount, 0);
    EXPECT_NE(compound->step, nullptr);
    for (auto [type, name, kind] :
         {std::tuple{getConvertNodeType(), "convert", KIND_CONVERT},
          {getOverflowCheckNodeType(), "overflowCheck", KIND_OVERFLOW_CHECK}}) {
        EXPECT_STREQ(type->name, name);
        EXPECT_EQ(type->kind, kind);
        EXPECT_EQ(type->inputs, 1);
        EXPECT_EQ(type->outputs, 1);
    }
}

TEST_F(CatalogueTest, DescriptionsAreInTheStringTable) {
    NodeGenInfo *table = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        // Only block type rows hold a string id in their description; for a category the same
        // field is a small number that would load an unrelated string or none.
        if (!isBlockTypeRow(&table[i])) continue;
        std::string text = loadResourceString(unsigned(table[i].description));
        // A description is two parts split by a newline, the long text and then the short name, as
        // the exact strings below show. Without the newline there would be no short name to split
        // off.
        EXPECT_NE(text.find('\n'), std::string::npos) << table[i].name;
    }
    EXPECT_STREQ(loadResourceString(62), "One-based index into a vector or matrix element\nindex");
    EXPECT_STREQ(loadResourceString(73),
                 "Produces the product of the input and the gain parameter\ngain");
    EXPECT_STREQ(loadResourceString(143),
                 "scalar, complex, matrix or string constant. Use \"string\", (real,imag), "
                 "[e1 e2 ...], [start:inc:end],ones(d),eye(d))\nconst");
    // The long part may be empty, in which case the string starts with the newline.
    EXPECT_STREQ(loadResourceString(1584), "\nunknown");
    std::set<int> ids;
    // insert reports false for an id already in the set, so two descriptions under one id fail
    // here instead of one silently hiding the other.
    for (const TypeDescription &d : getTypeDescriptions())
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
}

// ---- Every block type made with its defaults ----------------------------------

// Labels by type name (inputs, then outputs); every other type has none.
const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> kLabels =
    {
        {"animate", {{"", "x", "y", "w", "h"}, {}}},
        {"lineDraw", {{"x", "y", "x", "y"}, {}}},
        {"light3D",
         {{"diffuse", "specular", "ambient", "position", "direction", "range", "falloff",
           "attenuation", "theta", "phi"},
          {""}}},
        {"camera3D", {{"view"}, {""}}},
        {"index", {{"r", ""}, {""}}},
        {"summingJunction", {{"+", "+"}, {""}}},
        {"magPhase", {{"mag"}, {"mag", "phase"}}},
        {"complexToReIm", {{"real"}, {"real", "imag"}}},
        {">", {{"l", "r"}, {""}}},
        {"<", {{"l", "r"}, {""}}},
        {">=", {{"l", "r"}, {""}}},
        {"<=", {{"l", "r"}, {""}}},
        {"==", {{"l", "r"}, {""}}},
        {"!=", {{"l", "r"}, {""}}},
        {"/", {{"l", "r"}, {""}}},
        {"limitedIntegrator", {{"", "u", "l"}, {""}}},
        {"resetIntegrator", {{"", "b", "r"}, {""}}},
        {"indexedAssign", {{"c", "r", "", ""}, {""}}},
        {"maxElement", {{""}, {"v", "c", "r"}}},
        {"minElement", {{""}, {"v", "c", "r"}}},
        {"merge", {{"b", "t", "f"}, {""}}},
        {"sampleHold", {{"b", "x"}, {""}}},
        {"eventLog", {{"type", "event"}, {}}},
        {"timeOfDay", {{}, {"y", "m", "d", "h", "m", "s", "d"}}},
        {"timeDelay", {{"t", "x"}, {""}}},
        {"unitDelay", {{"b", "x"}, {""}}},
};

// Kinds that own a per-type record made by the model; the display kinds'
// records come from the display code and are not asked for here.
const std::set<int> kRecordKinds = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 16,  17,  18,  21,  23,  24,  25,  39,  46,  47, 48,
    50, 51, 56, 57, 72, 75, 77, 78, 79, 82, 83, 102, 103, 104, 105, 108, 110, 111, 116, 121, 135};
// A kind in neither set must have a null typeRecord. Kinds listed here are left unchecked both
// ways, so a new kind with a record has to be added to one of the sets.
const std::set<int> kDisplayRecordKinds = {106, 123, 129, 130, 131, 132, 133, 136, 137};

// Compares a new block with its type row. The ASSERT lines leave only this function, so the caller
// still goes on and deletes the block after a failure.
void checkFreshBlock(const NodeGenInfo *type, Node *n) {
    SCOPED_TRACE(type->name);
    EXPECT_EQ(n->genInfo, type);
    EXPECT_EQ(n->kind, type->kind == 2 ? 1 : type->kind); // a strip chart is a plot
    // The counts are asserted, not just expected, because the loops below index the tab lists and
    // read labels by position.
    ASSERT_EQ(n->inputs.count, type->inputs);
    ASSERT_EQ(n->outputs.count, type->outputs);

    int count = type->paramCount;
    if (count == 0) {
        EXPECT_EQ(n->params, nullptr);
    } else {
        ASSERT_NE(n->params, nullptr);
        for (int i = 0; i < count; ++i) {
            // A type may declare parameters without listing defaults; each of them then starts at
            // 0.
            double expected = type->params ? type->params[i].value : 0.0;
            EXPECT_EQ(n->params[i], expected) << i;
            // The params array is twice as long as the count and holds the defaults two times
            // over: with three parameters, parameter 1 is found at params[1] and again at
            // params[4].
            EXPECT_EQ(n->params[count + i], expected) << i;
        }
    }

    for (int side = 0; side < 2; ++side) {
        const List &tabs = side == 0 ? n->inputs : n->outputs;
        auto it = kLabels.find(type->name);
        for (unsigned i = 0; i < tabs.count; ++i) {
            Wart *w = tab(tabs, i);
            int expectedType = getWartDefaultType(w);
            // Kind 59 is "index", whose last input is the matrix being indexed. With its two
            // inputs that is tab 1, which must be a double matrix whatever the general default
            // says, while tab 0 keeps the default.
            if (side == 0 && type->kind == 59 && i == tabs.count - 1) expectedType = T_MAT_DOUBLE;
            EXPECT_EQ(int(w->dataType), expectedType) << side << i;
            // The flag repeats what the data type already says, so the two have to change
            // together; code that sets one alone breaks this check.
            EXPECT_EQ(bool(w->flags & WF_MATRIX), isMatrixType(int(w->dataType))) << side << i;
            std::string expected;
            if (it != kLabels.end()) {
                const auto &labels = side == 0 ? it->second.first : it->second.second;
                // Tabs past the end of the label list, and the tabs of a type not in kLabels, are
                // expected to have no label.
                if (i < labels.size()) expected = labels[i];
            }
            EXPECT_EQ(labelOf(w), expected) << side << i;
            bool plotTab = type->kind == 1 || type->kind == 2 || type->kind == 3;
            EXPECT_EQ(bool(w->flags & WF_PLOT_TAB), plotTab);
            EXPECT_EQ(bool(w->flags & WF_PASS_THROUGH), type->kind == 17);
        }
    }

    // Three cases: a record is required, a record is forbidden, or the kind belongs to the display
    // code and is not judged.
    if (kRecordKinds.count(type->kind)) {
        EXPECT_NE(n->typeRecord, nullptr);
    } else if (!kDisplayRecordKinds.count(type->kind)) {
        EXPECT_EQ(n->typeRecord, nullptr);
    }
}

// Covers each block type row, so a newly added type is checked without being named here; only the
// total below and, where needed, the label and kind tables must follow.
TEST_F(CatalogueTest, EveryBlockTypeIsMadeWithItsDefaultsAndGivenBackWhole) {
    NodeGenInfo *table = getBuiltinNodeTypes();
    int made = 0;
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        const NodeGenInfo *type = &table[i];
        if (!isBlockTypeRow(type)) continue;
        // The heap check calls the lambda many times. This flag keeps the detailed comparison to
        // the first run for each type.
        bool checked = false;
        bool balanced = heapBalancedAround([&] {
            // -1 for the input and output counts asks for the type's own numbers, which
            // checkFreshBlock then compares with the row.
            Node *n = makeNode(type, 0, 0, -1, -1);
            if (!checked) checkFreshBlock(type, n);
            checked = true;
            deleteNode(n, 1);
        });
        EXPECT_TRUE(balanced) << type->name;
        ++made;
    }
    // The total is pinned so that a row whose kind stops counting as a block type does not simply
    // drop out of the loop unnoticed. The type combo below must list the same 145.
    EXPECT_EQ(made, 145);
    EXPECT_EQ(getCurrentNodeCount(), 0);
}

TEST_F(CatalogueTest, TabTypesOfTypesWithTypedTabs) {
    struct Case {
        const char *name;
        bool input;
        unsigned index;
        int type;
    };
    const Case cases[] = {
        {"and", false, 0, T_INT},
        {"and", true, 1, T_INT},
        {"==", false, 0, T_INT},
        {"multiply", false, 0, T_MAT_DOUBLE},
        {"multiply", true, 0, T_MAT_DOUBLE},
        {"magPhase", true, 0, T_COMPLEX_SCALAR},
        {"eventLog", true, 1, T_STRING},
        {"index", true, 0, T_INT},
        {"index", true, 1, T_MAT_DOUBLE},
        {"vecToScalar", true, 0, T_MAT_DOUBLE},
        {"scalarToVec", false, 0, T_MAT_DOUBLE},
        {"resetIntegrator", true, 1, T_INT},
        {"squareWave", false, 0, T_INT},
        {"gain", true, 0, T_DOUBLE},
    };
    for (const Case &c : cases) {
        Node *n = makeDefaultNode(getNodeGenInfoFromName(c.name));
        // The index goes straight into the tab list, so each row of the table has to name a tab
        // that the default block really has.
        Wart *w = tab(c.input ? n->inputs : n->outputs, c.index);
        EXPECT_EQ(int(w->dataType), c.type) << c.name << c.index;
    }
}

// ---- Lookups ------------------------------------------------------------------

TEST_F(CatalogueTest, LookupsByNameIdAndKind) {
    EXPECT_EQ(getNodeGenIdFromName("index"), 714); // listed in two categories
    EXPECT_EQ(getNodeGenInfoFromName("index"), row(714));
    EXPECT_EQ(getNodeGenInfoByKind(59), row(714));
    EXPECT_EQ(getNodeGenInfoByKind(65), row(732)); // sign, first of its kind
    // Compound and separator rows do stand in the table, but a lookup by kind must pass over them,
    // since neither can be made into a block from its row.
    EXPECT_EQ(getNodeGenInfoByKind(KIND_COMPOUND), nullptr);
    EXPECT_EQ(getNodeGenInfoByKind(KIND_SEPARATOR), nullptr);
    EXPECT_EQ(getNodeGenIdFromName("OLEobject"), 878);
    // Category names are not block types, and a name must match in full: "inde" does not find
    // "index".
    EXPECT_EQ(getNodeGenIdFromName("Arithmetic"), -1);
    EXPECT_EQ(getNodeGenIdFromName("inde"), -1);
    EXPECT_EQ(getNodeGenIdFromName(nullptr), -1);

    int id = 0;
    EXPECT_EQ(findNodeGenInfoByName("Arithmetic", getBuiltinNodeTypes(), &id, 0, 0), row(721));
    EXPECT_EQ(id, 721);
    // Setting the last argument restricts the search to block types, so the same category name now
    // fails. The id is overwritten with -1 on failure, so a caller cannot go on using the 721 from
    // the call before.
    EXPECT_EQ(findNodeGenInfoByName("Arithmetic", getBuiltinNodeTypes(), &id, 0, 1), nullptr);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(getNodeGenInfoByKindIn(62, getBuiltinNodeTypes(), &id), row(729));
    EXPECT_EQ(id, 729);

    EXPECT_EQ(getNodeGenInfoFromName("GAIN"), nullptr);
    EXPECT_EQ(getNodeGenInfoFromNameIns("GAIN", 1), row(729));
    // "DDE" is both a category at 870 and a block at 871. The lookup has to step over the
    // category, which comes first, to reach the block.
    EXPECT_EQ(getNodeGenInfoFromNameIns("dde", 1), row(871));
    EXPECT_EQ(getNodeGenInfoFromName("DDE"), row(871));
    EXPECT_EQ(getNodeGenInfoFromName("Signal Producer"), nullptr);
    // Compound is the exception to exact spelling: even the case-sensitive lookup, which refuses
    // "GAIN", takes it in any case.
    for (const char *name : {"Compound", "compound", "COMPOUND"})
        EXPECT_EQ(getNodeGenInfoFromName(name), getCompoundNodeType()) << name;
    EXPECT_EQ(getNodeGenInfoFromName(nullptr), nullptr);
    EXPECT_EQ(getNodeGenInfoFromName("overflowCheck"), nullptr);

    // The help name usually need not differ from the type name, but "noise" shares the help of
    // another name, so help must be looked up through this call.
    EXPECT_STREQ(getNodeGenInfoHelpName(getNodeGenInfoFromName("noise")), "uniform");
    EXPECT_STREQ(getNodeGenInfoHelpName(getNodeGenInfoFromName("gain")), "gain");
    EXPECT_EQ(getNodeGenInfoFromName("label"), row(715));
}

TEST_F(CatalogueTest, TypeNamesOfOlderFilesAreRenamedUpToTheirLastVersion) {
    // Static so that the lambda can read it without a capture; a lambda that captures could not
    // turn into a plain function pointer.
    static float version;
    setFileVersionProvider([] { return version; });
    struct Case {
        const char *name;
        float version;
        const char *expected;
    };
    // The pairs sit on both sides of each limit: "wireLabel" is still renamed at 2.0 but not at
    // 2.1, and "OLEitem" at 4.5 but not at 5.0. A current name such as "label" is found at a newer
    // version too.
    const Case cases[] = {
        {"OLEitem", 4.0f, "OLEobject"},     {"OLEitem", 4.5f, "OLEobject"},
        {"OLEitem", 5.0f, nullptr},         {"wireLabel", 2.0f, "label"},
        {"wireLabel", 2.1f, nullptr},       {"crossProduct", 3.0f, "multiply"},
        {"crossProduct", 0.0f, "multiply"}, {"label", 7.0f, "label"},
        {"oleitem", 4.0f, nullptr},
    };
    for (const Case &c : cases) {
        version = c.version;
        NodeGenInfo *found = getNodeGenInfoFromName(c.name);
        if (c.expected) {
            // Asserted because the next line reads through the pointer.
            ASSERT_NE(found, nullptr) << c.name << " " << c.version;
            EXPECT_STREQ(found->name, c.expected);
        } else {
            EXPECT_EQ(found, nullptr) << c.name << " " << c.version;
        }
    }
    version = 4.0f;
    EXPECT_EQ(getNodeGenInfoFromNameIns("oleitem", 1), row(878));
    // The provider is global and would otherwise stay in place for later tests. With none set the
    // version reads as 0.
    setFileVersionProvider(nullptr);
    EXPECT_EQ(getReadingFileVersion(), 0.0f);
}

// A user-block table as the add-on registry keeps it.
class UserTypesTest : public CatalogueTest {
  protected:
    // Static, so it can serve as a plain callback. The map is static as well, because the returned
    // pointer refers to a string inside it and must stay valid after the call.
    static const char *fullName(const NodeGenInfo *r) {
        static const std::map<std::string, std::string> names = {
            {"Tools", "mylib.Tools"}, {"First", "mylib.fnFirst"}, {"Second", "mylib.fnSecond"}};
        // The name is turned into a std::string for the search, so the row must have one; the
        // zeroed end row must not be passed in.
        auto it = names.find(r->name);
        return it == names.end() ? nullptr : it->second.c_str();
    }
    void SetUp() override {
        CatalogueTest::SetUp();
        // The category also has a full name in fullName. That way a failed search for
        // "mylib.Tools" shows that the kind rules it out, not that a name was lacking.
        rows[0] = {"Tools", 0, 0, 0, nullptr, nullptr, KIND_COMPOUND, 0, 0};
        rows[1] = {"First", 1, 1, 0, nullptr, nullptr, KIND_MENU_DLL, 0, 0};
        rows[2] = {"Second", 2, 0, 0, nullptr, nullptr, KIND_MENU_DLL, 0, 0};
        // The registry keeps the pointer and does not copy the rows, as the address comparisons in
        // the tests show, so rows must outlive its use.
        setUserBlockTable(rows);
        setUserBlockNameProvider(fullName);
    }
    // Both globals point into things that belong to this test, above all the rows member, and are
    // cleared before the object goes away.
    void TearDown() override {
        setUserBlockTable(nullptr);
        setUserBlockNameProvider(nullptr);
        CatalogueTest::TearDown();
    }
    // Eight rows, all zero until SetUp fills three. The first zero row, rows[3], ends the table,
    // which is how the count comes to 3.
    NodeGenInfo rows[8] = {};
};

TEST_F(UserTypesTest, UserIdsFollowTheBuiltInOnes) {
    EXPECT_EQ(getUserBlockCount(), 3);
    EXPECT_EQ(getNodeGenInfo(880), &rows[0]);
    EXPECT_EQ(getNodeGenInfo(882), &rows[2]);
    EXPECT_EQ(isUserBlockId(879), 0);
    EXPECT_EQ(isUserBlockId(880), 1);
    EXPECT_EQ(isUserBlockId(882), 1);
    // 883 is the end row: it is not a user block, yet getNodeGenInfo still returns it without a
    // message, as checked below. Testing for null is therefore not enough to know that an id names
    // a block.
    EXPECT_EQ(isUserBlockId(883), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(getNodeGenInfo(883), &rows[3]); // the end row itself
    // The first id past the end row gives null and a message. The number shown is the index in the
    // user table: 884 - 880 = 4.
    EXPECT_EQ(getNodeGenInfo(884), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Bad index to getNodeGenInfo(4)");
    setUserBlockTable(nullptr);
    // With no table there is not even an end row, so index 0 is already out of range.
    EXPECT_EQ(getNodeGenInfo(880), nullptr);
    EXPECT_EQ(boxes().back().text, "Bad index to getNodeGenInfo(0)");
    EXPECT_EQ(isUserBlockId(880), 0);
}

TEST_F(UserTypesTest, UserTypesAreFoundByLibraryAndFunctionInAnyCase) {
    EXPECT_EQ(findUserBlockByName("mylib.fnSecond"), &rows[2]);
    // User names match in any case even through the lookup that is exact for built-in types, and
    // also when the case flag is 0.
    EXPECT_EQ(getNodeGenInfoFromName("MYLIB.FNFIRST"), &rows[1]);
    EXPECT_EQ(getNodeGenInfoFromNameIns("mylib.fnfirst", 0), &rows[1]);
    EXPECT_EQ(findUserBlockByName("mylib.Tools"), nullptr); // a category
    // Neither the start of a full name nor the bare row name is enough; library and function have
    // to be given together.
    EXPECT_EQ(findUserBlockByName("mylib.fn"), nullptr);
    EXPECT_EQ(findUserBlockByName("First"), nullptr);
    // Without a provider the rows have no full names to compare with, so nothing is found although
    // the table is still set.
    setUserBlockNameProvider(nullptr);
    EXPECT_EQ(findUserBlockByName("mylib.fnSecond"), nullptr);
}

// ---- Creation helpers ---------------------------------------------------------

TEST_F(CatalogueTest, CreationHelpers) {
    Node *plot = makePlotNode(30, 40);
    EXPECT_EQ(plot->kind, KIND_PLOT);
    EXPECT_EQ(plot->inputs.count + plot->outputs.count, 0u);
    EXPECT_EQ(plot->rect.left, 30);
    EXPECT_EQ(plot->rect.top, 40);
    EXPECT_NE(plot->typeRecord, nullptr);

    Node *c = makeConstNode();
    EXPECT_EQ(c->genInfo, getNodeGenInfoFromName("const"));
    EXPECT_EQ(c->inputs.count, 0u);
    EXPECT_EQ(c->outputs.count, 1u);

    Node *e = makeExportNode(5);
    EXPECT_EQ(e->genInfo, getNodeGenInfoFromName("export"));
    EXPECT_EQ(e->inputs.count, 5u);
    EXPECT_EQ(e->outputs.count, 0u);
    // All three blocks went into the diagram, unlike the conversion blocks in the next test.
    EXPECT_EQ(getCurrentNodeCount(), 3);
}

TEST_F(CatalogueTest, ConversionBlocksAreMadeDetached) {
    // Cleared first, so that the check after the two calls can tell whether making a detached
    // block marked the diagram as changed.
    diagramModified = false;
    Node *convert = makeConvertNode(T_SCALED_INT, T_DOUBLE, KIND_CONVERT);
    Node *check = makeConvertNode(T_DOUBLE, T_SCALED_INT, KIND_OVERFLOW_CHECK);
    // Detached blocks are not counted, and the create mode is back at the value it had before the
    // calls.
    EXPECT_EQ(getCurrentNodeCount(), 0);
    EXPECT_EQ(getNodeCreateMode(), 0);
    EXPECT_FALSE(diagramModified);

    EXPECT_EQ(convert->genInfo, getConvertNodeType());
    EXPECT_EQ(convert->dataType, T_DOUBLE);
    EXPECT_EQ(convert->output.type, T_DOUBLE);
    EXPECT_EQ(check->genInfo, getOverflowCheckNodeType());
    EXPECT_EQ(check->kind, KIND_OVERFLOW_CHECK);
    // For an overflow check, dataType takes the target type while the output keeps the source
    // type, here double. A convert block uses the target type for both.
    EXPECT_EQ(check->dataType, T_SCALED_INT);
    EXPECT_EQ(check->output.type, T_DOUBLE);
    for (Node *n : {convert, check}) {
        EXPECT_EQ(n->inputs.count, 1u);
        EXPECT_EQ(n->outputs.count, 1u);
        // Id 0 shows that the blocks were not registered with the diagram.
        EXPECT_EQ(n->id, 0u);
    }
    // A caller already creating detached blocks stays in that mode.
    setNodeCreateMode(1);
    Node *third = makeConvertNode(T_INT, T_DOUBLE, KIND_CONVERT);
    EXPECT_EQ(getNodeCreateMode(), 1);
    setNodeCreateMode(0);
    // The diagram does not hold these blocks, so the test deletes them itself, passing 0 where
    // blocks in the diagram are deleted with 1.
    for (Node *n : {convert, check, third})
        deleteNode(n, 0);
}

// ---- Convert To ---------------------------------------------------------------

class ConvertRecorder : public RecordingAppServices {
  public:
    std::vector<Node *> destroyedWindows, shown;
    // Only records the call; the pointers serve for comparing identity and order.
    void destroyNodeWindow(Node *n) override { destroyedWindows.push_back(n); }
    void showNode(Node *n) override { shown.push_back(n); }
};

class ConvertTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Replaces the fixture's recorder after the base set-up. TearDown puts the old one back
        // before the base runs, because this recorder is a member and dies with the test.
        setAppServices(&recorder);
    }
    void TearDown() override {
        setAppServices(&services.recorder);
        CatalogueTest::TearDown();
    }
    const NodeGenInfo *named(const char *name) { return getNodeGenInfoFromName(name); }
    ConvertRecorder recorder;
};

TEST_F(ConvertTest, TheBlockBecomesAFreshBlockOfTheNewTypeInPlace) {
    bool balanced = heapBalancedAround([&] {
        Node *n = makeDefaultNode(named("const"));
        // Name and text are filled so that the conversion has something to drop; both must read
        // null afterwards.
        setNodeName(n, "k");
        n->text = gstrdup("3*4");
        convertNodeType(n, named("gain"));
        EXPECT_EQ(n->genInfo, named("gain"));
        EXPECT_EQ(n->kind, 62);
        EXPECT_EQ(n->name, nullptr);
        EXPECT_EQ(n->text, nullptr);
        EXPECT_EQ(n->inputs.count, 1u);
        EXPECT_EQ(n->outputs.count, 1u);
        ASSERT_NE(n->params, nullptr);
        EXPECT_EQ(n->params[0], 1.0);
        // Gain has one parameter, so params[1] is the second copy of the default and not another
        // parameter.
        EXPECT_EQ(n->params[1], 1.0);

        convertNodeType(n, named("magPhase"));
        EXPECT_EQ(n->outputs.count, 2u);
        EXPECT_EQ(n->params, nullptr);
        // With two outputs the block gets a shared output record in place of a plain output value,
        // and the flag tells which of the two the output field holds.
        EXPECT_TRUE(n->flags2 & NF2_SHARED_OUTPUT);
        EXPECT_NE(sharedOutputOf(n), nullptr);
        EXPECT_EQ(labelOf(tab(n->inputs, 0)), "mag");
        EXPECT_EQ(labelOf(tab(n->outputs, 1)), "phase");
        EXPECT_EQ(int(tab(n->inputs, 0)->dataType), T_COMPLEX_SCALAR);

        convertNodeType(n, named("gain"));
        EXPECT_FALSE(n->flags2 & NF2_SHARED_OUTPUT);
        // Going back to one output must drop the record together with the flag; a pointer left
        // behind would be read as an ordinary value.
        EXPECT_EQ(n->output.v.p, nullptr);
        EXPECT_EQ(n->outputs.count, 1u);
        // The remaining tabs are reused, so the old label "mag" and the complex type have to be
        // reset and do not carry over into the new type.
        EXPECT_EQ(labelOf(tab(n->inputs, 0)), "");
        EXPECT_EQ(labelOf(tab(n->outputs, 0)), "");
        EXPECT_EQ(int(tab(n->inputs, 0)->dataType), T_DOUBLE);

        convertNodeType(n, named("multiply"));
        EXPECT_EQ(int(tab(n->outputs, 0)->dataType), T_MAT_DOUBLE);
        EXPECT_TRUE(tab(n->outputs, 0)->flags & WF_MATRIX);
        EXPECT_EQ(n->dataType, T_MAT_DOUBLE);

        convertNodeType(n, named("and"));
        EXPECT_EQ(n->dataType, T_INT);
        EXPECT_EQ(int(tab(n->inputs, 1)->dataType), T_INT);
        // The output tab was a matrix a moment ago. Its flag has to be cleared along with the
        // change to int.
        EXPECT_FALSE(tab(n->outputs, 0)->flags & WF_MATRIX);
        deleteNode(n, 1);
    });
    EXPECT_TRUE(balanced);
}

TEST_F(ConvertTest, WiresStayOnTheTabsThatRemain) {
    Node *source = makeDefaultNode(named("const"));
    Node *n = makeDefaultNode(named("/"));
    Wart *out = tab(source->outputs, 0);
    for (int i = 0; i < 2; ++i) {
        Wart *in = tab(n->inputs, unsigned(i));
        // A wire is stored at both ends, as the input's source and as an entry in the output's
        // fan-out, so both are set by hand here.
        in->source = out;
        addListMember(&out->fanOut, in);
    }
    // From two inputs to one: the first keeps its wire, while the removed one must also leave the
    // fan-out, taking it from two entries to one. A leftover entry would point at a freed tab.
    convertNodeType(n, named("abs"));
    ASSERT_EQ(n->inputs.count, 1u);
    EXPECT_EQ(tab(n->inputs, 0)->source, out);
    ASSERT_EQ(out->fanOut.count, 1u);
    EXPECT_EQ(out->fanOut.items[0], tab(n->inputs, 0));
    convertNodeType(n, named("step"));
    EXPECT_EQ(n->inputs.count, 0u);
    EXPECT_EQ(out->fanOut.count, 0u);
}

TEST_F(ConvertTest, SinusoidFlagsAndSliderWindows) {
    Node *wave = makeDefaultNode(named("sinusoid"));
    // For this kind the field holds a flag in the place of a pointer. Conversion must set it to
    // null without freeing it, since 1 is not the address of any block.
    wave->typeRecord = reinterpret_cast<void *>(uintptr_t(1)); // hertz flag, not a record
    convertNodeType(wave, named("step"));
    EXPECT_EQ(wave->typeRecord, nullptr);

    Node *n = makeDefaultNode(named("gain"));
    convertNodeType(n, named("slider"));
    // Only n is listed, so converting the sinusoid did not touch its window. A window is dropped
    // on becoming a slider and again on leaving that type.
    EXPECT_EQ(recorder.destroyedWindows, std::vector<Node *>{n}); // to be re-made
    convertNodeType(n, named("gain"));
    EXPECT_EQ(recorder.destroyedWindows.size(), 2u);
    // Each conversion shows the block again, including the one whose window was kept.
    EXPECT_EQ(recorder.shown, (std::vector<Node *>{wave, n, n}));
    EXPECT_FALSE(recorder.redrawn.empty());
    EXPECT_EQ(recorder.redrawn.back(), n);
}

TEST_F(ConvertTest, ImageSlotsOfTheOldKindAreGivenBackWhenTheNewKindMakesItsOwn) {
    bool balanced = heapBalancedAround([&] {
        Node *n = makeDefaultNode(named("button"));
        // Two changes of kind in a row, then a delete: anything the first or second kind still
        // held would show as an imbalance.
        convertNodeType(n, named("light"));
        convertNodeType(n, named("animate"));
        deleteNode(n, 1);
    });
    EXPECT_TRUE(balanced);
}

// ---- Step functions -----------------------------------------------------------

TEST_F(CatalogueTest, StepFunctionsBeforeTheEngineBindsThem) {
    // These types start with the empty step function and so run without a report even before
    // anything is bound.
    std::set<std::string> empty = {"bezel",
                                   "comment",
                                   "date",
                                   "label",
                                   "wirePositioner",
                                   "cost",
                                   "globalConstraint",
                                   "embed",
                                   "integrator",
                                   "limitedIntegrator",
                                   "resetIntegrator",
                                   "constraint",
                                   "eventDisplay"};
    std::set<const NodeGenInfo *> unbound;
    for (const NodeGenInfo *r : listUnboundStepRows())
        unbound.insert(r);
    NodeGenInfo *table = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        NodeGenInfo *r = &table[i];
        // Tested first because rows that are not block types may have a null name, which the set
        // lookup below could not take.
        if (!isBlockTypeRow(r)) {
            EXPECT_EQ(r->step, nullptr) << i;
        } else if (empty.count(r->name)) {
            EXPECT_EQ(r->step, emptyStepFunction) << r->name;
        } else if (r->kind == KIND_USER_DLL) {
            EXPECT_EQ(r->step, nullptr);
        } else {
            EXPECT_EQ(r->step, unboundStepFunction) << r->name;
            // Each row found is taken out of the set, so a row missing from the list fails here
            // and what is left at the end must be exactly the three rows outside the table.
            EXPECT_TRUE(unbound.erase(r)) << r->name;
        }
    }
    std::set<const NodeGenInfo *> outside = {getCompoundNodeType(), getConvertNodeType(),
                                             getOverflowCheckNodeType()};
    EXPECT_EQ(unbound, outside);
}

TEST_F(CatalogueTest, AnUnboundStepReportsItsTypeOnceAndMarksTheBlock) {
    Node *n = makeDefaultNode(getNodeGenInfoFromName("gain"));
    n->genInfo->step(n);
    // The second call must add no box, or a running simulation would raise one message per step.
    n->genInfo->step(n);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "The gain block cannot run in this version");
    EXPECT_TRUE(n->flags & NF_ERROR);
}

// Two separate functions that do nothing; the test only compares their addresses.
void engineStep(Node *) {}
void otherStep(Node *) {}

TEST_F(CatalogueTest, TheEngineBindsStepFunctionsByExactName) {
    // The return value is the number of rows changed. "index" gives 2 because it stands in two
    // categories, and "convert" gives 2 for its table row and the one outside.
    EXPECT_EQ(bindStepFunction("sin", engineStep), 1);
    EXPECT_EQ(bindStepFunction("sinusoid", engineStep), 1);
    EXPECT_EQ(getNodeGenInfoFromName("sin")->step, getNodeGenInfoFromName("sinusoid")->step);
    EXPECT_EQ(bindStepFunction("index", otherStep), 2);
    EXPECT_EQ(row(714)->step, otherStep);
    EXPECT_EQ(row(764)->step, otherStep);
    EXPECT_EQ(bindStepFunction("convert", otherStep), 2);
    EXPECT_EQ(getConvertNodeType()->step, otherStep);
    EXPECT_EQ(bindStepFunction("Compound", otherStep), 1);
    // A type that starts with the empty step can be bound as well, although it was not on the
    // unbound list.
    EXPECT_EQ(bindStepFunction("integrator", otherStep), 1);

    EXPECT_EQ(bindStepFunction("SIN", otherStep), 0);
    // Categories and userFunction keep their null step and count as 0 rows changed, the same
    // answer as for an unknown name.
    EXPECT_EQ(bindStepFunction("Arithmetic", otherStep), 0);
    EXPECT_EQ(row(721)->step, nullptr);
    EXPECT_EQ(bindStepFunction("userFunction", otherStep), 0);
    EXPECT_EQ(row(876)->step, nullptr);
    EXPECT_EQ(bindStepFunction(nullptr, otherStep), 0);

    for (const NodeGenInfo *r : listUnboundStepRows())
        for (const char *name : {"sin", "sinusoid", "index", "convert", "Compound"})
            EXPECT_STRNE(r->name, name);

    // The rows are global, so the bindings are undone. Null brings back the unbound stub, which
    // would be wrong for integrator; it started with the empty step and gets that back by name.
    for (const char *name : {"sin", "sinusoid", "index", "convert", "Compound"})
        bindStepFunction(name, nullptr);
    bindStepFunction("integrator", emptyStepFunction);
    EXPECT_EQ(row(714)->step, unboundStepFunction);
    EXPECT_EQ(getCompoundNodeType()->step, unboundStepFunction);
}

// ---- Dialog tables ------------------------------------------------------------

class ComboRecorder : public RecordingAppServices {
  public:
    int resets = 0;
    std::vector<std::string> entries;
    // Clearing on reset means that entries holds only the latest fill, so each list can be
    // compared as a whole.
    void resetComboBox(TnWindow) override {
        ++resets;
        entries.clear();
    }
    int addComboString(TnWindow, const char *text) override {
        // Returns the position of the new entry, as a combo box does.
        entries.push_back(text);
        return int(entries.size()) - 1;
    }
};

TEST_F(CatalogueTest, DialogCombosAndTables) {
    ComboRecorder combo;
    // The recorder is a local object, so the fixture's services must be set again before the
    // function ends. Only EXPECT is used in between, so a failure cannot skip that step.
    setAppServices(&combo);
    fillBlockTypeCombo(nullptr);
    EXPECT_EQ(combo.resets, 1);
    EXPECT_EQ(combo.entries.size(), 145u);
    EXPECT_EQ(combo.entries.front(), "animate");
    EXPECT_EQ(combo.entries.back(), "OLEobject");
    EXPECT_EQ(std::count(combo.entries.begin(), combo.entries.end(), "index"), 2);
    EXPECT_EQ(std::count(combo.entries.begin(), combo.entries.end(), "Arithmetic"), 0);

    fillDataTypeCombo(nullptr);
    const std::vector<std::string> typeNames = {
        "char",       "unsigned char", "short",          "unsigned short",
        "int",        "long",          "unsigned long",  "float",
        "double",     "void *",        "enum ComboItem", "Matrix double",
        "Scaled int", "String",        "COMPLEX",        "Matrix COMPLEX"};
    // The order matters as well as the text: a position in this list is what getDataTypeAt turns
    // into a type, so "double" at 8 has to give T_DOUBLE.
    EXPECT_EQ(combo.entries, typeNames);
    fillShapeCombo(nullptr);
    EXPECT_EQ(combo.entries, (std::vector<std::string>{"Scalar", "Vector", "Matrix"}));
    EXPECT_EQ(combo.resets, 3);
    setAppServices(&services.recorder);

    EXPECT_STREQ(getDataTypeCName(T_COMPLEX_SCALAR), "COMPLEX");
    EXPECT_STREQ(getDataTypeCName(T_POINTER), "void *");
    // Types that have no entry in the list get "?" and not a null pointer, so the result can be
    // printed as it is.
    EXPECT_STREQ(getDataTypeCName(T_NULL), "?");
    EXPECT_STREQ(getDataTypeCName(17), "?");
    EXPECT_EQ(getDataTypeAt(0), T_CHAR);
    EXPECT_EQ(getDataTypeAt(8), T_DOUBLE);
    EXPECT_EQ(getDataTypeAt(15), T_MAT_COMPLEX);
    // Sixteen types fill positions 0 to 15. Both 16 and -1, the usual value for no selection, give
    // -1.
    EXPECT_EQ(getDataTypeAt(16), -1);
    EXPECT_EQ(getDataTypeAt(-1), -1);
    for (int i = 0; i < getDataTypeCount(); ++i)
        EXPECT_EQ(getDataTypeIndex(getDataTypeAt(i)), i);
    EXPECT_EQ(getDataTypeIndex(T_NULL), -1);
    // Shape names match in any case but must be complete, so "Vec" is refused.
    EXPECT_EQ(getShapeIndex("matrix"), 2);
    EXPECT_EQ(getShapeIndex("SCALAR"), 0);
    EXPECT_EQ(getShapeIndex("Vec"), -1);
    EXPECT_EQ(getShapeIndex(nullptr), -1);
}

// ---- System variables ---------------------------------------------------------

class SystemVariablesTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // As start-up makes them: detached constants named after the variable.
        int previous = setNodeCreateMode(1);
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
            SystemVariableCell &cell = getSystemVariableTable()[i];
            cell.block = makeConstNode();
            setNodeName(cell.block, cell.name);
        }
        // Restored so that blocks made by the tests themselves go into the diagram again.
        setNodeCreateMode(previous);
    }
    void TearDown() override {
        // The name list is global, so entries added by listSystemVariables would otherwise still
        // be there for the next test.
        List *names = getVarNameList();
        for (uint32_t i = 0; i < names->count; ++i)
            names->items[i] = nullptr;
        names->count = 0;
        CatalogueTest::TearDown();
        // The system blocks go last, after the base teardown, because a bound variable's record
        // points at their output tabs. The cells are then set to null so that the global table
        // keeps no pointer to a deleted block.
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
            SystemVariableCell &cell = getSystemVariableTable()[i];
            deleteNode(cell.block, 0);
            cell.block = nullptr;
        }
    }
    Node *system(int i) { return getSystemVariableTable()[i].block; }
    // Makes an attached variable block with the given number of inputs and one output. The name is
    // what ties it to a system variable.
    Node *variable(const char *name, int inputs) {
        Node *v = makeNode(getNodeGenInfoFromName("variable"), 0, 0, inputs, 1);
        setNodeName(v, name);
        return v;
    }
};

TEST_F(SystemVariablesTest, FoundByTheirExactNames) {
    const char *names[] = {"$firstPass", "$lastPass",  "$runCount", "$randomSeed",
                           "$timeStep",  "$timeStart", "$timeEnd"};
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
        EXPECT_STREQ(getSystemVariableTable()[i].name, names[i]);
        EXPECT_EQ(findSystemVariable(names[i]), system(i));
    }
    EXPECT_EQ(getCurrentNodeCount(), 0);
    // Case, the leading $ and the full length all count; "$time" is only the beginning of three of
    // the names.
    EXPECT_EQ(findSystemVariable("$timestep"), nullptr);
    EXPECT_EQ(findSystemVariable("timeStep"), nullptr);
    EXPECT_EQ(findSystemVariable("$time"), nullptr);
    EXPECT_EQ(findSystemVariable(nullptr), nullptr);
    EXPECT_EQ(findSystemVariable("$runCount"), system(2));

    Node *v = variable("$timeEnd", 1);
    EXPECT_EQ(getSystemVariableOfNode(v), system(6));
    setNodeName(v, "timeEnd");
    EXPECT_EQ(getSystemVariableOfNode(v), nullptr);
    // The name alone does not make a block a reader of the system variable; its type has to be
    // variable too.
    Node *gain = makeDefaultNode(getNodeGenInfoFromName("gain"));
    setNodeName(gain, "$timeEnd");
    EXPECT_EQ(getSystemVariableOfNode(gain), nullptr);
}

TEST_F(SystemVariablesTest, AVariableReadsItsSystemBlockWithoutAWire) {
    Node *sys = system(4);
    Wart *sysOut = tab(sys->outputs, 0);
    bool balanced = heapBalancedAround([&] {
        // Starts with no input tab, so binding has to add one before it can connect anything.
        Node *v = variable("$timeStep", 0);
        bindSystemVariableInput(v, sys);
        ASSERT_EQ(v->inputs.count, 1u);
        Wart *in = tab(v->inputs, 0);
        EXPECT_EQ(in->source, nullptr); // nothing drawn, nothing saved
        SharedOutputRecord *record = sharedOutputOf(v);
        ASSERT_NE(record, nullptr);
        // The link lives only in the variable's shared output record. The system block's fan-out
        // stays empty, so the variable can be deleted without taking anything out of that list.
        EXPECT_EQ(record->driver, sysOut);
        EXPECT_EQ(cachedDefinition(record), v);
        EXPECT_EQ(sysOut->fanOut.count, 0u);

        // Binding again must change nothing: a second input or a new record would pile up each
        // time the diagram is bound.
        bindSystemVariableInput(v, sys);
        EXPECT_EQ(v->inputs.count, 1u);
        EXPECT_EQ(sharedOutputOf(v), record);
        EXPECT_EQ(record->driver, sysOut);
        deleteNode(v, 1);
    });
    EXPECT_TRUE(balanced);
    EXPECT_EQ(sysOut->fanOut.count, 0u);
}

// A wire drawn into a variable named like a system variable leaves the
// driver's fan-out when the system block takes the input over; the driver
// freed afterwards must not reach the variable's input.
TEST_F(SystemVariablesTest, AWiredVariableLeavesItsOldDriver) {
    for (int i : {0, 1, 6}) {
        SCOPED_TRACE(getSystemVariableTable()[i].name);
        Node *driver = makeNode(getNodeGenInfoFromName("const"), 0, 0, 0, 1);
        Node *v = variable(getSystemVariableTable()[i].name, 1);
        Wart *out = tab(driver->outputs, 0);
        Wart *in = tab(v->inputs, 0);
        // Sets both ends of the wire, so that the binding has a real link to undo on the driver's
        // side as well.
        linkWarts(out, in);
        ASSERT_EQ(out->fanOut.count, 1u);
        bindSystemVariableInput(v, system(i));
        EXPECT_EQ(in->source, nullptr);
        EXPECT_EQ(out->fanOut.count, 0u);
        EXPECT_EQ(sharedOutputOf(v)->driver, tab(system(i)->outputs, 0));
        // The variable goes first. If the driver's fan-out still held its input tab, deleting the
        // driver next would reach into freed memory.
        deleteNode(v, 1);
        deleteNode(driver, 1);
        EXPECT_EQ(tab(system(i)->outputs, 0)->fanOut.count, 0u);
    }
}

TEST_F(SystemVariablesTest, ListedForTheVariablesDialog) {
    getVarNameList()->count = 0;
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        EXPECT_TRUE(system(i)->flags3 & NF3_CONST);
    // Besides adding the names, this clears the constant flag on the first four blocks, which is
    // why the flags are checked both before and after the call.
    listSystemVariables();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        EXPECT_TRUE(isVarNameListed(getSystemVariableTable()[i].name)) << i;
    // Together with the check by name this shows that each variable was listed once.
    EXPECT_EQ(getVarNameList()->count, unsigned(SYSTEM_VARIABLE_COUNT));
    // Changed during a run: never folded as constants.
    for (int i : {0, 1, 2, 3})
        EXPECT_FALSE(system(i)->flags3 & NF3_CONST) << i;
    for (int i : {4, 5, 6})
        EXPECT_TRUE(system(i)->flags3 & NF3_CONST) << i;
}

} // namespace
