/*
 * Turns a layout string such as "F[2]s" into field offsets within a raw record, and uses them to
 * write, read, copy and free that record. One walker, nextField, places the fields for all of
 * these, so they agree on the padding. Reading checks each record against the layout before
 * storing, then moves the diagram reader's shared cursor past the values. A record therefore has
 * to be bound to the reader first: a plug-in block by its name, an add-on state by its "Qn" line.
 * Values with no matching record are passed over so that the reader stays in step with the file.
 */
#include "tarnis32/model/layout_strings.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// The block event whose answer is a plug-in block's layout string.
constexpr int kParamDescEvent = 3024;

// Callbacks filled in through layoutHooks(). Each is tested before it is called, so one that is
// not set leads to a fallback or to nothing being done.
LayoutHooks hooks;
// Holds the pointers given to setKindLayout, not copies, so a layout text must live as long as its
// entry. The function-local static is built on first use, which also allows registration during
// static initialisation.
std::map<int, const char *> &kindLayouts() {
    static std::map<int, const char *> layouts;
    return layouts;
}

// The c > 0 test matters because strchr also finds the terminating zero, which would make the end
// of a layout count as a letter.
bool isLayoutLetter(int c) {
    return c > 0 && c < 128 && std::strchr("FIifjbcsM", c) != nullptr;
}

// Element size, which is also the alignment (c: bytes, aligned 1).
size_t elementSize(int letter) {
    switch (letter) {
    // s and M fields hold a pointer, to a text or to a MATRIX, and take 8 bytes like a double.
    case 'F':
    case 's':
    case 'M':
        return 8;
    case 'I':
    case 'i':
    case 'f':
        return 4;
    case 'j':
        return 2;
    default:
        return 1;
    }
}

// Rounds up to a multiple of alignment: 5 with 4 gives (5 + 3) / 4 * 4 = 8, while 8 stays 8. The
// alignment must not be 0; elementSize gives at least 1.
size_t alignUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// I and i are the same field; they differ only in how old files printed them.
bool sameField(int a, int b) {
    auto norm = [](int c) { return c == 'i' ? 'I' : c; };
    return norm(a) == norm(b);
}

// One letter of a layout with its count, placed.
struct Field {
    char letter = 0;
    char element = 0; // M: the element type letter
    int count = 0;
    size_t offset = 0; // aligned start
    size_t bytes = 0;
};

// The next field of a layout at *p (p moves past it); false at its end.
// offset is where the previous field ended.
bool nextField(const char *&p, size_t &offset, Field &field) {
    while (*p) {
        char letter = *p;
        // Characters that are no layout letter are stepped over one at a time, so they take no
        // room in the record.
        if (!isLayoutLetter(letter)) {
            ++p;
            continue;
        }
        char *cursor = const_cast<char *>(p);
        int count = parseLayoutCount(&cursor);
        // parseLayoutCount leaves the cursor on the last character it used, the letter itself when
        // there is no count, so one step further is the next unread character.
        p = cursor + 1;
        field = Field{};
        field.letter = letter;
        field.count = count;
        // The element type of a matrix stands after the count: "M[2]F" gives letter M, count 2,
        // element F. It is taken here so that the F is not read as a double field of its own.
        if (letter == 'M' && *p) field.element = *p++;
        size_t size = elementSize(letter);
        // In "bF[2]" the b takes byte 0, F is aligned from 1 up to 8, and the next field starts
        // looking at 24.
        field.offset = alignUp(offset, size);
        field.bytes = letter == 'c' ? size_t(count) : size * size_t(count);
        offset = field.offset + field.bytes;
        return true;
    }
    return false;
}

// Pads the end to the largest alignment, as a C struct does: "Fb" uses 9 bytes and gives 16. A
// null layout gives 0.
size_t layoutBytes(const char *layout) {
    if (!layout) return 0;
    size_t offset = 0, alignment = 1;
    Field field;
    for (const char *p = layout; nextField(p, offset, field);)
        alignment = std::max(alignment, elementSize(field.letter));
    return alignUp(offset, alignment);
}

// Alignment is counted from base, not from the machine address, so the offsets agree with those of
// nextField. The cursor must not lie before base: base + 5 with letter f gives base + 8.
char *fieldAt(void *base, const char *cursor, int letter) {
    char *start = static_cast<char *>(base);
    size_t offset = size_t(cursor - start);
    return start + alignUp(offset, elementSize(letter));
}

