/*
 * Ties variable blocks of one name together by letting them share an output record, whose driver
 * is the source feeding one of them. The start of the name picks the route: '$' reads a system
 * block, ':' searches one scope, '::' searches outward through the enclosing scopes, and a plain
 * name searches the diagram. While collecting is on, bindings that must wait go to the pending
 * list. The resolving functions later take them off it and switch collecting off meanwhile, so
 * that the bindings take effect. The name search at the end builds a list of blocks by the same
 * scope rules and walks it from a remembered start index.
 */
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/variables.h"

#include "tarnis32/model/connections.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/var_name_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Used by the name searches, which accept both variable kinds. Binding passes the variable's own
// kind instead, so blocks of kinds 60 and 71 with one name do not share a record.
constexpr int kAnyKind = -1;

// Decides whether binding defers. The resolving functions switch this flag alone, so
// getCollectingMode keeps reporting collectingValue while they run.
bool collecting = false;
int collectingValue = 0;
List pending;
// Never reset, so the numbers given to pasted variables keep rising from one paste to the next.
int pasteRenameCounter = 0;

bool isRemoved(const Node *node) {
    return node->flags3 & NF3_REMOVED;
}

// A missing name matches nothing, not even another missing name.
bool sameName(const Node *node, const char *name) {
    return node->name && name && std::strcmp(node->name, name) == 0;
}

// A variable of that name (and kind, unless any kind will do).
bool isNamesake(const Node *node, const char *name, int kind) {
    return node && !isRemoved(node) && isVariableNode(node) &&
           (kind == kAnyKind || node->kind == kind) && sameName(node, name);
}

Wart *firstInput(const Node *node) {
    return node->inputs.count ? static_cast<Wart *>(node->inputs.items[0]) : nullptr;
}

// Scopes write the top level as null, so the root compound has to be turned into null before it is
// compared or searched.
const Node *topLevelAsNull(const Node *compound) {
    return compound == getRootCompound() ? nullptr : compound;
}

// The blocks a scope holds: a compound's members, or the top-level blocks
// of the diagram for null.
std::vector<Node *> scopeMembers(const Node *scope) {
    // The pointers are copied, so a change to the underlying list does not disturb a walk over the
    // result.
    std::vector<Node *> members;
    if (scope) {
        if (List *list = compoundMembers(scope))
            for (uint32_t i = 0; i < list->count; ++i)
                if (auto *node = static_cast<Node *>(list->items[i])) members.push_back(node);
    } else if (globalNodes) {
        for (uint32_t i = 0; i < globalNodes->count; ++i) {
            auto *node = static_cast<Node *>(globalNodes->items[i]);
            // A null scope covers both a block without a parent and one lying directly in the root
            // compound.
            if (node && !getVariableScope(node)) members.push_back(node);
        }
    }
    return members;
}

// The compound a compound or embedded diagram block opens into, or null.
Node *innerScope(Node *node) {
    if (node->kind == KIND_COMPOUND) return node;
    // The inward counterpart of getParentCompound, which steps over the embedding block on the way
    // out.
    if (node->kind == KIND_EMBED) return embeddedRoot(node);
    return nullptr;
}

// A variable counts as a definition when its input 1 has a source; if a scope holds several, the
// first in member order wins.
Node *definitionIn(const Node *scope, const char *name, int kind) {
    for (Node *node : scopeMembers(scope))
        if (isNamesake(node, name, kind) && getFirstInputSource(node)) return node;
    return nullptr;
}

