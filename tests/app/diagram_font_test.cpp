// The diagram font: unit conversions and their sign rules, far-east faces
// turned upright, the System description from the ini file, small fonts by
// height and device, zoom steps, relayout of blocks when the grid changes,
// and the text box layout used where the device lays out no text.
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tests/app/shell_test_env.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace tn::ui;

// Checks how font descriptions, point sizes and text are turned into pixels, using an image of
// fixed resolution in place of a screen. Sizes pass from signed points through pointsToPixels into
// a LOGFONT, and from there into a cached font object or a QFont. The default font, the font
// height, the snap setting and the character metrics are shared program state, so the fixture
// saves or resets them around the tests. Services that count beeps take the place of the real
// ones, which lets the zoom test notice a refused step.
class BeepRecorder : public runtest::Recorder {
  public:
    int beeps = 0;
    void messageBeep() override { ++beeps; }
};

class DiagramFontTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        // Qt needs an application object before fonts can be used.
        shelltest::ensureApplication();
        RunFixture::SetUp();
        setAppServices(&services);
        image = QImage(200, 100, QImage::Format_RGB32);
        // 3780 dots per metre times 0.0254 is 96.01, which counts as 96 dots per inch.
        image.setDotsPerMeterX(3780); // 96 dots per inch
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        // The context points at the image, so the image gets its final size and resolution first.
        // It is also declared before dc and so outlives it.
        dc = std::make_unique<DrawContext>(&image);
        // Copied by value, because the pointer leads to the shared description that the tests
        // change.
        savedFont = *getDefaultLogFont();
        savedHeight = getFontHeight();
        savedSnap = canvasState().snapToGrid;
    }
    void TearDown() override {
        setDefaultLogFont(&savedFont);
        setFontHeight(savedHeight);
        canvasState().snapToGrid = savedSnap;
        // Cached fonts were built from this test's settings; a later test must not be handed one
        // of them.
        deleteCachedFonts();
        setCanvasCharMetrics(8, 16);
        setIniPath("");
        RunFixture::TearDown();
    }
    // Points the program's profile at a new file holding text.
    void writeIniText(const std::string &text) {
        // The running number gives each call a path not used before in this run, so a second text
        // in one test can't be mistaken for the first.
        static int count = 0;
        auto path = shelltest::configRoot() / ("diagram_font_" + std::to_string(++count) + ".ini");
        FILE *file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
        // Set after fclose, when the whole text is in the file.
        setIniPath(path.string());
    }
    QImage image;
    std::unique_ptr<DrawContext> dc;
    BeepRecorder services;
    LOGFONT savedFont{};
    int savedHeight = 0;
    uint8_t savedSnap = 0;
};