// Copying the bytes is valid at whatever address and for whatever type was stored there; a cast
// pointer would break the aliasing rules and could be misaligned.
template <typename T> T load(const char *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <typename T> void store(char *at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Truncation toward zero into the range of T (NaN gives 0).
template <typename T> T truncated(double value) {
    if (std::isnan(value)) return 0;
    value = std::trunc(value);
    // Converting a double outside the int32_t range is undefined, so the limit is applied first. A
    // narrower T then keeps the low bits: 70000 becomes 4464 as int16_t.
    value = std::clamp(value, double(INT32_MIN), double(INT32_MAX));
    return T(int32_t(value));
}

// A letter without a number form leaves the bytes as they are, so a pointer or text cannot be
// overwritten by a number.
void storeNumber(int letter, char *at, double value) {
    switch (letter) {
    case 'F': store(at, value); break;
    case 'I':
    case 'i': store(at, truncated<int32_t>(value)); break;
    case 'f': store(at, float(value)); break;
    case 'j': store(at, truncated<int16_t>(value)); break;
    case 'b': store(at, truncated<int8_t>(value)); break;
    default: break;
    }
}

double loadNumber(int letter, const char *at) {
    switch (letter) {
    case 'F': return load<double>(at);
    case 'I':
    case 'i': return load<int32_t>(at);
    case 'f': return load<float>(at);
    case 'j': return load<int16_t>(at);
    case 'b': return load<int8_t>(at);
    default: return 0.0;
    }
}

// Leaves out c, s and M, whose bytes are text or pointers and must not pass through the number
// routines.
bool isNumericLetter(int letter) {
    return letter > 0 && std::strchr("FIifjb", letter) != nullptr;
}

// Elements of a matrix as written: each dimension of 0 counted as 1; an
// empty matrix (no rows) has none.
int64_t matrixValueCount(int64_t rows, int64_t cols, int64_t dim3) {
    return std::max<int64_t>(rows, 1) * std::max<int64_t>(cols, 1) * std::max<int64_t>(dim3, 1);
}

// ---- Writing ------------------------------------------------------------------

void writeMatrix(const MATRIX *m, int element, bool &warned) {
    // An empty matrix header is still written, so that the reader finds one header for each matrix
    // the record's count announces. The flag limits the message to one per written record.
    if (element != 'F') {
        putString("F 0 0 0\n");
        if (!warned) showMessageText(MB_OK, "Unknown matrix type");
        warned = true;
        return;
    }
    if (!m || m->rows <= 0) {
        putString("F 0 0 0\n");
        return;
    }
    filePrint("F %d %d %d\n", m->rows, m->cols, m->dim3);
    // readMatrices derives the number of value lines from the header with the same function, so
    // both sides must keep counting alike.
    int64_t n = matrixValueCount(m->rows, m->cols, m->dim3);
    for (int64_t k = 0; k < n; ++k)
        filePrint("%.15g\n", m->elements[k]);
}

void writeField(const Field &field, const char *record, bool &warned) {
    const char *at = record + field.offset;
    if (field.letter == 'c') {
        // A text that fills its whole field has no terminating zero, so the length is bounded by
        // the field's count.
        std::string text(at, strnlen(at, size_t(field.count)));
        writeQuotedString(text.c_str(), field.count, 1);
        return;
    }
    size_t size = elementSize(field.letter);
    for (int k = 0; k < field.count; ++k, at += size) {
        switch (field.letter) {
        case 'F': filePrint("%.15g\n", load<double>(at)); break;
        case 'f': filePrint("%.8g\n", double(load<float>(at))); break;
        case 'I':
        case 'i':
        case 'j':
        case 'b': filePrint("%d\n", int(loadNumber(field.letter, at))); break;
        // The length limit equals the one readFitting reads with, so both sides work within the
        // same text size.
        case 's': writeQuotedString(load<const char *>(at), WORK_TEXT_SIZE - 1, 1); break;
        case 'M': writeMatrix(load<const MATRIX *>(at), field.element, warned); break;
        default: break;
        }
    }
}

// ---- Reading --------------------------------------------------------------------

// Where a layout record's values go: a record, its size and its layout.
struct Target {
    char *base = nullptr;
    size_t size = 0;
    const char *layout = nullptr;
    Node *plugin = nullptr; // a plug-in block: its record may grow to its layout
};

// Skips blanks and line ends to the next value; true when one that the
// letter can start follows (a following record is left alone).
bool atValue(int letter) {
    int c = peekC();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        getC();
        c = peekC();
    }
    if (letter == 's' || letter == 'c') return c == '"' || c == '0';
    if (letter == 'M') return c == 'F';
    // The i admits "inf", the printed form of an infinite value.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'i') return true;
    if (c == 'n') {
        // "nan", but not a name record "n=".
        getC();
        bool name = peekC() == '=';
        // The n goes back in either case, so the caller still sees a whole "nan" or a whole name
        // record.
        ungetC('n');
        return !name;
    }
    return false;
}

// Takes the rest of the line only after a good number, which leaves the next value or record at
// the start of the input.
bool readNumber(double *value) {
    if (!parseFloat(value)) return false;
    skipRestOfLine();
    return true;
}

// Only reports. The caller still has to pass over the remaining values or stop reading the record.
void refuse(const Field &record, char prefix, const char *why) {
    readerMessage(MB_OK, "Layout record %cL%c[%d] %s", prefix, record.letter, record.count, why);
}

// Passes over the value lines of a record that is not stored: quoted texts
// for s and c, otherwise the lines that hold values.
void skipValues(int letter, int count) {
    // The count of a c field is its length in bytes: c[80] is one quoted text, not eighty.
    if (letter == 'c') count = 1;
    if (letter == 's' || letter == 'c') {
        for (int k = 0; k < count && atValue(letter); ++k) {
            skipQuotedString();
            skipRestOfLine();
        }
        return;
    }
    // The count is not used for numbers and matrices: lines are taken until one cannot start a
    // value. For M this also accepts the header lines between the values.
    for (;;) {
        if (letter == 'M' && atValue('M')) {
            skipRestOfLine();
            continue;
        }
        if (!atValue('F')) return;
        skipRestOfLine();
    }
}

// Reads the matrices of an M record into at (store on) or passes them over.
// False when a value is malformed or a size refused (reported).
bool readMatrices(const Field &record, char prefix, char *at, bool store, int layoutElement) {
    for (int k = 0; k < record.count; ++k, at += 8) {
        if (!atValue('M')) {
            refuse(record, prefix, "has a bad value");
            return false;
        }
        int element = getC();
        int dims[3] = {};
        for (int &d : dims)
            if (!readField(&d)) {
                refuse(record, prefix, "has a bad matrix size");
                skipRestOfLine();
                return false;
            }
        skipRestOfLine();
        // Negative sizes are refused before they reach the count or the allocation. The value
        // lines are then passed over so that the next record is found.
        if (dims[0] < 0 || dims[1] < 0 || dims[2] < 0) {
            refuse(record, prefix, "has a bad matrix size");
            skipValues('F', 0);
            return false;
        }
        // "F 0 0 0" has no value lines at all, but "F 0 3 0" has 1 * 3 * 1 = 3, which must be
        // consumed although no matrix is stored for them.
        bool any = dims[0] || dims[1] || dims[2];
        int64_t n = any ? matrixValueCount(dims[0], dims[1], dims[2]) : 0;
        // Tested before matReDecl3 runs, so the file cannot ask for an allocation beyond the
        // limit.
        if (n > MAX_LAYOUT_MATRIX_ELEMENTS) {
            refuse(record, prefix, "has a matrix too large");
            skipValues('F', 0);
            return false;
        }
        MATRIX *m = nullptr;
        // A matrix without rows holds no elements: its values are passed over.
        if (store && any && dims[0] > 0 && element == 'F' && layoutElement == 'F') {
            // The pointer goes into the record before the values are read, so the record refers to
            // its matrix even when a later value is malformed. The :: is needed because the
            // parameter named store hides the function.
            m = matReDecl3(load<MATRIX *>(at), dims[0], dims[1], dims[2]);
            ::store(at, m);
        }
        for (int64_t v = 0; v < n; ++v) {
            double value = 0.0;
            if (!atValue('F') || !readNumber(&value)) {
                refuse(record, prefix, "has a bad value");
                return false;
            }
            // Without a matrix the value has still been read, which keeps the input in step.
            if (m) m->elements[v] = value;
        }
    }
    return true;
}

// Reads the values of a record that fits into at, the field's start.
bool readFitting(const Field &record, char prefix, char *at, int layoutElement) {
    if (record.letter == 'M') return readMatrices(record, prefix, at, true, layoutElement);
    if (record.letter == 'c') {
        if (!atValue('c')) {
            refuse(record, prefix, "has a bad value");
            return false;
        }
        // The extra byte keeps the text terminated when it has the full length of the field.
        std::string text(size_t(record.count) + 1, '\0');
        readQuotedString(text.data(), record.count);
        // The whole field is cleared first so that no bytes of a longer earlier text remain. A
        // text as long as the field then fills it without a terminating zero.
        std::memset(at, 0, size_t(record.count));
        std::memcpy(at, text.data(), strnlen(text.data(), size_t(record.count)));
        skipRestOfLine();
        return true;
    }
    size_t size = elementSize(record.letter);
    for (int k = 0; k < record.count; ++k, at += size) {
        if (!atValue(record.letter)) {
            refuse(record, prefix, "has a bad value");
            return false;
        }
        if (record.letter == 's') {
            std::string text(WORK_TEXT_SIZE, '\0');
            int got = readQuotedString(text.data(), WORK_TEXT_SIZE - 1);
            // The record owns its texts, so the old one is freed before its pointer is replaced.
            // The field must hold null or a heap text at this point, which is why new record bytes
            // have to start as zero.
            gfreeIfSet(load<char *>(at));
            // When readQuotedString returns 0, the field becomes null and not an allocated empty
            // text.
            store(at, got ? gstrdup(text.c_str()) : static_cast<char *>(nullptr));
            skipRestOfLine();
            continue;
        }
        double value = 0.0;
        if (!readNumber(&value)) {
            refuse(record, prefix, "has a bad value");
            return false;
        }
        storeNumber(record.letter, at, value);
    }
    return true;
}

// True when count fields of the record's letter at offset lie on fields of
// the same letter of the layout (a c field on one at least as long), inside
// size bytes. *element gets the element type of the layout's M field.
bool fitsLayout(const Field &record, const char *layout, size_t size, int *element) {
    if (!layout) return false;
    size_t esize = elementSize(record.letter);
    size_t start = record.offset;
    size_t end = start + record.bytes;
    if (end > size) return false;
    if (record.count == 0) return true;
    size_t offset = 0;
    Field field;
    for (const char *p = layout; nextField(p, offset, field);) {
        // Fields that end before the start, and fields without bytes, cannot hold any part of the
        // record.
        if (field.offset + field.bytes <= start || field.bytes == 0) continue;
        // A field that begins after the start means that the start lies in padding or past a gap,
        // so the record does not match.
        if (field.offset > start || !sameField(field.letter, record.letter)) return false;
        // A text has to begin where its field begins and may not run on into the next one, unlike
        // numbers.
        if (record.letter == 'c') return field.offset == start && record.bytes <= field.bytes;
        // Start must be on an element boundary; in an F field at 0, offset 8 passes and offset 4
        // does not.
        if ((start - field.offset) % esize != 0) return false;
        if (record.letter == 'M') {
            // One M record may span several fields only if they share an element type, since a
            // single type is handed on to the matrix reader.
            if (*element && *element != field.element) return false;
            *element = field.element;
        }
        size_t fieldEnd = field.offset + field.bytes;
        if (end <= fieldEnd) return true;
        start = fieldEnd; // the rest must continue in the next field
    }
    return false;
}

// Gives a plug-in block a parameter record of at least bytes bytes (new
// bytes zero), keeping the reader's cursor on the same offset.
void growParamRecord(Node *node, size_t bytes) {
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    if (!plugin) return;
    char *old = reinterpret_cast<char *>(node->params);
    // The reader's cursor is moved only if it points into this very record; when it is in another
    // one, it has to stay there.
    bool reading = old && getReadRecordBase() == old;
    // Taken before grealloc, which may move the block and make the old pointers useless for this
    // subtraction.
    size_t offset = reading ? size_t(static_cast<char *>(getReadRecordCursor()) - old) : 0;
    size_t had = old ? size_t(gsize(old)) : 0;
    if (!old || had < bytes) {
        char *grown = static_cast<char *>(grealloc(old, unsigned(bytes)));
        // Clears up to the size gsize reports, not just the bytes asked for, so later growth
        // within the block finds zeros and no stray text or matrix pointers.
        std::memset(grown + had, 0, size_t(gsize(grown)) - had);
        node->params = reinterpret_cast<double *>(grown);
    }
    // The recorded size only goes up here; a smaller request leaves both the size and the block as
    // they are.
    plugin->paramSize = std::max<int32_t>(plugin->paramSize, int32_t(bytes));
    char *base = reinterpret_cast<char *>(node->params);
    if (reading || !old) setReadRecordCursor(base + offset, base);
}

// The record the current block's layout records go to.
Target blockTarget(Node *node) {
    Target target;
    if (!node) return target;
    if (node->kind == KIND_USER_DLL) {
        auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
        // A block whose library is missing keeps no record.
        if (!plugin || !node->params || getReadRecordBase() != node->params) return target;
        target.layout = getBlockLayout(node);
        target.plugin = node;
        size_t want = layoutBytes(target.layout);
        // Grown before base is taken below, because growing may move the record. A layout larger
        // than the limit leaves the record at its present size.
        if (want > size_t(plugin->paramSize) && want <= MAX_LAYOUT_RECORD_SIZE)
            growParamRecord(node, want);
        target.base = reinterpret_cast<char *>(node->params);
        target.size = size_t(std::max(plugin->paramSize, 0));
        // The smaller of the recorded and the allocated size wins, so neither a stale paramSize
        // nor a generous layout lets a value land past the block.
        target.size = std::min(target.size, size_t(gsize(node->params)));
        return target;
    }
    target.base = static_cast<char *>(getReadRecordBase());
    target.layout = getKindLayout(node->kind);
    if (!target.base || target.base != node->typeRecord) return Target{};
    // Never past the record, whatever its layout says.
    target.size = std::min(layoutBytes(target.layout), size_t(gsize(target.base)));
    return target;
}

// One layout record ("DL" or "QL" consumed) into target.
void readRecordInto(char prefix, Target target) {
    Field record;
    record.letter = char(getC());
    int count = 1;
    if (peekC() == '[') {
        getC();
        if (!readField(&count) || !expectChar(']')) return;
    }
    if (!expectChar('=')) return;
    if (!isLayoutLetter(record.letter)) {
        skipRestOfLine();
        return;
    }
    record.count = std::max(count, 0);
    if (!target.base) {
        skipRestOfLine();
        skipValues(record.letter, record.count);
        return;
    }
    char *cursor = static_cast<char *>(getReadRecordCursor());
    // A cursor outside the record starts over at its beginning; one exactly at the end is kept, as
    // it is the normal state after the last field.
    if (cursor < target.base || cursor > target.base + target.size) cursor = target.base;
    size_t esize = elementSize(record.letter);
    // The writer puts no padding in the file, so the gap is added again here: after a field that
    // ended at 4, F starts at 8.
    record.offset = alignUp(size_t(cursor - target.base), esize);
    record.bytes = record.letter == 'c' ? size_t(record.count) : esize * size_t(record.count);
    skipRestOfLine();
    int element = 0;
    if (!fitsLayout(record, target.layout, target.size, &element)) {
        refuse(record, prefix, "does not fit the record");
        skipValues(record.letter, record.count);
        return;
    }
    if (readFitting(record, prefix, target.base + record.offset, element)) {
        // With store 0 this only works out the end: from cursor 4, F[2] is aligned to 8 and ends
        // at 24. It runs only after a complete read, so a failed record leaves the cursor where it
        // was.
        char *end = readLayoutValues(record.letter, cursor, target.base, record.count, 0);
        setReadRecordCursor(end, target.base);
    }
}

// The add-on state the last "Qn" record selected.
Target addonTarget;

// Asks the hook for the named state and remembers it for the "QL" records that follow.
bool selectAddonState(const char *name, void **record, const char **layout) {
    // Cleared first, so that after a failed selection the following values are passed over and do
    // not go into the state selected before.
    addonTarget = Target{};
    void *state = nullptr;
    int size = 0;
    const char *text = nullptr;
    if (!hooks.getAddonState || !hooks.getAddonState(name, &state, &size, &text) || !state)
        return false;
    addonTarget.base = static_cast<char *>(state);
    addonTarget.layout = text;
    // Limited by both the layout and the size the hook reported, so the shorter of the two
    // decides.
    addonTarget.size = std::min(layoutBytes(text), size_t(std::max(size, 0)));
    *record = state;
    *layout = text;
    return true;
}

// Binds a plug-in block once its name is read; the reader's cursor moves
// with its parameter record.
void bindReadPluginBlock(Node *node, int nParams, const double *params) {
    // Without a menu row the name itself says library and function.
    if (node->name && !findUserBlockByName(node->name) && hooks.bindNamedPluginBlock) {
        hooks.bindNamedPluginBlock(node, nParams, params);
        return;
    }
    // A node already marked as a menu plug-in keeps its own connector counts; otherwise the menu
    // row supplies them.
    bool given = node->flags2 & NF2_MENU_DLL;
    initDllNode(node, given, int(node->inputs.count), int(node->outputs.count), nParams,
                const_cast<double *>(params));
    char *base = reinterpret_cast<char *>(node->params);
    // Has to follow the binding, which replaces the parameter record. If there is none, the base
    // becomes null and later values are passed over.
    setReadRecordCursor(base, base);
}

// The 'P' record of a plug-in block: a parameter record of at least that
// many bytes.
void readParamSize(Node *node) {
    int size = 0;
    if (!expectChar('=')) return;
    bool ok = readField(&size);
    // The line is finished before the checks, so a refused size still leaves the reader at the
    // next line.
    skipRestOfLine();
    if (!ok || !node || node->kind != KIND_USER_DLL || !node->typeRecord) return;
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    // A block whose library is missing keeps no record.
    if (!(plugin->flags & PLUGIN_FROM_MENU)) return;
    if (size < 0 || size > MAX_LAYOUT_RECORD_SIZE) {
        readerMessage(MB_OK, "Parameter record size %d refused", size);
        return;
    }
    // A size below the present one changes nothing, since the layout or the library may already
    // need the larger record.
    if (!node->params || size > plugin->paramSize) growParamRecord(node, size_t(size));
}

} // namespace

