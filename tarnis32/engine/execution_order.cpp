// Execution ordering: classification of the blocks by kind, the dependency
// walk that builds the main and sink lists with state blocks cutting the
// graph, constant folding, the type check and the grouping of enabled and
// locally stepped compounds.
//
// The walks keep their own stacks instead of recursing, so a chain of any
// length orders without exhausting the thread's stack.
#include "tarnis32/engine/execution_order_internal.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace ordering;

// ---- Public operations ------------------------------------------------------------

bool pluginHasState(const Node *node) {
    // Either source is enough: the record's flag or the bit from the creation answer. A block
    // without a plug-in record counts as having no state.
    PluginBlockRecord *record = pluginRecord(node);
    return record && ((record->flags & PLUGIN_HAS_STATE) || (record->createFlags & TBF_HAS_STATE));
}

bool pluginExecutesLast(const Node *node) {
    PluginBlockRecord *record = pluginRecord(node);
    return record && ((record->flags2 & 0x01) || (record->createFlags & TBF_EXECUTE_LAST));
}

SubsystemExec *getSubsystemExec(const Node *compound) {
    CompoundRecord *record = compoundRecordOf(compound);
    if (!record || !record->reserved) return nullptr;
    // Only the ordering writes this field, always with a pooled record, so
    // the pointer is valid memory; it is the compound's while it names it.
    auto *rec = static_cast<SubsystemExec *>(record->reserved);
    return rec->compound == compound ? rec : nullptr;
}

// Judges by the compound's settings, while getSubsystemExec tells whether a record is attached.
// The two are separate questions: addToCompoundExecList attaches a record without asking here.
bool isSubsystemCompound(const Node *compound) {
    CompoundRecord *record = compoundRecordOf(compound);
    if (!record) return false;
    if (generatingCode && compound == getCodeGenCompound()) return false;
    return (record->flags & COMPOUND_SUBSYSTEM) || compoundEnableWart(compound);
}

namespace {

// While an ordering runs the nesting stands still, so each compound's
// nearest subsystem (itself included) is found once and a deep nesting costs
// its size, not its size times its depth. Attaching or dropping subsystem
// records starts a new generation of answers.
struct ParentSubsystemMemo {
    int orderings = 0; // running; answers are kept only then
    // An answer counts only while its stored generation equals this one, so advancing the number
    // drops every answer without touching the map.
    uint64_t generation = 1;
    std::unordered_map<const Node *, std::pair<Node *, uint64_t>> answers;
    // Compounds passed on the current climb; a member only so that its storage is reused from call
    // to call.
    std::vector<Node *> path;
} parentMemo;

// Orderings may nest: only the outermost scope starts a new generation on entry and empties the
// answers on exit, so no node pointers stay in the map once the last ordering has ended.
struct ParentMemoScope {
    ParentMemoScope() {
        if (parentMemo.orderings++ == 0) ++parentMemo.generation;
    }
    ~ParentMemoScope() {
        if (--parentMemo.orderings == 0) parentMemo.answers.clear();
    }
};

} // namespace

void ordering::forgetParentSubsystems() {
    ++parentMemo.generation;
}

// Starts at the parent, so a subsystem compound gets the one around it, not itself. Outside an
// ordering the climb is made afresh on each call, because the nesting may have changed in between.
Node *getParentSubsystem(const Node *node) {
    if (!parentMemo.orderings) {
        for (Node *p = node ? node->parent : nullptr; p; p = p->parent)
            if (p->kind == KIND_COMPOUND && getSubsystemExec(p)) return p;
        return nullptr;
    }
    ParentSubsystemMemo &memo = parentMemo;
    memo.path.clear();
    Node *answer = nullptr;
    // Stops at a remembered answer or at the first compound with a record, then gives that answer
    // to every node passed. With a block in C, C in B and B in subsystem A, the first call stores
    // A for C and B; a second block in C is answered at its first lookup. A null answer is
    // remembered as well, so a climb that reached the top is not repeated.
    for (Node *p = node ? node->parent : nullptr; p; p = p->parent) {
        if (auto known = memo.answers.find(p);
            known != memo.answers.end() && known->second.second == memo.generation) {
            answer = known->second.first;
            break;
        }
        if (p->kind == KIND_COMPOUND && getSubsystemExec(p)) {
            answer = p;
            break;
        }
        memo.path.push_back(p);
    }
    for (Node *p : memo.path)
        memo.answers[p] = {answer, memo.generation};
    return answer;
}

