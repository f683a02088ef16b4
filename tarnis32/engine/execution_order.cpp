// Execution ordering: classification of the blocks by kind, the dependency
// walk that builds the main and sink lists with state blocks cutting the
// graph, constant folding, the type check and the grouping of enabled and
// locally stepped compounds.
//
// The walks keep their own stacks instead of recursing, so a chain of any
// length orders without exhausting the thread's stack.
#include "tarnis32/engine/execution_order.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---- Module lists -----------------------------------------------------------

namespace {

List sortList;      // the main list the walk fills
List sinkSortList;  // the sink list the walk fills
List typedMainList; // the main list after the type check
List typedSinkList;
List stateStore;
List delayStore;
List type87List;

} // namespace

List *mainExecList = &sortList;
List *sinkExecList = &sinkSortList;
List *stateList = &stateStore;
List *delayList = &delayStore;

List constExecList;
List convertNodeList;
List algebraicLoopList;
List sinkNodeList;
List sortRootList;
List exportList;
List unknownList;
List parameterUnknownList;
List constraintList;
List globalConstraintList;
List timeDelayList;
List sampleHoldList;
List pulseTrainList;
List crossDetectList;
List linearBlockList;
List costList;
List bufferList;
List derivativeList;
List eventBlockList;
List dllStateList;
List subsystemList;

namespace {

// Block events and simulation events the ordering sends.
constexpr int kAllowUnconnectedInput = 3055; // WM_TNX_ALLOW_UNCONNECTED_INPUT
constexpr int kGetVariableRefs = 3062;       // WM_TNX_GET_VARIABLE_REFS
constexpr int kPreSimStartBlock = 3067;      // WM_TNX_PRE_SIM_START
constexpr int kPreSimStartAddon = 4026;      // TSE_PRE_SIM_START

OrderingHooks hooks;

bool orderingError = false;
bool limitedIntegratorSeen = false;
bool statesPresent = false;
bool stateReadsVariables = false;
bool simRunning = false;
bool generatingCode = false;
bool stopAtSubsystems = false;
int walkMode = 1;
int stateIndexCounter = 0;
Node *cgSink = nullptr;

// What the ordering stored for the top level before the run.
struct TopLevelRunState {
    double startTime;
    double timeStep;
    double endTime;
    List *main;
    List *state;
    bool stored;
};
TopLevelRunState topLevel{};

// Subsystem records are pooled for the life of the program: a compound's
// record pointer may outlive an ordering (copies, undo), and a pooled record
// stays valid memory whose owner field tells whether it is still that
// compound's.
// (Never destroyed, so that no pointer into it dangles at exit either.)
std::vector<SubsystemExec *> &subsystemPool = *new std::vector<SubsystemExec *>;
size_t subsystemPoolUsed = 0;

// ---- Small helpers ------------------------------------------------------------

bool isMarked(const Node *b) {
    return b->flags & NF_MARK;
}
void setMark(Node *b) {
    b->flags |= NF_MARK;
}
void clearMark(Node *b) {
    b->flags &= uint8_t(~NF_MARK);
}
bool isSorted(const Node *b) {
    return b->flags2 & NF2_SORTED;
}
void setSorted(Node *b) {
    b->flags2 |= NF2_SORTED;
}
bool hasConstFold(const Node *b) {
    return b->flags3 & NF3_CONST_FOLD;
}
void setConstFold(Node *b, bool on) {
    if (on)
        b->flags3 |= NF3_CONST_FOLD;
    else
        b->flags3 &= uint8_t(~NF3_CONST_FOLD);
}
bool hasOutputs(const Node *b) {
    return b->outputs.count > 0;
}
bool isIntegratorKind(int kind) {
    return kind == KIND_INTEGRATOR || kind == KIND_LIMITED_INTEGRATOR ||
           kind == KIND_RESET_INTEGRATOR;
}
bool isConversionBlock(const Node *b) {
    return b && (b->kind == KIND_CONVERT || b->kind == KIND_OVERFLOW_CHECK);
}
int debugLevel() {
    return simSettings.debugLevel;
}
const char *typeNameOf(Node *b) {
    const char *name = getNodeTypeName(b);
    return name ? name : "";
}
const char *nameOf(const Node *b) {
    return b->name ? b->name : "";
}

Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}

void emptyList(List *list) {
    for (uint32_t i = 0; i < list->count; ++i)
        list->items[i] = nullptr;
    list->count = 0;
}
void add(List *list, Node *b) {
    addListMember(list, b);
}

// Replaces a list's contents by another's (the storage of from is kept).
void assignList(List *to, const List *from) {
    emptyList(to);
    for (uint32_t i = 0; i < from->count; ++i)
        addListMember(to, from->items[i]);
}

