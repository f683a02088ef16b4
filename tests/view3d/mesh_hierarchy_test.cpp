// Mesh files read through the loader: frames, materials, the bounding
// sphere and drawing, from .x texts made here.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/mesh_hierarchy.h"
#include "tarnis32/view3d/mesh_object.h"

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
    // The corners moved by (2, 1, 0): centre (7/3, 4/3, 1), radius sqrt(5)/3.
    EXPECT_EQ(meshInfoText(*mesh),
              "Center: (2.333333, 1.333333, 1.000000)\r\nRadius: 0.745356\r\nThe Number of Animation Sets: 0\r\n");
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
        // A frame name longer than the reader's name buffers.
        {"xof 0303txt 0032\nFrame " + std::string(2000, 'n') + " {\n}\n", true},
        // Control bytes inside a text file.
        {std::string("xof 0303txt 0032\nFrame Root {\n1.0\x01\0\0003 }\n", 40), true},
        // A material list holding something else than materials.
        {"xof 0303txt 0032\nFrame Root {\nMesh M {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n1;\n3;0,1,2;;\n"
         "MeshMaterialList { 1; 1; 0;; Matrial { 1.0;0.0;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; } }\n}\n}\n",
         true},
    };
    // A string before a material in its list: Assimp's own parser falls over
    // it; the reader's process stops and the file is refused all the same.
    {
        std::string error;
        std::string text =
            "xof 0303txt 0032\nFrame Root {\nMesh M {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n1;\n3;0,1,2;;\n"
            "MeshMaterialList { 1; 1; 0;; \"q\" Material { 1.0;0.0;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; } }\n}\n}\n";
        EXPECT_EQ(load(text, &error), nullptr);
        EXPECT_EQ(error.rfind("test.x: the mesh reader stopped", 0), 0u) << error;
    }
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

// ---- Skinning and animation sets --------------------------------------------

namespace {

// A triangle skinned to frame Bone; set "Slide" moves Bone along x by 1 in
// 100 ticks, set "Lift" along y; 100 ticks a second.
std::string skinnedTwoSets() {
    auto set = [](const char *name, const char *end) {
        return std::string("AnimationSet ") + name + " {\nAnimation {\n{ Bone }\nAnimationKey {\n2;\n2;\n0;3;0.0,0.0,0.0;;,\n100;3;" +
               end + ";;;\n}\n}\n}\n";
    };
    return "xof 0303txt 0032\nAnimTicksPerSecond { 100; }\nFrame Root {\n" + matrixText(0, 0, 0) +
           "Frame Bone {\n" + matrixText(0, 0, 0) + "}\nFrame Body {\n" + matrixText(0, 0, 0) +
           "Mesh Skin {\n3;\n0.0;0.0;1.0;,\n1.0;0.0;1.0;,\n0.0;1.0;1.0;;\n1;\n3;0,1,2;;\n"
           "XSkinMeshHeader { 1; 1; 1; }\n"
           "SkinWeights {\n\"Bone\";\n3;\n0,1,2;\n1.0,1.0,1.0;\n"
           "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n}\n}\n}\n}\n" +
           set("Slide", "1.0,0.0,0.0") + set("Lift", "0.0,1.0,0.0");
}

// The first corner of the drawn (blended) triangle.
Vector3 drawnCorner(const MeshHierarchy &mesh) {
    RecordingDevice dev;
    dev.beginScene();
    EXPECT_EQ(drawMeshHierarchy(dev, const_cast<MeshHierarchy &>(mesh)), kOk);
    dev.endScene();
    EXPECT_FALSE(dev.lastVertices.empty());
    if (dev.lastVertices.empty()) return {};
    return {dev.lastVertices[0].x, dev.lastVertices[0].y, dev.lastVertices[0].z};
}

} // namespace

TEST(MeshSkinning, BonesAndSetsAreReadAndBound) {
    std::string error;
    auto mesh = load(skinnedTwoSets(), &error);
    ASSERT_NE(mesh, nullptr) << error;
    ASSERT_EQ(mesh->controller.setCount(), 2);
    EXPECT_EQ(mesh->controller.sets[0].name, "Slide");
    EXPECT_EQ(mesh->controller.sets[0].ticksPerSecond, 100);
    ASSERT_EQ(mesh->parts.size(), 1u);
    const MeshPart &part = mesh->parts[0];
    ASSERT_TRUE(part.skinned());
    ASSERT_NE(part.bones[0].frame, nullptr);
    EXPECT_EQ(part.bones[0].frame->name, "Bone");
    EXPECT_EQ(part.maxFaceInfluences, 1);
    ASSERT_EQ(part.combinations.size(), 1u);
    EXPECT_EQ(part.combinations[0].bones[0], 0);
    EXPECT_EQ(part.combinations[0].bones[1], -1);
    EXPECT_NE(mesh->controller.sets[0].channels.at(0).frame, nullptr);
    EXPECT_NE(meshInfoText(*mesh).find("\r\nThe Number of Animation Sets: 2\r\n"), std::string::npos);
}

