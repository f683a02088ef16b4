/*
 * Holds the items of a model in one flat list in the order they were added, and answers questions
 * about it by index, depth and owner. Adding an item also fills the name and pointer indexes that
 * the lookups use, while a stack of open items marks where name searches start. Port dimensions
 * are worked out per system by a queue that runs converters and pushes their results along the
 * connections. A separate walk hands out systems from the innermost outwards: beginSystemWalk,
 * then nextClosedSystem until it returns false, then nextOpenSystem until it returns false. The
 * walk and the name lookup share the depth field.
 */
#include "mdlport/framework/system_container.h"

#include <algorithm>
#include <set>

namespace mdl {

SystemContainer &SystemContainer::instance() {
    static SystemContainer container;
    return container;
}

SystemContainer::~SystemContainer() {
    clear();
}

// The container takes ownership, as clear deletes each entry, so an item must be added once only.
// Indexes are handed out in rising order, which keeps every list in byName_ sorted for the binary
// search in findItem. The name is read at this moment, and an item without one gets no name entry.
void SystemContainer::append(ModelItem *item) {
    int index = int(items_.size());
    items_.push_back(item);
    indexOf_[item] = index;
    ++totalAdded;
    if (const std::string *name = item->lookupName()) byName_[*name].push_back(index);
}

void SystemContainer::addItem(ModelItem *item) {
    append(item);
}

void SystemContainer::addOpenItem(ModelItem *item) {
    append(item);
    open_.push_back(int(items_.size()) - 1);
}

// Pushes the same index a second time, so it takes two calls of popOpenItem to leave that item.
// With nothing open it does nothing.
void SystemContainer::duplicateOpenItem() {
    if (!open_.empty()) open_.push_back(open_.back());
}

bool SystemContainer::popOpenItem() {
    if (open_.empty()) return false;
    open_.pop_back();
    return true;
}

ModelItem *SystemContainer::currentSystem() const {
    int index = openItemIndex();
    return index < 0 ? nullptr : items_[size_t(index)];
}

int SystemContainer::indexOf(const ModelItem *item) const {
    auto it = indexOf_.find(item);
    return it == indexOf_.end() ? -1 : it->second;
}

// Finds the first item of that name that was added after the innermost open item and is no deeper
// than the current depth. On failure it returns null and leaves *index unwritten.
ModelItem *SystemContainer::findItem(const std::string &name, int *index) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    const std::vector<int> &candidates = it->second;
    int top = openItemIndex();
    // With candidates 2, 5 and 9 and open item 5, the search starts at 9: the open item itself is
    // passed over.
    for (auto c = std::upper_bound(candidates.begin(), candidates.end(), top); c != candidates.end();
         ++c) {
        ModelItem *item = items_[size_t(*c)];
        if (item->depth <= depth && item->hasName(name)) {
            if (index) *index = *c;
            return item;
        }
    }
    return nullptr;
}

// Follows the owner links upwards, so an item does not count as within itself unless its links
// form a loop. The step limit ends the walk on such a loop.
bool SystemContainer::isWithin(int index, int ancestor) const {
    int i = index;
    for (size_t steps = 0; i >= 0 && i < count() && steps <= items_.size(); ++steps) {
        i = items_[size_t(i)]->owner;
        if (i == ancestor) return true;
    }
    return false;
}

// Searches from the inside out: a system starts with its own entries, any other item with those of
// its owner. The nearest entry therefore hides one of the same name further out. *where is written
// only when something is found.
WorkspaceEntry *SystemContainer::findVariable(ModelItem *item, const std::string &name,
                                              ModelItem **where) const {
    if (!item) return nullptr;
    auto *system = dynamic_cast<SystemItem *>(item);
    int index = system ? indexOf(item) : item->owner;
    if (!system && index >= 0 && index < count()) system = dynamic_cast<SystemItem *>(items_[size_t(index)]);
    // A stand-alone scope (not in the container) is searched alone.
    for (size_t steps = 0; system && steps <= items_.size() + 1; ++steps) {
        if (WorkspaceEntry *e = system->findEntry(name)) {
            if (where) *where = system;
            return e;
        }
        int up = system->owner;
        if (up < 0 || up >= count() || indexOf(system) < 0) break;
        system = dynamic_cast<SystemItem *>(items_[size_t(up)]);
    }
    return nullptr;
}

