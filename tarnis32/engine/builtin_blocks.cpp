#include "builtin_blocks.h"

#include "blocks/plot_blocks.h"

void registerBuiltinBlocks() {
    registerArithmeticBlocks();
    registerNonlinearBlocks();
    registerDelayBlocks();
    registerIntegratorBlocks();
    registerProducerBlocks();
    registerMatrixBlocks();
    registerConsumerBlocks();
    registerRunControlBlocks();
    registerPlotBlocks();
}
