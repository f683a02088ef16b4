/*
 * Moves values between dialog controls and a plain record by walking a table whose rows give a
 * kind, a control id and a byte offset, up to a row of kind 0. setDlgFields fills the controls and
 * getDlgFields reads them back, returning how many number fields were refused; the Str pair
 * carries the values as ';'-separated text instead. Number reads go through readDlgDouble and
 * readDlgUInt, which leave a refused text in the dialog handle so that the same text passes
 * unchanged the next time. The control helpers look up the handle of a window first and do
 * nothing, or return a zero or null result, when there is none.
 */
#include "tarnis32/dialogs/dialog_fields.h"

#include "platform/ui/dlg_handle.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using tn::ui::DlgHandle;
using tn::ui::findDlgHandle;

const char *const kFieldNotEvaluated = "%s: \"%s\" cannot be evaluated.\n%s";
const char *const kFieldNotNumber = "%s: \"%s\" is not a whole number.";

namespace {

// Null until setDlgNode is called; setDataTypeCombo then selects no entry.
Node *dlgNode = nullptr;

// Number fields read at most 63 characters, as their buffers did.
constexpr size_t kNumberTextMax = 63;

std::string numberText(DlgHandle &dialog, int id) {
    std::string text = dialog.itemText(id);
    if (text.size() > kNumberTextMax) text.resize(kNumberTextMax);
    return text;
}

// The row alone decides where and as what type the record is accessed, so T must match the member
// really stored at that offset. Nothing checks this at run time.
template <typename T> T &fieldAt(void *record, const DlgFieldDesc &row) {
    return *reinterpret_cast<T *>(static_cast<char *>(record) + row.offset);
}
template <typename T> const T &fieldAt(const void *record, const DlgFieldDesc &row) {
    return *reinterpret_cast<const T *>(static_cast<const char *>(record) + row.offset);
}

// The walks stop at a kind outside this set, because they could not tell how to use its offset and
// extra.
bool knownKind(int kind) {
    return kind == DLG_FIELD_DOUBLE || kind == DLG_FIELD_UINT || kind == DLG_FIELD_CHECK ||
           kind == DLG_FIELD_TEXT || kind == DLG_FIELD_COMBO;
}

// The rows of the radio group that opens at row i: [i, end). A group is a
// kind 3 row followed by rows of the same offset; end == i + 1 for none.
const DlgFieldDesc *groupEnd(const DlgFieldDesc *row) {
    // Three kind 3 rows with ids 101, 102, 103 at offset 8, followed by a row at offset 12, give
    // row + 3. The test for kind 0 keeps a group at the end of the table from running past the
    // terminator.
    const DlgFieldDesc *end = row + 1;
    if (row->kind != DLG_FIELD_UINT) return end;
    while (end->kind != 0 && end->offset == row->offset)
        ++end;
    return end;
}

bool isGroup(const DlgFieldDesc *row) {
    return groupEnd(row) - row > 1;
}

// checkRadioButton takes a first and a last id, while the reading walks test the buttons row by
// row.
int lastGroupId(const DlgFieldDesc *row) {
    return (groupEnd(row) - 1)->controlId;
}

// The control of the first row gets its text selected and the focus,
// unless that row is a check box or a row of unknown kind ended the walk.
void focusFirst(DlgHandle &dialog, const DlgFieldDesc *table) {
    if (table->kind != DLG_FIELD_CHECK) dialog.selectAllText(table->controlId);
}

// The meaning of extra depends on the kind: a combo row keeps the address of a null-terminated
// list here, a text row the size of its character array.
const char *const *comboItems(const DlgFieldDesc &row) {
    return reinterpret_cast<const char *const *>(row.extra);
}

// The old entries go first so that a second fill does not append to them, and the selection comes
// last because it refers to the new entries. A null list leaves the combo empty.
void fillCombo(DlgHandle &dialog, int id, const char *const *items, int index) {
    dialog.comboReset(id);
    for (; items && *items; ++items)
        dialog.comboAdd(id, *items);
    dialog.comboSetSelection(id, index);
}

// The recorded text is what later lets the same input through as Kept. The selection follows the
// message box, so the user comes back to the marked text.
void refuse(DlgHandle &dialog, int id, const std::string &text, const std::string &message) {
    dialog.setRefusedText(id, text);
    appServices().messageBox(message.c_str(), getProductName(), MB_OK | MB_ICONEXCLAMATION);
    dialog.selectAllText(id);
}

// The first snprintf only measures and the second writes, its terminator landing on the one the
// string already has. A format with two %s, such as kFieldNotNumber, leaves c unused, which printf
// formatting permits.
std::string format(const char *fmt, const std::string &a, const std::string &b,
                   const std::string &c = {}) {
    int n = std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str(), c.c_str());
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, a.c_str(), b.c_str(), c.c_str());
    return out;
}

