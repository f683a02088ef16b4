// "eventLog Block Properties" (which severities the block posts, its label)
// and "eventDisplay Block Properties" (the list's filter, clearing at run
// start, saving at run end to a log file, clearing and saving at once).
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int KIND_EVENT_DISPLAY = 136;
constexpr int KIND_EVENT_LOG = 137;
constexpr int kHelp = 9;
// This number is also used for kFileName below. The two belong to different templates, so they
// never meet in one dialog.
constexpr int kLabel = 1589;
enum : int {
    kLogMessages = 1714,
    kLogWarnings = 1715,
    kLogErrors = 1716,
    kShowMessages = 1875,
    kShowWarnings = 1876,
    kShowErrors = 1877,
    kClearAtStart = 1874,
    kClearEvents = 1870,
    kSaveAtEnd = 1871,
    kFileLabel = 1878,
    kFileName = 1589,
    kBrowse = 1872,
    kSaveEvents = 1873,
};
const char *const kLogFileFilter =
    "Log File (*.log)|*.log|Text File (*.txt)|*.txt|CSV File (*.csv)|*.csv|All Files (*.*)|*.*||";
const char *const kClearQuestion = "All the events will be deleted. Continue?";

DlgTemplate eventLogTemplate() {
    DlgTemplate t;
    t.number = 547;
    t.caption = "eventLog Block Properties";
    t.cx = 180;
    t.cy = 110;
    t.controls = {
        {kLogMessages, ControlClass::CheckBox, "Log &Messages", 10, 8, 100, 12},
        {kLogWarnings, ControlClass::CheckBox, "Log &Warnings", 10, 24, 100, 12},
        {kLogErrors, ControlClass::CheckBox, "Log &Errors", 10, 40, 100, 12},
        {-1, ControlClass::Static, "&Label:", 10, 62, 30, 10},
        {kLabel, ControlClass::Edit, "", 44, 60, 126, 13},
    };
    tn::ui::addOkCancelHelp(t, 6, 88, kHelp);
    return t;
}

DlgTemplate eventDisplayTemplate() {
    DlgTemplate t;
    t.number = 548;
    t.caption = "eventDisplay Block Properties";
    t.cx = 250;
    t.cy = 196;
    t.controls = {
        {-1, ControlClass::GroupBox, " Window ", 6, 4, 238, 84},
        {kShowMessages, ControlClass::CheckBox, "Display &Messages", 14, 18, 110, 12},
        {kShowWarnings, ControlClass::CheckBox, "Display &Warnings", 14, 32, 110, 12},
        {kShowErrors, ControlClass::CheckBox, "Display &Errors", 14, 46, 110, 12},
        {kClearAtStart, ControlClass::CheckBox, "Clear &Log at Simulation Start", 14, 64, 140, 12},
        {kClearEvents, ControlClass::Button, "&Clear Events", 170, 62, 66, 14},
        {-1, ControlClass::GroupBox, " Log File ", 6, 94, 238, 74},
        {kSaveAtEnd, ControlClass::CheckBox, "&Save Events at Simulation End", 14, 108, 150, 12},
        {kFileLabel, ControlClass::Static, "Log File &Name:", 14, 128, 60, 10},
        {kFileName, ControlClass::Edit, "", 76, 126, 140, 13},
        {kBrowse, ControlClass::Button, "...", 220, 126, 18, 13},
        {kSaveEvents, ControlClass::Button, "Save E&vents", 170, 146, 66, 14},
    };
    tn::ui::addOkCancelHelp(t, 40, 176, kHelp);
    return t;
}

// Both templates are registered during static initialisation, under the numbers 547 and 548 that
// the edit functions below ask for.
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(eventLogTemplate()), tn::ui::registerDialogTemplate(eventDisplayTemplate()), true);

struct EventDialogWork {
    // Carries values between an edit function and its dialog procedure, and serves both dialogs.
    // The block's record is changed only after the dialog has returned IDOK, so Cancel needs no
    // undo for these values.
    Node *node;
    uint8_t flags;
    std::string name;     // the eventLog block's label
    std::string fileName; // the display's log file
};

