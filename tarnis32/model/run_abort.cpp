/*
 * Turns a panic into a RunAbort exception, but only while frameDepth shows that a CommandFrame is
 * alive.
 */
#include "tarnis32/model/run_abort.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/messages.h"

Node *executingNode = nullptr;

namespace {
int frameDepth = 0;
RunAbortHandler runAbortHandler = nullptr;
} // namespace

CommandFrame::CommandFrame() { ++frameDepth; }
CommandFrame::~CommandFrame() { --frameDepth; }

bool commandFrameArmed() { return frameDepth > 0; }

void abortSimulationRun(int code) { throw RunAbort{code}; }

RunAbortHandler setRunAbortHandler(RunAbortHandler handler) {
    RunAbortHandler previous = runAbortHandler;
    runAbortHandler = handler;
    return previous;
}
RunAbortHandler getRunAbortHandler() { return runAbortHandler; }

extern "C" void panic(int code) {
    setBlockErr();
    if (runAbortHandler) runAbortHandler();
    closeAllFileSlots();
    appServices().setArrowCursor();
    // Comes last because the throw skips whatever follows; with no frame armed panic returns, so
    // its callers must be ready to carry on.
    if (commandFrameArmed()) abortSimulationRun(code);
}
