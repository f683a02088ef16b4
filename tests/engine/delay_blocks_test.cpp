// The unitDelay, timeDelay, sampleHold and derivative blocks, driven one
// step at a time in the order the run loop uses: the run-start hook and its
// one evaluation, then per instant the evaluation, the latch of the
// unitDelays that sampled and the shift of the time delays.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/mat.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The steps feed 100 + k or small numbers at or above zero, so an output of -1 is recognisable as
// the initial condition.
constexpr double kStep = 0.01;
constexpr double kIC = -1.0;
const char *const kNonintegralDelay =
    "Delay interval non-integral multiple of simulation step size";

// Common ground for the four block kinds: a run from 0 to 10 in Euler steps of 0.01, before its
// first pass. Tests move the clock themselves by setting currentTime, and clear firstPass after
// the first instant.
class DelayBlockTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        simSettings.startTime = 0;
        simSettings.currentTime = 0;
        simSettings.timeStep = kStep;
        simSettings.stepInUse = kStep;
        simSettings.endTime = 10;
        simSettings.integStage = 0;
        simSettings.firstPass = 1;
        simSettings.checkpointed = 0;
        simSettings.warnNonintegralDelay = 0;
        simSettings.integrationMethod = METHOD_EULER;
        // Both flags live outside the blocks, so one left set would leak into the next pass or the
        // next test; TearDown clears them again for the same reason.
        setUnitDelaySampled(false);
        setReEvaluateFlag(false);
    }

    void TearDown() override {
        setUnitDelaySampled(false);
        setReEvaluateFlag(false);
        EngineBlockTest::TearDown();
    }

    // A source whose output cell the test sets (its step never runs).
    Node *feed(int type = T_DOUBLE) {
        Node *node = make("const");
        // The type is kept in the node, in its output cell and in its output table entry; all
        // three are set so that they agree whichever one a block looks at.
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
        outTab(node)->dataType = uint32_t(type);
        return node;
    }
    Node *feedMatrix(int rows) {
        Node *node = feed(T_MAT_DOUBLE);
        declareSignalMatrix(&node->output, rows, 0);
        return node;
    }

    // A block of the type fed by the sources in input order.
    Node *blockFedBy(const char *type, std::vector<Node *> sources) {
        Node *node = make(type);
        // Inputs count from 1, so sources[0] feeds input 1. A null entry leaves that input
        // unconnected.
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i]) link(sources[i], node, int(i) + 1);
        return node;
    }
    static void setType(Node *node, int type) {
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
    }
    // Entered parameter n (what the run start evaluates without a text).
    static void setEntered(Node *node, int n, double value) {
        // The entered values follow the working ones in params: with a working count of 3, entered
        // parameter 1 is params[3]. Writing here has no effect on the working values until start()
        // runs.
        node->params[getNodeParamCount(node) + n - 1] = value;
    }
    static void setText(Node *node, const char *text) {
        // The node gets its own copy of the text, and the one it held before is released first.
        gfreeIfSet(node->text);
        node->text = gstrdup(text);
    }

    // One evaluation of the block.
    void step(Node *node) {
        // Runs the block through the executor as a list of one. The array backing the list is a
        // local, so the list must not outlive this call.
        bindNodeInputs(node);
        void *items[1];
        List list = single(items, node);
        executeNodeList(&list);
    }
    // The run start of the block: its kind's hook, then the one evaluation.
    void start(Node *node) {
        // The inputs are bound before the hook, so that it already finds the sources. The return
        // type must stay void, because ASSERT_NE returns from the function it stands in.
        bindNodeInputs(node);
        int answer = 1;
        const KindRunHooks &hooks = getKindRunHooks(node->kind);
        ASSERT_NE(hooks.start, nullptr);
        EXPECT_EQ(hooks.start(node, &answer), START_THEN_TAIL);
        // firstPass is still 1 here, so this evaluation is the one that belongs to the run start.
        step(node);
    }
    // What follows the pass: latches when a unitDelay sampled.
    static void latch(Node *node) {
        // Without a sample nothing happens; with one, the flag is cleared so that the next instant
        // starts clean. Tests that want a latch regardless of the flag call unitDelayLatch
        // directly.
        if (getUnitDelaySampled()) {
            unitDelayLatch(node);
            setUnitDelaySampled(false);
        }
    }

    static double out(Node *node) { return signalToDouble(&node->output); }
    static TimeDelayRecord *ring(Node *node) {
        return static_cast<TimeDelayRecord *>(node->typeRecord);
    }
    static UnitDelayRecord *held(Node *node) {
        return static_cast<UnitDelayRecord *>(node->typeRecord);
    }
    // Reads the ring as doubles, which fits the real-valued blocks only. The index i counts slots
    // in memory, not the age of the samples.
    static double slot(TimeDelayRecord *r, int i) { return static_cast<double *>(r->ring)[i]; }

};

