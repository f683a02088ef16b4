// The program's windows as an X server shows them: pixels read back from
// the screen, frames where the user can see them. Runs on an X server of
// its own (tools/x-session).
#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string dataFile(const char *name) {
    return std::string(TN_TEST_DATA) + "/app/" + name;
}

// A settings folder of its own: the user's profile is never touched.
const fs::path &workRoot() {
    // The lambda runs once, on the first call, and later calls return the same folder. SetUp calls
    // this before it builds the application, because the variables set here must be in the
    // environment by the time Qt picks its platform and folders.
    static fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "tn-x11-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable buffer, and the vector
        // holds only the characters until this zero ends them.
        buffer.push_back(0);
        fs::path made = mkdtemp(buffer.data());
        fs::create_directories(made / "config");
        fs::create_directories(made / "runtime");
        // A runtime directory is expected to be open to its owner alone.
        fs::permissions(made / "runtime", fs::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        setenv("HOME", made.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (made / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return made;
    }();
    return root;
}

// Runs the event loop for the whole time given, even when nothing is pending, since repaints and X
// server replies may arrive late. Each pass handles events for at most 20 ms, so a busy queue
// cannot overrun the limit by much.
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A command line in the form main receives. The pointers lead into the strings of text, so text
// must not change after construction and the object must outlive the application built on it.
struct Args {
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        // The program name goes in before any pointer is taken, because an insertion moves the
        // strings. Two words given make a count of 3 and four pointers, the last one null.
        text.insert(text.begin(), "tarnis32");
        for (std::string &word : text)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        count = int(text.size());
    }
    std::vector<std::string> text;
    std::vector<char *> pointers;
    int count;
};

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        workRoot();
        setIniPath((workRoot() / "tarnis.ini").string());
        // Nobody is there to press a button, so the answers are arranged before the application
        // starts and can raise its first message.
        setMessageBoxResponder([](const char *, unsigned type) { return unattendedAnswer(type); });
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", dataFile("my model.tnx")});
        app = std::make_unique<CTarnisvcApp>(args->count, args->pointers.data());
        ASSERT_TRUE(app->InitInstance());
        // Without a real X screen there would be no pixels to read back, so the test stops here.
        ASSERT_NE(QGuiApplication::platformName(), "offscreen");
        frame = app->mainFrame();
        frame->setGeometry(0, 0, 1200, 800);
        frame->show();
        settle();
    }
    // The application goes first, while its message answers, settings path and argument strings
    // are all still in place.
    void TearDown() override {
        app.reset();
        setMessageBoxResponder(nullptr);
        setIniPath("");
    }

    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    CMainFrame *frame = nullptr;
};

using Polyline = std::vector<tn::ui::DcPoint>;

// Every wire of a frame's diagram in its canvas's coordinates, read while
// that diagram is the current one.
std::vector<Polyline> wiresOf(CChildFrame *child) {
    FrameDiagramScope own(child);
    std::vector<Polyline> wires;
    List *nodes = child->document()->globalNodes;
    // A missing node list gives no wires, and null entries are skipped. An output that feeds three
    // inputs yields up to three polylines, one for each connection.
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        for (uint32_t j = 0; node && j < node->outputs.count; ++j) {
            auto *output = static_cast<Wart *>(node->outputs.items[j]);
            for (uint32_t k = 0; output && k < output->fanOut.count; ++k) {
                Polyline points =
                    getWirePoints(output, static_cast<Wart *>(output->fanOut.items[k]));
                // Both users of the result walk segments from index 1, so a single point would add
                // nothing.
                if (points.size() >= 2) wires.push_back(points);
            }
        }
    }
    return wires;
}

// Midpoints of the longer segments: places a wire must colour.
std::vector<QPoint> samplesOf(const std::vector<Polyline> &wires) {
    std::vector<QPoint> samples;
    for (const Polyline &line : wires)
        for (size_t i = 1; i < line.size(); ++i) {
            int dx = line[i].x - line[i - 1].x, dy = line[i].y - line[i - 1].y;
            // The length is measured as horizontal plus vertical distance. A step of 6 by 3 counts
            // 9 and is skipped, while a segment from (20,40) to (20,70) counts 30 and gives the
            // sample (20,55).
            if (std::abs(dx) + std::abs(dy) < 10) continue;
            samples.emplace_back((line[i].x + line[i - 1].x) / 2, (line[i].y + line[i - 1].y) / 2);
        }
    return samples;
}

// Takes the smallest distance from p to any segment. With no wires it returns 1e9, so every point
// then counts as far away.
double distanceToWires(QPoint p, const std::vector<Polyline> &wires) {
    double best = 1e9;
    for (const Polyline &line : wires)
        for (size_t i = 1; i < line.size(); ++i) {
            double ax = line[i - 1].x, ay = line[i - 1].y, bx = line[i].x, by = line[i].y;
            double len = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
            // t is the place of p's projection along the segment, and len is the squared length.
            // For (0,0) to (10,0) and p at (13,4), t is 1.3, clamped to 1, and the distance is 5
            // from the end point. A segment of no length uses t = 0 instead of dividing by zero.
            double t = len > 0 ? ((p.x() - ax) * (bx - ax) + (p.y() - ay) * (by - ay)) / len : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best,
                            std::hypot(p.x() - (ax + t * (bx - ax)), p.y() - (ay + t * (by - ay))));
        }
    return best;
}

