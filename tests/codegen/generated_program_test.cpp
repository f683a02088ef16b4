// Generated programs against the simulator: each fixture diagram is run by
// the program in batch mode and generated as C, built with the generated
// program's script and run; both write a trace of every sample instant
// (time, states, delay buffers, sample-and-holds) that must agree.
#include "codegen/codegen_test_files.h"
#include "codegen/program_runs.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using cgtest::readTrace;
using cgtest::runWithTrace;
using runtest::RunFixture;

using Trace = std::vector<std::vector<double>>;

// The diagram with its integration method set.
void writeWithMethod(const fs::path &from, const fs::path &to, int method) {
    std::string text = readText(from);
    size_t at = text.find("\nPI=");
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, "PI=" + std::to_string(method));
    std::ofstream(to) << text;
}

// Every instant of the two traces, bit for bit, or within a relative
// tolerance (absolute below 1) where tables are written with 14 digits.
void expectSameTraces(const fs::path &dir, const fs::path &source, double tolerance = 0) {
    Trace simulated = readTrace(dir / "sim.trace");
    Trace generated = readTrace(dir / "cg.trace");
    ASSERT_GT(simulated.size(), 10u);
    ASSERT_EQ(generated.size(), simulated.size());
    for (size_t i = 0; i < simulated.size(); ++i) {
        ASSERT_EQ(generated[i].size(), simulated[i].size()) << "instant " << i;
        for (size_t k = 0; k < simulated[i].size(); ++k)
            if (tolerance == 0)
                ASSERT_EQ(generated[i][k], simulated[i][k])
                    << "instant " << i << " value " << k << "\n" << readText(source);
            else
                ASSERT_NEAR(generated[i][k], simulated[i][k],
                            tolerance * std::max(1.0, std::fabs(simulated[i][k])))
                    << "instant " << i << " value " << k << "\n" << readText(source);
    }
}

// The test plug-in library is found through the settings file, by the
// program and by the generator alike.
class GeneratedProgramTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords(); // the linear blocks' records, as the program reads them
        installPluginBlockHooks();
        ini = fs::temp_directory_path() / ("tn_codegen_" + std::to_string(::getpid()) + ".ini");
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS
                           << "\naddons70=tncgblock\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        setIniPath("");
        unsetenv("TARNIS_INI");
        fs::remove(ini);
    }
    fs::path ini;
};

