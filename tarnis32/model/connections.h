// Connections between tabs and the tracing that looks through compound
// boundaries, wire positioners, variables and vector splits for the output
// that really computes a value or the input that really consumes it.
//
// A connection is the pair (input.source = output; output.fanOut holds the
// input); there is no wire record. A compound's input boundary tab has the
// outer source as source and the inner inputs in its fan-out; an output
// boundary tab has the inner output as source and the outer inputs in its
// fan-out.
#pragma once

#include "tnuser.h"

// Kinds the tracing looks through.
enum : uint8_t {
    KIND_WIRE_POSITIONER = 22,
    KIND_VEC_TO_SCALAR = 80,
    KIND_SCALAR_TO_VEC = 81,
};

extern "C" {
// Tab n of a block: n below 1 the enable tab, else the n-th input (input
// not 0) or output; null for a null block or beyond the count.
TNAPI Wart *getWart(Node *node, int n, int input);
TNAPI Wart *getInputWart(Node *node, int n);
TNAPI Wart *getOutputWart(Node *node, int n);
// Links tab fromTab of from to tab toTab of to (the first drives the
// second) without any check; a missing tab is reported and links nothing.
TNAPI void nodeConnect(Node *from, int fromTab, int fromInput, Node *to, int toTab, int toInput);
// Follows pass-through tabs forward to the first tab that is not one or
// drives nothing.
TNAPI Wart *getOutWart(Wart *wart);
// The block whose output drives input n directly, or null.
TNAPI Node *getInputNode(Node *node, int n);
// The output that really computes the value of input n (0: the enable
// tab), or null when unconnected or on a loop.
TNAPI Wart *getIndirectInputWart(Node *node, int n);
// The output feeding a tab, resolved through vector splits; null when none.
TNAPI Wart *getVecConnect(Wart *input, int element);
// The first input whose real source's block has the scratch mark equal to
// marked, or null.
TNAPI Wart *getVisitedInput(Node *node, int marked);
// The first input the block's outputs really feed (a compound: what its
// inputs feed inside) whose block has the scratch mark equal to marked.
TNAPI Wart *getVisitedOutput(Node *node, int marked);
// Reference points of the frequency analysis, which marks the blocks
// between them.
TNAPI int isLinInputRef(Wart *wart);
TNAPI int isLinOutputRef(Wart *wart);
}

// 1 when input n has a source, else 0.
int isInputConnected(Node *node, int n);

// Makes output drive input: input.source = output, the input joins the
// fan-out. A block keeping a SharedOutputRecord gets output as the record's
// driving tab; a variable also takes the output block's data type and
// becomes the definition. An earlier source is not unlinked.
void linkWarts(Wart *output, Wart *input);
// Routes the connection of an inner tab of a compound being made through
// the boundary tab that stands for it.
void rerouteThroughBoundaryTab(Wart *boundary, Wart *inner);
Wart *getWartSource(Wart *wart);
// The n-th input (1-based) the tab drives, or null.
Wart *getWartTarget(Wart *wart, unsigned n);

// Visitor of iterateAllWarts: (tab, input flag, data, 0-based index).
using WartVisitFn = int (*)(Wart *wart, int input, void *data, int index);
// Calls fn for every input, then every output, then the enable tab (input
// flag 1, index 0); the enable tab's answer, 0 without one.
int iterateAllWarts(Node *node, WartVisitFn fn, void *data);

// The real source of a connection being made; null after "Connect loop".
Wart *resolveSource(Wart *output);
// What resolveSourceWart met on its way.
struct SourceTrace {
    int embeddedCount;      // embedded diagram boundaries passed
    bool viaMatrixVariable; // passed a variable whose writer is a matrix
};
// The same walk from a source tab, stopping at subsystem boundaries while
// code is generated and at removed blocks (null).
Wart *resolveSourceWart(Wart *wart, SourceTrace *trace = nullptr);
// Neither pass-through nor a tab of a wire positioner or variable.
bool isRealSource(const Wart *wart);

// The value cell of an output tab; null for a removed block.
SIGNAL *getWartSignal(Wart *output);
// The cell that really feeds input n.
SIGNAL *getIndirectInputSignal(Node *node, int n);
// The first input the output really feeds, or null.
Wart *findDownstreamInput(Wart *output, int data);
// True when compound is the block itself or encloses it.
bool hasAncestor(const Node *node, const Node *compound);

// Flatten switch (on at start): variables are traced to their writers.
// Off, only local variables are traced, and only with the local-trace
// switch on. The element and vector switches select how vector splits are
// reported (off by default). Each setter returns the previous value.
int getFlattenCompounds();
int setFlattenCompounds(int on);
int setLocalTrace(int on);
int getTraceElementSwitch();
int setTraceElementSwitch(int on);
int getTraceVectorSwitch();
int setTraceVectorSwitch(int on);
// True when tracing follows the variable to its writer.
bool isVariableTraced(const Node *variable);
// The output tab that writes a variable (its record's driving tab), or null.
Wart *getVariableWriter(const Node *variable);

// While a run is active and the unassigned-variable warning is on, warns
// that the variable has no writer.
void warnUnassignedVariable(Node *variable);

// Accessors of the code generator.
// The output that drives a tab, traced through variables and compound
// boundaries; the tab itself when none.
Wart *getSourceWart(Wart *wart);
// The same with the generated-compound and subsystem stops switched off;
// null when none.
Wart *getSourceWartAcross(Wart *wart);
// The cell that feeds input n: an inserted conversion block's cell, else
// the cell of the output found across boundaries; null beyond the inputs.
SIGNAL *getInputSignalCell(Node *node, int n);

// Takes an input off its wire: the wire is erased, types follow, the input
// leaves its source's fan-out. 1 when it was connected.
int disconnectInput(Wart *input);
