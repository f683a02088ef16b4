// An animation block's 3D view in the program's window, on an X server with
// OpenGL (one of its own, tools/x-session): what it draws, prints and does
// with a drag.
#include "platform/core/ini_profile.h"
#include "platform/gfx3d/gl_view.h"
#include "platform/ui/draw_context.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/view3d/mesh_object.h"
#include "tarnis32/view3d/scene3d_blocks.h"
#include "tarnis32/view3d/ui/view3d_windows.h"
#include "tests/support/keep_gl_driver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The leak check runs with the OpenGL driver still mapped.
const bool glDriverKept = (keepSoftwareGlDriverLoaded(), true);

namespace fs = std::filesystem;

std::string dataFile(const char *name) { return std::string(TN_TEST_DATA) + "/" + name; }

// The static initialiser runs once per process, so the tests share one directory and the
// environment is set a single time. SetUp calls this before it constructs the program, because Qt
// picks its platform plugin from the environment at that moment.
const fs::path &workRoot() {
    static fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "tn-3d-x11-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // The closing zero is needed because mkdtemp takes a C string, which it changes in place
        // to the name it made.
        buffer.push_back(0);
        fs::path made = mkdtemp(buffer.data());
        fs::create_directories(made / "config");
        fs::create_directories(made / "runtime");
        fs::permissions(made / "runtime", fs::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        setenv("HOME", made.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (made / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return made;
    }();
    return root;
}

// Handles events until the time is up, however early the awaited work is done. Paints and timers
// would stand still if the test slept instead.
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Owns the words of a command line together with the argv array that points into them. A copy
// would still point at the first object's strings, so the fixture keeps one instance behind a
// pointer.
struct Args {
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        // The program's name goes in before any pointer is taken, since an insertion moves the
        // strings and short ones keep their characters inside the string object. The words "-nb"
        // and a path end up with count 3 and four pointers, the last one null.
        text.insert(text.begin(), "tarnis32");
        for (std::string &word : text) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        count = int(text.size());
    }
    std::vector<std::string> text;
    std::vector<char *> pointers;
    int count;
};

// Every test starts with the camera and light diagram loaded and a run started. Tests that need
// another diagram open it on top of this one and then have to look up scene again, as glWindow()
// works from that member.
class SceneWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        workRoot();
        setIniPath((workRoot() / "tarnis.ini").string());
        setMessageBoxResponder([](const char *, unsigned type) { return unattendedAnswer(type); });
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", dataFile("scene3d/camera_light.tnx")});
        app = std::make_unique<CTarnisvcApp>(args->count, args->pointers.data());
        // When this fails, or the skip below is taken, the test body is left out and TearDown
        // still runs.
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        frame->setGeometry(0, 0, 1200, 800);
        frame->show();
        settle();
        if (!gfx3d::openGLAvailable()) GTEST_SKIP() << "no OpenGL on this display";
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        settle();
        // Looked up only after the run has been started, and required here so that test bodies may
        // use scene without a check.
        scene = findScene();
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        // Destroyed before the responder is taken away, so a message box during closing is still
        // answered without a user.
        app.reset();
        setMessageBoxResponder(nullptr);
        setIniPath("");
    }

    // Returns the first animation block in the global list, or null if the list is missing or
    // holds none.
    Node *findScene() {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            auto *node = static_cast<Node *>(nodes->items[i]);
            if (node && node->kind == kKindAnimation3DBlock) return node;
        }
        return nullptr;
    }
    // Finds the OpenGL widget below the scene's block window anew on each call. Returns null when
    // the block has no record, no window or no such widget in it, so callers check the result
    // before using it.
    gfx3d::GlView3D *glWindow() {
        View3DRecord *rec = animation3DRecord(scene);
        QWidget *host = rec && rec->window ? tn::ui::windowWidget(rec->window) : nullptr;
        return host ? host->findChild<gfx3d::GlView3D *>() : nullptr;
    }

    // Declared before app so that the argument strings outlive the program that was given them.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    CMainFrame *frame = nullptr;
    Node *scene = nullptr;
};

} // namespace

