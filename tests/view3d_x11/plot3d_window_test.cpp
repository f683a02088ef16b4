// The plot3D block's view in the program's window, on an X server with
// OpenGL (one of its own, tools/x-session): a surface with corner axes and
// their texts, a waterfall in planes, and the printed block.
#include "platform/core/ini_profile.h"
#include "platform/gfx3d/gl_view.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/plot3d_view.h"
#include "tarnis32/view3d/ui/view3d_windows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pumps the event loop until ms milliseconds have passed, so that paints, timers and X events are
// handled meanwhile. The 20 is a cap on one call, not a wait. No condition is watched: a slow
// machine gets no more time than a fast one.
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Makes the scratch directory on the first call and returns the same one afterwards, so the
// environment is also set only once per process. Qt reads QT_QPA_PLATFORM when its application
// object is constructed, so the first call has to come before that.
const fs::path &plotWorkRoot() {
    static fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "tn-plot3d-x11-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer
        // with a terminating zero.
        buffer.push_back(0);
        fs::path made = mkdtemp(buffer.data());
        fs::create_directories(made / "config");
        fs::create_directories(made / "runtime");
        // The XDG rules want the runtime directory open to its owner alone.
        fs::permissions(made / "runtime", fs::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        setenv("HOME", made.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (made / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return made;
    }();
    return root;
}

// Each test gets a program of its own: SetUp starts it, loads the diagram and starts a run, and
// TearDown destroys it. Only the scratch directory and the environment are shared between tests.
class Plot3DWindowTest : public ::testing::Test {
protected:
    // A failed ASSERT or a skip in here keeps the test body from running, but googletest still
    // calls TearDown.
    void SetUp() override {
        plotWorkRoot();
        setIniPath((plotWorkRoot() / "tarnis.ini").string());
        setMessageBoxResponder([](const char *, unsigned type) { return unattendedAnswer(type); });
        words = {"tarnis32", "-nb", std::string(TN_TEST_DATA) + "/plot3d/surface_3x3.tnx"};
        // The pointers lead into the strings of words, so words must not be changed after this
        // loop. Here argv gets four entries, three words and the closing null, while argCount is
        // 3.
        for (std::string &w : words) pointers.push_back(w.data());
        pointers.push_back(nullptr);
        argCount = int(words.size());
        app = std::make_unique<CTarnisvcApp>(argCount, pointers.data());
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        frame->setGeometry(0, 0, 1200, 800);
        frame->show();
        settle();
        // A skip leaves SetUp at once, so no run is started on a display without OpenGL.
        if (!gfx3d::openGLAvailable()) GTEST_SKIP() << "no OpenGL on this display";
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        // The tests look at the plots as the run has left them, so its steps have to fit into this
        // wait.
        settle(800);
    }
    void TearDown() override {
        // The program goes first, while the responder and the ini path are still set: whatever it
        // asks or writes on closing still meets the test's settings.
        app.reset();
        setMessageBoxResponder(nullptr);
        setIniPath("");
    }
    // Returns the first block whose name matches exactly, or null if there is none. Empty list
    // entries and blocks without a name are passed over, since a std::string cannot be built from
    // null.
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            auto *node = static_cast<Node *>(nodes->items[i]);
            if (node && node->name && std::string(node->name) == name) return node;
        }
        return nullptr;
    }
    // Counts exact matches of red, green and blue. The mask drops the alpha byte, so 0xFFFFFF00 in
    // the image matches 0xFFFF00; blended edge pixels do not count.
    static int count(const QImage &image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }

    // The argument storage is declared before app, so it is destroyed after it; Qt's application
    // classes need argc and argv for as long as they live.
    std::vector<std::string> words;
    std::vector<char *> pointers;
    int argCount = 0;
    std::unique_ptr<CTarnisvcApp> app;
    CMainFrame *frame = nullptr;
};

} // namespace

TEST_F(Plot3DWindowTest, SurfaceWithCornerAxesAndTheirTexts) {
    Node *surface = named("surface");
    ASSERT_NE(surface, nullptr);
    CPlot3DView *view = plot3DView(surface);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasMesh());
    EXPECT_EQ(view->mesh.vertices.size(), 9u);
    bool titled = false;
    // The comparison binds tighter than |=, so one matching text is enough and later ones cannot
    // undo it.
    for (const Plot3DText &t : view->texts) titled |= t.text == "height";
    EXPECT_TRUE(titled);
    QImage image = grab3DViewImage(surface).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // Blue around, the yellow surface in the middle, white axes and texts.
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
    EXPECT_GT(count(image, 0xFFFF00), 500);
    EXPECT_GT(count(image, 0xFFFFFF), 50);
}

