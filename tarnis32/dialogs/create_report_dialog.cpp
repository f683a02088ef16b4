// The Create Report dialog on template 1603.
#include "tarnis32/dialogs/create_report_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"

#include <filesystem>
#include <string>

using tn::ui::DlgHandle;

namespace {

// Lets the user choose the report's options and result file, and writes or opens the report while
// the dialog stays up. One option table feeds the template, the initial check marks and the read
// back. createReportCommand hands a copy of the remembered options to createReportProc, which
// keeps a pointer to it as user data, and the buttons read the controls into that copy before they
// act. Static initializers register the template and the frame command.
constexpr int kResultFile = 1649, kBrowse = 1648, kCreate = 1651, kView = 1652, kDone = 2;
constexpr size_t kPathMax = 259;

struct OptionBox {
    int id;
    int bit;
    const char *label;
};
// The order also sets the place on screen: entries fill two columns, row by row.
constexpr OptionBox kOptionBoxes[] = {
    {1627, REPORT_COMMENTS, "Include Comments"},
    {1626, REPORT_CONNECTOR_LABELS, "Include Connector Labels"},
    {1629, REPORT_FILES, "Include Referenced Files"},
    {1625, REPORT_VARIABLES, "Include Variables"},
    {1630, REPORT_ALIASES, "Include Aliases"},
    {1628, REPORT_BY_LEVEL, "&Sort by Level"},
};

tn::ui::DlgTemplate createReportTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 1603;
    t.name = "CreateReport";
    t.caption = "Create Report";
    t.cx = 250;
    t.cy = 128;
    t.helpTopic = 10;
    // Index 3 lands at x = 8 + 1 * 120 = 128 and y = 8 + 1 * 16 = 24. A seventh entry would sit at
    // y = 56 and run into the Result File label at 62.
    for (size_t i = 0; i < std::size(kOptionBoxes); ++i)
        t.controls.push_back({kOptionBoxes[i].id, ControlClass::CheckBox, kOptionBoxes[i].label,
                              8 + int(i % 2) * 120, 8 + int(i / 2) * 16, 116, 12});
    t.controls.push_back({-1, ControlClass::Static, "Result File:", 8, 62, 60, 10});
    t.controls.push_back({kResultFile, ControlClass::Edit, "", 8, 74, 212, 13});
    t.controls.push_back({kBrowse, ControlClass::Button, "...", 224, 74, 18, 13});
    t.controls.push_back({kCreate, ControlClass::Button, "&Create Report", 8, 104, 74, 14, CS_DEFAULT});
    t.controls.push_back({kView, ControlClass::Button, "&View Report", 88, 104, 74, 14});
    t.controls.push_back({kDone, ControlClass::Button, "&Done", 168, 104, 74, 14});
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(createReportTemplate());

// The controls read back into the options.
void readControls(DlgHandle &d, ReportOptions &options) {
    // Starting from 0 drops any flag bit that has no check box in the table.
    int flags = 0;
    for (const OptionBox &box : kOptionBoxes)
        if (d.buttonState(box.id) == 1) flags |= box.bit;
    options.flags = flags;
    options.fileName = d.itemText(kResultFile);
    // A longer name is cut without a message, so the buttons then work on its first 259
    // characters.
    if (options.fileName.size() > kPathMax) options.fileName.resize(kPathMax);
}

void browse(DlgHandle &d, ReportOptions &options) {
    readControls(d, options);
    // It starts at the result file: a bare name is written in the current
    // directory, so that is where it lies.
    std::string current;
    if (!options.fileName.empty()) {
        // With an error_code a failed absolute() returns an empty path instead of throwing, and
        // openFileDlg then gets a null start path.
        std::error_code ec;
        current = std::filesystem::absolute(options.fileName, ec).lexically_normal().string();
    }
    if (!openFileDlg(0, nullptr, "Report files (*.txt)|*.txt|All files (*.*)|*.*||", ".txt",
                     nullptr, 0, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     current.empty() ? nullptr : current.c_str()))
        return;
    options.fileName = getFileDlgPath();
    d.setItemText(kResultFile, options.fileName);
}

intptr_t createReportProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The options pointer comes with this message, so it has to be stored before the user data is
    // read back below.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *options = reinterpret_cast<ReportOptions *>(d->userData());
    if (!options) return 0;
    switch (message) {
    case WM_INITDIALOG:
        for (const OptionBox &box : kOptionBoxes) d->checkButton(box.id, (options->flags & box.bit) ? 1 : 0);
        d->setItemText(kResultFile, options->fileName);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kCreate:
            readControls(*d, *options);
            writeDiagramReport(options->fileName.c_str(), options->flags);
            return 1;
        case kBrowse:
            browse(*d, *options);
            return 1;
        case kView:
            readControls(*d, *options);
            viewFileInNotepad(options->fileName.c_str());
            return 1;
        // The value 2 is also Win32's IDCANCEL, so a command with that id is handled as Done: the
        // controls are kept and the result is IDOK.
        case kDone:
            readControls(*d, *options);
            d->end(IDOK);
            return 1;
        }
        return 0;
    case WM_HELP:
        showHelp(nullptr, HELP_DIALOG, 10);
        return 1;
    }
    return 0;
}

int createReportFrameCommand() {
    createReportCommand();
    return 1;
}
const bool commandInstalled = (mainFrameHooks().createReport = createReportFrameCommand, true);

} // namespace

int runCreateReportDialog(ReportOptions &options) {
    (void)templateRegistered;
    (void)commandInstalled;
    return int(appServices().runModalDialog("CreateReport", createReportProc,
                                            reinterpret_cast<intptr_t>(&options)));
}

void createReportCommand() {
    // The dialog writes into this copy on Create, Browse and View too; the remembered options
    // change only on IDOK.
    ReportOptions options = reportOptions();
    if (runCreateReportDialog(options) == IDOK) reportOptions() = options;
}
