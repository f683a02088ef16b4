// A compound with an import, a map and an export, generated as a block the
// program loads back: the block reads its tables and writes its export in
// every run as the compound does.
#include "codegen/codegen_test_files.h"
#include "codegen/generated_block_fixture.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_targets.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::dataRows;
using cgtest::readText;
using Rows = std::vector<std::vector<double>>;

class BlockDataFilesTest : public cgtest::GeneratedBlockFixture {
  protected:
    BlockDataFilesTest() : GeneratedBlockFixture(1.5) {}

    // A ramp into a compound that imports a table with a time column, maps
    // the ramp through a table of a file and exports both; the doubled
    // import and the map leave the compound for an export of the top level.
    // Notes the compound's outputs the gain and the map drive.
    Node *build() {
        Node *ramp = makeCatalogueBlock("ramp", nullptr);
        Node *import = makeCatalogueBlock("import", nullptr);
        setNodeName(import, "timed_table.txt");
        Node *map = makeCatalogueBlock("map", nullptr);
        setNodeName(map, "map_points.txt");
        Node *gain = makeCatalogueBlock("gain", nullptr);
        setNodeParam(gain, 1, 2.0);
        // Inside without a time column: its header gives the row interval.
        Node *inner = exportTo("inner_out.txt", 2, false);
        Node *outer = exportTo("outer_out.txt", 2);
        wire(ramp, map);
        wire(import, gain);
        wire(gain, inner, 1);
        wire(map, inner, 2);
        wire(gain, outer, 1);
        nodeConnect(map, 1, 0, outer, 2, 1);
        Node *compound = compoundOf({import, map, gain, inner});
        setNodeName(compound, "data");
        outputCount = compound->outputs.count;
        for (uint32_t k = 0; k < compound->outputs.count; ++k) {
            auto *port = static_cast<Wart *>(compound->outputs.items[k]);
            Node *from = port->source ? port->source->owner : nullptr;
            if (from == map) mapOutput = int(k) + 1;
            if (from == gain) gainOutput = int(k) + 1;
        }
        return compound;
    }

    // The loaded block fed by a ramp, its outputs exported as the
    // compound's were.
    Node *placeBlock(const char *outerFile) {
        Node *generated = makeCatalogueBlock("model.cgMain", nullptr);
        if (!generated || generated->outputs.count != outputCount) return nullptr;
        setNodeName(generated, "model.cgMain");
        wire(makeCatalogueBlock("ramp", nullptr), generated);
        Node *outer = exportTo(outerFile, 2);
        nodeConnect(generated, gainOutput, 0, outer, 1, 1);
        nodeConnect(generated, mapOutput, 0, outer, 2, 1);
        return generated;
    }

    int runProgram(const fs::path &diagram, std::string *log) {
        return runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram.string()},
                                 dir.string(), log);
    }

    uint32_t outputCount = 0;
    int gainOutput = 0, mapOutput = 0;
};

TEST_F(BlockDataFilesTest, TheLoadedBlockReadsAndWritesItsFilesEveryRun) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    for (bool embed : {false, true}) {
        SCOPED_TRACE(embed ? "embedded" : "from the files");
        dir = fs::temp_directory_path() /
              ("tn_cgblock_data_" + std::string(embed ? "embed_" : "files_") +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char *file : {"timed_table.txt", "map_points.txt"})
            fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / file, dir / file);
        fs::current_path(dir);
        Node *compound = build();
        fs::path original = dir / "original.tnx";
        ASSERT_EQ(saveDiagramFile(original.c_str()), 0);
        std::string log;
        ASSERT_EQ(runProgram(original, &log), 0) << log;
        Rows inner = dataRows(dir / "inner_out.txt"), outer = dataRows(dir / "outer_out.txt");
        ASSERT_GT(inner.size(), 100u) << readText(dir / "inner_out.txt");
        ASSERT_EQ(outer.size(), inner.size());
        fs::remove(dir / "inner_out.txt");
        fs::remove(dir / "outer_out.txt");

        addToSelection(compound);
        codeGenSettings().blockInterface = 1;
        codeGenSettings().embedMaps = embed ? 1 : 0;
        ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
            << (services.boxes.empty() ? "" : services.boxes[0]);
        std::string source = readText(dir / "model.c");
        // Two exports (the inner one and the compound's output sink), the
        // import and the map.
        EXPECT_NE(source.find("  cgDllDataFiles(pSim, 2, 4);\n  cgDllSimInit("), std::string::npos)
            << source;
        EXPECT_NE(source.find("  cgDllDataFilesEnd(pSim);\n}\n"), std::string::npos) << source;
        ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
            << log << source;

        // The block in the compound's place, run by the program.
        restart();
        loadLibrary();
        ASSERT_TRUE(placeBlock("outer_out.txt"))
            << (services.boxes.empty() ? "" : services.boxes[0]);
        fs::path copy = dir / "copy.tnx";
        ASSERT_EQ(saveDiagramFile(copy.c_str()), 0);
        ASSERT_EQ(runProgram(copy, &log), 0) << log;
        expectRows(dir / "inner_out.txt", inner, source);
        expectRows(dir / "outer_out.txt", outer, source);
        EXPECT_EQ(readText(dir / "inner_out.txt").rfind("#I=0;1.5;0.01", 0), 0u)
            << readText(dir / "inner_out.txt");

        // Two runs here: the second reads the import from its start again
        // and writes the export anew.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            fs::remove(dir / "outer_out.txt");
            std::ofstream(dir / "inner_out.txt") << "stale\n";
            startSimulation();
            expectRows(dir / "inner_out.txt", inner, source);
            expectRows(dir / "outer_out.txt", outer, source);
        }

        // A run stopped halfway and continued: the export writes on.
        {
            restart();
            loadLibrary();
            ASSERT_TRUE(placeBlock("outer_out.txt"));
            Node *stopper = makeTestBlock(
                [](Node *) {
                    if (simSettings.currentTime > 0.495 && simSettings.currentTime < 0.505)
                        stopSimulation(1);
                },
                0, 1);
            wire(stopper, exportTo("stop_out.txt", 1));
            startSimulation();
            ASSERT_EQ(getStopLevel(), 1);
            Rows first = dataRows(dir / "inner_out.txt");
            ASSERT_GT(first.size(), 10u);
            ASSERT_LT(first.size(), inner.size());
            continueSimulation();
            expectRows(dir / "inner_out.txt", inner, source);
            expectRows(dir / "outer_out.txt", outer, source);
        }

        // Two instances, each with its own rows: fed alike, both give the
        // compound's outputs, and the second's export inside writes a file
        // of its own, run after run.
        restart();
        loadLibrary();
        ASSERT_TRUE(placeBlock("outer_out.txt"));
        ASSERT_TRUE(placeBlock("outer2_out.txt"));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("two instances, run " + std::to_string(run));
            fs::remove(dir / "inner_out.txt");
            fs::remove(dir / "inner_out-2.txt");
            startSimulation();
            expectRows(dir / "inner_out.txt", inner, source);
            expectRows(dir / "inner_out-2.txt", inner, source);
            expectRows(dir / "outer_out.txt", outer, source);
            expectRows(dir / "outer2_out.txt", outer, source);
        }
        EXPECT_FALSE(fs::exists(dir / "inner_out-3.txt"));
        TearDown();
        SetUp();
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
}

} // namespace