// The interpreter's error lines without the warnings.
std::string cintErrorLines() {
    // The first call asks for the length only; zero or less means there is no error text. The
    // buffer has one character more for the terminator, and strlen then trims it to what was
    // written.
    int length = getCintError(nullptr, 0);
    if (length <= 0) return {};
    std::string text(size_t(length) + 1, '\0');
    getCintError(text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    std::string errors;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t colon = line.rfind("line ", 0) == 0 ? line.find(": ") : std::string::npos;
        std::string message = colon == std::string::npos ? line : line.substr(colon + 2);
        if (!line.empty() && message.rfind("Warning:", 0) != 0) {
            if (!errors.empty()) errors += '\n';
            errors += line;
        }
        // Skips a whole run of line ends, so "\r\n" does not count as an empty line between two
        // others.
        start = text.find_first_not_of("\r\n", end);
        if (start == std::string::npos) break;
    }
    return errors;
}

} // namespace

bool cintHasError() {
    return !cintErrorLines().empty();
}

// Writes *value only when it returns Stored, so callers must look at the result first. A rejected
// text gives Refused and a message; the same text again gives Kept without one; changing it to
// "2*3" stores 6 and forgets the refusal.
FieldRead readDlgDouble(DlgHandle &dialog, int id, double *value) {
    std::string text = numberText(dialog, id);
    // Matrix expressions are not evaluated here: they are accepted as typed and the number becomes
    // 0.
    if (isParamMatrixExpression(text.c_str())) {
        dialog.clearRefusedText(id);
        *value = 0.0;
        return FieldRead::Stored;
    }
    // Errors of an earlier evaluation must be gone before this one, since the success test below
    // is an empty error text.
    resetCintError();
    double v = C_expression(text.c_str());
    std::string errors = cintErrorLines();
    if (errors.empty()) {
        dialog.clearRefusedText(id);
        *value = v;
        return FieldRead::Stored;
    }
    const std::string *refused = dialog.refusedText(id);
    if (refused && *refused == text) return FieldRead::Kept;
    refuse(dialog, id, text, format(kFieldNotEvaluated, dialog.itemLabel(id), text, errors));
    return FieldRead::Refused;
}

// Follows the same steps as readDlgDouble, but the number comes from itemUInt. The text read here
// serves to recognise a repeated refusal and to fill the message.
FieldRead readDlgUInt(DlgHandle &dialog, int id, unsigned *value) {
    std::string text = numberText(dialog, id);
    bool ok = false;
    unsigned v = dialog.itemUInt(id, &ok);
    if (ok) {
        dialog.clearRefusedText(id);
        *value = v;
        return FieldRead::Stored;
    }
    const std::string *refused = dialog.refusedText(id);
    if (refused && *refused == text) return FieldRead::Kept;
    refuse(dialog, id, text, format(kFieldNotNumber, dialog.itemLabel(id), text));
    return FieldRead::Refused;
}

// Keeps the pointer only, so the block must stay alive for as long as a dialog may ask for it.
void setDlgNode(Node *node) {
    dlgNode = node;
}

