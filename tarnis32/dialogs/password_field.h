// The password field that Compound Properties and Diagram Information
// share: the field, its Locked and Read Only boxes, the check of a typed
// password against the stored form, and what OK does with a new text.
//
// The field never shows a password: a set password shows as a placeholder
// that cannot be typed (it is longer than a password may be), and left
// untouched it keeps the stored form. A new text is retyped to confirm it
// and then hashed; it is wiped when the dialog is done with it.
#pragma once

#include <cstdint>
#include <string>

namespace tn::ui {
class DlgHandle;
}

enum {
    IDC_PASSWORD = 808,
    IDC_PASSWORD_LOCKED = 809,
    IDC_PASSWORD_READ_ONLY = 806,
    PASSWORD_MAX_LENGTH = 10,
};
// Eleven letters a: what the field shows for a set password.
extern const char *const kPasswordPlaceholder;

struct PasswordFieldState {
    std::string stored;     // the stored form; "" for none
    bool editable = false;  // the password was given, or there is none
    const char *caption = ""; // caption of the dialog's messages
    bool pending = false;   // typed while locked, not checked yet
    unsigned long long changedAt = 0;
    uintptr_t timer = 0;
};

// WM_INITDIALOG: the field's text and the enabling of the two boxes.
void showPasswordField(tn::ui::DlgHandle &d, PasswordFieldState &state);
// EN_CHANGE of the field: while locked, the text is checked once typing
// pauses (a check takes a slow hash), when the field is left and before OK.
void passwordFieldChanged(tn::ui::DlgHandle &d, PasswordFieldState &state);
// Checks a pending text now: true when it was the password, which makes the
// field editable and enables the boxes.
bool checkPendingPassword(tn::ui::DlgHandle &d, PasswordFieldState &state);
// The dialog is done: no check runs after it.
void stopPasswordField(PasswordFieldState &state);

enum class PasswordChange { Kept, Set, Removed, Refused };
// OK's password rules. Set: *stored is the new stored form. Refused: the
// dialog stays open with the focus on the field (a message said why, or the
// user cancelled the retyping).
PasswordChange applyPasswordRules(tn::ui::DlgHandle &d, PasswordFieldState &state, std::string *stored);

// True for a non-empty text of letters and digits only.
bool isValidPasswordText(const std::string &text);
// Overwrites a text that held a password.
void wipeText(std::string &text);
