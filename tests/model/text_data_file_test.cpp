// Text data tables: reading import and map files, writing export files.
#include "tarnis32/model/text_data_file.h"

#include "test_support.h"

#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Columns = std::vector<std::vector<double>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Local time is UTC while the object lives.
class UtcScope {
  public:
    UtcScope() {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // Whether TZ was set at all is kept apart, so that an unset variable is unset again and
        // not left empty.
        const char *old = std::getenv("TZ");
        had = old != nullptr;
        if (had) previous = old;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcScope() {
        if (had)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had = false;
    std::string previous;
};

class DataServices : public RecordingAppServices {
  public:
    std::vector<std::string> status;
    void statusMsg(const char *text) override { status.push_back(text); }
};

class TextDataFileTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        savedOptions = AppOptions;
        AppOptions &= ~uint32_t(AO_QUIET | AO_NO_MESSAGE_BOXES);
        // This takes the place of the recorder that DiagramTest installed, because the tests also
        // need the status lines. TearDown withdraws it before the member is destroyed.
        setAppServices(&data);
        setExportRunInfo("", "", 0);
        setExportRunState(false, 1);
    }
    void TearDown() override {
        ffileClose(getFileSlot(0));
        setAppServices(nullptr);
        AppOptions = savedOptions;
        setIgnoreNonNumericData(false);
        DiagramTest::TearDown();
    }

    // An import (7), export (8) or map (56) block named after a file in the
    // test's folder.
    Node *block(int kind = 7) {
        Node *node = make(kind, kind == 7 ? 0 : 1, kind == 8 ? 0 : 1);
        std::snprintf(node->name, 64, "%s", (temp.dir / "data.txt").c_str());
        return node;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &box : data.boxes) out.push_back(box.text);
        return out;
    }
    static DataBlockRecord *rec(Node *node) { return static_cast<DataBlockRecord *>(node->typeRecord); }

    // Reads text as the block's data file; the reader's answer.
    int readText(Node *node, const std::string &text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is opened for reading.
        std::ofstream(node->name, std::ios::binary) << text;
        FileSlot *slot = ffileOpen(node->name, FS_TEXT, getFileSlot(1));
        EXPECT_NE(slot, nullptr);
        int result = readTextDataFile(slot, node);
        ffileClose(slot);
        return result;
    }
    static Columns columns(Node *node, int n) {
        Columns out;
        for (int i = 0; i < n; ++i) {
            const DList &d = rec(node)->columns[i].samples;
            out.emplace_back(d.values, d.values + d.count);
        }
        return out;
    }
    static void setColumns(DataBlockRecord *r, const Columns &values) {
        r->columnCount = int(values.size());
        size_t rows = 0;
        for (size_t c = 0; c < values.size(); ++c) {
            r->columns[c].samples.count = 0;
            for (double v : values[c]) addDListValue(&r->columns[c].samples, v);
            rows = std::max(rows, values[c].size());
        }
        r->sampleCount = int(rows);
    }

    TempDirTest temp;
    DataServices data;
    uint32_t savedOptions = 0;
};

