/*
 * Runs four small modal dialogs over settings that live elsewhere: a time stamp block, the tool
 * bars, the optimizer and a compound's implicit solver. Each dialog's template is registered
 * during static initialization and later opened by its name, with a procedure that fills the
 * controls on WM_INITDIALOG and reads them back on IDOK. The time stamp, tool bar and solver
 * dialogs work on a local copy whose address travels as the dialog parameter, and the caller
 * copies it back only after IDOK. The optimizer dialog has no such copy; its procedure works on
 * optimizerSettings() directly.
 */
#include "tarnis32/dialogs/settings_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_exchange.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QToolBar>

#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgExchange;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

void (*optimizerSetupRequest)() = nullptr;

namespace {

// Turns the dialog's user data back into the pointer the procedure stored from lParam on
// WM_INITDIALOG. T must be the type whose address the caller passed to runModalDialog, as nothing
// checks the cast. The procedures test for null, so a message that comes while no pointer is
// stored is left alone.
template <class T> T *paramOf(DlgHandle *d) {
    return reinterpret_cast<T *>(d->userData());
}

// ---- Time Stamp Properties ---------------------------------------------------------------

constexpr int kFormat = 1867, kMode = 1868, kTimeStampKind = 135;
// Offered when the record's pattern is empty; OK then stores it like typed text.
const char kDefaultFormat[] = "%M %d %y %h:%n:%s";

// The lambda is called on the spot and its template handed to the registry. timeStampDlg opens the
// dialog by the same name, so the two strings have to change together.
const bool timeStampTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 1653;
    t.name = "TimeStampProp";
    t.caption = "Time Stamp Properties";
    t.cx = 260;
    t.cy = 110;
    t.controls = {{-1, ControlClass::Static, "&Format String:", 8, 10, 60, 10},
                  {kFormat, ControlClass::Edit, "", 70, 8, 182, 13},
                  {-1, ControlClass::Static,
                   "%y=year,%m=month (1-12),%M=month(Jan-Dec),%d=day(1-31),\n%D=day(Mon-Sun),"
                   "%h=hour(0-23),%n=minute(0-59),%s=second(0-59)",
                   8, 26, 244, 20},
                  {kMode, ControlClass::ComboList, "", 8, 52, 244, 60},
                  {IDOK, ControlClass::Button, "&OK", 40, 88, 50, 14, tn::ui::CS_DEFAULT},
                  {IDCANCEL, ControlClass::Button, "&Cancel", 105, 88, 50, 14},
                  {3, ControlClass::Button, "&Help", 170, 88, 50, 14}};
    return t;
}());

intptr_t timeStampProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // Must come before paramOf below, which reads it back; the same pointer then serves the later
    // WM_COMMAND messages.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *r = paramOf<TimeStampRecord>(d);
    if (!r) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(kFormat, r->pattern[0] ? r->pattern : kDefaultFormat);
        for (const char *mode : {"Continuous Update", "Update once on initial start",
                                 "Update at initial pass for each auto restart"})
            d->comboAdd(kMode, mode);
        // The sum of the two low flag bits is the combo index: 0 shows continuous update, 1 (bit 0
        // alone) update once, and 3 (both bits) gives 1 + 1 = 2, the update for each auto restart.
        d->comboSetSelection(kMode, (r->flags & 1) + ((r->flags >> 1) & 1));
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            std::string format = d->itemText(kFormat);
            // The pattern needs room for its terminating null, so a text of exactly sizeof pattern
            // characters is refused too. The dialog stays open with the text selected, and the
            // record has not been changed yet.
            if (format.size() >= sizeof r->pattern) {
                char text[120];
                std::snprintf(text, sizeof text,
                              "The format string may hold at most %d characters.",
                              int(sizeof r->pattern) - 1);
                appServices().messageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
                d->setFocusItem(kFormat);
                d->selectAllText(kFormat);
                return 1;
            }
            std::snprintf(r->pattern, sizeof r->pattern, "%s", format.c_str());
            int mode = d->comboSelection(kMode);
            // Clears both mode bits and rebuilds them, leaving the other flags alone: selection 1
            // sets 01 and selection 2 sets 11. Any other selection leaves both clear, which is
            // continuous update.
            r->flags &= uint8_t(~3);
            if (mode == 1 || mode == 2) r->flags |= 1;
            if (mode == 2) r->flags |= 2;
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    // Messages not finished above, Cancel and the Help button among them, go to the shared tail; 3
    // is the id of Help in the template.
    return tn::ui::cancelHelpTail(*d, message, wParam, 3, [] {
        showHelp(nullptr, HELP_KEYWORD, reinterpret_cast<uintptr_t>("timeStamp"));
    });
}

