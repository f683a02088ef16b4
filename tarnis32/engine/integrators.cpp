// The integration methods: each advances the states of the state list by
// one step from the current time. Methods that need derivatives inside the
// step run stage passes (an evaluation pass and a latch with the stage
// counter raised, so that discrete blocks hold), and leave the current time,
// the stage counter and (fixed-step methods) the time step as they found them.
#include "tarnis32/engine/integrators.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/engine/blocks/nonlinear_blocks.h"
#include "tarnis32/engine/compiled_lists.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/stiff_solver.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kStateJustSet = 1;

// Adaptive step control.
double nextStep = 0;          // hNext
double adaptiveStepStart = 0; // advanced by each accepted adaptive step
double edgeTimeLeft = 0;      // to the pulse edge the run loop asked for
bool edgePending = false;
bool stepReset = false; // after an edge, the step in use again

// Backward Euler: state, derivative and increment vectors, Jacobian.
MATRIX *beState = nullptr;
MATRIX *beDerivative = nullptr;
MATRIX *beIncrement = nullptr;
MATRIX *beJacobian = nullptr;

Node *stateAt(uint32_t i) {
    return static_cast<Node *>(stateList->items[i]);
}
uint32_t stateCount() {
    return stateList ? stateList->count : 0;
}
IntegratorRecord *recordOf(Node *block) {
    return static_cast<IntegratorRecord *>(block->typeRecord);
}
double &stateOf(Node *block) {
    return block->output.v.d;
}
double &derivativeOf(Node *block) {
    return block->output.x.im;
}

// fn(block, record) for every state block in list order; from the compiled
// state list, which holds both pointers side by side, unless the generic
// path is forced.
template <class Fn> void forEachState(Fn fn) {
    size_t count = 0;
    if (const CompiledState *states = compiledStateEntries(stateList, &count)) {
        for (size_t i = 0; i < count; ++i)
            fn(states[i].node, states[i].record);
        return;
    }
    for (uint32_t i = 0; i < stateCount(); ++i) {
        Node *b = stateAt(i);
        if (IntegratorRecord *r = recordOf(b)) fn(b, r);
    }
}

void forEachIn(const List *list, void (*fn)(Node *)) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i])) fn(b);
}

void stagePass() {
    ++simSettings.integStage;
    runEvaluationPass();
    latchStateDerivatives();
}

// Latches the derivatives, then update for every state block; the latch
// goes with the update state by state where that gives the same (one walk,
// not two).
template <class Fn> void latchThen(Fn update) {
    size_t count = 0;
    if (const CompiledState *states = fusableStateEntries(stateList, &count)) {
        for (size_t i = 0; i < count; ++i) {
            states[i].node->output.x.im = compiledRateValue(states[i]);
            update(states[i].node, states[i].record);
        }
        return;
    }
    latchStateDerivatives();
    forEachState(update);
}

// A reset integrator whose reset input is true ends every step at input 3,
// whatever the method did with the slope it was given.
void holdResetIntegrators() {
    if (statesArePlain(stateList)) return;
    forEachState([](Node *b, IntegratorRecord *) {
        if (isResetHeld(b)) setIntegratorState(b, getInputValue(b, 3));
    });
}

void finishStep(double t) {
    simSettings.currentTime = t;
    simSettings.integStage = 0;
    holdResetIntegrators();
}

// ---- Fixed-step methods ----------------------------------------------------------

void eulerMethod() {
    forEachState([](Node *b, IntegratorRecord *) { eulerUpdate(b); });
    holdResetIntegrators();
}

void trapezoidalMethod() {
    double t = simSettings.currentTime;
    forEachState([](Node *b, IntegratorRecord *) { trapezoidPredict(b); });
    simSettings.currentTime = t + simSettings.timeStep;
    stagePass();
    forEachState([](Node *b, IntegratorRecord *) { trapezoidCorrect(b); });
    finishStep(t);
}

