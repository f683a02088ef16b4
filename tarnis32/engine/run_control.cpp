/*
 * Takes a simulation from start to end. Each entry point (start, step, continue, the optimizer's
 * whole run) sets the clock and the stop state, rebuilds the execution order and enters one loop.
 * A round of that loop evaluates the blocks, serves the sinks at sample instants, integrates the
 * states, steps the subsystem compounds, advances the time and, in real-time mode, waits for the
 * clock. A stop does not cut a step short: it sets a level that the loop tests before the next
 * round, while an abort cleans up on its own because it leaves by unwinding. All this state is
 * kept once per program, so only one run can exist at a time.
 */
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/step_trace.h"
#include "tarnis32/engine/batch_run.h"

#include "platform/core/clock.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/rtio_services.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

// An entry may be null while its layer is absent, so each use tests the entry before the call.
RunControlHooks runHooks;

// ---- Run state ------------------------------------------------------------------

int stopLevel = 0;
// A stop asked for in real-time mode waits here until the top of the next step; in other runs it
// goes straight to stopLevel.
int pendingStop = 0;
// While set, the sample instant raises stopLevel to 1, which ends the loop after one sample, and
// the end of the loop leaves the blocks unfinished so that the run can go on.
bool singleStep = false;
// Changes with startSimulation and advanceRunStartSerial only; stepping, continuing and optimizer
// runs leave it as it is.
unsigned runStartSerial = 0;
// Written through setLastPassByte, which passes the same value to setLastPass, so that the two
// stay equal.
int lastPassByte = 0;
int displaysDue = 0;
// The next instant at which the sinks run. With an adaptive method currentTime may take several
// smaller steps before it gets there.
double nextSampleTime = 0;
// Real seconds of the run. It survives a stop, so that a continued run can add to it.
int elapsedSeconds = 0;
int wallStart = 0;
char runStartText[32] = "";
IntegratorFn runIntegrator = nullptr;
// The matrix index base before the loop set its own; put back at the end
// of the loop and after an abort, which leaves the loop by unwinding.
int savedIndexBase = 0;
bool indexBaseHeld = false;
// Stays false when the time settings were refused or the user declined the restart.
bool runStarted = false;
// The sink list as the run started, for the start and end calls.
List sinkCopy{};

// Real time.
double ticksPerSec = 1000;
double msFactor = 1;
double clockReference = 0;
double msReference = 0;
bool boardPaced = false;
// Lets leaveRealTimeMode be called without a matching enter, as happens when a checkpoint restart
// is declined.
bool realTimeEntered = false;

// The pump does real work at most this often.
constexpr int64_t kPumpIntervalMs = 5;
// Starts one interval below zero, so that the first call pumps even if the clock still reads 0.
int64_t lastPumpMs = -kPumpIntervalMs;

// The seed of the current run and the pacing reference of the step loop;
// requests may replace either while a run goes on.
unsigned runSeed = 0;
// The clock reading at which the current step is due, in the unit of readPacingClock.
double pacingReference = 0;

// End limit: rounding of k x step must not lose the last instant.
constexpr double kEndLimitFactor = 1.00000000000001;

Node *nodeAt(const List *list, uint32_t i) { return static_cast<Node *>(list->items[i]); }

// Accepts a null list and skips null entries. The count is read again on every turn, so a callback
// that changes the list changes the walk.
void forEach(const List *list, void (*fn)(Node *)) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = nodeAt(list, i)) fn(b);
}

bool optimizationRunning() { return runHooks.optimizationRunning && runHooks.optimizationRunning(); }

void updateTimeDisplay() {
    if (runHooks.updateSimTimeDisplay) runHooks.updateSimTimeDisplay();
}

void enableMenus(int running) {
    if (runHooks.enableMenusForRun) runHooks.enableMenusForRun(running);
}

int tickSecondsNow() {
    updateTickSeconds();
    return getTickSeconds(nullptr);
}


// The integrator limit and latch steps of the evaluation pass.
void latchDelays() {
    // The extra evaluation has to come before the latches, so that the delays take their inputs
    // after it. Clearing the flag limits it to one extra pass.
    if (getReEvaluateFlag()) {
        executeNodeList(mainExecList);
        setReEvaluateFlag(false);
    }
    forEach(delayList, unitDelayLatch);
}

// Prepares a reference for each of the two clocks; getRealTimeReference picks one later. If the
// step is no longer than a clock tick, the millisecond one is moved back by the simulated time
// already covered: at 1000 ticks per second and 2 s after the start, by 2000.
void initRealTimeReference(double offset) {
    clockReference = readRealTimeClock() + offset;
    if (getRealTimeTickPeriod() >= simSettings.timeStep)
        msReference = offset + readRealTimeMs() -
                      ticksPerSec * (simSettings.currentTime - simSettings.startTime);
    else
        msReference = offset + readRealTimeMs();
}

// The test must match the one in readPacingClock, otherwise the reference and the clock would be
// compared in different units.
double getRealTimeReference() { return ticksPerSec > 1000 ? clockReference : msReference; }

// The clock the pacing reference is kept in.
double readPacingClock() { return ticksPerSec > 1000 ? readRealTimeClock() : readRealTimeMs(); }

// Waits until the clock reaches the reference, pumping messages; sleeps
// briefly while more than a millisecond is left, so that pacing never keeps
// a processor busy for the whole wait.
void paceTo(double reference) {
    // Converts the distance to the reference into milliseconds for the sleep. With a clock of 1e9
    // ticks per second and a real-time factor of 1 this is 1e6; the millisecond clock needs no
    // conversion.
    double ticksPerMs = ticksPerSec > 1000 ? ticksPerSec * 0.001 : 1.0;
    for (;;) {
        double now = readPacingClock();
        // A batch run's signal ends the wait: the step loop stops after it.
        if (now >= reference || stopLevel || pendingStop || pendingStopSignal()) return;
        // Getting here means that the step finished ahead of its time, so an overrun noted earlier
        // no longer holds.
        simSettings.realTimeOverrun = 0;
        pumpSimMessages();
        double leftMs = (reference - now) / ticksPerMs;
        // With 3 ms left it sleeps 1 ms, with 1.5 ms left 0.5 ms. Within the last millisecond it
        // polls without sleeping, because a sleep could overshoot the reference.
        if (leftMs > 1.0) sleepMs(leftMs > 2.0 ? 1.0 : leftMs - 1.0);
    }
}

