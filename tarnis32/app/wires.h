// Wires between tabs and where tab windows sit beside their blocks. Wires
// are painted by the canvas; drawing outside a paint repaints their area.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QRect>

// Draws (erase 0) or erases every wire of a tab; a null dc means the canvas.
void drawWartWires(tn::ui::DrawContext *dc, Wart *wart, int ignored, int erase);
void eraseNodeWires(Node *node);
// The tab window's position inside its block's window (canvas coordinates
// for boundary tabs of the open compound).
void getWartPosition(Wart *wart, int *x, int *y);
// Moves every tab window of a block to its place; 1 when any moved.
int placeNodeWarts(Node *node);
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

// Canvas painters: every wire of the shown compound inside area, then the
// feedback drawn over everything (a wire being dragged, a rubber band).
void paintCanvasWires(tn::ui::DrawContext *dc, const QRect &area);
void paintCanvasFeedback(tn::ui::DrawContext *dc, const QRect &area);
