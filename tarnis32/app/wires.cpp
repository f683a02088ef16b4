#include "tarnis32/app/wires.h"

void drawWartWires(tn::ui::DrawContext *, Wart *, int, int) {}
void eraseNodeWires(Node *) {}
void getWartPosition(Wart *, int *x, int *y) {
    if (x) *x = 0;
    if (y) *y = 0;
}
int placeNodeWarts(Node *) { return 0; }
void paintCanvasWires(tn::ui::DrawContext *, const QRect &) {}
void paintCanvasFeedback(tn::ui::DrawContext *, const QRect &) {}
WireDragState &wireDragState() {
    static WireDragState state;
    return state;
}