// The midpoint rule: the slope at the half step carries the whole step.
void rungeKutta2Method() {
    double t = simSettings.currentTime;
    double h = simSettings.timeStep;
    forEachState([h](Node *b, IntegratorRecord *r) {
        r->stage[0] = derivativeOf(b);
        stateOf(b) = r->x0 + derivativeOf(b) * h * 0.5;
    });
    simSettings.currentTime = t + h * 0.5;
    stagePass();
    forEachState(
        [h](Node *b, IntegratorRecord *r) { stateOf(b) = r->x0 = r->x0 + h * derivativeOf(b); });
    finishStep(t);
}

// ---- Classic RK4 ------------------------------------------------------------------

// Stage k (1..3) of one state, its derivative latched after that stage's
// pass; the last one clamps limited integrators.
template <int K> void rk4Update(double h, Node *b, IntegratorRecord *r) {
    if constexpr (K == 1) {
        r->stage[1] = h * derivativeOf(b);
        stateOf(b) = r->x0 + r->stage[1] * 0.5;
    } else if constexpr (K == 2) {
        r->stage[2] = h * derivativeOf(b);
        stateOf(b) = r->x0 + r->stage[2];
    } else {
        r->stage[3] = h * 0.5 * derivativeOf(b);
        stateOf(b) = r->x0 + (r->stage[0] + r->stage[1] + r->stage[2] + r->stage[3]) / 3.0;
        if (b->kind == KIND_LIMITED_INTEGRATOR) clampLimitedIntegrator(b);
    }
}

// Stages from..3 on the blocks' records; the pass of stage from ran already
// when passDone.
void rk4RecordStages(int from, bool passDone, double h, double t) {
    for (int k = from; k <= 3; ++k) {
        if (k != from || !passDone) {
            if (k == 3) simSettings.currentTime = t + h;
            ++simSettings.integStage;
            runEvaluationPass();
        }
        if (k == 1)
            latchThen([h](Node *b, IntegratorRecord *r) { rk4Update<1>(h, b, r); });
        else if (k == 2)
            latchThen([h](Node *b, IntegratorRecord *r) { rk4Update<2>(h, b, r); });
        else
            latchThen([h](Node *b, IntegratorRecord *r) { rk4Update<3>(h, b, r); });
    }
}

// A stage's pass for the working arrays: false when the state list was
// compiled anew during it (the arrays no longer belong to it).
bool arrayStagePass(const PlainStates *p) {
    ++simSettings.integStage;
    runEvaluationPass();
    return plainStates(stateList) == p;
}