// The steps run in a fixed order on shared lists and marks: blocks are prepared, the graph is
// sorted, matrices are sized, types are inferred and checked, and only then are blocks moved into
// their subsystems. The caller has to ask orderingFailed afterwards, since an error is not
// returned.
void buildExecutionOrder(int mode) {
    ParentMemoScope parentScope;
    // A panic out of an earlier ordering may have left frames behind.
    visitStack.clear();
    // 1.
    bool continuing = simSettings.currentTime != simSettings.startTime;
    orderingError = false;
    // Mode 0 clears the running flag, so any ordering made for an evaluation or a renumbering
    // leaves isSimulationActive at 0.
    setSimRunning(mode);
    storeTopLevelState();
    // 2.
    if (mode) {
        setCodeGenFlags(false, false);
        // A continuing run, whose current time is no longer the start time, does not run the
        // start-up file again; the events sent below carry the same flag.
        if (!continuing && hooks.runStartupFile) hooks.runStartupFile();
    }
    // 3.
    limitedIntegratorSeen = false;
    stateReadsVariables = false;
    if (simSettings.checkpointed) diagramModified = true;
    // 4.
    if (debugLevel() >= 3) debugPrintf("**** Extract Delays ****\n");
    extractDelays();
    // 5.
    if (mode) {
        int runCount = int(getSysVarValue(SYSVAR_RUN_COUNT));
        setSysVarValue(getSysVarNode(SYSVAR_TIME_STEP), simSettings.timeStep);
        setSysVarValue(getSysVarNode(SYSVAR_TIME_START), simSettings.startTime);
        setSysVarValue(getSysVarNode(SYSVAR_TIME_END), simSettings.endTime);
        if (hooks.broadcastAddonEvent)
            hooks.broadcastAddonEvent(kPreSimStartAddon, runCount, continuing);
        if (hooks.broadcastBlockEvent) hooks.broadcastBlockEvent(kPreSimStartBlock, continuing);
    }
    // 6.
    prepareBlocks();
    // 7 to 13.
    sortGraph();
    // 14.
    clearAllMarks();
    orderByParameter(&constraintList, 3);
    orderByParameter(&unknownList, 2);
    // 15, 16.
    sizeAndCheckMatrices();
    // An error ends the ordering before the grouping, so the subsystem lists are not rebuilt. The
    // top-level state is still stored, because restoreTopLevelRunState takes its times and list
    // pointers from there.
    if (orderingError) {
        storeTopLevelState();
        return;
    }
    // 17.
    if (simSettings.propagateIntegerTypes) {
        // Constants come first because the sorted blocks may read them, and a folded constant is
        // itself fed by constants only.
        for (uint32_t i = 0; i < constExecList.count; ++i)
            inferNodeDataType(nodeAt(&constExecList, i));
        for (uint32_t i = 0; i < sortList.count; ++i)
            inferNodeDataType(nodeAt(&sortList, i));
    }
    // 18.
    if (mode || generatingCode) typeCheckAndFold();
    // 19.
    if (debugLevel() >= 2) {
        debugPrintf("Before Cond'l sort\n");
        dumpList("graph", mainExecList);
    }
    groupSubsystemLists();
    if (debugLevel() >= 2) {
        debugPrintf("After Cond'l sort\n");
        dumpList("graph", mainExecList);
    }
    // 20.
    clearAllMarks();
    storeTopLevelState();
}

bool orderingFailed() {
    return orderingError;
}
bool diagramHasStates() {
    return statesPresent;
}
bool stateBlockReadsVariables() {
    return stateReadsVariables;
}
bool hasLimitedIntegrator() {
    return limitedIntegratorSeen;
}

