// "Meter Properties": gauge or bar style, the window title and the first
// four meters' labels, bounds, fixed divisions and signal colours.
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/appearance_dialog.h"
#include "tarnis32/dialogs/picture_work.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int KIND_METER = 3;
constexpr int kHelp = 3;
// The record holds eight sub-meters; the dialog offers the first four.
constexpr int kEditedMeters = 4;
// ID_METER_1 and the three ids after it, 650 to 653, belong to the meter buttons. The handler
// subtracts ID_METER_1 to get the index, so no other control may use them.
enum : int {
    ID_GAUGE = 600,
    ID_BAR = 601,
    ID_TITLE = 105,
    ID_METER_1 = 650,
    ID_GROUP = 1116,
    ID_LABEL = 602,
    ID_UPPER = 603,
    ID_LOWER = 604,
    ID_FIXED = 1081,
    ID_DIVISIONS = 1080,
    ID_COLOR = 605,
    ID_SWATCH = 606,
    ID_APPEARANCE = 1094,
};
// The meter's colours while it does not override them.
constexpr COLORREF kDefaultText = 0x000000, kDefaultBack = 0xFFFFFF;
constexpr const char *kBadBounds = "Upper bound less than lower bound!";

DlgTemplate meterTemplate() {
    DlgTemplate t;
    t.name = "meterDlgRes20";
    t.caption = "Meter Properties";
    t.cx = 250;
    t.cy = 178;
    t.controls = {
        {ID_GAUGE, ControlClass::Radio, "&Gauge", 8, 8, 50, 10, tn::ui::CS_GROUP},
        {ID_BAR, ControlClass::Radio, "&Bar", 60, 8, 50, 10},
        {ID_APPEARANCE, ControlClass::Button, "A&ppearance...", 176, 5, 66, 14},
        {-1, ControlClass::Static, "Title:", 8, 24, 40, 10},
        {ID_TITLE, ControlClass::Edit, "", 50, 22, 192, 12},
        {ID_METER_1, ControlClass::Radio, "Meter-1", 8, 40, 54, 10, tn::ui::CS_GROUP},
        {ID_METER_1 + 1, ControlClass::Radio, "Meter-2", 66, 40, 54, 10},
        {ID_METER_1 + 2, ControlClass::Radio, "Meter-3", 124, 40, 54, 10},
        {ID_METER_1 + 3, ControlClass::Radio, "Meter-4", 182, 40, 54, 10},
        {ID_GROUP, ControlClass::GroupBox, "Settings for Meter-1", 4, 54, 242, 98},
        {-1, ControlClass::Static, "Axis Label:", 12, 68, 50, 10},
        {ID_LABEL, ControlClass::Edit, "", 70, 66, 168, 12},
        {-1, ControlClass::Static, "Upper Bound:", 12, 86, 50, 10},
        {ID_UPPER, ControlClass::Edit, "", 70, 84, 60, 12},
        {-1, ControlClass::Static, "Lower Bound:", 12, 104, 50, 10},
        {ID_LOWER, ControlClass::Edit, "", 70, 102, 60, 12},
        {ID_FIXED, ControlClass::CheckBox, "Fi&xed Divisions:", 12, 122, 70, 10},
        {ID_DIVISIONS, ControlClass::Edit, "", 84, 120, 40, 12},
        {ID_COLOR, ControlClass::Button, "Signal Colo&r...", 140, 102, 70, 14},
        {ID_SWATCH, ControlClass::Picture, "", 214, 102, 24, 14},
    };
    tn::ui::addOkCancelHelp(t, 44, 158, kHelp);
    return t;
}

// Registered during static initialization, before meterDialog asks for the template by name.
const bool templateRegistered = (tn::ui::registerDialogTemplate(meterTemplate()), true);

