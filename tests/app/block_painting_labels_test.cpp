// Texts the painters produce, checked as texts: labels under blocks by kind
// and setting, execution-order and id labels, the label's place and its
// repaint outside a paint; polynomials and transfer-function parts.
#include "engine/run_test_fixture.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/node_record_types.h"
#include "tests/app/shell_test_env.h"

#include "platform/ui/window_registry.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Catches the repaint requests that label code sends when no paint is running. The rectangle is
// copied, because just a pointer arrives and tests compare its edges later.
class LabelRecorder : public runtest::Recorder {
  public:
    std::vector<RECT> invalidated;
    void invalidateCanvasRect(const RECT *rect) override { invalidated.push_back(*rect); }
};

// Each test starts from default label settings with block labels switched on, and installs the
// recorder as the application's services. Settings and services are shared outside the fixture, so
// a test that changes further globals has to put them back itself.
class BlockLabelTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
        setAppServices(&recorder);
        // A fixed character cell of 8 by 16 is set before any block is made, so the sizes derived
        // from it do not depend on the machine.
        setCanvasCharMetrics(8, 16);
        blockLabelSettings() = BlockLabelSettings{};
        blockLabelSettings().blockLabels = true;
    }
    void TearDown() override {
        blockLabelSettings() = BlockLabelSettings{};
        RunFixture::TearDown();
    }
    // Parameters are numbered from 1 in list order: {5, 10, -10} sets 1 to 5, 2 to 10 and 3 to
    // -10. Parameters beyond the list keep what makeNode gave them.
    Node *block(const char *type, std::initializer_list<double> params = {}) {
        Node *node = makeNode(getNodeGenInfoFromName(type), 0, 0, -1, -1);
        int n = 1;
        for (double p : params) setNodeParam(node, n++, p);
        return node;
    }
    LabelRecorder recorder;
};

