#include "tarnis32/displays/plot_painter.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/displays/axis_painting.h"
#include "tarnis32/displays/plot_mouse.h"
#include "tarnis32/displays/sample_extremes.h"
#include "tarnis32/displays/strip_chart.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/sim_settings.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using tn::ui::DrawContext;

namespace {

constexpr COLORREF kPlotBackground = 0xFFFFFF;
constexpr COLORREF kPlotForeground = 0x000000;
constexpr COLORREF kReadoutBackground = 0xFFFF00;
constexpr COLORREF kHighlight = 0x00FFFF; // marked root-locus runs

PlotRecord *plotOf(Node *block) {
    if (!block || block->kind != KIND_PLOT) return nullptr;
    return static_cast<PlotRecord *>(block->typeRecord);
}

// One axis in drawing units: decades on a logarithmic axis.
struct Axis {
    double low = 0, high = 1;
    bool log = false;
    double span() const { return high - low; }
};

Axis axisOf(const AxisBounds &b, bool logarithmic) {
    Axis a;
    a.log = logarithmic;
    if (logarithmic) {
        a.high = b.high > 0 ? std::ceil(std::log10(b.high)) : 0;
        a.low = a.high - countDecades(&b);
    } else {
        a.low = b.low, a.high = b.high;
    }
    return a;
}

// An owned pen selected for the scope of one drawing step.
struct ScopedPen {
    ScopedPen(DrawContext *dc, int style, int width, COLORREF colour) : dc(dc) {
        pen = tn::ui::createPen(style, width, colour);
        old = dc->selectObject(pen);
    }
    ~ScopedPen() {
        dc->selectObject(old);
        tn::ui::deleteGdiObject(pen);
    }
    DrawContext *dc;
    TnGdiObject pen, old;
};

struct ScopedBrush {
    ScopedBrush(DrawContext *dc, COLORREF colour) : dc(dc) {
        brush = tn::ui::createBrush(tn::ui::BS_SOLID, colour, 0);
        old = dc->selectObject(brush);
    }
    ~ScopedBrush() {
        dc->selectObject(old);
        tn::ui::deleteGdiObject(brush);
    }
    DrawContext *dc;
    TnGdiObject brush, old;
};

struct Layout {
    int left, top, right, bottom; // the plot area
    int bandHeight;
    int bands;
    int lineHeight, charWidth;
};

// The last point drawn by plotLineTo: skipped when nothing new would show.
struct LineCache {
    bool has = false;
    int x = 0, y = 0;
    COLORREF colour = 0;
};

void plotLineTo(DrawContext *dc, int lineType, COLORREF colour, int x, int y, int previousY, LineCache &cache) {
    if (cache.has && cache.x == x && cache.y == y && cache.colour == colour) return;
    switch (lineType) {
    case PLOT_LINES: dc->lineTo(x, y); break;
    case PLOT_POINTS: dc->setPixel(x, y, colour); break;
    case PLOT_STEPS:
        dc->lineTo(x, previousY);
        dc->lineTo(x, y);
        break;
    default: break;
    }
    cache.has = true, cache.x = x, cache.y = y, cache.colour = colour;
}

bool isXTrace(const PlotRecord *p, int i) {
    if (!(p->plotFlags & PLOT_XY)) return false;
    if (p->viewFlags & PLOT_VIEW_XY_PAIRS) return i % 2 == 0;
    return i == p->xTrace;
}

COLORREF foregroundOf(const PlotRecord *p) { return p->colorOverride ? p->foreground : kPlotForeground; }
COLORREF backgroundOf(const PlotRecord *p) { return p->colorOverride ? p->background : kPlotBackground; }

void drawXAxis(DrawContext *dc, PlotRecord *p, const Layout &L, const Axis &x, bool indexAxis) {
    p->plotFlags |= PLOT_LAID_OUT;
    const bool ticksOnly = p->plotFlags & PLOT_TICKS_ONLY;
    const COLORREF fg = foregroundOf(p);
    const char *label = p->xLabel;
    if ((p->plotFlags & PLOT_XY) && !(p->viewFlags & PLOT_VIEW_XY_PAIRS) && p->xTrace >= 0 && p->xTrace < 8)
        label = p->traces[int(p->xTrace)].label;
    int width = L.right - L.left;
    if (label && *label) {
        int w = int(std::strlen(label)) * L.charWidth;
        dc->textOut(L.left + (width - w) / 2, L.bottom + 5 * L.lineHeight / 4, label, int(std::strlen(label)));
    }
    ScopedPen pen(dc, ticksOnly ? tn::ui::PS_SOLID : tn::ui::PS_DOT, 1, fg);
    const double timeScale = indexAxis || (p->plotFlags & PLOT_XY) || x.log ? 1.0 : (p->timeScale > 0 ? p->timeScale : 1.0);
    double low = x.low * timeScale, high = x.high * timeScale;
    double span = high - low;
    if (!(span > 0) || !std::isfinite(span) || width <= 0) {
        drawNumberText(dc, L.right - 4 * L.charWidth, L.bottom + L.lineHeight / 5, high, 0);
        return;
    }
    double step = 1, first = 0;
    int ticks;
    if (x.log) {
        ticks = int(std::lround(span));
    } else {
        int fixed = (p->viewFlags & PLOT_VIEW_FIXED_TICKS) ? p->xDivisions : 0;
        ticks = axisTickSpacing(low, high, width, fixed, 0, &step, &first, L.charWidth);
    }
    const bool fixed = p->viewFlags & PLOT_VIEW_FIXED_TICKS;
    const int labelY = L.bottom + L.lineHeight / 5;
    const int flags = x.log ? AXIS_NUMBER_POWER : 0;
    int lastEnd = -1 << 30;
    for (int i = 0; i <= ticks; ++i) {
        double v = snapTickToZero(low + first + i * step, span);
        int px = L.left + int(std::lround((v - low) * width / span));
        if (px < L.left - 1 || px > L.right + 1) continue;
        if (x.log && i > 0) {
            double decade = double(width) / span;
            for (int j = 2; j <= 9; ++j) {
                int mx = px - int(std::lround((1 - std::log10(j)) * decade));
                if (mx <= L.left) continue;
                dc->moveTo(mx, ticksOnly ? L.bottom - L.lineHeight / 6 : L.top);
                dc->lineTo(mx, L.bottom);
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "%s", floatToString(v));
        int w = textWidth(dc, text) + (x.log ? textWidth(dc, "10") : 0);
        bool room = px - w / 2 > lastEnd + L.charWidth || fixed || i == 0;
        if (!room) continue;
        if (i > 0 && px < L.right) {
            dc->moveTo(px, ticksOnly ? L.bottom - L.lineHeight / 3 : L.top);
            dc->lineTo(px, L.bottom);
        }
        if (x.log)
            drawAxisNumber(dc, px - w / 2, labelY, v, flags);
        else
            drawNumberText(dc, px, labelY, v, AXIS_NUMBER_CENTRE);
        lastEnd = px + w / 2;
    }
}

void drawYAxis(DrawContext *dc, PlotRecord *p, const Layout &L, const Axis &y, int band, int traceCount) {
    p->plotFlags |= PLOT_LAID_OUT;
    const bool ticksOnly = p->plotFlags & PLOT_TICKS_ONLY;
    const bool decibel = p->viewFlags & PLOT_VIEW_DECIBEL;
    const bool spectrum = p->axisFlags & PLOT_AXIS_FREQUENCY;
    const COLORREF fg = foregroundOf(p);
    const int top = L.top + band * L.bandHeight, bottom = top + L.bandHeight;
    if (p->yLabel[0]) {
        // Reading upwards, centred on the band; the font in use comes back.
        const QFont font = dc->font();
        const TnGdiObject fontObject = dc->selectedFont();
        drawTextAt(dc, L.charWidth / 4, (top + bottom) / 2, p->yLabel, 1);
        if (fontObject)
            dc->selectObject(fontObject);
        else
            dc->selectFont(font);
    }
    int flags = AXIS_NUMBER_PADDED;
    if (decibel) flags |= AXIS_NUMBER_DB | (spectrum ? AXIS_NUMBER_POWER_DB : 0);
    else if (y.log) flags |= AXIS_NUMBER_POWER;
    ScopedPen pen(dc, ticksOnly ? tn::ui::PS_SOLID : tn::ui::PS_DOT, 1, fg);
    const double span = y.span();
    const int height = L.bandHeight;
    const bool fixed = p->viewFlags & PLOT_VIEW_FIXED_TICKS;
    if (span > 0 && std::isfinite(span) && height > 0) {
        double step = 1, first = 0;
        int ticks;
        if (decibel) {
            // Half decades: every 10 dB (5 dB of power).
            step = 0.5, first = 0, ticks = int(std::lround(span / step));
        } else if (y.log) {
            ticks = int(std::lround(span));
        } else {
            int fixedCount = fixed ? p->yDivisions : 0;
            ticks = axisTickSpacing(y.low, y.high, height, fixedCount, 3 * L.lineHeight / 2, &step, &first, L.charWidth);
        }
        int lastLabel = 1 << 30;
        for (int i = 0; i <= ticks; ++i) {
            double v = snapTickToZero(y.low + first + i * step, span);
            int py = bottom - int(std::lround((v - y.low) * height / span));
            if (py < top - 1 || py > bottom + 1) continue;
            py = std::clamp(py, top, bottom);
            if (py > top) {
                dc->moveTo(L.left, py);
                dc->lineTo(ticksOnly ? L.left + L.lineHeight / 2 : L.right, py);
            }
            if (y.log && !decibel && i > 0) {
                double decade = double(height) / span;
                for (int j = 2; j <= 9; ++j) {
                    int my = py + int(std::lround((1 - std::log10(j)) * decade));
                    if (my >= bottom) continue;
                    dc->moveTo(L.left, my);
                    dc->lineTo(ticksOnly ? L.left + L.lineHeight / 4 : L.right, my);
                }
            }
            // The top label of a lower band would cover the lowest of the band above.
            bool coveredTop = band > 0 && py <= top;
            if ((lastLabel - py >= L.lineHeight || fixed) && !coveredTop) {
                int ly = py - L.lineHeight / 2;
                if (i == 0 && band > 0) ly -= L.lineHeight / 2;
                drawAxisNumber(dc, L.left - L.charWidth / 2, ly, v, flags);
                lastLabel = py;
            }
        }
    } else {
        drawAxisNumber(dc, L.left - L.charWidth / 2, top, y.high, flags);
    }
    // Legend.
    if (height > 5 * L.lineHeight) {
        int n = 0;
        for (int i = 0; i < traceCount; ++i) {
            const PlotTrace &t = p->traces[i];
            if (!t.label[0] || i % L.bands != band || isXTrace(p, i)) continue;
            int lx = L.left + 2 * (n + 1) * L.charWidth, ly = top + n * L.lineHeight + L.lineHeight / 2;
            {
                ScopedPen tracePen(dc, tn::ui::PS_SOLID, 1, getTraceColor(p, i));
                dc->moveTo(lx, ly);
                dc->lineTo(lx + 4 * L.charWidth, ly);
                if (p->plotFlags & PLOT_MARKERS) drawMarker(dc, lx + 2 * L.charWidth, ly, traceMarkerCode(p, i));
            }
            dc->textOut(lx + 5 * L.charWidth, ly - L.lineHeight / 2, t.label, int(strnlen(t.label, 63)));
            ++n;
        }
    }
    ScopedPen frame(dc, tn::ui::PS_SOLID, 1, fg);
    dc->moveTo(L.left, top);
    dc->lineTo(L.right, top);
    dc->lineTo(L.right, bottom);
    dc->lineTo(L.left, bottom);
    dc->lineTo(L.left, top);
}

struct TraceView {
    double origin;  // X of sample 0
    double spacing; // X between samples
    bool analysis;
    bool triggered; // the plot has an enable tab
};

bool columnsTakenWhole = true;

// A trace's strokes as DrawContext::lineTo draws them (from pixel centre to
// pixel centre, the last point left out), handed to the painter together:
// the pen is set up once for thousands of lines, not once for each.
class LineBatch {
  public:
    LineBatch(DrawContext *dc, bool on) : dc(dc), on(on && dc->painter()) {}
    ~LineBatch() { flush(); }
    void moveTo(int x, int y) {
        if (!on) return dc->moveTo(x, y);
        at = {x, y};
    }
    void lineTo(int x, int y) {
        if (!on) return dc->lineTo(x, y);
        lines.push_back({at, {x, y}});
        at = {x, y};
        if (lines.size() >= kMost) flush();
    }
    void flush() {
        if (lines.empty()) return;
        // The first through the context sets the painter up as it draws.
        dc->moveTo(lines[0].from.x, lines[0].from.y);
        dc->lineTo(lines[0].to.x, lines[0].to.y);
        const tn::ui::DcPoint o = dc->viewportOrigin();
        drawn.clear();
        for (size_t i = 1; i < lines.size(); ++i)
            drawn.emplace_back(lines[i].from.x + o.x + 0.5, lines[i].from.y + o.y + 0.5, lines[i].to.x + o.x + 0.5,
                               lines[i].to.y + o.y + 0.5);
        if (!drawn.empty()) dc->painter()->drawLines(drawn.data(), int(drawn.size()));
        dc->moveTo(at.x, at.y);
        lines.clear();
    }

  private:
    static constexpr size_t kMost = 4096;
    struct Line {
        tn::ui::DcPoint from, to;
    };
    DrawContext *dc;
    bool on;
    tn::ui::DcPoint at{};
    std::vector<Line> lines;
    std::vector<QLineF> drawn;
};

// from: per trace, the samples already drawn (null: a full paint); the
// drawing then goes on from the last of them, in the current over-plot slot.
void drawTraces(DrawContext *dc, PlotRecord *p, const Layout &L, const Axis &x, const Axis &y, int traceCount,
                const TraceView &view, unsigned firstIndex, unsigned endIndex, const unsigned *from = nullptr) {
    const bool xy = p->plotFlags & PLOT_XY;
    const bool retrace = p->viewFlags & PLOT_VIEW_RETRACE;
    const bool over = (p->plotFlags & PLOT_OVERPLOT) && p->overPlotBuffers[0];
    const int lineType = (p->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6;
    const bool markers = p->plotFlags & PLOT_MARKERS;
    const double xSpan = x.span(), ySpan = y.span();
    if (!(xSpan > 0) || !(ySpan > 0) || !std::isfinite(xSpan) || !std::isfinite(ySpan)) return;
    const int width = L.right - L.left, height = L.bandHeight;
    const double xScale = width / xSpan, yScale = height / ySpan;
    for (int i = 0; i < traceCount; ++i) {
        if (isXTrace(p, i)) continue;
        int xSource = xy ? ((p->viewFlags & PLOT_VIEW_XY_PAIRS) ? i - 1 : p->xTrace) : -1;
        const int band = i % L.bands;
        const int bottom = L.top + (band + 1) * height;
        const COLORREF colour = getTraceColor(p, i);
        ScopedPen pen(dc, tn::ui::PS_SOLID, 1, colour);
        ScopedBrush brush(dc, colour);
        int runs = over ? std::max(1, p->overPlotCount) : 1;
        int firstRun = 0;
        if (from && over) {
            firstRun = std::clamp<int>(p->overPlotIndex, 0, runs - 1);
            runs = firstRun + 1;
        }
        for (int run = firstRun; run < runs; ++run) {
            DList samples = over ? p->overPlotBuffers[i][run] : p->traces[i].samples;
            DList xs{};
            if (xSource >= 0) xs = over ? p->overPlotBuffers[xSource][run] : p->traces[xSource].samples;
            unsigned count = samples.values ? samples.count : 0;
            if (xSource >= 0) count = std::min(count, xs.values ? xs.count : 0u);
            unsigned end = xy ? count : std::min(endIndex, count);
            unsigned begin = xy ? 0 : std::min(firstIndex, end);
            const unsigned floor = begin; // a clipped sample's neighbours start here
            if (from && from[i] > 1) begin = std::max(begin, std::min(from[i] - 1, end));
            if (from && end <= from[i]) continue; // nothing new
            LineCache cache;
            bool started = false;
            int lastSweep = 0, previousY = 0;
            int markerSpacing = 1;
            if (markers && p->markerCount > 0) {
                double per;
                if (view.triggered && p->triggerInterval > 0)
                    per = (p->xBounds.high - view.origin) / (p->markerCount * p->triggerInterval);
                else if (p->axisFlags & PLOT_AXIS_INDEX)
                    per = double(count) / p->markerCount;
                else
                    per = ((simSettings.endTime - simSettings.startTime) / (view.spacing > 0 ? view.spacing : 1) + 1.5) /
                          p->markerCount;
                markerSpacing = std::max(1, std::isfinite(per) ? int(std::lround(per)) : 1);
            }
            // Analysis plots drawn as XY mark where each run starts and the
            // runs the add-on marked.
            const bool analysisXY = view.analysis && xSource >= 0;
            // Connecting lines of many samples in one pixel column are drawn
            // as the column's span: the picture is the same, the strokes few.
            struct Column {
                bool open = false;
                int x = 0, first = 0, low = 0, high = 0, last = 0;
            } column;
            const bool collapse = lineType == PLOT_LINES;
            // Lines alone (no markers, points or steps drawn between them)
            // go to the painter together.
            LineBatch strokes(dc, columnsTakenWhole && collapse && !markers && !analysisXY);
            auto flush = [&] {
                if (!column.open) return;
                strokes.lineTo(column.x, column.first);
                if (column.low != column.high) {
                    strokes.lineTo(column.x, column.low);
                    strokes.lineTo(column.x, column.high);
                }
                strokes.lineTo(column.x, column.last);
                column.open = false;
            };
            // A time trace's samples in an open column, inside the Y axis,
            // change only the column's span: found by where the column ends
            // (X grows with the index) and taken in one pass, the pixels
            // worked out for the extremes and the last one alone.
            const bool bulk = columnsTakenWhole && collapse && !markers && xSource < 0 && !retrace && !x.log && !y.log &&
                              view.spacing > 0 && xScale > 0;
            auto columnOf = [&](unsigned n) {
                double xv = std::clamp(view.origin + n * view.spacing, x.low, x.high);
                return L.left + int(std::lround((xv - x.low) * xScale));
            };
            auto rowOf = [&](double v) { return bottom - int(std::lround((v - y.low) * yScale)); };
            // The first sample from k on in a column right of the open one:
            // where the columns' pixel edge says, checked on both sides (the
            // same pixels as columnOf), else searched for.
            auto columnEnd = [&](unsigned k) {
                const double guess =
                    std::ceil(((column.x - L.left + 0.5) / xScale + x.low - view.origin) / view.spacing);
                if (guess > double(k) && guess <= double(end)) {
                    const unsigned g = unsigned(guess);
                    if (columnOf(g - 1) == column.x && (g == end || columnOf(g) != column.x)) return g;
                }
                unsigned same = k, step = 1;
                while (same + step < end && columnOf(same + step) == column.x) {
                    same += step;
                    step *= 2;
                }
                unsigned other = std::min(same + step, end);
                while (other - same > 1) {
                    unsigned middle = same + (other - same) / 2;
                    (columnOf(middle) == column.x ? same : other) = middle;
                }
                return other;
            };
            for (unsigned k = begin; k < end; ++k) {
                if (bulk && started && column.open && columnOf(k) == column.x) {
                    const unsigned other = columnEnd(k);
                    const double *values = samples.values;
                    unsigned j = k;
                    double low = values[k], high = low;
                    // Mostly every sample of the column lies inside the axis:
                    // taken in one scan, else sample by sample up to the first
                    // that does not.
                    if (tn::displays::sampleExtremesInside(values, k, other, y.low, y.high, &low, &high)) j = other;
                    for (; j < other; ++j) {
                        double v = values[j];
                        if (!(v >= y.low && v <= y.high)) break;
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                    if (j > k) {
                        column.low = std::min(column.low, rowOf(high));
                        column.high = std::max(column.high, rowOf(low));
                        column.last = rowOf(samples.values[j - 1]);
                        k = j - 1;
                        continue;
                    }
                }
                double xv = xSource >= 0 ? xs.values[k] : view.origin + k * view.spacing;
                double yv = samples.values[k];
                // Samples that are no numbers never become coordinates.
                if (!std::isfinite(xv) || !std::isfinite(yv)) {
                    flush();
                    started = false;
                    continue;
                }
                if (x.log && !view.analysis) xv = xv > 0 ? std::log10(xv) : x.low;
                int sweep = 0;
                if (retrace && p->retraceInterval > 0) {
                    double d = (xv - p->retraceStart) * 1.00000000001;
                    sweep = int(d / p->retraceInterval);
                    xv = std::fmod(d, p->retraceInterval);
                }
                if (y.log) yv = yv > 0 ? std::log10(yv) : y.low;
                // A sample beyond the Y axis is drawn where its segment to a
                // neighbour inside the axis crosses it.
                if ((yv > y.high || yv < y.low) && xSource < 0 && !retrace) {
                    const double bound = yv > y.high ? y.high : y.low;
                    auto axisValue = [&](unsigned n, double *out) {
                        double v = samples.values[n];
                        if (!std::isfinite(v)) return false;
                        *out = y.log ? (v > 0 ? std::log10(v) : y.low) : v;
                        return *out >= y.low && *out <= y.high;
                    };
                    double neighbour;
                    if (k > floor && axisValue(k - 1, &neighbour))
                        xv -= (yv - bound) / (yv - neighbour) * view.spacing;
                    else if (k + 1 < end && axisValue(k + 1, &neighbour))
                        xv += (yv - bound) / (yv - neighbour) * view.spacing;
                    yv = bound;
                }
                xv = std::clamp(xv, x.low, x.high);
                yv = std::clamp(yv, y.low, y.high);
                int px = L.left + int(std::lround((xv - x.low) * xScale));
                int py = bottom - int(std::lround((yv - y.low) * yScale));
                const bool marked = markers && k % unsigned(markerSpacing) == 0;
                if (analysisXY && k == floor) drawMarker(dc, px, py, 2);
                if (analysisXY && !from && k + 1 == end && p->rootLocus && p->rootLocus->markedIndices) {
                    for (int m = 0; m < p->rootLocus->markedCount; ++m)
                        if (p->rootLocus->markedIndices[m] == run + 1) {
                            ScopedPen highlight(dc, tn::ui::PS_SOLID, 2, kHighlight);
                            drawMarker(dc, px, py, 1);
                            break;
                        }
                    dc->moveTo(px, py);
                }
                if (!started) {
                    strokes.moveTo(px, py);
                    if (lineType == PLOT_POINTS) dc->setPixel(px, py, colour);
                    started = true;
                    lastSweep = sweep;
                    previousY = py;
                    if (marked) drawMarker(dc, px, py, traceMarkerCode(p, i));
                    continue;
                }
                if (sweep > lastSweep) {
                    flush();
                    if (lineType != PLOT_POINTS && lineType != PLOT_NO_LINE) strokes.lineTo(L.right, py);
                    strokes.moveTo(L.left, py);
                    cache.has = false;
                    lastSweep = sweep;
                }
                if (collapse && !marked) {
                    if (column.open && column.x == px) {
                        column.low = std::min(column.low, py);
                        column.high = std::max(column.high, py);
                        column.last = py;
                        continue;
                    }
                    flush();
                    column.open = true;
                    column.x = px, column.first = column.low = column.high = column.last = py;
                    previousY = py;
                    continue;
                }
                flush();
                plotLineTo(dc, lineType, colour, px, py, previousY, cache);
                previousY = py;
                if (marked) {
                    drawMarker(dc, px, py, traceMarkerCode(p, i));
                    cache.has = false;
                }
            }
            flush();
        }
    }
}

double clampedIndex(double v, unsigned count) {
    if (!(v > 0)) return 0;
    return std::min(v, double(count));
}

int traceCountOf(Node *block, const PlotRecord *p) {
    if (p->axisFlags & PLOT_AXIS_ANALYSIS) return 2;
    return std::min<int>(int(block->inputs.count), 8);
}

Layout layOut(DrawContext *dc, PlotRecord *p, const RECT *rect, const Axis &x, const Axis &y, bool printing) {
    Layout L{};
    tn::ui::TextMetrics tm = dc->textMetrics();
    L.lineHeight = std::max(tm.height, 1);
    L.charWidth = std::max(tm.averageCharWidth, 1);
    // The right margin leaves room for half of the last X label.
    double step = 1, first = 0;
    int width = rect->right - rect->left;
    int ticks = axisTickSpacing(x.low, x.high, width, 0, 0, &step, &first, L.charWidth);
    int lastWidth = textWidth(dc, floatToString(x.low + first + ticks * step));
    int rightMargin = std::max(2 * L.charWidth, lastWidth / 2);
    RECT r = *rect;
    if (printing || appServices().isDisplayMode()) drawTitleLine(dc, &r, p->title[0] ? p->title : "Plot", 1);
    drawTitleLine(dc, &r, p->subtitle, 1);
    if (r.top == rect->top) r.top += L.lineHeight / 2;
    int bottom = rect->bottom - 5 * L.lineHeight / 2;
    L.bands = p->subPlotCount + 1;
    L.bandHeight = std::max(1, (bottom - r.top) / L.bands);
    int yLabelRoom = p->yLabel[0] ? L.lineHeight : 0;
    int fixedY = (p->viewFlags & PLOT_VIEW_FIXED_TICKS) ? p->yDivisions : 0;
    bool yDecades = y.log || (p->viewFlags & PLOT_VIEW_DECIBEL);
    int labels = measureAxisLabels(dc, y.low, y.high, yDecades && !(p->viewFlags & PLOT_VIEW_DECIBEL), fixedY, L.bandHeight);
    if (p->viewFlags & PLOT_VIEW_DECIBEL) {
        // Half-decade ticks in decibels: the widest of their texts.
        const double factor = (p->axisFlags & PLOT_AXIS_FREQUENCY) ? 10 : 20;
        int decimals = 0, ticks = int(std::lround(std::max(0.0, y.span()) / 0.5));
        for (int i = 0; i <= std::min(ticks, 1000); ++i)
            decimals = std::max(decimals, countDecimals(floatToString((y.low + 0.5 * i) * factor)));
        setAxisLabelDecimals(decimals);
        labels = 0;
        for (int i = 0; i <= std::min(ticks, 1000); ++i)
            labels = std::max(labels, textWidth(dc, formatTickLabel((y.low + 0.5 * i) * factor)));
    }
    L.left = rect->left + labels + L.charWidth + yLabelRoom;
    L.right = rect->right - rightMargin;
    if (L.right <= L.left) L.right = L.left + 1;
    L.top = r.top;
    L.bottom = r.top + L.bandHeight * L.bands;
    setAxisScale(&p->xBounds, L.right - L.left, p->axisFlags & PLOT_AXIS_LOG_X, 0);
    setAxisScale(&p->yBounds, L.bandHeight, yDecades, 1);
    p->plotArea[0] = L.left, p->plotArea[1] = L.top, p->plotArea[2] = L.right, p->plotArea[3] = L.bottom;
    return L;
}

} // namespace

const char *plotReadoutText(const PlotRecord *p, int mode) {
    static char text[200];
    if (mode == 4 && (p->miscFlags & PLOT_MISC_RETAIN))
        std::snprintf(text, sizeof text, "X=%.8g  Y=%8.8g X-X0=%.8g Y-Y0=%.8g", p->readoutX, p->readoutY,
                      p->readoutX - p->readoutX0, p->readoutY - p->readoutY0);
    else
        std::snprintf(text, sizeof text, "X=%.8g  Y= %8.8g", p->readoutX, p->readoutY);
    return text;
}

void trackPlotCursor(Node *block, int mode) {
    PlotRecord *p = plotOf(block);
    if (!p || mode < 4 || mode > 7) return;
    if (mode == 7) {
        p->plotFlags &= uint8_t(~PLOT_READ_COORDINATES);
        return;
    }
    const int width = p->plotArea[2] - p->plotArea[0];
    const int bands = p->subPlotCount + 1;
    const int bandHeight = std::max(1, (p->plotArea[3] - p->plotArea[1]) / bands);
    const bool decibel = p->viewFlags & PLOT_VIEW_DECIBEL;
    Axis x = axisOf(p->xBounds, p->axisFlags & PLOT_AXIS_LOG_X);
    Axis y = axisOf(p->yBounds, (p->axisFlags & PLOT_AXIS_LOG_Y) || decibel);
    int cx = std::clamp(p->cursorPoint.x, 0, std::max(width, 0));
    int band = std::clamp(p->cursorPoint.y / bandHeight, 0, bands - 1);
    if (mode == 5) band = std::min<int>(p->cursorSubPlot, bands - 1);
    int cy = std::clamp(p->cursorPoint.y - band * bandHeight, 0, bandHeight);
    double xv = width > 0 ? x.low + cx * x.span() / width : x.low;
    double yv = y.low + (bandHeight - cy) * y.span() / bandHeight;

    if (mode == 4 && (p->miscFlags & PLOT_MISC_SNAP)) {
        const bool xy = p->plotFlags & PLOT_XY;
        double best = INFINITY;
        double snappedX = xv, snappedY = yv;
        for (int i = 0; i < 8; ++i) {
            const DList &t = p->traces[i].samples;
            if (!t.values || !t.count || i % bands != band) continue;
            auto axisY = [&](double v) { return y.log ? (v > 0 ? std::log10(v) : y.low) : v; };
            if (xy) {
                if (i == p->xTrace || p->xTrace < 0 || p->xTrace > 7) continue;
                const DList &xs = p->traces[int(p->xTrace)].samples;
                for (unsigned k = 0; k < std::min(t.count, xs.count); ++k) {
                    double dx = (xs.values[k] - xv) * width / std::max(x.span(), 1e-300);
                    double dy = (axisY(t.values[k]) - yv) * bandHeight / std::max(y.span(), 1e-300);
                    if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, snappedX = xs.values[k], snappedY = axisY(t.values[k]);
                }
            } else {
                double spacing = p->traces[i].sampleSpacing > 0 ? p->traces[i].sampleSpacing : 1;
                double index = std::round((xv - p->runRange.low) / spacing);
                if (index < 0 || index >= t.count) continue;
                double d = std::fabs(axisY(t.values[unsigned(index)]) - yv);
                if (d < best) best = d, snappedY = axisY(t.values[unsigned(index)]), snappedX = xv;
            }
        }
        xv = snappedX, yv = snappedY;
        p->cursorPoint.x = width > 0 && x.span() > 0 ? int(std::lround((xv - x.low) * width / x.span())) : cx;
        p->cursorPoint.y = band * bandHeight + bandHeight - int(std::lround((yv - y.low) * bandHeight / std::max(y.span(), 1e-300)));
    }
    if (x.log) xv = std::pow(10.0, xv);
    if (decibel)
        yv *= (p->axisFlags & PLOT_AXIS_FREQUENCY) ? 10 : 20;
    else if (y.log)
        yv = std::pow(10.0, yv);
    switch (mode) {
    case 6:
        p->anchorPoint = p->cursorPoint;
        p->zoomX.high = xv, p->zoomY.high = yv;
        p->cursorSubPlot = uint8_t(band);
        break;
    case 5:
        p->zoomX.low = xv, p->zoomY.low = yv;
        break;
    default:
        p->cursorSubPlot = uint8_t(band);
        p->readoutX = xv, p->readoutY = yv;
        p->plotFlags |= PLOT_READ_COORDINATES;
        break;
    }
}

namespace {

// What the traces are drawn against: the axes, the sample spacing and the
// drawn index range (unclamped; clamped to each call's sample count).
struct PlotFrame {
    Axis x, y;
    TraceView view{};
    double firstIndex = 0, endIndex = 0;
    bool allIndices = true;
    int traceCount = 0;
    // The spacing follows the sample count (index axis, spectrum, analysis
    // plots on a logarithmic X): new samples move the old ones.
    bool countDependent = false;
    void range(unsigned count, unsigned *first, unsigned *end) const {
        *first = allIndices ? 0 : unsigned(clampedIndex(firstIndex, count));
        *end = allIndices ? count : unsigned(clampedIndex(endIndex, count));
    }
};

int readoutTraceOf(const PlotRecord *p) {
    int readout = (p->plotFlags & PLOT_XY) ? p->xTrace : p->readoutTrace;
    return readout < 0 || readout > 7 ? 0 : readout;
}

unsigned sampleCount(const DList &d) { return d.values ? d.count : 0; }

PlotFrame frameOf(Node *block, const PlotRecord *p) {
    PlotFrame f;
    f.traceCount = traceCountOf(block, p);
    const bool xy = p->plotFlags & PLOT_XY;
    const bool indexAxis = p->axisFlags & PLOT_AXIS_INDEX;
    const int readout = readoutTraceOf(p);
    unsigned count = sampleCount(p->traces[readout].samples);
    f.x = axisOf(p->xBounds, p->axisFlags & PLOT_AXIS_LOG_X);
    f.y = axisOf(p->yBounds, (p->axisFlags & PLOT_AXIS_LOG_Y) || (p->viewFlags & PLOT_VIEW_DECIBEL));
    TraceView &view = f.view;
    view = TraceView{p->runRange.low, p->traces[readout].sampleSpacing, bool(p->axisFlags & PLOT_AXIS_ANALYSIS),
                     block->enableWart != nullptr};
    if (view.spacing == 0) view.spacing = (p->sampleInterval + 1) * simSettings.timeStep;
    if (!xy && (indexAxis || (p->axisFlags & PLOT_AXIS_FREQUENCY))) {
        view.spacing = (p->runRange.high - p->runRange.low) / double(std::max(count, 2u) - 1);
        f.countDependent = true;
    }
    if (view.analysis && f.x.log) {
        double hi = p->runRange.high > 0 ? std::log10(p->runRange.high) : 0;
        double lo = p->runRange.low > 0 ? std::log10(p->runRange.low) : hi - 2;
        view.origin = lo;
        view.spacing = (hi - lo) / double(std::max(count, 2u) - 1);
        f.countDependent = true;
    }
    if (!xy && view.spacing > 0 && !(f.x.log && !view.analysis)) {
        bool retrace = p->viewFlags & PLOT_VIEW_RETRACE;
        double start = retrace ? p->retraceStart : p->xBounds.low;
        double stop = retrace ? p->retraceEnd : p->xBounds.high;
        // An analysis plot's origin and spacing are in decades on a log axis.
        if (view.analysis && f.x.log) {
            start = start > 0 ? std::log10(start) : view.origin;
            stop = stop > 0 ? std::log10(stop) : view.origin + view.spacing * double(count);
        }
        f.allIndices = false;
        f.firstIndex = (start - view.origin) / view.spacing + 0.5;
        f.endIndex = (stop - view.origin) / view.spacing + 1.5;
    }
    return f;
}

// The samples drawn so far of each trace (the current slot when over-plotting).
void countSamples(const PlotRecord *p, unsigned counts[8]) {
    const bool over = (p->plotFlags & PLOT_OVERPLOT) && p->overPlotBuffers[0];
    const int slot = std::clamp<int>(p->overPlotIndex, 0, std::max(1, p->overPlotCount) - 1);
    for (int i = 0; i < 8; ++i) {
        if (over)
            counts[i] = p->overPlotBuffers[i] ? sampleCount(p->overPlotBuffers[i][slot]) : 0;
        else
            counts[i] = sampleCount(p->traces[i].samples);
    }
}

// Background, titles, axes and traces (no readout).
void paintPlotBase(DrawContext *dc, Node *block, PlotRecord *p, const RECT *rect, bool printing, Layout *layout,
                   PlotFrame *frame) {
    const COLORREF fg = foregroundOf(p);
    PlotFrame f = frameOf(block, p);
    unsigned firstIndex, endIndex;
    f.range(sampleCount(p->traces[readoutTraceOf(p)].samples), &firstIndex, &endIndex);
    int bkMode = dc->setBkMode(tn::ui::TRANSPARENT);
    uint32_t oldText = dc->setTextColor(fg);
    RECT fill = *rect;
    if (printing) fill.left += 1, fill.top += 1, fill.right -= 1, fill.bottom -= 1;
    dc->fillRect(fill.left, fill.top, fill.right, fill.bottom, backgroundOf(p));
    Layout L = layOut(dc, p, rect, f.x, f.y, printing);
    drawXAxis(dc, p, L, f.x, p->axisFlags & PLOT_AXIS_INDEX);
    for (int band = 0; band < L.bands; ++band) drawYAxis(dc, p, L, f.y, band, f.traceCount);
    drawTraces(dc, p, L, f.x, f.y, f.traceCount, f.view, firstIndex, endIndex);
    dc->setTextColor(oldText);
    dc->setBkMode(bkMode);
    if (layout) *layout = L;
    if (frame) *frame = f;
}

// The samples after drawn[] against the frame and layout of the picture
// they join; drawn[] then holds the new counts.
void paintPlotSamples(DrawContext *dc, PlotRecord *p, const Layout &L, const PlotFrame &f, unsigned drawn[8]) {
    unsigned firstIndex, endIndex;
    f.range(sampleCount(p->traces[readoutTraceOf(p)].samples), &firstIndex, &endIndex);
    drawTraces(dc, p, L, f.x, f.y, f.traceCount, f.view, firstIndex, endIndex, drawn);
    countSamples(p, drawn);
}

// The readout cross, zoom rectangle and readout text, from the record.
void paintPlotReadout(DrawContext *dc, Node *block, PlotRecord *p, const RECT *rect, int mode, const Layout &L) {
    if (!((p->plotFlags & PLOT_READ_COORDINATES) || (p->miscFlags & PLOT_MISC_RETAIN && mode == 0))) return;
    const COLORREF fg = foregroundOf(p);
    int bkMode = dc->setBkMode(tn::ui::TRANSPARENT);
    uint32_t oldText = dc->setTextColor(fg);
    if (p->plotFlags & PLOT_READ_COORDINATES) {
        int cx = L.left + p->cursorPoint.x, cy = L.top + p->cursorPoint.y;
        ScopedPen cross(dc, tn::ui::PS_SOLID, 1, fg);
        dc->moveTo(cx, L.top);
        dc->lineTo(cx, L.bottom);
        dc->moveTo(L.left, cy);
        dc->lineTo(L.right, cy);
        // A zoom drag shows the rectangle from its anchor.
        if (plotCaptureNode() == block && plotCaptureMode() == 5) {
            int ax = L.left + p->anchorPoint.x, ay = L.top + p->anchorPoint.y;
            ScopedPen dotted(dc, tn::ui::PS_DOT, 1, fg);
            dc->moveTo(ax, ay);
            dc->lineTo(cx, ay);
            dc->lineTo(cx, cy);
            dc->lineTo(ax, cy);
            dc->lineTo(ax, ay);
        }
    }
    const char *text = plotReadoutText(p, mode);
    dc->setBkMode(tn::ui::OPAQUE);
    uint32_t oldBk = dc->setBkColor(kReadoutBackground);
    dc->textOut(rect->left, rect->bottom - L.lineHeight, text, int(std::strlen(text)));
    dc->setBkColor(oldBk);
    dc->setTextColor(oldText);
    dc->setBkMode(bkMode);
}

// The layout a full paint left in the record.
Layout layoutFromRecord(DrawContext *dc, const PlotRecord *p) {
    Layout L{};
    tn::ui::TextMetrics tm = dc->textMetrics();
    L.lineHeight = std::max(tm.height, 1);
    L.charWidth = std::max(tm.averageCharWidth, 1);
    L.left = p->plotArea[0], L.top = p->plotArea[1], L.right = p->plotArea[2], L.bottom = p->plotArea[3];
    L.bands = p->subPlotCount + 1;
    L.bandHeight = std::max(1, (L.bottom - L.top) / L.bands);
    return L;
}

} // namespace

void paintPlot(DrawContext *dc, Node *block, const RECT *rect, int mode) {
    PlotRecord *p = plotOf(block);
    if (!p || !dc || !rect) return;
    // Strip charts have a painter of their own.
    if (p->plotFlags & PLOT_STRIP) return;
    if (mode == 3) {
        // The newest sample of each trace, joined to the one before it.
        if (!(p->plotFlags & PLOT_LAID_OUT)) return;
        PlotFrame f = frameOf(block, p);
        unsigned drawn[8];
        countSamples(p, drawn);
        for (unsigned &d : drawn) d = d ? d - 1 : 0;
        paintPlotSamples(dc, p, layoutFromRecord(dc, p), f, drawn);
        return;
    }
    // The cursor, readout and zoom drag are drawn from the record with the rest.
    if (mode >= 4) trackPlotCursor(block, mode);
    Layout L;
    paintPlotBase(dc, block, p, rect, mode == 1, &L, nullptr);
    paintPlotReadout(dc, block, p, rect, mode, L);
}

namespace {

QWidget *plotWidget(Node *block) {
    if (!block) return nullptr;
    if (PlotRecord *p = plotOf(block))
        if (QWidget *content = tn::ui::windowWidget(p->window)) return content;
    return tn::ui::windowWidget(block->window);
}

} // namespace

namespace {

// Counts the changes of any plot window's repaint state: a step that found
// its window with nothing to do holds for its next steps until it changes.
unsigned pacerChanges = 1;

// During a run a plot window keeps its picture in an image: a step's new
// samples are drawn into it at the next paint, which shows the image and
// the readout over it. The whole picture is painted again only when asked
// for and due, or when what it shows has changed.
class PlotImage : public QObject {
  public:
    explicit PlotImage(QWidget *widget) : QObject(widget) { setObjectName(kName); }
    static PlotImage *of(QWidget *widget, bool make) {
        if (!widget) return nullptr;
        if (auto *found = widget->findChild<QObject *>(kName, Qt::FindDirectChildrenOnly))
            return static_cast<PlotImage *>(found);
        return make ? new PlotImage(widget) : nullptr;
    }
    QImage image;
    Layout layout{};
    PlotFrame frame;
    unsigned drawn[8] = {};
    std::string signature;
    bool wholeWanted = true; // a full paint was asked for
    bool updatePending = false;
    // The image is one whole paint of what currentKey() gave (empty: it is not).
    std::string exactKey;

  private:
    static constexpr const char *kName = "plotImage";
};

// The record without what a run changes that the kept picture does not
// show: samples (their counts are checked), the axes (followed by the full
// paints when due), the painter's own outputs and the readout.
std::string pictureSignature(Node *block, const PlotRecord *p, const QFont &font, QSize size) {
    PlotRecord r = *p;
    for (PlotTrace &t : r.traces) {
        t.bounds = AxisBounds{};
        t.samples = DList{};
    }
    r.plotFlags &= uint8_t(~(PLOT_LAID_OUT | PLOT_READ_COORDINATES));
    r.cursorPoint = r.anchorPoint = PlotPoint{};
    r.xBounds = r.yBounds = r.zoomX = r.zoomY = AxisBounds{};
    r.sampleCountdown = 0;
    std::memset(r.plotArea, 0, sizeof r.plotArea);
    r.cursorSubPlot = 0;
    r.readoutX = r.readoutY = r.readoutX0 = r.readoutY0 = 0;
    r.stripRedraw = 0;
    std::string key(reinterpret_cast<const char *>(&r), sizeof r);
    key += font.toString().toStdString();
    int extra[5] = {size.width(), size.height(), int(block->inputs.count), appServices().isDisplayMode() ? 1 : 0,
                    int(block->flags)};
    key.append(reinterpret_cast<const char *>(extra), sizeof extra);
    return key;
}

// The traces' bounds, counts and samples, hashed: most of a kept-picture
// key's cost. The samples do not change while a window paints, so one
// paint works it out once for all the keys it compares and makes.
uint64_t traceHash(const PlotRecord *p) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void *data, size_t n) {
        const auto *b = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    };
    // Word by word in four lanes: the samples are most of the key's cost.
    // Each word is mixed down as well as up, so that changes in the high
    // bits (two samples of other signs) do not cancel out.
    auto mixWord = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        return h ^ (h >> 31);
    };
    for (const PlotTrace &t : p->traces) {
        mix(&t.bounds, sizeof t.bounds);
        mix(&t.samples.count, sizeof t.samples.count);
        if (!t.samples.values) continue;
        const double *v = t.samples.values;
        const unsigned n = t.samples.count;
        uint64_t lane[4] = {hash, hash + 1, hash + 2, hash + 3};
        unsigned i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j) {
                uint64_t w;
                std::memcpy(&w, &v[i + j], sizeof w);
                lane[j] = mixWord(lane[j], w);
            }
        for (; i < n; ++i) {
            uint64_t w;
            std::memcpy(&w, &v[i], sizeof w);
            lane[0] = mixWord(lane[0], w);
        }
        for (uint64_t l : lane) hash = mixWord(hash, l);
    }
    return hash;
}

