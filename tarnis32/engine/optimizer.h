// The parameter optimizer: tunes the outputs of the parameterUnknown blocks
// so that the summed absolute inputs of the cost blocks become minimal, one
// whole simulation per cost evaluation. Powell's direction set, the
// Polak-Ribiere and Fletcher-Reeves conjugate gradients, Newton on the
// implicit-solver blocks, or the user method of the library Pelorin32.
#pragma once

#include <cstdint>

// Go with optimization on: runs the method of the optimizer settings.
void runOptimization();
// An optimization runs.
bool optimizationRunning();
// The cost of the parameter vector p (1-based, one entry per
// parameterUnknown block): written into the blocks, one whole simulation,
// the summed absolute cost inputs. The best cost and its vector are kept.
// A null p gives 0.
double evalOptimizerCost(const double *p);
// One whole simulation from the start time for the optimizer (the run
// counter and $runCount count it); the stop level it ended with.
int runOptimizerSimulation();
// Copies between p (from index 1) and the parameterUnknown outputs.
void getUnknownValues(double *p);
void setUnknownValues(const double *p);
// Forwards an event to the user method's library when that method is
// selected, loading it on first use; its answer, 0 when unavailable.
intptr_t sendOptimizerEvent(int code, intptr_t a, void *data);
// Closes the user method's library (once; a failing close is not retried).
void freeOptimizerDll();
// The best cost of the last optimization (1e300 before any evaluation).
double getBestOptimizerCost();

// Installs the optimizer's answers for the run loop, the requests, the
// parameter blocks and the diagram reader and writer.
void installOptimizerHooks();
