// The scene library through its six exports, loaded by name as the program
// loads it.
#include "platform/core/dynamic_library.h"
#include "platform/gfx3d/recording_device.h"
#include "scenix/scenix_api.h"
#include "tnuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens the library and looks up its functions by name. If it cannot be opened, the pointers stay
// null. The destructor unloads the library, so each test hands its scene to clear while this
// object is still alive.
struct Scenix {
    Scenix() {
        handle = openDynamicLibrary(TN_SCENIX_SO, nullptr, nullptr);
        if (!handle) return;
        load = reinterpret_cast<VRML97LoadFn>(findDynamicSymbol(handle, "VRML97Load"));
        clear = reinterpret_cast<VRML97ClearFn>(findDynamicSymbol(handle, "VRML97Clear"));
        buildTree = reinterpret_cast<BuildTreeFn>(findDynamicSymbol(handle, "BuildTree"));
        getParam = reinterpret_cast<GetParamFn>(findDynamicSymbol(handle, "GetParam"));
        copyData = reinterpret_cast<CopyDataFn>(findDynamicSymbol(handle, "CopyData"));
        render = reinterpret_cast<RenderSceneFn>(findDynamicSymbol(handle, "RenderScene"));
    }
    ~Scenix() {
        if (handle) closeDynamicLibrary(handle);
    }
    void *handle = nullptr;
    VRML97LoadFn load = nullptr;
    VRML97ClearFn clear = nullptr;
    BuildTreeFn buildTree = nullptr;
    GetParamFn getParam = nullptr;
    CopyDataFn copyData = nullptr;
    RenderSceneFn render = nullptr;

    void *binding(void *scene, const char *path) {
        // Starts as a non-null marker, so a null result proves that operation 1 wrote null for a
        // path it could not find and did not just leave the variable alone.
        void *out = reinterpret_cast<void *>(1);
        getParam(1, const_cast<char *>(path), scene, &out);
        return out;
    }
};

fs::path dir() {
    // The process id keeps test programs that run at the same time out of each other's files.
    auto d = fs::temp_directory_path() / ("scenix_so_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string write(const fs::path &path, const std::string &body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << body;
    return path.string();
}

// The shared world draws three boxes: the Lamp's, the Pipe's, and the Lamp's again through USE.
// The face set has no points and draws nothing; it is there to give Curve and Tex fields to write
// to. The route copies Arm's translation to Pipe, which lies inside Arm, so a move of Arm shifts
// the Pipe's box twice.
const char *kArm = "DEF Arm Transform { translation 0 0 0 children [\n"
                   "  DEF Lamp Shape { appearance Appearance { material DEF Paint Material {} } geometry Box {} }\n"
                   "  DEF Inner Group { children DEF Pipe Transform { children Shape { geometry Box {} } } }\n] }\n"
                   "DEF Again Transform { children USE Lamp }\n"
                   "Shape { geometry IndexedFaceSet { coord DEF Curve Coordinate {} texCoord DEF Tex TextureCoordinate {} } }\n"
                   "ROUTE Arm.translation TO Pipe.translation\n";

struct Item {
    void *parent;
    std::string text;
    int image;
    void *data;
};

// Plays the tree control for buildTree. The handle is the item's position plus one, so it is never
// null, and handle n belongs to items[n - 1].
TreeItem record(void *user, TreeItem parent, const char *text, int image, void *data) {
    auto *items = static_cast<std::vector<Item> *>(user);
    items->push_back({parent, text, image, data});
    return reinterpret_cast<TreeItem>(items->size());
}

SIGNAL number(double v) {
    SIGNAL s{};
    s.type = T_DOUBLE;
    s.v.d = v;
    return s;
}

// Builds a matrix signal. The header and the elements lie in one block owned by storage, and m and
// s.v.m point into it, so a Mat has to outlive the calls that use its s. The matrices in these
// tests have one column or equal values, so the element order does not matter.
struct Mat {
    // The extra doubles leave room for the rows and cols fields ahead of the elements.
    Mat(int rows, int cols, std::vector<double> values) : storage(2 + values.size() + 2) {
        m = reinterpret_cast<MATRIX *>(storage.data());
        m->rows = rows;
        m->cols = cols;
        std::memcpy(m->elements, values.data(), values.size() * sizeof(double));
        s.type = T_MAT_DOUBLE;
        s.v.m = m;
    }
    std::vector<double> storage;
    MATRIX *m;
    SIGNAL s{};
};

// What a frame shows of the copied values: the z the Pipe's box is drawn at
// (Arm's translation and, routed, Pipe's: twice Arm's) and the alpha of the
// Paint material.
struct Drawn {
    float z, alpha;
    // Exact comparison works because the expected values, such as 6 and 0.5, have exact float
    // forms.
    bool operator==(const Drawn &o) const { return z == o.z && alpha == o.alpha; }
};

// Copied values are checked by what gets drawn, so the whole way from field to device is covered.
// Each call uses a fresh device, which operation 4 has to give to the scene before anything is
// rendered.
Drawn drawnWith(Scenix &x, void *scene) {
    gfx3d::RecordingDevice dev;
    x.getParam(4, scene, &dev, nullptr);
    dev.beginScene();
    // If nothing is drawn both stay -1, which no test expects.
    Drawn d{-1, -1};
    int draws = 0;
    // The failure hook serves as a probe here: it sees each device call and reads the state in
    // force at that moment. It returns kOk every time, so no call fails.
    dev.failWith = [&](const std::string &call) {
        if (call.rfind("drawPrimitive", 0) != 0) return gfx3d::kOk;
        // The opaque Pipe box first; the Lamp's, transparent, in the second pass.
        if (draws == 0) d.z = dev.state().world.m[3][2];
        // Overwritten at each draw, so the value left is that of the last box, a transparent Lamp.
        d.alpha = dev.state().material.diffuse.a;
        ++draws;
        return gfx3d::kOk;
    };
    x.render(&dev, scene);
    return d;
}

} // namespace