// Bit i of the flags belongs to ids[i], so flags 5 (binary 101) check the first and third boxes.
// The array reference lets only tables of exactly three ids compile, which matches the fixed loop.
void checkBits(DlgHandle &d, uint8_t flags, const int (&ids)[3]) {
    for (int i = 0; i < 3; ++i) d.checkButton(ids[i], (flags >> i) & 1);
}

// The reverse of checkBits: with the second and third boxes checked the result is 2 + 4 = 6. No
// bits above the lowest three are ever set.
uint8_t readBits(DlgHandle &d, const int (&ids)[3]) {
    uint8_t bits = 0;
    for (int i = 0; i < 3; ++i)
        if (d.buttonState(ids[i])) bits |= uint8_t(1u << i);
    return bits;
}

// The order in both tables fixes the meaning of the bits: messages 1, warnings 2, errors 4.
// Reordering one table would change how stored flags are read.
const int kLogBits[3] = {kLogMessages, kLogWarnings, kLogErrors};
const int kShowBits[3] = {kShowMessages, kShowWarnings, kShowErrors};

// The work of the dialog that runs (the dialogs are modal).
EventDialogWork *workOf(intptr_t lParam, unsigned message) {
    // lParam holds the work pointer only in WM_INITDIALOG, so it is remembered here for the
    // messages that follow. One shared pointer is enough only because these dialogs do not run at
    // the same time.
    static EventDialogWork *current = nullptr;
    if (message == WM_INITDIALOG) current = reinterpret_cast<EventDialogWork *>(lParam);
    return current;
}

intptr_t eventLogPropDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    EventDialogWork *work = workOf(lParam, message);
    if (!d || !work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        checkBits(*d, work->flags, kLogBits);
        d->setItemText(kLabel, work->name);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK:
            // Replaces the working flags with the three filter bits alone. The block's other bits
            // are not lost, because editEventLogProperties merges just these three into the
            // record.
            work->flags = readBits(*d, kLogBits);
            work->name = d->itemText(kLabel);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, work->node, kHelp);
}

// The name field, its label and the browse button follow the "save at end" box. The "Save Events"
// button is left out, since it asks for a file of its own.
void enableFileControls(DlgHandle &d) {
    bool on = d.buttonState(kSaveAtEnd) != 0;
    for (int id : {kFileName, kFileLabel, kBrowse}) d.enableItem(id, on);
}

// The Save As dialog of log files; the chosen path, empty on Cancel.
std::string chooseLogFile(const char *title, const std::string &initialName = {}) {
    // Both callers share this dialog. An empty result stands for Cancel, and the callers then do
    // nothing.
    if (!openFileDlg(1, nullptr, kLogFileFilter, "log", title, 0, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                     initialName.c_str()))
        return {};
    return getFileDlgPath();
}

