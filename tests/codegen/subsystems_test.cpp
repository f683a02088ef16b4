// Subsystem compounds in generated code: their functions, records and the
// guarded calls, and programs built from them against the simulator.
#include "codegen/code_run_fixture.h"
#include "codegen/codegen_test_files.h"
#include "codegen/program_runs.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;

// BySine: enabled by a sine of amplitude 0.8, whose values below 0.5 (and
// every negative one) the simulator reads as off.
enum class Kind { TwiceTheStep, HalfTheStep, Enabled, EnabledTwice, Empty, BySine, TwiceBySine };

// The fixture's type records: a saved compound keeps its own step and its
// enable.
class SubsystemCodeTest : public cgtest::CodeRunFixture {
  protected:
    SubsystemCodeTest() : CodeRunFixture(0.5) {}

    Node *block(const char *type, double p1 = 0, bool set = false) {
        Node *b = makeCatalogueBlock(type, nullptr);
        if (set) setNodeParam(b, 1, p1);
        return b;
    }

    // A ramp into a compound that triples it and accumulates it in a unit
    // delay; its output is held by a unit delay of the top level, which the
    // traces show.
    Node *build(Kind kind, bool withIntegrator = false, bool withStateBlocks = false,
                bool withStartValues = false) {
        Node *ramp = block("ramp");
        Node *gain = block("gain", 3, true);
        Node *sum = block("summingJunction");
        Node *inner = block("unitDelay");
        Node *one = block("const", 1, true);
        wire(ramp, gain);
        wire(gain, sum, 1);
        wire(inner, sum, 2);
        wire(one, inner, 1);
        wire(sum, inner, 2);
        // Wired first, so that the compound gets its boundary tabs.
        Node *outer = block("unitDelay");
        wire(block("const", 1, true), outer, 1);
        wire(kind == Kind::Empty ? ramp : sum, outer, 2);
        // An integrator of its own, integrated at the compound's step.
        Node *area = block("integrator");
        wire(gain, area);
        Node *held = block("unitDelay");
        wire(block("const", 1, true), held, 1);
        wire(area, held, 2);
        wire(held, block("display"));
        std::vector<Node *> members = {gain, sum, inner, one, area};
        if (withStateBlocks) {
            // A derivative and a crossing detector of a sine, at the
            // compound's step, each held by a delay of the top level.
            Node *sine = block("sinusoid");
            setNodeParam(sine, 2, 7.0);
            Node *derivative = block("derivative");
            Node *cross = block("crossDetect", 0.5, true);
            wire(sine, derivative);
            wire(sine, cross);
            for (Node *state : {derivative, cross}) {
                Node *hold = block("unitDelay");
                wire(block("const", 1, true), hold, 1);
                wire(state, hold, 2);
                wire(hold, block("display"));
            }
            members.insert(members.end(), {sine, derivative, cross});
        }
        if (withStartValues) {
            // Blocks whose outputs do not start at 0, read before the
            // compound's first pass: a derivative's and a delay's initial
            // conditions, an integrator's initial state and a constant.
            Node *sine = block("sinusoid");
            setNodeParam(sine, 2, 5.0);
            Node *derivative = block("derivative", 0.25, true);
            wire(sine, derivative);
            Node *delay = block("unitDelay", 2, true);
            wire(block("const", 1, true), delay, 1);
            wire(sine, delay, 2);
            Node *state = block("integrator", 1.5, true);
            wire(sine, state);
            Node *level = block("const", 3, true);
            Node *twice = block("gain", 2, true);
            wire(delay, twice);
            // Integrated at the top level, whose states the traces show.
            for (Node *shown : {derivative, delay, state, level, twice}) {
                Node *area = block("integrator");
                wire(shown, area);
                wire(area, block("display"));
            }
            members.insert(members.end(), {sine, derivative, delay, state, level, twice});
        }
        if (kind == Kind::Empty) members = {block("comment")};
        Node *compound = compoundOf(members);
        setNodeName(compound, "  acc\t /dir/ sub  part.bmp");
        auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        bool bySine = kind == Kind::BySine || kind == Kind::TwiceBySine;
        if (kind == Kind::TwiceTheStep || kind == Kind::HalfTheStep || kind == Kind::EnabledTwice ||
            kind == Kind::TwiceBySine) {
            record->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, kind == Kind::HalfTheStep ? 0.005 : 0.02);
        }
        if (bySine) {
            addEnableTab(compound);
            Node *sine = block("sinusoid");
            setNodeParam(sine, 2, 9.0);
            setNodeParam(sine, 3, 0.8);
            nodeConnect(sine, 1, 0, compound, 0, 1);
        } else if (kind == Kind::Enabled || kind == Kind::EnabledTwice || kind == Kind::Empty) {
            addEnableTab(compound);
            Node *pulse = block("pulseTrain");
            setNodeParam(pulse, 1, 0.03);
            setNodeParam(pulse, 2, 0.07);
            nodeConnect(pulse, 1, 0, compound, 0, 1);
        }
        Node *display = block("display");
        wire(outer, display);
        if (withIntegrator) {
            // Stage passes of the top level's method must not count as steps.
            Node *integ = block("integrator");
            wire(outer, integ);
            wire(integ, block("display"));
        }
        return compound;
    }

    std::string generate(int *errors = nullptr) {
        fs::path path =
            fs::temp_directory_path() / ("tn_codegen_sub_" + std::to_string(::getpid()) + ".c");
        int result = generateCode(path.c_str(), "cgMain", nullptr);
        if (errors) *errors = result;
        std::string text = cgtest::generatedText(path, result);
        fs::remove(path);
        return text;
    }
};

