// The view's modes and diagram commands as the menus reach them.
#include "shell_test_env.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_modes.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>

namespace {

using shelltest::Args;

// Each test starts an application on a diagram and sends the menu's command ids to the main frame.
// What the commands change is partly global and partly in the stored profile: TearDown resets the
// globals, and tests that need a stored view mode write the ini before start().
class ViewModesTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        simSettings.viewOptions &= uint8_t(~VIEW_DISPLAY_MODE);
        // The accessor returns a reference, so this clears the mode bits themselves. Left set,
        // they would carry over into the next test's start.
        viewModeBits() = 0;
        blockLabelSettings().blockLabels = false;
        setWebUpdatesStarter(nullptr);
        app.reset();
        ShellTest::TearDown();
    }
    void start() {
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/app/compounds.tnx"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    CMainFrame *frame() { return app->mainFrame(); }
    static Node *nodeNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i) {
            Node *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Reads the stored value, not the one in memory. The default -1 tells a missing entry from a
    // stored 0.
    static int storedViewMode() { return programProfile().getInt("Tarnis", "viewMode", -1); }
    // Refreshes the states first. An action that is not checkable never counts, so a command
    // without a check mark reads as unchecked.
    bool checked(int id) {
        frame()->updateCommandStates();
        for (QAction *action : frame()->actionsOf(id))
            if (action->isCheckable() && action->isChecked()) return true;
        return false;
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ViewModesTest, TogglesWriteViewModeEachTime) {
    // Has to be there before start(), which takes the view mode from it. The value 2 belongs to
    // none of the toggles below, so it shows whether other bits survive.
    writeIni("[Tarnis]\nviewMode=2\n");
    start();
    const struct {
        int id, bit;
    } toggles[] = {{115, 0x4}, {123, 0x10}, {124, 0x20}, {238, 0x1}};
    for (const auto &t : toggles) {
        SCOPED_TRACE(t.id);
        EXPECT_FALSE(checked(t.id));
        // Each toggle is pressed twice, so every row starts from 2 again. For id 123 the stored
        // value goes from 2 to 2 | 0x10 = 18 and back to 2.
        EXPECT_EQ(frame()->OnCommand(t.id), 1);
        EXPECT_EQ(storedViewMode(), 2 | t.bit) << "written at once, the status-time bit kept";
        EXPECT_TRUE(checked(t.id));
        EXPECT_EQ(frame()->OnCommand(t.id), 1);
        EXPECT_EQ(storedViewMode(), 2);
        EXPECT_FALSE(checked(t.id));
    }
    // Block labels also have a setting of their own, which must follow the mode bit.
    frame()->OnCommand(115);
    EXPECT_TRUE(blockLabelSettings().blockLabels);
}

TEST_F(ViewModesTest, StartUpTogglesAct) {
    writeIni("[Tarnis]\nviewMode=21\n"); // presentation, block labels, connector labels
    start();
    // 21 is 0x15, that is 0x1 + 0x4 + 0x10. The mask 0x35 covers all four toggles, so this also
    // demands that 0x20 stays off.
    EXPECT_EQ(viewModeBits() & 0x35, 0x15);
    EXPECT_TRUE(blockLabelSettings().blockLabels);
    EXPECT_EQ(storedViewMode(), 21) << "the start-up toggles keep what was stored";
}

TEST_F(ViewModesTest, DisplayModeGoesWithTheEditedCompound) {
    start();
    Node *root = getRootCompound();
    // The compound keeps its own copy of the display mode flag, so the test watches the record and
    // the global option together.
    auto *record = static_cast<CompoundRecord *>(root->typeRecord);
    EXPECT_EQ(frame()->OnCommand(107), 1);
    EXPECT_TRUE(simSettings.viewOptions & VIEW_DISPLAY_MODE);
    EXPECT_TRUE(record->flags & COMPOUND_OPTION_4);
    EXPECT_TRUE(checked(107));
    Node *top = nodeNamed("top");
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->window) << "the blocks are shown again";
    EXPECT_EQ(frame()->OnCommand(107), 1);
    EXPECT_FALSE(simSettings.viewOptions & VIEW_DISPLAY_MODE);
    EXPECT_FALSE(record->flags & COMPOUND_OPTION_4);
    // Checked after leaving the mode as well, since the block needs its window in both modes.
    EXPECT_TRUE(top->window);
}

