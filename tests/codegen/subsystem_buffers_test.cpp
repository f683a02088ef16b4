// Matrix buffers inside subsystem compounds: where their statements go,
// and the generated program's export files against the simulator's.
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
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::dataRows;
using cgtest::readText;

class SubsystemBuffersTest : public cgtest::CodeRunFixture {
  protected:
    SubsystemBuffersTest() : CodeRunFixture(1) {}

    Node *block(const char *type) { return makeCatalogueBlock(type, nullptr); }

    // Inside a compound of its own step: a sine plus the time into a
    // buffer of 3 sampling every 0.01, its elements exported inside. The
    // buffer's matrix also leaves the compound, where its first element is
    // integrated, so the run's method passes through its stages.
    struct Built {
        Node *compound, *buffer;
    };
    Built build(double localStep) {
        Node *wave = block("sinusoid");
        Node *ramp = block("ramp");
        Node *sum = block("summingJunction");
        wire(wave, sum, 1);
        wire(ramp, sum, 2);
        Node *buffer = block("buffer");
        buffer->text = gstrdup("3;0.01");
        auto *record = static_cast<BufferRecord *>(buffer->typeRecord);
        record->count = 3;
        record->timeStep = 0.01;
        wire(sum, buffer);
        Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 3);
        wire(buffer, split);
        Node *inner = block("export");
        setNodeName(inner, "inner_out.txt");
        setTabCounts(inner, 3, 0);
        static_cast<DataBlockRecord *>(inner->typeRecord)->separator = ' ';
        for (int k = 1; k <= 3; ++k)
            nodeConnect(split, k, 0, inner, k, 1);
        Node *area = block("integrator");
        nodeConnect(split, 2, 0, area, 1, 1);
        wire(area, block("display"));
        Node *compound = compoundOf({wave, ramp, sum, buffer, split, inner});
        setNodeName(compound, "sampled");
        static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
        setCompoundLocalStep(compound, localStep);
        return {compound, buffer};
    }
};

// The compound's function declares the buffer's interval and samples at
// its end, after its consumers read the matrix; the top level's step
// function has no buffer of its own.
TEST_F(SubsystemBuffersTest, TheCompoundsFunctionSamplesAtItsEnd) {
    Built built = build(0.005);
    fs::path path =
        fs::temp_directory_path() / ("tn_codegen_subbuf_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string text = readText(path);
    fs::remove(path);
    std::string id = std::to_string(built.buffer->id);
    size_t function = text.find("static void subsystem" + std::to_string(built.compound->id) + "()\n{\n");
    ASSERT_NE(function, std::string::npos) << text;
    size_t end = text.find("\n}\n", function);
    size_t info = text.find("static BUFFER_INFO _bufferInfo" + id + "={0.01};\n", function);
    size_t sample = text.find("  matBuffer( ", function);
    size_t exported = text.find(" export( ", function);
    EXPECT_LT(info, sample) << text;
    EXPECT_LT(sample, end) << text;
    EXPECT_NE(text.find(", &_bufferInfo" + id + ");\n}\n", function), std::string::npos) << text;
    EXPECT_LT(exported, sample) << text;
    // One sample statement, in the compound's function only.
    EXPECT_EQ(text.find("matBuffer(", sample + 3), std::string::npos) << text;
    EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
}

TEST_F(SubsystemBuffersTest, ExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const struct {
        const char *name;
        double localStep;
        int method;
    } cases[] = {{"twice", 0.02, METHOD_EULER},
                 {"half", 0.005, METHOD_EULER},
                 {"twice_rk4", 0.02, METHOD_RK4},
                 {"half_rk2", 0.005, METHOD_RK2}};
    for (const auto &[name, localStep, method] : cases) {
        SCOPED_TRACE(name);
        fs::path dir = cgtest::caseFolder("tn_codegen_subbuf_" + std::string(name));
        build(localStep);
        simSettings.integrationMethod = method;
        fs::path diagram = dir / "sub.tnx";
        ASSERT_EQ(saveDiagramFile(diagram.c_str()), 0);
        cgtest::Rows simulated, written;
        std::string source;
        ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
            diagram, "inner_out.txt", [this] { TearDown(), SetUp(); }, services.boxes, &simulated, &written, &source));
        bool same = cgtest::sameRows(written, simulated, source);
        // The oldest element moves: the buffer fills and shifts.
        bool shifted = false;
        for (const auto &row : simulated) shifted = shifted || (!row.empty() && row.back() != 0);
        EXPECT_TRUE(shifted) << readText(dir / "inner_out.txt");
        fs::current_path(fs::temp_directory_path());
        if (same) fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

} // namespace