// ---- timeDelay -------------------------------------------------------------------------

class TimeDelayTest : public DelayBlockTest {
  protected:
    // Input 1 is the delay in seconds, input 2 the signal. Entered parameter 1 is the initial
    // condition; parameter 2, set by some tests, limits the number of slots.
    void SetUp() override {
        DelayBlockTest::SetUp();
        delay = feed();
        data = feed();
        block = blockFedBy("timeDelay", {delay, data});
        setEntered(block, 1, kIC);
    }

    // Runs steps instants with the delay input given per step and the data
    // input 100 + k; returns what readers saw in each instant's pass.
    std::vector<double> run(int steps, const std::function<double(int)> &delayAt) {
        // Each value names the step it came from: 116 is the input of step 16. The output is noted
        // after the evaluation and before the shift, so what a shift puts out is seen one step
        // later. Step 0 goes through the run start, so a caller that runs twice sets firstPass
        // back to 1 in between.
        std::vector<double> seen;
        for (int k = 0; k < steps; ++k) {
            simSettings.currentTime = k * kStep;
            delay->output.v.d = delayAt(k);
            data->output.v.d = 100 + k;
            if (k == 0)
                start(block);
            else
                step(block);
            seen.push_back(out(block));
            timeDelayShift(block);
            simSettings.firstPass = 0;
        }
        return seen;
    }

    Node *delay = nullptr;
    Node *data = nullptr;
    Node *block = nullptr;
};

TEST_F(TimeDelayTest, FiveStepDelayShowsTheInitialConditionForSixSteps) {
    std::vector<double> seen = run(30, [](int) { return 0.05; });
    // Five steps of delay need four slots, because the shift after each pass accounts for one step
    // itself.
    EXPECT_EQ(ring(block)->ringLength, 4);
    for (int k = 0; k < 30; ++k) {
        // The input of the first step is never output: its pending sample is the IC.
        double expected = k <= 5 ? kIC : 100 + (k - 5);
        EXPECT_EQ(seen[k], expected) << "step " << k;
    }
}

TEST_F(TimeDelayTest, AMatrixInputIsRefusedAndTheOutputKeepsItsValue) {
    data->output.type = T_MAT_DOUBLE;
    data->output.v.m = matDecl(2, 2);
    delay->output.v.d = 0.02;
    // The loop is written out because run() would store a number in the data cell, which holds a
    // matrix here.
    for (int k = 0; k < 5; ++k) {
        simSettings.currentTime = k * kStep;
        if (k == 0)
            start(block);
        else
            step(block);
        timeDelayShift(block);
        simSettings.firstPass = 0;
        EXPECT_EQ(out(block), kIC) << "step " << k;
    }
    EXPECT_TRUE(block->flags & NF_ERROR);
    // Five passes met the matrix, yet the message came once.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Matrix input to scalar op");
}

TEST_F(TimeDelayTest, LongDelayIsKeptAtACoarserSlotInterval) {
    setEntered(block, 2, 10);
    // One second is 100 steps, but only ten slots are allowed. The slots are therefore 0.1 s
    // apart, and nine of them plus the shift cover the delay.
    std::vector<double> seen = run(125, [](int) { return 1.0; });
    TimeDelayRecord *r = ring(block);
    EXPECT_EQ(r->ringLength, 9);
    EXPECT_NEAR(r->slotInterval, 0.1, 1e-15);
    EXPECT_LE(r->ringCapacity, 10);
    // One sample every ten steps; the one of step 10 shows after the shift at step 100.
    EXPECT_EQ(seen[100], kIC);
    // The value 110 stays from step 101 to step 110, so its age grows from 91 steps to the exact
    // 100 before 120 replaces it.
    EXPECT_EQ(seen[101], 110);
    EXPECT_EQ(seen[110], 110);
    EXPECT_EQ(seen[111], 120);
    EXPECT_EQ(seen[121], 130);
}

TEST_F(TimeDelayTest, LongerDelayInsertsSlotsHoldingTheCurrentInput) {
    // At step 20 the delay grows from five steps to ten, and the ring from four slots to nine.
    // Inputs 111 to 115 were already put out by then, so nothing older is left to fill the gap,
    // and 120 stands in for five steps.
    std::vector<double> seen = run(45, [](int k) { return k < 20 ? 0.05 : 0.1; });
    EXPECT_EQ(ring(block)->ringLength, 9);
    // The five new slots come out first, then the samples held before.
    for (int k = 21; k <= 25; ++k)
        EXPECT_EQ(seen[k], 120) << "step " << k;
    // The samples of steps 16 to 19 survived the insertion and come out exactly ten steps after
    // they went in.
    EXPECT_EQ(seen[26], 116);
    EXPECT_EQ(seen[29], 119);
    for (int k = 30; k < 45; ++k)
        EXPECT_EQ(seen[k], 100 + (k - 10)) << "step " << k;
}

