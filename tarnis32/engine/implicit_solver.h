// The implicit solver: unknown blocks supply guesses, constraint blocks
// measure residuals, and each step the unknowns are adjusted until the
// residuals are small (Newton-Raphson), or an algebraic loop is iterated to
// its fixed point (relaxation), or a user library solves (Quorvix).
#pragma once

#include "tnuser.h"

#include <cstdint>

// Each outer pass of the run loop: asks to switch Newton-Raphson on for a
// diagram with constraints and none selected, switches the solver off for a
// diagram without constraints or unknowns, and refreshes the status bar.
void checkImplicitSolver();
// A fresh run start: work vectors sized, iteration counter 0, the run's
// copy of the relaxation taken, the user library loaded in mode 3.
void resetImplicitSolver();
// One step's solve in place of the plain evaluation pass.
void runImplicitSolver();
// The mode is above 0 and the iteration limit is not 0.
bool implicitSolverOn();
// The solving flag (latches and delay updates wait while it is set).
bool implicitSolverSolving();
// Newton-Raphson on the current unknown and constraint lists (also the
// optimizer's method 663).
void newtonSolve();
// The relaxation the run uses: the setting, sign changes of this run kept
// apart from the diagram's setting.
double getRunRelaxation();

// A subsystem compound's own solver: its settings and its unknown and
// constraint blocks.
struct SolverState {
    uint8_t mode;
    int32_t maxIterations;
    double errorTolerance;
    List constraintList;
    List unknownList;
};
// A subsystem compound's record with the defaults of a new one.
SolverState makeSubsystemSolverState();
// Stores the global solver state into dst (when given), then loads it from
// src (when given).
void swapSolverState(SolverState *src, SolverState *dst);

// A subsystem compound with its own solver ("Mi" record): its record, made
// with the defaults when first asked for; null for any other compound.
SolverState *getCompoundSolverState(Node *compound);
// Run start: the unknown and constraint blocks inside subsystem compounds
// that have their own solver move from the global lists into the compounds'
// records.
void moveSolverBlocksIntoSubsystems();
// A subsystem step: the compound's own solver with its own record, when it
// has one with unknowns. True when it ran.
bool runSubsystemSolver(Node *compound);

// The program's user solver library and its function (tests).
void *getUserSolverLibrary();
void freeUserSolverLibrary();

// Installs the solver's answers into the run loop, the ordering, the
// requests and the unknown blocks.
void installImplicitSolverHooks();
