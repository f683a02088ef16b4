/*
 * Runs a two-step import of a Simulink model into the open diagram. The first page collects the
 * log, model and script paths, and leaving it already reads the model into the diagram; the second
 * page shows the counts the filter reports. Until the wizard is accepted that read is provisional:
 * going back or cancelling deletes the new blocks and restores the simulation settings and the
 * modified flag saved just before it. After acceptance, the menu command starts placing the new
 * blocks on the canvas. The paths last used are kept for the next import in the same session.
 */
#include "tarnis32/dialogs/import_wizard.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/edit_commands.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/settings_file.h"
#include "tarnis32/model/sim_settings.h"
#include "tnuser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace tn::ui;

// Ids have to be unique within one page only: 1633 is the model's Browse button on the first page
// and the unsupported count on the second.
constexpr int kModelPath = 1631, kLogPath = 1632, kScriptPath = 1638, kLogBrowse = 1222,
              kModelBrowse = 1633, kScriptBrowse = 1223;
constexpr int kVersion = 1635, kCreated = 1637, kPartial = 1634, kUnsupported = 1633,
              kMessage = 1640, kViewLog = 1636;
// The file dialogs' slots: each reopens where its last file was.
constexpr int kModelSlot = 5, kScriptSlot = 6, kLogSlot = 8;

DlgTemplate page1Template() {
    DlgTemplate t;
    t.number = 1605;
    t.caption = "Simulink File Import Step 1 of 2: Model Specification";
    t.cx = 280;
    t.cy = 150;
    struct Row {
        const char *label;
        int edit, browse, y;
    } rows[] = {{"Result Log Path:", kLogPath, kLogBrowse, 8},
                {"Simulink Model Path:", kModelPath, kModelBrowse, 40},
                {"MatLab Script Path:", kScriptPath, kScriptBrowse, 72}};
    // Each row is a label with its edit 12 units below and the button one unit higher than the
    // edit, so the row at 40 has its edit at 52 and its button at 51.
    for (const Row &r : rows) {
        t.controls.push_back({-1, ControlClass::Static, r.label, 8, r.y, 200, 10});
        t.controls.push_back({r.edit, ControlClass::Edit, "", 8, r.y + 12, 210, 13});
        t.controls.push_back({r.browse, ControlClass::Button, "Browse...", 224, r.y + 11, 48, 14});
    }
    t.controls.push_back({-1, ControlClass::Static,
                          "If your Simulink model requires a Matlab workspace, enter the path of the .m "
                          "file here.",
                          8, 104, 264, 20});
    return t;
}

DlgTemplate page2Template() {
    DlgTemplate t;
    t.number = 1606;
    t.caption = "Simulink File Import Step 2 of 2: Results";
    t.cx = 280;
    t.cy = 150;
    struct Row {
        const char *label;
        int id;
    } rows[] = {{"Simulink Version:", kVersion},
                {"Tarnis Blocks Created:", kCreated},
                {"Partially Converted Blocks:", kPartial},
                {"Unsupported Blocks:", kUnsupported}};
    int y = 8;
    for (const Row &r : rows) {
        t.controls.push_back({-1, ControlClass::Static, r.label, 8, y + 2, 110, 10});
        t.controls.push_back({r.id, ControlClass::Edit, "", 120, y, 60, 13, CS_READ_ONLY});
        y += 18;
    }
    t.controls.push_back({kMessage, ControlClass::Static, "", 8, 84, 264, 34});
    t.controls.push_back({kViewLog, ControlClass::Button, "View Log File...", 8, 124, 70, 14});
    return t;
}

const bool templatesRegistered = [] {
    registerDialogTemplate(page1Template());
    registerDialogTemplate(page2Template());
    return true;
}();

// The page procedures are plain functions with no object argument, so they find their page through
// these pointers. The constructors set them and the destructors clear them.
CImportWizPage1 *shownPage1 = nullptr;
CImportWizPage2 *shownPage2 = nullptr;