TEST_F(SceneWindowTest, CameraAndLightSceneShowsItsBackground) {
    View3DRecord *rec = animation3DRecord(scene);
    ASSERT_TRUE(rec->state & kView3DOpen);
    EXPECT_EQ(animation3DView(scene)->sceneObjects.size(), 2u);
    EXPECT_EQ(animation3DView(scene)->lightCount, 1);
    gfx3d::GlView3D *gl = glWindow();
    ASSERT_NE(gl, nullptr);
    // The screen shows 128 grey in the middle of the view.
    QPoint centre = gl->mapToGlobal(gl->rect().center());
    // Window 0 stands for the whole screen, so the widget's global position serves directly as the
    // pixel's position. This checks what the X server really shows; the image taken from the view
    // below is a second, separate check.
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_EQ(screen.pixel(centre) & 0xFFFFFF, 0x808080u);
    QImage image = grab3DViewImage(scene);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, 0x808080u);
}

TEST_F(SceneWindowTest, PrintedBlockEqualsTheWindow) {
    QImage window = grab3DViewImage(scene).convertToFormat(QImage::Format_RGB32);
    QImage printed(window.size(), QImage::Format_RGB32);
    // Starts the paper in a colour other than the scene's grey, so that a painter that draws
    // nothing fails the comparison.
    printed.fill(Qt::white);
    {
        // The inner block ends the painting before printed is compared with the window's image.
        tn::ui::DrawContext dc(&printed);
        QPainter painter(&printed);
        dc.attachPainter(&painter);
        RECT r{0, 0, window.width(), window.height()};
        DisplayPainter paint = getDisplayPainter(kKindAnimation3DBlock);
        ASSERT_NE(paint, nullptr);
        paint(&dc, scene, &r, 0);
    }
    EXPECT_EQ(printed, window);
}

TEST_F(SceneWindowTest, ControlLeftDragRotatesTheScene) {
    gfx3d::GlView3D *gl = glWindow();
    ASSERT_NE(gl, nullptr);
    CAnim3DView *view = animation3DView(scene);
    gfx3d::Matrix before;
    view->device->getTransform(gfx3d::TransformKind::View, &before);
    QPoint c = gl->rect().center();
    // The block window keeps plain presses; Ctrl gives them to the view.
    QTest::mousePress(gl, Qt::LeftButton, Qt::ControlModifier, c);
    // Built by hand because QTest::mouseMove takes neither buttons nor modifiers. In a move event
    // the button is NoButton, and the held left button appears only in the buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(40, 0)), gl->mapToGlobal(QPointF(c + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    // sendEvent returns after the widget has handled the event, so the matrices can be read
    // without waiting.
    QCoreApplication::sendEvent(gl, &move);
    QTest::mouseRelease(gl, Qt::LeftButton, Qt::ControlModifier, c + QPoint(40, 0));
    // The tolerance keeps mere rounding in the rotation from counting as a drag.
    EXPECT_FALSE(gfx3d::isIdentity(view->sceneRotation, 1e-4f));
    gfx3d::Matrix after;
    view->device->getTransform(gfx3d::TransformKind::View, &after);
    EXPECT_NE(after.m[0][0], before.m[0][0]); // the camera took the rotation
}

// A second diagram tiled beside the scene: the view keeps drawing its
// scene at its new place.
TEST_F(SceneWindowTest, SceneKeepsDrawingBesideAnotherDiagram) {
    ASSERT_EQ(openDocumentByName((std::string(TN_TEST_DATA) + "/../../examples/example.tnx").c_str()), 1);
    frame->OnCommand(57651); // Window > Tile
    settle(800);
    ASSERT_EQ(frame->mdiArea()->subWindowList().size(), 2);
    // Fetched and measured after the tiling, so that centre is the view's new place on the screen.
    gfx3d::GlView3D *gl = glWindow();
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(gl->isVisible());
    QPoint centre = gl->mapToGlobal(gl->rect().center());
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_EQ(screen.pixel(centre) & 0xFFFFFF, 0x808080u);
}

