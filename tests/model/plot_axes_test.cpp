/*
 * Checks the arithmetic behind plot axes: numbers as label text, bounds moved out to round values
 * or decades, tick spacing, time units and trace styles. The cases are largely tables of inputs
 * with their expected results, and the tables print the failing input. Two settings outlive a call
 * and affect later results, the decimals of tick labels and simSettings.firstPass, so the tests
 * that change them put them back.
 */
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Sets the first pass flag for one scope and restores the former value in the destructor, so a
// table row cannot leak its setting into the next row.
struct FirstPass {
    explicit FirstPass(bool on) : saved(simSettings.firstPass) { simSettings.firstPass = on; }
    ~FirstPass() { simSettings.firstPass = saved; }
    uint8_t saved;
};

// The text has no zero before the point and no plus or padding in the exponent. One third shows
// the fourteen significant digits kept; 1e15 needs more places than that and turns to an exponent,
// while 100000 does not.
TEST(NumberText, FloatToStringIsCompact) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.5, ".5"},         {-0.25, "-.25"},   {100, "100"},  {1e-10, "1e-10"},
        {1.5e20, "1.5e20"},  {0, "0"},          {1e5, "100000"}, {1e15, "1e15"},
        {2.5e-10, "2.5e-10"}, {-1e100, "-1e100"}, {1.0 / 3, ".33333333333333"},
        {12345678, "12345678"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto &c : cases) EXPECT_STREQ(floatToString(c.value), c.text) << c.value;
}

