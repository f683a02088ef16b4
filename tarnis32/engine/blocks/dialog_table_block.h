// The dialogTable block: the row chosen in its table and that row's numbers.
#pragma once

#include "tnuser.h"

// Output 1 the selected row, output k the row's number of kept column
// k - 1; nothing without a table.
void dialogTableStep(Node *block);
// Binds the step and the run-start reload (idempotent).
void registerDialogTableBlock();
