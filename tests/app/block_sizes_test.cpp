// Block widths by kind in the diagram font, text extents, the inner text
// and connector labels, the matrix value display and the scaling helpers.
#include "diagram_canvas_fixture.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/model/vector_helpers.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <string>

namespace {

// A kind whose width follows its text: the tests expect the text plus two margins, and one tab for
// a side that has connectors.
constexpr int kPlain = 250;
constexpr int kTab = 16;   // tab width at the 8 x 16 cell
constexpr int kMargin = 8; // one character width
constexpr int kIcon = 16;  // one character height

// Expected widths come from the same measuring context as the code under test, so the sums hold
// for whatever font the machine supplies.
int textWidth(const char *text) {
    return getTextWidth(getMeasuringContext(), text);
}

// Connector labels are measured in the small label font.
int labelWidth(const char *text) {
    return drawSmallText(getMeasuringContext(), text, 0, 0, TEXT_MEASURE_ONLY);
}

// The digit cells are expected to be as wide as the wider of these two digits.
int digitWidth() {
    return std::max(textWidth("4"), textWidth("5"));
}

// The copy comes from galloc because the tests and setLabel release such texts with gfree. A short
// text still gets a buffer of kLabelTextSize bytes; a longer one gets its length plus one for the
// terminating zero.
char *heapText(const char *text) {
    auto *copy = static_cast<char *>(
        galloc(std::max<unsigned>(kLabelTextSize, unsigned(std::strlen(text) + 1))));
    std::strcpy(copy, text);
    return copy;
}

// The wart owns one label text, so the old one is released before the new copy takes its place.
void setLabel(Wart *wart, const char *text) {
    gfree(wart->labelText);
    wart->labelText = heapText(text);
}

// Paints with draw(dc, rect) into a white width x height image in the
// diagram font.
template <typename Draw> QImage paintBlockArea(int width, int height, Draw draw) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Without the fill, darkPixels could count leftovers as
    // ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    selectTextFont(&dc);
    dc.attachPainter(&painter);
    RECT r{0, 0, width, height};
    draw(&dc, &r);
    // Painting has to end before the image is handed out, as the painter still works on it until
    // then.
    painter.end();
    return image;
}

