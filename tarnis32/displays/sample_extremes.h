#pragma once
// The extremes of a run of samples, taken for a plot's pixel column: a scan
// without branches that the compiler keeps in vector registers.

#include <algorithm>
#include <cstring>

namespace tn::displays {

// values[from, to) with from < to. True, with their least and greatest,
// when every one lies in [bottom, top]; false when any lies outside, is
// infinite or is no number (low and high are then left unchanged).
inline bool sampleExtremesInside(const double *values, unsigned from, unsigned to, double bottom, double top,
                                 double *low, double *high) {
#if defined(__GNUC__)
    typedef double Pair __attribute__((vector_size(16)));
    const Pair first = {values[from], values[from]};
    // Two pairs at a time: four independent chains. The extremes pass over
    // samples that are no numbers; v - v is no number for them and for
    // infinities, zero for the rest, and the sums keep it.
    Pair low0 = first, low1 = first, high0 = first, high1 = first;
    Pair odd0 = {0, 0}, odd1 = {0, 0};
    unsigned n = from;
    for (; n + 4 <= to; n += 4) {
        Pair v0, v1;
        std::memcpy(&v0, values + n, sizeof v0);
        std::memcpy(&v1, values + n + 2, sizeof v1);
        odd0 += v0 - v0;
        odd1 += v1 - v1;
        low0 = v0 < low0 ? v0 : low0;
        low1 = v1 < low1 ? v1 : low1;
        high0 = v0 > high0 ? v0 : high0;
        high1 = v1 > high1 ? v1 : high1;
    }
    const Pair odd = odd0 + odd1;
    bool inside = odd[0] == 0 && odd[1] == 0;
    double l = std::min({low0[0], low0[1], low1[0], low1[1]});
    double h = std::max({high0[0], high0[1], high1[0], high1[1]});
#else
    bool inside = true;
    double l = values[from], h = l;
    unsigned n = from;
#endif
    for (; n < to; ++n) {
        const double v = values[n];
        inside &= (v >= bottom) & (v <= top);
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    if (!inside || !(l >= bottom) || !(h <= top)) return false;
    *low = l, *high = h;
    return true;
}

} // namespace tn::displays
