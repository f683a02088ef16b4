/*
 * Shows and drives the run of the active diagram from one modeless window. A click goes through
 * sendControlPanelCommand, which may turn it into another command, then runCommand, which calls
 * the engine inside a guarded frame; afterwards the buttons are set anew from the run's state. In
 * the other direction, the run loop reaches the window through the hooks set by
 * installControlPanelHooks. Both directions share the one panel pointer, and controls are found by
 * their "controlId" property, so the refreshing code does nothing while the panel is closed.
 */
#include "tarnis32/app/control_panel.h"
#include "tarnis32/app/guarded_command.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/sim/expr/cint.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cstdio>

namespace {

// The dialog deletes itself when closed, by its own title bar too, and QPointer then turns null,
// so a plain test of panel tells whether it is open.
QPointer<QDialog> panel;
// The second last handled by updateSimTimeDisplay; -1 differs from a first elapsed time of 0, so
// that one is not skipped.
int lastElapsed = -1;
bool runSeen = false; // a run was active at the last time display
// Tick second at which the current run was first seen; kept by currentStartTick.
int runStartTick = 0;

// Null when the panel is closed or the id belongs to a label, so callers test the result.
QPushButton *button(int id) { return qobject_cast<QPushButton *>(getControlPanelItem(id)); }

void setItemText(int id, const char *text) {
    if (auto *label = qobject_cast<QLabel *>(getControlPanelItem(id))) label->setText(QString::fromUtf8(text));
}

// The panel's commands act on the active diagram; without one they have
// nothing to run. Without a main frame the model's own diagram is the one.
bool diagramOpen() {
    if (CMainFrame *frame = getMainFrame()) return frame->activeDiagramFrame() != nullptr;
    return getRootCompound() != nullptr;
}

// A run command inside the guarded-command frame; a panic aborts the run.
void runCommand(int id) {
    if (!diagramOpen()) return;
    // During a run only Stop gets through; the others would start a second run inside the first.
    if (id != CP_STOP && isSimulationActive()) return;
    GuardedOutcome outcome;
    {
        // No permission for system, execl and exit: the parameter texts a run
        // evaluates come with the diagram.
        outcome = runGuardedCommand([id] {
            switch (id) {
            case CP_RESTART: startSimulation(); break;
            case CP_CONT: continueSimulation(); break;
            case CP_STEP: stepSimulation(); break;
            case CP_STOP: stopSimulation(2); break;
            case CP_RESET_SIM: vectorizeDiagram(); break;
            }
        });
    }
    // A panic ends the run with the executing block marked.
    if (outcome == GuardedOutcome::Aborted && id != CP_STOP) {
        // A panic inside Stop itself does not come here, as Stop is already ending the run.
        setBlockErr();
        abortSimulation();
    }
    appServices().updateStatusBar();
}

// Bit 1 of viewMode: 2 and 3 give true, 0, 1 and 4 give false.
bool statusBarShowsTime() { return programProfile().getInt("Tarnis", "viewMode", 0) & 2; }

QDialog *makePanel() {
    QWidget *owner = getMainFrame();
    auto *dialog = new QDialog(owner, Qt::Tool);
    dialog->setObjectName("controlPanel");
    dialog->setWindowTitle("Simulation Control");
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *grid = new QGridLayout(dialog);
    struct ButtonRow {
        int id;
        const char *text;
    } buttons[] = {{CP_RESTART, "Restart"}, {CP_STOP, "&Stop"}, {CP_CONT, "&Cont"}, {CP_STEP, "S&tep"}};
    int column = 0;
    for (const ButtonRow &row : buttons) {
        auto *b = new QPushButton(QString::fromUtf8(row.text), dialog);
        b->setProperty("controlId", row.id);
        // Without this a QPushButton in a dialog becomes the default one on focus, and Enter would
        // press it.
        b->setAutoDefault(false);
        // The id is captured by value because row is gone when the click comes; the dialog as
        // context ends the connection with it.
        QObject::connect(b, &QPushButton::clicked, dialog, [id = row.id] { sendControlPanelCommand(id, 0); });
        grid->addWidget(b, 0, column++);
    }
    grid->addWidget(new QLabel("Sim Time:", dialog), 1, 0);
    auto *simTime = new QLabel(dialog);
    simTime->setProperty("controlId", int(CP_SIM_TIME));
    grid->addWidget(simTime, 1, 1, 1, 3);
    grid->addWidget(new QLabel("Real Time:", dialog), 2, 0);
    auto *realTime = new QLabel(dialog);
    realTime->setProperty("controlId", int(CP_REAL_TIME));
    grid->addWidget(realTime, 2, 1, 1, 3);
    return dialog;
}

// Gives the start tick whose distance from now is the real time to show. The first call in a run
// fixes it at now, so the count begins at 0. Outside a run it is set back by the run's elapsed
// seconds: at tick 100 after a run of 12 seconds it is 88, and the display stays at 12.
int currentStartTick() {
    int now = getTickSeconds(nullptr);
    if (isSimulationActive()) {
        if (!runSeen) runStartTick = now;
        runSeen = true;
    } else {
        // Cleared so that the next run takes a fresh start tick.
        runSeen = false;
        runStartTick = now - getElapsedRunSeconds();
    }
    return runStartTick;
}

} // namespace

