// The import, export and map blocks' steps and run-start parts: playback at
// a fixed interval, table lookups, the sampling interval and its question,
// decimation and matrix inputs of the export block, and reloading.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/model_hooks.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DataBlocksTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        registerDataBlocks();
        simSettings.startTime = 0;
        simSettings.timeStep = simSettings.stepInUse = 0.1;
        simSettings.endTime = 1;
    }
    void TearDown() override {
        for (const std::string &p : files) fs::remove(p);
        EngineBlockTest::TearDown();
    }
    static DataBlockRecord *recordOf(Node *node) { return static_cast<DataBlockRecord *>(node->typeRecord); }
    static void setColumn(DataBlockRecord *r, int c, std::initializer_list<double> values) {
        r->columns[c].samples.count = 0;
        for (double v : values) addDListValue(&r->columns[c].samples, v);
    }
    std::string tempFile(const std::string &name) {
        std::string p = (fs::temp_directory_path() / ("tn_data_" + std::to_string(getpid()) + "_" + name)).string();
        files.push_back(p);
        return p;
    }
    double output(Node *node, int n = 1) { return signalToDouble(getOutputSignal(node, n)); }
    std::vector<std::string> files;
};

// Values 0 10 20 every 0.1 s from 0: interpolation inside, the last value
// held past the end, and the truncated index before the start.
TEST_F(DataBlocksTest, ImportPlaysBackAtItsFixedInterval) {
    struct Case {
        double t;
        bool interpolate, extrapolate;
        double expected;
    } cases[] = {
        {0.05, true, true, 5},    {0.05, false, true, 0},   {0.35, true, true, 20},
        {0.35, true, false, 20},  {0.35, false, false, 20}, {-0.05, true, true, -5},
        {-0.05, true, false, -5}, {-0.05, false, true, 0},  {-0.05, false, false, 0},
        {0.2, true, true, 20},    {0.15, true, false, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        Node *import = make("import");
        DataBlockRecord *r = recordOf(import);
        setColumn(r, 0, {0, 10, 20});
        r->pointCount = 3;
        r->fileColumns = 1;
        r->interval = 0.1;
        r->optionsB = uint8_t((c.interpolate ? 0 : DBB_NO_INTERPOLATION) | (c.extrapolate ? 0 : DBB_NO_EXTRAPOLATION));
        // The step before the end leaves 20 on the output.
        simSettings.currentTime = 0.2;
        importStep(import);
        simSettings.currentTime = c.t;
        importStep(import);
        EXPECT_DOUBLE_EQ(output(import), c.expected);
    }
}

// With a time column the rows are found by their times; the other columns
// play on the outputs.
TEST_F(DataBlocksTest, ImportFollowsItsTimeColumn) {
    Node *import = make("import");
    DataBlockRecord *r = recordOf(import);
    setColumn(r, 0, {0, 1, 3});
    setColumn(r, 1, {0, 10, 30});
    r->timeValues.samples.count = 0;
    for (double t : {0.0, 1.0, 3.0}) addDListValue(&r->timeValues.samples, t);
    r->optionsA |= DBA_TIME_COLUMN;
    r->timeColumn = 1;
    r->pointCount = 3;
    simSettings.currentTime = 2;
    importStep(import);
    EXPECT_DOUBLE_EQ(output(import, 1), 2);
    EXPECT_DOUBLE_EQ(output(import, 2), 20);
}

// A descending 1-D table gives what the ascending one gives; equal first
// and last breakpoints report "Zero range table".
TEST_F(DataBlocksTest, OneDimensionalMapsAscendingAndDescending) {
    Node *up = make("map");
    Node *down = make("map");
    setColumn(recordOf(up), 0, {1, 2, 3});
    setColumn(recordOf(up), 1, {10, 20, 40});
    setColumn(recordOf(down), 0, {3, 2, 1});
    setColumn(recordOf(down), 1, {40, 20, 10});
    Node *x = makeWithStep(250, nullptr, 0, 1);
    link(x, up);
    link(x, down);
    bindNodeInputs(up);
    bindNodeInputs(down);
    for (double v : {0.5, 1.0, 1.5, 2.75, 3.0, 4.0}) {
        SCOPED_TRACE(v);
        x->output.v.d = v;
        mapStep(up);
        mapStep(down);
        EXPECT_DOUBLE_EQ(output(up), output(down));
    }
    x->output.v.d = 2.5;
    mapStep(up);
    EXPECT_DOUBLE_EQ(output(up), 30);

    Node *flat = make("map");
    setColumn(recordOf(flat), 0, {1, 2, 1});
    setColumn(recordOf(flat), 1, {5, 6, 7});
    mapStep(flat);
    EXPECT_EQ(recorder.boxes.back(), "Zero range table");
    EXPECT_TRUE(flat->flags & NF_ERROR);
    EXPECT_DOUBLE_EQ(output(flat), 5);
}

// First row: x breakpoints; first column below it: y breakpoints.
TEST_F(DataBlocksTest, TwoDimensionalMapInterpolatesBilinearly) {
    Node *map = make("map", 2, 1);
    DataBlockRecord *r = recordOf(map);
    // x: 0 1 2; y: 0 10; values v(y, x) = x + y.
    double rows[3][4] = {{0, 1, 2, 0}, {0, 0, 1, 2}, {10, 10, 11, 12}};
    r->table = matDecl(3, 4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) r->table->elements[i + 3 * j] = rows[i][j];
    r->optionsA |= DBA_TABLE;
    Node *x = makeWithStep(250, nullptr, 0, 1);
    Node *y = makeWithStep(250, nullptr, 0, 1);
    link(x, map, 1);
    link(y, map, 2);
    bindNodeInputs(map);
    struct Case {
        double x, y, expected;
    } cases[] = {{0.5, 5, 5.5}, {2, 10, 12}, {1.5, 0, 1.5}, {3, 10, 13}, {0, 0, 0}};
    for (const Case &c : cases) {
        x->output.v.d = c.x;
        y->output.v.d = c.y;
        mapStep(map);
        EXPECT_DOUBLE_EQ(output(map), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(DataBlocksTest, ThreeDimensionalMapInterpolatesBetweenSlices) {
    Node *map = make("map", 3, 1);
    DataBlockRecord *r = recordOf(map);
    auto axis = [](DoubleVec &v, std::initializer_list<double> values) {
        v.values = static_cast<double *>(galloc(unsigned(values.size() * sizeof(double))));
        v.count = int(values.size());
        int i = 0;
        for (double value : values) v.values[i++] = value;
    };
    axis(r->axes[0], {0, 1});
    axis(r->axes[1], {0, 1});
    axis(r->axes[2], {0, 1});
    r->table = matReDecl3(nullptr, 2, 2, 2);
    // v = x + 2y + 4z.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) r->table->elements[i + 2 * (j + 2 * k)] = i + 2 * j + 4 * k;
    r->optionsA |= DBA_TABLE | DBA_3D;
    Node *in[3];
    for (int n = 0; n < 3; ++n) {
        in[n] = makeWithStep(250, nullptr, 0, 1);
        link(in[n], map, n + 1);
    }
    bindNodeInputs(map);
    in[0]->output.v.d = 0.5;
    in[1]->output.v.d = 0.25;
    in[2]->output.v.d = 0.75;
    mapStep(map);
    EXPECT_DOUBLE_EQ(output(map), 0.5 + 0.5 + 3);
    EXPECT_DOUBLE_EQ(interpolate3D(r->table, 2, 2, 1, 1, 1, 0, 0), 7);
}

// 100 points for a run needing 1001: the question, and either answer.
TEST_F(DataBlocksTest, TooFewPointsAskToRaiseTheCount) {
    simSettings.timeStep = simSettings.stepInUse = 0.01;
    simSettings.endTime = 10;
    for (int answer : {IDYES, IDNO}) {
        recorder.boxes.clear();
        recorder.answer = answer;
        Node *exporter = make("export");
        DataBlockRecord *r = recordOf(exporter);
        r->pointCount = 100;
        setDataSampleInterval(exporter);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0], "Increase data point count from 100 to 1001 to maintain sampling rate?");
        if (answer == IDYES) {
            EXPECT_EQ(r->pointCount, 1001);
            EXPECT_NEAR(r->interval, 0.01, 1e-12);
            EXPECT_EQ(r->decimation, 0);
        } else {
            EXPECT_EQ(r->pointCount, 100);
            EXPECT_NEAR(r->interval, 10.0 / 99, 1e-12);
            EXPECT_EQ(r->decimation, 9);
        }
    }
    // Enough points: nothing asked.
    recorder.boxes.clear();
    Node *exporter = make("export");
    recordOf(exporter)->pointCount = 2000;
    setDataSampleInterval(exporter);
    EXPECT_TRUE(recorder.boxes.empty());
}

// Decimation 4: every fifth step, and always on the last pass.
TEST_F(DataBlocksTest, ExportSamplesEveryFifthStepAndTheLastPass) {
    Node *exporter = make("export");
    Node *source = makeWithStep(250, nullptr, 0, 1);
    link(source, exporter);
    bindNodeInputs(exporter);
    DataBlockRecord *r = recordOf(exporter);
    r->columnCount = 1;
    r->decimation = 4;
    r->countdown = 0;
    for (int step = 0; step < 12; ++step) {
        source->output.v.d = step;
        setLastPassByte(step == 11);
        exportStep(exporter);
    }
    setLastPassByte(0);
    const DList &d = r->columns[0].samples;
    ASSERT_EQ(d.count, 4u);
    EXPECT_EQ(d.values[0], 0);
    EXPECT_EQ(d.values[1], 5);
    EXPECT_EQ(d.values[2], 10);
    EXPECT_EQ(d.values[3], 11);
    EXPECT_EQ(r->sampleCount, 4);
}

// A 3 x 4 matrix input fills 12 columns, row by row; an enable input that
// is off takes no sample.
TEST_F(DataBlocksTest, ExportTakesAMatrixRowByRow) {
    Node *exporter = make("export");
    Node *source = makeWithStep(250, nullptr, 0, 1);
    source->output.type = T_MAT_DOUBLE;
    source->output.v.m = matDecl(3, 4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) source->output.v.m->elements[i + 3 * j] = 10 * i + j;
    link(source, exporter);
    bindNodeInputs(exporter);
    initExportBlock(exporter);
    DataBlockRecord *r = recordOf(exporter);
    EXPECT_EQ(r->columnCount, 12);
    exportStep(exporter);
    for (int c = 0; c < 12; ++c) {
        ASSERT_EQ(r->columns[c].samples.count, 1u) << c;
        EXPECT_EQ(r->columns[c].samples.values[0], 10 * (c / 4) + c % 4) << c;
    }
}

// An unchanged file is not read again; one rewritten within the same
// second is; a new name forgets the table of the old one.
TEST_F(DataBlocksTest, ImportReloadsOnlyAChangedFile) {
    std::string path = tempFile("reload.txt");
    std::ofstream(path) << "1\n2\n3\n";
    // Both writes within one second of the file system's clock.
    auto second = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path));
    fs::last_write_time(path, second);
    Node *import = make("import");
    setNodeName(import, path.c_str());
    DataBlockRecord *r = recordOf(import);
    ASSERT_TRUE(loadImportFile(import, 0));
    EXPECT_EQ(r->pointCount, 3);
    r->columns[0].samples.values[0] = -1; // a load would overwrite it
    ASSERT_TRUE(loadImportFile(import, 0));
    EXPECT_EQ(r->columns[0].samples.values[0], -1);
    std::ofstream(path) << "7\n8\n";
    fs::last_write_time(path, second + std::chrono::milliseconds(1));
    ASSERT_TRUE(loadImportFile(import, 0));
    EXPECT_EQ(r->pointCount, 2);
    EXPECT_EQ(r->columns[0].samples.values[0], 7);
    setNodeName(import, tempFile("missing.txt").c_str());
    EXPECT_FALSE(loadImportFile(import, 0));
    EXPECT_EQ(r->pointCount, 0);
    EXPECT_EQ(r->columns[0].samples.count, 0u);
}