// The trace hash of one paint, worked out when first asked for.
struct TraceHashOnce {
    const PlotRecord *p;
    bool known = false;
    uint64_t value = 0;
    uint64_t get() {
        if (!known) value = traceHash(p), known = true;
        return value;
    }
};

// Everything a whole paint shows, samples included: equal keys give equal
// pictures. Over-plots show their other runs too and are never matched.
std::string currentKey(Node *block, const PlotRecord *p, const QFont &font, QSize size, TraceHashOnce &traces) {
    if (p->plotFlags & (PLOT_OVERPLOT | PLOT_STRIP)) return {};
    std::string key = pictureSignature(block, p, font, size);
    uint64_t hash = traces.get();
    auto mix = [&hash](const void *data, size_t n) {
        const auto *b = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    };
    const AxisBounds axes[4] = {p->xBounds, p->yBounds, p->zoomX, p->zoomY};
    mix(axes, sizeof axes);
    const double run[3] = {simSettings.startTime, simSettings.endTime, simSettings.timeStep};
    mix(run, sizeof run);
    key.append(reinterpret_cast<const char *>(&hash), sizeof hash);
    return key;
}

// Outside a run: shows the kept image where it is one whole paint of what
// the window would paint now (the run's last picture, until anything changes).
bool showKeptImage(DrawContext *dc, Node *block, PlotRecord *p, const RECT *shown, QWidget *w, TraceHashOnce &traces) {
    PlotImage *kept = PlotImage::of(w, false);
    if (!kept || kept->exactKey.empty() || kept->image.isNull()) return false;
    const QSize size(std::max(1, int(shown->right - shown->left)), std::max(1, int(shown->bottom - shown->top)));
    if (kept->image.deviceIndependentSize().toSize() != size || kept->image.devicePixelRatio() != w->devicePixelRatioF())
        return false;
    if (currentKey(block, p, dc->font(), size, traces) != kept->exactKey) {
        kept->exactKey.clear();
        return false;
    }
    dc->drawImage(shown->left, shown->top, kept->image);
    paintPlotReadout(dc, block, p, shown, 0, kept->layout);
    kept->wholeWanted = false; // the image is what a whole paint gives
    return true;
}