TEST_F(ViewModesTest, TagsExplodeAndClearErrors) {
    start();
    Node *root = getRootCompound(), *sub = nodeNamed("sub"), *one = nodeNamed("one");
    ASSERT_TRUE(sub && one);
    // Only the edited level tagged: Goto Tag stays there.
    EXPECT_EQ(frame()->OnCommand(623), 1);
    EXPECT_TRUE(root->flags3 & NF3_TAGGED);
    EXPECT_EQ(frame()->OnCommand(624), 1);
    EXPECT_EQ(getCurrentCompound(), root);
    // With the compound tagged as well it opens, and then the root again.
    sub->flags3 |= NF3_TAGGED;
    // From the root the next tagged level is sub, and from sub it is the root again, so the two
    // tags are visited in turn.
    EXPECT_EQ(frame()->OnCommand(624), 1);
    EXPECT_EQ(getCurrentCompound(), sub);
    EXPECT_EQ(frame()->OnCommand(624), 1);
    EXPECT_EQ(getCurrentCompound(), root);
    // The current level must be the root at this point, because the tag is toggled on whatever
    // level is open.
    EXPECT_EQ(frame()->OnCommand(623), 1);
    EXPECT_FALSE(root->flags3 & NF3_TAGGED);

    clearSelection();
    // Command 638 acts on the selection: the one selected compound becomes the edited level.
    setNodeSelected(sub, 1);
    EXPECT_EQ(frame()->OnCommand(638), 1);
    EXPECT_EQ(getCurrentCompound(), sub);

    one->flags |= NF_ERROR;
    EXPECT_EQ(frame()->OnCommand(262), 1);
    EXPECT_FALSE(one->flags & NF_ERROR);
}

std::vector<std::string> started;
// Stands in for starting a program: it launches nothing and records the program in front of its
// arguments, so one vector shows both.
int recordStart(const std::string &program, const std::vector<std::string> &args) {
    started = args;
    started.insert(started.begin(), program);
    return 4242;
}

TEST_F(ViewModesTest, WebUpdatesOpensTheSetAddress) {
    start();
    started.clear();
    setWebUpdatesStarter(recordStart);
    // With no address configured the command is still handled, but it starts nothing and names the
    // missing profile entry in its message.
    EXPECT_EQ(frame()->OnCommand(635), 1);
    EXPECT_TRUE(started.empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("webUpdatesUrl"), std::string::npos);
    // The address contains a semicolon and an equals sign, which have a meaning in ini files, so
    // it must come back whole from the profile.
    programProfile().writeString("Tarnis", "webUpdatesUrl", "https://example.org/updates?a=1;b");
    EXPECT_EQ(frame()->OnCommand(635), 1);
    // The program name appears twice: recordStart() adds it in front, and the argument list itself
    // already begins with it.
    EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", "xdg-open", "https://example.org/updates?a=1;b"}));
}

TEST_F(ViewModesTest, ZoomChangesTheDiagramFont) {
    start();
    int before = appServices().getCanvasFontHeight();
    EXPECT_EQ(frame()->OnCommand(617), 1);
    int larger = appServices().getCanvasFontHeight();
    // Compared by magnitude, so the check holds whether the height is kept as a positive or a
    // negative number.
    EXPECT_GT(std::abs(larger), std::abs(before));
    EXPECT_EQ(frame()->OnCommand(618), 1);
    EXPECT_LT(std::abs(appServices().getCanvasFontHeight()), std::abs(larger));
    EXPECT_EQ(frame()->OnCommand(1585), 1) << "Reset";
}

