// The program as a user meets it after start-up: what a failed open leaves,
// which commands are offered, what the control panel and the status bar
// show, and what faces and value tips read around a run.
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/control_panel.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/status_bar.h"
#include "tarnis32/app/status_texts.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace {

using shelltest::Args;

// The files are read where they lie in the test data, so a test that may change one copies it into
// the work directory first, as the bezel test does.
std::string appData(const char *name) {
    return std::string(TN_TEST_DATA) + "/app/" + name;
}

// Closed frames are deleted through posted DeferredDelete events, which Qt's processEvents does
// not deliver outside a running event loop, so they are sent by name. Deleting one object can post
// further events or deletions, hence three rounds.
void dropClosedFrames() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Each test calls start() with its command line and then works on the live frame. Nodes and
// settings are read from the program's globals, which stand for whichever diagram is current, so a
// lookup made before a switch of diagrams does not hold after it.
class FrameStatesTest : public shelltest::ShellTest {
  protected:
    // The order matters: the control panel is toggled shut while the frame still exists, and only
    // if it is open, since a toggle would otherwise open it. The program goes next, then the
    // windows it queued for deletion, and the base fixture last.
    void TearDown() override {
        if (getControlPanel()) toggleControlPanel();
        app.reset();
        dropClosedFrames();
        ShellTest::TearDown();
    }
    // Returns what InitInstance returned and keeps the program object even when that is false, so
    // a test can look at what a failed start left behind. The main frame may be absent then, hence
    // the check. The command states are refreshed so that the actions can be read at once.
    bool start(std::vector<std::string> words) {
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        bool started = app->InitInstance();
        if (app->mainFrame()) app->mainFrame()->updateCommandStates();
        return started;
    }
    CMainFrame *frame() { return app->mainFrame(); }
    // Gives the first match in the current diagram's node list, or null when there is no list or
    // no such name. Null entries and unnamed nodes are skipped.
    static Node *nodeNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            auto *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Searches the message boxes recorded so far for a part of their text, case included. Clear
    // boxes first to ask about a single step.
    bool asked(const char *words) const {
        for (const shelltest::Box &box : boxes)
            if (box.text.find(words) != std::string::npos) return true;
        return false;
    }
    // Every action of the menu bar (both menu sets, nested pop-ups) and of
    // the tool bars.
    std::vector<QAction *> allActions() {
        // A command that sits in a menu and on a tool bar is found once for each, because both
        // actions can have a state of their own.
        std::vector<QAction *> found;
        // A std::function rather than a plain lambda, because the walk calls itself for nested
        // pop-ups. The action that opens a pop-up is not collected, only the items inside it.
        std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
            for (QAction *action : actions) {
                if (action->menu())
                    walk(action->menu()->actions());
                else if (!action->isSeparator())
                    found.push_back(action);
            }
        };
        walk(frame()->menuBar()->actions());
        for (QToolBar *bar : frame()->findChildren<QToolBar *>())
            walk(bar->actions());
        return found;
    }
    // One command id can have several actions, for instance one in each menu set, so a greyed copy
    // does not make the command unavailable. The result is also false when the id has no action at
    // all.
    bool anyEnabled(int id) {
        for (QAction *action : frame()->actionsOf(id))
            if (action->isEnabled()) return true;
        return false;
    }
    // The closed frame has to be really gone before the states are refreshed, or they could still
    // reflect it. A failed ASSERT returns from this helper only, not from the calling test.
    void closeActiveDiagram() {
        ASSERT_EQ(frame()->OnCommand(ID_FILE_CLOSE), 1);
        dropClosedFrames();
        frame()->updateCommandStates();
    }

    // Declared before app so that it is destroyed after it: the program was given pointers into
    // these arguments. For the same reason a test that starts twice resets app before the second
    // start, which replaces args.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

} // namespace

// ---- A failed open ---------------------------------------------------------------------

