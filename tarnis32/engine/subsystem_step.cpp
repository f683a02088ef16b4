#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

std::unordered_map<const Node *, CompoundRunState> &states() {
    static std::unordered_map<const Node *, CompoundRunState> table;
    return table;
}

const CompoundRecord *recordOf(const Node *compound) {
    if (!compound || compound->kind != KIND_COMPOUND) return nullptr;
    return static_cast<const CompoundRecord *>(compound->typeRecord);
}

// The enable input holds "off".
bool enableOff(const SIGNAL *enable) {
    switch (enable->type) {
    case T_INT:
        return enable->v.i == 0;
    case T_SCALED_INT:
        return enable->v.si.value == 0;
    default:
        return signalToDouble(enable) < 0.5;
    }
}

void initEach(const List *list) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        initNodeForRun(static_cast<Node *>(list->items[i]));
}

void reinitEach(const List *list) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        reinitNodeForRerun(static_cast<Node *>(list->items[i]));
}

void compoundStepFunction(Node *compound) { compoundStep(compound); }

// The time of each compound's last pass at a sample instant.
std::unordered_map<const Node *, double> &lastPassTimes() {
    static std::unordered_map<const Node *, double> table;
    return table;
}

// Plug-in states that moved at the top level's sample instant, before the
// integration's stages changed their inputs.
std::unordered_set<const Node *> &movedPluginStates() {
    static std::unordered_set<const Node *> moved;
    return moved;
}

// Transfer functions whose inputs were taken at the top level's sample
// instant, before the integration's stages changed their signals.
std::unordered_set<const Node *> &takenLinearInputs() {
    static std::unordered_set<const Node *> taken;
    return taken;
}

// Its transfer functions move after a pass at its own time and step, as the
// top level's move after theirs.
void updateLinearMembers(Node *compound, double now, double step, bool atInstant) {
    SimSettings &s = simSettings;
    double savedTime = s.currentTime, savedStep = s.timeStep, savedInUse = s.stepInUse;
    s.currentTime = now;
    s.timeStep = s.stepInUse = step;
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        auto *b = static_cast<Node *>(linearBlockList.items[i]);
        if (!b || b->localStepNode != compound) continue;
        CurrentBlockScope current(b);
        if (takenLinearInputs().erase(b) && atInstant)
            linearUpdateTakenInputs(b);
        else
            linearUpdate(b);
    }
    s.currentTime = savedTime;
    s.timeStep = savedStep;
    s.stepInUse = savedInUse;
}

bool consumersArmed = false;
double consumersTime = 0;

// The compound's consumers, with the caller's step and the armed time.
void runConsumers(SubsystemExec *rec, CompoundRunState &state, double step, double inUse) {
    SimSettings &s = simSettings;
    double time = s.currentTime, timeStep = s.timeStep, stepInUse = s.stepInUse;
    s.currentTime = consumersTime;
    s.timeStep = step;
    s.stepInUse = inUse;
    executeNodeList(&rec->sinkList);
    s.currentTime = time;
    s.timeStep = timeStep;
    s.stepInUse = stepInUse;
    state.consumed = true;
}

} // namespace

CompoundRunState &compoundRunState(Node *compound) { return states()[compound]; }

void clearCompoundRunStates() {
    states().clear();
    lastPassTimes().clear();
    takenLinearInputs().clear();
    movedPluginStates().clear();
}

void moveCompoundPluginState(Node *block) {
    Node *compound = block ? block->localStepNode : nullptr;
    auto at = lastPassTimes().find(compound);
    // Once its consumers saw the compound's pass.
    if (at == lastPassTimes().end() || !compoundRunState(compound).consumed) return;
    CompoundRunState &state = compoundRunState(compound);
    double step = state.localStepInUse > 0 ? state.localStepInUse : simSettings.stepInUse;
    double savedTime = simSettings.currentTime;
    simSettings.currentTime = at->second + step;
    runNodeStateStep(block);
    simSettings.currentTime = savedTime;
    movedPluginStates().insert(block);
}

void takeCompoundLinearInputs(Node *block) {
    Node *compound = block ? block->localStepNode : nullptr;
    auto at = lastPassTimes().find(compound);
    if (at == lastPassTimes().end()) return;
    double savedTime = simSettings.currentTime;
    simSettings.currentTime = at->second;
    CurrentBlockScope current(block);
    linearTakeInstantInputs(block);
    simSettings.currentTime = savedTime;
    takenLinearInputs().insert(block);
}

void armCompoundConsumers(bool armed, double time) {
    consumersArmed = armed;
    consumersTime = time;
}

