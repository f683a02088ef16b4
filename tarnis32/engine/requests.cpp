/*
 * Answers the numbered requests plug-ins make of the host: reading and setting solver vectors,
 * block data, settings, paths and run state. tarnisRequest handles some codes itself and sends the
 * rest through tnxRequest to handleRequest; tarnisInternalRequest is a separate entry with its own
 * small set of types. Block handles from a plug-in are checked against the live blocks before use,
 * and null stands for the current block in some requests only. Several answers are pointers into
 * module buffers that a later request overwrites. Work that belongs to other parts of the program
 * goes through the RequestHooks table.
 */
#include "tarnis32/engine/requests.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kKindScalarToVec = 81;
constexpr char kVersionLetter = 'A';

// Every hook may be unset: each use tests it first and otherwise takes a fallback, does nothing or
// answers a default.
RequestHooks hooks;

// Module state.
double inputBuffer[kRequestValueMax];
// Kept apart from inputBuffer, so reading a block's outputs leaves an earlier answer about inputs
// intact.
double outputBuffer[kRequestValueMax];
char pathBuffer[kRequestPathSize];
// Module storage because the answer to TRQ_EXPAND_PATH points into it; the next such request
// replaces the text.
std::string expandedPath;
// Errors of the latest TRQ_GET_CONSTRAINT_ERRORS, one per block of constraintList, kept with their
// absolute sum for the getters at the end.
std::vector<double> constraintErrors;
double constraintErrorSum = 0;
int solverIterations = 0;
int optimizerRuns = 0;
bool seedSetByRequest = false;
intptr_t compensatorRecord = 0;

std::string currentDirectoryNow() {
    // The error-code overload reports failure without throwing, which matters because this runs
    // during static initialisation, where an exception could not be caught.
    std::error_code error;
    std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}
// Taken once before main starts, so a later change of the working directory does not alter it;
// only setStartupDirectory does.
std::string startupDirectory = currentDirectoryNow();

constexpr intptr_t kFailed = -1;

// Pointers and numbers share one intptr_t return channel; the caller must know from the code which
// of them it gets.
template <typename T> intptr_t answer(T *pointer) {
    return reinterpret_cast<intptr_t>(pointer);
}
intptr_t answer(const char *text) {
    return reinterpret_cast<intptr_t>(text);
}

// A block handle a plug-in passed: a block that exists, else null.
Node *checkedBlock(void *p) {
    Node *node = static_cast<Node *>(p);
    return node && isLiveNode(node) ? node : nullptr;
}
// The same where null means the current block.
Node *blockOrCurrent(void *p) {
    // Only null falls back to the current block. A handle of a deleted block gives null, not the
    // current block.
    return p ? checkedBlock(p) : getCurrentBlock();
}

PluginBlockRecord *pluginRecordOf(Node *node) {
    if (!node || (node->kind != KIND_USER_DLL && node->kind != KIND_MENU_DLL)) return nullptr;
    return static_cast<PluginBlockRecord *>(node->typeRecord);
}
// Either the record's own flag or the create flag is enough. It decides whether codes 34 and 35
// answer with signals or with converted doubles.
bool usesSignalDescriptors(Node *node) {
    PluginBlockRecord *record = pluginRecordOf(node);
    return record && ((record->flags & 0x08) || (record->createFlags & TBF_USE_SIGNAL_DESCRIPTORS));
}

