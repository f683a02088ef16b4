// Adding and removing a block's connector tabs from the editor.
#pragma once

#include "tnuser.h"

// 1 when the block has a window, is the open compound, or is an OLE object
// block that is shown: its new tabs then need windows of their own.
int hasNodeWindowOrShown(Node *block);

// The block's enable tab, made when it has none (a T_INT input kept out of
// the input list, number 0), with its window when the block has one.
Wart *addEnableWart(Node *block);
// Frees the enable tab with its wires and window and resizes the block.
void removeEnableWart(Node *block);
// Compounds and embedded diagrams only: removes the enable tab when there
// is one, else adds it.
void toggleEnableWart(Node *block);
