// The parameter optimizer on diagram files whose costs have known optima:
// each built-in method, the bounds, the best vector kept, a stop request,
// the set-up's refusal and a user method library named Pelorin32.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/type_records.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Gives each test its own directory and ini file, and puts back the process-wide settings that a
// run or a loaded diagram may change.
class OptimizerTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        // Process id and test name together keep test processes running side by side out of each
        // other's directory.
        dir = fs::temp_directory_path() /
              ("tn_optimizer_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\n";
        setIniPath(ini.string());
        // optimizerSettings() hands out the live settings, so a copy is taken before a test
        // changes them, and TearDown assigns it back.
        saved = optimizerSettings();
        AppOptions |= AO_NO_END_MESSAGE | AO_OPTIMIZE;
    }
    void TearDown() override {
        // The integration method and the optimizer library are released before the base class
        // tears down, and the ini path is cleared before its directory goes. The error code keeps
        // a failed removal from throwing.
        releaseIntegrationMethod();
        freeOptimizerDll();
        optimizerSettings() = saved;
        RunFixture::TearDown();
        setIniPath("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void load(const std::string &name) {
        std::string path = std::string(TN_TEST_DATA) + "/optimizer/" + name;
        // A failed assertion leaves only this helper; the calling test carries on with whatever
        // diagram is there.
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1) << path;
    }
    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            // List entries may be null and blocks may have no name, so both are checked before the
            // comparison. The first match wins.
            if (b && b->name && std::strcmp(b->name, name) == 0) return b;
        }
        ADD_FAILURE() << "no block " << name;
        return nullptr;
    }
    double value(const char *name) {
        Node *b = named(name);
        // NaN fails the numeric expectations too, so a missing block cannot pass as a result.
        return b ? b->output.v.d : NAN;
    }
    std::string boxes() const {
        std::string all;
        for (const std::string &b : services.boxes)
            all += b + "\n";
        return all;
    }

    fs::path dir;
    OptimizerSettings saved{};
};

TEST_F(OptimizerTest, EachMethodFindsTheQuadraticsMinimum) {
    for (int method : {OPT_METHOD_POWELL, OPT_METHOD_POLAK_RIBIERE, OPT_METHOD_FLETCHER_REEVES}) {
        SCOPED_TRACE(method);
        // Loading inside the loop gives each method the file's starting values instead of the
        // optimum found by the method before. The method is chosen after the load, so the file's
        // settings cannot replace it.
        load("quadratic.tnx");
        optimizerSettings().method = method;
        services.boxes.clear();
        runOptimization();
        EXPECT_NEAR(value("a"), 3.0, 1e-3) << boxes();
        EXPECT_NEAR(value("b"), -1.0, 1e-3);
        EXPECT_LT(getBestOptimizerCost(), 1e-6);
        EXPECT_FALSE(optimizationRunning());
    }
}

TEST_F(OptimizerTest, PowellFindsRosenbrocksMinimum) {
    load("rosenbrock.tnx");
    runOptimization();
    EXPECT_NEAR(value("a"), 1.0, 1e-3) << boxes();
    EXPECT_NEAR(value("b"), 1.0, 2e-3);
}

// The parameter seen by each run, recorded by a block it feeds.
double lowestSeen, highestSeen;
// Globals, because the recorder is a plain function without an object to carry state.
// attachRecorder() resets them.
int runsSeen, stopAfterRuns;
void recordParameter(Node *block) {
    // Counts once per simulation run, however many time steps the run has.
    if (!isFirstPass()) return;
    double v = getInputValue(block, 1);
    lowestSeen = std::min(lowestSeen, v);
    highestSeen = std::max(highestSeen, v);
    // Equality makes the stop fire in one run only. The preset -1 is never reached, as the count
    // starts at 0 and grows.
    if (++runsSeen == stopAfterRuns) stopSimulation(2);
}

class RecordedOptimizerTest : public OptimizerTest {
  protected:
    // Call this after load(), since it looks the parameter up in the current diagram and connects
    // the recorder to it.
    void attachRecorder(const char *parameter) {
        Node *rec = makeTestBlock(recordParameter, 1, 1);
        nodeConnect(named(parameter), 1, 0, rec, 1, 1);
        Node *shown = makeCatalogueBlock("display", nullptr);
        nodeConnect(rec, 1, 0, shown, 1, 1);
        // The extremes start reversed, so the first recorded value replaces both.
        lowestSeen = 1e300;
        highestSeen = -1e300;
        runsSeen = 0;
        stopAfterRuns = -1;
    }
};

TEST_F(RecordedOptimizerTest, AnOptimumBeyondABoundLandsOnTheBound) {
    for (int method : {OPT_METHOD_POWELL, OPT_METHOD_POLAK_RIBIERE, OPT_METHOD_FLETCHER_REEVES}) {
        SCOPED_TRACE(method);
        load("bounded.tnx");
        attachRecorder("a");
        optimizerSettings().method = method;
        runOptimization();
        EXPECT_NEAR(value("a"), 2.0, 1e-6) << boxes();
        EXPECT_GT(runsSeen, 3);
        // The bounds hold for each vector tried during the search, not just for the final one.
        EXPECT_GE(lowestSeen, -2.0);
        EXPECT_LE(highestSeen, 2.0);
    }
}