// Paints the plot into the screen device through its window's kept image;
// traces: the trace hash of this paint, if one was asked for already.
bool paintThroughImage(DrawContext *dc, Node *block, PlotRecord *p, const RECT *shown, QWidget *w,
                       TraceHashOnce *known = nullptr) {
    TraceHashOnce own{p};
    TraceHashOnce &traces = known ? *known : own;
    PlotImage *kept = PlotImage::of(w, true);
    kept->updatePending = false;
    ++pacerChanges;
    const QSize size(std::max(1, int(shown->right - shown->left)), std::max(1, int(shown->bottom - shown->top)));
    const qreal ratio = w->devicePixelRatioF();
    std::string signature = pictureSignature(block, p, dc->font(), size);
    unsigned counts[8];
    countSamples(p, counts);
    bool whole = kept->wholeWanted || kept->image.isNull() || kept->image.deviceIndependentSize().toSize() != size ||
                 kept->frame.countDependent || signature != kept->signature;
    for (int i = 0; i < 8 && !whole; ++i) whole = counts[i] < kept->drawn[i];
    // Asked for again, a whole paint of what the image already shows whole is
    // not made (the paints around a run's start and end).
    if (whole && !kept->exactKey.empty() && !kept->image.isNull() &&
        kept->image.deviceIndependentSize().toSize() == size && kept->image.devicePixelRatio() == ratio &&
        currentKey(block, p, dc->font(), size, traces) == kept->exactKey) {
        whole = false;
        kept->wholeWanted = false;
    }
    // A whole paint covers every pixel: an image of the same size is painted
    // over, so that each paint does not take fresh pages from the system.
    if (whole && (kept->image.size() != size * ratio || kept->image.devicePixelRatio() != ratio ||
                  kept->image.format() != QImage::Format_RGB32)) {
        kept->image = QImage(size * ratio, QImage::Format_RGB32);
        kept->image.setDevicePixelRatio(ratio);
    }
    {
        QPainter painter(&kept->image);
        DrawContext idc(w);
        idc.selectFont(dc->font());
        idc.attachPainter(&painter);
        idc.setViewportOrigin(-shown->left, -shown->top);
        if (whole) {
            paintPlotBase(&idc, block, p, shown, false, &kept->layout, &kept->frame);
            countSamples(p, kept->drawn);
            kept->signature = std::move(signature);
            kept->wholeWanted = false;
            kept->exactKey = currentKey(block, p, dc->font(), size, traces);
        } else {
            unsigned before[8];
            std::memcpy(before, kept->drawn, sizeof before);
            paintPlotSamples(&idc, p, kept->layout, kept->frame, kept->drawn);
            // Drawn piece by piece, the image is no longer one whole paint.
            if (std::memcmp(before, kept->drawn, sizeof before) != 0) kept->exactKey.clear();
        }
        idc.attachPainter(nullptr);
    }
    dc->drawImage(shown->left, shown->top, kept->image);
    paintPlotReadout(dc, block, p, shown, 0, kept->layout);
    return whole;
}