TEST_F(GeneratedProgramTest, TracesEqualTheSimulatorsForEveryFixedStepMethod) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const std::vector<int> fixedStep = {METHOD_EULER, METHOD_TRAPEZOIDAL, METHOD_RK2, METHOD_RK4};
    struct Case {
        const char *name;
        std::vector<int> methods;
        double tolerance = 0;
        std::vector<std::string> files = {}; // read by the diagram, copied beside it
    } cases[] = {
        {"sine_gain_integrator", fixedStep},
        {"damped_oscillator", fixedStep},
        {"delays", fixedStep},
        {"sources", fixedStep},
        {"limits", fixedStep},
        {"plugin_code", fixedStep},
        {"plugin_state", fixedStep},
        {"matrix_gain_sum", fixedStep},
        {"constant_matrix", fixedStep},
        {"matrix_transpose", fixedStep},
        // Element-wise products, quotients and powers of every operand
        // kind, and the inverse, computed as the simulator computes them.
        {"matrix_ops", fixedStep},
        // Buffers at twice and half the run's step; the transforms and the
        // spectrum of a sine plus an offset, of a power of two and of six.
        {"matrix_buffer", fixedStep},
        {"matrix_fourier", fixedStep},
        // Transforms fed by buffers: the buffer's current contents, of a
        // power of two and of six, and the inverse of the transform.
        {"buffer_fourier", fixedStep},
        {"time_delays", fixedStep},
        {"complex_time_delay", fixedStep},
        {"fixed_convert", fixedStep},
        {"fixed_min_max", fixedStep},
        {"fixed_filters", fixedStep},
        {"fixed_forms", fixedStep},
        {"relational_logic", fixedStep},
        {"fixed_relational_limit", fixedStep},
        {"dot_product", fixedStep},
        {"nonlinear_calls", fixedStep},
        {"transfer_functions", fixedStep},
        // Matrices from files: several inputs and outputs, with and without
        // feed-through, continuous and discrete.
        {"state_space",
         fixedStep,
         0,
         {"ss_mimo.m", "ss_discrete.m", "tf_two_inputs.m", "ss_single.m"}},
        // Single precision and tapped-delay lines step as the simulator's:
        // the floats' sums are the same, bit for bit.
        {"single_tapped", fixedStep},
        // Continuous blocks in floats. The lag's derivative reads its
        // output of the pass, as the simulator's does through the
        // conversion to double.
        {"single_continuous", fixedStep},
        // Maps of scaled-integer outputs on their integer tables.
        {"fixed_maps", fixedStep, 0, {"map_points.txt", "map_fixed_table.txt"}},
        // Maps of scaled-integer outputs by inputs of other widths, of three
        // inputs and of a double input: the values looked up, as the
        // simulator looks them up, the result held in the output's format.
        {"fixed_value_maps",
         fixedStep,
         0,
         {"map_points.txt", "map_table.txt", "map_cube.txt"}},
        {"square_wave", fixedStep},
        // A diagram-wide variable written by a sum that reads its integral
        // through a second block of its name. (Read straight back into the
        // sum, the loop is algebraic.)
        {"variable_loop", fixedStep},
        // Selectors read as integers, as the simulator reads them (0.5 and
        // -0.9 are 0), and case indices out of range.
        {"selectors", fixedStep},
        // Derivatives and crossing detectors keep their values over the
        // stages of a step; a delay's clock computed from its own output
        // reads the output the delay shows before its sample.
        {"state_blocks", fixedStep},
        // A case whose selected input is unconnected keeps its last output.
        {"case_unconnected", fixedStep},
        // Matrix delays clocked by the inverse of their own element and by a
        // comparison of it read the matrix they show before their sample.
        {"matrix_delay_clock", fixedStep},
        // Scaled integers of two widths into blocks that compute in doubles
        // (gain, sums, products, min, max, limit, abs, delay, merge,
        // integrator): each read as its real value, as the simulator's
        // inserted conversion gives it.
        {"fixed_mixed_inputs", fixedStep},
        // Expressions computed with the interpreter's rules: decimal
        // numbers are doubles, hexadecimal ones wrapping integers; its own
        // remainders and divisions; system variables read at run time.
        {"expressions", fixedStep},
        // A stop block ends the run after the step it fires in.
        {"stops", fixedStep},
    };
    for (const Case &c : cases) {
        const char *name = c.name;
        for (int method : c.methods) {
            SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
            fs::path dir = fs::temp_directory_path() /
                           ("tn_codegen_" + std::string(name) + "_" + std::to_string(method) + "_" +
                            std::to_string(::getpid()));
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::path diagram = dir / (std::string(name) + ".tnx");
            writeWithMethod(fs::path(TN_TEST_DATA) / "codegen" / (std::string(name) + ".tnx"),
                            diagram, method);
            for (const std::string &file : c.files)
                fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / file, dir / file);

            std::string log;
            ASSERT_EQ(runWithTrace(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram.string()}, dir,
                                   dir / "sim.trace", &log),
                      0)
                << log;

            // The diagram is read in its folder, as the program reads it.
            fs::current_path(dir);
            ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
            ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
                << (services.boxes.empty() ? "" : services.boxes[0]);
            fs::current_path(fs::temp_directory_path());
            log.clear();
            ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
                << log << readText(dir / "model.c");
            ASSERT_EQ(
                runWithTrace((dir / "model").string(), {"model"}, dir, dir / "cg.trace", &log), 0)
                << log;

            expectSameTraces(dir, dir / "model.c", c.tolerance);
            fs::remove_all(dir);
            TearDown();
            SetUp();
        }
    }
}

} // namespace

