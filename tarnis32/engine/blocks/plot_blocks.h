// The plot block while a run goes: sampling its inputs into the traces,
// growing the axes, the spectrum display and the export of the samples.
// Drawing is the displays' business; they install the window hooks.
#pragma once

#include "tarnis32/model/node_record_types.h"

#include <string>

// What the run-time asks of the plot window. Unset (batch runs, no window):
// nothing is drawn. A time plot's steps ask invalidate and repaint without
// asking hasWindow first: they pass over a plot that has no window.
struct PlotWindowHooks {
    // The plot's window exists.
    bool (*hasWindow)(Node *block) = nullptr;
    // Invalidates the whole window, or only plotArea (erased).
    void (*invalidate)(Node *block, bool plotAreaOnly) = nullptr;
    // paintPlot into the window in a mode (3: the samples added since the
    // last call).
    void (*repaint)(Node *block, int mode) = nullptr;
};
PlotWindowHooks &plotWindowHooks();

// 1 when the block has no enable tab or the signal connected to it is non-zero.
int isNodeEnableOn(Node *block);

void resetPlot(Node *block);
int startPlot(Node *block, int resume);
// The points a strip chart keeps of its window at the step (at least 10).
int stripChartPoints(const PlotRecord *plot, double step);
// Whether the strip chart's run start would refuse its traces (and stop the run).
bool stripChartStartRefused(Node *block);
void stepPlot(Node *block);
void finishPlot(Node *block);
void convertPlotFrequencyDomain(Node *block, int toFrequency, int swapAxes);
void visibleSampleRange(const PlotRecord *plot, unsigned *first, unsigned *end);
void setFrequencyLogY(PlotRecord *plot, int on);

// The samples as text: the "#I=" line (none on an index axis), the origin
// line and one row per sample; false with nothing to write (no readout
// trace samples while the spectrum shows).
bool formatPlotData(Node *block, std::string *text);
// formatPlotData written to path through a temporary file renamed over it;
// false (the file untouched) when it could not be written.
bool writePlotDataFile(Node *block, const char *path);

// Binds the plot's step function and run hooks.
void registerPlotBlocks();
