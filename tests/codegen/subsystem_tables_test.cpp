// Blocks with run-time tables inside subsystem compounds (linear blocks,
// time delays, plug-in states): the compound's record holds their rows, and
// the generated program's export files equal the simulator's.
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
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cmath>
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
using cgtest::dataRows;
using runtest::RunFixture;

const char *kHeader = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.01\nPI=170\n";
const char *kExport = "n=\"inner_out.txt\"\ndc=1024\ndp=15\ndt=1\ndS=32\n";

// What the compound holds: blocks 1 to the last inner one (an export of
// the signals written "inner_out.txt"); the blocks after it stay at the top
// level, an integrator among them so that the run's method takes stages.
struct Content {
    const char *name;
    std::string blocks;
    int lastInner;
    std::vector<std::string> files; // beside the diagram
    bool exact = false;             // equal bit for bit
};

// Continuous and discrete transfer functions, one with feed-through, and a
// state-space block of two inputs and outputs from a file.
const Content kLinear = {"linear",
                         "N.1=\"sinusoid\"(0,3,1.5)@16x40\n"
                         "N.2=\"transferFunction\"@100x40\nn=\"lag\"\nXg=2\nXn=1 \nXd=1 .5 2 \n"
                         "N.3=\"transferFunction\"@100x120\nn=\"lead\"\nXg=1\nXn=1 1 \nXd=1 3 \n"
                         "N.4=\"transferFunction\"@100x200\nn=\"filter\"\nXD=0.04\nXg=1\nXn=.5 .2 \n"
                         "Xd=1 -.7 \n"
                         "N.5=\"sinusoid\"(0,5,0.7)@16x120\n"
                         "N.6=\"stateSpace\"@100x280#2,2\nn=\"ss_mimo.m\"\nXi=0.5 -0.5 \nXm\n"
                         "N.7=\"export\"@240x40#5,0\n" +
                             std::string(kExport) +
                             "N.8=\"integrator\"(0,0,0)@300x40\nN.9=\"display\"@380x40\n"
                             "G.0=1,2,3,4,5,6,7,8,9,\n"
                             "I.2.i1=1.o1\nI.3.i1=1.o1\nI.4.i1=2.o1\nI.6.i1=1.o1\nI.6.i2=5.o1\n"
                             "I.7.i1=2.o1\nI.7.i2=3.o1\nI.7.i3=4.o1\nI.7.i4=6.o1\nI.7.i5=6.o2\n"
                             "I.8.i1=2.o1\nI.9.i1=8.o1\ncEOF\n",
                         7,
                         {"ss_mimo.m"},
                         true};

// Time delays: a fixed delay, one growing past its buffer (coarser slots)
// and one of three local steps, each of a ramp and a sine.
const Content kTimeDelays = {"time_delays",
                             "N.1=\"sinusoid\"(0,2,1)@16x16\n"
                             "N.2=\"const\"(0.04)@16x80\n"
                             "N.3=\"timeDelay\"(0.5,100)@100x40\n"
                             "N.4=\"ramp\"(0,0.3)@16x140\n"
                             "N.5=\"timeDelay\"(0,10)@100x140\n"
                             "N.6=\"const\"(0.06)@16x200\n"
                             "N.7=\"ramp\"(0,1)@16x260\n"
                             "N.8=\"timeDelay\"(-1,100)@100x240\n"
                             "N.9=\"export\"@240x40#5,0\n" +
                                 std::string(kExport) +
                                 "N.10=\"integrator\"(0,0,0)@300x40\nN.11=\"display\"@380x40\n"
                                 "G.0=1,2,3,4,5,6,7,8,9,10,11,\n"
                                 "I.3.i1=2.o1\nI.3.i2=1.o1\nI.5.i1=4.o1\nI.5.i2=1.o1\n"
                                 "I.8.i1=6.o1\nI.8.i2=7.o1\n"
                                 "I.9.i1=7.o1\nI.9.i2=3.o1\nI.9.i3=5.o1\nI.9.i4=8.o1\nI.9.i5=1.o1\n"
                                 "I.10.i1=3.o1\nI.11.i1=10.o1\ncEOF\n",
                             9,
                             {}};

