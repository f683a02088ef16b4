/*
 * Draws a plot block as a strip chart, a window of visible time moving over samples kept in ring
 * buffers, on screen or in printed strips. The state lies in the block's PlotRecord:
 * stripBufferOffset is the start of the kept time, stripViewTime the view's start within it, and
 * drawStrip takes their sum, counted from the start of the run. layoutStripChart sets the scroll
 * ranges and xBounds.scale, which scrollStripChart needs to turn times into columns, so a layout
 * has to come first. paintStripChart does the layout itself before drawing on screen; printing
 * goes straight to drawStrip, which works out its own scale.
 */
#include "tarnis32/displays/strip_chart.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/displays/axis_painting.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/sim_settings.h"
#include "tnplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using tn::ui::DrawContext;

const char *const kStripChartOverflow =
    "Stripchart buffer overflow, increase display width\nor decrease window size.";

namespace {

constexpr COLORREF kStripBackground = 0xFFFFFF;
constexpr COLORREF kStripForeground = 0x000000;
constexpr int kWidestScroll = 32767;
// A COLORREF holds blue in its high byte and red in its low one, so this is cyan.
constexpr COLORREF kStripReadout = 0xFFFF00;

// Null for anything but a plot block with a record and PLOT_STRIP set; the callers take null as
// nothing to do.
PlotRecord *stripOf(Node *block) {
    if (!block || block->kind != KIND_PLOT || !block->typeRecord) return nullptr;
    auto *p = static_cast<PlotRecord *>(block->typeRecord);
    return (p->plotFlags & PLOT_STRIP) ? p : nullptr;
}

double runLength(const PlotRecord *p) {
    return p->runRange.high - p->runRange.low;
}

double sampleSpacing(Node *block, const PlotRecord *p) {
    int first = std::clamp(p->readoutTrace, 0, 7);
    if (p->traces[first].sampleSpacing > 0) return p->traces[first].sampleSpacing;
    double step = simSettings.timeStep > 0 ? simSettings.timeStep : 1;
    (void)block;
    return (p->sampleInterval + 1) * step;
}

// Keeps a one pixel pen selected for the length of a scope. The old pen goes back before this one
// is deleted, since a GDI object must not be deleted while it is selected; the bare blocks in
// drawStrip exist to end that scope.
struct Pen {
    Pen(DrawContext *dc, int style, COLORREF colour) : dc(dc) {
        pen = tn::ui::createPen(style, 1, colour);
        old = dc->selectObject(pen);
    }
    ~Pen() {
        dc->selectObject(old);
        tn::ui::deleteGdiObject(pen);
    }
    DrawContext *dc;
    TnGdiObject pen, old;
};

// One strip: the part of the kept time from viewStart on, W wide.
void drawStrip(DrawContext *dc, Node *block, PlotRecord *p, const RECT &rect, double viewStart, bool printing) {
    tn::ui::TextMetrics tm = dc->textMetrics();
    const int lh = std::max(tm.height, 1), cw = std::max(tm.averageCharWidth, 1);
    const COLORREF fg = p->colorOverride ? p->foreground : kStripForeground;
    const COLORREF bg = p->colorOverride ? p->background : kStripBackground;
    dc->fillRect(rect.left, rect.top, rect.right, rect.bottom, bg);
    int bkMode = dc->setBkMode(tn::ui::TRANSPARENT);
    uint32_t oldText = dc->setTextColor(fg);

    RECT r = rect;
    if (printing || appServices().isDisplayMode()) drawTitleLine(dc, &r, p->title[0] ? p->title : "Strip Chart", 1);
    drawTitleLine(dc, &r, p->subtitle, 1);
    // Without a title or subtitle nothing has moved the top, so half a line is kept free for the
    // upper half of the topmost axis number.
    if (r.top == rect.top) r.top += lh / 2;
    const int top = r.top;
    // Two and a half lines stay free below for the time numbers and the X label. The area is at
    // least one pixel high, as height is a divisor further down.
    const int bottom = std::max<int>(top + 1, rect.bottom - 5 * lh / 2);
    const int height = bottom - top;

    // Y axis: decades on a logarithmic axis.
    const bool logY = p->axisFlags & PLOT_AXIS_LOG_Y;
    double yLow = p->yBounds.low, yHigh = p->yBounds.high;
    // From here yLow and yHigh are exponents. An upper bound of 500 has the logarithm 2.7 and is
    // rounded up to 3, so with three decades the axis runs from 0 to 3, that is from 1 to 1000.
    if (logY) {
        yHigh = yHigh > 0 ? std::ceil(std::log10(yHigh)) : 0;
        yLow = yHigh - countDecades(&p->yBounds);
    }
    // Written as a negation so that bounds that are no numbers are caught along with empty or
    // reversed ones.
    if (!(yHigh > yLow)) yHigh = yLow + 1;
    int fixedY = p->yDivisions;
    int labels = measureAxisLabels(dc, yLow, yHigh, logY, fixedY, height);
    const int left = rect.left + labels + cw / 2 + (p->yLabel[0] ? 3 * lh / 2 : cw);
    const int right = std::max<int>(left + 1, rect.right - cw);
    const int width = right - left;
    const double W = p->stripVisibleTime > 0 ? p->stripVisibleTime : std::max(runLength(p), 1e-9);
    const double scale = width / W;
    // Stored for use outside this call: the cursor point is relative to this area.
    p->plotArea[0] = left, p->plotArea[1] = top, p->plotArea[2] = right, p->plotArea[3] = bottom;
    p->stripArea = rect;

    const bool ticksOnly = p->plotFlags & PLOT_TICKS_ONLY;
    {
        Pen grid(dc, ticksOnly ? tn::ui::PS_SOLID : tn::ui::PS_DOT, fg);
        // Y: divisions labelled from the top down.
        int divisions = fixedY ? fixedY : (logY ? int(yHigh - yLow) : axisDivisionCount(yLow, yHigh));
        if (divisions <= 0) divisions = 1;
        divisions = std::min(divisions, std::max(1, height / 2));
        // Labels at least a line apart, the bottom one always; grid lines
        // at every division.
        int labelled = -lh;
        // With lh 16, a height of 100 and ten divisions, the lines are 10 pixels apart and the
        // numbers stand at 0, 20, 40, 60, 80 and 100; 90 is passed over because it would run into
        // the bottom one.
        for (int i = 0; i <= divisions; ++i) {
            double value = yHigh - (yHigh - yLow) * i / divisions;
            int y = top + int(std::lround(double(height) * i / divisions));
            if (i == divisions || (y - labelled >= lh && bottom - y >= lh)) {
                drawAxisNumber(dc, left - cw / 2, y - lh / 2, logY ? value : snapTickToZero(value, yHigh - yLow),
                               AXIS_NUMBER_PADDED | (logY ? AXIS_NUMBER_POWER : 0));
                labelled = y;
            }
            // The bottom edge needs no grid line, the frame is drawn there later.
            if (i == divisions) continue;
            dc->moveTo(left, y);
            dc->lineTo(ticksOnly ? left + lh / 2 : right, y);
        }
        // X: the view's times in the chosen unit.
        double unit = p->timeScale > 0 ? p->timeScale : 1;
        double from = (viewStart + p->runRange.low) * unit, to = (viewStart + W + p->runRange.low) * unit;
        double step = 1, first = 0;
        int ticks = axisTickSpacing(from, to, width, p->xDivisions, 0, &step, &first, cw);
        for (int i = 0; i <= ticks && step > 0; ++i) {
            double value = from + first + i * step;
            // The small allowance keeps a last tick that rounding has put just past the end.
            if (value > to + step * 1e-9) break;
            int x = left + int(std::lround((value - from) / (to - from) * width));
            drawNumberText(dc, x, bottom + lh / 5, snapTickToZero(value, to - from), AXIS_NUMBER_CENTRE);
            dc->moveTo(x, ticksOnly ? bottom - lh / 3 : top);
            dc->lineTo(x, bottom);
        }
    }
    if (p->xLabel[0]) {
        int w = textWidth(dc, p->xLabel);
        dc->textOut(left + (width - w) / 2, bottom + 5 * lh / 4, p->xLabel, int(std::strlen(p->xLabel)));
    }
    if (p->yLabel[0]) dc->textOut(rect.left + cw / 4, top + height / 2 - lh / 2, p->yLabel, 1);

    // Traces: sample r of the ring (oldest first) lies at B + r x spacing.
    const double spacing = sampleSpacing(block, p);
    // The kept time's start, rounded to a whole sample. It has to round as scrollStripChart does
    // for ringStart, or every sample would be drawn at the wrong time.
    const double buffered = std::floor(p->stripBufferOffset / spacing + 0.5) * spacing;
    const double now = std::clamp(simSettings.currentTime, p->runRange.low, p->runRange.high) - p->runRange.low;
    const int lineType = (p->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6;
    auto yOf = [&](double v) {
        // Zero and negative values have no logarithm and are drawn on the bottom edge; the clamp
        // below likewise holds values out of range at the nearer edge.
        if (logY) v = v > 0 ? std::log10(v) : yLow;
        v = std::clamp(v, yLow, yHigh);
        return bottom - int(std::lround((v - yLow) * height / (yHigh - yLow)));
    };
    const int traces = std::min<int>(int(block->inputs.count), 8);
    for (int i = 0; i < traces; ++i) {
        const DList &d = p->traces[i].samples;
        if (!d.values || d.count == 0 || d.capacity == 0) continue;
        // Samples due by now, the one at time 0 included: at 2.0 with a spacing of 0.1 that is 21.
        // More than the capacity means the ring has wrapped and all its slots are in use.
        double written = std::floor(now / spacing + 0.5) + 1;
        unsigned n = written > d.capacity ? d.capacity : d.count;
        // Only samples taken up to now: past the newest the ring still holds
        // those of one buffer length before, and the oldest give way to them.
        // A paint between the clock's step and the chart's own sees the
        // ring one sample short: its last write tells.
        long long newestSample = std::llround(now / spacing);
        const long long capacity = d.capacity;
        // How far the ring's write position lags the clock, modulo the capacity. With capacity 100
        // and newest sample 250, a count of 51 gives 0, while 50 gives 1 and the newest becomes
        // 249. The second remainder is needed because the first can be negative.
        long long behind = ((newestSample - (long long)(d.count) + 1) % capacity + capacity) % capacity;
        if (behind == 1) --newestSample;
        const double newest = double(newestSample) * spacing;
        const double oldest = newest - (double(d.capacity) - 1) * spacing;
        COLORREF colour = getTraceColor(p, i);
        Pen pen(dc, tn::ui::PS_SOLID, colour);
        TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_SOLID, colour, 0);
        TnGdiObject oldBrush = dc->selectObject(brush);
        // With 1000 samples and 30 markers every 33rd sample is marked. The loop counts from the
        // ring's start and not from the view's, so moving the view alone leaves the markers on the
        // same samples.
        int markEvery = p->markerCount > 0 ? std::max(1, int(std::lround(double(n) / p->markerCount))) : 0;
        bool started = false;
        int lastY = 0;
        for (unsigned r = 0; r < n; ++r) {
            unsigned k = (p->ringStart + r) % d.capacity;
            double t = buffered + r * spacing;
            if (t > newest + spacing / 2) break;
            // These slots have already been written over by newer samples. With capacity 100, the
            // ring starting at sample 0 and the newest being 110, the oldest kept is 11, and slots
            // 0 to 10 hold samples 100 to 110.
            if (t < oldest - spacing / 2) continue;
            int x = left + int(std::lround((t - viewStart) * scale));
            if (x < left) continue;
            // Time rises with r, so nothing further on can be visible.
            if (x > right) break;
            int y = yOf(d.values[k]);
            if (!started || lineType == PLOT_POINTS) {
                if (lineType == PLOT_POINTS) dc->setPixel(x, y, colour);
                dc->moveTo(x, y);
                started = true;
            } else if (lineType == PLOT_STEPS) {
                // Holds the previous value up to this sample's time, then jumps to the new one.
                dc->lineTo(x, lastY);
                dc->lineTo(x, y);
            } else if (lineType == PLOT_LINES) {
                dc->lineTo(x, y);
            }
            if ((p->plotFlags & PLOT_MARKERS) && markEvery && r % unsigned(markEvery) == 0)
                drawMarker(dc, x, y, traceMarkerCode(p, i));
            lastY = y;
        }
        // The brush must be out of the context before it is deleted.
        dc->selectObject(oldBrush);
        tn::ui::deleteGdiObject(brush);
    }

    // Legend and frame.
    if (height > 5 * lh) {
        int n = 0;
        for (int i = 0; i < traces; ++i) {
            const char *label = p->traces[i].label;
            if (!label[0]) continue;
            int y = top + n * lh + lh / 2;
            int x = left + 2 * cw;
            Pen pen(dc, tn::ui::PS_SOLID, getTraceColor(p, i));
            dc->moveTo(x, y);
            dc->lineTo(x + 4 * cw, y);
            // The length is bounded by the array, so a label that fills it without a terminating
            // null is not read past its end.
            dc->textOut(x + 5 * cw, y - lh / 2, label, int(strnlen(label, sizeof p->traces[i].label)));
            ++n;
        }
    }
    {
        Pen frame(dc, tn::ui::PS_SOLID, fg);
        dc->moveTo(left, top);
        dc->lineTo(right, top);
        dc->lineTo(right, bottom);
        dc->lineTo(left, bottom);
        dc->lineTo(left, top);
    }
    // The readout: the cursor's time and value, clamped to the plot area.
    if (!printing && (p->plotFlags & PLOT_READ_COORDINATES)) {
        int cx = std::clamp(p->cursorPoint.x, 0, width), cy = std::clamp(p->cursorPoint.y, 0, height);
        // The inverse of the mapping used for the traces, so the readout agrees with the drawn
        // curve to within a pixel.
        p->readoutX = (viewStart + cx / scale + p->runRange.low) * (p->timeScale > 0 ? p->timeScale : 1);
        double yv = yLow + (height - cy) * (yHigh - yLow) / height;
        // On a logarithmic axis yv is still an exponent here: 2 reads as 40 in decibels and as 100
        // otherwise.
        if (p->viewFlags & PLOT_VIEW_DECIBEL)
            yv *= 20;
        else if (logY)
            yv = std::pow(10.0, yv);
        p->readoutY = yv;
        {
            Pen cross(dc, tn::ui::PS_SOLID, fg);
            dc->moveTo(left + cx, top);
            dc->lineTo(left + cx, bottom);
            dc->moveTo(left, top + cy);
            dc->lineTo(right, top + cy);
        }
        char text[96];
        std::snprintf(text, sizeof text, "X= %#6.4g  Y= %#6.4g", p->readoutX, p->readoutY);
        dc->setBkMode(tn::ui::OPAQUE);
        uint32_t oldBk = dc->setBkColor(kStripReadout);
        dc->textOut(left, rect.bottom - lh, text, int(std::strlen(text)));
        dc->setBkColor(oldBk);
    }
    dc->setTextColor(oldText);
    dc->setBkMode(bkMode);
}

} // namespace