TEST_F(TextDataFileTest, RowsFillColumns) {
    // Rows may be ragged: the 7 in the second row of the first text opens a fourth column with one
    // value. An empty field between commas reads as 0. Month names count from 0, so Jan is 0 and
    // DEC is 11; abc gives -1, and the other words in that text give 0. 1:30 reads as 1 x 60 + 30
    // = 90.
    struct Case {
        const char *text;
        // With startRow 2 and startColumn 1 the title and units rows are skipped and the 1 and 4
        // dropped, leaving {2, 5} and {3, 6}. fileColumns still says 3, the width of the file.
        int startRow, startColumn;
        Columns expected;
        int fileColumns;
        bool unexpected; // the status bar shows "Unexpected data in file"
    } cases[] = {
        {"1 2 3\n4 5 6 7\n8 9 10\n", 0, 0, {{1, 4, 8}, {2, 5, 9}, {3, 6, 10}, {7}}, 4, false},
        {"1,,3\n", 0, 0, {{1}, {0}, {3}}, 3, false},
        {"title\nunits a b\n1 2 3\n4 5 6\n", 2, 1, {{2, 5}, {3, 6}}, 3, false},
        {"! c\n# c\n; c\n  -- c\n\n1\t2 ; rest 9 9\r\n3 4\r\n\x1a", 0, 0, {{1, 3}, {2, 4}}, 2, false},
        {"Jan feb DEC\nabc word 5\ni in nanx\n", 0, 0, {{0, -1, 0}, {1, 0, 0}, {11, 5, 0}}, 3, false},
        {"0x10 1:30 -inf 2.5e1\n", 0, 0, {{16}, {90}, {-kInf}, {25}}, 4, false},
        {"1 2 ! x y z\n3 4\n", 0, 0, {{1, 3}, {2, 4}}, 2, true},
        {"1 2 -- x\n3 4 # y\n", 0, 0, {{1, 3}, {2, 4}}, 2, true},
        // A continued line is one row for the count and is cut when read.
        {"1 2 \\\n3 4\n5 6\n", 0, 0, {{1, 5}, {2, 6}, {}, {}}, 4, true},
    };
    for (const Case &c : cases) {
        Node *node = block();
        rec(node)->startRow = c.startRow;
        rec(node)->startColumn = uint8_t(c.startColumn);
        data.status.clear();
        ASSERT_EQ(readText(node, c.text), 1) << c.text;
        EXPECT_EQ(columns(node, int(c.expected.size())), c.expected) << c.text;
        EXPECT_EQ(rec(node)->fileColumns, c.fileColumns) << c.text;
        EXPECT_EQ(rec(node)->pointCount, int(c.expected[0].size())) << c.text;
        bool unexpected = !data.status.empty() && data.status.back() == "Unexpected data in file";
        EXPECT_EQ(unexpected, c.unexpected) << c.text;
        EXPECT_EQ(getDataDecimalPoint(), '.');
    }
    EXPECT_TRUE(texts().empty());
}

TEST_F(TextDataFileTest, HeadersGiveTimesAndIntervals) {
    Node *timed = block();
    // #T=1 names column 1 as the time column. Its values go to timeValues and give the range 0 to
    // 1, yet the column also stays among the data columns.
    ASSERT_EQ(readText(timed, "#T=1; from a run\n0 5\n1 6\n"), 1);
    auto *r = rec(timed);
    EXPECT_TRUE(r->optionsA & DBA_TIME_COLUMN);
    EXPECT_EQ(r->timeColumn, 1);
    EXPECT_EQ(std::vector<double>(r->timeValues.samples.values, r->timeValues.samples.values + 2),
              (std::vector<double>{0, 1}));
    EXPECT_EQ(r->timeValues.samples.count, 2u);
    EXPECT_EQ(r->startTime, 0);
    EXPECT_EQ(r->endTime, 1);
    EXPECT_EQ(columns(timed, 2), (Columns{{0, 1}, {5, 6}}));

    Node *fixed = block();
    ASSERT_EQ(readText(fixed, "#I=0.5;2.5;0.25; x.tnx\n0\n10\n20\n"), 1);
    EXPECT_FALSE(rec(fixed)->optionsA & DBA_TIME_COLUMN);
    EXPECT_EQ(rec(fixed)->startTime, 0.5);
    EXPECT_EQ(rec(fixed)->endTime, 2.5);
    EXPECT_EQ(rec(fixed)->interval, 0.25);
    EXPECT_EQ(columns(fixed, 1), (Columns{{0, 10, 20}}));

    // The map block's range is that of its breakpoints.
    Node *map = block(56);
    // The first and last breakpoints are taken in file order without sorting, so a falling table
    // gives a start of 3 and an end of 1.
    ASSERT_EQ(readText(map, "3 30\n1 10\n"), 1);
    EXPECT_EQ(rec(map)->startTime, 3);
    EXPECT_EQ(rec(map)->endTime, 1);
}

TEST_F(TextDataFileTest, RefusedFilesNameTheBlockAndMarkIt) {
    struct Case {
        const char *text;
        int startColumn;
        const char *message;
    } cases[] = {
        {"#X=1\n1 2\n", 0, "Unknown data header in file %s"},
        {"1 2\n3 4\n", 2, "Too few columns in import of %s"},
        {"", 0, "Too few columns in import of %s"},
    };
    for (const Case &c : cases) {
        Node *node = block();
        rec(node)->startColumn = uint8_t(c.startColumn);
        data.boxes.clear();
        EXPECT_EQ(readText(node, c.text), 0) << c.text;
        char expected[400];
        std::snprintf(expected, sizeof expected, c.message, node->name);
        ASSERT_EQ(texts().size(), 1u) << c.text;
        EXPECT_EQ(texts()[0], expected);
        EXPECT_TRUE(node->flags & NF_ERROR);
    }
}

