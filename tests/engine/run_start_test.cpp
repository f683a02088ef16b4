// What the run start does to one block: the generic rows, the kinds' start
// hooks and how the call goes on after them, the quick re-initialisation of
// a further run, and the activity test and step of subsystem compounds.
#include "run_test_fixture.h"

#include "tarnis32/model/compound.h"

#include <cstring>

namespace {

using namespace runtest;

int executed = 0;
// Leaves the output alone, so whatever a test finds there was put there by the test or by the run
// start and not by the evaluation.
void countStep(Node *) { ++executed; }
// Not counted, so that sinks wired up to complete a diagram do not add to executed.
void quietSink(Node *) {}
// Doubles its input, so that a run shows whether the block ran.
void doubleStep(Node *node) {
    ++executed;
    node->output.v.d = 2 * getInputValue(node, 1);
}

int hookNext = START_THEN_DEFAULT;
int hookAnswer = 1;
int hookCalls = 0;
// The answer goes out through the pointer and the return value says how initNodeForRun goes on.
// The tests set both through hookAnswer and hookNext.
int startHook(Node *, int *answer) {
    ++hookCalls;
    *answer = hookAnswer;
    return hookNext;
}
int rerunCalls = 0, resumeCalls = 0, finishCalls = 0;
void rerunHook(Node *) { ++rerunCalls; }
void resumeHook(Node *) { ++resumeCalls; }
void finishHook(Node *) { ++finishCalls; }

class RunStartTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The counters and hook settings are shared by the tests in this file because the hooks
        // are plain functions. Without this reset the counts would carry over from test to test.
        executed = hookCalls = rerunCalls = resumeCalls = finishCalls = 0;
        hookNext = START_THEN_DEFAULT;
        hookAnswer = 1;
    }
    // A source whose output holds value.
    Node *fixedSource(double value, int type = T_DOUBLE) {
        // The type tag and the member written have to agree: T_INT stores through v.i, cutting off
        // any fraction, and other types store through v.d.
        Node *b = makeTestBlock(countStep, 0, 1);
        b->output.type = uint8_t(type);
        if (type == T_INT)
            b->output.v.i = int32_t(value);
        else
            b->output.v.d = value;
        return b;
    }
};

// ---- Generic rows ---------------------------------------------------------------------

TEST_F(RunStartTest, UnknownTakesItsInputAndIsEvaluatedOnce) {
    Node *in = fixedSource(4.5);
    Node *unknown = makeCatalogueBlock("unknown", countStep);
    wire(in, unknown);
    // The block is started directly, without a whole run start, so its inputs are bound by hand
    // first. As countStep writes nothing, the 4.5 must have been copied from the input by the
    // start.
    bindNodeInputs(unknown);

    EXPECT_EQ(initNodeForRun(unknown), 1);
    EXPECT_DOUBLE_EQ(unknown->output.v.d, 4.5);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(getCurrentBlock(), unknown);
}

TEST_F(RunStartTest, NoiseHiddenParameterIsRewrittenAtEachStart) {
    Node *noise = makeCatalogueBlock("noise", countStep);
    // The 7 stands in the hidden field and must be replaced in both the text and the parameter
    // array. The 0.5 before it stays as given.
    noise->text = gstrdup("0.5;7");
    initNodeForRun(noise);
    const char *hidden = getNodeParamField(noise, 1);
    ASSERT_NE(hidden, nullptr);
    EXPECT_STREQ(hidden, "-1e+38");
    EXPECT_DOUBLE_EQ(noise->params[1], -1e38);
    EXPECT_DOUBLE_EQ(noise->params[0], 0.5);
}

// Here the rewritten value is at index 2, while for noise it is at index 1.
TEST_F(RunStartTest, GaussianHiddenParameterIsTheThird) {
    Node *gaussian = makeCatalogueBlock("gaussian", countStep);
    ASSERT_GE(getNodeParamCount(gaussian), 3);
    gaussian->params[getNodeParamCount(gaussian) + 2] = 5;
    initNodeForRun(gaussian);
    EXPECT_DOUBLE_EQ(gaussian->params[2], -1e38);
}

TEST_F(RunStartTest, SinusoidInHertzTakesTwoPiTimesTheFrequency) {
    Node *wave = makeCatalogueBlock("sinusoid", countStep);
    wave->text = gstrdup("0;1.5;2");
    initNodeForRun(wave);
    EXPECT_DOUBLE_EQ(wave->params[1], 1.5);

    // For this kind the pointer field serves as a plain flag, with 1 selecting hertz. It is set
    // back to null straight after the start because 1 is no address that could be followed. The
    // frequency 1.5 becomes about 9.42, and the third parameter is not scaled.
    wave->typeRecord = reinterpret_cast<void *>(uintptr_t(1));
    initNodeForRun(wave);
    wave->typeRecord = nullptr;
    EXPECT_DOUBLE_EQ(wave->params[1], 1.5 * 6.283185307179586);
    EXPECT_DOUBLE_EQ(wave->params[2], 2);
}