// The user stops the read: Abort to a reader message, No to a newer file.
static void answerToStopReading(std::vector<shelltest::Box> &boxes) {
    // The responder keeps a reference to the fixture's boxes, so it must not be called after the
    // fixture is gone. Each box is recorded before it is answered, which lets asked() find those
    // that were declined too.
    setMessageBoxResponder([&boxes](const char *text, unsigned type) {
        boxes.push_back({text, type});
        // The low four bits of the type hold the button set; icon and default-button flags lie
        // above them. MB_YESNO with a question icon is 0x24, and 0x24 & 0xF gives 4, which is
        // MB_YESNO again.
        if ((type & 0xF) == MB_ABORTRETRYIGNORE) return int(IDABORT);
        if ((type & 0xF) == MB_YESNO && std::strstr(text, "newer")) return int(IDNO);
        // Should the question come, No keeps Save As from waiting for a user.
        if (std::strstr(text, "Save changes")) return int(IDNO);
        return unattendedAnswer(type);
    });
}

TEST_F(FrameStatesTest, FailedOpenLeavesNoDocumentAsksNothingAndWritesNothing) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    answerToStopReading(boxes);
    // A marker value: a frame that saved its splitter position while being discarded would
    // overwrite the 150.
    openAppProfile()->setValue("Settings/splitPos", 150);
    QMdiSubWindow *kept = frame()->activeDiagramFrame();
    // Aborted half way (blocks were read), declined at the header, missing.
    std::string bad[] = {appData("half_read.tnx"), appData("newer_version.tnx"),
                         (work / "absent.tnx").string()};
    // The bad files are opened one after another over the same good diagram, so anything one of
    // them leaves behind also shows up in the counts of the next.
    for (const std::string &name : bad) {
        SCOPED_TRACE(name);
        boxes.clear();
        EXPECT_EQ(openDocumentByName(name.c_str()), 0);
        // The counts below are only meaningful once a frame closed by the failed open has been
        // deleted.
        dropClosedFrames();
        EXPECT_FALSE(asked("Save changes"));
        EXPECT_EQ(CTarnisvcDoc::documents().size(), 1u);
        EXPECT_EQ(frame()->mdiArea()->subWindowList().size(), 1);
        EXPECT_EQ(frame()->activeDiagramFrame(), kept);
        EXPECT_EQ(openAppProfile()->value("Settings/splitPos").toInt(), 150);
        // The diagram open before is the current one again, unchanged.
        EXPECT_NE(nodeNamed("area"), nullptr);
        EXPECT_FALSE(diagramModified);
    }
}

TEST_F(FrameStatesTest, FailedFirstOpenEndsTheStartWithoutQuestionsOrProfileWrites) {
    // Installed before start(), because the file is read inside InitInstance and its message comes
    // up there.
    answerToStopReading(boxes);
    openAppProfile()->setValue("Settings/splitPos", 150);
    EXPECT_FALSE(start({"-nb", appData("half_read.tnx")}));
    dropClosedFrames();
    // Shows that the read really got as far as the reader's message; without it the checks below
    // could pass for a file that was simply not found.
    EXPECT_TRUE(asked("Too many params"));
    EXPECT_FALSE(asked("Save changes"));
    EXPECT_TRUE(CTarnisvcDoc::documents().empty());
    EXPECT_EQ(openAppProfile()->value("Settings/splitPos").toInt(), 150);
    // Comparing the whole key list also catches an entry the start would have added, such as one
    // in the recent file list.
    EXPECT_EQ(openAppProfile()->allKeys(), QStringList{"Settings/splitPos"});
}

// ---- Commands offered ------------------------------------------------------------------

TEST_F(FrameStatesTest, EveryEnabledMenuItemAndButtonHasAHandler) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    // The order is fixed: the diagram is closed for the second pass and not opened again.
    for (bool diagramOpen : {true, false}) {
        SCOPED_TRACE(diagramOpen ? "with a diagram" : "without a diagram");
        if (!diagramOpen) closeActiveDiagram();
        std::vector<QAction *> actions = allActions();
        ASSERT_FALSE(actions.empty());
        for (QAction *action : actions) {
            // An action without data gives id 0 here, so an enabled one fails the handler check
            // instead of being passed over.
            int id = action->data().toInt();
            // Greyed items that do have a handler are left alone, since a state of the diagram can
            // grey them rightly.
            if (action->isEnabled()) {
                EXPECT_TRUE(frame()->hasCommandHandler(id))
                    << id << " \"" << action->text().toStdString()
                    << "\" is enabled with no handler";
            } else if (!frame()->hasCommandHandler(id)) {
                // Greyed for want of a handler: indeed nothing carries it out.
                EXPECT_EQ(frame()->OnCommand(id), 0)
                    << id << " \"" << action->text().toStdString() << "\" is handled but greyed";
            }
        }
    }
}

