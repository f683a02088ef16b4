/*
 * Writes a block diagram as text records into the current output file. A header of settings comes
 * first, then one N record group per block, then the member lists, tab attributes and connections,
 * so that blocks are described before anything refers to them by id. writeDiagram does this for
 * the whole diagram, writeNodeList for a chosen list, which it renumbers for the duration. The
 * list mode lives in file-level state that the block and connection writers consult, and layers
 * above supply their own records through a shared table of hooks. saveDiagramFile wraps the
 * whole-diagram path in a temporary file that replaces the target only once it is complete.
 */
#include "tarnis32/model/diagram_writer.h"

#include "platform/core/file_io.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/matrix_size_hints.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/variables.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

namespace {

// Kinds the writer treats specially.
enum : int {
    KIND_COMMENT = 4,
    KIND_BEZEL = 5,
    KIND_HISTOGRAM = 6,
    KIND_BUTTON = 57,
    KIND_SLIDER = 74,
    KIND_PLOT3D = 106,
    KIND_VIDEO = 108,
    KIND_SPECTRUM_DISPLAY = 123,
    KIND_ANIMATION3D = 129,
    KIND_EVENT_DISPLAY = 136,
};

// Bit 5 of a block's flags 2, kept through files as the letter K.
constexpr uint8_t kFlags2K = 0x20;
// formatParamText stops after this many values, so a block with 35 parameters has its first 30
// written.
constexpr int kMaxFileParams = 30;
constexpr int kTypeNameMax = 64;
constexpr int kLabelMax = 64;
constexpr int kTextMax = WORK_TEXT_SIZE - 1;
// (WM_TNX_GET_PARAM_DESC, the block event asking a plug-in for its parameter
// layout string, is declared in tnuser.h.)

// The list being written in list-writing mode, and the blocks it holds
// directly; null outside that mode.
const List *writtenList = nullptr;
// Holds only the top blocks of the list; deeper ones are found by walking up their parents in
// inWrittenTree. It means something only while writtenList is set, and both are set and cleared
// together in writeNodeList.
std::unordered_set<const Node *> writtenTops;
// Read by both the header, which then leaves out the class table, and the tab attributes, which
// then carry names instead of numbers. It has to keep one value for a whole file, or tabs would
// refer to class numbers the file does not define.
bool classesByName = false;

// ---- Numbers ----------------------------------------------------------------

// One real in the C form with printf's %.<precision>g, whatever the
// locale; infinities and NaN in the spellings the reader takes.
struct RealText {
    // The longest result at 14 digits has a sign, 14 digits, a point and an exponent such as
    // e-308, 21 characters in all, so 40 leaves ample room.
    char text[40];
};

RealText real(double value, int precision) {
    RealText out{};
    // Handled apart from to_chars, so that the sign or payload of a NaN never reaches the file.
    if (std::isnan(value)) {
        std::strcpy(out.text, "nan");
    } else if (std::isinf(value)) {
        std::strcpy(out.text, value < 0 ? "-inf" : "inf");
    } else {
        // to_chars ignores the locale but writes no terminator, so one byte is held back for the
        // zero stored at result.ptr.
        auto result = std::to_chars(out.text, out.text + sizeof out.text - 1, value,
                                    std::chars_format::general, precision);
        *result.ptr = 0;
    }
    return out;
}

// The text lives inside the returned object. Using r14(x).text as an argument works because the
// temporary lasts until the end of that statement; keeping the pointer any longer would leave it
// dangling.
RealText r14(double value) {
    return real(value, 14);
}
// Six significant digits, for settings that need no more: 0.1234567 is written as 0.123457.
RealText r6(double value) {
    return real(value, 6);
}

// ---- Small helpers -------------------------------------------------------------

Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}
Wart *wartAt(const List *list, uint32_t i) {
    return static_cast<Wart *>(list->items[i]);
}

bool isPluginBlock(const Node *node) {
    return node->kind == KIND_USER_DLL || node->kind == KIND_MENU_DLL;
}

// True for a row of the user-block table (plug-in blocks from a menu).
bool isUserRow(const NodeGenInfo *row) {
    NodeGenInfo *table = getUserBlockTable();
    // A row belongs to the table when its address lies inside the array, so no flag in the row is
    // needed. A null row or a missing table gives false.
    return table && row >= table && row < table + getUserBlockCount();
}

// The name the reader looks the type up by: a user row by its
// "library.function" name.
const char *typeNameForFile(const Node *node) {
    if (isUserRow(node->genInfo))
        if (auto fn = modelHooks().getUserBlockDllFuncName)
            if (const char *name = fn(node->genInfo)) return name;
    // Also reached for a user row when the hook is unset or returns null, so a name is still
    // looked up for the record.
    return getNodeTypeName(node);
}

