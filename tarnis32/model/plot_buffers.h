// The plot block's axis bounds, time units and over-plot history: the
// helpers the plot records and copied plots use, and the release of what a
// plot record holds.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

// Runs of over-plot history one plot may keep, and the most samples one
// trace of a plot may hold; file values beyond them are cut to them.
enum { MAX_OVERPLOT_RUNS = 1000, MAX_PLOT_POINTS = 1 << 22 };

// The factor from seconds to the time unit (1 / seconds per unit): 0 seconds,
// 1 minutes, 2 hours, 3 days, 4 weeks, 5 years, 6 microseconds, 7
// milliseconds; any other code counts as seconds. With label (room for 16
// bytes) writes "Time (<unit>)".
double timeUnitScale(int unit, char *label);

// The over-plot slot a trace's samples live in while over-plotting: the
// current slot, or slot 0 before the first over-plotted run. Null when the
// plot has no over-plot buffers.
DList *currentOverPlotSlot(PlotRecord *plot, int trace);

// True when values is the sample array of one of the trace's over-plot slots.
bool isOverPlotArray(const PlotRecord *plot, int trace, const double *values);

// Frees every sample array and the over-plot slots of a plot block's
// record (the record itself stays with the block).
void destroyPlotParams(Node *block);

// Widens target to take source in (high compared first, then low): 1 when
// it moved.
int mergeBounds(AxisBounds *target, const AxisBounds *source);
// Raises high to value when above it, else lowers low when below it.
void widenBounds(double value, AxisBounds *bounds);
// The automatic bounds of the last setXYPlotBounds (or spectrum conversion).
void getAutoXBounds(double *low, double *high);
void getAutoYBounds(double *low, double *high);
void setAutoXBounds(double low, double high);
void setAutoYBounds(double low, double high);
// Frees the samples of every over-plot slot, gives each trace back slot 0's
// array and sets overPlotIndex to -1 (over-plot switched off).
void clearOverPlotCopies(Node *block);
// The same, then frees the slot arrays.
void freeOverPlotBuffers(Node *block);
// Every trace's sample count and, with over-plot on, every slot's := 0.
void clearOverPlot(PlotRecord *plot);
