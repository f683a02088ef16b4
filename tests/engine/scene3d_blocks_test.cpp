// The animation3D, camera3D and light3D blocks at run start and in steps,
// drawn on the recording device; their records in diagram files.
#include "run_test_fixture.h"

#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/scene3d_run.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/mesh_object.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace gfx3d;
using runtest::RunFixture;
namespace fs = std::filesystem;

class Scene3DTest : public RunFixture {
protected:
    // The base set-up comes first, as it builds the catalogue and opens the model; the record
    // types and the 3D blocks are then added on top.
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerScene3DBlocks();
    }
    void TearDown() override {
        for (MATRIX *m : matrices) gfree(m);
        RunFixture::TearDown();
    }

    // A block whose output is the matrix given row by row.
    Node *matrixSource(int rows, int cols, std::vector<double> rowMajor) {
        // With no step function nothing recomputes the output, so it holds what the test puts
        // there until the test changes it.
        Node *src = makeTestBlock(nullptr, 0, 1);
        MATRIX *m = matDecl(rows, cols);
        // MATRIX stores its elements column by column while the argument is given row by row. In a
        // 4x4 matrix, row 4, column 3 is rowMajor[14] but elements[2 * 4 + 3], which is
        // elements[11].
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) m->elements[c * rows + r] = rowMajor[r * cols + c];
        matrices.push_back(m);
        src->output.type = T_MAT_DOUBLE;
        src->output.v.m = m;
        return src;
    }
    // The scalar counterpart of matrixSource; a test changes output.v.d to imitate an input that
    // moves between steps.
    Node *doubleSource(double v) {
        Node *src = makeTestBlock(nullptr, 0, 1);
        src->output.type = T_DOUBLE;
        src->output.v.d = v;
        return src;
    }
    // An animation block whose view has a recording device of 400 x 300.
    Node *animationWithDevice() {
        Node *anim = makeCatalogueBlock("animation3D", nullptr);
        CAnim3DView *view = animation3DView(anim);
        view->device = std::make_unique<RecordingDevice>(400, 300);
        // Kept equal to the device size. A perspective camera takes its width and height from this
        // window, so the projection test depends on 400 and 300.
        view->windowRect = RECT{0, 0, 400, 300};
        return anim;
    }
    // The cast is unchecked, so the block must have been given a RecordingDevice, as
    // animationWithDevice does.
    RecordingDevice *deviceOf(Node *anim) { return static_cast<RecordingDevice *>(animation3DView(anim)->device.get()); }
    // Inputs are numbered from 1, as in wire, while the list starts at 0.
    static Wart *input(Node *block, int n) { return static_cast<Wart *>(block->inputs.items[n - 1]); }
    static std::vector<double> identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

    // Matrices made by matrixSource, freed in TearDown. The source block just points at its
    // matrix, so a test can edit the elements in place between steps.
    std::vector<MATRIX *> matrices;
};

TEST_F(Scene3DTest, NewBlocksHaveTheirDefaults) {
    Node *anim = makeCatalogueBlock("animation3D", nullptr);
    CAnim3DView *view = animation3DView(anim);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->backgroundColor.r, 0.5f);
    EXPECT_EQ(view->backgroundColor.a, 1.0f);
    EXPECT_TRUE(isIdentity(view->sceneRotation));
    // A new block has no caption at all, which differs from the empty string that a copy or a
    // loaded file gives.
    EXPECT_EQ(animation3DRecord(anim)->caption, nullptr);
    Node *light = makeCatalogueBlock("light3D", nullptr);
    ASSERT_NE(light3DObject(light), nullptr);
    EXPECT_EQ(light3DObject(light)->light.type, LightType::Directional);
    Node *cam = makeCatalogueBlock("camera3D", nullptr);
    ASSERT_NE(camera3DObject(cam), nullptr);
    EXPECT_EQ(camera3DObject(cam)->zFar, 1000.0f);
    // Connector types: objects travel as pointers; the light's scalars are doubles.
    EXPECT_EQ(getWartDefaultType(input(anim, 1)), T_POINTER);
    EXPECT_EQ(getWartDefaultType(static_cast<Wart *>(cam->outputs.items[0])), T_POINTER);
    EXPECT_EQ(getWartDefaultType(input(cam, 1)), T_MAT_DOUBLE);
    EXPECT_EQ(getWartDefaultType(input(light, 6)), T_DOUBLE);
    EXPECT_EQ(getWartDefaultType(input(light, 8)), T_MAT_DOUBLE);
}