// getParentSubsystem for every block of a diagram: each compound's answer
// is found once, so a deep nesting costs its size, not its size times its
// depth.
class ParentSubsystems {
  public:
    // Answers are kept for the life of the object with no generation check. That holds because the
    // grouping asks all its questions in its first step, before any block is moved. Null answers
    // are kept too.
    Node *of(const Node *node) {
        if (!node || !node->parent) return nullptr;
        // Up to the first compound answered, or that answers itself.
        path.clear();
        Node *answer = nullptr;
        for (Node *p = node->parent; p; p = p->parent) {
            if (auto known = found.find(p); known != found.end()) {
                answer = known->second;
                break;
            }
            if (p->kind == KIND_COMPOUND && getSubsystemExec(p)) {
                answer = p;
                break;
            }
            path.push_back(p);
        }
        // Each compound passed answers as its own block would.
        for (Node *p : path) found.emplace(p, answer);
        return answer;
    }

  private:
    std::unordered_map<const Node *, Node *> found;
    std::vector<Node *> path;
};

// Works from localStepNode: the first step sets it for every block, conversion and compound, and
// the later steps move list members by it. The record lists are emptied and filled again, so the
// input must be the freshly sorted diagram lists; members moved out by an earlier grouping are no
// longer in them.
void groupSubsystemLists() {
    // 1. Each block's subsystem; no compound placed yet.
    ParentSubsystems subsystems;
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) b->localStepNode = subsystems.of(b);
    // An inserted conversion is not in the diagram: it runs where the block
    // it feeds runs, or that block would read the value of the pass before.
    for (uint32_t i = 0; i < convertNodeList.count; ++i)
        if (Node *b = nodeAt(&convertNodeList, i)) b->localStepNode = subsystems.of(b);
    forEachCompound([&subsystems](Node *c) { c->localStepNode = subsystems.of(c); });
    for (uint32_t i = 0; i < subsystemPoolUsed; ++i) {
        SubsystemExec *rec = subsystemPool[i];
        rec->placed = 0;
        emptyList(&rec->execList);
        emptyList(&rec->stateList);
        emptyList(&rec->delayList);
        emptyList(&rec->timeDelayList);
        emptyList(&rec->sinkList);
    }
    // Returns only after the first step, so localStepNode is renewed even when no subsystem record
    // is in use; the sorted lists then stay as they are.
    if (subsystemPoolUsed == 0) return;

    // 2. Main-list members go to their compounds' lists.
    List placed{};
    // The new main list is gathered apart and assigned after the loop, so the list being read does
    // not change under it. A null from placeInSubsystem adds nothing to it.
    for (uint32_t i = 0; i < mainExecList->count; ++i)
        if (Node *entry = placeInSubsystem(nodeAt(mainExecList, i))) add(&placed, entry);
    assignList(mainExecList, &placed);
    freeListItems(&placed);

    // 3. Delays inside subsystems move to their compounds.
    List kept{};
    for (uint32_t i = 0; i < delayList->count; ++i) {
        Node *b = nodeAt(delayList, i);
        if (SubsystemExec *rec = b->localStepNode ? getSubsystemExec(b->localStepNode) : nullptr) {
            // A compound may hold delays but no main-list member, so the step above need not have
            // given it a place.
            ensurePlaced(b->localStepNode);
            add(&rec->delayList, b);
        } else {
            add(&kept, b);
        }
    }
    assignList(delayList, &kept);
    // Time delays stay in the diagram's list as well: its sample instants
    // shift them and the run start sets them up. Their compound steps them
    // after its own solve.
    for (uint32_t i = 0; i < timeDelayList.count; ++i) {
        Node *b = nodeAt(&timeDelayList, i);
        if (SubsystemExec *rec = b->localStepNode ? getSubsystemExec(b->localStepNode) : nullptr)
            add(&rec->timeDelayList, b);
    }

    // 4. Enabled compounds after what they depend on.
    std::vector<Node *> compounds;
    // The compounds are collected before any is ordered, so the loop calling orderEnabledCompound
    // does not walk a list that the call may rearrange.
    for (uint32_t i = 0; i < mainExecList->count; ++i) {
        Node *b = nodeAt(mainExecList, i);
        if (getSubsystemExec(b)) compounds.push_back(b);
    }
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        compounds.push_back(nodeAt(&subsystemList, i));
    for (Node *c : compounds)
        orderEnabledCompound(c);

    // 5. Integrators inside subsystems move to their compounds.
    emptyList(&kept);
    // Integrators are moved last, after the compounds are ordered. Those outside any subsystem
    // stay in the diagram's state list in their old order.
    for (uint32_t i = 0; i < stateList->count; ++i) {
        Node *b = nodeAt(stateList, i);
        if (SubsystemExec *rec = b->localStepNode ? getSubsystemExec(b->localStepNode) : nullptr) {
            ensurePlaced(b->localStepNode);
            add(&rec->stateList, b);
        } else {
            add(&kept, b);
        }
    }
    assignList(stateList, &kept);
    freeListItems(&kept);
}

