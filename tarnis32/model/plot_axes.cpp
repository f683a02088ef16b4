/*
 * Grows numeric ranges to round bounds, splits them into ticks and writes the numbers as short
 * texts. roundAxisBounds takes samples one at a time and widens the bounds only when one falls
 * outside. axisTickSpacing asks roundBoundsDigits for ever coarser units until the steps fit the
 * pixels. Tick labels share one decimal count, which has to be set before formatTickLabel is
 * called, and both text functions return static buffers, so a result must be used or copied before
 * the next call.
 */
#include "tarnis32/model/plot_axes.h"

#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int labelDecimals = 0;

// Whole powers of ten from 1e-22 to 1e22 as the compiler reads them: the
// nearest doubles, which pow gives as well. A sample that grows an axis asks
// for four of them.
constexpr double kPowersOfTen[] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};

double pow10(double e) {
    // The range and wholeness tests keep the index within the table: -22 gives 0 and 22 gives 44.
    // Other exponents, NaN included, go to pow.
    if (e >= -22 && e <= 22 && e == std::floor(e)) return kPowersOfTen[int(e) + 22];
    return std::pow(10.0, e);
}

// The exponent of a magnitude: int(log10 m), less one below 1.
int magnitudeOf(double m) {
    double lg = std::log10(m);
    if (!std::isfinite(lg)) return 0;
    // The bias stays just under 1 so that exact powers keep their exponent: 0.01 gives
    // -2.999999999, cut to -2, and 0.05 gives -2.3, also -2.
    return int(lg < 0 ? lg - 0.999999999 : lg);
}

bool isWhole(double v) {
    if (std::fabs(v) >= 1e15) return true;
    // The nudge lifts a result that landed just under a whole number, such as 2.9999999999999996,
    // over it, so that its fraction comes out near 0 instead of near 1.
    double x = std::fabs(v) * 1.00000000001;
    return x - std::floor(x) <= 1e-6;
}

// Rounds a magnitude toward -infinity of the signed value.
double floorSigned(double magnitude, bool negative) {
    return negative ? std::ceil(magnitude) : std::floor(magnitude);
}

} // namespace

void trimExponent(char *text) {
    char *e = std::strpbrk(text, "eE");
    if (!e) return;
    char *p = e + 1;
    if (*p == '+')
        std::memmove(p, p + 1, std::strlen(p + 1) + 1);
    else if (*p == '-')
        ++p;
    // A zero goes only while another digit follows it, so the exponent never becomes empty: "005"
    // ends as "5" and "00" as "0".
    for (int n = 0; n < 2 && p[0] == '0' && p[1] >= '0' && p[1] <= '9'; ++n)
        std::memmove(p, p + 1, std::strlen(p + 1) + 1);
}

extern "C" const char *floatToString(double value) {
    static char buffer[48];
    char raw[48];
    // Fourteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, which ends
    // up as ".3".
    std::snprintf(raw, sizeof raw, "%8.14g", value);
    const char *s = raw;
    while (*s == ' ') ++s;
    std::snprintf(buffer, sizeof buffer, "%s", s);
    size_t n = std::strlen(buffer);
    if (n > 1 && buffer[n - 1] == '.') buffer[--n] = 0;
    char *digits = buffer[0] == '-' ? buffer + 1 : buffer;
    // The length of digits is exactly the rest of the text plus its closing zero, so "-0.5"
    // becomes "-.5" with its terminator.
    if (digits[0] == '0' && digits[1] == '.') std::memmove(digits, digits + 1, std::strlen(digits));
    trimExponent(buffer);
    return buffer;
}

int countDecimals(const char *text) {
    const char *dot = text ? std::strchr(text, '.') : nullptr;
    if (!dot) return 0;
    int n = 0;
    for (const char *p = dot + 1; *p && *p != 'e' && *p != 'E'; ++p) ++n;
    return n;
}

void setAxisLabelDecimals(int decimals) { labelDecimals = std::clamp(decimals, 0, 20); }
int getAxisLabelDecimals() { return labelDecimals; }