// Adapts timeStampDlg to the signature of a block dialog: its 1 or 0 becomes IDOK or IDCANCEL, and
// the second argument is ignored.
int timeStampBlockDialog(Node *node, int) {
    return timeStampDlg(node) ? IDOK : IDCANCEL;
}
// The comma expression runs the registration during static initialization and links block kind 135
// to this dialog.
const bool timeStampRegistered = (registerBlockDialog(kTimeStampKind, timeStampBlockDialog), true);

// ---- View Tool Bar -----------------------------------------------------------------------

// The boxes in the dialog's order and the bar each stands for.
struct BarBox {
    // bar is the index into shown and into CMainFrame::toolBar, not the position in the dialog:
    // the first box, Arithmetic Blocks, reads shown[6]. Each index from 0 to 8 has to occur once;
    // otherwise one bar would have no box and two boxes would write the same element.
    int id;
    const char *text;
    int bar;
};
constexpr BarBox kBarBoxes[9] = {
    {1243, "A&rithmetic Blocks", 6},
    {1240, "&Boolean Blocks", 3},
    {1241, "&Consumer Blocks", 5},
    {1238, "&Main", 0},
    {1239, "&Sim Control", 1},
    {1242, "&Producer Blocks", 2},
    {1244, "&User ", 8},
    {1245, "&Annotation Blocks", 7},
    {1670, "&Dynamic Blocks", 4},
};

const bool viewToolBarTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 1553;
    t.name = "ViewToolBar";
    t.caption = "View Tool Bar";
    t.cx = 200;
    t.cy = 110;
    // Two columns, filled row by row: i = 3 lands in the right column of the second row, at x 104
    // and y 22.
    for (int i = 0; i < 9; ++i)
        t.controls.push_back({kBarBoxes[i].id, ControlClass::CheckBox, kBarBoxes[i].text,
                              8 + (i % 2) * 96, 8 + (i / 2) * 14, 90, 12});
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 40, 88, 50, 14, tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", 110, 88, 50, 14});
    return t;
}());

intptr_t viewToolBarProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    // Points at the nine bools local to runViewToolBarDialog, which stay alive for the whole modal
    // run.
    auto *shown = paramOf<bool>(d);
    if (!shown) return 0;
    switch (message) {
    case WM_INITDIALOG:
        for (const BarBox &box : kBarBoxes)
            d->checkButton(box.id, shown[box.bar] ? 1 : 0);
        return 1;
    case WM_COMMAND:
        // The boxes reach the array only here, so Cancel leaves it as it was loaded.
        if (TN_LOWORD(wParam) == IDOK) {
            for (const BarBox &box : kBarBoxes)
                shown[box.bar] = d->buttonState(box.id) == 1;
            d->end(IDOK);
            return 1;
        }
        if (TN_LOWORD(wParam) == IDCANCEL) {
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    case WM_HELP:
        return 1; // taken: no help for this dialog
    }
    return 0;
}

// Reads the present visibility of the bars, lets the dialog edit it and applies the answer. It
// returns 0 only without a main frame; Cancel returns 1 like OK but touches no bar.
int viewToolBarCommand() {
    CMainFrame *frame = getMainFrame();
    if (!frame) return 0;
    bool shown[9];
    for (int i = 0; i < 9; ++i)
        shown[i] = frame->toolBar(i) && frame->toolBar(i)->isVisible();
    if (runViewToolBarDialog(shown) != IDOK) return 1;
    // A slot without a tool bar was shown as unchecked and is skipped here, whatever its box says
    // now.
    for (int i = 0; i < 9; ++i)
        if (QToolBar *bar = frame->toolBar(i)) bar->setVisible(shown[i]);
    return 1;
}
const bool viewToolBarInstalled = (mainFrameHooks().viewToolBars = viewToolBarCommand, true);