TEST_F(TextDataFileTest, TableModeHoldsTheRowsReadAsOneMatrix) {
    Node *node = block();
    rec(node)->outputMode = 3;
    ASSERT_EQ(readText(node, "; widths\n1 2 3\n4 5\n"), 1);
    MATRIX *t = rec(node)->table;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->cols, 3);
    // The matrix is stored column by column, and the short second row is filled up with 0: {1, 4},
    // {2, 5}, {3, 0}.
    EXPECT_EQ(std::vector<double>(t->elements, t->elements + 6), (std::vector<double>{1, 4, 2, 5, 3, 0}));
    EXPECT_TRUE(rec(node)->optionsA & DBA_TABLE);
}

TEST_F(TextDataFileTest, ThreeDimensionalTables) {
    Node *node = block(56);
    // Each axis line starts with its count, so 2 10 20 is an axis of two points, 10 and 20. The
    // values follow slice by slice, 2 x 2 x 2 = 8 of them, and are stored in file order. Comment
    // lines may stand between the parts.
    ASSERT_EQ(readText(node, "#3d table\n-- axes\n2 1 2\n; y\n2 10 20\n// z\n2 0 1\n"
                             "1 2 3 4\n-- second slice\n5 6 7 8\n"),
              1);
    auto *r = rec(node);
    EXPECT_EQ(r->optionsA & (DBA_TABLE | DBA_3D), DBA_TABLE | DBA_3D);
    ASSERT_NE(r->table, nullptr);
    EXPECT_EQ(r->table->rows, 2);
    EXPECT_EQ(r->table->cols, 2);
    EXPECT_EQ(r->table->dim3, 2);
    EXPECT_EQ(std::vector<double>(r->table->elements, r->table->elements + 8),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<double>(r->axes[1].values, r->axes[1].values + r->axes[1].count),
              (std::vector<double>{10, 20}));

    // nx x ny x nz over the data point limit is refused before any value is stored.
    std::string big = "#3d\n2001";
    for (int i = 0; i < 2001; ++i) big += " " + std::to_string(i);
    // The first 8 characters are #3d, the line break and 2001, so substr(8) repeats the axis
    // values for the second axis. The size asked for is 2001 x 2001 x 2 = 8008002, above the limit
    // of 4000000.
    big += "\n2001" + big.substr(8) + "\n2 0 1\n";
    Node *huge = block(56);
    data.boxes.clear();
    EXPECT_EQ(readText(huge, big), 0);
    char expected[400];
    std::snprintf(expected, sizeof expected, "Exceeded 4000000 data point limit in %s", huge->name);
    EXPECT_EQ(texts(), std::vector<std::string>{expected});
    EXPECT_EQ(rec(huge)->table, nullptr);
}

TEST_F(TextDataFileTest, DecimalCommaAndNonNumericLines) {
    Node *node = block();
    rec(node)->optionsB |= DBB_COMMA;
    // The decimal comma applies to the header as well: 0,5 gives an interval of 0.5. Afterwards
    // the shared decimal setting must be back to a point, or later reads of other files would go
    // wrong.
    ASSERT_EQ(readText(node, "#I=0;1;0,5\n1,5 2,25\n-0,5 3\n"), 1);
    EXPECT_EQ(rec(node)->interval, 0.5);
    EXPECT_EQ(columns(node, 2), (Columns{{1.5, -0.5}, {2.25, 3}}));
    EXPECT_EQ(getDataDecimalPoint(), '.');

    // With this switch on, lines of words are passed over and the numeric rows on both sides of
    // them join into one table. TearDown turns the switch off again.
    setIgnoreNonNumericData(true);
    Node *words = block();
    ASSERT_EQ(readText(words, "time value\n1 2\nend of data\n3 4\n"), 1);
    EXPECT_EQ(columns(words, 2), (Columns{{1, 3}, {2, 4}}));
}

