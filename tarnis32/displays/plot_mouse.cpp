/*
 * Turns mouse events on a plot's content widget into a coordinate readout and a zoom drag. The
 * event filter converts positions to client points for the press, move and release functions,
 * which store the cursor in the block's PlotRecord and have trackPlotCursor turn it into axis
 * values. One file-wide capture says which block holds the mouse and in which mode. It starts and
 * ends through the diagram view's hooks when there is a view, and directly otherwise.
 */
#include "tarnis32/displays/plot_mouse.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tnplot.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

PlotRecord *plotOf(Node *block) {
    return block && block->kind == KIND_PLOT ? static_cast<PlotRecord *>(block->typeRecord) : nullptr;
}

// There is one capture at a time, and a null block means that there is none.
struct Capture {
    Node *block = nullptr;
    int mode = 0;
    // Lets applyZoom undo a click that zoomed nothing, while a click in an already zoomed plot
    // leaves that zoom alone.
    bool zoomSavedHere = false; // this drag saved the unzoom bounds
    // Goes null if the widget is destroyed during the capture, so captureEnds does not release a
    // dead widget.
    QPointer<QWidget> grabbed;
};
Capture capture;

QWidget *contentOf(Node *block) {
    PlotRecord *p = plotOf(block);
    return p ? tn::ui::windowWidget(p->window) : nullptr;
}

// The point relative to the plot area, as the record keeps the cursor.
void setCursor(PlotRecord *p, int x, int y) {
    // With a plot area starting at (60, 20), the client point (100, 50) is kept as (40, 30).
    // Points outside the area are not clamped here.
    p->cursorPoint = {x - p->plotArea[0], y - p->plotArea[1]};
}

void captureBegins(Node *block, int mode) {
    PlotRecord *p = plotOf(block);
    if (!p) return;
    capture.block = block;
    capture.mode = mode;
    capture.zoomSavedHere = false;
    p->plotFlags |= PLOT_READ_COORDINATES;
    // Zooming again inside a zoom keeps the bounds saved first, so one unzoom returns to the full
    // view. The frequency flag picks the same pair that unzoomPlot restores.
    if (mode == 5 && !(p->viewFlags & PLOT_VIEW_ZOOMED)) {
        if (p->axisFlags & PLOT_AXIS_FREQUENCY)
            p->freqUnzoomX = p->xBounds, p->freqUnzoomY = p->yBounds;
        else
            p->unzoomX = p->xBounds, p->unzoomY = p->yBounds;
        p->viewFlags |= PLOT_VIEW_ZOOMED;
        capture.zoomSavedHere = true;
    }
    // Windows without a screen (offscreen runs) cannot hold the mouse.
    if (QWidget *w = contentOf(block); w && QGuiApplication::platformName() != "offscreen") {
        w->grabMouse();
        capture.grabbed = w;
    }
    // Mode 6 stores the anchor, the band and the high corner of the zoom; the later moves track as
    // 5 and change only the low corner, within that band.
    if (!(p->plotFlags & PLOT_STRIP)) trackPlotCursor(block, mode == 5 ? 6 : 4);
    repaintPlot(block, mode == 5 ? 6 : 4);
}

void captureEnds(Node *block) {
    if (capture.grabbed) capture.grabbed->releaseMouse();
    capture.grabbed = nullptr;
    if (PlotRecord *p = plotOf(block)) {
        p->anchorPoint = p->cursorPoint;
        p->plotFlags &= uint8_t(~PLOT_READ_COORDINATES);
        if (!(p->viewFlags & PLOT_VIEW_ZOOMED)) p->cursorPoint = {0, 0};
        repaintPlot(block, 7);
    }
    capture = Capture{};
}

// The zoom rectangle becomes the axes, rounded outward.
void applyZoom(Node *block) {
    PlotRecord *p = plotOf(block);
    if (!p) return;
    // The drag may go either way: from 3 to 8 the record holds high 3 and low 8, which becomes 3
    // to 8 here.
    AxisBounds x{std::min(p->zoomX.low, p->zoomX.high), std::max(p->zoomX.low, p->zoomX.high), p->xBounds.scale};
    AxisBounds y{std::min(p->zoomY.low, p->zoomY.high), std::max(p->zoomY.low, p->zoomY.high), p->yBounds.scale};
    // Both coordinates must differ from the anchor, so a purely horizontal or vertical drag counts
    // as a click.
    bool moved = p->anchorPoint.x != p->cursorPoint.x && p->anchorPoint.y != p->cursorPoint.y;
    if (!moved || !(x.high > x.low) || !(y.high > y.low)) {
        // A click without a drag zooms nothing.
        if (capture.zoomSavedHere) unzoomPlot(block);
        return;
    }
    const bool decibel = p->viewFlags & PLOT_VIEW_DECIBEL;
    // The bounds are kept linear, but trackPlotCursor leaves zoomY in decibels: a logarithm of 2
    // arrives as 40, or as 20 on a frequency plot.
    if (decibel) dbBoundsToLinear(&y.low, &y.high, (p->axisFlags & PLOT_AXIS_FREQUENCY) ? 1 : 0);
    rescaleBounds(&x, p->axisFlags & PLOT_AXIS_LOG_X);
    rescaleBounds(&y, (p->axisFlags & PLOT_AXIS_LOG_Y) || decibel);
    p->xBounds = x;
    p->yBounds = y;
}

class PlotMouseFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject *object, QEvent *event) override {
        auto *block = dynamic_cast<CBlock *>(object);
        Node *node = block ? block->node() : nullptr;
        if (!node) return false;
        // The plot is painted from the client area's corner.
        const QPoint origin = block->clientRect().topLeft();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press of a double click, so it has to act as a
        // press too.
        case QEvent::MouseButtonDblClick: {
            auto *m = static_cast<QMouseEvent *>(event);
            QPoint at = m->position().toPoint() - origin;
            bool left = m->button() == Qt::LeftButton;
            if (!left && m->button() != Qt::RightButton) return false;
            return plotMousePress(node, at.x(), at.y(), left, m->modifiers() & Qt::ControlModifier,
                                  m->modifiers() & Qt::ShiftModifier);
        }
        case QEvent::MouseMove: {
            QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint() - origin;
            return plotMouseMove(node, at.x(), at.y());
        }
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(event);
            QPoint at = m->position().toPoint() - origin;
            return plotMouseRelease(node, at.x(), at.y(), m->button() == Qt::LeftButton);
        }
        default:
            return false;
        }
    }
};

} // namespace

void attachPlotMouse(Node *, QWidget *content) {
    if (!content || content->property("tnPlotMouse").toBool()) return;
    content->setProperty("tnPlotMouse", true);
    // Without tracking, Qt reports moves only while a button is held, and the readout follows the
    // cursor with none down.
    content->setMouseTracking(true);
    content->installEventFilter(new PlotMouseFilter(content));
}

void beginPlotCapture(Node *block, int mode) {
    if (capture.block) endPlotCapture();
    if (getCanvasView())
        beginBlockCapture(block, mode); // the view records it and calls back
    else
        captureBegins(block, mode);
}

int endPlotCapture() {
    if (getCanvasView() && endBlockCapture()) return 1;
    if (!capture.block) return 0;
    captureEnds(capture.block);
    return 1;
}

Node *plotCaptureNode() {
    return capture.block;
}

int plotCaptureMode() {
    return capture.mode;
}

bool plotMousePress(Node *block, int x, int y, bool left, bool ctrl, bool shift) {
    PlotRecord *p = plotOf(block);
    if (!p) return false;
    if (capture.block) {
        // Any press ends a readout or a drag.
        endPlotCapture();
        return true;
    }
    if (p->plotFlags & PLOT_STRIP) return false;
    if (left && ctrl && !shift) {
        // The cursor must be set first, because captureBegins takes the zoom's anchor from it.
        setCursor(p, x, y);
        beginPlotCapture(block, 5);
        return true;
    }
    if (!left && ctrl && (p->viewFlags & PLOT_VIEW_ZOOMED)) {
        unzoomPlot(block);
        return true;
    }
    return false;
}

bool plotMouseMove(Node *block, int x, int y) {
    PlotRecord *p = plotOf(block);
    if (!p || capture.block != block) return false;
    setCursor(p, x, y);
    // A strip chart reads its coordinates as it paints them.
    if (!(p->plotFlags & PLOT_STRIP)) trackPlotCursor(block, capture.mode);
    repaintPlot(block, capture.mode);
    return true;
}

bool plotMouseRelease(Node *block, int x, int y, bool left) {
    PlotRecord *p = plotOf(block);
    // A readout ignores releases and goes on until the next press.
    if (!p || capture.block != block || capture.mode != 5 || !left) return false;
    setCursor(p, x, y);
    trackPlotCursor(block, 5);
    // Must come before endPlotCapture, which overwrites the anchor and clears zoomSavedHere, both
    // read by applyZoom.
    applyZoom(block);
    endPlotCapture();
    repaintPlot(block, 0);
    return true;
}

void installPlotMouse() {
    BlockCaptureHooks &hooks = blockCaptureHooks();
    hooks.begin = captureBegins;
    hooks.end = captureEnds;
}

namespace {
// The comma expression runs the installation during static initialisation and yields true.
const bool installed = (installPlotMouse(), true);
} // namespace