// The time delay list also holds blocks that move with their compound; shifting those here would
// move them at the wrong rate.
void shiftTopLevelTimeDelay(Node *block) {
    if (!movesWithItsCompound(block)) timeDelayShift(block);
}

// A block that moves with its compound only has its inputs taken here; its update is left to the
// compound.
void updateTopLevelLinearBlock(Node *block) {
    if (!movesWithItsCompound(block))
        linearUpdate(block);
    else
        takeCompoundLinearInputs(block);
}

// Subsystem compounds step at their own rate after the integration.
void stepSubsystems(const List *list, double stepInUse) {
    // Walks the compounds recursively. The nested ones are reached only through an active parent,
    // and the marks hasRun and consumed are cleared at the end for the next step.
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *c = nodeAt(list, i);
        SubsystemExec *rec = getSubsystemExec(c);
        CompoundRunState &state = compoundRunState(c);
        // Such a compound gets no pass and no local time advance here; only the compounds inside
        // it are stepped.
        if (state.flags1 & CRS1_INIT_EACH_ACTIVATION) {
            if (rec && (state.flags0 & CRS0_ACTIVE)) stepSubsystems(&rec->nestedList, stepInUse);
            continue;
        }
        // Gives a pass to a compound that has not run yet and whose local time falls inside this
        // step. The factor keeps a time that equals the step's end, apart from rounding, out of
        // it: at time 1 with step 0.01 the limit is 1.009999999, so a compound at 1.005 runs and
        // one at 1.01 waits.
        if (compoundHasOwnStep(c) && !state.hasRun &&
            state.localTime < simSettings.currentTime * 0.999999999 + stepInUse) {
            double saved = simSettings.currentTime;
            // The compound is evaluated at its own local time. The global time must be put back
            // before the next compound is looked at, since the test above compares with it.
            simSettings.currentTime = state.localTime;
            armCompoundConsumers(true, saved);
            compoundStep(c);
            armCompoundConsumers(false, 0);
            simSettings.currentTime = saved;
        }
        // The compounds inside run with its passes only: while it is off
        // they are not stepped, and what they last answered is not theirs
        // for this step.
        if (rec && (state.flags0 & CRS0_ACTIVE)) stepSubsystems(&rec->nestedList, stepInUse);
        // The local time moves only after the nested compounds were stepped, and only while the
        // compound is on; a compound that is off keeps its time.
        if (state.flags0 & CRS0_ACTIVE) {
            state.localTime += state.localStepInUse;
            // Those that did not run with its pass.
            if (rec && !state.consumed) executeNodeList(&rec->sinkList);
            compoundAfterConsumers(c);
        }
        state.consumed = false;
        state.hasRun = false;
    }
}

// Shared by the normal end, the abort and a declined restart. wallStart was moved back by the
// seconds of earlier parts, so the difference covers the whole run and not just the part since the
// last continue.
void endSimulationRun() {
    closeRunTrace();
    if (runHooks.enableCloseAfterRun) runHooks.enableCloseAfterRun();
    RTShutDown();
    elapsedSeconds = tickSecondsNow() - wallStart;
    setSimRunning(0);
    enableMenus(0);
    leaveRealTimeMode();
    beep(0);
}

void recordRunStartTime() {
    std::time_t now = std::time(nullptr);
    char buffer[64];
    std::tm local{};
    localtime_r(&now, &local);
    // The calendar text without its line end.
    std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &local);
    // The text is 24 characters long in the C locale, because %e pads the day with a blank, and so
    // fits the buffer with its terminator.
    std::snprintf(runStartText, sizeof runStartText, "%.24s", buffer);
}

// The diagram's directory becomes the current one, so that its files are
// found by relative names.
void enterDiagramDirectory() {
    const char *dir = appServices().getDiagramDir();
    if (!dir || !dir[0]) return;
    std::error_code error;
    // The error_code form does not throw: if the directory cannot be entered, the current one
    // stays and the run goes on.
    std::filesystem::current_path(dir, error);
}

// Time settings a run cannot keep: the message saying why, else null.
const char *refusedTimeSettings(char *text, size_t size) {
    // The caller must have ruled out a step of 0, since the step is a divisor below. The finite
    // test comes first because the later comparisons mean nothing with NaN or infinity.
    const SimSettings &s = simSettings;
    // Only the size of the step counts here; the loop turns a negative step around itself.
    double start = s.startTime, end = s.endTime, step = std::fabs(s.timeStep);
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(s.timeStep)) {
        std::snprintf(text, size,
                      "Time settings must be finite numbers (start %g, end %g, step %g)", start,
                      end, s.timeStep);
        return text;
    }
    // Equal times are accepted and give a run of a single instant.
    if (end < start) {
        std::snprintf(text, size, "End time %g is before start time %g", end, start);
        return text;
    }
    // The steps are counted in a double: beyond 2^53 of them, or a step
    // lost against the times, the run never reaches its end.
    if ((end - start) / step > 9007199254740992.0 || start + step == start ||
        end - step == end) {
        // For example, a start time of 1e16 with step 0.5 ends up here: doubles of that size lie 2
        // apart, so the sum rounds back to the start time and the clock would stand still.
        std::snprintf(text, size, "Time step %g cannot reach end time %g from start time %g",
                      s.timeStep, end, start);
        return text;
    }
    // Written as a negated test so that NaN is refused too, as no comparison with it is true. The
    // factor does not matter outside real-time mode.
    if (s.realTimeMode && !(s.realTimeScale > 0 && std::isfinite(s.realTimeScale))) {
        std::snprintf(text, size, "Real-time factor %g must be a positive number",
                      s.realTimeScale);
        return text;
    }
    return nullptr;
}

