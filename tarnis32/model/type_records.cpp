/*
 * Saves and restores the per-kind data of diagram blocks as short text records, each introduced by
 * a family letter and mostly a second key letter. installTypeRecords connects both directions: it
 * hooks writeTypeRecords into the diagram writer and registers one reader per letter. On writing,
 * a block passes through the image, family, plot, layout and kept-record writers in turn. On
 * reading, a reader starts behind its letter, takes the block from getReadNode, checks its kind
 * and record size, and fills the record in place; a record that does not fit the block is passed
 * over with a warning. Writers and readers must agree on letters, value order and limits.
 */
#include "tarnis32/model/type_records.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/data_block_records.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Kinds of the built-in families.
enum : int {
    // These values are compared with node->kind, both to choose a writer and to check that a
    // record read belongs to the block.
    K_METER = 3,
    K_BEZEL = 5,
    K_HISTOGRAM = 6,
    K_COMPOUND = 16,
    K_LINE_DRAW = 18,
    K_LABEL = 21,
    K_TIME_DELAY = 24,
    K_DISPLAY = 46,
    K_LIGHT = 47,
    K_ANIMATE = 48,
    K_BUTTON = 57,
    K_BUFFER = 102,
    K_DIALOG_CONSTANT = 110,
    K_TIME_STAMP = 135,
    K_COMMENT = 4,
    K_DDE = 77,
    K_DDE_RECEIVE = 78,
    K_DDE_SEND = 79,
    K_TRANSFER_FUNCTION = 82,
    K_STATE_SPACE = 83,
    K_EMBED = 17,
    K_SINUSOID = 35,
    K_RT_DATA_IN = 50,
    K_RT_DATA_OUT = 51,
    K_UNIT_CONVERSION = 105,
    K_DIALOG_TABLE = 116,
    K_IMPORT = 7,
    K_EXPORT = 8,
    K_MAP = 56,
    K_OLE_OBJECT = 111,
};

// The three DDE kinds share one record type, one writer and one reader.
bool isDdeKind(int kind) {
    return kind == K_DDE || kind == K_DDE_RECEIVE || kind == K_DDE_SEND;
}

// Longest texts in characters, without the terminator; the fields and buffers that receive them
// need one byte more.
constexpr int kSoundMax = 63;
constexpr int kMeterLabelMax = 64;
constexpr int kImagePathMax = 255;
// Taken from the record itself, so the loops and index checks follow when the number of text slots
// changes.
constexpr int kButtonTexts = int(sizeof ButtonRecord::stateTexts / sizeof(char *));

// Kinds whose records are saved by a fixed layout.
struct KindLayout {
    // installTypeRecords hands these pairs to setKindLayout, and writeLayoutKindRecords gets them
    // back through getKindLayout. A layout must describe the record in memory exactly, since the
    // record is written straight from it.
    int kind;
    const char *layout;
};
constexpr KindLayout kKindLayouts[] = {
    {K_HISTOGRAM, "bbIF[6]c[180]c[180]iII"},
    {K_BUFFER, "IF"},
    {K_DIALOG_CONSTANT, "iisF"},
    {K_UNIT_CONVERSION, "iii"},
    {K_DIALOG_TABLE, "IIIc[260]"},
};

// The typed view of a block's record, or null when there is no node, no record, or an allocation
// smaller than T. The size test keeps a record of another type or a shorter one from being read
// past its end, but it does not prove the type: a larger foreign record passes, so the readers
// test the kind too. Do not use it for a sinusoid, whose typeRecord is a flag word and not a
// pointer.
template <class T> T *recordOf(Node *node) {
    return node && node->typeRecord && size_t(gsize(node->typeRecord)) >= sizeof(T)
               ? static_cast<T *>(node->typeRecord)
               : nullptr;
}

// The rest of a record that does not belong to the current block is passed
// over with a warning.
void refuseRecord() {
    reportBadToken("block record");
    // When the last character read was already the line end, skipping would swallow the following
    // record, so the skip is left out then.
    if (getLastC() != '\n') skipRestOfLine();
}

// Reads the quoted text after the '=' into a field of n bytes (n - 1
// characters kept).
bool readTextValue(char *field, int n) {
    // The text goes through a work buffer, so a failed read leaves the field as it was and a text
    // that is too long is cut, not refused. With n = 65 a text of 70 characters keeps its first
    // 64.
    std::string text(size_t(WORK_TEXT_SIZE), '\0');
    if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return false;
    std::snprintf(field, size_t(n), "%s", text.c_str());
    return true;
}

// "=" and the quoted text, as readTextValue.
bool readText(char *field, int n) {
    return expectChar('=') && readTextValue(field, n);
}

// The next integer; v starts at 0, so a field that stores nothing counts as 0.
int fieldOr0() {
    int v = 0;
    readField(&v);
    return v;
}

// Skips one ',' between values when it is there.
void comma() {
    // The separator is optional here: when it is missing nothing but blanks is consumed and the
    // caller reads its next value from the same place. Use nextValue where a missing ',' means
    // that the list has ended.
    skipBlanks();
    if (peekC() == ',') getC();
}

// True after the ',' that starts another value.
bool nextValue() {
    skipBlanks();
    if (peekC() != ',') return false;
    getC();
    return true;
}

// Writes key, which brings its own '=', and the quoted text. The text is copied with strnlen first
// because a fixed field may be filled to its end without a terminator; at most limit characters
// are looked at.
void writeQuotedField(const char *key, const char *text, int limit) {
    putString(key);
    std::string t(text, strnlen(text, size_t(limit)));
    writeQuotedString(t.c_str(), limit, 1);
}

// ---- Images -----------------------------------------------------------------------

bool showsImages(int kind) {
    // The kinds whose pictures writeImageRecords saves. A kind missing here writes no "B=" or
    // "BB=" record even when its node holds image slots.
    switch (kind) {
    case 1:
    case 3:
    case 5:
    case 16:
    case 17:
    case 47:
    case 48:
    case 57:
    case 75:
    case 76:
    case 77:
    case 78:
    case 79:
        return true;
    default:
        return false;
    }
}

void writeImageRecords(Node *node) {
    if (!showsImages(node->kind)) return;
    unsigned held = heldImageSlots(node);
    auto *slots = static_cast<NodeImageSlot *>(node->images);
    // The test for held comes first, since slots may only be indexed when at least one slot
    // exists.
    if (held == 0 || !slots[0].picture) return;
    // The block's own count, but never past the slots allocated and never below one: imageCount 5
    // with 3 slots held gives 3, and imageCount 0 gives 1, so that the picture in slot 0 is still
    // saved.
    unsigned count = node->imageCount < held ? node->imageCount : held;
    if (count < 1) count = 1;
    for (unsigned i = 0; i < count; ++i) {
        const NodeImageSlot &slot = slots[i];
        // Empty slots are passed over, which is why each record carries its slot number: pictures
        // in slots 0 and 2 give "B=0,", "BB=0,", "B=2," and "BB=2,".
        if (!slot.picture) continue;
        filePrint("B=%u,", i);
        writeQuotedString(slot.path ? slot.path : "", kImagePathMax, 1);
        filePrint("BB=%u,%d,%d,%d,%d\n", i, int(slot.geometry[0]), int(slot.geometry[1]),
                  int(slot.geometry[2]), int(slot.geometry[3]));
    }
}

// "BF=H": the sinusoid's frequency is in Hertz, bit 0 of its per-type word.
void readSinusoidOption(Node *node) {
    if (node->kind != K_SINUSOID) return refuseRecord();
    if (!expectChar('=')) return;
    if (peekC() != 'H') return;
    getC();
    // For this kind typeRecord is no pointer but a word of option bits. It must not be
    // dereferenced, freed or measured with gsize; the other bits are kept.
    node->typeRecord = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(node->typeRecord) | 1u);
}

void writeSinusoidRecords(Node *node) {
    if (reinterpret_cast<uintptr_t>(node->typeRecord) & 1u) putString("BF=H\n");
}

