// The wizard's page rules and the macros they set, and the template
// expander.
#include "blockgen/block_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace tn::blockgen;

// Looks a macro up without adding it, which m[name] would do. A null result means the macro is
// absent, and that differs from a macro set to an empty text. The pointer stays good only while
// the entry is left unchanged.
const char *get(const Macros &m, const char *name) {
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second.c_str();
}

struct RulesCase {
    const char *name;
    // Plays the user's entries on a fresh set of rules, so the cases do not affect each other.
    std::function<void(BlockWizardRules &)> enter;
    std::vector<std::pair<const char *, const char *>> expected; // null: absent
};

TEST(BlockWizardRulesTest, PagesSetTheirMacros) {
    const RulesCase cases[] = {
        {"no labels",
         [](BlockWizardRules &r) { r.inputCount = 2, r.outputCount = 1; },
         {{"INPUT_LABEL_NAMES", nullptr}, {"OUTPUT_LABEL_NAMES", nullptr}, {"INPUT_COUNT", "2"}}},
        {"two labels of three inputs",
         [](BlockWizardRules &r) {
             // addLabel raises the count by one each time, so the count is 2 here and is then set
             // to 3 by hand. The input without a label is written as 0 in the list.
             r.addLabel(true, "a"), r.addLabel(true, "b");
             r.inputCount = 3;
         },
         {{"INPUT_LABEL_NAMES", "\"a\",\"b\",0"}, {"INPUT_COUNT", "3"}}},
        {"custom types off",
         [](BlockWizardRules &r) { r.inputCount = 2; },
         {{"WANT_SIGNALS", nullptr}, {"IN_ARG_DESCR", nullptr}, {"OUT_ARG_DESCR", nullptr}}},
        {"two scaled outputs",
         [](BlockWizardRules &r) {
             // Pins are described only while customTypes is on. In the result each record ends
             // with a line break and the second one starts with a comma; the untouched input side
             // becomes a plain 0.
             r.outputCount = 2, r.customTypes = true;
             r.pin(false, 0) = {kScaledIntItem, 8, 16};
             r.pin(false, 1) = {kScaledIntItem, 8, 16};
         },
         {{"WANT_SIGNALS", "TRUE"},
          {"OUT_ARG_DESCR", "{T_SCALED_INT,8,16}\n,{T_SCALED_INT,8,16}\n"},
          {"IN_ARG_DESCR", "0"}}},
        {"code of two inputs and three outputs",
         [](BlockWizardRules &r) {
             r.inputCount = 2, r.outputCount = 3, r.wantCodeGen = true;
             // Opening the page builds the default texts from the counts, so it has to come after
             // them. Two inputs become %%1,%%2 in the call, and three outputs become output[3].
             r.openCodeGenPage();
         },
         {{"WANT_CODE_GEN", "TRUE"},
          {"CG_MAIN", "  myFunc(&myStruct%d,%%1,%%2);\\n"},
          {"CG_DECL", "static struct {\\n int input1;\\n  int input2;\\n  output[3];\\n} myStruct%d;\\n"},
          {"CG_INCLUDE", "#include \\\"myfile.h\\\""}}},
        {"code generation off", [](BlockWizardRules &) {}, {{"WANT_CODE_GEN", nullptr}, {"CG_MAIN", nullptr}}},
        {"dialog and menus",
         [](BlockWizardRules &r) { r.wantDialog = true; },
         {{"WANT_DIALOG", "1"}, {"L1_MENU_NAME", "My Blocks"}, {"L3_MENU_NAME", "My Block"},
          {"BASE_FUNCTION_NAME", "myFunc"}, {"BLOCK_NAME", "my block\\n2nd line"}, {"PROJTYPE_DLL", "1"}}},
    };
    for (const RulesCase &c : cases) {
        BlockWizardRules rules;
        c.enter(rules);
        Macros m;
        std::string error;
        ASSERT_TRUE(rules.allMacros(m, &error)) << c.name << ": " << error;
        for (auto [name, value] : c.expected) {
            if (value)
                EXPECT_STREQ(get(m, name), value) << c.name << ": " << name;
            else
                EXPECT_EQ(get(m, name), nullptr) << c.name << ": " << name;
        }
    }
}

