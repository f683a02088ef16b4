/*
 * Keeps the growable arrays behind the diagram, one of pointers (List) and one of doubles (DList),
 * and walks blocks through them. Pointers added by append or insert pass through growList, which
 * makes room before the slot is written; doubles get room from reserveDList or addDListValue. The
 * walkers hand items to a callback and draw on shared state: globalNodes, the selection, the
 * current group and the current compound. Tree walks and tree counts recurse through compound
 * members and the roots of embedded diagrams. Callbacks may change the list being walked, so
 * several loops fix their item count before the first call.
 */
#include "tarnis32/model/lists.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <cstdint>
#include <cstring>

// ---- List ---------------------------------------------------------------

void growList(List *list, int itemSize) {
    // An array reserved for no items grows like a list that has none yet.
    if (!list->items || list->capacity == 0) {
        list->capacity = 2;
        list->items = static_cast<void **>(grealloc(list->items, 2u * unsigned(itemSize)));
        return;
    }
    if (list->count < list->capacity) return;
    // Double while small; beyond that a fixed step so huge lists waste little.
    uint32_t capacity = list->capacity <= 65535 ? list->capacity * 2 : list->capacity + 65535;
    // Starting from 2 the capacity runs 4, 8 and so on to 65536, then 131071, 196606. A capacity
    // set by reserveList doubles from that value, so 5 becomes 10.
    list->items = static_cast<void **>(grealloc(list->items, capacity * unsigned(itemSize)));
    list->capacity = capacity;
}

// Sets the capacity to exactly n and never shrinks it; count is untouched, so the new slots are
// room and not members.
void reserveList(List *list, int itemSize, unsigned n) {
    if (n == 0 || (list->items && list->capacity >= n)) return;
    list->items = static_cast<void **>(grealloc(list->items, n * unsigned(itemSize)));
    list->capacity = n;
}

// Returns the new count, which is also the 1-based position of the added item.
extern "C" int addListMember(List *list, void *item) {
    growList(list, sizeof(void *));
    list->items[list->count++] = item;
    return int(list->count);
}

// index is 0-based and may run from 0 to the old count, where the insertion is an append.
extern "C" void insertListMember(List *list, void *item, int index) {
    // Counting first makes growList leave room for the moved items.
    list->count++;
    growList(list, sizeof(void *));
    // count already includes the new item, hence the extra 1 taken off. Inserting at 1 into three
    // items makes count 4 and moves 4 - 1 - 1 = 2 pointers up one slot. The ranges overlap, so
    // memmove is required.
    std::memmove(&list->items[index + 1], &list->items[index],
                 (list->count - 1 - unsigned(index)) * sizeof(void *));
    list->items[index] = item;
}

// The item itself is not freed, only handed back. A null result means an empty list or a stored
// null, so callers that must tell them apart check count.
extern "C" void *removeLastMember(List *list) {
    if (!list || list->count == 0) return nullptr;
    void *item = list->items[--list->count];
    list->items[list->count] = nullptr;
    return item;
}

int findListMember(const List *list, const void *item) {
    int index = findListIndex(list, item);
    return index + 1;
}

int findListIndex(const List *list, const void *item) {
    if (!list || !list->items) return -1;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->items[i] == item) return int(i);
    return -1;
}

// Removes the first occurrence only; later duplicates stay. The order of the remaining items is
// kept.
int removeListMember(List *list, const void *item) {
    int index = findListIndex(list, item);
    if (index >= 0) removeListItemAt(list, index + 1);
    return index;
}

// A position of 0 is ignored, so the "absent" result of findListMember can be passed straight in.
// Otherwise position must not exceed count.
void removeListItemAt(List *list, int position) {
    if (position < 1) return;
    // With items A, B, C and position 2, one pointer moves (C into slot 1) and the vacated slot 2
    // is then set to null.
    std::memmove(&list->items[position - 1], &list->items[position],
                 (list->count - unsigned(position)) * sizeof(void *));
    list->items[--list->count] = nullptr;
}

// Moves the first occurrence of item to the 0-based index, which must be below count; count does
// not change. An absent item changes nothing and returns count, a value no valid index can have.
int moveListMember(List *list, void *item, int index) {
    int from = findListIndex(list, item);
    if (from < 0) return int(list->count);
    // The items between the two places close the gap by one slot. Moving A to index 2 in A, B, C,
    // D shifts B and C down, then writes A into slot 2: B, C, A, D.
    if (from < index)
        std::memmove(&list->items[from], &list->items[from + 1], size_t(index - from) * sizeof(void *));
    else if (from > index)
        std::memmove(&list->items[index + 1], &list->items[index], size_t(from - index) * sizeof(void *));
    list->items[index] = item;
    return index;
}

