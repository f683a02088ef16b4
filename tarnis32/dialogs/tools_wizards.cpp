/*
 * Builds the pages of two wizards, one that describes a look-up table and one that picks an M-file
 * to compile, and runs them modally. Values travel from the caller into the pages' public members,
 * from there into the controls when a page is initialised, and back into the members when it is
 * left. The caller's data is written only when the wizard ends with IDOK. The dialog procedures
 * are plain functions, so the two file pages register themselves in file-level pointers, which the
 * run functions clear afterwards.
 */
#include "tarnis32/dialogs/tools_wizards.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/messages.h"
#include "tnuser.h"

#include <QWizard>

namespace {

using namespace tn::ui;

// The three dimension ids must stay consecutive, because the dimension page reaches them as kDim1
// + 0, 1 and 2. The file pages of both wizards share kSelect, each with its own procedure.
constexpr int kDataFile = 1589, kSelect = 1221, kInterpolate = 1591, kExtrapolate = 1592,
              kDim1 = 1616, kDim2 = 1617, kDim3 = 1618, kMFile = 1595;

DlgTemplate page(int number, const char *caption, const char *text, int textHeight) {
    DlgTemplate t;
    t.number = number;
    t.caption = caption;
    t.cx = 260;
    t.cy = 130;
    // The text starts at 8, so a page's own controls must begin below 8 + textHeight: with a
    // height of 30 it ends at 38, and the file label follows at 44. Its id is -1 because no code
    // addresses it.
    t.controls.push_back({-1, ControlClass::Static, text, 8, 8, 244, textHeight});
    return t;
}

DlgTemplate getFileTemplate() {
    DlgTemplate t = page(1558, "Lookup Table Wizard - Get Data",
                         "A map block looks values up in a table read from a data file. Choose "
                         "the file that holds the table.",
                         30);
    t.controls.push_back({-1, ControlClass::Static, "Data File:", 8, 44, 60, 10});
    t.controls.push_back({kDataFile, ControlClass::Edit, "", 8, 56, 244, 13});
    t.controls.push_back({kSelect, ControlClass::Button, "&Select Data File...", 8, 76, 90, 14});
    return t;
}

DlgTemplate interpolateTemplate() {
    DlgTemplate t = page(1560, "Lookup Table Wizard - Interpolation/Extrapolation Settings",
                         "Between the table's points the block can interpolate linearly, and "
                         "outside them extrapolate from the nearest two; cleared, it takes the "
                         "nearest point's value.",
                         40);
    t.controls.push_back({kInterpolate, ControlClass::CheckBox, "Use Interpolation", 8, 56, 160, 12});
    t.controls.push_back({kExtrapolate, ControlClass::CheckBox, "Use Extrapolation", 8, 72, 160, 12});
    return t;
}

DlgTemplate dimensionTemplate() {
    DlgTemplate t = page(1596, "Lookup Table Wizard - Dimensions",
                         "1-D: the first column holds the input values, the next columns the "
                         "outputs. 2-D: the first row holds the second input's values, the first "
                         "column the first input's, the rest the table. 3-D: 2-D tables one after "
                         "another, each headed by its third input's value.",
                         56);
    t.controls.push_back({kDim1, ControlClass::Radio, "1-D", 8, 70, 60, 12});
    t.controls.push_back({kDim2, ControlClass::Radio, "2-D", 8, 84, 60, 12});
    t.controls.push_back({kDim3, ControlClass::Radio, "3-D", 8, 98, 60, 12});
    return t;
}

DlgTemplate createTemplate() {
    return page(1559, "Lookup Table Wizard - Create Map Block",
                "Finish creates a map block that reads the table. Click in the diagram to place "
                "it.",
                40);
}

DlgTemplate matcomFileTemplate() {
    DlgTemplate t = page(1561, "Matcom CodeGen - File Select",
                         "Choose the MATLAB function file (.m) to compile into a block library.",
                         30);
    t.controls.push_back({-1, ControlClass::Static, "M-File:", 8, 44, 60, 10});
    t.controls.push_back({kMFile, ControlClass::Edit, "", 8, 56, 244, 13});
    t.controls.push_back({kSelect, ControlClass::Button, "&Select .m File...", 8, 76, 90, 14});
    return t;
}

DlgTemplate matcomFinishTemplate() {
    return page(1562, "Matcom CodeGen - Compile",
                "Finish compiles the file into an add-on library. Its block appears in the "
                "Blocks menu the next time the program starts.",
                40);
}

// The initialiser runs during static initialisation and registers each template once. The page
// constructors build their templates anew and do not depend on this.
const bool templatesRegistered = [] {
    for (DlgTemplate t : {getFileTemplate(), interpolateTemplate(), dimensionTemplate(),
                          createTemplate(), matcomFileTemplate(), matcomFinishTemplate()})
        registerDialogTemplate(t);
    return true;
}();

// One pointer for each kind of page, so only one wizard of a kind can run at a time; a second page
// would take over the first one's messages.
CWizGetFile *getFilePage = nullptr;
CMatcompg *matcomPage = nullptr;

intptr_t getFileProc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_COMMAND || !getFilePage) return 0;
    if (TN_LOWORD(wParam) == kSelect && TN_HIWORD(wParam) == BN_CLICKED) {
        getFilePage->selectDataFile();
        return 1;
    }
    // The member follows the edit field as the user types, so Next is judged by the current text
    // and not by the text at the last showing.
    if (TN_LOWORD(wParam) == kDataFile && TN_HIWORD(wParam) == EN_CHANGE) {
        if (getFilePage->handle()) getFilePage->fileName = getFilePage->handle()->itemText(kDataFile);
        getFilePage->updateButtons();
        return 1;
    }
    return 0;
}

