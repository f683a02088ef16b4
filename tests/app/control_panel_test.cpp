// The simulation control panel: its controls, the button states a run
// gives them, its run commands and the time displays the run loop refreshes.
#include "engine/run_test_fixture.h"

#include "tarnis32/app/control_panel.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/text_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Qt allows one application object per process, so one that exists is used as it is. QApplication
// keeps references to argc and argv, which therefore must be static, and the object is never
// deleted, so it outlives every test.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tn_app_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The source puts out the current time and the sink does nothing: the smallest wired pair that
// gives a run something to step.
void sourceStep(Node *block) { block->output.v.d = simSettings.currentTime; }
void sinkStep(Node *) {}

class ControlPanelTest : public runtest::RunFixture {
  protected:
    // Order matters: widgets need the application first, the panel's hooks go in once the run
    // fixture is set up, and the panel is opened last, over a diagram that is already wired.
    void SetUp() override {
        ensureApplication();
        RunFixture::SetUp();
        installControlPanelHooks();
        wire(makeTestBlock(sourceStep, 0, 1), makeTestBlock(sinkStep, 1, 0));
        toggleControlPanel();
        ASSERT_NE(getControlPanel(), nullptr);
    }
    void TearDown() override {
        // A toggle opens a closed panel, so it is called only when the test has left the panel
        // open.
        if (getControlPanel()) toggleControlPanel();
        QCoreApplication::processEvents();
        RunFixture::TearDown();
    }
    // The cast gives null for a missing control or one of another kind, so the first test checks
    // each button before using it.
    static QPushButton *button(int id) { return qobject_cast<QPushButton *>(getControlPanelItem(id)); }
    static QString text(int id) {
        if (auto *label = qobject_cast<QLabel *>(getControlPanelItem(id))) return label->text();
        // No real label shows this text, so a missing one fails the comparison instead of crashing
        // the test.
        return "<none>";
    }
};

} // namespace

TEST_F(ControlPanelTest, OpensWithItsControlsAndClosesOnTheSecondToggle) {
    QDialog *panel = getControlPanel();
    EXPECT_EQ(panel->windowTitle(), "Simulation Control");
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(panel->isVisible());
    struct Row {
        int id;
        const char *text;
    } rows[] = {{CP_RESTART, "Go"}, {CP_STOP, "&Stop"}, {CP_CONT, "&Cont"}, {CP_STEP, "S&tep"}};
    for (const Row &row : rows) {
        ASSERT_NE(button(row.id), nullptr) << row.id;
        EXPECT_EQ(button(row.id)->text(), row.text);
    }
    EXPECT_EQ(text(CP_SIM_TIME), "0");
    EXPECT_EQ(text(CP_REAL_TIME), "0");
    EXPECT_TRUE(runControlHooks().controlPanelOpen());

    toggleControlPanel();
    EXPECT_EQ(getControlPanel(), nullptr);
    EXPECT_EQ(getControlPanelItem(CP_STEP), nullptr);
    EXPECT_FALSE(runControlHooks().controlPanelOpen());
    sendControlPanelCommand(CP_STEP, 4); // closed: nothing to update
    updateSimTimeDisplay(0, true);
}

TEST_F(ControlPanelTest, ButtonsFollowTheRunState) {
    struct Case {
        double current;
        bool step, cont, stop, restart;
        const char *restartText;
    } cases[] = {
        {0, true, false, false, true, "Go"},
        {0.5, true, true, false, true, "Reset"},
        {1, false, false, false, true, "Reset"}, // at the end time
    };
    // The time is set by hand and no run is active, so Stop stays disabled in each case. At 0
    // there is nothing to continue; at 0.5 Step and Continue are both open; at the end time of 1
    // only the restart button is left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        simSettings.currentTime = c.current;
        updateControlPanelButtons();
        EXPECT_EQ(button(CP_STEP)->isEnabled(), c.step);
        EXPECT_EQ(button(CP_CONT)->isEnabled(), c.cont);
        EXPECT_EQ(button(CP_STOP)->isEnabled(), c.stop);
        EXPECT_EQ(button(CP_RESTART)->isEnabled(), c.restart);
        EXPECT_EQ(button(CP_RESTART)->text(), c.restartText);
    }
}

