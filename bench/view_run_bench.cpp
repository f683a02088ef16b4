// One diagram run from the view (Go through the main frame, with the pump
// keeping the windows answering) against the same run without a pump, as
// a batch run makes it. per_step should differ by at most a tenth when
// nothing is pending.
#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/sim_settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr double kSteps = 1000000;

struct Program {
    std::filesystem::path home;
    std::vector<std::string> words;
    std::vector<char *> argv;
    int argc = 0;
    std::unique_ptr<CTarnisvcApp> app;
    Program() {
        home = std::filesystem::temp_directory_path() / ("tn-bench-view-run-" + std::to_string(getpid()));
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setIniPath((home / "tarnis.ini").string());
        static int argc = 1;
        static char name[] = "tn_bench_view_run";
        static char *args[] = {name, nullptr};
        if (!QCoreApplication::instance()) new TnQtApplication(argc, args);
        // The end-of-run message is answered at once.
        setMessageBoxResponder([](const char *, unsigned) { return int(IDOK); });
        words = {"tarnis32", "-nb", std::string(TN_BENCH_DATA) + "/app/my model.tnx"};
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        argc = int(words.size());
        app = std::make_unique<CTarnisvcApp>(argc, argv.data());
        app->InitInstance();
    }
    // The program goes first: it may still write its settings into home.
    ~Program() {
        app.reset();
        std::error_code error;
        std::filesystem::remove_all(home, error);
    }
    void setSteps() {
        simSettings.startTime = 0;
        simSettings.endTime = kSteps * simSettings.timeStep;
    }
};

Program &program() {
    static Program p;
    return p;
}

void perStep(benchmark::State &state) {
    state.counters["per_step"] = benchmark::Counter(double(state.iterations()) * kSteps,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunFromView(benchmark::State &state) {
    Program &p = program();
    CMainFrame *frame = p.app->mainFrame();
    for (auto _ : state) {
        p.setSteps();
        frame->OnCommand(ID_GO);
    }
    perStep(state);
}
BENCHMARK(BM_RunFromView)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RunWithoutPump(benchmark::State &state) {
    Program &p = program();
    auto pump = runControlHooks().pumpMessage;
    runControlHooks().pumpMessage = nullptr;
    for (auto _ : state) {
        p.setSteps();
        startSimulation();
    }
    runControlHooks().pumpMessage = pump;
    perStep(state);
}
BENCHMARK(BM_RunWithoutPump)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
BENCHMARK_MAIN();
