// Run speed on a chain of n stages (stage k: a summing junction
// x(k-1) - x(k) into an integrator; a const drives stage 1, a display is
// the sink), stepped as the run loop steps (evaluation pass, sink pass,
// latch, method), against the same chain written directly in C: classic
// RK4, and BDF against a direct CVODE program with the same tolerances,
// step limit and solver. The stiff variant puts a gain of 1000 behind the
// junction of every odd stage.
//
// Each benchmark steps the diagram and the hand-written version in turn;
// the counters give the ratio of their times (vs_hand) and the diagram's
// nanoseconds per block and step (ns_block_step). The time a benchmark
// reports is both together.
#include "tarnis32/engine/block_execution.h"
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

#include <cvode/cvode.h>
#include <cvode/cvode_diag.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include <chrono>
#include <memory>
#include <vector>

extern "C" {
void chainDerivative(const double *x, double *dx, const double *gains, int n);
void chainRk4(double *x, const double *gains, int n, double h, long steps, double *k1, double *k2,
              double *k3, double *k4, double *tmp);
}

namespace {

constexpr double kStep = 0.01;
constexpr double kStiffGain = 1000.0;

void prepare() {
    static bool ready = false;
    if (ready) return;
    initCatalogue();
    installEngineHooks();
    ready = true;
}

void wire(Node *from, Node *to, int input) {
    nodeConnect(from, 1, 0, to, input, 1);
}

void setSettings(int method) {
    simSettings.startTime = simSettings.currentTime = 0;
    simSettings.timeStep = simSettings.stepInUse = simSettings.maxAdaptiveStep = kStep;
    simSettings.endTime = 1e30;
    simSettings.integrationMethod = int16_t(method);
    simSettings.maxTruncationError = 1e-6;
    simSettings.minStepSize = 1e-9;
    simSettings.maxIterationCount = 500;
    simSettings.nonlinearSolver = 1;
    simSettings.integStage = 0;
    simSettings.notifySimEnd = 0;
    simSettings.warnUnconnectedInputs = 0;
}

// The chain as a diagram, ordered and initialised for a run; the number of
// blocks it has.
int makeChain(int n, int method, bool stiff) {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentGroup(nullptr);
    makeRootCompound();
    setSettings(method);
    const NodeGenInfo *sumRow = getNodeGenInfoFromName("summingJunction");
    const NodeGenInfo *gainRow = getNodeGenInfoFromName("gain");
    const NodeGenInfo *integRow = getNodeGenInfoFromName("integrator");
    Node *source = makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
    setNodeParam(source, 1, 1.0);
    int blocks = 1;
    Node *previous = source;
    for (int k = 1; k <= n; ++k) {
        Node *sum = makeNode(sumRow, 0, 0, -1, -1);
        Node *integ = makeNode(integRow, 0, 0, -1, -1);
        blocks += 2;
        wire(previous, sum, 1);
        wire(integ, sum, 2);
        static_cast<Wart *>(sum->inputs.items[1])->label = '-';
        Node *feed = sum;
        if (stiff && k % 2 == 1) {
            Node *gain = makeNode(gainRow, 0, 0, -1, -1);
            setNodeParam(gain, 1, kStiffGain);
            wire(sum, gain, 1);
            feed = gain;
            ++blocks;
        }
        wire(feed, integ, 1);
        previous = integ;
    }
    wire(previous, makeNode(getNodeGenInfoFromName("display"), 0, 0, -1, -1), 1);
    ++blocks;
    buildExecutionOrder(1);
    simSettings.firstPass = 1;
    initBlocksForRun(1);
    startIntegration(0);
    simSettings.firstPass = 0;
    return blocks;
}

void freeChain() {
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

std::vector<double> chainGains(int n, bool stiff) {
    std::vector<double> gains(size_t(n), 1.0);
    if (stiff)
        for (int k = 1; k <= n; k += 2)
            gains[size_t(k - 1)] = kStiffGain;
    return gains;
}

// The hand-written chain, one step at a time: RK4 in C, or a direct CVODE
// BDF program with the settings the engine gives its solver.
struct HandChain {
    virtual ~HandChain() = default;
    virtual void step() = 0;
    virtual double first() const = 0;
};

struct HandRk4 : HandChain {
    HandRk4(int n, bool stiff)
        : n(n), x(size_t(n), 0.0), k1(x), k2(x), k3(x), k4(x), tmp(x), gains(chainGains(n, stiff)),
          stiff(stiff) {}
    void step() override {
        chainRk4(x.data(), stiff ? gains.data() : nullptr, n, kStep, 1, k1.data(), k2.data(),
                 k3.data(), k4.data(), tmp.data());
    }
    double first() const override { return x[0]; }
    int n;
    std::vector<double> x, k1, k2, k3, k4, tmp, gains;
    bool stiff;
};

struct CvodeChain {
    int n;
    std::vector<double> gains;
    bool stiff;
};

int chainRhs(sunrealtype, N_Vector y, N_Vector ydot, void *data) {
    auto *chain = static_cast<CvodeChain *>(data);
    chainDerivative(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot),
                    chain->stiff ? chain->gains.data() : nullptr, chain->n);
    return 0;
}

struct HandBdf : HandChain {
    HandBdf(int n, bool stiff) : chain{n, chainGains(n, stiff), stiff} {
        SUNContext_Create(nullptr, &context);
        y = N_VNew_Serial(n, context);
        N_VConst(0.0, y);
        mem = CVodeCreate(CV_BDF, context);
        CVodeInit(mem, chainRhs, 0.0, y);
        CVodeSetUserData(mem, &chain);
        CVodeSStolerances(mem, 1e-6, 1e-9);
        CVodeSetMaxNumSteps(mem, 500);
        CVodeSetMaxStep(mem, kStep);
        CVodeSetMinStep(mem, 1e-9);
        CVDiag(mem);
    }
    ~HandBdf() override {
        CVodeFree(&mem);
        N_VDestroy(y);
        SUNContext_Free(&context);
    }
    void step() override {
        double reached = 0;
        CVode(mem, t + kStep, y, &reached, CV_NORMAL);
        t += kStep;
    }
    double first() const override { return N_VGetArrayPointer(y)[0]; }
    CvodeChain chain;
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    void *mem = nullptr;
    double t = 0;
};

using Clock = std::chrono::steady_clock;

// Each iteration steps the diagram and then the hand-written chain once,
// both timed, so that both meet the same machine.
void chainSteps(benchmark::State &state, int method, bool stiff) {
    prepare();
    int n = int(state.range(0));
    int blocks = makeChain(n, method, stiff);
    std::unique_ptr<HandChain> hand;
    if (method == METHOD_BDF)
        hand = std::make_unique<HandBdf>(n, stiff);
    else
        hand = std::make_unique<HandRk4>(n, stiff);
    IntegratorFn integrate = selectIntegrator();
    Clock::duration diagramTime{}, handTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        runEvaluationPass();
        executeNodeList(sinkExecList);
        latchStateDerivatives();
        integrate();
        simSettings.currentTime += simSettings.timeStep;
        auto middle = Clock::now();
        hand->step();
        diagramTime += middle - start;
        handTime += Clock::now() - middle;
    }
    benchmark::DoNotOptimize(static_cast<Node *>(stateList->items[0])->output.v.d);
    benchmark::DoNotOptimize(hand->first());
    freeChain();
    double perStep = std::chrono::duration<double>(diagramTime).count() / double(state.iterations());
    state.counters["vs_hand"] = double(diagramTime.count()) / double(handTime.count());
    state.counters["ns_block_step"] = perStep * 1e9 / double(blocks);
    state.SetItemsProcessed(state.iterations());
}

void BM_ChainRk4(benchmark::State &state) {
    chainSteps(state, METHOD_RK4, false);
}
void BM_ChainBdf(benchmark::State &state) {
    chainSteps(state, METHOD_BDF, false);
}
void BM_StiffChainBdf(benchmark::State &state) {
    chainSteps(state, METHOD_BDF, true);
}

BENCHMARK(BM_ChainRk4)->Arg(100)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainBdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StiffChainBdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
