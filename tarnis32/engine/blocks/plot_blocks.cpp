#include "tarnis32/engine/blocks/plot_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/execution_generation.h"
#include "tarnis32/model/mat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

PlotRecord *plotOf(Node *block) {
    if (!block || block->kind != KIND_PLOT) return nullptr;
    return static_cast<PlotRecord *>(block->typeRecord);
}

bool hasEnableTab(const Node *block) { return block->enableWart != nullptr; }

int inputCount(const Node *block) { return std::min<int>(int(block->inputs.count), 8); }

// The cell feeding input i (from 0), or null when it is unconnected.
SIGNAL *connectedInput(Node *block, int i) {
    SIGNAL *cell = getInputSignal(block, i + 1);
    return cell && !isConstantInputCell(cell) ? cell : nullptr;
}


// The elements a matrix signal puts on an index axis: its columns, or its
// rows when it has at most one column.
unsigned matrixLength(const MATRIX *m) {
    if (!m) return 0;
    int n = m->cols > 1 ? m->cols : m->rows;
    return n > 0 ? unsigned(n) : 0;
}

bool sampleOf(const SIGNAL *cell, double *value) {
    if (cell->type == T_DOUBLE) {
        *value = cell->v.d;
        return true;
    }
    switch (cell->type) {
    case T_DOUBLE: case T_FLOAT: case T_INT: case T_LONG: case T_ULONG: case T_CHAR:
    case T_UCHAR: case T_SHORT: case T_USHORT: case T_SCALED_INT:
        *value = signalToDouble(cell);
        return true;
    default:
        // Strings, pointers and the rest carry no sample.
        return false;
    }
}

double plotStep(Node *block, const PlotRecord *plot) {
    return hasEnableTab(block) ? plot->triggerInterval : getNodeTimeStep(block);
}

bool isXInput(const PlotRecord *plot, int i) {
    if (!(plot->plotFlags & PLOT_XY)) return false;
    if (plot->viewFlags & PLOT_VIEW_XY_PAIRS) return i % 2 == 0;
    return i == plot->xTrace;
}

namespace {

// Where one input's sample comes from and goes to, kept across the steps of
// a run so the per-sample loop skips unconnected inputs and run-wide checks.
struct PreparedInput {
    const SIGNAL *cell;
    PlotTrace *trace; // its samples and bounds
};

struct PreparedPlot {
    const Node *block = nullptr; // null: work it out again at the next step
    const PlotRecord *plot = nullptr;
    uint64_t generation = 0; // a rebound input or destroyed block advances it
    void *const *cells = nullptr;
    uint32_t cellCount = 0;
    uint32_t inputCount = 0;
    int count = 0;
    uint32_t steps = 0; // the common steps taken: every eighth asks for lines ahead
    PreparedInput in[8];
};

// Indexed by Node::id; a run steps one diagram, so one table serves it.
// At namespace scope, its size beside it: every step reads them.
std::vector<PreparedPlot> preparedTable;
size_t preparedCount = 0;

void forgetPreparedPlot(const Node *block) {
    if (block->id && block->id < preparedCount) preparedTable[block->id].block = nullptr;
}

PreparedPlot *prepareAgain(Node *block, PlotRecord *plot) {
    if (block->id >= preparedTable.size()) {
        preparedTable.resize(block->id + 64);
        preparedCount = preparedTable.size();
    }
    PreparedPlot &p = preparedTable[block->id];
    void *const *cells = block->inSignals.items;
    const SIGNAL *zero = getZeroInputCell(), *one = getOneInputCell();
    p.block = block;
    p.plot = plot;
    p.generation = executionGeneration();
    p.cells = cells;
    p.cellCount = block->inSignals.count;
    p.inputCount = block->inputs.count;
    p.count = 0;
    const int inputs = std::min<int>(inputCount(block), int(std::min<unsigned>(p.cellCount, 8)));
    for (int i = 0; i < inputs; ++i) {
        const SIGNAL *cell = static_cast<const SIGNAL *>(cells[i]);
        if (!cell || cell == zero || cell == one) continue;
        p.in[p.count++] = {cell, &plot->traces[i]};
    }
    return &p;
}

// The block's entry while it still fits its cells (null when it is to be
// worked out again: a new run, a connection that changed, a block outside
// the global list, whose id 0 never gets an entry). Loads and compares only.
inline PreparedPlot *currentPrepared(const Node *block, const PlotRecord *plot) {
    const uint32_t id = block->id;
    if (id >= preparedCount) return nullptr;
    PreparedPlot &p = preparedTable.data()[id];
    if (p.block == block && p.plot == plot && p.generation == executionGeneration() &&
        p.cells == block->inSignals.items && p.cellCount == block->inSignals.count &&
        p.inputCount == block->inputs.count)
        return &p;
    return nullptr;
}

inline PreparedPlot *preparedPlot(Node *block, PlotRecord *plot) {
    if (!block->id) return nullptr;
    if (PreparedPlot *p = currentPrepared(block, plot)) return p;
    return prepareAgain(block, plot);
}

} // namespace

