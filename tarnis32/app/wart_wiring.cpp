// Wiring with the mouse on tab windows: drags from tab to tab connect,
// dragging a connected input away disconnects it; the tab types the
// editor shows and the label toggles of two block kinds.
#include "tarnis32/app/wart_window.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QWidget>

using namespace tn::ui;

namespace {

// Ctrl+right click on an output of this kind swaps the 'T' and 'F' of outputs 1 and 2;
// wire_placement.cpp exempts the same number from compact tab spacing.
constexpr int KIND_TRUE_FALSE = 89;

void recordUndo(int code, void *object, void *other) {
    if (auto add = modelHooks().addUndoRecord) add(code, object, other);
}

void updateCanvas() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

// The result holds only while the tab window stays where it is, so callers convert again after a
// scroll.
void toCanvas(Wart *wart, int x, int y, int *cx, int *cy) {
    getWartWindowCanvasPos(wart, cx, cy);
    *cx += x;
    *cy += y;
}

bool editingRefused() {
    AppServices &app = appServices();
    return app.isDiagramReadOnly() || (simSettings.viewOptions & VIEW_READ_ONLY) ||
           app.isDisplayMode() || isSimulationActive();
}

// The tab whose window is under a canvas point, or null.
Wart *wartAtCanvasPoint(int x, int y) {
    QWidget *canvas = getCanvasWidget();
    if (!canvas) return nullptr;
    // childAt gives the deepest widget, which may lie inside a tab window, so the walk climbs its
    // parents. It ends at the canvas, with null when only a block was hit.
    for (QWidget *w = canvas->childAt(x, y); w && w != canvas; w = w->parentWidget())
        if (Wart *wart = getWartFromWindow(windowHandle(w))) return wart;
    return nullptr;
}

// State of one findNearestWart call: best is the squared pixel distance of found, and it only
// shrinks as tabs are considered.
struct NearestSearch {
    int flags;
    Node *sourceBlock;
    int px, py;
    long long best;
    Wart *found;
};

void consider(NearestSearch &s, Wart *wart) {
    if (!wart || !isWindow(wart->window)) return; // only tabs that are shown
    int x = 0, y = 0;
    getWartWireEnd(wart, &x, &y);
    long long dx = x - s.px, dy = y - s.py;
    long long d = dx * dx + dy * dy;
    // Squared distances order tabs as real ones do (3 across and 4 down give 25). The strict
    // comparison keeps the earlier tab on a tie.
    if (d < s.best) {
        s.best = d;
        s.found = wart;
    }
}

void searchBlock(NearestSearch &s, Node *node) {
    if (!node) return;
    if (s.flags & FNW_ALL) {
        for (uint32_t i = 0; i < node->inputs.count; ++i)
            consider(s, static_cast<Wart *>(node->inputs.items[i]));
        for (uint32_t i = 0; i < node->outputs.count; ++i)
            consider(s, static_cast<Wart *>(node->outputs.items[i]));
        return;
    }
    // Keeps a drag from snapping to another tab of its own block; the FNW_ALL branch above has
    // already returned and does not exclude it.
    if (node == s.sourceBlock) return;
    // The open compound is searched the other way round, because its boundary tabs are seen from
    // inside: FNW_INPUTS picks its outputs list, and the inputs list of an ordinary block.
    bool inputs = bool(s.flags & FNW_INPUTS) != isOpenCompoundNode(node);
    if (inputs) {
        for (uint32_t i = 0; i < node->inputs.count; ++i) {
            auto *wart = static_cast<Wart *>(node->inputs.items[i]);
            // An input holds a single source, so one already wired is passed over; outputs below
            // may feed several inputs and stay candidates.
            if (!wart->source) consider(s, wart);
        }
        if (node->enableWart && !node->enableWart->source) consider(s, node->enableWart);
    } else {
        for (uint32_t i = 0; i < node->outputs.count; ++i)
            consider(s, static_cast<Wart *>(node->outputs.items[i]));
    }
}

void endDrag() {
    wireDragState().active = false;
    updateCanvas();
}

void connectWithUndo(Wart *source, Wart *target) {
    // An undo record is made only for a connection the rules accepted; a refused one leaves
    // nothing to undo.
    if (redrawWireIfShown(source, target)) recordUndo(UNDO_CONNECT_BLOCKS, source, target);
}

} // namespace

