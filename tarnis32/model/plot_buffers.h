// The plot block's axis bounds, time units and over-plot history: the
// helpers the plot records and copied plots use, and the release of what a
// plot record holds.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

// Runs of over-plot history one plot may keep, and the most samples one
// trace of a plot may hold; file values beyond them are cut to them.
enum { MAX_OVERPLOT_RUNS = 1000, MAX_PLOT_POINTS = 1 << 22 };

// Puts low and high in order; with decades set widens them outward to whole
// powers of ten (a bound at or below 0 becomes 0); a zero scale becomes 1.
void rescaleBounds(AxisBounds *bounds, int decades);

// The factor from seconds to the time unit (1 / seconds per unit): 0 seconds,
// 1 minutes, 2 hours, 3 days, 4 weeks, 5 years, 6 microseconds, 7
// milliseconds; any other code counts as seconds. With label (room for 16
// bytes) writes "Time (<unit>)".
double timeUnitScale(int unit, char *label);

// Makes room for runs (0: 2) of over-plot history in each trace; with no
// slot taken yet, each trace's samples become slot 0. Sets overPlotCount.
// 0, with the message shown, when the history would not fit; else 1.
int allocOverPlotBuffers(Node *block, int runs);

// The over-plot slot a trace's samples live in while over-plotting: the
// current slot, or slot 0 before the first over-plotted run. Null when the
// plot has no over-plot buffers.
DList *currentOverPlotSlot(PlotRecord *plot, int trace);

// True when values is the sample array of one of the trace's over-plot slots.
bool isOverPlotArray(const PlotRecord *plot, int trace, const double *values);

// Frees every sample array and the over-plot slots of a plot block's
// record (the record itself stays with the block).
void destroyPlotParams(Node *block);
