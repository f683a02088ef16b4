// The Dynamic Model Wizard on template 1598.
#include "tarnis32/dialogs/dynamic_model_wizard.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dynamic_model_fit.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tnuser.h"

#include <QAbstractButton>

namespace {

constexpr int kDataFile = 1589, kSelect = 1221;

tn::ui::DlgTemplate pageTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 1598;
    t.name = "ModelWizardGetData";
    t.caption = "Model Wizard : Get Data";
    t.cx = 260;
    t.cy = 110;
    t.controls.push_back({-1, ControlClass::Static,
                          "A dynamic model is created from a data file provided by you. You will be "
                          "asked later to specifiy the input and output data columns. Note that the "
                          "input needs to have some variation to properly determine a model.\n",
                          8, 8, 244, 40});
    t.controls.push_back({-1, ControlClass::Static, "Data File:", 8, 56, 60, 10});
    t.controls.push_back({kDataFile, ControlClass::Edit, "", 8, 68, 244, 13});
    t.controls.push_back({kSelect, ControlClass::Button, "&Select Data File...", 8, 88, 90, 14});
    return t;
}
// Makes the template known by its number while static objects are initialised. The page itself
// does not look it up, as its constructor builds a fresh copy with pageTemplate.
const bool templateRegistered = tn::ui::registerDialogTemplate(pageTemplate());

// The page procedure is a plain function without an object, so it reaches the page through this
// pointer. It holds the most recently constructed page, which means one wizard at a time.
DynamicModelPage *shownPage = nullptr;

intptr_t pageProc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_COMMAND && TN_LOWORD(wParam) == kSelect && shownPage) {
        shownPage->selectDataFile();
        return 1;
    }
    return 0;
}

} // namespace

DynamicModelPage::DynamicModelPage() : PropertyPage(pageTemplate(), pageProc) { shownPage = this; }

DynamicModelPage::~DynamicModelPage() {
    // The comparison keeps an older page from clearing the pointer when a newer page has already
    // taken it over.
    if (shownPage == this) shownPage = nullptr;
}

void DynamicModelPage::onInitDialog() {
    if (handle()) handle()->setItemText(kDataFile, dataFile);
}

void DynamicModelPage::selectDataFile() {
    if (!openFileDlg(0, nullptr, "Data files (*.dat;*.txt;*.csv)|*.dat;*.txt;*.csv||", ".dat", nullptr, 0,
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT))
        return;
    dataFile = getFileDlgPath();
    // The edit must be updated along with the member. onKillActive reads the path back from the
    // edit, so a choice stored only in dataFile would be lost.
    if (handle()) handle()->setItemText(kDataFile, dataFile);
}

bool DynamicModelPage::onKillActive() {
    // The edit's text is taken last, so a path typed by hand counts as much as a selected one.
    if (handle()) dataFile = handle()->itemText(kDataFile);
    result = runModelFittingProgram(dataFile, &resultFile);
    // True is returned whether or not the program started. The outcome is kept in result, which
    // runDynamicModelWizard checks afterwards.
    return true;
}

int runDynamicModelWizard(QWidget *owner, std::string *dataFile, std::string *resultFile) {
    DynamicModelPage page;
    if (dataFile) page.dataFile = *dataFile;
    tn::ui::WizardBase wizard("Dynamic Model Wizard", owner);
    wizard.addPage(&page);
    // One page: its only step button is Next, which ends the wizard.
    wizard.setButtonText(QWizard::FinishButton, QStringLiteral("&Next >"));
    int shown = wizard.run();
    // The data file is handed back even after Cancel, so the caller can offer it again next time.
    if (dataFile) *dataFile = page.dataFile;
    // Both conditions are needed: the wizard may end with OK although the program failed to start,
    // and result may be 1 from a run before the wizard was cancelled. In either case resultFile is
    // not touched.
    if (shown != IDOK || page.result != 1) return 2;
    if (resultFile) *resultFile = page.resultFile;
    return 1;
}
