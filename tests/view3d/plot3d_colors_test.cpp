// The plot3D colour map and grid index lists, on plain buffers.
#include "tarnis32/view3d/plot3d_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

float unit(int v) { return float(v) / 255.0f; }

TEST(Plot3DColors, HlsToRgbTable) {
    struct Case {
        int hue, lum, sat;
        float r, g, b;
    } cases[] = {
        {0, 120, 240, 1, 0, 0},                         // red
        {80, 120, 240, 0, 1, 0},                        // green
        {160, 120, 240, 0, 0, 1},                       // blue
        {20, 120, 240, 1, unit(128), 0},                // a ramp step
        {200, 120, 240, 1, 0, 1},                       // a hue past 240 wraps
        {0, 120, 0, unit(128), unit(128), unit(128)},   // grey
        {40, 240, 0, 1, 1, 1},                          // white
        {0, 0, 240, 0, 0, 0},                           // black
        {160, 120, 200, unit(21), unit(21), unit(234)}, // the default map's low end
        {0, 180, 240, 1, unit(128), unit(128)},         // luminance above the middle
    };
    for (const Case &c : cases) {
        Plot3DRgb rgb = hlsToRgb(c.hue, c.lum, c.sat);
        EXPECT_FLOAT_EQ(rgb.r, c.r) << c.hue << " " << c.lum << " " << c.sat;
        EXPECT_FLOAT_EQ(rgb.g, c.g) << c.hue << " " << c.lum << " " << c.sat;
        EXPECT_FLOAT_EQ(rgb.b, c.b) << c.hue << " " << c.lum << " " << c.sat;
    }
}

TEST(Plot3DColors, HueRunsFromBlueToRedAndStaysInRange) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        double value, low, high;
        int hue;
    } cases[] = {
        {0, 0, 10, 160}, {10, 0, 10, 0}, {5, 0, 10, 80}, {2.5, 0, 10, 120},
        {3, 3, 3, 160},     // a constant colours every vertex hue 160
        {nan, 0, 10, 160},  // NaN takes the low end
        {inf, 0, 10, 0},    {-inf, 0, 10, 160}, {20, 0, 10, 0}, {-5, 0, 10, 160},
        {1, 0, inf, 160},   // a range that is not finite
    };
    for (const Case &c : cases) EXPECT_EQ(mapHue(c.value, c.low, c.high), c.hue) << c.value << " " << c.low << " " << c.high;
}

TEST(Plot3DColors, GridIndicesWindAndReverse) {
    std::vector<uint16_t> out;
    ASSERT_TRUE(writeGridIndices(2, 2, false, out));
    EXPECT_EQ(out, (std::vector<uint16_t>{1, 0, 2, 1, 2, 3}));
    ASSERT_TRUE(writeGridIndices(2, 2, true, out));
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // 3 x 4: six cells; the last cell's corner is vertex 6.
    ASSERT_TRUE(writeGridIndices(3, 4, false, out));
    ASSERT_EQ(out.size(), 36u);
    EXPECT_EQ(std::vector<uint16_t>(out.end() - 6, out.end()), (std::vector<uint16_t>{7, 6, 10, 7, 10, 11}));
    // A single row or column has no cells.
    ASSERT_TRUE(writeGridIndices(1, 5, false, out));
    EXPECT_TRUE(out.empty());
}

TEST(Plot3DColors, GridsPast16BitIndicesAreRefused) {
    std::vector<uint16_t> out{9};
    EXPECT_FALSE(writeGridIndices(256, 257, false, out)); // 65,792 vertices
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(writeGridIndices(255, 257, false, out)); // 65,535 vertices
    EXPECT_EQ(out.back(), 65534);
    EXPECT_FALSE(writeGridIndices(0, 3, false, out));
}

} // namespace
