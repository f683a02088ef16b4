// Wires between tabs and where tab windows sit beside their blocks. Wires
// are painted by the canvas; drawing outside a paint repaints their area.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QRect>

#include <cstdint>
#include <vector>

// Drawing flags of one wire.
enum : int {
    WIRE_XOR = 0x1,
    WIRE_NORMAL = 0x2,
    WIRE_CONTROL = 0x4, // dashed pen
    WIRE_ERASE = 0x8,
};
// Shape word of the router.
enum : int {
    WIRE_SHAPE_OUT_MIRRORED = 0x2,
    WIRE_SHAPE_IN_MIRRORED = 0x4,
    WIRE_SHAPE_OUT_VERTICAL = 0x8, // output tab on top or bottom
    WIRE_SHAPE_IN_VERTICAL = 0x10, // input tab on top or bottom
    WIRE_SHAPE_STRAIGHT = 0x20,
};
// Third node flag byte: the block's wires are drawn as straight lines.
constexpr uint8_t kNodeStraightWires = 0x04;

// The polyline of one wire from an output end point to an input end point:
// outSide and inSide are the tabs' sides (0 top, 1 right, 2 bottom, 3 left),
// offset the stagger of parallel runs.
std::vector<tn::ui::DcPoint> routeWirePoints(tn::ui::DcPoint from, tn::ui::DcPoint to, int shape,
                                             int outSide, int inSide, int offset);
// Draws the routed wire into dc with the current wire pen (the dashed pen
// for control wires); nothing while wires are hidden.
void routeWire(tn::ui::DrawContext *dc, tn::ui::DcPoint from, tn::ui::DcPoint to, int flags,
               int shape, int ignored, int outSide, int inSide, int offset);

// Everything the router needs of the wire between two tabs.
struct WireGeometry {
    Wart *output;
    Wart *input;
    tn::ui::DcPoint from;
    tn::ui::DcPoint to;
    int shape;
    int outSide;
    int inSide;
    int offset;
};
// The geometry of the wire joining a and b (either order), from the model;
// false when the two are not joined by a drawable wire.
bool getWireGeometry(Wart *a, Wart *b, WireGeometry *geometry);
// The wire's polyline, or empty when it is not drawn.
std::vector<tn::ui::DcPoint> getWirePoints(Wart *a, Wart *b);

// The pen a wire is drawn with.
struct WirePenSpec {
    uint32_t colour; // 0xBBGGRR
    int width;
    int style; // tn::ui::PenStyle
};
// Control wires dashed; else the output's connection-class colour (2 pixels
// for a matrix tab); else the matrix pen when either end carries a double
// matrix, or the scalar pen.
WirePenSpec chooseWirePen(Wart *output, Wart *input, int flags);
// Saves the current wire pen and selects the scalar or matrix pen;
// popWirePen restores it. Erasing repaints instead of drawing.
void pushWirePen(int matrix);
void popWirePen();
TnGdiObject getCurrentWirePen();
// Drops the pens made here (the colour set or metrics changed).
void deleteWirePens();

// Wires shown (1, the start) or hidden (0); the previous setting.
int setWiresShown(int shown);
int getWiresShown();
// The stagger multiplier of parallel wires (1 at start; 0 reads as 1).
void setWireStagger(int stagger);

// Draws one wire between two tabs in either order (flags WIRE_*); a null
// dc, XOR or erase repaints the wire's area of the canvas instead.
void drawWire(tn::ui::DrawContext *dc, Wart *a, Wart *b, int flags);
// Draws (erase 0) or erases every wire of a tab; a null dc means the canvas.
void drawWartWires(tn::ui::DrawContext *dc, Wart *wart, int ignored, int erase);
void eraseWartWires(Wart *wart);
void eraseNodeWires(Node *node);
// Draws every wire of the block's tabs (the enable tab's too).
void drawNodeWires(Node *node);
void eraseOutputWires(Node *node);
// Repaints the strip beside a tab where its label is drawn.
void eraseWartLabel(Wart *wart);
// Canvas rectangle covering a tab's wires (empty when none).
QRect wartWiresBounds(Wart *wart);

// ---- Tab placement -------------------------------------------------------------

// The block a tab's window is placed on: its owner, or the embed block of
// a closed compound inside one.
Node *getWartPlacementNode(Wart *wart);
// Tabs per side (top, right, bottom, left) of a block, with the enable tab.
void countWartsPerSide(Node *node, int counts[4]);
// The tab window's position inside its block's window (canvas coordinates
// for boundary tabs of the open compound).
void getWartPosition(Wart *wart, int *x, int *y);
// Moves and sizes the tab's window to its place; 1 when it moved.
int moveWartWindow(Wart *wart);
// Moves every tab window of a block to its place; 1 when any moved.
int placeNodeWarts(Node *node);
// The tab window's top-left in canvas coordinates.
tn::ui::DcPoint getWartCanvasOrigin(Wart *wart);
// Where a wire meets the tab, in canvas coordinates.
void getWireEndPoint(Wart *wart, tn::ui::DcPoint *point);
// 0 <-> 2, 1 <-> 3.
int getOppositeSide(int side);
// The side a wire leaves the tab from (a boundary tab of the open compound
// faces inwards).
int getWireSide(Wart *wart);
// Moves one tab to the opposite side of its block: with leftRight set only
// a tab on the left or right, else only one on top or bottom.
void flipWartSide(Wart *wart, int leftRight);
// Unlinks every wire of a tab; with retype set the inputs' data types are
// derived again first. 0 when the tab had nothing to unlink.
int disconnectAllWires(Wart *wart, int retype);

extern "C" {
// Puts inserted into the wire feeding input n of target: the former source
// drives inserted's input 1, its output 1 drives the input.
TNAPI void insertNodeOnInputPort(Node *inserted, Node *target, int n);
}

// A wire being dragged from a tab to the mouse: set by the tab windows,
// drawn by paintCanvasFeedback (canvas coordinates).
struct WireDragState {
    bool active = false;
    int mode = 0;
    Wart *source = nullptr;
    int startX = 0, startY = 0; // the wire's fixed end
    int currentX = 0, currentY = 0;
};
WireDragState &wireDragState();
// The dragged wire's polyline from the state, or empty when none.
std::vector<tn::ui::DcPoint> getDragWirePoints();
// Draws the dragged wire into dc.
void drawDragWire(tn::ui::DrawContext *dc);
// Starts a wire from a tab at (x, y), moves its loose end, and ends it;
// each repaints the canvas where the wire was and is.
void beginDragWire(Wart *source, int x, int y);
void moveDragWire(int x, int y);
void endDragWire();

// The rubber-band rectangle: shown with a rectangle, hidden with null. A
// null dc repaints the canvas where the old and new rectangles lie.
void drawRubberBand(tn::ui::DrawContext *dc, const RECT *rect);
struct RubberBandState {
    bool shown = false;
    RECT rect{};
};
RubberBandState &rubberBandState();

// Canvas painters: every wire of the shown compound inside area, then the
// feedback drawn over everything (a wire being dragged, a rubber band).
void paintCanvasWires(tn::ui::DrawContext *dc, const QRect &area);
void paintCanvasFeedback(tn::ui::DrawContext *dc, const QRect &area);
// The view's overlay shapes, painted last; null: none.
extern void (*canvasOverlayPainter)(tn::ui::DrawContext *dc);
