/*
 * Keeps the tree of compound blocks and what the editor does with it: membership, selection,
 * bounds, grouping and dissolving, automatic wiring, title paths and the rereading of embedded
 * diagrams. The selection, the current group and the compound being built are shared lists reached
 * through getters and setters, and the selection list must agree with the NF_SELECTED flag of its
 * blocks. Grouping reads that flag to tell inside from outside, routes crossing wires through
 * boundary tabs, and then turns the selection list itself into the compound's member list.
 * Dissolving runs the other way, joining wires across the tabs and moving the members to the
 * parent. Drawing, menus and dialogs go through appServices, and optional features through
 * modelHooks, whose entries are tested before use.
 */
#include "tarnis32/model/compounds.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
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
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// List items are untyped pointers and the cast is not checked, so the caller must know that the
// list holds blocks; wartAt has the same condition for tabs.
Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}
Wart *wartAt(const List *list, uint32_t i) {
    return static_cast<Wart *>(list->items[i]);
}

// The kind is tested before the cast because typeRecord points to a different structure for other
// kinds, such as EmbedRecord for an embed block. Callers take null to mean "not a compound".
CompoundRecord *compoundRecord(const Node *node) {
    if (!node || node->kind != KIND_COMPOUND) return nullptr;
    return static_cast<CompoundRecord *>(node->typeRecord);
}

// The list is used as an empty one straight from galloc, with no field set here.
List *newList() {
    return static_cast<List *>(galloc(sizeof(List)));
}

// Frees the item array and the list, but not the blocks the items point to.
void freeList(List *list) {
    if (!list) return;
    freeListItems(list);
    gfree(list);
}

bool isSelected(const Node *node) {
    return node && (node->flags & NF_SELECTED);
}

// The editor's disconnect of one input, until the model has it: the wire is
// erased, the types are derived again, and the input forgets its source and
// leaves the source's fan-out. 1 when there was a connection.
void recordUndo(int code, Node *node) {
    // The hook may be unset, in which case no undo record is made.
    if (auto add = modelHooks().addUndoRecord) add(code, node, nullptr);
}

// A block inside an embedded diagram is selected through its embed block.
Node *selectableBlock(Node *node) {
    // Climbs until it meets a block without NF_EMBEDDED, so a block several levels down in an
    // embedded diagram still gives the block outside it. A null node gives null.
    while (node && (node->flags & NF_EMBEDDED) && node->parent)
        node = node->parent;
    return node;
}

} // namespace

// ---- Compound-building interface ------------------------------------------

extern "C" void resetCompoundGroup(void) {
    // The list is written back after the call because clearList takes the address of the pointer
    // and may change it.
    List *group = getCompoundGroupList();
    clearList(&group);
    setCompoundGroupList(group);
}

// Collects members for a compound being built; setCompoundGroup later hands the whole list over.
// The result is what appendToList returns.
extern "C" int addToCompoundGroup(Node *node) {
    List *group = getCompoundGroupList();
    int count = appendToList(&group, node);
    setCompoundGroupList(group);
    return count;
}

// Moves a block under a compound, or under the root when compound is null, and takes it out of the
// current group. It does not add the block to the new parent's member list; that list comes from
// addToCompoundGroup and setCompoundGroup.
extern "C" void setParent(Node *node, Node *compound) {
    if (!node) return;
    node->parent = compound ? compound : getRootCompound();
    // A block is moved right after it was made, so it stands at the end of
    // the group: looked for from there, moving thousands stays linear.
    if (List *group = getCurrentGroup())
        for (uint32_t i = group->count; i-- > 0;)
            if (group->items[i] == node) {
                // The loop index counts from 0 but the call is given a position counted from 1,
                // hence the + 1. The loop ends here, as the removal has shifted the list.
                removeListItemAt(group, int(i) + 1);
                break;
            }
    // Set even when the parent is the root, so the flag does not tell nested blocks from top-level
    // ones.
    setInCompound(node);
}

// Gives the collected list to the compound as its members. Ownership moves with it: the previous
// member list is freed, and the shared pointer is cleared at the end so that later additions do
// not land in this compound.
extern "C" void setCompoundGroup(Node *compound) {
    CompoundRecord *record = compoundRecord(compound);
    if (!record) return;
    List *group = getCompoundGroupList();
    if (!group) group = newList();
    // The same list may already be installed; freeing it then would leave the record with a
    // dangling pointer.
    if (record->members != group) freeList(record->members);
    record->members = group;
    // A negative vertical offset is taken out of the members' positions: with offsetY -30, a
    // member at top 10 moves to 10 - (-30) = 40. Both offsets are then zeroed so that a second
    // call does not shift the members again.
    if (record->offsetY < 0) {
        for (uint32_t i = 0; i < group->count; ++i)
            if (Node *member = nodeAt(group, i))
                setNodeRect(member, member->rect.left, member->rect.top - record->offsetY, 0, 0);
        record->offsetX = record->offsetY = 0;
    }
    setCompoundGroupList(nullptr);
    appServices().updateEditMenu();
}

