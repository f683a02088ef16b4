/*
 * Lets the user assign a command, parameter, bitmap and help text to the buttons of the user tool
 * bar. runCustomizeToolbarDialog copies the live rows into an EditState, which the dialog
 * procedure reaches through the window's user data. Fields are written back to the selected row
 * before the selection or the command changes, and again on OK. On OK the edited rows replace the
 * live ones and are saved before the bar is rebuilt; otherwise the copies are freed. A bitmap has
 * one owning row at a time, and the copy and move steps must keep it so.
 */
#include "tarnis32/dialogs/customize_toolbar_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/user_toolbar.h"

#include <string>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 1054, kParam = 1053, kParamChoice = 1062, kBitmap = 1057, kButtons = 1055,
              kFunction = 1015, kBrowse = 1061;

const UserToolCommand kCommands[] = {
    {"Blocks", 126, "Block"},
    {"Edit", 57643, "Undo"},
    {"Edit", 57638, "Paste Link"},
    {"Edit", 57632, "Delete"},
    {"Edit", 205, "Flip Horizontal"},
    {"Edit", 207, "Create Compound Block"},
    {"Edit", 208, "Dissolve Compound Block"},
    {"Edit", 251, "Find"},
    {"Edit", 205, "Flip Horizontal"},
    {"Edit", 57641, "Replace"},
    {"Edit", 230, "Block Properties"},
    {"Edit", 262, "Clear Errors"},
    {"Edit", 233, "Preferences"},
    {"Edit", 219, "Repaint Screen"},
    {"File", 97, "Add"},
    {"File", 113, "Diagram Information"},
    {"File", 57601, "Open"},
    {"File", 57604, "Save As"},
    {"File", 57605, "Page Setup"},
    {"File", 57606, "Printer Setup"},
    {"File", 109, "Real Time Config"},
    {"Simulate", 212, "Simulation Properties"},
    {"Simulate", 110, "Optimization Properties"},
    {"Simulate", 610, "Reset States"},
    {"Simulate", 247, "Snap States"},
    {"Tools", 213, "Code Gen"},
    {"Tools", 611, "Look-Up Table import"},
    {"Tools", 622, "Simulink Diagram import"},
    {"View", 236, "Fonts"},
    {"View", 237, "Colors"},
    {"View", 238, "Presentation Mode"},
    {"View", 107, "Display Mode"},
    {"View", 115, "Block Labels"},
    {"View", 59393, "Status Bar"},
    {"View", 59392, "Tool Bar"},
    {"Help", 154, "Wiring"},
    {"Help", 150, "Contents"},
    {"Help", 153, "Simulating"},
    {"Help", 605, "Search"},
    {"Help", 635, "Web Updates"},
    {"Help", 106, "About"},
};

// Decides the " (P)" mark in the command list and whether showButton fills in the parameter text.
bool takesParameter(int id) {
    return id == 97 || id == 101 || id == 126 || id == 251;
}

const bool customizeToolbarTemplate = tn::ui::registerDialogTemplate([] {
    DlgTemplate t;
    t.number = 298;
    t.name = "CustomizeToolbar";
    t.caption = "Customize Toolbar";
    t.cx = 300;
    t.cy = 150;
    t.controls = {
        {-1, ControlClass::Static, "User Buttons:", 8, 6, 70, 10},
        {kButtons, ControlClass::ListBox, "", 8, 18, 70, 120},
        {-1, ControlClass::Static, "Function:", 86, 6, 200, 10},
        {kFunction, ControlClass::ComboList, "", 86, 18, 206, 120},
        {-1, ControlClass::Static, "Parameter:", 86, 36, 200, 10},
        {kParam, ControlClass::Edit, "", 86, 48, 206, 12},
        {kParamChoice, ControlClass::ComboList, "", 86, 48, 206, 120, tn::ui::CS_HIDDEN},
        {-1, ControlClass::Static, "Bitmap:", 86, 66, 200, 10},
        {kBitmap, ControlClass::Edit, "", 86, 78, 180, 12},
        {kBrowse, ControlClass::Button, "...", 270, 78, 22, 12},
        {-1, ControlClass::Static, "Help String:", 86, 96, 200, 10},
        {kHelp, ControlClass::Edit, "", 86, 108, 206, 12},
        {IDOK, ControlClass::Button, "&OK", 130, 130, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "&Cancel", 186, 130, 50, 14},
    };
    return t;
}());

