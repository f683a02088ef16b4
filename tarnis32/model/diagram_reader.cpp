// The diagram reader's main loop, its state and the helpers its parts
// share. The records are read in diagram_reader_blocks.cpp (blocks),
// diagram_reader_wiring.cpp (tabs, connections, members) and
// diagram_reader_settings.cpp (settings and add-on states).
#include "tarnis32/model/diagram_reader.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/damage_counts.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include "platform/core/ini_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

ReaderState readerState;

namespace {

// A file's block ids may run ahead of the blocks read so far (records in
// any order), but never so far that a stray number sizes the block list.
constexpr int kIdSlack = 1024;

bool newerVersionAccepted = false;
bool gridPositions = false;
int savedScreenWidth = 0;
int savedScreenHeight = 0;
bool extentKnown = false;
int extentWidth = 0;
int extentHeight = 0;
RecordReaderFn recordReaders[256] = {};
DiagramReaderHooks readerHooks;

// Letters of the block families whose records other parts read.
bool isBlockFamilyLetter(int c) {
    return c > 0 && c < 128 && std::strchr("ABCDEHLMORSTUWXZadhpst", c) != nullptr;
}

// The only records read while no block is current.
bool isTopLevelLetter(int c) {
    return c == 'P' || c == 'Q' || c == 'N' || c == 'f' || c == 'I' || c == 'G' || c == 'c' ||
           c == ';' || c == '\r' || c == '\n';
}

char printable(int c) {
    return c >= 32 && c < 127 ? char(c) : '?';
}

float currentFileVersion() {
    return readerState.fileVersion;
}

// ---- Messages ------------------------------------------------------------------

std::string prefix(bool withLine) {
    const char *file = getTokenFileName();
    int line = readerState.recordLine > 0 ? readerState.recordLine : getLineNumber();
    char text[400];
    if (file && *file) {
        if (withLine)
            std::snprintf(text, sizeof text, "%s: line %d: ", file, line);
        else
            std::snprintf(text, sizeof text, "%s: ", file);
    } else if (withLine) {
        std::snprintf(text, sizeof text, "Line %d: ", line);
    } else {
        text[0] = 0;
    }
    return text;
}

int vmessage(unsigned type, bool withLine, const char *format, va_list args) {
    char body[1024];
    std::vsnprintf(body, sizeof body, format, args);
    return showMessageText(type, (prefix(withLine) + body).c_str());
}

// ---- Dispatch -----------------------------------------------------------------------------

void readEndRecord() {
    // "cEOF" ends the read; other lines beginning with c are ignored.
    for (const char *rest = "EOF"; *rest; ++rest) {
        if (peekC() != *rest) {
            skipRestOfLine();
            return;
        }
        getC();
    }
    readerState.finished = true;
}

// Readers of the records whose first letter is all they need; 'n' and 'F'
// are sub-records of the current block ('F' is ignored).
struct RecordLetter {
    char letter;
    void (*read)();
};
// Records other than comments, over every read.
long recordsRead = 0;

constexpr RecordLetter kRecordLetters[] = {
    {';', skipRestOfLine},  {'P', readSettingsRecord}, {'Q', readAddonRecord},
    {'N', readBlockRecord}, {'f', readTabRecord},      {'I', readConnection},
    {'G', readMembers},     {'c', readEndRecord},      {'n', readNameRecord},
    {'F', skipRestOfLine},
};

void dispatchRecord(int c) {
    if (c == '\n' || c == '\r') return;
    if (c != ';') ++recordsRead;
    for (const RecordLetter &record : kRecordLetters)
        if (record.letter == c) return record.read();
    RecordReaderFn family = c > 0 && c < 256 ? recordReaders[c] : nullptr;
    if (!family && c == 'E') family = readEmbedRecord;
    if (family) return family(c);
    if (isBlockFamilyLetter(c)) reportBadToken("block record");
    skipRestOfLine();
}

// The character readers of the catalogue ask the reader for the version of
// the file being read while a read is under way.
struct VersionProviderScope {
    VersionProviderScope() { setFileVersionProvider(currentFileVersion); }
    ~VersionProviderScope() { setFileVersionProvider(nullptr); }
};

} // namespace

// ---- Blocks by id and the enable tab -------------------------------------------------

int idLimit() {
    return std::max(readerState.announcedBlocks, readerState.highestId) + kIdSlack;
}