void invalidatePlot(Node *block, bool plotAreaOnly) {
    if (auto fn = plotWindowHooks().invalidate) fn(block, plotAreaOnly);
}

bool plotHasWindow(Node *block) {
    auto fn = plotWindowHooks().hasWindow;
    return fn && fn(block);
}

} // namespace

PlotWindowHooks &plotWindowHooks() {
    static PlotWindowHooks hooks;
    return hooks;
}

int isNodeEnableOn(Node *block) {
    if (!hasEnableTab(block)) return 1;
    SIGNAL *cell = getInputSignal(block, 0);
    if (!cell || isConstantInputCell(cell)) return 0;
    return signalToDouble(cell) != 0 ? 1 : 0;
}

void setFrequencyLogY(PlotRecord *plot, int on) {
    if (on) {
        plot->axisFlags = uint8_t((plot->axisFlags & ~PLOT_AXIS_SAVED_LOG_Y) |
                                  ((plot->axisFlags & PLOT_AXIS_LOG_Y) ? PLOT_AXIS_SAVED_LOG_Y : 0));
        plot->axisFlags |= PLOT_AXIS_LOG_Y;
    } else {
        plot->axisFlags = uint8_t((plot->axisFlags & ~PLOT_AXIS_LOG_Y) |
                                  ((plot->axisFlags & PLOT_AXIS_SAVED_LOG_Y) ? PLOT_AXIS_LOG_Y : 0));
    }
}

void resetPlot(Node *block) { startPlot(block, 0); }

int stripChartPoints(const PlotRecord *plot, double step) {
    // A window of more points than an int counts is refused by the run
    // start, not wrapped.
    double points = std::floor(1.1 * std::floor(plot->stripBufferTime / step + 2.5));
    return points < double(INT32_MAX) ? std::max(10, int(points)) : INT32_MAX;
}

bool stripChartStartRefused(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot || !(plot->plotFlags & PLOT_STRIP) || simSettings.checkpointed) return false;
    if (hasEnableTab(block) && getRunCount() > 1) return false;
    double step = plotStep(block, plot);
    int points = step > 0 ? stripChartPoints(plot, step) : plot->maxPoints;
    for (int i = 0; i < inputCount(block); ++i)
        if (connectedInput(block, i) && !displayBufferFits(uint64_t(std::max(points, 1)), sizeof(double)))
            return true;
    return false;
}