// The scopes from the top level (null) inward to scope.
std::vector<const Node *> scopeChainFromTop(const Node *scope) {
    std::vector<const Node *> chain;
    for (const Node *c = scope; c; c = getVariableScope(c))
        chain.push_back(c);
    // The loop runs from the inside out, so null is added last and the reversal puts it first: for
    // compound B inside A the result is null, A, B.
    chain.push_back(nullptr);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The definition of a global name seen from scope: the first one walking
// outward, else the outermost variable of the name.
Node *globalDefinition(const Node *scope, const char *name, int kind) {
    std::vector<const Node *> chain = scopeChainFromTop(scope);
    // Walking the chain backwards starts at the innermost scope, so a near definition hides one
    // farther out.
    for (auto c = chain.rbegin(); c != chain.rend(); ++c)
        if (Node *definition = definitionIn(*c, name, kind)) return definition;
    // With no connected variable on the chain, taking the outermost namesake makes users at
    // different depths settle on the same block and so on one record.
    for (const Node *c : chain)
        for (Node *node : scopeMembers(c))
            if (isNamesake(node, name, kind)) return node;
    return nullptr;
}

// Visits the variables of the definition's name in scope and in every
// compound below it that holds no other definition of the name.
template <typename Visit>
void visitGlobalScope(const Node *scope, const Node *definition, const char *name, int kind,
                      Visit visit) {
    for (Node *node : scopeMembers(scope)) {
        // A removed compound is passed over together with its contents.
        if (isRemoved(node)) continue;
        if (isNamesake(node, name, kind)) {
            visit(node);
            continue;
        }
        Node *inner = innerScope(node);
        if (!inner) continue;
        Node *other = definitionIn(inner, name, kind);
        // With one connected ::a at the top and another in compound B, a walk for the first does
        // not enter B, so the blocks inside keep B's value. Comparing with definition still lets a
        // walk enter the compound that holds the definition itself.
        if (other && other != definition) continue;
        visitGlobalScope(inner, definition, name, kind, visit);
    }
}

// Until connections have a module of their own: the input leaves its
// source's fan-out and forgets the source.
// The state of one binding.
struct BindSearch {
    Node *current;
    bool severalWriters;
};

// Matches one candidate of a local or diagram-wide name; true ends the search.
bool matchCandidate(BindSearch &search, Node *candidate) {
    Node *variable = search.current;
    if (!candidate || candidate == variable || candidate->kind != variable->kind ||
        isRemoved(candidate) || !sameName(candidate, variable->name))
        return false;
    SharedOutputRecord *theirs = sharedOutputOf(candidate);
    if (!theirs) return true;
    // Both blocks already use one record, so there is nothing to move.
    if (theirs == sharedOutputOf(variable)) {
        if (theirs->driver) search.severalWriters = true;
        return true;
    }
    if (Wart *source = getFirstInputSource(variable)) {
        // The record has no driver yet, so this variable's source becomes it, and the blocks
        // already sharing the record get their value from there.
        if (!theirs->driver) {
            theirs->driver = source;
            setCachedDefinition(theirs, variable);
        } else if (collecting) {
            // Keeps its own record until the paste or load renames it.
            addPendingVariable(variable);
            return true;
        } else {
            // A record has one driver. The variable arriving second loses its own wire, is
            // reported, and then shares the existing record like an unconnected one.
            disconnectInput(firstInput(variable));
            nodeWarnMsg(variable, "Variable %s already has input connection",
                        getNodeText(variable));
        }
    }
    // Reached by an unconnected variable, by one that has just supplied the driver and by one just
    // disconnected, but not by one left pending.
    shareOutputRecord(variable, theirs);
    return true;
}

// A '$' variable reads the system block of its name.
void bindSystemVariable(Node *variable) {
    if (Node *system = findSystemVariable(variable->name)) bindSystemVariableInput(variable, system);
}

// Picks the defining block, makes sure it has a record, then hands that record to the namesakes in
// the variable's scope and below. Namesakes farther out are not touched by this call.
void bindGlobal(Node *variable) {
    const char *name = variable->name;
    int kind = variable->kind;
    const Node *scope = getVariableScope(variable);
    // A connected variable defines the name for its own scope even when an enclosing scope has a
    // definition too.
    Node *definition =
        getFirstInputSource(variable) ? variable : globalDefinition(scope, name, kind);
    if (!definition) definition = variable;
    if (!sharedOutputOf(definition)) makeSharedOutputRecord(definition);
    SharedOutputRecord *record = sharedOutputOf(definition);
    if (!record) return;
    // Stored before the walk, so getVariableDefinition can answer for the sharing blocks, whose
    // own input 1 may be unconnected.
    setCachedDefinition(record, definition);
    visitGlobalScope(scope, definition, name, kind, [&](Node *node) {
        if (node != definition) shareOutputRecord(node, record);
    });
}

// A global variable whose parent is missing joins the top level.
void adoptOrphan(Node *variable) {
    Node *root = getRootCompound();
    if (variable->parent || !root || variable == root) return;
    nodeErrMsg(variable, "Orphaned block (%s:%s id = %d) placed at top level.",
               getNodeTypeName(variable), variable->name ? variable->name : "", int(variable->id));
    // The variable's scope is null both before and after this, so the binding that follows
    // searches the same blocks; what changes is its parent and its place in the root's member
    // list.
    variable->parent = root;
    if (List *members = compoundMembers(root)) {
        // The index check keeps the block from being listed twice.
        if (findListIndex(members, variable) < 0) addListMember(members, variable);
        variable->flags |= NF_IN_COMPOUND;
    }
}

void bindWith(Node *variable, bool checked) {
    if (!variable || !isVariableNode(variable) || !variable->name) return;
    BindSearch search{variable, false};
    const char *name = variable->name;
    if (name[0] == '$') {
        bindSystemVariable(variable);
        return;
    }
    if (isLocalVariableName(name)) {
        // Only blocks of the variable's own scope are candidates, so :a in two different compounds
        // stays two separate variables.
        for (Node *candidate : scopeMembers(getVariableScope(variable)))
            if (matchCandidate(search, candidate)) return;
        return;
    }
    if (isGlobalVariableName(name)) {
        if (checked) adoptOrphan(variable);
        // A global name waits here whether or not it conflicts. Local and plain names wait only
        // when their own source meets a record that already has a driver.
        if (collecting)
            addPendingVariable(variable);
        else
            bindGlobal(variable);
        return;
    }
    // The sorted list holds kind 71 only; other variable kinds are matched
    // against the whole diagram.
    if (checked && variable->kind == KIND_VARIABLE) {
        matchCandidate(search, findVarListEntry(variable));
        return;
    }
    if (!globalNodes) return;
    // Compound borders do not matter for a plain name; the first candidate accepted by
    // matchCandidate ends the walk.
    for (uint32_t i = 0; i < globalNodes->count; ++i)
        if (matchCandidate(search, static_cast<Node *>(globalNodes->items[i]))) return;
}

// ---- Renaming -------------------------------------------------------------

std::string baseName(const char *name) {
    const char *at = std::strchr(name, '@');
    return at ? std::string(name, size_t(at - name)) : std::string(name);
}

bool sameBaseName(const char *a, const char *b) {
    // Only the first 64 characters of each base name count, so longer names that differ after that
    // are taken as equal.
    std::string x = baseName(a).substr(0, 64), y = baseName(b).substr(0, 64);
    return x == y;
}

bool sameFullName(const char *a, const char *b) {
    return std::strcmp(a, b) == 0;
}

// Empties the list before anything is bound or renamed, so additions or removals made during that
// work cannot shift the entries being walked. The list keeps its storage.
std::vector<Node *> takePending() {
    std::vector<Node *> waiting;
    for (uint32_t i = 0; i < pending.count; ++i) {
        waiting.push_back(static_cast<Node *>(pending.items[i]));
        pending.items[i] = nullptr;
    }
    pending.count = 0;
    return waiting;
}

// Gives a pending variable its new name and a record of its own, shared by
// the matching variables at positions from .. end - 1.
void renameGroup(Node *variable, const std::string &newName, int from, int end,
                 bool (*matches)(const char *, const char *), std::unordered_set<Node *> &renamed) {
    // Copied because the block's name is replaced on the next line, while the loop below still has
    // to match the old one.
    std::string oldName = variable->name;
    setNodeName(variable, newName.c_str());
    makeSharedOutputRecord(variable);
    renamed.insert(variable);
    // Comes after setNodeName so that the block is entered under its new name.
    insertVarName(variable);
    SharedOutputRecord *record = sharedOutputOf(variable);
    int count = globalNodes ? int(globalNodes->count) : 0;
    // Clamped to the list: from -1 and end 50 with 30 blocks visits positions 0 to 29.
    for (int i = std::max(from, 0); i < std::min(end, count); ++i) {
        auto *node = static_cast<Node *>(globalNodes->items[i]);
        // A block renamed earlier in the same pass keeps that name and record, even if its name
        // matches again.
        if (!node || node == variable || renamed.count(node) || node->kind != variable->kind ||
            !isVariableNode(node) || !node->name || !matches(node->name, oldName.c_str()))
            continue;
        setNodeName(node, newName.c_str());
        shareOutputRecord(node, record);
        renamed.insert(node);
    }
}

template <typename Rename> void renamePending(Rename rename) {
    std::vector<Node *> waiting = takePending();
    bool wasCollecting = collecting;
    // Must be off here, or bindVariable would put a global variable straight back on the pending
    // list.
    collecting = false;
    std::unordered_set<Node *> renamed;
    for (Node *variable : waiting) {
        // A pending variable may already have been renamed as a follower of an earlier one;
        // renaming it again would split the group.
        if (!variable || !variable->name || renamed.count(variable)) continue;
        // Global names are not renamed, since definitions in different scopes can coexist; binding
        // sorts them out.
        if (isGlobalVariableName(variable->name))
            bindVariable(variable);
        else
            rename(variable, renamed);
    }
    collecting = wasCollecting;
}

} // namespace