TEST(ScenixExports, LoadOnceAgainAfterAnEditAndFromAnotherFolder) {
    Scenix x;
    ASSERT_TRUE(x.load && x.clear && x.buildTree && x.getParam && x.copyData && x.render);
    std::string a = write(dir() / "a" / "w.wrl", kArm);
    std::string b = write(dir() / "b" / "w.wrl", "Group {}\n");
    void *scene = nullptr;
    int line = -1;
    char text[128] = {};
    ASSERT_EQ(x.load(a.c_str(), &scene, &line, text), 1);
    EXPECT_EQ(line, 0);
    void *first = scene;
    EXPECT_EQ(x.load(a.c_str(), &scene, &line, text), 1);
    EXPECT_EQ(scene, first); // the same file is not read again
    // Starts at 5 so that the 0 must have been written by operation 3, which reports that the
    // scene still matches this path.
    int same = 5;
    x.getParam(3, const_cast<char *>(a.c_str()), scene, &same);
    EXPECT_EQ(same, 0);
    // A world of the same name elsewhere is another world.
    x.load(b.c_str(), &scene, &line, text);
    EXPECT_EQ(x.binding(scene, "Arm.translation"), nullptr);
    // An edited file is read again.
    x.load(a.c_str(), &scene, &line, text);
    EXPECT_NE(x.binding(scene, "Arm.translation"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write(a, "Shape { geometry Box {}\n");
    // Moves the file time well ahead, so the edit shows even where the file system keeps coarse
    // times.
    fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(2));
    EXPECT_EQ(x.load(a.c_str(), &scene, &line, text), 0);
    EXPECT_EQ(line, 3);
    x.clear(scene);
    x.clear(nullptr);
    void *none = nullptr;
    write(dir() / "bad.wrl", "");
    // Opening the file again empties it, which replaces the valid header from write with one that
    // lacks the #.
    std::ofstream(dir() / "bad.wrl") << "VRML V2.0\nGroup {}\n";
    // Clears the message of the failed load above, so the text compared below comes from this
    // load.
    std::memset(text, 0, sizeof text);
    x.load((dir() / "bad.wrl").c_str(), &none, &line, text);
    EXPECT_STREQ(text, "Non VRML or binary VRML file");
    x.clear(none);
}

TEST(ScenixExports, TreeListsFieldsWithImagesAndFilterHandles) {
    Scenix x;
    void *scene = nullptr;
    int line;
    char text[128] = {};
    ASSERT_EQ(x.load(write(dir() / "tree.wrl", kArm).c_str(), &scene, &line, text), 1);
    // 15 is the length of "Arm.translation". The second entry has no name, and it must come out of
    // buildTree without a handle.
    ScenixNameFilter filter[2] = {{0, "Arm.translation", 15, 0, nullptr}, {0, nullptr, 0, 0, nullptr}};
    // The filter has to be registered before buildTree, which fills in treeItem while it adds the
    // items.
    x.getParam(2, const_cast<char *>("Arm.translation;"), filter, reinterpret_cast<void *>(2));
    std::vector<Item> items;
    TreeSink sink{&items, record};
    x.buildTree(&sink, scene);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text, "Root");
    EXPECT_EQ(items[0].image, 3);
    const Item *translation = nullptr;
    // Several nodes have a translation field; the first one listed is Arm's, as the path read back
    // below confirms.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == "translation (SFVec3f)" && !translation) {
            translation = &items[i];
            EXPECT_EQ(filter[0].treeItem, reinterpret_cast<TreeItem>(i + 1));
        }
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->image, 2);
    EXPECT_NE(translation->data, nullptr);
    EXPECT_EQ(filter[1].treeItem, nullptr);
    bool route = false, use = false;
    for (auto &i : items) {
        route |= i.text == "ROUTE Arm.translation TO Pipe.translation";
        use |= i.text.find("USE Lamp") != std::string::npos;
    }
    EXPECT_TRUE(route);
    EXPECT_TRUE(use);
    // The binding's path comes back through operation 0.
    char path[64] = {};
    // The buffer's size travels in the pointer argument.
    x.getParam(0, translation->data, path, reinterpret_cast<void *>(sizeof path));
    EXPECT_STREQ(path, "Arm.translation");
    // Called with null pointers while the local filter array still exists, so that the library
    // does not go on using it afterwards.
    x.getParam(2, nullptr, nullptr, nullptr);
    x.getParam(11, nullptr, nullptr, nullptr); // nothing happens
    x.clear(scene);
}