// ---- Optimization Setup --------------------------------------------------------------------

constexpr int kOptIterations = 660, kOptTolerance = 661, kOptPerform = 662, kPowell = 664,
              kUserMethod = 667, kAdvanced = 1194;

// The four radio ids run without a gap from 664 to 667 and are themselves the values stored in
// OptimizerSettings::method. Renumbering a button would change the meaning of stored settings and
// break the range tests in optimizeProc.
const bool optimizeTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.name = "OPTIMIZE_DLG";
    t.caption = "Optimization Setup";
    t.cx = 220;
    t.cy = 120;
    t.helpTopic = 0;
    t.controls = {{kPowell, ControlClass::Radio, "&Powell", 8, 8, 90, 12},
                  {665, ControlClass::Radio, "Polak &Ribiere", 8, 22, 90, 12},
                  {666, ControlClass::Radio, "&Fletcher Reeves", 8, 36, 90, 12},
                  {kUserMethod, ControlClass::Radio, "&User Method", 8, 50, 90, 12},
                  {kOptPerform, ControlClass::CheckBox, "Perform Optimization", 8, 70, 100, 12},
                  {-1, ControlClass::Static, "Max Iterations:", 110, 10, 60, 10},
                  {kOptIterations, ControlClass::Edit, "", 170, 8, 42, 13},
                  {-1, ControlClass::Static, "Error Tolerance:", 110, 28, 60, 10},
                  {kOptTolerance, ControlClass::Edit, "", 170, 26, 42, 13},
                  {kAdvanced, ControlClass::Button, "&Advanced...", 110, 48, 60, 14},
                  {IDOK, ControlClass::Button, "OK", 8, 98, 60, 14, tn::ui::CS_DEFAULT},
                  {IDCANCEL, ControlClass::Button, "Cancel", 78, 98, 60, 14},
                  {3, ControlClass::Button, "Help", 148, 98, 60, 14}};
    return t;
}());

// method must be one of the radio ids. Advanced is enabled for the user method alone, the same
// rule optimizeProc applies when a radio is clicked.
void setMethodButtons(DlgHandle &d, int method) {
    d.checkRadioButton(kPowell, kUserMethod, method);
    d.enableItem(kAdvanced, method == kUserMethod);
}

