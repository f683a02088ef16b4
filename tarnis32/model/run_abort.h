// Unwinding a user command after panic, and what panic needs of a run.
#pragma once

#include "tnuser.h"

// Thrown by abortSimulationRun; caught by the command handler that armed
// the frame.
struct RunAbort {
    int code;
};

// Arms the protective frame for the lifetime of a user command.
class CommandFrame {
public:
    CommandFrame();
    ~CommandFrame();
    CommandFrame(const CommandFrame &) = delete;
    CommandFrame &operator=(const CommandFrame &) = delete;
};

bool commandFrameArmed();
[[noreturn]] void abortSimulationRun(int code);

// Set by the engine: the block whose step function runs, and how to abort
// an active run. Unset outside runs.
extern Node *executingNode;
using RunAbortHandler = void (*)();
// The previous handler comes back.
RunAbortHandler setRunAbortHandler(RunAbortHandler handler);
RunAbortHandler getRunAbortHandler();
