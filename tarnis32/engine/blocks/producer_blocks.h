// Signal producer and random generator blocks: what the run loop calls, the
// run-start helpers of the PRBS, squareWave and const blocks, and the
// helpers other block families share.
#pragma once
#include "tnuser.h"

#include <cstdint>

struct DateTimeRecord;

// The earliest pulse time pulseTrain blocks asked the adaptive step control
// to land on since the last call: true with *time set, and the request
// cleared; false when none is pending.
bool takePulseTimeRequest(double *time);
// The next-pulse offset pulseTrain blocks gave since the last call (the
// smallest, from the run's start time to the nearest pulse): true with
// *offset set, and the offset cleared; false when none was given.
bool takePulseOffset(double *offset);

// Run start of a PRBS block (also of every further run): register length
// held to 3..16 and written back, the last shift before the start time, and
// on the first run of a multi-run the shared register reset to all ones.
void prbsInit(Node *block);
// Run start of a squareWave block: a frequency of 0, or one the time step
// cannot sample, is reported and stops the run.
void squareWaveCheck(Node *block);
// Run start and step of a const block: its value from its parameter text.
void constInit(Node *block);

// The cell gets the complex pair "(re, im)" of parameter field n-1 of the
// block's text (0 + 0i without one) and the complex type.
void parseComplexParam(Node *block, SIGNAL *signal, int n);
// mean + sd x (the sum of twelve uniform variates - 6).
double normalSum12(double mean, double sd);

// What the unknown and parameterUnknown blocks ask of the implicit solver
// and the optimizer; unset answers: no solver iteration under way, no
// optimization running.
struct ProducerSolverQueries {
    int (*solverIteration)() = nullptr;     // the implicit solver's iteration counter
    int (*optimizationRunning)() = nullptr; // an optimization runs
    int (*optimizerRunCount)() = nullptr;   // runs the optimizer has made
};
ProducerSolverQueries &producerSolverQueries();

// The clocks of the realTime, timeOfDay and timeStamp blocks; null restores
// the system's steady millisecond clock and local calendar time.
using MillisecondClock = int64_t (*)();
using CalendarClock = void (*)(DateTimeRecord *now);
void setProducerClocks(MillisecondClock milliseconds, CalendarClock calendar);