class PlotRepaintPacer;

// Every step of a run asks each plot for its window and pacer: a small table
// by the block's address answers without the window registry's and the
// pacers' look-ups. An entry holds while the block keeps its window handle
// and the pacer lives (its end clears its entries).
struct PlotStepEntry {
    Node *block = nullptr;
    TnWindow window = nullptr;
    QWidget *widget = nullptr;
    PlotRepaintPacer *pacer = nullptr;
    unsigned quietAt = 0; // pacerChanges when new samples last had nothing to do
};
constexpr size_t kStepEntries = 64;
constexpr size_t kStepProbes = 4;
PlotStepEntry stepEntries[kStepEntries];

// A block's first slot: by its place in the diagram's list where it has one
// (neighbours apart), else by its address, mixed (blocks lie a block's size
// apart).
inline size_t homeStepSlot(const Node *block) {
    if (block->id) return block->id % kStepEntries;
    return size_t((reinterpret_cast<uintptr_t>(block) * 0x9E3779B97F4A7C15ull) >> 58) % kStepEntries;
}

// The block's entry, else the one to fill: a taken slot passes on to the
// next few.
PlotStepEntry &stepEntryOf(Node *block) {
    const size_t home = homeStepSlot(block);
    PlotStepEntry *free = nullptr;
    for (size_t j = 0; j < kStepProbes; ++j) {
        PlotStepEntry &e = stepEntries[(home + j) % kStepEntries];
        if (e.block == block) return e;
        if (!free && !e.pacer) free = &e;
    }
    return free ? *free : stepEntries[home];
}

