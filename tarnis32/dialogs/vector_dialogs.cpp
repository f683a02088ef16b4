// The dialogs of the buffer block (its parameters as text only), the vector
// and scalar blocks (their connector counts) and the convert block (a data
// type and a fixed-point format).
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <cstring>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 3;
// The limit excludes the terminator, so the buffer and the size given to getDlgFieldsStr are one
// larger, 8001.
constexpr int kParamTextMax = 8000;

enum : int { KIND_VEC_TO_SCALAR = 80, KIND_SCALAR_TO_VEC = 81, KIND_CONVERT = 92, KIND_BUFFER = 102 };

// Appends the button row at height y, with OK as the default button. The Help id is the one the
// dialog procedures hand to blockDialogTail, so the two have to stay equal.
void addButtons(DlgTemplate &t, int y) {
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 8, y, 46, 14, tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", 60, y, 46, 14});
    t.controls.push_back({kHelp, ControlClass::Button, "&Help", 112, y, 46, 14});
}

// Builds the two-row layout shared by the buffer and the vector and scalar dialogs. The labels
// carry the id -1 because the code never addresses them; the edits take the caller's ids, which
// the field table or the dialog procedure must use as well.
DlgTemplate labelledPair(int number, const char *caption, const char *first, int firstId,
                         const char *second, int secondId) {
    DlgTemplate t;
    t.number = number;
    t.caption = caption;
    t.cx = 166;
    t.cy = 64;
    t.controls = {
        {-1, ControlClass::Static, first, 8, 10, 60, 10},
        {firstId, ControlClass::Edit, "", 72, 8, 86, 13},
        {-1, ControlClass::Static, second, 8, 28, 60, 10},
        {secondId, ControlClass::Edit, "", 72, 26, 86, 13},
    };
    addButtons(t, 44);
    return t;
}

// The Radix Point and Word Size labels have ids of their own, unlike the Data Type label, so they
// can be addressed separately.
DlgTemplate convertTemplate() {
    DlgTemplate t;
    t.number = 1601;
    t.caption = "Convert To";
    t.cx = 166;
    t.cy = 82;
    t.controls = {
        {-1, ControlClass::Static, "Data Type:", 8, 10, 60, 10},
        {1015, ControlClass::ComboList, "", 72, 8, 86, 100},
        {1623, ControlClass::Static, "Radix Point:", 8, 28, 60, 10},
        {1621, ControlClass::ComboList, "", 72, 26, 86, 100},
        {1624, ControlClass::Static, "Word Size:", 8, 46, 60, 10},
        {1622, ControlClass::ComboList, "", 72, 44, 86, 100},
    };
    addButtons(t, 62);
    return t;
}

// The comma expression runs the three registrations while statics are initialised, before any
// dialog can open. Each number must match the "#number" string passed to runBlockDialog.
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(
         labelledPair(273, "Vector Buffer Properties", "Buffer Length:", 1207, "dT:", 1206)),
     tn::ui::registerDialogTemplate(
         labelledPair(271, "Scalar to Vector Properties", "Rows:", 1000, "Cols:", 1001)),
     tn::ui::registerDialogTemplate(convertTemplate()), true);

// ---- Buffer -------------------------------------------------------------------------

// The buffer's fields: its length, then dT.
const DlgFieldDesc kBufferFields[] = {
    {DLG_FIELD_UINT, {}, 1207, 0, 0},
    {DLG_FIELD_DOUBLE, {}, 1206, 8, 0},
    {0, {}, 0, 0, 0},
};

// The text-parameter dialog: its table comes with WM_INITDIALOG.
intptr_t textParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d || !node) return 0;
    switch (message) {
    case WM_INITDIALOG:
        // Later messages carry other values in lParam, so the table pointer is kept in the user
        // data, where OK finds it again.
        d->setUserData(lParam);
        // Parameter text takes precedence over the binary record. With neither present, the fields
        // stay as the template made them.
        if (node->text)
            setDlgFieldsStr(window, reinterpret_cast<const DlgFieldDesc *>(lParam), node->text);
        else if (node->typeRecord)
            setDlgFields(window, reinterpret_cast<const DlgFieldDesc *>(lParam), node->typeRecord);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            auto *table = reinterpret_cast<const DlgFieldDesc *>(d->userData());
            // The string serves as a zero-filled buffer of fixed size. Its length stays 8001
            // whatever is written, which is why the copy below goes through c_str() and ends at
            // the first terminator.
            std::string text(kParamTextMax + 1, '\0');
            getDlgFieldsStr(window, table, text.data(), kParamTextMax + 1);
            // The fields have already been read into the local buffer, so the old text can be
            // released. The node owns its text: each replacement frees the former string and
            // stores a fresh gstrdup copy.
            gfreeIfSet(node->text);
            node->text = gstrdup(text.c_str());
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    // Commands other than OK, Cancel and Help among them, and the remaining messages end up here.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int bufferDialog(Node *, int) {
    (void)templatesRegistered;
    return int(runBlockDialog("#273", textParamDlg, reinterpret_cast<intptr_t>(kBufferFields)));
}

// ---- Vector and scalar --------------------------------------------------------------

// Makes the block's tab counts these, adding or removing tabs at the end.
void setConnectorCounts(Node *node, int inputs, int outputs) {
    while (int(node->inputs.count) > inputs)
        removeLastWart(node, 1);
    while (int(node->outputs.count) > outputs)
        removeLastWart(node, 0);
    while (int(node->inputs.count) < inputs)
        makeWart(node, 1);
    bool added = false;
    while (int(node->outputs.count) < outputs) {
        makeWart(node, 0);
        added = true;
    }
    // The shared output record is released and made again after the new outputs exist, so that it
    // is built from the block's final set of outputs.
    if (added && needsSharedOutput(node)) {
        releaseSharedOutput(node);
        makeSharedOutputRecord(node);
    }
    appServices().placeNodeWarts(node);
    updateNodeSize(node);
    appServices().showNode(node);
    diagramModified = true;
}

