// Meter and video blocks: values clamped into the meters' ranges, the
// scale's ticks and columns, and the video palette image painted offscreen.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/displays/meter_painter.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/model/lists.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class MeterVideoTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
    }
    // Input cells the block reads, one per input.
    void feed(Node *block, std::vector<SIGNAL> &cells) {
        reserveList(&block->inSignals, sizeof(SIGNAL *), unsigned(cells.size()));
        for (size_t i = 0; i < cells.size(); ++i) block->inSignals.items[i] = &cells[i];
        block->inSignals.count = unsigned(cells.size());
    }
    static SIGNAL number(double v) {
        SIGNAL s{};
        s.type = T_DOUBLE;
        s.v.d = v;
        return s;
    }
    QImage paint(void (*painter)(tn::ui::DrawContext *, Node *, const RECT *), Node *block, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        tn::ui::DrawContext dc(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        dc.selectFont(font);
        dc.attachPainter(&p);
        RECT r{0, 0, w, h};
        painter(&dc, block, &r);
        dc.attachPainter(nullptr);
        return image;
    }
};

TEST_F(MeterVideoTest, MeterValuesStayInTheirRanges) {
    Node *meter = makeNode(getNodeGenInfoFromName("meter"), 0, 0, 3, 0);
    auto *m = static_cast<MeterRecord *>(meter->typeRecord);
    ASSERT_EQ(meterCount(meter), 3);
    m->meters[0].lower = 2, m->meters[0].upper = 5;
    std::vector<SIGNAL> cells{number(7), number(-1), number(0.25)};
    feed(meter, cells);
    resetMeter(meter); // a run starts at 0 clamped into the range
    EXPECT_EQ(m->meters[0].value, 2);
    EXPECT_EQ(m->meters[1].value, 0);
    execMeter(meter);
    EXPECT_EQ(m->meters[0].value, 5);
    EXPECT_EQ(m->meters[1].value, 0);
    EXPECT_EQ(m->meters[2].value, 0.25);
    EXPECT_EQ(m->meters[2].drawnValue, 0.25);
    // A tick count of -4 counts by its magnitude: ticks 0 to 4.
    m->meters[0].tickCount = -4;
    EXPECT_EQ(meterTickCount(m->meters[0]), 4);

    // Three columns of equal width, separated by black lines in needle style.
    QImage needles = paint(paintMeterBlock, meter, 300, 150);
    int top = m->meterTop;
    for (int x : {100, 200}) EXPECT_EQ(needles.pixel(x, top + 40) & 0xFFFFFF, 0u) << x;
    EXPECT_NE(needles.pixel(50, top + 40) & 0xFFFFFF, 0u);
    // The first meter's needle in red ends at the right end of its scale.
    int red = 0;
    for (int y = top; y < 150; ++y)
        for (int x = 50; x < 100; ++x) red += (needles.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 10);

    // Bars: the blue one of meter 2 has no height at its lower bound, the
    // green one of meter 3 a quarter of its column's height.
    m->style = 1;
    QImage bars = paint(paintMeterBlock, meter, 300, 150);
    auto count = [&](QRgb colour, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = x0; x < x1; ++x) n += (bars.pixel(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    EXPECT_EQ(count(0x0000FF, 100, 200), 0);
    EXPECT_GT(count(0x00FF00, 200, 300), 100);
}

TEST_F(MeterVideoTest, VideoShowsTheMatrixThroughItsPalette) {
    uint8_t palette[1024];
    fillVideoPalette(palette);
    auto rgb = [&](int i) { return qRgb(palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]) & 0xFFFFFF; };
    EXPECT_EQ(rgb(0), 0xFF0000u);   // red
    EXPECT_EQ(rgb(50), 0xFFFA00u);  // yellowish
    EXPECT_EQ(rgb(255), 0xFF00FFu); // magenta

    Node *video = makeNode(getNodeGenInfoFromName("video"), 0, 0, 1, 0);
    std::vector<SIGNAL> cells{number(1)};
    feed(video, cells);
    EXPECT_EQ(startVideo(video), 0);
    EXPECT_TRUE(sawBox("Video out requires matrix input"));

    // Two rows of three: 0, 50, 255 in row 1, all 102 (green) in row 2.
    MATRIX *m = matDecl(2, 3);
    const double row1[3] = {0, 50, 255};
    for (int c = 0; c < 3; ++c) m->elements[0 + c * 2] = row1[c], m->elements[1 + c * 2] = 102;
    cells[0].type = T_MAT_DOUBLE;
    cells[0].v.m = m;
    ASSERT_EQ(startVideo(video), 1);
    QImage image = paint(paintVideoBlock, video, 300, 200);
    // Row 1 of the matrix is the bottom line, stretched over the window.
    EXPECT_EQ(image.pixel(50, 150) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(150, 150) & 0xFFFFFF, 0xFFFA00u);
    EXPECT_EQ(image.pixel(250, 150) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(image.pixel(150, 50) & 0xFFFFFF, rgb(102));
    gfree(m);
}

TEST_F(MeterVideoTest, HistogramBinsAndBars) {
    Node *block = makeNode(getNodeGenInfoFromName("histogram"), 0, 0, 1, 0);
    auto *h = static_cast<HistogramRecord *>(block->typeRecord);
    h->binCount = 10, h->binLow = 0, h->binHigh = 1, h->rangeLow = 0, h->rangeHigh = 10;
    std::vector<SIGNAL> cells{number(0)};
    feed(block, cells);
    resetHistogram(block);
    ASSERT_EQ(h->counts.count, 12u);
    struct Case {
        double value;
        int bin;
    } cases[] = {{0.05, 1}, {0.95, 10}, {1.0, 11}, {-0.1, 0}, {NAN, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        int bin = 0, outside = 0;
        addHistogramValue(h, c.value, &bin, &outside);
        EXPECT_EQ(bin, c.bin);
        EXPECT_EQ(outside, c.bin == 0 || c.bin == 11 || c.bin < 0);
    }
    double total = 0;
    for (unsigned k = 0; k < h->counts.count; ++k) total += h->counts.values[k];
    EXPECT_EQ(total, 4); // the NaN was not counted

    // Autoscale: the vertical range starts at 0 and widens past the highest count.
    h->autoscale = 1;
    resetHistogram(block);
    EXPECT_EQ(h->rangeHigh, 0);
    for (int i = 0; i < 7; ++i) {
        cells[0].v.d = 0.55;
        execHistogram(block);
    }
    EXPECT_EQ(h->counts.values[6], 7);
    EXPECT_GE(h->rangeHigh, 7);

    // A 5 x 1 matrix gives five bars as high as its elements.
    MATRIX *m = matDecl(5, 1);
    for (int k = 0; k < 5; ++k) m->elements[k] = 2.0 * (k + 1);
    cells[0].type = T_MAT_DOUBLE;
    cells[0].v.m = m;
    h->autoscale = 0, h->rangeHigh = 10;
    resetHistogram(block);
    EXPECT_EQ(h->binCount, 5);
    execHistogram(block);
    QImage image = paint(paintHistogramBlock, block, 300, 200);
    std::vector<int> heights;
    for (int k = 0; k < 5; ++k) {
        int x = h->barsLeft + 2 + k * (300 - 3 - h->barsLeft) / 5 + 3;
        int n = 0;
        for (int y = 0; y < 200; ++y) n += (image.pixel(x, y) & 0xFFFFFF) == 0;
        heights.push_back(n);
    }
    for (int k = 1; k < 5; ++k) EXPECT_GT(heights[size_t(k)], heights[size_t(k - 1)] + 10) << k;
    EXPECT_NEAR(double(heights[4]) / heights[0], 5.0, 0.6);
    gfree(m);

    // No bins: nothing to lay out, nothing to divide by.
    h->binCount = 0;
    cells[0].type = T_DOUBLE;
    resetHistogram(block);
    paint(paintHistogramBlock, block, 300, 200);
    // Equal ends: the upper one moves up by one at the reset.
    h->binLow = h->binHigh = 3;
    resetHistogram(block);
    EXPECT_EQ(h->binHigh, 4);
}

TEST_F(MeterVideoTest, SpectrumDisplayLaysOutGroupsAndStacksItsBars) {
    struct Case {
        int values, width, bars, gap, barWidth;
    } cases[] = {{100, 110, 100, 0, 1}, {1000, 190, 190, 0, 1}, {10, 110, 10, 0, 0}, {4, 300, 4, 5, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.values << " in " << c.width);
        int bars = 0, gap = 0, width = 0;
        spectrumBarLayout(c.values, c.width, false, &bars, &gap, &width);
        EXPECT_EQ(bars, c.bars);
        EXPECT_LE(bars * (gap + width), c.width);
        if (c.barWidth) {
            EXPECT_EQ(gap, c.gap);
            EXPECT_EQ(width, c.barWidth);
        }
    }
    // 1000 values in 190 bars: the first 50 take six values, the rest five.
    std::vector<double> values(1000);
    for (int i = 0; i < 1000; ++i) values[size_t(i)] = i;
    EXPECT_EQ(spectrumGroupMax(values.data(), 1000, 190, 0), 5);
    EXPECT_EQ(spectrumGroupMax(values.data(), 1000, 190, 49), 299);
    EXPECT_EQ(spectrumGroupMax(values.data(), 1000, 190, 50), 304);
    EXPECT_EQ(spectrumGroupMax(values.data(), 1000, 190, 189), 999);

    Node *block = makeNode(getNodeGenInfoFromName("spectrumDisplay"), 0, 0, 1, 0);
    auto *s = static_cast<SpectrumDisplayRecord *>(block->typeRecord);
    ASSERT_EQ(s->sectionCount, 3);
    std::vector<SIGNAL> cells{number(1)};
    feed(block, cells);
    EXPECT_EQ(startSpectrumDisplay(block), 0);
    EXPECT_TRUE(sawBox("spectrumDisplay requires matrix input"));

    // [-50, 50]: the baseline in the middle; -20 goes down in the section
    // covering it (the first, green, up to 10), 45 up through all three.
    s->lower = -50, s->upper = 50;
    s->flags |= SPECTRUM_PEAKS;
    MATRIX *m = matDecl(1, 2);
    m->elements[0] = -20, m->elements[1] = 45;
    cells[0].type = T_MAT_DOUBLE;
    cells[0].v.m = m;
    ASSERT_EQ(startSpectrumDisplay(block), 1);
    execSpectrumDisplay(block);
    QImage image = paint(paintSpectrumBlock, block, 110, 210);
    EXPECT_EQ(s->baseline, 5 + 100);
    EXPECT_EQ(s->barCount, 2);
    auto at = [&](int k, int y) {
        int x = (s->width - s->barCount * (s->gap + s->barWidth)) / 2 + 5 + k * (s->gap + s->barWidth) + s->barWidth / 2;
        return image.pixel(x, y) & 0xFFFFFF;
    };
    EXPECT_EQ(at(0, s->baseline + 30), 0x00FF00u); // below the baseline, green
    EXPECT_NE(at(0, s->baseline - 10), 0x00FF00u); // nothing above it
    // Two pixels a unit: green to 10, yellow to 30, red above.
    EXPECT_EQ(at(1, s->baseline - 10), 0x00FF00u);
    EXPECT_EQ(at(1, s->baseline - 40), 0xFFFF00u);
    EXPECT_EQ(at(1, s->baseline - 80), 0xFF0000u);
    EXPECT_NE(at(1, s->baseline - 95), 0xFF0000u);
    EXPECT_EQ(s->peaks->elements[1], 45);
    // No range, or one no number holds: the background alone, nothing
    // divided by 0 or turned from infinity into pixels.
    for (double half : {0.0, 1e308}) {
        SCOPED_TRACE(half);
        s->lower = -half, s->upper = half;
        QImage empty = paint(paintSpectrumBlock, block, 110, 210);
        int other = 0;
        for (int y = 0; y < empty.height(); ++y)
            for (int x = 0; x < empty.width(); ++x)
                if ((empty.pixel(x, y) & 0xFFFFFF) != 0xF0F0F0u) ++other;
        EXPECT_EQ(other, 0);
    }

    // After its dialog the block is laid out again: with a matrix input as
    // at run start (the peaks made when they are shown), without one
    // quietly, as an unwired block being edited.
    s->lower = 0, s->upper = 100;
    gfreeIfSet(s->peaks);
    s->peaks = nullptr;
    restartSpectrumDisplay(block);
    ASSERT_NE(s->peaks, nullptr);
    EXPECT_EQ(s->peaks->elements[1], 0);
    services.boxes.clear();
    cells[0] = number(3);
    restartSpectrumDisplay(block);
    EXPECT_FALSE(sawBox("spectrumDisplay requires matrix input"));
    EXPECT_EQ(s->width, 0);
    gfree(m);
}

} // namespace
