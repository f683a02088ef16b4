/*
 * Keeps the sample history of over-plotted runs and gathers trace bounds into the bounds of a
 * plot. Each trace has an array of slots, one per run, and its own samples may be a copy of a
 * slot's DList, pointing at the same values. That sharing decides the order of work in the
 * functions that allocate and free: an array must be freed once and no trace may be left pointing
 * at it. Automatic bounds are collected in one pair of statics shared by all plots, then copied to
 * a plot on request.
 */
#include "tarnis32/model/plot_buffers.h"

#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// One plot's over-plot history may take this much; a file asking for more
// is refused before anything is allocated.
constexpr uint64_t kOverPlotByteLimit = uint64_t(1) << 31;

// The record is cast only after the kind is checked; null for any other block makes the callers
// return early.
PlotRecord *plotOf(Node *block) {
    if (!block || block->kind != KIND_PLOT) return nullptr;
    return static_cast<PlotRecord *>(block->typeRecord);
}

int connectedInputCount(Node *block) {
    int n = 0;
    for (uint32_t i = 0; i < block->inputs.count; ++i) {
        auto *wart = static_cast<Wart *>(block->inputs.items[i]);
        if (wart && wart->source) ++n;
    }
    return n;
}

// Slots in a trace's over-plot array: as many as its block holds.
uint32_t slotCapacity(const DList *slots) {
    // The count comes from the allocated size rather than from overPlotCount, so loops stay inside
    // the array. No array gives 0, and such loops do nothing.
    return slots ? uint32_t(gsize(const_cast<DList *>(slots))) / uint32_t(sizeof(DList)) : 0;
}

} // namespace

void rescaleBounds(AxisBounds *bounds, int decades) {
    // The ends are put in order first, because the decade step rounds low down and high up.
    if (bounds->low > bounds->high) {
        double t = bounds->low;
        bounds->low = bounds->high;
        bounds->high = t;
    }
    if (decades) {
        bounds->low = decadeBound(bounds->low, 0);
        bounds->high = decadeBound(bounds->high, 1);
    }
    if (bounds->scale == 0) bounds->scale = 1.0;
}

double timeUnitScale(int unit, char *label) {
    struct Unit {
        double seconds;
        const char *word;
    };
    static const Unit units[] = {
        {1, "sec"},        {60, "minutes"},     {3600, "hours"}, {86400, "days"},
        {604800, "weeks"}, {31536000, "years"}, {1e-6, "usec"},  {0.001, "msec"},
    };
    const Unit &u = unit >= 0 && unit < 8 ? units[unit] : units[0];
    if (label) std::snprintf(label, 16, "Time (%s)", u.word);
    // The result multiplies a time in seconds: with unit 1 it is 1/60, so 120 seconds show as 2
    // minutes. A unit outside the table counts as seconds.
    return 1.0 / u.seconds;
}

int allocOverPlotBuffers(Node *block, int runs) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return 0;
    if (runs <= 0) runs = 2;
    uint64_t samples = getPlotPointCount(&plot->sampleInterval);
    bool analysis = plot->axisFlags & PLOT_AXIS_ANALYSIS;
    int inputs = analysis ? 2 : connectedInputCount(block);

    // Existing buffers are kept only if all eight traces have a slot for every run and each slot
    // holds enough samples. The stored run count is then left alone, even when it is larger than
    // asked for.
    bool haveRoom = plot->overPlotBuffers[0] != nullptr && runs <= plot->overPlotCount;
    for (int i = 0; haveRoom && i < 8; ++i)
        for (int k = 0; haveRoom && k < runs; ++k)
            if (uint32_t(k) >= slotCapacity(plot->overPlotBuffers[i]) ||
                plot->overPlotBuffers[i][k].capacity < samples)
                haveRoom = false;
    if (haveRoom) return 1;

    // Worked out in 64 bits, as 32 could wrap: 10 runs of 4 inputs with 100000 samples take
    // 32000000 bytes. The test comes before any slot is freed, so a refusal leaves the old history
    // whole.
    uint64_t needed = uint64_t(runs) * uint64_t(inputs) * samples * sizeof(double);
    if (runs > MAX_OVERPLOT_RUNS || needed > kOverPlotByteLimit) {
        debMsg("Over plot buffer is larger than total available memory. Increase page file "
               "size, decrease over plot count or decrease max points per plot");
        return 0;
    }

    for (int i = 0; i < 8; ++i) {
        // Slots to be dropped must give up their samples before the array shrinks, since their
        // pointers are lost with it.
        DList *slots = plot->overPlotBuffers[i];
        // Runs beyond the new count give their samples back; the trace's own
        // array may be one of them.
        for (uint32_t k = uint32_t(runs); k < slotCapacity(slots); ++k) {
            if (slots[k].values && slots[k].values != plot->traces[i].samples.values)
                freeDList(&slots[k]);
            slots[k] = DList{};
        }
        slots = static_cast<DList *>(grealloc(slots, unsigned(runs) * unsigned(sizeof(DList))));
        plot->overPlotBuffers[i] = slots;
        // A negative index means no run has a slot yet. Slot 0 then takes over the trace's
        // samples, and both point at one array; a different array left in the slot is freed first.
        if (plot->overPlotIndex < 0) {
            DList &first = slots[0];
            if (first.values && first.values != plot->traces[i].samples.values) freeDList(&first);
            first = plot->traces[i].samples;
        }
    }
    plot->overPlotCount = runs;
    return 1;
}

