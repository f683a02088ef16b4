/*
 * Keeps the undo and redo history of diagram edits, one ring of records per block list, and
 * replays those records in both directions. An editing command calls addUndoRecord, which ends the
 * redo branch and fills the next slot; undoAction and redoAction then step current and apply the
 * opposite or the same change. Deleted blocks are not destroyed but detached, and the record owns
 * them until it is freed or they go back. A count of the records naming each block lets
 * undoForgetNode and undoForgetWart find affected records before a pointer goes stale. The
 * compound code must leave its notes before it changes a member list, because the next
 * addUndoRecord consumes them.
 */
#include "tarnis32/model/undo_journal.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int N = UNDO_RING_SIZE;

// One ring per diagram block list; the ring follows its diagram when
// another one becomes active.
struct Journal {
    std::unique_ptr<UndoRing> ring;
    // How many records name each block.
    std::unordered_map<const Node *, int> refs;
};
// The key is the address of the block list, so a journal is found while its diagram is the active
// one. The other functions here reach it through globalNodes.
std::unordered_map<const List *, Journal> &journals() {
    static std::unordered_map<const List *, Journal> all;
    return all;
}
// Looks up without creating, so asking whether undo is possible adds no journal for a diagram that
// has recorded nothing.
Journal *activeJournal() {
    auto &all = journals();
    auto it = all.find(globalNodes);
    return it == all.end() ? nullptr : &it->second;
}
Journal &ensureJournal() {
    Journal &j = journals()[globalNodes];
    if (!j.ring) j.ring = std::make_unique<UndoRing>();
    return j;
}

// What the compound code noted before it changed a member list.
struct PendingCompound {
    std::vector<Node *> order;
    std::vector<UndoBoundary> boundary;
    int globalIndex = -1;
    uint8_t flags = 0;
    Node *compound = nullptr;
};
// Shared by all diagrams and valid for one record: addUndoRecord clears it whatever the code, so a
// note must be followed by its own record with no other in between.
PendingCompound pending;

Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}
Wart *wartAt(const List *list, uint32_t i) {
    return static_cast<Wart *>(list->items[i]);
}

// A null parent stands for the top level, whose blocks are in the root compound's member list.
List *membersOf(Node *parent) {
    return compoundMembers(parent ? parent : getRootCompound());
}

// A snapshot without null slots. Callers loop over it while they remove members from the list
// itself, which would shift the items under a direct loop.
std::vector<Node *> listNodes(const List *list) {
    std::vector<Node *> nodes;
    for (uint32_t i = 0; i < listCount(list); ++i)
        if (Node *n = nodeAt(list, i)) nodes.push_back(n);
    return nodes;
}

// Copies the pointers, not the blocks, so the record is unaffected when the caller's selection
// changes later. A null source gives an empty list; the result goes back through freeNodeList.
List *copyNodeList(const List *source) {
    auto *list = static_cast<List *>(galloc(sizeof(List)));
    if (source)
        for (uint32_t i = 0; i < source->count; ++i)
            if (source->items[i]) addListMember(list, source->items[i]);
    return list;
}

void freeNodeList(List *&list) {
    if (!list) return;
    freeListItems(list);
    gfree(list);
    list = nullptr;
}

// Pre-order: the block, then what lies inside it.
void collectTree(Node *node, std::vector<Node *> &out) {
    out.push_back(node);
    if (node->kind == KIND_COMPOUND) {
        if (List *members = compoundMembers(node))
            for (uint32_t i = 0; i < members->count; ++i)
                if (Node *m = nodeAt(members, i)) collectTree(m, out);
    } else if (node->kind == KIND_EMBED) {
        // An embedded diagram hangs on a single root block, not on a member list, so the walk
        // continues through that root.
        if (Node *inner = embeddedRoot(node)) collectTree(inner, out);
    }
}

// The enable tab is held outside the inputs list. Without the separate call its wire would be
// missed when a block is detached.
template <class Fn> void forEachInput(Node *node, Fn fn) {
    if (node->enableWart) fn(node->enableWart);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        fn(wartAt(&node->inputs, i));
}

// ---- The index of named blocks --------------------------------------------------------

void addOwner(std::vector<Node *> &out, const Wart *wart) {
    if (wart && wart->owner) out.push_back(wart->owner);
}

