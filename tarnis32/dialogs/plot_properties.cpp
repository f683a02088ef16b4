/*
 * Builds and runs the property sheets for plot and strip chart blocks. editPlotProperties copies
 * the block's PlotRecord into page objects, runs the sheet and, on OK, has writeBack or
 * writeStripBack put the page values into the record. While the sheet is open, pages reach one
 * another through pointers in CPlotProp, since one option can change another page's units, bounds
 * or label. Working bounds live in the plot run-time behind getAutoXBounds and its relatives, so
 * they must be loaded from the record before the sheet runs. Dialog templates are registered once,
 * at static initialisation.
 */
#include "tarnis32/dialogs/plot_properties.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_exchange.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/color_combo.h"
#include "tarnis32/dialogs/diagram_colors.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/template_sheet.h"
#include "tarnis32/dialogs/trace_markers.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/plot_buffers.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgExchange;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

// Rows of the Time Scaling list, in display order. Row i goes with entry i of kTimeScalingUnits,
// so the two arrays must be changed together.
const char *const kTimeScalingNames[8] = {"None",    "MicroSeconds", "MilliSeconds", "Minutes",
                                          "Hours",   "Days",         "Weeks",        "Years"};
// Unit code for each row. The codes do not follow the display order: row 1, MicroSeconds, is unit
// 6 and row 3, Minutes, is unit 1, so a row must go through this table before it is stored as a
// unit.
const int kTimeScalingUnits[8] = {0, 6, 7, 1, 2, 3, 4, 5};

// Searches the table backwards from code to row, so unit 7 gives row 2.
int timeScalingIndex(int unit) {
    for (int i = 0; i < 8; ++i)
        if (kTimeScalingUnits[i] == unit) return i;
    // An unknown code is shown as row 0, "None".
    return 0;
}

// Rounds up to a whole decade, so bounds land on multiples of 10 or 20. With power false, 50 gives
// 20 * ceil(1.69...) = 40. Zero and negative values have no logarithm and become a floor of -100,
// or -50 with power true.
double toDecibel(double x, bool power) {
    double factor = power ? 10 : 20;
    return x > 0 ? factor * std::ceil(std::log10(x)) : -5 * factor;
}

// Uses the same factor as toDecibel but does no rounding: 40 gives 10^(40/20) = 100, or 10^(40/10)
// = 10000 with power true.
double fromDecibel(double x, bool power) {
    return std::pow(10.0, x / (power ? 10 : 20));
}

namespace {

const char *const kUnexpected = "Unexpected system behavior. Please save your work and exit.";
const char *const kCannotWriteData = "The plot data could not be written to %s.";

// Replacement strip chart sheet set by registerStripChartProperties. While it is null,
// editStripSheet is used.
int (*stripChartSheet)(Node *) = nullptr;

// The cast is not checked against the block's kind, so a caller must make sure the block is a plot
// before it uses the fields. A null block gives null.
PlotRecord *plotOf(Node *block) {
    return block ? static_cast<PlotRecord *>(block->typeRecord) : nullptr;
}

// Writes at most `most` characters, and at most size - 1 so that the terminating zero fits. With a
// limit of 179, a title of 200 characters keeps its first 179.
void copyCut(char *field, size_t size, const std::string &text, size_t most) {
    std::snprintf(field, size, "%.*s", int(std::min(most, size - 1)), text.c_str());
}

// timeUnitScale does two jobs: it returns the scale and, given a buffer, fills in the axis label.
// Here the label is wanted and the scale is dropped; elsewhere a null buffer asks for the scale
// alone.
std::string timeLabel(int unit) {
    char label[32] = {};
    timeUnitScale(unit, label);
    return label;
}

// ---- Templates ----------------------------------------------------------------------

void add(DlgTemplate &t, int id, ControlClass cls, const char *text, int x, int y, int cx, int cy,
         uint32_t style = 0) {
    t.controls.push_back({id, cls, text, x, y, cx, cy, style});
}
void check(DlgTemplate &t, int id, const char *text, int x, int y, int cx = 96) {
    add(t, id, ControlClass::CheckBox, text, x, y, cx, 10);
}
// Places a label and its edit field as one row. The label sits 2 units lower so its text lines up
// with the text inside the taller field. With x = 66 and lx = 42, the field starts at x = 110.
void labelled(DlgTemplate &t, int labelId, const char *label, int id, int x, int y, int lx, int ex,
              uint32_t style = 0) {
    add(t, labelId, ControlClass::Static, label, x, y + 2, lx, 10);
    add(t, id, ControlClass::Edit, "", x + lx + 2, y, ex, 12, style);
}

// Control ids are unique within a page, not within the sheet: 1161 is the X axis trace list here
// and the Fixed Tick Count box on the Axis page. Each page must look ids up through its own
// handle.
DlgTemplate optionsTemplate() {
    DlgTemplate t;
    t.number = 107;
    t.caption = "Options";
    t.cx = 300;
    t.cy = 196;
    check(t, 1157, "Fix&ed Bounds", 8, 8);
    check(t, 1100, "&Frequency Domain", 8, 22);
    check(t, 1106, "Truncate FFT data to 2^n", 20, 36, 110);
    check(t, 1105, "O&ver Plot", 8, 50, 56);
    labelled(t, -1, "Plot Cou&nt:", 1127, 66, 49, 42, 28);
    check(t, 1104, "External &Trigger", 8, 66, 72);
    labelled(t, -1, "dT", 1141, 84, 65, 12, 56);
    check(t, 1137, "Geometric Mar&kers", 8, 82, 80);
    labelled(t, -1, "&Marker Count:", 1138, 90, 81, 48, 28);
    check(t, 1107, "&XY Plot", 8, 98, 56);
    add(t, -1, ControlClass::Static, "X axis:", 66, 100, 28, 10);
    add(t, 1161, ControlClass::ComboList, "", 96, 98, 40, 80);
    check(t, 1108, "Multiple XY traces", 8, 114, 110);
    add(t, -1, ControlClass::Static, "Line Type:", 180, 10, 50, 10);
    add(t, 1212, ControlClass::ComboList, "", 232, 8, 60, 60);
    labelled(t, -1, "Max Plotted Points:", 1115, 180, 26, 66, 46);
    labelled(t, -1, "Actual Point Count:", 1116, 180, 42, 66, 46, tn::ui::CS_READ_ONLY);
    check(t, 1101, "Lo&g X", 180, 60, 56);
    check(t, 1102, "L&og Y", 240, 60, 56);
    check(t, 1103, "Deci&bel Y", 240, 74, 56);
    check(t, 1136, "G&rid Lines", 180, 74, 56);
    check(t, 1139, "Retain Coordinates", 180, 90, 110);
    check(t, 1140, "&Snap to Data", 180, 104, 110);
    add(t, 1096, ControlClass::Button, "&Read Coordinates...", 8, 170, 90, 14);
    add(t, 1093, ControlClass::Button, "&Clear Overplot", 106, 170, 84, 14);
    add(t, 1095, ControlClass::Button, "&Save Data to File", 198, 170, 94, 14);
    return t;
}

// Used by both sheets, under number 274 for plots and 1548 for strip charts. The title fields take
// every second id from 1129 to 1135, which CPlotPage2::exchange relies on.
DlgTemplate labelsTemplate(int number = 274) {
    DlgTemplate t;
    t.number = number;
    t.caption = "Labels";
    t.cx = 300;
    t.cy = 196;
    const char *names[4] = {"&Title:", "&Subtitle:", "X &Label:", "&Y Label:"};
    for (int i = 0; i < 4; ++i) labelled(t, -1, names[i], 1129 + 2 * i, 8, 8 + 16 * i, 44, 216);
    add(t, -1, ControlClass::GroupBox, "Signal Labels", 4, 74, 292, 80);
    for (int i = 0; i < 8; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "Trace %d:", i + 1);
        // Two columns of four: i / 4 selects the column and i % 4 the row. Trace 6 (i = 5) is in
        // column 1, row 1, so its label is at x = 146 and its field at x = 180, y = 104.
        t.controls.push_back({-1, ControlClass::Static, label, 10 + 136 * (i / 4), 88 + 16 * (i % 4) + 2, 32, 10});
        add(t, 1145 + i, ControlClass::Edit, "", 44 + 136 * (i / 4), 88 + 16 * (i % 4), 96, 12);
    }
    return t;
}