TEST_F(FrameStatesTest, CommandsWithoutHandlerAreGreyedAndTheOthersOffered) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    // Tools items.
    for (int id : {213, 109, 664, 636, 637}) {
        SCOPED_TRACE(id);
        // anyEnabled() is also false for a command that is missing from the menus, so this first
        // makes sure the greyed item is there to be seen.
        EXPECT_FALSE(frame()->actionsOf(id).isEmpty());
        EXPECT_FALSE(anyEnabled(id));
        EXPECT_FALSE(frame()->hasCommandHandler(id));
    }
    // The casts give the list one element type, which a loop over a braced list needs when named
    // constants and plain numbers are mixed.
    for (int id : {int(ID_GO), int(ID_SINGLE_STEP), 57651, int(ID_ABOUT_TARNIS), int(ID_FILE_OPEN),
                   int(ID_FILE_SAVE), int(ID_RESET_BITMAP_SCALING), int(ID_HELP_CONTENTS),
                   int(ID_FILE_PRINT), int(ID_FILE_PRINT_PREVIEW), 151, 153, 154, 238, 115, 123,
                   124, 107, int(ID_RESET)}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(anyEnabled(id));
    }
}

// ---- Control panel ---------------------------------------------------------------------

TEST_F(FrameStatesTest, ControlPanelIsGreyedAndRunsNothingWithoutADiagram) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    ASSERT_EQ(frame()->OnCommand(ID_CONTROL_PANEL), 1);
    ASSERT_NE(getControlPanel(), nullptr);
    // Looks the button up on each call instead of keeping a pointer. The cast gives null if the
    // item is missing or is not a push button.
    auto button = [](int id) { return qobject_cast<QPushButton *>(getControlPanelItem(id)); };
    EXPECT_TRUE(button(CP_RESTART)->isEnabled());
    EXPECT_TRUE(button(CP_STEP)->isEnabled());

    closeActiveDiagram();
    ASSERT_EQ(frame()->activeDiagramFrame(), nullptr);
    for (int id : {CP_RESTART, CP_STOP, CP_CONT, CP_STEP}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(button(id)->isEnabled());
    }
    double before = simSettings.currentTime;
    // The commands are sent straight to the panel, past the greyed buttons, so this tests the
    // handling and not just the look. Time must stand still and no run may begin.
    for (int id : {CP_RESTART, CP_CONT, CP_STEP}) {
        SCOPED_TRACE(id);
        sendControlPanelCommand(id, 0);
        EXPECT_EQ(simSettings.currentTime, before);
        EXPECT_FALSE(isSimulationActive());
    }
    EXPECT_FALSE(asked("Simulation complete"));

    // A diagram again: the panel follows it.
    ASSERT_EQ(openDocumentByName(shelltest::fixtureDiagram().c_str()), 1);
    // The panel's buttons are refreshed together with the command states, so they are read only
    // after this call.
    frame()->updateCommandStates();
    EXPECT_TRUE(button(CP_RESTART)->isEnabled());
}

// ---- Status bar ------------------------------------------------------------------------

