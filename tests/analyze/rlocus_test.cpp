// The root locus: branch points against the closed-form roots, the branch
// each zero ends, the plot and its read-out record, the command's bounds.
#include "analyze_fixture.h"

#include "analyze/rlocus.h"
#include "tnplot.h"

#include <cmath>

namespace {

using anl::Complex;
using anl::RangeRecord;
using anltest::AnalyzeFixture;
using tn::ui::FakeDlgHandle;

class RootLocusTest : public AnalyzeFixture {};

// Every stored gain's branch points are the roots of den + K k0 num.
TEST_F(RootLocusTest, BranchesOfAFixedRangeAreTheClosedLoopRootsAndMeetAtMinusOne) {
    // 1 / (s (s + 2)): s^2 + 2 s + K.
    RangeRecord range{50, 0, 100};
    Node *plot = anl::makeRootLocusPlot(2, 50);
    // Coefficients run from the constant term up, so {0, 2, 1} is 2 s + s^2. The poles are passed
    // as well, and they are the branch points at K = 0.
    double extent = anl::rootLocus(plot, {1}, {0, 2, 1}, 1, {}, {Complex(0, 0), Complex(-2, 0)},
                                   range, false);
    const anl::RootLocusData &d = anl::lastRootLocus();
    ASSERT_EQ(d.gains.size(), 50u);
    EXPECT_EQ(d.gains.front(), 0);
    EXPECT_EQ(d.gains.back(), 100);
    for (size_t j = 0; j < d.gains.size(); ++j) {
        double k = d.gains[j];
        // The roots are -1 ± sqrt(1 - K). The square root is taken of a Complex because 1 - K
        // turns negative past K = 1; K = 5 gives -1 ± 2j.
        Complex root = std::sqrt(Complex(1 - k, 0));
        std::vector<Complex> want = {-1.0 + root, -1.0 - root};
        std::vector<Complex> got = {d.branch[0][j], d.branch[1][j]};
        // Which of the two roots a branch holds is left open, above all after they meet at -1, so
        // either pairing passes.
        bool direct = std::abs(got[0] - want[0]) < 1e-9 && std::abs(got[1] - want[1]) < 1e-9;
        bool swapped = std::abs(got[0] - want[1]) < 1e-9 && std::abs(got[1] - want[0]) < 1e-9;
        EXPECT_TRUE(direct || swapped) << "K " << k << ": " << got[0] << got[1];
        if (k > 1) {
            EXPECT_NEAR(got[0].real(), -1, 1e-9);
            EXPECT_NEAR(got[1].real(), -1, 1e-9);
        }
    }
    // The extent is the largest coordinate, not the largest modulus: at K = 100 the roots are -1 ±
    // 9.95j, whose modulus would be 10.
    EXPECT_NEAR(extent, std::sqrt(99.0), 1e-9);
    // The plot: one over-plot trace per branch, the read-out's record.
    auto *rec = static_cast<PlotRecord *>(plot->typeRecord);
    EXPECT_STREQ(rec->title, "Root Locus-1");
    EXPECT_STREQ(rec->traces[1].label, "Closed loop poles");
    EXPECT_TRUE(rec->plotFlags & PLOT_XY);
    ASSERT_NE(rec->overPlotBuffers[0], nullptr);
    EXPECT_EQ(rec->overPlotBuffers[0][1].count, 50u);
    // The first index picks the axis, 1 being the imaginary part. Both open-loop poles are real,
    // so the branch starts at 0.
    EXPECT_EQ(rec->overPlotBuffers[1][1].values[0], 0);
    ASSERT_NE(rec->rootLocus, nullptr);
    EXPECT_EQ(rec->rootLocus->reserved, 2);
    EXPECT_EQ(rec->rootLocus->markedCount, 0);
    EXPECT_EQ(rec->rootLocus->gains[49], 100);
}

TEST_F(RootLocusTest, WithAutoRangeTheBranchThatEndsAtAZeroIsNamedFromOne) {
    // (s + 1) / (s (s + 2) (s + 4)).
    RangeRecord range{50, 0, 100};
    std::vector<Complex> zeros = {Complex(-1, 0)};
    std::vector<Complex> poles = {Complex(0, 0), Complex(-2, 0), Complex(-4, 0)};
    anl::rootLocus(nullptr, {1, 1}, {0, 8, 6, 1}, 1, zeros, poles, range, true);
    const anl::RootLocusData &d = anl::lastRootLocus();
    EXPECT_GT(d.stopGain, 10);
    ASSERT_EQ(d.zeroBranch.size(), 1u);
    int b = d.zeroBranch[0];
    // Both bounds must hold before b - 1 is used as an index; a 0 would wrap round to a huge
    // size_t.
    ASSERT_GE(b, 1);
    ASSERT_LE(b, 3);
    double mine = std::abs(d.branch[size_t(b - 1)].back() - zeros[0]);
    // The loop also meets the named branch itself, so the comparison allows equality, with a
    // little slack for rounding.
    for (const auto &other : d.branch) EXPECT_LE(mine, std::abs(other.back() - zeros[0]) + 1e-12);
    EXPECT_LT(mine, 0.1);
}

TEST_F(RootLocusTest, TheCommandClipsTheBoundsToTheExtentAndReusesItsPlot) {
    load(std::string(TN_TEST_DATA) + "/analyze/reversed_ids.tnx");
    select({"first", "second"});
    writeIni("rlocAutoRange=0\nrlocStart=0\nrlocStop=100\nrlocSteps=50\n");
    EXPECT_EQ(analyzeCmd(240), 1);
    Node *plot = anl::rememberedPlot(anl::ROOT_LOCUS);
    ASSERT_NE(plot, nullptr);
    auto *rec = static_cast<PlotRecord *>(plot->typeRecord);
    // 1 / s^2: the branches run up and down the imaginary axis to 10j.
    for (double b : {rec->xBounds.low, rec->xBounds.high, rec->yBounds.low, rec->yBounds.high}) {
        EXPECT_GE(b, -10);
        EXPECT_LE(b, 10);
    }
    // Counted after the first command has made its plot, so that the second run shows whether it
    // added any block.
    size_t count = getGlobalNodes()->count;
    writeIni("rlocAutoRange=0\nrlocStart=0\nrlocStop=100\nrlocSteps=50\nanlReusePlots=1\n");
    anl::settings().reusePlots = 1;
    EXPECT_EQ(analyzeCmd(240), 1);
    EXPECT_EQ(getGlobalNodes()->count, count);
    EXPECT_EQ(anl::rememberedPlot(anl::ROOT_LOCUS), plot);
}

} // namespace
