// "Display Properties" (how a display block formats its number) and
// "Dialog Constant Properties" (a dialogConstant block's name, type and
// value).
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// This id goes both to addOkCancelHelp, which builds the button row, and to blockDialogTail, so
// the two must stay the same.
constexpr int kHelp = 3;
constexpr int KIND_DISPLAY = 46, KIND_DIALOG_CONSTANT = 110;
constexpr int kMaxDigits = 32;
// Bits of DisplayRecord::flags that this dialog owns. Room for an exponent and the colour override
// are separate fields of the record, not bits here.
enum : uint8_t { DISPLAY_HEX = 0x02, DISPLAY_LEADING_ZERO = 0x04, DISPLAY_FIXED_FRACTION = 0x08, DISPLAY_OWN_FONT = 0x10 };

DlgTemplate displayTemplate() {
    DlgTemplate t;
    t.number = 497;
    t.caption = "Display Properties";
    t.cx = 290;
    t.cy = 190;
    // The numeric ids in this table are the ones displayDlg uses directly, so a changed id must be
    // changed in both places. Label and group box entries use -1 because no code addresses them.
    t.controls = {
        {-1, ControlClass::Static, "&Value:", 8, 10, 70, 10},
        {1000, ControlClass::Edit, "", 82, 8, 90, 13, tn::ui::CS_READ_ONLY},
        {-1, ControlClass::Static, "&Total Digits:", 8, 28, 70, 10},
        {1680, ControlClass::ComboList, "", 82, 26, 40, 120},
        {1077, ControlClass::CheckBox, "&Specify Fractional Digits", 8, 44, 120, 12},
        {-1, ControlClass::Static, "&Fractional Digits:", 8, 60, 70, 10},
        {1681, ControlClass::ComboList, "", 82, 58, 40, 120},
        {1075, ControlClass::CheckBox, "Use &Hex Notation", 136, 26, 150, 12},
        {1074, ControlClass::CheckBox, "&Allow Room for Exponential Notation", 136, 42, 150, 20},
        {1076, ControlClass::CheckBox, "Show Leading &Zero for Fractions", 136, 64, 150, 20},
        {-1, ControlClass::GroupBox, "Attributes", 6, 90, 278, 74},
        {1678, ControlClass::Button, "&Font...", 14, 104, 70, 14},
        {1050, ControlClass::Button, "&Background Color...", 14, 122, 70, 14},
        {1679, ControlClass::Static, "", 92, 104, 184, 32},
        {1078, ControlClass::CheckBox, "Override &default font", 14, 142, 110, 12},
        {1677, ControlClass::CheckBox, "O&verride Default Color", 130, 142, 110, 12},
    };
    tn::ui::addOkCancelHelp(t, 61, 170, kHelp, "&OK", "&Cancel");
    return t;
}

DlgTemplate dialogConstantTemplate() {
    DlgTemplate t;
    t.number = 1563;
    t.caption = "Dialog Constant Properties";
    t.cx = 200;
    t.cy = 120;
    // The single-line edit 1598 and the multi-line edit 1600 start at the same position, 52,44.
    // The second begins hidden, and showValueOrList decides which of the two is seen.
    t.controls = {
        {-1, ControlClass::Static, "Name:", 8, 10, 40, 10},
        {1596, ControlClass::Edit, "", 52, 8, 140, 13},
        {-1, ControlClass::Static, "Type:", 8, 28, 40, 10},
        {1599, ControlClass::ComboList, "", 52, 26, 140, 60},
        {-1, ControlClass::Static, "Value:", 8, 46, 40, 10},
        {1598, ControlClass::Edit, "", 52, 44, 140, 13},
        {1600, ControlClass::Edit, "", 52, 44, 140, 48, tn::ui::CS_MULTILINE | tn::ui::CS_HIDDEN},
    };
    tn::ui::addOkCancelHelp(t, 19, 100, kHelp);
    return t;
}

// The comma expression registers both templates while the program's static objects are initialised
// and then yields true. The numbers 497 and 1563 given above are the ones runBlockDialog later
// asks for as "#497" and "#1563".
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(displayTemplate()), tn::ui::registerDialogTemplate(dialogConstantTemplate()),
     true);

// ---- Display ------------------------------------------------------------------------

struct DisplayWork {
    // The dialog's working copy of the font and colours. The pickers change only these fields and
    // IDOK copies them to the record, so leaving by Cancel keeps the record's font and colours.
    LOGFONT font{};
    int points = 10;
    COLORREF text = 0, back = 0xFFFFFF;
};

// Fills a list with 1 to 32, so the item at index i stands for i + 1 digits. A stored 6 selects
// index 5; a stored 0 is clamped to 1 and selects index 0, and 40 is clamped to 32 and selects
// index 31.
void fillDigits(DlgHandle &d, int id, int digits) {
    d.comboReset(id);
    for (int i = 1; i <= kMaxDigits; ++i)
        d.comboAdd(id, std::to_string(i));
    d.comboSetSelection(id, std::clamp(digits, 1, kMaxDigits) - 1);
}