// Follows every pointer in the record to a block, tabs through their owner, so the blocks and tabs
// must still exist when it runs. The result is sorted and free of duplicates: a block counts once
// per record, and undoForgetNode can search it by bisection.
std::vector<Node *> namedBlocks(const UndoRecord &r) {
    std::vector<Node *> out;
    if (r.compound) out.push_back(r.compound);
    if (r.node) out.push_back(r.node);
    addOwner(out, r.wart);
    addOwner(out, r.other);
    for (Node *n : listNodes(r.list))
        out.push_back(n);
    for (const UndoPlace &p : r.places)
        out.push_back(p.node);
    for (const UndoWire &w : r.wires) {
        addOwner(out, w.input);
        addOwner(out, w.source);
    }
    for (Node *n : r.memberOrder)
        out.push_back(n);
    for (const UndoBoundary &b : r.boundary) {
        addOwner(out, b.tab);
        addOwner(out, b.source);
        for (Wart *w : b.fanOut)
            addOwner(out, w);
    }
    // The compound's own list is read again on redo or undo, so its members count as named
    // although the record does not hold them directly.
    if (r.node && r.node->kind == KIND_COMPOUND &&
        (r.code == UNDO_MAKE_COMPOUND || r.code == UNDO_UNMAKE_COMPOUND))
        for (Node *n : listNodes(compoundMembers(r.node)))
            out.push_back(n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Works from the stored index and not from the record's present fields, which may have changed
// since the counting. That keeps each increment matched by one decrement, and a block whose count
// reaches zero leaves the map.
void unindex(Journal &j, UndoRecord &r) {
    for (Node *n : r.indexed) {
        auto it = j.refs.find(n);
        if (it != j.refs.end() && --it->second <= 0) j.refs.erase(it);
    }
    r.indexed.clear();
}

// Must run after any change to what a record names. A blank record, code 0, ends up with no index.
void reindex(Journal &j, UndoRecord &r) {
    unindex(j, r);
    if (r.code == 0) return;
    r.indexed = namedBlocks(r);
    for (Node *n : r.indexed)
        ++j.refs[n];
}

// ---- Taking blocks out and putting them back --------------------------------------------

void disconnectTab(Wart *input) {
    // An installed hook replaces the plain model call, so the editor can do its own work on the
    // wire.
    if (auto fn = undoHooks().disconnect)
        fn(input);
    else
        disconnectInput(input);
}

bool connectTabs(Wart *a, Wart *b) {
    // The result tells whether the wire was made; undo and redo draw it only then.
    if (auto fn = undoHooks().connect) return fn(a, b);
    return connectWarts(a, b);
}

// Removes the null slots of a list and, for globalNodes, numbers the rest.
void compactFrom(List *list, int from, bool global) {
    // from is a zero-based slot and both compacting calls get from + 1. Slots before it are known
    // to hold no gap made here, so they can be skipped.
    if (global)
        compactGlobalNodes(from + 1);
    else
        compactList(list, from + 1);
}

// Puts items back at the positions they had: (position, item) ascending.
void mergeAt(List *list, std::vector<std::pair<int, void *>> &items) {
    // Positions refer to the finished list, not to the shortened one. With A, C in the list and B
    // at 1, D at 3 to return, the result grows as A, then B at size 1, C, then D at size 3. A
    // position past the end appends, and -1 goes to the front.
    if (items.empty()) return;
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<void *> merged;
    merged.reserve(list->count + items.size());
    size_t k = 0;
    uint32_t old = 0;
    while (old < list->count || k < items.size()) {
        if (k < items.size() && (int(merged.size()) >= items[k].first || old >= list->count))
            merged.push_back(items[k++].second);
        else
            merged.push_back(list->items[old++]);
    }
    // The merge is built in a separate vector because list->items is its source; the items are
    // overwritten once the list has room.
    reserveList(list, sizeof(void *), unsigned(merged.size()));
    std::copy(merged.begin(), merged.end(), list->items);
    list->count = uint32_t(merged.size());
}

// Detaches the trees of tops from the diagram, remembering in r where
// each block stood and every wire between the trees and the rest.
void detachBlocks(UndoRecord &r, const std::vector<Node *> &given) {
    AppServices &app = appServices();
    // A block that lies inside another given block travels with it, so it is dropped from tops.
    // One already detached is skipped too, as another record may hold it.
    std::unordered_set<Node *> topSet(given.begin(), given.end());
    std::vector<Node *> tops;
    for (Node *n : given) {
        bool inner = false;
        for (Node *p = n->parent; p && !inner; p = p->parent)
            inner = topSet.count(p) != 0;
        if (!inner && !(n->flags2 & NF2_DETACHED)) tops.push_back(n);
    }
    std::vector<Node *> all;
    for (Node *n : tops)
        collectTree(n, all);
    // Tells wires that cross the border from wires inside the trees. Inner wires stay connected
    // while the blocks are out and need no record.
    std::unordered_set<Node *> inTree(all.begin(), all.end());

    r.places.clear();
    r.wires.clear();
    // Each member list is indexed once, not searched for every block.
    std::map<List *, std::unordered_map<const void *, int>> positions;
    auto indexIn = [&](List *list, Node *n) {
        auto [it, made] = positions.try_emplace(list);
        if (made)
            for (uint32_t i = 0; i < list->count; ++i)
                it->second.emplace(list->items[i], int(i));
        auto found = it->second.find(n);
        return found == it->second.end() ? -1 : found->second;
    };
    for (Node *n : all) {
        // Ids count from 1 along globalNodes, so id 5 is slot 4. An id of 0 or less gives -1,
        // meaning the block has no slot there.
        UndoPlace place{n, n->id > 0 ? int(n->id) - 1 : -1, nullptr, -1};
        // A block carried along inside a given one stays in its own compound's list, so its
        // memberList remains null. restoreBlocks relies on that null to skip it when it shows
        // blocks.
        if (topSet.count(n)) {
            place.memberList = membersOf(n->parent);
            place.memberIndex = place.memberList ? indexIn(place.memberList, n) : -1;
        }
        r.places.push_back(place);
    }
    // Crossing wires are gathered from both ends: inputs in the trees fed from outside, and
    // outputs in the trees feeding outside. The two cases exclude each other, so no wire is listed
    // twice.
    for (Node *n : all) {
        forEachInput(n, [&](Wart *input) {
            if (input->source && !inTree.count(input->source->owner))
                r.wires.push_back({input, input->source});
        });
        for (uint32_t i = 0; i < n->outputs.count; ++i) {
            Wart *output = wartAt(&n->outputs, i);
            for (uint32_t k = 0; k < output->fanOut.count; ++k)
                if (Wart *input = wartAt(&output->fanOut, k))
                    if (!inTree.count(input->owner)) r.wires.push_back({input, output});
        }
    }
    // A separate pass, since disconnecting changes the fanOut lists that the loop above walks.
    for (const UndoWire &w : r.wires)
        disconnectTab(w.input);

    int firstGlobal = INT32_MAX;
    for (const UndoPlace &p : r.places) {
        Node *n = p.node;
        if (n->flags & NF_SELECTED) {
            n->flags &= uint8_t(~NF_SELECTED);
            removeFromSelection(n);
        }
        if (n->window) app.hideNode(n);
        preDestroyNode(n);
        n->copy = nullptr;
        // The slot is compared with the block before it is cleared, so an id that does not match
        // the list cannot remove another block.
        if (p.globalIndex >= 0 && unsigned(p.globalIndex) < listCount(globalNodes) &&
            globalNodes->items[p.globalIndex] == n) {
            // Slots are only nulled here and closed up after the loop. Compacting at once would
            // shift later blocks and make their noted positions wrong.
            globalNodes->items[p.globalIndex] = nullptr;
            firstGlobal = std::min(firstGlobal, p.globalIndex);
        }
        releaseSharedOutput(n);
        n->flags2 |= NF2_DETACHED;
    }
    if (firstGlobal != INT32_MAX) compactFrom(globalNodes, firstGlobal, true);
    // For each member list the lowest cleared slot is kept, so one compaction per list is enough
    // however many blocks leave it.
    std::map<List *, int> lists;
    for (const UndoPlace &p : r.places)
        if (p.memberList && p.memberIndex >= 0) {
            p.memberList->items[p.memberIndex] = nullptr;
            auto it = lists.find(p.memberList);
            lists[p.memberList] =
                it == lists.end() ? p.memberIndex : std::min(it->second, p.memberIndex);
        }
    for (auto &[list, from] : lists)
        compactFrom(list, from, false);
    // The current group may be a list other than the member lists just compacted, and would then
    // still name the removed blocks.
    if (List *group = getCurrentGroup(); group && !lists.count(group))
        for (Node *n : tops)
            removeListMember(group, n);

    // Runs after globalNodes is compacted, when the detached blocks no longer have a slot there to
    // take their number from.
    resetDetachedIds();
    for (Node *n : all)
        assignDetachedId(n);
    app.updateStatusPane(PANE_BLOCK_COUNT);
    app.invalidateCanvas();
    diagramModified = true;
}

// Puts the blocks detachBlocks took out back where they stood, with their
// wires to the rest of the diagram.
void restoreBlocks(UndoRecord &r) {
    // Relies on the diagram being as detachBlocks left it, which undo and redo in strict order
    // ensure. The noted positions then fit: with A, C left of A, B, C, D, blocks noted at 1 and 3
    // return to their old slots.
    AppServices &app = appServices();
    std::vector<std::pair<int, void *>> global;
    std::map<List *, std::vector<std::pair<int, void *>>> members;
    for (const UndoPlace &p : r.places) {
        if (p.globalIndex >= 0) global.push_back({p.globalIndex, p.node});
        if (p.memberList) members[p.memberList].push_back({p.memberIndex, p.node});
    }
    if (!globalNodes) reserveGlobalNodes(16);
    mergeAt(globalNodes, global);
    // Inserting in the middle shifts later blocks, so the ids must be rebuilt before they serve as
    // positions again.
    renumberAllNodes();
    for (auto &[list, items] : members)
        mergeAt(list, items);
    for (const UndoPlace &p : r.places) {
        Node *n = p.node;
        n->flags2 &= uint8_t(~NF2_DETACHED);
        n->flags3 &= uint8_t(~NF3_REMOVED);
        if (n->kind == KIND_USER_DLL) userBlockEvent(n, WM_TNX_ATTACH_DETACH, 2, 0);
    }
    for (const UndoWire &w : r.wires) {
        // An input has one source. If it is already fed, the existing wire is kept and the noted
        // one is dropped.
        if (w.input->source) continue;
        linkWarts(w.source, w.input);
        app.drawWartWires(w.input);
    }
    // Variables are bound again after all blocks are back and the wires are linked, so a block
    // does not look for a partner that is still missing.
    for (const UndoPlace &p : r.places)
        if (isVariableNode(p.node) || needsSharedOutput(p.node)) rebindVariable(p.node);
    // Blocks nested in a returned compound have no memberList and are passed over. Of the others,
    // those whose parent is the compound now on view get shown.
    Node *shown = getCurrentCompound();
    for (const UndoPlace &p : r.places) {
        if (!p.memberList) continue;
        Node *n = p.node;
        if (n->kind == KIND_COMPOUND || n->kind == KIND_EMBED) app.treeAddCompound(n);
        if ((n->parent ? n->parent : getRootCompound()) == shown) app.showNode(n);
    }
    // The places and wires are used up; a later detachBlocks fills them afresh from the diagram of
    // that moment.
    r.places.clear();
    r.wires.clear();
    app.updateStatusPane(PANE_BLOCK_COUNT);
    app.invalidateCanvas();
    diagramModified = true;
}

// The list takes the order of the snapshot; blocks it does not name stay
// behind, in their order.
void reorderList(List *list, const std::vector<Node *> &order) {
    // With A, B, C, D in the list and an order of C, X, A the result is C, A, B, D: X is not
    // present and is skipped, B and D follow as they stood. An empty order changes nothing.
    if (!list || order.empty()) return;
    std::unordered_set<void *> present(list->items, list->items + list->count);
    std::unordered_set<void *> named;
    std::vector<void *> result;
    for (Node *n : order)
        if (present.count(n) && named.insert(n).second) result.push_back(n);
    for (uint32_t i = 0; i < list->count; ++i)
        if (!named.count(list->items[i])) result.push_back(list->items[i]);
    std::copy(result.begin(), result.end(), list->items);
}

// The exact reverse of a dissolve: the members leave the parent, the
// boundary tabs join what they joined, the compound takes its old places.
void undissolve(UndoRecord &r) {
    AppServices &app = appServices();
    Node *compound = r.node;
    // A dissolved compound still lists its former members, and that list says which blocks to take
    // back from the parent.
    List *inner = compoundMembers(compound);
    Node *parent = compound->parent ? compound->parent : getRootCompound();
    List *outer = compoundMembers(parent);
    clearSelection();
    for (Node *m : listNodes(inner)) {
        if (outer) removeListMember(outer, m);
        m->parent = compound;
        m->flags |= NF_IN_COMPOUND;
        app.treeRemoveCompound(m);
        app.hideNode(m);
    }
    // Take a source S that fed inputs i1 and i2 through a tab. The dissolve joined S to both
    // directly; here each is taken off the fanOut of S and linked to the tab, then S is linked to
    // the tab.
    for (const UndoBoundary &b : r.boundary) {
        Wart *tab = b.tab;
        if (tab->flags & WF_INPUT) {
            for (Wart *input : b.fanOut) {
                if (input->source) removeListMember(&input->source->fanOut, input);
                input->source = nullptr;
                linkWarts(tab, input);
            }
            // An input tab wired straight to an output tab already gave that output its source
            // through its fanOut. The check on tab->source keeps the link from being made twice.
            if (b.source && !tab->source) linkWarts(b.source, tab);
        } else {
            for (Wart *input : b.fanOut) {
                if (input->source) removeListMember(&input->source->fanOut, input);
                input->source = nullptr;
                linkWarts(tab, input);
            }
            if (b.source && !tab->source) linkWarts(b.source, tab);
        }
    }
    for (Node *m : listNodes(inner))
        if (isVariableNode(m)) {
            if (isLocalVariableNode(m)) makeSharedOutputRecord(m);
            bindVariable(m);
        }
    if (outer) {
        // The compound is appended first because reorderList only moves blocks that are present;
        // the noted order then carries it to its old position.
        addListMember(outer, compound);
        reorderList(outer, r.memberOrder);
    }
    // With no noted place the compound goes to the end of globalNodes.
    std::vector<std::pair<int, void *>> place{
        {r.places.empty() ? int(listCount(globalNodes)) : r.places[0].globalIndex, compound}};
    mergeAt(globalNodes, place);
    renumberAllNodes();
    compound->flags = r.savedFlags;
    compound->flags2 &= uint8_t(~NF2_DETACHED);
    compound->flags3 &= uint8_t(~NF3_REMOVED);
    app.treeAddCompound(compound);
    if (parent == getCurrentCompound()) app.showNode(compound);
    app.updateStatusPane(PANE_BLOCK_COUNT);
    app.invalidateCanvas();
}

// ---- Records ----------------------------------------------------------------------------

bool keepsBlocks(const UndoRecord &r) {
    // Says whether the record owns its blocks, that is, whether they are out of the diagram now:
    // after a cut or clear until it is undone, after a paste or creation once it is undone.
    switch (r.code) {
    case UNDO_CUT:
    case UNDO_CLEAR:
        return !r.undone;
    case UNDO_PASTE:
    case UNDO_CREATE_BLOCK:
        return r.undone;
    default:
        return false;
    }
}

// The same question for the empty shell of a compound: it is out of the diagram after its creation
// is undone or while its dissolve stands.
bool keepsCompound(const UndoRecord &r) {
    return (r.code == UNDO_MAKE_COMPOUND && r.undone) ||
           (r.code == UNDO_UNMAKE_COMPOUND && !r.undone);
}

// What must be destroyed is gathered first, since the answer depends on the code and undone flag
// that the reset wipes.
void freeRecord(Journal &j, UndoRecord &r) {
    unindex(j, r);
    std::vector<Node *> destroy;
    Node *keptCompound = nullptr;
    if (keepsBlocks(r)) {
        if (r.code == UNDO_CREATE_BLOCK) {
            if (r.node) destroy.push_back(r.node);
        } else {
            destroy = listNodes(r.list);
        }
    } else if (keepsCompound(r) && r.node) {
        keptCompound = r.node;
    }
    freeNodeList(r.list);
    // The record is blank before any block is deleted, so an undoForgetNode call during the
    // deletion finds nothing here to scrub.
    r = UndoRecord{};
    // Liveness is asked just before each deletion, and the detached flag protects a block that is
    // back in the diagram.
    for (Node *n : destroy)
        if (isLiveNode(n) && (n->flags2 & NF2_DETACHED)) deleteNode(n, 1);
    if (keptCompound && isLiveNode(keptCompound) && (keptCompound->flags2 & NF2_DETACHED)) {
        // Its members live on in the diagram.
        if (List *members = compoundMembers(keptCompound)) {
            for (uint32_t i = 0; i < members->count; ++i)
                members->items[i] = nullptr;
            members->count = 0;
        }
        deleteNode(keptCompound, 1);
    }
}

void flipNode(Node *node, int horizontal) {
    if (auto fn = undoHooks().flipNode) {
        fn(node, horizontal);
        return;
    }
    // Flipping twice restores the block, which is why undo and redo of a flip make the same call.
    if (horizontal) node->flags ^= NF_SIDES_SWAPPED;
    for (int input = 0; input < 2; ++input) {
        List &tabs = input ? node->inputs : node->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            Wart *w = wartAt(&tabs, i);
            int side = wartSide(w);
            bool sideways = side == SIDE_LEFT || side == SIDE_RIGHT;
            // A horizontal flip treats tabs on the left and right sides, a vertical one those on
            // the other two. Opposite sides are two apart, so side 1 becomes 3 and side 3 becomes
            // (3 + 2) & 3 = 1.
            if (sideways != (horizontal != 0)) continue;
            w->flags ^= WF_SWAPPED;
            setWartSide(w, (side + 2) & 3);
        }
    }
    appServices().placeNodeWarts(node);
    appServices().redrawNode(node);
}

void flipList(const List *list, int horizontal) {
    for (Node *n : listNodes(list))
        flipNode(n, horizontal);
}

// Exchanges the stored and the present corners, so one routine serves undo and redo. Block i owns
// values 2i and 2i + 1, so the list and the positions must lose entries together.
void swapPositions(UndoRecord &r) {
    std::vector<Node *> nodes = listNodes(r.list);
    for (size_t i = 0; i < nodes.size() && 2 * i + 1 < r.positions.size(); ++i) {
        Node *n = nodes[i];
        int x = r.positions[2 * i], y = r.positions[2 * i + 1];
        r.positions[2 * i] = n->rect.left;
        r.positions[2 * i + 1] = n->rect.top;
        appServices().eraseNodeWires(n);
        setNodeRect(n, x, y, 0, 0, 1);
    }
}

// Exchanges the rectangles as swapPositions does the corners: after each call the record holds the
// one to return to next.
void swapRect(UndoRecord &r) {
    Node *n = r.node;
    RECT was = n->rect;
    appServices().eraseNodeWires(n);
    setNodeRect(n, r.rect.left, r.rect.top, r.rect.right - r.rect.left, r.rect.bottom - r.rect.top,
                1);
    r.rect = was;
}

// A connection record may name its two tabs in either order; disconnecting and drawing need the
// input end.
Wart *inputOf(Wart *a, Wart *b) {
    return a && (a->flags & WF_INPUT) ? a : b;
}

// Runs fn with the current group set to the list a compound's members are in.
template <class Fn> void inGroupOf(Node *node, Fn fn) {
    List *saved = getCurrentGroup();
    setCurrentGroup(membersOf(node->parent));
    fn();
    setCurrentGroup(saved);
}

void selectList(const std::vector<Node *> &nodes) {
    clearSelection();
    for (Node *n : nodes)
        setNodeSelected(n, 1);
}

// Many blocks come or go at once: the editor shows them when all are done.
struct BulkChange {
    bool on = false;
    explicit BulkChange(const UndoRecord *r) {
        UndoHooks &hooks = undoHooks();
        // Both hooks must be set, so a begin is not left without its end. Records without a list,
        // or with fewer than 50 blocks, are shown as they change.
        if (r && listCount(r->list) >= 50 && hooks.beginBulkChange && hooks.endBulkChange) {
            hooks.beginBulkChange();
            on = true;
        }
    }
    ~BulkChange() {
        if (on) undoHooks().endBulkChange();
    }
};

void refresh() {
    AppServices &app = appServices();
    app.updateEditMenu();
    app.updateStatusBar();
}

} // namespace

