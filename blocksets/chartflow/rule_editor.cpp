// The rule editor dialog over the rule table: the table holds rows, cursor
// and known names; the dialog shows them in its report list and lays a
// combo box or an edit over the cell being edited.
#include "blocksets/chartflow/rule_editor.h"

#include "blocksets/chartflow/chartflow.h"
#include "blocksets/chartflow/rule_files.h"
#include "blocksets/chartflow/rule_table.h"

#include <algorithm>
#include <vector>

// The dialog calls are bound weakly: a host without windows (a batch-only
// build) loads the library all the same, and the block has no editor there.
#pragma weak dBox
#pragma weak registerDlgTemplate
#pragma weak endDlg
#pragma weak getDlgItemText
#pragma weak setDlgItemText
#pragma weak getDlgItemLong
#pragma weak setDlgItemLong
#pragma weak showDlgItem
#pragma weak enableDlgItem
#pragma weak setDlgItemFocus
#pragma weak selectDlgItemText
#pragma weak setDlgComboList
#pragma weak moveDlgItem
#pragma weak fileDlg
#pragma weak reportListInsertColumn
#pragma weak reportListSetColumnWidth
#pragma weak reportListInsertRow
#pragma weak reportListDeleteRow
#pragma weak reportListDeleteAllRows
#pragma weak reportListRowCount
#pragma weak reportListSetItemText
#pragma weak reportListSetItemState
#pragma weak reportListCellRect
#pragma weak reportListEnsureVisible
#pragma weak reportListRowsPerPage
#pragma weak reportListTextWidth
#pragma weak reportListAttachEditor

const char *const kRuleDialogName = "CHARTFLOW_RULES";
const char *const kGotoDialogName = "CHARTFLOW_GOTO";

namespace {

constexpr intptr_t kHelpByKeyword = 43521;
// Pairs of caption and pattern, separated by "|" and closed by "||". Import and Export share it.
const char *const kFilter = "State Transition Chart files (*.stc;*.txt;*.csv)|*.stc;*.txt;*.csv|All files (*.*)|*.*||";

// Kept for the library's lifetime.
std::string lastFile;
// Holds the number the table really went to, not the one typed, and outlives the dialog, so the
// next Goto Rule starts from it.
int lastGotoRule = 0;

// The open dialog (one at a time: it is modal).
struct RuleEditor {
    // Null until WM_INITDIALOG; the helpers below draw through it, so none of them may run
    // earlier.
    TnWindow dialog = nullptr;
    std::string text; // the rule text as opened or last imported
    RuleTable table;
    int rowsPerPage = 1;
    // Remembered apart from the table's cursor so that showRows can take the selection off the old
    // cell after the cursor has moved; -1 means no cell is marked.
    int shownRow = -1, shownColumn = -1; // the cell that shows the cursor
    // Set by OK alone. Any other way of closing leaves it false, and the edits are dropped.
    bool accepted = false;
} *editor = nullptr;

// Both the Help button's state and the help command ask this, so a program version below 70 gets
// neither.
bool helpAvailable() {
    return tarnisRequest(TRQ_GET_VERSION, nullptr, 0) >= 70;
}

// The buffer starts zeroed and the result ends at the first NUL, so a control that delivers
// nothing gives an empty string. Text is limited to the 65536 bytes of the buffer, terminator
// included.
std::string itemText(TnWindow dialog, int id) {
    std::vector<char> buffer(1 << 16);
    getDlgItemText(dialog, id, buffer.data(), int(buffer.size()));
    return buffer.data();
}

// The table alone knows which editor is open; the control id is derived from it. 0 means none, so
// callers use the result as a test as well. Once the table has committed or cancelled, the id is
// gone: read it before.
int openEditorId() {
    switch (editor->table.editor()) {
    case RuleTable::Editor::StateCombo: return kRuleCombo;
    case RuleTable::Editor::ConditionEdit: return kRuleEdit;
    default: return 0;
    }
}

// The list shows the table's rows, and the cursor's cell as selected.
void showRows() {
    // Rows are added or removed at the end only until the counts agree: with 5 rows shown and 3 in
    // the table, rows 4 and 3 go.
    TnWindow d = editor->dialog;
    const auto &rows = editor->table.rows();
    int shown = reportListRowCount(d, kRuleList);
    while (shown > int(rows.size())) reportListDeleteRow(d, kRuleList, --shown);
    while (shown < int(rows.size())) reportListInsertRow(d, kRuleList, shown++, "");
    // Every cell is written again, because a swap or an insertion changes contents that the row
    // count does not reveal.
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c) reportListSetItemText(d, kRuleList, int(r), c, rows[r][size_t(c)].c_str());
    // The old mark comes off before shownRow and shownColumn are overwritten; afterwards the old
    // cell would no longer be known.
    if (editor->shownRow >= 0)
        reportListSetItemState(d, kRuleList, editor->shownRow, editor->shownColumn, 0,
                               TN_LIST_SELECTED | TN_LIST_FOCUSED);
    editor->shownRow = editor->table.row();
    editor->shownColumn = editor->table.column();
    reportListSetItemState(d, kRuleList, editor->shownRow, editor->shownColumn,
                           TN_LIST_SELECTED | TN_LIST_FOCUSED, TN_LIST_SELECTED | TN_LIST_FOCUSED);
    reportListEnsureVisible(d, kRuleList, editor->shownRow);
    // startEdit calls this with the table already in editing state, and the list must not take the
    // focus from the control about to open.
    if (!openEditorId()) setDlgItemFocus(d, kRuleList);
}

