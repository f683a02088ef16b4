// The signal producer, random generator and optimization source blocks, run
// one step at a time with the current time set by the test.
#include "engine_block_fixture.h"

#include "distribution_check.h"

#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/sim/expr/cint.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

namespace {

// The expected step numbers in these tests rest on this value: an interval of 0.1, for example, is
// ten steps.
constexpr double kStep = 0.01;

// One step of the block at time t.
void stepAt(Node *node, double t) {
    // The time is set before the block runs because the blocks read it from simSettings. First
    // pass, run count and integration stage stay as the test left them.
    simSettings.currentTime = t;
    void *items[1] = {node};
    // A list of one block on the stack sends the block through executeNodeList, instead of calling
    // its step function directly.
    List list{1, 1, items};
    executeNodeList(&list);
}

class ProducerBlocksTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        // The system variables need blocks to hold their values, so each table cell gets a
        // constant block with the cell's name. The create mode is changed just for this and put
        // back afterwards. The loop must come before setFirstPass() and setRunCount(), which write
        // into these blocks.
        int previous = setNodeCreateMode(1);
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
            SystemVariableCell &cell = getSystemVariableTable()[i];
            cell.block = makeConstNode();
            setNodeName(cell.block, cell.name);
        }
        setNodeCreateMode(previous);
        setFirstPass(true);
        setRunCount(1);
        simSettings.startTime = 0;
        simSettings.timeStep = kStep;
        simSettings.stepInUse = kStep;
        simSettings.endTime = 10;
        simSettings.currentTime = 0;
        simSettings.integStage = 0;
        simSettings.integrationMethod = METHOD_EULER;
        simSettings.warnNonintegralClock = 0;
        // A fixed seed makes the random tests draw the same values on every run. The cached normal
        // value is dropped as well, so that nothing drawn by an earlier test gets into the
        // sequence.
        mtSeed(4711);
        clearNormalPairCache();
        cintResetAll();
        // Taking the pulse requests empties them; the values themselves are not used. A request
        // left by an earlier test would make a later check for "no request" fail.
        double ignored;
        takePulseTimeRequest(&ignored);
        takePulseOffset(&ignored);
    }

    void TearDown() override {
        // A string output owns memory, so it is freed before the base fixture takes the blocks
        // down. The type is then set to a number so that nobody takes the freed output for a
        // string.
        for (Node *node : stringBlocks) {
            freeSignalString(&node->output);
            node->output.type = T_DOUBLE;
        }
        // Removes the fake clocks and the solver queries, which are shared by the process and
        // would otherwise reach later tests.
        setProducerClocks(nullptr, nullptr);
        producerSolverQueries() = ProducerSolverQueries{};
        cintResetAll();
        EngineBlockTest::TearDown();
        // The system variable blocks were made by this fixture and are deleted by it, after the
        // base teardown. The cells are set to null so that the table doesn't keep pointers to
        // deleted blocks.
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
            SystemVariableCell &cell = getSystemVariableTable()[i];
            deleteNode(cell.block, 0);
            cell.block = nullptr;
        }
    }

    static void setFirstPass(bool on) {
        setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), on ? 1 : 0);
    }
    static void setRunCount(int runs) {
        setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), runs);
    }

    // A block of the type with its working and entered parameters set.
    Node *block(const char *typeName, std::initializer_list<double> params = {}) {
        Node *node = make(typeName);
        // `params` holds the working values first and the entered values after them. With three
        // parameters, the first one is at index 0 and again at index 3. Both are set, so the block
        // can be stepped without a start. Parameters not given keep what make() gave them.
        int count = getNodeParamCount(node);
        int n = 0;
        for (double value : params) {
            EXPECT_LT(n, count) << typeName;
            node->params[n] = value;
            node->params[count + n] = value;
            ++n;
        }
        return node;
    }

    static void setText(Node *node, const char *text) {
        // The block owns its text, so the old one is freed and the new one is copied. The caller
        // may therefore pass the characters of a temporary string.
        gfreeIfSet(node->text);
        node->text = gstrdup(text);
    }

    // The run start of the block's kind: its hook, then the default
    // treatment where the hook asks for it.
    static void start(Node *node) {
        // A kind without a start hook gets the default treatment directly, which is loading the
        // working parameters. A kind with a hook gets it when the hook answers START_THEN_DEFAULT.
        const KindRunHooks &hooks = getKindRunHooks(node->kind);
        int answer = 1;
        if (!hooks.start || hooks.start(node, &answer) == START_THEN_DEFAULT)
            loadWorkingParams(node);
    }

    static double output(Node *node) { return signalToDouble(&node->output); }

    // n draws of a random block, one step each after a first pass.
    std::vector<double> drawFrom(Node *node, size_t n) {
        std::vector<double> samples;
        // First pass is on for draw 0 alone, as in a run, because some blocks repair their
        // parameters then. Time moves a full step per draw: noise and gaussian blocks give their
        // old value again within the same step. First pass is switched back on at the end for the
        // next block.
        for (size_t i = 0; i < n; ++i) {
            setFirstPass(i == 0);
            stepAt(node, double(i) * kStep);
            samples.push_back(output(node));
        }
        setFirstPass(true);
        return samples;
    }

    bool boxSeen(const char *text) const {
        for (const std::string &box : recorder.boxes)
            if (box.find(text) != std::string::npos) return true;
        return false;
    }

    // Blocks whose output may hold a string. A test that makes one must add it here, since
    // TearDown frees the strings of these blocks and no others.
    std::vector<Node *> stringBlocks;
};

