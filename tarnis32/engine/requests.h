// The request interface of plug-ins: tarnisRequest, tnxRequest and
// tarnisInternalRequest (declared in tnuser.h) read and change the host's
// state by numbered code. What the requests reach in layers that are not
// part of the engine (menus, the view, help, the event log, the code
// generator, the optimizer, the analysis add-on) goes through RequestHooks.
#pragma once

#include "tnuser.h"

#include <cstdint>

// Module buffers a request answers in.
enum {
    kRequestValueMax = 1024,     // doubles of the input and output buffers (34, 35)
    kRequestPathSize = 260,      // the diagram path buffer (52)
    kOptimizerSettingsSize = 16, // {double tolerance; int32 iterations; int32 runs} (20)
    kCErrorTextMax = 4096,       // the interpreter error text copied by 62
};

// The host version the analysis add-on is checked against (x 10).
enum { kHostMajorVersion = 7, kHostMinorVersion = 0 };

// Each layer installs what it owns; an unset entry gives the answer of a
// program without that layer (the result the table gives for "not
// available": 0, -1 or null; nothing done).
struct RequestHooks {
    // Blocks menu: remove an item or category popup (22), grey (42) and
    // enable (50) an item by its text.
    void (*removeBlockMenuItem)(const char *name) = nullptr;
    void (*setBlockMenuItemEnabled)(const char *text, bool enabled) = nullptr;
    // The main frame window (32).
    TnWindow (*getMainWindow)() = nullptr;
    // Linear blocks: copy each state value into its output cell (8).
    void (*updateStateOutputs)() = nullptr;
    // Implicit solver: its relaxation setting (4; unset: the default 1).
    // Optimizer: one whole simulation for the optimizer, the stop level (19).
    double (*solverRelaxation)() = nullptr;
    int (*runOptimizerSimulation)() = nullptr;
    // Run control: the pacing reference := now (44); the run seed (40).
    void (*resetRealTimeClock)() = nullptr;
    void (*setRunSeed)(uint32_t seed) = nullptr;
    // Code generator: generate (41, 1 when run), expression to C names (67),
    // the second generation mode (68).
    int (*generateCode)(const char *entryName, const char *file) = nullptr;
    const char *(*expressionToC)(Node *block, const char *text) = nullptr;
    bool (*secondCodeGenMode)() = nullptr;
    // The view: swap a block's sides (56), the scroll origin of the compound
    // shown or of the top level, x and y (63), the expression block whose
    // inputs "$1", "$2" ... denote (69), context help (73).
    void (*flipNodeHorizontal)(Node *block) = nullptr;
    void (*getScrollOrigin)(bool topLevel, int *x, int *y) = nullptr;
    void (*setExpressionBlock)(Node *block) = nullptr;
    void (*showHelp)(intptr_t command, intptr_t data) = nullptr;
    // Event log: an entry of severity "Internal" (74).
    void (*logInternalEvent)(const char *source, const char *text) = nullptr;
    // Data blocks (import, export, map): the text parsed as the block's
    // parameters, file name first (48). Unset: kept as the parameter text.
    void (*setDataBlockText)(Node *block, const char *text) = nullptr;
    // Analysis add-on: its settings record for tarnisInternalRequest 3
    // (value as given; unset: value itself, null when 0).
    intptr_t (*analysisSettings)(intptr_t value) = nullptr;
};
RequestHooks &requestHooks();

// ---- State the requests keep --------------------------------------------------------

// The solver iteration counter (codes 3 and 18 count it; the implicit
// solver sets it).
int getSolverIterationCount();
void setSolverIterationCount(int count);
// The optimizer's run counter (code 19 counts it, code 20 reports it).
int getOptimizerRunCount();
void setOptimizerRunCount(int count);
// The constraint-error vector of code 1 and the sum of its absolute values.
const double *getConstraintErrors(int *count);
double getConstraintErrorSum();
// Code 40 set the run seed (cleared by the run when it seeds anew).
bool isSeedSetByRequest();
void clearSeedSetByRequest();
// The compensator design record tarnisInternalRequest 4 kept, or 0.
intptr_t getCompensatorDesignRecord();
// The program's start-up directory (code 23); the current directory when
// the program was loaded until the application sets it.
void setStartupDirectory(const char *directory);
const char *getStartupDirectory();