// Dark pixels in the columns from .. to - 1.
int darkPixels(const QImage &image, int from, int to) {
    // The limit of 100 counts dark text strokes but not the grid lines: their grey 0x7F is 127.
    // The caller keeps the columns inside the image, since pixel() is not defined outside it.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

// Tests compare calcNodeWidth with sums built from the measured texts and the cell constants. The
// formatter and the precision setting are reached through free functions rather than the fixture,
// so SetUp fixes the one and TearDown resets the other.
class BlockWidths : public DiagramCanvasTest {
  protected:
    void SetUp() override {
        DiagramCanvasTest::SetUp();
        // Coefficients read as the program writes them once its blocks are
        // registered, whichever test ran before in this process.
        setTokenNumberFormatter(floatToString);
    }
    void TearDown() override {
        // Some tests switch this on. Left on, it would widen sliders and displays in the tests
        // that follow.
        setHighPrecisionDisplay(false);
        DiagramCanvasTest::TearDown();
    }
    int width(Node *node, const char *text = "") { return calcNodeWidth(node, text); }
};

// The expected width is a body plus one tab per side that has connectors, however many there are.
// The light with three inputs comes to 3 * 16 + 16 = 64: its inputs widen the body, but they share
// one tab.
TEST_F(BlockWidths, FixedAndIconKindsWithTabRoom) {
    struct Case {
        const char *what;
        int kind, inputs, outputs;
        int zoomNum, zoomDen;
        int expected;
    };
    // Zoom scales the body and not the tabs. At 3/2 the 16 pixel icon becomes 24 and the block 24
    // + 32 = 56; at 2/1 an icon and a half, 24, becomes 48 and the block 80.
    const Case cases[] = {
        {"plot: fixed width, one input tab", 1, 1, 0, 100, 100, 176 + kTab},
        {"event display", 136, 2, 0, 100, 100, 176 + kTab},
        {"wire positioner: one margin", 22, 1, 1, 100, 100, kMargin + 2 * kTab},
        {"summing junction: the icon", 44, 2, 1, 100, 100, kIcon + 2 * kTab},
        {"summing junction zoomed 3/2", 44, 2, 1, 3, 2, 24 + 2 * kTab},
        {"icon kind: one and a half icons", 35, 0, 1, 100, 100, 24 + kTab},
        {"icon kind of the upper range", 113, 1, 1, 2, 1, 48 + 2 * kTab},
        {"light: an icon per input", 47, 3, 0, 100, 100, 3 * kIcon + kTab},
    };
    for (const Case &c : cases) {
        // Set for every case, because the zoom of the case before would otherwise still apply.
        setZoom(c.zoomNum, c.zoomDen);
        Node *node = block(c.kind, c.inputs, c.outputs);
        EXPECT_EQ(width(node), c.expected) << c.what;
    }
}

TEST_F(BlockWidths, TextRuleFollowsTheFont) {
    Node *node = block(kPlain, 1, 1);
    // Makes sure that the font really tells the texts apart; with equal widths the next two checks
    // would prove little.
    EXPECT_GT(textWidth("Integrator"), textWidth("Gain"));
    EXPECT_EQ(width(node, "Gain"), textWidth("Gain") + 2 * kMargin + 2 * kTab);
    EXPECT_EQ(width(node, "Integrator"), textWidth("Integrator") + 2 * kMargin + 2 * kTab);
    // Several lines: the widest line counts.
    EXPECT_EQ(width(node, "ab\nlonger line"), textWidth("longer line") + 2 * kMargin + 2 * kTab);
    // This kind disregards the text passed in and is sized for "A|B".
    Node *stateSpace = block(83, 1, 1);
    EXPECT_EQ(width(stateSpace, "anything"), textWidth("A|B") + 2 * kMargin + 2 * kTab);
    // A slider keeps room for a long negative number instead of its present value. With no input
    // it gets a single tab. High precision swaps the sample of six digits for one with thirteen
    // eights.
    Node *slider = block(74, 0, 1);
    EXPECT_EQ(width(slider), textWidth("-8.88888e+008") + 2 * kMargin + kTab);
    setHighPrecisionDisplay(true);
    EXPECT_EQ(width(slider), textWidth("-0.8888888888888e+008") + 2 * kMargin + kTab);
}

// An enable connector sits outside the input list but still needs the tab on the input side. The
// block starts with no inputs, so the difference of one tab comes from the enable connector alone.
TEST_F(BlockWidths, EnableTabNeedsInputRoom) {
    Node *node = block(kPlain, 0, 1);
    int without = width(node, "x");
    Wart *enable = makeWart(node, 1);
    // Taken out of the inputs, since as an ordinary input it would bring the tab by itself and the
    // test would show nothing about enableWart.
    removeListMember(&node->inputs, enable);
    enable->flags |= WF_ENABLE;
    node->enableWart = enable;
    EXPECT_EQ(width(node, "x"), without + kTab);
}

// A plain value takes its digits plus two cells, or plus eight with room for an exponent. Six
// digits give 8 cells; the flag 0x04 makes it 9, and the exponent then 7 + 8 = 15. The settings
// pile up between the checks, so the order of the lines matters.
TEST_F(BlockWidths, DisplayDigitCells) {
    Node *node = block(46, 1, 0);
    auto *display = static_cast<DisplayRecord *>(node->typeRecord);
    ASSERT_NE(display, nullptr);
    display->digits = 6;
    display->roomForExponent = 0;
    display->flags = 0;
    EXPECT_EQ(width(node), digitWidth() * (6 + 2) + kTab);
    display->flags |= 0x04; // one more digit
    EXPECT_EQ(width(node), digitWidth() * (7 + 2) + kTab);
    display->roomForExponent = 1;
    EXPECT_EQ(width(node), digitWidth() * (7 + 8) + kTab);
    // Back to six digits without an exponent. A complex value then takes two groups of 8 cells and
    // two margins on top of the tab.
    display->flags = 0;
    display->roomForExponent = 0;
    node->dataType = T_COMPLEX_SCALAR;
    EXPECT_EQ(width(node), 2 * digitWidth() * 8 + 2 * kMargin + kTab);
    node->dataType = T_DOUBLE;
    // A matrix display is as wide as its columns.
    display->flags = DISPLAY_MATRIX;
    // Three columns of 8 digit cells and 16 pixels come to 24 digit widths plus 48 pixels, with no
    // further tab in the sum.
    display->matrixCols = 3;
    EXPECT_EQ(width(node), 3 * (digitWidth() * 8 + kTab));
    // Digits not set: 6, or 15 with the High Precision Display preference.
    display->flags = 0;
    display->digits = 0;
    EXPECT_EQ(width(node), digitWidth() * 8 + kTab);
    // The digits field is still 0, so the preference decides: 15 + 2 = 17 cells instead of 6 + 2 =
    // 8.
    setHighPrecisionDisplay(true);
    EXPECT_EQ(width(node), digitWidth() * 17 + kTab);
}

// The width comes from the widest of the state labels, not from the state the button is in, so a
// change of state does not alter the size.
TEST_F(BlockWidths, ButtonTakesItsWidestStateLabel) {
    Node *node = block(57, 0, 1);
    auto *button = static_cast<ButtonRecord *>(node->typeRecord);
    ASSERT_NE(button, nullptr);
    button->stateCount = 3;
    // Just the middle state gets a text of its own. The first and the last fall back to "Off" and
    // "On".
    button->stateTexts[1] = heapText("Running fast");
    EXPECT_EQ(getButtonStateText(node, 0), "Off");
    EXPECT_EQ(getButtonStateText(node, 2), "On");
    EXPECT_EQ(width(node), textWidth("Running fast") + 2 * kMargin + kTab);
    // A block name is put before the state text with "::" and counts towards the width.
    setNodeName(node, "pump");
    EXPECT_EQ(getButtonStateText(node, 1), "pump::Running fast");
    EXPECT_EQ(width(node), textWidth("pump::Running fast") + 2 * kMargin + kTab);
}

// The two polynomials share one column and the gain stands beside it. The width is the wider
// polynomial plus the gain, plus 16 for two margins, 4 for half a margin and 32 for the tabs, so
// 52 pixels besides the texts.
TEST_F(BlockWidths, TransferFunctionPolynomialsAndGain) {
    Node *node = block(82, 1, 1);
    auto *linear = static_cast<LinearBlockRecord *>(node->typeRecord);
    ASSERT_NE(linear, nullptr);
    // The vector is sized first, as the values are then written straight into its storage.
    setDoubleVecSize(&linear->numerator, 2);
    linear->numerator.values[0] = 1;
    linear->numerator.values[1] = 2;
    setDoubleVecSize(&linear->denominator, 3);
    linear->denominator.values[0] = 1;
    linear->denominator.values[1] = 0.5;
    linear->denominator.values[2] = 25;
    linear->gain = 2.5;
    std::string numerator = getXferFuncText(node, 0);
    std::string denominator = getXferFuncText(node, 1);
    std::string gain = getXferFuncText(node, 2);
    EXPECT_EQ(numerator, "1 2");
    // The coefficient 0.5 is written as ".5": the formatter set in SetUp drops the leading zero.
    EXPECT_EQ(denominator, "1 .5 25");
    EXPECT_EQ(gain, "2.5");
    int polynomial = std::max(textWidth(numerator.c_str()), textWidth(denominator.c_str()));
    EXPECT_EQ(width(node),
              polynomial + 2 * kMargin + kMargin / 2 + textWidth(gain.c_str()) + 2 * kTab);

    // Empty polynomials still show the gain; no record shows nothing.
    linear->numerator.count = 0;
    // Clearing the counts is enough to empty the polynomials. The gain field is untouched, so the
    // width falls to the gain text plus the same 52 pixels.
    linear->denominator.count = 0;
    EXPECT_EQ(getXferFuncText(node, 0), "");
    EXPECT_EQ(getXferFuncText(node, 1), "");
    EXPECT_EQ(getXferFuncText(node, 2), gain);
    EXPECT_EQ(width(node), 2 * kMargin + kMargin / 2 + textWidth(gain.c_str()) + 2 * kTab);
    // A block kind without this record gives an empty text even for the gain.
    EXPECT_EQ(getXferFuncText(block(kPlain, 1, 1), 2), "");
}

// Without a parameter text the gain is formatted from the record. Once node->text is set, its
// parts between semicolons are used instead, with index 0 for the numerator, 1 for the denominator
// and 2 for the gain.
TEST_F(BlockWidths, TransferFunctionTextsFromParameterTextAndGainForm) {
    Node *node = block(82, 1, 1);
    auto *linear = static_cast<LinearBlockRecord *>(node->typeRecord);
    ASSERT_NE(linear, nullptr);
    // The leading zero goes after a minus sign too: -0.5 becomes "-.5". Very small values keep
    // their exponent form.
    const std::pair<double, const char *> gains[] = {
        {0.25, ".25"}, {-0.5, "-.5"}, {3, "3"}, {1e-20, "1e-20"}};
    for (auto [value, text] : gains) {
        linear->gain = value;
        EXPECT_EQ(getXferFuncText(node, 2), text) << value;
    }
    node->text = heapText("1 2;1 3 5;4;0.1");
    EXPECT_EQ(getXferFuncText(node, 0), "1 2");
    EXPECT_EQ(getXferFuncText(node, 1), "1 3 5");
    // The record still holds 1e-20 from the loop above, so "4" shows that the parameter text wins.
    EXPECT_EQ(getXferFuncText(node, 2), "4");
    // The text does have a fourth part, 0.1, but index 3 names none of the three texts and gives
    // an empty one.
    EXPECT_EQ(getXferFuncText(node, 3), "");
    gfree(node->text);
    node->text = heapText("num");
    EXPECT_EQ(getXferFuncText(node, 0), "num");
    // A part missing from the text gives an empty string.
    EXPECT_EQ(getXferFuncText(node, 1), "");
}

// Answers that polynomials are shown as text.
class PolynomialServices : public BatchAppServices {
  public:
    bool isPolynomialDisplay() override { return true; }
};

// Sizing and painting agree: the block is as wide as the wider polynomial
// as its face draws it, with powers raised.
TEST_F(BlockWidths, PolynomialDisplayMeasuresTheWrittenTerms) {
    // The services object lives on this stack frame and is registered by address, so it has to be
    // taken out again before the test returns. Checks added in between should be EXPECT and not
    // ASSERT, which would return early and leave the pointer behind.
    PolynomialServices services;
    setAppServices(&services);
    // Measures with the routine that also draws the polynomial, so a change to how terms are
    // written moves the expected width along with the real one.
    auto drawn = [](const char *text) {
        return drawPolynomialText(getMeasuringContext(), 0, 0, text, 0, TEXT_MEASURE_ONLY);
    };
    Node *node = block(82, 1, 1);
    node->text = heapText("1 0 1;1 0.5 25;1;0");
    int terms = std::max(drawn("1 0 1"), drawn("1 0.5 25"));
    // The second polynomial has a squared term. Being wider than the same text without the raised
    // power shows that the power was measured too.
    EXPECT_GT(terms, textWidth("s+0.5s+25"));
    EXPECT_EQ(width(node), terms + 2 * kMargin + kMargin / 2 + textWidth("1") + 2 * kTab);
    setAppServices(nullptr);
}

// With no window routine the block follows the text rule. With one, its answer replaces both text
// and margins, and just the tabs are added.
TEST_F(BlockWidths, UserFunctionAsksItsWindowRoutine) {
    Node *node = block(KIND_USER_DLL, 1, 1);
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(width(node, "f"), textWidth("f") + 2 * kMargin + 2 * kTab);
    // Static, because the lambda has to reach them without a capture; one that captures could not
    // turn into a plain function pointer.
    static Node *asked;
    static intptr_t askedMargin;
    plugin->windowFunction = [](TnWindow, int code, intptr_t block, intptr_t margin) {
        asked = reinterpret_cast<Node *>(block);
        askedMargin = margin;
        // Answers 123 to code 0 alone, so the width of 123 + 32 = 155 also shows which code was
        // sent.
        return code == 0 ? 123 : 0;
    };
    EXPECT_EQ(width(node, "f"), 123 + 2 * kTab);
    EXPECT_EQ(asked, node);
    EXPECT_EQ(askedMargin, kMargin);
    // A negative answer counts as zero: the block shrinks to its two tabs, 32, and not to 32 - 40
    // = -8.
    plugin->windowFunction = [](TnWindow, int, intptr_t, intptr_t) { return -40; };
    EXPECT_EQ(width(node, "f"), 2 * kTab);
    plugin->windowFunction = nullptr;
}

// Labels are counted by side: the widest input label plus the widest output label, plus 12 pixels.
// Here "x" and "speed" share the output side, so "x" adds nothing. Kind 80 is sized by its labels
// even while labels are not shown, and its text is ignored.
TEST_F(BlockWidths, ConnectorLabelsBesideTheText) {
    Node *split = block(80, 1, 2);
    EXPECT_EQ(tabLabelsWidth(split), 0); // no label yet
    setLabel(in(split), "vector");
    setLabel(out(split, 1), "x");
    setLabel(out(split, 2), "speed");
    int labels = labelWidth("vector") + labelWidth("speed") + kMargin + 4;
    EXPECT_LT(labelWidth("vector"), textWidth("vector"));
    EXPECT_EQ(tabLabelsWidth(split), labels);
    EXPECT_EQ(width(split, "ignored"), labels + 2 * kTab);

    Node *compound = block(16, 1, 1);
    setLabel(in(compound), "in");
    setLabel(out(compound), "out");
    const char *text = getNodeText(compound);
    // The labels are set but not shown yet, so the compound still follows the plain text rule.
    int textRule = width(compound, text);
    EXPECT_EQ(textRule, textWidth(text) + 2 * kMargin + 2 * kTab);
    setConnectorLabelsShown(true);
    // With labels shown, the text gets 8 + 4 = 12 pixels of spacing in place of the two margins.
    EXPECT_EQ(width(compound, text),
              labelWidth("in") + labelWidth("out") + textWidth(text) + kMargin + 4 + 2 * kTab);
}

// The extent starts at 0 and already includes margins and tabs, so here its right edge is the
// block width: text plus 48. Its bottom is the text height alone.
TEST_F(BlockWidths, MeasuredTextAddsMarginsAndTabs) {
    Node *node = block(kPlain, 1, 1);
    RECT extent;
    measureNodeText(node, &extent, "Gain", nullptr);
    EXPECT_EQ(extent.left, 0);
    EXPECT_EQ(extent.right, textWidth("Gain") + 2 * kMargin + 2 * kTab);
    int oneLine = getTextHeight(node, "Gain", nullptr);
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(extent.bottom, oneLine);
    EXPECT_GT(getTextHeight(node, "two\nlines", nullptr), oneLine);
    EXPECT_EQ(getTextHeight(node, "", nullptr), 0);
    // Kind 21 without connectors gets the bare text width, with neither margins nor tabs.
    Node *label = block(21, 0, 0);
    measureNodeText(label, &extent, "Gain", nullptr);
    EXPECT_EQ(extent.right, textWidth("Gain"));
    // The extent still holds the width from the call before, so a right edge of 0 shows that it is
    // reset for a null node.
    measureNodeText(nullptr, &extent, "Gain", nullptr);
    EXPECT_EQ(extent.right, 0);
}

// Checks the painted columns: ink near both edges and a clear strip next to the left label. The
// block and the image are both 200 x 32, so column numbers mean the same in either.
TEST_F(BlockWidths, InnerTextPutsLabelsOnTheirSides) {
    Node *node = block(kPlain, 1, 1, 0, 0, 200, 32);
    setLabel(in(node), "WWWW");
    setLabel(out(node), "MMMM");
    setConnectorLabelsShown(true);
    auto paint = [](Node *n) {
        return paintBlockArea(
            200, 32, [n](tn::ui::DrawContext *dc, RECT *r) { drawNodeInnerText(dc, n, r); });
    };
    // Measured in the larger text font although labels are drawn smaller, which makes it a
    // generous bound for where a label can end.
    int label = textWidth("WWWW");
    QImage image = paint(node);
    EXPECT_GT(darkPixels(image, 0, label + 4), 0);
    EXPECT_GT(darkPixels(image, 200 - label - 4, 200), 0);
    EXPECT_EQ(darkPixels(image, label + 4, label + 8), 0);

    // Only the labels on a vector split: the middle stays empty.
    Node *split = block(80, 1, 1, 0, 0, 200, 32);
    setLabel(in(split), "WWWW");
    // The name is there to prove that it is not painted: the columns between the label and the
    // last 8 must stay empty.
    setNodeName(split, "MIDDLE");
    image = paint(split);
    EXPECT_GT(darkPixels(image, 0, label + 4), 0);
    EXPECT_EQ(darkPixels(image, label + 8, 200 - 8), 0);
}

// Matrices made by counting() belong to the fixture and are freed in TearDown, so signals and
// layouts may point to them for the whole test.
class ValueDisplay : public DiagramCanvasTest {
  protected:
    void TearDown() override {
        for (MATRIX *m : matrices)
            gfree(m);
        DiagramCanvasTest::TearDown();
    }
    // A rows x cols matrix holding 1, 2, 3, ... in column-major order.
    MATRIX *counting(int rows, int cols) {
        MATRIX *m = matDecl(rows, cols);
        double *values = matrixElementsOf(m);
        for (int i = 0; i < rows * cols; ++i)
            values[i] = i + 1;
        matrices.push_back(m);
        return m;
    }
    // Width of one grid cell without exponent room, the unit in which the tests below give their
    // rectangles.
    int cell(int digits = 6) { return digitCellsWidth(getMeasuringContext(), digits, 0); }
    std::vector<MATRIX *> matrices;
};

// Six digits take 8 cells, or 14 with an exponent, the same sums as in the width of a display
// block.
TEST_F(ValueDisplay, DigitCellsLeaveRoomForSignAndExponent) {
    tn::ui::DrawContext *dc = getMeasuringContext();
    EXPECT_EQ(digitCellsWidth(dc, 6, 0), digitWidth() * 8);
    EXPECT_EQ(digitCellsWidth(dc, 6, 1), digitWidth() * 14);
}

// Rows and columns are held between 1 and 64. A 100 x 1 matrix shows 64 rows, so its bottom is 20
// + 64 * 16 = 1044, and an empty matrix still gets one cell. The uneven origin shows that the size
// is added to left and top.
TEST_F(ValueDisplay, SizedByRowsAndColumnsWithinLimits) {
    struct Case {
        int rows, cols;
        int shownRows, shownCols;
    };
    const Case cases[] = {{3, 2, 3, 2}, {0, 0, 1, 1}, {100, 1, 64, 1}, {2, 80, 2, 64}};
    for (const Case &c : cases) {
        MATRIX *m = counting(c.rows, c.cols);
        RECT r{10, 20, 0, 0};
        sizeMatrixDisplay(0, m, &r, 6, 0);
        EXPECT_EQ(r.right, 10 + cell() * c.shownCols + kMargin) << c.rows << "x" << c.cols;
        EXPECT_EQ(r.bottom, 20 + c.shownRows * 16) << c.rows << "x" << c.cols;
    }
}

// The 3 x 2 matrix holds 1, 2, 3 in its first column and 4, 5, 6 in its second, so a display one
// line high shows 1 and 4. Reading it by rows would give 1 and 2.
TEST_F(ValueDisplay, GridShowsWhatFitsInColumnMajorOrder) {
    MATRIX *m = counting(3, 2);
    auto layout = [&](int width, int height) {
        RECT r{5, 5, 5 + width, 5 + height};
        return layoutMatrixDisplay(getMeasuringContext(), m, &r, 6, 0);
    };
    // One line high: the first row only, values 1 and 4.
    MatrixDisplayLayout one = layout(2 * cell(), 16);
    ASSERT_EQ(one.rows, 1);
    ASSERT_EQ(one.columns, 2);
    ASSERT_EQ(one.cells.size(), 2u);
    EXPECT_EQ(one.cells[0].text, formatNumber(1, 0, 6, -1, 0));
    EXPECT_EQ(one.cells[1].text, formatNumber(4, 0, 6, -1, 0));
    EXPECT_EQ(one.cells[1].rect.left, 5 + cell());
    // The text area stops half a margin, 4 pixels, before the cell's edge.
    EXPECT_EQ(one.cells[1].rect.right, 5 + 2 * cell() - kMargin / 2);
    EXPECT_EQ(one.lines.size(), 1u); // between the columns
    // Lower than a line: no row.
    EXPECT_EQ(layout(2 * cell(), 15).cells.size(), 0u);
    // Narrower than a cell still shows one column.
    MatrixDisplayLayout narrow = layout(cell() / 2, 48);
    // Columns have a minimum of one, while rows have none: 15 pixels of height gave no cells
    // above. Here 48 / 16 = 3 rows fit.
    EXPECT_EQ(narrow.columns, 1);
    EXPECT_EQ(narrow.rows, 3);
    ASSERT_EQ(narrow.cells.size(), 3u);
    EXPECT_EQ(narrow.cells[2].text, formatNumber(3, 0, 6, -1, 0));
    EXPECT_EQ(narrow.lines.size(), 2u);
    // Everything, with a line between each pair of rows and of columns.
    MatrixDisplayLayout all = layout(10 * cell(), 100);
    // There is room for ten columns and six rows, but the matrix sets the limit. Two lines between
    // three rows and one between two columns make 3.
    EXPECT_EQ(all.rows, 3);
    EXPECT_EQ(all.columns, 2);
    EXPECT_EQ(all.cells.size(), 6u);
    EXPECT_EQ(all.lines.size(), 3u);
    EXPECT_TRUE(layoutMatrixDisplay(getMeasuringContext(), nullptr, nullptr, 6, 0).cells.empty());
}

TEST_F(ValueDisplay, DrawsGreyGridLines) {
    MATRIX *m = counting(2, 2);
    QImage image(2 * cell() + 20, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    selectTextFont(&dc);
    dc.attachPainter(&painter);
    RECT r{0, 0, 2 * cell(), 32};
    drawMatrixDisplay(&dc, m, &r, 6, 0);
    painter.end();
    // The points lie on the borders, at y = 16 below the first row and at x = cell() after the
    // first column. The mask drops the alpha byte, which pixel() returns along with the colour.
    EXPECT_EQ(image.pixel(2, 16) & 0xFFFFFF, 0x7F7F7Fu);
    EXPECT_EQ(image.pixel(cell(), 2) & 0xFFFFFF, 0x7F7F7Fu);
}

// The drawing is chosen by the type of the connected signal: a string is set against the right
// edge, a matrix becomes a grid, and a double leaves the area blank.
TEST_F(ValueDisplay, DisplayValueByTheInputsType) {
    Node *node = block(46, 1, 0, 0, 0, 200, 48);
    auto *display = static_cast<DisplayRecord *>(node->typeRecord);
    ASSERT_NE(display, nullptr);
    display->roomForExponent = 0;
    SIGNAL signal{};
    // The list holds a pointer to a local variable, so the list is emptied at the end, before the
    // signal goes out of scope and the fixture clears the node.
    addListMember(&node->inSignals, &signal);
    auto paint = [node] {
        return paintBlockArea(
            200, 48, [node](tn::ui::DrawContext *dc, RECT *r) { drawDisplayValue(dc, node, r); });
    };
    // A string: one line against the right edge.
    SignalText text{8, 4, heapText("WWWW")};
    signal.type = T_STRING;
    signal.v.s = &text;
    QImage image = paint();
    EXPECT_GT(darkPixels(image, 200 - textWidth("WWWW"), 200), 0);
    EXPECT_EQ(darkPixels(image, 0, 200 - textWidth("WWWW") - 2), 0);
    gfree(text.text);
    // A matrix: the grid.
    signal.type = T_MAT_DOUBLE;
    // Three rows of 16 fill the 48 pixel area, so the first grid line is at y = 16.
    signal.v.m = counting(3, 1);
    image = paint();
    EXPECT_EQ(image.pixel(2, 16) & 0xFFFFFF, 0x7F7F7Fu);
    // A double draws nothing here.
    signal.type = T_DOUBLE;
    EXPECT_EQ(darkPixels(paint(), 0, 200), 0);
    node->inSignals.count = 0;
}

// The tests change the printer switch and the print font heights, which lie outside the fixture,
// so TearDown restores them even when a check has failed.
class Scaling : public DiagramCanvasTest {
  protected:
    void TearDown() override {
        outputToPrinter = false;
        setPrintFontHeights(0, 0);
        DiagramCanvasTest::TearDown();
    }
};

// The multiplication comes before the division: 21 * 3 / 2 = 31, where dividing first would give
// 30. A zero numerator or denominator counts as 1, so 0/0 leaves 5 as it is and 2/0 turns 7 into
// 14.
TEST_F(Scaling, ZoomNumeratorFirst) {
    struct Case {
        int num, den, value, expected;
    };
    const Case cases[] = {
        {3, 2, 21, 31}, {100, 100, 21, 21}, {1, 3, 10, 3}, {0, 0, 5, 5}, {2, 0, 7, 14}};
    for (const Case &c : cases) {
        setZoom(c.num, c.den);
        EXPECT_EQ(scaleByZoom(c.value), c.expected) << c.num << "/" << c.den;
    }
}

// Points become pixels at 96 per inch: 12 * 96 / 72 = 16. A size of 0 takes the height from the
// LOGFONT, another size replaces it. For the printer the result is scaled by the two print
// heights: 16 * 60 / 20 = 48.
TEST_F(Scaling, FontsInPointsScaledForPrinting) {
    LOGFONT font{};
    font.lfHeight = 12;
    std::strcpy(font.lfFaceName, "Sans Serif");
    TnGdiObject screen = createScaledFont(&font, 0);
    ASSERT_NE(tn::ui::gdiFont(screen), nullptr);
    EXPECT_EQ(tn::ui::gdiFont(screen)->pixelSize(), 16);
    TnGdiObject larger = createScaledFont(&font, 24);
    EXPECT_EQ(tn::ui::gdiFont(larger)->pixelSize(), 32);
    outputToPrinter = true;
    setPrintFontHeights(60, 20);
    TnGdiObject printed = createScaledFont(&font, 0);
    EXPECT_EQ(tn::ui::gdiFont(printed)->pixelSize(), 48);
    for (TnGdiObject f : {screen, larger, printed})
        tn::ui::deleteGdiObject(f);
    EXPECT_EQ(createScaledFont(nullptr, 10), nullptr);
}

TEST_F(Scaling, PicturesFollowTheCharacterCell) {
    Node *node = block(47, 1, 0);
    NodeImageSlot *images = getNodeImageSlots(node, node->kind);
    ASSERT_NE(images, nullptr);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int height = -1;
    EXPECT_EQ(getScaledBitmapSize(node, 0, &height), 0); // no picture yet
    EXPECT_EQ(height, 0);
    auto *picture = static_cast<int32_t *>(galloc(64));
    // Header size, width and height as in a bitmap header. The height is negative for a top-down
    // bitmap, yet the reported height is 24.
    picture[0] = 40, picture[1] = 32, picture[2] = -24; // a top-down bitmap
    images[0].picture = picture;
    EXPECT_EQ(getScaledBitmapSize(node, 0, &height), 32 + kTab);
    EXPECT_EQ(height, 24);
    // Stored at a cell half as large: shown twice as large.
    images[0].geometry[0] = 4;
    images[0].geometry[1] = 8;
    EXPECT_EQ(getScaledBitmapSize(node, 0, &height), 64 + kTab);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(getScaledBitmapSize(node, 5, &height), 0);
    // Reset Bitmap Scaling takes the current cell as the stored one.
    resetBitmapScaling = true;
    EXPECT_EQ(getScaledBitmapSize(node, 0, &height), 32 + kTab);
    resetBitmapScaling = false;
    EXPECT_EQ(height, 24);
    // The flag is off again but the size stays at 32, because the call made under the flag
    // overwrote the stored cell.
    EXPECT_EQ(getScaledBitmapSize(node, 0, &height), 32 + kTab);
}

// Tests both sides of the two ranges' ends, 32 to 45 and 112 to 115, where a wrong comparison
// would show.
TEST_F(Scaling, IconKinds) {
    const std::pair<int, bool> cases[] = {{31, false},  {32, true},  {45, true},  {46, false},
                                          {111, false}, {112, true}, {115, true}, {116, false}};
    for (auto [kind, icon] : cases)
        EXPECT_EQ(isIconBlockType(kind), icon) << kind;
}

} // namespace
