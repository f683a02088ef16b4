/*
 * Runs plot blocks through whole simulated runs and checks what they store, how their axes move
 * and what they ask of a window. Each test links const blocks to a plot, calls startPlot to set up
 * the run, then writes the source cells and calls stepPlot once per time step; some end with
 * finishPlot. The traces, bounds and flags are then read straight from the plot's record. Timing
 * comes from the global simSettings, so a test that changes it does so before startPlot. The
 * spectrum tests compare against a directly summed transform, and the file test against a stored
 * fixture.
 */
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/plot_buffers.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Gives each test a run of 10 s in steps of 0.01 s, which is 1000 steps and so 1001 samples
// counting the one at time zero. Tests reuse those numbers in their expected values.
class PlotBlockTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        simSettings.startTime = 0;
        simSettings.endTime = 10;
        // Both step fields are set together; a test that wants another step has to change both, as
        // the strip chart test does.
        simSettings.timeStep = simSettings.stepInUse = 0.01;
        simSettings.firstPass = 0;
        simSettings.checkpointed = 0;
        simSettings.truncateFft = 0;
        modelHooks().destroyPlotParams = destroyPlotParams; // the samples go with the blocks
    }
    // A plot fed by one const block per input.
    Node *plotWith(int inputs) {
        // Inputs are numbered from 1 but sources from 0, so sources[i] drives input i + 1. Sources
        // are appended, never reset: a test that builds a second plot and then feeds it must clear
        // the vector first, or feed would write to the earlier plot's blocks.
        Node *plot = make("plot", inputs, 0);
        for (int i = 1; i <= inputs; ++i) {
            Node *src = make("const");
            src->output.type = T_DOUBLE;
            src->output.v.d = 0;
            link(src, plot, i);
            sources.push_back(src);
        }
        // Binding comes after all the links are made. Tests that relink an input later call it
        // again before the next step.
        bindNodeInputs(plot);
        return plot;
    }
    // The cast is unchecked, so the node has to be a plot.
    static PlotRecord *rec(Node *plot) { return static_cast<PlotRecord *>(plot->typeRecord); }
    void feed(int input, double v) { sources[size_t(input)]->output.v.d = v; }
    // One step: the sources hold values, the plot samples them.
    void step(Node *plot, std::vector<double> values, bool first = false) {
        for (size_t i = 0; i < values.size(); ++i) feed(int(i), values[i]);
        simSettings.firstPass = first;
        stepPlot(plot);
        simSettings.firstPass = 0;
    }
    // The const blocks in input order, for feed and step; with several plots it has to hold those
    // of the plot being stepped.
    std::vector<Node *> sources;
};

TEST_F(PlotBlockTest, MaxPointsSetTheSampleInterval) {
    Node *plot = plotWith(1);
    rec(plot)->maxPoints = 100;
    startPlot(plot, 0);
    // 1000 steps for 100 points means keeping every tenth sample, so nine are skipped between two
    // kept ones. Steps 0, 10, ... 1000 give 101 samples, one more than maxPoints, spaced 10 * 0.01
    // = 0.1 s.
    EXPECT_EQ(rec(plot)->sampleInterval, 9);
    for (int n = 0; n < 1001; ++n) step(plot, {std::sin(n * 0.01)}, n == 0);
    const DList &samples = rec(plot)->traces[0].samples;
    ASSERT_EQ(samples.count, 101u);
    for (unsigned k = 0; k < samples.count; k += 25)
        EXPECT_DOUBLE_EQ(samples.values[k], std::sin(k * 10 * 0.01)) << k;
    EXPECT_DOUBLE_EQ(rec(plot)->traces[0].sampleSpacing, 0.1);
    EXPECT_DOUBLE_EQ(rec(plot)->xBounds.low, 0);
    EXPECT_DOUBLE_EQ(rec(plot)->xBounds.high, 10);
    // The kept samples come close to -1 and 1 without reaching them; the axis ends are rounded
    // outwards to those values.
    EXPECT_DOUBLE_EQ(rec(plot)->yBounds.low, -1);
    EXPECT_DOUBLE_EQ(rec(plot)->yBounds.high, 1);
}

// A plot whose run needs more samples than memory holds says so and stops
// the run, as a strip chart does.
TEST_F(PlotBlockTest, ARunNoMemoryHoldsIsRefused) {
    // At 0.01 s a step this run would need about 1e12 samples for its one trace.
    simSettings.endTime = 1e10;
    Node *plot = plotWith(1);
    startPlot(plot, 0);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Not enough memory");
    EXPECT_TRUE(plot->flags & NF_ERROR);
}