DlgTemplate axisTemplate() {
    DlgTemplate t;
    t.number = 275;
    t.caption = "Axis";
    t.cx = 300;
    t.cy = 196;
    add(t, -1, ControlClass::Static, "Time Scaling:", 8, 10, 56, 10);
    add(t, 1159, ControlClass::ComboList, "", 66, 8, 80, 120);
    labelled(t, -1, "X Lo&wer Bound:", 1154, 8, 28, 60, 68);
    labelled(t, -1, "X Upper Bou&nd:", 1153, 142, 28, 60, 68);
    labelled(t, -1, "Y Lower &Bound:", 1156, 8, 44, 60, 68);
    labelled(t, -1, "Y &Upper Bound:", 1155, 142, 44, 60, 68);
    // The division labels have ids 1164 and 1165 instead of -1 because updateControls greys them
    // along with their fields.
    check(t, 1161, "Fixed Tick Count", 8, 64, 80);
    labelled(t, 1164, "X Divisions:", 1162, 96, 63, 44, 28);
    labelled(t, 1165, "Y Divisions:", 1163, 176, 63, 44, 28);
    add(t, -1, ControlClass::GroupBox, "Retrace", 4, 82, 272, 50);
    check(t, 1118, "&Retrace Enabled", 10, 96, 80);
    labelled(t, -1, "&Start Time:", 1119, 10, 112, 44, 60);
    labelled(t, -1, "&End Time:", 1121, 142, 112, 44, 60);
    labelled(t, -1, "&Interval:", 1120, 142, 95, 44, 60);
    add(t, -1, ControlClass::Static, "Sub Plot Count:", 8, 144, 60, 10);
    add(t, 1160, ControlClass::ComboList, "", 70, 142, 40, 120);
    return t;
}

// With image false the template ends after the two colours, which is the strip chart form
// registered as 1550.
DlgTemplate appearanceTemplate(int number = 276, bool image = true) {
    DlgTemplate t;
    t.number = number;
    t.caption = "Appearance";
    t.cx = 300;
    t.cy = 196;
    check(t, 1076, "&Override default colors", 8, 8, 120);
    add(t, 159, ControlClass::Button, "&Foreground...", 8, 24, 70, 14);
    add(t, 1066, ControlClass::Picture, "", 84, 24, 30, 14);
    add(t, 1069, ControlClass::Button, "&Background...", 8, 42, 70, 14);
    add(t, 1067, ControlClass::Picture, "", 84, 42, 30, 14);
    if (!image) return t;
    add(t, 1070, ControlClass::Button, "&Image...", 8, 66, 70, 14);
    add(t, 1071, ControlClass::Edit, "", 84, 67, 188, 12);
    add(t, 1068, ControlClass::Picture, "", 84, 86, 120, 90);
    return t;
}

// Colour list id for each trace. The ids are not consecutive, as 1606 to 1613 belong to the marker
// lists, so code must index this table and not add i to 1605.
const int kColorComboIds[8] = {1605, 1217, 1218, 1219, 1220, 1221, 1222, 1223};

DlgTemplate tracesTemplate() {
    DlgTemplate t;
    t.number = 1565;
    t.caption = "Traces";
    t.cx = 300;
    t.cy = 196;
    add(t, -1, ControlClass::Static, "Color", 48, 6, 60, 10);
    add(t, -1, ControlClass::Static, "Marker", 120, 6, 60, 10);
    for (int i = 0; i < 8; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "Trace %d:", i + 1);
        t.controls.push_back({-1, ControlClass::Static, label, 8, 22 + 18 * i, 36, 10});
        add(t, kColorComboIds[i], ControlClass::ComboList, "", 48, 20 + 18 * i, 64, 140);
        add(t, 1606 + i, ControlClass::ComboList, "", 120, 20 + 18 * i, 64, 140);
    }
    return t;
}

// ---- The sheet's pages ------------------------------------------------------------

class CPlotProp;

// A page whose values are exchanged with its controls through one table.
class PlotPage : public SheetPage {
  public:
    // The page keeps a plain pointer to the sheet, which must outlive it. Both edit functions
    // declare the sheet before the pages, so the pages are destroyed first.
    PlotPage(DlgTemplate tmpl, CPlotProp *sheet) : SheetPage(std::move(tmpl)), prop(sheet) {}
    // Builds the table afresh on each call, pairing control ids with pointers to the page's own
    // members. Both pull and push go through it, so a control added here is handled in both
    // directions.
    virtual DlgExchange exchange() = 0;
    // Controls into values; false (with the message shown) on a refused one.
    bool pull(bool report = true) {
        // Without a handle there are no controls to read, so the members keep the values they
        // already had and this counts as success. That lets other pages call pull at any time.
        if (!handle()) return true;
        std::string message;
        if (exchange().store(*handle(), &message)) return true;
        if (report) mBox(MB_OK | MB_ICONEXCLAMATION, "%s", message.c_str());
        return false;
    }
    // Values into controls.
    void push() {
        if (handle()) exchange().load(*handle());
    }
    // Leaving a page stores it first, so a refused value keeps the user on the page where it was
    // typed.
    bool onKillActive(DlgHandle &) override { return pull(); }
    bool onOK(DlgHandle &) override { return pull(); }

    CPlotProp *prop;
};

class CPlotPage1;
class CPlotPage2;
class CPlotPage3;

// State shared by the pages. The page pointers are null until the edit function sets them, and
// some stay null on a strip chart sheet, so pages test them before use.
class CPlotProp : public TemplateSheet {
  public:
    CPlotProp(Node *block, const char *caption) : TemplateSheet(caption), block(block), p(plotOf(block)) {}
    Node *block;
    PlotRecord *p;
    // The static bounds: automatic X and Y live with the plot run-time.
    AxisBounds altX{}, altY{};
    CPlotPage1 *options = nullptr;
    CPlotPage2 *labels = nullptr;
    CPlotPage3 *axis = nullptr;

    // Exchanges the working bounds with altX and altY, which hold the bounds of the other domain
    // (time or frequency). Two calls in a row put everything back, and CPlotPage1::onOK depends on
    // that.
    void swapAutoAndAlternate() {
        double xl, xh, yl, yh;
        getAutoXBounds(&xl, &xh);
        getAutoYBounds(&yl, &yh);
        setAutoXBounds(altX.low, altX.high);
        setAutoYBounds(altY.low, altY.high);
        altX.low = xl, altX.high = xh, altY.low = yl, altY.high = yh;
    }
    // Copies the working bounds and the alternate ones into the record. The sheet's write-back
    // later sets the record's visible bounds again, from the pages, while the alternate bounds
    // stay as stored here.
    void restoreBoundsFromAuto() {
        getAutoXBounds(&p->xBounds.low, &p->xBounds.high);
        getAutoYBounds(&p->yBounds.low, &p->yBounds.high);
        p->altXBounds.low = altX.low, p->altXBounds.high = altX.high;
        p->altYBounds.low = altY.low, p->altYBounds.high = altY.high;
    }
};

class CPlotPage2 : public PlotPage {
  public:
    CPlotPage2(CPlotProp *sheet, int number = 274) : PlotPage(labelsTemplate(number), sheet) {
        PlotRecord *p = sheet->p;
        title = p->title, subtitle = p->subtitle, xLabel = p->xLabel, yLabel = p->yLabel;
        for (int i = 0; i < 8; ++i) traces[i] = p->traces[i].label;
    }
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.text(1129, &title).text(1131, &subtitle).text(1133, &xLabel).text(1135, &yLabel);
        for (int i = 0; i < 8; ++i) ex.text(1145 + i, &traces[i]);
        return ex;
    }
    void onInit(DlgHandle &) override { push(); }
    // Another page changed the X label.
    void setXLabel(const std::string &label) {
        // Takes in what is typed on the page first; otherwise push would overwrite the other
        // labels with older values.
        pull(false);
        xLabel = label;
        push();
    }
    std::string currentXLabel() {
        // Reads the control first, so a caller sees text that is typed but not yet stored.
        pull(false);
        return xLabel;
    }

    std::string title, subtitle, xLabel, yLabel, traces[8];
};

