/*
 * Connects a settings page to the property sheet and to a plain dialog procedure through the same
 * init, command and apply hooks. The page's address is kept in the dialog's user data, from which
 * procedure recovers it to route notifications.
 */
#include "tarnis32/dialogs/settings_page.h"

#include "tarnis32/model/app_services.h"

using tn::ui::DlgHandle;

SettingsPage::SettingsPage(const tn::ui::DlgTemplate &tmpl) : PropertyPage(tmpl, procedure) {}

intptr_t SettingsPage::procedure(TnWindow window, unsigned message, uintptr_t wParam,
                                 intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) {
        // The Qt page sends it without a parameter before onInitDialog.
        if (!lParam) return 1;
        d->setUserData(lParam);
        reinterpret_cast<SettingsPage *>(lParam)->init(*d);
        return 1;
    }
    auto *page = reinterpret_cast<SettingsPage *>(d->userData());
    if (!page) return 0;
    if (message == WM_COMMAND) {
        page->command(*d, int(TN_LOWORD(wParam)), int(TN_HIWORD(wParam)));
        return 1;
    }
    return 0;
}

bool SettingsPage::storeOrSay(const tn::ui::DlgExchange &exchange, DlgHandle &d) {
    std::string message;
    if (exchange.store(d, &message)) return true;
    appServices().messageBox(message.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void SettingsPage::onInitDialog() {
    // Set before init and needed afterwards too: without the pointer, procedure would drop the
    // page's commands.
    handle()->setUserData(reinterpret_cast<intptr_t>(this));
    init(*handle());
}

bool SettingsPage::onApply() {
    return apply(*handle());
}
