// Texture files of mesh materials: where they are looked for, and what a
// missing or unreadable one leaves.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/mesh_hierarchy.h"
#include "tarnis32/view3d/mesh_textures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace gfx3d;

namespace {

// Reads any file whose text starts with "img" as a 1 x 1 image of its second byte.
bool fakeReader(const std::string &path, Texture *out) {
    // A file that cannot be opened leaves the text empty, which fails the prefix test below, so
    // missing and unreadable files both return false.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.rfind("img", 0) != 0) return false;
    out->width = out->height = 1;
    // One pixel of four equal bytes: "imgA" gives 'A' in each channel, so a test can tell from any
    // channel which file was read. A bare "img" gives 0.
    out->rgba.assign(4, uint8_t(text.size() > 3 ? text[3] : 0));
    return true;
}

struct MeshTextures : ::testing::Test {
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() / ("tn_mesh_tex_" + std::to_string(getpid()));
        fs::create_directories(dir / "meshes" / "tex");
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // test reads it.
        std::ofstream(dir / "meshes" / "beside.bmp") << "imgA";
        std::ofstream(dir / "meshes" / "tex" / "sub.bmp") << "imgB";
        std::ofstream(dir / "meshes" / "broken.bmp") << "not an image";
        // This file is never created; its path only serves as the place to look beside.
        meshFile = (dir / "meshes" / "arm.x").string();
        setMeshImageReader(fakeReader);
    }
    void TearDown() override {
        // The reader is global, so it must not stay set for tests outside this fixture.
        setMeshImageReader(nullptr);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string meshFile;
};

} // namespace

TEST_F(MeshTextures, FilesAreFoundAsGivenOrBesideTheMesh) {
    std::string absolute = (dir / "meshes" / "tex" / "sub.bmp").string();
    struct Case {
        std::string name;
        bool found;
        std::string path; // expected, when found
    } cases[] = {
        {"beside.bmp", true, (dir / "meshes" / "beside.bmp").string()},
        {"tex\\sub.bmp", true, (dir / "meshes" / "tex" / "sub.bmp").string()},
        {absolute, true, absolute},
        {"missing.bmp", false, "missing.bmp"},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(findMediaFile(c.name, meshFile, &out), c.found) << c.name;
        // Checked for misses too: a name that is not found comes back unchanged, as "missing.bmp"
        // does. For "tex\sub.bmp" the backslash has to come out as a directory separator.
        EXPECT_EQ(out, c.path) << c.name;
    }
    // The file exists, but without a place to put the path the answer is still false.
    EXPECT_FALSE(findMediaFile("beside.bmp", meshFile, nullptr));
}

// Each textured material gets its image with an id of its own; a missing or
// unreadable file leaves it untextured; drawing binds the texture for its
// part only.
TEST_F(MeshTextures, MaterialsTakeTheirImagesAndDrawWithThem) {
    MeshHierarchy mesh;
    // The order matters below: materials 0 and 1 get images, while 2 to 4 stay bare because the
    // file is missing, is not an image or has no name.
    for (const char *file : {"beside.bmp", "tex/sub.bmp", "missing.bmp", "broken.bmp", ""}) {
        MeshMaterial m;
        m.textureFile = file;
        mesh.materials.push_back(m);
    }
    loadMeshTextures(mesh, meshFile);
    ASSERT_NE(mesh.materials[0].texture, nullptr);
    ASSERT_NE(mesh.materials[1].texture, nullptr);
    EXPECT_EQ(mesh.materials[0].texture->rgba[0], 'A');
    EXPECT_EQ(mesh.materials[1].texture->rgba[0], 'B');
    EXPECT_NE(mesh.materials[0].texture->id, 0u);
    EXPECT_NE(mesh.materials[0].texture->id, mesh.materials[1].texture->id);
    for (size_t i = 2; i < mesh.materials.size(); ++i) EXPECT_EQ(mesh.materials[i].texture, nullptr) << i;

    mesh.root = std::make_unique<MeshFrame>();
    // One part with an image and one whose file was missing. They are otherwise alike, so any
    // difference in the texture calls comes from the material.
    for (unsigned material : {0u, 2u}) {
        MeshPart part;
        part.vertices.resize(3);
        part.indices = {0, 1, 2};
        part.vertexFlags = kVertexTexCoord;
        part.material = material;
        // Taken before the part is added, when the size is still the index the part will get: 0,
        // then 1.
        mesh.root->parts.push_back(unsigned(mesh.parts.size()));
        mesh.parts.push_back(part);
    }
    RecordingDevice dev;
    dev.beginScene();
    EXPECT_EQ(drawMeshHierarchy(dev, mesh), kOk);
    dev.endScene();
    // The complete list in order: one texture is set, and after that the stage is only cleared, so
    // nothing stays bound once drawing ends.
    EXPECT_EQ(dev.calls("setTexture"),
              (std::vector<std::string>{"setTexture 0 set", "setTexture 0 none", "setTexture 0 none"}));
    // at() throws if drawing never set the filter, so an unset state cannot pass as linear.
    EXPECT_EQ(dev.state().samplerStates.at(kSampMagFilter), uint32_t(kTexFilterLinear));
}
