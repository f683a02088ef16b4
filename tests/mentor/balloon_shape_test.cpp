// Balloon geometry and the arrow tracker's drag rules, without windows.
#include "mentor/balloon_shape.h"

#include <gtest/gtest.h>

TEST(BalloonShape, ArrowFromEveryOrientation) {
    struct Case {
        int orientation;
        BPoint base, tip;
    };
    // Box (100, 100)-(300, 200), arrow length 40, width 14 (h = 7, t = 22).
    const Case cases[] = {
        {0, {106, 106}, {77, 77}},   {1, {293, 106}, {321, 77}}, {2, {293, 193}, {321, 221}},
        {3, {106, 193}, {77, 221}},  {4, {200, 101}, {200, 61}}, {5, {299, 150}, {339, 150}},
        {6, {200, 199}, {200, 239}}, {7, {101, 150}, {61, 150}},
    };
    for (const Case &c : cases) {
        BalloonShape s;
        s.setGeometry({100, 100}, 200, 100, 40, 14, c.orientation, true);
        EXPECT_EQ(s.base, c.base) << c.orientation;
        EXPECT_EQ(s.tip, c.tip) << c.orientation;
        EXPECT_EQ(s.halfWidth, 7);
    }
    BalloonShape s;
    s.setGeometry({100, 100}, 200, 100, 40, 14, 5, true);
    s.computeWindowRect();
    EXPECT_EQ(s.windowRect, (BRect{90, 90, 363, 210}));

    // An unknown code keeps base and tip.
    s.setGeometry({0, 0}, 50, 50, 40, 14, 9, true);
    EXPECT_EQ(s.base, (BPoint{299, 150}));
    EXPECT_EQ(s.orientation, 9);
}

TEST(BalloonShape, ArrowPolygon) {
    BalloonShape s;
    s.setGeometry({100, 100}, 200, 100, 40, 14, 5, true);
    auto p = s.arrowPolygon(s.base, s.tip);
    // Shaft 2h wide, head 4h wide and 3h long, ending at the tip.
    EXPECT_EQ(p[0], (BPoint{299, 143}));
    EXPECT_EQ(p[1], (BPoint{318, 143}));
    EXPECT_EQ(p[2], (BPoint{318, 136}));
    EXPECT_EQ(p[3], s.tip);
    EXPECT_EQ(p[4], (BPoint{318, 164}));
    EXPECT_EQ(p[6], (BPoint{299, 157}));
    // Width 1: h = 0, the outline collapses onto the line.
    s.setGeometry({100, 100}, 200, 100, 40, 1, 5, true);
    for (const BPoint &q : s.arrowPolygon(s.base, s.tip)) EXPECT_EQ(q.y, 150);
}

TEST(BalloonShape, EdgeArrowKeepsToItsEdge) {
    BalloonShape s;
    s.setGeometry({100, 100}, 200, 100, 40, 14, 4, true); // base (200, 101)
    // Moved: the arrow travels with the box.
    BRect moved{130, 90, 330, 190};
    s.followBoxChange(s.box, moved);
    EXPECT_EQ(s.base, (BPoint{230, 91}));
    EXPECT_EQ(s.tip, (BPoint{230, 51}));
    // Narrowed so the base falls off the right end: pulled back to far - h.
    BRect narrowed{130, 90, 200, 190};
    s.followBoxChange(moved, narrowed);
    EXPECT_EQ(s.base, (BPoint{193, 91}));
    EXPECT_EQ(s.tip, (BPoint{193, 51}));
    EXPECT_TRUE(s.hasArrow);
    // Narrower than the arrow: dropped, and widening does not bring it back.
    BRect tiny{130, 90, 140, 190};
    s.followBoxChange(narrowed, tiny);
    EXPECT_FALSE(s.hasArrow);
    s.followBoxChange(tiny, narrowed);
    EXPECT_FALSE(s.hasArrow);

    // A corner arrow follows its two sides, and goes when the box gets too small.
    BalloonShape c;
    c.setGeometry({100, 100}, 200, 100, 40, 14, 2, true);
    c.followBoxChange(c.box, {100, 100, 320, 230});
    EXPECT_EQ(c.base, (BPoint{313, 223}));
    c.followBoxChange(c.box, {100, 100, 110, 230});
    EXPECT_FALSE(c.hasArrow);
}