// A file that cannot be opened: the retry question (No gives up with no
// points); in batch runs nobody is asked.
TEST_F(DataBlocksTest, MissingImportFileAsksToTryAgain) {
    std::string path = tempFile("missing.txt");
    Node *import = make("import");
    setNodeName(import, path.c_str());
    recorder.answer = IDNO;
    recordOf(import)->pointCount = 5;
    EXPECT_FALSE(loadImportFile(import, 1));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Cannot open `" + path + "'. Try again?");
    EXPECT_EQ(recordOf(import)->pointCount, 0);
    recorder.boxes.clear();
    EXPECT_FALSE(loadImportFile(import, 0));
    EXPECT_TRUE(recorder.boxes.empty());
}

// Yes to the retry question opens the block's properties dialog, where
// the user gives another name; the block then reads or writes that file.
TEST_F(DataBlocksTest, TryAgainOpensThePropertiesDialog) {
    static std::string renamed;
    static int dialogs;
    dialogs = 0;
    recorder.editProperties = [](Node *block) {
        ++dialogs;
        setNodeName(block, renamed.c_str());
        return true;
    };
    recorder.answer = IDYES;
    std::string good = tempFile("given.txt");
    std::ofstream(good) << "1\n2\n";
    renamed = good;
    Node *import = make("import");
    setNodeName(import, tempFile("missing.txt").c_str());
    EXPECT_TRUE(loadImportFile(import, 1));
    EXPECT_EQ(recordOf(import)->pointCount, 2);

    renamed = tempFile("written.txt");
    Node *exporter = make("export");
    setNodeName(exporter, (tempFile("no_dir") + "/out.txt").c_str());
    DataBlockRecord *r = recordOf(exporter);
    r->columnCount = 1;
    r->optionsA |= DBA_NO_HEADER;
    addDListValue(&r->columns[0].samples, 5);
    r->sampleCount = 1;
    writeExportFile(exporter);
    EXPECT_EQ(dialogs, 2);
    std::ifstream in(renamed);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "5");
    recorder.editProperties = nullptr;
}

// Scaled-integer outputs get a radix point from their column's largest
// magnitude (log-b plus 2) and 16 bits.
TEST_F(DataBlocksTest, ScaledOutputsTakeTheirColumnsRange) {
    std::string path = tempFile("scaled.txt");
    std::ofstream(path) << "#I=0;0.1;0.1\n1 -40\n10 0.5\n";
    Node *import = make("import");
    setNodeName(import, path.c_str());
    import->dataType = T_SCALED_INT;
    ASSERT_TRUE(loadImportFile(import, 0));
    SIGNAL *first = getOutputSignal(import, 1), *second = getOutputSignal(import, 2);
    ASSERT_EQ(first->type, T_SCALED_INT);
    EXPECT_EQ(first->v.si.radixPoint, 5);  // logb(10) = 3
    EXPECT_EQ(second->v.si.radixPoint, 7); // logb(40) = 5
    EXPECT_EQ(first->v.si.wordLength, 16);
    simSettings.currentTime = 0.1;
    importStep(import);
    EXPECT_DOUBLE_EQ(signalToDouble(first), 10);
}

// A plug-in names the file and the lookup modes through the request
// interface.
TEST_F(DataBlocksTest, RequestSetsFileAndModes) {
    Node *map = make("map");
    const char *text = "table.txt;0;1";
    tarnisRequest(TRQ_SET_BLOCK_NAME, map, reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(map->name, "table.txt");
    EXPECT_EQ(recordOf(map)->optionsB & (DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION), DBB_NO_INTERPOLATION);
    text = "other.mat;1";
    tarnisRequest(TRQ_SET_BLOCK_NAME, map, reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(map->name, "other.mat");
    EXPECT_EQ(recordOf(map)->optionsB & (DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION), DBB_NO_EXTRAPOLATION);
}

// A picture becomes the table: one row per scan line from the bottom, a
// pixel's palette index or colour value; the block outputs the whole table.
TEST_F(DataBlocksTest, BitmapImportsAsATable) {
    struct Case {
        const char *file;
        double (*pixel)(int x, int y); // y from the top
    } cases[] = {
        {"mono_1bit.bmp", [](int x, int y) { return double((x + 2 * y) % 2); }},
        {"sixteen_4bit.bmp", [](int x, int y) { return double((x + 2 * y) % 16); }},
        {"indexed_8bit.bmp", [](int x, int y) { return double((x + 2 * y) % 256); }},
        {"true_24bit.bmp", [](int x, int y) { return double(10 * x + (20 * y << 8) + ((30 + x + y) << 16)); }},
        {"top_down_24bit.bmp", [](int x, int y) { return double(10 * x + (20 * y << 8) + ((30 + x + y) << 16)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Node *import = make("import");
        // A copy in the test's own folder: the name fits the block's name
        // field wherever the checkout lies.
        std::string copy = tempFile(c.file);
        fs::copy_file(fs::path(TN_TEST_DATA) / "bitmaps" / c.file, copy, fs::copy_options::overwrite_existing);
        setNodeName(import, copy.c_str());
        ASSERT_TRUE(loadImportFile(import, 0));
        DataBlockRecord *r = recordOf(import);
        ASSERT_NE(r->table, nullptr);
        ASSERT_EQ(r->table->rows, 3);
        ASSERT_EQ(r->table->cols, 5);
        EXPECT_EQ(r->pointCount, 3);
        EXPECT_EQ(r->outputMode, 3);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(r->table->elements[row + 3 * x], c.pixel(x, 2 - row)) << x << "," << row;
    }
}

} // namespace
