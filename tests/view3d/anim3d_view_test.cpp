// The animation view: its render states, drawing order, lights and mouse
// navigation, on the recording device.
#include "view3d_fixture.h"

using namespace gfx3d;

namespace {

// Drives the animation view both through the block's window functions and by direct calls, and
// judges it by what it leaves behind: the recording device's calls, the matrices and the lines the
// scene objects log. Both objects write to one log, which makes the order between them visible.
// Opening attaches and restores whatever is in the object list, so tests clear the logs before the
// step they examine. Navigation changes the view's scene matrices, which are then passed on to the
// objects. The closing tests delete objects and views in either order.
struct AnimViewTest : ::testing::Test {
    FakeWindows windows;
    AnimBlock block{windows};
    std::vector<std::string> log;
    LoggingObject camera{"camera", &log}, mesh{"mesh", &log};

    // The list is filled before opening, because opening attaches and restores the objects it
    // finds there.
    void openWith(std::vector<C3DObject *> objects) {
        block.view.sceneObjects = std::move(objects);
        open3DView(&block.node);
        ASSERT_TRUE(block.record.state & kView3DOpen);
    }
    // Puts the camera dist units from the origin.
    void placeCamera(float dist) {
        block.view.device->setTransform(TransformKind::View, matrixLookAtLH({0, 0, -dist}, {0, 0, 0}, {0, 1, 0}));
    }
};

} // namespace

TEST_F(AnimViewTest, BackgroundComponentsClampAndRound) {
    // The clear colour packs alpha, red, green and blue from the top byte down. 1.5 clamps to FF
    // and -0.2 to 00; 0.5 * 255 = 127.5 rounds up to 80 hex, and 0.25 * 255 = 63.75 to 40 hex.
    struct Case {
        ColorValue color;
        uint32_t clear;
    } cases[] = {
        {{1.5f, -0.2f, 0.5f, 1}, 0xFFFF0080},
        {{0.5f, 0.5f, 0.5f, 1}, 0xFF808080},
        {{0, 1, 0.25f, 0}, 0x0000FF40},
    };
    openWith({});
    for (const Case &c : cases) {
        block.view.backgroundColor = c.color;
        block.view.RenderAndPresent(block.record.window);
        EXPECT_EQ(block.device()->lastClearColor, c.clear);
    }
    EXPECT_EQ(block.device()->calls("clear").back(), "clear 3 0000ff40 1 0");
}

TEST_F(AnimViewTest, ObjectsAttachAndDrawInInputOrderAfterTheClear) {
    openWith({&camera, &mesh});
    // Opening has already logged attach and restore lines, and the device its own calls; both go,
    // so that only one frame is compared.
    log.clear();
    block.device()->log.clear();
    block.view.RenderAndPresent(block.record.window);
    EXPECT_EQ(log, (std::vector<std::string>{"camera render", "mesh render"}));
    EXPECT_EQ(block.device()->log.front(), "beginScene");
    // rfind with position 0 tests for a prefix, so the call's arguments do not matter here.
    EXPECT_EQ(block.device()->log[1].rfind("clear", 0), 0u);
    EXPECT_EQ(block.device()->log.back(), "present");
}

TEST_F(AnimViewTest, OpenAttachesRestoresAndCloseReleases) {
    openWith({&camera, &mesh});
    // Made devices restore the objects, then the scene is built and restored.
    EXPECT_EQ(log, (std::vector<std::string>{"camera restore", "mesh restore", "camera attach", "mesh attach",
                                             "camera restore", "mesh restore"}));
    EXPECT_EQ(camera.view, &block.view);
    std::vector<std::string> states = block.device()->calls("setRenderState");
    // Opening restores twice, as the log above shows, so the calls of the earlier pass are cut
    // off.
    states.erase(states.begin(), states.end() - 8); // the last restore's
    EXPECT_EQ(states, (std::vector<std::string>{"setRenderState 26 1", "setRenderState 7 1", "setRenderState 29 1",
                                                "setRenderState 143 1", "setRenderState 139 4294967295",
                                                "setRenderState 22 1", "setRenderState 137 0",
                                                "setRenderState 8 3"}));
    log.clear();
    close3DView(&block.node);
    // Closing goes through the list twice: every object is invalidated before the first is
    // released.
    EXPECT_EQ(log, (std::vector<std::string>{"camera invalidate", "mesh invalidate", "camera release", "mesh release"}));
    EXPECT_EQ(block.view.sceneObjects.size(), 2u); // the list keeps its objects
}

TEST_F(AnimViewTest, RefusedLightFailsRestoreAndSkipsObjects) {
    openWith({&mesh});
    // Raised only after opening, so that the restore below is the first to switch these lights on.
    block.view.lightCount = 2;
    // The device asks this function about each call by its recorded text; only switching on light
    // 0 fails.
    block.device()->failWith = [](const std::string &call) { return call == "lightEnable 0 1" ? kFail : kOk; };
    log.clear();
    EXPECT_EQ(block.view.RestoreDeviceObjects(), kFail);
    EXPECT_EQ(block.device()->calls("lightEnable").size(), 2u); // all were tried
    // A restore that failed on the lights must stop before it reaches the objects.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(block.device()->renderState(kRsLighting), 1u);
}