// A WM_COMMAND carries the control id in the low word of wParam and the notification in the high
// word; testing both ignores other notifications from the same button.
bool clicked(unsigned message, uintptr_t wParam, int id) {
    return message == WM_COMMAND && TN_LOWORD(wParam) == unsigned(id) && TN_HIWORD(wParam) == BN_CLICKED;
}

intptr_t page1Proc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    if (!shownPage1) return 0;
    if (clicked(message, wParam, kLogBrowse)) {
        shownPage1->browseLog();
        return 1;
    }
    if (clicked(message, wParam, kModelBrowse)) {
        shownPage1->browseModel();
        return 1;
    }
    if (clicked(message, wParam, kScriptBrowse)) {
        shownPage1->browseScript();
        return 1;
    }
    return 0;
}

intptr_t page2Proc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    if (shownPage2 && clicked(message, wParam, kViewLog)) {
        shownPage2->viewLogFile();
        return 1;
    }
    return 0;
}

// The process's current directory across the log's file dialog.
char savedCurrentDir[260];

void saveCurrentDir() {
    std::error_code error;
    // If the directory cannot be read, current_path returns an empty path, and restoreCurrentDir
    // then leaves the directory alone.
    std::snprintf(savedCurrentDir, sizeof savedCurrentDir, "%s",
                  std::filesystem::current_path(error).string().c_str());
}

void restoreCurrentDir() {
    std::error_code error;
    if (savedCurrentDir[0]) std::filesystem::current_path(savedCurrentDir, error);
}

// The workspace script reaches the filter for one read; what the
// environment held before comes back afterwards.
class WorkspaceScriptSetting {
  public:
    explicit WorkspaceScriptSetting(const std::string &script) {
        // The old value is copied because the pointer from getenv may become invalid once the
        // variable is changed. The optional keeps "not set" apart from "set to an empty string",
        // so the destructor can restore either.
        if (const char *old = std::getenv(TNX_MDL_WORKSPACE_SCRIPT)) previous_ = old;
        // No script means the variable is removed, so that a value inherited from the environment
        // does not reach this read.
        if (script.empty())
            unsetenv(TNX_MDL_WORKSPACE_SCRIPT);
        else
            setenv(TNX_MDL_WORKSPACE_SCRIPT, script.c_str(), 1);
    }
    ~WorkspaceScriptSetting() {
        if (previous_)
            setenv(TNX_MDL_WORKSPACE_SCRIPT, previous_->c_str(), 1);
        else
            unsetenv(TNX_MDL_WORKSPACE_SCRIPT);
    }

  private:
    std::optional<std::string> previous_;
};

} // namespace

// ---- Step 1 --------------------------------------------------------------------------

CImportWizPage1::CImportWizPage1() : PropertyPage(page1Template(), page1Proc) {
    shownPage1 = this;
}

CImportWizPage1::~CImportWizPage1() {
    // Cleared only while it still points to this page, so that destroying an old page does not
    // disconnect a newer one.
    if (shownPage1 == this) shownPage1 = nullptr;
}

void CImportWizPage1::onInitDialog() {
    showFields();
}

void CImportWizPage1::showFields() {
    // There is no handle before the page has its controls. Paths set earlier by
    // runSimulinkImportWizard wait in the members until onInitDialog shows them.
    if (!handle()) return;
    handle()->setItemText(kLogPath, logFile);
    handle()->setItemText(kModelPath, modelFile);
    handle()->setItemText(kScriptPath, scriptFile);
}

void CImportWizPage1::readFields() {
    if (!handle()) return;
    logFile = handle()->itemText(kLogPath);
    modelFile = handle()->itemText(kModelPath);
    scriptFile = handle()->itemText(kScriptPath);
}

