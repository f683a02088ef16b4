#include "builtin_blocks.h"

void registerBuiltinBlocks() {
    registerArithmeticBlocks();
    registerNonlinearBlocks();
    registerDelayBlocks();
    registerIntegratorBlocks();
    registerProducerBlocks();
    registerMatrixBlocks();
    registerConsumerBlocks();
    registerRunControlBlocks();
}