// ---- The layout language ------------------------------------------------------------

int parseLayoutCount(char **cursor) {
    char *p = *cursor;
    if (p[0] == 0 || p[1] != '[') return 1;
    p += 2;
    int64_t n = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        // Limiting at each digit keeps a long row of digits from overflowing; the rest are still
        // consumed.
        n = std::min<int64_t>(n * 10 + (*p - '0'), MAX_LAYOUT_RECORD_SIZE);
        digits = true;
        ++p;
    }
    *cursor = *p == ']' ? p : p - 1;
    return digits ? int(n) : 0;
}

// Reads one number and moves the cursor past it: letter F with the cursor at base + 1 reads at 8
// and leaves it at 16. A letter that is no number gives 0 and leaves the cursor alone. There is no
// check against the record's end.
double getLayoutField(int letter, void *base, char **cursor) {
    if (!isNumericLetter(letter)) return 0.0;
    char *at = fieldAt(base, *cursor, letter);
    *cursor = at + elementSize(letter);
    return loadNumber(letter, at);
}

// Moves the cursor as getLayoutField does, so a loop over the same letters visits the same places
// when reading and when setting.
void setLayoutField(int letter, void *base, char **cursor, double value) {
    if (!isNumericLetter(letter)) return;
    char *at = fieldAt(base, *cursor, letter);
    storeNumber(letter, at, value);
    *cursor = at + elementSize(letter);
}

