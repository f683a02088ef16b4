// What a plot window paints whole when Go runs its diagram again through the
// program: never the last run's samples before the new run resets the plot,
// and the picture the run ends with only once, though the window is painted
// again after the run. What it shows then is one full paint of the data.
#include "tests/app/shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned> wholePaints;

Node *firstPlot() {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->kind == KIND_PLOT) return n;
    return nullptr;
}

class PlotRunPaintsTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedSettings = simSettings;
        setPlotWholePaintObserver([](Node *, unsigned samples) { wholePaints.push_back(samples); });
    }
    void TearDown() override {
        setPlotWholePaintObserver(nullptr);
        app.reset();
        simSettings = savedSettings;
        ShellTest::TearDown();
    }
    // A sine into a plot, opened by the program with its window shown and
    // run once with Go.
    void openSinePlotAndRun(const char *name, Node **plot, QWidget **window) {
        const fs::path file = work / (std::to_string(getpid()) + name);
        std::ofstream(file) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=2\nPP=0.001\nPI=173\n"
                               "N.1=\"sinusoid\"(0,1,1)@16x16\nN.2=\"plot\"@100x16@300x200#1,0\n"
                               "G.0=1,2,\nI.2.i1=1.o1\ncEOF\n";
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", file.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        *plot = firstPlot();
        ASSERT_NE(*plot, nullptr);
        *window = tn::ui::windowWidget(getNodeContentWindow(*plot));
        ASSERT_NE(*window, nullptr);
        (*window)->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
        QCoreApplication::processEvents();
    }
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    SimSettings savedSettings{};
};

TEST_F(PlotRunPaintsTest, ARunAgainPaintsNeitherStaleNorTwiceTheSamePicture) {
    Node *plot = nullptr;
    QWidget *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSinePlotAndRun("_plot_paints.tnx", &plot, &window));
    const unsigned samples = static_cast<PlotRecord *>(plot->typeRecord)->traces[0].samples.count;
    ASSERT_GT(samples, 1000u);

    wholePaints.clear();
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    QCoreApplication::processEvents();
    window->repaint(); // as an expose after the run
    // Only growing data, and the last picture at most once.
    for (size_t i = 1; i < wholePaints.size(); ++i) EXPECT_LE(wholePaints[i - 1], wholePaints[i]) << "paint " << i;
    EXPECT_LE(std::count(wholePaints.begin(), wholePaints.end(), samples), 1);

    // The window shows what one full paint of the data gives: a subtitle
    // set and taken away again makes the window paint it so. Once more with
    // other samples of the same count: the last run's picture is not kept.
    PlotRecord *p = static_cast<PlotRecord *>(plot->typeRecord);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "other samples" : "the same samples");
        if (run) {
            Node *source = getGlobalNodes() ? static_cast<Node *>(getGlobalNodes()->items[0]) : nullptr;
            ASSERT_TRUE(source && source->params);
            source->params[0] = source->params[3] = 0.5; // the phase, working and set
            const double earlier = p->traces[0].samples.values[100];
            // The window's last paint was whole outside a run: the run's
            // first pump, before the plot resets, shows that picture as it
            // stands, and the new samples are painted whole once.
            wholePaints.clear();
            ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
            QCoreApplication::processEvents();
            window->repaint();
            ASSERT_EQ(p->traces[0].samples.count, samples);
            ASSERT_NE(p->traces[0].samples.values[100], earlier);
            EXPECT_LE(std::count(wholePaints.begin(), wholePaints.end(), samples), 1);
        }
        QImage shown = window->grab().toImage();
        const size_t before = wholePaints.size();
        std::snprintf(p->subtitle, sizeof p->subtitle, "%s", "changed");
        EXPECT_NE(window->grab().toImage(), shown);
        p->subtitle[0] = 0;
        QImage full = window->grab().toImage();
        EXPECT_EQ(wholePaints.size(), before + 2);
        EXPECT_EQ(full, shown);
    }
}

// The kept picture stands for its samples: samples that differ from them in
// sign only, an even number of them, are no picture the window already shows.
TEST_F(PlotRunPaintsTest, TheKeptPictureIsNotShownForSamplesOfOtherSigns) {
    Node *plot = nullptr;
    QWidget *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSinePlotAndRun("_plot_signs.tnx", &plot, &window));
    const QImage before = window->grab().toImage();
    PlotRecord *p = static_cast<PlotRecord *>(plot->typeRecord);
    DList &d = p->traces[0].samples;
    ASSERT_GT(d.count, 1000u);
    // All but the first sample: an even number of them.
    const unsigned flipped = (d.count - 1) & ~1u;
    for (unsigned k = 1; k <= flipped; ++k) d.values[k] = -d.values[k];
    const QImage shown = window->grab().toImage();
    EXPECT_NE(shown, before);
    // A subtitle set and taken away again makes the window paint it whole.
    std::snprintf(p->subtitle, sizeof p->subtitle, "%s", "changed");
    window->grab();
    p->subtitle[0] = 0;
    EXPECT_EQ(window->grab().toImage(), shown);
}

} // namespace