// ---- Membership ---------------------------------------------------------------

int applyToCurrentCompound(NodeDataFn fn, void *data) {
    // A result of 0 can mean that there is no current compound, that fn is null, or that fn itself
    // returned 0.
    Node *compound = getCurrentCompound();
    return compound && fn ? fn(compound, data) : 0;
}

// Makes the root on the first call and reuses it afterwards; every successful call also makes the
// root the current compound and its members the current group. Null is returned when the
// "Compound" type is not registered, and the current compound is then left as it was.
Node *makeRootCompound() {
    Node *root = getRootCompound();
    if (!root) {
        const NodeGenInfo *type = getNodeGenInfoFromName("Compound");
        if (!type) return nullptr;
        // The creation mode is shared state, so the old value is kept and put back right after
        // makeNode.
        int mode = setNodeCreateMode(1);
        setCurrentCompound(nullptr);
        root = makeNode(type, 0, 0, 0, 0);
        setNodeCreateMode(mode);
        root->flags |= NF_OPEN;
        // The null parent is what ends the upward walks in isSelectedOrInSelected and namedPath.
        root->parent = nullptr;
        root->name = static_cast<char *>(galloc(2));
        CompoundRecord *record = compoundRecord(root);
        // The title is heap text owned by the record, so one that makeNode may have set is freed
        // before it is replaced.
        gfreeIfSet(record->title);
        record->title = gstrdup("");
        record->members = newList();
        setRootCompound(root);
    }
    setCurrentCompound(root);
    setCurrentGroup(compoundMembers(root));
    return root;
}

// Tests the flag rather than the parent pointer, so the answer depends on setInCompound having
// been called for the block.
bool nodeHasParent(const Node *node) {
    return node->flags & NF_IN_COMPOUND;
}
void setInCompound(Node *node) {
    node->flags |= NF_IN_COMPOUND;
}

// ---- Selection ------------------------------------------------------------------

void addToSelection(Node *node) {
    List *selection = getSelection();
    if (!selection) setSelection(selection = newList());
    // The edit menu is updated when the call returns 1, that is, when the selection gets its first
    // block.
    if (addListMember(selection, node) == 1) appServices().updateEditMenu();
}

// The list stays allocated when its last block leaves, so "nothing selected" can be a null list or
// one with count 0. Tests should go through listCount, which covers both.
void removeFromSelection(Node *node) {
    List *selection = getSelection();
    if (!selection) return;
    if (removeListMember(selection, node) >= 0 && selection->count == 0)
        appServices().updateEditMenu();
}

// Flips the flag first and then brings the list into line with it. For a block inside an embedded
// diagram both changes apply to the enclosing embed block.
void toggleNodeSelected(Node *node) {
    node = selectableBlock(node);
    if (!node) return;
    node->flags ^= NF_SELECTED;
    appServices().redrawNode(node);
    if (node->flags & NF_SELECTED)
        addToSelection(node);
    else
        removeFromSelection(node);
}

void setNodeSelected(Node *node, int select) {
    Node *block = selectableBlock(node);
    // Toggles only when the state differs, so selecting a selected block neither clears it nor
    // enters it in the list a second time.
    if (block && isSelected(block) != (select != 0)) toggleNodeSelected(block);
}

// Clears the flags directly instead of calling toggleNodeSelected, which would remove items from
// the list while it is being walked. The list is freed, so pointers to it taken earlier must not
// be used afterwards.
void clearSelection() {
    if (List *selection = getSelection()) {
        for (uint32_t i = 0; i < selection->count; ++i)
            if (Node *node = nodeAt(selection, i)) {
                node->flags &= uint8_t(~NF_SELECTED);
                appServices().redrawNode(node);
            }
        freeList(selection);
        setSelection(nullptr);
    }
    if (auto forget = modelHooks().linResetRefPoints) forget();
}

// Flips the flag of each listed block but leaves the list alone, so a second call restores the
// first state. Between the two calls isSelected disagrees with the list.
void toggleSelectionMarks() {
    List *selection = getSelection();
    for (uint32_t i = 0; i < listCount(selection); ++i)
        if (Node *node = nodeAt(selection, i)) {
            node->flags ^= NF_SELECTED;
            appServices().redrawNode(node);
        }
}

bool hasSelection() {
    return listCount(getSelection()) > 0;
}

// A block counts as selected when an enclosing block is, however many levels up.
bool isSelectedOrInSelected(const Node *node) {
    for (; node; node = node->parent)
        if (isSelected(node)) return true;
    return false;
}

