// Execution ordering of generated diagrams: cells of ten blocks (a sum with
// an integrator feedback loop, a unit delay, a constant chain and two
// displays), each fed by the one before and a fresh source every fifty
// cells, so that both the block count and the depth of the walk grow.
#include "support/model_scope.h"
#include "tarnis32/engine/execution_order.h"

#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"

#include <benchmark/benchmark.h>

namespace {

void noStep(Node *) {}

const NodeGenInfo *row(const char *name) {
    return getNodeGenInfoFromName(name);
}

Node *make(const char *name) {
    return makeNode(row(name), 0, 0, -1, -1);
}

void wire(Node *from, Node *to, int n = 1) {
    nodeConnect(from, 1, 0, to, n, 1);
}

void prepare() {
    static bool ready = false;
    if (ready) return;
    initCatalogue();
    for (const char *name :
         {"sinusoid", "gain", "summingJunction", "integrator", "unitDelay", "display", "const"})
        bindStepFunction(name, noStep);
    installEngineHooks();
    installExecutionOrderHooks();
    ready = true;
}

// A diagram of about n blocks.
void makeDiagram(int n) {
    modelscope::openModel(modelscope::Root::Made);
    Node *previous = nullptr;
    for (int cell = 0; cell < n / 10; ++cell) {
        Node *source = (cell % 50 == 0 || !previous) ? make("sinusoid") : previous;
        Node *a = make("gain");
        Node *sum = make("summingJunction");
        Node *integ = make("integrator");
        Node *back = make("gain");
        Node *delay = make("unitDelay");
        Node *c = make("gain");
        Node *out = make("display");
        Node *k = make("const");
        Node *kg = make("gain");
        Node *out2 = make("display");
        wire(source, a);
        wire(a, sum, 1);
        wire(back, sum, 2);
        wire(sum, integ);
        wire(integ, back);
        wire(integ, delay, 2);
        wire(delay, c);
        wire(c, out);
        wire(k, kg);
        wire(kg, out2);
        previous = c;
    }
}

void freeDiagram() {
    clearExecutionLists();
    // The members go with the block list, not with their compound.
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

// Compounds nested n / 4 deep, each holding the next, a source, a gain and
// a display: the blocks stand ever deeper.
void makeNesting(int n) {
    modelscope::openModel(modelscope::Root::Made);
    Node *inner = nullptr;
    for (int level = 0; level < n / 4; ++level) {
        Node *k = make("sinusoid");
        Node *g = make("gain");
        Node *d = make("display");
        wire(k, g);
        wire(g, d);
        Node *box = makeNode(getCompoundNodeType(), 0, 0, 0, 0);
        resetCompoundGroup();
        for (Node *member : {inner, k, g, d}) {
            if (!member) continue;
            addToCompoundGroup(member);
            setParent(member, box);
        }
        setCompoundGroup(box);
        inner = box;
    }
}

void orderDiagram(benchmark::State &state, int mode, void (*make)(int) = makeDiagram) {
    prepare();
    make(int(state.range(0)));
    for (auto _ : state) {
        buildExecutionOrder(mode);
        setSimRunning(0);
        benchmark::DoNotOptimize(mainExecList->count);
    }
    state.SetComplexityN(state.range(0));
    state.counters["main"] = double(mainExecList->count);
    freeDiagram();
}

// The ordering of an evaluation: classification, walk, conditional sort.
void BM_OrderDiagram(benchmark::State &state) {
    orderDiagram(state, 0);
}
BENCHMARK(BM_OrderDiagram)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The ordering of a run: also the type check and the constant folding.
void BM_OrderDiagramForRun(benchmark::State &state) {
    orderDiagram(state, 1);
}
BENCHMARK(BM_OrderDiagramForRun)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The ordering of a run when every block lies deep inside compounds.
void BM_OrderDeepNesting(benchmark::State &state) {
    orderDiagram(state, 1, makeNesting);
}
BENCHMARK(BM_OrderDeepNesting)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

BENCHMARK_MAIN();
