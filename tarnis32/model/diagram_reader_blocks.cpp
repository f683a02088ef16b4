// The block records of the diagram reader ("N", in the current form and the
// old one), the name record of a block and the records of embedded-diagram
// blocks.
#include "tarnis32/model/diagram_reader.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include "platform/core/ini_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Bounds of positions and sizes read, in pixels and in grid cells.
constexpr int kMaxPixel = 1 << 24;
// Applies to pieces introduced by '*'; readPosition holds pixel pieces, introduced by '@', to
// kMaxPixel instead.
constexpr int kMaxGridCells = 1 << 16;
// Most values of a parameter list.
constexpr int kMaxParams = 30;

enum : uint8_t { NF2_FLAG_K = 0x20 };
// Kinds whose parameters the reader treats by kind.
enum {
    KIND_TIME_DELAY = 24,
    KIND_DISPLAY = 46,
    KIND_LIGHT = 47,
    KIND_BEZEL = 5,
    KIND_BUTTON = 57,
    KIND_SLIDER = 74,
    KIND_DIALOG_CONSTANT = 110,
};

// Gives 0 for NaN, infinities and values outside the int range, because converting such a double
// to int is undefined in C++. Fractions are cut towards zero, so 3.9 gives 3.
int toIntSafe(double value) {
    if (!std::isfinite(value) || value > 2147483647.0 || value < -2147483648.0) return 0;
    return int(value);
}

// Inputs go to the right and outputs to the left, except tabs whose side
// the kind fixes.
void flipSides(Node *node) {
    node->flags |= NF_SIDES_SWAPPED;
    // The first pass takes the outputs and the second the inputs. Each tab gets WF_SWAPPED, even
    // one whose side is fixed and stays where it is.
    for (int input = 0; input < 2; ++input) {
        List &tabs = input ? node->inputs : node->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            auto *wart = static_cast<Wart *>(tabs.items[i]);
            wart->flags |= WF_SWAPPED;
            if (!(wart->labelBits & WL_SIDE_FIXED))
                setWartSide(wart, input ? SIDE_RIGHT : SIDE_LEFT);
        }
    }
    // The tabs are placed once, after the loops, so that the placing sees the final side of each
    // one.
    appServices().placeNodeWarts(node);
}

// ---- Block records ---------------------------------------------------------------------

// What a block record gives before the block exists.
struct BlockRecord {
    // Id as written in the file. makeBlockFromRecord adds readerState.baseId to get the id in the
    // model.
    int fileId = 0;
    char typeName[65] = {};
    std::string text;
    // Number of entries of params in use, from 0 to kMaxParams; the entries after it stay 0.
    int paramCount = 0;
    double params[kMaxParams] = {};
    bool hasPosition = false;
    bool gridPosition = false;
    // Grid cells or file pixels as read; placeFromRecord turns them into canvas pixels in place.
    // They stay 0, 0 when the record has no position.
    int x = 0, y = 0;
    bool hasSize = false;
    int width = 0, height = 0;
    // -1 for both means not given, and makeNode is then passed -1 for each. checkTabCounts puts
    // them back to -1 when it refuses them.
    int inputs = -1, outputs = -1;
    std::string flags;
};

// The block text between '<' and '>' ('<' consumed); "\>" stands for '>'.
void readBlockText(BlockRecord &record) {
    for (;;) {
        int c = getC();
        if (c == -1 || c == 0) break;
        // Only a backslash directly before '>' is an escape and is dropped; before other
        // characters it stays in the text. So "a\>b>" gives "a>b", and "a\n>" keeps its backslash.
        if (c == '\\' && peekC() == '>')
            c = getC();
        else if (c == '>')
            break;
        // Text beyond the limit is still consumed but not stored, so that reading goes on after
        // the closing '>' and not in the middle of the text.
        if (record.text.size() < WORK_TEXT_SIZE - 1) record.text += char(c);
    }
}

// Skips to and including the ')' of a parameter list, or to the line end.
void skipToCloseParen() {
    // Peeks before it consumes, so a line end is left for the caller and the next record keeps its
    // start.
    for (int c = peekC(); !isLineEnd(c); c = peekC()) {
        getC();
        if (c == ')') return;
    }
}

