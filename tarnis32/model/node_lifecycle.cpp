#include "tarnis32/model/matrix_size_hints.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/var_name_list.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/execution_generation.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/variables.h"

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

size_t liveNodeCount() { return liveNodes().size(); }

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
    undoForgetWart(wart);
    // Both directions of every wire go before the tab does.
    if (wart->source) {
        // Searched from the end: blocks go newest first (deleting a diagram,
        // discarding a failed read), and a driver's fan-out is in the order
        // its wires were made, so each removal is at the end rather than a
        // search through every other input the driver feeds.
        List &fanOut = wart->source->fanOut;
        for (uint32_t i = fanOut.count; i-- > 0;)
            if (fanOut.items[i] == wart) {
                removeListItemAt(&fanOut, int(i) + 1);
                break;
            }
        wart->source = nullptr;
    }
    // Through clearWartSource, so a variable written by this tab forgets it.
    for (uint32_t i = 0; i < wart->fanOut.count; ++i)
        if (auto *input = static_cast<Wart *>(wart->fanOut.items[i]))
            if (input->source == wart) clearWartSource(input);
    if (wart->window) appServices().destroyWartWindow(wart);
    forgetMatrixSize(wart);
    freeListItems(&wart->fanOut);
    gfreeIfSet(wart->labelText);
    gfree(wart);
}

void preDestroyNode(Node *node) {
    preDestroyTypeRecord(node);
    node->flags3 |= NF3_REMOVED;
}

void destroyNode(Node *node) {
    if (!isLiveNode(node)) return;
    undoForgetNode(node);
    advanceExecutionGeneration();
    // Plug-ins and requests may ask for the current block, or the reader's,
    // long after a run or a read ended on this one.
    if (executingNode == node) executingNode = nullptr;
    if (getReadNode() == node) setReadNode(nullptr);
    // The matrix test of a constant's text looks variables up from it.
    if (getExpressionNode() == node) setExpressionNode(nullptr);
    preDestroyNode(node);
    destroyTypeRecord(node);
    gfreeIfSet(node->params);
    node->params = nullptr;
    freeImageSlots(node);
    // A block's own output cell owns its matrix or text; a variable's cell
    // only copies its writer's.
    if (!(node->flags2 & NF2_SHARED_OUTPUT) && !isVariableNode(node) &&
        isMatrixType(node->output.type) && node->output.v.m) {
        gfree(node->output.v.m);
        node->output.v.m = nullptr;
    }
    if (!(node->flags2 & NF2_SHARED_OUTPUT) && !isVariableNode(node) && node->output.type == T_STRING &&
        node->output.v.s) {
        gfreeIfSet(node->output.v.s->text);
        gfree(node->output.v.s);
        node->output.v.s = nullptr;
    }
    releaseSharedOutput(node);
    if (node->enableWart) freeWart(node->enableWart);
    node->enableWart = nullptr;
    freeTabList(node->inputs);
    freeTabList(node->outputs);
    freeListItems(&node->inSignals);
    if (node->window) appServices().destroyNodeWindow(node);
    forgetVarName(node);
    forgetPendingVariable(node);
    gfreeIfSet(node->name);
    gfreeIfSet(node->text);
    liveNodes().erase(node);
    gfree(node);
}

namespace {

// A compound's members go first, each unregistered too; an embedded
// diagram block takes its loaded diagram with it.
void deleteContents(Node *node) {
    if (node->kind == KIND_COMPOUND) {
        if (List *members = compoundMembers(node))
            while (members->count > 0)
                if (Node *member = static_cast<Node *>(removeLastMember(members)))
                    deleteNode(member, 1);
    } else if (node->kind == KIND_EMBED) {
        if (Node *root = embeddedRoot(node)) {
            static_cast<EmbedRecord *>(node->typeRecord)->root = nullptr;
            deleteNode(root, 1);
        }
    }
}

void unregisterNode(Node *node) {
    if (node->flags2 & NF2_DETACHED) return;
    if (List *selection = getSelection())
        if (removeListMember(selection, node) >= 0 && selection->count == 0)
            appServices().updateEditMenu();
    node->flags &= uint8_t(~NF_SELECTED);
    if (node->id != 0) {
        RmGlbNd(node);
        diagramModified = true;
    }
}

} // namespace

int deleteNode(Node *node, int unregister) {
    if (!isLiveNode(node)) return 0;
    if (unregister) {
        appServices().eraseNodeLabel(node);
        deleteContents(node);
        appServices().eraseNodeWires(node);
        unregisterNode(node);
    }
    destroyNode(node);
    return 1;
}

void deleteAllNodes() {
    // The journal goes first, with the removed blocks only it keeps.
    clearUndoJournal();
    freeBlockClipboard();
    AppServices &app = appServices();
    app.disableAllNodeWindows();
    if (Node *root = getRootCompound()) {
        List *members = compoundMembers(root);
        setCurrentGroup(members);
        if (members) {
            // Lists promise zero slots past their count.
            for (uint32_t i = 0; i < members->count; ++i) members->items[i] = nullptr;
            members->count = 0;
        }
        setCurrentCompound(root);
    }
    if (auto clearCandidates = modelHooks().clearSortCandidates) clearCandidates();
    if (globalNodes) {
        forgetVarNamesOf(globalNodes);
        // Windows go oldest first: a parent finds the child it loses at the
        // front of its list, where the newest-first deletion below would
        // search all the others for each one.
        for (uint32_t i = 0; i < globalNodes->count; ++i)
            if (auto *node = static_cast<Node *>(globalNodes->items[i]); node && node->window)
                app.destroyNodeWindow(node);
        while (globalNodes->count > 0) {
            Node *node = static_cast<Node *>(removeLastMember(globalNodes));
            if (!node) continue;
            node->flags &= uint8_t(~NF_OPEN);
            deleteNode(node, 0);
        }
    }
    app.clearUserBlockPopup();
    app.invalidateCanvas();
    diagramModified = false;
    app.updateStatusBar();
}