// Needs exactly one selected block. A compound gives itself, an embed block gives the root of its
// loaded diagram, and other kinds give whatever embeddedRoot returns, null if there is none.
Node *getSelectedCompound() {
    List *selection = getSelection();
    if (listCount(selection) != 1) return nullptr;
    Node *node = nodeAt(selection, 0);
    if (!node) return nullptr;
    if (node->kind == KIND_COMPOUND) return node;
    return embeddedRoot(node);
}

// Flags the blocks that feed the selected compound from outside. Unconnected inputs and sources
// without an owner are passed over.
void markCompoundInputDrivers() {
    Node *compound = getSelectedCompound();
    if (!compound) return;
    for (uint32_t i = 0; i < compound->inputs.count; ++i) {
        Wart *source = wartAt(&compound->inputs, i)->source;
        if (!source || !source->owner) continue;
        source->owner->flags |= NF_MARK;
        source->owner->flags3 |= NF3_ORDER;
    }
}

// ---- Bounds and placement ---------------------------------------------------------

void getListBounds(const List *list, RECT *bounds) {
    *bounds = RECT{};
    // The first block sets the rectangle outright. Starting from the zero rectangle would pull the
    // point 0,0 into the bounds of blocks that lie far from it.
    bool first = true;
    for (uint32_t i = 0; i < listCount(list); ++i) {
        const Node *node = nodeAt(list, i);
        if (!node) continue;
        const RECT &r = node->rect;
        if (first) {
            *bounds = RECT{r.left, r.top, r.right + 1, r.bottom + 1};
            first = false;
            continue;
        }
        bounds->left = std::min(bounds->left, r.left);
        bounds->top = std::min(bounds->top, r.top);
        // Right and bottom are one past the last pixel: a block with right 50 gives a bound of 51.
        bounds->right = std::max(bounds->right, r.right + 1);
        bounds->bottom = std::max(bounds->bottom, r.bottom + 1);
    }
}

void getSelectionBounds(RECT *bounds) {
    getListBounds(getSelection(), bounds);
}

// Adds a one-pixel margin on each side, so a lone block spanning 10 to 50 across gives 9 to 52. No
// group gives all zeros, while an empty group gives -1, -1, 1, 1 because the margin is still
// added.
void getGroupBounds(RECT *bounds) {
    List *group = getCurrentGroup();
    if (!group) {
        *bounds = RECT{};
        return;
    }
    getListBounds(group, bounds);
    bounds->left -= 1;
    bounds->top -= 1;
    bounds->right += 1;
    bounds->bottom += 1;
}

void getNewNodesBounds(RECT *bounds) {
    getListBounds(getNewNodes(), bounds);
}
void getPasteBufferBounds(RECT *bounds) {
    getListBounds(getBlockClipboard(), bounds);
}

// Moves the blocks together so that the given corner is at least 5 from the left and top edges. An
// origin of (-12, 40) gives dx = 17 and dy = 0. Blocks are never moved left or up.
void shiftListIntoView(List *list, TnPoint origin) {
    int dx = std::max(0, 5 - origin.x);
    int dy = std::max(0, 5 - origin.y);
    if (dx == 0 && dy == 0) return;
    for (uint32_t i = 0; i < listCount(list); ++i)
        if (Node *node = nodeAt(list, i))
            setNodeRect(node, node->rect.left + dx, node->rect.top + dy, 0, 0);
}

// Sorts the selection list itself as a side effect: by top edge for mode 0, otherwise from left to
// right. The origin is the corner of the first block after sorting, not the corner of the common
// bounds. Returns false with a zero origin when nothing is selected.
bool getSelectionOrigin(TnPoint *origin, int mode) {
    *origin = TnPoint{};
    List *selection = getSelection();
    uint32_t n = listCount(selection);
    if (n == 0) return false;
    auto outOfOrder = [mode](const Node *a, const Node *b) {
        // Outside mode 0 two blocks are swapped only when the second ends left of where the first
        // begins, so overlapping blocks keep their order. Overlap is not transitive, so this test
        // is not an ordering std::sort may be given.
        return mode == 0 ? a->rect.top > b->rect.top : b->rect.right < a->rect.left;
    };
    for (uint32_t pass = 0; pass + 1 < n; ++pass)
        for (uint32_t j = 0; j + 1 < n - pass; ++j)
            if (outOfOrder(nodeAt(selection, j), nodeAt(selection, j + 1)))
                std::swap(selection->items[j], selection->items[j + 1]);
    const Node *first = nodeAt(selection, 0);
    *origin = TnPoint{first->rect.left, first->rect.top};
    return true;
}

bool getStackOrigin(TnPoint *origin) {
    return getSelectionOrigin(origin, 0);
}

// Front is position 0 of the current compound's member list and back is the last position. A block
// that is not a direct member is left alone.
void moveNodeToFront(Node *node) {
    List *members = compoundMembers(getCurrentCompound());
    if (members && findListIndex(members, node) >= 0) moveListMember(members, node, 0);
}

