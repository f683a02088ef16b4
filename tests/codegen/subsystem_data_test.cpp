// Import, map and export blocks inside subsystem compounds: the generated
// program's export files against the simulator's.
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
#include "tarnis32/model/block_sizing.h"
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

// Builds one small diagram whose import, map, gain and export sit in a compound, with a second
// export outside it, and checks that the simulator and the generated program write the same rows.
// Each of the three kinds of compound stepping runs twice, with the tables read from their files
// and embedded in the source. A pass saves the diagram, runs the simulator in a folder of its own,
// keeps its rows in memory and deletes the files; then it resets the fixture, reloads the saved
// diagram, runs the generated program in the same folder and compares.
enum class Kind { TwiceTheStep, HalfTheStep, Enabled };

class SubsystemDataTest : public cgtest::CodeRunFixture {
  protected:
    // The run ends at 1.5, which comes back as the second field of the inner export's header,
    // "#I=0;1.5;...".
    SubsystemDataTest() : CodeRunFixture(1.5) {}

    // A ramp into a compound that imports a table with a time column, maps
    // the ramp and exports both with the time; the import doubled leaves
    // the compound for an export of the top level.
    void build(Kind kind) {
        Node *ramp = makeCatalogueBlock("ramp", nullptr);
        Node *import = makeCatalogueBlock("import", nullptr);
        setNodeName(import, "timed_table.txt");
        Node *map = makeCatalogueBlock("map", nullptr);
        setNodeName(map, "map_points.txt");
        Node *gain = makeCatalogueBlock("gain", nullptr);
        setNodeParam(gain, 1, 2.0);
        // Inside without a time column: its header gives the row interval.
        Node *inner = exportTo("inner_out.txt", 2, false);
        Node *outer = exportTo("outer_out.txt", 2, true);
        // The wires are made while all blocks are still at one level. Grouping afterwards leaves
        // ramp to map and gain to the outer export crossing the compound's border, one inwards and
        // one outwards.
        wire(ramp, map);
        wire(import, gain);
        wire(gain, inner, 1);
        wire(map, inner, 2);
        wire(gain, outer, 1);
        wire(ramp, outer, 2);
        Node *compound = compoundOf({import, map, gain, inner});
        setNodeName(compound, "data");
        auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        // An enabled compound gets no local step, so it keeps the run's 0.01, the interval the
        // header check expects for this kind. Its gate first fires at 0.03 and then every 0.07: at
        // 0.03, 0.10, 0.17 and so on.
        if (kind == Kind::Enabled) {
            addEnableTab(compound);
            Node *pulse = makeCatalogueBlock("pulseTrain", nullptr);
            setNodeParam(pulse, 1, 0.03);
            setNodeParam(pulse, 2, 0.07);
            nodeConnect(pulse, 1, 0, compound, 0, 1);
        } else {
            record->flags |= COMPOUND_SUBSYSTEM;
            // Against the run's step of 0.01 these are one pass in every two steps and two passes
            // in every step.
            setCompoundLocalStep(compound, kind == Kind::TwiceTheStep ? 0.02 : 0.005);
        }
    }
};