int16_t low16(intptr_t v) {
    // Goes through uint16_t so that the half keeps its sign: 0xFFFE becomes -2.
    return int16_t(uint16_t(uintptr_t(v) & 0xFFFF));
}
int16_t high16(intptr_t v) {
    return int16_t(uint16_t((uintptr_t(v) >> 16) & 0xFFFF));
}
intptr_t packXY(int x, int y) {
    // x goes in the low half and y in the high half, each cut to 16 bits: (10, -1) gives
    // 0xFFFF000A. The unsigned casts keep a negative x from spilling into y.
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

// Elements of a solver vector: the list's blocks, at most the caller's
// capacity when it gave one.
unsigned vectorCount(const List &list, intptr_t capacity) {
    // With five blocks, a capacity of 3 gives 3, while 0, a negative value or 9 gives 5. A caller
    // that passes no capacity must therefore have room for the whole list.
    unsigned n = list.count;
    if (capacity > 0 && uintptr_t(capacity) < n) n = unsigned(capacity);
    return n;
}
Node *listBlock(const List &list, unsigned i) {
    return static_cast<Node *>(list.items[i]);
}

// Fills out with output 1 of each block in list order, so an index means the same block here and
// in setOutputs while the list is unchanged.
intptr_t getOutputs(const List &list, double *out, intptr_t capacity) {
    if (!out) return kFailed;
    unsigned n = vectorCount(list, capacity);
    for (unsigned i = 0; i < n; ++i)
        out[i] = signalToDouble(getOutputSignal(listBlock(list, i), 1));
    return 0;
}

intptr_t setOutputs(const List &list, const double *in, intptr_t capacity) {
    if (!in) return kFailed;
    unsigned n = vectorCount(list, capacity);
    for (unsigned i = 0; i < n; ++i)
        doubleToSignal(getOutputSignal(listBlock(list, i), 1), in[i]);
    // Counts vectors written, not elements. TRQ_SET_UNKNOWNS and TRQ_SET_PARAMETERS both come
    // through here, so both add to it.
    ++solverIterations;
    return 0;
}

intptr_t getFirstInputs(const List &list, double *out, intptr_t capacity) {
    if (!out) return kFailed;
    unsigned n = vectorCount(list, capacity);
    for (unsigned i = 0; i < n; ++i)
        out[i] = signalToDouble(getInputSignal(listBlock(list, i), 1));
    return 0;
}

// Input 1 of each block, stopping silently at the first that cannot be
// read (getDoubleSignal reports the block itself).
intptr_t getReadableInputs(const List &list, double *out, intptr_t capacity) {
    // The answer is 0 even when the loop stops early; the elements from that point on are not
    // filled in by this loop.
    if (!out) return kFailed;
    unsigned n = vectorCount(list, capacity);
    for (unsigned i = 0; i < n; ++i)
        if (!getDoubleSignal(listBlock(list, i), 1, &out[i])) break;
    return 0;
}

// Working values of parameters 2 (upper bound) and 3 (lower bound).
void getBounds(const List &list, double *upper, double *lower) {
    // Takes no capacity: both arrays need room for every block of the list. If either is null,
    // neither is written.
    if (!upper || !lower) return;
    for (unsigned i = 0; i < list.count; ++i) {
        Node *node = listBlock(list, i);
        // A block with fewer than three parameters, or with no parameter array, gets 0 for both
        // bounds.
        bool has = getNodeParamCount(node) >= 3 && node->params;
        upper[i] = has ? *getParamPtr(node, 2) : 0.0;
        lower[i] = has ? *getParamPtr(node, 3) : 0.0;
    }
}

intptr_t getConstraintErrorVector(double *out, intptr_t capacity) {
    // Sized and zeroed afresh on each request, so the vector follows a list that has grown or
    // shrunk since.
    constraintErrors.assign(constraintList.count, 0.0);
    constraintErrorSum = 0;
    for (unsigned i = 0; i < constraintList.count; ++i) {
        constraintErrors[i] = signalToDouble(getInputSignal(listBlock(constraintList, i), 1));
        constraintErrorSum += std::fabs(constraintErrors[i]);
    }
    // Tested only after the loop, so a null out still refreshes the stored errors and their sum
    // although the answer is kFailed.
    if (!out) return kFailed;
    unsigned n = vectorCount(constraintList, capacity);
    // An empty vector's data pointer may be null, so the copy is skipped when there is nothing to
    // copy.
    if (n) std::memcpy(out, constraintErrors.data(), n * sizeof(double));
    return 0;
}

intptr_t getSolverInfo(double *out) {
    // The caller must provide room for five doubles; no capacity is checked.
    if (!out) return kFailed;
    const ImplicitSolverSettings &d = implicitSolverSettings();
    out[0] = double(constraintList.count);
    out[1] = double(unknownList.count);
    // The relaxation hook, when set, takes precedence over the stored setting; the other values
    // come straight from the lists and settings.
    out[2] = hooks.solverRelaxation ? hooks.solverRelaxation() : d.relaxation;
    out[3] = double(d.maxIterations);
    out[4] = d.errorTolerance;
    return 0;
}

intptr_t updateStateOutputs() {
    if (hooks.updateStateOutputs) hooks.updateStateOutputs();
    return 0;
}

// Code 34: the block's inputs, as SIGNAL pointers or as doubles.
intptr_t getBlockInput(Node *node) {
    if (!node) return 0;
    // Outside an active run the inputs are bound here before they are read; during a run the
    // existing bindings are used.
    if (!isSimulationActive()) bindNodeInputs(node);
    if (usesSignalDescriptors(node)) return answer(node->inSignals.items);
    // Inputs beyond kRequestValueMax are left out, which keeps the loop inside the buffer. The
    // caller is not told of the cut.
    unsigned n = std::min<unsigned>(node->inSignals.count, kRequestValueMax);
    for (unsigned i = 0; i < n; ++i)
        inputBuffer[i] = signalToDouble(static_cast<SIGNAL *>(node->inSignals.items[i]));
    return answer(inputBuffer);
}

// Code 35: the block's outputs, as its SIGNAL array or as doubles.
intptr_t getBlockOutput(Node *node) {
    if (!node) return 0;
    // Points at the first output signal; the plug-in indexes on from there.
    if (usesSignalDescriptors(node)) return answer(getOutputSignal(node, 1));
    unsigned n = std::min<unsigned>(node->outputs.count, kRequestValueMax);
    // Outputs are numbered from 1 and the buffer from 0, so output 1 lands in outputBuffer[0].
    for (unsigned i = 0; i < n; ++i)
        outputBuffer[i] = signalToDouble(getOutputSignal(node, int(i) + 1));
    return answer(outputBuffer);
}

intptr_t clearBlockError(void *p) {
    Node *node = blockOrCurrent(p);
    if (!node) return 0;
    // Redraws only when the bit was really set, so repeated requests cost no repaint.
    if (node->flags & NF_ERROR) {
        node->flags &= uint8_t(~NF_ERROR);
        appServices().redrawNode(node);
    }
    return 0;
}

intptr_t setRandomSeed(void *p) {
    if (!p) return kFailed;
    // p points to a 32-bit seed; the seed is not passed in the pointer itself.
    int32_t seed = *static_cast<const int32_t *>(p);
    // Set on both paths below and left set until clearSeedSetByRequest is called.
    seedSetByRequest = true;
    if (hooks.setRunSeed) {
        hooks.setRunSeed(uint32_t(seed));
    } else {
        // Without the hook the generator is seeded directly, and the system variable block, if
        // there is one, is updated too, because getRandomSeed reads that block first.
        mtSeed(uint32_t(seed));
        if (Node *block = getSysVarNode(SYSVAR_RANDOM_SEED)) setSysVarValue(block, double(seed));
    }
    return seed;
}

intptr_t getRandomSeed() {
    // A seed variable block in the diagram takes precedence over the settings; its double value is
    // cut to an integer.
    if (getSysVarNode(SYSVAR_RANDOM_SEED)) return intptr_t(getSysVarValue(SYSVAR_RANDOM_SEED));
    return intptr_t(int64_t(simSettings.randomSeed));
}

intptr_t setMenuItem(void *p, bool enabled) {
    if (p && hooks.setBlockMenuItemEnabled)
        hooks.setBlockMenuItemEnabled(static_cast<const char *>(p), enabled);
    return 0;
}

// ---- The host-side codes ------------------------------------------------------------

intptr_t setConnectorCount(void *p, intptr_t v) {
    Node *node = blockOrCurrent(p);
    if (!node) return 0;
    // The low half holds the inputs and the high half the outputs: 0x00020003 asks for 3 inputs
    // and 2 outputs.
    int inputs = int(uintptr_t(v) & 0xFFFF);
    int outputs = int((uintptr_t(v) >> 16) & 0xFFFF);
    // Plug-in signal arrays hold at most this many connectors.
    if (inputs > MAX_READ_TAB_COUNT || outputs > MAX_READ_TAB_COUNT) return kFailed;
    setTabCounts(node, unsigned(inputs), unsigned(outputs));
    return 0;
}

intptr_t getOptimizerSettings(void *p, intptr_t size) {
    // The size must match exactly, so a caller built for another record layout is refused before
    // anything is written.
    if (!p || size != kOptimizerSettingsSize) return kFailed;
    const OptimizerSettings &d = optimizerSettings();
    unsigned char *record = static_cast<unsigned char *>(p);
    double tolerance = d.errorTolerance;
    int32_t iterations = d.maxIterations;
    int32_t runs = optimizerRuns;
    // Fixed layout: the tolerance in bytes 0 to 7, the iteration limit in 8 to 11, the run count
    // in 12 to 15. Copying bytes makes no demand on the alignment of p.
    std::memcpy(record, &tolerance, 8);
    std::memcpy(record + 8, &iterations, 4);
    std::memcpy(record + 12, &runs, 4);
    return 0;
}

intptr_t getTarnisStateRequest(void *p, intptr_t size) {
    if (!p) return kFailed;
    // Limits the size to between 0 and sizeof(SIM_INFO), so a larger claim by the caller never
    // copies past the structure.
    int n = size < 0 ? 0 : (size > intptr_t(sizeof(SIM_INFO)) ? int(sizeof(SIM_INFO)) : int(size));
    return getTarnisState(p, n);
}

void setConnectorLabelRequest(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    const auto *request = reinterpret_cast<const ConnectorLabelRequest *>(v);
    if (!node || !request) return;
    // The wart is looked up by the request's own connector number; when there is none, nothing
    // changes.
    Wart *wart =
        request->input ? getInputWart(node, request->number) : getOutputWart(node, request->number);
    if (!wart) return;
    setConnectorLabel(wart, request->label, 1, 1);
    // Done after the label is set, so that the size is worked out with the new text.
    updateNodeSize(node);
}

intptr_t getConnectorCount(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    if (!node) return 0;
    // Any non-zero v asks for inputs, 0 for outputs.
    return intptr_t(v ? node->inputs.count : node->outputs.count);
}

intptr_t getBlockPosition(void *p) {
    Node *node = checkedBlock(p);
    // This answer of 0 cannot be told from a block at position (0, 0).
    if (!node || !node->parent) return 0;
    int x = node->rect.left;
    int y = node->rect.top;
    // Adds the parent compound's scroll offset, so the answer does not depend on how far the view
    // is scrolled: left 40 with hPos 100 gives x 140.
    if (node->parent->kind == KIND_COMPOUND && node->parent->typeRecord) {
        const ScrollState &scroll = static_cast<CompoundRecord *>(node->parent->typeRecord)->scroll;
        x += scroll.hPos;
        y += scroll.vPos;
    }
    return packXY(x, y);
}

intptr_t setBlockPosition(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    // Both halves are read as signed numbers, so negative coordinates work: 0x0003FFFE means x -2,
    // y 3.
    if (node) setNodeRect(node, low16(v), high16(v), 0, 0);
    return 0;
}

void setConnectorAttribute(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    if (!node) return;
    int number = high16(v);
    // The sign picks the side: 0x0002002D sets '-' on input 2, and 0xFFFF002B, whose high half is
    // -1, sets '+' on output 1.
    Wart *wart = number > 0 ? getInputWart(node, number) : getOutputWart(node, -number);
    // The label character (a sum's '+' or '-'); the tab's own flags stay.
    if (wart) wart->label = char(uintptr_t(v) & 0xFF);
}

intptr_t resizeBlockParams(void *p, intptr_t size) {
    Node *node = blockOrCurrent(p);
    PluginBlockRecord *record = pluginRecordOf(node);
    // Only a plug-in block's record is the plug-in's to size; a built-in
    // block's parameter array is read by its step function.
    if (!record || size <= 0 || size > INT32_MAX) return 0;
    // The array may move, so a plug-in must go on with the returned pointer and drop any it held.
    // The size is in bytes, not in doubles.
    node->params = static_cast<double *>(grealloc(node->params, unsigned(size)));
    record->paramSize = int32_t(size);
    return answer(node->params);
}

intptr_t getConnectedTab(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    if (!node) return 0;
    // Positive v names an input and negative v an output: 2 asks what feeds input 2, -2 asks where
    // output 2 leads. 0 names neither and ends in kFailed.
    if (v > 0) {
        Wart *wart = v <= INT32_MAX ? getInputWart(node, int(v)) : nullptr;
        return wart && wart->source ? wart->source->number : kFailed;
    }
    // The range test comes before the negation and the cast, so -v always fits an int.
    Wart *wart = v < 0 && v >= -INT32_MAX ? getOutputWart(node, int(-v)) : nullptr;
    if (!wart || wart->fanOut.count == 0) return kFailed;
    // An output may feed several inputs; only the first in the fan-out list is reported.
    return static_cast<Wart *>(wart->fanOut.items[0])->number;
}

// Code 48: the text becomes what the block's kind names by it.
intptr_t setBlockName(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    const char *text = reinterpret_cast<const char *>(v);
    if (!node || !text) return 0;
    // Where the text goes depends on the kind: the name of a variable, the library function of a
    // plug-in block, the stored text of the kinds in the default case. A compound is left as it
    // is.
    switch (node->kind) {
    case KIND_IMPORT:
    case KIND_EXPORT:
    case KIND_MAP:
        if (hooks.setDataBlockText)
            hooks.setDataBlockText(node, text);
        else
            setGString(text, &node->text);
        break;
    case KIND_COMPOUND:
        break;
    case KIND_VARIABLE:
    case KIND_VEC_VARIABLE:
        setNodeName(node, text);
        updateNodeSize(node);
        // The shared output held under the old name is released before the block is bound again
        // under the new one.
        releaseSharedOutput(node);
        rebindVariable(node);
        appServices().invalidateNode(node);
        break;
    case KIND_USER_DLL:
    case KIND_MENU_DLL:
        setDllName(node, text);
        // The registry's rebind hook comes first; the model's plain binding hook is used only
        // without it. With neither set, just the name changes.
        if (auto rebind = addonRegistryHooks().rebindPluginBlock)
            rebind(node);
        else if (auto bind = modelHooks().bindDllBlockFunctions)
            bind(node);
        break;
    case kKindScalarToVec: {
        int first = 0, second = 0;
        int n = getNodeParamCount(node);
        if (std::sscanf(text, "%d %d", &first, &second) == 2 && n >= 2 && node->params) {
            node->params[n] = first;
            node->params[n + 1] = second;
        }
        break;
    }
    default:
        setGString(text, &node->text);
        break;
    }
    // These two kinds have just had their text replaced by the default case, so their parameter is
    // evaluated again to match it.
    if (node->kind == KIND_CONST || node->kind == KIND_UNIT_DELAY) evalConstParam(node);
    // Answers with the block's text field in every case, also where the switch changed something
    // else or nothing.
    return answer(node->text);
}

intptr_t getDiagramPath(void *p) {
    std::string path;
    // p serves only as a switch: non-null puts the diagram directory in front of the title, null
    // gives the title alone.
    if (p) {
        const char *dir = appServices().getDiagramDir();
        path = dir ? dir : "";
        // Adds a separator only when needed: "/a" and "/a/" both lead to "/a/" before the title.
        // An empty directory gets none.
        if (!path.empty() && path.back() != '/') path += '/';
    }
    const char *title = appServices().getDiagramTitle();
    path += title ? title : "";
    // Cuts a path longer than the buffer and still ends it with a null character. The next request
    // overwrites the buffer.
    std::snprintf(pathBuffer, sizeof pathBuffer, "%s", path.c_str());
    return answer(pathBuffer);
}

intptr_t setStartupFile(void *p) {
    if (!p) return 0;
    // A name too long for the field is cut to fit, and the answer is 1 all the same.
    std::snprintf(simSettings.startupFile, sizeof simSettings.startupFile, "%s",
                  static_cast<const char *>(p));
    return 1;
}

// Without a view (a batch run, an import before the canvas exists) the
// model swaps the sides itself.
intptr_t flipBlock(void *p) {
    Node *node = checkedBlock(p);
    if (!node) return 0;
    if (hooks.flipNodeHorizontal)
        hooks.flipNodeHorizontal(node);
    else
        flipNodeSides(node, 1);
    return 0;
}

// Code 57: diagram records applied to one block, read from a text.
intptr_t readDiagramText(void *p, intptr_t v) {
    Node *node = checkedBlock(p);
    const char *text = reinterpret_cast<const char *>(v);
    if (!node || !text) return 0;
    // Slot 0 may be in use by a read already under way, so it is pushed first and restored by
    // popFileSlot below. When the push fails nothing has been changed yet.
    if (!pushFileSlot(0)) return 0;
    int result = 0;
    if (ffileOpen(text, -2, getFileSlot(0))) {
        // The reader's target block is module-wide state, so it is saved and put back around this
        // nested read.
        Node *previous = getReadNode();
        setReadNode(node);
        result = readDiagram(READ_INTO_NODE, nullptr, nullptr);
        // The block an earlier read ended on may be gone since.
        setReadNode(previous && isLiveNode(previous) ? previous : nullptr);
    }
    // Pairs with the push and runs whether or not the text could be opened; otherwise the slot
    // would stay displaced.
    popFileSlot(0);
    return result;
}

intptr_t runCProgram(void *p) {
    const char *text = static_cast<const char *>(p);
    if (!text) return 0;
    const char *error = cintRunText(text);
    // A null or an empty message both count as success. Only then is the program's main run; on an
    // error the message is shown and its pointer is the answer.
    if (error && *error) {
        winMsg("Error in '%s': %s", text, error);
        return answer(error);
    }
    cintRunMain();
    return 0;
}

intptr_t getCError(void *p, intptr_t size) {
    if (!p || size <= 0) return kFailed;
    // The length passed on is the smaller of the caller's size and kCErrorTextMax.
    int n = size > kCErrorTextMax ? kCErrorTextMax : int(size);
    return getCintError(static_cast<char *>(p), n);
}

intptr_t getScrollOrigin(void *p) {
    int x = 0, y = 0;
    // The hook, when set, decides for both values of p. Otherwise null asks for the canvas and
    // non-null for the root compound, and with no root record the answer stays (0, 0).
    if (hooks.getScrollOrigin) {
        hooks.getScrollOrigin(p != nullptr, &x, &y);
    } else if (!p) {
        appServices().getCanvasScrollOrigin(&x, &y);
    } else if (Node *root = getRootCompound(); root && root->typeRecord) {
        const ScrollState &scroll = static_cast<CompoundRecord *>(root->typeRecord)->scroll;
        x = scroll.hPos;
        y = scroll.vPos;
    }
    return packXY(x, y);
}

intptr_t openCompound(void *p) {
    Node *node = checkedBlock(p);
    // Blocks of other kinds are ignored, and the answer is 0 in either case.
    if (node && node->kind == KIND_COMPOUND) appServices().enterCompound(node);
    return 0;
}

intptr_t expressionToC(void *p, intptr_t v) {
    Node *node = blockOrCurrent(p);
    const char *text = reinterpret_cast<const char *>(v);
    if (!node || !text || !hooks.expressionToC) return 0;
    return answer(hooks.expressionToC(node, text));
}

intptr_t getCodeGenMode() {
    if (!isGeneratingCode()) return 0;
    // Three answers are possible: 0 when no code is being generated, 3 in the normal mode and 7
    // when the hook reports the second mode.
    return 3 + (hooks.secondCodeGenMode && hooks.secondCodeGenMode() ? 4 : 0);
}

void logMessage(void *p, intptr_t v) {
    const char *source = p ? static_cast<const char *>(p) : "Internal";
    const char *text = v ? reinterpret_cast<const char *>(v) : "No Message";
    if (hooks.logInternalEvent) hooks.logInternalEvent(source, text);
}

// Holds the matrix index base at 1 for a scope.
class OneBasedMatrices {
  public:
    OneBasedMatrices() : previous(matSetIndexBase(0)) {}
    // Restores the base on every way out of the scope, so a request made while other matrix code
    // is running leaves that code's base as it was.
    ~OneBasedMatrices() { matSetIndexBase(previous); }
    // A copy would restore the base a second time when it is destroyed, so copying is ruled out.
    OneBasedMatrices(const OneBasedMatrices &) = delete;
    OneBasedMatrices &operator=(const OneBasedMatrices &) = delete;

  private:
    int previous;
};

// The codes common to both public entries. Each case checks or passes on its pointer by its own
// rules, and a code without a case answers kFailed.
intptr_t handleRequest(int code, void *p, intptr_t v) {
    switch (code) {
    case TRQ_GET_CONSTRAINT_ERRORS:
        return getConstraintErrorVector(static_cast<double *>(p), v);
    case TRQ_GET_UNKNOWNS:
        return getOutputs(unknownList, static_cast<double *>(p), v);
    case TRQ_SET_UNKNOWNS:
        return setOutputs(unknownList, static_cast<const double *>(p), v);
    case TRQ_GET_SOLVER_INFO:
        return getSolverInfo(static_cast<double *>(p));
    case TRQ_EVALUATE_MODEL:
        runEvaluationPass();
        return 0;
    case TRQ_GET_UNKNOWN_INPUTS:
        return getFirstInputs(unknownList, static_cast<double *>(p), v);
    case TRQ_UPDATE_STATE_OUTPUTS:
        return updateStateOutputs();
    case TRQ_GET_VERSION:
        return TNX_HOST_VERSION;
    case TRQ_GET_BLOCK_PARAMS: {
        Node *node = checkedBlock(p);
        return node ? answer(node->params) : 0;
    }
    case TRQ_GET_GLOBAL_CONSTRAINT_INPUTS:
        return getReadableInputs(globalConstraintList, static_cast<double *>(p), v);
    case TRQ_GET_COST_INPUTS:
        return getReadableInputs(costList, static_cast<double *>(p), v);
    case TRQ_GET_PARAMETERS:
        return getOutputs(parameterUnknownList, static_cast<double *>(p), v);
    case TRQ_GET_PARAMETER_INPUTS:
        return getFirstInputs(parameterUnknownList, static_cast<double *>(p), v);
    case TRQ_SET_PARAMETERS:
        return setOutputs(parameterUnknownList, static_cast<const double *>(p), v);
    case TRQ_RUN_SIMULATION:
        if (!hooks.runOptimizerSimulation) return kFailed;
        // Counted before the run starts, so the run count variable already shows 1 during the
        // first run. Without the hook nothing is counted.
        ++optimizerRuns;
        if (Node *block = getSysVarNode(SYSVAR_RUN_COUNT)) setSysVarValue(block, optimizerRuns);
        return hooks.runOptimizerSimulation();
    case TRQ_REMOVE_BLOCK_MENU_ITEM:
        if (p && hooks.removeBlockMenuItem) hooks.removeBlockMenuItem(static_cast<const char *>(p));
        return 0;
    case TRQ_GET_VERSION_LETTER:
        return kVersionLetter;
    case TRQ_CLEAR_BLOCK_ERROR:
        return clearBlockError(p);
    case TRQ_GET_WINDOW_HANDLE:
        return hooks.getMainWindow ? answer(hooks.getMainWindow()) : 0;
    case TRQ_GET_BLOCK_INPUT:
        // Unlike the requests that use blockOrCurrent, null here answers 0 and does not mean the
        // current block.
        return getBlockInput(checkedBlock(p));
    case TRQ_GET_BLOCK_OUTPUT:
        return getBlockOutput(checkedBlock(p));
    case TRQ_GET_CURRENT_BLOCK:
        return answer(getCurrentBlock());
    case TRQ_GET_RANDOM_SEED:
        return getRandomSeed();
    case TRQ_SET_RANDOM_SEED:
        return setRandomSeed(p);
    case TRQ_DISABLE_MENU_ITEM:
        return setMenuItem(p, false);
    case TRQ_RESET_REALTIME_CLOCK:
        if (hooks.resetRealTimeClock) hooks.resetRealTimeClock();
        return 0;
    case TRQ_ENABLE_MENU_ITEM:
        return setMenuItem(p, true);
    case TRQ_EXPAND_PATH:
        if (!p) return 0;
        expandedPath = expandPathMacros(static_cast<const char *>(p));
        return answer(expandedPath.c_str());
    case TRQ_EXECUTE_ALL:
        executeNodeList(&constExecList);
        return 0;
    case TRQ_SET_EXPRESSION_BLOCK:
        // Null selects the current block, but a handle that is no longer live reaches the hook as
        // null.
        if (hooks.setExpressionBlock) hooks.setExpressionBlock(blockOrCurrent(p));
        return 0;
    case TRQ_INVALIDATE_BLOCK:
        if (Node *node = blockOrCurrent(p)) appServices().invalidateNode(node);
        return 0;
    case TRQ_IS_DISPLAY_UPDATE:
        return isDisplayUpdateDue();
    default:
        return kFailed;
    }
}

} // namespace

