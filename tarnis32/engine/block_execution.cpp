/*
 * Runs lists of blocks one step at a time and prepares them for it. bindNodeInputs fills a block's
 * inSignals with pointers to the cells that drive it; checkTypes then walks those pointers,
 * splices in conversion blocks where types differ and appends blocks to a list in the order they
 * have to run. The execute functions walk such lists, keeping executingNode on the running block
 * and sending plug-in blocks through an adapter that can turn cells into doubles and back. Binding
 * and splicing change which cells a block reads, so both call invalidateCompiledLists.
 */
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/signal_access.h"

#include "tarnis32/engine/compiled_lists.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

enum : int {
    kComment = 4,
    kRelational = 20,
    kLabel = 21,
    kUnitDelay = 23,
    kMerge = 26,
    kProduct = 63,
    kOleObject = 111,
};

// The engine's own constant cells, used until start-up installs the hidden
// constant blocks'.
SIGNAL ownZeroCell = {T_DOUBLE, {}, {}, {}, nullptr};
SIGNAL ownOneCell = {T_DOUBLE, {}, {.d = 1.0}, {}, nullptr};
SIGNAL *zeroCell = &ownZeroCell;
SIGNAL *oneCell = &ownOneCell;

int typeCheckAll = 1;

int everyCompoundActive(Node *) {
    return 1;
}
CompoundActivityTest compoundActive = everyCompoundActive;

// Outputs of plug-in steps without signal records land here first.
double pluginOutputBuffer[kPluginValueMax];

// ---- Values of cells as doubles -------------------------------------------------

int32_t truncToInt32(double x) {
    // Casting a double outside the int32 range is undefined in C++, so NaN and both limits are
    // settled before the cast. 3e9 gives 2147483647, and -2.7 gives -2.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}

double cellValue(const SIGNAL *cell) { return signalToDouble(cell); }

void setCellValue(SIGNAL *cell, double x) {
    switch (cell->type) {
    case T_DOUBLE:
    case T_FLOAT:
        cell->v.d = x;
        break;
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        cell->v.i = truncToInt32(x);
        break;
    case T_POINTER:
        // The bound 9.2e18 lies just below 2^63, which keeps the cast to int64_t in range; NaN and
        // larger magnitudes become a null pointer.
        cell->v.p = reinterpret_cast<void *>(
            intptr_t(std::isnan(x) || std::fabs(x) >= 9.2e18 ? 0 : int64_t(x)));
        break;
    case T_SCALED_INT:
        // wordLength minus radixPoint is the number of fraction bits. With word length 16 and
        // radix point 8, 1.5 is stored as 1.5 * 256 = 384.
        cell->v.si.value =
            truncToInt32(std::ldexp(x, int(cell->v.si.wordLength) - int(cell->v.si.radixPoint)));
        break;
    case T_COMPLEX_SCALAR:
        cell->v.d = cell->x.im = x;
        break;
    default:
        break;
    }
}

// ---- Steps ------------------------------------------------------------------------

// The output cells a plug-in step writes: its shared record's, or its own.
SIGNAL *outputCells(Node *node) {
    SharedOutputRecord *record = sharedOutputOf(node);
    return record ? record->cells : &node->output;
}

void callPluginStep(Node *node, PluginStepCall step) {
    const auto *record = static_cast<const PluginBlockRecord *>(node->typeRecord);
    // With signal records the step works on the cells themselves: an array of cell pointers as
    // inputs and a contiguous array of cells as outputs. Without them the rest of the function
    // passes values through as doubles.
    if (record->flags & PLUGIN_SIGNAL_RECORDS) {
        step(node->params, node->inSignals.items, outputCells(node));
        return;
    }
    double inputs[kPluginValueMax];
    unsigned in = node->inputs.count < kPluginValueMax ? node->inputs.count : kPluginValueMax;
    for (unsigned i = 0; i < in; ++i)
        inputs[i] = cellValue(
            i < node->inSignals.count ? static_cast<SIGNAL *>(node->inSignals.items[i]) : nullptr);
    SIGNAL *cells = outputCells(node);
    unsigned out = node->outputs.count < kPluginValueMax ? node->outputs.count : kPluginValueMax;
    // With no outputs there is nothing to convert afterwards, so the step gets the double of the
    // first output cell as a place to write.
    if (out == 0) {
        step(node->params, inputs, &cells->v.d);
        return;
    }
    // The step writes plain doubles; the loop then stores each in the form its cell's type calls
    // for, so an integer cell receives a truncated value.
    step(node->params, inputs, pluginOutputBuffer);
    for (unsigned i = 0; i < out; ++i)
        setCellValue(&cells[i], pluginOutputBuffer[i]);
}

// A plug-in block's entry, the IC entry in its place when preferred and
// exported; null when the library gave none.
PluginStepCall pluginEntry(const Node *node, bool preferInitial) {
    const auto *record = static_cast<const PluginBlockRecord *>(node->typeRecord);
    if (!record) return nullptr;
    if (preferInitial && record->initialCondition) return record->initialCondition;
    return record->step;
}

// preferInitial matters to plug-in blocks only. A plug-in without an entry is passed over, while a
// block of another kind must have a step function in genInfo, which is called unchecked.
inline void runStep(Node *node, bool preferInitial) {
    if (node->kind == KIND_USER_DLL) {
        if (PluginStepCall step = pluginEntry(node, preferInitial)) callPluginStep(node, step);
        return;
    }
    node->genInfo->step(node);
}

// The walk starts at the parent, so a compound's own state is not asked about when the compound
// itself is the node. One inactive level at any depth is enough to hold the block back.
bool enclosingCompoundsActive(Node *node) {
    for (Node *p = node->parent; p; p = p->parent)
        if (p->kind == KIND_COMPOUND && !compoundActive(p)) return false;
    return true;
}

} // namespace