class CPlotPage3 : public PlotPage {
  public:
    CPlotPage3(CPlotProp *sheet) : PlotPage(axisTemplate(), sheet) {
        PlotRecord *p = sheet->p;
        unit = p->timeUnit;
        // Factor from seconds to the page's unit. The record keeps times in seconds, so values are
        // multiplied by it on the way in and divided by it in writeBack.
        scale = timeUnitScale(unit, nullptr);
        unitIndex = timeScalingIndex(unit);
        fixedTicks = (p->viewFlags & PLOT_VIEW_FIXED_TICKS) ? 1 : 0;
        xDivisions = p->xDivisions, yDivisions = p->yDivisions;
        retrace = (p->viewFlags & PLOT_VIEW_RETRACE) ? 1 : 0;
        start = p->retraceStart * scale;
        // A stored end of 0 means none was set, and the simulation's end time is offered in its
        // place.
        end = (p->retraceEnd != 0 ? p->retraceEnd : simSettings.endTime) * scale;
        interval = p->retraceInterval * scale;
        // The list is zero-based: row 0 reads "1" and row 7 reads "8". A larger stored count is
        // cut to the last row.
        subPlots = std::min<int>(p->subPlotCount, 7);
        // The sheet's options pointer is still null while this constructor runs, so showBounds
        // falls back on the record's flags for the decibel and XY state.
        showBounds(p->xBounds.low, p->xBounds.high, p->yBounds.low, p->yBounds.high);
    }
    // The limits on the retrace interval carry the scale, so the same range in seconds is accepted
    // in each unit, and zero is refused.
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.combo(1159, &unitIndex)
            .number(1154, &xLow)
            .number(1153, &xHigh)
            .number(1156, &yLow)
            .number(1155, &yHigh)
            .check(1161, &fixedTicks)
            .integer(1162, &xDivisions, 0, 255)
            .integer(1163, &yDivisions, 0, 255)
            .check(1118, &retrace)
            .number(1119, &start)
            .number(1121, &end)
            .number(1120, &interval, 1e-100 * scale, 1e300 * scale)
            .combo(1160, &subPlots);
        return ex;
    }
    void onInit(DlgHandle &d) override;
    void onCommand(DlgHandle &d, int id, int code) override;
    bool onOK(DlgHandle &d) override;
    // Works from the live button states and not the stored members, so it can run straight after a
    // click without a pull.
    void updateControls(DlgHandle &d) {
        bool fixed = d.buttonState(1161) == 1;
        for (int id : {1162, 1163, 1164, 1165}) d.enableItem(id, fixed);
        bool on = d.buttonState(1118) == 1;
        for (int id : {1119, 1120, 1121}) d.enableItem(id, on);
    }
    // Bounds in seconds (linear Y) shown in the page's units.
    void showBounds(double xl, double xh, double yl, double yh);
    // The Y bounds as shown, converted to linear values.
    void linearY(double *yl, double *yh) const;
    bool decibel() const;
    bool power() const { return prop->p->axisFlags & PLOT_AXIS_FREQUENCY; }
    // Whether X is time scaled: a time plot (not XY, no index axis).
    bool timeAxis() const;

    int unit = 0, unitIndex = 0;
    double scale = 1;
    // Held as displayed: X in the chosen unit on a time axis, Y in decibels while Decibel Y is on.
    // Code that needs seconds or linear values must convert them.
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    int fixedTicks = 0, xDivisions = 0, yDivisions = 0, retrace = 0, subPlots = 0;
    double start = 0, end = 0, interval = 1;
};

class CPlotPage1 : public PlotPage {
  public:
    CPlotPage1(CPlotProp *sheet) : PlotPage(optionsTemplate(), sheet) {
        PlotRecord *p = sheet->p;
        Node *block = sheet->block;
        fixed = (p->plotFlags & PLOT_FIXED_BOUNDS) ? 1 : 0;
        frequency = (p->axisFlags & PLOT_AXIS_FREQUENCY) ? 1 : 0;
        truncate = simSettings.truncateFft ? 1 : 0;
        overPlot = (p->plotFlags & PLOT_OVERPLOT) ? 1 : 0;
        plotCount = p->overPlotCount;
        trigger = block->enableWart ? 1 : 0;
        dT = p->triggerInterval;
        markers = (p->plotFlags & PLOT_MARKERS) ? 1 : 0;
        markerCount = p->markerCount;
        xy = (p->plotFlags & PLOT_XY) ? 1 : 0;
        xTrace = std::clamp<int>(p->xTrace, 0, 3);
        pairs = (p->viewFlags & PLOT_VIEW_XY_PAIRS) ? 1 : 0;
        // The line type is kept in the top two bits of the flag byte, which gives 0 to 3.
        lineType = (p->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6;
        // The list has three rows. A stored 3 becomes -1, no selection, and the write-back then
        // leaves those bits as they are.
        if (lineType > 2) lineType = -1;
        maxPoints = p->maxPoints;
        actual = 0;
        // Shows the sample count of the longest trace.
        for (const PlotTrace &t : p->traces) actual = std::max<int32_t>(actual, int32_t(t.samples.count));
        logX = (p->axisFlags & PLOT_AXIS_LOG_X) ? 1 : 0;
        logY = (p->axisFlags & PLOT_AXIS_LOG_Y) ? 1 : 0;
        decibel = (p->viewFlags & PLOT_VIEW_DECIBEL) ? 1 : 0;
        // The record stores the opposite sense: the flag means ticks without grid lines.
        grid = (p->plotFlags & PLOT_TICKS_ONLY) ? 0 : 1;
        retain = (p->miscFlags & PLOT_MISC_RETAIN) ? 1 : 0;
        snap = (p->miscFlags & PLOT_MISC_SNAP) ? 1 : 0;
        savedLogY = (p->axisFlags & PLOT_AXIS_SAVED_LOG_Y) ? 1 : 0;
    }
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.check(1157, &fixed)
            .check(1100, &frequency)
            .check(1106, &truncate)
            .check(1105, &overPlot)
            .integer(1127, &plotCount, 0, MAX_OVERPLOT_RUNS)
            .check(1104, &trigger)
            .number(1141, &dT, 0, 1e300)
            .check(1137, &markers)
            .integer(1138, &markerCount, -1, 1000000)
            .check(1107, &xy)
            .combo(1161, &xTrace)
            .check(1108, &pairs)
            .combo(1212, &lineType)
            .integer(1115, &maxPoints, 0, MAX_PLOT_POINTS)
            .integer(1116, &actual)
            .check(1101, &logX)
            .check(1102, &logY)
            .check(1103, &decibel)
            .check(1136, &grid)
            .check(1139, &retain)
            .check(1140, &snap);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        // The lists are filled before push, so that the row it selects exists.
        d.comboReset(1161);
        for (const char *s : {"1", "2", "3", "4"}) d.comboAdd(1161, s);
        d.comboReset(1212);
        for (const char *s : {"line", "point", "discrete"}) d.comboAdd(1212, s);
        push();
        updateControls(d);
    }
    // Keeps exclusive options apart. Frequency Domain cannot be chosen while XY or Over Plot is
    // on, and those two cannot be chosen while it is on. The overplot settings are also locked
    // during a running simulation.
    void updateControls(DlgHandle &d) {
        bool freq = d.buttonState(1100) == 1, over = d.buttonState(1105) == 1;
        bool isXY = d.buttonState(1107) == 1;
        d.enableItem(1100, !isXY && !over);
        d.enableItem(1107, !freq);
        d.enableItem(1108, !freq);
        d.enableItem(1161, !freq && isXY);
        d.enableItem(1105, !freq && !isSimulationActive());
        d.enableItem(1127, !freq && over && !isSimulationActive());
        d.enableItem(1106, freq);
        d.enableItem(1141, d.buttonState(1104) == 1);
        d.enableItem(1138, d.buttonState(1137) == 1);
        d.enableItem(1103, d.buttonState(1102) == 1);
    }
    void onCommand(DlgHandle &d, int id, int code) override;
    bool onOK(DlgHandle &d) override;
    void onXYPlotOption(DlgHandle &d);

    int fixed, frequency, truncate, overPlot, plotCount, trigger;
    double dT;
    int markers, markerCount, xy, xTrace, pairs, lineType, maxPoints, actual;
    int logX, logY, decibel, grid, retain, snap, savedLogY;
};