TEST_F(TimeDelayTest, ShorterDelayKeepsTheNewestSamples) {
    // Ten steps shrink to three at step 20, so the ring drops from nine slots to two. The loop
    // starts at step 24, where 121 is three steps old; the passes right around the change are left
    // unchecked.
    std::vector<double> seen = run(40, [](int k) { return k < 20 ? 0.1 : 0.03; });
    EXPECT_EQ(ring(block)->ringLength, 2);
    for (int k = 24; k < 40; ++k)
        EXPECT_EQ(seen[k], 100 + (k - 3)) << "step " << k;
}

TEST_F(TimeDelayTest, ZeroDelayLagsOneStep) {
    // With no slot at all the shift hands the pending sample straight to the output. Unlike the
    // five-step delay, the input of step 0 does appear here: step 1 shows 100.
    std::vector<double> seen = run(5, [](int) { return 0.0; });
    EXPECT_EQ(ring(block)->ringLength, 0);
    EXPECT_EQ(seen[0], kIC);
    EXPECT_EQ(seen[1], 100);
    EXPECT_EQ(seen[4], 103);
}

TEST_F(TimeDelayTest, SecondEvaluationInTheSameInstantStoresNothingNew) {
    run(3, [](int) { return 0.05; });
    simSettings.currentTime = 3 * kStep;
    data->output.v.d = 1;
    step(block);
    data->output.v.d = 2;
    step(block); // the re-evaluation in the same instant
    // The first evaluation of an instant decides the sample, so the 1 stays and the later 2 is
    // ignored.
    EXPECT_EQ(ring(block)->pending.v.d, 1);
    simSettings.currentTime = 4 * kStep;
    // The time is new, but an intermediate integration stage must not take a sample either.
    simSettings.integStage = 2;
    step(block);
    EXPECT_EQ(ring(block)->pending.v.d, 1);
    // A stage's delay input leaves the ring as the instant sized it.
    int length = ring(block)->ringLength;
    // A delay of 0.2 s would need 19 slots at this step size; both the length and the stored delay
    // must ignore it during a stage.
    delay->output.v.d = 0.2;
    step(block);
    EXPECT_EQ(ring(block)->ringLength, length);
    EXPECT_EQ(ring(block)->delay, 0.05);
}

TEST_F(TimeDelayTest, BufferSizeIsClampedAndTheRingGrowsOnlyAsNeeded) {
    struct Case {
        double entered;
        double working;
        int length; // slots for 0.05 s (coarser slots below five)
    };
    // Zero and one are raised to the minimum of two slots, while a negative entry and one above
    // the limit both become 4000000.
    const Case cases[] = {{1, 2, 1},       {0, 2, 1},     {3, 3, 1},     {5, 5, 4},
                          {4000, 4000, 4}, {4e6, 4e6, 4}, {5e6, 4e6, 4}, {-5, 4e6, 4}};
    for (const Case &c : cases) {
        setEntered(block, 2, c.entered);
        // Each case is a run start of its own, so the first-pass flag and the clock are set back
        // before start().
        simSettings.firstPass = 1;
        simSettings.currentTime = 0;
        delay->output.v.d = 0.05;
        start(block);
        EXPECT_EQ(block->params[1], c.working) << c.entered;
        EXPECT_EQ(ring(block)->ringLength, c.length) << c.entered;
        // The entered size is a limit and not an allocation: 4000000 slots of doubles would take
        // 32 MB, while the four slots in use need 32 bytes.
        EXPECT_LT(gsize(ring(block)->ring), 1024) << c.entered;
    }
}

TEST_F(TimeDelayTest, StepWithoutRunStartStaysWithinLimits) {
    // Working values as a block that never had its run start may hold them.
    block->params[1] = 0;
    simSettings.firstPass = 0;
    delay->output.v.d = 0.05;
    step(block);
    EXPECT_EQ(ring(block)->ringLength, 1); // two slots at most, of two steps each
    // With 4000 slots allowed and a step of 0.01, a delay of 0.1 s would take nine slots; with a
    // step of zero the length must stay 1.
    block->params[1] = 4000;
    simSettings.stepInUse = 0;
    delay->output.v.d = 0.1;
    step(block); // no step to count in: the ring stays as it is
    EXPECT_EQ(ring(block)->ringLength, 1);
}