TEST_F(DiagramFontTest, PointsAndDeviceUnitsKeepTheSign) {
    struct Case {
        int points;
        int at96;
        int withoutDC;
    } cases[] = {{10, 13, 14}, {-10, -13, -14}, {0, 0, 0}, {-72, -96, -100}, {1, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(pointsToPixels(dc.get(), c.points), c.at96);
        EXPECT_EQ(pointsToPixels(nullptr, c.points), c.withoutDC);
    }
    // Without a canvas the screen's 96 dots per inch count.
    EXPECT_EQ(deviceUnitsToPoints(-96), -72);
    // 13 * 72 / 96 is 9.75, which rounds to 10, so 10 points survive the way to pixels and back.
    EXPECT_EQ(deviceUnitsToPoints(13), 10);
    EXPECT_EQ(deviceUnitsToPoints(0), 0);
}

TEST_F(DiagramFontTest, FarEastFacesTurnWithAnAtSign) {
    LOGFONT font{};
    const char face[] = "\x82\x6c\x82\x72 Mincho";
    std::strcpy(font.lfFaceName, face);
    EXPECT_EQ(isFarEastFace(font.lfFaceName), 1);
    EXPECT_EQ(applyEscapement(&font, 900), 1);
    EXPECT_EQ(font.lfFaceName[0], '@');
    // The sign goes in front and the whole old name follows, moved one byte along.
    EXPECT_STREQ(font.lfFaceName + 1, face);
    EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(font.lfEscapement, 900);
    EXPECT_EQ(font.lfOrientation, 900);
    applyEscapement(&font, 900); // never two
    EXPECT_NE(font.lfFaceName[1], '@');
    // Turning back to 0 takes the sign off again, so the name returns unchanged.
    applyEscapement(&font, 0);
    EXPECT_STREQ(font.lfFaceName, face);

    LOGFONT latin{};
    std::strcpy(latin.lfFaceName, "Arial");
    latin.lfCharSet = ANSI_CHARSET;
    // For a Latin face the result is 0 and name and character set stay, but the angle is still
    // stored.
    EXPECT_EQ(applyEscapement(&latin, 900), 0);
    EXPECT_STREQ(latin.lfFaceName, "Arial");
    EXPECT_EQ(latin.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(latin.lfEscapement, 900);

    // A full-length far-east name loses its last byte, never its end.
    LOGFONT full{};
    // The face field holds 32 bytes: 31 of name and the closing zero. With the sign in front there
    // is room for 30 of them, and byte 31 must remain the zero.
    std::memset(full.lfFaceName, '\x82', 31);
    applyEscapement(&full, 900);
    EXPECT_EQ(full.lfFaceName[0], '@');
    EXPECT_EQ(full.lfFaceName[31], 0);
}

TEST_F(DiagramFontTest, SystemInTheIniFileTakesTheWholeSystemDescription) {
    writeIniText("[Tarnis]\nfont=System\nfontSize=-12\n");
    readFontPreferences();
    const LOGFONT *font = getDefaultLogFont();
    EXPECT_STREQ(font->lfFaceName, "System");
    EXPECT_EQ(font->lfCharSet, SHIFTJIS_CHARSET);
    // The 14 belongs to the System description. The size of -12 from the file is kept apart and
    // comes back from getFontHeight.
    EXPECT_EQ(font->lfHeight, 14);
    EXPECT_EQ(font->lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    EXPECT_EQ(getFontHeight(), -12);

    // This text names no size and no character set, so what the System description left in place
    // can be seen.
    writeIniText("[Tarnis]\nfont=Arial\n");
    readFontPreferences();
    EXPECT_STREQ(getDefaultLogFont()->lfFaceName, "Arial");
    EXPECT_EQ(getDefaultLogFont()->lfCharSet, SHIFTJIS_CHARSET); // only the face changed
}

TEST_F(DiagramFontTest, FacesMapToInstalledSubstitutesAtTheirPixelHeight) {
    struct Case {
        const char *face;
        const char *family;
    } cases[] = {{"Times New Roman", "Liberation Serif"}, {"Arial", "Liberation Sans"},
                 {"Small Fonts", "DejaVu Sans"}, {"System", "DejaVu Sans"}, {"Modern", "DejaVu Sans Mono"},
                 {"@Arial", "Liberation Sans"}, {"DejaVu Serif", "DejaVu Serif"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        LOGFONT lf{};
        std::strcpy(lf.lfFaceName, c.face);
        // A negative height means the height of the characters, so -20 must give exactly 20
        // pixels. A positive one, tested at the end, means the whole cell.
        lf.lfHeight = -20;
        lf.lfWeight = 700;
        QFont font = qtFontFromLogFont(lf);
        EXPECT_EQ(font.pixelSize(), 20);
        EXPECT_EQ(font.weight(), QFont::Bold);
        // QFontInfo tells which family Qt really picked, so this test needs the Liberation and
        // DejaVu fonts installed.
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.family);
    }
    LOGFONT cell{};
    std::strcpy(cell.lfFaceName, "Arial");
    cell.lfHeight = 20; // the whole cell: the characters are smaller
    EXPECT_LE(QFontMetrics(qtFontFromLogFont(cell)).height(), 20);
    EXPECT_LT(qtFontFromLogFont(cell).pixelSize(), 20);
}

TEST_F(DiagramFontTest, SmallFontFaceByHeightAndDevice) {
    struct Case {
        int points;
        bool printer;
        const char *face;
    } cases[] = {{5, false, "Small Fonts"}, {-7, false, "Small Fonts"}, {1, false, "Small Fonts"},
                 {8, false, "Arial"},       {-10, false, "Arial"},      {5, true, "Arial"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        DrawContext target(&image);
        if (c.printer) target.setDeviceKind(DeviceKind::Printer);
        TnGdiObject font = getSmallFont(&target, c.points);
        const LOGFONT *lf = getFontObjectLogFont(font);
        ASSERT_NE(lf, nullptr);
        EXPECT_STREQ(lf->lfFaceName, c.face);
        // The sign is carried into the description: -7 points become -9 pixels at 96 dots per
        // inch.
        EXPECT_EQ(lf->lfHeight, pointsToPixels(&target, c.points));
    }
    // The cache answers while device and height match.
    TnGdiObject first = nullptr;
    ASSERT_EQ(selectSmallFont(dc.get(), -6, nullptr), 1);
    first = dc->selectedFont();
    ASSERT_EQ(selectSmallFont(dc.get(), -6, nullptr), 1);
    EXPECT_EQ(dc->selectedFont(), first);
}

TEST_F(DiagramFontTest, EqualityIgnoresEscapementAndCopyKeepsTheFace) {
    LOGFONT a = *getInitialLogFont();
    LOGFONT b{};
    copyLogFont(&b, &a);
    EXPECT_TRUE(equalLogFont(&a, &b));
    // These three fields are changed together and the fonts still count as equal. Weight and face,
    // changed further down, make them differ.
    b.lfEscapement = 900;
    b.lfCharSet = 128;
    b.lfQuality = 3;
    EXPECT_TRUE(equalLogFont(&a, &b));
    b.lfWeight = 700;
    EXPECT_FALSE(equalLogFont(&a, &b));
    // Copies the description afresh, so that the face is the one difference in the last check.
    copyLogFont(&b, &a);
    std::strcpy(b.lfFaceName, "Arial");
    EXPECT_FALSE(equalLogFont(&a, &b));
}

TEST_F(DiagramFontTest, ZoomStepsAndTheBeepNearZero) {
    struct Case {
        int height;
        int up;
        int after;
        // From 12 on a step is two points, below it one, whichever sign the size has. The starting
        // size decides: 12 goes down to 10, while 10 goes up to 11. At 3 a step down is refused
        // with a beep and the size stays.
        int beeps;
    } cases[] = {
        {-10, 1, -11, 0}, {-12, 1, -14, 0}, {-10, 0, -9, 0}, {-12, 0, -10, 0},
        {-3, 0, -3, 1},   {5, 1, 6, 0},     {12, 0, 10, 0},  {3, 0, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        setFontHeight(c.height);
        // Cleared after the size is set, so only beeps from the zoom step are counted.
        services.beeps = 0;
        changeFontSize(c.up);
        EXPECT_EQ(getFontHeight(), c.after);
        EXPECT_EQ(services.beeps, c.beeps);
    }
}

TEST_F(DiagramFontTest, ANewGridMovesAndSizesBlocksWithSnapOn) {
    Node *root = getRootCompound();
    ASSERT_NE(root, nullptr);
    setCurrentGroup(compoundMembers(root));
    DrawContext canvasDC(&image);
    setCanvasFont(&canvasDC, -10, 0);
    // A copy, since the metrics change with the next setCanvasFont.
    const CanvasMetrics before = canvasMetrics();
    Node *plot = makeNode(getNodeGenInfoFromName("plot"), 0, 0, 1, 0);
    Node *abs = makeNode(getNodeGenInfoFromName("abs"), 0, 0, -1, -1);
    ASSERT_GE(findListIndex(compoundMembers(root), plot), 0);
    ASSERT_GE(findListIndex(compoundMembers(root), abs), 0);
    // Position and size are whole grid steps, so the expected values are exact: a block 3 steps
    // from the left must still be 3 steps from it on the new grid, and 10 steps wide.
    setNodeRect(plot, 3 * before.gridStepX, 4 * before.gridStepY, 10 * before.gridStepX, 6 * before.gridStepY);
    // No size is given, and none is checked below; this block shows that the position follows the
    // grid.
    setNodeRect(abs, 5 * before.gridStepX, 2 * before.gridStepY, 0, 0);
    canvasState().snapToGrid = 1;

    setCanvasFont(&canvasDC, -20, 1);
    const CanvasMetrics after = canvasMetrics();
    // If both fonts gave the same step, the checks below would hold without anything having moved.
    ASSERT_NE(after.gridStepX, before.gridStepX);
    int oldX = 0, oldY = 0;
    getOldGridSteps(&oldX, &oldY);
    EXPECT_EQ(oldX, before.gridStepX);
    EXPECT_EQ(oldY, before.gridStepY);
    EXPECT_EQ(plot->rect.left, 3 * after.gridStepX);
    EXPECT_EQ(plot->rect.top, 4 * after.gridStepY);
    EXPECT_EQ(plot->rect.right - plot->rect.left, 10 * after.gridStepX);
    EXPECT_EQ(plot->rect.bottom - plot->rect.top, 6 * after.gridStepY);
    EXPECT_EQ(abs->rect.left, 5 * after.gridStepX);
    EXPECT_EQ(abs->rect.top, 2 * after.gridStepY);

    // The same grid again moves nothing.
    RECT kept = plot->rect;
    // The last argument asks for the relayout again, but old and new steps are now equal. Scaling
    // by the earlier ratio a second time would show here.
    setCanvasFont(&canvasDC, -20, 1);
    EXPECT_EQ(plot->rect.left, kept.left);
    EXPECT_EQ(plot->rect.right, kept.right);
    // The current group is global, so it must not go on pointing at this test's member list.
    setCurrentGroup(nullptr);
}

TEST_F(DiagramFontTest, TheBlockFontIsCachedPerHeightAndDevice) {
    TnGdiObject first = getBlockFont(dc.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(getBlockFont(dc.get()), first);
    // The height is part of what the cache compares, so this change must lead to a new font.
    setFontHeight(-14);
    TnGdiObject bigger = getBlockFont(dc.get());
    EXPECT_NE(getFontObjectLogFont(bigger), nullptr);
    EXPECT_EQ(getFontObjectLogFont(bigger)->lfHeight, pointsToPixels(dc.get(), -14));
    DrawContext printer(&image);
    printer.setDeviceKind(DeviceKind::Printer);
    TnGdiObject printed = getBlockFont(&printer);
    EXPECT_NE(printed, bigger); // printer and screen fonts are kept apart
    // Asking for a printer font in between must not push out the one for the screen.
    EXPECT_EQ(getBlockFont(dc.get()), bigger);
    // A finer device gets a font of more pixels.
    QImage fine(10, 10, QImage::Format_RGB32);
    // 11811 dots per metre times 0.0254 is 300. There -14 points become -58 pixels, against -19 at
    // 96 dots per inch, which is why the last check asks for less than -50.
    fine.setDotsPerMeterX(11811); // 300 dots per inch
    fine.setDotsPerMeterY(11811);
    DrawContext fineDC(&fine);
    fineDC.setDeviceKind(DeviceKind::Printer);
    const LOGFONT *lf = getFontObjectLogFont(getBlockFont(&fineDC));
    ASSERT_NE(lf, nullptr);
    EXPECT_EQ(lf->lfHeight, pointsToPixels(&fineDC, -14));
    EXPECT_LT(lf->lfHeight, -50);
}

TEST_F(DiagramFontTest, TextHelpersMeasureWithoutDrawing) {
    QPainter painter(&image);
    dc->attachPainter(&painter);
    selectTextFont(dc.get());
    int plain = getTextWidth(dc.get(), "A");
    // The result is the right edge, not a width: start, letter and superscript together, so it
    // must pass 10 + plain.
    int right = drawTextWithSuperscript(dc.get(), 10, 10, "A", "2", TEXT_MEASURE_ONLY);
    EXPECT_GT(right, 10 + plain);
    int centred = drawTextWithSuperscript(dc.get(), 100, 10, "A", "2", TEXT_CENTRE | TEXT_MEASURE_ONLY);
    // right - 10 - plain is the width of the superscript. The bound is therefore the edge the same
    // text would reach if it started at 100, and centring has to end left of it.
    EXPECT_LT(centred, 100 + plain + (right - 10 - plain));
    EXPECT_GT(drawSmallText(dc.get(), "abc", 0, 0, TEXT_MEASURE_ONLY), 0);
    EXPECT_GT(drawScaledText(dc.get(), "abc", 0, 0, TEXT_MEASURE_ONLY, 2.0),
              drawScaledText(dc.get(), "abc", 0, 0, TEXT_MEASURE_ONLY, 1.0));
    // The painter is local while the context lives until the fixture goes, so the context has to
    // let go of it here.
    dc->attachPainter(nullptr);
    // SetUp filled the image with white; equality with a white one proves that measuring left no
    // pixel behind.
    QImage blank(image.size(), image.format());
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
}

TEST_F(DiagramFontTest, RotatedTextReadsUpwards) {
    QPainter painter(&image);
    dc->attachPainter(&painter);
    selectTextFont(dc.get());
    // With a transparent background the glyphs alone leave ink for the search below.
    dc->setBkMode(TRANSPARENT);
    drawTextAt(dc.get(), 50, 90, "Wwwwwwwww", 0);
    dc->attachPainter(nullptr);
    // The limits start crossed over. If nothing was drawn they stay so, and the ASSERT_LE below
    // fails instead of comparing meaningless sizes. The mask in the loop leaves out the alpha
    // byte.
    int minX = 200, maxX = 0, minY = 100, maxY = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_LE(minX, maxX);
    EXPECT_GT(maxY - minY, 2 * (maxX - minX)); // taller than wide
    EXPECT_LE(maxY, 90);                       // above its starting point
}

// ---- Text boxes laid out line by line ------------------------------------------------

TEST_F(DiagramFontTest, TextBoxLinesByBreaksAndWidth) {
    // Fixes the line height at 16 and the character width at 8, whatever font is installed, so
    // heights can be given as lines times 16.
    setCanvasCharMetrics(8, 16);
    DrawContext metafile(&image);
    metafile.setDeviceKind(DeviceKind::Metafile);
    selectTextFont(&metafile);
    // Limits are built from the measured width, so the breaks don't depend on the font. word + 2
    // holds one word but not two, which gives three lines. "Unbreakable" has 11 letters and splits
    // into 4, 4 and 3.
    int word = getTextWidth(&metafile, "word ");
    struct Case {
        const char *text;
        int limit;
        int lines;
    } cases[] = {
        {"one", 0, 1},
        {"one\ntwo\r\nthree", 0, 3},  // a line feed after a carriage return is one break
        {"word word word", word + 2, 3},
        {"word word word", 3 * word, 1},
        {"Unbreakable", 2, 3},        // at least four characters a line
        {"a\n\nb", 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A right edge of 0 means no limit: "three" stays on one line there, though it has more
        // than four letters.
        RECT r{0, 0, c.limit, 0};
        EXPECT_EQ(layoutTextBox(&metafile, c.text, -1, &r, DT_CALCRECT | DT_WORDBREAK), c.lines * 16);
        if (c.lines > 1) {
            EXPECT_EQ(r.bottom, c.lines * 16);
        }
    }
    RECT single{5, 5, 0, 0};
    EXPECT_EQ(layoutTextBox(&metafile, "abc", -1, &single, DT_CALCRECT), 16);
    // The call returns the height, 16, while the rectangle takes the edge: 5 + 16 = 21.
    EXPECT_EQ(single.bottom, 21);
    EXPECT_EQ(single.right, 5 + getTextWidth(&metafile, "abc"));
    RECT none{0, 0, 100, 100};
    // A length of 0 lays out nothing, although the text isn't empty; -1 takes the text up to its
    // closing zero.
    EXPECT_EQ(layoutTextBox(&metafile, "abc", 0, &none, 0), 0);
    // On a metafile the widest line is not measured: characters count.
    RECT counted{0, 0, 0, 0};
    layoutTextBox(&metafile, "ab\nabcd", -1, &counted, DT_CALCRECT);
    // The longest line, "abcd", has 4 characters of width 8.
    EXPECT_EQ(counted.right, 4 * 8);
    // Elsewhere the device lays the text out.
    RECT screen{0, 0, 1000, 0};
    // This height depends on the installed font, so it is only required to be positive.
    EXPECT_GT(drawTextBox(dc.get(), "one\ntwo", -1, &screen, DT_CALCRECT), 0);
}

} // namespace
