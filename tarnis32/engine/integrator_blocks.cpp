// The per-block parts of the integrator, limitedIntegrator and
// resetIntegrator blocks: run start, the latched derivative, the limit
// check and the single-block updates the integration methods apply.
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <cstring>

namespace {

IntegratorRecord *recordOf(Node *block) {
    return static_cast<IntegratorRecord *>(block->typeRecord);
}

// The state is the block's own output, so blocks reading that output see each stage value as soon
// as a method writes it.
double &stateOf(Node *block) {
    return block->output.v.d;
}
double &derivativeOf(Node *block) {
    return block->output.x.im;
}

int startIntegratorBlock(Node *block, int *) {
    integratorInit(block);
    return START_THEN_TAIL;
}

void storeStateIndex(Node *block, int index) {
    if (IntegratorRecord *r = recordOf(block)) r->stateIndex = index;
}

} // namespace

void integratorInit(Node *block) {
    IntegratorRecord *r = recordOf(block);
    // A checkpointed run resumes from parameter 3 instead of the initial condition in parameter 1.
    double ic = getNodeParam(block, simSettings.checkpointed ? 3 : 1);
    stateOf(block) = ic;
    derivativeOf(block) = 0.0;
    if (!r) return;
    // The ordering stores this index through storeStateIndex, and setIntegratorState uses it to
    // address the backward Euler vectors, so it must survive the clearing.
    int32_t index = r->stateIndex;
    std::memset(r, 0, sizeof *r);
    r->stateIndex = index;
    r->x0 = ic;
    r->savedState = ic;
}

// The kind is tested first because input 2 of a limitedIntegrator is its upper limit, not a reset
// signal.
bool isResetHeld(Node *block) {
    return block->kind == KIND_RESET_INTEGRATOR && getInputInt(block, 2) != 0;
}

// Returns 1 when held at the upper limit, -1 when raised to the lower one, and 0 when the state is
// left alone.
int clampLimitedIntegrator(Node *block) {
    double upper = getInputValue(block, 2);
    double lower = getInputValue(block, 3);
    double &x = stateOf(block);
    int answer = 0;
    if (x >= upper) {
        x = upper;
        answer = 1;
    } else if (x < lower) {
        x = lower;
        answer = -1;
    } else {
        return 0;
    }
    if (IntegratorRecord *r = recordOf(block)) {
        // The adaptive methods read this bit as kStateJustSet and leave the block out of their
        // error estimate for the step.
        r->flags |= 1;
        // Between steps the step-start state follows, or the next step would
        // start from beyond the limit again.
        if (simSettings.integStage == 0) r->x0 = x;
    }
    return answer;
}

int integratorDerivative(Node *block) {
    double rate = getInputValue(block, 1);
    int answer = 0;
    switch (block->kind) {
    case KIND_LIMITED_INTEGRATOR:
        answer = clampLimitedIntegrator(block);
        // Only a slope pushing further past the limit is dropped: at the upper limit a rate of 2
        // gives 1 * 1 > 0 and latches 0, while -2 is kept so the state can come back.
        derivativeOf(block) = (rate >= 0 ? 1 : -1) * answer > 0 ? 0.0 : rate;
        break;
    case KIND_RESET_INTEGRATOR:
        derivativeOf(block) = getInputInt(block, 2) != 0 ? 0.0 : rate;
        break;
    default:
        derivativeOf(block) = rate;
        break;
    }
    return answer;
}

void integratorStartSlope(Node *block) {
    int method = simSettings.integrationMethod;
    if (method == METHOD_BULIRSCH_STOER) return;
    IntegratorRecord *r = recordOf(block);
    if (!r) return;
    double rate = getInputValue(block, 1);
    // The trapezoid updates read this as a plain slope, without the step factor.
    r->previousDerivative = method < METHOD_RK4 ? rate : rate * simSettings.timeStep;
}

void eulerUpdate(Node *block) {
    stateOf(block) += derivativeOf(block) * simSettings.timeStep;
}

void trapezoidPredict(Node *block) {
    IntegratorRecord *r = recordOf(block);
    // The first pass has no earlier slope, so both terms are equal and the prediction is a plain
    // Euler step.
    if (simSettings.firstPass) r->previousDerivative = derivativeOf(block);
    stateOf(block) =
        (derivativeOf(block) + r->previousDerivative) * simSettings.timeStep * 0.5 + r->x0;
}

void trapezoidCorrect(Node *block) {
    IntegratorRecord *r = recordOf(block);
    double v = (derivativeOf(block) + r->previousDerivative) * simSettings.timeStep * 0.5 + r->x0;
    // Held at the limit the predictor reached: averaging the slopes would
    // leave it half a step short of the limit for good.
    if (block->kind == KIND_LIMITED_INTEGRATOR && derivativeOf(block) == 0 &&
        clampLimitedIntegrator(block) != 0)
        v = stateOf(block);
    // x0 moves along because the next prediction starts from it. The slope is replaced last, since
    // v needed the old one.
    stateOf(block) = r->x0 = v;
    r->previousDerivative = derivativeOf(block);
}

void registerIntegratorBlocks() {
    // Evaluation does nothing for these blocks; the integration methods move their states.
    for (const char *name : {"integrator", "limitedIntegrator", "resetIntegrator"})
        bindStepFunction(name, emptyStepFunction);
    KindRunHooks hooks;
    hooks.start = startIntegratorBlock;
    for (int kind : {KIND_INTEGRATOR, KIND_LIMITED_INTEGRATOR, KIND_RESET_INTEGRATOR})
        setKindRunHooks(kind, hooks);
    orderingHooks().setStateIndex = storeStateIndex;
}
