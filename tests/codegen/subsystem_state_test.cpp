// Sample-and-holds inside subsystem compounds: their records, and the
// generated program's export files against the simulator's.
#include "codegen/code_run_fixture.h"
#include "codegen/codegen_test_files.h"
#include "codegen/program_runs.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using cgtest::dataRows;

// Checks a sample-and-hold that lives in a compound, in two ways. One test generates code and
// searches its text for the hold's table under the compound's id and for its absence at the top
// level. The other saves the diagram, has it run by the simulator and by the generated program,
// and compares the export written inside the compound, for several kinds of stepping and
// integration methods. Both start from the same build, and the second resets the fixture after
// each case because the next one builds its diagram anew.
enum class Kind { TwiceTheStep, HalfTheStep, Enabled };

class SubsystemStateTest : public cgtest::CodeRunFixture {
  protected:
    SubsystemStateTest() : CodeRunFixture(1) {}

    Node *block(const char *type) { return makeCatalogueBlock(type, nullptr); }

    // A sinusoid into a compound that holds it at a pulse train's pulses
    // and doubles the held value; an export inside writes both, a unit
    // delay of the top level holds the doubled value. An integrator of the
    // top level makes the run's method pass through its stages.
    struct Built {
        Node *compound, *hold;
    };
    Built build(Kind kind) {
        Node *wave = block("sinusoid");
        Node *pulse = block("pulseTrain");
        // First pulse at 0.05, then one every 0.02: 0.05, 0.07, 0.09.
        setNodeParam(pulse, 1, 0.05);
        setNodeParam(pulse, 2, 0.02);
        Node *hold = block("sampleHold");
        // The value held until the first sample is taken. It reappears as the initial value in the
        // generated table and as the mark of an untouched hold in the export test.
        setNodeParam(hold, 1, 0.25);
        // Input 1 of the hold takes the trigger and input 2 the signal to be sampled.
        wire(pulse, hold, 1);
        wire(wave, hold, 2);
        Node *twice = block("gain");
        setNodeParam(twice, 1, 2);
        wire(hold, twice);
        Node *inner = block("export");
        setNodeName(inner, "inner_out.txt");
        setTabCounts(inner, 2, 0);
        static_cast<DataBlockRecord *>(inner->typeRecord)->separator = ' ';
        // The held value is the export's first column, which the export test relies on when it
        // looks at row[0].
        wire(hold, inner, 1);
        wire(twice, inner, 2);
        Node *outer = block("unitDelay");
        Node *one = block("const");
        setNodeParam(one, 1, 1);
        // A constant 1 on the delay's first input lets it take a new value at each step, without a
        // pulse train of its own.
        wire(one, outer, 1);
        wire(twice, outer, 2);
        Node *area = block("integrator");
        wire(outer, area);
        wire(area, block("display"));
        // The sinusoid, the delay and the integrator stay outside, so the compound has one signal
        // coming in and one going out.
        Node *compound = compoundOf({pulse, hold, twice, inner});
        setNodeName(compound, "held");
        auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        // The gate opens the compound at 0.03, 0.10, 0.17 and so on, with the run's step of 0.01
        // kept. The other kinds have no gate and run at a local step of their own.
        if (kind == Kind::Enabled) {
            addEnableTab(compound);
            Node *gate = block("pulseTrain");
            setNodeParam(gate, 1, 0.03);
            setNodeParam(gate, 2, 0.07);
            nodeConnect(gate, 1, 0, compound, 0, 1);
        } else {
            record->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, kind == Kind::TwiceTheStep ? 0.02 : 0.005);
        }
        return {compound, hold};
    }
};

// The compound's record names its own hold table, the top level's none; the
// hold keeps its value through the stages of a step.
TEST_F(SubsystemStateTest, TheCompoundsRecordHoldsItsTables) {
    // The local step of 0.02 makes the compound a subsystem with a record of its own, separate
    // from the run's tSim.
    Built built = build(Kind::TwiceTheStep);
    fs::path path = fs::temp_directory_path() /
                    ("tn_codegen_substate_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string text = readText(path);
    fs::remove(path);
    // Generated table names end in the id of the compound they belong to, and in 0 for the top
    // level: a compound with id 12 would give SHBufIC12, while delayIC0 and integIC0 are the top
    // level's. In tSim the hold's place is therefore a plain 0.
    std::string id = std::to_string(built.compound->id);
    for (const std::string &s :
         {"static CGDOUBLE vSHBufIC" + id + "[]={0.25};\n",
          "static VECTOR SHBufIC" + id + "[1]={1,vSHBufIC" + id + "};\n",
          ",0,0,SHBufIC" + id + ",0,0,0,0\n",
          std::string("  && !sim->integState) SAMPLE_HOLD(0) = "),
          std::string("SIM_STATE tSim={0, 0.01, 1,0,0.01,delayIC0,0,0,0,0,0,0,integIC0\n")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(text.find("SHBufIC0"), std::string::npos) << text;
    // The generator writes a "<cgerr" mark into the source in place of a block it can't generate.
    EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
}

TEST_F(SubsystemStateTest, ExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const char *name;
        Kind kind;
        // A method of 0 leaves the fixture's integration method as it is.
        int method;
    } cases[] = {{"twice", Kind::TwiceTheStep, 0},   {"half", Kind::HalfTheStep, 0},
                 {"enabled", Kind::Enabled, 0},      {"twice_rk4", Kind::TwiceTheStep, METHOD_RK4},
                 {"half_rk2", Kind::HalfTheStep, METHOD_RK2}};
    for (const auto &[name, kind, method] : cases) {
        SCOPED_TRACE(name);
        fs::path dir = cgtest::caseFolder("tn_codegen_substate_" + std::string(name));
        build(kind);
        // Set before the diagram is saved, since both runs start from the saved file.
        if (method) simSettings.integrationMethod = method;
        fs::path diagram = dir / "sub.tnx";
        ASSERT_EQ(saveDiagramFile(diagram.c_str()), 0);
        cgtest::Rows simulated, written;
        std::string source;
        // The callback gives the helper a fresh fixture, so nothing of the diagram built here is
        // left when it loads the saved one.
        ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
            diagram, "inner_out.txt", [this] { TearDown(), SetUp(); }, services.boxes, &simulated, &written, &source));
        bool same = cgtest::sameRows(written, simulated, source);
        // The hold takes samples.
        bool held = false;
        // If the hold took no sample, each row would start with the initial 0.25 and the two files
        // could still agree. One other value in the first column shows that sampling took place;
        // the size test skips rows without both columns.
        for (const auto &row : simulated) held = held || (row.size() > 1 && row[0] != 0.25);
        EXPECT_TRUE(held) << readText(dir / "inner_out.txt");
        fs::current_path(fs::temp_directory_path());
        // The folder is kept when the rows differ, so that the diagram, the source and the exports
        // can be examined.
        if (same) fs::remove_all(dir);
        // Ends on SetUp so that the next case, or the framework's own TearDown after the last,
        // finds a fixture that is set up.
        TearDown();
        SetUp();
    }
}

} // namespace