// Orders with mode 0, then gathers the blocks by priority, using the mark bit to take each one
// once. The marks are cleared first because the gathering relies on them, and again at the end so
// none are left to the next user.
int sortNodesToExecutionOrder() {
    buildExecutionOrder(0);
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) clearMark(b);
    // Only blocks of the diagram, each once, so that no block is lost.
    List order{};
    auto take = [&](Node *b) {
        // The id must lead back to this very block. Lists can hold blocks that are not in the
        // diagram, such as inserted conversions, and renumbering must not take those in.
        if (!b || isMarked(b) || b->id == 0 || getNodeFromID(int(b->id)) != b) return;
        setMark(b);
        add(&order, b);
    };
    for (uint32_t i = 0; i < mainExecList->count; ++i)
        take(nodeAt(mainExecList, i));
    for (uint32_t i = 0; i < stateList->count; ++i)
        take(nodeAt(stateList, i));
    for (uint32_t i = 0; i < sortRootList.count; ++i)
        if (pluginExecutesLast(nodeAt(&sortRootList, i))) take(nodeAt(&sortRootList, i));
    for (uint32_t i = 0; i < nodes.count; ++i)
        take(nodeAt(&nodes, i));
    int count = int(order.count);
    // Renumbers only when the gathered order is as long as the diagram. With 10 entries and 9
    // gathered, the old numbering stays and 9 is returned, so a caller can compare the result with
    // the block count.
    if (order.count == nodes.count) reorderGlobalNodes(&order);
    freeListItems(&order);
    clearAllMarks();
    return count;
}

// Walks just the top level of the two lists and does not descend into compounds' own lists. It
// appends to out without emptying it first, so the returned length includes whatever out held
// before.
int createExecutionOrderSubGraph(List *out) {
    List *lists[] = {&constExecList, mainExecList};
    for (List *list : lists)
        for (uint32_t i = 0; i < list->count; ++i) {
            Node *b = nodeAt(list, i);
            if (!isMarked(b)) continue;
            // Binding comes before the scan because the conversion blocks are found through the
            // input cells, which have to be current.
            bindNodeInputs(b);
            for (uint32_t k = 0; k < b->inSignals.count; ++k) {
                auto *cell = static_cast<SIGNAL *>(b->inSignals.items[k]);
                Node *owner = cell ? cell->owner : nullptr;
                if (isConversionBlock(owner) && !isMarked(owner) &&
                    findListIndex(&convertNodeList, owner) >= 0)
                    add(out, owner);
            }
            add(out, b);
        }
    return int(out->count);
}

// Swaps the pointer and copies nothing: the list must outlive its time as the current one, and the
// caller keeps the returned pointer to put it back.
List *setMainExecList(List *list) {
    List *previous = mainExecList;
    mainExecList = list;
    return previous;
}

List *setStateList(List *list) {
    List *previous = stateList;
    stateList = list;
    return previous;
}

List *setDelayList(List *list) {
    List *previous = delayList;
    delayList = list;
    return previous;
}

