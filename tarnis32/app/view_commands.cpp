#include "tarnis32/app/view_commands.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/edit_commands.h"
#include "tarnis32/app/view_modes.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/preferences.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/text_helpers.h"

#include "tarnis32/app/diagram_view.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"

#include <QAction>
#include <QWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <optional>
#include <vector>

namespace {

enum : int {
    ID_ADD_CONNECTOR = 221,
    ID_REMOVE_CONNECTOR = 223,
    ID_BLOCK_PROPERTIES = 230,
    ID_EDIT_218 = 218,
    ID_COPY = 202,
    ID_PASTE = 203,
    ID_CREATE_COMPOUND = 207,
    ID_OPTIMIZE_PROPERTIES = 110,
    ID_SIM_PROPERTIES = 212,
    ID_PREFERENCES = 233,
    ID_CODE_GEN = 213,
    ID_SNAP_STATES = 247,
    ID_PRESENTATION_MODE = 238,
    ID_REPAINT = 219,
    ID_MATHCAD_NEW = 620,
    ID_MATHCAD_FROM_FILE = 625,
    // The top-level menu entry (the sixth) the editing state greys.
    kEditingMenuEntry = 5,
};

bool selectionEmpty() {
    List *selection = getSelection();
    return !selection || selection->count == 0;
}

bool editingLocked() { return isBlockReadOnly() || isBlockDisplayMode(); }

ViewRunHooks runHooks;

// The frames of the other diagrams, greyed while Go runs; given back in
// every case, also to frames that a nested command left alone.
class OtherFramesDisabled {
  public:
    explicit OtherFramesDisabled(CMainFrame *frame) {
        if (!frame) return;
        QMdiSubWindow *active = frame->activeDiagramFrame();
        auto *area = active ? active->mdiArea() : nullptr;
        if (!area) return;
        for (QMdiSubWindow *window : area->subWindowList())
            if (window != active && window->isEnabled()) {
                window->setEnabled(false);
                disabled_.push_back(window);
            }
    }
    ~OtherFramesDisabled() {
        for (const QPointer<QMdiSubWindow> &window : disabled_)
            if (window) window->setEnabled(true);
    }
    OtherFramesDisabled(const OtherFramesDisabled &) = delete;
    OtherFramesDisabled &operator=(const OtherFramesDisabled &) = delete;

  private:
    std::vector<QPointer<QMdiSubWindow>> disabled_;
};

// The run itself: a panic unwinds to here. The engine has reported the
// cause, so a failed run shows nothing more. Blocks the run redraws (the
// type check at its start redraws each one) are painted at the run's next
// pump, together: one at a time each paint works over all its siblings.
bool runUnwinding(const std::function<void()> &work) {
    CommandFrame busy;
    RedrawsDeferred soon;
    try {
        work();
        return true;
    } catch (...) {
        return false;
    }
}

void runOptimizationOrSay() {
    if (runHooks.runOptimization)
        runHooks.runOptimization();
    else
        appServices().messageBox("Optimization is not available in this version", getProductName(),
                                 MB_OK | MB_ICONINFORMATION);
}

} // namespace

int viewCommandChecked(int id) {
    if (int checked = editCommandChecked(id); checked >= 0) return checked;
    return viewModeChecked(id);
}

int viewCommandState(int id) {
    if (int state = viewModeState(id); state >= 0) return state;
    if (int state = editCommandState(id); state >= 0) return state;
    bool running = isSimulationActive() != 0;
    switch (id) {
    case ID_SINGLE_STEP:
    case ID_GO:
        return !running;
    case ID_STOP:
        return running;
    case ID_CONTINUE:
        return canContinueSim() && !running;
    case ID_ADD_FILE:
        return !running && !isBlockReadOnly();
    case ID_ADD_CONNECTOR:
    case ID_REMOVE_CONNECTOR:
    case ID_BLOCK_PROPERTIES:
    case ID_EDIT_218:
        return !running && !editingLocked();
    case ID_OPTIMIZE_PROPERTIES:
    case ID_SIM_PROPERTIES:
    case ID_CODE_GEN:
    case ID_SNAP_STATES:
        return !running && !isBlockDisplayMode();
    case ID_COPY:
        return !selectionEmpty() && (editingLocked() || !running);
    case ID_PRESENTATION_MODE:
        return 1;
    case ID_MATHCAD_NEW:
    case ID_MATHCAD_FROM_FILE:
        return !running && !editingLocked();
    default:
        break;
    }
    if (id >= 201 && id <= 208 && id != ID_PASTE) return !editingLocked() && !selectionEmpty() && !running;
    return -1;
}