TEST_F(Plot3DWindowTest, WaterfallInPlanes) {
    Node *falls = named("falls");
    ASSERT_NE(falls, nullptr);
    CPlot3DView *view = plot3DView(falls);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->curveCount, 3); // three steps of the run, five kept
    QImage image = grab3DViewImage(falls).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // Red planes over black.
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0x000000u);
    EXPECT_GT(count(image, 0xFF0000), 200);
}

TEST_F(Plot3DWindowTest, PrintedBlockEqualsTheWindow) {
    Node *surface = named("surface");
    ASSERT_NE(surface, nullptr);
    QImage window = grab3DViewImage(surface).convertToFormat(QImage::Format_RGB32);
    QImage printed(window.size(), QImage::Format_RGB32);
    // White paper makes an unpainted area show up as a difference, as the surface's own background
    // is blue.
    printed.fill(Qt::white);
    {
        // The block ends the painter before the image is compared. The painter is destroyed first,
        // so dc outlives what is attached to it.
        tn::ui::DrawContext dc(&printed);
        QPainter painter(&printed);
        dc.attachPainter(&painter);
        RECT r{0, 0, window.width(), window.height()};
        DisplayPainter paint = getDisplayPainter(kKindPlot3DBlock);
        ASSERT_NE(paint, nullptr);
        paint(&dc, surface, &r, 0);
    }
    EXPECT_EQ(printed, window);
}

#include "platform/ui/property_sheet.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/spot_cone_picture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Searches all levels below top and compares the whole label, including any & that marks a
// shortcut key. Returns null when nothing matches.
QAbstractButton *buttonNamed(QWidget *top, const char *text) {
    for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

} // namespace

// The Lighting page shows the spot cone's picture for a lit spot light only:
// the inner cone bright below the lamp, the outer cone pale beside it, the
// paper white in the corners.
TEST_F(Plot3DWindowTest, LightingPageShowsTheSpotCone) {
    Node *surface = named("surface");
    ASSERT_NE(surface, nullptr);
    // Both flags start at the opposite of what is expected, and picture starts null, so the test
    // fails if the timer's code never runs or stops early.
    bool shownForPoint = true, hiddenUnlit = false;
    QImage picture;
    // The sheet is modal and holds openBlockDialog until it closes, so the steps are queued
    // beforehand and run inside the sheet's own event loop.
    QTimer::singleShot(0, [&] {
        auto *sheet = dynamic_cast<tn::ui::PropertySheet *>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        QTabWidget *tabs = sheet->findChild<QTabWidget *>();
        tabs->setCurrentIndex(2);
        QWidget *page = tabs->currentWidget();
        auto *cone = page->findChild<QLabel *>("1828");
        ASSERT_NE(cone, nullptr);
        // isVisible is also false for a widget on a hidden tab, so the page has to be brought up
        // before this says anything about the lighting.
        hiddenUnlit = !cone->isVisible();
        auto *lit = qobject_cast<QCheckBox *>(buttonNamed(page, "Enable Diffuse Lighting"));
        ASSERT_NE(lit, nullptr);
        // click() sends the clicked signal as a user's click does; setChecked would not.
        if (!lit->isChecked()) lit->click();
        buttonNamed(page, "Point")->click();
        settle(100);
        shownForPoint = cone->isVisible();
        buttonNamed(page, "Spot")->click();
        settle(200);
        if (cone->isVisible()) picture = cone->grab().toImage().convertToFormat(QImage::Format_RGB32);
        sheet->done(IDCANCEL);
    });
    openBlockDialog(surface, 1);
    EXPECT_TRUE(hiddenUnlit);
    EXPECT_FALSE(shownForPoint);
    ASSERT_FALSE(picture.isNull());
    ASSERT_GT(picture.width(), 20);
    const int w = picture.width(), h = picture.height();
    // Allows each channel to be off by up to 7: 248 passes for 255, 247 does not.
    auto near = [](QRgb a, unsigned b) {
        return std::abs(qRed(a) - int(b >> 16 & 0xFF)) < 8 && std::abs(qGreen(a) - int(b >> 8 & 0xFF)) < 8 &&
               std::abs(qBlue(a) - int(b & 0xFF)) < 8;
    };
    EXPECT_TRUE(near(picture.pixel(w / 2, h * 3 / 4), kSpotConeInner));
    // Between the inner and the outer edge at the bottom: the outer cone.
    const double depth = h * 0.94 - h * 0.16, outerX = w / 2 + depth * 0.8 * std::tan(26.5 * M_PI / 180);
    EXPECT_TRUE(near(picture.pixel(int(outerX), int(h * 0.16 + depth * 0.8)), kSpotConeOuter));
    EXPECT_TRUE(near(picture.pixel(3, h - 4), kSpotConeBackground));
    EXPECT_TRUE(near(picture.pixel(w - 4, h - 4), kSpotConeBackground));
    EXPECT_GT(count(picture, kSpotConeInner), w * h / 20);
}

