// What each block goes through at the phases of a run: the full start, the
// quick start of a further run of a multi-run, Continue and the run end.
// The run loop decides which lists each applies to; the block families add
// their kinds' parts through setKindRunHooks (run_hooks.h).
#pragma once
#include "tnuser.h"

#include "tarnis32/engine/integrators.h"

#include <cstdint>
#include <vector>

// initNodeForRun (full start of one block) is declared in run_control.h.

// A further run of an automatic multi-run started without the full start-up.
void reinitNodeForRerun(Node *block);
// The run continues from the current time (Continue).
void resumeNodeForContinue(Node *block);
// The run ended.
void finishNodeAtRunEnd(Node *block);
// Every block of the sink list at a fresh start (event logs start empty).
void eventDisplayRunStart(Node *block);

// The run-start initialisation of a fresh start: constants, delays, state
// blocks and the main list, in the order the run needs (also used by the
// code generator). runSeed seeds the random generator.
void initBlocksForRun(unsigned runSeed);

// ---- Subsystem compounds (a compound with an enable input or its own step) ----

// 1 when the compound runs in the current step (the activity test of the
// conditional executor).
int compoundDue(Node *compound);
// Run start of a compound block: the result of the activity test.
int compoundInit(Node *compound);
// The step function of the Compound row; its result is that of compoundDue.
int compoundStep(Node *compound);
// After the consumers of a subsystem compound ran at a sample instant: its
// time delays and transfer functions move, as the top level's move after
// the top level's consumers.
void compoundAfterConsumers(Node *compound);
// A transfer function inside a subsystem compound that took its pass at
// this sample instant takes its inputs now, as the whole pass left them:
// the integration's stages evaluate the compound again before it moves.
void takeCompoundLinearInputs(Node *block);
// A plug-in block with state inside a subsystem compound whose consumers
// saw its pass at this sample instant moves now, before the integration's
// stages evaluate the compound again, as the top level's move.
void moveCompoundPluginState(Node *block);
// A time delay or transfer function inside a subsystem compound moves with
// the compound, not at the top level's instants.
bool movesWithItsCompound(const Node *block);

// The run state of a subsystem compound; a run start takes the local step
// from the compound's record.
struct CompoundRunState {
    uint8_t flags0 = 0;       // CRS0_ACTIVE
    uint8_t flags1 = 0;       // CRS1_*
    double localStep = 0;     // the compound's own time step
    double localStepInUse = 0;
    double localTime = 0;     // simulated time the compound has reached
    double lastActivation = 0;
    double localStart = 0;    // with CRS1_INIT_EACH_ACTIVATION
    double localEnd = 0;
    bool hasRun = false;      // ran its subsystem step in this loop step
    bool evaluated = false;   // the activity bit holds an answer
    bool consumed = false;    // its consumers ran in this loop step
    long passes = 1;          // its passes at the last sample instant
    bool integrationPending = false; // its last pass's integration waits
    double pendingTime = 0;   // the time of that pass
    bool shiftPending = false; // its time delays move at its next pass
    double deferredTime = 0;  // the time of its first deferred pass
};
enum : uint8_t {
    CRS0_ACTIVE = 0x40, // active in the current step
};
enum : uint8_t {
    CRS1_STEPPED = 0x04,
    CRS1_INIT_EACH_ACTIVATION = 0x08,
    CRS1_OWN_SOLVER = 0x10,
    CRS1_REINIT_AT_ACTIVATION = 0x20,
};
// The compound's state (made on first use).
CompoundRunState &compoundRunState(Node *compound);
// Forgets the states of every compound (a new diagram).
void clearCompoundRunStates();
// A compound with its own time step: the local step, else 0.
bool compoundHasOwnStep(Node *compound);
// The own time step its record holds (read from "Mc="), else 0.
double compoundOwnStep(const Node *compound);
// Sets a compound's own time step in its record and its run state.
void setCompoundLocalStep(Node *compound, double step);
// Moves the blocks of the sink list that lie inside subsystem compounds to
// those compounds' own sink lists, which run when the compound is active.
void moveSinksIntoSubsystems();
// Installs compoundDue as the activity test and the compound's step.
void registerSubsystemStep();
// While armed, a compound stepped outside an integrator's stages runs its
// consumers right after its (last) evaluation pass, before its own
// integration, so that they write the sample instant's values, under the
// given time.
void armCompoundConsumers(bool armed, double time);
// At the first instant the run start's evaluation stands for the step's
// pass, which has not run the compounds: they take their pass at the
// instant, before the integration, with their consumers.
void runFirstPassCompounds(const List *compounds, double time);

// While a list is set, a compound stepped at a sample instant takes only
// its pass at the instant and joins the list; compoundRunDeferred then runs
// its later passes of the step, once the instant's consumers ran.
void setDeferredCompounds(std::vector<Node *> *list);
void compoundRunDeferred(Node *compound);

// The integrator of the running loop (the settings' method outside runs).
IntegratorFn getRunIntegrator();