TEST_F(BlockLabelTest, ParameterSummariesByKind) {
    // The order in a label need not be the order of the parameters: the slider shows its third,
    // then its second, and leaves out the first, so {5, 10, -10} reads "-10::10". Kinds without a
    // summary give an empty text, never null, since EXPECT_STREQ compares against "".
    struct Case {
        const char *type;
        std::initializer_list<double> params;
        const char *label;
    } cases[] = {
        {"integrator", {1.5, 2.7}, "IC:1.5;ID:2"}, // the id is truncated
        {"unitDelay", {1, 2.5}, "IC:1;ID:2.5"},
        {"timeDelay", {0, 3}, "IC:0;M:3"},
        {"sampleHold", {4}, "IC:4"},
        {"ramp", {1, 2}, "D:1 S:2"},
        {"step", {1, 2}, "T:1 A:2"},
        {"gaussian", {0, 1}, "M:0;SD:1"},
        {"pulseTrain", {1, 2}, "D:1 I:2"},
        {"deadband", {0.5}, "DB:0.5"},
        {"relay", {0.25}, "DB:0.25"},
        {"limit", {-1, 1}, "-1:1"},
        {"quantize", {0.1}, "Q:0.1"},
        {"pow", {3}, "^3"},
        {"crossDetect", {2}, "CP:2"},
        {"slider", {5, 10, -10}, "-10::10"},
        {"bessel", {2}, "O:2"},
        {"sin", {}, ""},
        {"plot", {}, ""},
        {"const", {3}, ""},
        {"comment", {}, ""},
        {"dialogTable", {}, "dialogTable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(blockLabelText(block(c.type, c.params), 0), c.label);
    }
}

TEST_F(BlockLabelTest, SinusoidFrequencyIsShownInTheUsersUnit) {
    // Parameter 2 holds radians per second. With 2 pi stored, the hertz setting divides by 2 pi
    // and shows 1, and the other setting prints the stored value to six significant digits.
    Node *sine = block("sinusoid", {0, 2 * M_PI, 3});
    // The unit is a global, so it is saved here and put back at the end. The checks between are
    // EXPECT, which carry on after a failure and so still reach the restore.
    uint8_t saved = isHertz;
    isHertz = 1;
    EXPECT_STREQ(blockLabelText(sine, 0), "F:1;A:3");
    isHertz = 0;
    EXPECT_STREQ(blockLabelText(sine, 0), "F:6.28319;A:3");
    isHertz = saved;
}

TEST_F(BlockLabelTest, NamesWinAndAreCutAtLineBreaks) {
    Node *gain = block("gain", {2});
    EXPECT_STREQ(blockLabelText(gain, 1), ""); // a gain without a name shows nothing
    setNodeName(gain, "Kp\nsecond line");
    EXPECT_STREQ(blockLabelText(gain, 1), "Kp");
    Node *integrator = block("integrator");
    // A tab ends the name just as a line feed does, so what follows it is dropped.
    setNodeName(integrator, "x\tpos");
    EXPECT_STREQ(blockLabelText(integrator, 1), "x");
    Node *button = block("button");
    setNodeName(button, "Start");
    EXPECT_STREQ(blockLabelText(button, 0), "Start");
    Node *longName = block("abs");
    // A name of 100 characters comes back as its first 63, so callers cannot rely on getting the
    // whole name.
    setNodeName(longName, std::string(100, 'n').c_str());
    EXPECT_EQ(std::strlen(blockLabelText(longName, 0)), 63u);
    Node *transfer = block("transferFunction");
    setNodeName(transfer, "plant");
    EXPECT_STREQ(blockLabelText(transfer, 1), ""); // draws its polynomials instead
}

// The second argument turns training mode on. The type keyword is the fallback there: noise has a
// parameter summary and shows that instead, while a plot stays without a label in both modes.
TEST_F(BlockLabelTest, TrainingModeShowsTheTypeKeyword) {
    Node *abs = block("abs");
    Node *noise = block("noise");
    EXPECT_STREQ(blockLabelText(abs, 0), "");
    EXPECT_STREQ(blockLabelText(abs, 1), "abs");
    EXPECT_STREQ(blockLabelText(noise, 1), "D:0"); // a summary comes first
    Node *plot = block("plot");
    EXPECT_STREQ(blockLabelText(plot, 1), "");
}

TEST_F(BlockLabelTest, IdAndExecutionOrderLabels) {
    Node *a = block("abs");
    Node *b = block("abs");
    blockLabelSettings().idLabels = true;
    EXPECT_EQ(std::string(blockLabelText(b, 0)), "ID=" + std::to_string(b->id));

    blockLabelSettings().execOrderLabels = true; // wins over id labels
    char buffer[32] = "untouched";
    // Neither block is in the main execution list yet, so the formatter returns 0. The block label
    // is then empty and does not fall back to the id, although id labels are still on.
    EXPECT_EQ(formatExecOrderLabel(a, buffer), 0);
    EXPECT_STREQ(blockLabelText(a, 0), "");
    List order{};
    // Positions count from 0 in list order, so a becomes "XO=0" and b "XO=1".
    addListMember(&order, a);
    addListMember(&order, b);
    // The list lives on this function's stack. The previous one must be back in place before the
    // items are freed, or the global would point at a dead list.
    List *previous = setMainExecList(&order);
    EXPECT_EQ(formatExecOrderLabel(b, buffer), 1);
    EXPECT_STREQ(buffer, "XO=1");
    EXPECT_STREQ(blockLabelText(a, 0), "XO=0");
    setMainExecList(previous);
    freeListItems(&order);
}

TEST_F(BlockLabelTest, LabelSitsUnderTheBlockRightOfItsInputColumn) {
    Node *abs = block("abs");
    setNodeRect(abs, 40, 80, 96, 16);
    setNodeName(abs, "y");
    RECT r;
    // Passing no draw context measures the label outside a paint. The result is the reference for
    // the repaint areas checked below.
    getNodeLabelRect(nullptr, abs, "y", &r);
    EXPECT_EQ(r.left, 40 + canvasMetrics().wartWidth);
    EXPECT_EQ(r.top, abs->rect.bottom);
    EXPECT_GT(r.right, r.left);
    EXPECT_GT(r.bottom, r.top);

    // Outside a paint the label's area of the canvas is repainted.
    drawNodeLabel(nullptr, abs, 1, 0);
    // ASSERT rather than EXPECT, because the next lines read element 0.
    ASSERT_EQ(recorder.invalidated.size(), 1u);
    EXPECT_EQ(recorder.invalidated[0].left, r.left);
    EXPECT_EQ(recorder.invalidated[0].top, r.top);
    recorder.invalidated.clear();

    // A label changed through a dialog: the remembered area goes once.
    saveNodeLabelRect(abs);
    setNodeName(abs, "a much longer name");
    // The area was saved while the name was still "y". The first call repaints that old area and
    // forgets it, so the second adds nothing; the right edge compared below is that of the short
    // name, not the longer one.
    eraseSavedNodeLabel();
    eraseSavedNodeLabel();
    ASSERT_EQ(recorder.invalidated.size(), 1u);
    EXPECT_EQ(recorder.invalidated[0].right, r.right);

    Node *plain = block("gain");
    recorder.invalidated.clear();
    drawNodeLabel(nullptr, plain, 1, 0); // no label: nothing to repaint
    EXPECT_TRUE(recorder.invalidated.empty());
}

TEST_F(BlockLabelTest, CanvasPaintsTheLabelsOfShownBlocksOnly) {
    auto canvas = std::make_unique<CCanvasWidget>();
    canvas->resize(400, 300);
    TnWindow canvasWindow = canvas->handle();
    registerCanvasClasses(nullptr); // 0 when an earlier test registered them
    ASSERT_NE(tn::ui::findWindowClass(kNodeClassName), nullptr);
    // A label needs a block window that is not hidden, on a block that is not being dragged. Each
    // of the last three cases breaks one of these conditions and must leave its label area white.
    struct Case {
        const char *name;
        bool window, hidden, dragged, ink;
    } cases[] = {
        {"shown", true, false, false, true},
        {"hidden", true, true, false, false},
        {"windowless", false, false, false, false},
        {"dragged", true, false, true, false},
    };
    List group{};
    std::vector<Node *> nodes;
    for (const Case &c : cases) {
        Node *node = block("abs");
        // Blocks are stacked 60 pixels apart, at 20, 80, 140 and 200, so one block's label cannot
        // put ink into the area examined for another.
        setNodeRect(node, 20, 20 + 60 * int(nodes.size()), 96, 16);
        setNodeName(node, "WWWW");
        if (c.window) node->window = tn::ui::createWindow(kNodeClassName, canvasWindow, node);
        if (c.hidden) tn::ui::windowWidget(node->window)->hide();
        if (c.dragged) setDraggedNode(node);
        addListMember(&group, node);
        nodes.push_back(node);
    }
    List *savedGroup = getCurrentGroup();
    setCurrentGroup(&group);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read. The draw context just borrows
        // it and is detached first.
        QPainter painter(&image);
        tn::ui::DrawContext dc(&image);
        dc.attachPainter(&painter);
        paintCanvasLabels(&dc, QRect(0, 0, 400, 300));
        dc.attachPainter(nullptr);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        RECT r;
        getNodeLabelRect(nullptr, nodes[i], "WWWW", &r);
        bool ink = false;
        // The mask drops the alpha byte, which is 0xFF in this format, so a plain white pixel
        // compares equal to 0xFFFFFF.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) ink = ink || (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_EQ(ink, cases[i].ink);
    }
    setDraggedNode(nullptr);
    setCurrentGroup(savedGroup);
    // Windows go before their classes are unregistered, and the parent canvas goes last. The
    // handle is cleared so that no node keeps one to a destroyed window.
    for (Node *node : nodes)
        if (node->window) {
            tn::ui::destroyWindow(node->window);
            node->window = nullptr;
        }
    freeListItems(&group);
    tn::ui::unregisterWindowClass(kWartClassName);
    tn::ui::unregisterWindowClass(kNodeCanvasClassName);
    tn::ui::unregisterWindowClass(kNodeClassName);
    canvas.reset();
}