List &globalList() {
    static List empty{};
    List *nodes = getGlobalNodes();
    return nodes ? *nodes : empty;
}

// Every compound the ordering looks at: the diagram's, the root and the
// roots of loaded embedded diagrams.
template <typename Fn> void forEachCompound(Fn fn) {
    if (Node *root = getRootCompound()) fn(root);
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i) {
        Node *b = nodeAt(&nodes, i);
        if (!b) continue;
        if (b->kind == KIND_COMPOUND) fn(b);
        if (b->kind == KIND_EMBED)
            if (Node *root = embeddedRoot(b)) fn(root);
    }
}

bool isSystemVariableBlock(const Node *b) {
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (table[i].block == b) return true;
    return false;
}

// Every mark bit off: the diagram's blocks, the compounds, the system
// variables and the hidden sink.
void clearAllMarks() {
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) clearMark(b);
    forEachCompound([](Node *c) { clearMark(c); });
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (table[i].block) clearMark(table[i].block);
    if (cgSink) clearMark(cgSink);
}

CompoundRecord *compoundRecordOf(const Node *c) {
    if (!c || c->kind != KIND_COMPOUND) return nullptr;
    return static_cast<CompoundRecord *>(c->typeRecord);
}

// The enable tab a compound answers to: its own, or its embedding block's.
Wart *compoundEnableWart(const Node *c) {
    if (c->enableWart) return c->enableWart;
    if (c->parent && c->parent->kind == KIND_EMBED) return c->parent->enableWart;
    return nullptr;
}

// The block that really drives input i (0: the enable input).
Node *getIndirectInputNode(Node *b, int i) {
    Wart *source;
    if (b->kind == KIND_COMPOUND && i == 0) {
        Wart *enable = compoundEnableWart(b);
        if (!enable) return nullptr;
        if (enable->owner == b) {
            source = getIndirectInputWart(b, 0);
        } else {
            source = getIndirectInputWart(enable->owner, 0);
        }
    } else {
        source = getIndirectInputWart(b, i);
    }
    return source ? source->owner : nullptr;
}

int lastInputIndex(const Node *b) {
    return int(std::max(b->inputs.count, b->inSignals.count));
}

bool anyInputDriven(Node *b) {
    int n = lastInputIndex(b);
    for (int i = 0; i <= n; ++i)
        if (getIndirectInputNode(b, i)) return true;
    return false;
}

PluginBlockRecord *pluginRecord(const Node *b) {
    if (!b || b->kind != KIND_USER_DLL) return nullptr;
    return static_cast<PluginBlockRecord *>(b->typeRecord);
}

// Whether a linear block's output depends directly on its input.
bool linearFeedsThrough(Node *b) {
    if (hooks.linearFeedsThrough) return hooks.linearFeedsThrough(b);
    auto *record = static_cast<LinearBlockRecord *>(b->typeRecord);
    if (!record) return true;
    if (record->flags2 & 0x10) return false; // D is all zero
    return record->numerator.count >= record->denominator.count;
}

double paramOf(const Node *b, int k) {
    return b->params[k - 1];
}

// Field 0 of a parameter text (the text up to the first ','), trimmed.
std::string firstTextField(const char *text) {
    std::string field;
    if (!text) return field;
    const char *end = std::strchr(text, ',');
    field.assign(text, end ? size_t(end - text) : std::strlen(text));
    size_t a = field.find_first_not_of(" \t\r\n");
    size_t z = field.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : field.substr(a, z - a + 1);
}

// ---- Identifier scanner -----------------------------------------------------------

// The next identifier of text from *cursor on (numbers, strings and
// character literals passed over); false at the end.
bool scanIdentifier(const char *text, size_t *cursor, std::string *out) {
    if (!text) return false;
    size_t i = *cursor;
    auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '$'; };
    auto isPart = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; };
    while (text[i]) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isStart(c)) {
            size_t start = i;
            while (text[i] && isPart(static_cast<unsigned char>(text[i])))
                ++i;
            out->assign(text + start, i - start);
            *cursor = i;
            return true;
        }
        if (std::isdigit(c) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A number with its exponent and suffix letters.
            while (text[i]) {
                unsigned char d = static_cast<unsigned char>(text[i]);
                if ((d == 'e' || d == 'E') && (text[i + 1] == '+' || text[i + 1] == '-'))
                    i += 2;
                else if (std::isalnum(d) || d == '.')
                    ++i;
                else
                    break;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (text[i] && text[i] != char(c)) {
                if (text[i] == '\\' && text[i + 1]) ++i;
                ++i;
            }
            if (text[i]) ++i;
            continue;
        }
        ++i;
    }
    *cursor = i;
    return false;
}

struct CgTokenizer {
    std::string text;
    size_t cursor = 0;
    std::string token;
} cgTokenizer;

