// "Custom Properties" (1564) and "Dialog Table Properties" (1643). The
// custom dialog's template is laid out afresh each time it opens, from the
// controls it will hold, and registered under its number before it runs.
#include "tarnis32/dialogs/custom_prop_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/variables.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

using tn::ui::ControlClass;
using tn::ui::DlgControl;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// Edits the values of dialogConstant blocks and picks rows of dialogTable blocks through one
// dialog procedure. runCustomPropDlg and runDialogTable each fill a CustomWork with controls;
// runCustomTemplate measures them, has layoutCustomControls place them, assigns their ids and runs
// customPropDlg on the work. With a compound set, OK stores straight into the blocks; without one
// it only notes the chosen row, which runDialogTable stores afterwards. A table block with no file
// name, or whose file is missing, goes to tablePropDlg instead. Static initializers register the
// fixed template and the hooks.
constexpr int KIND_COMPOUND_BLOCK = 16, KIND_EMBED_BLOCK = 17, KIND_DIALOG_CONSTANT_BLOCK = 110,
              KIND_DIALOG_TABLE_BLOCK = 116;
// Control i of the run-time template gets label id 614 + i and field id 1602 + i; the row chooser
// alone uses 1601.
constexpr int kTemplateLabel = 613, kFirstLabel = 614, kTemplateList = 1601, kFirstField = 1602;
constexpr int kTableFile = 1649, kBrowse = 1648, kBlockName = 1650, kHelp = 3;
constexpr int kFieldHeight = 12, kRowHeight = 13; // 1.1 x the field height
constexpr int kButtonWidth = 44, kButtonHeight = 14;
constexpr size_t kMaxTableFile = 259;
// A dialogConstant record's mode is copied straight into a control's kind and on to the layout, so
// these numbers have to match the stored modes.
enum : int { KIND_NUMBER = 0, KIND_CHECK = 1, KIND_LIST = 2, KIND_TEXT = 3 };

DlgTemplate tablePropertiesTemplate() {
    DlgTemplate t;
    t.number = 1643;
    t.caption = "Dialog Table Properties";
    t.cx = 240;
    t.cy = 130;
    t.controls = {
        {-1, ControlClass::Static, "Data Table:", 8, 10, 50, 10},
        {kTableFile, ControlClass::Edit, "", 60, 8, 150, 13},
        {kBrowse, ControlClass::Button, "...", 214, 8, 18, 13},
        {-1, ControlClass::Static, "Block Name:", 8, 28, 50, 10},
        {kBlockName, ControlClass::Edit, "", 60, 26, 172, 36, tn::ui::CS_MULTILINE},
        {-1, ControlClass::Static, "Ctrl-Enter inserts new-line.\n\n%r expands to row name.", 60, 66, 172, 30},
        {IDOK, ControlClass::Button, "&OK", 30, 106, 56, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "&Cancel", 92, 106, 56, 14},
        {kHelp, ControlClass::Button, "&Help", 154, 106, 56, 14},
    };
    return t;
}

const bool templatesRegistered = (tn::ui::registerDialogTemplate(tablePropertiesTemplate()), true);

// Doubles as the check that a block is a dialogTable: typeRecord is cast only after the kind
// matches, and a null or other block gives null.
DialogTableRecord *tableRecord(Node *block) {
    return block && block->kind == KIND_DIALOG_TABLE_BLOCK ? static_cast<DialogTableRecord *>(block->typeRecord)
                                                           : nullptr;
}

CompoundRecord *compoundRecordOf(Node *block) {
    return block && block->kind == KIND_COMPOUND_BLOCK ? static_cast<CompoundRecord *>(block->typeRecord) : nullptr;
}

bool hasPanel(Node *block) {
    CompoundRecord *record = compoundRecordOf(block);
    return record && (record->flags & COMPOUND_FD);
}

void resizeAndRepaint(Node *block) {
    updateNodeSize(block);
    if (block->window) invalidateWin(block->window);
    appServices().redrawNode(block);
}

