// The diagram report: its header lines, each section flag alone, the walk
// level by level through compounds and embedded diagrams, connector labels
// and rich-text comments.
#include "tarnis32/app/diagram_report.h"

#include "diagram_canvas_fixture.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Small diagrams are built block by block, reported to a file and compared with the expected text.
// New blocks start in the root compound, and a helper then moves some of them into a compound, so
// nesting is set up after creation. The report helper writes the file, checks its dated first line
// and replaces it with a fixed one, which lets the rest be compared exactly. The settings that
// feed the header are global, so they are set before a test and the log pointer is cleared after
// it. A second fixture starts the whole program and reports the diagram it opened.
class DiagramReportTest : public DiagramCanvasTest {
  protected:
    void SetUp() override {
        DiagramCanvasTest::SetUp();
        makeSystemVariableBlocks(); // the system variables are always listed
        std::strcpy(simSettings.title, "Pump");
        std::strcpy(simSettings.author, "R. Example");
        simSettings.comment = nullptr;
        simSettings.topLevelCompound = getRootCompound();
        newLocalAliasMap();
    }
    // The log pointer may still point at a local array of the finished test, so it is cleared
    // before the base fixture tears down.
    void TearDown() override {
        simSettings.comment = nullptr;
        newLocalAliasMap();
        DiagramCanvasTest::TearDown();
    }

    // A null name leaves the block's name as block() made it; comment() relies on this, as its
    // words go into the text field instead.
    Node *named(int kind, const char *name, int inputs = 0, int outputs = 0) {
        Node *node = block(kind, inputs, outputs);
        if (name) setGString(name, &node->name);
        return node;
    }
    Node *comment(const char *text) {
        Node *node = named(4, nullptr);
        setGString(text, &node->text);
        return node;
    }
    // Moves the blocks from the root's list into compound's.
    static void moveInto(Node *compound, std::vector<Node *> members) {
        // The cast is unchecked, so compound must be a compound block. A compound without a member
        // list gets one on first use.
        auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        if (!record->members) record->members = static_cast<List *>(galloc(sizeof(List)));
        for (Node *member : members) {
            // Each member must still be in the root's list. List, parent and flag change together,
            // so that the block belongs to one compound by all three.
            removeListMember(compoundMembers(getRootCompound()), member);
            addListMember(record->members, member);
            member->parent = compound;
            member->flags |= NF_IN_COMPOUND;
        }
    }
    static void label(Wart *wart, const char *text) { setGString(text, &wart->labelText); }

    // The report without the date of its first line.
    std::string report(int flags) {
        std::string path = (work / "report.txt").string();
        EXPECT_TRUE(writeDiagramReport(path.c_str(), flags));
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        // The prefix has 33 characters and the date 24, so the first newline is expected at index
        // 57. EXPECT is used because ASSERT cannot leave a function that returns a value.
        const std::string first = "Report for Diagram1 generated on ";
        EXPECT_EQ(all.compare(0, first.size(), first), 0) << all;
        size_t end = all.find('\n');
        EXPECT_EQ(end, first.size() + 24) << all;
        return "Report\n" + all.substr(end + 1);
    }
};

// Starts with the line report() puts in place of the dated one; title and author must match those
// set in SetUp.
const char *const kHead = "Report\nTitle: Pump\nAuthor: R. Example\n";

} // namespace

TEST_F(DiagramReportTest, NoFlagsGiveTheHeaderLinesAndTheLogWhenThereIsOne) {
    // The block inside Inner counts too: Inner and g make 2 blocks, and the one compound makes 1
    // layer.
    Node *inner = named(KIND_COMPOUND, "Inner");
    moveInto(inner, {named(30, "g")});
    EXPECT_EQ(report(0), std::string(kHead) + "Stats: 2 blocks, 1 layers\n");
    char log[] = "tuned the valve";
    simSettings.comment = log;
    EXPECT_EQ(report(0), std::string(kHead) + "Stats: 2 blocks, 1 layers\nLog: tuned the valve\n");
}

