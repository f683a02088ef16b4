/*
 * Drives the trackball with screen points and checks where they land on the unit sphere, what
 * rotation a drag gives and how drags add up until a reset. Points are scaled by the size given to
 * SetWindow, so a test sets the window before it drags. A drag runs BeginDrag, Drag, EndDrag, and
 * GetRotationMatrix gives the accumulated turn.
 */
#include "tarnis32/view3d/trackball.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace gfx3d;

namespace {

// The angle the rotation matrix turns the vector by.
float turnAngle(const Matrix &m, const Vector3 &v) {
    Vector3 r = vec3TransformNormal(v, m);
    // Rounding can push the dot product just past 1, where acos returns NaN, hence the clamp
    // below. The result equals the full rotation angle only for a vector perpendicular to the
    // axis.
    float c = vec3Dot(vec3Normalize(r), vec3Normalize(v));
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

} // namespace

TEST(Trackball, SpherePointsInsideAndOutsideTheBall) {
    CTrackball ball;
    ball.SetWindow(200, 100, 1.0f); // radius 50 around (100, 50)
    struct Case {
        int x, y;
        Vector3 expected;
    } cases[] = {
        {100, 50, {0, 0, 1}},   // centre
        {50, 50, {1, 0, 0}},    // left rim: x is mirrored
        {100, 100, {0, 1, 0}},  // lower rim: y grows downward
        {0, 50, {1, 0, 0}},     // outside: pulled onto the rim, z = 0
        {200, 150, {-std::sqrt(0.5f), std::sqrt(0.5f), 0}},
    };
    // For (200, 150) the scaled offset is (-2, 2), beyond the ball, so it is divided by its length
    // to give (-0.707, 0.707, 0).
    for (const Case &c : cases) {
        Vector3 v;
        ball.ScreenToSphere(&v, &c.x, &c.y);
        EXPECT_NEAR(v.x, c.expected.x, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(v.z, c.expected.z, 1e-6f) << c.x << "," << c.y;
    }
}

TEST(Trackball, CentreToRimTurnsHalfAround) {
    CTrackball ball;
    ball.SetWindow(100, 100, 0.85f);
    // The radius is 42.5, so y = 100 lies outside and maps to the rim. Centre and rim are 90
    // degrees apart on the sphere, and the drag turns by twice that arc.
    int x0 = 50, y0 = 50, x1 = 50, y1 = 100;
    ball.BeginDrag(&x0, &y0);
    ball.Drag(&x1, &y1);
    Matrix m;
    ball.GetRotationMatrix(&m);
    EXPECT_NEAR(turnAngle(m, {0, 0, 1}), std::numbers::pi_v<float>, 1e-4f);
    // The axis is x: x stays.
    Vector3 x = vec3TransformNormal({1, 0, 0}, m);
    EXPECT_NEAR(x.x, 1, 1e-5f);
}

TEST(Trackball, RotationsCarryOverDragsAndResetClears) {
    CTrackball ball;
    ball.SetWindow(100, 100, 1.0f);
    // An offset of 25 on a radius of 50 is a 30 degree arc, so one drag turns 60 degrees and two
    // turn 120. The sum must stay under 180, beyond which acos would report a smaller angle.
    int cx = 50, cy = 50, rx = 75, ry = 50;
    Matrix m;
    ball.Drag(&rx, &ry); // not dragging: nothing
    ball.GetRotationMatrix(&m);
    EXPECT_TRUE(isIdentity(m));
    ball.BeginDrag(&cx, &cy);
    ball.Drag(&rx, &ry);
    ball.EndDrag();
    Matrix first;
    ball.GetRotationMatrix(&first);
    ball.BeginDrag(&cx, &cy);
    ball.Drag(&rx, &ry);
    ball.GetRotationMatrix(&m);
    // Two equal drags turn twice as far as one.
    float one = turnAngle(first, {0, 0, 1}), two = turnAngle(m, {0, 0, 1});
    EXPECT_GT(one, 0.1f);
    EXPECT_NEAR(two, 2 * one, 1e-4f);
    ball.Reset();
    ball.GetRotationMatrix(&m);
    EXPECT_TRUE(isIdentity(m));
    EXPECT_FALSE(ball.dragging);
}

TEST(Trackball, NoWindowYetMapsToCentre) {
    CTrackball ball;
    int x = 10, y = 10;
    Vector3 v;
    ball.ScreenToSphere(&v, &x, &y);
    EXPECT_EQ(v.z, 1);
}