// The state columns as wide as their widest name.
void fitColumns() {
    TnWindow d = editor->dialog;
    for (int c = 0; c < 2; ++c) {
        // 60 is the least width. A widest name of 80 gives 88 for the first column and 93 for the
        // second; the condition column keeps the width it was created with. Only load comes here,
        // so a longer name typed later does not widen its column.
        int widest = 60;
        for (const auto &row : editor->table.rows())
            widest = std::max(widest, reportListTextWidth(d, kRuleList, row[size_t(c)].c_str()));
        reportListSetColumnWidth(d, kRuleList, c, widest + (c == 0 ? 8 : 13));
    }
}

void load(const std::string &text) {
    // When the dialog opens, text is editor->text itself, and the assignment then changes nothing.
    editor->text = text;
    editor->table.load(text);
    // The list is about to be emptied, so there is no old cell for showRows to unmark.
    editor->shownRow = -1;
    reportListDeleteAllRows(editor->dialog, kRuleList);
    showRows();
    fitColumns();
}

// Hides both controls without asking which is open, so it also works after the table has closed
// its editor.
void hideEditors() {
    showDlgItem(editor->dialog, kRuleCombo, 0);
    showDlgItem(editor->dialog, kRuleEdit, 0);
}

void startEdit() {
    TnWindow d = editor->dialog;
    // The table goes first: on an empty table it appends the row to be edited. showRows then puts
    // that row into the list and scrolls to it, and only after that can the cell's rectangle be
    // asked for.
    editor->table.startEdit();
    showRows();
    RECT cell{};
    if (!reportListCellRect(d, kRuleList, editor->table.row(), editor->table.column(), &cell)) {
        // Without a rectangle no control is shown. The table must leave the editing state too, or
        // later keys would be taken for keys of an editor nobody sees.
        editor->table.cancelEdit();
        return;
    }
    // A reference into the table's rows, good only while no row is added or removed; nothing below
    // does so.
    const std::string &current = editor->table.rows()[size_t(editor->table.row())][size_t(editor->table.column())];
    int width = cell.right - cell.left, height = cell.bottom - cell.top;
    if (editor->table.editor() == RuleTable::Editor::StateCombo) {
        const auto &names = editor->table.knownNames();
        std::vector<const char *> list;
        // Stays -1 when the cell's text is not a known name, as with a target state that never
        // stands in the first column of the loaded text. The text set after the list shows it all
        // the same.
        int chosen = -1;
        for (size_t i = 0; i < names.size(); ++i) {
            list.push_back(names[i].c_str());
            if (names[i] == current) chosen = int(i);
        }
        // The null pointer ends the list, which carries no count. The other entries point into the
        // table's own names, so those must not change before the call returns.
        list.push_back(nullptr);
        setDlgComboList(d, kRuleCombo, list.data(), chosen);
        setDlgItemText(d, kRuleCombo, current.c_str());
        moveDlgItem(d, kRuleCombo, cell.left, cell.top, width + 15, height + 300);
        showDlgItem(d, kRuleCombo, 1);
        selectDlgItemText(d, kRuleCombo);
    } else {
        setDlgItemText(d, kRuleEdit, current.c_str());
        moveDlgItem(d, kRuleEdit, cell.left, cell.top, width, height);
        showDlgItem(d, kRuleEdit, 1);
        selectDlgItemText(d, kRuleEdit);
    }
}

