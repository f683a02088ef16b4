// Names and literal texts of generated code.
#include "tarnis32/codegen/codegen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodeGenNames, IdentifiersKeepLettersAndDigits) {
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"cgMain", "cgMain"},
        {"2nd stage", "_2nd_stage"},
        {"a\\b c", "a_b_c"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(makeIdentifier(c.text), c.expected) << c.text;
    EXPECT_EQ(makeIdentifier(std::string(300, 'x').c_str()).size(), 255u);
}

TEST(CodeGenNames, QuotedStringsEscapeAndStopWhole) {
    EXPECT_EQ(quoteCString("a\tb\n\"q\"\\"), "\"a\\tb\\n\\\"q\\\"\\\\\"");
    // An escape pair that would cross the cut is left out whole, so the
    // closing quote is never escaped.
    std::string text(126, 'a');
    text += "\\tail";
    std::string quoted = quoteCString(text.c_str());
    EXPECT_EQ(quoted, "\"" + std::string(126, 'a') + "\"");
    std::string fits(125, 'a');
    fits += "\"";
    EXPECT_EQ(quoteCString(fits.c_str()), "\"" + std::string(125, 'a') + "\\\"\"");
}

// Diagram texts in comments and strings: a comment neither ends nor nests
// early nor leaves its line; a string escapes every control character and
// breaks a trigraph.
TEST(CodeGenNames, DiagramTextsAreEscapedForTheirPlace) {
    struct Case {
        const char *text;
        CgTextUse use;
        const char *expected;
    } cases[] = {
        {"/home/star*/x.tnx", CG_TEXT_COMMENT, "/home/star* /x.tnx"},
        {"a*/\nint x;/*", CG_TEXT_COMMENT, "a* /?int x;/ *"},
        {"**//", CG_TEXT_COMMENT, "** //"},
        {"c:\\dir\\", CG_TEXT_COMMENT, "c:\\dir\\"},
        {"x\"\n\\", CG_TEXT_STRING, "\"x\\\"\\n\\\\\""},
        {"a\001b\177", CG_TEXT_STRING, "\"a\\001b\\177\""},
        {"what?" "?/", CG_TEXT_STRING, "\"what?\\?/\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgEscapeText(c.text, c.use), c.expected) << c.text;
}

TEST(CodeGenNames, UnescapingDecodesCEscapesUpToTheQuote) {
    struct Case {
        const char *quoted;
        std::string expected;
    } cases[] = {
        {"\"a\\tb\"", "a\tb"},
        {"\"say \\\"hi\\\" now\" rest", "say \"hi\" now"},
        {"\"\\101\\x42\\q\"", "ABq"},
        {"\"\\x\"", "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unescapeString(c.quoted), c.expected) << c.quoted;
}

TEST(CodeGenNames, BaseNamesLoseDirectoryAndExtension) {
    EXPECT_EQ(fileBaseName("/tmp/out/model.v2.c"), "model.v2");
    EXPECT_EQ(fileBaseName("C:\\work\\foo.c"), "foo");
    EXPECT_EQ(fileBaseName("D:foo.c"), "foo");
    EXPECT_EQ(fileBaseName("plain"), "plain");
}

} // namespace