int startPlot(Node *block, int resume) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return 0;
    forgetPreparedPlot(block);
    const bool strip = plot->plotFlags & PLOT_STRIP;
    const bool fixed = plot->plotFlags & PLOT_FIXED_BOUNDS;
    const bool over = plot->plotFlags & PLOT_OVERPLOT;
    const bool xy = plot->plotFlags & PLOT_XY;
    double step = plotStep(block, plot);
    // 1. Triggered plots keep their data across the runs of a restart.
    if (hasEnableTab(block) && getRunCount() > 1) return 0;

    // 2. Back to the time domain; the next over-plot slot.
    bool firstOverRun = false;
    if (!resume) {
        plot->readoutTrace = -1;
        if (plot->axisFlags & PLOT_AXIS_FREQUENCY) {
            convertPlotFrequencyDomain(block, 0, 1);
            plot->axisFlags &= uint8_t(~PLOT_AXIS_FREQUENCY);
            plot->miscFlags |= PLOT_MISC_TO_FREQUENCY;
            setFrequencyLogY(plot, 0);
            std::memcpy(plot->xLabel, plot->savedXLabel, sizeof plot->xLabel);
            plot->savedXLabel[0] = 0;
            if (strip) {
                plot->stripVisibleTime = plot->savedVisibleTime;
                plot->stripBufferTime = plot->savedBufferTime;
            }
        } else {
            plot->savedVisibleTime = plot->savedBufferTime = 0;
            plot->miscFlags &= uint8_t(~PLOT_MISC_TO_FREQUENCY);
        }
        if (over) {
            firstOverRun = plot->overPlotIndex < 0;
            allocOverPlotBuffers(block, plot->overPlotCount);
            int next = plot->overPlotIndex < 0 ? 1 : plot->overPlotIndex + 1;
            if (next >= plot->overPlotCount) next = 0;
            plot->overPlotIndex = int8_t(next);
        }
    }

    // 3. Sample settings.
    if (strip) {
        if (step > 0) plot->maxPoints = stripChartPoints(plot, step);
    } else {
        computeStorageInterval(block, reinterpret_cast<StorageInterval *>(&plot->sampleInterval));
    }
    plot->axisFlags &= uint8_t(~PLOT_AXIS_INDEX);

    // 4 and 5. The traces.
    unsigned lastMatrixLength = 0;
    for (int i = 0; i < inputCount(block); ++i) {
        PlotTrace &trace = plot->traces[i];
        if (over)
            if (DList *slot = currentOverPlotSlot(plot, i)) trace.samples = *slot;
        SIGNAL *cell = connectedInput(block, i);
        if (!resume) {
            if (cell && plot->readoutTrace < 0) plot->readoutTrace = i;
            if (simSettings.checkpointed) return 0; // the checkpointed data stay
            trace.samples.count = 0;
            trace.sampleSpacing = (plot->sampleInterval + 1) * step;
            if (!fixed) {
                if (!over) {
                    trace.bounds.low = trace.bounds.high = 0;
                } else if (firstOverRun) {
                    const AxisBounds &axis = xy && i == plot->xTrace ? plot->xBounds : plot->yBounds;
                    trace.bounds.low = axis.low, trace.bounds.high = axis.high;
                }
            }
        }
        if (!cell) continue;
        bool matrix = isMatrixType(cell->type) && cell->v.m;
        if (matrix) plot->axisFlags |= PLOT_AXIS_INDEX;
        if (resume && trace.samples.values) continue;
        if (strip) {
            if (!displayBufferFits(uint64_t(std::max(plot->maxPoints, 1)), sizeof(double)))
                return reportDisplayBufferRefused(block);
            reserveDList(&trace.samples, unsigned(std::max(plot->maxPoints, 1)));
        } else if (matrix) {
            unsigned n = matrixLength(cell->v.m);
            if (!displayBufferFits(std::max(n, 1u), sizeof(double))) return reportDisplayBufferRefused(block);
            reserveDList(&trace.samples, std::max(n, 1u));
            plot->maxPoints = int32_t(n);
            plot->sampleInterval = 0;
            lastMatrixLength = n;
        } else {
            unsigned n = std::max(getPlotPointCount(&plot->sampleInterval), 1u);
            if (!displayBufferFits(n, sizeof(double))) return reportDisplayBufferRefused(block);
            reserveDList(&trace.samples, n);
        }
        if (resume) {
            double done = (simSettings.currentTime - simSettings.startTime) / step + 0.5;
            unsigned count = step > 0 && done > 0 ? unsigned(done) : 0;
            if (!strip && plot->sampleInterval) count /= unsigned(plot->sampleInterval + 1);
            trace.samples.count = std::min(count, trace.samples.capacity);
        }
        if (over)
            if (DList *slot = currentOverPlotSlot(plot, i)) *slot = trace.samples;
    }

    // 6. The X range of the run.
    if (plot->readoutTrace < 0) plot->readoutTrace = 0;
    AxisBounds &target = (plot->viewFlags & PLOT_VIEW_RETRACE) ? plot->altXBounds : plot->xBounds;
    if (plot->axisFlags & PLOT_AXIS_INDEX) {
        plot->sampleInterval = plot->sampleCountdown = 0;
        plot->runRange.low = target.low;
        if (target.high == 0) target.high = lastMatrixLength;
        plot->runRange.high = target.high;
    } else if (hasEnableTab(block) && plot->triggerInterval == 0) {
        if (step == 0) step = getNodeTimeStep(block);
        if (!fixed && step > 0) {
            double span = (plot->viewFlags & PLOT_VIEW_RETRACE) ? plot->retraceInterval
                                                               : simSettings.endTime - simSettings.startTime;
            double count = std::min(span / step, double(plot->maxPoints));
            plot->runRange.low = 0, plot->runRange.high = count;
            target.low = 0, target.high = count;
        }
        plot->axisFlags |= PLOT_AXIS_INDEX;
        plot->sampleInterval = plot->sampleCountdown = 0;
    } else {
        plot->runRange.low = simSettings.startTime, plot->runRange.high = simSettings.endTime;
        if (plot->viewFlags & PLOT_VIEW_RETRACE) plot->xBounds.low = 0, plot->xBounds.high = plot->retraceInterval;
        target.low = simSettings.startTime, target.high = simSettings.endTime;
    }
    rescaleBounds(&target, plot->axisFlags & PLOT_AXIS_LOG_X);

    // 7. A strip chart starts at its beginning.
    if (strip && !resume) {
        plot->stripViewTime = plot->stripBufferOffset = 0;
        plot->stripScroll[4] = 0;
        plot->ringStart = 0;
        plot->stripRedraw = 1;
    }

    // 8. The axes grow from the data.
    if (!fixed && !over && !resume) {
        plot->yBounds.low = plot->yBounds.high = 0;
        if (xy) plot->xBounds.low = plot->xBounds.high = 0;
    } else if (xy && plot->xBounds.low == plot->xBounds.high && plot->xTrace >= 0 && plot->xTrace < 8) {
        plot->xBounds.low = plot->traces[int(plot->xTrace)].bounds.low;
        plot->xBounds.high = plot->traces[int(plot->xTrace)].bounds.high;
    }

    // 9.
    if (plot->retraceStart < simSettings.startTime) plot->retraceStart = simSettings.startTime;
    if (plot->retraceEnd > simSettings.endTime || plot->retraceEnd == 0) plot->retraceEnd = simSettings.endTime;

    // 10.
    if (!over && !resume) invalidatePlot(block, false);
    return 1;
}

