// Drawing through the device-context layer onto an image: the shapes land
// where the drawing code expects them, XOR feedback drawn twice vanishes,
// and text layout answers the sizes callers lay blocks out by.
#include "platform/ui/draw_context.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

class DrawContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        image = QImage(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    uint32_t at(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    QImage image;
};

TEST_F(DrawContextTest, RectanglesExcludeTheirRightAndBottomEdges) {
    DrawContext dc(&image);
    TnGdiObject pen = createPen(PS_SOLID, 1, 0x0000FF); // red
    TnGdiObject brush = createBrush(BS_SOLID, 0xFF0000, 0); // blue
    {
        QPainter painter(&image);
        dc.attachPainter(&painter);
        dc.selectObject(pen);
        dc.selectObject(brush);
        dc.rectangle(2, 2, 12, 10);
        dc.fillRect(20, 20, 25, 25, uint32_t(0x00FF00));
        dc.attachPainter(nullptr);
    }
    EXPECT_EQ(at(2, 2), 0xFF0000u);  // QImage pixels are 0xRRGGBB: red outline
    EXPECT_EQ(at(11, 9), 0xFF0000u);
    EXPECT_EQ(at(12, 10), 0xFFFFFFu);
    EXPECT_EQ(at(6, 6), 0x0000FFu);  // blue inside
    EXPECT_EQ(at(24, 24), 0x00FF00u);
    EXPECT_EQ(at(25, 25), 0xFFFFFFu);
    deleteGdiObject(pen);
    deleteGdiObject(brush);
}

TEST_F(DrawContextTest, XorFeedbackDrawnTwiceLeavesTheImageAsItWas) {
    DrawContext dc(&image);
    TnGdiObject pen = createPen(PS_SOLID, 1, 0x000000);
    QImage before = image;
    {
        QPainter painter(&image);
        dc.attachPainter(&painter);
        dc.selectObject(pen);
        dc.setRop2(R2_NOT);
        dc.moveTo(0, 5);
        dc.lineTo(39, 5);
        EXPECT_NE(image.pixel(10, 5), before.pixel(10, 5));
        dc.moveTo(0, 5);
        dc.lineTo(39, 5);
        dc.attachPainter(nullptr);
    }
    EXPECT_EQ(image, before);
    deleteGdiObject(pen);
}

TEST_F(DrawContextTest, StaleHandlesAndFontsAreRecognised) {
    TnGdiObject font = createFontObject(QFont("DejaVu Sans", 10));
    EXPECT_EQ(getGdiObjectKind(font), GDI_FONT);
    DrawContext dc(&image);
    EXPECT_EQ(dc.selectObject(font), nullptr);
    EXPECT_EQ(dc.selectedFont(), font);
    EXPECT_EQ(deleteGdiObject(font), 1);
    EXPECT_EQ(deleteGdiObject(font), 0);
    EXPECT_EQ(getGdiObjectKind(font), 0);
    EXPECT_EQ(gdiFont(font), nullptr);
}

TEST_F(DrawContextTest, CalcRectMeasuresWithoutDrawing) {
    DrawContext dc(&image);
    QImage before = image;
    int l = 0, t = 0, r = 0, b = 0;
    int h = dc.drawText("two\nlines", -1, &l, &t, &r, &b, DT_CALCRECT);
    int oneL = 0, oneT = 0, oneR = 0, oneB = 0;
    int one = dc.drawText("two", -1, &oneL, &oneT, &oneR, &oneB, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(r, 0);
    EXPECT_EQ(b, h);
    EXPECT_GE(h, 2 * one - 2);
    EXPECT_EQ(image, before);
}

}  // namespace