void moveNodeToBack(Node *node) {
    List *members = compoundMembers(getCurrentCompound());
    if (members && findListIndex(members, node) >= 0)
        moveListMember(members, node, int(members->count) - 1);
}

Node *findNextTaggedNode() {
    // Position 0 is the root compound, position k the block of id k.
    static int lastFound = -1;
    int slots = int(listCount(globalNodes)) + 1;
    // Blocks may have gone since the last call, so a remembered position beyond the end starts the
    // search over.
    if (lastFound >= slots) lastFound = -1;
    for (int step = 1; step <= slots; ++step) {
        // Starts just after the last hit and wraps round. With three blocks there are 4 slots;
        // after a hit at 2 the order is 3, 0, 1, 2, so the same block is found again only when no
        // other is tagged.
        int position = (lastFound + step) % slots;
        Node *node =
            position == 0 ? getRootCompound() : nodeAt(globalNodes, uint32_t(position - 1));
        if (node && (node->flags3 & NF3_TAGGED)) {
            lastFound = position;
            return node;
        }
    }
    return nullptr;
}

void clearAllNodeErrors() {
    for (uint32_t i = 0; i < listCount(globalNodes); ++i) {
        Node *node = nodeAt(globalNodes, i);
        if (!node || !(node->flags & NF_ERROR)) continue;
        node->flags &= uint8_t(~NF_ERROR);
        appServices().invalidateNode(node);
    }
}

// ---- Making a compound from the selection ---------------------------------------------

namespace {

// Tabs of a compound being made, handed out in order: the compound's own
// tabs first (a compound made again keeps them), then new ones.
struct BoundaryTabs {
    Node *compound;
    uint32_t usedInputs = 0;
    uint32_t usedOutputs = 0;

    // Hands out the next unused tab. For a compound with two inputs that needs three, the first
    // two calls return the existing tabs and the third makes one. The counter advances in both
    // cases so that no tab is given out twice.
    Wart *next(bool input) {
        List &tabs = input ? compound->inputs : compound->outputs;
        uint32_t &used = input ? usedInputs : usedOutputs;
        Wart *wart = used < tabs.count ? wartAt(&tabs, used) : makeWart(compound, input);
        ++used;
        return wart;
    }

    // Looks only at tabs already handed out; an old tab not yet reused may still hold a source
    // from before and must not match.
    Wart *inputFedBy(const Wart *source) const {
        for (uint32_t i = 0; i < usedInputs && i < compound->inputs.count; ++i)
            if (wartAt(&compound->inputs, i)->source == source) return wartAt(&compound->inputs, i);
        return nullptr;
    }
};

// Gives each input that is fed from outside, or not fed at all, a way in through the compound's
// boundary. Inputs fed by the same outside output share one tab, while unconnected inputs get one
// each.
void routeInputs(Node *block, BoundaryTabs &boundary) {
    std::vector<Wart *> tabs;
    if (block->enableWart) tabs.push_back(block->enableWart);
    for (uint32_t i = 0; i < block->inputs.count; ++i)
        tabs.push_back(wartAt(&block->inputs, i));
    for (Wart *input : tabs) {
        Wart *source = input->source;
        // A variable block with an unconnected input gets no boundary tab for it.
        if (!source && isVariableNode(block)) break;
        // The wire stays inside the compound. This relies on the blocks still carrying
        // NF_SELECTED, so the flags may be cleared only after all routing is done.
        if (source && isSelected(source->owner)) continue;
        Wart *tab = source ? boundary.inputFedBy(source) : nullptr;
        if (!tab) tab = boundary.next(true);
        rerouteThroughBoundaryTab(tab, input);
    }
}

// An output with no wires counts as driving outside, so it gets a boundary tab and stays reachable
// once its block is hidden in the compound.
bool drivesOutsideSelection(const Wart *output) {
    if (output->fanOut.count == 0) return true;
    for (uint32_t i = 0; i < output->fanOut.count; ++i)
        if (!isSelected(wartAt(&output->fanOut, i)->owner)) return true;
    return false;
}

void routeOutputs(Node *block, BoundaryTabs &boundary) {
    for (uint32_t i = 0; i < block->outputs.count; ++i) {
        Wart *output = wartAt(&block->outputs, i);
        // A variable that has an input and whose output drives nothing needs no output tab;
        // without this test the unconnected output would get one.
        if (isVariableNode(block) && output->fanOut.count == 0 && block->inputs.count > 0) break;
        if (drivesOutsideSelection(output)) rerouteThroughBoundaryTab(boundary.next(false), output);
    }
}

// Boundary tabs in the order of the blocks they lead to, top to bottom.
void sortBoundaryTabs(Node *compound) {
    auto topOf = [](const Node *node) { return node ? node->rect.top : INT_MAX; };
    auto inputKey = [&](const void *item) {
        auto *tab = static_cast<const Wart *>(item);
        // Only the first block a tab leads to counts. Unconnected tabs get INT_MAX and go last,
        // and the stable sort keeps ties in the order they were handed out.
        return tab->fanOut.count ? topOf(wartAt(&tab->fanOut, 0)->owner) : INT_MAX;
    };
    auto outputKey = [&](const void *item) {
        auto *tab = static_cast<const Wart *>(item);
        return tab->source ? topOf(tab->source->owner) : INT_MAX;
    };
    List &inputs = compound->inputs;
    List &outputs = compound->outputs;
    std::stable_sort(inputs.items, inputs.items + inputs.count,
                     [&](void *a, void *b) { return inputKey(a) < inputKey(b); });
    std::stable_sort(outputs.items, outputs.items + outputs.count,
                     [&](void *a, void *b) { return outputKey(a) < outputKey(b); });
    // Sorting moves the tabs in the array, so their numbers must be assigned again.
    renumberTabs(&inputs);
    renumberTabs(&outputs);
}

// Places the new block at the corner of the first selected block and lets the user fill in the
// dialog. Cancelling deletes the block again and returns null, before any member has been touched.
Node *newCompoundAt(const Node *first) {
    const NodeGenInfo *type = getNodeGenInfoFromName("Compound");
    if (!type) return nullptr;
    Node *compound = makeNode(type, first->rect.left, first->rect.top, 0, 0);
    if (!compound->name) setNodeName(compound, type->name);
    if (appServices().runCompoundDialog(compound) != IDOK) {
        deleteNode(compound, 1);
        return nullptr;
    }
    return compound;
}

} // namespace

