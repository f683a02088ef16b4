// The ring of the integrator benchmark (500 gain-and-integrator cells, 1000
// blocks, RK4, step 1e-3) stepped by the simulator, as a generated program,
// and written directly in C; both programs are built with -O2 and timed as
// whole runs of the same number of steps.
#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times one ring of blocks in three forms: stepped in-process by the engine, generated as C and
// run as a program, and compiled from a hand-written source. Building the ring, generating code
// and compiling happen before the timed loops; the two programs are then timed as whole processes
// by runProgram. The ring lives in global state (node list, root compound, simSettings), so each
// case that makes one frees it before returning. All three report kSteps + 1 items per iteration,
// which makes their rates comparable.
constexpr int kCells = 500;
constexpr long kSteps = 4000;
constexpr double kStep = 1e-3;

// The benchmark library may call a case several times while it settles on an iteration count, so
// the one-time setup is guarded by a static flag.
void prepare() {
    static bool ready = false;
    if (ready) return;
    initCatalogue();
    installEngineHooks();
    ready = true;
}

void makeRing(int n) {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentGroup(nullptr);
    makeRootCompound();
    simSettings.startTime = simSettings.currentTime = 0;
    simSettings.timeStep = simSettings.stepInUse = simSettings.maxAdaptiveStep = kStep;
    // 4000 steps of 1e-3 end at time 4.
    simSettings.endTime = kSteps * kStep;
    simSettings.integrationMethod = METHOD_RK4;
    simSettings.integStage = 0;
    simSettings.notifySimEnd = 0;
    simSettings.warnUnconnectedInputs = 0;
    const NodeGenInfo *gainRow = getNodeGenInfoFromName("gain");
    const NodeGenInfo *integRow = getNodeGenInfoFromName("integrator");
    std::vector<Node *> integs(static_cast<size_t>(n)), gains(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        integs[size_t(i)] = makeNode(integRow, 0, 0, -1, -1);
        setNodeParam(integs[size_t(i)], 1, 1.0);
        gains[size_t(i)] = makeNode(gainRow, 0, 0, -1, -1);
        setNodeParam(gains[size_t(i)], 1, -1.0);
    }
    for (int i = 0; i < n; ++i) {
        // Gain i is fed by the integrator before it. Adding n keeps the index from going negative:
        // for i = 0 and n = 500 it is 499, which closes the ring.
        nodeConnect(integs[size_t((i + n - 1) % n)], 1, 0, gains[size_t(i)], 1, 1);
        nodeConnect(gains[size_t(i)], 1, 0, integs[size_t(i)], 1, 1);
    }
    // The display hangs off integrator 0 outside the loop and comes on top of the 2n ring blocks.
    nodeConnect(integs[0], 1, 0, makeNode(getNodeGenInfoFromName("display"), 0, 0, -1, -1), 1, 1);
}

// Undoes makeRing and any run made on it. The integration method and the execution lists go first,
// since they were set up for nodes that are about to be deleted. The nodes are then taken off the
// end of the list until it is empty, and the list and the root compound follow. The globals are
// set to null so that nothing keeps a freed address.
void freeRing() {
    releaseIntegrationMethod();
    setSimRunning(0);
    clearExecutionLists();
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    if (Node *root = getRootCompound()) deleteNode(root, 0);
    setRootCompound(nullptr);
    setCurrentGroup(nullptr);
    setCurrentCompound(nullptr);
}

// Shared by both compiled cases, whose programs are kept apart by name (ring and native). An
// existing directory is reused.
fs::path workDir() {
    fs::path dir = fs::temp_directory_path() / "tn_codegen_bench";
    fs::create_directories(dir);
    return dir;
}

// The first entry of args is the program's own name, argv[0]. Process start and exit are part of
// each timed iteration.
void runProgram(benchmark::State &state, const fs::path &program,
                const std::vector<std::string> &args) {
    std::string output;
    for (auto _ : state) {
        // Cleared each time, so a failure message carries the output of the failing run alone.
        output.clear();
        if (runProgramAndWait(program.string(), args, workDir().string(), &output) != 0) {
            state.SkipWithError(("run failed: " + output).c_str());
            // After SkipWithError the loop has to be left explicitly.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (kSteps + 1));
}

void BM_SimulatedRing(benchmark::State &state) {
    prepare();
    makeRing(kCells);
    buildExecutionOrder(1);
    // firstPass is 1 while the blocks and the integration are initialised and must be back at 0
    // before ordinary steps. The execution order has to exist before either.
    simSettings.firstPass = 1;
    initBlocksForRun(1);
    startIntegration(0);
    simSettings.firstPass = 0;
    IntegratorFn integrate = selectIntegrator();
    for (auto _ : state) {
        // The bound is inclusive: steps 0 to 4000 make 4001 passes, hence kSteps + 1 in the item
        // count. Time and state are not reset between iterations, so the next one carries on where
        // this one stopped.
        for (long s = 0; s <= kSteps; ++s) {
            runEvaluationPass();
            // The derivatives come from the evaluation pass just made and are latched before
            // integrate advances the states.
            latchStateDerivatives();
            integrate();
            simSettings.currentTime += simSettings.timeStep;
        }
    }
    state.SetItemsProcessed(state.iterations() * (kSteps + 1));
    freeRing();
}

void BM_GeneratedRing(benchmark::State &state) {
    prepare();
    makeRing(kCells);
    fs::path dir = workDir();
    int errors = generateCode((dir / "ring.c").c_str(), "cgMain", nullptr);
    // The generated source no longer needs the diagram, so the ring is freed before the build and
    // on the failure path too.
    freeRing();
    std::string log;
    // If generation reports errors the script is not run, and the message then carries an empty
    // log.
    if (errors != 0 || runBuildScript("tnxcg32.sh", dir.string(), "ring", 0, 0, "", &log) != 0) {
        state.SkipWithError(("build failed: " + log).c_str());
        return;
    }
    runProgram(state, dir / "ring", {"ring"});
}

void BM_HandWrittenRing(benchmark::State &state) {
    fs::path dir = workDir();
    std::string log;
    if (runProgramAndWait("gcc", {"gcc", "-O2", "-o", "native", TN_RING_SOURCE}, dir.string(),
                          &log) != 0) {
        state.SkipWithError(("build failed: " + log).c_str());
        return;
    }
    // The hand-written program gets its size and step count as arguments, so it follows the
    // constants above without being edited.
    runProgram(state, dir / "native", {"native", std::to_string(kCells), std::to_string(kSteps)});
}

} // namespace

// Wall-clock time is needed because the two programs run as child processes, whose processor time
// is not charged to this one. The simulated case uses it too, so that the three compare.
BENCHMARK(BM_SimulatedRing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratedRing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenRing)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
