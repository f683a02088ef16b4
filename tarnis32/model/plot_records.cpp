// The "p" records of plot and strip-chart blocks: settings, titles, axis
// bounds, trace labels and, in a checkpointed diagram, the trace samples.
#include "tarnis32/model/plot_records.h"

#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// TRACE_COUNT fixes the trace indexes at 0 to 7, so a full "pM" record holds 16 numbers, a colour
// and a marker for each trace.
enum { TRACE_COUNT = 8, PLOT_TEXT_READ = 179, TRACE_LABEL_MAX = 63 };

// Set by a record reader that consumed its line end (or stopped at the
// reader's end mark) itself.
bool lineConsumed = false;

// Null for a missing node or one of another kind, so callers must test the result before they
// touch plot fields.
PlotRecord *plotRecordOf(Node *node) {
    if (!node || node->kind != KIND_PLOT) return nullptr;
    return static_cast<PlotRecord *>(node->typeRecord);
}

// A strip chart shares the node kind and record type of a plot; this flag alone tells them apart
// here.
bool isStripChart(const PlotRecord *plot) {
    return plot->plotFlags & PLOT_STRIP;
}

// ---- Writing ------------------------------------------------------------------

// printf's %<width>.<precision>g in the C form whatever the locale;
// infinities and NaN as the reader takes them.
struct Real {
    // Holds the padding, the digits and the final zero, so a width passed to real() must stay
    // below 48.
    char text[48];
};

// The text comes back by value, so real(x).text stays valid to the end of the full expression it
// is used in, such as one filePrint call. Don't keep the pointer beyond that.
Real real(double value, int width = 0) {
    char digits[40];
    if (std::isnan(value)) {
        std::strcpy(digits, "nan");
    } else if (std::isinf(value)) {
        std::strcpy(digits, value < 0 ? "-inf" : "inf");
    } else {
        // to_chars ignores the locale but writes no final zero, hence the byte held back for it.
        // Six significant digits are kept: 1234567 becomes "1.23457e+06".
        auto result =
            std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::general, 6);
        *result.ptr = 0;
    }
    Real out{};
    size_t n = std::strlen(digits);
    // Pads on the left and never cuts: "0.5" at width 12 gets 9 blanks, while width 0 or longer
    // digits get none.
    size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
    std::memset(out.text, ' ', pad);
    std::memcpy(out.text + pad, digits, n + 1);
    return out;
}

// An empty text writes no record, so reading the file back leaves that field as it was.
void writeTextRecord(const char *key, const char *text, int limit) {
    if (!text[0]) return;
    putString(key);
    writeQuotedString(text, limit, 1);
}

// The upper bound goes first, as readBounds expects it.
void writeBoundsRecord(const char *key, const AxisBounds &bounds) {
    filePrint("%s=%s,", key, real(bounds.high).text);
    filePrint("%s\n", real(bounds.low).text);
}

// A cleared flag leaves no trace in the file: applyFlagLetter can set these flags but has no
// letter to clear them.
void writeFlagLetter(bool set, char letter) {
    if (set) filePrint("pf=%c\n", letter);
}

// How many samples of a trace the checkpoint keeps: a strip chart's ring
// from its oldest sample, a plot's list as it stands.
uint32_t samplesToWrite(const PlotRecord *plot, const DList &samples) {
    uint32_t n = samples.count;
    if (isStripChart(plot)) {
        uint32_t start = plot->ringStart;
        // In a strip chart count acts as the ring's write position. With capacity 100, start 90
        // and count 30 the samples are 90 to 99 and 0 to 29, so 100 + 30 - 90 = 40. Start equal to
        // count means a full ring and gives the capacity.
        n = start < samples.count ? samples.count - start
                                  : samples.capacity + samples.count - start;
    }
    // Never more than one turn of the ring, or the writer would repeat samples.
    return std::min(n, samples.capacity);
}

