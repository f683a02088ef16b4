// Plots painted offscreen from their records: axes, grid, ticks, traces,
// sub-plots and the readout, probed at known pixels and compared with a
// committed picture.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/displays/axis_painting.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/plot_axes.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using tn::ui::DrawContext;

// Builds plot blocks in a model, writes samples and axis bounds straight into their records and
// paints them into an image with no window involved. Painting also lays the plot out: it leaves
// the frame's left, top, right and bottom pixels in plotArea. The tests place their probes from
// those four numbers, so a plot has to be painted before plotArea is read, and painted again after
// a change that moves the axes. The cursor test relies on the same layout to turn points into data
// coordinates. The marker test at the end needs no block and draws on a bare image.
class PlotPainterTest : public runtest::RunFixture {
  protected:
    // The application has to be there before paint() makes its first QFont. The former hook is
    // kept because the assignment below outlasts this fixture.
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
        saved = modelHooks().destroyPlotParams;
        modelHooks().destroyPlotParams = destroyPlotParams; // the samples go with the blocks
    }
    // The hook goes back only after the base teardown, so a plot block destroyed there still
    // passes through destroyPlotParams.
    void TearDown() override {
        RunFixture::TearDown();
        modelHooks().destroyPlotParams = saved;
    }
    void (*saved)(Node *) = nullptr;
    Node *plot(int inputs) {
        Node *node = makeNode(getNodeGenInfoFromName("plot"), 0, 0, inputs, 0);
        return node;
    }
    static PlotRecord *rec(Node *node) { return static_cast<PlotRecord *>(node->typeRecord); }
    // Sample k is f(k * step), and step also becomes the trace's spacing, so the argument of f
    // equals the x position when the run starts at 0. To reach both ends of a range, n must be one
    // more than the number of steps: 101 samples at 0.01 cover 0 to 1. Samples are added to what
    // the trace already holds.
    static void fill(PlotRecord *p, int trace, int n, double (*f)(double), double step) {
        DList &d = p->traces[trace].samples;
        for (int k = 0; k < n; ++k) addDListValue(&d, f(k * step));
        p->traces[trace].sampleSpacing = step;
    }
    // The image is filled first because a new QImage has undefined contents; whatever the painter
    // leaves alone then reads as white. The font is sized in pixels, so the room taken by labels
    // does not follow the screen's resolution.
    QImage paint(Node *node, int w = 400, int h = 300, int mode = 0) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawContext dc(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        dc.selectFont(font);
        dc.attachPainter(&painter);
        RECT r{0, 0, w, h};
        paintPlot(&dc, node, &r, mode);
        // The painter is a local of this call, so the context lets go of it before both go out of
        // scope.
        dc.attachPainter(nullptr);
        return image;
    }
    // The mask drops the alpha byte, which is 0xFF in this format: white is read as 0xFFFFFFFF and
    // compared as 0xFFFFFF.
    static QRgb rgb(const QImage &image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    // Pixels of a colour (0xRRGGBB) inside a rectangle.
    static int count(const QImage &image, QRgb colour, int left, int top, int right, int bottom) {
        // Right and bottom are exclusive. The rectangle is clipped to the image, so a probe around
        // an edge may reach outside: a top of -3 starts at row 0.
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
                if (rgb(image, x, y) == colour) ++n;
        return n;
    }
    // The colours of traces 0, 1, 2 and 3 are red, blue, green and magenta in that order, as long
    // as the record does not override them.
    static const QRgb kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kMagenta = 0xFF00FF;
};

