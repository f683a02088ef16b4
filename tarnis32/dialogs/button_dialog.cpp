// "Button Properties": a button block's states, hit test, name and, per
// state, its name or its bitmap file. One field edits the state chosen; the
// names and paths of all states are kept while the dialog is open.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dib_drawing.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// Edits a button block on a working copy. editButtonBlock copies the state names from the block's
// record and the picture paths from its image slots into a ButtonWork, passes its address to the
// modal dialog, and writes it back only when the dialog ends with IDOK. While the dialog runs, a
// single edit field stands for the chosen state's name or path. So storeField has to run before
// the state or the bitmap mode changes, and showState after it. Static initializers register the
// template and the edit command.
constexpr int kHelp = 3;
constexpr int KIND_BUTTON = 57;
// Size of the arrays in ButtonWork and the bound of the loops over the record's stateTexts and the
// image slots, so both of those must have room for this many entries.
constexpr int kMaxStates = 16;
enum : int {
    kMaxStatesCombo = 1655,
    kHitTestCombo = 1654,
    kNameEdit = 1662,
    kUseBitmaps = 1658,
    kStateCombo = 1656,
    kFieldLabel = 1657,
    kField = 1660,
    kBrowse = 1661,
    kPreview = 1663,
};
// The position in this list is the value stored in the record's mode, so the order must not
// change. A sixth entry would also need the upper limit 4 in WM_INITDIALOG raised.
const char *const kHitTests[] = {"Cycle", "Pie", "Vertical", "Horizontal", "Push Button"};