TEST_F(Scene3DTest, CameraAndTwoLightsAttachInInputOrder) {
    Node *anim = animationWithDevice();
    Node *cam = makeCatalogueBlock("camera3D", nullptr);
    Node *l1 = makeCatalogueBlock("light3D", nullptr), *l2 = makeCatalogueBlock("light3D", nullptr);
    // The camera's start fails without a 4x4 view matrix, so it gets an identity one.
    wire(matrixSource(4, 4, identity4()), cam);
    // A new animation block has one input; two more make the three that the double and the lights
    // need.
    makeWart(anim, 1), makeWart(anim, 1);
    ASSERT_EQ(anim->inputs.count, 3u);
    Node *plain = doubleSource(2);
    wire(plain, anim, 1);
    wire(l1, anim, 2);
    wire(l2, anim, 3);
    // The sources start before the animation, because its start goes through the inputs and
    // attaches the objects their outputs point to.
    ASSERT_EQ(startCamera3D(cam), 1);
    ASSERT_EQ(startLight3D(l1), 1);
    ASSERT_EQ(startLight3D(l2), 1);
    ASSERT_EQ(startAnimation3D(anim), 1);
    CAnim3DView *view = animation3DView(anim);
    EXPECT_EQ(view->sceneObjects.size(), 2u); // the plain double is skipped
    // The index counts attached lights, not inputs: the lights on inputs 2 and 3 get 0 and 1.
    EXPECT_EQ(light3DObject(l1)->lightIndex, 0);
    EXPECT_EQ(light3DObject(l2)->lightIndex, 1);
    EXPECT_EQ(view->lightCount, 2);
    EXPECT_EQ(deviceOf(anim)->renderState(kRsLighting), 1u);

    // Restarted with one light: index 1 goes off, lighting stays on.
    disconnectInput(input(anim, 3));
    // Emptied so that the list checked below holds nothing but the calls of the restart.
    deviceOf(anim)->log.clear();
    startAnimation3D(anim);
    // The comparison is exact and ordered: light 0 is switched on again, then index 1, left over
    // from the earlier start, is switched off. Without that second call the removed light would go
    // on shining on the device.
    EXPECT_EQ(deviceOf(anim)->calls("lightEnable"), (std::vector<std::string>{"lightEnable 0 1", "lightEnable 1 0"}));
    EXPECT_EQ(deviceOf(anim)->renderState(kRsLighting), 1u);
    // And with none, lighting is off.
    disconnectInput(input(anim, 2));
    startAnimation3D(anim);
    EXPECT_EQ(deviceOf(anim)->renderState(kRsLighting), 0u);
    // The plain double is still wired to input 1, and it still adds no object.
    EXPECT_TRUE(animation3DView(anim)->sceneObjects.empty());
}