RequestHooks &requestHooks() {
    return hooks;
}

extern "C" intptr_t tnxRequest(REQUEST_REC *rec, void *data) {
    if (!rec) return kFailed;
    OneBasedMatrices base;
    // The data argument is what gets used as the pointer; the record supplies only the code and
    // the value.
    return handleRequest(rec->code, data, rec->value);
}

// The codes answered here; T+ codes do their part and then go on to
// tnxRequest like every code not answered here.
extern "C" intptr_t tarnisRequest(int code, void *p, intptr_t value) {
    // Cases that return give the final answer. Cases that break do their work and then take their
    // answer from handleRequest, which has no case for them and so answers kFailed.
    switch (code) {
    case TRQ_SET_USER_BLOCK_MENU:
        if (p) setUserBlockMenuExt(static_cast<USER_MENU_ITEM *>(p), int(value));
        break;
    case TRQ_SET_CONNECTOR_COUNT:
        return setConnectorCount(p, value);
    case TRQ_GET_GLOBAL_CONSTRAINT_BOUNDS:
        getBounds(globalConstraintList, static_cast<double *>(p),
                  reinterpret_cast<double *>(value));
        break;
    case TRQ_GET_PARAMETER_BOUNDS:
        getBounds(parameterUnknownList, static_cast<double *>(p),
                  reinterpret_cast<double *>(value));
        break;
    case TRQ_GET_OPTIMIZER_SETTINGS:
        return getOptimizerSettings(p, value);
    case TRQ_GET_TARNIS_STATE:
        return getTarnisStateRequest(p, value);
    case TRQ_GET_STARTUP_DIRECTORY:
        // The pointer stays good until setStartupDirectory stores another text.
        return answer(startupDirectory.c_str());
    case TRQ_SET_CONNECTOR_LABEL:
        setConnectorLabelRequest(p, value);
        break;
    case TRQ_SNAP_STATES:
        snapStates();
        break;
    case TRQ_GET_CONNECTOR_COUNT:
        return getConnectorCount(p, value);
    case TRQ_GET_BLOCK_POSITION:
        return getBlockPosition(p);
    case TRQ_SET_BLOCK_POSITION:
        return setBlockPosition(p, value);
    case TRQ_SET_CONNECTOR_ATTR:
        setConnectorAttribute(p, value);
        break;
    case TRQ_RESIZE_BLOCK_PARAMS:
        return resizeBlockParams(p, value);
    case TRQ_IS_SIMULATING:
        return isSimulationActive();
    case TRQ_GET_BLOCK_ID: {
        Node *node = checkedBlock(p);
        return node ? intptr_t(node->id) : 0;
    }
    case TRQ_GENERATE_CODE:
        if (!hooks.generateCode) return kFailed;
        // The answer is a fixed 1 once the hook has been called; its outcome is not passed on.
        hooks.generateCode("cgMain", "foo.c");
        return 1;
    case TRQ_GET_CONNECTED_TAB:
        return getConnectedTab(p, value);
    case TRQ_GET_BLOCK_TEXT: {
        Node *node = checkedBlock(p);
        return node ? answer(node->text) : 0;
    }
    case TRQ_SET_BLOCK_NAME:
        return setBlockName(p, value);
    case TRQ_GET_INTEG_STATE:
        return simSettings.integStage;
    case TRQ_GET_CODEGEN_TARGET:
        return answer(diagramFileSettings().codeGen.targetName);
    case TRQ_GET_DIAGRAM_PATH:
        return getDiagramPath(p);
    case TRQ_GET_STARTUP_FILE:
        return answer(simSettings.startupFile);
    case TRQ_SET_STARTUP_FILE:
        return setStartupFile(p);
    case TRQ_FLIP_BLOCK:
        return flipBlock(p);
    case TRQ_READ_DIAGRAM_TEXT:
        return readDiagramText(p, value);
    case TRQ_GET_PRODUCT_NAME:
        return answer(getProductName());
    case TRQ_SET_TARNIS_STATE:
        return setTarnisState(static_cast<const SIM_INFO *>(p));
    case TRQ_RUN_C_PROGRAM:
        return runCProgram(p);
    case TRQ_GET_C_ERROR:
        return getCError(p, value);
    case TRQ_GET_SCROLL_ORIGIN:
        return getScrollOrigin(p);
    case TRQ_GET_CURRENT_COMPOUND:
        return answer(getCurrentCompound());
    case TRQ_OPEN_COMPOUND:
        return openCompound(p);
    case TRQ_IS_SOLVING:
        return isImplicitSolving() ? 1 : 0;
    case TRQ_EXPR_TO_C:
        return expressionToC(p, value);
    case TRQ_GET_CODEGEN_MODE:
        return getCodeGenMode();
    case TRQ_GET_CODEGEN_ENTRY_NAME:
        // The entry name depends on whether the diagram has states, so a caller should ask again
        // after the diagram changes.
        return answer(diagramHasStates() ? "timerFunc" : "cgMain");
    case TRQ_SHOW_HELP:
        if (hooks.showHelp) hooks.showHelp(reinterpret_cast<intptr_t>(p), value);
        return 0;
    case TRQ_LOG_MESSAGE:
        logMessage(p, value);
        break;
    default:
        break;
    }
    // Codes that reach this point are wrapped in a record, so they run under the same matrix index
    // base as direct calls to tnxRequest.
    REQUEST_REC rec{code, p, value};
    return tnxRequest(&rec, p);
}

