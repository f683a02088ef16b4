// Number texts shared by the filter designers, the matrix display and the
// block labels, and the scale of frequencies typed in the user's unit. All
// numbers are written in the C form whatever the user's locale.
#pragma once

#include <cstdint>

// The frequency-unit preference: non-zero when frequencies are entered in Hz
// rather than rad/s (kept by the preferences).
extern uint8_t isHertz;

// value with significantDigits significant digits: exponent notation when
// it would need more, else fixed notation with decimals digits after the
// point (decimals -1: as many as the significant digits leave, trailing
// zeros dropped). The point is always written ("5." ; ".25", or "0.25"
// with leadingZero). Infinities and NaN are written as "%g" does. notation
// is not used. The text lives in a static buffer the next call overwrites.
const char *formatNumber(double value, int notation, int significantDigits, int decimals,
                         int leadingZero);
// formatNumber(value, 1, 10, -1, 0).
const char *formatNumber10(double value);
// value as "%.14g " (with the trailing blank), in a static buffer.
const char *formatDouble14(double value);
// 2 pi when isHertz is set, else 1: the factor from the user's frequency
// unit to rad/s.
double getFrequencyScale();