namespace {

// A plug-in block's own text has its "%n" markers replaced by its inputs;
// a block without one, here without connectors, is called through its
// step entry with "0" for every array.
TEST_F(GeneratedProgramTest, PluginBlocksGiveTheirTextOrTheirCall) {
    Node *blend = makeCatalogueBlock("tncgblock.tcgBlend", nullptr);
    Node *tick = makeCatalogueBlock("tncgblock.tcgTick", nullptr);
    ASSERT_TRUE(blend && tick) << (services.boxes.empty() ? "" : services.boxes[0]);
    setNodeName(blend, "tncgblock.tcgBlend");
    setNodeName(tick, "tncgblock.tcgTick");
    wire(makeCatalogueBlock("ramp", nullptr), blend, 1);
    wire(makeCatalogueBlock("step", nullptr), blend, 2);
    Node *integ = makeCatalogueBlock("integrator", nullptr);
    wire(blend, integ);
    wire(integ, makeCatalogueBlock("display", nullptr));
    fs::path path = fs::temp_directory_path() / ("tn_codegen_plugin_text_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
    std::string text = readText(path);
    fs::remove(path);
    EXPECT_NE(text.find(" = (sim->T);\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  sim->derivIn[0] = ( t"), std::string::npos) << text;
    EXPECT_NE(text.find("  + 0.5*1.);\n"), std::string::npos) << text;
    std::string record = "tup" + std::to_string(tick->id);
    // Its 16-byte record is two doubles, zero before a run sets them.
    EXPECT_NE(text.find(" /* Initialize User Function parameters for tncgblock.tcgTick */\n"
                        "  CGDOUBLE " +
                        record + "[2]={\n0,0\n};\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  tcgTick( " + record + ", 0, 0);\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("tcgTick( " + record + ", 0, 0);\n;"), std::string::npos) << text;
    // Blend has its own text: no record, no call.
    EXPECT_EQ(text.find("tcgBlend("), std::string::npos) << text;
}

} // namespace

namespace {

// The program itself generates when a plug-in asks with request 41 (here
// the test library, once its run has ended): "foo.c" beside the diagram.
TEST_F(GeneratedProgramTest, TheProgramGeneratesWhenAPluginAsks) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    fs::path dir =
        fs::temp_directory_path() / ("tn_codegen_request41_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path diagram = dir / "plugin_code.tnx";
    fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / "plugin_code.tnx", diagram);
    std::string log;
    setenv("TNCG_GENERATE", "1", 1);
    int status = runWithTrace(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram.string()}, dir,
                              dir / "sim.trace", &log);
    unsetenv("TNCG_GENERATE");
    ASSERT_EQ(status, 0) << log;
    ASSERT_TRUE(fs::exists(dir / "foo.c")) << log;
    log.clear();
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "foo", 0, 0, "", &log), 0) << log;
    ASSERT_EQ(runWithTrace((dir / "foo").string(), {"foo"}, dir, dir / "cg.trace", &log), 0) << log;
    // The plug-in block's snippets run before and after the run.
    EXPECT_EQ(log, "blend starts\nblend ran\nblend ends\n");
    expectSameTraces(dir, dir / "foo.c");
    fs::remove_all(dir);
}

} // namespace

namespace {

std::string generateText(const char *name) {
    fs::path path = fs::temp_directory_path() /
                    ("tn_codegen_" + std::string(name) + std::to_string(::getpid()) + ".c");
    EXPECT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
    std::string text = readText(path);
    fs::remove(path);
    return text;
}

// Plug-ins add their text: the blocks' snippets and start and end entries,
// the end-of-step call of a block with state, and the selected target's
// text at its places; nesting comments name the compound of a statement.
TEST_F(GeneratedProgramTest, PluginsAndTheTargetAddTheirText) {
    Node *blend = makeCatalogueBlock("tncgblock.tcgBlend", nullptr);
    Node *tick = makeCatalogueBlock("tncgblock.tcgTick", nullptr);
    Node *hold = makeCatalogueBlock("tncgblock.tcgHold", nullptr);
    ASSERT_TRUE(blend && tick && hold) << (services.boxes.empty() ? "" : services.boxes[0]);
    setNodeName(blend, "tncgblock.tcgBlend");
    setNodeName(tick, "tncgblock.tcgTick");
    setNodeName(hold, "tncgblock.tcgHold");
    wire(makeCatalogueBlock("ramp", nullptr), blend, 1);
    wire(makeCatalogueBlock("step", nullptr), blend, 2);
    wire(blend, hold);
    wire(hold, makeCatalogueBlock("display", nullptr));
    Node *gain = makeCatalogueBlock("gain", nullptr);
    setNodeParam(gain, 1, 3.0);
    Node *inner = compoundOf({gain});
    ASSERT_NE(inner, nullptr);
    setNodeName(inner, "inner");
    wire(makeCatalogueBlock("sinusoid", nullptr), gain);
    wire(gain, makeCatalogueBlock("display", nullptr));
    wire(gain, makeCatalogueBlock("display", nullptr));
    codeGenSettings() = CodeGenSettings{};
    std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName, "TestBoard");
    codeGenSettings().nestingComments = 1;
    services.boxes.clear();
    std::string text = generateText("plugin_snippets");
    // Blend asks for one target, Hold for another: said once, and generated.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Incompatible code gen targets OtherBoard, TestBoard");
    std::string id = std::to_string(hold->id), ticks = std::to_string(tick->id);
    const std::vector<std::string> inOrder = {
        "#include \"cgen.h\"\n/* board header */\n#include <stdio.h>\n",
        "\n/* board declarations */\n",
        "/* board interrupt */\nstatic /* board qualifier */ void cgMain()\n{\n",
        "  /* board step begins */\n",
        // Plug-in states move at the sample instant only, as in the simulator.
        "  if (!sim->integState) {\n  tcgHoldIC( tup" + id + ", tui" + id + ", tuo" + id +
            ");\n  }\n",
        "  /* board step ends */\n\n}\n",
        "  /* board init */\n simInit( &tSim );\n",
        // The trailing list's Tick before the main list's Blend.
        "  tcgTickSS( tup" + ticks + ", &sim->runCount);\n  puts(\"blend starts\");\n",
        "  startSim();\n  puts(\"blend ran\");\n",
        "  tcgTickSE( tup" + ticks + ", &sim->runCount);\n  puts(\"blend ends\");\n",
        "  fflush(stdout);\n  return 0;\n}\n",
    };
    size_t at = 0;
    for (const std::string &piece : inOrder) {
        size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << text;
        at = found + piece.size();
    }
    EXPECT_NE(text.find("static /* board qualifier */ void cgMain();\n"), std::string::npos)
        << text;
    char path[181] = "";
    getNodePath(inner, path, sizeof path);
    EXPECT_NE(text.find("  /* " + std::string(path) + " */\n  t"), std::string::npos) << text;