UndoHooks &undoHooks() {
    static UndoHooks hooks;
    return hooks;
}

UndoRing *getUndoRing() {
    Journal *j = activeJournal();
    return j ? j->ring.get() : nullptr;
}

void clearUndoJournal() {
    Journal *j = activeJournal();
    if (!j) return;
    // The ring is taken out of the journal before its records are freed. If deleting their blocks
    // leads back to undoForgetNode, it sees no ring and returns at once.
    std::unique_ptr<UndoRing> ring = std::move(j->ring);
    if (ring)
        for (UndoRecord &r : ring->records)
            freeRecord(*j, r);
    journals().erase(globalNodes);
    pending = PendingCompound{};
}

// To be called while the list still has its old order, ahead of the record for making a compound.
void noteUndoMemberOrder(List *list) {
    pending = PendingCompound{};
    pending.order = listNodes(list);
}

// To be called before the dissolve, while the compound's tabs still have their wires. It notes for
// each tab the source and the inputs fed, with input tabs first as undissolve expects.
void noteUndoDissolve(Node *compound) {
    pending = PendingCompound{};
    if (!compound) return;
    pending.compound = compound;
    pending.order = listNodes(membersOf(compound->parent));
    pending.globalIndex = compound->id > 0 ? int(compound->id) - 1 : -1;
    pending.flags = compound->flags;
    for (int input = 1; input >= 0; --input) {
        List &tabs = input ? compound->inputs : compound->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            Wart *tab = wartAt(&tabs, i);
            UndoBoundary b{tab, tab->source, {}};
            for (uint32_t k = 0; k < tab->fanOut.count; ++k)
                if (Wart *w = wartAt(&tab->fanOut, k)) b.fanOut.push_back(w);
            pending.boundary.push_back(std::move(b));
        }
    }
}

