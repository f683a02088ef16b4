#include "tarnis32/model/type_records.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <string>

namespace {

// Kinds of the built-in families.
enum : int {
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
};

bool isDdeKind(int kind) {
    return kind == K_DDE || kind == K_DDE_RECEIVE || kind == K_DDE_SEND;
}

constexpr int kSoundMax = 63;
constexpr int kMeterLabelMax = 64;
constexpr int kImagePathMax = 255;

// Kinds whose records are saved by a fixed layout. The unit conversion and
// dialog table blocks keep smaller records than their layouts describe, so
// they are not saved this way until their records hold those fields.
struct KindLayout {
    int kind;
    const char *layout;
};
constexpr KindLayout kKindLayouts[] = {
    {K_HISTOGRAM, "bbIF[6]c[180]c[180]iII"},
    {K_BUFFER, "IF"},
    {K_DIALOG_CONSTANT, "iisF"},
};

template <class T> T *recordOf(Node *node) {
    return node && node->typeRecord && size_t(gsize(node->typeRecord)) >= sizeof(T)
               ? static_cast<T *>(node->typeRecord)
               : nullptr;
}

// The rest of a record that does not belong to the current block is passed
// over with a warning.
void refuseRecord() {
    reportBadToken("block record");
    if (getLastC() != '\n') skipRestOfLine();
}

// Reads the quoted text after the '=' into a field of n bytes (n - 1
// characters kept).
bool readTextValue(char *field, int n) {
    std::string text(size_t(WORK_TEXT_SIZE), '\0');
    if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return false;
    std::snprintf(field, size_t(n), "%s", text.c_str());
    return true;
}

// "=" and the quoted text, as readTextValue.
bool readText(char *field, int n) {
    return expectChar('=') && readTextValue(field, n);
}

int fieldOr0() {
    int v = 0;
    readField(&v);
    return v;
}

// Skips one ',' between values when it is there.
void comma() {
    skipBlanks();
    if (peekC() == ',') getC();
}

void writeQuotedField(const char *key, const char *text, int limit) {
    putString(key);
    std::string t(text, strnlen(text, size_t(limit)));
    writeQuotedString(t.c_str(), limit, 1);
}

// ---- Images -----------------------------------------------------------------------

bool showsImages(int kind) {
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
    if (held == 0 || !slots[0].picture) return;
    unsigned count = node->imageCount < held ? node->imageCount : held;
    if (count < 1) count = 1;
    for (unsigned i = 0; i < count; ++i) {
        const NodeImageSlot &slot = slots[i];
        if (!slot.picture) continue;
        filePrint("B=%u,", i);
        writeQuotedString(slot.path ? slot.path : "", kImagePathMax, 1);
        filePrint("BB=%u,%d,%d,%d,%d\n", i, int(slot.geometry[0]), int(slot.geometry[1]),
                  int(slot.geometry[2]), int(slot.geometry[3]));
    }
}

void readImageRecord(int) {
    Node *node = getReadNode();
    // "BF": the sinusoid's option keeps no field of its record yet.
    if (peekC() == 'F') return refuseRecord();
    bool geometry = peekC() == 'B';
    if (geometry) getC();
    if (!expectChar('=')) return;
    int slot = fieldOr0();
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

void writeCompoundRecords(Node *node) {
    auto *r = recordOf<CompoundRecord>(node);
    if (!r) return;
    writeScrollState("Ms", r->scroll);
}

void readCompoundRecord(Node *node) {
    auto *r = recordOf<CompoundRecord>(node);
    if (!r) return refuseRecord();
    if (getC() != 's' || !expectChar('=')) return;
    int v[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i) comma();
        v[i] = fieldOr0();
    }
    // The order written: hMax, hMin, hPos, vMax, vMin, vPos.
    r->scroll.hMax = int16_t(v[0]);
    r->scroll.hMin = int16_t(v[1]);
    r->scroll.hPos = int16_t(v[2]);
    r->scroll.vMax = int16_t(v[3]);
    r->scroll.vMin = int16_t(v[4]);
    r->scroll.vPos = int16_t(v[5]);
}

// ---- Animate, light, line draw, bezel ----------------------------------------------

void writeAnimateRecords(Node *node) {
    auto *r = recordOf<AnimateRecord>(node);
    if (!r) return;
    filePrint("As=%d\n", int(node->imageCount));
    filePrint("Af=%d\n", int(r->leaveTrail));
}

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
        node->imageCount = uint16_t(v < 0 ? 0 : v > most ? most : v);
    } else if (key == 'f' && (v & 1)) {
        r->leaveTrail = 1;
    }
}