// Whether the 3 x 3 pixels around p on the screen hold anything but the
// canvas background.
bool inked(const QImage &screen, QPoint global, QRgb background) {
    // Looking one pixel to each side absorbs the rounding of the halved midpoints. Alpha is masked
    // off before comparing, and pixels beyond the screen are passed over, so a point wholly
    // outside it counts as not inked.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            QPoint q = global + QPoint(dx, dy);
            if (screen.rect().contains(q) &&
                (screen.pixel(q) & 0xFFFFFF) != (background & 0xFFFFFF))
                return true;
        }
    return false;
}

// A point of the canvas the user sees as bare canvas: inside the view's
// viewport and on no block or tab window.
bool bareCanvasPoint(CCanvasWidget *canvas, QPoint p) {
    // The canvas can reach beyond its viewport, so a point inside the canvas may still be out of
    // sight. The second check maps it to the parent to find out.
    if (!canvas->rect().contains(p) || canvas->childAt(p)) return false;
    QWidget *viewport = canvas->parentWidget();
    return viewport && viewport->rect().contains(canvas->mapTo(viewport, p));
}

} // namespace

TEST_F(WindowsTest, TiledDiagramsEachShowTheirOwnWires) {
    ASSERT_EQ(openDocumentByName(dataFile("low_wires.tnx").c_str()), 1);
    frame->OnCommand(57651); // Window > Tile
    settle(800);
    QList<QMdiSubWindow *> windows = frame->mdiArea()->subWindowList();
    // One window comes from the document on SetUp's command line, the other from the file opened
    // above.
    ASSERT_EQ(windows.size(), 2);
    auto *first = qobject_cast<CChildFrame *>(windows[0]);
    auto *second = qobject_cast<CChildFrame *>(windows[1]);
    ASSERT_TRUE(first && second && first->canvas() && second->canvas());

    // One picture serves both sides, taken after both frames had time to paint. Global positions
    // index it directly, which relies on the primary screen starting at (0,0) with one image pixel
    // per screen unit.
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QRgb background = tn::ui::colourFromRef(canvasColors().background).rgb();
    struct Side {
        CChildFrame *own;
        CChildFrame *other;
    } sides[] = {{first, second}, {second, first}};
    for (const Side &side : sides) {
        SCOPED_TRACE(side.own->windowTitle().toStdString());
        CCanvasWidget *canvas = side.own->canvas();
        std::vector<Polyline> ownWires = wiresOf(side.own);
        std::vector<Polyline> otherWires = wiresOf(side.other);
        QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
        // These flags keep the test from passing without having compared a single point.
        bool ownSeen = false, otherChecked = false;
        for (QPoint p : samplesOf(ownWires)) {
            if (!bareCanvasPoint(canvas, p)) continue;
            ownSeen = true;
            EXPECT_TRUE(inked(screen, origin + p, background))
                << "own wire missing at " << p.x() << "," << p.y();
        }
        for (QPoint p : samplesOf(otherWires)) {
            // A sample of the other diagram is tried at the same canvas coordinates here, where it
            // would show if drawn into the wrong window. Places within 6 pixels of an own wire are
            // left out, as that wire's ink would look like a stray one.
            if (!bareCanvasPoint(canvas, p) || distanceToWires(p, ownWires) < 6) continue;
            otherChecked = true;
            EXPECT_FALSE(inked(screen, origin + p, background))
                << "the other diagram's wire drawn at " << p.x() << "," << p.y();
        }
        EXPECT_TRUE(ownSeen) << "no wire of this diagram lies in sight";
        EXPECT_TRUE(otherChecked) << "no place of the other diagram's wires lies in sight";
    }
}

TEST_F(WindowsTest, NewFramesOpenInsideTheVisibleArea) {
    // A main window little larger than the frames, as on a small screen;
    // its bars stand in several rows.
    frame->setGeometry(0, 0, 900, 780);
    settle();
    // Three files other than the one open: an open file only comes forward.
    for (const char *name : {"low_wires.tnx", "mouse_two_blocks.tnx", "tree.tnx"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(openDocumentByName(dataFile(name).c_str()), 1);
        settle(200);
    }
    // A subwindow's geometry is relative to the viewport, so the two rectangles compare without
    // mapping.
    QRect area = frame->mdiArea()->viewport()->rect();
    // Creation order matters because each frame is compared with the one made just before it. Four
    // are expected: SetUp's document and the three opened here.
    QList<QMdiSubWindow *> windows = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_GE(windows.size(), 4);
    QPoint previous(-1, -1);
    for (QMdiSubWindow *window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        QRect placed = window->geometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
            << " in " << area.width() << "x" << area.height();
        // Each later frame steps down and right from the one before.
        if (window != windows.first()) {
            EXPECT_GT(placed.topLeft().x(), previous.x());
            EXPECT_GT(placed.topLeft().y(), previous.y());
        }
        previous = placed.topLeft();
    }
}
