// What a run started from the command line to end the program does
// differently: automatic restart ends after the first run, and SIGINT or
// SIGTERM stop the run cleanly at the end of the current step.
#pragma once

#include <csignal>

// True when the run loop must not start another run automatically because
// the program exits after the run (-re); says so in sim.log.
bool autoRestartEndsWithRun();

// Catches SIGINT and SIGTERM: the next check stops the run (level 2). A
// second signal of the same kind ends the program the default way.
void installRunStopSignals();
// The signal that asked for the stop, 0 while none came.
int runStopSignal();
// The same, read where a loop may run for ever (the interpreter's loops,
// the pacing wait): one load, no call.
extern volatile std::sig_atomic_t caughtStopSignal;
inline int pendingStopSignal() { return int(caughtStopSignal); }
// Stops the run (level 2) when a signal came; the run loop asks at the end
// of each step. Nothing while no signal came or none is caught.
void checkRunStopSignal();
// Forgets a signal (tests).
void clearRunStopSignal();