// ---- Types and sides ---------------------------------------------------------------

int isWartOnInputSide(Wart *wart) {
    if (!wart) return 0;
    bool input = wart->flags & WF_INPUT;
    // Inside the open compound its input tab feeds the blocks there, so it counts as an output,
    // and its output tab as an input.
    return (isOpenCompoundNode(wart->owner) ? !input : input) ? 1 : 0;
}

int getWartEffectiveType(Wart *wart) {
    if (!wart) return T_NULL;
    Node *node = wart->owner;
    bool traced = (wart->flags & (WF_INPUT | WF_PASS_THROUGH)) ||
                  (node && (node->kind == KIND_COMPOUND || node->kind == KIND_EMBED ||
                            node->kind == KIND_WIRE_POSITIONER || isVariableNode(node)));
    if (traced) {
        Wart *source = getSourceWart(wart);
        // Without a driving output, or when the trace ends at the tab itself, the tab's own type
        // below is the answer.
        if (source && source != wart) return int(source->dataType);
    }
    return int(wart->dataType);
}

void refreshWartType(Wart *wart) {
    if (!wart || !wart->owner) return;
    int type = getWartDefaultType(wart);
    // Leaving here when nothing changed spares the block a redraw.
    if (uint32_t(type) == wart->dataType) return;
    Node *node = wart->owner;
    wart->dataType = uint32_t(type);
    if (type == T_MAT_DOUBLE)
        wart->flags |= WF_MATRIX;
    else
        wart->flags &= uint8_t(~WF_MATRIX);
    // Only a numbered output passes its type on to the block and its output cell; an input changes
    // just itself.
    if (!(wart->flags & WF_INPUT) && wart->number > 0) {
        node->dataType = uint8_t(type);
        setOutputDataType(node, wart->number, type);
    }
    appServices().redrawNode(node);
}

void toggleWartTrueFalse(Wart *wart) {
    if (!wart) return;
    if (wart->label == 'T')
        wart->label = 'F';
    else if (wart->label == 'F')
        wart->label = 'T';
}

// ---- Drags ------------------------------------------------------------------------------

WartDragInfo &wartDragInfo() {
    static WartDragInfo info;
    return info;
}

Wart *findNearestWart(int flags) {
    const WireDragState &drag = wireDragState();
    // The starting best also bounds a search without FNW_RADIUS: 0x7FFFFFF is the square of about
    // 11585 pixels, and tabs farther away are not found.
    NearestSearch s{flags,         drag.source ? drag.source->owner : nullptr,
                    drag.currentX, drag.currentY,
                    0x7FFFFFF,     nullptr};
    if (List *group = getCurrentGroup())
        for (uint32_t i = 0; i < group->count; ++i)
            searchBlock(s, static_cast<Node *>(group->items[i]));
    // The open compound is searched besides the blocks in it, since its boundary tabs are wire
    // ends on the same canvas.
    if (Node *open = getCurrentCompound()) searchBlock(s, open);
    if (flags & FNW_RADIUS) {
        long long radius = inchesToPixelsX(connectRadiusInches());
        // The radius is squared to match best: 0.5 inch at 96 pixels an inch is 48, so 2304 still
        // counts and 2305 does not.
        if (s.best > radius * radius) return nullptr;
    }
    return s.found;
}

// Sets up the drag state but leaves its active flag alone; start is an x, y pair, and without it
// the old start point stays.
void beginWireDrag(int mode, int x, int y, Wart *source, const int *start) {
    WireDragState &drag = wireDragState();
    drag.currentX = x;
    drag.currentY = y;
    if (start) {
        drag.startX = start[0];
        drag.startY = start[1];
    }
    drag.source = source;
    drag.mode = mode;
}

