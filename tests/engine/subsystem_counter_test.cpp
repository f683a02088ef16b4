// A counter (a unit delay and a sum feeding it back) inside a subsystem
// compound counts as the same blocks do at the top level: 1, 2, 3, ... on
// the compound's samples, whether the compound runs at the run's step, at
// twice or at half of it, or is enabled. Its first pass used to drop the
// sample the run start took, so that it counted 1, 1, 2, 3.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using runtest::RunFixture;

// The counter's value at each sample instant: inside the compound and as
// a reader of the top level sees its output.
std::vector<std::pair<double, double>> inside, outside;

void record(std::vector<std::pair<double, double>> &to, Node *node) {
    double v = getInputValue(node, 1);
    node->output.v.d = v;
    if (simSettings.integStage != 0) return;
    // The run start evaluates the first instant before its pass does.
    if (!to.empty() && to.back().first == simSettings.currentTime)
        to.back().second = v;
    else
        to.emplace_back(simSettings.currentTime, v);
}
void recordInside(Node *node) { record(inside, node); }
void recordOutside(Node *node) { record(outside, node); }

class SubsystemCounterTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        inside.clear();
        outside.clear();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }

    // count = last + 1, last the unit delay of count; a probe reads count.
    // Returns the blocks to put in a compound.
    std::vector<Node *> counter(bool withStates) {
        Node *one = makeCatalogueBlock("const", nullptr);
        setNodeParam(one, 1, 1);
        Node *sum = makeCatalogueBlock("summingJunction", nullptr);
        Node *last = makeCatalogueBlock("unitDelay", nullptr);
        wire(one, last, 1);
        wire(sum, last, 2);
        wire(last, sum, 1);
        wire(one, sum, 2);
        Node *probe = makeTestBlock(recordInside, 1, 1);
        wire(sum, probe);
        Node *shown = makeCatalogueBlock("display", nullptr);
        wire(probe, shown);
        std::vector<Node *> members{one, sum, last, probe, shown};
        if (withStates) {
            // An integrator gives the compound states of its own.
            Node *area = makeCatalogueBlock("integrator", nullptr);
            wire(one, area);
            Node *areaShown = makeCatalogueBlock("display", nullptr);
            wire(area, areaShown);
            members.push_back(area);
            members.push_back(areaShown);
        }
        return members;
    }

    void run(double step, double end) {
        simSettings.startTime = 0;
        simSettings.timeStep = simSettings.stepInUse = step;
        simSettings.endTime = end;
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    }
};

TEST_F(SubsystemCounterTest, ACompoundCountsAsTheTopLevelDoesOnItsSamples) {
    const double runStep = 0.01, end = 0.2;
    const struct {
        const char *name;
        double ratio; // the compound's step over the run's; 0: no own step
        bool enabled;
        bool withStates;
        bool nested = false; // inside an enabled compound of the run's step
    } cases[] = {
        {"at the run's step", 1, false, false}, {"twice the run's step", 2, false, false},
        {"half the run's step", 0.5, false, false}, {"enabled", 0, true, false},
        {"enabled at twice the step", 2, true, false}, {"with states", 1, false, true},
        {"with states at half the step", 0.5, false, true},
        {"nested at twice the step", 2, false, false, true},
        {"nested at half the step", 0.5, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double local = c.ratio > 0 ? runStep * c.ratio : runStep;
        // The reference: the same blocks at the top level, run at the step
        // the compound takes.
        counter(c.withStates);
        run(local, end);
        std::vector<std::pair<double, double>> reference = inside;
        ASSERT_GT(reference.size(), 5u);
        for (size_t k = 0; k < reference.size(); ++k)
            ASSERT_DOUBLE_EQ(reference[k].second, double(k + 1)) << "top level, sample " << k;
        TearDown();
        SetUp();

        std::vector<Node *> members = counter(c.withStates);
        // A reader of the top level: the sum's output leaves the compound.
        Node *reader = makeTestBlock(recordOutside, 1, 1);
        wire(members[1], reader);
        wire(reader, makeCatalogueBlock("display", nullptr));
        Node *compound = compoundOf(members);
        ASSERT_NE(compound, nullptr);
        if (c.enabled) {
            addEnableTab(compound);
            Node *on = makeCatalogueBlock("const", nullptr);
            setNodeParam(on, 1, 1);
            nodeConnect(on, 1, 0, compound, 0, 1);
        }
        if (c.ratio > 0) {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, local);
        }
        if (c.nested) {
            Node *outer = compoundOf({compound});
            ASSERT_NE(outer, nullptr);
            addEnableTab(outer);
            Node *on = makeCatalogueBlock("const", nullptr);
            setNodeParam(on, 1, 1);
            nodeConnect(on, 1, 0, outer, 0, 1);
        }
        run(runStep, end);
        ASSERT_GE(inside.size(), reference.size() - 1);
        for (size_t k = 0; k < reference.size() && k < inside.size(); ++k) {
            EXPECT_NEAR(inside[k].first, reference[k].first, 1e-9) << "sample " << k;
            EXPECT_DOUBLE_EQ(inside[k].second, reference[k].second) << "sample " << k;
        }
        // At the run's step or slower the top level reads the count of the
        // compound's last sample.
        if (c.ratio >= 1 || c.enabled) {
            ASSERT_GT(outside.size(), 5u);
            for (const auto &[t, v] : outside) {
                double samples = std::floor(t / local + 1e-6) + 1;
                EXPECT_DOUBLE_EQ(v, samples) << "read at " << t;
            }
        }
        TearDown();
        SetUp();
    }
}

