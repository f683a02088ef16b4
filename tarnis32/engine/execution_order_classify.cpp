// Classification: files every block in the lists of its kind and extracts
// the state and delay blocks that cut the graph.
#include "tarnis32/engine/execution_order_internal.h"

namespace ordering {

// ---- Classification (extract delays) ------------------------------------------------

void fileByKind(Node *b) {
    // classify calls this once a block's drivers have been walked, so the lists fill roughly in
    // driver-first order. State-like kinds such as integrators, delays and linear blocks enter
    // only their own lists; sortGraph visits them from there.
    switch (b->kind) {
    case KIND_IMPORT:
    case KIND_MAP:
        // These blocks are in both lists: they are initialised and run with the constants, and
        // still have a place in the main list.
        add(&constExecList, b);
        appendMain(b);
        break;
    case KIND_EXPORT:
        add(&exportList, b);
        break;
    case KIND_INTEGRATOR:
    case KIND_LIMITED_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
        add(stateList, b);
        break;
    case KIND_UNKNOWN:
        add(&unknownList, b);
        break;
    case KIND_PARAMETER_UNKNOWN:
        add(&parameterUnknownList, b);
        break;
    case KIND_CONSTRAINT:
        add(&constraintList, b);
        break;
    case KIND_GLOBAL_CONSTRAINT:
        add(&globalConstraintList, b);
        break;
    case KIND_UNIT_DELAY:
        add(delayList, b);
        break;
    case KIND_TIME_DELAY:
        add(&timeDelayList, b);
        break;
    case KIND_TRANSFER_FUNCTION:
    case KIND_STATE_SPACE:
        add(&linearBlockList, b);
        break;
    case KIND_COST:
        add(&costList, b);
        break;
    case KIND_BUFFER:
        add(&bufferList, b);
        break;
    case KIND_SAMPLE_HOLD:
        add(&sampleHoldList, b);
        appendMain(b);
        break;
    case KIND_PULSE_TRAIN:
        add(&pulseTrainList, b);
        appendMain(b);
        break;
    case KIND_CROSS_DETECT:
        add(&crossDetectList, b);
        appendMain(b);
        break;
    case KIND_DERIVATIVE:
        add(&derivativeList, b);
        appendMain(b);
        break;
    case KIND_USER_DLL:
        add(&eventBlockList, b);
        if (pluginHasState(b)) add(&dllStateList, b);
        // A plug-in without outputs stays out of the main list; sortGraph puts it in the sink list
        // as a root instead.
        if (hasOutputs(b)) appendMain(b);
        break;
    default:
        appendMain(b);
        break;
    }
}

// The text whose identifiers name variables the block reads.
std::string variableRefText(Node *b) {
    const char *text;
    // A plug-in names its variables by answering an event. A null answer, like a null text, gives
    // an empty string, in which the scanner finds nothing.
    if (b->kind == KIND_USER_DLL)
        text = reinterpret_cast<const char *>(userBlockEvent(b, kGetVariableRefs, 0, 0));
    else
        text = b->text;
    return text ? std::string(text) : std::string();
}

// The variable block a name in the block's text stands for (its writer's
// block in flatten mode), or null.
Node *referencedVariable(Node *b, const std::string &token) {
    Node *found = lookupVariableNode(b, token.c_str());
    // A name written with its scope colons, as the matrix language reads
    // ":x" and "::x", is looked for as such first.
    if (!found && token[0] == ':') {
        // For ":x" the lookup tries ":x" and then "x". A token made only of colons gets no second
        // try.
        size_t bare = token.find_first_not_of(':');
        if (bare != std::string::npos) found = lookupVariableNode(b, token.c_str() + bare);
    }
    if (!found) return nullptr;
    // In flatten mode the walk goes straight to the block that writes the variable. Without a
    // writer, or with one that has no owner, the variable block itself is returned.
    if (getFlattenCompounds() && isVariableNode(found))
        if (Wart *writer = getVariableWriter(found))
            if (writer->owner) return writer->owner;
    return found;
}

// The depth-first classification walk over inputs, kept on an explicit
// stack. Each frame lists the blocks it still has to walk.
struct ClassifyFrame {
    Node *node;
    std::vector<Node *> pending;
    // Index of the first pending entry not yet taken. Pending may hold duplicates or marked
    // blocks; classify filters them as it takes them.
    size_t next;
};

// The order of the entries matters, because classify walks them in turn and files each block after
// its drivers. Duplicates are allowed.
void collectClassifyDrivers(Node *b, std::vector<Node *> &out) {
    if (b->kind == KIND_COMPOUND) {
        // The enable driver comes first, then nested subsystems, then the blocks behind the output
        // tabs, and last the drivers of the ordinary inputs.
        if (Node *d = getIndirectInputNode(b, 0)) out.push_back(d);
        if (SubsystemExec *rec = getSubsystemExec(b))
            for (uint32_t i = 0; i < rec->nestedList.count; ++i)
                out.push_back(nodeAt(&rec->nestedList, i));
        for (uint32_t i = 0; i < b->outputs.count; ++i) {
            auto *tab = static_cast<Wart *>(b->outputs.items[i]);
            Wart *source = tab ? resolveSourceWart(tab->source) : nullptr;
            if (source && source->owner) out.push_back(source->owner);
        }
        for (int i = 1; i <= int(b->inputs.count); ++i)
            if (Node *d = getIndirectInputNode(b, i)) out.push_back(d);
    } else if (isVariableNode(b)) {
        // A variable depends on its writer alone, which is input 1.
        if (Node *d = getIndirectInputNode(b, 1)) out.push_back(d);
    } else {
        int n = lastInputIndex(b);
        // The bound is inclusive: inputs count from 1, and index 0 is the enable input.
        for (int i = 0; i <= n; ++i)
            if (Node *d = getIndirectInputNode(b, i)) out.push_back(d);
        std::string text = variableRefText(b);
        size_t cursor = 0;
        std::string token;
        // The cursor must stay where the scan left it, just past the token, as withScopeColons
        // counts back from there. In "2*:x" the number is passed over, the token is ":x" and the
        // cursor is 4.
        while (scanIdentifier(text.c_str(), &cursor, &token))
            if (Node *v = referencedVariable(b, withScopeColons(text.c_str(), cursor, token))) out.push_back(v);
    }
}

void classify(Node *root) {
    std::vector<ClassifyFrame> stack;
    auto enter = [&](Node *b) {
        // The mark is set on entry, not on completion, so feedback loops end. It also comes before
        // the scope test: while generating code, a block out of scope is marked but neither filed
        // nor followed.
        setMark(b);
        if (generatingCode && !isInCgScope(b) && b != cgSink && !isVariableNode(b)) return;
        ClassifyFrame frame{b, {}, 0};
        // A member pulls in the subsystem around it. Step 5 of extractDelays relies on this when
        // it drops subsystems without a mark.
        if (Node *sub = getParentSubsystem(b))
            if (!isMarked(sub)) frame.pending.push_back(sub);
        collectClassifyDrivers(b, frame.pending);
        stack.push_back(std::move(frame));
    };
    enter(root);
    while (!stack.empty()) {
        ClassifyFrame &top = stack.back();
        if (top.next < top.pending.size()) {
            // The index moves on before enter is called, because enter may grow the stack and
            // leave the reference to the top frame dangling.
            Node *d = top.pending[top.next++];
            if (d && !isMarked(d)) enter(d);
            continue;
        }
        // The node is copied out before the pop destroys its frame. For A fed by B fed by C, the
        // filing order is C, B, A.
        Node *b = top.node;
        stack.pop_back();
        setSorted(b);
        fileByKind(b);
    }
}

void emptyDataLists() {
    // The conversion blocks of the last build are deleted while convertNodeList still holds them.
    // The other lists that may point to them are emptied below, before anything reads them.
    for (uint32_t i = 0; i < convertNodeList.count; ++i)
        if (Node *conversion = nodeAt(&convertNodeList, i)) deleteNode(conversion, 0);
    List *lists[] = {&sortList,
                     &sinkSortList,
                     &typedMainList,
                     &typedSinkList,
                     &stateStore,
                     &delayStore,
                     &type87List,
                     &constExecList,
                     &convertNodeList,
                     &algebraicLoopList,
                     &sinkNodeList,
                     &sortRootList,
                     &exportList,
                     &unknownList,
                     &parameterUnknownList,
                     &constraintList,
                     &globalConstraintList,
                     &timeDelayList,
                     &sampleHoldList,
                     &pulseTrainList,
                     &crossDetectList,
                     &linearBlockList,
                     &costList,
                     &bufferList,
                     &derivativeList,
                     &eventBlockList,
                     &dllStateList,
                     &subsystemList};
    for (List *list : lists)
        emptyList(list);
    // The lists are emptied by their storage above, so the pointers can be turned back whatever
    // they referred to.
    mainExecList = &sortList;
    sinkExecList = &sinkSortList;
    stateList = &stateStore;
    delayList = &delayStore;
}

void extractDelays() {
    // 1. Lists; the hidden sink of an earlier generation goes.
    emptyDataLists();
    if (cgSink && !generatingCode) removeCgOutputSink();

    // 2. Compounds: their records, then their nesting.
    resetSubsystemPool();
    forEachCompound([](Node *c) {
        clearMark(c);
        if (CompoundRecord *record = compoundRecordOf(c)) {
            // Pool records are reused, so a pointer from an earlier ordering could name another
            // compound's record. It is cleared for every compound, including those that are no
            // longer subsystems.
            record->reserved = nullptr;
            if (isSubsystemCompound(c)) attachSubsystemExec(c);
        }
    });
    // Nesting needs a second round: a parent may come after its child, and its record must exist
    // before the child is added to it.
    forEachCompound([](Node *c) {
        SubsystemExec *rec = getSubsystemExec(c);
        if (!rec || rec->placed) return; // placed: already filed this pass
        rec->placed = 1;
        if (Node *parent = getParentSubsystem(c))
            add(&getSubsystemExec(parent)->nestedList, c);
        else
            add(&subsystemList, c);
    });
    // The flag served only as a "filed" mark above. The conditional sort reads it as "has a place
    // in a list", so it must start at 0.
    for (uint32_t i = 0; i < subsystemPoolUsed; ++i)
        subsystemPool[i]->placed = 0;

    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i) {
        Node *b = nodeAt(&nodes, i);
        if (!b) continue;
        if (b->kind == KIND_CODE_87) add(&type87List, b);
        if (!hasOutputs(b) && b->kind != KIND_COMMENT && b->kind != KIND_COMPOUND &&
            b->kind != KIND_LABEL)
            add(&sinkNodeList, b);
    }