// Needs no dialog parameter, as it fetches the shared settings itself. A click on a method radio
// only adjusts the Advanced button; the choice is read from the radios at OK.
intptr_t optimizeProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    OptimizerSettings &s = optimizerSettings();
    switch (message) {
    case WM_INITDIALOG: {
        // A diagram whose optimizer was never set up shows the defaults.
        bool set = s.method >= kPowell && s.method <= kUserMethod;
        // Without a valid method the fields fall back together to 50 iterations, tolerance 1 and
        // Powell, whatever the stored numbers are. The Perform Optimization box still shows its
        // stored state.
        d->setItemUInt(kOptIterations, unsigned(set ? s.maxIterations : 50));
        char text[64];
        std::snprintf(text, sizeof text, "%g", set ? s.errorTolerance : 1.0);
        d->setItemText(kOptTolerance, text);
        int method = set ? s.method : kPowell;
        setMethodButtons(*d, method);
        d->checkButton(kOptPerform, s.optimizationOn ? 1 : 0);
        return 1;
    }
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (id >= kPowell && id <= kUserMethod) {
            d->enableItem(kAdvanced, id == kUserMethod);
            return 1;
        }
        switch (id) {
        case kAdvanced: {
            // During the request the settings name the user method, although OK has not stored
            // that choice yet. The old value is put back afterwards, so a later Cancel leaves the
            // method as it was.
            int32_t kept = s.method;
            s.method = kUserMethod;
            if (optimizerSetupRequest) optimizerSetupRequest();
            s.method = kept;
            return 1;
        }
        case IDOK: {
            // Both fields are read into locals before a setting changes, so a refused tolerance
            // cannot leave a new iteration count behind. A refusal keeps the dialog open.
            unsigned iterations = 0;
            double tolerance = 0;
            if (readDlgUInt(*d, kOptIterations, &iterations) == FieldRead::Refused) return 1;
            if (readDlgDouble(*d, kOptTolerance, &tolerance) == FieldRead::Refused) return 1;
            s.maxIterations = int32_t(iterations);
            s.errorTolerance = tolerance;
            // The id of the checked button is the method; with none checked the former method
            // stays.
            for (int m = kPowell; m <= kUserMethod; ++m)
                if (d->buttonState(m) == 1) s.method = m;
            s.optimizationOn = d->buttonState(kOptPerform) == 1 ? 1 : 0;
            if (viewModeBits() & VM_STATUS_TIME) appServices().updateStatusBar();
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    }
    return tn::ui::cancelHelpTail(*d, message, wParam, 3,
                                  [] { showHelp(nullptr, HELP_DIALOG, 0); });
}

// ---- Implicit Solver Properties --------------------------------------------------------------

constexpr int kSolverNone = 116, kSolverUser = 118, kSolverTolerance = 303, kSolverSuppress = 302,
              kSolverPerturbation = 307, kSolverRelaxation = 305, kSolverIterations = 300;

// The radio ids 116 to 118 must stay in sequence, because the exchange is given only the first and
// the last of them.
const bool solverTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 1649;
    t.name = "ImplicitSolverProp";
    t.caption = "Implicit Solver Properties";
    t.cx = 250;
    t.cy = 120;
    t.controls = {
        {kSolverNone, ControlClass::Radio, "&None", 8, 8, 90, 12},
        {117, ControlClass::Radio, "Newton-&Raphson", 8, 22, 90, 12},
        {kSolverUser, ControlClass::Radio, "User &Defined", 8, 36, 90, 12},
        {-1, ControlClass::Static, "&Error Tolerance:", 104, 10, 86, 10},
        {kSolverTolerance, ControlClass::Edit, "", 192, 8, 50, 13},
        {-1, ControlClass::Static, "&Max Iteration Count:", 104, 28, 86, 10},
        {kSolverIterations, ControlClass::Edit, "", 192, 26, 50, 13},
        {-1, ControlClass::Static, "&Perturbation:", 104, 46, 86, 10},
        {kSolverPerturbation, ControlClass::Edit, "", 192, 44, 50, 13},
        {-1, ControlClass::Static, "Rela&xation:", 104, 64, 86, 10},
        {kSolverRelaxation, ControlClass::Edit, "", 192, 62, 50, 13},
        {kSolverSuppress, ControlClass::CheckBox, "&Suppress Converge Warnings", 8, 80, 140, 12},
        {IDOK, ControlClass::Button, "OK", 40, 100, 60, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 120, 100, 60, 14}};
    return t;
}());

// Working copy behind the dialog. method is the index of the radio button (0 None, 1
// Newton-Raphson, 2 User Defined), not the method code kept in the compound, and suppress is 0 or
// 1.
struct SolverDialog {
    CompoundSolverFields *record;
    int method, suppress;
    int32_t iterations;
    double tolerance, perturbation, relaxation;
    // Binds control ids to the addresses of this object's members, so the result must not outlive
    // the object. Loading and storing each build a fresh one.
    DlgExchange exchange() {
        DlgExchange e;
        e.number(kSolverTolerance, &tolerance)
            .check(kSolverSuppress, &suppress)
            .number(kSolverPerturbation, &perturbation)
            .number(kSolverRelaxation, &relaxation)
            .radio(kSolverNone, kSolverUser, &method)
            .integer(kSolverIterations, &iterations);
        return e;
    }
};

