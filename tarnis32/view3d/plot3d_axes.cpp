/*
 * Turns edges of a plot box into drawable axes: line, ticks, grid segments, number labels and
 * title. choosePerimeterEdges picks an edge for each box direction, from the silhouette where it
 * can, as corner numbers of the kind Place takes. Init or Place fixes an axis line in world space,
 * Recompute clips it to the view and rebuilds ticks, grid and title position, and Draw only reads
 * those, so Recompute has to run again after the line, box or view changes. Text is sized through
 * one measurer shared by all axes.
 */
#include "tarnis32/view3d/plot3d_axes.h"

#include "tarnis32/view3d/anim3d_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace gfx3d;

namespace {

Plot3DTextSize defaultMeasure(const LOGFONT *, const char *text) { return {7 * int(std::strlen(text)), 13}; }
Plot3DMeasureText measurer = defaultMeasure;

float &coord(Vector3 &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
float coord(const Vector3 &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// The tolerance keeps points computed to lie on a clip plane from dropping out through rounding.
// Depth runs from 0 to 1, unlike x and y.
bool insideClip(const Vector3 &p) {
    const float t = 0.00001f;
    return p.x >= -1 - t && p.x <= 1 + t && p.y >= -1 - t && p.y <= 1 + t && p.z >= -t && p.z <= 1 + t;
}

Vector3 divided(const Vector4 &v) { return {v.x / v.w, v.y / v.w, v.z / v.w}; }

// Box corners by bits: x 4, y 2, z 1.
const int kFaceEdges[6][4][2] = {
    {{0, 1}, {0, 2}, {2, 3}, {1, 3}}, {{0, 2}, {0, 4}, {2, 6}, {4, 6}}, {{0, 1}, {0, 4}, {1, 5}, {4, 5}},
    {{2, 3}, {2, 6}, {3, 7}, {6, 7}}, {{1, 3}, {1, 5}, {3, 7}, {5, 7}}, {{4, 5}, {4, 6}, {5, 7}, {6, 7}}};
// Edges along x, y, z.
const int kAxisEdges[3][4][2] = {{{0, 4}, {1, 5}, {2, 6}, {3, 7}},
                                 {{0, 2}, {1, 3}, {4, 6}, {5, 7}},
                                 {{0, 1}, {2, 3}, {4, 5}, {6, 7}}};
// For each face, two neighbours that meet it in a common corner: faces 0, 2 and 4 share corner 1.
// Merging such a trio leaves six edges, two along each axis.
const int kCompanions[6][2] = {{2, 4}, {3, 5}, {1, 5}, {0, 4}, {0, 2}, {1, 3}};

// Toggles the face's edges in the outline, so an edge shared by two merged faces cancels and only
// the silhouette remains: faces 0 and 2 share 0-1, leaving six edges. Matching relies on the
// smaller corner number coming first.
void mergeFace(std::vector<Plot3DEdge> &outline, int face) {
    for (const auto &e : kFaceEdges[face]) {
        auto it = std::find_if(outline.begin(), outline.end(), [&](const Plot3DEdge &o) { return o.a == e[0] && o.b == e[1]; });
        if (it != outline.end())
            outline.erase(it);
        else
            outline.push_back({e[0], e[1]});
    }
}

// Expects one edge along each axis. Three such edges cannot close a loop, so exactly four distinct
// corners means they are connected: 0-4, 0-2 and 4-5 use corners 0, 2, 4 and 5.
bool formsChain(const Plot3DEdge e[3]) {
    int corners[6] = {e[0].a, e[0].b, e[1].a, e[1].b, e[2].a, e[2].b};
    std::sort(corners, corners + 6);
    return std::unique(corners, corners + 6) - corners == 4;
}

uint32_t colorBytes(const ColorValue &c) {
    return packColor(colorComponentByte(c.a), colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
}

void drawLines(Device3D *device, const std::vector<Vector3> &points, uint32_t color) {
    if (points.size() < 2) return;
    // A line list takes points in pairs, so an odd last point is dropped.
    std::vector<Vertex> v(points.size() & ~size_t(1));
    for (size_t i = 0; i < v.size(); ++i) v[i].x = points[i].x, v[i].y = points[i].y, v[i].z = points[i].z, v[i].color = color;
    device->drawPrimitive(PrimitiveType::LineList, v, {}, kVertexColor);
}

std::string formatValue(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

const Vector3 plot3DFaceNormals[6] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};

void setPlot3DTextMeasurer(Plot3DMeasureText measure) { measurer = measure ? measure : defaultMeasure; }
Plot3DTextSize measurePlot3DText(const LOGFONT *font, const char *text) { return measurer(font, text); }

Vector4 transformPoint4(const Vector3 &p, const Matrix &m) {
    Vector4 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return r;
}

// Window y grows downwards, hence the flipped y; the depth passes through unscaled. In a viewport
// 800 wide, x = 0 lands 400 pixels from its left edge.
Vector3 projectToWindow(const Vector3 &p, const Matrix &vp, const Plot3DViewport &viewport) {
    Vector3 n = divided(transformPoint4(p, vp));
    return {viewport.x + (n.x + 1) * 0.5f * float(viewport.width), viewport.y + (1 - n.y) * 0.5f * float(viewport.height), n.z};
}

// Picks the value the ticks are counted from: zero if visible, otherwise a multiple of the power
// of ten not above the range's length, next to the end farther from zero. For 12 to 47 the power
// is 10 and the origin 40; for -47 to -12 it is -40.
float tickOrigin(float c, float d) {
    if (c <= 0 && 0 <= d) return 0;
    float h = c == d ? 1 : float(std::pow(10.0, std::floor(std::log10(std::fabs(double(d) - c)))));
    return std::fabs(d) > std::fabs(c) ? h * std::floor(d / h) : h * std::ceil(c / h);
}

// Gives the direction in which ticks leave the box. The listed edges lie on the low side of the
// dimension their ticks point along (x for y edges, y for the others), so minus points outwards
// there and plus does on the other six.
int edgeTickSign(int a, int b) {
    int lo = std::min(a, b), hi = std::max(a, b);
    static const int minus[6][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {4, 5}};
    for (const auto &e : minus)
        if (e[0] == lo && e[1] == hi) return -1;
    return 1;
}

// Corners must come smaller first, as Place passes them; a pair that is no box edge leaves both
// outputs untouched.
void edgeAdjacentFaces(int low, int high, int *first, int *second) {
    static const int table[12][4] = {{0, 1, 0, 2}, {0, 2, 0, 1}, {0, 4, 1, 2}, {1, 3, 0, 4}, {1, 5, 2, 4}, {2, 3, 0, 3},
                                     {2, 6, 1, 3}, {3, 7, 3, 4}, {4, 5, 2, 5}, {4, 6, 1, 5}, {5, 7, 4, 5}, {6, 7, 3, 5}};
    for (const auto &row : table)
        if (row[0] == low && row[1] == high) {
            *first = row[2], *second = row[3];
            return;
        }
}

Vector3 boxCorner(const Vector3 &lo, const Vector3 &hi, int c) {
    return {(c & 4) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 1) ? hi.z : lo.z};
}

void Plot3DAxisLines::SetBox(const Vector3 &lo, const Vector3 &hi) { boxMin = lo, boxMax = hi; }

// Lays the axis along the box edge that starts at the low corner; the face pairs are those
// edgeAdjacentFaces gives for edges 0-4, 0-2 and 0-1. The tick direction is not set here, only in
// Place.
void Plot3DAxisLines::Init(const Vector3 &lo, const Vector3 &hi) {
    SetBox(lo, hi);
    start = end = lo;
    coord(end, axis) = coord(hi, axis);
    rangeMin = coord(lo, axis), rangeMax = coord(hi, axis);
    static const int faces[3][2] = {{1, 2}, {0, 1}, {0, 2}};
    firstFace = faces[axis][0], secondFace = faces[axis][1];
}

// Corners a and b must be the ones from and to stand on, and from the lower end, since rangeMin is
// taken from it. The box is not touched, yet AddTick needs it for the grid, so it has to be set as
// well.
void Plot3DAxisLines::Place(const Vector3 &from, const Vector3 &to, int a, int b) {
    start = from, end = to;
    rangeMin = coord(from, axis), rangeMax = coord(to, axis);
    tickSize = edgeTickSign(a, b);
    edgeAdjacentFaces(std::min(a, b), std::max(a, b), &firstFace, &secondFace);
}

bool Plot3DAxisLines::ClipToView(const Matrix &vp) {
    Vector4 s4 = transformPoint4(start, vp), e4 = transformPoint4(end, vp);
    if (s4.w == 0 || e4.w == 0) return visible = false;
    Vector3 s = divided(s4), e = divided(e4);
    bool sIn = insideClip(s), eIn = insideClip(e);
    if (sIn && eIn) {
        clipStartN = s, clipEndN = e, clipStart = start, clipEnd = end;
        return visible = true;
    }
    // The direction has unit length, so t below is the distance from s in normalized space and e
    // lies at t = length.
    Vector3 u{e.x - s.x, e.y - s.y, e.z - s.z};
    float length = vec3Length(u);
    if (!(length > 0)) return visible = false;
    u = {u.x / length, u.y / length, u.z / length};
    const float sentinel = 1e30f;
    float ts[6] = {u.z != 0 ? -s.z / u.z : sentinel,      u.z != 0 ? (1 - s.z) / u.z : sentinel,
                   u.x != 0 ? (1 - s.x) / u.x : sentinel, u.x != 0 ? (-1 - s.x) / u.x : sentinel,
                   u.y != 0 ? (1 - s.y) / u.y : sentinel, u.y != 0 ? (-1 - s.y) / u.y : sentinel};
    std::vector<float> hits;
    // A crossing counts only if it lies on the view volume itself, not just on the extended plane.
    // From (0, 0, 0.5) to (3, 0, 0.5) only the x planes are crossed, at t = 1 and t = -1, and both
    // count.
    for (float t : ts) {
        if (t == sentinel) continue;
        Vector3 p{s.x + t * u.x, s.y + t * u.y, s.z + t * u.z};
        if (insideClip(p)) hits.push_back(t);
    }
    if (hits.empty()) return visible = false;
    std::sort(hits.begin(), hits.end());
    float t0, t1;
    if (!sIn && !eIn) {
        t0 = hits.front(), t1 = hits.back();
        // The infinite line meets the volume, but both crossings lie before the start or both past
        // the end, so the segment misses it.
        if ((t0 < 0 && t1 < 0) || (t0 > length && t1 > length)) return visible = false;
    } else if (sIn) {
        t0 = 0;
        // Takes the crossing ahead of the start: hits of -1 and 1 give 1.
        t1 = hits.size() == 1 ? hits[0] : (hits[0] < 0 ? hits[1] : hits[0]);
    } else {
        t0 = hits.front(), t1 = length;
    }
    auto at = [&](float t) { return Vector3{s.x + t * u.x, s.y + t * u.y, s.z + t * u.z}; };
    clipStartN = at(t0), clipEndN = at(t1);
    Matrix inverse;
    // Ticks are placed in world coordinates, so the clipped ends are carried back through the
    // inverse. A start that was inside is used as it is, free of rounding.
    if (!matrixInverse(vp, &inverse)) return visible = false;
    auto back = [&](const Vector3 &n) {
        Vector4 r;
        r.x = n.x * inverse.m[0][0] + n.y * inverse.m[1][0] + n.z * inverse.m[2][0] + inverse.m[3][0];
        r.y = n.x * inverse.m[0][1] + n.y * inverse.m[1][1] + n.z * inverse.m[2][1] + inverse.m[3][1];
        r.z = n.x * inverse.m[0][2] + n.y * inverse.m[1][2] + n.z * inverse.m[2][2] + inverse.m[3][2];
        r.w = n.x * inverse.m[0][3] + n.y * inverse.m[1][3] + n.z * inverse.m[2][3] + inverse.m[3][3];
        return r.w != 0 ? divided(r) : n;
    };
    clipStart = sIn && t0 == 0 ? start : back(clipStartN);
    clipEnd = back(clipEndN);
    return visible = true;
}

// Finds a round step whose labels have room. The first pass assumes 40 pixels per label, the
// second uses the width of the label measured in the first, if that asks for 40 or more. With
// length 3 over 400 pixels, raw is 0.3 and the step 0.5; "0.5" is 21 wide by the default measure,
// so spacing becomes 42, n is 9, raw is 0.333 and the step stays 0.5.
double Plot3DAxisLines::ComputeTickStep(const Vector3 &sN, const Vector3 &eN, double length, const Plot3DViewport &vp) {
    labelSpacing = 40;
    double step = length;
    for (int pass = 0; pass < 2; ++pass) {
        double ex = (eN.x - sN.x) * vp.width * 0.5, ey = (eN.y - sN.y) * vp.height * 0.5;
        int n = int(std::sqrt(ex * ex + ey * ey) / labelSpacing);
        double raw = n ? length / n : length;
        int e = raw > 0 ? int(std::floor(std::log10(raw))) : 0;
        int chosen = e;
        bool found = false;
        // The next decade is needed when raw exceeds five times its own power: 7 goes on to 10.
        for (int k = e; k <= e + 1 && !found; ++k)
            for (double m : {1.0, 2.0, 2.5, 5.0}) {
                // No step of 2.5 itself, though 0.25 and 25 are allowed: a raw step of 2.2 becomes
                // 5.
                if (m == 2.5 && k == 0) continue;
                double candidate = m * std::pow(10.0, k);
                if (raw <= candidate) {
                    step = candidate, chosen = k, found = true;
                    break;
                }
            }
        if (pass == 1) break;
        Plot3DTextSize size = measurePlot3DText(font, formatValue(step).c_str());
        labelHeight = size.height;
        labelSpacing = chosen == 0 ? 4 * size.width : 2 * size.width;
        if (labelSpacing < 40) break;
    }
    return step;
}

// Adds one tick at p and moves p on by a step. Behind the eye it adds nothing, leaves p alone and
// returns false, which ends the caller's run.
bool Plot3DAxisLines::AddTick(int direction, float tickBase, Vector3 &p, const Matrix &vp, double step) {
    Vector4 q4 = transformPoint4(p, vp);
    if (q4.w < 0) return false;
    // Scaling by w keeps the mark the same size on screen at any distance. With tickBase 600
    // (height 600, projection scale 2) and w = 30, q is 0.2, which projects to 4 pixels.
    float q = tickBase != 0 ? 4.0f * q4.w / tickBase : 0;
    // A tick at the box's low end gets no grid line.
    bool grid = std::fabs(coord(p, axis) - coord(boxMin, axis)) >= 0.1 * step;
    // Ticks of x and z point along y, of y along x; the grid runs to the far
    // sides of the two other axes.
    int tickDim = axis == 1 ? 0 : 1;
    int far1 = axis == 0 ? 1 : 0, far2 = axis == 2 ? 0 : 2;
    if (axis == 2) far1 = 1, far2 = 0;
    Vector3 mark = p;
    coord(mark, tickDim) += float(tickSize) * q;
    ticks.push_back(p);
    ticks.push_back(mark);
    if (grid) {
        // The comparison is exact, so start must carry the box's own coordinates, not recomputed
        // ones.
        auto farOf = [&](int d) { return coord(start, d) == coord(boxMax, d) ? coord(boxMin, d) : coord(boxMax, d); };
        Vector3 g1 = p, g2 = p;
        coord(g1, far1) = farOf(far1);
        coord(g2, far2) = farOf(far2);
        gridFirst.push_back(p), gridFirst.push_back(g1);
        gridSecond.push_back(p), gridSecond.push_back(g2);
    }
    coord(p, axis) += float(direction * step);
    return true;
}

void Plot3DAxisLines::Recompute(const Matrix &vp, float projectionScaleY, const Plot3DViewport &viewport,
                                const char *title) {
    // Cleared before any early return, so an axis out of view leaves no old ticks or title for
    // Draw.
    ticks.clear(), gridFirst.clear(), gridSecond.clear();
    hasTitle = false;
    if (!ClipToView(vp)) return;
    double length = std::fabs(double(coord(clipEnd, axis)) - coord(clipStart, axis));
    double step = ComputeTickStep(clipStartN, clipEndN, length, viewport);
    if (!(step > 0) || !std::isfinite(step)) return;
    // A tick within a tenth of a step of a visible end is left out: 0 to 10 with step 2 gives 0,
    // 2, 4, 6 and 8.
    double eps = 0.1 * step;
    float c = coord(clipStart, axis), d = coord(clipEnd, axis);
    origin = tickOrigin(c, d);
    if (step > rangeMax && (origin < rangeMin || origin > rangeMax)) return;
    float tickBase = float(viewport.height) * projectionScaleY * 0.5f;
    Vector3 p = start;
    coord(p, axis) = origin;
    // A run of ticks ends at the visible end, or behind the eye.
    for (int guard = 0; d - coord(p, axis) > eps && guard < 10000; ++guard)
        if (!AddTick(+1, tickBase, p, vp, step)) break;
    p = start;
    // The downward run starts one step below the origin, which the upward run has already handled.
    coord(p, axis) = float(origin - step);
    for (int guard = 0; coord(p, axis) - c > eps && guard < 10000; ++guard)
        if (!AddTick(-1, tickBase, p, vp, step)) break;
    if (title && *title) {
        Vector3 a = projectToWindow(clipStart, vp, viewport), b = projectToWindow(clipEnd, vp, viewport);
        float ux = b.x - a.x, uy = b.y - a.y, len = std::sqrt(ux * ux + uy * uy);
        if (len > 0) ux /= len, uy /= len;
        // The title sits 6 pixels beyond the visible end, along the axis's direction on screen.
        // The branches below shift it by its own size when the axis points mainly up or left, so
        // that it does not run back over the line.
        int left = int(b.x + 6 * ux), top = int(b.y + 6 * uy);
        Plot3DTextSize size = measurePlot3DText(font, title);
        if (ux >= uy && ux + uy <= 0)
            top -= size.height;
        else if (ux < uy && ux + uy <= 0)
            top -= size.height, left -= size.width;
        titleLeft = left, titleTop = top, hasTitle = true;
    }
}

// Without a device nothing is drawn, but the labels and title are still appended to texts.
void Plot3DAxisLines::Draw(Device3D *device, const ColorValue &color, bool showGrid, const ColorValue &gridColor,
                           const Matrix &vp, const Plot3DViewport &viewport, const char *title,
                           std::vector<Plot3DText> &texts) const {
    const uint32_t bytes = colorBytes(color);
    if (device) {
        drawLines(device, {start, end}, bytes);
        drawLines(device, ticks, bytes);
        if (showGrid) {
            drawLines(device, gridFirst, colorBytes(gridColor));
            drawLines(device, gridSecond, colorBytes(gridColor));
        }
    }
    // Ticks come in pairs, base then tip. The label starts at one and a half tick lengths from the
    // base and is shifted by its size on the side the tick points to: base x 100, dx -4 and width
    // 14 give left 80.
    for (size_t i = 0; i + 1 < ticks.size(); i += 2) {
        Vector3 b = projectToWindow(ticks[i], vp, viewport), e = projectToWindow(ticks[i + 1], vp, viewport);
        float dx = e.x - b.x, dy = e.y - b.y;
        double value = coord(ticks[i], axis);
        // Adding a half before truncation rounds values from zero up: scale 10 and value 0.26 give
        // 3.
        if (axis == 2 && integerLabels) value = int(labelScale * value + 0.5);
        std::string text = formatValue(value);
        Plot3DTextSize size = measurePlot3DText(font, text.c_str());
        float left, top;
        if (dx < 0) {
            left = b.x + 1.5f * dx - float(size.width);
            top = b.y + 1.5f * dy - (dy < 0 ? float(size.height) : 0);
        } else if (dx == 0 && dy == 0) {
            left = b.x + 2, top = b.y;
        } else if (dy < 0) {
            left = b.x + 1.5f * dx, top = b.y + 1.5f * dy - float(size.height);
        } else {
            left = b.x + 1.5f * dx, top = b.y + 1.5f * dy;
        }
        texts.push_back({int(left), int(top), text, bytes});
    }
    // The position was worked out from the size of the title given to Recompute, so both calls
    // should get the same text.
    if (hasTitle && title && *title) texts.push_back({titleLeft, titleTop, title, bytes});
}

// Returns false, leaving out unwritten, if the matrix has no inverse or no face is turned to the
// viewer. outlineOut may be null.
bool choosePerimeterEdges(const Vector3 &lo, const Vector3 &hi, const Matrix &m, Plot3DEdge out[3],
                          std::vector<Plot3DEdge> *outlineOut) {
    Vector3 corners[8];
    for (int c = 0; c < 8; ++c) corners[c] = divided(transformPoint4(boxCorner(lo, hi, c), m));
    Matrix inverse;
    if (!matrixInverse(m, &inverse)) return false;
    Matrix it = matrixTranspose(inverse);
    std::vector<int> visibleFaces;
    for (int f = 0; f < 6; ++f) {
        // Faces 0 to 2 contain the low corner and 3 to 5 the high one, so p is a point on the
        // face's plane.
        Vector3 n = plot3DFaceNormals[f], p = f < 3 ? lo : hi;
        float d = -(n.x * p.x + n.y * p.y + n.z * p.z);
        // The plane (n, d) as a row vector times the inverse transpose.
        float a = n.x * it.m[0][0] + n.y * it.m[1][0] + n.z * it.m[2][0] + d * it.m[3][0];
        float b = n.x * it.m[0][1] + n.y * it.m[1][1] + n.z * it.m[2][1] + d * it.m[3][1];
        float c = n.x * it.m[0][2] + n.y * it.m[1][2] + n.z * it.m[2][2] + d * it.m[3][2];
        float len = std::sqrt(a * a + b * b + c * c);
        // Depth grows away from the viewer, so a negative z in the transformed normal means the
        // face is turned towards them.
        if (len > 0 && c / len < 0) visibleFaces.push_back(f);
    }
    if (visibleFaces.empty()) return false;
    std::vector<Plot3DEdge> outline;
    // A single face has edges along only two axes; its two companions supply the third.
    if (visibleFaces.size() == 1) {
        int k = visibleFaces[0];
        mergeFace(outline, k);
        mergeFace(outline, kCompanions[k][0]);
        mergeFace(outline, kCompanions[k][1]);
    } else {
        for (int f : visibleFaces) mergeFace(outline, f);
    }
    if (outlineOut) *outlineOut = outline;
    auto inOutline = [&](int a, int b) {
        return std::any_of(outline.begin(), outline.end(), [&](const Plot3DEdge &e) { return e.a == a && e.b == b; });
    };
    auto edgeLength = [&](int a, int b) {
        Vector3 d{corners[b].x - corners[a].x, corners[b].y - corners[a].y, corners[b].z - corners[a].z};
        return vec3Length(d);
    };
    Plot3DEdge found[3][2];
    int count[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto &e : kAxisEdges[axis])
            if (count[axis] < 2 && inOutline(e[0], e[1])) found[axis][count[axis]++] = {e[0], e[1]};
        if (count[axis] == 0) {
            out[axis] = {kAxisEdges[axis][0][0], kAxisEdges[axis][0][1]};
            continue;
        }
        // Of two candidates the one longer after projection, depth included, wins; on a tie it is
        // the second.
        out[axis] = found[axis][0];
        if (count[axis] == 2 &&
            edgeLength(found[axis][1].a, found[axis][1].b) >= edgeLength(found[axis][0].a, found[axis][0].b))
            out[axis] = found[axis][1];
    }
    // Choosing by length alone can leave the axes apart. One axis at a time is swapped to its
    // other candidate and the first swap that connects them is kept: 3-7, 0-2 and 4-5 become 0-4,
    // 0-2 and 4-5. If none does, the choice by length stands.
    if (!formsChain(out))
        for (int axis = 0; axis < 3; ++axis) {
            if (count[axis] < 2) continue;
            Plot3DEdge trial[3] = {out[0], out[1], out[2]};
            const Plot3DEdge &current = out[axis];
            trial[axis] = (found[axis][0].a == current.a && found[axis][0].b == current.b) ? found[axis][1] : found[axis][0];
            if (formsChain(trial)) {
                out[axis] = trial[axis];
                break;
            }
        }
    return true;
}
