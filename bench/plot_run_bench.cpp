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

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string diagramText(int plots) {
    std::string t = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=10\nPP=0.001\nPI=173\n";
    char line[128];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "N.%d=\"sinusoid\"(0,%d,1)@16x%d\n", 1 + i, i + 1, 16 + 40 * i);
        t += line;
        std::snprintf(line, sizeof line, "N.%d=\"integrator\"(0,0,0)@100x%d\n", 9 + i, 16 + 40 * i);
        t += line;
        std::snprintf(line, sizeof line, "N.%d=\"display\"@200x%d\n", 17 + i, 16 + 40 * i);
        t += line;
    }
    for (int p = 0; p < plots; ++p) {
        std::snprintf(line, sizeof line, "N.%d=\"plot\"@300x%d#8,0\n", 25 + p, 16 + 60 * p);
        t += line;
    }
    t += "G.0=";
    for (int n = 1; n < 25 + plots; ++n) t += std::to_string(n) + ",";
    t += "\n";
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "I.%d.i1=%d.o1\nI.%d.i1=%d.o1\n", 9 + i, 1 + i, 17 + i, 9 + i);
        t += line;
        for (int p = 0; p < plots; ++p) {
            std::snprintf(line, sizeof line, "I.%d.i%d=%d.o1\n", 25 + p, i + 1, 9 + i);
            t += line;
        }
    }
    return t + "cEOF\n";
}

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
    for (auto _ : state) {
        startSimulation();
        benchmark::DoNotOptimize(simSettings.currentTime);
    }
    releaseIntegrationMethod();
    tearDownDiagram();
    std::filesystem::remove(file);
}
BENCHMARK(BM_RunWithPlots)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
