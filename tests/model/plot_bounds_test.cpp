/*
 * Checks how axis bounds are gathered from the traces of a plot block, and which list owns the
 * samples when runs are plotted over each other. The block tests fill the trace samples directly,
 * call the bounds or buffer functions on the node and read the outcome from its PlotRecord. The
 * automatic Y bounds are shared by all plots and survive from one call to the next.
 */
#include "test_support.h"

#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PlotBoundsTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        saved = modelHooks().destroyPlotParams;
        modelHooks().destroyPlotParams = destroyPlotParams; // the samples go with the blocks
    }
    void TearDown() override {
        // The base class goes first, while the hook is still set, so that blocks destroyed there
        // can release their samples.
        DiagramTest::TearDown();
        modelHooks().destroyPlotParams = saved;
    }
    void (*saved)(Node *) = nullptr;
    Node *plotBlock() {
        Node *node = make(KIND_PLOT, 2, 0);
        return node;
    }
    // The cast checks nothing, so the node must be a plot block.
    static PlotRecord *recordOf(Node *node) { return static_cast<PlotRecord *>(node->typeRecord); }
    static void fill(PlotTrace &trace, std::vector<double> values) {
        for (double v : values) addDListValue(&trace.samples, v);
    }
};

TEST_F(PlotBoundsTest, AutomaticBoundsCoverEveryTraceAndKeepTheLastWhenAllAreEmpty) {
    Node *node = plotBlock();
    PlotRecord *plot = recordOf(node);
    fill(plot->traces[0], {1, 4, 2});
    fill(plot->traces[1], {-3, 0.5});
    // The samples of both traces run from -3 to 4, and the high end comes out rounded to 5.
    setXYPlotBounds(node, -1, 1);
    EXPECT_DOUBLE_EQ(plot->yBounds.low, -3);
    EXPECT_DOUBLE_EQ(plot->yBounds.high, 5);
    double low, high;
    getAutoYBounds(&low, &high);
    EXPECT_DOUBLE_EQ(low, -3);
    EXPECT_DOUBLE_EQ(high, 5);

    // All traces empty: the automatic bounds stay those of the last call.
    Node *empty = plotBlock();
    setXYPlotBounds(empty, -1, 0);
    getAutoYBounds(&low, &high);
    EXPECT_DOUBLE_EQ(low, -3);
    EXPECT_DOUBLE_EQ(high, 5);
}

TEST_F(PlotBoundsTest, XTraceGoesToTheXAxisAndALogLowOfZeroBecomesAThousandthOfHigh) {
    Node *node = plotBlock();
    PlotRecord *plot = recordOf(node);
    plot->axisFlags |= PLOT_AXIS_LOG_Y;
    fill(plot->traces[0], {0, 2, 10});
    plot->traces[0].bounds = {0, 10, 1};
    fill(plot->traces[1], {0.5, 3});
    plot->traces[1].bounds = {0, 50, 1};
    // Trace 0 supplies the X axis. The Y axis takes the bounds stored in trace 1, 0 to 50, not the
    // range of its samples, and the low end becomes 50 / 1000 = 0.05.
    setXYPlotBounds(node, 0, 1);
    EXPECT_DOUBLE_EQ(plot->xBounds.low, 0);
    EXPECT_DOUBLE_EQ(plot->xBounds.high, 10);
    EXPECT_DOUBLE_EQ(plot->yBounds.low, 0.05);
    EXPECT_DOUBLE_EQ(plot->yBounds.high, 50);
}

TEST_F(PlotBoundsTest, MergeAndWiden) {
    AxisBounds target{0, 10, 1};
    AxisBounds inside{2, 8, 1}, wider{-1, 12, 1};
    // The result says whether the target had to grow.
    EXPECT_EQ(mergeBounds(&target, &inside), 0);
    EXPECT_EQ(mergeBounds(&target, &wider), 1);
    EXPECT_DOUBLE_EQ(target.low, -1);
    EXPECT_DOUBLE_EQ(target.high, 12);
    widenBounds(20, &target);
    widenBounds(-5, &target);
    widenBounds(3, &target);
    EXPECT_DOUBLE_EQ(target.low, -5);
    EXPECT_DOUBLE_EQ(target.high, 20);
}

TEST_F(PlotBoundsTest, OverPlotHistoryOfZeroRunsKeepsTwoAndIsClearedAndFreed) {
    Node *node = plotBlock();
    PlotRecord *plot = recordOf(node);
    plot->plotFlags |= PLOT_OVERPLOT;
    fill(plot->traces[0], {1, 2, 3});
    double *own = plot->traces[0].samples.values;
    ASSERT_EQ(allocOverPlotBuffers(node, 0), 1);
    EXPECT_EQ(plot->overPlotCount, 2);
    // Slot 0 takes over the trace's own array without copying it, so two lists now point to the
    // same samples.
    EXPECT_EQ(plot->overPlotBuffers[0][0].values, own);
    // Sets up a second run by hand: slot 1 gets its own array, and the trace shares that one
    // instead.
    plot->overPlotIndex = 1;
    plot->overPlotBuffers[0][1] = DList{};
    addDListValue(&plot->overPlotBuffers[0][1], 7);
    plot->traces[0].samples = plot->overPlotBuffers[0][1];

    clearOverPlot(plot);
    EXPECT_EQ(plot->traces[0].samples.count, 0u);
    EXPECT_EQ(plot->overPlotBuffers[0][0].count, 0u);
    EXPECT_EQ(plot->overPlotBuffers[0][1].count, 0u);

    // Frees the array of slot 1 and must hand the trace back the one in slot 0, or the trace would
    // keep a dangling pointer.
    clearOverPlotCopies(node);
    EXPECT_EQ(plot->overPlotIndex, -1);
    EXPECT_EQ(plot->traces[0].samples.values, own);
    EXPECT_EQ(plot->overPlotBuffers[0][1].values, nullptr);
    freeOverPlotBuffers(node);
    for (DList *slots : plot->overPlotBuffers) EXPECT_EQ(slots, nullptr);
    // Only the slots are gone. The first array still belongs to the trace.
    EXPECT_EQ(plot->traces[0].samples.values, own);
}

} // namespace