// ---- Subsystem records ----------------------------------------------------------

void resetSubsystemPool() {
    for (SubsystemExec *rec : subsystemPool) {
        rec->compound = nullptr;
        emptyList(&rec->execList);
        emptyList(&rec->stateList);
        emptyList(&rec->delayList);
        emptyList(&rec->nestedList);
        rec->grouped = rec->placed = rec->ordering = 0;
    }
    subsystemPoolUsed = 0;
}

SubsystemExec *attachSubsystemExec(Node *c) {
    if (subsystemPoolUsed == subsystemPool.size()) subsystemPool.push_back(new SubsystemExec{});
    SubsystemExec *rec = subsystemPool[subsystemPoolUsed++];
    rec->compound = c;
    compoundRecordOf(c)->reserved = rec;
    return rec;
}

// ---- Messages and dumps ---------------------------------------------------------

void dumpList(const char *prefix, List *list) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (prefix)
            debugPrintf("%s[%u]=%s", prefix, i, formatNodeForDump(nodeAt(list, i)));
        else
            debugPrintf("%s", formatNodeForDump(nodeAt(list, i)));
    }
}

// The main-list append: a type without a step function cannot run.
void appendMain(Node *b) {
    if (b->kind != KIND_USER_DLL && (!b->genInfo || !b->genInfo->step)) {
        nodeErrMsg(b, "No function for %s", typeNameOf(b));
        // Nothing without a step function may reach a list that is run.
        orderingError = true;
        panic(5);
        return;
    }
    if (debugLevel() >= 3) debugPrintf("AGM[%u]=%s", mainExecList->count, formatNodeForDump(b));
    add(mainExecList, b);
}

// ---- Classification (extract delays) ------------------------------------------------

void fileByKind(Node *b) {
    switch (b->kind) {
    case KIND_IMPORT:
    case KIND_MAP:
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
    if (!found) return nullptr;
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
    size_t next;
};

void collectClassifyDrivers(Node *b, std::vector<Node *> &out) {
    if (b->kind == KIND_COMPOUND) {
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
        if (Node *d = getIndirectInputNode(b, 1)) out.push_back(d);
    } else {
        int n = lastInputIndex(b);
        for (int i = 0; i <= n; ++i)
            if (Node *d = getIndirectInputNode(b, i)) out.push_back(d);
        std::string text = variableRefText(b);
        size_t cursor = 0;
        std::string token;
        while (scanIdentifier(text.c_str(), &cursor, &token))
            if (Node *v = referencedVariable(b, token)) out.push_back(v);
    }
}

void classify(Node *root) {
    std::vector<ClassifyFrame> stack;
    auto enter = [&](Node *b) {
        setMark(b);
        if (generatingCode && !isInCgScope(b) && b != cgSink && !isVariableNode(b)) return;
        ClassifyFrame frame{b, {}, 0};
        if (Node *sub = getParentSubsystem(b))
            if (!isMarked(sub)) frame.pending.push_back(sub);
        collectClassifyDrivers(b, frame.pending);
        stack.push_back(std::move(frame));
    };
    enter(root);
    while (!stack.empty()) {
        ClassifyFrame &top = stack.back();
        if (top.next < top.pending.size()) {
            Node *d = top.pending[top.next++];
            if (d && !isMarked(d)) enter(d);
            continue;
        }
        Node *b = top.node;
        stack.pop_back();
        setSorted(b);
        fileByKind(b);
    }
}

void emptyDataLists() {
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
            record->reserved = nullptr;
            if (isSubsystemCompound(c)) attachSubsystemExec(c);
        }
    });
    forEachCompound([](Node *c) {
        SubsystemExec *rec = getSubsystemExec(c);
        if (!rec || rec->placed) return; // placed: already filed this pass
        rec->placed = 1;
        if (Node *parent = getParentSubsystem(c))
            add(&getSubsystemExec(parent)->nestedList, c);
        else
            add(&subsystemList, c);
    });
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
        if (cgSink) add(&sortRootList, cgSink);
    } else {
        assignList(&sortRootList, &sinkNodeList);
    }

    // 4. Classify from every root.
    clearAllMarks();
    for (uint32_t i = 0; i < sortRootList.count; ++i) {
        Node *root = nodeAt(&sortRootList, i);
        if (!isMarked(root)) classify(root);
    }

    // 5. Unreached subsystems go; execute-last plug-ins become roots.
    List reached{};
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        if (isMarked(nodeAt(&subsystemList, i))) add(&reached, nodeAt(&subsystemList, i));
    assignList(&subsystemList, &reached);
    freeListItems(&reached);
    for (uint32_t i = 0; i < nodes.count; ++i) {
        Node *b = nodeAt(&nodes, i);
        if (!b || b->kind != KIND_USER_DLL || !pluginExecutesLast(b) || isSorted(b)) continue;
        if (generatingCode && !isInCgScope(b)) continue;
        add(&sortRootList, b);
        if (pluginHasState(b)) add(&dllStateList, b);
    }
    clearAllMarks();
    statesPresent = stateList->count > 0;
}

