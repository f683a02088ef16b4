/*
 * Converts a block's first input from one unit to another: registration binds the step to its
 * catalogue name, and each step looks up both unit rows anew before it converts.
 */
#include "tarnis32/engine/blocks/unit_conversion_block.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/unit_table.h"

void unitConvertStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    // An open input leaves the output cell unwritten and reports nothing.
    if (!in) return;
    const UnitEntry *from, *to;
    if (!unitConversionRows(block, &from, &to)) {
        // A damaged record: say so rather than convert with a wrong row.
        nodeErrMsg(block, "The unit conversion block names a unit that is not in the unit table; "
                          "choose its units again");
        return;
    }
    // Both row pointers start uninitialised, so they may be dereferenced only once the lookup has
    // succeeded.
    doubleToSignal(getOutputSignal(block, 1), convertUnits(*from, *to, signalToDouble(in)));
}

void registerUnitConversionBlock() {
    bindStepFunction("unitConversion", unitConvertStep);
}
