// A compound of states generated as a block and loaded back in its place.
// The program calls a block whose outputs all come from states twice at an
// instant: its states move at the end of a step, before the next instant's
// inputs are known, and the main pass brings those inputs. Fed through a
// loop around it, the block gives its compound's outputs run after run. A
// run stopped and continued gives what one run to the end gives, also for
// a block without outputs (its states exported inside), which the program
// starts again when it continues.
#include "codegen/codegen_test_files.h"
#include "codegen/generated_block_fixture.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_record_types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::dataRows;
using cgtest::readText;
using Rows = std::vector<std::vector<double>>;

struct StatesCase {
    const char *name;
    bool subsystem; // a second state: an integrator in a subsystem on its own step
    bool inside;    // the states (and the input) go to an export inside; no outputs
    bool delay = false; // a second output from a unit delay, which feeds the loop
};

class BlockStatesTest : public cgtest::GeneratedBlockFixture,
                        public ::testing::WithParamInterface<StatesCase> {
  protected:
    BlockStatesTest() : GeneratedBlockFixture(0.5) {}

    // ramp + the loop's feedback -> the block; its first output comes back
    // through a gain of -0.5. Its outputs go to the export file. Returns the
    // sum that feeds the block and the feedback gain.
    std::pair<Node *, Node *> loopAround(int outputs, const char *file, Node **sink) {
        Node *ramp = makeCatalogueBlock("ramp", nullptr);
        Node *sum = makeCatalogueBlock("summingJunction", nullptr);
        Node *back = makeCatalogueBlock("gain", nullptr);
        setNodeParam(back, 1, -0.5);
        wire(ramp, sum, 1);
        wire(back, sum, 2);
        *sink = exportTo(file, outputs);
        return {sum, back};
    }

    // The compound: an integrator of its input and, with a subsystem, an
    // integrator in a subsystem stepping at 0.005 (or a unit delay of the
    // input), each an output (or a column of the export inside). Notes
    // which compound output is which.
    Node *compound(const StatesCase &c) {
        Node *sink = nullptr, *sum = nullptr, *back = nullptr;
        bool subsystem = c.subsystem, inside = c.inside;
        unsigned outputs = subsystem || c.delay ? 2 : 1;
        if (inside) {
            sum = makeCatalogueBlock("ramp", nullptr);
            sink = exportTo("inner_out.txt", 3);
        } else {
            std::tie(sum, back) = loopAround(int(outputs), "ref_out.txt", &sink);
        }
        Node *entry = makeCatalogueBlock("gain", nullptr);
        setNodeParam(entry, 1, 1.0);
        Node *area = makeCatalogueBlock("integrator", nullptr);
        wire(sum, entry);
        wire(entry, area);
        wire(area, sink, 1);
        std::vector<Node *> members = {entry, area};
        if (c.delay) {
            Node *clock = makeCatalogueBlock("const", nullptr);
            setNodeParam(clock, 1, 1);
            Node *delay = makeCatalogueBlock("unitDelay", nullptr);
            wire(clock, delay, 1);
            wire(entry, delay, 2);
            wire(delay, sink, 2);
            wire(delay, back);
            members.insert(members.end(), {clock, delay});
        } else if (back) {
            wire(area, back);
        }
        if (inside) {
            // Its third column: the input, as the instant has it.
            wire(entry, sink, 3);
            members.push_back(sink);
        }
        if (subsystem) {
            Node *innerGain = makeCatalogueBlock("gain", nullptr);
            setNodeParam(innerGain, 1, 2.0);
            Node *innerArea = makeCatalogueBlock("integrator", nullptr);
            wire(entry, innerGain);
            wire(innerGain, innerArea);
            wire(innerArea, sink, 2);
            Node *inner = compoundOf({innerGain, innerArea});
            static_cast<CompoundRecord *>(inner->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(inner, 0.005);
            members.push_back(inner);
        }
        Node *outer = compoundOf(members);
        ports.clear();
        for (uint32_t j = 0; !inside && j < outputs; ++j) {
            auto *in = static_cast<Wart *>(sink->inputs.items[j]);
            int port = 0;
            for (uint32_t k = 0; k < outer->outputs.count; ++k)
                if (in && in->source == outer->outputs.items[k]) port = int(k) + 1;
            ports.push_back(port);
        }
        return outer;
    }

    // The loaded block in the compound's place, in the same loop.
    Node *placeBlock(bool inside) {
        if (inside) {
            Node *b = makeCatalogueBlock("model.cgMain", nullptr);
            if (!b || b->inputs.count != 1 || b->outputs.count != 0) return nullptr;
            setNodeName(b, "model.cgMain");
            wire(makeCatalogueBlock("ramp", nullptr), b);
            return b;
        }
        Node *sink = nullptr;
        auto [sum, back] = loopAround(int(ports.size()), "block_out.txt", &sink);
        Node *b = makeCatalogueBlock("model.cgMain", nullptr);
        if (!b || b->inputs.count != 1 || b->outputs.count != ports.size()) return nullptr;
        setNodeName(b, "model.cgMain");
        wire(sum, b);
        for (size_t j = 0; j < ports.size(); ++j)
            nodeConnect(b, ports[j], 0, sink, int(j) + 1, 1);
        nodeConnect(b, ports[GetParam().delay ? 1 : 0], 0, back, 1, 1);
        return b;
    }

    std::vector<int> ports;
};

TEST_P(BlockStatesTest, GivesItsCompoundsOutputsInEveryRunAndWhenContinued) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const StatesCase &c = GetParam();
    dir = fs::temp_directory_path() /
          ("tn_cgblock_states_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);

    Node *generated = compound(c);
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    startSimulation();
    fs::path reference = dir / (c.inside ? "inner_out.txt" : "ref_out.txt");
    fs::path out = dir / (c.inside ? "inner_out.txt" : "block_out.txt");
    Rows want = dataRows(reference);
    ASSERT_GT(want.size(), 45u) << readText(reference);
    ASSERT_GT(want.back()[1], 0.05);
    fs::remove(reference);

    addToSelection(generated);
    codeGenSettings().blockInterface = 1;
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string source = readText(dir / "model.c");
    EXPECT_EQ(source.find("userBlockCreateFlag=TBF_HAS_STATE;") != std::string::npos, !c.inside)
        << source;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << source;

    // Two runs: the second starts from the initial states again, whatever
    // the inputs held at the first one's end.
    restart();
    loadLibrary();
    ASSERT_TRUE(placeBlock(c.inside)) << (services.boxes.empty() ? "" : services.boxes[0]);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove(out);
        startSimulation();
        expectRows(out, want);
    }
    // The program itself, from the diagram's file, gives the same.
    fs::remove(out);
    fs::path copy = dir / "copy.tnx";
    ASSERT_EQ(saveDiagramFile(copy.c_str()), 0);
    ASSERT_EQ(runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", copy.string()}, dir.string(),
                                &log),
              0)
        << log;
    expectRows(out, want);

    // Stopped at 0.25 and continued: the block's states go on from there.
    restart();
    loadLibrary();
    ASSERT_TRUE(placeBlock(c.inside));
    Node *stopper = makeTestBlock(
        [](Node *) {
            if (simSettings.currentTime > 0.245 && simSettings.currentTime < 0.255)
                stopSimulation(1);
        },
        0, 1);
    wire(stopper, exportTo("stop_out.txt", 1));
    startSimulation();
    ASSERT_EQ(getStopLevel(), 1);
    ASSERT_LT(dataRows(out).size(), want.size());
    continueSimulation();
    expectRows(out, want);

    TearDown();
    SetUp();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Compounds, BlockStatesTest,
                         ::testing::Values(StatesCase{"integrator", false, false},
                                           StatesCase{"subsystem", true, false},
                                           StatesCase{"inside", true, true}, // needs a subsystem
                                           StatesCase{"delay", false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