// Capped at the largest int, so a very large layout does not turn into a negative size.
int getLayoutSize(const char *layout) {
    return int(std::min<size_t>(layoutBytes(layout), INT32_MAX));
}

// ---- Writing --------------------------------------------------------------------------

void writeRecordByLayout(char prefix, const char *layout, const void *record) {
    if (!layout || !record) return;
    bool warned = false;
    size_t offset = 0;
    Field field;
    for (const char *p = layout; nextField(p, offset, field);) {
        filePrint("%cL%c[%d]=\n", prefix, field.letter, field.count);
        writeField(field, static_cast<const char *>(record), warned);
    }
}

void writeLayoutRecords(const char *layout, const void *record) {
    writeRecordByLayout('D', layout, record);
}

void writeAddonLayoutRecords(const char *layout, const void *record) {
    writeRecordByLayout('Q', layout, record);
}

// The name line comes first because it selects the state that the "QL" records after it are read
// into.
void writeAddonStateRecords(const char *name, const char *layout, const void *record) {
    if (!name || !layout || !record) return;
    putString("Qn=");
    writeQuotedString(name, 255, 1);
    writeAddonLayoutRecords(layout, record);
}

void writeBlockLayoutRecords(Node *block) {
    if (!block || (block->kind != KIND_USER_DLL && block->kind != KIND_MENU_DLL)) return;
    auto *plugin = static_cast<PluginBlockRecord *>(block->typeRecord);
    const char *file = hooks.pluginLibraryFile ? hooks.pluginLibraryFile(block) : nullptr;
    if (file && *file) filePrint("Dn=%s\n", file);
    // Written ahead of the values so that on reading the record can be enlarged before they
    // arrive.
    if (plugin && plugin->paramSize) filePrint("DP=%ld\n", long(plugin->paramSize));
    const char *layout = getBlockLayout(block);
    // A record smaller than its layout (a stale size) is not read past.
    if (layout && block->params && plugin &&
        layoutBytes(layout) <= std::min(size_t(std::max(plugin->paramSize, 0)),
                                        size_t(gsize(block->params))))
        writeLayoutRecords(layout, block->params);
    // Written even when there are no values: on reading, this line sets the connector types of the
    // block.
    putString("DLE\n");
}