// A plug-in block with state and its own C text: a sine held from sample
// to sample.
const Content kPluginState = {"plugin_state",
                              "N.1=\"sinusoid\"(0,2,1)@16x16\n"
                              "N.2=\"tncgblock.tcgLatch\"@100x16\nn=\"tncgblock.tcgLatch\"\n"
                              "N.3=\"export\"@240x40#2,0\n" +
                                  std::string(kExport) +
                                  "N.4=\"integrator\"(0,0,0)@300x40\nN.5=\"display\"@380x40\n"
                                  "G.0=1,2,3,4,5,\n"
                                  "I.2.i1=1.o1\nI.3.i1=1.o1\nI.3.i2=2.o1\nI.4.i1=2.o1\n"
                                  "I.5.i1=4.o1\ncEOF\n",
                              3,
                              {}};

// A sine quantised to {4,16} through fixed-point transfer functions: a
// discrete filter with a gain of 2 that feeds through, a continuous lag, a
// continuous lead that feeds through and a discrete filter without
// feed-through, each converted back to a double. Their sample period is
// below every compound's step: they are sampled at each of its passes.
const Content kFixed = {"fixed",
                        "N.1=\"sinusoid\"(0,3,1.2)@16x40\n"
                        "N.2=\"convert\"@60x40<T15@4.16>\n"
                        "N.3=\"transferFunction\"@100x40<T15@4.16>\nn=\"filter\"\nXD=0.005\nXg=2\n"
                        "Xn=.5 .2 \nXd=1 -.7 \n"
                        "N.4=\"transferFunction\"@100x120<T15@4.16>\nn=\"lag\"\nXg=2\nXn=1 \n"
                        "Xd=1 .5 2 \n"
                        "N.5=\"transferFunction\"@100x200<T15@4.16>\nn=\"lead\"\nXg=1\nXn=1 1 \n"
                        "Xd=1 3 \n"
                        "N.6=\"transferFunction\"@100x280<T15@4.16>\nn=\"slow\"\nXD=0.005\nXg=1\n"
                        "Xn=.5 \nXd=1 -.5 \n"
                        "N.7=\"convert\"@180x40<T1>\nN.8=\"convert\"@180x120<T1>\n"
                        "N.9=\"convert\"@180x200<T1>\nN.10=\"convert\"@180x280<T1>\n"
                        "N.11=\"export\"@240x40#4,0\n" +
                            std::string(kExport) +
                            "N.12=\"integrator\"(0,0,0)@300x40\nN.13=\"display\"@380x40\n"
                            "G.0=1,2,3,4,5,6,7,8,9,10,11,12,13,\n"
                            "I.2.i1=1.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\nI.5.i1=2.o1\nI.6.i1=2.o1\n"
                            "I.7.i1=3.o1\nI.8.i1=4.o1\nI.9.i1=5.o1\nI.10.i1=6.o1\n"
                            "I.11.i1=7.o1\nI.11.i2=8.o1\nI.11.i3=9.o1\nI.11.i4=10.o1\n"
                            "I.12.i1=7.o1\nI.13.i1=12.o1\ncEOF\n",
                        11,
                        {},
                        true};

// A variable written in the compound and read at the top level every step:
// between the compound's passes it holds the value of its last. The export
// here stays at the top level, with the compound's output and the reader.
const Content kVariableRead = {"variable_read",
                               "N.1=\"sinusoid\"(0,3,1.5)@16x40\n"
                               "N.2=\"gain\"(5)@100x40\n"
                               "N.3=\"variable\"@180x40\nn=\"acc\"\n"
                               "N.4=\"export\"@240x40#2,0\n" +
                                   std::string(kExport) +
                                   "N.5=\"variable\"@16x200\nn=\"acc\"\n"
                                   "N.6=\"gain\"(2)@100x200\n"
                                   "N.7=\"integrator\"(0,0,0)@300x40\nN.8=\"display\"@380x40\n"
                                   "G.0=1,2,3,4,5,6,7,8,\n"
                                   "I.2.i1=1.o1\nI.3.i1=2.o1\nI.4.i1=3.o1\nI.4.i2=6.o1\n"
                                   "I.6.i1=5.o1\nI.7.i1=6.o1\nI.8.i1=7.o1\ncEOF\n",
                               3,
                               {}};

