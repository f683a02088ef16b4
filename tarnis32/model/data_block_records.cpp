/*
 * Turns the "d" lines of import, export and map blocks into the settings of their DataBlockRecord
 * and back. The reader takes the current block, picks a case by the key letter and lets small
 * helpers parse the value; reader and writer both get the record through the same check of kind
 * and size. The helpers share one position in the input, so the end of a record is found by
 * looking at the last character read. A key or option letter added to the writer needs its case in
 * the reader as well.
 */
#include "tarnis32/model/data_block_records.h"

#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

enum : int { K_IMPORT = 7, K_EXPORT = 8, K_MAP = 56 };

bool isDataKind(int kind) {
    return kind == K_IMPORT || kind == K_EXPORT || kind == K_MAP;
}

// A type record smaller than DataBlockRecord counts as absent, so the cast never gives access
// beyond the allocated block.
DataBlockRecord *dataRecordOf(Node *node) {
    if (!node || !isDataKind(node->kind) || !node->typeRecord) return nullptr;
    if (size_t(gsize(node->typeRecord)) < sizeof(DataBlockRecord)) return nullptr;
    return static_cast<DataBlockRecord *>(node->typeRecord);
}

void refuse() {
    reportBadToken("block record");
    // When the newline has already been read, another skip would swallow the record on the next
    // line.
    if (getLastC() != '\n') skipRestOfLine();
}

// The rest of a record line is passed over, so that the reader's main loop
// starts on the next record.
void endRecord() {
    if (getLastC() != '\n' && getLastC() != -1) skipRestOfLine();
}

int intOr0() {
    int v = 0;
    readField(&v);
    return v;
}

double realOr0() {
    double v = 0.0;
    readReal(&v);
    return v;
}

// Keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
uint8_t byteOf(int v) {
    return uint8_t(v & 0xff);
}

// "=" and a quoted text into a host-heap field (7999 characters kept).
void readTextField(char **field) {
    if (!expectChar('=')) return;
    std::string text(size_t(WORK_TEXT_SIZE), '\0');
    if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return;
    // Only a successful read gets here, so a failed one leaves the old text in place. An empty
    // text is stored as null.
    gfreeIfSet(*field);
    *field = text[0] ? gstrdup(text.c_str()) : nullptr;
}

// "df=": letters, each one option; anything else is passed over.
void readFlagLetters(DataBlockRecord *r) {
    if (!expectChar('=')) return;
    // The loop consumes the line end itself, which is why endRecord looks at the last character
    // before it skips.
    for (int c = getC(); !isLineEnd(c); c = getC()) {
        switch (c) {
        case 'm': r->optionsA |= DBA_TABLE; break;
        // 'M' and 'V' set the same field, so the later letter wins if a line holds both.
        case 'M': r->outputMode = 3; break;
        case 'V': r->outputMode = 2; break;
        case 'e': r->optionsB |= DBB_NO_EXTRAPOLATION; break;
        case 'i': r->optionsB |= DBB_NO_INTERPOLATION; break;
        case 'c': r->optionsB |= DBB_COMMA; break;
        case 's': r->optionsB |= DBB_STAMPS; break;
        case 'z': r->optionsB |= DBB_TRAILING_ZEROS; break;
        case 'a': r->stampPosition = 1; break;
        default: break;
        }
    }
}

// "dD=": column, count, an int, then the values; the column is sized for
// the count first. A count beyond the limit is refused before anything is
// allocated.
void readCheckpointColumn(Node *node, DataBlockRecord *r) {
    if (!expectChar('=')) return;
    int column = intOr0();
    int count = 0, spare = 0;
    if (!nextInt(&count)) count = 0;
    nextInt(&spare);
    // The column is checked before it is used as an index. A count of 0 is accepted and empties
    // the column.
    if (column < 0 || column >= kDataColumnCount || count < 0 || count > MAX_DATA_RECORD_VALUES) {
        readerNodeMessage(node, "Data column record %d with %d values refused", column, count);
        return;
    }
    // The record replaces the column's values instead of adding to them.
    DList *samples = &r->columns[column].samples;
    samples->count = 0;
    // A count claims memory only as far as values follow it.
    reserveDList(samples, unsigned(std::clamp(count, 1, 65536)));
    double v = 0.0;
    // Stops at the first value that cannot be read: a record that announces 10 values but holds 4
    // adds just those 4.
    for (int n = 0; n < count && nextReal(&v); ++n)
        addDListValue(samples, v);
    simSettings.checkpointed = 1;
}

void writeText(const char *key, const char *text) {
    putString(key);
    writeQuotedString(text, WORK_TEXT_SIZE - 1, 1);
}

} // namespace

