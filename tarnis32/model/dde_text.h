// The texts DDE conversations carry: R1C1 ranges that size the DDE blocks,
// the value text a block answers with, and the parser of received text.
// Texts have no fixed size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// "R r1 C c1 : R r2 C c2" without blanks, letters in any case: rows =
// r2 - r1 + 1, columns = c2 - c1 + 1 and 1. Anything else is no range: 0.
int parseRcRange(const char *text, int *rows, int *columns);

// The value text of rows x columns values held column-major (element (i, j)
// is values[i + j * rows]): each value "%g" while running, else "0"; values
// of a row tab-separated, each row ends with CR LF and one more CR LF
// follows the last row.
std::string ddeValueText(const double *values, int rows, int columns, bool running);

struct DdeParseResult {
    int stored = 0;         // values stored
    bool badNumber = false; // a text that is no number stopped the parse
    size_t badAt = 0;       // its offset
};

// Reads at most count values from text (CF_TEXT or "Csv"): line ends,
// blanks, commas and '|' separate them; a tab where a value should be, or a
// line end right after a separating tab, stands for 0. Value i goes to
// store(i, value).
DdeParseResult parseDdeReceivedText(const char *text, size_t length, int count,
                                    const std::function<void(int, double)> &store);

// The connectors a DDE block gets from its items' ranges.
struct DdeConnectorSizes {
    int inputs = 0, outputs = 0;
    int severalColumns = 0;
    int outputDimension = 1;  // 1 scalar, 2 vector, 3 matrix
    bool matrixInput = false; // DDEsend: one matrix input
    int rows = 0, columns = 0; // the matrix output (vector: every value of the range x 1)
};
// kind 77 (DDE), 78 (DDEreceive) or 79 (DDEsend); the current counts stand
// where an item is no range. An output dimension of 0 counts as 1.
DdeConnectorSizes ddeConnectorSizes(int kind, const char *sendItem, const char *receiveItem,
                                    int inputs, int outputs, int outputDimension);
