// What the mouse does on a block window: selecting and toggling, dragging
// the block alone or the whole selection, the copy-drag, the plot zoom
// capture, double clicks and the right-click action of each kind.
#include "tarnis32/app/block_window.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/button_click.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/conversion_menus.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QApplication>
#include <QPointer>
#include <QTextEdit>

#include <set>

namespace {

// These codes tell the undo hook what the object pointer stands for: 318 goes with the value of
// getSelection(), 8000 with a single node. A code and its object have to be changed together.
constexpr int kUndoMoveSelection = 318;
constexpr int kUndoMoveBlock = 8000;
// This is a capture mode and is compared with m_nCaptureMode, while kModeCaptureEnds below belongs
// to m_nMouseMode. The two numbers come from different fields and must not be mixed.
constexpr int kZoomCapture = 5;
constexpr int kModeCaptureEnds = 7;
constexpr int kKindBoolean = 19;
constexpr int kKindComparison = 20;
constexpr int kKindTranscendental = 65;
constexpr int kKindTimeStamp = 135;

BlockMouseHooks mouseHooks;
// The nodes whose comment text is being edited, held by address. The set does not own them and
// does not read through the pointers; it only answers whether a node is in it.
std::set<const Node *> commentsEditing;

void recordUndo(int code, void *object) {
    if (auto add = modelHooks().addUndoRecord) add(code, object, nullptr);
}

constexpr int kKindOleObject = 111;

bool is3D(const Node *node) { return node->kind == KIND_PLOT3D || node->kind == KIND_ANIMATION3D; }

// 1 when the dialog was accepted.
int openDialog(Node *node, int mode) {
    // With no dialog installed the result is 0, so callers take the same path as for a cancelled
    // dialog. A plain click passes mode 0, Ctrl with the right button passes 1.
    auto open = blockWindowHooks().openBlockDialog;
    return open ? open(node, mode) : 0;
}

// A compound made with a panel of its dialog constants shows the panel;
// any other is opened.
void panelOrEnter(Node *node) {
    auto *record = static_cast<CompoundRecord *>(node->typeRecord);
    if (record && (record->flags & COMPOUND_FD) && mouseHooks.runCustomPropDlg) {
        mouseHooks.runCustomPropDlg(node);
        return;
    }
    // The compound is entered later, not inside the mouse handler, because opening it takes away
    // the block window whose handler is still running.
    deferForNode(node, [](Node *n) { appServices().enterCompound(n); });
}

// An embed block in Display Mode: the panel of the dialog constants of its
// inner compound, when that compound was made with one. An embed without
// an inner compound or whose compound has no panel shows nothing.
void embedPanel(Node *node) {
    // The kind is checked before the cast, since typeRecord is an untyped pointer whose real type
    // depends on the node's kind. Unlike panelOrEnter, nothing is entered when there is no panel.
    Node *inner = embeddedRoot(node);
    auto *record = inner && inner->kind == KIND_COMPOUND ? static_cast<CompoundRecord *>(inner->typeRecord) : nullptr;
    if (record && (record->flags & COMPOUND_FD) && mouseHooks.runCustomPropDlg) mouseHooks.runCustomPropDlg(inner);
}

// The plot's properties sheet; an accepted sheet repaints the plot, marks
// the diagram modified and gives the plot's window the focus.
void plotProperties(Node *node, QWidget *window) {
    // The sheet may remake the plot's window.
    QPointer<QWidget> shown(window);
    // The installed property editor is preferred and the general dialog is the fallback. A zero
    // result from either one returns before the repaint, so a cancelled sheet leaves
    // diagramModified as it was.
    auto edit = blockWindowHooks().editBlockProperties;
    if (!(edit ? edit(node) : openDialog(node, 0))) return;
    appServices().redrawNode(node);
    diagramModified = true;
    if (shown) {
        shown->activateWindow();
        shown->setFocus();
    }
}

// The point is in the block window's own coordinates, not the canvas's. Press is 1 when the mouse
// goes down or moves while held, and 0 when it is let go.
void pressButton(Node *node, const QPoint &point, int press) {
    if (auto click = blockWindowHooks().clickButtonBlock) click(node, point.x(), point.y(), press);
}

// An editor of its own when one is installed, else the properties dialog.
void editOrDialog(int (*edit)(Node *), Node *node) {
    // The results of the editor and of the dialog are both ignored, so the block is redrawn after
    // a cancel too, and diagramModified is not set here.
    if (edit)
        edit(node);
    else
        openDialog(node, 0);
    appServices().redrawNode(node);
}

bool commentEditing(Node *node) { return node && commentsEditing.count(node) != 0; }

} // namespace

BlockMouseHooks &blockMouseHooks() { return mouseHooks; }

