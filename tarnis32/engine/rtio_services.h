// The services of the real-time I/O library (librtio32.so) that a run
// calls: board set-up before the run, start-up with the run's step, one
// call per step and the shut-down.
#pragma once

#include "tnrtio.h"