// An unknown name comes back unchanged. *global becomes true when the entry was found in a
// container item other than the first; a stand-alone scope has index -1 and gives false.
std::string SystemContainer::resolveName(ModelItem *item, const std::string &name, bool *global) const {
    ModelItem *where = nullptr;
    WorkspaceEntry *e = findVariable(item, name, &where);
    if (global) *global = e && where && indexOf(where) > 0;
    return e ? e->value : name;
}

BlockParameterDefaultsItem *SystemContainer::blockParameterDefaults(const std::string &type) const {
    if (modelVersion < 500) return nullptr;
    auto it = defaultsByType_.find(type);
    return it == defaultsByType_.end() ? nullptr : it->second;
}

void SystemContainer::setBlockParameterDefaults(const std::string &type,
                                                BlockParameterDefaultsItem *item) {
    defaultsByType_[type] = item;
}

void SystemContainer::resetAllPortDimensions() {
    for (ModelItem *item : items_) item->resetPortDimensions();
}

// Collects the indexes of the items at depth d below item s, in rising order. Deeper items are
// skipped and the first shallower one ends the scan: for depths 1, 2, 3, 2, 1 with s = 0 and d = 2
// the result is 1 and 3.
std::vector<int> SystemContainer::members(int s, int d) const {
    std::vector<int> out;
    for (int i = s + 1; i < count(); ++i) {
        int b = items_[size_t(i)]->depth;
        if (b < d) break;
        if (b == d) out.push_back(i);
    }
    return out;
}

namespace {

// Inputs that already have dimensions are kept; items that are not block converters are left
// alone.
void setEmptyInputsUnknown(ModelItem *item) {
    auto *block = dynamic_cast<BlockConverter *>(item);
    if (!block) return;
    DimensionArray &in = block->dimensions[P_IN];
    for (int i = 0; i < in.size(); ++i)
        if (!in.elementAt(i).isSet()) in.elementAt(i) = unknownDimensions;
}

// The dimension array element of a port code at one end, or null.
DimensionPair *sourceSlot(BlockConverter *b, int code) {
    // Port numbers count from 1 within their group, so PORT_LCONN + 2 means element 1 of the
    // P_LCONN array. A number outside the array gives null, and the caller then copies nothing.
    int kind, n;
    if (code == PORT_STATE) kind = P_STATE, n = 1;
    else if (code > PORT_LCONN && code < PORT_RCONN) kind = P_LCONN, n = code - PORT_LCONN;
    else if (code <= PORT_RCONN) kind = P_OUT, n = code;
    else kind = P_RCONN, n = code - PORT_RCONN;
    DimensionArray &a = b->dimensions[kind];
    return n >= 1 && n <= a.size() ? &a.elementAt(n - 1) : nullptr;
}

DimensionPair *destinationSlot(BlockConverter *b, int code) {
    int kind, n = 1;
    if (code == PORT_ENABLE) kind = P_ENABLE;
    else if (code == PORT_TRIGGER) kind = P_TRIGGER;
    else if (code == PORT_IFACTION) kind = P_IFACTION;
    else if (code > PORT_LCONN && code < PORT_RCONN) kind = P_LCONN, n = code - PORT_LCONN;
    else if (code <= PORT_RCONN) kind = P_IN, n = code;
    else kind = P_RCONN, n = code - PORT_RCONN;
    DimensionArray &a = b->dimensions[kind];
    return n >= 1 && n <= a.size() ? &a.elementAt(n - 1) : nullptr;
}

// Items that are not block converters report 0, so the limit of 9 runs never stops them; the queue
// limit in analyseSystem does.
int analysisCountOf(ModelItem *item) {
    auto *block = dynamic_cast<BlockConverter *>(item);
    return block ? block->analysisCount : 0;
}

} // namespace