// ---- Scopes ---------------------------------------------------------------

bool isVariableNode(const Node *node) {
    return node && (node->kind == KIND_VARIABLE || node->kind == KIND_VEC_VARIABLE);
}

// So :a is local, while ::a and a are not. A lone ':' also counts as local.
bool isLocalVariableName(const char *name) {
    return name && name[0] == ':' && name[1] != ':';
}
bool isGlobalVariableName(const char *name) {
    return name && name[0] == ':' && name[1] == ':';
}
bool isLocalVariableNode(const Node *node) {
    return isVariableNode(node) && isLocalVariableName(node->name);
}
bool isGlobalVariableNode(const Node *node) {
    return isVariableNode(node) && isGlobalVariableName(node->name);
}

Wart *getFirstInputSource(const Node *node) {
    Wart *input = node ? firstInput(node) : nullptr;
    return input ? input->source : nullptr;
}

Node *getParentCompound(const Node *node) {
    if (!node) return nullptr;
    // Members of an embedded diagram have its root as parent, and that root may have the embedding
    // block as parent; stepping over the block leads to the compound around it.
    Node *parent = node->parent;
    if (parent && parent->kind == KIND_EMBED) parent = parent->parent;
    return parent;
}

// The root compound is not turned into null here as it is in getVariableScope, so a block directly
// inside it gets the root's id.
int getParentId(const Node *node) {
    Node *parent = getParentCompound(node);
    return parent ? int(parent->id) : 0;
}