// In list-writing mode: the block is one of the list or lies inside one.
bool inWrittenTree(const Node *node) {
    // Starts with the block itself, so a top block of the list counts as inside. The walk ends at
    // a block without a parent.
    for (const Node *at = node; at; at = at->parent)
        if (writtenTops.count(at)) return true;
    return false;
}

bool isTemporaryPlot(const Node *node) {
    // The kind is tested before the cast, since typeRecord points to a different structure for
    // each kind.
    if (node->kind != KIND_PLOT) return false;
    auto *plot = static_cast<const PlotRecord *>(node->typeRecord);
    return plot && (plot->axisFlags & PLOT_AXIS_ANALYSIS);
}

// Blocks whose records the file leaves out: its connections and tab
// attributes go with them, so no record names a block the file lacks.
bool isLeftOut(const Node *node) {
    return (node->flags3 & NF3_REMOVED) || isTemporaryPlot(node);
}

bool belongsToEmbeddedFile(const Node *node) {
    return node->flags & NF_EMBEDDED;
}

char sideLetter(const Wart *wart) {
    return wart->flags & WF_INPUT ? 'i' : 'o';
}

// ---- Header pieces ---------------------------------------------------------------

void writeQuotedRecord(const char *key, const char *text, int limit) {
    putString(key);
    // The last argument is 1 where the string ends its record and 0 where more fields follow on
    // the same line; callers that pass 0 write the line end themselves.
    writeQuotedString(text, limit, 1);
}

// With an embedding block the three texts come from the hook alone. If it is unset they stay null
// and no record is written, rather than the outer diagram's title and author slipping into the
// embedded one.
void writeInfoTexts(Node *embeddingBlock) {
    const char *title = simSettings.title;
    const char *comment = simSettings.comment;
    const char *author = simSettings.author;
    if (embeddingBlock) {
        EmbedHeaderTexts texts{};
        if (auto fn = diagramWriterHooks().getEmbedHeaderTexts) fn(embeddingBlock, &texts);
        title = texts.title;
        comment = texts.comment;
        author = texts.author;
    }
    if (title && title[0]) writeQuotedRecord("POt=", title, SIM_TITLE_LENGTH);
    if (comment && comment[0]) writeQuotedRecord("POc=", comment, kTextMax + 1);
    if (author && author[0]) writeQuotedRecord("POa=", author, SIM_AUTHOR_LENGTH);
}

void writePassword() {
    const DiagramProtection &protection = diagramProtection();
    const char *password = protection.password;
    // Leaves before the Pl record as well, so Pl appears only in a file that also has Pw.
    if (!password[0] || std::strcmp(password, kPasswordUnderConstruction) == 0) return;
    writePasswordField("Pw", password);
    filePrint("Pl=%d\n", protection.isProtected ? 1 : 0);
}

void writeTimes() {
    const SimSettings &s = simSettings;
    filePrint("PV=%.3f%s\n", kDiagramFileVersion, "A4");
    // A checkpointed diagram adds its current time as a second field: a start of 0 stopped at 2.5
    // gives "PS=0,2.5", any other diagram just "PS=0".
    if (s.checkpointed)
        filePrint("PS=%s,%s\n", r14(s.startTime).text, r14(s.currentTime).text);
    else
        filePrint("PS=%s\n", r14(s.startTime).text);
    filePrint("PE=%s\n", r14(s.endTime).text);
    filePrint("PP=%s\n", r14(s.timeStep).text);
    // Compares by position in the enumeration: methods from METHOD_ADAMS_MOULTON on also write the
    // nonlinear solver. A new method's place in that list therefore decides the form of its PI
    // record.
    if (s.integrationMethod >= METHOD_ADAMS_MOULTON)
        filePrint("PI=%d,%d\n", int(s.integrationMethod), int(s.nonlinearSolver));
    else
        filePrint("PI=%d\n", int(s.integrationMethod));
    filePrint("PX=%s\nPN=%s\n", r14(s.maxAdaptiveStep).text, r6(s.minStepSize).text);
    filePrint("PL=%d\n", int(s.maxIterationCount));
    filePrint("PT=%s\n", r6(s.maxTruncationError).text);
}

void writeCanvasFont() {
    const LOGFONT &f = modelDefaults().font;
    const CanvasMetrics &m = canvasMetrics();
    filePrint("Pn=%d,%d,%d,", appServices().getCanvasFontHeight(), m.charWidth, m.lineHeight);
    // The face name is a fixed array that need not end in a zero, so its length is bounded by the
    // array before it is copied into a terminated string.
    std::string face(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName));
    writeQuotedString(face.c_str(), kTypeNameMax, 0);
    filePrint(",%d,%d,%d,%d,%d,%d,%d,%d\n", int(f.lfPitchAndFamily), int(f.lfCharSet),
              int(f.lfWeight), int(f.lfClipPrecision), int(f.lfItalic), int(f.lfQuality),
              int(f.lfEscapement), int(f.lfOutPrecision));
}