// Groups the selected blocks into a new compound, or back into an existing one whose tabs are then
// reused. The order matters: wires are routed while the selection flags still tell inside from
// outside, and only then are the blocks taken from the group and hidden. Returns null on an empty
// selection or a cancelled dialog. An undo record is made only for a new compound.
Node *makeCompoundFromSelection(Node *existing) {
    AppServices &app = appServices();
    List *selection = getSelection();
    if (listCount(selection) == 0) {
        winMsg("No nodes in group");
        return nullptr;
    }
    if (!existing) noteUndoMemberOrder(getCurrentGroup());
    Node *compound = existing;
    if (compound) {
        List *group = getCurrentGroup();
        if (group && findListIndex(group, compound) < 0) addListMember(group, compound);
        app.showNode(compound);
    } else if (!(compound = newCompoundAt(nodeAt(selection, 0)))) {
        return nullptr;
    }
    RECT bounds;
    getListBounds(selection, &bounds);
    shiftListIntoView(selection, TnPoint{bounds.left, bounds.top});

    BoundaryTabs boundary{compound};
    for (uint32_t i = 0; i < selection->count; ++i)
        nodeAt(selection, i)->parent = compound;
    for (uint32_t i = 0; i < selection->count; ++i) {
        Node *block = nodeAt(selection, i);
        routeInputs(block, boundary);
        routeOutputs(block, boundary);
    }
    // Waits until every block has been routed, because the sort keys come from the finished
    // connections.
    sortBoundaryTabs(compound);

    List *group = getCurrentGroup();
    for (uint32_t i = 0; i < selection->count; ++i) {
        Node *block = nodeAt(selection, i);
        if (group) removeListMember(group, block);
        if (isLocalVariableNode(block)) makeSharedOutputRecord(block);
        app.hideNode(block);
        block->flags = uint8_t((block->flags | NF_IN_COMPOUND) & ~NF_SELECTED);
    }
    CompoundRecord *record = compoundRecord(compound);
    if (record->members != selection) freeList(record->members);
    // The selection list becomes the member list without a copy. The selection pointer must be
    // cleared next, or a later clearSelection would free the compound's members list.
    record->members = selection;
    setSelection(nullptr);
    // Variables are bound once parent pointers and the member list are in place, so that binding
    // sees them in their new compound.
    for (uint32_t i = 0; i < selection->count; ++i)
        if (isVariableNode(nodeAt(selection, i))) bindVariable(nodeAt(selection, i));

    updateNodeSize(compound);
    app.showNode(compound);
    app.invalidateCanvas();
    for (uint32_t i = 0; i < selection->count; ++i)
        app.treeRemoveCompound(nodeAt(selection, i));
    app.treeAddCompound(compound);
    if (!existing) recordUndo(UNDO_CREATE_COMPOUND, compound);
    app.updateEditMenu();
    return compound;
}

// ---- Dissolving a compound ----------------------------------------------------------