// ---- Measuring, in dialog units of the dialogs' font ----------------------------------

double unitWidth() {
    // The preset 1 and the test below keep the divisor above zero for the callers that divide by
    // it.
    double ux = 1, uy = 1;
    tn::ui::QtDlgHandle::dialogUnits(nullptr, &ux, &uy);
    return ux > 0 ? ux : 1;
}

int textUnits(const std::string &text) {
    QFontMetrics metrics(QApplication::font());
    // Rounded up so that text is never given less room than it needs: 101 pixels at 2 pixels per
    // unit become 51 units, not 50.
    return int(std::ceil(metrics.horizontalAdvance(QString::fromLocal8Bit(text.c_str())) / unitWidth()));
}

int scrollUnits() {
    int pixels = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
    return int(std::ceil(pixels / unitWidth()));
}

// Empty lines in the middle are kept, because a list's value is an index into these lines; a final
// newline adds no item. "a\r\n\r\nb\r\n" gives "a", "", "b".
std::vector<std::string> splitLines(const char *text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::string line;
    for (const char *p = text; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// ---- The dialog's work ----------------------------------------------------------------

struct CustomControl {
    std::string label;
    int kind = KIND_NUMBER;
    std::vector<std::string> items; // a list's lines
    std::string text;               // a text field's text
    // Depends on the kind: the number itself, nonzero for a ticked box, or the index of the
    // selected list item. Text fields leave it at 0.
    double value = 0;
    // Set by runCustomTemplate while it builds the template; the dialog procedure finds the
    // control by it.
    int fieldId = 0;
};

struct CustomWork {
    Node *compound = nullptr; // compound mode; null in table mode
    std::vector<Node *> constants;
    DialogTable table; // table mode
    int selectedRow = 0;
    std::string title;
    // Index i ties the lists together: controls[i] shows constants[i] for a compound and column i
    // for a table. storeConstants and showTableRow rely on this, so a control can't be skipped or
    // moved on its own.
    std::vector<CustomControl> controls;
};

// Starts at 1 because control 0 is the row chooser itself. A row outside the table, such as -1 for
// no selection, empties the fields.
void showTableRow(DlgHandle &d, const CustomWork &work, int row) {
    for (size_t c = 1; c < work.controls.size(); ++c) {
        const CustomControl &control = work.controls[c];
        if (row < 0 || row >= work.table.rows) {
            d.setItemText(control.fieldId, "");
        } else if (control.kind == KIND_TEXT) {
            d.setItemText(control.fieldId, work.table.texts[c][size_t(row)]);
        } else {
            d.setItemText(control.fieldId, floatToString(work.table.numbers[c][size_t(row)]));
        }
    }
}

// A number typed into a number field: the whole text one number.
bool parseNumber(const std::string &text, double *value) {
    const char *start = text.c_str();
    while (*start == ' ' || *start == '\t')
        ++start;
    if (!*start) return false;
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    double v = std::strtod(start, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // Only blanks may follow the number: "12 " passes, "12abc" stops at the "a" and fails, and
    // "1e999" fails as out of range. The caller's value is written on success only.
    if (!end || *end || errno == ERANGE) return false;
    *value = v;
    return true;
}

// OK of a compound's panel: false (the dialog stays) for a number field
// that holds no number.
bool storeConstants(DlgHandle &d, CustomWork &work) {
    // The first loop checks all number fields and the second stores. A bad entry in the last field
    // therefore leaves the earlier blocks unchanged.
    std::vector<double> numbers(work.constants.size(), 0.0);
    for (size_t i = 0; i < work.constants.size(); ++i) {
        const CustomControl &control = work.controls[i];
        if (control.kind != KIND_NUMBER) continue;
        std::string text = d.itemText(control.fieldId);
        if (!parseNumber(text, &numbers[i])) {
            appServices().messageBox(("\"" + text + "\" is not a number: enter a number for " + control.label + ".")
                                         .c_str(),
                                     "Custom Properties", MB_OK | MB_ICONEXCLAMATION);
            d.setFocusItem(control.fieldId);
            return false;
        }
    }
    for (size_t i = 0; i < work.constants.size(); ++i) {
        Node *block = work.constants[i];
        auto *record = static_cast<DialogConstantRecord *>(block->typeRecord);
        const CustomControl &control = work.controls[i];
        switch (control.kind) {
        case KIND_CHECK:
            record->value = d.buttonState(control.fieldId) == BST_CHECKED ? 1 : 0;
            break;
        case KIND_LIST:
            // A list with no selection counts as its first item, index 0.
            record->value = std::max(0, d.comboSelection(control.fieldId));
            break;
        case KIND_TEXT: {
            std::string text = d.itemText(control.fieldId);
            // An emptied field keeps the block's old text rather than clearing it.
            if (!text.empty()) {
                // The block owns its text, so the old string is freed before the fresh copy takes
                // its place.
                gfreeIfSet(block->text);
                block->text = gstrdup(text.c_str());
            }
            break;
        }
        default:
            record->value = numbers[i];
            break;
        }
        // Runs after the new value or text is in the record, and before the step that puts it on
        // the output.
        refreshDialogConstant(block);
        // Its output takes the value (its step, once).
        if (block->genInfo && block->genInfo->step && block->genInfo->step != unboundStepFunction)
            block->genInfo->step(block);
    }
    // The new values reach the blocks they drive while a run goes on.
    if (isSimulationActive() && mainExecList) executeNodeList(mainExecList);
    diagramModified = true;
    return true;
}

intptr_t customPropDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The work is passed in lParam with this message alone; later messages get it back from the
    // user data.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<CustomWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setCaption(work->title);
        for (const CustomControl &control : work->controls) {
            switch (control.kind) {
            case KIND_CHECK:
                d->checkButton(control.fieldId, control.value != 0 ? BST_CHECKED : BST_UNCHECKED);
                break;
            case KIND_LIST:
                d->comboReset(control.fieldId);
                for (const std::string &item : control.items)
                    d->comboAdd(control.fieldId, item);
                d->comboSetSelection(control.fieldId, int(control.value));
                break;
            case KIND_TEXT:
                d->setItemText(control.fieldId, control.text);
                break;
            default:
                d->setItemText(control.fieldId, floatToString(control.value));
                break;
            }
        }
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kTemplateList:
            // A compound's own lists have other ids, so this serves the table's row chooser. The
            // other fields are refilled from the table in memory, without reading the file again.
            if (!work->compound && TN_HIWORD(wParam) == CBN_SELCHANGE) {
                work->selectedRow = d->comboSelection(kTemplateList);
                showTableRow(*d, *work, work->selectedRow);
            }
            return 1;
        case IDOK:
            if (work->compound) {
                // Returning without end() keeps the dialog open, with the focus on the field that
                // was refused.
                if (!storeConstants(*d, *work)) return 1;
            } else {
                // In table mode only the row choice is taken; the column fields just show the row
                // and are not read back. No selection counts as row 0.
                work->selectedRow = std::max(0, d->comboSelection(kTemplateList));
            }
            d->end(IDOK);
            return 1;
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    case WM_HELP:
        return 1; // F1 is taken and does nothing here
    }
    return 0;
}

// Lays the template out for the controls and registers it; the dialog's
// result.
intptr_t runCustomTemplate(CustomWork &work) {
    // Three lists in step with the controls. A check box carries its own caption, so its text is
    // measured without the colon; number and text fields pass a text width of 0 and keep the
    // common field width.
    std::vector<int> kinds, labelWidths, textWidths;
    for (const CustomControl &control : work.controls) {
        kinds.push_back(control.kind);
        labelWidths.push_back(textUnits(control.label + ":"));
        int widest = 0;
        if (control.kind == KIND_CHECK) widest = textUnits(control.label);
        for (const std::string &item : control.items)
            widest = std::max(widest, textUnits(item));
        textWidths.push_back(widest);
    }
    CustomLayout layout = layoutCustomControls(kinds, labelWidths, textWidths, textUnits(work.title), scrollUnits());

    DlgTemplate t;
    t.number = 1564;
    t.caption = "Custom Properties";
    t.cx = layout.width;
    t.cy = layout.height;
    t.controls.push_back({IDOK, ControlClass::Button, "OK", layout.okX, layout.okY, kButtonWidth, kButtonHeight,
                          tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", layout.cancelX, layout.okY, kButtonWidth,
                          kButtonHeight});
    // Hidden, since each control brings its own label.
    t.controls.push_back({kTemplateLabel, ControlClass::Static, "", 4, 8, 56, 8, tn::ui::CS_HIDDEN});
    bool listPlaced = false;
    for (size_t i = 0; i < work.controls.size(); ++i) {
        CustomControl &control = work.controls[i];
        const CustomControlBox &box = layout.boxes[i];
        int field = kFirstField + int(i), label = kFirstLabel + int(i);
        switch (control.kind) {
        case KIND_CHECK:
            control.fieldId = field;
            t.controls.push_back({field, ControlClass::CheckBox, control.label, box.labelX, box.fieldY, box.checkW,
                                  kFieldHeight});
            break;
        case KIND_LIST:
            // Table mode moves the template's list into place.
            control.fieldId = !work.compound && !listPlaced ? kTemplateList : field;
            // Only the first list of a table can take id 1601, the one customPropDlg watches for a
            // changed row. In compound mode this stays false and lists keep 1602 + i.
            listPlaced = listPlaced || control.fieldId == kTemplateList;
            t.controls.push_back(
                {label, ControlClass::Static, control.label + ":", box.labelX, box.labelY, box.labelW, 8});
            // In Win32 the height of a drop-down list includes its opened part, hence 12 rows here
            // against one row for the other fields.
            t.controls.push_back({control.fieldId, ControlClass::ComboList, "", box.fieldX, box.fieldY, box.fieldW,
                                  12 * kRowHeight});
            break;
        case KIND_NUMBER:
        case KIND_TEXT:
            control.fieldId = field;
            t.controls.push_back(
                {label, ControlClass::Static, control.label + ":", box.labelX, box.labelY, box.labelW, 8});
            t.controls.push_back(
                {field, ControlClass::Edit, "", box.fieldX, box.fieldY, box.fieldW, kFieldHeight});
            break;
        default:
            break;
        }
    }
    // When no control took id 1601, a hidden list holds it, so the template contains that id in
    // both modes.
    if (!listPlaced)
        t.controls.push_back({kTemplateList, ControlClass::ComboList, "", 60, 7, 61, 30, tn::ui::CS_HIDDEN});
    // Registered again on each run because the size and controls differ; if that fails, the caller
    // sees a cancel and stores nothing.
    if (!tn::ui::registerDialogTemplate(t)) return IDCANCEL;
    return runBlockDialog("#1564", customPropDlg, reinterpret_cast<intptr_t>(&work));
}

// ---- Dialog Table Properties -------------------------------------------------------------

struct TablePropWork {
    Node *block;
};

intptr_t tablePropDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<TablePropWork *>(d->userData());
    DialogTableRecord *record = work ? tableRecord(work->block) : nullptr;
    // Also covers a block that is not a dialogTable, so the code below can use the block and its
    // record without further tests.
    if (!record) return 0;
    Node *block = work->block;
    switch (message) {
    case WM_INITDIALOG:
        // strnlen bounds the read to the field, so a name that fills it without a terminating zero
        // is still read correctly.
        d->setItemText(kTableFile, std::string(record->tableFile, strnlen(record->tableFile, sizeof record->tableFile)));
        d->setItemText(kBlockName, block->name ? block->name : "");
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kBrowse: {
            // The chooser opens on what the field shows now, not on the stored name; if it is
            // cancelled the field stays as typed.
            std::string current = d->itemText(kTableFile);
            if (openFileDlg(0, nullptr, "Data files (*.txt;*.csv)|*.txt;*.csv|All files (*.*)|*.*||", "txt", "Open", 0,
                            OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, current.c_str()))
                d->setItemText(kTableFile, getFileDlgPath());
            return 1;
        }
        case IDOK: {
            std::string file = d->itemText(kTableFile);
            // Checked before anything is stored, so a refused name leaves both the block's name
            // and its file as they were.
            if (file.size() > kMaxTableFile) {
                appServices().messageBox("The Data Table file name is too long: at most 259 characters.",
                                         "Dialog Table Properties", MB_OK | MB_ICONEXCLAMATION);
                d->setFocusItem(kTableFile);
                return 1;
            }
            setNodeName(block, d->itemText(kBlockName).c_str());
            // The whole field is zeroed first: a shorter new name would otherwise keep the tail of
            // the old one.
            std::memset(record->tableFile, 0, sizeof record->tableFile);
            std::memcpy(record->tableFile, file.data(), file.size());
            // A new name or file: the table is read again.
            forgetDialogTableTime(block);
            // The record owns this string. It is set to null after the free so that nothing later
            // uses or frees the old pointer.
            gfreeIfSet(record->rowName);
            record->rowName = nullptr;
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    // Cancel has no case above, so it comes here along with Help and the other messages.
    return blockDialogTail(*d, message, wParam, block, kHelp);
}

int dialogTableDialog(Node *block, int) {
    return runDialogTable(block);
}

// A table drives only the number of outputs; the current input count is passed back unchanged.
void setTableOutputs(Node *block, int outputs) {
    setConnectorCounts(block, int(block->inputs.count), outputs);
}

// The comma expression is there for its side effects: it runs each registration once during static
// initialization and yields true.
const bool dialogsRegistered = (registerBlockDialog(KIND_DIALOG_TABLE_BLOCK, dialogTableDialog),
                                blockMouseHooks().runDialogTable = runDialogTable,
                                blockMouseHooks().editDialogTableProperties = editDialogTableProperties,
                                blockMouseHooks().runCustomPropDlg = runCustomPropDlg,
                                setDialogTableOutputsHook(setTableOutputs), true);

} // namespace

// ---- Layout ------------------------------------------------------------------------------

CustomLayout layoutCustomControls(const std::vector<int> &kinds, const std::vector<int> &labelWidths,
                                  const std::vector<int> &textWidths, int titleWidth, int scrollWidth) {
    // Starts from the smallest panel and widens it for long texts. Then it chooses one or two
    // columns, places the buttons, and last computes one box per control in the order given.
    CustomLayout layout;
    int n = int(kinds.size());
    int widestLabel = 0, widestCheck = 0, widestList = 0;
    for (int i = 0; i < n; ++i) {
        // A check box spans the label and field columns, so its text must not widen the label
        // column; it is measured against the whole row instead.
        if (kinds[size_t(i)] == KIND_CHECK)
            widestCheck = std::max(widestCheck, textWidths[size_t(i)] + scrollWidth + 12);
        else
            widestLabel = std::max(widestLabel, labelWidths[size_t(i)]);
        if (kinds[size_t(i)] == KIND_LIST) widestList = std::max(widestList, textWidths[size_t(i)] + scrollWidth + 8);
    }
    // 56 and 61 are the smallest label and field widths, and together they make the 117 of a row.
    // A widest label of 70 gives labelGrow 14, which moves the fields from x 60 to 74.
    int labelGrow = std::max(0, widestLabel - 56);
    int listGrow = std::max(0, widestList - 61);
    int rowSpan = 117 + labelGrow + listGrow; // label and field together
    // Only what the row lacks is added: a check box text of 120 with a scroll width of 10 needs
    // 120 + 10 + 12 = 142, so 25 more than 117, and the dialog becomes 153 wide.
    int checkGrow = std::max(0, widestCheck - rowSpan);
    int width = 128 + labelGrow + listGrow + checkGrow;
    // Room for the rows, the buttons below them and a margin.
    int height = (n + 2) * kRowHeight + 4;
    int perColumn = n;
    // At the smallest width of 128, seven controls need a height of 9 * 13 + 4 = 121 and stay in
    // one column; eight need 134 and are split in two.
    if (width < height) {
        layout.columns = 2;
        width *= 2;
        // Rounds down, so the second column takes the extra control of an odd count: 9 controls
        // split into 4 and 5. The height below rounds up, to hold the longer column.
        perColumn = n / 2;
        height = ((n + 1) / 2 + 2) * kRowHeight + 4;
    }
    // Applied after the doubling, as a long title widens the dialog only once. The second column
    // and the buttons are placed from this final width.
    width = std::max(width, titleWidth + scrollWidth);
    layout.width = width;
    layout.height = height;
    if (width != 128 || height != 45) {
        // Centres OK in the left half and Cancel in the right: at width 128 they start at 32 - 22
        // = 10 and 10 + 64 = 74.
        layout.okX = width / 4 - kButtonWidth / 2;
        layout.cancelX = layout.okX + width / 2;
        layout.okY = height - kButtonHeight - 6;
    }
    for (int i = 0; i < n; ++i) {
        int column = layout.columns == 2 && i >= perColumn ? 1 : 0;
        int row = column ? i - perColumn : i;
        int shift = column ? width / 2 : 0;
        CustomControlBox box;
        box.labelX = 4 + shift;
        // One unit lower than the field, whose rows start at 7.
        box.labelY = 8 + row * kRowHeight;
        box.labelW = 56 + labelGrow;
        box.fieldX = 60 + labelGrow + shift;
        box.fieldY = 7 + row * kRowHeight;
        box.fieldW = 61 + listGrow;
        // Set for every control, though the template uses it for check boxes only.
        box.checkW = rowSpan + checkGrow;
        layout.boxes.push_back(box);
    }
    return layout;
}

// ---- Helpers -----------------------------------------------------------------------------

std::string dialogDisplayName(const char *name) {
    // A null name gives an empty result. "C:\pics\Flow \t Meter.BMP" loses its directory, then its
    // ending in either case, then the repeated blanks, and comes out as "Flow Meter".
    std::string text = name ? name : "";
    size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos) text = text.substr(slash + 1);
    if (text.size() >= 4 && strcasecmp(text.c_str() + text.size() - 4, ".bmp") == 0) text.resize(text.size() - 4);
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        // Tabs and line breaks are written as spaces, so testing for a space finds any blank just
        // before; leading blanks are dropped because out is still empty.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.size() > 25) out.resize(25);
    return out;
}

