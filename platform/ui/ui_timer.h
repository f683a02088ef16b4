// Thread timers of the user-interface thread: a procedure called every
// period while the event loop or the pump runs.
#pragma once

#include <cstdint>

namespace tn::ui {

// Timer procedure: gets the timer id and the millisecond clock of the tick.
using TimerProc = void (*)(uintptr_t id, uint64_t tickMs);

// Starts a repeating timer; its id (never 0), or 0 without an application
// object or for a null procedure.
uintptr_t setThreadTimer(unsigned periodMs, TimerProc proc);
// Stops it; false for an unknown id.
bool killThreadTimer(uintptr_t id);
// True while the timer runs.
bool isThreadTimerActive(uintptr_t id);

}  // namespace tn::ui