// ---- The ordering walk (visit) ----------------------------------------------------

enum class Stage { Enter, AfterSubsystem, Inputs, AfterInput, Refs, AfterRef, Members, Done };

struct VisitFrame {
    Node *node;
    Stage stage;
    int input;           // next input to walk
    int lastInput;       // inputs 0 to lastInput
    bool subsystemVisit; // visited as the subsystem of one of its members
    Node *child;         // the driver being visited
    std::string refs;    // the text naming variables
    size_t cursor;
    uint32_t member;
};

std::vector<VisitFrame> visitStack;

bool isExemptFromUnconnected(Node *b, int i) {
    int kind = b->kind;
    if (kind >= 1 && kind <= 6) return true;
    switch (kind) {
    case KIND_PLOT3D:
    case KIND_VIDEO:
    case KIND_SPECTRUM_DISPLAY:
    case KIND_ANIMATION3D:
    case KIND_EVENT_DISPLAY:
        return true;
    case KIND_PULSE_TRAIN:
        return i == 1;
    case KIND_USER_DLL:
        return userBlockEvent(b, kAllowUnconnectedInput, i, 0) != 0;
    default:
        return false;
    }
}

// The blocks of the loop: from the frame of the block where it closes up to
// the frame below the top (the top frame is the block reached again), then
// that block once more, as "type-id" texts.
std::string loopMembers(Node *closing) {
    size_t below = visitStack.empty() ? 0 : visitStack.size() - 1;
    size_t start = below;
    for (size_t i = below; i-- > 0;)
        if (visitStack[i].node == closing) {
            start = i;
            break;
        }
    std::string text;
    char item[160];
    for (size_t i = start; i < below; ++i) {
        Node *b = visitStack[i].node;
        std::snprintf(item, sizeof item, "%s-%u -> ", typeNameOf(b), b->id);
        text += item;
    }
    std::snprintf(item, sizeof item, "%s-%u", typeNameOf(closing), closing->id);
    text += item;
    return text;
}

void reportAlgebraicLoop(Node *b) {
    add(&algebraicLoopList, b);
    b->flags2 |= NF2_LOOP_SEEN;
    bool implicit = hooks.implicitSolverActive && hooks.implicitSolverActive();
    if (implicit || (b->flags & NF_ERROR)) return;
    std::string members = loopMembers(b);
    setNodeErr(b);
    char text[1024];
    std::snprintf(text, sizeof text, "Algebraic loop on %s-%u detected", typeNameOf(b), b->id);
    std::string message = std::string(text) + "\nLoop: " + members;
    if (debugLevel() >= 2) debugPrintf("%s\n", message.c_str());
    int button = showMessageText(MB_ICONEXCLAMATION | MB_OKCANCEL, message.c_str());
    if (button == IDCANCEL && hooks.stopSimulation) hooks.stopSimulation(2);
}

// A marked block reached again: a cut, a legal loop through a delay, or an
// algebraic loop when it is still on the walk stack.
void reachedAgain(Node *b) {
    if (isSorted(b)) return;
    switch (b->kind) {
    case KIND_INTEGRATOR:
    case KIND_LIMITED_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
    case KIND_UNKNOWN:
    case KIND_TIME_DELAY:
    case KIND_STATE_SPACE:
    case KIND_BUFFER:
        return;
    case KIND_USER_DLL:
        if (pluginHasState(b)) return;
        break;
    case KIND_UNIT_DELAY:
        if (walkMode == 0 && (b->flags3 & NF3_DELAY_PATH)) b->flags2 |= NF2_LOOP_SEEN;
        return;
    case KIND_SAMPLE_HOLD:
        b->flags2 |= NF2_LOOP_SEEN;
        return;
    case KIND_TRANSFER_FUNCTION:
        if (hooks.markLinearInLoop) hooks.markLinearInLoop(b);
        if (b->text && *b->text && simSettings.currentTime == simSettings.startTime &&
            hooks.discretizeLinearBlock)
            hooks.discretizeLinearBlock(b);
        if (!linearFeedsThrough(b)) return;
        break;
    default:
        break;
    }
    reportAlgebraicLoop(b);
}

bool isRoot(Node *b) {
    return findListIndex(&sortRootList, b) >= 0;
}

