// The mesh reader's child process: what it reads crosses whole, and a
// crash, a time-out or a damaged answer becomes "file: reason".
#include "tarnis32/view3d/mesh_reader_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace gfx3d;

namespace {

// One frame under the root holding a skinned triangle, a second material
// and an animation set: every kind of thing the stream carries.
std::unique_ptr<MeshHierarchy> sampleMesh() {
    // Material 0 keeps its defaults and the part below uses material 1, so a material index lost
    // on the way would show up in the checks.
    auto mesh = std::make_unique<MeshHierarchy>();
    mesh->materials.resize(2);
    mesh->materials[1].material.diffuse = {1, 0, 0, 1};
    mesh->materials[1].textureFile = "skin.bmp";
    MeshPart part;
    part.name = "Tri";
    part.vertices.resize(3);
    // The corners have to differ: the arrival test expects a radius above 0, and three equal
    // corners would give 0.
    part.vertices[1].x = 1;
    part.vertices[2].y = 2;
    part.indices = {0, 1, 2};
    part.vertexFlags = kVertexNormal;
    part.material = 1;
    // The frame pointer stays null here. A bone refers to its frame by the name "Arm", and the
    // pointer is filled in on the receiving side.
    part.bones.push_back({"Arm", matrixTranslation(0, 0, 3), nullptr});
    // Both blend arrays need one entry per vertex, three here, or deserializeMesh refuses the
    // mesh. Each vertex hangs on bone 0 with full weight; the other three slots have weight 0.
    part.blendIndices.assign(3, {0, 0, 0, 0});
    part.blendWeights.assign(3, {1, 0, 0, 0});
    part.maxFaceInfluences = 1;
    mesh->parts.push_back(part);
    mesh->root = std::make_unique<MeshFrame>();
    auto arm = std::make_unique<MeshFrame>();
    arm->name = "Arm";
    arm->transformation = matrixTranslation(2, 0, 0);
    // Index 0 in mesh->parts, the only part there is.
    arm->parts = {0};
    mesh->root->children.push_back(std::move(arm));
    AnimationSet set;
    set.name = "Wave";
    set.ticksPerSecond = 30;
    set.duration = 60;
    AnimationChannel channel;
    channel.frameName = "Arm";
    // The last key sits at tick 60, the set's duration, so one pass takes 60 / 30 = 2 seconds.
    channel.positions = {{0, {0, 0, 0}}, {60, {1, 0, 0}}};
    channel.rotations = {{0, {0, 0, 0, 1}}};
    set.channels.push_back(channel);
    mesh->controller.sets.push_back(set);
    return mesh;
}

std::unique_ptr<MeshHierarchy> readWith(const MeshReadFunction &read, const char *name, std::string *error,
                                        int timeoutMs = kMeshReadTimeoutMs) {
    return readMeshInChild(read, name, error, timeoutMs);
}

} // namespace

// Read in a child, or in this process as the fuzz targets read: the same
// mesh and the same reasons either way.
class MeshReaderModes : public ::testing::TestWithParam<bool> {
  protected:
    // The mode is a global switch, not a property of one read. TearDown puts it back to reading in
    // a child, because the crash tests below would otherwise take the whole test program down.
    void SetUp() override { setMeshReadInProcess(GetParam()); }
    void TearDown() override { setMeshReadInProcess(false); }
};

TEST_P(MeshReaderModes, WhatTheReaderReadsArrivesWholeAndBound) {
    std::string error;
    auto mesh = readWith([](std::string *) { return sampleMesh(); }, "arm.x", &error);
    ASSERT_TRUE(mesh) << error;
    // Comparing the serialized bytes checks whatever the stream carries without comparing field by
    // field. The mesh that arrived has bound frames and bone combinations while the fresh sample
    // has none, so the two can only match if the stream leaves those out.
    EXPECT_EQ(serializeMesh(*mesh), serializeMesh(*sampleMesh()));
    ASSERT_EQ(mesh->parts.size(), 1u);
    const MeshPart &part = mesh->parts[0];
    EXPECT_EQ(part.vertices[2].y, 2);
    EXPECT_EQ(part.material, 1u);
    EXPECT_EQ(mesh->materials[1].textureFile, "skin.bmp");
    // Bound and grouped on this side: the bone and the channel find their frame.
    ASSERT_EQ(mesh->root->children.size(), 1u);
    const MeshFrame *arm = mesh->root->children[0].get();
    // Compared by address, not by name: the bone must point into the tree that arrived here. An
    // address taken over from the child process would mean nothing in this one.
    EXPECT_EQ(part.bones[0].frame, arm);
    EXPECT_EQ(mesh->controller.sets[0].channels[0].frame, arm);
    // One triangle with one bone fits a single palette, hence one combination.
    EXPECT_EQ(part.combinations.size(), 1u);
    // sampleMesh never sets the radius, so a positive value comes from work done after the reader
    // returned.
    EXPECT_GT(mesh->radius, 0);
    EXPECT_EQ(mesh->controller.sets[0].channels[0].positions[1].value.x, 1);
}