TEST_F(PlotPainterTest, ASinePlotHasItsFrameTicksAndTrace) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    fill(p, 0, 101, [](double t) { return std::sin(2 * M_PI * t); }, 0.01);
    p->xBounds = {0, 1, 1};
    p->yBounds = {-1, 1, 1};
    p->runRange = {0, 1, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    ASSERT_LT(a[0], a[2]);
    ASSERT_LT(a[1], a[3]);
    EXPECT_TRUE(p->plotFlags & PLOT_LAID_OUT);
    // The frame.
    EXPECT_EQ(rgb(image, (a[0] + a[2]) / 2, a[1]), 0u);
    EXPECT_EQ(rgb(image, (a[0] + a[2]) / 2, a[3]), 0u);
    // The left side is probed an eighth of the way down, not at half height, because the red trace
    // starts there and would cover the black line.
    EXPECT_EQ(rgb(image, a[0], a[1] + (a[3] - a[1]) / 8), 0u);
    // The trace (trace 0 is red) crosses the middle of the plot at its start
    // and reaches the top band at a quarter period.
    const int w = a[2] - a[0], h = a[3] - a[1];
    // With Y from -1 to 1 the sine is 0 at the left edge, thus at h / 2. Its peak at x = 0.25
    // touches the top at w / 4 and its trough at x = 0.75 touches the bottom at 3 * w / 4. The few
    // pixels around each point allow for rounding.
    EXPECT_GT(count(image, kRed, a[0], a[1] + h / 2 - 2, a[0] + 3, a[1] + h / 2 + 3), 0);
    EXPECT_GT(count(image, kRed, a[0] + w / 4 - 3, a[1], a[0] + w / 4 + 4, a[1] + 3), 0);
    EXPECT_GT(count(image, kRed, a[0] + 3 * w / 4 - 3, a[3] - 3, a[0] + 3 * w / 4 + 4, a[3] + 1), 0);
    EXPECT_EQ(count(image, kRed, 0, 0, a[0] - 1, image.height()), 0) << "no trace left of the axis";
    // Tick marks only: short strokes above the X axis, no grid in the middle.
    EXPECT_EQ(rgb(image, a[0] + w / 2, a[1] + h / 4), 0xFFFFFFu);
}

// A frequency response over three decades: every sample is drawn, spread
// over the decades of its run range, from the left edge of the plot on.
TEST_F(PlotPainterTest, AnAnalysisPlotOnDecadesDrawsFromItsFirstSample) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->axisFlags |= PLOT_AXIS_ANALYSIS | PLOT_AXIS_FREQUENCY | PLOT_AXIS_LOG_X;
    fill(p, 0, 50, [](double) { return 0.5; }, 1);
    p->xBounds = {0.1, 100, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0.1, 100, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int w = a[2] - a[0], h = a[3] - a[1];
    // A twentieth of the width is 0.15 of a decade, from 0.1 to about 0.14. Fifty samples spread
    // evenly over three decades lie 3 / 49 = 0.061 of a decade apart, so samples 0, 1 and 2 fall
    // in this strip.
    EXPECT_GT(count(image, kRed, a[0], a[1] + h / 2 - 2, a[0] + w / 20, a[1] + h / 2 + 3), 0);
    EXPECT_GT(count(image, kRed, a[2] - w / 20, a[1] + h / 2 - 2, a[2], a[1] + h / 2 + 3), 0);
}