// ---- Waveforms --------------------------------------------------------------------

TEST_F(ProducerBlocksTest, WaveformsAtGivenTimes) {
    struct Case {
        const char *type;
        std::initializer_list<double> params;
        double t;
        double expected;
    };
    // The first parameter is the delay, except for ramp-like checks before it: ramp {0.5, 2} gives
    // (0 - 0.5) * 2 = -1 at time 0, and parabola {1, 2} gives 2 * (0 - 1)^2 = 2. For the periodic
    // waves the second is the frequency, and a frequency of 0 gives 0. Sawtooth {0, 1, 1} has 100
    // samples per period, so sample 50 is 50/99 and sample 99 reaches the full 1; a single sample
    // per period leaves 0.
    const Case cases[] = {
        {"ramp", {0.5, 2}, 0.0, -1.0}, // negative before the delay
        {"ramp", {0.5, 2}, 1.5, 2.0},
        {"step", {1, 3}, 0.99, 0.0},
        {"step", {1, 3}, 1.0, 3.0}, // the delay itself counts as reached
        {"step", {0, 3}, 0.0, 3.0},
        {"parabola", {1, 2}, 3.0, 8.0},
        {"parabola", {1, 2}, 0.0, 2.0},
        {"sinusoid", {0.25, 3, 2}, 1.0, 2 * std::sin(0.75 * 3)},
        {"sinusoid", {0, 3, 2}, 0.0, 0.0},
        {"squareWave", {0, 1}, 0.0, 0.0},
        {"squareWave", {0, 1}, 0.49, 0.0},
        {"squareWave", {0, 1}, 0.5, 1.0},
        {"squareWave", {0, 1}, 0.99, 1.0},
        {"squareWave", {0, 1}, 1.0, 0.0},
        {"squareWave", {0.2, 1}, 0.1, 0.0},  // before the delay
        {"squareWave", {0.2, 1}, 0.75, 1.0}, // 0.55 into the period
        {"squareWave", {0, 0}, 0.75, 0.0},
        {"triangleWave", {0, 1, 2}, 0.0, 0.0},
        {"triangleWave", {0, 1, 2}, 0.25, 1.0},
        {"triangleWave", {0, 1, 2}, 0.5, 2.0},
        {"triangleWave", {0, 1, 2}, 0.75, 1.0},
        {"triangleWave", {1, 1, 2}, 0.5, 0.0},
        {"triangleWave", {0, 0, 2}, 0.5, 0.0},
        {"sawtooth", {0, 1, 1}, 0.5, 0.5 * 100 / 99},
        {"sawtooth", {0, 1, 1}, 0.99, 1.0},
        {"sawtooth", {0, 1, 1}, 1.0, 0.0},
        {"sawtooth", {0, 2, 3}, 0.49, 3.0},
        {"sawtooth", {0, 100, 1}, 0.37, 0.0}, // one sample per period
    };
    for (const Case &c : cases) {
        Node *node = block(c.type, c.params);
        stepAt(node, c.t);
        EXPECT_NEAR(output(node), c.expected, 1e-9) << c.type << " at " << c.t;
    }
}

TEST_F(ProducerBlocksTest, SawtoothReachesItsAmplitudeAtTheLastStepOfEachPeriod) {
    // A frequency of 0.5 is a period of 2 seconds, or 200 steps. In the second period, step 399
    // gives the amplitude 4 and step 400 is back at 0. The exact amplitude at the last step shows
    // that the rise is spread over 199 intervals, not 200.
    Node *node = block("sawtooth", {0, 0.5, 4});
    for (int period = 0; period < 3; ++period) {
        stepAt(node, (period * 200 + 199) * kStep);
        EXPECT_NEAR(output(node), 4.0, 1e-9) << period;
        stepAt(node, (period * 200 + 200) * kStep);
        EXPECT_NEAR(output(node), 0.0, 1e-9) << period;
    }
}

TEST_F(ProducerBlocksTest, SquareWaveStartRejectsFrequenciesTheStepCannotSample) {
    struct Case {
        double frequency;
        const char *message; // null: none
    };
    const Case cases[] = {
        {0, "Frequency must be > 0"},
        {300, "Sim time step must be <= 0.00666667"},
        {200, nullptr},
        {1, nullptr},
    };
    for (const Case &c : cases) {
        recorder.boxes.clear();
        Node *node = block("squareWave", {0, 1});
        // The block is made with frequency 1 and the text then names another, so finding the
        // text's frequency in the working parameter proves that the start read the text. This
        // holds for the rejected frequencies too: a message doesn't stop the loading.
        setText(node, ("0;" + std::to_string(c.frequency)).c_str());
        start(node);
        EXPECT_DOUBLE_EQ(*getParamPtr(node, 2), c.frequency) << "the start loads the parameters";
        if (c.message) {
            EXPECT_TRUE(boxSeen(c.message)) << c.frequency;
        } else {
            EXPECT_TRUE(recorder.boxes.empty()) << c.frequency;
        }
    }
}

