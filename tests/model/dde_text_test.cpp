/*
 * Checks how DDE texts are turned into sizes and values and back. An R1C1 range yields row and
 * column counts, which in turn size the connectors of a block. Values lie column by column in
 * memory but travel row by row, with tabs between columns and line ends between rows. The reader
 * hands each number to a callback with its running position in the text, so the receiver has to
 * convert that position itself. A round trip of a large matrix ties writer and reader together.
 */
#include "tarnis32/model/dde_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The counts are compared where ok is 1; for refused texts they are placeholders.
struct RangeCase {
    const char *text;
    int ok, rows, columns;
};

// Both corners belong to the range, so r2c1:R4C3 has 4 - 2 + 1 = 3 rows and 3 - 1 + 1 = 3 columns.
// The letters may be in either case, but a single cell, a blank, a missing number or a second
// corner above the first makes the text no range.
TEST(DdeText, RcRangesSizeTheBlocksAndOtherFormsAreNoRange) {
    const RangeCase cases[] = {
        {"r2c1:R4C3", 1, 3, 3}, {"R1C1:R1C5", 1, 1, 5}, {"R10C2:R300C2", 1, 291, 1},
        {"A1:B2", 0, 0, 0},     {"R1C1", 0, 0, 0},      {"R1C1:R2C2 ", 0, 0, 0},
        {"R1 C1:R2C2", 0, 0, 0}, {"R3C1:R1C1", 0, 0, 0}, {"", 0, 0, 0},
        {"R1C1:R2C", 0, 0, 0},
    };
    for (const RangeCase &c : cases) {
        // A refused text must leave the caller's row count alone, which the -1 shows.
        int rows = -1, columns = -1;
        EXPECT_EQ(parseRcRange(c.text, &rows, &columns), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rows, c.rows) << c.text;
            EXPECT_EQ(columns, c.columns) << c.text;
        } else {
            EXPECT_EQ(rows, -1) << c.text;
        }
    }
    // A number of 64 digits fits no int and has to be refused, not wrapped around.
    std::string longNumber = "R" + std::string(64, '1') + "C1:R1C1";
    EXPECT_EQ(parseRcRange(longNumber.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(parseRcRange(nullptr, nullptr, nullptr), 0);
}

TEST(DdeText, ValueTextsWhileRunningAndStopped) {
    const double inputs[] = {1, 2.5};
    EXPECT_EQ(ddeValueText(inputs, 1, 2, true), "1\t2.5\r\n\r\n");
    // While stopped, the layout stays the same and zeros replace the inputs.
    EXPECT_EQ(ddeValueText(inputs, 1, 2, false), "0\t0\r\n\r\n");
    EXPECT_EQ(ddeValueText(inputs, 2, 1, true), "1\r\n2.5\r\n\r\n");
    const double matrix[] = {1, 2, 3, 4, 5, 6};  // 2 x 3, column-major
    EXPECT_EQ(ddeValueText(matrix, 2, 3, true), "1\t3\t5\r\n2\t4\t6\r\n\r\n");
}

TEST(DdeText, AHundredByHundredMatrixIsSentWhole) {
    std::vector<double> m(100 * 100);
    for (size_t i = 0; i < m.size(); ++i) m[i] = double(i) + 0.5; // six digits: %g keeps them
    std::string text = ddeValueText(m.data(), 100, 100, true);
    EXPECT_GT(text.size(), 512u);
    // The sent values start at 0.5, so a remaining -1 marks an element that was not received.
    std::vector<double> back(m.size(), -1);
    // The position i runs along the rows: i = 102 is row 1, column 2 and goes to element 1 + 2 *
    // 100 = 201.
    DdeParseResult r = parseDdeReceivedText(text.data(), text.size(), 100 * 100,
                                            [&](int i, double v) { back[(i / 100) + (i % 100) * 100] = v; });
    EXPECT_EQ(r.stored, 100 * 100);
    EXPECT_FALSE(r.badNumber);
    EXPECT_EQ(back, m);
}

// The count is the number of outputs to fill at most; values holds what is really stored, which
// may be less.
struct ParseCase {
    const char *text;
    int count;
    std::vector<double> values;
    bool bad;
};

// An empty cell counts as 0, including one before a first tab or after a last one, but a closing
// line end adds no cell. Numbers beyond the count are ignored. A word that is no number ends the
// reading, so "1, abc, 3" stores the 1 and not the 3.
TEST(DdeText, ReceivedTextsFillTheOutputs) {
    const ParseCase cases[] = {
        {"3, 4|5", 3, {3, 4, 5}, false},
        {"1\t2.5\r\n\r\n", 2, {1, 2.5}, false},
        {"\t7", 2, {0, 7}, false},
        {"1\t\t3", 3, {1, 0, 3}, false},
        {"1\t\r\n2", 3, {1, 0, 2}, false},
        {"1\r\n2\r\n", 3, {1, 2}, false},
        {"1 2 3 4", 2, {1, 2}, false},
        {"-1e3|+.5", 2, {-1000, 0.5}, false},
        {"1, abc, 3", 3, {1}, true},
        {"", 2, {}, false},
    };
    for (const ParseCase &c : cases) {
        std::vector<double> got;
        DdeParseResult r = parseDdeReceivedText(c.text, std::strlen(c.text), c.count,
                                                [&](int i, double v) {
                                                    // push_back stands in for the index, which holds
                                                    // only if the positions arrive in order without
                                                    // gaps.
                                                    EXPECT_EQ(i, int(got.size()));
                                                    got.push_back(v);
                                                });
        EXPECT_EQ(got, c.values) << c.text;
        EXPECT_EQ(r.badNumber, c.bad) << c.text;
        EXPECT_EQ(r.stored, int(c.values.size())) << c.text;
    }
    // The callback may be null. The error position is a byte offset: 'a' follows "1, " and so
    // stands at 3.
    DdeParseResult bad = parseDdeReceivedText("1, abc", 6, 3, nullptr);
    EXPECT_EQ(bad.badAt, 3u);
}

} // namespace

