// The block project wizard: the seven pages on the dialog framework's
// wizard base, each page's dismissal filling the macro dictionary by the
// shared page rules.
#pragma once

#include "blockgen/block_project.h"

class QWidget;

namespace tn::blockgen {

// Runs the wizard; after Finish, the dictionary of every page (with
// PROJTYPE_DLL). IDOK or IDCANCEL.
int runBlockWizard(QWidget *owner, BlockWizardRules &rules, Macros &macros);

// The wizard's pages for pictures (make screenshots): builds the wizard,
// shows each page in turn and calls shot with its number from 1.
void showBlockWizardPages(void (*shot)(QWidget *wizard, int page, void *data), void *data);

} // namespace tn::blockgen