intptr_t matcomProc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    // Only the button is handled here; a typed name is read when the page is left.
    if (message == WM_COMMAND && matcomPage && TN_LOWORD(wParam) == kSelect &&
        TN_HIWORD(wParam) == BN_CLICKED) {
        matcomPage->selectMFile();
        return 1;
    }
    return 0;
}

// A plain last page: Back and Finish.
class FinishPage : public PropertyPage {
  public:
    explicit FinishPage(const DlgTemplate &t) : PropertyPage(t) {}
};

} // namespace

CWizGetFile::CWizGetFile() : PropertyPage(getFileTemplate(), getFileProc) {
    // Set in the constructor so that the procedure can find the page from its dialog's first
    // command on.
    getFilePage = this;
}

void CWizGetFile::onInitDialog() {
    if (handle()) handle()->setItemText(kDataFile, fileName);
    updateButtons();
}

void CWizGetFile::onSetActive() {
    // The file is checked again at each showing, as it may have been created, emptied or removed
    // in the meantime.
    updateButtons();
}

bool CWizGetFile::onKillActive() {
    if (handle()) fileName = handle()->itemText(kDataFile);
    return true;
}

void CWizGetFile::updateButtons() {
    // Next needs a name and a file with at least one byte. The name is tested first, so an empty
    // one is not looked up on disk.
    setWizardNextEnabled(!fileName.empty() && getFileSize(fileName.c_str()) > 0);
}

void CWizGetFile::selectDataFile() {
    if (!openFileDlg(3, nullptr, "map files (*.map)|*.dat;*.map||", "map", nullptr, 0,
                     OFN_HIDEREADONLY))
        return;
    // Reached only after a choice; a cancelled dialog keeps the old name. The member is set
    // directly and the button updated here, so neither waits for a change message from the edit
    // field.
    fileName = getFileDlgPath();
    if (handle()) handle()->setItemText(kDataFile, fileName);
    updateButtons();
}

CFitwrightInterpolate::CFitwrightInterpolate() : PropertyPage(interpolateTemplate()) {}

void CFitwrightInterpolate::onInitDialog() {
    handle()->checkButton(kInterpolate, interpolate);
    handle()->checkButton(kExtrapolate, extrapolate);
}

