/*
 * Gathers the registration of the engine's block families into one call that simply runs each
 * family's own register function in turn.
 */
#include "builtin_blocks.h"

#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/engine/blocks/dialog_table_block.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/blocks/event_blocks.h"
#include "tarnis32/engine/blocks/expression_block.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/blocks/neural_net_block.h"
#include "tarnis32/engine/blocks/ole_object_block.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/blocks/unit_conversion_block.h"

// Repeating this call is harmless only as long as each function called here stays idempotent, so a
// new family's register function must be too.
void registerBuiltinBlocks() {
    registerArithmeticBlocks();
    registerNonlinearBlocks();
    registerDelayBlocks();
    registerIntegratorBlocks();
    registerProducerBlocks();
    registerMatrixBlocks();
    registerConsumerBlocks();
    registerRunControlBlocks();
    // The eight calls before this one are declared in builtin_blocks.h; from here on the
    // declarations come from the block headers included above.
    registerExpressionBlock();
    registerNeuralNetBlock();
    registerPlotBlocks();
    registerDataBlocks();
    registerDisplayBlocks();
    registerEventBlocks();
    registerLinearBlocks();
    registerUnitConversionBlock();
    registerDialogTableBlock();
    registerOleObjectBlock();
}