TEST_F(TextDataFileTest, ExportRowsInTheChosenForm) {
    struct Case {
        // Precision counts significant digits, not decimals: 1.23456 with 4 becomes 1.235, and 2.5
        // with 3 and trailing zeros becomes 2.50.
        uint8_t optionsA, optionsB, precision;
        char separator;
        Columns values;
        // In matrix form the rows end in semicolons inside the brackets of tnxData, and the header
        // line starts with % rather than #.
        bool matrixForm;
        const char *expected;
    } cases[] = {
        {DBA_NO_HEADER, 0, 4, '\t', {{1.23456}, {2}}, false, "1.235\t2\n"},
        {DBA_NO_HEADER, 0, 15, '\t', {{1, 3}, {2, 4}}, true, "tnxData = [\n1\t2;\n3\t4;\n]\n"},
        {DBA_NO_HEADER | DBA_TIME_COLUMN, 0, 6, ' ', {{1, 3}}, false, "0 1\n0.5 3\n"},
        {DBA_NO_HEADER, DBB_TRAILING_ZEROS, 3, ',', {{1}, {2.5}}, false, "1.00,2.50\n"},
        {DBA_NO_HEADER, DBB_COMMA, 15, ';', {{1.5}, {2}}, false, "1,5;2\n"},
        {DBA_NO_HEADER, 0, 15, '\t', {{1, 2}, {3}}, false, "1\t3\n2\n"},
        {0, 0, 15, '\t', {{1}}, false, "#I=0;1;0.5; /d/x.tnx tarnis32 -b @ Tue Nov 14 22:13:20 2023\nhello %d\n1\n"},
        {DBA_TIME_COLUMN, 0, 15, '\t', {{7}}, true,
         "%T=1% /d/x.tnx tarnis32 -b @ Tue Nov 14 22:13:20 2023\nhello %d\ntnxData = [\n0\t7;\n]\n"},
    };
    UtcScope utc;
    // The fixed time makes the header predictable: 1700000000 is 22:13:20 on 14 November 2023 in
    // UTC, hence the scope above.
    setExportRunInfo("/d/x.tnx", "tarnis32 -b", 1700000000);
    for (const Case &c : cases) {
        Node *node = block(8);
        auto *r = rec(node);
        r->optionsA = c.optionsA;
        r->optionsB = c.optionsB;
        r->precision = c.precision;
        r->separator = uint8_t(c.separator);
        r->startTime = 0;
        r->endTime = 1;
        r->comment = gstrdup("hello %d");
        setColumns(r, c.values);
        FileSlot *slot = fileCreate(node->name);
        ASSERT_NE(slot, nullptr);
        writeExportText(slot, r, nullptr, 0.5, c.matrixForm);
        ffileClose(slot);
        EXPECT_EQ(readFile(node->name), c.expected) << c.expected;
        EXPECT_TRUE(r->optionsB & DBB_HEADER_WRITTEN);
        EXPECT_EQ(getNumericDecimalPoint(), '.');
    }
}

TEST_F(TextDataFileTest, ExportFileAppendsAfterTheFirstWriteAndMarksItsHeader) {
    Node *node = block(8);
    auto *r = rec(node);
    r->precision = 6;
    r->endTime = 2;
    setColumns(r, {{1, 2}, {10, 20}});
    simSettings.stepInUse = 0.5;
    r->decimation = 1;
    ASSERT_EQ(writeExportTextFile(node, false), 1);
    EXPECT_EQ(r->interval, 1.0);
    // writtenUpTo counts the rows already in the file. The second call therefore adds just the row
    // 3, 30 and no second header; the text from before is kept.
    EXPECT_EQ(r->writtenUpTo, 2);
    addDListValue(&r->columns[0].samples, 3);
    addDListValue(&r->columns[1].samples, 30);
    r->sampleCount = 3;
    ASSERT_EQ(writeExportTextFile(node, false), 1);
    std::string text = readFile(node->name);
    EXPECT_EQ(text.substr(0, 10), "#I=0;2;1; ");
    EXPECT_EQ(text.substr(text.find('\n') + 1), "1\t10\n2\t20\n3\t30\n");

    // A continued run writes the restart line instead, once.
    Node *again = block(8);
    // Setting the flag beforehand makes this look like an export whose header went out in an
    // earlier run. The existing line must stay, with the restart line after it: 4 characters of
    // old text and 17 of the new line make the 21 compared.
    rec(again)->optionsB |= DBB_HEADER_WRITTEN;
    setColumns(rec(again), {{5}});
    setExportRunState(true, 2);
    setExportRunInfo("/d/x.tnx", "cmd", 0);
    std::ofstream(again->name) << "old\n";
    ASSERT_EQ(writeExportTextFile(again, false), 1);
    std::string appended = readFile(again->name);
    EXPECT_EQ(appended.substr(0, 21), "old\n; /d/x.tnx cmd re");
    EXPECT_EQ(appended.substr(appended.size() - 2), "5\n");
}