// Signals the program's type check converts in the compound for its
// export: a sine quantised to {4,16} and 7.3 times it cut to an int.
const Content kConversions = {"conversions",
                              "N.1=\"sinusoid\"(0,3,1.5)@16x40\n"
                              "N.2=\"convert\"@60x40<T15@4.16>\n"
                              "N.3=\"gain\"(7.3)@60x120\nN.4=\"convert\"@100x120<T3>\n"
                              "N.5=\"export\"@240x40#2,0\n" +
                                  std::string(kExport) +
                                  "N.6=\"integrator\"(0,0,0)@300x40\nN.7=\"display\"@380x40\n"
                                  "G.0=1,2,3,4,5,6,7,\n"
                                  "I.2.i1=1.o1\nI.3.i1=1.o1\nI.4.i1=3.o1\nI.5.i1=2.o1\n"
                                  "I.5.i2=4.o1\nI.6.i1=3.o1\nI.7.i1=6.o1\ncEOF\n",
                              5,
                              {},
                              true};

// The same filters sampled more slowly than any compound's passes: every
// 0.04 s (the feed-through one) and every 0.06 s, so every second and third
// pass of a compound of twice the step, every eighth and twelfth of one of
// half the step.
Content slowed(Content content) {
    const char *periods[] = {"XD=0.04", "XD=0.06"};
    size_t at = 0;
    for (const char *period : periods) {
        at = content.blocks.find("XD=0.005", at);
        content.blocks.replace(at, 8, period);
    }
    content.name = "fixed_slow";
    return content;
}
const Content kFixedSlow = slowed(kFixed);

// An enabled compound is on at the run's first instant, then every third
// step; a later one first at 0.03 s, then every seventh step.
enum class Kind { TwiceTheStep, HalfTheStep, Enabled, EnabledLater };

class SubsystemTablesTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        installPluginBlockHooks();
        codeGenSettings() = CodeGenSettings{};
        ini = fs::temp_directory_path() / ("tn_codegen_subtab_" + std::to_string(::getpid()) + ".ini");
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS
                           << "\naddons70=tncgblock\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        setIniPath("");
        unsetenv("TARNIS_INI");
        fs::remove(ini);
        fs::current_path(fs::temp_directory_path());
    }

    // The content read, its inner blocks made a compound of the kind (an
    // enabled one gated by a pulse train of the top level), saved.
    Node *prepare(const Content &content, Kind kind, int method, const fs::path &dir) {
        std::string text = kHeader + content.blocks;
        text.replace(text.find("\nPI=170"), 7, "\nPI=" + std::to_string(method));
        fs::path source = dir / "source.tnx";
        std::ofstream(source) << text;
        for (const std::string &file : content.files)
            fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / file, dir / file,
                          fs::copy_options::overwrite_existing);
        if (loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1) return nullptr;
        std::vector<Node *> inner;
        const List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->kind != KIND_COMPOUND && int(b->id) >= 1 && int(b->id) <= content.lastInner)
                inner.push_back(b);
        }
        EXPECT_EQ(int(inner.size()), content.lastInner);
        Node *compound = compoundOf(inner);
        if (!compound) return nullptr;
        setNodeName(compound, "inner");
        if (kind == Kind::Enabled || kind == Kind::EnabledLater) {
            addEnableTab(compound);
            Node *gate = makeCatalogueBlock("pulseTrain", nullptr);
            setNodeParam(gate, 1, kind == Kind::Enabled ? 0 : 0.03);
            setNodeParam(gate, 2, kind == Kind::Enabled ? 0.03 : 0.07);
            nodeConnect(gate, 1, 0, compound, 0, 1);
        } else {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, kind == Kind::TwiceTheStep ? 0.02 : 0.005);
        }
        return saveDiagramFile((dir / "sub.tnx").c_str()) == 0 ? compound : nullptr;
    }

    // The program's run and the generated program's, their export files
    // compared bit for bit, or within 1e-12 relative.
    void expectSameExports(const Content &content, Kind kind, int method, const char *label) {
        SCOPED_TRACE(std::string(content.name) + " " + label + " method " + std::to_string(method));
        fs::path dir = cgtest::caseFolder("tn_codegen_subtab_" + std::string(content.name) + "_" + label + "_" +
                                          std::to_string(method));
        ASSERT_NE(prepare(content, kind, method, dir), nullptr);
        cgtest::Rows simulated, written;
        std::string source;
        ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
            dir / "sub.tnx", "inner_out.txt", [this] { TearDown(), SetUp(); }, services.boxes, &simulated, &written, &source));
        EXPECT_EQ(source.find("<cgerr"), std::string::npos) << source;
        bool same = cgtest::sameRows(written, simulated, source, content.exact ? 0.0 : 1e-12);
        fs::current_path(fs::temp_directory_path());
        if (same) fs::remove_all(dir);
        TearDown();
        SetUp();
    }

    fs::path ini;
};