// What object points to depends on the code: a block list, a tab or a block. Moves must be
// recorded before the blocks move, since the old positions are read here.
void addUndoRecord(int code, void *object, void *other) {
    Journal &j = ensureJournal();
    UndoRing &ring = *j.ring;
    // A new action ends the redo branch.
    while (ring.redoLimit != ring.current) {
        // Freed from the newest undone record back to current. This destroys blocks that only an
        // undone paste or creation still held.
        freeRecord(j, ring.records[ring.redoLimit]);
        ring.redoLimit = (ring.redoLimit + N - 1) % N;
    }
    ring.current = (ring.current + 1) % N;
    // The floor slot holds no record, so the ring keeps at most N - 1 actions. When current
    // reaches it, the next slot is emptied to become the floor and its action can no longer be
    // undone.
    if (ring.current == ring.floor) {
        // The ring is full: the oldest record becomes the floor.
        ring.floor = (ring.floor + 1) % N;
        freeRecord(j, ring.records[ring.floor]);
    }
    UndoRecord &r = ring.records[ring.current];
    freeRecord(j, r);
    ring.redoLimit = ring.current;
    r.code = code;
    r.compound = getCurrentCompound();
    if (object) {
        switch (code) {
        case UNDO_CUT:
        case UNDO_COPY:
        case UNDO_PASTE:
        case UNDO_CLEAR:
        case UNDO_ROTATE:
        case UNDO_FLIP_VERTICAL:
            r.list = copyNodeList(static_cast<List *>(object));
            r.group = getCurrentGroup();
            break;
        case UNDO_MOVE_SELECTION:
            r.list = copyNodeList(static_cast<List *>(object));
            for (Node *n : listNodes(r.list)) {
                r.positions.push_back(n->rect.left);
                r.positions.push_back(n->rect.top);
            }
            break;
        case UNDO_DISCONNECT:
        case UNDO_CONNECT:
            r.wart = static_cast<Wart *>(object);
            r.other = static_cast<Wart *>(other);
            break;
        case UNDO_CREATE_BLOCK:
        case UNDO_MAKE_COMPOUND:
        case UNDO_UNMAKE_COMPOUND:
        case UNDO_MOVE_BLOCK:
            r.node = static_cast<Node *>(object);
            r.rect = r.node->rect;
            if (code == UNDO_MAKE_COMPOUND) r.memberOrder = std::move(pending.order);
            // The note is used only if it was taken for this same compound; a leftover note for
            // another one must not supply the boundary.
            if (code == UNDO_UNMAKE_COMPOUND && pending.compound == r.node) {
                r.memberOrder = std::move(pending.order);
                r.boundary = std::move(pending.boundary);
                r.savedFlags = pending.flags;
                r.places.push_back({r.node, pending.globalIndex, nullptr, -1});
            }
            break;
        default:
            r.node = static_cast<Node *>(object);
            break;
        }
    }
    pending = PendingCompound{};
    reindex(j, r);
    appServices().updateEditMenu();
}