class CPlotPage4 : public PlotPage {
  public:
    CPlotPage4(CPlotProp *sheet, int number = 276, bool withImage = true)
        : PlotPage(appearanceTemplate(number, withImage), sheet) {
        PlotRecord *p = sheet->p;
        // Without an override the page starts from black on white, whatever colours the record
        // holds.
        override_ = p->colorOverride ? 1 : 0;
        foreground = p->colorOverride ? p->foreground : kPlotDefaultText;
        background = p->colorOverride ? p->background : kPlotDefaultBackground;
        if (heldImageSlots(sheet->block))
            if (auto *slot = static_cast<NodeImageSlot *>(sheet->block->images); slot && slot->path)
                image = slot->path;
        // Remembers the starting name, so that writeBack loads an image only when the name was
        // changed.
        loadedImage = image;
    }
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.check(1076, &override_).text(1071, &image, 255);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        push();
        d.setItemColor(1066, foreground);
        d.setItemColor(1067, background);
    }
    void onCommand(DlgHandle &d, int id, int code) override {
        if (code == BN_CLICKED && (id == 159 || id == 1069)) {
            COLORREF &colour = id == 159 ? foreground : background;
            COLORREF chosen = colour;
            if (chooseSharedColor(d.window(), &chosen)) {
                colour = chosen;
                // Choosing a colour turns the override on. With the box off, the write-back does
                // not store either colour.
                d.checkButton(1076, 1);
                d.setItemColor(id == 159 ? 1066 : 1067, colour);
            }
        } else if (code == BN_CLICKED && id == 1070) {
            if (const char *name = selectFileByType(16, nullptr)) {
                std::string relative = makeDiagramRelativePath(name);
                d.setItemText(1071, relative);
                checkImage(d);
            }
        } else if (code == EN_CHANGE && id == 1071) {
            // Typing just sets a mark; the file is tried when the field loses focus, not at each
            // keystroke.
            imageEdited = true;
        } else if (code == EN_KILLFOCUS && id == 1071 && imageEdited) {
            checkImage(d);
        }
    }
    // A name that does not load as a bitmap is emptied.
    void checkImage(DlgHandle &d) {
        // Cleared first, so leaving the field again without a new edit does not load the file
        // again.
        imageEdited = false;
        std::string name = d.itemText(1071);
        if (name.empty()) return;
        void *bitmap = loadBitmapFile(name.c_str());
        if (!bitmap) {
            d.setItemText(1071, "");
            return;
        }
        // The bitmap was loaded just to prove that the name works, and is released here. writeBack
        // loads the image for the block.
        gfree(bitmap);
    }

    int override_;
    COLORREF foreground, background;
    std::string image, loadedImage;
    bool imageEdited = false;
    static constexpr COLORREF kPlotDefaultText = 0x000000;
    static constexpr COLORREF kPlotDefaultBackground = 0xFFFFFF;
};

class CTraceProp : public PlotPage {
  public:
    CTraceProp(CPlotProp *sheet) : PlotPage(tracesTemplate(), sheet) {
        // Links each marker list to the colour list of the same trace, because markers are drawn
        // in the trace's colour.
        for (int i = 0; i < 8; ++i) markerCombos[i].linked = &colorCombos[i];
        load(sheet->p->traceColors, sheet->p->traceMarkers);
    }
    void load(const uint8_t colours[8], const uint8_t markers[8]) {
        useTraceColors();
        for (int i = 0; i < 8; ++i) {
            colorCombos[i].colour = getColorByIndex(colours[i]);
            markerCombos[i].marker = markers[i];
        }
    }
    // The colour table is one program-wide setting, and trace colours are stored as indexes into
    // this particular table. The methods here that use it therefore select it first, in case
    // something else was selected meanwhile.
    static void useTraceColors() { setColorTable(reinterpret_cast<const COLORREF *>(kTraceColorTable)); }
    // The combo objects hold this page's values themselves, so the table is empty and store hands
    // the values over.
    DlgExchange exchange() override { return {}; }
    void onInit(DlgHandle &d) override {
        useTraceColors();
        for (int i = 0; i < 8; ++i) {
            colorCombos[i].subclassDlgItem(d, kColorComboIds[i]);
            markerCombos[i].subclassDlgItem(d, 1606 + i);
        }
    }
    void onCommand(DlgHandle &d, int id, int code) override {
        if (code != CBN_SELCHANGE) return;
        useTraceColors();
        for (int i = 0; i < 8; ++i) {
            if (id == kColorComboIds[i]) {
                colorCombos[i].onSelChange();
                // The marker combo draws in the trace's colour.
                if (QWidget *w = tn::ui::windowWidget(d.itemWindow(1606 + i))) w->update();
            } else if (id == 1606 + i) {
                markerCombos[i].onSelChange();
            }
        }
    }
    // The colour index and marker entry of every trace.
    void store(uint8_t colours[8], uint8_t markers[8]) const {
        useTraceColors();
        for (int i = 0; i < 8; ++i) {
            int index = findColorIndex(colorCombos[i].colour);
            // A colour that is not in the table, or a marker outside the known range, leaves the
            // record's entry as it was.
            if (index >= 0 && index < colorTableSize()) colours[i] = uint8_t(index);
            if (markerCombos[i].marker >= 0 && markerCombos[i].marker < kMarkerCount)
                markers[i] = uint8_t(markerCombos[i].marker);
        }
    }

    CColorCombo colorCombos[8];
    CLineStyleCombo markerCombos[8];
};

// ---- Axis page --------------------------------------------------------------------

bool CPlotPage3::decibel() const {
    // Asks for the freshest state first: the live box if the Options page has controls, then that
    // page's stored value, then the record.
    if (prop->options && prop->options->handle()) return prop->options->handle()->buttonState(1103) == 1;
    return prop->options ? prop->options->decibel : (prop->p->viewFlags & PLOT_VIEW_DECIBEL);
}

bool CPlotPage3::timeAxis() const {
    bool isXY = prop->options ? prop->options->xy : (prop->p->plotFlags & PLOT_XY);
    if (prop->options && prop->options->handle()) isXY = prop->options->handle()->buttonState(1107) == 1;
    return !isXY && !(prop->p->axisFlags & PLOT_AXIS_INDEX);
}

void CPlotPage3::showBounds(double xl, double xh, double yl, double yh) {
    // Time scaling applies to X on a time axis only; XY values and sample indexes are shown
    // unscaled.
    double s = timeAxis() ? scale : 1;
    xLow = xl * s, xHigh = xh * s;
    if (decibel()) {
        yLow = toDecibel(yl, power()), yHigh = toDecibel(yh, power());
    } else {
        yLow = yl, yHigh = yh;
    }
}

void CPlotPage3::linearY(double *yl, double *yh) const {
    *yl = yLow, *yh = yHigh;
    if (decibel()) *yl = fromDecibel(yLow, power()), *yh = fromDecibel(yHigh, power());
}

void CPlotPage3::onInit(DlgHandle &d) {
    d.comboReset(1159);
    for (const char *s : kTimeScalingNames) d.comboAdd(1159, s);
    d.comboReset(1160);
    for (const char *s : {"1", "2", "3", "4", "5", "6", "7", "8"}) d.comboAdd(1160, s);
    push();
    // An empty X label gets the default for the current unit. This goes through the Labels page so
    // the text is there when the sheet is stored.
    if (prop->labels && prop->labels->currentXLabel().empty()) prop->labels->setXLabel(timeLabel(unit));
    updateControls(d);
}

void CPlotPage3::onCommand(DlgHandle &d, int id, int code) {
    if (id == 1159 && code == CBN_SELCHANGE) {
        // Reads the fields while they are still in the old unit, so that typed values are rescaled
        // too.
        pull(false);
        int index = d.comboSelection(1159);
        if (index < 0 || index > 7) return;
        int newUnit = kTimeScalingUnits[index];
        double newScale = timeUnitScale(newUnit, nullptr);
        // Ratio from the old unit to the new. Going from a scale of 1 to one of 1000 gives f =
        // 1000, so a start of 0.5 becomes 500. The limits in exchange use the scale member, which
        // must therefore be updated before push.
        double f = newScale / scale;
        if (timeAxis()) xLow *= f, xHigh *= f;
        start *= f, end *= f, interval *= f;
        unit = newUnit, scale = newScale, unitIndex = index;
        push();
        if (prop->labels) prop->labels->setXLabel(timeLabel(unit));
    } else if (code == BN_CLICKED && (id == 1161 || id == 1118)) {
        if (id == 1118) {
            pull(false);
            PlotRecord *p = prop->p;
            if (retrace) {
                // Turning retrace on has the automatic bounds worked out with -1 in place of an X
                // trace, then clears XY Plot on the Options page, as a retraced plot runs over
                // time.
                setXYPlotBounds(prop->block, -1, 0);
                double xl, xh, yl, yh;
                getAutoXBounds(&xl, &xh);
                getAutoYBounds(&yl, &yh);
                showBounds(xl, xh, yl, yh);
                if (prop->options) {
                    prop->options->pull(false);
                    prop->options->xy = 0;
                    prop->options->push();
                    if (prop->options->handle()) prop->options->updateControls(*prop->options->handle());
                }
                // One sweep is shown, from 0 to the interval. The interval is already in the
                // page's unit, so it is not scaled again.
                xLow = 0, xHigh = interval;
            } else {
                double xl, xh, yl, yh;
                getAutoXBounds(&xl, &xh);
                getAutoYBounds(&yl, &yh);
                showBounds(xl, xh, yl, yh);
            }
            (void)p;
            push();
        }
        updateControls(d);
    }
}

bool CPlotPage3::onOK(DlgHandle &d) {
    if (!PlotPage::onOK(d)) return false;
    // Checked again at OK, because the user may have emptied the label since the page was opened.
    if (prop->labels && prop->labels->currentXLabel().empty()) prop->labels->setXLabel(timeLabel(unit));
    return true;
}

// ---- Options page -----------------------------------------------------------------