// Control 1679 serves as the sample. It shows the name of the chosen font, or a sample number when
// no face name is set, over the chosen background colour.
void showDisplaySample(DlgHandle &d, const DisplayWork &work) {
    d.setItemText(1679, work.font.lfFaceName[0] ? work.font.lfFaceName : "123.456");
    d.setItemColor(1679, work.back);
}

// The node comes from getDlgNode, while the DisplayWork comes in through lParam. Control values
// stay in the controls until IDOK reads them, so before that nothing is written to the display
// record.
intptr_t displayDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *display = node ? static_cast<DisplayRecord *>(node->typeRecord) : nullptr;
    if (!d || !display) return 0;
    // lParam carries the DisplayWork pointer only in WM_INITDIALOG. It is kept as the handle's
    // user data so that later messages can find it; a message that arrives earlier finds null and
    // returns 0.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<DisplayWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        work->font = display->font;
        // A LOGFONT height may be negative, so its magnitude is used: -13 gives 13. A height of 0,
        // meaning no set size, gives 10.
        work->points = display->font.lfHeight ? std::abs(display->font.lfHeight) : 10;
        work->text = display->textColor;
        work->back = display->backColor;
        d->setItemText(1000, floatToString(getNodeParam(node, 1)));
        fillDigits(*d, 1680, display->digits);
        fillDigits(*d, 1681, display->fractionDigits);
        d->checkButton(1077, display->flags & DISPLAY_FIXED_FRACTION ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1075, display->flags & DISPLAY_HEX ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1074, display->roomForExponent ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1076, display->flags & DISPLAY_LEADING_ZERO ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1078, display->flags & DISPLAY_OWN_FONT ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1677, display->overrideColor ? BST_CHECKED : BST_UNCHECKED);
        // The fractional digits list is usable only while "Specify Fractional Digits" is checked.
        // The state is read back from the box, so this must come after the checkButton calls
        // above.
        d->enableItem(1681, d->buttonState(1077) == BST_CHECKED);
        showDisplaySample(*d, *work);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case 1077:
            d->enableItem(1681, d->buttonState(1077) == BST_CHECKED);
            return 1;
        // Hex notation greys out the exponent, leading zero and fraction controls. The total
        // digits list 1680 is not in the set and stays usable.
        case 1075: {
            bool hex = d->buttonState(1075) == BST_CHECKED;
            for (int id : {1074, 1076, 1077, 1681})
                d->enableItem(id, !hex);
            return 1;
        }
        case 1678:
            if (runDialogFontPicker(d->window(), &work->font, &work->points, &work->text))
                showDisplaySample(*d, *work);
            return 1;
        case 1050:
            if (runDialogColorPicker(d->window(), &work->back)) showDisplaySample(*d, *work);
            return 1;
        case IDOK: {
            // Turns a list index back into a digit count, the reverse of fillDigits: index 5 gives
            // 6. With no selection the index is negative, max makes it 0, and 1 digit is stored.
            display->digits = std::max(0, d->comboSelection(1680)) + 1;
            display->fractionDigits = uint8_t(std::max(0, d->comboSelection(1681)) + 1);
            // Clears the four bits that the check boxes decide and keeps the others. With flags
            // 0x13, the mask ~0x1E leaves 0x01, and the lines below add back whatever is checked.
            uint8_t flags = display->flags & uint8_t(~(DISPLAY_HEX | DISPLAY_LEADING_ZERO |
                                                       DISPLAY_FIXED_FRACTION | DISPLAY_OWN_FONT));
            if (d->buttonState(1075) == BST_CHECKED) flags |= DISPLAY_HEX;
            if (d->buttonState(1076) == BST_CHECKED) flags |= DISPLAY_LEADING_ZERO;
            if (d->buttonState(1077) == BST_CHECKED) flags |= DISPLAY_FIXED_FRACTION;
            if (d->buttonState(1078) == BST_CHECKED) flags |= DISPLAY_OWN_FONT;
            display->flags = flags;
            display->roomForExponent = d->buttonState(1074) == BST_CHECKED ? 1 : 0;
            display->overrideColor = d->buttonState(1677) == BST_CHECKED ? 1 : 0;
            display->textColor = work->text;
            display->backColor = work->back;
            display->font = work->font;
            // Marks the digit count as chosen. Until this is set, changeDisplayParamDlg shows a
            // default of 6 or 15 instead of the stored count.
            display->digitsSet = 1;
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    // Messages and commands with no case above, Cancel and Help among them, are left to the shared
    // block dialog handling.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

// DisplayWork lives on this stack frame, and its address is what displayDlg receives as lParam, so
// it must outlive the dialog. A block without a record opens nothing and gives 0.
int displayDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    DisplayWork work;
    return int(runBlockDialog("#497", displayDlg, reinterpret_cast<intptr_t>(&work)));
}

