/*
 * Shows and edits the open diagram's title, author, comment and protection, next to statistics
 * about its file. runDiagramInfoDialog, installed as a main frame hook, hands a PasswordFieldState
 * to the dialog procedure, which fills the fields from simSettings and the diagram's protection
 * record. On OK storeDiagramInfo applies the password rules first, so a refused password stores
 * nothing and leaves the dialog open. Once they pass, it writes the settings back, refreshes the
 * menus and marks the diagram modified.
 */
#include "tarnis32/dialogs/diagram_info_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/password_field.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kTitle = 1022, kAuthor = 816, kComment = 1021;
constexpr int kFileName = 1023, kVersion = 817, kSize = 821, kModified = 820, kBlocks = 818;
// Two different things that share a value: a help topic number and the id of the Help button.
constexpr int kHelpTopic = 3, kHelp = 3;
constexpr size_t kCommentMax = 8000;
const char *const kCaption = "Diagram Information";

// The name must match the one runDiagramInfoDialog asks for.
DlgTemplate diagramInfoTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.name = "DIAGRAMINFO";
    t.caption = kCaption;
    t.cx = 300;
    t.cy = 236;
    t.helpTopic = kHelpTopic;
    t.controls = {
        {-1, ControlClass::Static, "&Title:", 8, 10, 44, 10},
        {kTitle, ControlClass::Edit, "", 56, 8, 236, 13},
        {-1, ControlClass::Static, "&Author:", 8, 28, 44, 10},
        {kAuthor, ControlClass::Edit, "", 56, 26, 236, 13},
        {-1, ControlClass::Static, "&Comment:", 8, 46, 44, 10},
        {kComment, ControlClass::Edit, "", 56, 44, 236, 56, CS_MULTILINE},
        {-1, ControlClass::GroupBox, "Protection", 6, 106, 288, 32},
        {-1, ControlClass::Static, "&Password:", 14, 120, 40, 10},
        {IDC_PASSWORD, ControlClass::Edit, "", 56, 118, 80, 13, CS_PASSWORD},
        {IDC_PASSWORD_LOCKED, ControlClass::CheckBox, "&Locked", 148, 119, 60, 12},
        {IDC_PASSWORD_READ_ONLY, ControlClass::CheckBox, "&Read Only", 214, 119, 70, 12},
        {-1, ControlClass::GroupBox, "Statistics", 6, 142, 288, 68},
        {-1, ControlClass::Static, "File:", 14, 154, 60, 10},
        {kFileName, ControlClass::Static, "", 78, 154, 210, 10},
        {-1, ControlClass::Static, "File Version:", 14, 166, 60, 10},
        {kVersion, ControlClass::Static, "", 78, 166, 210, 10},
        {-1, ControlClass::Static, "File Size:", 14, 178, 60, 10},
        {kSize, ControlClass::Static, "", 78, 178, 210, 10},
        {-1, ControlClass::Static, "Last Modified:", 14, 190, 60, 10},
        {kModified, ControlClass::Static, "", 78, 190, 210, 10},
        {-1, ControlClass::Static, "Total Blocks:", 160, 166, 60, 10},
        {kBlocks, ControlClass::Static, "", 224, 166, 64, 10},
    };
    tn::ui::addOkCancelHelp(t, 130, 216, kHelp);
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(diagramInfoTemplate());

// Null when there is no top level or it is not a compound. The kind is tested first because
// typeRecord may be cast to CompoundRecord only for that kind.
CompoundRecord *topRecord() {
    Node *top = simSettings.topLevelCompound;
    return top && top->kind == KIND_COMPOUND ? static_cast<CompoundRecord *>(top->typeRecord) : nullptr;
}

// Version and block count come from the program's own state and are shown even without a file.
// Size and date come from the file on disk, so unsaved edits do not show in them.
void showStatistics(DlgHandle &d) {
    const char *path = appServices().getDiagramPath();
    d.setItemText(kFileName, path ? path : "");
    char text[64];
    std::snprintf(text, sizeof text, "%.4g", double(getReadFileVersion()));
    d.setItemText(kVersion, text);
    d.setItemText(kBlocks, std::to_string(getCurrentNodeCount()));
    struct stat st {};
    // A diagram without a path, or whose file cannot be read by stat, gets blank size and date
    // fields.
    if (path && path[0] && ::stat(path, &st) == 0) {
        std::snprintf(text, sizeof text, "%ld bytes", long(st.st_size));
        d.setItemText(kSize, text);
        char when[32] = {};
        time_t modified = st.st_mtime;
        if (ctime_r(&modified, when)) {
            // ctime_r ends its text with a newline, which is cut off for the label. It writes up
            // to 26 bytes, within the 32 of the buffer.
            if (char *end = std::strchr(when, '\n')) *end = 0;
            d.setItemText(kModified, when);
        }
    } else {
        d.setItemText(kSize, "");
        d.setItemText(kModified, "");
    }
}

// Frees the old comment only when it is not the pointer held by the defaults record, then stores a
// fresh copy.
void setComment(const std::string &text) {
    SimSettings *defaults = getSimDefaults();
    // The defaults record may share the pointer; it keeps its own.
    if (simSettings.comment && (!defaults || simSettings.comment != defaults->comment))
        gfree(simSettings.comment);
    // An empty comment is stored as null, which the dialog shows as an empty field.
    simSettings.comment = text.empty() ? nullptr : gstrdup(text.c_str());
}