void CPlotPage1::onXYPlotOption(DlgHandle &d) {
    pull(false);
    CPlotPage3 *axis = prop->axis;
    double xl, xh, yl, yh;
    getAutoXBounds(&xl, &xh);
    getAutoYBounds(&yl, &yh);
    // The current bounds are kept when XY is off, or when Fixed Bounds is on and both ranges have
    // a width. A fixed range such as 0 to 0 does not count as set, so the bounds are worked out
    // from the data.
    bool keep = !xy || (fixed && xl != xh && yl != yh);
    if (!keep) {
        setXYPlotBounds(prop->block, xy ? static_cast<signed char>(xTrace) : -1, 0);
        getAutoXBounds(&xl, &xh);
        getAutoYBounds(&yl, &yh);
    }
    if (axis) {
        axis->pull(false);
        axis->showBounds(xl, xh, yl, yh);
        axis->push();
    }
    updateControls(d);
}

void CPlotPage1::onCommand(DlgHandle &d, int id, int code) {
    // Lets through clicks, and list changes for the X axis trace alone; edit field notifications
    // stop here.
    if (code != BN_CLICKED && !(code == CBN_SELCHANGE && id == 1161)) return;
    CPlotPage3 *axis = prop->axis;
    switch (id) {
    case 1100: { // Frequency Domain
        if (axis) {
            // Bounds typed on the Axis page are first turned into seconds and linear Y and made
            // the working bounds. The swap below then puts them aside for this domain and brings
            // out those of the other one.
            axis->pull(false);
            double xl = axis->xLow / (axis->timeAxis() ? axis->scale : 1), xh = axis->xHigh / (axis->timeAxis() ? axis->scale : 1);
            double yl, yh;
            axis->linearY(&yl, &yh);
            setAutoXBounds(xl, xh);
            setAutoYBounds(yl, yh);
        }
        prop->swapAutoAndAlternate();
        bool on = d.buttonState(1100) == 1;
        double xl, xh, yl, yh;
        getAutoXBounds(&xl, &xh);
        getAutoYBounds(&yl, &yh);
        if (on) {
            // Frequency Domain forces Log Y on. The earlier setting is kept here so that clearing
            // the box can bring it back.
            savedLogY = d.buttonState(1102);
            d.checkButton(1102, 1);
            // A logarithmic axis cannot start at or below zero. An upper bound that is not
            // positive becomes 1, and such a lower bound becomes three decades less than the
            // upper: 5 gives 0.005.
            if (yh <= 0) yh = 1;
            if (yl <= 0) yl = yh / 1000;
        } else {
            d.checkButton(1102, savedLogY);
            // Decibel Y needs Log Y, so it goes off too. This comes before showBounds, which asks
            // for the box's state to choose the units.
            if (!savedLogY) d.checkButton(1103, 0);
        }
        if (axis) {
            axis->showBounds(xl, xh, yl, yh);
            axis->push();
        }
        updateControls(d);
        break;
    }
    case 1102: // Log Y
        if (d.buttonState(1102) == 1) {
            if (axis) {
                axis->pull(false);
                // Log Y needs a positive upper bound. Decibel values are exempt, since 0 or less
                // is an ordinary level there.
                if (axis->yHigh <= 0 && !axis->decibel()) axis->yHigh = 1;
                axis->push();
            }
        } else if (d.buttonState(1103) == 1) {
            // Decibel Y cannot stay on without Log Y. Clearing a box from code does not convert
            // the bounds, so the box's own handler is called to turn them back into linear values.
            d.checkButton(1103, 0);
            onCommand(d, 1103, BN_CLICKED);
            return;
        }
        updateControls(d);
        break;
    case 1103: // Decibel Y: the Axis page's Y bounds change their units
        if (axis) {
            // The box has already changed, but the fields still hold numbers in the old units. The
            // pull must come before the conversion and the push after it.
            axis->pull(false);
            bool power = axis->power();
            if (d.buttonState(1103) == 1) {
                double high = toDecibel(axis->yHigh, power);
                // A lower bound of zero or less has no level, so 60 dB below the upper one is
                // used. Bounds of 0 and 50 with factor 20 become -20 and 40.
                double low = axis->yLow > 0 ? toDecibel(axis->yLow, power) : high - 60;
                axis->yLow = low, axis->yHigh = high;
            } else {
                axis->yLow = fromDecibel(axis->yLow, power);
                axis->yHigh = fromDecibel(axis->yHigh, power);
            }
            axis->push();
        }
        updateControls(d);
        break;
    case 1107: // XY Plot
        onXYPlotOption(d);
        break;
    case 1108: // Multiple XY traces
        // XY Plot follows this box both ways: ticking it turns XY on and clearing it turns XY off.
        d.checkButton(1107, d.buttonState(1108));
        onXYPlotOption(d);
        break;
    case 1161:
        if (d.buttonState(1107) == 1) onXYPlotOption(d);
        break;
    case 1096: { // Read Coordinates
        PlotRecord *p = prop->p;
        // Reading coordinates happens in the plot and not in the dialog: the flag and the capture
        // are set up, then the sheet is ended as if OK had been pressed.
        p->plotFlags |= PLOT_READ_COORDINATES;
        p->cursorPoint = {0, 0};
        beginBlockCapture(prop->block, 4);
        prop->endWithOk();
        break;
    }
    case 1093: // Clear Overplot
        // Takes effect at once; Cancel does not bring the cleared runs back. The redraw hook is
        // optional and is tested before the call.
        clearOverPlot(prop->p);
        if (auto invalidate = plotWindowHooks().invalidate) invalidate(prop->block, false);
        break;
    case 1095:
        savePlotDataToFile(d.window(), prop->block);
        break;
    default:
        updateControls(d);
        break;
    }
}

bool CPlotPage1::onOK(DlgHandle &d) {
    if (!PlotPage::onOK(d)) return false;
    PlotRecord *p = prop->p;
    simSettings.truncateFft = truncate ? 1 : 0;
    p->miscFlags = uint8_t((p->miscFlags & ~(PLOT_MISC_RETAIN | PLOT_MISC_SNAP)) | (retain ? PLOT_MISC_RETAIN : 0) |
                           (snap ? PLOT_MISC_SNAP : 0));
    if (lineType >= 0 && lineType <= 2) p->axisFlags = uint8_t((p->axisFlags & ~PLOT_AXIS_LINE_TYPE) | (lineType << 6));
    bool shown = p->axisFlags & PLOT_AXIS_FREQUENCY;
    // If the box differs from the record, it was toggled an odd number of times and the bounds are
    // one swap away from their start. Swapping once more puts them back before the conversion.
    if (bool(frequency) != shown) {
        prop->swapAutoAndAlternate();
        applyFrequencyDomainOption(prop->block, frequency);
        double xl, xh, yl, yh;
        getAutoXBounds(&xl, &xh);
        getAutoYBounds(&yl, &yh);
        if (CPlotPage3 *axis = prop->axis) {
            // The conversion changed the working bounds and the record's X label. Both pages must
            // be refreshed, because writeBack copies their values over the record.
            axis->pull(false);
            axis->showBounds(xl, xh, yl, yh);
            axis->push();
        }
        if (prop->labels) prop->labels->setXLabel(p->xLabel);
    }
    prop->restoreBoundsFromAuto();
    return true;
}