// The variable block's cell takes its source's value and type; its defining
// variable is appended before it.
void fileVariable(Node *b) {
    Wart *source = getIndirectInputWart(b, 1);
    SIGNAL *from = getWartSignal(source);
    SIGNAL *cell = getOutputSignal(b, 1);
    if (from && cell && from != cell) {
        Node *owner = cell->owner;
        *cell = *from;
        cell->owner = owner;
        b->dataType = from->type;
        if (Wart *out = getOutputWart(b, 1)) out->dataType = from->type;
    }
    Node *definition = getVariableDefinition(b);
    if (definition && definition != b && !isSorted(definition)) {
        setConstFold(definition, hasConstFold(b));
        setMark(definition);
        setSorted(definition);
        appendMain(definition);
    }
    appendMain(b);
}

void pushVisit(Node *b, bool subsystemVisit) {
    visitStack.push_back(VisitFrame{b, Stage::Enter, 0, 0, subsystemVisit, nullptr, {}, 0, 0});
}

// Entry of a visit (steps 1 to 3): false when the visit ends at once.
bool enterVisit(VisitFrame &f) {
    Node *b = f.node;
    if (generatingCode && !isInCgScope(b) && b != cgSink) return false;
    if (isSystemVariableBlock(b)) {
        // The engine writes these; they keep their own constant mark.
        setMark(b);
        setSorted(b);
        return false;
    }
    if (isMarked(b)) {
        reachedAgain(b);
        return false;
    }
    return true;
}

void beginVisit(VisitFrame &f) {
    Node *b = f.node;
    setMark(b);
    if (debugLevel() >= 3)
        debugPrintf("%*s  V->%s", int(visitStack.size()), "", formatNodeForDump(b));
    setConstFold(b, isStatelessLocalBlock(b));
    f.input = 0;
    f.lastInput = lastInputIndex(b);
    f.stage = Stage::Inputs;
}

// Step 6: the block's place.
void fileVisited(VisitFrame &f) {
    Node *b = f.node;
    f.stage = Stage::Done;
    if (!hasOutputs(b) || b == cgSink) return;
    setSorted(b);
    if (f.subsystemVisit) return;
    switch (b->kind) {
    case KIND_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
        return;
    case KIND_LIMITED_INTEGRATOR:
        limitedIntegratorSeen = true;
        return;
    case KIND_UNIT_DELAY:
        if (walkMode == 0) appendMain(b);
        return;
    case KIND_CONST:
        if (hooks.initNodeForRun) hooks.initNodeForRun(b);
        appendMain(b);
        return;
    case KIND_VARIABLE:
    case KIND_VEC_VARIABLE:
        fileVariable(b);
        return;
    case KIND_COMPOUND:
        if (SubsystemExec *rec = getSubsystemExec(b); rec && rec->execList.count > 0) {
            f.stage = Stage::Members;
            f.member = 0;
            return;
        }
        appendMain(b);
        return;
    case KIND_USER_DLL:
        if (pluginExecutesLast(b) && isRoot(b)) return;
        appendMain(b);
        return;
    default:
        appendMain(b);
        return;
    }
}

// Runs one step of the top frame; may push a child frame.
void stepVisit() {
    VisitFrame &f = visitStack.back();
    Node *b = f.node;
    switch (f.stage) {
    case Stage::Enter: {
        if (!enterVisit(f)) {
            visitStack.pop_back();
            return;
        }
        Node *sub = getParentSubsystem(b);
        if (sub && !isSorted(sub)) {
            setSorted(sub);
            if (debugLevel() >= 3)
                debugPrintf("%*s  VCD->%s", int(visitStack.size()), "", formatNodeForDump(sub));
            clearMark(sub);
            f.stage = Stage::AfterSubsystem;
            pushVisit(sub, true);
            return;
        }
        beginVisit(f);
        return;
    }
    case Stage::AfterSubsystem:
        if (isMarked(b)) {
            visitStack.pop_back();
            return;
        }
        beginVisit(f);
        return;
    case Stage::Inputs:
        while (f.input <= f.lastInput) {
            int i = f.input++;
            if (b->kind == KIND_UNIT_DELAY &&
                ((walkMode == 1 && i == 1) || (walkMode == 0 && i == 2)))
                continue;
            Node *d = getIndirectInputNode(b, i);
            if (!d) {
                if (i >= 1 && simSettings.warnUnconnectedInputs && !isExemptFromUnconnected(b, i))
                    nodeErrMsg(b, "Input %d unconnected on %s", i, typeNameOf(b));
                continue;
            }
            if (b->kind == KIND_UNIT_DELAY && i == 2) b->flags3 |= NF3_DELAY_PATH;
            f.child = d;
            f.stage = Stage::AfterInput;
            pushVisit(d, false);
            return;
        }
        f.refs = variableRefText(b);
        f.cursor = 0;
        f.stage = Stage::Refs;
        return;
    case Stage::AfterInput:
        b->flags3 &= uint8_t(~NF3_DELAY_PATH);
        if (!hasConstFold(f.child)) setConstFold(b, false);
        f.stage = Stage::Inputs;
        return;
    case Stage::Refs: {
        std::string token;
        while (scanIdentifier(f.refs.c_str(), &f.cursor, &token)) {
            if (Node *v = referencedVariable(b, token)) {
                if (isStateBlock(b)) stateReadsVariables = true;
                f.child = v;
                f.stage = Stage::AfterRef;
                pushVisit(v, false);
                return;
            }
            if (b->kind == KIND_EXPRESSION && token[0] == '$') continue;
            if (cintKeywordCode(token.c_str()) || cintIsGlobalName(token.c_str())) continue;
            if (hooks.isMatrixLanguageName && hooks.isMatrixLanguageName(token.c_str())) continue;
            if (cintGetMatrixVar(token.c_str())) continue;
            nodeErrMsg(b, "Reference to undefined var '%s'", token.c_str());
        }
        fileVisited(f);
        if (f.stage == Stage::Done) visitStack.pop_back();
        return;
    }
    case Stage::AfterRef:
        // A parameter read from a changing variable is no constant either.
        if (!hasConstFold(f.child)) setConstFold(b, false);
        f.stage = Stage::Refs;
        return;
    case Stage::Members: {
        SubsystemExec *rec = getSubsystemExec(b);
        if (rec && f.member < rec->execList.count) {
            pushVisit(nodeAt(&rec->execList, f.member++), false);
            return;
        }
        visitStack.pop_back();
        return;
    }
    case Stage::Done:
        visitStack.pop_back();
        return;
    }
}