bool CFitwrightInterpolate::onKillActive() {
    // State 1 is checked; a different state is stored as false.
    interpolate = handle()->buttonState(kInterpolate) == 1;
    extrapolate = handle()->buttonState(kExtrapolate) == 1;
    return true;
}

CFitwrightDim::CFitwrightDim() : PropertyPage(dimensionTemplate()) {}

void CFitwrightDim::onInitDialog() {
    // The member counts from 0 while the labels count from 1: a dimension of 2 selects 1616 + 2 =
    // 1618, the "3-D" button. It has to lie between 0 and 2.
    handle()->checkRadioButton(kDim1, kDim3, kDim1 + dimension);
}

bool CFitwrightDim::onKillActive() {
    // If no button is checked, the former value stays.
    for (int i = 0; i < 3; ++i)
        if (handle()->buttonState(kDim1 + i) == 1) dimension = i;
    return true;
}

CMatcompg::CMatcompg() : PropertyPage(matcomFileTemplate(), matcomProc) {
    matcomPage = this;
}

void CMatcompg::onInitDialog() {
    handle()->setItemText(kMFile, fileName);
}

bool CMatcompg::onKillActive() {
    // Picks up a name typed by hand, which no message handler stores before this.
    fileName = handle()->itemText(kMFile);
    return true;
}

void CMatcompg::selectMFile() {
    if (!openFileDlg(4, nullptr, "matcom files (*.m) | *.m||", ".m", nullptr, 0, OFN_HIDEREADONLY))
        return;
    fileName = getFileDlgPath();
    if (handle()) handle()->setItemText(kMFile, fileName);
    // This only warns; the name stays in the member and the field, and the user may go on with it.
    if (!fileExists(fileName.c_str())) sysWarnMsg("%s does not exist", fileName.c_str());
}

CWizGetFile *shownGetFilePage() {
    // Null again once runLookupTableWizard has come back from run(), so the pointer is useful only
    // from code that works while the wizard is up.
    return getFilePage;
}

CMatcompg *shownMatcomPage() {
    return matcomPage;
}

int runLookupTableWizard(QWidget *owner, LookupTableChoice *choice) {
    CWizGetFile file;
    CFitwrightInterpolate interpolate;
    CFitwrightDim dimension;
    FinishPage create(createTemplate());
    // A null choice is allowed: the pages start from their own defaults and the answers are
    // dropped.
    if (choice) {
        file.fileName = choice->dataFile;
        interpolate.interpolate = choice->interpolate;
        interpolate.extrapolate = choice->extrapolate;
        dimension.dimension = choice->dimension;
    }
    // Declared after the pages, so it is destroyed before them and does not outlive the pages it
    // was given.
    tn::ui::WizardBase wizard("Fitwright", owner);
    for (PropertyPage *p : std::initializer_list<PropertyPage *>{&file, &interpolate, &dimension, &create})
        wizard.addPage(p);
    int result = wizard.run();
    // Cleared ahead of the result check, so a cancelled run leaves no pointer to the local page
    // either.
    getFilePage = nullptr;
    // Whatever is not IDOK becomes IDCANCEL, and the caller's choice keeps the values it came
    // with.
    if (result != IDOK) return IDCANCEL;
    if (choice) {
        choice->dataFile = file.fileName;
        choice->interpolate = interpolate.interpolate;
        choice->extrapolate = interpolate.extrapolate;
        choice->dimension = dimension.dimension;
    }
    return IDOK;
}

int runMatcomWizard(QWidget *owner, std::string *mFile) {
    CMatcompg file;
    FinishPage finish(matcomFinishTemplate());
    // The caller's name fills the field at the start; with a null pointer the field starts from
    // the page's default and the chosen name is not reported.
    if (mFile) file.fileName = *mFile;
    tn::ui::WizardBase wizard("Matcom compile", owner);
    wizard.addPage(&file);
    wizard.addPage(&finish);
    int result = wizard.run();
    // The page is a local of this function, so the pointer must not survive it on either way out.
    matcomPage = nullptr;
    if (result != IDOK) return IDCANCEL;
    if (mFile) *mFile = file.fileName;
    return IDOK;
}
