// The nine integration methods and the per-block parts of the integrator
// blocks (integrator, limitedIntegrator, resetIntegrator).
#pragma once
#include "tnuser.h"

using IntegratorFn = void (*)();

// The method of the settings' id; an unknown id reports and gives Euler.
IntegratorFn selectIntegrator();
// Run start: the matrices of backward Euler, the CVODE solver of 177/178.
void setupIntegrationMethod();
// Frees what setupIntegrationMethod made (run end, program end).
void releaseIntegrationMethod();
// Outer pass of a run: the next adaptive step := the time step, the
// adaptive step-start time := t0, no edge pending.
void startIntegration(double t0);
// The run loop found a pulse edge timeLeft ahead: the adaptive methods
// land on it, and take the step in use again after it.
void setPulseEdgeRequest(double timeLeft);
// Applies fn to every block of the state list in order; a resetIntegrator
// whose reset input is true is first set to its input 3, and after fn given
// its start slope.
void iterateStateBlocks(int (*fn)(Node *block));
// Latches every state block's input as its derivative (a resetIntegrator
// with a true reset input takes its input 3 instead).
void latchStateDerivatives();
// Clamps every limitedIntegrator of the state list to its limits.
void clampLimitedIntegrators();
// Run start: each resetIntegrator whose reset input is true takes input 3.
void resetIntegratorsAtStart();
void setIntegratorState(Node *block, double value);
int getStateIndex(Node *block);

// The step the adaptive methods try next.
double getNextAdaptiveStep();

// ---- One integrator block ------------------------------------------------------

// Run start: work slots cleared, state := the initial condition (the
// checkpoint state when the run starts from a checkpoint).
void integratorInit(Node *block);
// Latches the block's derivative; a limitedIntegrator is clamped first and
// latches 0 while it is held at a limit in the direction of its rate. The
// answer is the limit check's (1 upper, -1 lower, 0 inside).
int integratorDerivative(Node *block);
// The previous-derivative slot from input 1, after a reset.
void integratorStartSlope(Node *block);
void eulerUpdate(Node *block);
void trapezoidPredict(Node *block);
void trapezoidCorrect(Node *block);
// A limitedIntegrator's state held to [input 3, input 2]: 1 when it was at
// or above the upper limit, -1 below the lower one, 0 inside.
int clampLimitedIntegrator(Node *block);
// A resetIntegrator whose reset input (2) is true.
bool isResetHeld(Node *block);