// Po, PC and the print options.
void writeRunSetups() {
    const DiagramFileSettings &d = diagramFileSettings();
    const OptimizerSettings &o = optimizerSettings();
    filePrint("Po=%s,%d,%d,%d\n", r6(o.errorTolerance).text, int(o.maxIterations), int(o.method),
              int(o.optimizationOn));
    const ImplicitSolverSettings &c = implicitSolverSettings();
    // A mode of 0 writes no PC record at all, and the other solver values are then not kept in the
    // file.
    if (c.mode)
        filePrint("PC=%d,%d,%s,%s,%s\n", int(c.mode), int(c.maxIterations),
                  r6(c.errorTolerance).text, r6(c.relaxation).text, r6(c.perturbation).text);
    filePrint("Ppl=%d\nPpp=%d\nPpt=%d\nPpf=%d\n", int(d.printOptionL), int(d.printOptionP),
              int(d.printOptionT), int(d.printOptionF));
}

// Pe, PD, PR, Pf, Ps, Pd and PM.
void writeViewSettings() {
    const SimSettings &s = simSettings;
    filePrint("Pe=%d\n", s.viewOptions & VIEW_DISPLAY_MODE ? 1 : 0);
    // Preset so that PD has defined numbers even if getScreenSize leaves them untouched.
    int width = 0, height = 0;
    getScreenSize(&width, &height);
    filePrint("PD=%dx%d\n", width, height);
    // Real-time mode is shown by the presence of PR. A scale of exactly 1 is written as an empty
    // value, a scale of 2 as "PR=2", and no record appears when the mode is off.
    if (s.realTimeMode) {
        if (s.realTimeScale == 1.0)
            putString("PR=\n");
        else
            filePrint("PR=%s\n", r6(s.realTimeScale).text);
    }
    // Only the two lowest option bits go into the file: options of 7 are written as 0x3.
    filePrint("Pf=0x%x\n", unsigned(s.diagramOptions & 3));
    Node *root = getRootCompound();
    auto *record = root ? static_cast<CompoundRecord *>(root->typeRecord) : nullptr;
    // Ps is written even without a root compound or its record, from a default ScrollState.
    writeScrollState("Ps", record ? record->scroll : ScrollState{});
    if (s.randomSeed != 0) filePrint("Pd=%s\n", r6(s.randomSeed).text);
    const DiagramFileSettings &d = diagramFileSettings();
    if (d.hasPrintMargins)
        filePrint("PM=%s,%s,%s,%s\n", r6(d.printMargins[0]).text, r6(d.printMargins[1]).text,
                  r6(d.printMargins[2]).text, r6(d.printMargins[3]).text);
}

// The diagram's own aliases; inherited ones (marked '*') stay with the
// diagram they came from.
void writeLocalAliases() {
    const LocalAliasMap &map = getLocalAliasMap();
    // The count goes ahead of the definitions, so the map is walked twice. Both loops must skip
    // the same entries, or PBi would disagree with the number of PB records after it.
    int count = 0;
    for (const auto &[name, value] : map)
        if (!(value.size() && value[0] == '*')) ++count;
    if (count == 0) return;
    filePrint("PBi=%d\n", count);
    for (const auto &[name, value] : map) {
        if (value.size() && value[0] == '*') continue;
        writeQuotedRecord("PB=", (name + "=" + value).c_str(), kTextMax);
    }
}

// The aliases come ready joined as "name=value" from the hook. Unlike writeLocalAliases, this
// writes the count even when it is 0, which is also the result when the hook is unset.
void writeEmbedAliases(Node *embeddingBlock) {
    EmbedHeaderTexts texts{};
    if (auto fn = diagramWriterHooks().getEmbedHeaderTexts) fn(embeddingBlock, &texts);
    filePrint("PBi=%d\n", texts.aliasCount);
    for (int i = 0; i < texts.aliasCount; ++i)
        writeQuotedRecord("PB=", texts.aliases[i], kTextMax);
}

void writeCodeGenSettings() {
    const DiagramFileSettings &d = diagramFileSettings();
    if (!d.hasCodeGen) return;
    const CodeGenFileFields &c = d.codeGen;
    filePrint("PvC=%d,%d,", int(c.heapSize), int(c.stackSize));
    // The limit is the array size less one, the longest terminated text the field can hold.
    writeQuotedString(c.periodicFunctionName, int(sizeof c.periodicFunctionName) - 1, 0);
    filePrint(",%d,", int(c.optionBits & 0xF));
    writeQuotedString(c.targetName, int(sizeof c.targetName) - 1, 1);
}