// Unlike the default start, which clears the output, this one keeps the 3.25 and still evaluates
// the block once.
TEST_F(RunStartTest, SliderKeepsItsOutput) {
    Node *slider = makeCatalogueBlock("slider", countStep);
    slider->output.v.d = 3.25;
    initNodeForRun(slider);
    EXPECT_DOUBLE_EQ(slider->output.v.d, 3.25);
    EXPECT_EQ(executed, 1);
}

TEST_F(RunStartTest, DefaultClearsTheOutputLoadsParametersAndEvaluates) {
    Node *gain = makeCatalogueBlock("gain", countStep);
    gain->output.v.d = 9;
    // The parameter is an expression and is loaded as its value, 6. The old output 9 ends as 0
    // because the start clears it and countStep writes nothing.
    gain->text = gstrdup("2*3");
    initNodeForRun(gain);
    EXPECT_DOUBLE_EQ(gain->params[0], 6);
    EXPECT_DOUBLE_EQ(gain->output.v.d, 0);
    EXPECT_EQ(executed, 1);
}

// Success is still answered as 1; having no output just skips the evaluation.
TEST_F(RunStartTest, BlocksWithoutOutputsAreNotEvaluated) {
    Node *sink = makeTestBlock(countStep, 1, 0);
    EXPECT_EQ(initNodeForRun(sink), 1);
    EXPECT_EQ(executed, 0);
}

// ---- Kind hooks -----------------------------------------------------------------------

struct HookCase {
    int next;
    double outputAfter; // 0 when the default ran
    int executions;
    // What initNodeForRun should answer. The hook always offers 5, which gets through with
    // START_RETURN alone; the other two ways answer 1.
    int answer;
};

// The default clears the 7 to 0 and evaluates. The tail skips the clearing but still evaluates, so
// the 7 stays. START_RETURN does neither and hands back the hook's answer.
TEST_F(RunStartTest, KindStartHookDecidesHowTheCallGoesOn) {
    const HookCase cases[] = {
        {START_THEN_DEFAULT, 0.0, 1, 1},
        {START_THEN_TAIL, 7.0, 1, 1},
        {START_RETURN, 7.0, 0, 5},
    };
    setKindRunHooks(kTestKind, KindRunHooks{startHook, nullptr, nullptr, nullptr});
    hookAnswer = 5;
    Node *b = makeTestBlock(countStep, 0, 1);
    for (const HookCase &c : cases) {
        executed = 0;
        hookNext = c.next;
        // Set anew for each case, since the default case clears it.
        b->output.v.d = 7.0;
        EXPECT_EQ(initNodeForRun(b), c.answer) << c.next;
        EXPECT_DOUBLE_EQ(b->output.v.d, c.outputAfter) << c.next;
        EXPECT_EQ(executed, c.executions) << c.next;
    }
    EXPECT_EQ(hookCalls, 3);
}

TEST_F(RunStartTest, RerunResumeAndFinishGoThroughTheKindsHooks) {
    // The members are given in the order start, rerun, resume, finish. The start hook is installed
    // too, so that its count of 0 shows that none of the three calls goes through it.
    setKindRunHooks(kTestKind, KindRunHooks{startHook, rerunHook, resumeHook, finishHook});
    Node *b = makeTestBlock(countStep, 0, 1);
    reinitNodeForRerun(b);
    resumeNodeForContinue(b);
    finishNodeAtRunEnd(b);
    EXPECT_EQ(rerunCalls, 1);
    EXPECT_EQ(resumeCalls, 1);
    EXPECT_EQ(finishCalls, 1);
    EXPECT_EQ(hookCalls, 0);
}

TEST_F(RunStartTest, FurtherRunStartsSourcesAndGainsAgainInFull) {
    // These kinds go through the full start on a further run, which the one evaluation shows. The
    // counter is reset for each kind so that a failure names the right one.
    for (const char *type : {"gain", "const", "pow", "squareWave", "sawtooth", "triangleWave"}) {
        executed = 0;
        Node *b = makeCatalogueBlock(type, countStep);
        ASSERT_NE(b, nullptr) << type;
        b->output.v.d = 3;
        reinitNodeForRerun(b);
        EXPECT_EQ(executed, 1) << type;
    }
    // Others keep their state.
    executed = 0;
    // A test block without a rerun hook is neither evaluated nor cleared, so its output of 3
    // carries over into the further run.
    Node *sink = makeTestBlock(countStep, 0, 1);
    sink->output.v.d = 3;
    reinitNodeForRerun(sink);
    EXPECT_EQ(executed, 0);
    EXPECT_DOUBLE_EQ(sink->output.v.d, 3);
}