// Handles three records that start with 'B': "B=slot,path" loads a picture, "BB=slot," and four
// integers set its geometry, and "BF=H" is the sinusoid's option, which has to be split off before
// the slot number is expected.
void readImageRecord(int) {
    Node *node = getReadNode();
    if (peekC() == 'F') {
        getC();
        return readSinusoidOption(node);
    }
    bool geometry = peekC() == 'B';
    if (geometry) getC();
    if (!expectChar('=')) return;
    int slot = fieldOr0();
    // The slots are made before the index is tested, because the test is against what the block
    // then holds. The test for a negative slot must stay ahead of the unsigned comparison.
    getNodeImageSlots(node, node->kind);
    if (slot < 0 || unsigned(slot) >= heldImageSlots(node)) return refuseRecord();
    if (geometry) {
        int values[4] = {};
        for (int &v : values) {
            comma();
            v = fieldOr0();
        }
        setImageSlotGeometry(node, slot, values);
        return;
    }
    comma();
    char path[kImagePathMax + 1] = {};
    if (!readQuotedString(path, kImagePathMax)) return;
    loadImageSlot(node, slot, path);
}

// ---- Compound ---------------------------------------------------------------------

// "Mi=method,flags,iterations,tolerance": an empty flags field for none and
// the tolerance without its leading 0, so that a compound without settings
// of its own still writes "Mi=2,,25,.01".
void writeSolverSettings(const CompoundRecord &r) {
    // The record is wanted but no settings were stored, so the fixed line is written.
    if (!r.hasSolver) {
        putString("Mi=2,,25,.01\n");
        return;
    }
    char tolerance[40];
    std::snprintf(tolerance, sizeof tolerance, "%.15g", r.solver.tolerance);
    // Cuts the 0 in front of the point: 0.01 is printed as "0.01" and shown as ".01", while 1e-05
    // and 1.5 stay as they are.
    const char *shown = std::strncmp(tolerance, "0.", 2) == 0 ? tolerance + 1 : tolerance;
    std::string flags = r.solver.flags ? std::to_string(int(r.solver.flags)) : std::string();
    filePrint("Mi=%d,%s,%d,%s\n", int(r.solver.method), flags.c_str(), int(r.solver.iterations),
              shown);
}

// Marks the compound as implicit even when "Mi" has no value. Otherwise it starts from the present
// or default settings and replaces what the line gives, so a line that ends early keeps the rest.
// In "2,,25,.01" the method is 2, the ',' after the empty field leaves the flags alone, then come
// 25 iterations and tolerance .01.
void readSolverSettings(CompoundRecord &r) {
    r.flags2 |= COMPOUND2_IMPLICIT;
    skipBlanks();
    if (peekC() != '=') return;
    getC();
    // Worked on as a copy and stored only at the end, together with hasSolver.
    CompoundSolverSettings s = r.hasSolver ? r.solver : defaultSubsystemSolverSettings();
    s.method = uint8_t(fieldOr0());
    if (nextValue()) {
        skipBlanks();
        if (peekC() != ',') s.flags = uint8_t(fieldOr0());
        if (nextValue()) {
            s.iterations = fieldOr0();
            if (nextValue()) readReal(&s.tolerance);
        }
    }
    r.solver = s;
    r.hasSolver = true;
}

// Optional settings are written only when their flag is set, and reading the record sets that flag
// again. The four bit records are written in both states, so that a 0 can clear a bit the block
// was created with.
void writeCompoundRecords(Node *node) {
    auto *r = recordOf<CompoundRecord>(node);
    if (!r) return;
    writeScrollState("Ms", r->scroll);
    if (r->flags & COMPOUND_FD) putString("Mfd=1\n");
    if (r->flags & COMPOUND_SUBSYSTEM) filePrint("Mc=%.15g\n", r->localStep);
    if (r->flags2 & COMPOUND2_ACTIVE_VALUE) filePrint("MA=%d\n", int(r->activeValue));
    if (r->flags2 & COMPOUND2_RETAIN) putString("MR=1\n");
    // Bits 0, 2, 3 and 4, each as 0 or 1: flags 0x0D gives "Ml=1", "Mr=1", "Mh=1" and "Mp=0".
    filePrint("Ml=%d\nMr=%d\nMh=%d\nMp=%d\n", r->flags & 1, (r->flags >> 2) & 1,
              (r->flags >> 3) & 1, (r->flags >> 4) & 1);
    // One byte longer than the field and zeroed, so the copy is terminated even when the field is
    // full.
    char password[sizeof r->password + 1] = {};
    std::memcpy(password, r->password, sizeof r->password);
    // Everything after this field is scrambled.
    writePasswordField("Mw", password);
    if (r->flags3 & COMPOUND3_GT) putString("Mgt\n");
    // The group's file name depends on the key: with a first key of 0 neither record is written.
    if (r->groupKey[0]) {
        filePrint("Mgk=%d,%d\n", int(r->groupKey[0]), int(r->groupKey[1]));
        if (r->groupFile[0])
            writeQuotedField("Mgf=", r->groupFile, int(sizeof r->groupFile) - 1);
    }
    if (r->flags2 & COMPOUND2_CLOCK) filePrint("MC=%.15g,%.15g\n", r->clock[0], r->clock[1]);
    // The solver settings stand on their own: a compound without a clock
    // keeps them too.
    if (r->flags2 & COMPOUND2_IMPLICIT) writeSolverSettings(*r);
}

void readScroll(ScrollState &scroll) {
    if (!expectChar('=')) return;
    // Values missing at the end of the line count as 0. Each one is narrowed to 16 bits when it is
    // stored.
    int v[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i) comma();
        v[i] = fieldOr0();
    }
    // The order written: hMax, hMin, hPos, vMax, vMin, vPos.
    scroll.hMax = int16_t(v[0]);
    scroll.hMin = int16_t(v[1]);
    scroll.hPos = int16_t(v[2]);
    scroll.vMax = int16_t(v[3]);
    scroll.vMin = int16_t(v[4]);
    scroll.vPos = int16_t(v[5]);
}

// Sets or clears a flag bit by bit 0 of the value after '='.
void readBit(uint8_t &flags, uint8_t bit) {
    if (!expectChar('=')) return;
    // Only bit 0 counts, so 1 and 3 set the flag while 0 and 2 clear it.
    if (fieldOr0() & 1)
        flags |= bit;
    else
        flags &= uint8_t(~bit);
}

// Reads one "M" record; the characters after the letter choose the setting. Each record stands
// alone and changes only its own fields, so records that are absent leave what the block was
// created with.
void readCompoundRecord(Node *node) {
    auto *r = recordOf<CompoundRecord>(node);
    if (!r) return refuseRecord();
    // A new compound may carry a placeholder in the password field. It is emptied at the first
    // record, before "Mw" can store a real value; the comparison is bounded by the field size
    // because the field need not be terminated.
    if (std::strncmp(r->password, kPasswordUnderConstruction, sizeof r->password) == 0)
        r->password[0] = 0;
    switch (getC()) {
    case 's':
        return readScroll(r->scroll);
    case 'f':
        if (getC() != 'd') return refuseRecord();
        // The letters alone set the flag; the "=1" that the writer adds is not looked at here.
        r->flags |= COMPOUND_FD;
        break;
    case 'c':
        if (!expectChar('=')) return;
        r->flags |= COMPOUND_SUBSYSTEM;
        readReal(&r->localStep);
        break;
    case 'A':
        if (!expectChar('=')) return;
        r->flags2 |= COMPOUND2_ACTIVE_VALUE;
        r->activeValue = fieldOr0();
        break;
    case 'R':
        return readBit(r->flags2, COMPOUND2_RETAIN);
    case 'l':
        return readBit(r->flags, COMPOUND_PROTECTED);
    case 'r':
        return readBit(r->flags, COMPOUND_OPTION_2);
    case 'h':
        return readBit(r->flags, COMPOUND_OPTION_3);
    case 'p':
        return readBit(r->flags, COMPOUND_OPTION_4);
    case 'w': {
        if (!expectChar('=')) return;
        // Read into a local buffer first, so a failed read leaves the record's field unchanged. It
        // starts zeroed, and the whole field is then copied, so nothing of a longer earlier value
        // remains.
        char stored[DIAGRAM_PASSWORD_FIELD_SIZE] = {};
        if (!readPasswordField(stored, sizeof stored)) return;
        // The field holds a whole stored form.
        static_assert(sizeof r->password == sizeof stored);
        std::memcpy(r->password, stored, sizeof stored);
        break;
    }
    case 'g':
        // A third letter separates "Mgt", the group key "Mgk" and the group file "Mgf".
        switch (getC()) {
        case 't':
            r->flags3 |= COMPOUND3_GT;
            break;
        case 'k':
            if (!expectChar('=')) return;
            r->groupKey[0] = fieldOr0();
            comma();
            r->groupKey[1] = fieldOr0();
            break;
        case 'f':
            readText(r->groupFile, int(sizeof r->groupFile));
            break;
        default:
            return refuseRecord();
        }
        break;
    case 'C':
        if (!expectChar('=')) return;
        r->flags2 |= COMPOUND2_CLOCK;
        readReal(&r->clock[0]);
        comma();
        readReal(&r->clock[1]);
        break;
    case 'i':
        return readSolverSettings(*r);
    case 'E':
        makeEnableTab(node);
        break;
    case 'B': {
        if (!expectChar('=')) return;
        // The four values are taken from the line before the slots are asked for, so they are
        // consumed even when the block turns out to hold no slot.
        int values[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (i) comma();
            values[i] = fieldOr0();
        }
        getNodeImageSlots(node, node->kind);
        if (heldImageSlots(node) == 0) return;
        setImageSlotGeometry(node, 0, values);
        break;
    }
    case 'b':
        getNodeImageSlots(node, node->kind);
        // The picture comes from the file the block's name gives.
        if (heldImageSlots(node) == 0 || !node->name) break;
        loadImageSlot(node, 0, node->name);
        break;
    default:
        return refuseRecord();
    }
}

