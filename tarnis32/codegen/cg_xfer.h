// Transfer functions in generated code.
#pragma once

#include "tnuser.h"

#include <string>

// The tables of the transfer functions the library steps (file level).
void emitXferTables();
// Rows of "xferFunInfo0" (0: the table is not written).
int cgXferCount();
// The table of a subsystem compound's record ("xferFunInfo<id>"; null: the
// top level's), "0" without rows, and its row count.
std::string cgXferTableName(Node *compound);
int cgXferCountOf(Node *compound);
// A written transfer function's output n as the table holds it; false for
// any other block.
bool cgEmitXferOutput(Node *block, int n);
// The statement of the pass that takes a written transfer function's input
// ("simXferInline" when it feeds through, its output then at once).
bool cgEmitXferLatch(Node *block);

// A transferFunction or stateSpace block.
bool cgIsLinearBlock(Node *block);
// The statements that take the inputs of a block of several inputs or
// outputs into its row of the table; false for a block of one of each.
bool cgEmitXferPorts(Node *block, int index, bool feedsThrough);