extern "C" {

Node *getDlgNode(void) {
    return dlgNode;
}

// ---- Walks ---------------------------------------------------------------------

void setDlgFields(TnWindow window, const DlgFieldDesc *table, void *record) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !table) return;
    for (const DlgFieldDesc *row = table; row->kind != 0;) {
        if (!knownKind(row->kind)) return; // ends the walk, no focus step
        int id = row->controlId;
        if (isGroup(row)) {
            int32_t &field = fieldAt<int32_t>(record, *row);
            // A radio field holds the id of its checked button. A value below the first id is
            // raised to it in the record as well: with buttons 101 to 103, a field of 0 becomes
            // 101.
            if (field < id) field = id;
            dialog->checkRadioButton(id, lastGroupId(row), field);
            row = groupEnd(row);
            continue;
        }
        switch (row->kind) {
        case DLG_FIELD_DOUBLE:
            setDlgItemDouble(window, id, fieldAt<double>(record, *row));
            break;
        case DLG_FIELD_UINT:
            // The signed field is shown as unsigned, so -1 goes out as 4294967295; getDlgFields
            // casts that back to -1.
            dialog->setItemUInt(id, uint32_t(fieldAt<int32_t>(record, *row)));
            break;
        case DLG_FIELD_CHECK:
            dialog->checkButton(id, fieldAt<uint8_t>(record, *row));
            break;
        case DLG_FIELD_TEXT: {
            const char *text = &fieldAt<char>(record, *row);
            // The length is bounded by the array size in extra, so an array filled to its end
            // without a terminator is not read beyond it.
            dialog->setItemText(id, std::string(text, strnlen(text, size_t(row->extra))));
            break;
        }
        case DLG_FIELD_COMBO:
            fillCombo(*dialog, id, comboItems(*row), fieldAt<int32_t>(record, *row));
            break;
        }
        ++row;
    }
    focusFirst(*dialog, table);
}

// A refused field does not stop the walk: later rows are still read and stored, and one call may
// show several messages. The record can therefore be partly updated when the result is not 0. A
// missing dialog or table also returns 0.
int getDlgFields(TnWindow window, const DlgFieldDesc *table, void *record) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !table) return 0;
    int refused = 0;
    for (const DlgFieldDesc *row = table; row->kind != 0;) {
        if (!knownKind(row->kind)) break;
        int id = row->controlId;
        if (isGroup(row)) {
            // The last checked button wins; none checked keeps the field.
            const DlgFieldDesc *end = groupEnd(row);
            for (const DlgFieldDesc *b = row; b != end; ++b)
                if (dialog->buttonState(b->controlId)) fieldAt<int32_t>(record, *row) = b->controlId;
            row = end;
            continue;
        }
        switch (row->kind) {
        case DLG_FIELD_DOUBLE: {
            double v;
            FieldRead read = readDlgDouble(*dialog, id, &v);
            // v has a value only after Stored; for Kept and Refused the record keeps its old
            // number.
            if (read == FieldRead::Stored) fieldAt<double>(record, *row) = v;
            if (read == FieldRead::Refused) ++refused;
            break;
        }
        case DLG_FIELD_UINT: {
            unsigned v;
            FieldRead read = readDlgUInt(*dialog, id, &v);
            if (read == FieldRead::Stored) fieldAt<int32_t>(record, *row) = int32_t(v);
            if (read == FieldRead::Refused) ++refused;
            break;
        }
        case DLG_FIELD_CHECK:
            fieldAt<uint8_t>(record, *row) = uint8_t(dialog->buttonState(id));
            break;
        case DLG_FIELD_TEXT: {
            char *field = &fieldAt<char>(record, *row);
            size_t size = size_t(row->extra);
            // Without this exit, size - 1 below would wrap round to a huge length.
            if (size == 0) break;
            std::string text = dialog->itemText(id);
            // Longer text is cut to leave room for the terminator: an array of 8 takes at most 7
            // characters.
            size_t n = std::min(text.size(), size - 1);
            std::memcpy(field, text.data(), n);
            field[n] = 0;
            break;
        }
        case DLG_FIELD_COMBO:
            fieldAt<int32_t>(record, *row) = getDlgComboIndex(window, id);
            break;
        }
        ++row;
    }
    return refused;
}

