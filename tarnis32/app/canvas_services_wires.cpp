// Wires and tab windows beside their blocks.
#include "tarnis32/app/canvas_services.h"

void CanvasAppServices::eraseWartLabel(Wart *wart) { QtAppServices::eraseWartLabel(wart); }
void CanvasAppServices::eraseNodeWires(Node *node) { QtAppServices::eraseNodeWires(node); }
void CanvasAppServices::eraseWartWires(Wart *wart) { QtAppServices::eraseWartWires(wart); }
void CanvasAppServices::eraseOutputWires(Node *node) { QtAppServices::eraseOutputWires(node); }
void CanvasAppServices::placeNodeWarts(Node *node) { QtAppServices::placeNodeWarts(node); }
TnGdiObject CanvasAppServices::getDefaultWirePen() { return QtAppServices::getDefaultWirePen(); }
TnGdiObject CanvasAppServices::createSolidPen(uint32_t colour, int width) {
    return QtAppServices::createSolidPen(colour, width);
}
int CanvasAppServices::getMatrixWireWidth() { return QtAppServices::getMatrixWireWidth(); }
void CanvasAppServices::drawWartWires(Wart *wart) { QtAppServices::drawWartWires(wart); }
void CanvasAppServices::getWartPosition(Wart *wart, int *x, int *y) { QtAppServices::getWartPosition(wart, x, y); }