TEST_F(SubsystemCodeTest, SubsystemsAreFunctionsCalledWhenDue) {
    struct Case {
        const char *name;
        Kind kind;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        // Twice the run's step: every second step, the first step of every run included.
        {"twice the step",
         Kind::TwiceTheStep,
         {"static unsigned _pulseCnt@=0;\n", "static int _subsystemOn@=0;\n",
          "  if (sim->integState ? _subsystemOn@ : (_subsystemOn@ = (sim->firstPass ? "
          "(_pulseCnt@=0,1) : (++_pulseCnt@ > 1?_pulseCnt@=0,1:0)) ))\n",
          "  { /* sub part */\n    hSubsystem@->inSig[0] = ",
          "    executeSubsystem(hSubsystem@);\n  }\n",
          "static SIM_STATE tSubsystem@={0, 0.02, 0.5,0,0.02,delayIC@,",
          "static void subsystem@()\n{\n",
          "  sim->outSig[0] = ", "  hSubsystem@ = cgInitSubsystem(hSubsystem@, &tSubsystem@);\n"},
         {"for (_pulseCnt"}},
        // Half the run's step: once in the pass, where its readers and its
        // consumers see it at the step's time, and once more after the top
        // level's latches, the last of the step.
        {"half the step",
         Kind::HalfTheStep,
         {"static unsigned _pulseCnt@=0;\n",
          "  for (_pulseCnt@=0;_pulseCnt@<1;_pulseCnt@++)\n  { /* sub part */\n",
          "    hSubsystem@->sinksDue = 1;\n    hSubsystem@->lastOfStep = 0;\n"
          "    executeSubsystem(hSubsystem@);\n  }\n",
          "  LATCH_UNIT_DELAY( 1,  1. ,  hSubsystem@->outSig[0] );\n"
          "  if (!sim->integState && !sim->lastPass)\n"
          "  for (_pulseCnt@=0;_pulseCnt@<1;_pulseCnt@++)\n  { /* sub part */\n"
          "    hSubsystem@->sinksDue = 0;\n    hSubsystem@->lastOfStep = _pulseCnt@ == 0;\n"
          "    executeSubsystem(hSubsystem@);\n  }\n",
          "static SIM_STATE tSubsystem@={0, 0.005, 0.5,0,0.005,"},
         {"  if (sim->integState", "_subsystemOn"}},
        {"enabled",
         Kind::Enabled,
         {"  if (sim->integState ? _subsystemOn@ : (_subsystemOn@ = pulseTrain(0.03,0.07) ))\n"
          "  { /* sub part */\n",
          "    executeSubsystem(hSubsystem@);\n"},
         {"_pulseCnt"}},
        // Enabled at twice the step: due when enabled once two steps have
        // passed since it last ran; the enable input is a double.
        {"enabled at twice the step",
         Kind::EnabledTwice,
         {"(_subsystemOn@ = ((pulseTrain(0.03,0.07)) != 0) & (sim->firstPass ? (_pulseCnt@=0,1) : "
          "_pulseCnt@ < 1 ? (++_pulseCnt@,0) : 1), _subsystemOn@ ? _pulseCnt@=0 : 0, "
          "_subsystemOn@ ))\n  { /* sub part */\n"},
         {}},
        // No function, no record and no call.
        {"all empty",
         Kind::Empty,
         {"static void cgMain()\n{\n"},
         {"subsystem@", "hSubsystem@", "executeSubsystem"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *compound = build(c.kind);
        int errors = -1;
        std::string text = generate(&errors);
        EXPECT_EQ(errors, 0) << text;
        auto withId = [&](std::string piece) {
            for (size_t at; (at = piece.find('@')) != std::string::npos;)
                piece.replace(at, 1, std::to_string(compound->id));
            return piece;
        };
        for (const std::string &piece : c.present)
            EXPECT_NE(text.find(withId(piece)), std::string::npos) << withId(piece) << "\n" << text;
        for (const std::string &piece : c.absent)
            EXPECT_EQ(text.find(withId(piece)), std::string::npos) << withId(piece) << "\n" << text;
        TearDown();
        SetUp();
    }
}

// A matrix buffer inside a subsystem keeps its interval with it and takes
// its samples in the subsystem's function, never the top level's.
TEST_F(SubsystemCodeTest, BuffersSampleInTheirSubsystemsFunction) {
    Node *ramp = block("ramp");
    Node *hold = block("buffer");
    wire(ramp, hold, 1);
    wire(hold, block("display"));
    Node *compound = compoundOf({ramp, hold});
    setNodeName(compound, "held");
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
    setCompoundLocalStep(compound, 0.02);
    services.boxes.clear();
    int errors = 0;
    std::string text = generate(&errors);
    EXPECT_EQ(errors, 0) << text;
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
    std::string id = std::to_string(hold->id);
    size_t function = text.find("static void subsystem" + std::to_string(compound->id) + "()\n{\n");
    size_t sample = text.find("  matBuffer( ");
    EXPECT_LT(function, sample) << text;
    EXPECT_LT(sample, text.find("void cgMain()\n{")) << text;
    EXPECT_EQ(text.find("<cgerr" + id + ">"), std::string::npos) << text;
}

// Compiled with gcc and run, the program's trace equals the simulator's,
// bit for bit.
TEST_F(SubsystemCodeTest, ProgramsRunAsTheSimulatorDoes) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const char *name;
        Kind kind;
        int method;
        bool stateBlocks = false;
        bool startValues = false;
    } cases[] = {{"twice", Kind::TwiceTheStep, 0},
                 {"half", Kind::HalfTheStep, 0},
                 {"enabled", Kind::Enabled, 0},
                 {"twice_rk4", Kind::TwiceTheStep, METHOD_RK4},
                 {"half_rk2", Kind::HalfTheStep, METHOD_RK2},
                 {"enabled_rk4", Kind::Enabled, METHOD_RK4},
                 {"by_sine", Kind::BySine, 0},
                 {"twice_by_sine", Kind::TwiceBySine, 0},
                 {"by_sine_rk4", Kind::BySine, METHOD_RK4},
                 {"twice_state_blocks", Kind::TwiceTheStep, 0, true},
                 {"half_state_blocks_rk4", Kind::HalfTheStep, METHOD_RK4, true},
                 {"enabled_state_blocks_rk4", Kind::Enabled, METHOD_RK4, true},
                 // Off at the run's start: readers see the blocks' start values.
                 {"by_sine_start_values", Kind::BySine, 0, false, true},
                 {"by_sine_start_values_rk4", Kind::BySine, METHOD_RK4, false, true},
                 {"twice_by_sine_start_values", Kind::TwiceBySine, 0, false, true},
                 {"enabled_start_values", Kind::Enabled, 0, false, true},
                 {"twice_start_values", Kind::TwiceTheStep, 0, false, true},
                 {"half_start_values_rk2", Kind::HalfTheStep, METHOD_RK2, false, true},
                 {"enabled_twice", Kind::EnabledTwice, 0},
                 {"enabled_twice_rk4", Kind::EnabledTwice, METHOD_RK4}};
    for (const auto &[name, kind, method, stateBlocks, startValues] : cases) {
        SCOPED_TRACE(name);
        fs::path dir = fs::temp_directory_path() /
                       ("tn_codegen_sub_" + std::string(name) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        build(kind, method != 0, stateBlocks, startValues);
        if (method) simSettings.integrationMethod = method;
        fs::path diagram = dir / "sub.tnx";
        ASSERT_EQ(saveDiagramFile(diagram.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(diagram, dir, dir / "sim.trace"));

        TearDown();
        SetUp();
        ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
        std::string source = readText(dir / "model.c");
        // The diagram came back with its subsystem.
        ASSERT_NE(source.find("executeSubsystem("), std::string::npos) << source;
        if (method) {
            ASSERT_NE(source.find("static CGDOUBLE integIC0[]"), std::string::npos) << source;
            ASSERT_NE(source.find(method == METHOD_RK4 ? ",3,0,0,.randomSeed=1};\nSIM_STATE *sim=&tSim;"
                                                       : ",2,0,0,.randomSeed=1};\nSIM_STATE *sim=&tSim;"),
                      std::string::npos)
                << source;
        }
        std::string log;
        ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
            << log << source;
        ASSERT_EQ(cgtest::runWithTrace((dir / "model").string(), {"model"}, dir, dir / "cg.trace", &log), 0)
            << log;

        std::string simulated = readText(dir / "sim.trace"), generated = readText(dir / "cg.trace");
        EXPECT_GT(std::count(simulated.begin(), simulated.end(), '\n'), 40);
        EXPECT_EQ(generated, simulated) << source;
        fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// The generated compound's output sink takes every output driven inside,
// beyond 31 as well, each at the input of its number.
TEST_F(SubsystemCodeTest, TheOutputSinkTakesEveryOutput) {
    std::vector<Node *> gains;
    for (int i = 0; i < 40; ++i) {
        Node *gain = block("gain", i + 1, true);
        wire(block("ramp"), gain);
        wire(gain, block("display"));
        gains.push_back(gain);
    }
    Node *compound = compoundOf(gains);
    ASSERT_EQ(compound->outputs.count, 40u);
    List list{};
    Node *sink = makeCgOutputSink(compound, &list);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(makeCgOutputSink(compound, &list), sink);
    ASSERT_EQ(sink->inputs.count, 40u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.items[0], sink);
    std::set<Node *> sources;
    for (int k = 1; k <= 40; ++k) {
        Wart *tab = getInputWart(sink, k);
        ASSERT_TRUE(tab && tab->source) << k;
        EXPECT_EQ(tab->source->owner, compound) << k;
        EXPECT_EQ(tab->source->number, k);
        Wart *source = getIndirectInputWart(sink, k);
        ASSERT_TRUE(source) << k;
        sources.insert(source->owner);
    }
    EXPECT_EQ(sources, std::set<Node *>(gains.begin(), gains.end()));
    // The sink writes nothing of its own.
    std::string text = generate();
    EXPECT_EQ(text.find("export"), std::string::npos) << text;
    removeCgOutputSink();
    EXPECT_EQ(getCgOutputSink(), nullptr);
    freeListItems(&list);

    // Without outputs: one input, nothing appended.
    Node *lone = compoundOf({block("comment")});
    sink = makeCgOutputSink(lone, &list);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->inputs.count, 1u);
    EXPECT_EQ(list.count, 0u);
    removeCgOutputSink();
}

} // namespace