namespace {
const char *listName(const List *list) {
    if (list == globalNodes) return "globalNodes";
    if (list == getCurrentGroup()) return "group";
    return "?";
}
} // namespace

void *getListItem(const List *list, int index) {
    if (!list || index < 0 || unsigned(index) >= list->count) {
        debMsg("requested element %d from list %s w/len %d", index, listName(list),
               list ? int(list->count) : 0);
        return nullptr;
    }
    return list->items[index];
}

List *clearList(List **place) {
    if (*place)
        (*place)->count = 0;
    else
        *place = static_cast<List *>(galloc(sizeof(List)));
    // An existing list keeps its array and capacity, so refilling it up to that size needs no new
    // allocation.
    return *place;
}

// Frees the pointer array, not the items it points to nor the List record. The list can be used
// again, since growList starts over when items is null.
void freeListItems(List *list) {
    gfreeIfSet(list->items);
    list->items = nullptr;
    list->capacity = 0;
    list->count = 0;
}

int appendToList(List **place, void *item) {
    if (!*place) *place = static_cast<List *>(galloc(sizeof(List)));
    return addListMember(*place, item);
}

// source must be a different list, because destination is emptied before source is read. A null
// source leaves destination empty.
void copyList(List *destination, const List *source) {
    // Clearing keeps the slots past count zero, as every list promises.
    if (destination->items) std::memset(destination->items, 0, destination->count * sizeof(void *));
    destination->count = 0;
    appendList(destination, source);
}

int appendList(List *destination, const List *source) {
    if (source)
        for (uint32_t i = 0; i < source->count; ++i) addListMember(destination, source->items[i]);
    return int(destination->count);
}

// Bubble sort, quadratic in n, so meant for short arrays. compare receives the stored pointers
// themselves, not the addresses of their slots as qsort would pass. Items that compare equal keep
// their order, since only a result above 0 swaps.
void sortPointers(void **items, int n, ItemCompare compare) {
    for (int pass = 0; pass < n - 1; ++pass) {
        bool swapped = false;
        for (int i = 0; i < n - 1 - pass; ++i) {
            if (compare(items[i], items[i + 1]) > 0) {
                void *t = items[i];
                items[i] = items[i + 1];
                items[i + 1] = t;
                swapped = true;
            }
        }
        // A pass without a swap proves the array is in order, so sorted input costs a single pass.
        if (!swapped) break;
    }
}

void swapInts(int *a, int *b) {
    int t = *a;
    *a = *b;
    *b = t;
}

// ---- DList --------------------------------------------------------------

void reserveDList(DList *d, unsigned n) {
    if (n == 0) n = getRunStepCount();
    if (d->values && d->capacity >= n) return;
    // A byte count past what one request carries would wrap to a small
    // block claiming n values: the list stays as it is.
    if (n > UINT32_MAX / sizeof(double)) return;
    auto *grown = static_cast<double *>(grealloc(d->values, n * unsigned(sizeof(double))));
    if (!grown) return; // no memory: the list keeps what it held
    d->values = grown;
    d->capacity = n;
}

// The point-count group of a plot record: its third 32-bit word is the
// number of points to keep (0: no limit).
static uint32_t pointCountWord(const void *record) {
    uint32_t words[3];
    // Copying the bytes makes no demand on the record's alignment or type; it must have at least
    // 12 readable bytes.
    std::memcpy(words, record, sizeof words);
    return words[2];
}

extern "C" void preallocDList(DList *d, const void *record) { reserveDList(d, pointCountWord(record)); }

// The smaller of the run's step count and the record's limit. For 5000 steps a limit of 1000 gives
// 1000, while for 300 steps it gives 300. A null record counts as no limit.
unsigned getPlotPointCount(const void *plotRecord) {
    unsigned steps = getRunStepCount();
    unsigned maximum = plotRecord ? pointCountWord(plotRecord) : 0;
    return maximum != 0 && steps > maximum ? maximum : steps;
}

extern "C" void preallocPlotData(DList *d, const void *plotRecord) {
    reserveDList(d, getPlotPointCount(plotRecord));
}

void copyDList(DList *destination, const DList *source) {
    // count is above 0 whenever this test holds, so reserveDList never takes its reading of 0 as
    // the run's step count.
    if (destination->capacity < source->count) reserveDList(destination, source->count);
    if (source->count) std::memcpy(destination->values, source->values, source->count * sizeof(double));
    destination->count = source->count;
}