void visit(Node *b) {
    size_t base = visitStack.size();
    pushVisit(b, false);
    while (visitStack.size() > base)
        stepVisit();
}

void visitAsState(Node *b) {
    if (b->kind == KIND_TRANSFER_FUNCTION && linearFeedsThrough(b)) return;
    if (!isMarked(b)) return;
    clearMark(b);
    if (isIntegratorKind(b->kind) && hooks.setStateIndex) hooks.setStateIndex(b, stateIndexCounter);
    if (isIntegratorKind(b->kind)) ++stateIndexCounter;
    visit(b);
    setMark(b);
}

// ---- Build steps --------------------------------------------------------------------

void storeTopLevelState() {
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

void findSampleHoldLoops() {
    List &nodes = globalList();
    std::vector<Node *> marked;
    std::vector<Node *> stack;
    for (uint32_t s = 0; s < nodes.count; ++s) {
        Node *hold = nodeAt(&nodes, s);
        if (!hold || hold->kind != KIND_SAMPLE_HOLD) continue;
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
                if (b->kind == KIND_UNIT_DELAY && i == 2) continue;
                Node *d = getIndirectInputNode(b, i);
                if (!d) continue;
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
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < nodes.count; ++i) {
            Node *b = nodeAt(&nodes, i);
            if (b && isRunStartInitKind(b) && hooks.initNodeForRun) hooks.initNodeForRun(b);
        }
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) bindNodeInputs(b);
    clearAllMarks();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) b->flags2 &= uint8_t(~(NF2_SORTED | NF2_LOOP_SEEN));
    forEachCompound([](Node *c) { c->flags2 &= uint8_t(~(NF2_SORTED | NF2_LOOP_SEEN)); });
    findSampleHoldLoops();
    clearAllMarks();
}

void markCuts() {
    List *cuts[] = {stateList,   &linearBlockList, &timeDelayList,
                    &bufferList, &dllStateList,    &unknownList};
    for (List *list : cuts)
        for (uint32_t i = 0; i < list->count; ++i)
            setMark(nodeAt(list, i));
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = nodeAt(&linearBlockList, i);
        if (hooks.clearLinearDiscretisation) hooks.clearLinearDiscretisation(b);
        if (linearFeedsThrough(b)) clearMark(b);
    }
    for (uint32_t i = 0; i < sampleHoldList.count; ++i) {
        Node *b = nodeAt(&sampleHoldList, i);
        if (b->flags2 & NF2_LOOP_SEEN) setMark(b);
    }
}

void sortGraph() {
    // 7. A fresh sort.
    emptyList(&sortList);
    emptyList(&sinkSortList);
    emptyList(&typedMainList);
    emptyList(&typedSinkList);
    mainExecList = &sortList;
    sinkExecList = &sinkSortList;
    stateIndexCounter = 0;
    walkMode = 1;
    if (debugLevel() >= 3) debugPrintf("**** Sort Graph ****\n");

    // 8 to 11: cuts, unknowns, delays, states.
    markCuts();
    for (uint32_t i = 0; i < unknownList.count; ++i)
        visitAsState(nodeAt(&unknownList, i));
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
        if (b->params && getNodeParamCount(b) >= from) b->params[0] = paramOf(b, from);
    }
    std::stable_sort(list->items, list->items + list->count, orderedBefore);
}