// The block of a model id without the list's diagnostics: null for a gap or
// an id outside the list; 0 is the root compound.
Node *nodeAtId(int64_t id) {
    if (id == 0) return getRootCompound();
    List *nodes = getGlobalNodes();
    if (!nodes || id < 1 || id > int64_t(nodes->count)) return nullptr;
    return static_cast<Node *>(nodes->items[id - 1]);
}

// The block's enable tab, made when missing: an input tab taken out of the
// input list again, numbered 0.
Wart *makeEnableTab(Node *node) {
    if (node->enableWart) return node->enableWart;
    Wart *wart = makeWart(node, 1);
    removeListMember(&node->inputs, wart);
    wart->number = 0;
    wart->dataType = T_INT;
    wart->flags = uint8_t((wart->flags & ~WF_PLOT_TAB) | WF_ENABLE);
    node->enableWart = wart;
    updateNodeSize(node);
    return wart;
}

// ---- Shared parts ------------------------------------------------------------------

int skipBlanks() {
    int c = peekC();
    while (c == ' ' || c == '\t') {
        getC();
        c = peekC();
    }
    return c;
}

bool readField(int *out) {
    int c = skipBlanks();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        getC();
        c = peekC();
    }
    if (c < '0' || c > '9') {
        *out = 0;
        return false;
    }
    int64_t value = 0;
    while (c >= '0' && c <= '9') {
        getC();
        if (value < (int64_t(1) << 32)) value = value * 10 + (c - '0');
        c = peekC();
    }
    if (negative) value = -value;
    *out = int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    return true;
}

bool readReal(double *out) {
    *out = 0.0;
    int c = skipBlanks();
    if (isLineEnd(c) || c == 0) return false;
    return parseFloat(out) != 0;
}

bool nextInt(int *out) {
    if (skipBlanks() != ',') return false;
    getC();
    return readField(out);
}

bool nextReal(double *out) {
    if (skipBlanks() != ',') return false;
    getC();
    return readReal(out);
}

bool expectChar(int want) {
    int c = getC();
    if (c == want) return true;
    reportBadInputChar(readerState.recordLine, c);
    return false;
}

