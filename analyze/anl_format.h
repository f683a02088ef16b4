// The add-on's number texts: every number shown in its dialogs, written to
// an m-file or to the ini profile.
#pragma once

#include <string>

namespace anl {

// Significant digits of the formatter (the display precision, 6 by default).
int displayPrecision();
void setDisplayPrecision(int digits);

// The text of v with that many significant digits: general notation with a
// three-digit exponent, trailing fraction zeros, a lone leading zero and a
// trailing point dropped (0.25 -> ".25", 100 -> "100", 0.05 -> "5e-002").
std::string formatNumber(double v, int digits);

// formatNumber with the display precision, in one static buffer that the
// next call overwrites.
const char *formatNumber(double v);

// A dialog field's text as a number: at most 64 characters, read in the C
// locale; empty or non-numeric text gives 0.
double parseNumber(const char *text);

} // namespace anl
