// Signal producer and random generator blocks: what the run loop calls.
#pragma once

// The earliest pulse time pulseTrain blocks asked the adaptive step control
// to land on since the last call: true with *time set, and the request
// cleared; false when none is pending.
bool takePulseTimeRequest(double *time);
