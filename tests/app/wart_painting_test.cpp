// Tab outlines by side and direction, the data-type colours and the
// brushes a painted tab shows.
#include "wart_test_fixture.h"

#include "tarnis32/model/connections.h"
#include "tarnis32/model/node_record_types.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace warttest;
using tn::ui::DcPoint;

namespace {

// Checks tabs on two levels: functions that return a triangle, a shape or a colour are compared
// with tables, and painting is judged by single pixels of a small image or a grabbed window.
// Colours are packed as 0xBBGGRR throughout, so a painted pixel can be compared directly with a
// data-type or canvas colour. Tests on the painting fixture change view mode bits, tab flags and
// labels step by step, and later checks often rely on what earlier steps left set.
bool samePoints(const WartTriangle &t, std::initializer_list<DcPoint> expected) {
    int i = 0;
    for (const DcPoint &p : expected) {
        // Points are compared in order, so the same triangle listed from another corner does not
        // match. The expected list must not be longer than the triangle's own points.
        if (t.points[i].x != p.x || t.points[i].y != p.y) return false;
        ++i;
    }
    return true;
}

// The colour (0xBBGGRR) inside a tab painted on grey.
uint32_t paintedInside(Wart *wart, int x, int y) {
    QImage image(16, 16, QImage::Format_RGB32);
    // 90 is 0x5A, so a pixel the tab leaves untouched comes back as 0x5A5A5A.
    image.fill(QColor(90, 90, 90));
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.attachPainter(&painter);
    paintWart(&dc, wart);
    // Detached before the painter ends, so the context never refers to a finished painter.
    dc.attachPainter(nullptr);
    painter.end();
    QColor c = image.pixelColor(x, y);
    // Red goes into the lowest byte: pure red gives 0x0000FF and pure blue 0xFF0000.
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

class WartPaintTest : public WartFixture {};

} // namespace

// The inset moves the base and leaves the tip alone. For WART_RIGHT at 16 x 16 the base goes from
// x = 0 to x = 4 and shrinks from 0..16 to 4..12, while the tip stays at (15, 8). Up and down
// shapes only move their base row, for example from y = 16 to y = 12, and keep its width. In the
// last row 8 / 4 = 2 is raised to 3.
TEST(WartShapes, TrianglesWithAndWithoutThePresentationInset) {
    // b = 16, d = 16: the inset is 16 / 4 = 4; at b = 8 it stays at least 3.
    struct Case {
        int shape, b, d;
        bool presentation;
        std::initializer_list<DcPoint> points;
    } cases[] = {
        {WART_RIGHT, 16, 16, false, {{0, 0}, {0, 16}, {15, 8}}},
        {WART_RIGHT, 16, 16, true, {{4, 4}, {4, 12}, {15, 8}}},
        {WART_LEFT, 16, 16, false, {{15, 0}, {1, 8}, {15, 16}}},
        {WART_LEFT, 16, 16, true, {{11, 4}, {1, 8}, {11, 12}}},
        {WART_UP, 16, 16, false, {{8, 1}, {1, 16}, {15, 16}}},
        {WART_UP, 16, 16, true, {{8, 1}, {1, 12}, {15, 12}}},
        {WART_DOWN, 16, 16, false, {{8, 16}, {1, 0}, {15, 0}}},
        {WART_DOWN, 16, 16, true, {{8, 16}, {1, 4}, {15, 4}}},
        {WART_RIGHT, 8, 12, true, {{3, 3}, {3, 9}, {7, 6}}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(samePoints(getWartTriangle(c.shape, c.b, c.d, c.presentation), c.points))
            << "shape " << c.shape << " b " << c.b << " presentation " << c.presentation;
}

TEST(WartShapes, OutlineBySideDirectionAndSwappedFlag) {
    Node block{};
    Node open{};
    open.kind = KIND_COMPOUND;
    open.flags = NF_OPEN;
    struct Case {
        // An input points into its block and an output out of it. With the swapped flag inputs sit
        // on the right and outputs on the left, so both point left. The open compound turns the
        // direction round.
        int side;
        bool input, swapped, ofOpenCompound;
        int shape;
    } cases[] = {
        {SIDE_TOP, true, false, false, WART_DOWN},
        {SIDE_TOP, false, false, false, WART_UP},
        {SIDE_BOTTOM, true, false, false, WART_UP},
        {SIDE_BOTTOM, false, false, false, WART_DOWN},
        {SIDE_LEFT, true, false, false, WART_RIGHT},
        {SIDE_RIGHT, false, false, false, WART_RIGHT},
        {SIDE_RIGHT, true, true, false, WART_LEFT},
        {SIDE_LEFT, false, true, false, WART_LEFT},
        // Seen from inside, an input boundary tab on top points out of the block.
        {SIDE_TOP, true, false, true, WART_UP},
        {SIDE_BOTTOM, false, false, true, WART_UP},
    };
    for (const Case &c : cases) {
        Wart wart{};
        wart.owner = c.ofOpenCompound ? &open : &block;
        wart.flags = uint8_t((c.input ? WF_INPUT : 0) | (c.swapped ? WF_SWAPPED : 0));
        setWartSide(&wart, c.side);
        EXPECT_EQ(getWartShapeIndex(&wart), c.shape)
            << "side " << c.side << " input " << c.input << " swapped " << c.swapped;
    }
}

TEST(WartColours, DataTypeCodesAndBeyond) {
    struct Case {
        int type;
        int r, g, b;
    } cases[] = {
        {T_NULL, 0, 0, 0},
        {T_DOUBLE, 255, 0, 0},
        {T_FLOAT, 255, 128, 128},
        {T_INT, 0, 255, 0},
        {T_LONG, 0, 128, 0},
        {T_ULONG, 0, 0, 128},
        {T_CHAR, 128, 255, 128},
        {T_UCHAR, 128, 128, 255},
        {T_SHORT, 0, 255, 0},
        {T_USHORT, 0, 0, 255},
        {T_STRING, 128, 0, 255},
        {T_MAT_DOUBLE, 200, 0, 200},
        {T_MAT_COMPLEX, 255, 0, 255},
        {T_POINTER, 0, 0, 128},
        {T_COMBO_ITEM, 0, 255, 0},
        {T_SCALED_INT, 255, 255, 0},
        {T_COMPLEX_SCALAR, 255, 128, 255},
        {17, 255, 255, 128},
        {18, 0, 0, 0},
        {19, 0, 0, 0},
        {200, 0, 0, 0},
        {-1, 0, 0, 0},
    };
    // The packing puts red lowest, so T_FLOAT with 255, 128, 128 is 0x8080FF. Codes outside the
    // table, negative ones included, must give black, so the lookup has to check its range at both
    // ends.
    for (const Case &c : cases)
        EXPECT_EQ(getDataTypeColor(c.type), uint32_t(c.r | c.g << 8 | c.b << 16))
            << "type " << c.type;
}

// Steps build on one another: the same input is repainted after each change, and a rule added
// later has to win over those already in force.
TEST_F(WartPaintTest, BrushFollowsTheFirstRuleThatApplies) {
    Node *gain = makeCatalogueBlock("gain", nullptr);
    Wart *input = getInputWart(gain, 1);
    setWartSide(input, SIDE_LEFT);
    // Inside the right-pointing triangle, away from its edges.
    const int x = 5, y = 8;
    EXPECT_EQ(paintedInside(input, x, y), 0xFFFFFFu) << "a plain tab is white";
    input->flags |= WF_MATRIX;
    EXPECT_EQ(paintedInside(input, x, y), 0x00FF00u) << "a matrix tab is green";

    // Stays on for the rest of the test, so from here the data type counts.
    viewModeBits() = VM_DATA_TYPE_COLOURS;
    input->dataType = T_INT;
    input->flags &= uint8_t(~WF_MATRIX);
    EXPECT_EQ(paintedInside(input, x, y), getDataTypeColor(T_INT))
        << "an unconnected int input is green";
    // The matrix flag is set again as well; purple in place of 0x00FF00 shows that the type colour
    // goes before the plain matrix green.
    input->dataType = T_MAT_DOUBLE;
    input->flags |= WF_MATRIX;
    EXPECT_EQ(paintedInside(input, x, y), getDataTypeColor(T_MAT_DOUBLE))
        << "a matrix input is purple";

    // A connected input shows the type of the output that drives it.
    Node *driver = makeCatalogueBlock("const", nullptr);
    getOutputWart(driver, 1)->dataType = T_STRING;
    // Its own type would paint red, 0x0000FF, so the string colour 0xFF0080 can only come from the
    // driving output.
    input->dataType = T_DOUBLE;
    input->flags &= uint8_t(~WF_MATRIX);
    nodeConnect(driver, 1, 0, gain, 1, 1);
    EXPECT_EQ(paintedInside(input, x, y), getDataTypeColor(T_STRING));
    // The connection and the type colours are still in force, so this bit must outrank both.
    input->labelBits |= WL_SIDE_FIXED;
    EXPECT_EQ(paintedInside(input, x, y), canvasColors().controlWire) << "control flow";
}

TEST_F(WartPaintTest, EnableTabsMetersAndDisplayMode) {
    Node *gain = makeCatalogueBlock("gain", nullptr);
    Wart *enable = addEnableTab(gain);
    setWartSide(enable, SIDE_TOP);
    EXPECT_EQ(paintedInside(enable, 8, 8), 0x0000FFu) << "the enable tab is a red circle";

    Node *meter = makeCatalogueBlock("meter", nullptr);
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(meter->typeRecord, nullptr);
    auto *record = static_cast<MeterRecord *>(meter->typeRecord);
    // Three different bytes, so an exchange of red and blue would show as 0x563412. Entry 0
    // belongs to input 1, since tabs count from 1.
    record->meters[0].color = 0x123456;
    Wart *needle = getInputWart(meter, 1);
    setWartSide(needle, SIDE_LEFT);
    EXPECT_EQ(paintedInside(needle, 5, 8), 0x123456u) << "a meter tab wears its needle's colour";

    // The same pixel was red a moment ago; now the grey fill shows through.
    editor.displayMode = true;
    EXPECT_EQ(paintedInside(enable, 8, 8), 0x5A5A5Au) << "nothing is painted in Display Mode";
}

TEST_F(WartPaintTest, PresentationModeDrawsOutputsAsStubs) {
    Node *gain = makeCatalogueBlock("gain", nullptr);
    Wart *output = getOutputWart(gain, 1);
    setWartSide(output, SIDE_RIGHT);
    // The point (6, 5) lies inside both the full and the inset right-pointing triangle: at x = 6
    // their upper edges are at about y = 3.2 and 4.7. A filled triangle of either size would
    // therefore colour it.
    viewModeBits() = VM_PRESENTATION;
    // Only a line across the middle: the triangle's inside stays unpainted.
    EXPECT_EQ(paintedInside(output, 6, 5), 0x5A5A5Au);
    Wart *input = getInputWart(gain, 1);
    setWartSide(input, SIDE_LEFT);
    EXPECT_EQ(paintedInside(input, 6, 8), canvasColors().loomLinks)
        << "inputs keep the inset triangle";
}

TEST_F(WartPaintTest, TabWindowsSitInTheirBlockOrOnTheCanvas) {
    Node *gain = show(makeCatalogueBlock("gain", nullptr), 40, 30);
    Wart *input = getInputWart(gain, 1);
    TnWindow window = createWartWindow(input);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(input->window, window);
    // The link runs both ways: the tab knows its window and the window leads back to the tab.
    EXPECT_EQ(getWartFromWindow(window), input);
    EXPECT_EQ(tn::ui::getParentWindow(window), gain->window);
    EXPECT_EQ(tn::ui::windowWidget(window)->size(), QSize(16, 16));
    EXPECT_EQ(getWartFromWindow(gain->window), nullptr) << "a block window is no tab window";
    // A tab of a block without a window has none.
    Node *hidden = makeCatalogueBlock("gain", nullptr);
    // The block's window would be the parent, so without one there is nowhere to put the tab.
    EXPECT_EQ(createWartWindow(getInputWart(hidden, 1)), nullptr);
    // The open compound's boundary tabs sit on the canvas.
    Node *driver = makeCatalogueBlock("const", nullptr);
    Node *inner = makeCatalogueBlock("gain", nullptr);
    // Wired before the grouping, so that the connection crosses the new compound's edge and gives
    // it an input tab.
    wire(driver, inner);
    Node *compound = compoundOf({inner});
    ASSERT_NE(compound, nullptr);
    Wart *boundary = getInputWart(compound, 1);
    ASSERT_NE(boundary, nullptr);
    Node *previous = getCurrentCompound();
    // The parent depends on which compound is current; the tab goes on the canvas because its own
    // compound is the open one.
    setCurrentCompound(compound);
    TnWindow onCanvas = createWartWindow(boundary);
    EXPECT_EQ(tn::ui::getParentWindow(onCanvas), canvas->handle());
    tn::ui::destroyWindow(onCanvas);
    // Cleared by hand so that later cleanup does not meet a destroyed window.
    boundary->window = nullptr;
    setCurrentCompound(previous);
}

// The whole tab window shows the canvas colour behind its outline, over
// whatever its block paints beneath.
TEST_F(WartPaintTest, TabWindowsFillTheirBackgroundWithTheCanvasColour) {
    uint32_t saved = canvasColors().background;
    // The colours are shared by the process, hence the saved value put back at the end. The three
    // bytes differ, so a wrong channel order would not pass: 0x2080C0 reads as red 0xC0, green
    // 0x80, blue 0x20.
    canvasColors().background = 0x2080C0; // 0xBBGGRR
    Node *gain = show(makeCatalogueBlock("gain", nullptr), 40, 30);
    Wart *input = getInputWart(gain, 1);
    TnWindow window = createWartWindow(input);
    ASSERT_NE(window, nullptr);
    QWidget *tab = tn::ui::windowWidget(window);
    QWidget *block = tn::ui::windowWidget(gain->window);
    QImage alone = tab->grab().toImage();
    // Grabbing the block paints its child windows too, so a corner of the tab is found here at the
    // tab's position plus the corner.
    QImage inBlock = block->grab().toImage();
    const QColor expected(0xC0, 0x80, 0x20);
    // Corners outside the triangle of either direction.
    for (QPoint corner : {QPoint(15, 0), QPoint(15, 15), QPoint(0, 15)}) {
        SCOPED_TRACE(corner.x() * 100 + corner.y());
        if (alone.pixelColor(corner) != expected) continue; // inside the outline
        EXPECT_EQ(inBlock.pixelColor(tab->pos() + corner), expected);
    }
    // Checked outside the loop as well, since the loop skips corners that lack the expected colour
    // and could otherwise pass without comparing anything.
    EXPECT_EQ(alone.pixelColor(15, 0), expected);
    tn::ui::destroyWindow(window);
    input->window = nullptr;
    canvasColors().background = saved;
}

TEST_F(WartPaintTest, OutsideLabelsInPresentationModeAndBesidePassThroughTabs) {
    showTwoBlocks();
    in->label = '+'; // tab window at canvas (300, 62)
    QImage image(600, 400, QImage::Format_RGB32);
    auto paint = [&](Wart *wart) {
        // Wiped white on each call, so inkIn sees only the latest label.
        image.fill(Qt::white);
        QPainter painter(&image);
        tn::ui::DrawContext dc(&image);
        dc.attachPainter(&painter);
        int drawn = paintWartLabel(&dc, wart, 0);
        dc.attachPainter(nullptr);
        return drawn;
    };
    // Right and bottom are exclusive, so two areas that meet at x = 300 share no pixel.
    auto inkIn = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
        return false;
    };
    // A result of 0 means that no outside label was drawn.
    EXPECT_EQ(paint(in), 0) << "drawn inside the tab outside presentation mode";
    viewModeBits() = VM_PRESENTATION;
    ASSERT_EQ(paint(in), 1);
    // A left-side label ends where the tab begins.
    EXPECT_TRUE(inkIn(280, 40, 300, 80));
    // Nothing may spill over the tab or to the right of it.
    EXPECT_FALSE(inkIn(300, 0, 600, 400));
    // The dragged node is a global, so it is reset before the next check.
    setDraggedNode(gain);
    EXPECT_EQ(paint(in), 0) << "not while its block is dragged";
    setDraggedNode(nullptr);
    in->label = 0;
    EXPECT_EQ(paint(in), 0) << "no text";
    // Presentation mode is off again, so the pass-through flag alone brings the outside label
    // back.
    viewModeBits() = 0;
    out->label = 'x';
    out->flags |= WF_PASS_THROUGH;
    EXPECT_EQ(paint(out), 1);
    // Right of a right-side tab (canvas 134, 62) by two character widths.
    EXPECT_TRUE(inkIn(150, 40, 190, 80));
    // The tab starts at 134 and is 16 wide, so its label may begin at 150 and must leave
    // everything to the left white.
    EXPECT_FALSE(inkIn(0, 0, 150, 400));
    out->flags &= uint8_t(~WF_PASS_THROUGH);
}
