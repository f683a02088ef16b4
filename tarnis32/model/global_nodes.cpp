/*
 * Keeps the diagram's blocks in one global list where a node's id is its index plus one, and id 0
 * stands for the root compound. Adding, removing and compacting keep id and position in step, and
 * removal copes with a stale id. The create mode decides whether attaching and detaching touch
 * that list; detached and tree numbering run on counters of their own.
 */
#include "tarnis32/model/global_nodes.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

namespace {
int createMode = 0;
int detachedCounter = 1;
int renumberCounter = 1;
Node *rootCompound = nullptr;

List &ensureGlobalNodes() {
    if (!globalNodes) globalNodes = static_cast<List *>(galloc(sizeof(List)));
    return *globalNodes;
}

Node *nodeAt(const List *list, unsigned i) { return static_cast<Node *>(list->items[i]); }
} // namespace

Node *getRootCompound() { return rootCompound; }
void setRootCompound(Node *root) { rootCompound = root; }

extern "C" Node *getNodeFromID(int id) {
    if (id == 0) return rootCompound;
    return static_cast<Node *>(getListItem(&ensureGlobalNodes(), id - 1));
}

extern "C" int getCurrentNodeCount(void) { return int(listCount(globalNodes)); }

void addGlobalNode(Node *node) {
    if (createMode == 1) return;
    List &nodes = ensureGlobalNodes();
    node->id = uint32_t(addListMember(&nodes, node));
    if (List *group = getCurrentGroup()) {
        addListMember(group, node);
        node->flags |= NF_IN_COMPOUND;
    }
    appServices().updateStatusPane(PANE_BLOCK_COUNT);
}

void RmGlbNd(Node *node) {
    List &nodes = ensureGlobalNodes();
    uint32_t id = node->id;
    if (id == 0 || id > nodes.count) {
        debMsg("RmGlbNd: RMid=%d cursize=%d", int(id), int(nodes.count));
        return;
    }
    uint32_t position = id - 1;
    if (nodeAt(&nodes, position) != node) {
        Node *other = nodeAt(&nodes, position);
        debMsg("RmGlbNd: RMid=%d POSid=%d", int(id), other ? int(other->id) : 0);
        // The id is stale: remove the block where it really is, if at all.
        int actual = findListIndex(&nodes, node);
        if (actual < 0) return;
        position = uint32_t(actual);
    }
    removeListItemAt(&nodes, int(position) + 1);
    // The nodes behind the gap moved down one: with id 3 of 5 removed, ids 4 and 5 become 3 and 4.
    // The removed node keeps its old id.
    for (uint32_t i = position; i < nodes.count; ++i)
        if (Node *moved = nodeAt(&nodes, i)) moved->id = i + 1;
    if (List *group = getCurrentGroup()) removeListMember(group, node);
    appServices().updateStatusPane(PANE_BLOCK_COUNT);
}

// Returns the old id whether or not the node moved, so a caller must look at node->id to tell.
// With 5 nodes, moving id 2 to 8 raises the count to 8 and leaves index 1 null until
// compactGlobalNodes closes the gap.
int moveNodeToId(Node *node, unsigned id) {
    List &nodes = ensureGlobalNodes();
    int old = int(node->id);
    if (id == 0) return old;
    if (id > nodes.count) {
        reserveList(&nodes, sizeof(void *), id);
        nodes.count = id;
    }
    if (Node *occupant = nodeAt(&nodes, id - 1)) {
        if (occupant != node) debMsg("Block %d attempts to overwrite block %d", old, int(id));
        return old;
    }
    // The id may come from another counter, so the old slot is cleared only if it really holds
    // this node.
    if (old >= 1 && unsigned(old) <= nodes.count && nodeAt(&nodes, unsigned(old) - 1) == node)
        nodes.items[old - 1] = nullptr;
    nodes.items[id - 1] = node;
    node->id = id;
    return old;
}

// Closes gaps in place, keeping the order, from the 1-based fromId on. For A, null, B, null, C and
// fromId 3, B stays, C moves to index 3 and the count becomes 4; the null at index 1 remains.
void compactList(List *list, int fromId) {
    if (!list) return;
    uint32_t from = fromId > 1 ? uint32_t(fromId - 1) : 0;
    uint32_t write = from;
    for (uint32_t read = from; read < list->count; ++read)
        if (list->items[read]) list->items[write++] = list->items[read];
    // Clears the vacated tail, so that raising the count later does not bring old pointers back as
    // occupants.
    for (uint32_t i = write; i < list->count; ++i) list->items[i] = nullptr;
    list->count = write;
}

void compactGlobalNodes(int fromId) {
    List &nodes = ensureGlobalNodes();
    compactList(&nodes, fromId);
    uint32_t from = fromId > 1 ? uint32_t(fromId - 1) : 0;
    for (uint32_t i = from; i < nodes.count; ++i) nodeAt(&nodes, i)->id = i + 1;
}

void reserveGlobalNodes(unsigned n) { reserveList(&ensureGlobalNodes(), sizeof(void *), n); }

int setNodeCreateMode(int mode) {
    int previous = createMode;
    createMode = mode;
    return previous;
}

int getNodeCreateMode() { return createMode; }

void setNodeDetached(Node *node, int detached) {
    if (detached) {
        if (createMode == 0) {
            RmGlbNd(node);
            releaseSharedOutput(node);
        }
        node->flags2 |= NF2_DETACHED;
    } else {
        node->flags3 &= uint8_t(~NF3_REMOVED);
        // Gives the node its list id before the event and the rebinding; NF2_DETACHED is still set
        // while those run.
        addGlobalNode(node);
        if (node->kind == KIND_USER_DLL) userBlockEvent(node, WM_TNX_ATTACH_DETACH, 2, 0);
        if (node->kind == KIND_VARIABLE || node->kind == 60) rebindVariable(node);
        node->flags2 &= uint8_t(~NF2_DETACHED);
    }
}

void resetDetachedIds() { detachedCounter = 1; }
int nextDetachedNodeId() { return detachedCounter++; }
void assignDetachedId(Node *node) { node->id = uint32_t(nextDetachedNodeId()); }

void setNextNodeId(int id) { renumberCounter = id; }

// Numbers a compound before its members, on one counter shared by the recursion; call
// setNextNodeId first. From 10, the list A, compound C holding X, then B gets 10, 11, 12, 13.
void renumberNodeTree(List *list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *node = nodeAt(list, i);
        if (!node) continue;
        node->id = uint32_t(renumberCounter++);
        if (node->kind == KIND_COMPOUND) renumberNodeTree(compoundMembers(node));
    }
}

// A null entry still uses up its number, so ids keep matching positions.
void renumberList(List *list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *node = nodeAt(list, i)) node->id = i + 1;
}

void renumberAllNodes() { renumberList(globalNodes); }

void reorderGlobalNodes(List *order) {
    List &nodes = ensureGlobalNodes();
    uint32_t n = order->count < nodes.count ? order->count : nodes.count;
    for (uint32_t i = 0; i < n; ++i) nodes.items[i] = order->items[i];
    renumberAllNodes();
}

List *getGlobalNodes() { return globalNodes; }
// Neither frees the previous list nor renumbers the new one; after null, ensureGlobalNodes
// allocates a list on next use.
void setGlobalNodes(List *list) { globalNodes = list; }