// Page values into the record, in the order the sheet's OK takes them.
void writeBack(CPlotProp &sheet, CPlotPage1 &o, CPlotPage2 &l, CPlotPage3 &a, CPlotPage4 &ap, CTraceProp &tr) {
    Node *block = sheet.block;
    PlotRecord *p = sheet.p;
    auto setBit = [](uint8_t &flags, uint8_t bit, bool on) { flags = uint8_t(on ? (flags | bit) : (flags & ~bit)); };
    // Flags are written before the bounds, because the code further down reads the XY and decibel
    // state from the record and not from the pages.
    setBit(p->plotFlags, PLOT_FIXED_BOUNDS, o.fixed);
    setBit(p->plotFlags, PLOT_MARKERS, o.markers);
    // With markers off the old count stays in the record, ready for when they are turned on again.
    if (o.markers) p->markerCount = o.markerCount;
    setBit(p->plotFlags, PLOT_XY, o.xy);
    p->xTrace = int8_t(std::clamp(o.xTrace, 0, 3));
    setBit(p->viewFlags, PLOT_VIEW_XY_PAIRS, o.pairs);
    p->maxPoints = o.maxPoints;
    setBit(p->axisFlags, PLOT_AXIS_LOG_X, o.logX);
    setBit(p->axisFlags, PLOT_AXIS_LOG_Y, o.logY);
    // Decibels are stored only together with a logarithmic Y axis, even if the box was left
    // ticked.
    setBit(p->viewFlags, PLOT_VIEW_DECIBEL, o.logY && o.decibel);
    setBit(p->plotFlags, PLOT_TICKS_ONLY, !o.grid);
    setBit(p->axisFlags, PLOT_AXIS_SAVED_LOG_Y, o.savedLogY);
    p->triggerInterval = o.dT;
    if (o.overPlot) {
        // The buffers are obtained before the flag is set, so switching overplot on takes effect
        // only if the allocation succeeded.
        if (!allocOverPlotBuffers(block, o.plotCount)) o.overPlot = 0;
        else p->plotFlags |= PLOT_OVERPLOT;
    } else if (p->plotFlags & PLOT_OVERPLOT) {
        clearOverPlotCopies(block);
        p->plotFlags &= uint8_t(~PLOT_OVERPLOT);
    }
    p->overPlotCount = o.plotCount;
    simSettings.truncateFft = o.truncate ? 1 : 0;
    setBit(p->miscFlags, PLOT_MISC_RETAIN, o.retain);
    setBit(p->miscFlags, PLOT_MISC_SNAP, o.snap);
    // Replaces the top two bits and leaves the other flags alone: row 2, "discrete", is stored as
    // 2 << 6 = 128.
    if (o.lineType >= 0 && o.lineType <= 2) p->axisFlags = uint8_t((p->axisFlags & ~PLOT_AXIS_LINE_TYPE) | (o.lineType << 6));

    copyCut(p->title, sizeof p->title, l.title, 179);
    copyCut(p->subtitle, sizeof p->subtitle, l.subtitle, 179);
    copyCut(p->xLabel, sizeof p->xLabel, l.xLabel, 179);
    copyCut(p->yLabel, sizeof p->yLabel, l.yLabel, 179);
    for (int i = 0; i < 8; ++i) copyCut(p->traces[i].label, sizeof p->traces[i].label, l.traces[i], 63);

    // The Axis page shows seconds in its unit and decibels on a decibel axis.
    const bool timePlot = !(p->plotFlags & PLOT_XY) && !(p->axisFlags & PLOT_AXIS_INDEX);
    // Guards the divisions below against a scale of zero.
    const double s = a.scale > 0 ? a.scale : 1;
    double xl = a.xLow, xh = a.xHigh;
    if (timePlot) {
        p->timeUnit = a.unit;
        p->timeScale = a.scale;
        xl /= s, xh /= s;
    }
    if (xl > xh) std::swap(xl, xh);
    // Keeps the X range inside the recorded run. For a run of 0 to 10, bounds of 5 to 20 become 5
    // to 10. Bounds of 12 to 20 would become 12 to 10, so the whole run is used.
    if (timePlot && p->runRange.high > p->runRange.low) {
        xl = std::max(xl, p->runRange.low);
        xh = std::min(xh, p->runRange.high);
        if (xl >= xh) xl = p->runRange.low, xh = p->runRange.high;
    }
    double yl = a.yLow, yh = a.yHigh;
    // Ordering before the conversion is enough, since a higher level always gives a higher linear
    // value.
    if (yl > yh) std::swap(yl, yh);
    if (p->viewFlags & PLOT_VIEW_DECIBEL) {
        bool power = p->axisFlags & PLOT_AXIS_FREQUENCY;
        yl = fromDecibel(yl, power), yh = fromDecibel(yh, power);
    }
    p->xBounds.low = xl, p->xBounds.high = xh;
    p->yBounds.low = yl, p->yBounds.high = yh;
    // The exchange limits both counts to 0 to 255, so the narrowing to a byte loses nothing.
    p->xDivisions = uint8_t(a.xDivisions), p->yDivisions = uint8_t(a.yDivisions);
    setBit(p->viewFlags, PLOT_VIEW_FIXED_TICKS, a.fixedTicks);
    setBit(p->viewFlags, PLOT_VIEW_RETRACE, a.retrace);
    p->subPlotCount = uint8_t(std::clamp(a.subPlots, 0, 7));
    if (a.retrace) {
        p->retraceStart = a.start / s;
        p->retraceEnd = a.end / s;
        p->retraceInterval = a.interval / s;
        // While retracing, the upper X bound is the length of one sweep and replaces the bound
        // worked out above, unless the plot is zoomed.
        if (!(p->viewFlags & PLOT_VIEW_ZOOMED)) p->xBounds.high = p->retraceInterval;
    }

    p->colorOverride = ap.override_;
    if (ap.override_) p->foreground = ap.foreground, p->background = ap.background;
    if (ap.image != ap.loadedImage && !ap.image.empty()) loadImageSlot(block, 0, ap.image.c_str());

    tr.store(p->traceColors, p->traceMarkers);

    // The block is changed only when the choice differs from its present state, so pressing OK
    // again does not add a second wart.
    if (o.trigger && !block->enableWart)
        addEnableWart(block);
    else if (!o.trigger && block->enableWart)
        removeEnableWart(block);
}

// ---- Strip chart sheet -------------------------------------------------------------

DlgTemplate stripOptionsTemplate() {
    // Ids match those of the plot's Options page wherever the option is the same, but the page has
    // its own handler and its own write-back.
    DlgTemplate t;
    t.number = 1547;
    t.caption = "Options";
    t.cx = 300;
    t.cy = 196;
    check(t, 1157, "Fix&ed Bounds", 8, 8);
    check(t, 1100, "&Frequency Domain", 8, 22);
    check(t, 1104, "External &Trigger", 8, 36);
    check(t, 1137, "Geometric Mar&kers", 8, 50, 80);
    labelled(t, -1, "&Marker Count:", 1138, 90, 49, 48, 28);
    check(t, 1139, "Retain Coordinates", 8, 66, 110);
    add(t, -1, ControlClass::Static, "Line Type:", 180, 10, 50, 10);
    add(t, 1212, ControlClass::ComboList, "", 232, 8, 60, 60);
    labelled(t, -1, "Plotted points:", 1115, 180, 26, 66, 46);
    check(t, 1102, "L&og Y", 180, 46, 56);
    check(t, 1103, "Deci&bel Y", 240, 46, 56);
    check(t, 1136, "G&rid Lines", 180, 60, 56);
    add(t, 1096, ControlClass::Button, "Read Coordinates...", 8, 170, 90, 14);
    add(t, 1095, ControlClass::Button, "&Save Data to File", 198, 170, 94, 14);
    return t;
}

DlgTemplate stripAxisTemplate() {
    DlgTemplate t;
    t.number = 1549;
    t.caption = "Axis";
    t.cx = 300;
    t.cy = 196;
    add(t, -1, ControlClass::Static, "Time Scaling:", 8, 10, 56, 10);
    add(t, 1159, ControlClass::ComboList, "", 66, 8, 80, 120);
    labelled(t, -1, "Y Lower &Bound:", 1156, 8, 28, 60, 68);
    labelled(t, -1, "Y &Upper Bound:", 1155, 142, 28, 60, 68);
    check(t, 1161, "Fixed Tick Count", 8, 48, 80);
    labelled(t, 1164, "X Divisions:", 1162, 96, 47, 44, 28);
    labelled(t, 1165, "Y Divisions:", 1163, 176, 47, 44, 28);
    labelled(t, -1, "Displayed Time Interval:", 1000, 8, 70, 90, 60);
    labelled(t, -1, "Scroll Back Interval:", 1001, 8, 88, 90, 60);
    return t;
}

class CStripPage1;
class CStripPage3;

// Strip charts have their own Options and Axis pages, held in these two pointers. The base class's
// options and axis stay null for this sheet, while labels is shared.
class CStripProp : public CPlotProp {
  public:
    CStripProp(Node *block) : CPlotProp(block, "Strip Chart Properties") {}
    CStripPage1 *stripOptions = nullptr;
    CStripPage3 *stripAxis = nullptr;
};

