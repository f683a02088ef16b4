/*
 * Chooses the text drawn on a block's face and formats the numbers and times that appear there.
 * getNodeText switches on the block's kind and answers with a fixed label, a name or type name, a
 * formatted parameter, or text obtained through the model hooks or a plug-in's event. Several of
 * these paths write to the same per-thread buffers, so a caller has to use or copy one text before
 * asking for another on that thread. One precision flag sets both the printf format and the
 * default digits of display values.
 */
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/unit_table.h"
#include "tarnis32/model/variables.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Block events that give a plug-in block's face (WM_TNX_GET_BLOCK_NAME,
// WM_TNX_GET_BITMAP_NAME) are declared in tnuser.h.

constexpr int kMaxDisplayDigits = 32;

bool highPrecisionDisplay = false;
std::time_t lastNow = 0;
thread_local char textBuffer[512];
// Kept apart from textBuffer, so formatting a display value leaves a label held there intact.
thread_local char valueBuffer[512];
thread_local char timeBuffer[32];

const char *orEmpty(const char *text) {
    return text ? text : "";
}

const char *nameOrTypeName(const Node *node) {
    return node->name && *node->name ? node->name : getNodeTypeName(node);
}

// The file-name part of a path: after the last '\' or '/', else after a
// drive letter and colon.
const char *fileNamePart(const char *path) {
    // "C:\lib\a.dll" gives "a.dll", "c:a.dll" gives "a.dll", and "lib/" gives an empty text.
    const char *part = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') part = p + 1;
    // The drive test runs only while no separator has moved part. The cast matters because isalpha
    // is undefined for negative char values.
    if (part == path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        part = path + 2;
    return part;
}

const char *fileNameOrTypeName(const Node *node) {
    const char *part = node->name ? fileNamePart(node->name) : "";
    // A missing name and a path ending in a separator both arrive here as empty text and fall back
    // to the type name.
    return *part ? part : getNodeTypeName(node);
}

// The text a per-type record of the layers above gives the block.
const char *recordText(Node *node) {
    auto fn = modelHooks().recordFaceText;
    const char *text = fn ? fn(node) : nullptr;
    // Empty text becomes null, so callers have a single "no text" case to test.
    return text && *text ? text : nullptr;
}

const char *recordTextOr(Node *node, const char *fallback) {
    const char *text = recordText(node);
    return text ? text : fallback;
}

const char *copyText(const char *text) {
    std::snprintf(textBuffer, sizeof textBuffer, "%s", text);
    return textBuffer;
}

const char *formatParameter(double value) {
    std::snprintf(textBuffer, sizeof textBuffer, getNumberFormat(), value);
    return textBuffer;
}

double firstParameter(const Node *node) {
    return node->params && getNodeParamCount(node) > 0 ? node->params[0] : 0.0;
}

// The value a constant's face shows: as entered (and saved), before, during
// and after a run. The working half is not set until the blocks are
// initialised, and a paint may come while a run starts.
double shownParameter(const Node *node) {
    int n = node->params ? getNodeParamCount(node) : 0;
    if (n <= 0) return 0.0;
    // The working values take indexes 0 to n-1, so index n is the first value as entered:
    // params[2] for a block with two parameters.
    return node->params[n];
}

DisplayFormat defaultDisplayFormat() {
    DisplayFormat format{};
    format.digits = highPrecisionDisplay ? 14 : 6;
    return format;
}

void formatNumberText(char *buffer, size_t size, double value, const DisplayFormat &format) {
    // -1 makes formatNumber work out the decimals and drop trailing zeros: 2.5 at 6 digits gives
    // "2.5", but with two fixed decimals "2.50".
    int decimals = format.fixedFraction ? format.fractionDigits : -1;
    std::snprintf(buffer, size, "%s",
                  formatNumber(value, 1, format.digits, decimals, format.leadingZero));
}

// Whether text fits the block's width less its frame.
bool fitsFace(Node *node, const char *text) {
    AppServices &app = appServices();
    RECT extent{};
    app.measureNodeText(node, text, &extent);
    // The frame is taken off on both sides; a text exactly as wide as the remaining room still
    // fits.
    int room = node->rect.right - node->rect.left - 2 * app.getWindowBorder();
    return extent.right - extent.left <= room;
}

const char *displayText(Node *node) {
    const SIGNAL &cell = node->output;
    if (cell.type == T_STRING) return copyText(cell.v.s ? orEmpty(cell.v.s->text) : "");
    if (cell.type == T_COMPLEX_SCALAR) {
        char re[64], im[64];
        std::snprintf(re, sizeof re, getNumberFormat(), cell.v.d);
        std::snprintf(im, sizeof im, getNumberFormat(), cell.x.im);
        std::snprintf(textBuffer, sizeof textBuffer, "(%s,%s)", re, im);
        return textBuffer;
    }
    // Anything but a string or complex signal shows the block's first parameter, not the signal
    // cell.
    double value = firstParameter(node);
    DisplayFormat format = defaultDisplayFormat();
    if (auto fn = modelHooks().getDisplayFormat) fn(node, &format);
    if (format.hex) {
        // Out-of-range values must not reach the integer conversion.
        double whole = std::isfinite(value) ? std::fmax(std::fmin(value, 9e18), -9e18) : 0.0;
        // Drops the fraction and keeps the low 32 bits: 255.9 shows as 0xff and -1 as 0xffffffff.
        std::snprintf(textBuffer, sizeof textBuffer, "0x%x", unsigned(uint32_t(int64_t(whole))));
        return textBuffer;
    }
    // formatDisplayValue asks the hook for the format again; the copy fetched above only decides
    // on hex.
    return formatDisplayValue(node, value);
}

// A plug-in block's face: its own answer, its record's text, its name.
const char *dllText(Node *node) {
    auto params = reinterpret_cast<intptr_t>(node->params);
    auto *answer =
        reinterpret_cast<const char *>(userBlockEvent(node, WM_TNX_GET_BLOCK_NAME, 0, params));
    auto *picture =
        reinterpret_cast<const char *>(userBlockEvent(node, WM_TNX_GET_BITMAP_NAME, 0, params));
    // Runs before any return, so each request for the text also passes on the picture name, or
    // null when the plug-in gives none.
    if (auto load = modelHooks().loadNodePicture)
        load(node, picture && *picture ? picture : nullptr);
    if (answer && *answer) return copyText(answer);
    if (const char *text = recordText(node)) return text;
    return nameOrTypeName(node);
}

const char *dialogConstantText(Node *node) {
    if (node->text && *node->text)
        std::snprintf(textBuffer, sizeof textBuffer, "%s:%s", orEmpty(node->name), node->text);
    else {
        // A local buffer, because formatParameter would leave the number in textBuffer, and
        // snprintf must not read from the buffer it is writing.
        char value[64];
        std::snprintf(value, sizeof value, getNumberFormat(), shownParameter(node));
        std::snprintf(textBuffer, sizeof textBuffer, "%s:%s", orEmpty(node->name), value);
    }
    return textBuffer;
}

} // namespace

