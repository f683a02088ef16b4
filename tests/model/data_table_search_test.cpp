// The table search of the import and map blocks and the data-block helpers.
#include "tarnis32/model/data_table_search.h"

#include "test_support.h"

#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The result borrows the vector's storage, so v must outlive it and keep its size.
DoubleVec vec(std::vector<double> &v) { return {int(v.size()), v.data()}; }

// Value of a column at x as the blocks interpolate it.
double lookup(std::vector<double> b, const std::vector<double> &y, double x, unsigned mode) {
    DoubleVec axis = vec(b);
    int hint = 0;
    TableIndex at = findIntervalInVec(&axis, x, &hint, mode);
    double v = y[size_t(at.index)];
    // The last index has no right neighbour, so its value is taken as it stands. The fraction may
    // lie outside 0 to 1: x = -0.05 over 0, 0.1, 0.2 is index 0 with fraction -0.5, and the values
    // 0 and 10 then give -5.
    if (at.index + 1 < int(y.size())) v += (y[size_t(at.index) + 1] - v) * at.fraction;
    return v;
}

TEST(TableSearchTest, InsideBeforeAndBeyondTheBreakpoints) {
    const unsigned both = TS_INTERPOLATE | TS_EXTRAPOLATE;
    struct Case {
        double x;
        unsigned mode;
        int index;
        double fraction;
    } cases[] = {
        {1.5, both, 1, 0.5},          {1.5, 0, 1, 0},           {1.5, TS_EXTRAPOLATE, 1, 0},
        {0, both, 0, 0},              {3, both, 2, 1},          {3, TS_INTERPOLATE, 3, 0},
        {5, both, 2, 3},              {5, TS_INTERPOLATE, 3, 0}, {-1, both, 0, -1},
        {-1, TS_INTERPOLATE, 0, 0},   {2, both, 1, 1},
    };
    // Breakpoints equal to their own index make index plus fraction the same number as x, unless
    // the mode holds the position at a breakpoint.
    std::vector<double> b = {0, 1, 2, 3};
    DoubleVec axis = vec(b);
    for (const Case &c : cases)
        for (int start : {0, 1, 2, 7, -3}) { // the hint only speeds the search
            // The search writes the hint back, so each run gets a fresh copy. 7 and -3 lie outside
            // the table and must do no harm.
            int hint = start;
            TableIndex at = findIntervalInVec(&axis, c.x, &hint, c.mode);
            // On a breakpoint either neighbouring interval is right: the
            // position (index plus fraction) is what must agree.
            EXPECT_DOUBLE_EQ(at.index + at.fraction, c.index + c.fraction) << c.x << " from " << start;
            EXPECT_TRUE(at.fraction == 0 || (c.mode & (TS_INTERPOLATE | TS_EXTRAPOLATE))) << c.x;
            // Four breakpoints make three intervals, so the stored hint stays within 0 to 2 even
            // where the returned index is 3.
            EXPECT_GE(hint, 0);
            EXPECT_LE(hint, 2);
        }
}

TEST(TableSearchTest, DescendingAndDegenerateTables) {
    const unsigned both = TS_INTERPOLATE | TS_EXTRAPOLATE;
    for (double x : {0.5, 1.0, 1.25, 2.5, 3.0, 4.0}) {
        double ascending = lookup({1, 2, 3}, {10, 20, 40}, x, both);
        // Reversing both columns describes the same curve. At x = 1.25 the ascending table gives
        // 10 + 10 * 0.25 and the descending one 20 - 10 * 0.75, both 12.5.
        EXPECT_DOUBLE_EQ(lookup({3, 2, 1}, {40, 20, 10}, x, both), ascending) << x;
    }
    // Equal neighbours give no fraction; one breakpoint is always index 0.
    EXPECT_EQ(lookup({1, 1, 2}, {5, 7, 9}, 1, both), 5); // the first of equal breakpoints
    EXPECT_EQ(lookup({4}, {6}, 9, both), 6);
}