// t0 selects the kind of entry: the start time, or any time in a checkpointed diagram, initialises
// the blocks, while another time continues from the states they hold. The execution order must
// have been built before the call.
void runSimulationLoop(double t0) {
    // 1. Set-up.
    int previousBase = matSetIndexBase(0);
    // Copied out of the local variable because abortSimulation needs it after this function was
    // left by unwinding.
    savedIndexBase = previousBase;
    indexBaseHeld = true;
    int method = simSettings.integrationMethod;
    // The range test relies on the order of the method constants: every method from METHOD_RK2 to
    // METHOD_BULIRSCH_STOER gets the half step, but only if the diagram has states to integrate.
    bool halfStep = diagramHasStates() && method >= METHOD_RK2 && method <= METHOD_BULIRSCH_STOER;
    bool adaptive = method == METHOD_ADAPTIVE_RK5 || method == METHOD_BULIRSCH_STOER;
    // A step of 0 is sorted out before refusedTimeSettings is called, which divides by it.
    runStarted = simSettings.timeStep != 0;
    char refused[300];
    const char *why = runStarted ? refusedTimeSettings(refused, sizeof refused) : nullptr;
    if (why) runStarted = false;
    if (!runStarted) {
        winMsg("%s", why ? why : "Need non-zero time step");
        // The program is left as before the run.
        setSimRunning(0);
        enableMenus(0);
        matSetIndexBase(previousBase);
        indexBaseHeld = false;
        return;
    }
    // A mark left from before would make the first step latch the delays as if this run's
    // initialisation had evaluated them.
    setUnitDelaySampled(false);
    runIntegrator = selectIntegrator();
    setSimRunning(1);
    if (runHooks.disableCloseDuringRun) runHooks.disableCloseDuringRun();
    stopLevel = 0;
    enableMenus(1);
    enterRealTimeMode();
    enterDiagramDirectory();
    // Copied before the sinks are moved into their subsystems, so that the start and end calls
    // still reach those that leave the main list.
    copyList(&sinkCopy, sinkExecList);
    moveSinksIntoSubsystems();
    moveSolverBlocksIntoSubsystems();
    runSeed = unsigned(int64_t(simSettings.randomSeed));
    // An end time of 10 gives a limit of 10.0000000000001, so a last instant that rounding puts
    // just above 10 still runs.
    double endLimit = simSettings.endTime * kEndLimitFactor;
    if (simSettings.timeStep < 0 && simSettings.startTime < simSettings.endTime)
        simSettings.timeStep = -simSettings.timeStep;
    bool endPassed = false;
    bool boardConfigured = false;

    // 2. One outer pass per run of a multi-run.
    for (;;) {
        // The count is a double, so it is compared with a value halfway between 1 and 2. From the
        // second run on, the seed is drawn from the random generator instead of the settings.
        bool firstRun = getSysVarValue(SYSVAR_RUN_COUNT) < 1.5;
        if (!firstRun) runSeed = mtRandom();
        setLastPassByte(0);
        startIntegration(t0);
        nextSampleTime = t0;
        double stepInUse = simSettings.timeStep;
        // Keeps the nominal step, because timeStep is halved during evaluation and can be changed
        // by an adaptive method. The loop's end and abortSimulation restore timeStep from it.
        simSettings.stepInUse = stepInUse;
        simSettings.integStage = 0;
        simSettings.maxAdaptiveStep = simSettings.timeStep;
        // Has to come before the uses of getRealTimeTickPeriod below, which divides by the value
        // stored here.
        ticksPerSec = getRealTimeTicksPerSec();
        wallStart = tickSecondsNow();
        // boardPaced comes from the last RTStartUp call; as that returns 0 here, real-time mode
        // alone decides.
        bool pacingOn =
            simSettings.realTimeMode && !(boardPaced && stepInUse <= getRealTimeTickPeriod());

        checkImplicitSolver();
        // Drains the queue with the unthrottled pump. pumpSimMessages would answer 0 within its 5
        // ms interval and end the loop with messages still waiting.
        while (pumpSimMessagesNow()) {
        }
        // A linearization left the linear blocks in analyze mode.
        setAnalyzeMode(0);
        int nextWallSecond = tickSecondsNow() + 1;
        initRealTimeReference(0);

        // Read now because the flag is cleared at the end of the pass. A checkpointed diagram
        // starts afresh, but at t0 and not at the start time.
        bool checkpointed = simSettings.checkpointed != 0;
        if (t0 == simSettings.startTime || checkpointed) {
            // 3. Fresh start.
            setSysVarValue(getSysVarNode(SYSVAR_TIME_START), simSettings.startTime);
            setSysVarValue(getSysVarNode(SYSVAR_TIME_END), simSettings.endTime);
            resetImplicitSolver();
            elapsedSeconds = 0;
            simSettings.currentTime = checkpointed ? t0 : simSettings.startTime;
            recordRunStartTime();
            // Set before the blocks are initialised, so that they already see a first pass.
            setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), 1.0);
            simSettings.firstPass = 1;
            forEach(&sinkCopy, eventDisplayRunStart);
            // A later run of a series that retains its states only reseeds the generator and
            // reinitialises the blocks. The full initialisation and the board set-up are skipped,
            // and boardConfigured keeps its answer from the earlier run.
            if (!firstRun && !checkpointed && simSettings.retainState) {
                runBroadcastBlockEvent(WM_TNX_SIM_RESTART_CODE, 0);
                mtSeed(runSeed);
                setSysVarValue(getSysVarNode(SYSVAR_RANDOM_SEED), double(runSeed));
                forEach(delayList, reinitNodeForRerun);
                forEach(&timeDelayList, reinitNodeForRerun);
                forEach(&linearBlockList, reinitNodeForRerun);
                forEach(&constExecList, reinitNodeForRerun);
                forEach(mainExecList, reinitNodeForRerun);
                executeNodeListConditional(mainExecList);
                executeConstList();
            } else {
                boardConfigured = RTPreConfig() != 0;
                initBlocksForRun(runSeed);
            }
            forEach(&sinkCopy, [](Node *b) { initNodeForRun(b); });
            RtRunRecord start{};
            // The flag is 1 only in real-time mode with a step shorter than one clock tick.
            start.flags = simSettings.realTimeMode && stepInUse < getRealTimeTickPeriod() ? 1 : 0;
            start.timeStep = stepInUse;
            if (boardConfigured) boardPaced = RTStartUp(&start) == 1;
            int runCount = getRunCount();
            runBroadcastBlockEvent(WM_TNX_POST_SIM_START_CODE, runCount);
            runBroadcastAddonEvent(TSE_POST_SIM_START_CODE, 0, runCount);
        } else {
            // 4. Continuing.
            runBroadcastBlockEvent(WM_TNX_SIM_CONTINUE_CODE, 0);
            runBroadcastAddonEvent(TSE_SIM_CONTINUE_CODE, 1, 0);
            forEach(&sinkCopy, resumeNodeForContinue);
        }

        // 5.
        while (pumpSimMessagesNow()) {
        }
        // After a stop at 30 elapsed seconds the start moves back by 30, so the pause is left out
        // and the total carries on. A fresh start subtracts 0.
        wallStart -= elapsedSeconds;
        // The reference was read before the blocks were initialised, so a long start-up counts as
        // lag and the first steps run without waiting until they have caught up.
        pacingReference = getRealTimeReference();
        simSettings.nextCheckpointTime = simSettings.checkpointInterval + simSettings.currentTime;

        // 6. The step loop.
        bool leftAtLastPass = false;
        long sampleCounter = 0;
        // If the ordering failed no step is taken, yet the end sequence below still runs and frees
        // the menus.
        if (!orderingFailed()) {
            while (simSettings.currentTime <= endLimit && stopLevel == 0) {
                // Marks the instant after which no full step fits. With end time 1 and step 0.3
                // that is 0.9, since 1.2 lies beyond the limit.
                if (endLimit < simSettings.currentTime + simSettings.timeStep) setLastPassByte(1);
                if ((simSettings.realTimeFlags & RTF_CHECKPOINT) &&
                    simSettings.nextCheckpointTime <= simSettings.currentTime) {
                    if (runHooks.sendSaveCommand) runHooks.sendSaveCommand();
                    simSettings.nextCheckpointTime =
                        simSettings.checkpointInterval + simSettings.currentTime;
                }
                pumpSimMessages();
                // A waiting stop takes effect here. The round still completes with the last-pass
                // mark set, and the loop condition ends the run afterwards.
                if (pendingStop) {
                    stopLevel = pendingStop;
                    setLastPassByte(pendingStop);
                    pendingStop = 0;
                }

                // Evaluation. Compounds' consumers run with their passes at
                // the instant, the last one's too.
                armCompoundConsumers(!implicitSolverOn(), simSettings.currentTime);
                std::vector<Node *> deferred;
                setDeferredCompounds(&deferred);
                if (!implicitSolverOn()) {
                    if (!simSettings.firstPass) {
                        if (halfStep) {
                            // For this evaluation the blocks see half the step and a sample time
                            // one step ahead, for example 0.05 in place of 0.1. Both values are
                            // put back at once, because the rest of the round needs the real ones.
                            double step = simSettings.timeStep;
                            double next = nextSampleTime;
                            simSettings.timeStep = step * 0.5;
                            nextSampleTime += stepInUse;
                            runEvaluationPass();
                            simSettings.timeStep = step;
                            nextSampleTime = next;
                        } else {
                            runEvaluationPass();
                        }
                    } else if (getUnitDelaySampled()) {
                        // The run-start initialisation evaluated already.
                        latchDelays();
                        setUnitDelaySampled(false);
                    }
                } else {
                    // The solver takes the place of the evaluation pass, so the delays are latched
                    // here and do not depend on the sampled mark.
                    runImplicitSolver();
                    forEach(delayList, unitDelayLatch);
                    forEach(&timeDelayList, timeDelayStep);
                    if (simSettings.firstPass) executeConstList();
                }

                armCompoundConsumers(false, 0);
                // The vector lives for this round only, so the pointer to it has to be withdrawn
                // before it goes out of scope.
                setDeferredCompounds(nullptr);

                // Sample instant.
                if (nextSampleTime <= simSettings.currentTime) {
                    // An adaptive step can end slightly past the sample; the sinks must see the
                    // exact instant.
                    if (adaptive) simSettings.currentTime = nextSampleTime;
                    // The rest of the round still integrates and advances. The time is taken back
                    // by one step after the loop, and the next step or continue adds it again.
                    if (singleStep) stopLevel = 1;
                    displaysDue = singleStep || lastPassByte || getOneSecondTick();
                    executeNodeList(sinkExecList);
                    if (simSettings.firstPass && !lastPassByte && !implicitSolverOn())
                        runFirstPassCompounds(&subsystemList, simSettings.currentTime);
                    // The compounds' later passes of the step, once the
                    // instant's consumers saw the first.
                    if (!lastPassByte)
                        for (Node *c : deferred) compoundRunDeferred(c);
                    traceRunStep();
                    double pulseTime;
                    if (takePulseTimeRequest(&pulseTime)) {
                        double left = pulseTime - simSettings.currentTime;
                        setPulseEdgeRequest(left);
                        // Keeps an adaptive step from jumping over a pulse edge. At time 2 with an
                        // edge at 2.03 the largest step becomes 0.03; the floor of 1e-7 prevents a
                        // zero or negative step.
                        if (left < simSettings.maxAdaptiveStep)
                            simSettings.maxAdaptiveStep = std::max(left, 1e-7);
                    }
                    ++sampleCounter;
                    // Computed from the counter instead of by adding steps, so rounding does not
                    // pile up: the third sample at step 0.1 is 3 x 0.1 after t0.
                    nextSampleTime = double(sampleCounter) * stepInUse + t0;
                    // In real-time mode the display is refreshed at most once per real second, so
                    // that drawing does not eat into the step's time.
                    if (!simSettings.realTimeMode) {
                        updateTimeDisplay();
                    } else if (int now = tickSecondsNow(); now >= nextWallSecond) {
                        updateTimeDisplay();
                        nextWallSecond = now + 1;
                    }
                    // A stopped run does not leave here even on a last pass: its step is
                    // integrated, so that it can be continued. Only a run that reaches its end by
                    // itself breaks off.
                    if (lastPassByte && stopLevel == 0) {
                        // The last instant is not integrated.
                        leftAtLastPass = true;
                        break;
                    }
                    if (dllStateList.count > 0) {
                        // The plug-in blocks compute their states for the next sample, so they see
                        // that time during the calls.
                        double saved = simSettings.currentTime;
                        simSettings.currentTime = nextSampleTime;
                        // Those inside subsystems move with their compounds.
                        for (uint32_t i = 0; i < dllStateList.count; ++i)
                            if (Node *b = nodeAt(&dllStateList, i); !movesWithItsCompound(b))
                                executeSingleNodeConditional(b);
                            else
                                moveCompoundPluginState(b);
                        simSettings.currentTime = saved;
                    }
                    forEach(&timeDelayList, shiftTopLevelTimeDelay);
                    if (runHooks.addonEventsRegistered && runHooks.addonEventsRegistered())
                        runBroadcastAddonEvent(TSE_TIME_STEP_CODE, 0, 0);
                    forEach(&linearBlockList, updateTopLevelLinearBlock);
                    if (adaptive) {
                        double saved = simSettings.currentTime;
                        simSettings.currentTime = nextSampleTime;
                        forEach(&derivativeList, derivativeSampleStep);
                        simSettings.currentTime = saved;
                    }
                }

                // Called in every round, so with an adaptive method also between sample instants.
                RTTimeStep();

                // Integration.
                if (stateList && stateList->count > 0) {
                    // The derivatives have to be latched before the integrator starts to change
                    // the states they were computed from.
                    latchStateDerivatives();
                    if (runIntegrator) runIntegrator();
                    if (hasLimitedIntegrator() && method != METHOD_BACKWARD_EULER)
                        clampLimitedIntegrators();
                }

                // Subsystem compounds at their own rates.
                if (subsystemList.count > 0) {
                    double saved = simSettings.currentTime;
                    stepSubsystems(&subsystemList, stepInUse);
                    simSettings.currentTime = saved;
                }

                // Time advance.
                if (adaptive) {
                    simSettings.currentTime += simSettings.timeStep;
                    // Snaps a time that misses the sample by rounding, so that no tiny extra step
                    // follows: with the next sample at 1, a time of 0.999999999999995 becomes 1. A
                    // negative sample time needs a factor above 1, as a smaller one would move the
                    // threshold up past the sample.
                    double snap = nextSampleTime < 0 ? 1.0000000000001 : 0.99999999999999;
                    if (simSettings.currentTime >= nextSampleTime * snap)
                        simSettings.currentTime = nextSampleTime;
                } else {
                    simSettings.currentTime = nextSampleTime;
                }
                displaysDue = 0;
                setOneSecondTick(0);

                // Pacing against the clock.
                if (pacingOn) {
                    // Moves on from the previous due time and not from now, so a late step is made
                    // up by shorter waits. At 1000 ticks per second and step 0.01 it moves by 10.
                    pacingReference += ticksPerSec * simSettings.timeStep;
                    if (readPacingClock() > pacingReference)
                        simSettings.realTimeOverrun = 1;
                    else
                        paceTo(pacingReference);
                }

                // Cleared only after the whole first round, so that integration and subsystem
                // steps still belong to the first pass.
                if (simSettings.firstPass) {
                    simSettings.firstPass = 0;
                    setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), 0.0);
                }
                checkRunStopSignal(); // a batch run's SIGINT or SIGTERM
            }
        }

        // 7. A run stopped before its first pass has no first pass to come.
        if (simSettings.firstPass) {
            simSettings.firstPass = 0;
            setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), 0.0);
        }
        // Takes back whatever step size an adaptive method used last.
        simSettings.timeStep = stepInUse;
        endPassed = leftAtLastPass || simSettings.currentTime > endLimit;
        // A stopped loop has already advanced past the instant it computed. Going back one step
        // shows the right time and lets continueSimulation add the step again.
        if (!leftAtLastPass && stopLevel) simSettings.currentTime -= stepInUse;

        // 8.
        simSettings.checkpointed = 0;
        // Catches a strong stop that arrived after the last look at pendingStop, before the
        // restart test below could begin another run.
        if (pendingStop >= 2) stopLevel = pendingStop;
        // Starts the next run of a series. A stop level of 1 does not prevent that; level 2 or
        // higher, single stepping or a running optimization does.
        if (getSysVarValue(SYSVAR_LAST_PASS) > 0.5 && stopLevel < 2 && simSettings.autoRestart &&
            !optimizationRunning() && !singleStep && !autoRestartEndsWithRun()) {
            forEach(&sinkCopy, finishNodeAtRunEnd);
            Node *runCount = getSysVarNode(SYSVAR_RUN_COUNT);
            setSysVarValue(runCount, getSysVarValue(SYSVAR_RUN_COUNT) + 1);
            t0 = simSettings.startTime;
            stopLevel = 0;
            runBroadcastAddonEvent(TSE_SIM_CONTINUE_CODE, 0, 0);
            if (auto startup = orderingHooks().runStartupFile) startup();
            continue;
        }
        break;
    }

    // 3. End of the run. Displays are due only while the loop runs.
    displaysDue = 0;
    // Reaching the end overrides a stop or single step made at the last instant, so the blocks are
    // finished below.
    if (endPassed) {
        stopLevel = 0;
        singleStep = false;
    }
    endSimulationRun();
    updateTimeDisplay();
    runBroadcastBlockParamEvent(WM_TNX_STOP_SIM_CODE, singleStep);
    runBroadcastAddonEvent(WM_TNX_STOP_SIM_CODE, singleStep, 0);
    // A single step keeps the blocks unfinished, because their run may go on with the next step.
    if (!singleStep) {
        forEach(&sinkCopy, finishNodeAtRunEnd);
        forEach(mainExecList, finishNodeAtRunEnd);
        bool controlPanel = runHooks.controlPanelOpen && runHooks.controlPanelOpen();
        if (!(AppOptions & AO_NO_END_MESSAGE) && !controlPanel && !optimizationRunning() &&
            simSettings.notifySimEnd) {
            if (stopLevel == 0)
                winMsg("Simulation complete in %g simulated seconds\n %d real seconds",
                       simSettings.endTime - simSettings.startTime, elapsedSeconds);
            else
                winMsg("Simulation stopped at sim time = %g\nElapsed time = %d",
                       simSettings.currentTime, elapsedSeconds);
        }
    }
    runBroadcastAddonEvent(TSE_POST_SIM_STOP_CODE, singleStep, 0);
    matSetIndexBase(previousBase);
    indexBaseHeld = false;
}