void restoreTopLevelRunState() {
    // Without a stored state, as after clearExecutionLists, this changes nothing. The delay list
    // is not among what is put back.
    if (!topLevel.stored) return;
    simSettings.startTime = topLevel.startTime;
    simSettings.timeStep = topLevel.timeStep;
    simSettings.endTime = topLevel.endTime;
    mainExecList = topLevel.main;
    stateList = topLevel.state;
}

void clearExecutionLists() {
    emptyDataLists();
    resetSubsystemPool();
    // Keeps a later restoreTopLevelRunState from bringing back times and pointers that belong to
    // the cleared lists.
    topLevel.stored = false;
    statesPresent = false;
}

namespace {

// Position of block in list or, recursively, in a compound's own list (then
// *inner is its place in the innermost list).
int indexInTree(List *list, Node *block, int *inner) {
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *b = nodeAt(list, i);
        if (b == block) {
            *inner = int(i);
            return int(i);
        }
        if (SubsystemExec *rec = getSubsystemExec(b); rec && rec->execList.count > 0)
            if (indexInTree(&rec->execList, block, inner) >= 0) return int(i);
    }
    return -1;
}

} // namespace

// For a nested block only the outermost and innermost positions are reported. If main entry 2 is a
// compound whose entry 4 is another compound holding the block at entry 1, the result is 2 with
// *second 1; the 4 is lost. For a block found directly, *second is its next position in the main
// list, or -1 if it occurs once.
int getExecOrderIndex(Node *block, int *second) {
    List *list = mainExecList;
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *b = nodeAt(list, i);
        if (b == block) {
            int again = -1;
            for (uint32_t k = i + 1; k < list->count; ++k)
                if (nodeAt(list, k) == block) {
                    again = int(k);
                    break;
                }
            if (second) *second = again;
            return int(i);
        }
        if (SubsystemExec *rec = getSubsystemExec(b); rec && rec->execList.count > 0) {
            int inner = -1;
            if (indexInTree(&rec->execList, block, &inner) >= 0) {
                if (second) *second = inner;
                return int(i);
            }
        }
    }
    return -1;
}

int getConstListIndex(Node *block) {
    return findListIndex(&constExecList, block);
}

int countConnectedInputs(Node *block) {
    int count = 0;
    for (int i = 1; i <= int(block->inputs.count); ++i)
        if (getIndirectInputNode(block, i)) ++count;
    return count;
}

int isStateBlock(Node *block) {
    switch (block->kind) {
    case KIND_INTEGRATOR:
    case KIND_LIMITED_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
    case KIND_UNKNOWN:
    case KIND_UNIT_DELAY:
    case KIND_TIME_DELAY:
    case KIND_TRANSFER_FUNCTION:
    case KIND_STATE_SPACE:
    case KIND_BUFFER:
        return 1;
    case KIND_USER_DLL:
        return pluginHasState(block) ? 1 : 0;
    default:
        return 0;
    }
}