TEST_F(Scene3DTest, CameraSetsProjectionAndViewFromItsInput) {
    Node *anim = animationWithDevice();
    Node *cam = makeCatalogueBlock("camera3D", nullptr);
    std::vector<double> v = identity4();
    // Index 14 is 3 * 4 + 2, the z part of the translation row, since points are multiplied as row
    // vectors.
    v[14] = 10; // fourth row (0, 0, 10, 1), given row by row
    Node *src = matrixSource(4, 4, v);
    wire(src, cam);
    wire(cam, anim);
    camera3DObject(cam)->projectionType = kProjectionPerspective;
    // A deliberately wrong width: attaching a perspective camera must replace it with the window's
    // 400.
    camera3DObject(cam)->width = 5;
    ASSERT_EQ(startCamera3D(cam), 1);
    startAnimation3D(anim);
    Matrix view, projection;
    deviceOf(anim)->getTransform(TransformKind::View, &view);
    deviceOf(anim)->getTransform(TransformKind::Projection, &projection);
    // The scene moves 10 units away from the camera.
    EXPECT_NEAR(vec3TransformCoord({0, 0, 0}, view).z, 10, 1e-5f);
    // Perspective: width and height of the 400 x 300 window at the near plane.
    EXPECT_EQ(camera3DObject(cam)->width, 400);
    // The scale is twice the near distance over the window size: 0.2 / 400 = 0.0005 across, and
    // 0.2 / 300, about 0.00067, down.
    EXPECT_NEAR(projection.m[0][0], 2 * 0.1f / 400, 1e-8f);
    EXPECT_NEAR(projection.m[1][1], 2 * 0.1f / 300, 1e-8f);

    // A step with the same input leaves the view alone; a changed one resets it.
    deviceOf(anim)->log.clear();
    // The input has not changed since the start, so the step must send no transform to the device.
    execCamera3D(cam);
    EXPECT_TRUE(deviceOf(anim)->calls("setTransform").empty());
    src->output.v.m->elements[2 * 4 + 3] = 4; // row 4, column 3, stored column by column
    execCamera3D(cam);
    // Just the view is sent again; a changed input matrix does not touch the projection.
    EXPECT_EQ(deviceOf(anim)->calls("setTransform"), std::vector<std::string>{"setTransform view"});
    deviceOf(anim)->getTransform(TransformKind::View, &view);
    EXPECT_NEAR(vec3TransformCoord({0, 0, 0}, view).z, 4, 1e-5f);
}

// Uses a view and a camera directly, with no blocks or run. The camera is never given a matrix, so
// what reaches the device comes from the scene's own rotation and translation.
TEST_F(Scene3DTest, IdentityCameraGivesTransposedRotationTimesTranslation) {
    CAnim3DView view;
    view.device = std::make_unique<RecordingDevice>(10, 10);
    CCameraObject cam;
    view.sceneRotation = matrixRotationY(0.5f);
    view.sceneTranslation = matrixTranslation(1, 2, 3);
    cam.Attach(&view, true);
    // For a pure rotation the transpose is the inverse. With row vectors the left factor acts
    // first, so a point is turned and then moved; swapping the factors would turn the translation
    // too.
    Matrix got, want = matrixMultiply(matrixTranspose(view.sceneRotation), view.sceneTranslation);
    view.device->getTransform(TransformKind::View, &got);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-6f);
}

TEST_F(Scene3DTest, WrongInputsStopTheRunWithTheirMessage) {
    // Each row names a block, the input to wire and the shape of the matrix on it. Input 0 means
    // that nothing is wired, which tests the missing view matrix. The 1x4 color has the right
    // number of elements but the wrong shape, so the check must look at rows and columns and not
    // at the total.
    struct Case {
        const char *block;
        int input, rows, cols;
        const char *message;
    } cases[] = {
        {"camera3D", 1, 3, 3, "Wrong view matrix size. Must be 4x4."},
        {"camera3D", 0, 0, 0, "View matrix is not presented"},
        {"light3D", 1, 3, 1, "Wrong light color vector. Must be 4x1."},
        {"light3D", 2, 1, 4, "Wrong light color vector. Must be 4x1."},
        {"light3D", 5, 2, 1, "Wrong coordinate vector. Must be at least 3x1."},
        {"light3D", 8, 4, 1, "Wrong attenuation vector. Must be 3x1."},
    };
    for (const Case &c : cases) {
        // The recorder keeps boxes across cases. Two cases expect the same text, so an old box
        // could otherwise make a later case pass.
        services.boxes.clear();
        Node *block = makeCatalogueBlock(c.block, nullptr);
        // The values are all zero because the shape alone decides the outcome.
        if (c.input) wire(matrixSource(c.rows, c.cols, std::vector<double>(c.rows * c.cols, 0)), block, c.input);
        int ok = std::string(c.block) == "camera3D" ? startCamera3D(block) : startLight3D(block);
        EXPECT_EQ(ok, 0) << c.message;
        EXPECT_TRUE(sawBox(c.message)) << c.message;
        // The output has its pointer type even after a failed start.
        EXPECT_EQ(block->output.type, T_POINTER);
    }
}

