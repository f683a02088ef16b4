// The Find dialog (template 1594) and the Replace dialog, both modeless and
// owned by the main window; each hands its request with its FR_ flags to
// the frame's handler (onFindReplaceRequest).
#include "tarnis32/dialogs/find_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/find_blocks.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/var_name_list.h"

#include <QWidget>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The number and the name both identify this template; findFrameCommand creates the dialog by
// name.
DlgTemplate findTemplate() {
    DlgTemplate t;
    t.number = 1594;
    t.name = "FindBlockDlg";
    t.caption = "Find";
    t.cx = 274;
    t.cy = 92;
    t.controls = {
        {-1, ControlClass::Static, "Fi&nd what:", 6, 8, 46, 10},
        {IDC_FIND_TEXT, ControlClass::ComboEdit, "", 54, 6, 150, 90},
        {IDC_BLOCK_TYPE, ControlClass::CheckBox, "Search for Block Type", 6, 24, 150, 10},
        {IDC_WHOLE_WORD, ControlClass::CheckBox, "Match &Whole Word Only", 6, 36, 150, 10},
        {IDC_MATCH_CASE, ControlClass::CheckBox, "Match &Case", 6, 48, 150, 10},
        {IDC_VARIABLES_ONLY, ControlClass::CheckBox, "Match &Variables Only", 6, 60, 150, 10},
        {IDC_DEFINITIONS_ONLY, ControlClass::CheckBox, "Match &Variables Definitions Only", 6, 72,
         150, 10},
        {IDOK, ControlClass::Button, "&Find Next", 214, 6, 54, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 214, 24, 54, 14},
        {IDC_FIND_HELP, ControlClass::Button, "&Help", 214, 42, 54, 14},
    };
    return t;
}

// The name does double duty: findFrameCommand compares it to tell which kind of dialog is open.
DlgTemplate replaceTemplate() {
    DlgTemplate t;
    t.name = "ReplaceBlockDlg";
    t.caption = "Replace";
    t.cx = 274;
    t.cy = 96;
    t.controls = {
        {-1, ControlClass::Static, "Fi&nd what:", 6, 8, 56, 10},
        {IDC_FIND_TEXT, ControlClass::Edit, "", 64, 6, 140, 12},
        {-1, ControlClass::Static, "Re&place with:", 6, 26, 56, 10},
        {IDC_REPLACE_TEXT, ControlClass::Edit, "", 64, 24, 140, 12},
        {IDC_WHOLE_WORD, ControlClass::CheckBox, "Match &Whole Word Only", 6, 48, 140, 10},
        {IDC_MATCH_CASE, ControlClass::CheckBox, "Match &Case", 6, 62, 140, 10},
        {IDOK, ControlClass::Button, "&Find Next", 214, 6, 54, 14, tn::ui::CS_DEFAULT},
        {IDC_REPLACE, ControlClass::Button, "&Replace", 214, 24, 54, 14},
        {IDC_REPLACE_ALL, ControlClass::Button, "Replace &All", 214, 42, 54, 14},
        {IDCANCEL, ControlClass::Button, "Cancel", 214, 60, 54, 14},
        {IDC_FIND_HELP, ControlClass::Button, "&Help", 214, 78, 54, 14},
    };
    return t;
}

// Static initialization registers both templates, so they exist before findFrameCommand creates a
// dialog from one.
const bool templatesRegistered = (tn::ui::registerDialogTemplate(findTemplate()),
                                  tn::ui::registerDialogTemplate(replaceTemplate()), true);

// The one open Find or Replace dialog, or null. findFrameCommand sets it; Cancel and closeFindDlg
// must clear it, or a later command would use a dialog that has ended.
DlgHandle *openDialog = nullptr;
// Whole word and match case as the user left them last.
unsigned rememberedFlags = 0;

// The typed text comes first; if the field is empty, the selected list entry stands in for it. The
// result is cut to kFindTextMax.
std::string findText(DlgHandle *d) {
    std::string text = d->itemText(IDC_FIND_TEXT);
    if (text.empty()) {
        int selected = d->comboSelection(IDC_FIND_TEXT);
        if (selected >= 0) text = d->comboItemText(IDC_FIND_TEXT, selected);
    }
    if (text.size() > kFindTextMax) text.resize(kFindTextMax);
    return text;
}

// Besides returning the flags it stores them in rememberedFlags, so both dialogs share them the
// next time they open. This happens when a search or replace button is pressed; boxes changed
// before Cancel are not kept.
unsigned dialogFlags(DlgHandle *d) {
    unsigned flags = 0;
    if (d->buttonState(IDC_WHOLE_WORD) == 1) flags |= FR_WHOLEWORD;
    if (d->buttonState(IDC_MATCH_CASE) == 1) flags |= FR_MATCHCASE;
    rememberedFlags = flags;
    return flags;
}