TEST_F(SubsystemTablesTest, ExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const Content *content;
        Kind kind;
        const char *label;
        int method;
    } cases[] = {
        {&kLinear, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kLinear, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kLinear, Kind::Enabled, "enabled", METHOD_EULER},
        {&kTimeDelays, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kTimeDelays, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kTimeDelays, Kind::Enabled, "enabled", METHOD_EULER},
        // Its rings are first set up at 0.03 s.
        {&kTimeDelays, Kind::EnabledLater, "enabled_later", METHOD_EULER},
        {&kPluginState, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kPluginState, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kPluginState, Kind::Enabled, "enabled", METHOD_EULER},
        {&kFixed, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kFixed, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kFixed, Kind::Enabled, "enabled", METHOD_EULER},
        {&kFixed, Kind::EnabledLater, "enabled_later", METHOD_EULER},
        {&kFixedSlow, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kFixedSlow, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kVariableRead, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kVariableRead, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kVariableRead, Kind::Enabled, "enabled", METHOD_EULER},
        {&kConversions, Kind::TwiceTheStep, "twice", METHOD_EULER},
        {&kConversions, Kind::HalfTheStep, "half", METHOD_EULER},
        {&kConversions, Kind::Enabled, "enabled", METHOD_EULER},
        // Under methods with stages: the compound's transfer functions take
        // their inputs at the sample instant, and its passes in each stage
        // start at the stage's time.
        {&kLinear, Kind::TwiceTheStep, "twice", METHOD_RK4},
        {&kLinear, Kind::HalfTheStep, "half", METHOD_RK4},
        {&kLinear, Kind::Enabled, "enabled", METHOD_RK4},
        {&kLinear, Kind::Enabled, "enabled", METHOD_RK2},
        {&kLinear, Kind::Enabled, "enabled", METHOD_TRAPEZOIDAL},
        {&kFixed, Kind::TwiceTheStep, "twice", METHOD_RK4},
        {&kFixed, Kind::HalfTheStep, "half", METHOD_RK4},
        {&kFixed, Kind::Enabled, "enabled", METHOD_RK4},
        {&kFixed, Kind::Enabled, "enabled", METHOD_RK2},
        {&kFixed, Kind::Enabled, "enabled", METHOD_TRAPEZOIDAL},
        {&kTimeDelays, Kind::TwiceTheStep, "twice", METHOD_RK4},
        {&kTimeDelays, Kind::HalfTheStep, "half", METHOD_RK4},
        {&kTimeDelays, Kind::Enabled, "enabled", METHOD_RK4},
        {&kTimeDelays, Kind::Enabled, "enabled", METHOD_RK2},
        {&kPluginState, Kind::TwiceTheStep, "twice", METHOD_RK4},
        {&kPluginState, Kind::HalfTheStep, "half", METHOD_RK4},
        {&kPluginState, Kind::Enabled, "enabled", METHOD_RK4},
    };
    for (const auto &c : cases)
        expectSameExports(*c.content, c.kind, c.method, c.label);
}

