// The numeric display's parameter dialog procedure and its colour procedure,
// exported for plug-ins whose own templates show a display block's settings
// (the program's own display dialog is "Display Properties").
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dlg_handle.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>

using tn::ui::DlgHandle;

namespace {

// These ids belong to the plug-in templates and differ in part from those of "Display Properties":
// 1076 is the colour override here but the leading zero box there. The digit limit differs as
// well, 50 here and 32 there.
enum : int {
    ID_DIGITS = 1048,
    ID_ROOM = 1074,
    ID_HEX = 1075,
    ID_OVERRIDE = 1076,
    ID_FOREGROUND = 1049,
    ID_BACKGROUND = 1050,
    ID_FOREGROUND_SWATCH = 1051,
    ID_BACKGROUND_SWATCH = 1052,
    kMaxDigits = 50,
    KIND_DISPLAY = 46,
};
constexpr uint8_t kHexBit = 0x02;
constexpr uint32_t kDefaultText = 0x000000, kWhite = 0xFFFFFF;

// The colours chosen in each open dialog until its OK.
std::map<TnWindow, DisplayColorRecord> &chosen() {
    // Keyed by window, so dialogs open at the same time keep separate choices. An entry is made at
    // WM_INITDIALOG and erased on OK or Cancel.
    static std::map<TnWindow, DisplayColorRecord> map;
    return map;
}

// The picker works on a copy, so any result other than 1 leaves the colour as it was. A picked
// colour also checks the override box, because on OK setupColorDlg drops the colours when that box
// is clear.
void pick(DlgHandle &d, uint32_t *colour, int swatch) {
    uint32_t c = *colour;
    if (runDialogColorPicker(d.window(), &c) != 1) return;
    *colour = c;
    d.checkButton(ID_OVERRIDE, 1);
    d.setItemColor(swatch, c);
}

// The kind is tested before the cast, since typeRecord has a different type for each kind of
// block.
DisplayRecord *displayOf(Node *node) {
    return node && node->kind == KIND_DISPLAY ? static_cast<DisplayRecord *>(node->typeRecord) : nullptr;
}

} // namespace

