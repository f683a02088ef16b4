#include "tarnis32/model/node_lifecycle.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/shared_output.h"

#include <mutex>
#include <unordered_set>

namespace {

// Blocks not yet destroyed. Deleting asks here, never the record itself,
// so a stale pointer to a destroyed block is recognised without reading it.
std::unordered_set<const Node *> &liveNodes() {
    static std::unordered_set<const Node *> nodes;
    return nodes;
}

void freeTabList(List &tabs) {
    for (uint32_t i = 0; i < tabs.count; ++i)
        if (auto *wart = static_cast<Wart *>(tabs.items[i])) freeWart(wart);
    freeListItems(&tabs);
}

} // namespace

bool isLiveNode(const Node *node) { return node && liveNodes().count(node) != 0; }

void setNodeRect(Node *node, int x, int y, int width, int height) {
    node->rect.left = x;
    node->rect.top = y;
    node->rect.right = x + width;
    node->rect.bottom = y + height;
}

void initNodeByType(Node *node, const NodeGenInfo *type) {
    liveNodes().insert(node);
    node->dataType = T_DOUBLE;
    node->kind = uint8_t(type->kind);
    node->parent = getCurrentCompound();
    if (node->parent) node->flags |= node->parent->flags & NF_EMBEDDED;
    node->genInfo = type;
    createTypeRecord(node, type);

    int n = type->paramCount;
    if (n <= 0) return;
    if (type->kind == KIND_MENU_DLL) {
        node->params = static_cast<double *>(galloc(unsigned(n) * 8u));
        return;
    }
    node->params = static_cast<double *>(galloc(unsigned(2 * n) * unsigned(sizeof(double))));
    if (type->params)
        for (int i = 0; i < n; ++i) node->params[i] = node->params[n + i] = type->params[i].value;
}

void freeWart(Wart *wart) {
    // Both directions of every wire go before the tab does.
    if (wart->source) {
        removeListMember(&wart->source->fanOut, wart);
        wart->source = nullptr;
    }
    for (uint32_t i = 0; i < wart->fanOut.count; ++i)
        if (auto *input = static_cast<Wart *>(wart->fanOut.items[i])) input->source = nullptr;
    freeListItems(&wart->fanOut);
    gfreeIfSet(wart->labelText);
    gfree(wart);
}

void preDestroyNode(Node *node) {
    preDestroyTypeRecord(node);
    node->flags3 |= NF3_REMOVED;
}

void destroyNode(Node *node) {
    preDestroyNode(node);
    destroyTypeRecord(node);
    gfreeIfSet(node->params);
    node->params = nullptr;
    releaseSharedOutput(node);
    if (node->enableWart) freeWart(node->enableWart);
    freeTabList(node->inputs);
    freeTabList(node->outputs);
    freeListItems(&node->inSignals);
    gfreeIfSet(node->name);
    gfreeIfSet(node->text);
    liveNodes().erase(node);
    gfree(node);
}

int deleteNode(Node *node, int unregister) {
    if (!isLiveNode(node)) return 0;
    if (unregister) {
        if (node->kind == KIND_COMPOUND) {
            if (List *members = compoundMembers(node))
                while (members->count > 0)
                    if (Node *member = static_cast<Node *>(removeLastMember(members))) deleteNode(member, 1);
        } else if (node->kind == KIND_EMBED) {
            if (Node *root = embeddedRoot(node)) {
                static_cast<EmbedRecord *>(node->typeRecord)->root = nullptr;
                deleteNode(root, 1);
            }
        }
        if (!(node->flags2 & NF2_DETACHED)) {
            if (List *selection = getSelection()) removeListMember(selection, node);
            node->flags &= uint8_t(~NF_SELECTED);
            if (node->id != 0) {
                RmGlbNd(node);
                diagramModified = true;
            }
        }
    }
    destroyNode(node);
    return 1;
}

void deleteAllNodes() {
    if (Node *root = getRootCompound()) {
        List *members = compoundMembers(root);
        setCurrentGroup(members);
        if (members) members->count = 0;
        setCurrentCompound(root);
    }
    if (globalNodes) {
        while (globalNodes->count > 0) {
            Node *node = static_cast<Node *>(removeLastMember(globalNodes));
            if (!node) continue;
            node->flags &= uint8_t(~NF_OPEN);
            deleteNode(node, 0);
        }
    }
    diagramModified = false;
    appServices().updateStatusPane(PANE_BLOCK_COUNT);
}

// A placeholder size until the block is measured with the canvas font.
void updateNodeSize(Node *node) {
    if (node->rect.right == node->rect.left) node->rect.right = node->rect.left + 12 * 8;
    if (node->rect.bottom == node->rect.top) node->rect.bottom = node->rect.top + 16;
}
