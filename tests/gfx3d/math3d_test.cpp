/*
 * Checks the vector, matrix, quaternion and half-float routines, partly against values worked out
 * by hand and partly against each other. Most tests send a point through a matrix and compare the
 * result within a small tolerance. The quaternion tests take the matrix routines as their
 * reference, so a fault in those can show up there too. The tests share no state and can run in
 * any order.
 */
#include "platform/gfx3d/math3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace gfx3d;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectNear(const Vector3 &a, const Vector3 &b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

// Row vectors: the left matrix acts first.
TEST(Math3D, ProductAppliesLeftMatrixFirst) {
    // The point (1,0,0) turns to (0,1,0) and then moves to (10,1,0). In the other order it moves
    // to (11,0,0) first and then turns to (0,11,0).
    Matrix rotate = matrixRotationZ(kPi / 2), move = matrixTranslation(10, 0, 0);
    expectNear(vec3TransformCoord({1, 0, 0}, matrixMultiply(rotate, move)), {10, 1, 0});
    expectNear(vec3TransformCoord({1, 0, 0}, matrixMultiply(move, rotate)), {0, 11, 0});
}

// The axis rotations of a left-handed system turn clockwise looking down
// the axis toward the origin.
TEST(Math3D, AxisRotationsAreLeftHanded) {
    struct Case {
        Matrix m;
        Vector3 in, out;
    } cases[] = {
        {matrixRotationX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
        {matrixRotationY(kPi / 2), {0, 0, 1}, {1, 0, 0}},
        {matrixRotationZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case &c : cases) expectNear(vec3TransformCoord(c.in, c.m), c.out);
}

// Builds the same turn about y in two ways and compares all sixteen entries. The sine of 0.7 is
// not zero, so a turn in the wrong direction would not match.
TEST(Math3D, QuaternionMatrixMatchesAxisRotation) {
    Quaternion q = quaternionRotationAxis({0, 1, 0}, 0.7f);
    Matrix a = matrixRotationQuaternion(q), b = matrixRotationY(0.7f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-6f);
}

// q1 x q2 rotates by q1 first, as the matrices of the two do.
TEST(Math3D, QuaternionProductOrderMatchesMatrices) {
    Quaternion q1 = quaternionRotationAxis({1, 0, 0}, kPi / 2), q2 = quaternionRotationAxis({0, 0, 1}, kPi / 2);
    Matrix viaQuat = matrixRotationQuaternion(quaternionMultiply(q1, q2));
    Matrix viaMatrices = matrixMultiply(matrixRotationQuaternion(q1), matrixRotationQuaternion(q2));
    // Three different non-zero components, so that a swapped axis or a wrong sign changes the
    // result.
    Vector3 p{0.3f, -0.5f, 0.8f};
    expectNear(vec3TransformCoord(p, viaQuat), vec3TransformCoord(p, viaMatrices));
}

TEST(Math3D, InverseUndoesAndSingularFails) {
    Matrix m = matrixMultiply(matrixMultiply(matrixScaling(2, 3, 4), matrixRotationX(0.4f)),
                              matrixTranslation(1, -2, 5));
    Matrix inv;
    ASSERT_TRUE(matrixInverse(m, &inv));
    EXPECT_TRUE(isIdentity(matrixMultiply(m, inv), 1e-5f));
    // A zero scale along y flattens space, so there is no inverse. inv still holds the earlier
    // result here, which means the identity found next was written by the failing call.
    EXPECT_FALSE(matrixInverse(matrixScaling(1, 0, 1), &inv));
    EXPECT_TRUE(isIdentity(inv));
}

// Camera space looks down +z; the projection maps near to depth 0 and far to 1.
TEST(Math3D, LookAtAndPerspectiveMapDepthZeroToOne) {
    Matrix view = matrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    expectNear(vec3TransformCoord({0, 0, 0}, view), {0, 0, 10});
    expectNear(vec3TransformCoord({1, 0, 0}, view), {1, 0, 10});
    Matrix proj = matrixPerspectiveFovLH(kPi / 4, 1, 1, 100);
    EXPECT_NEAR(vec3TransformCoord({0, 0, 1}, proj).z, 0, 1e-6f);
    EXPECT_NEAR(vec3TransformCoord({0, 0, 100}, proj).z, 1, 1e-5f);
    // The box is 4 wide, 2 high and runs from z 1 to 11, so x is divided by 2, y by 1, and z
    // becomes (z - 1) / 10.
    Matrix ortho = matrixOrthoLH(4, 2, 1, 11);
    expectNear(vec3TransformCoord({2, 1, 1}, ortho), {1, 1, 0});
    expectNear(vec3TransformCoord({-2, -1, 11}, ortho), {-1, -1, 1});
}

TEST(Math3D, HalfFloatConversions) {
    struct Case {
        float value;
        unsigned short half;
    } cases[] = {
        {0.0f, 0x0000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800}, {65504.0f, 0x7BFF},
        {1e6f, 0x7C00}, {5.9604645e-8f, 0x0001}, {6.1035156e-5f, 0x0400},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
        // Infinity cannot give 1e6 back, so that row is checked one way only.
        if (c.half != 0x7C00) {
            EXPECT_FLOAT_EQ(halfToFloat(c.half), c.value) << c.value;
        }
    }
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
}
