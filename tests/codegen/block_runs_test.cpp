// A generated block with a subsystem inside, loaded back and run again and
// again: each run start makes the instance's subsystem copy ready without
// keeping the last run's parts, and every run gives the same outputs.
#include "codegen/codegen_test_files.h"
#include "codegen/generated_block_fixture.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::dataRows;
using cgtest::readText;

class BlockRunsTest : public cgtest::GeneratedBlockFixture {
  protected:
    BlockRunsTest() : GeneratedBlockFixture(0.5) {}

};

TEST_F(BlockRunsTest, FurtherRunsRemakeTheSubsystemsRecordWithoutKeepingTheOld) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    dir = fs::temp_directory_path() / ("tn_cgblock_runs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);

    // A ramp into a compound holding a subsystem (an integrator and a unit
    // delay on their own step) and a gain.
    Node *ramp = makeCatalogueBlock("ramp", nullptr);
    Node *area = makeCatalogueBlock("integrator", nullptr);
    Node *delay = makeCatalogueBlock("unitDelay", nullptr);
    Node *one = makeCatalogueBlock("const", nullptr);
    setNodeParam(one, 1, 1);
    Node *gain = makeCatalogueBlock("gain", nullptr);
    setNodeParam(gain, 1, 3.0);
    wire(ramp, area);
    wire(one, delay, 1);
    wire(area, delay, 2);
    wire(delay, gain);
    wire(gain, exportTo("unused_out.txt"));
    Node *inner = compoundOf({area, delay, one});
    static_cast<CompoundRecord *>(inner->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
    setCompoundLocalStep(inner, 0.005);
    Node *outer = compoundOf({inner, gain});
    setNodeName(outer, "runs");
    ASSERT_EQ(outer->outputs.count, 1u);

    addToSelection(outer);
    codeGenSettings().blockInterface = 1;
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string source = readText(dir / "model.c");
    ASSERT_NE(source.find("  cgInitSimObjectSubsystem(pSim, _subsystemTemplates);\n"),
              std::string::npos)
        << source;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << source;

    // The allocator's bytes in use after warm-up runs, then after many
    // more, with the loaded block and with a gain in its place: a record
    // remade over its old parts keeps some hundreds of bytes a run more
    // than the program's own runs do.
    constexpr int kRuns = 40;
    std::vector<std::vector<double>> first;
    auto growth = [&](bool loaded) -> long {
        TearDown();
        SetUp();
        fs::current_path(dir);
        fs::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << dir.string() << "\naddons70=model\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
        Node *b = makeCatalogueBlock(loaded ? "model.cgMain" : "gain", nullptr);
        if (!b) return -1;
        if (loaded) setNodeName(b, "model.cgMain");
        wire(makeCatalogueBlock("ramp", nullptr), b);
        wire(b, exportTo("block_out.txt"));
        startSimulation();
        if (loaded) first = dataRows(dir / "block_out.txt");
        for (int run = 0; run < 4; ++run) startSimulation();
        long before = long(mallinfo2().uordblks);
        for (int run = 0; run < kRuns; ++run) startSimulation();
        long after = long(mallinfo2().uordblks);
        // Every run gives the first run's outputs.
        if (loaded) {
            EXPECT_EQ(dataRows(dir / "block_out.txt"), first);
        }
        return after - before;
    };
    long program = growth(false);
    long block = growth(true);
    ASSERT_GE(block, 0) << (services.boxes.empty() ? "" : services.boxes[0]);
    ASSERT_GT(first.size(), 10u) << readText(dir / "block_out.txt");
    EXPECT_LT(block - program, 100 * kRuns)
        << "the block's runs kept " << (block - program) << " bytes more over " << kRuns
        << " runs than the program's own";

    TearDown();
    SetUp();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

} // namespace
