/*
 * Keeps a slider node's value, bounds, output and screen positions in step. The params array has
 * two parts: the first entries are the working record, and those from getNodeParamCount on hold
 * the entered values, which syncSliderFromParams copies back into the record. Value changes from
 * the mouse, the scroll position and the dialog end in storeValue. The dialog works on a
 * SliderParamValues copy, which applySliderParamValues writes as the node's parameter text and
 * then evaluates. During an active simulation, setSliderValue and applySliderParamValues also run
 * the main execution list.
 */
#include "tarnis32/app/slider_track.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_exchange.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <QAbstractSlider>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kKindSlider = 74;

// The value record at the parameter array: working value, upper and lower
// bound as last synchronised, then the entered current value.
double &valueOf(Node *b) { return b->params[0]; }
double &upperOf(Node *b) { return b->params[1]; }
double &lowerOf(Node *b) { return b->params[2]; }
// With a parameter count of 3 this is also params[n], the entered value that syncSliderFromParams
// reads, so a value set by the mouse survives the next sync.
double &currentOf(Node *b) { return b->params[3]; }

// The accessors above index params without checks, so the public functions test this before using
// them.
bool usable(Node *b) { return b && b->kind == kKindSlider && b->params && getNodeParamCount(b) >= 3; }

// Unlike std::clamp, this is defined for reversed bounds: the lower one is tested first, so with
// lower 10 and upper 0 a value of 5 gives 10 and a value of 12 gives 0.
double clampToBounds(double value, double lower, double upper) {
    if (value < lower) return lower;
    return std::min(value, upper);
}

QWidget *blockWidget(Node *b) { return b->window ? tn::ui::windowWidget(b->window) : nullptr; }

// Without an active simulation nothing runs, and the stored output simply stays in the node.
void runOnceWhenActive() {
    if (isSimulationActive() && mainExecList) executeNodeList(mainExecList);
}

// Writes the three copies of the value that must agree. It neither clamps nor runs anything;
// callers bring the value into range first.
void storeValue(Node *b, double value) {
    valueOf(b) = value;
    currentOf(b) = value;
    b->output.v.d = value;
}

} // namespace

// Gives the thumb's left edge, so the travel is length less the thumb width. With bounds 0 and 10,
// value 5 and length 107, the result is 5 * 100 / 10 = 50. Fractions are cut off.
int sliderValueToPos(Node *block, int length) {
    if (!usable(block)) return 0;
    double upper = upperOf(block), lower = lowerOf(block);
    double value = clampToBounds(valueOf(block), lower, upper);
    // Equal bounds leave no range to divide by.
    if (upper == lower) return 0;
    return int((value - lower) * (length - kSliderThumbWidth) / (upper - lower));
}

// Works in whole percents, so a drag can reach at most 101 values: on a length of 207, position 33
// is 3300 / 200 = 16 percent. The result is the clamped input, not the place of the rounded value,
// which here would be 32.
int sliderPosToValue(Node *block, int length, int position) {
    if (!usable(block)) return 0;
    // At least 1, which keeps the division below valid and the clamp limits in order on very short
    // tracks.
    int usableLength = length >= kSliderThumbWidth + 1 ? length - kSliderThumbWidth : 1;
    position = std::clamp(position, 0, usableLength);
    int percent = position * 100 / usableLength;
    double lower = lowerOf(block), upper = upperOf(block);
    setSliderValue(block, lower + (upper - lower) * percent * 0.01);
    return position;
}

int setSliderValue(Node *block, double value) {
    if (!usable(block)) return 0;
    // Stored before the run below, so that the execution list finds the new output in the node.
    storeValue(block, clampToBounds(value, lowerOf(block), upperOf(block)));
    runOnceWhenActive();
    return 0;
}

// The position lives as a dynamic property on the block's widget, not in the node, so a block
// without a window reads as 0.
int getSliderScrollPos(Node *block) {
    QWidget *w = block ? blockWidget(block) : nullptr;
    return w ? w->property("sliderPosition").toInt() : 0;
}