void CImportWizPage1::browseModel() {
    // Picks up what was typed in all three fields first; showFields rewrites all of them and would
    // otherwise bring back older text. The other two browse methods do the same.
    readFields();
    if (!openFileDlg(kModelSlot, nullptr, "Simulink files (*.mdl;*.m)|*.mdl;*.m||", ".mdl", nullptr, 0,
                     OFN_HIDEREADONLY))
        return;
    modelFile = getFileDlgPath();
    showFields();
}

void CImportWizPage1::browseScript() {
    readFields();
    if (!openFileDlg(kScriptSlot, nullptr, "MatLab files (*.m)|*.m||", ".m", nullptr, 0, OFN_HIDEREADONLY))
        return;
    scriptFile = getFileDlgPath();
    showFields();
}

void CImportWizPage1::browseLog() {
    readFields();
    saveCurrentDir();
    // Opens in the current log's folder with the log files listed.
    std::string start = "*.log";
    std::filesystem::path current(logFile);
    if (current.is_absolute()) start = (current.parent_path() / "*.log").string();
    int chosen = openFileDlg(kLogSlot, nullptr, "Import log files (*.log)|*.log||", ".log", nullptr, 0,
                             OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, start.c_str());
    // Restored before the result is tested, so that a cancelled dialog also leaves the current
    // directory as it was.
    restoreCurrentDir();
    if (!chosen) return;
    logFile = getFileDlgPath();
    showFields();
}

// Does the actual import when the user moves on; returning false keeps the first page open. The
// log file is set before the read so that it is in place when the filter runs.
bool CImportWizPage1::onKillActive() {
    readFields();
    if (!logFile.empty() && fileExists(logFile.c_str()) &&
        mBox(MB_OKCANCEL | MB_ICONQUESTION, "Logfile '%s' exists. Overwrite?", logFile.c_str()) != IDOK)
        return false;
    setFilterLogFile(logFile.c_str());
    if (!fileExists(modelFile.c_str())) {
        mBox(MB_ICONEXCLAMATION, "File '%s' does not exist.", modelFile.c_str());
        return false;
    }
    // A read left from an earlier Next goes first: one copy only.
    removeReadBlocks();
    // These are taken after removeReadBlocks, which puts back the state from before the previous
    // read. Saved any earlier, they would hold the settings of the import being replaced.
    modifiedBefore_ = diagramModified;
    settingsBefore_ = {simSettings.startTime, simSettings.timeStep, simSettings.endTime, simSettings.currentTime,
                       simSettings.integrationMethod};
    // Counted right before the read and after the removal, so that collectNewNodes can tell the
    // imported nodes from those already in the diagram.
    int before = getCurrentNodeCount();
    {
        // The inner block limits the environment change to the read itself; the destructor undoes
        // it before the nodes are collected.
        WorkspaceScriptSetting script(scriptFile);
        readDiagramAndSetUp(modelFile.c_str(), 1);
    }
    collectNewNodes(before);
    // Arms removeReadBlocks: from here on, Back or Cancel has something to undo.
    read_ = true;
    return true;
}

void CImportWizPage1::removeReadBlocks() {
    // Clearing the flag first makes a second call do nothing, as when the user goes back and then
    // cancels.
    if (!read_) return;
    read_ = false;
    simSettings.startTime = settingsBefore_.startTime;
    simSettings.timeStep = settingsBefore_.timeStep;
    simSettings.endTime = settingsBefore_.endTime;
    simSettings.currentTime = settingsBefore_.currentTime;
    simSettings.integrationMethod = settingsBefore_.integrationMethod;
    deleteNodeList(getNewNodes());
    // Set after the deletion so that the saved value stands whatever the deletion does to the
    // flag.
    diagramModified = modifiedBefore_;
    appServices().invalidateCanvas();
    appServices().updateStatusBar();
}

// ---- Step 2 --------------------------------------------------------------------------

CImportWizPage2::CImportWizPage2(CImportWizPage1 *first) : PropertyPage(page2Template(), page2Proc), first_(first) {
    shownPage2 = this;
}

