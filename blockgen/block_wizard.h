// The block project wizard: the seven pages on the dialog framework's
// wizard base, each page's dismissal filling the macro dictionary by the
// shared page rules.
#pragma once

#include "blockgen/block_project.h"

#include <memory>

class QWidget;

namespace tn::ui {
class PropertyPage;
class WizardBase;
} // namespace tn::ui

namespace tn::blockgen {

// The wizard over the rules and the dictionary it fills (PROJTYPE_DLL at
// once, each page's macros when it is left).
class BlockWizard {
  public:
    BlockWizard(QWidget *owner, BlockWizardRules &rules, Macros &macros);
    ~BlockWizard();
    tn::ui::WizardBase &wizard();
    // The page of a step, 1 to 7.
    tn::ui::PropertyPage &page(int step);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Runs the wizard; after Finish, the dictionary of every page (with
// PROJTYPE_DLL). IDOK or IDCANCEL.
int runBlockWizard(QWidget *owner, BlockWizardRules &rules, Macros &macros);

// The wizard's pages for pictures (make screenshots): builds the wizard,
// shows each page in turn and calls shot with its number from 1.
void showBlockWizardPages(void (*shot)(QWidget *wizard, int page, void *data), void *data);

} // namespace tn::blockgen
