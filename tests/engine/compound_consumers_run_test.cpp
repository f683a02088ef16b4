// Consumers inside compounds under multi-stage methods: they run with
// their compound's pass at the sample instant and see its values there, as
// the consumers of the top level do, not those of the method's last stage.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/type_records.h"

#include <map>
#include <utility>
#include <vector>

namespace {

using runtest::RunFixture;

// Per sink block: (time, input) of every run.
std::map<const Node *, std::vector<std::pair<double, double>>> consumed;
void recordInput(Node *node) {
    consumed[node].emplace_back(simSettings.currentTime, getInputValue(node, 1));
}

class CompoundConsumersRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        consumed.clear();
        simSettings.startTime = 0;
        simSettings.endTime = 0.2;
        simSettings.timeStep = simSettings.stepInUse = 0.01;
        AppOptions |= AO_NO_END_MESSAGE;
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
    Node *recorder() { return makeTestBlock(recordInput, 1, 0); }
};

TEST_F(CompoundConsumersRunTest, InsideAndOutsideAnExportSeesTheSampleInstantsValues) {
    const struct {
        const char *name;
        int method;
        bool enabled; // else its own step, the run's
    } cases[] = {{"enabled euler", METHOD_EULER, true}, {"enabled rk2", METHOD_RK2, true},
                 {"enabled rk4", METHOD_RK4, true},     {"own step rk2", METHOD_RK2, false},
                 {"own step rk4", METHOD_RK4, false}};
    for (const auto &[name, method, enabled] : cases) {
        SCOPED_TRACE(name);
        // An integrator of 1 of the top level (the run's states), read by
        // a recorder outside and by one in the compound.
        Node *one = makeCatalogueBlock("const", nullptr);
        setNodeParam(one, 1, 1);
        Node *integ = makeCatalogueBlock("integrator", nullptr);
        wire(one, integ);
        Node *inner = recorder(), *top = recorder();
        wire(integ, inner);
        wire(integ, top);
        Node *compound = compoundOf({inner});
        ASSERT_NE(compound, nullptr);
        if (enabled) {
            addEnableTab(compound);
            Node *on = makeCatalogueBlock("const", nullptr);
            setNodeParam(on, 1, 1);
            nodeConnect(on, 1, 0, compound, 0, 1);
        } else {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, 0.01);
        }
        simSettings.integrationMethod = int16_t(method);
        startSimulation();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();

        const auto &outside = consumed[top];
        const auto &within = consumed[inner];
        ASSERT_GT(outside.size(), 10u);
        // The same rows, but for the last instant, where the run ends
        // before its compounds' consumers.
        ASSERT_GE(within.size() + 1, outside.size());
        ASSERT_LE(within.size(), outside.size());
        for (const auto &[t, v] : outside)
            EXPECT_NEAR(v, t, 1e-9) << "outside at " << t;
        for (size_t k = 0; k < within.size(); ++k) {
            EXPECT_NEAR(within[k].first, outside[k].first, 1e-12) << k;
            EXPECT_NEAR(within[k].second, outside[k].second, 1e-12) << "at " << outside[k].first;
        }
        TearDown();
        SetUp();
    }
}

} // namespace