// With nothing left to undo this is the blank floor slot and not null, so callers must use canUndo
// or check the code.
UndoRecord *currentUndoRecord() {
    UndoRing *ring = getUndoRing();
    return ring ? &ring->records[ring->current] : nullptr;
}

bool canUndo() {
    UndoRing *ring = getUndoRing();
    return ring && ring->current != ring->floor;
}

bool canRedo() {
    UndoRing *ring = getUndoRing();
    return ring && ring->current != ring->redoLimit;
}

const char *undoActionName(int code) {
    static const struct {
        int code;
        const char *name;
    } names[] = {{200, "Undo"},
                 {201, "Cut"},
                 {202, "Copy"},
                 {203, "Paste"},
                 {204, "Clear"},
                 {205, "Rotate"},
                 {207, "Create Compound"},
                 {1645, "Create Block"},
                 {1646, "Create Compound"},
                 {1647, "Dissolve Compound"},
                 {127, "Flip Vertical"},
                 {8000, "Move Block"},
                 {318, "Move Selection"},
                 {1645, "Create Block"},
                 {634, "Disconnect Blocks"},
                 {8001, "Connect Blocks"}};
    for (const auto &row : names)
        if (row.code == code) return row.name;
    return nullptr;
}

const char *getUndoMenuText() {
    static char text[96];
    text[0] = 0;
    UndoRecord *r = canUndo() ? currentUndoRecord() : nullptr;
    // The longest name has 17 characters, giving 6 + 17 + 7 = 30, well within the buffer. The text
    // is static and lasts until the next call; it is empty for a code without a name.
    if (const char *name = r ? undoActionName(r->code) : nullptr)
        std::snprintf(text, sizeof text, "&Undo %s\tCtrl+Z", name);
    return text;
}

