/*
 * Builds tiny meshes by hand and checks creation limits, computed normals, grouping of faces by
 * attribute, and edge adjacency. The expected numbers follow from the few vertices and indices
 * each test writes. Drawing goes to a recording device, whose call log shows what a subset sent.
 * The last test leaves meshes aside and checks which state that device keeps.
 */
#include "platform/gfx3d/mesh.h"
#include "platform/gfx3d/recording_device.h"

#include <gtest/gtest.h>

#include <memory>

using namespace gfx3d;

namespace {

// Passes ownership of the created mesh to the caller. A failed creation is reported but does not
// stop the test, since the fatal assertions of GoogleTest need a function returning void.
std::unique_ptr<Mesh> makeMesh(uint32_t faces, uint32_t vertices) {
    Mesh *m = nullptr;
    EXPECT_EQ(Mesh::create(faces, vertices, kFvfXyzNormalTex1, &m), kOk);
    return std::unique_ptr<Mesh>(m);
}

} // namespace

TEST(Mesh, CreationLimits) {
    Mesh *m = nullptr;
    EXPECT_EQ(Mesh::create(0, 3, kFvfXyzNormalTex1, &m), kInvalidCall);
    EXPECT_EQ(Mesh::create(1, 65536, kFvfXyzNormalTex1, &m), kInvalidCall); // 16-bit indices
    EXPECT_EQ(m, nullptr);
}

// A clockwise triangle (seen from -z, the viewer of a left-handed view) faces
// the viewer; a zero-area face adds nothing to the average.
TEST(Mesh, NormalsFollowClockwiseFrontFacesAndSkipDegenerateOnes) {
    auto m = makeMesh(2, 4);
    m->vertices[0] = {0, 0, 0};
    m->vertices[1] = {0, 1, 0};
    m->vertices[2] = {1, 0, 0};
    m->vertices[3] = {2, 0, 0};
    m->indices = {0, 1, 2, 0, 2, 3}; // the second face lies on a line
    m->computeNormals();
    // The edges (0,1,0) and (1,0,0) of the first face have the cross product (0,0,-1). Vertices 0
    // and 2 also belong to the flat face and must still come out at full length; vertex 3 belongs
    // to that face alone and is not checked.
    for (int i : {0, 1, 2}) {
        EXPECT_FLOAT_EQ(m->vertices[i].nz, -1) << i;
        EXPECT_FLOAT_EQ(m->vertices[i].nx, 0) << i;
    }
}

// The faces carry attributes 1, 0, 1. After sorting, subset 0 is the single face at position 0 and
// subset 1 the two faces from position 1, so drawing subset 1 logs 2 * 3 = 6 corners.
TEST(Mesh, AttributeSortGroupsSubsetsAndDrawsOneAtATime) {
    auto m = makeMesh(3, 4);
    m->indices = {0, 1, 2, 1, 2, 3, 0, 2, 3};
    m->attributes = {1, 0, 1};
    m->optimizeAttributeSort();
    ASSERT_EQ(m->table.size(), 2u);
    EXPECT_EQ(m->table[0].id, 0u);
    EXPECT_EQ(m->table[0].faceCount, 1u);
    EXPECT_EQ(m->table[1].faceStart, 1u);
    EXPECT_EQ(m->indices[0], 1u); // the subset-0 face moved first
    RecordingDevice dev;
    dev.beginScene();
    EXPECT_EQ(m->drawSubset(&dev, 1), kOk);
    EXPECT_EQ(dev.calls("drawPrimitive"), std::vector<std::string>{"drawPrimitive 4 6 5"});
}

TEST(Mesh, AdjacencyJoinsCornersWithinEpsilon) {
    auto m = makeMesh(2, 6);
    m->vertices[0] = {0, 0, 0};
    m->vertices[1] = {0, 1, 0};
    m->vertices[2] = {1, 0, 0};
    m->vertices[3] = {1.0005f, 0, 0}; // the same corner as 2 within 0.001
    m->vertices[4] = {0, 1, 0};
    m->vertices[5] = {1, 1, 0};
    m->indices = {0, 1, 2, 3, 4, 5};
    // The result has three entries per face, one for each edge, at face * 3 + edge. Each holds the
    // neighbouring face, or 0xFFFFFFFF where there is none.
    auto adj = m->generateAdjacency(0.001f);
    EXPECT_EQ(adj[1], 1u); // edge 1-2 of face 0 meets edge 3-4 of face 1
    EXPECT_EQ(adj[3], 0u);
    EXPECT_EQ(adj[0], 0xFFFFFFFFu);
    // With no tolerance, vertices 2 and 3 are 0.0005 apart and no longer match, so the shared edge
    // is lost although its other end still coincides.
    EXPECT_EQ(m->generateAdjacency(0.0f)[1], 0xFFFFFFFFu);
}

// States that were never set read back as defaults, here modulate for the colour operation and the
// vertex colour as diffuse source. Stage 1 is refused, while stage 0 takes its settings.
TEST(RecordingDevice, KeepsTextureStagesFormatAndTextureMatrix) {
    RecordingDevice dev;
    EXPECT_EQ(dev.textureStageState(kTssColorOp), uint32_t(kTopModulate));
    EXPECT_EQ(dev.setTextureStageState(1, kTssColorOp, kTopSelectArg1), kInvalidCall);
    dev.setTextureStageState(0, kTssTextureTransformFlags, kTtfCount2);
    dev.setFvf(kFvfXyzDiffuse);
    dev.setTransform(TransformKind::Texture0, matrixScaling(2, 2, 1));
    Matrix t;
    ASSERT_EQ(dev.getTransform(TransformKind::Texture0, &t), kOk);
    EXPECT_EQ(t.m[0][0], 2);
    EXPECT_EQ(dev.fvf(), uint32_t(kFvfXyzDiffuse));
    EXPECT_EQ(dev.renderState(kRsDiffuseMaterialSource), uint32_t(kMcsColor1));
    EXPECT_EQ(vertexFlagsOfFormat(kFvfXyzNormalDiffuseTex1), uint32_t(kVertexNormal | kVertexColor | kVertexTexCoord));
    EXPECT_EQ(dev.calls("setFvf"), std::vector<std::string>{"setFvf 66"});
}
