// The program-wide globals of the active diagram that the model's walkers
// read: the global block list, the compound being edited, the list new
// blocks join, the selection, the block clipboard, the collecting list of
// the compound-building interface, the compound chosen for code generation
// and the blocks added by the last paste or insertion.
#pragma once

#include "tnuser.h"

// Every block of the open diagram in creation order (id = position + 1).
extern List *globalNodes;

Node *getCurrentCompound();
void setCurrentCompound(Node *compound);
List *getCurrentGroup();
void setCurrentGroup(List *group);
List *getSelection();
void setSelection(List *selection);
List *getBlockClipboard();
void setBlockClipboard(List *clipboard);
List *getCompoundGroupList();
void setCompoundGroupList(List *group);
Node *getCodeGenCompound();
void setCodeGenCompound(Node *compound);
List *getNewNodes();
void setNewNodes(List *nodes);

// Number of steps of the current run: (end - start) / step + 1.5, truncated.
// The simulation settings install the provider; the default uses the
// defaults of a new diagram (0 to 10 by 0.1).
using RunStepCountFn = unsigned (*)();
unsigned getRunStepCount();
void setRunStepCountProvider(RunStepCountFn fn);