// A run continued far past the length its room was made for: every sample
// is kept, and the room grows a few times rather than 128 samples at a time
// (each growth copies the whole trace).
TEST_F(PlotBlockTest, SamplesPastTheReservedRoomGrowItGeometrically) {
    Node *plot = plotWith(2);
    startPlot(plot, 0);
    const PlotRecord *p = rec(plot);
    const unsigned reserved = p->traces[0].samples.capacity;
    ASSERT_GT(reserved, 0u);
    // Counted after startPlot, so the first reservation is left out and only growth during the
    // steps shows.
    const long before = heapCounters().requests;
    const unsigned total = reserved + 50000;
    for (unsigned n = 0; n < total; ++n) step(plot, {0.5 * n, -1.0 * n}, n == 0);
    // Growing by 128 would take about 50000 / 128 = 390 requests for each of the two traces, some
    // 780 in all. The limit of 60 leaves room for growth by a factor only.
    EXPECT_LT(heapCounters().requests - before, 60);
    for (int i = 0; i < 2; ++i) {
        const DList &d = p->traces[i].samples;
        ASSERT_EQ(d.count, total);
        for (unsigned k = 0; k < total; k += 997) ASSERT_DOUBLE_EQ(d.values[k], (i ? -1.0 : 0.5) * k) << k;
        EXPECT_DOUBLE_EQ(d.values[total - 1], (i ? -1.0 : 0.5) * (total - 1));
    }
}

TEST_F(PlotBlockTest, StripChartsKeepTheirScrollBackTimeAndAtLeastTenPoints) {
    const struct {
        // At 0.1 s a step, 10 s of scroll-back is 100 samples and gets 112 points, and 1 s is 10
        // samples and gets 13, so there is a margin above the bare count. 0.001 s is less than one
        // step and falls to the floor of ten.
        double bufferTime;
        int points;
    } cases[] = {{10, 112}, {0.001, 10}, {1, 13}};
    simSettings.timeStep = simSettings.stepInUse = 0.1;
    for (const auto &c : cases) {
        Node *plot = plotWith(1);
        rec(plot)->plotFlags |= PLOT_STRIP;
        rec(plot)->stripBufferTime = c.bufferTime;
        startPlot(plot, 0);
        EXPECT_EQ(rec(plot)->maxPoints, c.points) << c.bufferTime;
        EXPECT_GE(rec(plot)->traces[0].samples.capacity, unsigned(c.points));
    }
}

TEST_F(PlotBlockTest, TheFirstPassReplacesAZeroAxisLaterPassesMoveTheExceededEnd) {
    Node *plot = plotWith(2);
    startPlot(plot, 0);
    PlotRecord *p = rec(plot);
    // The values are fed in order and the bounds carry over from row to row. 5 lies inside 3 to 10
    // and moves nothing; -1 passes the low end, which goes to the rounder -2 while the high end
    // stays; 25 then moves only the high end, to 30.
    const struct {
        bool first;
        std::vector<double> values;
        double low, high;
    } steps[] = {
        {true, {3, 10}, 3, 10},  // trace 0 seeds both ends; trace 1 only raises the high one
        {false, {5, 10}, 3, 10},
        {false, {-1, 10}, -2, 10},
        {false, {2, 25}, -2, 30},
    };
    for (const auto &s : steps) {
        step(plot, s.values, s.first);
        EXPECT_DOUBLE_EQ(p->yBounds.low, s.low) << s.values[0];
        EXPECT_DOUBLE_EQ(p->yBounds.high, s.high) << s.values[0];
    }
    EXPECT_DOUBLE_EQ(p->traces[0].bounds.low, -2);
    // A trace keeps bounds of its own beside the shared axis. The 5 of the second step was inside
    // the plot's axis but above trace 0's own 3, so it raised this end, rounded to 6.
    EXPECT_DOUBLE_EQ(p->traces[0].bounds.high, 6);
    // A NaN is kept but moves no axis.
    step(plot, {std::nan(""), 10});
    EXPECT_TRUE(std::isnan(p->traces[0].samples.values[4]));
    EXPECT_DOUBLE_EQ(p->yBounds.low, -2);
    EXPECT_DOUBLE_EQ(p->yBounds.high, 30);
}