TEST_F(FrameStatesTest, MethodPaneNamesTheActiveDiagramsMethod) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    EXPECT_EQ(frame()->statusPaneText(269), "RK4"); // the file's PI=173
    // The names run from 170 to 178; 173 was checked above from the file. 169 and 179 lie just
    // outside on either side and must give an empty pane, not a neighbour's name.
    struct Case {
        int method;
        const char *name;
    } cases[] = {{170, "Euler"},
                 {171, "Trapezoidal"},
                 {172, "RK2"},
                 {174, "Adaptive RK5"},
                 {175, "Adaptive Bulirsh-Stoer"},
                 {176, "Backward Euler (Stiff)"},
                 {177, "Adams Moulton"},
                 {178, "BDF (Stiff)"},
                 {179, ""},
                 {169, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        simSettings.integrationMethod = int16_t(c.method);
        frame()->updateStatusBar();
        EXPECT_EQ(frame()->statusPaneText(269), c.name);
    }
    // Each diagram shows its own method as it becomes the active one.
    simSettings.integrationMethod = 170;
    QMdiSubWindow *first = frame()->activeDiagramFrame();
    ASSERT_EQ(openDocumentByName(appData("low_wires.tnx").c_str()), 1);
    // simSettings now belongs to the second diagram, so this must leave the 170 set for the first
    // one untouched.
    simSettings.integrationMethod = 177;
    frame()->updateStatusBar();
    EXPECT_EQ(frame()->statusPaneText(269), "Adams Moulton");
    // No updateStatusBar() follows: activating the frame has to bring back the diagram's settings
    // and refresh the pane by itself.
    frame()->mdiArea()->setActiveSubWindow(first);
    EXPECT_EQ(frame()->statusPaneText(269), "Euler");
}

// The solver and optimizer records belong to their diagrams; the warning
// preference stays the program's.
TEST_F(FrameStatesTest, EachDiagramKeepsItsSolverAndOptimizerRecords) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    // These values differ from those given to the second diagram below, so a record shared between
    // the two would show as 1 or 666 after switching back.
    implicitSolverSettings().mode = 2;
    implicitSolverSettings().relaxation = 0.5;
    optimizerSettings().method = 665;
    QMdiSubWindow *first = frame()->activeDiagramFrame();
    ASSERT_EQ(openDocumentByName(appData("low_wires.tnx").c_str()), 1);
    EXPECT_EQ(implicitSolverSettings().mode, 0); // the file has no PC record
    implicitSolverSettings().mode = 1;
    // Set while the second diagram is active and expected in the first one further down: of the
    // values checked here, this is the one that must not be swapped with the diagram.
    implicitSolverSettings().warningFlags = SOLVER_SUPPRESS_WARNINGS;
    optimizerSettings().method = 666;
    frame()->mdiArea()->setActiveSubWindow(first);
    EXPECT_EQ(implicitSolverSettings().mode, 2);
    EXPECT_EQ(implicitSolverSettings().relaxation, 0.5);
    EXPECT_EQ(optimizerSettings().method, 665);
    EXPECT_EQ(implicitSolverSettings().warningFlags, SOLVER_SUPPRESS_WARNINGS);
    EXPECT_EQ(frame()->statusPaneText(7), "NR");
    // The flag belongs to the program and not to a diagram, so it would outlast this test and
    // reach later ones in the same process.
    implicitSolverSettings().warningFlags = 0;
}

TEST_F(FrameStatesTest, IndicatorPanesShowTheDiagramsState) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    simSettings.startTime = 0;
    simSettings.endTime = 2.5;
    // Chosen with more digits than the pane shows: rounded to five significant digits it reads
    // 0.00012346.
    simSettings.timeStep = 0.000123456;
    simSettings.currentTime = 0.75;
    simSettings.viewOptions |= VIEW_READ_ONLY;
    AppOptions |= AO_OPTIMIZE;
    implicitSolverSettings().mode = 2;
    frame()->updateStatusBar();
    char count[16];
    std::snprintf(count, sizeof count, "%d", int(getGlobalNodes()->count));
    // The current time pane drops the zero before the point, so 0.75 reads .75, while the range
    // and step panes keep theirs.
    const struct {
        int pane;
        const char *text;
    } shown[] = {{263, count}, {267, "0 : 2.5"}, {271, "0.00012346"}, {266, ".75"},
                 {268, "Read"},  {6, "OPT"},       {7, "NR"}};
    for (const auto &c : shown) EXPECT_EQ(frame()->statusPaneText(c.pane), c.text) << c.pane;

    simSettings.viewOptions &= ~VIEW_READ_ONLY;
    AppOptions &= ~AO_OPTIMIZE;
    implicitSolverSettings().mode = 0;
    frame()->updateStatusBar();
    // With the two flags and the solver mode cleared, these panes must go blank and not keep their
    // last text.
    for (int pane : {268, 6, 7}) EXPECT_EQ(frame()->statusPaneText(pane), "") << pane;

    // A single pane follows its value; an unknown id leaves the shared text.
    simSettings.currentTime = 3;
    updateStatusPane(266);
    EXPECT_EQ(frame()->statusPaneText(266), "3");
    // The 3 is what the update of pane 266 just above left behind, so this line depends on
    // following it directly.
    EXPECT_STREQ(getStatusPaneText(999), "3");
}

