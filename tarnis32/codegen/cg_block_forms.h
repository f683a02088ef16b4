// Inline forms of comparison, logic, selection, limit and source blocks.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// Writes the block's form; false when the kind is not one of these.
bool cgEmitBlockForm(Node *block);
// The run-time name of a kind whose name is not its text (null otherwise).
const char *cgBlockFormName(Node *block);
// The step-to-step state of a form (the delayed switch's counter and value).
void cgDeclareFormState(Node *block);
// Displays without a window: not even the statement's ";".
bool cgWritesNothing(Node *block);
// Kinds whose form assigns their own variable (limit), and those that keep
// a state from pass to pass, computed once every pass (derivative,
// crossDetect).
bool cgNeedsFormVariable(Node *block);
// A scalar case with an unconnected data input, which keeps its last
// output when that input is selected, and the static holding it.
bool cgCaseKeepsOutput(Node *block);
std::string cgCaseLastValue(Node *block);
// Input k as the simulator reads a selector: a double truncated to an
// integer (a NaN 0); integers, scaled integers and the 0 or 1 of a
// comparison or logic block as they are.
void cgEmitIntegerOperand(Node *block, int k);
// The enable connector's test as the simulator makes it: an export's value
// (a scaled integer's real value) from 0.5 on; a compound's integer or
// scaled integer when not 0, any other value from 0.5 on.
void cgEmitEnableTest(Node *block);
// File-level temporaries the forms use ("__itmp" of the triangle wave).
void cgDeclareFileTemporaries(const std::vector<Node *> &blocks);