void runNodeStep(Node *node) {
    runStep(node, false);
}

void runNodeStateStep(Node *node) {
    CurrentBlockScope current(node);
    Node *previous = executingNode;
    executingNode = node;
    runStep(node, true);
    executingNode = previous;
}

extern "C" void executeNodeList(List *list) {
    // A nonzero result from runCompiledList means the list has been run, and the loop below is
    // left out.
    if (!list || runCompiledList(list)) return;
    // The scope is opened on the block that is current already; its purpose is the destructor,
    // which puts that block back after the loop has moved executingNode.
    CurrentBlockScope current(executingNode);
    for (uint32_t i = 0; i < list->count; ++i) {
        auto *node = static_cast<Node *>(list->items[i]);
        executingNode = node;
        runStep(node, false);
    }
}

void executeNodeListConditional(List *list) {
    if (!list) return;
    CurrentBlockScope current(executingNode);
    for (uint32_t i = 0; i < list->count; ++i) {
        auto *node = static_cast<Node *>(list->items[i]);
        // Activity is asked again for each block as its turn comes, so a block that ran earlier in
        // the same pass can affect whether this one runs.
        if (!enclosingCompoundsActive(node)) continue;
        executingNode = node;
        runStep(node, true);
    }
}

void executeConstList() {
    executeNodeList(&constExecList);
}

void executeConversionList() {
    executeNodeList(&convertNodeList);
}

void executeSingleNode(Node *node) {
    void *items[1] = {node};
    List one = {1, 1, items};
    executeNodeList(&one);
}

void executeSingleNodeConditional(Node *node) {
    void *items[1] = {node};
    List one = {1, 1, items};
    executeNodeListConditional(&one);
}

CompoundActivityTest setCompoundActivityTest(CompoundActivityTest test) {
    // The default is reported as null, and passing null installs the default, so a caller can hand
    // the returned value back to restore the earlier state.
    CompoundActivityTest previous =
        compoundActive == everyCompoundActive ? nullptr : compoundActive;
    compoundActive = test ? test : everyCompoundActive;
    return previous;
}

// ---- Current block ------------------------------------------------------------------

Node *setCurrentBlock(Node *node) {
    Node *previous = executingNode;
    executingNode = node;
    return previous;
}

Node *getCurrentBlock() {
    return executingNode;
}

// ---- Inputs -----------------------------------------------------------------------

void setConstantInputBlocks(Node *zero, Node *one) {
    // Inputs bound before this call keep pointing at the former cells, which isConstantInputCell
    // no longer recognises, so blocks have to be bound again after a change.
    invalidateCompiledLists();
    zeroCell = zero ? &zero->output : &ownZeroCell;
    oneCell = one ? &one->output : &ownOneCell;
}

SIGNAL *getZeroInputCell() {
    return zeroCell;
}
SIGNAL *getOneInputCell() {
    return oneCell;
}

bool isConstantInputCell(const SIGNAL *signal) {
    return signal == zeroCell || signal == oneCell;
}