// Records the position and, only when setValue is nonzero, derives the value from it. Callers that
// already hold an exact value pass 0, because going through 1000 steps would round it: value 1 in
// bounds 0 to 3 is position 333, which reads back as 0.999.
void setSliderScrollPos(Node *block, int position, int setValue, int redraw) {
    if (!usable(block)) return;
    position = std::clamp(position, 0, kSliderScrollMax);
    QWidget *w = blockWidget(block);
    if (w) w->setProperty("sliderPosition", position);
    // The track window, when it is a slider control, shows the place too.
    if (block->typeRecord)
        if (auto *track = qobject_cast<QAbstractSlider *>(
                tn::ui::windowWidget(static_cast<TnWindow>(block->typeRecord)))) {
            // setValue would otherwise emit valueChanged to whatever is connected to the control.
            QSignalBlocker quiet(track);
            track->setRange(0, kSliderScrollMax);
            track->setValue(position);
        }
    if (setValue) {
        double lower = lowerOf(block), upper = upperOf(block);
        // The factor is 1 / kSliderScrollMax: position 250 with bounds 0 and 20 gives 5.
        double value = lower + position * (upper - lower) * 0.001;
        value = snapTickToZero(value, upper - lower);
        storeValue(block, value);
    }
    if (w && redraw) {
        int line = canvasMetrics().lineHeight;
        // Only the first text line inside a one pixel border is repainted; qMax keeps the size
        // from going negative on a tiny window.
        w->update(1, 1, qMax(0, w->width() - 2), qMax(0, line - 1));
    }
}

// Refreshes the working record from the entered values. It reads params[n] to params[n + 2], so
// the array must hold at least n + 3 entries. Nothing is executed here.
void syncSliderFromParams(Node *block) {
    if (!usable(block)) return;
    int n = getNodeParamCount(block);
    // The entered values: parameter 1 to 3.
    double upper = block->params[n + 1], lower = block->params[n + 2];
    double value = clampToBounds(block->params[n], lower, upper);
    storeValue(block, value);
    // Parameter 1 is rewritten too, so an entered value outside the bounds is replaced by the
    // clamped one.
    setNodeParam(block, 1, value);
    currentOf(block) = value;
    upperOf(block) = upper;
    lowerOf(block) = lower;
    int position = upper != lower ? int((value - lower) * kSliderScrollMax / (upper - lower)) : 0;
    // setValue is 0 because the exact value is already stored.
    setSliderScrollPos(block, position, 0, 1);
}

void drawSliderThumb(tn::ui::DrawContext *dc, Node *block, const RECT &rect) {
    if (!dc || !usable(block)) return;
    // The thumb grows with the device resolution: 7 pixels at 96 dpi, 14 at 192 dpi.
    int thumb = std::max(1, kSliderThumbWidth * dc->logPixelsX() / 96);
    int width = rect.right - rect.left;
    // sliderValueToPos assumes a 7 pixel thumb, so its result is rescaled to the travel of the
    // drawn one. At width 214 and thumb 14 the upper bound gives 207 * 200 / 207 = 200, and the
    // thumb ends exactly at the right edge.
    int x = rect.left + sliderValueToPos(block, width) * (width - thumb) /
                            std::max(1, width - kSliderThumbWidth);
    dc->fillRect(x, rect.top, x + thumb, rect.bottom, 0x808080u);
    int middle = x + thumb / 2;
    dc->fillRect(middle, rect.top + 2, middle + 1, rect.bottom - 2, 0xFFFFFFu);
    // Measured at the thumb's middle, so it differs from the position syncSliderFromParams
    // computes: at the lower bound with width 107 and a 7 pixel thumb it is 3 * 1000 / 107 = 28,
    // not 0.
    int position = width > 0 ? (middle - rect.left) * kSliderScrollMax / width : 0;
    // Drawing must not alter the value or ask for another repaint, hence the two zeros.
    setSliderScrollPos(block, position, 0, 0);
}

void drawSlider(tn::ui::DrawContext *dc, Node *block, const RECT &rect) {
    if (!dc || !usable(block)) return;
    int cw = canvasMetrics().charWidth;
    dc->moveTo(rect.left, rect.top);
    dc->lineTo(rect.right, rect.top);
    int mid = rect.top + (rect.bottom - rect.top) / 2;
    dc->moveTo(rect.left + cw, mid);
    dc->lineTo(rect.right - cw, mid);
    // Drawn last so that the thumb covers the rail.
    drawSliderThumb(dc, block, rect);
}