// ---- Dialog constant ------------------------------------------------------------------

enum : int { MODE_NUMBER = 0, MODE_BOOLEAN = 1, MODE_LIST = 2, MODE_EXPRESSION = 3 };

// Shows exactly one of the two value edits. The comparison works because the list's positions
// match the MODE_ values: Double 0, Boolean 1, Integer List 2.
void showValueOrList(DlgHandle &d) {
    bool list = d.comboSelection(1599) == MODE_LIST;
    d.showItem(1600, list);
    d.showItem(1598, !list);
}

intptr_t dialogConstantDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *record = node ? static_cast<DialogConstantRecord *>(node->typeRecord) : nullptr;
    if (!d || !record) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(1596, node->name ? node->name : "");
        // The text the user last entered is preferred, since it may be an expression. Only when it
        // is null or empty is the stored number formatted instead.
        d->setItemText(1598, node->text && *node->text ? node->text : floatToString(record->value));
        d->comboReset(1599);
        for (const char *type : {"Double", "Boolean", "Integer List"})
            d->comboAdd(1599, type);
        // MODE_NUMBER and MODE_EXPRESSION have no entries of their own, so both select "Double" at
        // index 0. Boolean and list modes select the index equal to their value.
        d->comboSetSelection(1599, record->mode == MODE_BOOLEAN || record->mode == MODE_LIST ? record->mode : 0);
        d->setItemText(1600, record->listItems ? record->listItems : "");
        showValueOrList(*d);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case 1599:
            // Only a changed selection swaps the edits. The list's other notifications are taken
            // as handled without any action.
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) showValueOrList(*d);
            return 1;
        case IDOK: {
            setNodeName(node, d->itemText(1596).c_str());
            int type = std::max(0, d->comboSelection(1599));
            // "Double" is stored as MODE_EXPRESSION (3), not as MODE_NUMBER, because the value
            // edit may hold an expression. When the dialog opens again, 3 maps back to index 0.
            record->mode = type == 0 ? MODE_EXPRESSION : type;
            std::string value = d->itemText(1598);
            // An emptied value field keeps the previous text. Otherwise the node's old string is
            // freed and replaced by a heap copy, because the local std::string ends with this
            // case.
            if (!value.empty()) {
                gfreeIfSet(node->text);
                node->text = gstrdup(value.c_str());
            }
            // Has to follow the mode and text assignments, since it evaluates the node's text and
            // picks the output type from the mode. It does not read the list items, so they can be
            // stored after it.
            refreshDialogConstant(node);
            std::string items = d->itemText(1600);
            // As with the value, an empty list field leaves the stored items unchanged, so they
            // cannot be removed by clearing the field.
            if (!items.empty()) {
                gfreeIfSet(record->listItems);
                record->listItems = gstrdup(items.c_str());
            }
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

// No work structure is passed: dialogConstantDlg gets the node from getDlgNode and keeps the
// pending values in the controls.
int dialogConstantDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    return int(runBlockDialog("#1563", dialogConstantDlg, 0));
}

// Ties each block kind to the function that opens its dialog. Within this source file objects are
// initialised in order, so the templates above are registered first.
const bool dialogsRegistered =
    (registerBlockDialog(KIND_DISPLAY, displayDialog), registerBlockDialog(KIND_DIALOG_CONSTANT, dialogConstantDialog),
     true);

} // namespace

// Brings everything derived from the block's text and mode up to date: the value, the output type
// and the parameter slots. A null node or one without a record is left alone, and with empty text
// the record's current value is used as it is.
void refreshDialogConstant(Node *node) {
    auto *record = node ? static_cast<DialogConstantRecord *>(node->typeRecord) : nullptr;
    if (!record) return;
    // Numbers and expressions take the text's value; check boxes and lists
    // give whole numbers.
    if (node->text && *node->text) record->value = evalNodeParam(node, 1);
    int type = record->mode == MODE_BOOLEAN || record->mode == MODE_LIST ? T_INT : T_DOUBLE;
    // The type is recorded in three places, the node, its output and its connector. They are set
    // together so that they agree.
    node->dataType = uint8_t(type);
    node->output.type = uint8_t(type);
    setConnectorType(node, -1, type);
    // The value goes both to the first parameter and to the slot just past the counted ones. With
    // a count of 1 these are params[0] and params[1], so the array must hold one entry more than
    // getNodeParamCount reports.
    if (node->params) node->params[0] = node->params[getNodeParamCount(node)] = record->value;
}

// The body does no work, as registration ran when dialogsRegistered was initialised. Still, a
// reference to this function makes a linker take this object file from a static library, and the
// initialisers come with it.
void registerDisplayConstantDialogs() {
    (void)dialogsRegistered;
}
