// Wires: the geometry of the wire between two tabs, its pen, painting on
// the canvas and repainting a wire's area when it changes outside a paint.
#include "tarnis32/app/wires.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

using tn::ui::DcPoint;
using tn::ui::DrawContext;

namespace {

// Works out where the wire between two tabs runs, picks its pen, and either draws it or asks the
// canvas to repaint its area. getWireGeometry reads the model, routeWirePoints turns the result
// into points, and these go to drawPolyline inside a paint or through boundsOf to repaintCanvas
// outside one. paintCanvasWires does the painting for the whole open compound, so callers without
// a context merely mark areas. The shown switch, the stagger, the pen stack, the dragged wire and
// the rubber band are state shared by these functions. Each pushWirePen needs its popWirePen.
int wiresShown = 1;
// setWireStagger stores 1 for 0, and staggerOffset raises a negative value to 1.
int staggerByte = 1;

// ---- Pens ---------------------------------------------------------------------

struct WirePens {
    // The matrix and control pens are owned here. The current and saved entries only refer to
    // pens, which may also be the canvas's scalar pen or the fallback of scalarPen.
    TnGdiObject matrix = nullptr;
    TnGdiObject control = nullptr;
    TnGdiObject current = nullptr;
    std::vector<TnGdiObject> saved;
};
WirePens pens;

// Red goes in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
uint32_t refOf(const QColor &c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

uint32_t scalarColour() {
    if (const QPen *pen = tn::ui::gdiPen(canvasPens().scalarWirePen)) return refOf(pen->color());
    return 0x000000;
}

int matrixWidth() {
    return std::max(2, getThickPenWidth());
}

// The result belongs to the canvas or to the static fallback, so callers must not delete it. The
// fallback is made at first need and again if its handle stops naming a pen.
TnGdiObject scalarPen() {
    if (tn::ui::getGdiObjectKind(canvasPens().scalarWirePen)) return canvasPens().scalarWirePen;
    static TnGdiObject fallback = nullptr;
    if (!tn::ui::getGdiObjectKind(fallback)) fallback = tn::ui::createPen(tn::ui::PS_SOLID, 1, 0);
    return fallback;
}

// A pen kept here, made again when the colour set or metrics changed it.
TnGdiObject ensurePen(TnGdiObject &pen, int style, int width, uint32_t colour) {
    // Only colour and width are compared, not style, so one slot must keep to one style: solid for
    // matrix, dashed for control.
    const QPen *kept = tn::ui::gdiPen(pen);
    if (kept && refOf(kept->color()) == colour && std::max(1, int(kept->width())) == width)
        return pen;
    TnGdiObject made = tn::ui::createPen(style, width, colour);
    if (kept) {
        // The pen stack may still hold the old handle. Its entries and the current pen are moved
        // to the new pen before the old one is deleted, or a later popWirePen would bring back a
        // dead handle.
        for (TnGdiObject &saved : pens.saved)
            if (saved == pen) saved = made;
        if (pens.current == pen) pens.current = made;
        tn::ui::deleteGdiObject(pen);
    }
    pen = made;
    return pen;
}

bool isMatrixEnd(const Wart *w) {
    return w && w->dataType == T_MAT_DOUBLE;
}

// ---- Geometry -------------------------------------------------------------------

bool mirrored(const Wart *w) {
    return (w->flags & WF_SWAPPED) != 0;
}

// The output and input ends of the wire between a and b.
void orderEnds(Wart *a, Wart *b, Wart **output, Wart **input) {
    // The source link decides first. Two tabs not yet linked fall back on the input flag of a, and
    // without that flag a is taken as the output.
    if (b->source == a) {
        *output = a, *input = b;
    } else if (a->source == b) {
        *output = b, *input = a;
    } else if (a->flags & WF_INPUT) {
        *output = b, *input = a;
    } else {
        *output = a, *input = b;
    }
}

// Gives the wires of one block's outputs separate runs, 3 pixels apart per stagger step. With 4
// outputs, stagger 1 and unmirrored tabs, wires going down and right get k of 4, 3, 2, 1 for
// numbers 1 to 4, less 2 for centring, so offsets of 6, 3, 0, -3.
int staggerOffset(Wart *output, Wart *input, DcPoint from, DcPoint to) {
    int count = output->owner ? int(output->owner->outputs.count) : 1;
    int k = output->number;
    // A wire going down counts from the other end, so the lowest number gets the farthest run.
    if (from.y < to.y) k = count - output->number + 1;
    int m = (mirrored(output) ? 1 : 0) + (mirrored(input) ? 1 : 0);
    // Centring applies where the input lies ahead of the output: to the right with neither tab
    // mirrored, to the left with both mirrored.
    if ((m == 0 && to.x > from.x) || (m == 2 && from.x > to.x)) k -= count / 2;
    return std::max(staggerByte, 1) * k * 3;
}

// No points give an empty rectangle, which repaintCanvas ignores. Both corners are inclusive, so a
// level line still has a height of one pixel before growing.
QRect boundsOf(const std::vector<DcPoint> &points, int grow) {
    if (points.empty()) return {};
    int left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const DcPoint &p : points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-grow, -grow, grow, grow);
}

// update() queues a paint and returns, so the wires are drawn later from the model as it is by
// then.
void repaintCanvas(const QRect &area) {
    if (area.isEmpty()) return;
    if (QWidget *canvas = getCanvasWidget()) canvas->update(area);
}

bool tabWindowShown(const Wart *w) {
    QWidget *widget = w->window ? tn::ui::windowWidget(w->window) : nullptr;
    if (!widget) return false;
    QWidget *canvas = getCanvasWidget();
    // isVisibleTo asks whether the tab would show if the canvas did, so a canvas that is itself
    // hidden does not make its tabs count as hidden.
    return canvas ? widget->isVisibleTo(canvas) : !widget->isHidden();
}

// On screen both tab windows must be up; a picture or printout drawn
// without a canvas takes the model's places.
bool wireVisible(Wart *a, Wart *b) {
    // For the printer the windows do not matter: both blocks must be marked or be the open
    // compound itself.
    if (outputToPrinter) {
        auto printed = [](const Node *n) {
            return n && ((n->flags & NF_MARK) || n == getCurrentCompound());
        };
        return printed(a->owner) && printed(b->owner);
    }
    if (!getCanvasWidget()) return true;
    return tabWindowShown(a) && tabWindowShown(b);
}

void drawPolyline(DrawContext *dc, const std::vector<DcPoint> &points, TnGdiObject pen) {
    if (!dc || points.size() < 2) return;
    // The earlier pen is selected back before returning, which lets drawGeometry delete its own
    // pen straight afterwards.
    TnGdiObject previous = dc->selectObject(pen);
    dc->polyline(points.data(), int(points.size()));
    if (previous) dc->selectObject(previous);
}

// Makes a pen for this one wire and frees it after the drawing, leaving the pen stack of
// pushWirePen alone.
void drawGeometry(DrawContext *dc, const WireGeometry &g, int flags) {
    WirePenSpec spec = chooseWirePen(g.output, g.input, flags);
    TnGdiObject pen = tn::ui::createPen(spec.style, spec.width, spec.colour);
    std::vector<DcPoint> points =
        routeWirePoints(g.from, g.to, g.shape, g.outSide, g.inSide, g.offset);
    drawPolyline(dc, points, pen);
    tn::ui::deleteGdiObject(pen);
}

Node *shownCompound() {
    return getCurrentCompound();
}

// Every wire of the shown compound: fn(output, input).
template <typename Fn> void forEachShownWire(Fn fn) {
    Node *compound = shownCompound();
    if (!compound) return;
    // Wires are followed from their output end only. Starting from the inputs as well would visit
    // a wire twice.
    auto driven = [&](Wart *output) {
        if (!output) return;
        for (uint32_t i = 0; i < output->fanOut.count; ++i)
            if (auto *input = static_cast<Wart *>(output->fanOut.items[i])) fn(output, input);
    };
    // Boundary inputs of the open compound feed blocks inside it.
    for (uint32_t i = 0; i < compound->inputs.count; ++i)
        driven(static_cast<Wart *>(compound->inputs.items[i]));
    // Only the direct members are walked, so wires inside a closed nested compound are not
    // visited.
    if (List *members = compoundMembers(compound))
        for (uint32_t i = 0; i < members->count; ++i) {
            auto *node = static_cast<Node *>(members->items[i]);
            if (!node) continue;
            for (uint32_t j = 0; j < node->outputs.count; ++j)
                driven(static_cast<Wart *>(node->outputs.items[j]));
        }
}

} // namespace