// An open editor's text becomes the cell's.
void commitEdit() {
    // Without an open editor this does nothing, so the buttons and the mouse can call it first in
    // every case.
    int id = openEditorId();
    if (!id) return;
    // The text is fetched while the table still counts as editing; the hiding and redrawing follow
    // with the table closed, which lets showRows give the focus back to the list.
    editor->table.commitEdit(itemText(editor->dialog, id));
    hideEditors();
    showRows();
}

void cancelEdit() {
    // Typing never touches the table's cell, so closing the editor is enough to restore the old
    // text and no redraw is needed.
    editor->table.cancelEdit();
    hideEditors();
    setDlgItemFocus(editor->dialog, kRuleList);
}

void key(int code, bool shift) {
    RuleTable &t = editor->table;
    // While an editor is open only Enter and Escape act here; the rest return early, so the cursor
    // cannot move away from under the control.
    if (openEditorId()) {
        if (code == TN_VK_RETURN) {
            // The argument is read before enter closes the table's editor. The cursor then stands
            // one cell further on, with no editor open there.
            t.enter(itemText(editor->dialog, openEditorId()));
            hideEditors();
            showRows();
        } else if (code == TN_VK_ESCAPE) {
            cancelEdit();
        }
        return;
    }
    switch (code) {
    case TN_VK_LEFT: t.left(); break;
    case TN_VK_RIGHT: t.right(); break;
    case TN_VK_UP: t.up(); break;
    case TN_VK_DOWN: t.down(); break;
    case TN_VK_PRIOR: t.pageUp(editor->rowsPerPage); break;
    case TN_VK_NEXT: t.pageDown(editor->rowsPerPage); break;
    case TN_VK_INSERT: t.insertRow(); break;
    case TN_VK_DELETE: t.deleteKey(); break;
    case TN_VK_TAB: shift ? t.backTab() : t.tab(); break;
    // startEdit draws the rows itself, and Escape closes the dialog, so both skip the redraw
    // below.
    case TN_VK_RETURN: startEdit(); return;
    case TN_VK_ESCAPE: endDlg(editor->dialog, IDCANCEL); return;
    default: return;
    }
    showRows();
}

void mouse(const DlgListNotify &n) {
    // Commit before moving: the table stores the text at its cursor, so after moveTo it would land
    // in the clicked cell.
    commitEdit();
    // A click outside the cells still ends the edit above, but leaves the cursor where it was.
    if (n.row < 0 || n.column < 0) return;
    editor->table.moveTo(n.row, n.column);
    showRows();
    if (n.code == TN_LIST_DOUBLE_CLICK) startEdit();
}

intptr_t gotoProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemLong(dialog, kGotoNumber, lastGotoRule);
        setDlgItemFocus(dialog, kGotoNumber);
        selectDlgItemText(dialog, kGotoNumber);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    if (TN_LOWORD(wParam) == IDOK) {
        // The table limits the number and returns the one used: with 5 rows, 9 typed moves to
        // index 3, and 3 is offered next time. Rows count from 0.
        lastGotoRule = editor->table.gotoRule(int(getDlgItemLong(dialog, kGotoNumber)));
        endDlg(dialog, IDOK);
        return 1;
    }
    if (TN_LOWORD(wParam) == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}

void importFile() {
    char path[4096] = "";
    if (!fileDlg(0, kFilter, "stc", "Import", lastFile.c_str(), path, sizeof path)) return;
    // Remembered even if the reading fails, so the next file dialog starts from the same choice.
    lastFile = path;
    std::string text;
    if (!readRuleFile(path, &text)) {
        mBox(MB_OK | MB_ICONEXCLAMATION, "Cannot read the rule file %s.", path);
        return;
    }
    // Replaces all rows and known names. A failed read returns before this and leaves the table as
    // it was; the caller's text changes only on OK.
    load(text);
}