Node *getVariableScope(const Node *node) {
    Node *parent = getParentCompound(node);
    return parent == getRootCompound() ? nullptr : parent;
}

// Walks outward from inner. A scope encloses itself, and a null inner lies within nothing but the
// top level.
bool scopeEncloses(const Node *outer, const Node *inner) {
    if (!outer) return true;
    for (const Node *c = inner; c; c = getVariableScope(c))
        if (c == outer) return true;
    return false;
}

Node *findDefiningVariableIn(Node *compound, const char *name) {
    return definitionIn(topLevelAsNull(compound), name, kAnyKind);
}

// ---- Binding --------------------------------------------------------------

void bindVariable(Node *node) {
    bindWith(node, false);
}
void bindVariableChecked(Node *node) {
    bindWith(node, true);
}

void rebindVariable(Node *node) {
    if (!node || !(node->flags2 & NF2_SHARED_OUTPUT)) return;
    if (!sharedOutputOf(node)) makeSharedOutputRecord(node);
    bindVariable(node);
}

Node *getVariableDefinition(Node *node) {
    if (!isVariableNode(node) || isRemoved(node)) return nullptr;
    SharedOutputRecord *record = sharedOutputOf(node);
    // Binding may have stored a definition already. For an unconnected global or plain name this
    // is the one way to an answer, because the search below covers local names only.
    if (Node *cached = cachedDefinition(record)) return cached;
    Node *definition = nullptr;
    if (getFirstInputSource(node))
        definition = node;
    else if (isLocalVariableNode(node))
        definition = definitionIn(getVariableScope(node), node->name, node->kind);
    // A null result is stored as well, but the test above does not accept it, so the next call
    // searches again.
    setCachedDefinition(record, definition);
    return definition;
}

// The second argument is kept as the mode getCollectingMode reports while
// collecting.
void setCollectingMode(int collect, int value) {
    collecting = collect != 0;
    // Keeps a nonzero report equivalent to collecting: (1, 0) reports 1, (1, 2) reports 2 and (0,
    // 2) reports 0.
    collectingValue = collecting ? (value ? value : 1) : 0;
}

int getCollectingMode() {
    return collectingValue;
}

void addPendingVariable(Node *node) {
    if (node && findListIndex(&pending, node) < 0) addListMember(&pending, node);
}

void forgetPendingVariable(const Node *node) {
    if (!node || pending.count == 0) return;
    while (removeListMember(&pending, node) >= 0) {
    }
}

unsigned getPendingVariableCount() {
    return pending.count;
}