// ---- Reading ----------------------------------------------------------------------------

char *readLayoutValues(int letter, char *cursor, void *base, int count, int store) {
    if (!isLayoutLetter(letter) || count < 0) return cursor;
    size_t esize = elementSize(letter);
    char *at = fieldAt(base, cursor, letter);
    size_t bytes = letter == 'c' ? size_t(count) : esize * size_t(count);
    if (store) {
        Field record;
        record.letter = char(letter);
        record.count = count;
        record.offset = size_t(at - static_cast<char *>(base));
        record.bytes = bytes;
        // With no layout to consult, matrices are taken to have element type F.
        if (!readFitting(record, 'D', at, letter == 'M' ? 'F' : 0)) return cursor;
    }
    return at + bytes;
}

void readLayoutRecord(int) {
    Node *node = getReadNode();
    int key = getC();
    switch (key) {
    case 'L':
        // E is not a layout letter, so "DLE" cannot be confused with a value record.
        if (peekC() == 'E') {
            getC();
            skipRestOfLine();
            if (node && node->kind == KIND_USER_DLL) initDllNodeConnectorTypes(node);
            return;
        }
        readRecordInto('D', blockTarget(node));
        return;
    case 'P':
        readParamSize(node);
        return;
    // The line end has already been taken; skipping the rest of the line here would lose the next
    // one.
    case '\n':
        return;
    default:
        // "Dn" names the library for people reading the file; the library
        // comes from the block's name.
        skipRestOfLine();
        return;
    }
}

