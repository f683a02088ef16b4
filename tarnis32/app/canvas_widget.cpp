#include "tarnis32/app/canvas_widget.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_paint_scope.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/app/wires.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

CCanvasWidget::CCanvasWidget(QWidget *parent) : QWidget(parent), dc_(this) {
    // Keys must reach the canvas so that F4 and F5 can stop a run.
    setFocusPolicy(Qt::StrongFocus);
    handle_ = tn::ui::attachWindow(this, kCanvasClassName, nullptr);
}

CCanvasWidget::~CCanvasWidget() {
    CanvasState &state = canvasState();
    if (state.canvasWindow == handle_)
        setCanvasWindow(nullptr, nullptr);
    else if (state.canvasDC == &dc_)
        state.canvasDC = nullptr;
}

void CCanvasWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (getCanvasWindow() == handle_) resizeCanvas(event->size().width(), event->size().height());
}

void CCanvasWidget::paintEvent(QPaintEvent *event) {
    // Wires and labels come from the current diagram: a canvas of another
    // frame paints with its own diagram swapped in.
    FrameDiagramScope own(getCanvasWindow() == handle_ ? nullptr : inactiveFrameOf(this));
    QPainter painter(this);
    QRect area = event->rect();
    painter.fillRect(area, tn::ui::colourFromRef(canvasColors().background));
    // The cached context keeps its selection; painting borrows it.
    dc_.attachPainter(&painter);
    paintViewBackground(this, &dc_, area);
    paintCanvasWires(&dc_, area);
    paintCanvasLabels(&dc_, area);
    paintViewOverlays(&dc_, area);
    paintCanvasFeedback(&dc_, area);
    dc_.attachPainter(nullptr);
}
