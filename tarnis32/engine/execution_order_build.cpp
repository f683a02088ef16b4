// Build steps: preparing blocks, cutting the graph, sorting it, sizing the
// matrices and the type check with constant folding.
#include "tarnis32/engine/execution_order_internal.h"

namespace ordering {

// ---- Build steps --------------------------------------------------------------------

void storeTopLevelState() {
    // Only the list pointers are read here, as they stand at the call. typeCheckAndFold moves
    // mainExecList from sortList to typedMainList, so a snapshot taken before that would keep the
    // untyped list.
    topLevel = {simSettings.startTime,
                simSettings.timeStep,
                simSettings.endTime,
                mainExecList,
                stateList,
                true};
}

// Step 6: constants initialised, inputs bound, walk bits cleared, and the
// sampleHold blocks that sit on a loop found.
bool isRunStartInitKind(const Node *b) {
    return (b->kind == KIND_EXPRESSION && b->inputs.count == 0) || b->kind == KIND_CONST ||
           b->kind == KIND_DIALOG_CONSTANT || b->kind == KIND_DIALOG_TABLE;
}

// The sampleHold walk does not pass through blocks whose output does not
// follow their input within a step.
bool stopsSampleHoldWalk(Node *b) {
    switch (b->kind) {
    case KIND_INTEGRATOR:
    case KIND_LIMITED_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
    case KIND_UNKNOWN:
    case KIND_TIME_DELAY:
    case KIND_STATE_SPACE:
    case KIND_BUFFER:
        return true;
    case KIND_USER_DLL:
        return pluginHasState(b);
    case KIND_TRANSFER_FUNCTION:
        return !linearFeedsThrough(b);
    default:
        return false;
    }
}

// For each sample-hold this searches backwards over the inputs, depth first, and reports a loop
// when the walk comes back to the block it began at. With hold H fed by gain G and G fed by H, G
// is marked and pushed, then its input proves to be H. With an integrator in G's place the walk
// ends there and no loop is seen. Marks must be clear on entry.
void findSampleHoldLoops() {
    List &nodes = globalList();
    std::vector<Node *> marked;
    std::vector<Node *> stack;
    for (uint32_t s = 0; s < nodes.count; ++s) {
        Node *hold = nodeAt(&nodes, s);
        if (!hold || hold->kind != KIND_SAMPLE_HOLD) continue;
        // Marks of the previous search are taken back, or they would hide paths that this hold
        // shares with it.
        for (Node *b : marked)
            clearMark(b);
        marked.clear();
        stack.assign(1, hold);
        bool loop = false;
        while (!stack.empty() && !loop) {
            Node *b = stack.back();
            stack.pop_back();
            int n = lastInputIndex(b);
            for (int i = 0; i <= n; ++i) {
                // Input 2 of a unit delay is not followed, so a loop that closes only through it
                // does not count; the delay's other inputs are.
                if (b->kind == KIND_UNIT_DELAY && i == 2) continue;
                Node *d = getIndirectInputNode(b, i);
                if (!d) continue;
                // This test comes before the mark and stop tests because the hold itself is never
                // marked in its own search.
                if (d == hold) {
                    loop = true;
                    break;
                }
                if (isMarked(d) || stopsSampleHoldWalk(d)) continue;
                setMark(d);
                marked.push_back(d);
                stack.push_back(d);
            }
        }
        if (loop) hold->flags2 |= NF2_LOOP_SEEN;
    }
    for (Node *b : marked)
        clearMark(b);
}

void prepareBlocks() {
    List &nodes = globalList();
    // The second pass initialises each constant again once all the others have been initialised,
    // so the result depends less on the order of the global list.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < nodes.count; ++i) {
            Node *b = nodeAt(&nodes, i);
            if (b && isRunStartInitKind(b) && hooks.initNodeForRun) hooks.initNodeForRun(b);
        }
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) bindNodeInputs(b);
    clearAllMarks();
    // classify used NF2_SORTED for "reached and filed". It has to go before sortGraph, which reads
    // the same bit as "already has its place".
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) b->flags2 &= uint8_t(~(NF2_SORTED | NF2_LOOP_SEEN));
    forEachCompound([](Node *c) { c->flags2 &= uint8_t(~(NF2_SORTED | NF2_LOOP_SEEN)); });
    findSampleHoldLoops();
    clearAllMarks();
}