// ---- Pulse train -------------------------------------------------------------------

// The steps (multiples of kStep) at which the block pulsed, over steps 0..last.
std::vector<int> pulseSteps(Node *node, int last,
                            const std::function<void(int)> &beforeStep = nullptr) {
    // Step 0 is run as the first pass and the others are not. The callback comes after that
    // setting and before the step, so it can still change the state the step will see. Each time
    // is a product rather than a running sum, which keeps rounding errors from adding up over the
    // steps.
    std::vector<int> steps;
    for (int k = 0; k <= last; ++k) {
        setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), k == 0 ? 1 : 0);
        if (beforeStep) beforeStep(k);
        stepAt(node, k * kStep);
        if (signalToDouble(&node->output) != 0) steps.push_back(k);
    }
    return steps;
}

TEST_F(ProducerBlocksTest, PulseTrainPulsesOneStepPerInterval) {
    Node *node = block("pulseTrain", {0, 0.1});
    EXPECT_EQ(node->output.type, T_INT);
    start(node);
    // One step before the start time 0, so that the first step counts as due and pulses.
    EXPECT_DOUBLE_EQ(static_cast<PulseTrainRecord *>(node->typeRecord)->lastPulseTime, -kStep);
    // An interval of 0.1 is ten steps, so steps 0 to 55 hold six pulses.
    EXPECT_EQ(pulseSteps(node, 55), (std::vector<int>{0, 10, 20, 30, 40, 50}));
    EXPECT_TRUE(recorder.boxes.empty());

    Node *delayed = block("pulseTrain", {0.25, 0.1});
    // The delay of 0.25 puts the first pulse at step 25, and the interval is then counted from
    // there.
    EXPECT_EQ(pulseSteps(delayed, 55), (std::vector<int>{25, 35, 45, 55}));
}

TEST_F(ProducerBlocksTest, PulseTrainTakesDelayAndIntervalFromItsInputs) {
    // The source blocks have no step function, so their outputs keep the values written here.
    Node *delay = makeWithStep(30, nullptr, 0, 1);
    delay->output.type = T_DOUBLE;
    delay->output.v.d = 0.05;
    Node *interval = makeWithStep(30, nullptr, 0, 1);
    interval->output.type = T_DOUBLE;
    interval->output.v.d = 0.2;

    Node *oneInput = make("pulseTrain", 1, 1);
    oneInput->params[1] = 0.1; // interval from its parameter
    link(delay, oneInput);
    // Binding comes after linking, because it is the links that tell which outputs the inputs
    // read.
    bindNodeInputs(oneInput);
    // The linked delay 0.05 gives step 5; with one input the interval 0.1 still comes from the
    // parameter, so the next pulses are ten steps apart.
    EXPECT_EQ(pulseSteps(oneInput, 30), (std::vector<int>{5, 15, 25}));

    Node *twoInputs = make("pulseTrain", 2, 1);
    link(delay, twoInputs, 1);
    link(interval, twoInputs, 2);
    bindNodeInputs(twoInputs);
    // With a second input the interval is the linked 0.2, so the pulses are twenty steps apart: 5,
    // 25, 45.
    EXPECT_EQ(pulseSteps(twoInputs, 50), (std::vector<int>{5, 25, 45}));
}

TEST_F(ProducerBlocksTest, PulseTrainShorterThanAStepPulsesEveryStepAndReportsOnce) {
    // Half a step. A pulse can't come more often than once per step, so each of the steps 0 to 5
    // pulses, and the message must appear once rather than six times.
    Node *node = block("pulseTrain", {0, 0.005});
    std::vector<int> all;
    for (int k = 0; k <= 5; ++k)
        all.push_back(k);
    EXPECT_EQ(pulseSteps(node, 5), all);
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(boxSeen("PulseTrain interval smaller than simulation step size"));

    recorder.boxes.clear();
    Node *equal = block("pulseTrain", {0, kStep});
    EXPECT_EQ(pulseSteps(equal, 5), all);
    EXPECT_TRUE(recorder.boxes.empty()) << "an interval of one step is no error";
}

TEST_F(ProducerBlocksTest, PulseTrainFirstPassChecks) {
    // 0.015 is one and a half steps, which can't be kept exactly. This is reported when
    // warnNonintegralClock is set; SetUp leaves it off.
    Node *node = block("pulseTrain", {0, 0.015});
    pulseSteps(node, 3);
    EXPECT_TRUE(recorder.boxes.empty()) << "the check is off";

    simSettings.warnNonintegralClock = 1;
    Node *checked = block("pulseTrain", {0, 0.015});
    pulseSteps(checked, 3);
    EXPECT_TRUE(boxSeen("PulseTrain interval non-integral multiple of simulation step size"));

    setRunCount(2);
    // With run count 2 the first pulse comes a full interval after the start, at step 10, where a
    // first run would also have pulsed at step 0.
    Node *later = block("pulseTrain", {0, 0.1});
    EXPECT_EQ(pulseSteps(later, 10), (std::vector<int>{10})) << "no pulse on a later run's first pass";
}

