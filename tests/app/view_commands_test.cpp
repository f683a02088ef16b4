// Command states of the view: what a run, display mode, a read-only level
// and the selection offer, and Create Compound Block from the menu.
#include "shell_test_env.h"

#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QUrl>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <cstring>

namespace {

using shelltest::Args;

// Each test starts a whole application on a diagram and drives it through the main frame's command
// ids. The message boxes it raises are read from boxes, and answer sets the reply. The view
// options are global and outlive the application, so TearDown clears the two bits these tests set.
class ViewCommandsTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        simSettings.viewOptions &= uint8_t(~(VIEW_DISPLAY_MODE | VIEW_READ_ONLY));
        app.reset();
        ShellTest::TearDown();
    }
    // Takes a file name within the app test data folder. A failed ASSERT here only leaves start(),
    // not the calling test. When an application already exists, reset app first, because args is
    // replaced before app is.
    void start(const char *file = "compounds.tnx") {
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/app/" + file});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        frame()->updateCommandStates();
    }
    CMainFrame *frame() { return app->mainFrame(); }
    // Linear search that returns the first match, or null when there is no list or no such name.
    // Empty slots and unnamed nodes are skipped.
    static Node *nodeNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i) {
            Node *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Refreshes the command states first, so a test can change a global option and ask at once.
    // One enabled action is enough; an id without actions counts as disabled.
    bool enabled(int id) {
        frame()->updateCommandStates();
        for (QAction *action : frame()->actionsOf(id))
            if (action->isEnabled()) return true;
        return false;
    }
    // Declared before app so that it is destroyed after it, which keeps the argument strings alive
    // as long as the application.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ViewCommandsTest, StatesFollowDisplayModeReadOnlyAndTheSelection) {
    start();
    Node *top = nodeNamed("top");
    ASSERT_TRUE(top);
    clearSelection();
    const int kGo = 55, kSimProperties = 212, kCodeGen = 213, kCopy = 202, kCut = 201,
              kAddConnector = 221, kCreateCompound = 207, kPresentation = 238;
    // The expected states are int, not bool, because viewCommandState() also returns -1 for a
    // command it does not decide, as checked for Paste below. Display mode and read-only differ in
    // the simulation properties and code generation: only display mode turns them off.
    const struct {
        const char *state;
        uint8_t options;
        bool selected;
        int go, simProperties, codeGen, copy, cut, addConnector, createCompound, presentation;
    } cases[] = {
        {"editing", 0, false, 1, 1, 1, 0, 0, 1, 0, 1},
        {"editing, selected", 0, true, 1, 1, 1, 1, 1, 1, 1, 1},
        {"display mode", VIEW_DISPLAY_MODE, true, 1, 0, 0, 1, 0, 0, 0, 1},
        {"read-only", VIEW_READ_ONLY, true, 1, 1, 1, 1, 0, 0, 0, 1},
        {"read-only, nothing selected", VIEW_READ_ONLY, false, 1, 1, 1, 0, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        // Clears both mode bits before setting the row's own, so the read-only rows do not inherit
        // display mode from the row before them. Other view options are kept.
        simSettings.viewOptions = uint8_t((simSettings.viewOptions & ~(VIEW_DISPLAY_MODE | VIEW_READ_ONLY)) | c.options);
        setNodeSelected(top, c.selected ? 1 : 0);
        EXPECT_EQ(viewCommandState(kGo), c.go);
        EXPECT_EQ(viewCommandState(kSimProperties), c.simProperties);
        EXPECT_EQ(viewCommandState(kCodeGen), c.codeGen);
        EXPECT_EQ(viewCommandState(kCopy), c.copy);
        EXPECT_EQ(viewCommandState(kCut), c.cut);
        EXPECT_EQ(viewCommandState(kAddConnector), c.addConnector);
        EXPECT_EQ(viewCommandState(kCreateCompound), c.createCompound);
        EXPECT_EQ(viewCommandState(kPresentation), c.presentation);
        EXPECT_EQ(viewCommandState(203), -1) << "Paste follows the clipboard";
        // The menu item of a command with a handler shows the state.
        EXPECT_EQ(enabled(kGo), c.go == 1);
        EXPECT_EQ(enabled(kCreateCompound), c.createCompound == 1);
    }
}

TEST_F(ViewCommandsTest, TheSixthMenuIsGreyedInDisplayMode) {
    start();
    QList<QAction *> entries = frame()->menuBar()->actions();
    // Guards the index 5 used below; a shorter menu bar ends the test here instead of reading past
    // the list.
    ASSERT_GT(entries.size(), 5);
    updateEditMenu();
    EXPECT_TRUE(entries[5]->isEnabled());
    // The flag alone changes nothing on the menu bar; updateEditMenu() has to run after each
    // change.
    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    updateEditMenu();
    EXPECT_FALSE(entries[5]->isEnabled()) << entries[5]->text().toStdString();
    simSettings.viewOptions &= uint8_t(~VIEW_DISPLAY_MODE);
    updateEditMenu();
    EXPECT_TRUE(entries[5]->isEnabled());
}

TEST_F(ViewCommandsTest, CreateCompoundBlockGathersTheSelection) {
    start();
    Node *top = nodeNamed("top"), *sub = nodeNamed("sub");
    ASSERT_TRUE(top && sub);
    clearSelection();
    setNodeSelected(top, 1);
    ASSERT_TRUE(enabled(207));
    EXPECT_EQ(frame()->OnCommand(207), 1);
    // A block at the top level may have no parent at all, so a parent that is set and is not the
    // root shows that a new compound now holds it.
    ASSERT_TRUE(top->parent);
    EXPECT_NE(top->parent, getRootCompound());
    EXPECT_EQ(top->parent->kind, KIND_COMPOUND);
    // A null parent is read as the root level, so either form of "still at the top" passes.
    EXPECT_EQ(sub->parent ? sub->parent : getRootCompound(), getRootCompound()) << "what was not selected stays";
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the canvas, so counting does not stop the painting.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// OnCommand(ID_GO) returns only when the run has ended, so whatever must happen during the run is
// put on timers beforehand. They fire only if the run keeps pumping events, which is itself part
// of what is tested. If the stop key did not get through, the run would go on towards its end
// time.
TEST_F(ViewCommandsTest, GoStaysResponsiveAndGivesTheOtherFramesBack) {
    start("lost_block.tnx");
    // Taken before the second diagram opens, since opening it changes which frame is active. The
    // second one is the one that runs.
    QMdiSubWindow *other = frame()->activeDiagramFrame();
    ASSERT_EQ(openDocumentByName(shelltest::fixtureDiagram().c_str()), 1);
    QMdiSubWindow *running = frame()->activeDiagramFrame();
    ASSERT_TRUE(other && running && other != running);
    simSettings.endTime = 1e7; // far more steps than the test waits for
    QWidget *canvas = getCanvasWidget();
    ASSERT_TRUE(canvas);
    PaintCounter counter;
    canvas->installEventFilter(&counter);
    bool otherGreyed = false, activeDuring = false;
    int paintsDuring = 0;
    // Samples the state in mid-run. update() only requests a repaint, so the paint arrives later
    // through the event loop; the next timer leaves it 250 ms.
    QTimer::singleShot(150, [&] {
        activeDuring = isSimulationActive();
        otherGreyed = !other->isEnabled();
        canvas->update();
    });
    QTimer::singleShot(400, [&] {
        // Copied before F5 is sent, so paints that follow the end of the run cannot make the check
        // pass.
        paintsDuring = counter.paints;
        // F5 reaches the run through the pump.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
    });
    EXPECT_EQ(frame()->OnCommand(ID_GO), 1);
    canvas->removeEventFilter(&counter);
    EXPECT_TRUE(activeDuring);
    EXPECT_TRUE(otherGreyed);
    EXPECT_GT(paintsDuring, 0) << "the canvas repaints during the run";
    // A time short of the end shows that the key ended the run, not the end time.
    EXPECT_LT(simSettings.currentTime, 1e7) << "F5 stopped the run";
    EXPECT_FALSE(isSimulationActive());
    EXPECT_TRUE(other->isEnabled());
    EXPECT_TRUE(running->isEnabled());

    // Command 56 stops it as well, posted while it runs.
    QTimer::singleShot(150, [&] { frame()->postCommand(ID_STOP); });
    // A second run from the same state, which also shows that the first stop left nothing behind
    // that blocks Go.
    EXPECT_EQ(frame()->OnCommand(ID_GO), 1);
    EXPECT_FALSE(isSimulationActive());
    EXPECT_TRUE(other->isEnabled());
}

TEST_F(ViewCommandsTest, GoWithTheOptFlagRunsTheOptimizer) {
    start();
    // The start-up gives the view the optimizer.
    auto installed = viewRunHooks().runOptimization;
    EXPECT_EQ(installed, &runOptimization);
    AppOptions |= AO_OPTIMIZE;
    // Static so that the captureless lambda below can reach it, and set to 0 separately because a
    // static keeps its value if the test is repeated in the same process.
    static int optimized = 0;
    optimized = 0;
    // Replaces the real optimizer with a counter, so the check is only that Go calls the hook once
    // with the flag set.
    viewRunHooks().runOptimization = [] { ++optimized; };
    EXPECT_EQ(frame()->OnCommand(ID_GO), 1);
    EXPECT_EQ(optimized, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(isSimulationActive());
    // Without one, Go says so.
    viewRunHooks().runOptimization = nullptr;
    // Go is still handled with the hook empty: it returns 1 and reports through a message box
    // instead of calling a null pointer.
    EXPECT_EQ(frame()->OnCommand(ID_GO), 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Optimization is not available in this version");
    // The hook and the option flag are both global, so they go back to their former values for the
    // tests that follow.
    viewRunHooks().runOptimization = installed;
    AppOptions &= ~AO_OPTIMIZE;
}

TEST_F(ViewCommandsTest, APanicInABlockUnwindsToTheCommand) {
    for (int id : {int(ID_GO), int(ID_SINGLE_STEP)}) {
        SCOPED_TRACE(id);
        // The old application must be gone before start() replaces the arguments it was given. On
        // the first pass app is null and this does nothing.
        app.reset();
        start("rt_start.tnx");
        Node *board = nodeNamed("board");
        ASSERT_TRUE(board);
        boxes.clear();
        // The command returns normally although a block failed, so the error was handled below
        // this call and not thrown through it.
        EXPECT_EQ(frame()->OnCommand(id), 1);
        EXPECT_FALSE(isSimulationActive());
        EXPECT_TRUE(board->flags & NF_ERROR) << "the block is marked";
        bool unexpected = false;
        // Gathers over all boxes, so one generic "Unexpected" message among several is enough to
        // fail.
        for (const auto &box : boxes) unexpected |= box.text.find("Unexpected") != std::string::npos;
        EXPECT_FALSE(unexpected) << "the engine's own message is all the user sees";
        EXPECT_FALSE(boxes.empty());
        EXPECT_TRUE(frame()->activeDiagramFrame()->isEnabled());
        EXPECT_EQ(app->getExitStatus(), 2);
    }
}

TEST_F(ViewCommandsTest, SnapStatesAsksFirst) {
    // The fixture diagram comes with its full path, so start(), which puts the test data folder in
    // front, cannot be used.
    args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    Node *area = nodeNamed("area");
    ASSERT_TRUE(area);
    ASSERT_EQ(frame()->OnCommand(ID_GO), 1);
    double reached = area->output.v.d;
    // Without this the later comparison could pass on a run that never moved the integrator from
    // its start value.
    ASSERT_NEAR(reached, 1.7098, 0.01);
    // Looks through parameters 1 to 3 instead of naming one, and accepts a difference below 1e-4.
    auto holdsReached = [&] {
        for (int i = 1; i <= 3; ++i)
            if (std::abs(getNodeParam(area, i) - reached) < 1e-4) return true;
        return false;
    };
    boxes.clear();
    // Cancel is tried first, while the parameters are still untouched. The OK case then starts
    // from the same state and differs only in the reply.
    answer = IDCANCEL;
    ASSERT_TRUE(enabled(247));
    EXPECT_EQ(frame()->OnCommand(247), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This action will set initial conditions of integrator,delay, and transfer "
                             "functions to current state values. Continue?");
    EXPECT_FALSE(holdsReached()) << "Cancel changes nothing";
    answer = IDOK;
    EXPECT_EQ(frame()->OnCommand(247), 1);
    EXPECT_TRUE(holdsReached()) << "the integrator starts where the run ended";
    // Puts the shared reply back to 0 so that later boxes are not answered with OK.
    answer = 0;
}

TEST_F(ViewCommandsTest, HelpCommandsOpenTheirPages) {
    start();
    std::vector<std::string> opened;
    // Catches the address instead of opening a browser and keeps only the file name, because the
    // folder differs from run to run. The lambda refers to the local vector, so the opener is
    // taken out again at the end.
    setHelpUrlOpener([&opened](const QUrl &url) {
        opened.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
        return true;
    });
    const struct {
        int id;
        std::string page;
    } cases[] = {
        {151, "tarnis70.html"},
        {152, "keyword-block_20reference.html"},
        {605, "index.html"},
        {153, helpPageFor(HELP_DIALOG, 7).toStdString()},
        {155, helpPageFor(HELP_DIALOG, 8).toStdString()},
        {154, helpPageFor(HELP_DIALOG, 9).toStdString()},
    };
    std::filesystem::path dir = work / "help";
    std::filesystem::create_directories(dir);
    // Creates an empty file for each expected page; the temporary QFile closes it at once. The
    // content does not matter, since nothing displays it.
    for (const auto &c : cases) QFile((dir / c.page).c_str()).open(QIODevice::WriteOnly);
    // Must come before the commands run, so that help is looked up in the folder just filled.
    openAppProfile()->setValue("HTML Help/tarnis70.html", QString::fromStdString(dir.string()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for every command, so the size of 1 below counts this command alone.
        opened.clear();
        EXPECT_EQ(frame()->OnCommand(c.id), 1);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.page);
    }
    setHelpUrlOpener(nullptr);
}

// No Mathcad here: both Insert Mathcad Object commands say so at once and
// leave no block waiting to be placed; a read-only diagram greys them.
TEST_F(ViewCommandsTest, MathcadCommandsSayThereIsNoMathcadServer) {
    start();
    for (int id : {620, 625}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(enabled(id));
        // Dropped before each command so that exactly one box can be asked for.
        boxes.clear();
        EXPECT_EQ(frame()->OnCommand(id), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kNoMathcadServer);
        ASSERT_NE(getCanvasView(), nullptr);
        EXPECT_EQ(getCanvasView()->m_pPlacingNode, nullptr);
    }
    // enabled() refreshes the states itself, so setting the bit is enough. TearDown clears it
    // again.
    simSettings.viewOptions |= VIEW_READ_ONLY;
    EXPECT_FALSE(enabled(620));
    EXPECT_FALSE(enabled(625));
}

} // namespace