TEST_F(Scene3DTest, LightFollowsChangedInputsOnly) {
    Node *anim = animationWithDevice();
    Node *light = makeCatalogueBlock("light3D", nullptr);
    // One column of four values, in the order r, g, b, a; the second, 0.5, is the green checked
    // below.
    Node *diffuse = matrixSource(4, 1, {1, 0.5, 0.25, 1});
    Node *range = doubleSource(7);
    wire(diffuse, light, 1);
    wire(range, light, 6);
    wire(light, anim);
    ASSERT_EQ(startLight3D(light), 1);
    EXPECT_EQ(light3DObject(light)->light.diffuse.g, 0.5f);
    EXPECT_EQ(light3DObject(light)->light.range, 7.0f);
    EXPECT_EQ(light3DObject(light)->light.specular.r, 0.0f); // unconnected: zeros
    // Attaching gives the light its device index, so this must precede the steps that expect
    // setLight calls.
    startAnimation3D(anim);
    deviceOf(anim)->log.clear();
    execLight3D(light);
    // Same inputs as at the start, so nothing is sent.
    EXPECT_TRUE(deviceOf(anim)->calls("setLight").empty());
    range->output.v.d = 8;
    execLight3D(light);
    // One changed scalar leads to exactly one call, which sends the whole light under index 0.
    EXPECT_EQ(deviceOf(anim)->calls("setLight"), std::vector<std::string>{"setLight 0"});
    Light set;
    // Read back from the device, to show that the new range got there and not merely into the
    // block's object.
    deviceOf(anim)->getLight(0, &set);
    EXPECT_EQ(set.range, 8.0f);
}

TEST_F(Scene3DTest, IntermediateStagesAdvanceNothing) {
    Node *anim = animationWithDevice();
    Node *cam = makeCatalogueBlock("camera3D", nullptr);
    Node *src = matrixSource(4, 4, identity4());
    wire(src, cam);
    wire(cam, anim);
    startCamera3D(cam);
    startAnimation3D(anim);
    src->output.v.m->elements[3] = 3; // row 4, column 1
    deviceOf(anim)->log.clear();
    // A nonzero stage marks an intermediate evaluation of the integrator. The matrix has already
    // changed, so an empty log shows that the stage check held the update back.
    simSettings.integStage = 2;
    execCamera3D(cam);
    EXPECT_TRUE(deviceOf(anim)->log.empty());
    simSettings.integStage = 0;
    // The input is not touched again between the two calls, so the skipped one must not have noted
    // the new matrix as seen; otherwise this step would find no change and the camera would stay
    // where it was.
    execCamera3D(cam);
    EXPECT_FALSE(deviceOf(anim)->log.empty());
}

