#include "tarnis32/app/guarded_command.h"

#include "tarnis32/app/diagram_view.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"

#include <exception>
#include <string>

const char *const kUnexpectedSystemBehavior =
    "Unexpected system behavior. Please save your work and exit.";

namespace {

void reportLibraryException(const std::string &what) {
    appServices().messageBox(what.empty() ? "Unknown error" : what.c_str(), getProductName(),
                             MB_OK | MB_ICONEXCLAMATION);
}

// After an exception of no known kind the program's state is in doubt: the
// run stops with its block marked and the file being read or written closes.
void recoverFromUnexpected() {
    appServices().messageBox(kUnexpectedSystemBehavior, getProductName(),
                             MB_OK | MB_ICONEXCLAMATION);
    if (isSimulationActive()) {
        setBlockErr();
        abortSimulation();
    }
    fileClose();
    if (CTarnisvcView *view = getCanvasView()) view->setEnabled(true);
}

} // namespace

GuardedOutcome runGuardedCommand(const std::function<void()> &work) {
    GuardedOutcome outcome = GuardedOutcome::Completed;
    std::string libraryMessage;
    {
        CommandFrame busy;
        try {
            if (work) work();
        } catch (const RunAbort &) {
            outcome = GuardedOutcome::Aborted;
        } catch (const std::exception &error) {
            outcome = GuardedOutcome::Reported;
            libraryMessage = error.what() ? error.what() : "";
        } catch (...) {
            outcome = GuardedOutcome::Unexpected;
        }
    }
    // The busy flag is down before any box: a panic from the box itself
    // must not throw out of this frame.
    try {
        if (outcome == GuardedOutcome::Reported)
            reportLibraryException(libraryMessage);
        else if (outcome == GuardedOutcome::Unexpected)
            recoverFromUnexpected();
    } catch (...) {
        // An enclosing frame's abort while reporting: nothing more to do here.
    }
    return outcome;
}