DlgTemplate buttonTemplate() {
    DlgTemplate t;
    // editButtonBlock asks for the dialog as "#489", so the two numbers have to stay the same.
    t.number = 489;
    t.caption = "Button Properties";
    t.cx = 250;
    t.cy = 176;
    t.controls = {
        {-1, ControlClass::Static, "&Max States:", 8, 10, 70, 10},
        {kMaxStatesCombo, ControlClass::ComboList, "", 82, 8, 40, 120},
        {-1, ControlClass::Static, "&Hit Test Method:", 8, 28, 70, 10},
        {kHitTestCombo, ControlClass::ComboList, "", 82, 26, 80, 80},
        {-1, ControlClass::Static, "&Button Name:", 8, 46, 70, 10},
        {kNameEdit, ControlClass::Edit, "", 82, 44, 160, 13},
        {kUseBitmaps, ControlClass::CheckBox, "Use &Bitmaps", 8, 62, 80, 12},
        {-1, ControlClass::GroupBox, "Button State", 6, 78, 238, 74},
        {-1, ControlClass::Static, "&State:", 14, 92, 40, 10},
        {kStateCombo, ControlClass::ComboList, "", 58, 90, 40, 120},
        {kFieldLabel, ControlClass::Static, "State Name:", 14, 110, 42, 10},
        {kField, ControlClass::Edit, "", 58, 108, 100, 13},
        {kBrowse, ControlClass::Button, "...", 160, 108, 14, 13},
        {-1, ControlClass::Static, "Preview:", 180, 90, 40, 10},
        {kPreview, ControlClass::Picture, "", 180, 102, 56, 44},
        {IDOK, ControlClass::Button, "&OK", 44, 158, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cance&l", 100, 158, 50, 14},
        {kHelp, ControlClass::Button, "H&elp", 156, 158, 50, 14},
    };
    return t;
}

// The comma expression runs the registration while statics are initialized and gives the flag a
// value whatever the call returns.
const bool templateRegistered = (tn::ui::registerDialogTemplate(buttonTemplate()), true);

// Lives on editButtonBlock's stack for the whole modal run; the dialog keeps only a pointer to it.
// Pass it by reference, since a copy would share the preview pointer and free it a second time.
struct ButtonWork {
    std::string names[kMaxStates];
    std::string paths[kMaxStates];
    bool useBitmaps = false;
    // Stays -1 until the first showState, which makes storeField do nothing while there is no
    // state whose text could be saved.
    int current = -1; // the state the field shows
    void *preview = nullptr;
    int mode = 0, count = 2; // what OK read from the controls
    std::string name;
    ~ButtonWork() { gfreeIfSet(preview); }
};

// The work owns the picture, so the previous one is freed before its pointer is replaced. With
// bitmaps off or an empty path the pointer becomes null and the control is cleared.
void showPreview(DlgHandle &d, ButtonWork &work, const std::string &path) {
    gfreeIfSet(work.preview);
    work.preview = work.useBitmaps && !path.empty() ? loadBitmapFile(path.c_str()) : nullptr;
    showDlgBitmap(d.window(), kPreview, work.preview); // white without a picture
}

// Returns a reference so that storeField can assign through it as well as read. The state is not
// checked here: callers must pass 0 to 15.
std::string &fieldValue(ButtonWork &work, int state, bool bitmaps) {
    return bitmaps ? work.paths[state] : work.names[state];
}

void showState(DlgHandle &d, ButtonWork &work) {
    int state = d.comboSelection(kStateCombo);
    // Recorded before the early return, so with nothing selected current becomes -1 and a later
    // storeField writes nowhere.
    work.current = state;
    if (state < 0) return;
    d.setItemText(kField, fieldValue(work, state, work.useBitmaps));
    // The path is passed in both modes; with bitmaps off showPreview ignores it and clears the
    // picture.
    showPreview(d, work, work.paths[state]);
}

// Saves the text under current and useBitmaps, which still describe what the field was filled
// with. After the user moves from state 1 to state 3 the combo already gives index 2, but current
// is still 0, so the text goes to entry 0 as it should.
void storeField(DlgHandle &d, ButtonWork &work) {
    if (work.current >= 0) fieldValue(work, work.current, work.useBitmaps) = d.itemText(kField);
}

// Labels count from 1 while selections count from 0. With index 5 selected and the count lowered
// to 4, the clamp gives 3, the entry "4". The count must be at least 1, or the clamp's upper limit
// would fall below its lower one.
void fillStates(DlgHandle &d, int count, int selected) {
    d.comboReset(kStateCombo);
    for (int i = 1; i <= count; ++i)
        d.comboAdd(kStateCombo, std::to_string(i));
    d.comboSetSelection(kStateCombo, std::clamp(selected, 0, count - 1));
}

void updateControls(DlgHandle &d, const ButtonWork &work) {
    d.setItemText(kFieldLabel, work.useBitmaps ? "Bmp Path:" : "State Name:");
    d.enableItem(kBrowse, work.useBitmaps);
}

intptr_t buttonPropDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *button = node ? static_cast<ButtonRecord *>(node->typeRecord) : nullptr;
    if (!d || !button) return 0;
    // The pointer arrives only with this message and must be stored before userData is read below.
    // Messages that come earlier find none and return 0.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<ButtonWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        // A stored count outside the range is brought into it for display: 0 shows as 2, and 40 as
        // 16.
        int count = std::clamp(int(button->stateCount), 2, kMaxStates);
        d->comboReset(kMaxStatesCombo);
        for (int i = 2; i <= kMaxStates; ++i)
            d->comboAdd(kMaxStatesCombo, std::to_string(i));
        // The list starts at "2", so a count of 5 sits at index 3. The handlers for this combo and
        // for OK add the 2 back.
        d->comboSetSelection(kMaxStatesCombo, count - 2);
        d->comboReset(kHitTestCombo);
        for (const char *method : kHitTests)
            d->comboAdd(kHitTestCombo, method);
        d->comboSetSelection(kHitTestCombo, std::clamp(int(button->mode), 0, 4));
        d->setItemText(kNameEdit, node->name ? node->name : "");
        d->checkButton(kUseBitmaps, work->useBitmaps ? BST_CHECKED : BST_UNCHECKED);
        // The state list must be filled before showState, which takes the state to show from the
        // combo's selection.
        fillStates(*d, count, button->state);
        updateControls(*d, *work);
        showState(*d, *work);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kMaxStatesCombo:
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) {
                // Saved first because the refill may move the selection. Texts of states above a
                // lowered count stay in the work and return when the count is raised again.
                storeField(*d, *work);
                fillStates(*d, d->comboSelection(kMaxStatesCombo) + 2, work->current);
                showState(*d, *work);
            }
            return 1;
        case kStateCombo:
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) {
                storeField(*d, *work);
                showState(*d, *work);
            }
            return 1;
        case kUseBitmaps:
            // Must come before useBitmaps changes; otherwise a name typed in the field would be
            // saved as a path, or a path as a name.
            storeField(*d, *work);
            work->useBitmaps = d->buttonState(kUseBitmaps) == BST_CHECKED;
            updateControls(*d, *work);
            showState(*d, *work);
            return 1;
        case kField:
            // Reloads the picture from the text as it stands at each change. The text itself
            // enters the work only through storeField.
            if (TN_HIWORD(wParam) == EN_CHANGE && work->useBitmaps) showPreview(*d, *work, d->itemText(kField));
            return 1;
        case kBrowse:
            if (openFileDlg(0, nullptr, "Bitmap files (*.bmp)|*.bmp|All files (*.*)|*.*||", "bmp", "Open", 0,
                            OFN_FILEMUSTEXIST)) {
                d->setItemText(kField, getFileDlgPath());
                showPreview(*d, *work, getFileDlgPath());
            }
            return 1;
        case IDOK:
            // All controls are read into the work before the dialog ends, because editButtonBlock
            // has only the work to go by afterwards.
            storeField(*d, *work);
            work->mode = std::max(0, d->comboSelection(kHitTestCombo));
            // No selection gives -1, which max turns into the first entry, so the count is never
            // below 2. Index 3 gives 5 states.
            work->count = std::max(0, d->comboSelection(kMaxStatesCombo)) + 2;
            work->name = d->itemText(kNameEdit);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    // Cancel and Help have no case above; they reach the shared tail along with other messages not
    // handled here.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

