// Block faces painted offscreen: one block of every built-in kind from the
// gallery diagram, the face brushes by state, the glyph tables, pictures.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node_record_types.h"
#include "tests/app/shell_test_env.h"

#include <QBuffer>
#include <QImage>
#include "tarnis32/model/compound.h"

#include <QSvgGenerator>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace tn::ui;

// Tests make a block with block() or load a diagram, set its flags or record, and pass it to
// paint(), which returns an image to be read pixel by pixel. Character metrics, pens and colours
// are set up first, because the painters take them from shared state.
class BlockPaintingTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
        setCanvasCharMetrics(8, 16);
        refreshCanvasPens();
        selectDrawingColors();
        // White paper and black text are fixed last, after the drawing colours are selected. The
        // tests count any pixel that is not white as ink, so another background would make every
        // block look painted.
        canvasColors().background = 0xFFFFFF;
        canvasColors().text = 0x000000;
    }
    void TearDown() override {
        // Tests may end with the printer flag still set, so it is cleared here for whichever test
        // runs next.
        outputToPrinter = false;
        blockLabelSettings() = BlockLabelSettings{};
        RunFixture::TearDown();
    }

    // Paints the block alone into an image of its size.
    QImage paint(Node *node) {
        // At least one pixel each way, because a QImage of zero width or height is null and cannot
        // be painted on.
        int w = std::max(1, int(node->rect.right - node->rect.left));
        int h = std::max(1, int(node->rect.bottom - node->rect.top));
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawContext dc(&image);
        dc.attachPainter(&painter);
        // Printer mode is imitated on the image: the flag steers the painters and the print font
        // is selected, but the device stays a screen image.
        if (outputToPrinter) selectPrintTextFont(&dc);
        paintNode(&dc, node);
        dc.attachPainter(nullptr);
        return image;
    }
    // Counts pixels that differ from white in any colour channel, so faint grey edges count too.
    static int inkPixels(const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
        return n;
    }
    // The rectangle starts at 0, 0, so its right and bottom edges equal the width and height, and
    // image coordinates are also block coordinates.
    Node *block(const char *type, int w = 96, int h = 32) {
        Node *node = makeNode(getNodeGenInfoFromName(type), 0, 0, -1, -1);
        node->rect = RECT{0, 0, w, h};
        return node;
    }
};

