// Every item of the model in file order, the nesting bookkeeping of the
// parsers, the dimension analysis of a system and the system walk of the
// generator.
#pragma once

#include "mdlport/framework/model_items.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace mdl {

class SystemContainer {
  public:
    static SystemContainer &instance();
    ~SystemContainer();

    // Appends (defaults items); the container owns the item from now on.
    void addItem(ModelItem *item);
    // Appends and pushes the new index as the open item (blocks, systems).
    void addOpenItem(ModelItem *item);
    void duplicateOpenItem();
    // Pops the open item; false when none is open.
    bool popOpenItem();
    int openItemIndex() const { return open_.empty() ? -1 : open_.back(); }
    int openItemCount() const { return int(open_.size()); }
    ModelItem *currentSystem() const;
    // The first item after the open item, not deeper than the current
    // depth, whose hasName(name) holds; index out the position.
    ModelItem *findItem(const std::string &name, int *index = nullptr) const;
    // True when following owners from index reaches ancestor (-1: the root's owner).
    bool isWithin(int index, int ancestor) const;
    // A workspace variable seen from item: its own system (the item itself
    // when a system) and then the systems around it; where out the system
    // that holds it. Null when not found.
    WorkspaceEntry *findVariable(ModelItem *item, const std::string &name, ModelItem **where = nullptr) const;
    // The value text of a variable, or the name itself; global out set when a
    // system other than the root holds it.
    std::string resolveName(ModelItem *item, const std::string &name, bool *global = nullptr) const;
    BlockParameterDefaultsItem *blockParameterDefaults(const std::string &type) const;
    void setBlockParameterDefaults(const std::string &type, BlockParameterDefaultsItem *item);

    void resetAllPortDimensions();
    // The worklist of dimension analysis over the members (at memberDepth)
    // of the system at systemIndex.
    void analyseSystem(int systemIndex, int memberDepth);

    void beginSystemWalk();
    bool nextClosedSystem(int *first, int *end);
    bool nextOpenSystem(int *first, int *end);
    ModelItem *generationItem(int position) const { return generation_[size_t(position)]; }

    // Deletes every item and sets everything back.
    void clear();

    int count() const { return int(items_.size()); }
    ModelItem *item(int index) const { return items_[size_t(index)]; }
    int indexOf(const ModelItem *item) const;

    int depth = 0;
    int modelVersion = 0;
    bool defaultOrientationLeft = false;
    int totalAdded = 0;
    std::vector<std::string> usedNames;

  private:
    void append(ModelItem *item);
    // The members of a system: items after s up to the first one shallower
    // than d, that have depth d.
    std::vector<int> members(int s, int d) const;

    std::vector<ModelItem *> items_;
    std::vector<int> open_;
    std::unordered_map<std::string, std::vector<int>> byName_;
    std::unordered_map<const ModelItem *, int> indexOf_;
    std::unordered_map<std::string, BlockParameterDefaultsItem *> defaultsByType_;
    std::vector<int> queuedAt_;
    std::vector<ModelItem *> generation_;
    std::vector<int> walkStack_;
    size_t cursor_ = 0;
};

} // namespace mdl
