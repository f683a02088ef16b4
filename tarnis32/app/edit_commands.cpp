/*
 * Runs the edit commands and tells the menus which of them are available. A command passes from
 * runEditCommand through editCommandState to the function that does the work, mostly inside
 * runGuardedCommand, and ends in afterEdit, which redraws and updates the menus. Paste and Add
 * File take two steps: an outline is first attached to the mouse, and the hooks set by
 * installEditCommandHooks later finish the placement at the chosen point.
 */
#include "tarnis32/app/edit_commands.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/clipboard.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/undo_journal.h"

#include <QAction>
#include <QCursor>
#include <QMdiSubWindow>
#include <QWidget>

#include <filesystem>

namespace {

// Values that beginOutlinePlacement stores in the view's mouse mode: 4 while pasted blocks wait
// for their place, 5 while blocks added from a file do.
constexpr int kModePaste = 4;
constexpr int kModeAdded = 5;

bool running() {
    return isSimulationActive() != 0;
}

bool pasteEnabled() {
    if (running() || isBlockDisplayMode() || isBlockReadOnly()) return false;
    // Either source will do: blocks already in the paste buffer, or diagram text on the clipboard.
    return hasClipboardBlocks() || clipboardHasDiagram();
}

// After an edit: the canvas shows it and the menus follow.
void afterEdit() {
    appServices().updateCanvas();
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
    updateEditMenu();
    refreshUndoMenuTexts();
}

// The track rectangle becomes bounds moved to the origin; the outline
// follows the mouse from where it is now, and the canvas holds the mouse
// until the click that places the blocks.
void beginOutlinePlacement(CTarnisvcView *view, const RECT &bounds, int mode) {
    // Only the size matters for the outline: bounds of 100,50 to 300,150 become 0,0 to 200,100.
    view->m_rcTrack = RECT{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    view->m_nMouseMode = mode;
    view->m_pPlacingNode = nullptr;
    QPoint at;
    if (CCanvasWidget *canvas = view->canvas()) {
        // The command may come from a menu, so the cursor can be outside the canvas and the mapped
        // point negative. Without a canvas the outline starts at 0,0 and no mouse is grabbed.
        at = canvas->mapFromGlobal(QCursor::pos());
        // Qt sends move events without a pressed button only when tracking is on, and the outline
        // has to follow a free mouse.
        canvas->setMouseTracking(true);
        canvas->grabMouse();
    }
    // Anchor and mouse start equal, so the first move is measured from where the outline was
    // drawn.
    view->m_ptMouse = view->m_ptAnchor = at;
    view->drawOutline(at);
}

void pasteAt(int x, int y) {
    runGuardedCommand([x, y] { pasteNodesAt(x, y); });
    afterEdit();
}

void placeAddedAt(int x, int y) {
    // The added blocks are already in the diagram, so placing them is only a move, whereas pasteAt
    // has yet to create its blocks.
    moveNewNodes(x, y);
    diagramModified = true;
    afterEdit();
}

// Ctrl+Shift drag of a block: its copy (names of variables resolved) in
// the current group.
Node *duplicateForDrag(Node *node) {
    Node *copy = copyNodeToGroup(node, 1);
    if (copy) diagramModified = true;
    return copy;
}

void setLabel(int id, const char *text) {
    CMainFrame *frame = getMainFrame();
    if (!frame) return;
    QString label = QString::fromLatin1(text);
    // Qt shows the part of an action's text after a tab as its shortcut, so "Undo Move\tCtrl+Z" is
    // reduced to "Undo Move". Each action registered under the id gets the same label.
    if (int tab = label.indexOf('\t'); tab >= 0) label.truncate(tab);
    for (QAction *action : frame->actionsOf(id))
        action->setText(label);
}

} // namespace

bool isEditCommand(int id) {
    switch (id) {
    case ID_EDIT_CLEAR:
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_EDIT_PASTE_LINK:
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
    case ID_EDIT_FLIP_VERTICAL:
    case ID_EDIT_FLIP_HORIZONTAL:
    case ID_CLOSE_VIEW:
        return true;
    default:
        return false;
    }
}

// Gives 1 for available, 0 for greyed and -1 for an id that is not handled here. runEditCommand
// relies on 0 meaning refuse, so a new command needs a case both here and in isEditCommand.
int editCommandState(int id) {
    bool selection = hasSelection();
    bool readOnly = isBlockReadOnly();
    switch (id) {
    case ID_EDIT_CLEAR:
    case ID_EDIT_CUT:
        return selection && !readOnly && !running();
    case ID_EDIT_COPY:
        // Copying leaves the diagram unchanged, so it is allowed in a read-only block and during a
        // run.
        return selection;
    case ID_EDIT_PASTE:
        return pasteEnabled();
    case ID_EDIT_PASTE_LINK:
    case ID_CLOSE_VIEW:
        return 1;
    case ID_EDIT_UNDO:
        return canUndo() && !running();
    case ID_EDIT_REDO:
        return canRedo() && !running();
    case ID_EDIT_FLIP_VERTICAL:
    case ID_EDIT_FLIP_HORIZONTAL:
        return selection && !readOnly;
    default:
        return -1;
    }
}

int editCommandChecked(int id) {
    if (id == ID_EDIT_PASTE_LINK) return hasSelection() ? 1 : 0;
    return -1;
}

// Returns 1 when the id belongs here, even if the command was greyed or did nothing, and 0 so that
// the caller can try elsewhere.
int runEditCommand(int id) {
    if (!isEditCommand(id)) return 0;
    // The menus may be stale: a command that is greyed now does nothing.
    if (editCommandState(id) == 0) return 1;
    CTarnisvcView *view = getCanvasView();
    switch (id) {
    case ID_EDIT_COPY:
        copySelectionToClipboard();
        break;
    case ID_EDIT_CUT:
        runGuardedCommand([] { cutOrClearSelection(UNDO_CUT); });
        diagramModified = true;
        break;
    case ID_EDIT_CLEAR:
        runGuardedCommand([] { cutOrClearSelection(UNDO_CLEAR); });
        diagramModified = true;
        break;
    case ID_EDIT_PASTE:
        // This only starts the placement; the blocks enter the diagram when pasteAt runs.
        if (view) beginPastePlacement(view);
        break;
    case ID_EDIT_PASTE_LINK:
        return 1;
    case ID_EDIT_UNDO:
        runGuardedCommand([] { undoAction(); });
        diagramModified = true;
        break;
    case ID_EDIT_REDO:
        runGuardedCommand([] { redoAction(); });
        diagramModified = true;
        break;
    case ID_EDIT_FLIP_VERTICAL:
        runGuardedCommand([] { flipSelectionVertical(); });
        break;
    case ID_EDIT_FLIP_HORIZONTAL:
        runGuardedCommand([] { flipSelectionHorizontal(); });
        break;
    case ID_CLOSE_VIEW:
        if (CMainFrame *frame = getMainFrame())
            if (QMdiSubWindow *window = frame->activeDiagramFrame()) window->close();
        // Returns before afterEdit, since closing a window is no edit.
        return 1;
    }
    afterEdit();
    return 1;
}

void refreshUndoMenuTexts() {
    const char *undo = getUndoMenuText();
    // A null or empty text from the journal falls back to the plain label.
    setLabel(ID_EDIT_UNDO, undo && undo[0] ? undo : "&Undo");
    const char *redo = getRedoMenuText();
    setLabel(ID_EDIT_REDO, redo && redo[0] ? redo : "&Redo");
}

bool beginPastePlacement(CTarnisvcView *view) {
    // Diagram text on the clipboard is tried first. If there is none or it cannot be read, blocks
    // already in the paste buffer are used, and false means neither source had anything.
    bool read = clipboardHasDiagram() && readClipboardDiagram();
    if (!read && !hasClipboardBlocks()) return false;
    RECT bounds;
    getPasteBufferBounds(&bounds);
    beginOutlinePlacement(view, bounds, kModePaste);
    return true;
}

void beginAddedBlocksPlacement(CTarnisvcView *view) {
    RECT bounds;
    getNewNodesBounds(&bounds);
    appServices().updateCanvas();
    beginOutlinePlacement(view, bounds, kModeAdded);
}

int addDiagramFile(const char *path) {
    // Has to be taken before reading, because collectNewNodes uses this count to tell the added
    // blocks from the old ones.
    int before = getCurrentNodeCount();
    std::error_code error;
    int result = 0;
    // A null, empty or missing path leads to the file dialog. The error code overload keeps a
    // failed lookup from throwing.
    if (!path || !path[0] || !std::filesystem::exists(path, error))
        result = openDiagramDlg(1);
    else {
        result = readDiagramAndSetUp(path, 1);
        chdirToDiagramDir();
    }
    if (result != 1) return 0;
    collectNewNodes(before);
    // A file that reads well but adds no blocks gives 0, as there is nothing to place.
    if (listCount(getNewNodes()) == 0) return 0;
    diagramModified = true;
    // Without a view the blocks stay where they were read, and the call still succeeds.
    if (CTarnisvcView *view = getCanvasView()) beginAddedBlocksPlacement(view);
    return 1;
}

// Has to run before the first drag copy or placement click, which reach this code only through
// these hooks.
void installEditCommandHooks() {
    ViewMouseHooks &hooks = viewMouseHooks();
    hooks.duplicateNode = duplicateForDrag;
    hooks.pasteNodesAt = pasteAt;
    hooks.moveNewNodes = placeAddedAt;
}
