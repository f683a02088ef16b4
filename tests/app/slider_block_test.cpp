// The slider block's window: clicks beside the thumb step by the increment,
// a held button repeats on the timer, the thumb is grabbed and dragged,
// the window paints the track; the Slider Parameters increment check.
#include "dialogs/dialog_test_services.h"
#include "engine/run_test_fixture.h"
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/slider_block.h"
#include "tarnis32/app/slider_track.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Presses, moves and timer ticks are fed straight to the slider window's handlers, and the outcome
// is read from the block it is attached to. SetUp builds one block and one window; each test then
// calls setUp(), a different method despite the name, to give the block its bounds, value and
// increment. A press beside the thumb steps the value and starts repeating, while a press on it
// starts a drag. Most tests call the tick handler themselves or not at all, so no test waits for
// real time.
class SliderBlockTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // A QWidget can't be constructed before the QApplication exists.
        shelltest::ensureApplication();
        setAppServices(&dialogs);
        slider = makeCatalogueBlock("slider", nullptr);
        ASSERT_NE(slider, nullptr);
        window = new CSliderBlock();
        // 107 pixels: the thumb's place runs from 0 to 100.
        window->resize(107, 20);
        handle = tn::ui::attachWindow(window, "SimSlider", slider);
    }
    void TearDown() override {
        // The window goes before the base teardown, while the fixture around its block still
        // stands.
        tn::ui::destroyWindow(handle);
        RunFixture::TearDown();
    }
    // Bounds, value and the parameter text's increment and percent flag.
    void setUp(double lower, double upper, double value, const char *increment, int percent) {
        char text[128];
        // Field order is value, upper, lower, increment, percent flag: "0;100;-100;5;1" steps by 5
        // % of 200, which is 10.
        std::snprintf(text, sizeof text, "%g;%g;%g;%s;%d", value, upper, lower, increment, percent);
        gfreeIfSet(slider->text);
        slider->text = increment ? gstrdup(text) : nullptr;
        // Entries 3 to 5 are the entered value, upper and lower bound. The sync call below carries
        // them into params[0], the live value that value() reads.
        slider->params[3] = value;
        slider->params[4] = upper;
        slider->params[5] = lower;
        syncSliderFromParams(slider);
    }
    double value() const { return slider->params[0]; }
    // Computed from the live value and the current width, so it follows each step without a
    // repaint.
    int thumb() const { return sliderValueToPos(slider, window->width()); }
    DialogTestServices dialogs;
    Node *slider = nullptr;
    CSliderBlock *window = nullptr;
    TnWindow handle = nullptr;
};

TEST_F(SliderBlockTest, ClicksBesideTheThumbStepByTheIncrement) {
    struct Case {
        const char *name;
        double lower, upper, start;
        const char *increment; // null: no parameter text
        int percent;
        int clickX;
        int clicks;
        double expected;
    } cases[] = {
        {"5 % of [-100, 100] adds 10 a click", -100, 100, 0, "5", 1, 106, 3, 30},
        {"the value stops at the upper bound", -100, 100, 80, "5", 1, 106, 4, 100},
        {"left of the thumb steps down", -100, 100, 0, "5", 1, 0, 2, -20},
        {"an increment of 0 steps by 1 % of the range", -100, 100, 0, "0", 0, 106, 3, 6},
        {"no parameter text steps by 1 % of the range", -100, 100, 0, nullptr, 0, 106, 1, 2},
        {"a plain increment is added as it stands", 0, 10, 2, "0.5", 0, 106, 2, 3},
    };
    // In the bound case 80 goes to 90 and then 100. The thumb then starts at pixel 100 and covers
    // the pressed pixel 106, so the remaining clicks have no further step to make.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setUp(c.lower, c.upper, c.start, c.increment, c.percent);
        for (int i = 0; i < c.clicks; ++i) {
            window->onLButtonDown(QPoint(c.clickX, 10));
            window->onLButtonUp();
        }
        EXPECT_DOUBLE_EQ(value(), c.expected);
        // The block's output must follow the live value at once, without a simulation step.
        EXPECT_DOUBLE_EQ(slider->output.v.d, c.expected);
        EXPECT_FALSE(window->repeating());
    }
}

// Both runs take 0.3 down by 0.1 three times, since 5 % of the range 2 is 0.1. In doubles that
// leaves about -2.8e-17; percent steps must end on exactly zero, plain steps keep the remainder.
TEST_F(SliderBlockTest, PercentStepsLandOnZeroPlainStepsKeepTheResidue) {
    setUp(-1, 1, 0.3, "5", 1);
    for (int i = 0; i < 3; ++i) {
        window->onLButtonDown(QPoint(0, 10));
        window->onLButtonUp();
    }
    EXPECT_EQ(value(), 0.0);
    setUp(-1, 1, 0.3, "0.1", 0);
    for (int i = 0; i < 3; ++i) {
        window->onLButtonDown(QPoint(0, 10));
        window->onLButtonUp();
    }
    EXPECT_NE(value(), 0.0);
    EXPECT_LT(std::fabs(value()), 1e-15);
}

