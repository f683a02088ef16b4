// Text data tables: reading (a counting pass that sizes the storage, then a
// reading pass that never stores beyond it) and the export writer.
#include "tarnis32/model/text_data_file.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/export_file.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

namespace {

// Consulted by both passes over a file, so it must not change between them: the rows counted would
// no longer match the rows read.
bool ignoreNonNumeric = false;

// What the export header names; written on the user-interface thread at run
// start, read by writers.
std::mutex runInfoMutex;
std::string runDiagramPath;
std::string runCommandLine;
time_t runStartTime = 0;
bool runContinued = false;
int runCountValue = 0;

const char kUnexpected[] = "Unexpected data in file";

// Carriage return and 0x1A, the old DOS end-of-file mark, count as blank; the newline does not,
// since it ends a row.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == 0x1A; }
// isalpha accepts only EOF and the unsigned char range, so other values are turned away first.
bool isLetter(int c) { return c >= 0 && c < 256 && std::isalpha(c); }
bool isDigitChar(int c) { return c >= '0' && c <= '9'; }

// The decimal character of the value reader while a file is read; put back
// on every way out.
class DecimalScope {
  public:
    explicit DecimalScope(bool comma) : active(comma) {
        if (active) setDataDecimalPoint(',');
    }
    ~DecimalScope() {
        if (active) restoreDataDecimalPoint();
    }

  private:
    bool active;
};

// The file named by the value reader's messages while a file is read.
class TokenFileScope {
  public:
    explicit TokenFileScope(const char *name) {
        const char *old = getTokenFileName();
        // Copied into a string, so that putting the name back does not depend on the old pointer
        // staying valid.
        previous = old ? old : "";
        setTokenFileName(name);
    }
    ~TokenFileScope() { setTokenFileName(previous.c_str()); }

