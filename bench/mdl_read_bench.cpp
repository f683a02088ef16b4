// Importing generated Simulink models of 1,000 and 10,000 blocks: the time
// per block should stay the same whatever the size (block names are looked
// up for every line, and the dimension worklist visits every block).
#include "support/model_scope.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

extern "C" {
int filterEvent(TnWindow, int, void *, const char *);
int readFile(const char *);
}

namespace {

namespace fs = std::filesystem;

class SilentServices : public BatchAppServices {
  public:
    // Answers OK at once, so that a message raised during the import does not wait for a user.
    int messageBox(const char *, const char *, unsigned) override { return IDOK; }
};
SilentServices services;

fs::path benchDir() {
    // The random suffix is drawn once per process, so every call names the same directory and two
    // processes are unlikely to share one.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() /
                     ("tarnis-mdl-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void startDiagram() {
    static bool ready = false;
    // The setup runs on the first call alone, while the model is opened anew on each call and must
    // be closed by endDiagram.
    if (!ready) {
        initCatalogue();
        setCanvasCharMetrics(8, 16);
        setAppServices(&services);
        installEngineHooks();
        ready = true;
    }
    modelscope::openModel(modelscope::Root::Made);
}

void endDiagram() {
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

// Chains of ten blocks joined by lines, every tenth chain inside a
// subsystem whose blocks carry the same names as the others': count blocks.
std::string generateModel(int count) {
    std::string text = "Model {\n  Name \"bench\"\n  Version 5.0\n  System {\n    Name \"bench\"\n";
    auto block = [&](const std::string &name, int x, int y) {
        text += "    Block {\n      BlockType Gain\n      Name \"" + name + "\"\n      Position [" +
                std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 30) + ", " +
                std::to_string(y + 30) + "]\n      Gain \"2\"\n    }\n";
    };
    auto line = [&](const std::string &from, const std::string &to) {
        text += "    Line {\n      SrcBlock \"" + from + "\"\n      SrcPort 1\n      DstBlock \"" + to +
                "\"\n      DstPort 1\n    }\n";
    };
    // made counts the subsystem blocks too, so ten chains give 9 * 10 + 11 = 101 blocks. With a
    // count of 1,000, nine such groups and nine more chains make 999; the subsystem of chain 99 is
    // the last block and stays empty.
    int made = 0;
    for (int chain = 0; made < count; ++chain) {
        bool inner = chain % 10 == 9;
        if (inner) {
            text += "    Block {\n      BlockType SubSystem\n      Name \"S" + std::to_string(chain) +
                    "\"\n      Position [0, " + std::to_string(chain * 40) +
                    ", 30, 30]\n      System {\n        Name \"S\"\n";
            ++made;
        }
        // Every subsystem starts again at G0, so these names are unique only within their own
        // system; outer chains get names such as C12_0.
        std::string prefix = inner ? "G" : "C" + std::to_string(chain) + "_";
        for (int i = 0; i < 10 && made < count; ++i, ++made) {
            block(prefix + std::to_string(i), 50 * i, chain * 40);
            // The line follows both its blocks in the text. The first block of a chain gets none,
            // so the chains stay separate.
            if (i > 0) line(prefix + std::to_string(i - 1), prefix + std::to_string(i));
        }
        if (inner) text += "      }\n    }\n";
    }
    return text + "  }\n}\n";
}

void BM_ImportModel(benchmark::State &state) {
    int count = int(state.range(0));
    fs::path file = benchDir() / ("bench" + std::to_string(count) + ".mdl");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import opens it.
    std::ofstream(file) << generateModel(count);
    FilterStatus status{};
    std::snprintf(status.logFile, sizeof status.logFile, "%s", (benchDir() / "bench.log").c_str());
    for (auto _ : state) {
        state.PauseTiming();
        startDiagram();
        state.ResumeTiming();
        filterEvent(nullptr, WM_TNX_FILTER_BEGIN, &status, file.c_str());
        if (!fileOpen(file.c_str(), FS_TEXT) || readFile(file.c_str()) != 1)
            state.SkipWithError("import failed");
        fileClose();
        state.PauseTiming();
        // One status serves all passes, yet its totals are compared with the count of a single
        // pass, so they have to start afresh with each begin event.
        if (status.replaced + status.converted != count) state.SkipWithError("blocks lost");
        endDiagram();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    // The count is multiplied by the iterations, divided by the time and inverted: 5 passes over
    // 10,000 blocks in 0.5 s give 10 microseconds per block.
    state.counters["per_block"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