TEST_F(Scene3DTest, CopiesKeepSettings) {
    Node *light = makeCatalogueBlock("light3D", nullptr);
    light3DObject(light)->setTypeSetting(kLightSettingSpot);
    Node *anim = makeCatalogueBlock("animation3D", nullptr);
    animation3DView(anim)->backgroundColor = {0.1f, 0.2f, 0.3f, 1};
    // Both kinds of block go through the same copying code, but their settings live in different
    // objects, so each has its own checks.
    for (Node *block : {light, anim}) {
        Node *twin = duplicateNode(block, 1);
        ASSERT_NE(twin, nullptr);
        if (block == light) {
            EXPECT_EQ(light3DObject(twin)->light.type, LightType::Spot);
            // The copy must own a separate object; with a shared one, editing either block would
            // change both.
            EXPECT_NE(light3DObject(twin), light3DObject(light));
        } else {
            EXPECT_EQ(animation3DView(twin)->backgroundColor.b, 0.3f);
            ASSERT_NE(animation3DRecord(twin)->caption, nullptr); // a null caption copies as empty
            EXPECT_STREQ(animation3DRecord(twin)->caption, "");
        }
    }
}

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so the
// searches made on it fail.
std::string readText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Scene3DTest, RecordsRoundTripThroughAFile) {
    // The process number keeps test processes that run at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("tn_scene3d_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "scene.tnx";
    {
        // The stream lives in its own block, so it is flushed and closed before the loader opens
        // the file.
        std::ofstream out(file);
        out << "PV=7.000A4\nPS=0\nPE=1\nPP=0.1\nPI=173\nPc=7\n"
            << "N.1=\"animation3D\"@100x40\nn=\"view\"\n"
            << "Haa=\"" << std::string(80, 'q') << "\"\n"
            << "Hab=0.250000,1.000000,0.000000,1.000000\n"
            << "Hac=1;0;0;0;0;1;0;0;0;0;1;0;2;3;4;1;0;1;0;0;-1;0;0;0;0;0;1;0;0;0;0;1;\n"
            << "N.2=\"camera3D\"@16x40\nn=\"cam\"\nHca=300.000000\nHci=3\nHck=50.000000\nHcz=9\n"
            << "N.3=\"light3D\"@16x100\nn=\"lamp\"\nHda=2\n"
            << "N.4=\"mesh3D\"@16x160\nn=\"mesh\"\nHba=\"arm.x\"\n"
            << "G.0=1,2,3,4,\ncEOF";
    }
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // Finds the first block with the given label. List slots and names can be null, so both are
    // tested before the comparison.
    auto named = [](const char *name) -> Node * {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) return b;
        }
        return nullptr;
    };
    Node *anim = named("view");
    ASSERT_NE(anim, nullptr);
    // The file holds 80 characters and the record keeps the first 63.
    EXPECT_EQ(std::string(animation3DRecord(anim)->caption), std::string(63, 'q'));
    EXPECT_EQ(animation3DView(anim)->backgroundColor.r, 0.25f);
    // The Hac record holds 32 numbers, row by row: the translation first, then the rotation.
    // Numbers 13 to 15 are 2, 3 and 4, the translation's last row, so m[3][1] is 3.
    EXPECT_EQ(animation3DView(anim)->sceneTranslation.m[3][1], 3.0f);
    // The rotation starts at number 17, so its second row starts at number 21, which is -1. Rows
    // and columns swapped on reading would give 1 here.
    EXPECT_EQ(animation3DView(anim)->sceneRotation.m[1][0], -1.0f);
    CCameraObject *cam = camera3DObject(named("cam"));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->width, 300.0f);
    // The camera's projection is stored as a number, and 3 reads back as orthographic.
    EXPECT_EQ(cam->projectionType, kProjectionOrtho);
    EXPECT_EQ(cam->zFar, 50.0f);
    EXPECT_EQ(light3DObject(named("lamp"))->light.type, LightType::Spot);

    // A quote in the caption survives the save.
    setAnimation3DCaption(animation3DRecord(anim), "say \"hi\"");
    fs::path saved = dir / "saved.tnx";
    // Success is 0 here, whereas loadDiagramFile returns 1 for it.
    ASSERT_EQ(saveDiagramFile(saved.string().c_str()), 0);
    std::string text = readText(saved);
    EXPECT_NE(text.find("Hab=0.250000,1.000000,0.000000,1.000000\n"), std::string::npos);
    // The same 32 numbers as in the input, so neither the order of the two matrices nor that of
    // their rows may change on the way through.
    EXPECT_NE(text.find("Hac=1;0;0;0;0;1;0;0;0;0;1;0;2;3;4;1;0;1;0;0;-1;0;0;0;0;0;1;0;0;0;0;1;\n"), std::string::npos);
    EXPECT_NE(text.find("Hci=3\n"), std::string::npos);
    EXPECT_NE(text.find("Hda=2\n"), std::string::npos);
    EXPECT_NE(text.find("Hba=\"arm.x\"\n"), std::string::npos); // kept as read
    ASSERT_EQ(loadDiagramFile(saved.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // The load makes new blocks, so the earlier pointer must not be used for these checks.
    anim = named("view");
    ASSERT_NE(anim, nullptr);
    EXPECT_STREQ(animation3DRecord(anim)->caption, "say \"hi\"");
    EXPECT_EQ(animation3DView(anim)->sceneTranslation.m[3][2], 4.0f);
    fs::remove_all(dir);
}

TEST_F(Scene3DTest, FileWithoutMatricesKeepsIdentity) {
    fs::path dir = fs::temp_directory_path() / ("tn_scene3d_id_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "plain.tnx";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. It has no Hab or Hac record.
    std::ofstream(file) << "PV=7.000A4\nPc=7\nN.1=\"animation3D\"@100x40\nn=\"v\"\nHaa=\"\"\nG.0=1,\ncEOF";
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // The block just read is the last in the global list, after the system variable blocks made in
    // SetUp. The kind check below confirms this before the record is used.
    Node *anim = static_cast<Node *>(getGlobalNodes()->items[getGlobalNodes()->count - 1]);
    ASSERT_EQ(anim->kind, kKindAnimation3DBlock);
    EXPECT_TRUE(isIdentity(animation3DView(anim)->sceneTranslation));
    EXPECT_TRUE(isIdentity(animation3DView(anim)->sceneRotation));
    // An empty caption in the file is read as an empty string, not as null.
    EXPECT_STREQ(animation3DRecord(anim)->caption, "");
    fs::remove_all(dir);
}

} // namespace

namespace {

using namespace gfx3d;
namespace fs = std::filesystem;

// Gives each test a folder of its own with a small mesh file in it, so that real loading and
// drawing can be checked against numbers worked out by hand.
class Mesh3DTest : public runtest::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerScene3DBlocks();
        dir = fs::temp_directory_path() / ("tn_mesh3d_" + std::to_string(getpid()));
        fs::create_directories(dir);
        file = (dir / "tri.x").string();
        // One triangle with corners (1, 0, 0), (3, 0, 0) and (2, 1, 0), chosen off the origin so
        // that centring has a visible effect.
        std::ofstream(file) << "xof 0303txt 0032\nFrame Root {\n Mesh Tri {\n  3;\n  1.0;0.0;0.0;,\n"
                               "  3.0;0.0;0.0;,\n  2.0;1.0;0.0;;\n  1;\n  3;0,1,2;;\n }\n}\n";
    }
    void TearDown() override {
        // The model is closed first, and the mesh file is removed after the blocks that refer to
        // it are gone.
        RunFixture::TearDown();
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string file;
};

TEST_F(Mesh3DTest, MeshLoadsAtAttachCentredAndDraws) {
    Node *anim = makeCatalogueBlock("animation3D", nullptr);
    animation3DView(anim)->device = std::make_unique<RecordingDevice>(100, 100);
    Node *mesh = makeCatalogueBlock("mesh3D", nullptr);
    mesh3DObject(mesh)->setMeshFile(file);
    wire(mesh, anim);
    ASSERT_EQ(startMesh3D(mesh), 1);
    // The mesh is loaded here, when the animation attaches it to a view with a device; setMeshFile
    // and startMesh3D come before that. Hence the check on the loaded mesh follows this line.
    ASSERT_EQ(startAnimation3D(anim), 1);
    CMeshObject *object = mesh3DObject(mesh);
    ASSERT_NE(object->mesh, nullptr) << object->loadError;
    EXPECT_TRUE(object->animationDisabled); // input 2 unconnected
    auto *dev = static_cast<RecordingDevice *>(animation3DView(anim)->device.get());
    // Dropped so that the draw calls counted below belong to a single frame.
    dev->log.clear();
    animation3DView(anim)->RenderAndPresent(nullptr);
    // The mesh is one triangle in one group, so one frame makes one draw call.
    EXPECT_EQ(dev->calls("drawPrimitive").size(), 1u);
    Matrix world;
    dev->getTransform(TransformKind::World, &world);
    // Centred on its vertices' mean (2, 1/3, 0).
    EXPECT_NEAR(world.m[3][0], -2, 1e-5f);
    EXPECT_NEAR(world.m[3][1], -1 / 3.0f, 1e-5f);
    // The device released: loaded again at the next attach.
    close3DView(anim);
    EXPECT_EQ(object->mesh, nullptr);
    // The flag is what brings the mesh back: the old one belonged to the released device, so the
    // next attach must read the file again.
    EXPECT_TRUE(object->reloadNeeded);
}

TEST_F(Mesh3DTest, MissingFileIsReportedOnceAndTheBlockStaysOut) {
    Node *anim = makeCatalogueBlock("animation3D", nullptr);
    animation3DView(anim)->device = std::make_unique<RecordingDevice>(100, 100);
    Node *mesh = makeCatalogueBlock("mesh3D", nullptr);
    // This name is never created in the test's folder, so the load is bound to fail.
    mesh3DObject(mesh)->setMeshFile((dir / "none.x").string());
    wire(mesh, anim);
    startMesh3D(mesh);
    startAnimation3D(anim);
    // The second start meets the same missing file. It must leave the mesh out again but show no
    // second box.
    startAnimation3D(anim);
    EXPECT_TRUE(animation3DView(anim)->sceneObjects.empty());
    int shown = 0;
    // Each comparison adds 0 or 1, so this counts the boxes that name the file and ignores others.
    for (const std::string &box : services.boxes) shown += box.find("none.x") != std::string::npos;
    EXPECT_EQ(shown, 1);
}

TEST_F(Mesh3DTest, WrongTransformationStopsTheRun) {
    Node *mesh = makeCatalogueBlock("mesh3D", nullptr);
    Node *src = makeTestBlock(nullptr, 0, 1);
    // The size alone is under test, so no element is filled in. This matrix is not in a fixture's
    // list, so the test frees it itself.
    MATRIX *m = matDecl(3, 3);
    src->output.type = T_MAT_DOUBLE;
    src->output.v.m = m;
    wire(src, mesh);
    // A failed start returns 0; the animation is not needed, since the size is checked before
    // anything is attached.
    EXPECT_EQ(startMesh3D(mesh), 0);
    EXPECT_TRUE(sawBox("Wrong transformation matrix size. Must be 4x4."));
    gfree(m);
}

TEST_F(Mesh3DTest, MeshFileRecordRoundTrips) {
    fs::path diagram = dir / "mesh.tnx";
    std::ofstream(diagram) << "PV=7.000A4\nPc=7\nN.1=\"mesh3D\"@16x16\nn=\"arm\"\nHba=\"" << file
                           << "\"\nG.0=1,\ncEOF";
    ASSERT_EQ(loadDiagramFile(diagram.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    Node *mesh = static_cast<Node *>(getGlobalNodes()->items[getGlobalNodes()->count - 1]);
    ASSERT_NE(mesh3DObject(mesh), nullptr);
    EXPECT_EQ(mesh3DObject(mesh)->meshFile, file);
    // Input 2 selects the animation set by number, so it defaults to an integer.
    EXPECT_EQ(getWartDefaultType(static_cast<Wart *>(mesh->inputs.items[1])), T_INT);
    fs::path saved = dir / "saved.tnx";
    ASSERT_EQ(saveDiagramFile(saved.string().c_str()), 0);
    // The path must come back exactly as it was read, inside its quotes.
    EXPECT_NE(readText(saved).find("Hba=\"" + file + "\"\n"), std::string::npos);
}

} // namespace

// Input 2 plays its set in simulated seconds, one step at a time; the
// integrator's intermediate stages move nothing; a set past the file's count
// keeps the bind pose.
TEST_F(Mesh3DTest, SelectedSetAdvancesBySimulatedSteps) {
    // Replaces the fixture's triangle with a skinned mesh and two sets. At 100 ticks per second,
    // keys at ticks 0 and 100 are one second apart: set A moves the bone by 1 along x in that
    // time, and set B by 1 along y, so x tells which set is playing.
    std::ofstream(file) << "xof 0303txt 0032\nAnimTicksPerSecond { 100; }\nFrame Root {\nFrame Bone {\n}\n"
                           "Frame Body {\nMesh Tri {\n3;\n1.0;0.0;0.0;,\n3.0;0.0;0.0;,\n2.0;1.0;0.0;;\n1;\n3;0,1,2;;\n"
                           "SkinWeights {\n\"Bone\";\n3;\n0,1,2;\n1.0,1.0,1.0;\n"
                           "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n}\n}\n}\n}\n"
                           "AnimationSet A {\nAnimation {\n{ Bone }\nAnimationKey {\n2;\n2;\n0;3;0.0,0.0,0.0;;,\n"
                           "100;3;1.0,0.0,0.0;;;\n}\n}\n}\n"
                           "AnimationSet B {\nAnimation {\n{ Bone }\nAnimationKey {\n2;\n2;\n0;3;0.0,0.0,0.0;;,\n"
                           "100;3;0.0,1.0,0.0;;;\n}\n}\n}\n";
    // Set 0 after 0.03 s has moved 1 * 0.03 = 0.03 along x. Set 5 is beyond the two sets in the
    // file, so animation is off and the bone stays at 0.
    struct Case {
        int set;
        double boneX; // after three steps of 0.01 s and an intermediate stage
        bool disabled;
    } cases[] = {{0, 0.03, false}, {5, 0.0, true}};
    for (const Case &c : cases) {
        Node *anim = makeCatalogueBlock("animation3D", nullptr);
        animation3DView(anim)->device = std::make_unique<RecordingDevice>(100, 100);
        Node *mesh = makeCatalogueBlock("mesh3D", nullptr);
        CMeshObject *object = mesh3DObject(mesh);
        object->setMeshFile(file);
        Node *src = makeTestBlock(nullptr, 0, 1);
        src->output.type = T_INT;
        src->output.v.i = c.set;
        wire(src, mesh, 2);
        wire(mesh, anim);
        // The case before left the clock at 0.035; the start must see time 0 again for the three
        // steps to add up to 0.03.
        simSettings.startTime = simSettings.currentTime = 0;
        ASSERT_EQ(startMesh3D(mesh), 1);
        ASSERT_EQ(startAnimation3D(anim), 1);
        ASSERT_NE(object->mesh, nullptr) << object->loadError;
        EXPECT_EQ(object->animationSetCount, 2);
        // Each step moves the clock on by 0.01, and the mesh advances by the time passed since its
        // last step.
        for (int step = 1; step <= 3; ++step) {
            simSettings.currentTime = 0.01 * step;
            execMesh3D(mesh);
        }
        // The clock moves on by half a step in an intermediate stage. If this call counted, the
        // animation would stand at 0.035 instead of 0.03.
        simSettings.currentTime = 0.035;
        simSettings.integStage = 2;
        execMesh3D(mesh);
        // Set back before the next case, whose steps would otherwise count as intermediate and
        // move nothing.
        simSettings.integStage = 0;
        EXPECT_EQ(object->animationDisabled, c.disabled) << c.set;
        // The controller's own clock and the mesh's animationTime must agree, and both stay at 0
        // when the set does not exist.
        EXPECT_NEAR(object->mesh->controller.time(), c.disabled ? 0 : 0.03, 1e-9) << c.set;
        EXPECT_NEAR(object->mesh->animationTime, c.disabled ? 0 : 0.03, 1e-6) << c.set;
        // The loaded root holds the file's top frame, Root, as its first child, and Bone comes
        // before Body inside that. The name check below guards this path.
        const MeshFrame *bone = object->mesh->root->children.at(0)->children.at(0).get();
        ASSERT_EQ(bone->name, "Bone");
        EXPECT_NEAR(bone->transformation.m[3][0], c.boneX, 1e-5) << c.set;
    }
}
