// Parameter texts of blocks: dimensions and elements of value texts,
// workspace variables through the system hierarchy, and the native texts
// and names made from them.
#include "mdl_fixture.h"

#include "mdlport/framework/mexpr.h"

namespace {

using namespace mdl;
using namespace mdltest;

// The converter's steps are empty because the tests call only the text services it inherits; the
// overrides are there so that objects of the class can be made.
class Plain : public LeafBlockConverter {
  public:
    void analyse(int, int) override {}
    void generate() override {}
};

// The model root with R in it and the masked subsystem S holding B.
class ParameterServices : public MdlFixture {
  protected:
    // The order of the adds matters: the owner passed to add is the place of an earlier item, 0
    // for the root and 1 for the subsystem. inner therefore looks names up in system first and
    // then in root, outer in root alone.
    void SetUp() override {
        MdlFixture::SetUp();
        SystemContainer &c = SystemContainer::instance();
        c.clear();
        root = add(new SystemItem, -1);
        system = add(new SystemItem, 0);
        inner = add(new Plain, 1);
        outer = add(new Plain, 0);
        // K stands in both systems with different values, so a test can tell which one a lookup
        // reached. self names itself, and loop and loop2 name each other, to show that a circular
        // definition ends as unknown instead of recursing forever.
        root->setEntry("R", "[1 2]");
        root->setEntry("K", "7");
        system->setEntry("K", "[1 2]");
        system->setEntry("self", "self");
        system->setEntry("loop", "loop2");
        system->setEntry("loop2", "loop");
        system->setEntry("lo", "1");
        system->setEntry("hi", "4");
    }
    // The container is one instance shared by the whole process, so items left in it would be seen
    // by the next test.
    void TearDown() override {
        SystemContainer::instance().clear();
        MdlFixture::TearDown();
    }
    template <typename T> T *add(T *item, int owner) {
        // The owner is set before the item is handed over, so the container never holds an item
        // without its place in the hierarchy.
        item->owner = owner;
        SystemContainer::instance().addItem(item);
        return item;
    }
    SystemItem *root, *system;
    Plain *inner, *outer;
};

TEST_F(ParameterServices, ValueTextsGiveDimensionsAndElements) {
    // dims is rows by columns and at is a row and column counted from 1: {2, 1} of "[1 2 3;4 5 6]"
    // is "4". A range counts all its steps, so "[0 1:0.1:2]" has 1 + 11 = 12 elements and the last
    // is "2". Unknown or empty dimensions go with an empty element.
    struct Case {
        const char *text;
        DimensionPair dims;
        DimensionPair at;
        const char *element;
    } cases[] = {
        {"[1 2 3;4 5 6]", {2, 3}, {2, 1}, "4"},
        {"[1 2 3;4 5 6]", {2, 3}, {1, 3}, "3"},
        {"1:0.5:3", unknownDimensions, {1, 1}, ""},
        {"[1:0.5:3]", {1, 5}, {1, 2}, "1.5"},
        {"[0 1:0.1:2]", {1, 12}, {1, 12}, "2"},
        {"[3:-1:1]", {1, 3}, {1, 3}, "1"},
        {"[1:0:3]", emptyDimensions, {1, 1}, ""},
        {"[1:-1:3]", emptyDimensions, {1, 1}, ""},
        {"[1:100000000]", unknownDimensions, {1, 1}, ""},
        {"[lo:hi]", {1, 4}, {1, 4}, "4"},
        {"K", {1, 2}, {1, 2}, "2"},
        {"R", {1, 2}, {1, 1}, "1"},
        {"undefined", unknownDimensions, {1, 1}, ""},
        {"self", unknownDimensions, {1, 1}, ""},
        {"loop", unknownDimensions, {1, 1}, ""},
        {"2*3", scalarDimensions, {1, 1}, "2*3"},
        {"-1.5e-3", scalarDimensions, {1, 1}, "-1.5e-3"},
        {"2 3", unknownDimensions, {1, 1}, ""},
        {"", scalarDimensions, {1, 1}, ""},
        {"[1 2;3]", {2, 2}, {2, 1}, "3"},
        {"[K 'a''b']", {1, 2}, {1, 2}, "'a''b'"},
        {"[1 2", unknownDimensions, {1, 1}, ""},
        {"[1 2] 3", unknownDimensions, {1, 1}, ""},
        {"[1 + 2]", unknownDimensions, {1, 1}, ""},
        {"[1 x(2)]", unknownDimensions, {1, 1}, ""},
    };
    for (const Case &c : cases) {
        // Both results start fresh for each text, so a value left by the case before cannot make
        // this one pass.
        DimensionPair dims;
        std::string element;
        inner->scanValueText(dims, c.text, true, c.at, element);
        EXPECT_EQ(dims, c.dims) << c.text;
        EXPECT_EQ(element, c.element) << c.text;
    }
    std::string text;
    DimensionPair dims;
    // The block's own entry wins over the default "1". The text is kept as written, and an indexed
    // name standing alone counts as a scalar.
    inner->map["Gain"] = "x(3)";
    inner->readParameterText(text, dims, "Gain", "1");
    EXPECT_EQ(text, "x(3)");
    EXPECT_EQ(dims, scalarDimensions);
    // Without an entry the default is used and measured like any other text; text and dims still
    // hold the earlier results and must both be overwritten.
    inner->readParameterText(text, dims, "Missing", "[1 2]");
    EXPECT_EQ(text, "[1 2]");
    EXPECT_EQ(dims, (DimensionPair{1, 2}));
}

TEST_F(ParameterServices, VariablesResolveUpTheSystems) {
    // A variable found in the subsystem is written with "::", one of the root stays bare, and with
    // inlineValues either is replaced by its value. Only whole names match, so KK is left alone
    // beside K.
    struct Case {
        Plain *block;
        const char *text;
        bool inlineValues;
        const char *resolved;
    } cases[] = {
        {inner, "K*u", false, "::K*u"},
        {inner, "K*u", true, "[1 2]*u"},
        {outer, "K*u", false, "K*u"},
        {outer, "K*u", true, "7*u"},
        {inner, "K+K*2", false, "::K+::K*2"},
        {inner, "KK+K", false, "KK+::K"},
        {inner, "R+lo", false, "R+::lo"},
        {inner, "R+lo", true, "[1 2]+1"},
        {inner, "", true, ""},
        {inner, "u", true, "u"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.block->resolveVariables(c.text, c.inlineValues), c.resolved) << c.text;
    // The flag starts as true so that the false expected next proves the call writes it. It
    // becomes true only for the subsystem's variable; for a name found nowhere the name itself
    // comes back and the flag is false.
    bool global = true;
    EXPECT_EQ(SystemContainer::instance().resolveName(outer, "K", &global), "7");
    EXPECT_FALSE(global);
    EXPECT_EQ(SystemContainer::instance().resolveName(inner, "K", &global), "[1 2]");
    EXPECT_TRUE(global);
    EXPECT_EQ(SystemContainer::instance().resolveName(inner, "none", &global), "none");
    EXPECT_FALSE(global);

    // Expressions of blocks evaluate in the same scope.
    inner->map["Gain"] = "K*2";
    MExprParser parser;
    MExpression e;
    inner->parseParameter("Gain", "1", parser, e);
    EXPECT_EQ(e.analysedDimensions, (DimensionPair{1, 2}));
    // The expression already holds the tree of K*2, and parsing again into it leaves that tree in
    // place. With K = [1 2] the second element is thus 2*2 = 4, not 5.
    inner->map["Gain"] = "5";
    inner->parseParameter("Gain", "1", parser, e);
    const double *v = e.evaluate(inner);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[1], 4);
    // Evaluating by parameter name records the block's own text (or the
    // default) as the source of the value texts; the tree stays.
    e.evaluate(inner, "Gain", "1");
    EXPECT_EQ(e.text, "5");
    e.evaluate(inner, "Missing", "[9 9]");
    EXPECT_EQ(e.text, "[9 9]");
    // The values still come from K*2, although the recorded text has changed twice since.
    EXPECT_EQ(e.values, (std::vector<double>{2, 4}));
}

TEST_F(ParameterServices, NativeTexts) {
    // Leading blanks go and trailing ones stay, commas become blanks, and a text that does not end
    // with its bracket is returned whole.
    struct Strip {
        const char *text, *stripped;
    } strips[] = {{"[1,2,3]", "1 2 3"}, {"  5 ", "5 "}, {"[[1 2]]", "[1 2"}, {"", ""}, {"   ", ""},
                  {"[1 2] + x", "[1 2] + x"}};
    for (const Strip &s : strips) EXPECT_EQ(BlockConverter::stripVectorBrackets(s.text), s.stripped) << s.text;

    // Rows count from 1 and each element is written with a blank before it. A row of one element
    // gets no brackets even when bare is false, and a text that is no list of values passes
    // through unchanged.
    struct Row {
        const char *text;
        int row;
        bool bare;
        const char *out;
    } rows[] = {{"[1 2;3 4]", 2, false, "[ 3 4]"}, {"[1 2;3 4]", 2, true, " 3 4"}, {"[5;6]", 2, false, " 6"},
                {"foo(1)", 1, false, "foo(1)"}, {"[1:3]", 1, false, "[ 1 2 3]"}};
    for (const Row &r : rows) {
        std::string out;
        inner->rowVectorText(r.text, r.row, out, r.bare);
        EXPECT_EQ(out, r.out) << r.text;
    }

    // Pairs are written row by row with imaginary part 0, each followed by a blank, the last one
    // too.
    EXPECT_EQ(inner->complexPairsText("[1 2]", {1, 2}), "(1,0) (2,0) ");
    EXPECT_EQ(inner->complexPairsText("[1 2;3 4]", {2, 2}), "(1,0) (2,0) (3,0) (4,0) ");
    EXPECT_EQ(inner->complexPairsText("[3]", scalarDimensions), "(3,0) ");

    struct Numeric {
        const char *text;
        bool numeric;
    } numerics[] = {{"", false}, {"[ ]", false}, {"[1 -2.5]", true}, {"[1 a]", false}, {"1e3", false}, {"7", true}};
    for (const Numeric &n : numerics) EXPECT_EQ(LeafBlockConverter::isNumericText(n.text), n.numeric) << n.text;

    // A vector parameter gets one variable per element, here parameter 2, element 3. When the
    // second dimensions are scalar the number stays 1 whatever element is asked for, and when the
    // first are scalar the given text is used itself.
    EXPECT_EQ(BlockConverter::parameterVariableName({1, 3}, {1, 3}, "v", 2, 3), "::_par2_3");
    EXPECT_EQ(BlockConverter::parameterVariableName({1, 3}, scalarDimensions, "v", 2, 3), "::_par2_1");
    EXPECT_EQ(BlockConverter::parameterVariableName(scalarDimensions, {1, 3}, "v", 2, 3), "v");

    std::map<std::string, std::string> mask;
    LeafBlockConverter::splitMaskValues("1|[2 3]|x", mask);
    EXPECT_EQ(mask, (std::map<std::string, std::string>{{"@1", "1"}, {"@2", "[2 3]"}, {"@3", "x"}}));
    mask.clear();
    // The empty field after the last bar makes no entry.
    LeafBlockConverter::splitMaskValues("a|", mask);
    EXPECT_EQ(mask, (std::map<std::string, std::string>{{"@1", "a"}}));
    mask.clear();
    LeafBlockConverter::splitMaskValues("", mask);
    EXPECT_TRUE(mask.empty());
}

TEST_F(ParameterServices, NamesAndSampleTimes) {
    inner->name = "Gain";
    outer->name = "Gain";
    // The three calls run from left to right, and the first one takes the plain name.
    std::string first = inner->uniqueNodeName(), second = outer->uniqueNodeName(), third = outer->uniqueNodeName();
    EXPECT_EQ(first, "Gain");
    ASSERT_EQ(second.rfind("Gain_", 0), 0u);
    // Only the step of one between the numbers is checked, since the starting number is not fixed
    // here; 5 is the length of "Gain_".
    EXPECT_EQ(std::stoi(third.substr(5)), std::stoi(second.substr(5)) + 1);
    // The name holds a backslash and an n, two characters, which become one blank; the parentheses
    // are dropped.
    inner->name = "Sub\\nSystem (1)";
    EXPECT_EQ(inner->uniqueNodeName(), "Sub System 1");

    SIM_INFO info{};
    // The state is read before it is written back, so only the time step changes. A negative
    // sample time then takes this step, and a null pointer takes the default text.
    tarnisRequest(TRQ_GET_TARNIS_STATE, &info, sizeof info);
    info.timeStep = 0.01;
    tarnisRequest(TRQ_SET_TARNIS_STATE, &info, 0);
    double negative = -1, quarter = 0.25, tiny = 1e-7;
    EXPECT_EQ(LeafBlockConverter::sampleTimeText(&negative, "0.1"), "0.01");
    EXPECT_EQ(LeafBlockConverter::sampleTimeText(nullptr, "0.1"), "0.1");
    EXPECT_EQ(LeafBlockConverter::sampleTimeText(&quarter, "0.1"), "0.25");
    EXPECT_EQ(LeafBlockConverter::sampleTimeText(&tiny, "0.1"), "1e-07");
}

} // namespace
