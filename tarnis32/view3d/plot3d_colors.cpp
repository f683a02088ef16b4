/*
 * Turns data values into colours and grid sizes into triangle lists. mapColor chains mapHue and
 * hlsToRgb, which work in integers until toUnit scales a component to 0 to 1. No state is kept
 * between calls.
 */
#include "tarnis32/view3d/plot3d_colors.h"

#include <algorithm>
#include <cmath>

namespace {

int hueToRgb(int m1, int m2, int c) {
    if (c > 240) c -= 240;
    if (c < 0) return m1; // counts as 160 or more
    if (c < 40) return m1 + ((m2 - m1) * c + 20) / 40;
    if (c < 120) return m2;
    if (c >= 160) return m1;
    return m1 + ((m2 - m1) * (160 - c) + 20) / 40;
}

float toUnit(int v) { return float((v * 255 + 120) / 240) / 255.0f; }

} // namespace

Plot3DRgb hlsToRgb(int hue, int luminance, int saturation) {
    int l = luminance, s = saturation;
    // Hue 160, luminance 120 and saturation 240 give m2 = 240 and m1 = 0; the three lookups at
    // 240, 160 and 80 then return 0, 0 and 240, which is pure blue.
    int m2 = l <= 120 ? (l * (s + 240) + 120) / 240 : l + s - (l * s + 120) / 240;
    int m1 = 2 * l - m2;
    return {toUnit(hueToRgb(m1, m2, hue + 80)), toUnit(hueToRgb(m1, m2, hue)), toUnit(hueToRgb(m1, m2, hue - 80))};
}

int mapHue(double value, double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return 160;
    double span = high - low;
    if (span == 0) span = 1;
    double lo = span > 0 ? low : high, hi = span > 0 ? high : low;
    if (std::isnan(value)) value = low;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    // Over 0 to 10, the value 5 gives 80. A reversed range works as well, since the span is then
    // negative.
    return int(160 - (value - low) * 160 / span);
}

Plot3DRgb mapColor(double value, double low, double high, int luminance, int saturation) {
    return hlsToRgb(mapHue(value, low, high), luminance, saturation);
}

bool writeGridIndices(int rows, int columns, bool inverted, std::vector<uint16_t> &out) {
    out.clear();
    if (rows < 1 || columns < 1 || long(rows) * long(columns) > kPlot3DMaxVertices) return false;
    out.reserve(size_t(rows - 1) * size_t(columns - 1) * 6);
    const int c = columns;
    for (int r = 0; r + 1 < rows; ++r)
        for (int k = 0; k + 1 < columns; ++k) {
            int a = r * c + k;
            int tri[6] = {a + 1, a, a + c, a + 1, a + c, a + c + 1};
            // Both windings split the cell along the same diagonal, a + 1 to a + c.
            if (inverted) {
                int rev[6] = {a, a + 1, a + c, a + c, a + 1, a + c + 1};
                std::copy(rev, rev + 6, tri);
            }
            for (int v : tri) out.push_back(uint16_t(v));
        }
    return true;
}