void runFirstPassCompounds(const List *compounds, double time) {
    for (uint32_t i = 0; compounds && i < compounds->count; ++i) {
        auto *c = static_cast<Node *>(compounds->items[i]);
        if (compoundRunState(c).flags1 & CRS1_INIT_EACH_ACTIVATION) continue;
        armCompoundConsumers(true, time);
        compoundStep(c);
        armCompoundConsumers(false, 0);
    }
}

bool compoundHasOwnStep(Node *compound) {
    const CompoundRecord *record = recordOf(compound);
    return record && (record->flags & COMPOUND_SUBSYSTEM);
}

double compoundOwnStep(const Node *compound) {
    const CompoundRecord *record = recordOf(compound);
    return record && (record->flags & COMPOUND_SUBSYSTEM) ? record->localStep : 0;
}

void setCompoundLocalStep(Node *compound, double step) {
    if (auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        record && compound->kind == KIND_COMPOUND)
        record->localStep = step;
    CompoundRunState &state = compoundRunState(compound);
    state.localStep = step;
    state.localStepInUse = step;
}

int compoundDue(Node *compound) {
    CompoundRunState &state = compoundRunState(compound);
    // 1. Between the stages of a multi-stage method the answer of the last
    // full evaluation holds.
    if (simSettings.integStage != 0 && state.evaluated) return (state.flags0 & CRS0_ACTIVE) ? 1 : 0;
    // 2.
    state.evaluated = true;
    state.flags0 &= uint8_t(~CRS0_ACTIVE);
    if (const SIGNAL *enable = getCompoundEnableSignal(compound); enable && enableOff(enable))
        return 0;
    // 3. Due once a local step has passed since the last activation, or
    // again at the time of that activation. (Running at every step in
    // between would advance the compound's states by a whole local step
    // each time.)
    if (compoundHasOwnStep(compound) && !(state.flags1 & CRS1_INIT_EACH_ACTIVATION)) {
        double now = simSettings.currentTime;
        double since = now - state.lastActivation;
        double slack = 1e-9 * std::fabs(state.localStep) + 1e-12;
        if (since >= state.localStep - slack)
            state.lastActivation = now;
        else if (std::fabs(since) > 1e-8 + slack)
            return 0;
    }
    // 4.
    state.flags0 |= CRS0_ACTIVE;
    return 1;
}

int compoundInit(Node *compound) {
    CompoundRunState &state = compoundRunState(compound);
    state.lastActivation = simSettings.startTime;
    state.hasRun = false;
    state.evaluated = false;
    state.integrationPending = false;
    state.shiftPending = false;
    if (!compoundHasOwnStep(compound)) {
        state.localStep = simSettings.stepInUse;
        state.localStepInUse = simSettings.stepInUse;
    } else if (double own = compoundOwnStep(compound); own > 0) {
        // Nested compounds take their step here; the run start checked the
        // top-level ones already.
        state.localStep = state.localStepInUse = own;
        state.localTime = simSettings.startTime;
    }
    if (state.flags1 & CRS1_INIT_EACH_ACTIVATION) return compoundStep(compound);
    if (SubsystemExec *rec = getSubsystemExec(compound)) initEach(&rec->execList);
    return 1;
}