// Resolved when asked: the compound record has no place for it, and a table
// beside the blocks would outlive deleted compounds.
SIGNAL *getCompoundEnableSignal(const Node *compound) {
    if (!compound || compound->kind != KIND_COMPOUND || !compound->enableWart) return nullptr;
    return getIndirectInputSignal(const_cast<Node *>(compound), 0);
}

void bindNodeInputs(Node *node) {
    // A compound's only value is its enable cell (getCompoundEnableSignal).
    if (!node || node->kind == kComment || node->kind == kLabel || node->kind == KIND_COMPOUND)
        return;
    unsigned count = node->inputs.count;
    if (isVariableNode(node)) {
        if (getFlattenCompounds()) return;
        if (count > 1) count = 1;
    } else if (count == 0 && !node->enableWart) {
        return;
    }
    invalidateCompiledLists();
    List &cells = node->inSignals;
    if (count > 0) reserveList(&cells, sizeof(SIGNAL *), count);
    // Slots left from an earlier, longer binding are cleared before the count shrinks, so no stale
    // cell pointer stays behind in the array.
    for (unsigned i = count; i < cells.count; ++i)
        cells.items[i] = nullptr;
    cells.count = count;
    SIGNAL *unconnected = node->kind == kProduct ? oneCell : zeroCell;
    for (unsigned i = 0; i < count; ++i) {
        SIGNAL *cell = getIndirectInputSignal(node, int(i) + 1);
        if (!cell) {
            auto *tab = static_cast<Wart *>(node->inputs.items[i]);
            // Tabs of type T_STRING and above get no constant cell; their entry stays null, and
            // steps that read it have to allow for that.
            if (tab && tab->dataType < T_STRING) cell = unconnected;
        }
        cells.items[i] = cell;
    }
}

// ---- Type check -------------------------------------------------------------------

int setTypeCheckAll(int on) {
    int previous = typeCheckAll;
    typeCheckAll = on ? 1 : 0;
    return previous;
}

int signalWordLength(const SIGNAL *signal) {
    if (!signal) return 32;
    // T_INT counts as 16 bits here, like the short types, while T_LONG falls to the default of 32.
    switch (signal->type) {
    case T_INT:
    case T_SHORT:
    case T_USHORT:
        return 16;
    case T_SCALED_INT:
        return signal->v.si.wordLength;
    default:
        return 32;
    }
}