// ---- Block record pieces -----------------------------------------------------------

// The values a block keeps elsewhere go into its parameters first.
void storeLiveValues(Node *node) {
    // params holds two runs of n values: the live ones from index 0 and the saved ones from index
    // n, which formatParamText writes. This must therefore run before it. For a slider with n = 4,
    // params[0] is copied to params[4] and becomes the first number in the parentheses.
    int n = getNodeParamCount(node);
    if (!node->params || n < 1) return;
    if (node->kind == KIND_BUTTON) {
        if (auto *button = static_cast<ButtonRecord *>(node->typeRecord)) {
            node->params[n] = button->state;
            node->imageSlot = uint8_t(button->state);
        }
    } else if (node->kind == KIND_SLIDER) {
        node->params[n] = node->params[0];
    }
}

void appendEscapedText(std::string &out, const char *text) {
    for (const char *p = text; *p; ++p) {
        // Only '>' is escaped, so "a>b" becomes "a\>b" while a backslash inside the text is
        // written as it is.
        if (*p == '>') out += '\\';
        out += *p;
    }
    // "\>" reads as an escaped '>', so a text ending in a backslash would
    // swallow the records after it; a blank keeps its end.
    if (!out.empty() && out.back() == '\\') out += ' ';
}

// Kinds listed here have their width and height written after the position. A plug-in block does
// so only when its library supplies a window function; for the rest the file carries the position
// alone.
bool writesSize(Node *node) {
    switch (node->kind) {
    case KIND_PLOT:
    case KIND_METER:
    case KIND_COMMENT:
    case KIND_BEZEL:
    case KIND_HISTOGRAM:
    case KIND_VIDEO:
    case KIND_PLOT3D:
    case KIND_SPECTRUM_DISPLAY:
    case KIND_ANIMATION3D:
    case KIND_EVENT_DISPLAY:
        return true;
    default:
        break;
    }
    if (isPluginBlock(node))
        if (auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord))
            return plugin->windowFunction != nullptr;
    return false;
}

// The leading character tells the unit: '*' for grid cells, '@' for plain coordinates. Grid
// division drops the remainder, so with cells of 8 by 16 the point 130,50 is written as "*16x3".
void writeCoordinates(int x, int y) {
    if (getGridPositions())
        filePrint("*%dx%d", x / gridCellWidth(), y / gridCellHeight());
    else
        filePrint("@%dx%d", x, y);
}

// The position comes first and the size, if any, follows in the same form, as in
// "@120x80@200x100". Only their order tells the two pairs apart.
void writePlacement(Node *node) {
    writeCoordinates(node->rect.left, node->rect.top);
    if (!writesSize(node)) return;
    int width = node->rect.right - node->rect.left;
    int height = node->rect.bottom - node->rect.top;
    // In display mode a bezel's window lacks its frame, which the size
    // counts.
    if (node->kind == KIND_BEZEL && appServices().isDisplayMode()) {
        // The frame is on both sides, so it counts twice: a width of 200 with a border of 4 is
        // written as 208.
        int frame = appServices().getWindowBorder();
        width += 2 * frame;
        height += 2 * frame;
    }
    writeCoordinates(width, height);
}

void writeTabCounts(Node *node) {
    const NodeGenInfo *type = node->genInfo;
    unsigned inputs = node->inputs.count, outputs = node->outputs.count;
    // Counts equal to those of the block's type row are left out. A block without a row has
    // nothing to compare with, so its counts are written.
    bool differs = !type || inputs != type->inputs || outputs != type->outputs;
    if (differs || (node->flags2 & NF2_MENU_DLL)) filePrint("#%u,%u", inputs, outputs);
}

// The scaled-integer format of a block: its output cell's, which the
// reader fills (its first input's when it has no output).
const SIGNAL *scaledFormatCell(Node *node) {
    if (const SIGNAL *cell = getOutputSignal(node, 1)) return cell;
    return getIndirectInputSignal(node, 1);
}

// Changes the block as well as the text: a variable block first takes on the type of its source,
// and an unset type is replaced by the default. Both happen before the comparison with the
// default, so that it judges the type the block really has.
void appendDataType(std::string &flags, Node *node) {
    if (isVariableNode(node))
        if (Wart *source = getFirstInputSource(node)) node->dataType = uint8_t(source->dataType);
    if (node->dataType == T_NULL) {
        node->dataType = uint8_t(defaultNodeDataType(node));
        // The type was just set to the default, so there is nothing to add to the flags.
        return;
    }
    if (!dataTypeDiffersFromDefault(node)) return;
    flags += "T" + std::to_string(node->dataType);
    if (node->dataType == T_SCALED_INT) {
        // A radix point of 8 in a 16-bit word adds "@8.16" after the type number. Without a cell
        // the type number stands alone.
        if (const SIGNAL *cell = scaledFormatCell(node))
            flags += "@" + std::to_string(cell->v.si.radixPoint) + "." +
                     std::to_string(cell->v.si.wordLength);
    } else if (isMatrixType(node->dataType) && node->inputs.count > 0) {
        flags += formatMatrixDims(wartAt(&node->inputs, 0));
    }
}