void forgetStepEntries(PlotRepaintPacer *pacer) {
    for (PlotStepEntry &e : stepEntries)
        if (e.pacer == pacer) e = PlotStepEntry{};
}

// Full repaints during a run come when the displays are due (once a
// wall-clock second and on the last pass) and never sooner than three times
// the last one took; a request in between is kept for its time. New samples
// only need the next paint. Outside runs everything is painted at once.
class PlotRepaintPacer : public QObject {
  public:
    explicit PlotRepaintPacer(QWidget *widget) : QObject(widget), widget(widget) {
        setObjectName(kName);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { flush(); });
        showTimer.setSingleShot(true);
        QObject::connect(&showTimer, &QTimer::timeout, this, [this] { show(); });
        sincePaint.start();
        sinceShown.start();
    }
    ~PlotRepaintPacer() override {
        pacers().erase(widget);
        forgetStepEntries(this);
    }
    // Asked every step of a run: a look-up by the window, not by a child's name.
    static PlotRepaintPacer *of(QWidget *widget, bool make) {
        auto found = pacers().find(widget);
        if (found != pacers().end()) return found->second;
        if (!make) return nullptr;
        auto *pacer = new PlotRepaintPacer(widget);
        pacers()[widget] = pacer;
        return pacer;
    }
    void request() {
        ++pacerChanges;
        if (!isSimulationActive()) {
            flush();
            return;
        }
        pending = true;
        qint64 wait = std::max<qint64>(kIntervalMs, 3 * lastCostMs);
        qint64 gone = sincePaint.elapsed();
        if (gone >= wait || (isDisplayUpdateDue() && gone >= 3 * lastCostMs))
            flush();
        else if (!timer.isActive())
            timer.start(int(wait - gone));
    }
    // New samples: shown at the next paint, with a kept request when due.
    // True when they had nothing to do, as more will have until a change or
    // until the displays are due.
    bool samplesAdded() {
        if (pending && isDisplayUpdateDue() && sincePaint.elapsed() >= 3 * lastCostMs) {
            flush();
            return false;
        }
        if (!kept) kept = PlotImage::of(widget, true);
        // Where new samples move the old ones the picture is painted whole.
        if (kept->frame.countDependent) {
            request();
            return false;
        }
        if (kept->updatePending || showScheduled) return true;
        // Shown at most every 40 ms: each paint of a window also costs Qt's
        // work around it, however little is new.
        qint64 gone = sinceShown.elapsed();
        if (gone >= kShowIntervalMs) {
            show();
            return false;
        }
        showTimer.start(int(kShowIntervalMs - gone));
        showScheduled = true;
        return false;
    }
    // Any paint of the window.
    void shown() { sinceShown.restart(); }
    void paintNow() { flush(); }
    void painted(qint64 costMs) {
        lastCostMs = costMs;
        sincePaint.restart();
    }

  private:
    static constexpr const char *kName = "plotRepaintPacer";
    static constexpr qint64 kIntervalMs = 1000;
    static constexpr qint64 kShowIntervalMs = 40;
    void show() {
        ++pacerChanges;
        showTimer.stop();
        showScheduled = false;
        if (!kept) kept = PlotImage::of(widget, true);
        kept->updatePending = true;
        widget->update();
    }
    void flush() {
        ++pacerChanges;
        timer.stop();
        showTimer.stop();
        showScheduled = false;
        pending = false;
        sincePaint.restart();
        if (!kept) kept = PlotImage::of(widget, false);
        if (kept) kept->wholeWanted = true;
        widget->update();
    }
    static std::unordered_map<QWidget *, PlotRepaintPacer *> &pacers() {
        static std::unordered_map<QWidget *, PlotRepaintPacer *> map;
        return map;
    }
    QWidget *widget;
    QPointer<PlotImage> kept;
    QTimer timer, showTimer;
    QElapsedTimer sincePaint, sinceShown;
    qint64 lastCostMs = 0;
    bool pending = false;
    bool showScheduled = false; // showTimer runs: asked every step, kept here

};