std::vector<Node *> collectDialogConstants(Node *compound) {
    struct Walk {
        Node *compound;
        std::vector<Node *> found;
    } walk{compound, {}};
    operateNodeTree(
        compound,
        [](Node *block, void *data) -> int {
            auto *w = static_cast<Walk *>(data);
            // Blocks without a record are left out here, as the callers use typeRecord without
            // testing it.
            if (block->kind != KIND_DIALOG_CONSTANT_BLOCK || !block->typeRecord) return 0;
            // Climbs from the block towards the compound the walk began at. That compound is not
            // tested itself, since its own panel is the one being filled.
            for (Node *p = block->parent; p && p != w->compound; p = p->parent)
                if (hasPanel(p)) return 0; // that compound's own panel shows it
            w->found.push_back(block);
            return 0;
        },
        &walk);
    // Blocks with the same top keep the order the walk found them in, so the panel does not
    // shuffle them between openings.
    std::stable_sort(walk.found.begin(), walk.found.end(),
                     [](const Node *a, const Node *b) { return a->rect.top < b->rect.top; });
    return walk.found;
}

int runCustomPropDlg(Node *compound) {
    (void)templatesRegistered;
    if (!compound) return IDCANCEL;
    CustomWork work;
    work.compound = compound;
    work.title = dialogDisplayName(compound->name) + " Properties";
    // From here on the order is fixed: the loop below adds exactly one control per block, which
    // storeConstants needs to match them up.
    work.constants = collectDialogConstants(compound);
    for (Node *block : work.constants) {
        auto *record = static_cast<DialogConstantRecord *>(block->typeRecord);
        // A number constant that holds text becomes a text one in the block's own record, not just
        // in this panel, so storeConstants will then replace its text instead of its value.
        if (record->mode == KIND_NUMBER && block->text && *block->text) record->mode = KIND_TEXT;
        CustomControl control;
        control.label = block->name ? block->name : "";
        control.kind = record->mode;
        control.value = record->value;
        if (record->mode == KIND_LIST) control.items = splitLines(record->listItems);
        if (record->mode == KIND_TEXT) control.text = block->text ? block->text : "";
        work.controls.push_back(control);
    }
    return int(runCustomTemplate(work));
}

