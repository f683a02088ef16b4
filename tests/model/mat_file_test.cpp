// MAT files: the reader over level-4 and level-5 fixtures, the level-4
// export writer read back by Octave.
#include "tarnis32/model/mat_file.h"

#include "test_support.h"

#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/text_data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TN_TEST_DATA) / "datafiles";

// One array as read: its shape and elements, column by column.
struct Array {
    int rows, cols;
    std::vector<double> values;
    bool operator==(const Array &) const = default;
};

// Lets a failed comparison print the shape and values; it sits in the type's own namespace so that
// GoogleTest finds it.
std::ostream &operator<<(std::ostream &out, const Array &a) {
    out << a.rows << "x" << a.cols << " {";
    for (double v : a.values) out << " " << v;
    return out << " }";
}

// Runs the MAT reader with one matrix that successive reads replace, and records message boxes
// instead of showing them. TearDown closes the file and frees the matrix even when a test stops
// early.
class MatFileTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        // AppOptions is global, so it is saved here and put back in TearDown. The quiet bits are
        // cleared so that messages reach the recorder the tests inspect.
        savedOptions = AppOptions;
        AppOptions &= ~uint32_t(AO_QUIET | AO_NO_MESSAGE_BOXES);
        setExportRunState(false, 1);
    }
    void TearDown() override {
        closeMatFile();
        gfreeIfSet(matrix);
        AppOptions = savedOptions;
        DiagramTest::TearDown();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &box : services.recorder.boxes) out.push_back(box.text);
        return out;
    }
    // readMatFile's answer, and the matrix it left.
    int read(Array *out) {
        int result = readMatFile(&matrix);
        // The matrix may be left from an earlier read: when a read stores nothing new, out
        // receives the old array. Check the result as well as the contents.
        if (matrix && out) {
            // A column count of 0 is taken as one column.
            int cols = matrix->cols ? matrix->cols : 1;
            *out = {matrix->rows, cols, std::vector<double>(matrix->elements, matrix->elements + matrix->rows * cols)};
        }
        return result;
    }
    // Writes one level-4 record: the header of 32-bit integers (type, rows, columns, imaginary
    // flag, name length), the name and zeroed data. The terminating null is written too, so the
    // name length in the header must count it: 2 for "W".
    void writeBytes(const fs::path &path, const std::vector<int32_t> &header, const std::string &name,
                    size_t dataBytes) {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char *>(header.data()), long(header.size() * 4));
        file.write(name.c_str(), long(name.size() + 1));
        std::vector<char> zeros(dataBytes);
        file.write(zeros.data(), long(zeros.size()));
    }

    TempDirTest temp;
    MATRIX *matrix = nullptr;
    uint32_t savedOptions = 0;
};