namespace {

// Stores input i's sample outside the common case. A matrix replaces the
// whole trace and is done here (false); otherwise true with the scalar in *v
// for the axes, false for a cell that carries no sample.
bool storeSample(PlotRecord *plot, int i, SIGNAL *cell, double *v, bool *repaint) {
    PlotTrace &trace = plot->traces[i];
    if (isMatrixType(cell->type)) {
        const MATRIX *m = cell->v.m;
        if (!m || !trace.samples.values) return false;
        const bool isX = isXInput(plot, i);
        AxisBounds &target = isX ? plot->xBounds : plot->yBounds;
        const int logY = plot->axisFlags & PLOT_AXIS_LOG_Y;
        const int logTarget = isX ? (plot->axisFlags & PLOT_AXIS_LOG_X) : logY;
        const bool fixed = plot->plotFlags & PLOT_FIXED_BOUNDS;
        unsigned n = std::min(matrixLength(m), trace.samples.capacity);
        bool moved = false;
        for (unsigned k = 0; k < n; ++k) {
            double e = m->elements[k];
            trace.samples.values[k] = e;
            if (!fixed && roundAxisBounds(e, &trace.bounds, logY) == 0) moved = true;
        }
        if (moved && mergeBounds(&target, &trace.bounds)) rescaleBounds(&target, logTarget);
        trace.samples.count = n;
        if (plot->plotFlags & PLOT_OVERPLOT)
            if (DList *slot = currentOverPlotSlot(plot, i)) *slot = trace.samples;
        *repaint = true;
        return false;
    }
    if (!sampleOf(cell, v)) return false;
    DList &d = trace.samples;
    if (plot->plotFlags & PLOT_STRIP)
        putDListValueWrapped(&d, *v);
    else if (d.values && d.count < d.capacity)
        d.values[d.count++] = *v;
    else {
        // Past the room the run reserved (a run continued beyond its end)
        // the room grows by half again, so that a long run copies its
        // samples a few times, not once every 128 samples.
        if (d.values && d.capacity >= 128) reserveDList(&d, d.capacity + d.capacity / 2);
        addDListValue(&d, *v);
    }
    if (plot->plotFlags & PLOT_OVERPLOT) {
        if (plot->overPlotIndex < 0) plot->overPlotIndex = 0;
        if (DList *slot = currentOverPlotSlot(plot, i)) *slot = trace.samples;
    }
    return true;
}

} // namespace

