// Runs of small diagrams through the run commands: the sample instants a
// run visits, the pass variables, stopping, stepping, continuing, multi-runs
// and aborts.
#include "run_test_fixture.h"

#include "platform/core/clock.h"
#include "tarnis32/model/mat.h"

#include <cmath>

namespace {

using namespace runtest;

// What the sink saw at each sample instant.
struct Instant {
    double time;
    double lastPass;
    double firstPass;
    double runCount;
};
// Filled by sinkStep in the order the run visits the instants. Tests that run twice clear it in
// between, so that the second run can be looked at alone.
std::vector<Instant> instants;
int sourceSteps = 0;
// Called by the sink at each instant; may stop the run.
void (*onInstant)(const Instant &) = nullptr;

// Puts out the current time and counts its calls, so that an evaluation too many shows up in
// sourceSteps even when the sink's list looks right.
void sourceStep(Node *node) {
    ++sourceSteps;
    node->output.v.d = simSettings.currentTime;
}

// The instant is stored before the callback runs, so an instant at which onInstant stops the run
// or panics is still in the list.
void sinkStep(Node *) {
    Instant seen{simSettings.currentTime, getSysVarValue(SYSVAR_LAST_PASS),
                 getSysVarValue(SYSVAR_FIRST_PASS), getSysVarValue(SYSVAR_RUN_COUNT)};
    instants.push_back(seen);
    if (onInstant) onInstant(seen);
}

// Rounds to nine decimals, as range() does, so that whole lists can be compared exactly although
// sample times carry floating-point error.
std::vector<double> times() {
    std::vector<double> out;
    for (const Instant &i : instants)
        out.push_back(std::round(i.time * 1e9) / 1e9);
    return out;
}

// Both ends are included. The tolerance keeps the last value when k * step lands just above the
// end: 3 * 0.1 is slightly more than 0.3 and would be dropped by a plain comparison. Working from
// k instead of adding up steps keeps errors from piling up.
std::vector<double> range(double from, double to, double step) {
    std::vector<double> out;
    for (int k = 0; from + k * step <= to + 1e-9; ++k)
        out.push_back(std::round((from + k * step) * 1e9) / 1e9);
    return out;
}

// Stays at -1 until the hook is called, so a 0 can only come from a call that passed 0. Later
// calls overwrite earlier ones.
int menusCall = -1;
void recordMenus(int running) { menusCall = running; }

class RunControlTest : public RunFixture {
  protected:
    // The step functions are plain function pointers and can hold no state of their own, so their
    // results live in variables shared by the tests in this file. These must be reset here, or one
    // test would see the instants of another.
    void SetUp() override {
        RunFixture::SetUp();
        instants.clear();
        sourceSteps = 0;
        onInstant = nullptr;
        menusCall = -1;
        source = makeTestBlock(sourceStep, 0, 1);
        sink = makeTestBlock(sinkStep, 1, 0);
        wire(source, sink);
    }
    // The callback is dropped before the base class tears down, so that nothing evaluated from
    // there on can call into a finished test.
    void TearDown() override {
        onInstant = nullptr;
        RunFixture::TearDown();
    }
    Node *source = nullptr;
    Node *sink = nullptr;
};

// ---- Start to end ----------------------------------------------------------------

TEST_F(RunControlTest, RunVisitsEveryInstantUpToTheEndTime) {
    startSimulation();

    EXPECT_EQ(times(), range(0, 1, 0.1));
    ASSERT_EQ(instants.size(), 11u);
    // The last instant lies at 1.0 despite the rounding of k x 0.1.
    EXPECT_NEAR(instants.back().time, 1.0, 1e-12);
    // With 11 instants, lastPass is 1 at index 10 alone and firstPass is 1 at index 0 alone.
    for (size_t i = 0; i < instants.size(); ++i) {
        EXPECT_EQ(instants[i].lastPass, i + 1 == instants.size() ? 1.0 : 0.0) << i;
        EXPECT_EQ(instants[i].firstPass, i == 0 ? 1.0 : 0.0) << i;
    }
    // The run start evaluated the source once; the first step does not again.
    EXPECT_EQ(sourceSteps, 11);
    EXPECT_EQ(isSimulationActive(), 0);
    EXPECT_EQ(getStopLevel(), 0);
    EXPECT_NEAR(simSettings.currentTime, 1.0, 1e-12);
    EXPECT_TRUE(sawBox("Simulation complete in 1 simulated seconds\n "));
}

TEST_F(RunControlTest, NegativeStepRunsForward) {
    simSettings.timeStep = -0.1;
    startSimulation();
    EXPECT_EQ(times(), range(0, 1, 0.1));
    EXPECT_DOUBLE_EQ(simSettings.timeStep, 0.1);
}

TEST_F(RunControlTest, EndMessageCanBeSuppressed) {
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_EQ(instants.size(), 11u);
    EXPECT_TRUE(services.boxes.empty());
}

// The run does not start and the program is as before it.
TEST_F(RunControlTest, ZeroStepIsRefused) {
    runControlHooks().enableMenusForRun = recordMenus;
    simSettings.timeStep = 0;
    startSimulation();
    EXPECT_TRUE(instants.empty());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Need non-zero time step");
    EXPECT_EQ(isSimulationActive(), 0);
    EXPECT_EQ(menusCall, 0);
}

TEST_F(RunControlTest, MatrixIndexBaseIsRestoredAfterTheRun) {
    // matSetIndexBase answers the base it replaces. The last call therefore checks that 1 is still
    // set after the run and puts the earlier base back in one go.
    int before = matSetIndexBase(1);
    startSimulation();
    EXPECT_EQ(matSetIndexBase(before), 1);
}

// The same command is given twice with different answers. Cancel must leave the diagram fit to run
// from 0 to 1 on the second call, and OK clears the checkpointed flag.
TEST_F(RunControlTest, CheckpointedDiagramAsksBeforeRestarting) {
    simSettings.checkpointed = 1;
    services.answer = IDCANCEL;
    startSimulation();
    EXPECT_TRUE(instants.empty());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Checkpointed diagram. Proceed  with restart?");
    EXPECT_EQ(isSimulationActive(), 0);

    services.answer = IDOK;
    services.boxes.clear();
    startSimulation();
    EXPECT_EQ(times(), range(0, 1, 0.1));
    EXPECT_EQ(simSettings.checkpointed, 0);
}

// ---- Stop, single step and continue ---------------------------------------------------

TEST_F(RunControlTest, StopEndsTheRunAtTheLastEvaluatedInstant) {
    // The limit lies midway between the samples 0.4 and 0.5, so rounding of the sample time cannot
    // change which instant asks for the stop. Other callbacks here choose their limits in the same
    // way.
    onInstant = [](const Instant &i) {
        if (i.time > 0.45) stopSimulation(2);
    };
    startSimulation();

    EXPECT_EQ(times(), range(0, 0.5, 0.1));
    // The time stays at the instant that asked for the stop and is not moved on to 0.6. The
    // continue below relies on that to go on without a gap.
    EXPECT_NEAR(simSettings.currentTime, 0.5, 1e-12);
    EXPECT_EQ(getStopLevel(), 2);
    EXPECT_EQ(getLastPassByte(), 2);
    EXPECT_TRUE(sawBox("Simulation stopped at sim time = 0.5\nElapsed time = "));

    // Continue goes on one step later, up to the end.
    onInstant = nullptr;
    // With the list emptied, times() shows the continued part alone: 0.6 to 1, with 0.5 not
    // evaluated a second time.
    instants.clear();
    services.boxes.clear();
    continueSimulation();
    EXPECT_EQ(times(), range(0.6, 1, 0.1));
    EXPECT_EQ(getStopLevel(), 0);
    EXPECT_TRUE(sawBox("Simulation complete in 1 simulated seconds"));
}

TEST_F(RunControlTest, ARunStoppedAtItsStartLeavesNoFirstPass) {
    KindRunHooks hooks;
    // The stop level is raised while the blocks are being started, before any instant is
    // evaluated. The first-pass state must then be cleared in both the setting and the system
    // variable, although no step has run.
    hooks.start = [](Node *, int *) -> int {
        stopSimulation(2);
        return START_THEN_TAIL;
    };
    setKindRunHooks(kTestKind, hooks);
    startSimulation();
    EXPECT_TRUE(instants.empty());
    EXPECT_EQ(simSettings.firstPass, 0);
    EXPECT_EQ(getSysVarValue(SYSVAR_FIRST_PASS), 0.0);
}

// At 0.3 the request for level 2 is followed by one for level 1. The weaker request must not lower
// the level, or a stop of a whole multi-run could shrink to a stop of its current run.
TEST_F(RunControlTest, StopOnlyRaisesTheLevel) {
    onInstant = [](const Instant &i) {
        if (i.time > 0.25) {
            stopSimulation(2);
            stopSimulation(1);
        }
    };
    startSimulation();
    EXPECT_EQ(getStopLevel(), 2);
}

// A run that reached its end leaves stop level 0, so there is nothing to go on with: the command
// shows its box and evaluates nothing.
TEST_F(RunControlTest, ContinueWithoutAStoppedRunSaysSo) {
    startSimulation();
    instants.clear();
    services.boxes.clear();
    continueSimulation();
    EXPECT_TRUE(instants.empty());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Simulation was not stopped");
}

TEST_F(RunControlTest, SingleStepsAdvanceOneInstantEach) {
    // The first step evaluates the start time itself, so the time is still 0 afterwards and not
    // 0.1.
    stepSimulation();
    EXPECT_EQ(times(), std::vector<double>{0});
    EXPECT_EQ(isSingleStepping(), 1);
    EXPECT_EQ(getStopLevel(), 1);
    EXPECT_NEAR(simSettings.currentTime, 0.0, 1e-12);
    // Between steps no run is active. The pause is held by stop level 1 and the stepping flags,
    // which the next step or continue finds.
    EXPECT_EQ(isSimulationActive(), 0);
    // No end message and no end calls while stepping.
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(getSteppingFlag(), 1);

    stepSimulation();
    EXPECT_EQ(times(), (std::vector<double>{0, 0.1}));
    EXPECT_NEAR(simSettings.currentTime, 0.1, 1e-12);
    // Only the step from the start time is a fresh start.
    EXPECT_EQ(instants[0].firstPass, 1.0);
    EXPECT_EQ(instants[1].firstPass, 0.0);

    // The list is not cleared here, so the two steps at 0 and 0.1 and the continued run from 0.2
    // must join into one range without a gap or a repeat.
    continueSimulation();
    EXPECT_EQ(times(), range(0, 1, 0.1));
    EXPECT_EQ(isSingleStepping(), 0);
    EXPECT_EQ(getSteppingFlag(), 0);
    EXPECT_TRUE(sawBox("Simulation complete in 1 simulated seconds"));
}

// The completed run leaves the time at 1. Instead of stepping past the end, the command begins a
// fresh run at 0 with the first-pass variable set.
TEST_F(RunControlTest, SingleStepAtTheEndStartsAgain) {
    startSimulation();
    instants.clear();
    stepSimulation();
    EXPECT_EQ(times(), std::vector<double>{0});
    EXPECT_EQ(instants[0].firstPass, 1.0);
    EXPECT_NEAR(simSettings.currentTime, 0.0, 1e-12);
}

TEST_F(RunControlTest, SingleStepOntoTheLastInstantCompletesTheRun) {
    // The first step covers the start time, so ten steps reach 0.9 and it takes the eleventh to
    // land on 1.0 and end the stepping.
    for (int k = 0; k < 10; ++k)
        stepSimulation();
    ASSERT_EQ(instants.size(), 10u);
    stepSimulation();
    EXPECT_EQ(times(), range(0, 1, 0.1));
    EXPECT_EQ(instants.back().lastPass, 1.0);
    EXPECT_EQ(getStopLevel(), 0);
    EXPECT_EQ(isSingleStepping(), 0);
}

// A new diagram's first step starts its run, whatever the diagram before left paused.
TEST_F(RunControlTest, NewDiagramSettingsForgetAStoppedRun) {
    // The full run is followed by two steps, at 0 and 0.1, which leave a paused run behind. If the
    // reset kept that pause, the step further down would go on at 0.2 instead of starting at 0.
    startSimulation();
    stepSimulation();
    stepSimulation();
    ASSERT_EQ(getStopLevel(), 1);
    resetSimSettings();
    simSettings.startTime = 0;
    simSettings.timeStep = 0.1;
    simSettings.endTime = 1;
    simSettings.currentTime = 0; // as the new diagram's defaults give it
    EXPECT_EQ(getStopLevel(), 0);
    EXPECT_EQ(isSingleStepping(), 0);
    instants.clear();
    buildExecutionOrder(1);
    stepSimulation();
    ASSERT_FALSE(instants.empty());
    EXPECT_NEAR(instants[0].time, 0.0, 1e-12);
}

// ---- Multi-runs ---------------------------------------------------------------------

TEST_F(RunControlTest, AutoRestartRepeatsTheRunWithCountAndPassVariables) {
    // Auto restart begins a new run whenever one ends, so the callback has to end the series with
    // level 2, here at 0.3 of the third run.
    simSettings.autoRestart = 1;
    onInstant = [](const Instant &i) {
        if (i.runCount > 2.5 && i.time > 0.25) stopSimulation(2);
    };
    startSimulation();

    std::vector<double> counts;
    // Equal neighbours are folded, so 11 ones, 11 twos and 4 threes become 1, 2, 3.
    for (const Instant &i : instants)
        if (counts.empty() || counts.back() != i.runCount) counts.push_back(i.runCount);
    EXPECT_EQ(counts, (std::vector<double>{1, 2, 3}));
    // Runs 1 and 2 ran through, run 3 stopped at 0.3.
    ASSERT_EQ(instants.size(), 11u + 11u + 4u);
    // The runs begin at indices 0, 11 and 22, which holds because the first two runs have 11
    // instants. Their last instants are therefore at 10 and 21.
    for (int run = 0; run < 3; ++run) {
        const Instant &first = instants[size_t(run) * 11];
        EXPECT_NEAR(first.time, 0.0, 1e-12);
        EXPECT_EQ(first.firstPass, 1.0) << run;
    }
    EXPECT_EQ(instants[10].lastPass, 1.0);
    EXPECT_EQ(instants[21].lastPass, 1.0);
    EXPECT_TRUE(sawBox("Simulation stopped at sim time = 0.3"));
}

TEST_F(RunControlTest, StopLevelOneEndsOnlyTheCurrentRunOfAMultiRun) {
    simSettings.autoRestart = 1;
    // Level 1 ends run 1 at 0.5 after six instants and lets run 2 begin. Level 2 ends run 2 at 0.3
    // after four instants, and no third run follows.
    onInstant = [](const Instant &i) {
        if (i.runCount < 1.5 && i.time > 0.45) stopSimulation(1);
        if (i.runCount > 1.5 && i.time > 0.25) stopSimulation(2);
    };
    startSimulation();

    ASSERT_EQ(instants.size(), 6u + 4u);
    EXPECT_EQ(instants[5].runCount, 1.0);
    EXPECT_NEAR(instants[5].time, 0.5, 1e-12);
    EXPECT_EQ(instants[6].runCount, 2.0);
    EXPECT_NEAR(instants[6].time, 0.0, 1e-12);
    EXPECT_EQ(getStopLevel(), 2);
}

// Without auto restart, level 1 ends the whole command, and the level stays at 1 afterwards.
TEST_F(RunControlTest, RunsWithoutAutoRestartRunOnce) {
    onInstant = [](const Instant &i) {
        if (i.time > 0.45) stopSimulation(1);
    };
    startSimulation();
    EXPECT_EQ(times(), range(0, 0.5, 0.1));
    EXPECT_EQ(getStopLevel(), 1);
}

// ---- Aborts -------------------------------------------------------------------------

TEST_F(RunControlTest, PanicAbortsTheRunWithItsMessage) {
    // panic leaves the sink by throwing RunAbort through the running loop, at 0.3, after that
    // instant has been recorded.
    onInstant = [](const Instant &i) {
        if (i.time > 0.25) panic(0);
    };
    int before = matSetIndexBase(1);
    {
        // The frame has a scope of its own and is gone before the state is checked and the run
        // continued.
        CommandFrame frame;
        EXPECT_THROW(startSimulation(), RunAbort);
    }
    EXPECT_EQ(isSimulationActive(), 0);
    // An abort leaves the same state as a paused single step, level 1 with stepping on. That is
    // what allows the continue below to go on at 0.4.
    EXPECT_EQ(getStopLevel(), 1);
    EXPECT_EQ(isSingleStepping(), 1);
    EXPECT_TRUE(sawBox("Simulation aborted at 0.3 simulated seconds\n "));
    // The aborted loop's matrix index base is put back too.
    EXPECT_EQ(matSetIndexBase(before), 1);

    // Continue goes on after the aborted instant.
    onInstant = nullptr;
    instants.clear();
    continueSimulation();
    EXPECT_EQ(times(), range(0.4, 1, 0.1));
}

// With no run to end, the call returns normally instead of throwing, shows no box and leaves the
// stop level alone.
TEST_F(RunControlTest, AbortOutsideARunDoesNothing) {
    abortSimulation();
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(getStopLevel(), 0);
}

// ---- Queries ----------------------------------------------------------------------

TEST_F(RunControlTest, EvaluationPassRunsTheMainListAndTheDelayUpdates) {
    // The pass is called directly and not through startSimulation, so the execution order must be
    // built by hand first. The counter is cleared after that, and firstPass is 0 so that this is
    // an ordinary pass.
    buildExecutionOrder(1);
    setSimRunning(0);
    sourceSteps = 0;
    simSettings.firstPass = 0;
    runEvaluationPass();
    EXPECT_EQ(sourceSteps, 1);
}

TEST_F(RunControlTest, NextSampleTimeRunsOneInstantAhead) {
    // onInstant is a plain function pointer, so its lambda cannot capture a local. The list is
    // static for that reason and must be cleared, since it outlives the test body. The tests below
    // do the same.
    static std::vector<double> next;
    next.clear();
    onInstant = [](const Instant &) { next.push_back(getNextSampleTime()); };
    simSettings.endTime = 0.3;
    startSimulation();
    // The sink runs before the counter moves on.
    ASSERT_EQ(next.size(), 4u);
    EXPECT_NEAR(next[0], 0.0, 1e-12);
    EXPECT_NEAR(next[3], 0.3, 1e-12);
}

// An end time of 0.3 gives four instants, of which the last is due. The single step afterwards
// starts again at 0, which is not a last pass, so stepping alone is enough to make displays due.
TEST_F(RunControlTest, DisplaysAreDueAtTheLastPassAndInSingleSteps) {
    static std::vector<int> due;
    due.clear();
    onInstant = [](const Instant &) { due.push_back(isDisplayUpdateDue()); };
    simSettings.endTime = 0.3;
    startSimulation();
    EXPECT_EQ(due, (std::vector<int>{0, 0, 0, 1}));
    due.clear();
    stepSimulation();
    EXPECT_EQ(due, std::vector<int>{1});
}

// No run is started: the getters read the settings directly. A block without a parent subsystem
// takes timeStep, while getSimTimeStep gives stepInUse. The -1 shows that getSimTime really writes
// its result.
TEST_F(RunControlTest, TimeStepOfABlockOutsideSubsystemsIsTheRunsStep) {
    double step = 0;
    getSimTimeStep(&step);
    EXPECT_DOUBLE_EQ(step, simSettings.stepInUse);
    EXPECT_DOUBLE_EQ(getNodeTimeStep(source), simSettings.timeStep);
    double now = -1;
    simSettings.currentTime = 0.7;
    getSimTime(&now);
    EXPECT_DOUBLE_EQ(now, 0.7);
}

// ---- Message pump --------------------------------------------------------------------

int pumpCalls = 0;
// Number of the pump call from which a stop is requested; 0 means no request. The comparison is
// >=, so later calls repeat the request.
int pumpStopsAt = 0;
int countingPump() {
    ++pumpCalls;
    if (pumpStopsAt && pumpCalls >= pumpStopsAt) stopSimulation(2);
    return 0;
}

TEST_F(RunControlTest, PumpRequestsStopTheRun) {
    pumpCalls = 0;
    pumpStopsAt = 1;
    runControlHooks().pumpMessage = countingPump;
    // 1000 seconds in steps of 0.1 would give about 10001 instants. Ending with fewer than 10000
    // shows that the stop came from the pump and not from the end time.
    simSettings.endTime = 1000;
    startSimulation();
    EXPECT_GE(pumpCalls, 1);
    EXPECT_EQ(getStopLevel(), 2);
    EXPECT_LT(instants.size(), 10000u);
    pumpStopsAt = 0;
}

TEST_F(RunControlTest, PumpWithNothingInstalledAnswersNone) {
    EXPECT_EQ(pumpSimMessages(), 0);
    EXPECT_EQ(pumpSimMessagesNow(), 0);
}

// ---- Real time ------------------------------------------------------------------------

TEST_F(RunControlTest, RealTimeStopWaitsForTheNextStep) {
    simSettings.realTimeMode = 1;
    simSettings.realTimeScale = 1;
    simSettings.endTime = 0.05;
    simSettings.timeStep = 0.01;
    onInstant = [](const Instant &i) {
        if (i.time > 0.015) stopSimulation(2);
    };
    startSimulation();
    // The stop is pending until the loop's next step takes it over.
    EXPECT_EQ(getStopLevel(), 2);
    ASSERT_GE(instants.size(), 3u);
    EXPECT_NEAR(instants[2].time, 0.02, 1e-12);
    EXPECT_LE(instants.size(), 4u);
}

// Steps that take longer than their simulated time are marked late and
// not waited for.
TEST_F(RunControlTest, LateRealTimeStepsSetTheOverrunByte) {
    simSettings.realTimeMode = 1;
    simSettings.realTimeScale = 1;
    simSettings.timeStep = 0.001;
    simSettings.endTime = 0.003;
    simSettings.realTimeOverrun = 0;
    // Sleeping 4 ms in a step of 1 ms makes the steps late. The four instants from 0 to 0.003 are
    // still evaluated, so lateness does not skip samples.
    onInstant = [](const Instant &) { sleepMs(4); };
    startSimulation();
    EXPECT_EQ(instants.size(), 4u);
    EXPECT_EQ(simSettings.realTimeOverrun, 1);
}

// Ticks per simulated second are inversely proportional to the scale: going from scale 2 to 1
// doubles them. The period is the reciprocal. Two clock reads may fall in the same tick, so equal
// values are allowed.
TEST_F(RunControlTest, ClockTicksFollowTheScale) {
    simSettings.realTimeScale = 2;
    double perSecond = getRealTimeTicksPerSec();
    simSettings.realTimeScale = 1;
    EXPECT_DOUBLE_EQ(getRealTimeTicksPerSec(), perSecond * 2);
    EXPECT_DOUBLE_EQ(getRealTimeTickPeriod(), 1 / (perSecond * 2));
    double a = readRealTimeClock();
    double b = readRealTimeClock();
    EXPECT_LE(a, b);
}

} // namespace