    // States: the step function is no interrupt; on the host no target text.
    Node *integ = makeCatalogueBlock("integrator", nullptr);
    wire(makeCatalogueBlock("ramp", nullptr), integ);
    wire(integ, makeCatalogueBlock("display", nullptr));
    text = generateText("plugin_snippets_states");
    EXPECT_EQ(text.find("board interrupt"), std::string::npos) << text;
    EXPECT_EQ(text.find("board qualifier"), std::string::npos) << text;
    EXPECT_NE(text.find("  /* board step ends */\n"), std::string::npos) << text;
    std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName, "Host");
    codeGenSettings().nestingComments = 0;
    text = generateText("plugin_snippets_host");
    EXPECT_EQ(text.find("board"), std::string::npos) << text;
    EXPECT_EQ(text.find("  /* "), std::string::npos) << text;
    EXPECT_NE(text.find("  tcgHoldIC( tup" + id), std::string::npos) << text;
    codeGenSettings() = CodeGenSettings{};
}

} // namespace

namespace {

// A board target's program starts with the board's forms and waits for the
// board after the start, with the board's own text before the wait; a
// program called from the user's application neither starts nor waits. The
// host library runs the board form as it runs the host's.
TEST_F(GeneratedProgramTest, ABoardTargetStartsAndWaits) {
    Node *gain = makeCatalogueBlock("gain", nullptr);
    setNodeParam(gain, 1, 2.0);
    wire(makeCatalogueBlock("ramp", nullptr), gain);
    wire(gain, makeCatalogueBlock("display", nullptr));
    struct Case {
        const char *name;
        bool callable;
        std::vector<std::string> inOrder;
        std::vector<std::string> absent;
    } cases[] = {
        {"stand alone",
         false,
         {"\nint main()\n{\n  noIntegrationUsed = 1;\n  /* board init */\n",
          "  startSimDsp();\n", "  /* board wait */\n  dspWaitStandAlone();\n",
          "  return 0;\n}\n"},
         {"startSim();", "tnxHotLinkInit"}},
        {"callable",
         true,
         {"\nvoid tickInit()\n{\n  noIntegrationUsed = 1;\n"},
         {"startSim", "dspWait", "board wait", "return 0;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        codeGenSettings() = CodeGenSettings{};
        CodeGenSettings &s = codeGenSettings();
        std::snprintf(s.targetName, sizeof s.targetName, "TestBoard");
        s.pluginTarget = 1;
        s.callableFromUserApp = c.callable;
        std::snprintf(s.periodicFunctionName, sizeof s.periodicFunctionName, "tick");
        std::string text = generateText("board");
        size_t at = 0;
        for (const std::string &piece : c.inOrder) {
            size_t found = text.find(piece, at);
            ASSERT_NE(found, std::string::npos) << piece << "\n" << text;
            at = found + piece.size();
        }
        for (const std::string &piece : c.absent)
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    }

    fs::path dir = fs::temp_directory_path() / ("tn_codegen_board_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    codeGenSettings().callableFromUserApp = 0;
    ASSERT_EQ(generateCode((dir / "board.c").c_str(), "cgMain", nullptr), 0);
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "board", 0, 0, "", &log), 0)
        << log << readText(dir / "board.c");
    ASSERT_EQ(runWithTrace((dir / "board").string(), {"board"}, dir, dir / "cg.trace", &log), 0)
        << log;
    std::string trace = readText(dir / "cg.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 11) << trace;
    codeGenSettings() = CodeGenSettings{};
    fs::remove_all(dir);
}

} // namespace

namespace {

// A board keeps its delays and holds in statics of the step function. Run
// on the host library with each fixed-step method, the integrator that
// reads a pulse-clocked delay, a delay clocked every step and a hold has
// the simulator's states at every instant: the statics and the pulse
// train's counter move at the sample instants, never at a method's stages.
TEST_F(GeneratedProgramTest, ABoardsDelaysAndHoldsRunAsTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    for (int method : {METHOD_EULER, METHOD_TRAPEZOIDAL, METHOD_RK2, METHOD_RK4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        fs::path dir = fs::temp_directory_path() / ("tn_codegen_boarddelays_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path diagram = dir / "delays.tnx";
        writeWithMethod(fs::path(TN_TEST_DATA) / "codegen" / "delays.tnx", diagram, method);
        std::string log;
        ASSERT_EQ(runWithTrace(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram.string()}, dir,
                               dir / "sim.trace", &log),
                  0)
            << log;
        fs::current_path(dir);
        ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        codeGenSettings() = CodeGenSettings{};
        std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName, "TestBoard");
        codeGenSettings().pluginTarget = 1;
        int generated = generateCode((dir / "board.c").c_str(), "cgMain", nullptr);
        codeGenSettings() = CodeGenSettings{};
        fs::current_path(fs::temp_directory_path());
        ASSERT_EQ(generated, 0);
        std::string text = readText(dir / "board.c");
        EXPECT_EQ(text.find("UNIT_DELAY"), std::string::npos) << text;
        EXPECT_EQ(text.find("SAMPLE_HOLD"), std::string::npos) << text;
        ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "board", 0, 0, "", &log), 0)
            << log << text;
        ASSERT_EQ(runWithTrace((dir / "board").string(), {"board"}, dir, dir / "cg.trace", &log), 0)
            << log;
        // Time and the one state; the board's buffers are not the library's.
        Trace simulated = readTrace(dir / "sim.trace");
        Trace board = readTrace(dir / "cg.trace");
        ASSERT_GT(simulated.size(), 10u);
        ASSERT_EQ(board.size(), simulated.size());
        for (size_t i = 0; i < simulated.size(); ++i) {
            ASSERT_GE(board[i].size(), 2u);
            ASSERT_GE(simulated[i].size(), 2u);
            for (size_t k = 0; k < 2; ++k)
                ASSERT_EQ(board[i][k], simulated[i][k]) << "instant " << i << " value " << k << "\n"
                                                       << text;
        }
        fs::remove_all(dir);
    }
}

} // namespace

