// Diagram files read and run from start to end with each integration
// method, against the values their systems have.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using runtest::RunFixture;

class DiagramRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords(); // the per-type records the program reads, "Mc=" among them
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }

    void load(const std::string &path) {
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
            << (services.boxes.empty() ? std::string() : services.boxes[0]);
    }

    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) return b;
        }
        ADD_FAILURE() << "no block " << name;
        return nullptr;
    }
};

struct MethodCase {
    int method;
    double areaTolerance;   // the example's integral, exact 1.709767882
    double cosineTolerance; // the oscillator's x(10) and x(9.5)
};

const MethodCase kMethods[] = {
    {METHOD_EULER, 1e-3, 6e-2},         {METHOD_TRAPEZOIDAL, 1e-5, 1e-3},
    {METHOD_RK2, 1e-5, 1e-3},           {METHOD_RK4, 1e-7, 1e-6},
    {METHOD_ADAPTIVE_RK5, 1e-7, 1e-5},  {METHOD_BULIRSCH_STOER, 1e-7, 1e-5},
    {METHOD_BACKWARD_EULER, 1e-3, 6e-2}, {METHOD_ADAMS_MOULTON, 1e-4, 1e-3},
    {METHOD_BDF, 1e-4, 1e-2},
};

TEST_F(DiagramRunTest, TheExampleRunsToItsEndWithEveryMethod) {
    const double exact = 0.25 * (0.5 * 10 + 1 - std::cos(10.0));
    for (const MethodCase &c : kMethods) {
        SCOPED_TRACE(c.method);
        load(std::string(TN_TEST_DATA) + "/../../examples/example.tnx");
        simSettings.integrationMethod = int16_t(c.method);
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_EQ(isSimulationActive(), 0);
        EXPECT_NEAR(simSettings.currentTime, 10.0, 1e-9);
        Node *area = named("area");
        ASSERT_NE(area, nullptr);
        EXPECT_NEAR(area->output.v.d, exact, c.areaTolerance);
        TearDown();
        SetUp();
    }
}