TEST(NumberText, TrimExponentDropsPlusAndLeadingZeros) {
    const struct {
        const char *in, *out;
    } cases[] = {{"1e+005", "1e5"}, {"2.5e-010", "2.5e-10"}, {"1e+05", "1e5"}, {"3e-007", "3e-7"},
                 {"1e+100", "1e100"}, {"12.5", "12.5"}, {"inf", "inf"}};
    for (const auto &c : cases) {
        // trimExponent edits the text in place, so the literal is first copied to a writable
        // buffer.
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        trimExponent(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(NumberText, TickLabelsPadToTheCommonDecimals) {
    const struct {
        int decimals;
        double value;
        const char *text;
    } cases[] = {
        {2, 1, "1.00"}, {2, 2.5, "2.50"}, {2, 0, "0"}, {2, -0.5, "-.50"}, {2, 1.5e20, "1.50e20"},
        {0, 3, "3"},    {1, 10, "10.0"},  {3, 0.25, ".250"},
    };
    for (const auto &c : cases) {
        // The decimals are kept between calls, and formatTickLabel reads them. With 2 decimals, 1
        // gives "1.00" and 1.5e20 gets its padding before the exponent, "1.50e20", but zero stays
        // a bare "0".
        setAxisLabelDecimals(c.decimals);
        EXPECT_STREQ(formatTickLabel(c.value), c.text) << c.value << " with " << c.decimals;
    }
    setAxisLabelDecimals(0);
    const struct {
        const char *text;
        int decimals;
    } counts[] = {{"1.25", 2}, {"1.5e-10", 1}, {"100", 0}, {".125", 3}, {"1e5", 0}};
    // Only digits between the point and the exponent count, so "1.5e-10" has 1 decimal.
    for (const auto &c : counts) EXPECT_EQ(countDecimals(c.text), c.decimals) << c.text;
}

TEST(AxisRanges, DecadesAndScale) {
    // The second argument picks the direction: 0 goes down to a power of ten, 1 goes up. An exact
    // power such as 100 stays put both ways.
    EXPECT_DOUBLE_EQ(decadeBound(0.03, 0), 0.01);
    EXPECT_DOUBLE_EQ(decadeBound(70, 1), 100);
    EXPECT_DOUBLE_EQ(decadeBound(100, 1), 100);
    EXPECT_DOUBLE_EQ(decadeBound(100, 0), 100);
    // Zero and negative values lie in no decade and give 0.
    EXPECT_EQ(decadeBound(0, 1), 0);
    EXPECT_EQ(decadeBound(-5, 0), 0);
    // Whole powers of ten are the very doubles pow gives, inside the table
    // of them and beyond it.
    for (int k = -30; k <= 30; ++k) {
        const double power = std::pow(10.0, k);
        EXPECT_EQ(decadeBound(3 * power, 0), power) << k;
        EXPECT_EQ(decadeBound(power, 1), power) << k;
    }

    // Bounds that are not powers of ten count the decades they touch: 0.002 to 0.7 lies within
    // 0.001 to 1, which makes 3.
    const struct {
        AxisBounds bounds;
        int decades;
    } cases[] = {{{0.01, 100, 1}, 4}, {{1, 1000, 1}, 3}, {{0, 100, 1}, 2}, {{0.5, 0, 1}, 1},
                 {{0.002, 0.7, 1}, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(countDecades(&c.bounds), c.decades) << c.bounds.low << ".." << c.bounds.high;

    AxisBounds b{0, 10, 1};
    // The scale is pixels per unit, 200 / 10 = 20, and the last argument turns its sign. On a log
    // axis it is pixels per decade, 200 / 4 = 50. Equal ends would divide by zero and give 1e15
    // instead.
    setAxisScale(&b, 200, 0, 0);
    EXPECT_DOUBLE_EQ(b.scale, 20);
    setAxisScale(&b, 200, 0, 1);
    EXPECT_DOUBLE_EQ(b.scale, -20);
    AxisBounds logb{0.01, 100, 1};
    setAxisScale(&logb, 200, 1, 0);
    EXPECT_DOUBLE_EQ(logb.scale, 50);
    AxisBounds flat{3, 3, 1};
    setAxisScale(&flat, 200, 0, 0);
    EXPECT_EQ(flat.scale, 1e15);
}

TEST(AxisRanges, RoundAxisBoundsGrowsOnRoundNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The result is 1 when the bounds stay as they are and 0 when the value moved them. On the
    // first pass the value becomes both ends. Later a linear axis grows to a round number, as 11
    // turns 0..10 into 0..20, and a log axis to a whole decade, as 250 turns 1..10 into 1..1000.
    const struct {
        bool firstPass;
        int logarithmic;
        AxisBounds before;
        double value;
        int result;
        double low, high;
    } cases[] = {
        {true, 0, {0, 0, 1}, 3.2, 0, 3.2, 3.2},
        {false, 0, {0, 10, 1}, 11, 0, 0, 20},
        {false, 0, {0, 10, 1}, 5, 1, 0, 10},
        {false, 0, {0, 10, 1}, -1, 0, -10, 10},
        {false, 0, {-10, 10, 1}, -10.5, 0, -20, 10},
        {false, 0, {0, 0, 1}, 0.7, 0, 0, 0.7},
        {false, 1, {1, 10, 1}, 250, 0, 1, 1000},
        {false, 1, {1, 10, 1}, 0.03, 0, 0.01, 10},
        {false, 1, {1, 10, 1}, 5, 1, 1, 10},
        {false, 1, {0, 0, 1}, 0.3, 0, 0.1, 1},
        // Samples that are not finite never move an axis.
        {false, 0, {0, 10, 1}, nan, 1, 0, 10},
        {false, 0, {0, 10, 1}, inf, 1, 0, 10},
        {true, 0, {0, 0, 1}, nan, 1, 0, 0},
        {false, 1, {1, 10, 1}, -inf, 1, 1, 10},
    };
    for (const auto &c : cases) {
        FirstPass pass(c.firstPass);
        AxisBounds b = c.before;
        EXPECT_EQ(roundAxisBounds(c.value, &b, c.logarithmic), c.result) << c.value;
        EXPECT_DOUBLE_EQ(b.low, c.low) << c.value;
        EXPECT_DOUBLE_EQ(b.high, c.high) << c.value;
    }
}

TEST(AxisRanges, RoundToStepAndSnap) {
    // The last argument rounds up when 1 and down when 0, by value and not by magnitude: -12.1
    // gives -12 or -13. A step of 0 lets the function choose one, here 10, so 12.1 becomes 20.
    EXPECT_DOUBLE_EQ(roundToStep(12.1, 0, 1, 1), 20);
    EXPECT_DOUBLE_EQ(roundToStep(12.1, 1, 1, 1), 13);
    EXPECT_DOUBLE_EQ(roundToStep(-12.1, 1, 1, 0), -13);
    EXPECT_DOUBLE_EQ(roundToStep(-12.1, 1, 1, 1), -12);
    EXPECT_TRUE(std::isinf(roundToStep(std::numeric_limits<double>::infinity(), 0, 0, 1)));
    // A tick that is tiny beside the step is rounding noise and becomes 0. With a step of 0 there
    // is nothing to compare with, and the value is kept.
    EXPECT_EQ(snapTickToZero(1e-13, 10), 0);
    EXPECT_EQ(snapTickToZero(0.5, 10), 0.5);
    EXPECT_EQ(snapTickToZero(1e-13, 0), 1e-13);
    double a = 1, b = 2;
    // With 0 as last argument the value is 10^(dB/20), so 1 dB gives 10^0.05. With 1 it is
    // 10^(dB/10), so -20 dB gives 0.01.
    dbBoundsToLinear(&a, &b, 0);
    EXPECT_NEAR(a, std::pow(10, 0.05), 1e-12);
    a = -20, b = 0;
    dbBoundsToLinear(&a, &b, 1);
    EXPECT_NEAR(a, 0.01, 1e-15);
    EXPECT_EQ(b, 1);
}

TEST(AxisRanges, BoundsDigitsRoundTowardMinusInfinity) {
    const struct {
        double low, high;
        int coarsen;
        int units;
        double roundedLow, roundedHigh;
    } cases[] = {
        {0, 10, 0, 1, 0, 10},         {0, 20, 0, 2, 0, 20},       {0.3, 9.7, 0, 94, 0.3, 9.7},
        {0.3, 9.7, 1, 9, 0, 9},       {-5, 5, 0, 10, -5, 5},       {1e6, 3e6, 0, 2, 1e6, 3e6},
        {0.25, 0.75, 0, 50, 0.25, 0.75},
        {-0.35, 1.2, 1, 16, -0.4, 1.2},
    };
    // The result is the width in units of the chosen digit: 0.3..9.7 is 94 tenths. Coarsening
    // drops a digit, and both ends then go down, to 0 and 9, which leaves 9 units.
    for (const auto &c : cases) {
        double l = c.low, h = c.high;
        EXPECT_EQ(roundBoundsDigits(&l, &h, c.coarsen), c.units) << c.low << ".." << c.high;
        EXPECT_NEAR(l, c.roundedLow, 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(h, c.roundedHigh, 1e-9) << c.low << ".." << c.high;
    }
    double l = std::numeric_limits<double>::quiet_NaN(), h = 1;
    // A bound that is not a number yields 1 unit and leaves the other end alone.
    EXPECT_EQ(roundBoundsDigits(&l, &h, 0), 1);
    EXPECT_EQ(h, 1);
}

TEST(AxisTicks, SpacingPutsTicksOnRoundValues) {
    // first is an offset from low, not a position: for 0.3..9.7 it is -0.3, which puts the first
    // tick at 0. In 240 pixels at 30 each, 8 intervals of 1.25 would fit, so the step rises to the
    // next round value, 2. A fixed count skips this rounding: 7 / 4 = 1.75.
    const struct {
        double low, high;
        int pixels, fixed, spacing;
        int count;
        double step, first;
    } cases[] = {
        {0, 10, 300, 0, 30, 10, 1, 0},
        {0, 10, 100, 0, 30, 2, 5, 0},
        {0, 10, 240, 0, 30, 5, 2, 0},
        {0, 1, 300, 0, 30, 10, 0.1, 0},
        {-1, 1, 300, 0, 30, 10, 0.2, 0},
        {0.3, 9.7, 300, 0, 30, 10, 1, -0.3},
        {-10, -2, 300, 0, 30, 8, 1, 0},
        {0, 7, 300, 4, 30, 4, 1.75, 0},
        {0, 1000, 500, 0, 50, 10, 100, 0},
    };
    for (const auto &c : cases) {
        double step = 0, first = 0;
        EXPECT_EQ(axisTickSpacing(c.low, c.high, c.pixels, c.fixed, c.spacing, &step, &first), c.count)
            << c.low << ".." << c.high;
        EXPECT_NEAR(step, c.step, 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(first, c.first, 1e-9) << c.low << ".." << c.high;
    }
    double step = 1, first = 1;
    // An empty or infinite range has no ticks. For the empty one first is also reset, so the
    // caller is not left with its old value.
    EXPECT_EQ(axisTickSpacing(3, 3, 300, 0, 30, &step, &first), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(axisTickSpacing(0, std::numeric_limits<double>::infinity(), 300, 0, 30, &step, &first), 0);
}

TEST(AxisTicks, DivisionCounts) {
    const struct {
        double low, high;
        int divisions;
    } cases[] = {{0, 1, 10}, {0, 3, 15}, {0, 7, 14}, {0, 4, 10}, {0, 6, 15}, {0, 0.16, 8}, {0, 100, 10},
                 {-1, 0, 10}, {-5, 5, 10}, {2, 2, 0}, {0, 18, 9}};
    // The count follows from the width alone, so -1..0 gives the same as 0..1. A width of 3 gives
    // 15 divisions of 0.2, one of 7 gives 14 of 0.5, and equal ends give 0.
    for (const auto &c : cases)
        EXPECT_EQ(axisDivisionCount(c.low, c.high), c.divisions) << c.low << ".." << c.high;
}

TEST(AxisTicks, TimeUnitsAndTraceStyles) {
    char label[32];
    EXPECT_DOUBLE_EQ(timeUnitScale(1, label), 1.0 / 60);
    EXPECT_STREQ(label, "Time (minutes)");
    EXPECT_DOUBLE_EQ(timeUnitScale(42, label), 1);
    EXPECT_STREQ(label, "Time (sec)");
    // The label pointer may be null when only the scale is wanted.
    EXPECT_DOUBLE_EQ(timeUnitScale(6, nullptr), 1e6);
    EXPECT_DOUBLE_EQ(timeUnitScale(7, label), 1000);
    EXPECT_STREQ(label, "Time (msec)");

    PlotRecord plot{};
    for (uint8_t i = 0; i < 8; ++i) plot.traceMarkers[i] = plot.traceColors[i] = i;
    EXPECT_EQ(getTraceColor(&plot, 0), 0x0000FFu);
    EXPECT_EQ(getTraceColor(&plot, 1), 0xFF0000u);
    plot.traceColors[2] = 15;
    EXPECT_EQ(getTraceColor(&plot, 2), 0xFFFFFFu);
    EXPECT_EQ(kTraceColorTable[16], -1);
    // Marker codes are one above the stored number, so 0 gives 1 and 11 gives 12. A stored 12 is
    // out of range and gives 0.
    EXPECT_EQ(traceMarkerCode(&plot, 0), 1);
    plot.traceMarkers[5] = 12;
    EXPECT_EQ(traceMarkerCode(&plot, 5), 0);
    plot.traceMarkers[5] = 11;
    EXPECT_EQ(traceMarkerCode(&plot, 5), 12);
}

} // namespace