TEST(ScenixExports, LookupsFollowPathsAndUseChains) {
    Scenix x;
    void *scene = nullptr;
    int line;
    char text[128] = {};
    x.load(write(dir() / "look.wrl", kArm).c_str(), &scene, &line, text);
    EXPECT_NE(x.binding(scene, "Arm.Inner.Pipe.translation"), nullptr);
    // A path may start at any named node, however deep: Paint is found without Arm or Lamp before
    // it.
    EXPECT_NE(x.binding(scene, "Paint.diffuseColor"), nullptr);
    EXPECT_NE(x.binding(scene, "Again.Paint.transparency"), nullptr); // through the USE instance
    // A path has to end in a field; a node's name alone gives null.
    EXPECT_EQ(x.binding(scene, "Arm"), nullptr);
    EXPECT_EQ(x.binding(scene, "Nobody.translation"), nullptr);
    EXPECT_EQ(x.binding(scene, "Arm.noSuchField"), nullptr);
    x.clear(scene);
}

TEST(ScenixExports, CopyDataWritesFieldsAndStopsOnAWrongShape) {
    Scenix x;
    void *scene = nullptr;
    int line;
    char text[128] = {};
    x.load(write(dir() / "copy.wrl", kArm).c_str(), &scene, &line, text);
    void *arm = x.binding(scene, "Arm.translation");
    void *paint = x.binding(scene, "Paint.transparency");
    void *curve = x.binding(scene, "Curve.point");
    ASSERT_TRUE(arm && paint && curve);
    Mat move(3, 1, {1, 2, 3});
    SIGNAL half = number(0.5);
    // Five rows of three columns fit a list of 3D points such as Curve's, but not the 2D points of
    // Tex.
    Mat wide(5, 3, std::vector<double>(15, 1.0));
    {
        void *bindings[] = {arm, paint};
        // Inputs pair with bindings by position.
        SIGNAL *inputs[] = {&move.s, &half};
        EXPECT_EQ(x.copyData(2, bindings, inputs), 1);
    }
    char path[64];
    // Reading back through a route: Arm's translation went on to Pipe's.
    void *pipe = x.binding(scene, "Pipe.translation");
    ASSERT_NE(pipe, nullptr);
    x.getParam(0, pipe, path, reinterpret_cast<void *>(sizeof path));
    EXPECT_STREQ(path, "Arm.Inner.Pipe.translation");
    // Arm moves by 3 and the route moves Pipe by 3 more, which gives z 6. A transparency of 0.5
    // gives alpha 0.5.
    EXPECT_EQ(drawnWith(x, scene), (Drawn{6, 0.5f}));
    {
        // A null first binding leaves only its own input unused.
        Mat other(3, 1, {1, 2, 5});
        void *bindings[] = {nullptr, arm};
        SIGNAL *inputs[] = {&half, &other.s};
        EXPECT_EQ(x.copyData(2, bindings, inputs), 1);
        EXPECT_EQ(drawnWith(x, scene), (Drawn{10, 0.5f}));
        void *none[] = {nullptr, nullptr};
        // With no binding at all there is nothing to write, and the result is 0.
        EXPECT_EQ(x.copyData(2, none, inputs), 0);
    }
    {
        // MFVec2f takes two columns only: the call ends there, after the
        // inputs before it.
        void *tex = x.binding(scene, "Tex.point");
        ASSERT_NE(tex, nullptr);
        Mat back(3, 1, {7, 8, 9});
        SIGNAL quarter = number(0.25);
        void *cut[] = {arm, tex, paint};
        SIGNAL *cutInputs[] = {&back.s, &wide.s, &quarter};
        EXPECT_EQ(x.copyData(3, cut, cutInputs), 0);
        // Arm took its 9, drawn as 18, but Paint stayed at 0.5: the 0.25 after the refused matrix
        // was not copied.
        EXPECT_EQ(drawnWith(x, scene), (Drawn{18, 0.5f}));
        void *bindings[] = {arm, curve, paint};
        // The same wide matrix is accepted once it is paired with Curve instead of Tex.
        SIGNAL *fine[] = {&move.s, &wide.s, &half};
        EXPECT_EQ(x.copyData(3, bindings, fine), 1);
        // A null binding later on is skipped on its own.
        void *gaps[] = {arm, nullptr, paint};
        EXPECT_EQ(x.copyData(3, gaps, fine), 1);
    }
    x.clear(scene);
}