TEST_F(TimeDelayTest, CheckpointStartKeepsRingAndDelay) {
    run(12, [](int) { return 0.05; });
    // This copy shares the ring pointer with the block, so it preserves only the plain fields. The
    // slot values are copied out separately, or the comparison would read the same memory twice.
    TimeDelayRecord before = *ring(block);
    std::vector<double> slots(4);
    for (int i = 0; i < 4; ++i)
        slots[i] = slot(ring(block), i);
    simSettings.checkpointed = 1;
    simSettings.firstPass = 1;
    simSettings.currentTime = 12 * kStep;
    // An ordinary run start would fill the ring with the initial condition; with checkpointed set,
    // the hook and its evaluation must leave the slots, index and delay alone.
    start(block);
    TimeDelayRecord *r = ring(block);
    EXPECT_EQ(r->delay, before.delay);
    EXPECT_EQ(r->ringLength, 4);
    EXPECT_EQ(r->ringIndex, before.ringIndex);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slot(r, i), slots[i]);
}

TEST_F(TimeDelayTest, RerunForcesAFirstSampleAndKeepsTheRing) {
    run(8, [](int) { return 0.05; });
    double firstSlot = slot(ring(block), 0);
    getKindRunHooks(block->kind).rerun(block);
    // A last sample time far before the run makes the next evaluation count as a new instant,
    // whatever time the rerun starts at.
    EXPECT_EQ(ring(block)->lastTime, -1e50);
    EXPECT_EQ(ring(block)->ringLength, 4);
    EXPECT_EQ(slot(ring(block), 0), firstSlot);
}

TEST_F(TimeDelayTest, NonintegralDelayIsReportedOncePerRun) {
    struct Case {
        double delay;
        bool warn;
        size_t boxes;
    };
    // The delay 0.015 is one and a half steps and 0.05 is five; the last case shows that the
    // setting turns the message off.
    const Case cases[] = {{0.015, true, 1}, {0.05, true, 0}, {0.015, false, 0}};
    for (const Case &c : cases) {
        recorder.boxes.clear();
        // A mark left by the case before would suppress the message this case expects.
        block->flags &= uint8_t(~NF_ERROR);
        simSettings.warnNonintegralDelay = c.warn;
        run(3, [&](int) { return c.delay; });
        ASSERT_EQ(recorder.boxes.size(), c.boxes) << c.delay;
        if (c.boxes) {
            EXPECT_EQ(recorder.boxes[0], kNonintegralDelay);
        }
        simSettings.firstPass = 1;
    }
    // A block marked already stays quiet.
    recorder.boxes.clear();
    simSettings.warnNonintegralDelay = 1;
    run(1, [](int) { return 0.015; });
    simSettings.firstPass = 1;
    run(1, [](int) { return 0.025; });
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(block->flags & NF_ERROR);
}

TEST_F(TimeDelayTest, ComplexBlockDelaysBothParts) {
    setType(block, T_COMPLEX_SCALAR);
    setType(data, T_COMPLEX_SCALAR);
    // The initial condition comes from this text as a real and an imaginary part, 1 and -1, in
    // place of the entered number.
    setText(block, "(1, -1)");
    std::vector<std::pair<double, double>> seen;
    for (int k = 0; k < 6; ++k) {
        simSettings.currentTime = k * kStep;
        delay->output.v.d = 0.02;
        data->output.v.d = k;
        data->output.x.im = 10 * k;
        if (k == 0)
            start(block);
        else
            step(block);
        seen.emplace_back(block->output.v.d, block->output.x.im);
        timeDelayShift(block);
        simSettings.firstPass = 0;
    }
    EXPECT_EQ(ring(block)->ringLength, 1);
    EXPECT_EQ(seen[0], std::make_pair(1.0, -1.0));
    EXPECT_EQ(seen[2], std::make_pair(1.0, -1.0));
    // A delay of two steps: step 3 shows the input of step 1, with both parts from the same
    // sample. Step 2 still shows the initial condition, since the input of step 0 is not put out.
    EXPECT_EQ(seen[3], std::make_pair(1.0, 10.0));
    EXPECT_EQ(seen[5], std::make_pair(3.0, 30.0));
}

// ---- Ring resampling --------------------------------------------------------------------

class TimeDelayRingTest : public ::testing::Test {
  protected:
    // These tests work on a bare record that owns its ring, so whatever a test leaves allocated is
    // freed here.
    void TearDown() override { gfreeIfSet(r.ring); }