bool storeDiagramInfo(DlgHandle &d, PasswordFieldState &state) {
    std::string stored;
    // Refused ends the store before anything is written. Set and Removed change the password
    // below, and another result keeps the present one.
    PasswordChange change = applyPasswordRules(d, state, &stored);
    if (change == PasswordChange::Refused) return false;
    DiagramProtection &protection = diagramProtection();
    if (change == PasswordChange::Set)
        std::snprintf(protection.password, sizeof protection.password, "%s", stored.c_str());
    else if (change == PasswordChange::Removed)
        protection.password[0] = 0;
    // An empty password and the kPasswordUnderConstruction text both count as no password. The
    // diagram then becomes editable, and the Locked box below has no effect because a lock needs a
    // password.
    if (protection.password[0] == 0 ||
        std::strcmp(protection.password, kPasswordUnderConstruction) == 0) {
        protection.password[0] = 0;
        state.editable = true;
    }

    std::string comment = d.itemText(kComment);
    // Longer comments are cut to their first 8000 bytes without a message.
    if (comment.size() > kCommentMax) comment.resize(kCommentMax);
    setComment(comment);
    // The title and the author are cut to the size of their arrays, with the terminating null
    // kept.
    std::snprintf(simSettings.title, sizeof simSettings.title, "%s", d.itemText(kTitle).c_str());
    std::snprintf(simSettings.author, sizeof simSettings.author, "%s", d.itemText(kAuthor).c_str());

    bool readOnly = d.buttonState(IDC_PASSWORD_READ_ONLY) == BST_CHECKED;
    if (readOnly)
        simSettings.viewOptions |= VIEW_READ_ONLY;
    else
        simSettings.viewOptions &= uint8_t(~VIEW_READ_ONLY);
    // The diagram's read-only option carries the setting (Write Enable
    // clears it); a read-only mark of the top level goes with an unchecked box.
    if (CompoundRecord *top = topRecord(); top && !readOnly) top->flags &= uint8_t(~COMPOUND_OPTION_2);
    // The diagram's lock is its own record, not the top level's: a lock
    // there would ask for the top level's (empty) password.
    protection.isProtected = d.buttonState(IDC_PASSWORD_LOCKED) == BST_CHECKED && protection.password[0];
    // Taken from the state only now, because the missing password case above may have set it to
    // true.
    protection.unlocked = state.editable;
    // The menus are refreshed after the options and the protection are in place, so they are built
    // from the new values.
    updateEditMenu();
    // The hook may be unset; when present it gets whether a simulation is running.
    if (auto menus = runControlHooks().enableMenusForRun) menus(isSimulationActive());
    // Set on every accepted OK, even when no field was changed.
    diagramModified = true;
    return true;
}

} // namespace

// The PasswordFieldState arrives in lParam with WM_INITDIALOG and is kept as user data; messages
// that come without it return 0.
extern "C" intptr_t fileInfoDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *state = reinterpret_cast<PasswordFieldState *>(d->userData());
    if (!state) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        showStatistics(*d);
        d->setItemText(kComment, simSettings.comment ? simSettings.comment : "");
        d->setItemText(kTitle, simSettings.title);
        d->setItemText(kAuthor, simSettings.author);
        const DiagramProtection &protection = diagramProtection();
        const CompoundRecord *top = topRecord();
        // The stored password and the editable state have to be filled in before
        // showPasswordField, which works from them.
        state->stored = protection.password;
        state->editable = protection.unlocked;
        showPasswordField(*d, *state);
        // Either the diagram's option or the top level's flag checks the box. Storing it unchecked
        // clears both, so the box does not come back checked the next time.
        bool readOnly = (simSettings.viewOptions & VIEW_READ_ONLY) || (top && (top->flags & COMPOUND_OPTION_2));
        d->checkButton(IDC_PASSWORD_READ_ONLY, readOnly ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(IDC_PASSWORD_LOCKED, protection.isProtected ? BST_CHECKED : BST_UNCHECKED);
        d->setFocusItem(kTitle);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDC_PASSWORD:
            // Each edit is passed to the password code, and leaving the field lets it check a
            // pending entry.
            if (TN_HIWORD(wParam) == EN_CHANGE) passwordFieldChanged(*d, *state);
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) checkPendingPassword(*d, *state);
            return 1;
        case IDOK:
            if (storeDiagramInfo(*d, *state)) d->end(IDOK);
            return 1;
        }
        break;
    }
    // Messages and commands not answered above, Cancel and Help among them, end up in this shared
    // handler.
    return tn::ui::cancelHelpTail(*d, message, wParam, kHelp,
                                  [] { showHelp(nullptr, HELP_DIALOG, kHelpTopic); });
}

int runDiagramInfoDialog() {
    (void)templateRegistered;
    PasswordFieldState state;
    state.caption = kCaption;
    intptr_t result = runBlockDialog("DIAGRAMINFO", fileInfoDlg, reinterpret_cast<intptr_t>(&state));
    // Both clean-up steps run after OK as well as Cancel, and before the state goes out of scope;
    // the second clears this copy of the password text.
    stopPasswordField(state);
    wipeText(state.stored);
    // Any other outcome, such as a dialog that could not be opened, is reported as a cancel.
    return result == IDOK ? IDOK : IDCANCEL;
}

namespace {
// Setting the hook during static initialization lets the main frame's command reach this dialog
// without calling it by name.
const bool commandInstalled = (mainFrameHooks().diagramInfo = runDiagramInfoDialog, true);
}