namespace {

// Compounds that took only their pass at the caller's sample instant, their
// later passes waiting until the caller's consumers saw it.
std::vector<Node *> *deferredCompounds = nullptr;

struct StepScope {
    SimSettings &s = simSettings;
    double step, inUse, time, start, end;
    bool sampled;
    List *main, *states, *delays;
    explicit StepScope(SubsystemExec *rec)
        : step(s.timeStep), inUse(s.stepInUse), time(s.currentTime), start(s.startTime), end(s.endTime),
          sampled(getUnitDelaySampled()), main(setMainExecList(&rec->execList)),
          states(setStateList(&rec->stateList)), delays(setDelayList(&rec->delayList)) {}
    ~StepScope() {
        s.timeStep = step;
        s.stepInUse = inUse;
        s.currentTime = time;
        s.startTime = start;
        s.endTime = end;
        setMainExecList(main);
        setStateList(states);
        setDelayList(delays);
    }
    StepScope(const StepScope &) = delete;
    StepScope &operator=(const StepScope &) = delete;
};

// Its passes from..to-1 of count, the first at the current time, each a
// local step after the other. A pass's integration waits for its next
// pass, so that its readers see its states at its own time: what it shows
// at a sample instant is what it computed there.
bool runPasses(Node *compound, SubsystemExec *rec, CompoundRunState &state, long from, long to,
               double localStep, bool consume, double callerStep, double callerInUse) {
    SimSettings &s = simSettings;
    bool sampled = false;
    bool lazy = !(state.flags1 & CRS1_INIT_EACH_ACTIVATION);
    IntegratorFn integrate = getRunIntegrator();
    for (long i = from; i < to; ++i) {
        // What its last pass left to move moves now, so that between its
        // passes its time delays show what that pass computed.
        if (s.integStage == 0 && state.shiftPending)
            for (uint32_t d = 0; d < rec->timeDelayList.count; ++d)
                timeDelayShift(static_cast<Node *>(rec->timeDelayList.items[d]));
        if (s.integStage == 0) state.shiftPending = true;
        if (s.integStage == 0 && state.integrationPending) {
            state.integrationPending = false;
            double now = s.currentTime;
            s.currentTime = state.pendingTime;
            if (integrate) integrate();
            s.currentTime = now;
        }
        if (runSubsystemSolver(compound)) {
            for (uint32_t d = 0; d < rec->delayList.count; ++d)
                unitDelayLatch(static_cast<Node *>(rec->delayList.items[d]));
            for (uint32_t d = 0; d < rec->timeDelayList.count; ++d)
                timeDelayStep(static_cast<Node *>(rec->timeDelayList.items[d]));
        }
        // The compounds inside take their later passes after this pass's
        // consumers, as this one's follow its caller's.
        std::vector<Node *> nested;
        std::vector<Node *> *savedDeferred = deferredCompounds;
        deferredCompounds = s.integStage == 0 ? &nested : nullptr;
        runEvaluationPass();
        deferredCompounds = savedDeferred;
        sampled = sampled || getUnitDelaySampled();
        if (consume && i == 0) runConsumers(rec, state, callerStep, callerInUse);
        // The last instant of the run ends at the instant.
        if (!getLastPassByte())
            for (Node *c : nested) compoundRunDeferred(c);
        if (s.integStage == 0 && rec->stateList.count > 0) {
            latchStateDerivatives();
            if (lazy) {
                state.integrationPending = true;
                state.pendingTime = s.currentTime;
            } else if (integrate) {
                integrate();
            }
        }
        // Its time delays and transfer functions move at each of its
        // samples: between its passes here, after the last once its
        // consumers saw it, as the top level's move after its consumers.
        if (s.integStage == 0 && i + 1 < state.passes) {
            // A pass its caller's consumers are still to see keeps its
            // delays' outputs until its next pass.
            if (i + 1 < to)
                for (uint32_t d = 0; d < rec->timeDelayList.count; ++d)
                    timeDelayShift(static_cast<Node *>(rec->timeDelayList.items[d]));
            updateLinearMembers(compound, s.currentTime, localStep, false);
        } else if (s.integStage == 0) {
            lastPassTimes()[compound] = s.currentTime;
        }
        s.currentTime += localStep;
    }
    return sampled;
}

} // namespace

int compoundStep(Node *compound) {
    // 1.
    if (!compoundDue(compound)) return 0;
    SubsystemExec *rec = getSubsystemExec(compound);
    if (!rec) return 1;
    CompoundRunState &state = compoundRunState(compound);

    // 2.
    SimSettings &s = simSettings;
    StepScope saved(rec);

    // 3.
    double loopStart, loopEnd;
    if (state.flags1 & CRS1_INIT_EACH_ACTIVATION) {
        s.currentTime = s.startTime = state.localStart;
        s.endTime = state.localEnd;
        if (state.flags1 & CRS1_REINIT_AT_ACTIVATION) {
            reinitEach(&rec->execList);
        } else {
            initEach(&rec->execList);
            initEach(&rec->stateList);
        }
        state.integrationPending = false;
        state.shiftPending = false;
        loopStart = state.localStart;
        loopEnd = state.localEnd;
    } else {
        loopStart = state.lastActivation;
        loopEnd = s.currentTime + 0.999999999999 * saved.inUse;
    }
    // A sample its delays took outside its passes (the run start's, or its
    // initialisation's just above) is held before its first pass, as the
    // top level holds the run start's before its own.
    for (uint32_t d = 0; d < rec->delayList.count; ++d)
        unitDelayLatch(static_cast<Node *>(rec->delayList.items[d]));

    // 4.
    double localStep = state.localStepInUse > 0 ? state.localStepInUse : saved.inUse;
    s.timeStep = s.stepInUse = localStep;
    long count = 1;
    if (compoundHasOwnStep(compound)) {
        long whole = long((loopEnd - loopStart) / localStep);
        count = whole == -1 ? 1 : whole + 1;
    }
    // A stage of the run's method evaluates it once, at the stage's time.
    if (s.integStage != 0 && !(state.flags1 & CRS1_INIT_EACH_ACTIVATION))
        count = 1;
    else
        state.passes = count;

    // 5.
    setUnitDelaySampled(false);
    // Later stages and the integration change its signals: its consumers
    // take the values of its pass at the sample instant.
    bool consume = consumersArmed && s.integStage == 0 && !state.consumed && rec->sinkList.count > 0 &&
                   !(state.flags1 & CRS1_INIT_EACH_ACTIVATION);
    // Its later passes of this step wait for its caller's consumers.
    bool defer = deferredCompounds && s.integStage == 0 && count > 1 &&
                 !(state.flags1 & CRS1_INIT_EACH_ACTIVATION);
    long upTo = defer ? 1 : count;
    bool sampled = runPasses(compound, rec, state, 0, upTo, localStep, consume, saved.step, saved.inUse);
    if (defer) {
        state.deferredTime = s.currentTime;
        deferredCompounds->push_back(compound);
    }

    // 6.
    state.flags1 |= CRS1_STEPPED;
    state.hasRun = true;
    setUnitDelaySampled(sampled || getUnitDelaySampled() || saved.sampled);
    return 1;
}