    // A ring of the slots 0, 1, ... length-1 in slot order.
    void fill(int length, int capacity, int index) {
        // Each slot holds its own number, so the result shows which slots were kept, repeated or
        // dropped. Slots from length up to capacity stay unset.
        r = TimeDelayRecord{};
        r.ring = galloc(unsigned(capacity * sizeof(double)));
        for (int i = 0; i < length; ++i)
            static_cast<double *>(r.ring)[i] = i;
        r.ringLength = length;
        r.ringCapacity = capacity;
        r.ringIndex = index;
    }
    std::vector<double> contents() const {
        auto *slots = static_cast<double *>(r.ring);
        return std::vector<double>(slots, slots + r.ringLength);
    }

    TimeDelayRecord r{};
};

// The index names the newest slot, and going backwards from it with wrap-around gives older
// samples. The argument is the factor for decimate and expand, and the number of slots to keep for
// compact. Expected values are in memory order.
struct ResampleCase {
    const char *name;
    void (*operation)(TimeDelayRecord *, int);
    int length, capacity, index, argument;
    std::vector<double> expected;
    int expectedIndex;
};

TEST_F(TimeDelayRingTest, DecimateExpandCompact) {
    // Decimation counts back from the newest sample: with eight slots and index 5 it keeps 5, 3, 1
    // and 7, and 5 ends up at index 2. Expansion repeats each sample and drops the oldest when
    // room runs out: with index 1, slots 1, 0 and 3 are doubled into six places and 2 is lost. If
    // not even one sample fits, the ring becomes empty. Compacting with index 1 to three slots
    // keeps 1, 0 and 4, placed oldest first.
    const ResampleCase cases[] = {
        {"decimate by 2", timeDelayDecimate, 8, 8, 5, 2, {1, 3, 5, 7}, 2},
        {"decimate by 3", timeDelayDecimate, 9, 9, 4, 3, {1, 4, 7}, 1},
        {"decimate keeps the newest", timeDelayDecimate, 5, 5, 4, 2, {0, 2, 4}, 2},
        {"expand by 2", timeDelayExpand, 3, 6, 1, 2, {0, 0, 1, 1, 2, 2}, 3},
        {"expand beyond capacity", timeDelayExpand, 4, 6, 1, 2, {3, 3, 0, 0, 1, 1}, 5},
        {"expand into too few slots", timeDelayExpand, 3, 3, 2, 4, {}, 0},
        {"compact across the wrap", timeDelayCompact, 5, 5, 1, 3, {4, 0, 1}, 2},
        {"compact at the end", timeDelayCompact, 5, 5, 4, 2, {3, 4}, 1},
        {"compact to nothing", timeDelayCompact, 5, 5, 3, 0, {}, 0},
    };
    for (const ResampleCase &c : cases) {
        fill(c.length, c.capacity, c.index);
        c.operation(&r, c.argument);
        EXPECT_EQ(contents(), c.expected) << c.name;
        EXPECT_EQ(r.ringIndex, c.expectedIndex) << c.name;
        EXPECT_EQ(r.ringLength, int(c.expected.size())) << c.name;
        gfree(r.ring);
        // TearDown frees a ring that is set, so the pointer must not stay behind after the
        // release.
        r.ring = nullptr;
    }
}

TEST_F(TimeDelayRingTest, SetDelayTable) {
    struct Case {
        double delay;
        int maxSlots;
        int length;
        // A negative value means that the slot interval is not checked, as for the huge delay,
        // which only has to stay within its ten slots.
        double slotInterval;
    };
    const Case cases[] = {
        {0.05, 4000, 4, 0.01}, {1.0, 10, 9, 0.1},        {0.0, 4000, 0, 0.0},
        {0.011, 4000, 0, 0.0}, // one step: no slot beyond the shift, nothing changes
        {0.1, 4000, 9, 0.01},  {0.05, 4000000, 4, 0.01}, {1e300, 10, 10, -1},
    };
    // This fixture does not prepare the settings, so the test puts back what it found.
    SimSettings saved = simSettings;
    simSettings.stepInUse = kStep;
    for (const Case &c : cases) {
        r = TimeDelayRecord{};
        // Room for four doubles: nine slots need 72 bytes, so those cases pass only if the ring is
        // enlarged.
        r.ring = galloc(32);
        SIGNAL initial{};
        initial.type = T_DOUBLE;
        initial.v.d = 7;
        timeDelaySetDelay(&r, c.delay, initial, c.maxSlots);
        EXPECT_EQ(r.ringLength, c.length) << c.delay;
        EXPECT_LE(r.ringCapacity, c.maxSlots) << c.delay;
        EXPECT_GE(gsize(r.ring), int(c.length * sizeof(double))) << c.delay;
        if (c.slotInterval >= 0) {
            EXPECT_NEAR(r.slotInterval, c.slotInterval, 1e-12) << c.delay;
        }
        // Slots added to an empty ring hold the initial value, so they put out 7 until real
        // samples follow.
        for (double v : contents())
            EXPECT_EQ(v, 7) << c.delay;
        gfree(r.ring);
        r.ring = nullptr;
    }
    simSettings = saved;
}

