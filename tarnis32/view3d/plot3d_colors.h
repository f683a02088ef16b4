// The plot3D view's colour map and the index lists of its grid meshes,
// computed on plain buffers (no device needed).
#pragma once

#include <cstdint>
#include <vector>

struct Plot3DRgb {
    float r = 0, g = 0, b = 0;
};

// The HLS model with every component on the 0 to 240 scale, as the colour
// map and its preview use it.
Plot3DRgb hlsToRgb(int hue, int luminance, int saturation);

// The colour map's hue for a value over [low, high]: 160 (blue) at the low
// end to 0 (red) at the high end; a zero span counts as 1. The value is
// clamped into the range first, NaN to its low end, so that no infinite or
// undefined value reaches the integer hue.
int mapHue(double value, double low, double high);

// The colour of a value: its hue at the given luminance and saturation.
Plot3DRgb mapColor(double value, double low, double high, int luminance, int saturation);

// Indices are 16-bit: a grid mesh holds at most this many vertices.
constexpr long kPlot3DMaxVertices = 65535;

// Two triangles for each cell of a rows x columns grid whose vertex
// i x columns + j is node (i, j); inverted reverses the winding. False,
// with nothing written, when the grid has more vertices than 16-bit
// indices reach.
bool writeGridIndices(int rows, int columns, bool inverted, std::vector<uint16_t> &out);