// Beyond the 32 records the original kept per side, each connector has a
// type of its own.
TEST(BlockWizardRulesTest, FortyInputsGiveFortyDescriptors) {
    BlockWizardRules rules;
    rules.inputCount = 40, rules.customTypes = true;
    // Pins count from 0, so 39 is the last of the forty.
    rules.pin(true, 39) = {kMatrixItem, 3, 4};
    Macros m;
    ASSERT_TRUE(rules.leaveTypes(m, nullptr));
    std::string d = m["IN_ARG_DESCR"];
    // A record ends with one line break, so counting the breaks counts the records. The untouched
    // pins hold the default scaled type, and the first record, exactly 20 characters long, has no
    // comma in front.
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 40);
    EXPECT_EQ(d.substr(0, 20), "{T_SCALED_INT,1,16}\n");
    EXPECT_NE(d.find(",{T_MAT_DOUBLE,3,4}\n"), std::string::npos);
}

// Adding and removing a label also changes the count of that side. moveLabel returns the index
// where the label ends up, which is what a list needs to keep it selected; at either end it
// returns the index it was given. An empty label and the index -1 are refused.
TEST(BlockWizardRulesTest, LabelButtonsMoveAndCount) {
    BlockWizardRules r;
    EXPECT_FALSE(r.addLabel(false, ""));
    r.addLabel(false, "x"), r.addLabel(false, "y"), r.addLabel(false, "z");
    EXPECT_EQ(r.outputCount, 3);
    EXPECT_EQ(r.moveLabel(false, 0, -1), 0); // first stays
    EXPECT_EQ(r.moveLabel(false, 0, 1), 1);
    EXPECT_EQ(r.outputLabels, (std::vector<std::string>{"y", "x", "z"}));
    EXPECT_EQ(r.moveLabel(false, 2, 1), 2); // last stays
    EXPECT_FALSE(r.removeLabel(false, -1));
    EXPECT_TRUE(r.removeLabel(false, 1));
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.outputLabels, (std::vector<std::string>{"y", "z"}));
}

// The main line follows the counts each time the page opens, until edited.
TEST(BlockWizardRulesTest, MainLineIsRebuiltUntilEdited) {
    BlockWizardRules r;
    r.inputCount = 1;
    r.openCodeGenPage();
    EXPECT_EQ(r.sections[CG_MAIN], "  myFunc(&myStruct%d,%%1);\\n");
    r.inputCount = 3;
    r.openCodeGenPage();
    EXPECT_EQ(r.sections[CG_MAIN], "  myFunc(&myStruct%d,%%1,%%2,%%3);\\n");
    r.editSection(CG_MAIN, "  mine(%%1);\\n");
    r.inputCount = 2;
    r.openCodeGenPage();
    EXPECT_EQ(r.sections[CG_MAIN], "  mine(%%1);\\n");
}

