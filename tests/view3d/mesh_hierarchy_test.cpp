// Mesh files read through the loader: frames, materials, the bounding
// sphere and drawing, from .x texts made here.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/mesh_hierarchy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace gfx3d;

namespace {

std::string matrixText(float tx, float ty, float tz) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, %f,%f,%f,1.0;; }\n",
                  tx, ty, tz);
    return buf;
}

// A triangle mesh with the corners given, inside a frame.
std::string meshText(const char *name, const float corners[3][3], bool material) {
    std::string text = std::string("Mesh ") + name + " {\n3;\n";
    for (int i = 0; i < 3; ++i) {
        char buf[100];
        std::snprintf(buf, sizeof buf, "%f;%f;%f;%s\n", corners[i][0], corners[i][1], corners[i][2], i < 2 ? "," : ";");
        text += buf;
    }
    text += "1;\n3;0,1,2;;\n";
    if (material)
        text += "MeshMaterialList { 1; 1; 0;; Material { 1.0;0.0;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; } }\n";
    return text + "}\n";
}

// Root at x + 2 holding a child frame at y + 1 with a mesh.
std::string twoFrames(bool material) {
    const float corners[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    return "xof 0303txt 0032\nFrame Root {\n" + matrixText(2, 0, 0) + "Frame Child {\n" + matrixText(0, 1, 0) +
           meshText("Tri", corners, material) + "}\n}\n";
}

std::unique_ptr<MeshHierarchy> load(const std::string &text, std::string *error = nullptr) {
    return loadMeshFromMemory(text.data(), text.size(), "test.x", error);
}

const MeshFrame *findFrame(const MeshFrame &frame, const std::string &name) {
    if (frame.name == name) return &frame;
    for (const auto &child : frame.children)
        if (const MeshFrame *f = findFrame(*child, name)) return f;
    return nullptr;
}

} // namespace

TEST(MeshHierarchy, FramesMeshesAndMaterialsAreRead) {
    std::string error;
    auto mesh = load(twoFrames(true), &error);
    ASSERT_NE(mesh, nullptr) << error;
    const MeshFrame *child = findFrame(*mesh->root, "Child");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->parts.size(), 1u);
    const MeshPart &part = mesh->parts[child->parts[0]];
    EXPECT_EQ(part.vertices.size(), 3u);
    EXPECT_EQ(part.indices.size(), 3u);
    EXPECT_EQ(child->transformation.m[3][1], 1.0f); // the translation row, as in the file
    const Material &m = mesh->materials[part.material].material;
    EXPECT_EQ(m.diffuse.r, 1.0f);
    EXPECT_EQ(m.diffuse.g, 0.0f);
    EXPECT_EQ(m.power, 10.0f);
    EXPECT_NE(meshInfoText(*mesh).find("Vertices: 3"), std::string::npos);
}

TEST(MeshHierarchy, NoMaterialsDrawsHalfGrey) {
    auto mesh = load(twoFrames(false));
    ASSERT_NE(mesh, nullptr);
    const MeshPart &part = mesh->parts.at(0);
    EXPECT_EQ(mesh->materials.at(part.material).material.diffuse.r, 0.5f);
    EXPECT_EQ(mesh->materials.at(part.material).material.diffuse.a, 1.0f);
}

TEST(MeshHierarchy, BoundingSphereFollowsTheFrames) {
    auto mesh = load(twoFrames(true));
    ASSERT_NE(mesh, nullptr);
    // Corners (0,0,1), (1,0,1), (0,1,1) moved by (2, 1, 0).
    EXPECT_NEAR(mesh->centre.x, 2 + 1 / 3.0f, 1e-5f);
    EXPECT_NEAR(mesh->centre.y, 1 + 1 / 3.0f, 1e-5f);
    EXPECT_NEAR(mesh->centre.z, 1, 1e-5f);
    EXPECT_NEAR(mesh->radius, std::sqrt(5.0f) / 3, 1e-5f);

    // Every vertex at the origin: centre and radius 0.
    const float origin[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    auto flat = load("xof 0303txt 0032\nFrame Root {\n" + matrixText(0, 0, 0) + meshText("Dot", origin, false) + "}\n");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->radius, 0.0f);
    EXPECT_EQ(flat->centre.x, 0.0f);
}

TEST(MeshHierarchy, DrawsEachPartWithItsFrameWorld) {
    auto mesh = load(twoFrames(true));
    ASSERT_NE(mesh, nullptr);
    mesh->root->placement = matrixTranslation(0, 0, 10);
    computeWorldMatrices(*mesh->root, Matrix{});
    RecordingDevice dev;
    dev.beginScene();
    EXPECT_EQ(drawMeshHierarchy(dev, *mesh), kOk);
    dev.endScene();
    EXPECT_EQ(dev.calls("drawPrimitive"), std::vector<std::string>{"drawPrimitive 4 3 0"});
    Matrix world;
    dev.getTransform(TransformKind::World, &world);
    // Child's own move, then the root's move and its placement.
    EXPECT_EQ(world.m[3][0], 2.0f);
    EXPECT_EQ(world.m[3][1], 1.0f);
    EXPECT_EQ(world.m[3][2], 10.0f);
}

// Unreadable files are refused naming the file; a face with an index past
// the vertices is left out, so nothing drawn reaches beyond them.
TEST(MeshHierarchy, DamagedFilesAreRefusedOrTrimmed) {
    struct Case {
        std::string text;
        bool refused;
    } cases[] = {
        {"", true},
        {"not a mesh at all", true},
        {"xof 0303txt 0032\nFrame Root {\nMesh M {\n99999;\n0.0;0.0;0.0;;\n}\n}\n", true},
        {"xof 0303txt 0032\nFrame Root {\nMesh M {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n1;\n3;0,1,7;;\n}\n}\n",
         false},
    };
    for (const Case &c : cases) {
        std::string error;
        auto mesh = load(c.text, &error);
        if (c.refused) {
            EXPECT_EQ(mesh, nullptr) << c.text;
            EXPECT_EQ(error.rfind("test.x: ", 0), 0u) << error;
            continue;
        }
        ASSERT_NE(mesh, nullptr) << error;
        for (const MeshPart &part : mesh->parts)
            for (uint32_t i : part.indices) EXPECT_LT(i, part.vertices.size());
    }
}