bool addDListValue(DList *d, double value) {
    if (!d->values || d->count >= d->capacity) {
        // Past 2^29 doubles the byte count of one request would wrap to a
        // small block: the list is full there, as when no memory is left.
        uint64_t capacity = uint64_t(d->capacity) + 128;
        if (capacity > UINT32_MAX / sizeof(double)) return false;
        // The result goes to a separate variable so that a failed request does not lose the old
        // array.
        auto *grown = static_cast<double *>(grealloc(d->values, unsigned(capacity * sizeof(double))));
        if (!grown) return false;
        d->values = grown;
        d->capacity = uint32_t(capacity);
    }
    d->values[d->count++] = value;
    return true;
}

// Uses the array as a ring that never grows; without storage the value is dropped. count is the
// 1-based place of the latest value, not the number held once the ring has wrapped: with capacity
// 3, four writes fill slots 0, 1, 2, 0 and leave count at 1.
void putDListValueWrapped(DList *d, double value) {
    if (!d->values || d->capacity == 0) return;
    uint32_t position = d->count + 1 <= d->capacity ? d->count + 1 : 1;
    d->values[position - 1] = value;
    d->count = position;
}

void freeDList(DList *d) {
    gfreeIfSet(d->values);
    d->values = nullptr;
    d->capacity = 0;
    d->count = 0;
}

// ---- Walkers ------------------------------------------------------------

int iterateList(List *list, ItemFn fn) {
    if (!list) return 0;
    uint32_t n = list->count; // callbacks that remove items leave null slots behind
    // list->items is read again for each call, so a callback may append even if the array moves.
    // Items appended this way are not visited.
    for (uint32_t i = 0; i < n; ++i) fn(list->items[i]);
    return int(n);
}

extern "C" int iterateList2(List *list, ItemDataFn fn, void *data) {
    if (!list) return 0;
    uint32_t n = list->count;
    for (uint32_t i = 0; i < n; ++i) fn(list->items[i], data);
    return int(n);
}

extern "C" int iterateAllNodes(NodeDataFn fn, void *data) {
    if (!globalNodes) return 0;
    uint32_t n = globalNodes->count;
    for (uint32_t i = 0; i < n; ++i) fn(static_cast<Node *>(globalNodes->items[i]), data);
    return int(n);
}

extern "C" int iterateAllNodes0(NodeFn fn) {
    if (!globalNodes) return 0;
    uint32_t n = globalNodes->count;
    for (uint32_t i = 0; i < n; ++i) fn(static_cast<Node *>(globalNodes->items[i]));
    return int(n);
}

extern "C" int iterateCandidates(NodeIntFn fn, intptr_t data) {
    List *selection = getSelection();
    if (!selection || selection->count == 0) return 0;
    uint32_t n = selection->count;
    for (uint32_t i = 0; i < n; ++i) fn(static_cast<Node *>(selection->items[i]), data);
    return int(n);
}

// The result tells whether block is a compound, not how many children were visited: a compound
// without members still gives 1.
extern "C" int iterateChildren(Node *block, NodeFn fn) {
    if (!block || block->kind != KIND_COMPOUND) return 0;
    List *members = compoundMembers(block);
    if (members) {
        uint32_t n = members->count;
        for (uint32_t i = 0; i < n; ++i) fn(static_cast<Node *>(members->items[i]));
    }
    return 1;
}

extern "C" void iterateConnectors(Node *block, int input, WartFn fn) {
    List &tabs = input ? block->inputs : block->outputs;
    for (uint32_t i = 0; i < tabs.count; ++i) {
        Wart *tab = static_cast<Wart *>(tabs.items[i]);
        // A null slot ends the walk, even when further slots follow it.
        if (!tab) break;
        fn(tab, input);
    }
}

namespace {

// Walks the members of a compound, or the root of a loaded embedded
// diagram, with the current group unset.
template <typename Visit> void walkInside(Node *block, Visit visit) {
    if (block->kind == KIND_COMPOUND) {
        List *members = compoundMembers(block);
        if (!members) return;
        // Nested walks save and restore null here, so the caller's group comes back only when the
        // outermost walk ends.
        List *saved = getCurrentGroup();
        setCurrentGroup(nullptr);
        uint32_t n = members->count;
        for (uint32_t i = 0; i < n; ++i) visit(static_cast<Node *>(members->items[i]));
        setCurrentGroup(saved);
    } else if (block->kind == KIND_EMBED) {
        if (Node *root = embeddedRoot(block)) visit(root);
    }
}

} // namespace