TEST(StatusTexts, ImplicitSolverNames) {
    // Modes 1 to 3 have names; 4 and -1 check that a value past either end gives an empty text.
    const struct {
        int selection;
        const char *name;
    } cases[] = {{0, ""}, {1, "FP"}, {2, "NR"}, {3, "USER"}, {4, ""}, {-1, ""}};
    for (const auto &c : cases) EXPECT_STREQ(implicitSolverName(c.selection), c.name) << c.selection;
}

TEST(StatusTexts, ProgressPercentages) {
    ProgressCounter p;
    bool reached = true;
    p.start(0); // a total of 0 never moves
    EXPECT_EQ(p.update(10, &reached), 0);
    EXPECT_FALSE(reached);

    p.start(200);
    // update() returns the new percentage, or 0 when it has not changed since the last call. 50 of
    // 200 gives 25; 51 of 200 is 25.5, cut to 25, and so gives 0.
    EXPECT_EQ(p.update(50, &reached), 25);
    EXPECT_EQ(p.update(51, &reached), 0); // still 25
    // Reaching the total reports 100 and also raises it, 200 + 20 = 220, so a count that runs on
    // drops below 100 again: 211 of 220 is 95.9, cut to 95.
    EXPECT_EQ(p.update(200, &reached), 100);
    EXPECT_TRUE(reached);
    EXPECT_EQ(p.total, 220); // raised by a tenth
    EXPECT_EQ(p.update(211, &reached), 95);
    EXPECT_FALSE(reached);

    // Counts whose count x 100 would overflow 32 bits.
    p.start(int64_t(3000000000));
    EXPECT_EQ(p.update(int64_t(1500000000), &reached), 50);
    p.extendTotal(10); // never lowers
    EXPECT_EQ(p.total, int64_t(3000000000));
    p.extendTotal(int64_t(6000000000));
    // The total has doubled, so the same count falls from 50 to 25. A lower percentage is a change
    // too and is returned.
    EXPECT_EQ(p.update(int64_t(1500000000), &reached), 25);
}

TEST_F(FrameStatesTest, ProgressFormReplacesThePanesUntilTheTotal) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    QProgressBar *bar = frame()->progressBar();
    // The progress form takes over the status bar: the bar and its label, read as pane 0, are
    // shown and the ordinary panes hidden.
    startProgress(200, "Reading");
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(frame()->findChild<QLabel *>("pane263")->isHidden());
    EXPECT_EQ(frame()->statusPaneText(0), "Reading");
    EXPECT_EQ(updateProgress(50), 25);
    EXPECT_EQ(bar->value(), 25);
    EXPECT_EQ(updateProgress(51), 0);
    simSettings.currentTime = 9;
    updateStatusPane(266); // the panes wait while the progress form shows
    EXPECT_NE(frame()->statusPaneText(266), "9");
    // Reaching the total closes the form without a further call, and the panes come back with
    // current values: the 9 set meanwhile appears although its own update was held back.
    EXPECT_EQ(updateProgress(200), 100);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(frame()->findChild<QLabel *>("pane263")->isHidden());
    EXPECT_EQ(frame()->statusPaneText(266), "9");
    EXPECT_EQ(frame()->statusPaneText(0), "");

    startProgress(0, "Nothing");
    EXPECT_EQ(updateProgress(5), 0);
    EXPECT_FALSE(bar->isHidden()); // a total of 0 never hides the bar
    // With a total of 0 no percentage is ever reached, so the caller has to take the bar away
    // itself.
    showProgressBar(false);
    EXPECT_TRUE(bar->isHidden());
}