const char *formatTickLabel(double value) {
    static char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s", floatToString(value));
    // "inf" and "nan" take no padding.
    if (!std::isfinite(value) || std::strcmp(buffer, "0") == 0) return buffer;
    // The exponent is set aside so that the zeros land before it: with one decimal wanted, "2e20"
    // becomes "2.0e20". A number that already has more decimals is not cut.
    char tail[48] = "";
    if (char *e = std::strpbrk(buffer, "eE")) {
        std::snprintf(tail, sizeof tail, "%s", e);
        *e = 0;
    }
    int have = countDecimals(buffer);
    if (!std::strchr(buffer, '.') && labelDecimals > 0) std::strcat(buffer, ".");
    for (size_t n = std::strlen(buffer); have < labelDecimals && n + 1 < 60; ++have, ++n)
        buffer[n] = '0', buffer[n + 1] = 0;
    std::strcat(buffer, tail);
    return buffer;
}

double decadeBound(double x, int up) {
    if (!(x > 0)) return 0.0;
    double lg = std::log10(x);
    // Adding slightly less than 1 leaves exact powers in place: 1000 stays 1000, while 1001 goes
    // up to 10000.
    return pow10(std::floor(up ? lg + 0.999999 : lg));
}

int countDecades(const AxisBounds *b) {
    int high = b->high > 0 ? int(std::ceil(std::log10(b->high))) : 0;
    int low = b->low > 0 ? int(std::floor(std::log10(b->low))) : high - 2;
    return high - low;
}

void setAxisScale(AxisBounds *b, int pixels, int logarithmic, int flip) {
    double span = logarithmic ? double(countDecades(b)) : b->high - b->low;
    b->scale = span == 0 ? 1e15 : pixels / span;
    if (flip) b->scale = -b->scale;
}

int seedZeroBounds(AxisBounds *b, double value) {
    // Two zeros mean that no value has been seen yet. Seeding with 0 leaves them so, and the next
    // value seeds again.
    if (b->low != 0 || b->high != 0) return 0;
    b->low = b->high = value;
    return 1;
}

double roundToStep(double x, int digits, int magnitude, int up) {
    if (!std::isfinite(x)) return x;
    double e = x * pow10(digits - magnitude);
    // The unit is 10^(magnitude - digits). With x 273, digits 1 and magnitude 2, e is 27.3 and f
    // is 27, giving 270, or 280 with up. The added 0.1 takes a product just below a whole number
    // as that number.
    double f = std::floor(e + 0.1);
    if (up && e - f > 1e-14) f += 1;
    if (!up && x < 0 && f - e > 1e-14) f -= 1;
    return f * pow10(magnitude - digits);
}

int roundAxisBounds(double value, AxisBounds *b, int logarithmic) {
    // Most samples of a run lie inside: answered before anything else.
    if (value >= b->low && value <= b->high && (!logarithmic || (value > 0 && b->high > 0)) &&
        !(simSettings.firstPass && b->low == 0 && b->high == 0))
        return 1;
    if (!std::isfinite(value)) return 1;
    if (simSettings.firstPass && seedZeroBounds(b, value)) return 0;
    double low = b->low, high = b->high;
    if (logarithmic) {
        // A logarithm needs a positive value, so zero and negative samples count as 1e-15 and pull
        // the low bound down to there.
        if (value <= 0) value = 1e-15;
        if (!(high > 0)) {
            low = high = value;
        } else if (value > high) {
            while (high < value) high *= 10;
        } else if (value >= low) {
            return 1;
        } else {
            while (low > value) low *= 0.1;
        }
        b->low = decadeBound(low, 0);
        b->high = decadeBound(high, 1);
        return 0;
    }
    if (value > high) {
        // The margin is a tenth of the new span, so that the next slightly larger sample need not
        // grow the axis again. Bounds 0 to 100 and value 120 give 132, which is rounded up to 200
        // below.
        high = high == 0 ? value : value + 0.1 * (value - low);
    } else if (value >= low) {
        return 1;
    } else {
        low = low == 0 ? value : value - 0.1 * (high - value);
    }
    double m = std::max(std::fabs(low), std::fabs(high));
    double span = high - low;
    int magnitude = m > 0 ? magnitudeOf(m) : 0;
    int digits = 0;
    if (span != 0 && m > 0) {
        // A narrow range far from zero needs more digits: for 1000 to 1010 the ratio is 202, so 2
        // digits, and the bounds fall on multiples of 10.
        double d = std::log10(std::fabs(2 * m / span));
        digits = std::isfinite(d) ? int(d) : 0;
    }
    b->high = roundToStep(high, digits, magnitude, 1);
    b->low = roundToStep(low, digits, magnitude, 0);
    return 0;
}