// The caller must pass the colour record with every message, not only with WM_INITDIALOG. The
// record changes only on OK, and a result of 0 means that the message was not handled, which
// changeDisplayParamDlg uses to pass it on.
extern "C" intptr_t setupColorDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t colours) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *record = reinterpret_cast<DisplayColorRecord *>(colours);
    if (!d || !record) return 0;
    switch (message) {
    case WM_INITDIALOG:
        chosen()[window] = *record;
        d->checkButton(ID_OVERRIDE, record->colorOverride ? 1 : 0);
        d->setItemColor(ID_FOREGROUND_SWATCH, record->text);
        d->setItemColor(ID_BACKGROUND_SWATCH, record->back);
        return 0;
    case WM_COMMAND: {
        auto found = chosen().find(window);
        // There is no entry before WM_INITDIALOG or after OK or Cancel, so such commands are
        // reported as not handled.
        if (found == chosen().end()) return 0;
        switch (TN_LOWORD(wParam)) {
        case ID_FOREGROUND:
            pick(*d, &found->second.text, ID_FOREGROUND_SWATCH);
            return 1;
        case ID_BACKGROUND:
            pick(*d, &found->second.back, ID_BACKGROUND_SWATCH);
            return 1;
        case IDOK:
            record->colorOverride = d->buttonState(ID_OVERRIDE) ? 1 : 0;
            // With the override off, only that flag is stored. The record's two colours stay as
            // they were and the picked ones are dropped.
            if (record->colorOverride) {
                record->text = found->second.text;
                record->back = found->second.back;
            }
            chosen().erase(found);
            d->end(IDOK);
            return 1;
        case IDCANCEL:
            chosen().erase(found);
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    }
    return 0;
}

// Joins two procedures on one dialog: setupColorDlg for the colours and changeParamDlg for the
// labelled parameters. The digits, exponent room and hex settings are handled here.
extern "C" intptr_t changeDisplayParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    Node *node = getDlgNode();
    DisplayRecord *r = displayOf(node);
    if (!d || !r) return 0;
    // Treats three neighbouring fields of the display record as a DisplayColorRecord, so that
    // setupColorDlg can edit them in place. The assertion below stops the build if the colours no
    // longer lie 4 and 8 bytes after overrideColor.
    auto *colours = reinterpret_cast<DisplayColorRecord *>(&r->overrideColor);
    static_assert(offsetof(DisplayRecord, textColor) == offsetof(DisplayRecord, overrideColor) + 4 &&
                  offsetof(DisplayRecord, backColor) == offsetof(DisplayRecord, overrideColor) + 8);
    switch (message) {
    case WM_INITDIALOG: {
        // Until a digit count has been chosen, the field shows 15 for high precision displays and
        // 6 for others.
        int digits = r->digitsSet ? r->digits : (isHighPrecisionDisplay() ? 15 : 6);
        d->setItemUInt(ID_DIGITS, unsigned(digits));
        d->checkButton(ID_ROOM, r->roomForExponent ? 1 : 0);
        d->checkButton(ID_HEX, (r->flags & kHexBit) ? 1 : 0);
        // Without an override the record's colours are reset to black on white. This comes before
        // setupColorDlg, which copies them and paints the swatches from them.
        if (!r->overrideColor) {
            r->textColor = kDefaultText;
            r->backColor = kWhite;
        }
        setupColorDlg(window, message, wParam, reinterpret_cast<intptr_t>(colours));
        return changeParamDlg(window, message, wParam, lParam);
    }
    case WM_COMMAND:
        if (TN_LOWORD(wParam) == IDOK) {
            std::string text = d->itemText(ID_DIGITS);
            char *end = nullptr;
            long digits = std::strtol(text.c_str(), &end, 10);
            // Blanks after the number are accepted, so "12 " passes, while "12a" stops at the
            // letter and is refused. A field of blanks alone gets past the syntax check with the
            // value 0 and is refused by the range check.
            while (end && (*end == ' ' || *end == '\t'))
                ++end;
            if (text.empty() || !end || *end) {
                d->setItemText(ID_DIGITS, "1");
                d->setFocusItem(ID_DIGITS);
                return 1;
            }
            if (digits < 1 || digits > kMaxDigits) {
                mBox(MB_OK, "Display digits must be between 1 and %d", int(kMaxDigits));
                d->setFocusItem(ID_DIGITS);
                return 1;
            }
            // The labelled parameters first: a refused one keeps everything as it was.
            changeParamDlg(window, message, wParam, lParam);
            // Success shows only in whether changeParamDlg ended the dialog; its return value is
            // not used. If the dialog is still open, nothing below may be stored.
            if (!d->ended()) return 1;
            int room = d->buttonState(ID_ROOM) ? 1 : 0;
            // The count is marked as chosen only when it or the exponent room differs from the
            // record. This must be tested before the next two lines overwrite the old values.
            if (digits != r->digits || room != r->roomForExponent) r->digitsSet = 1;
            r->digits = int32_t(digits);
            r->roomForExponent = room;
            r->flags = uint8_t(d->buttonState(ID_HEX) ? r->flags | kHexBit : r->flags & ~kHexBit);
            setupColorDlg(window, message, wParam, reinterpret_cast<intptr_t>(colours));
            return 1;
        }
        // The colour procedure goes first and takes the two colour buttons and Cancel. Only
        // commands it returns 0 for reach changeParamDlg.
        if (setupColorDlg(window, message, wParam, reinterpret_cast<intptr_t>(colours))) return 1;
        return changeParamDlg(window, message, wParam, lParam);
    default:
        return changeParamDlg(window, message, wParam, lParam);
    }
}