TEST_F(ProducerBlocksTest, PulseTrainGivesNoPulseInIntermediateStages) {
    // Step 10 is run as an intermediate integration stage, just when a pulse is due. The pulse is
    // dropped, not moved to step 11, and the next one keeps its place at step 20.
    Node *node = block("pulseTrain", {0, 0.1});
    std::vector<int> steps =
        pulseSteps(node, 20, [](int k) { simSettings.integStage = k == 10 ? 1 : 0; });
    EXPECT_EQ(steps, (std::vector<int>{0, 20}));
    double ignored;
    EXPECT_FALSE(takePulseTimeRequest(&ignored)) << "fixed-step runs request nothing";
}

// ---- PRBS ---------------------------------------------------------------------------

struct PrbsReference {
    int length;
    int period;
    std::vector<int> bits;
};

std::vector<PrbsReference> loadPrbsReference() {
    std::vector<PrbsReference> reference;
    // Empty lines and lines starting with # are skipped. If the file can't be opened the result is
    // empty, so a test should check the size before using an entry.
    std::ifstream file(std::string(TN_TEST_DATA) + "/variates/prbs.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PrbsReference r;
        fields >> r.length >> r.period;
        int bit;
        while (fields >> bit)
            r.bits.push_back(bit);
        reference.push_back(r);
    }
    return reference;
}

TEST_F(ProducerBlocksTest, PrbsFollowsItsDefinedSequenceForEveryRegisterLength) {
    std::vector<PrbsReference> reference = loadPrbsReference();
    ASSERT_EQ(reference.size(), 14u);
    for (const PrbsReference &r : reference) {
        // The interval is one step, so step k gives bit k, and the amplitude 2 turns a 1 bit into
        // 2.0. The register is shared by all PRBS blocks; run count 1 with a start resets it, so
        // that each length begins at its first bit.
        Node *node = block("PRBS", {double(r.length), 2, kStep});
        setRunCount(1);
        start(node);
        // Long enough to see the reference bits once and then again one whole period later.
        size_t steps = std::max(r.bits.size(), size_t(r.period) + r.bits.size());
        std::vector<double> out;
        for (size_t k = 0; k < steps; ++k) {
            stepAt(node, double(k) * kStep);
            out.push_back(output(node));
        }
        for (size_t k = 0; k < r.bits.size(); ++k)
            ASSERT_EQ(out[k], 2.0 * r.bits[k]) << "length " << r.length << " bit " << k;
        for (size_t k = 0; k < r.bits.size(); ++k)
            ASSERT_EQ(out[k + size_t(r.period)], out[k]) << "length " << r.length << " period";
    }
}

TEST_F(ProducerBlocksTest, PrbsHoldsItsRegisterLengthAndShiftsOncePerInterval) {
    struct Case {
        const char *text;
        double length;
        const char *rewritten;
    };
    // Lengths are held to 3 through 16 and cut to whole numbers: 20 becomes 16, 2 becomes 3 and
    // 7.8 becomes 7. The start writes the corrected length to the working value, the entered value
    // and the block's text, so all three agree.
    const Case cases[] = {{"20;1;0.05", 16, "16;1;0.05"}, {"2;1;0.05", 3, "3;1;0.05"},
                          {"7.8;1;0.05", 7, "7;1;0.05"}};
    for (const Case &c : cases) {
        Node *node = block("PRBS");
        setText(node, c.text);
        start(node);
        EXPECT_EQ(*getParamPtr(node, 1), c.length) << c.text;
        EXPECT_EQ(node->params[getNodeParamCount(node)], c.length) << c.text;
        EXPECT_STREQ(node->text, c.rewritten);
        EXPECT_DOUBLE_EQ(*getParamPtr(node, 3), -1.0) << "last shift before the start";
    }

    Node *node = block("PRBS");
    setText(node, "6;1;0.05");
    start(node);
    std::vector<int> shifts;
    for (int k = 0; k <= 20; ++k) {
        stepAt(node, k * kStep);
        // After the start, the third working parameter holds the time of the last shift, not the
        // interval typed in the text. The exact comparison works because stepAt() was given the
        // same product. An interval of 0.05 shifts at every fifth step.
        if (*getParamPtr(node, 3) == k * kStep) shifts.push_back(k);
    }
    EXPECT_EQ(shifts, (std::vector<int>{0, 5, 10, 15, 20}));
}

TEST_F(ProducerBlocksTest, PrbsBlocksShareOneRegisterThatLaterRunsKeep) {
    std::vector<int> bits = loadPrbsReference()[3].bits; // length 6
    Node *a = block("PRBS", {6, 1, kStep});
    Node *b = block("PRBS", {6, 1, kStep});
    start(a);
    start(b);
    // The two outputs are stored alternately. As both blocks shift the same register, a gets bits
    // 0, 2, 4 and b gets bits 1, 3, 5, which together make up the plain sequence.
    std::vector<double> seen;
    for (int k = 0; k < 10; ++k) {
        stepAt(a, k * kStep);
        seen.push_back(output(a));
        stepAt(b, k * kStep);
        seen.push_back(output(b));
    }
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(seen[k], bits[k]) << "both advance the same register, " << k;

    setRunCount(2); // a further run starts where the register stands
    getKindRunHooks(a->kind).rerun(a);
    stepAt(a, 0);
    // Twenty bits were used in the first run, so the second run goes on with bit 20.
    EXPECT_EQ(output(a), bits[seen.size()]);
    setRunCount(1);
    start(a);
    stepAt(a, 0);
    EXPECT_EQ(output(a), bits[0]) << "the first run resets it";
}