void writeBlockFlags(Node *node) {
    std::string flags;
    Node *root = getRootCompound();
    bool nested = node->parent && node->parent != root;
    // M marks a block that lies inside a compound. A top block of a written list goes without it
    // even if it sits in a compound here, since in the new file it has no parent.
    if (nested && !(writtenList && writtenTops.count(node))) flags += 'M';
    if (node->enableWart) flags += 'c';
    if (node->flags2 & kFlags2K) flags += 'K';
    if (node->flags & NF_SIDES_SWAPPED) flags += 'R';
    if (node->flags2 & NF2_MENU_DLL) flags += 'U';
    if (node->flags3 & NF3_TAGGED) flags += 'G';
    // Comes after the single letters, as its text varies in length and may hold digits, points and
    // commas.
    appendDataType(flags, node);
    if (!flags.empty()) filePrint("<%s>", flags.c_str());
}

// ---- Connection pieces ----------------------------------------------------------------

// The scaled-integer format or matrix size of an output tab's type.
std::string outputTypeDetail(Wart *wart) {
    if (wart->dataType == T_SCALED_INT) {
        const SIGNAL *cell = getWartSignal(wart);
        if (!cell) return {};
        return "@" + std::to_string(cell->v.si.radixPoint) + "." +
               std::to_string(cell->v.si.wordLength);
    }
    if (isMatrixType(int(wart->dataType))) return formatMatrixDims(wart);
    return {};
}

// Gathers the attributes into one f record and writes none if there are none. Texts need quoting,
// so a class name and a label each get a record of their own with the value "n". Output 2 of block
// 7 with class 3 and nothing else to tell gives "f7.2.o=t3,".
void writeWartAttributes(Wart *wart) {
    Node *node = wart->owner;
    if (node->flags3 & NF3_REMOVED) return;
    char side = sideLetter(wart);
    int id = int(node->id), number = wart->number;
    std::string attrs;
    if (wart->label == '-') attrs += '-';
    if (wart->flags & WF_MATRIX) attrs += 'v';
    if (wart->labelBits & WL_SIDE_FIXED) attrs += "fs" + std::to_string(wartSide(wart));
    // '-' sorts below 'A', so a label yields either the minus mark or this letter, never both.
    if (wart->label >= 'A') attrs += std::string("l") + wart->label;
    if (wart->connClass) {
        if (classesByName) {
            filePrint("f%d.%d.%c=n", id, number, side);
            const char *name = getConnectorClassName(int(wart->connClass));
            writeQuotedString(name ? name : "", kLabelMax, 1);
        } else {
            // The comma closes the class number, because further attributes may follow directly.
            attrs += "t" + std::to_string(wart->connClass) + ",";
        }
    }
    int type = int(wart->dataType);
    // The type is left out only when it is T_DOUBLE and that is also the tab's default. A double
    // tab with another default is still written.
    if (type != T_DOUBLE || type != getWartDefaultType(wart)) {
        attrs += "T" + std::to_string(type);
        if (!(wart->flags & WF_INPUT)) attrs += outputTypeDetail(wart);
    }
    if (!attrs.empty()) filePrint("f%d.%d.%c=%s\n", id, number, side, attrs.c_str());
    if (wart->labelText && wart->labelText[0]) {
        filePrint("f%d.%d.%c=n", id, number, side);
        writeQuotedString(wart->labelText, kLabelMax, 1);
    }
}

// A connection is recorded from its driven end, which has a single source, so it appears once.
// "I.5.i1=3.o2" says that input 1 of block 5 is fed by output 2 of block 3. A null tab is
// accepted, as a block may have no enable tab.
void writeConnectionRecord(Wart *driven) {
    if (!driven) return;
    Wart *source = driven->source;
    // An id of 0 means the source has no number, so no record could name it.
    if (!source || !source->owner || source->owner->id == 0 || isLeftOut(source->owner)) return;
    // In list mode a wire from outside the list is dropped, since its source will not be in the
    // file.
    if (writtenList && !inWrittenTree(source->owner)) return;
    filePrint("I.%d.%c%d=%d.%c%d\n", int(driven->owner->id), sideLetter(driven),
              int(driven->number), int(source->owner->id), sideLetter(source), int(source->number));
}

