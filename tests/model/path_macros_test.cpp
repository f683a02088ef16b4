/*
 * Checks how macros such as $name and $(name) in a path are replaced from three sources: the
 * variable lookup, the local alias map and the "Directories" section of the program profile. The
 * fixture fills the three anew for each test. Some names stand in more than one source, so that
 * the order of precedence shows, and some definitions lead back to themselves. Lookup, alias map
 * and profile path outlive a test, so TearDown resets them.
 */
#include "tarnis32/model/path_macros.h"

#include "platform/core/ini_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Stands in for the diagram's variables.
bool testVariables(const std::string &name, std::string &value) {
    // An unknown name leaves value untouched and returns false, which lets the next source answer.
    if (name == "runCount")
        value = "3";
    else if (name == "gain")
        value = "2.5";
    else if (name == "shared")
        value = "/from/variable";
    else
        return false;
    return true;
}

class PathMacrosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so it gets a writable
        // string, and dir is taken only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "tn_macros_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        setIniPath((dir / "tarnis.ini").string());
        IniProfile &ini = programProfile();
        ASSERT_TRUE(ini.writeString("Directories", "tools", "/usr/tools"));
        ASSERT_TRUE(ini.writeString("Directories", "data", "/global/data"));
        ASSERT_TRUE(ini.writeString("Directories", "top", "$(tools)/top"));
        ASSERT_TRUE(ini.writeString("Directories", "blank", "/global/blank"));
        newLocalAliasMap();
        LocalAliasMap &local = getLocalAliasMap();
        local["data"] = "/d";
        local["lib"] = "/opt/lib";
        local["inh"] = "*/inherited";
        local["blank"] = "";
        local["shared"] = "/from/alias";
        // Three kinds of endless definition: two names that lead to each other, one that adds an x
        // at each step, and one that doubles its macros at each step.
        local["ping"] = "$(pong)";
        local["pong"] = "$ping";
        local["grow"] = "x$grow";
        local["double"] = "$(double)$(double)";
        setPathVariableLookup(testVariables);
    }
    void TearDown() override {
        setPathVariableLookup(nullptr);
        newLocalAliasMap();
        setIniPath("");
        fs::remove_all(dir);
    }

    fs::path dir;
};

TEST_F(PathMacrosTest, ExpandsEachForm) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"$(data)\\run$runCount.dat", "/d\\run3.dat"},
        {"$lib/x", "/opt/lib/x"},
        {"$(lib)/x", "/opt/lib/x"},
        {"($lib)/x", "/opt/lib/x"},
        {"$lib.dll", "/opt/lib.dll"}, // the name stops at '.'
        {"$(LIB)/x", "/opt/lib/x"},   // names without case
        {"$tools/bin", "/usr/tools/bin"},
        {"$data", "/d"},                // local alias before "Directories"
        {"$shared", "/from/variable"},  // variable before local alias
        {"$blank", "/global/blank"},    // an empty alias names nothing
        {"$inh/f", "/inherited/f"},     // inherited mark dropped
        {"$top/x", "/usr/tools/top/x"}, // a value holding a macro
        {"k=$gain", "k=2.5"},
        {"/opt/app (x86)/bin", "/opt/app (x86)/bin"},
        {"$nothing/x", "$nothing/x"},
        {"$(nothing)", "$(nothing)"},
        {"price $5 and $", "price $5 and $"},
        {"$()x", "$()x"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expandPathMacros(c.text), c.expected) << c.text;
    EXPECT_EQ(expandPathMacros(nullptr), "");
}

TEST_F(PathMacrosTest, ParenthesisedNameWithoutDollar) {
    // Once x86 is defined, "(x86)" is replaced together with its parentheses. The same text stays
    // as it is in ExpandsEachForm, where the name is unknown.
    ASSERT_TRUE(programProfile().writeString("Directories", "x86", "/x86"));
    EXPECT_EQ(expandPathMacros("/opt/app (x86)/bin"), "/opt/app /x86/bin");
}

TEST_F(PathMacrosTest, EndlessDefinitionsStop) {
    std::string loop = expandPathMacros("$ping");
    EXPECT_TRUE(loop == "$ping" || loop == "$pong") << loop;
    // Each replacement leaves one more x before the macro, so 32 of them show a stop after 32
    // rounds.
    EXPECT_EQ(expandPathMacros("$grow"), std::string(32, 'x') + "$grow");
    std::string doubled = expandPathMacros("$double");
    EXPECT_EQ(doubled.size(), kMaxExpandedPath);
    std::string longText(kMaxExpandedPath + 1, 'a');
    // Four characters replace four, so the text stays one over the limit and must come back whole,
    // not cut.
    longText.replace(0, 4, "$lib");
    EXPECT_EQ(expandPathMacros(longText.c_str()), longText);
}

TEST_F(PathMacrosTest, WithoutVariablesTheAliasesAnswer) {
    setPathVariableLookup(nullptr);
    EXPECT_EQ(expandPathMacros("$shared"), "/from/alias");
    EXPECT_EQ(expandPathMacros("run$runCount"), "run$runCount");
}

TEST_F(PathMacrosTest, AliasMapsSwapAndMerge) {
    LocalAliasMap saved = getLocalAliasMap();
    newLocalAliasMap();
    EXPECT_TRUE(getLocalAliasMap().empty());
    EXPECT_EQ(expandPathMacros("$data"), "/global/data");

    LocalAliasMap other{{"data", "/other"}, {"extra", "/extra"}, {"none", ""}};
    getLocalAliasMap()["keep"] = "/keep";
    // Merging replaces data, adds extra, leaves keep alone and skips the empty none.
    mergeLocalAliases(other);
    EXPECT_EQ(getLocalAliasMap(),
              (LocalAliasMap{{"data", "/other"}, {"extra", "/extra"}, {"keep", "/keep"}}));

    // Setting replaces the whole map, so extra is unknown again below.
    setLocalAliasMap(saved);
    EXPECT_EQ(expandPathMacros("$data"), "/d");
    std::string value;
    EXPECT_TRUE(lookupLocalAlias("INH", value));
    EXPECT_EQ(value, "/inherited");
    EXPECT_FALSE(lookupLocalAlias("extra", value));
}

} // namespace