    // 3. Roots.
    if (generatingCode) {
        // While generating code, only sinks in scope count, and the kinds listed here, mostly
        // displays and annotations, never become roots.
        for (uint32_t i = 0; i < sinkNodeList.count; ++i) {
            Node *b = nodeAt(&sinkNodeList, i);
            switch (b->kind) {
            case KIND_PLOT:
            case KIND_STRIP_CHART_CODE:
            case KIND_COMMENT:
            case KIND_COMPOUND:
            case KIND_EMBED:
            case KIND_LINE_DRAW:
            case KIND_LABEL:
            case KIND_DISPLAY:
            case KIND_ANIMATE:
            case KIND_ANIMATION3D:
            case KIND_VARIABLE:
            case KIND_ERROR_BLOCK:
                continue;
            default:
                break;
            }
            if (isInCgScope(b)) add(&sortRootList, b);
        }
        // The hidden sink is added without a scope test; classify makes the same exception for it.
        if (cgSink) add(&sortRootList, cgSink);
    } else {
        assignList(&sortRootList, &sinkNodeList);
    }

    // 4. Classify from every root.
    clearAllMarks();
    for (uint32_t i = 0; i < sortRootList.count; ++i) {
        Node *root = nodeAt(&sortRootList, i);
        // A root already reached from an earlier one is skipped, or its blocks would be filed
        // twice.
        if (!isMarked(root)) classify(root);
    }

    // 5. Unreached subsystems go; execute-last plug-ins become roots.
    List reached{};
    // This reads the marks left by classify, so it has to come before they are cleared. Only the
    // outermost subsystems are filtered; nested lists stay as they are.
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        if (isMarked(nodeAt(&subsystemList, i))) add(&reached, nodeAt(&subsystemList, i));
    assignList(&subsystemList, &reached);
    freeListItems(&reached);
    for (uint32_t i = 0; i < nodes.count; ++i) {
        Node *b = nodeAt(&nodes, i);
        // The sorted bit shows that classify has filed the block, including its entry in
        // dllStateList, so only the others are added by hand.
        if (!b || b->kind != KIND_USER_DLL || !pluginExecutesLast(b) || isSorted(b)) continue;
        if (generatingCode && !isInCgScope(b)) continue;
        add(&sortRootList, b);
        if (pluginHasState(b)) add(&dllStateList, b);
    }
    clearAllMarks();
    // Integrator kinds alone decide this; delays, linear blocks and plug-in states are held in
    // other lists.
    statesPresent = stateList->count > 0;
}

} // namespace ordering