intptr_t solverProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *s = paramOf<SolverDialog>(d);
    if (!s) return 0;
    switch (message) {
    case WM_INITDIALOG:
        s->exchange().load(*d);
        return 1;
    case WM_COMMAND:
        if (TN_LOWORD(wParam) == IDOK) {
            // A refused value shows its reason and keeps the dialog open. The compound's own
            // fields cannot end up half changed, because the exchange writes into SolverDialog
            // only.
            std::string why;
            if (!s->exchange().store(*d, &why)) {
                appServices().messageBox(why.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
                return 1;
            }
            d->end(IDOK);
            return 1;
        }
        if (TN_LOWORD(wParam) == IDCANCEL) {
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

} // namespace

// Lets the dialog edit a copy of the block's record, so nothing the procedure writes reaches the
// block before OK. A null block, one without a record or one of another kind returns 0 without
// showing a dialog.
int timeStampDlg(Node *block) {
    (void)timeStampTemplate;
    (void)timeStampRegistered;
    auto *r = block ? static_cast<TimeStampRecord *>(block->typeRecord) : nullptr;
    // The cast above was made before the kind is known, so the record must not be read until this
    // test has passed. !r comes first because it also covers a null block.
    if (!r || block->kind != kTimeStampKind) return 0;
    TimeStampRecord edited = *r;
    if (appServices().runModalDialog("TimeStampProp", timeStampProc,
                                     reinterpret_cast<intptr_t>(&edited)) != IDOK)
        return 0;
    *r = edited;
    // Set after every OK, even when format and mode are the same as before.
    diagramModified = true;
    return 1;
}

int runViewToolBarDialog(bool shown[9]) {
    (void)viewToolBarTemplate;
    (void)viewToolBarInstalled;
    bool boxes[9];
    // shown is a pointer here despite its [9], so the size has to be taken from boxes.
    std::memcpy(boxes, shown, sizeof boxes);
    if (appServices().runModalDialog("ViewToolBar", viewToolBarProc,
                                     reinterpret_cast<intptr_t>(boxes)) != IDOK)
        return IDCANCEL;
    std::memcpy(shown, boxes, sizeof boxes);
    return IDOK;
}

namespace {
// Simulate > Optimization Properties...: an accepted dialog changed the diagram.
int optimizationPropertiesCommand() {
    // runOptimizeDlg does not mark the diagram itself; another caller has to do so after IDOK.
    if (runOptimizeDlg() == IDOK) diagramModified = true;
    return 1;
}
const bool optimizeCommandInstalled =
    (mainFrameHooks().optimizationProperties = optimizationPropertiesCommand, true);
} // namespace

int runOptimizeDlg() {
    (void)optimizeTemplate;
    (void)optimizeCommandInstalled;
    // Any result other than IDOK is reported as IDCANCEL, so callers meet just these two values.
    return int(appServices().runModalDialog("OPTIMIZE_DLG", optimizeProc, 0)) == IDOK ? IDOK
                                                                                      : IDCANCEL;
}

CompoundSolverFields defaultCompoundSolverFields() {
    // The values are given by position, so they depend on the member order of
    // CompoundSolverSettings.
    return {2, 0, 50, 0.1, 0.01, 1};
}

int editCompoundSolverSettings(CompoundSolverFields &fields) {
    (void)solverTemplate;
    // Method codes become radio indexes: 2 gives 1, 3 gives 2, and other codes show as None. Of
    // the flags, bit 0 alone feeds the suppress box.
    SolverDialog dialog{&fields,          fields.method == 2 ? 1 : fields.method == 3 ? 2 : 0,
                        fields.flags & 1, fields.iterations,
                        fields.tolerance, fields.perturbation,
                        fields.relaxation};
    if (appServices().runModalDialog("ImplicitSolverProp", solverProc,
                                     reinterpret_cast<intptr_t>(&dialog)) != IDOK)
        return IDCANCEL;
    // Reverses the mapping above: index 1 stores 2 and index 2 stores 3. An index outside 0 to 2
    // stores 0, which keeps the array access in bounds.
    const uint8_t methods[3] = {0, 2, 3};
    fields.method = methods[dialog.method >= 0 && dialog.method < 3 ? dialog.method : 0];
    // Replaces bit 0 and keeps the rest: flags 6 with the box checked becomes 7, and 7 with it
    // unchecked becomes 6.
    fields.flags = uint8_t((fields.flags & ~1) | (dialog.suppress ? 1 : 0));
    fields.iterations = dialog.iterations;
    fields.tolerance = dialog.tolerance;
    fields.perturbation = dialog.perturbation;
    fields.relaxation = dialog.relaxation;
    return IDOK;
}