// The parameter list after '(' (consumed).
void readParamList(BlockRecord &record) {
    // Fills params from left to right. "(1,,3)" gives 1, 0, 3, because an empty field counts as 0,
    // while "(1,)" gives only 1, because a ')' straight after a comma ends the list.
    for (;;) {
        int c = skipBlanks();
        if (c == ')') {
            getC();
            return;
        }
        if (isLineEnd(c)) return;
        double value = 0.0;
        if (c == ',') {
            // An empty field.
        } else if (c == '"') {
            // A quoted parameter is up to seven characters whose bytes are kept inside the double
            // itself. The buffer is zeroed first, so shorter texts are padded with zero bytes and
            // the eighth byte stays 0.
            char text[8] = {};
            readQuotedString(text, 7);
            std::memcpy(&value, text, sizeof value);
        } else if (!parseFloat(&value)) {
            skipToCloseParen();
            return;
        }
        // Tested after the value was parsed, so a list of exactly 30 values passes without a
        // message. With a 31st, the first 30 are kept and the rest is skipped up to the ')'.
        if (record.paramCount == kMaxParams) {
            readerDebug("Too many params in block");
            skipToCloseParen();
            return;
        }
        record.params[record.paramCount++] = value;
        c = skipBlanks();
        if (c == ',') {
            getC();
        } else {
            // Any other character is left unread; readBlockPieces takes it as the start of the
            // next piece.
            if (c == ')') getC();
            return;
        }
    }
}

// "%dx%d" after '@' or '*' (form): false when malformed (reported).
bool readPosition(int form, int *x, int *y) {
    int a = 0, b = 0;
    // The outputs are written only when both numbers and the 'x' were read. "@120x-40" gives 120
    // and -40; negative values are allowed here, and sizes are corrected by the caller.
    if (!readField(&a) || !expectChar('x') || !readField(&b)) return false;
    int limit = form == '*' ? kMaxGridCells : kMaxPixel;
    *x = std::clamp(a, -limit, limit);
    *y = std::clamp(b, -limit, limit);
    return true;
}

// The flag text between '<' and '>' ('<' consumed), at most 31 characters,
// ended by '>', a line end or the end of the file.
std::string readFlagText() {
    std::string text;
    for (int c = peekC(); c != -1 && c != '\n'; c = peekC()) {
        getC();
        if (c == '>') break;
        // One place less than BLOCK_FLAG_TEXT_SIZE is used; further characters are consumed and
        // dropped, so the closing '>' is still found.
        if (text.size() < BLOCK_FLAG_TEXT_SIZE - 1) text += char(c);
    }
    return text;
}

// The pieces after the type name: parameters or text, position, size, tab
// counts and flags. False when the record is malformed.
bool readBlockPieces(BlockRecord &record, bool oldForm) {
    // Each piece is optional but their order is fixed: c holds the first character not yet used,
    // and a test that does not match passes it on to the next one. "(2,3)@100x50#1,1<R>" gives two
    // parameters, a pixel position, one input, one output and the flag R.
    int c = getC();
    // In the old form a '<' at this place is no text; it fails the test for '.' below and the
    // record is refused.
    if (c == '<' && !oldForm) {
        readBlockText(record);
        c = getC();
    } else if (c == '(') {
        readParamList(record);
        c = getC();
    }
    if (oldForm) {
        // The old form gives the id after the parameters.
        if (c != '.') {
            reportBadInputChar(readerState.recordLine, c);
            return false;
        }
        // The record is given up when the id is missing, since without it the block could not be
        // given its place among the ids.
        if (!readField(&record.fileId)) {
            reportBadInputChar(readerState.recordLine, getC());
            return false;
        }
        c = getC();
    }
    // The first '@' or '*' piece is the position and the second the size, so a size can only be
    // given after a position. Each has its own unit: "@100x50*8x4" is a position in pixels and a
    // size in cells.
    if (c == '@' || c == '*') {
        record.hasPosition = true;
        record.gridPosition = c == '*';
        if (!readPosition(c, &record.x, &record.y)) return false;
        c = getC();
    }
    if (c == '@' || c == '*') {
        record.hasSize = true;
        bool grid = c == '*';
        if (!readPosition(c, &record.width, &record.height)) return false;
        if (grid) {
            // Cells are turned into pixels first, and the limits are then tested in pixels. A size
            // under 2 pixels becomes ten grid cells, and one larger than the screen becomes the
            // screen less 10 pixels.
            record.width = snapX(record.width);
            record.height = snapY(record.height);
            int screenWidth, screenHeight;
            getScreenSize(&screenWidth, &screenHeight);
            if (record.width < 2) record.width = 10 * gridCellWidth();
            if (record.width > screenWidth) record.width = screenWidth - 10;
            if (record.height < 2) record.height = 10 * gridCellHeight();
            if (record.height > screenHeight) record.height = screenHeight - 10;
        } else {
            // Clamped again after scaling, because scaling can carry a value that readPosition had
            // limited out of range; negative sizes become 0.
            record.width = std::clamp(scaleOrigX(record.width), 0, kMaxPixel);
            record.height = std::clamp(scaleOrigY(record.height), 0, kMaxPixel);
        }
        c = getC();
    }
    if (c == '#') {
        int inputs = 0, outputs = 0;
        if (!readField(&inputs) || !expectChar(',') || !readField(&outputs)) return false;
        // Stored only when both counts were read. Whether they suit the type is tested later by
        // checkTabCounts, once the type is known.
        record.inputs = inputs;
        record.outputs = outputs;
        c = getC();
    }
    if (c == '<') {
        record.flags = readFlagText();
        c = getC();
    }
    // The character that starts no piece, normally the line end, goes back to the input for
    // whoever reads next.
    ungetC(c);
    return true;
}

