// Where tab windows sit on their blocks, where wires meet them, moving a
// tab to the other side, and unlinking and inserting into wires.
#include "tarnis32/app/wires.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QWidget>

using tn::ui::DcPoint;

namespace {

constexpr int kSliderKind = 74;
constexpr int kOleObjectKind = 111;
// Tabs of this kind are spread evenly over the height even when compactTabSpacing is set.
constexpr int kFixedSpacingKind = 89;

Wart *tabAt(const List &tabs, uint32_t i) {
    return i < tabs.count ? static_cast<Wart *>(tabs.items[i]) : nullptr;
}

bool isOpen(const Node *node) {
    return node && (node->flags & NF_OPEN);
}

// On the open compound's canvas a left-side boundary tab that is no input
// stands at the right edge.
int placedSide(const Wart *w, const Node *node) {
    int side = wartSide(w);
    if (isOpen(node) && side == SIDE_LEFT && !(w->flags & WF_INPUT)) side = SIDE_RIGHT;
    return side;
}

// Visits the enable tab first, then inputs, then outputs, skipping empty slots.
template <typename Fn> void forEachTab(Node *node, Fn fn) {
    if (node->enableWart) fn(node->enableWart);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        if (Wart *w = tabAt(node->inputs, i)) fn(w);
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        if (Wart *w = tabAt(node->outputs, i)) fn(w);
}

// Counts by the side a tab is placed on, as getWartPosition needs; countWartsPerSide below counts
// the stored sides instead.
void countPlacedSides(Node *node, int counts[4]) {
    for (int i = 0; i < 4; ++i)
        counts[i] = 0;
    forEachTab(node, [&](Wart *w) { ++counts[placedSide(w, node)]; });
}

QWidget *widgetOf(TnWindow window) {
    return window ? tn::ui::windowWidget(window) : nullptr;
}

} // namespace

// A closed compound directly inside an embedding block has its tabs placed on that parent, so
// positions must use this node's rectangle and not the owner's.
Node *getWartPlacementNode(Wart *wart) {
    Node *node = wart ? wart->owner : nullptr;
    if (node && node->kind == KIND_COMPOUND && !isOpen(node) && node->parent &&
        node->parent->kind == KIND_EMBED)
        return node->parent;
    return node;
}

void countWartsPerSide(Node *node, int counts[4]) {
    for (int i = 0; i < 4; ++i)
        counts[i] = 0;
    if (!node) return;
    forEachTab(node, [&](Wart *w) { ++counts[wartSide(w)]; });
}

int getOppositeSide(int side) {
    // Sides are numbered in a ring of four: 0 pairs with 2 and 1 with 3, and applying it twice
    // gives the side back.
    return (side + 2) & 3;
}

// The result is relative to the block's corner, or to the canvas for the open compound; callers
// add the block's corner where they need canvas coordinates.
void getWartPosition(Wart *wart, int *x, int *y) {
    *x = *y = 0;
    Node *node = getWartPlacementNode(wart);
    if (!node) return;
    const CanvasMetrics &m = canvasMetrics();
    int counts[4];
    countPlacedSides(node, counts);
    int width = node->rect.right - node->rect.left;
    int height = node->rect.bottom - node->rect.top;
    if (isOpen(node)) {
        width = canvasState().width;
        height = canvasState().height;
    }
    // A slider's track takes the lower half.
    if (node->kind == kSliderKind) height /= 2;
    int side = placedSide(wart, node);
    // Centres the tab in the width the side tabs leave free. With width 100 and tabs 8 wide, x is
    // 46 with no side tabs, 50 with left ones only and 42 with right ones only.
    if (side == SIDE_TOP || side == SIDE_BOTTOM) {
        *x = (width - (counts[SIDE_LEFT] == 0 ? m.wartWidth : 0) -
              (counts[SIDE_RIGHT] ? m.wartWidth : 0)) /
             2;
        *y = side == SIDE_TOP ? 0 : height - m.wartHeight;
        return;
    }
    // At least 1, which keeps the division below from failing.
    int n = counts[side] > 0 ? counts[side] : 1;
    int slot = height / n;
    bool isEnable = wart == node->enableWart;
    int index = isEnable ? 0 : wart->number - 1;
    // The enable tab takes the first slot of its side, so numbered tabs sharing that side move
    // down by one.
    if (!isEnable && node->enableWart && placedSide(node->enableWart, node) == side) ++index;
    // With height 60, three tabs and a line height of 12, the second tab (index 1) gets y = 12
    // when compact, else 20 + 10 - 6 = 24.
    if (simSettings.compactTabSpacing && node->kind != kFixedSpacingKind)
        *y = index * m.lineHeight;
    else
        *y = slot * index + slot / 2 - m.lineHeight / 2;
    if (canvasState().snapToGrid) {
        // Rounds down to the grid: y = 27 with a step of 8 becomes 24. A step of zero or less is
        // replaced by 4, so the remainder is defined.
        int step = m.gridStepY > 0 ? m.gridStepY : 4;
        *y -= *y % step;
    }
    *x = side == SIDE_RIGHT ? width - m.wartWidth : 0;
}