namespace {

// Code set to be called from the user's application has no main: the
// program's script builds it into an object that an application links
// with the run-time library and steps.
TEST_F(GeneratedProgramTest, CodeCallableFromAnApplicationBuildsIntoAnObject) {
    Node *integ = makeCatalogueBlock("integrator", nullptr);
    wire(makeCatalogueBlock("sinusoid", nullptr), integ);
    wire(integ, makeCatalogueBlock("display", nullptr));
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_callable_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    codeGenSettings() = CodeGenSettings{};
    codeGenSettings().callableFromUserApp = 1;
    std::snprintf(codeGenSettings().periodicFunctionName, sizeof codeGenSettings().periodicFunctionName,
                  "tick");
    int generated = generateCode((dir / "model.c").c_str(), "cgMain", nullptr);
    codeGenSettings() = CodeGenSettings{};
    ASSERT_EQ(generated, 0);
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << readText(dir / "model.c");
    ASSERT_TRUE(fs::exists(dir / "model.o"));
    std::ofstream(dir / "app.c") << "void tickInit(void);\nvoid cgMain(void);\n"
                                    "int main(void) {\n  int i;\n  tickInit();\n"
                                    "  for (i = 0; i < 10; ++i) cgMain();\n  return 0;\n}\n";
    ASSERT_EQ(runProgramAndWait("gcc", {"gcc", "-o", "app", "app.c", "model.o", "-L" + codeGenRuntimeDir(),
                                        "-ltncgen", "-lm"},
                                dir.string(), &log),
              0)
        << log;
    EXPECT_EQ(runProgramAndWait((dir / "app").string(), {"app"}, dir.string(), &log), 0) << log;
    fs::remove_all(dir);
}

} // namespace