// Run driver: a run from the start time, then File Exit when asked for.
void runDriver() {
    // A count of 1 makes the loop treat this as the first run of a series, with the seed from the
    // settings.
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 1.0);
    runSimulationLoop(simSettings.startTime);
    if ((AppOptions & AO_EXIT_AFTER_RUN) && !(AppOptions & AO_OPTIMIZE) && runHooks.postFileExit)
        runHooks.postFileExit();
}

void clearCodeGenFlags() { setCodeGenFlags(false, false); }

// Writes parameter 1 of each state block: its present output when snapping, 0 when resetting.
void snapOrReset(bool snap) {
    auto apply = [snap](const List *list) {
        if (!list) return;
        for (uint32_t i = 0; i < list->count; ++i) {
            Node *b = nodeAt(list, i);
            setNodeParam(b, 1, snap ? getNodeOutputDouble(b) : 0.0);
        }
    };
    apply(stateList);
    // States moved into subsystems are no longer in the main state list, so each subsystem's own
    // list is visited too.
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        if (SubsystemExec *rec = getSubsystemExec(nodeAt(&subsystemList, i))) apply(&rec->stateList);
    apply(delayList);
    apply(&sampleHoldList);
    apply(&timeDelayList);
    copyLinearStates(snap ? LinearStateCopy::Snap : LinearStateCopy::Reset);
}

} // namespace

