// Execution ordering: turns the diagram graph into the ordered lists the run
// loop and the integrators walk. State blocks cut the graph, so loops through
// integrators and delays are legal; a loop through memoryless blocks is an
// algebraic loop and is reported.
#pragma once

#include "tnuser.h"

#include <cstdint>

// Block kinds the ordering names (the kind codes of the catalogue rows).
enum : uint8_t {
    KIND_STRIP_CHART_CODE = 2,
    KIND_COMMENT = 4,
    KIND_BEZEL = 5,
    KIND_HISTOGRAM = 6,
    KIND_IMPORT = 7,
    KIND_EXPORT = 8,
    KIND_INTEGRATOR = 9,
    KIND_LIMITED_INTEGRATOR = 10,
    KIND_RESET_INTEGRATOR = 11,
    KIND_UNKNOWN = 12,
    KIND_PARAMETER_UNKNOWN = 13,
    KIND_CONSTRAINT = 14,
    KIND_GLOBAL_CONSTRAINT = 15,
    KIND_LINE_DRAW = 18,
    KIND_BOOLEAN = 19,
    KIND_RELATIONAL = 20,
    KIND_LABEL = 21,
    KIND_UNIT_DELAY = 23,
    KIND_TIME_DELAY = 24,
    KIND_SAMPLE_HOLD = 25,
    KIND_MERGE = 26,
    KIND_TAN = 27,
    KIND_ATAN2 = 28,
    KIND_NEGATE = 29,
    KIND_RECIPROCAL = 30,
    KIND_STEP = 34,
    KIND_PULSE_TRAIN = 39,
    KIND_SUMMING_JUNCTION = 44,
    KIND_DISPLAY = 46,
    KIND_ANIMATE = 48,
    KIND_DIVIDE = 54,
    KIND_ABS = 55,
    KIND_MAP = 56,
    KIND_BUTTON = 57,
    KIND_CONST = 61,
    KIND_GAIN = 62,
    KIND_TIMES = 63, // "*"
    KIND_POW = 64,
    KIND_TRANSCENDENTAL = 65,
    KIND_MIN = 66,
    KIND_MAX = 67,
    KIND_CODE_68 = 68,
    KIND_CROSS_DETECT = 72,
    KIND_SLIDER = 74,
    KIND_TRANSFER_FUNCTION = 82,
    KIND_STATE_SPACE = 83,
    KIND_CASE = 84,
    KIND_COST = 85,
    KIND_EXPRESSION = 86,
    KIND_CODE_87 = 87,
    KIND_ERROR_BLOCK = 90,
    KIND_VSUM = 95,
    KIND_DOT_PRODUCT = 99,
    KIND_BUFFER = 102,
    KIND_UNIT_CONVERSION = 105,
    KIND_PLOT3D = 106,
    KIND_VIDEO = 108,
    KIND_DIALOG_CONSTANT = 110,
    KIND_DIALOG_TABLE = 116,
    KIND_DERIVATIVE = 121,
    KIND_SQRT = 122,
    KIND_SPECTRUM_DISPLAY = 123,
    KIND_ANIMATION3D = 129,
    KIND_EVENT_DISPLAY = 136,
};

// Ordering marks on a block, beside the mark bit (NF_MARK) and the in-error
// bit (NF_ERROR) of its first flag byte.
enum : uint8_t {
    NF2_LOOP_SEEN = 0x40, // reached again while on the walk stack
    NF2_SORTED = 0x80,    // the block's place is final
};
enum : uint8_t {
    NF3_CONST_FOLD = 0x08, // memoryless and fed by constants only
    NF3_DELAY_PATH = 0x40, // a unitDelay is being walked through its data input
};

// Plug-in block bits of its WM_TNX_CREATE answer, as its record keeps them.
bool pluginHasState(const Node *node);
bool pluginExecutesLast(const Node *node);

// ---- The lists ----------------------------------------------------------------

// The current main, sink, state and delay lists (a subsystem compound swaps
// in its own while it runs).
extern List *mainExecList;
extern List *sinkExecList;
extern List *stateList;
extern List *delayList;

extern List constExecList;     // evaluated once at run start
extern List convertNodeList;   // inserted conversion blocks; owned, deleted by the next ordering
extern List algebraicLoopList; // blocks at which an algebraic loop closed
extern List sinkNodeList;      // blocks without outputs
extern List sortRootList;      // the roots actually walked
extern List exportList;
extern List unknownList;
extern List parameterUnknownList;
extern List constraintList;
extern List globalConstraintList;
extern List timeDelayList;
extern List sampleHoldList;
extern List pulseTrainList;
extern List crossDetectList;
extern List linearBlockList; // transferFunction and stateSpace
extern List costList;
extern List bufferList;
extern List derivativeList;
extern List eventBlockList; // every plug-in block
extern List dllStateList;   // plug-in blocks with state
extern List subsystemList;  // subsystem compounds without an enclosing subsystem

// The ordering's record of a subsystem compound (a compound with its own
// time step or an enable connector), reached from the compound's record.
struct SubsystemExec {
    Node *compound;   // the compound this record belongs to
    List execList;    // its own main list
    List stateList;   // its integrators
    List delayList;   // its unitDelay members
    List timeDelayList; // its timeDelay members (also in the diagram's list)
    List nestedList;  // nested subsystem compounds
    List sinkList;    // its consuming blocks, moved here from the sink list at run start
    uint8_t grouped;  // the conditional sort has ordered its group
    uint8_t placed;   // the compound holds its place in its parent list
    uint8_t ordering; // being ordered by the conditional sort
};

// The record of a subsystem compound, or null for other blocks.
SubsystemExec *getSubsystemExec(const Node *compound);
// A compound that runs as a subsystem: its own time step or an enable tab
// (or its embedding block's); while generating code never the generated one.
bool isSubsystemCompound(const Node *compound);
// The nearest enclosing subsystem compound, or null.
Node *getParentSubsystem(const Node *node);

