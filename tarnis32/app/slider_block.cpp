/*
 * Turns mouse input and a repeat timer into value changes on a slider node, then repaints the
 * parts that moved. A press goes to stepOrGrab, which either starts a drag or moves the value by
 * one increment and arms the timer. Later ticks call it again with the stored press point, so the
 * repeat turns into a drag once the thumb lies under that point. The node is looked up from the
 * window record in each handler that needs it, and no node pointer is kept between events.
 */
#include "tarnis32/app/slider_block.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/slider_track.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kKindSlider = 74;
constexpr int kRepeatTimer = 2;

bool usable(Node *b) { return b && b->kind == kKindSlider && b->params && getNodeParamCount(b) >= 3; }

// Parameters 4 and 5 are fields of the parameter text only; a slider
// without them has 0 for both.
double fieldValue(Node *b, int n) {
    // Fields count from 0 and parameters from 1, so parameter n is field n - 1.
    if (!b->text || !b->text[0] || !getNodeParamField(b, n - 1)) return 0;
    return getNodeParam(b, n);
}

} // namespace

// Adds the increment itself, or that percentage of the range when the flag is set: bounds 0 and
// 10, increment 5 and flag 1 give a step of 0.5. The result may lie outside the bounds;
// setSliderValue clamps it.
double sliderSteppedValue(Node *block, int direction) {
    if (!usable(block)) return 0;
    double current = block->params[0];
    double upper = block->params[1], lower = block->params[2];
    int percent = int(fieldValue(block, 5));
    double increment = fieldValue(block, 4);
    // An increment of 0 forces the percent form whatever the flag says, and 0.01 is already a
    // fraction, so the scaling branch is skipped.
    if (increment == 0) {
        percent = 1;
        increment = 0.01;
    } else if (percent) {
        increment *= 0.01;
    }
    if (!percent) return current + direction * increment;
    double value = current + (upper - lower) * direction * increment;
    return snapTickToZero(value, current);
}

bool sliderClickGrabs(Node *block, int length, int x) {
    // Reporting a grab for an unusable node keeps the caller from stepping a value that does not
    // exist.
    if (!usable(block)) return true;
    int thumb = sliderValueToPos(block, length);
    // Both edges count, so a thumb at 40 is grabbed from 40 to 47.
    if (x >= thumb && x <= thumb + kSliderThumbWidth) return true;
    setSliderValue(block, sliderSteppedValue(block, x < thumb ? -1 : 1));
    return false;
}

CSliderBlock::CSliderBlock(QWidget *parent) : QWidget(parent) {
    timer_.setInterval(kRepeatMs);
    connect(&timer_, &QTimer::timeout, this, &CSliderBlock::onTimer);
}

Node *CSliderBlock::block() const {
    TnWindow handle = tn::ui::windowHandle(this);
    Node *b = handle ? static_cast<Node *>(tn::ui::getWindowRecord(handle)) : nullptr;
    return usable(b) ? b : nullptr;
}

void CSliderBlock::killRepeat() {
    timer_.stop();
    timerId_ = 0;
}

void CSliderBlock::stepOrGrab(const QPoint &point) {
    Node *b = block();
    if (!b) return;
    int length = width();
    // Taken before sliderClickGrabs, which may change the value; the repaint below needs the old
    // place to erase the old thumb.
    int before = sliderValueToPos(b, length);
    if (sliderClickGrabs(b, length, point.x())) {
        killRepeat();
        dragging_ = true;
        lastThumbX_ = before;
        return;
    }
    showValue();
    int after = sliderValueToPos(b, length);
    int left = std::min(before, after), right = std::max(before, after) + 8;
    update(QRect(left, 0, right - left, height()));
    // Only the first step arms the delay, because later ticks arrive with timerId_ set. Five ticks
    // count down and the sixth steps, about 300 ms after the press.
    if (!timerId_) {
        delayCount_ = kRepeatDelayTicks;
        timerId_ = kRepeatTimer;
        timer_.start();
    }
}

void CSliderBlock::showValue() {
    if (QWidget *window = parentWidget()) window->update(0, 0, window->width(), std::max(0, y()));
}

void CSliderBlock::onLButtonDown(const QPoint &point) {
    pressed_ = point;
    stepOrGrab(point);
}

void CSliderBlock::onTimer() {
    if (!timerId_) return;
    if (delayCount_ > 0) {
        --delayCount_;
        return;
    }
    stepOrGrab(pressed_);
}

void CSliderBlock::onLButtonUp() {
    killRepeat();
    dragging_ = false;
}

void CSliderBlock::onMouseMove(const QPoint &point, bool leftDown) {
    // A move without the button ends a drag even if no release was delivered here.
    if (!leftDown) {
        dragging_ = false;
        return;
    }
    if (!dragging_) return;
    Node *b = block();
    if (!b) return;
    // This call also stores the new value; x is the mouse place clamped to the track.
    int x = sliderPosToValue(b, width(), point.x());
    showValue();
    int left = std::min(lastThumbX_, x) - 2, right = std::max(lastThumbX_, x) + 7;
    update(QRect(left, 0, right - left, height()));
    lastThumbX_ = x;
}

void CSliderBlock::paintEvent(QPaintEvent *event) {
    if (event->region().isEmpty()) return;
    Node *b = block();
    QPainter painter(this);
    tn::ui::DrawContext dc(this);
    dc.attachPainter(&painter);
    RECT client{0, 0, width(), height()};
    if (b) {
        fillBlockBackground(&dc, b, &client);
        drawSlider(&dc, b, client);
    }
    dc.attachPainter(nullptr);
}

void CSliderBlock::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) onLButtonDown(event->position().toPoint());
    event->accept();
}

void CSliderBlock::mouseDoubleClickEvent(QMouseEvent *event) {
    mousePressEvent(event);
}

void CSliderBlock::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) onLButtonUp();
    event->accept();
}

void CSliderBlock::mouseMoveEvent(QMouseEvent *event) {
    onMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
    event->accept();
}
