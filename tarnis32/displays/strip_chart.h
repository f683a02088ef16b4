// The strip chart: a plot whose inputs run through ring buffers against
// time, shown in a window that jumps on by two thirds of its width when the
// time reaches its right edge, with a scroll bar back through the kept
// time. Everything is drawn from the record at each paint.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/node_record_types.h"

// Pixel width of a time span at the scale where the displayed interval W
// fills width: the run length, or with whole (or while the spectrum shows)
// the smaller of the run length and the kept time T; plus two character
// widths when the run is longer than W.
double stripChartTimeWidth(const PlotRecord *plot, int width, bool whole, int charWidth);
// Columns of times relative to the run start, and back (the X scale).
int stripChartColumn(const PlotRecord *plot, double time);
double stripChartTimeAt(const PlotRecord *plot, int column);

// The view follows the time t (relative to the run start): 0 while t is
// inside the visible window, else the view (or the rings) move on and 1.
int scrollStripChart(Node *block, double t, int charWidth);
// Scale and scroll ranges for a plot area width: 0 (the block marked in
// error, the warning shown) when the scrollable width passes 32767 pixels.
int layoutStripChart(Node *block, bool keepRatio, int plotWidth, int charWidth, int *needed, int *whole);
// Strips of W across the kept time, and pages of up to four strips.
int stripChartStrips(const PlotRecord *plot);
int stripChartPrintPages(const PlotRecord *plot);

// Draws the strip chart from its record; mode 1 prints its strips stacked.
void paintStripChart(tn::ui::DrawContext *dc, Node *block, const RECT *rect, int mode);

extern const char *const kStripChartOverflow;