// The texts over the frame are drawn in the view's font, which follows the
// program's font when the block's device is reset.
TEST_F(Plot3DWindowTest, TextsTakeTheViewsFont) {
    Node *surface = named("surface");
    ASSERT_NE(surface, nullptr);
    CPlot3DView *view = plot3DView(surface);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(equalLogFont(&view->fontDescription, getDefaultLogFont()));
    const LOGFONT saved = *getDefaultLogFont();
    const int whiteBefore = count(grab3DViewImage(surface).convertToFormat(QImage::Format_RGB32), 0xFFFFFF);
    const Plot3DTextSize small = measurePlot3DText(&view->fontDescription, "height");

    LOGFONT big = saved;
    // In a LOGFONT a negative height gives the size of the characters without the internal
    // leading, and weight 700 is bold.
    big.lfHeight = -40;
    big.lfWeight = 700;
    setDefaultLogFont(&big);
    blockWindowHooks().reset3DView(surface);
    settle(600);
    EXPECT_EQ(view->fontDescription.lfHeight, -40);
    const Plot3DTextSize large = measurePlot3DText(&view->fontDescription, "height");
    const int whiteAfter = count(grab3DViewImage(surface).convertToFormat(QImage::Format_RGB32), 0xFFFFFF);
    // The default font belongs to the whole program. No ASSERT stands between setting and
    // restoring it, so a failed check cannot skip this line.
    setDefaultLogFont(&saved);
    EXPECT_GT(large.height, small.height * 2);
    EXPECT_GT(large.width, small.width);
    // Bold letters three times the size cover more of the frame.
    EXPECT_GT(whiteAfter, whiteBefore + 200);
}

#include <QTest>

// A plain right click on the plot's view is the block's: it opens
// "3D Plot Properties"; Ctrl with the right button pans the view instead.
TEST_F(Plot3DWindowTest, RightClickOnTheViewOpensTheSheet) {
    Node *surface = named("surface");
    ASSERT_NE(surface, nullptr);
    View3DRecord *rec = view3DRecord(surface);
    ASSERT_NE(rec, nullptr);
    QWidget *host = tn::ui::windowWidget(rec->window);
    ASSERT_NE(host, nullptr);
    QWidget *gl = host->findChild<gfx3d::GlView3D *>();
    ASSERT_NE(gl, nullptr);
    QString title;
    // Set before the click because a modal sheet may keep the click from returning. The code notes
    // the title and closes the sheet; with no sheet open, title stays empty.
    QTimer::singleShot(300, [&] {
        if (QWidget *sheet = QApplication::activeModalWidget()) {
            title = sheet->windowTitle();
            static_cast<QDialog *>(sheet)->reject();
        }
    });
    QTest::mouseClick(gl, Qt::RightButton, Qt::NoModifier, gl->rect().center());
    settle(500);
    EXPECT_EQ(title, "3D Plot Properties");

    title.clear();
    QTimer::singleShot(300, [&] {
        if (QWidget *sheet = QApplication::activeModalWidget()) {
            title = sheet->windowTitle();
            static_cast<QDialog *>(sheet)->reject();
        }
    });
    // Press and release are sent apart so that the dragging state can be seen in between.
    QTest::mousePress(gl, Qt::RightButton, Qt::ControlModifier, gl->rect().center());
    EXPECT_TRUE(rec->state & kView3DDragging);
    QTest::mouseRelease(gl, Qt::RightButton, Qt::ControlModifier, gl->rect().center());
    // Longer than the timer's 300 ms, so a sheet opened by mistake is noticed, and the lambda has
    // run before title, which it holds by reference, goes away.
    settle(500);
    EXPECT_TRUE(title.isEmpty());
}