TEST_F(TimeDelayRingTest, LongerSlotIntervalDecimatesHeldSamples) {
    SimSettings saved = simSettings;
    simSettings.stepInUse = kStep;
    fill(0, 0, 0);
    SIGNAL initial{};
    initial.type = T_DOUBLE;
    timeDelaySetDelay(&r, 0.09, initial, 10); // eight slots of one step
    for (int i = 0; i < 8; ++i)
        static_cast<double *>(r.ring)[i] = i;
    // Slot 7 becomes the newest, which fixes where the decimation starts counting.
    r.ringIndex = 7;
    timeDelaySetDelay(&r, 0.3, initial, 10); // slot 0.03: every third kept, then grown
    EXPECT_NEAR(r.slotInterval, 0.03, 1e-12);
    EXPECT_EQ(r.ringLength, 9);
    EXPECT_EQ(r.ringIndex, 2);
    // Counting back from 7 in threes keeps 7, 4 and 1. The six new slots hold the initial value 0
    // and follow the newest sample in the ring, so they come out before the kept ones.
    std::vector<double> expected = {1, 4, 7, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(contents(), expected);
    simSettings = saved;
}

// ---- unitDelay -------------------------------------------------------------------------

class UnitDelayTest : public DelayBlockTest {
  protected:
    // Input 1 is the clock, input 2 the data. Entered parameter 1 is the initial condition and
    // parameter 3 the checkpoint state; 42 differs from every other value used, so its origin is
    // plain.
    void SetUp() override {
        DelayBlockTest::SetUp();
        clock = feed(T_INT);
        data = feed();
        block = blockFedBy("unitDelay", {clock, data});
        setEntered(block, 1, kIC);
        setEntered(block, 3, 42);
    }

    // Outputs over the steps with the clock pattern; data 100 + k.
    std::vector<double> run(int steps, const std::function<int(int)> &clockAt) {
        std::vector<double> seen;
        for (int k = 0; k < steps; ++k) {
            simSettings.currentTime = k * kStep;
            clock->output.v.i = clockAt(k);
            data->output.v.d = 100 + k;
            if (k == 0)
                start(block);
            else
                step(block);
            // The output is noted before the latch, so it shows the value held from an earlier
            // clock and not the sample of this step.
            seen.push_back(out(block));
            latch(block);
            simSettings.firstPass = 0;
        }
        return seen;
    }

    Node *clock = nullptr;
    Node *data = nullptr;
    Node *block = nullptr;
};

TEST_F(UnitDelayTest, ClockPatterns) {
    struct Case {
        const char *name;
        int (*clock)(int);
        std::vector<double> expected;
    };
    // The output changes only on a clock and then shows the sample of the clock before. With
    // clocks at steps 0 and 3, the 100 taken at step 0 therefore appears at step 3. A clock of -3
    // works like 1: nonzero is what counts.
    const Case cases[] = {
        {"every step: z^-1", [](int) { return 1; }, {kIC, 100, 101, 102, 103, 104}},
        {"never: holds", [](int) { return 0; }, {kIC, kIC, kIC, kIC, kIC, kIC}},
        {"every third step", [](int k) { return int(k % 3 == 0); }, {kIC, kIC, kIC, 100, 100, 100}},
        {"from step 2", [](int k) { return int(k >= 2); }, {kIC, kIC, kIC, 102, 103, 104}},
        {"negative clock", [](int) { return -3; }, {kIC, 100, 101, 102, 103, 104}},
    };
    for (const Case &c : cases) {
        simSettings.firstPass = 1;
        EXPECT_EQ(run(6, c.clock), c.expected) << c.name;
    }
}

TEST_F(UnitDelayTest, FirstClockAtStartSamplesAtOnce) {
    clock->output.v.i = 1;
    data->output.v.d = 5;
    start(block);
    EXPECT_TRUE(getUnitDelaySampled());
    // The time of the last sample is stored, here that of the run start.
    EXPECT_EQ(held(block)->lastClock, 0.0);
    EXPECT_EQ(out(block), kIC);
    latch(block);
    EXPECT_EQ(held(block)->held, 5);
}

TEST_F(UnitDelayTest, OneSamplePerStepAndNoneInIntermediateStages) {
    run(3, [](int) { return 1; });
    simSettings.currentTime = 3 * kStep;
    step(block);
    EXPECT_EQ(out(block), 102);
    latch(block);
    // This value must not turn up anywhere: the instant has had its sample, and the stage that
    // follows may not take one.
    data->output.v.d = -7;
    step(block); // re-evaluation in the same instant
    EXPECT_FALSE(getUnitDelaySampled());
    EXPECT_EQ(out(block), 102);
    simSettings.currentTime = 4 * kStep;
    simSettings.integStage = 1;
    step(block);
    EXPECT_FALSE(getUnitDelaySampled());
    EXPECT_EQ(out(block), 102);
}

TEST_F(UnitDelayTest, LoopSeenAsksForReEvaluation) {
    // SetUp cleared the re-evaluation flag, so finding it set after one sampled instant shows that
    // the marked block asked for it.
    block->flags2 |= NF2_LOOP_SEEN;
    run(1, [](int) { return 1; });
    EXPECT_TRUE(getReEvaluateFlag());
}

TEST_F(UnitDelayTest, SaveRestoreRoundTrip) {
    run(3, [](int) { return 1; });
    simSettings.currentTime = 3 * kStep;
    step(block); // a sample waits for its latch
    UnitDelayRecord before = *held(block);
    unitDelaySave(block);
    // The data changes between the evaluation and the latch. That 200 comes out at the next step
    // shows that the latch reads the data input itself and not a value noted during the
    // evaluation.
    data->output.v.d = 200;
    latch(block);
    simSettings.currentTime = 4 * kStep;
    step(block);
    EXPECT_EQ(out(block), 200);
    data->output.v.d = 300;
    unitDelayLatch(block);
    EXPECT_NE(held(block)->held, before.held);
    unitDelayRestore(block);
    UnitDelayRecord *r = held(block);
    EXPECT_EQ(r->held, before.held);
    EXPECT_EQ(r->lastClock, before.lastClock);
    // Bit 0 marks a sample still waiting for its latch. It has to come back with the held value,
    // otherwise the latch below would do nothing.
    EXPECT_EQ(r->flags & 1, 1);
    unitDelayLatch(block); // the restored sample latches again
    EXPECT_EQ(r->held, data->output.v.d);
}

TEST_F(UnitDelayTest, CheckpointStartTakesTheCheckpointState) {
    simSettings.checkpointed = 1;
    // With the clock off no sample can be involved, so 42 can only come from the checkpoint state.
    clock->output.v.i = 0;
    start(block);
    EXPECT_EQ(out(block), 42);
    EXPECT_EQ(held(block)->held, 42);
}

TEST_F(UnitDelayTest, RerunForcesAFirstSampleAndKeepsTheHeldValue) {
    run(3, [](int) { return 1; });
    getKindRunHooks(block->kind).rerun(block);
    EXPECT_EQ(held(block)->lastClock, -1e300);
    // A sample still waiting is dropped, while the value latched last, 102, remains.
    EXPECT_EQ(held(block)->flags & 1, 0);
    EXPECT_EQ(held(block)->held, 102);
}

TEST_F(UnitDelayTest, MatrixBlockHoldsAMatrix) {
    Node *matrixData = feedMatrix(2);
    Node *matrixBlock = blockFedBy("unitDelay", {clock, matrixData});
    // The single number 3 fills every element of the initial matrix.
    setEntered(matrixBlock, 1, 3);
    setType(matrixBlock, T_MAT_DOUBLE);
    declareSignalMatrix(&matrixBlock->output, 2, 0);
    double *in = matrixElementsOf(matrixData->output.v.m);
    clock->output.v.i = 1;
    in[0] = 1;
    in[1] = 2;
    start(matrixBlock);
    double *o = matrixElementsOf(matrixBlock->output.v.m);
    EXPECT_EQ(o[0], 3);
    EXPECT_EQ(o[1], 3);
    latch(matrixBlock);
    // The input is overwritten after the latch; the output must still show 1, so the held matrix
    // has to be a copy and not a reference to the input.
    in[0] = 5;
    simSettings.firstPass = 0;
    simSettings.currentTime = kStep;
    step(matrixBlock);
    o = matrixElementsOf(matrixBlock->output.v.m);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[1], 2);
}