// ---- Pens -------------------------------------------------------------------------

WirePenSpec chooseWirePen(Wart *output, Wart *input, int flags) {
    bool matrix = isMatrixEnd(output) || isMatrixEnd(input);
    // Tested first, so a control wire stays dashed even when its output has a class colour.
    if (flags & WIRE_CONTROL) return {canvasColors().controlWire, 1, tn::ui::PS_DASH};
    if (output) {
        ConnectorClass *cls = getConnectorClass(output->connClass);
        // A class colour of -1 means none is set, and the choice falls through to the matrix or
        // scalar pen. The width of a class-coloured wire depends on the output's WF_MATRIX flag,
        // while the fallback looks at the data type of both ends.
        if (cls && cls->colour != -1)
            return {uint32_t(cls->colour), (output->flags & WF_MATRIX) ? 2 : 1, tn::ui::PS_SOLID};
    }
    if (matrix) return {scalarColour(), matrixWidth(), tn::ui::PS_SOLID};
    int width = 1;
    if (const QPen *pen = tn::ui::gdiPen(canvasPens().scalarWirePen))
        width = std::max(1, int(pen->width()));
    return {scalarColour(), width, tn::ui::PS_SOLID};
}

void pushWirePen(int matrix) {
    // The old pen is saved before ensurePen runs, so that a replaced matrix pen is also corrected
    // in the entry just saved.
    pens.saved.push_back(pens.current);
    pens.current = matrix ? ensurePen(pens.matrix, tn::ui::PS_SOLID, matrixWidth(), scalarColour())
                          : scalarPen();
}