// Spreads port dimensions through the members of system s at depth d. The queue is seeded from
// sources, failing that from nested systems, failing that from a single block whose inputs are
// assumed unknown. Whenever it runs dry, stuck members are forced in one at a time until none
// qualifies.
void SystemContainer::analyseSystem(int s, int d) {
    std::vector<int> m = members(s, d);
    auto usable = [this](int i) {
        ModelItem *item = items_[size_t(i)];
        if (item->queryKind(KIND_SYSTEM) || item->queryKind(KIND_NEEDS_ALL_INPUTS))
            return item->queryKind(KIND_INPUTS_COMPLETE);
        return item->queryKind(KIND_INPUTS_USABLE);
    };
    auto notBlock = [this](int i) { return items_[size_t(i)]->queryKind(KIND_NOT_A_BLOCK); };

    std::vector<int> queue;
    // Where each item last joined this system's queue; shared by the nested
    // systems' analyses, each putting back what it set.
    queuedAt_.resize(items_.size(), -1);
    std::vector<int> saved;
    // Inside this function the name append means this lambda, which queues an index, and not the
    // method that adds an item.
    auto append = [&](int i) {
        saved.push_back(queuedAt_[size_t(i)]);
        queuedAt_[size_t(i)] = int(queue.size());
        queue.push_back(i);
    };
    // Undoes the entries backwards so that an item queued twice gets its first value back. For the
    // queue 5, 7, 5 with saved values -1, -1, 0, item 5 is set to 0 and then to -1. It must be
    // declared after queue and saved, so that it is destroyed before them.
    struct Restore {
        std::vector<int> &queue, &saved, &at;
        ~Restore() {
            for (size_t k = queue.size(); k-- > 0;) at[size_t(queue[k])] = saved[k];
        }
    } restore{queue, saved, queuedAt_};
    for (int i : m)
        if (items_[size_t(i)]->queryKind(KIND_SOURCE)) append(i);
    if (queue.empty())
        for (int i : m)
            if (items_[size_t(i)]->queryKind(KIND_SYSTEM)) append(i);
    if (queue.empty())
        for (int i : m) {
            auto *block = dynamic_cast<BlockConverter *>(items_[size_t(i)]);
            if (notBlock(i) || !block || block->connections.empty()) continue;
            DimensionArray &in = block->dimensions[P_IN];
            // This overwrites inputs that are already set as well, unlike setEmptyInputsUnknown.
            for (int k = 0; k < in.size(); ++k) in.elementAt(k) = unknownDimensions;
            append(i);
            break;
        }
    if (queue.empty())
        for (int i : m) {
            ModelItem *item = items_[size_t(i)];
            if (notBlock(i) || item->queryKind(KIND_INPUTS_USABLE) || item->queryKind(KIND_SINK) ||
                analysisCountOf(item) >= 9)
                continue;
            setEmptyInputsUnknown(item);
            append(i);
            break;
        }
    if (queue.empty()) return;

    // Every member is analysed at most 9 times; this bounds a converter that
    // would not count its runs.
    size_t limit = 10 * (m.size() + 1) + queue.size();
    std::vector<int> touched, external;
    for (int i : m)
        if (items_[size_t(i)]->queryKind(KIND_EXTERNAL_SOURCE)) external.push_back(i);
    // The searches for the first stuck member of each kind go on where the
    // last one stopped; a member before that point can qualify again only
    // after it changed (its inputs written, analysed or set unknown), and
    // those are looked at first. So a long system is not scanned per pick.
    struct Search {
        size_t cursor = 0;
        std::set<size_t> changed;
    } delays, guesses;
    auto changedMember = [&](int index) {
        // The binary search relies on members returning rising indexes. An index that is not a
        // member of this system is ignored.
        auto at = std::lower_bound(m.begin(), m.end(), index);
        if (at == m.end() || *at != index) return;
        size_t pos = size_t(at - m.begin());
        for (Search *search : {&delays, &guesses})
            if (pos < search->cursor) search->changed.insert(pos);
    };
    // The cursor stays on the member it returns, so the next call tests that one again. A member
    // returned from the changed set has been erased from it, and take puts it back through
    // changedMember.
    auto pick = [&](Search &search, auto qualifies) {
        while (!search.changed.empty()) {
            size_t pos = *search.changed.begin();
            search.changed.erase(search.changed.begin());
            if (qualifies(m[pos])) return m[pos];
        }
        for (; search.cursor < m.size(); ++search.cursor)
            if (qualifies(m[search.cursor])) return m[search.cursor];
        return -1;
    };
    auto stuck = [&](int i) {
        return !notBlock(i) && !usable(i) && analysisCountOf(items_[size_t(i)]) < 9;
    };
    auto take = [&](int i) {
        setEmptyInputsUnknown(items_[size_t(i)]);
        changedMember(i);
        append(i);
    };
    for (size_t p = 0; p < queue.size() && queue.size() <= limit;) {
        int g = queue[p];
        ModelItem *item = items_[size_t(g)];
        item->analyse(g, s);
        changedMember(g);
        touched.clear();
        // Every connection is copied before any destination is tested, so a block fed by several
        // outputs of this item is judged with all of them in place. A negative destination port
        // copies nothing but still has its block looked at.
        if (auto *block = dynamic_cast<BlockConverter *>(item))
            for (const ConnectionRecord &r : block->connections) {
                if (!r.destination) continue;
                if (r.destinationPort >= 0) {
                    DimensionPair *from = sourceSlot(block, r.sourcePort);
                    DimensionPair *to = destinationSlot(r.destination, r.destinationPort);
                    if (from && to) *to = *from;
                }
                touched.push_back(r.destinationIndex);
            }
        for (int t : touched) {
            changedMember(t);
            if (t < 0 || t >= count() || !usable(t)) continue;
            ModelItem *h = items_[size_t(t)];
            if (h->queryKind(KIND_OUTPUTS_COMPLETE) || analysisCountOf(h) > 8) continue;
            // Still waiting further on in the queue, so one run will see all the new inputs. At p
            // = 3, an item queued at 5 is skipped and one last queued at 2 is queued again.
            if (queuedAt_[size_t(t)] > int(p)) continue;
            append(t);
        }
        ++p;
        if (p < queue.size()) continue;
        // Delays are the first choice for a guess, then the external sources run again, and other
        // stuck members except sinks come last.
        int next = pick(delays, [&](int i) { return stuck(i) && items_[size_t(i)]->queryKind(KIND_DELAY); });
        if (next >= 0) {
            take(next);
            continue;
        }
        for (int i : external)
            if (analysisCountOf(items_[size_t(i)]) < 9) append(i);
        if (p < queue.size()) continue;
        next = pick(guesses, [&](int i) { return stuck(i) && !items_[size_t(i)]->queryKind(KIND_SINK); });
        if (next >= 0) take(next);
    }
}

