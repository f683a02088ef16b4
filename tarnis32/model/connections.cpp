/*
 * Links output tabs to input tabs and traces such links back to the tab that really drives an
 * input, or forward to the blocks it feeds. A link is held on both sides, as the input's source
 * pointer and as an entry in the output's fan-out list, so edits must keep the two in step. The
 * tracers step over pass-through boundary tabs, wire positioners, variables and vector split or
 * join blocks, and differ in where they stop and in what an unwired end returns. File-level
 * switches and nesting counters steer them, so a result depends on the state at the time of the
 * call. The signal functions at the end turn a traced tab into the cell that carries its value.
 */
#include "tarnis32/model/connections.h"

#include "tarnis32/model/app_services.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <cstdint>

namespace {

// Tracing state.
bool flattenCompounds = true;
// Matters only while flattenCompounds is off: it then still lets tracing pass through local
// variables.
bool localTrace = false;
// When on, tracing keeps to single elements: getIndirectInputWart stops at the boundary of a
// compound with an enable tab, and getVecConnect returns a matrix output of a scalarToVec instead
// of entering it.
bool elementSwitch = false;
// Read only by stepVecToScalar, where it turns off the scalarToVec shortcut and, together with
// elementSwitch, selects the resolved source as the answer.
bool vectorSwitch = false;
int codeGenStopsOff = 0; // above 0 while tracing across every boundary

// Loop guards.
constexpr int kSourceSteps = 125;
// Limits the steps within one getIndirectInputWart call; its recursion through getVecConnect is
// limited separately, by indirectDepth against kSourceSteps.
constexpr int kIndirectSteps = 2000;
constexpr int kDownstreamDepth = 256;
constexpr uint8_t kCompoundSubsystem = 0x20;

int indirectDepth = 0;
int vecConnectDepth = 0;
int downstreamDepth = 0;
// Up while getWartSignal fetches the type of a variable's feed, so that the nested getWartSignal
// does not do the same again.
bool typingVariableCell = false;

// Raises a nesting counter for the lifetime of a call.
struct Nesting {
    // Held by reference so that the destructor lowers the same counter on every return path.
    // Copying is deleted because a copy would lower it a second time.
    int &depth;
    explicit Nesting(int &d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
};

// An unset hook counts as no.
bool hookSays(bool (*fn)()) {
    return fn && fn();
}

// Tab numbers start at 1, so tab 3 is items[2]. The n >= 1 test comes first because a negative n
// would turn into a huge unsigned value.
Wart *tabAt(const List &tabs, int n) {
    return n >= 1 && unsigned(n) <= tabs.count ? static_cast<Wart *>(tabs.items[n - 1]) : nullptr;
}

Wart *inputSource(const Node *node, int n) {
    Wart *input = tabAt(node->inputs, n);
    return input ? input->source : nullptr;
}

bool isRemoved(const Node *node) {
    return node->flags3 & NF3_REMOVED;
}
bool isMarked(const Node *node) {
    return node->flags & NF_MARK;
}
bool isBoundaryBlock(const Node *node) {
    return node->kind == KIND_COMPOUND || node->kind == KIND_EMBED;
}

// While code is generated with the stop at subsystems on, tracing ends at
// the boundary of a compound that runs as a subsystem of its own or is the
// compound being generated.
bool isCodeGenStop(const Node *compound) {
    // The counter overrides every stop below, which is how getSourceWartAcross sees through
    // subsystem boundaries.
    if (codeGenStopsOff > 0 || !compound) return false;
    ModelHooks &hooks = modelHooks();
    if (!hookSays(hooks.isGeneratingCode) || !hookSays(hooks.getStopAtSubsystems)) return false;
    // An enable tab makes any kind of block a stop; the subsystem flag is looked up only for
    // KIND_COMPOUND, whose typeRecord is read as a CompoundRecord.
    if (compound->enableWart) return true;
    if (compound->kind == KIND_COMPOUND) {
        auto *record = static_cast<const CompoundRecord *>(compound->typeRecord);
        if (record && (record->flags & kCompoundSubsystem)) return true;
    }
    return getCodeGenCompound() == compound;
}

// The walk of resolveSource and resolveSourceWart; the second also stops at
// code-generation boundaries and removed blocks.
Wart *walkToSource(Wart *tab, bool forCodeGen, SourceTrace *trace) {
    // Remembers the last block seen, so that the loop message still has a block to name when the
    // walk ends on a tab without an owner.
    Node *last = tab ? tab->owner : nullptr;
    // The walk gives up after 125 moves. This is a count, not true cycle detection, so a
    // legitimate chain that long is reported as a loop too.
    for (int step = 0; step < kSourceSteps; ++step) {
        if (!tab) return nullptr;
        Node *block = tab->owner;
        if (block) last = block;
        if (forCodeGen && (!block || isRemoved(block))) return nullptr;
        if (tab->flags & WF_PASS_THROUGH) {
            if (forCodeGen && isCodeGenStop(block)) return tab;
            // An unwired boundary tab is itself the answer here, as are an unwired positioner and
            // a variable without a writer below; getIndirectInputWart and getVecConnect mostly
            // return null at such ends.
            if (!tab->source) return tab;
            if (trace && block && block->kind == KIND_EMBED) trace->embeddedCount++;
            tab = tab->source;
            continue;
        }
        if (!block) return tab;
        if (block->kind == KIND_WIRE_POSITIONER) {
            Wart *next = inputSource(block, 1);
            if (!next) return tab;
            tab = next;
            continue;
        }
        // A matrix tab is followed through its variable even when the tracing switches would stop
        // a scalar one.
        if (isVariableNode(block) && ((tab->flags & WF_MATRIX) || isVariableTraced(block))) {
            Wart *writer = getVariableWriter(block);
            if (!writer) return tab;
            if (trace && (writer->flags & WF_MATRIX)) trace->viaMatrixVariable = true;
            tab = writer;
            continue;
        }
        return tab;
    }
    if (last) nodeErrMsg(last, "Connect loop");
    return nullptr;
}

// One step of getVecConnect at a vecToScalar tab: the next tab to walk,
// or the answer in *answer.
Wart *stepVecToScalar(Wart *tab, int &element, Wart **answer) {
    Node *block = tab->owner;
    // The output number picks the vector element: a walk arriving at output 3 goes on with element
    // 3, whatever element the caller asked for.
    element = tab->number;
    *answer = nullptr;
    Wart *resolved = resolveSourceWart(inputSource(block, 1));
    if (!resolved) return nullptr;
    // With the shortcut, split output 3 fed by a scalarToVec leads getVecConnect straight to
    // whatever feeds input 3 of that scalarToVec.
    if (hookSays(modelHooks().wantVectorShortcut) && !vectorSwitch && resolved->owner &&
        resolved->owner->kind == KIND_SCALAR_TO_VEC)
        return resolved; // the scalarToVec picks its input number element
    // Without the shortcut the walk ends here: elementSwitch off gives the split block's own input
    // tab, elementSwitch alone gives the output tab reached, and both switches on give the
    // resolved vector source.
    if (!elementSwitch)
        *answer = tabAt(block->inputs, 1);
    else if (!vectorSwitch)
        *answer = tab;
    else
        *answer = resolved;
    return nullptr;
}

} // namespace

// ---- Tabs -----------------------------------------------------------------

extern "C" Wart *getWart(Node *node, int n, int input) {
    if (!node) return nullptr;
    // Any number below 1 means the enable tab, whether inputs or outputs were asked for; the
    // result is null when the block has none.
    if (n < 1) return node->enableWart;
    return tabAt(input ? node->inputs : node->outputs, n);
}

extern "C" Wart *getInputWart(Node *node, int n) {
    return getWart(node, n, 1);
}
extern "C" Wart *getOutputWart(Node *node, int n) {
    return getWart(node, n, 0);
}

Wart *getWartSource(Wart *wart) {
    return wart ? wart->source : nullptr;
}

Wart *getWartTarget(Wart *wart, unsigned n) {
    if (!wart || n < 1 || n > wart->fanOut.count) return nullptr;
    return static_cast<Wart *>(wart->fanOut.items[n - 1]);
}

int isInputConnected(Node *node, int n) {
    Wart *input = getWart(node, n, 1);
    return input && input->source ? 1 : 0;
}

extern "C" Node *getInputNode(Node *node, int n) {
    Wart *input = getWart(node, n, 1);
    return input && input->source ? input->source->owner : nullptr;
}

// The enable tab is visited last and reported as an input with index 0, the same pair the first
// input gets, so a visitor must tell them apart by the tab. Only that last visit's result is
// returned; without an enable tab it is 0.
int iterateAllWarts(Node *node, WartVisitFn fn, void *data) {
    if (!node || !fn) return 0;
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        fn(static_cast<Wart *>(node->inputs.items[i]), 1, data, int(i));
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        fn(static_cast<Wart *>(node->outputs.items[i]), 0, data, int(i));
    return node->enableWart ? fn(node->enableWart, 1, data, 0) : 0;
}

// A block counts as its own ancestor; a null compound matches nothing.
bool hasAncestor(const Node *node, const Node *compound) {
    for (const Node *n = node; n; n = n->parent)
        if (n == compound) return true;
    return false;
}

// ---- Linking --------------------------------------------------------------

void linkWarts(Wart *output, Wart *input) {
    if (!output || !input || output == input) return;
    // The old source is overwritten without being told, so an input that is already wired must
    // first be taken out of its former source's fan-out list, as rerouteThroughBoundaryTab and
    // disconnectInput do.
    input->source = output;
    Node *block = input->owner;
    if (SharedOutputRecord *record = block ? sharedOutputOf(block) : nullptr) {
        // The driver is what getVariableWriter later returns, so tracing through a variable relies
        // on this assignment. Linking another input of the same block replaces it.
        record->driver = output;
        if (isVariableNode(block)) {
            if (output->owner) setNodeDataType(block, output->owner->dataType);
            setCachedDefinition(record, block);
        }
    }
    addListMember(&output->fanOut, input);
}

extern "C" void nodeConnect(Node *from, int fromTab, int fromInput, Node *to, int toTab,
                            int toInput) {
    Wart *a = getWart(from, fromTab, fromInput);
    Wart *b = getWart(to, toTab, toInput);
    if (!a || !b) {
        debMsg("nodeConn: %s(%p),%c.%d->%s(%p),%c.%d", getNodeTypeName(from),
               static_cast<void *>(from), fromInput ? 'i' : 'o', fromTab, getNodeTypeName(to),
               static_cast<void *>(to), toInput ? 'i' : 'o', toTab);
        return;
    }
    // The from tab always becomes the driving side, even when fromInput is set: a compound's input
    // boundary tab drives the blocks inside it.
    linkWarts(a, b);
}

void rerouteThroughBoundaryTab(Wart *boundary, Wart *inner) {
    if (!boundary || !inner) return;
    boundary->flags |= WF_PASS_THROUGH;
    if (inner->flags & WF_MATRIX) {
        boundary->flags |= WF_MATRIX;
        boundary->dataType = T_MAT_DOUBLE;
    }
    if (boundary->flags & WF_INPUT) {
        // The outer source has to be read before inner is linked to the boundary, which overwrites
        // inner->source. If one output feeds two inner tabs rerouted through the same boundary,
        // the first call moves the output onto the boundary and the second only removes the
        // leftover entry, so the output lists the boundary once.
        if (Wart *outer = inner->source) {
            removeListMember(&outer->fanOut, inner);
            if (!boundary->source) linkWarts(outer, boundary);
        }
        linkWarts(boundary, inner);
        return;
    }
    // Inputs outside the selection now hang on the boundary tab.
    for (uint32_t i = 0; i < inner->fanOut.count;) {
        auto *input = static_cast<Wart *>(inner->fanOut.items[i]);
        if (input && input->owner && !(input->owner->flags & NF_SELECTED)) {
            // removeListItemAt counts from 1. The index i stays put after a removal because the
            // next entry has moved into its place.
            removeListItemAt(&inner->fanOut, int(i) + 1);
            linkWarts(boundary, input);
        } else {
            ++i;
        }
    }
    // Linked only after the loop; earlier, the loop would find the boundary tab in this fan-out
    // list and, if its block is not selected, take it out again.
    linkWarts(inner, boundary);
}

// ---- Tracing switches -------------------------------------------------------

int getFlattenCompounds() {
    return flattenCompounds;
}

// Like the other switch setters, returns the previous value so that a caller can restore it after
// a trace.
int setFlattenCompounds(int on) {
    int previous = flattenCompounds;
    flattenCompounds = on != 0;
    return previous;
}

int setLocalTrace(int on) {
    int previous = localTrace;
    localTrace = on != 0;
    return previous;
}

int getTraceElementSwitch() {
    return elementSwitch;
}

int setTraceElementSwitch(int on) {
    int previous = elementSwitch;
    elementSwitch = on != 0;
    return previous;
}

int getTraceVectorSwitch() {
    return vectorSwitch;
}

int setTraceVectorSwitch(int on) {
    int previous = vectorSwitch;
    vectorSwitch = on != 0;
    return previous;
}

// With flattening on, every variable is looked through; with it off, only local variables are, and
// only while localTrace is on.
bool isVariableTraced(const Node *variable) {
    return flattenCompounds || (localTrace && isLocalVariableNode(variable));
}

Wart *getVariableWriter(const Node *variable) {
    SharedOutputRecord *record = sharedOutputOf(variable);
    return record ? record->driver : nullptr;
}

void warnUnassignedVariable(Node *variable) {
    // Reports only during a running simulation and when the warning is wanted; an unset hook keeps
    // it silent.
    ModelHooks &hooks = modelHooks();
    if (!variable || !hookSays(hooks.isSimRunning) ||
        !hookSays(hooks.wantUnassignedVariableWarning))
        return;
    Node *scope = getVariableScope(variable);
    nodeWarnMsg(variable, "Unassigned variable %s in %ss block",
                variable->name ? variable->name : "", scope ? getNodeText(scope) : "top level");
}

// ---- Tracing ----------------------------------------------------------------

extern "C" Wart *getOutWart(Wart *wart) {
    // Follows just the first fan-out entry of each boundary tab, so branches beyond the first are
    // not seen. A boundary tab that feeds nothing is returned itself.
    while (wart && (wart->flags & WF_PASS_THROUGH) && wart->fanOut.count > 0)
        wart = static_cast<Wart *>(wart->fanOut.items[0]);
    return wart;
}

bool isRealSource(const Wart *wart) {
    if (!wart || (wart->flags & WF_PASS_THROUGH)) return false;
    const Node *block = wart->owner;
    return block && block->kind != KIND_WIRE_POSITIONER && !isVariableNode(block);
}

Wart *resolveSource(Wart *output) {
    return walkToSource(output, false, nullptr);
}

Wart *resolveSourceWart(Wart *wart, SourceTrace *trace) {
    return walkToSource(wart, true, trace);
}

extern "C" Wart *getIndirectInputWart(Node *node, int n) {
    if (!node) return nullptr;
    bool variable = isVariableNode(node);
    // Variables skip this range check because n is ignored for them: their source is the recorded
    // writer.
    if (!variable && n > int(node->inputs.count)) return nullptr;
    Nesting nesting(indirectDepth);
    // Depth grows when a variable or split block sends getVecConnect back into this function,
    // which the step count of a single call cannot catch.
    if (indirectDepth > kSourceSteps) {
        nodeErrMsg(node, "Connection loop");
        return nullptr;
    }
    Wart *tab;
    if (variable)
        tab = getVariableWriter(node);
    else if (n < 1)
        tab = node->enableWart ? node->enableWart->source : nullptr;
    else
        tab = inputSource(node, n);

    for (int step = 0; tab; ++step) {
        if (step >= kIndirectSteps) {
            nodeErrMsg(node, "Connection loop");
            return nullptr;
        }
        Node *block = tab->owner;
        if (tab->flags & WF_PASS_THROUGH) {
            // Stopping returns the boundary tab itself, which still has WF_PASS_THROUGH set;
            // getIndirectInputSignal tests for that and traces on across it.
            if (isCodeGenStop(block) || (elementSwitch && block && block->enableWart)) return tab;
            tab = tab->source;
            continue;
        }
        if (!block) return tab;
        if (block->kind == KIND_WIRE_POSITIONER) {
            tab = inputSource(block, 1);
        } else if (isVariableNode(block)) {
            if (!isVariableTraced(block)) return tab;
            if (!sharedOutputOf(block)) return nullptr;
            tab = getVariableWriter(block);
        } else if (block->kind == KIND_VEC_TO_SCALAR) {
            Wart *split = getVecConnect(tab, 1);
            // A matrix answer, or the same tab again, means the split could not be traced to a
            // scalar source, so its output stands as the source. Going on with the same tab would
            // repeat this step until the limit.
            if (split && ((split->flags & WF_MATRIX) || split == tab)) return tab;
            tab = split;
        } else {
            return tab;
        }
    }
    return nullptr;
}

extern "C" Wart *getVecConnect(Wart *tab, int element) {
    if (!tab) return nullptr;
    Nesting nesting(vecConnectDepth);
    // Tells a call from outside from one nested through getIndirectInputWart; only the former may
    // take the first hop in the default case.
    bool outermost = vecConnectDepth == 1;
    for (int step = 0; step < kSourceSteps; ++step) {
        if (!tab) return nullptr;
        Node *block = tab->owner;
        if (tab->flags & WF_PASS_THROUGH) {
            if (isCodeGenStop(block)) return tab;
            tab = tab->source;
            continue;
        }
        if (!block || isRemoved(block)) return nullptr;
        switch (block->kind) {
        case KIND_WIRE_POSITIONER:
            tab = inputSource(block, 1);
            continue;
        case KIND_VARIABLE:
        case KIND_VEC_VARIABLE: {
            if (!isVariableTraced(block)) {
                // A variable that is not looked through is itself the answer when it carries a
                // scalar. If its source is a matrix or missing, the walk goes on to the writer, so
                // that the element can still be picked or the missing writer reported.
                Wart *indirect = getIndirectInputWart(block, 1);
                if (indirect && !(indirect->flags & WF_MATRIX)) return tab;
            }
            Wart *writer = getVariableWriter(block);
            if (!writer) {
                warnUnassignedVariable(block);
                return nullptr;
            }
            tab = writer;
            continue;
        }
        case KIND_VEC_TO_SCALAR: {
            Wart *answer = nullptr;
            Wart *next = stepVecToScalar(tab, element, &answer);
            if (!next) return answer;
            tab = next;
            continue;
        }
        case KIND_SCALAR_TO_VEC: {
            int count = int(block->inputs.count);
            // Element numbers start at 1 and map to input numbers: element 5 of a join with 3
            // inputs is refused, and elementSwitch is left off afterwards.
            if (element > count) {
                elementSwitch = false;
                nodeErrMsg(block, "Attempt to access element %d of %d long vector", element, count);
                return nullptr;
            }
            if ((tab->flags & WF_MATRIX) && elementSwitch) return tab;
            tab = inputSource(block, element);
            continue;
        }
        default:
            // An outside caller usually passes an input tab of an ordinary block, so the first
            // step moves to its source. An ordinary output passed in gives null when it has no
            // source, which is why getSourceWart falls back to the tab it was given.
            if (outermost && step == 0) {
                tab = tab->source;
                continue;
            }
            return tab;
        }
    }
    if (tab) nodeErrMsg(tab->owner, "Connection loop");
    return nullptr;
}

Wart *findDownstreamInput(Wart *output, int data) {
    if (!output) return nullptr;
    for (uint32_t i = 0; i < output->fanOut.count; ++i) {
        auto *entry = static_cast<Wart *>(output->fanOut.items[i]);
        if (!entry) continue;
        // Counts one level per fan-out entry being followed, so a ring of links ends with a
        // message at a depth above 256 instead of exhausting the stack.
        Nesting nesting(downstreamDepth);
        Node *block = entry->owner;
        if (downstreamDepth > kDownstreamDepth) {
            nodeErrMsg(block, "Connection Loop");
            return nullptr;
        }
        if (entry->flags & WF_PASS_THROUGH) {
            // A boundary branch that leads nowhere does not end the search; the next fan-out entry
            // is tried.
            if (Wart *found = findDownstreamInput(entry, data)) return found;
            continue;
        }
        if (block && (block->kind == KIND_WIRE_POSITIONER || isVariableNode(block)))
            return findDownstreamInput(tabAt(block->outputs, 1), data);
        return entry;
    }
    return nullptr;
}

extern "C" Wart *getVisitedInput(Node *node, int marked) {
    if (!node) return nullptr;
    for (int n = 1; n <= int(node->inputs.count); ++n) {
        Wart *source = getIndirectInputWart(node, n);
        // The source decides the match, yet the block's own input tab is returned, whereas
        // getVisitedOutput returns the tab at the receiving end.
        if (source && source->owner && isMarked(source->owner) == (marked != 0))
            return tabAt(node->inputs, n);
    }
    return nullptr;
}

extern "C" Wart *getVisitedOutput(Node *node, int marked) {
    if (!node) return nullptr;
    // A compound's input boundary tabs lead to what it feeds inside.
    const List &tabs = isBoundaryBlock(node) ? node->inputs : node->outputs;
    for (uint32_t i = 0; i < tabs.count; ++i) {
        auto *tab = static_cast<Wart *>(tabs.items[i]);
        if (!tab) continue;
        for (uint32_t j = 0; j < tab->fanOut.count; ++j) {
            Wart *receiver = getOutWart(static_cast<Wart *>(tab->fanOut.items[j]));
            if (!receiver || !receiver->owner ||
                ((receiver->flags & WF_PASS_THROUGH) && receiver->fanOut.count == 0))
                return nullptr;
            if (isMarked(receiver->owner) == (marked != 0)) return receiver;
        }
    }
    return nullptr;
}

extern "C" int isLinInputRef(Wart *wart) {
    // A tab qualifies only if its own block is unmarked and that block feeds a marked one;
    // isLinOutputRef is the mirror case, an unmarked block whose tab is fed by a marked one.
    if (!wart || !wart->owner || isMarked(wart->owner)) return 0;
    return getVisitedOutput(wart->owner, 1) != nullptr;
}

extern "C" int isLinOutputRef(Wart *wart) {
    if (!wart || !wart->owner || isMarked(wart->owner)) return 0;
    Wart *source = getVecConnect(wart, 1);
    return source && source->owner && isMarked(source->owner);
}

// ---- Signals ----------------------------------------------------------------

SIGNAL *getWartSignal(Wart *output) {
    if (!output) return nullptr;
    Node *block = output->owner;
    if (!block || isRemoved(block)) return nullptr;
    SIGNAL *cell;
    if (block->flags2 & NF2_SHARED_OUTPUT) {
        SharedOutputRecord *record = sharedOutputOf(block);
        int n = output->number;
        if (!record) return nullptr;
        // Output 3 uses cells[2]; a number outside 1 to the output count falls back to the first
        // cell.
        cell = &record->cells[n >= 1 && unsigned(n) <= block->outputs.count ? n - 1 : 0];
    } else {
        cell = &block->output;
    }
    if (!isVariableNode(block)) {
        // The owner is written on each lookup, so asking for a signal also changes its cell.
        cell->owner = block;
        return cell;
    }
    // A chain of variables reading each other types each cell once.
    if (!typingVariableCell) {
        typingVariableCell = true;
        // This can come back into getWartSignal when the feed is itself a variable. The raised
        // flag makes that inner call skip the typing, so variables that feed each other do not
        // recurse without end.
        if (SIGNAL *feed = getInputSignalCell(block, 1)) cell->type = feed->type;
        typingVariableCell = false;
    }
    // The owner word of the first cell caches the definition, itself a
    // variable of this cell: a cached one stays.
    SharedOutputRecord *record = sharedOutputOf(block);
    if (!(record && cell == &record->cells[0] && cachedDefinition(record))) cell->owner = block;
    return cell;
}

Wart *getSourceWart(Wart *wart) {
    Wart *source = getVecConnect(wart, 1);
    return source ? source : wart;
}

Wart *getSourceWartAcross(Wart *wart) {
    // A counter rather than a flag, so that nested calls leave the stops off until the outermost
    // one is done. Unlike getSourceWart, this returns null when no source is found.
    ++codeGenStopsOff;
    Wart *source = getVecConnect(wart, 1);
    --codeGenStopsOff;
    return source;
}

SIGNAL *getIndirectInputSignal(Node *node, int n) {
    if (!node) return nullptr;
    Wart *source;
    if (isVariableNode(node)) {
        source = getVariableWriter(node);
        // A real source is used as it stands, because getVecConnect would step off an ordinary
        // block's output on its first move and lose it. Boundary tabs, positioners and other
        // variables still need tracing.
        if (source && !isRealSource(source)) source = getSourceWartAcross(source);
    } else {
        source = getIndirectInputWart(node, n);
        bool generating = hookSays(modelHooks().isGeneratingCode);
        if (generating && source && (source->flags & WF_PASS_THROUGH) && source->owner &&
            isBoundaryBlock(source->owner))
            source = getSourceWartAcross(source);
    }
    return getWartSignal(source);
}

SIGNAL *getInputSignalCell(Node *node, int n) {
    if (!node || n < 1 || n > int(node->inputs.count)) return nullptr;
    // A cell owned by a convert or overflow check block takes precedence over the traced source,
    // so the reader gets the converted or checked value's cell.
    if (!isVariableNode(node) && node->kind != KIND_COMPOUND &&
        unsigned(n) <= node->inSignals.count) {
        auto *cell = static_cast<SIGNAL *>(node->inSignals.items[n - 1]);
        if (cell && cell->owner &&
            (cell->owner->kind == KIND_CONVERT || cell->owner->kind == KIND_OVERFLOW_CHECK))
            return cell;
    }
    Wart *source = getSourceWartAcross(tabAt(node->inputs, n));
    return source ? getWartSignal(source) : nullptr;
}

int disconnectInput(Wart *input) {
    if (!input || !input->source) return 0;
    // Kept in a local because the fan-out entry is removed only after clearWartSource has run on
    // the input.
    Wart *source = input->source;
    appServices().eraseWartWires(input);
    retypeAfterDisconnect(input);
    clearWartSource(input);
    removeListMember(&source->fanOut, input);
    return 1;
}