// Each plain row and each radio group gives one value. A group 101 to 103 with 102 checked, a
// checked box and the text "a" give "102;1;a".
void getDlgFieldsStr(TnWindow window, const DlgFieldDesc *table, char *out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !table) return;
    std::string text;
    auto append = [&](const std::string &piece) {
        // Keeps the text within size - 1 characters, so the final copy with its terminator fits.
        // With size 8 and 5 characters so far, 2 more are taken and later pieces add nothing.
        size_t room = size_t(size) - 1 > text.size() ? size_t(size) - 1 - text.size() : 0;
        text += piece.substr(0, room);
    };
    for (const DlgFieldDesc *row = table; row->kind != 0;) {
        if (row != table) append(";");
        if (!knownKind(row->kind)) break;
        int id = row->controlId;
        if (isGroup(row)) {
            const DlgFieldDesc *end = groupEnd(row);
            // With no button checked the first id is written, whereas getDlgFields leaves the
            // field alone.
            int checked = id;
            for (const DlgFieldDesc *b = row; b != end; ++b)
                if (dialog->buttonState(b->controlId)) checked = b->controlId;
            append(std::to_string(checked));
            row = end;
            continue;
        }
        switch (row->kind) {
        case DLG_FIELD_CHECK:
            append(dialog->buttonState(id) ? "1" : "0");
            break;
        case DLG_FIELD_COMBO:
            append(std::to_string(getDlgComboIndex(window, id)));
            break;
        default:
            // Number fields are written as typed and not evaluated, so an expression stays an
            // expression and no refusal can occur.
            append(dialog->itemText(id));
            break;
        }
        ++row;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

void setDlgFieldsStr(TnWindow window, const DlgFieldDesc *table, const char *text) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !table || !text) return;
    const char *piece = text;
    bool unknown = false;
    for (const DlgFieldDesc *row = table; row->kind != 0;) {
        if (!knownKind(row->kind)) {
            unknown = true;
            break;
        }
        // A null separator marks the last value, which then runs to the end of the text.
        const char *separator = nextParamSeparator(piece);
        std::string value = separator ? std::string(piece, separator) : std::string(piece);
        int id = row->controlId;
        if (isGroup(row)) {
            // An empty or non-numeric value reads as 0 and so falls back to the first button of
            // the group.
            int checked = std::atoi(value.c_str());
            if (checked < id) checked = id;
            dialog->checkRadioButton(id, lastGroupId(row), checked);
            row = groupEnd(row);
        } else {
            switch (row->kind) {
            case DLG_FIELD_CHECK:
                // Only a value starting with '0' clears the box; an empty one checks it.
                dialog->checkButton(id, value.empty() || value[0] != '0');
                break;
            case DLG_FIELD_COMBO:
                fillCombo(*dialog, id, comboItems(*row), std::atoi(value.c_str()));
                break;
            default:
                dialog->setItemText(id, value);
                break;
            }
            ++row;
        }
        // When the text has fewer values than the table, the remaining controls stay as they are
        // and the focus step still runs.
        if (!separator) break;
        piece = separator + 1;
    }
    if (!unknown) focusFirst(*dialog, table);
}

// ---- Control helpers --------------------------------------------------------------

int setDlgItemText(TnWindow window, int id, const char *text) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !dialog->hasItem(id)) return 0;
    dialog->setItemText(id, text ? text : "");
    return 1;
}

// Returns the number of characters copied, without the terminator. The buffer is emptied before
// the dialog is looked up, so getDlgItemDouble and getDlgItemLong can use it without testing the
// result.
int getDlgItemText(TnWindow window, int id, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog) return 0;
    std::string text = dialog->itemText(id);
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return int(n);
}

int setDlgItemDouble(TnWindow window, int id, double value) {
    static char buffer[32];
    // Fifteen digits show 0.1 as "0.1" and not as 0.10000000000000001; a value that needs more
    // digits is rounded when it is read back.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return setDlgItemText(window, id, buffer);
}

// Unlike readDlgDouble, this neither checks for interpreter errors nor shows a message; the caller
// gets whatever the evaluation returned.
double getDlgItemDouble(TnWindow window, int id) {
    char buffer[64];
    getDlgItemText(window, id, buffer, sizeof buffer);
    if (isParamMatrixExpression(buffer)) return 0.0;
    return C_expression(buffer);
}

