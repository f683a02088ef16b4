// Subsystem compounds and exports: a compound whose only members are
// consumers is stepped by the simulator and by the generated program alike,
// and an export of the top level reads a compound faster than the run as
// the simulator's does; both export files hold the same rows.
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

class SubsystemConsumersTest : public cgtest::CodeRunFixture {
  protected:
    SubsystemConsumersTest() : CodeRunFixture(1) {}

    Node *block(const char *type) { return makeCatalogueBlock(type, nullptr); }

    // A sinusoid and a ramp into a compound that holds only an export of
    // both, enabled by a pulse train or at its own step (step / run's step
    // = ratio); an integrator of the top level gives the run states.
    void build(bool enabled, double ratio) {
        Node *wave = block("sinusoid");
        Node *ramp = block("ramp");
        Node *out = block("export");
        setNodeName(out, "consumer_out.txt");
        setTabCounts(out, 2, 0);
        static_cast<DataBlockRecord *>(out->typeRecord)->separator = ' ';
        wire(wave, out, 1);
        wire(ramp, out, 2);
        Node *area = block("integrator");
        wire(wave, area);
        wire(area, block("display"));
        Node *compound = compoundOf({out});
        setNodeName(compound, "consumers");
        schedule(compound, enabled, ratio);
    }

    // An accumulator of 1 in a unit delay inside a compound at its own
    // step; an export of the top level writes its output and the ramp's.
    // With states, an integrator of the top level gives the run states.
    // Nested: inside a compound of the run's step, or one enabled by a
    // pulse train.
    enum class Outer { None, RunsStep, Enabled };
    void buildRead(bool enabled, double ratio, bool withStates, Outer nested = Outer::None) {
        Node *sum = block("summingJunction");
        Node *delay = block("unitDelay");
        Node *one = block("const");
        setNodeParam(one, 1, 1);
        wire(one, delay, 1);
        wire(sum, delay, 2);
        wire(delay, sum, 1);
        Node *step = block("const");
        setNodeParam(step, 1, 1);
        wire(step, sum, 2);
        Node *out = block("export");
        setNodeName(out, "consumer_out.txt");
        setTabCounts(out, 2, 0);
        static_cast<DataBlockRecord *>(out->typeRecord)->separator = ' ';
        wire(sum, out, 1);
        wire(block("ramp"), out, 2);
        if (withStates) {
            Node *area = block("integrator");
            wire(sum, area);
            wire(area, block("display"));
        }
        Node *compound = compoundOf({sum, delay, one, step});
        setNodeName(compound, "counter");
        schedule(compound, enabled, ratio);
        if (nested != Outer::None) {
            Node *outer = compoundOf({compound});
            setNodeName(outer, "outer");
            schedule(outer, nested == Outer::Enabled, 1);
        }
    }

    void schedule(Node *compound, bool enabled, double ratio) {
        if (enabled) {
            // Enabled at its own step too when the ratio is not 1.
            if (ratio != 1) schedule(compound, false, ratio);
            addEnableTab(compound);
            Node *gate = block("pulseTrain");
            setNodeParam(gate, 1, 0.03);
            setNodeParam(gate, 2, 0.07);
            nodeConnect(gate, 1, 0, compound, 0, 1);
        } else {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, 0.01 * ratio);
        }
    }
};

TEST_F(SubsystemConsumersTest, ExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const char *name;
        bool read;
        bool enabled;
        double ratio;
        int method;
    } cases[] = {{"enabled", false, true, 1, 0},
                 {"twice", false, false, 2, 0},
                 {"half", false, false, 0.5, 0},
                 // Under multi-stage methods its consumers write the sample
                 // instant's values, not those of the last stage.
                 {"enabled_rk2", false, true, 1, METHOD_RK2},
                 {"enabled_rk4", false, true, 1, METHOD_RK4},
                 {"twice_rk4", false, false, 2, METHOD_RK4},
                 {"half_rk2", false, false, 0.5, METHOD_RK2},
                 // An export of the top level reads a counter in a compound:
                 // 1, 2, 3 on its samples as the same blocks count at the
                 // top level; one faster than the run between its passes.
                 {"read", true, false, 1, 0},
                 {"read_twice", true, false, 2, 0},
                 {"read_enabled", true, true, 1, 0},
                 {"read_enabled_twice", true, true, 2, 0},
                 {"read_half", true, false, 0.5, 0},
                 {"read_quarter", true, false, 0.25, 0},
                 // With states of the top level (a method given).
                 {"read_states", true, false, 1, METHOD_EULER},
                 {"read_half_states", true, false, 0.5, METHOD_EULER},
                 {"read_quarter_rk2", true, false, 0.25, METHOD_RK2},
                 {"read_twice_rk4", true, false, 2, METHOD_RK4},
                 // Nested in a compound of the run's step, whose function
                 // reads the inner one's output from its record.
                 {"read_nested_twice", true, false, 2, 0},
                 // Faster than the outer one: its readers of the first step
                 // see the run start's value.
                 {"read_nested_half", true, false, 0.5, 0},
                 {"read_nested_in_enabled", true, false, 1, 0},
                 {"read_nested_in_enabled_twice", true, false, 2, 0},
                 {"read_nested_in_enabled_half", true, false, 0.5, 0},
                 {"read_nested_half_rk4", true, false, 0.5, METHOD_RK4},
                 {"read_nested_in_enabled_twice_rk4", true, false, 2, METHOD_RK4},
                 {"read_nested_in_enabled_half_rk2", true, false, 0.5, METHOD_RK2}};
    for (const auto &[name, read, enabled, ratio, method] : cases) {
        SCOPED_TRACE(name);
        fs::path dir = cgtest::caseFolder("tn_codegen_consumers_" + std::string(name));
        std::string label = name;
        if (read)
            buildRead(enabled, ratio, method != 0,
                      label.find("nested_in_enabled") != std::string::npos ? Outer::Enabled
                      : label.find("nested") != std::string::npos        ? Outer::RunsStep
                                                                         : Outer::None);
        else
            build(enabled, ratio);
        if (method) simSettings.integrationMethod = method;
        fs::path diagram = dir / "sub.tnx";
        ASSERT_EQ(saveDiagramFile(diagram.c_str()), 0);
        // The export is stepped with its compound.
        cgtest::Rows simulated, written;
        std::string source;
        ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
            diagram, "consumer_out.txt", [this] { TearDown(), SetUp(); }, services.boxes, &simulated, &written, &source));
        bool same = cgtest::sameRows(written, simulated, source);
        fs::current_path(fs::temp_directory_path());
        if (same) fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

} // namespace
