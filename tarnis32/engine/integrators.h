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
// Latches every state block's input as its derivative (a resetIntegrator
// with a true reset input takes its input 3 instead).
void latchStateDerivatives();
// Clamps every limitedIntegrator of the state list to its limits.
void clampLimitedIntegrators();
// Run start: each resetIntegrator whose reset input is true takes input 3.
void resetIntegratorsAtStart();
void setIntegratorState(Node *block, double value);
int getStateIndex(Node *block);