int setDlgItemLong(TnWindow window, int id, int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return setDlgItemText(window, id, buffer);
}

int32_t getDlgItemLong(TnWindow window, int id) {
    char buffer[64];
    getDlgItemText(window, id, buffer, sizeof buffer);
    // Reads a leading decimal number only, so text without one gives 0 and expressions are not
    // evaluated.
    return int32_t(std::atol(buffer));
}

void checkDlgButton(TnWindow window, int id, int state) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->checkButton(id, state);
}

int isDlgButtonChecked(TnWindow window, int id) {
    DlgHandle *dialog = findDlgHandle(window);
    return dialog ? dialog->buttonState(id) : 0;
}

void checkRadioButton(TnWindow window, int firstId, int lastId, int checkId) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->checkRadioButton(firstId, lastId, checkId);
}

void enableDlgItem(TnWindow window, int id, int enable) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->enableItem(id, enable != 0);
}

void showDlgItem(TnWindow window, int id, int show) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->showItem(id, show != 0);
}

void selectDlgItemText(TnWindow window, int id) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->selectAllText(id);
}

TnWindow setDlgItemFocus(TnWindow window, int id) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !dialog->hasItem(id)) return nullptr;
    // The old focus must be fetched before it moves. If no control had it, the dialog itself is
    // returned, which leaves null to mean that the dialog or control was not found.
    TnWindow previous = dialog->itemWindow(dialog->focusItem());
    dialog->setFocusItem(id);
    return previous ? previous : window;
}

// Relies on the two controls having consecutive ids.
void enableDlgItemPair(TnWindow window, int id, int enable) {
    enableDlgItem(window, id, enable);
    enableDlgItem(window, id + 1, enable);
}

void setDlgComboList(TnWindow window, int id, const char *const *list, int index) {
    if (DlgHandle *dialog = findDlgHandle(window)) fillCombo(*dialog, id, list, index);
}

int getDlgComboIndex(TnWindow window, int id) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog || !dialog->hasItem(id)) return 0;
    int index = dialog->comboSelection(id);
    // No selection is reported as 0, the same as the first entry.
    return index < 0 ? 0 : index;
}

// Appends without a reset, so existing entries stay. index is a position and not a number: in an
// empty combo filled from 5 to 8, index 2 selects 7.
void fillDlgComboNumbers(TnWindow window, int id, int from, int to, int index) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog) return;
    for (int n = from; n <= to; ++n)
        dialog->comboAdd(id, std::to_string(n));
    dialog->comboSetSelection(id, index);
}

void setShapeCombo(TnWindow window, int id, int shape) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog) return;
    fillShapeCombo(dialog->itemWindow(id));
    // Shapes count from 1 and entries from 0, so shape 3 selects entry 2. getShapeCombo adds the 1
    // back and keeps 0 for a text that is no known shape.
    dialog->comboSetSelection(id, shape - 1);
}

int getShapeCombo(TnWindow window, int id) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog) return 0;
    int index = getShapeIndex(dialog->itemText(id).c_str());
    return index < 0 ? 0 : index + 1;
}

void setDataTypeCombo(TnWindow window, int id) {
    DlgHandle *dialog = findDlgHandle(window);
    if (!dialog) return;
    fillDataTypeCombo(dialog->itemWindow(id));
    dialog->comboSetSelection(id, dlgNode ? getDataTypeIndex(dlgNode->dataType) : -1);
}

int getDataTypeCombo(TnWindow window, int id) {
    return getDataTypeAt(getDlgComboIndex(window, id));
}

void enableScaledIntFields(TnWindow window, int dataType) {
    // The four controls are switched together and are enabled for T_SCALED_INT alone.
    for (int id = 1621; id <= 1624; ++id)
        enableDlgItem(window, id, dataType == T_SCALED_INT);
}

void endDlg(TnWindow window, intptr_t result) {
    if (DlgHandle *dialog = findDlgHandle(window)) dialog->end(result);
}

} // extern "C"