// ---- Animate, light, line draw, bezel ----------------------------------------------

void writeAnimateRecords(Node *node) {
    auto *r = recordOf<AnimateRecord>(node);
    if (!r) return;
    filePrint("As=%d\n", int(node->imageCount));
    filePrint("Af=%d\n", int(r->leaveTrail));
}

// Both keys carry one integer, so it is read before the key is examined; an unknown key is passed
// over together with its value.
void readAnimateRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<AnimateRecord>(node);
    if (!r || node->kind != K_ANIMATE) return refuseRecord();
    int key = getC();
    if (!expectChar('=')) return;
    int v = fieldOr0();
    if (key == 's') {
        // The count never goes past the slots the block holds.
        int most = int(imageSlotCount(node->kind));
        // Clamped before the cast to 16 bits, where -1 would become 65535. With 4 slots a count of
        // 9 becomes 4 and -1 becomes 0.
        node->imageCount = uint16_t(v < 0 ? 0 : v > most ? most : v);
    } else if (key == 'f' && (v & 1)) {
        r->leaveTrail = 1;
    }
}

void writeLightRecords(Node *node) {
    auto *r = recordOf<LightRecord>(node);
    if (!r) return;
    // Colours are written as signed 32-bit numbers, so 0xFFFFFFFF appears as -1. The readers take
    // an int and cast it back to COLORREF, which restores the same bits; the other families here
    // do likewise.
    filePrint("Ll=%ld\nLg=%ld\nLh=%ld\n", long(int32_t(r->colors[0])), long(int32_t(r->colors[1])),
              long(int32_t(r->colors[2])));
    for (int i = 0; i < 3; ++i) {
        // Builds "L0=", "L1=" and "L2=", the keys that readLightRecord turns back into indexes of
        // sounds.
        char key[4] = {'L', char('0' + i), '=', 0};
        writeQuotedField(key, r->sounds[i], kSoundMax);
    }
    filePrint("Lb=%d\n", int(r->beep));
}

void readLightRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<LightRecord>(node);
    if (!r || node->kind != K_LIGHT) return refuseRecord();
    int key = getC();
    // The digit keys are handled first because a quoted text follows their '=', while the
    // remaining keys share the integer read below. The range test also bounds the index into
    // sounds.
    if (key >= '0' && key <= '2') {
        readText(r->sounds[key - '0'], kSoundMax + 1);
        return;
    }
    if (!expectChar('=')) return;
    int v = fieldOr0();
    switch (key) {
    case 'l':
        r->colors[0] = COLORREF(v);
        break;
    case 'g':
        r->colors[1] = COLORREF(v);
        break;
    case 'h':
        r->colors[2] = COLORREF(v);
        break;
    case 'b':
        r->beep = v;
        break;
    default:
        break;
    }
}

void writeLineDrawRecords(Node *node) {
    auto *r = recordOf<LineDrawRecord>(node);
    if (!r) return;
    filePrint("Ww=%d\nWs=%d\nWc=%ld\n", int(r->penWidth), int(r->penStyle),
              long(int32_t(r->penColor)));
}

// The width, style and colour are one integer each, so the value is read once and then stored by
// key; other keys are ignored.
void readLineDrawRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<LineDrawRecord>(node);
    if (!r || node->kind != K_LINE_DRAW) return refuseRecord();
    int key = getC();
    if (!expectChar('=')) return;
    int v = fieldOr0();
    if (key == 'w')
        r->penWidth = v;
    else if (key == 's')
        r->penStyle = v;
    else if (key == 'c')
        r->penColor = COLORREF(v);
}

void writeBezelRecords(Node *node) {
    auto *r = recordOf<BezelRecord>(node);
    if (!r) return;
    // "Zs" and "Zz" hold pairs. On reading, the first number of a pair is the value common to all
    // keys, and the second is fetched in the key's own case.
    filePrint("Zu=%d\nZc=%ld\nZs=%d,%d\nZz=%d,%d\n", int(r->solidColor),
              long(int32_t(r->colors[0])), int(r->width), int(r->height), int(r->zoom[0]),
              int(r->zoom[1]));
}

void readBezelRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<BezelRecord>(node);
    if (!r || node->kind != K_BEZEL) return refuseRecord();
    int key = getC();
    if (!expectChar('=')) return;
    int v = fieldOr0();
    switch (key) {
    case 'u':
        r->solidColor = v;
        break;
    case 'c':
        r->colors[0] = COLORREF(v);
        break;
    case 's':
        r->width = v;
        comma();
        r->height = fieldOr0();
        break;
    case 'z':
        r->zoom[0] = v;
        comma();
        r->zoom[1] = fieldOr0();
        break;
    default:
        break;
    }
}

// ---- Meter ---------------------------------------------------------------------------

void writeMeterRecords(Node *node) {
    auto *r = recordOf<MeterRecord>(node);
    if (!r) return;
    int n = int(node->inputs.count);
    if (n > 8) n = 8;
    filePrint("Tt=%d\n", int(r->style));
    for (int i = 0; i < n; ++i) {
        const SubMeter &m = r->meters[i];
        // The limits are written with %g, thus with six significant digits: 0.1234567 comes out as
        // 0.123457.
        filePrint("Tw=%d,%g,%g,", i, m.lower, m.upper);
        std::string label(m.label, strnlen(m.label, kMeterLabelMax));
        writeQuotedString(label.c_str(), kMeterLabelMax, 1);
    }
    for (int i = 0; i < n; ++i) {
        const SubMeter &m = r->meters[i];
        filePrint("Tc=%d,%ld\n", i, long(int32_t(m.color)));
        // A tick count of 0 is not written, so the value the block is created with applies when
        // the file is read.
        if (m.tickCount) filePrint("Tg=%d,%d\n", i, int(m.tickCount));
    }
    if (r->callbackSet)
        filePrint("Tl=%ld\nTL=%ld\n", long(r->callbackLow), long(r->callbackHigh));
}

void readMeterRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<MeterRecord>(node);
    if (!r || node->kind != K_METER) return refuseRecord();
    int key = getC();
    if (!expectChar('=')) return;
    if (key == 't') {
        r->style = uint8_t(fieldOr0());
        return;
    }
    // Either limit alone marks the callback as set. The other limit then keeps its earlier value
    // until its own record arrives.
    if (key == 'l' || key == 'L') {
        (key == 'l' ? r->callbackLow : r->callbackHigh) = fieldOr0();
        r->callbackSet = 1;
        return;
    }
    // Other keys leave here, before an index is read, so the last branch below can only mean 'w'.
    if (key != 'w' && key != 'c' && key != 'g') return;
    int index = fieldOr0();
    // An index past the eight channels goes to the first.
    if (index < 0 || index > 7) index = 0;
    SubMeter &m = r->meters[index];
    comma();
    if (key == 'c') {
        m.color = COLORREF(fieldOr0());
    } else if (key == 'g') {
        m.tickCount = fieldOr0();
    } else {
        readReal(&m.lower);
        comma();
        readReal(&m.upper);
        comma();
        // The label is read through a work buffer and cut to 64 characters plus the terminator; if
        // it cannot be read, the old label stays while the new limits are kept.
        std::string text(size_t(WORK_TEXT_SIZE), '\0');
        if (readQuotedString(text.data(), WORK_TEXT_SIZE - 1))
            std::snprintf(m.label, kMeterLabelMax + 1, "%s", text.c_str());
    }
}

