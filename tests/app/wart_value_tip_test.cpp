// The value tip beside a tab: its text for each data type, where it is
// placed, and how it is refreshed and removed.
#include "wart_test_fixture.h"

#include "tarnis32/model/connections.h"
#include "tarnis32/model/heap.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace warttest;

namespace {

// A const at (50, 50) drives a gain at (300, 50); both are in the order.
class WartValueTipTest : public WartFixture {
  protected:
    void SetUp() override {
        WartFixture::SetUp();
        showTwoBlocks();
        nodeConnect(source, 1, 0, gain, 1, 1);
        order({source, gain});
    }
    void TearDown() override {
        // The cell goes back to a plain number before the blocks are freed.
        source->output.type = T_DOUBLE;
        source->output.v.d = 0;
        if (matrix) gfree(matrix);
        WartFixture::TearDown();
    }
    void setValue(int type, double value) {
        SIGNAL &cell = source->output;
        cell.type = uint8_t(type);
        out->dataType = uint32_t(type);
        switch (type) {
        case T_INT:
        case T_LONG:
        case T_SHORT:
        case T_CHAR:
        case T_ULONG:
            cell.v.i = int32_t(value);
            break;
        case T_POINTER:
            cell.v.p = reinterpret_cast<void *>(intptr_t(value));
            break;
        default:
            cell.v.d = value;
        }
    }
    std::string tipText() { return formatWartValue(in, nullptr); }

    MATRIX *matrix = nullptr;
};

} // namespace

TEST_F(WartValueTipTest, NumbersOfEachScalarType) {
    struct Case {
        int type;
        double value;
        const char *text;
    } cases[] = {
        {T_DOUBLE, 2.5, " 2.5"},
        {T_DOUBLE, 0.25, " .25"},
        {T_DOUBLE, -0.5, " -.5"},
        {T_DOUBLE, 1e-20, " 1e-20"},
        {T_DOUBLE, 123456789012345.0, " 1.2345678901234e+14"},
        {T_FLOAT, 1.5, " 1.5"},
        {T_INT, 7, " 7"},
        {T_LONG, -3, " -3"},
        {T_SHORT, 12, " 12"},
        {T_CHAR, 65, " 65"},
        {T_POINTER, 4096, " 4096"},
    };
    for (const Case &c : cases) {
        setValue(c.type, c.value);
        EXPECT_EQ(tipText(), c.text) << "type " << c.type;
    }
}

TEST_F(WartValueTipTest, ScaledComplexAndStringValues) {
    SIGNAL &cell = source->output;
    cell.type = T_SCALED_INT;
    out->dataType = T_SCALED_INT;
    cell.v.si.value = 3;
    cell.v.si.wordLength = 4;
    cell.v.si.radixPoint = 2;
    EXPECT_EQ(tipText(), " .75");
    viewModeBits() = VM_DATA_TYPE_COLOURS;
    EXPECT_EQ(tipText(), " .75 (Scaled int@2.4)");
    viewModeBits() = 0;

    cell.type = T_COMPLEX_SCALAR;
    out->dataType = T_COMPLEX_SCALAR;
    cell.v.d = 1.5;
    cell.x.im = -2;
    EXPECT_EQ(tipText(), " (1.5,-2)");

    std::string text = "hello";
    SignalText stored{int32_t(text.size() + 1), int32_t(text.size()), text.data()};
    cell.type = T_STRING;
    out->dataType = T_STRING;
    cell.v.s = &stored;
    EXPECT_EQ(tipText(), " hello");
    // A long text is cut to the tip's buffer, never past it.
    std::string longText(400, 'x');
    stored = SignalText{401, 400, longText.data()};
    std::string shown = tipText();
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_EQ(shown.substr(0, 4), " xxx");
    cell.v.s = nullptr;
    EXPECT_EQ(tipText(), " ") << "a string cell without text";
}

TEST_F(WartValueTipTest, MatrixGivesItsFirstCellSizeAndGrid) {
    matrix = matDecl(2, 3);
    ASSERT_NE(matrix, nullptr);
    for (int i = 0; i < 6; ++i)
        matrix->elements[i] = i + 4;
    source->output.type = T_MAT_DOUBLE;
    source->output.v.m = matrix;
    out->dataType = T_MAT_DOUBLE;
    MATRIX *given = nullptr;
    EXPECT_STREQ(formatWartValue(in, &given), " 4");
    EXPECT_EQ(given, matrix);
    viewModeBits() = VM_DATA_TYPE_COLOURS;
    EXPECT_EQ(tipText(), " 4 (Matrix double[2,3])");
    // The tip shows the grid: two lines high.
    showWartValueTip(in);
    RECT r = getWartTipRect();
    EXPECT_EQ(r.bottom - r.top, 2 * 16);
    EXPECT_GT(r.right - r.left, 0);
}

