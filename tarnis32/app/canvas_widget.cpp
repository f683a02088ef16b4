#include "tarnis32/app/canvas_widget.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_paint_scope.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/app/wires.h"

#include "tarnis32/app/diagram_view.h"

#include "tarnis32/app/view_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QResizeEvent>

CCanvasWidget::CCanvasWidget(QWidget *parent) : QWidget(parent), dc_(this) {
    // Keys must reach the canvas so that F4 and F5 can stop a run.
    setFocusPolicy(Qt::StrongFocus);
    // Placement outlines and the connector tools follow a mouse with no
    // button down.
    setMouseTracking(true);
    setAcceptDrops(true);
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

namespace {
CTarnisvcView *viewOf(QWidget *canvas) {
    for (QWidget *w = canvas->parentWidget(); w; w = w->parentWidget())
        if (auto *view = qobject_cast<CTarnisvcView *>(w)) return view;
    return nullptr;
}
} // namespace

// Nothing may unwind into Qt's dispatch; a panic inside an edit ends it.
void CCanvasWidget::mousePressEvent(QMouseEvent *event) {
    CTarnisvcView *view = viewOf(this);
    if (!view) return QWidget::mousePressEvent(event);
    QPoint p = event->position().toPoint();
    try {
        if (event->button() == Qt::LeftButton)
            view->OnLButtonDown(event->modifiers(), p);
        else if (event->button() == Qt::RightButton)
            view->OnRButtonDown(event->modifiers(), p);
    } catch (...) {
    }
}

void CCanvasWidget::mouseMoveEvent(QMouseEvent *event) {
    if (CTarnisvcView *view = viewOf(this)) try {
            view->OnMouseMove(event->modifiers(), event->position().toPoint());
        } catch (...) {
        }
}

void CCanvasWidget::mouseReleaseEvent(QMouseEvent *event) {
    CTarnisvcView *view = viewOf(this);
    if (!view || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    try {
        view->OnLButtonUp(event->modifiers(), event->position().toPoint());
    } catch (...) {
    }
}

// A double click on empty canvas counts as a right press.
void CCanvasWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    CTarnisvcView *view = viewOf(this);
    if (!view || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    try {
        view->OnRButtonDown(event->modifiers(), event->position().toPoint());
    } catch (...) {
    }
}

void CCanvasWidget::wheelEvent(QWheelEvent *event) {
    CTarnisvcView *view = viewOf(this);
    if (!view) return QWidget::wheelEvent(event);
    try {
        view->OnMouseWheel(event->angleDelta().y(), event->position().toPoint());
    } catch (...) {
    }
    event->accept();
}

// A drop is taken inside the client area only; copies and moves alike.
void CCanvasWidget::dragEnterEvent(QDragEnterEvent *event) {
    if (viewOf(this) && canvasAcceptsDrop(event->mimeData()) && rect().contains(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CCanvasWidget::dragMoveEvent(QDragMoveEvent *event) {
    if (viewOf(this) && canvasAcceptsDrop(event->mimeData()) && rect().contains(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CCanvasWidget::dropEvent(QDropEvent *event) {
    bool taken = false;
    if (viewOf(this)) try {
            taken = dropOnCanvas(event->mimeData(), event->position().toPoint());
        } catch (...) {
        }
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}