// Turns the position read into canvas pixels.
void placeFromRecord(BlockRecord &record) {
    // Must run once for each record and before makeNode, because it overwrites x and y with
    // pixels; a second call would scale them twice.
    if (!record.hasPosition) return;
    if (record.gridPosition) {
        int gx = record.x, gy = record.y;
        // Files up to version 2.0 can have their grid positions doubled by the profile setting
        // wantV2BlockRemap, which is off by default: cell 6,4 then becomes 12,8. Pixel positions
        // are not affected.
        if (readerState.fileVersion <= 2.0f &&
            programProfile().getInt("Tarnis", "wantV2BlockRemap", 0)) {
            gx *= 2;
            gy *= 2;
        }
        record.x = snapX(gx);
        record.y = snapY(gy);
    } else {
        record.x = scaleOrigX(record.x);
        record.y = scaleOrigY(record.y);
    }
    // Reached only for records with a position, so the last such block decides the setting.
    setGridPositions(record.gridPosition);
}

// The flags are parsed before the block is made, because member decides which group makeNode works
// in; the others are applied afterwards by applyFlags.
struct FlagEffects {
    bool member = false, enable = false, k = false, flip = false, unavailable = false;
    bool tagged = false;
    int dataType = -1; // -1: not given
    int radixPoint = 0, wordLength = 0;
    // True only for the '.' form of the format; radixPoint and wordLength mean nothing without it.
    bool scaledFormat = false;
};

// The decimal number at text[j] (an optional '-' first), j moved past it.
int intAt(const std::string &text, size_t &j) {
    // Without digits the result is 0 and only a '-' is passed over, so the caller cannot tell "T"
    // from "T0".
    bool negative = j < text.size() && text[j] == '-';
    if (negative) ++j;
    int64_t value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        // Digits stop counting once the value has reached 1000000, which keeps it below ten
        // million and within int. "12345678" gives 1234567, yet j still moves past the last digit.
        if (value < 1000000) value = value * 10 + (text[j] - '0');
        ++j;
    }
    return int(negative ? -value : value);
}