TEST_F(PlotBlockTest, FixedBoundsNeverGrow) {
    Node *plot = plotWith(1);
    PlotRecord *p = rec(plot);
    p->plotFlags |= PLOT_FIXED_BOUNDS;
    // Set before startPlot, which has to leave them alone; the first pass may not replace them
    // either, although 5 is outside.
    p->yBounds = {-1, 1, 1};
    startPlot(plot, 0);
    step(plot, {5}, true);
    step(plot, {-7});
    EXPECT_EQ(p->traces[0].samples.count, 2u);
    EXPECT_DOUBLE_EQ(p->yBounds.low, -1);
    EXPECT_DOUBLE_EQ(p->yBounds.high, 1);
}

TEST_F(PlotBlockTest, OverPlotRunsCycleThroughTheSlots) {
    Node *plot = plotWith(1);
    PlotRecord *p = rec(plot);
    p->plotFlags |= PLOT_OVERPLOT;
    p->overPlotCount = 3;
    std::vector<int> slots;
    for (int run = 0; run < 4; ++run) {
        startPlot(plot, 0);
        // startPlot moves to the next slot before anything is recorded, so the first run lands in
        // slot 1 and the index wraps to 0 after 2.
        slots.push_back(p->overPlotIndex);
        step(plot, {double(run)}, true);
        // A count of 1 on the fourth run shows that slot 1 was emptied before its reuse; otherwise
        // the first run's sample would still be in front.
        EXPECT_EQ(p->overPlotBuffers[0][p->overPlotIndex].count, 1u);
        EXPECT_EQ(p->overPlotBuffers[0][p->overPlotIndex].values[0], run);
    }
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(p->overPlotBuffers[0][2].values[0], 1); // the second run stays
}

TEST_F(PlotBlockTest, AMatrixInputIsATraceOnAnIndexAxis) {
    Node *plot = plotWith(1);
    Node *src = sources[0];
    src->output.type = T_MAT_DOUBLE;
    src->output.v.m = matDecl(1, 5);
    for (int k = 0; k < 5; ++k) src->output.v.m->elements[k] = k * k;
    startPlot(plot, 0);
    PlotRecord *p = rec(plot);
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_INDEX);
    // The point count follows from the matrix size, five elements, and not from the length of the
    // run.
    EXPECT_EQ(p->maxPoints, 5);
    EXPECT_DOUBLE_EQ(p->xBounds.low, 0);
    EXPECT_DOUBLE_EQ(p->xBounds.high, 5);
    // The pass flag is set by hand and stepPlot called directly, because step would write a double
    // to the source's cell, which now holds a matrix. This single step stores all five elements.
    simSettings.firstPass = 1;
    stepPlot(plot);
    ASSERT_EQ(p->traces[0].samples.count, 5u);
    EXPECT_EQ(p->traces[0].samples.values[4], 16);
    // The largest element is 4 * 4 = 16, and the axis end is rounded up to 20.
    EXPECT_DOUBLE_EQ(p->yBounds.high, 20);
}

TEST_F(PlotBlockTest, AnEnableTabGatesTheSamplesOnAnIndexAxis) {
    Node *plot = plotWith(1);
    Node *gate = make("const");
    gate->output.type = T_DOUBLE;
    gate->output.v.d = 0;
    // Turns an ordinary input tab into the enable tab: it leaves the input list, takes number 0
    // and is hung on enableWart. The later link to number 0 then reaches it, while the signal
    // stays on input 1.
    Wart *tab = makeWart(plot, 1);
    removeListMember(&plot->inputs, tab);
    tab->number = 0;
    tab->flags |= WF_ENABLE;
    plot->enableWart = tab;
    EXPECT_EQ(isNodeEnableOn(plot), 0) << "an unconnected enable tab is off";
    link(gate, plot, 0);
    bindNodeInputs(plot);
    PlotRecord *p = rec(plot);
    p->maxPoints = 100;
    startPlot(plot, 0);
    // Without a trigger interval the X axis counts samples.
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_INDEX);
    EXPECT_EQ(p->sampleInterval, 0);
    EXPECT_DOUBLE_EQ(p->xBounds.high, 100);
    // Only steps 1, 2 and 4 are open, so those three values are stored. The first pass is closed,
    // which means the first sample arrives on a later pass.
    const double gates[] = {0, 1, 1, 0, 1, 0};
    for (int n = 0; n < 6; ++n) {
        gate->output.v.d = gates[n];
        EXPECT_EQ(isNodeEnableOn(plot), gates[n] != 0 ? 1 : 0);
        step(plot, {double(n)}, n == 0);
    }
    const DList &samples = p->traces[0].samples;
    ASSERT_EQ(samples.count, 3u);
    EXPECT_EQ(samples.values[0], 1);
    EXPECT_EQ(samples.values[1], 2);
    EXPECT_EQ(samples.values[2], 4);
    finishPlot(plot);
    EXPECT_DOUBLE_EQ(p->xBounds.low, 0);
    // Finishing cuts the axis from the 100 points allowed to the samples taken: three of them, at
    // indices 0 to 2.
    EXPECT_DOUBLE_EQ(p->xBounds.high, 2);
    EXPECT_DOUBLE_EQ(p->runRange.high, 2);
}