TEST_F(RecordedOptimizerTest, AStopEndsTheMethodAndTheBestVectorIsKept) {
    load("rosenbrock.tnx");
    attachRecorder("a");
    stopAfterRuns = 12;
    runOptimization();
    // The set-up's step, eleven costs of which the last was stopped, and the
    // best vector once more.
    EXPECT_EQ(runsSeen, 13);
    // The cost block is found by its expression, which serves as its name. Its output equals the
    // best cost because the last run repeats the best vector; without that run it would still show
    // the stopped one.
    Node *cost = named("(1-$1)*(1-$1)+100*($2-$1*$1)*($2-$1*$1)");
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->output.v.d, getBestOptimizerCost());
    // At (-1.2, 1) the expression gives 4.84 + 19.36 = 24.2.
    EXPECT_LT(getBestOptimizerCost(), 24.2); // below the start's cost
}

TEST_F(OptimizerTest, MethodNewtonSolvesTheConstraints) {
    load("newton_constraint.tnx");
    runOptimization();
    EXPECT_NEAR(value("x"), 2.0, 1e-6) << boxes();
}

TEST_F(OptimizerTest, NothingRunsWithoutACostBlock) {
    load("no_cost.tnx");
    runOptimization();
    ASSERT_EQ(services.boxes.size(), 1u) << boxes();
    EXPECT_EQ(services.boxes[0], "Need at least 1 parameterUnknown and a cost block");
    // One run is counted even though the optimization was refused.
    EXPECT_EQ(getOptimizerRunCount(), 1);
    EXPECT_FALSE(optimizationRunning());
}

TEST_F(OptimizerTest, AnUnknownMethodIsReported) {
    load("quadratic.tnx");
    optimizerSettings().method = 700;
    runOptimization();
    ASSERT_EQ(services.boxes.size(), 1u) << boxes();
    EXPECT_EQ(services.boxes[0], "Unknown optimization method requested");
}

// Mirrors the counters of tests/plugins/Pelorin32.c.
struct PelorinCounters {
    int *optimizeCalls, *eventCount, *events;
};

TEST_F(OptimizerTest, AUserMethodLibraryOptimizesAndHearsTheEvents) {
    load("user_method.tnx");
    runOptimization();
    EXPECT_NEAR(value("a"), 3.0, 1e-3) << boxes();
    EXPECT_NEAR(value("b"), -1.0, 1e-3);
    // Its runs count like the optimizer's own: the best one is run again.
    EXPECT_LT(getBestOptimizerCost(), 1e-6);
    EXPECT_EQ(value("($1-3)*($1-3)+($2+1)*($2+1)"), getBestOptimizerCost());
    // Loading the library by name gives access to its exported counters. A call count of 1 shows
    // that they belong to the same loaded copy the optimizer used.
    void *module = loadUserDll("Pelorin32", 0);
    ASSERT_NE(module, nullptr);
    auto *calls = static_cast<int *>(findDllProc(module, "pelorinOptimizeCalls"));
    auto *count = static_cast<int *>(findDllProc(module, "pelorinEventCount"));
    auto *events = static_cast<int *>(findDllProc(module, "pelorinEvents"));
    ASSERT_TRUE(calls && count && events);
    EXPECT_EQ(*calls, 1);
    *count = 0;
    // The writer asks for the library's settings text; a stop is forwarded.
    ASSERT_NE(diagramWriterHooks().getOptimizerLibraryText, nullptr);
    // The library has no text to give, so the answer is null, but the question still arrives as
    // the first event.
    EXPECT_EQ(diagramWriterHooks().getOptimizerLibraryText(), nullptr);
    // The stop arrives as the second event. Forgetting it afterwards keeps the request from
    // lingering.
    stopSimulation(2);
    forgetStoppedRun();
    // The count is asserted before the entries are read, so values from earlier events are not
    // mistaken for these two.
    ASSERT_EQ(*count, 2);
    EXPECT_EQ(events[0], WM_TNX_GET_PARAM_DESC);
    EXPECT_EQ(events[1], 3027);
    freeUserDll(module);
}

TEST_F(OptimizerTest, AMissingUserMethodLibraryIsReported) {
    // Points the plug-in search at the test's own directory, which holds no library, in place of
    // the one written by SetUp.
    std::ofstream(dir / "tarnis.ini") << "[Tarnis]\npluginDirs=" << dir.string() << "\n";
    setIniPath((dir / "tarnis.ini").string());
    load("user_method.tnx");
    runOptimization();
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_NE(services.boxes[0].find("Pelorin32"), std::string::npos) << boxes();
}

} // namespace
