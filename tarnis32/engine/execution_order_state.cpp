// The lists and the state the ordering keeps between its stages.
#include "tarnis32/engine/execution_order_internal.h"

namespace ordering {

// ---- Module lists -----------------------------------------------------------

List sortList;      // the main list the walk fills
List sinkSortList;  // the sink list the walk fills
List typedMainList; // the main list after the type check
List typedSinkList;
List stateStore;
List delayStore;
List type87List;

OrderingHooks hooks;

bool orderingError = false;
bool limitedIntegratorSeen = false;
bool statesPresent = false;
bool stateReadsVariables = false;
bool simRunning = false;
bool generatingCode = false;
bool stopAtSubsystems = false;
int walkMode = 1;
int stateIndexCounter = 0;
Node *cgSink = nullptr;

TopLevelRunState topLevel{};

// Subsystem records are pooled for the life of the program: a compound's
// record pointer may outlive an ordering (copies, undo), and a pooled record
// stays valid memory whose owner field tells whether it is still that
// compound's.
// (Never destroyed, so that no pointer into it dangles at exit either.)
std::vector<SubsystemExec *> &subsystemPool = *new std::vector<SubsystemExec *>;
size_t subsystemPoolUsed = 0;

CgTokenizer cgTokenizer;

} // namespace ordering

List *mainExecList = &ordering::sortList;
List *sinkExecList = &ordering::sinkSortList;
List *stateList = &ordering::stateStore;
List *delayList = &ordering::delayStore;

List constExecList;
List convertNodeList;
List algebraicLoopList;
List sinkNodeList;
List sortRootList;
List exportList;
List unknownList;
List parameterUnknownList;
List constraintList;
List globalConstraintList;
List timeDelayList;
List sampleHoldList;
List pulseTrainList;
List crossDetectList;
List linearBlockList;
List costList;
List bufferList;
List derivativeList;
List eventBlockList;
List dllStateList;
List subsystemList;