// Each id is followed by a comma, the last one too: "G.0=1,2,5,". With no members the line is
// still written, empty after the equals sign. unique drops repeated ids and keeps the place of the
// first.
void writeMemberList(int id, const List *members, bool unique) {
    filePrint("G.%d=", id);
    std::unordered_set<uint32_t> written;
    for (uint32_t i = 0; members && i < members->count; ++i) {
        Node *member = nodeAt(members, i);
        if (!member || member->id == 0) continue;
        if (unique && !written.insert(member->id).second) continue;
        filePrint("%d,", int(member->id));
    }
    putString("\n");
}

// ---- List writing ------------------------------------------------------------------

int countNumberedTree(const List *list) {
    int count = 0;
    for (uint32_t i = 0; list && i < list->count; ++i) {
        Node *node = nodeAt(list, i);
        if (!node) continue;
        // Counts the blocks that writeBlockRecords passes over too, so the Pc record can be larger
        // than the number of N records.
        ++count;
        if (node->kind == KIND_COMPOUND) count += countNumberedTree(compoundMembers(node));
    }
    return count;
}

// A compound's own records come before those of its members, at every depth.
void writeBlockTree(const List *list) {
    for (uint32_t i = 0; list && i < list->count; ++i) {
        Node *node = nodeAt(list, i);
        if (!node) continue;
        writeBlockRecords(node);
        if (node->kind == KIND_COMPOUND) writeBlockTree(compoundMembers(node));
    }
}

// Goes the other way round from writeBlockTree: the members' connections come first, then those of
// the compound around them.
void writeConnectionTree(const List *list) {
    for (uint32_t i = 0; list && i < list->count; ++i) {
        Node *node = nodeAt(list, i);
        if (!node) continue;
        if (node->kind == KIND_COMPOUND) writeConnectionTree(compoundMembers(node));
        writeConnections(node);
    }
}

} // namespace

// ---- Interface -------------------------------------------------------------------------

DiagramWriterHooks &diagramWriterHooks() {
    // Made on the first call and shared from then on, so layers can install their entries in any
    // order before the first write.
    static DiagramWriterHooks hooks;
    return hooks;
}

extern "C" int isWritingSelection(void) {
    // Turns to 1 only after the header is written, since writeNodeList sets the list at that
    // point. Code run from the header still sees 0.
    return writtenList ? 1 : 0;
}

// Set it before the header is written and leave it alone until the last connection is out.
void setWriteClassesByName(bool on) {
    classesByName = on;
}
bool getWriteClassesByName() {
    return classesByName;
}

void writePasswordField(const char *key, const char *password) {
    // Repeats the test in writePassword because other callers may use this function directly.
    if (!password || !password[0] || std::strcmp(password, kPasswordUnderConstruction) == 0) return;
    putString(key);
    putC('=');
    writeQuotedString(password, DIAGRAM_PASSWORD_FIELD_SIZE - 1, 0);
    // The mark must go out before scrambling is switched on, as it is the last character still
    // written in plain form.
    putC('x');
    // The byte scrambling only hides the text from a casual look; the
    // password itself is protected by its hash.
    fileEncrypt(1, 0);
    putC('\n');
}

void writeScrollState(const char *key, const ScrollState &s) {
    filePrint("%s=%d,%d,%d,%d,%d,%d\n", key, int(s.hMax), int(s.hMin), int(s.hPos), int(s.vMax),
              int(s.vMin), int(s.vPos));
}

void writeFontRecord(const LOGFONT &f) {
    filePrint("Of=%d,%d,%d,%d,%d,%d,%d,", int(f.lfHeight), int(f.lfWidth), int(f.lfWeight),
              int(f.lfItalic), int(f.lfUnderline), int(f.lfStrikeOut), int(f.lfPitchAndFamily));
    // Bounded as in writeCanvasFont, for a face name that fills its whole array.
    std::string face(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName));
    writeQuotedString(face.c_str(), int(sizeof f.lfFaceName), 0);
    filePrint(",%d,%d\n", int(f.lfCharSet), int(f.lfClipPrecision));
}

// Text wins over numbers: a block with text never has its values written. The "<text>" part cannot
// be mistaken for the "<...>" flags, because the coordinates stand between them.
int formatParamText(Node *node, std::string &out) {
    out.clear();
    if (node->text && node->text[0]) {
        out += '<';
        appendEscapedText(out, node->text);
        out += '>';
        return 1;
    }
    int n = getNodeParamCount(node);
    if (n < 1 || !node->params) return 0;
    // The saved values follow the n live ones, so with n = 3 this writes params[3] to params[5].
    const double *values = node->params + n;
    if (isPluginBlock(node)) {
        // The library saves its record through its layout string instead.
        if (userBlockEvent(node, WM_TNX_GET_PARAM_DESC, 0, intptr_t(node))) return 0;
        // A plug-in block that gave no layout string has its parameters written from the start of
        // the array instead of from the second run.
        values = node->params;
    }
    out += '(';
    for (int i = 0; i < n && i < kMaxFileParams; ++i) {
        if (i) out += ',';
        out += r14(values[i]).text;
    }
    out += ')';
    return 1;
}