void readDataBlockRecord(int letter) {
    Node *node = getReadNode();
    DataBlockRecord *r = dataRecordOf(node);
    if (!r) return refuse();
    int key = getC();
    switch (key) {
    case 'c':
        if (expectChar('=')) r->pointCount = intOr0();
        break;
    case 'I':
    case 'F':
        // The flush period; older files wrote it as a whole number.
        if (expectChar('=')) {
            // The period and its flag are set together, because the writer goes by the flag alone
            // and would otherwise drop the period.
            r->flushPeriod = realOr0();
            r->optionsA |= DBA_PERIODIC_FLUSH;
        }
        break;
    case 'p':
        if (expectChar('=')) r->precision = byteOf(intOr0());
        break;
    case 'a': r->optionsA |= DBA_APPEND; break;
    case 'b': r->optionsB |= DBB_BACKGROUND; break;
    case 'h': r->optionsA |= DBA_NO_HEADER; break;
    case 'l':
        if (expectChar('=')) {
            r->startColumn = byteOf(intOr0());
            int row = 0;
            // The row is optional: "dl=3" leaves startRow as it was, while "dl=3,5" sets it to 5.
            if (nextInt(&row)) r->startRow = row;
        }
        break;
    case 't':
        if (expectChar('=')) {
            r->timeColumn = byteOf(intOr0());
            r->optionsA |= DBA_TIME_COLUMN;
        }
        break;
    case 'e': r->optionsA |= DBA_TRIGGER; break;
    case 'f':
        readFlagLetters(r);
        break;
    case 's':
        readTextField(&r->stampFormat);
        break;
    case 'i':
        if (expectChar('=')) r->interval = realOr0();
        break;
    case 'C':
        readTextField(&r->comment);
        break;
    case 'S':
        if (expectChar('=')) r->separator = byteOf(intOr0());
        break;
    case 'D':
        readCheckpointColumn(node, r);
        break;
    default:
        // A record this version does not know stays as read.
        if (key != '\n' && key != -1) ungetC(key);
        keepRestOfRecord(node, letter);
        // Leaves without endRecord, since the rest of this line has already been handed over to be
        // kept.
        return;
    }
    endRecord();
}

void writeDataBlockRecords(Node *node) {
    DataBlockRecord *r = dataRecordOf(node);
    if (!r) return;
    // Export blocks write the count, flush, precision and append group; import and map blocks
    // write their start position instead. What follows the branch is common to the three kinds.
    bool exporting = node->kind == K_EXPORT;
    if (exporting) {
        filePrint("dc=%ld\n", long(r->pointCount));
        if (r->optionsA & DBA_PERIODIC_FLUSH) filePrint("dI=%g\n", r->flushPeriod);
        if (r->precision) filePrint("dp=%d\n", int(r->precision));
        if (r->optionsA & DBA_APPEND) putString("da\n");
        if (r->optionsB & DBB_BACKGROUND) putString("db\n");
        if (r->optionsA & DBA_NO_HEADER) putString("dh\n");
    } else {
        // Column 2 with row 5 gives "dl=2,5"; with row 0 it gives just "dl=2".
        if (r->startRow)
            filePrint("dl=%d,%d\n", int(r->startColumn), int(r->startRow));
        else
            filePrint("dl=%d\n", int(r->startColumn));
    }
    if (r->optionsA & DBA_TIME_COLUMN) filePrint("dt=%d\n", int(r->timeColumn));
    if (r->optionsA & DBA_TRIGGER) putString("de\n");
    std::string letters;
    // These letters must match readFlagLetters. A table with comma and stamps set, for example, is
    // written as "df=mcs".
    if (r->optionsA & DBA_TABLE) letters += 'm';
    if (r->outputMode == 3) letters += 'M';
    if (r->outputMode == 2) letters += 'V';
    if (r->optionsB & DBB_NO_EXTRAPOLATION) letters += 'e';
    if (r->optionsB & DBB_NO_INTERPOLATION) letters += 'i';
    if (r->optionsB & DBB_COMMA) letters += 'c';
    if (r->optionsB & DBB_STAMPS) letters += 's';
    if (r->optionsB & DBB_TRAILING_ZEROS) letters += 'z';
    if (r->stampPosition) letters += 'a';
    if (!letters.empty()) filePrint("df=%s\n", letters.c_str());
    if (r->stampFormat && r->stampFormat[0]) writeText("ds=", r->stampFormat);
    if (r->interval != 0.0) filePrint("di=%.14g\n", r->interval);
    if (r->comment && r->comment[0]) writeText("dC=", r->comment);
    // Written even when 0, as the character's number: a comma gives "dS=44".
    filePrint("dS=%d\n", int(r->separator));
}