TEST_F(AnimViewTest, SoftwareVertexProcessingFlagFollowsTheDevice) {
    openWith({});
    EXPECT_FALSE(block.view.softwareVertexProcessing());
    // A device that refuses to turn software processing off is taken to be using it, so the
    // refusal sets the flag.
    block.device()->failWith = [](const std::string &call) {
        return call == "setSoftwareVertexProcessing 0" ? kFail : kOk;
    };
    block.view.RestoreDeviceObjects();
    EXPECT_TRUE(block.view.softwareVertexProcessing());
}

TEST_F(AnimViewTest, UnusedLightsGoOffAndLightingFollowsTheCount) {
    openWith({});
    block.view.lightCount = 1;
    // Lights from lightCount up to, but not including, the argument go off: with 1 and 2 that is
    // light 1 alone.
    block.view.DisableUnusedLights(2);
    EXPECT_EQ(block.device()->calls("lightEnable"), std::vector<std::string>{"lightEnable 1 0"});
    EXPECT_EQ(block.device()->renderState(kRsLighting), 1u);
    block.view.lightCount = 0;
    block.view.DisableUnusedLights(1);
    // With no lights left, lighting itself is switched off.
    EXPECT_EQ(block.device()->renderState(kRsLighting), 0u);
}

TEST_F(AnimViewTest, EmptyViewIgnoresNavigation) {
    openWith({});
    placeCamera(10);
    View3DPoint p{100, 50}, q{150, 20};
    // Rotation, pan, depth and wheel are each tried; without objects all must leave both matrices
    // at identity.
    mouseDown3DView(&block.node, &p);
    mouseMove3DView(&block.node, &q, kMkLButton);
    startDrag3DView(&block.node, &p);
    mouseMove3DView(&block.node, &q, kMkRButton);
    mouseMove3DView(&block.node, &p, kMkMButton);
    mouseWheel3DView(&block.node, 120);
    EXPECT_TRUE(isIdentity(block.view.sceneRotation));
    EXPECT_TRUE(isIdentity(block.view.sceneTranslation));
    // The last move went to p, whose x is 100; a drag point stuck at q would give 150.
    EXPECT_EQ(block.view.dragX, 100); // the drag point still follows
}

TEST_F(AnimViewTest, WheelNotchAtDistanceTenMovesOneUnit) {
    openWith({&camera});
    placeCamera(10);
    block.view.MouseWheel(120);
    EXPECT_NEAR(block.view.sceneTranslation.m[3][2], 1, 1e-5f);
    // 0xFF88 is 65416, and 65416 - 65536 = -120. The step back is as long as the step forward, so
    // the sum returns to 0.
    block.view.MouseWheel(0xFF88); // -120 as a 16-bit value
    EXPECT_NEAR(block.view.sceneTranslation.m[3][2], 0, 1e-5f);
    EXPECT_NEAR(camera.translation.m[3][2], 0, 1e-5f); // the objects got it
}

TEST_F(AnimViewTest, PanAndDepthFollowTheMouse) {
    openWith({&camera});
    // The expected factors below are written for distance 1.
    placeCamera(1);
    // Right drag by (+20, -10) in a 200 x 100 window: right and up.
    block.view.dragX = 100, block.view.dragY = 50;
    View3DPoint p{120, 40};
    block.view.MouseMove(&p, kMkRButton);
    // 2 * 20 / 200 = 0.2: the movement counts in proportion to the window's width.
    EXPECT_NEAR(block.view.sceneTranslation.m[3][0], 2 * 20 / 200.0f, 1e-6f);
    // Window y grows downwards, so going from 50 to 40 is a move up and gives +0.2.
    EXPECT_NEAR(block.view.sceneTranslation.m[3][1], 2 * 10 / 100.0f, 1e-6f);
    // The drag point follows each move, so the next one counts only the new distance.
    EXPECT_EQ(block.view.dragX, 120);
    // Shift with the right button, or the middle one, moves in depth.
    for (unsigned keys : {unsigned(kMkRButton | kMkShift), unsigned(kMkMButton)}) {
        // Moves add up, so each key combination starts again from identity and from y = 50.
        block.view.sceneTranslation = matrixIdentity();
        block.view.dragY = 50;
        View3DPoint up{120, 30};
        block.view.MouseMove(&up, keys);
        // From 50 up to 30 is 20 of 100 pixels, which gives 5 * 20 / 100 = 1.
        EXPECT_NEAR(block.view.sceneTranslation.m[3][2], 5 * 20 / 100.0f, 1e-6f) << keys;
        EXPECT_EQ(block.view.sceneTranslation.m[3][0], 0) << keys;
    }
    // No button: nothing moves.
    block.view.sceneTranslation = matrixIdentity();
    View3DPoint far{0, 0};
    // The point lies far from the last one, so a move handled without a button would show clearly.
    block.view.MouseMove(&far, 0);
    EXPECT_TRUE(isIdentity(block.view.sceneTranslation));
}