void (*wholePaintObserver)(Node *, unsigned) = nullptr;

} // namespace

void setPlotWholePaintObserver(void (*observer)(Node *block, unsigned samples)) { wholePaintObserver = observer; }

void setPlotColumnsTakenWhole(bool on) { columnsTakenWhole = on; }

bool paintPlotKept(DrawContext *dc, Node *block, const RECT *rect, QWidget *window) {
    PlotRecord *p = plotOf(block);
    if (!p || !dc || !rect || !window || (p->plotFlags & PLOT_STRIP)) return false;
    return paintThroughImage(dc, block, p, rect, window);
}

void repaintPlot(Node *block, int mode) {
    // What the user does shows at once: the readout over the kept picture,
    // a zoom or a changed layout painted whole.
    QWidget *w = plotWidget(block);
    if (!w) return;
    if (mode >= 4)
        w->update();
    else if (mode == 3)
        PlotRepaintPacer::of(w, true)->samplesAdded();
    else
        PlotRepaintPacer::of(w, true)->paintNow();
}

namespace {

// The window and pacer of a plot that has a window; null pacer for none.
PlotStepEntry stepEntry(Node *block) {
    PlotStepEntry &e = stepEntryOf(block);
    PlotRecord *p = plotOf(block);
    if (e.block == block && e.pacer && p && e.window == p->window) return e;
    QWidget *w = plotWidget(block);
    if (!w) return PlotStepEntry{};
    // Only a plot's own content window is kept: the container's may change.
    PlotStepEntry found{block, p ? p->window : nullptr, w, PlotRepaintPacer::of(w, true)};
    if (p && p->window && tn::ui::windowWidget(p->window) == w) e = found;
    return found;
}

// A time plot's step whose new samples have nothing to do, answered from the
// block's first slot alone: most steps of a run.
inline bool quietStep(Node *block) {
    const PlotStepEntry &slot = stepEntries[homeStepSlot(block)];
    if (slot.block != block || slot.quietAt != pacerChanges || !slot.pacer || block->kind != KIND_PLOT) return false;
    const auto *p = static_cast<const PlotRecord *>(block->typeRecord);
    return p && slot.window == p->window && !(p->plotFlags & PLOT_STRIP) && !isDisplayUpdateDue();
}

// The run's own requests: the whole window when due, new samples at the next paint.
void runRepaint(Node *block, int mode) {
    if (mode == 3) {
        const PlotStepEntry &slot = stepEntryOf(block);
        if (slot.block == block && slot.pacer && slot.quietAt == pacerChanges && !isDisplayUpdateDue())
            if (PlotRecord *p = plotOf(block); p && slot.window == p->window) return;
    }
    PlotRepaintPacer *pacer = stepEntry(block).pacer;
    if (!pacer) return;
    if (mode != 3) {
        pacer->request();
        return;
    }
    if (pacer->samplesAdded()) {
        PlotStepEntry &slot = stepEntryOf(block);
        if (slot.block == block && slot.pacer == pacer) slot.quietAt = pacerChanges;
    }
}

} // namespace