FlagEffects parseFlags(const std::string &text) {
    FlagEffects effects;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case 'M':
            effects.member = true;
            break;
        case 'c':
            effects.enable = true;
            break;
        case 'K':
            effects.k = true;
            break;
        case 'R':
            effects.flip = true;
            break;
        case 'U':
            effects.unavailable = true;
            break;
        case 'G':
            effects.tagged = true;
            break;
        // These are accepted without effect. A '\r' can get in because readFlagText stops only at
        // '>', '\n' or the end of the file.
        case 'C':
        case 'L':
        case '\r':
            break;
        case 'T': {
            size_t j = i + 1;
            effects.dataType = intAt(text, j);
            if (j < text.size() && text[j] == '@') {
                // The prefix ++ steps over the '@' and hands j itself to intAt, which then moves
                // it past the number; the separator below is handled the same way.
                int first = intAt(text, ++j);
                char separator = j < text.size() ? text[j] : 0;
                if (separator == '.' || separator == ',') {
                    int second = intAt(text, ++j);
                    if (separator == '.') {
                        effects.scaledFormat = true;
                        effects.radixPoint = first;
                        effects.wordLength = second;
                    }
                }
            }
            // j stands on the first character not used; the loop's own ++i must land there, hence
            // the minus one.
            i = j - 1;
            break;
        }
        default:
            reportBadToken("block flag");
            break;
        }
    }
    return effects;
}

void applyParams(Node *node, const BlockRecord &record) {
    // The values wait in readerState.pluginParams until readNameRecord passes them to the
    // initDllNode hook.
    if (node->kind == KIND_USER_DLL) {
        // Its parameter array exists once the name record has bound it.
        readerState.pluginParams.assign(record.params, record.params + record.paramCount);
        return;
    }
    int n = getNodeParamCount(node);
    if (!node->params || n <= 0) return;
    // node->params has to hold two runs of n values: the working ones first, then the saved ones
    // filled here. Only the kinds in the switch below also get working values or a state from
    // them.
    double *saved = node->params + n;
    // Each of the n saved values is written: values beyond n are ignored and missing ones become
    // 0. The second value of a time delay becomes 128 instead, so a record "(0.5)" gives it 0.5
    // and 128.
    for (int i = 0; i < n; ++i) {
        if (i < record.paramCount)
            saved[i] = record.params[i];
        else
            saved[i] = node->kind == KIND_TIME_DELAY && i == 1 ? 128.0 : 0.0;
    }
    switch (node->kind) {
    case KIND_DISPLAY:
        node->params[0] = saved[0];
        setNodeName(node, formatDisplayValue(node, saved[0]));
        break;
    case KIND_BUTTON:
        // The state is the low byte of the saved value: 1 gives 1 and 257 also gives 1. A value
        // that does not fit an int counts as 0.
        if (auto *button = static_cast<ButtonRecord *>(node->typeRecord))
            button->state = uint8_t(toIntSafe(saved[0]) & 0xFF);
        break;
    case KIND_SLIDER:
        node->params[0] = saved[0];
        break;
    case KIND_LIGHT:
        for (int i = 0; i < n; ++i)
            node->params[i] = saved[i];
        break;
    default:
        break;
    }
}

// An empty text leaves the node's own text alone. So do user DLL blocks and, in files up to
// version 5.0, dialog constants.
void applyText(Node *node, const BlockRecord &record) {
    if (node->kind == KIND_USER_DLL || record.text.empty()) return;
    if (readerState.fileVersion <= 5.0f && node->kind == KIND_DIALOG_CONSTANT) return;
    // The node owns its text as a separate heap copy, so the old one is released before the
    // pointer is replaced. The hook runs last, since it evaluates the node with the new text.
    gfreeIfSet(node->text);
    node->text = gstrdup(record.text.c_str());
    if (auto evaluate = diagramReaderHooks().evaluateNodeParams) evaluate(node);
}

void applyFlags(Node *node, const FlagEffects &flags, const char *typeName) {
    if (flags.enable) makeEnableTab(node);
    if (flags.k) node->flags2 |= NF2_FLAG_K;
    if (flags.flip) flipSides(node);
    if (flags.unavailable) node->flags2 |= NF2_MENU_DLL;
    if (flags.tagged) node->flags3 |= NF3_TAGGED;
    if (flags.dataType >= 0) {
        int type = flags.dataType;
        // A type out of range is replaced rather than refused, so a block with "T40" is still
        // read, as T_DOUBLE with a message.
        if (type < 0 || type > 23) {
            readerNodeMessage(node, "Unknown block datatype (%d) set to T_DOUBLE", type);
            type = T_DOUBLE;
        }
        setNodeDataType(node, type);
        node->output.type = uint8_t(type);
        if (type == T_SCALED_INT && flags.scaledFormat) {
            // The format lives in the cell of output 1 (the block's own
            // cell when it has no output).
            SIGNAL *cell = getOutputSignal(node, 1);
            if (!cell) cell = &node->output;
            cell->v.si.radixPoint = uint8_t(flags.radixPoint);
            cell->v.si.wordLength = uint8_t(flags.wordLength);
        }
    }
    // Only compounds of the plain compound type are turned into placeholders. That is also the
    // type makeBlockFromRecord falls back to for an unknown name, so an unknown block flagged 'U'
    // ends up here.
    if (flags.unavailable && node->kind == KIND_COMPOUND &&
        node->genInfo == getCompoundNodeType()) {
        readerDebug("Custom block %s not available", typeName);
        // The placeholder keeps no compound record.
        destroyTypeRecord(node);
        node->kind = KIND_UNAVAILABLE;
    }
}