intptr_t eventDisplayPropDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    EventDialogWork *work = workOf(lParam, message);
    if (!d || !work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        checkBits(*d, work->flags, kShowBits);
        d->checkButton(kClearAtStart, (work->flags & EVENT_CLEAR_AT_START) ? 1 : 0);
        d->checkButton(kSaveAtEnd, (work->flags & EVENT_SAVE_AT_END) ? 1 : 0);
        d->setItemText(kFileName, work->fileName);
        // Reads the state of the kSaveAtEnd box, so it must come after that box has been set.
        enableFileControls(*d);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kSaveAtEnd: enableFileControls(*d); return 1;
        // Acts on the diagram's events as soon as the user answers Yes. Leaving the dialog with
        // Cancel afterwards does not bring them back.
        case kClearEvents:
            if (appServices().messageBox(kClearQuestion, getProductName(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
                // A long log takes a while to free.
                appServices().setWaitCursor(true);
                clearDiagramEvents();
                appServices().setWaitCursor(false);
            }
            return 1;
        case kBrowse: {
            std::string chosen = chooseLogFile("Log File Name");
            // Only the field changes here; the name reaches the block when the dialog is closed
            // with OK.
            if (!chosen.empty()) d->setItemText(kFileName, chosen);
            return 1;
        }
        case kSaveEvents: {
            // Writes the log at once to a file chosen for this one save. The name field supplies
            // the suggestion, and neither the field nor the block's stored log file name is
            // changed.
            std::string chosen = chooseLogFile("Save Events", d->itemText(kFileName));
            if (!chosen.empty()) writeEventLogFile(chosen.c_str(), false);
            return 1;
        }
        case IDOK: {
            // The five low bits are rebuilt from the boxes and the upper three are kept: flags
            // 0xE5 first become 0xE0, and then the checked boxes add their bits.
            uint8_t flags = uint8_t((work->flags & ~0x1F) | readBits(*d, kShowBits));
            if (d->buttonState(kClearAtStart)) flags |= EVENT_CLEAR_AT_START;
            if (d->buttonState(kSaveAtEnd)) flags |= EVENT_SAVE_AT_END;
            work->flags = flags;
            work->fileName = d->itemText(kFileName);
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, work->node, kHelp);
}

// Edits copies and writes them back only on IDOK. The block's label is the node's name, and a null
// name is shown as empty text.
int editEventLogProperties(Node *node, int) {
    (void)templatesRegistered;
    auto *r = static_cast<EventLogBlockRecord *>(node->typeRecord);
    if (!r) return 0;
    EventDialogWork work{node, r->flags, node->name ? node->name : "", {}};
    int result = int(runBlockDialog("#547", eventLogPropDlg, reinterpret_cast<intptr_t>(&work)));
    if (result != IDOK) return result;
    // Takes the three filter bits from the dialog and the rest from the record. With 0x25 stored
    // and 0x02 chosen, the result is 0x20 | 0x02 = 0x22.
    r->flags = uint8_t((r->flags & ~0x07) | (work.flags & 0x07));
    setNodeName(node, work.name.c_str());
    return result;
}

// Works like editEventLogProperties, but owns five flag bits and a log file name. A block without
// a record gives 0 and opens no dialog.
int editEventDisplayProperties(Node *node, int) {
    (void)templatesRegistered;
    auto *r = static_cast<EventDisplayRecord *>(node->typeRecord);
    if (!r) return 0;
    EventDialogWork work{node, r->flags, {}, r->logFile ? r->logFile : ""};
    int result = int(runBlockDialog("#548", eventDisplayPropDlg, reinterpret_cast<intptr_t>(&work)));
    if (result != IDOK) return result;
    // The exclusive or finds filter bits that differ: 0x05 against 0x07 gives 0x02, so the filter
    // changed. It has to be computed before the next line overwrites the old flags.
    bool filterChanged = ((r->flags ^ work.flags) & 0x07) != 0;
    r->flags = uint8_t((r->flags & ~0x1F) | (work.flags & 0x1F));
    // The record owns its file name, so the old string is freed and a heap copy stored, as work
    // ends with this function. An empty field is stored as an empty string, not as null.
    gfreeIfSet(r->logFile);
    r->logFile = gstrdup(work.fileName.c_str());
    // The list is rebuilt only for a new filter, not for the other settings. The call gets just
    // the record, so the new flags must already be in it.
    if (filterChanged) refillEventDisplay(r);
    return result;
}

// Runs after templatesRegistered, which is defined earlier in the same source file, so the
// templates are in place before the dialogs can be opened.
const bool dialogsRegistered = (registerBlockDialog(KIND_EVENT_LOG, editEventLogProperties),
                                registerBlockDialog(KIND_EVENT_DISPLAY, editEventDisplayProperties), true);

} // namespace

// Calling this has no effect of its own at run time, since the registrations happen in the
// initialisers above. The reference to it makes a linker include this object file when it is part
// of a static library.
void registerEventDialogs() {
    (void)dialogsRegistered;
}