void unzoomPlot(Node *block) {
    PlotRecord *p = plotOf(block);
    if (!p) return;
    if (p->axisFlags & PLOT_AXIS_FREQUENCY) {
        p->xBounds = p->freqUnzoomX, p->yBounds = p->freqUnzoomY;
    } else {
        p->xBounds = p->unzoomX, p->yBounds = p->unzoomY;
    }
    p->viewFlags &= uint8_t(~PLOT_VIEW_ZOOMED);
    repaintPlot(block, 0);
}

// A strip chart's view keeps up with the run's time.
static void followStripChart(Node *block) {
    PlotRecord *p = plotOf(block);
    if (!p || !(p->plotFlags & PLOT_STRIP)) return;
    QWidget *w = plotWidget(block);
    int charWidth = w ? std::max(1, w->fontMetrics().averageCharWidth()) : 7;
    double t = simSettings.currentTime - p->runRange.low;
    if (scrollStripChart(block, t, charWidth))
        if (auto *bar = qobject_cast<QScrollBar *>(tn::ui::windowWidget(getStripChartScrollBar(block)))) {
            QSignalBlocker quiet(bar);
            bar->setRange(0, std::max(0, p->stripScroll[3]));
            bar->setValue(p->stripScroll[2]);
        }
}

// A full paint on screen shows the title in the window's caption.
void showTitleInCaption(Node *node) {
    PlotRecord *p = plotOf(node);
    if (!p || !p->title[0]) return;
    QString title = QString::fromUtf8(p->title, int(strnlen(p->title, sizeof p->title)));
    // The caption is the content window's, or the container's.
    for (TnWindow window : {p->window, node->window})
        if (auto *frame = dynamic_cast<BlockFrameWidget *>(tn::ui::windowWidget(window)))
            if (frame->title() != title) frame->setTitle(title);
}

