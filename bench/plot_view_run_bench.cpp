// What plots cost a run in the program: the plot diagram run from the view
// (Go through the main frame, windows shown offscreen, the pump keeping them
// answering), without plots and with ten plots of eight inputs, whose windows
// redraw as they grow. Both run in one program, each diagram alone in it;
// the ratio of the two times is the plots' cost.
#include "plot_diagram.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    fs::path home;
    std::vector<std::string> words;
    std::vector<char *> argv;
    int argc = 0;
    std::unique_ptr<CTarnisvcApp> app;
    Program() {
        home = fs::temp_directory_path() / ("tn-bench-plot-view-" + std::to_string(getpid()));
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setIniPath((home / "tarnis.ini").string());
        for (int plots : {0, 10}) std::ofstream(diagram(plots)) << diagramText(plots);
        static int argc = 1;
        static char name[] = "tn_bench_plot_view_run";
        static char *args[] = {name, nullptr};
        if (!QCoreApplication::instance()) new TnQtApplication(argc, args);
        // The end-of-run message is answered at once.
        setMessageBoxResponder([](const char *, unsigned) { return int(IDOK); });
        words = {"tarnis32", "-nb", diagram(0).string()};
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        argc = int(words.size());
        app = std::make_unique<CTarnisvcApp>(argc, argv.data());
        app->InitInstance();
        app->mainFrame()->resize(1280, 1000);
        QCoreApplication::processEvents();
    }
    // The program goes first: it may still write its settings into home.
    ~Program() {
        app.reset();
        std::error_code error;
        fs::remove_all(home, error);
    }
    fs::path diagram(int plots) const { return home / ("plots" + std::to_string(plots) + ".tnx"); }
    // Makes the diagram with that many plots the one Go runs, alone in the
    // program, in a frame of the same size.
    bool activate(int plots) {
        QMdiArea *area = app->mainFrame()->mdiArea();
        if (plotCount() != plots) {
            QList<QMdiSubWindow *> frames = area->subWindowList();
            if (frames.size() != 1) return false;
            const QSize size = frames[0]->size();
            frames[0]->close();
            QCoreApplication::processEvents();
            if (!area->subWindowList().isEmpty() || openDocumentByName(diagram(plots).c_str()) != 1) return false;
            if (QMdiSubWindow *opened = app->mainFrame()->activeDiagramFrame()) opened->resize(size);
            QCoreApplication::processEvents();
        }
        return area->subWindowList().size() == 1 && plotCount() == plots;
    }
    static int plotCount() {
        int count = 0;
        if (List *nodes = getGlobalNodes())
            for (uint32_t i = 0; i < nodes->count; ++i)
                if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->kind == KIND_PLOT) ++count;
        return count;
    }
};

Program &program() {
    static Program p;
    return p;
}

unsigned wholePaints = 0;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The sources' phase: each run of newData makes other samples (a run of the
// same samples again may show the last run's picture as it stands).
void setPhases(double phase) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count && i < 8; ++i)
        if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->params) n->params[0] = n->params[3] = phase;
}

void runFromView(benchmark::State &state, bool newData = false) {
    CMainFrame *frame = program().app->mainFrame();
    wholePaints = 0;
    setPlotWholePaintObserver([](Node *, unsigned) { ++wholePaints; });
    int run = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        if (newData) setPhases(0.1 * (++run % 7));
        frame->OnCommand(ID_GO);
        QCoreApplication::processEvents();
    }
    setPlotWholePaintObserver(nullptr);
    if (newData) setPhases(0);
    // How often the plots were painted with all their samples.
    state.counters["whole_paints"] = benchmark::Counter(wholePaints, benchmark::Counter::kAvgIterations);
    // Pages touched for the first time per run: freshly allocated buffers.
    state.counters["page_faults"] = benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}

// Each run has its diagram alone in the program, in frames of one size: a
// run disables every other frame and enables it again, which would be paid
// by one of the two only.
void BM_RunFromViewWithoutPlots(benchmark::State &state) {
    if (!program().activate(0)) {
        state.SkipWithError("the diagram without plots is not the active one");
        return;
    }
    runFromView(state);
}
BENCHMARK(BM_RunFromViewWithoutPlots)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunFromViewWithTenPlots(benchmark::State &state) {
    if (!program().activate(10)) {
        state.SkipWithError("the plot diagram is not the active one");
        return;
    }
    runFromView(state);
}
BENCHMARK(BM_RunFromViewWithTenPlots)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same, each run with other samples: the plots paint every run's
// picture anew.
void BM_RunFromViewWithoutPlotsNewData(benchmark::State &state) {
    if (!program().activate(0)) {
        state.SkipWithError("the diagram without plots is not the active one");
        return;
    }
    runFromView(state, true);
}
BENCHMARK(BM_RunFromViewWithoutPlotsNewData)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunFromViewWithTenPlotsNewData(benchmark::State &state) {
    if (!program().activate(10)) {
        state.SkipWithError("the plot diagram is not the active one");
        return;
    }
    runFromView(state, true);
}
BENCHMARK(BM_RunFromViewWithTenPlotsNewData)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
BENCHMARK_MAIN();
