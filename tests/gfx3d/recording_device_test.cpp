/*
 * Checks the device that stands in for a real one in drawing tests: it keeps the state it is
 * given, logs calls as text and enforces the rules for scenes. Calls that break a rule return an
 * error code. Tests can also mark the device lost or make a chosen call fail, to reach error paths
 * without hardware.
 */
#include "platform/gfx3d/recording_device.h"

#include <gtest/gtest.h>

using namespace gfx3d;

TEST(RecordingDevice, KeepsStateAndLogsCalls) {
    RecordingDevice dev(0, 5);
    // A back buffer size of zero is raised to one; reset does the same for the height further
    // down.
    EXPECT_EQ(dev.backBufferWidth(), 1);
    dev.setRenderState(kRsLighting, 0);
    dev.lightEnable(2, true);
    dev.setTransform(TransformKind::View, matrixTranslation(1, 2, 3));
    Matrix view;
    dev.getTransform(TransformKind::View, &view);
    // With row vectors the translation sits in the bottom row, so this entry is the z offset.
    EXPECT_EQ(view.m[3][2], 3);
    EXPECT_EQ(dev.renderState(kRsLighting), 0u);
    EXPECT_TRUE(dev.isLightEnabled(2));
    EXPECT_FALSE(dev.isLightEnabled(1));
    Light light;
    ASSERT_EQ(dev.getLight(2, &light), kOk);
    EXPECT_EQ(light.diffuse.r, 1); // an enabled unset light is white
    EXPECT_EQ(dev.calls("lightEnable"), std::vector<std::string>{"lightEnable 2 1"});
}

TEST(RecordingDevice, ScenesAndDrawingFollowTheirRules) {
    RecordingDevice dev;
    Vertex v[3];
    // Index 3 is one past the three vertices, so the draw must be refused.
    uint32_t badIndex[] = {0, 1, 3};
    EXPECT_EQ(dev.drawPrimitive(PrimitiveType::TriangleList, v, {}, 0), kInvalidCall); // outside a scene
    ASSERT_EQ(dev.beginScene(), kOk);
    EXPECT_EQ(dev.beginScene(), kInvalidCall);
    EXPECT_EQ(dev.drawPrimitive(PrimitiveType::TriangleList, v, badIndex, 0), kInvalidCall);
    // An empty index list draws the vertices in order. This is the only accepted draw, so the
    // count below is 3.
    EXPECT_EQ(dev.drawPrimitive(PrimitiveType::TriangleList, v, {}, kVertexNormal), kOk);
    EXPECT_EQ(dev.drawnVertices, 3u);
    EXPECT_EQ(dev.endScene(), kOk);
    // A lost device refuses new scenes until reset succeeds.
    dev.markLost();
    EXPECT_EQ(dev.testCooperativeLevel(), kDeviceNotReset);
    EXPECT_EQ(dev.beginScene(), kDeviceLost);
    EXPECT_EQ(dev.reset(10, 0), kOk);
    EXPECT_EQ(dev.backBufferHeight(), 1);
    EXPECT_EQ(dev.testCooperativeLevel(), kOk);
}

TEST(RecordingDevice, InjectedFailureStopsTheCall) {
    RecordingDevice dev;
    // The hook sees the same text as the log, so it can pick out one call by its arguments. Light
    // 0 goes through; light 1 fails and must stay off.
    dev.failWith = [](const std::string &call) { return call == "lightEnable 1 1" ? kFail : kOk; };
    EXPECT_EQ(dev.lightEnable(0, true), kOk);
    EXPECT_EQ(dev.lightEnable(1, true), kFail);
    EXPECT_FALSE(dev.isLightEnabled(1));
}

// Lists use fixed corners per primitive, while strips share them: 4 joined lines need 4 + 1
// corners and 2 strip triangles 2 + 2. Zero primitives give 0, not the 2 extra corners of a fan.
TEST(PrimitiveCount, CornersPerPrimitiveType) {
    struct Case {
        PrimitiveType type;
        size_t primitives, corners;
    } cases[] = {
        {PrimitiveType::PointList, 4, 4},    {PrimitiveType::LineList, 4, 8},
        {PrimitiveType::LineStrip, 4, 5},    {PrimitiveType::TriangleList, 2, 6},
        {PrimitiveType::TriangleStrip, 2, 4}, {PrimitiveType::TriangleFan, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(primitiveVertexCount(c.type, c.primitives), c.corners);
}