intptr_t vectorScalarDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d || !node || !node->params) return 0;
    int count = getDlgParamCount();
    // Relies on the count set by vectorScalarDialog. With a count of 2, rows are in params[2] and
    // columns in params[3]; with a count of 1 there is no column slot, hence the count > 1 tests
    // below.
    double *stored = node->params + count; // the second half: rows, columns
    switch (message) {
    case WM_INITDIALOG: {
        // Both kinds share template 271, whose caption is the scalar to vector one, so the other
        // kind replaces it here.
        if (node->kind == KIND_VEC_TO_SCALAR) d->setCaption("Vector to Scalar Properties");
        unsigned rows = stored[0] > 0 ? unsigned(stored[0]) : node->inputs.count;
        unsigned cols = count > 1 && stored[1] > 0 ? unsigned(stored[1]) : 1;
        d->setItemUInt(1000, rows);
        d->setItemUInt(1001, cols);
        d->selectAllText(1000);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            // Not a number counts as 0, and 0 or less as 1.
            long rows = long(d->itemUInt(1000)), cols = long(d->itemUInt(1001));
            if (rows <= 0) rows = 1;
            if (cols <= 0) cols = 1;
            stored[0] = double(rows);
            if (count > 1) stored[1] = double(cols);
            // One connector stands for one element: 2 rows by 3 columns give 6. Changing to 3 by 2
            // gives 6 again, so the connectors and their wires are left untouched.
            int n = int(rows * cols);
            if (node->kind == KIND_SCALAR_TO_VEC && int(node->inputs.count) != n)
                setConnectorCounts(node, n, 1);
            if (node->kind == KIND_VEC_TO_SCALAR && int(node->outputs.count) != n)
                setConnectorCounts(node, 1, n);
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int vectorScalarDialog(Node *node, int) {
    (void)templatesRegistered;
    // Must come before the dialog runs, because vectorScalarDlg uses this count to find the second
    // half of the parameters.
    setDlgParamCount(getNodeParamCount(node));
    return int(runBlockDialog("#271", vectorScalarDlg, 0));
}

// ---- Convert To -----------------------------------------------------------------------

int lastConversionType = T_DOUBLE;

intptr_t convertSetupDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d || !node) return 0;
    SIGNAL *out = getOutputSignal(node, 1);
    switch (message) {
    case WM_INITDIALOG: {
        setDataTypeCombo(window, 1015);
        enableScaledIntFields(window, node->dataType);
        // These defaults are shown when the block is not yet a scaled integer or has no output
        // signal.
        int radix = 8, word = 16;
        if (node->dataType == T_SCALED_INT && out) {
            // A word length outside 1 to 32, such as 0 or 40, becomes 16. The correction goes into
            // the signal itself at once, without waiting for OK.
            if (out->v.si.wordLength < 1 || out->v.si.wordLength > 32) out->v.si.wordLength = 16;
            radix = out->v.si.radixPoint;
            word = out->v.si.wordLength;
        }
        d->comboReset(1621);
        d->comboReset(1622);
        // Both lists start at 0, so an entry's index equals its number. OK depends on this when it
        // stores the index as the value; another starting number would shift the result.
        fillDlgComboNumbers(window, 1621, 0, 32, radix);
        fillDlgComboNumbers(window, 1622, 0, 32, word);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case 1015:
            if (TN_HIWORD(wParam) == CBN_SELCHANGE)
                enableScaledIntFields(window, getDataTypeCombo(window, 1015));
            return 1;
        case IDOK: {
            int type = getDataTypeCombo(window, 1015);
            // No valid choice gives a negative number, which has to be replaced before the uint8_t
            // casts: -1 would turn into 255.
            if (type < 0) type = T_DOUBLE;
            lastConversionType = type;
            node->dataType = uint8_t(type);
            setConnectorType(node, -1, type);
            // The signal is filled in before setConnectorCounts, which can release the shared
            // output; the pointer is not used after that call.
            if (out) {
                out->type = uint8_t(type);
                if (type == T_SCALED_INT) {
                    out->v.si.wordLength = uint8_t(getDlgComboIndex(window, 1622));
                    out->v.si.radixPoint = uint8_t(getDlgComboIndex(window, 1621));
                }
            }
            // A complex scalar is put together from two inputs; the other types take one. The
            // output count is 1 in either case.
            setConnectorCounts(node, type == T_COMPLEX_SCALAR ? 2 : 1, 1);
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int convertDialog(Node *, int) {
    (void)templatesRegistered;
    return int(runBlockDialog("#1601", convertSetupDlg, 0));
}

// Ties each block kind to the function that opens its dialog, during static initialisation.
const bool dialogsRegistered =
    (registerBlockDialog(KIND_BUFFER, bufferDialog), registerBlockDialog(KIND_VEC_TO_SCALAR, vectorScalarDialog),
     registerBlockDialog(KIND_SCALAR_TO_VEC, vectorScalarDialog), registerBlockDialog(KIND_CONVERT, convertDialog),
     true);

} // namespace

// The registering is done by the initialiser of dialogsRegistered. A call to this function refers
// to this object file, which keeps a linker from leaving it out when it comes from a static
// library.
void registerVectorDialogs() {
    (void)dialogsRegistered;
}
