// Linear blocks in diagram files: every X record read, run from start to end
// and written back byte for byte; A, B, C, D from an Octave-written MAT
// file and from matrix-language text, num and den from a ".m" file.
#include "run_test_fixture.h"

#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/sim/expr/cint.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtest::RunFixture;
namespace fs = std::filesystem;

const std::string kData = std::string(TN_TEST_DATA) + "/linear/";

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<double> rowMajor(const MATRIX *m) {
    std::vector<double> v;
    if (!m) return v;
    int cols = m->cols == 0 ? 1 : m->cols;
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < cols; ++j)
            v.push_back(m->elements[i + j * m->rows]);
    return v;
}

class LinearDiagramTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        work = fs::temp_directory_path() / ("tn_linear_" + std::to_string(getpid()));
        fs::create_directories(work);
    }
    void TearDown() override {
        for (Node *node : made)
            deleteNode(node, 0);
        cintResetAll(); // the files' assignments made interpreter variables
        releaseIntegrationMethod();
        RunFixture::TearDown();
        std::error_code error;
        fs::remove_all(work, error);
    }

    void load(const std::string &path) {
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
            << (services.boxes.empty() ? std::string() : services.boxes[0]);
    }

    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) return b;
        }
        ADD_FAILURE() << "no block " << name;
        return nullptr;
    }

    // A fixture copied into the test's own folder, named there: the name
    // fits a block's name field wherever the checkout lies.
    std::string fixture(const std::string &name) {
        fs::copy_file(kData + name, work / name, fs::copy_options::overwrite_existing);
        return (work / name).string();
    }
    // A stateSpace block bound to a file.
    Node *stateSpaceOn(const std::string &file) {
        Node *block = makeNode(getNodeGenInfoFromName("stateSpace"), 0, 0, -1, -1);
        setNodeName(block, file.c_str());
        made.push_back(block);
        return block;
    }
    static LinearBlockRecord *record(Node *node) {
        return static_cast<LinearBlockRecord *>(node->typeRecord);
    }

    fs::path work;
    std::vector<Node *> made;
};

TEST_F(LinearDiagramTest, EveryRecordRunsAndIsWrittenBackByteForByte) {
    const std::string path = kData + "every_record.tnx";
    services.setDiagramDir(kData.c_str()); // as the program's loader does
    load(path);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
    EXPECT_NEAR(simSettings.currentTime, 1.0, 1e-9);
    EXPECT_NEAR(signalToDouble(getOutputSignal(named("lag"), 1)), 1 - std::exp(-1.0), 1e-10);
    // 2z/(z - 0.5) from x0 = 0.5 after ten samples: 4 - 1.75 / 2^10.
    EXPECT_NEAR(signalToDouble(getOutputSignal(named("filter"), 1)), 4 - 1.75 / 1024, 1e-12);
    // The plant from x0 = (1, 0) under a unit step at t = 1 (SciPy lsim).
    Node *plant = named("plant_abcd.mat");
    ASSERT_NE(plant, nullptr);
    EXPECT_NEAR(signalToDouble(getOutputSignal(plant, 1)), 0.80021179960, 1e-9);
    EXPECT_NEAR(signalToDouble(getOutputSignal(plant, 2)), 0.26745584214, 1e-9);

    fs::path saved = work / "every_record.tnx";
    ASSERT_EQ(saveDiagramFile(saved.string().c_str()), 0);
    // The file's own comment lines are not the writer's.
    std::string original = readText(path), written = readText(saved);
    std::string kept;
    std::istringstream lines(original);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("; ", 0) != 0 || line.find("TBDF") != std::string::npos) kept += line + "\n";
    EXPECT_EQ(written, kept);
}