// Decides in two stages: the kind, with its text or parameters, must allow folding, and then the
// block's surroundings must not forbid it.
int isStatelessLocalBlock(Node *block) {
    bool foldable;
    switch (block->kind) {
    case KIND_BOOLEAN:
    case KIND_RELATIONAL:
    case KIND_MERGE:
    case KIND_TAN:
    case KIND_ATAN2:
    case KIND_NEGATE:
    case KIND_RECIPROCAL:
    case KIND_SUMMING_JUNCTION:
    case KIND_DIVIDE:
    case KIND_ABS:
    case KIND_BUTTON:
    case KIND_CONST:
    case KIND_GAIN:
    case KIND_TIMES:
    case KIND_POW:
    case KIND_MIN:
    case KIND_MAX:
    case KIND_CODE_68:
    case KIND_VARIABLE:
    case KIND_SLIDER:
    case KIND_VEC_TO_SCALAR:
    case KIND_SCALAR_TO_VEC:
    case KIND_CASE:
    case KIND_CONVERT:
    case KIND_UNIT_CONVERSION:
    case KIND_DIALOG_CONSTANT:
    case KIND_SQRT:
        foldable = true;
        break;
    case KIND_TRANSCENDENTAL:
        foldable = block->inputs.count >= 1;
        break;
    case KIND_STEP: {
        // A text field wins over the parameters and is compared as text, so "0" folds while "0.0"
        // does not. With an empty field both the first working value and the set value stored
        // behind the working ones must be 0; a delay of 0.5 in either one prevents folding.
        std::string field = firstTextField(block->text);
        if (!field.empty())
            foldable = field == "0";
        else
            // Before the run start evaluates the working values the set
            // ones decide: a delayed step read from a file is not constant.
            foldable = block->params && getNodeParamCount(block) > 0 && paramOf(block, 1) == 0.0 &&
                       block->params[getNodeParamCount(block)] == 0.0;
        break;
    }
    // Folds only if each identifier starts with $ or is pow or pi, so one use of sin is enough to
    // refuse. A text with no identifiers folds.
    case KIND_EXPRESSION: {
        foldable = true;
        size_t cursor = 0;
        std::string token;
        while (foldable && scanIdentifier(block->text, &cursor, &token))
            if (token[0] != '$' && token != "pow" && token != "pi") foldable = false;
        break;
    }
    default:
        foldable = false;
        break;
    }
    if (!foldable) return 0;
    if (generatingCode && !isInCgScope(block)) return 0;
    // Inside a subsystem every connected driver must belong to the same subsystem, or the block is
    // not folded. The loop starts at input 0, not 1. Unconnected inputs do not matter, and a block
    // outside any subsystem skips this test.
    if (Node *sub = getParentSubsystem(block)) {
        int n = lastInputIndex(block);
        for (int i = 0; i <= n; ++i) {
            Node *d = getIndirectInputNode(block, i);
            if (d && getParentSubsystem(d) != sub) return 0;
        }
    }
    return 1;
}

void clearSortCandidates() {
    emptyList(&sinkNodeList);
}

// Attaches a record on demand, so the compound need not have been a subsystem before. A block that
// has no compound record is passed over silently.
void addToCompoundExecList(Node *compound, Node *block) {
    SubsystemExec *rec = getSubsystemExec(compound);
    if (!rec && compoundRecordOf(compound)) rec = attachSubsystemExec(compound);
    if (rec) add(&rec->execList, block);
}

// A compound's members are visited before the compound itself: for the list a, S, d with S holding
// b and c, fn sees a, b, c, S, d. State and delay lists are not visited.
void iterateExecTree(List *list, NodeFn fn) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *b = nodeAt(list, i);
        if (SubsystemExec *rec = getSubsystemExec(b); rec && rec->execList.count > 0)
            iterateExecTree(&rec->execList, fn);
        fn(b);
    }
}

Node *markNodeVisited(Node *block) {
    if (block) setMark(block);
    return block;
}

Node *clearNodeVisited(Node *block) {
    if (!block) return block;
    clearMark(block);
    if (isVariableNode(block) && getVariableDefinition(block) != block)
        if (Wart *writer = getVariableWriter(block))
            if (writer->owner) clearMark(writer->owner);
    return block;
}

bool isGeneratingCode() {
    return generatingCode;
}
bool getStopAtSubsystems() {
    return stopAtSubsystems;
}

void setCodeGenFlags(bool generating, bool stop) {
    generatingCode = generating;
    stopAtSubsystems = stop;
}

// The generated compound itself is not inside its own scope and gives 0, as does any block while
// no code is being generated.
int isInCgScope(Node *block) {
    Node *compound = getCodeGenCompound();
    if (!generatingCode || !compound || !block || block == compound) return 0;
    return hasAncestor(block, compound) ? 1 : 0;
}

void setCgOutputSink(Node *sink) {
    cgSink = sink;
}
Node *getCgOutputSink() {
    return cgSink;
}