// Lists block types or variable names, depending on the search mode. The four text options make no
// sense for a type search and are disabled with it.
void fillFindCombo(DlgHandle *d) {
    bool byType = findState().byType;
    if (byType) {
        fillBlockTypeCombo(d->itemWindow(IDC_FIND_TEXT));
    } else {
        // The name list is rebuilt for the current compound before fillVarNameCombo reads it
        // through getVarNameList; in the other order the combo would show an older list.
        buildVarNameList(getCurrentCompound());
        fillVarNameCombo(*d, IDC_FIND_TEXT);
    }
    for (int id : {IDC_WHOLE_WORD, IDC_MATCH_CASE, IDC_VARIABLES_ONLY, IDC_DEFINITIONS_ONLY})
        d->enableItem(id, !byType);
}

void showFindHelp() {
    showHelp(nullptr, HELP_DIALOG, 5);
}

// The comparison keeps a dialog that is ending from clearing the pointer to a different one.
void forget(DlgHandle *d) {
    if (openDialog == d) openDialog = nullptr;
}

} // namespace

// Empties the combo first, so a null list leaves it empty. Null entries and nodes without a name
// are skipped.
void fillVarNameCombo(DlgHandle &dialog, int comboId) {
    dialog.comboReset(comboId);
    List *names = getVarNameList();
    for (uint32_t i = 0; names && i < names->count; ++i) {
        auto *node = static_cast<Node *>(names->items[i]);
        if (node && node->name) dialog.comboAdd(comboId, node->name);
    }
}

// Runs the Find dialog. The type and variable options live in the shared FindState, while whole
// word and match case travel as flags with the request. Find Next leaves the dialog open, so the
// user can press it again for the next match.
intptr_t findDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    FindState &state = findState();
    switch (message) {
    case WM_INITDIALOG:
        d->checkButton(IDC_BLOCK_TYPE, state.byType ? 1 : 0);
        fillFindCombo(d);
        d->checkButton(IDC_WHOLE_WORD, (rememberedFlags & FR_WHOLEWORD) ? 1 : 0);
        d->checkButton(IDC_MATCH_CASE, (rememberedFlags & FR_MATCHCASE) ? 1 : 0);
        d->checkButton(IDC_VARIABLES_ONLY, state.variablesOnly ? 1 : 0);
        d->checkButton(IDC_DEFINITIONS_ONLY, state.definitionsOnly ? 1 : 0);
        // Checked after the combo is filled, because findText may take its text from the selected
        // entry.
        d->enableItem(IDOK, !findText(d).empty());
        return 1;
    case WM_HELP:
        showFindHelp();
        return 1;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        int code = TN_HIWORD(wParam);
        switch (id) {
        case IDC_BLOCK_TYPE: {
            bool byType = d->buttonState(IDC_BLOCK_TYPE) == 1;
            // Acts only on a real change, as refilling the combo empties its list. The new mode is
            // stored first because fillFindCombo reads it from the state.
            if (byType != state.byType) {
                state.byType = byType;
                resetFindState();
                fillFindCombo(d);
                d->enableItem(IDOK, !findText(d).empty());
            }
            return 1;
        }
        case IDC_FIND_TEXT:
            // A picked entry counts as text, so Find Next is enabled without reading the field.
            // Typing, handled below, may empty the field and has to be checked. Either way the
            // search state is reset, since the text being looked for has changed.
            if (code == CBN_SELCHANGE) {
                resetFindState();
                d->enableItem(IDOK, true);
            } else if (code == CBN_EDITCHANGE || code == EN_CHANGE) {
                resetFindState();
                d->enableItem(IDOK, !d->itemText(IDC_FIND_TEXT).empty());
            }
            return 1;
        case IDOK: {
            std::string text = findText(d);
            unsigned flags = dialogFlags(d);
            state.variablesOnly = d->buttonState(IDC_VARIABLES_ONLY) == 1;
            state.definitionsOnly = d->buttonState(IDC_DEFINITIONS_ONLY) == 1;
            // For a type search the entered name is resolved to its type before the request goes
            // out, so the state is complete when the handler runs.
            if (state.byType) state.type = getNodeGenInfoFromNameIns(text.c_str(), 1);
            onFindReplaceRequest(FR_FINDNEXT | flags, text.c_str(), nullptr);
            return 1;
        }
        case IDCANCEL:
            // The frame is told the dialog is finishing while it still exists; the pointer is
            // dropped next, and only then is the dialog ended.
            onFindReplaceRequest(FR_DIALOGTERM, nullptr, nullptr);
            forget(d);
            d->end(IDCANCEL);
            return 1;
        case IDC_FIND_HELP:
            showFindHelp();
            return 1;
        }
        return 0;
    }
    }
    return 0;
}

