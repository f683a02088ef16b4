#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"

bool takePulseTimeRequest(double *) { return false; }

void registerProducerBlocks() {}
