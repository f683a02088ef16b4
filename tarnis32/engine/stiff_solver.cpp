/*
 * Advances the integrator states by one time step per call with CVODE, which chooses its own inner
 * steps. The state exists twice, in the blocks' outputs and in the solver's vector: before a step
 * the two are compared and the solver restarts from the blocks if they differ, and afterwards the
 * solution is copied back. During the step CVODE calls rightHandSide, which puts trial states into
 * the blocks and evaluates the diagram. A single file-wide solver object serves the run.
 */
#include "tarnis32/engine/stiff_solver.h"

#include "tarnis32/engine/compiled_lists.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <cvode/cvode.h>
#include <cvode/cvode_diag.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct StiffSolver {
    SUNContext context = nullptr;
    void *mem = nullptr;
    // The vector y uses this buffer without owning it, so the buffer must not be resized while y
    // exists.
    std::vector<double> states; // the solver's y lies over these
    N_Vector y = nullptr;
    SUNNonlinearSolver fixedPoint = nullptr;
    int n = 0;
    double timeStep = 0; // the step each call advances by
    double lastTime = 0; // where the solver's y lies
    bool bdf = false;
};

StiffSolver solver;
char message[512];

Node *stateBlock(int i) {
    return static_cast<Node *>(stateList->items[i]);
}

// The state list's blocks from its compiled form when that holds every one
// of them (n of them), else null: the loops below then walk the list.
const CompiledState *compiledBlocks(int n) {
    size_t count = 0;
    const CompiledState *states = compiledStateEntries(stateList, &count);
    return states && count == size_t(n) ? states : nullptr;
}

// CVODE delivers its messages here. A newer text replaces the older one and is cut to the buffer,
// so callers empty the buffer first to avoid showing a message from an earlier call.
void captureMessage(int, const char *module, const char *function, char *msg, void *) {
    std::snprintf(message, sizeof message, "%s (%s): %s", module ? module : "CVODE",
                  function ? function : "", msg ? msg : "");
}

// CVODE asks for derivatives at times of its own choice, so the simulation time is moved to t for
// the evaluation and then put back. The result 0 means success to CVODE.
int rightHandSide(sunrealtype t, N_Vector y, N_Vector ydot, void *) {
    double savedTime = simSettings.currentTime;
    simSettings.currentTime = t;
    simSettings.integStage = 1;
    evalStateDerivatives(N_VGetArrayPointer(ydot), N_VGetArrayPointer(y));
    simSettings.currentTime = savedTime;
    simSettings.integStage = 0;
    return 0;
}

int stateCount() {
    return stateList ? int(stateList->count) : 0;
}

// The blocks' states differ from the solver's: something outside it set
// them (run start, a reset, a clamp, Snap States).
bool statesMovedOutside(double t) {
    // The tolerance absorbs rounding in the caller's time and grows with it: 1e-9 up to t = 1,
    // 1e-6 at t = 1000.
    if (std::fabs(t - solver.lastTime) > 1e-9 * std::fmax(1.0, std::fabs(t))) return true;
    const double *y = N_VGetArrayPointer(solver.y);
    int n = std::min(solver.n, stateCount());
    if (const CompiledState *states = compiledBlocks(stateCount())) {
        // Exact comparison works because stiffSolverStep copied these very values into the blocks;
        // a difference means they were written since.
        for (int i = 0; i < n; ++i)
            if (states[i].node->output.v.d != y[i]) return true;
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (stateBlock(i)->output.v.d != y[i]) return true;
    return false;
}

bool restartFromBlocks(double t) {
    double *y = N_VGetArrayPointer(solver.y);
    for (int i = 0; i < solver.n; ++i)
        y[i] = stateBlock(i)->output.v.d;
    message[0] = 0;
    // Keeps the solver's memory and settings but drops its step-size and order history, so
    // integration starts cautiously again. That is why it is done only after an outside change.
    if (CVodeReInit(solver.mem, t, solver.y) < 0) {
        debMsg("%s", message);
        return false;
    }
    solver.lastTime = t;
    return true;
}

} // namespace

void evalStateDerivatives(double *derivatives, const double *states) {
    int n = stateCount();
    // Plain integrators: their derivatives are their rate inputs, latched
    // into the blocks and handed to the solver in one walk.
    if (PlainStates *plain = plainStates(stateList); plain && plain->count == size_t(n)) {
        const CompiledState *blocks = plain->states;
        for (int i = 0; i < n; ++i)
            blocks[i].node->output.v.d = states[i];
        runEvaluationPass();
        // The pass may have rebuilt the compiled list, so the pointer is checked before blocks is
        // used again. The rate is also stored in x.im, where the general path keeps derivatives.
        if (plainStates(stateList) == plain) {
            for (int i = 0; i < n; ++i)
                derivatives[i] = blocks[i].node->output.x.im = compiledRateValue(blocks[i]);
            return;
        }
        // The pass had the list compiled anew: the general latch below.
        clampLimitedIntegrators();
        latchStateDerivatives();
        for (int i = 0; i < n; ++i)
            derivatives[i] = stateBlock(i)->output.x.im;
        return;
    }
    if (const CompiledState *blocks = compiledBlocks(n)) {
        for (int i = 0; i < n; ++i)
            blocks[i].node->output.v.d = states[i];
    } else {
        for (int i = 0; i < n; ++i)
            stateBlock(i)->output.v.d = states[i];
    }
    // The trial states must be in the blocks before this pass, and the latch must follow it,
    // because the derivatives depend on the outputs the pass computes.
    runEvaluationPass();
    clampLimitedIntegrators();
    latchStateDerivatives();
    // The evaluation may have compiled the list anew.
    if (const CompiledState *blocks = compiledBlocks(n)) {
        for (int i = 0; i < n; ++i)
            derivatives[i] = blocks[i].node->output.x.im;
    } else {
        for (int i = 0; i < n; ++i)
            derivatives[i] = stateBlock(i)->output.x.im;
    }
}

