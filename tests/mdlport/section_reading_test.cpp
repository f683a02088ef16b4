// Lines of a model as the section parsers read them, one table: each model
// against what its container dump or log must hold.
#include "mdl_fixture.h"

namespace {

using namespace mdltest;

class SectionReading : public MdlFixture {};

// The version goes in unquoted, so "6.5 1" reaches the parser as two numbers. The body lands
// inside the system, after its name.
std::string model(const char *version, const std::string &body = "") {
    return std::string("Model {\n Name \"m\"\n Version ") + version + "\n System {\n  Name \"m\"\n" +
           body + " }\n}\n";
}

TEST_F(SectionReading, LinesReadAsTheGrammarSays) {
    // Versions are kept in hundredths plus the sub-version: 6.5 and 1 give 650 + 1 = 651. The
    // block's x is the middle of its box, (100 + 130) / 2 = 115, while y stays the top edge and
    // the height is 80 - 50 = 30. With a right edge of 0 the left edge is used as it is.
    struct Case {
        const char *what;
        std::string text;
        const char *expected;
    } cases[] = {
        {"an integer version", model("4"), "version 400 items"},
        {"a version's own digits", model("8.2"), "version 820 items"},
        {"hundredths written out", model("2.01"), "version 201 items"},
        {"a version and its sub-version", model("6.5 1"), "version 651 items"},
        {"the centre of the block's box",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Position [100, 50, 130, 80]\n  }\n"),
         "at 115,50 h 30"},
        {"a box without its right edge",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Position [100, 50, 0, 80]\n  }\n"),
         "at 100,50 h 30"},
        {"a value continued on the next line",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Value \"1 2\"\n   \"3\"\n  }\n"),
         "    Value = 1 23\n"},
        {"a real value keeps its digits",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Gain 0.123456789012\n  }\n"),
         "    Gain = 0.123456789012\n"},
        {"ports only as far as given",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Ports [2]\n  }\n"),
         "ports 2,0,0,0,0,0,0,0"},
        {"an enable port third",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Ports [1, 1, 1]\n  }\n"),
         "ports 1,1,1,0,0,0,0,0"},
        {"an unknown section in a block body",
         model("5.0", "  Block {\n   BlockType Foo\n   Name \"b\"\n   Widget {\n    A 1\n   }\n   B 2\n  }\n"),
         "    B = 2\n"},
    };
    for (const Case &c : cases) {
        ReadResult r = readText(c.text);
        EXPECT_EQ(r.returned, 1) << c.what;
        // The expected text may stand anywhere in the dump. Leading blanks and the line end in
        // some entries pin the whole line, such as "1 23", where the continued value is joined
        // without a blank.
        EXPECT_NE(r.dump.find(c.expected), std::string::npos) << c.what << "\n" << r.dump;
    }
}

TEST_F(SectionReading, SectionsNestedWithoutEndAreRefused) {
    std::string body = "  Block {\n   BlockType Foo\n   Name \"b\"\n";
    // None of the 300 sections is closed, and the two braces that model() adds cannot balance
    // them. The reader must stop with one message box and return 0.
    for (int i = 0; i < 300; ++i) body += "   Deep {\n";
    ReadResult r = readText(model("5.0", body));
    EXPECT_EQ(r.returned, 0);
    // This has to stop the test on failure, because the next line reads the first box.
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("Sections nested too deeply"), std::string::npos) << r.boxes[0];
}

} // namespace