// An output of an ordinary block is looked up in its own cell. An input, a variable block's tab or
// a cell holding no matrix is traced back to the tab that really drives it. A matrix of 3 rows and
// 4 columns gives "@3,4".
std::string formatMatrixDims(Wart *wart) {
    if (!wart) return {};
    SIGNAL *cell = nullptr;
    Node *owner = wart->owner;
    // Kept in step with cell, because the remembered size is looked up by the tab whose cell is in
    // use.
    Wart *driver = wart;
    if (!(wart->flags & WF_INPUT) && owner && !isVariableNode(owner)) cell = getWartSignal(wart);
    if (!cell || !isMatrixType(cell->type)) {
        Wart *from = wart->flags & WF_INPUT ? wart->source : wart;
        driver = from ? resolveSourceWart(from) : nullptr;
        cell = driver ? getWartSignal(driver) : nullptr;
    }
    if (!cell || !isMatrixType(cell->type)) return {};
    // A matrix type may not have storage yet, so the engine is asked to size it. If that gives
    // nothing, the size remembered for the driving tab is used.
    if (!cell->v.m)
        if (auto fn = modelHooks().sizeSignalMatrix) fn(cell);
    int rows = 0, columns = 0;
    if (cell->v.m)
        matrixDimsOf(cell->v.m, &rows, &columns);
    else if (!rememberedMatrixSize(driver, &rows, &columns))
        return {}; // not run since the read, and the file gave no size
    return "@" + std::to_string(rows) + "," + std::to_string(columns);
}

void writeDiagramHeader(int blockCount, int full, Node *embeddingBlock) {
    const SimSettings &s = simSettings;
    DiagramWriterHooks &hooks = diagramWriterHooks();
    // The states a checkpointed diagram saves are taken before anything is
    // written.
    if (full && s.checkpointed && hooks.snapStates) hooks.snapStates();
    putString("; Tarnis Block Diagram Format (TBDF)\n");
    // PA appears only with autoRestart set: 3 if retainState is set too, otherwise 1.
    if (s.autoRestart) filePrint("PA=%d\n", s.retainState ? 3 : 1);
    if (s.realTimeFlags & RTF_CHECKPOINT) filePrint("Pb=%s\n", r6(s.checkpointInterval).text);
    writeInfoTexts(embeddingBlock);
    if (s.startupFile[0]) writeQuotedRecord("PvS=", s.startupFile, SIM_PATH_LENGTH);
    filePrint("PW=%d\n", s.viewOptions & VIEW_READ_ONLY ? 1 : 0);
    writePassword();
    writeTimes();
    writeCanvasFont();
    filePrint("Pc=%d\n", blockCount);
    writeRunSetups();
    writeViewSettings();
    if (full && hooks.getOptimizerLibraryText)
        if (const char *text = hooks.getOptimizerLibraryText(); text && text[0])
            writeQuotedRecord("Pa0=", text, kTextMax);
    if (Node *root = getRootCompound(); root && (root->flags3 & NF3_TAGGED)) putString("Pt=1\n");
    // Written by number, tabs refer to this table; written by name, each tab carries its class
    // itself and the table is not needed.
    if (!classesByName) writeConnectorClasses();
    // A plain selection is neither full nor embedded, so it carries no aliases at all.
    if (full)
        writeLocalAliases();
    else if (embeddingBlock)
        writeEmbedAliases(embeddingBlock);
    if (full) {
        writeCodeGenSettings();
        if (hooks.writeAddonStates) hooks.writeAddonStates();
    }
}

void writeBlockRecords(Node *node) {
    if (!node) return;
    // Outside list writing, a block of an embedded file belongs to that file and is passed over,
    // unless it is marked detached.
    if (belongsToEmbeddedFile(node) && !writtenList && !(node->flags2 & NF2_DETACHED)) return;
    if (isLeftOut(node)) return;
    // Must come before formatParamText, which writes the slots this fills.
    storeLiveValues(node);
    // What was typed into a shown comment is written, not the text before.
    if (node->kind == 4) appServices().collectNodeText(node);

    // Builds one line from parts in a fixed order: type name, parameters, position and size, tab
    // counts, flags. Block 4 at 120,80 inside a compound, with one value of 2.5 and the usual
    // tabs, gives the type name followed by "(2.5)@120x80<M>".
    filePrint("N.%d=", int(node->id));
    writeQuotedString(typeNameForFile(node), kTypeNameMax, 0);
    std::string params;
    if (formatParamText(node, params)) putString(params.c_str());
    writePlacement(node);
    writeTabCounts(node);
    writeBlockFlags(node);
    putString("\n");

    // This record carries no block id, so it belongs to the N record just before it and nothing
    // may be written between them.
    if (node->name && node->name[0]) writeQuotedRecord("n=", node->name, kTextMax);
    if (auto fn = diagramWriterHooks().writeTypeRecords) fn(node);
}