TEST(BalloonShape, ScaleKeepsEdgeBaseOnEdge) {
    BalloonShape s;
    s.setGeometry({100, 100}, 200, 100, 40, 14, 6, true); // base (200, 199)
    s.scale(2, 1.5);
    EXPECT_EQ(s.box, (BRect{200, 150, 600, 300}));
    EXPECT_EQ(s.base, (BPoint{400, 299}));
    EXPECT_EQ(s.tip, (BPoint{400, 358}));
}

namespace {
CArrowTracker trackerFor(int orientation) {
    BalloonShape s;
    s.setGeometry({100, 100}, 200, 100, 40, 14, orientation, true);
    CArrowTracker t(s.base, s.tip, s.halfWidth, 8);
    t.box = s.box;
    t.orientation = orientation;
    return t;
}
} // namespace

TEST(ArrowTracker, HandlesAndSectors) {
    CArrowTracker t = trackerFor(4);
    EXPECT_EQ(t.baseHandleRect(), (BRect{196, 97, 204, 105}));
    EXPECT_EQ(t.tipHandleRect(), (BRect{196, 65, 204, 73}));
    EXPECT_EQ(t.hitTest({200, 101}), 4);
    EXPECT_EQ(t.hitTest({200, 68}), 8);
    EXPECT_EQ(t.hitTest({250, 150}), -1);
    const struct {
        BPoint p;
        int sector;
    } sectors[] = {{{101, 101}, 0}, {{101, 150}, 7}, {{101, 199}, 3}, {{200, 101}, 4},
                   {{200, 199}, 6}, {{299, 101}, 1}, {{299, 150}, 5}, {{299, 199}, 2}};
    for (const auto &s : sectors) EXPECT_EQ(t.sectorOf(s.p), s.sector) << s.p.x << ',' << s.p.y;
    EXPECT_EQ(arrowHitCursor(0), BalloonCursor::SizeNESW);
    EXPECT_EQ(arrowHitCursor(5), BalloonCursor::SizeNS);
    EXPECT_EQ(arrowHitCursor(8), BalloonCursor::SizeAll);
}

TEST(ArrowTracker, TopEdgeDragTurnsIntoACorner) {
    CArrowTracker t = trackerFor(4);
    t.beginDrag(4, {200, 101});
    ASSERT_TRUE(t.dragStep({150, 101}));
    EXPECT_EQ(t.base, (BPoint{150, 101}));
    EXPECT_EQ(t.tip, (BPoint{150, 61}));
    // Past the left end (base.x - h + dx < left + 15): the corner type,
    // nothing moves in that step.
    ASSERT_TRUE(t.dragStep({110, 101}));
    EXPECT_EQ(t.dragType(), 0);
    EXPECT_EQ(t.dragCursor(), BalloonCursor::SizeNESW);
    EXPECT_EQ(t.base, (BPoint{150, 101}));
    // The next moves follow the arc: at 45 degrees the base sits on it.
    ASSERT_TRUE(t.endDrag({100, 100}));
    EXPECT_EQ(t.orientation, 0);
    EXPECT_EQ(t.base, (BPoint{106, 106}));
    EXPECT_EQ(t.tip, (BPoint{77, 77}));
}

TEST(ArrowTracker, CornerDragPastTheFarSideIsCancelled) {
    CArrowTracker t = trackerFor(0);
    BPoint base = t.base, tip = t.tip;
    t.beginDrag(0, base);
    ASSERT_TRUE(t.dragStep({100, 100}));
    EXPECT_FALSE(t.dragStep({150, 190})); // y > bottom - r
    EXPECT_FALSE(t.dragging());
    EXPECT_EQ(t.base, base);
    EXPECT_EQ(t.tip, tip);
    EXPECT_EQ(t.orientation, 0);
}

TEST(ArrowTracker, TipDragChangesTheLengthLaterDragsUse) {
    CArrowTracker t = trackerFor(5);
    t.beginDrag(8, t.tip);
    ASSERT_TRUE(t.endDrag({t.tip.x + 20, t.tip.y}));
    EXPECT_EQ(t.tip, (BPoint{359, 150}));
    EXPECT_EQ(t.orientation, 5);
    t.beginDrag(5, t.base);
    ASSERT_TRUE(t.endDrag({299, 160}));
    EXPECT_EQ(t.base, (BPoint{299, 160}));
    EXPECT_EQ(t.tip, (BPoint{359, 160}));
    // Esc or the right button: the arrow stays as it was.
    t.beginDrag(5, t.base);
    ASSERT_TRUE(t.dragStep({299, 170}));
    t.cancelDrag();
    EXPECT_EQ(t.base, (BPoint{299, 160}));
}