namespace {

// A user block called through its step entry: the program calls the
// function in the library the program loaded, beside the diagram, and
// exports what the simulator exports.
TEST_F(GeneratedProgramTest, AUserBlockCallsItsLibrary) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
#if defined(__SANITIZE_ADDRESS__)
    // The generated program is built without the sanitizer; the test library
    // it opens is built with it and needs its run-time first.
    GTEST_SKIP() << "the test library is built with AddressSanitizer";
#endif
    fs::path dir = cgtest::caseFolder("tn_codegen_userfn");
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "probe.so", dir / "probe.so");
    std::ofstream(dir / "user.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\n"
                                       "PP=0.1\nPI=173\nPc=4\nN.1=\"ramp\"(0,1)@16x16\n"
                                       "N.2=\"userFunction\"@100x16\nn=\"probe.fn\"\n"
                                       "N.3=\"integrator\"(0,0,0)@200x16\nN.4=\"export\"@200x80#2,0\n"
                                       "n=\"user_out.txt\"\ndc=1024\ndp=17\ndt=1\ndS=32\n"
                                       "G.0=1,2,3,4,\nI.2.i1=1.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\n"
                                       "I.4.i2=3.o1\ncEOF\n";
    cgtest::Rows simulated, written;
    std::string source;
    ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
        dir / "user.tnx", "user_out.txt", [this] { TearDown(), SetUp(); }, services.boxes, &simulated,
        &written, &source));
    EXPECT_NE(source.find("cgUserEntry("), std::string::npos) << source;
    EXPECT_EQ(written, simulated) << source;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

} // namespace

namespace {

// Automatic restart: each run's matrix delay starts from its initial value
// again, as the simulator's run start sets it, not from what the last run
// left it holding. The pulse train gives no pulse at a later run's first
// pass, so the delay shows 0.5 from its pulse at 0.05 of the second run,
// at whose last pass the stop of level 2 ends the restarts.
TEST_F(GeneratedProgramTest, ARestartedRunsMatrixDelayStartsAgain) {
    fs::path dir = cgtest::caseFolder("tn_codegen_restart_delay");
    std::ofstream(dir / "restart.tnx")
        << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.2\nPP=0.01\nPI=170\nPA=1\n"
           "Pc=9\nN.1=\"ramp\"(0,1)@16x16\nN.2=\"sinusoid\"(0,7,1)@16x80\n"
           "N.3=\"scalarToVec\"@100x60#2,1\nN.4=\"pulseTrain\"(0,0.05)@100x140\n"
           "N.5=\"unitDelay\"(0.5,0,0)@180x60\nN.6=\"vecToScalar\"@260x60#1,2\n"
           "N.7=\"export\"@340x60#2,0\nn=\"restart_out.txt\"\ndc=1024\ndp=17\ndt=1\ndS=32\n"
           "N.8=\"expression\"@16x200\nn=\"$1*0+2*($runCount >= 2)*$lastPass\"\n"
           "N.9=\"stop\"@100x200\nG.0=1,2,3,4,5,6,7,8,9,\n"
           "I.3.i1=1.o1\nI.3.i2=2.o1\nI.5.i1=4.o1\nI.5.i2=3.o1\nI.6.i1=5.o1\nI.7.i1=6.o1\n"
           "I.7.i2=6.o2\nI.8.i1=1.o1\nI.9.i1=8.o1\ncEOF\n";
    ASSERT_EQ(loadDiagramFile((dir / "restart.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    std::string source;
    ASSERT_NO_FATAL_FAILURE(cgtest::runGeneratedProgram(dir, services.boxes, &source));
    cgtest::Rows rows = cgtest::dataRows(dir / "restart_out.txt");
    ASSERT_GT(rows.size(), 10u) << readText(dir / "restart_out.txt");
    EXPECT_EQ(rows[5], (std::vector<double>{0.05, 0.5, 0.5})) << readText(dir / "restart_out.txt") << source;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

} // namespace