// The power spectrum of n samples zero-padded to l points, summed directly.
std::vector<double> naivePower(const std::vector<double> &x, unsigned l) {
    std::vector<double> power(l / 2 + 1);
    for (unsigned k = 0; k <= l / 2; ++k) {
        double re = 0, im = 0;
        for (unsigned n = 0; n < x.size() && n < l; ++n) {
            re += x[n] * std::cos(2 * M_PI * k * n / l);
            im -= x[n] * std::sin(2 * M_PI * k * n / l);
        }
        double p = (re * re + im * im) / (double(l) * l);
        // Folds the negative frequencies onto the positive ones, so each bin is doubled except
        // zero and Nyquist, which have no mirror image. A sine of amplitude 1 that fits l exactly
        // has p = 0.25 in its bin and gives 0.5.
        power[k] = k == 0 || k == l / 2 ? p : 2 * p;
    }
    return power;
}

TEST_F(PlotBlockTest, SpectraAreZeroPaddedOrTruncatedToAPowerOfTwo) {
    const struct {
        unsigned samples;
        bool truncate;
        unsigned points;
    } cases[] = {{1000, false, 1024}, {1000, true, 512}, {1020, true, 1024}};
    for (const auto &c : cases) {
        Node *plot = plotWith(1);
        PlotRecord *p = rec(plot);
        simSettings.truncateFft = c.truncate;
        std::vector<double> x(c.samples);
        for (unsigned n = 0; n < c.samples; ++n) x[n] = std::sin(n * 0.3) + 0.5 * std::cos(n * 1.1) + 0.25;
        for (double v : x) addDListValue(&p->traces[0].samples, v);
        // The samples are added without a run, so the range is filled in by hand: the last of 1000
        // samples lies at 9.99 s. The step derived from it decides the frequency scale.
        p->runRange = {0, (c.samples - 1) * 0.01, 1};
        p->xBounds = p->runRange;
        convertPlotFrequencyDomain(plot, 1, 1);
        const DList &spectrum = p->traces[0].samples;
        ASSERT_EQ(spectrum.count, c.points / 2 + 1) << c.samples;
        x.resize(std::min<size_t>(x.size(), c.points));
        std::vector<double> expected = naivePower(x, c.points);
        for (unsigned k = 0; k < spectrum.count; ++k)
            ASSERT_NEAR(spectrum.values[k], expected[k], 1e-9) << "bin " << k << " of " << c.samples;
        EXPECT_DOUBLE_EQ(p->runRange.high, 50); // Nyquist of a 0.01 s step
        // Back to time: the samples come back.
        convertPlotFrequencyDomain(plot, 0, 1);
        // All samples return even after the 512-point case, whose 257 bins could not restore 1000
        // values; the signal has to be kept aside during the conversion.
        EXPECT_EQ(p->traces[0].samples.count, c.samples);
        EXPECT_DOUBLE_EQ(p->traces[0].samples.values[3], std::sin(0.9) + 0.5 * std::cos(3.3) + 0.25);
    }
}

TEST_F(PlotBlockTest, FinishingShowsTheSpectrumAndTheNextRunTheSignal) {
    Node *plot = plotWith(1);
    PlotRecord *p = rec(plot);
    startPlot(plot, 0);
    for (int n = 0; n < 1001; ++n) step(plot, {std::sin(n * 0.5)}, n == 0);
    p->miscFlags |= PLOT_MISC_TO_FREQUENCY;
    finishPlot(plot);
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_FREQUENCY);
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_LOG_Y);
    EXPECT_STREQ(p->xLabel, "Frequency (Hz)");
    EXPECT_STREQ(p->savedXLabel, "Time (sec)");
    // 1001 samples are padded to 1024 points, which leaves 1024 / 2 + 1 = 513 bins.
    EXPECT_EQ(p->traces[0].samples.count, 513u);
    startPlot(plot, 0);
    EXPECT_FALSE(p->axisFlags & PLOT_AXIS_FREQUENCY);
    EXPECT_FALSE(p->axisFlags & PLOT_AXIS_LOG_Y);
    // Starting a run undoes the conversion but keeps the request for it, so finishing that run can
    // show a spectrum again.
    EXPECT_TRUE(p->miscFlags & PLOT_MISC_TO_FREQUENCY);
    EXPECT_STREQ(p->xLabel, "Time (sec)");
    EXPECT_EQ(p->traces[0].samples.count, 0u);
}