// Runs the Replace dialog. Its three action buttons share one path that differs only in the FR_
// action flag, and all three are enabled only while the find text is not empty. An empty
// replacement is allowed.
intptr_t replaceDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    auto enableButtons = [d] {
        bool text = !d->itemText(IDC_FIND_TEXT).empty();
        for (int id : {int(IDOK), int(IDC_REPLACE), int(IDC_REPLACE_ALL)})
            d->enableItem(id, text);
    };
    switch (message) {
    case WM_INITDIALOG:
        d->checkButton(IDC_WHOLE_WORD, (rememberedFlags & FR_WHOLEWORD) ? 1 : 0);
        d->checkButton(IDC_MATCH_CASE, (rememberedFlags & FR_MATCHCASE) ? 1 : 0);
        enableButtons();
        return 1;
    case WM_HELP:
        showFindHelp();
        return 1;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        switch (id) {
        case IDC_FIND_TEXT:
            // Other notifications from the field, such as a focus change, must not reset the
            // search.
            if (TN_HIWORD(wParam) == EN_CHANGE) {
                resetFindState();
                enableButtons();
            }
            return 1;
        case IDOK:
        case IDC_REPLACE:
        case IDC_REPLACE_ALL: {
            unsigned flags = dialogFlags(d);
            flags |= id == IDOK ? FR_FINDNEXT : id == IDC_REPLACE ? FR_REPLACE : FR_REPLACEALL;
            // Names only: the Find dialog's type and variable options wait
            // for it.
            FindState &state = findState();
            // Only the three options are put back after the request, not the whole copy, so
            // whatever else the handler changed in the state, such as search progress, survives.
            FindState kept = state;
            state.byType = state.variablesOnly = state.definitionsOnly = false;
            std::string find = d->itemText(IDC_FIND_TEXT);
            std::string replace = d->itemText(IDC_REPLACE_TEXT);
            onFindReplaceRequest(flags, find.c_str(), replace.c_str());
            state.byType = kept.byType;
            state.variablesOnly = kept.variablesOnly;
            state.definitionsOnly = kept.definitionsOnly;
            return 1;
        }
        case IDCANCEL:
            onFindReplaceRequest(FR_DIALOGTERM, nullptr, nullptr);
            forget(d);
            d->end(IDCANCEL);
            return 1;
        case IDC_FIND_HELP:
            showFindHelp();
            return 1;
        }
        return 0;
    }
    }
    return 0;
}

DlgHandle *openFindDialog() {
    return openDialog;
}

// Closes whichever dialog is open without sending FR_DIALOGTERM, unlike Cancel. The search state
// is reset even when no dialog is open.
void closeFindDlg() {
    resetFindState();
    if (DlgHandle *d = openDialog) {
        // Cleared before end, so code that runs while the dialog is ending already sees none open.
        openDialog = nullptr;
        d->end(IDCANCEL);
    }
}

// Returns 1 for a command it handled and 0 for others. Command 252 goes to a block by id, 251
// opens Find and 57641 opens Replace; asking again for the kind already open just brings it to the
// front.
int findFrameCommand(int id) {
    (void)templatesRegistered;
    if (id == 252) {
        gotoBlockById();
        return 1;
    }
    if (id != 251 && id != 57641) return 0;
    bool replace = id == 57641;
    // One dialog at a time: the other kind takes its place.
    if (openDialog) {
        bool isReplace = openDialog->dialogTemplate().name == "ReplaceBlockDlg";
        if (isReplace == replace) {
            if (QWidget *w = tn::ui::windowWidget(openDialog->window())) {
                w->raise();
                w->activateWindow();
            }
            return 1;
        }
        closeFindDlg();
    }
    QWidget *owner = getMainFrame();
    openDialog = tn::ui::createDialogTemplate(replace ? "ReplaceBlockDlg" : "FindBlockDlg",
                                              replace ? replaceDlgProc : findDlgProc, 0, owner);
    // Replace keeps the diagram still while it is open: the main window
    // takes no input meanwhile.
    if (replace && openDialog)
        if (QWidget *w = tn::ui::windowWidget(openDialog->window())) {
            // Qt ignores a modality change on a visible window until it is hidden and shown again,
            // so the dialog is hidden around the change.
            w->hide();
            w->setWindowModality(Qt::WindowModal);
            w->show();
        }
    return 1;
}

namespace {
// Static initialization connects the main frame's find command and the document's close request to
// this code through their hook tables.
const bool hooksInstalled = (mainFrameHooks().findCommand = findFrameCommand,
                             documentHooks().closeFindDlg = closeFindDlg, true);
}