void readAddonLayoutRecord() {
    Target target = addonTarget;
    // If the reader has moved on to another record since the selection, the values are passed over
    // and not written through a cursor that belongs elsewhere.
    if (!target.base || getReadRecordBase() != target.base) target = Target{};
    readRecordInto('Q', target);
}

// ---- Records of blocks -------------------------------------------------------------------

int getParamRecordSize(Node *block) {
    if (!block) return 0;
    if (const char *layout = getBlockLayout(block)) return getLayoutSize(layout);
    auto *plugin = static_cast<PluginBlockRecord *>(block->typeRecord);
    return (block->kind == KIND_USER_DLL || block->kind == KIND_MENU_DLL) && plugin
               ? plugin->paramSize
               : 0;
}

// Gives dest its own copies of the texts and matrices. The numbers and c fields are not touched,
// so their bytes must be copied separately, and before this call if the whole record is copied.
// Pointers already in dest are overwritten without being freed.
void copyRecordByLayout(const char *layout, void *dest, const void *source) {
    if (!layout || !dest || !source) return;
    char *to = static_cast<char *>(dest);
    const char *from = static_cast<const char *>(source);
    size_t offset = 0;
    Field field;
    for (const char *p = layout; nextField(p, offset, field);) {
        if (field.letter != 's' && field.letter != 'M') continue;
        for (int k = 0; k < field.count; ++k) {
            size_t at = field.offset + size_t(k) * 8;
            if (field.letter == 's')
                store(to + at, gstrdup(load<const char *>(from + at)));
            else
                store(to + at, field.element == 'F' ? matDup(load<const MATRIX *>(from + at))
                                                    : static_cast<MATRIX *>(nullptr));
        }
    }
}