// The dialog's state: the edit copy and the selected button.
struct EditState {
    // A row with a bitmap owns it: copyRow or storeFields loaded it for this copy, so editing
    // leaves the live buttons untouched.
    UserToolButton rows[USER_TOOL_SLOTS];
    int selected = 0;
    // Filled before the dialog runs and added to the kParamChoice box in the same order, so a box
    // position is an index here.
    std::vector<std::string> blockNames;
};

// Turns a command id into its place in the Function box, 0 for an unknown id. The first match
// wins: 205 is listed at index 4 and index 8, and gives 5.
int commandPosition(int id) {
    for (int i = 0; i < userToolCommandCount(); ++i)
        if (kCommands[i].id == id) return i + 1;
    return 0;
}

void showButton(DlgHandle *d, EditState &s) {
    const UserToolButton &row = s.rows[s.selected];
    // The block command picks its parameter from a list of names, other commands use the edit
    // field at the same place. One of the two controls is shown and the other hidden.
    bool byName = row.defined && row.command == USER_TOOL_BLOCK_COMMAND;
    d->showItem(kParamChoice, byName);
    d->showItem(kParam, !byName);
    if (byName) {
        // A name that is not in the list leaves the box on its first entry.
        int at = 0;
        for (size_t i = 0; i < s.blockNames.size(); ++i)
            if (s.blockNames[i] == row.parameter) at = int(i);
        d->comboSetSelection(kParamChoice, at);
    }
    d->setItemText(kParam, row.defined && takesParameter(row.command) ? row.parameter : "");
    d->enableItem(kParam, row.command == 97 || row.command == 101 || row.command == 251);
    d->comboSetSelection(kFunction, row.defined ? commandPosition(row.command) : 0);
    d->setItemText(kBitmap, row.defined ? row.bitmapPath : "");
    d->setItemText(kHelp, row.defined ? row.helpText : "");
}

// Writes the controls back to the row that s.selected points at, so it must run before the
// selection or the row's command changes.
void storeFields(DlgHandle *d, EditState &s) {
    UserToolButton &row = s.rows[s.selected];
    // The command still in the row tells which of the two parameter controls was on screen.
    if (row.command == USER_TOOL_BLOCK_COMMAND) {
        int at = d->comboSelection(kParamChoice);
        if (at >= 0 && at < int(s.blockNames.size())) row.parameter = s.blockNames[size_t(at)];
    } else {
        row.parameter = d->itemText(kParam).substr(0, 127);
    }
    std::string bitmap = d->itemText(kBitmap).substr(0, 127);
    // The picture is reloaded when the path differs, and the old one is freed first because the
    // row owns it. An empty path leaves the row without a bitmap.
    if (bitmap != row.bitmapPath) {
        if (row.bitmap) gfree(row.bitmap);
        row.bitmapPath = bitmap;
        row.bitmap = bitmap.empty() ? nullptr : loadBitmapFile(bitmap.c_str());
        row.imageIndex = -1;
    }
    row.helpText = d->itemText(kHelp).substr(0, 127);
}

