// Goto and From tags and data-store names bound across systems: each
// converter adds an entry, the driver lets every entry resolve before the
// analysis, and the converters then name their native variables from them.
#pragma once

#include <string>
#include <vector>

namespace mdl {

class BlockConverter;

enum TagKind { TAG_GOTO, TAG_VISIBILITY, TAG_MEMORY, TAG_READ, TAG_WRITE, TAG_FROM };
// Goto visibilities and the rules that resolved an entry.
enum TagState { TAG_OPEN = 0, TAG_LOCAL = 1, TAG_GLOBAL = 2, TAG_SCOPED = 3 };

class TagEntry {
  public:
    TagEntry(TagKind kind, std::string tag, int depth, BlockConverter *owner, int state = TAG_OPEN,
             std::string variable = "");
    virtual ~TagEntry() = default;
    // Goto and data-store write entries hand their variable on; others do nothing.
    virtual void resolve();

    std::string tag;
    int depth;
    int state;
    TagKind kind;
    std::string variable;
    BlockConverter *owner;

    // The container index of the system that holds the owning block.
    int system() const;

  private:
    void resolveGoto();
    void resolveWrite();
};

class TagList {
  public:
    static TagList &instance();
    ~TagList();
    // The list owns the entry from now on (not when memory ran out).
    void add(TagEntry *entry);
    void resolveAll();
    // Deletes every entry and restarts the numbering of scoped variables.
    void clear();
    // The next number of a scoped Goto's variable (0 first in each translation).
    int nextScopedNumber() { return scopedCounter_++; }
    int count() const { return int(entries_.size()); }
    TagEntry *entry(int i) const { return entries_[size_t(i)]; }

  private:
    std::vector<TagEntry *> entries_;
    int scopedCounter_ = 0;
};

} // namespace mdl
