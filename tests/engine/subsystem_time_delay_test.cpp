// Time delays and transfer functions inside compounds with their own step:
// the delay a run shows equals the delay set, counted on the compound's
// samples, and a lag follows its response, whether the compound runs slower
// or faster than the run.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using runtest::RunFixture;

// What the block after the delay saw at each sample instant of its compound.
std::vector<std::pair<double, double>> seen;

void recordInput(Node *node) {
    double v = getInputValue(node, 1);
    node->output.v.d = v;
    if (simSettings.integStage != 0) return;
    // The run start evaluates the first instant before its pass does.
    if (!seen.empty() && seen.back().first == simSettings.currentTime)
        seen.back().second = v;
    else
        seen.emplace_back(simSettings.currentTime, v);
}

class SubsystemTimeDelayTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        seen.clear();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
};

TEST_F(SubsystemTimeDelayTest, TheDelayEqualsItsSettingOnTheCompoundsSamples) {
    const struct {
        double localStep, delay;
    } cases[] = {{0.02, 0.02}, {0.02, 0.04}, {0.02, 0.06}, {0.005, 0.01}, {0.005, 0.02}};
    for (const auto &c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.localStep) + " delay " + std::to_string(c.delay));
        simSettings.timeStep = simSettings.stepInUse = 0.01;
        simSettings.endTime = 0.3;
        Node *time = makeCatalogueBlock("ramp", nullptr);
        setNodeParam(time, 1, 0);
        setNodeParam(time, 2, 1);
        Node *delay = makeCatalogueBlock("const", nullptr);
        setNodeParam(delay, 1, c.delay);
        Node *ring = makeCatalogueBlock("timeDelay", nullptr);
        setNodeParam(ring, 1, -1);
        setNodeParam(ring, 2, 100);
        wire(delay, ring, 1);
        wire(time, ring, 2);
        Node *probe = makeTestBlock(recordInput, 1, 1);
        wire(ring, probe);
        Node *shown = makeCatalogueBlock("display", nullptr);
        wire(probe, shown);
        Node *compound = compoundOf({time, delay, ring, probe, shown});
        static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
        setCompoundLocalStep(compound, c.localStep);
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
        ASSERT_GT(seen.size(), 10u);
        // Its samples follow each other a local step apart.
        for (size_t k = 1; k < seen.size(); ++k)
            EXPECT_NEAR(seen[k].first - seen[k - 1].first, c.localStep, 1e-9) << k;
        // The ramp's value of a delay ago; the first sample was the initial
        // output's.
        for (const auto &[t, v] : seen)
            EXPECT_NEAR(v, t < c.delay + 1e-9 ? -1.0 : t - c.delay, 1e-9) << "at " << t;
        TearDown();
        SetUp();
    }
}

// A unit step through 1/(s+1): at each sample of the compound the lag
// shows 1 - exp(-t), the zero-order hold being exact for a constant input.
TEST_F(SubsystemTimeDelayTest, ALagFollowsItsResponseOnTheCompoundsSamples) {
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() /
                    ("tn_subsystem_lag_" + std::to_string(::getpid()) + ".tnx");
    std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.3\n"
                           "PP=0.01\nPI=170\nPc=2\n"
                           "N.1=\"const\"(1)@16x16\n"
                           "N.2=\"transferFunction\"@100x16\nn=\"lag\"\nXg=1\nXn=1 \nXd=1 1 \n"
                           "G.0=1,2,\nI.2.i1=1.o1\ncEOF\n";
    for (double localStep : {0.02, 0.005}) {
        SCOPED_TRACE("step " + std::to_string(localStep));
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        Node *one = getNodeFromID(1), *lag = getNodeFromID(2);
        ASSERT_TRUE(one && lag);
        Node *probe = makeTestBlock(recordInput, 1, 1);
        wire(lag, probe);
        Node *shown = makeCatalogueBlock("display", nullptr);
        wire(probe, shown);
        Node *compound = compoundOf({one, lag, probe, shown});
        static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
        setCompoundLocalStep(compound, localStep);
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
        ASSERT_GT(seen.size(), 10u);
        for (size_t k = 1; k < seen.size(); ++k)
            EXPECT_NEAR(seen[k].first - seen[k - 1].first, localStep, 1e-9) << k;
        for (const auto &[t, v] : seen)
            EXPECT_NEAR(v, 1 - std::exp(-t), 1e-9) << "at " << t;
        TearDown();
        SetUp();
    }
    fs::remove(path);
}