const char *getNodeTypeName(const Node *node) {
    return node && node->genInfo && node->genInfo->name ? node->genInfo->name : "";
}

const char *getNodeText(Node *node) {
    if (!node) return "";
    switch (node->kind) {
    case 9:
    case 10:
    case 11: {
        // Carries over the type name's parenthesised part: "abc(0)" gives "1/S(0)", and a name
        // without a parenthesis gives plain "1/S".
        const char *paren = std::strchr(getNodeTypeName(node), '(');
        std::snprintf(textBuffer, sizeof textBuffer, "1/S%s", orEmpty(paren));
        return textBuffer;
    }
    case 17:
        return recordTextOr(node, getNodeTypeName(node));
    case 23:
        return "1/Z";
    case 24:
        return "e-sTd";
    case 25:
        return "S&H";
    case 44:
        return "+";
    case 46:
        return displayText(node);
    case 57:
        return recordTextOr(node, getNodeTypeName(node));
    case 61:
    case 62:
        // Entered text wins over the number and is returned from the block itself, so the pointer
        // lasts only as long as that text.
        if (node->text && *node->text) return node->text;
        return formatParameter(shownParameter(node));
    case 69:
        return nowString();
    case 74:
        return formatParameter(firstParameter(node));
    case KIND_USER_DLL:
        return dllText(node);
    case 77:
    case 78:
    case 79:
        return recordTextOr(node, fileNameOrTypeName(node));
    case 7:
    case 8:
    case 56:
        return fileNameOrTypeName(node);
    case 80:
        return "V->S";
    case 81:
        return "S->V";
    case 97:
        return "[ ]X[ ]";
    case 99:
        return "[ ].[ ]";
    case 100:
        return "[]-1";
    case 101:
        return "[]T";
    case 105:
        return recordTextOr(node, unitConvertLabel(node));
    case 110:
        return dialogConstantText(node);
    case 111: {
        // The placeholder's text: the block is as wide as the type it names.
        static std::string typeName;
        // The name is returned by value, so it is kept in a static string; c_str() of a temporary
        // would dangle after the return.
        typeName = oleObjectTypeName(node);
        return typeName.c_str();
    }
    case 116:
        return recordTextOr(node, dialogTableCaption(node));
    case 16:
    case 21:
    case 50:
    case 51:
    case KIND_VARIABLE:
    case 86:
        return nameOrTypeName(node);
    // Unlike the group above, other kinds ignore the name given to the block.
    default:
        return getNodeTypeName(node);
    }
}