// ---- Clocks --------------------------------------------------------------------------

int64_t fakeMs = 0;
// Tests move the clock by assigning fakeMs, so no test waits for real time.
int64_t readFakeMs() {
    return fakeMs;
}
// A fixed calendar time. All seven field values differ, so a block that mixed up two fields would
// fail. Day of week 4 is printed as Thu, which means that days count from Sunday as 0.
void readFakeCalendar(DateTimeRecord *t) {
    *t = DateTimeRecord{};
    t->year = 2024;
    t->month = 2;
    t->dayOfWeek = 4;
    t->day = 9;
    t->hour = 13;
    t->minute = 5;
    t->second = 7;
}

TEST_F(ProducerBlocksTest, RealTimeCountsMillisecondsFromTheFirstPass) {
    setProducerClocks(readFakeMs, readFakeCalendar);
    Node *node = block("realTime");
    struct Case {
        int64_t start, now;
        double expected;
    };
    // The second case crosses the 32-bit limit: 0x100000010 - 0xFFFFFF00 is 0x110, or 272 ms. A
    // difference or start kept in too few bits would show here. In the third case the clock hasn't
    // moved and the result is 0.
    const Case cases[] = {{1000, 1250, 250}, {0xFFFFFF00, 0x100000010, 0x110}, {5, 5, 0}};
    for (const Case &c : cases) {
        fakeMs = c.start;
        // A first pass takes the clock reading as the new start, which lets one block serve all
        // the cases.
        setFirstPass(true);
        stepAt(node, 0);
        EXPECT_EQ(output(node), 0.0);
        fakeMs = c.now;
        setFirstPass(false);
        stepAt(node, kStep);
        EXPECT_EQ(output(node), c.expected) << c.start;
    }
}

TEST_F(ProducerBlocksTest, TimeOfDayGivesTheCalendarFields) {
    setProducerClocks(readFakeMs, readFakeCalendar);
    Node *node = block("timeOfDay");
    // The block has seven outputs, and their signals are in the shared output record. It is made
    // here if creating the block has not already done so.
    if (!sharedOutputOf(node)) makeSharedOutputRecord(node);
    stepAt(node, 0);
    // The outputs don't follow the order of the record's fields: the day of week is the seventh
    // output, after the seconds.
    const double expected[7] = {2024, 2, 9, 13, 5, 7, 4};
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(signalToDouble(getOutputSignal(node, k)), expected[k - 1]) << k;
}

TEST_F(ProducerBlocksTest, TimeStampFormatsThePatternAndStampsWhenAsked) {
    setProducerClocks(readFakeMs, readFakeCalendar);
    struct Case {
        const char *pattern;
        const char *expected;
    };
    // An empty pattern gives the same text as the full pattern in the second case. Day and month
    // numbers are padded with a space, minutes and seconds with a zero. %% gives a percent sign,
    // and an unknown code such as %q gives just its letter.
    const Case cases[] = {
        {"", "Thu Feb  9 13:05:07 2024"},
        {"%D %M %d %h:%n:%s %y", "Thu Feb  9 13:05:07 2024"},
        {"%m/%d %% %q!", " 2/ 9 % q!"},
        {"at %h", "at 13"},
    };
    for (const Case &c : cases) {
        Node *node = block("timeStamp");
        stringBlocks.push_back(node);
        auto *record = static_cast<TimeStampRecord *>(node->typeRecord);
        std::strncpy(record->pattern, c.pattern, sizeof record->pattern - 1);
        stepAt(node, 0);
        ASSERT_EQ(node->output.type, T_STRING);
        EXPECT_STREQ(node->output.v.s->text, c.expected) << c.pattern;
    }

    struct When {
        uint8_t flags;
        bool firstPass;
        int run;
        bool stamps;
    };
    // Flags 0 stamps even outside the first pass. Flags 1 stamps on the first pass of run 1 but
    // not of run 2. Flags 3 also stamps on the first pass of run 2, though not on its other steps.
    const When whens[] = {
        {0, false, 3, true},     {1, true, 1, true},      {1, false, 1, false},
        {1, true, 2, false},     {3, true, 2, true},      {3, false, 2, false},
    };
    for (const When &w : whens) {
        Node *node = block("timeStamp");
        stringBlocks.push_back(node);
        static_cast<TimeStampRecord *>(node->typeRecord)->flags = w.flags;
        setFirstPass(w.firstPass);
        setRunCount(w.run);
        stepAt(node, 0);
        // A new block has no string output, so the output type tells whether this one step made a
        // stamp.
        EXPECT_EQ(node->output.type == T_STRING, w.stamps)
            << "flags " << int(w.flags) << " first pass " << w.firstPass << " run " << w.run;
    }
}

// ---- Interactive and constant sources -----------------------------------------------

