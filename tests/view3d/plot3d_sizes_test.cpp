// The sizes of the 3D plot's trace buffers and waterfall spacing.
#include "tarnis32/view3d/plot3d_sizes.h"

#include <gtest/gtest.h>

namespace {

TEST(Plot3DSizes, TraceSamplesPerInput) {
    struct Case {
        double start, end, step;
        int maximum, inputs, samples;
    } cases[] = {
        {0, 10, 0.1, 0, 1, 101},     // one per time step, the end included
        {0, 10, 0.1, 0, 4, 101},     // each input keeps a whole run
        {0, 10, 0.1, 1000, 4, 250},  // the maximum is shared
        {0, 10, 0.1, 1000, 3, 333},
        {0, 10, 0.1, 2, 4, 1},       // never empty
        {0, 10, 0, 0, 1, 1},         // no step
        {0, 1e300, 1e-300, 0, 1, 2147483647},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plot3DTraceSamples(c.start, c.end, c.step, c.maximum, c.inputs), c.samples)
            << c.end << " " << c.step << " " << c.maximum << " " << c.inputs;
}

TEST(Plot3DSizes, WaterfallSpacingAndDepth) {
    EXPECT_NEAR(plot3DWaterfallSpacing(100, 10), 6.18f, 1e-4);
    EXPECT_NEAR(plot3DWaterfallDepth(100, 10), 55.62f, 1e-3);
    EXPECT_NEAR(plot3DWaterfallSpacing(100, 50), 1.236f, 1e-4);
    EXPECT_NEAR(plot3DWaterfallDepth(100, 50), 60.564f, 1e-3);
    EXPECT_EQ(plot3DWaterfallDepth(100, 1), 0.0f);
    EXPECT_EQ(plot3DWaterfallSpacing(100, 0), 0.0f);
}

} // namespace
