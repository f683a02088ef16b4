// An animation block's window on an X server that can make no OpenGL
// context (the ctest entry turns Qt's GL integration off): the view says
// so once, stays closed and uncounted, the block's plain window shows and
// the run goes on without it.
#include "platform/core/ini_profile.h"
#include "platform/gfx3d/gl_view.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/scene3d_blocks.h"
#include "tarnis32/view3d/view3d.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(PlainView, NoOpenGLLeavesThePlainWindowAndTheRunGoesOn) {
    std::string pattern = (fs::temp_directory_path() / "tn-3d-plain-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    fs::path root = mkdtemp(buffer.data());
    fs::create_directories(root / "config");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setIniPath((root / "tarnis.ini").string());
    std::vector<std::string> messages;
    setMessageBoxResponder([&](const char *text, unsigned type) {
        messages.push_back(text ? text : "");
        return unattendedAnswer(type);
    });
    std::vector<std::string> words{"tarnis32", "-nb", std::string(TN_TEST_DATA) + "/scene3d/camera_light.tnx"};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = int(words.size());
    auto app = std::make_unique<CTarnisvcApp>(argc, argv.data());
    ASSERT_TRUE(app->InitInstance());
    app->mainFrame()->setGeometry(0, 0, 1200, 800);
    app->mainFrame()->show();
    settle();
    ASSERT_FALSE(gfx3d::openGLAvailable()) << "this test needs a display without OpenGL";

    Node *scene = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == kKindAnimation3DBlock) scene = node;
    ASSERT_NE(scene, nullptr);
    View3DRecord *rec = animation3DRecord(scene);
    ASSERT_NE(rec->window, nullptr);
    QWidget *host = tn::ui::windowWidget(rec->window);
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(rec->state & kView3DOpen);
    EXPECT_EQ(open3DViewCount, 0);
    EXPECT_EQ(sharedDirect3D, nullptr);
    EXPECT_EQ(host->findChild<gfx3d::GlView3D *>(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Could not create a Direct3D object");

    // The run steps the scene's blocks, paints nothing and asks nothing more.
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    settle(800);
    double t = 0;
    getSimTime(&t);
    EXPECT_GT(t, 0.0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(rec->state & kView3DOpen);
    // The plain window: its inside one colour (the frame, caption and
    // connectors drawn round it as for any block window).
    QImage shot = host->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (const char *keep = std::getenv("TN_KEEP_SHOT")) shot.save(keep);
    QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    int other = 0;
    for (int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 5)
        for (int x = shot.width() / 4; x < shot.width() * 3 / 4; x += 5) other += shot.pixel(x, y) != middle;
    EXPECT_EQ(other, 0);

    app.reset();
    setMessageBoxResponder(nullptr);
    setIniPath("");
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