void copyFieldText(char *out, size_t size, const char *text) {
    if (!out || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

void skipRestOfLine() {
    skipLine();
}

int readerMessage(unsigned type, const char *format, ...) {
    noteDiagramDamage();
    va_list args;
    va_start(args, format);
    int answer = vmessage(type, true, format, args);
    va_end(args);
    return answer;
}

int readerDebug(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int answer = vmessage(MB_ABORTRETRYIGNORE, true, format, args);
    va_end(args);
    if (answer == IDABORT) readerState.abandoned = true;
    return answer;
}

int readerNodeMessage(Node *node, const char *format, ...) {
    noteDiagramDamage();
    if (node && (node->flags & NF_ERROR)) return IDIGNORE;
    if (node) setNodeErr(node);
    va_list args;
    va_start(args, format);
    int answer = vmessage(MB_OK, true, format, args);
    va_end(args);
    return answer;
}

bool checkFileId(int fileId) {
    if (fileId >= 1 && fileId <= idLimit()) return true;
    readerMessage(MB_OK, "Bad block id %d", fileId);
    return false;
}

Node *findReadNode(int fileId) {
    if (!checkFileId(fileId)) return nullptr;
    return nodeAtId(int64_t(readerState.baseId) + fileId);
}

// ---- Interface --------------------------------------------------------------------------

void reportBadInputChar(int line, int c) {
    noteDiagramDamage();
    const char *file = getTokenFileName();
    char text[512];
    if (file && *file)
        std::snprintf(text, sizeof text, "%s: Line %d: Bad input char '%c' (%d)!", file, line,
                      printable(c), c);
    else
        std::snprintf(text, sizeof text, "Line %d: Bad input char '%c' (%d)!", line, printable(c),
                      c);
    showMessageText(MB_OK, text);
    if (c != '\n' && c != -1) skipRestOfLine();
}

int readDiagram(int mode, int *hasEmbedded, Node *embeddingBlock) {
    Node *current = readerState.current;
    void *cursor = readerState.recordCursor;
    void *base = readerState.recordBase;
    readerState = ReaderState{};
    // A read nested in another (an embedded diagram) prunes only its own moves.
    auto outerMoved = takeMovedMembers();
    beginListedThisRead();
    readerState.mode = mode;
    readerState.current = current;
    readerState.recordCursor = cursor;
    readerState.recordBase = base;
    readerState.embeddingBlock = embeddingBlock;
    readerState.baseId = getCurrentNodeCount();
    readerState.topLevel = getCurrentCompound() ? getCurrentCompound() : getRootCompound();

    VersionProviderScope versionScope;
    // Grid positions are in cells of the canvas font, as the writer divides
    // them.
    setGridCellSize(gridCellWidth(), gridCellHeight());
    resetBadTokenCount();
    beginConnectorClassMap(1000);
    List *group = getCurrentGroup();
    FileSlot *slot = getFileSlot(0);
    bool slotWasOpen = slot && (slot->flags & FSF_OPEN);

    if (mode != READ_INTO_NODE && peekC() != ';') {
        readerState.recordLine = 1;
        readerDebug("This does not appear to be a %s file. Continue?", getProductName());
    }
    while (!readerState.abandoned) {
        int c = getC();
        if (c == -1 || c == 0) break;
        readerState.recordLine = getLineNumber() - (c == '\n' ? 1 : 0);
        if (!readerState.current && !isTopLevelLetter(c)) {
            if (c > '9' && c != '=')
                readerDebug("Unexpected character in Tarnis diagram file (%c).", printable(c));
            skipRestOfLine();
            continue;
        }
        dispatchRecord(c);
        if (readerState.finished) break;
    }
    pruneMovedMembers();
    for (auto &moved : outerMoved) noteMovedMember(moved.first, moved.second);
    endListedThisRead();
    setCurrentGroup(group);
    // A panic inside the read closes every file: the read was aborted.
    if (slotWasOpen && !(slot->flags & FSF_OPEN)) readerState.abandoned = true;
    if (hasEmbedded) *hasEmbedded = readerState.hasEmbedded ? 1 : 0;
    return readerState.abandoned ? 0 : 1;
}

void setReadNode(Node *node) {
    readerState.current = node;
    if (node && node->kind != KIND_USER_DLL)
        readerState.recordCursor = readerState.recordBase = node->typeRecord;
    else if (!node)
        readerState.recordCursor = readerState.recordBase = nullptr;
}

Node *getReadNode() {
    return readerState.current;
}

void clearReadNodeRecord() {
    readerState.recordCursor = readerState.recordBase = nullptr;
}

void *getReadRecordCursor() {
    return readerState.recordCursor;
}
void *getReadRecordBase() {
    return readerState.recordBase;
}
void setReadRecordCursor(void *cursor, void *base) {
    readerState.recordCursor = cursor;
    readerState.recordBase = base;
}

int getReadBaseId() {
    return readerState.baseId;
}

long getRecordsReadCount() {
    return recordsRead;
}

float getReadFileVersion() {
    return readerState.fileVersion;
}

void forgetNewerVersionAccepted() {
    newerVersionAccepted = false;
}
bool &newerFileVersionAccepted() {
    return newerVersionAccepted;
}

void getDiagramExtent(int *width, int *height) {
    if (!extentKnown) {
        extentKnown = true;
        extentWidth = extentHeight = 0;
        if (auto extent = diagramReaderHooks().getCanvasExtent) extent(&extentWidth, &extentHeight);
    }
    *width = extentWidth;
    *height = extentHeight;
}

void setDiagramExtent(int width, int height) {
    extentKnown = true;
    extentWidth = width;
    extentHeight = height;
}

bool getGridPositions() {
    return gridPositions;
}
void setGridPositions(bool grid) {
    gridPositions = grid;
}

void getSavedScreenSize(int *width, int *height) {
    *width = savedScreenWidth;
    *height = savedScreenHeight;
}

void setSavedScreenSize(int width, int height) {
    savedScreenWidth = width;
    savedScreenHeight = height;
}

void setBlockRecordReader(int letter, RecordReaderFn fn) {
    if (letter > 0 && letter < 256) recordReaders[letter] = fn;
}

DiagramReaderHooks &diagramReaderHooks() {
    return readerHooks;
}

void getScreenSize(int *width, int *height) {
    *width = 1280;
    *height = 1024;
    if (auto size = diagramReaderHooks().getScreenSize) size(width, height);
}