TEST_F(LinearDiagramTest, MatricesComeFromAMatFileAndFromText) {
    const std::vector<double> a = {0, 1, -2, -3}, b = {0, 1}, c = {1, 0, 0, 1}, d = {0, 0.5};
    // "plant.matrices.m" holds ".mat" in its name and is text all the same.
    for (const char *file : {"plant_abcd.mat", "plant.matrices.m"}) {
        SCOPED_TRACE(file);
        Node *block = stateSpaceOn(fixture(file));
        loadStateSpaceMatrices(block);
        EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
        LinearBlockRecord *r = record(block);
        EXPECT_EQ(rowMajor(r->A), a);
        EXPECT_EQ(rowMajor(r->B), b);
        EXPECT_EQ(rowMajor(r->C), c);
        EXPECT_EQ(rowMajor(r->D), d);
        EXPECT_TRUE(linearBlockFeedsThrough(block));
    }
}

TEST_F(LinearDiagramTest, NumAndDenTextDefinesASecondOrderBlock) {
    Node *block = makeNode(getNodeGenInfoFromName("transferFunction"), 0, 0, -1, -1);
    made.push_back(block);
    setNodeName(block, fixture("second_order.m").c_str());
    record(block)->gain = 3;
    loadStateSpaceMatrices(block);
    LinearBlockRecord *r = record(block);
    EXPECT_EQ(r->gain, 1);
    EXPECT_EQ(rowMajor(r->A), (std::vector<double>{0, 1, -1, -2}));
    EXPECT_EQ(std::vector<double>(r->denominator.values, r->denominator.values + 3),
              (std::vector<double>{1, 2, 1}));
}

TEST_F(LinearDiagramTest, ShortAndMissingFilesSayWhatIsWrong) {
    Node *shortFile = stateSpaceOn(fixture("short.m"));
    loadStateSpaceMatrices(shortFile);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Missing an ABCD matrix");
    EXPECT_EQ(record(shortFile)->A, nullptr);

    const std::string missing = (work / "none.mat").string();
    Node *gone = stateSpaceOn(missing);
    loadStateSpaceMatrices(gone);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[1], "Can't open " + missing + ".");

    // A text A that is not square is padded, and B, C and D with it.
    fs::path padded = work / "padded.m";
    std::ofstream(padded) << "[1 2 3; 4 5 6]\n[1; 1]\n[1 1]\n[0]\n";
    Node *block = stateSpaceOn(padded.string());
    loadStateSpaceMatrices(block);
    LinearBlockRecord *r = record(block);
    EXPECT_EQ(rowMajor(r->A), (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    EXPECT_EQ(rowMajor(r->B), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(rowMajor(r->C), (std::vector<double>{1, 1, 0}));
}

}  // namespace

namespace {

std::vector<double> values(const DoubleVec &v) { return std::vector<double>(v.values, v.values + v.count); }
std::vector<double> values(const MATRIX *m) { return std::vector<double>(m->elements, m->elements + m->rows); }

// Snap States, Reset States and a checkpointed save carry the state vectors
// of the linear blocks as they carry the integrators' outputs.
TEST_F(LinearDiagramTest, StateVectorsAreSnappedResetAndCheckpointed) {
    services.setDiagramDir(kData.c_str());
    load(kData + "every_record.tnx");
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    LinearBlockRecord *plant = record(named("plant_abcd.mat"));
    ASSERT_TRUE(plant && plant->x);
    const std::vector<double> x = values(plant->x);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NE(x[0], 0.0);

    snapStates();
    EXPECT_EQ(values(plant->initial), x);
    resetStates();
    EXPECT_EQ(values(plant->initial), std::vector<double>(2, 0.0));

    checkpointStates();
    EXPECT_EQ(values(plant->checkpoint), x);
    simSettings.checkpointed = 1;
    fs::path saved = work / "checkpointed.tnx";
    ASSERT_EQ(saveDiagramFile(saved.string().c_str()), 0);
    simSettings.checkpointed = 0;
    EXPECT_NE(readText(saved).find("Xc="), std::string::npos);
}

} // namespace