int roundBoundsDigits(double *lowOut, double *highOut, int coarsen) {
    if (!std::isfinite(*lowOut) || !std::isfinite(*highOut)) return 1;
    bool negA = *lowOut < 0, negB = *highOut < 0;
    double a = std::fabs(*lowOut), b = std::fabs(*highOut);
    double t = a > 0 ? std::log10(a) : (b > 0 ? std::log10(b) : 0.0);
    // From here on a and b equal the input magnitudes times 10^e, so each scaling of them has to
    // change e as well; the last step divides it out again.
    int e = int(-t);
    if (e > 0) ++e;
    bool fraction = false;
    if (e < -308 || e > 308 || std::abs(e) > 4) {
        if (e > 308) return 0;
        if (e < -308) e = -307;
        a *= pow10(e);
        b *= pow10(e);
        t = 1;
    } else {
        e = 0;
        fraction = t <= 0;
    }
    if (!fraction && isWhole(a) && isWhole(b)) {
        a = std::round(a), b = std::round(b);
        while (e > -300) {
            double qa = a / 10, qb = b / 10;
            // Common trailing zeros are stripped: 200 and 1000 become 2 and 10 with e at -2, which
            // makes 8 units. Two zeros would divide for ever, so they stop the loop.
            if (!isWhole(qa) || !isWhole(qb) || (a == 0 && b == 0)) break;
            a = std::floor(qa * 1.00000000001);
            b = std::round(qb);
            --e;
        }
    } else {
        int k = int(t - 0.999999999999);
        a *= pow10(-k);
        b *= pow10(-k);
        e -= k;
        // Both are scaled until whole: 0.25 and 0.75 become 25 and 75 with e at 2. The limits on e
        // end the loop for values such as 1/3 that never get there.
        for (int limit = e; !(isWhole(a) && isWhole(b)) && e <= 7 && e - limit < 8; ++e) {
            a *= 10;
            b *= 10;
        }
        // The nudge goes against the rounding direction, so that a product a hair off a whole
        // number is not moved a full unit.
        a = floorSigned(a * (negA ? 0.99999999999 : 1.00000000001), negA);
        b = floorSigned(b * (negB ? 0.99999999999 : 1.00000000001), negB);
    }
    // Each round drops one digit: 25 and 75 become 2 and 7, so 0.25 to 0.75 turns into 0.2 to 0.7
    // with 5 units.
    for (int n = 0; n < coarsen; ++n) {
        a = floorSigned(a / 10, negA);
        b = floorSigned(b / 10, negB);
        --e;
    }
    double low = negA ? -a : a, high = negB ? -b : b;
    *lowOut = low * pow10(-e);
    *highOut = high * pow10(-e);
    double units = high - low;
    // The cap is applied before the conversion, as a large double would not fit an int.
    return int(std::min(units, 32000.0));
}

int axisTickSpacing(double low, double high, int pixels, int fixedCount, int labelSpacing,
                    double *step, double *first, int charWidth) {
    *step = 0;
    *first = 0;
    if (labelSpacing <= 0) labelSpacing = 6 * std::max(1, charWidth);
    int fit = std::max(1, pixels / labelSpacing);
    if (!std::isfinite(low) || !std::isfinite(high)) return 0;
    if (high == low) return 0;
    // Ranges below zero are worked on mirrored.
    const double origLow = low, origHigh = high;
    bool mirrored = high <= 0 && low < 0;
    if (mirrored) {
        low = -origHigh;
        high = -origLow;
    }
    double rlow = low, rhigh = high;
    int g;
    if (fixedCount > 0) {
        g = fixedCount;
    } else {
        g = 0;
        double prevLow = low, prevHigh = high;
        int prevG = 0;
        // Each round drops another digit until the count, or the count divided by 5, 2 or both,
        // fits. With room for 9, a count of 50 becomes 10 and then 5. A count of 0 means the
        // rounding went too far, and the round before is taken back.
        for (int round = 0; round < 15; ++round) {
            double l = low, h = high;
            int count = roundBoundsDigits(&l, &h, round);
            if (count == 0) {
                if (round > 0) rlow = prevLow, rhigh = prevHigh, g = prevG;
                break;
            }
            rlow = l, rhigh = h, g = count;
            if (g <= fit) break;
            if (g % 5 == 0 && (g /= 5) <= fit) break;
            if (g % 2 == 0 && (g /= 2) <= fit) break;
            prevLow = l, prevHigh = h, prevG = g;
        }
        if (g > fit && g % 5 == 0 && g / 5 >= fit) g /= 5;
        if (g > fit && g % 3 == 0 && g / 3 >= fit) g /= 3;
        while (g > 2 && g % 2 == 0 && g > fit) g /= 2;
        if (g == 0) g = 2;
        if (g * 10 <= fit) {
            int ratio = fit / g, grow = 1;
            for (int p : {10000, 1000, 100, 10})
                if (p <= ratio) {
                    grow = p;
                    break;
                }
            g *= grow;
        }
        // Spare room is filled with finer steps. For 0 to 100 on 400 pixels with labels 42 apart,
        // 9 steps fit; the count of 1 grows to 5, giving steps of 20.
        for (int f : {5, 4, 2})
            if (g * f <= fit) g *= f;
    }
    *step = (rhigh - rlow) / g;
    // A fixed count divides the range as it stands, from its own low end, without rounding the
    // ends.
    if (fixedCount > 0) *step = (high - low) / g, rlow = low;
    if (!(*step > 0)) return 0;
    double firstTick = rlow;
    if (mirrored) {
        // The last tick of the mirrored range is the first one back in place.
        double last = rlow + *step * std::floor((high - rlow) / *step + 1e-9);
        firstTick = -last;
    }
    *first = firstTick - origLow;
    if (fixedCount > 0) return g;
    return int((origHigh - firstTick) / *step + 0.5);
}