bool isCommentTextEditMode(const Node *node) { return node && commentsEditing.count(node) != 0; }

// Setting the same state twice does no harm, as the set holds a node once and erasing an absent
// one does nothing. Only the state changes here; moving the keyboard focus is left to the caller,
// as onRButtonDown does.
void setCommentTextEditMode(Node *node, bool on) {
    if (!node) return;
    if (on)
        commentsEditing.insert(node);
    else
        commentsEditing.erase(node);
}

// Only empty hooks are filled, so a function installed earlier stays in place and a second call
// changes nothing.
void installBlockMouseHooks() {
    // A comment's edit control takes the mouse only while its text is edited.
    if (!blockWindowHooks().isCommentTextEditing)
        blockWindowHooks().isCommentTextEditing = [](Node *n) { return isCommentTextEditMode(n); };
    if (!blockWindowHooks().clickButtonBlock)
        blockWindowHooks().clickButtonBlock = [](Node *n, int x, int y, int press) { clickButtonBlock(n, x, y, press); };
}

QPoint CBlock::toCanvas(const QPoint &point) const {
    // mapTo needs the canvas to be an ancestor of this window. For a block placed directly on the
    // canvas at (100, 40), a click at (5, 6) becomes (105, 46). Without a canvas the point comes
    // back unchanged.
    QWidget *canvas = getCanvasWidget();
    return canvas ? mapTo(canvas, point) : point;
}

// The order of the tests decides what a press means. Ctrl alone is handled before the Display Mode
// and read-only tests, so it works in both; Shift, the copy-drag and the drags come after them and
// do not. A press that passes every test starts a drag, which onMouseMove carries on and
// onLButtonUp ends.
void CBlock::onLButtonDown(const QPoint &point, Qt::KeyboardModifiers keys) {
    Node *node = node_;
    CTarnisvcView *view = getCanvasView();
    if (!node || !view) return;
    bool shift = keys & Qt::ShiftModifier, control = keys & Qt::ControlModifier;
    if (node->kind == KIND_COMMENT && commentEditing(node) && !isBlockReadOnly()) {
        if (auto *edit = qobject_cast<QTextEdit *>(control_)) edit->setFocus();
        return;
    }
    if (auto infer = modelHooks().inferNodeMatrixType) infer(node);
    QPoint at = toCanvas(point);
    view->m_ptMouse = at;
    // A press during a capture, whichever block started it, only ends the capture. It selects
    // nothing and starts no drag.
    if (view->m_nMouseMode == kModeCaptureEnds || view->m_pCaptureNode) {
        endBlockCapture();
        return;
    }
    if (control && !shift) {
        if (node->kind == KIND_PLOT && !isStripChart(node))
            beginBlockCapture(node, kZoomCapture);
        else if (!is3D(node))
            toggleNodeSelected(node);
        return;
    }
    // During a run a button is pressed instead of dragged. In Display Mode a press on another kind
    // of block is swallowed here.
    if (isBlockDisplayMode() || (node->kind == KIND_BUTTON && isSimulationActive())) {
        if (node->kind == KIND_BUTTON) pressButton(node, point, 1);
        return;
    }
    if (isBlockReadOnly()) return;
    // The copy is handed to the view to be placed and the block under the mouse stays where it is.
    // Without a duplicate hook, or when it yields no node, the view's mode is left alone.
    if (control && shift) {
        if (is3D(node)) return;
        Node *copy = viewMouseHooks().duplicateNode ? viewMouseHooks().duplicateNode(node) : nullptr;
        if (!copy) return;
        view->m_nMouseMode = 1;
        view->m_pPlacingNode = view->beginNodePlacement(copy);
        return;
    }
    if (shift) {
        toggleNodeSelected(node);
        return;
    }
    if (getMaximizedNode() == node) return;
    diagramModified = true;
    // A selected block moves with the whole selection, which the view handles. m_pDragNode is not
    // set on this path, so the single-block code in onMouseMove does not run for it.
    if (node->flags & NF_SELECTED) {
        recordUndo(kUndoMoveSelection, getSelection());
        view->beginSelectionMove(at);
        return;
    }
    // The grip point is kept in block coordinates, so the canvas position of the mouse minus this
    // point gives the block's top left corner. Gripped at (5, 6) with the mouse at (205, 106), the
    // corner is (200, 100).
    dragOrigin_ = point;
    view->m_pDragNode = node;
    // The wires and the label are erased while the node still has its old position, before the
    // first move changes it.
    eraseNodeWires(node);
    appServices().eraseNodeLabel(node);
    setDraggedNode(node);
    recordUndo(kUndoMoveBlock, node);
}