void writeLightRecords(Node *node) {
    auto *r = recordOf<LightRecord>(node);
    if (!r) return;
    filePrint("Ll=%ld\nLg=%ld\nLh=%ld\n", long(int32_t(r->colors[0])), long(int32_t(r->colors[1])),
              long(int32_t(r->colors[2])));
    for (int i = 0; i < 3; ++i) {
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
    filePrint("Zu=%d\nZc=%ld\nZs=%d,%d\n", int(r->solidColor), long(int32_t(r->colors[0])),
              int(r->width), int(r->height));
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
    default:
        break; // "Zz": kept by no field of this record yet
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
        filePrint("Tw=%d,%.14g,%.14g,", i, m.lower, m.upper);
        std::string label(m.label, strnlen(m.label, kMeterLabelMax));
        writeQuotedString(label.c_str(), kMeterLabelMax, 1);
    }
    for (int i = 0; i < n; ++i) {
        const SubMeter &m = r->meters[i];
        filePrint("Tc=%d,%ld\n", i, long(int32_t(m.color)));
        if (m.scaleOffset) filePrint("Tg=%d,%d\n", i, int(m.scaleOffset));
    }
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
    if (key != 'w' && key != 'c' && key != 'g') return;
    int index = fieldOr0();
    // An index past the eight channels goes to the first.
    if (index < 0 || index > 7) index = 0;
    SubMeter &m = r->meters[index];
    comma();
    if (key == 'c') {
        m.color = COLORREF(fieldOr0());
    } else if (key == 'g') {
        m.scaleOffset = fieldOr0();
    } else {
        readReal(&m.lower);
        comma();
        readReal(&m.upper);
        comma();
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
    if (readQuotedString(face, int(sizeof face) - 1)) std::memcpy(f.lfFaceName, face, sizeof face);
    comma();
    f.lfCharSet = uint8_t(fieldOr0());
    comma();
    f.lfClipPrecision = uint8_t(fieldOr0());
}

void writeLabelRecords(Node *node) {
    auto *r = recordOf<LabelRecord>(node);
    if (!r) return;
    if (r->overrideColors)
        filePrint("Ob=%ld\nOg=%ld\n", long(int32_t(r->textColor)), long(int32_t(r->backColor)));
    if (r->overrideFont) writeFontRecord(r->font);
}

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
}

void readLabelO(Node *node, int key) {
    auto *r = recordOf<LabelRecord>(node);
    if (!r) return refuseRecord();
    if (key == 'f') {
        readFont(r->font);
        r->overrideFont = 1;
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
    if (!r || (key != 's' && key != 't')) return refuseRecord();
    if (!expectChar('=')) return;
    (key == 's' ? r->stateCount : r->mode) = fieldOr0();
}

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
    default:
        return refuseRecord();
    }
}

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

// ---- Time delay --------------------------------------------------------------------------

constexpr uint8_t kDelayWideSlots = 0x08;

void writeTimeDelayRecords(Node *node) {
    auto *r = recordOf<TimeDelayRecord>(node);
    if (!r || !simSettings.checkpointed || !r->ring || r->ringLength <= 0) return;
    if (r->flags & kDelayWideSlots) return; // complex slots are not checkpointed
    int held = int(size_t(gsize(r->ring)) / sizeof(double));
    int length = r->ringLength < held ? r->ringLength : held;
    filePrint("tD=%d,%d,%.14g,%.14g,%.14g", int(r->ringCapacity), length, r->delay, r->lastTime,
              r->slotInterval);
    filePrint(",%.14g", node->output.v.d);
    const double *ring = static_cast<const double *>(r->ring);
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
    auto *ring = static_cast<double *>(galloc(unsigned(capacity + 1) * unsigned(sizeof(double))));
    if (!ring) return;
    int n = 0;
    while (n < count) {
        skipBlanks();
        if (peekC() != ',') break;
        getC();
        if (!readReal(&ring[n])) break;
        ++n;
    }
    gfreeIfSet(r->ring);
    r->ring = ring;
    r->ringCapacity = capacity;
    r->ringLength = n;
    r->ringIndex = n > 0 ? n - 1 : 0;
    r->delay = reals[0];
    r->lastTime = reals[1];
    r->slotInterval = reals[2];
    r->flags &= uint8_t(~kDelayWideSlots);
    node->output.v.d = reals[3];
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
    gfreeIfSet(r->extraText);
    r->extraText = gstrdup(text.c_str());
}