// A lag of a sine inside a compound, under methods whose stages evaluate
// the compound again before its transfer functions move: on the compound's
// samples it shows what the same blocks show at the top level, run at the
// compound's step. It used to take its input as the last stage left it
// (under Runge-Kutta 4 the sine of a step later).
TEST_F(SubsystemTimeDelayTest, ALagTakesItsInputAtTheSampleInstantUnderStages) {
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() /
                    ("tn_subsystem_lag_stages_" + std::to_string(::getpid()) + ".tnx");
    auto write = [&](double step, int method) {
        // An integrator of the top level gives the run its stages.
        std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.3\n"
                               "PP=" << step << "\nPI=" << method << "\nPc=4\n"
                               "N.1=\"sinusoid\"(0,3,1.5)@16x16\n"
                               "N.2=\"transferFunction\"@100x16\nn=\"lag\"\nXg=2\nXn=1 \nXd=1 .5 2 \n"
                               "N.3=\"integrator\"(0,0,0)@100x80\nN.4=\"display\"@200x80\n"
                               "G.0=1,2,3,4,\nI.2.i1=1.o1\nI.3.i1=1.o1\nI.4.i1=3.o1\ncEOF\n";
    };
    const struct {
        const char *name;
        double localStep; // 0: enabled, at the run's step
        int method;
    } cases[] = {{"enabled rk4", 0, METHOD_RK4},     {"enabled rk2", 0, METHOD_RK2},
                 {"twice rk4", 0.02, METHOD_RK4},    {"half rk4", 0.005, METHOD_RK4},
                 {"twice trapezoidal", 0.02, METHOD_TRAPEZOIDAL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double step = c.localStep > 0 ? c.localStep : 0.01;
        auto probeLag = [&] {
            Node *probe = makeTestBlock(recordInput, 1, 1);
            wire(getNodeFromID(2), probe);
            Node *shown = makeCatalogueBlock("display", nullptr);
            wire(probe, shown);
            return std::vector<Node *>{getNodeFromID(1), getNodeFromID(2), probe, shown};
        };
        write(step, c.method);
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        probeLag();
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        std::vector<std::pair<double, double>> reference = seen;
        ASSERT_GT(reference.size(), 10u);
        TearDown();
        SetUp();

        write(0.01, c.method);
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        Node *compound = compoundOf(probeLag());
        ASSERT_NE(compound, nullptr);
        if (c.localStep > 0) {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, c.localStep);
        } else {
            addEnableTab(compound);
            Node *on = makeCatalogueBlock("const", nullptr);
            setNodeParam(on, 1, 1);
            nodeConnect(on, 1, 0, compound, 0, 1);
        }
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
        ASSERT_GE(seen.size(), reference.size() - 1);
        for (size_t k = 0; k < seen.size() && k < reference.size(); ++k) {
            EXPECT_NEAR(seen[k].first, reference[k].first, 1e-9) << k;
            EXPECT_NEAR(seen[k].second, reference[k].second, 1e-12) << "at " << seen[k].first;
        }
        TearDown();
        SetUp();
    }
    fs::remove(path);
}

// A plug-in block with state (the test library's latch, the input of the
// sample before) in a compound of twice the run's step: its state moves
// once after each of the compound's samples, and the compound's display runs
// at those samples only, with their values (asking whether the compound was
// due for the state call used to move its activation, running the display
// once more between with the values of the sample before).
std::vector<std::pair<double, double>> shownLatch, shownRamp;

void recordDisplay(Node *block) {
    // Only the compound's display shows two signals.
    if (block->inputs.count < 2) return;
    shownRamp.emplace_back(simSettings.currentTime, getInputValue(block, 1));
    shownLatch.emplace_back(simSettings.currentTime, getInputValue(block, 2));
}

TEST_F(SubsystemTimeDelayTest, APluginsStateMovesOnceAfterEachCompoundSample) {
    namespace fs = std::filesystem;
    // Under methods with stages (an integrator of the top level reads the
    // latch and a display the integrator, so that the stages evaluate the
    // compound again) the latch takes the sine of the sample instant, not
    // the one the last stage left (it used to move after the stages).
    const struct {
        int method;
        double localStep; // 0: enabled, at the run's step
    } cases[] = {{METHOD_EULER, 0.02}, {METHOD_RK4, 0.02}, {METHOD_RK4, 0}, {METHOD_RK2, 0}};
    for (const auto &[method, localStep] : cases) {
        SCOPED_TRACE("method " + std::to_string(method) + " step " + std::to_string(localStep));
        double step = localStep > 0 ? localStep : 0.01;
        installPluginBlockHooks();
        fs::path ini = fs::temp_directory_path() /
                       ("tn_subsystem_latch_" + std::to_string(::getpid()) + ".ini");
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS
                           << "\naddons70=tncgblock\n";
        setIniPath(ini.string());
        loadAddonDlls();
        fs::path path = ini;
        path.replace_extension(".tnx");
        std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.2\n"
                               "PP=0.01\nPI=" << method << "\nPc=5\n"
                               "N.1=\"sinusoid\"(0,5,1)@16x16\n"
                               "N.2=\"tncgblock.tcgLatch\"@100x16\nn=\"tncgblock.tcgLatch\"\n"
                               "N.3=\"display\"@200x16#2,0\n"
                               "N.4=\"integrator\"(0,0,0)@100x80\nN.5=\"display\"@200x80\n"
                               "G.0=1,2,3,4,5,\nI.2.i1=1.o1\nI.3.i1=1.o1\nI.3.i2=2.o1\n"
                               "I.4.i1=2.o1\nI.5.i1=4.o1\ncEOF\n";
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        Node *wave = getNodeFromID(1), *latch = getNodeFromID(2), *display = getNodeFromID(3);
        ASSERT_TRUE(wave && latch && display);
        ASSERT_EQ(latch->kind, KIND_USER_DLL);
        Node *compound = compoundOf({wave, latch, display});
        if (localStep > 0) {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, localStep);
        } else {
            addEnableTab(compound);
            Node *on = makeCatalogueBlock("const", nullptr);
            setNodeParam(on, 1, 1);
            nodeConnect(on, 1, 0, compound, 0, 1);
        }
        NodeStepFn displayStep = display->genInfo->step;
        bindStepFunction("display", recordDisplay);
        shownLatch.clear();
        shownRamp.clear();
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        bindStepFunction("display", displayStep);
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        setIniPath("");
        fs::remove(ini);
        fs::remove(path);
        ASSERT_GT(shownRamp.size(), 5u);
        ASSERT_EQ(shownLatch.size(), shownRamp.size());
        for (size_t k = 0; k < shownRamp.size(); ++k) {
            // The display of the compound's sample k, taken at k steps.
            EXPECT_NEAR(shownRamp[k].second, std::sin(5 * step * double(k)), 1e-9) << k;
            EXPECT_NEAR(shownLatch[k].second, k ? std::sin(5 * step * double(k - 1)) : 0.0, 1e-9)
                << k;
        }
        TearDown();
        SetUp();
    }
}

} // namespace
