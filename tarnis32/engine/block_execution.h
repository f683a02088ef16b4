// Running the execution lists block by block, the current block that error
// reports refer to, binding each block's inputs to the cells that drive them,
// and the type check that inserts conversion blocks where data types differ.
#pragma once

#include "tnuser.h"

// The step entry of a plug-in block: parameter record, inputs, outputs.
// Without signal records the inputs and outputs are arrays of doubles.
using PluginStepCall = void (*)(void *params, void *inputs, void *outputs);

// Values handed to a plug-in step without signal records: at most this many.
constexpr unsigned kPluginValueMax = 1024;

extern "C" {
// One pass over a list: each block becomes the current block and its step
// function runs. A null list does nothing.
TNAPI void executeNodeList(List *list);
// The per-block type check: conversions the block needs, then the block
// itself (unless left out, see setTypeCheckAll), are appended to out.
TNAPI void checkTypes(Node *node, List *out);
}

// As executeNodeList, but a block runs only while every enclosing compound
// is active, and a plug-in block with an IC entry runs that instead.
void executeNodeListConditional(List *list);
void executeConstList();
void executeConversionList();
void executeSingleNode(Node *node);
void executeSingleNodeConditional(Node *node);
// One block's step as executeNodeList runs it (the current block is the
// caller's to set).
void runNodeStep(Node *node);
// The end-of-step call of a block with state (a plug-in's state entry),
// whatever its compounds' activity.
void runNodeStateStep(Node *node);

// The activity test the conditional lists apply to every enclosing compound,
// the root included (the subsystem code installs it; until then every
// compound is active). Returns the previous test, null for that default.
using CompoundActivityTest = int (*)(Node *compound);
CompoundActivityTest setCompoundActivityTest(CompoundActivityTest test);

// ---- Current block ------------------------------------------------------------

// Makes node the current block (executingNode); the previous one.
Node *setCurrentBlock(Node *node);
Node *getCurrentBlock();

// Holds a block current for a scope and puts the previous one back, also
// when a panic unwinds through it.
class CurrentBlockScope {
  public:
    explicit CurrentBlockScope(Node *node) : previous(setCurrentBlock(node)) {}
    ~CurrentBlockScope() { setCurrentBlock(previous); }
    CurrentBlockScope(const CurrentBlockScope &) = delete;
    CurrentBlockScope &operator=(const CurrentBlockScope &) = delete;

  private:
    Node *previous;
};

// ---- Inputs -------------------------------------------------------------------

// Points each input of the block at the cell that drives it; an unconnected
// scalar input reads a shared constant cell (1.0 for a '*' block, else 0).
void bindNodeInputs(Node *node);
// The shared constant cells: the outputs of two hidden constant blocks made
// at start-up, or the engine's own cells while none are installed (null).
void setConstantInputBlocks(Node *zero, Node *one);
SIGNAL *getZeroInputCell();
SIGNAL *getOneInputCell();
bool isConstantInputCell(const SIGNAL *signal);
// A cell a connection drives: not missing, not one of the constant cells.
inline bool connected(const SIGNAL *cell) { return cell && !isConstantInputCell(cell); }
// The integer data types, T_INT to T_USHORT.
inline bool isIntegerType(int type) { return type >= T_INT && type <= T_USHORT; }
// The cell driving a compound's enable input; null without one. (Compounds
// bind nothing else.)
SIGNAL *getCompoundEnableSignal(const Node *compound);

// ---- Type check ---------------------------------------------------------------

// On (at start), checkTypes appends every block and checks a unitDelay's
// data input: the main and sink lists. Off, it appends only what it inserts
// for state blocks and checks a unitDelay's clock: the state and delay
// lists. Returns the previous setting.
int setTypeCheckAll(int on);
// Word length a conversion to a scaled integer takes from its source.
int signalWordLength(const SIGNAL *signal);