const char *getRedoMenuText() {
    static char text[96];
    text[0] = 0;
    if (!canRedo()) return text;
    UndoRing &ring = *getUndoRing();
    if (const char *name = undoActionName(ring.records[(ring.current + 1) % N].code))
        std::snprintf(text, sizeof text, "&Redo %s\tCtrl+Y", name);
    return text;
}

void undoAction() {
    if (!canUndo()) return;
    // Created before the change and destroyed at the end of the function, so the editor's bulk
    // mode also covers the final refresh.
    BulkChange bulk(currentUndoRecord());
    Journal &j = *activeJournal();
    UndoRing &ring = *j.ring;
    UndoRecord &r = ring.records[ring.current];
    // Fetched before current steps back, since the text is taken from the record current points
    // at.
    appServices().statusMsg(getUndoMenuText());
    ring.current = (ring.current + N - 1) % N;
    switch (r.code) {
    case UNDO_CUT:
    case UNDO_CLEAR:
        restoreBlocks(r);
        break;
    case UNDO_PASTE:
        toggleSelectionMarks();
        clearSelection();
        detachBlocks(r, listNodes(r.list));
        break;
    case UNDO_ROTATE:
        flipList(r.list, 1);
        break;
    case UNDO_FLIP_VERTICAL:
        flipList(r.list, 0);
        break;
    case UNDO_MOVE_SELECTION:
        swapPositions(r);
        break;
    case UNDO_DISCONNECT:
        if (connectTabs(r.wart, r.other)) appServices().drawWartWires(inputOf(r.wart, r.other));
        break;
    case UNDO_CONNECT:
        disconnectTab(inputOf(r.wart, r.other));
        break;
    case UNDO_CREATE_BLOCK:
        detachBlocks(r, {r.node});
        break;
    case UNDO_MAKE_COMPOUND: {
        Node *c = r.node;
        if (getCurrentCompound() == c)
            if (auto up = undoHooks().leaveCompound) up();
        // The parent's list is fetched ahead of the dissolve, which spills the members into it;
        // reorderList then restores the order noted before the compound was made.
        List *outer = membersOf(c->parent);
        dissolveCompound(c, 0);
        reorderList(outer, r.memberOrder);
        clearSelection();
        c->flags2 |= NF2_DETACHED;
        break;
    }
    case UNDO_UNMAKE_COMPOUND:
        undissolve(r);
        break;
    case UNDO_MOVE_BLOCK:
        swapRect(r);
        break;
    default:
        break;
    }
    // The flag decides who owns the blocks, so it must change with them. The index is rebuilt
    // after it because the places and wires of the record have changed.
    r.undone = true;
    reindex(j, r);
    diagramModified = true;
    refresh();
}

