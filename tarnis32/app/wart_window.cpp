#include "tarnis32/app/wart_window.h"

#include "platform/ui/window_registry.h"

#include <QPainter>

CWartWnd::CWartWnd(QWidget *parent) : QWidget(parent) {}

void CWartWnd::paintEvent(QPaintEvent *) {
    auto *wart = static_cast<Wart *>(tn::ui::getWindowRecord(tn::ui::windowHandle(this)));
    QPainter painter(this);
    tn::ui::DrawContext dc(this);
    dc.attachPainter(&painter);
    paintWart(&dc, wart);
    dc.attachPainter(nullptr);
}

TnWindow createWartWindow(Wart *) { return nullptr; }
void paintWart(tn::ui::DrawContext *, Wart *) {}
