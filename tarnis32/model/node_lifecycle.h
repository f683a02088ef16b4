// What a block owns by its kind, made with the block and taken apart again.
#pragma once

#include "tarnis32/model/block_sizing.h" // placement and sizing of a new block
#include "tnuser.h"

void initNodeByType(Node *node, const NodeGenInfo *type);
// Removes a block (with everything inside a compound) and destroys it;
// with unregister 0 the block is only destroyed.
int deleteNode(Node *node, int unregister);
void preDestroyNode(Node *node);
void destroyNode(Node *node);
void deleteAllNodes();
void freeWart(Wart *wart);