// ---- Faces and value tips around a run -------------------------------------------------

namespace {
// Records the face text of a block each time its window paints.
class FacePaints : public QObject {
  public:
    explicit FacePaints(Node *node) : node_(node) {}
    // An event filter runs before the widget handles the event, so the text is taken as the paint
    // is about to begin. Returning false lets the widget paint as usual.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            texts.push_back(std::string(getNodeText(node_)) +
                            (isSimulationActive() ? " running" : ""));
        return false;
    }
    std::vector<std::string> texts;

  private:
    // Borrowed from the diagram: the filter has to be removed before the node goes away.
    Node *node_;
};
} // namespace

TEST_F(FrameStatesTest, GainFaceShowsTheEnteredValueBeforeDuringAndAfterGo) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    // A hidden window gets no paint events, and the filter would record nothing.
    frame()->show();
    Node *gain = nodeNamed("scaled");
    ASSERT_NE(gain, nullptr);
    QWidget *face = tn::ui::windowWidget(gain->window);
    ASSERT_NE(face, nullptr);
    FacePaints paints(gain);
    face->installEventFilter(&paints);
    face->repaint();
    // Go as the menu gives it, paints of the run included; then a repaint.
    ASSERT_EQ(frame()->OnCommand(ID_GO), 1);
    EXPECT_TRUE(lastRunStarted());
    face->repaint();
    face->removeEventFilter(&paints);
    // Without a recorded paint the loop below would pass with nothing checked.
    ASSERT_FALSE(paints.texts.empty());
    for (const std::string &text : paints.texts)
        EXPECT_TRUE(text == "0.25" || text == "0.25 running") << text;
    EXPECT_STREQ(getNodeText(gain), "0.25");
}

TEST_F(FrameStatesTest, StateBlockTabsShowTheirValuesAfterARun) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    ASSERT_EQ(frame()->OnCommand(ID_GO), 1);
    Node *area = nodeNamed("area");     // the integrator
    Node *scaled = nodeNamed("scaled"); // the gain feeding it
    ASSERT_TRUE(area && scaled);
    // An input tab has no value of its own to compare with, so the integrator's input is checked
    // against the output of the gain wired to it. The values are copied here, after the run has
    // ended.
    struct Case {
        const char *what;
        Wart *tab;
        double value;
    } cases[] = {
        {"integrator output", static_cast<Wart *>(area->outputs.items[0]), area->output.v.d},
        {"integrator input", static_cast<Wart *>(area->inputs.items[0]), scaled->output.v.d},
        {"gain output", static_cast<Wart *>(scaled->outputs.items[0]), scaled->output.v.d},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string tip = formatWartValue(c.tab, nullptr);
        // Checked before the number is parsed: strtod gives 0 for text that is not a number, which
        // could pass for a real value of 0.
        ASSERT_EQ(tip.find("Not executed"), std::string::npos) << tip;
        // strtod reads the leading number and ignores what follows it in the tip.
        EXPECT_NEAR(std::strtod(tip.c_str(), nullptr), c.value, 1e-9) << tip;
    }
}

// ---- A bezel sized by the user ---------------------------------------------------------

