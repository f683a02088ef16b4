/*
 * Maintains one shared list of pointers to named variable blocks, sorted by name and without
 * duplicate names, so that look-ups can use binary search. A rebuild gathers the blocks visible
 * from a compound, sorts them, drops repeated names and then adds the system variables; single
 * insertions keep the same order. The list does not own its blocks, so a block has to be taken out
 * before it is freed.
 */
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/var_name_list.h"

#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

List varNames;

const char *const kSystemVariables[] = {"$firstPass", "$lastPass",  "$runCount", "$randomSeed",
                                        "$timeStep",  "$timeStart", "$timeEnd"};

// A null entry or unnamed block compares as the empty string, so strcmp never receives null.
const char *nameOf(const void *item) {
    auto *node = static_cast<const Node *>(item);
    return node && node->name ? node->name : "";
}

bool isListedKind(const Node *node) {
    if (node->kind == KIND_VARIABLE) return true;
    return node->kind == 61 && node->name && node->name[0] == '$';
}

// The root compound stands for the top level, as a null compound does.
const Node *topLevelAsNull(const Node *compound) {
    return compound == getRootCompound() ? nullptr : compound;
}

// The node must have a name; callers test that first. Local names need exactly the same scope,
// global names need one scope to enclose the other in either direction, and other names are
// visible everywhere.
bool visibleFrom(const Node *node, const Node *compound) {
    compound = topLevelAsNull(compound);
    const Node *own = getVariableScope(node);
    if (isLocalVariableName(node->name)) return own == compound;
    if (isGlobalVariableName(node->name))
        return scopeEncloses(own, compound) || scopeEncloses(compound, own);
    return true;
}

} // namespace

List *getVarNameList() {
    return &varNames;
}

// A miss is negative even at position 0, since ~0 is -1. Searching b in a, c ends with low = 1 and
// returns -2, and ~(-2) gives back 1. An empty list, with high = -1, returns -1 at once.
int findVarNameIndex(const List *list, const char *name, int low, int high) {
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int order = std::strcmp(nameOf(list->items[middle]), name);
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return ~low;
}

Node *findVarListEntry(const Node *node) {
    if (!node || !node->name) return nullptr;
    int index = findVarNameIndex(&varNames, node->name, 0, int(varNames.count) - 1);
    return index >= 0 ? static_cast<Node *>(varNames.items[index]) : nullptr;
}

bool isVarNameListed(const char *name) {
    return name && findVarNameIndex(&varNames, name, 0, int(varNames.count) - 1) >= 0;
}

void insertVarName(Node *node) {
    if (!node || !node->name) return;
    int index = findVarNameIndex(&varNames, node->name, 0, int(varNames.count) - 1);
    if (index >= 0) return;
    // Inserting at the complement of the miss keeps the list sorted, which every later search
    // relies on.
    insertListMember(&varNames, node, ~index);
}

// Matches by pointer, not by name, so another block with the same name is not removed. Nor does
// one take the freed place: the name stays unlisted until it is inserted again or the list is
// rebuilt.
void forgetVarName(const Node *node) {
    if (!node) return;
    while (removeListMember(&varNames, node) >= 0) {
    }
}

void forgetVarNamesOf(const List *nodes) {
    // A short list is as cheap to search per block (the system variables
    // alone are seven).
    if (!nodes || varNames.count <= 64) return;
    // Sorts a copy of the pointers for the binary search below; the caller's list keeps its order.
    std::vector<const void *> going(nodes->items, nodes->items + nodes->count);
    std::sort(going.begin(), going.end());
    // Survivors move down in their old order, so the list stays sorted. With 100 entries and 3
    // going, kept ends at 97 and slots 97 to 99 are nulled.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < varNames.count; ++i)
        if (!std::binary_search(going.begin(), going.end(), varNames.items[i]))
            varNames.items[kept++] = varNames.items[i];
    for (uint32_t i = kept; i < varNames.count; ++i)
        varNames.items[i] = nullptr;
    varNames.count = kept;
}

void collectVarName(Node *node, Node *compound) {
    if (!node || !node->name || !isListedKind(node)) return;
    if (!visibleFrom(node, compound)) return;
    insertVarName(node);
}

void buildVarNameList(Node *compound) {
    for (uint32_t i = 0; i < varNames.count; ++i)
        varNames.items[i] = nullptr;
    varNames.count = 0;
    // Sorted once rather than inserted one by one (each insert moves the
    // rest of the list); of several blocks with a name the first in block
    // order is kept, as inserting them in that order keeps it.
    static std::vector<Node *> found;
    // The vector is static and keeps its capacity between rebuilds. Clearing it again at the end
    // leaves no block pointers behind.
    found.clear();
    iterateAllNodes(
        [](Node *node, void *scope) {
            if (node && node->name && isListedKind(node) &&
                visibleFrom(node, static_cast<Node *>(scope)))
                found.push_back(node);
            return 0;
        },
        compound);
    std::stable_sort(found.begin(), found.end(), [](const Node *a, const Node *b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    // Equal names are neighbours after the sort, so comparing with the previous one is enough: x,
    // a, x sorts to a, x, x and the first x is kept.
    for (size_t i = 0; i < found.size(); ++i)
        if (i == 0 || std::strcmp(found[i - 1]->name, found[i]->name) != 0)
            addListMember(&varNames, found[i]);
    found.clear();
    // Comes last because the loop above adds entries without searching; names listed earlier could
    // end up out of order or twice.
    listSystemVariables();
}