void resolvePendingVariables(int first, int end) {
    renamePending([&](Node *variable, std::unordered_set<Node *> &renamed) {
        // In a compound with id 12, gain@4 becomes gain@12. If that name is listed already,
        // gain@12@1 is tried, then gain@12@2, until one is free. A parent id of 0 adds nothing, so
        // the first try is plain gain.
        std::string prefix = baseName(variable->name);
        if (int parentId = getParentId(variable)) prefix += "@" + std::to_string(parentId);
        std::string name = prefix;
        for (int n = 1; isVarNameListed(name.c_str()); ++n)
            name = prefix + "@" + std::to_string(n);
        // Followers must carry the exact old name, so a block named gain@5 does not join a group
        // that was gain@4.
        renameGroup(variable, name, first, end, sameFullName, renamed);
    });
}

void renamePastedVariables(int first, int end) {
    renamePending([&](Node *variable, std::unordered_set<Node *> &renamed) {
        // With the counter at 7, speed@3 becomes speed@8. Old numbers are dropped first, so they
        // do not pile up over repeated pastes.
        std::string name = baseName(variable->name) + "@" + std::to_string(++pasteRenameCounter);
        // An id is taken as position plus one. For id 12 the group starts at position 12, or at
        // first if that is higher, so blocks before the variable are not renamed with it.
        int position = int(variable->id) - 1;
        renameGroup(variable, name, std::max(first, position + 1), end, sameBaseName, renamed);
    });
}

void bindPendingGlobalVariables() {
    std::vector<Node *> globals;
    for (uint32_t i = 0; i < pending.count; ++i) {
        auto *node = static_cast<Node *>(pending.items[i]);
        // Gathered first, because forgetPendingVariable below removes entries from the list this
        // loop is walking.
        if (node && isGlobalVariableName(node->name)) globals.push_back(node);
    }
    bool wasCollecting = collecting;
    collecting = false;
    for (Node *node : globals) {
        forgetPendingVariable(node);
        bindVariable(node);
    }
    collecting = wasCollecting;
}

// ---- Name search ----------------------------------------------------------

namespace {

// The list a name search walks: globalNodes itself, or blocks collected
// for a scoped name.
struct SearchList {
    // When set, the search reads globalNodes as it stands at each call, and blocks stays unused.
    bool wholeDiagram = true;
    std::vector<Node *> blocks;

