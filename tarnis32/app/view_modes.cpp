/*
 * Carries out the diagram view's mode toggles and commands, looks up their check marks and enabled
 * states, and turns keys into cursor moves and clicks. A command id goes to runViewModeCommand,
 * which handles the toggles that modeBitOf knows first and the rest in a switch. Toggles flip a
 * bit in the shared view-mode byte and store it in the program profile. Tool commands only arm the
 * canvas view, and the work is done at the next click, when the view calls the function it was
 * given. Commands that change the diagram from here run inside runGuardedCommand where the code
 * wraps them.
 */
#include "tarnis32/app/view_modes.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

#include <filesystem>

namespace {

// An id added here also needs a case in isViewModeCommand and one in runViewModeCommand, or an
// entry in modeBitOf if it flips a view-mode bit.
enum : int {
    ID_BLOCK_LABELS = 115,
    ID_CONNECTOR_LABELS = 123,
    ID_DATA_TYPES = 124,
    ID_PRESENTATION_MODE = 238,
    ID_DISPLAY_MODE = 107,
    ID_RESET_SIM = 1585,
    ID_CLEAR_ERRORS = 262,
    ID_TOGGLE_TAG = 623,
    ID_GOTO_TAG = 624,
    ID_EXPLODE_COMPOUND = 638,
    ID_ZOOM_IN = 617,
    ID_ZOOM_OUT = 618,
    ID_WEB_UPDATES = 635,
    ID_SAVE_EMBEDDED = 632,
    ID_ENABLE_TAB_TOOL = 125,
    ID_TOGGLE_ENABLE_TAB = 606,
    ID_SELECT_LIN_REF_POINTS = 234,
    ID_SELECT_COMPENSATOR = 254,
    ID_SET_COMPENSATOR = 255,
};

constexpr const char *kSection = "Tarnis";

ProgramStarter webStarter = startProcess;

void repaintCanvas() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

// Walks the live list by index and reads the count again at each step, so fn must not add or
// remove nodes of the current group: a removal would make the walk skip the next one.
template <typename Fn> void forEachShown(Fn fn) {
    if (List *group = getCurrentGroup())
        for (uint32_t i = 0; i < group->count; ++i)
            if (auto *node = static_cast<Node *>(group->items[i])) fn(node);
}

// Zero means "not a toggle". isViewModeToggle, runViewModeCommand and viewModeChecked rest on
// that, so a mode needs a bit that is not zero.
int modeBitOf(int id) {
    switch (id) {
    case ID_PRESENTATION_MODE: return VM_PRESENTATION;
    case ID_BLOCK_LABELS: return VM_BLOCK_LABELS;
    case ID_CONNECTOR_LABELS: return VM_CONNECTOR_LABELS;
    case ID_DATA_TYPES: return VM_DATA_TYPE_COLOURS;
    default: return 0;
    }
}

void toggleDisplayMode() {
    simSettings.viewOptions ^= VIEW_DISPLAY_MODE;
    bool display = simSettings.viewOptions & VIEW_DISPLAY_MODE;
    updateEditMenu();
    // The compound on show keeps the mode in its own record too, so its flag is set to the new
    // state rather than flipped; the two cannot drift apart here.
    if (Node *shown = getCurrentCompound(); shown && shown->kind == KIND_COMPOUND && shown->typeRecord) {
        auto *record = static_cast<CompoundRecord *>(shown->typeRecord);
        record->flags = uint8_t(display ? record->flags | COMPOUND_OPTION_4 : record->flags & ~COMPOUND_OPTION_4);
    }
    AppServices &app = appServices();
    beginCanvasBulkChange();
    // Each block is hidden before it is moved home and shown only afterwards, so the move is not
    // made on a visible block.
    forEachShown([&](Node *node) {
        app.hideNode(node);
        moveAnimateHome(node);
        app.showNode(node);
    });
    endCanvasBulkChange();
    QWidget *canvas = getCanvasWidget();
    if (!canvas) return;
    canvas->update();
    // update() only schedules a paint, while repaint() paints before returning; leaving the mode
    // does both.
    if (!display) canvas->repaint();
}

void gotoTag() {
    Node *shown = getCurrentCompound();
    Node *next = findNextTaggedNode();
    // The search can land on the compound already on show. It is then run once more to get past
    // it, and if that finds nothing the first result stands.
    if (next && next == shown) {
        Node *after = findNextTaggedNode();
        if (after) next = after;
    }
    if (next) enterCompound(next);
}

void openWebUpdates() {
    std::string url = programProfile().getString(kSection, "webUpdatesUrl");
    if (url.empty()) {
        appServices().messageBox("No web updates address is set (\"webUpdatesUrl\" in tarnis.ini).",
                                 getProductName(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The argument vector starts with the program's own name, and the address follows as one
    // argument. A negative result from the starter means the browser was not started.
    if (webStarter("xdg-open", {"xdg-open", url}) < 0)
        appServices().messageBox(("Can't open " + url).c_str(), getProductName(), MB_OK | MB_ICONINFORMATION);
}

// Each embedded diagram is written to a temporary file beside its own file
// (a rename works only within one file system), which then replaces it.
// Blocks whose diagram is not loaded are left alone: writing nothing over
// their file would lose it.
void saveEmbeddedFiles() {
    AppServices &app = appServices();
    app.setWaitCursor(true);
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        auto *block = static_cast<Node *>(nodes->items[i]);
        if (!block || block->kind != KIND_EMBED || !block->typeRecord) continue;
        auto *embed = static_cast<EmbedRecord *>(block->typeRecord);
        Node *root = embed->root;
        if (!root || !embed->fileName[0]) continue;
        std::filesystem::path target = expandPathMacros(embed->fileName);
        // A relative name counts from the diagram's folder, not from the process's working
        // directory.
        if (target.is_relative()) target = std::filesystem::path(app.getDiagramDir()) / target;
        std::string stem = target.filename().string();
        // The stem ends at the first dot, not the last: "pump.v2.xyz" gives "pump", so the
        // temporary file is "pump.vtm".
        stem = stem.substr(0, stem.find('.'));
        std::filesystem::path temporary = target.parent_path() / (stem + ".vtm");
        // A file that can't be created is reported and skipped, so the other embedded diagrams are
        // still saved.
        if (!fileCreate(temporary.c_str())) {
            winMsg("Can't save %s", temporary.c_str());
            continue;
        }
        void *item = root;
        // A list of one on the stack, so that the writer gets the embedded root alone. It points
        // at the local item and is valid for this pass only.
        List alone{1, 1, &item};
        // Its own header (title, author, aliases of the embedded file).
        root->flags |= NF_SELECTED;
        writeNodeList(&alone, block);
        putString("cEOF\n");
        root->flags &= uint8_t(~NF_SELECTED);
        // The writer calls take no file argument, so there is one current output file. It is
        // closed before the rename and before the next pass creates another.
        fileClose();
        std::error_code error;
        // The error code form does not throw on failure, so the loop goes on and the wait cursor
        // is taken off at the end.
        std::filesystem::rename(temporary, target, error);
        if (error) winMsg("Can't rename %s to %s", temporary.c_str(), target.c_str());
    }
    app.setWaitCursor(false);
}

} // namespace

// Null puts the default startProcess back, so webStarter can be called without a test.
void setWebUpdatesStarter(ProgramStarter starter) { webStarter = starter ? starter : startProcess; }

void toggleViewModeBit(int bit) {
    viewModeBits() ^= uint8_t(bit);
    // The label settings hold a copy of this bit, which has to follow each flip.
    if (bit == VM_BLOCK_LABELS) blockLabelSettings().blockLabels = viewModeBits() & VM_BLOCK_LABELS;
    int stored = programProfile().getInt(kSection, "viewMode", 0);
    // Only the flipped bit comes from the live byte; the others stay as the profile has them. With
    // 9 stored and bit 8 just switched off, 9 & ~8 gives 1 and nothing is added, so 1 is written.
    stored = (stored & ~bit) | (viewModeBits() & bit);
    programProfile().writeString(kSection, "viewMode", std::to_string(stored).c_str());
}

bool isViewModeToggle(int id) { return modeBitOf(id) != 0; }

bool isViewModeCommand(int id) {
    switch (id) {
    case ID_BLOCK_LABELS:
    case ID_CONNECTOR_LABELS:
    case ID_DATA_TYPES:
    case ID_PRESENTATION_MODE:
    case ID_DISPLAY_MODE:
    case ID_RESET_SIM:
    case ID_CLEAR_ERRORS:
    case ID_TOGGLE_TAG:
    case ID_GOTO_TAG:
    case ID_EXPLODE_COMPOUND:
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT:
    case ID_WEB_UPDATES:
    case ID_SAVE_EMBEDDED:
    case ID_ENABLE_TAB_TOOL:
    case ID_TOGGLE_ENABLE_TAB:
    case ID_SELECT_LIN_REF_POINTS:
    case ID_SELECT_COMPENSATOR:
    case ID_SET_COMPENSATOR:
        return true;
    default:
        return false;
    }
}

namespace {

void enableTabTool(Node *node, int, const QPoint *) {
    if (node) toggleEnableWart(node);
}

void compensatorTool(Node *node, int, const QPoint *) { setCompensatorBlock(node); }

// The tools act on the block clicked next.
int armViewTool(MouseTool tool, Qt::CursorShape cursor) {
    // Without a canvas view there is nothing to arm, and the 0 goes back through
    // runViewModeCommand as "not carried out".
    CTarnisvcView *view = getCanvasView();
    if (!view) return 0;
    view->armMouseTool(tool, cursor);
    return 1;
}

// The analysis add-on's last design goes into the compensator block; a block
// made for it is placed by the next click.
int setCompensatorFromDesign() {
    CTarnisvcView *view = getCanvasView();
    auto *design = reinterpret_cast<const PoleZeroDesign *>(getCompensatorDesignRecord());
    if (!view || !design) return 0;
    Node *made = nullptr;
    runGuardedCommand([&] { made = placeCompensatorBlock(design); });
    // No block to place still counts as carried out.
    if (!made) return 1;
    // beginNodePlacement creates the hidden window and grabs the mouse. Mode 1 makes the next
    // mouse move start the outline, and the click places the block held in m_pPlacingNode; both
    // fields are needed.
    view->m_pPlacingNode = view->beginNodePlacement(made);
    view->m_nMouseMode = 1;
    return 1;
}

} // namespace

int runViewModeCommand(int id) {
    // The toggles are dealt with here, so the switch below has no cases for them.
    if (int bit = modeBitOf(id)) {
        toggleViewModeBit(bit);
        if (id == ID_PRESENTATION_MODE) {
            // The tabs' look and the canvas border follow the mode.
            forEachShown([](Node *node) { appServices().placeNodeWarts(node); });
        } else if (id == ID_CONNECTOR_LABELS) {
            // Connector labels take part in a block's size, so the shown blocks are measured again
            // before the repaint.
            forEachShown([](Node *node) { updateNodeSize(node); });
        }
        repaintCanvas();
        return 1;
    }
    switch (id) {
    case ID_DISPLAY_MODE:
        toggleDisplayMode();
        return 1;
    case ID_ENABLE_TAB_TOOL:
    case ID_TOGGLE_ENABLE_TAB:
        return armViewTool(enableTabTool, Qt::CrossCursor);
    case ID_SELECT_COMPENSATOR:
        return armViewTool(compensatorTool, Qt::CrossCursor);
    case ID_SELECT_LIN_REF_POINTS:
        if (!armViewTool(linRefPointTool, Qt::CrossCursor)) return 0;
        // Set after arming succeeded, which also proves that the view exists. The view's
        // disarmMouseTool clears it.
        getCanvasView()->m_bLinRefTool = 1;
        return 1;
    case ID_SET_COMPENSATOR:
        return setCompensatorFromDesign();
    case ID_RESET_SIM:
        // The diagram is vectorized first, so the blocks get the reset event afterwards.
        runGuardedCommand([] { vectorizeDiagram(); });
        broadcastBlockEvent(WM_TNX_SIM_RESET, 0);
        return 1;
    case ID_CLEAR_ERRORS:
        runGuardedCommand([] { clearAllNodeErrors(); });
        repaintCanvas();
        return 1;
    case ID_TOGGLE_TAG:
        if (Node *shown = getCurrentCompound()) shown->flags3 ^= NF3_TAGGED;
        invalidateTagMarker();
        return 1;
    case ID_GOTO_TAG:
        gotoTag();
        return 1;
    case ID_EXPLODE_COMPOUND:
        if (Node *compound = getSelectedCompound()) enterCompound(compound);
        return 1;
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT:
        changeFontSize(id == ID_ZOOM_IN ? 1 : 0);
        return 1;
    case ID_WEB_UPDATES:
        openWebUpdates();
        return 1;
    case ID_SAVE_EMBEDDED:
        saveEmbeddedFiles();
        return 1;
    default:
        return 0;
    }
}

int viewModeChecked(int id) {
    if (int bit = modeBitOf(id)) return (viewModeBits() & bit) ? 1 : 0;
    if (id == ID_DISPLAY_MODE) return isBlockDisplayMode() ? 1 : 0;
    return -1;
}

int viewModeState(int id) {
    switch (id) {
    case ID_DISPLAY_MODE:
        return !isBlockReadOnly();
    case ID_RESET_SIM:
        return 1;
    case ID_ENABLE_TAB_TOOL:
    case ID_TOGGLE_ENABLE_TAB:
    case ID_SELECT_LIN_REF_POINTS:
    case ID_SELECT_COMPENSATOR:
        return !isBlockReadOnly();
    case ID_SET_COMPENSATOR:
        // Tests the same design record that setCompensatorFromDesign needs, so the command is not
        // offered when it could only return 0.
        return !isBlockReadOnly() && getCompensatorDesignRecord() != 0;
    default:
        return -1;
    }
}

int nextCursorStep(bool autoRepeat) {
    static int step = 1;
    // Held down, the steps run 1, 3, 5 and so on to 39, then stay at 40. The step is shared by the
    // arrow keys, and a press that is not a repeat starts again at 1.
    step = autoRepeat ? std::min(step + 2, 40) : 1;
    return step;
}

bool handleViewKey(int key, bool autoRepeat, Qt::KeyboardModifiers modifiers) {
    QPoint delta;
    switch (key) {
    case Qt::Key_Left: delta = {-1, 0}; break;
    case Qt::Key_Right: delta = {1, 0}; break;
    case Qt::Key_Up: delta = {0, -1}; break;
    case Qt::Key_Down: delta = {0, 1}; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QPoint at = QCursor::pos();
        QWidget *target = QApplication::widgetAt(at);
        // The key counts as handled even when no widget of the program lies under the cursor.
        if (!target) return true;
        // The press carries both the widget's own and the screen position. Of the modifiers only
        // Shift and Control are passed on, the two that the view's button handling looks at.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(target->mapFromGlobal(at)), QPointF(at),
                          Qt::LeftButton, Qt::LeftButton, modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
        // sendEvent delivers before it returns, so the event can live on the stack.
        QCoreApplication::sendEvent(target, &press);
        return true;
    }
    default:
        return false;
    }
    int step = nextCursorStep(autoRepeat);
    QCursor::setPos(QCursor::pos() + delta * step);
    return true;
}