// The marks set here are the cuts of the graph: the sort starts with these blocks counted as
// visited, so their feedback loops do not stop it. Unit delays are left out, since sortGraph
// handles them in two rounds of its own.
void markCuts() {
    List *cuts[] = {stateList,   &linearBlockList, &timeDelayList,
                    &bufferList, &dllStateList,    &unknownList};
    for (List *list : cuts)
        for (uint32_t i = 0; i < list->count; ++i)
            setMark(nodeAt(list, i));
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = nodeAt(&linearBlockList, i);
        if (hooks.clearLinearDiscretisation) hooks.clearLinearDiscretisation(b);
        // A linear block with direct feedthrough needs its input in the same step, so it cannot be
        // a cut. Without a hook and with flag 0x10 clear, 2 numerator and 2 denominator
        // coefficients lift the mark, while 1 against 2 keeps it.
        if (linearFeedsThrough(b)) clearMark(b);
    }
    for (uint32_t i = 0; i < sampleHoldList.count; ++i) {
        Node *b = nodeAt(&sampleHoldList, i);
        // Depends on findSampleHoldLoops having run; a hold outside any loop is sorted like an
        // ordinary block.
        if (b->flags2 & NF2_LOOP_SEEN) setMark(b);
    }
}

void sortGraph() {
    // 7. A fresh sort.
    emptyList(&sortList);
    emptyList(&sinkSortList);
    emptyList(&typedMainList);
    emptyList(&typedSinkList);
    // An earlier build leaves these pointers on the typed lists, so they return to the raw lists
    // before anything is appended.
    mainExecList = &sortList;
    sinkExecList = &sinkSortList;
    stateIndexCounter = 0;
    walkMode = 1;
    if (debugLevel() >= 3) debugPrintf("**** Sort Graph ****\n");

    // 8 to 11: cuts, unknowns, delays, states.
    markCuts();
    for (uint32_t i = 0; i < unknownList.count; ++i)
        visitAsState(nodeAt(&unknownList, i));
    // All delays are visited in mode 0 before any is visited in mode 1. The second round drops the
    // mark first, so that the delay is not passed over as already visited.
    walkMode = 0;
    for (uint32_t i = 0; i < delayList->count; ++i)
        visit(nodeAt(delayList, i));
    walkMode = 1;
    for (uint32_t i = 0; i < delayList->count; ++i) {
        Node *b = nodeAt(delayList, i);
        clearMark(b);
        visit(b);
    }
    for (uint32_t i = 0; i < sampleHoldList.count; ++i) {
        Node *b = nodeAt(&sampleHoldList, i);
        // A hold that an earlier walk has already sorted is skipped, which keeps it from being
        // visited again.
        if ((b->flags2 & NF2_LOOP_SEEN) && !isSorted(b)) {
            clearMark(b);
            visit(b);
        }
    }
    List *stateLists[] = {stateList, &linearBlockList, &timeDelayList, &bufferList, &dllStateList};
    for (List *list : stateLists)
        for (uint32_t i = 0; i < list->count; ++i)
            visitAsState(nodeAt(list, i));

    // 12. The roots feed the sink list.
    for (uint32_t i = 0; i < sortRootList.count; ++i) {
        Node *b = nodeAt(&sortRootList, i);
        PluginBlockRecord *plugin = pluginRecord(b);
        // An undriven root gets no place in the sink list unless it is an event display or a
        // plug-in that executes last or has no outputs. Variable blocks are left out even when
        // driven.
        bool wanted = anyInputDriven(b) || b->kind == KIND_EVENT_DISPLAY ||
                      (plugin && (pluginExecutesLast(b) || !hasOutputs(b)));
        if (!wanted || isVariableNode(b)) continue;
        setSorted(b);
        visit(b);
        add(sinkExecList, b);
    }

    // 13.
    if (debugLevel() >= 3) {
        debugPrintf("**** Sorted Execution List ****\n");
        dumpList(nullptr, mainExecList);
    }
}

// Ascending parameter 1; a block without parameters after all others.
bool orderedBefore(const void *a, const void *b) {
    // Two blocks without parameters compare equal, as a strict ordering requires. First parameters
    // 3, none, 1 sort as 1, 3, none.
    auto *x = static_cast<const Node *>(a);
    auto *y = static_cast<const Node *>(b);
    bool xp = x->params && getNodeParamCount(x) > 0;
    bool yp = y->params && getNodeParamCount(y) > 0;
    if (!xp || !yp) return xp && !yp;
    return paramOf(x, 1) < paramOf(y, 1);
}