TEST_F(UnitDelayTest, ScaledBlockTakesTheDataFormat) {
    // The block takes word length and radix point from its data input. In this format 20 stands
    // for 1.25, and the initial condition 0.5 is stored as 8.
    setType(data, T_SCALED_INT);
    data->output.v.si.radixPoint = 4;
    data->output.v.si.wordLength = 8;
    data->output.v.si.value = 20; // 20 / 16
    setType(block, T_SCALED_INT);
    setEntered(block, 1, 0.5);
    clock->output.v.i = 1;
    start(block);
    EXPECT_EQ(block->output.v.si.wordLength, 8);
    EXPECT_EQ(block->output.v.si.radixPoint, 4);
    EXPECT_EQ(out(block), 0.5);
    latch(block);
    simSettings.firstPass = 0;
    simSettings.currentTime = kStep;
    step(block);
    EXPECT_EQ(block->output.v.si.value, 20);
}

// ---- sampleHold ------------------------------------------------------------------------

class SampleHoldTest : public DelayBlockTest {
  protected:
    void SetUp() override {
        DelayBlockTest::SetUp();
        control = feed(T_INT);
        data = feed();
        block = blockFedBy("sampleHold", {control, data});
        setEntered(block, 1, kIC);
    }
    Node *control = nullptr;
    Node *data = nullptr;
    Node *block = nullptr;
};