// Latches each state's derivative into its block and hands it to
// update(slot, derivative, output), state by state where the list allows.
template <class Fn> void arrayLatchThen(const PlainStates *p, Fn update) {
    const CompiledState *s = p->states;
    const size_t n = p->count;
    if (p->fusable) {
        for (size_t i = 0; i < n; ++i) {
            double d = compiledRateValue(s[i]);
            s[i].node->output.x.im = d;
            update(i, d, s[i].node->output);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i)
        s[i].node->output.x.im = p->rate[i] = compiledRateValue(s[i]);
    for (size_t i = 0; i < n; ++i)
        update(i, p->rate[i], s[i].node->output);
}

// The stages done so far handed to the records of the blocks the state
// list holds now (p is its form from before), for the rest of the step to
// go on there.
void handStagesToRecords(const PlainStates *p, int done) {
    std::unordered_map<const Node *, size_t> slots;
    for (size_t i = 0; i < p->count; ++i)
        slots.emplace(p->states[i].node, i);
    forEachState([&](Node *b, IntegratorRecord *r) {
        auto slot = slots.find(b);
        if (slot == slots.end()) return;
        for (int k = 0; k < done; ++k)
            r->stage[k] = p->stage[k][slot->second];
    });
}

// RK4 on the working arrays of a plain state list: -1 when the list has
// none, 0 when the step is done, else the stage whose pass found the list
// compiled anew (the rest of the step belongs to rk4RecordStages).
int rk4ArrayStages(double h, double t, bool advance) {
    PlainStates *p = plainStates(stateList);
    if (!p) return -1;
    PlainStatesHold hold;
    const CompiledState *s = p->states;
    const size_t n = p->count;
    double *x0 = p->x0, *k0 = p->stage[0], *k1 = p->stage[1], *k2 = p->stage[2],
           *k3 = p->stage[3];
    for (size_t i = 0; i < n; ++i) {
        SIGNAL &out = s[i].node->output;
        x0[i] = s[i].record->x0;
        k0[i] = h * 0.5 * out.x.im;
        out.v.d = x0[i] + k0[i];
    }
    simSettings.currentTime = t + h * 0.5;
    if (!arrayStagePass(p)) return handStagesToRecords(p, 1), 1;
    arrayLatchThen(p, [=](size_t i, double d, SIGNAL &out) {
        k1[i] = h * d;
        out.v.d = x0[i] + k1[i] * 0.5;
    });
    if (!arrayStagePass(p)) return handStagesToRecords(p, 2), 2;
    arrayLatchThen(p, [=](size_t i, double d, SIGNAL &out) {
        k2[i] = h * d;
        out.v.d = x0[i] + k2[i];
    });
    simSettings.currentTime = t + h;
    if (!arrayStagePass(p)) return handStagesToRecords(p, 3), 3;
    arrayLatchThen(p, [=](size_t i, double d, SIGNAL &out) {
        k3[i] = h * 0.5 * d;
        out.v.d = x0[i] + (k0[i] + k1[i] + k2[i] + k3[i]) / 3.0;
    });
    for (size_t i = 0; i < n; ++i) {
        IntegratorRecord *r = s[i].record;
        r->stage[0] = k0[i];
        r->stage[1] = k1[i];
        r->stage[2] = k2[i];
        r->stage[3] = k3[i];
        if (advance) r->x0 = s[i].node->output.v.d;
    }
    return 0;
}

// One classic RK4 step of h from x0 at time t, the first slope latched
// already; limited integrators clamped at the end. x0 becomes the new state
// when advance, else it is left alone.
void rungeKutta4Stages(double h, double t, bool advance = false) {
    int from = rk4ArrayStages(h, t, advance);
    if (from == 0) return;
    if (from < 0) {
        forEachState([h](Node *b, IntegratorRecord *r) {
            r->stage[0] = h * 0.5 * derivativeOf(b);
            stateOf(b) = r->x0 + r->stage[0];
        });
        simSettings.currentTime = t + h * 0.5;
    }
    rk4RecordStages(from < 0 ? 1 : from, from > 0, h, t);
    if (advance) forEachState([](Node *b, IntegratorRecord *r) { r->x0 = stateOf(b); });
}

void rungeKutta4Method() {
    double t = simSettings.currentTime;
    rungeKutta4Stages(simSettings.timeStep, t, true);
    finishStep(t);
}

// ---- Adaptive step control ------------------------------------------------------

void saveDiscreteStates() {
    forEachIn(&crossDetectList, crossDetectSave);
    forEachIn(delayList, unitDelaySave);
    forEachIn(&sampleHoldList, sampleHoldSave);
}

void restoreDiscreteStates() {
    forEachIn(&crossDetectList, crossDetectRestore);
    forEachIn(delayList, unitDelayRestore);
    forEachIn(&sampleHoldList, sampleHoldRestore);
}

void saveStates() {
    forEachState([](Node *b, IntegratorRecord *r) {
        r->savedState = r->x0 = stateOf(b);
        r->savedDerivative = derivativeOf(b);
    });
}

void restoreStates() {
    forEachState([](Node *b, IntegratorRecord *r) {
        stateOf(b) = r->x0 = r->savedState;
        derivativeOf(b) = r->savedDerivative;
    });
}

// The larger error; a NaN stays (a NaN estimate never passes as converged).
double worseError(double err, double e) {
    return e <= err ? err : e;
}

double truncationLimit() {
    double e = simSettings.maxTruncationError;
    return e > 0 ? e : 1e-300;
}

// The next step: at most the max adaptive step, and landing on the next
// sample instant after t + h rather than passing it.
void limitNextStep(double t, double h) {
    nextStep = std::min(nextStep, simSettings.maxAdaptiveStep);
    if (h >= simSettings.maxAdaptiveStep) return;
    double end = t + h;
    double sample = getNextSampleTime();
    // A step that landed on the sample instant aims at the one after it (a
    // zero next step would never move again).
    double interval = simSettings.stepInUse > 0 ? simSettings.stepInUse : simSettings.timeStep;
    if (sample - end <= 1e-9 * std::fabs(interval)) sample += interval;
    // (A sample time behind the step, as outside the run loop, limits nothing.)
    if (sample > end && end + nextStep > sample) nextStep = sample - end;
}

// Step doubling with Richardson extrapolation (rkqc).
void adaptiveRungeKutta5Method() {
    double t = simSettings.currentTime;
    int tries = std::max(1, int(simSettings.maxIterationCount));
    saveDiscreteStates();
    saveStates();
    double h = nextStep;
    double err = 0;
    for (int attempt = 0;;) {
        simSettings.integStage = 0;
        rungeKutta4Stages(h * 0.5, t, true);
        simSettings.integStage = 3;
        simSettings.currentTime = t + h * 0.5;
        stagePass();
        rungeKutta4Stages(h * 0.5, t + h * 0.5);
        forEachState([](Node *b, IntegratorRecord *r) { r->error = stateOf(b); });
        restoreDiscreteStates();
        restoreStates();
        simSettings.integStage = 8;
        rungeKutta4Stages(h, t);
        simSettings.integStage = 12;
        err = 0;
        forEachState([&err](Node *b, IntegratorRecord *r) {
            double half = r->error;
            r->stage[4] = half; // kept for the final state
            r->error = (r->flags & kStateJustSet) ? 0.0 : half - stateOf(b);
            r->flags &= ~kStateJustSet;
            err = worseError(err, std::fabs(r->error));
        });
        err /= truncationLimit();
        if (edgePending && std::fabs(edgeTimeLeft) > 1e-7 && std::fabs(edgeTimeLeft - h) > 1e-7) {
            h = edgeTimeLeft;
            edgePending = false;
        } else if (err <= 1) {
            break;
        } else if (h > simSettings.minStepSize && ++attempt < tries && !std::isnan(err)) {
            h = 0.9 * h * std::pow(err, -0.25);
        } else {
            break;
        }
        restoreDiscreteStates();
        restoreStates();
    }
    adaptiveStepStart += h;
    if (err > 0.000189) {
        // Just above the threshold the formula would give up to 5 h.
        nextStep = std::min(0.9 * h * std::pow(err, -0.2), 4 * h);
    } else if (stepReset) {
        nextStep = simSettings.stepInUse;
        stepReset = false;
    } else {
        nextStep = 4 * h;
    }
    limitNextStep(t, h);
    forEachState(
        [](Node *b, IntegratorRecord *r) { stateOf(b) = r->x0 = r->stage[4] + r->error / 15.0; });
    edgePending = false;
    simSettings.timeStep = h;
    finishStep(t);
}

// Bulirsch-Stoer: modified midpoint steps with ever more substeps,
// extrapolated to a zero substep (bsstep, rzextr).
constexpr int kSubstepCounts[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
constexpr int kTryCount = 11;
constexpr int kExtrapolationColumns = 7; // the estimate and six before it
double extrapolationPoints[kTryCount];

// Modified midpoint over h with n substeps from the saved states; the
// result is left as the block state.
void modifiedMidpoint(double t, double h, int n) {
    double hs = h / n;
    forEachState([hs](Node *b, IntegratorRecord *r) {
        r->x0 = r->savedState; // z(m-1)
        stateOf(b) = r->savedState + hs * derivativeOf(b);
    });
    for (int m = 1; m < n; ++m) {
        simSettings.currentTime = t + m * hs;
        stagePass();
        forEachState([hs](Node *b, IntegratorRecord *r) {
            double next = r->x0 + 2 * hs * derivativeOf(b);
            r->x0 = stateOf(b);
            stateOf(b) = next;
        });
    }
    simSettings.currentTime = t + h;
    stagePass();
    forEachState([hs](Node *b, IntegratorRecord *r) {
        stateOf(b) = 0.5 * (r->x0 + stateOf(b) + hs * derivativeOf(b));
    });
}

// Rational extrapolation of estimate number iest (from 1) at xest; each
// block's table lives in its stage slots.
void extrapolate(int iest, double xest) {
    extrapolationPoints[iest - 1] = xest;
    if (iest == 1) {
        forEachState([](Node *b, IntegratorRecord *r) {
            r->extrapolated = r->stage[0] = r->error = stateOf(b);
        });
        return;
    }
    int m1 = std::min(iest, kExtrapolationColumns);
    double fx[kExtrapolationColumns + 1] = {};
    for (int k = 1; k < m1; ++k)
        fx[k + 1] = extrapolationPoints[iest - k - 1] / xest;
    forEachState([m1, &fx](Node *b, IntegratorRecord *r) {
        double yest = stateOf(b);
        if (r->flags & kStateJustSet) {
            // Set during the step (a reset clears the table): the estimate
            // stands as it is.
            r->extrapolated = r->stage[0] = yest;
            r->error = 0;
            return;
        }
        double v = r->stage[0];
        double c = yest, yy = yest, ddy = 0;
        r->stage[0] = yest;
        for (int k = 2; k <= m1; ++k) {
            double b1 = fx[k] * v;
            double d = b1 - c;
            if (d != 0) {
                d = (c - v) / d;
                ddy = c * d;
                c = b1 * d;
            } else {
                ddy = v;
            }
            if (k != m1) v = r->stage[k - 1];
            if (k <= 6) r->stage[k - 1] = ddy;
            yy += ddy;
        }
        r->error = ddy;
        r->extrapolated = yy;
    });
}

void restoreForTry() {
    restoreDiscreteStates();
    forEachIn(&derivativeList, derivativeRestore);
    restoreStates();
}

void bulirschStoerMethod() {
    double t = simSettings.currentTime;
    saveDiscreteStates();
    forEachIn(&derivativeList, derivativeSave);
    saveStates();
    double h = nextStep;
    ++simSettings.integStage;
    for (;;) {
        for (int i = 0; i < kTryCount; ++i) {
            restoreForTry();
            int n = kSubstepCounts[i];
            modifiedMidpoint(t, h, n);
            extrapolate(i + 1, (h / n) * (h / n));
            if (i < 3) continue;
            double err = 0;
            forEachState([&err](Node *, IntegratorRecord *r) {
                if (!(r->flags & kStateJustSet)) err = worseError(err, std::fabs(r->error));
            });
            err /= truncationLimit();
            if (err < 1 || h <= simSettings.minStepSize || i >= simSettings.maxIterationCount) {
                if (stepReset) {
                    nextStep = simSettings.stepInUse;
                    stepReset = false;
                } else {
                    nextStep = i == 7 ? 0.95 * h : i == 6 ? 1.2 * h : h * 24 / n;
                }
                limitNextStep(t, h);
                forEachState([](Node *b, IntegratorRecord *r) {
                    stateOf(b) = r->x0 = r->extrapolated;
                    r->flags &= ~kStateJustSet;
                });
                adaptiveStepStart += h;
                edgePending = false;
                simSettings.timeStep = h;
                finishStep(t);
                return;
            }
        }
        h *= 0.0625;
        if (t + h == t) break;
    }
    restoreForTry();
    simSettings.currentTime = t;
    simSettings.integStage = 0;
    winMsg("Bulirsh Stoer step size underflow");
    stopSimulation(2);
}

// ---- Backward Euler ----------------------------------------------------------------

double &vectorAt(MATRIX *m, uint32_t i) {
    return m->elements[i];
}

// The numeric Jacobian of the input-1 values of the state blocks with
// respect to their states, by central differences over the main list.
void calcJacobian(MATRIX *a) {
    uint32_t n = stateCount();
    double step = 0;
    getSimTimeStep(&step);
    double perturbation = 0.1 * step;
    std::vector<double> plus(n), minus(n);
    for (uint32_t j = 0; j < n; ++j) {
        Node *bj = stateAt(j);
        double saved = stateOf(bj);
        double delta = std::max(0.9999 * 0.01 * std::fabs(saved), std::fabs(perturbation));
        if (delta == 0) delta = 1e-7;
        for (int side = 0; side < 2; ++side) {
            stateOf(bj) = saved + (side == 0 ? delta : -delta);
            executeNodeList(mainExecList);
            executeNodeList(mainExecList);
            std::vector<double> &out = side == 0 ? plus : minus;
            for (uint32_t i = 0; i < n; ++i)
                out[i] = getInputValue(stateAt(i), 1);
        }
        stateOf(bj) = saved;
        for (uint32_t i = 0; i < n; ++i)
            a->elements[i + size_t(j) * n] = (plus[i] - minus[i]) / (2 * delta);
    }
}

void ensureBackwardEulerMatrices() {
    int n = int(stateCount());
    if (beJacobian && beJacobian->rows == n) return;
    beState = matReDecl(beState, n, 1);
    beDerivative = matReDecl(beDerivative, n, 1);
    beIncrement = matReDecl(beIncrement, n, 1);
    beJacobian = matReDecl(beJacobian, n, n);
}

// One linearised implicit step: x += h (I - h J)^-1 f.
void backwardEulerMethod() {
    double t = simSettings.currentTime;
    double h = simSettings.timeStep;
    uint32_t n = stateCount();
    if (n == 0) return;
    ensureBackwardEulerMatrices();
    simSettings.currentTime = t + h;
    stagePass();
    clampLimitedIntegrators();
    for (uint32_t i = 0; i < n; ++i) {
        vectorAt(beState, i) = stateOf(stateAt(i));
        vectorAt(beDerivative, i) = derivativeOf(stateAt(i));
    }
    calcJacobian(beJacobian);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            double &e = beJacobian->elements[i + size_t(j) * n];
            e = (i == j ? 1.0 : 0.0) - h * e;
        }
    for (uint32_t i = 0; i < n; ++i)
        vectorAt(beIncrement, i) = vectorAt(beDerivative, i);
    // A singular system matrix falls back to the explicit increment.
    if (matInverse(beJacobian, beIncrement) != 0)
        for (uint32_t i = 0; i < n; ++i)
            vectorAt(beIncrement, i) = vectorAt(beDerivative, i);
    for (uint32_t i = 0; i < n; ++i) {
        Node *b = stateAt(i);
        double x = vectorAt(beState, i) + h * vectorAt(beIncrement, i);
        if (b->kind == KIND_LIMITED_INTEGRATOR)
            x = std::max(std::min(x, getInputValue(b, 2)), getInputValue(b, 3));
        vectorAt(beState, i) = x;
        stateOf(b) = x;
        if (IntegratorRecord *r = recordOf(b)) r->x0 = x;
    }
    finishStep(t);
}

// ---- CVODE --------------------------------------------------------------------------

void cvodeMethod() {
    double t = simSettings.currentTime;
    stiffSolverStep(t);
    finishStep(t);
}

void freeBackwardEulerMatrices() {
    for (MATRIX **m : {&beState, &beDerivative, &beIncrement, &beJacobian}) {
        if (*m) gfree(*m);
        *m = nullptr;
    }
}

} // namespace

