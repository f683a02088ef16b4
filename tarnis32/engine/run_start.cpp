/*
 * Brings blocks to their state at the start of a run, and passes further-run, Continue and run-end
 * calls to the hooks of a block's kind. initBlocksForRun walks the execution lists in a fixed
 * order and hands their blocks to initNodeForRun or straight to a start hook. initNodeForRun
 * treats some kinds itself, asks the start hook for others and falls back to defaultStart. Paths
 * through tailStart end with one evaluation, so blocks started later can read computed outputs.
 * The lists are walked as they stand and must be built before.
 */
#include "tarnis32/engine/run_start.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/event_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"

#include <cstdint>

namespace {

// Kind codes the run start treats itself.
enum : int {
    KIND_SINUSOID = 35,
    KIND_NOISE = 37,
    KIND_GAUSSIAN = 38,
    KIND_STRING_52 = 52,
    KIND_STRING_53 = 53,
    KIND_SQUARE_WAVE = 112,
    KIND_TRIANGLE_WAVE = 113,
    KIND_SAWTOOTH = 114,
    KIND_CODE_115 = 115,
    KIND_RAMP = 33,
    KIND_RELAY = 43,
};

constexpr double kTwoPi = 6.283185307179586;
// The hidden last parameter of the random blocks before a sample is drawn.
constexpr double kNoSampleYet = -1e38;

Node *nodeAt(const List *list, uint32_t i) { return static_cast<Node *>(list->items[i]); }

void forEach(const List *list, void (*fn)(Node *)) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = nodeAt(list, i)) fn(b);
}

// Separate from forEach because initNodeForRun returns an int and does not fit the void callback;
// its activity answer is dropped here.
void initEach(const List *list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = nodeAt(list, i)) initNodeForRun(b);
}

bool hasOutputs(const Node *block) { return block->outputs.count > 0; }

// Every enclosing compound runs in this step (the conditional executor's
// test, applied the same way).
int enclosingCompoundsDue(Node *block) {
    // The walk ends at the first compound that is not due; a block without a parent gets 1.
    for (Node *p = block->parent; p; p = p->parent)
        if (p->kind == KIND_COMPOUND && !compoundDue(p)) return 0;
    return 1;
}

// Outputs (and the derivative slot of a scalar) start at 0, then the
// working parameters are evaluated from their texts.
void defaultStart(Node *block) {
    if (needsSharedOutput(block) || (block->flags2 & NF2_SHARED_OUTPUT)) {
        if (!sharedOutputOf(block)) makeSharedOutputRecord(block);
        // Output numbers start at 1, and the record must exist before its signals are asked for.
        for (unsigned n = 1; n <= block->outputs.count; ++n)
            doubleToSignal(getOutputSignal(block, int(n)), 0.0);
    } else if (block->dataType <= T_USHORT && !isMatrixType(block->output.type) &&
               block->output.type != T_STRING) {
        // Zeroing the value word gives 0 in every scalar number type.
        block->output.v.d = 0.0;
        block->output.x.im = 0.0; // the derivative slot
    }
    loadWorkingParams(block);
}

// Outputs sized, then one evaluation so that the outputs hold their initial
// values; the answer is the activity test of the enclosing compounds.
int tailStart(Node *block) {
    if (block->dataType == T_MAT_DOUBLE) sizeNodeMatrices(block, 1);
    int due = enclosingCompoundsDue(block);
    // A block in a compound that is not due keeps its starting outputs unevaluated, and the caller
    // gets 0.
    if (due && hasOutputs(block)) executeSingleNode(block);
    return due;
}

void setOutputFromInput(Node *block) {
    double value = getInputValue(block, 1);
    if (block->flags2 & NF2_SHARED_OUTPUT)
        doubleToSignal(getOutputSignal(block, 1), value);
    else
        doubleToSignal(&block->output, value);
}

// These kinds repeat the whole start in a further run, and a rerun hook of theirs is not called.
// The range 33 to 43 takes in noise (37), so its sample marker is set again for each run.
bool reinitByFullStart(int kind) {
    return (kind >= KIND_RAMP && kind <= KIND_RELAY) || kind == KIND_CONST || kind == KIND_GAIN ||
           kind == KIND_POW || kind == KIND_CROSS_DETECT || kind == KIND_SQUARE_WAVE ||
           kind == KIND_TRIANGLE_WAVE || kind == KIND_SAWTOOTH || kind == KIND_CODE_115;
}

// From its second run on the optimizer sets the parameters itself.
bool optimizationPastFirstIteration() { return optimizationRunning() && getOptimizerRunCount() > 1; }

} // namespace