void redoAction() {
    if (!canRedo()) return;
    Journal &j = *activeJournal();
    UndoRing &ring = *j.ring;
    BulkChange bulk(&ring.records[(ring.current + 1) % N]);
    ring.current = (ring.current + 1) % N;
    UndoRecord &r = ring.records[ring.current];
    appServices().statusMsg(getUndoMenuText());
    switch (r.code) {
    case UNDO_CUT:
    case UNDO_CLEAR:
        clearSelection();
        detachBlocks(r, listNodes(r.list));
        break;
    case UNDO_PASTE:
        restoreBlocks(r);
        break;
    case UNDO_ROTATE:
        flipList(r.list, 1);
        break;
    case UNDO_FLIP_VERTICAL:
        flipList(r.list, 0);
        break;
    case UNDO_MOVE_SELECTION:
        swapPositions(r);
        break;
    case UNDO_DISCONNECT:
        disconnectTab(inputOf(r.wart, r.other));
        break;
    case UNDO_CONNECT:
        if (connectTabs(r.wart, r.other)) appServices().drawWartWires(inputOf(r.wart, r.other));
        break;
    case UNDO_CREATE_BLOCK:
        restoreBlocks(r);
        break;
    case UNDO_MAKE_COMPOUND: {
        Node *c = r.node;
        // The empty shell still lists the blocks it once held. They are selected again within the
        // parent's group, and the same compound object is reused so that later records naming it
        // stay valid.
        std::vector<Node *> members = listNodes(compoundMembers(c));
        inGroupOf(c, [&] {
            selectList(members);
            c->flags2 &= uint8_t(~NF2_DETACHED);
            addGlobalNode(c);
            makeCompoundFromSelection(c);
        });
        break;
    }
    // The boundary and place from the first dissolve stay in the record, so a further undo can use
    // them again without a new note.
    case UNDO_UNMAKE_COMPOUND: {
        Node *c = r.node;
        if (getCurrentGroup() == compoundMembers(c))
            if (auto up = undoHooks().leaveCompound) up();
        dissolveCompound(c, 0);
        clearSelection();
        c->flags2 |= NF2_DETACHED;
        break;
    }
    case UNDO_MOVE_BLOCK:
        swapRect(r);
        break;
    default:
        break;
    }
    r.undone = false;
    reindex(j, r);
    diagramModified = true;
    refresh();
}