namespace {

// inputs, outputs and dimension are the block's values beforehand; want holds the sizes after the
// ranges are applied.
struct SizingCase {
    int kind;
    const char *send, *receive;
    int inputs, outputs, dimension;
    DdeConnectorSizes want;
};

// A range that parses sets the number of connectors: R1C1:R1C4 gives four. For kind 77 a receive
// name that is no range makes the outputs follow the inputs, so 7 outputs become 2 beside 2
// inputs. For kind 78 with dimension 1, a row of 300 cells is treated like a column, 300 by 1.
// severalColumns depends on the send range alone.
TEST(DdeText, ConnectorsFollowTheRangesPerKind) {
    auto sizes = [](int in, int out, int several, int dim, bool matrixIn, int rows, int cols) {
        DdeConnectorSizes s;
        s.inputs = in, s.outputs = out, s.severalColumns = several, s.outputDimension = dim;
        s.matrixInput = matrixIn, s.rows = rows, s.columns = cols;
        return s;
    };
    const SizingCase cases[] = {
        {77, "R1C1:R1C4", "R1C1:R3C1", 1, 1, 0, sizes(4, 3, 1, 1, false, 0, 0)},
        {77, "R1C1:R5C1", "simDataOut", 1, 1, 0, sizes(5, 5, 0, 1, false, 0, 0)},
        {77, "simDataIn", "simDataOut", 2, 7, 0, sizes(2, 2, 0, 1, false, 0, 0)},
        {79, "R1C1:R1C3", "", 1, 0, 1, sizes(3, 0, 1, 1, false, 0, 0)},
        {79, "R1C1:R1C3", "", 1, 0, 3, sizes(1, 0, 1, 3, true, 0, 0)},
        {78, "", "R1C1:R1C4", 0, 1, 0, sizes(0, 4, 0, 1, false, 0, 0)},
        {78, "", "R1C1:R300C1", 0, 1, 1, sizes(0, 1, 0, 2, false, 300, 1)},
        {78, "", "R1C1:R1C300", 0, 1, 1, sizes(0, 1, 0, 2, false, 300, 1)},
        {78, "", "R1C1:R4C3", 0, 1, 3, sizes(0, 1, 0, 3, false, 4, 3)},
        {78, "", "simDataOut", 0, 2, 0, sizes(0, 2, 0, 1, false, 0, 0)},
    };
    for (const SizingCase &c : cases) {
        DdeConnectorSizes got = ddeConnectorSizes(c.kind, c.send, c.receive, c.inputs, c.outputs, c.dimension);
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.send + " " + c.receive);
        EXPECT_EQ(got.inputs, c.want.inputs);
        EXPECT_EQ(got.outputs, c.want.outputs);
        EXPECT_EQ(got.severalColumns, c.want.severalColumns);
        EXPECT_EQ(got.outputDimension, c.want.outputDimension);
        EXPECT_EQ(got.matrixInput, c.want.matrixInput);
        EXPECT_EQ(got.rows, c.want.rows);
        EXPECT_EQ(got.columns, c.want.columns);
    }
}

} // namespace