void CBlock::onMouseMove(const QPoint &point, Qt::KeyboardModifiers keys) {
    Node *node = node_;
    CTarnisvcView *view = getCanvasView();
    if (!node || !view) return;
    QPoint at = toCanvas(point);
    // A selection move started here: the press keeps the mouse on this
    // window, the view draws the outline.
    if (view->m_nMouseMode == 3 && lButtonDown_) {
        view->OnMouseMove(keys, at);
        return;
    }
    // The comparison uses canvas coordinates: when the block moves under a resting pointer, the
    // point within the block changes but the canvas point does not, and there is nothing to do.
    if (at == view->m_ptMouse) return;
    view->m_ptMouse = at;
    // This block is not the one being dragged. A drag noted for another node is dropped, and a
    // button held down gets another press with the new point.
    if (view->m_pDragNode != node) {
        if (view->m_pDragNode) view->m_pDragNode = nullptr;
        if (node->kind == KIND_BUTTON && lButtonDown_) pressButton(node, point, 1);
        return;
    }
    QPoint corner = at - dragOrigin_;
    view->autoScroll(at, nullptr);
    // The corner is kept from going left of or above the canvas origin: (-3, 12) becomes (0, 12).
    corner.setX(qMax(0, corner.x()));
    corner.setY(qMax(0, corner.y()));
    // The node takes its new corner first; the tabs are placed and the wires drawn afterwards, so
    // that they follow the new position.
    moveNode(node, corner.x(), corner.y());
    refreshNodePosition(node);
    placeNodeWarts(node);
    // The wires follow the block while it moves.
    drawNodeWires(node);
    appServices().updateCanvas();
}

// Undoes what onLButtonDown set up for a single drag. The drag marks are cleared before the wires
// are drawn and the canvas is repainted. The caller has already checked node_.
void CBlock::endSingleDrag() {
    CTarnisvcView *view = getCanvasView();
    Node *node = node_;
    if (view) view->m_pDragNode = nullptr;
    setDraggedNode(nullptr);
    excludeNodeFromClip(node);
    drawNodeWires(node);
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
    update();
}

void CBlock::onLButtonUp(const QPoint &point, Qt::KeyboardModifiers keys) {
    Node *node = node_;
    CTarnisvcView *view = getCanvasView();
    if (!node || !view) return;
    // A selection move belongs to the view, so the release is passed on in canvas coordinates
    // before the states of a single block are looked at.
    if (view->m_nMouseMode == 3) {
        view->OnLButtonUp(keys, toCanvas(point));
        return;
    }
    if (view->m_pDragNode == node) {
        endSingleDrag();
        return;
    }
    if (view->m_pCaptureNode == node && view->m_nCaptureMode == kZoomCapture) {
        endBlockCapture();
        appServices().redrawNode(node);
        return;
    }
    // The condition matches the one under which onLButtonDown sends a press, so a button pressed
    // there also gets its release.
    if (node->kind == KIND_BUTTON && (isBlockDisplayMode() || isSimulationActive())) pressButton(node, point, 0);
}

void CBlock::onRButtonUp(const QPoint &point, Qt::KeyboardModifiers) {
    Node *node = node_;
    if (!node || node->kind != KIND_BUTTON) return;
    auto *record = static_cast<ButtonRecord *>(node->typeRecord);
    // The press came from onRButtonDown. A button whose mode is 0 gets no release from the right
    // mouse button.
    if (record && record->mode != 0) pressButton(node, point, 0);
}

// A compound is entered directly, even when it has a panel. A double click on another kind acts as
// a right click with the same modifier keys.
void CBlock::onLButtonDblClk(const QPoint &point, Qt::KeyboardModifiers keys) {
    Node *node = node_;
    if (!node) return;
    if (node->kind == KIND_COMPOUND) {
        // Opening the compound takes this window away.
        deferForNode(node, [](Node *n) { appServices().enterCompound(n); });
        return;
    }
    onRButtonDown(point, keys);
}

// The conversion pop-up of the block's family at a canvas point; the block
// chosen replaces this one.
void CBlock::offerConversion(Node *node, const QPoint &canvasPoint) {
    QWidget *canvas = getCanvasWidget();
    QPoint global = canvas ? canvas->mapToGlobal(canvasPoint) : canvasPoint;
    int id = conversionMenuOf(node) == 1 ? trackBooleanMenu(global) : trackSignalProducerMenu(global);
    // An id of 0 means nothing was chosen. node_ is compared again after the menu closes, so the
    // command is not sent if this window stands for another node by then.
    if (id && node_ == node) onCommand(id);
}