extern "C" intptr_t tarnisInternalRequest(int type, intptr_t value) {
    switch (type) {
    case 1: {
        // Takes a simulation step first when there is no execution list or it is empty. This comes
        // before the version test, so it happens on a mismatch too.
        if (!mainExecList || mainExecList->count == 0) stepSimulation();
        // Versions are compared as major times ten plus minor: 4.5 is 45. The message splits the
        // caller's value the same way.
        int host = kHostMajorVersion * 10 + kHostMinorVersion;
        if (value == host) return 1;
        sysWarnMsg("Analyze version %d.%d differs from Tarnis version %d.%d", int(value / 10),
                   int(value % 10), kHostMajorVersion, kHostMinorVersion);
        return 0;
    }
    case 3:
        // Without the hook the caller's value comes back unchanged.
        return hooks.analysisSettings ? hooks.analysisSettings(value) : value;
    case 4:
        // Only the value is stored, for getCompensatorDesignRecord to hand out; whatever it refers
        // to must be kept alive by its owner.
        compensatorRecord = value;
        return 0;
    default:
        return 0;
    }
}

int getSolverIterationCount() {
    return solverIterations;
}
// Lets the count be set from outside; within this code it only grows, by one for each vector
// written.
void setSolverIterationCount(int count) {
    solverIterations = count;
}
int getOptimizerRunCount() {
    return optimizerRuns;
}
// The next TRQ_RUN_SIMULATION goes on from this count: after 0 it runs as number 1.
void setOptimizerRunCount(int count) {
    optimizerRuns = count;
}

// The pointer and count describe the latest constraint error request; the next one may move the
// array. Before the first request the count is 0 and the pointer must not be read.
const double *getConstraintErrors(int *count) {
    if (count) *count = int(constraintErrors.size());
    return constraintErrors.data();
}
double getConstraintErrorSum() {
    return constraintErrorSum;
}

bool isSeedSetByRequest() {
    return seedSetByRequest;
}
// Has to be called before a new request can be told from an old one, since nothing else here
// resets the flag.
void clearSeedSetByRequest() {
    seedSetByRequest = false;
}

intptr_t getCompensatorDesignRecord() {
    return compensatorRecord;
}

void setStartupDirectory(const char *directory) {
    // Null is stored as an empty text, because a std::string cannot be built from a null pointer.
    startupDirectory = directory ? directory : "";
}
const char *getStartupDirectory() {
    return startupDirectory.c_str();
}
