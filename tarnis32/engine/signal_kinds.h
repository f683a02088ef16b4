// Which block kinds take which signal kinds, the matrix mode that follows
// wires while a diagram is edited, data-type inference before a run and the
// sizing of every matrix output before the first step.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <vector>

// The block flags a plug-in answers to its create event (TBF_*, kept whole
// in its record's create word) are declared in tnuser.h.
// The same facts as bits of the plug-in record's flag byte.
enum : uint8_t {
    PLUGIN_HAS_STATE = 0x04,
    PLUGIN_SIGNAL_RECORDS = 0x08,
    PLUGIN_AUTO_SIZE = 0x20,
};
// The block events of the type checks and the sizing (WM_TNX_SIZE_OUTPUTS,
// WM_TNX_ACCEPTS_TYPE) are declared in tnuser.h.

// Format a scaled-integer cell gets when it has no word length yet.
constexpr int kDefaultWordLength = 16;
constexpr int kDefaultRadixPoint = 10;

// ---- Kinds ------------------------------------------------------------------

// Installed as the model's acceptsMatrixInput: the block takes matrix and
// scalar inputs alike. Call the model's acceptsMatrixInput.
bool engineAcceptsMatrixInput(Node *node);
// The block computes element-wise or as a matrix operation.
bool isMatrixCapable(Node *node);
// The block accepts inputs of that data type.
bool typeAccepted(Node *node, int type);
// The type an input tab always has whatever drives it; T_NULL for none.
int fixedInputType(Wart *tab);
// 1-based number of the first input whose type propagates (2 where input 1
// is a control).
int firstPropagatingInput(const Node *node);

// ---- Data types -------------------------------------------------------------

// Merges the types driving the inputs and gives them to the block, unless
// the block refuses them (the type check then reports).
void inferNodeType(Node *node);
void setNodeInputTypes(Node *node, int type);
// What a block's picture shows of its types: its type and flags, each tab's
// type and marks, each output cell's type.
std::vector<uint32_t> drawnTypes(Node *node);
// inferNodeType for the run's type check: the block is redrawn only when
// what it shows of its types changed, so an unchanged block keeps its picture.
void inferNodeTypeRedrawingChanges(Node *node);
// Installed as the model's setNodeDataType: the block's type, every output
// tab's and every output cell's.
void engineSetNodeDataType(Node *node, int type);
// Output n (1-based): its tab and its cell take the type.
void setOutputDataType(Node *node, int n, int type);
// A cell leaving the matrix type frees its matrix; a cell entering it drops
// the value it held; a scaled cell without word length gets the default.
void setSignalType(SIGNAL *signal, int type);
// Every input tab becomes a matrix tab (flag set) or is reset.
void setInputsMatrix(Node *node, int flag);
// The block becomes a matrix block (flag set) or a scalar one again.
void setNodeMatrix(Node *node, int flag);
// Every input tab takes the type.
void setInputTypes(Node *node, int type);

// ---- Matrix mode while editing ----------------------------------------------

// Makes the block's outputs matrix outputs and its data type T_MAT_DOUBLE;
// blocks that are not matrix-capable stay as they are.
void makeNodeMatrix(Node *node);
// After a wire went: a block fed and feeding no matrix turns back into a
// scalar block; 1 when it did.
int unvectorizeNode(Node *node);
// Follows the matrix bits of the block's sources and of the input it feeds.
void inferNodeMatrixType(Node *node);
// Installed as the model's setWartMatrixMode: mode 0 scalar, 1 the tab's
// default, 2 matrix.
void engineSetWartMatrixMode(Wart *tab, int mode);

// ---- Sizing -----------------------------------------------------------------

// What the sizing reads from layers the engine does not own; an unset entry
// finds no size.
struct MatrixSizingSources {
    // Size of the matrix that field (0-based) of the block's parameter text
    // stands for; false when the field is no matrix expression.
    bool (*paramTextMatrixSize)(Node *node, int field, int *rows, int *cols) = nullptr;
    // An import block's matrix, its file loaded first when needed.
    bool (*importMatrixSize)(Node *node, int *rows, int *cols) = nullptr;
    // A DDEreceive block's reply.
    bool (*ddeReplySize)(Node *node, int *rows, int *cols) = nullptr;
    // An OLEobject block sizes its own outputs.
    void (*sizeOleObject)(Node *node) = nullptr;
    // The size an input (1-based) of a block takes whatever feeds it (a
    // world3D input: its bound field's); false when it takes any size.
    bool (*inputMatrixSize)(Node *node, int input, int *rows, int *cols) = nullptr;
};
MatrixSizingSources &matrixSizingSources();

// Pre-run sizing of one block's matrix outputs and scaled-integer formats;
// with report set a matrix output of unknown size is reported and made 1x1.
void sizeNodeMatrices(Node *node, int report);
// A scaled-integer output takes its format by the block's rule (limit, -X,
// abs, unitDelay, sampleHold from their data input; merge, case, sqrt).
void sizeScaledFormat(Node *node);
// The cell holds a rows x cols matrix (its own one re-declared).
void declareSignalMatrix(SIGNAL *signal, int rows, int cols);
// Installed as the model's sizeSignalMatrix: sizes a missing matrix through
// the cell's owner.
void sizeSignalMatrix(SIGNAL *signal);
