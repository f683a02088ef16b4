// The guarded-command frame: every view command that can reach the engine,
// the printing helpers or a dialog of the model runs its work inside it, so
// that a panic unwinds to the command instead of through the event loop.
#pragma once

#include <functional>

// How guarded work ended.
enum class GuardedOutcome {
    Completed,  // the work returned
    Aborted,    // a run abort (panic) unwound it; discarded
    Reported,   // a library exception, reported with its own message
    Unexpected, // anything else: the run aborted, the current file closed
};

// Runs work with the busy flag set (panic then throws instead of
// returning); no exception leaves. The busy flag is cleared in every case.
GuardedOutcome runGuardedCommand(const std::function<void()> &work);

// The text shown for an exception of no known kind.
extern const char *const kUnexpectedSystemBehavior;