void writeConnections(Node *node) {
    if (!node) return;
    if ((belongsToEmbeddedFile(node) && !writtenList) || isLeftOut(node)) return;
    // The top level has no block record to hang its member list on, so it goes out as G.0 just
    // ahead of block 1. A written list does without it.
    if (node->id == 1 && !writtenList) writeMemberList(0, compoundMembers(getRootCompound()), true);
    if (node->kind == KIND_COMPOUND) {
        writeMemberList(int(node->id), compoundMembers(node), false);
        // A compound's output is itself driven through its source, so it needs a connection
        // record. Outputs of other blocks appear only as the source in someone else's record.
        for (uint32_t i = 0; i < node->outputs.count; ++i) {
            Wart *output = wartAt(&node->outputs, i);
            if (output->flags & WF_MATRIX)
                filePrint("f%d.%d.o=v\n", int(node->id), int(output->number));
            writeConnectionRecord(output);
        }
    }
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        writeWartAttributes(wartAt(&node->outputs, i));
    for (uint32_t i = 0; i < node->inputs.count; ++i) {
        Wart *input = wartAt(&node->inputs, i);
        writeWartAttributes(input);
        writeConnectionRecord(input);
    }
    // The enable tab is not in the inputs list, so its connection is written separately.
    writeConnectionRecord(node->enableWart);
}

void writeDiagram() {
    List *nodes = getGlobalNodes();
    writeDiagramHeader(int(listCount(nodes)), 1, nullptr);
    // Two passes over the same list: a connection may refer to a block that comes later, so every
    // N record has to be out before the first connection.
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (Node *node = nodeAt(nodes, i)) writeBlockRecords(node);
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (Node *node = nodeAt(nodes, i)) writeConnections(node);
}

void writeNodeList(List *list, Node *embeddingBlock) {
    // The count comes from the list itself, so the header can be written before the blocks are
    // renumbered.
    writeDiagramHeader(countNumberedTree(list), 0, embeddingBlock);
    // From here until renumberAllNodes the blocks carry the file's ids instead of the diagram's,
    // so any new way out of this function must still restore them.
    setNextNodeId(1);
    renumberNodeTree(list);
    writtenList = list;
    writtenTops.clear();
    // Filled before any block is written, since the M flag and the test for outside connections
    // both depend on it.
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (Node *node = nodeAt(list, i)) writtenTops.insert(node);
    writeBlockTree(list);
    writeConnectionTree(list);
    // List mode ends before the diagram is renumbered, so later code sees neither the mode nor the
    // file's ids.
    writtenList = nullptr;
    writtenTops.clear();
    renumberAllNodes();
}

int saveDiagramFile(const char *path) {
    if (!path || !path[0]) return -1;
    // The temporary lies beside the target, so the rename stays within one directory and can
    // replace the old file in one step.
    std::string temporary = std::string(path) + ".tmp";
    FileSlot *slot = fileCreate(temporary.c_str());
    if (!slot) return -1;
    writeDiagram();
    putString("cEOF\n");
    // Every full buffer is flushed and counted; the bytes the file must
    // hold tell whether a write failed.
    uint64_t expected = uint64_t(slot->blockCount + 1) * slot->bufferSize + slot->position;
    // The slot's counters are read before this, while it is still open. With a blockCount of 1,
    // buffers of 4096 bytes and a position of 100, the file must hold 2 * 4096 + 100 = 8292 bytes.
    fileClose();
    std::error_code error;
    uint64_t written = std::filesystem::file_size(temporary, error);
    // A missing or short file, as left by a full disk, ends here with the old file untouched and
    // the partial one removed.
    if (error || written != expected) {
        std::filesystem::remove(temporary, error);
        return -1;
    }
    // On disk before it replaces the old file.
    syncFileToDisk(temporary.c_str());
    std::filesystem::rename(temporary, path, error);
    // The temporary is complete by now, so it is kept rather than removed, and the message tells
    // the user where the work is.
    if (error) {
        winMsg("Can't write to file %s. Changes saved in file %s.", path, temporary.c_str());
        return -1;
    }
    return 0;
}