void CBlock::onRButtonDown(const QPoint &point, Qt::KeyboardModifiers keys) {
    Node *node = node_;
    CTarnisvcView *view = getCanvasView();
    if (!node) return;
    bool shift = keys & Qt::ShiftModifier, control = keys & Qt::ControlModifier;
    // The first right click on a block in error only clears the mark; a second one is needed for
    // its usual action. Strip charts and buttons skip this step and act at once.
    if ((node->flags & NF_ERROR) && !isStripChart(node) && node->kind != KIND_BUTTON) {
        node->flags &= uint8_t(~NF_ERROR);
        appServices().redrawNode(node);
        update();
        return;
    }
    if (view && view->m_pCaptureNode) {
        endBlockCapture();
        return;
    }
    QPoint at = toCanvas(point);
    if (node->kind == KIND_BEZEL) {
        if (mouseHooks.showBezelMenu) mouseHooks.showBezelMenu(node, at);
        return;
    }
    // This stands before the Display Mode and Ctrl tests, so a compound with a panel can still be
    // entered from either.
    if (control && shift && node->kind == KIND_COMPOUND) {
        deferForNode(node, [](Node *n) { appServices().enterCompound(n); });
        return;
    }
    // A right press in the middle of a left-button drag is ignored, so no dialog or menu opens
    // while the block is moving.
    if (view && view->m_pDragNode) return;
    if (isBlockDisplayMode()) {
        switch (node->kind) {
        case KIND_PLOT: plotProperties(node, this); break;
        case KIND_COMPOUND: panelOrEnter(node); break;
        case KIND_BUTTON: pressButton(node, point, 1); break;
        case KIND_CONST: openDialog(node, 0); break;
        case KIND_DIALOG_TABLE: editOrDialog(mouseHooks.runDialogTable, node); break;
        case KIND_EMBED: embedPanel(node); break;
        default: break;
        }
        return;
    }
    if (control) {
        switch (node->kind) {
        case KIND_PLOT: plotProperties(node, this); break;
        case KIND_COMMENT: break;
        case kKindTranscendental:
            if (node->inputs.count == 0) offerConversion(node, at);
            break;
        case KIND_DIALOG_TABLE:
            editOrDialog(mouseHooks.editDialogTableProperties, node);
            break;
        case KIND_BUTTON:
            // Images chosen take the push button's place; without them the
            // block is a push button again.
            if (openDialog(node, 1)) {
                if (nodeHasImage(node))
                    destroyButtonControl();
                else
                    createButtonControl();
                appServices().redrawNode(node);
                update();
            }
            break;
        default:
            if (conversionMenuOf(node))
                offerConversion(node, at);
            else
                openDialog(node, 1);
            break;
        }
        return;
    }
    // The Ctrl actions are handled above, so the properties of a selected block can still be
    // reached with Ctrl while a plain right click brings up the selection's menu.
    if (isSelectedOrInSelected(node)) {
        if (mouseHooks.showSelectionMenu) mouseHooks.showSelectionMenu(node, at);
        return;
    }
    switch (node->kind) {
    case KIND_PLOT:
        plotProperties(node, this);
        break;
    case KIND_COMMENT: {
        // Each right click switches between editing and not editing. Leaving the edit state hands
        // the focus to the canvas, so that keys no longer go to the text.
        bool on = !commentEditing(node);
        setCommentTextEditMode(node, on);
        if (on) {
            if (QWidget *edit = control_) edit->setFocus();
        } else if (QWidget *canvas = getCanvasWidget()) {
            canvas->setFocus();
        }
        break;
    }
    case KIND_COMPOUND:
        panelOrEnter(node);
        break;
    case KIND_EMBED:
        // A loaded diagram is a compound to the user; else its file is chosen.
        if (Node *inner = embeddedRoot(node); inner && inner->kind == KIND_COMPOUND)
            panelOrEnter(inner);
        else
            openDialog(node, 0);
        break;
    case KIND_BUTTON:
        pressButton(node, point, 1);
        break;
    case KIND_CONST:
        // A new value takes effect in a run that goes on.
        if (openDialog(node, 0) && isSimulationActive() && mainExecList) executeNodeList(mainExecList);
        break;
    case kKindTimeStamp:
        if (openDialog(node, 0)) {
            appServices().redrawNode(node);
            diagramModified = true;
        }
        break;
    case kKindBoolean:
    case kKindComparison:
        offerConversion(node, at);
        break;
    case KIND_DISPLAY:
        editOrDialog(mouseHooks.editDisplayBlock, node);
        break;
    case KIND_SLIDER:
        editOrDialog(mouseHooks.editSliderParameters, node);
        break;
    case KIND_VARIABLE:
        editOrDialog(mouseHooks.editVariableName, node);
        break;
    case KIND_DIALOG_TABLE:
        editOrDialog(mouseHooks.runDialogTable, node);
        break;
    case kKindOleObject:
        openOleObjectBlock(view, node);
        break;
    default:
        openDialog(node, 0);
        break;
    }
}