TEST_F(PlotPainterTest, FourTracesShareTwoSubPlotsByIndex) {
    Node *node = plot(4);
    PlotRecord *p = rec(node);
    // A count of 1 gives two bands: the value is one less than the number of sub-plots drawn.
    p->subPlotCount = 1;
    // Constant traces at 0.75 of each band's range: their rows tell the band.
    const double levels[] = {0.5, 0.5, -0.5, -0.5};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 11; ++k) addDListValue(&p->traces[i].samples, levels[i]);
        p->traces[i].sampleSpacing = 0.1;
    }
    p->xBounds = {0, 1, 1};
    p->yBounds = {-1, 1, 1};
    p->runRange = {0, 1, 1};
    QImage image = paint(node, 400, 400);
    const int *a = p->plotArea;
    const int band = (a[3] - a[1]) / 2, mid = (a[0] + a[2]) / 2;
    // Scans the middle column downwards and returns the first row in the colour. A trace that was
    // not drawn gives -1, which is far from any expected row and fails the comparison below.
    auto rowOf = [&](QRgb colour) {
        for (int y = a[1]; y <= a[3]; ++y)
            if (rgb(image, mid, y) == colour) return y;
        return -1;
    };
    // Trace i: sub-plot i mod 2; value 0.5 is a quarter band below the top.
    const struct {
        QRgb colour;
        int expected;
    } traces[] = {
        {kRed, a[1] + band / 4},            // 0: upper, 0.5
        {kBlue, a[1] + band + band / 4},    // 1: lower, 0.5
        {kGreen, a[1] + 3 * band / 4},      // 2: upper, -0.5
        {kMagenta, a[1] + band + 3 * band / 4}, // 3: lower, -0.5
    };
    // On an axis from -1 to 1, the value 0.5 lies a quarter band down and -0.5 three quarters.
    // With bands of 160 rows, trace 3 is expected 160 + 120 = 280 rows below the top of the plot.
    for (const auto &t : traces) EXPECT_NEAR(rowOf(t.colour), t.expected, 2) << std::hex << t.colour;
    // The frame between the bands.
    EXPECT_EQ(rgb(image, mid + 5, a[1] + band), 0u);

    // Against the committed picture, within a tolerance for font rendering.
    QImage want(QString::fromStdString(std::string(TN_TEST_DATA) + "/plots/four_traces_two_subplots.png"));
    // Without the picture to compare with, the painted one is saved for inspection. FAIL returns
    // from the test, so the null image never reaches the comparison.
    if (want.isNull()) {
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "four_traces_two_subplots.png").string()));
        FAIL() << "the committed picture is missing; the painted one is in the temporary folder";
    }
    want = want.convertToFormat(QImage::Format_RGB32);
    // This must stop the test on a mismatch, because the loop below reads both images at the same
    // coordinates.
    ASSERT_EQ(want.size(), image.size());
    int differ = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgb(image, x, y) != rgb(want, x, y)) ++differ;
    // One pixel in a hundred may differ, which is 1,600 for this image of 400 by 400.
    EXPECT_LT(differ, image.width() * image.height() / 100);
}

TEST_F(PlotPainterTest, DecibelAxesTickEveryHalfDecade) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->viewFlags |= PLOT_VIEW_DECIBEL;
    // The samples fall from 1 to 0.001 as 10^(-3t). The bounds are given as plain ratios too, not
    // in decibels: 0.001 to 1 is shown as -60 to 0 dB, since 20 * log10(0.001) = -60.
    fill(p, 0, 11, [](double t) { return std::pow(10.0, -3 * t); }, 0.1);
    p->xBounds = {0, 1, 1};
    p->yBounds = {0.001, 1, 1};
    p->runRange = {0, 1, 1};
    QImage image = paint(node, 400, 400);
    EXPECT_EQ(getAxisLabelDecimals(), 0) << "-60, -50, ... 0 take no decimals";
    EXPECT_STREQ(formatTickLabel(-50), "-50");
    // No label is cut at the window's left edge.
    for (int y = 0; y < image.height(); ++y) EXPECT_EQ(rgb(image, 0, y), 0xFFFFFFu) << y;
    const int *a = p->plotArea;
    // Seven ticks from -60 to 0 dB: short strokes right of the Y axis.
    const int h = a[3] - a[1];
    // Ticks lie 10 dB apart, a sixth of the height, so i = 2 is -40 dB. The ends, 0 and 6, are
    // left out because the frame's own black lines run there. The probe starts one column right of
    // the axis so that the axis line is not counted either.
    for (int i = 1; i < 6; ++i) {
        int y = a[3] - int(std::lround(i * h / 6.0));
        EXPECT_GT(count(image, 0x000000, a[0] + 1, y - 1, a[0] + 4, y + 2), 0) << "tick " << i;
    }
    // The trace falls one decade per third of the width: a straight line.
    int x = a[0] + (a[2] - a[0]) / 3;
    // At a third of the width the sample is 0.1, or -20 dB, a third of the way down. Drawn on a
    // linear axis it would be nine tenths down and miss the probe.
    EXPECT_GT(count(image, kRed, x - 2, a[1] + h / 3 - 3, x + 3, a[1] + h / 3 + 4), 0);
}