namespace {

// What one step works out once for all its inputs.
struct StepContext {
    PlotRecord *plot;
    bool plain, fixed, xy, boundsAlone;
    int logX, logY;
    bool repaint = false, firstChange = true;
};

// Input i's sample from cell: stored, then the axes grown to take it.
void takeSample(StepContext &s, int i, SIGNAL *cell) {
    PlotRecord *plot = s.plot;
    PlotTrace &trace = plot->traces[i];
    double v;
    DList &d = trace.samples;
    if (s.plain && cell->type == T_DOUBLE && d.values && d.count < d.capacity) {
        v = cell->v.d;
        d.values[d.count++] = v;
        if (s.fixed) return;
        const AxisBounds &b = trace.bounds;
        if (v >= b.low && v <= b.high &&
            (s.boundsAlone || ((!s.logY || (v > 0 && b.high > 0)) && !(simSettings.firstPass && b.low == 0 && b.high == 0))))
            return;
    } else if (!storeSample(plot, i, cell, &v, &s.repaint)) {
        return;
    }
    if (s.fixed) return;
    const bool isX = isXInput(plot, i);
    AxisBounds &target = isX ? plot->xBounds : plot->yBounds;
    const int logTarget = isX ? s.logX : s.logY;
    const AxisBounds before = target;
    if (roundAxisBounds(v, &trace.bounds, s.logY) != 0) return;
    rescaleBounds(&trace.bounds, logTarget);
    bool grew = false;
    if (trace.bounds.high > before.high) {
        target.high = trace.bounds.high;
        if (simSettings.firstPass && s.firstChange) target.low = trace.bounds.low;
        grew = true;
    }
    if (trace.bounds.low < before.low) {
        target.low = trace.bounds.low;
        if (simSettings.firstPass && s.firstChange) target.high = trace.bounds.high;
        grew = true;
    }
    if (grew) {
        s.firstChange = false;
        rescaleBounds(&target, logTarget);
        s.repaint = true;
    }
    if (s.xy) s.repaint = true;
}

// What a step works out for its inputs from the record.
void setUpContext(StepContext &s, PlotRecord *plot) {
    s.plot = plot;
    s.fixed = plot->plotFlags & PLOT_FIXED_BOUNDS;
    s.xy = plot->plotFlags & PLOT_XY;
    s.logX = plot->axisFlags & PLOT_AXIS_LOG_X;
    s.logY = plot->axisFlags & PLOT_AXIS_LOG_Y;
    s.plain = !(plot->plotFlags & PLOT_STRIP) && !(plot->plotFlags & PLOT_OVERPLOT) && !s.xy;
    // Outside the first pass a sample between a linear trace's bounds
    // leaves its axes as they are: two comparisons.
    s.boundsAlone = !s.logY && !simSettings.firstPass;
}

// The common case: doubles of a time plot stored in room the run reserved,
// on fixed axes or between a linear trace's bounds outside the first pass.
// Stores the samples from next on while they stay in it; returns the input
// that does not, or end. Neither calls nor allocates: the step around it
// needs no frame of its own.
template <bool Fixed, bool Prefetch>
[[gnu::always_inline]] inline const PreparedInput *storePreparedSamples(const PreparedInput *next, const PreparedInput *end) {
    do {
        const SIGNAL *cell = next->cell;
        PlotTrace *trace = next->trace;
        DList &d = trace->samples;
        const uint32_t n = d.count;
        if (cell->type != T_DOUBLE || n >= d.capacity) break;
        const double v = cell->v.d;
        double *values = d.values;
        if (!values || (!Fixed && !(v >= trace->bounds.low && v <= trace->bounds.high))) break;
        // Eight traces of ten plots are more streams than the caches
        // follow: every eighth step asks for each one's line ahead.
        if (Prefetch) __builtin_prefetch(values + n + 64, 1, 3);
        values[n] = v;
        d.count = n + 1;
    } while (++next != end);
    return next;
}

[[gnu::always_inline]] inline const PreparedInput *storePrepared(PreparedPlot &p, bool fixed) {
    const PreparedInput *begin = p.in, *end = p.in + p.count;
    if (begin == end) return end;
    const bool prefetch = (p.steps++ & 7) == 0;
    if (fixed)
        return prefetch ? storePreparedSamples<true, true>(begin, end) : storePreparedSamples<true, false>(begin, end);
    return prefetch ? storePreparedSamples<false, true>(begin, end) : storePreparedSamples<false, false>(begin, end);
}

// What the window shows after a step's samples.
inline void showStep(Node *block, PlotRecord *plot, bool repaint, bool fixed) {
    if (plot->axisFlags & PLOT_AXIS_FREQUENCY) return;
    if (repaint || (simSettings.firstPass && !(plot->plotFlags & (PLOT_OVERPLOT | PLOT_LAID_OUT))))
        return invalidatePlot(block, fixed);
    // New samples are drawn into a window: a plot whose block and record
    // hold none has nowhere to draw them.
    if (!block->window && !plot->window) return;
    if (auto fn = plotWindowHooks().repaint) fn(block, 3);
}

// The inputs from next on, after one that left the common case: each
// through takeSample, in input order, with the step's context.
[[gnu::noinline]] void finishPreparedStep(Node *block, PlotRecord *plot, const PreparedInput *next,
                                          const PreparedInput *end, bool fixed) {
    StepContext s;
    setUpContext(s, plot);
    for (; next != end; ++next)
        takeSample(s, int(next->trace - plot->traces), const_cast<SIGNAL *>(next->cell));
    showStep(block, plot, s.repaint, fixed);
}

// The step's samples through its prepared inputs: stored while they stay in
// the common case, the rest through takeSample; then what the window shows.
[[gnu::always_inline]] inline void takePrepared(Node *block, PlotRecord *plot, PreparedPlot &p, bool fixed) {
    const PreparedInput *end = p.in + p.count, *stop = storePrepared(p, fixed);
    if (stop != end) return finishPreparedStep(block, plot, stop, end, fixed);
    showStep(block, plot, false, fixed);
}

// A time plot on fixed axes, or on linear ones outside the first pass.
inline bool takesPreparedSamples(const PlotRecord *plot, uint8_t flags, bool fixed) {
    return !(flags & (PLOT_STRIP | PLOT_OVERPLOT | PLOT_XY)) &&
           (fixed || (!(plot->axisFlags & PLOT_AXIS_LOG_Y) && !simSettings.firstPass));
}

// A step's samples once it is due, through its prepared inputs when it can.
[[gnu::noinline]] void takeStepSamples(Node *block, PlotRecord *plot) {
    const uint8_t flags = plot->plotFlags;
    const bool fixed = flags & PLOT_FIXED_BOUNDS;
    if (takesPreparedSamples(plot, flags, fixed))
        if (PreparedPlot *p = preparedPlot(block, plot)) return takePrepared(block, plot, *p, fixed);

    const bool strip = flags & PLOT_STRIP;
    StepContext s;
    setUpContext(s, plot);
    if (strip) plot->stripRedraw = 1;
    // Inputs without a cell carry no sample.
    const int inputs = std::min<int>(inputCount(block), int(std::min<unsigned>(block->inSignals.count, 8)));
    const SIGNAL *zero = getZeroInputCell(), *one = getOneInputCell();
    void *const *cells = block->inSignals.items;
    for (int i = 0; i < inputs; ++i) {
        SIGNAL *cell = static_cast<SIGNAL *>(cells[i]);
        if (!cell || cell == zero || cell == one) continue;
        takeSample(s, i, cell);
    }

    // 8. The window hooks pass over a plot without a window; a strip chart's
    // would still follow the run's time.
    if (strip && !(plot->axisFlags & PLOT_AXIS_FREQUENCY) && !plotHasWindow(block)) return;
    showStep(block, plot, s.repaint, s.fixed);
}

// True when this step takes a sample: the interval's countdown is over
// (and starts again).
inline bool sampleDue(PlotRecord *plot) {
    if (plot->sampleCountdown) {
        --plot->sampleCountdown;
        return false;
    }
    plot->sampleCountdown = plot->sampleInterval;
    return true;
}

// A step with an enable tab: taken only while the tab's signal is on.
[[gnu::noinline]] void stepEnabledPlot(Node *block, PlotRecord *plot) {
    if (isNodeEnableOn(block) && sampleDue(plot)) takeStepSamples(block, plot);
}

} // namespace