void removeCgOutputSink() {
    Node *sink = cgSink;
    // Forgotten before the deletion, so getCgOutputSink cannot hand out a block that is being
    // deleted, and a second call does nothing.
    cgSink = nullptr;
    if (!sink) return;
    for (int i = 1; i <= int(sink->inputs.count); ++i)
        if (Wart *tab = getInputWart(sink, i)) disconnectInput(tab);
    deleteNode(sink, 1);
}

void cgEmitDllBlock(Node *block) {
    if (!block || block->kind != KIND_USER_DLL) return;
    clearMark(block);
    if (hooks.emitDllBlockCode) hooks.emitDllBlockCode(block);
}

// The text is copied, so the caller's buffer may go away between calls. There is one shared
// tokenizer: starting on a second text loses the place in the first, so two scans cannot be
// interleaved.
const char *nextCgToken(const char *text) {
    if (text) {
        cgTokenizer.text = text;
        cgTokenizer.cursor = 0;
    }
    if (!scanIdentifier(cgTokenizer.text.c_str(), &cgTokenizer.cursor, &cgTokenizer.token))
        return nullptr;
    return cgTokenizer.token.c_str();
}

void resetCgTokenizer() {
    cgTokenizer.text.clear();
    cgTokenizer.cursor = 0;
    cgTokenizer.token.clear();
}

void debugPrintf(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut at 1023 characters, and the cut may take its line end with it.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stderr);
}

// The line lives in a static string, so the result must be used or copied before the next call. A
// gain named G with id 12, fed at input 1 by block 7 named src and open at input 2, gives
// gain:G<12>(7 'src',Z) when the inputs have no labels. A conversion driver has a c after its id
// in place of the space.
const char *formatNodeForDump(Node *block) {
    static std::string line;
    char item[200];
    std::snprintf(item, sizeof item, "%s:%s<%u>(", typeNameOf(block), nameOf(block), block->id);
    line = item;
    for (int i = 1; i <= int(block->inputs.count); ++i) {
        if (i > 1) line += ',';
        Wart *tab = getInputWart(block, i);
        if (tab && tab->label) line += tab->label;
        // A conversion block feeds the input through its cell only.
        Node *driver = nullptr;
        // There may be fewer bound cells than inputs, so the index is checked before the cell is
        // read.
        if (unsigned(i) <= block->inSignals.count) {
            auto *cell = static_cast<SIGNAL *>(block->inSignals.items[i - 1]);
            if (cell && isConversionBlock(cell->owner)) driver = cell->owner;
        }
        if (!driver) driver = getIndirectInputNode(block, i);
        if (!driver) {
            line += 'Z';
            continue;
        }
        std::snprintf(item, sizeof item, "%u%c'%s'", driver->id,
                      isConversionBlock(driver) ? 'c' : ' ', nameOf(driver));
        line += item;
    }
    line += ")\n";
    return line.c_str();
}

OrderingHooks &orderingHooks() {
    return hooks;
}

namespace {
bool answerGenerating() {
    return generatingCode;
}
bool answerStop() {
    return stopAtSubsystems;
}
bool answerRunning() {
    return simRunning;
}
bool answerStates() {
    return statesPresent;
}
// Blocks were deleted: besides the sink candidates, no list may keep
// pointers to them until the next ordering.
void forgetDeletedBlocks() {
    clearSortCandidates();
    clearExecutionLists();
}
} // namespace

// Each call sets resetExecLists to clearExecutionLists again, which removes any wrapper put around
// it; whoever wraps it has to do so after this call.
void installExecutionOrderHooks() {
    ModelHooks &model = modelHooks();
    model.isGeneratingCode = answerGenerating;
    model.getStopAtSubsystems = answerStop;
    model.isSimRunning = answerRunning;
    model.clearSortCandidates = forgetDeletedBlocks;
    SimStateHooks &state = simStateHooks();
    state.isGeneratingCode = answerGenerating;
    state.hasStates = answerStates;
    state.isRunning = answerRunning;
    state.executeConversions = executeConversionList;
    state.resetExecLists = clearExecutionLists;
    installSimSettingsProviders();
}

void setSimRunning(int running) {
    simRunning = running != 0;
}
int isSimulationActive() {
    return simRunning ? 1 : 0;
}
