// Trace markers drawn on an image, and the marker combo drawing them in its
// linked colour combo's colour.
#include "dialog_test_services.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/dialogs/color_combo.h"
#include "tarnis32/dialogs/trace_markers.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// The pixels of the marker drawn in black on white at the image's centre.
QImage drawn(int code) {
    // An odd size gives a true centre pixel: 20 has twenty pixels on either side.
    QImage image(41, 41, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawContext dc(&image);
    TnGdiObject pen = createPen(PS_SOLID, 1, 0);
    TnGdiObject brush = createBrush(BS_SOLID, 0, 0);
    dc.selectObject(pen);
    dc.selectObject(brush);
    dc.attachPainter(&painter);
    drawMarker(&dc, 20, 20, code);
    // The context lets go of the painter before it ends, and the painter ends before the image is
    // returned.
    dc.attachPainter(nullptr);
    painter.end();
    deleteGdiObject(pen);
    deleteGdiObject(brush);
    return image;
}

// Counts pixels darker than mid grey, so faint edge pixels are ignored. Those more than 5 from the
// centre in x or y, outside 15 to 25, are also counted in *outside, which starts again at 0 on
// each call.
int darkPixels(const QImage &image, int *outside) {
    int n = 0;
    *outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++n;
                if (std::abs(x - 20) > 5 || std::abs(y - 20) > 5) ++*outside;
            }
    return n;
}

TEST(TraceMarkersTest, ShapesAroundTheirCentre) {
    ensureDialogTestApplication();
    struct Case {
        int code;
        // Whether the pixel at the very centre is dark, which tells filled or crossing shapes from
        // open ones.
        bool centreFilled;
    } cases[] = {{1, false}, {2, true}, {3, false}, {4, false}, {5, true},  {6, false},
                 {7, false}, {8, true}, {9, true},  {10, true}, {11, true}, {12, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        QImage image = drawn(c.code);
        int outside = 0;
        EXPECT_GT(darkPixels(image, &outside), 4);
        EXPECT_EQ(outside, 0); // a marker stays within a few pixels at 96 dpi
        EXPECT_EQ(qGray(image.pixel(20, 20)) < 128, c.centreFilled);
    }
    // The codes just below and above the range 1 to 12 draw nothing.
    for (int code : {0, 13}) {
        int outside = 0;
        EXPECT_EQ(darkPixels(drawn(code), &outside), 0) << code;
    }
}

TEST(TraceMarkersTest, MarkerComboDrawsInTheLinkedColour) {
    DialogTestServices services;
    FakeDlgHandle d(*findDialogTemplate("#101"), nullptr);
    CColorCombo colour;
    // Colours here keep blue in the high byte and red in the low one, the reverse of Qt's order,
    // so 0xFF0000 must come out as qRgb(0, 0, 255).
    colour.colour = 0xFF0000; // blue
    colour.subclassDlgItem(d, 1216);
    CLineStyleCombo markers(&colour);
    // Set before the combo is attached, which then selects row 7 from it.
    markers.marker = 7;
    markers.subclassDlgItem(d, 1217);
    EXPECT_EQ(d.comboCount(1217), kMarkerCount);
    EXPECT_EQ(d.comboSelection(1217), 7);
    d.comboSetSelection(1217, 10);
    // Setting the selection on the fake does not tell the combo, so the handler is called by hand
    // to take row 10 over.
    markers.onSelChange();
    EXPECT_EQ(markers.marker, 10);

    QImage image(60, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    paintMarkerItem(&painter, QRect(0, 0, 60, 20), markers.marker, markers.markerColor(), false);
    painter.end();
    // (30, 10) is the middle of the item, and marker 10 is one whose centre is filled, so this
    // pixel carries the linked colour.
    EXPECT_EQ(image.pixel(30, 10), qRgb(0, 0, 255));
    CLineStyleCombo unlinked;
    // Without a linked combo the colour is 0, black.
    EXPECT_EQ(unlinked.markerColor(), 0u);
}

} // namespace