// What the dialog edits before OK takes it.
struct MeterWork {
    // The node and record are borrowed from the caller. Colours, divisions and appearance are
    // edited in the copies below, while labels and bounds go straight into the record and are put
    // back by meterDialog after a cancel.
    Node *node = nullptr;
    MeterRecord *record = nullptr;
    // Index of the sub-meter on show, 0 to 3. storeMeter writes to it, so it may move on only
    // after the fields have been stored.
    int current = 0;
    // Zero means the divisions are not fixed; any other value is their number and also checks the
    // box.
    int divisions[8] = {};
    COLORREF colors[8] = {};
    AppearanceSpec appearance{};
    PictureWork picture; // the block's picture, edited by Appearance
    // While the message box runs, another click can reach the dialog and call storeMeter again.
    // The flag makes that inner call fail at once instead of raising a second message.
    bool storing = false; // the bounds message is up
};

MeterWork *workOf(DlgHandle &d) {
    return reinterpret_cast<MeterWork *>(d.userData());
}

// Fifteen significant digits show 0.1 as "0.1", where seventeen would show 0.10000000000000001.
std::string numberText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Fills the fields from the record and the working copies. current is set first: should setting
// the divisions text raise EN_CHANGE, the handler then writes the number to this meter and not to
// the one just left.
void showMeter(DlgHandle &d, MeterWork &w, int i) {
    w.current = i;
    const SubMeter &m = w.record->meters[i];
    for (int k = 0; k < kEditedMeters; ++k) d.checkButton(ID_METER_1 + k, k == i);
    d.setItemText(ID_GROUP, "Settings for Meter-" + std::to_string(i + 1));
    // strnlen stops at the array's end, so a label that fills the array without a terminator is
    // still read correctly.
    d.setItemText(ID_LABEL, std::string(m.label, strnlen(m.label, sizeof m.label)));
    d.setItemText(ID_UPPER, numberText(m.upper));
    d.setItemText(ID_LOWER, numberText(m.lower));
    d.checkButton(ID_FIXED, w.divisions[i] != 0);
    d.enableItem(ID_DIVISIONS, w.divisions[i] != 0);
    d.setItemText(ID_DIVISIONS, std::to_string(w.divisions[i]));
    d.setItemColor(ID_SWATCH, w.colors[i]);
}

// The current meter's label and bounds; false (nothing stored) for bounds
// that are refused or out of order.
bool storeMeter(DlgHandle &d, MeterWork &w) {
    if (w.storing) return false;
    double upper, lower;
    // Both bounds are read into locals before the record is touched, so a refused field leaves the
    // label and bounds as they were.
    if (readDlgDouble(d, ID_UPPER, &upper) == FieldRead::Refused) return false;
    if (readDlgDouble(d, ID_LOWER, &lower) == FieldRead::Refused) return false;
    // Written as a negation so that equal bounds and a NaN are refused too: 5 and 5 fail, 0 and 5
    // pass.
    if (!(lower < upper)) {
        w.storing = true;
        appServices().messageBox(kBadBounds, "", MB_OK);
        w.storing = false;
        d.setFocusItem(ID_UPPER);
        // The click that led here may already have checked another meter's button; the check goes
        // back to the meter whose fields are still on show.
        for (int k = 0; k < kEditedMeters; ++k) d.checkButton(ID_METER_1 + k, k == w.current);
        return false;
    }
    SubMeter &m = w.record->meters[w.current];
    // A longer label is cut to fit the array and always terminated.
    std::snprintf(m.label, sizeof m.label, "%s", d.itemText(ID_LABEL).c_str());
    m.upper = upper;
    m.lower = lower;
    return true;
}

} // namespace