// ---- DDE ----------------------------------------------------------------------------------

constexpr uint8_t kDdeSeveralRows = 0x10;
constexpr uint8_t kDdeUpdateInterval = 0x40;
constexpr int kDdeTextRead = 64;
constexpr int kDdeTextWritten = 180;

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
    filePrint("DDy=%d\n", (r->flags & kDdeSeveralRows) ? 1 : 0);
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
    case 'y':
        if (fieldOr0() & 1)
            r->flags |= kDdeSeveralRows;
        else
            r->flags &= uint8_t(~kDdeSeveralRows);
        break;
    case 'f':
        r->outputDimension = fieldOr0();
        break;
    case 'u':
        r->flags |= kDdeUpdateInterval;
        readReal(&r->updateInterval);
        break;
    case 'm': {
        char path[kImagePathMax + 1] = {};
        if (!readQuotedString(path, kImagePathMax)) return;
        getNodeImageSlots(node, node->kind);
        // The picture comes from the file the block's name gives.
        if (heldImageSlots(node) == 0) return;
        if (node->name && loadImageSlot(node, 0, node->name)) return;
        auto &slot = static_cast<NodeImageSlot *>(node->images)[0];
        if (slot.path) std::snprintf(slot.path, kImagePathSize, "%s", path);
        break;
    }
    case 'n': {
        char name[kDdeTextRead + 1] = {};
        if (readQuotedString(name, kDdeTextRead)) setNodeName(node, name);
        break;
    }
    default:
        break; // "DDb": kept by no field of this record yet
    }
}

// ---- Transfer function and state space ----------------------------------------------------

void writeLinearRecords(Node *node) {
    auto *r = recordOf<LinearBlockRecord>(node);
    if (!r) return;
    if (r->flags & LINEAR_FROM_FILE) {
        putString("Xm\n");
        return;
    }
    filePrint("Xg=%.14g\n", r->gain);
    filePrint("Xn=%s\n", formatDoubleList(&r->numerator));
    filePrint("Xd=%s\n", formatDoubleList(&r->denominator));
}

void readLinearRecord(int) {
    Node *node = getReadNode();
    auto *r = recordOf<LinearBlockRecord>(node);
    if (!r || (node->kind != K_TRANSFER_FUNCTION && node->kind != K_STATE_SPACE))
        return refuseRecord();
    int key = getC();
    if (key == 'm') {
        r->flags |= LINEAR_FROM_FILE;
        return;
    }
    if (key != 'g' && key != 'n' && key != 'd') return refuseRecord();
    if (!expectChar('=')) return;
    if (key == 'g') {
        readReal(&r->gain);
        return;
    }
    std::string text;
    for (int c; !isLineEnd(c = peekC());)
        text += char(getC());
    parseCoefficients(text.c_str(), key == 'n' ? &r->numerator : &r->denominator);
}

// ---- Embedded diagram ----------------------------------------------------------------

void writeEmbedRecords(Node *node) {
    auto *r = recordOf<EmbedRecord>(node);
    if (!r) return;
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
    if (size_t(gsize(node->typeRecord)) < size_t(getLayoutSize(layout))) return;
    writeRecordByLayout('D', layout, node->typeRecord);
}

void writeFamilyRecords(Node *node) {
    switch (node->kind) {
    case K_METER:
        writeMeterRecords(node);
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
    default:
        break;
    }
}

} // namespace

void writeTypeRecords(Node *node) {
    if (!node) return;
    writeImageRecords(node);
    writeFamilyRecords(node);
    writePlotRecords(node);
    writeLayoutKindRecords(node);
    writeBlockLayoutRecords(node);
}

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
    setBlockRecordReader('S', readTimeStampRecord);
    setBlockRecordReader('T', readMeterRecord);
    setBlockRecordReader('W', readLineDrawRecord);
    setBlockRecordReader('X', readLinearRecord);
    setBlockRecordReader('Z', readBezelRecord);
    setBlockRecordReader('t', readTimeDelayRecord);
}
