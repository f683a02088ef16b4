// Fixed-point and integer forms of generated code: transfer functions on
// scaled integers, merge, square root, constraint and light, and the
// integer forms of unit delays and sample-and-holds.
#pragma once

#include "tnuser.h"

#include <string>

// The types whose values generated code keeps as integers.
bool cgIsIntegerType(int type);
// "int" for a fixed-point value of up to 16 bits, "CGLONG" (the 32-bit
// integer) over 16; null for other blocks.
const char *cgFixedCType(Node *block);
// A unit delay kept in the integer list ("iDelayIC").
bool cgIsIntegerDelay(Node *block);
// "UNIT_DELAY", "IUNIT_DELAY" or "IUNIT_DELAY32"; the latch with
// "LATCH_UNIT_DELAY" between the same prefix and suffix.
std::string cgUnitDelayName(Node *block);
std::string cgUnitDelayLatchName(Node *block);
// "SAMPLE_HOLD(%d)", with "I" and "32" as for the unit delay.
std::string cgSampleHoldRef(Node *block, int index);
// Parameter 1 as the block starts a run: a fixed-point output's value as its
// scaled integer.
double cgDelayInitialValue(Node *block);

// merge, and sqrt, constraint and light with a fixed-point output: true
// when the form was written.
bool cgEmitFixedForm(Node *block);

// A transferFunction with a scaled-integer output.
bool cgIsFixedXfer(Node *block);
// The states, initial states and next state of each (file level), the
// table "xferFunInfoFx0" of the top level's and "xferFunInfoFx<id>" of
// each subsystem compound's; the top level's count.
void emitFixedXferTables();
int cgFixedXferCount();
// A subsystem compound's table ("0" without rows; null: the top level's)
// and its row count.
std::string cgFixedXferTableName(Node *compound);
int cgFixedXferCountOf(Node *compound);
// Its states, initial states and output were written.
bool cgFixedXferWritten(Node *block);
// " _Y_<id> " for a consumer; false for other blocks.
bool cgEmitFixedXferRef(Node *block);
// Its output statement in the pass (with feed-through, the next state
// first); false for other blocks.
bool cgEmitFixedXferStatement(Node *block);
// Its "static" output variable; false for other blocks.
bool cgDeclareFixedXfer(Node *block);
// After the pass, at the sample instants: the next state of the blocks
// without feed-through and every block's states moved; those the compound
// steps (null: the top level).
void emitFixedXferStates(Node *compound = nullptr);

// A scalar unitDelay, or sampleHold, of a board target: its values live in
// statics of the step function ("_delayOutBuf<id>", "_delayInBuf<id>",
// "_sampBuf<id>"). A delay always has both buffers: the derivatives, written
// after the latches, read the step's output.
bool cgIsBoardDelay(Node *block);
// A board target whose method takes stages: its statics move at the
// sample instants only.
bool cgBoardStages();
bool cgIsBoardHold(Node *block);
// Input 1 is a constant above 0: the clock is always on.
bool cgClockIsConstant(Node *block);
// The buffer's name: the delay's input or output buffer, the hold's buffer.
std::string cgBoardBufferName(Node *block, bool in);
// A value as a literal of the block's output type.
std::string cgTypedValueText(Node *block, double value);
// Their statics, starting at parameter 1 ("static <type> <name>=<value>;");
// false for other blocks.
bool cgDeclareBoardBuffers(Node *block, const char *type);
// The delay's inline form, its statement at the step's start and its latch
// at the step's end; false for other blocks.
bool cgEmitBoardDelayForm(Node *block);
bool cgEmitBoardDelayStatement(Node *block);
bool cgEmitBoardDelayLatch(Node *block);
