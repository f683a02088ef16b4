// The monotonic clock a run is paced against, and the scheduling priority a
// real-time run may ask for.
#pragma once

#include <cstdint>

// Ticks of the steady clock (nanoseconds), never going back.
int64_t readSteadyTicks();
// Ticks per second of readSteadyTicks.
int64_t getSteadyTicksPerSecond();
// Milliseconds of the steady clock.
int64_t readSteadyMs();
// Sleeps about ms milliseconds (at least the system's shortest sleep).
void sleepMs(double ms);

// Asks the system to run this process ahead of others (raise on) or at the
// normal priority again. Only made where the system allows it: a refusal
// leaves the priority as it was and is not reported. True when granted.
bool requestRaisedPriority(bool raise);