CImportWizPage2::~CImportWizPage2() {
    if (shownPage2 == this) shownPage2 = nullptr;
}

// Refilled whenever the page becomes active, so a second import after Back shows its own figures.
void CImportWizPage2::onSetActive() {
    if (!handle()) return;
    const FilterStatus *status = getFilterStatus();
    char text[64];
    // The version is held in hundredths: 750 is shown as 7.5 and 400 as 4.
    std::snprintf(text, sizeof text, "%g", status->version / 100.0);
    handle()->setItemText(kVersion, text);
    for (auto [id, count] : {std::pair{kCreated, status->converted}, std::pair{kPartial, status->partiallyConverted},
                             std::pair{kUnsupported, status->replaced}})
        handle()->setItemText(id, std::to_string(count));
    char message[512];
    std::snprintf(message, sizeof message,
                  "The Simulink model %s has been translated to Tarnis. Click on the Finish button below "
                  "to place the translated model into your Tarnis workspace.",
                  status->modelName);
    handle()->setItemText(kMessage, message);
}

void CImportWizPage2::onWizardBack() {
    // Takes the blocks out as soon as the user returns to the first page, so the diagram does not
    // show an import whose paths are being changed.
    if (first_) first_->removeReadBlocks();
}

void CImportWizPage2::viewLogFile() {
    viewFileInNotepad(getFilterStatus()->logFile);
}

// ---- The wizard ----------------------------------------------------------------------

CImportWizProp::CImportWizProp(const char *title, QWidget *parent, int firstPage)
    : WizardBase(title ? title : "", parent) {
    addPage(&page1);
    addPage(&page2);
    if (firstPage > 0) setStartId(firstPage);
}

void CImportWizProp::done(int result) {
    // The paths are read before the base class closes the wizard, because runSimulinkImportWizard
    // takes them from the page's members afterwards, on Cancel as well.
    page1.readFields();
    if (result != QDialog::Accepted) page1.removeReadBlocks();
    WizardBase::done(result);
}

int runSimulinkImportWizard(QWidget *owner, SimulinkImportOptions *options) {
    CImportWizProp wizard("Simulink Diagram Import Wizard", owner);
    CImportWizPage1 &page = wizard.modelPage();
    if (options) {
        page.logFile = options->logFile;
        page.modelFile = options->modelFile;
        page.scriptFile = options->scriptFile;
    }
    int result = wizard.run();
    // The options are filled in whatever the result, so a cancelled import still remembers the
    // paths that were typed.
    if (options) {
        options->logFile = page.logFile;
        options->modelFile = page.modelFile;
        options->scriptFile = page.scriptFile;
    }
    return result == IDOK ? IDOK : IDCANCEL;
}

// Uses the "instdir" entry of the program's profile, or the folder holding the profile file when
// that entry is empty.
std::string defaultImportLogFile() {
    std::string dir = programProfile().getString(kIniSection, "instdir");
    if (dir.empty()) dir = std::filesystem::path(programProfile().path()).parent_path().string();
    return (std::filesystem::path(dir) / "import.log").string();
}

int simulinkImportCommand() {
    // Static, so the paths last for the life of the process. The default log is filled in only
    // while none is known, and a log chosen by the user is kept.
    static SimulinkImportOptions previous;
    if (previous.logFile.empty()) previous.logFile = defaultImportLogFile();
    if (runSimulinkImportWizard(getMainWnd(), &previous) != IDOK) return 1;
    // Placement needs both a canvas and at least one new node; a model that produced no nodes ends
    // here quietly. The command returns 1 in either case, as it does after Cancel.
    if (CTarnisvcView *view = getCanvasView(); view && listCount(getNewNodes()) > 0)
        beginAddedBlocksPlacement(view);
    return 1;
}

namespace {
// Installs the command in the main frame's hooks during static initialisation. The comma
// expression performs the assignment and then gives the constant its value of true.
const bool commandInstalled = (mainFrameHooks().simulinkImport = simulinkImportCommand, true);
}