void compoundRunDeferred(Node *compound) {
    SubsystemExec *rec = getSubsystemExec(compound);
    if (!rec) return;
    CompoundRunState &state = compoundRunState(compound);
    SimSettings &s = simSettings;
    StepScope saved(rec);
    double localStep = state.localStepInUse > 0 ? state.localStepInUse : saved.inUse;
    s.timeStep = s.stepInUse = localStep;
    s.currentTime = state.deferredTime;
    setUnitDelaySampled(false);
    bool sampled = runPasses(compound, rec, state, 1, state.passes, localStep, false, saved.step, saved.inUse);
    setUnitDelaySampled(sampled || getUnitDelaySampled() || saved.sampled);
}

void setDeferredCompounds(std::vector<Node *> *list) { deferredCompounds = list; }

namespace {

// A compound whose members are all consumers got no place from them: it
// takes one at the end of its parent's list (and its parent likewise), so
// that it is stepped and its consumers run with it.
void placeCompound(Node *c) {
    for (; c; c = c->localStepNode) {
        Node *parent = c->localStepNode;
        SubsystemExec *parentRec = parent ? getSubsystemExec(parent) : nullptr;
        List *list = parentRec ? &parentRec->execList : mainExecList;
        if (findListMember(list, c) || findListMember(sinkExecList, c)) return;
        addListMember(list, c);
    }
}

} // namespace

void compoundAfterConsumers(Node *compound) {
    SubsystemExec *rec = getSubsystemExec(compound);
    if (!rec) return;
    // Its time delays move at its next pass.
    auto at = lastPassTimes().find(compound);
    if (at == lastPassTimes().end()) return;
    CompoundRunState &state = compoundRunState(compound);
    double step = state.localStepInUse > 0 ? state.localStepInUse : simSettings.stepInUse;
    updateLinearMembers(compound, at->second, step, true);
    // Its plug-in states move once after its consumers, at its next
    // sample's time, as the top level's move at the next instant's; asking
    // the compound whether it is due here would move its activation.
    double savedTime = simSettings.currentTime;
    simSettings.currentTime = at->second + step;
    for (uint32_t i = 0; i < dllStateList.count; ++i) {
        auto *b = static_cast<Node *>(dllStateList.items[i]);
        if (b && b->localStepNode == compound && !movedPluginStates().erase(b)) runNodeStateStep(b);
    }
    simSettings.currentTime = savedTime;
    lastPassTimes().erase(at);
}

bool movesWithItsCompound(const Node *block) {
    return block && block->localStepNode && getSubsystemExec(block->localStepNode);
}

void moveSinksIntoSubsystems() {
    List kept{};
    for (uint32_t i = 0; i < sinkExecList->count; ++i) {
        auto *b = static_cast<Node *>(sinkExecList->items[i]);
        SubsystemExec *rec = b && b->localStepNode ? getSubsystemExec(b->localStepNode) : nullptr;
        addListMember(rec ? &rec->sinkList : &kept, b);
    }
    for (uint32_t i = 0; i < sinkExecList->count; ++i) {
        auto *b = static_cast<Node *>(sinkExecList->items[i]);
        if (b && b->localStepNode && getSubsystemExec(b->localStepNode))
            placeCompound(b->localStepNode);
    }
    sinkExecList->count = 0;
    for (uint32_t i = 0; i < kept.count; ++i)
        addListMember(sinkExecList, kept.items[i]);
    freeListItems(&kept);
}

void registerSubsystemStep() {
    setCompoundActivityTest(compoundDue);
    bindStepFunction("Compound", compoundStepFunction);
}