// A flat diagram: a comment, a global and a plain variable, an export file
// and a compound holding a rich-text comment.
TEST_F(DiagramReportTest, EachSectionFlagAloneListsItsPartOfTheWholeDiagram) {
    // Six blocks in all, the comment inside Inner included. Without the level flag that inner
    // comment is listed in the same section as the outer one.
    comment("check the pump");
    named(KIND_VARIABLE, "::flow", 1, 1);
    named(KIND_VARIABLE, "level", 1, 1);
    named(8, "out.dat", 1, 0);
    Node *inner = named(KIND_COMPOUND, "Inner");
    moveInto(inner, {comment("{\\rtf1\\ansi {\\b bold} note\\par second}")});
    getLocalAliasMap()["data"] = "/srv/data";
    // The leading star is not shown: the report is expected to print lib = /opt/lib.
    getLocalAliasMap()["lib"] = "*/opt/lib";
    writeIni("[Directories]\nmodels=/home/u/models\nplots=/tmp/plots\n");

    const std::string head = std::string(kHead) + "Stats: 6 blocks, 1 layers\n";
    // Connector labels alone add nothing, because they are printed only within the walk by level;
    // 0x40 adds nothing either.
    struct Case {
        int flags;
        const char *body;
    } cases[] = {
        {REPORT_COMMENTS, "\nComments:\n___________________\ncheck the pump\nbold note\nsecond\n"
                          "___________________\n\n"},
        {REPORT_FILES, "\nFiles used:\n___________________\nout.dat\n___________________\n\n"},
        {REPORT_VARIABLES,
         "\nGlobal Variables:\n___________________\n  $firstPass\n  $lastPass\n  $randomSeed\n"
         "  $runCount\n  $timeEnd\n  $timeStart\n  $timeStep\n  ::flow\n  level\n"
         "___________________\n\n"},
        {REPORT_ALIASES,
         "\n_______________________\n\n2 local aliases:\ndata = /srv/data\nlib = /opt/lib\n"
         "\n_______________________\n"
         "\nGlobal Aliases:\n___________________\nmodels=/home/u/models\nplots=/tmp/plots\n"
         "___________________\n\n"},
        {REPORT_CONNECTOR_LABELS, ""},
        {0x40, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(report(c.flags), head + c.body) << "flags " << c.flags;
}

TEST_F(DiagramReportTest, ByLevelWithoutCompoundsReportsOnlyTheTopLevel) {
    named(30, "g", 1, 1);
    EXPECT_EQ(report(REPORT_BY_LEVEL),
              std::string(kHead) + "Stats: 1 blocks, 0 layers\nDiagram Level: Top\n");
}

// Top holds compound Ctl (two labelled inputs, one output) which holds an
// embedded diagram whose top level holds a variable and a comment.
TEST_F(DiagramReportTest, ByLevelIndentsNestedCompoundsAndEmbeddedDiagrams) {
    named(KIND_VARIABLE, "x", 1, 1);
    Node *ctl = named(KIND_COMPOUND, "Ctl", 2, 1);
    // Connectors count from 1. The second input gets no label, and the report then has no line for
    // it.
    label(getInputWart(ctl, 1), "setpoint");
    label(getOutputWart(ctl, 1), "valve");
    Node *embed = named(KIND_EMBED, "sub");
    std::strcpy(static_cast<EmbedRecord *>(embed->typeRecord)->fileName, "sub.tnx");
    Node *inner = named(KIND_COMPOUND, "SubTop");
    moveInto(inner, {named(KIND_VARIABLE, "::e", 1, 1), comment("inside")});
    // The embedded top level hangs on the embed record's root, not in a member list, yet it still
    // counts among the 6 blocks.
    removeListMember(compoundMembers(getRootCompound()), inner);
    static_cast<EmbedRecord *>(embed->typeRecord)->root = inner;
    moveInto(ctl, {embed});

    const int flags = REPORT_BY_LEVEL | REPORT_VARIABLES | REPORT_FILES | REPORT_COMMENTS;
    const std::string head = std::string(kHead) + "Stats: 6 blocks, 2 layers\n";
    // Each level moves two spaces right: headings at 0, 2 and 4, their sections at 2, 4 and 6.
    // Sections with nothing to list are left out, system variables do not appear, and the ::
    // variable inside the embedded diagram gets a >> in front.
    const std::string levels =
        "Diagram Level: Top\n"
        "\n  Variables used:\n  ___________________\n  x\n  ___________________\n\n"
        "  Diagram Level: Ctl\n"
        "%LABELS%"
        "\n    Files used:\n    ___________________\n    sub.tnx\n    ___________________\n\n"
        "    Diagram Level: SubTop\n"
        "\n      Variables used:\n      ___________________\n      >>::e\n      "
        "___________________\n\n"
        "\n      Comments:\n      ___________________\n      inside\n      ___________________\n\n";
    struct Case {
        int extra;
        const char *labels;
    } cases[] = {
        {0, ""},
        {REPORT_CONNECTOR_LABELS, "    Input 1: setpoint\n    Output 1: valve\n"},
    };
    for (const Case &c : cases) {
        std::string expected = levels;
        // The marker is 8 characters long; in the first case it is replaced by nothing, so no
        // blank line remains.
        expected.replace(expected.find("%LABELS%"), 8, c.labels);
        EXPECT_EQ(report(flags | c.extra), head + expected) << "flags " << (flags | c.extra);
    }
}

TEST_F(DiagramReportTest, CommentTextsAreReportedAsPlainText) {
    // Control words and the font table vanish, text without the rich-text start passes unchanged,
    // and groups left open still give their words: "cut " and "off" become "cut off".
    struct Case {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"plain\nlines", "plain\nlines"},
        {"{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Arial;}}\\f0 Hello {\\i world}}", "Hello world"},
        {"{\\rtf1 cut {\\b off", "cut off"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(commentReportText(c.stored), c.shown) << c.stored;
}

TEST_F(DiagramReportTest, NoNameWritesNothingAndAnUnwritablePathFails) {
    EXPECT_FALSE(writeDiagramReport("", 0));
    EXPECT_FALSE(writeDiagramReport(nullptr, 0));
    EXPECT_FALSE(writeDiagramReport((work / "missing" / "r.txt").c_str(), 0));
}

// The report of a diagram the program opened from its command line.
class ReportProgramTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        // Deleting one object can post the deletion of others, so the queue is worked off in
        // several rounds before the base tears down.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ShellTest::TearDown();
    }
    // Declared before app, which is built on its argument array, so that it is destroyed after it.
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ReportProgramTest, TheOpenedDiagramIsReportedByLevel) {
    args = std::make_unique<shelltest::Args>(
        std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(reportOptions().fileName, "tnxreport.txt");
    const std::string path = (work / reportOptions().fileName).string();
    ASSERT_TRUE(writeDiagramReport(path.c_str(), REPORT_BY_LEVEL));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Report, title, author, stats and one level line: with 0 layers there is nothing below Top.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Report for ", 0), 0u);
    EXPECT_NE(lines[0].find("my model.tnx generated on "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[3], "Stats: 6 blocks, 0 layers");
    EXPECT_EQ(lines[4], "Diagram Level: Top");
}
