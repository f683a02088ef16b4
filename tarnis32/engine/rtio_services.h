// The services of the real-time I/O library that a run calls: board set-up
// before the run, start-up with the run's step, one call per step and the
// shut-down. No board drivers exist in this program, so no board is ever
// started and every run is paced by the clock alone.
#pragma once

#include <cstdint>

// What the run hands the boards at start-up.
struct RtStartRecord {
    double timeStep;       // the step in use
    int32_t boardClock;    // real-time mode on and a step below the clock's tick
};

// Reads the real-time settings and prepares the drivers; always 1.
int RTPreConfig();
// Starts the configured boards; 1 when a board paces the run, else 0.
int RTStartUp(const RtStartRecord *record);
// Exchanges one step's data with the boards; 0.
int RTTimeStep();
// Stops the boards; 0.
int RTShutDown();
