// Two instances of one generated block in a diagram, fed different inputs:
// each steps a record of its own, so each gives what its own compound gives
// in the simulator, run after run; a deleted instance takes its record with it.
#include "codegen/codegen_test_files.h"
#include "codegen/generated_block_fixture.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/vector_helpers.h"

#include <algorithm>
#include <cmath>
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
using Rows = std::vector<std::vector<double>>;

void setVec(DoubleVec *v, const std::vector<double> &values) {
    setDoubleVecSize(v, int(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v->values[i] = values[i];
}

class BlockInstancesTest : public cgtest::GeneratedBlockFixture {
  protected:
    BlockInstancesTest() : GeneratedBlockFixture(1.0) {}

    // source -> a compound of states: an integrator (out through a gain,
    // so that the block is stepped once an instant in the main list), a
    // transfer function, a unit delay of its output and a subsystem on its
    // own step (an integrator and a unit delay), their outputs to the
    // exports file_a (the first two) and file_b. Notes which compound
    // output feeds which export column.
    Node *compoundFedBy(Node *source, const std::string &file) {
        Node *entry = makeCatalogueBlock("gain", nullptr);
        setNodeParam(entry, 1, 1.0);
        Node *area = makeCatalogueBlock("integrator", nullptr);
        Node *scaled = makeCatalogueBlock("gain", nullptr);
        setNodeParam(scaled, 1, 3.0);
        Node *lag = makeCatalogueBlock("transferFunction", nullptr);
        auto *linear = static_cast<LinearBlockRecord *>(lag->typeRecord);
        linear->gain = 2;
        setVec(&linear->numerator, {1});
        setVec(&linear->denominator, {1, .5, 2});
        buildXferFuncStateSpace(lag);
        Node *clock = makeCatalogueBlock("const", nullptr);
        setNodeParam(clock, 1, 1);
        Node *delay = makeCatalogueBlock("unitDelay", nullptr);
        Node *innerArea = makeCatalogueBlock("integrator", nullptr);
        Node *innerClock = makeCatalogueBlock("const", nullptr);
        setNodeParam(innerClock, 1, 1);
        Node *innerDelay = makeCatalogueBlock("unitDelay", nullptr);
        Node *outA = exportTo((file + "_a.txt").c_str(), 2);
        Node *outB = exportTo((file + "_b.txt").c_str(), 2);
        wire(source, entry);
        wire(entry, area);
        wire(entry, lag);
        wire(clock, delay, 1);
        wire(lag, delay, 2);
        wire(entry, innerArea);
        wire(innerClock, innerDelay, 1);
        wire(innerArea, innerDelay, 2);
        wire(area, scaled);
        wire(scaled, outA, 1);
        wire(lag, outA, 2);
        wire(delay, outB, 1);
        wire(innerDelay, outB, 2);
        Node *inner = compoundOf({innerArea, innerClock, innerDelay});
        static_cast<CompoundRecord *>(inner->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
        setCompoundLocalStep(inner, 0.005);
        Node *outer = compoundOf({entry, area, scaled, lag, clock, delay, inner});
        setNodeName(outer, "states");
        columns.clear();
        for (Node *out : {outA, outB})
            for (uint32_t j = 0; j < 2; ++j) {
                auto *in = static_cast<Wart *>(out->inputs.items[j]);
                int port = 0;
                for (uint32_t k = 0; k < outer->outputs.count; ++k)
                    if (in && in->source == outer->outputs.items[k]) port = int(k) + 1;
                columns.push_back(port);
            }
        return outer;
    }

    // The loaded block in the compound's place.
    Node *placeBlock(Node *source, const std::string &file) {
        Node *b = makeCatalogueBlock("model.cgMain", nullptr);
        if (!b || b->inputs.count != 1 || b->outputs.count != 4 || columns.size() != 4)
            return nullptr;
        setNodeName(b, "model.cgMain");
        wire(source, b);
        Node *outA = exportTo((file + "_a.txt").c_str(), 2);
        Node *outB = exportTo((file + "_b.txt").c_str(), 2);
        for (size_t j = 0; j < columns.size(); ++j)
            nodeConnect(b, columns[j], 0, j < 2 ? outA : outB, int(j % 2) + 1, 1);
        return b;
    }

    std::vector<int> columns;
};

TEST_F(BlockInstancesTest, EachInstanceStepsItsOwnRecord) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    dir = fs::temp_directory_path() / ("tn_cgblock_instances_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);

    // The simulator's outputs of the compound fed a ramp and of a copy fed
    // a sine.
    Node *generated = compoundFedBy(makeCatalogueBlock("ramp", nullptr), "ramp_ref");
    compoundFedBy(makeCatalogueBlock("sinusoid", nullptr), "sine_ref");
    startSimulation();
    auto rowsOf = [&](const std::string &file) {
        return std::vector<Rows>{dataRows(dir / (file + "_a.txt")), dataRows(dir / (file + "_b.txt"))};
    };
    std::vector<Rows> ramp = rowsOf("ramp_ref"), sine = rowsOf("sine_ref");
    ASSERT_GT(ramp[0].size(), 90u) << readText(dir / "ramp_ref_a.txt");
    ASSERT_EQ(sine[0].size(), ramp[0].size());
    ASSERT_NE(ramp, sine);
    ASSERT_EQ(std::count(columns.begin(), columns.end(), 0), 0);

    addToSelection(generated);
    codeGenSettings().blockInterface = 1;
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string source = readText(dir / "model.c");
    // The step reaches the subsystem through the running instance's record.
    for (const char *piece : {"static SIM_STATE *_subsystemTemplates[] = {\n",
                              "  sim = pSim = cgDllInstance(&tSim);\n"
                              "  cgInitSimObjectSubsystem(pSim, _subsystemTemplates);\n",
                              "executeSubsystem(sim->hSubsystem[0]);"})
        EXPECT_NE(source.find(piece), std::string::npos) << piece << "\n" << source;
    EXPECT_EQ(source.find("static SIM_STATE *hSubsystem"), std::string::npos) << source;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << source;

    // Two instances, a ramp and a sine: each its own compound's outputs,
    // in two runs.
    auto expectOutputs = [&](const std::string &file, const std::vector<Rows> &want) {
        expectRows(dir / (file + "_a.txt"), want[0]);
        expectRows(dir / (file + "_b.txt"), want[1]);
    };
    restart();
    loadLibrary();
    Node *first = placeBlock(makeCatalogueBlock("ramp", nullptr), "ramp_out");
    ASSERT_TRUE(first) << (services.boxes.empty() ? "" : services.boxes[0]);
    Node *second = placeBlock(makeCatalogueBlock("sinusoid", nullptr), "sine_out");
    ASSERT_TRUE(second);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (const char *file : {"ramp_out_a.txt", "ramp_out_b.txt", "sine_out_a.txt", "sine_out_b.txt"})
            fs::remove(dir / file);
        startSimulation();
        expectOutputs("ramp_out", ramp);
        expectOutputs("sine_out", sine);
    }

    // The program itself, from the diagram's file, gives the same.
    for (const char *file : {"ramp_out_a.txt", "ramp_out_b.txt", "sine_out_a.txt", "sine_out_b.txt"})
        fs::remove(dir / file);
    fs::path copy = dir / "copy.tnx";
    ASSERT_EQ(saveDiagramFile(copy.c_str()), 0);
    ASSERT_EQ(runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", copy.string()}, dir.string(),
                                &log),
              0)
        << log;
    expectOutputs("ramp_out", ramp);
    expectOutputs("sine_out", sine);

    // One deleted: the other runs on as before.
    deleteNode(first, 1);
    fs::remove(dir / "sine_out_a.txt");
    fs::remove(dir / "sine_out_b.txt");
    startSimulation();
    expectOutputs("sine_out", sine);

    // Instances made, run and deleted keep nothing: each record, its
    // subsystem's copy and their tables go with its block. The allocator's
    // bytes in use grow no more than with gains in their place.
    deleteNode(second, 1);
    constexpr int kInstances = 20;
    auto growth = [&](const char *type) {
        auto round = [&](int count) {
            // A chain from a ramp to an export, each block feeding the next.
            std::vector<Node *> made = {makeCatalogueBlock("ramp", nullptr)};
            for (int i = 0; i < count; ++i) {
                made.push_back(makeCatalogueBlock(type, nullptr));
                wire(made[made.size() - 2], made.back());
            }
            made.push_back(exportTo("round_out.txt", 1));
            wire(made[made.size() - 2], made.back());
            startSimulation();
            for (Node *b : made)
                deleteNode(b, 1);
        };
        round(1);
        long before = long(mallinfo2().uordblks);
        round(kInstances);
        return long(mallinfo2().uordblks) - before;
    };
    long program = growth("gain");
    long block = growth("model.cgMain");
    EXPECT_LT(block - program, 200 * kInstances)
        << "the deleted instances kept " << (block - program) << " bytes more than "
        << kInstances << " gains";

    TearDown();
    SetUp();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

} // namespace