void orderByParameter(List *list, int from) {
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *b = nodeAt(list, i);
        // The sort key is copied over parameter 1, where orderedBefore looks, and the old value is
        // lost. With from = 3, parameters {0, 5, 2} become {2, 5, 2}. A block with fewer
        // parameters keeps its own first one as key.
        if (b->params && getNodeParamCount(b) >= from) b->params[0] = paramOf(b, from);
    }
    std::stable_sort(list->items, list->items + list->count, orderedBefore);
}

void sizeAndCheckMatrices() {
    for (uint32_t i = 0; i < constExecList.count; ++i) {
        Node *b = nodeAt(&constExecList, i);
        if (b->kind == KIND_CONST && hooks.initNodeForRun) hooks.initNodeForRun(b);
    }
    // The whole list goes through pass 0 before pass 1 starts, so the second pass can use sizes
    // found further down the list.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < mainExecList->count; ++i)
            sizeNodeMatrices(nodeAt(mainExecList, i), pass);
    for (uint32_t i = 0; i < mainExecList->count; ++i) {
        Node *b = nodeAt(mainExecList, i);
        // Vector sum and dot product are checked whatever their own type, because a scalar result
        // can come from matrix inputs.
        if (!isMatrixType(b->dataType) && b->kind != KIND_VSUM && b->kind != KIND_DOT_PRODUCT)
            continue;
        for (int k = 1; k <= int(b->inputs.count); ++k) {
            Wart *tab = getInputWart(b, k);
            if (!tab || !((tab->flags & WF_MATRIX) || isMatrixType(int(tab->dataType)))) continue;
            if (getIndirectInputWart(b, k)) continue;
            nodeErrMsg(b, "Unconnected Matrix input");
            // The loop carries on after an error, so one build reports every unconnected matrix
            // input.
            orderingError = true;
        }
    }
}

void initConstList() {
    if (!hooks.initNodeForRun) return;
    for (uint32_t i = 0; i < constExecList.count; ++i)
        hooks.initNodeForRun(nodeAt(&constExecList, i));
}

// Step 18: dialog constants join the constant list, the type check makes the
// typed lists, and folded blocks join the constant list too.
void typeCheckAndFold() {
    List kept{};
    // Blocks to keep are gathered in a separate list, so mainExecList does not change while it is
    // being read.
    for (uint32_t i = 0; i < mainExecList->count; ++i) {
        Node *b = nodeAt(mainExecList, i);
        add(b->kind == KIND_DIALOG_CONSTANT ? &constExecList : &kept, b);
    }
    assignList(mainExecList, &kept);
    freeListItems(&kept);
    initConstList();

    for (uint32_t i = 0; i < sortList.count; ++i)
        checkTypes(nodeAt(&sortList, i), &typedMainList);
    List inserted{};
    List *stateSources[] = {stateList, delayList};
    // State and delay blocks: only what is inserted comes back, and a unit
    // delay's clock is the input checked.
    int checkAll = setTypeCheckAll(0);
    for (List *list : stateSources)
        for (uint32_t i = 0; i < list->count; ++i) {
            emptyList(&inserted);
            checkTypes(nodeAt(list, i), &inserted);
            // Only conversion blocks pass: the state or delay block itself is not to join the main
            // list. They go behind the sorted blocks already there.
            for (uint32_t k = 0; k < inserted.count; ++k)
                if (isConversionBlock(nodeAt(&inserted, k)))
                    add(&typedMainList, nodeAt(&inserted, k));
        }
    // The saved setting is restored before the sinks, which are checked under the caller's mode.
    setTypeCheckAll(checkAll);
    freeListItems(&inserted);
    for (uint32_t i = 0; i < sinkSortList.count; ++i)
        checkTypes(nodeAt(&sinkSortList, i), &typedSinkList);
    mainExecList = &typedMainList;
    sinkExecList = &typedSinkList;

    // Folded blocks leave the list that runs and are appended to the constants in sorted order, so
    // a folded block comes after folded blocks it reads.
    for (uint32_t i = 0; i < typedMainList.count; ++i) {
        Node *b = nodeAt(&typedMainList, i);
        add(hasConstFold(b) ? &constExecList : &kept, b);
    }
    assignList(&typedMainList, &kept);
    freeListItems(&kept);
    initConstList();
    // The constants run once here, after the second initialisation, which also covers the blocks
    // just folded.
    executeNodeList(&constExecList);
}

} // namespace ordering
