// The expression block: a C expression, the block's name text, evaluated
// on the block's behalf once per evaluation ("$1", "$2" ... name its
// inputs).
#pragma once

#include "tnuser.h"

// The step function of the expression block.
void evalExpressionBlock(Node *block);
// 1 when the interpreter's message text holds a real error: a line that is
// neither a warning nor about an undefined name.
int isCintErrorText(const char *text);
// The message of an evaluation error (the error text, the expression).
extern const char *const kExpressionErrorFormat;
// Binds the step to the catalogue's expression rows. Idempotent.
void registerExpressionBlock();
