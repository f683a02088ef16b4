// The dialogTable block's table file, caption, reload and step: the
// reader's cases (kinds, quoted separators, comments and continued lines,
// an open quote), the caption rule, the reload that reads only a changed
// file, and the outputs of the selected row after the run-start
// initialisation.
#include "engine_block_fixture.h"
#include "tarnis32/engine/blocks/dialog_table_block.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/variables.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class DialogTableTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        registerDialogTableBlock();
        dir = fs::temp_directory_path() / ("tn-dialog-table-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        EngineBlockTest::TearDown();
    }
    fs::path write(const char *name, const std::string &text) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    Node *tableBlock(const fs::path &file, int row = 0) {
        Node *block = make("dialogTable");
        auto *record = static_cast<DialogTableRecord *>(block->typeRecord);
        std::snprintf(record->tableFile, sizeof record->tableFile, "%s", file.c_str());
        record->selectedRow = row;
        return block;
    }
    static DialogTableRecord *rec(Node *block) { return static_cast<DialogTableRecord *>(block->typeRecord); }
    static std::string label(Node *block, int n) {
        const char *text = getOutputWart(block, n)->labelText;
        return text ? text : "";
    }
    fs::path dir;
};

const char kGains[] = "Name,Gain,Offset\nlow,1,0\nhigh,10,0.5\n";

TEST_F(DialogTableTest, ReaderKeepsColumnsKindsAndQuotedSeparators) {
    struct Case {
        const char *what, *text;
        std::vector<std::string> headers;
        std::vector<int> kinds;
        std::vector<std::string> names;   // column 0's texts
        std::vector<double> lastColumn;   // the last kept column's numbers
    } cases[] = {
        {"comma table", kGains, {"Name", "Gain", "Offset"}, {1, 0, 0}, {"low", "high"}, {0, 0.5}},
        {"numbers only, tabs", "A\tB\n1\t2\n3\t4\n", {"A", "B"}, {0, 0}, {"1", "3"}, {2, 4}},
        // The quoted comma stays in its field: the value after it keeps its column.
        {"quoted comma", "Name,Label,Value\n\"a,b\",\"x, y\",2\nc,\"z\",3\n", {"Name", "Label", "Value"},
         {1, 1, 0}, {"a,b", "c"}, {2, 3}},
        {"comments, blank and continued lines", "Name,Value ; units\n# comment only\n\nup,\\\n5\ndown,-1\n",
         {"Name", "Value "}, {1, 0}, {"up", "down"}, {5, -1}},
        {"empty numbers are 0, short rows padded", "K,V,W\n1,,7\n2\n", {"K", "V", "W"}, {0, 0, 0}, {"1", "2"},
         {7, 0}},
        {"CR LF lines", "N,V\r\nx,1\r\ny,2\r\n", {"N", "V"}, {1, 0}, {"x", "y"}, {1, 2}},
        // A column the first data line leaves out has no kind and is dropped.
        {"column without kind", "N,V,X\na,1\nb,2,9\n", {"N", "V"}, {1, 0}, {"a", "b"}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DialogTable table;
        ASSERT_TRUE(parseDialogTable(c.text, "t.csv", &table));
        EXPECT_EQ(table.headers, c.headers);
        EXPECT_EQ(table.kinds, c.kinds);
        EXPECT_EQ(table.texts[0], c.names);
        EXPECT_EQ(table.numbers.back(), c.lastColumn);
        EXPECT_EQ(table.rowName(1), c.names[1]);
    }
    // No fixed limit on field length or columns.
    std::string header = "Name", row = std::string(1000, 'n');
    for (int k = 1; k < 40; ++k) {
        header += ",C" + std::to_string(k);
        row += "," + std::to_string(k);
    }
    DialogTable wide;
    ASSERT_TRUE(parseDialogTable(header + "\n" + row + "\n", "w.csv", &wide));
    EXPECT_EQ(wide.columns(), 40);
    EXPECT_EQ(wide.rowName(0).size(), 1000u);
    EXPECT_EQ(wide.numbers[39][0], 39);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(DialogTableTest, EmptyTablesFailAndAnOpenQuoteEndsTheScanAfterItsMessage) {
    DialogTable table;
    for (const char *empty : {"", "\n\n# only a comment\n", "Header,only\n"})
        EXPECT_FALSE(parseDialogTable(empty, "e.txt", &table)) << empty;
    EXPECT_TRUE(recorder.boxes.empty());

    // The rows before the open quote stay; the scan stops there.
    DialogTableScan scan;
    scanDialogTable("N,V\na,1\n\"open,2\nb,3\n", "q.csv", &scan);
    EXPECT_EQ(scan.lines, 2);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Missing \" in q.csv line 3");
    recorder.boxes.clear();
    ASSERT_TRUE(parseDialogTable("N,V\na,1\n\"open,2\nb,3\n", "q.csv", &table));
    EXPECT_EQ(table.rows, 1);
    // At the end of the file too (no line end after it).
    scanDialogTable("N,V\na,\"1", "end.csv", &scan);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1], "Missing \" in end.csv line 2");

    // A few kilobytes that would ask for millions of cells (a long first row
    // padded out over many short ones) are refused, naming the file.
    std::string huge = "N\n" + std::string(2000, '1');
    for (int k = 0; k < 2000; ++k)
        huge[2 + size_t(k)] = k % 2 ? ',' : '1';
    huge += "\n";
    for (int r = 0; r < 4100; ++r)
        huge += "x\n";
    recorder.boxes.clear();
    EXPECT_FALSE(parseDialogTable(huge, "huge.csv", &table));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.boxes[0].find("The dialog table huge.csv is too large"), std::string::npos);

    recorder.boxes.clear();
    EXPECT_FALSE(readDialogTable((dir / "none.csv").c_str(), &table));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Can't find dialog table file '" + (dir / "none.csv").string() + "'");
}

