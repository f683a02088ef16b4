// Block and tab windows as the model asks for them.
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/app/comment_text.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/model/node.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// The :: is needed in these forwarding methods: without it the name would resolve to the member
// and recurse.
void CanvasAppServices::redrawNode(Node *node) {
    ::redrawNode(node);
}
void CanvasAppServices::destroyNodeWindow(Node *node) {
    ::destroyNodeWindow(node);
}
void CanvasAppServices::destroyWartWindow(Wart *wart) {
    ::destroyWartWindow(wart);
}
void CanvasAppServices::disableAllNodeWindows() {
    ::disableAllNodeWindows();
}

void CanvasAppServices::invalidateCanvas() {
    // update() only queues a repaint, and several calls are merged into one. Code that needs the
    // result on screen at once follows with updateCanvas.
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

void CanvasAppServices::showNode(Node *node) {
    ::showNode(node);
}
void CanvasAppServices::hideNode(Node *node) {
    ::hideNode(node);
}
void CanvasAppServices::showCurrentGroup() {
    ::showCurrentGroup();
}

void CanvasAppServices::invalidateNode(Node *node) {
    if (QWidget *window = tn::ui::windowWidget(node ? node->window : nullptr)) {
        window->update();
        // findChildren searches all depths, so CBlock widgets nested inside other children are
        // marked as well.
        for (QWidget *child : window->findChildren<CBlock *>())
            child->update();
    }
}

Node *CanvasAppServices::getMaximizedNode() {
    return ::getMaximizedNode();
}
void CanvasAppServices::addNodeToCanvasClip(Node *node) {
    includeNodeInClip(node);
}
void CanvasAppServices::removeNodeFromCanvasClip(Node *node) {
    excludeNodeFromClip(node);
}

void CanvasAppServices::moveNodeWindow(Node *node, const RECT *rect, bool toBottom) {
    moveNodeWindowTo(node, rect, toBottom);
}

void CanvasAppServices::placeSliderTrack(Node *node, const RECT *rect) {
    // Kind 74 keeps the window handle of its track in typeRecord, where compounds, for example,
    // keep a record. The kind test must therefore come before the cast below.
    if (!node || !rect || !node->window || node->kind != 74) return;
    QWidget *window = tn::ui::windowWidget(node->window);
    QWidget *track = tn::ui::windowWidget(static_cast<TnWindow>(node->typeRecord));
    // setGeometry works relative to the parent, so the offset computed below is right only for a
    // track directly inside the block's window.
    if (!window || !track || track->parentWidget() != window) return;
    QPoint origin = window->pos();
    // Turns the rectangle from the coordinates of the window's parent into those of the window:
    // with the window at (200, 120), a rectangle of 210..290 by 150..170 becomes position (10,
    // 30), size 80 by 20.
    track->setGeometry(rect->left - origin.x(), rect->top - origin.y(), rect->right - rect->left,
                       rect->bottom - rect->top);
}

void CanvasAppServices::invalidateWart(Wart *wart) {
    if (QWidget *window = tn::ui::windowWidget(wart ? wart->window : nullptr)) window->update();
}

void CanvasAppServices::invalidateCanvasRect(const RECT *rect) {
    QWidget *canvas = getCanvasWidget();
    if (!canvas || !rect) return;
    // RECT's right and bottom edges are exclusive, so the plain differences are the width and
    // height that QRect takes.
    canvas->update(
        QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
}

// Gives the client area's top left corner in screen coordinates, or (0, 0) when the handle has no
// widget. Either pointer may be null.
void CanvasAppServices::getWindowOrigin(TnWindow window, int *x, int *y) {
    QWidget *widget = tn::ui::windowWidget(window);
    QPoint origin = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint();
    if (x) *x = origin.x();
    if (y) *y = origin.y();
}

void CanvasAppServices::ensureButtonControl(Node *node) {
    ::ensureButtonControl(node);
}
void CanvasAppServices::getCanvasScrollOrigin(int *x, int *y) {
    QtAppServices::getCanvasScrollOrigin(x, y);
}

// Delivers the queued update request now instead of on return to the event loop. It goes to the
// whole top-level window, so other widgets there with pending updates are painted too.
void CanvasAppServices::updateCanvas() {
    // Paints of non-native widgets are done by their top-level window.
    if (QWidget *canvas = getCanvasWidget())
        QCoreApplication::sendPostedEvents(canvas->window(), QEvent::UpdateRequest);
}

bool CanvasAppServices::isDisplayMode() {
    return isBlockDisplayMode();
}

void CanvasAppServices::collectNodeText(Node *node) {
    collectCommentText(node);
}

void CanvasAppServices::enterCompound(Node *compound) {
    ::enterCompound(compound);
}

bool CanvasAppServices::isCompoundLocked(Node *compound) {
    return isCompoundLockedNode(compound);
}

void CanvasAppServices::updateEditMenu() {
    ::updateEditMenu();
}

bool CanvasAppServices::isDiagramReadOnly() {
    // Either reason is enough; the level is asked only when the diagram itself may be written.
    return QtAppServices::isDiagramReadOnly() || isLevelReadOnly();
}

CanvasAppServices &canvasAppServices() {
    // Built on the first call, so code that runs during static initialisation can use it too.
    // Callers share this one object and do not own it.
    static CanvasAppServices services;
    return services;
}