void popWirePen() {
    // A pop without a push leaves the current pen as it is.
    if (pens.saved.empty()) return;
    pens.current = pens.saved.back();
    pens.saved.pop_back();
}

TnGdiObject getCurrentWirePen() {
    return pens.current ? pens.current : scalarPen();
}

void deleteWirePens() {
    for (TnGdiObject *pen : {&pens.matrix, &pens.control}) {
        if (pens.current == *pen) pens.current = nullptr;
        tn::ui::deleteGdiObject(*pen);
        *pen = nullptr;
    }
}

int setWiresShown(int shown) {
    int previous = wiresShown;
    wiresShown = shown ? 1 : 0;
    // The rectangle is 1048576 pixels a side, meant to cover the whole canvas; Qt clips it. Hiding
    // needs the repaint too, as it removes the wires already drawn.
    if (previous != wiresShown) repaintCanvas(QRect(0, 0, 1 << 20, 1 << 20));
    return previous;
}

int getWiresShown() {
    return wiresShown;
}

// Does not repaint. Wires take the new spacing the next time their geometry is computed.
void setWireStagger(int stagger) {
    staggerByte = stagger ? stagger : 1;
}

// ---- Geometry ------------------------------------------------------------------------

bool getWireGeometry(Wart *a, Wart *b, WireGeometry *g) {
    // On false the geometry is not filled in, so callers must test the result before they read it.
    if (!a || !b || !a->owner || !b->owner) return false;
    // Two tabs of one block are joined only on the open compound's canvas.
    if (a->owner == b->owner && !(a->owner->flags & NF_OPEN)) return false;
    // The ends are put in order first because the offset, sides and shape below depend on which
    // tab is the output.
    orderEnds(a, b, &g->output, &g->input);
    getWireEndPoint(g->output, &g->from);
    getWireEndPoint(g->input, &g->to);
    g->offset = staggerOffset(g->output, g->input, g->from, g->to);
    g->outSide = getWireSide(g->output);
    g->inSide = getWireSide(g->input);
    g->shape = 0;
    // A tab on top or bottom at either end cancels the stagger computed above, so such wires run
    // without an offset.
    if (g->outSide % 2 == 0) {
        g->shape |= WIRE_SHAPE_OUT_VERTICAL;
        g->offset = 0;
    } else if (mirrored(g->output)) {
        g->shape |= WIRE_SHAPE_OUT_MIRRORED;
    }
    if (g->inSide % 2 == 0) {
        g->shape |= WIRE_SHAPE_IN_VERTICAL;
        g->offset = 0;
    } else if (mirrored(g->input)) {
        g->shape |= WIRE_SHAPE_IN_MIRRORED;
    }
    // The flag on either block is enough to make the wire straight.
    if ((g->output->owner->flags3 & kNodeStraightWires) ||
        (g->input->owner->flags3 & kNodeStraightWires))
        g->shape |= WIRE_SHAPE_STRAIGHT;
    return true;
}