namespace {

// The help commands of the view: the request and its datum.
struct HelpCommand {
    int id, code;
    uintptr_t datum;
};
const HelpCommand kHelpCommands[] = {
    {151, HELP_DEFAULT, 0},     {152, HELP_KEYWORD, reinterpret_cast<uintptr_t>("Block Reference")},
    {153, HELP_DIALOG, 7},      {154, HELP_DIALOG, 9},
    {155, HELP_DIALOG, 8},      {605, HELP_INDEX, 0},
};

const HelpCommand *helpCommand(int id) {
    for (const HelpCommand &c : kHelpCommands)
        if (c.id == id) return &c;
    return nullptr;
}

void snapStatesAfterAsking() {
    int answer = appServices().messageBox(
        "This action will set initial conditions of integrator,delay, and transfer functions to "
        "current state values. Continue?",
        getProductName(), MB_OKCANCEL | MB_ICONQUESTION);
    if (answer == IDOK) runGuardedCommand([] { snapStates(); });
}

} // namespace

// Simulation Properties: after OK the diagram is modified and the
// preferences it holds are in force.
int runSimPropertiesCommand() {
    auto sheet = mainFrameHooks().simPropertiesSheet;
    if (!sheet) return 0;
    if (sheet() != IDOK) return 1;
    diagramModified = true;
    applyPreferences(1);
    appServices().updateStatusBar();
    return 1;
}

// Preferences: an autosave interval of 0 shows as 5; after OK the
// autosave timer starts again with the new interval.
int runPreferencesCommand() {
    auto sheet = mainFrameHooks().preferencesSheet;
    if (!sheet) return 0;
    if (simSettings.autosaveMinutes == 0) simSettings.autosaveMinutes = 5;
    if (sheet() != IDOK) return 1;
    diagramModified = true;
    if (CTarnisvcApp *app = theApp()) app->startAutosaveTimer();
    return 1;
}

bool isViewOwnCommand(int id) {
    if (id == ID_SIM_PROPERTIES) return mainFrameHooks().simPropertiesSheet != nullptr;
    if (id == ID_PREFERENCES) return mainFrameHooks().preferencesSheet != nullptr;
    return isViewModeCommand(id) || isEditCommand(id) || id == ID_CREATE_COMPOUND || id == ID_SNAP_STATES || id == ID_REPAINT || helpCommand(id) ||
           id == ID_MATHCAD_NEW || id == ID_MATHCAD_FROM_FILE;
}

int runViewOwnCommand(int id) {
    if (isViewModeCommand(id)) return runViewModeCommand(id);
    if (isEditCommand(id)) return runEditCommand(id);
    if (const HelpCommand *help = helpCommand(id)) {
        showHelp(getCanvasWidget(), help->code, help->datum);
        return 1;
    }
    switch (id) {
    case ID_MATHCAD_NEW:
    case ID_MATHCAD_FROM_FILE:
        // The class of "Mathcad" is looked up first and is never found
        // here: no block is made for an object that cannot be created.
        insertMathcadObject(getCanvasView(), nullptr);
        return 1;
    case ID_SIM_PROPERTIES:
        return runSimPropertiesCommand();
    case ID_PREFERENCES:
        return runPreferencesCommand();
    case ID_CREATE_COMPOUND:
        runGuardedCommand([] { makeCompoundFromSelection(nullptr); });
        updateEditMenu();
        return 1;
    case ID_SNAP_STATES:
        snapStatesAfterAsking();
        return 1;
    case ID_REPAINT:
        redrawCanvas();
        return 1;
    default:
        return 0;
    }
}

ViewRunHooks &viewRunHooks() { return runHooks; }

int runFromView(int id) {
    if (isSimulationActive()) return 0;
    CMainFrame *frame = getMainFrame();
    std::optional<OtherFramesDisabled> others;
    if (id == ID_GO) others.emplace(frame);
    setSimRunning(1);
    runAppIdle();
    bool completed = runUnwinding([id] {
        if (id == ID_GO && (AppOptions & AO_OPTIMIZE))
            runOptimizationOrSay();
        else if (id == ID_GO)
            startSimulation();
        else if (id == ID_CONTINUE)
            continueSimulation();
        else
            stepSimulation();
    });
    if (!completed) {
        setBlockErr();
        abortSimulation();
        fileClose();
        if (CTarnisvcView *view = getCanvasView()) view->setEnabled(true);
    }
    // The run is over when its command returns, however it ended.
    setSimRunning(0);
    others.reset();
    runAppIdle();
    if (frame) frame->updateStatusBar();
    if (theApp()) theApp()->setExitStatus(completed ? theApp()->getExitStatus() : 2);
    return 1;
}

void updateEditMenu() {
    CMainFrame *frame = getMainFrame();
    if (!frame || !frame->activeDiagramFrame() || isDiagramLoading()) return;
    QList<QAction *> entries = frame->menuBar()->actions();
    if (entries.size() < 2 || !entries[1]->menu()) return;
    if (entries.size() > kEditingMenuEntry)
        entries[kEditingMenuEntry]->setEnabled(!editingLocked() && !isSimulationActive());
    updateEditMenus(0);
    frame->updateCommandStates();
}
