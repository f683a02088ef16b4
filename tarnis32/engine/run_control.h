// Running a diagram: the Go, Single Step and Continue commands, the run loop
// that advances simulated time inside them, stopping, the run-start
// initialisation of the blocks and the run-state queries blocks and plug-ins
// make.
#pragma once
#include "tnuser.h"

#include <cstdint>

extern "C" {
// Raises the stop level (never lowers it): 1 ends this run, 2 and more end
// a multi-run too.
TNAPI void stopSimulation(int level);
TNAPI void getSimTime(double *out);
TNAPI void getSimTimeStep(double *out);
}

int getStopLevel();
int isSingleStepping();
// The step a block runs with: its enclosing subsystem's local step, else the
// step in use.
double getNodeTimeStep(Node *block);

// One evaluation pass of the main list, with the pending delay updates.
void runEvaluationPass();
// The next sample instant of the running loop.
double getNextSampleTime();
// The last run command got as far as stepping (no refusal, no Cancel).
bool lastRunStarted();
// 1 in the sample instants in which displays refresh.
int isDisplayUpdateDue();
// The implicit solver is solving (latches and delay updates wait).
bool isImplicitSolving();

// Full run-start initialisation of one block; the result of the activity
// test of its enclosing compounds.
int initNodeForRun(Node *block);

// ---- Commands ---------------------------------------------------------------

// Go: a run from the start time (a checkpointed diagram asks first).
void startSimulation();
// One whole run from the start time for the optimizer, $runCount := the
// optimizer's run counter; no checkpoint question, no exit afterwards. The
// stop level it ended with.
int runWholeSimulationForOptimizer(int runCount);
// Single Step: one sample instant; at the end time it starts again.
void stepSimulation();
// Continue: goes on one step after a stopped run ("Simulation was not
// stopped" otherwise).
void continueSimulation();
// Evaluates the diagram once from a block's menu; outside a run the
// consuming blocks get their end calls.
void evaluateFromBlock(Node *block);
void stepFromBlock(Node *block);
// Reset: back to the start time, matrix modes inferred again.
void vectorizeDiagram();
// Initial conditions := current outputs (Snap States); := 0 (Reset States);
// checkpoint states := current outputs (saving checkpoints).
void snapStates();
void resetStates();
void checkpointStates();
// A panic or an exception ended the run (only while a run is active).
void abortSimulation();
// A new diagram has no stopped run to continue or step: the stop level, a
// pending stop and single stepping are cleared. Nothing while a run is active.
void forgetStoppedRun();

// $lastPass and the loop's last-pass byte.
void setLastPassByte(int value);
int getLastPassByte();
// The 24-character calendar time of the start of the last fresh run.
const char *getRunStartTimeText();
// Wall-clock seconds of the last run.
int getElapsedRunSeconds();

// ---- Real time ------------------------------------------------------------------

void enterRealTimeMode();
void leaveRealTimeMode();
// Clock ticks per simulated second (the clock's rate over the settings'
// real-time scale).
double getRealTimeTicksPerSec();
double getRealTimeTickPeriod();
double readRealTimeClock();
double readRealTimeMs();

// ---- Messages during a run -----------------------------------------------------

// Handles one pending user-interface message: 1 when one was dispatched, 0
// when none was pending or it was consumed. Does real work at most every
// few milliseconds of wall time; in between it answers 0 at once.
int pumpSimMessages();
// The same without the time check (dispatch until nothing is pending).
int pumpSimMessagesNow();

// Bits of AppOptions the run reads (set from the command line).
enum : uint32_t {
    AO_RUN_AT_START = 0x08,
    AO_NO_END_MESSAGE = 0x10,
    AO_EXIT_AFTER_RUN = 0x20,
    AO_OPTIMIZE = 0x40,
};

// Events of the run to plug-in blocks and add-on libraries.
enum {
    WM_TNX_STOP_SIM_CODE = 3027,
    WM_TNX_SNAP_STATES_CODE = 3031,
    WM_TNX_CHECKPOINT_STATES_CODE = 3032,
    WM_TNX_SIM_RESTART_CODE = 3051,
    WM_TNX_SIM_CONTINUE_CODE = 3052,
    WM_TNX_PRE_SIM_START_CODE = 3067,
    WM_TNX_POST_SIM_START_CODE = 3072,
    TSE_TIME_STEP_CODE = 4025,
    TSE_PRE_SIM_START_CODE = 4026,
    TSE_POST_SIM_START_CODE = 4027,
    TSE_POST_SIM_STOP_CODE = 4028,
    TSE_SIM_CONTINUE_CODE = 4029,
};

// What the run asks of the layers above it: the user interface (message
// pump, menus, time displays, checkpoint saves, the control panel) and the
// plug-in and add-on registry (event broadcasts). Unset entries answer as a
// batch run without plug-ins: nothing pending, nothing shown, nobody told.
struct RunControlHooks {
    // One pending user-interface message: 1 dispatched, 0 none or consumed.
    // The interface turns F4, F5 and quit requests into stopSimulation(2)
    // itself (and posts a quit request again after the run).
    int (*pumpMessage)() = nullptr;
    void (*broadcastAddonEvent)(int code, intptr_t a, intptr_t b) = nullptr;
    void (*broadcastBlockEvent)(int code, intptr_t arg) = nullptr;
    void (*broadcastBlockParamEvent)(int code, intptr_t arg) = nullptr;
    bool (*addonEventsRegistered)() = nullptr;
    // Menus greyed during a run, Close disabled and enabled again.
    void (*enableMenusForRun)(int running) = nullptr;
    void (*disableCloseDuringRun)() = nullptr;
    void (*enableCloseAfterRun)() = nullptr;
    // The time displays and the control panel.
    void (*updateSimTimeDisplay)() = nullptr;
    bool (*controlPanelOpen)() = nullptr;
    void (*refreshControlPanel)() = nullptr;
    // File Save of the diagram (checkpoints) and File Exit after the run.
    void (*sendSaveCommand)() = nullptr;
    void (*postFileExit)() = nullptr;
    // The block flashes when evaluated from its menu.
    void (*flashNode)(Node *block) = nullptr;
    // An optimization runs (the optimizer library) and is told of stops.
    bool (*optimizationRunning)() = nullptr;
    void (*notifyOptimizerStop)() = nullptr;
};
RunControlHooks &runControlHooks();

void runBroadcastAddonEvent(int code, intptr_t a, intptr_t b);
void runBroadcastBlockEvent(int code, intptr_t arg);
void runBroadcastBlockParamEvent(int code, intptr_t arg);

// Counts the fresh starts of a run (Go): a block that one start initialises
// from several lists (the execution order's constants, then the run's
// lists) can tell whether it was started in this one already.
unsigned getRunStartSerial();
// A start of the blocks that is not a run (code generation): data blocks
// load their files again as at a run start.
void advanceRunStartSerial();