TEST_F(TextDataFileTest, ExportReadsBackAsTheSameTable) {
    Node *out = block(8);
    auto *w = rec(out);
    w->optionsA = DBA_TIME_COLUMN;
    w->optionsB = DBB_COMMA;
    w->precision = 15;
    w->separator = '\t';
    // These values need no more than 15 significant digits, so they compare equal after the round
    // trip. The sign of -0.0 is not checked, because it equals 0.0.
    Columns values = {{0.1, -2.5e-7, 1e300}, {3, 4.25, -0.0}};
    setColumns(w, values);
    ASSERT_EQ(writeExportTextFile(out, false), 1);

    // Both blocks carry the same file name, so this one reads what the other wrote; readText would
    // overwrite the file first.
    Node *in = block(7);
    FileSlot *slot = ffileOpen(in->name, FS_TEXT, getFileSlot(1));
    ASSERT_NE(slot, nullptr);
    rec(in)->optionsB = DBB_COMMA;
    // The time column comes first in the file. Skipping it leaves the two data columns, while the
    // time values are still collected.
    rec(in)->startColumn = 1;
    ASSERT_EQ(readTextDataFile(slot, in), 1);
    ffileClose(slot);
    EXPECT_EQ(columns(in, 2), values);
    EXPECT_EQ(rec(in)->timeValues.samples.count, 3u);
}

TEST_F(TextDataFileTest, OctaveLoadsTheMatrixFile) {
    if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no octave-cli";
    Node *node = block(8);
    std::snprintf(node->name, 64, "%s", (temp.dir / "out.m").c_str());
    auto *r = rec(node);
    r->precision = 15;
    setColumns(r, {{1.5, 3}, {-2, 1e-3}});
    ASSERT_EQ(writeExportTextFile(node, true), 1);
    // Octave runs the exported file as a script and writes the matrix size and two elements to
    // got.txt. Element (1, 2) is the first value of the second column, -2, so a transposed matrix
    // would be noticed.
    std::string command = "cd '" + temp.dir.string() +
                          "' && octave-cli --no-gui -q --eval 'source(\"out.m\"); f = fopen(\"got.txt\", \"w\"); "
                          "fprintf(f, \"%d %d %.15g %.15g\", size(tnxData), tnxData(1, 2), tnxData(2, 2)); "
                          "fclose(f);' > octave.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(temp.dir / "octave.txt");
    EXPECT_EQ(readFile(temp.dir / "got.txt"), "2 2 -2 0.001");
}

TEST(TimeStampTest, FormatsPiecesAndCutsLongResults) {
    UtcScope utc;
    // A null or empty format gives the default stamp. An unknown piece such as %q loses its
    // percent sign, %% gives one, and a lone % at the end stays.
    struct Case {
        const char *format;
        const char *expected;
    } cases[] = {
        {nullptr, "Tue Nov 14 22:13:20 2023"},
        {"", "Tue Nov 14 22:13:20 2023"},
        {"%D %M %d %h:%n:%s %y", "Tue Nov 14 22:13:20 2023"},
        {"%m/%d %q%% end%", "11/14 q% end%"},
    };
    char buffer[TIME_STAMP_SIZE];
    for (const Case &c : cases)
        EXPECT_STREQ(formatTimeStamp(1700000000, c.format, buffer), c.expected) << c.expected;
    // 31 days and 5 hours after the epoch is 1 February 1970, 05:00. Day and month are padded with
    // a space, the hour with a zero.
    EXPECT_STREQ(formatTimeStamp(86400 * 31 + 3600 * 5, "%d|%m|%h", buffer), " 1| 2|05");
    std::string longFormat;
    for (int i = 0; i < 20; ++i) longFormat += "%y";
    std::string years;
    for (int i = 0; i < 20; ++i) years += "2023";
    EXPECT_EQ(std::string(formatTimeStamp(1700000000, longFormat.c_str(), buffer)), years.substr(0, 63));
}

TEST(MonthIndexTest, WordsReadAsMonthNumbers) {
    struct Case {
        const char *word;
        int value;
    } cases[] = {{"Jan", 0}, {"jun", 5}, {"DEC", 11}, {"abc", -1}, {"January", 0}, {"x", 0}};
    // Case is ignored and the first three letters are enough, as January shows. The three-letter
    // word that is no month gives -1, the single letter 0.
    for (const Case &c : cases) EXPECT_EQ(monthIndex(c.word), c.value) << c.word;
}

} // namespace