TEST_F(ProducerBlocksTest, InteractiveSourcesGiveTheirCurrentValue) {
    Node *button = block("button");
    static_cast<ButtonRecord *>(button->typeRecord)->state = 2;
    stepAt(button, 0);
    EXPECT_EQ(output(button), 2.0);

    // The first parameter is the slider's present value; the other two don't change what it puts
    // out here.
    Node *slider = block("slider", {42.5, 100, -100});
    stepAt(slider, 0);
    EXPECT_EQ(output(slider), 42.5);

    Node *dialog = block("dialogConstant");
    static_cast<DialogConstantRecord *>(dialog->typeRecord)->value = 3.75;
    dialog->output.type = T_DOUBLE;
    stepAt(dialog, 0);
    EXPECT_EQ(dialog->output.v.d, 3.75);
    // The output type decides how the value is stored: as an integer, 3.75 is cut to 3, not
    // rounded to 4.
    dialog->output.type = T_INT;
    stepAt(dialog, 0);
    EXPECT_EQ(dialog->output.v.i, 3);
}

TEST_F(ProducerBlocksTest, ConstTakesItsValueAndTypeFromItsText) {
    Node *number = block("const");
    // The text is an expression, not just a number: the start works it out and stores 5 both in
    // the output and in the first parameter.
    setText(number, "2.5*2");
    start(number);
    EXPECT_EQ(number->output.type, T_DOUBLE);
    EXPECT_EQ(number->output.v.d, 5.0);
    EXPECT_EQ(*getParamPtr(number, 1), 5.0);
    setText(number, "1.25");
    stepAt(number, kStep);
    EXPECT_EQ(number->output.v.d, 1.25) << "the step re-reads the text";

    Node *integer = block("const");
    setText(integer, "7");
    start(integer);
    // Whether a whole number gives an integer or a double output depends on the block's data type,
    // so both are accepted as long as the value is 7.
    if (integer->dataType == T_INT) {
        EXPECT_EQ(integer->output.type, T_INT);
        EXPECT_EQ(integer->output.v.i, 7);
    } else {
        EXPECT_EQ(output(integer), 7.0);
    }

    Node *text = block("const");
    stringBlocks.push_back(text);
    // Once C++ has read the literal, the block's text still holds its own escapes: a tab, a
    // newline, octal 101 (A), hex 42 (B) and a doubled backslash. The block must translate these
    // itself.
    setText(text, "\"tab\\there\\n\\101\\x42\\\\\"");
    start(text);
    ASSERT_EQ(text->output.type, T_STRING);
    EXPECT_STREQ(text->output.v.s->text, "tab\there\nAB\\");

    // The block that held a string now gets a number. Its output must change type and give 4, with
    // nothing of the string left in it.
    setText(text, "4");
    start(text);
    Node *matrix = block("const");
    setText(matrix, "[1 2 3]");
    start(matrix);
    EXPECT_EQ(matrix->output.type, T_MAT_DOUBLE) << "sized by the run, not here";

    EXPECT_EQ(text->output.type, T_INT == text->dataType ? T_INT : T_DOUBLE);
    EXPECT_EQ(output(text), 4.0) << "the string goes when the text is a number again";
}

TEST_F(ProducerBlocksTest, ComplexParametersParseAsPairs) {
    Node *node = block("const");
    setText(node, "1;( 1.5, -2e-1 );nothing");
    SIGNAL cell{};
    // Parameters count from 1 and are split at semicolons, so number 2 is the pair in brackets.
    // Spaces and exponents are accepted; the real part goes to v.d and the imaginary part to x.im.
    parseComplexParam(node, &cell, 2);
    EXPECT_EQ(cell.type, T_COMPLEX_SCALAR);
    EXPECT_EQ(cell.v.d, 1.5);
    EXPECT_EQ(cell.x.im, -0.2);

    cell = SIGNAL{};
    // Both parts are filled with 9 first, so the zeros checked below must have been written by the
    // parser. "nothing" is no pair and still gives a complex zero.
    cell.v.d = 9;
    cell.x.im = 9;
    parseComplexParam(node, &cell, 3);
    EXPECT_EQ(cell.type, T_COMPLEX_SCALAR);
    EXPECT_EQ(cell.v.d, 0.0);
    EXPECT_EQ(cell.x.im, 0.0);
    parseComplexParam(node, &cell, 7);
    EXPECT_EQ(cell.v.d, 0.0);
}

// ---- Random generators -----------------------------------------------------------------

