/*
 * Connects diagram blocks to named variables of the shared pool. At run start bind turns the
 * record's name into a slot index, and the step functions then move the value through that index
 * without another name lookup. The properties dialog changes the same record, with its working
 * state in the single editing object that openDialog fills before the dialog and clears after it.
 * tnxInit supplies the menu, the message function and the product name used in the captions, so it
 * comes before them.
 */
#include "blocksets/varlink/varlink.h"

#include "varpool/varpool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace varlink {

const char *const kDialogTemplate = "VARLINK_PROPERTIES";

namespace {

std::string product = "Tarnis";
TnWindow mainWindow = nullptr;

// In the read and write rows the second text is the exported step function. The numbers 0, 1 and
// 1, 0 match the cells these use (Varlink fills one output, VarlinkW reads one input), and 24 is
// the size of VarlinkRecord. The row of nulls ends the table.
USER_MENU_ITEM menu[] = {
    {"&Blocks", "varlink", -2, 0, 0, nullptr},
    {"Real Time", "varlink", -1, 0, 0, nullptr},
    {"ActiveX read", "Varlink", 0, 1, 24, "Read data from Tarnis ActiveX"},
    {"ActiveX write", "VarlinkW", 1, 0, 24, "Write data to Tarnis ActiveX"},
    {"About ActiveX Interface", "about", 0, 0, 0, "About Tarnis ActiveX Interface"},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

Node *currentBlock() {
    return reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0));
}

// Null when no block is current or the host answers -1, so callers test the result before using
// it.
VarlinkRecord *currentRecord() {
    Node *block = currentBlock();
    if (!block) return nullptr;
    intptr_t params = tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0);
    return params == -1 ? nullptr : reinterpret_cast<VarlinkRecord *>(params);
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void showPoolMessage(const char *text, const char *) {
    mBox(MB_OK | MB_ICONEXCLAMATION, "%s", text);
}

// Binds the record's variable: found, else created. A block without a name
// or whose bind failed gets index -1, so it never reaches a slot that a
// saved index may now give another variable.
void bind(VarlinkRecord *record) {
    if (!record) return;
    if (!record->name || !record->name[0]) {
        record->index = -1;
        return;
    }
    // Looking up before adding lets blocks with the same name share one slot. After a failed add,
    // -2 is reported as a full pool and any other negative index as a bad name.
    int index = VarlinkGetVarEntry(record->name);
    if (index < 0) index = VarlinkAddVar(record->name);
    if (index < 0) {
        setBlockErr();
        if (index == -2)
            debMsg("%s: IPC slots exhausted", record->name);
        else
            debMsg("Bad IPC name: %s", record->name);
        record->index = -1;
        return;
    }
    record->index = index;
}

// ---- The properties dialog ------------------------------------------------

struct Editing {
    VarlinkRecord *record = nullptr;
    std::vector<std::string> names;
    // Value on display, which OK writes to the record.
    double shown = 0;
} editing;

// For a name the pool does not hold, editing.shown keeps its number and is displayed again: a
// record saved with 3 still shows 3.
void showValue(TnWindow dialog, const std::string &name) {
    double value = 0;
    if (VarlinkGetVal(VarlinkGetVarEntry(name.c_str()), &value)) editing.shown = value;
    setDlgItemDouble(dialog, kValueEdit, editing.shown);
}

intptr_t dialogProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        editing.names.clear();
        VarlinkResetGetVarList();
        char *name = nullptr;
        // The length limit of 32 keeps the copy inside a name that has no terminator within its
        // first 32 characters.
        while (VarlinkGetNextVarName(&name))
            if (name) editing.names.emplace_back(name, strnlen(name, 32));
        // CBN_SELCHANGE uses the combo position as an index into names, so the list handed to the
        // combo has to follow this order.
        std::sort(editing.names.begin(), editing.names.end());
        std::vector<const char *> items;
        // Pointers are taken only after the sort, because sorting moves the strings and could
        // leave earlier pointers invalid.
        for (const std::string &n : editing.names)
            items.push_back(n.c_str());
        items.push_back(nullptr);
        setDlgComboList(dialog, kNameCombo, items.data(), -1);
        std::string current = editing.record->name ? editing.record->name : "";
        setDlgItemText(dialog, kNameCombo, current.c_str());
        // Set before showValue, which falls back on it when the lookup fails.
        editing.shown = editing.record->value;
        showValue(dialog, current);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    unsigned id = TN_LOWORD(wParam);
    if (id == kNameCombo && TN_HIWORD(wParam) == CBN_SELCHANGE) {
        int index = getDlgComboIndex(dialog, kNameCombo);
        if (index >= 0 && size_t(index) < editing.names.size()) showValue(dialog, editing.names[size_t(index)]);
        return 1;
    }
    if (id == IDOK) {
        std::vector<char> text(4096);
        getDlgItemText(dialog, kNameCombo, text.data(), int(text.size()));
        VarlinkRecord *record = editing.record;
        size_t length = std::strlen(text.data());
        // The result is held in copy first, so a failed allocation does not overwrite record->name
        // with null. The extra byte is for the terminator.
        if (char *copy = static_cast<char *>(grealloc(record->name, unsigned(length + 1)))) {
            std::memcpy(copy, text.data(), length + 1);
            record->name = copy;
        }
        // Only a lookup: a new name gets a negative index here, and bind creates the variable at
        // the next run start.
        record->index = VarlinkGetVarEntry(text.data());
        record->value = editing.shown;
        endDlg(dialog, IDOK);
        return 1;
    }
    if (id == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}