int initNodeForRun(Node *block) {
    if (!block) return 0;
    inferNodeMatrixType(block);
    setCurrentBlock(block);
    setExpressionNode(block);

    switch (block->kind) {
    case KIND_UNKNOWN:
        setOutputFromInput(block);
        loadWorkingParams(block);
        return tailStart(block);
    case KIND_PARAMETER_UNKNOWN:
        // With run count 1 the output starts from input 1; from count 2 of an optimization the
        // value already in the output is kept.
        if (!optimizationPastFirstIteration()) setOutputFromInput(block);
        loadWorkingParams(block);
        return tailStart(block);
    case KIND_COMPOUND:
        return compoundInit(block);
    case KIND_SINUSOID: {
        loadWorkingParams(block);
        // The block keeps its Hertz bit in the per-type word itself.
        auto word = reinterpret_cast<uintptr_t>(block->typeRecord);
        // The factor is applied to a freshly loaded parameter: 2 becomes about 12.566. Without the
        // load before it, each start would multiply by two pi again.
        if ((word & 1) && block->params) block->params[1] *= kTwoPi;
        return tailStart(block);
    }
    case KIND_NOISE:
    case KIND_GAUSSIAN:
        // The marker goes in before the block is evaluated, so that a start does not go on from a
        // sample of an earlier run.
        setNodeParam(block, block->kind == KIND_NOISE ? 2 : 3, kNoSampleYet);
        loadWorkingParams(block);
        return tailStart(block);
    case KIND_STRING_52:
    case KIND_STRING_53:
    // These kinds skip both the clearing and the parameter loading; their outputs stand as they
    // are until the evaluation.
    case KIND_SLIDER:
        return tailStart(block);
    default:
        break;
    }

    const KindRunHooks &hooks = getKindRunHooks(block->kind);
    if (hooks.start) {
        // A hook that answers START_RETURN without setting the answer reports the block as active.
        int answer = 1;
        switch (hooks.start(block, &answer)) {
        case START_RETURN:
            return answer;
        case START_THEN_TAIL:
            return tailStart(block);
        default:
            break;
        }
    }
    defaultStart(block);
    return tailStart(block);
}

void reinitNodeForRerun(Node *block) {
    if (!block) return;
    if (block->kind == KIND_COMPOUND) {
        CompoundRunState &state = compoundRunState(block);
        // Otherwise the compound would enter the new run with an activation time from the previous
        // one.
        state.lastActivation = simSettings.startTime;
        // Nested compounds are reached by recursion, each resetting its own activation time; a
        // compound without an execution record ends here.
        if (SubsystemExec *rec = getSubsystemExec(block)) forEach(&rec->execList, reinitNodeForRerun);
        return;
    }
    if (reinitByFullStart(block->kind)) {
        initNodeForRun(block);
        return;
    }
    if (auto rerun = getKindRunHooks(block->kind).rerun) rerun(block);
}

void resumeNodeForContinue(Node *block) {
    if (!block) return;
    if (auto resume = getKindRunHooks(block->kind).resume) resume(block);
}

void finishNodeAtRunEnd(Node *block) {
    if (!block) return;
    if (auto finish = getKindRunHooks(block->kind).finish) finish(block);
}

void eventDisplayRunStart(Node *block) {
    clearEventLogAtStart(block);
}

void initBlocksForRun(unsigned runSeed) {
    // 1. The first run had the pre-start events from the ordering.
    int runCount = getRunCount();
    if (runCount > 1) {
        runBroadcastAddonEvent(TSE_PRE_SIM_START_CODE, runCount, 0);
        runBroadcastBlockEvent(WM_TNX_PRE_SIM_START_CODE, runCount);
    }
    // 2.
    mtSeed(runSeed);
    // Publishes the seed the generator was just given; a 32-bit seed fits a double exactly.
    setSysVarValue(getSysVarNode(SYSVAR_RANDOM_SEED), double(runSeed));
    // 3.
    initEach(&constExecList);
    for (uint32_t i = 0; i < sampleHoldList.count; ++i) {
        Node *b = nodeAt(&sampleHoldList, i);
        int answer = 1;
        // The hook is called directly, so these blocks get neither the default clearing nor the
        // tail evaluation, and the answer is ignored.
        if (auto start = getKindRunHooks(b->kind).start) start(b, &answer);
    }
    executeConstList();
    // 4. Top-level subsystems with their own step.
    for (uint32_t i = 0; i < subsystemList.count; ++i) {
        Node *c = nodeAt(&subsystemList, i);
        if (!compoundHasOwnStep(c)) continue;
        CompoundRunState &state = compoundRunState(c);
        state.localStep = compoundOwnStep(c);
        // A step of 0 or -0.1 marks the compound in error, but the start goes on with the
        // diagram's time step.
        if (state.localStep <= 0) {
            setNodeErr(c);
            debMsg("Local time step too small");
            state.localStep = simSettings.timeStep;
        }
        // Copied after the fallback, so that the step in use is never the rejected one.
        state.localStepInUse = state.localStep;
        state.localTime = simSettings.startTime;
    }
    // 5. A state block that reads variables needs the whole main list first.
    bool readsVariables = stateBlockReadsVariables();
    // Both lists are initialised again in steps 8 and 9, so start hooks of these blocks must bear
    // being called twice in one start.
    if (readsVariables) {
        initEach(stateList);
        initEach(mainExecList);
    }
    // 6.
    initEach(delayList);
    initEach(&timeDelayList);
    for (uint32_t i = 0; i < bufferList.count; ++i) {
        Node *b = nodeAt(&bufferList, i);
        int answer = 1;
        if (auto start = getKindRunHooks(b->kind).start) start(b, &answer);
    }
    // 7.
    setupIntegrationMethod();
    // 8. Linear blocks discretise through their own start hooks.
    initEach(stateList);
    // State blocks inside subsystems are started from each subsystem's own list; one without an
    // execution record is skipped.
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        if (SubsystemExec *rec = getSubsystemExec(nodeAt(&subsystemList, i)))
            initEach(&rec->stateList);
    // 9.
    if (!readsVariables) {
        for (uint32_t i = 0; i < dllStateList.count; ++i)
            nodeAt(&dllStateList, i)->flags &= uint8_t(~NF_MARK);
        initEach(&dllStateList);
        initEach(mainExecList);
    } else {
        // Here the main list goes before the DLL states, the reverse of the other branch, and the
        // evaluation pass then works with both initialised.
        initEach(mainExecList);
        initEach(&dllStateList);
        runEvaluationPass();
    }
    // 10.
    resetIntegratorsAtStart();
}
