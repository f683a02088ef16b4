// The Customize Menu dialog: edits the user menu items "userFileMenuItem0"
// to "userFileMenuItem89" (labelled 1 to 90) and puts each into the menus
// at once.
#include "platform/core/ini_profile.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/customize_menu_dialog.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/user_menus.h"

#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kPath = 1664, kTopPath = 1589, kItem = 1665, kText = 1591, kSubmenu = 1590,
              kSelect = 1221, kApply = 1668, kDelete = 3, kItems = 90;

// The lambda runs while the program's statics are set up, so the template is registered before a
// command can open the dialog. customizeMenuCommand asks for it by the same name, so the two
// spellings must stay equal.
const bool customizeMenuTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 1644;
    t.name = "CustomizeMenu";
    t.caption = "Customize Menu";
    t.cx = 280;
    t.cy = 126;
    t.controls = {
        {-1, ControlClass::Static, "Item:", 8, 8, 60, 10},
        {kItem, ControlClass::ComboList, "", 72, 6, 50, 120},
        {kPath, ControlClass::Edit, "", 8, 24, 180, 12},
        {kSelect, ControlClass::Button, "&Select Tarnis Diagram...", 192, 24, 80, 12},
        {-1, ControlClass::Static, "Top Level Menu:", 8, 44, 60, 10},
        {kTopPath, ControlClass::Edit, "", 72, 42, 200, 12},
        {-1, ControlClass::Static, "Submenu:", 8, 60, 60, 10},
        {kSubmenu, ControlClass::Edit, "", 72, 58, 200, 12},
        {-1, ControlClass::Static, "Menu Item:", 8, 76, 60, 10},
        {kText, ControlClass::Edit, "", 72, 74, 200, 12},
        {kApply, ControlClass::Button, "&Apply", 40, 102, 50, 14, tn::ui::CS_DISABLED},
        {kDelete, ControlClass::Button, "D&elete", 115, 102, 50, 14},
        {IDCANCEL, ControlClass::Button, "&Done", 190, 102, 50, 14},
    };
    return t;
}());

// The list position from 0 to 89, which is also the number in the profile key. It is below 0 when
// nothing is chosen, and the callers test for that.
int selectedItem(DlgHandle *d) {
    return d->comboSelection(kItem);
}

void updateApply(DlgHandle *d) {
    // Path, text and top level menu must be filled in; the submenu may stay empty and is left out
    // of the test.
    d->enableItem(kApply, !d->itemText(kPath).empty() && !d->itemText(kText).empty() &&
                              !d->itemText(kTopPath).empty());
}

// The key of the chosen item into the four texts, as the start-up reads it.
void showItem(DlgHandle *d) {
    // With nothing chosen the parser gets an empty string, and no key is built from a negative
    // number.
    int n = selectedItem(d);
    std::string value =
        n < 0 ? "" : programProfile().getString("Tarnis", "userFileMenuItem" + std::to_string(n));
    UserMenuItemValue v = parseUserMenuItem(value);
    d->setItemText(kPath, v.path);
    d->setItemText(kText, v.text);
    d->setItemText(kSubmenu, v.submenu);
    d->setItemText(kTopPath, v.topPath);
    // Stays last: a change notice sent while the texts are being set would run updateApply and
    // could enable the button for an item nobody has edited.
    d->enableItem(kApply, false);
}

intptr_t customizeMenuProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->comboReset(kItem);
        // Labels run from 1 and positions from 0: the entry "1" is position 0 and stands for
        // userFileMenuItem0, "90" for userFileMenuItem89.
        for (int i = 1; i <= kItems; ++i)
            d->comboAdd(kItem, std::to_string(i));
        d->comboSetSelection(kItem, 0);
        showItem(d);
        return 1;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        unsigned code = TN_HIWORD(wParam);
        if (id == kItem && code == CBN_SELCHANGE) {
            // The fields are overwritten with the stored item, so edits that were not applied to
            // the previous one are dropped.
            showItem(d);
            return 1;
        }
        if ((id == kPath || id == kText || id == kSubmenu || id == kTopPath) && code == EN_CHANGE) {
            updateApply(d);
            return 1;
        }
        if (code != BN_CLICKED) return 0;
        switch (id) {
        case kSelect:
            // The path field changes when the file dialog reports success; otherwise the typed
            // path stays.
            if (openFileDlg(0, nullptr, "Tarnis Diagrams *.tnx|*.tnx|All files (*.*)|*.*||", "tnx",
                            nullptr, 0, 0)) {
                d->setItemText(kPath, getFileDlgPath());
                updateApply(d);
            }
            return 1;
        case kApply: {
            int n = selectedItem(d);
            if (n < 0) return 1;
            UserMenuItemValue v;
            v.path = d->itemText(kPath);
            v.text = d->itemText(kText);
            v.submenu = d->itemText(kSubmenu);
            v.topPath = d->itemText(kTopPath);
            // The item is handed over here and not when the dialog closes, which is why Done has
            // nothing to store.
            applyUserMenuItem(n, v);
            d->enableItem(kApply, false);
            return 1;
        }
        case kDelete: {
            int n = selectedItem(d);
            if (n < 0) return 1;
            deleteUserMenuItem(n);
            d->setItemText(kPath, "");
            d->setItemText(kText, "");
            d->setItemText(kTopPath, "");
            d->enableItem(kApply, false);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    }
    return 0;
}

int customizeMenuCommand() {
    (void)customizeMenuTemplate;
    appServices().runModalDialog("CustomizeMenu", customizeMenuProc, 0);
    return 1;
}

// The comma expression stores the hook for its side effect and yields true. The assignment is thus
// done during static initialisation, and the frame reaches the dialog through the hook alone.
const bool commandInstalled = (mainFrameHooks().customizeMenu = customizeMenuCommand, true);

} // namespace

// Runs the dialog (tests and the frame's command 647).
int runCustomizeMenuDialog() {
    (void)commandInstalled;
    return customizeMenuCommand();
}