// ---- Labels, displays, buttons ------------------------------------------------------

void readFont(LOGFONT &f) {
    if (!expectChar('=')) return;
    int v[7] = {};
    for (int i = 0; i < 7; ++i) {
        if (i) comma();
        v[i] = fieldOr0();
    }
    f.lfHeight = v[0];
    f.lfWidth = v[1];
    f.lfWeight = v[2];
    f.lfItalic = uint8_t(v[3]);
    f.lfUnderline = uint8_t(v[4]);
    f.lfStrikeOut = uint8_t(v[5]);
    f.lfPitchAndFamily = uint8_t(v[6]);
    comma();
    char face[sizeof f.lfFaceName] = {};
    // The buffer is zeroed and copied whole, so no tail of a longer earlier name is left behind
    // the new one.
    if (readQuotedString(face, int(sizeof face) - 1)) std::memcpy(f.lfFaceName, face, sizeof face);
    comma();
    f.lfCharSet = uint8_t(fieldOr0());
    comma();
    f.lfClipPrecision = uint8_t(fieldOr0());
}

// Colours and font are saved only when the label overrides them. Both colours are written
// together, since one flag covers the pair and reading either one sets it.
void writeLabelRecords(Node *node) {
    auto *r = recordOf<LabelRecord>(node);
    if (!r) return;
    if (r->overrideColors)
        filePrint("Ob=%ld\nOg=%ld\n", long(int32_t(r->textColor)), long(int32_t(r->backColor)));
    if (r->overrideFont) writeFontRecord(r->font);
}

// Bits of flags steer the output: 0x10 the display's own font, 0x02 and 0x04 the letters H and Z,
// and 0x08 a second number in "Oe". Flags 0x0E with 6 digits and 2 fraction digits give "OF=HZ"
// and "Oe=6,2".
void writeDisplayRecords(Node *node) {
    auto *r = recordOf<DisplayRecord>(node);
    if (!r) return;
    if (r->flags & 0x10) writeFontRecord(r->font);
    if (r->overrideColor)
        filePrint("Oc=%ld\nOd=%ld\n", long(int32_t(r->textColor)), long(int32_t(r->backColor)));
    if (r->flags & 0x06)
        filePrint("OF=%s%s\n", (r->flags & 0x02) ? "H" : "", (r->flags & 0x04) ? "Z" : "");
    if (r->flags & 0x08)
        filePrint("Oe=%d,%d\n", int(r->digits), int(r->fractionDigits));
    else
        filePrint("Oe=%d\n", int(r->digits));
    filePrint("Ox=%d\nOv=%d\n", int(r->roomForExponent), int(r->digitsSet));
}

void writeButtonRecords(Node *node) {
    auto *r = recordOf<ButtonRecord>(node);
    if (!r) return;
    filePrint("Os=%d\nOt=%d\n", int(r->stateCount), int(r->mode));
    for (int i = 0; i < kButtonTexts; ++i) {
        // Empty slots are skipped and the index is part of the key, so texts in slots 0 and 3 come
        // back in slots 0 and 3.
        if (!r->stateTexts[i]) continue;
        filePrint("On[%d]=", i);
        writeQuotedString(r->stateTexts[i], WORK_TEXT_SIZE - 1, 1);
    }
}

void readLabelO(Node *node, int key) {
    auto *r = recordOf<LabelRecord>(node);
    if (!r) return refuseRecord();
    if (key == 'f') {
        readFont(r->font);
        r->overrideFont = 1;
        // The handle belongs to the font just replaced. It is deleted and cleared together, so it
        // neither leaks nor goes on standing for the new font.
        if (r->fontHandle) {
            appServices().deleteGdiObject(r->fontHandle);
            r->fontHandle = nullptr;
        }
        return;
    }
    if (key != 'b' && key != 'g') return refuseRecord();
    if (!expectChar('=')) return;
    (key == 'b' ? r->textColor : r->backColor) = COLORREF(fieldOr0());
    r->overrideColors = 1;
}

void readDisplayO(Node *node, int key) {
    auto *r = recordOf<DisplayRecord>(node);
    if (!r) return refuseRecord();
    if (key == 'f') {
        readFont(r->font);
        r->flags |= 0x10;
        return;
    }
    // The test for 0 is needed because strchr finds the terminator of the list when it is asked
    // for 0.
    if (!key || !std::strchr("cdFexv", key)) return refuseRecord();
    if (!expectChar('=')) return;
    switch (key) {
    case 'c':
        r->textColor = COLORREF(fieldOr0());
        r->overrideColor = 1;
        break;
    case 'd':
        r->backColor = COLORREF(fieldOr0());
        r->overrideColor = 1;
        break;
    case 'F':
        // Takes the letters in either order and stops at the first other character, which stays
        // unread.
        for (;;) {
            int c = peekC();
            if (c == 'H')
                r->flags |= 0x02;
            else if (c == 'Z')
                r->flags |= 0x04;
            else
                break;
            getC();
        }
        break;
    case 'e':
        // The bit for the fraction digits is set only when a second number follows: "Oe=6,2" sets
        // it, while "Oe=6" leaves the flag and the fraction digits as they are.
        r->digits = fieldOr0();
        skipBlanks();
        if (peekC() == ',') {
            getC();
            r->fractionDigits = uint8_t(fieldOr0());
            r->flags |= 0x08;
        }
        break;
    case 'x':
        r->roomForExponent = fieldOr0();
        break;
    case 'v':
        r->digitsSet = fieldOr0();
        break;
    default:
        refuseRecord();
        break;
    }
}

void readButtonO(Node *node, int key) {
    auto *r = recordOf<ButtonRecord>(node);
    // A missing record goes to the refusal below, because r is tested together with the key here
    // and again there.
    if (r && key == 'n') {
        // "On[i]": the text of state i, one of the button's slots.
        if (!expectChar('[')) return;
        int index = fieldOr0();
        if (!expectChar(']') || !expectChar('=')) return;
        // Both ends are tested before the index is used; it comes straight from the file.
        if (index < 0 || index >= kButtonTexts) return refuseRecord();
        std::string text(size_t(WORK_TEXT_SIZE), '\0');
        if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return;
        // The record owns its state texts, so the old one is freed and a fresh copy takes its
        // place. This happens only after the new text has been read.
        gfreeIfSet(r->stateTexts[index]);
        r->stateTexts[index] = gstrdup(text.c_str());
        return;
    }
    if (!r || (key != 's' && key != 't')) return refuseRecord();
    if (!expectChar('=')) return;
    if (key == 't') {
        r->mode = fieldOr0();
        return;
    }
    // A state per slot at most; each state shows its slot's picture, as the
    // button's dialog sets it, so the pictures of states 2 and on are
    // shown and written back.
    r->stateCount = std::clamp(fieldOr0(), 0, kButtonTexts);
    // A state count of 3 gives 3 pictures; a count of 0 gives 2.
    node->imageCount = uint16_t(r->stateCount > 0 ? r->stateCount : 2);
    // The picture shown, and measured, is the state's.
    if (r->state >= 0 && r->state < node->imageCount) node->imageSlot = uint8_t(r->state);
}

// The letter 'O' is shared by four kinds, so the key letter is read here once and its meaning left
// to the reader of the block's kind.
void readORecord(int) {
    Node *node = getReadNode();
    int key = getC();
    switch (node->kind) {
    case K_LABEL:
        return readLabelO(node, key);
    case K_DISPLAY:
        return readDisplayO(node, key);
    case K_BUTTON:
        return readButtonO(node, key);
    case K_OLE_OBJECT:
        if (key == 'i') return keepOleItemRecord(node);
        return refuseRecord();
    default:
        return refuseRecord();
    }
}

// Declared ahead because readCRecord calls it, while its definition stands with the comment
// block's writer.
void readCommentRecord(Node *node);

