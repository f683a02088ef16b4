// What plots cost a run in the program: the plot diagram run from the view
// (Go through the main frame, windows shown offscreen, the pump keeping them
// answering), without plots and with ten plots of eight inputs, whose windows
// redraw as they grow. Both diagrams are open in one program; the ratio of
// the two times is the plots' cost.
#include "plot_diagram.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/run_control.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
    }
    fs::path diagram(int plots) const { return home / ("plots" + std::to_string(plots) + ".tnx"); }
};

Program &program() {
    static Program p;
    return p;
}

void runFromView(benchmark::State &state) {
    CMainFrame *frame = program().app->mainFrame();
    for (auto _ : state) {
        frame->OnCommand(ID_GO);
        QCoreApplication::processEvents();
    }
}

// Registered first: runs on the diagram the program started with.
void BM_RunFromViewWithoutPlots(benchmark::State &state) { runFromView(state); }
BENCHMARK(BM_RunFromViewWithoutPlots)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plot diagram opens into a frame of its own and becomes the active one.
void BM_RunFromViewWithTenPlots(benchmark::State &state) {
    static bool opened = openDocumentByName(program().diagram(10).c_str()) == 1;
    if (!opened) {
        state.SkipWithError("the plot diagram did not open");
        return;
    }
    runFromView(state);
}
BENCHMARK(BM_RunFromViewWithTenPlots)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
BENCHMARK_MAIN();
