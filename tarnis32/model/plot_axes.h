// Turning a numeric range into an axis: growing a range to round numbers,
// decades, tick spacing and division counts, and the compact number texts
// of tick labels, block labels and listings. No drawing: the painters that
// measure and draw labels live with the displays.
#pragma once

#include "tarnis32/model/node_record_types.h"

extern "C" {
// "%8.14g" without leading blanks, a trailing '.', the "0" before a
// decimal point and the exponent's '+' and leading zeros: 0.5 -> ".5",
// 1e+05 -> "1e5". A static buffer, overwritten by the next call.
const char *floatToString(double value);
}

// The exponent of a number text shortened in place: '+' and up to two
// leading zeros of the exponent go ("1e+005" -> "1e5").
void trimExponent(char *text);
// floatToString padded to the common decimal count (set by the label
// measurer): zeros before any exponent; a number without '.' gets one,
// unless it is "0". A static buffer of its own.
const char *formatTickLabel(double value);
// Digits after the '.' up to an exponent; 0 without a '.'.
int countDecimals(const char *text);
// The common decimal count formatTickLabel pads to.
void setAxisLabelDecimals(int decimals);
int getAxisLabelDecimals();

// 10^floor(log10 x), or with up 10^floor(log10 x + 0.999999); 0 for x <= 0.
double decadeBound(double x, int up);
// Decades an axis spans; a high <= 0 counts as 10^0, a low <= 0 as two
// decades below the high exponent.
int countDecades(const AxisBounds *bounds);
// scale := pixels per unit (per decade when logarithmic), 1e15 for a zero
// span; negated with flip.
void setAxisScale(AxisBounds *bounds, int pixels, int logarithmic, int flip);
// Low and high := value when both are 0 (1); else 0.
int seedZeroBounds(AxisBounds *bounds, double value);
// Grows the bounds to take value on round numbers: 1 when value already
// lay inside, 0 when the bounds changed. A value that is not finite never
// grows them (1).
int roundAxisBounds(double value, AxisBounds *bounds, int logarithmic);
double roundToStep(double x, int digits, int magnitude, int up);
// Rounds low and high toward -infinity on the coarsest common unit (n
// digits coarser); the whole units between them, at most 32000.
int roundBoundsDigits(double *low, double *high, int coarsen);
// Tick steps of an axis of pixels with labels labelSpacing apart (0: six
// average character widths of charWidth); *step and *first (first tick -
// low) out.
int axisTickSpacing(double low, double high, int pixels, int fixedCount, int labelSpacing,
                    double *step, double *first, int charWidth = 7);
// 8, 9, 10, 12, 14 or another divisor up to 19 that puts divisions of the
// range on round values; 0 for a zero span.
int axisDivisionCount(double low, double high);
// 0 for a value that is only rounding noise beside the range.
double snapTickToZero(double value, double range);
// Each value v := 10^(v/10) with power, else 10^(v/20).
void dbBoundsToLinear(double *a, double *b, int power);
// The trace colours as 0x00BBGGRR, ended by -1.
extern const int32_t kTraceColorTable[17];
// The colour of a trace's colour index.
COLORREF getTraceColor(const PlotRecord *plot, int trace);
// The drawMarker code of a trace's marker entry: entry + 1, 12 and above none.
int traceMarkerCode(const PlotRecord *plot, int trace);
