// Drawing through the device-context layer onto an image: the shapes land
// where the drawing code expects them, XOR feedback drawn twice vanishes,
// and text layout answers the sizes callers lay blocks out by.
#include "platform/ui/draw_context.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Gives each test a fresh white 40x30 canvas. A test opens a QPainter on it, lends that painter to
// a DrawContext, draws, detaches, and then reads pixels back to judge the result.
class DrawContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before fonts can be used, so this comes ahead of
        // everything else.
        shelltest::ensureApplication();
        image = QImage(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    // QImage::pixel returns 0xAARRGGBB; masking off the alpha byte lets tests compare plain
    // 0xRRGGBB values.
    uint32_t at(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    QImage image;
};

TEST_F(DrawContextTest, RectanglesExcludeTheirRightAndBottomEdges) {
    DrawContext dc(&image);
    // Colours passed to the context layer are 0xBBGGRR, the reverse of QImage's order: 0x0000FF
    // here reads back as 0xFF0000, and the brush's 0xFF0000 as 0x0000FF.
    TnGdiObject pen = createPen(PS_SOLID, 1, 0x0000FF); // red
    TnGdiObject brush = createBrush(BS_SOLID, 0xFF0000, 0); // blue
    {
        QPainter painter(&image);
        dc.attachPainter(&painter);
        dc.selectObject(pen);
        dc.selectObject(brush);
        // Right and bottom are exclusive, so the outline's last pixel is (11, 9) and (12, 10)
        // stays white. The same holds for the fill below: 20..25 covers 20 to 24.
        dc.rectangle(2, 2, 12, 10);
        dc.fillRect(20, 20, 25, 25, uint32_t(0x00FF00));
        // The context outlives the painter's block, so it must let go of the pointer before the
        // painter is destroyed.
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
    // A cheap implicitly shared copy; painting detaches the canvas from it, so the snapshot keeps
    // the white pixels.
    QImage before = image;
    {
        QPainter painter(&image);
        dc.attachPainter(&painter);
        dc.selectObject(pen);
        // R2_NOT inverts what is already on the canvas and ignores the pen colour, so a second
        // identical pass restores it.
        dc.setRop2(R2_NOT);
        dc.moveTo(0, 5);
        dc.lineTo(39, 5);
        EXPECT_NE(image.pixel(10, 5), before.pixel(10, 5));
        // Drawing moves the current position, so the start must be set again to retrace the same
        // pixels.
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
    // Selecting returns the previously selected object, and a new context has no font yet, hence
    // null.
    EXPECT_EQ(dc.selectObject(font), nullptr);
    EXPECT_EQ(dc.selectedFont(), font);
    EXPECT_EQ(deleteGdiObject(font), 1);
    // A deleted handle must still be recognised as stale: deleting again reports 0, its kind is 0
    // and its font lookup gives null.
    EXPECT_EQ(deleteGdiObject(font), 0);
    EXPECT_EQ(getGdiObjectKind(font), 0);
    EXPECT_EQ(gdiFont(font), nullptr);
}

TEST_F(DrawContextTest, CalcRectMeasuresWithoutDrawing) {
    DrawContext dc(&image);
    QImage before = image;
    int l = 0, t = 0, r = 0, b = 0;
    // The rectangle starts at top 0, so the computed bottom equals the returned height. No painter
    // is attached, since measuring doesn't need one.
    int h = dc.drawText("two\nlines", -1, &l, &t, &r, &b, DT_CALCRECT);
    int oneL = 0, oneT = 0, oneR = 0, oneB = 0;
    int one = dc.drawText("two", -1, &oneL, &oneT, &oneR, &oneB, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(r, 0);
    EXPECT_EQ(b, h);
    // Allows two pixels of slack for line spacing: if one line measures 12, two lines must reach
    // at least 22.
    EXPECT_GE(h, 2 * one - 2);
    EXPECT_EQ(image, before);
}

// Ink bounds of an image (left > right when there is none).
QRect inkBounds(const QImage &image) {
    // Starting beyond the opposite edges lets the first ink pixel replace all four values. A blank
    // 40x30 image keeps l = 40 and r = -1, which makes the QRect invalid.
    int l = image.width(), t = image.height(), r = -1, b = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                l = std::min(l, x), r = std::max(r, x);
                t = std::min(t, y), b = std::max(b, y);
            }
    return QRect(QPoint(l, t), QPoint(r, b));
}

// Swapping the start and end radials must select the other half of the same ellipse. The centre
// row is about 15, so the limits of 16 and 13 leave a little room for rounding at the ends of each
// arc.
TEST_F(DrawContextTest, ArcsRunCounterClockwiseFromStartToEnd) {
    TnGdiObject pen = createPen(PS_SOLID, 1, 0x000000);
    struct Case {
        const char *what;
        int xs, ys, xe, ye; // radials of the ellipse in (0, 0, 40, 30)
        bool upperHalf;
    } cases[] = {
        {"right to left: over the top", 39, 15, 0, 15, true},
        {"left to right: under the bottom", 0, 15, 39, 15, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            DrawContext dc(&image);
            dc.attachPainter(&painter);
            dc.selectObject(pen);
            dc.arc(0, 0, 40, 30, c.xs, c.ys, c.xe, c.ye);
            dc.attachPainter(nullptr);
        }
        QRect ink = inkBounds(image);
        // Without ink the bounds mean nothing, so the edge checks are not attempted.
        ASSERT_TRUE(ink.isValid());
        if (c.upperHalf) {
            EXPECT_EQ(ink.top(), 0);
            EXPECT_LE(ink.bottom(), 16);
        } else {
            EXPECT_GE(ink.top(), 13);
            EXPECT_GE(ink.bottom(), 28);
        }
        EXPECT_LE(ink.left(), 1);
        EXPECT_GE(ink.right(), 38);
    }
    deleteGdiObject(pen);
}

TEST_F(DrawContextTest, RoundedRectangleLeavesItsCornersOut) {
    TnGdiObject pen = createPen(PS_SOLID, 1, 0x000000);
    {
        QPainter painter(&image);
        DrawContext dc(&image);
        dc.attachPainter(&painter);
        dc.selectObject(pen);
        // A 16x16 corner ellipse has a radius of 8, so the top edge is straight from about x = 8
        // to 32 and the left edge from about y = 8 to 22. The probes at (20, 0) and (0, 15) hit
        // those stretches, while (0, 0) lies outside the curve.
        dc.roundRect(0, 0, 40, 30, 16, 16);
        dc.attachPainter(nullptr);
    }
    EXPECT_EQ(at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(at(20, 0), 0x000000u);
    EXPECT_EQ(at(0, 15), 0x000000u);
    deleteGdiObject(pen);
}

TEST_F(DrawContextTest, EscapementOfTheFontTurnsTheText) {
    // The larger canvas leaves room for the text to run either right or up from (20, 100).
    image = QImage(120, 120, QImage::Format_RGB32);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    TnGdiObject upright = createFontObject(font);
    // Escapement is in tenths of a degree, counter-clockwise: 900 is a quarter turn, so the text
    // runs up the image.
    TnGdiObject upwards = createFontObject(font, 900);
    EXPECT_EQ(gdiFontEscapement(upwards), 900);
    EXPECT_EQ(gdiFontEscapement(upright), 0);
    QRect bounds[2];
    for (int i = 0; i < 2; ++i) {
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawContext dc(&image);
        dc.attachPainter(&painter);
        // Keeps a background box from being painted, so the measured bounds come from the glyphs.
        dc.setBkMode(TRANSPARENT);
        dc.selectObject(i ? upwards : upright);
        dc.textOut(20, 100, "Hello there", -1);
        dc.attachPainter(nullptr);
        bounds[i] = inkBounds(image);
    }
    EXPECT_GT(bounds[0].width(), bounds[0].height());
    EXPECT_GT(bounds[1].height(), bounds[1].width());
    EXPECT_LE(bounds[1].bottom(), 100); // reads upwards from its origin
    // The quarter turn about the origin takes what hung below y = 100 to the right of x = 20, so
    // no ink may fall left of it.
    EXPECT_GE(bounds[1].left(), 20);
    deleteGdiObject(upright);
    deleteGdiObject(upwards);
}

// The kind is derived from the paint device: none at all or an image counts as a screen, a
// QPicture as a metafile, and a QPrinter as a printer even when it writes PDF. An explicitly set
// kind overrides this.
TEST_F(DrawContextTest, DeviceKindFollowsTheDevice) {
    EXPECT_EQ(DrawContext(nullptr).deviceKind(), DeviceKind::Screen);
    EXPECT_EQ(DrawContext(&image).deviceKind(), DeviceKind::Screen);
    QPicture picture;
    EXPECT_EQ(DrawContext(&picture).deviceKind(), DeviceKind::Metafile);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((shelltest::configRoot() / "kind.pdf").string()));
    EXPECT_EQ(DrawContext(&printer).deviceKind(), DeviceKind::Printer);
    DrawContext fixed(&image);
    fixed.setDeviceKind(DeviceKind::Metafile);
    EXPECT_EQ(fixed.deviceKind(), DeviceKind::Metafile);
}

}  // namespace