// A label's C record is its name; a comment's is its text.
void readCRecord(int) {
    Node *node = getReadNode();
    if (node->kind == K_COMMENT) return readCommentRecord(node);
    if (node->kind != K_LABEL) return refuseRecord();
    if (!expectChar('=')) return;
    std::string text(size_t(WORK_TEXT_SIZE), '\0');
    if (readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) setNodeName(node, text.c_str());
}

// ---- Time stamp ------------------------------------------------------------------------

void writeTimeStampRecords(Node *node) {
    auto *r = recordOf<TimeStampRecord>(node);
    if (!r) return;
    if (r->pattern[0]) writeQuotedField("Sf=", r->pattern, int(sizeof r->pattern) - 1);
    if (r->flags & 1) putString("Ss\n");
    if (r->flags & 2) putString("Sr\n");
}

void readTimeStampRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<TimeStampRecord>(node);
    if (!r || node->kind != K_TIME_STAMP) return refuseRecord();
    switch (getC()) {
    case 'f':
        readText(r->pattern, int(sizeof r->pattern));
        break;
    case 's':
        r->flags |= 1;
        break;
    case 'r':
        r->flags |= 2;
        break;
    default:
        break;
    }
}

// ---- Spectrum display --------------------------------------------------------------------

constexpr int K_SPECTRUM = 123;

// The section count is held to 1 to 8 for writing, as the reader does, so the loop stays within
// the eight sections even if the record holds another number. The grid's colour and step are
// written only while the grid is on.
void writeSpectrumRecords(Node *node) {
    auto *r = recordOf<SpectrumDisplayRecord>(node);
    if (!r) return;
    int count = std::clamp<int>(r->sectionCount, 1, 8);
    filePrint("su=%g\nsl=%g\nsn=%d\n", r->upper, r->lower, count);
    for (int i = 0; i < count; ++i)
        filePrint("ss.%d=%ld,%g\n", i, long(int32_t(r->sections[i].color)), r->sections[i].fraction);
    if (r->flags & SPECTRUM_GRID)
        filePrint("sg\nsr=%ld\nst=%g\n", long(int32_t(r->gridColor)), r->gridStep);
    if (r->flags & SPECTRUM_PEAKS) filePrint("sp\n");
    filePrint("sm=%d\nsb=%ld\n", (r->flags & SPECTRUM_SMOOTH) ? 1 : 0, long(int32_t(r->background)));
}

void readSpectrumRecord(int) {
    Node *node = getReadNode();
    if (!node || node->kind != K_SPECTRUM) return refuseRecord();
    auto *r = recordOf<SpectrumDisplayRecord>(node);
    // Without the displays there is no record to fill: the line is passed over.
    if (!r) return;
    int key = getC();
    // "sg" and "sp" stand without '=' and so must be handled before it is expected.
    if (key == 'g' || key == 'p') {
        r->flags |= key == 'g' ? SPECTRUM_GRID : SPECTRUM_PEAKS;
        return;
    }
    // A section record has the form "ss.index=colour,fraction". Index, colour and fraction are all
    // read before the index is tested, so a section that is left out is still consumed.
    if (key == 's') {
        if (!expectChar('.')) return;
        int index = fieldOr0();
        if (!expectChar('=')) return;
        int colour = fieldOr0();
        comma();
        double fraction = 0;
        readReal(&fraction);
        // Sections past the eight are left out.
        if (index < 0 || index > 7) return;
        r->sections[index].color = COLORREF(colour);
        r->sections[index].fraction = fraction;
        return;
    }
    if (!expectChar('=')) return;
    switch (key) {
    case 'u': readReal(&r->upper); break;
    case 'l': readReal(&r->lower); break;
    case 'n': r->sectionCount = uint8_t(std::clamp(fieldOr0(), 1, 8)); break;
    case 'r': r->gridColor = COLORREF(fieldOr0()); break;
    case 't': readReal(&r->gridStep); break;
    case 'b': r->background = COLORREF(fieldOr0()); break;
    case 'm':
        // Unlike the grid and peaks flags this one is written in both states, so it is set or
        // cleared by the value.
        r->flags = uint8_t(fieldOr0() ? (r->flags | SPECTRUM_SMOOTH) : (r->flags & ~SPECTRUM_SMOOTH));
        break;
    default: break;
    }
}

// ---- Event log and event display -----------------------------------------------------

constexpr int K_EVENT_DISPLAY = 136;
constexpr int K_EVENT_LOG = 137;
constexpr int kLogFileNameMax = 1023;

int bit(uint8_t flags, int n) { return (flags >> n) & 1; }

// Three 0-or-1 integers into bits 0 to 2, the other bits kept.
uint8_t readThreeBits(uint8_t flags) {
    // Clears the three bits, then sets one for each non-zero value: flags 0x08 with "1,0,1" give
    // 0x0D. A missing value counts as 0.
    uint8_t out = uint8_t(flags & ~0x07);
    for (int i = 0; i < 3; ++i) {
        if (i) comma();
        if (fieldOr0()) out |= uint8_t(1u << i);
    }
    return out;
}

void writeEventLogRecords(Node *node) {
    auto *r = recordOf<EventLogBlockRecord>(node);
    if (!r) return;
    filePrint("aL=%d,%d,%d\n", bit(r->flags, 0), bit(r->flags, 1), bit(r->flags, 2));
}

void writeEventDisplayRecords(Node *node) {
    auto *r = recordOf<EventDisplayRecord>(node);
    if (!r) return;
    filePrint("aDa=%d,%d,%d\n", bit(r->flags, 0), bit(r->flags, 1), bit(r->flags, 2));
    if (r->flags & EVENT_SAVE_AT_END) filePrint("aDb\n");
    if (r->flags & EVENT_CLEAR_AT_START) filePrint("aDc\n");
    filePrint("aDd=");
    writeQuotedString(r->logFile ? r->logFile : "", kLogFileNameMax, 1);
    filePrint("aDe=%d,%d,%d,%d\n", int(r->widths[0]), int(r->widths[1]), int(r->widths[2]), int(r->widths[3]));
}

// The letter 'a' serves two kinds. The log block accepts only "aL", the display only "aD" followed
// by a third letter that chooses the setting.
void readEventRecord(int) {
    Node *node = getReadNode();
    if (!node || (node->kind != K_EVENT_LOG && node->kind != K_EVENT_DISPLAY)) return refuseRecord();
    int key = getC();
    if (node->kind == K_EVENT_LOG) {
        auto *r = recordOf<EventLogBlockRecord>(node);
        if (key != 'L' || !r) return refuseRecord();
        if (!expectChar('=')) return;
        r->flags = readThreeBits(r->flags);
        return;
    }
    auto *r = recordOf<EventDisplayRecord>(node);
    if (key != 'D' || !r) return refuseRecord();
    switch (getC()) {
    case 'a':
        // Written first: the flags "aDb" and "aDc" set come after it, so
        // a display saved without them does not keep the creation's
        // clear-at-start.
        if (expectChar('=')) r->flags = readThreeBits(uint8_t(r->flags & ~(EVENT_CLEAR_AT_START | EVENT_SAVE_AT_END)));
        break;
    case 'b': r->flags |= EVENT_SAVE_AT_END; break;
    case 'c': r->flags |= EVENT_CLEAR_AT_START; break;
    case 'd': {
        if (!expectChar('=')) break;
        // Static, so it is shared by successive calls and holds the last name read; it is emptied
        // first, and the record gets a copy of its own.
        static char name[kLogFileNameMax + 1];
        name[0] = 0;
        // A name that cannot be read counts as empty, and it still replaces the old one.
        if (!readQuotedString(name, kLogFileNameMax)) name[0] = 0;
        gfreeIfSet(r->logFile);
        r->logFile = gstrdup(name);
        break;
    }
    case 'e':
        if (!expectChar('=')) break;
        for (int i = 0; i < 4; ++i) {
            if (i) comma();
            r->widths[i] = fieldOr0();
        }
        break;
    default: break;
    }
}

// ---- Time delay --------------------------------------------------------------------------

constexpr uint8_t kDelayWideSlots = 0x08;