// The common step (no enable tab, prepared inputs that still fit, every
// sample in the common case) runs here without a call but the window's,
// at its end; anything else goes on to the functions above.
void stepPlot(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    // 1 and 2.
    if (hasEnableTab(block)) return stepEnabledPlot(block, plot);
    if (!sampleDue(plot)) return;
    const uint8_t flags = plot->plotFlags;
    const bool fixed = flags & PLOT_FIXED_BOUNDS;
    PreparedPlot *p;
    if (!takesPreparedSamples(plot, flags, fixed) || !(p = currentPrepared(block, plot)))
        return takeStepSamples(block, plot);
    takePrepared(block, plot, *p, fixed);
}

void finishPlot(Node *block) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return;
    const bool fixed = plot->plotFlags & PLOT_FIXED_BOUNDS;
    if (hasEnableTab(block) && !fixed && !(plot->plotFlags & PLOT_XY) &&
        !(plot->viewFlags & PLOT_VIEW_RETRACE) && plot->triggerInterval == 0) {
        for (int i = 0; i < inputCount(block); ++i) {
            unsigned count = plot->traces[i].samples.count;
            if (!count) continue;
            plot->xBounds.low = 0;
            plot->xBounds.high = plot->runRange.high = count - 1.0;
            rescaleBounds(&plot->xBounds, plot->axisFlags & PLOT_AXIS_LOG_X);
            invalidatePlot(block, false);
            return;
        }
        return;
    }
    if (plot->miscFlags & PLOT_MISC_TO_FREQUENCY) {
        convertPlotFrequencyDomain(block, 1, 1);
        std::memcpy(plot->savedXLabel, plot->xLabel, sizeof plot->xLabel);
        std::snprintf(plot->xLabel, sizeof plot->xLabel, "%s", "Frequency (Hz)");
        setFrequencyLogY(plot, 1);
        plot->axisFlags |= PLOT_AXIS_LOG_Y | PLOT_AXIS_FREQUENCY;
        invalidatePlot(block, false);
    }
}