void sizeAndCheckMatrices() {
    for (uint32_t i = 0; i < constExecList.count; ++i) {
        Node *b = nodeAt(&constExecList, i);
        if (b->kind == KIND_CONST && hooks.initNodeForRun) hooks.initNodeForRun(b);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < mainExecList->count; ++i)
            sizeNodeMatrices(nodeAt(mainExecList, i), pass);
    for (uint32_t i = 0; i < mainExecList->count; ++i) {
        Node *b = nodeAt(mainExecList, i);
        if (!isMatrixType(b->dataType) && b->kind != KIND_VSUM && b->kind != KIND_DOT_PRODUCT)
            continue;
        for (int k = 1; k <= int(b->inputs.count); ++k) {
            Wart *tab = getInputWart(b, k);
            if (!tab || !((tab->flags & WF_MATRIX) || isMatrixType(int(tab->dataType)))) continue;
            if (getIndirectInputWart(b, k)) continue;
            nodeErrMsg(b, "Unconnected Matrix input");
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
            for (uint32_t k = 0; k < inserted.count; ++k)
                if (isConversionBlock(nodeAt(&inserted, k)))
                    add(&typedMainList, nodeAt(&inserted, k));
        }
    setTypeCheckAll(checkAll);
    freeListItems(&inserted);
    for (uint32_t i = 0; i < sinkSortList.count; ++i)
        checkTypes(nodeAt(&sinkSortList, i), &typedSinkList);
    mainExecList = &typedMainList;
    sinkExecList = &typedSinkList;

    for (uint32_t i = 0; i < typedMainList.count; ++i) {
        Node *b = nodeAt(&typedMainList, i);
        add(hasConstFold(b) ? &constExecList : &kept, b);
    }
    assignList(&typedMainList, &kept);
    freeListItems(&kept);
    initConstList();
    executeNodeList(&constExecList);
}

// ---- Conditional sort -----------------------------------------------------------

List *ownerList(Node *owner) {
    if (!owner) return mainExecList;
    SubsystemExec *rec = getSubsystemExec(owner);
    return rec ? &rec->execList : mainExecList;
}

// x takes a place in its subsystem's list; what stands at x's place in the
// list above: x itself, the subsystem taking the place, or nothing.
Node *placeInSubsystem(Node *x) {
    Node *sub = x->localStepNode;
    SubsystemExec *rec = sub ? getSubsystemExec(sub) : nullptr;
    if (!rec) return x;
    add(&rec->execList, x);
    if (rec->placed || x->kind == KIND_UNIT_DELAY || isVariableNode(x)) return nullptr;
    rec->placed = 1;
    return placeInSubsystem(sub);
}

// A subsystem gets a place (at the end of its parent's list) when none of
// its members gave it one.
void ensurePlaced(Node *sub) {
    SubsystemExec *rec = getSubsystemExec(sub);
    if (!rec || rec->placed) return;
    rec->placed = 1;
    Node *parent = sub->localStepNode;
    SubsystemExec *parentRec = parent ? getSubsystemExec(parent) : nullptr;
    if (!parentRec) {
        add(mainExecList, sub);
        return;
    }
    add(&parentRec->execList, sub);
    ensurePlaced(parent);
}

bool isInGroupOf(const Node *b, const Node *compound) {
    for (const Node *p = b; p; p = p->localStepNode)
        if (p == compound) return true;
    return false;
}

// The entry that stands for b in the list of owner: b, or the subsystem
// enclosing b whose parent subsystem is owner.
Node *entryIn(Node *b, Node *owner) {
    for (Node *p = b; p; p = p->localStepNode)
        if (p->localStepNode == owner) return p;
    return nullptr;
}

void moveAfter(List *list, int from, int to) {
    void *item = list->items[from];
    for (int i = from; i < to; ++i)
        list->items[i] = list->items[i + 1];
    list->items[to] = item;
}

void orderEnabledCompound(Node *c);

// What c depends on (d) must run before c in their common list.
void ensureBefore(Node *d, Node *c) {
    if (!d) return;
    if (isInGroupOf(d, c)) {
        nodeWarnMsg(d, "bad block ordering due to enabled block grouping");
        return;
    }
    // The common owner: the nearest subsystem of c's chain that also holds d.
    Node *owner = c->localStepNode;
    while (owner && !isInGroupOf(d, owner))
        owner = owner->localStepNode;
    Node *cEntry = entryIn(c, owner);
    Node *dEntry = entryIn(d, owner);
    if (!cEntry || !dEntry || cEntry == dEntry) return;
    if (SubsystemExec *dRec = getSubsystemExec(dEntry); dRec && !dRec->grouped) {
        if (dRec->ordering) {
            nodeErrMsg(cEntry,
                       "Cycle in block connectivity. Enabled compound '%s' (%d) must execute "
                       "before enabled compound '%s' (%d)",
                       nameOf(dEntry), int(dEntry->id), nameOf(cEntry), int(cEntry->id));
            return;
        }
        orderEnabledCompound(dEntry);
    }
    List *list = ownerList(owner);
    int pc = findListIndex(list, cEntry);
    int pd = findListIndex(list, dEntry);
    if (pc >= 0 && pd >= 0 && pc < pd) moveAfter(list, pc, pd);
}

void orderEnabledCompound(Node *c) {
    SubsystemExec *rec = getSubsystemExec(c);
    if (!rec || rec->grouped || rec->ordering) return;
    if (generatingCode && c == getCodeGenCompound()) return;
    rec->ordering = 1;
    for (uint32_t i = 0; i < rec->nestedList.count; ++i)
        orderEnabledCompound(nodeAt(&rec->nestedList, i));
    ensureBefore(getIndirectInputNode(c, 0), c);
    rec->ordering = 0;
    rec->grouped = 1;
}

} // namespace

