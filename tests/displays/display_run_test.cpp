// Every display kind in one diagram, run with Go through the program's own
// start-up and with the program's display library: each window shows what
// the run gave, the diagram survives a save and a second reading
// unchanged, before and after a run, and the displays' dialogs change
// what they show.
#include "tests/app/shell_test_env.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/displays/event_display.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tnplot.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0) return n;
    }
    return nullptr;
}

// The part of a block's content window its painter draws in (below the
// caption), as the screen shows it.
QImage clientOf(const char *name) {
    Node *node = nodeNamed(name);
    if (!node) return {};
    QWidget *w = tn::ui::windowWidget(getNodeContentWindow(node));
    if (!w) return {};
    QCoreApplication::processEvents();
    QImage all = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (auto *frame = dynamic_cast<BlockFrameWidget *>(w)) return all.copy(frame->clientRect());
    return all;
}

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test) {
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixel(x, y))) ++n;
    return n;
}

bool near(QRgb p, QColor c, int by = 60) {
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < by;
}

class DisplayRunTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedSettings = simSettings;
    }
    // A run stopped at its start leaves its first-pass mark: the settings
    // of the tests after this one are not this run's.
    void TearDown() override {
        app.reset();
        resetEventLog();
        simSettings = savedSettings;
        ShellTest::TearDown();
    }
    void start(const fs::path &path) {
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", path.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    fs::path fixtureCopy(const char *file = "all_displays.tnx") {
        const fs::path copy = work / (std::to_string(getpid()) + "_" + file);
        fs::copy_file(fs::path(TN_TEST_DATA) / "displays_run" / file, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    // Written, read by a second start and written again.
    void expectReadsBack(const char *what) {
        SCOPED_TRACE(what);
        const fs::path first = work / (std::string(what) + "1.tnx"), second = work / (std::string(what) + "2.tnx");
        CTarnisvcDoc *doc = CTarnisvcDoc::fromFrame(app->mainFrame()->activeDiagramFrame());
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->OnSaveDocument(first.c_str()));
        app.reset();
        start(first);
        doc = CTarnisvcDoc::fromFrame(app->mainFrame()->activeDiagramFrame());
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->OnSaveDocument(second.c_str()));
        EXPECT_EQ(readAll(first), readAll(second));
        EXPECT_NE(readAll(first).find("\"eventDisplay\""), std::string::npos);
    }

    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    SimSettings savedSettings{};
};

// On screen each display's caption is its label: the block's name.
TEST_F(DisplayRunTest, EachDisplaysCaptionIsItsBlocksName) {
    start(fixtureCopy());
    for (const char *name : {"meter", "video", "spectrum", "histogram"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(clientOf(name).isNull()); // painted
        auto *frame = dynamic_cast<BlockFrameWidget *>(tn::ui::windowWidget(getNodeContentWindow(nodeNamed(name))));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->title(), QString(name));
    }
}