int axisDivisionCount(double low, double high) {
    if (high < low) std::swap(low, high);
    if (high <= 0 && low < 0) {
        double t = low;
        low = -high;
        high = -t;
    } else if (low < 0) {
        // Only the span matters, so a range across zero is moved above it: -5 to 10 becomes 5 to
        // 20. The rounding by + 0.5 below relies on values that are not negative.
        double shift = 2 * std::fabs(low);
        low += shift;
        high += shift;
    }
    double span = high - low;
    if (span == 0 || !std::isfinite(span)) return 0;
    double m = std::max(std::fabs(low), std::fabs(high));
    int exponent = magnitudeOf(m);
    int spanExponent = std::max(2, int(std::log10(std::fabs(m / span))));
    double s = pow10(spanExponent - exponent);
    long a = long(low * s + 0.5), b = long(high * s + 0.5);
    long d = b - a;
    if (d != 0 && d % 10 == 0) d /= 10;
    long n = d;
    // The largest divisor wins. For 0 to 90 the scaled span is 900, cut to 90, and 18 divides it;
    // the switch then thins 18 to 9 divisions of 10 each.
    for (long k = 19; k >= 6; --k)
        if (d % k == 0 && d / k <= 19) {
            n = k;
            break;
        }
    switch (n) {
    case 1: case 2: case 5: return 10;
    case 3: case 6: return 12;
    case 4: case 16: return 8;
    case 7: return 14;
    case 18: return 9;
    default: return int(n);
    }
}

double snapTickToZero(double value, double range) {
    // The value must lie more than 11.5 decades below the range: beside a range of 10, 1e-12
    // becomes 0 while 1e-9 stays.
    if (value != 0 && range != 0 && std::log10(std::fabs(range)) - std::log10(std::fabs(value)) > 11.5)
        return 0;
    return value;
}

void dbBoundsToLinear(double *a, double *b, int power) {
    double d = power ? 10.0 : 20.0;
    *a = pow10(*a / d);
    *b = pow10(*b / d);
}

const int32_t kTraceColorTable[17] = {
    0x0000FF, 0xFF0000, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x007FFF, 0x00007F, 0x7F0000,
    0x007F00, 0x7F007F, 0x7F7F00, 0x007F7F, 0x7F7F7F, 0x000000, 0xFFFFFF, -1,
};

COLORREF getTraceColor(const PlotRecord *plot, int trace) {
    int index = plot && trace >= 0 && trace < 8 ? plot->traceColors[trace] : trace;
    if (index < 0) index = 0;
    // The remainder stays within the 16 colours, so the closing -1 is never returned. Without a
    // plot the trace number itself serves as the index.
    return COLORREF(kTraceColorTable[index % 16]);
}

int traceMarkerCode(const PlotRecord *plot, int trace) {
    if (!plot || trace < 0 || trace >= 8) return 0;
    int entry = plot->traceMarkers[trace];
    return entry >= 12 ? 0 : entry + 1;
}