TEST_P(MeshReaderModes, TheReadersOwnReasonComesBack) {
    std::string error;
    auto mesh = readWith(
        [](std::string *reason) {
            *reason = "bad.x: not a mesh file";
            return std::unique_ptr<MeshHierarchy>();
        },
        "bad.x", &error);
    EXPECT_FALSE(mesh);
    // The whole text is compared, so a reason that already starts with the file name must not get
    // the name put in front a second time.
    EXPECT_EQ(error, "bad.x: not a mesh file");
    // A reader that throws gives its exception's text.
    mesh = readWith([](std::string *) -> std::unique_ptr<MeshHierarchy> { throw std::runtime_error("x: broken"); },
                    "x", &error);
    EXPECT_FALSE(mesh);
    EXPECT_EQ(error, "x: broken");
}

// Bool() runs each TEST_P twice: with false the read happens in a child, with true in this
// process.
INSTANTIATE_TEST_SUITE_P(ChildAndInProcess, MeshReaderModes, ::testing::Bool());

TEST(MeshReaderChild, ACrashOrATimeOutIsTheFilesReason) {
    struct Case {
        const char *name;
        MeshReadFunction read;
        int timeoutMs;
        // Only the start of the expected error; what follows it, such as the details of how the
        // child stopped, is not compared.
        const char *reason;
    } cases[] = {
        {"abort.x", [](std::string *) -> std::unique_ptr<MeshHierarchy> { std::abort(); }, kMeshReadTimeoutMs,
         "abort.x: the mesh reader stopped "},
        {"segv.x",
         [](std::string *) -> std::unique_ptr<MeshHierarchy> {
             std::raise(SIGSEGV);
             return nullptr;
         },
         kMeshReadTimeoutMs, "segv.x: the mesh reader stopped "},
        {"exit.x", [](std::string *) -> std::unique_ptr<MeshHierarchy> { _exit(0); }, kMeshReadTimeoutMs,
         "exit.x: the mesh reader gave no answer"},
        {"loop.x",
         [](std::string *) {
             // Far longer than both the 200 ms limit of this case and the 10 s bound checked
             // below, so a parent that waited for the child to finish would fail the test.
             std::this_thread::sleep_for(std::chrono::seconds(20));
             return sampleMesh();
         },
         200, "loop.x: reading took longer than 0.2 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(readWith(c.read, c.name, &error, c.timeoutMs));
        // Searching backwards from position 0 can only match at the start, which makes this a
        // starts-with test; a mismatch gives npos.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        // The parent does not wait out a child it gave up on.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

TEST(MeshReaderChild, DamagedAnswersAreRefused) {
    std::string bytes = serializeMesh(*sampleMesh());
    // Tries every proper prefix, from no bytes to all but the last, so a cut at any field boundary
    // or inside a field has to be noticed.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::string why;
        EXPECT_FALSE(deserializeMesh(bytes.substr(0, n), &why)) << n;
        EXPECT_FALSE(why.empty()) << n;
    }
    std::string why;
    EXPECT_FALSE(deserializeMesh(bytes + "x", &why));
    EXPECT_EQ(why, "bytes after the end");

    struct Case {
        const char *name;
        std::function<void(MeshHierarchy &)> damage;
        // Compared in full. The damaged values lie just past the valid range: index 3 with three
        // vertices, part 1 with one part, bone 1 with one bone. That bone index sits in a slot of
        // weight 0 and is refused all the same.
        const char *why;
    } cases[] = {
        {"a face past the vertices", [](MeshHierarchy &m) { m.parts[0].indices[2] = 3; },
         "a face past its mesh's vertices"},
        {"a frame naming a missing part", [](MeshHierarchy &m) { m.root->children[0]->parts = {1}; },
         "a frame names a mesh it does not have"},
        {"a weight of a missing bone", [](MeshHierarchy &m) { m.parts[0].blendIndices[1][2] = 1; },
         "a weight of a bone the mesh does not have"},
        {"weights not one per vertex", [](MeshHierarchy &m) { m.parts[0].blendWeights.pop_back(); },
         "bone weights that are not one per vertex"},
        {"no materials", [](MeshHierarchy &m) { m.materials.clear(); }, "no materials"},
        {"no frames", [](MeshHierarchy &m) { m.root.reset(); }, "no frames"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mesh for each case, so damage does not add up. serializeMesh must write the
        // damaged mesh as it stands, even without a root, for the check on reading to be reached.
        auto mesh = sampleMesh();
        c.damage(*mesh);
        std::string reason;
        EXPECT_FALSE(deserializeMesh(serializeMesh(*mesh), &reason));
        EXPECT_EQ(reason, c.why);
    }
    // A count far past the bytes is refused before anything is allocated.
    std::string huge = bytes;
    uint32_t count = 0xFFFFFFF0u;
    // Overwrites bytes 8 to 11 with 4294967280, which the reader takes as a count; the rest of the
    // stream stays intact.
    std::memcpy(&huge[8], &count, sizeof count);
    EXPECT_FALSE(deserializeMesh(huge, &why));
    EXPECT_EQ(why, "a count past the end");
}