int editDialogTableProperties(Node *block) {
    (void)templatesRegistered;
    if (!tableRecord(block)) return IDCANCEL;
    TablePropWork work{block};
    int result = int(runBlockDialog("#1643", tablePropDlg, reinterpret_cast<intptr_t>(&work)));
    if (result != IDOK) return result;
    // tablePropDlg has already stored the new name and file and dropped the remembered read time.
    // The table is therefore read before the caption is built, and the size is worked out last.
    reloadDialogTable(block);
    dialogTableCaption(block);
    resizeAndRepaint(block);
    diagramModified = true;
    return result;
}

int runDialogTable(Node *block) {
    (void)templatesRegistered;
    DialogTableRecord *record = tableRecord(block);
    if (!record) return IDCANCEL;
    std::string file(record->tableFile, strnlen(record->tableFile, sizeof record->tableFile));
    // With no file there are no rows to choose from, so the user is asked for one; the row chooser
    // does not open afterwards in the same call.
    if (file.empty()) return editDialogTableProperties(block);
    std::string path = dialogTableFile(block);
    if (!fileExists(path.c_str())) {
        debMsg("Can't find dialog table file '%s'", file.c_str());
        return editDialogTableProperties(block);
    }
    // The outputs follow a file that changed since the last read.
    reloadDialogTable(block);
    CustomWork work;
    // An empty or unreadable table closes the dialog at once.
    if (!readDialogTable(path.c_str(), &work.table)) return IDCANCEL;
    // The file may have shrunk since the row was stored: row 9 of a table that now has 4 rows
    // becomes 3. std::clamp needs at least one row here, which is why an empty table has to return
    // above.
    work.selectedRow = std::clamp(record->selectedRow, 0, work.table.rows - 1);
    work.title = dialogDisplayName(dialogTableCaption(block)) + " Properties";
    for (int c = 0; c < work.table.columns(); ++c) {
        CustomControl control;
        control.label = work.table.headers[size_t(c)];
        // The first column names the rows, so all its texts become the chooser's items. The other
        // columns give one field each, filled from the selected row.
        if (c == 0) {
            control.kind = KIND_LIST;
            control.items = work.table.texts[0];
            control.value = work.selectedRow;
        } else if (work.table.kinds[size_t(c)] == COLUMN_TEXT) {
            control.kind = KIND_TEXT;
            control.text = work.table.texts[size_t(c)][size_t(work.selectedRow)];
        } else {
            control.kind = KIND_NUMBER;
            control.value = work.table.numbers[size_t(c)][size_t(work.selectedRow)];
        }
        work.controls.push_back(control);
    }
    int result = int(runCustomTemplate(work));
    if (result != IDOK) return result;
    // The row is stored before the caption is built, since a block name may contain %r for the row
    // name; the size then follows the new caption.
    storeDialogTable(block, work.table, work.selectedRow);
    dialogTableCaption(block);
    resizeAndRepaint(block);
    diagramModified = true;
    return result;
}

// Does no registering of its own, because the two constants did that when they were initialized.
// Where the code sits in a static library, a call to this function makes the linker include this
// object and so its initializers.
void registerDialogTableDialogs() {
    (void)templatesRegistered;
    (void)dialogsRegistered;
}
