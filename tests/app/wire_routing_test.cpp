// The router's point lists: straight wires, the four runs chosen by the
// tabs' sides and the direction of the target, mirrored tabs and stagger.
#include "tarnis32/app/wires.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace tn::ui {
// Declared in the namespace of DcPoint because the comparison of two std::vector<DcPoint> finds it
// only through the argument's namespace.
bool operator==(const DcPoint &a, const DcPoint &b) {
    return a.x == b.x && a.y == b.y;
}
// GoogleTest finds this the same way and prints failed point lists as coordinates instead of raw
// bytes.
void PrintTo(const DcPoint &p, std::ostream *os) {
    *os << "(" << p.x << "," << p.y << ")";
}
} // namespace tn::ui

namespace {

using tn::ui::DcPoint;

// Odd values are the left and right sides, even ones top and bottom; the sweep over side pairs
// below relies on this through c % 2 and d % 2.
enum { TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3 };

struct RouteCase {
    const char *what;
    int shape;
    int outSide;
    int inSide;
    DcPoint from;
    DcPoint to;
    // Stagger in pixels, which moves a run aside from its normal place.
    int offset;
    std::vector<DcPoint> points;
};

// An output normally faces right and an input left; the table sets these flags for an output on
// the left and an input on the right.
constexpr int kInMirrored = WIRE_SHAPE_IN_MIRRORED;
constexpr int kOutMirrored = WIRE_SHAPE_OUT_MIRRORED;
constexpr int kVertical = WIRE_SHAPE_OUT_VERTICAL | WIRE_SHAPE_IN_VERTICAL;

// Routed lists start one pixel back from the output point and end two pixels past the input point;
// the straight line has neither step. A middle run lies halfway plus the stagger: (100 + 200) / 2
// + 3 = 153, or 150 - 3 = 147 when mirrored. It stays between the two ends, so from 100 to 104 a
// stagger of 9 stops at 104 and -9 at 100. A dog-leg steps out by the stagger at both ends, to 103
// and 37, and crosses at the middle height, (50 + 90) / 2 = 70.
const RouteCase kRoutes[] = {
    {"straight line",
     WIRE_SHAPE_STRAIGHT,
     RIGHT,
     LEFT,
     {10, 10},
     {50, 40},
     3,
     {{10, 10}, {50, 40}}},
    {"target right and lower: middle run plus stagger",
     0,
     RIGHT,
     LEFT,
     {100, 50},
     {200, 100},
     3,
     {{99, 50}, {153, 50}, {153, 100}, {200, 100}, {202, 100}}},
    {"stagger never passes the midpoint",
     0,
     RIGHT,
     LEFT,
     {100, 50},
     {104, 80},
     9,
     {{99, 50}, {104, 50}, {104, 80}, {104, 80}, {106, 80}}},
    {"negative stagger clamped to the midpoint",
     0,
     RIGHT,
     LEFT,
     {100, 50},
     {104, 80},
     -9,
     {{99, 50}, {100, 50}, {100, 80}, {104, 80}, {106, 80}}},
    {"target behind: dog-leg through the middle height",
     0,
     RIGHT,
     LEFT,
     {100, 50},
     {40, 90},
     3,
     {{99, 50}, {103, 50}, {103, 70}, {37, 70}, {37, 90}, {42, 90}}},
    {"dog-leg on one level has no middle",
     0,
     RIGHT,
     LEFT,
     {100, 50},
     {40, 50},
     3,
     {{99, 50}, {40, 50}, {42, 50}}},
    {"same side, target behind: vertical run",
     kInMirrored,
     RIGHT,
     RIGHT,
     {100, 50},
     {80, 90},
     3,
     {{99, 50}, {103, 50}, {103, 90}, {80, 90}, {78, 90}}},
    {"vertical run without stagger starts straight down",
     kInMirrored,
     RIGHT,
     RIGHT,
     {100, 50},
     {80, 90},
     0,
     {{99, 50}, {100, 90}, {80, 90}, {78, 90}}},
    {"same side, target ahead: horizontal run",
     kInMirrored,
     RIGHT,
     RIGHT,
     {100, 50},
     {150, 90},
     3,
     {{99, 50}, {153, 50}, {153, 90}, {148, 90}}},
    {"mirrored tabs, target to the left: middle run",
     kOutMirrored | kInMirrored,
     LEFT,
     RIGHT,
     {200, 50},
     {100, 80},
     3,
     {{201, 50}, {147, 50}, {147, 80}, {100, 80}, {98, 80}}},
    {"mirrored tabs, target to the right: dog-leg",
     kOutMirrored | kInMirrored,
     LEFT,
     RIGHT,
     {100, 50},
     {200, 80},
     3,
     {{101, 50}, {97, 50}, {97, 65}, {203, 65}, {203, 80}, {198, 80}}},
    {"top to bottom, target below: middle run",
     kVertical,
     TOP,
     BOTTOM,
     {50, 10},
     {80, 100},
     0,
     {{50, 9}, {65, 10}, {65, 100}, {80, 100}, {82, 100}}},
    {"top to bottom, target above: dog-leg",
     kVertical,
     TOP,
     BOTTOM,
     {50, 100},
     {80, 10},
     0,
     {{50, 99}, {50, 100}, {50, 55}, {80, 55}, {80, 10}, {82, 10}}},
    {"right into a top tab below: horizontal run",
     WIRE_SHAPE_IN_VERTICAL,
     RIGHT,
     TOP,
     {100, 50},
     {150, 90},
     0,
     {{99, 50}, {150, 50}, {150, 90}, {152, 90}}},
    {"right into a top tab behind and above: vertical run",
     WIRE_SHAPE_IN_VERTICAL,
     RIGHT,
     TOP,
     {100, 50},
     {60, 20},
     0,
     {{99, 50}, {100, 20}, {60, 20}, {62, 20}}},
    {"bottom to bottom above: horizontal run",
     kVertical,
     BOTTOM,
     BOTTOM,
     {50, 100},
     {80, 60},
     0,
     {{50, 99}, {80, 100}, {80, 60}, {82, 60}}},
    {"left into a bottom tab ahead: dog-leg",
     kOutMirrored | WIRE_SHAPE_IN_VERTICAL,
     LEFT,
     BOTTOM,
     {100, 50},
     {150, 90},
     0,
     {{101, 50}, {100, 50}, {100, 70}, {150, 70}, {150, 90}, {152, 90}}},
};

TEST(WireRouting, PointListsPerShape) {
    // EXPECT keeps the loop going after a mismatch, so one run reports every wrong shape by its
    // description.
    for (const RouteCase &c : kRoutes)
        EXPECT_EQ(routeWirePoints(c.from, c.to, c.shape, c.outSide, c.inSide, c.offset), c.points)
            << c.what;
}

// Every routed wire is made of horizontal and vertical pieces (give or take
// the one-pixel step off the output tab), and ends inside the input tab.
// Stagger only applies between side tabs.
TEST(WireRouting, RightAnglesAndEndsForEverySidePair) {
    // Seen from the start at (160, 160), one target in each diagonal direction and one on the
    // start itself, a wire of no length.
    const DcPoint targets[] = {{300, 300}, {20, 300}, {300, 20}, {20, 20}, {160, 160}};
    for (int c = 0; c < 4; ++c)
        for (int d = 0; d < 4; ++d)
            for (const DcPoint &to : targets)
                for (int offset : {0, 6}) {
                    if (offset && (c % 2 == 0 || d % 2 == 0)) continue;
                    // The vertical flags follow from the sides: right to top, 1 and 0, sets only
                    // the input's flag. The mirror flags stay off for all sixteen pairs.
                    int shape = (c % 2 == 0 ? WIRE_SHAPE_OUT_VERTICAL : 0) |
                                (d % 2 == 0 ? WIRE_SHAPE_IN_VERTICAL : 0);
                    auto points = routeWirePoints({160, 160}, to, shape, c, d, offset);
                    // Must be an ASSERT, since back() below needs a point that exists.
                    ASSERT_GE(points.size(), 2u);
                    // The smaller of the two distances may be at most 1. From (50, 9) to (65, 10)
                    // it is 1 and passes; a truly slanted piece fails.
                    for (size_t i = 1; i < points.size(); ++i)
                        EXPECT_LE(std::min(std::abs(points[i].x - points[i - 1].x),
                                           std::abs(points[i].y - points[i - 1].y)),
                                  1)
                            << "sides " << c << "," << d << " to " << to.x << "," << to.y
                            << " piece " << i;
                    EXPECT_EQ(points.back().y, to.y);
                    // Either direction is accepted, as the last step of two pixels may go left or
                    // right.
                    EXPECT_EQ(std::abs(points.back().x - to.x), 2);
                }
}

} // namespace
