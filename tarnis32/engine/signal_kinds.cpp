/*
 * Decides which data types a block takes, spreads types from driving cells to tabs, outputs and
 * output cells, and gives matrix cells their dimensions. Type inference merges the types of the
 * input cells, checks the result against the acceptance rules per kind, and writes it to the input
 * tabs, then to the block and its outputs. Matrix mode while editing works from the matrix marks
 * on neighbouring tabs instead. Sizing comes after typing, since it acts on blocks whose type is
 * already matrix or scaled integer; it takes dimensions from a rule for the kind, then from the
 * inputs, then from the block fed. Ownership runs through all of it: some cells own their matrix
 * and free it, others share a pointer that they must just drop.
 */
#include "tarnis32/engine/signal_kinds.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Kind codes of the catalogue that the rules below name.
enum : int {
    // These values are compared directly with node->kind, so a changed number silently moves the
    // rules below to another block.
    kPlot = 1,
    kHistogram = 6,
    kImport = 7,
    kExport = 8,
    kResetIntegrator = 11,
    kBoolean = 19,
    kRelational = 20,
    kUnitDelay = 23,
    kTimeDelay = 24,
    kSampleHold = 25,
    kMerge = 26,
    kNegate = 29,
    kReciprocal = 30,
    kLimit = 41,
    kSum = 44,
    kDisplay = 46,
    kDivide = 54,
    kAbs = 55,
    kMap = 56,
    kIndex = 59,
    kConst = 61,
    kGain = 62,
    kProduct = 63,
    kPow = 64,
    kTranscendental = 65,
    kMin = 66,
    kMax = 67,
    kType68 = 68,
    kDdeReceive = 78,
    kDdeSend = 79,
    kTransferFunction = 82,
    kCase = 84,
    kExpression = 86,
    kError = 90,
    kStop = 91,
    kVsum = 95,
    kMultiply = 97,
    kDotProduct = 99,
    kInvert = 100,
    kTranspose = 101,
    kBuffer = 102,
    kFft = 103,
    kIfft = 104,
    kPsd = 107,
    kVideo = 108,
    kOleObject = 111,
    kDiag = 119,
    kReshape = 120,
    kSqrt = 122,
    kSpectrumDisplay = 123,
    kDelayedSwitch = 126,
    kIndexedAssign = 127,
};

