// The channel services of the real-time I/O library (librtio32.so) that
// the rt-DataIn and rt-DataOut blocks call with their channel record.
#pragma once

#include "tnrtio.h"