void stiffSolverFree() {
    // The context goes last since the other objects were created with it. Destroying y leaves its
    // data alone, which the states vector owns. The final reset clears the pointers, so a second
    // call does nothing.
    if (solver.mem) CVodeFree(&solver.mem);
    if (solver.fixedPoint) SUNNonlinSolFree(solver.fixedPoint);
    if (solver.y) N_VDestroy(solver.y);
    if (solver.context) SUNContext_Free(&solver.context);
    solver = StiffSolver{};
}

int stiffSolverInit(int n, const double *states, double t0, double timeStep, int method,
                    int nonlinearSolver, double maxTruncationError, double minStepSize) {
    stiffSolverFree();
    message[0] = 0;
    if (n <= 0) return 0;
    solver.n = n;
    solver.timeStep = timeStep;
    solver.lastTime = t0;
    solver.bdf = method == METHOD_BDF;
    if (SUNContext_Create(nullptr, &solver.context) != 0) {
        debMsg("CVODE: no solver context");
        stiffSolverFree();
        return 0;
    }
    // Copied, so the caller's array may go away after the call.
    solver.states.assign(states, states + n);
    solver.y = N_VMake_Serial(n, solver.states.data(), solver.context);
    solver.mem = CVodeCreate(solver.bdf ? CV_BDF : CV_ADAMS, solver.context);
    bool ok = solver.mem != nullptr;
    if (ok) {
        CVodeSetErrHandlerFn(solver.mem, captureMessage, nullptr);
        // The chain stops at the first failure. CVodeInit has to come first, as the later calls
        // need an initialised solver, and CVODE rejects a smallest step above the largest one.
        ok = CVodeInit(solver.mem, rightHandSide, t0, solver.y) == CV_SUCCESS &&
             CVodeSStolerances(solver.mem, maxTruncationError, minStepSize) == CV_SUCCESS &&
             CVodeSetMaxNumSteps(solver.mem, simSettings.maxIterationCount) == CV_SUCCESS &&
             CVodeSetMaxStep(solver.mem, simSettings.stepInUse) == CV_SUCCESS &&
             CVodeSetMinStep(solver.mem, minStepSize) == CV_SUCCESS &&
             CVDiag(solver.mem) == CV_SUCCESS;
    }
    // Zero selects fixed-point iteration without acceleration; other values leave CVODE's default
    // Newton iteration, which uses the diagonal approximation set by CVDiag.
    if (ok && nonlinearSolver == 0) {
        solver.fixedPoint = SUNNonlinSol_FixedPoint(solver.y, 0, solver.context);
        ok = solver.fixedPoint &&
             CVodeSetNonlinearSolver(solver.mem, solver.fixedPoint) == CV_SUCCESS;
    }
    if (!ok) {
        // Only the CVODE memory is released below, because a null mem is what stiffSolverStep
        // tests. The vector and context wait for the next stiffSolverFree.
        debMsg("%s", message[0] ? message : "CVODE: the solver could not be created");
        // The step reports again and tries anew.
        if (solver.mem) CVodeFree(&solver.mem);
        return 0;
    }
    return 1;
}

void stiffSolverSetup(bool bdf) {
    int n = stateCount();
    std::vector<double> states(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        states[size_t(i)] = stateBlock(i)->output.v.d;
    stiffSolverInit(n, states.data(), simSettings.currentTime, simSettings.timeStep,
                    bdf ? METHOD_BDF : METHOD_ADAMS_MOULTON, simSettings.nonlinearSolver,
                    simSettings.maxTruncationError, simSettings.minStepSize);
}

void stiffSolverStep(double t) {
    // Also rebuilds when the number of states has changed, since the vector's length is fixed at
    // creation.
    if (!solver.mem || solver.n != stateCount()) {
        stiffSolverSetup(simSettings.integrationMethod == METHOD_BDF);
        if (!solver.mem) return;
    }
    if (statesMovedOutside(t) && !restartFromBlocks(t)) return;
    double tout = t + solver.timeStep;
    double reached = t;
    message[0] = 0;
    // With CV_NORMAL the solver may step internally beyond tout and interpolate back, so y lies at
    // tout while the last trial states may belong to a later time.
    int flag = CVode(solver.mem, tout, solver.y, &reached, CV_NORMAL);
    // The right-hand side left trial states in the blocks; y holds the
    // solution where the solver got to.
    const double *y = N_VGetArrayPointer(solver.y);
    if (const CompiledState *blocks = compiledBlocks(solver.n)) {
        for (int i = 0; i < solver.n; ++i) {
            blocks[i].node->output.v.d = y[i];
            blocks[i].record->x0 = y[i];
        }
    } else {
        for (int i = 0; i < solver.n; ++i) {
            Node *b = stateBlock(i);
            b->output.v.d = y[i];
            if (auto *r = static_cast<IntegratorRecord *>(b->typeRecord)) r->x0 = y[i];
        }
    }
    // After a failure y lies where the solver stopped. With t = 1, a step of 0.1 and a stop at
    // 1.04, a next call at 1.1 sees the times differ and restarts from the blocks.
    solver.lastTime = flag < 0 ? reached : tout;
    if (flag < 0) debMsg("%s", message[0] ? message : "CVODE: the step failed");
}

const char *stiffSolverMessage() {
    // Points to the shared buffer, whose text changes with later solver calls.
    return message;
}
