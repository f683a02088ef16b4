// Packed bitmaps drawn with a transparent colour in place of white, and a
// dialog preview control showing one.
#include "dialog_test_services.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/dialogs/dib_drawing.h"
#include "tarnis32/model/bitmap_file.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// A 2 x 1 picture of 1 bit a pixel: white (entry 0) then black (entry 1).
void *whiteThenBlack() {
    // 40 bytes of header, two palette entries of 4 bytes, and one pixel row, which a bitmap pads
    // to 4 bytes.
    const size_t size = 40 + 8 + 4;
    auto *p = static_cast<unsigned char *>(galloc(unsigned(size)));
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biSizeImage = 4;
    h.biClrUsed = 2;
    std::memcpy(p, &h, 40);
    const unsigned char palette[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    std::memcpy(p + 40, palette, 8);
    // The highest bit is the leftmost pixel: 0x40 is 01000000, so the first pixel has index 0 and
    // the second index 1.
    p[48] = 0x40; // pixel 0 entry 0, pixel 1 entry 1
    return p;
}

// Stretches the picture over 20 x 10 pixels, so each source pixel covers ten columns. The gray
// fill matches none of the expected colours and would show up wherever nothing was drawn.
QImage draw(const void *packed, bool invert, COLORREF transparent) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    DrawContext dc(&image);
    dc.attachPainter(&painter);
    drawDibToDev(&dc, 0, 0, 20, 10, packed, 0, 0, invert, transparent);
    // The painter is a local of this function, so the context lets go of it before both are
    // destroyed.
    dc.attachPainter(nullptr);
    return image;
}

TEST(DibDrawingTest, TransparentColourStandsForWhite) {
    ensureDialogTestApplication();
    void *packed = whiteThenBlack();
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is red, while qRgb takes red first.
    struct Case {
        bool invert;
        COLORREF transparent;
        QRgb left, right;
    } cases[] = {
        {false, 0xFFFFFF, qRgb(255, 255, 255), qRgb(0, 0, 0)},
        {false, 0x0000FF, qRgb(255, 0, 0), qRgb(0, 0, 0)}, // red in place of white
        {true, 0xFFFFFF, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    };
    for (const Case &c : cases) {
        QImage image = draw(packed, c.invert, c.transparent);
        // Columns 2 and 17 lie well inside the halves 0 to 9 and 10 to 19, away from any blending
        // at the seam.
        EXPECT_EQ(image.pixel(2, 5), c.left) << c.transparent;
        EXPECT_EQ(image.pixel(17, 5), c.right) << c.transparent;
    }
    // The caller's palette keeps its white.
    const unsigned char *palette = static_cast<unsigned char *>(packed) + 40;
    // Writing red into the caller's white entry would have left its blue byte, palette[0], at 0.
    EXPECT_EQ(palette[0], 0xFF);
    EXPECT_EQ(palette[2], 0xFF);
    gfree(packed);
}

TEST(DibDrawingTest, PreviewControlShowsThePictureOrWhite) {
    ensureDialogTestApplication();
    DlgTemplate t;
    t.name = "DIB_TEST";
    t.cx = 60;
    t.cy = 40;
    t.controls = {{1068, ControlClass::Picture, "", 4, 4, 40, 20}};
    QtDlgHandle h(t, nullptr, nullptr);
    void *packed = whiteThenBlack();
    auto *label = qobject_cast<QLabel *>(h.itemWidget(1068));
    ASSERT_NE(label, nullptr);
    showDlgBitmap(h.window(), 1068, packed);
    // The pixel near the right edge falls in the black half of the picture. The same spot must
    // turn white after the call with a null picture, which shows that the old picture is not left
    // standing.
    QImage shown = label->pixmap().toImage();
    EXPECT_EQ(shown.pixel(shown.width() - 2, shown.height() / 2), qRgb(0, 0, 0));
    showDlgBitmap(h.window(), 1068, nullptr);
    shown = label->pixmap().toImage();
    EXPECT_EQ(shown.pixel(shown.width() - 2, shown.height() / 2), qRgb(255, 255, 255));
    gfree(packed);
}

} // namespace
