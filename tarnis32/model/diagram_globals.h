// The program-wide globals of the active diagram that the model's walkers
// read: the global block list, the compound being edited, the list new
// blocks join, the selection and the block clipboard.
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

// Number of steps of the current run: (end - start) / step + 1.5, truncated.
// The simulation settings install the provider; the default uses the
// defaults of a new diagram (0 to 10 by 0.1).
using RunStepCountFn = unsigned (*)();
unsigned getRunStepCount();
void setRunStepCountProvider(RunStepCountFn fn);
