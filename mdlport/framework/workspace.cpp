/*
 * Stores a system's variables as text, in the order they were first set. setEntry records a value
 * without parsing it; checkAll later parses every value and works out its dimensions within a
 * scope.
 */
#include "mdlport/framework/workspace.h"

#include <iterator>

namespace mdl {

void WorkspaceList::setEntry(const std::string &name, const std::string &value) {
    if (WorkspaceEntry *e = findEntry(name)) {
        e->value = value;
        // The old tree and dimensions describe the old text, so they go together with the flags
        // that vouch for them.
        e->expression.clear();
        e->expression.text = value;
        e->expression.evaluatedDimensions = e->expression.analysedDimensions = emptyDimensions;
        e->parsed = e->tried = false;
        return;
    }
    WorkspaceEntry &e = entries_.emplace_back();
    e.name = name;
    e.value = value;
    e.expression.text = value;
}

bool WorkspaceList::findValue(const std::string &name, std::string &value) const {
    for (const WorkspaceEntry &e : entries_)
        if (e.name == name) {
            value = e.value;
            return true;
        }
    return false;
}

WorkspaceEntry *WorkspaceList::findEntry(const std::string &name) {
    for (WorkspaceEntry &e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

// The cursor is a position: with two entries, 0 and 1 succeed and 2 returns false.
bool WorkspaceList::nextPair(int &cursor, std::string &name, std::string &value) const {
    if (cursor < 0 || cursor >= int(entries_.size())) return false;
    const WorkspaceEntry &e = *std::next(entries_.begin(), cursor++);
    name = e.name;
    value = e.value;
    return true;
}

void WorkspaceList::checkAll(ModelItem *scope) {
    for (WorkspaceEntry &e : entries_) {
        e.parsed = true;
        e.tried = false;
        MExprParser().parse(e.value, e.expression);
        // Raised only during this entry's own computation, so a lookup that leads back here can
        // detect the cycle.
        e.busy = true;
        e.expression.evaluatedDimensions = unknownDimensions;
        e.expression.checkDimensions(scope);
        e.busy = false;
    }
}

} // namespace mdl