int32_t openDialog(void *params, bool write) {
    // Static, like the controls, so the text the template was registered with outlives this call.
    // It is rebuilt each time because both blocks share one template, for example "Tarnis ActiveX
    // Read Block Properties".
    static std::string caption;
    caption = product + " ActiveX " + (write ? "Write" : "Read") + " Block Properties";
    static const DlgControlDesc controls[] = {
        {-1, DLG_CTL_STATIC, "Name:", 8, 10, 30, 10, 0},
        {kNameCombo, DLG_CTL_COMBOEDIT, "", 42, 8, 120, 80, DLG_STYLE_SORTED},
        {-1, DLG_CTL_STATIC, "Value:", 8, 28, 30, 10, 0},
        {kValueEdit, DLG_CTL_EDIT, "", 42, 26, 120, 12, DLG_STYLE_READ_ONLY},
        {IDOK, DLG_CTL_BUTTON, "OK", 42, 46, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 112, 46, 50, 14, 0},
    };
    registerDlgTemplate(kDialogTemplate, 101, caption.c_str(), 172, 68, controls,
                        int(sizeof controls / sizeof controls[0]));
    editing = Editing{};
    editing.record = static_cast<VarlinkRecord *>(params);
    if (editing.record) dBox(kDialogTemplate, dialogProc);
    editing = Editing{};
    return 0;
}

} // namespace

// The pointer leads into product and holds only until tnxInit assigns another name.
const char *productName() {
    return product.c_str();
}

} // namespace varlink

using namespace varlink;

extern "C" {

TNAPI int32_t tnxInit(void) {
    intptr_t name = tarnisRequest(TRQ_GET_PRODUCT_NAME, nullptr, 0);
    // An answer of 0, -1 or an empty text keeps the default name.
    if (name && name != -1 && *reinterpret_cast<const char *>(name))
        product = reinterpret_cast<const char *>(name);
    VarlinkSetMessageFunction(showPoolMessage);
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t) {
    if (code == WM_TNX_WINDOW_HANDLE) mainWindow = reinterpret_cast<TnWindow>(a);
    return 0;
}

TNAPI intptr_t aboutEvent(TnWindow, int code, intptr_t, intptr_t) {
    if (code == WM_COMMAND) {
        mBox(MB_OK | MB_ICONINFORMATION, "About %s ActiveX Interface\n\n%s ActiveX Interface, version 1.0",
             product.c_str(), product.c_str());
        return -2;
    }
    return code == WM_TNX_CREATE ? TBF_MENU_ONLY : 0;
}

TNAPI int32_t VarlinkPA(int16_t *) {
    return int32_t(sizeof(VarlinkRecord));
}

TNAPI void VarlinkPI(void *) {}

// Binds afresh at each run start, so an index left by the dialog or loaded with the diagram is
// replaced before the first step.
TNAPI int32_t VarlinkSS(void *params, int32_t *) {
    bind(static_cast<VarlinkRecord *>(params));
    return 0;
}

TNAPI int32_t VarlinkWSS(void *params, int32_t *runCount) {
    return VarlinkSS(params, runCount);
}

TNAPI int32_t VarlinkSE(void *, int32_t *) {
    return 0;
}

TNAPI void Varlink(void *params, void *, void *outputs) {
    auto *record = static_cast<VarlinkRecord *>(params);
    // A refused index leaves the last value on the output.
    VarlinkGetVal(record->index, &record->value);
    static_cast<double *>(outputs)[0] = record->value;
}

// The record takes the input even when the pool refuses the index, so the dialog can still show
// the last value received.
TNAPI void VarlinkW(void *params, void *inputs, void *) {
    auto *record = static_cast<VarlinkRecord *>(params);
    record->value = static_cast<double *>(inputs)[0];
    VarlinkSetVal(record->index, record->value);
}

TNAPI int32_t VarlinkPC(void *params, intptr_t) {
    return openDialog(params, false);
}

TNAPI int32_t VarlinkWPC(void *params, intptr_t) {
    return openDialog(params, true);
}

TNAPI intptr_t VarlinkEvent(TnWindow, int code, intptr_t, intptr_t) {
    // Static because the host gets a bare pointer to the text. The next block name request
    // overwrites it, so one buffer serves all blocks.
    static std::string face;
    switch (code) {
    case WM_TNX_GET_PARAM_DESC:
        // One letter per field in record order: name, value, index.
        return reinterpret_cast<intptr_t>("sFI");
    case WM_TNX_GET_BLOCK_NAME: {
        VarlinkRecord *record = currentRecord();
        if (!record || !record->name || !record->name[0]) return 0;
        face = std::string("ActiveX::") + record->name;
        return reinterpret_cast<intptr_t>(face.c_str());
    }
    case WM_TNX_SIM_START:
        currentRecord();
        return 0;
    case WM_TNX_DESTROY:
        // The name is the block's own: it goes with the block.
        if (VarlinkRecord *record = currentRecord()) {
            // Clearing the pointer after the free keeps a later event from reading or freeing the
            // old name again.
            gfreeIfSet(record->name);
            record->name = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}

TNAPI intptr_t VarlinkEventW(TnWindow window, int code, intptr_t wParam, intptr_t lParam) {
    return VarlinkEvent(window, code, wParam, lParam);
}

// Both write variants can forward unchanged, since VarlinkEvent finds the record through the
// current block and the two kinds share one layout.
TNAPI intptr_t VarlinkWEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam) {
    return VarlinkEvent(window, code, wParam, lParam);
}

} // extern "C"
