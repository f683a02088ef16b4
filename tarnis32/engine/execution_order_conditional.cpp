// Conditional sort: places enabled and locally stepped compounds and their
// members in the owning lists.
#include "tarnis32/engine/execution_order_internal.h"

namespace ordering {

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

} // namespace ordering