TEST_F(FrameStatesTest, BezelSizedThroughItsWindowKeepsThatSize) {
    // Sizing changes the diagram: the test works on a copy of it.
    std::filesystem::copy_file(appData("bezel.tnx"), work / "bezel.tnx");
    ASSERT_TRUE(start({"-nb", (work / "bezel.tnx").string()}));
    frame()->show();
    Node *bezel = nodeNamed("panel");
    ASSERT_NE(bezel, nullptr);
    QWidget *window = tn::ui::windowWidget(bezel->window);
    ASSERT_NE(window, nullptr);
    // The second size is narrower but taller than the first, so shrinking and growing are both
    // covered.
    for (QSize wanted : {QSize(300, 200), QSize(180, 260)}) {
        SCOPED_TRACE(wanted.width());
        window->resize(wanted); // as the user drags its frame
        QCoreApplication::processEvents();
        // Sized again from its record (a repaint, a font change): no growth.
        for (int round = 0; round < 2; ++round) {
            updateNodeSize(bezel);
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), wanted);
            // The node's own rectangle must agree with the window, with right exclusive: the width
            // is right - left, with nothing added.
            EXPECT_EQ(bezel->rect.right - bezel->rect.left, wanted.width());
        }
    }
    // The program going away asks nothing and leaves the file as it was.
    boxes.clear();
    app.reset();
    EXPECT_FALSE(asked("Save changes"));
    // The copy is compared by length with the file it was made from, which was not opened here.
    EXPECT_EQ(QFile(QString::fromStdString((work / "bezel.tnx").string())).size(),
              QFile(QString::fromStdString(appData("bezel.tnx"))).size());
}

// ---- Start-up preference ---------------------------------------------------------------

TEST_F(FrameStatesTest, ReloadLastDiagramPreferenceOpensTheMostRecentDiagram) {
    // The flags are written in hexadecimal: 80000 is 1 shifted left by 19, and 1b0027 contains it,
    // since its digit b is 8 + 2 + 1. 27 sets only low bits, and zz has no hexadecimal digits, so
    // both leave the preference off.
    struct Case {
        const char *ini; // section "Tarnis" of the ini file
        bool reopens;
    } cases[] = {
        {"", false},
        {"[Tarnis]\nstateFlags=80000\n", true},  // bit 19 alone
        {"[Tarnis]\nstateFlags=1b0027\n", true}, // among others
        {"[Tarnis]\nstateFlags=27\n", false},    // other bits only
        {"[Tarnis]\nstateFlags=zz\n", false},    // not a number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        // Set in each case, so that the flag alone decides whether the diagram comes back.
        openAppProfile()->setValue("Recent File List/File1",
                                   QString::fromStdString(shelltest::fixtureDiagram()));
        EXPECT_EQ(reloadLastDiagramPreference(), c.reopens);
        ASSERT_TRUE(start({"-nb"}));
        QMdiSubWindow *child = frame()->activeDiagramFrame();
        // A frame is expected in both cases; only its title and its blocks tell a reopened diagram
        // from the one the program starts with.
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->windowTitle() == "my model.tnx", c.reopens)
            << child->windowTitle().toStdString();
        EXPECT_EQ(nodeNamed("area") != nullptr, c.reopens);
        app.reset();
        dropClosedFrames();
        // The options are global and outlive the program object, so what one case's ini file set
        // would carry over into the next.
        AppOptions = 0;
    }
}

// ---- Where new frames go ---------------------------------------------------------------

TEST(CascadeFrameRect, StepsDownAndRightInsideTheAreaAndStartsAgain) {
    // The offset is the index, wrapped at the number of places, times the step of 20. The tighter
    // direction sets that number: the width would allow (900 - 640) / 20 + 1 = 14 places but the
    // height only 8, so index 8 wraps to 0.
    struct Case {
        int index;
        QSize wanted, area;
        QRect expected;
    } cases[] = {
        {0, {640, 420}, {900, 560}, {0, 0, 640, 420}},
        {1, {640, 420}, {900, 560}, {20, 20, 640, 420}},
        {7, {640, 420}, {900, 560}, {140, 140, 640, 420}}, // (560 - 420) / 20 + 1 = 8 places
        {8, {640, 420}, {900, 560}, {0, 0, 640, 420}},     // back to the corner
        {3, {640, 420}, {500, 300}, {0, 0, 500, 300}},     // cut to the area: one place
        {2, {640, 420}, {0, 0}, {0, 0, 640, 420}},         // not laid out yet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        QRect placed = cascadeFrameRect(c.index, c.wanted, c.area, 20);
        EXPECT_EQ(placed, c.expected);
        // An empty area contains no rectangle, so for a frame placed before the layout only the
        // expected position is checked.
        if (!c.area.isEmpty()) {
            EXPECT_TRUE(QRect(QPoint(0, 0), c.area).contains(placed));
        }
    }
}