// ---- Ordering -------------------------------------------------------------------

// Rebuilds every list; mode 1 for a run, 0 for an evaluation, code generation
// or a renumbering. An ordering error is left for orderingFailed.
void buildExecutionOrder(int mode);
bool orderingFailed();
// Whether the last ordering found integrators (the diagram has states).
bool diagramHasStates();
// A state block reads variables, so the run start initialises the whole
// main list.
bool stateBlockReadsVariables();
// A limitedIntegrator was sorted.
bool hasLimitedIntegrator();

// Orders, then renumbers the whole diagram in execution order: the main
// list, the state list, the execute-last roots, then every other block.
int sortNodesToExecutionOrder();
// For the blocks the caller marked: binds their inputs and appends, each
// after the unmarked conversion blocks feeding it, constExecList blocks
// first, then the main list's. The length of out.
int createExecutionOrderSubGraph(List *out);

// Each installs a list and returns the previous one.
List *setMainExecList(List *list);
List *setStateList(List *list);
List *setDelayList(List *list);
// Puts the settings' times and the list pointers the ordering stored for the
// top level back.
void restoreTopLevelRunState();
// Empties every list (conversion blocks are deleted).
void clearExecutionLists();

// 0-based position in the main list of the block, or of the compound whose
// list (searched recursively) holds it, with *second the block's position in
// that innermost list (or a second position of a block found directly);
// -1 when absent, *second untouched.
int getExecOrderIndex(Node *block, int *second);
// Position in constExecList, or -1.
int getConstListIndex(Node *block);

// Inputs with a driving block.
int countConnectedInputs(Node *block);
// Integrators, unknown, unitDelay, timeDelay, transferFunction, stateSpace,
// buffer and plug-in blocks with state.
int isStateBlock(Node *block);
// May be folded into the constant list.
int isStatelessLocalBlock(Node *block);

// Forgets the sinks collected by the last ordering (blocks were deleted).
void clearSortCandidates();

// ---- Compound lists ---------------------------------------------------------------

// The conditional sort: groups the blocks of enabled and locally stepped
// compounds into the compounds' own lists.
void groupSubsystemLists();
// Appends block to the compound's own execution list.
void addToCompoundExecList(Node *compound, Node *block);
// Calls fn for each block of list, first descending into a compound's own
// execution list when it has one.
void iterateExecTree(List *list, NodeFn fn);

// ---- Marks for the code generator ---------------------------------------------------

Node *markNodeVisited(Node *block);
// Clears the mark; for a variable without a definition of its own also the
// mark of the block that writes it.
Node *clearNodeVisited(Node *block);

// ---- Code generation scope --------------------------------------------------------

bool isGeneratingCode();
bool getStopAtSubsystems();
// Set by the code generator; every run command clears both.
void setCodeGenFlags(bool generating, bool stopAtSubsystems);
// 1 when the block lies inside the compound being generated.
int isInCgScope(Node *block);
// The hidden sink block the code generator adds to the generated compound.
void setCgOutputSink(Node *sink);
Node *getCgOutputSink();
// Disconnects and deletes the hidden sink block.
void removeCgOutputSink();
// Clears a plug-in block's mark and emits its code through the generator.
void cgEmitDllBlock(Node *block);

// The identifier tokenizer of block texts: nextCgToken(text) starts on a
// text, nextCgToken(nullptr) continues; null at the end. The token stays
// valid until the next call.
const char *nextCgToken(const char *text);
void resetCgTokenizer();

// ---- Diagnostics --------------------------------------------------------------------

// Formats into a 1024-byte buffer and writes it to standard error.
void debugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One dump line: "type:name<id>(" then each input's driver, ")\n".
const char *formatNodeForDump(Node *block);

// ---- What the ordering asks of other parts of the engine --------------------------

// Each part installs its functions; unset ones answer as a diagram without
// that part would.
struct OrderingHooks {
    // Run-start initialisation of one block.
    int (*initNodeForRun)(Node *block) = nullptr;
    // Runs the diagram's start-up file.
    void (*runStartupFile)() = nullptr;
    // Simulation events to add-ons and to plug-in blocks.
    void (*broadcastAddonEvent)(int code, intptr_t a, intptr_t b) = nullptr;
    void (*broadcastBlockEvent)(int code, intptr_t arg) = nullptr;
    // The implicit solver is active for the diagram.
    bool (*implicitSolverActive)() = nullptr;
    // Linear blocks: clears the two discretisation bits; flags the block as
    // inside a loop; discretises a text-defined block; whether the output
    // depends directly on the input (null: numerator order >= denominator
    // order, unless D is all zero).
    void (*clearLinearDiscretisation)(Node *block) = nullptr;
    void (*markLinearInLoop)(Node *block) = nullptr;
    void (*discretizeLinearBlock)(Node *block) = nullptr;
    bool (*linearFeedsThrough)(Node *block) = nullptr;
    // An integrator's state index (its label may show it).
    void (*setStateIndex)(Node *block, int index) = nullptr;
    // Names the matrix language knows (keywords and matrices).
    bool (*isMatrixLanguageName)(const char *name) = nullptr;
    // Emits a plug-in block's generated code.
    void (*emitDllBlockCode)(Node *block) = nullptr;
    // Stops the run with a level (Cancel on the algebraic-loop message).
    void (*stopSimulation)(int level) = nullptr;
};
OrderingHooks &orderingHooks();

// Installs the ordering's answers into the model and the settings.
void installExecutionOrderHooks();

// The running flag (set by the ordering for a run, cleared at its end).
void setSimRunning(int running);
int isSimulationActive();
