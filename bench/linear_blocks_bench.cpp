// Steps per second of a chain of four linear blocks of n states each (2, 10
// and 50), fed by a constant and stepped as the run loop steps them (the
// evaluation pass, then the after-pass update), against the same chain
// written directly: x := Phi x + Gamma u, y := C x + D u, block after block.
// The ratio of the two times is what the blocks cost over plain arithmetic.
#include "support/model_scope.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr double kStep = 1e-3;
constexpr int kChain = 4;
constexpr int kBatch = 64;

void noStep(Node *) {}
NodeGenInfo sinkType{};

void prepare() {
    static bool ready = false;
    if (ready) return;
    initCatalogue();
    installEngineHooks();
    sinkType.name = "benchSink";
    sinkType.kind = 250;
    sinkType.inputs = 1;
    sinkType.step = noStep;
    ready = true;
}

// A well-conditioned system of n states: a chain of lags with a little
// coupling back, one input and one output.
void systemOf(int n, MATRIX **a, MATRIX **b, MATRIX **c, MATRIX **d) {
    *a = matDecl(n, n);
    *b = matDecl(n, 1);
    *c = matDecl(1, n);
    *d = matDecl(1, 1);
    for (int i = 0; i < n; ++i) {
        (*a)->elements[i + i * n] = -1.0 - 0.1 * i;
        if (i > 0) (*a)->elements[i + (i - 1) * n] = 1.0;
        if (i + 1 < n) (*a)->elements[i + (i + 1) * n] = -0.05;
        (*c)->elements[i] = 1.0 / n;
    }
    (*b)->elements[0] = 1.0;
    (*d)->elements[0] = 0.1;
}

void settings() {
    simSettings.startTime = simSettings.currentTime = 0;
    simSettings.timeStep = simSettings.stepInUse = kStep;
    simSettings.endTime = 1e30;
    simSettings.integStage = 0;
    simSettings.notifySimEnd = 0;
    simSettings.warnUnconnectedInputs = 0;
    simSettings.integrationMethod = METHOD_EULER;
}

// The chain as a diagram, ordered and initialised for a run; its last
// block.
Node *makeChain(int n) {
    modelscope::openModel(modelscope::Root::Made);
    settings();
    Node *source = makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
    setNodeParam(source, 1, 1.0);
    Node *previous = source;
    const NodeGenInfo *row = getNodeGenInfoFromName("transferFunction");
    for (int k = 0; k < kChain; ++k) {
        Node *block = makeNode(row, 0, 0, -1, -1);
        auto *r = static_cast<LinearBlockRecord *>(block->typeRecord);
        systemOf(n, &r->A, &r->B, &r->C, &r->D);
        setDoubleVecSize(&r->denominator, 1); // no polynomials: the matrices stand
        nodeConnect(previous, 1, 0, block, 1, 1);
        previous = block;
    }
    nodeConnect(previous, 1, 0, makeNode(&sinkType, 0, 0, 1, 0), 1, 1);
    buildExecutionOrder(1);
    simSettings.firstPass = 1;
    initBlocksForRun(1);
    simSettings.firstPass = 0;
    return previous;
}

void stepChain() {
    runEvaluationPass();
    for (uint32_t i = 0; i < linearBlockList.count; ++i)
        linearUpdate(static_cast<Node *>(linearBlockList.items[i]));
    simSettings.currentTime += kStep;
}

void freeChain() {
    setSimRunning(0);
    clearExecutionLists();
    modelscope::closeModel(modelscope::Root::Made);
}

// The same chain written directly.
struct DirectChain {
    explicit DirectChain(int n)
        : n(n), x(kChain, std::vector<double>(size_t(n), 0.0)), next(size_t(n), 0.0) {
        systemOf(n, &a, &b, &c, &d);
        zeroOrderHold(a, b, kStep, &phi, &gamma);
    }
    ~DirectChain() {
        for (MATRIX *m : {a, b, c, d, phi, gamma})
            gfree(m);
    }
    void step() {
        double u = 1.0;
        for (int k = 0; k < kChain; ++k) {
            const double *__restrict xs = x[size_t(k)].data();
            const double *__restrict f = phi->elements;
            const double *__restrict g = gamma->elements;
            const double *__restrict cc = c->elements;
            double *__restrict v = next.data();
            double out = d->elements[0] * u;
            for (int j = 0; j < n; ++j)
                out += cc[j] * xs[j];
            for (int i = 0; i < n; ++i) {
                double sum = g[i] * u;
                for (int j = 0; j < n; ++j)
                    sum += f[i + j * n] * xs[j];
                v[i] = sum;
            }
            x[size_t(k)].swap(next);
            u = out;
        }
        y = u;
    }
    int n;
    MATRIX *a, *b, *c, *d, *phi, *gamma;
    std::vector<std::vector<double>> x;
    std::vector<double> next;
    double y = 0;
};

void BM_LinearBlockChain(benchmark::State &state) {
    prepare();
    Node *last = makeChain(int(state.range(0)));
    for (auto _ : state)
        stepChain();
    benchmark::DoNotOptimize(last->output.v.d);
    state.SetItemsProcessed(state.iterations());
    freeChain();
}

void BM_DirectChain(benchmark::State &state) {
    prepare();
    DirectChain chain(int(state.range(0)));
    for (auto _ : state) {
        chain.step();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(chain.y);
    state.SetItemsProcessed(state.iterations());
}

// Both in turn within each iteration, so that both meet the same machine;
// vs_direct is the ratio of their times. Steps go in batches, so that the
// clock's own cost stays out of the ratio.
void BM_LinearVsDirect(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    prepare();
    Node *last = makeChain(int(state.range(0)));
    DirectChain chain(int(state.range(0)));
    Clock::duration blockTime{}, directTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int k = 0; k < kBatch; ++k)
            stepChain();
        auto middle = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            chain.step();
            benchmark::ClobberMemory();
        }
        blockTime += middle - start;
        directTime += Clock::now() - middle;
    }
    benchmark::DoNotOptimize(last->output.v.d);
    benchmark::DoNotOptimize(chain.y);
    state.counters["vs_direct"] = double(blockTime.count()) / double(directTime.count());
    state.SetItemsProcessed(state.iterations() * kBatch);
    freeChain();
}

BENCHMARK(BM_LinearBlockChain)->Arg(2)->Arg(10)->Arg(50);
BENCHMARK(BM_DirectChain)->Arg(2)->Arg(10)->Arg(50);
BENCHMARK(BM_LinearVsDirect)->Arg(2)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