// These texts end up in C identifiers and string literals, where a quote, a line break or a
// closing backslash would end or join a literal in the wrong place. A refusal must also leave a
// message for the user.
TEST(BlockWizardRulesTest, RefusesWhatWouldBreakTheSource) {
    struct Case {
        const char *name;
        std::function<void(BlockWizardRules &)> enter;
    } cases[] = {
        {"function name with a blank", [](BlockWizardRules &r) { r.baseFunctionName = "my func"; }},
        {"function name from a digit", [](BlockWizardRules &r) { r.baseFunctionName = "2func"; }},
        {"quote in the block name", [](BlockWizardRules &r) { r.blockName = "a\"); system(\"x"; }},
        {"trailing backslash in a label", [](BlockWizardRules &r) { r.addLabel(true, "a\\"); }},
        {"line break in a menu name", [](BlockWizardRules &r) { r.menu1 = "a\nb"; }},
        {"quote in code", [](BlockWizardRules &r) {
             r.wantCodeGen = true;
             r.editSection(CG_INCLUDE, "#include \"x.h\"");
         }},
        {"more labels than inputs", [](BlockWizardRules &r) {
             // The label raises the count to 1, and setting it back to 0 leaves one label without
             // an input.
             r.addLabel(true, "a");
             r.inputCount = 0;
         }},
    };
    for (const Case &c : cases) {
        BlockWizardRules r;
        c.enter(r);
        Macros m;
        std::string error;
        EXPECT_FALSE(r.allMacros(m, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    int count = 0;
    std::string error;
    // The whole text has to be a number: an empty text and digits followed by a letter are
    // refused. The top of the range is 128, which is still accepted below.
    for (const char *bad : {"129", "-1", "x", "", "3x"})
        EXPECT_FALSE(BlockWizardRules::parseCount(bad, &count, &error)) << bad;
    EXPECT_TRUE(BlockWizardRules::parseCount("128", &count, &error));
    EXPECT_EQ(count, 128);
}

// Lines holding a directive disappear from the result, indented ones too. E is defined but empty
// and counts as false, so its else part is kept. The inner $$IF(A) is true but stays hidden, since
// the block around it is false. An unknown macro becomes nothing, while $5 and a lone $$ are
// copied as they are.
TEST(TemplateExpanderTest, ConditionsCommentsAndMacros) {
    Macros m = {{"A", "1"}, {"E", ""}, {"N", "x"}};
    const char *text = "$$// dropped\n"
                       "top $$N$$ $$MISSING$$.\n"
                       "$$IF(A)\n"
                       "a\n"
                       "  $$IF(E)\n"
                       "e\n"
                       "  $$ELSE\n"
                       "not e\n"
                       "  $$ENDIF\n"
                       "$$ELSE\n"
                       "not a\n"
                       "$$ENDIF\n"
                       "$$IF(MISSING)\n"
                       "$$IF(A)\n"
                       "hidden\n"
                       "$$ENDIF\n"
                       "$$ENDIF\n"
                       "cost $5 and $$ left\n";
    std::string out, error;
    ASSERT_TRUE(expandTemplate(text, m, &out, &error)) << error;
    EXPECT_EQ(out, "top x .\na\nnot e\ncost $5 and $$ left\n");
    // Three ways of unbalanced nesting: a condition left open, an end without a start, and a
    // second else.
    EXPECT_FALSE(expandTemplate("$$IF(A)\nx\n", m, &out, &error));
    EXPECT_FALSE(expandTemplate("x\n$$ENDIF\n", m, &out, &error));
    EXPECT_FALSE(expandTemplate("$$IF(A)\n$$ELSE\n$$ELSE\n$$ENDIF\n", m, &out, &error));
}

// Blanks and dashes are allowed in a project name, so the safe forms turn them into underscores
// for use in C names. A leading digit gets an underscore in front, as in _2go.
TEST(TemplateExpanderTest, ProjectNameMacros) {
    Macros m;
    setProjectNameMacros(m, "my-proj 2");
    EXPECT_EQ(m["root"], "my-proj 2");
    EXPECT_EQ(m["Root"], "My-proj 2");
    EXPECT_EQ(m["ROOT"], "MY-PROJ 2");
    EXPECT_EQ(m["Safe_root"], "my_proj_2");
    EXPECT_EQ(m["SAFE_ROOT"], "MY_PROJ_2");
    EXPECT_EQ(safeIdentifier("2go"), "_2go");
    std::string error;
    // The name becomes a folder name and part of the source, so path parts, a leading dash or dot,
    // quotes, dollar signs and control characters are refused.
    for (const char *bad : {"", "../up", "a/b", "-x", ".hidden", "a\"b", "a$b", "tab\tname"})
        EXPECT_FALSE(checkProjectName(bad, &error)) << bad;
    EXPECT_TRUE(checkProjectName("my-proj 2", &error));
}

} // namespace