// Unrolls the ring from ringStart while writing, so the first value in the record is the one the
// reader stores at index 0. The reader takes the ring start from the record but does not put it
// back into the plot.
void writeTraceSamples(const PlotRecord *plot, int trace) {
    const DList &samples = plot->traces[trace].samples;
    // Besides skipping empty traces, this keeps a zero capacity away from the modulo below.
    if (!samples.values || samples.count == 0 || samples.capacity == 0) return;
    uint32_t n = samplesToWrite(plot, samples);
    if (n == 0) return;
    filePrint("pD%d=%ld,%ld,%ld,%d,", trace, long(plot->ringStart), long(n), long(samples.capacity),
              int(plot->sampleInterval));
    filePrint("%s,", real(plot->stripBufferOffset).text);
    putString(real(plot->stripViewTime).text);
    uint32_t at = plot->ringStart % samples.capacity;
    for (uint32_t i = 0; i < n; ++i) {
        putC(',');
        putString(real(samples.values[at]).text);
        if (++at == samples.capacity) at = 0;
    }
    putC('\n');
}

// In the identity map trace i has colour i and marker i. writeTraceMap then writes nothing, and a
// reader without a "pM" record leaves the map alone.
bool isIdentityMap(const PlotRecord *plot) {
    for (int i = 0; i < TRACE_COUNT; ++i)
        if (plot->traceColors[i] != i || plot->traceMarkers[i] != i) return false;
    return true;
}

void writeTraceMap(const PlotRecord *plot) {
    if (isIdentityMap(plot)) return;
    putString("pM=");
    for (int i = 0; i < TRACE_COUNT; ++i)
        filePrint(i ? ",%d,%d" : "%d,%d", int(plot->traceColors[i]), int(plot->traceMarkers[i]));
    putC('\n');
}

