// The model's module state around one test or benchmark: a fresh global
// block list with nothing current (and a root compound when asked), and the
// tear-down that deletes every block again.
#pragma once

#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include "platform/core/global_memory.h"

namespace modelscope {

enum class Root { None, Made };

inline void openModel(Root root = Root::None) {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    setSelection(nullptr);
    setNodeCreateMode(0);
    if (root == Root::Made) makeRootCompound();
}

// Deletes the blocks, last first, and the list; with Root::Made the root
// compound as well.
inline void closeModel(Root root = Root::None) {
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    if (root == Root::Made) {
        if (Node *node = getRootCompound()) deleteNode(node, 0);
        setRootCompound(nullptr);
    }
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
}

} // namespace modelscope