// Fixed-interval playback as the import block does it: breakpoints at
// 0, 0.1 and 0.2 with the values 0, 10 and 20.
TEST(TableSearchTest, PlaybackEdgeTimes) {
    // Without TS_INTERPOLATE the value of the breakpoint to the left is held, so 0.05 reads 0. A
    // time past the end reads the last value, 20.
    struct Case {
        double t;
        unsigned mode;
        double value;
    } cases[] = {
        {0.05, TS_INTERPOLATE, 5}, {0.05, 0, 0}, {0.35, TS_INTERPOLATE, 20}, {0.35, 0, 20},
        {-0.05, TS_INTERPOLATE | TS_EXTRAPOLATE, -5}, {-0.05, 0, 0},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(lookup({0, 0.1, 0.2}, {0, 10, 20}, c.t, c.mode), c.value) << c.t;
}

class DataBlockHelpersTest : public DiagramTest {};

TEST_F(DataBlockHelpersTest, ZeroRangeColumnIsABlockError) {
    Node *map = make(56, 1, 1);
    MATRIX *m = matDecl(3, 2);
    // The matrix is stored column by column: column 0 is 1, 2, 1 and column 1 is 5, 6, 7. Column 0
    // ends on the value it starts with, hence the zero range, although 1.5 lies between two of its
    // entries.
    double values[] = {1, 2, 1, 5, 6, 7};
    for (int i = 0; i < 6; ++i) m->elements[i] = values[i];
    int hint = 0;
    TableIndex at = findIntervalInColumn(m, 0, 1.5, &hint, TS_INTERPOLATE, map);
    EXPECT_EQ(at.index, 0);
    EXPECT_EQ(at.fraction, 0);
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_EQ(services.recorder.boxes[0].text, "Zero range table");
    EXPECT_TRUE(map->flags & NF_ERROR);
    at = findIntervalInColumn(m, 1, 6.5, &hint, TS_INTERPOLATE, map);
    EXPECT_EQ(at.index, 1);
    EXPECT_DOUBLE_EQ(at.fraction, 0.5);
    gfree(m);
}

TEST_F(DataBlockHelpersTest, FileKindsAndParameterText) {
    // The kind ignores the case of the extension, while getFileExt returns it as written, with its
    // dot. Unlisted extensions such as .m, and names without one, count as kind 11.
    struct Kind {
        const char *path;
        int kind;
        const char *ext;
    } kinds[] = {
        {"run.tnx", 0, ".tnx"},   {"a/SOUND.WAV", 7, ".WAV"}, {"m.Mat", 4, ".Mat"},
        {"data.txt", 11, ".txt"}, {"table.m", 11, ".m"},      {"noext", 11, ""},
    };
    for (const Kind &k : kinds) {
        EXPECT_EQ(getDataFileKind(k.path), k.kind) << k.path;
        EXPECT_STREQ(getFileExt(k.path), k.ext) << k.path;
    }

    Node *import = make(7, 0, 1);
    auto *r = static_cast<DataBlockRecord *>(import->typeRecord);
    struct Param {
        const char *text, *name;
        uint8_t bits;
    } params[] = {
        {"in.txt;1;1", "in.txt", 0},
        {"in2.txt;0;5", "in2.txt", DBB_NO_INTERPOLATION},
        {"x.mat", "x.mat", DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION},
        {"y.wav;3", "y.wav", DBB_NO_EXTRAPOLATION},
    };
    // DBB_COMMA stands for the option bits that the parameter text does not control and that must
    // survive. The same node is reused, so a parse also has to clear what the previous one set:
    // after "x.mat" set both bits, "y.wav;3" must drop DBB_NO_INTERPOLATION.
    r->optionsB = DBB_COMMA;
    for (const Param &p : params) {
        setDataBlockParams(import, p.text);
        EXPECT_STREQ(import->name, p.name);
        EXPECT_EQ(r->optionsB, DBB_COMMA | p.bits) << p.text;
    }
    std::string longName(200, 'n');
    setDataBlockParams(import, longName.c_str());
    // A name that is too long is cut to the allocated size less one byte for the terminator.
    EXPECT_EQ(std::string(import->name), longName.substr(0, size_t(gsize(import->name)) - 1));
}

} // namespace
