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

} // namespace