TEST_F(ViewModesTest, SaveEmbeddedFilesWritesEachBesideItsOwnFile) {
    std::filesystem::path parts = work / "parts";
    std::filesystem::create_directories(parts);
    auto write = [](const std::filesystem::path &path, const std::string &text) {
        FILE *file = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    };
    write(parts / "valve.v1.tnx", "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=2\n"
                                  "N.1=\"Compound\"@16x16\nn=\"valve\"\n"
                                  "N.2=\"const\"(3)@16x16\nn=\"inside\"\nG.0=1,\nG.1=2,\ncEOF\n");
    std::string embed = (parts / "valve.v1.tnx").string();
    // Two blocks embed the same file, and a third points to a folder that does not exist, so one
    // diagram tests both the repeated write and the part that could not be read.
    write(work / "main.tnx", "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=3\n"
                             "N.1=\"embed\"@16x32\nEp=0\nEr=1\nEn=\"" + embed + "\"\n"
                             "N.2=\"embed\"@160x32\nEp=0\nEr=1\nEn=\"" + embed + "\"\n"
                             "N.3=\"embed\"@300x32\nEp=0\nEr=1\nEn=\"/nonexistent-folder/part.tnx\"\n"
                             "cEOF\n");
    args = std::make_unique<Args>(std::vector<std::string>{"-nb", (work / "main.tnx").string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    // Both blocks read the file: each has its own copy, the second one
    // written last.
    std::vector<Node *> copies;
    List *nodes = getGlobalNodes();
    for (unsigned i = 0; nodes && i < nodes->count; ++i)
        if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->name && std::strcmp(n->name, "inside") == 0)
            copies.push_back(n);
    ASSERT_EQ(copies.size(), 2u) << "the embedded diagram was read twice";
    // The copies get different names, so the file's content tells which of them was written last.
    setNodeName(copies[0], "first");
    setNodeName(copies[1], "second");
    boxes.clear();
    EXPECT_EQ(frame()->OnCommand(632), 1);
    std::ifstream in(parts / "valve.v1.tnx");
    // Reads the whole file, line ends included. The names are searched with their quotes, so a
    // longer name that merely contains one does not match.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"second\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"first\""), std::string::npos) << "the second write replaced the first";
    EXPECT_NE(text.find("cEOF"), std::string::npos) << "a whole diagram file";
    // Looked for beside the embedded file and, in the next check, beside the main diagram, so a
    // leftover in either folder is found.
    EXPECT_FALSE(std::filesystem::exists(parts / "valve.vtm")) << "the temporary file took the file's place";
    EXPECT_FALSE(std::filesystem::exists(work / "valve.vtm"));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder")) << "an unread diagram is left alone";
    // No box is expected, not even for the part that was not read; any that appears fails the test
    // with its own text.
    for (const auto &box : boxes) ADD_FAILURE() << box.text;

    // The written file reads back as the embedded diagram.
    app.reset();
    // The application is reset first, so the new one reads the files from disk and has none of the
    // renamed nodes in memory.
    args = std::make_unique<Args>(std::vector<std::string>{"-nb", (work / "main.tnx").string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(nodeNamed("second"));
    // Both blocks now read the same rewritten file, so the old name must be gone from the two of
    // them.
    EXPECT_FALSE(nodeNamed("inside"));
}

// nextCursorStep() remembers its last step between calls. 23 calls give 1, then the 19 odd numbers
// 3 to 39, then 40 three times, because 39 + 2 is cut to 40.
TEST(CursorKeys, RepeatsStepTwoMoreUpToForty) {
    std::vector<int> steps;
    steps.push_back(nextCursorStep(false));
    for (int i = 0; i < 22; ++i) steps.push_back(nextCursorStep(true));
    std::vector<int> expected = {1};
    for (int s = 3; s < 40; s += 2) expected.push_back(s);
    while (expected.size() < steps.size()) expected.push_back(40);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(nextCursorStep(false), 1) << "a fresh press starts again";
}

TEST_F(ViewModesTest, ArrowKeysOnTheCanvasMoveTheCursor) {
    start();
    QWidget *canvas = getCanvasWidget();
    ASSERT_TRUE(canvas);
    QCursor::setPos(200, 200);
    // Read back instead of assuming 200, 200, so the result is measured from where the cursor
    // really is.
    QPoint before = QCursor::pos();
    QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &fresh);
    // The last argument marks the event as an auto-repeat. The fresh press moved 1 to the right,
    // and the repeat continues with step 3 although the key is another one, so the cursor ends 1
    // right and 3 down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(canvas, &repeat);
    EXPECT_EQ(QCursor::pos(), before + QPoint(1, 3));
}

} // namespace