// ---- Queries ------------------------------------------------------------------------

void stopSimulation(int level) {
    // The level can only rise: a 2 after a 1 counts, a 1 after a 2 is ignored.
    if (level <= pendingStop || level <= stopLevel) return;
    if (!simSettings.realTimeMode) {
        // Outside real-time mode the mark and the level are set at once, so blocks later in the
        // same round already see the last pass.
        stopLevel = level;
        setLastPassByte(level);
    } else {
        pendingStop = level;
    }
    if (level >= 2 && runHooks.notifyOptimizerStop) runHooks.notifyOptimizerStop();
}

void getSimTime(double *out) {
    if (out) *out = simSettings.currentTime;
}

void getSimTimeStep(double *out) {
    if (!out) return;
    Node *current = getCurrentBlock();
    *out = current ? getNodeTimeStep(current) : simSettings.stepInUse;
}

// Combines both levels by bits, so a pending 2 on top of a 1 reads 3. Test it for zero or for at
// least 2, not for equality with 2.
int getStopLevel() { return pendingStop | stopLevel; }

int isSingleStepping() { return singleStep ? 1 : 0; }

double getNodeTimeStep(Node *block) {
    // During a run the links prepared for execution are followed and the step actually in use is
    // returned; otherwise the diagram's parents and their set step are used. The nearest compound
    // with its own step wins, and a null block gets the top-level step.
    if (isSimulationActive()) {
        for (Node *p = block ? block->localStepNode : nullptr; p; p = p->localStepNode)
            if (compoundHasOwnStep(p)) return compoundRunState(p).localStepInUse;
        return simSettings.stepInUse;
    }
    for (Node *p = block ? getParentSubsystem(block) : nullptr; p; p = getParentSubsystem(p))
        if (compoundHasOwnStep(p)) return compoundOwnStep(p);
    return simSettings.timeStep;
}

