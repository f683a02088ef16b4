// The axis text helpers measured and drawn offscreen.
#include "tests/app/shell_test_env.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/displays/axis_painting.h"
#include "tarnis32/model/plot_axes.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tn::ui::DrawContext;

// Measures and draws axis labels, numbers and title lines on an offscreen image and checks the
// widths and positions the helpers return. Expected widths come from textWidth on the same
// context, so they follow the font in use. The number of label decimals is state outside the
// fixture: measureAxisLabels and setAxisLabelDecimals both change it, padded numbers are drawn
// with it, and TearDown sets it back to 0 for the next test.
class AxisPaintingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        image = QImage(300, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        painter.begin(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        dc.selectFont(font);
        dc.attachPainter(&painter);
    }
    void TearDown() override {
        // The context lets go of the painter before the painter ends, so it is not left with an
        // inactive one.
        dc.attachPainter(nullptr);
        painter.end();
        setAxisLabelDecimals(0);
    }
    int inkRight() const {
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) right = std::max(right, x);
        return right;
    }
    QImage image;
    QPainter painter;
    DrawContext dc{nullptr};
};

TEST_F(AxisPaintingTest, LabelsAreMeasuredWithTheirCommonDecimals) {
    dc.setDevice(&image);
    int plain = measureAxisLabels(&dc, 0, 10, 0, 0, 300);
    EXPECT_EQ(getAxisLabelDecimals(), 0);
    EXPECT_GE(plain, textWidth(&dc, "10"));
    int decimals = measureAxisLabels(&dc, 0, 1, 0, 4, 300); // 0, .25, .5, .75, 1
    EXPECT_EQ(getAxisLabelDecimals(), 2);
    EXPECT_EQ(decimals, textWidth(&dc, "1.00"));
    EXPECT_EQ(measureAxisLabels(&dc, 0, INFINITY, 0, 0, 300), textWidth(&dc, "-1.#INF"));
    int decades = measureAxisLabels(&dc, -2, 2, 1, 0, 300);
    // On a decade axis a label is 10 with an exponent, so the width is that of the base plus the
    // widest exponent, here -2.
    EXPECT_EQ(decades, textWidth(&dc, "-2") + textWidth(&dc, "10"));
}

TEST_F(AxisPaintingTest, NumbersAreDrawnCentredPaddedOrAsPowersAndDecibels) {
    dc.setDevice(&image);
    setAxisLabelDecimals(2);
    const struct {
        double value;
        int flags;
        const char *text; // what the width must be
    } cases[] = {
        {2.5, 0, "2.5"},
        {2.5, AXIS_NUMBER_PADDED, "2.50"},
        {-3, AXIS_NUMBER_DB, "-60"},
        {-3, AXIS_NUMBER_DB | AXIS_NUMBER_POWER_DB, "-30"},
    };
    for (const auto &c : cases) {
        // The test scales decibel values itself, -3 times 20 or times 10, and passes only the
        // padding flag on.
        int end = drawNumberText(&dc, 10, 10, c.flags & AXIS_NUMBER_DB ? c.value * (c.flags & AXIS_NUMBER_POWER_DB ? 10 : 20) : c.value,
                                 c.flags & AXIS_NUMBER_PADDED);
        EXPECT_EQ(end, 10 + textWidth(&dc, c.text)) << c.text;
    }
    // Right-aligned at x: the text ends there.
    EXPECT_EQ(drawAxisNumber(&dc, 200, 40, 2.5, AXIS_NUMBER_PADDED), 200);
    // Centred on x.
    int w = textWidth(&dc, "100");
    // The halving rounds down: a text 21 wide starts at 90 and ends at 111.
    EXPECT_EQ(drawNumberText(&dc, 100, 60, 100, AXIS_NUMBER_CENTRE), 100 - w / 2 + w);
    // A power of ten: "10" and its exponent.
    int power = drawAxisNumber(&dc, 20, 80, -2, AXIS_NUMBER_POWER);
    EXPECT_EQ(power, 20 + textWidth(&dc, "10") + textWidth(&dc, "-2"));
}

TEST_F(AxisPaintingTest, TitleLinesMoveTheTopDown) {
    dc.setDevice(&image);
    const int h = dc.textMetrics().height;
    RECT r{0, 0, 300, 100};
    EXPECT_EQ(drawTitleLine(&dc, &r, "", 1), 0);
    EXPECT_EQ(inkRight(), -1) << "an empty title draws nothing";
    // Both divisions round down, so with h = 14 the first title ends at 3 + 17 = 20 and the second
    // at 37.
    EXPECT_EQ(drawTitleLine(&dc, &r, "Title", 1), h / 4 + 5 * h / 4);
    EXPECT_EQ(drawTitleLine(&dc, &r, "Sub", 0), h / 4 + 2 * (5 * h / 4));
    // Centred: the ink ends right of the middle, well short of the edge.
    int right = inkRight();
    EXPECT_GT(right, 150);
    EXPECT_LT(right, 150 + textWidth(&dc, "Title"));
}

} // namespace