QDialog *getControlPanel() { return panel.data(); }

QWidget *getControlPanelItem(int id) {
    if (!panel) return nullptr;
    // A child without the property reads as 0, which is none of the CP_ ids.
    for (QWidget *w : panel->findChildren<QWidget *>())
        if (w->property("controlId").toInt() == id) return w;
    return nullptr;
}

void toggleControlPanel() {
    if (panel) {
        panel->close();
        // Cleared at once, since the deletion asked for by closing may come later.
        panel = nullptr;
        return;
    }
    // Set before the calls below, which find the controls through panel.
    panel = makePanel();
    updateControlPanelButtons();
    setItemText(CP_REAL_TIME, "0");
    panel->show();
}

void updateControlPanelButtons() {
    if (!panel) return;
    bool active = isSimulationActive() != 0;
    bool diagram = diagramOpen();
    if (QPushButton *b = button(CP_STEP))
        b->setEnabled(diagram && !(simSettings.currentTime >= simSettings.endTime) && !active);
    if (QPushButton *b = button(CP_CONT)) b->setEnabled(diagram && canContinueSim());
    if (QPushButton *b = button(CP_STOP)) b->setEnabled(diagram && active);
    if (QPushButton *b = button(CP_RESTART)) {
        b->setEnabled(diagram && !active);
        b->setText(simSettings.currentTime != simSettings.startTime ? "Reset" : "Go");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", simSettings.currentTime);
    setItemText(CP_SIM_TIME, text);
}

void sendControlPanelCommand(int id, int notification) {
    if (id != CP_STEP && id != CP_RESTART && id != CP_STOP && id != CP_CONT && id != CP_RESET_SIM) return;
    if (notification != 0 && notification != 4) return;
    // Away from the start time a Restart first resets: with start 0 and current time 2.5 the click
    // runs vectorizeDiagram, not startSimulation. A checkpointed state is started as it stands.
    if (id == CP_RESTART && simSettings.currentTime != simSettings.startTime && !simSettings.checkpointed)
        id = CP_RESET_SIM;
    if (notification == 0) runCommand(id);
    updateControlPanelButtons();
}

void updateSimTimeDisplay(int startTick, bool force) {
    // Called every step: the second is compared before the settings are read.
    int elapsed = getTickSeconds(nullptr) - startTick;
    if (!force && elapsed == lastElapsed) return;
    // Noted even when nothing is showing the time, so the profile behind statusBarShowsTime is
    // read at most once a second unless forced.
    lastElapsed = elapsed;
    if (!panel && !statusBarShowsTime()) return;
    appServices().updateStatusBar();
    if (!panel) return;
    // A current time before the start is shown as the start time.
    double shown = simSettings.currentTime < simSettings.startTime ? simSettings.startTime : simSettings.currentTime;
    char text[32];
    std::snprintf(text, sizeof text, "%g", shown);
    setItemText(CP_SIM_TIME, text);
    std::snprintf(text, sizeof text, "%d", elapsed);
    setItemText(CP_REAL_TIME, text);
}

void enableControlPanel(bool enable) {
    if (panel) panel->setEnabled(enable);
}

void installControlPanelHooks() {
    RunControlHooks &hooks = runControlHooks();
    hooks.updateSimTimeDisplay = [] { updateSimTimeDisplay(currentStartTick(), false); };
    hooks.controlPanelOpen = [] { return !panel.isNull(); };
    hooks.refreshControlPanel = updateControlPanelButtons;
}