void visibleSampleRange(const PlotRecord *plot, unsigned *first, unsigned *end) {
    int readout = (plot->plotFlags & PLOT_XY) ? plot->xTrace : plot->readoutTrace;
    if (readout < 0 || readout > 7) readout = 0;
    unsigned count = plot->traces[readout].samples.count;
    double spacing;
    if (plot->axisFlags & PLOT_AXIS_INDEX)
        spacing = 1;
    else if (plot->axisFlags & PLOT_AXIS_FREQUENCY)
        spacing = count > 1 ? (plot->runRange.high - plot->runRange.low) / (count - 1) : 1;
    else
        spacing = (plot->sampleInterval + 1) * simSettings.timeStep;
    if (!(spacing > 0)) spacing = 1;
    bool retrace = plot->viewFlags & PLOT_VIEW_RETRACE;
    double start = retrace ? plot->retraceStart : plot->xBounds.low;
    double stop = retrace ? plot->retraceEnd : plot->xBounds.high;
    double a = (start - plot->runRange.low) / spacing + 0.5;
    double b = (stop - plot->runRange.low) / spacing + 1.5;
    *first = a > 0 ? unsigned(std::min(a, double(count))) : 0;
    *end = b > 0 ? unsigned(std::min(b, double(count))) : 0;
    if (*end < *first) *end = *first;
}

void convertPlotFrequencyDomain(Node *block, int toFrequency, int swapAxes) {
    PlotRecord *plot = plotOf(block);
    if (!plot || (plot->plotFlags & PLOT_OVERPLOT)) return;
    const bool strip = plot->plotFlags & PLOT_STRIP;
    double step = hasEnableTab(block) && plot->triggerInterval > 0 ? plot->triggerInterval
                                                                   : getNodeTimeStep(block);
    appServices().setWaitCursor(true);
    unsigned first = 0, end = 0;
    if (toFrequency) visibleSampleRange(plot, &first, &end);
    if (swapAxes) {
        std::swap(plot->altYBounds, plot->yBounds);
        std::swap(plot->altXBounds, plot->xBounds);
    }
    AxisBounds autoY{0, 0, 1};
    if (toFrequency) {
        double nyquist = 0.5 / ((plot->sampleInterval + 1) * step);
        setAutoXBounds(0, nyquist);
        plot->runRange.low = 0, plot->runRange.high = nyquist;
        plot->viewFlags = uint8_t((plot->viewFlags & ~PLOT_VIEW_SAVED_ZOOM) |
                                  ((plot->viewFlags & PLOT_VIEW_ZOOMED) ? PLOT_VIEW_SAVED_ZOOM : 0));
        plot->viewFlags &= uint8_t(~PLOT_VIEW_ZOOMED);
    } else {
        plot->viewFlags = uint8_t((plot->viewFlags & ~PLOT_VIEW_ZOOMED) |
                                  ((plot->viewFlags & PLOT_VIEW_SAVED_ZOOM) ? PLOT_VIEW_ZOOMED : 0));
        plot->runRange.low = simSettings.startTime, plot->runRange.high = simSettings.endTime;
    }
    plot->axisFlags = uint8_t(toFrequency ? (plot->axisFlags | PLOT_AXIS_INDEX) : (plot->axisFlags & ~PLOT_AXIS_INDEX));

    for (int i = 0; i < 8; ++i) {
        PlotTrace &trace = plot->traces[i];
        DList &spare = plot->spectrumBuffers[i];
        if (!toFrequency) {
            if (!spare.values) continue;
            std::swap(spare, trace.samples);
            plot->ringStart = plot->savedRingStart;
            continue;
        }
        unsigned have = strip ? trace.samples.capacity : trace.samples.count;
        if (!trace.samples.values || have == 0) continue;
        unsigned h = std::max(2u, end > first ? end - first : 0u);
        unsigned l = 2;
        while (l < h) l <<= 1;
        if (simSettings.truncateFft && l > h + 5) l /= 2, h = l;
        reserveDList(&spare, l + 2);
        std::fill(spare.values, spare.values + l + 2, 0.0);
        // A wrapped ring is put in time order first, so the transform sees
        // the samples as they came.
        if (strip && plot->ringStart != 0 && trace.samples.capacity) {
            std::rotate(trace.samples.values, trace.samples.values + plot->ringStart,
                        trace.samples.values + trace.samples.capacity);
            plot->savedRingStart = plot->ringStart;
            plot->ringStart = 0;
        }
        unsigned available = trace.samples.count > first ? trace.samples.count - first : 0;
        if (strip) available = trace.samples.capacity > first ? trace.samples.capacity - first : 0;
        std::copy_n(trace.samples.values + first, std::min(h, available), spare.values);
        double *x = spare.values;
        realFFT(x, int(l), false);
        const double l2 = double(l) * double(l);
        const double dc = x[0], nyq = x[1];
        std::vector<double> power(l / 2 + 1);
        power[0] = dc * dc / l2;
        for (unsigned k = 1; k < l / 2; ++k) power[k] = 2 * (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) / l2;
        power[l / 2] = nyq * nyq / l2;
        std::copy(power.begin(), power.end(), x);
        spare.count = l / 2 + 1;
        seedZeroBounds(&autoY, power[0]);
        for (unsigned k = spare.count; k-- > 0;) roundAxisBounds(power[k], &autoY, 1);
        std::swap(spare, trace.samples);
    }
    if (toFrequency) setAutoYBounds(autoY.low, autoY.high);
    appServices().setWaitCursor(false);
}

