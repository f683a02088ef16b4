// Small settings dialogs: the time-stamp block's format and update mode,
// the tool bars shown, the optimizer's settings and a compound's implicit
// solver.
#pragma once

#include "tnuser.h"

#include "tarnis32/model/compound.h"

#include <cstdint>

// The timeStamp block's "Time Stamp Properties": 1 after OK (the format is
// then stored explicitly, the default one too), 0 after Cancel.
int timeStampDlg(Node *block);

// The nine tool bars in the order of the main frame (Main, Sim Control,
// Producer, Boolean, Dynamic, Consumer, Arithmetic, Annotation, User).
// "View Tool Bar" on their visibility; after OK shown holds the boxes.
// IDOK or IDCANCEL (shown unchanged).
int runViewToolBarDialog(bool shown[9]);

// "Optimization Setup" on the diagram's optimizer settings ("Po"); IDOK
// or IDCANCEL.
int runOptimizeDlg();
// Asks the user method library to show its own settings (event
// WM_TNX_OPTIMIZER_SETUP); set by the optimizer, null: nothing to ask.
extern void (*optimizerSetupRequest)();

// The implicit-solver fields of one compound.
using CompoundSolverFields = CompoundSolverSettings;
// The defaults of a compound that has no settings yet.
CompoundSolverFields defaultCompoundSolverFields();
// "Implicit Solver Properties" on the fields; stored back only after OK.
// IDOK or IDCANCEL.
int editCompoundSolverSettings(CompoundSolverFields &fields);
