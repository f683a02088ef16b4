// The program's modal dialog runner, exported to plug-ins.
#pragma once

#include "tarnis32/model/app_services.h"
#include "tnuser.h"

// The text shown when an exception of no known kind leaves a dialog
// (a printf format taking the system error number).
extern const char *const kDialogOopsFormat;

extern "C" {
// Runs the dialog template of the program's resources modally with the
// dialog procedure, owned by the active diagram frame, with the busy flag
// set (a panic inside unwinds to here). The dialog's result; 0 when an
// exception ended it (one of no known kind is also shown). No exception
// leaves.
TNAPI int dBox(const char *templateName, TnDialogProc proc);
}