// ---- Polynomials ------------------------------------------------------------------

TEST(PolynomialTextTest, CoefficientListsBecomePolynomials) {
    // The last coefficient belongs to power 0, so "3 0 0 -4" starts at power 3, drops two zero
    // terms and gives "3s^3-4". The discrete flag swaps s for z. A lone zero still yields "0",
    // while empty text yields nothing.
    struct Case {
        const char *text;
        int discrete;
        const char *expected;
    } cases[] = {
        {"1 0 1", 0, "s^2+1"},     // no coefficient 1, no zero term
        {"[1, -2, 0]", 1, "z^2-2z"},
        {"2 3", 0, "2s+3"},
        {"0", 0, "0"},
        {"  [ 1 0 ]", 0, "s"},
        {"num 1 1", 0, "s+1"},     // a leading name is skipped
        {"3 0 0 -4", 0, "3s^3-4"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(polynomialText(c.text, c.discrete), c.expected);
    }
    // The same text split for drawing: the exponent is a superscript piece of its own without the
    // caret, and the zero term leaves no piece.
    std::vector<PolynomialPiece> pieces = polynomialPieces("1 0 1", 0);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "s");
    EXPECT_TRUE(pieces[1].superscript);
    EXPECT_EQ(pieces[1].text, "2");
    EXPECT_EQ(pieces[2].text, "+1");
}