namespace {

// The inputs a boundary tab drives get its source directly (none when it
// has none); the boundary tab is left unconnected.
void joinThroughBoundary(Wart *boundary) {
    Wart *source = boundary->source;
    for (uint32_t i = 0; i < boundary->fanOut.count; ++i) {
        Wart *input = wartAt(&boundary->fanOut, i);
        if (!input) continue;
        if (source) {
            // The link is cleared by hand and the boundary's fan-out is left as it is, so the list
            // being walked keeps its length; it is emptied after the loop.
            input->source = nullptr;
            linkWarts(source, input);
        } else {
            clearWartSource(input);
        }
    }
    // The source still lists the boundary tab as something it drives, and that entry has to go as
    // well.
    if (source) removeListMember(&source->fanOut, boundary);
    boundary->source = nullptr;
    freeListItems(&boundary->fanOut);
}

// A member variable defining a name that its new compound defines already
// would make two definitions meet: it loses its input.
void refuseSecondDefinition(Node *member, Node *parent) {
    // Only a variable with a connected input defines its name, so others may join the parent
    // unchanged.
    if (!isVariableNode(member) || !getFirstInputSource(member)) return;
    Node *other = findDefiningVariableIn(parent, member->name);
    if (!other || other == member) return;
    disconnectInput(getInputWart(member, 1));
    setNodeErr(member);
    beep(1);
}

} // namespace

// Replaces a compound by its members, which end up selected in the parent. Returns false, with
// nothing changed, for a block that is not a compound or is locked. The compound is taken out of
// the lists and hidden but not deleted, and its record still holds the member list.
bool dissolveCompound(Node *compound, int recordUndoFlag) {
    AppServices &app = appServices();
    CompoundRecord *record = compoundRecord(compound);
    if (!record || app.isCompoundLocked(compound)) return false;
    // Must come before the first change, while the compound is still whole.
    if (recordUndoFlag) noteUndoDissolve(compound);
    clearSelection();
    List *members = record->members;
    setCurrentGroup(members);
    Node *parent = compound->parent ? compound->parent : getRootCompound();

    // Runs before the members change parent, so the search in the parent meets the definitions
    // that were there beforehand.
    for (uint32_t i = 0; i < listCount(members); ++i)
        if (Node *member = nodeAt(members, i)) refuseSecondDefinition(member, parent);

    app.treeRemoveCompound(compound);
    List *parentMembers = compoundMembers(parent);
    for (uint32_t i = 0; i < listCount(members); ++i) {
        Node *member = nodeAt(members, i);
        if (!member) continue;
        member->parent = parent;
        if (parentMembers) addListMember(parentMembers, member);
        app.treeAddCompound(member);
        setNodeSelected(member, 1);
    }
    // Inputs are joined before outputs. If an input tab drives an output tab directly, the first
    // loop gives the output tab the outside source and the second passes it on.
    for (uint32_t i = 0; i < compound->inputs.count; ++i)
        joinThroughBoundary(wartAt(&compound->inputs, i));
    for (uint32_t i = 0; i < compound->outputs.count; ++i)
        joinThroughBoundary(wartAt(&compound->outputs, i));

    for (uint32_t i = 0; i < listCount(members); ++i)
        if (isLocalVariableNode(nodeAt(members, i))) bindVariable(nodeAt(members, i));
    // The members were made the current group for the work above; the group is set back to that of
    // the compound being shown.
    setCurrentGroup(compoundMembers(getCurrentCompound()));
    updateTitle(getCurrentCompound());
    compound->flags &= uint8_t(~NF_OPEN);
    if (List *group = getCurrentGroup()) removeListMember(group, compound);
    if (parentMembers) removeListMember(parentMembers, compound);
    RmGlbNd(compound);
    app.hideNode(compound);
    if (recordUndoFlag) recordUndo(UNDO_DISSOLVE_COMPOUND, compound);
    app.showCurrentGroup();
    app.updateEditMenu();
    return true;
}

// ---- Automatic wiring ----------------------------------------------------------------

namespace {

// The service gives the tab's position relative to its block, so the block's corner is added to
// get diagram coordinates.
TnPoint tabPoint(Wart *wart) {
    int x = 0, y = 0;
    appServices().getWartPosition(wart, &x, &y);
    return TnPoint{wart->owner->rect.left + x, wart->owner->rect.top + y};
}

// The output among the other selected blocks nearest to an input, on the
// side the input faces, within 200 pixels across and tolerance down.
Wart *nearestOutput(Wart *input, const List *selection, int tolerance) {
    int side = wartSide(input);
    if (side != SIDE_LEFT && side != SIDE_RIGHT) return nullptr;
    TnPoint in = tabPoint(input);
    int cellHeight = gridCellHeight();
    Wart *best = nullptr;
    // Above any score that can occur with the tolerances used: at most 200 across and three cells
    // down, 200 + 200 * 3 = 800.
    long bestScore = 10000;
    for (uint32_t i = 0; i < selection->count; ++i) {
        Node *other = nodeAt(selection, i);
        if (!other || other == input->owner) continue;
        for (uint32_t k = 0; k < other->outputs.count; ++k) {
            Wart *output = wartAt(&other->outputs, k);
            TnPoint out = tabPoint(output);
            // Positive when the output lies on the side the input faces; outputs behind the input
            // or level with it across are rejected below.
            long dx = side == SIDE_LEFT ? in.x - out.x : out.x - in.x;
            long dy = std::labs(long(in.y) - out.y);
            if (dx <= 0 || dx > 200 || dy > tolerance) continue;
            // Vertical distance weighs more the further away the output is. With a cell height of
            // 16, an output 50 across and level scores 50, while one 20 across and 32 down scores
            // 20 + 20 * 32 / 16 = 60 and loses.
            long score = dx + dx * dy / cellHeight;
            if (score < bestScore) {
                bestScore = score;
                best = output;
            }
        }
    }
    return best;
}

} // namespace

