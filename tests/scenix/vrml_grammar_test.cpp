// The reader on small worlds: tokens, value syntax, statements and the
// errors with their line and token.
#include "scene_dump.h"

#include "scenix/node_types.h"
#include "scenix/vrml_reader.h"

#include <gtest/gtest.h>

namespace {

// One world and what reading it should give. The ok flag decides how the expected text is
// understood.
struct WorldCase {
    const char *text;
    // Expected dump for a good world; for a bad one "line|token".
    const char *expected;
    bool ok;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the world's
// text and not the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const WorldCase &c) {
    return os << c.text;
}

class Worlds : public ::testing::TestWithParam<WorldCase> {};

// Every case gets a new reader, so names, prototypes and warnings cannot pass from one world to
// the next.
TEST_P(Worlds, ReadAsTheGrammarSays) {
    const WorldCase &c = GetParam();
    VrmlReader reader;
    ReadResult r = readText(reader, c.text);
    if (c.ok) {
        // Has to be an ASSERT: after a failed read the dump would only add a second, misleading
        // difference.
        ASSERT_TRUE(r.ok) << r.message << " line " << r.line << " at " << r.token;
        EXPECT_EQ(dumpWorld(reader), c.expected);
    } else {
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(std::to_string(r.line) + "|" + r.token, c.expected) << r.message;
    }
}

#define GOOD(text, dump)                                                                           \
    WorldCase {                                                                                    \
        text, dump, true                                                                           \
    }
#define BAD(text, where)                                                                           \
    WorldCase {                                                                                    \
        text, where, false                                                                         \
    }

// Worlds that must read without an error, though not all of their content is kept. A lone minus or
// dot counts as 0, so "- . 1E+1" gives 0 0 10. The rotation axis 0 0 2 is scaled to length 1. A
// list given twice is joined, so [1] and [2] make "1, 2". A USE of an unknown name just leaves no
// child. A prototype called Box does not replace the built-in Box. In DEF names each byte outside
// ASCII is dumped as an underscore, so a two-byte letter shows as two.
INSTANTIATE_TEST_SUITE_P(
    Values, Worlds,
    ::testing::Values(
        GOOD("", ""), GOOD("#VRML V2.0 utf8\n# only comments\n", ""),
        GOOD("TimeSensor { loop ON }", "TimeSensor\n  loop = TRUE\n"),
        GOOD("TimeSensor { loop OFF }", "TimeSensor\n"),
        GOOD("TimeSensor { loop 7 }", "TimeSensor\n  loop = TRUE\n"),
        GOOD("TimeSensor { startTime 1000000000.25 }",
             "TimeSensor\n  startTime = 1000000000.250000\n"),
        GOOD("Transform { translation 1 2 3 }", "Transform\n  translation = 1 2 3\n"),
        GOOD("Transform { translation 1.0 2 3e0 }", "Transform\n  translation = 1 2 3\n"),
        GOOD("Transform { translation - . 1E+1 }", "Transform\n  translation = 0 0 10\n"),
        GOOD("Switch { whichChoice 0x1F }", "Switch\n  whichChoice = 31\n"),
        GOOD("Transform{translation 1 2 3 rotation 0 0 2 1}",
             "Transform\n  rotation = 0 0 1 1\n  translation = 1 2 3\n"),
        GOOD("WorldInfo { title \"say \\\"hi\\\" C:\\dir\\\\x\" }",
             "WorldInfo\n  title = say \"hi\" C:\\dir\\x\n"),
        GOOD("WorldInfo { info [ \"two\nlines\", \"b\" ] }", "WorldInfo\n  info = two\nlines, b\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex 1 } }",
             "Shape\n  IndexedFaceSet\n    coordIndex = 1\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex [1, 2, 3] } }",
             "Shape\n  IndexedFaceSet\n    coordIndex = 1, 2, 3\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex [1 2 3,] } }",
             "Shape\n  IndexedFaceSet\n    coordIndex = 1, 2, 3\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex [1, 2,,] } }",
             "Shape\n  IndexedFaceSet\n    coordIndex = 1, 2\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex [,] } }", "Shape\n  IndexedFaceSet\n"),
        GOOD("Shape { geometry IndexedFaceSet { coordIndex [1] coordIndex [2] } }",
             "Shape\n  IndexedFaceSet\n    coordIndex = 1, 2\n"),
        GOOD("Shape { geometry Extrusion { spine [0 0 0, 0 2 0] } }",
             "Shape\n  Extrusion\n    spine = 0 0 0, 0 2 0\n"),
        GOOD("Group { children [ Shape { }, Shape { }, ] }", "Group\n  Shape\n  Shape\n"),
        GOOD("Sound { minBack 2 maxBack 20 }", "Sound\n  maxBack = 20\n  minBack = 2\n"),
        GOOD("VisibilitySensor { center 1 2 3 }", "VisibilitySensor\n  center = 1 2 3\n"),
        GOOD("PositionInterpolator { value_changed 1 2 3 key [0 1] }",
             "PositionInterpolator\n  key = 0, 1\n"),
        GOOD("ScalarInterpolator { value_changed 1 2 }", "ScalarInterpolator\n"),
        GOOD("Shape { appearance Appearance { texture PixelTexture { image [1 1 1 0xFF] } } }",
             "Shape\n  Appearance\n    PixelTexture\n"),
        GOOD("Shape { geometry Text { fontStyle FontStyle { family \"SANS\" } } }",
             "Shape\n  Text\n    FontStyle\n      family = SANS\n"),
        GOOD("Collision { proxy Shape { } children Group { } }", "Collision\n  Shape\n  Group\n"),
        GOOD("LOD { level [ Group { } Shape { } ] range [ 10 ] }",
             "LOD\n  range = 10\n  Group\n  Shape\n"),
        GOOD("DEF Box1 Transform { } Group { children USE Box1 }",
             "Transform DEF Box1\nGroup\n  USE Box1 (Transform)\n"),
        GOOD("Group { children USE Nothing }", "Group\n"),
        GOOD("DEF\nA\nTransform\n{ }", "Transform DEF A\n"),
        GOOD("PROTO Box [ field SFVec3f s 1 1 1 ] { Group { } }\nShape { geometry Box { size 3 3 3 "
             "} }",
             "Shape\n  Box\n    size = 3 3 3\nPROTO Box\n  SFVec3f s = 1 1 1\n"),
        GOOD("PROTO Lamp [ field SFColor c 1 0 0 ] { PointLight { color IS c } }\n"
             "DEF L Lamp { c 0 1 0 } Lamp { }",
             "PointLight DEF L\n  color = 0 1 0\nPointLight\n  color = 1 0 0\nPROTO Lamp\n  "
             "SFColor c = 1 0 0\n"),
        GOOD("DEF S Script { url \"a.js\" directOutput TRUE field SFFloat f 2 field SFNode n NULL\n"
             "eventIn SFTime go eventOut MFString said }",
             "Script DEF S\n  url = a.js\n  eventIn SFTime go = -1.000000\n  eventOut MFString "
             "said = \n"
             "  directOutput = TRUE\n  field SFFloat f = 2\n  field SFNode n = \n"),
        // The last statement may end the file without a line break.
        GOOD("DEF A Transform { }\nDEF B Transform { }\nROUTE A.translation TO B.translation",
             "Transform DEF A\nTransform DEF B\nROUTE A.translation TO B.translation\n"),
        GOOD("DEF A Group { }\nUSE A", "Group DEF A\nUSE A (Group)\n"),
        // USE and ROUTE reach every name DEF may give.
        GOOD("DEF a:b/\xc3\xa9@1 Transform { } DEF _+- Transform { }\n"
             "Group { children [ USE a:b/\xc3\xa9@1 USE _+-] }\n"
             "ROUTE a:b/\xc3\xa9@1.translation TO _+-.set_translation\n"
             "Script { field SFNode n USE _+- }",
             "Transform DEF a:b/__@1\nTransform DEF _+-\nGroup\n  USE a:b/__@1 (Transform)\n"
             "  USE _+- (Transform)\nScript\n  field SFNode n = _+-\n"
             "ROUTE a:b/__@1.translation TO _+-.translation\n"),
        GOOD("Viewpoint { } Background { } Fog { } NavigationInfo { } Inline { url \"x.wrl\" }",
             "Viewpoint\nBackground\nFog\nNavigationInfo\nInline\n  url = x.wrl\n")));

INSTANTIATE_TEST_SUITE_P(
    Errors, Worlds,
    ::testing::Values(
        BAD("Transform { translation 1, 2, 3 }", "1|,"), BAD("Box { }", "1|Box"),
        BAD("Switch { children [ ] }", "1|children"), BAD("center 1 2 3", "1|center"),
        BAD("Shape { geometry IndexedFaceSet { coordIndex [,,] } }", "1|,"),
        BAD("Shape { geometry IndexedFaceSet { coordIndex [,1] } }", "1|1"),
        BAD("Shape { geometry IndexedFaceSet { coordIndex [1,,2] } }", "1|2"),
        BAD("Shape { geometry IndexedFaceSet { coordIndex 1, } }", "1|,"),
        BAD("Group { },,", "1|,"), BAD("Group { children [ USE A, ] }", "1|,"),
        BAD("Script { field MFFloat f [] }", "1|MFFloat"),
        BAD("Script { exposedField SFBool b TRUE }", "1|exposedField"),
        BAD("Script { eventIn SFNode n }", "1|SFNode"),
        BAD("Script {\nROUTE a.b TO c.d\n}", "2|ROUTE"),
        BAD("Group { }\nEXTERNPROTO X [ ] \"x.wrl\"", "2|EXTERNPROTO"),
        BAD("Coordinate { point [ ] point [ ] }", "1|Coordinate"), BAD("Foo { }", "1|Foo"),
        BAD("ColorInterpolator { value_changed 1 2 3 }", "1|value_changed"),
        BAD("FontStyle { family [ \"A\" ] }", "1|["),
        BAD("Shape { geometry Shape { } }", "1|Shape"), BAD("Group { children [ USE\nX ] }", "2|X"),
        BAD("WorldInfo { info \"a\nb\nc\" }\nGroup { x }", "4|x"),
        BAD("DEF A\n  Transform {\n}\nGroup { x }", "4|x"),
        BAD("PROTO P [ ] { Group {\n} }\nP {\n\n}\nGroup { x }", "6|x"),
        BAD("PROTO P [ ] { Group { } Shape { geometry Box { } } }\nGroup { }", "1|}"),
        BAD("DEF A Transform", "1|DEF"), BAD("Group { children [", "1|"),
        BAD("WorldInfo { title \"cut", "1|\"cut"), BAD("PROTO P [ field SFFloat", "1|PROTO"),
        BAD("PROTO P [ ] { Group { } }\nP { ", "2|P"),
        BAD("PROTO P [ ] { Group { children P { } } }\nP { }", "2|P"),
        BAD("PROTO A [ ] { Group { children B { } } }\nPROTO B [ ] { Group { children A { } } }\nA "
            "{ }",
            "3|A")));

// One reader goes through four reads in turn, so each check also shows that the error of the read
// before it has been replaced.
TEST(VrmlReader, ErrorsNameTheFileAndLine) {
    VrmlReader reader;
    readText(reader, "Group {\n  children [ Box { } ]\n}");
    EXPECT_EQ(reader.describeError(), "test.wrl:2: syntax error: Box cannot stand here at \"Box\"");
    // The whole source line is kept with its leading spaces, not only the token.
    EXPECT_STREQ(reader.getErrorLineText(), "  children [ Box { } ]");
    // The file cannot be opened, so the description has no line number after the path.
    reader.load("/nonexistent/world.wrl");
    EXPECT_FALSE(reader.getResult());
    EXPECT_EQ(reader.describeError(),
              "/nonexistent/world.wrl: Cannot open data file /nonexistent/world.wrl");
    // The folder is refused only when the scanner tries to read from it, which is why the message
    // is the scanner's own and not the one for a file that cannot be opened.
    reader.load(TN_TEST_DATA);
    EXPECT_FALSE(reader.getResult()) << "a folder is no world";
    EXPECT_STREQ(reader.getErrorMessage(), "input in flex scanner failed");
    // A good read clears the error state: the description is empty again.
    readText(reader, "Group { }");
    EXPECT_TRUE(reader.getResult());
    EXPECT_EQ(reader.describeError(), "");
}

// A name that starts with a digit does not fail the read. The node keeps the name and appears in
// the dump, but the ROUTE that uses it is dropped, so the dump has no route line. Both facts are
// reported as warnings, each with its own line.
TEST(VrmlReader, ADefNameOutsideTheNameRuleIsKeptAndReported) {
    VrmlReader reader;
    ASSERT_TRUE(readText(reader, "DEF 1a Transform { } DEF B Transform { }\n"
                                 "ROUTE 1a.translation TO B.translation")
                    .ok);
    EXPECT_EQ(dumpWorld(reader), "Transform DEF 1a\nTransform DEF B\n");
    EXPECT_EQ(reader.getWarnings(),
              (std::vector<std::string>{
                  "test.wrl:1: DEF name 1a is not a VRML97 name: USE and ROUTE cannot reach it",
                  "test.wrl:2: ROUTE 1a TO B names a node by no VRML97 name"}));
}

// The error comes in the second statement. The first node is complete, and the second Group stays
// as well, without the Box that was refused.
TEST(VrmlReader, NodesBeforeAnErrorStay) {
    VrmlReader reader;
    ASSERT_FALSE(readText(reader, "DEF A Group { }\nGroup { children Box { } }").ok);
    EXPECT_EQ(dumpWorld(reader), "Group DEF A\nGroup\n");
    // A second read adds to the world and can use its names.
    ASSERT_TRUE(readText(reader, "Group { children USE A }").ok);
    EXPECT_EQ(dumpWorld(reader), "Group DEF A\nGroup\nGroup\n  USE A (Group)\n");
}

TEST(VrmlReader, ReportsProgressByLine) {
    std::vector<int> lines;
    VrmlReader reader;
    const std::string text = "Group { }\n# note\nROUTE a.b TO c.d\nGroup { }\n";
    // The vector's address travels through the user pointer, so the lambda needs no capture.
    reader.loadFromMemory(
        text.data(), text.size(), "p.wrl",
        [](int line, void *user) { static_cast<std::vector<int> *>(user)->push_back(line); },
        &lines);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5}));
}

