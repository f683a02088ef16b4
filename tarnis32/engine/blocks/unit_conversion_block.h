// The unitConversion block: its input in another unit of the same class.
#pragma once

#include "tnuser.h"

void unitConvertStep(Node *block);
// Binds the block's step (idempotent).
void registerUnitConversionBlock();