void exportFile() {
    char path[4096] = "";
    if (!fileDlg(1, kFilter, "stc", "Export", lastFile.c_str(), path, sizeof path)) return;
    lastFile = path;
    // The rows as they are now, edits included.
    if (!writeRuleFile(path, editor->table.text()))
        mBox(MB_OK | MB_ICONEXCLAMATION, "Cannot write the rule file %s.", path);
}

void help() {
    // The keyword constant travels in the pointer argument as a plain number and the word itself
    // in the integer one.
    if (helpAvailable())
        tarnisRequest(TRQ_SHOW_HELP, reinterpret_cast<void *>(kHelpByKeyword),
                      reinterpret_cast<intptr_t>("chartflow"));
}

intptr_t rulesProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Messages that arrive while no editor is set, before or after the run, are passed over;
    // everything below uses it.
    if (!editor) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        editor->dialog = dialog;
        reportListInsertColumn(dialog, kRuleList, 0, "State", 60);
        reportListInsertColumn(dialog, kRuleList, 1, "To State", 60);
        reportListInsertColumn(dialog, kRuleList, 2, "Transition Condition", 424);
        reportListAttachEditor(dialog, kRuleList, kRuleCombo);
        reportListAttachEditor(dialog, kRuleList, kRuleEdit);
        editor->rowsPerPage = std::max(reportListRowsPerPage(dialog, kRuleList), 1);
        enableDlgItem(dialog, kRuleHelp, helpAvailable());
        // Comes last because it fills and measures the columns inserted above.
        load(editor->text);
        return 0;
    }
    case WM_NOTIFY: {
        auto *n = reinterpret_cast<const DlgListNotify *>(lParam);
        if (!n || n->id != kRuleList) return 0;
        // Every notification of the list that is not a key goes to mouse, which tells a double
        // click apart by its code.
        if (n->code == TN_LIST_KEYDOWN)
            key(n->key, (n->modifiers & TN_KEY_SHIFT) != 0);
        else
            mouse(*n);
        return 1;
    }
    case WM_HELP: help(); return 1;
    case WM_COMMAND: break;
    default: return 0;
    }
    int id = int(TN_LOWORD(wParam));
    RuleTable &t = editor->table;
    switch (id) {
    case IDOK:
        // OK keeps the text of a cell still being edited; Cancel skips this step and so loses it
        // along with the rest.
        commitEdit();
        editor->accepted = true;
        endDlg(dialog, IDOK);
        return 1;
    case IDCANCEL: endDlg(dialog, IDCANCEL); return 1;
    case kRuleHelp: help(); return 1;
    // Each row command commits first, since the text belongs to the cursor's row as it stands
    // before the command moves or removes it.
    case kRuleUp: commitEdit(); t.rowUp(); break;
    case kRuleDown: commitEdit(); t.rowDown(); break;
    case kRuleInsert: commitEdit(); t.insertRow(); break;
    case kRuleDelete: commitEdit(); t.deleteRow(); break;
    case kRuleGoto:
        commitEdit();
        // Nothing is left to draw when the number box is cancelled: commitEdit has already shown
        // its change.
        if (dBox(kGotoDialogName, gotoProc) != IDOK) return 1;
        break;
    // The file commands return without the common redraw: load does its own, and an export changes
    // no row.
    case kRuleImport: commitEdit(); importFile(); return 1;
    case kRuleExport: commitEdit(); exportFile(); return 1;
    default: return 0;
    }
    showRows();
    return 1;
}

// The row count comes from the array's type, so a control added to a table below is registered
// without a number to keep in step.
template <size_t N>
void add(const char *name, const char *caption, int cx, int cy, const DlgControlDesc (&rows)[N]) {
    registerDlgTemplate(name, 0, caption, cx, cy, rows, int(N));
}