// Visits members before their block, so fn may delete the node it is given: nothing reads block
// after that call. The results of members are dropped and only that of the top block is returned.
extern "C" intptr_t operateNodeTree(Node *block, NodeDataFn fn, void *data) {
    if (!block) return 0;
    walkInside(block, [&](Node *member) { operateNodeTree(member, fn, data); });
    return fn(block, data);
}

extern "C" void operateNodeTreeReverse(Node *block, NodeDataFn fn, void *data) {
    if (!block) return;
    // Runs before the descent, which then reads block's kind and members, so fn must leave block
    // alive.
    fn(block, data);
    walkInside(block, [&](Node *member) { operateNodeTreeReverse(member, fn, data); });
}

// Picks one list: the current compound's members, else the current group, else the top-level
// global nodes. A group that exists but is empty still wins and nothing is visited. Returns the
// result of the last call to fn, or 0 without any call.
intptr_t iterateCurrentGroup(NodeIntFn fn, intptr_t data) {
    intptr_t result = 0;
    auto visit = [&](List *list, bool topLevelOnly) {
        if (!list) return;
        uint32_t n = list->count;
        // The first bound leaves out nodes added by fn; the second stops the loop if fn shrinks
        // the list.
        for (uint32_t i = 0; i < n && i < list->count; ++i) {
            Node *node = static_cast<Node *>(list->items[i]);
            // globalNodes also holds nodes that lie inside compounds; the flag test keeps those
            // out of a top-level walk.
            if (!node || (topLevelOnly && (node->flags & NF_IN_COMPOUND))) continue;
            result = fn(node, data);
        }
    };
    if (Node *compound = getCurrentCompound())
        visit(compoundMembers(compound), false);
    else if (List *group = getCurrentGroup())
        visit(group, false);
    else
        visit(globalNodes, true);
    return result;
}

// Covers start up to but not including end. Both must lie within globalNodes, which is not checked
// here.
void applyToNodes(int start, int end, NodeFn fn) {
    for (int i = start; i < end; ++i) fn(static_cast<Node *>(globalNodes->items[i]));
}

void applyToNodeRange(int start, int end, NodeFn fn, const char *message) {
    if (start == end) return;
    AppServices &app = appServices();
    app.startProgress(end - start, message);
    for (int i = start; i < end; ++i) {
        fn(static_cast<Node *>(globalNodes->items[i]));
        int done = i - start + 1;
        // Progress is reported every 50 nodes to keep the calls few. For 120 nodes the reports are
        // 50 and 100, and the call after the loop adds 120.
        if (done % 50 == 0) app.updateProgress(done);
    }
    app.updateProgress(end - start);
}

int countTreeNodes(Node *node) {
    if (!node) return 0;
    if (node->kind == KIND_EMBED) {
        Node *root = embeddedRoot(node);
        return root ? 1 + countTreeNodes(root) : 1;
    }
    if (node->kind != KIND_COMPOUND) return 1;
    // The compound itself is the 1; a missing member list adds 0. A compound holding two plain
    // nodes gives 3.
    return 1 + countListTreeNodes(compoundMembers(node));
}

int countTreeCompounds(Node *node) {
    if (!node) return 0;
    if (node->kind == KIND_EMBED) {
        Node *root = embeddedRoot(node);
        return root ? countTreeCompounds(root) : 0;
    }
    if (node->kind != KIND_COMPOUND) return 1;
    List *members = compoundMembers(node);
    if (!members) return 0;
    int count = 1;
    for (uint32_t i = 0; i < members->count; ++i) {
        Node *member = static_cast<Node *>(members->items[i]);
        // Plain members are skipped because the recursive call would return 1 for them. A compound
        // holding three plain nodes and one compound with a member list of plain nodes thus gives
        // 2.
        if (member && (member->kind == KIND_COMPOUND || member->kind == KIND_EMBED))
            count += countTreeCompounds(member);
    }
    return count;
}

int countListTreeNodes(List *list) {
    if (!list) return 0;
    int count = 0;
    for (uint32_t i = 0; i < list->count; ++i) count += countTreeNodes(static_cast<Node *>(list->items[i]));
    return count;
}

int countClipboardTreeNodes() { return countListTreeNodes(getBlockClipboard()); }

void deleteNodeList(List *list) {
    if (!list) return;
    while (list->count > 0) {
        // The node leaves the list before it is deleted, so the list never holds a pointer to a
        // deleted node taken from it here. The loop reads count afresh each turn and so copes with
        // a deletion that shortens the list further. The array stays allocated.
        Node *node = static_cast<Node *>(removeLastMember(list));
        if (node) deleteNode(node, 1);
    }
}