// ---- Subsystem compounds ------------------------------------------------------------------

struct EnableCase {
    int type;
    double value;
    int due;
};

// A double enables from 0.5 upwards, so 0.4 and -3 are off. An integer enables whenever it is not
// zero, so -1 is on.
TEST_F(RunStartTest, EnableInputDecidesWhetherACompoundRuns) {
    const EnableCase cases[] = {
        {T_DOUBLE, 0.4, 0}, {T_DOUBLE, 0.5, 1}, {T_DOUBLE, -3, 0},
        {T_INT, 1, 1},      {T_INT, 0, 0},      {T_INT, -1, 1},
    };
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    for (const EnableCase &c : cases) {
        Node *enable = fixedSource(c.value, c.type);
        nodeConnect(enable, 1, 0, compound, 0, 1);
        EXPECT_EQ(compoundDue(compound), c.due) << c.type << " " << c.value;
        // Frees the enable input, so that the next case can connect its own source to it.
        disconnectInput(compound->enableWart);
    }
}

// The raw integer is tested and not the number it stands for: 1/65536 is far below the 0.5 that a
// double would need.
TEST_F(RunStartTest, ScaledEnableIsOffOnlyAtZero) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    Node *enable = makeTestBlock(countStep, 0, 1);
    enable->output.type = T_SCALED_INT;
    enable->output.v.si.radixPoint = 0;
    enable->output.v.si.wordLength = 16;
    enable->output.v.si.value = 0;
    nodeConnect(enable, 1, 0, compound, 0, 1);
    EXPECT_EQ(compoundDue(compound), 0);
    enable->output.v.si.value = 1; // 1/65536 as a number, yet on
    EXPECT_EQ(compoundDue(compound), 1);
}

TEST_F(RunStartTest, BetweenStagesTheLastAnswerHolds) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    Node *enable = fixedSource(1.0);
    nodeConnect(enable, 1, 0, compound, 0, 1);
    EXPECT_EQ(compoundDue(compound), 1);
    // The enable input is now off, but at stage 2 it is not looked at and the earlier 1 is given
    // again. Back at stage 0 it is read and the answer becomes 0. This keeps a compound from
    // switching on or off in the middle of a step.
    enable->output.v.d = 0;
    simSettings.integStage = 2;
    EXPECT_EQ(compoundDue(compound), 1);
    simSettings.integStage = 0;
    EXPECT_EQ(compoundDue(compound), 0);
}

// The enable input belongs to the enclosing compound, yet it decides for the inner block: its
// start answers 0 where a normal start answers 1.
TEST_F(RunStartTest, BlockInsideADisabledCompoundIsNotEvaluatedAtStart) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    Node *enable = fixedSource(0.0);
    nodeConnect(enable, 1, 0, compound, 0, 1);
    executed = 0;
    EXPECT_EQ(initNodeForRun(inner), 0);
    EXPECT_EQ(executed, 0);
}

// An enabled compound in a run: its members run only while the enable
// input is on.
double enableOnFrom = 0.45;
// Switches on between the samples 0.4 and 0.5, so the first instant at which the compound may run
// is 0.5.
void enableStep(Node *node) { node->output.v.d = simSettings.currentTime > enableOnFrom ? 1 : 0; }
std::vector<double> innerTimes;
void innerStep(Node *node) {
    innerTimes.push_back(simSettings.currentTime);
    node->output.v.d = simSettings.currentTime;
}
TEST_F(RunStartTest, EnabledCompoundRunsItsMembersOnlyWhileEnabled) {
    innerTimes.clear();
    Node *enable = makeTestBlock(enableStep, 0, 1);
    Node *inner = makeTestBlock(innerStep, 0, 1);
    Node *sink = makeTestBlock(quietSink, 1, 0);
    wire(inner, sink);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    nodeConnect(enable, 1, 0, compound, 0, 1);

    startSimulation();

    ASSERT_NE(getSubsystemExec(compound), nullptr);
    // Without this check the loop below would pass on an empty list, and back() would have no
    // element to return.
    ASSERT_FALSE(innerTimes.empty());
    for (double t : innerTimes)
        EXPECT_GT(t, 0.45);
    EXPECT_NEAR(innerTimes.back(), 1.0, 1e-9);
    EXPECT_EQ(compoundRunState(compound).flags1 & CRS1_STEPPED, CRS1_STEPPED);
}

TEST_F(RunStartTest, FurtherRunOfACompoundRestartsItsActivationClock) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    simSettings.startTime = 0.25;
    // Stands for the state an earlier run left behind. The further run must move it back to the
    // start time, 0.25, or the compound would measure its step from a time that lies ahead.
    compoundRunState(compound).lastActivation = 0.75;
    reinitNodeForRerun(compound);
    EXPECT_DOUBLE_EQ(compoundRunState(compound).lastActivation, 0.25);
}