std::vector<DcPoint> getWirePoints(Wart *a, Wart *b) {
    WireGeometry g;
    if (!getWireGeometry(a, b, &g)) return {};
    return routeWirePoints(g.from, g.to, g.shape, g.outSide, g.inSide, g.offset);
}

void routeWire(DrawContext *dc, DcPoint from, DcPoint to, int flags, int shape, int, int outSide,
               int inSide, int offset) {
    if (!wiresShown) return;
    std::vector<DcPoint> points = routeWirePoints(from, to, shape, outSide, inSide, offset);
    // Without a context, or for XOR and erase, only the area is marked. The margin of 3 leaves
    // room for the width of the pen.
    if (!dc || (flags & (WIRE_XOR | WIRE_ERASE))) {
        repaintCanvas(boundsOf(points, 3));
        return;
    }
    TnGdiObject pen = getCurrentWirePen();
    // The dashed pen is used for this wire alone and does not become the current pen.
    if (flags & WIRE_CONTROL)
        pen = ensurePen(pens.control, tn::ui::PS_DASH, 1, canvasColors().controlWire);
    drawPolyline(dc, points, pen);
}

// ---- Drawing ---------------------------------------------------------------------------

void drawWire(DrawContext *dc, Wart *a, Wart *b, int flags) {
    if (!wiresShown || appServices().isDisplayMode()) return;
    WireGeometry g;
    if (!getWireGeometry(a, b, &g)) return;
    // Outside a paint, XOR and erase all come down to repainting the
    // wire's area: the canvas paints the wires that exist then.
    if (!dc || (flags & (WIRE_XOR | WIRE_ERASE))) {
        // This comes before the visibility test, so the area of a wire whose tab was just hidden
        // is still repainted.
        repaintCanvas(
            boundsOf(routeWirePoints(g.from, g.to, g.shape, g.outSide, g.inSide, g.offset), 3));
        return;
    }
    if (!wireVisible(a, b)) return;
    drawGeometry(dc, g, flags);
}

QRect wartWiresBounds(Wart *wart) {
    QRect bounds;
    if (!wart) return bounds;
    auto add = [&](Wart *other) {
        WireGeometry g;
        // Uniting with an empty rectangle yields the other one, so bounds needs no special first
        // step.
        if (other && getWireGeometry(wart, other, &g))
            bounds |=
                boundsOf(routeWirePoints(g.from, g.to, g.shape, g.outSide, g.inSide, g.offset), 3);
    };
    for (uint32_t i = 0; i < wart->fanOut.count; ++i)
        add(static_cast<Wart *>(wart->fanOut.items[i]));
    add(wart->source);
    return bounds;
}