TEST_F(SliderBlockTest, AClickOnTheThumbOrUpToSevenPixelsRightGrabsIt) {
    setUp(-100, 100, 0, "5", 1);
    ASSERT_EQ(thumb(), 50);
    // The thumb is seven pixels wide, 50 to 56, yet 57 still grabs it: the right edge counts as
    // inside.
    for (int x : {50, 53, 57}) {
        SCOPED_TRACE(x);
        window->onLButtonDown(QPoint(x, 10));
        EXPECT_TRUE(window->dragging());
        EXPECT_FALSE(window->repeating());
        EXPECT_DOUBLE_EQ(value(), 0);
        window->onLButtonUp();
        EXPECT_FALSE(window->dragging());
    }
    for (int x : {49, 58}) {
        SCOPED_TRACE(x);
        // Each place starts again from thumb 50, because the previous press moved the value. The
        // press at 58 steps to 10 and moves the thumb to 55, already under the pointer, but the
        // drag doesn't start within that same press.
        setUp(-100, 100, 0, "5", 1);
        window->onLButtonDown(QPoint(x, 10));
        EXPECT_FALSE(window->dragging());
        EXPECT_NE(value(), 0);
        window->onLButtonUp();
    }
}

TEST_F(SliderBlockTest, DraggingMovesTheValueInWholePercentsUntilTheButtonIsGone) {
    setUp(0, 200, 100, "5", 1);
    window->onLButtonDown(QPoint(52, 10));
    ASSERT_TRUE(window->dragging());
    // The press was two pixels into the thumb, but that offset is not kept: the thumb's left edge
    // goes to the pointer, and 25 of 100 places on a range of 200 gives 50.
    window->onMouseMove(QPoint(25, 10), true);
    EXPECT_DOUBLE_EQ(value(), 50);
    window->onMouseMove(QPoint(500, 10), true);
    EXPECT_DOUBLE_EQ(value(), 200);
    // A move without the button (released outside) ends the drag.
    window->onMouseMove(QPoint(10, 10), false);
    EXPECT_FALSE(window->dragging());
    // The button counts as held again, but without a new press on the thumb nothing moves.
    window->onMouseMove(QPoint(10, 10), true);
    EXPECT_DOUBLE_EQ(value(), 200);
}

TEST_F(SliderBlockTest, AHeldButtonStepsAtOnceAfterSixTicksThenEveryTick) {
    setUp(-100, 100, -100, "1", 1);
    window->onLButtonDown(QPoint(106, 10));
    EXPECT_TRUE(window->repeating());
    std::vector<int> stepsAtTick; // the 50 ms ticks that stepped
    double last = value();
    EXPECT_DOUBLE_EQ(last, -98);
    // Ticks 1 to 5 only wait. Steps of 2 take the value from -98 to -90 by tick 9, so the thumb is
    // still far from the pressed pixel and can't end the repeating early.
    for (int tick = 1; tick <= 9; ++tick) {
        window->onTimer();
        if (value() != last) stepsAtTick.push_back(tick);
        last = value();
    }
    // 300 ms after the press, then every 50 ms.
    EXPECT_EQ(stepsAtTick, (std::vector<int>{6, 7, 8, 9}));
    window->onLButtonUp();
    EXPECT_FALSE(window->repeating());
    window->onTimer();
    EXPECT_DOUBLE_EQ(value(), last);
}

TEST_F(SliderBlockTest, RepeatingEndsWhenTheThumbReachesThePressedPlace) {
    setUp(-100, 100, 0, "5", 1);
    window->onLButtonDown(QPoint(75, 10)); // thumb 50 -> 55
    // The press steps to 55, and ticks 6 to 8 to 60, 65 and 70. At 70 the thumb's reach, 70 to 77,
    // includes 75, so repeating turns into a drag. The limit of 40 ticks keeps a failure from
    // looping forever.
    for (int tick = 0; tick < 40 && window->repeating(); ++tick)
        window->onTimer();
    EXPECT_FALSE(window->repeating());
    EXPECT_TRUE(window->dragging());
    EXPECT_LE(thumb(), 75);
    EXPECT_GE(thumb() + kSliderThumbWidth, 75);
}

// Qt delivers the second press of a quick pair as a double-click event instead of a press, so it
// must step too: 0, 10, 20. The events go through sendEvent to cover the window's own event
// handling.
TEST_F(SliderBlockTest, ASecondQuickClickStepsAgain) {
    setUp(-100, 100, 0, "5", 1);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(106, 10), QPointF(106, 10), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &e);
    }
    EXPECT_DOUBLE_EQ(value(), 20);
    EXPECT_FALSE(window->repeating());
}

TEST_F(SliderBlockTest, TheWindowPaintsTheThumbAtTheValue) {
    setUp(0, 100, 100, "5", 1);
    window->show();
    QImage image = window->grab().toImage();
    window->hide();
    // The pixel places below hold only if the image is unscaled, one pixel per unit of width.
    ASSERT_EQ(image.width(), 107);
    EXPECT_EQ(QColor(image.pixel(101, 10)), QColor(0x80, 0x80, 0x80));
    EXPECT_NE(QColor(image.pixel(30, 4)), QColor(0x80, 0x80, 0x80));
}

TEST_F(SliderBlockTest, AnIncrementOutsideTheRangeKeepsTheDialogOpen) {
    setUp(-100, 100, 0, "5", 1);
    int round = 0;
    dialogs.script = [&](tn::ui::FakeDlgHandle &d) {
        // Both entries go into the same open dialog: Enter on "0" is refused with a message, and
        // the second Enter closes it. The counter keeps a further call of the script from typing
        // anything.
        if (round++ == 0) {
            d.type(IDC_SLIDER_INCREMENT, "0");
            d.pressEnter();
            EXPECT_FALSE(d.ended());
            d.type(IDC_SLIDER_INCREMENT, "2");
            d.type(IDC_SLIDER_NAME, "knob");
            d.pressEnter();
        }
    };
    EXPECT_EQ(editSliderParameters(slider), IDOK);
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_NE(dialogs.boxes.front().find("between"), std::string::npos);
    EXPECT_EQ(std::string(slider->text), "0;100;-100;2;1");
    EXPECT_STREQ(slider->name, "knob");
}

} // namespace
