// Assignments of mask scripts and callback M-files: what each script leaves
// in the workspace, and that nothing else of it is taken.
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/mscript_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// nextPair moves the cursor itself and returns false at the end, which is why the loop has no step
// of its own. Order is kept, so the comparisons check it too.
Pairs entries(const mdl::WorkspaceList &w) {
    Pairs out;
    std::string name, value;
    for (int cursor = 0; w.nextPair(cursor, name, value);) out.emplace_back(name, value);
    return out;
}

TEST(MScriptReader, KeepsOnlyAssignments) {
    // An @ name found in this map is replaced by its text; one that is absent stays as written, so
    // "@7 * @1" becomes "@7 * [1 2]".
    const std::map<std::string, std::string> mask = {{"@1", "[1 2]"}, {"@2", "5"}};
    struct Case {
        const char *script;
        // A line continuation is joined outside brackets but kept as written inside them. A name
        // assigned twice leaves one entry with the later value.
        Pairs want;
    } cases[] = {
        {"a = 1 + ...\n2;\nb = @2", {{"a", "1 + 2"}, {"b", "5"}}},
        {"a = [1 2,\n3 4]", {{"a", "[1 2,\n3 4]"}}},
        {"x = 1 % gain", {{"x", "1 % gain"}}},
        {"disp(x)\n3 = x\ny = 4", {{"y", "4"}}},
        {"k = @7 * @1", {{"k", "@7 * [1 2]"}}},
        {"k = 1\nk = 2", {{"k", "2"}}},
        {"a = 1; b = 2;", {{"a", "1"}, {"b", "2"}}},
        {"a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"% set up\n\n  k = 3  % three", {{"k", "3  % three"}}},
        {"m = [1 2\n3", {{"m", "[1 2\n3"}}},
        {"if x\n  k = 1;\nend\n", {{"k", "1"}}},
        {"s.field = 2\nt = 'a;b'", {{"t", "'a"}}},
        {"v = [1 2 ...\n 3]", {{"v", "[1 2 ...\n 3]"}}},
        {"e =", {{"e", ""}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        // Each script gets an empty list, as entries of an earlier one would otherwise show up in
        // the result.
        mdl::WorkspaceList w;
        mdl::MScriptReader().read(c.script, mask, w);
        EXPECT_EQ(entries(w), c.want) << c.script;
    }
}

TEST(MScriptReader, ValuesAreEvaluatedLaterAndCyclesEndUnknown) {
    mdl::SystemItem system;
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("a = b + 1;\nb = a * 2;\nc = [d d d d];\nd = [c c c c];\nm = [1 2\n3 4];\nn = m(2, :) * 2\n", file);
    // The position is at the end after writing, and a stream open for both needs repositioning
    // between a write and a read.
    std::rewind(file);
    mdl::MScriptReader().read(file, {}, system);
    std::fclose(file);
    // Analysis runs once all entries are in, so an entry may refer to one that the script assigns
    // later.
    system.checkAll(&system);
    EXPECT_EQ(system.findEntry("a")->expression.analysedDimensions, mdl::unknownDimensions);
    EXPECT_EQ(system.findEntry("b")->expression.analysedDimensions, mdl::unknownDimensions);
    // Each refers to the other many times over: still ends at once.
    mdl::MExpression &c = system.findEntry("c")->expression;
    // c names d four times and d names c four times. Following every reference would multiply the
    // work by four at each level.
    EXPECT_EQ(c.evaluate(&system), nullptr);
    EXPECT_FALSE(c.hasStringLiteral(&system));
    mdl::MExpression &n = system.findEntry("n")->expression;
    EXPECT_EQ(n.analysedDimensions, (mdl::DimensionPair{1, 2}));
    ASSERT_NE(n.evaluate(&system), nullptr);
    // The line break inside m starts a second row, so m(2, :) is 3 4 and doubling it gives 6 and
    // 8.
    EXPECT_EQ(n.values, (std::vector<double>{6, 8}));
}

} // namespace