// A lit red square before the camera: red in the middle, the grey
// background at the corner.
TEST_F(SceneWindowTest, LitMeshShowsItsSilhouette) {
    ASSERT_EQ(openDocumentByName(dataFile("scene3d/lit_mesh.tnx").c_str()), 1);
    settle();
    Node *square = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == kKindMesh3DBlock) square = node;
    ASSERT_NE(square, nullptr);
    // The path depends on where the test data lies, so it is set here, before the run that is to
    // show the mesh.
    mesh3DObject(square)->setMeshFile(dataFile("scene3d/square.x"));
    startSimulation();
    settle();
    // The fixture's scene belongs to the first diagram; without this lookup the checks would look
    // at the wrong view.
    scene = findScene();
    ASSERT_NE(scene, nullptr);
    // One object more than in the fixture's diagram, which has two. The mesh's load error is
    // printed if the count is wrong.
    ASSERT_EQ(animation3DView(scene)->sceneObjects.size(), 3u) << mesh3DObject(square)->loadError;
    QImage image = grab3DViewImage(scene);
    ASSERT_FALSE(image.isNull());
    QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    // Lighting may shade the red a little, so the square gets bounds, while the unlit background
    // at the corner must match exactly.
    EXPECT_GT(qRed(centre), 200);
    EXPECT_LT(qGreen(centre), 40);
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0x808080u);
}

// After the run the mouse still turns and zooms the scene, and the window
// shows it at once.
TEST_F(SceneWindowTest, AfterARunTheMouseChangesTheWindowsPicture) {
    ASSERT_EQ(openDocumentByName(dataFile("scene3d/lit_mesh.tnx").c_str()), 1);
    settle();
    Node *square = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == kKindMesh3DBlock) square = node;
    ASSERT_NE(square, nullptr);
    mesh3DObject(square)->setMeshFile(dataFile("scene3d/square.x"));
    startSimulation();
    settle();
    scene = findScene();
    ASSERT_NE(scene, nullptr);
    // The run must be over, or one of its steps could change the picture and pass for the mouse's
    // doing.
    ASSERT_FALSE(isSimulationActive());
    gfx3d::GlView3D *gl = glWindow();
    ASSERT_NE(gl, nullptr);
    // The picture in the program's window where the view lies.
    auto shown = [&] {
        // The grabbed image starts at the frame's top left corner, so the view's position mapped
        // into the frame is the rectangle to cut out. The grab comes from the screen, so a view
        // that changed its state but did not repaint fails.
        QRect area(gl->mapTo(frame, QPoint(0, 0)), gl->size());
        return QGuiApplication::primaryScreen()->grabWindow(frame->winId()).toImage().copy(area);
    };
    QPoint c = gl->rect().center();
    // Each case holds a name for the failure trace and an action. They run in order on the same
    // view, so the wheel zooms the scene that the drag has already turned.
    struct Case {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"Ctrl and a left drag",
         [&] {
             QTest::mousePress(gl, Qt::LeftButton, Qt::ControlModifier, c);
             QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(60, 20)),
                              gl->mapToGlobal(QPointF(c + QPoint(60, 20))), Qt::NoButton, Qt::LeftButton,
                              Qt::ControlModifier);
             QCoreApplication::sendEvent(gl, &move);
             QTest::mouseRelease(gl, Qt::LeftButton, Qt::ControlModifier, c + QPoint(60, 20));
         }},
        {"the wheel",
         [&] {
             // One wheel notch counts 120, so -480 is four notches towards the user.
             QWheelEvent wheel(QPointF(c), gl->mapToGlobal(QPointF(c)), QPoint(), QPoint(0, -480), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(gl, &wheel);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Lets earlier repaints finish first, so that they do not show up as a difference between
        // the two pictures.
        settle();
        QImage before = shown();
        k.act();
        settle();
        QImage after = shown();
        // Images of unequal size also compare as different, so equal sizes are required before a
        // difference can mean changed pixels.
        ASSERT_EQ(before.size(), after.size());
        EXPECT_NE(before, after);
    }
}

// A skinned mesh drawn at two animation times: the bone carries the square
// away, so the pictures differ.
TEST_F(SceneWindowTest, AnimationTimesDifferInPixels) {
    ASSERT_EQ(openDocumentByName(dataFile("scene3d/lit_mesh.tnx").c_str()), 1);
    settle();
    Node *square = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == kKindMesh3DBlock) square = node;
    ASSERT_NE(square, nullptr);
    CMeshObject *object = mesh3DObject(square);
    object->setMeshFile(dataFile("scene3d/skinned_square.x"));
    startSimulation();
    settle();
    scene = findScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(object->mesh, nullptr) << object->loadError;
    ASSERT_EQ(object->animationSetCount, 1);
    // Both pictures are placed relative to the mesh's own animation time, so the test does not
    // depend on how far the run has taken it.
    object->advanceAnimation(0, object->mesh->animationTime);
    QImage before = grab3DViewImage(scene);
    object->advanceAnimation(0, object->mesh->animationTime + 0.5);
    QImage after = grab3DViewImage(scene);
    ASSERT_FALSE(before.isNull());
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    // The square has to be in the middle of the first picture; otherwise the difference could come
    // from something other than the square moving away.
    EXPECT_GT(qRed(before.pixel(before.width() / 2, before.height() / 2)), 200);
}