bool formatPlotData(Node *block, std::string *text) {
    PlotRecord *plot = plotOf(block);
    if (!plot) return false;
    char line[256];
    text->clear();
    int readout = (plot->plotFlags & PLOT_XY) ? plot->xTrace : plot->readoutTrace;
    if (plot->axisFlags & PLOT_AXIS_FREQUENCY) {
        if (readout < 0 || readout > 7 || plot->traces[readout].samples.count == 0) return false;
        std::snprintf(line, sizeof line, "#I=%g,%g,%g\n", plot->xBounds.low, plot->xBounds.high,
                      plot->xBounds.high / plot->traces[readout].samples.count);
        *text += line;
    } else if (!(plot->axisFlags & PLOT_AXIS_INDEX)) {
        std::snprintf(line, sizeof line, "#I=%g,%g,%g\n", simSettings.startTime, simSettings.endTime,
                      (plot->sampleInterval + 1) * simSettings.timeStep);
        *text += line;
    }
    std::snprintf(line, sizeof line, "; plot data from %s @ %s\n", appServices().getDiagramPath(),
                  getRunStartTimeText());
    *text += line;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%dg", isHighPrecisionDisplay() ? 14 : 6);
    unsigned rows = 0;
    for (const PlotTrace &trace : plot->traces) rows = std::max(rows, trace.samples.values ? trace.samples.count : 0u);
    const bool analysis = plot->axisFlags & PLOT_AXIS_ANALYSIS;
    double logLow = 0, decade = 0;
    if (analysis && rows > 1 && plot->runRange.low > 0 && plot->runRange.high > 0) {
        logLow = std::log10(plot->runRange.low);
        decade = (std::log10(plot->runRange.high) - logLow) / (rows - 1);
    }
    for (unsigned r = 0; r < rows; ++r) {
        bool firstField = true;
        if (analysis) {
            std::snprintf(line, sizeof line, format, std::pow(10.0, r * decade + logLow));
            *text += line;
            *text += ',';
        }
        for (const PlotTrace &trace : plot->traces) {
            if (!trace.samples.values || trace.samples.count == 0) continue;
            if (!firstField) *text += ',';
            firstField = false;
            // A shorter trace leaves its later fields empty.
            if (r < trace.samples.count) {
                std::snprintf(line, sizeof line, format, trace.samples.values[r]);
                *text += line;
            }
        }
        *text += '\n';
    }
    return true;
}

bool writePlotDataFile(Node *block, const char *path) {
    std::string text;
    if (!path || !*path || !formatPlotData(block, &text)) return false;
    std::string temporary = std::string(path) + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void registerPlotBlocks() {
    bindStepFunction("plot", stepPlot);
    bindStepFunction("stripChart", stepPlot);
    KindRunHooks hooks;
    hooks.start = [](Node *block, int *) {
        resetPlot(block);
        return int(START_THEN_TAIL);
    };
    hooks.rerun = resetPlot;
    hooks.resume = [](Node *block) { startPlot(block, 1); };
    hooks.finish = finishPlot;
    setKindRunHooks(KIND_PLOT, hooks);
    setMatNumberFormatter(floatToString);
    setTokenNumberFormatter(floatToString);
}