TEST_F(ProducerBlocksTest, RandomBlocksFollowTheirDistributions) {
    const double pi = 3.141592653589793;
    struct Case {
        const char *type;
        std::initializer_list<double> params;
        std::function<double(double)> cdf;
    };
    // Each function gives the probability of a value up to x. Erlang {3, 2} is shape 3 and rate 2,
    // while the second gamma parameter is a scale: 0.5 gives the factor 2 in the exponent.
    // Unusable shapes count as 1, so gamma {-3, 2} is an exponential with mean 2 and beta {-1, -1}
    // is uniform. For rayleigh {1.5} the divisor is 2 * 1.5^2 = 4.5.
    const Case cases[] = {
        {"noise", {0}, [](double x) { return std::clamp(x, 0.0, 1.0); }},
        {"gaussian", {1, 2}, [](double x) { return 0.5 * std::erfc(-(x - 1) / (2 * std::sqrt(2.0))); }},
        {"cauchy", {1, 0.5}, [pi](double x) { return 0.5 + std::atan((x - 1) / 0.5) / pi; }},
        {"erlang",
         {3, 2},
         [](double x) { return x <= 0 ? 0 : 1 - std::exp(-2 * x) * (1 + 2 * x + 2 * x * x); }},
        {"gamma", {2, 0.5}, [](double x) { return x <= 0 ? 0 : 1 - std::exp(-2 * x) * (1 + 2 * x); }},
        {"gamma", {-3, 2}, [](double x) { return x <= 0 ? 0 : 1 - std::exp(-x / 2); }},
        {"beta", {-1, -1}, [](double x) { return std::clamp(x, 0.0, 1.0); }},
        {"beta", {2, 2}, [](double x) { return 3 * x * x - 2 * x * x * x; }},
        {"pareto", {2, 3}, [](double x) { return x < 2 ? 0 : 1 - std::pow(2 / x, 3); }},
        {"rayleigh", {1.5}, [](double x) { return x <= 0 ? 0 : 1 - std::exp(-x * x / 4.5); }},
        {"triangular",
         {0, 0.25, 1},
         [](double x) {
             if (x <= 0) return 0.0;
             if (x >= 1) return 1.0;
             // The two branches meet at the peak: at x = 0.25 both give 0.25.
             return x < 0.25 ? x * x / 0.25 : 1 - (1 - x) * (1 - x) / 0.75;
         }},
        {"weibull", {1.5, 2}, [](double x) { return x <= 0 ? 0 : 1 - std::exp(-std::pow(x / 2, 1.5)); }},
    };
    for (const Case &c : cases) {
        Node *node = block(c.type, c.params);
        std::vector<double> samples = drawFrom(node, 5000);
        for (double x : samples)
            ASSERT_TRUE(std::isfinite(x)) << c.type;
        // Compares the largest gap between the sampled and the exact distribution with the limit
        // for 5000 samples. The fixed seed makes the outcome repeatable, so a failure points to a
        // change in the generator or in the order of draws.
        EXPECT_LT(ksDistance(samples, c.cdf), ksCritical(samples.size())) << c.type;
    }
}

TEST_F(ProducerBlocksTest, RandomDrawsStayFiniteOverManyDraws) {
    struct Case {
        const char *type;
        std::initializer_list<double> params;
    };
    // These parameters push the formulas to their edges. A product of 2000 uniform numbers is
    // around e^-2000, far below the smallest double, so its logarithm would be infinite if it were
    // formed in one go. Pareto {1, 0} has a shape of 0 and depends on the repair in the first
    // pass.
    const Case cases[] = {
        {"gaussian", {0, 1}},   {"erlang", {1, 1}},  {"erlang", {2000, 1}}, // long products
        {"weibull", {0.5, 1}},  {"weibull", {3, 1}}, {"pareto", {1, 0.5}},
        {"pareto", {1, 0}},     {"cauchy", {0, 1}},  {"rayleigh", {1}},
    };
    for (const Case &c : cases) {
        Node *node = block(c.type, c.params);
        // An erlang block with a large shape needs many factors per draw, so it gets 200 draws
        // instead of 100000 to keep the test short.
        size_t n = std::strcmp(c.type, "erlang") == 0 && *(c.params.begin()) > 1 ? 200 : 100000;
        for (size_t i = 0; i < n; ++i) {
            setFirstPass(i == 0);
            simSettings.currentTime = double(i) * kStep;
            stepAt(node, simSettings.currentTime);
            ASSERT_TRUE(std::isfinite(output(node))) << c.type << " draw " << i;
        }
    }
}

TEST_F(ProducerBlocksTest, NoiseAndGaussianSampleOncePerStepAfterTheirDelay) {
    // The second parameter is the time of the last sample. Set far in the past, it makes a sample
    // due as soon as the delay of 0.05 is reached.
    Node *noise = block("noise", {0.05, -1e38});
    stepAt(noise, 0.04);
    EXPECT_EQ(output(noise), 0.0) << "nothing before the delay";
    stepAt(noise, 0.05);
    double first = output(noise);
    EXPECT_GT(first, 0.0);
    EXPECT_DOUBLE_EQ(*getParamPtr(noise, 2), 0.05);
    stepAt(noise, 0.055); // within the same step
    EXPECT_EQ(output(noise), first);
    simSettings.integStage = 1;
    // A new sample is due at 0.06, but the integration stage is not 0, so the old value stays. The
    // same time with stage 0 then draws a new one.
    stepAt(noise, 0.06);
    EXPECT_EQ(output(noise), first) << "no sample in an intermediate stage";
    simSettings.integStage = 0;
    stepAt(noise, 0.06);
    EXPECT_NE(output(noise), first);

    // With a spread of 0 the result is exactly the mean, so the output can be compared without
    // knowing the draw. The third parameter must then hold the sample time 0.
    Node *gaussian = block("gaussian", {10, 0, -1e38});
    stepAt(gaussian, 0);
    EXPECT_EQ(output(gaussian), 10.0);
    EXPECT_EQ(*getParamPtr(gaussian, 3), 0.0);
}

