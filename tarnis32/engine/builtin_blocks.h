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

// All of the above and the engine's other families. The 3D blocks' run
// steps live with their views, a layer up, and bind themselves through the
// same hooks (registerView3DBlocks).
void registerBuiltinBlocks();