TEST_F(AnimViewTest, LeftDragRotatesByEachStepOnly) {
    openWith({&camera});
    View3DPoint a{100, 50}, b{100, 60}, c{100, 70};
    // The drag starts on the trackball itself; MouseMove only continues it.
    block.view.trackball.BeginDrag(&a.x, &a.y);
    block.view.MouseMove(&b, kMkLButton);
    Matrix afterOne = block.view.sceneRotation;
    EXPECT_FALSE(isIdentity(afterOne, 1e-4f));
    block.view.MouseMove(&c, kMkLButton);
    // The second step turns as a fresh drag from b to c would.
    CTrackball fresh;
    // Size and radius must equal those of the view's own trackball, or the two rotations could not
    // be compared.
    fresh.SetWindow(200, 100, 0.85f);
    fresh.BeginDrag(&b.x, &b.y);
    fresh.Drag(&c.x, &c.y);
    Matrix step;
    fresh.GetRotationMatrix(&step);
    // The new step stands to the left of the rotation so far. Turning from a to c in one piece
    // would count the first step twice.
    Matrix expected = matrixMultiply(step, afterOne);
    Matrix twoSteps = block.view.sceneRotation;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(twoSteps.m[r][k], expected.m[r][k], 1e-5f);
    // The drag stays on after a move, so the next one can go on from where it ended.
    EXPECT_TRUE(block.view.trackball.dragging);
    // One element is enough to show that the object received the view's new rotation.
    EXPECT_EQ(camera.rotation.m[1][2], twoSteps.m[1][2]);
}

TEST_F(AnimViewTest, ResetAndCopySettings) {
    openWith({&camera});
    block.view.sceneRotation = matrixRotationX(1);
    block.view.sceneTranslation = matrixTranslation(1, 2, 3);
    block.view.backgroundColor = {0.1f, 0.2f, 0.3f, 1};
    CAnim3DView copy;
    copy.CopySettings(block.view);
    EXPECT_EQ(copy.sceneTranslation.m[3][2], 3);
    EXPECT_EQ(copy.backgroundColor.b, 0.3f);
    // The copy takes matrices and colour but no device, so it has nothing to draw on until it gets
    // its own.
    EXPECT_EQ(copy.device, nullptr);
    // Resetting also reaches the objects, as the camera's translation shows.
    block.view.ResetSceneMatrices();
    EXPECT_TRUE(isIdentity(block.view.sceneRotation));
    EXPECT_TRUE(isIdentity(camera.translation));
}

TEST(SceneObjectValue, OnlyLiveObjectsCount) {
    std::vector<std::string> log;
    SIGNAL s{};
    s.type = T_POINTER;
    auto *object = new LoggingObject("mesh", &log);
    s.v.p = object;
    EXPECT_EQ(sceneObjectFromSignal(&s), object);
    delete object;
    // The address is unchanged but no longer belongs to a live object, so it has to be looked up
    // and not followed.
    EXPECT_EQ(sceneObjectFromSignal(&s), nullptr); // freed: not followed
    double value = 3;
    s.v.p = &value;
    // A readable address is not enough: it must be that of a live scene object.
    EXPECT_EQ(sceneObjectFromSignal(&s), nullptr);
    s.v.p = reinterpret_cast<void *>(0x10); // never dereferenced
    EXPECT_EQ(sceneObjectFromSignal(&s), nullptr);
    s.type = 0;
    s.v.d = 1.0;
    EXPECT_EQ(sceneObjectFromSignal(&s), nullptr);
}

// A source block deleted before the animation block: its object leaves the
// scene, and nothing draws or releases it afterwards.
TEST_F(AnimViewTest, DeletedObjectLeavesTheScene) {
    auto *light = new LoggingObject("light", &log);
    openWith({&camera, light, &mesh});
    // The deletion alone must take the object out of the view's list; nothing else here tells the
    // view.
    delete light;
    EXPECT_EQ(block.view.sceneObjects, (std::vector<C3DObject *>{&camera, &mesh}));
    // Drops the light's lines from opening, which would otherwise fail the check below.
    log.clear();
    block.view.RenderAndPresent(block.record.window);
    close3DView(&block.node);
    for (const std::string &line : log) EXPECT_EQ(line.rfind("light", 0), std::string::npos) << line;
}

TEST(AnimViewLifetime, DeletedViewLeavesItsObjects) {
    std::vector<std::string> log;
    LoggingObject object("mesh", &log);
    {
        CAnim3DView view;
        // No window is opened, so the test does by hand what opening would do: list the object and
        // attach it.
        view.sceneObjects.push_back(&object);
        object.Attach(&view, true);
    }
    // The view's end must clear this pointer, or the object, which lives longer, would keep the
    // address of a destroyed view.
    EXPECT_EQ(object.view, nullptr);
}
