#include "tarnis32/app/view_commands.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/text_helpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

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
    ID_CODE_GEN = 213,
    ID_SNAP_STATES = 247,
    ID_PRESENTATION_MODE = 238,
    // The top-level entry the editing state greys (Blocks).
    kEditingMenuEntry = 5,
};

bool selectionEmpty() {
    List *selection = getSelection();
    return !selection || selection->count == 0;
}

bool editingLocked() { return isBlockReadOnly() || isBlockDisplayMode(); }

} // namespace

int viewCommandState(int id) {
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
    default:
        break;
    }
    if (id >= 201 && id <= 208 && id != ID_PASTE) return !editingLocked() && !selectionEmpty() && !running;
    return -1;
}

bool isViewOwnCommand(int id) { return id == ID_CREATE_COMPOUND; }

int runViewOwnCommand(int id) {
    switch (id) {
    case ID_CREATE_COMPOUND:
        runGuardedCommand([] { makeCompoundFromSelection(nullptr); });
        updateEditMenu();
        return 1;
    default:
        return 0;
    }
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