void runEvaluationPass() {
    // The limited integrators are clamped first, so that the blocks are evaluated with states
    // inside their limits.
    if (hasLimitedIntegrator() && simSettings.integrationMethod != METHOD_BACKWARD_EULER &&
        !simSettings.firstPass)
        clampLimitedIntegrators();
    executeNodeList(mainExecList);
    if (getUnitDelaySampled()) {
        latchDelays();
        setUnitDelaySampled(false);
    }
}

double getNextSampleTime() { return nextSampleTime; }

bool lastRunStarted() { return runStarted; }

int isDisplayUpdateDue() { return displaysDue; }

bool isImplicitSolving() { return implicitSolverSolving(); }

void setLastPassByte(int value) {
    lastPassByte = value;
    setLastPass(value);
}

int getLastPassByte() { return lastPassByte; }

const char *getRunStartTimeText() { return runStartText; }

int getElapsedRunSeconds() { return elapsedSeconds; }

// ---- Commands ---------------------------------------------------------------------

void startSimulation() {
    // Becomes true only once the loop has accepted the time settings, so a declined or refused
    // start reads as not started.
    runStarted = false;
    // Restarting would discard the checkpoint's time. On a refusal endSimulationRun frees the
    // menus again, and the diagram stays checkpointed.
    if (simSettings.checkpointed &&
        mBox(MB_OKCANCEL | MB_ICONQUESTION, "Checkpointed diagram. Proceed  with restart?") ==
            IDCANCEL) {
        endSimulationRun();
        return;
    }
    simSettings.checkpointed = 0;
    pendingStop = 0;
    singleStep = false;
    setSteppingFlag(0);
    simSettings.currentTime = simSettings.startTime;
    clearCodeGenFlags();
    ++runStartSerial;
    buildExecutionOrder(1);
    runDriver();
}

