// The block on whose behalf C and matrix expressions are evaluated: its
// inputs answer "$1", "$2" ..., its enclosing compounds scope the variable
// names the expressions use.
#pragma once

#include "tnuser.h"

// Makes block (or none) the expression block.
void setExpressionNode(Node *block);
Node *getExpressionNode();
// Input n (from 1) of the expression block; null without a block or input
// vector. An n beyond the block's inputs shows "No connector for arg ref $%d"
// and gives null.
SIGNAL *getArgRefInput(int n);
