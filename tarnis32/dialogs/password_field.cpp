/*
 * Runs the password field of a dialog. While a password is stored the field shows a placeholder;
 * typing starts a timer, and once it pauses the text is checked against the stored password and a
 * match unlocks the field's option boxes. At OK, applyPasswordRules completes a waiting check and
 * reports whether the password is kept, set, removed or refused. The timer finds the dialog
 * through one file-wide record that points to the caller's state, so stopPasswordField has to run
 * before that state goes away.
 */
#include "tarnis32/dialogs/password_field.h"

#include "platform/ui/dlg_handle.h"
#include "platform/ui/ui_timer.h"
#include "tarnis32/app/password_dialog.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_password.h"

#include <cctype>
#include <chrono>
#include <string.h>

using tn::ui::DlgHandle;

const char *const kPasswordPlaceholder = "aaaaaaaaaaa";

namespace {

constexpr unsigned kTickMs = 100;
// With a tick each 100 ms, the check comes roughly 350 to 450 ms after the last change.
constexpr unsigned long long kPauseMs = 350;

// A steady clock, so setting the system time neither shortens nor stretches the pause.
unsigned long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The field whose typing the timer watches (one modal dialog at a time).
struct Watched {
    TnWindow window = nullptr;
    PasswordFieldState *state = nullptr;
} watched;

void enableBoxes(DlgHandle &d, bool enable) {
    d.enableItem(IDC_PASSWORD_LOCKED, enable);
    d.enableItem(IDC_PASSWORD_READ_ONLY, enable);
}

void onTick(uintptr_t, uint64_t) {
    PasswordFieldState *state = watched.state;
    if (!state || !state->pending || nowMs() - state->changedAt < kPauseMs) return;
    if (DlgHandle *d = tn::ui::findDlgHandle(watched.window)) checkPendingPassword(*d, *state);
}

std::string fieldText(DlgHandle &d) {
    std::string text = d.itemText(IDC_PASSWORD);
    // The placeholder is exempt from the cut, since callers compare the result with it in full.
    if (text.size() > PASSWORD_MAX_LENGTH && text != kPasswordPlaceholder) {
        std::string cut = text.substr(0, PASSWORD_MAX_LENGTH);
        wipeText(text);
        return cut;
    }
    return text;
}

} // namespace

void wipeText(std::string &text) {
    // clear() alone would leave the characters in the buffer, and a plain memset before it could
    // be optimized away.
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

bool isValidPasswordText(const std::string &text) {
    if (text.empty()) return false;
    // isalnum is undefined for negative values, hence the unsigned char.
    for (unsigned char c : text)
        if (!std::isalnum(c)) return false;
    return true;
}

void showPasswordField(DlgHandle &d, PasswordFieldState &state) {
    if (state.stored == kPasswordUnderConstruction) state.stored.clear();
    if (state.stored.empty()) state.editable = true;
    d.setItemText(IDC_PASSWORD, state.stored.empty() ? "" : kPasswordPlaceholder);
    enableBoxes(d, state.editable);
    // Cleared last, so a change notice raised by setting the text does not count as typing.
    state.pending = false;
}

void passwordFieldChanged(DlgHandle &d, PasswordFieldState &state) {
    if (state.editable) return;
    state.pending = true;
    // Each change restarts the pause.
    state.changedAt = nowMs();
    if (!state.timer || !tn::ui::isThreadTimerActive(state.timer)) {
        watched = {d.window(), &state};
        state.timer = tn::ui::setThreadTimer(kTickMs, onTick);
    }
}

bool checkPendingPassword(DlgHandle &d, PasswordFieldState &state) {
    if (state.editable || !state.pending) return state.editable;
    // Cleared before the check, so a wrong text is tried once and not again at every tick.
    state.pending = false;
    std::string typed = fieldText(d);
    bool right = !typed.empty() && checkDiagramPassword(state.stored.c_str(), typed.c_str());
    wipeText(typed);
    if (!right) return false;
    // Set before the text is replaced, so passwordFieldChanged ignores that change.
    state.editable = true;
    // The placeholder stands for the password just given: OK keeps it.
    d.setItemText(IDC_PASSWORD, kPasswordPlaceholder);
    enableBoxes(d, true);
    return true;
}

void stopPasswordField(PasswordFieldState &state) {
    if (state.timer) tn::ui::killThreadTimer(state.timer);
    state.timer = 0;
    state.pending = false;
    // Another field may be the watched one by now; its entry is left alone.
    if (watched.state == &state) watched = {};
}

PasswordChange applyPasswordRules(DlgHandle &d, PasswordFieldState &state, std::string *stored) {
    // OK can come before the pause is over, so a waiting check is done now.
    checkPendingPassword(d, state);
    if (!state.editable) return PasswordChange::Kept;
    std::string text = fieldText(d);
    bool hasPassword = !state.stored.empty();
    // An untouched placeholder, or an empty field where no password exists, means no change.
    if ((hasPassword && text == kPasswordPlaceholder) || (!hasPassword && text.empty()))
        return PasswordChange::Kept;
    AppServices &app = appServices();
    if (text.empty()) {
        if (app.messageBox("Remove password?", state.caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
            return PasswordChange::Removed;
        d.setItemText(IDC_PASSWORD, kPasswordPlaceholder);
        d.setFocusItem(IDC_PASSWORD);
        return PasswordChange::Refused;
    }
    if (!isValidPasswordText(text)) {
        wipeText(text);
        app.messageBox("Passwords must contain only letters and numbers.", state.caption,
                       MB_OK | MB_ICONINFORMATION);
        d.setFocusItem(IDC_PASSWORD);
        return PasswordChange::Refused;
    }
    // IDOK confirms the password and IDNO reports a mismatch; any other answer returns to the
    // field without a message.
    int answer = confirmNewPassword(text.c_str());
    if (answer == IDOK) {
        *stored = hashDiagramPassword(text.c_str());
        wipeText(text);
        // An empty hash means that hashing failed.
        if (stored->empty()) {
            app.messageBox("The password could not be stored.", state.caption, MB_OK | MB_ICONHAND);
            d.setFocusItem(IDC_PASSWORD);
            return PasswordChange::Refused;
        }
        return PasswordChange::Set;
    }
    wipeText(text);
    if (answer == IDNO)
        app.messageBox("Passwords don't match, please try again.", state.caption, MB_OK | MB_ICONINFORMATION);
    d.setFocusItem(IDC_PASSWORD);
    return PasswordChange::Refused;
}
