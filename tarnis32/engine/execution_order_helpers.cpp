// Small helpers of the ordering: marks, list edits, the identifier scanner,
// the subsystem record pool and the list dumps.
#include "tarnis32/engine/execution_order_internal.h"

namespace ordering {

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

std::string withScopeColons(const char *text, size_t end, const std::string &token) {
    if (!text || token.empty() || end < token.size()) return token;
    size_t start = end - token.size();
    size_t colons = 0;
    while (colons < 2 && start > colons && text[start - colons - 1] == ':') ++colons;
    return std::string(colons, ':') + token;
}

// The next identifier of text from *cursor on, with its ":" or "::" scope
// prefix (numbers, strings and character literals passed over); false at
// the end.
bool scanIdentifier(const char *text, size_t *cursor, std::string *out) {
    if (!text) return false;
    size_t i = *cursor;
    auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '$'; };
    auto isPart = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; };
    // Colons right before a name are its scope: ":x" local, "::x" global.
    auto prefixAt = [&](size_t at) -> size_t {
        size_t n = 0;
        while (n < 2 && text[at + n] == ':') ++n;
        return n && isStart(static_cast<unsigned char>(text[at + n])) ? n : 0;
    };
    while (text[i]) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t scope = c == ':' ? prefixAt(i) : 0;
        if (isStart(c) || scope) {
            size_t start = i;
            i += scope;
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

// ---- Subsystem records ----------------------------------------------------------

void resetSubsystemPool() {
    forgetParentSubsystems();
    for (SubsystemExec *rec : subsystemPool) {
        rec->compound = nullptr;
        emptyList(&rec->execList);
        emptyList(&rec->stateList);
        emptyList(&rec->delayList);
        emptyList(&rec->timeDelayList);
        emptyList(&rec->nestedList);
        emptyList(&rec->sinkList);
        rec->grouped = rec->placed = rec->ordering = 0;
    }
    subsystemPoolUsed = 0;
}

SubsystemExec *attachSubsystemExec(Node *c) {
    if (subsystemPoolUsed == subsystemPool.size()) subsystemPool.push_back(new SubsystemExec{});
    SubsystemExec *rec = subsystemPool[subsystemPoolUsed++];
    rec->compound = c;
    compoundRecordOf(c)->reserved = rec;
    forgetParentSubsystems();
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

} // namespace ordering