void setHighPrecisionDisplay(bool on) {
    highPrecisionDisplay = on;
}
bool isHighPrecisionDisplay() {
    return highPrecisionDisplay;
}

// Callers pass exactly one double, so each format must hold a single floating-point conversion.
const char *getNumberFormat() {
    return highPrecisionDisplay ? "%.14g" : "%.6g";
}

const char *formatDisplayValue(Node *node, double value) {
    DisplayFormat format = defaultDisplayFormat();
    // Without a block the default format stands and the width test below is skipped.
    if (auto fn = modelHooks().getDisplayFormat; fn && node) fn(node, &format);
    if (format.digits < 1) format.digits = 1;
    // The hook may set any count; this limit also keeps the '#' fill and its terminator inside
    // valueBuffer.
    if (format.digits > kMaxDisplayDigits) format.digits = kMaxDisplayDigits;
    if (format.fractionDigits < 0) format.fractionDigits = 0;
    if (format.fractionDigits > kMaxDisplayDigits) format.fractionDigits = kMaxDisplayDigits;
    formatNumberText(valueBuffer, sizeof valueBuffer, value, format);
    // A number too wide for the block becomes a row of '#', six for 6 digits, since a cut-off
    // number would read as a different value.
    if (node && !fitsFace(node, valueBuffer)) {
        std::memset(valueBuffer, '#', size_t(format.digits));
        valueBuffer[format.digits] = 0;
    }
    return valueBuffer;
}

const char *timeString(const std::time_t *time) {
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::time_t when = time ? *time : std::time(nullptr);
    std::tm local{};
    localtime_r(&when, &local);
    // Names are cut from the packed tables three letters at a time: weekday 2 starts at offset 6,
    // "Tue". tm_year counts from 1900.
    std::snprintf(timeBuffer, sizeof timeBuffer, "%.3s %.3s%3d %.2d:%.2d:%.2d %d",
                  days + 3 * local.tm_wday, months + 3 * local.tm_mon, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, 1900 + local.tm_year);
    return timeBuffer;
}

const char *nowString() {
    lastNow = std::time(nullptr);
    return timeString(&lastNow);
}