// Tab counts of a record: the type's own (-1) when not given or refused.
void checkTabCounts(BlockRecord &record, const NodeGenInfo *type) {
    // Only both counts at -1 mean not given. "#-1,2" goes on to the test below and is refused with
    // a message.
    if (record.inputs == -1 && record.outputs == -1) return;
    if (record.inputs < 0 || record.outputs < 0 || record.inputs > MAX_READ_TAB_COUNT ||
        record.outputs > MAX_READ_TAB_COUNT ||
        !tabCountsFitType(type, record.inputs, record.outputs)) {
        readerMessage(MB_OK, "Bad connector counts #%d,%d for %s", record.inputs, record.outputs,
                      record.typeName);
        record.inputs = record.outputs = -1;
    }
}

// Makes the block of a complete record and makes it current.
void makeBlockFromRecord(BlockRecord &record) {
    // Cleared first, so that a record refused for its id leaves no current block from an earlier
    // record.
    readerState.current = nullptr;
    if (!checkFileId(record.fileId)) return;
    const NodeGenInfo *type = getNodeGenInfoFromName(record.typeName);
    bool unknown = !type;
    // A block of an unknown type is still made, as a compound that gets the type name as its own
    // name further down. Its id and place are thus kept.
    if (!type) type = getCompoundNodeType();
    checkTabCounts(record, type);
    FlagEffects flags = parseFlags(record.flags);
    placeFromRecord(record);

    List *group = getCurrentGroup();
    // A member block is made with no current group; the group is put back straight afterwards so
    // that the following records still go into it.
    if (flags.member) setCurrentGroup(nullptr);
    Node *node = makeNode(type, record.x, record.y, record.inputs, record.outputs);
    if (!flags.member && group && (node->flags & NF_IN_COMPOUND)) noteListedThisRead(group, node);
    setCurrentGroup(group);
    if (flags.member) {
        node->parent = nullptr;
        node->flags &= uint8_t(~NF_IN_COMPOUND);
    }

    // Added in 64 bits so that the sum cannot overflow. With baseId 100, file id 7 becomes 107.
    int64_t target = int64_t(readerState.baseId) + record.fileId;
    if (node->id != uint32_t(target)) {
        // A block already at the target id is not displaced; the new block then keeps the id
        // makeNode gave it.
        Node *occupant = nodeAtId(target);
        if (occupant && occupant != node)
            readerDebug("Block %d attempts to overwrite block %d", int(node->id), int(target));
        else
            moveNodeToId(node, unsigned(target));
    }
    // Counts ids as the file gives them, without baseId, and also when the move was refused.
    readerState.highestId = std::max(readerState.highestId, record.fileId);
    if (unknown) setNodeName(node, record.typeName);

    // Order matters: parameters go in before the text, so the evaluate hook called by applyText
    // finds them already filled, and the flags, which can change the node's kind, come last.
    applyParams(node, record);
    applyText(node, record);
    applyFlags(node, flags, record.typeName);
    if (record.hasSize)
        setNodeRect(node, node->rect.left, node->rect.top, record.width, record.height);
    if (node->kind == KIND_EMBED) readerState.hasEmbedded = true;
    setReadNode(node);
    appServices().updateProgress(int(node->id));
}

} // namespace

