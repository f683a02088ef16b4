// The widget the diagram view scrolls: the canvas window, parent of the
// block and tab windows of the compound being shown.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QWidget>

class CCanvasWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CCanvasWidget(QWidget *parent = nullptr);
    // A canvas going away stops being the canvas, so that nothing draws
    // through its context afterwards.
    ~CCanvasWidget() override;
    // The canvas's device context, cached while this is the canvas.
    tn::ui::DrawContext &drawContext() { return dc_; }
    // The window handle it is registered under.
    TnWindow handle() const { return handle_; }

  protected:
    void resizeEvent(QResizeEvent *event) override;
    // Background, wires, block labels, then feedback; block and tab windows
    // are child widgets painted over it.
    void paintEvent(QPaintEvent *event) override;
    // The mouse on empty canvas goes to the diagram view holding it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Block types and diagram files dropped on the canvas.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    tn::ui::DrawContext dc_;
    TnWindow handle_;
};