TEST_F(PlotBlockTest, SavedDataMatchesTheFixtureLineByLine) {
    Node *plot = plotWith(2);
    // Five steps of 0.01 s, hence six samples, one for each row below.
    simSettings.endTime = 0.05;
    startPlot(plot, 0);
    const double rows[][2] = {{0, 1}, {0.5, 0.25}, {1.0 / 3, -2}, {1e-7, 123456.789}, {-4, 0}, {2, 3}};
    for (int n = 0; n < 6; ++n) step(plot, {rows[n][0], rows[n][1]}, n == 0);
    // A shorter trace leaves its later fields empty.
    rec(plot)->traces[1].samples.count = 4;
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("plot_data_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "saved.dat";
    ASSERT_TRUE(writePlotDataFile(plot, file.c_str()));
    std::ifstream got(file), want(fs::path(TN_TEST_DATA) / "plots" / "saved_data.dat");
    ASSERT_TRUE(want.good());
    std::string a, b;
    int line = 0;
    while (std::getline(want, b)) {
        ++line;
        ASSERT_TRUE(std::getline(got, a)) << "line " << line;
        // The second line ends in the run's start time, which differs on each run, so the fixture
        // holds only the text before it.
        if (line == 2) b += getRunStartTimeText();
        EXPECT_EQ(a, b) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, a)) << "more lines than the fixture";
    // Counts the directory's entries: the saved file must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file stays";
    EXPECT_FALSE(writePlotDataFile(plot, (dir / "missing" / "x.dat").c_str()));
    fs::remove_all(dir);
}

// The step keeps each plot's inputs worked out between steps: what it stores
// must still follow the cells as they change, within a run and between runs.
TEST_F(PlotBlockTest, SamplesFollowTheirCellsAsTheyChange) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed axes" : "growing axes");
        sources.clear();
        Node *plot = plotWith(2);
        PlotRecord *p = rec(plot);
        if (fixed) {
            p->plotFlags |= PLOT_FIXED_BOUNDS;
            p->yBounds = {-1, 1, 1};
        }
        startPlot(plot, 0);
        step(plot, {0.5, -0.5}, true);
        step(plot, {0.25, -0.25});
        // Another source on input 2 in the middle of the run.
        Node *other = make("const");
        other->output.type = T_DOUBLE;
        other->output.v.d = 0.75;
        link(other, plot, 2);
        bindNodeInputs(plot);
        // The -0.125 goes to sources[1], which no longer feeds the plot; trace 1 must take 0.75
        // from the new source instead.
        step(plot, {0.125, -0.125});
        // A cell whose type changes: an integer is still a sample, a string is none.
        sources[0]->output.type = T_INT;
        sources[0]->output.v.i = 3;
        // Called directly, since step would write a double over the integer.
        stepPlot(plot);
        sources[0]->output.type = T_STRING;
        stepPlot(plot);
        sources[0]->output.type = T_DOUBLE;
        // Feeds input 1 only. Trace 0 missed the string step and ends with five samples, while
        // trace 1 went on through it and has six.
        step(plot, {-0.5});
        const DList &a = p->traces[0].samples, &b = p->traces[1].samples;
        ASSERT_EQ(a.count, 5u);
        ASSERT_EQ(b.count, 6u);
        EXPECT_EQ(std::vector<double>(a.values, a.values + a.count),
                  (std::vector<double>{0.5, 0.25, 0.125, 3, -0.5}));
        EXPECT_EQ(std::vector<double>(b.values, b.values + b.count),
                  (std::vector<double>{-0.5, -0.25, 0.75, 0.75, 0.75, 0.75}));
        // The integer outside the bounds grew the axis unless it is fixed.
        if (fixed)
            EXPECT_DOUBLE_EQ(p->yBounds.high, 1);
        else
            EXPECT_GE(p->yBounds.high, 3);

        // The next run, with input 1 now from the second source.
        link(other, plot, 1);
        bindNodeInputs(plot);
        startPlot(plot, 0);
        other->output.v.d = -0.75;
        step(plot, {}, true);
        step(plot, {});
        ASSERT_EQ(a.count, 2u);
        EXPECT_DOUBLE_EQ(a.values[1], -0.75);
        EXPECT_DOUBLE_EQ(b.values[1], -0.75);
    }
}


