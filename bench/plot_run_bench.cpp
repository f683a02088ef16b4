// What plots cost a run: eight sine sources integrated and shown in eight
// displays, run for 10,000 steps, alone and with ten plots of eight inputs
// recording them (a batch run: no windows draw).
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include "plot_diagram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

void setUpDiagram() {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    makeRootCompound();
    int previous = setNodeCreateMode(1);
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
        table[i].block = makeConstNode();
        setNodeName(table[i].block, table[i].name);
    }
    setNodeCreateMode(previous);
}

void tearDownDiagram() {
    clearExecutionLists();
    clearCompoundRunStates();
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (table[i].block) {
            deleteNode(table[i].block, 0);
            table[i].block = nullptr;
        }
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    if (Node *root = getRootCompound()) deleteNode(root, 0);
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
}

// Pages the process has touched for the first time so far.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_RunWithPlots(benchmark::State &state) {
    static bool ready = false;
    if (!ready) {
        initCatalogue();
        installEngineHooks();
        ready = true;
    }
    const int plots = int(state.range(0));
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("plot_run_bench_" + std::to_string(plots) + ".tnx");
    std::ofstream(file) << diagramText(plots);
    setUpDiagram();
    if (loadDiagramFile(file.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1) {
        state.SkipWithError("the generated diagram did not load");
        return;
    }
    AppOptions |= AO_NO_END_MESSAGE;
    const long faults = minorFaults();
    for (auto _ : state) {
        startSimulation();
        benchmark::DoNotOptimize(simSettings.currentTime);
    }
    // The first run of a loaded diagram touches its plots' buffers for the
    // first time; the runs after it reuse them.
    state.counters["page_faults"] = benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
    releaseIntegrationMethod();
    tearDownDiagram();
    std::filesystem::remove(file);
}
BENCHMARK(BM_RunWithPlots)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
