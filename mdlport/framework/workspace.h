// The workspace of a system: the variables its mask script or the model's
// callbacks define, each with its value text and that text's expression.
#pragma once

#include "mdlport/framework/mexpr.h"

#include <list>
#include <string>

namespace mdl {

class ModelItem;

struct WorkspaceEntry {
    std::string name;
    std::string value;
    MExpression expression;
    // The value was parsed into the expression (a failed parse leaves no tree).
    bool parsed = false;
    // Its value was asked for (found or not), and is being worked out now:
    // variables that refer to each other end as unknown.
    bool tried = false;
    bool busy = false;
};

class WorkspaceList {
  public:
    // Replaces the value of an existing entry or appends one.
    void setEntry(const std::string &name, const std::string &value);
    bool findValue(const std::string &name, std::string &value) const;
    WorkspaceEntry *findEntry(const std::string &name);
    // Walks the entries: cursor 0 starts; false after the last.
    bool nextPair(int &cursor, std::string &name, std::string &value) const;
    void clearEntries() { entries_.clear(); }
    // Parses every value and computes its dimensions in the scope.
    void checkAll(ModelItem *scope);
    int entryCount() const { return int(entries_.size()); }

  private:
    std::list<WorkspaceEntry> entries_;
};

} // namespace mdl