void autoConnectSelection() {
    List *selection = getSelection();
    if (listCount(selection) == 0) {
        winMsg("No nodes in group");
        return;
    }
    // The first pass joins only pairs that are exactly level, the second allows three cells of
    // difference. Because connected inputs are skipped, a loose match cannot take an input that
    // has a level partner.
    for (int tolerance : {0, 3 * gridCellHeight()}) {
        for (uint32_t i = 0; i < selection->count; ++i) {
            Node *block = nodeAt(selection, i);
            if (!block || (isVariableNode(block) && getVariableDefinition(block))) continue;
            for (uint32_t k = 0; k < block->inputs.count; ++k) {
                Wart *input = wartAt(&block->inputs, k);
                if (input->source) continue;
                if (Wart *output = nearestOutput(input, selection, tolerance)) {
                    linkWarts(output, input);
                    appServices().drawWartWires(input);
                }
            }
        }
    }
}

void autoDisconnectSelection() {
    List *selection = getSelection();
    if (listCount(selection) == 0) {
        winMsg("No nodes in group");
        return;
    }
    for (uint32_t i = 0; i < selection->count; ++i) {
        Node *block = nodeAt(selection, i);
        if (!block) continue;
        if (block->enableWart) disconnectInput(block->enableWart);
        for (uint32_t k = 0; k < block->inputs.count; ++k)
            disconnectInput(wartAt(&block->inputs, k));
        for (uint32_t k = 0; k < block->outputs.count; ++k) {
            Wart *output = wartAt(&block->outputs, k);
            // Disconnecting shortens the fan-out, so the walk goes from the end and checks the
            // index again before each use.
            for (uint32_t n = output->fanOut.count; n-- > 0;)
                if (n < output->fanOut.count) disconnectInput(wartAt(&output->fanOut, n));
        }
    }
}

// ---- Titles -----------------------------------------------------------------------

