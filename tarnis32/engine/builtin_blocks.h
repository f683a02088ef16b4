// Binds the step functions and run hooks of every built-in block family.
#pragma once

// Each family binds its catalogue rows (bindStepFunction) and installs its
// kinds' run hooks. Idempotent.
void registerArithmeticBlocks();
void registerNonlinearBlocks();
void registerDelayBlocks();
void registerIntegratorBlocks();
void registerProducerBlocks();
void registerMatrixBlocks();
void registerConsumerBlocks();
void registerRunControlBlocks(); // compounds and the blocks the run control owns

// All of the above.
void registerBuiltinBlocks();