TEST_F(BlockLabelTest, PolynomialWidthsAndTheCutAfterSixtyFourCharacters) {
    // Ten by ten pixels are enough, since the flag below asks for widths without drawing.
    QImage image(10, 10, QImage::Format_RGB32);
    tn::ui::DrawContext dc(&image);
    selectTextFont(&dc);
    const unsigned measure = TEXT_MEASURE_ONLY;
    int short1 = drawPolynomialText(&dc, 0, 0, "1 1", 0, measure);
    EXPECT_GT(short1, getTextWidth(&dc, "s+")); // "s+1"
    uint8_t saved = polynomialDisplay;
    polynomialDisplay = 0; // the coefficients as they are
    EXPECT_EQ(drawPolynomialText(&dc, 0, 0, "1 0 1", 0, measure), getTextWidth(&dc, "1 0 1"));
    polynomialDisplay = saved;
    std::string many;
    for (int i = 0; i < 200; ++i) many += "123.5 ";
    int cut = drawPolynomialText(&dc, 0, 0, many.c_str(), 0, measure);
    // The 200 coefficients make 1200 characters, far past the limit of 64 character widths. The
    // cut falls after the limit is passed, so the width may exceed it by about one term and the
    // dots; the upper bound allows for that plus some slack.
    int limit = 64 * canvasMetrics().charWidth;
    EXPECT_GT(cut, limit);
    EXPECT_LT(cut, limit + getTextWidth(&dc, "+123.5s") + 2 * getTextWidth(&dc, "...") + 40);
}

TEST_F(BlockLabelTest, TransferFunctionPartsComeFromTheTextOrTheRecord) {
    Node *tf = block("transferFunction");
    auto *linear = static_cast<LinearBlockRecord *>(tf->typeRecord);
    ASSERT_NE(linear, nullptr);
    // The vectors are sized before their values are written, since the sizing call provides the
    // room for them.
    setDoubleVecSize(&linear->numerator, 2);
    linear->numerator.values[0] = 1;
    linear->numerator.values[1] = 0.5;
    setDoubleVecSize(&linear->denominator, 3);
    for (int i = 0; i < 3; ++i) linear->denominator.values[i] = i + 1;
    linear->gain = 1;
    EXPECT_EQ(getXferFuncText(tf, 0), "1 .5"); // the program's compact number text
    EXPECT_EQ(getXferFuncText(tf, 1), "1 2 3");
    EXPECT_EQ(getXferFuncText(tf, 2), "1"); // the gain is always shown
    linear->gain = 4;
    EXPECT_EQ(getXferFuncText(tf, 2), "4");
    // From here the text wins over the record: the gain reads 5 although the record still holds 4.
    // Parts are separated by semicolons in the order numerator, denominator, gain.
    tf->text = static_cast<char *>(galloc(32));
    std::strcpy(tf->text, "1 0 1;1 2;5;0.1");
    EXPECT_EQ(getXferFuncText(tf, 0), "1 0 1");
    EXPECT_EQ(getXferFuncText(tf, 1), "1 2");
    EXPECT_EQ(getXferFuncText(tf, 2), "5");
}

} // namespace
