// The import and export blocks through a whole run: the run start prepares
// each block from several lists, yet the point-count question comes once
// and its answer holds; a file changed between runs is read again.
#include "run_test_fixture.h"

#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/model/node_record_types.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DataBlocksRunTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        registerDataBlocks();
        AppOptions = 0;
    }
    void TearDown() override {
        for (const std::string &p : files) fs::remove(p);
        RunFixture::TearDown();
    }
    std::string temp(const std::string &name) {
        std::string p = (fs::temp_directory_path() / ("tn_run_" + std::to_string(getpid()) + name)).string();
        files.push_back(p);
        return p;
    }
    static std::vector<double> rows(const std::string &path) {
        std::ifstream in(path);
        std::vector<double> out;
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#' && line[0] != ';') out.push_back(std::stod(line));
        return out;
    }
    int boxesStartingWith(const std::string &prefix) const {
        int n = 0;
        for (const std::string &b : services.boxes) n += b.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    std::vector<std::string> files;
};

TEST_F(DataBlocksRunTest, TheQuestionComesOnceAndItsAnswerHolds) {
    std::string in = temp("_in.txt"), out = temp("_out.txt");
    std::ofstream(in) << "#I=0;1;0.1\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    Node *import = makeCatalogueBlock("import", nullptr);
    setNodeName(import, in.c_str());
    Node *exporter = makeCatalogueBlock("export", nullptr);
    setNodeName(exporter, out.c_str());
    auto *r = static_cast<DataBlockRecord *>(exporter->typeRecord);
    r->pointCount = 3;
    r->optionsA |= DBA_NO_HEADER;
    wire(import, exporter);
    services.answer = IDNO;
    startSimulation();
    EXPECT_EQ(boxesStartingWith("Increase data point count from 3 to 11"), 1);
    // No: 3 points over the run, every fifth step and the last pass.
    EXPECT_EQ(r->decimation, 4);
    EXPECT_EQ(rows(out), (std::vector<double>{0, 5, 10}));

    // The file changes between runs: the next run reads it again.
    std::ofstream(in) << "#I=0;1;0.1\n5\n5\n5\n5\n5\n5\n5\n5\n5\n5\n5\n";
    auto *ri = static_cast<DataBlockRecord *>(import->typeRecord);
    ri->fileTime -= 10; // the same second as the first write
    services.answer = IDYES;
    startSimulation();
    EXPECT_EQ(rows(out), std::vector<double>(11, 5));
}

// A table without a data point interval: the properties dialog asks for
// one and the run goes on with it; without the dialog (a batch run) the
// run stops before its first step, with the message.
TEST_F(DataBlocksRunTest, AnImportWithoutIntervalAsksForItInItsDialog) {
    // The first pair stays in the diagram, its interval given.
    for (bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "dialog" : "batch");
        std::string in = temp(dialog ? "_in3.txt" : "_in4.txt");
        std::string out = temp(dialog ? "_out3.txt" : "_out4.txt");
        std::ofstream(in) << "0\n10\n20\n30\n40\n50\n60\n70\n80\n90\n100\n";
        services.boxes.clear();
        Node *import = makeCatalogueBlock("import", nullptr);
        setNodeName(import, in.c_str());
        Node *exporter = makeCatalogueBlock("export", nullptr);
        setNodeName(exporter, out.c_str());
        static_cast<DataBlockRecord *>(exporter->typeRecord)->optionsA |= DBA_NO_HEADER;
        wire(import, exporter);
        int asked = 0;
        services.editProperties = [&](Node *block) {
            ++asked;
            if (!dialog) return false;
            static_cast<DataBlockRecord *>(block->typeRecord)->interval = 0.1;
            return true;
        };
        startSimulation();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(boxesStartingWith("Data file has no data point interval"), dialog ? 0 : 1);
        if (dialog) {
            EXPECT_EQ(rows(out), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        } else {
            EXPECT_LE(rows(out).size(), 1u);
        }
        services.editProperties = nullptr;
    }
}

// Stopped halfway and continued: the stop writes the first rows, the
// continued run appends the rest; no row comes twice.
TEST_F(DataBlocksRunTest, AContinuedRunAppendsItsRows) {
    std::string in = temp("_in2.txt"), out = temp("_out2.txt");
    std::ofstream(in) << "#I=0;1;0.1\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    Node *import = makeCatalogueBlock("import", nullptr);
    setNodeName(import, in.c_str());
    Node *exporter = makeCatalogueBlock("export", nullptr);
    setNodeName(exporter, out.c_str());
    wire(import, exporter);
    Node *stopper = makeTestBlock([](Node *) {
        if (simSettings.currentTime > 0.45 && simSettings.currentTime < 0.55) stopSimulation(1);
    }, 0, 1);
    wire(stopper, exporter, 2); // in the run's lists; its column is 0
    startSimulation();
    ASSERT_EQ(getStopLevel(), 1);
    std::vector<double> first = rows(out);
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.back(), 10);
    continueSimulation();
    EXPECT_EQ(rows(out), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

} // namespace
