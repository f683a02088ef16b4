// The neural-net block's weights file and run hooks. The network engine
// is absent from this system: every engine request is answered -1, so a
// written file holds its header line only and reading reports the missing
// option once per layer.
#pragma once

#include "tnuser.h"

extern const char *const kNeuralNetMissing;       // "Neural Net option not installed"
extern const char *const kNeuralNetSetupDiffers;  // the file name
extern const char *const kNeuralNetCannotOpen;    // the file name

// Reads (write 0) or writes (write 1) the weights file the block names.
void neuralNetFileIO(Node *block, int write);
// Binds the run hooks of the neural-net kind (73). Idempotent.
void registerNeuralNetBlock();
