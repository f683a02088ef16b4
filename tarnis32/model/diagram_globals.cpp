/*
 * Holds the pointers shared across the active diagram behind plain getters and setters, which
 * neither copy nor free what they point to. The step count comes from an installed provider, or
 * from built-in defaults without one.
 */
#include "tarnis32/model/diagram_globals.h"

List *globalNodes = nullptr;

namespace {
Node *currentCompound = nullptr;
List *currentGroup = nullptr;
List *selection = nullptr;
List *blockClipboard = nullptr;
List *compoundGroup = nullptr;
Node *codeGenCompound = nullptr;
List *newNodes = nullptr;
RunStepCountFn runStepCountProvider = nullptr;
} // namespace

Node *getCurrentCompound() { return currentCompound; }
void setCurrentCompound(Node *compound) { currentCompound = compound; }
List *getCurrentGroup() { return currentGroup; }
void setCurrentGroup(List *group) { currentGroup = group; }
List *getSelection() { return selection; }
void setSelection(List *list) { selection = list; }
List *getBlockClipboard() { return blockClipboard; }
void setBlockClipboard(List *clipboard) { blockClipboard = clipboard; }
List *getCompoundGroupList() { return compoundGroup; }
void setCompoundGroupList(List *group) { compoundGroup = group; }
Node *getCodeGenCompound() { return codeGenCompound; }
void setCodeGenCompound(Node *compound) { codeGenCompound = compound; }
List *getNewNodes() { return newNodes; }
void setNewNodes(List *nodes) { newNodes = nodes; }

unsigned getRunStepCount() {
    if (runStepCountProvider) return runStepCountProvider();
    // (10 - 0) / 0.1 + 1.5 is 101.5, cut to 101: the hundred steps plus the starting point, with
    // the half absorbing rounding error in the division.
    return unsigned((10.0 - 0.0) / 0.1 + 1.5);
}

void setRunStepCountProvider(RunStepCountFn fn) { runStepCountProvider = fn; }