// Pixels needed when the visible time fills width. With whole set the span is limited to the
// buffer's time, without it the full run counts unless PLOT_AXIS_FREQUENCY is set. For width 500,
// visible time 10, buffer 30, run 100 and charWidth 8 that gives 1516 and 5016, the last 16 being
// a margin added when the run is longer than the view.
double stripChartTimeWidth(const PlotRecord *p, int width, bool whole, int charWidth) {
    double run = runLength(p);
    double span = (whole || (p->axisFlags & PLOT_AXIS_FREQUENCY)) ? std::min(run, p->stripBufferTime) : run;
    const double W = p->stripVisibleTime;
    double pixels = W > 0 ? width * span / W : span;
    if (run > W) pixels += 2 * charWidth;
    return pixels;
}

int stripChartColumn(const PlotRecord *p, double time) {
    return int(time * p->xBounds.scale);
}

double stripChartTimeAt(const PlotRecord *p, int column) {
    return p->xBounds.scale != 0 ? column / p->xBounds.scale : 0;
}

// Moves the view on once t reaches its right edge, and returns 1 if it did. The view jumps by two
// thirds of its width, so a third of the old picture stays and the chart need not move at each
// sample.
int scrollStripChart(Node *block, double t, int charWidth) {
    PlotRecord *p = stripOf(block);
    if (!p) return 0;
    const double W = p->stripVisibleTime, T = p->stripBufferTime;
    double &V = p->stripViewTime, &B = p->stripBufferOffset;
    if (W <= 0 || t < V + B + W) return 0;
    const double s = W * 0.6666666;
    const double c = stripChartTimeAt(p, 2 * charWidth);
    if (t <= c + B + T) {
        // With W 10 and T 30, V goes from 0 to 6.67 at t = 10, then to 13.33 and 20, where the
        // view ends at the buffer's end, give or take the margin c.
        V = std::max(0.0, std::min(t - W + s, T - W + c));
    } else {
        // The rings move on: the oldest samples give way.
        double moved = std::min(t - T + s, runLength(p) - T);
        double spacing = sampleSpacing(block, p);
        int first = std::clamp(p->readoutTrace, 0, 7);
        unsigned capacity = p->traces[first].samples.capacity;
        // B never goes back and stops where the buffer reaches the end of the run; V stays as it
        // is, since it counts from B.
        B = std::max(B, moved);
        // The oldest sample kept is the one taken at B.
        if (capacity) p->ringStart = unsigned(uint64_t(B / spacing + 0.5) % capacity);
    }
    int target = std::min(p->stripScroll[3], stripChartColumn(p, V));
    // The position only moves forward here.
    if (target > p->stripScroll[2]) p->stripScroll[2] = std::max(target, 0);
    p->stripScroll[4] = stripChartColumn(p, B);
    return 1;
}

