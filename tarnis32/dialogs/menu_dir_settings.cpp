/*
 * Edits one entry of the menu directory list as text: editMenuDirEntry parses it into a local
 * MenuDirValue, runs the modal dialog on that value and formats it back after Set. The dialog
 * procedure receives a pointer to the value with WM_INITDIALOG and writes to it only when Set is
 * accepted, so a cancelled dialog leaves the caller's text alone. Header titles are offered and
 * compared without their '&' marks, but a header that matches a menu is stored with that menu's
 * marks.
 */
#include "tarnis32/dialogs/menu_dir_settings.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/app_services.h"

#include <QFileDialog>
#include <QMenu>

#include <algorithm>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kPath = 1589, kBrowse = 1860, kOpenNew = 1714, kSubdirs = 1856, kHeader = 1857;

const bool menuDirTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 539;
    t.name = "MenuDirSettings";
    t.caption = "Menu Directory Settings";
    t.cx = 260;
    t.cy = 130;
    t.controls = {
        {-1, ControlClass::Static, "Directory Path to .tnx Files", 8, 6, 240, 10},
        {kPath, ControlClass::Edit, "", 8, 18, 212, 12},
        {kBrowse, ControlClass::Button, " ... ", 224, 18, 28, 12},
        {kOpenNew, ControlClass::CheckBox, "Open as new file (default is add file to diagram)", 8,
         36, 244, 12},
        {kSubdirs, ControlClass::CheckBox, "Include .tnx files in subdirectories", 8, 50, 244, 12},
        {-1, ControlClass::Static,
         "Select existing menu header or enter new menu path. Use '\\' as separator.", 8, 66, 244,
         10},
        {kHeader, ControlClass::ComboEdit, "", 8, 78, 244, 60},
        {IDOK, ControlClass::Button, "Set", 70, 108, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 140, 108, 50, 14},
    };
    return t;
}());

// Every '&' goes, doubled ones included, so "R&&D" becomes "RD".
std::string withoutMarks(std::string text) {
    std::erase(text, '&');
    return text;
}

// The menu bar's titles, '&' marks kept.
std::vector<std::string> menuTitles() {
    // Without a main frame the list is empty; the header box then offers nothing and a typed
    // header is stored as it stands.
    std::vector<std::string> titles;
    if (CMainFrame *frame = getMainFrame())
        for (QMenu *menu : frame->visiblePopups())
            titles.push_back(menu->title().toLocal8Bit().constData());
    return titles;
}

intptr_t menuDirProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *value = reinterpret_cast<MenuDirValue *>(d->userData());
    if (!value) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        d->setItemText(kPath, value->directory);
        d->checkButton(kOpenNew, (value->flags & MENU_DIR_OPEN) ? 1 : 0);
        d->checkButton(kSubdirs, (value->flags & MENU_DIR_SUBDIRS) ? 1 : 0);
        d->comboReset(kHeader);
        int selected = -1;
        for (const std::string &title : menuDirHeaderChoices()) {
            int at = d->comboAdd(kHeader, title);
            // The choices carry no marks, so the stored header is stripped for the comparison:
            // "&Diagrams" selects "Diagrams".
            if (title == withoutMarks(value->menuPath)) selected = at;
        }
        // A header that is not among the choices, such as a new menu path or one of the skipped
        // menus, is shown as typed text instead.
        if (selected >= 0)
            d->comboSetSelection(kHeader, selected);
        else
            d->setItemText(kHeader, value->menuPath);
        return 1;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kBrowse: {
            QString chosen = QFileDialog::getExistingDirectory(
                nullptr, "Select a folder containing Tarnis files",
                QString::fromLocal8Bit(d->itemText(kPath).c_str()));
            // The chooser returns an empty string when it is cancelled, and the path in the field
            // then stays.
            if (!chosen.isEmpty()) d->setItemText(kPath, chosen.toLocal8Bit().constData());
            return 1;
        }
        case IDOK: {
            std::string path = d->itemText(kPath);
            std::string header = d->itemText(kHeader);
            if (path.empty() || header.empty()) return 1; // stays open
            // Gives the header its marks back: "Diagrams" becomes "&Diagrams" if that is the
            // menu's title. The search covers the whole menu bar, so a typed "File" finds its menu
            // although the box does not offer it.
            for (const std::string &title : menuTitles())
                if (withoutMarks(title) == header) header = title;
            value->directory = path;
            value->menuPath = header;
            value->flags = (d->buttonState(kOpenNew) == 1 ? MENU_DIR_OPEN : 0) |
                           (d->buttonState(kSubdirs) == 1 ? MENU_DIR_SUBDIRS : 0);
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

} // namespace

// Starts from the defaults and replaces what the text supplies. The comma count tells a missing
// flag word from a zero one: without a comma MENU_DIR_OPEN stays, with one the parsed flags count
// even if they are 0.
MenuDirValue parseMenuDirEntry(const std::string &text) {
    MenuDirValue value{"", MENU_DIR_OPEN, "Diagrams"};
    if (text.empty()) return value;
    MenuDirValue read = parseMenuDirValue(text);
    value.directory = read.directory;
    size_t commas = std::count(text.begin(), text.end(), ',');
    if (commas >= 1) value.flags = read.flags;
    if (!read.menuPath.empty()) value.menuPath = read.menuPath;
    return value;
}

std::string formatMenuDirEntry(const MenuDirValue &value) {
    return formatMenuDirValue(value);
}

// The comparison is exact and respects case, and is made after the marks are removed, so "&File"
// is skipped too.
std::vector<std::string> menuDirHeaderChoices() {
    static const char *const skipped[] = {"File", "Edit",   "View", "Simulate",
                                          "Tools", "Window", "Help"};
    std::vector<std::string> choices;
    for (const std::string &title : menuTitles()) {
        std::string plain = withoutMarks(title);
        if (std::find(std::begin(skipped), std::end(skipped), plain) == std::end(skipped))
            choices.push_back(plain);
    }
    return choices;
}

// Any result but IDOK is reported as IDCANCEL, with *entry untouched. entry may be null.
int editMenuDirEntry(const std::string &current, std::string *entry) {
    (void)menuDirTemplate;
    MenuDirValue value = parseMenuDirEntry(current);
    if (appServices().runModalDialog("MenuDirSettings", menuDirProc,
                                     reinterpret_cast<intptr_t>(&value)) != IDOK)
        return IDCANCEL;
    if (entry) *entry = formatMenuDirEntry(value);
    return IDOK;
}