DList *currentOverPlotSlot(PlotRecord *plot, int trace) {
    DList *slots = plot->overPlotBuffers[trace];
    if (!slots) return nullptr;
    // An index that is negative or past the array falls back to slot 0, so a trace with any slots
    // gets a usable one.
    uint32_t index = plot->overPlotIndex < 0 ? 0 : uint32_t(plot->overPlotIndex);
    if (index >= slotCapacity(slots)) index = 0;
    return &slots[index];
}

bool isOverPlotArray(const PlotRecord *plot, int trace, const double *values) {
    const DList *slots = plot->overPlotBuffers[trace];
    // Empty slots hold null, so a null values pointer is ruled out rather than matched with them.
    for (uint32_t k = 0, n = slotCapacity(slots); k < n; ++k)
        if (values && slots[k].values == values) return true;
    return false;
}

void destroyPlotParams(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    std::vector<double *> freed;
    for (int i = 0; i < 8; ++i) {
        // Slot 0 (or the current slot) and the trace share one array: each
        // array is freed once.
        freed.clear();
        DList *slots = plot->overPlotBuffers[i];
        for (uint32_t k = 0, n = slotCapacity(slots); k < n; ++k) {
            double *values = slots[k].values;
            if (values && std::find(freed.begin(), freed.end(), values) == freed.end()) {
                gfree(values);
                freed.push_back(values);
            }
        }
        DList &samples = plot->traces[i].samples;
        if (samples.values && std::find(freed.begin(), freed.end(), samples.values) == freed.end())
            gfree(samples.values);
        // The pointers are cleared along with the memory, because the plot record itself is not
        // freed here.
        samples = DList{};
        gfreeIfSet(slots);
        plot->overPlotBuffers[i] = nullptr;
        freeDList(&plot->spectrumBuffers[i]);
    }
    plot->overPlotIndex = -1;
    // The analysis add-on's root-locus record lives with the plot.
    if (PlotRootLocus *locus = plot->rootLocus) {
        // The two arrays are reached through the record, so they go before it.
        gfreeIfSet(locus->gains);
        gfreeIfSet(locus->markedIndices);
        gfree(locus);
        plot->rootLocus = nullptr;
    }
}

namespace {
AxisBounds autoX{0, 0, 1}, autoY{0, 0, 1};
} // namespace

int mergeBounds(AxisBounds *target, const AxisBounds *source) {
    int moved = 0;
    if (source->high > target->high) target->high = source->high, moved = 1;
    if (source->low < target->low) target->low = source->low, moved = 1;
    return moved;
}

void widenBounds(double value, AxisBounds *bounds) {
    // One value can pass only one end as long as low is not above high, hence the else.
    if (value > bounds->high)
        bounds->high = value;
    else if (value < bounds->low)
        bounds->low = value;
}

void getAutoXBounds(double *low, double *high) { *low = autoX.low, *high = autoX.high; }
void getAutoYBounds(double *low, double *high) { *low = autoY.low, *high = autoY.high; }
void setAutoXBounds(double low, double high) { autoX.low = low, autoX.high = high; }
void setAutoYBounds(double low, double high) { autoY.low = low, autoY.high = high; }

