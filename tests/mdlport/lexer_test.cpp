// The model-file lexer on the edge cases of the grammar, one table.
#include "mdlport/framework/lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mdl;

// Tokens as "code" or "code:text" (integers "8=value", reals "9~value"),
// blank-separated, then the line count.
std::string tokens(const std::string &input) {
    TextCharSource source(input);
    // The lexer is one shared instance, so each test attaches its own source first and detaches it
    // at the end.
    MdlLexer &lexer = MdlLexer::instance();
    lexer.reset(&source);
    std::string out;
    // The bound turns a lexer that never reaches T_END into a failed comparison instead of an
    // endless loop.
    for (int guard = 0; guard < 200; ++guard) {
        int t = lexer.next();
        if (!out.empty()) out += ' ';
        out += std::to_string(t);
        // std::to_string prints a double with six decimals, which is why 1.5e-3 is expected as
        // 0.001500.
        if (t == T_INTEGER) out += "=" + std::to_string(lexer.integerValue());
        else if (t == T_REAL) out += "~" + std::to_string(lexer.realValue());
        else if (t == T_STRING || t == T_WORD || t == T_OTHER) out += ":" + lexer.text();
        if (t == T_END) break;
    }
    out += " lines " + std::to_string(lexerLine());
    // The source is a local of this function; the lexer outlives it and must not keep a pointer to
    // it.
    lexer.reset(nullptr);
    return out;
}

struct Case {
    const char *what;
    std::string input;
    std::string expected;
};

TEST(MdlLexer, ReadsTheGrammarsEdgeCases) {
    // In the expected texts 0 is the end of a line and 19 the end of the input. The strings pin
    // exact behaviour: a blank line gives one 0 with bare line feeds but two with CR LF, though
    // both count 2 lines. An escape inside double quotes is kept as written, a doubled single
    // quote becomes one, and an integer too large for 32 bits stops at 2147483647.
    const Case cases[] = {
        {"a position line", "Position [10, 20, 40, 50]\n",
         "31 12 8=10 14 8=20 14 8=40 14 8=50 13 0 19 lines 1"},
        {"a real with an exponent", "1.5e-3", "9~0.001500 19 lines 0"},
        {"a negative integer", "-7", "8=-7 19 lines 0"},
        {"an exponent without digits", "1e", "9~1.000000 19 lines 0"},
        {"a lone minus", "- ", "8=0 19 lines 0"},
        {"words with dashes and slashes", "State-Space simulink/Sources $ObjectID",
         "75:State-Space 75:simulink/Sources 75:$ObjectID 19 lines 0"},
        {"keywords", "Block Library Model SolverCC BlockParameterDefaults Blocks",
         "3 44 44 60 58 75:Blocks 19 lines 0"},
        {"a comment between two lines", "A 1\n% note\nB 2\n",
         "75:A 8=1 0 75:B 8=2 0 19 lines 3"},
        {"a hash comment at the end", "A 1 # rest\n", "75:A 8=1 19 lines 1"},
        {"two line feeds", "A\n\nB", "75:A 0 75:B 19 lines 2"},
        {"a blank line with CR LF", "A\r\n\r\nB", "75:A 0 0 75:B 19 lines 2"},
        {"a continuation", "A ...\n 1\n", "75:A 8=1 0 19 lines 2"},
        {"two dots", "..x", "1:.. 19 lines 0"},
        {"one dot", ".x", "1:. 75:x 19 lines 0"},
        {"an escaped quote", "\"a\\\"b\"", "10:a\\\"b 19 lines 0"},
        {"an escaped backslash before the end", "\"a\\\\\" x", "10:a\\\\ 75:x 19 lines 0"},
        {"a doubled quote in M syntax", "'it''s' x", "10:it's 75:x 19 lines 0"},
        {"punctuation", "{}[],;()=!><", "48 49 12 13 14 15 16 17 18 50 51 52 19 lines 0"},
        {"a character of no token", "@", "1:@ 19 lines 0"},
        {"no final line feed", "Name \"x\"", "30 10:x 19 lines 0"},
        {"a 0xFF byte is a character, not the end", "\"\xff\" 1", "10:\xff 8=1 19 lines 0"},
        {"a 0xFF byte outside a string", "\xff 1", "1:\xff 8=1 19 lines 0"},
        {"an unterminated string", "\"abc", "10:abc 19 lines 0"},
        {"a huge integer", "99999999999", "8=2147483647 19 lines 0"},
    };
    for (const Case &c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.what;
}

TEST(MdlLexer, ATokenKnowsTheLineItStandsOn) {
    TextCharSource source("A\n% note\n\nB 1 ...\n C\n");
    MdlLexer &lexer = MdlLexer::instance();
    lexer.reset(&source);
    struct Expect {
        int code, line;
    } expected[] = {{T_WORD, 1},    {T_EOL, 1},  {T_EOL, 3}, {T_WORD, 4},
                    {T_INTEGER, 4}, {T_WORD, 5}, {T_EOL, 5}};
    for (const Expect &e : expected) {
        EXPECT_EQ(lexer.next(), e.code);
        EXPECT_EQ(lexer.tokenLine(), e.line) << lexer.text();
    }
    // A token pushed back keeps its own line: it is 5 again, and only the T_END after it moves on
    // to 6.
    lexer.pushBack(T_EOL);
    EXPECT_EQ(lexer.next(), T_EOL);
    EXPECT_EQ(lexer.tokenLine(), 5);
    EXPECT_EQ(lexer.next(), T_END);
    EXPECT_EQ(lexer.tokenLine(), 6);
    lexer.reset(nullptr);
}

TEST(MdlLexer, APushedBackTokenComesBackWithItsText) {
    TextCharSource source("Name \"a\" 42");
    MdlLexer &lexer = MdlLexer::instance();
    lexer.reset(&source);
    EXPECT_EQ(lexer.next(), T_NAME);
    EXPECT_EQ(lexer.next(), T_STRING);
    // The caller hands back only the code; the text "a" must still be there when the token is read
    // a second time, and the integer behind it must not be lost.
    lexer.pushBack(T_STRING);
    EXPECT_EQ(lexer.next(), T_STRING);
    EXPECT_EQ(lexer.text(), "a");
    EXPECT_EQ(lexer.next(), T_INTEGER);
    EXPECT_EQ(lexer.integerValue(), 42);
    lexer.reset(nullptr);
}

} // namespace
