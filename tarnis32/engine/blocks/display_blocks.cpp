/*
 * Runs the meter, video, histogram and spectrum displays during a simulation. Registration at the
 * end binds a step function and a start hook for each of the four; the start must come first,
 * because it sizes and clears what the step fills. The steps store new values in the block's
 * record and call the shared window hook if one is installed, while the video step does nothing
 * but that call. The layout helpers only compute ticks, bar widths and section levels and draw
 * nothing.
 */
#include "tarnis32/engine/blocks/display_blocks.h"

#include "platform/core/system_memory.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// These constants have external linkage only because the header, included above, declares them
// extern; a const pointer at namespace scope would otherwise be local to this file.
const char *const kVideoNeedsMatrix = "Video out requires matrix input";
const char *const kSpectrumNeedsMatrix = "spectrumDisplay requires matrix input";
const char *const kDisplayNotEnoughMemory = "Not enough memory";

namespace {

MeterRecord *meterOf(const Node *block) {
    return block && block->kind == KIND_METER ? static_cast<MeterRecord *>(block->typeRecord) : nullptr;
}

constexpr int KIND_VIDEO = 108;

VideoRecord *videoOf(const Node *block) {
    return block && block->kind == KIND_VIDEO ? static_cast<VideoRecord *>(block->typeRecord) : nullptr;
}

// Writing byte by byte, lowest first, makes the header layout independent of the host's byte order
// and alignment: 40 in 4 bytes becomes 40, 0, 0, 0.
void putLE(uint8_t *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

} // namespace

bool displayBufferFits(uint64_t count, uint64_t elementSize) {
    if (elementSize == 0) return true;
    uint64_t limit = std::numeric_limits<unsigned>::max();
    if (uint64_t physical = tn::core::physicalMemoryBytes()) limit = std::min(limit, physical);
    // Dividing the limit avoids the overflow that count * elementSize could have. With a limit of
    // 4294967295 and 8-byte elements, at most 536870911 elements pass. A physical size of 0 leaves
    // the unsigned limit alone in force.
    return count <= limit / elementSize;
}

int reportDisplayBufferRefused(Node *block) {
    nodeErrMsg(block, kDisplayNotEnoughMemory);
    stopSimulation(1);
    return 0;
}

// One static instance, made at the first call, is shared by the four displays; returning a
// reference lets an assignment to update take effect for all of them.
DisplayWindowHooks &displayWindowHooks() {
    static DisplayWindowHooks hooks;
    return hooks;
}

int meterCount(const Node *block) {
    return block ? std::min<int>(int(block->inputs.count), 8) : 0;
}

void execMeter(Node *block, bool zeroInputs) {
    MeterRecord *m = meterOf(block);
    if (!m) return;
    for (int i = 0; i < meterCount(block); ++i) {
        SubMeter &sub = m->meters[i];
        double v = 0;
        if (!zeroInputs)
            if (SIGNAL *cell = getInputSignal(block, i + 1)) v = signalToDouble(cell);
        // An input without a signal counts as 0 and is clamped like any other, so after a reset a
        // meter ranging from 10 to 20 holds 10, not 0.
        sub.value = v > sub.upper ? sub.upper : v < sub.lower ? sub.lower : v;
    }
    // The hook runs before drawnValue is brought up to date, so during the call it can still
    // compare the new value with the one drawn last.
    if (auto update = displayWindowHooks().update) update(block);
    for (int i = 0; i < meterCount(block); ++i) m->meters[i].drawnValue = m->meters[i].value;
}

void resetMeter(Node *block) {
    execMeter(block, true);
}

int meterTickCount(const SubMeter &sub) {
    // A negative count is used by its magnitude, so -5 gives 5 ticks. The lower bound of 1 keeps
    // the result usable as a divisor.
    int n = sub.tickCount != 0 ? std::abs(sub.tickCount) : axisDivisionCount(sub.lower, sub.upper);
    return std::max(n, 1);
}

void fillVideoPalette(uint8_t palette[4 * 256]) {
    std::memset(palette, 0, 4 * 256);
    auto set = [&](int i, int r, int g, int b) {
        palette[4 * i] = uint8_t(b), palette[4 * i + 1] = uint8_t(g), palette[4 * i + 2] = uint8_t(r);
    };
    // Five ramps of 51 entries fill 0 to 254. A ramp stops one step of 5 short of its end colour
    // and the next one starts on it: entry 50 is 255, 250, 0 and entry 51 is 255, 255, 0. Entry
    // 255 is set separately to close the last ramp.
    for (int k = 0; k < 51; ++k) {
        set(k, 255, 5 * k, 0);              // red to yellow
        set(51 + k, 255 - 5 * k, 255, 0);   // yellow to green
        set(102 + k, 0, 255, 5 * k);        // green to cyan
        set(153 + k, 0, 255 - 5 * k, 255);  // cyan to blue
        set(204 + k, 5 * k, 0, 255);        // blue to magenta
    }
    set(255, 255, 0, 255);
}

int startVideo(Node *block) {
    VideoRecord *v = videoOf(block);
    if (!v) return 0;
    SIGNAL *cell = getInputSignal(block, 1);
    if (!cell || cell->type != T_MAT_DOUBLE || !cell->v.m) {
        nodeErrMsg(block, kVideoNeedsMatrix);
        return 0;
    }
    const MATRIX *m = cell->v.m;
    int rows = m->rows, cols = m->cols > 0 ? m->cols : 1;
    // The header is allocated once and kept for later runs. Its size is fixed, so a matrix of
    // another size only needs the fields rewritten, and the clearing below zeroes those not set
    // here.
    if (!v->bitmapHeader) v->bitmapHeader = galloc(VIDEO_BITMAP_SIZE);
    if (!v->bitmapHeader) return 0;
    auto *h = static_cast<uint8_t *>(v->bitmapHeader);
    std::memset(h, 0, VIDEO_BITMAP_SIZE);
    putLE(h, 40, 4);                // header size
    putLE(h + 4, uint32_t(cols), 4); // width
    putLE(h + 8, uint32_t(rows), 4); // height: the first row is the bottom line
    putLE(h + 12, 1, 2);            // planes
    putLE(h + 14, 8, 2);            // bits per pixel
    fillVideoPalette(h + VIDEO_HEADER_SIZE);
    return 1;
}

void execVideo(Node *block) {
    if (auto update = displayWindowHooks().update) update(block);
}

// ---- Histogram -------------------------------------------------------------------------

namespace {

constexpr int KIND_HISTOGRAM = 6;

HistogramRecord *histogramOf(const Node *block) {
    return block && block->kind == KIND_HISTOGRAM ? static_cast<HistogramRecord *>(block->typeRecord) : nullptr;
}

// The count is set last, once the capacity is known to hold n values, so a list that could not
// grow is never given a count beyond its storage by this call.
bool makeBins(DList *d, unsigned n) {
    reserveDList(d, n);
    if (!d->values || d->capacity < n) return false;
    std::fill(d->values, d->values + n, 0.0);
    d->count = n;
    return true;
}

} // namespace

namespace {

// The bins a histogram counts in from its run start on: its matrix input's
// rows when it has one, and one below and one above.
unsigned histogramBins(Node *block, HistogramRecord *h) {
    SIGNAL *cell = getInputSignal(block, 1);
    int32_t count = cell && cell->type == T_MAT_DOUBLE && cell->v.m ? cell->v.m->rows : h->binCount;
    // The two extra places are the underflow and overflow bins: 20 rows give 22. A count below 2
    // falls back to 12, which is ten bins and the two ends.
    return count >= 2 ? unsigned(count) + 2 : 12;
}

} // namespace

bool histogramStartRefused(Node *block) {
    HistogramRecord *h = histogramOf(block);
    // Makes the same size test as resetHistogram, factor 2 for the two arrays included, but
    // reports and changes nothing. The two must stay in step, or this answer would no longer
    // predict the start.
    return h && !displayBufferFits(2 * uint64_t(histogramBins(block, h)), sizeof(double));
}

void resetHistogram(Node *block) {
    HistogramRecord *h = histogramOf(block);
    if (!h) return;
    SIGNAL *cell = getInputSignal(block, 1);
    // Stored before the scale is worked out below, since binsPerUnit must match the matrix's rows.
    if (cell && cell->type == T_MAT_DOUBLE && cell->v.m) h->binCount = cell->v.m->rows;
    unsigned n = histogramBins(block, h);
    // Both arrays. Without them nothing is counted or drawn.
    if (!displayBufferFits(2 * uint64_t(n), sizeof(double))) {
        // A count of 0 makes execHistogram and addHistogramValue return early, so neither touches
        // the arrays after a refusal.
        h->counts.count = h->drawnCounts.count = 0;
        reportDisplayBufferRefused(block);
        return;
    }
    makeBins(&h->counts, n);
    makeBins(&h->drawnCounts, n);
    if (h->autoscale) h->rangeHigh = 0;
    // Equal limits would make the next line divide by zero, so the range is widened to one unit.
    if (h->binLow == h->binHigh) h->binHigh = h->binLow + 1;
    h->binsPerUnit = h->binCount / (h->binHigh - h->binLow);
    if (auto update = displayWindowHooks().update) update(block);
}

double addHistogramValue(HistogramRecord *h, double value, int *bin, int *outside) {
    *bin = -1;
    *outside = 1;
    // A value that is no number has no bin: counting it would index anywhere.
    if (std::isnan(value) || h->counts.count < 3) return 0;
    const int last = int(h->counts.count) - 1;
    int k;
    // With 10 bins from 0 to 5, binsPerUnit is 2 and last is 11: -1 goes to bin 0, 1.2 to int(2.4)
    // + 1 = 3, and 5 to bin 11. Testing both limits first also keeps infinities out of the
    // conversion to int, and the clamp holds rounding near the upper limit inside the last real
    // bin.
    if (value < h->binLow)
        k = 0;
    else if (value >= h->binHigh)
        k = last;
    else
        k = std::clamp(int((value - h->binLow) * h->binsPerUnit) + 1, 1, last - 1);
    *bin = k;
    // The count before this value is kept in drawnCounts, leaving the bin's old and new heights
    // side by side for drawing.
    if (h->drawnCounts.count > unsigned(k)) h->drawnCounts.values[k] = h->counts.values[k];
    h->counts.values[k] += 1;
    *outside = (!h->showOutOfRange && (k == 0 || k == last)) ? 1 : 0;
    return h->counts.values[k];
}

void execHistogram(Node *block) {
    HistogramRecord *h = histogramOf(block);
    if (!h || h->counts.count < 3) return;
    SIGNAL *cell = getInputSignal(block, 1);
    if (!cell) return;
    double top = -1e-30;
    int outside = 0;
    if (cell->type == T_MAT_DOUBLE) {
        const MATRIX *m = cell->v.m;
        if (!m) return;
        // Rows beyond the bins are left out.
        int rows = std::min<int>(m->rows, int(h->counts.count) - 2);
        // A matrix input replaces the counts instead of adding to them. Element k - 1 goes to bin
        // k, so the underflow and overflow bins stay as they were, and only the first column is
        // read.
        for (int k = 1; k <= rows; ++k) {
            h->drawnCounts.values[k] = h->counts.values[k];
            h->counts.values[k] = m->elements[k - 1];
            top = std::max(top, m->elements[k - 1]);
        }
    } else if (cell->type == T_DOUBLE || cell->type == T_INT) {
        int bin = -1;
        top = addHistogramValue(h, signalToDouble(cell), &bin, &outside);
        if (bin < 0) return;
    } else {
        return;
    }
    // A value in a hidden end bin has been counted by now, but it neither rescales the axis nor
    // causes a redraw.
    if (outside) return;
    if (h->autoscale) {
        // The rounding works on a copy, and the record takes the new bounds only when the result
        // is 0; otherwise the old range stays.
        AxisBounds range{h->rangeLow, h->rangeHigh, 1};
        if (roundAxisBounds(top, &range, 0) == 0) h->rangeLow = range.low, h->rangeHigh = range.high;
    }
    if (auto update = displayWindowHooks().update) update(block);
}

// ---- Spectrum display --------------------------------------------------------------------

namespace {

constexpr int KIND_SPECTRUM = 123;

SpectrumDisplayRecord *spectrumOf(const Node *block) {
    return block && block->kind == KIND_SPECTRUM ? static_cast<SpectrumDisplayRecord *>(block->typeRecord) : nullptr;
}

const MATRIX *inputMatrix(Node *block) {
    SIGNAL *cell = getInputSignal(block, 1);
    return cell && cell->type == T_MAT_DOUBLE ? cell->v.m : nullptr;
}

// A dimension of 0 counts as 1, just as when the peaks matrix is sized, so the two sizes agree.
int matrixValues(const MATRIX *m) {
    return m ? std::max(m->rows, 1) * std::max(m->cols, 1) : 0;
}

} // namespace

void spectrumBarLayout(int n, int w, bool printing, int *bars, int *gap, int *width) {
    const int scale = printing ? 10 : 1;
    *bars = *gap = *width = 0;
    if (n <= 0 || w <= 0) return;
    // With more values than pixels each bar is one pixel wide and stands for a group: 300 values
    // on 100 pixels give 100 bars of 3 values, which spectrumGroupMax reduces to one height.
    if (n >= w) {
        *gap = 0, *width = 1, *bars = w;
        return;
    }
    int g = 1, b = 1, widenings = 0;
    *bars = n;
    // Bars widen pixel by pixel, and past width 6 the gap grows at every third widening. For 10
    // values on 100 pixels this ends at width 8 and gap 2, exactly 100. A single value on 1000
    // pixels stops at gap 5 with width 16, cut to 15 below.
    if (2 * n < w) {
        do {
            if (g >= 5 * scale) break;
            ++b;
            if (++widenings % 3 == 0 && b > 6 * scale) ++g;
        } while (n * (g + b) < w);
    }
    b = std::min(b, 15 * scale);
    // The loop may end one step too wide, which is taken back here: 30 values on 100 pixels reach
    // width 3 and gap 1, needing 120, and return to width 2, needing 90. When even width 1 does
    // not fit, the gap goes: 60 values on 100 pixels touch each other.
    if (w < n * (b + g)) {
        if (g == 1) {
            if (b == 1)
                g = 0;
            else
                --b;
        } else {
            int shrinks = 0;
            while (g > 1 && w < n * (b + g) && b > 1) {
                --b;
                if (++shrinks % 3 == 0) --g;
            }
        }
    }
    *gap = g, *width = std::max(b, 1);
}

double spectrumGroupMax(const double *values, int n, int bars, int k) {
    if (!values || n <= 0 || bars <= 0 || k < 0 || k >= bars) return 0;
    // The remainder is spread over the first groups. Ten values in 4 bars give sizes 3, 3, 2, 2,
    // and bar 2 starts at 2 * 2 + 2 = 6.
    int per = n / bars, extra = n % bars;
    int first = k * per + std::min(k, extra);
    int size = per + (k < extra ? 1 : 0);
    // With more bars than values the later groups are empty and take the last value.
    if (size <= 0) return values[std::min(first, n - 1)];
    double best = values[first];
    for (int i = 1; i < size && first + i < n; ++i) best = std::max(best, values[first + i]);
    return best;
}

void layOutSpectrumDisplay(SpectrumDisplayRecord *s, int top, int h) {
    s->height = h;
    const double range = s->upper - s->lower;
    // The baseline is where zero lies: the bottom when no value is negative, the top when the
    // range has no positive part. From -50 to 50 with top 10 and height 200 it is 10 + 200 * 50 /
    // 100 = 110.
    if (s->lower >= 0)
        s->baseline = top + h;
    else if (s->upper > 0 && range > 0 && std::isfinite(range))
        s->baseline = top + int(h * s->upper / range);
    else
        s->baseline = top;
    int count = std::clamp<int>(s->sectionCount, 1, 8);
    // The last section in use must reach at least the upper limit, so its fraction is raised to 1
    // when smaller.
    s->sections[count - 1].fraction = std::max(s->sections[count - 1].fraction, 1.0);
    for (int i = 0; i < count; ++i) {
        SpectrumSection &sec = s->sections[i];
        sec.value = s->lower + range * sec.fraction;
        // Pixels are measured from zero and carry the value's sign. With limits 0 and 100 and
        // height 200, a fraction of 0.6 gives value 60 and 120 pixels.
        sec.pixels = range > 0 && std::isfinite(range) ? int(h * sec.value / range) : 0;
    }
    // The section in which the values pass from negative to non-negative; it stays 0 when there is
    // no such step between two sections.
    s->zeroSection = 0;
    for (int i = 1; i < count; ++i)
        if (s->sections[i - 1].value < 0 && s->sections[i].value >= 0) s->zeroSection = i;
}

int startSpectrumDisplay(Node *block) {
    SpectrumDisplayRecord *s = spectrumOf(block);
    if (!s) return 0;
    const MATRIX *m = inputMatrix(block);
    if (!m) {
        nodeErrMsg(block, kSpectrumNeedsMatrix);
        return 0;
    }
    s->valueCount = matrixValues(m);
    if (s->flags & SPECTRUM_PEAKS) {
        // The peaks start at zero for every run, and the matrix is resized to the input because
        // its size may differ from the last run's.
        s->peaks = matReDecl(s->peaks, std::max(m->rows, 1), std::max(m->cols, 1));
        if (s->peaks) std::fill(s->peaks->elements, s->peaks->elements + s->valueCount, 0.0);
    }
    s->width = s->height = 0; // laid out again at the next paint
    return 1;
}

void restartSpectrumDisplay(Node *block) {
    SpectrumDisplayRecord *s = spectrumOf(block);
    if (!s) return;
    if (inputMatrix(block))
        startSpectrumDisplay(block);
    else
        s->width = s->height = 0;
}

void execSpectrumDisplay(Node *block) {
    SpectrumDisplayRecord *s = spectrumOf(block);
    if (!s || !isNodeEnableOn(block)) return;
    const MATRIX *m = inputMatrix(block);
    if ((s->flags & SPECTRUM_PEAKS) && m && s->peaks) {
        // The smaller size bounds the writes, should the input have changed size since the peaks
        // were made. Peaks are held per bar, not per value, in the first elements of the matrix;
        // without a bar count from a layout, each value is its own bar.
        int n = std::min(matrixValues(m), matrixValues(s->peaks));
        int bars = std::min(n, s->barCount > 0 ? s->barCount : n);
        for (int k = 0; k < bars; ++k)
            s->peaks->elements[k] = std::max(s->peaks->elements[k], spectrumGroupMax(m->elements, matrixValues(m), bars, k));
    }
    if (auto update = displayWindowHooks().update) update(block);
}

// The spectrum display's record with its defaults; the other display kinds
// of the hook make none here.
void *makeDisplayRecord(Node *node) {
    if (!node || node->kind != KIND_SPECTRUM) return nullptr;
    auto *s = static_cast<SpectrumDisplayRecord *>(galloc(sizeof(SpectrumDisplayRecord)));
    if (!s) return nullptr;
    s->upper = 100;
    s->lower = 0;
    s->sectionCount = 3;
    const COLORREF colours[3] = {0x00FF00, 0x00FFFF, 0x0000FF};
    const double fractions[3] = {0.6, 0.8, 1.0};
    for (int i = 0; i < 3; ++i) s->sections[i].color = colours[i], s->sections[i].fraction = fractions[i];
    s->flags = SPECTRUM_SMOOTH;
    s->background = 0xF0F0F0; // the button face
    s->gridStep = 0.1;
    s->gridColor = 0xE1E1E1; // the background darkened by 15
    return s;
}

void freeDisplayRecord(Node *node) {
    // Only the peaks matrix is released here, not the record. Clearing the pointer keeps a second
    // call from freeing it twice.
    if (SpectrumDisplayRecord *s = spectrumOf(node)) {
        gfreeIfSet(s->peaks);
        s->peaks = nullptr;
    }
}

void registerDisplayBlocks() {
    modelHooks().initDisplayRecord = makeDisplayRecord;
    modelHooks().freeDisplayRecord = freeDisplayRecord;
    bindStepFunction("spectrumDisplay", execSpectrumDisplay);
    KindRunHooks spectrum;
    // The result of startSpectrumDisplay is dropped: a block without a matrix has already reported
    // its error, and the hook returns the same code either way. The video hook below does
    // likewise.
    spectrum.start = [](Node *block, int *) {
        startSpectrumDisplay(block);
        return int(START_THEN_DEFAULT);
    };
    setKindRunHooks(KIND_SPECTRUM, spectrum);
    bindStepFunction("histogram", execHistogram);
    KindRunHooks histogram;
    histogram.start = [](Node *block, int *) {
        resetHistogram(block);
        return int(START_THEN_DEFAULT);
    };
    setKindRunHooks(KIND_HISTOGRAM, histogram);
    // execMeter has a second parameter, and a default argument does not alter a function's type,
    // so a lambda supplies the one-argument form that the other steps have.
    bindStepFunction("meter", [](Node *block) { execMeter(block, false); });
    bindStepFunction("video", execVideo);
    KindRunHooks meter;
    meter.start = [](Node *block, int *) {
        resetMeter(block);
        return int(START_THEN_DEFAULT);
    };
    setKindRunHooks(KIND_METER, meter);
    KindRunHooks video;
    video.start = [](Node *block, int *) {
        startVideo(block);
        return int(START_THEN_DEFAULT);
    };
    setKindRunHooks(KIND_VIDEO, video);
}