// What a step asks of the plot's window: new samples drawn in (mode 3) when
// it has a window, a whole repaint when an axis grew, nothing without one.
std::vector<int> windowCalls; // 3: new samples; -1: invalidated

TEST_F(PlotBlockTest, StepsShowTheirNewSamplesInAWindowOnly) {
    // The reference applies to hooks alone; saved is a copy, used to put the original hooks back
    // at the end.
    PlotWindowHooks &hooks = plotWindowHooks(), saved = hooks;
    hooks.invalidate = [](Node *, bool) { windowCalls.push_back(-1); };
    hooks.repaint = [](Node *, int mode) { windowCalls.push_back(mode); };
    int marker = 0;
    // A non-null handle that is no real window; it is taken off the plot again once the steps are
    // done.
    const TnWindow handle = reinterpret_cast<TnWindow>(&marker);
    enum { NONE, RECORD, BLOCK } windows[] = {NONE, RECORD, BLOCK};
    for (auto where : windows) {
        SCOPED_TRACE(where == NONE ? "no window" : where == RECORD ? "the plot's window" : "the block's window");
        sources.clear();
        Node *plot = plotWith(3);
        PlotRecord *p = rec(plot);
        startPlot(plot, 0);
        // The first pass sets the axis before a window is attached, and its calls are cleared, so
        // only the three steps that follow are recorded.
        step(plot, {0.5, -0.5, 1}, true);
        p->window = where == RECORD ? handle : nullptr;
        plot->window = where == BLOCK ? handle : nullptr;
        windowCalls.clear();
        step(plot, {0.25, -0.25, 0.5});   // inside the bounds
        step(plot, {0.25, -0.25, 4});     // the last one grows the axis
        sources[1]->output.type = T_STRING; // the middle one carries no sample
        step(plot, {0.125, 0, 0.75});
        sources[1]->output.type = T_DOUBLE;
        p->window = nullptr;
        plot->window = nullptr;
        // With a window, the growing step asks for the repaint alone, without a mode 3 call.
        // Without one, growth still calls invalidate and the two steps inside the bounds call
        // nothing.
        EXPECT_EQ(windowCalls, where == NONE ? std::vector<int>{-1} : (std::vector<int>{3, -1, 3}));
        const DList &last = p->traces[2].samples;
        ASSERT_EQ(last.count, 4u);
        EXPECT_DOUBLE_EQ(last.values[3], 0.75) << "the input after one without a sample";
        EXPECT_EQ(p->traces[1].samples.count, 3u);
    }
    hooks = saved;
}


// Plots of a large diagram: one far down the list makes room for its
// inputs after those of the first were worked out; the first goes on as
// before.
TEST_F(PlotBlockTest, PlotsFarApartInTheDiagramKeepTheirInputsApart) {
    Node *first = plotWith(2);
    std::vector<Node *> firstSources = sources;
    ASSERT_GT(first->id, 0u) << "the fixture's blocks are in the diagram's list";
    Node *far = nullptr;
    while (!far || far->id < first->id + 200) far = make("const");
    sources.clear();
    Node *last = plotWith(1);
    startPlot(first, 0);
    startPlot(last, 0);
    // step writes through sources, so each swap brings in the blocks of the plot stepped next.
    sources.swap(firstSources);
    step(first, {0.5, -0.5});
    sources.swap(firstSources);
    step(last, {2});
    sources.swap(firstSources);
    for (int n = 0; n < 3; ++n) step(first, {0.25, -0.25});
    const PlotRecord *a = rec(first), *b = rec(last);
    EXPECT_EQ(a->traces[0].samples.count, 4u);
    EXPECT_EQ(a->traces[1].samples.count, 4u);
    // The first plot has two inputs; a sample in a third trace would mean that the other plot's
    // inputs had mixed with its own.
    EXPECT_EQ(a->traces[2].samples.count, 0u);
    EXPECT_DOUBLE_EQ(a->traces[1].samples.values[3], -0.25);
    EXPECT_EQ(b->traces[0].samples.count, 1u);
}

} // namespace