// The MeterWork arrives with WM_INITDIALOG and is kept as user data. Moving between meters stores
// the fields of the one being left, and OK stores the last one before it writes everything else.
extern "C" intptr_t changeMeterDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    MeterWork *w = workOf(*d);
    if (!w || !w->record) return 0;
    MeterRecord *r = w->record;
    switch (message) {
    case WM_INITDIALOG:
        d->checkButton(ID_GAUGE, r->style == 0);
        d->checkButton(ID_BAR, r->style != 0);
        d->setItemText(ID_TITLE, w->node->name ? w->node->name : "");
        // All eight are copied although four can be edited, because OK writes all eight back; the
        // copies of the others would otherwise overwrite them with zeros.
        for (int i = 0; i < 8; ++i) {
            w->divisions[i] = r->meters[i].tickCount;
            w->colors[i] = r->meters[i].color;
        }
        w->appearance.colorOverride = r->customColor ? 1 : 0;
        w->appearance.foreground = r->customColor ? r->textColor : kDefaultText;
        w->appearance.background = r->customColor ? r->backColor : kDefaultBack;
        w->picture.init(w->node, 1);
        showMeter(*d, *w, 0);
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        if (id >= ID_METER_1 && id < ID_METER_1 + kEditedMeters) {
            // Clicking the meter already on show does nothing. Another one is shown only if the
            // present fields could be stored: 652 asks for index 2.
            if (id - ID_METER_1 != w->current && storeMeter(*d, *w)) showMeter(*d, *w, id - ID_METER_1);
            return 1;
        }
        switch (id) {
        case ID_FIXED:
            // Checking the box only enables the field, and the count stays 0 until a number is
            // typed. Clearing it sets the count to 0, which is how "not fixed" is kept.
            d->enableItem(ID_DIVISIONS, d->buttonState(ID_FIXED) != 0);
            if (!d->buttonState(ID_FIXED)) {
                w->divisions[w->current] = 0;
                d->setItemText(ID_DIVISIONS, "0");
            }
            return 1;
        case ID_DIVISIONS:
            if (TN_HIWORD(wParam) == EN_CHANGE) {
                bool ok = false;
                unsigned n = d->itemUInt(ID_DIVISIONS, &ok);
                // Text that is not a number, such as an emptied field, leaves the last good count
                // in place.
                if (ok) w->divisions[w->current] = int(n);
            }
            return 1;
        case ID_COLOR: {
            uint32_t colour = w->colors[w->current];
            if (runDialogColorPicker(window, &colour) == 1) {
                // The colour stays in the working copy until OK, so a cancel needs no undoing
                // here.
                w->colors[w->current] = colour;
                d->setItemColor(ID_SWATCH, colour);
            }
            return 1;
        }
        case ID_APPEARANCE:
            runAppearanceDialog(&w->appearance, &w->picture);
            return 1;
        case IDOK: {
            // Sub-meters 5 to 8 are not edited here and keep their values.
            if (!storeMeter(*d, *w)) return 1;
            // Reached only after the shown meter was stored, so refused bounds leave the style,
            // title, colours and divisions unchanged.
            r->style = d->buttonState(ID_BAR) ? 1 : 0;
            // The title is cut to 63 bytes.
            std::string title = d->itemText(ID_TITLE).substr(0, 63);
            setNodeName(w->node, title.c_str());
            for (int i = 0; i < 8; ++i) {
                r->meters[i].color = w->colors[i];
                r->meters[i].tickCount = w->divisions[i];
            }
            w->picture.commit();
            r->customColor = w->appearance.colorOverride;
            // Without the override the record keeps its former text and background colours.
            if (r->customColor) {
                r->textColor = w->appearance.foreground;
                r->backColor = w->appearance.background;
            }
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    }
    return blockDialogTail(*d, message, wParam, w->node, kHelp);
}

namespace {

// Returns 0 without opening the dialog when the node has no record. work lives on this stack
// frame, which outlasts the modal dialog that points to it.
int meterDialog(Node *node, int) {
    (void)templateRegistered;
    auto *record = static_cast<MeterRecord *>(node->typeRecord);
    if (!record) return 0;
    MeterWork work;
    work.node = node;
    work.record = record;
    // Bounds of a meter left with OK are stored as the selection moves, so
    // Cancel puts the record back as it was.
    MeterRecord saved = *record;
    int result = int(runBlockDialog("meterDlgRes20", changeMeterDlg, reinterpret_cast<intptr_t>(&work)));
    if (result != IDOK) {
        // Only labels and bounds need restoring; the procedure writes the other record fields
        // after OK alone.
        for (int i = 0; i < 8; ++i) {
            std::memcpy(record->meters[i].label, saved.meters[i].label, sizeof saved.meters[i].label);
            record->meters[i].upper = saved.meters[i].upper;
            record->meters[i].lower = saved.meters[i].lower;
        }
    }
    work.picture.discard(); // a picture loaded for a cancelled dialog
    return result;
}

const bool dialogRegistered = (registerBlockDialog(KIND_METER, meterDialog), true);

} // namespace

void registerMeterDialog() {
    (void)dialogRegistered;
}