unsigned getRunStartSerial() { return runStartSerial; }
void advanceRunStartSerial() { ++runStartSerial; }

int runWholeSimulationForOptimizer(int runCount) {
    runStarted = false;
    pendingStop = 0;
    singleStep = false;
    setSteppingFlag(0);
    simSettings.currentTime = simSettings.startTime;
    clearCodeGenFlags();
    buildExecutionOrder(1);
    // The count comes from the optimizer: from 2 on the loop draws a new seed and may retain
    // states. Calling the loop directly also avoids the File Exit of runDriver.
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), double(runCount));
    runSimulationLoop(simSettings.startTime);
    return getStopLevel();
}

void stepSimulation() {
    clearCodeGenFlags();
    // Begins again when the end was reached or a stop is pending. A stopped run moves to its next
    // instant: stopped at 0.3 with step 0.1 it goes on at 0.4.
    if (simSettings.currentTime >= simSettings.endTime || pendingStop)
        simSettings.currentTime = simSettings.startTime;
    else if (stopLevel)
        simSettings.currentTime += simSettings.timeStep;
    singleStep = true;
    setSteppingFlag(1);
    buildExecutionOrder(1);
    if (simSettings.currentTime == simSettings.startTime)
        runDriver();
    else
        runSimulationLoop(simSettings.currentTime);
}

void continueSimulation() {
    // Without a stop level there is nothing to resume, and adding a step below would skip an
    // instant.
    if (getStopLevel() == 0) {
        winMsg("Simulation was not stopped");
        return;
    }
    simSettings.currentTime += simSettings.timeStep;
    singleStep = false;
    setSteppingFlag(0);
    stopLevel = 0;
    pendingStop = 0;
    clearCodeGenFlags();
    buildExecutionOrder(1);
    runSimulationLoop(simSettings.currentTime);
}

void evaluateFromBlock(Node *block) {
    // The block is only flashed; the evaluation that follows covers the whole diagram.
    if (runHooks.flashNode) runHooks.flashNode(block);
    bool active = isSimulationActive();
    if (!active) {
        buildExecutionOrder(1);
        setSimRunning(0);
    }
    runEvaluationPass();
    executeNodeList(sinkExecList);
    // A run in progress finishes its sinks itself, so only an evaluation outside a run does it
    // here.
    if (!active) forEach(sinkExecList, finishNodeAtRunEnd);
}

void stepFromBlock(Node *block) {
    if (runHooks.flashNode) runHooks.flashNode(block);
    stepSimulation();
}

void vectorizeDiagram() {
    // A checkpointed diagram keeps its time and stop level, which it needs to go on from there.
    if (!simSettings.checkpointed) {
        simSettings.currentTime = simSettings.startTime;
        stopLevel = 0;
    }
    updateTimeDisplay();
    if (runHooks.refreshControlPanel) runHooks.refreshControlPanel();
    appServices().updateStatusBar();
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 1.0);
    singleStep = false;
    List *nodes = getGlobalNodes();
    if (!nodes) return;
    appServices().startProgress(int(nodes->count), "Vectorizing...");
    for (uint32_t i = 0; i < nodes->count; ++i) {
        if (Node *b = nodeAt(nodes, i)) inferNodeMatrixType(b);
        appServices().updateProgress(int(i + 1));
    }
}

// Plug-ins are told about a snap, whereas resetStates sends them nothing.
void snapStates() {
    snapOrReset(true);
    runBroadcastBlockParamEvent(WM_TNX_SNAP_STATES_CODE, 0);
}

void resetStates() { snapOrReset(false); }

void checkpointStates() {
    auto apply = [](const List *list) {
        if (!list) return;
        for (uint32_t i = 0; i < list->count; ++i) {
            Node *b = nodeAt(list, i);
            // Uses parameter 3, so the value that snapStates keeps in parameter 1 is untouched.
            // Sample-and-hold and time delay blocks are not visited.
            setNodeParam(b, 3, getNodeOutputDouble(b));
        }
    };
    apply(stateList);
    for (uint32_t i = 0; i < subsystemList.count; ++i)
        if (SubsystemExec *rec = getSubsystemExec(nodeAt(&subsystemList, i))) apply(&rec->stateList);
    apply(delayList);
    copyLinearStates(LinearStateCopy::Checkpoint);
    runBroadcastBlockParamEvent(WM_TNX_CHECKPOINT_STATES_CODE, 0);
}