int layoutStripChart(Node *block, bool keepRatio, int plotWidth, int charWidth, int *needed, int *whole) {
    PlotRecord *p = stripOf(block);
    if (!p) return 0;
    plotWidth = std::max(plotWidth, 1);
    // Read before the range is replaced below, as keepRatio needs the old proportion: 300 of 1000
    // becomes 150 when the new range is 500.
    double position = p->stripScroll[3] > 0 ? double(p->stripScroll[2]) / p->stripScroll[3] : 0;
    double neededWidth = stripChartTimeWidth(p, plotWidth, true, charWidth);
    double wholeWidth = stripChartTimeWidth(p, plotWidth, false, charWidth);
    if (neededWidth > kWidestScroll || wholeWidth >= 2147483647.0) {
        // The flag limits the message to one showing while layouts keep failing; a layout that
        // succeeds clears it.
        if (!(block->flags & NF_ERROR)) {
            block->flags |= NF_ERROR;
            mBox(MB_OK | MB_ICONEXCLAMATION, "%s", kStripChartOverflow);
        }
        return 0;
    }
    // Never narrower than the plot, which keeps the scroll range from going negative.
    int need = std::max(int(neededWidth), plotWidth);
    int all = std::max(int(wholeWidth), plotWidth);
    if (needed) *needed = need;
    if (whole) *whole = all;
    // The X scale: W across the plot width.
    AxisBounds span{0, runLength(p) > 0 ? runLength(p) : 1, 1};
    // Takes off the margin that stripChartTimeWidth added, so that only the run's own time is
    // scaled: 5000 pixels for a run of 100 make 50 columns per unit of time.
    setAxisScale(&span, std::max(all - (runLength(p) > p->stripVisibleTime ? 2 * charWidth : 0), 1), 0, 0);
    p->xBounds.scale = span.scale;
    int range = need - plotWidth;
    p->stripScroll[3] = range;
    p->stripScroll[2] = keepRatio ? int(position * range) : std::clamp(p->stripScroll[2], 0, range);
    // The furthest column the buffer's start can reach, matching the limit on B in
    // scrollStripChart.
    p->stripScroll[5] = std::max(0, stripChartColumn(p, runLength(p) - p->stripBufferTime));
    p->stripScroll[4] = std::min(p->stripScroll[4], p->stripScroll[5]);
    block->flags &= uint8_t(~NF_ERROR);
    return 1;
}