DcPoint getWartCanvasOrigin(Wart *wart) {
    QWidget *widget = widgetOf(wart->window);
    QWidget *canvas = getCanvasWidget();
    // Printing places everything from the model.
    if (!outputToPrinter && widget && canvas && canvas->isAncestorOf(widget)) {
        QPoint p = widget->mapTo(canvas, QPoint(0, 0));
        return {p.x(), p.y()};
    }
    int x, y;
    getWartPosition(wart, &x, &y);
    Node *node = getWartPlacementNode(wart);
    // Boundary tabs of the open compound are placed in canvas coordinates.
    if (node && !isOpen(node)) x += node->rect.left, y += node->rect.top;
    return {x, y};
}

int getWireSide(Wart *wart) {
    Node *node = getWartPlacementNode(wart);
    int side = placedSide(wart, node);
    // Seen from inside the open compound, the wire of a pass-through tab leaves from the edge
    // opposite to where the tab is placed.
    if (isOpen(wart->owner) && (wart->flags & WF_PASS_THROUGH)) side = getOppositeSide(side);
    return side;
}

// The point lies just outside the tab. For an origin of (100, 40), width 8 and line height 12 it
// is (99, 46) on the left, (109, 46) on the right, (104, 39) on top and (104, 52) at the bottom.
void getWireEndPoint(Wart *wart, DcPoint *point) {
    const CanvasMetrics &m = canvasMetrics();
    DcPoint origin = getWartCanvasOrigin(wart);
    int side = getWireSide(wart);
    switch (side) {
    case SIDE_TOP:
        *point = {origin.x + m.wartWidth / 2, origin.y - 1};
        break;
    case SIDE_BOTTOM:
        *point = {origin.x + m.wartWidth / 2, origin.y + m.lineHeight};
        break;
    default:
        // The wire meets the tab on the side it leaves from.
        point->y = origin.y + m.lineHeight / 2;
        point->x = side == SIDE_LEFT ? origin.x - 1 : origin.x + m.wartWidth + 1;
        break;
    }
}

int moveWartWindow(Wart *wart) {
    QWidget *widget = wart ? widgetOf(wart->window) : nullptr;
    if (!widget) return 0;
    const CanvasMetrics &m = canvasMetrics();
    int x, y;
    getWartPosition(wart, &x, &y);
    Node *node = getWartPlacementNode(wart);
    // Without a block window the tab is positioned on the canvas, so the block's corner is added.
    if (node && !node->window && !isOpen(node)) x += node->rect.left, y += node->rect.top;
    if (widget->geometry() == QRect(x, y, m.wartWidth, m.wartHeight)) return 0;
    // Label and wires are erased before the move, because getWartCanvasOrigin reads the window's
    // current place and the old one is lost afterwards.
    eraseWartLabel(wart);
    eraseWartWires(wart);
    widget->setGeometry(x, y, m.wartWidth, m.wartHeight);
    widget->update();
    return 1;
}

int placeNodeWarts(Node *node) {
    if (!node) return 0;
    if (isOpen(node)) {
        // The open compound's boundary tabs live on the canvas: made anew.
        forEachTab(node, [](Wart *w) {
            eraseWartWires(w);
            if (w->window) destroyWartWindow(w);
            // A handle that is still set after destroyWartWindow is destroyed and cleared here, so
            // createWartWindow starts from none.
            if (w->window) {
                tn::ui::destroyWindow(w->window);
                w->window = nullptr;
            }
            createWartWindow(w);
            drawWartWires(nullptr, w, 0, 0);
        });
        return 1;
    }
    if (!node->window && node->kind != kOleObjectKind && !(node->flags & NF_MARK)) return 0;
    int moved = 0;
    forEachTab(node, [&](Wart *w) { moved |= moveWartWindow(w); });
    if (moved && node->window) {
        if (QWidget *widget = widgetOf(node->window)) widget->update();
        // Wires are drawn in a second pass, once all tabs of the block have moved; for the block
        // being dragged this is left out.
        if (getDraggedNode() != node)
            forEachTab(node, [](Wart *w) { drawWartWires(nullptr, w, 0, 0); });
    }
    return moved;
}