// Saves the delay line as one long record, and only for a checkpointed diagram with a filled ring.
// The order is capacity, length, delay, last time, slot interval, output value, then the stored
// values from oldest to newest.
void writeTimeDelayRecords(Node *node) {
    auto *r = recordOf<TimeDelayRecord>(node);
    if (!r || !simSettings.checkpointed || !r->ring || r->ringLength <= 0) return;
    if (r->flags & kDelayWideSlots) return; // complex slots are not checkpointed
    // The length is held to what the allocation really contains, counted in doubles: a ring of 80
    // bytes gives at most 10 values.
    int held = int(size_t(gsize(r->ring)) / sizeof(double));
    int length = r->ringLength < held ? r->ringLength : held;
    filePrint("tD=%d,%d,%.14g,%.14g,%.14g", int(r->ringCapacity), length, r->delay, r->lastTime,
              r->slotInterval);
    filePrint(",%.14g", node->output.v.d);
    const double *ring = static_cast<const double *>(r->ring);
    // The ring is unrolled starting behind the newest value. With length 4 and ringIndex 1 the
    // slots go out as 2, 3, 0, 1, so the newest is last. An index out of range counts as length -
    // 1, which starts the output at slot 0.
    int newest = r->ringIndex >= 0 && r->ringIndex < length ? r->ringIndex : length - 1;
    for (int k = 1; k <= length; ++k)
        filePrint(",%.14g", ring[(newest + k) % length]);
    putString("\n");
}

void readTimeDelayRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<TimeDelayRecord>(node);
    if (!r || node->kind != K_TIME_DELAY) return refuseRecord();
    if (getC() != 'D' || !expectChar('=')) return;
    int capacity = fieldOr0();
    comma();
    int count = fieldOr0();
    // Both numbers come from the file and decide the size of an allocation, so they are tested
    // before any arithmetic is done with them.
    if (capacity < 0 || count < 0 || capacity > MAX_DELAY_RECORD_VALUES ||
        count > MAX_DELAY_RECORD_VALUES) {
        readerNodeMessage(node, "Time delay record with %d values refused", count);
        return;
    }
    // A count beyond the buffer made for it reads no further than the buffer.
    if (count > capacity + 1) count = capacity + 1;
    double reals[4] = {};
    for (double &v : reals) {
        comma();
        readReal(&v);
    }
    // The new ring is filled before the old one is freed, so the block keeps its old ring when no
    // memory can be had.
    auto *ring = static_cast<double *>(galloc(unsigned(capacity + 1) * unsigned(sizeof(double))));
    if (!ring) return;
    int n = 0;
    while (n < count) {
        skipBlanks();
        // A list shorter than announced ends here; n counts the values really read and becomes the
        // length of the ring.
        if (peekC() != ',') break;
        getC();
        if (!readReal(&ring[n])) break;
        ++n;
    }
    gfreeIfSet(r->ring);
    r->ring = ring;
    r->ringCapacity = capacity;
    r->ringLength = n;
    // The values were written oldest first, so the newest is the last one read. This matches the
    // order writeTimeDelayRecords unrolls, and an empty ring uses index 0.
    r->ringIndex = n > 0 ? n - 1 : 0;
    r->delay = reals[0];
    r->lastTime = reals[1];
    r->slotInterval = reals[2];
    // The values just read are plain doubles, so the mark for wide slots must not survive from the
    // former ring.
    r->flags &= uint8_t(~kDelayWideSlots);
    node->output.v.d = reals[3];
    // Delay contents exist only in checkpointed diagrams, so reading one marks the whole diagram;
    // writing it again then includes the checkpoint data.
    simSettings.checkpointed = 1;
}

// ---- Comment ---------------------------------------------------------------------------

void writeCommentRecords(Node *node) {
    auto *r = recordOf<CommentRecord>(node);
    if (!r || !r->extraText || !r->extraText[0]) return;
    putString("C=");
    writeQuotedString(r->extraText, WORK_TEXT_SIZE - 1, 1);
}

void readCommentRecord(Node *node) {
    auto *r = recordOf<CommentRecord>(node);
    if (!r) return refuseRecord();
    if (!expectChar('=')) return;
    std::string text(size_t(WORK_TEXT_SIZE), '\0');
    if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return;
    // The record owns the text. The old one is released only after the new one has been read, so a
    // failed read keeps it.
    gfreeIfSet(r->extraText);
    r->extraText = gstrdup(text.c_str());
}

// ---- DDE ----------------------------------------------------------------------------------

constexpr uint8_t kDdeSeveralRows = 0x10;
constexpr uint8_t kDdeUpdateInterval = 0x40;
constexpr int kDdeTextRead = 64;
constexpr int kDdeTextWritten = 180;

// The text is bounded by its field's size first, in case the field has no terminator, and by the
// write limit after that.
void writeDdeText(const char *key, const char *text, size_t size) {
    putString(key);
    std::string t(text, strnlen(text, size));
    writeQuotedString(t.c_str(), kDdeTextWritten, 1);
}

void writeDdeRecords(Node *node) {
    auto *r = recordOf<DdeBlockRecord>(node);
    if (!r) return;
    filePrint("DDt=%g,%g\n", r->spareTime, r->dataTimeout);
    if (r->serverTopic[0]) writeDdeText("DDs=", r->serverTopic, sizeof r->serverTopic);
    writeDdeText("DDd=", r->sendItem, sizeof r->sendItem);
    writeDdeText("DDe=", r->receiveItem, sizeof r->receiveItem);
    filePrint("DDk=%d\n", int(r->severalColumns));
    // Bit 1 carries "Poke Data"; readers that know only bit 0 ignore it.
    filePrint("DDy=%d\n", ((r->flags & kDdeSeveralRows) ? 1 : 0) | (r->poke ? 2 : 0));
    // A dimension of 1 or less is not written, so a missing "DDf" means that the creation value
    // applies.
    if (r->outputDimension > 1) filePrint("DDf=%d\n", int(r->outputDimension));
    if (heldImageSlots(node) > 0) {
        const NodeImageSlot &slot = static_cast<NodeImageSlot *>(node->images)[0];
        if (slot.picture) writeQuotedField("DDm=", slot.path ? slot.path : "", kImagePathMax);
    }
    if (r->flags & kDdeUpdateInterval) filePrint("DDu=%g\n", r->updateInterval);
}

void readDdeRecord(Node *node) {
    auto *r = recordOf<DdeBlockRecord>(node);
    if (!r || !isDdeKind(node->kind)) return refuseRecord();
    int key = getC();
    if (!expectChar('=')) return;
    switch (key) {
    case 't':
        readReal(&r->spareTime);
        comma();
        readReal(&r->dataTimeout);
        break;
    case 's':
        readTextValue(r->serverTopic, kDdeTextRead + 1);
        break;
    case 'd':
        readTextValue(r->sendItem, kDdeTextRead + 1);
        break;
    case 'e':
        readTextValue(r->receiveItem, kDdeTextRead + 1);
        break;
    case 'p':
        readTextValue(r->item3, kDdeTextRead + 1);
        break;
    case 'q':
        readTextValue(r->item4, kDdeTextRead + 1);
        break;
    case 'k':
        r->severalColumns = fieldOr0();
        break;
    case 'y': {
        int v = fieldOr0();
        if (v & 1)
            r->flags |= kDdeSeveralRows;
        else
            r->flags &= uint8_t(~kDdeSeveralRows);
        // Both bits are set or cleared from the value, so 0 switches both settings off.
        r->poke = (v & 2) ? 1 : 0;
        break;
    }
    case 'f':
        r->outputDimension = fieldOr0();
        break;
    case 'u':
        // The flag goes with the value: writeDdeRecords saves the interval only when the flag is
        // set.
        r->flags |= kDdeUpdateInterval;
        readReal(&r->updateInterval);
        break;
    case 'm': {
        // The path is read first so that the text is consumed whatever becomes of the picture.
        char path[kImagePathMax + 1] = {};
        if (!readQuotedString(path, kImagePathMax)) return;
        getNodeImageSlots(node, node->kind);
        // The picture comes from the file the block's name gives.
        if (heldImageSlots(node) == 0) return;
        if (node->name && loadImageSlot(node, 0, node->name)) return;
        auto &slot = static_cast<NodeImageSlot *>(node->images)[0];
        // Reached when the block has no name or its picture could not be loaded: the slot then
        // keeps the path from the record.
        if (slot.path) std::snprintf(slot.path, kImagePathSize, "%s", path);
        break;
    }
    case 'n': {
        char name[kDdeTextRead + 1] = {};
        if (readQuotedString(name, kDdeTextRead)) setNodeName(node, name);
        break;
    }
    case 'b':
        // Allocated the first time the record is met and reused afterwards, always with room for
        // the longest text and its terminator.
        if (!r->text6) r->text6 = static_cast<char *>(galloc(kDdeTextWritten + 1));
        if (r->text6) readTextValue(r->text6, kDdeTextWritten + 1);
        break;
    default:
        break;
    }
}