int redrawWireIfShown(Wart *a, Wart *b) {
    if (!connectWarts(a, b)) return 0;
    // Chosen by side rather than by WF_INPUT, so that a boundary tab of the open compound is taken
    // for what it is on the canvas.
    Wart *input = isWartOnInputSide(a) ? a : b;
    appServices().drawWartWires(input);
    updateCanvas();
    return 1;
}

// Either tab may be null, as at the start of a drag when only one end is known. The answer is also
// kept in wartDragInfo().matrixPen.
int selectWirePenForTabs(Wart *a, Wart *b) {
    bool matrix = (a && getWartEffectiveType(a) == T_MAT_DOUBLE) ||
                  (b && getWartEffectiveType(b) == T_MAT_DOUBLE);
    wartDragInfo().matrixPen = matrix;
    return matrix ? 1 : 0;
}

int disconnectWart(Wart *input) {
    if (!input || !isWartOnInputSide(input) || !input->source) return 0;
    // Read before disconnectInput, because the drag and the retyping of the source's block below
    // still need it.
    Wart *source = input->source;
    Node *node = input->owner;
    // Wires erased, types follow, the source forgets the input.
    disconnectInput(input);
    if (acceptsMatrixInput(node) && (input->flags & WF_MATRIX)) {
        setWartMatrixMode(input, 0);
        unvectorizeNode(node);
    }
    inferNodeType(node);
    // The loose end stays at the freed input and the fixed end jumps to the former source, which
    // becomes the drag's source. Without both windows the drag state is left as it was.
    if (isWindow(input->window) && isWindow(source->window)) {
        WireDragState &drag = wireDragState();
        getWartWireEnd(input, &drag.currentX, &drag.currentY);
        getWartWireEnd(source, &drag.startX, &drag.startY);
        drag.source = source;
    }
    Node *sourceBlock = source->owner;
    if (sourceBlock && acceptsMatrixInput(sourceBlock) && (source->flags & WF_MATRIX)) {
        setWartMatrixMode(source, 0);
        // The matrix type is inferred anew only when unvectorizeNode reports 0.
        if (!unvectorizeNode(sourceBlock)) inferNodeMatrixType(sourceBlock);
    }
    return 1;
}

// ---- The mouse --------------------------------------------------------------------------

void wartLeftDoubleClick(Wart *wart) {
    if (!wart || editingRefused()) return;
    if (auto properties = wartWindowHooks().connectorProperties) properties(wart);
}

void wartLeftButtonDown(Wart *wart, int x, int y, unsigned modifiers) {
    if (!wart || editingRefused()) return;
    if ((modifiers & WMK_CONTROL) && !(modifiers & WMK_SHIFT)) {
        wartLeftDoubleClick(wart);
        return;
    }
    WireDragState &drag = wireDragState();
    // A press while a drag is still active ends that drag without connecting anything and starts
    // no new one.
    if (drag.active) {
        endDrag();
        return;
    }
    WartDragInfo &info = wartDragInfo();
    info = WartDragInfo{};
    int cx = 0, cy = 0;
    toCanvas(wart, x, y, &cx, &cy);
    drag.startX = drag.currentX = cx;
    drag.startY = drag.currentY = cy;
    drag.source = wart;
    // Chosen while a connected input still has its source, since getWartEffectiveType traces the
    // type through it. It must also follow the reset of info, which would clear matrixPen.
    selectWirePenForTabs(wart, nullptr);
    if (isWartOnInputSide(wart) && wart->source) {
        // Recorded before disconnectWart, while wart->source still names the other end.
        recordUndo(UNDO_DISCONNECT_BLOCKS, wart->source, wart);
        disconnectWart(wart);
        if (isGlobalVariableNode(wart->owner)) bindVariable(wart->owner);
        info.startedByDisconnect = true;
        info.disconnected = wart;
        diagramModified = true;
    }
    drag.active = true;
    updateCanvas();
}

