// The world3D block: its world read through scenix.so from the plugins
// folder, inputs bound to fields by path, signals copied in at each step,
// the world drawn on the animation block's device, and its file records.
#include "run_test_fixture.h"

#include "platform/gfx3d/recording_device.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "platform/core/ini_profile.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/scene3d_blocks.h"
#include "tarnis32/view3d/scene3d_run.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/shared_output.h"

#include <cmath>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace gfx3d;
namespace fs = std::filesystem;

class World3DTest : public runtest::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerScene3DBlocks();
        dir = fs::temp_directory_path() / ("tn_world3d_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "tarnis.ini") << "[Tarnis]\npluginDirs=" << TN_MDLPORT_DIR << "\n";
        setIniPath((dir / "tarnis.ini").string());
        world = (dir / "arm.wrl").string();
        std::ofstream(world) << "#VRML V2.0 utf8\nDEF Arm Transform { children Shape {\n"
                                "  appearance Appearance { material DEF Paint Material {} } geometry Box {} } }\n";
    }
    void TearDown() override {
        for (MATRIX *m : matrices) gfree(m);
        RunFixture::TearDown();
        setIniPath("");
        fs::remove_all(dir);
    }
    Node *vectorSource(std::vector<double> v) {
        Node *src = makeTestBlock(nullptr, 0, 1);
        MATRIX *m = matDecl(int(v.size()), 1);
        for (size_t i = 0; i < v.size(); ++i) m->elements[i] = v[i];
        matrices.push_back(m);
        src->output.type = T_MAT_DOUBLE;
        src->output.v.m = m;
        return src;
    }
    fs::path dir;
    std::string world;
    std::vector<MATRIX *> matrices;
};

TEST_F(World3DTest, InputsDriveBoundFieldsAndTheWorldDraws) {
    Node *anim = makeCatalogueBlock("animation3D", nullptr);
    animation3DView(anim)->device = std::make_unique<RecordingDevice>(200, 200);
    Node *block = makeCatalogueBlock("world3D", nullptr);
    CWorldObject *w = world3DObject(block);
    ASSERT_NE(w, nullptr);
    w->worldFile = world;
    w->mapping = "Arm.translation;Nobody.size;";
    makeWart(block, 1), makeWart(block, 1);
    ASSERT_EQ(block->inputs.count, 2u);
    Node *src = vectorSource({1, 2, 3});
    wire(src, block, 1);
    wire(block, anim);
    ASSERT_EQ(startWorld3D(block), 1) << (services.boxes.empty() ? "" : services.boxes.back());
    ASSERT_NE(w->scene, nullptr);
    ASSERT_NE(w->bindings[0], nullptr);
    EXPECT_EQ(w->bindings[1], nullptr); // an unknown path stays unused
    EXPECT_EQ(world3DConnectorType(block, 1), T_MAT_DOUBLE);
    EXPECT_EQ(world3DConnectorType(block, 2), T_DOUBLE);
    EXPECT_EQ(world3DConnectorType(block, -1), T_POINTER);
    EXPECT_STREQ(world3DConnectorName(block, 2), "Nobody.size");
    ASSERT_EQ(startAnimation3D(anim), 1);
    auto *dev = static_cast<RecordingDevice *>(animation3DView(anim)->device.get());
    // Where the box stands when it is drawn: the world transform's row 3.
    std::vector<float> drawnAt;
    dev->failWith = [&](const std::string &call) {
        if (call.rfind("drawPrimitive", 0) == 0 && drawnAt.empty())
            drawnAt = {dev->state().world.m[3][0], dev->state().world.m[3][1], dev->state().world.m[3][2]};
        return kOk;
    };
    dev->log.clear();
    animation3DView(anim)->RenderAndPresent(nullptr);
    EXPECT_EQ(dev->calls("drawPrimitive").size(), 6u); // the box's six faces
    EXPECT_EQ(drawnAt, (std::vector<float>{1, 2, 3}));
    matrices[0]->elements[2] = 7;
    execWorld3D(block);
    drawnAt.clear();
    animation3DView(anim)->RenderAndPresent(nullptr);
    EXPECT_EQ(drawnAt, (std::vector<float>{1, 2, 7}));
    dev->failWith = nullptr;
    // The view's release unloads the world; the next attach loads it again.
    close3DView(anim);
    EXPECT_EQ(w->scene, nullptr);
    EXPECT_EQ(w->library, nullptr);
    // The input keeps its field's type for the next run's checks.
    EXPECT_EQ(world3DConnectorType(block, 1), T_MAT_DOUBLE);
    animation3DView(anim)->device = std::make_unique<RecordingDevice>(200, 200);
    EXPECT_EQ(w->Attach(animation3DView(anim), false), kOk);
    EXPECT_NE(w->scene, nullptr); // the named world is back without a run
}