void abortSimulation() {
    if (!isSimulationActive()) return;
    restoreTopLevelRunState();
    // The abort may strike while the evaluation has halved the step, which would otherwise stay at
    // 0.05 for a step of 0.1.
    simSettings.timeStep = simSettings.stepInUse;
    stopSimulation(2);
    singleStep = true;
    setSteppingFlag(1);
    endSimulationRun();
    simSettings.checkpointed = 0;
    // The value -1 tells an abort from a normal end, which sends 0 or 1.
    runBroadcastBlockParamEvent(WM_TNX_STOP_SIM_CODE, -1);
    runBroadcastAddonEvent(TSE_POST_SIM_STOP_CODE, -1, 0);
    winMsg("Simulation aborted at %g simulated seconds\n %d real seconds",
           simSettings.currentTime - simSettings.startTime, elapsedSeconds);
    // Leaves the state of an ordinary stop at level 1. In real-time mode the level 2 from above
    // only reached pendingStop and is dropped with it.
    stopLevel = 1;
    pendingStop = 0;
    if (indexBaseHeld) {
        matSetIndexBase(savedIndexBase);
        indexBaseHeld = false;
    }
}

void forgetStoppedRun() {
    // Must not touch a run in progress. Afterwards continueSimulation finds no stopped run.
    if (isSimulationActive()) return;
    stopLevel = 0;
    pendingStop = 0;
    singleStep = false;
    setSteppingFlag(0);
}

// ---- Real time -------------------------------------------------------------------

void enterRealTimeMode() {
    realTimeEntered = true;
    if (simSettings.realTimeMode && (simSettings.realTimeFlags & RTF_RAISE_PRIORITY))
        requestRaisedPriority(true);
}

void leaveRealTimeMode() {
    if (!realTimeEntered) return;
    realTimeEntered = false;
    requestRaisedPriority(false);
}

double getRealTimeTicksPerSec() {
    // A factor of 2 halves the ticks per simulated second, 1e9 becoming 5e8, so the run goes twice
    // as fast as real time. A factor that is not positive counts as 1.
    double scale = simSettings.realTimeScale > 0 ? simSettings.realTimeScale : 1.0;
    ticksPerSec = double(getSteadyTicksPerSecond()) / scale;
    msFactor = ticksPerSec * 0.001;
    return ticksPerSec;
}

// Uses the rate stored by the last getRealTimeTicksPerSec call; before the first one it gives
// 0.001.
double getRealTimeTickPeriod() { return 1.0 / ticksPerSec; }

double readRealTimeClock() { return double(readSteadyTicks()); }

double readRealTimeMs() {
    if (simSettings.viewOptions & VIEW_HIRES_CLOCK) return double(readSteadyTicks()) / msFactor;
    return double(readSteadyMs());
}

// ---- Messages ---------------------------------------------------------------------

int pumpSimMessages() {
    if (!runHooks.pumpMessage) return 0;
    int64_t now = readSteadyMs();
    // Returns 0 both when nothing was pumped and when the interval has not passed, so the answer
    // does not show that the queue is empty.
    if (now - lastPumpMs < kPumpIntervalMs) return 0;
    lastPumpMs = now;
    return runHooks.pumpMessage();
}

int pumpSimMessagesNow() {
    if (!runHooks.pumpMessage) return 0;
    // Also restarts the interval, so a throttled call right after this one does nothing.
    lastPumpMs = readSteadyMs();
    return runHooks.pumpMessage();
}

RunControlHooks &runControlHooks() { return runHooks; }

void runBroadcastAddonEvent(int code, intptr_t a, intptr_t b) {
    if (runHooks.broadcastAddonEvent) runHooks.broadcastAddonEvent(code, a, b);
}

void runBroadcastBlockEvent(int code, intptr_t arg) {
    if (runHooks.broadcastBlockEvent) runHooks.broadcastBlockEvent(code, arg);
}

void runBroadcastBlockParamEvent(int code, intptr_t arg) {
    if (runHooks.broadcastBlockParamEvent) runHooks.broadcastBlockParamEvent(code, arg);
}

// ---- Registration -------------------------------------------------------------------

namespace {
void ordBroadcastAddon(int code, intptr_t a, intptr_t b) { runBroadcastAddonEvent(code, a, b); }
void ordBroadcastBlock(int code, intptr_t arg) { runBroadcastBlockEvent(code, arg); }

void provideRunState(SimRunState *state) {
    state->active = isSimulationActive() != 0;
    state->stopped = getStopLevel() != 0;
    state->currentTime = simSettings.currentTime;
    state->startTime = simSettings.startTime;
    state->endTime = simSettings.endTime;
}

void setRunSeedByRequest(uint32_t seed) {
    runSeed = seed;
    // Reseeds the generator at once, so the numbers drawn next already follow the new seed. The
    // system variable is updated only if its block exists.
    mtSeed(seed);
    if (Node *block = getSysVarNode(SYSVAR_RANDOM_SEED)) setSysVarValue(block, double(seed));
}

void resetPacingReference() {
    // Drops any lag built up so far: the next step is due one step from now.
    pacingReference = readPacingClock();
}
} // namespace

void registerRunControlBlocks() {
    // Connects this code to the ordering, the abort handler and the requests. It has to run before
    // the first simulation; until then requests 40 and 44 find their hooks unset.
    OrderingHooks &ordering = orderingHooks();
    ordering.initNodeForRun = initNodeForRun;
    ordering.stopSimulation = stopSimulation;
    ordering.broadcastAddonEvent = ordBroadcastAddon;
    ordering.broadcastBlockEvent = ordBroadcastBlock;
    setRunAbortHandler(abortSimulation);
    setSimRunStateProvider(provideRunState);
    registerSubsystemStep();
    requestHooks().setRunSeed = setRunSeedByRequest;
    requestHooks().resetRealTimeClock = resetPacingReference;
}

// Before the first run the choice follows the present settings; afterwards the integrator of the
// latest run is returned, even if the settings have changed.
IntegratorFn getRunIntegrator() { return runIntegrator ? runIntegrator : selectIntegrator(); }