// This compound has no step of its own, so it takes over stepInUse, 0.05, and its activation clock
// begins at the start time.
TEST_F(RunStartTest, CompoundStartTakesTheStepInUseAsItsLocalStep) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    Node *compound = compoundOf({inner});
    simSettings.stepInUse = 0.05;
    EXPECT_EQ(initNodeForRun(compound), 1);
    EXPECT_DOUBLE_EQ(compoundRunState(compound).localStep, 0.05);
    EXPECT_DOUBLE_EQ(compoundRunState(compound).lastActivation, simSettings.startTime);
}

// ---- Whole run start ---------------------------------------------------------------------

TEST_F(RunStartTest, RunStartSeedsTheGeneratorAndSetsTheSeedVariable) {
    Node *a = makeTestBlock(doubleStep, 1, 1);
    wire(a, makeTestBlock(quietSink, 1, 0));
    buildExecutionOrder(1);
    // Called directly instead of through startSimulation, so the order is built before it and the
    // running state is put back by hand after it. The sink is not counted, so the single execution
    // is that of the doubling block.
    initBlocksForRun(1234);
    setSimRunning(0);
    EXPECT_DOUBLE_EQ(getSysVarValue(SYSVAR_RANDOM_SEED), 1234);
    EXPECT_EQ(executed, 1);
}

} // namespace

namespace {

// Compares function addresses: the ordering code reaches the run control through these hooks, and
// they must point at the real functions.
TEST_F(RunStartTest, OrderingReachesTheRunControl) {
    EXPECT_EQ(orderingHooks().initNodeForRun, &initNodeForRun);
    EXPECT_EQ(orderingHooks().stopSimulation, &stopSimulation);
}

// A compound with its own time step.
Node *ownStepCompound(Node *compound, double step) {
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
    setCompoundLocalStep(compound, step);
    return compound;
}

// A compound with its own step is due once that step has passed since its
// last activation (or at the time of that activation), not at every step in
// between.
TEST_F(RunStartTest, ACompoundWithItsOwnStepIsDueEveryLocalStep) {
    struct Case {
        double localStep, lastActivation, now;
        int due;
        double lastAfter;
    } cases[] = {
        {0.05, 0.0, 0.0, 1, 0.0},   {0.05, 0.0, 0.01, 0, 0.0},  {0.05, 0.0, 0.04, 0, 0.0},
        {0.05, 0.0, 0.05, 1, 0.05}, {0.05, 0.1, 0.2, 1, 0.2},   {0.002, 0.0, 0.01, 1, 0.01},
        {0.05, 0.05, 0.05, 1, 0.05},
    };
    for (const Case &c : cases) {
        // Names the step, last activation and time of the case in a failure message, since all
        // cases share the same checks.
        SCOPED_TRACE(std::to_string(c.localStep) + " " + std::to_string(c.lastActivation) + " " +
                     std::to_string(c.now));
        Node *compound = ownStepCompound(compoundOf({makeTestBlock(countStep, 0, 1)}), c.localStep);
        compoundRunState(compound).lastActivation = c.lastActivation;
        simSettings.currentTime = c.now;
        EXPECT_EQ(compoundDue(compound), c.due);
        EXPECT_DOUBLE_EQ(compoundRunState(compound).lastActivation, c.lastAfter);
    }
}

TEST_F(RunStartTest, BlocksInsideACompoundWithItsOwnStepUseTheLocalStep) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    wire(inner, makeTestBlock(quietSink, 1, 0));
    Node *compound = ownStepCompound(compoundOf({inner}), 0.25);
    buildExecutionOrder(0);
    // Building the order records which subsystem a block belongs to. The time step is looked up
    // through that parent, so this is checked first.
    ASSERT_EQ(getParentSubsystem(inner), compound);
    EXPECT_DOUBLE_EQ(getNodeTimeStep(inner), 0.25);
}

// The step of -1 is reported and the block marked with an error, but the run goes on: the compound
// falls back to the run's time step and its member is still evaluated.
TEST_F(RunStartTest, NegativeLocalStepIsReplacedByTheTimeStep) {
    Node *inner = makeTestBlock(countStep, 0, 1);
    wire(inner, makeTestBlock(quietSink, 1, 0));
    Node *compound = ownStepCompound(compoundOf({inner}), -1);
    simSettings.endTime = 0.3;
    startSimulation();
    EXPECT_TRUE(sawBox("Local time step too small"));
    EXPECT_TRUE(compound->flags & NF_ERROR);
    EXPECT_DOUBLE_EQ(compoundRunState(compound).localStep, simSettings.timeStep);
    EXPECT_GT(executed, 0);
}

} // namespace
