/*
 * Turns the text of DDE conversations into numbers and back, and sizes block connectors from R1C1
 * ranges. parseRcRange reduces a range to a row and a column count, and ddeConnectorSizes calls it
 * on the item texts to pick connector counts or a matrix shape. ddeValueText writes values out row
 * by row, while parseDdeReceivedText walks received text and hands each number to a callback in
 * text order. The functions share no state and work from their arguments alone.
 */
#include "tarnis32/model/dde_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reads "R<n>C<n>" at *p; each number from at most 63 characters.
bool readCell(const char *&p, long *row, long *column) {
    // Works on p by reference, so each successful read leaves it on the first character after the
    // digits.
    auto number = [&](long *out) {
        std::string digits;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits.size() < 63) digits += *p++;
        // A 64th digit makes the read fail, so an overlong number is refused instead of being cut.
        if (digits.empty() || std::isdigit(static_cast<unsigned char>(*p))) return false;
        *out = std::strtol(digits.c_str(), nullptr, 10);
        return true;
    };
    if (*p != 'R' && *p != 'r') return false;
    ++p;
    if (!number(row)) return false;
    if (*p != 'C' && *p != 'c') return false;
    ++p;
    return number(column);
}

} // namespace

int parseRcRange(const char *text, int *rows, int *columns) {
    if (!text) return 0;
    const char *p = text;
    long r1, c1, r2, c2;
    // The tests run left to right and each one moves p on, so their order is the grammar itself.
    // The closing *p refuses text left over after the second cell.
    if (!readCell(p, &r1, &c1) || *p++ != ':' || !readCell(p, &r2, &c2) || *p) return 0;
    // Both corners belong to the range: R2C1:R4C3 gives 4 - 2 + 1 = 3 rows and 3 - 1 + 1 = 3
    // columns.
    long r = r2 - r1 + 1, c = c2 - c1 + 1;
    // Corners in reverse order end up here: R3C1:R1C1 gives -1 rows. The outputs are written only
    // after this test, so a refused text leaves the caller's counts as they were.
    if (r < 1 || c < 1 || r > 1000000 || c > 1000000) return 0;
    if (rows) *rows = int(r);
    if (columns) *columns = int(c);
    return 1;
}

std::string ddeValueText(const double *values, int rows, int columns, bool running) {
    std::string text;
    // "%g" gives at most 13 characters, as in -1.23457e-308, so 32 are enough.
    char number[32];
    // Text runs along rows while storage runs down columns: a 2 x 2 block stored as 1, 2, 3, 4 has
    // the rows "1 3" and "2 4".
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            if (j) text += '\t';
            if (running && values)
                std::snprintf(number, sizeof number, "%g", values[i + size_t(j) * rows]);
            else
                std::snprintf(number, sizeof number, "0");
            text += number;
        }
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

DdeParseResult parseDdeReceivedText(const char *text, size_t length, int count,
                                    const std::function<void(int, double)> &store) {
    DdeParseResult result;
    if (!text) return result;
    size_t at = 0;
    bool afterTab = false;  // the last value ended with a separating tab
    // The running count is also the index passed to store; without a callback the values are still
    // counted.
    auto put = [&](double v) {
        if (store) store(result.stored, v);
        ++result.stored;
    };
    while (at < length && text[at] && result.stored < count) {
        // "1", tab, CR LF, "2" therefore yields 1, 0, 2.
        if (afterTab && text[at] == '\r') {  // an empty last cell of its row
            afterTab = false;
            put(0);
            ++at;
            if (at < length && text[at] == '\n') ++at;
            continue;
        }
        afterTab = false;
        // Tab is not skipped here because it can stand for an empty cell. Repeated commas leave no
        // value: "1,,2" yields 1 and 2.
        while (at < length && (text[at] == '\n' || text[at] == '\r' || text[at] == ' ' ||
                               text[at] == ',' || text[at] == '|'))
            ++at;
        if (at >= length || !text[at]) break;
        if (text[at] == '\t') {
            put(0);
            ++at;
            continue;
        }
        // strtod needs a terminated text; numbers are short.
        std::string number;
        for (size_t k = at; k < length && text[k] && number.size() < 400; ++k) {
            char c = text[k];
            if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == '|') break;
            number += c;
        }
        char *end = nullptr;
        double value = std::strtod(number.c_str(), &end);
        // The whole token must be a number, so "12abc" stops the parse. Values already passed to
        // store stay counted in the result.
        if (end == number.c_str() || size_t(end - number.c_str()) != number.size()) {
            result.badNumber = true;
            result.badAt = at;
            return result;
        }
        put(value);
        at += number.size();
        while (at < length && text[at] == ' ') ++at;
        // This tab only ends the value just read. Left in place, it would be taken for an empty
        // cell on the next pass and add a 0.
        if (at < length && text[at] == '\t') {
            ++at;
            afterTab = true;
        }
    }
    return result;
}

DdeConnectorSizes ddeConnectorSizes(int kind, const char *sendItem, const char *receiveItem,
                                    int inputs, int outputs, int outputDimension) {
    DdeConnectorSizes s;
    s.inputs = inputs;
    s.outputs = outputs;
    s.outputDimension = outputDimension < 1 ? 1 : outputDimension;
    int rows = 0, columns = 0;
    switch (kind) {
    case 77:
        if (parseRcRange(sendItem, &rows, &columns)) {
            s.inputs = rows > columns ? rows : columns;
            s.severalColumns = columns > 1;
        }
        // Without a receive range the outputs follow the inputs just computed, not the outputs
        // argument.
        s.outputs = parseRcRange(receiveItem, &rows, &columns) ? (rows > columns ? rows : columns)
                                                                : s.inputs;
        break;
    case 79:
        if (parseRcRange(sendItem, &rows, &columns)) {
            s.inputs = rows > columns ? rows : columns;
            s.severalColumns = columns > 1;
        }
        if (s.outputDimension >= 2) {
            s.matrixInput = true;
            s.inputs = 1;
        }
        break;
    case 78:
        if (!parseRcRange(receiveItem, &rows, &columns)) {
            rows = outputs;
            columns = 1;
        }
        // More than 256 rows forces a vector whatever dimension was asked for; more than 256
        // columns does so only for a scalar. R1C1:R1C300 on a scalar block becomes a 300 x 1
        // vector.
        if (rows > 256 || (columns > 256 && s.outputDimension == 1)) s.outputDimension = 2;
        if (s.outputDimension == 1) {
            s.outputs = rows > columns ? rows : columns;
        } else {
            s.outputs = 1;
            // A vector holds every value of the range: a range of 300 rows
            // and one column is 300 x 1, not its column count.
            s.rows = s.outputDimension == 2 ? rows * columns : rows;
            s.columns = s.outputDimension == 2 ? 1 : columns;
        }
        break;
    default: break;
    }
    return s;
}