// A node whose set-up reads a world of its own, as an Inline does.
class NestedReadNode : public VrmlNode {
  public:
    NestedReadNode() { setType("Inline"); }
    void initialize() override {
        inner = std::make_unique<VrmlReader>();
        readText(*inner, "DEF Inner Group { children Shape { } }\nGroup { x }");
    }
    // Kept after the set-up, so the test can look at the inner world once the outer read has
    // ended.
    std::unique_ptr<VrmlReader> inner;
};

TEST(VrmlReader, AReadInsideAReadLeavesTheOuterOneIntact) {
    // From here on the outer reader makes a NestedReadNode wherever the text says Inline. The
    // registration is global and not tied to one reader.
    registerNodeClass("Inline", [] { return static_cast<VrmlNode *>(new NestedReadNode); });
    VrmlReader outer;
    ReadResult r =
        readText(outer, "DEF Before Group { }\nInline { url \"in.wrl\" }\nDEF After Transform { }\n"
                        "ROUTE Before.bboxCenter TO After.translation\nGroup { y }");
    // Withdrawn before the checks, because a failing ASSERT leaves the test at once and would keep
    // the replacement in place for other tests that read an Inline.
    registerNodeClass("Inline", nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 5) << "the outer line counter is its own";
    EXPECT_EQ(r.token, "y");
    // The Inline is the second top-level node, hence index 1. The cast holds only because the
    // factory above made that node.
    auto *inline_ = static_cast<NestedReadNode *>(outer.getRoot()->childAt(1));
    ASSERT_TRUE(inline_->inner);
    EXPECT_EQ(inline_->inner->getErrorLine(), 2);
    // The inner world keeps its nodes up to its own error, including the Group in which x was
    // refused.
    EXPECT_EQ(dumpWorld(*inline_->inner), "Group DEF Inner\n  Shape\nGroup\n");
    EXPECT_NE(outer.findNodeByDefName("After"), nullptr);
    // Each reader has its own DEF names: After is found in the outer world, while Inner stays in
    // the inner one.
    EXPECT_EQ(outer.findNodeByDefName("Inner"), nullptr);
}

} // namespace