IntegratorFn selectIntegrator() {
    switch (simSettings.integrationMethod) {
    case METHOD_EULER:
        return eulerMethod;
    case METHOD_TRAPEZOIDAL:
        return trapezoidalMethod;
    case METHOD_RK2:
        return rungeKutta2Method;
    case METHOD_RK4:
        return rungeKutta4Method;
    case METHOD_ADAPTIVE_RK5:
        return adaptiveRungeKutta5Method;
    case METHOD_BULIRSCH_STOER:
        return bulirschStoerMethod;
    case METHOD_BACKWARD_EULER:
        return backwardEulerMethod;
    case METHOD_ADAMS_MOULTON:
    case METHOD_BDF:
        return cvodeMethod;
    default:
        debMsg("Unknown integration method, switching to Euler");
        return eulerMethod;
    }
}

void setupIntegrationMethod() {
    switch (simSettings.integrationMethod) {
    case METHOD_BACKWARD_EULER:
        stiffSolverFree();
        freeBackwardEulerMatrices();
        ensureBackwardEulerMatrices();
        break;
    case METHOD_ADAMS_MOULTON:
    case METHOD_BDF:
        freeBackwardEulerMatrices();
        stiffSolverSetup(simSettings.integrationMethod == METHOD_BDF);
        break;
    default:
        releaseIntegrationMethod();
        break;
    }
}