TEST_F(PlotPainterTest, RetraceDrawsEachSweepFromTheLeftEdge) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->viewFlags |= PLOT_VIEW_RETRACE;
    // The sweep length matches the X axis set below, while the run lasts three times as long: a
    // sample at t = 2.25 belongs at x = 0.25 of the third sweep. The ramp's extra 0.001 per sweep
    // stays below one pixel at this height.
    p->retraceInterval = 1;
    p->retraceStart = 0, p->retraceEnd = 3;
    // A ramp of 0..1 each second, 3 s: three sweeps on top of each other.
    fill(p, 0, 301, [](double t) { return std::fmod(t, 1.0) + std::floor(t) * 0.001; }, 0.01);
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0, 3, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int w = a[2] - a[0], h = a[3] - a[1];
    // Every sweep is the same rising line: the middle of the plot is on it.
    EXPECT_GT(count(image, kRed, a[0] + w / 2 - 2, a[1] + h / 2 - 3, a[0] + w / 2 + 3, a[1] + h / 2 + 4), 0);
    // At half the width each sweep is at half height, so red in the top quarter could only come
    // from a line that is no sweep.
    EXPECT_EQ(count(image, kRed, a[0] + w / 2 - 2, a[1], a[0] + w / 2 + 3, a[1] + h / 4), 0)
        << "nothing drawn across the sweeps";
}

TEST_F(PlotPainterTest, DiscreteStepsGoAcrossThenUp) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    // The drawing style is kept in axisFlags from bit 6 up, hence the shift.
    p->axisFlags |= PLOT_STEPS << 6;
    for (double v : {0.0, 1.0}) addDListValue(&p->traces[0].samples, v);
    p->traces[0].sampleSpacing = 1;
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0, 1, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int w = a[2] - a[0], h = a[3] - a[1];
    // The two samples are 0 at the left edge and 1 at the right edge. The step holds 0 along the
    // bottom and rises only at the right edge, whereas a straight line between them would pass
    // through the middle of the plot, which the last probe finds empty.
    EXPECT_GT(count(image, kRed, a[0] + w / 2 - 1, a[3] - 2, a[0] + w / 2 + 2, a[3] + 1), 0) << "across at the old level";
    EXPECT_GT(count(image, kRed, a[2] - 2, a[1] + h / 2 - 1, a[2] + 1, a[1] + h / 2 + 2), 0) << "then up";
    EXPECT_EQ(count(image, kRed, a[0] + w / 2 - 2, a[1] + h / 2 - 2, a[0] + w / 2 + 3, a[1] + h / 2 + 3), 0)
        << "no diagonal";
}

TEST_F(PlotPainterTest, SamplesThatAreNoNumbersLeaveAGap) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    for (double v : {0.5, 0.5, double(NAN), 0.5, 0.5}) addDListValue(&p->traces[0].samples, v);
    p->traces[0].sampleSpacing = 1;
    p->xBounds = {0, 4, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0, 4, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int w = a[2] - a[0], h = a[3] - a[1];
    int row = a[1] + h / 2;
    // Samples lie at x = 0 to 4 and the third, at x = 2, is no number. The probe at w / 8 is x =
    // 0.5, on the piece between the first two samples. The one at w / 2 is the gap itself, where
    // neither neighbouring piece may reach.
    EXPECT_GT(count(image, kRed, a[0] + w / 8 - 1, row - 1, a[0] + w / 8 + 2, row + 2), 0);
    EXPECT_EQ(count(image, kRed, a[0] + w / 2 - 3, 0, a[0] + w / 2 + 4, image.height()), 0);
}