TEST_F(SubsystemDataTest, ExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const char *name;
        Kind kind;
    } cases[] = {{"twice", Kind::TwiceTheStep}, {"half", Kind::HalfTheStep}, {"enabled", Kind::Enabled}};
    for (const auto &[name, kind] : cases) {
        for (bool embed : {false, true}) {
            SCOPED_TRACE(std::string(name) + (embed ? " embedded" : " from the files"));
            fs::path dir = fs::temp_directory_path() /
                           ("tn_codegen_subdata_" + std::string(name) + "_" + std::to_string(::getpid()));
            fs::remove_all(dir);
            fs::create_directories(dir);
            // The blocks name their tables without a folder, so the copies must lie in the folder
            // that is current during both runs.
            for (const char *file : {"timed_table.txt", "map_points.txt"})
                fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / file, dir / file);
            fs::current_path(dir);
            build(kind);
            fs::path diagram = dir / "sub.tnx";
            ASSERT_EQ(saveDiagramFile(diagram.c_str()), 0);
            // A fatal failure inside a helper returns from that helper alone; the wrapper ends the
            // test here too, before the missing export files are read.
            ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(diagram, dir));
            auto simInner = dataRows(dir / "inner_out.txt");
            std::string simHeader = readText(dir / "inner_out.txt");
            // "#I=start;end;interval;" and no further.
            size_t end = 0;
            // Moves end to the third semicolon: in "#I=0;1.5;0.02;" from 4 to 8 to 13, so the
            // first 14 characters are kept. With fewer semicolons end becomes npos, end + 1 wraps
            // to 0 and the header is cut to nothing, which the prefix check on simHeader below
            // reports.
            for (int field = 0; field < 3 && end != std::string::npos; ++field)
                end = simHeader.find(';', end + 1);
            simHeader = simHeader.substr(0, end + 1);
            auto simOuter = dataRows(dir / "outer_out.txt");
            // Two empty files would compare equal, so the simulator must have written a fair
            // number of rows first.
            ASSERT_GT(simInner.size(), 10u) << readText(dir / "inner_out.txt");
            // Both runs write the same file names. With the simulator's files gone, what is read
            // later can come from the generated program alone.
            fs::remove(dir / "inner_out.txt");
            fs::remove(dir / "outer_out.txt");

            // Drops the blocks built above, so that the code is generated from the saved diagram,
            // the same one the simulator ran.
            TearDown();
            SetUp();
            fs::current_path(dir);
            ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
            codeGenSettings().embedMaps = embed ? 1 : 0;
            std::string source;
            ASSERT_NO_FATAL_FAILURE(cgtest::runGeneratedProgram(dir, services.boxes, &source));
            // The inner export belongs to the compound's function, once a step.
            EXPECT_NE(source.find("  if (sim->sinksDue && !sim->integState) {\n"
                                  " export( 0, "),
                      std::string::npos)
                << source;
            // At half the step the compound passes twice within a step, and the generated source
            // must set lastOfStep from the pulse counter.
            if (kind == Kind::HalfTheStep) {
                EXPECT_NE(source.find("->lastOfStep = _pulseCnt"), std::string::npos) << source;
            }
            // Only the first three header fields, start, end and interval, are compared between
            // the two files.
            std::string header = readText(dir / "inner_out.txt");
            EXPECT_EQ(header.substr(0, simHeader.size()), simHeader);
            // rfind with position 0 can match at the start alone, so a result of 0 means that
            // simHeader begins with the interval of this kind: 0.005, 0.02 or, when enabled, the
            // run's 0.01.
            EXPECT_EQ(simHeader.rfind(kind == Kind::HalfTheStep    ? "#I=0;1.5;0.005"
                                      : kind == Kind::TwiceTheStep ? "#I=0;1.5;0.02"
                                                                   : "#I=0;1.5;0.01",
                                      0),
                      0u)
                << simHeader;
            for (const auto &[file, simulated] :
                 {std::pair{"inner_out.txt", simInner}, std::pair{"outer_out.txt", simOuter}}) {
                SCOPED_TRACE(file);
                // The simulator runs a compound of half the step once in the
                // pass and once after it, the program both in the pass: the
                // top level's consumers see another pass of it.
                if (kind == Kind::HalfTheStep && std::string(file) == "outer_out.txt") continue;
                auto written = dataRows(dir / file);
                // Row and column counts are asserted before the values, as the loops index both
                // tables by the simulator's sizes. The tolerance is relative above 1 and absolute
                // below: 2.5e-10 for a value of 250, 1e-12 for one of 0.001.
                ASSERT_EQ(written.size(), simulated.size()) << readText(dir / file) << source;
                for (size_t i = 0; i < simulated.size(); ++i) {
                    ASSERT_EQ(written[i].size(), simulated[i].size()) << "row " << i;
                    for (size_t k = 0; k < simulated[i].size(); ++k)
                        ASSERT_NEAR(written[i][k], simulated[i][k],
                                    1e-12 * std::max(1.0, std::fabs(simulated[i][k])))
                            << "row " << i << " column " << k << "\n" << source;
                }
            }
            // The working directory is moved out of the folder before the folder is deleted. A
            // failed assertion returns earlier and leaves the files there to look at.
            fs::current_path(fs::temp_directory_path());
            fs::remove_all(dir);
            TearDown();
            SetUp();
        }
    }
}

} // namespace
