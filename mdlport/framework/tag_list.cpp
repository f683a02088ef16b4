/*
 * Binds tags across systems by copying variable names from the entries that send a value to those
 * that receive it. Converters add entries to one shared list; resolveAll then lets each Goto and
 * data-store write search that whole list and mark or name the matching From, visibility, memory
 * and read entries. Nesting is looked up in SystemContainer, so its items must still exist while
 * entries resolve.
 */
#include "mdlport/framework/tag_list.h"

#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"

#include <new>

namespace mdl {

namespace {

// S encloses T; a system encloses itself, so a From beside its Goto's
// visibility block is reached too.
bool encloses(int s, int t) {
    return s == t || SystemContainer::instance().isWithin(t, s);
}

// The nearest entry of kind among those with the tag, not deeper than the
// entry at depth in system, whose system encloses it; the first on a tie.
TagEntry *nearest(TagKind kind, const std::string &tag, int depth, int system) {
    // Nearness is the difference in depth: for a Goto at depth 3, enclosing entries at depths 1
    // and 2 are 2 and 1 away, so the one at depth 2 wins.
    TagList &list = TagList::instance();
    TagEntry *best = nullptr;
    for (int i = 0; i < list.count(); ++i) {
        TagEntry *e = list.entry(i);
        if (e->kind != kind || e->tag != tag || e->depth > depth || !encloses(e->system(), system)) continue;
        if (!best || depth - e->depth < depth - best->depth) best = e;
    }
    return best;
}

} // namespace

TagEntry::TagEntry(TagKind k, std::string t, int d, BlockConverter *o, int s, std::string v)
    : tag(std::move(t)), depth(d), state(s), kind(k), variable(std::move(v)), owner(o) {}

int TagEntry::system() const {
    return owner ? owner->owner : -1;
}

void TagEntry::resolve() {
    if (kind == TAG_GOTO) resolveGoto();
    else if (kind == TAG_WRITE) resolveWrite();
}

void TagEntry::resolveGoto() {
    TagList &list = TagList::instance();
    if (state == TAG_LOCAL || state == TAG_GLOBAL) {
        // Only Froms that are still open are taken, so one that an earlier Goto has bound stays
        // with it.
        for (int i = 0; i < list.count(); ++i) {
            TagEntry *f = list.entry(i);
            if (f->kind != TAG_FROM || f->state != TAG_OPEN || f->tag != tag) continue;
            if (state == TAG_LOCAL && f->system() != system()) continue;
            f->state = state;
            f->variable = variable;
        }
        return;
    }
    if (state != TAG_SCOPED) return;
    TagEntry *v = nearest(TAG_VISIBILITY, tag, depth, system());
    if (!v) return;
    v->state = TAG_SCOPED;
    v->variable = variable;
    // A From bound by an earlier scoped Goto is taken again, so the last match in list order
    // decides; local and global bindings stay.
    for (int i = 0; i < list.count(); ++i) {
        TagEntry *f = list.entry(i);
        if (f->kind != TAG_FROM || (f->state != TAG_OPEN && f->state != TAG_SCOPED) || f->tag != tag ||
            f->depth < v->depth || !encloses(v->system(), f->system()))
            continue;
        f->state = TAG_SCOPED;
        f->variable = variable;
    }
}

void TagEntry::resolveWrite() {
    TagList &list = TagList::instance();
    TagEntry *m = nearest(TAG_MEMORY, tag, depth, system());
    if (!m) return;
    m->state = TAG_SCOPED;
    m->variable = variable;
    // The state of a read entry is left open, so here too the last matching write in list order
    // gives the variable.
    for (int i = 0; i < list.count(); ++i) {
        TagEntry *r = list.entry(i);
        if (r->kind != TAG_READ || r->state != TAG_OPEN || r->tag != tag || r->depth < m->depth ||
            !encloses(m->system(), r->system()))
            continue;
        r->variable = variable;
    }
}

TagList &TagList::instance() {
    static TagList list;
    return list;
}

TagList::~TagList() {
    clear();
}

void TagList::add(TagEntry *entry) {
    try {
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 16);
        entries_.push_back(entry);
    } catch (const std::bad_alloc &) {
        // Not added: the converter still holds it.
    }
}

void TagList::resolveAll() {
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i]->resolve();
}

void TagList::clear() {
    for (TagEntry *e : entries_) delete e;
    entries_.clear();
    scopedCounter_ = 0;
}

} // namespace mdl
