// The CVODE solver behind the adaptive Adams-Moulton and BDF methods: one
// solver over the integrators' states, created at run start, asked for one
// time step at a time.
#pragma once

// Builds the state vector from the state list and creates the solver with
// the settings' tolerances and limits (BDF, else Adams).
void stiffSolverSetup(bool bdf);
// Frees a previous solver, then creates one over n states from t0; the
// solver's own messages are shown when that fails (the method then runs
// without a solver and reports at its next step). 1 on success.
int stiffSolverInit(int n, const double *states, double t0, double timeStep, int method,
                    int nonlinearSolver, double maxTruncationError, double minStepSize);
// Integrates from t to t + the set-up time step and stores the result in
// the integrators. States set from outside since the last step (reset,
// clamped, a fresh start) restart the solver from the blocks.
void stiffSolverStep(double t);
// Frees the solver, its vector and its context.
void stiffSolverFree();
// The last message the solver gave ("" for none).
const char *stiffSolverMessage();

// The solver's right-hand side: the states go into the integrators, the
// diagram is evaluated once at the solver's time and each integrator's
// latched derivative comes back (0 for a limitedIntegrator held at a limit).
void evalStateDerivatives(double *derivatives, const double *states);