// A material's texture, named relative to the mesh file, is read through
// Qt's image readers and drawn: the white square shows the image's green.
TEST_F(SceneWindowTest, TextureBesideTheMeshIsDrawn) {
    ASSERT_EQ(openDocumentByName(dataFile("scene3d/lit_mesh.tnx").c_str()), 1);
    settle();
    Node *square = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == kKindMesh3DBlock) square = node;
    ASSERT_NE(square, nullptr);
    CMeshObject *object = mesh3DObject(square);
    object->setMeshFile(dataFile("scene3d/textured_square.x"));
    startSimulation();
    settle();
    scene = findScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(object->mesh, nullptr) << object->loadError;
    // Tells a texture that was not loaded from one that was loaded but not drawn.
    ASSERT_NE(object->mesh->materials.at(0).texture, nullptr);
    QImage image = grab3DViewImage(scene);
    ASSERT_FALSE(image.isNull());
    QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    // An untextured white square would pass the green bound but fail the red and blue ones.
    EXPECT_GT(qGreen(centre), 150);
    EXPECT_LT(qRed(centre), 40);
    EXPECT_LT(qBlue(centre), 40);
}

// The view draws in its block window's client area: the caption above it
// shows the scene's caption, and a drag on it is the window's.
TEST_F(SceneWindowTest, TheViewLiesUnderItsCaption) {
    ASSERT_EQ(openDocumentByName(dataFile("scene3d/lit_mesh.tnx").c_str()), 1);
    settle();
    scene = findScene();
    ASSERT_NE(scene, nullptr);
    gfx3d::GlView3D *gl = glWindow();
    ASSERT_NE(gl, nullptr);
    // The cast also requires the view to be a direct child of the block's frame, so its geometry
    // is in the same coordinates as clientRect().
    auto *host = dynamic_cast<BlockFrameWidget *>(gl->parentWidget());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->hasCaption());
    EXPECT_EQ(host->title(), QString("Square"));
    EXPECT_EQ(gl->geometry(), host->clientRect());
    EXPECT_GE(gl->geometry().top(), host->captionHeight());
    // With a caption of height 0 the check before this would hold even for a view at the very top.
    EXPECT_GT(host->captionHeight(), 0);
}
