// The slider block's "SimSlider" window: the track and thumb drawn from the
// block, the thumb dragged, a click beside it stepping the value by the
// increment and repeating while the button is held.
#pragma once

#include "tnuser.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

// The step a click at x on a track of length pixels makes: the value moved
// by the increment towards x (false), or the thumb under x grabbed and
// nothing changed (true).
bool sliderClickGrabs(Node *block, int length, int x);
// The value after one step in direction (+1 or -1): parameter 4 the
// increment, parameter 5 the percent flag; an increment of 0 steps by 1 %
// of the range. Percent steps that land next to zero give exactly 0.
double sliderSteppedValue(Node *block, int direction);

class CSliderBlock : public QWidget {
    Q_OBJECT
  public:
    explicit CSliderBlock(QWidget *parent = nullptr);

    Node *block() const;
    bool dragging() const { return dragging_; }
    bool repeating() const { return timerId_ != 0; }

    // The handlers the mouse and the repeat timer call; tests call them
    // with their own clock.
    void onLButtonDown(const QPoint &point);
    void onLButtonUp();
    void onMouseMove(const QPoint &point, bool leftDown);
    void onTimer();

    // The repeat interval and the ticks a held button waits first.
    static constexpr int kRepeatMs = 50;
    static constexpr int kRepeatDelayTicks = 5;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The window takes no double clicks: a second click is a press.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    void stepOrGrab(const QPoint &point);
    void killRepeat();
    // The value line of the block window shows the new value.
    void showValue();

    QTimer timer_;
    int timerId_ = 0; // 2 while the repeat timer runs
    bool dragging_ = false;
    int delayCount_ = 0;
    int lastThumbX_ = 0;
    QPoint pressed_;
};