TEST_F(DiagramRunTest, AnOscillatorAndItsDelayedCopyFollowTheCosine) {
    for (const MethodCase &c : kMethods) {
        SCOPED_TRACE(c.method);
        load(std::string(TN_TEST_DATA) + "/run/oscillator.tnx");
        simSettings.integrationMethod = int16_t(c.method);
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        Node *x = named("x");
        Node *late = named("late");
        ASSERT_NE(x, nullptr);
        ASSERT_NE(late, nullptr);
        EXPECT_NEAR(x->output.v.d, std::cos(10.0), c.cosineTolerance);
        EXPECT_NEAR(late->output.v.d, std::cos(9.5), c.cosineTolerance + 1e-12);
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// A derivative block beside an integrator (so the diagram has states) sees
// the slope of a ramp under every method, the adaptive ones included.
TEST_F(DiagramRunTest, ADerivativeOfARampGivesItsSlopeUnderEveryMethod) {
    for (const MethodCase &c : kMethods) {
        SCOPED_TRACE(c.method);
        Node *ramp = makeCatalogueBlock("ramp", nullptr);
        Node *slope = makeCatalogueBlock("derivative", nullptr);
        Node *integ = makeCatalogueBlock("integrator", nullptr);
        Node *sinkA = makeCatalogueBlock("display", nullptr);
        Node *sinkB = makeCatalogueBlock("display", nullptr);
        ASSERT_TRUE(ramp && slope && integ && sinkA && sinkB);
        setNodeParam(ramp, 2, 2.0);
        wire(ramp, slope);
        wire(ramp, integ);
        wire(slope, sinkA);
        wire(integ, sinkB);
        simSettings.integrationMethod = int16_t(c.method);
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        EXPECT_NEAR(slope->output.v.d, 2.0, 1e-9);
        EXPECT_NEAR(integ->output.v.d, 1.0, 0.11); // t^2 at t = 1, step 0.1
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

std::vector<std::pair<int, double>> sinkRuns; // block id and time
void recordSinkRun(Node *block) {
    sinkRuns.emplace_back(int(block->id), simSettings.currentTime);
}

// The compound's own step comes from its record in the file: a counter
// inside a compound of step 0.05 counts every fifth step of a run of step
// 0.01, and an integrator inside advances by the local step only then.
// Displays inside subsystems run from their compounds' sink lists: at the
// compound's instants, never while the compound is disabled.
TEST_F(DiagramRunTest, SubsystemsFromTheFileRunAtTheirOwnStepWithTheirOwnSinks) {
    load(std::string(TN_TEST_DATA) + "/run/local_step.tnx");
    Node *display = getNodeFromID(5);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->genInfo && display->genInfo->step);
    NodeStepFn displayStep = display->genInfo->step;
    bindStepFunction("display", recordSinkRun);
    sinkRuns.clear();
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    bindStepFunction("display", displayStep);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    EXPECT_FALSE(getNodeFromID(1)->flags & NF_ERROR);
    Node *count = named("count");
    ASSERT_NE(count, nullptr);
    // One count at each of its 21 samples, t = 0, 0.05, ..., 1 (the last the
    // activation at the end time that the area shows too).
    EXPECT_EQ(count->output.v.d, 21.0);
    Node *area = named("area");
    ASSERT_NE(area, nullptr);
    // 20 local steps: the activation at the end time shows the end time's
    // state and takes no step past it.
    EXPECT_NEAR(area->output.v.d, 1.0, 1e-9);
    // Its display at each of its 21 samples, the end time's too.
    std::vector<double> stepped;
    for (const auto &[id, t] : sinkRuns) {
        EXPECT_NE(id, 8) << "the disabled compound's display ran at " << t;
        if (id == 5) stepped.push_back(t);
    }
    ASSERT_EQ(stepped.size(), 21u);
    for (size_t k = 0; k < stepped.size(); ++k)
        EXPECT_NEAR(stepped[k], 0.05 * double(k), 1e-9) << k;
}

// Compounds twice as fast and twice as slow as the run show at each instant
// what they computed there: the fast one's integral of the ramp it holds and
// its delay of two of its steps, the slow one's integral and delay held
// between its passes, the integral at the end time the end time (not a
// local step past it).
TEST_F(DiagramRunTest, CompoundsWithTheirOwnStepShowWhatTheyComputedAtEachInstant) {
    namespace fs = std::filesystem;
    const struct {
        const char *file, *out;
        std::vector<std::array<double, 3>> expected; // hundredths of a second, column, value
    } cases[] = {
        {"subsystem_timing.tnx",
         "timing_out.txt",
         {{4, 2, 0.0004}, {100, 2, 0.49}, {4, 3, 0.04}, {6, 3, 0.04}, {100, 3, 1}, {10, 4, -1},
          {12, 4, 0.04}, {14, 4, 0.04}}},
        {"subsystem_fast_delay.tnx", "fast_delay_out.txt", {{2, 4, -1}, {4, 4, 0.02}, {6, 4, 0.04}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        fs::path dir = fs::temp_directory_path() / ("tn_own_step_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path previous = fs::current_path();
        fs::current_path(dir);
        fs::copy_file(std::string(TN_TEST_DATA) + "/codegen/" + c.file, dir / "timing.tnx");
        load((dir / "timing.tnx").string());
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
        std::ifstream in(dir / c.out);
        std::map<long, std::vector<double>> rows; // by hundredths of a second
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::vector<double> row;
            for (double v; fields >> v;) row.push_back(v);
            if (row.size() == 5) rows[std::lround(row[0] * 100)] = row;
        }
        fs::current_path(previous);
        fs::remove_all(dir);
        ASSERT_EQ(rows.size(), 51u);
        for (const auto &[at, column, value] : c.expected)
            EXPECT_NEAR(rows[long(at)][size_t(column)], value, 1e-12) << "t = " << at << " column " << column;
        TearDown();
        SetUp();
    }
}

// The step's delay is known from the file before the run start evaluates
// the working parameters: the step is not taken for a constant.
TEST_F(DiagramRunTest, ADelayedStepReadFromAFileStepsAtItsTime) {
    load(std::string(TN_TEST_DATA) + "/run/delayed_step.tnx");
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    Node *up = named("up");
    Node *area = named("area");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(up->output.v.d, 2.0);
    EXPECT_NEAR(area->output.v.d, 0.6, 1e-9);
}

} // namespace

namespace {

// A compound's input, or a reader of another variable, feeds a variable
// that an inner block's parameter names: the parameter reads what really
// drives it.
TEST_F(DiagramRunTest, AParameterReadsAVariableFedThroughItsCompoundsInputOrAReader) {
    Node *start = makeCatalogueBlock("const", nullptr);
    setNodeParam(start, 1, 3.0);
    Node *ic = makeCatalogueBlock("variable", nullptr);
    setNodeName(ic, ":ic");
    Node *global = makeCatalogueBlock("variable", nullptr);
    setNodeName(global, "::g");
    Node *two = makeCatalogueBlock("const", nullptr);
    setNodeParam(two, 1, 2.0);
    Node *reader = makeCatalogueBlock("variable", nullptr);
    setNodeName(reader, "::g");
    Node *rate = makeCatalogueBlock("variable", nullptr);
    setNodeName(rate, ":r");
    Node *slope = makeCatalogueBlock("const", nullptr);
    tarnisRequest(TRQ_SET_BLOCK_NAME, slope, reinterpret_cast<intptr_t>(":r"));
    Node *integ = makeCatalogueBlock("integrator", nullptr);
    tarnisRequest(TRQ_SET_BLOCK_NAME, integ, reinterpret_cast<intptr_t>(":ic;0;0"));
    Node *sink = makeCatalogueBlock("display", nullptr);
    ASSERT_TRUE(start && ic && global && two && reader && rate && slope && integ && sink);
    wire(start, ic);
    wire(two, global);
    wire(reader, rate);
    wire(slope, integ);
    wire(integ, sink);
    compoundOf({ic, reader, rate, slope, integ, sink});
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    EXPECT_NEAR(integ->output.v.d, 3.0 + 2.0, 1e-9); // from 3 at the rate 2 for 1 s
}

} // namespace
