// Block and tab windows as the model asks for them.
#include "tarnis32/app/canvas_services.h"

void CanvasAppServices::redrawNode(Node *node) { QtAppServices::redrawNode(node); }
void CanvasAppServices::destroyNodeWindow(Node *node) { QtAppServices::destroyNodeWindow(node); }
void CanvasAppServices::destroyWartWindow(Wart *wart) { QtAppServices::destroyWartWindow(wart); }
void CanvasAppServices::disableAllNodeWindows() { QtAppServices::disableAllNodeWindows(); }
void CanvasAppServices::invalidateCanvas() { QtAppServices::invalidateCanvas(); }
void CanvasAppServices::showNode(Node *node) { QtAppServices::showNode(node); }
void CanvasAppServices::hideNode(Node *node) { QtAppServices::hideNode(node); }
void CanvasAppServices::showCurrentGroup() { QtAppServices::showCurrentGroup(); }
void CanvasAppServices::invalidateNode(Node *node) { QtAppServices::invalidateNode(node); }
Node *CanvasAppServices::getMaximizedNode() { return QtAppServices::getMaximizedNode(); }
void CanvasAppServices::addNodeToCanvasClip(Node *node) { QtAppServices::addNodeToCanvasClip(node); }
void CanvasAppServices::removeNodeFromCanvasClip(Node *node) { QtAppServices::removeNodeFromCanvasClip(node); }
void CanvasAppServices::moveNodeWindow(Node *node, const RECT *rect, bool toBottom) {
    QtAppServices::moveNodeWindow(node, rect, toBottom);
}
void CanvasAppServices::placeSliderTrack(Node *node, const RECT *rect) { QtAppServices::placeSliderTrack(node, rect); }
void CanvasAppServices::invalidateWart(Wart *wart) { QtAppServices::invalidateWart(wart); }
void CanvasAppServices::invalidateCanvasRect(const RECT *rect) { QtAppServices::invalidateCanvasRect(rect); }
void CanvasAppServices::getWindowOrigin(TnWindow window, int *x, int *y) { QtAppServices::getWindowOrigin(window, x, y); }
void CanvasAppServices::ensureButtonControl(Node *node) { QtAppServices::ensureButtonControl(node); }
void CanvasAppServices::getCanvasScrollOrigin(int *x, int *y) { QtAppServices::getCanvasScrollOrigin(x, y); }
void CanvasAppServices::updateCanvas() { QtAppServices::updateCanvas(); }
bool CanvasAppServices::isDisplayMode() { return QtAppServices::isDisplayMode(); }

CanvasAppServices &canvasAppServices() {
    static CanvasAppServices services;
    return services;
}