TEST_F(DisplayRunTest, GoFeedsEveryDisplay) {
    start(fixtureCopy());
    const char *const names[] = {"strip", "meter", "video", "spectrum", "histogram", "slider", "events"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ASSERT_NE(nodeNamed(name), nullptr);
    }
    std::map<std::string, QImage> before;
    for (const char *name : {"strip", "meter", "spectrum", "histogram"}) {
        before[name] = clientOf(name);
        ASSERT_FALSE(before[name].isNull()) << name;
    }
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    EXPECT_EQ(simSettings.currentTime, 2.0);
    // No block stopped the run: the video and spectrum displays got the
    // matrix they need.
    for (const shelltest::Box &box : boxes)
        EXPECT_EQ(box.text.rfind("Simulation complete", 0), 0u) << box.text;

    // The strip chart: the wave's trace, red, where only axes were.
    auto red = [](QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90; };
    {
        const QImage after = clientOf("strip");
        EXPECT_EQ(countPixels(before["strip"], before["strip"].rect(), red), 0);
        EXPECT_GT(countPixels(after, after.rect(), red), 20);
    }

    // The meter holds the wave's last value; its needle leans right (it
    // started at the lower bound, leaning left) and its caption is the
    // block's name.
    {
        Node *node = nodeNamed("meter");
        const SubMeter &sub = static_cast<MeterRecord *>(node->typeRecord)->meters[0];
        EXPECT_NEAR(sub.value, std::clamp(std::sin(2.0), sub.lower, sub.upper), 1e-6);
        const QColor needle = tn::ui::colourFromRef(sub.color);
        auto isNeedle = [&](QRgb p) { return near(p, needle); };
        const QImage &was = before["meter"];
        const QImage after = clientOf("meter");
        const int w = after.width(), h = after.height();
        const QRect upperLeft(0, 0, w / 2 - 2, h / 2), upperRight(w / 2 + 2, 0, w - w / 2 - 2, h / 2);
        EXPECT_GT(countPixels(was, upperLeft, isNeedle), 5);
        EXPECT_EQ(countPixels(was, upperRight, isNeedle), 0);
        EXPECT_EQ(countPixels(after, upperLeft, isNeedle), 0);
        EXPECT_GT(countPixels(after, upperRight, isNeedle), 5);
        auto *frame = dynamic_cast<BlockFrameWidget *>(tn::ui::windowWidget(getNodeContentWindow(node)));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->title(), QString("meter"));
    }

    // The video: the newest sample (column 0) in its palette colour.
    {
        Node *node = nodeNamed("video");
        SIGNAL *cell = getInputSignal(node, 1);
        ASSERT_TRUE(cell && cell->type == T_MAT_DOUBLE && cell->v.m);
        ASSERT_EQ(cell->v.m->rows, 1);
        ASSERT_EQ(cell->v.m->cols, 20);
        const int index = int(cell->v.m->elements[0]) & 0xFF;
        EXPECT_EQ(index, int(50 * std::sin(2.0)));
        uint8_t palette[4 * 256];
        fillVideoPalette(palette);
        const QImage after = clientOf("video");
        ASSERT_FALSE(after.isNull());
        const QRgb p = after.pixel(1, after.height() / 2);
        EXPECT_EQ(qRed(p), palette[4 * index + 2]);
        EXPECT_EQ(qGreen(p), palette[4 * index + 1]);
        EXPECT_EQ(qBlue(p), palette[4 * index]);
    }

    // The spectrum: bars of its first section's colour.
    {
        auto *s = static_cast<SpectrumDisplayRecord *>(nodeNamed("spectrum")->typeRecord);
        const QColor section = tn::ui::colourFromRef(s->sections[0].color);
        auto isBar = [&](QRgb p) { return near(p, section, 10); };
        const QImage after = clientOf("spectrum");
        EXPECT_EQ(countPixels(before["spectrum"], before["spectrum"].rect(), isBar), 0);
        EXPECT_EQ(s->barCount, 20);
        EXPECT_GT(countPixels(after, after.rect(), isBar), 20 * 20);
    }

    // The histogram counted a value at every step, and its bars cross the
    // middle line of the window where before only the axis did.
    {
        auto *h = static_cast<HistogramRecord *>(nodeNamed("histogram")->typeRecord);
        double counted = 0;
        for (unsigned k = 0; k < h->counts.count; ++k) counted += h->counts.values[k];
        EXPECT_GE(counted, 2.0 / 0.01);
        auto black = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
        const QImage after = clientOf("histogram");
        const QRect middle(0, after.height() / 2, after.width(), 1);
        EXPECT_LE(countPixels(before["histogram"], middle, black), 3);
        EXPECT_GT(countPixels(after, middle, black), after.width() / 2);
    }

    // The event display: a row for each warning of the run, its text the
    // eventLog block's.
    {
        const size_t events = diagramEvents(activeDiagramKey()).size();
        EXPECT_GE(events, 150u);
        CEventListCtrl *list = eventListOf(nodeNamed("events"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(size_t(list->topLevelItemCount()), events);
        ASSERT_GT(list->topLevelItemCount(), 0);
        EXPECT_EQ(list->topLevelItem(0)->text(3), QString("wave up"));
    }
}

// Saved as read and saved after a run: the same bytes as the file read back.
TEST_F(DisplayRunTest, TheDiagramReadsBackByteForByte) {
    start(fixtureCopy());
    expectReadsBack("read");
    app.reset();
    start(fixtureCopy());
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    expectReadsBack("run");
    app.reset();
    start(fixtureCopy("scalar_into_matrix_displays.tnx"));
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    expectReadsBack("scalar");
}

// A display buffer no memory holds: the block says so, is marked, and the
// run stops at its start; the program goes on.
TEST_F(DisplayRunTest, ABufferThatCannotBeHadStopsTheRun) {
    for (const char *file : {"histogram_too_many_bins.tnx", "strip_window_too_long.tnx"}) {
        SCOPED_TRACE(file);
        boxes.clear();
        start(fixtureCopy(file));
        ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
        EXPECT_LT(simSettings.currentTime, 0.5);
        int refused = 0;
        for (const shelltest::Box &box : boxes)
            if (box.text.find(kDisplayNotEnoughMemory) != std::string::npos) ++refused;
        EXPECT_EQ(refused, 1);
        Node *node = nodeNamed(std::strstr(file, "histogram") ? "histogram" : "strip");
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->flags & NF_ERROR);
        // The window still paints.
        EXPECT_FALSE(clientOf(node->name).isNull());
        app.reset();
    }
}