void drawWartWires(DrawContext *dc, Wart *wart, int, int erase) {
    if (!wart || !wiresShown) return;
    int flags = (wart->owner && wart == wart->owner->enableWart) ? WIRE_CONTROL : WIRE_NORMAL;
    // Erase replaces the control flag, since the pen does not matter for a repaint.
    if (erase) flags = WIRE_ERASE;
    auto joined = [&](Wart *other) {
        if (!other) return;
        int f = flags;
        // The input end decides the control pen: an enable input is fed
        // from a plain output.
        if (!erase && other->owner && other == other->owner->enableWart) f = WIRE_CONTROL;
        drawWire(dc, wart, other, f);
    };
    for (uint32_t i = 0; i < wart->fanOut.count; ++i)
        joined(static_cast<Wart *>(wart->fanOut.items[i]));
    // An output finds its wires through fanOut, an input through its source; both are tried
    // whatever the tab is.
    joined(wart->source);
}

// Call this while the links and positions are still the old ones: the area comes from the present
// geometry, and a wire already unlinked is no longer found.
void eraseWartWires(Wart *wart) {
    drawWartWires(nullptr, wart, 0, 1);
}

void eraseOutputWires(Node *node) {
    if (!node) return;
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        eraseWartWires(static_cast<Wart *>(node->outputs.items[i]));
}

void eraseNodeWires(Node *node) {
    if (!node) return;
    eraseOutputWires(node);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        eraseWartWires(static_cast<Wart *>(node->inputs.items[i]));
    // A block without an enable tab passes null here, which drawWartWires ignores.
    eraseWartWires(node->enableWart);
}

// With a null context each wire's area is only marked, so this too must run after a change to show
// the new places, as eraseNodeWires must run before it.
void drawNodeWires(Node *node) {
    if (!node) return;
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        drawWartWires(nullptr, static_cast<Wart *>(node->outputs.items[i]), 0, 0);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        drawWartWires(nullptr, static_cast<Wart *>(node->inputs.items[i]), 0, 0);
    drawWartWires(nullptr, node->enableWart, 0, 0);
}

void eraseWartLabel(Wart *wart) {
    if (!wart || !wart->window) return;
    QWidget *widget = tn::ui::windowWidget(wart->window);
    QWidget *canvas = getCanvasWidget();
    // mapTo needs the canvas to be an ancestor of the widget, so a tab elsewhere is left out.
    if (!widget || !canvas || !canvas->isAncestorOf(widget)) return;
    // The label sits beside the tab; a strip of a few characters each way.
    QPoint origin = widget->mapTo(canvas, QPoint(0, 0));
    // With a charWidth of 7 the reach is 56: a tab 10 wide at x 100 repaints 122 pixels from x 44.
    int reach = 8 * canvasMetrics().charWidth;
    canvas->update(
        QRect(origin.x() - reach, origin.y(), widget->width() + 2 * reach, widget->height()));
}

// ---- Canvas painting -----------------------------------------------------------------------

void paintCanvasWires(DrawContext *dc, const QRect &area) {
    if (!dc || !wiresShown || appServices().isDisplayMode()) return;
    forEachShownWire([&](Wart *output, Wart *input) {
        WireGeometry g;
        if (!getWireGeometry(output, input, &g) || !wireVisible(output, input)) return;
        std::vector<DcPoint> points =
            routeWirePoints(g.from, g.to, g.shape, g.outSide, g.inSide, g.offset);
        // The test uses the bounding box with its margin, so a wire may be drawn although its line
        // misses the area, but one that crosses it is not skipped.
        if (!boundsOf(points, 3).intersects(area)) return;
        int flags =
            (input->owner && input == input->owner->enableWart) ? WIRE_CONTROL : WIRE_NORMAL;
        drawGeometry(dc, g, flags);
    });
}

// ---- Dragged wire and rubber band -------------------------------------------------------------

WireDragState &wireDragState() {
    static WireDragState state;
    return state;
}

RubberBandState &rubberBandState() {
    static RubberBandState state;
    return state;
}

// Routes from the tab to the mouse even when the tab is an input. The mouse end is given the
// opposite side and no stagger: from a tab on side 1 at (10,10) to (50,30), the upright piece is
// at x 30.
std::vector<DcPoint> getDragWirePoints() {
    WireDragState &drag = wireDragState();
    if (!drag.active || !drag.source) return {};
    Wart *tab = drag.source;
    int side = getWireSide(tab);
    int shape = (tab->flags & WF_INPUT) ? 1 : 0;
    if (tab->owner && (tab->owner->flags3 & kNodeStraightWires)) shape |= WIRE_SHAPE_STRAIGHT;
    if (side % 2 == 0) shape |= WIRE_SHAPE_OUT_VERTICAL | WIRE_SHAPE_IN_VERTICAL;
    return routeWirePoints({drag.startX, drag.startY}, {drag.currentX, drag.currentY}, shape, side,
                           getOppositeSide(side), 0);
}

