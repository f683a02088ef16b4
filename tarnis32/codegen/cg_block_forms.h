// Inline forms of comparison, logic, selection, limit and source blocks.
#pragma once

#include "tnuser.h"

#include <vector>

// Writes the block's form; false when the kind is not one of these.
bool cgEmitBlockForm(Node *block);
// The run-time name of a kind whose name is not its text (null otherwise).
const char *cgBlockFormName(Node *block);
// The step-to-step state of a form (the delayed switch's counter and value).
void cgDeclareFormState(Node *block);
// Displays without a window: not even the statement's ";".
bool cgWritesNothing(Node *block);
// Kinds whose form assigns their own variable (limit).
bool cgNeedsFormVariable(Node *block);
// File-level temporaries the forms use ("__itmp" of the triangle wave).
void cgDeclareFileTemporaries(const std::vector<Node *> &blocks);