TEST_F(PlotPainterTest, AShorterReadoutLeavesNoRemains) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    p->plotFlags |= PLOT_READ_COORDINATES;
    p->readoutX = 0.123456789, p->readoutY = 123456.789;
    QImage longer = paint(node, 400, 300, 0);
    p->readoutX = 1, p->readoutY = 2;
    QImage shorter = paint(node, 400, 300, 0);
    // Y is padded to eight characters and X is not, so the run of blanks before the 2 is part of
    // the expected text.
    EXPECT_STREQ(plotReadoutText(p, 4), "X=1  Y=        2");
    const int y = 300 - 6;
    int longInk = count(longer, 0x00FFFF, 0, y - 6, 400, 300);
    int shortInk = count(shorter, 0x00FFFF, 0, y - 6, 400, 300);
    EXPECT_GT(longInk, shortInk);
    // Right of the shorter text nothing of the cyan back of the longer one stays.
    int shortEnd = 0;
    // Finds the last cyan column on row 294, near the bottom of the window. The check after it
    // covers rows 288 to 299 and allows one column of slack beyond that end.
    for (int x = 0; x < 400; ++x)
        if (rgb(shorter, x, y) == 0x00FFFF) shortEnd = x;
    EXPECT_EQ(count(shorter, 0x00FFFF, shortEnd + 2, y - 6, 400, 300), 0);
}

TEST_F(PlotPainterTest, TheCursorReadsDataCoordinatesAndSnapsToTheTrace) {
    Node *node = plot(2);
    PlotRecord *p = rec(node);
    for (int k = 0; k <= 10; ++k) addDListValue(&p->traces[0].samples, k * 0.1);
    p->traces[0].sampleSpacing = 0.1;
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0, 1, 1};
    // The cursor is converted through plotArea, so the plot has to be laid out first.
    paint(node);
    const int w = p->plotArea[2] - p->plotArea[0], h = p->plotArea[3] - p->plotArea[1];
    const struct {
        int x, y; // fractions of the plot area in 1/10
        bool snap;
        int mode;
        double readX, readY;
    } cases[] = {
        {5, 5, false, 4, 0.5, 0.5},
        {2, 9, false, 4, 0.2, 0.1},
        {3, 9, true, 4, 0.3, 0.3},   // snapped up onto the ramp
        {12, -3, false, 4, 1, 1},    // held inside the plot
    };
    for (const auto &c : cases) {
        // The cursor point counts from the plot area's top left corner, not the window's, and y
        // grows downwards: nine tenths down reads as 0.1. With snapping, the same height at x =
        // 0.3 reads 0.3, because trace 0 is the ramp y = x.
        p->cursorPoint = {c.x * w / 10, c.y * h / 10};
        p->miscFlags = uint8_t(c.snap ? PLOT_MISC_SNAP : 0);
        trackPlotCursor(node, c.mode);
        EXPECT_NEAR(p->readoutX, c.readX, 0.01) << c.x << "," << c.y;
        EXPECT_NEAR(p->readoutY, c.readY, 0.01) << c.x << "," << c.y;
        EXPECT_TRUE(p->plotFlags & PLOT_READ_COORDINATES);
    }
    // A zoom drag stores its anchor and its current point.
    p->cursorPoint = {w / 4, h / 4};
    // Mode 6 stores the anchor in the high ends and mode 5 the moving point in the low ends. The
    // pairs are not sorted: this drag to the right leaves zoomX.high at 0.25 and zoomX.low at
    // 0.75. Code that uses them as bounds must order them first.
    trackPlotCursor(node, 6);
    p->cursorPoint = {3 * w / 4, 3 * h / 4};
    trackPlotCursor(node, 5);
    EXPECT_NEAR(p->zoomX.high, 0.25, 0.01);
    EXPECT_NEAR(p->zoomY.high, 0.75, 0.01);
    EXPECT_NEAR(p->zoomX.low, 0.75, 0.01);
    EXPECT_NEAR(p->zoomY.low, 0.25, 0.01);
    trackPlotCursor(node, 7);
    EXPECT_FALSE(p->plotFlags & PLOT_READ_COORDINATES);

    // Decibel and logarithmic axes read back in their units.
    p->viewFlags |= PLOT_VIEW_DECIBEL;
    p->yBounds = {0.001, 1, 1};
    paint(node);
    // A third of the way down an axis from 0 to -60 dB is -20 dB. The same cursor point is used
    // again for the logarithmic axis below, where one decade down from 1 reads as the plain value
    // 0.1.
    p->cursorPoint = {0, (p->plotArea[3] - p->plotArea[1]) / 3};
    p->miscFlags = 0;
    trackPlotCursor(node, 4);
    EXPECT_NEAR(p->readoutY, -20, 0.5);
    p->viewFlags &= uint8_t(~PLOT_VIEW_DECIBEL);
    p->axisFlags |= PLOT_AXIS_LOG_Y;
    paint(node);
    trackPlotCursor(node, 4);
    EXPECT_NEAR(p->readoutY, 0.1, 0.005);
}