void registerTemplates() {
    // Static, so the descriptions stay in place for as long as the library is loaded.
    static const DlgControlDesc rules[] = {
        {kRuleList, DLG_CTL_REPORTLIST, "", 7, 7, 322, 196, 0},
        {kRuleUp, DLG_CTL_BUTTON, "&Up", 336, 7, 50, 14, 0},
        {kRuleDown, DLG_CTL_BUTTON, "&Down", 336, 25, 50, 14, 0},
        {kRuleInsert, DLG_CTL_BUTTON, "&Insert", 336, 49, 50, 14, 0},
        {kRuleDelete, DLG_CTL_BUTTON, "&Delete", 336, 67, 50, 14, 0},
        {kRuleImport, DLG_CTL_BUTTON, "Import...", 336, 91, 50, 14, 0},
        {kRuleExport, DLG_CTL_BUTTON, "Export...", 336, 109, 50, 14, 0},
        {kRuleGoto, DLG_CTL_BUTTON, "&Goto Rule", 336, 133, 50, 14, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 336, 153, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 336, 171, 50, 14, 0},
        {kRuleHelp, DLG_CTL_BUTTON, "Help", 336, 189, 50, 14, 0},
        // The in-place editors, laid over the cell being edited.
        {kRuleCombo, DLG_CTL_COMBOEDIT, "", 0, 0, 60, 100, DLG_STYLE_HIDDEN},
        {kRuleEdit, DLG_CTL_EDIT, "", 0, 0, 60, 12, DLG_STYLE_HIDDEN},
    };
    add(kRuleDialogName, "chartflow Block Properties", 393, 210, rules);
    static const DlgControlDesc gotoRule[] = {
        {-1, DLG_CTL_STATIC, "Rule number:", 7, 9, 50, 10, 0},
        {kGotoNumber, DLG_CTL_EDIT, "", 60, 7, 50, 12, 0},
        {IDOK, DLG_CTL_BUTTON, "&OK", 7, 28, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "&Cancel", 60, 28, 50, 14, 0},
    };
    add(kGotoDialogName, "Goto Rule", 118, 49, gotoRule);
}

} // namespace

bool runRuleEditor(std::string *text) {
    // A second call while the dialog is open returns false and leaves the first run's state alone,
    // as there is just one editor pointer.
    if (!text || editor) return false;
    RuleEditor open;
    open.text = *text;
    // Points at a local object, so it is cleared right after dBox returns and before that object
    // goes.
    editor = &open;
    dBox(kRuleDialogName, rulesProc);
    editor = nullptr;
    // The accepted flag decides, not the result of dBox; without it the caller's text is
    // untouched.
    if (!open.accepted) return false;
    *text = open.table.text();
    return true;
}

void installRuleEditor() {
    // Every call of the dialog, or no dialog.
    const void *calls[] = {
        reinterpret_cast<const void *>(&dBox), reinterpret_cast<const void *>(&registerDlgTemplate),
        reinterpret_cast<const void *>(&endDlg), reinterpret_cast<const void *>(&getDlgItemText),
        reinterpret_cast<const void *>(&setDlgItemText), reinterpret_cast<const void *>(&getDlgItemLong),
        reinterpret_cast<const void *>(&setDlgItemLong), reinterpret_cast<const void *>(&showDlgItem),
        reinterpret_cast<const void *>(&enableDlgItem), reinterpret_cast<const void *>(&setDlgItemFocus),
        reinterpret_cast<const void *>(&selectDlgItemText), reinterpret_cast<const void *>(&setDlgComboList),
        reinterpret_cast<const void *>(&moveDlgItem), reinterpret_cast<const void *>(&fileDlg),
        reinterpret_cast<const void *>(&reportListInsertColumn),
        reinterpret_cast<const void *>(&reportListSetColumnWidth),
        reinterpret_cast<const void *>(&reportListInsertRow), reinterpret_cast<const void *>(&reportListDeleteRow),
        reinterpret_cast<const void *>(&reportListDeleteAllRows),
        reinterpret_cast<const void *>(&reportListRowCount), reinterpret_cast<const void *>(&reportListSetItemText),
        reinterpret_cast<const void *>(&reportListSetItemState),
        reinterpret_cast<const void *>(&reportListCellRect),
        reinterpret_cast<const void *>(&reportListEnsureVisible),
        reinterpret_cast<const void *>(&reportListRowsPerPage),
        reinterpret_cast<const void *>(&reportListTextWidth),
        reinterpret_cast<const void *>(&reportListAttachEditor),
    };
    // A weak symbol that nobody defines has a null address. One missing call is enough to leave
    // the block without an editor, since the dialog would otherwise jump to null in use.
    for (const void *call : calls)
        if (!call) return;
    // The templates come first, so the dialog can be found by name from the moment the block knows
    // its editor.
    registerTemplates();
    setChartRuleEditor(runRuleEditor);
}