// ---- Transfer function and state space ----------------------------------------------------

constexpr char kLinearOptionLetters[] = "cnthr";

// Delay and initial values are written for every block of the two kinds. When the matrices come
// from a file, "Xm" ends the output and the gain, polynomials and analysis data are left out.
// Otherwise the gain and numerator go ahead of the denominator, an order readLinearRecord relies
// on.
void writeLinearRecords(Node *node) {
    auto *r = recordOf<LinearBlockRecord>(node);
    if (!r) return;
    if (r->flags & LINEAR_DELAY) filePrint("XD=%.14g\n", r->delay);
    // An empty list would be written as "1" and come back as one.
    if (r->initial.count > 0) filePrint("Xi=%s\n", formatDoubleList(&r->initial));
    if (r->flags & LINEAR_FROM_FILE) {
        putString("Xm\n");
        return;
    }
    filePrint("Xg=%.14g\n", r->gain);
    filePrint("Xn=%s\n", formatDoubleList(&r->numerator));
    filePrint("Xd=%s\n", formatDoubleList(&r->denominator));
    if (r->zeros.count > 0) filePrint("Xz=%s\n", formatPairList(&r->zeros));
    if (r->poles.count > 0) filePrint("Xp=%s\n", formatPairList(&r->poles));
    if (simSettings.checkpointed && r->checkpoint.count > 0)
        filePrint("Xc=%s\n", formatDoubleList(&r->checkpoint));
    if (r->options & 0x1f) {
        char letters[8] = {};
        int n = 0;
        // Bit i stands for letter i of kLinearOptionLetters, so options 0x05 give "ct". Five
        // letters at most, so the zeroed buffer stays terminated.
        for (int i = 0; i < 5; ++i)
            if (r->options & (1 << i)) letters[n++] = kLinearOptionLetters[i];
        filePrint("XG=%s\n", letters);
    }
    const int32_t *k = r->analysisInts;
    const double *x = r->analysisReals;
    filePrint("XF=%d,%d,%d,%d,%g,%g,%g,%g,%g,%g", int(k[0]), int(k[1]), int(k[2]), int(k[3]),
              x[0], x[1], x[2], x[3], x[4], x[5]);
    // The IIR dialog's other choices follow once it has set them; a record
    // without them reads and writes as before.
    if (r->iirSpecMethod || r->iirRippleChoice || r->iirDecibels || r->iirEpsilon != 0 ||
        r->iirRipple != 0)
        filePrint(",%d,%d,%d,%.14g,%.14g", int(r->iirSpecMethod), int(r->iirRippleChoice),
                  int(r->iirDecibels), r->iirEpsilon, r->iirRipple);
    putString("\n");
    int rows = r->analysisTable ? r->analysisRows : 0;
    // The rows the allocation can hold, at four doubles each; a larger row count is cut to it so
    // that the loop stays inside the table.
    int held = r->analysisTable ? int(size_t(gsize(r->analysisTable)) / (4 * sizeof(double))) : 0;
    if (rows > held) rows = held;
    if (rows < 0) rows = 0;
    // Written even for 0 rows, where the reader drops the table the block had.
    filePrint("Xf=%d", rows);
    for (int i = 0; i < rows * 4; ++i)
        filePrint(",%g", r->analysisTable[i]);
    putString("\n");
}

std::string restOfLine() {
    std::string text;
    // The line end is only looked at and stays unread.
    for (int c; !isLineEnd(c = peekC());)
        text += char(getC());
    return text;
}

// A coefficient or pair list as written ("Xn=1 2 ") or as a quoted text
// ("Xn=\"1 2 \""), which other writers of the format use.
std::string listText() {
    std::string text = restOfLine();
    size_t at = text.find_first_not_of(" \t");
    // Without a quote as the first non-blank character the text is returned whole. For "1 2 " in
    // quotes the opening quote is at 0 and the closing one at 5, which leaves the four characters
    // between them. If the closing quote is missing, the rest of the line is taken.
    if (at == std::string::npos || text[at] != '"') return text;
    size_t end = text.find('"', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

void readAnalysisTable(Node *node, LinearBlockRecord *r) {
    int rows = fieldOr0();
    // Tested before the allocation size is computed from the number of rows.
    if (rows < 0 || rows > MAX_LINEAR_TABLE_ROWS) {
        readerNodeMessage(node, "Table record with %d rows refused", rows);
        return;
    }
    // Stays null for 0 rows, which then replaces and frees the old table. When the allocation
    // fails the old table and its row count are kept together.
    double *table = nullptr;
    if (rows > 0) {
        table = static_cast<double *>(galloc(unsigned(rows) * 4u * unsigned(sizeof(double))));
        if (!table) return;
    }
    for (int i = 0; i < rows * 4; ++i) {
        skipBlanks();
        if (peekC() != ',') break;
        getC();
        if (!readReal(&table[i])) break;
    }
    gfreeIfSet(r->analysisTable);
    r->analysisTable = table;
    r->analysisRows = rows;
}

void readLinearRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<LinearBlockRecord>(node);
    if (!r || (node->kind != K_TRANSFER_FUNCTION && node->kind != K_STATE_SPACE))
        return refuseRecord();
    int key = getC();
    if (key == 'm') {
        r->flags |= LINEAR_FROM_FILE;
        // "Xm" has no value: the hook, if one is installed, loads the matrices at once for this
        // block.
        if (auto load = modelHooks().loadStateSpaceMatrices) load(node);
        return;
    }
    if (!std::strchr("DigndzpcGFf", key) || key == 0) return refuseRecord();
    if (!expectChar('=')) return;
    switch (key) {
    case 'D':
        readReal(&r->delay);
        r->flags |= LINEAR_DELAY;
        break;
    case 'g':
        readReal(&r->gain);
        break;
    case 'i':
        parseCoefficients(listText().c_str(), &r->initial);
        break;
    case 'n':
        parseCoefficients(listText().c_str(), &r->numerator);
        break;
    case 'd':
        parseCoefficients(listText().c_str(), &r->denominator);
        // By now the record holds the gain and numerator as well, since the writer puts them
        // before "Xd". The state-space form is built here, at the last of the three.
        if (auto build = modelHooks().buildXferFuncStateSpace) build(node);
        break;
    case 'c':
        parseCoefficients(listText().c_str(), &r->checkpoint);
        break;
    case 'z':
        parsePairList(listText().c_str(), &r->zeros);
        break;
    case 'p':
        parsePairList(listText().c_str(), &r->poles);
        break;
    case 'G':
        for (;;) {
            const char *at = std::strchr(kLinearOptionLetters, peekC());
            // strchr also finds the terminator when the next character is 0; the second test ends
            // the loop in that case.
            if (!at || !*at) break;
            getC();
            r->options |= uint8_t(1 << (at - kLinearOptionLetters));
        }
        break;
    case 'F':
        for (int i = 0; i < 4; ++i) {
            if (i) comma();
            r->analysisInts[i] = fieldOr0();
        }
        for (double &v : r->analysisReals) {
            comma();
            readReal(&v);
        }
        // The five IIR values are optional as a group. A line that ends after the ten analysis
        // values leaves them untouched.
        if (nextValue()) {
            r->iirSpecMethod = fieldOr0();
            comma();
            r->iirRippleChoice = fieldOr0();
            comma();
            r->iirDecibels = fieldOr0() ? 1 : 0;
            comma();
            readReal(&r->iirEpsilon);
            comma();
            readReal(&r->iirRipple);
        }
        break;
    case 'f':
        readAnalysisTable(node, r);
        break;
    default:
        break;
    }
}

// ---- Real-time channels ------------------------------------------------------------------

void writeRtChannelRecords(Node *node) {
    auto *r = recordOf<RtChannelRecord>(node);
    if (!r) return;
    filePrint("Rc=%d,%d,%d,%d,%d,%d\n", int(r->channelClass), int(r->channel),
              int(r->muxSubchannel), int(r->board), int(r->reserved1), int(r->muxGain));
    // Copies bit 0x04 of flags into flags2 before saving, so writing changes the record: with
    // flags 0x04 and flags2 0x01 "Rf=5" is written. The reader carries the bit back into flags.
    r->flags2 = uint8_t((r->flags2 & ~0x04) | (r->flags & 0x04));
    if (r->flags2) filePrint("Rf=%d\n", int(r->flags2));
    // The type is signed but written as an unsigned byte: -1 goes out as 255 and the reader's cast
    // to int8_t makes it -1 again.
    if (r->channelType || r->spare || r->reserved0)
        filePrint("Ra=%d,%d,%d\n", int(uint8_t(r->channelType)), int(r->spare),
                  int(r->reserved0));
}

void readRtChannelRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<RtChannelRecord>(node);
    if (!r || (node->kind != K_RT_DATA_IN && node->kind != K_RT_DATA_OUT)) return refuseRecord();
    int key = getC();
    if (!key || !std::strchr("cfan", key)) return refuseRecord();
    if (!expectChar('=')) return;
    switch (key) {
    case 'c':
        r->channelClass = fieldOr0();
        comma();
        r->channel = fieldOr0();
        for (uint8_t *b : {&r->muxSubchannel, &r->board, &r->reserved1}) {
            // A shorter "Rc" record ends here, and the fields it does not give keep their values.
            if (!nextValue()) return;
            *b = uint8_t(fieldOr0());
        }
        if (nextValue()) r->muxGain = fieldOr0();
        break;
    case 'f':
        r->flags2 = uint8_t(fieldOr0());
        if (r->flags2 & 0x04) r->flags |= 0x04;
        break;
    case 'a':
        r->channelType = int8_t(fieldOr0());
        comma();
        r->spare = uint8_t(fieldOr0());
        comma();
        r->reserved0 = uint8_t(fieldOr0());
        break;
    case 'n': {
        std::string text(size_t(WORK_TEXT_SIZE), '\0');
        if (readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) {
            setNodeName(node, text.c_str());
            // Shares the node's own name text, no copy, so it must be taken after setNodeName and
            // must not be freed through the record.
            r->name = node->name;
        }
        break;
    }
    default:
        break;
    }
}