TEST_F(DialogTableTest, CaptionReplacesTheRowAndDropsOtherPercentPairs) {
    struct {
        const char *name, *row, *caption;
    } cases[] = {
        {nullptr, "high", "Dialog Table"}, {"Mode: %r", "high", "Mode: high"}, {"100%%", "high", "100"},
        {"%r/%r %x", "lo", "lo/lo "},       {"tail %", "x", "tail "},            {"plain", "x", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expandDialogTableCaption(c.name, c.row), c.caption) << (c.name ? c.name : "(none)");
    EXPECT_EQ(expandDialogTableCaption(std::string(5000, 'a').c_str(), "").size(), 4095u);

    // On the block's face: the row name comes from the table when none is kept.
    Node *block = tableBlock(write("gains.csv", kGains), 1);
    setNodeName(block, "Mode: %r");
    EXPECT_STREQ(getNodeText(block), "Mode: high");
    setNodeName(block, "100%%");
    EXPECT_STREQ(getNodeText(block), "100");
}

TEST_F(DialogTableTest, RunStartReadsTheTableOnlyAfterAChangeAndTheStepGivesTheRow) {
    fs::path file = write("gains.csv", kGains);
    Node *block = tableBlock(file, 1);
    ASSERT_EQ(block->outputs.count, 3u);

    EXPECT_EQ(reloadDialogTable(block), 1);
    EXPECT_EQ(reloadDialogTable(block), 0); // unchanged: not read again
    EXPECT_EQ(label(block, 1), "Name");
    EXPECT_EQ(label(block, 2), "Gain");
    EXPECT_EQ(label(block, 3), "Offset");
    EXPECT_STREQ(dialogTableRowName(rec(block)), "high");

    initNodeForRun(block);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 1)), 1);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 2)), 10);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 3)), 0.5);

    // An edited file with a fourth column: read at the next run start, the
    // outputs follow it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write("gains.csv", "Name,Gain,Offset,Limit\nlow,1,0,3\nhigh,20,0.25,7\n");
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    initNodeForRun(block);
    ASSERT_EQ(block->outputs.count, 4u);
    EXPECT_EQ(label(block, 4), "Limit");
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 2)), 20);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 4)), 7);

    // A table that lost rows keeps the last one selected.
    write("gains.csv", "Name,Gain,Offset,Limit\nonly,4,1,2\n");
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(4));
    EXPECT_EQ(reloadDialogTable(block), 1);
    EXPECT_EQ(rec(block)->selectedRow, 0);
    dialogTableStep(block);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 1)), 0);
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 2)), 4);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(DialogTableTest, AMissingFileIsReportedAtRunStartAndTheBlockKeepsItsOutputs) {
    Node *block = tableBlock(dir / "gone.csv");
    initNodeForRun(block);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.boxes[0].find("Can't find dialog table file"), std::string::npos);
    EXPECT_EQ(block->outputs.count, 3u);
    dialogTableStep(block); // no table: nothing
    EXPECT_EQ(signalToDouble(getOutputSignal(block, 1)), 0);
}

} // namespace