int stripChartStrips(const PlotRecord *p) {
    double span = std::min(p->stripBufferTime, runLength(p));
    if (p->stripVisibleTime <= 0 || span <= 0) return 1;
    // The small deduction keeps rounding from adding a strip: 30 over 10 gives 3, while 31 over 10
    // gives 4.
    return std::max(1, int(std::ceil(span / p->stripVisibleTime - 1e-9)));
}

int stripChartPrintPages(const PlotRecord *p) {
    int strips = stripChartStrips(p);
    int perPage = std::min(strips, 4);
    // Rounds up: nine strips at four to a page take three pages.
    return (strips + perPage - 1) / perPage;
}

void paintStripChart(DrawContext *dc, Node *block, const RECT *rect, int mode) {
    PlotRecord *p = stripOf(block);
    if (!p || !dc || !rect) return;
    const bool printing = mode == 1;
    // A block in error shows only its background on screen, without another try at the layout.
    if ((block->flags & NF_ERROR) && !printing) {
        fillBlockBackground(dc, block, rect);
        return;
    }
    tn::ui::TextMetrics tm = dc->textMetrics();
    const int cw = std::max(tm.averageCharWidth, 1);
    if (!printing) {
        int width = rect->right - rect->left;
        // The plot area's width as drawStrip lays it out, near enough for the scale.
        if (!layoutStripChart(block, false, std::max(1, width - 8 * cw), cw, nullptr, nullptr)) {
            if (isSimulationActive()) stopSimulation(2);
            fillBlockBackground(dc, block, rect);
            return;
        }
        drawStrip(dc, block, p, *rect, p->stripBufferOffset + p->stripViewTime, false);
        p->stripRedraw = 0;
        return;
    }
    // Printing: the kept time in strips of W, up to four stacked on each
    // page; the page being printed shows its own four.
    int strips = stripChartStrips(p);
    int perPage = std::min(strips, 4);
    int band = (rect->bottom - rect->top) / perPage;
    double span = std::min(p->stripBufferTime, runLength(p));
    int first = std::clamp(getPrintedPlotPage(), 0, stripChartPrintPages(p) - 1) * perPage;
    for (int k = first; k < std::min(strips, first + perPage); ++k) {
        int slot = k - first;
        RECT r{rect->left, rect->top + slot * band, rect->right - cw, rect->top + (slot + 1) * band};
        // Strips start at equal parts of the span but are each W wide, so they overlap when W does
        // not divide it: a span of 25 with W 10 gives starts at 0, 8.33 and 16.67.
        drawStrip(dc, block, p, r, p->stripBufferOffset + k * span / strips, slot == 0);
    }
    p->stripRedraw = 2;
}