// Frees what the pointer fields own, but not the record itself. Setting them to null keeps the
// record from holding freed addresses.
void freeRecordByLayout(const char *layout, void *record) {
    if (!layout || !record) return;
    char *base = static_cast<char *>(record);
    size_t offset = 0;
    Field field;
    for (const char *p = layout; nextField(p, offset, field);) {
        if (field.letter != 's' && field.letter != 'M') continue;
        for (int k = 0; k < field.count; ++k) {
            char *at = base + field.offset + size_t(k) * 8;
            gfreeIfSet(load<void *>(at));
            store(at, static_cast<void *>(nullptr));
        }
    }
}

void setKindLayout(int kind, const char *layout) {
    if (layout)
        kindLayouts()[kind] = layout;
    else
        kindLayouts().erase(kind);
}

const char *getKindLayout(int kind) {
    auto it = kindLayouts().find(kind);
    return it == kindLayouts().end() ? nullptr : it->second;
}

// Plug-in blocks are asked each time, through the hook if it is set and otherwise by an event
// whose answer is taken as the text's address; an answer of 0 means no layout. Other kinds use the
// registered table.
const char *getBlockLayout(Node *block) {
    if (!block) return nullptr;
    if (block->kind == KIND_USER_DLL || block->kind == KIND_MENU_DLL) {
        if (hooks.pluginLayout) return hooks.pluginLayout(block);
        intptr_t answer = userBlockEvent(block, kParamDescEvent, 0, reinterpret_cast<intptr_t>(block));
        return reinterpret_cast<const char *>(answer);
    }
    return getKindLayout(block->kind);
}

// ---- Plug-in blocks read from a file -------------------------------------------------------

