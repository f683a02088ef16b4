// Steps per second of the integration methods on a generated ring of n
// gain-and-integrator cells (x_i' = -x_(i-1), the first cell fed by the
// last), stepped as the run loop steps (evaluation pass, latch, method),
// against the same system written directly in C++ with the same method and
// step: classic RK4, and CVODE's BDF with the same settings.
#include "support/model_scope.h"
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

#include <vector>

namespace {

constexpr double kStep = 1e-3;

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

void wire(Node *from, Node *to) {
    nodeConnect(from, 1, 0, to, 1, 1);
}

void setSettings(int method) {
    simSettings.startTime = simSettings.currentTime = 0;
    simSettings.timeStep = simSettings.stepInUse = simSettings.maxAdaptiveStep = kStep;
    simSettings.endTime = 1e30;
    simSettings.integrationMethod = int16_t(method);
    // These three limits match the native solver: nativeBdf also gives CVODE a relative tolerance
    // of 1e-6, a smallest step of 1e-9 and at most 500 steps per call.
    simSettings.maxTruncationError = 1e-6;
    simSettings.minStepSize = 1e-9;
    simSettings.maxIterationCount = 500;
    simSettings.nonlinearSolver = 1;
    simSettings.integStage = 0;
    simSettings.notifySimEnd = 0;
    simSettings.warnUnconnectedInputs = 0;
}

// The ring as a diagram, ordered and initialised for a run.
void makeDiagram(int n, int method) {
    modelscope::openModel(modelscope::Root::Made);
    setSettings(method);
    const NodeGenInfo *gainRow = getNodeGenInfoFromName("gain");
    const NodeGenInfo *integRow = getNodeGenInfoFromName("integrator");
    std::vector<Node *> integs(static_cast<size_t>(n)), gains(static_cast<size_t>(n));
    // All ring nodes are made before any wire, because gain 0 is fed by the last integrator, which
    // must already exist.
    for (int i = 0; i < n; ++i) {
        integs[size_t(i)] = makeNode(integRow, 0, 0, -1, -1);
        setNodeParam(integs[size_t(i)], 1, 1.0);
        gains[size_t(i)] = makeNode(gainRow, 0, 0, -1, -1);
        setNodeParam(gains[size_t(i)], 1, -1.0);
    }
    for (int i = 0; i < n; ++i) {
        // Adding n before the remainder keeps the index from going negative: with n = 10, gain 0
        // takes integrator (0 + 10 - 1) % 10 = 9, and gain 1 takes integrator 0.
        wire(integs[size_t((i + n - 1) % n)], gains[size_t(i)]);
        wire(gains[size_t(i)], integs[size_t(i)]);
    }
    // The ring feeds only itself; this sink leads the output of integrator 0 out of the loop and
    // ends the signal there.
    wire(integs[0], makeNode(&sinkType, 0, 0, 1, 0));
    buildExecutionOrder(1);
    // firstPass is up only while the blocks are initialised and the integration is started, and
    // down again before the first timed step.
    simSettings.firstPass = 1;
    initBlocksForRun(1);
    startIntegration(0);
    simSettings.firstPass = 0;
}

void freeDiagram() {
    releaseIntegrationMethod();
    setSimRunning(0);
    clearExecutionLists();
    modelscope::closeModel(modelscope::Root::Made);
}

void diagramSteps(benchmark::State &state, int method) {
    prepare();
    makeDiagram(int(state.range(0)), method);
    // The method is picked after makeDiagram, because setSettings, called there, stores the
    // choice.
    IntegratorFn integrate = selectIntegrator();
    for (auto _ : state) {
        // The order matters: the pass brings the signals up to date, the latch takes the
        // derivatives from them, and only then does the method advance the states. Time moves
        // last.
        runEvaluationPass();
        latchStateDerivatives();
        integrate();
        simSettings.currentTime += simSettings.timeStep;
    }
    benchmark::DoNotOptimize(static_cast<Node *>(stateList->items[0])->output.v.d);
    state.SetItemsProcessed(state.iterations());
    freeDiagram();
}

// ---- The same ring in C++ ---------------------------------------------------------

void ringDerivative(const double *x, double *dx, int n) {
    // dx must not overlap x: written in place, cell 0 would be changed before cell 1 reads it.
    for (int i = 0; i < n; ++i)
        dx[i] = -x[(i + n - 1) % n];
}

void nativeRk4(benchmark::State &state) {
    int n = int(state.range(0));
    std::vector<double> x(static_cast<size_t>(n), 1.0), k1(x), k2(x), k3(x), k4(x), tmp(x);
    const double h = kStep;
    for (auto _ : state) {
        ringDerivative(x.data(), k1.data(), n);
        for (int i = 0; i < n; ++i)
            tmp[size_t(i)] = x[size_t(i)] + 0.5 * h * k1[size_t(i)];
        ringDerivative(tmp.data(), k2.data(), n);
        for (int i = 0; i < n; ++i)
            tmp[size_t(i)] = x[size_t(i)] + 0.5 * h * k2[size_t(i)];
        ringDerivative(tmp.data(), k3.data(), n);
        for (int i = 0; i < n; ++i)
            tmp[size_t(i)] = x[size_t(i)] + h * k3[size_t(i)];
        ringDerivative(tmp.data(), k4.data(), n);
        // With every x at 1, the slopes are -1, -0.9995, -0.99950025 and about -0.9990005, so one
        // step gives about 0.9990005, which agrees with exp(-0.001).
        for (int i = 0; i < n; ++i)
            x[size_t(i)] +=
                h / 6 * (k1[size_t(i)] + 2 * k2[size_t(i)] + 2 * k3[size_t(i)] + k4[size_t(i)]);
        // Makes the compiler treat x as read from outside, so it may not drop or merge the stores
        // of successive steps.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(x[0]);
    state.SetItemsProcessed(state.iterations());
}

int nativeRhs(sunrealtype, N_Vector y, N_Vector ydot, void *data) {
    ringDerivative(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), *static_cast<int *>(data));
    return 0;
}

void nativeBdf(benchmark::State &state) {
    int n = int(state.range(0));
    SUNContext context = nullptr;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(n, context);
    N_VConst(1.0, y);
    void *mem = CVodeCreate(CV_BDF, context);
    CVodeInit(mem, nativeRhs, 0.0, y);
    // The solver keeps the address of n, so n must live until CVodeFree.
    CVodeSetUserData(mem, &n);
    CVodeSStolerances(mem, 1e-6, 1e-9);
    CVodeSetMaxNumSteps(mem, 500);
    CVodeSetMaxStep(mem, kStep);
    CVodeSetMinStep(mem, 1e-9);
    // The diagonal approximation of the Jacobian needs no matrix or linear solver object, so there
    // is none to free below.
    CVDiag(mem);
    double t = 0;
    for (auto _ : state) {
        double reached = 0;
        // CV_NORMAL lets the solver pass the target with its own steps and interpolate y back to
        // it, so an iteration covers one kStep of time but not necessarily one internal step.
        CVode(mem, t + kStep, y, &reached, CV_NORMAL);
        t += kStep;
    }
    benchmark::DoNotOptimize(N_VGetArrayPointer(y)[0]);
    state.SetItemsProcessed(state.iterations());
    // The context goes last, since the solver and the vector were both created in it.
    CVodeFree(&mem);
    N_VDestroy(y);
    SUNContext_Free(&context);
}

void BM_DiagramRk4(benchmark::State &state) {
    diagramSteps(state, METHOD_RK4);
}
void BM_NativeRk4(benchmark::State &state) {
    nativeRk4(state);
}
void BM_DiagramBdf(benchmark::State &state) {
    diagramSteps(state, METHOD_BDF);
}
void BM_NativeBdf(benchmark::State &state) {
    nativeBdf(state);
}

// The argument is the number of states: 10 means 20 blocks and the sink in the diagram, and a
// vector of 10 in the native runs.
BENCHMARK(BM_DiagramRk4)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NativeRk4)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DiagramBdf)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NativeBdf)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