TEST_F(ProducerBlocksTest, FirstPassRepairsUnusableParameters) {
    struct Case {
        const char *type;
        std::initializer_list<double> params;
        std::initializer_list<double> repaired; // working values after the first pass
    };
    // A shape of 0 or below becomes 1 for erlang and 0.5 for pareto, but a fractional erlang shape
    // such as 2.7 is kept. For triangular, a peak not above the minimum moves to minimum + 0.5,
    // and then a maximum below the peak moves to peak + 0.5: {1, 0.5, 0.2} becomes {1, 1.5, 2}.
    // The order matters, as the maximum is judged by the repaired peak.
    const Case cases[] = {
        {"erlang", {0, -1}, {1, 0.5}},
        {"erlang", {2.7, 3}, {2.7, 3}},
        {"pareto", {0, 0}, {0.5, 0.5}},
        {"pareto", {-2, 1}, {0.5, 1}},
        {"triangular", {0, 0, 1}, {0, 0.5, 1}},
        {"triangular", {0, 0.5, 0.2}, {0, 0.5, 1.0}},
        {"triangular", {1, 0.5, 0.2}, {1, 1.5, 2.0}},
    };
    for (const Case &c : cases) {
        Node *node = block(c.type, c.params);
        setFirstPass(true);
        stepAt(node, 0);
        EXPECT_TRUE(std::isfinite(output(node))) << c.type;
        int n = 1;
        for (double expected : c.repaired)
            EXPECT_DOUBLE_EQ(*getParamPtr(node, n++), expected) << c.type;
    }

    // Outside the first pass nothing is rewritten.
    Node *later = block("erlang", {0, -1});
    // The same parameters as the first case, but the shape stays 0 because the repair belongs to
    // the first pass.
    setFirstPass(false);
    stepAt(later, 0);
    EXPECT_EQ(*getParamPtr(later, 1), 0.0);
}

TEST_F(ProducerBlocksTest, ParetoDrawsFromTheRepairedShapeAtOnce) {
    // A pareto draw divides by the shape, so a shape of 0 must be repaired before the draw of that
    // same step, not after it. No draw can fall below the minimum, which is 1 here.
    Node *node = block("pareto", {1, 0});
    setFirstPass(true);
    stepAt(node, 0);
    EXPECT_TRUE(std::isfinite(output(node)));
    EXPECT_GE(output(node), 1.0);
}

// ---- Optimization sources ----------------------------------------------------------------

int solverIterationValue = 0;
// These values are at namespace scope so that the query lambdas in the test can read them without
// capturing anything.
int optimizationRunningValue = 0;
int optimizerRunsValue = 0;

TEST_F(ProducerBlocksTest, UnknownsTakeTheirStartingGuessOnTheFirstPassOnly) {
    producerSolverQueries().solverIteration = [] { return solverIterationValue; };
    producerSolverQueries().optimizationRunning = [] { return optimizationRunningValue; };
    producerSolverQueries().optimizerRunCount = [] { return optimizerRunsValue; };
    solverIterationValue = optimizationRunningValue = optimizerRunsValue = 0;

    Node *guess = makeWithStep(30, nullptr, 0, 1);
    guess->output.type = T_DOUBLE;
    guess->output.v.d = 2.5;

    Node *unknown = block("unknown");
    link(guess, unknown);
    bindNodeInputs(unknown);
    stepAt(unknown, 0);
    EXPECT_EQ(output(unknown), 2.5);
    // Stands for a value written by the solver between two steps; the block must leave it alone
    // from now on.
    unknown->output.v.d = 9;
    setFirstPass(false);
    stepAt(unknown, kStep);
    EXPECT_EQ(output(unknown), 9.0) << "the solver owns it after the first pass";
    setFirstPass(true);
    solverIterationValue = 1;
    stepAt(unknown, 0);
    EXPECT_EQ(output(unknown), 9.0) << "nor while the solver iterates";
    solverIterationValue = 0;

    // Starts at 0 with very wide limits. The first step finds no value set yet and takes the
    // linked guess 2.5.
    Node *parameter = block("parameterUnknown", {0, 1e30, -1e30});
    link(guess, parameter);
    bindNodeInputs(parameter);
    stepAt(parameter, 0);
    EXPECT_EQ(output(parameter), 2.5);
    parameter->output.v.d = 4;
    stepAt(parameter, 0);
    EXPECT_EQ(output(parameter), 4.0) << "a value already set stays without an optimization";

    // In the first optimizer run the block starts from the guess again, so 4 gives way to 2.5. The
    // parameters are also read anew from the text, which is why the second one becomes 10 instead
    // of 1e30.
    optimizationRunningValue = 1;
    optimizerRunsValue = 1;
    setText(parameter, "3;10;-10");
    stepAt(parameter, 0);
    EXPECT_EQ(output(parameter), 2.5);
    EXPECT_EQ(*getParamPtr(parameter, 2), 10.0) << "working parameters reloaded";
    parameter->output.v.d = 4;
    // From the second optimizer run on, a first pass must not go back to the guess, or each run
    // would undo what the optimizer had just chosen.
    optimizerRunsValue = 2;
    stepAt(parameter, 0);
    EXPECT_EQ(output(parameter), 4.0) << "later optimizer runs keep the optimizer's value";
}

} // namespace