TEST_F(PlotPainterTest, ATraceLeavingTheAxisMeetsItWhereItCrosses) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->plotFlags |= PLOT_FIXED_BOUNDS;
    // The samples lie at x = 0, 1 and 2, and the middle one is above the axis, which has to stay
    // at 0 to 1 for this test. At half the width the trace is therefore out of sight; pulling the
    // sample down to the top edge instead would leave red there.
    for (double v : {0.5, 1.5, 0.5}) addDListValue(&p->traces[0].samples, v);
    p->traces[0].sampleSpacing = 1;
    p->xBounds = {0, 2, 1};
    p->yBounds = {0, 1, 1};
    p->runRange = {0, 2, 1};
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int w = a[2] - a[0];
    // The rise from 0.5 to 1.5 crosses the top half way: at x = 0.5, not 1.
    EXPECT_GT(count(image, kRed, a[0] + w / 4 - 2, a[1], a[0] + w / 4 + 3, a[1] + 2), 0);
    EXPECT_EQ(count(image, kRed, a[0] + w / 2 - 2, a[1], a[0] + w / 2 + 3, a[1] + 2), 0);
}

// Many samples to a pixel column: taking a column's samples together draws
// what working out each one draws, beyond the axis and across gaps too.
TEST_F(PlotPainterTest, DenseSamplesTakenByColumnPaintAsOneByOne) {
    struct Case {
        const char *name;
        double (*f)(int k);
        void (*setUp)(PlotRecord *p) = nullptr;
    } cases[] = {
        {"a sine", [](int k) { return std::sin(k * 0.0007); }},
        {"noise beyond the axis", [](int k) { return 1.4 * std::sin(k * 0.37) * std::cos(k * 0.0011); }},
        {"gaps", [](int k) { return k % 997 < 3 ? double(NAN) : std::cos(k * 0.003) * 0.9; }},
        {"infinities", [](int k) { return k % 1013 == 7 ? (k % 2 ? INFINITY : -INFINITY) : std::cos(k * 0.004) * 0.9; }},
        // Lines drawn sample by sample, handed to the painter together.
        {"retrace sweeps", [](int k) { return std::sin(k * 0.0021); },
         [](PlotRecord *p) {
             // Twenty is no multiple of three, so six full sweeps are followed by one that ends
             // early, after 2.
             p->viewFlags |= PLOT_VIEW_RETRACE;
             p->retraceInterval = 3, p->retraceStart = 0, p->retraceEnd = 20;
         }},
        {"logarithmic Y", [](int k) { return 0.01 + std::fabs(std::sin(k * 0.0013)); },
         [](PlotRecord *p) { p->axisFlags |= PLOT_AXIS_LOG_Y; }},
        // Columns whose edges fall between samples anywhere in the run.
        {"a zoomed window", [](int k) { return std::sin(k * 0.0009) * (k % 2 ? 1 : -1) * 0.8; },
         [](PlotRecord *p) { p->xBounds = {2.4987, 7.1003, 1}; }},
        {"signed zeros and extremes", [](int k) { return k % 5 == 0 ? (k % 2 ? -0.0 : 0.0) : (k % 7 < 2 ? 1.0 : -1.0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *node = plot(2);
        PlotRecord *p = rec(node);
        p->plotFlags |= PLOT_FIXED_BOUNDS;
        // 20,000 samples in a window 400 pixels wide put at least 50 on each column. The second
        // trace is half as high and 333 samples ahead, so the two overlap without being equal.
        for (int k = 0; k < 20000; ++k) {
            addDListValue(&p->traces[0].samples, c.f(k));
            addDListValue(&p->traces[1].samples, 0.5 * c.f(k + 333));
        }
        p->traces[0].sampleSpacing = p->traces[1].sampleSpacing = 0.001;
        p->xBounds = {0, 20, 1};
        p->yBounds = {-1, 1, 1};
        p->runRange = {0, 20, 1};
        // Runs after the common bounds are set, so that a case can replace them, as the zoomed
        // window does.
        if (c.setUp) c.setUp(p);
        QImage taken = paint(node);
        // The switch belongs to no single plot and stays as set. It has to be turned on again
        // after the second paint, or the next case would compare two pictures made the same way.
        setPlotColumnsTakenWhole(false);
        QImage oneByOne = paint(node);
        setPlotColumnsTakenWhole(true);
        const int *a = p->plotArea;
        // Two empty pictures would be equal as well, so the trace must first be seen to cover a
        // fair number of pixels. The comparison after it is exact, with no tolerance.
        EXPECT_GT(count(taken, kRed, a[0], a[1], a[2], a[3]), (a[2] - a[0]) / 2);
        EXPECT_TRUE(taken == oneByOne);
    }
}

TEST_F(PlotPainterTest, AnalysisPlotsMarkRunStartsAndTheMarkedRuns) {
    Node *node = plot(2);
    PlotRecord *p = rec(node);
    p->axisFlags |= PLOT_AXIS_ANALYSIS;
    p->plotFlags |= PLOT_XY;
    // Trace 0 supplies the x values, so the line that is drawn is trace 1, in blue, level at half
    // height from the left edge to the right.
    p->xTrace = 0;
    for (int k = 0; k <= 10; ++k) {
        addDListValue(&p->traces[0].samples, k * 0.1);
        addDListValue(&p->traces[1].samples, 0.5);
    }
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    int32_t marked[] = {1};
    PlotRootLocus locus{0, 1, nullptr, marked};
    p->rootLocus = &locus;
    QImage image = paint(node);
    const int *a = p->plotArea;
    const int mid = (a[1] + a[3]) / 2;
    // The cross of the first point reaches above and below the line.
    EXPECT_GT(count(image, kBlue, a[0] + 1, mid - 5, a[0] + 6, mid - 1), 0);
    // The last point of run 1 gets the highlight circle.
    EXPECT_GT(count(image, 0xFFFF00, a[2] - 8, mid - 8, a[2] + 8, mid + 8), 0);
    // Writes through to the local array marked. Runs are numbered from 1 and this plot has just
    // one, so marking run 2 highlights nothing.
    locus.markedIndices[0] = 2;
    image = paint(node);
    EXPECT_EQ(count(image, 0xFFFF00, a[2] - 8, mid - 8, a[2] + 8, mid + 8), 0);
    // The locus is a local of this test, so the record must drop it before teardown destroys the
    // plot.
    p->rootLocus = nullptr;
}

TEST_F(PlotPainterTest, TheYLabelReadsUpwardsLeftOfTheTickLabels) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->xBounds = {0, 1, 1};
    p->yBounds = {0, 1, 1};
    std::snprintf(p->yLabel, sizeof p->yLabel, "Volts");
    QImage image = paint(node);
    const int *a = p->plotArea;
    // The label's ink is a tall narrow column at the left edge.
    int top = image.height(), bottom = 0, right = 0;
    // Only the left half of the margin is searched, to keep clear of the tick labels beside the
    // axis. If no ink is found, top stays at the image height and bottom at 0, and the first check
    // below fails.
    for (int y = a[1]; y < a[3]; ++y)
        for (int x = 0; x < a[0] / 2; ++x)
            if (rgb(image, x, y) != 0xFFFFFFu) top = std::min(top, y), bottom = std::max(bottom, y), right = std::max(right, x);
    EXPECT_GT(bottom - top, 2 * right) << "the text runs up the side";
    EXPECT_LT(right, 20);
}

TEST_F(PlotPainterTest, DamagedBoundsAndTinyWindowsPaintWithoutHarm) {
    const double nan = std::nan(""), inf = INFINITY;
    // The bounds include no numbers, infinities, ranges of zero width, a logarithm of zero and a
    // span of 600 decades; the last two windows are too small to hold labels. What counts is that
    // paint() comes back for each of them.
    const struct {
        AxisBounds x, y;
        uint8_t axisFlags;
        int w, h;
    } cases[] = {
        {{0, 1, 1}, {nan, nan, 1}, 0, 300, 200},  {{nan, 1, 1}, {0, 1, 1}, 0, 300, 200},
        {{0, inf, 1}, {-inf, inf, 1}, 0, 300, 200}, {{5, 5, 1}, {2, 2, 1}, 0, 300, 200},
        {{0, 0, 1}, {0, 0, 1}, PLOT_AXIS_LOG_X | PLOT_AXIS_LOG_Y, 300, 200},
        {{1e-300, 1e300, 1}, {1e-300, 1e300, 1}, PLOT_AXIS_LOG_X | PLOT_AXIS_LOG_Y, 300, 200},
        {{0, 1, 1}, {0, 1, 1}, 0, 1, 1},          {{0, 1, 1}, {0, 1, 1}, 0, 12, 8},
    };
    for (const auto &c : cases) {
        Node *node = plot(1);
        PlotRecord *p = rec(node);
        fill(p, 0, 50, [](double t) { return std::sin(t); }, 0.1);
        // The flags are assigned, not added, so each case has exactly the axis kinds it lists.
        p->xBounds = c.x, p->yBounds = c.y, p->axisFlags = c.axisFlags;
        p->runRange = {0, 5, 1};
        QImage image = paint(node, c.w, c.h);
        EXPECT_EQ(image.width(), c.w);
    }
}

TEST(PlotMarkers, EveryCodeDrawsAroundItsCentreAndNoneForZero) {
    shelltest::ensureApplication();
    for (int code = 0; code <= 13; ++code) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawContext dc(&image);
        dc.attachPainter(&painter);
        // Starts the position away from the centre, so that finding it at 20, 20 afterwards shows
        // that drawMarker moved it, even for a code that draws nothing.
        dc.moveTo(1, 1);
        drawMarker(&dc, 20, 20, code);
        EXPECT_EQ(dc.currentPosition().x, 20) << code;
        EXPECT_EQ(dc.currentPosition().y, 20) << code;
        dc.attachPainter(nullptr);
        painter.end();
        int ink = 0, far = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ++ink;
                    // Ink may lie at most 8 pixels from the centre in either direction. Codes 1 to
                    // 12 must leave some; 0 and 13, the first one past the last marker, must leave
                    // none.
                    if (std::abs(x - 20) > 8 || std::abs(y - 20) > 8) ++far;
                }
        if (code == 0 || code > 12)
            EXPECT_EQ(ink, 0) << code;
        else
            EXPECT_GT(ink, 0) << code;
        EXPECT_EQ(far, 0) << code;
    }
}

} // namespace