// The text field wins because it keeps what was typed; the number from the entered half of params
// is the fallback. With a count of 3, fields 3 and 4 have no such fallback and come back empty.
std::string getSliderParamText(Node *block, int n) {
    if (!block) return {};
    if (block->text && block->text[0])
        if (const char *field = getNodeParamField(block, n)) return field;
    if (block->params && n < getNodeParamCount(block)) return floatToString(block->params[getNodeParamCount(block) + n]);
    return {};
}

SliderParamValues getSliderParamValues(Node *block) {
    SliderParamValues v;
    if (!usable(block)) return v;
    v.value = floatToString(valueOf(block));
    v.upper = getSliderParamText(block, 1);
    v.lower = getSliderParamText(block, 2);
    std::string increment = getSliderParamText(block, 3);
    v.increment = increment.empty() ? 1.0 : C_expression(increment.c_str());
    std::string percent = getSliderParamText(block, 4);
    // A missing flag is empty text, which is not "0", so it reads as percent.
    v.percent = percent != "0";
    v.name = block->name ? block->name : "";
    return v;
}

// Replaces the text first, then evaluates it, corrects the bounds and finally clamps the value
// against the corrected bounds. That order matters, since each step uses the result of the one
// before.
void applySliderParamValues(Node *block, const SliderParamValues &v) {
    if (!usable(block)) return;
    setNodeName(block, v.name.c_str());
    updateNodeSize(block);
    char increment[64];
    // %g keeps six significant digits, so 0.12345678 is stored as 0.123457.
    std::snprintf(increment, sizeof increment, "%g", v.increment);
    // Value 5, bounds 10 and 0, increment 1 and percent on give "5;10;0;1;1"; the field order is
    // the one getSliderParamText indexes.
    std::string text = v.value + ";" + v.upper + ";" + v.lower + ";" + increment + ";" + (v.percent ? "1" : "0");
    gfreeIfSet(block->text);
    // The node owns this copy, and the next apply frees it.
    block->text = gstrdup(text.c_str());
    double value = getNodeParam(block, 1);
    double upper = getNodeParam(block, 2);
    double lower = getNodeParam(block, 3);
    int n = getNodeParamCount(block);
    block->params[n + 1] = upper;
    block->params[n + 2] = lower;
    // Equal bounds are corrected too: upper 5 with lower 5 or 8 gives lower 4.
    if (lower >= upper) {
        lower = upper - 1;
        setNodeParam(block, 3, lower);
    }
    upperOf(block) = upper;
    lowerOf(block) = lower;
    value = clampToBounds(value, lower, upper);
    setNodeParam(block, 1, value);
    storeValue(block, value);
    diagramModified = true;
    runOnceWhenActive();
}

// Fills only empty hooks, so handlers set earlier stay and a second call changes nothing.
void installSliderTrackHooks() {
    BlockWindowHooks &hooks = blockWindowHooks();
    if (!hooks.setSliderScrollPos) hooks.setSliderScrollPos = setSliderScrollPos;
    if (!hooks.syncSliderFromParams) hooks.syncSliderFromParams = syncSliderFromParams;
    if (!blockMouseHooks().editSliderParameters) blockMouseHooks().editSliderParameters = editSliderParameters;
}

// ---- Slider Parameters ---------------------------------------------------------------

const char *const kSliderParamTemplate = "#1597";

