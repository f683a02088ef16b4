// Show Differences and Goto Next Change through the program: two diagrams
// of the same name in different folders are opened, the first is compared
// with the second, and the marks of the new read-only diagram are read.
#include "app/shell_test_env.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/diagram_compare.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kHead = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPE=5\n";
// The tests address these blocks by number: 3 is the summing junction, 4 the "and", 5 and 6 the
// last two gains. Renumbering them here means changing the expected ids below.
const std::string kBlocks = R"(N.1="const"(1)@10x10
N.2="gain"(2)@60x10
N.3="summingJunction"@120x10#2,1
N.4="and"@180x10
N.5="gain"(5)@240x10
N.6="gain"(6)@300x10
G.0=1,2,3,4,5,6,
I.2.i1=1.o1
I.3.i1=2.o1
I.3.i2=1.o1
I.4.i1=3.o1
I.4.i2=3.o1
I.5.i1=4.o1
I.6.i1=5.o1
)";

// Pc is fixed at 6, so the blocks passed in must keep six N lines. Further lines appended to them
// still land before cEOF.
std::string diagram(std::string blocks) {
    return kHead + "Pc=6\n" + blocks + "cEOF\n";
}

// Changes the first match, in a copy. The searched text must occur: find would otherwise give
// npos, and replace throws on that.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The other diagram with a const inserted before the summing junction.
std::string withInsertion() {
    // The new const takes number 3, so the later blocks and their connections all move up by one:
    // "and" is 4 in the first diagram and 5 here. Pairing blocks by number alone would report many
    // changes instead of one.
    return kHead + "Pc=7\n" + R"(N.1="const"(1)@10x10
N.2="gain"(2)@60x10
N.3="const"(9)@90x60
N.4="summingJunction"@120x10#2,1
N.5="and"@180x10
N.6="gain"(5)@240x10
N.7="gain"(6)@300x10
G.0=1,2,3,4,5,6,7,
I.2.i1=1.o1
I.4.i1=2.o1
I.4.i2=1.o1
I.5.i1=4.o1
I.5.i2=4.o1
I.6.i1=5.o1
I.7.i1=6.o1
cEOF
)";
}

// compare stores the answer here before it sends the command, and the chooser hands it back
// without a dialog.
ChosenDiagram chosen;
ChosenDiagram giveChosen(const char *) {
    return chosen;
}

class DiagramCompareTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The hook and the chooser are global, so TearDown clears both before the next test.
        mainFrameHooks().compareCommand = diagramCompareCommand;
        setDiagramChooser(giveChosen);
    }
    void TearDown() override {
        setDiagramChooser(nullptr);
        mainFrameHooks().compareCommand = nullptr;
        // The selection holds node pointers, so it is emptied while the application and its
        // documents still exist.
        clearSelection();
        app.reset();
        ShellTest::TearDown();
    }
    fs::path write(const char *folder, const std::string &text) {
        fs::create_directories(work / folder);
        fs::path path = work / folder / "pump.tnx";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is used to open the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Opens mine and other (same file name, two folders), chooses other and
    // compares mine with it; the diff diagram is then the active one.
    void compare(const std::string &mine, const std::string &other) {
        fs::path a = write("mine", mine), b = write("other", other);
        // The application receives pointers into args, so args has to outlive it. A test that
        // calls compare twice must reset app first, because this line replaces the old arguments.
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", a.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        QMdiSubWindow *first = app->mainFrame()->activeDiagramFrame();
        ASSERT_EQ(openDocumentByName(b.c_str()), 1);
        QMdiSubWindow *second = app->mainFrame()->activeDiagramFrame();
        ASSERT_NE(first, second);
        // Taken while the second diagram is still the active one, before the switch back to the
        // first.
        chosen = {getRootCompound(), "pump.tnx"};
        app->mainFrame()->mdiArea()->setActiveSubWindow(first);
        ASSERT_EQ(getActiveDiagramFrame(), first);
        // Drops messages from opening the files, so that lastBox reports what the comparison said.
        boxes.clear();
        ASSERT_EQ(app->mainFrame()->OnCommand(636), 1);
        ASSERT_NE(app->mainFrame()->activeDiagramFrame(), first);
        ASSERT_NE(app->mainFrame()->activeDiagramFrame(), second);
    }
    struct Marks {
        int error = 0, added = 0, removed = 0;
    };
    Marks marks() {
        Marks m;
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < listCount(nodes); ++i) {
            Node *n = static_cast<Node *>(nodes->items[i]);
            // The comparison with 0 turns the flag bit into 0 or 1 before it is added.
            m.error += (n->flags & NF_ERROR) != 0;
            m.added += isAddedMark(n);
            m.removed += isRemovedMark(n);
        }
        return m;
    }
    Node *block(int id) { return getNodeFromID(id); }
    std::string lastBox() { return boxes.empty() ? std::string() : boxes.back().text; }

    // Declared before app, so it is destroyed after it.
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(DiagramCompareTest, IdenticalDiagramsGiveNoDifferencesAndAnUnmarkedCopy) {
    compare(diagram(kBlocks), diagram(kBlocks));
    EXPECT_EQ(lastBox(), "No Differences");
    Marks m = marks();
    // The counts can't be negative, so a sum of 0 means that each is 0.
    EXPECT_EQ(m.error + m.added + m.removed, 0);
    EXPECT_EQ(getCurrentNodeCount(), 6);
    EXPECT_TRUE(simSettings.viewOptions & VIEW_READ_ONLY);
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(simSettings.endTime, 5.0);
    // Qt keeps "[*]" in the title as the place of its modified sign, so it is taken out before
    // comparing.
    EXPECT_EQ(getActiveDiagramFrame()->windowTitle().remove("[*]").toStdString(),
              "Diff pump.tnx pump.tnx");
}