// The compound's record names its own rows; its function moves them.
TEST_F(SubsystemTablesTest, TheCompoundsRecordHoldsItsRows) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_subtab_text_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    Node *compound = prepare(kLinear, Kind::TwiceTheStep, METHOD_EULER, dir);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string text = readText(dir / "model.c");
    std::string id = std::to_string(compound->id);
    for (const std::string &s :
         {"static XFERFUN_INFO xferFunInfo" + id + "[]={\n",
          ",0,0,0,xferFunInfo" + id + ",0,0,",
          ",0,4,0,subsystem" + id + ",",
          std::string("  simXferUpdate();\n}\n")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The top level has no rows of its own.
    EXPECT_EQ(text.find("xferFunInfo0"), std::string::npos) << text;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

// A compound's fixed-point transfer functions: its record names their
// table, its function moves their states at its own step, the top level
// neither lists nor moves them. One sampled more slowly than the compound's
// passes counts them; in an enabled compound, whose passes come when its
// input says, it is named and counted in error.
TEST_F(SubsystemTablesTest, TheCompoundStepsItsFixedPointRows) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_subtab_fx_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    Node *compound = prepare(kFixed, Kind::HalfTheStep, METHOD_EULER, dir);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string text = readText(dir / "model.c");
    std::string id = std::to_string(compound->id);
    std::string function = text.substr(text.find("static void subsystem" + id + "()\n{"));
    function = function.substr(0, function.find("\n}\n"));
    for (const std::string &s :
         {"XFERFUN_INFO_FX xferFunInfoFx" + id + "[]={\n {1, 1, (int*)_xfi_X_3, (int*)_xfi_ic3},\n",
          ",0,0,0,0,xferFunInfoFx" + id + ",0,", ",0,0,4,subsystem" + id + ","})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The lag and the lead integrate at the compound's step, not the run's.
    for (const char *s :
         {"  _xfi_X_3[0] = _xfi_Xdot_3;\n",
          "  _xfi_X_4[1] += MUL_SHIFT16(_xfi_X_4[0],20971,22 /* 0.00499987602233887@fx-6.16 */);\n",
          "  _xfi_X_5[0] += MUL_SHIFT16(_xfi_Xdot_5,20971,22 /* 0.00499987602233887@fx-6.16 */);\n",
          "  _xfi_X_6[0] = _xfi_Xdot_6;\n"})
        EXPECT_NE(function.find(s), std::string::npos) << s << "\n" << function;
    EXPECT_EQ(text.find("xferFunInfoFx0"), std::string::npos) << text;
    size_t step = text.find("void cgMain()\n{");
    ASSERT_NE(step, std::string::npos) << text;
    EXPECT_EQ(text.find("_xfi_", step), std::string::npos) << text.substr(step);

    // Sampled every 0.01 s in a compound stepping every 0.005 s: at every
    // second of its passes, its states moved at the pass before the next.
    TearDown();
    SetUp();
    Content slow = kFixed;
    for (size_t at; (at = slow.blocks.find("XD=0.005")) != std::string::npos;)
        slow.blocks.replace(at, 8, "XD=0.01");
    compound = prepare(slow, Kind::HalfTheStep, METHOD_EULER, dir);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    text = readText(dir / "model.c");
    id = std::to_string(compound->id);
    EXPECT_NE(text.find("XFERFUN_INFO_FX xferFunInfoFx" + id + "[]={\n {2, 1, (int*)_xfi_X_3, "),
              std::string::npos)
        << text;
    for (const char *s : {"  if (!sim->integState && sim->passCount%2==0) {\n  _xfi_Xdot_3 = ",
                          "  if (!sim->integState && sim->passCount%2==1) {\n  _xfi_X_6[0] = "})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(text.find("tickCount%"), std::string::npos) << text;

    // Slower still in an enabled compound.
    TearDown();
    SetUp();
    compound = prepare(kFixedSlow, Kind::Enabled, METHOD_EULER, dir);
    ASSERT_NE(compound, nullptr);
    services.boxes.clear();
    fs::remove(dir / "model.c");
    EXPECT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 2);
    text = cgtest::generatedText(dir / "model.c", 2);
    for (unsigned block : {3u, 6u}) {
        std::string said = "Code generation: the transferFunction block " + std::to_string(block) +
                           " in the subsystem inner is not supported";
        EXPECT_NE(std::find(services.boxes.begin(), services.boxes.end(), said), services.boxes.end())
            << said;
        EXPECT_NE(text.find("<cgerr" + std::to_string(block) + ">"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("_xfi_X_3"), std::string::npos) << text;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

} // namespace
