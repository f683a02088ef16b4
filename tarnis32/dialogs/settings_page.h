// A page of a settings sheet whose behaviour works on any dialog handle:
// the Qt sheet shows it as a tab, a test may drive it on a fake dialog.
// The page gets its WM_INITDIALOG (init), its control notifications
// (command) and the sheet's OK or Apply (apply).
#pragma once

#include "platform/ui/dlg_exchange.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/property_sheet.h"

#include <string>

class SettingsPage : public tn::ui::PropertyPage {
  public:
    explicit SettingsPage(const tn::ui::DlgTemplate &tmpl);

    virtual void init(tn::ui::DlgHandle &d) = 0;
    virtual void command(tn::ui::DlgHandle &, int /*id*/, int /*code*/) {}
    // False keeps the sheet open on this page.
    virtual bool apply(tn::ui::DlgHandle &d) = 0;

    // The procedure of every settings page: WM_INITDIALOG with the page as
    // parameter (a fake dialog) or after the Qt page was made.
    static intptr_t procedure(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam);
    // Stores an exchange's fields; a refused value is named in a message
    // box and the page stays.
    static bool storeOrSay(const tn::ui::DlgExchange &exchange, tn::ui::DlgHandle &d);

    void onInitDialog() override;
    bool onApply() override;
};