void releaseIntegrationMethod() {
    stiffSolverFree();
    freeBackwardEulerMatrices();
}

void startIntegration(double t0) {
    nextStep = simSettings.timeStep;
    adaptiveStepStart = t0;
    edgePending = false;
    stepReset = false;
}

void setPulseEdgeRequest(double timeLeft) {
    edgeTimeLeft = timeLeft;
    edgePending = true;
    stepReset = true;
}

double getNextAdaptiveStep() {
    return nextStep;
}

void iterateStateBlocks(int (*fn)(Node *block)) {
    forEachState([fn](Node *b, IntegratorRecord *) {
        if (isResetHeld(b)) {
            setIntegratorState(b, getInputValue(b, 3));
            fn(b);
            integratorStartSlope(b);
        } else {
            fn(b);
        }
    });
}

void latchStateDerivatives() {
    if (latchCompiledStates(stateList)) return;
    iterateStateBlocks(integratorDerivative);
}

void clampLimitedIntegrators() {
    if (statesArePlain(stateList)) return;
    forEachState([](Node *b, IntegratorRecord *) {
        if (b->kind == KIND_LIMITED_INTEGRATOR) clampLimitedIntegrator(b);
    });
}

void resetIntegratorsAtStart() {
    forEachState([](Node *b, IntegratorRecord *) {
        if (!isResetHeld(b)) return;
        setIntegratorState(b, getInputValue(b, 3));
        integratorDerivative(b);
    });
}

void setIntegratorState(Node *block, double value) {
    IntegratorRecord *r = recordOf(block);
    stateOf(block) = value;
    if (!r) return;
    r->x0 = value;
    r->flags |= kStateJustSet;
    if (simSettings.integrationMethod == METHOD_BACKWARD_EULER && beState && r->stateIndex >= 0 &&
        r->stateIndex < beState->rows) {
        vectorAt(beState, uint32_t(r->stateIndex)) = value;
        vectorAt(beDerivative, uint32_t(r->stateIndex)) = 0;
    } else {
        std::memset(r->stage, 0, sizeof r->stage);
        derivativeOf(block) = 0;
    }
    r->savedState = value;
    r->savedDerivative = derivativeOf(block);
}

int getStateIndex(Node *block) {
    IntegratorRecord *r = block ? recordOf(block) : nullptr;
    return r ? r->stateIndex : 0;
}