namespace {

tn::ui::DlgTemplate sliderParamTemplate() {
    using tn::ui::ControlClass;
    tn::ui::DlgTemplate t;
    t.number = 1597;
    t.caption = "Slider Parameters";
    t.cx = 186;
    t.cy = 118;
    const char *labels[] = {"Current &Value:", "&Upper Bound:", "Lo&wer Bound:", "&Increment:"};
    for (int i = 0; i < 4; ++i) {
        t.controls.push_back({-1, ControlClass::Static, labels[i], 8, 10 + 18 * i, 60, 10});
        // Ids run on from IDC_SLIDER_VALUE, so the label order must match the order value, upper,
        // lower, increment. Rows are 18 units apart, which puts the increment at y 62 beside the
        // check box.
        t.controls.push_back({IDC_SLIDER_VALUE + i, ControlClass::Edit, "", 70, 8 + 18 * i, 70, 13});
    }
    t.controls.push_back({IDC_SLIDER_PERCENT, ControlClass::CheckBox, "%", 146, 62, 30, 12});
    t.controls.push_back({-1, ControlClass::Static, "&Label:", 8, 82, 60, 10});
    t.controls.push_back({IDC_SLIDER_NAME, ControlClass::Edit, "", 70, 80, 108, 13});
    t.controls.push_back({IDOK, ControlClass::Button, "&OK", 8, 100, 50, 14, tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "&Cancel", 68, 100, 50, 14});
    t.controls.push_back({IDC_SLIDER_HELP, ControlClass::Button, "&Help", 128, 100, 50, 14});
    return t;
}

// Registers the template during static initialisation; the comma expression only supplies a value
// for the constant.
const bool sliderTemplateRegistered = (tn::ui::registerDialogTemplate(sliderParamTemplate()), true);

// The dialog procedure has no argument for the node, so editSliderParameters passes it through
// this variable.
Node *editedSlider = nullptr;

void showSliderHelp(Node *block) {
    char name[80];
    copyNodeTypeName(block, name, sizeof name);
    showHelp(tn::ui::windowWidget(getCanvasWindow()), HELP_KEYWORD, reinterpret_cast<uintptr_t>(name));
}

// The increment as the dialog takes it; an empty message when it is good.
std::string incrementRefusal(double increment) {
    // Written as an acceptance test, so NaN fails both comparisons and is refused along with zero
    // and negative numbers.
    if (increment >= kSliderIncrementMin && increment <= kSliderIncrementMax) return {};
    char text[128];
    std::snprintf(text, sizeof text, tn::ui::kExchangeNumberRange, kSliderIncrementMin, kSliderIncrementMax);
    return text;
}

// Returns 1 for messages it handled and 0 for the rest. The node changes only on IDOK, so Cancel
// needs no undo.
intptr_t sliderParamProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    tn::ui::DlgHandle *d = tn::ui::findDlgHandle(window);
    Node *block = editedSlider;
    if (!d || !block) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        SliderParamValues v = getSliderParamValues(block);
        d->setItemText(IDC_SLIDER_VALUE, v.value);
        d->setItemText(IDC_SLIDER_UPPER, v.upper);
        d->setItemText(IDC_SLIDER_LOWER, v.lower);
        char increment[64];
        std::snprintf(increment, sizeof increment, "%g", v.increment);
        d->setItemText(IDC_SLIDER_INCREMENT, increment);
        d->checkButton(IDC_SLIDER_PERCENT, v.percent ? 1 : 0);
        d->setItemText(IDC_SLIDER_NAME, v.name);
        return 1;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            SliderParamValues v;
            v.value = d->itemText(IDC_SLIDER_VALUE);
            v.upper = d->itemText(IDC_SLIDER_UPPER);
            v.lower = d->itemText(IDC_SLIDER_LOWER);
            std::string increment = d->itemText(IDC_SLIDER_INCREMENT);
            v.increment = increment.empty() ? 1.0 : C_expression(increment.c_str());
            v.percent = d->buttonState(IDC_SLIDER_PERCENT) != 0;
            v.name = d->itemText(IDC_SLIDER_NAME);
            std::string refusal = incrementRefusal(v.increment);
            // A refused increment leaves the dialog open with the text selected and the node
            // untouched.
            if (!refusal.empty()) {
                d->selectAllText(IDC_SLIDER_INCREMENT);
                appServices().messageBox(refusal.c_str(), getProductName(), MB_OK | MB_ICONEXCLAMATION);
                return 1;
            }
            applySliderParamValues(block, v);
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        case IDC_SLIDER_HELP:
            showSliderHelp(block);
            return 1;
        }
        return 0;
    case WM_HELP:
        showSliderHelp(block);
        return 1;
    }
    return 0;
}

} // namespace

int editSliderParameters(Node *block) {
    (void)sliderTemplateRegistered;
    if (!usable(block)) return 0;
    // Saved and restored so that a nested call gives the outer dialog its own node back.
    Node *previous = editedSlider;
    editedSlider = block;
    intptr_t result = appServices().runModalDialog(kSliderParamTemplate, sliderParamProc, 0);
    editedSlider = previous;
    if (result == IDOK) {
        // applySliderParamValues sets value and bounds but not the scroll position; this brings it
        // into line.
        syncSliderFromParams(block);
        if (QWidget *w = blockWidget(block)) w->update();
    }
    return int(result);
}