// Advancing plays the set on track 0 in seconds; the blended vertices follow
// the bone; the set loops over its duration; a reset starts it again.
TEST(MeshSkinning, TrackZeroPlaysTheSetInSeconds) {
    auto mesh = load(skinnedTwoSets());
    ASSERT_NE(mesh, nullptr);
    AnimationController &c = mesh->controller;
    struct Step {
        int set;
        double advance;
        float x, y;
    } steps[] = {
        {0, 0.0, 0, 0},     {0, 0.25, 0.25f, 0}, {0, 0.5, 0.75f, 0},
        {1, 0.0, 0, 0.75f}, // another set, same track time
        {1, 0.5, 0, 0.25f}, // 1.25 s loops to 0.25 s
    };
    for (const Step &s : steps) {
        c.setTrackAnimationSet(s.set);
        c.advanceTime(s.advance);
        computeWorldMatrices(*mesh->root, Matrix{});
        Vector3 corner = drawnCorner(*mesh);
        EXPECT_NEAR(corner.x, s.x, 1e-5f) << c.time();
        EXPECT_NEAR(corner.y, s.y, 1e-5f) << c.time();
        EXPECT_NEAR(corner.z, 1, 1e-5f);
    }
    c.resetTime();
    c.advanceTime(0);
    EXPECT_EQ(c.time(), 0);
    computeWorldMatrices(*mesh->root, Matrix{});
    EXPECT_NEAR(drawnCorner(*mesh).y, 0, 1e-5f);
}

// Faces pulling more bones than one palette holds are split into
// combinations of at most a palette each, every face kept once.
TEST(MeshSkinning, FortyBonesSplitIntoPalettes) {
    MeshPart part;
    for (int f = 0; f < 40; ++f) {
        part.bones.push_back({"b" + std::to_string(f), Matrix{}, nullptr});
        for (int c = 0; c < 3; ++c) {
            part.vertices.push_back({float(f), float(c), 0});
            part.blendIndices.push_back({uint16_t(f), 0, 0, 0});
            part.blendWeights.push_back({1, 0, 0, 0});
            part.indices.push_back(uint32_t(part.vertices.size() - 1));
        }
    }
    buildBoneCombinations(part);
    ASSERT_EQ(part.combinations.size(), 2u);
    EXPECT_EQ(part.combinations[0].indices.size(), size_t(kBonePaletteSize) * 3);
    EXPECT_EQ(part.combinations[1].indices.size(), size_t(40 - kBonePaletteSize) * 3);
    EXPECT_EQ(part.combinations[0].bones[kBonePaletteSize - 1], kBonePaletteSize - 1);
    EXPECT_EQ(part.combinations[1].bones[0], kBonePaletteSize);
    EXPECT_EQ(part.combinations[1].bones[40 - kBonePaletteSize], -1);
}

// The mesh object plays in simulated seconds: each step moves the set on by
// the time since the last one; a set outside the file's count leaves the
// bind pose; time never runs backwards.
TEST(MeshSkinning, MeshObjectFollowsSimulatedTime) {
    CMeshObject object;
    object.mesh = load(skinnedTwoSets());
    ASSERT_NE(object.mesh, nullptr);
    object.animationSetCount = object.mesh->controller.setCount();
    auto boneX = [&] {
        computeWorldMatrices(*object.mesh->root, Matrix{});
        return drawnCorner(*object.mesh).x;
    };
    for (int step = 1; step <= 3; ++step) {
        object.advanceAnimation(0, 0.01 * step);
        EXPECT_NEAR(object.mesh->controller.time(), 0.01 * step, 1e-9);
        EXPECT_NEAR(boneX(), 0.01f * step, 1e-5f);
    }
    object.advanceAnimation(0, 0.0); // a restarted run does not rewind
    EXPECT_NEAR(object.mesh->controller.time(), 0.03, 1e-9);

    CMeshObject bind;
    bind.mesh = load(skinnedTwoSets());
    bind.animationSetCount = 2;
    bind.advanceAnimation(5, 1.0);
    EXPECT_TRUE(bind.animationDisabled);
    EXPECT_EQ(bind.mesh->controller.time(), 0);
    computeWorldMatrices(*bind.mesh->root, Matrix{});
    Vector3 corner = drawnCorner(*bind.mesh);
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);
}

// The file's top frame hangs below a root of the loader's own, so a set that
// animates the top frame never overwrites the centring the root carries.
TEST(MeshSkinning, AnimatedTopFrameKeepsTheCentring) {
    const float corners[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    std::string text = "xof 0303txt 0032\nAnimTicksPerSecond { 100; }\nFrame Top {\n" + matrixText(0, 0, 0) +
                       meshText("Tri", corners, false) + "}\nAnimationSet Move {\nAnimation {\n{ Top }\nAnimationKey {\n2;\n2;\n0;3;0.0,0.0,0.0;;,\n"
                       "100;3;5.0,0.0,0.0;;;\n}\n}\n}\n";
    auto mesh = load(text);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->root->children.size(), 1u);
    const MeshFrame &top = *mesh->root->children[0];
    EXPECT_EQ(top.name, "Top");
    mesh->root->transformation = matrixTranslation(-1, -2, -3);
    mesh->controller.setTrackAnimationSet(0);
    mesh->controller.advanceTime(0.5);
    EXPECT_EQ(mesh->root->transformation.m[3][0], -1.0f);
    EXPECT_NEAR(top.transformation.m[3][0], 2.5f, 1e-5f);
}
