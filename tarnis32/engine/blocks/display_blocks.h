// The meter and video blocks while a run goes: the meter's values clamped
// into their ranges, the video block's palette image of a matrix input.
// Drawing is the displays' business; they install the window hook.
#pragma once

#include "tarnis32/model/node_record_types.h"

#include <cstdint>

// What the run-time asks of a display block's window. Unset (batch runs):
// nothing is drawn.
struct DisplayWindowHooks {
    void (*update)(Node *block) = nullptr;
};
DisplayWindowHooks &displayWindowHooks();

// Sub-meters in use: one per input tab, at most the record's eight (further
// inputs are ignored).
int meterCount(const Node *block);
// Each sub-meter's value := its input clamped into [lower, upper]; with
// zeroInputs every input counts as 0 (the run start).
void execMeter(Node *block, bool zeroInputs = false);
void resetMeter(Node *block);
// The ticks of a sub-meter's scale: the tick count by magnitude, or the
// division count of its range when 0.
int meterTickCount(const SubMeter &meter);

// Size of the video block's bitmap header: information header and palette.
enum { VIDEO_HEADER_SIZE = 40, VIDEO_PALETTE_ENTRIES = 256, VIDEO_BITMAP_SIZE = 40 + 4 * 256 };
// The five colour ramps (red-yellow-green-cyan-blue-magenta) as
// blue, green, red, 0 bytes, entry 255 magenta.
void fillVideoPalette(uint8_t palette[4 * 256]);
// Run start: a matrix input gets a bitmap header of its size; anything
// else marks the block in error. 1 when the block can show its input.
int startVideo(Node *block);
void execVideo(Node *block);

// Histogram: the bin arrays (underflow, the bins, overflow) made and
// cleared for a run; a matrix input sets the bin count to its rows.
void resetHistogram(Node *block);
// Whether the histogram's run start would refuse its arrays (and stop the run).
bool histogramStartRefused(Node *block);
// Counts a value: its bin (0 below the range, count + 1 at or above its
// upper end), *outside when it will not be drawn; the bin's new count. A
// value that is no number is not counted (bin -1).
double addHistogramValue(HistogramRecord *record, double value, int *bin, int *outside);
void execHistogram(Node *block);

// Spectrum display: bars for n values over w pixels (printing: limits ten
// times larger); their count, gap and width.
void spectrumBarLayout(int values, int width, bool printing, int *bars, int *gap, int *barWidth);
// The maximum of bar k's group of values (the first n mod bars groups one
// value longer), elements in storage order.
double spectrumGroupMax(const double *values, int count, int bars, int k);
// Baseline and section levels for the drawing area's top and height.
void layOutSpectrumDisplay(SpectrumDisplayRecord *record, int top, int height);
// Run start: a matrix input sizes the peaks; anything else marks the block.
int startSpectrumDisplay(Node *block);
// After the properties dialog: the run start's work when the input holds a
// matrix; otherwise only the layout is redone at the next paint (an
// unwired block being edited is not reported in error).
void restartSpectrumDisplay(Node *block);
void execSpectrumDisplay(Node *block);

void registerDisplayBlocks();

// Whether a display buffer of count elements can be had: one heap request
// carries at most an unsigned byte count, and no request beyond the
// machine's memory can be met (the heap ends the program when the system
// refuses). Asked before the heap is.
bool displayBufferFits(uint64_t count, uint64_t elementSize);
// A buffer that cannot be had: the block reports "Not enough memory" (and
// is marked in error) and the run stops. Returns 0.
int reportDisplayBufferRefused(Node *block);

extern const char *const kVideoNeedsMatrix;
extern const char *const kSpectrumNeedsMatrix;
extern const char *const kDisplayNotEnoughMemory;