// The block's properties command: the dialog filled from the record and the
// image slots, and on OK everything stored back.
int editButtonBlock(Node *node, int) {
    (void)templateRegistered;
    auto *button = static_cast<ButtonRecord *>(node->typeRecord);
    if (!button) return 0;
    ButtonWork work;
    for (int i = 0; i < kMaxStates; ++i)
        if (button->stateTexts[i]) work.names[i] = button->stateTexts[i];
    auto *slots = static_cast<NodeImageSlot *>(node->images);
    // Bounded both by the slots the node holds and by the array. States without a slot keep an
    // empty path.
    for (unsigned i = 0, n = heldImageSlots(node); i < n && i < unsigned(kMaxStates); ++i)
        if (slots[i].path) work.paths[i] = slots[i].path;
    work.useBitmaps = node->images != nullptr;
    int result = int(runBlockDialog("#489", buttonPropDlg, reinterpret_cast<intptr_t>(&work)));
    if (result != IDOK) return result;

    button->mode = work.mode;
    button->stateCount = work.count;
    // Keeps the current state inside the new count: state 6 with 4 states left becomes 3, the last
    // one.
    if (button->state >= work.count) button->state = work.count - 1;
    // Names of states beyond the count stay for a later larger count.
    for (int i = 0; i < kMaxStates; ++i) {
        if (work.names[i].empty()) continue;
        // The record owns its texts as separate heap strings, so the old one is released before
        // the new copy takes its place.
        gfreeIfSet(button->stateTexts[i]);
        button->stateTexts[i] = gstrdup(work.names[i].c_str());
    }
    if (work.useBitmaps) {
        // The loop below writes slots 0 to 15, so a smaller set is given up and the slots are
        // requested again. The paths survive this because the work holds its own copies.
        if (heldImageSlots(node) < unsigned(kMaxStates)) freeImageSlots(node);
        if (getNodeImageSlots(node, node->kind))
            for (int i = 0; i < kMaxStates; ++i)
                loadImageSlot(node, i, work.paths[i].c_str());
        // Slots are loaded for all 16 states, but the node counts only those in use. The slot
        // shown follows the state, which was limited to the count above.
        node->imageCount = uint16_t(work.count);
        node->imageSlot = uint8_t(button->state);
    } else {
        freeImageSlots(node); // drawn as a push button
    }
    setNodeName(node, work.name.c_str());
    return result;
}

const bool dialogRegistered = (registerBlockDialog(KIND_BUTTON, editButtonBlock), true);

} // namespace

// Does no registering itself; the static initializers above do that. A call to it gives other code
// a reference that can keep this object in a static link.
void registerButtonDialog() {
    (void)dialogRegistered;
}