class CStripPage3 : public PlotPage {
  public:
    CStripPage3(CStripProp *sheet) : PlotPage(stripAxisTemplate(), sheet), strip(sheet) {
        PlotRecord *p = sheet->p;
        unit = p->timeUnit;
        scale = timeUnitScale(unit, nullptr);
        unitIndex = timeScalingIndex(unit);
        yLow = p->yBounds.low, yHigh = p->yBounds.high;
        fixedTicks = (p->viewFlags & PLOT_VIEW_FIXED_TICKS) ? 1 : 0;
        xDivisions = p->xDivisions, yDivisions = p->yDivisions;
        shown = p->stripVisibleTime * scale;
        // The record stores the whole buffer length and the visible part. The page shows the
        // difference as the scroll-back: a buffer of 60 s with 10 s visible gives 50 at scale 1.
        back = (p->stripBufferTime - p->stripVisibleTime) * scale;
    }
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.combo(1159, &unitIndex)
            .number(1156, &yLow)
            .number(1155, &yHigh)
            .check(1161, &fixedTicks)
            .integer(1162, &xDivisions, 0, 255)
            .integer(1163, &yDivisions, 0, 255)
            .number(1000, &shown, 0, 1e300)
            .number(1001, &back, 0, 1e300);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        d.comboReset(1159);
        for (const char *s : kTimeScalingNames) d.comboAdd(1159, s);
        push();
        updateControls(d);
    }
    void updateControls(DlgHandle &d) {
        bool fixed = d.buttonState(1161) == 1;
        for (int id : {1162, 1163, 1164, 1165}) d.enableItem(id, fixed);
    }
    // "Time (unit)" goes only over an empty X label or one of its own kind:
    // a label the user typed stays.
    void labelTime() {
        if (!prop->labels) return;
        std::string label = prop->labels->currentXLabel();
        // rfind with position 0 tests for a prefix. "Time (sec)" is replaced, while "Time (sec)
        // run 2" does not end in a bracket and stays. The empty test must come first, as back()
        // needs at least one character.
        bool own = label.empty() || (label.rfind("Time (", 0) == 0 && label.back() == ')');
        if (own) prop->labels->setXLabel(timeLabel(unit));
    }
    void onCommand(DlgHandle &d, int id, int code) override {
        if (id == 1159 && code == CBN_SELCHANGE) {
            pull(false);
            int index = d.comboSelection(1159);
            if (index < 0 || index > 7) return;
            double newScale = timeUnitScale(kTimeScalingUnits[index], nullptr);
            // Converts from the old unit to the new one, so scale may be replaced only after this
            // line. The Y bounds do not depend on the time unit.
            shown *= newScale / scale, back *= newScale / scale;
            unit = kTimeScalingUnits[index], scale = newScale, unitIndex = index;
            push();
            labelTime();
        } else if (id == 1161 && code == BN_CLICKED) {
            updateControls(d);
        }
    }
    bool onOK(DlgHandle &d) override {
        if (!PlotPage::onOK(d)) return false;
        labelTime();
        return true;
    }

    CStripProp *strip;
    int unit = 0, unitIndex = 0;
    double scale = 1, yLow = 0, yHigh = 1, shown = 0, back = 0;
    int fixedTicks = 0, xDivisions = 0, yDivisions = 0;
};

class CStripPage1 : public PlotPage {
  public:
    CStripPage1(CStripProp *sheet) : PlotPage(stripOptionsTemplate(), sheet), strip(sheet) {
        PlotRecord *p = sheet->p;
        fixed = (p->plotFlags & PLOT_FIXED_BOUNDS) ? 1 : 0;
        frequency = (p->axisFlags & PLOT_AXIS_FREQUENCY) ? 1 : 0;
        trigger = sheet->block->enableWart ? 1 : 0;
        markers = (p->plotFlags & PLOT_MARKERS) ? 1 : 0;
        markerCount = p->markerCount;
        retain = (p->miscFlags & PLOT_MISC_RETAIN) ? 1 : 0;
        lineType = (p->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6;
        if (lineType > 2) lineType = -1;
        maxPoints = p->maxPoints;
        decibel = (p->viewFlags & PLOT_VIEW_DECIBEL) ? 1 : 0;
        // On this page Log Y is shown unticked while decibels are on. writeStripBack sets the
        // logarithmic flag if either box is ticked, so the stored state survives an unchanged OK.
        logY = ((p->axisFlags & PLOT_AXIS_LOG_Y) && !decibel) ? 1 : 0;
        grid = (p->plotFlags & PLOT_TICKS_ONLY) ? 0 : 1;
    }
    DlgExchange exchange() override {
        DlgExchange ex;
        ex.check(1157, &fixed)
            .check(1100, &frequency)
            .check(1104, &trigger)
            .check(1137, &markers)
            .integer(1138, &markerCount, -1, 1000000)
            .check(1139, &retain)
            .combo(1212, &lineType)
            .integer(1115, &maxPoints, 0, MAX_PLOT_POINTS)
            .check(1102, &logY)
            .check(1103, &decibel)
            .check(1136, &grid);
        return ex;
    }
    void onInit(DlgHandle &d) override {
        d.comboReset(1212);
        for (const char *s : {"line", "point", "discrete"}) d.comboAdd(1212, s);
        push();
        d.enableItem(1138, d.buttonState(1137) == 1);
    }
    void onCommand(DlgHandle &d, int id, int code) override {
        if (code != BN_CLICKED) return;
        if (id == 1137) d.enableItem(1138, d.buttonState(1137) == 1);
        if (id == 1096) {
            prop->p->plotFlags |= PLOT_READ_COORDINATES;
            beginBlockCapture(prop->block, 4);
            prop->endWithOk();
        } else if (id == 1095) {
            savePlotDataToFile(d.window(), prop->block);
        }
    }
    bool onOK(DlgHandle &d) override {
        if (!PlotPage::onOK(d)) return false;
        PlotRecord *p = prop->p;
        if (CStripPage3 *axis = strip->stripAxis) {
            axis->pull(false);
            double xl, xh;
            getAutoXBounds(&xl, &xh);
            // Makes the Y bounds typed on the Axis page the working ones before the domain change
            // and before they are copied to the record below.
            setAutoYBounds(axis->yLow, axis->yHigh);
        }
        if (bool(frequency) != bool(p->axisFlags & PLOT_AXIS_FREQUENCY)) {
            applyFrequencyDomainOption(prop->block, frequency);
            double yl, yh;
            getAutoYBounds(&yl, &yh);
            if (CStripPage3 *axis = strip->stripAxis) {
                // Changing domain alters the Y bounds and, for strip charts, the visible and
                // buffer times. The Axis page must take them over, because writeStripBack stores
                // that page's values.
                axis->yLow = yl, axis->yHigh = yh;
                axis->shown = p->stripVisibleTime * axis->scale;
                axis->back = (p->stripBufferTime - p->stripVisibleTime) * axis->scale;
                axis->push();
            }
            if (prop->labels) prop->labels->setXLabel(p->xLabel);
        }
        prop->restoreBoundsFromAuto();
        return true;
    }

    CStripProp *strip;
    int fixed, frequency, trigger, markers, markerCount, retain, lineType, maxPoints, logY, decibel, grid;
};

void writeStripBack(CStripProp &sheet, CStripPage1 &o, CPlotPage2 &l, CStripPage3 &a, CPlotPage4 &ap,
                    CTraceProp &tr) {
    Node *block = sheet.block;
    PlotRecord *p = sheet.p;
    auto setBit = [](uint8_t &flags, uint8_t bit, bool on) { flags = uint8_t(on ? (flags | bit) : (flags & ~bit)); };
    // Decibels imply a logarithmic axis, so either box sets this flag.
    setBit(p->axisFlags, PLOT_AXIS_LOG_Y, o.logY || o.decibel);
    setBit(p->viewFlags, PLOT_VIEW_DECIBEL, o.decibel);
    setBit(p->plotFlags, PLOT_TICKS_ONLY, !o.grid);
    setBit(p->plotFlags, PLOT_FIXED_BOUNDS, o.fixed);
    setBit(p->plotFlags, PLOT_MARKERS, o.markers);
    if (o.markers) p->markerCount = o.markerCount;
    p->maxPoints = o.maxPoints;
    if (o.lineType >= 0 && o.lineType <= 2) p->axisFlags = uint8_t((p->axisFlags & ~PLOT_AXIS_LINE_TYPE) | (o.lineType << 6));
    setBit(p->miscFlags, PLOT_MISC_RETAIN, o.retain);
    copyCut(p->title, sizeof p->title, l.title, 179);
    copyCut(p->subtitle, sizeof p->subtitle, l.subtitle, 179);
    copyCut(p->xLabel, sizeof p->xLabel, l.xLabel, 179);
    copyCut(p->yLabel, sizeof p->yLabel, l.yLabel, 179);
    for (int i = 0; i < 8; ++i) copyCut(p->traces[i].label, sizeof p->traces[i].label, l.traces[i], 63);
    const double s = a.scale > 0 ? a.scale : 1;
    p->timeUnit = a.unit;
    p->timeScale = a.scale;
    p->stripVisibleTime = a.shown / s;
    // Reverses the split made in CStripPage3: 50 of scroll-back plus 10 displayed gives a buffer
    // of 60, so the buffer is not shorter than the visible part.
    p->stripBufferTime = (a.back + a.shown) / s;
    // Bounds typed the wrong way round are put in order.
    double yl = std::min(a.yLow, a.yHigh), yh = std::max(a.yLow, a.yHigh);
    p->yBounds.low = yl, p->yBounds.high = yh;
    p->xDivisions = uint8_t(a.xDivisions), p->yDivisions = uint8_t(a.yDivisions);
    setBit(p->viewFlags, PLOT_VIEW_FIXED_TICKS, a.fixedTicks);
    p->colorOverride = ap.override_;
    if (ap.override_) p->foreground = ap.foreground, p->background = ap.background;
    tr.store(p->traceColors, p->traceMarkers);
    p->stripRedraw = 1;
    if (o.trigger && !block->enableWart)
        addEnableWart(block);
    else if (!o.trigger && block->enableWart)
        removeEnableWart(block);
}

int editStripSheet(Node *block) {
    PlotRecord *p = plotOf(block);
    CStripProp sheet(block);
    // The page handlers and onOK read these working bounds, so they must hold this block's values
    // and not those of a plot edited earlier.
    setAutoXBounds(p->xBounds.low, p->xBounds.high);
    setAutoYBounds(p->yBounds.low, p->yBounds.high);
    sheet.altX = p->altXBounds, sheet.altY = p->altYBounds;
    CStripPage1 options(&sheet);
    CPlotPage2 labels(&sheet, 1548);
    CStripPage3 axis(&sheet);
    CPlotPage4 appearance(&sheet, 1550, false);
    CTraceProp traces(&sheet);
    // Set after the pages are built, so the page constructors cannot count on reaching one
    // another.
    sheet.labels = &labels;
    sheet.stripOptions = &options, sheet.stripAxis = &axis;
    for (SheetPage *page : std::initializer_list<SheetPage *>{&options, &labels, &axis, &appearance, &traces})
        sheet.addPage(page);
    int result = IDCANCEL;
    try {
        result = sheet.run(0);
    } catch (const std::exception &) {
        mBox(MB_OK | MB_ICONHAND, "%s", kUnexpected);
        if (isSimulationActive()) stopSimulation(2);
    }
    setColorTable(standardColorList());
    // On Cancel, or after an exception, result is not IDOK and the page values are dropped.
    if (result != IDOK) return 0;
    writeStripBack(sheet, options, labels, axis, appearance, traces);
    if (auto invalidate = plotWindowHooks().invalidate) invalidate(block, false);
    return 1;
}

// Turns the 1 or 0 of editPlotProperties into the IDOK or IDCANCEL that the dialog registry
// expects.
int plotDialog(Node *block, int) {
    return editPlotProperties(block) ? IDOK : IDCANCEL;
}

} // namespace

