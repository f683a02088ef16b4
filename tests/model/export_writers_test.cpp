// The export block's background writers: many short flushes in a row write
// every row once, in order, with the time column going on; binary flushes
// append one level-4 record each, whose row count is what its columns
// carry; a file that cannot be opened loses nothing.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/export_writers.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ExportWritersTest : public ::testing::Test {
  protected:
    // Sets up a node with a block of two columns. With start time 0 and a step of 0.5, row n must
    // carry the time 0.5 * n.
    void SetUp() override {
        saved = simSettings;
        simSettings.timeStep = simSettings.stepInUse = 0.5;
        simSettings.startTime = 0;
        savedOptions = AppOptions;
        AppOptions |= AO_QUIET; // a failed open is answered No
        setExportRunState(false, 1);
        std::memset(&node, 0, sizeof node);
        node.kind = 8;
        record = static_cast<DataBlockRecord *>(galloc(unsigned(sizeof(DataBlockRecord))));
        // Clearing comes before the fields are set: the columns start empty, and the writer has no
        // thread yet.
        std::memset(static_cast<void *>(record), 0, sizeof(DataBlockRecord));
        record->precision = 15;
        record->separator = '\t';
        // Without a header the first line of the text file is already a row, which the reading
        // loop relies on.
        record->optionsA = DBA_PERIODIC_FLUSH | DBA_TIME_COLUMN | DBA_NO_HEADER;
        record->optionsB = DBB_BACKGROUND;
        // Counts the data columns only. The time column comes on top in text rows, giving three
        // fields, and is not part of the binary records.
        record->columnCount = 2;
        node.typeRecord = record;
    }
    void TearDown() override {
        // Both calls still use the record, so its own memory is given back last.
        freeDataBlockRecord(record);
        freeExportWriter(record);
        gfree(record);
        gfreeIfSet(node.name);
        for (const std::string &p : paths) fs::remove(p);
        simSettings = saved;
        AppOptions = savedOptions;
    }
    // The writers take their file from the node's name, so this replaces the name and frees the
    // old one. The path is remembered for removal in TearDown.
    std::string use(const std::string &suffix) {
        std::string p = (fs::temp_directory_path() / ("tn_writer_" + std::to_string(getpid()) + suffix)).string();
        paths.push_back(p);
        gfreeIfSet(node.name);
        node.name = gstrdup(p.c_str());
        return p;
    }
    // n samples more: column 0 the sample's number, column 1 its negative.
    void collect(int n) {
        // next runs on across calls, so the values number the samples over all flushes.
        // sampleCount must go up together with the columns' own counts.
        for (int i = 0; i < n; ++i, ++next) {
            addDListValue(&record->columns[0].samples, next);
            addDListValue(&record->columns[1].samples, -next);
            ++record->sampleCount;
        }
    }
    static std::string readAll(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Node node;
    DataBlockRecord *record = nullptr;
    int next = 0;
    std::vector<std::string> paths;
    SimSettings saved{};
    uint32_t savedOptions = 0;
};

TEST_F(ExportWritersTest, ShortTextFlushesWriteEveryRowOnceInOrder) {
    std::string path = use(".txt");
    // Flushes of 1 to 7 rows, 1197 in all, each started without waiting for the one before, so
    // rows lost, repeated or swapped between writers would show up.
    for (int flush = 0; flush < 300; ++flush) {
        collect(1 + flush % 7);
        ASSERT_EQ(startExportTextWriter(&node), 1);
        // The samples are handed over by the time the start returns, so collecting can go on while
        // the writer works.
        EXPECT_EQ(record->sampleCount, 0);          // starts again after each flush
        EXPECT_EQ(record->columns[0].samples.count, 0u);
    }
    // The last flush may still be writing; the file is complete only after this.
    waitForExportWriter(&node);
    std::istringstream rows(readAll(path));
    std::string line;
    int expected = 0;
    while (std::getline(rows, line)) {
        double t, a, b;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf\t%lf", &t, &a, &b), 3) << line;
        EXPECT_EQ(a, expected);
        EXPECT_EQ(b, -expected);
        // The second flush starts at row 1 and must show 0.5; a clock restarted at each flush
        // would show 0.
        EXPECT_DOUBLE_EQ(t, 0.5 * expected); // the time column goes on
        ++expected;
    }
    // The loop alone would pass on an empty or shortened file.
    EXPECT_EQ(expected, next);
}

TEST_F(ExportWritersTest, BinaryFlushesAppendOneRecordEach) {
    std::string path = use(".mat");
    std::vector<int> sizes;
    for (int flush = 0; flush < 200; ++flush) {
        collect(1 + flush % 5);
        // Each record's size is kept, since the reader below has to find one record per flush with
        // just that many rows.
        sizes.push_back(1 + flush % 5);
        ASSERT_EQ(startExportBinaryWriter(&node), 1);
    }
    waitForExportWriter(&node);
    std::string bytes = readAll(path);
    size_t at = 0;
    int sample = 0;
    // The matrix in each record is named after the file, without folder and extension.
    std::string name = fs::path(path).stem().string();
    for (int size : sizes) {
        // The fixed part of a level-4 record: type, rows, columns, imaginary flag and the length
        // of the name with its closing zero.
        int32_t header[5];
        // Checked before copying, so a file that is too short fails the test and is not read past
        // its end.
        ASSERT_LE(at + sizeof header, bytes.size());
        std::memcpy(header, bytes.data() + at, sizeof header);
        at += sizeof header;
        EXPECT_EQ(header[0], 0);
        EXPECT_EQ(header[1], size); // the rows its columns carry
        EXPECT_EQ(header[2], 2);
        EXPECT_EQ(header[3], 0);
        ASSERT_EQ(header[4], int32_t(name.size() + 1));
        EXPECT_EQ(std::string(bytes.data() + at), name);
        at += size_t(header[4]);
        // Values are stored column by column. The second record has two rows starting at sample 1,
        // so it holds 1, 2, -1, -2.
        std::vector<double> values(size_t(2 * size));
        ASSERT_LE(at + values.size() * sizeof(double), bytes.size());
        std::memcpy(values.data(), bytes.data() + at, values.size() * sizeof(double));
        at += values.size() * sizeof(double);
        for (int r = 0; r < size; ++r) {
            EXPECT_EQ(values[size_t(r)], sample + r);
            EXPECT_EQ(values[size_t(size + r)], -(sample + r));
        }
        sample += size;
    }
    // Nothing may follow the last record.
    EXPECT_EQ(at, bytes.size());
}

// Empty columns start no writer; a file that cannot be opened keeps the
// samples for the next write, which starts normally.
TEST_F(ExportWritersTest, NothingToWriteAndAFailedOpen) {
    use(".mat");
    // Having nothing to write counts as success, though no thread is started.
    EXPECT_EQ(startExportBinaryWriter(&node), 1);
    EXPECT_EQ(record->writer.thread, nullptr);

    // The folder does not exist, so the open fails and the start returns 0 with all three samples
    // still in place.
    use("_missing_dir/out.txt");
    collect(3);
    EXPECT_EQ(startExportTextWriter(&node), 0);
    EXPECT_EQ(record->columns[0].samples.count, 3u);
    EXPECT_EQ(record->writer.thread, nullptr);
    std::string path = use(".txt");
    collect(2);
    ASSERT_EQ(startExportTextWriter(&node), 1);
    waitForExportWriter(&node);
    std::istringstream rows(readAll(path));
    std::string line;
    int n = 0;
    while (std::getline(rows, line)) ++n;
    // The three samples kept from the failed start and the two new ones.
    EXPECT_EQ(n, 5);
}

} // namespace