void installPlotDisplays() {
    setPlotPageCounter([](Node *block) {
        PlotRecord *p = plotOf(block);
        return p && (p->plotFlags & PLOT_STRIP) ? stripChartPrintPages(p) : 1;
    });
    setDisplayPainter(KIND_PLOT, [](DrawContext *dc, Node *node, const RECT *rect, int) {
        PlotRecord *p = plotOf(node);
        bool screen = dc->deviceKind() == tn::ui::DeviceKind::Screen;
        RECT shown = *rect;
        if (screen) {
            attachPlotMouse(node, plotWidget(node));
            // Below a caption the window shows less than the block's size.
            if (auto *frame = dynamic_cast<BlockFrameWidget *>(plotWidget(node))) {
                QRect client = frame->clientRect();
                shown.right = std::min<int>(shown.right, shown.left + client.width());
                shown.bottom = std::min<int>(shown.bottom, shown.top + client.height());
            }
        }
        if (dc->deviceKind() != tn::ui::DeviceKind::Metafile) showTitleInCaption(node);
        QElapsedTimer cost;
        cost.start();
        QWidget *window = screen ? plotWidget(node) : nullptr;
        const bool own = window && dc->device() == window;
        bool whole = true;
        // One paint hashes the samples once: they do not change while it goes on.
        TraceHashOnce traces{p};
        if (p && (p->plotFlags & PLOT_STRIP)) {
            paintStripChart(dc, node, &shown, screen ? 0 : 1);
            // Painted: the next samples of a run ask for the next paint,
            // which moves the chart on with the run.
            if (own)
                if (PlotImage *kept = PlotImage::of(window, false)) {
                    kept->updatePending = false;
                    ++pacerChanges;
                }
        } else if (own && isSimulationActive()) {
            whole = paintThroughImage(dc, node, p, &shown, window);
        } else if (own && showKeptImage(dc, node, p, &shown, window, traces)) {
            whole = false;
        } else if (own && p) {
            // Painted whole into the kept picture: the paints that follow
            // (an expose, the next run's first pump before its plots reset)
            // show it as it is while nothing it shows changes.
            PlotImage::of(window, true)->wholeWanted = true;
            whole = paintThroughImage(dc, node, p, &shown, window, &traces);
        } else {
            paintPlot(dc, node, &shown, screen ? 0 : 1);
        }
        if (PlotRepaintPacer *pacer = own ? PlotRepaintPacer::of(window, false) : nullptr) {
            pacer->shown();
            if (whole) pacer->painted(cost.elapsed());
        }
        if (whole && own && p && wholePaintObserver) {
            unsigned counts[8];
            countSamples(p, counts);
            wholePaintObserver(node, *std::max_element(counts, counts + 8));
        }
    });
    PlotWindowHooks &hooks = plotWindowHooks();
    hooks.hasWindow = [](Node *block) { return stepEntry(block).pacer != nullptr; };
    hooks.invalidate = [](Node *block, bool) {
        followStripChart(block);
        runRepaint(block, 0);
    };
    hooks.repaint = [](Node *block, int mode) {
        if (mode == 3 && quietStep(block)) return;
        followStripChart(block);
        runRepaint(block, mode);
    };
    BlockWindowHooks &window = blockWindowHooks();
    window.stripChartTimeAt = [](Node *node, int column) {
        PlotRecord *p = plotOf(node);
        return p ? stripChartTimeAt(p, column) : 0.0;
    };
    window.layoutStripChart = [](Node *node) { repaintPlot(node, 2); };
    window.drawStripChartLegend = [](Node *node) { repaintPlot(node, 2); };
}

namespace {
// The program's libraries are linked whole: the plots are there from the start.
const bool installed = (installPlotDisplays(), true);
} // namespace