// ---- Requests that reach the running loop -------------------------------------------

#include "tarnis32/engine/requests.h"
#include "tarnis32/model/random.h"

namespace {

// A plug-in's request for a new seed in the middle of a run takes effect at
// once: the generator restarts from it and $randomSeed shows it; the next run
// of a multi-run draws its seed from the generator so seeded.
TEST_F(RunControlTest, ASeedRequestDuringARunReseedsTheGenerator) {
    static uint32_t drawnAfter = 0;
    onInstant = [](const Instant &seen) {
        // The window holds the instant 0.5 alone, so the seed is requested once. The number is
        // drawn directly after the request, before anything else can advance the generator.
        if (seen.time > 0.45 && seen.time < 0.55) {
            int32_t seed = 1234;
            REQUEST_REC rec{TRQ_SET_RANDOM_SEED, nullptr, 0};
            EXPECT_EQ(tnxRequest(&rec, &seed), 1234);
            drawnAfter = mtRandom();
        }
    };
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    // Seeding by hand with the same value and drawing once must give the number drawn in the run.
    // The two agree because the request restarted the sequence and did not merely store the seed.
    mtSeed(1234);
    EXPECT_EQ(drawnAfter, mtRandom());
    EXPECT_EQ(getSysVarValue(SYSVAR_RANDOM_SEED), 1234.0);
}

// Resetting the real-time clock during a paced run moves the pacing
// reference to now, so the steps after it are not counted late.
TEST_F(RunControlTest, AClockResetRequestDuringAPacedRunIsAnswered) {
    simSettings.realTimeMode = 1;
    simSettings.endTime = 0.2;
    simSettings.timeStep = 0.05;
    // The request is made at each of the five instants, 0 to 0.2 in steps of 0.05. It must answer
    // 0 and must not cost the run any of them.
    onInstant = [](const Instant &) {
        REQUEST_REC rec{TRQ_RESET_REALTIME_CLOCK, nullptr, 0};
        EXPECT_EQ(tnxRequest(&rec, nullptr), 0);
    };
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_EQ(instants.size(), 5u);
}

} // namespace
