// The pump of a run: pending user-interface events are handled without
// blocking, while the keys and requests that stop a run are taken out and
// reported instead of delivered.
#pragma once

class QObject;

namespace tn::ui {

struct PumpResult {
    int dispatched;     // events delivered
    bool stopKey;       // F4 or F5 pressed on the stop-key target
    bool quitRequested; // the application was asked to quit
};

// Handles every pending event. Key presses of F4 (without Alt) and F5 (with
// or without Alt) sent to stopKeyTarget and quit requests to the application
// are consumed; a consumed quit request is posted again, so that it ends
// the program once events are no longer pumped by a run.
PumpResult pumpPendingEvents(QObject *stopKeyTarget);
// Posts a quit request to the application.
void postQuitRequest();

}  // namespace tn::ui
