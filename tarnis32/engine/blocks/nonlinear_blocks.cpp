#include "tarnis32/engine/blocks/nonlinear_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"

void crossDetectSave(Node *) {}
void crossDetectRestore(Node *) {}

void registerNonlinearBlocks() {}