void wartMouseMove(Wart *wart, int x, int y) {
    if (!wart) return;
    if (auto tip = wartWindowHooks().showWartTip) tip(wart->window, wart);
    WireDragState &drag = wireDragState();
    if (!drag.active) return;
    int cx = 0, cy = 0;
    toCanvas(wart, x, y, &cx, &cy);
    if (auto scroll = wartWindowHooks().autoScroll) {
        int dx = 0, dy = 0;
        scroll(cx, cy, &dx, &dy);
        // The canvas moved under the drag, so the fixed end is shifted by the same distance to
        // stay on its tab. A hook that leaves dx and dy at 0 changes nothing.
        drag.startX += dx;
        drag.startY += dy;
        toCanvas(wart, x, y, &cx, &cy);
    }
    drag.currentX = cx;
    drag.currentY = cy;
    updateCanvas();
}

// Ends the drag on the tab that got the press, since Qt sends the release there; x and y may
// therefore lie far outside its window. A tab under the pointer is preferred, and otherwise the
// nearest fitting one within the auto-connect radius is taken.
void wartLeftButtonUp(Wart *wart, int x, int y) {
    WireDragState &drag = wireDragState();
    if (!wart || !drag.active) return;
    drag.active = false;
    WartDragInfo &info = wartDragInfo();
    Wart *source = drag.source;
    Wart *disconnected = info.startedByDisconnect ? info.disconnected : nullptr;
    if (source) drawWartLabel(source, 0);
    if (disconnected) drawWartLabel(disconnected, 0);
    int cx = 0, cy = 0;
    toCanvas(wart, x, y, &cx, &cy);
    drag.currentX = cx;
    drag.currentY = cy;
    Wart *target = wartAtCanvasPoint(cx, cy);
    if (source && target && target != source) {
        // Dropped back on the input it came from: that input stays free.
        if (target != disconnected) connectWithUndo(source, target);
    } else if (source) {
        // Picks the kind of tab that can complete the wire: an ordinary output gives false and
        // looks for inputs, an ordinary input gives true and looks for outputs, and the open
        // compound's input tab gives false again.
        bool flag = isOpenCompoundNode(source->owner) != bool(source->flags & WF_INPUT);
        int flags = (flag ? 0 : FNW_INPUTS) | FNW_RADIUS;
        Wart *nearest = findNearestWart(flags);
        // The input just pulled off is free now and may well be the nearest; skipping it keeps a
        // short pull from wiring it up again.
        if (nearest && nearest != disconnected) connectWithUndo(source, nearest);
    }
    info = WartDragInfo{};
    updateCanvas();
    diagramModified = true;
}

void wartRightButtonDown(Wart *wart, unsigned modifiers) {
    if (!wart || !wart->owner) return;
    bool ctrlOnly = (modifiers & WMK_CONTROL) && !(modifiers & WMK_SHIFT);
    Node *node = wart->owner;
    if (ctrlOnly && !isSimulationActive()) {
        bool input = wart->flags & WF_INPUT;
        if (node->kind == KIND_SUMMING_JUNCTION && input) {
            // The label is erased under its old sign and drawn after the change; any label but '-'
            // becomes '-'.
            drawWartLabel(wart, 1);
            wart->label = wart->label == '-' ? '+' : '-';
            appServices().invalidateWart(wart);
            if (QWidget *w = windowWidget(wart->window)) w->update();
            drawWartLabel(wart, 0);
            diagramModified = true;
            return;
        }
        if (node->kind == KIND_TRUE_FALSE && !input) {
            // Both outputs are switched together, so a T/F pair becomes F/T and the two stay
            // opposite whichever was clicked.
            for (int n = 1; n <= 2; ++n)
                if (Wart *out = getOutputWart(node, n)) {
                    toggleWartTrueFalse(out);
                    if (QWidget *w = windowWidget(out->window)) w->update();
                }
            diagramModified = true;
            return;
        }
    }
    // Reached by a click without Ctrl or with Shift, by any click during a run, and by Ctrl on
    // tabs that have no label to toggle.
    showWartValueTip(wart);
}