namespace {

char titleText[TITLE_TEXT_SIZE] = "Tarnis:";

// Appends at most limit characters of text, never beyond the buffer.
void appendText(char *buffer, int size, const char *text, size_t limit = SIZE_MAX) {
    if (!buffer || size <= 0 || !text) return;
    size_t used = std::strlen(buffer);
    size_t room = size_t(size) - 1 - used;
    size_t n = std::min({std::strlen(text), limit, room});
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = 0;
}

// Keeps what follows the last backslash, so a block named by a file path shows only the file name.
const char *nameTail(const char *name) {
    const char *slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

// The named blocks from the outermost enclosing compound down to the block.
std::vector<const Node *> namedPath(const Node *node) {
    std::vector<const Node *> path;
    // Walks outwards and reverses at the end. Blocks without a name are left out, so they add no
    // empty part to the path.
    for (const Node *n = node; n; n = n->parent)
        if (n->name && n->name[0]) path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

// The first separator is used once and then replaced by a dot: "::" with Tank inside Plant gives
// "::Plant.Tank". Each name is cut to 40 characters.
void appendPath(char *buffer, int size, const Node *node, const char *firstSeparator) {
    const char *separator = firstSeparator;
    for (const Node *n : namedPath(node)) {
        appendText(buffer, size, separator);
        appendText(buffer, size, nameTail(n->name), 40);
        separator = ".";
    }
}

} // namespace

void getNodeTitlePath(const Node *node, char *buffer, int size) {
    if (!buffer || size <= 0) return;
    AppServices &app = appServices();
    buffer[0] = 0;
    appendText(buffer, size, app.getDiagramTitle());
    if (app.isDiagramReadOnly()) appendText(buffer, size, loadResourceString(STRING_READ_ONLY));
    appendPath(buffer, size, node, "::");
}

void getNodePath(const Node *node, char *buffer, int size) {
    if (!buffer || size <= 0) return;
    buffer[0] = 0;
    appendPath(buffer, size, node, "");
}

// Rewrites the shared titleText, which getTitleText returns without a copy, so a caller holding
// that pointer sees the new text.
void updateTitle(const Node *compound) {
    getNodeTitlePath(compound, titleText, TITLE_TEXT_SIZE);
    appServices().setCanvasTitle(titleText);
}

char *getTitleText() {
    return titleText;
}

// ---- Diagram context ---------------------------------------------------------------

void saveDiagramContext(DiagramContext *context) {
    AppServices &app = appServices();
    context->globalNodes = getGlobalNodes();
    context->selection = getSelection();
    context->font = modelDefaults().font;
    context->directory[0] = 0;
    appendText(context->directory, sizeof context->directory, app.getDiagramDir());
    context->blockClipboard = getBlockClipboard();
    context->currentGroup = getCurrentGroup();
    context->currentCompound = getCurrentCompound();
    context->aliases = getLocalAliasMap();
    context->fontHeight = app.getCanvasFontHeight();
    context->charWidth = canvasMetrics().charWidth;
    context->lineHeight = canvasMetrics().lineHeight;
    if (auto save = modelHooks().saveAddonStates) save(&context->addonStates);
}

void restoreDiagramContext(DiagramContext *context) {
    AppServices &app = appServices();
    setGlobalNodes(context->globalNodes);
    setSelection(context->selection);
    modelDefaults().font = context->font;
    app.setDiagramDir(context->directory);
    setBlockClipboard(context->blockClipboard);
    setCurrentGroup(context->currentGroup);
    setCurrentCompound(context->currentCompound);
    setLocalAliasMap(context->aliases);
    app.setCanvasFontHeight(context->fontHeight);
    // Metrics of zero or less are not put back, and the current ones then stay in force.
    if (context->charWidth > 0 && context->lineHeight > 0)
        setCanvasCharMetrics(context->charWidth, context->lineHeight);
    app.deleteCachedFonts();
    if (auto restore = modelHooks().restoreAddonStates) restore(&context->addonStates);
}

// Releases only the add-on states; the lists the context points to are not freed.
void releaseDiagramContext(DiagramContext *context) {
    if (!context) return;
    if (auto release = modelHooks().freeAddonStates) release(&context->addonStates);
}

// ---- Embedded diagrams ---------------------------------------------------------------

int64_t getFileModTime(const char *path) {
    if (!path || !path[0]) return -1;
    std::error_code error;
    // The overload with an error code does not throw, so a missing file ends up as -1.
    auto time = std::filesystem::last_write_time(path, error);
    if (error) return -1;
    // The file clock need not count from 1970, so the time is converted to the system clock before
    // it is measured.
    auto since1970 = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count());
}

namespace {

void rereadEmbedded(Node *block, EmbedRecord *embed, int64_t fileTime) {
    AppServices &app = appServices();
    if (Node *root = embed->root) {
        Node *current = getCurrentCompound();
        // If the user is looking at something inside the diagram about to be deleted, the view
        // moves out first; otherwise the current compound would point to a deleted block.
        if (current && hasAncestor(current, root)) {
            Node *outer = block->parent ? block->parent : getRootCompound();
            app.enterCompound(outer);
        }
        // Cleared before the deletion so that the embed block does not refer to a root that is
        // being taken apart.
        embed->root = nullptr;
        deleteNode(root, 1);
    }
    int64_t recorded = embed->fileTime;
    if (auto load = modelHooks().loadEmbeddedDiagram) load(block);
    // The reader records the time it read; without a reader (or when reading
    // failed) the change counts as seen, so the scan does not ask forever.
    if (embed->fileTime == recorded) embed->fileTime = fileTime;
    updateNodeSize(block);
    app.redrawNode(block);
    diagramModified = true;
}

// The first embedded diagram changed on disk that the user wants read
// again, read again; false when there is none.
bool rereadChangedEmbedded() {
    AppServices &app = appServices();
    for (uint32_t i = 0; i < listCount(globalNodes); ++i) {
        app.updateProgress(int(i));
        Node *node = nodeAt(globalNodes, i);
        if (!node || node->kind != KIND_EMBED || !node->typeRecord) continue;
        auto *embed = static_cast<EmbedRecord *>(node->typeRecord);
        // A file that is gone cannot be read again; the loaded diagram stays.
        int64_t fileTime = getFileModTime(embed->fileName);
        if (fileTime < 0 || fileTime == embed->fileTime) continue;
        if (mBox(MB_OKCANCEL, "'%s' has changed on disk, reread?", embed->fileName) != IDOK)
            continue;
        rereadEmbedded(node, embed, fileTime);
        return true;
    }
    return false;
}

} // namespace

void checkEmbeddedFiles() {
    appServices().startProgress(int(listCount(globalNodes)), "Checking embedded files");
    while (rereadChangedEmbedded()) {
    }
}