TEST(ScenixExports, DeviceOperationsDrawTheWorld) {
    Scenix x;
    void *scene = nullptr;
    int line;
    char text[128] = {};
    x.load(write(dir() / "draw.wrl", kArm).c_str(), &scene, &line, text);
    gfx3d::RecordingDevice dev;
    // The scene gets its device through operation 4 first; the other operations and the render
    // then use the same device.
    x.getParam(4, scene, &dev, nullptr);
    x.getParam(9, scene, &dev, nullptr);
    x.getParam(8, scene, &dev, nullptr);
    // Operation 8 also accepts a null scene.
    x.getParam(8, nullptr, &dev, nullptr);
    dev.beginScene();
    x.getParam(5, scene, &dev, nullptr);
    EXPECT_EQ(x.render(&dev, scene), 0);
    EXPECT_EQ(dev.calls("drawPrimitive").size(), 18u); // three boxes, one a USE
    gfx3d::Matrix a, b;
    // Operation 7 takes its two matrices as an array of pointers to their first floats.
    const float *camera[] = {&a.m[0][0], &b.m[0][0]};
    x.getParam(7, scene, &dev, camera);
    // The view's z is flipped on this path too, as when setCameraMatrices is called directly.
    EXPECT_EQ(dev.state().view.m[2][2], -1);
    x.clear(scene);
}
