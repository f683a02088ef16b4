// Wires and tab windows beside their blocks.
#include "tarnis32/app/canvas_services.h"

#include "tarnis32/app/wires.h"
#include "tarnis32/model/node.h"

void CanvasAppServices::eraseWartLabel(Wart *wart) {
    ::eraseWartLabel(wart);
}
void CanvasAppServices::eraseNodeWires(Node *node) {
    ::eraseNodeWires(node);
}
void CanvasAppServices::eraseWartWires(Wart *wart) {
    ::eraseWartWires(wart);
}
void CanvasAppServices::eraseOutputWires(Node *node) {
    ::eraseOutputWires(node);
}
void CanvasAppServices::placeNodeWarts(Node *node) {
    ::placeNodeWarts(node);
}
TnGdiObject CanvasAppServices::getDefaultWirePen() {
    return getCurrentWirePen();
}
// createPen takes the width before the colour. Both are integers, so swapped arguments would still
// compile.
TnGdiObject CanvasAppServices::createSolidPen(uint32_t colour, int width) {
    return tn::ui::createPen(tn::ui::PS_SOLID, width, colour);
}
int CanvasAppServices::getMatrixWireWidth() {
    // An otherwise zeroed wart is enough to ask for the pen of data type 11. Taking the width from
    // chooseWirePen keeps this measure in step with the pen choice, with no second copy of the
    // number to maintain.
    Wart probe{};
    probe.dataType = 11;
    return chooseWirePen(&probe, nullptr, WIRE_NORMAL).width;
}
void CanvasAppServices::drawWartWires(Wart *wart) {
    ::drawWartWires(nullptr, wart, 0, 0);
}
void CanvasAppServices::getWartPosition(Wart *wart, int *x, int *y) {
    ::getWartPosition(wart, x, y);
}