TEST_F(World3DTest, MissingAndBrokenWorldsStopTheRunWithTheirMessage) {
    Node *block = makeCatalogueBlock("world3D", nullptr);
    CWorldObject *w = world3DObject(block);
    w->worldFile = (dir / "none.wrl").string();
    EXPECT_EQ(startWorld3D(block), 0);
    std::ofstream(dir / "broken.wrl") << "#VRML V2.0 utf8\nTransform { children [ \n";
    w->worldFile = (dir / "broken.wrl").string();
    EXPECT_EQ(startWorld3D(block), 0);
    bool notFound = false, broken = false;
    for (const std::string &box : services.boxes) {
        notFound |= box.find("File not found") != std::string::npos;
        broken |= box.find("The specified VRML file could not be loaded\nError in line: ") != std::string::npos;
    }
    EXPECT_TRUE(notFound);
    EXPECT_TRUE(broken);
}

TEST_F(World3DTest, RecordsRoundTripAndLoadTheWorld) {
    fs::path file = dir / "world.tnx";
    std::ofstream(file) << "PV=7.000A4\nPS=0\nPE=1\nPP=0.1\nPI=173\nPc=7\n"
                        << "N.1=\"world3D\"@100x40\nn=\"w\"\nHea=\"Paint.transparency;\"\nHeb=\"" << world
                        << "\"\nHez=ignored\nG.0=1,\ncEOF";
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    List *nodes = getGlobalNodes();
    Node *block = nullptr;
    for (uint32_t i = 0; i < nodes->count; ++i)
        if (auto *b = static_cast<Node *>(nodes->items[i]); b && b->kind == kKindWorld3DBlock) block = b;
    ASSERT_NE(block, nullptr);
    CWorldObject *w = world3DObject(block);
    EXPECT_EQ(w->mapping, "Paint.transparency;");
    EXPECT_EQ(w->worldFile, world);
    EXPECT_NE(w->scene, nullptr); // read with the record
    // No input tab here: the mapping names a field but the block has none.
    EXPECT_EQ(block->inputs.count, 0u);
}

// A vector block between a scalar and a world3D input has no size of its
// own: it takes the size of the bound field ("Matrix size unavailable"
// stopped the run before).
TEST_F(World3DTest, AVectorFeedingAnInputTakesItsBoundFieldsSize) {
    Node *block = makeCatalogueBlock("world3D", nullptr);
    CWorldObject *w = world3DObject(block);
    w->worldFile = world;
    w->mapping = "Arm.translation;Arm.rotation;Arm.Paint.transparency;";
    for (int i = 0; i < 3; ++i) makeWart(block, 1);
    ASSERT_TRUE(w->loadScene());
    ASSERT_EQ(w->buildBindings(3), 3);
    applyWorld3DInputTypes(block);
    struct Case {
        int input;
        int rows, cols; // 0 by 0: no size, the message
    } cases[] = {{1, 3, 1}, {2, 4, 1}, {3, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // A vector block whose size nothing upstream gives.
        Node *gain = makeTestBlock(nullptr, 0, 1);
        gain->dataType = T_MAT_DOUBLE;
        gain->output.type = T_MAT_DOUBLE;
        gain->output.v.m = nullptr;
        wire(gain, block, c.input);
        services.boxes.clear();
        sizeNodeMatrices(gain, 1);
        SIGNAL *out = getOutputSignal(gain, 1);
        ASSERT_TRUE(out && out->type == T_MAT_DOUBLE && out->v.m);
        if (c.rows) {
            EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
            EXPECT_EQ(out->v.m->rows, c.rows);
            EXPECT_EQ(std::max(1, out->v.m->cols), c.cols);
        } else {
            ASSERT_FALSE(services.boxes.empty()); // a scalar field asks no size
            EXPECT_NE(services.boxes.back().find("Matrix size unavailable"), std::string::npos);
        }
    }
    // The sizes outlive the view's release of the library, as the types do.
    w->ReleaseDeviceObjects();
    int rows = 0, cols = 0;
    EXPECT_TRUE(w->inputMatrixSize(2, &rows, &cols));
    EXPECT_EQ(rows, 4);
}

} // namespace
