// Shared state and helpers of the ordering, split over the execution_order_*
// files by stage. Internal to the engine.
#pragma once

#include "tarnis32/engine/execution_order.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ordering {

// The lists the walk and the type check fill.
extern List sortList;
extern List sinkSortList;
extern List typedMainList;
extern List typedSinkList;
extern List stateStore;
extern List delayStore;
extern List type87List;

// Block events and simulation events the ordering sends.
constexpr int kAllowUnconnectedInput = 3055; // WM_TNX_ALLOW_UNCONNECTED_INPUT
constexpr int kGetVariableRefs = 3062;       // WM_TNX_GET_VARIABLE_REFS
constexpr int kPreSimStartBlock = 3067;      // WM_TNX_PRE_SIM_START
constexpr int kPreSimStartAddon = 4026;      // TSE_PRE_SIM_START

extern OrderingHooks hooks;

extern bool orderingError;
extern bool limitedIntegratorSeen;
extern bool statesPresent;
extern bool stateReadsVariables;
extern bool simRunning;
extern bool generatingCode;
extern bool stopAtSubsystems;
extern int walkMode;
extern int stateIndexCounter;
extern Node *cgSink;

// What the ordering stored for the top level before the run.
struct TopLevelRunState {
    double startTime;
    double timeStep;
    double endTime;
    List *main;
    List *state;
    bool stored;
};
extern TopLevelRunState topLevel;

extern std::vector<SubsystemExec *> &subsystemPool;
extern size_t subsystemPoolUsed;

struct CgTokenizer {
    std::string text;
    size_t cursor = 0;
    std::string token;
};
extern CgTokenizer cgTokenizer;

// The ordering walk keeps its frames on this stack.
enum class Stage { Enter, AfterSubsystem, Inputs, AfterInput, Refs, AfterRef, Members, Done };

struct VisitFrame {
    Node *node;
    Stage stage;
    int input;           // next input to walk
    int lastInput;       // inputs 0 to lastInput
    bool subsystemVisit; // visited as the subsystem of one of its members
    Node *child;         // the driver being visited
    std::string refs;    // the text naming variables
    size_t cursor;
    uint32_t member;
};

extern std::vector<VisitFrame> visitStack;

bool isMarked(const Node *b);
void setMark(Node *b);
void clearMark(Node *b);
bool isSorted(const Node *b);
void setSorted(Node *b);
bool hasConstFold(const Node *b);
void setConstFold(Node *b, bool on);
bool hasOutputs(const Node *b);
bool isIntegratorKind(int kind);
bool isConversionBlock(const Node *b);
int debugLevel();
const char *typeNameOf(Node *b);
const char *nameOf(const Node *b);
Node *nodeAt(const List *list, uint32_t i);
void emptyList(List *list);
void add(List *list, Node *b);
void assignList(List *to, const List *from);
List &globalList();
bool isSystemVariableBlock(const Node *b);
void clearAllMarks();
CompoundRecord *compoundRecordOf(const Node *c);
Wart *compoundEnableWart(const Node *c);
Node *getIndirectInputNode(Node *b, int i);
int lastInputIndex(const Node *b);
bool anyInputDriven(Node *b);
PluginBlockRecord *pluginRecord(const Node *b);
bool linearFeedsThrough(Node *b);
double paramOf(const Node *b, int k);
std::string firstTextField(const char *text);
bool scanIdentifier(const char *text, size_t *cursor, std::string *out);
// The identifier that scanIdentifier just left at end, with the one or two
// colons written before it (":x" local, "::x" global).
std::string withScopeColons(const char *text, size_t end, const std::string &token);
void resetSubsystemPool();
SubsystemExec *attachSubsystemExec(Node *c);
// Drops the nearest-subsystem answers kept while an ordering runs: which
// compounds are subsystems has changed.
void forgetParentSubsystems();
void dumpList(const char *prefix, List *list);
void appendMain(Node *b);
void fileByKind(Node *b);
std::string variableRefText(Node *b);
Node *referencedVariable(Node *b, const std::string &token);
void collectClassifyDrivers(Node *b, std::vector<Node *> &out);
void classify(Node *root);
void emptyDataLists();
void extractDelays();
bool isExemptFromUnconnected(Node *b, int i);
std::string loopMembers(Node *closing);
void reportAlgebraicLoop(Node *b);
void reachedAgain(Node *b);
bool isRoot(Node *b);
void fileVariable(Node *b);
void pushVisit(Node *b, bool subsystemVisit);
void stepVisit();
void visit(Node *b);
void visitAsState(Node *b);
void storeTopLevelState();
bool isRunStartInitKind(const Node *b);
bool stopsSampleHoldWalk(Node *b);
void findSampleHoldLoops();
void prepareBlocks();
void markCuts();
void sortGraph();
bool orderedBefore(const void *a, const void *b);
void orderByParameter(List *list, int from);
void sizeAndCheckMatrices();
void initConstList();
void typeCheckAndFold();
List *ownerList(Node *owner);
Node *placeInSubsystem(Node *x);
void ensurePlaced(Node *sub);
bool isInGroupOf(const Node *b, const Node *compound);
Node *entryIn(Node *b, Node *owner);
void moveAfter(List *list, int from, int to);
void ensureBefore(Node *d, Node *c);
void orderEnabledCompound(Node *c);

// Every compound the ordering looks at: the diagram's, the root and the
// roots of loaded embedded diagrams.
template <typename Fn> void forEachCompound(Fn fn) {
    if (Node *root = getRootCompound()) fn(root);
    List &nodes = globalList();
    for (uint32_t i = 0; i < nodes.count; ++i) {
        Node *b = nodeAt(&nodes, i);
        if (!b) continue;
        if (b->kind == KIND_COMPOUND) fn(b);
        if (b->kind == KIND_EMBED)
            if (Node *root = embeddedRoot(b)) fn(root);
    }
}

} // namespace ordering