// A compound inside one enabled by a pulse train runs with the outer one's
// passes only: its counter counts 1, 2, 3 at the pulses, whether its own
// step is the run's or twice it (a local step always passed between two
// pulses). It used to be stepped at every step while the outer one was off.
TEST_F(SubsystemCounterTest, ACompoundInsideADisabledOneDoesNotRun) {
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        Node *compound = compoundOf(counter(false));
        ASSERT_NE(compound, nullptr);
        static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
        setCompoundLocalStep(compound, 0.01 * ratio);
        Node *outer = compoundOf({compound});
        ASSERT_NE(outer, nullptr);
        addEnableTab(outer);
        Node *pulses = makeCatalogueBlock("pulseTrain", nullptr);
        setNodeParam(pulses, 1, 0.03);
        setNodeParam(pulses, 2, 0.07);
        nodeConnect(pulses, 1, 0, outer, 0, 1);
        run(0.01, 0.3);
        ASSERT_EQ(inside.size(), 4u);
        for (size_t k = 0; k < inside.size(); ++k) {
            EXPECT_NEAR(inside[k].first, 0.03 + 0.07 * double(k), 1e-9) << k;
            EXPECT_DOUBLE_EQ(inside[k].second, double(k + 1)) << k;
        }
        TearDown();
        SetUp();
    }
}

// The stage each pass of a compound ran in, in order.
std::vector<int> passStages;
void recordStage(Node *node) {
    node->output.v.d = getInputValue(node, 1);
    passStages.push_back(simSettings.integStage);
}

// A compound at half the run's step, read by an integrator of the top
// level under Runge-Kutta 4: each stage evaluates it once, at the stage's
// time, with its states as they stand (they move a local step at a time
// between the sample instants). It took three or four passes, from the
// stage's time to a step after it, so that a time delay inside resized its
// ring by the delays of times beyond the step.
TEST_F(SubsystemCounterTest, EachStageEvaluatesItOnce) {
    Node *wave = makeCatalogueBlock("sinusoid", nullptr);
    Node *probe = makeTestBlock(recordStage, 1, 1);
    wire(wave, probe);
    Node *compound = compoundOf({wave, probe});
    ASSERT_NE(compound, nullptr);
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
    setCompoundLocalStep(compound, 0.005);
    Node *area = makeCatalogueBlock("integrator", nullptr);
    wire(probe, area);
    wire(area, makeCatalogueBlock("display", nullptr));
    simSettings.integrationMethod = METHOD_RK4;
    passStages.clear();
    run(0.01, 0.1);
    // Runs of passes in one stage after the first instant's.
    std::vector<std::pair<int, int>> runs;
    for (int stage : passStages)
        if (!runs.empty() && runs.back().first == stage)
            ++runs.back().second;
        else
            runs.emplace_back(stage, 1);
    int staged = 0;
    for (const auto &[stage, passes] : runs)
        if (stage != 0) {
            ++staged;
            EXPECT_EQ(passes, 1) << "stage " << stage;
        }
    EXPECT_GT(staged, 10);
}

} // namespace