TEST_F(WartValueTipTest, LabelsTypesAndNeverExecuted) {
    setValue(T_DOUBLE, 2.5);
    in->labelText = static_cast<char *>(galloc(kLabelTextSize));
    std::strcpy(in->labelText, "speed");
    viewModeBits() = VM_CONNECTOR_LABELS;
    EXPECT_EQ(tipText(), "\"speed\"  2.5");
    viewModeBits() = VM_CONNECTOR_LABELS | VM_DATA_TYPE_COLOURS;
    EXPECT_EQ(tipText(), "\"speed\"  2.5 (double)");
    // The effective type is the driving output's.
    in->dataType = T_INT;
    EXPECT_EQ(tipText(), "\"speed\"  2.5 (double)");
    viewModeBits() = 0;
    // A diagram that never ran has nothing to show.
    order({});
    EXPECT_EQ(tipText(), "Not executed");
    viewModeBits() = VM_DATA_TYPE_COLOURS;
    EXPECT_EQ(tipText(), "Not executed (double)");
    EXPECT_STREQ(formatWartValue(nullptr, nullptr), "");
}

TEST_F(WartValueTipTest, TipSitsBesideTheTabInsideTheCanvas) {
    setValue(T_DOUBLE, 2.5);
    // An input on the left side: the tip ends where the tab begins.
    showWartValueTip(in);
    RECT left = getWartTipRect();
    EXPECT_EQ(getWartTipOwner(), in);
    EXPECT_STREQ(getWartTipText(), " 2.5");
    EXPECT_EQ(left.right, 300);
    EXPECT_EQ(left.top, 62);
    // An output: right of it.
    showWartValueTip(out);
    RECT right = getWartTipRect();
    EXPECT_EQ(getWartTipOwner(), out);
    EXPECT_EQ(right.left, 134 + 16);
    // No room on the left, or near the bottom: kept inside the canvas.
    Node *low = showWithTabs(makeCatalogueBlock("gain", nullptr), 2, 380);
    Wart *lowIn = getInputWart(low, 1);
    nodeConnect(source, 1, 0, low, 1, 1);
    showWartValueTip(lowIn);
    RECT clamped = getWartTipRect();
    EXPECT_EQ(clamped.left, 2 + 16) << "right of the tab";
    EXPECT_LE(clamped.bottom, 400);
    EXPECT_GE(clamped.top, 0);
    // Released: gone.
    wartRightButtonUp(lowIn);
    EXPECT_EQ(getWartTipOwner(), nullptr);
    RECT empty = getWartTipRect();
    EXPECT_EQ(empty.right - empty.left, 0);
}

TEST_F(WartValueTipTest, RefreshedDuringARunAndRemovedAfterIt) {
    setValue(T_DOUBLE, 1);
    setSimRunning(1);
    wartRightButtonDown(in, 0);
    auto *window = dynamic_cast<CWartWnd *>(tn::ui::windowWidget(in->window));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->tipTimerActive());
    source->output.v.d = 2;
    wartTipTimer(in);
    EXPECT_STREQ(getWartTipText(), " 2");
    setSimRunning(0);
    wartTipTimer(in);
    EXPECT_EQ(getWartTipOwner(), nullptr);
    EXPECT_FALSE(window->tipTimerActive());
    // Outside a run no timer is started; leaving the tab removes the tip.
    wartRightButtonDown(in, 0);
    EXPECT_FALSE(window->tipTimerActive());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
    EXPECT_EQ(getWartTipOwner(), nullptr);
}

TEST_F(WartValueTipTest, TipOfATabWhoseWindowGoesIsRemoved) {
    setValue(T_DOUBLE, 1);
    showWartValueTip(in);
    ASSERT_EQ(getWartTipOwner(), in);
    tn::ui::destroyWindow(in->window);
    in->window = nullptr;
    EXPECT_EQ(getWartTipOwner(), nullptr);
    hideWartValueTip(); // nothing left to remove
}