void writeOptionRecords(Node *node, const PlotRecord *plot) {
    filePrint("pax=%d\n", int(plot->xTrace));
    // The line type sits in the top two bits of axisFlags, so type 2 is stored as 0x80 and written
    // as 2. Type 0 is left out.
    if (int lineType = (plot->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6) filePrint("pl=%d\n", lineType);
    // One of the two letters is written in either case, because 'S' clears on reading what 'H'
    // sets.
    filePrint("pf=%c\n", plot->plotFlags & PLOT_TICKS_ONLY ? 'H' : 'S');
    if (plot->timeUnit) filePrint("pS=%d\n", int(plot->timeUnit));
    if (isStripChart(plot)) {
        filePrint("pW=%s\n", real(plot->stripBufferTime).text);
        filePrint("pw=%s\n", real(plot->stripVisibleTime).text);
    }
    writeFlagLetter(plot->plotFlags & PLOT_XY, 'x');
    writeFlagLetter(plot->viewFlags & PLOT_VIEW_DECIBEL, 'd');
    writeFlagLetter(plot->axisFlags & PLOT_AXIS_FREQUENCY, 'f');
    writeFlagLetter(plot->miscFlags & PLOT_MISC_KEPT, 't');
    writeFlagLetter(plot->viewFlags & PLOT_VIEW_XY_PAIRS, 'm');
    writeFlagLetter(plot->plotFlags & PLOT_FIXED_BOUNDS, 'F');
    if (node->enableWart && plot->triggerInterval > 0)
        filePrint("pi=%s\n", real(plot->triggerInterval, 12).text);
}

// The order matters to the reader. "pb" also overwrites altYBounds, so "pbY" must follow it, and
// the 'X' and 'Y' flags rescale bounds that must already have been read.
void writeAxisRecords(const PlotRecord *plot) {
    writeBoundsRecord("pb", plot->yBounds);
    writeBoundsRecord("pbx", plot->xBounds);
    writeBoundsRecord("pbY", plot->altYBounds);
    writeBoundsRecord("pbX", plot->altXBounds);
    filePrint("pc=%ld\n", long(plot->maxPoints));
    if (plot->subPlotCount) filePrint("pC=%ld\n", long(plot->subPlotCount));
    if (plot->markerCount)
        filePrint("pm=%d,%d\n", int(plot->markerCount), plot->plotFlags & PLOT_MARKERS ? 1 : 0);
    writeFlagLetter(plot->axisFlags & PLOT_AXIS_LOG_X, 'X');
    writeFlagLetter(plot->axisFlags & PLOT_AXIS_LOG_Y, 'Y');
    if (plot->plotFlags & PLOT_OVERPLOT) filePrint("po=%d\n", int(plot->overPlotCount));
    // Reading either colour switches the override on, so both are written just when it is on.
    if (plot->colorOverride) {
        filePrint("pr=%ld\n", long(plot->foreground));
        filePrint("pR=%ld\n", long(plot->background));
    }
    if (plot->xDivisions || plot->yDivisions)
        filePrint("pg=%d,%d,%d\n", int(plot->xDivisions), int(plot->yDivisions),
                  plot->viewFlags & PLOT_VIEW_FIXED_TICKS ? 1 : 0);
    // The presence of a "pT" record is itself the flag: readRetrace sets PLOT_VIEW_RETRACE before
    // it reads a number.
    if (plot->viewFlags & PLOT_VIEW_RETRACE) {
        filePrint("pT=%s,", real(plot->retraceInterval, 12).text);
        filePrint("%s,", real(plot->retraceStart, 12).text);
        filePrint("%s\n", real(plot->retraceEnd, 12).text);
    }
}

void writeTraceRecords(const PlotRecord *plot) {
    for (int i = 0; i < TRACE_COUNT; ++i) {
        const PlotTrace &trace = plot->traces[i];
        filePrint("pb.%d=%s,", i, real(trace.bounds.high).text);
        filePrint("%s\n", real(trace.bounds.low).text);
        if (trace.label[0]) {
            filePrint("pL.%d=", i);
            writeQuotedString(trace.label, TRACE_LABEL_MAX, 1);
        }
        // By now "pc", "pbx" and "po" have been written, which readTraceSamples needs for the
        // room, the run range and the choice of over-plot slot.
        if (simSettings.checkpointed) writeTraceSamples(plot, i);
    }
}

// ---- Reading -------------------------------------------------------------------

// An int (a real) after '='.
bool intAfterEquals(int *out) {
    return expectChar('=') && readField(out);
}
bool realAfterEquals(double *out) {
    return expectChar('=') && readReal(out);
}

// A damaged file's index outside 0 to 7 is read as the nearest trace, and
// said so.
int traceIndex(int n) {
    int trace = std::clamp(n, 0, TRACE_COUNT - 1);
    if (trace != n) readerMessage(MB_OK | MB_ICONWARNING, "Plot trace %d does not exist: read as trace %d", n, trace);
    return trace;
}

void readText(char *field) {
    if (expectChar('=')) readQuotedString(field, PLOT_TEXT_READ);
}

// "upper,lower" into bounds, put in order.
void readBounds(AxisBounds *bounds) {
    if (!expectChar('=')) return;
    // Both start at 0, so a damaged record never leaves an uninitialized bound. Without '=' the
    // old bounds stay.
    double high = 0, low = 0;
    if (readReal(&high)) nextReal(&low);
    bounds->high = high;
    bounds->low = low;
    rescaleBounds(bounds, 0);
}

void applyFlagLetter(PlotRecord *plot, int c) {
    switch (c) {
    case 'F':
        plot->plotFlags |= PLOT_FIXED_BOUNDS;
        break;
    case 'H':
        plot->plotFlags |= PLOT_TICKS_ONLY;
        break;
    case 'S':
        plot->plotFlags &= uint8_t(~PLOT_TICKS_ONLY);
        break;
    case 'x':
        plot->plotFlags |= PLOT_XY;
        break;
    case 'X':
        plot->axisFlags |= PLOT_AXIS_LOG_X;
        // Rescales what is in xBounds at this moment, so the bounds record has to come before this
        // letter.
        rescaleBounds(&plot->xBounds, 1);
        break;
    case 'Y':
        plot->axisFlags |= PLOT_AXIS_LOG_Y;
        rescaleBounds(&plot->yBounds, 1);
        break;
    case 'f':
        plot->axisFlags |= PLOT_AXIS_FREQUENCY;
        break;
    case 'd':
        plot->viewFlags |= PLOT_VIEW_DECIBEL;
        break;
    case 'm':
        plot->viewFlags |= PLOT_VIEW_XY_PAIRS;
        break;
    case 't':
        plot->miscFlags |= PLOT_MISC_KEPT;
        break;
    default:
        reportBadToken("plot flag");
        break;
    }
}

// The letters up to the line end, which is consumed.
void readFlagLetters(PlotRecord *plot) {
    if (!expectChar('=')) return;
    // Set before the loop because each way out of it has dealt with the line end. Otherwise
    // readPlotRecord might skip the following line as well.
    lineConsumed = true;
    for (int c = getC(); c != '\n' && c != -1; c = getC()) {
        if (c == 0) {
            ungetC(c); // the reader's end mark
            return;
        }
        if (c != '\r') applyFlagLetter(plot, c);
    }
}

// Has to be read before the "pD" records: they look for an over-plot slot when PLOT_OVERPLOT is
// set, and go to the trace's own list otherwise.
void readOverPlot(Node *node, PlotRecord *plot) {
    int runs = 0;
    if (!intAfterEquals(&runs)) return;
    // A refused history leaves over-plotting off: no trace points into it.
    if (allocOverPlotBuffers(node, runs)) plot->plotFlags |= PLOT_OVERPLOT;
}

void readTraceMap(PlotRecord *plot) {
    if (!expectChar('=')) return;
    int pair[2 * TRACE_COUNT] = {};
    int n = 0;
    if (readField(&pair[n])) ++n;
    // Stops at the first missing number, and the traces beyond it keep their map. Three numbers
    // set colour 0, marker 0 and colour 1.
    while (n < 2 * TRACE_COUNT && nextInt(&pair[n]))
        ++n;
    for (int i = 0; i < n; ++i) {
        uint8_t value = uint8_t(pair[i]);
        // Even positions are colours and odd ones markers: position 5 is the marker of trace 2.
        if (i % 2 == 0)
            plot->traceColors[i / 2] = value;
        else
            plot->traceMarkers[i / 2] = value;
    }
}

// Before a trace's samples take an over-plot slot's header: frees the
// trace's own array unless the slot or another slot shares it.
void releaseUnsharedSamples(PlotRecord *plot, int trace, const DList *slot) {
    DList &samples = plot->traces[trace].samples;
    if (!samples.values || samples.values == slot->values) return;
    // An array that a slot still points to belongs to that slot too; freeing it here would leave
    // the slot with a dangling pointer.
    if (isOverPlotArray(plot, trace, samples.values)) return;
    freeDList(&samples);
}

// "pD<trace>=<ring start>,<count>,<capacity>,<interval>,<offset>,<view>,v..."
void readTraceSamples(PlotRecord *plot) {
    int index = 0, ringStart = 0, count = 0, capacity = 0, interval = 0;
    readField(&index);
    if (!expectChar('=')) return;
    readField(&ringStart);
    nextInt(&count);
    nextInt(&capacity);
    // A capacity the plot could never hold is refused before anything is
    // taken from the record.
    if (capacity < 0 || capacity > MAX_PLOT_POINTS) {
        reportBadToken("block record");
        return;
    }
    int trace = traceIndex(index);
    // Copies the x bounds as read so far, so "pbx" must precede the samples.
    plot->runRange = plot->xBounds;
    // Samples in the file mark the diagram as checkpointed, and writeTraceRecords then writes them
    // again at the next save.
    simSettings.checkpointed = 1;

    DList *target = &plot->traces[trace].samples;
    if (plot->plotFlags & PLOT_OVERPLOT)
        if (DList *slot = currentOverPlotSlot(plot, trace)) target = slot;

    bool inSlot = target != &plot->traces[trace].samples;
    if (inSlot) releaseUnsharedSamples(plot, trace, target);

    // The limit only grows here: 500 from "pc" and a capacity of 1000 give 1000. It must be raised
    // before room is worked out from it.
    if (plot->maxPoints < capacity) plot->maxPoints = capacity;
    nextInt(&interval);
    plot->sampleInterval = interval;
    // Without a point limit the run's step count decides. The clamp below keeps the request
    // between 1 and 4194304 samples.
    uint32_t room = plot->maxPoints > 0 ? uint32_t(plot->maxPoints) : getRunStepCount();
    room = std::clamp<uint32_t>(room, 1, MAX_PLOT_POINTS);
    reserveDList(target, room);
    nextReal(&plot->stripBufferOffset);
    nextReal(&plot->stripViewTime);

    plot->traces[trace].sampleSpacing = simSettings.timeStep;
    // Values beyond the list's room are read and dropped; the count is what
    // was kept.
    uint32_t kept = 0;
    if (count > 0) {
        double value = 0;
        // Reads on to the last value whatever count says; the capacity test keeps the writes
        // inside the array.
        while (nextReal(&value))
            if (kept < target->capacity) target->values[kept++] = value;
    }
    // With count 3, five values and capacity 4, four are kept and the count becomes 3. A negative
    // count is taken as 0 rather than turning into a huge unsigned number.
    target->count = std::min(kept, uint32_t(std::max(count, 0)));

    // The slot may have moved while it grew: the trace takes its header.
    if (inSlot) plot->traces[trace].samples = *target;
    // Moves the readout off a trace that is out of range or empty. If trace 0 is empty, samples
    // for trace 2 move it to 2, and later ones for trace 5 leave it there.
    int current = plot->readoutTrace;
    if (current < 0 || current >= TRACE_COUNT || plot->traces[current].samples.count == 0)
        plot->readoutTrace = trace;
}

// A trace record: "pb.<n>=", "pL.<n>=".
void readTraceBounds(PlotRecord *plot) {
    int index = 0;
    readField(&index);
    readBounds(&plot->traces[traceIndex(index)].bounds);
}

void readTraceLabel(PlotRecord *plot) {
    if (!expectChar('.')) return;
    int index = 0;
    readField(&index);
    if (expectChar('=')) readQuotedString(plot->traces[traceIndex(index)].label, TRACE_LABEL_MAX);
}

void readBoundsRecord(PlotRecord *plot) {
    switch (getC()) {
    case '=':
        // Put back because readBounds expects to find the '=' itself.
        ungetC('=');
        readBounds(&plot->yBounds);
        // A file without "pbY" thus gets the same alternative bounds; a later "pbY" replaces them.
        plot->altYBounds = plot->yBounds;
        break;
    case 'x':
        readBounds(&plot->xBounds);
        break;
    case 'Y':
        readBounds(&plot->altYBounds);
        break;
    case 'X':
        readBounds(&plot->altXBounds);
        break;
    case '.':
        readTraceBounds(plot);
        break;
    default:
        break;
    }
}

// A key without a readable number leaves its field unchanged. Unknown keys fall through without a
// message, and readPlotRecord skips the rest of the line.
void readIntRecords(PlotRecord *plot, int key) {
    int v = 0, w = 0;
    switch (key) {
    case 'l':
        if (intAfterEquals(&v))
            plot->axisFlags = uint8_t((plot->axisFlags & ~PLOT_AXIS_LINE_TYPE) | ((v & 3) << 6));
        break;
    case 'S':
        if (intAfterEquals(&v)) {
            plot->timeUnit = v;
            // timeScale is derived from timeUnit, so the two must change together.
            plot->timeScale = timeUnitScale(v, nullptr);
        }
        break;
    case 'c':
        if (!intAfterEquals(&v)) break;
        // An out-of-range count is reported and the old limit stays, since readTraceSamples sizes
        // its arrays from maxPoints.
        if (v < 0 || v > MAX_PLOT_POINTS)
            reportBadToken("block record");
        else
            plot->maxPoints = v;
        break;
    case 'C':
        if (intAfterEquals(&v)) plot->subPlotCount = uint8_t(v);
        break;
    case 'm':
        if (!intAfterEquals(&v)) break;
        plot->markerCount = v;
        // With no second number the markers are switched off.
        w = 0;
        nextInt(&w);
        plot->plotFlags =
            uint8_t(w ? plot->plotFlags | PLOT_MARKERS : plot->plotFlags & ~PLOT_MARKERS);
        break;
    case 'r':
        if (!intAfterEquals(&v)) break;
        plot->foreground = COLORREF(v);
        plot->colorOverride = 1;
        break;
    case 'R':
        if (!intAfterEquals(&v)) break;
        plot->background = COLORREF(v);
        plot->colorOverride = 1;
        break;
    case 'g':
        if (!intAfterEquals(&v)) break;
        nextInt(&w);
        plot->xDivisions = uint8_t(v);
        plot->yDivisions = uint8_t(w);
        // The third number is optional; without it the fixed-ticks flag stays as it was.
        if (nextInt(&v))
            plot->viewFlags = uint8_t(v ? plot->viewFlags | PLOT_VIEW_FIXED_TICKS
                                        : plot->viewFlags & ~PLOT_VIEW_FIXED_TICKS);
        break;
    default:
        break;
    }
}

void readRetrace(PlotRecord *plot) {
    plot->viewFlags |= PLOT_VIEW_RETRACE;
    if (realAfterEquals(&plot->retraceInterval) && nextReal(&plot->retraceStart))
        nextReal(&plot->retraceEnd);
}

// key is the character after 'p'. Cases with longer names, such as "pax" or "pbY", read their
// further letters themselves.
void dispatchPlotKey(Node *node, PlotRecord *plot, int key) {
    switch (key) {
    case 't':
        readText(plot->title);
        break;
    case 's':
        readText(plot->subtitle);
        break;
    case 'x':
        readText(plot->xLabel);
        break;
    case 'y':
        readText(plot->yLabel);
        break;
    case 'a': {
        int v = 0;
        if (getC() == 'x' && intAfterEquals(&v)) plot->xTrace = int8_t(v);
        break;
    }
    case 'f':
        readFlagLetters(plot);
        break;
    case 'W':
        realAfterEquals(&plot->stripBufferTime);
        break;
    case 'w':
        realAfterEquals(&plot->stripVisibleTime);
        break;
    case 'i':
        realAfterEquals(&plot->triggerInterval);
        break;
    case 'b':
        readBoundsRecord(plot);
        break;
    case 'o':
        readOverPlot(node, plot);
        break;
    case 'T':
        readRetrace(plot);
        break;
    case 'L':
        readTraceLabel(plot);
        break;
    case 'D':
        readTraceSamples(plot);
        break;
    case 'M':
        readTraceMap(plot);
        break;
    default:
        readIntRecords(plot, key);
        break;
    }
}

// One "p" record of the current block; its line is consumed whole.
void readPlotRecord(int) {
    Node *node = getReadNode();
    PlotRecord *plot = plotRecordOf(node);
    // Cleared for each record: a value left over from a "pf" line would stop the next record's
    // line from being skipped.
    lineConsumed = false;
    if (!plot) {
        // Only plots and strip charts carry these settings.
        reportBadToken("block record");
    } else {
        dispatchPlotKey(node, plot, getC());
    }
    // If the last character read was the line end, skipping again would swallow the next record.
    if (!lineConsumed && getLastC() != '\n') skipLine();
}

} // namespace

// Axis records go before trace records because reading samples depends on the point limit, x
// bounds and over-plot history set by then.
void writePlotRecords(Node *block) {
    PlotRecord *plot = plotRecordOf(block);
    if (!plot) return;
    writeTextRecord("pt=", plot->title, 180);
    writeTextRecord("ps=", plot->subtitle, 180);
    writeTextRecord("px=", plot->xLabel, 180);
    writeTextRecord("py=", plot->yLabel, 180);
    writeOptionRecords(block, plot);
    writeAxisRecords(plot);
    writeTraceRecords(plot);
    writeTraceMap(plot);
}

void installPlotRecordReader() {
    setBlockRecordReader('p', readPlotRecord);
    modelHooks().destroyPlotParams = destroyPlotParams;
}