// Reads on from after the "N". The current form is like N.12="abc"(2,3)@100x50, the old one like
// N=abc(2,3).12@100x50 with the id behind the parameters. A malformed record makes no block and
// leaves readerState.current null.
void readBlockRecord() {
    BlockRecord record;
    readerState.current = nullptr;
    int c = getC();
    bool oldForm = c == '=';
    if (c == '.') {
        if (!readField(&record.fileId) || !expectChar('=')) return;
        c = peekC();
        if (c != '"') {
            if (c == '0') {
                getC();
                reportBadInputChar(readerState.recordLine, c);
            } else {
                readQuotedString(record.typeName, 64); // reports the bad text
                skipRestOfLine();
            }
            return;
        }
        readQuotedString(record.typeName, 64);
    } else if (oldForm) {
        // The type name runs up to '.' or '('.
        size_t n = 0;
        for (c = peekC(); c != '.' && c != '(' && !isLineEnd(c) && c != 0; c = peekC()) {
            getC();
            // Longer names are cut to 64 characters but consumed whole. The array starts zeroed
            // and has 65 places, so the name is always terminated.
            if (n < 64) record.typeName[n++] = char(c);
        }
    } else {
        reportBadInputChar(readerState.recordLine, c);
        return;
    }
    if (!readBlockPieces(record, oldForm)) return;
    makeBlockFromRecord(record);
}

// ---- Name record and the embedded-diagram records ---------------------------------

void readNameRecord() {
    // Works on readerState.current, so the block record has to come before its name record.
    Node *node = readerState.current;
    if (!expectChar('=')) return;
    std::string text(WORK_TEXT_SIZE, '\0');
    // A bare 0 means no name: the block keeps the one it has, and for a user DLL the hook below is
    // not called either.
    if (peekC() == '0') {
        getC();
        return;
    }
    if (!readQuotedString(text.data(), WORK_TEXT_SIZE - 1)) return;
    setNodeName(node, text.c_str());
    // The name is set before the hook runs, and the waiting parameters are cleared afterwards so
    // that they cannot reach the next DLL block.
    if (node->kind == KIND_USER_DLL) {
        readerState.recordCursor = readerState.recordBase = node->params;
        const std::vector<double> &params = readerState.pluginParams;
        if (auto init = diagramReaderHooks().initDllNode) init(node, int(params.size()), params.data());
        readerState.pluginParams.clear();
    }
    if (node->kind != KIND_BEZEL) updateNodeSize(node);
}

void readEmbedRecord(int) {
    Node *node = readerState.current;
    // Records for a block of another kind, or for one without its type record, are skipped as a
    // whole line.
    if (node->kind != KIND_EMBED || !node->typeRecord) {
        skipRestOfLine();
        return;
    }
    readerState.hasEmbedded = true;
    auto *embed = static_cast<EmbedRecord *>(node->typeRecord);
    if (std::strcmp(embed->password, kPasswordUnderConstruction) == 0) embed->password[0] = 0;
    int letter = getC();
    if (letter != 'p' && letter != 'r' && letter != 'n' && letter != 's') {
        // When the letter was itself the line end, the line is already consumed; skipping again
        // would swallow the next record.
        if (letter != '\n') skipRestOfLine();
        return;
    }
    if (!expectChar('=')) return;
    int value = 0;
    switch (letter) {
    case 'p':
        // Only the lowest bit of the number counts and the other flags are kept: p sets or clears
        // bit 0, r below bit 1. So "r=1" adds 2 to the flags and "r=0" takes it away.
        if (readField(&value)) embed->flags = (embed->flags & ~1u) | uint32_t(value & 1);
        break;
    case 'r':
        if (readField(&value)) embed->flags = (embed->flags & ~2u) | (uint32_t(value & 1) << 1);
        break;
    case 'n':
        if (peekC() == '0') {
            getC();
            embed->fileName[0] = 0;
        } else {
            readQuotedString(embed->fileName, int(sizeof embed->fileName) - 1);
        }
        break;
    case 's': {
        char stored[DIAGRAM_PASSWORD_FIELD_SIZE] = {};
        // When the field is malformed the password in the record stays as it was.
        if (!readPasswordField(stored, sizeof stored)) break;
        // The field holds a whole stored form.
        copyFieldText(embed->password, sizeof embed->password, stored);
        break;
    }
    }
}
