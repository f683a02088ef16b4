// Painting, the diagram font and the text metrics block sizes follow.
#include "tarnis32/app/canvas_services.h"

void CanvasAppServices::eraseNodeLabel(Node *node) { QtAppServices::eraseNodeLabel(node); }
int CanvasAppServices::getCanvasFontHeight() { return QtAppServices::getCanvasFontHeight(); }
void CanvasAppServices::setCanvasFontHeight(int height) { QtAppServices::setCanvasFontHeight(height); }
void CanvasAppServices::deleteCachedFonts() { QtAppServices::deleteCachedFonts(); }
int CanvasAppServices::charWidth() { return QtAppServices::charWidth(); }
int CanvasAppServices::lineHeight() { return QtAppServices::lineHeight(); }
int CanvasAppServices::calcNodeWidth(Node *node, const char *text) { return QtAppServices::calcNodeWidth(node, text); }
void CanvasAppServices::measureNodeText(Node *node, const char *text, RECT *extent) {
    QtAppServices::measureNodeText(node, text, extent);
}
int CanvasAppServices::getTextHeight(Node *node, const char *text) { return QtAppServices::getTextHeight(node, text); }
int CanvasAppServices::getScaledBitmapSize(Node *node, int slot, int *height) {
    return QtAppServices::getScaledBitmapSize(node, slot, height);
}
int CanvasAppServices::getWindowBorder() { return QtAppServices::getWindowBorder(); }
bool CanvasAppServices::isPolynomialDisplay() { return QtAppServices::isPolynomialDisplay(); }
void CanvasAppServices::drawLineBlock(Node *node) { QtAppServices::drawLineBlock(node); }