  private:
    std::string previous;
};

// Consumes the newline too. Called when the newline is already consumed, it swallows the whole
// next line.
void skipToLineEnd(FileSlot *slot) {
    int c;
    do
        c = fgetC(slot);
    while (c != '\n' && c != -1);
}

// True when c (consumed) starts a number, looking at the next character.
bool startsNumber(FileSlot *slot, int c, bool comma) {
    if (isDigitChar(c)) return true;
    int next = fpeekC(slot);
    if (c == '.' || (comma && c == ',')) return isDigitChar(next);
    // There is only one character of lookahead, so a sign followed by a point is accepted without
    // seeing the digit after it, as in -.5.
    if (c == '+' || c == '-') return isDigitChar(next) || next == '.' || (comma && next == ',');
    return false;
}

// The counting pass's counterpart of isCommentStart, working on a string instead of the file.
// Change the comment marks in both, or the two passes disagree on the number of rows.
bool isLineCommentText(const std::string &line, size_t i, bool comma) {
    char c = line[i];
    if (c == '!' || c == '#' || c == ';') return true;
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') return true;
    if (ignoreNonNumeric) {
        char next = i + 1 < line.size() ? line[i + 1] : 0;
        bool number = isDigitChar(c) || ((c == '.' || (comma && c == ',')) && isDigitChar(next)) ||
                      ((c == '+' || c == '-') && (isDigitChar(next) || next == '.'));
        return !number;
    }
    return false;
}

// Fields of one (joined) line for the counting pass.
int countLineFields(const std::string &line, bool comma) {
    size_t i = 0, n = line.size();
    while (i < n && isBlank((unsigned char)line[i])) ++i;
    if (i == n || isLineCommentText(line, i, comma)) return 0;
    int fields = 0;
    bool commaPending = false;
    while (i < n) {
        int c = (unsigned char)line[i];
        int next = i + 1 < n ? (unsigned char)line[i + 1] : 0;
        if (c == ',' && !comma) {
            // Only a comma after another comma makes an empty field: 1,,3 counts 3 fields, while
            // ,5 and 5, count 1 each. The reading loop applies the same rule.
            if (commaPending) ++fields;
            commaPending = true;
            ++i;
            continue;
        }
        if (c == ';' || c == '#' || c == '!' || (c == '-' && next == '-')) break;
        if (isLetter(c)) {
            // A word such as Jan or inf is one field, together with the digits and underscores
            // that follow its first letter.
            while (i < n && (isLetter((unsigned char)line[i]) || isDigitChar(line[i]) || line[i] == '_'))
                ++i;
            ++fields;
            commaPending = false;
            continue;
        }
        bool number = isDigitChar(c) || ((c == '.' || (comma && c == ',')) && isDigitChar(next)) ||
                      ((c == '+' || c == '-') && (isDigitChar(next) || next == '.'));
        if (!number) {
            ++i;
            continue;
        }
        ++i;
        if (c == '0' && (next == 'x' || next == 'X')) {
            ++i;
            while (i < n && std::isxdigit((unsigned char)line[i])) ++i;
        } else {
            while (i < n) {
                int d = (unsigned char)line[i];
                // The colon keeps a time such as 12:30:15 a single field.
                if (isDigitChar(d) || d == '.' || d == ':' || (comma && d == ',')) {
                    ++i;
                } else if (d == 'e' || d == 'E' || d == 'd' || d == 'D') {
                    ++i;
                    // The sign belongs to the exponent; left alone, the -5 of 1e-5 would be
                    // counted as a second field.
                    if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
                } else if (d == '#') { // 1.#INF and its kin
                    ++i;
                    while (i < n && isLetter((unsigned char)line[i])) ++i;
                } else {
                    break;
                }
            }
        }
        ++fields;
        commaPending = false;
    }
    return fields;
}

// Skips blank lines and lines starting with "--", "//" or ';' (the comments
// of a three-dimensional table); the next character, not consumed.
int skip3DComments(FileSlot *slot) {
    for (;;) {
        int c = fgetC(slot);
        while (isBlank(c) || c == '\n') c = fgetC(slot);
        if (c == -1) return -1;
        int next = fpeekC(slot);
        if (c == ';' || (c == '-' && next == '-') || (c == '/' && next == '/')) {
            skipToLineEnd(slot);
            continue;
        }
        fungetC(c, slot);
        return c;
    }
}

// One value of a three-dimensional table; false at the end of the file.
bool read3DValue(FileSlot *slot, double *out) {
    for (;;) {
        int c = skip3DComments(slot);
        if (c == -1) return false;
        // skip3DComments left the character in the file, so it is taken here and the peek in
        // startsNumber sees the one after it.
        c = fgetC(slot);
        if (startsNumber(slot, c, getDataDecimalPoint() == ',')) {
            fungetC(c, slot);
            if (freadDataValueOrTime(slot, out)) return true;
            continue;
        }
        // A comma is only a separator in these tables: 1,,2 is two values, whereas in a row of
        // columns the gap is a field of its own.
        if (c == ',') continue;
        // Stray text costs the rest of its line, not the table: the search for a value goes on
        // with the next line.
        appServices().statusMsg(kUnexpected);
        skipToLineEnd(slot);
    }
}

int readCount(FileSlot *slot) {
    double value = 0;
    // Written as !(value >= 1) so that NaN is refused as well. The upper limit is checked before
    // the cast below, which cuts 2.7 to 2.
    if (!read3DValue(slot, &value) || !(value >= 1) || value > double(DATA_POINT_LIMIT)) return -1;
    return int(value);
}

void refuse(Node *block, const char *format) {
    debMsg(format, block->name ? block->name : "");
    if (!(block->flags & NF_ERROR)) setNodeErr(block);
}

double wordValue(const char *word) {
    if (!compareNoCaseExact(word, "inf") || !compareNoCaseExact(word, "infinity"))
        return std::numeric_limits<double>::infinity();
    if (!compareNoCaseExact(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Anything else is tried as a month: Mar gives 2, another three-letter word -1, and a word of
    // any other length 0.
    return monthIndex(word);
}

} // namespace

void setIgnoreNonNumericData(bool on) { ignoreNonNumeric = on; }
bool getIgnoreNonNumericData() { return ignoreNonNumeric; }

// ---- Grammar pieces ---------------------------------------------------------

int skipBlanks(FileSlot *slot) {
    // Carriage returns are not skipped here, so a caller that wants them gone has to consume them,
    // as the row loop of readTextDataFile does.
    int c = fgetC(slot);
    while (c == ' ' || c == '\t') c = fgetC(slot);
    fungetC(c, slot);
    return c;
}

int skipDataLines(FileSlot *slot, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) {
        do
            c = fgetC(slot);
        while (c != '\n' && c != -1);
        if (c == -1) break;
    }
    // The last character read: -1 tells that the file ended before n lines were skipped, and 0
    // that n was zero or less.
    return c;
}

bool isCommentStart(FileSlot *slot, int c) {
    if (c == '!' || c == '#' || c == ';') return true;
    int next = fpeekC(slot);
    if (c == '-' && next == '-') return true;
    // The newline and the end of the file are left out: an empty line taken for a comment would
    // have the line after it skipped as well.
    if (ignoreNonNumeric && c != '\n' && c != -1)
        return !startsNumber(slot, c, getDataDecimalPoint() == ',');
    return false;
}

bool isCommentLine(FileSlot *slot) {
    int c = fgetC(slot);
    while (isBlank(c)) c = fgetC(slot);
    bool comment = c == '\n' || isCommentStart(slot, c);
    // Only the deciding character goes back; the blanks before it stay consumed.
    fungetC(c, slot);
    return comment && c != -1;
}

int readDataWord(FileSlot *slot, char *buffer, int size) {
    int length = 0;
    int c = fgetC(slot);
    while (isLetter(c) || (length > 0 && (isDigitChar(c) || c == '_'))) {
        // Letters beyond the buffer are still consumed, so the tail of a long word is not taken
        // for another field.
        if (length < size - 1) buffer[length++] = char(c);
        c = fgetC(slot);
    }
    fungetC(c, slot);
    if (size > 0) buffer[length] = 0;
    return length;
}

int monthIndex(const char *word) {
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // 0 therefore means either January or a word that is not three letters long.
    if (std::strlen(word) != 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (!compareNoCaseExact(word, months[i])) return i;
    return -1;
}

// ---- Reading ------------------------------------------------------------------

int countDataColumns(FileSlot *slot, int *columns, bool commaDecimal) {
    int rows = 0, widest = 0;
    std::string line;
    bool more = true;
    while (more) {
        line.clear();
        int c;
        for (;;) {
            c = fgetC(slot);
            if (c == -1) {
                more = false;
                break;
            }
            if (c == '\n') break;
            if (c == '\\' && (fpeekC(slot) == '\n' || fpeekC(slot) == '\r')) {
                // A continued line: counted as one with the next.
                while (fpeekC(slot) == '\r') fgetC(slot);
                fgetC(slot);
                line += ' ';
                continue;
            }
            line += char(c);
        }
        // Also reached for a last line without a newline, because the end of the file only clears
        // more.
        int fields = countLineFields(line, commaDecimal);
        if (fields > 0) {
            ++rows;
            widest = std::max(widest, fields);
        }
    }
    if (columns) *columns = widest;
    resetFileP(slot, 1);
    return rows;
}

int readAxisValues(FileSlot *slot, DoubleVec *vector, int n) {
    if (n < 1) return 0;
    double *values = static_cast<double *>(grealloc(vector->values, unsigned(n) * sizeof(double)));
    if (!values) return 0;
    // The record takes the new storage before any value is read, so a file that ends early leaves
    // nothing unowned.
    vector->values = values;
    vector->count = n;
    for (int i = 0; i < n; ++i) {
        values[i] = 0;
        if (!read3DValue(slot, &values[i])) return 0;
    }
    return 1;
}

int read3DTable(FileSlot *slot, DataBlockRecord *record, int nx, int ny, int nz) {
    MATRIX *table = matReDecl3(record->table, nx, ny, nz);
    if (!table) return 0;
    record->table = table;
    long total = long(nx) * ny * nz;
    // A file that ends early leaves the remaining elements at zero instead of undefined.
    std::fill(table->elements, table->elements + total, 0.0);
    for (long i = 0; i < total; ++i)
        if (!read3DValue(slot, &table->elements[i])) {
            appServices().statusMsg(kUnexpected);
            return 0;
        }
    return 1;
}

namespace {

// Entered with the # and the 3 of the header consumed. Each axis is given as its count followed
// directly by its values, and after the third axis come the table's elements: counts 4, 3 and 2
// need 9 axis values and 24 elements.
int read3DFile(FileSlot *slot, Node *block, DataBlockRecord *record) {
    skipToLineEnd(slot);
    int counts[3];
    for (int axis = 0; axis < 3; ++axis) {
        counts[axis] = readCount(slot);
        if (counts[axis] < 1 || !readAxisValues(slot, &record->axes[axis], counts[axis])) {
            refuse(block, "Unknown data header in file %s");
            return 0;
        }
    }
    // Checked before the table is allocated. The first factor is widened to long so that the
    // product is not formed in int.
    if (long(counts[0]) * counts[1] * counts[2] > DATA_POINT_LIMIT) {
        winMsg("Exceeded %d data point limit in %s", DATA_POINT_LIMIT, block->name ? block->name : "");
        return 0;
    }
    record->optionsA |= DBA_TABLE | DBA_3D;
    read3DTable(slot, record, counts[0], counts[1], counts[2]);
    record->pointCount = counts[0];
    return 1;
}

} // namespace

// Makes two passes: the first counts rows and columns, then a header line may set the time
// information, the storage is sized, and the second pass fills it. The results land in the block's
// record, which a return of 0 can leave partly updated.
int readTextDataFile(FileSlot *slot, Node *block) {
    auto *record = static_cast<DataBlockRecord *>(block->typeRecord);
    if (!slot || !record) return 0;
    bool comma = record->optionsB & DBB_COMMA;
    TokenFileScope fileScope(block->name);

    gfreeIfSet(record->table);
    // Cleared at once, because several returns below come before a new table exists.
    record->table = nullptr;
    record->optionsA &= ~DBA_3D;
    skipDataLines(slot, record->startRow);
    int columns = 0;
    int rows = countDataColumns(slot, &columns, comma);
    // countDataColumns has reset the file position, so the start rows must be passed a second
    // time.
    skipDataLines(slot, record->startRow);
    record->fileColumns = uint8_t(std::min(columns, 255));
    if (record->startColumn >= columns) {
        refuse(block, "Too few columns in import of %s");
        return 0;
    }
    DecimalScope decimal(comma);

    record->pointCount = rows;
    // After the start rows, a leading # must open a known header: #I=0;10;0.01 gives start, end
    // and interval, #T=1 the time column, and #3d a three-dimensional table. An ordinary # comment
    // in this place refuses the file.
    if (fpeekC(slot) == '#') {
        fgetC(slot);
        int kind = fgetC(slot);
        if (kind == '3' && (fpeekC(slot) == 'd' || fpeekC(slot) == 'D')) return read3DFile(slot, block, record);
        if (kind == 'I') {
            // This and the two single reads below step over the = and the semicolons without
            // checking them.
            fgetC(slot);
            freadDataValue(slot, &record->startTime);
            fgetC(slot);
            freadDataValue(slot, &record->endTime);
            fgetC(slot);
            freadDataValue(slot, &record->interval);
            record->optionsA &= ~DBA_TIME_COLUMN;
        } else if (kind == 'T') {
            fgetC(slot);
            int column = 0;
            while (isDigitChar(fpeekC(slot)) && column < 1000) column = column * 10 + (fgetC(slot) - '0');
            // The loop above stops after four digits at most, so column cannot overflow; the
            // record keeps it in a byte, hence the cap at 255.
            record->timeColumn = uint8_t(std::min(column, 255));
            record->optionsA |= DBA_TIME_COLUMN;
        } else {
            refuse(block, "Unknown data header in file %s");
            return 0;
        }
        if (fpeekC(slot) != '\n') skipToLineEnd(slot);
    }

    bool timeColumn = record->optionsA & DBA_TIME_COLUMN;
    // Fields count from 0 and timeColumn from 1; -1 matches no field.
    int timeField = timeColumn ? record->timeColumn - 1 : -1;
    // With 5 columns and startColumn 2, three are kept, and field 2 of the file goes to column 0
    // of the storage.
    int width = columns - record->startColumn;
    bool tableMode = record->outputMode >= 2 || (record->optionsA & DBA_TABLE);
    MATRIX *table = nullptr;
    if (tableMode) {
        if (long(rows) * width > DATA_POINT_LIMIT) {
            winMsg("Exceeded %d data point limit in %s", DATA_POINT_LIMIT, block->name ? block->name : "");
            return 0;
        }
        // At least one row, so that a file without data still gives a table.
        table = matDecl(std::max(rows, 1), width);
        if (!table) return 0;
        record->table = table;
        record->optionsA |= DBA_TABLE;
    } else {
        width = std::min(width, int(kDataColumnCount));
        for (DataColumn &column : record->columns) column.samples.count = 0;
        for (int i = 0; i < width; ++i) preallocDList(&record->columns[i].samples, &record->decimation);
    }
    DList &times = record->timeValues.samples;
    times.count = 0;
    if (timeColumn) reserveDList(&times, unsigned(rows));

    // The storage was sized from the counted rows, so nothing may be stored past them, whatever
    // the second pass finds.
    int rowLimit = std::min(rows, int(DATA_POINT_LIMIT));
    int rowsRead = 0;
    char word[32];
    bool stop = false;
    while (!stop) {
        int field = 0;
        bool commaPending = false;
        bool endOfFile = false;
        auto store = [&](double value) {
            if (rowsRead >= rowLimit) return;
            // The time goes to its own list, and also to an ordinary column when its field lies in
            // the kept range.
            if (field == timeField) addDListValue(&times, value);
            int i = field - record->startColumn;
            if (i >= 0 && i < width) {
                // The table is stored column after column: with 100 rows, row 3 of column 2 is
                // element 203.
                if (table)
                    table->elements[rowsRead + i * table->rows] = value;
                else if (record->columns[i].samples.count < unsigned(rowLimit))
                    addDListValue(&record->columns[i].samples, value);
            }
        };
        // Leading comment lines and empty lines.
        for (;;) {
            int c = skipBlanks(slot);
            while (c == '\r' || c == 0x1A) {
                fgetC(slot);
                c = skipBlanks(slot);
            }
            if (c == -1) {
                endOfFile = true;
                break;
            }
            fgetC(slot);
            if (c == '\n') continue;
            if (isCommentStart(slot, c)) {
                skipToLineEnd(slot);
                continue;
            }
            fungetC(c, slot);
            break;
        }
        if (endOfFile) break;
        if (rowsRead >= rowLimit) {
            // More rows than the counting pass saw (a continued line).
            appServices().statusMsg(kUnexpected);
            break;
        }
        for (;;) {
            int c = fgetC(slot);
            // A last row without a newline still counts below, since only the outer loop is told
            // to stop.
            if (c == -1) {
                stop = true;
                break;
            }
            if (c == '\n') break;
            if (isBlank(c)) continue;
            int next = fpeekC(slot);
            if (c == ',' && !comma) {
                if (commaPending) {
                    // An empty field between two commas reads as 0 and takes up its column.
                    store(0);
                    ++field;
                }
                commaPending = true;
                continue;
            }
            if (c == ';') {
                skipToLineEnd(slot);
                break;
            }
            // A row is cut, with a message, at a field beyond the counted width, at a comment mark
            // or at a continuation; a semicolon above ends it silently.
            if (field >= columns || c == '!' || c == '#' || c == '\\' || (c == '-' && next == '-')) {
                appServices().statusMsg(kUnexpected);
                skipToLineEnd(slot);
                if (c == '\\') skipToLineEnd(slot); // the continuation belongs to the cut row
                break;
            }
            commaPending = false;
            if ((c == '+' || c == '-') && isLetter(next)) { // -inf
                // The sign stays consumed, because readDataWord has to start at a letter; it is
                // applied to the word's value afterwards.
                readDataWord(slot, word, sizeof word);
                store(c == '-' ? -wordValue(word) : wordValue(word));
                ++field;
            } else if (isLetter(c)) {
                fungetC(c, slot);
                readDataWord(slot, word, sizeof word);
                store(wordValue(word));
                ++field;
            } else if (startsNumber(slot, c, comma)) {
                fungetC(c, slot);
                double value = 0;
                if (freadDataValueOrTime(slot, &value)) store(value);
                // Advances even when the value could not be read, so that the fields after it keep
                // their columns.
                ++field;
            }
        }
        // A line holding only separators takes up no row, as in the counting pass.
        if (field > 0) ++rowsRead;
    }

    record->pointCount = rowsRead;
    if (table && rowsRead < table->rows && rowsRead > 0) {
        // The table keeps exactly the rows read.
        MATRIX *shrunk = matDecl(rowsRead, table->cols);
        if (shrunk) {
            // The distance between columns changes with the row count, so each column moves on its
            // own: with 80 of 100 rows read, column 2 goes from element 200 to element 160. If the
            // allocation failed, the larger table stays.
            for (int c = 0; c < table->cols; ++c)
                std::memcpy(&shrunk->elements[c * rowsRead], &table->elements[c * table->rows],
                            sizeof(double) * unsigned(rowsRead));
            gfree(table);
            record->table = table = shrunk;
        }
    }
    if (timeColumn && times.count > 0) {
        record->startTime = times.values[0];
        record->endTime = times.values[times.count - 1];
    } else if (block->kind == 56 && !table && record->columns[0].samples.count > 0) {
        // Without a time column, the first data column of this kind of block supplies the start
        // and end time.
        const DList &x = record->columns[0].samples;
        record->startTime = x.values[0];
        record->endTime = x.values[x.count - 1];
    }
    return 1;
}

// ---- Writing --------------------------------------------------------------------

namespace {
// Guarded by runInfoMutex like the run information, but separate from runCommandLine, which is the
// text the export header prints.
std::string programCommandLine;
}

void setExportCommandLine(const char *commandLine) {
    std::lock_guard<std::mutex> lock(runInfoMutex);
    programCommandLine = commandLine ? commandLine : "";
}

std::string getExportCommandLine() {
    std::lock_guard<std::mutex> lock(runInfoMutex);
    return programCommandLine;
}

void setExportRunInfo(const char *diagramPath, const char *commandLine, time_t runStart) {
    std::lock_guard<std::mutex> lock(runInfoMutex);
    runDiagramPath = diagramPath ? diagramPath : "";
    runCommandLine = commandLine ? commandLine : "";
    runStartTime = runStart;
}

void setExportRunState(bool continued, int runCount) {
    std::lock_guard<std::mutex> lock(runInfoMutex);
    runContinued = continued;
    runCountValue = runCount;
}

char *formatTimeStamp(time_t time, const char *format, char buffer[TIME_STAMP_SIZE]) {
    struct tm t {};
    localtime_r(&time, &t);
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The double remainder keeps the index inside the table for any value, negative ones included:
    // -1 becomes 6.
    const char *day = days[(t.tm_wday % 7 + 7) % 7];
    const char *month = months[(t.tm_mon % 12 + 12) % 12];
    if (!format || !*format) {
        std::snprintf(buffer, TIME_STAMP_SIZE, "%s %s %2d %02d:%02d:%02d %d", day, month, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
        return buffer;
    }
    std::string out;
    for (const char *p = format; *p; ++p) {
        // A percent sign at the very end of the format has no letter after it and is copied as it
        // stands.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        char piece[16];
        // Case matters: D and M give names, d and m numbers padded with a blank, so %y-%m-%d for 7
        // March 2024 gives 2024- 3- 7. Minutes are n. An unknown letter is copied without its
        // percent sign, which makes %% a plain %.
        switch (*++p) {
        case 'D': std::snprintf(piece, sizeof piece, "%s", day); break;
        case 'M': std::snprintf(piece, sizeof piece, "%s", month); break;
        case 'd': std::snprintf(piece, sizeof piece, "%2d", t.tm_mday); break;
        case 'h': std::snprintf(piece, sizeof piece, "%02d", t.tm_hour); break;
        case 'n': std::snprintf(piece, sizeof piece, "%02d", t.tm_min); break;
        case 's': std::snprintf(piece, sizeof piece, "%02d", t.tm_sec); break;
        case 'y': std::snprintf(piece, sizeof piece, "%4d", t.tm_year + 1900); break;
        case 'm': std::snprintf(piece, sizeof piece, "%2d", t.tm_mon + 1); break;
        default: piece[0] = *p, piece[1] = 0; break;
        }
        out += piece;
        // Text beyond the caller's buffer would be cut anyway, so a long format ends early.
        if (out.size() >= TIME_STAMP_SIZE - 1) break;
    }
    std::snprintf(buffer, TIME_STAMP_SIZE, "%s", out.c_str());
    return buffer;
}

namespace {

// A number in the export's format, with the decimal comma when asked.
void appendNumber(std::string &out, const char *format, double value, bool comma) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    // Done on the finished text, so it works whatever the locale: if the number already came out
    // with a comma, no point is found and nothing changes.
    if (comma)
        for (char *p = text; *p; ++p)
            if (*p == '.') *p = ',';
    out += text;
}

// Bytes of rows handed over at a time.
constexpr size_t kRowChunk = 1 << 16;

} // namespace

void writeExportText(FileSlot *slot, DataBlockRecord *record, const DataWriterParams *writer,
                     double interval, bool matrixForm) {
    if (!slot) return;
    writeExportRows(record, writer, interval, matrixForm, [slot](const char *data, size_t size) {
        fileWrite(slot, data, int(size));
        return true;
    });
}

// Chooses the rows to write, adds the header once per record and passes the text to put in chunks.
// The first false from put stops the output and becomes the result. With a writer given, columns
// and sample counts come from it, while options, format and header mark still come from the
// record.
bool writeExportRows(DataBlockRecord *record, const DataWriterParams *writer, double interval, bool matrixForm,
                     const std::function<bool(const char *, size_t)> &put) {
    if (!record) return false;
    const DataColumn *columns = writer && writer->columns ? writer->columns : record->columns;
    int columnCount = std::clamp(writer ? writer->columnCount : record->columnCount, 0, int(kDataColumnCount));
    bool periodic = record->optionsA & DBA_PERIODIC_FLUSH;

    // Rows [first, end); the time of row r is that of sample timeBase + r.
    int first = 0, end = 0, timeBase = 0;
    if (writer) {
        // A writer's columns start at its first unwritten sample: with sampleCount 500 and
        // writtenUpTo 400 there are 100 rows, and row 0 has the time of sample 400.
        end = writer->sampleCount - writer->writtenUpTo;
        timeBase = writer->writtenUpTo;
    } else if (periodic) {
        // With periodic flushing the columns hold only the samples not yet written, so the longest
        // column sets the number of rows.
        for (int c = 0; c < columnCount; ++c) end = std::max(end, int(columns[c].samples.count));
        timeBase = record->writtenUpTo;
    } else {
        // Otherwise the columns hold the run from its start, and the row number itself is the
        // sample number.
        first = std::max(record->writtenUpTo, 0);
        end = record->sampleCount;
    }

    if (record->optionsA & DBA_BINARY) {
        // Binary output is the raw doubles of each column in turn, in the machine's byte order,
        // with no header and without regard to the row range above.
        for (int c = 0; c < std::min(columnCount, 8); ++c)
            if (columns[c].samples.count &&
                !put(reinterpret_cast<const char *>(columns[c].samples.values), columns[c].samples.count * sizeof(double)))
                return false;
        return true;
    }

    bool comma = record->optionsB & DBB_COMMA;
    // Numbers get their comma as they are formatted; a writer thread leaves
    // the process-wide setting alone.
    bool localeSet = comma && !writer;
    // Undone only at the end of the function, so no return may be added in between.
    if (localeSet) setNumericLocaleNld();
    std::string diagram, command;
    time_t started;
    bool continued;
    int runCount;
    {
        // The texts are copied under the lock, so that formatting and writing the rows do not hold
        // up a thread that sets new run information.
        std::lock_guard<std::mutex> lock(runInfoMutex);
        diagram = runDiagramPath;
        command = runCommandLine;
        started = runStartTime;
        continued = runContinued;
        runCount = runCountValue;
    }
    char stamp[TIME_STAMP_SIZE];
    char headChar = matrixForm ? '%' : '#';
    char commentChar = matrixForm ? '%' : ';';
    bool headerWanted = !(record->optionsA & DBA_NO_HEADER);
    bool firstWrite = (writer ? writer->writtenUpTo : record->writtenUpTo) == 0;
    std::string out;
    auto writeComment = [&](bool prefixed) {
        if (!record->comment || !*record->comment) return;
        if (prefixed) out += commentChar;
        out += record->comment; // plain text, never a format
        out += '\n';
    };
    if (!(record->optionsB & DBB_HEADER_WRITTEN)) {
        // Marked even when no header is wanted, so the choice is made once per record.
        // writeExportTextFile takes the mark back if its file fails.
        record->optionsB |= DBB_HEADER_WRITTEN;
        if (headerWanted) {
            char head[160];
            if (record->optionsA & DBA_TIME_COLUMN) {
                // Outside matrix form this is the header readTextDataFile understands: time is
                // written as the first column, hence column 1.
                std::snprintf(head, sizeof head, "%cT=1", headChar);
                out += head;
            } else {
                out += headChar;
                out += "I=";
                appendNumber(out, "%g", record->startTime, comma);
                out += ';';
                appendNumber(out, "%g", record->endTime, comma);
                out += ';';
                // The semicolon written next both ends the interval and starts the comment with
                // the diagram's name.
                appendNumber(out, "%g", interval, comma);
            }
            out += commentChar;
            out += ' ' + diagram + ' ' + command + " @ " + formatTimeStamp(started, nullptr, stamp) + '\n';
            writeComment(false);
        }
    } else if (continued && firstWrite && headerWanted) {
        // A continued run adds to a file that already has its header, so its first write only
        // leaves a comment line marking the restart.
        out += commentChar;
        out += ' ' + diagram + ' ' + command + " restarted at " + formatTimeStamp(started, nullptr, stamp) +
               '\n';
        if (runCount <= 1) writeComment(true);
    }

    char format[16];
    // A double holds 15 significant decimal digits reliably; a precision of 0 is raised to 1.
    int precision = std::clamp(int(record->precision), 1, 15);
    // Precision 6 gives %.6g, which prints 1.5 as 1.5; with trailing zeros it is %#.6g, which
    // prints 1.50000.
    std::snprintf(format, sizeof format, "%%%s.%dg", (record->optionsB & DBB_TRAILING_ZEROS) ? "#" : "",
                  precision);
    if (matrixForm) out += "tnxData = [\n";
    // Whole rows go out together, so that a file cut short by a kill or a
    // failed write ends at a row boundary.
    bool ok = true;
    auto send = [&](bool always) {
        // Text waits until 65536 bytes have gathered, unless always is set. After a failed put, ok
        // stays false and nothing more is handed over.
        if (ok && !out.empty() && (always || out.size() >= kRowChunk)) {
            ok = put(out.data(), out.size());
            out.clear();
        }
        return ok;
    };

    char separator = char(record->separator ? record->separator : '\t');
    bool timeFirst = record->optionsA & DBA_TIME_COLUMN;
    bool stamps = record->optionsB & DBB_STAMPS;
    std::string row;
    // send runs between rows, when out holds only complete ones, and its result also ends the loop
    // after a failure.
    for (int r = first; r < end && send(false); ++r) {
        row.clear();
        if (timeFirst) {
            // Computed from the sample number instead of adding up steps, so rounding errors do
            // not grow: start 0, timeBase 400, row 5 and interval 0.01 give 4.05.
            appendNumber(row, format, record->startTime + double(timeBase + r) * interval, comma);
            row += separator;
        }
        // Stays empty for a row without a recorded stamp; the comma is still written, so the
        // stamp's place in the row remains.
        std::string stampText;
        if (stamps && r < record->stamps.count && record->stamps.times)
            stampText = formatTimeStamp(time_t(record->stamps.times[r]), record->stampFormat, stamp);
        if (stamps && record->stampPosition == 0) row += stampText + ',';
        bool any = false;
        for (int c = 0; c < columnCount; ++c) {
            const DList &samples = columns[c].samples;
            // A column without a sample for this row is left out together with its separator.
            if (unsigned(r) >= samples.count) continue;
            if (any) row += separator;
            appendNumber(row, format, samples.values[r], comma);
            any = true;
        }
        if (stamps && record->stampPosition != 0) row += ',' + stampText;
        if (matrixForm) row += ';';
        row += '\n';
        out += row;
    }
    if (matrixForm) out += "]\n";
    send(true);
    if (localeSet) setNumericLocaleUsa();
    return ok;
}

bool isContinuedExportRun() {
    std::lock_guard<std::mutex> lock(runInfoMutex);
    return runContinued;
}

bool askExportRetry(Node *block) {
    // openExportFile tests the same two options to decide who reports the failure, so the two
    // tests must stay alike.
    if (AppOptions & (AO_NO_MESSAGE_BOXES | AO_QUIET)) return false;
    char text[400];
    std::snprintf(text, sizeof text, "Cannot open `%s'. Try again?", block && block->name ? block->name : "");
    if (appServices().messageBox(text, getProductName(), MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return false;
    // The properties dialog lets the user give another name; then again.
    appServices().editBlockProperties(block);
    return true;
}

bool openExportFile(Node *block, ExportFile &file, bool append) {
    for (;;) {
        // Expanded anew on each attempt, because the properties dialog may have changed the
        // block's name.
        std::string path = expandPathMacros(block->name);
        if (file.open(path, append)) return true;
        // Taken before the question is asked, so that the report is about the failed open.
        int error = file.error();
        if (askExportRetry(block)) continue;
        // The question told the user; a batch run is told here.
        if (AppOptions & (AO_NO_MESSAGE_BOXES | AO_QUIET)) reportExportFailure(block, path, error);
        else markExportDataLost();
        return false;
    }
}

int writeExportTextFile(Node *block, bool matrixForm, double step) {
    auto *record = static_cast<DataBlockRecord *>(block->typeRecord);
    if (!record || !block->name || !*block->name) return 0;
    // Without a usable step from the caller, the running step is taken, and the nominal one if
    // that is not set either.
    if (step <= 0) step = simSettings.stepInUse > 0 ? simSettings.stepInUse : simSettings.timeStep;
    // decimation is the number of steps left out between two samples: step 0.01 and decimation 4
    // put the rows 0.05 apart.
    record->interval = step * (record->decimation + 1);
    // Only the first write of a fresh run replaces the file; later writes, the append option and a
    // continued run add to it.
    bool append = record->writtenUpTo != 0 || (record->optionsA & DBA_APPEND) || isContinuedExportRun();
    ExportFile file;
    if (!openExportFile(block, file, append)) return 0;
    // Remembered before writing, since writeExportRows sets the mark before the file is known to
    // be complete.
    uint8_t headerMark = record->optionsB & DBB_HEADER_WRITTEN;
    writeExportRows(record, nullptr, record->interval, matrixForm,
                    [&file](const char *data, size_t size) { return file.write(data, size); });
    if (!file.finish()) {
        // Nothing of this write is in the file: its header neither.
        record->optionsB = uint8_t((record->optionsB & ~DBB_HEADER_WRITTEN) | headerMark);
        reportExportFailure(block, file.path(), file.error());
        return 0;
    }
    // Reached only after success, so the rows of a failed write are offered again next time. With
    // periodic flushing the count is left alone here; writeExportRows then uses it only as the
    // base of the row times and to recognise a first write.
    if (!(record->optionsA & DBA_PERIODIC_FLUSH)) record->writtenUpTo = record->sampleCount;
    return 1;
}