extern "C" void initDllNode(Node *node, int countsGiven, int nin, int nout, int nParams,
                            double *params) {
    // Without a name or a matching menu row the node is left exactly as it was.
    if (!node || !node->name) return;
    NodeGenInfo *row = findUserBlockByName(node->name);
    if (!row) return;
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    int n = std::max(row->paramCount, 0);
    // Bound a second time (a second name record): the old record's texts
    // and matrices go with it.
    const char *old = plugin && (plugin->flags & PLUGIN_FROM_MENU) ? getBlockLayout(node) : nullptr;
    // A record smaller than its layout is not walked, since its last fields would lie outside the
    // block. The old layout was fetched before genInfo changes below.
    if (old && node->params && size_t(gsize(node->params)) >= layoutBytes(old))
        freeRecordByLayout(old, node->params);
    gfreeIfSet(node->params);
    node->params = n > 0 ? static_cast<double *>(galloc(unsigned(n) * 8u)) : nullptr;
    node->genInfo = row;
    node->flags2 |= NF2_MENU_DLL;
    if (plugin) {
        plugin->flags |= PLUGIN_FROM_MENU;
        // Set before the library is bound, so that the binding code finds a size that agrees with
        // the new block.
        plugin->paramSize = n * 8;
    }
    int inputs = countsGiven ? nin : row->inputs;
    int outputs = countsGiven ? nout : row->outputs;
    if (inputs >= 0 && outputs >= 0) setTabCounts(node, unsigned(inputs), unsigned(outputs));

    if (hooks.bindPluginBlock)
        hooks.bindPluginBlock(node);
    else if (auto bind = modelHooks().bindDllBlockFunctions)
        bind(node);
    // The record is at least as large as its layout says, whatever the
    // library sized it to.
    size_t want = size_t(std::max(getParamRecordSize(node), 0));
    // Grows in two cases: the layout needs more than paramSize, or paramSize claims more than the
    // block really has.
    if (plugin && want <= MAX_LAYOUT_RECORD_SIZE &&
        (want > size_t(std::max(plugin->paramSize, 0)) ||
         (node->params && size_t(gsize(node->params)) < size_t(plugin->paramSize))))
        growParamRecord(node, std::max(want, size_t(plugin->paramSize)));

    // The values are copied only now, when the record has its final size and place. Only whole
    // doubles count: a paramSize of 20 has room for 2.
    int room = plugin ? plugin->paramSize / 8 : n;
    if (node->params && params)
        for (int i = 0; i < nParams && i < room; ++i)
            node->params[i] = params[i];
    initDllNodeConnectorTypes(node);
}

// Asks the library about each connector and stores the answer in the connector, and for outputs
// also in the signal and the node.
void initDllNodeConnectorTypes(Node *node) {
    if (!node) return;
    for (uint32_t i = 0; i < node->inputs.count; ++i) {
        auto *wart = static_cast<Wart *>(node->inputs.items[i]);
        if (!wart) continue;
        // Inputs are numbered from 1 upward and outputs from -1 downward, so the sign tells the
        // library which side is meant.
        if (userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, intptr_t(i + 1), 0)) {
            // The two flags exclude each other, so setting one clears the other.
            wart->flags = uint8_t((wart->flags | WF_MATRIX) & ~WF_SCALAR_ONLY);
            wart->dataType = T_MAT_DOUBLE;
        } else {
            wart->flags &= uint8_t(~WF_MATRIX);
            wart->dataType = uint32_t(getWartDefaultType(wart));
        }
    }
    for (uint32_t i = 0; i < node->outputs.count; ++i) {
        auto *wart = static_cast<Wart *>(node->outputs.items[i]);
        if (!wart) continue;
        SIGNAL *signal = getOutputSignal(node, int(i + 1));
        if (userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, -intptr_t(i + 1), 0)) {
            wart->flags = uint8_t((wart->flags | WF_MATRIX) & ~WF_SCALAR_ONLY);
            wart->dataType = T_MAT_DOUBLE;
            node->dataType = T_MAT_DOUBLE;
            if (signal) signal->type = T_MAT_DOUBLE;
        } else {
            wart->flags &= uint8_t(~WF_MATRIX);
            int type = getWartDefaultType(wart);
            wart->dataType = uint32_t(type);
            if (signal) signal->type = uint8_t(type);
            // With several outputs a scalar one does not change the node's type: if the first is a
            // matrix and the second a scalar, the node stays T_MAT_DOUBLE.
            if (node->outputs.count == 1) node->dataType = uint8_t(type);
        }
    }
}

// ---- Seams ---------------------------------------------------------------------------------

LayoutHooks &layoutHooks() {
    return hooks;
}

// Has to run before a diagram is read; until then 'D' records and add-on states do not reach the
// functions here.
void installLayoutRecordReaders() {
    setBlockRecordReader('D', readLayoutRecord);
    DiagramReaderHooks &reader = diagramReaderHooks();
    reader.getAddonState = selectAddonState;
    reader.readAddonLayoutRecord = readAddonLayoutRecord;
    reader.initDllNode = bindReadPluginBlock;
    modelHooks().initDllNodeConnectorTypes = initDllNodeConnectorTypes;
}