void drawDragWire(DrawContext *dc) {
    if (!dc || !wiresShown) return;
    std::vector<DcPoint> points = getDragWirePoints();
    Wart *tab = wireDragState().source;
    // The push must come before getCurrentWirePen below, and the pop restores whatever pen was in
    // use. With no drag the points are empty and nothing is drawn.
    pushWirePen(tab && (tab->flags & WF_MATRIX));
    drawPolyline(dc, points, getCurrentWirePen());
    popWirePen();
}

void beginDragWire(Wart *source, int x, int y) {
    // Ends an earlier drag first, so its wire is repainted away before the state is overwritten. A
    // null source leaves the drag inactive.
    endDragWire();
    WireDragState &drag = wireDragState();
    drag.active = source != nullptr;
    drag.source = source;
    drag.startX = drag.currentX = x;
    drag.startY = drag.currentY = y;
}

void endDragWire() {
    WireDragState &drag = wireDragState();
    // The area is taken before the reset, because the points can no longer be computed afterwards.
    repaintCanvas(boundsOf(getDragWirePoints(), 3));
    drag = WireDragState{};
}

void moveDragWire(int x, int y) {
    WireDragState &drag = wireDragState();
    // The old area must be read before the loose end moves. Uniting both areas clears the old line
    // and shows the new one in one repaint.
    QRect before = boundsOf(getDragWirePoints(), 3);
    drag.currentX = x;
    drag.currentY = y;
    repaintCanvas(before | boundsOf(getDragWirePoints(), 3));
}

namespace {
// A band may be dragged in any direction, so the edges are sorted: left 50 and right 10 become 10
// to 50, then 8 to 52 with the margin.
QRect rubberBandArea(const RECT &r) {
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)))
        .adjusted(-2, -2, 2, 2);
}

// The fifth point repeats the first to close the outline. Callers check dc for null.
void paintRubberBand(DrawContext *dc) {
    const RubberBandState &band = rubberBandState();
    if (!band.shown) return;
    const RECT &r = band.rect;
    DcPoint points[5] = {{r.left, r.top},
                         {r.right, r.top},
                         {r.right, r.bottom},
                         {r.left, r.bottom},
                         {r.left, r.top}};
    TnGdiObject pen = tn::ui::getGdiObjectKind(canvasPens().rubberBandPen)
                          ? canvasPens().rubberBandPen
                          : scalarPen();
    TnGdiObject previous = dc->selectObject(pen);
    dc->polyline(points, 5);
    if (previous) dc->selectObject(previous);
}
} // namespace

void drawRubberBand(DrawContext *dc, const RECT *rect) {
    RubberBandState &band = rubberBandState();
    QRect dirty;
    // The old place is taken before band.rect is overwritten. Hiding with a null rect then
    // repaints just that place.
    if (band.shown) dirty = rubberBandArea(band.rect);
    band.shown = rect != nullptr;
    if (rect) {
        band.rect = *rect;
        dirty |= rubberBandArea(*rect);
    }
    // The canvas repaints the old place; a context that is painting now
    // gets the new outline at once.
    repaintCanvas(dirty);
    if (dc && dc->painter()) paintRubberBand(dc);
}

void (*canvasOverlayPainter)(DrawContext *dc) = nullptr;

void paintCanvasFeedback(DrawContext *dc, const QRect &) {
    if (!dc) return;
    // Painted in order from bottom to top: dragged wire, rubber band, overlay. The area is not
    // used, so nothing is skipped for lying outside it.
    if (wireDragState().active) drawDragWire(dc);
    paintRubberBand(dc);
    if (canvasOverlayPainter) canvasOverlayPainter(dc);
}