TEST_F(BlockPaintingTest, EveryKindOfTheGalleryPaintsInkInsideItsRectangleOnScreenAndPrinter) {
    ASSERT_EQ(loadDiagramFile(TN_TEST_DATA "/block_gallery.tnx", READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    std::set<int> kinds;
    for (int id = 1; id <= getCurrentNodeCount(); ++id)
        if (Node *node = getNodeFromID(id)) kinds.insert(node->kind);
    // Guards against a gallery that loaded just in part, since the loops below would then pass
    // while covering few kinds.
    ASSERT_GT(kinds.size(), 100u);
    // The first pass makes the painters' own objects; later passes must not add any.
    for (bool printer : {false, true}) {
        outputToPrinter = printer;
        for (int id = 1; id <= getCurrentNodeCount(); ++id) paint(getNodeFromID(id));
    }
    // Counted after one full pass in both modes, when shared pens, brushes and fonts exist. The
    // second pass must end on the same number, so a painter that leaves behind an object at each
    // paint shows up in the final comparison.
    int objects = countGdiObjects();
    for (bool printer : {false, true}) {
        outputToPrinter = printer;
        for (int id = 1; id <= getCurrentNodeCount(); ++id) {
            Node *node = getNodeFromID(id);
            if (!node) continue;
            if (node->kind == 4 && !printer) continue; // on screen a comment's edit control paints
            SCOPED_TRACE(std::string(node->genInfo && node->genInfo->name ? node->genInfo->name : "?") +
                         (printer ? " printed" : " on screen"));
            EXPECT_GT(inkPixels(paint(node)), 0);
        }
    }
    EXPECT_EQ(countGdiObjects(), objects);

    // Onto a printer every kind paints through the printer's own paths.
    QPrinter printer(QPrinter::HighResolution);
    // Writing a PDF file into the test's own directory means no real printer is needed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((shelltest::configRoot() / "gallery.pdf").string()));
    QPainter painter(&printer);
    DrawContext dc(&printer);
    dc.attachPainter(&painter);
    outputToPrinter = true;
    selectPrintTextFont(&dc);
    // No page break is made between blocks. This pass runs the painters on a true printer device
    // and does not look at the result.
    for (int id = 1; id <= getCurrentNodeCount(); ++id) paintNode(&dc, getNodeFromID(id));
    // The context lets go of the painter before end() closes it, so it does not hold on to a
    // finished painter.
    dc.attachPainter(nullptr);
    EXPECT_TRUE(painter.end());
    deleteCachedFonts();
}

// An embedded object cannot be shown here: its block paints a framed
// placeholder naming the object's type, on screen, on paper and in SVG.
TEST_F(BlockPaintingTest, AnOleObjectPaintsAPlaceholderWithItsTypeName) {
    installDiagramLoader();
    ASSERT_EQ(loadDiagramFile(TN_TEST_DATA "/records/ole_mathcad_run.tnx", READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // Collected by rising id, which fixes the order the checks rely on: the first object is the
    // Mathcad one, the second has no type name of its own to show.
    std::vector<Node *> objects;
    for (int id = 1; id <= getCurrentNodeCount(); ++id)
        if (Node *node = getNodeFromID(id); node && node->kind == 111) objects.push_back(node);
    ASSERT_EQ(objects.size(), 2u);
    // Equal rectangles give images of equal size, so a difference between the two pictures comes
    // from what is painted, not from their dimensions.
    for (Node *node : objects) node->rect = RECT{0, 0, 160, 48};
    for (bool printer : {false, true}) {
        SCOPED_TRACE(printer);
        outputToPrinter = printer;
        QImage mathcad = paint(objects[0]), plain = paint(objects[1]);
        EXPECT_GT(inkPixels(mathcad), 0);
        EXPECT_NE(mathcad, plain); // "Mathcad Document" against "OLE Object"
        // The item's frame inside the block's: ink a few pixels in from the edge.
        int inset = canvasMetrics().lineHeight / 6;
        int x = 160 / 2;
        bool frameFound = false;
        // The scan runs down the middle column and starts at row 1, because row 0 belongs to the
        // block's own frame. It reaches two rows past the inset to allow for rounding.
        for (int y = 1; y <= inset + 2 && !frameFound; ++y)
            frameFound = (plain.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_TRUE(frameFound);
    }
    outputToPrinter = false;
    QByteArray svg;
    {
        // The byte array is complete once the painter and generator are gone, so both live in this
        // scope and the text is searched after it.
        QBuffer buffer(&svg);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(160, 48));
        QPainter painter(&generator);
        DrawContext dc(&generator);
        dc.setDeviceKind(DeviceKind::Metafile);
        dc.attachPainter(&painter);
        paintNode(&dc, objects[0]);
        dc.attachPainter(nullptr);
    }
    // The name can be found just because the painter sends it as text; letters drawn as outlines
    // would not contain it.
    EXPECT_TRUE(svg.contains("Mathcad Document")) << svg.left(400).toStdString();
}

TEST_F(BlockPaintingTest, FaceBrushFollowsTheBlockState) {
    // An error outranks the compound colour: with both set the face is red, and cyan shows only in
    // the case without an error.
    struct Case {
        const char *what;
        uint8_t flags, flags3;
        bool colourCompounds;
        QRgb centre; // 0xRRGGBB
    } cases[] = {
        {"plain", 0, 0, false, 0xFFFFFF},
        {"in error", NF_ERROR, 0, false, 0xFF0000},
        {"in error, coloured compound", NF_ERROR, 0, true, 0xFF0000},
        {"coloured compound", 0, 0, true, 0x00FFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node *node = block("Compound", 40, 24);
        node->flags |= c.flags;
        node->flags3 |= c.flags3;
        blockLabelSettings().colorCompoundBlocks = c.colourCompounds;
        QImage image = paint(node);
        // The face's fill, away from the centred text.
        EXPECT_EQ(image.pixel(3, 3) & 0xFFFFFF, c.centre);
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x000000u); // the frame
    }
}

// A compound's own colour and its two hatches, over the colour of all
// compounds; an error still shows red.
TEST_F(BlockPaintingTest, ACompoundsOwnColourAndHatchesPaintItsFace) {
    // The shared compound colour is on throughout, so a face that ignored its own record would
    // come out cyan and fail every case.
    struct Case {
        const char *what;
        uint8_t recordFlags;
        bool inError;
        QRgb fill;  // the face's one colour, or
        QRgb hatch; // the colour of its hatch lines over white
    } cases[] = {
        {"own colour", COMPOUND2_ACTIVE_VALUE, false, 0x336699, 0},
        {"own colour, in error", COMPOUND2_ACTIVE_VALUE, true, 0xFF0000, 0},
        {"red hatch", COMPOUND2_RED_HATCH, false, 0, 0xFF0000},
        {"green hatch", COMPOUND2_GREEN_HATCH, false, 0, 0x00FF00},
    };
    blockLabelSettings().colorCompoundBlocks = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node *node = block("Compound", 40, 24);
        auto *record = static_cast<CompoundRecord *>(node->typeRecord);
        ASSERT_NE(record, nullptr);
        // The own colour is stored in all four cases, but the flag decides whether it is used: the
        // hatch cases carry it too and must still show lines over white.
        record->flags2 |= c.recordFlags;
        record->activeValue = 0x996633; // COLORREF: blue 0x99, green 0x66, red 0x33
        if (c.inError) node->flags |= NF_ERROR;
        QImage image = paint(node);
        // A fill of 0 marks a hatch case, so black could not be tested as a plain colour with this
        // table.
        if (c.fill) {
            EXPECT_EQ(image.pixel(3, 3) & 0xFFFFFF, c.fill);
            continue;
        }
        // Samples 64 pixels inside the frame and wants more than 4 of the exact line colour and
        // more than 4 pure white. A solid face of either colour would fail one of the two checks.
        int lines = 0, white = 0;
        for (int y = 2; y < 10; ++y)
            for (int x = 2; x < 10; ++x) {
                QRgb p = image.pixel(x, y) & 0xFFFFFF;
                lines += p == c.hatch;
                white += p == 0xFFFFFF;
            }
        EXPECT_GT(lines, 4);
        EXPECT_GT(white, 4);
    }
}

// Removed and open blocks must leave the image untouched. Selection inverts the face, so a white
// pixel turns black, except when printing.
TEST_F(BlockPaintingTest, RemovedOpenAndSelectedBlocks) {
    Node *removed = block("abs");
    removed->flags3 |= NF3_REMOVED;
    EXPECT_EQ(inkPixels(paint(removed)), 0);

    Node *open = block("Compound");
    open->flags |= NF_OPEN;
    EXPECT_EQ(inkPixels(paint(open)), 0);

    Node *selected = block("abs");
    int x = canvasMetrics().wartWidth + 5; // inside the face, right of the input column
    QImage plain = paint(selected);
    selected->flags |= NF_SELECTED;
    QImage inverted = paint(selected);
    EXPECT_EQ(plain.pixel(x, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(inverted.pixel(x, 5) & 0xFFFFFF, 0x000000u);
    outputToPrinter = true;
    EXPECT_EQ(paint(selected).pixel(x, 5) & 0xFFFFFF, 0xFFFFFFu); // never on paper
}

TEST_F(BlockPaintingTest, NoiseAndGaussianGlyphsRunThroughTheirTables) {
    // The same geometry the painters use: m is the margin around the glyph and baseline the lowest
    // row of the gaussian curve.
    const int w = 101, h = 61, m = canvasMetrics().lineHeight / 5, baseline = h - m - 1;
    struct Case {
        const char *type;
        const float *table;
        bool fromTop;
    } cases[] = {{"noise", kNoiseGlyph, true}, {"gaussian", kGaussianGlyph, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Node *node = block(c.type, w, h);
        ASSERT_EQ(node->inputs.count, 0u);
        ASSERT_EQ(node->outputs.count, 1u); // the output column narrows the face
        int face = w - canvasMetrics().wartWidth;
        QImage image = paint(node);
        // Eleven points are spread evenly over the face, from x = m at i = 0 to face - m at i =
        // 10. Noise values are fractions of the height measured from the top; gaussian values rise
        // from the baseline, so 1 lands in row 0 and 0 on the baseline.
        for (int i = 0; i < 11; ++i) {
            int x = m + (face - 2 * m) * i / 10;
            int y = c.fromTop ? int(h * c.table[i]) : int((1 - c.table[i]) * baseline);
            bool ink = false; // the rasteriser may put a joint one pixel off
            // Looks at the point and its eight neighbours. Clamping keeps the search inside the
            // image, where pixel() is valid.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    ink = ink || (image.pixel(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)) & 0xFFFFFF) != 0xFFFFFF;
            EXPECT_TRUE(ink) << "point " << i;
        }
    }
}

TEST_F(BlockPaintingTest, LeftTabColumnMovesTheFaceRight) {
    Node *node = block("abs", 96, 32); // one input, one output
    ASSERT_EQ(node->inputs.count, 1u);
    QImage image = paint(node);
    int wart = canvasMetrics().wartWidth;
    EXPECT_EQ(image.pixel(wart / 2, 10) & 0xFFFFFF, 0xFFFFFFu); // the tab column stays free
    EXPECT_EQ(image.pixel(wart, 10) & 0xFFFFFF, 0x000000u);     // the face's left edge
    // The output column takes the same width on the right, so the face's last pixel column is 96 -
    // wart - 1.
    EXPECT_EQ(image.pixel(96 - wart - 1, 10) & 0xFFFFFF, 0x000000u);
}

TEST_F(BlockPaintingTest, LightShowsTheColourOfItsState) {
    // With bounds 0 and 1 set below, the values -1, 0.5 and 2 fall under, between and above them.
    struct Case {
        double value;
        QRgb colour; // 0xRRGGBB
    } cases[] = {{-1, 0xFF0000}, {0.5, 0xFFFF00}, {2, 0x00FF00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Node *light = block("light", 64, 32);
        auto *record = static_cast<LightRecord *>(light->typeRecord);
        ASSERT_NE(record, nullptr);
        // Record colours hold red in the low byte, the reverse of the expected values above:
        // yellow is 0x00FFFF here and 0xFFFF00 in the image.
        record->colors[0] = 0x0000FF; // red below the lower bound
        record->colors[1] = 0x00FFFF; // yellow between
        record->colors[2] = 0x00FF00; // green above
        // The record keeps its brushes between paints. They are deleted and cleared so that the
        // paint below has to make new ones from the colours just set, and no handle to a deleted
        // brush remains.
        for (TnGdiObject &brush : record->brushes) {
            tn::ui::deleteGdiObject(brush);
            brush = nullptr;
        }
        *getParamPtr(light, 1) = c.value;
        *getParamPtr(light, 2) = 0;
        *getParamPtr(light, 3) = 1;
        QImage image = paint(light);
        int wart = canvasMetrics().wartWidth;
        int faceW = 64 - wart; // the input column
        EXPECT_EQ(image.pixel(wart + faceW / 2, 16) & 0xFFFFFF, c.colour);
        EXPECT_EQ(image.pixel(wart + 1, 1) & 0xFFFFFF, 0xC0C0C0u); // the grey face around the lamp
    }
}

TEST_F(BlockPaintingTest, DisplayPainterSeamGetsTheDrawingRectangle) {
    // Static, so the lambda can reach them without a capture. They outlive the test body, which is
    // why the counter is set to 0 before use.
    static RECT seen;
    static int calls;
    calls = 0;
    setDisplayPainter(3, [](DrawContext *, Node *, const RECT *rect, int) {
        seen = *rect;
        ++calls;
    });
    Node *meter = block("meter", 80, 60);
    paint(meter);
    // The painter is removed before the checks, so later tests do not call into this one.
    setDisplayPainter(3, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.right, 80);
    EXPECT_EQ(seen.bottom, 60);
}

TEST_F(BlockPaintingTest, MapCurveScalesBothAxesWithYUp) {
    QImage image(50, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawContext dc(&image);
    dc.attachPainter(&painter);
    // The x range 10 to 20 is spread over columns 0 to 49 and the y range 0 to 1 over rows 29 to
    // 0. The flat curve has no y range to divide by, so its value counts as pixels: 3 lands in row
    // 29 - 3 = 26.
    const double xs[] = {10, 20}, rising[] = {0, 1}, flat[] = {3, 3};
    RECT r{0, 0, 50, 30};
    drawMapCurve(&dc, &r, xs, rising, 2);
    drawMapCurve(&dc, &r, xs, flat, 2); // no range: scale 1, offset 0
    dc.attachPainter(nullptr);
    EXPECT_NE(image.pixel(0, 29) & 0xFFFFFF, 0xFFFFFFu);  // (10, 0) at the bottom left
    EXPECT_NE(image.pixel(49, 0) & 0xFFFFFF, 0xFFFFFFu);  // (20, 1) at the top right
    // At column 25 the rising line is near the middle of the height, so ink in row 26 can come
    // just from the flat curve.
    EXPECT_NE(image.pixel(25, 26) & 0xFFFFFF, 0xFFFFFFu); // y 3 above the bottom row
}

TEST_F(BlockPaintingTest, PackedBitmapBecomesThePictureOfTheFace) {
    // A 2 x 2 24-bit bitmap: bottom row blue, top row red (rows bottom up).
    const int rowBytes = 8;
    std::vector<unsigned char> packed(40 + 2 * rowBytes, 0);
    BITMAPINFOHEADER header{40, 2, 2, 1, 24, 0, uint32_t(2 * rowBytes), 0, 0, 0, 0};
    std::memcpy(packed.data(), &header, 40);
    unsigned char *bits = packed.data() + 40;
    // Each pixel is stored blue, green, red. Blue therefore sits at offsets 0 and 3 of a row, and
    // red at 2 and 5.
    bits[0] = 255; bits[3] = 255;                       // blue, blue
    bits[rowBytes + 2] = 255; bits[rowBytes + 5] = 255; // red, red
    void *heap = galloc(int(packed.size()));
    std::memcpy(heap, packed.data(), packed.size());
    QImage image = packedBitmapImage(heap);
    // The source is freed before any pixel is read, so the returned image must hold its own copy
    // of the data.
    gfree(heap);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_TRUE(packedBitmapImage(nullptr).isNull());
}

} // namespace