void SystemContainer::beginSystemWalk() {
    depth = 1;
    generation_.clear();
    walkStack_.clear();
    cursor_ = 0;
}

// Reports a system once an item shallower than its contents turns up. generation_ holds the items
// still in play and walkStack_ the positions in it of the systems still open; *first is the
// position of the system and *end is one past its last member.
bool SystemContainer::nextClosedSystem(int *first, int *end) {
    int &a = depth;
    for (; cursor_ < items_.size(); ++cursor_) {
        ModelItem *item = items_[cursor_];
        int b = item->depth;
        if (b == a) {
            generation_.push_back(item);
        } else if (b > a && generation_.empty()) {
            // Nothing to open: the model root comes first in a sound file.
            a = b;
            generation_.push_back(item);
        } else if (b > a) {
            a = b;
            walkStack_.push_back(int(generation_.size()) - 1);
            generation_.push_back(item);
        } else {
            if (walkStack_.empty()) {
                // Shallower than the model root: nothing encloses it.
                generation_.push_back(item);
                a = b;
                continue;
            }
            *first = walkStack_.back();
            walkStack_.pop_back();
            *end = int(generation_.size());
            // The cursor does not move on here, so the same item is examined again and can close
            // further systems. For depths 1, 3, 5, 3 the last item closes the system at position 1
            // with end 3; depth returns to 3, the contents are dropped and the system itself stays
            // as a member of its parent.
            a -= 2;
            generation_.resize(size_t(*first + 1));
            return true;
        }
    }
    // From here on cursor_ is the end position for nextOpenSystem and no longer an index into
    // items_.
    cursor_ = generation_.size();
    return false;
}

// Hands out the systems that were still open at the end of the list, innermost first. Each range
// then ends just after the system reported before it, which leaves that one's contents out of its
// parent's range.
bool SystemContainer::nextOpenSystem(int *first, int *end) {
    if (walkStack_.empty()) return false;
    *first = walkStack_.back();
    *end = int(cursor_);
    walkStack_.pop_back();
    cursor_ = size_t(*first + 1);
    return true;
}

// Deletes the items and resets the shared state, so pointers and indexes obtained earlier must not
// be used afterwards.
void SystemContainer::clear() {
    for (ModelItem *item : items_) delete item;
    items_.clear();
    open_.clear();
    byName_.clear();
    indexOf_.clear();
    defaultsByType_.clear();
    generation_.clear();
    walkStack_.clear();
    queuedAt_.clear();
    usedNames.clear();
    cursor_ = 0;
    totalAdded = 0;
    depth = 0;
    modelVersion = 0;
    defaultOrientationLeft = false;
}

} // namespace mdl
