// A text trace of a run, for comparing runs with each other: when the
// environment variable TARNIS_STEP_TRACE names a file, each sample instant
// writes one line there: the time, the integrator states in state-list
// order, the values the unit delays hold, then the sample-and-hold outputs.
#pragma once

// Writes the line of the current instant (opens the file on the first call).
void traceRunStep();
// Closes the trace at the end of a run.
void closeRunTrace();