TEST_F(ControlPanelTest, ClicksRunTheRunCommands) {
    // The first step only carries out the start instant, so the time stays 0; the second moves on
    // by one step to 0.1.
    button(CP_STEP)->click(); // the start instant
    EXPECT_EQ(simSettings.currentTime, 0);
    button(CP_STEP)->click();
    EXPECT_NEAR(simSettings.currentTime, 0.1, 1e-9);
    EXPECT_EQ(button(CP_RESTART)->text(), "Reset");
    EXPECT_EQ(text(CP_SIM_TIME), "0.1");

    // Restart of a run that went on resets it to the start time.
    button(CP_RESTART)->click();
    EXPECT_EQ(simSettings.currentTime, 0);
    EXPECT_EQ(button(CP_RESTART)->text(), "Go");

    // The run is over when the click returns, so the end time and the idle state can be checked at
    // once.
    button(CP_RESTART)->click();
    EXPECT_NEAR(simSettings.currentTime, 1, 1e-9);
    EXPECT_FALSE(isSimulationActive());
    EXPECT_TRUE(services.boxes.empty()); // no end message while the panel is open
    EXPECT_FALSE(button(CP_STEP)->isEnabled());
}

TEST_F(ControlPanelTest, RestartOfACheckpointedDiagramRunsAgain) {
    // The time and the flag are set without a run. A plain restart at 0.5 would reset the time to
    // 0, as the test above shows, but with the checkpoint flag the run goes on and leaves a time
    // other than 0.
    simSettings.currentTime = 0.5;
    simSettings.checkpointed = 1;
    services.answer = IDNO;
    sendControlPanelCommand(CP_RESTART, 0);
    EXPECT_NE(simSettings.currentTime, 0); // not reset to the start time
}

TEST_F(ControlPanelTest, NotificationsOtherThanAClickOnlyUpdateOrAreIgnored) {
    simSettings.currentTime = 0.5;
    // The second argument is the notification: 1 is ignored, 4 only refreshes the buttons, and 0
    // is a click. So the text stays "Go" after the first call, turns to "Reset" after the second
    // with the time still 0.5, and only the third resets the time.
    sendControlPanelCommand(CP_RESET_SIM, 1);
    EXPECT_EQ(button(CP_RESTART)->text(), "Go"); // ignored: not updated
    sendControlPanelCommand(CP_RESET_SIM, 4);
    EXPECT_EQ(simSettings.currentTime, 0.5);
    EXPECT_EQ(button(CP_RESTART)->text(), "Reset");
    sendControlPanelCommand(CP_RESET_SIM, 0);
    EXPECT_EQ(simSettings.currentTime, 0);
    sendControlPanelCommand(42, 0); // not a panel command
    EXPECT_EQ(simSettings.currentTime, 0);
}

TEST_F(ControlPanelTest, TimeDisplaysShowSimulatedAndElapsedSeconds) {
    // The display takes the second at which the run began and shows the difference from now, so
    // now - 7 reads as 7 elapsed seconds.
    int now = getTickSeconds(nullptr);
    simSettings.startTime = 2;
    simSettings.currentTime = 1; // below the start: the start time is shown
    updateSimTimeDisplay(now - 7, true);
    EXPECT_EQ(text(CP_SIM_TIME), "2");
    EXPECT_EQ(text(CP_REAL_TIME), "7");

    // Unforced with the same elapsed seconds: nothing changes.
    simSettings.currentTime = 3;
    updateSimTimeDisplay(now - 7, false);
    EXPECT_EQ(text(CP_SIM_TIME), "2");
    // Forcing skips the comparison of elapsed seconds, so the time of 3 that was held back above
    // now reaches the label.
    updateSimTimeDisplay(now - 7, true);
    EXPECT_EQ(text(CP_SIM_TIME), "3");

    enableControlPanel(false);
    EXPECT_FALSE(getControlPanel()->isEnabled());
    enableControlPanel(true);
    EXPECT_TRUE(getControlPanel()->isEnabled());
}