bool isOneOf(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

// The transcendental group shares one kind; its members differ by name.
bool typeNamed(const Node *node, std::initializer_list<const char *> names) {
    // A block without genInfo has no name and so matches none of the lists.
    const char *name = node->genInfo ? node->genInfo->name : nullptr;
    if (!name) return false;
    for (const char *n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// typeRecord has a layout that depends on the kind (a buffer keeps a BufferRecord there), so the
// kind is tested before the cast. Callers must expect null for other kinds and for a plug-in
// without a record.
const PluginBlockRecord *pluginRecord(const Node *node) {
    if (node->kind != KIND_USER_DLL) return nullptr;
    return static_cast<const PluginBlockRecord *>(node->typeRecord);
}

bool hasSignalRecords(const Node *node) {
    const PluginBlockRecord *record = pluginRecord(node);
    return record && (record->flags & PLUGIN_SIGNAL_RECORDS);
}

// A plug-in block with signal records asked whether it takes a type.
bool pluginTakesType(Node *node, int type) {
    // The flag is tested first, so a plug-in without signal records is not sent the event and
    // counts as refusing the type.
    return hasSignalRecords(node) &&
           userBlockEvent(node, WM_TNX_ACCEPTS_TYPE, type, reinterpret_cast<intptr_t>(node)) != 0;
}

// Tabs are numbered from 1 while the list starts at 0. A number outside the list gives null, which
// setTabType and resetTab accept, so callers can pass the result straight on.
Wart *tabAt(const List &tabs, int n) {
    return n >= 1 && unsigned(n) <= tabs.count ? static_cast<Wart *>(tabs.items[n - 1]) : nullptr;
}

// A tab's type, with its matrix bit following it.
void setTabType(Wart *tab, int type) {
    if (!tab) return;
    // The type and WF_MATRIX change together because other blocks look at the mark of this tab and
    // not at its type. A matrix type also lifts WF_SCALAR_ONLY; a scalar type leaves that bit as
    // it was.
    tab->dataType = uint32_t(type);
    if (isMatrixType(type))
        tab->flags = uint8_t((tab->flags | WF_MATRIX) & ~WF_SCALAR_ONLY);
    else
        tab->flags &= uint8_t(~WF_MATRIX);
}

void makeMatrixTab(Wart *tab) {
    setTabType(tab, T_MAT_DOUBLE);
}

// Both matrix bits cleared and the default type again.
void resetTab(Wart *tab) {
    if (!tab) return;
    tab->flags &= uint8_t(~(WF_MATRIX | WF_SCALAR_ONLY));
    tab->dataType = uint32_t(getWartDefaultType(tab));
}

bool hasMatrixTab(const List &tabs) {
    for (uint32_t i = 0; i < tabs.count; ++i) {
        auto *tab = static_cast<const Wart *>(tabs.items[i]);
        if (tab && (tab->flags & WF_MATRIX)) return true;
    }
    return false;
}

// True as soon as the block's own type or one of its tabs is a matrix, so a block that has marked
// tabs but a scalar type is still found and can be reverted.
bool isMatrixBlock(const Node *node) {
    return isMatrixType(node->dataType) || hasMatrixTab(node->inputs) ||
           hasMatrixTab(node->outputs);
}

// A variable's cell holds a copy of its writer's cell, whose matrix it must
// never free.
void dropCellMatrix(Node *node, SIGNAL *cell, int type) {
    if (isVariableNode(node) && isMatrixType(cell->type) && !isMatrixType(type)) {
        // The pointer is cleared without gfree, because the matrix belongs to the writer's cell.
        // Going through setSignalType here would free it under the writer.
        cell->v.m = nullptr;
        cell->type = uint8_t(type);
        return;
    }
    setSignalType(cell, type);
}

// The block's output cells: one per output of a block that shares its
// outputs, else its own cell.
template <typename Fn> void forEachOutputCell(Node *node, Fn fn) {
    // Without NF2_SHARED_OUTPUT the callback runs once, on the embedded cell, however many output
    // tabs there are. With it, outputs that have no cell are skipped.
    if (!(node->flags2 & NF2_SHARED_OUTPUT)) {
        fn(&node->output);
        return;
    }
    for (unsigned n = 1; n <= node->outputs.count; ++n)
        if (SIGNAL *cell = getOutputSignal(node, int(n))) fn(cell);
}

// Turns a matrix block back into a scalar one: type, cells and tabs.
void revertToScalar(Node *node) {
    // Being matrix capable stands for owning the matrices in the output cells. Such cells go
    // through setSignalType, which frees; in other blocks, such as a display or a variable, the
    // pointer is dropped and the matrix left to its owner.
    bool ownsMatrices = isMatrixCapable(node);
    node->dataType = T_DOUBLE;
    forEachOutputCell(node, [&](SIGNAL *cell) {
        if (ownsMatrices) {
            setSignalType(cell, T_DOUBLE);
        } else if (isMatrixType(cell->type)) {
            cell->v.m = nullptr;
            cell->type = T_DOUBLE;
        }
    });
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        resetTab(static_cast<Wart *>(node->inputs.items[i]));
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        resetTab(static_cast<Wart *>(node->outputs.items[i]));
    appServices().redrawNode(node);
}

// Looks at one input found for each output tab, and at the mark on that input, whatever type this
// block has itself.
bool downstreamIsMatrix(Node *node) {
    for (uint32_t i = 0; i < node->outputs.count; ++i) {
        Wart *input = findDownstreamInput(static_cast<Wart *>(node->outputs.items[i]), 0);
        if (input && (input->flags & WF_MATRIX)) return true;
    }
    return false;
}

// Reads the mark of the output tab that drives the input. The input's own mark may be left from an
// earlier connection, so it is no evidence here.
bool sourceIsMatrix(const Wart *input) {
    return input && input->source && (input->source->flags & WF_MATRIX);
}

} // namespace

// ---- Kinds --------------------------------------------------------------------

bool engineAcceptsMatrixInput(Node *node) {
    // Answers whether a matrix arriving at the inputs may turn the block into a matrix block, and
    // whether it may turn back. kMultiply gives false here and true in isMatrixCapable: its inputs
    // have a fixed matrix type, so unvectorizeNode and the revert in inferNodeMatrixType leave it
    // alone. kGain is in neither list here and gets its true from isMatrixCapable.
    if (!node) return false;
    int kind = node->kind;
    // These kinds take a matrix whether or not their output cells own one, so they are answered
    // before the ownership list is consulted.
    if (isOneOf(kind, {kPlot, kHistogram, kExport, KIND_COMPOUND, KIND_WIRE_POSITIONER, kDisplay,
                       KIND_VARIABLE, kOleObject}))
        return true;
    if (const PluginBlockRecord *record = pluginRecord(node))
        if (record->createFlags & TBF_ACCEPTS_MATRIX_INPUT) return true;
    if (isOneOf(kind,
                {kImport, kConst, kDdeReceive, kDdeSend, KIND_SCALAR_TO_VEC, kMultiply, kDotProduct,
                 kInvert, kTranspose, kBuffer, kFft, kIfft, kPsd, kDiag, kReshape}))
        return false;
    return isMatrixCapable(node);
}

// Tells whether the output cells can hold matrices of the block's own. revertToScalar frees on
// this answer, so a kind added here must really own what its cells point to, and one that shares a
// pointer must stay out.
bool isMatrixCapable(Node *node) {
    if (!node) return false;
    int kind = node->kind;
    // The 3D blocks' connectors keep their types: objects out, fixed sizes in.
    if (kind >= 129 && kind <= 133) return false;
    if (isOneOf(kind,
                {kImport,     kExport,   kUnitDelay, kSampleHold, kMerge,   kNegate,
                 kReciprocal, kLimit,    kSum,       kDivide,     kAbs,     kConst,
                 kGain,       kProduct,  kPow,       kDdeReceive, kDdeSend, KIND_SCALAR_TO_VEC,
                 kCase,       kMultiply, kInvert,    kTranspose,  kBuffer,  kFft,
                 kIfft,       kPsd,      kOleObject, kSqrt}))
        return true;
    if (kind == kTranscendental) return typeNamed(node, {"sin", "cos", "sqrt", "log10"});
    return hasSignalRecords(node);
}

namespace {

// Covers the plain integer types as one group: typeAccepted sends T_INT, T_LONG, T_CHAR, T_SHORT
// and the unsigned ones here. A plug-in is therefore asked about T_INT even when the type in
// question is another of them.
bool acceptsIntegers(Node *node) {
    int kind = node->kind;
    if (isOneOf(kind, {KIND_COMPOUND, kRelational, KIND_WIRE_POSITIONER, kUnitDelay, kSampleHold,
                       kMerge, kDisplay, KIND_VARIABLE, kCase}))
        return true;
    if (kind == kTranscendental) return typeNamed(node, {"sign", "sqrt"});
    return pluginTakesType(node, T_INT);
}

bool acceptsStrings(Node *node) {
    if (isOneOf(node->kind, {KIND_COMPOUND, KIND_WIRE_POSITIONER, kDisplay, KIND_VARIABLE,
                             kExpression, kMerge, kSum, kCase}))
        return true;
    return pluginTakesType(node, T_STRING);
}

// Scaled integers have a list of their own: kNegate, kLimit and kAbs take them though they refuse
// plain integers, while kDisplay does the reverse.
bool acceptsScaled(Node *node) {
    int kind = node->kind;
    if (isOneOf(kind,
                {KIND_COMPOUND, kRelational, KIND_WIRE_POSITIONER, kUnitDelay, kSampleHold, kMerge,
                 kNegate, kLimit, kAbs, kMap, kMin, kMax, kType68, KIND_VARIABLE, kCase, kSqrt}))
        return true;
    if (kind == kTranscendental) return typeNamed(node, {"sign", "sqrt"});
    return pluginTakesType(node, T_SCALED_INT);
}

// Unlike the other types, complex is not put to a plug-in as a question; having signal records is
// enough.
bool acceptsComplex(Node *node) {
    if (isOneOf(node->kind, {KIND_COMPOUND, KIND_WIRE_POSITIONER, kUnitDelay, kTimeDelay,
                             kSampleHold, kMerge, kNegate, kReciprocal, kSum, kDisplay, kDivide,
                             kAbs, kGain, kProduct, kPow, KIND_VARIABLE, kCase}))
        return true;
    return hasSignalRecords(node);
}

} // namespace

// Says whether a type merged from the inputs may be spread over the block. A null block accepts
// nothing.
bool typeAccepted(Node *node, int type) {
    if (!node) return false;
    switch (type) {
    case T_DOUBLE:
        // A double suits a block that is double now or whose present type it would accept itself.
        // The inner call gets a type other than T_DOUBLE, so the recursion ends after one step. A
        // T_FLOAT block reaches the default case and gives false.
        return node->dataType == T_DOUBLE || typeAccepted(node, node->dataType);
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        return acceptsIntegers(node);
    case T_STRING:
        return acceptsStrings(node);
    case T_MAT_DOUBLE:
        return engineAcceptsMatrixInput(node);
    case T_SCALED_INT:
        return acceptsScaled(node);
    case T_COMPLEX_SCALAR:
        return acceptsComplex(node);
    default:
        return false; // T_FLOAT, T_MAT_COMPLEX, T_POINTER, T_COMBO_ITEM and the rest
    }
}

// The type an input has whatever drives it, or T_NULL when it follows the merged type. Callers
// test the result as a truth value, so T_NULL has to remain the zero code. An output tab or a tab
// without an owner also gives T_NULL.
int fixedInputType(Wart *tab) {
    if (!tab || !(tab->flags & WF_INPUT) || !tab->owner) return T_NULL;
    Node *node = tab->owner;
    int n = tab->number;
    switch (node->kind) {
    case kResetIntegrator:
        return n == 2 ? T_INT : T_NULL;
    case kUnitDelay:
    case kSampleHold:
    case kMerge:
    case kCase:
    case kError:
    case kStop:
        return n == 1 ? T_INT : T_NULL;
    case kBoolean:
    case kDelayedSwitch:
        return T_INT;
    case kIndex:
        // The matrix is the last input and the ones before it are integer indices: with three
        // inputs, 1 and 2 are T_INT and 3 is T_MAT_DOUBLE.
        return unsigned(n) == node->inputs.count ? T_MAT_DOUBLE : T_INT;
    case kIndexedAssign:
        // Inputs 1 and 2 are the indices, input 3 the matrix, and from input 4 on the type follows
        // the merged one.
        return n <= 2 ? T_INT : n == 3 ? T_MAT_DOUBLE : T_NULL;
    case KIND_VEC_TO_SCALAR:
    case kVsum:
    case kMultiply:
    case kDotProduct:
    case kInvert:
    case kTranspose:
    case kFft:
    case kIfft:
    case kPsd:
        return T_MAT_DOUBLE;
    case KIND_USER_DLL: {
        auto block = reinterpret_cast<intptr_t>(node);
        // A plug-in is first asked for a definite type. Just when it answers 0 is it asked the
        // simpler question of whether the connector is a matrix.
        if (int type = int(userBlockEvent(node, WM_TNX_GET_CONNECTOR_TYPE, n, block))) return type;
        return userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, n, block) ? T_MAT_DOUBLE : T_NULL;
    }
    default:
        return T_NULL;
    }
}

// The video and spectrum displays report a scalar input themselves at the
// run's start; their input takes the scalar type for the type check but
// keeps its vector mark, as a file read back gives it: a run must not
// change how the diagram is written.
namespace {
// The answer depends on WF_MATRIX still being set, so code that wants to keep the mark must not
// clear it first. That is why setNodeInputTypes writes dataType directly for these tabs.
bool keepsVectorMark(const Wart *tab) {
    const Node *node = tab->owner;
    if (!node || !(tab->flags & WF_MATRIX)) return false;
    return node->kind == kVideo || (node->kind == kSpectrumDisplay && tab->number == 1);
}
} // namespace

// For the five kinds listed, input 1 stays out of the merge, so its type cannot spread to the data
// inputs and the outputs. Both inferNodeType and setNodeInputTypes start here, which also means
// that neither of them retypes input 1 of these kinds.
int firstPropagatingInput(const Node *node) {
    return isOneOf(node->kind, {kUnitDelay, kTimeDelay, kSampleHold, kMerge, kCase}) ? 2 : 1;
}

// ---- Data types ---------------------------------------------------------------

namespace {
// Held while the type check compares what a block shows itself.
int heldTypeRedraws = 0;

// Scope guard around a type check. It counts instead of setting a flag so that scopes can nest,
// and copying is deleted because a copy's destructor would lower the count a second time.
struct TypeRedrawsHeld {
    TypeRedrawsHeld() { ++heldTypeRedraws; }
    ~TypeRedrawsHeld() { --heldTypeRedraws; }
    TypeRedrawsHeld(const TypeRedrawsHeld &) = delete;
    TypeRedrawsHeld &operator=(const TypeRedrawsHeld &) = delete;
};

void redrawRetyped(Node *node) {
    if (!heldTypeRedraws) appServices().redrawNode(node);
}

// The count goes in front of the entries so that a tab moving from the inputs to the outputs
// changes the record. A null tab still takes two words, which keeps the positions of the later
// tabs.
void appendTabs(std::vector<uint32_t> &out, const List &tabs) {
    out.push_back(tabs.count);
    for (uint32_t i = 0; i < tabs.count; ++i) {
        auto *tab = static_cast<const Wart *>(tabs.items[i]);
        out.push_back(tab ? tab->dataType : ~0u);
        out.push_back(tab ? tab->flags : ~0u);
    }
}
} // namespace

// A flat record of the types and flags a block is drawn from, meant for comparison with a second
// one taken later. With two inputs, one output and one cell it holds 4 + (1 + 4) + (1 + 2) + 1 =
// 13 words, within the 14 reserved.
std::vector<uint32_t> drawnTypes(Node *node) {
    std::vector<uint32_t> out;
    if (!node) return out;
    out.reserve(8 + 2 * (node->inputs.count + node->outputs.count));
    out.push_back(node->dataType);
    out.push_back(node->flags);
    out.push_back(node->flags2);
    out.push_back(node->flags3);
    appendTabs(out, node->inputs);
    appendTabs(out, node->outputs);
    forEachOutputCell(node, [&](SIGNAL *cell) { out.push_back(cell->type); });
    return out;
}

// Runs the inference with its own redraws held, then redraws once if the record of types differs.
// Without the guard, setNodeInputTypes would redraw the block even when it wrote back the types it
// already had.
void inferNodeTypeRedrawingChanges(Node *node) {
    if (!node) return;
    std::vector<uint32_t> before = drawnTypes(node);
    {
        TypeRedrawsHeld held;
        inferNodeType(node);
    }
    if (drawnTypes(node) != before) appServices().redrawNode(node);
}

// Retypes a block from what drives it. A block without inputs keeps its type, as nothing could
// change it.
void inferNodeType(Node *node) {
    if (!node || node->inputs.count == 0) return;
    int inputs = int(node->inputs.count);
    // The 3D blocks keep the types of their connectors whatever feeds them.
    if (node->kind >= 129 && node->kind <= 133) return;
    // These two kinds get their input tabs set back to the types they start from. The merged type
    // is not worked out, so the outputs and the block's own type stay as they are.
    if (node->kind == kIndex || node->kind == kTransferFunction) {
        for (int n = 1; n <= inputs; ++n) {
            Wart *tab = tabAt(node->inputs, n);
            if (tab)
                setTabType(tab,
                           node->kind == kIndex ? fixedInputType(tab) : getWartDefaultType(tab));
        }
        return;
    }
    // T_NULL is the starting value and means that no driving cell was found. Inputs without a cell
    // add nothing to the merge.
    int merged = T_NULL;
    for (int n = firstPropagatingInput(node); n <= inputs; ++n)
        if (SIGNAL *source = getIndirectInputSignal(node, n))
            merged = mergeDataTypes(merged, source->type);
    // A float counts as a double from here on, because typeAccepted refuses T_FLOAT by itself. The
    // test uses the block's present type, so a block holding a type it does not accept is left
    // untouched.
    if (merged == T_DOUBLE || merged == T_FLOAT) {
        if (!typeAccepted(node, node->dataType)) return;
        merged = T_DOUBLE;
    } else if (merged != T_NULL && !typeAccepted(node, merged)) {
        // The video and spectrum displays want a matrix on their marked
        // inputs: one that took a scalar's type takes the matrix's again.
        if (isMatrixType(merged))
            for (int n = firstPropagatingInput(node); n <= inputs; ++n)
                if (Wart *tab = tabAt(node->inputs, n); tab && keepsVectorMark(tab) && tab->dataType != uint32_t(merged)) {
                    setTabType(tab, merged);
                    redrawRetyped(node);
                }
        // A refused type changes neither the outputs nor the block's type; the mismatch stays
        // visible to whoever compares the tabs.
        return;
    }
    // T_NULL is passed on too, so that undriven inputs fall back to their default types.
    setNodeInputTypes(node, merged);
}

// Writes a type that has already been checked; it does not ask typeAccepted itself. Inputs come
// first and outputs second, because the loop may replace T_NULL by a default type that the outputs
// then take.
void setNodeInputTypes(Node *node, int type) {
    int kind = node->kind;
    if (kind == KIND_COMPOUND || kind == kOleObject) return;
    for (int n = firstPropagatingInput(node); n <= int(node->inputs.count); ++n) {
        Wart *tab = tabAt(node->inputs, n);
        if (!tab) continue;
        // A fixed type wins over the merged one, and it does not alter the type handed to the
        // other inputs.
        if (int fixed = fixedInputType(tab)) {
            setTabType(tab, fixed);
            continue;
        }
        // The first free input of an undriven block supplies the type, and it stays in force for
        // the inputs after it and for the outputs. When the loop meets no free input, type is
        // still T_NULL below.
        if (type == T_NULL) type = getWartDefaultType(tab);
        if (keepsVectorMark(tab) && !isMatrixType(type)) {
            tab->dataType = uint32_t(type);
            continue;
        }
        setTabType(tab, type);
    }
    // Nothing drove a free input: the outputs keep their type.
    if (type == T_NULL) {
        redrawRetyped(node);
        return;
    }
    if (kind == kDisplay) {
        // A display carries the shown type in the block itself, so its outputs are not looked at.
        node->dataType = uint8_t(type);
    } else if (node->outputs.count == 0 || kind == kRelational || kind == kExpression) {
        // keep the outputs
    } else if (type == T_STRING) {
        // A string goes to output 1 alone, as the other outputs may carry something else. The
        // block counts as a string block just when that is its sole output.
        setOutputDataType(node, 1, T_STRING);
        if (node->outputs.count == 1) node->dataType = T_STRING;
    } else if (kind != KIND_USER_DLL) {
        // A plug-in block keeps its own output types here; the string case above is the exception.
        engineSetNodeDataType(node, type);
    }
    redrawRetyped(node);
}

// Gives the block and its outputs one type, without any check that the block accepts it. Changing
// away from a matrix releases or drops what the cells held, through setOutputDataType.
void engineSetNodeDataType(Node *node, int type) {
    node->dataType = uint8_t(type);
    for (unsigned n = 1; n <= node->outputs.count; ++n)
        setOutputDataType(node, int(n), type);
}

// Keeps tab and cell in step: the tab is what neighbours and drawing see, the cell is what a run
// reads. A missing tab is passed over and the cell is still handled.
void setOutputDataType(Node *node, int n, int type) {
    setTabType(tabAt(node->outputs, n), type);
    if (SIGNAL *cell = getOutputSignal(node, n)) dropCellMatrix(node, cell, type);
}

// Changes the type of a cell that owns its matrix. Leaving matrix type frees the matrix, and
// entering it leaves a null pointer until sizing declares one. A cell sharing another block's
// matrix must go through dropCellMatrix or have its pointer cleared beforehand.
void setSignalType(SIGNAL *signal, int type) {
    if (!signal) return;
    if (!isMatrixType(type)) {
        if (isMatrixType(signal->type) && signal->v.m) {
            gfree(signal->v.m);
            // Cleared at once, so that a later change of type cannot free the same matrix again.
            signal->v.m = nullptr;
        }
        signal->type = uint8_t(type);
        // Word length 0 means that no format was chosen yet. A format already in the cell is kept,
        // so setting the type twice does not lose it.
        if (type == T_SCALED_INT && signal->v.si.wordLength == 0) {
            signal->v.si.wordLength = kDefaultWordLength;
            signal->v.si.radixPoint = kDefaultRadixPoint;
        }
        return;
    }
    // The same matrix type again keeps the matrix and its contents, which lets the type be set
    // repeatedly without a new sizing.
    if (signal->type == type) return;
    // A matrix of another matrix code is this cell's own; nothing else is.
    if (isMatrixType(signal->type) && signal->v.m) gfree(signal->v.m);
    signal->type = uint8_t(type);
    // The cell may have held a number before; null keeps its bits from being taken for a matrix
    // pointer.
    signal->v.m = nullptr;
}

void setInputsMatrix(Node *node, int flag) {
    for (uint32_t i = 0; i < node->inputs.count; ++i) {
        auto *tab = static_cast<Wart *>(node->inputs.items[i]);
        if (flag)
            makeMatrixTab(tab);
        else
            resetTab(tab);
    }
}

void setNodeMatrix(Node *node, int flag) {
    if (flag)
        makeNodeMatrix(node);
    else
        revertToScalar(node);
}

// Sets the inputs without regard to fixed types or acceptance, input 1 included. setNodeInputTypes
// is the one that honours those rules.
void setInputTypes(Node *node, int type) {
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        setTabType(static_cast<Wart *>(node->inputs.items[i]), type);
}

// ---- Matrix mode while editing ------------------------------------------------

void makeNodeMatrix(Node *node) {
    if (!node) return;
    if (!isMatrixCapable(node)) {
        // A wire positioner has no matrix of its own to declare, so its two tabs are marked and
        // its cell is left alone.
        if (node->kind == KIND_WIRE_POSITIONER) {
            makeMatrixTab(tabAt(node->inputs, 1));
            makeMatrixTab(tabAt(node->outputs, 1));
        }
        return;
    }
    // With a cell per output, the outputs can differ in type: just those already marked become
    // matrices. An import block is the exception and gets all of its outputs turned.
    if (node->flags2 & NF2_SHARED_OUTPUT) {
        for (unsigned n = 1; n <= node->outputs.count; ++n) {
            Wart *tab = tabAt(node->outputs, int(n));
            if (node->kind == kImport || (tab && (tab->flags & WF_MATRIX)))
                setOutputDataType(node, int(n), T_MAT_DOUBLE);
        }
    } else {
        setSignalType(&node->output, T_MAT_DOUBLE);
        makeMatrixTab(tabAt(node->outputs, 1));
    }
    // sizeNodeMatrices goes by this type, so a block whose tabs alone are marked would not be
    // sized by the general rules.
    node->dataType = T_MAT_DOUBLE;
}

// Turns the block scalar when no neighbour needs a matrix and returns 1. It returns 0 and changes
// nothing when an input's source or an input it feeds is marked, or when the kind does not accept
// matrices.
int unvectorizeNode(Node *node) {
    if (!node || !engineAcceptsMatrixInput(node)) return 0;
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        if (sourceIsMatrix(static_cast<Wart *>(node->inputs.items[i]))) return 0;
    if (downstreamIsMatrix(node)) return 0;
    revertToScalar(node);
    return 1;
}

// Fits the block to its neighbours while the diagram is edited. A matrix source decides first,
// then a matrix input fed by output 1, and without either the block goes back to scalar.
void inferNodeMatrixType(Node *node) {
    if (!node) return;
    bool accepts = engineAcceptsMatrixInput(node);
    if (!accepts && !isMatrixCapable(node)) return;
    bool matrixInput = false;
    for (uint32_t i = 0; i < node->inputs.count; ++i) {
        auto *tab = static_cast<Wart *>(node->inputs.items[i]);
        // The loop continues past the first hit because each input with a matrix source needs its
        // own mark. Inputs with scalar sources keep theirs.
        if (!sourceIsMatrix(tab)) continue;
        makeMatrixTab(tab);
        matrixInput = true;
    }
    if (matrixInput) {
        makeNodeMatrix(node);
        return;
    }
    Wart *fed = findDownstreamInput(tabAt(node->outputs, 1), 0);
    if (fed && (fed->flags & WF_MATRIX)) {
        makeNodeMatrix(node);
        return;
    }
    // The revert is limited to kinds that follow their inputs. A multiply, whose inputs are
    // matrices by definition, stays as it is when disconnected. Testing for a present matrix also
    // avoids a needless redraw.
    if (accepts && isMatrixBlock(node)) revertToScalar(node);
}

// Mode 2 makes the tab a matrix, mode 1 gives it its default type and leaves the scalar-only bit
// alone, and other modes clear both bits. The owner is adjusted afterwards, and just when the mark
// really changed.
void engineSetWartMatrixMode(Wart *tab, int mode) {
    if (!tab) return;
    bool was = tab->flags & WF_MATRIX;
    if (mode == 2) {
        makeMatrixTab(tab);
    } else if (mode == 1) {
        tab->flags &= uint8_t(~WF_MATRIX);
        tab->dataType = uint32_t(getWartDefaultType(tab));
        // The default type can itself be a matrix, in which case the mark has to come back to
        // agree with it.
        if (tab->dataType == T_MAT_DOUBLE) tab->flags |= WF_MATRIX;
    } else {
        resetTab(tab);
    }
    // Stopping here when the mark is the same keeps the owner from being inferred and the tab from
    // being redrawn for nothing.
    if (bool(tab->flags & WF_MATRIX) == was) return;
    Node *owner = tab->owner;
    // A positioner passes on what it gets, so both its sides must show the same type. Other owners
    // are inferred anew from their neighbours, which may undo the mark just set.
    if (owner && owner->kind == KIND_WIRE_POSITIONER && mode == 2) {
        makeMatrixTab(tabAt(owner->inputs, 1));
        makeMatrixTab(tabAt(owner->outputs, 1));
        owner->dataType = T_MAT_DOUBLE;
    } else if (owner && isMatrixCapable(owner)) {
        inferNodeMatrixType(owner);
    }
    appServices().invalidateWart(tab);
}

// ---- Sizing -------------------------------------------------------------------

MatrixSizingSources &matrixSizingSources() {
    // One record for the whole program, holding callbacks that other modules supply. Each use
    // below tests its pointer, so an absent callback means that this source offers no size.
    static MatrixSizingSources sources;
    return sources;
}

void declareSignalMatrix(SIGNAL *signal, int rows, int cols) {
    if (!signal) return;
    // The old pointer is handed to matReDecl just for a T_MAT_DOUBLE cell; in a cell of another
    // type the same storage need not be a matrix pointer.
    MATRIX *held = signal->type == T_MAT_DOUBLE ? signal->v.m : nullptr;
    signal->v.m = matReDecl(held, rows, cols);
    signal->type = T_MAT_DOUBLE;
}

namespace {

// Sizes as a matrix holds them: cols 0 is a plain vector of rows elements.
struct Dims {
    int rows = 0;
    int cols = 0;
    // Column count for comparing and computing: a vector of 5 held as 5x0 counts as 5x1, so the
    // two forms do not raise a mismatch.
    int shownCols() const { return cols ? cols : 1; }
};

// What a kind's rule reports. None lets sizeNodeMatrices try the block downstream, Found has the
// outputs declared with the given size, and Done ends sizing because the rule has set the cell
// itself or reported why it could not.
enum class Sizing { None, Found, Done };

// Reads the list of cells, which is separate from the list of tabs and can be shorter; a number
// outside it gives null.
SIGNAL *inputCell(const Node *node, int n) {
    if (n < 1 || unsigned(n) > node->inSignals.count) return nullptr;
    return static_cast<SIGNAL *>(node->inSignals.items[n - 1]);
}

// The cell holds a matrix record (unconnected inputs never do).
bool carriesMatrix(const SIGNAL *cell) {
    return cell && cell->type == T_MAT_DOUBLE && cell->v.m;
}

// Leaves *dims untouched when there is no matrix, so callers can try one input after another with
// the same variable.
bool cellDims(const SIGNAL *cell, Dims *dims) {
    if (!carriesMatrix(cell)) return false;
    *dims = {cell->v.m->rows, cell->v.m->cols};
    return true;
}

bool inputDims(const Node *node, int n, Dims *dims) {
    return cellDims(inputCell(node, n), dims);
}

// Takes the working value as it stands, without evaluating the parameter text. A missing parameter
// reads as 0.0, which the rules for the kinds then treat as an entered 0.
double workingParam(const Node *node, int n) {
    return node->params && n >= 1 && n <= getNodeParamCount(node) ? node->params[n - 1] : 0.0;
}

// Smallest power of two not below n: 5 gives 8, 8 gives 8, and 1 or less gives 1. The bound stops
// the shift at 2^30, before the int would overflow.
int nextPowerOf2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

bool paramMatrixDims(Node *node, Dims *dims) {
    auto fn = matrixSizingSources().paramTextMatrixSize;
    return fn && fn(node, 0, &dims->rows, &dims->cols);
}

// The blocks being sized on behalf of a delay, so that a loop back to one
// of them ends.
std::vector<Node *> sizingSources;

// A delay or hold stands before its data source in the order (it cuts the
// loop through it): a computed matrix there is sized first.
void sizeDataSource(Node *node, int n, int report) {
    SIGNAL *cell = inputCell(node, n);
    // There is work just for a matrix cell that has no matrix yet; one already sized is used as it
    // is.
    if (!cell || cell->type != T_MAT_DOUBLE || cell->v.m) return;
    Node *source = cell->owner;
    if (!source || source == node ||
        std::find(sizingSources.begin(), sizingSources.end(), source) != sizingSources.end())
        return;
    // Both blocks go on the list. If the source is itself a delay it finds itself there and looks
    // no further back, which ends a loop of delays. Nested calls remove their own entries, so
    // cutting two off the end removes exactly this pair.
    sizingSources.push_back(node);
    sizingSources.push_back(source);
    sizeNodeMatrices(source, report);
    sizingSources.resize(sizingSources.size() - 2);
}

// unitDelay, sampleHold: a matrix initial value, else the data input's size.
Sizing sizeFromInitialValue(Node *node, Dims *dims, int report) {
    // The parameter matrix wins over the input. A disagreement is reported, but sizing goes on
    // with the initial value's size; 3x0 and 3x1 count as equal.
    Dims initial, input;
    bool haveInitial = paramMatrixDims(node, &initial);
    // A matrix initial value sizes a delay in a loop before what it feeds.
    if (!haveInitial &&
        std::find(sizingSources.begin(), sizingSources.end(), node) == sizingSources.end())
        sizeDataSource(node, 2, report);
    bool haveInput = inputDims(node, 2, &input);
    if (haveInitial && haveInput &&
        (initial.rows != input.rows || initial.shownCols() != input.shownCols()))
        nodeErrMsg(node, "Initial value matrix for %s is %dx%d but input is %dx%d",
                   node->kind == kUnitDelay ? "unitDelay" : "sampleHold", initial.rows,
                   initial.shownCols(), input.rows, input.shownCols());
    if (!haveInitial && !haveInput) return Sizing::None;
    *dims = haveInitial ? initial : input;
    return Sizing::Found;
}

// merge: the data inputs (2 and 3) must agree.
Sizing sizeMerge(Node *node, Dims *dims) {
    // Input 2 sets the size and input 3 is just compared with it. A mismatch is reported without
    // stopping, so the output still gets a matrix of input 2's size.
    if (!inputDims(node, 2, dims)) return Sizing::None;
    SIGNAL *other = inputCell(node, 3);
    Dims second;
    if (connected(other) && !isMatrixType(other->type))
        nodeErrMsg(node, "Matrix/Scalar mismatch in Merge");
    else if (cellDims(other, &second) &&
             (second.rows != dims->rows || second.shownCols() != dims->shownCols()))
        nodeErrMsg(node, "Dimension mismatch in Matrix Merge");
    return Sizing::Found;
}

Sizing sizeMultiply(Node *node, Dims *dims) {
    Dims a, b;
    // Both sizes must be known, otherwise the block downstream is tried. A 2x3 by a 3x4 gives 2x4,
    // and a 2x3 by a vector of 3 gives 2x1.
    if (!inputDims(node, 1, &a) || !inputDims(node, 2, &b)) return Sizing::None;
    if (a.shownCols() != b.rows) {
        nodeErrMsg(node, "Nonconformable mat mul");
        // Done keeps the outputs from being declared with a size that the product does not have.
        return Sizing::Done;
    }
    *dims = {a.rows, b.shownCols()};
    return Sizing::Found;
}

// In flatten mode a variable reads its writer's cell; one without a matrix
// there has none.
Sizing sizeFlattenedVariable(Node *node) {
    // The cell read here is the writer's, so the variable declares nothing itself: either the
    // matrix is there or the block is marked in error.
    if (carriesMatrix(getOutputSignal(node, 1))) return Sizing::Done;
    setNodeErr(node);
    debMsg("Undefined matrix variable %s", node->name ? node->name : "");
    return Sizing::Done;
}

// indexedAssign on a matrix of fewer than two elements writes in place.
Sizing sizeIndexedAssign(Node *node, Dims *dims) {
    SIGNAL *matrix = inputCell(node, 3);
    if (carriesMatrix(matrix)) {
        Dims d{matrix->v.m->rows, matrix->v.m->cols};
        if (d.rows * d.shownCols() < 2) {
            SIGNAL *out = &node->output;
            // The output's own matrix is freed before its pointer is replaced. The last test
            // matters from the second sizing on, when the output already points to the input's
            // matrix and freeing it would destroy the input.
            if (out->type == T_MAT_DOUBLE && out->v.m && out->v.m != matrix->v.m) gfree(out->v.m);
            out->type = T_MAT_DOUBLE;
            out->v.m = matrix->v.m;
            return Sizing::Done;
        }
    }
    for (int n = 1; n <= int(node->inSignals.count); ++n)
        if (inputDims(node, n, dims)) return Sizing::Found;
    return Sizing::None;
}

// Finds the output size by kind and sets *clear when the new matrix must start at zero. Kinds
// without a case take the size of the first input holding a matrix, as suits element-by-element
// work.
Sizing sizeByKind(Node *node, Dims *dims, bool *clear, int report) {
    MatrixSizingSources &sources = matrixSizingSources();
    switch (node->kind) {
    case kImport:
        return sources.importMatrixSize && sources.importMatrixSize(node, &dims->rows, &dims->cols)
                   ? Sizing::Found
                   : Sizing::None;
    case kUnitDelay:
    case kSampleHold:
        return sizeFromInitialValue(node, dims, report);
    case kMerge:
        return sizeMerge(node, dims);
    case kConst:
        return paramMatrixDims(node, dims) ? Sizing::Found : Sizing::None;
    case KIND_VARIABLE:
        // Outside flatten mode a variable is sized like an ordinary block, by its inputs.
        if (getFlattenCompounds()) return sizeFlattenedVariable(node);
        break;
    case kDdeReceive:
        return sources.ddeReplySize && sources.ddeReplySize(node, &dims->rows, &dims->cols)
                   ? Sizing::Found
                   : Sizing::None;
    case KIND_SCALAR_TO_VEC: {
        // Row count 0 asks for a single column: 6 inputs give 6x1. With 2 rows the same inputs
        // give 2x3.
        int count = int(node->inputs.count);
        int rows = int(workingParam(node, 1));
        *dims = rows == 0 ? Dims{count, 1} : Dims{rows, count / rows};
        return Sizing::Found;
    }
    case kMultiply:
        return sizeMultiply(node, dims);
    case kTranspose: {
        Dims in;
        if (!inputDims(node, 1, &in)) return Sizing::None;
        *dims = {in.shownCols(), in.rows};
        return Sizing::Found;
    }
    case kBuffer: {
        auto *record = static_cast<BufferRecord *>(node->typeRecord);
        if (!record) return Sizing::None;
        // The length its parameter text gives, as the run's start will read
        // it: the blocks sized from the buffer before that (an fft) must see
        // the buffer's real length, not the record's default.
        if (node->text && *node->text) record->count = int32_t(getNodeParam(node, 1));
        *dims = {1, record->count};
        *clear = true;
        return Sizing::Found;
    }
    case kPsd: {
        Dims in;
        if (!inputDims(node, 1, &in)) return Sizing::None;
        // The length is the row count of a column and the column count of a single row. A 1x100
        // input is taken up to 128 points and gives 1x64.
        int n = in.rows > 1 ? in.rows : in.shownCols();
        *dims = {1, nextPowerOf2(n) / 2};
        return Sizing::Found;
    }
    case kDiag: {
        Dims in;
        if (!inputDims(node, 1, &in)) return Sizing::None;
        // The offset can point above or below the main diagonal and enlarges the square equally
        // either way: a vector of 3 with offset -1 gives 4x4.
        int k = std::abs(int(workingParam(node, 1)));
        int n = in.rows == 1 ? in.shownCols() : in.rows;
        *dims = {n + k, n + k};
        return Sizing::Found;
    }
    case kReshape:
        *dims = {int(workingParam(node, 1)), int(workingParam(node, 2))};
        return Sizing::Found;
    case kIndexedAssign:
        return sizeIndexedAssign(node, dims);
    default:
        break;
    }
    // Inputs without a matrix are passed over, so a scalar on input 1 and a 3x3 on input 2 give
    // 3x3.
    for (int n = 1; n <= int(node->inSignals.count); ++n)
        if (inputDims(node, n, dims)) return Sizing::Found;
    return Sizing::None;
}

// The matrix at the first input the block feeds.
bool downstreamDims(Node *node, Dims *dims) {
    // Just output 1 is followed. The fed input's present matrix is preferred, and the callback is
    // asked for the size that block wants when there is none yet.
    Wart *fed = findDownstreamInput(tabAt(node->outputs, 1), 0);
    if (!fed || !fed->owner || fed->number < 1) return false;
    if (inputDims(fed->owner, fed->number, dims)) return true;
    auto fixed = matrixSizingSources().inputMatrixSize;
    return fixed && fixed(fed->owner, int(fed->number), &dims->rows, &dims->cols);
}

void setScaledFormat(SIGNAL *out, int radixPoint, int wordLength) {
    out->v.si.radixPoint = uint8_t(radixPoint);
    out->v.si.wordLength = uint8_t(wordLength);
}

bool isScaled(const SIGNAL *cell) {
    return cell && cell->type == T_SCALED_INT;
}

} // namespace

// The output format of a scaled-integer block, by its kind's rule.
void sizeScaledFormat(Node *node) {
    // Just output 1 gets a format. Where a rule finds no usable source, the format already in the
    // cell stays.
    SIGNAL *out = getOutputSignal(node, 1);
    if (!out) return;
    switch (node->kind) {
    case kUnitDelay:
    case kSampleHold:
    case kNegate:
    case kLimit:
    case kAbs: {
        // Delays and holds have their data on input 2, the other kinds here on input 1.
        SIGNAL *source = inputCell(node, isOneOf(node->kind, {kUnitDelay, kSampleHold}) ? 2 : 1);
        if (isScaled(source))
            setScaledFormat(out, source->v.si.radixPoint, source->v.si.wordLength);
        break;
    }
    case kMerge: {
        SIGNAL *a = inputCell(node, 2), *b = inputCell(node, 3);
        // Both data inputs are needed, since the result must have room for whichever of them is
        // chosen at a step.
        if (!connected(a) || !connected(b)) break;
        int wordLength = 0;
        for (SIGNAL *s : {a, b})
            if (isScaled(s) && s->v.si.wordLength > wordLength) wordLength = s->v.si.wordLength;
        int radixPoint = 0;
        for (SIGNAL *s : {a, b}) {
            // An input that is not scaled counts as a whole number filling the word, hence without
            // fraction bits. With one input at radix point 4 and word length 16 and the other a
            // plain integer, the result is radix point 16, word length 16.
            int r = isScaled(s) ? s->v.si.radixPoint : wordLength;
            if (r > radixPoint) radixPoint = r;
        }
        setScaledFormat(out, radixPoint, wordLength);
        break;
    }
    case kCase: {
        int radixPoint = 0, wordLength = 0;
        // Takes the largest radix point and the largest word length separately, so they can come
        // from different inputs. Inputs that are not scaled are ignored here, unlike in a merge.
        for (int n = 2; n <= int(node->inSignals.count); ++n) {
            SIGNAL *s = inputCell(node, n);
            if (!isScaled(s)) continue;
            if (s->v.si.radixPoint > radixPoint) radixPoint = s->v.si.radixPoint;
            if (s->v.si.wordLength > wordLength) wordLength = s->v.si.wordLength;
        }
        if (wordLength) setScaledFormat(out, radixPoint, wordLength);
        break;
    }
    case kSqrt: {
        SIGNAL *source = inputCell(node, 1);
        // The root needs about half the bits before the radix point, and one is added: radix point
        // 8 gives 5, and 5 gives 3 by integer division. The word length is kept.
        if (isScaled(source))
            setScaledFormat(out, (source->v.si.radixPoint + 2) / 2, source->v.si.wordLength);
        break;
    }
    default:
        break;
    }
}

namespace {

// Gives the same size to the block's output cells. Contents are set to zero on request only, as a
// buffer needs; other blocks must not count on what is in a fresh matrix.
void declareOutputs(Node *node, const Dims &dims, bool clear) {
    forEachOutputCell(node, [&](SIGNAL *cell) {
        declareSignalMatrix(cell, dims.rows, dims.cols);
        if (clear) matFill(cell->v.m, 0.0);
    });
}

} // namespace

// Sizes one block's outputs, or sets its format when it is a scaled-integer block. It has to run
// after the blocks that feed it, because the rules read the matrices at its inputs; delays fetch
// an unsized source themselves.
void sizeNodeMatrices(Node *node, int report) {
    if (!node) return;
    CurrentBlockScope current(node);
    // Tabs without a list of cells mean that the inputs are not resolved yet, so no rule could
    // find a size.
    if (node->inputs.count > 0 && node->inSignals.count == 0) return;
    if (node->kind == KIND_USER_DLL) {
        const PluginBlockRecord *record = pluginRecord(node);
        // A plug-in without PLUGIN_AUTO_SIZE sizes its own outputs on this event. One with the
        // flag goes on to the general rule below.
        if (!record || !(record->flags & PLUGIN_AUTO_SIZE)) {
            userBlockEvent(node, WM_TNX_SIZE_OUTPUTS, 0, reinterpret_cast<intptr_t>(node));
            return;
        }
    }
    if (node->kind == kOleObject) {
        if (auto fn = matrixSizingSources().sizeOleObject) fn(node);
        return;
    }
    if (node->dataType == T_SCALED_INT) {
        sizeScaledFormat(node);
        return;
    }
    if (node->dataType != T_MAT_DOUBLE) return;

    Dims dims;
    bool clear = false;
    Sizing sizing = sizeByKind(node, &dims, &clear, report);
    if (sizing == Sizing::Done) return;
    if (sizing == Sizing::None && !downstreamDims(node, &dims)) {
        SIGNAL *out = getOutputSignal(node, 1);
        // Without report the failure passes silently and the cell stays unsized, so a later call
        // can still size it.
        if (!out || !isMatrixType(out->type) || !report) return;
        nodeErrMsg(node, "Matrix size unavailable");
        // After the message a 1x1 matrix is declared all the same, so the output cells do not stay
        // without one.
        dims = {1, 1};
    }
    // Two zeros mean that no size was given, as for a reshape with both parameters 0. A vector has
    // 0 columns but a row count, so it passes.
    if (dims.rows == 0 && dims.cols == 0) return;
    declareOutputs(node, dims, clear);
}

// Sizes the owner of a cell on demand, when a matrix cell is about to be read and has no matrix.
// Cells without an owner, of another type or already sized are left as they are.
void sizeSignalMatrix(SIGNAL *signal) {
    // A block being sized may read its own cell; it is not sized twice.
    static Node *sizing = nullptr;
    if (!signal || !signal->owner || signal->owner == sizing) return;
    if (signal->type != T_MAT_DOUBLE || signal->v.m) return;
    // Remembers the previous block and puts it back on leaving, so that a nested call for another
    // owner does not lose the mark of the outer one.
    struct Mark {
        Node *previous;
        explicit Mark(Node *node) : previous(sizing) { sizing = node; }
        ~Mark() { sizing = previous; }
    } mark(signal->owner);
    sizeNodeMatrices(signal->owner, 1);
}