TEST_F(MatFileTest, EachReadGivesTheNextArray) {
    // Values run down the columns: a is the matrix with rows 1 2, 3 4 and 5 6.
    const Array a{3, 2, {1, 3, 5, 2, 4, 6}}, b{1, 3, {7, 8, 9}};
    // The value 4294967301 is 2^32 + 5, so a reader that kept only 32 bits would return 5 and
    // fail.
    struct Case {
        const char *file;
        std::vector<Array> arrays;
    } cases[] = {
        {"two_v4.mat", {a, b}},
        {"two_v6.mat", {a, b}},
        {"two_v7.mat", {a, b}},
        {"typed_v6.mat", {{1, 1, {4294967301.0}}, {1, 2, {250, 7}}, {2, 1, {0.5, -1.5}}}},
        {"big_endian_v5.mat", {{2, 2, {1, 3, 2, 4}}}},
        {"big_endian_v4.mat", {{2, 1, {1.5, -2}}}},
        {"single_v4.mat", {{1, 2, {0.25, 3}}}},
        {"int16_v4.mat", {{2, 1, {-300, 12}}}},
        {"long_name_v4.mat", {{1, 1, {42}}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(openMatFile((kFixtures / c.file).c_str()), 1) << c.file;
        for (const Array &expected : c.arrays) {
            Array got{};
            EXPECT_EQ(read(&got), 1) << c.file;
            EXPECT_EQ(got, expected) << c.file;
        }
        EXPECT_EQ(readMatFile(&matrix), 0) << c.file << ": past the last array";
        closeMatFile();
    }
    // Reaching the end of a file is an ordinary answer of 0, without a message.
    EXPECT_TRUE(texts().empty());
}

TEST_F(MatFileTest, TextAndThreeDimensionalArrays) {
    // A character array reads with success and leaves the matrix alone.
    ASSERT_EQ(openMatFile((kFixtures / "text_first.mat").c_str()), 1);
    EXPECT_EQ(readMatFile(&matrix), 1);
    EXPECT_EQ(matrix, nullptr);
    Array got{};
    EXPECT_EQ(read(&got), 1);
    EXPECT_EQ(got, (Array{3, 2, {1, 3, 5, 2, 4, 6}}));

    ASSERT_EQ(openMatFile((kFixtures / "three_d.mat").c_str()), 1);
    // Comparing the pointer shows that an array the reader won't take neither frees nor replaces
    // the matrix already held. Unlike a damaged file, it raises no message.
    MATRIX *before = matrix;
    EXPECT_EQ(readMatFile(&matrix), 0);
    EXPECT_EQ(matrix, before);
    EXPECT_TRUE(texts().empty());
}

TEST_F(MatFileTest, DamagedAndForeignFilesAreRefusedByName) {
    fs::path wide = temp.dir / "wide.mat";
    // 70000 rows are kept whole (their low 16 bits would be 4464).
    writeBytes(wide, {0, 70000, 1, 0, 2}, "W", 70000 * 8);
    ASSERT_EQ(openMatFile(wide.c_str()), 1);
    Array got{};
    EXPECT_EQ(read(&got), 1);
    EXPECT_EQ(got.rows, 70000);
    EXPECT_EQ(got.cols, 1);

    fs::path negative = temp.dir / "negative.mat";
    // A row count of -1 must be refused before it is used to work out a size.
    writeBytes(negative, {0, -1, 1, 0, 2}, "N", 8);
    // A compressed element cut short, checked as it is inflated.
    fs::path cut = temp.dir / "cut_v7.mat";
    {
        std::string whole = readFile(kFixtures / "two_v7.mat");
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the file is opened for reading.
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 20);
    }
    // A compressed element whose stream breaks inside, at its full length.
    fs::path broken = temp.dir / "broken_v7.mat";
    {
        std::string whole = readFile(kFixtures / "two_v7.mat");
        // A level-5 file has a 128-byte header and then an 8-byte element tag, so bytes 140 to 149
        // fall inside the compressed data and leave the stated length intact.
        for (size_t i = 140; i < 150 && i < whole.size(); ++i) whole[i] = '\xff';
        std::ofstream(broken, std::ios::binary) << whole;
    }
    const char *refused[] = {"huge_claim_v4.mat", "short_v4.mat", "v73.mat", "ragged.txt"};
    std::vector<fs::path> paths = {negative, cut, broken};
    for (const char *name : refused) paths.push_back(kFixtures / name);
    for (const fs::path &path : paths) {
        // Cleared for each file, so the check below proves exactly one message per refused file.
        services.recorder.boxes.clear();
        // Opening succeeds even for a file that isn't a MAT file; the contents are judged by the
        // first read. Only the missing file below fails to open.
        ASSERT_EQ(openMatFile(path.c_str()), 1) << path;
        EXPECT_EQ(readMatFile(&matrix), 0) << path;
        EXPECT_EQ(texts(), std::vector<std::string>{"Unrecognized format in .mat file"}) << path;
    }
    EXPECT_EQ(openMatFile((temp.dir / "missing.mat").c_str()), 0);
}

// Level-4 records are read one by one: a text record is skipped, and bytes
// after the last whole record end the file without refusing what is before.
TEST_F(MatFileTest, Level4RecordsAreReadOneByOne) {
    // The header's last number must equal the name's length plus one, for the null appended here.
    auto record = [](std::vector<int32_t> header, const std::string &name, std::vector<double> data) {
        std::string bytes(reinterpret_cast<const char *>(header.data()), header.size() * 4);
        bytes += name + '\0';
        bytes.append(reinterpret_cast<const char *>(data.data()), data.size() * 8);
        return bytes;
    };
    // The third number up, 2, is the column count; the leading 1 marks the record as text, whose
    // characters are stored as doubles: 84 and 90 are "TZ".
    std::string text = record({1, 1, 2, 0, 2}, "T", {84, 90});
    std::string numbers = record({0, 2, 1, 0, 2}, "N", {1.5, -2});
    // A numbers record takes 20 + 2 + 16 = 38 bytes, so its first 30 stop after one of the two
    // values. "garbage" is 7 bytes, too short even for a header.
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<Array> arrays;
    } cases[] = {
        {"text then numbers", text + numbers, {{2, 1, {1.5, -2}}}},
        {"trailing bytes", numbers + "garbage", {{2, 1, {1.5, -2}}}},
        {"a cut record after a whole one", numbers + numbers.substr(0, 30), {{2, 1, {1.5, -2}}}},
        {"text only", text, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = temp.dir / "records.mat";
        std::ofstream(path, std::ios::binary) << c.bytes;
        ASSERT_EQ(openMatFile(path.c_str()), 1);
        for (const Array &expected : c.arrays) {
            Array got{};
            EXPECT_EQ(read(&got), 1);
            EXPECT_EQ(got, expected);
        }
        // For the text-only file this is the first read: the text is skipped and the end of the
        // file gives 0.
        EXPECT_EQ(readMatFile(&matrix), 0);
        closeMatFile();
    }
    EXPECT_TRUE(texts().empty());
}

// Adds export blocks whose name is the path of the file to write, and a second opinion on the
// result from Octave.
class MatExportTest : public MatFileTest {
  protected:
    Node *exportBlock(const char *file) {
        Node *node = make(8, 2, 0);
        // The name holds 63 characters and a null; a longer path would be cut silently, so the
        // temporary directory's path has to stay short.
        std::snprintf(node->name, 64, "%s", (temp.dir / file).c_str());
        return node;
    }
    static DataBlockRecord *rec(Node *node) { return static_cast<DataBlockRecord *>(node->typeRecord); }
    // Columns may differ in length, but the sample count comes from the first one, so that one
    // must exist and hold the full run.
    static void collect(DataBlockRecord *r, const std::vector<std::vector<double>> &columns) {
        r->columnCount = int(columns.size());
        for (size_t c = 0; c < columns.size(); ++c)
            for (double v : columns[c]) addDListValue(&r->columns[c].samples, v);
        r->sampleCount = int(columns[0].size());
    }
    // What Octave's load finds in path: each variable's name, size and sum.
    std::string octave(const fs::path &path) {
        // Octave prints into a file because its own output is discarded. Both paths stand inside
        // nested quotes in the shell command, so they must not contain quotes themselves.
        fs::path result = temp.dir / "octave.txt";
        std::string command = "octave-cli --no-gui -q --eval 'v = load(\"" + path.string() +
                              "\"); f = fopen(\"" + result.string() +
                              "\", \"w\"); for [x, k] = v fprintf(f, \"%s %dx%d %.15g;\", k, size(x), sum(x(:))); "
                              "end; fclose(f);' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return readFile(result);
    }
};

TEST_F(MatExportTest, ColumnsThatHoldDataBecomeOneLevel4Matrix) {
    Node *node = exportBlock("run.mat");
    auto *r = rec(node);
    // The empty middle column is dropped, so three columns give a matrix of 3 rows by 2.
    collect(r, {{1, 2, 3}, {}, {10, 20, 30}});
    ASSERT_EQ(writeExportMatFile(node), 1);
    // Marks how many samples are on disk; the next write starts after them.
    EXPECT_EQ(r->writtenUpTo, 3);
    ASSERT_EQ(openMatFile(node->name), 1);
    Array got{};
    EXPECT_EQ(read(&got), 1);
    EXPECT_EQ(got, (Array{3, 2, {1, 2, 3, 10, 20, 30}}));
    closeMatFile();

    // A later write of the run appends only the new samples.
    addDListValue(&r->columns[0].samples, 4);
    addDListValue(&r->columns[2].samples, 40);
    // The sample count has to rise with the columns, since it tells the writer that a fourth
    // sample is there.
    r->sampleCount = 4;
    ASSERT_EQ(writeExportMatFile(node), 1);
    ASSERT_EQ(openMatFile(node->name), 1);
    // The first read returns the earlier record; the second reaches the appended one.
    EXPECT_EQ(read(&got), 1);
    EXPECT_EQ(read(&got), 1);
    EXPECT_EQ(got, (Array{1, 2, {4, 40}}));
    closeMatFile();

    if (std::system("command -v octave-cli >/dev/null 2>&1") == 0) {
        // Both records carry the name "run", taken from the file name, so the later one replaces
        // the earlier on loading: 4 + 40 = 44.
        EXPECT_EQ(octave(node->name), "run 1x2 44;");
    }

    // No column with data: the file is made, nothing is written.
    Node *empty = exportBlock("empty.mat");
    rec(empty)->columnCount = 2;
    EXPECT_EQ(writeExportMatFile(empty), 0);
    EXPECT_TRUE(fs::exists(empty->name));
}

TEST_F(MatExportTest, OctaveLoadsTheWrittenMatrix) {
    if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no octave-cli";
    Node *node = exportBlock("signals.mat");
    collect(rec(node), {{0.5, -1.25}, {1e-300, 7}, {3, 4}});
    ASSERT_EQ(writeExportMatFile(node), 1);
    // Two samples of three columns; the sum is -0.75 + 7 + 7 = 13.25, as 1e-300 is far too small
    // to show.
    EXPECT_EQ(octave(node->name), "signals 2x3 13.25;");
}

TEST_F(MatExportTest, UnopenableFileAsksAndGivesUpOnNo) {
    Node *node = make(8, 1, 0);
    // The parent directories don't exist, so creating the file must fail.
    std::snprintf(node->name, 64, "%s", (temp.dir / "no" / "such" / "x.mat").c_str());
    collect(rec(node), {{1}});
    // Answering no ends the asking after one question.
    services.recorder.answer = IDNO;
    EXPECT_EQ(writeExportMatFile(node), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Cannot open `" + std::string(node->name) + "'. Try again?"});
    // Nobody is asked in a batch run: one message says what was lost and why.
    AppOptions |= AO_NO_MESSAGE_BOXES;
    services.recorder.boxes.clear();
    EXPECT_EQ(writeExportMatFile(node), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Export block " + std::to_string(node->id) + ": can't write '" +
                                                std::string(node->name) + "': No such file or directory"});
}

} // namespace