TEST_F(DiagramCompareTest, OneInsertedBlockGivesExactlyOneRemovedCopy) {
    compare(diagram(kBlocks), withInsertion());
    EXPECT_EQ(lastBox(), "pump.tnx differs from pump.tnx");
    Marks m = marks();
    // A block found only in the second diagram counts as removed, not as added.
    EXPECT_EQ(m.removed, 1);
    EXPECT_EQ(m.added, 0);
    EXPECT_EQ(m.error, 0);
    // The first diagram has blocks 1 to 6, so the copied const gets the next number, 7.
    Node *copy = block(7);
    EXPECT_TRUE(isRemovedMark(copy));
    EXPECT_EQ(copy->genInfo, block(1)->genInfo);
    EXPECT_EQ(copy->rect.left, 92);
}

TEST_F(DiagramCompareTest, ChangedBlocksAreTaggedInError) {
    struct Case {
        const char *what;
        std::string other;
        int tagged;
    } cases[] = {
        {"and against or", diagram(replaced(kBlocks, "\"and\"", "\"or\"")), 4},
        {"a summing junction's sign", diagram(kBlocks + "f3.2.i=-\n"), 3},
        {"a changed coefficient", diagram(replaced(kBlocks, "\"gain\"(5)", "\"gain\"(7)")), 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        compare(diagram(kBlocks), c.other);
        EXPECT_NE(lastBox().find("differs from"), std::string::npos);
        // A block changed in place is one error mark, not a removal plus an addition.
        Marks m = marks();
        EXPECT_EQ(m.error, 1);
        EXPECT_EQ(m.added + m.removed, 0);
        EXPECT_TRUE(block(c.tagged)->flags & NF_ERROR);
        // Same order as in TearDown: the next round replaces args, which this application still
        // refers to.
        clearSelection();
        app.reset();
    }
}

TEST_F(DiagramCompareTest, GotoNextChangeWrapsRound) {
    compare(diagram(kBlocks), diagram(replaced(replaced(kBlocks, "\"and\"", "\"or\""),
                                               "\"gain\"(6)", "\"gain\"(8)")));
    ASSERT_EQ(marks().error, 2);
    std::vector<Node *> shown;
    // Blocks 4 and 6 differ, so three steps must show 4, 6 and then 4 again.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app->mainFrame()->OnCommand(637), 1);
        List *selection = getSelection();
        ASSERT_EQ(listCount(selection), 1u);
        shown.push_back(static_cast<Node *>(selection->items[0]));
    }
    EXPECT_EQ(shown[0], block(4));
    EXPECT_EQ(shown[1], block(6));
    EXPECT_EQ(shown[2], block(4));
}

TEST_F(DiagramCompareTest, WithoutAnotherDiagramTheCommandSaysSo) {
    fs::path a = write("mine", diagram(kBlocks));
    args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", a.string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    QMdiSubWindow *only = app->mainFrame()->activeDiagramFrame();
    // Remembered to show that the refused command leaves no extra document behind, although it
    // still returns 1 as handled.
    size_t documents = CTarnisvcDoc::documents().size();
    ASSERT_EQ(app->mainFrame()->OnCommand(636), 1);
    EXPECT_NE(lastBox().find("no other open diagram"), std::string::npos);
    EXPECT_EQ(CTarnisvcDoc::documents().size(), documents);
    EXPECT_EQ(app->mainFrame()->activeDiagramFrame(), only);
}

} // namespace