    unsigned count() const {
        return wholeDiagram ? listCount(globalNodes) : unsigned(blocks.size());
    }
    Node *at(unsigned i) const {
        return wholeDiagram ? static_cast<Node *>(globalNodes->items[i]) : blocks[i];
    }
};

// Kept between calls of findNodeByName. For a scoped name it holds the blocks found when
// setVarSearchScope ran.
SearchList searchList;
int findStartIndex = 0;

SearchList buildSearchList(Node *from, const char *name, bool firstMatch) {
    SearchList list;
    // Plain and '$' names, and null, leave the list on the whole diagram.
    if (!isLocalVariableName(name) && !isGlobalVariableName(name)) return list;
    list.wholeDiagram = false;
    const Node *scope = from ? getVariableScope(from) : topLevelAsNull(getCurrentCompound());
    if (isLocalVariableName(name)) {
        // Takes in the scope's other blocks as well as its variables; blockMatches filters them
        // later.
        list.blocks = scopeMembers(scope);
        return list;
    }
    Node *definition = globalDefinition(scope, name, kAnyKind);
    if (!definition) return list;
    // A lookup needs just the defining block, which spares it the walk over the other users.
    if (firstMatch) {
        list.blocks.push_back(definition);
        return list;
    }
    // Starts at the definition's scope rather than the asking block's, so users of the name
    // outside that block's compound are listed too.
    visitGlobalScope(getVariableScope(definition), definition, name, kAnyKind,
                     [&](Node *node) { list.blocks.push_back(node); });
    return list;
}

bool textMatches(std::string_view candidate, std::string_view text, bool caseSensitive,
                 bool wholeName) {
    auto equal = [caseSensitive](char a, char b) {
        if (caseSensitive) return a == b;
        // The cast is needed because toupper is undefined for negative char values other than EOF.
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    };
    if (wholeName)
        return candidate.size() == text.size() &&
               std::equal(candidate.begin(), candidate.end(), text.begin(), equal);
    // An empty text is found in any candidate except an empty one.
    return std::search(candidate.begin(), candidate.end(), text.begin(), text.end(), equal) !=
           candidate.end();
}

// Compares each ';'-separated field by itself, without trimming spaces. A match cannot span two
// fields, and a trailing ';' adds an empty last field.
bool parameterFieldMatches(const char *parameters, std::string_view text, bool caseSensitive,
                           bool wholeName) {
    if (!parameters) return false;
    std::string_view rest(parameters);
    while (true) {
        size_t end = rest.find(';');
        if (textMatches(rest.substr(0, end), text, caseSensitive, wholeName)) return true;
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

bool blockMatches(const Node *node, const NameSearchState &state, std::string_view text,
                  bool caseSensitive, bool wholeName) {
    // In this mode the name filters and the text are ignored.
    if (state.byType) return node->kind == state.kind && node->genInfo == state.type;
    bool variable = isVariableNode(node);
    if (state.variablesOnly && !variable) return false;
    if (state.definitionsOnly && !(variable && getFirstInputSource(node))) return false;
    if ((variable || state.allNames) && node->name &&
        textMatches(node->name, text, caseSensitive, wholeName))
        return true;
    // Also reached when the name was compared and did not match, so a variable can be found by its
    // parameters.
    return parameterFieldMatches(node->text, text, caseSensitive, wholeName);
}

Node *searchIn(const SearchList &list, int &start, const char *text, const NameSearchState &state,
               bool caseSensitive, bool wholeName) {
    std::string_view wanted = text ? text : "";
    unsigned count = list.count();
    for (unsigned i = unsigned(std::max(start, 0)); i < count; ++i) {
        Node *node = list.at(i);
        if (!node || !blockMatches(node, state, wanted, caseSensitive, wholeName)) continue;
        // One past the hit, so the next call goes on from there: a hit at position 4 stores 5.
        start = int(i) + 1;
        return node;
    }
    // Further calls keep returning null until the start index is set back.
    start = int(count);
    return nullptr;
}

// What a '$' variable reads, or what feeds a variable's input 1 (its own
// source or its record's writer).
SIGNAL *variableInputSignal(Node *variable) {
    Wart *source = getFirstInputSource(variable);
    if (!source)
        if (SharedOutputRecord *record = sharedOutputOf(variable)) source = record->driver;
    // Fed across a compound's boundary or by another variable: the output
    // that really drives it (a variable's own output holds no value).
    for (int step = 0; source && step < 125; ++step) {
        // Each step moves one source closer to the real output, through a compound's boundary or a
        // variable's writer. The step limit ends the walk if variables feed each other in a ring.
        Wart *next = nullptr;
        if (source->flags & WF_PASS_THROUGH) next = resolveSourceWart(source);
        else if (source->owner && isVariableNode(source->owner)) next = getVariableWriter(source->owner);
        if (!next || next == source) break;
        source = next;
    }
    // If the walk still ends on an input tab or on a variable, no real output was reached and
    // there is no signal to give.
    if (!source || (source->flags & WF_INPUT) || (source->owner && isVariableNode(source->owner))) return nullptr;
    return getOutputSignal(source->owner, source->number);
}

Node *systemVariable(const char *name) { return findSystemVariable(name); }

} // namespace

NameSearchState &nameSearchState() {
    // A single state for the whole program with its flags off at start; settings stay in force for
    // later searches until they are changed.
    static NameSearchState state;
    return state;
}

void setVarSearchScope(Node *node, const char *name) {
    searchList = buildSearchList(node, name, false);
    findStartIndex = 0;
}

void setFindStartIndex(int index) {
    findStartIndex = std::max(index, 0);
}

Node *findNodeByName(const char *text, int caseSensitive, int wholeName) {
    return searchIn(searchList, findStartIndex, text, nameSearchState(), caseSensitive != 0,
                    wholeName != 0);
}

Node *lookupVariableNode(Node *from, const char *name) {
    if (!name || !*name) return nullptr;
    if (name[0] == '$') return systemVariable(name);
    // A search of its own: the Find dialog's list and position stay as they are.
    SearchList list = buildSearchList(from, name, true);
    NameSearchState state{};
    state.variablesOnly = true;
    int start = 0;
    return searchIn(list, start, name, state, true, true);
}

bool lookupVariableSignal(Node *from, const char *name, SIGNAL **out) {
    SIGNAL *signal = nullptr;
    if (name && name[0] == '$') {
        if (Node *system = systemVariable(name)) signal = getOutputSignal(system, 1);
    } else if (Node *variable = lookupVariableNode(from, name)) {
        signal = variableInputSignal(variable);
    }
    // Written on failure too, so the caller gets null rather than a stale pointer; out itself may
    // be null.
    if (out) *out = signal;
    return signal != nullptr;
}