void flipWartSide(Wart *wart, int leftRight) {
    if (!wart) return;
    int side = wartSide(wart);
    bool sideways = side == SIDE_LEFT || side == SIDE_RIGHT;
    // Only a tab whose axis matches the request is flipped: a top or bottom tab ignores leftRight
    // = 1.
    if (sideways != (leftRight != 0)) return;
    QWidget *widget = widgetOf(wart->window);
    if (widget) {
        eraseWartLabel(wart);
        eraseWartWires(wart);
    }
    wart->flags ^= WF_SWAPPED;
    setWartSide(wart, getOppositeSide(side));
    // A tab without a window changes in the model only.
    if (!widget) return;
    const CanvasMetrics &m = canvasMetrics();
    Node *node = getWartPlacementNode(wart);
    int width = node ? node->rect.right - node->rect.left : 0;
    int height = node ? node->rect.bottom - node->rect.top : 0;
    QPoint p = widget->pos();
    // Any place other than 0 goes to 0, and 0 goes to the far edge: width 100 less a tab of 8
    // gives 92.
    if (sideways)
        p.setX(p.x() != 0 ? 0 : width - m.wartWidth);
    else
        p.setY(p.y() != 0 ? 0 : height - m.wartHeight);
    widget->move(p);
    drawWartWires(nullptr, wart, 0, 0);
}

int disconnectAllWires(Wart *wart, int retype) {
    if (!wart) return 0;
    int result = 0;
    if (wart->fanOut.count > 0) {
        eraseWartWires(wart);
        for (uint32_t i = 0; i < wart->fanOut.count; ++i) {
            auto *input = static_cast<Wart *>(wart->fanOut.items[i]);
            if (!input) continue;
            // Retyping comes before clearWartSource, while the input is still linked to its
            // source.
            if (retype) retypeAfterDisconnect(input);
            clearWartSource(input);
        }
        // Emptied in one go after the loop, since removing members during it would shift the ones
        // not yet visited.
        wart->fanOut.count = 0;
        result = 1;
    }
    if (Wart *source = wart->source) {
        eraseWartWires(wart);
        if (retype) retypeAfterDisconnect(wart);
        removeListMember(&source->fanOut, wart);
        result = 1;
        clearWartSource(wart);
    }
    return result;
}

extern "C" TNAPI void insertNodeOnInputPort(Node *inserted, Node *target, int n) {
    if (!inserted || !target || inserted == target) return;
    Wart *input = getInputWart(target, n);
    Wart *insertedOut = getOutputWart(inserted, 1);
    if (!input || !insertedOut) return;
    // Kept before disconnectAllWires clears the link; it becomes the source of the inserted
    // block's first input.
    Wart *former = input->source;
    Wart *insertedIn = getInputWart(inserted, 1);
    // Without an input to take it over, the old wire is kept.
    if (former && !insertedIn) return;
    disconnectAllWires(input, 1);
    linkWarts(insertedOut, input);
    if (former) linkWarts(former, insertedIn);
    const CanvasMetrics &m = canvasMetrics();
    int width = inserted->rect.right - inserted->rect.left;
    int height = inserted->rect.bottom - inserted->rect.top;
    // A block without a size yet takes the target's, so it has a real extent before it is placed.
    if (width <= 0) width = target->rect.right - target->rect.left;
    if (height <= 0) height = target->rect.bottom - target->rect.top;
    // Left of the target with room for the wire between the two.
    int x = target->rect.left - 6 * m.charWidth - width;
    // Lines the block up with the port: for n = 2 and a line height of 12 it starts 12 pixels
    // below the target's top.
    int y = target->rect.top + (n - 1) * m.lineHeight;
    setNodeRect(inserted, x, y, width, height, 1);
    // The tabs must sit at their new places before the wires that end on them are drawn.
    appServices().placeNodeWarts(inserted);
    appServices().drawWartWires(input);
    if (former) appServices().drawWartWires(former);
}