namespace {

struct FixedFormat {
    int radixPoint;
    int wordLength;
};

bool isSystemVariableBlock(const Node *node) {
    if (!node) return false;
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (table[i].block == node) return true;
    return false;
}

// The format a conversion to a scaled integer takes from its source: a
// scaled source's own; any other source is a whole number of its width.
FixedFormat sourceFormat(const SIGNAL *source) {
    int wordLength = signalWordLength(source);
    if (source->type == T_SCALED_INT) return {source->v.si.radixPoint, wordLength};
    // Radix point equal to word length means no fraction bits. An int source thus gives radix
    // point 16 of word length 16, and a long one 32 of 32.
    return {wordLength, wordLength};
}

// Puts a detached conversion (or overflow check) between source and input
// n of node; the new block's cell now feeds the input.
SIGNAL *insertConversion(Node *node, int n, SIGNAL *source, int target, int kind, List *out,
                         const FixedFormat *format = nullptr) {
    Node *conversion = makeConvertNode(source->type, target, kind);
    reserveList(&conversion->inSignals, sizeof(SIGNAL *), 1);
    conversion->inSignals.items[0] = source;
    conversion->inSignals.count = 1;
    SIGNAL *cell = &conversion->output;
    cell->owner = conversion;
    if (kind == KIND_OVERFLOW_CHECK) {
        if (source->type == T_SCALED_INT) cell->v.si = source->v.si;
    } else if (target == T_SCALED_INT) {
        FixedFormat f = format ? *format : sourceFormat(source);
        cell->v.si.radixPoint = uint8_t(f.radixPoint);
        cell->v.si.wordLength = uint8_t(f.wordLength);
    }
    Node *driver = source->owner;
    if (driver) conversion->flags3 |= driver->flags3 & NF3_CONST;
    conversion->parent = node->parent;
    addListMember(&convertNodeList, conversion);
    if (!isSystemVariableBlock(driver)) addListMember(out, conversion);
    node->inSignals.items[n - 1] = cell;
    invalidateCompiledLists();
    return cell;
}

// Whether a source of one type feeding a tab of another needs a conversion.
bool needsConversion(const Node *node, const SIGNAL *source, int tabType) {
    int from = source->type;
    if (from == T_INT && tabType == T_SCALED_INT) return false;
    // A scaled integer without fraction bits already holds the whole number an int input wants.
    if (from == T_SCALED_INT && tabType == T_INT &&
        source->v.si.radixPoint == source->v.si.wordLength)
        return false;
    if (from == T_STRING && node->kind == kOleObject) return false;
    if (isGeneratingCode() && tabType != T_SCALED_INT) return false;
    return true;
}

SIGNAL *boundInput(const Node *node, int n) {
    if (n < 1 || unsigned(n) > node->inSignals.count) return nullptr;
    return static_cast<SIGNAL *>(node->inSignals.items[n - 1]);
}

bool skipsInput(const Node *node, int n) {
    if (isVariableNode(node)) return true;
    if (node->kind == kUnitDelay) return n == (typeCheckAll ? 1 : 2);
    return false;
}

void checkInput(Node *node, int n, List *out) {
    SIGNAL *source = boundInput(node, n);
    auto *tab = static_cast<Wart *>(node->inputs.items[n - 1]);
    if (!source || !tab || isConstantInputCell(source)) return;
    bool matrixSource = isMatrixType(source->type);
    // tabType is read only after this call, so that a matrix type it gives the tab is the one
    // compared.
    if (matrixSource && !isMatrixType(int(tab->dataType))) inferNodeMatrixType(node);
    int tabType = int(tab->dataType);
    if (tabType != source->type) {
        bool matrixTab = isMatrixType(tabType);
        if (matrixSource && !matrixTab) {
            nodeErrMsg(node, "Matrix input to scalar op");
            return;
        }
        // A matrix tab ends the check here whatever the source: no scalar is converted to a
        // matrix, and the error appears only when neither the block nor the source allows the mix.
        if (matrixTab) {
            bool fromCompound = source->owner && source->owner->kind == KIND_COMPOUND;
            if (!matrixSource && !engineAcceptsMatrixInput(node) && !fromCompound)
                nodeErrMsg(node, "Scalar input to matrix op");
            return;
        }
        if (needsConversion(node, source, tabType))
            source = insertConversion(node, n, source, tabType, KIND_CONVERT, out);
    }
    // After an insertion source is the new cell and its owner the conversion, so the overflow test
    // looks at the conversion's type rather than the original driver's.
    Node *driver = source->owner;
    if (simSettings.warnNumericOverflow && driver && tabType != driver->dataType)
        insertConversion(node, n, source, tabType, KIND_OVERFLOW_CHECK, out);
}

// merge and the relational blocks compare two scaled inputs in one format.
void alignRadixPoints(Node *node, List *out) {
    int first = node->kind == kMerge ? 2 : 1;
    SIGNAL *a = boundInput(node, first), *b = boundInput(node, first + 1);
    if (!a || !b || a->type != T_SCALED_INT || b->type != T_SCALED_INT) return;
    if (a->v.si.radixPoint == b->v.si.radixPoint) return;
    FixedFormat format{
        a->v.si.radixPoint > b->v.si.radixPoint ? a->v.si.radixPoint : b->v.si.radixPoint,
        a->v.si.wordLength > b->v.si.wordLength ? a->v.si.wordLength : b->v.si.wordLength};
    // Only the input with the smaller radix point is converted. With radix point 8 of word length
    // 16 on the first and 4 of 32 on the second, the format is 8 of 32 and the second input gets
    // it.
    int lower = a->v.si.radixPoint < b->v.si.radixPoint ? first : first + 1;
    insertConversion(node, lower, lower == first ? a : b, T_SCALED_INT, KIND_CONVERT, out, &format);
}

} // namespace

extern "C" void checkTypes(Node *node, List *out) {
    if (!node) return;
    // A convert block reads any input type itself, so its inputs get no
    // conversions; a placed one still runs in its list.
    if (node->kind == KIND_CONVERT) {
        addListMember(out, node);
        return;
    }
    inferNodeTypeRedrawingChanges(node);
    int inputs = int(node->inputs.count);
    // Conversions reach out before the block itself does, and the list runs in order, so they have
    // run by the time the block reads them.
    for (int n = 1; n <= inputs; ++n)
        if (!skipsInput(node, n)) checkInput(node, n, out);
    // A block that takes its input's format has it before its readers align
    // to it.
    if (node->dataType == T_SCALED_INT) sizeScaledFormat(node);
    if (node->kind == kMerge || node->kind == kRelational) alignRadixPoints(node, out);
    if (typeCheckAll || !isStateBlock(node)) addListMember(out, node);
}