TEST_F(SampleHoldTest, ControlDecidesWhetherTheInputPasses) {
    struct Case {
        int control;
        int stage;
        double expected;
    };
    // Any nonzero control lets the input through, a negative one too. In an integration stage the
    // output holds even with the control on.
    const Case cases[] = {{0, 0, kIC}, {1, 0, 9}, {-2, 0, 9}, {1, 3, kIC}};
    for (const Case &c : cases) {
        simSettings.firstPass = 1;
        // The last case leaves a stage number behind, and the run start must be evaluated in stage
        // 0.
        simSettings.integStage = 0;
        control->output.v.i = 0;
        data->output.v.d = 9;
        start(block);
        EXPECT_EQ(out(block), kIC);
        simSettings.firstPass = 0;
        simSettings.integStage = c.stage;
        control->output.v.i = c.control;
        for (int k = 1; k < 4; ++k) {
            simSettings.currentTime = k * kStep;
            step(block);
        }
        EXPECT_EQ(out(block), c.expected) << c.control << " stage " << c.stage;
    }
}

TEST_F(SampleHoldTest, IntegerOutputTakesTheIntegerPart) {
    setType(block, T_INT);
    control->output.v.i = 1;
    data->output.v.d = -2.75;
    step(block);
    // The fraction is cut off towards zero; rounding down would give -3.
    EXPECT_EQ(block->output.v.i, -2);
}

TEST_F(SampleHoldTest, SaveRestoreRoundTrip) {
    control->output.v.i = 1;
    data->output.v.d = 4;
    step(block);
    sampleHoldSave(block);
    data->output.v.d = 8;
    step(block);
    EXPECT_EQ(out(block), 8);
    // The output cell itself is the state of this block, so the restored value shows without
    // another evaluation.
    sampleHoldRestore(block);
    EXPECT_EQ(out(block), 4);
}

// ---- derivative ------------------------------------------------------------------------

class DerivativeTest : public DelayBlockTest {
  protected:
    void SetUp() override {
        DelayBlockTest::SetUp();
        input = feed();
        block = blockFedBy("derivative", {input});
        setEntered(block, 1, kIC);
    }
    Node *input = nullptr;
    Node *block = nullptr;
};

TEST_F(DerivativeTest, RampOfSlopeTwo) {
    std::vector<double> seen;
    for (int k = 0; k < 6; ++k) {
        simSettings.currentTime = k * kStep;
        input->output.v.d = 2 * k * kStep + 1;
        if (k == 0)
            start(block);
        else
            step(block);
        seen.push_back(out(block));
        simSettings.firstPass = 0;
    }
    // The first instant has no earlier input to subtract, so it shows the initial condition. Step
    // 1 then gives (1.02 - 1) / 0.01 = 2, and the offset of 1 cancels out.
    EXPECT_EQ(seen[0], kIC);
    for (int k = 1; k < 6; ++k)
        EXPECT_NEAR(seen[k], 2.0, 1e-9) << "step " << k;
}

TEST_F(DerivativeTest, CheckpointStartAndSaveRestore) {
    // Entered parameter 3 is the output to resume with after a checkpoint; it takes the place of
    // the initial condition.
    setEntered(block, 3, 6);
    simSettings.checkpointed = 1;
    simSettings.startTime = 0.5;
    input->output.v.d = 1;
    start(block);
    EXPECT_EQ(out(block), 6);
    auto *r = static_cast<DerivativeRecord *>(block->typeRecord);
    // The start also remembers the current input, so the next slope is (3 - 1) / 0.01 = 200 and
    // not one measured from zero.
    EXPECT_EQ(r->previousInput, 1);
    derivativeSave(block);
    simSettings.firstPass = 0;
    input->output.v.d = 3;
    step(block);
    EXPECT_NEAR(out(block), 200, 1e-9);
    derivativeRestore(block);
    EXPECT_EQ(r->previousInput, 1);
}

} // namespace
