#include "tarnis32/engine/builtin_blocks.h"

void registerMatrixBlocks() {}