intptr_t customizeToolbarProc(TnWindow window, unsigned message, uintptr_t wParam,
                              intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The state pointer arrives with WM_INITDIALOG and must be stored before it is read on the
    // next line. While no state is set, messages return 0.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *s = reinterpret_cast<EditState *>(d->userData());
    if (!s) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->comboReset(kFunction);
        d->comboAdd(kFunction, "<none>");
        for (int i = 0; i < userToolCommandCount(); ++i)
            d->comboAdd(kFunction, userToolCommandText(i));
        d->comboReset(kButtons);
        for (int k = 0; k < USER_TOOL_SLOTS; ++k)
            d->comboAdd(kButtons, "Button " + std::to_string(k + 1));
        d->comboSetSelection(kButtons, s->selected);
        d->comboReset(kParamChoice);
        for (const std::string &name : s->blockNames)
            d->comboAdd(kParamChoice, name);
        showButton(d, *s);
        return 1;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        unsigned code = TN_HIWORD(wParam);
        if (id == kButtons && code == CBN_SELCHANGE) {
            storeFields(d, *s);
            // A negative selection becomes 0, so selected stays a usable row index.
            s->selected = std::max(0, d->comboSelection(kButtons));
            showButton(d, *s);
            return 1;
        }
        if (id == kFunction && code == CBN_SELCHANGE) {
            // Saves the parameter under the old command first; after the change storeFields could
            // read the wrong one of the two controls.
            storeFields(d, *s);
            UserToolButton &row = s->rows[s->selected];
            int at = d->comboSelection(kFunction);
            row.defined = at > 0;
            row.command = at > 0 ? kCommands[at - 1].id : 0;
            // The list shows its first name for an empty parameter, so the row is given that name
            // to match the screen.
            if (row.command == USER_TOOL_BLOCK_COMMAND && row.parameter.empty() &&
                !s->blockNames.empty())
                row.parameter = s->blockNames[0];
            showButton(d, *s);
            return 1;
        }
        if (code != BN_CLICKED) return 0;
        if (id == kBrowse) {
            // Browsing changes just the text; the bitmap is loaded when storeFields next compares
            // the path.
            if (openFileDlg(0, nullptr, "Bitmaps (*.bmp)|*.bmp|All files (*.*)|*.*||", "bmp",
                            nullptr, 0, 0))
                d->setItemText(kBitmap, getFileDlgPath());
            return 1;
        }
        if (id == IDOK) {
            storeFields(d, *s);
            d->end(IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    }
    return 0;
}

void copyRow(UserToolButton &to, const UserToolButton &from) {
    // Plain assignment also copies the bitmap pointer, so the next line replaces it with a
    // separately loaded one. Otherwise two rows would free the same memory.
    to = from;
    to.bitmap = from.bitmapPath.empty() ? nullptr : loadBitmapFile(from.bitmapPath.c_str());
}

void freeRows(UserToolButton *rows) {
    for (int k = 0; k < USER_TOOL_SLOTS; ++k) {
        if (rows[k].bitmap) gfree(rows[k].bitmap);
        // Resetting the row drops the freed pointer, so a later pass does not free it again.
        rows[k] = UserToolButton{};
    }
}

int customizeToolbarCommand() {
    runCustomizeToolbarDialog();
    return 1;
}

const bool commandInstalled = (mainFrameHooks().customizeToolbar = customizeToolbarCommand, true);

} // namespace

int userToolCommandCount() {
    return int(std::size(kCommands));
}

// The index is not checked here; callers must keep it from 0 to userToolCommandCount() - 1.
const UserToolCommand &userToolCommand(int index) {
    return kCommands[index];
}

// Builds the texts on the first call and keeps them, so the returned pointers stay valid. Row 0
// reads "Blocks->Block (P)"; an index out of range gives an empty string.
const char *userToolCommandText(int index) {
    static std::vector<std::string> texts;
    if (texts.empty())
        for (const UserToolCommand &c : kCommands)
            texts.push_back(std::string(c.popup) + "->" + c.item + (takesParameter(c.id) ? " (P)" : ""));
    return index >= 0 && index < int(texts.size()) ? texts[size_t(index)].c_str() : "";
}

int runCustomizeToolbarDialog() {
    (void)customizeToolbarTemplate;
    (void)commandInstalled;
    EditState state;
    for (int k = 0; k < USER_TOOL_SLOTS; ++k)
        copyRow(state.rows[k], userToolButtons()[k]);
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        if (isBlockTypeRow(&rows[i])) state.blockNames.push_back(rows[i].name);
    intptr_t result = appServices().runModalDialog("CustomizeToolbar", customizeToolbarProc,
                                                   reinterpret_cast<intptr_t>(&state));
    if (result != IDOK) {
        freeRows(state.rows);
        return IDCANCEL;
    }
    // The edited rows replace the live ones (moved, not copied).
    UserToolButton *live = userToolButtons();
    // The live bitmaps are freed first, since the assignments below overwrite the pointers to
    // them.
    freeRows(live);
    for (int k = 0; k < USER_TOOL_SLOTS; ++k) {
        live[k] = state.rows[k];
        // Ownership has passed to the live row; clearing the pointer here leaves one owner.
        state.rows[k].bitmap = nullptr;
    }
    saveUserToolbar();
    // There may be no main frame; the table is then still replaced and saved.
    if (CMainFrame *frame = getMainFrame()) frame->initUserToolbar();
    return IDOK;
}