// A double click on a display's window after a run opens its properties,
// driven as the user drives them; OK changes what the window shows.
TEST_F(DisplayRunTest, ADoubleClickOpensTheDialogAndOkChangesTheDisplay) {
    start(fixtureCopy());
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    auto doubleClick = [](const char *name) {
        QWidget *w = tn::ui::windowWidget(getNodeContentWindow(nodeNamed(name)));
        ASSERT_NE(w, nullptr);
        auto *frame = dynamic_cast<BlockFrameWidget *>(w);
        const QPoint p = frame ? frame->clientRect().center() : w->rect().center();
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &click);
    };
    std::string opened;

    // The spectrum's first section turns blue: its bars follow.
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0xFF0000;
        return 1;
    });
    tn::ui::setDialogDriver([&opened](tn::ui::QtDlgHandle &d) {
        opened = d.caption();
        d.command(1684);
        d.command(IDOK);
    });
    auto green = [](QRgb p) { return near(p, QColor(0, 255, 0), 10); };
    auto blue = [](QRgb p) { return near(p, QColor(0, 0, 255), 10); };
    const QImage spectrumBefore = clientOf("spectrum");
    EXPECT_GT(countPixels(spectrumBefore, spectrumBefore.rect(), green), 20 * 20);
    doubleClick("spectrum");
    EXPECT_EQ(opened, "Spectrum Display Properties");
    const QImage spectrumAfter = clientOf("spectrum");
    EXPECT_EQ(countPixels(spectrumAfter, spectrumAfter.rect(), green), 0);
    EXPECT_GT(countPixels(spectrumAfter, spectrumAfter.rect(), blue), 20 * 20);

    // The histogram's value axis a hundred times higher: its bars no longer
    // reach the middle line; the counts of the run stay.
    auto *h = static_cast<HistogramRecord *>(nodeNamed("histogram")->typeRecord);
    double counted = 0;
    for (unsigned k = 0; k < h->counts.count; ++k) counted += h->counts.values[k];
    tn::ui::setDialogDriver([&opened](tn::ui::QtDlgHandle &d) {
        opened = d.caption();
        d.setItemText(1002, "1000");
        d.command(IDOK);
    });
    auto black = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    const QImage histogramBefore = clientOf("histogram");
    const QRect middle(0, histogramBefore.height() / 2, histogramBefore.width(), 1);
    EXPECT_GT(countPixels(histogramBefore, middle, black), histogramBefore.width() / 2);
    doubleClick("histogram");
    EXPECT_EQ(opened, "Histogram Properties");
    EXPECT_EQ(h->rangeHigh, 1000);
    double after = 0;
    for (unsigned k = 0; k < h->counts.count; ++k) after += h->counts.values[k];
    EXPECT_EQ(after, counted);
    const QImage histogramAfter = clientOf("histogram");
    EXPECT_LE(countPixels(histogramAfter, middle, black), 3);
    tn::ui::setDialogDriver(nullptr);
    setDialogColorPicker(nullptr);
}

} // namespace

