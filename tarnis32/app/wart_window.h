// The window of a connector tab (class "SimWart"): paints the tab, and
// turns mouse actions on it into wiring.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QWidget>

class CWartWnd : public QWidget {
    Q_OBJECT
  public:
    explicit CWartWnd(QWidget *parent = nullptr);

  protected:
    void paintEvent(QPaintEvent *event) override;
};

// Makes the tab's window at its place (its block's window, or the canvas
// for a boundary tab of the open compound); its handle, or null.
TnWindow createWartWindow(Wart *wart);
// Paints one tab into dc.
void paintWart(tn::ui::DrawContext *dc, Wart *wart);