extern "C" void setXYPlotBounds(Node *block, signed char xTrace, char apply) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    const int logY = plot->axisFlags & PLOT_AXIS_LOG_Y;
    const bool over = (plot->plotFlags & PLOT_OVERPLOT) && plot->overPlotBuffers[0];
    bool takenX = false, takenY = false;
    for (int i = 0; i < 8; ++i) {
        PlotTrace &trace = plot->traces[i];
        bool isX = i == xTrace;
        AxisBounds &target = isX ? autoX : autoY;
        bool &taken = isX ? takenX : takenY;
        // Noted before the runs are walked: once the first run has grown the bounds they no longer
        // look empty, yet the later runs must still be scanned. Bounds that already have a width
        // are used without reading samples.
        const bool empty = trace.bounds.high == trace.bounds.low;
        DList own = trace.samples;
        int runs = over ? std::min<int>(plot->overPlotCount, int(slotCapacity(plot->overPlotBuffers[i]))) : 1;
        for (int k = 0; k < runs; ++k) {
            const DList &run = over ? plot->overPlotBuffers[i][k] : own;
            if (run.count == 0 || !run.values) continue;
            if (empty) {
                for (uint32_t n = run.count; n-- > 0;) roundAxisBounds(run.values[n], &trace.bounds, logY);
                if (trace.bounds.high == trace.bounds.low) continue;
            }
            // The statics may still hold another plot's bounds, so the first trace replaces them
            // and later ones only widen them.
            if (!taken) {
                target.low = trace.bounds.low, target.high = trace.bounds.high;
                taken = true;
            } else {
                widenBounds(trace.bounds.high, &target);
                widenBounds(trace.bounds.low, &target);
            }
        }
        // Besides the bounds, this points the trace back at the samples of the current run.
        if (over && plot->overPlotIndex >= 0) {
            if (DList *slot = currentOverPlotSlot(plot, i)) trace.samples = *slot;
        }
    }
    // The X trace's own bounds apply even when it had no samples and the loop skipped it.
    if (xTrace >= 0 && xTrace < 8) {
        autoX.low = plot->traces[int(xTrace)].bounds.low;
        autoX.high = plot->traces[int(xTrace)].bounds.high;
    }
    if (!apply) return;
    if (xTrace >= 0) plot->xBounds.low = autoX.low, plot->xBounds.high = autoX.high;
    // A logarithmic axis cannot start at 0, so it starts three decades below the top: 500 gives
    // 0.5.
    if (logY && autoY.low == 0) autoY.low = autoY.high * 0.001;
    plot->yBounds.low = autoY.low, plot->yBounds.high = autoY.high;
}

void clearOverPlotCopies(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    for (int i = 0; i < 8; ++i) {
        DList *slots = plot->overPlotBuffers[i];
        uint32_t n = slotCapacity(slots);
        if (n == 0) continue;
        DList keep = slots[0];
        // The trace may hold another slot's array: it goes with the others.
        for (uint32_t k = 1; k < n; ++k)
            if (slots[k].values && slots[k].values != keep.values) {
                freeDList(&slots[k]);
            }
        for (uint32_t k = 1; k < n; ++k) slots[k] = DList{};
        // The array the trace was using may just have been freed with its slot, so the trace goes
        // back to the one in slot 0, which is kept.
        plot->traces[i].samples = keep;
    }
    plot->overPlotIndex = -1;
}

void freeOverPlotBuffers(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    // This must come first: it frees the other runs and leaves slot 0's samples with the trace.
    // Only the slot arrays then remain to be released, and the trace keeps its data.
    clearOverPlotCopies(block);
    for (auto &slots : plot->overPlotBuffers) {
        gfreeIfSet(slots);
        slots = nullptr;
    }
}

void clearOverPlot(PlotRecord *plot) {
    for (int i = 0; i < 8; ++i) {
        // Only the counts are reset, so the arrays can be filled again without allocating. The
        // trace and its slot hold separate counts even when they share an array, so both need
        // clearing.
        plot->traces[i].samples.count = 0;
        if (!(plot->plotFlags & PLOT_OVERPLOT)) continue;
        for (uint32_t k = 0, n = slotCapacity(plot->overPlotBuffers[i]); k < n; ++k)
            plot->overPlotBuffers[i][k].count = 0;
    }
}