// ---- Public operations ------------------------------------------------------------

bool pluginHasState(const Node *node) {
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

bool isSubsystemCompound(const Node *compound) {
    CompoundRecord *record = compoundRecordOf(compound);
    if (!record) return false;
    if (generatingCode && compound == getCodeGenCompound()) return false;
    return (record->flags & COMPOUND_SUBSYSTEM) || compoundEnableWart(compound);
}

Node *getParentSubsystem(const Node *node) {
    for (Node *p = node ? node->parent : nullptr; p; p = p->parent)
        if (p->kind == KIND_COMPOUND && getSubsystemExec(p)) return p;
    return nullptr;
}

void buildExecutionOrder(int mode) {
    // A panic out of an earlier ordering may have left frames behind.
    visitStack.clear();
    // 1.
    bool continuing = simSettings.currentTime != simSettings.startTime;
    orderingError = false;
    setSimRunning(mode);
    storeTopLevelState();
    // 2.
    if (mode) {
        setCodeGenFlags(false, false);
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
    if (orderingError) {
        storeTopLevelState();
        return;
    }
    // 17.
    if (simSettings.propagateIntegerTypes) {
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

void groupSubsystemLists() {
    // 1. Each block's subsystem; no compound placed yet.
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) b->localStepNode = getParentSubsystem(b);
    forEachCompound([](Node *c) { c->localStepNode = getParentSubsystem(c); });
    for (uint32_t i = 0; i < subsystemPoolUsed; ++i) {
        SubsystemExec *rec = subsystemPool[i];
        rec->placed = 0;
        emptyList(&rec->execList);
        emptyList(&rec->stateList);
        emptyList(&rec->delayList);
    }
    if (subsystemPoolUsed == 0) return;

    // 2. Main-list members go to their compounds' lists.
    List placed{};
    for (uint32_t i = 0; i < mainExecList->count; ++i)
        if (Node *entry = placeInSubsystem(nodeAt(mainExecList, i))) add(&placed, entry);
    assignList(mainExecList, &placed);
    freeListItems(&placed);

    // 3. Delays inside subsystems move to their compounds.
    List kept{};
    for (uint32_t i = 0; i < delayList->count; ++i) {
        Node *b = nodeAt(delayList, i);
        if (SubsystemExec *rec = b->localStepNode ? getSubsystemExec(b->localStepNode) : nullptr) {
            ensurePlaced(b->localStepNode);
            add(&rec->delayList, b);
        } else {
            add(&kept, b);
        }
    }
    assignList(delayList, &kept);

    // 4. Enabled compounds after what they depend on.
    std::vector<Node *> compounds;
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

int sortNodesToExecutionOrder() {
    buildExecutionOrder(0);
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i)
        if (Node *b = nodeAt(&nodes, i)) clearMark(b);
    // Only blocks of the diagram, each once, so that no block is lost.
    List order{};
    auto take = [&](Node *b) {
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
    if (order.count == nodes.count) reorderGlobalNodes(&order);
    freeListItems(&order);
    clearAllMarks();
    return count;
}

int createExecutionOrderSubGraph(List *out) {
    List *lists[] = {&constExecList, mainExecList};
    for (List *list : lists)
        for (uint32_t i = 0; i < list->count; ++i) {
            Node *b = nodeAt(list, i);
            if (!isMarked(b)) continue;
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

void addToCompoundExecList(Node *compound, Node *block) {
    SubsystemExec *rec = getSubsystemExec(compound);
    if (!rec && compoundRecordOf(compound)) rec = attachSubsystemExec(compound);
    if (rec) add(&rec->execList, block);
}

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
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stderr);
}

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
