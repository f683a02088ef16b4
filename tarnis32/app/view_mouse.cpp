// The view's side of mouse editing: placing new blocks, the rubber band,
// moving the selection, the armed mouse tools with the connector tab
// highlight, automatic scrolling, the wheel and the outline overlay.
#include "tarnis32/app/diagram_view.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <chrono>

const char *const kMisshapenBlock = "Misshapen block resized to fit diagram";

namespace {

constexpr int kKindIndex = 59;
constexpr int kKindScalarToVec = 81;
constexpr int kKindPlot3D = 106;
constexpr int kKindAnimation3D = 129;
constexpr int kUndoCreateBlock = 1645;
constexpr int kAutoScrollMs = 50;

// The hooks may be unset, so each use tests its member first.
ViewMouseHooks mouseHooks;

// The overlay shapes: one outline and one tab highlight at a time.
struct Overlay {
    bool outlineShown = false;
    QRect outline;
    bool hiliteShown = false;
    QRect hilite;
};
// Mouse code changes this state and asks for a repaint; the drawing itself is done by
// paintViewOverlay. Nothing has to be drawn twice to remove it.
Overlay overlay;

// Placements above the canvas at one x step right one character each.
int lastAboveX = -1;
int aboveCount = 0;

// The area grows by 2 pixels on each side so that the pen's line along the edge is covered. An
// empty area is skipped, so callers can pass the old outline without asking whether there was one.
void repaintArea(const QRect &area) {
    if (area.isEmpty()) return;
    if (QWidget *canvas = getCanvasWidget()) canvas->update(area.adjusted(-2, -2, 2, 2));
}

// A RECT's right and bottom lie just outside it, a QRect's corners inside, hence the -1: left 10
// and right 20 give a width of 10. An all-zero RECT becomes a null QRect, which OnMouseMove relies
// on when it compares "no tab" with "no tab".
QRect toQRect(const RECT &r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

QPoint scrollPosition() {
    ScrollState *s = getScrollState();
    return s ? QPoint(s->hPos, s->vPos) : QPoint();
}

uint32_t steadyMs() {
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps after about 49 days. Unsigned subtraction of two readings
    // still gives the right distance across one wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool labelsShown() { return (viewModeBits() & VM_BLOCK_LABELS) != 0; }

void recordUndo(int code, void *object, void *other) {
    if (auto add = modelHooks().addUndoRecord) add(code, object, other);
}

void statusMessage(const char *text) {
    if (mouseHooks.setStatusMessage) mouseHooks.setStatusMessage(text);
}

// Nodes are copied, not owned: a callback may change the selection but must not delete a node
// whose turn is still to come.
template <class Fn> void forEachSelected(Fn fn) {
    List *selection = getSelection();
    if (!selection) return;
    // Copies: the callbacks may change the list.
    std::vector<Node *> nodes;
    for (uint32_t i = 0; i < selection->count; ++i)
        if (auto *n = static_cast<Node *>(selection->items[i])) nodes.push_back(n);
    for (Node *n : nodes) fn(n);
}

// The block whose window holds the canvas point, or null.
Node *blockAtCanvasPoint(const QPoint &point) {
    QWidget *canvas = getCanvasWidget();
    if (!canvas) return nullptr;
    // childAt returns the innermost visible child, so the walk goes outward through the parents
    // until a block is found or the canvas is reached.
    for (QWidget *w = canvas->childAt(point); w && w != canvas; w = w->parentWidget()) {
        if (auto *block = qobject_cast<CBlock *>(w)) {
            // A container's inner window stands for the same block.
            if (block->node()) return block->node();
        }
    }
    return nullptr;
}

// The tab whose window lies under the canvas point, or null.
Wart *tabAtCanvasPoint(const QPoint &point) {
    QWidget *canvas = getCanvasWidget();
    if (!canvas) return nullptr;
    for (QWidget *w = canvas->childAt(point); w && w != canvas; w = w->parentWidget())
        if (Wart *wart = getWartFromWindow(tn::ui::windowHandle(w))) return wart;
    return nullptr;
}

QRect tabCanvasRect(Wart *wart) {
    QWidget *widget = tn::ui::windowWidget(wart->window);
    QWidget *canvas = getCanvasWidget();
    if (!widget || !canvas) return {};
    return QRect(widget->mapTo(canvas, QPoint(0, 0)), widget->size());
}

// Tools are told apart by the address of their function. These three work on tabs and get the
// highlight in OnMouseMove.
bool isConnectorTool(MouseTool tool) {
    return tool == addConnectorTool || tool == removeConnectorTool || tool == linRefPointTool;
}

void (*linRefPointHandler)(Wart *) = nullptr;

} // namespace

ViewMouseHooks &viewMouseHooks() { return mouseHooks; }

// Its address is what counts: OnLButtonDown recognizes the tool by it and hands a clicked tab to
// linRefPointHandler. A click on a block away from its tabs calls this empty function, so it just
// ends the tool.
void linRefPointTool(Node *, int, const QPoint *) {}

void setLinRefPointHandler(void (*handler)(Wart *)) { linRefPointHandler = handler; }

// ---- Overlay ---------------------------------------------------------------------------

void paintViewOverlay(tn::ui::DrawContext *dc) {
    QPainter *painter = dc ? dc->painter() : nullptr;
    if (!painter) return;
    painter->save();
    if (overlay.outlineShown) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(overlay.outline);
    }
    if (overlay.hiliteShown) {
        painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(overlay.hilite);
    }
    painter->restore();
}

QRect viewOutlineRect() { return overlay.outlineShown ? overlay.outline : QRect(); }

QRect CTarnisvcView::hiliteRect() const { return overlay.hiliteShown ? overlay.hilite : QRect(); }

void CTarnisvcView::drawOutline(const QPoint &point) {
    QRect old = overlay.outlineShown ? overlay.outline : QRect();
    // m_rcTrack is relative to the cursor, so moving it by the point gives the canvas position.
    // With left -30 and the cursor at x 130 the outline starts at 100.
    overlay.outline = toQRect(m_rcTrack).translated(point);
    overlay.outlineShown = true;
    // Both the old and the new place are repainted; without the first the old outline would stay
    // on the canvas.
    repaintArea(old);
    repaintArea(overlay.outline);
}

void CTarnisvcView::eraseOutline() {
    if (!overlay.outlineShown) return;
    // The flag goes down but the rectangle is kept, as the repaint below still needs it.
    overlay.outlineShown = false;
    repaintArea(overlay.outline);
}

// ---- Scrolling -------------------------------------------------------------------------

namespace {
// Codes 0 and 1 step a line back or forward, 2 and 3 a page, 4 and 5 go to the given position, 6
// and 7 to the start or end. Other codes do nothing. The result is what scrollCanvas reports as
// moved, 0 when there was no room, and autoScroll adds it to a drag's anchor.
int scrollBy(int code, int position, bool horizontal) {
    ScrollState *s = getScrollState();
    if (!s) return 0;
    int pos = horizontal ? s->hPos : s->vPos;
    int max = horizontal ? s->hMax : s->vMax;
    int min = horizontal ? s->hMin : s->vMin;
    int line = horizontal ? 12 * canvasMetrics().charWidth : canvasMetrics().lineHeight;
    // A page is four fifths of the visible size, so a fifth stays in view: 500 pixels scroll by
    // 400.
    int page = (horizontal ? canvasState().width : canvasState().height) * 4 / 5;
    int delta = 0;
    switch (code) {
    case 0: delta = -line; break;
    case 1: delta = line; break;
    case 2: delta = -page; break;
    case 3: delta = page; break;
    case 4:
    case 5: delta = position - pos; break;
    case 6: delta = min - pos; break;
    case 7: delta = max - pos; break;
    default: return 0;
    }
    // A step past the end is shortened to what is left: at 95 with a maximum of 100, a line of 16
    // becomes 5. At the end it becomes 0, and the canvas is not touched.
    if (delta > 0 && pos + delta > max) delta = max - pos;
    if (delta < 0 && pos + delta < min) delta = min - pos;
    if (delta == 0) return 0;
    appServices().updateCanvas();
    int moved = scrollCanvas(delta, horizontal);
    appServices().updateCanvas();
    return moved;
}
} // namespace

int scrollHorizontal(int code, int position) { return scrollBy(code, position, true); }
int scrollVertical(int code, int position) { return scrollBy(code, position, false); }

void CTarnisvcView::autoScroll(const QPoint &point, QPoint *adjust) {
    uint32_t now = steadyMs();
    // Mouse moves arrive far faster than the view should scroll, so steps are at least 50 ms
    // apart. Zero means no automatic scroll has happened yet, and the first one is not held back.
    if (m_dwLastAutoScroll && now - m_dwLastAutoScroll < uint32_t(kAutoScrollMs)) return;
    CanvasState &state = canvasState();
    int dx = 0, dy = 0;
    // The point has to be outside the canvas, not just on its edge. Points outside arrive because
    // the canvas grabs the mouse during a drag.
    if (point.x() > state.width) dx = scrollHorizontal(1, 0);
    else if (point.x() < 0) dx = scrollHorizontal(0, 0);
    if (point.y() > state.height) dy = scrollVertical(1, 0);
    else if (point.y() < 0) dy = scrollVertical(0, 0);
    if (dx || dy) {
        // The time is noted only when something moved, so a try at the end of the range does not
        // delay the next one.
        m_dwLastAutoScroll = now;
        if (adjust) *adjust += QPoint(dx, dy);
    }
}

// ---- Selection moves -------------------------------------------------------------------

void checkNodeWindowPos(Node *node) {
    QWidget *window = node && node->window ? tn::ui::windowWidget(node->window) : nullptr;
    QWidget *canvas = getCanvasWidget();
    if (!window || !canvas) return;
    // A window that is not a direct child of the canvas has a position relative to its own parent,
    // so its corner is mapped to the canvas before the comparison.
    QPoint corner = window->parentWidget() == canvas ? window->pos() : window->mapTo(canvas, QPoint());
    QRect expected = blockWindowGeometry(node);
    if (corner != expected.topLeft()) statusMessage(kMisshapenBlock);
}


void moveSelectionBy(TnPoint offset) {
    AppServices &app = appServices();
    app.updateCanvas();
    // Thousands of windows shown again one by one would cost Qt time that
    // grows with their square; the canvas shows them at once and rebuilds
    // its clip once.
    beginCanvasBulkChange();
    RedrawsDeferred soon;
    // The whole selection is offset before any wire is drawn, since a wire may join two of the
    // moved blocks and needs both new positions.
    forEachSelected([&](Node *n) { offsetNode(n, offset); });
    forEachSelected([](Node *n) {
        if (QWidget *w = n->window ? tn::ui::windowWidget(n->window) : nullptr) w->show();
    });
    forEachSelected([&](Node *n) {
        app.invalidateNode(n);
        for (uint32_t i = 0; i < n->inputs.count; ++i)
            drawWartWires(nullptr, static_cast<Wart *>(n->inputs.items[i]), 0, 0);
        for (uint32_t i = 0; i < n->outputs.count; ++i)
            drawWartWires(nullptr, static_cast<Wart *>(n->outputs.items[i]), 0, 0);
    });
    endCanvasBulkChange();
    // Runs after the bulk change has ended, when the windows are shown at their new places.
    forEachSelected([](Node *n) { checkNodeWindowPos(n); });
}

void CTarnisvcView::beginSelectionMove(const QPoint &point) {
    m_ptMouse = m_ptAnchor = point;
    // The anchor is kept with the scroll position added, so that OnLButtonUp can count scrolling
    // during the drag into the distance.
    m_ptAnchor += scrollPosition();
    RECT bounds{};
    getSelectionBounds(&bounds);
    // The selection's bounds are stored relative to the press point, so drawOutline only has to
    // add the current cursor position.
    m_rcTrack = RECT{bounds.left - point.x(), bounds.top - point.y(), bounds.right - point.x(),
                     bounds.bottom - point.y()};
    AppServices &app = appServices();
    beginCanvasBulkChange();
    RedrawsDeferred soon;
    forEachSelected([&](Node *n) {
        eraseNodeWires(n);
        if (labelsShown()) app.eraseNodeLabel(n);
        if (QWidget *w = n->window ? tn::ui::windowWidget(n->window) : nullptr) w->hide();
    });
    // The bulk change ends and the canvas is brought up to date before the outline is first drawn.
    endCanvasBulkChange();
    app.updateCanvas();
    drawOutline(point);
    // The outline is drawn over the places the hidden windows leave.
    if (List *selection = getSelection())
        includeNodesInClip(reinterpret_cast<Node *const *>(selection->items), selection->count);
    m_nMouseMode = 3;
    // The window pressed is hidden now: the canvas keeps the mouse.
    if (CCanvasWidget *c = canvas()) c->grabMouse();
}

// ---- Placement and tools ---------------------------------------------------------------

Node *CTarnisvcView::beginNodePlacement(Node *node) {
    if (!node) return nullptr;
    setBlockPlacementSeen();
    // An index block with two inputs gets one more, inserted at position 1 on the input side,
    // before its window is created.
    if (node->kind == kKindIndex && node->inputs.count == 2) insertConnectorAt(node, 1, 1);
    // A parent already set is kept; otherwise the block joins the compound on show.
    if (!node->parent) node->parent = getCurrentCompound();
    // Out of sight until the click that places it.
    int width = node->rect.right - node->rect.left, height = node->rect.bottom - node->rect.top;
    setNodeRect(node, -500, -500, width, height);
    createNodeWindow(node);
    if (QWidget *w = node->window ? tn::ui::windowWidget(node->window) : nullptr) w->hide();
    // The grab lets the canvas see moves and the placing click even over other blocks' windows.
    // OnLButtonDown releases it.
    if (CCanvasWidget *c = canvas()) c->grabMouse();
    appServices().updateStatusBar();
    return node;
}

void CTarnisvcView::armMouseTool(MouseTool tool, Qt::CursorShape cursor) {
    m_pfnMouseTool = tool;
    if (CCanvasWidget *c = canvas()) {
        c->setCursor(cursor);
        // Without tracking Qt reports moves only while a button is down, and the tab highlight has
        // to follow a free cursor.
        c->setMouseTracking(true);
        // The grab covers child windows, so clicks on blocks and tabs reach the view. It is given
        // the cursor too, so that the shape holds over those windows.
        c->grabMouse(QCursor(cursor));
    }
}

void CTarnisvcView::disarmMouseTool() {
    m_pfnMouseTool = nullptr;
    m_bLinRefTool = 0;
    m_hHiliteTab = nullptr;
    if (overlay.hiliteShown) {
        overlay.hiliteShown = false;
        repaintArea(overlay.hilite);
    }
    // Drag outline, rubber band and tab highlight share m_rcTrack, so it is emptied to leave
    // nothing for the next user to compare with.
    m_rcTrack = RECT{};
    if (CCanvasWidget *c = canvas()) {
        c->releaseMouse();
        c->unsetCursor();
    }
}

void dissolveCompoundTool(Node *node, int, const QPoint *) {
    // A click on anything but a compound and a refused dissolve end the same way, with a beep and
    // the level unchanged.
    if (!node || node->kind != KIND_COMPOUND || !dissolveCompound(node, 1)) {
        beep(1);
        return;
    }
    showCurrentGroup();
}

bool levelHasCompound() {
    List *group = getCurrentGroup();
    for (uint32_t i = 0; group && i < group->count; ++i)
        if (auto *n = static_cast<Node *>(group->items[i]); n && n->kind == KIND_COMPOUND) return true;
    return false;
}

void rearmAddConnector() {
    // By the time a tool function runs, OnLButtonDown has disarmed it, so another try needs a
    // fresh arming with cursor and mouse grab.
    if (CTarnisvcView *view = getCanvasView()) view->armMouseTool(addConnectorTool, Qt::CrossCursor);
}

// Reached by a click on a block with no tab highlighted. With a highlighted tab OnLButtonDown
// inserts the connector itself and never calls this.
void addConnectorTool(Node *node, int, const QPoint *point) {
    if (node && point) addConnectorAtPoint(node, *point);
}

void removeConnectorTool(Node *node, int, const QPoint *point) {
    if (node && point) removeConnectorAtPoint(node, *point);
}

// ---- Buttons ---------------------------------------------------------------------------

void CTarnisvcView::OnLButtonDown(Qt::KeyboardModifiers keys, const QPoint &point) {
    if (CCanvasWidget *c = canvas()) c->setFocus();
    m_ptMouse = m_ptAnchor = point;
    QPoint at = point;
    if (!m_pfnMouseTool) {
        if (m_nMouseMode == 0) {
            // Shift alone flips the selection of the whole level. A plain press or Shift with
            // Control starts the rubber band, and Control alone does nothing.
            bool shift = keys & Qt::ShiftModifier, control = keys & Qt::ControlModifier;
            if (shift && !control) {
                if (List *group = getCurrentGroup())
                    for (uint32_t i = 0; i < group->count; ++i)
                        if (auto *n = static_cast<Node *>(group->items[i])) toggleNodeSelected(n);
            } else if (!control || shift) {
                m_bRubberBand = 1;
            }
            return;
        }
        // A placement click.
        if (CCanvasWidget *c = canvas()) c->releaseMouse();
        eraseOutline();
        int x = at.x(), y = at.y();
        // A click above the canvas places at the top edge. Repeated clicks at the same x would
        // pile the blocks up, so the first lands at x, the second one character to the right, the
        // third two. Another x starts over.
        if (y < 0) {
            y = 0;
            if (x == lastAboveX) {
                ++aboveCount;
                x += aboveCount * m_sizeCharCell.x();
            } else {
                aboveCount = 0;
                lastAboveX = x;
            }
        }
        // Modes 1 and 2 place the block held here. Pasted nodes (4) and newly made ones (5) are
        // handed to their hooks with the same corrected point.
        if (m_pPlacingNode) {
            Node *node = m_pPlacingNode;
            moveNode(node, x, y);
            showNode(node);
            // The window was created out of sight and hidden by beginNodePlacement, so it gets its
            // geometry from the moved node before it is shown.
            if (QWidget *w = node->window ? tn::ui::windowWidget(node->window) : nullptr) {
                w->setGeometry(blockWindowGeometry(node));
                w->show();
            }
            placeNodeWarts(node);
            recordUndo(kUndoCreateBlock, node, nullptr);
            diagramModified = true;
            if (canvas()) canvas()->update();
        } else if (m_nMouseMode == 4) {
            if (mouseHooks.pasteNodesAt) mouseHooks.pasteNodesAt(x, y);
        } else if (m_nMouseMode == 5) {
            if (mouseHooks.moveNewNodes) mouseHooks.moveNewNodes(x, y);
        }
        // Mode and node are cleared together; a node left here would be placed again by the next
        // placement click.
        m_pPlacingNode = nullptr;
        m_nMouseMode = 0;
        return;
    }

    // An armed tool: its target block.
    MouseTool tool = m_pfnMouseTool;
    // The highlight is remembered as a window handle and looked up again at the click, so a handle
    // that no longer has a tab gives null and the click falls through to the block.
    Wart *tab = m_hHiliteTab ? getWartFromWindow(m_hHiliteTab) : nullptr;
    if (tool == removeConnectorTool && tab) {
        // A refusal leaves the tool armed and the highlight in place.
        if (!canRemoveConnector(tab)) return;
        // The block is read before removeWart takes the tab away; the tab must not be used after
        // that call.
        Node *block = tab->owner;
        QRect old = overlay.hilite;
        overlay.hiliteShown = false;
        repaintArea(old);
        m_hHiliteTab = nullptr;
        m_rcTrack = RECT{};
        // This kind is changed through its dialog. The tool is disarmed first, as it would
        // otherwise keep the mouse grabbed while the dialog is open.
        if (block->kind == kKindScalarToVec) {
            disarmMouseTool();
            if (auto open = blockWindowHooks().openBlockDialog) open(block, 0);
            return;
        }
        removeWart(block, tab->number, (tab->flags & WF_INPUT) ? 1 : 0);
        appServices().updateCanvas();
        // The tabs have shifted under a cursor that stood still, so a move is played to highlight
        // the one now there. The tool stays armed for more clicks.
        OnMouseMove(keys, point);
        return;
    }
    if (tool == linRefPointTool && tab) {
        if (linRefPointHandler) linRefPointHandler(tab);
        return;
    }
    if (tool == addConnectorTool && tab) {
        Node *block = tab->owner;
        int input = (tab->flags & WF_INPUT) ? 1 : 0;
        QRect tabRect = tabCanvasRect(tab);
        // The highlight tells which half was clicked. For a tab covering rows 100 to 109 the upper
        // line covers 99 and 100, the lower 109 and 110. Only the lower one ends below the tab, so
        // it adds 1 and the connector goes after this tab instead of before it.
        int position = tab->number + (tabRect.bottom() < overlay.hilite.bottom() ? 1 : 0);
        QRect old = overlay.hilite;
        overlay.hiliteShown = false;
        repaintArea(old);
        m_hHiliteTab = nullptr;
        m_rcTrack = RECT{};
        if (block->kind == kKindScalarToVec) {
            disarmMouseTool();
            if (auto open = blockWindowHooks().openBlockDialog) open(block, 0);
            return;
        }
        if (!canAddConnector(block, position, input)) return;
        insertConnectorAt(block, position, input);
        appServices().updateCanvas();
        OnMouseMove(keys, point);
        return;
    }
    Node *target = blockAtCanvasPoint(point);
    if (!target) {
        beep(1);
        disarmMouseTool();
        return;
    }
    // A refused Add Connector arms itself again for another block.
    disarmMouseTool();
    // The local copy is needed because disarming cleared m_pfnMouseTool. Disarming afterwards
    // would undo an arming that the tool made itself.
    tool(target, 1, &at);
}

void CTarnisvcView::OnMouseMove(Qt::KeyboardModifiers, const QPoint &point) {
    // The tip belongs to the view's tip filter, which follows the windows
    // under the cursor itself.
    m_pHoverBlock = nullptr;
    statusMessage("");
    if (isConnectorTool(m_pfnMouseTool)) {
        Wart *tab = tabAtCanvasPoint(point);
        QRect candidate;
        if (tab) {
            candidate = tabCanvasRect(tab);
            if (m_pfnMouseTool == addConnectorTool) {
                // A two-pixel line at the half of the tab the cursor is in.
                if (point.y() < candidate.top() + candidate.height() / 2)
                    candidate = QRect(candidate.left(), candidate.top() - 1, candidate.width(), 2);
                else
                    candidate = QRect(candidate.left(), candidate.bottom() - 1 + 1, candidate.width(), 2);
            }
        }
        // The same tab and the same half need no work, which spares a repaint for each pixel of
        // movement. With no tab both sides are null rectangles and the flag agrees.
        if (candidate == toQRect(m_rcTrack) && (tab != nullptr) == overlay.hiliteShown) return;
        if (overlay.hiliteShown) repaintArea(overlay.hilite);
        overlay.hiliteShown = tab != nullptr;
        overlay.hilite = candidate;
        if (tab) repaintArea(candidate);
        // The +1 turns the inclusive corners back into a RECT, the reverse of toQRect; without it
        // the comparison above would not match.
        m_rcTrack = tab ? RECT{candidate.left(), candidate.top(), candidate.right() + 1, candidate.bottom() + 1}
                        : RECT{};
        m_hHiliteTab = tab ? tab->window : nullptr;
        ++m_nHiliteRedraws;
        return;
    }
    if (!m_bRubberBand && !m_nMouseMode) return;
    switch (m_nMouseMode) {
    case 1:
        // The first move after a placement starts gives the outline its size, ten characters by
        // one line, with its corner at the cursor. Mode 2 then only follows.
        m_ptMouse = m_ptAnchor = point;
        m_rcTrack = RECT{0, 0, 10 * canvasMetrics().charWidth, canvasMetrics().lineHeight};
        drawOutline(point);
        autoScroll(point, nullptr);
        m_nMouseMode = 2;
        return;
    case 2:
        m_ptMouse = point;
        autoScroll(point, nullptr);
        drawOutline(point);
        return;
    case 3:
    case 4:
    case 5: {
        QPoint held = point;
        QPoint scroll = scrollPosition();
        // Keeps the outline's top and left inside the diagram, whose origin lies at minus the
        // scroll position. Unscrolled, with the block grabbed 30 pixels below its top (top -30), a
        // cursor at y 10 is held at 30.
        if (held.y() + m_rcTrack.top < -scroll.y()) held.setY(-scroll.y() - m_rcTrack.top);
        if (held.x() + m_rcTrack.left < -scroll.x()) held.setX(-scroll.x() - m_rcTrack.left);
        autoScroll(held, &m_ptMouse);
        m_ptMouse = held;
        drawOutline(held);
        return;
    }
    default:
        break;
    }
    if (m_bRubberBand) {
        m_ptMouse = point;
        // The anchor moves by the distance scrolled, so the band's starting corner stays on the
        // same spot of the diagram.
        autoScroll(point, &m_ptAnchor);
        RECT band{m_ptAnchor.x(), m_ptAnchor.y(), m_ptMouse.x(), m_ptMouse.y()};
        drawRubberBand(nullptr, &band);
    }
}

void CTarnisvcView::OnLButtonUp(Qt::KeyboardModifiers, const QPoint &point) {
    // An armed tool and modes 1, 2 and 5 follow the cursor with no button held, so the release of
    // a button must not end their grab.
    if (!m_pfnMouseTool && m_nMouseMode != 1 && m_nMouseMode != 2 && m_nMouseMode != 5)
        if (CCanvasWidget *c = canvas()) c->releaseMouse();
    if (m_nMouseMode == 3) {
        QPoint at = point;
        QPoint scroll = scrollPosition();
        // A release beyond the diagram's top or left edge takes the last held position from
        // OnMouseMove, so the blocks land where the outline was shown.
        if (at.y() + m_rcTrack.top < -scroll.y()) at.setY(m_ptMouse.y());
        if (at.x() + m_rcTrack.left < -scroll.x()) at.setX(m_ptMouse.x());
        eraseOutline();
        // The anchor includes the scroll at the press. Pressed at 100 with scroll 20 it is 120;
        // released at 150 with scroll 35 the offset is 150 - 120 + 35 = 65, which is 50 for the
        // cursor and 15 for the scrolling.
        QPoint offset = at - m_ptAnchor + scroll;
        moveSelectionBy(TnPoint{offset.x(), offset.y()});
        // The clip is built again at once, except in Display Mode.
        if (appServices().isDisplayMode())
            forEachSelected([](Node *n) { excludeNodeFromClip(n); });
        else
            rebuildCanvasClip();
        m_nMouseMode = 0;
        return;
    }
    if (m_bRubberBand) {
        drawRubberBand(nullptr, nullptr);
        m_bRubberBand = 0;
        RedrawsDeferred soon; // many blocks change their look at once
        // The band may be drawn in any direction, so its corners are sorted before blocks are
        // tested against it.
        RECT band{std::min(m_ptAnchor.x(), point.x()), std::min(m_ptAnchor.y(), point.y()),
                  std::max(m_ptAnchor.x(), point.x()), std::max(m_ptAnchor.y(), point.y())};
        // The selection is emptied first, so that the toggles below select the blocks hit and do
        // not deselect those selected before.
        clearSelection();
        if (List *group = getCurrentGroup()) {
            std::vector<Node *> hit;
            for (uint32_t i = 0; i < group->count; ++i) {
                auto *n = static_cast<Node *>(group->items[i]);
                if (!n) continue;
                const RECT &r = n->rect;
                // Overlap is enough, a block need not lie wholly inside. The comparisons are
                // strict: a block whose right is 100 is not hit by a band starting at 100.
                if (r.left < band.right && band.left < r.right && r.top < band.bottom && band.top < r.bottom)
                    hit.push_back(n);
            }
            for (Node *n : hit) toggleNodeSelected(n);
        }
        m_rcTrack = band;
    }
}

void CTarnisvcView::OnRButtonDown(Qt::KeyboardModifiers, const QPoint &) {
    // An armed tool or a running placement or drag keeps the level as it is.
    if (m_pfnMouseTool || m_nMouseMode != 0) return;
    Node *shown = getCurrentCompound();
    if (!shown || !shown->parent) return;
    Node *left = shown;
    appServices().enterCompound(shown->parent);
    // The compound just left is toggled in the selection only when the level now shown has a
    // parent itself. With B in the top level A and C in B, leaving C toggles C, but leaving B
    // toggles nothing.
    if (left->parent && left->parent->parent) toggleNodeSelected(left);
}

int CTarnisvcView::OnMouseWheel(int delta, const QPoint &point) {
    if (m_pHoverBlock) {
        // Over these two kinds the wheel is not used for scrolling, and the 0 tells the caller so.
        if (auto *block = qobject_cast<CBlock *>(m_pHoverBlock.data()))
            if (Node *n = block->node(); n && (n->kind == kKindPlot3D || n->kind == kKindAnimation3D))
                return 0;
    }
    (void)point;
    // The delta is taken as a signed 16-bit value, so 65416 counts as -120.
    m_nWheelDelta += int(int16_t(delta));
    int lines = m_nWheelDelta / 120;
    // The rest is kept for the next event, so fine wheel steps add up: three of 50 make 150, which
    // scrolls one line and leaves 30. Division and remainder both round toward zero, so the other
    // direction works the same way.
    m_nWheelDelta %= 120;
    for (int i = 0; i < lines; ++i) scrollVertical(0, 0);
    for (int i = 0; i < -lines; ++i) scrollVertical(1, 0);
    return 1;
}