void removeSelection(int code) {
    List *selection = getSelection();
    if (listCount(selection) == 0) return;
    // Copied first, because detaching takes each selected block out of the selection.
    std::vector<Node *> blocks = listNodes(selection);
    UndoRecord *r = currentUndoRecord();
    Journal *j = activeJournal();
    // A matching record must already be current; otherwise nothing is removed, as the blocks would
    // have no owner.
    if (!r || !j || r->code != code) return;
    detachBlocks(*r, blocks);
    reindex(*j, *r);
    if (List *rest = getSelection()) {
        freeListItems(rest);
        gfree(rest);
        setSelection(nullptr);
    }
    appServices().updateEditMenu();
}

void cutOrClearSelection(int code) {
    if (listCount(getSelection()) == 0) return;
    // The copy is made while the blocks are still wired and in the diagram.
    if (code == UNDO_CUT)
        if (auto copy = undoHooks().copySelectionToClipboard) copy();
    addUndoRecord(code, getSelection(), nullptr);
    removeSelection(code);
}

void deleteNodeUndoable(Node *node) {
    if (!node || (node->flags2 & NF2_DETACHED)) return;
    // The list lives on the stack and only its items are allocated. addUndoRecord makes its own
    // copy, so they can be freed right after the call.
    List one{};
    addListMember(&one, node);
    addUndoRecord(UNDO_CLEAR, &one, nullptr);
    freeListItems(&one);
    UndoRecord *r = currentUndoRecord();
    detachBlocks(*r, {node});
    reindex(*activeJournal(), *r);
}

void flipNodeSides(Node *node, int horizontal) {
    if (node) flipNode(node, horizontal);
}

void flipSelectionHorizontal() {
    List *selection = getSelection();
    if (listCount(selection) == 0) return;
    // Recording after the flip is fine here, since the record holds just the blocks and undo flips
    // them again.
    flipList(selection, 1);
    addUndoRecord(UNDO_ROTATE, selection, nullptr);
    diagramModified = true;
}

void flipSelectionVertical() {
    List *selection = getSelection();
    if (listCount(selection) == 0) return;
    flipList(selection, 0);
    addUndoRecord(UNDO_FLIP_VERTICAL, selection, nullptr);
    diagramModified = true;
}

namespace {

// Drops a destroyed block from a record; a record that cannot be done or
// undone without it becomes empty (its other blocks freed as usual).
void scrub(Journal &j, UndoRecord &r, Node *node) {
    bool vital = r.compound == node || r.node == node || (r.wart && r.wart->owner == node) ||
                 (r.other && r.other->owner == node);
    // While the record is not undone, a noted source is needed to put the wire back, so its loss
    // makes the record useless.
    for (const UndoWire &w : r.wires)
        if (w.source->owner == node && !r.undone) vital = true;
    if (vital) {
        // The block is taken out of the record before freeRecord, which would otherwise delete it
        // a second time.
        if (r.node == node) r.node = nullptr;
        if (r.list) removeListMember(r.list, node);
        freeRecord(j, r);
        return;
    }
    if (r.list) {
        // The position of the removed entry picks its pair of coordinates: entry 1 drops values 2
        // and 3. Without this, later blocks would move to a neighbour's position.
        int at = removeListMember(r.list, node);
        if (at >= 0 && r.code == UNDO_MOVE_SELECTION && size_t(2 * at + 1) < r.positions.size())
            r.positions.erase(r.positions.begin() + 2 * at, r.positions.begin() + 2 * at + 2);
    }
    std::erase_if(r.places, [&](const UndoPlace &p) { return p.node == node; });
    std::erase_if(r.wires, [&](const UndoWire &w) {
        return w.input->owner == node || w.source->owner == node;
    });
    std::erase(r.memberOrder, node);
    std::erase_if(r.boundary, [&](const UndoBoundary &b) { return b.tab->owner == node; });
    for (UndoBoundary &b : r.boundary) {
        std::erase_if(b.fanOut, [&](Wart *w) { return w->owner == node; });
        if (b.source && b.source->owner == node) b.source = nullptr;
    }
    // Also lowers the count of the lost block, since the new index no longer contains it.
    reindex(j, r);
}

} // namespace

// The count map gives a quick exit for blocks no record names. Otherwise all slots are checked,
// the redo branch included.
void undoForgetNode(Node *node) {
    Journal *j = activeJournal();
    if (!j || !j->ring || !j->refs.count(node)) return;
    for (UndoRecord &r : j->ring->records)
        if (std::binary_search(r.indexed.begin(), r.indexed.end(), node)) scrub(*j, r, node);
}

void undoForgetWart(Wart *wart) {
    Journal *j = activeJournal();
    // The owner is read from the tab, so the call must come while the tab and its link to the
    // block are intact.
    if (!wart || !j || !j->ring || !j->refs.count(wart->owner)) return;
    for (UndoRecord &r : j->ring->records) {
        bool named = r.wart == wart || r.other == wart;
        for (const UndoWire &w : r.wires)
            named = named || w.input == wart || w.source == wart;
        for (const UndoBoundary &b : r.boundary) {
            named = named || b.tab == wart || b.source == wart;
            for (Wart *w : b.fanOut)
                named = named || w == wart;
        }
        // A record that names the tab anywhere is given up whole, unlike the loss of a block,
        // where scrub keeps what can still be used.
        if (named) freeRecord(*j, r);
    }
}