// Installs another strip chart sheet; passing null goes back to the built-in one.
void registerStripChartProperties(int (*edit)(Node *block)) {
    stripChartSheet = edit;
}

// Moves the plot between time and frequency, with its label, flags and strip times. It does not
// test the current state, so callers ask only for a real change: switching to frequency twice
// would save "Frequency (Hz)" as the time label.
void applyFrequencyDomainOption(Node *block, bool toFrequency) {
    PlotRecord *p = plotOf(block);
    if (!p) return;
    const bool strip = p->plotFlags & PLOT_STRIP;
    if (toFrequency) {
        convertPlotFrequencyDomain(block, 1, 0);
        // The time label is saved before it is overwritten. Copies both ways use the size of
        // xLabel, so savedXLabel must not be smaller.
        std::memcpy(p->savedXLabel, p->xLabel, sizeof p->xLabel);
        std::snprintf(p->xLabel, sizeof p->xLabel, "%s", "Frequency (Hz)");
        setFrequencyLogY(p, 1);
        p->axisFlags |= PLOT_AXIS_LOG_Y | PLOT_AXIS_FREQUENCY;
        if (strip) {
            // A strip chart shows the whole run in the frequency domain. Its time settings are
            // saved first and come back with the time domain.
            p->savedVisibleTime = p->stripVisibleTime, p->savedBufferTime = p->stripBufferTime;
            p->stripVisibleTime = p->stripBufferTime = p->runRange.high - p->runRange.low;
        }
    } else {
        convertPlotFrequencyDomain(block, 0, 0);
        p->axisFlags &= uint8_t(~PLOT_AXIS_FREQUENCY);
        setFrequencyLogY(p, 0);
        // An empty saved label means there is nothing to restore. Clearing it afterwards keeps an
        // old label from being restored a second time.
        if (p->savedXLabel[0]) std::memcpy(p->xLabel, p->savedXLabel, sizeof p->xLabel);
        p->savedXLabel[0] = 0;
        // A saved buffer time of 0 means none was saved, and the present times are kept.
        if (strip && p->savedBufferTime > 0) {
            p->stripVisibleTime = p->savedVisibleTime, p->stripBufferTime = p->savedBufferTime;
        }
    }
}

int savePlotDataToFile(TnWindow dialog, Node *block) {
    QWidget *window = tn::ui::windowWidget(dialog);
    // The dialog is disabled while the file is chosen and written, and gets the focus back
    // afterwards. Code added between must not return early, or the dialog would stay disabled.
    if (window) window->setEnabled(false);
    int written = 0;
    // Cancelling the file dialog returns 0 without a message; a message is shown only when writing
    // fails.
    if (selectFileByType(8, nullptr)) {
        std::string path = getFileDlgPath();
        written = writePlotDataFile(block, path.c_str()) ? 1 : 0;
        if (!written) mBox(MB_OK | MB_ICONEXCLAMATION, kCannotWriteData, path.c_str());
    }
    if (window) {
        window->setEnabled(true);
        window->setFocus();
    }
    return written;
}

// Entry point for both kinds of plot. Returns 1 if the record was changed through OK, and 0 for
// Cancel, an exception or a block that is not a plot.
int editPlotProperties(Node *block) {
    PlotRecord *p = plotOf(block);
    // plotOf casts without looking at the kind, so the kind is tested before any field of the
    // record is read.
    if (!p || block->kind != KIND_PLOT) return 0;
    if (p->plotFlags & PLOT_STRIP) {
        registerPlotProperties();
        return stripChartSheet ? stripChartSheet(block) : editStripSheet(block);
    }
    registerPlotProperties();
    CPlotProp sheet(block, "Plot Properties");
    // The static bounds start as the record's.
    setAutoXBounds(p->xBounds.low, p->xBounds.high);
    setAutoYBounds(p->yBounds.low, p->yBounds.high);
    sheet.altX = p->altXBounds, sheet.altY = p->altYBounds;
    CPlotPage1 options(&sheet);
    CPlotPage2 labels(&sheet);
    CPlotPage3 axis(&sheet);
    CPlotPage4 appearance(&sheet);
    CTraceProp traces(&sheet);
    // The pages find one another through these pointers from here on. Their constructors have
    // already run and worked from the record alone.
    sheet.options = &options, sheet.labels = &labels, sheet.axis = &axis;
    sheet.addPage(&options);
    sheet.addPage(&labels);
    sheet.addPage(&axis);
    sheet.addPage(&appearance);
    sheet.addPage(&traces);
    int result = IDCANCEL;
    try {
        result = sheet.run(0);
    } catch (const std::exception &) {
        mBox(MB_OK | MB_ICONHAND, "%s", kUnexpected);
        // After an unexpected exception a running simulation is stopped, and the result makes sure
        // that no page value reaches the record.
        if (isSimulationActive()) stopSimulation(2);
        result = IDCANCEL;
    }
    setColorTable(standardColorList());
    if (result != IDOK) return 0;
    // The sheet is closed by now, so the values come from the page members, filled by each page's
    // onOK. The page objects must still be in scope.
    writeBack(sheet, options, labels, axis, appearance, traces);
    if (auto invalidate = plotWindowHooks().invalidate) invalidate(block, false);
    return 1;
}

// Also run by the static initialiser below, so what it calls must already work before main starts.
// The edit function calls it again, and the flag turns later calls into no-ops.
void registerPlotProperties() {
    static bool done = false;
    if (done) return;
    done = true;
    tn::ui::registerDialogTemplate(optionsTemplate());
    tn::ui::registerDialogTemplate(labelsTemplate());
    tn::ui::registerDialogTemplate(axisTemplate());
    tn::ui::registerDialogTemplate(appearanceTemplate());
    tn::ui::registerDialogTemplate(tracesTemplate());
    tn::ui::registerDialogTemplate(stripOptionsTemplate());
    tn::ui::registerDialogTemplate(labelsTemplate(1548));
    tn::ui::registerDialogTemplate(stripAxisTemplate());
    tn::ui::registerDialogTemplate(appearanceTemplate(1550, false));
    registerBlockDialog(KIND_PLOT, plotDialog);
    registerPlotPropertiesDialog(plotDialog);
}

namespace {
// The program's libraries are linked whole: the sheet is there from the start.
const bool registered = (registerPlotProperties(), true);
} // namespace
