// The "PASSWORD" dialog on the dialog layer.
#include "tarnis32/app/password_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_password.h"

#include <cstdio>
#include <cstring>
#include <string.h>
#include <string>

using tn::ui::DlgHandle;

namespace {

constexpr int kPrompt = 1088, kAnswer = 1043;
constexpr int kHelpTopic = 20;
constexpr size_t kNewPasswordMax = 10;

// The prompt starts out as the text for confirming a new password; passwordProc replaces it for
// the other two uses.
tn::ui::DlgTemplate passwordTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.name = "PASSWORD";
    t.caption = "Password";
    t.cx = 180;
    t.cy = 62;
    t.helpTopic = kHelpTopic;
    t.controls.push_back({kPrompt, ControlClass::Static, "Please retype password to verify:", 8, 8, 164, 10});
    t.controls.push_back({kAnswer, ControlClass::Edit, "", 8, 20, 164, 13, CS_PASSWORD});
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 60, 42, 50, 14, CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", 122, 42, 50, 14});
    return t;
}
// Registered while the program's statics are initialized, so that the name "PASSWORD" is known by
// the time the functions below run the dialog by it.
const bool templateRegistered = tn::ui::registerDialogTemplate(passwordTemplate());

// What the dialog was run for: the stored form to check against, and where
// the typed text goes when the caller checks it itself.
struct PasswordAsk {
    const char *stored;
    // Null when the dialog itself checks the text; otherwise the caller's buffer of size bytes.
    char *answer;
    int size;
    const char *retyped = nullptr; // confirming a new password: the text to match
};

// Serves three uses, told apart on OK in this order: a non-null retyped is compared with the text,
// else a non-null answer receives it, else the text is checked against stored. The PasswordAsk
// arrives as lParam of WM_INITDIALOG and is kept as a bare pointer in the user data; it lives on
// the caller's stack, which works only because the dialog is modal.
intptr_t passwordProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setUserData(lParam);
        if (auto *ask = reinterpret_cast<PasswordAsk *>(lParam); !ask || !ask->retyped)
            d->setItemText(kPrompt, "Enter Password:");
        d->setFocusItem(kAnswer);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            auto *ask = reinterpret_cast<PasswordAsk *>(d->userData());
            std::string typed = d->itemText(kAnswer);
            if (ask && ask->retyped) {
                // Compares the first 10 typed characters with the whole of retyped: when
                // abcdefghij is expected, abcdefghijk matches too. The expected text must
                // therefore be no longer than 10 characters.
                d->end(typed.compare(0, kNewPasswordMax, ask->retyped) == 0 ? IDOK : IDNO);
                explicit_bzero(typed.data(), typed.size());
            } else if (ask && ask->answer) {
                // Keeps at most size - 1 characters and the terminator: with size 8, an entry of
                // 10 characters leaves its first 7.
                std::snprintf(ask->answer, size_t(ask->size), "%s", typed.c_str());
                d->end(IDOK);
            } else {
                const char *stored = ask && ask->stored ? ask->stored : "";
                d->end(checkDiagramPassword(stored, typed.c_str()) ? IDOK : IDNO);
            }
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    case WM_HELP:
        showHelp(nullptr, HELP_DIALOG, kHelpTopic);
        return 1;
    }
    return 0;
}

} // namespace

int runPasswordDialog(const char *stored) {
    (void)templateRegistered;
    PasswordAsk ask{stored, nullptr, 0};
    return int(appServices().runModalDialog("PASSWORD", passwordProc, reinterpret_cast<intptr_t>(&ask)));
}

int confirmNewPassword(const char *typed) {
    (void)templateRegistered;
    // A null typed becomes an empty string, because a null retyped would select the check against
    // a stored password instead.
    PasswordAsk ask{nullptr, nullptr, 0, typed ? typed : ""};
    return int(appServices().runModalDialog("PASSWORD", passwordProc, reinterpret_cast<intptr_t>(&ask)));
}

int askPasswordAnswer(const char *stored, char *answer, int size) {
    (void)templateRegistered;
    if (!answer || size <= 0) return IDCANCEL;
    // Emptied first, so that after Cancel the caller finds a terminated string and not the
    // buffer's old bytes.
    answer[0] = 0;
    PasswordAsk ask{stored, answer, size};
    intptr_t result =
        appServices().runModalDialog("PASSWORD", passwordProc, reinterpret_cast<intptr_t>(&ask));
    return result == IDOK ? IDOK : IDCANCEL;
}