namespace {

// What the screen shows of a window (the program's window as the platform
// keeps it), in the window's coordinates.
QImage onScreen(QWidget *w) {
    QWidget *top = w->window();
    QImage all = QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return all.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
}

// The rightmost column holding the trace's red inside the plot area, -1 for none.
int lastRedColumn(const QImage &image, const QRect &area) {
    for (int x = std::min(area.right(), image.width() - 1); x >= std::max(area.left(), 0); --x)
        for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
            QRgb c = image.pixel(x, y);
            if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) return x;
        }
    return -1;
}

} // namespace

// A strip chart showing 2 s of 3 s kept: during the run it moves on with
// the run's time; it shows only samples taken up to now (nothing of the
// ring's older round right of the newest), and its last column is the
// time the run stopped or ended at.
TEST_F(DisplayRunTest, AStripChartFollowsTheRunAndShowsOnlyWhatWasTaken) {
    struct Case {
        const char *name;
        const char *stepAt;
        double endsAt;
    } cases[] = {{"stopped at 4.5 s, the ring wrapped", "4.5", 4.5}, {"run to its end", "99", 6.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = fixtureCopy("strip_scrolls.tnx");
        std::string text = readAll(file);
        text.replace(text.find("(4.5,1)"), 7, std::string("(") + c.stepAt + ",1)");
        std::ofstream(file, std::ios::binary) << text;
        start(file);
        app->mainFrame()->show();
        Node *strip = nodeNamed("strip");
        ASSERT_NE(strip, nullptr);
        auto *p = static_cast<PlotRecord *>(strip->typeRecord);
        QWidget *w = tn::ui::windowWidget(getNodeContentWindow(strip));
        auto *frame = dynamic_cast<BlockFrameWidget *>(w);
        ASSERT_NE(frame, nullptr);
        // The plot area in the window, and the column of a time in it.
        auto area = [&] {
            return QRect(QPoint(p->plotArea[0], p->plotArea[1]), QPoint(p->plotArea[2], p->plotArea[3]))
                .translated(frame->clientRect().topLeft())
                .adjusted(1, 1, -1, -1);
        };
        auto column = [&](double t, double viewStart) {
            return frame->clientRect().left() + p->plotArea[0] +
                   int(std::lround((t - viewStart) * (p->plotArea[2] - p->plotArea[0]) / p->stripVisibleTime));
        };
        // Watched while it runs: the screen after the first paint past 2.5 s,
        // with the time and view that paint had.
        struct Paints : QObject {
            PlotRecord *p;
            double time = -1, viewStart = 0;
            explicit Paints(PlotRecord *record) : p(record) {}
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Paint && isSimulationActive())
                    time = simSettings.currentTime, viewStart = p->stripBufferOffset + p->stripViewTime;
                return false;
            }
        } paints(p);
        w->installEventFilter(&paints);
        QImage during;
        double duringTime = 0, duringStart = 0;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!during.isNull() || paints.time < 2.5) return;
            during = onScreen(w);
            duringTime = paints.time;
            duringStart = paints.viewStart;
        });
        watch.start();
        ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
        watch.stop();
        w->removeEventFilter(&paints);
        EXPECT_NEAR(simSettings.currentTime, c.endsAt, 1e-9);
        ASSERT_FALSE(during.isNull()) << "the run gave the window no time";
        EXPECT_GT(duringStart, 0.5); // moved on from the first 2 s
        int newest = lastRedColumn(during, area());
        EXPECT_GE(newest, column(duringTime - 0.25, duringStart));
        EXPECT_LE(newest, column(duringTime, duringStart) + 1);

        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage after = onScreen(w);
        const double start = p->stripBufferOffset + p->stripViewTime;
        EXPECT_LE(start, c.endsAt);
        EXPECT_GE(start + p->stripVisibleTime, c.endsAt);
        EXPECT_NEAR(lastRedColumn(after, area()), column(c.endsAt, start), 1);
        app.reset();
    }
}