// ---- Embedded diagram ----------------------------------------------------------------

void writeEmbedRecords(Node *node) {
    auto *r = recordOf<EmbedRecord>(node);
    if (!r) return;
    // Bits 0 and 1 of flags, each written as 0 or 1, so both states are explicit in the file.
    filePrint("Ep=%d\n", int(r->flags & 1));
    filePrint("Er=%d\n", int((r->flags >> 1) & 1));
    writeQuotedField("En=", r->fileName, int(sizeof r->fileName) - 1);
    char password[sizeof r->password + 1] = {};
    std::memcpy(password, r->password, sizeof r->password);
    // Everything after this field is scrambled.
    writePasswordField("Es", password);
}

void readERecord(int letter) {
    Node *node = getReadNode();
    // Only the kind and the presence of a record are tested here, before the letter is passed on
    // to the embed reader.
    if (node->kind != K_EMBED || !node->typeRecord) return refuseRecord();
    readEmbedRecord(letter);
}

// ---- Family letters ----------------------------------------------------------------------

void readMRecord(int) {
    Node *node = getReadNode();
    if (node->kind != K_COMPOUND) return refuseRecord();
    readCompoundRecord(node);
}

// 'D' starts both the DDE records ("DD...") and the layout records; the
// layout reader takes everything but "DD".
void readDRecord(int letter) {
    if (peekC() == 'D') {
        getC();
        return readDdeRecord(getReadNode());
    }
    readLayoutRecord(letter);
}

void writeLayoutKindRecords(Node *node) {
    const char *layout = getKindLayout(node->kind);
    if (!layout || !node->typeRecord) return;
    // The layout describes how many bytes the writer will touch, so a smaller record is not
    // written. A kind given a layout needs a real allocation in typeRecord, because gsize is asked
    // for its size.
    if (size_t(gsize(node->typeRecord)) < size_t(getLayoutSize(layout))) return;
    writeRecordByLayout('D', layout, node->typeRecord);
}

// Chooses the writer by kind. Kinds without a case write nothing here; those in kKindLayouts are
// saved by writeLayoutKindRecords. A new family needs a case here and a reader letter in
// installTypeRecords.
void writeFamilyRecords(Node *node) {
    switch (node->kind) {
    case K_METER:
        writeMeterRecords(node);
        break;
    case K_SPECTRUM:
        writeSpectrumRecords(node);
        break;
    case K_EVENT_LOG:
        writeEventLogRecords(node);
        break;
    case K_EVENT_DISPLAY:
        writeEventDisplayRecords(node);
        break;
    case K_BEZEL:
        writeBezelRecords(node);
        break;
    case K_COMPOUND:
        writeCompoundRecords(node);
        break;
    case K_LINE_DRAW:
        writeLineDrawRecords(node);
        break;
    case K_LABEL:
        writeLabelRecords(node);
        break;
    case K_TIME_DELAY:
        writeTimeDelayRecords(node);
        break;
    case K_DISPLAY:
        writeDisplayRecords(node);
        break;
    case K_LIGHT:
        writeLightRecords(node);
        break;
    case K_ANIMATE:
        writeAnimateRecords(node);
        break;
    case K_BUTTON:
        writeButtonRecords(node);
        break;
    case K_TIME_STAMP:
        writeTimeStampRecords(node);
        break;
    case K_COMMENT:
        writeCommentRecords(node);
        break;
    case K_EMBED:
        writeEmbedRecords(node);
        break;
    case K_DDE:
    case K_DDE_RECEIVE:
    case K_DDE_SEND:
        writeDdeRecords(node);
        break;
    case K_TRANSFER_FUNCTION:
    case K_STATE_SPACE:
        writeLinearRecords(node);
        break;
    case K_SINUSOID:
        writeSinusoidRecords(node);
        break;
    case K_RT_DATA_IN:
    case K_RT_DATA_OUT:
        writeRtChannelRecords(node);
        break;
    case 73: // neuralNet
        writeNeuralNetRecords(node);
        break;
    case K_IMPORT:
    case K_EXPORT:
    case K_MAP:
        writeDataBlockRecords(node);
        break;
    default:
        break;
    }
}

} // namespace

// Each writer tests for itself whether the block concerns it, so one block can produce records
// from several of them. Pictures go first, ahead of the family's own records.
void writeTypeRecords(Node *node) {
    if (!node) return;
    writeImageRecords(node);
    writeFamilyRecords(node);
    writePlotRecords(node);
    writeLayoutKindRecords(node);
    writeBlockLayoutRecords(node);
    writeKeptRecords(node);
}

// Must run before a diagram is read or written with these records. The letters are case-sensitive:
// 'A', 'D', 'S' and 'T' belong to other readers than 'a', 'd', 's' and 't'. Letters shared by
// several kinds have one reader that looks at the block's kind.
void installTypeRecords() {
    diagramWriterHooks().writeTypeRecords = writeTypeRecords;
    for (const KindLayout &k : kKindLayouts)
        setKindLayout(k.kind, k.layout);
    setBlockRecordReader('A', readAnimateRecord);
    setBlockRecordReader('B', readImageRecord);
    setBlockRecordReader('C', readCRecord);
    setBlockRecordReader('D', readDRecord);
    setBlockRecordReader('E', readERecord);
    setBlockRecordReader('L', readLightRecord);
    setBlockRecordReader('M', readMRecord);
    setBlockRecordReader('O', readORecord);
    setBlockRecordReader('R', readRtChannelRecord);
    setBlockRecordReader('S', readTimeStampRecord);
    setBlockRecordReader('T', readMeterRecord);
    setBlockRecordReader('s', readSpectrumRecord);
    setBlockRecordReader('a', readEventRecord);
    setBlockRecordReader('W', readLineDrawRecord);
    setBlockRecordReader('X', readLinearRecord);
    setBlockRecordReader('Z', readBezelRecord);
    setBlockRecordReader('t', readTimeDelayRecord);
    setBlockRecordReader('d', readDataBlockRecord);
    setBlockRecordReader('U', readNeuralNetRecord);
}
