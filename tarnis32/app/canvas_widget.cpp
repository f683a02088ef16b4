#include "tarnis32/app/canvas_widget.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"

#include <QResizeEvent>

CCanvasWidget::CCanvasWidget(QWidget *parent) : QWidget(parent), dc_(this) {
    // Keys must reach the canvas so that F4 and F5 can stop a run.
    setFocusPolicy(Qt::StrongFocus);
    handle_ = tn::ui::attachWindow(this, kCanvasClassName, nullptr);
}

void CCanvasWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (getCanvasWindow() == handle_) resizeCanvas(event->size().width(), event->size().height());
}
