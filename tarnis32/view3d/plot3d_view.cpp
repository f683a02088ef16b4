/*
 * Holds the mesh of a 3D plot, fits it to the window and draws it. Data enters through the Create
 * and Write or Add methods, which fill mesh.vertices and keep the bounds. GrowAxisBox then widens
 * the axis box and runs RunFitRule, SetProjection and UpdateViewMatrices in that order, since the
 * last two need the scene radius from the first. Raw values stay in data for points, traces and
 * waterfalls, so that ApplySettings can replay them under new settings. Painting recovers a lost
 * device, then DrawScene draws the data, box, axes and light marker from the stored matrices.
 */
#include "tarnis32/view3d/plot3d_view.h"

#include "tarnis32/model/connections.h"
#include "tarnis32/view3d/anim3d_view.h"
#include "tarnis32/view3d/plot3d_colors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using namespace gfx3d;

namespace {

int matRows(const MATRIX *m) { return m->rows; }
int matCols(const MATRIX *m) { return m->cols == 0 ? 1 : m->cols; }
// Elements are stored column by column: with 4 rows, row 1 of column 2 is at 1 + 2 * 4 = 9.
double element(const MATRIX *m, int r, int c) { return m->elements[r + c * m->rows]; }

uint32_t packRgb(const Plot3DRgb &c) {
    return packColor(255, colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
}

uint32_t packValue(const ColorValue &c) {
    return packColor(255, colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
}

bool finite3(const Vertex &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The largest number of doubles a data buffer is given: beyond it the
// allocation counts as failed instead of taking the machine's memory.
constexpr size_t kMaxDataDoubles = size_t(1) << 27;

// Returns false for a size above the limit, 134217728 doubles or 1 GiB at 8 bytes each, and when
// memory runs out. The callers turn that into a failed creation.
bool sizeData(std::vector<double> &data, size_t doubles) {
    if (doubles > kMaxDataDoubles) return false;
    try {
        // The buffer grows here and does not shrink. Growing sets the whole of it to 0, while a
        // buffer that is already large enough keeps its old contents.
        if (data.size() < doubles) data.assign(doubles, 0.0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

} // namespace

CPlot3DView::CPlot3DView(Plot3DSettings *s) : settings(s) {
    // The material the surface is drawn with: a saved mesh looks as shown,
    // not black.
    material.diffuse = gfx3d::ColorValue{1, 1, 1, 1};
    material.specular = gfx3d::ColorValue{1, 1, 1, 1};
    // The axes keep a pointer to this view's own member, so a change to the font description
    // reaches the three of them.
    for (Plot3DAxisLines &a : axisLines) a.font = &fontDescription;
    CreateFont(true);
}

void CPlot3DView::CreateFont(bool takeDefault) {
    if (!takeDefault) return; // the window makes the font from the description as it draws
    // The platform hook is optional. Without it, or if it returns null, the description is a
    // zeroed LOGFONT.
    const LOGFONT *program = view3DPlatform().defaultLogFont ? view3DPlatform().defaultLogFont() : nullptr;
    fontDescription = program ? *program : LOGFONT{};
}

CPlot3DView::~CPlot3DView() = default;

// Null when the block has no record, or when the record's view is missing or of another class, so
// callers need a single test.
CPlot3DView *plot3DView(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    return rec ? dynamic_cast<CPlot3DView *>(rec->view) : nullptr;
}

// Drops vertices and indices only. The raw values in data and the counters stay, and a caller that
// wants a fresh start has to clear them itself.
void CPlot3DView::ReleaseMesh() {
    mesh = Plot3DMesh();
    meshMade = false;
}

// ---- Ranges, clamping and colours ----------------------------------------------------

void CPlot3DView::axisRange(int a, double *low, double *high) const {
    // The user may enter the limits in either order, so they are sorted here: upper 2 and lower 8
    // give the range 2 to 8.
    double u = settings->axes[a].upper, l = settings->axes[a].lower;
    *low = std::min(u, l);
    *high = std::max(u, l);
}

// The index is a view axis, where 1 is the height. Infinite values land on a limit, but NaN would
// pass through std::clamp unchanged, so it is sent to the lower limit first.
double CPlot3DView::clampTo(int a, double v) const {
    double low, high;
    axisRange(a, &low, &high);
    if (std::isnan(v)) return low;
    return std::clamp(v, low, high);
}

Vector3 CPlot3DView::placed(double x, double y, double z) const {
    // The user's (x, y, z) stands at the view's (x, z, y).
    double vx = x, vy = z, vz = y;
    // Clamping comes after the swap, so each value meets the limits of the view axis it is drawn
    // on: the user's z is held to axes[1].
    if (clamped()) vx = clampTo(0, vx), vy = clampTo(1, vy), vz = clampTo(2, vz);
    return {float(vx), float(vy), float(vz)};
}

uint32_t CPlot3DView::valueColor(double v, double low, double high) const {
    return packRgb(mapColor(v, low, high, settings->mapLuminance, settings->mapSaturation));
}

uint32_t CPlot3DView::solidColor() const { return packValue(settings->solid); }

// ---- Meshes ---------------------------------------------------------------------------

bool CPlot3DView::makeMesh(int vertices, int faces) {
    // Released before the checks, so a refused size leaves no mesh behind instead of the previous
    // one.
    ReleaseMesh();
    // 16-bit indices reach this many vertices; a mesh with no face cannot be made.
    if (vertices < 1 || long(vertices) > kPlot3DMaxVertices || faces < 1) return false;
    // The vertices are made at full size here; the writers below fill them in place and do not
    // change their number.
    mesh.vertices.assign(size_t(vertices), Vertex{});
    mesh.faces = faces;
    // No triangle exists until indices are written, so there is nothing to draw or to take normals
    // from yet.
    mesh.rangeFaces = 0;
    mesh.rangeVertices = vertices;
    meshMade = true;
    return true;
}

// Each vertex gets the sum of the normals of the triangles around it, made unit length at the end.
// It starts from zero each time, so it can be repeated after a change of positions or indices.
void CPlot3DView::computeNormals() {
    for (Vertex &v : mesh.vertices) v.nx = v.ny = v.nz = 0;
    // Indices past rangeFaces are left out, so normals come from the same triangles that DrawData
    // draws.
    size_t n = std::min(mesh.indices.size(), size_t(mesh.rangeFaces) * 3);
    for (size_t f = 0; f + 2 < n; f += 3) {
        uint16_t i0 = mesh.indices[f], i1 = mesh.indices[f + 1], i2 = mesh.indices[f + 2];
        if (i0 >= mesh.vertices.size() || i1 >= mesh.vertices.size() || i2 >= mesh.vertices.size()) continue;
        const Vertex &a = mesh.vertices[i0], &b = mesh.vertices[i1], &c = mesh.vertices[i2];
        // The cross product is not normalised: its length is twice the triangle's area, so larger
        // triangles weigh more in the sum.
        Vector3 nrm = vec3Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
        // One NaN or infinite corner would spoil the sums of the other two vertices, so the whole
        // triangle is left out.
        if (!std::isfinite(nrm.x) || !std::isfinite(nrm.y) || !std::isfinite(nrm.z)) continue;
        for (uint16_t i : {i0, i1, i2}) {
            mesh.vertices[i].nx += nrm.x;
            mesh.vertices[i].ny += nrm.y;
            mesh.vertices[i].nz += nrm.z;
        }
    }
    for (Vertex &v : mesh.vertices) {
        Vector3 nrm = vec3Normalize({v.nx, v.ny, v.nz});
        v.nx = nrm.x, v.ny = nrm.y, v.nz = nrm.z;
    }
}

// Called when a grid surface has just been made. The axis box is replaced by the new bounds, not
// widened, so an older and larger surface has no effect on it. The two boxes are then equal and
// GrowAxisBox would see no growth, which is why it is forced. When clamped, the axis box is left
// alone.
void CPlot3DView::finishMesh() {
    trackball.Reset();
    if (failed(ComputeBoundingBox()) || clamped()) return;
    axisMin = boundsMin, axisMax = boundsMax;
    GrowAxisBox(true);
}

void CPlot3DView::WriteGridIndices() {
    int rows = settings->meshRows, cols = settings->meshCols;
    // If no triangles can be made the list is emptied, so rangeFaces becomes 0 and old indices
    // cannot reach into a mesh of another size.
    if (!writeGridIndices(rows, cols, settings->inverseNormals, mesh.indices)) mesh.indices.clear();
    mesh.rangeFaces = int(mesh.indices.size() / 3);
    mesh.rangeVertices = int(mesh.vertices.size());
}

HResult CPlot3DView::CreateMatrixSurface(const MATRIX *m) {
    if (!m) return kFail;
    int r = matRows(m), c = matCols(m);
    // Stored before the size is checked, since WriteGridIndices reads the grid from the settings
    // and matrixStep compares the next input with it.
    settings->meshRows = r, settings->meshCols = c;
    if (r < 1 || c < 1 || long(r) * long(c) > kPlot3DMaxVertices) {
        ReleaseMesh();
        return kFail;
    }
    // Each cell between four neighbours gives two triangles: a 3 x 4 matrix has 12 vertices and 2
    // * 2 * 3 = 12 faces.
    if (!makeMesh(r * c, 2 * (r - 1) * (c - 1))) return kFail;
    WriteMatrixPositions(m);
    if (settings->colorMode == 0)
        WriteMatrixColors(m);
    else
        for (Vertex &v : mesh.vertices) v.color = solidColor();
    WriteGridIndices();
    // Writing the positions already computed normals, but no index existed then, so they are
    // computed again now that the triangles are known.
    computeNormals();
    finishMesh();
    return kOk;
}

// Row number becomes x, column number z and the value the height. A matrix whose size differs from
// the mesh is ignored, because the vertices are not resized here.
void CPlot3DView::WriteMatrixPositions(const MATRIX *m) {
    int r = matRows(m), c = matCols(m);
    if (long(r) * long(c) != long(mesh.vertices.size())) return;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            // Vertices run row by row although the matrix is stored by columns: with c = 4, row 1
            // and column 2 is vertex 6.
            Vertex &v = mesh.vertices[size_t(i) * c + j];
            double e = element(m, i, j), x = i, y = e, z = j;
            if (clamped()) x = clampTo(0, x), y = clampTo(1, y), z = clampTo(2, z);
            v.x = float(x), v.y = float(y), v.z = float(z);
        }
    computeNormals();
}

// Colours by value over the height limits when clamped, otherwise over the smallest and largest
// finite element of this matrix. In the second case the whole scale can shift from one pass to the
// next.
void CPlot3DView::WriteMatrixColors(const MATRIX *m) {
    int r = matRows(m), c = matCols(m);
    size_t n = size_t(r) * size_t(c);
    if (n != mesh.vertices.size()) return;
    double low, high;
    if (clamped()) {
        axisRange(1, &low, &high);
    } else {
        low = std::numeric_limits<double>::infinity(), high = -low;
        for (size_t k = 0; k < n; ++k)
            if (std::isfinite(m->elements[k])) low = std::min(low, m->elements[k]), high = std::max(high, m->elements[k]);
        // Without a finite element the limits are still infinite and crossed, and mapColor gets 0
        // to 0 instead.
        if (low > high) low = high = 0;
    }
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) mesh.vertices[size_t(i) * c + j].color = valueColor(element(m, i, j), low, high);
}

// The settings give the grid size and the matrix one column per vertex, so both must agree. A
// matrix without 3 rows is turned down before the present mesh is touched, while a wrong number of
// points releases it.
HResult CPlot3DView::CreatePointGridSurface(const MATRIX *m) {
    if (!m || matRows(m) != 3) return kFail;
    int r = settings->meshRows, c = settings->meshCols;
    if (r < 1 || c < 1 || long(r) * long(c) != long(matCols(m)) || long(r) * long(c) > kPlot3DMaxVertices) {
        ReleaseMesh();
        return kFail;
    }
    if (!makeMesh(r * c, 2 * (r - 1) * (c - 1))) return kFail;
    WritePointGridPositions(m);
    if (settings->colorMode == 0)
        WritePointGridColors(m);
    else
        for (Vertex &v : mesh.vertices) v.color = solidColor();
    WriteGridIndices();
    computeNormals();
    finishMesh();
    return kOk;
}

void CPlot3DView::WritePointGridPositions(const MATRIX *m) {
    if (matRows(m) != 3 || size_t(matCols(m)) != mesh.vertices.size()) return;
    for (size_t k = 0; k < mesh.vertices.size(); ++k) {
        // Column k holds vertex k as three neighbouring elements: vertex 2 takes elements 6, 7 and
        // 8 as x, y and z.
        Vector3 p = placed(m->elements[3 * k], m->elements[3 * k + 1], m->elements[3 * k + 2]);
        Vertex &v = mesh.vertices[k];
        v.x = p.x, v.y = p.y, v.z = p.z;
    }
    computeNormals();
}

void CPlot3DView::WritePointGridColors(const MATRIX *m) {
    if (matRows(m) != 3 || size_t(matCols(m)) != mesh.vertices.size()) return;
    size_t n = mesh.vertices.size();
    double low, high;
    if (clamped()) {
        // Axis 1 is the view's height, where placed() puts the user's z, so these limits match the
        // third row that is coloured below.
        axisRange(1, &low, &high);
    } else {
        low = std::numeric_limits<double>::infinity(), high = -low;
        for (size_t k = 0; k < n; ++k)
            if (double z = m->elements[3 * k + 2]; std::isfinite(z)) low = std::min(low, z), high = std::max(high, z);
        if (low > high) low = high = 0;
    }
    for (size_t k = 0; k < n; ++k) mesh.vertices[k].color = valueColor(m->elements[3 * k + 2], low, high);
}

// ---- Point-by-point surface -------------------------------------------------------------

void CPlot3DView::InitPointRange(const Plot3DPoint &first) {
    if (clamped())
        axisRange(1, &rangeLow, &rangeHigh);
    else
        rangeLow = rangeHigh = first.connected ? first.z : 0;
}

// Makes room for the whole grid and starts the counters and the box, but stores no point; the
// caller does that with AddSurfacePoint. An unconnected input fails here.
HResult CPlot3DView::CreatePointSurface(const Plot3DPoint &first) {
    int r = settings->meshRows, c = settings->meshCols;
    if (!first.connected || r < 1 || c < 1) return kFail;
    long n = long(r) * long(c);
    if (n > kPlot3DMaxVertices || !sizeData(data, size_t(n) * 3)) return kFail;
    bufferSize = int(n);
    if (!makeMesh(int(n), 2 * (r - 1) * (c - 1))) return kFail;
    trackball.Reset();
    Vector3 p = placed(first.x, first.y, first.z);
    // The bounds start as the first point alone, with radius 0, and AddPointToBoundingBox widens
    // them point by point. Starting at the origin would draw a false corner into the box.
    boundsMin = boundsMax = centre = p;
    radius = 0;
    if (!clamped()) boxMin = boxMax = p;
    storedCount = drawnCount = 0;
    return kOk;
}

// Points fill the grid row by row. Once the grid is full, further points are ignored and the
// finished surface stays.
void CPlot3DView::AddSurfacePoint(const Plot3DPoint &point) {
    if (!meshMade || storedCount >= bufferSize) return;
    const int n = storedCount, c = settings->meshCols;
    // The raw values are kept unclamped, so RebuildPointSurface can place them again after the
    // limits have changed.
    data[size_t(n) * 3] = point.x, data[size_t(n) * 3 + 1] = point.y, data[size_t(n) * 3 + 2] = point.z;
    Vector3 p = placed(point.x, point.y, point.z);
    Vertex &v = mesh.vertices[size_t(n)];
    v.x = p.x, v.y = p.y, v.z = p.z;
    AddPointToBoundingBox(p.x, p.y, p.z);
    if (settings->colorMode != 0) {
        v.color = solidColor();
    } else if (clamped()) {
        double low, high;
        axisRange(1, &low, &high);
        v.color = valueColor(point.z, low, high);
    } else if (std::isfinite(point.z) && (point.z < rangeLow || point.z > rangeHigh)) {
        // A wider range changes the colour that belongs to each value, so the points so far are
        // coloured again from the raw data. Inside the range, only the new point needs a colour.
        rangeLow = std::min(rangeLow, point.z), rangeHigh = std::max(rangeHigh, point.z);
        for (int k = 0; k <= n; ++k) mesh.vertices[size_t(k)].color = valueColor(data[size_t(k) * 3 + 2], rangeLow, rangeHigh);
    } else {
        v.color = valueColor(point.z, rangeLow, rangeHigh);
    }
    // A point closes a cell only if it has a neighbour to the left and one in the row before, so
    // the first row and the first column add no triangle.
    int row = n / c, column = n % c;
    if (row > 0 && column > 0) {
        int a = (row - 1) * c + column - 1;
        // With c = 4, point 5 is at row 1, column 1 and a = 0: the triangles are 0, 1, 4 and 4, 1,
        // 5. The other order below turns both around, and their normals with them.
        int tri[6] = {a, a + 1, a + c, a + c, a + 1, a + c + 1};
        if (settings->inverseNormals) {
            int inv[6] = {a + 1, a, a + c, a + 1, a + c, a + c + 1};
            std::copy(inv, inv + 6, tri);
        }
        for (int k : tri) mesh.indices.push_back(uint16_t(k));
    }
    mesh.rangeFaces = int(mesh.indices.size() / 3);
    // The vertices behind this one are still at their defaults, and drawing as points stops at
    // this count.
    mesh.rangeVertices = n + 1;
    computeNormals();
    ++storedCount;
    if (!clamped()) GrowAxisBox(false);
}

// ---- Curves -------------------------------------------------------------------------

HResult CPlot3DView::CreateTraces(int samplesPerTrace, const std::vector<Plot3DPoint> &inputs) {
    // Prepares one stretch of samplesPerTrace samples per input, both in data and in the vertices,
    // with trace 0 first. Buffers of the right size are reused, and setting the counters to 0
    // starts the traces over.
    int count = int(inputs.size());
    if (samplesPerTrace < 1 || count < 1) return kFail;
    size_t samples = size_t(samplesPerTrace) * size_t(count);
    // A changed sample count needs new buffers even if the old ones are large enough, because the
    // start of each trace is its number times the samples per trace.
    bool allocate = data.size() < samples * 3 || curveBufferResized || bufferSize != samplesPerTrace;
    if (allocate) {
        // Emptied first so that sizeData assigns the buffer and sets it to 0; otherwise old
        // samples could stay in it.
        data.clear();
        if (!sizeData(data, samples * 3)) return kFail;
        curveBufferResized = false;
    }
    bufferSize = samplesPerTrace;
    curveCount = count;
    curveInputs.assign(size_t(count), false);
    // Connections are fixed for the life of the buffers: DrawData goes by this list and leaves out
    // the traces of unconnected inputs.
    for (int i = 0; i < count; ++i) curveInputs[size_t(i)] = inputs[size_t(i)].connected;
    if (allocate || !meshMade || mesh.vertices.size() != samples) {
        // Traces are drawn from their vertices, no index reaches them.
        ReleaseMesh();
        // makeMesh is not used, since its vertex limit comes from 16-bit indices and traces have
        // none. The count can therefore be large, and running out of memory becomes a failed
        // creation.
        try {
            mesh.vertices.assign(samples, Vertex{});
        } catch (const std::bad_alloc &) {
            return kFail;
        }
        mesh.faces = 1;
        mesh.rangeVertices = int(std::min<size_t>(samples, size_t(std::numeric_limits<int>::max())));
        meshMade = true;
    }
    trackball.Reset();
    // The first connected input gives the starting point of the bounds. If none is connected they
    // stay as they were.
    for (const Plot3DPoint &p : inputs)
        if (p.connected) {
            boundsMin = boundsMax = centre = placed(p.x, p.y, p.z);
            radius = 0;
            break;
        }
    if (!clamped()) boxMin = boundsMin, boxMax = boundsMax;
    storedCount = drawnCount = 0;
    return kOk;
}

void CPlot3DView::AddTraceSamples(const std::vector<Plot3DPoint> &inputs) {
    if (!meshMade || storedCount >= bufferSize) return;
    const size_t n = size_t(storedCount), s = size_t(bufferSize);
    for (int i = 0; i < curveCount; ++i) {
        // If fewer inputs arrive than there are traces, the missing ones count as unconnected.
        Plot3DPoint p = size_t(i) < inputs.size() ? inputs[size_t(i)] : Plot3DPoint{};
        // Sample n of trace i begins at (i * s + n) * 3: with 100 samples per trace, sample 5 of
        // trace 1 is at 315.
        double *d = &data[(size_t(i) * s + n) * 3];
        // An unconnected trace stores zeros and skips placing, so it does not pull the bounds
        // towards the origin.
        if (!p.connected) p.x = p.y = p.z = 0;
        d[0] = p.x, d[1] = p.y, d[2] = p.z;
        Vertex &v = mesh.vertices[size_t(i) * s + n];
        if (p.connected) {
            Vector3 q = placed(p.x, p.y, p.z);
            v.x = q.x, v.y = q.y, v.z = q.z;
            AddPointToBoundingBox(q.x, q.y, q.z);
        }
        v.color = packValue(settings->pinColors[i % kPlot3DMaxInputs]);
    }
    // Moved on once for the whole set, because the traces advance together and share one sample
    // number.
    ++storedCount;
    if (!clamped()) GrowAxisBox(false);
}

// ---- Waterfall ---------------------------------------------------------------------

int CPlot3DView::verticesPerCurve() const {
    // Style 2 draws each curve as an upright plane, with a top and a bottom vertex per sample,
    // hence twice the number.
    int l = lastVisible - firstVisible + 1;
    return settings->waterfallStyle == 2 ? 2 * l : l;
}

HResult CPlot3DView::CreateWaterfall(const double *values, int count) {
    // Treated as at least 1, because the ring position is taken modulo this number and the spacing
    // is divided by it.
    const int d = std::max(1, settings->maxCurves);
    if (count < 1 || !sizeData(data, size_t(count) * size_t(d))) return kFail;
    bufferSize = count;
    ringCurves = d;
    firstVisible = 0, lastVisible = count - 1;
    // The sample number is the x coordinate, so a fixed x range selects samples: limits 2.5 and
    // 7.2 keep samples 3 to 7. If no sample lies inside, creation fails.
    if (clamped()) {
        double low, high;
        axisRange(0, &low, &high);
        firstVisible = int(std::max(0.0, std::ceil(low)));
        lastVisible = int(std::min(double(count - 1), std::floor(high)));
        if (lastVisible < firstVisible) return kFail;
    }
    const int l = lastVisible - firstVisible + 1;
    // The settings are written here: the grid is now visible samples by number of curves.
    settings->meshRows = l, settings->meshCols = d;
    const bool planes = settings->waterfallStyle == 2;
    const long vertices = long(l) * d * (planes ? 2 : 1);
    // Planes have their triangles within a curve, other styles between neighbours. With 5 samples
    // and 3 curves that is 2 * 4 * 3 = 24 against 2 * 4 * 2 = 16.
    const long faces = planes ? 2L * (l - 1) * d : 2L * (l - 1) * (d - 1);
    // A single curve of a point has no face, but its vertices still draw.
    if (vertices > kPlot3DMaxVertices || !makeMesh(int(vertices), int(std::max(1L, faces)))) return kFail;
    mesh.rangeVertices = 0;
    // Taken from the full sample count, not the visible one: 100 samples and 10 curves stand 6.18
    // apart, and the last one 55.62 deep.
    curveSpacing = float(count) / float(d) * 0.618f;
    float depth = curveSpacing * float(d - 1);
    // The depth axis follows the ring. It must be set before the clamped branch below, which reads
    // its range for the box.
    settings->axes[2].lower = std::min(0.0f, depth);
    settings->axes[2].upper = std::max(0.0f, depth);
    // The bounds the first curve gives.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = firstVisible; i <= lastVisible; ++i) {
        double v = clamped() ? clampTo(1, values[i]) : values[i];
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    }
    if (low > high) low = high = 0;
    // The bounds reach back to the depth of the last curve from the start, so the plot does not
    // rescale as curves move back. Only the height changes later.
    boundsMin = {float(firstVisible), float(low), 0};
    boundsMax = {float(lastVisible), float(high), depth};
    centre = {(boundsMin.x + boundsMax.x) / 2, (boundsMin.y + boundsMax.y) / 2, (boundsMin.z + boundsMax.z) / 2};
    radius = vec3Length({boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z}) / 2;
    if (clamped()) {
        axisRange(1, &rangeLow, &rangeHigh);
        double lx, hx, lz, hz, ly, hy;
        axisRange(0, &lx, &hx), axisRange(1, &ly, &hy), axisRange(2, &lz, &hz);
        boxMin = {float(lx), float(ly), float(lz)}, boxMax = {float(hx), float(hy), float(hz)};
    } else {
        rangeLow = low, rangeHigh = high;
        boxMin = boundsMin, boxMax = boundsMax;
    }
    baseline = float(low);
    // The ring starts empty; the caller has to add the first curve itself, although the bounds
    // already allow for it.
    writePosition = 0, curvesReceived = 0, curveCount = 0, drawnCount = 0;
    trackball.Reset();
    return kOk;
}

// Joins each shown curve to the one behind it. With 4 samples per curve, the first cell gives 1,
// 0, 4 and 1, 4, 5. The indices fit 16 bits because makeMesh limits the number of vertices.
void CPlot3DView::writeWaterfallIndices(int shown) {
    const int l = lastVisible - firstVisible + 1;
    mesh.indices.clear();
    for (int j = 0; j + 1 < shown; ++j)
        for (int k = 0; k + 1 < l; ++k) {
            int e = j * l + k;
            int tri[6] = {e + 1, e, e + l, e + 1, e + l, e + l + 1};
            if (settings->inverseNormals) {
                int inv[6] = {e, e + 1, e + l, e + l, e + 1, e + l + 1};
                std::copy(inv, inv + 6, tri);
            }
            for (int v : tri) mesh.indices.push_back(uint16_t(v));
        }
}

// The values go into the ring at writePosition, while the newest curve's vertices are the first
// ones in the mesh. Older curves are moved back to make room, then the height bounds, colours and
// triangles follow.
void CPlot3DView::AddWaterfallCurve(const double *values, int count) {
    const int d = std::max(1, settings->maxCurves);
    // The last test catches a curve limit raised in the settings since the ring was made: writing
    // would otherwise run past the end of data.
    if (!meshMade || bufferSize < 1 || data.size() < size_t(bufferSize) * size_t(d)) return;
    const int n = bufferSize, l = lastVisible - firstVisible + 1, per = verticesPerCurve();
    const bool planes = settings->waterfallStyle == 2;
    // Counts the new curve too and stops at d. From then on each new curve pushes the oldest one
    // out.
    const int shown = std::min(curveCount + 1, d);
    // A vector of another length than the ring's fills what it has and
    // leaves the rest at 0 instead of writing past the curve.
    double *ring = &data[size_t(writePosition) * size_t(n)];
    for (int i = 0; i < n; ++i) ring[i] = i < count ? values[i] : 0.0;
    writePosition = (writePosition + 1) % d;
    // Older curves move back one spacing, their colours with them.
    for (int u = shown - 2; u >= 0; --u)
        for (int k = 0; k < per; ++k) {
            // Copied from the back to the front, so no curve is overwritten before it has moved:
            // with 3 shown, curve 1 goes to place 2 first, then curve 0 to place 1.
            Vertex v = mesh.vertices[size_t(u) * per + k];
            v.z += curveSpacing;
            mesh.vertices[size_t(u + 1) * per + k] = v;
        }
    double base = clamped() ? boxMin.y : boundsMin.y;
    for (int i = firstVisible; i <= lastVisible; ++i) {
        double y = clamped() ? clampTo(1, ring[i]) : ring[i];
        int k = i - firstVisible;
        if (planes) {
            // Planes keep the top of sample k at 2k and its foot at 2k + 1, the order in which the
            // triangle strip is drawn.
            mesh.vertices[size_t(2 * k)].x = float(i), mesh.vertices[size_t(2 * k)].y = float(y), mesh.vertices[size_t(2 * k)].z = 0;
            Vertex &b = mesh.vertices[size_t(2 * k + 1)];
            b.x = float(i), b.y = float(base), b.z = 0;
        } else {
            Vertex &v = mesh.vertices[size_t(k)];
            v.x = float(i), v.y = float(y), v.z = 0;
        }
    }
    // Height bounds over the shown curves (the top vertices of planes).
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int u = 0; u < shown; ++u)
        for (int k = 0; k < l; ++k) {
            // Searched again over the shown curves each time, since the curve that just dropped
            // out may have held the extreme; the bounds can shrink as well as grow.
            double y = mesh.vertices[size_t(u) * per + (planes ? 2 * k : k)].y;
            if (std::isfinite(y)) low = std::min(low, y), high = std::max(high, y);
        }
    if (low > high) low = high = 0;
    // Clamped planes stand on the floor of the fixed box, not on the lowest value shown.
    if (planes && clamped()) low = boxMin.y;
    bool changed = false;
    // Compared as float, the type the bounds are stored in; a double would often differ by
    // rounding alone and report a change on each curve.
    if (float(low) != boundsMin.y) {
        boundsMin.y = float(low), changed = true;
        // A new lowest value moves the feet of the planes already shown, so they keep standing on
        // a common floor.
        if (planes && !clamped())
            for (int u = 0; u < shown; ++u)
                for (int k = 0; k < l; ++k) mesh.vertices[size_t(u) * per + 2 * k + 1].y = float(low);
    }
    if (float(high) != boundsMax.y) boundsMax.y = float(high), changed = true;
    if (changed) {
        centre = {(boundsMin.x + boundsMax.x) / 2, (boundsMin.y + boundsMax.y) / 2, (boundsMin.z + boundsMax.z) / 2};
        radius = vec3Length({boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z}) / 2;
    }
    baseline = planes ? boundsMin.y : baseline;
    // Takes the value from the vertex height, which is already clamped and has moved with its
    // curve, so the ring need not be read. A plane's foot gets the colour of its top.
    auto colourCurve = [&](int u) {
        for (int k = 0; k < l; ++k) {
            if (planes) {
                Vertex &top = mesh.vertices[size_t(u) * per + 2 * k];
                top.color = mesh.vertices[size_t(u) * per + 2 * k + 1].color = valueColor(top.y, rangeLow, rangeHigh);
            } else {
                Vertex &v = mesh.vertices[size_t(u) * per + k];
                v.color = valueColor(v.y, rangeLow, rangeHigh);
            }
        }
    };
    if (settings->colorMode != 0) {
        // Only the newest curve needs a colour, as the older ones brought theirs along when they
        // were moved.
        for (int k = 0; k < per; ++k) mesh.vertices[size_t(k)].color = solidColor();
    } else if (clamped()) {
        axisRange(1, &rangeLow, &rangeHigh);
        colourCurve(0);
    } else if (changed) {
        // New bounds mean a new colour scale, so the shown curves are all coloured again;
        // otherwise equal heights would differ in colour between curves.
        rangeLow = low, rangeHigh = high;
        for (int u = 0; u < shown; ++u) colourCurve(u);
    } else {
        colourCurve(0);
    }
    if (settings->waterfallStyle == 3) {
        // The triangles depend only on the number of curves shown. Once d curves have been
        // received the pattern is complete and stays valid while the vertices move through it.
        if (curvesReceived < d) writeWaterfallIndices(shown);
        // Two triangles per cell: 5 samples and 3 curves give 8 * 2 = 16.
        mesh.rangeFaces = (2 * l - 2) * (shown - 1);
        computeNormals();
    }
    mesh.rangeVertices = shown * per;
    curveCount = shown;
    // Goes on counting past d, unlike curveCount; writers and drawing take the smaller of this
    // count and the limit.
    ++curvesReceived;
}

// ---- Boxes and fitting ---------------------------------------------------------------

HResult CPlot3DView::ComputeBoundingBox() {
    if (!meshMade || mesh.vertices.empty()) return kFail;
    bool any = false;
    Vector3 lo{}, hi{};
    for (const Vertex &v : mesh.vertices) {
        if (!finite3(v)) continue; // a NaN or infinite value never grows the box
        if (!any) {
            lo = hi = {v.x, v.y, v.z};
            any = true;
            continue;
        }
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    if (!any) return kOk; // keeps the box it had
    boundsMin = lo, boundsMax = hi;
    centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    radius = vec3Length({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) / 2;
    return kOk;
}

// Widens the bounds by one point without going through the mesh, for data that arrives point by
// point. Points that are not finite are ignored.
void CPlot3DView::AddPointToBoundingBox(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    Vector3 lo{std::min(boundsMin.x, x), std::min(boundsMin.y, y), std::min(boundsMin.z, z)};
    Vector3 hi{std::max(boundsMax.x, x), std::max(boundsMax.y, y), std::max(boundsMax.z, z)};
    // A point inside the box changes nothing, and the centre and radius need not be computed
    // again.
    if (lo.x == boundsMin.x && lo.y == boundsMin.y && lo.z == boundsMin.z && hi.x == boundsMax.x &&
        hi.y == boundsMax.y && hi.z == boundsMax.z)
        return;
    boundsMin = lo, boundsMax = hi;
    centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    radius = vec3Length({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) / 2;
}

// Puts both the data bounds and the axis box on the fixed limits, which are indexed by view axis,
// and then fits the scene to them.
void CPlot3DView::SetBoxFromAxes() {
    double l[3], h[3];
    for (int a = 0; a < 3; ++a) axisRange(a, &l[a], &h[a]);
    boundsMin = axisMin = {float(l[0]), float(l[1]), float(l[2])};
    boundsMax = axisMax = {float(h[0]), float(h[1]), float(h[2])};
    centre = {(boundsMin.x + boundsMax.x) / 2, (boundsMin.y + boundsMax.y) / 2, (boundsMin.z + boundsMax.z) / 2};
    radius = vec3Length({boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z}) / 2;
    RunFitRule();
}

void CPlot3DView::ApplySettings(Node *block, bool rebuildMesh, bool normalsChanged, bool resetView, bool fixedBounds) {
    scale = Matrix();
    // The smallest int means that no scale has been chosen. RunFitRule only lets the exponent
    // rise, so without this reset an earlier scale would block a better one.
    scaleExponent = std::numeric_limits<int>::min();
    SelectFitRule();
    if (fixedBounds) SetBoxFromAxes();
    // Without a mesh there is still an axis box to show if the bounds are fixed, so the matrices
    // are prepared for it.
    if (!meshMade) {
        if (fixedBounds) {
            RunFitRule();
            SetProjection();
            UpdateViewMatrices();
        }
        return;
    }
    // The stored data does not suit the new settings, so it is dropped with the mesh and the
    // counters, and the view goes back to its fitted position.
    if (rebuildMesh) {
        ReleaseMesh();
        data.clear();
        storedCount = drawnCount = curvesReceived = curveCount = 0;
        ResetViewMatrices();
        return;
    }
    // The mesh takes the new colours, clamping and winding from what it
    // shows now; the user's rotation stays.
    const CTrackball kept = trackball;
    // The matrix kinds keep no copy of their data, so the new look is taken from the present
    // input. Without one, only winding and normals are renewed.
    SIGNAL *s = block ? getInputSignalCell(block, 1) : nullptr;
    const MATRIX *m = s && s->type == T_MAT_DOUBLE ? s->v.m : nullptr;
    switch (settings->inputMode) {
    case kPlot3DMatrix:
    case kPlot3DSurfaceMatrix: {
        const bool grid = settings->inputMode == kPlot3DSurfaceMatrix;
        if (normalsChanged) WriteGridIndices();
        if (m) {
            grid ? WritePointGridPositions(m) : WriteMatrixPositions(m);
            if (settings->colorMode == 0)
                grid ? WritePointGridColors(m) : WriteMatrixColors(m);
            else
                for (Vertex &v : mesh.vertices) v.color = solidColor();
            ComputeBoundingBox();
        }
        computeNormals();
        break;
    }
    case kPlot3DDatapoint:
        if (settings->style == kPlot3DCurve)
            RebuildTraces();
        else
            RebuildPointSurface();
        break;
    case kPlot3DVector: RebuildWaterfall(); break;
    default: break;
    }
    // Rebuilding a waterfall goes through CreateWaterfall, which resets the trackball, so the
    // saved one is put back.
    trackball = kept;
    // The scale was reset above: the fit runs again even when the box stays.
    if (meshMade && !fixedBounds) GrowAxisBox(true);
    if (resetView) ResetViewMatrices();
}

// Replays the stored raw points through AddSurfacePoint, so that clamping, colours, bounds and
// winding come out as if the points had arrived under the present settings.
void CPlot3DView::RebuildPointSurface() {
    const int n = std::min(storedCount, bufferSize);
    if (n < 1 || data.size() < size_t(n) * 3) return;
    auto point = [this](int k) {
        return Plot3DPoint{true, data[size_t(k) * 3], data[size_t(k) * 3 + 1], data[size_t(k) * 3 + 2]};
    };
    // Emptied because AddSurfacePoint appends triangles; the replay would otherwise add them a
    // second time.
    mesh.indices.clear();
    storedCount = 0;
    const Plot3DPoint first = point(0);
    InitPointRange(first);
    boundsMin = boundsMax = centre = placed(first.x, first.y, first.z);
    radius = 0;
    // Each point is copied out before it is added, and goes back into the slot it came from, so
    // reading and writing the same buffer does no harm.
    for (int k = 0; k < n; ++k) AddSurfacePoint(point(k));
}

// Replays the stored samples as RebuildPointSurface does, one sample of each trace at a time. It
// gives up if the buffers do not match the counters.
void CPlot3DView::RebuildTraces() {
    const int n = std::min(storedCount, bufferSize);
    const size_t s = size_t(bufferSize);
    if (n < 1 || curveCount < 1 || data.size() < s * size_t(curveCount) * 3 ||
        mesh.vertices.size() < s * size_t(curveCount))
        return;
    std::vector<Plot3DPoint> inputs(static_cast<size_t>(curveCount));
    auto sample = [&](int k) {
        for (int i = 0; i < curveCount; ++i) {
            const double *d = &data[(size_t(i) * s + size_t(k)) * 3];
            // The connection flag comes from the list made by CreateTraces, so a trace without an
            // input stays out of the bounds in the replay too.
            inputs[size_t(i)] = {size_t(i) < curveInputs.size() && curveInputs[size_t(i)], d[0], d[1], d[2]};
        }
    };
    sample(0);
    boundsMin = boundsMax = centre = placed(data[0], data[1], data[2]);
    radius = 0;
    // AddTraceSamples writes at this count, so it has to restart at 0 for sample k to return to
    // slot k.
    storedCount = 0;
    for (int k = 0; k < n; ++k) {
        sample(k);
        AddTraceSamples(inputs);
    }
}

void CPlot3DView::RebuildWaterfall() {
    const int d = std::max(1, settings->maxCurves);
    const int n = bufferSize;
    // Another number of curves or no ring: the next step starts it anew.
    if (n < 1 || d != ringCurves || data.size() < size_t(n) * size_t(d)) {
        ReleaseMesh();
        data.clear();
        curvesReceived = curveCount = 0;
        return;
    }
    const int stored = std::min(curvesReceived, d), received = curvesReceived;
    if (stored < 1) return;
    // A copy, because CreateWaterfall and AddWaterfallCurve write to data while the old curves are
    // still being read.
    std::vector<double> ring(data.begin(), data.begin() + ptrdiff_t(n) * d);
    // The oldest curve lies stored places behind the write position. With d = 5, position 1 and 3
    // stored, 1 - 3 = -2 wraps to slot 3; adding d is needed because % keeps the minus sign.
    const int oldest = ((writePosition - stored) % d + d) % d;
    auto curve = [&](int u) { return &ring[size_t((oldest + u) % d) * size_t(n)]; };
    // The mesh is made again for the style and range, then the stored
    // curves come back oldest first, so the newest stands in front.
    if (failed(CreateWaterfall(curve(0), n))) {
        ReleaseMesh();
        return;
    }
    for (int u = 0; u < stored; ++u) AddWaterfallCurve(curve(u), n);
    // The replay counted only the curves still in the ring; the total of the run is put back.
    curvesReceived = received;
}

void CPlot3DView::UpdateWaterfallDepth(Node *block) {
    SIGNAL *s = getInputSignalCell(block, 1);
    const MATRIX *m = s && s->type == T_MAT_DOUBLE ? s->v.m : nullptr;
    if (!m) return;
    double n = double(m->rows) * double(m->cols == 0 ? 1 : m->cols);
    if (settings->fixedBounds) {
        // With fixed bounds only the samples in range count: limits 2 and 7 on a vector of 10 give
        // min(8, 10) - 2 = 6.
        double high = std::max(std::trunc(settings->axes[0].upper) + 1, 0.0);
        n = std::min(high, n) - std::max(std::trunc(settings->axes[0].lower), 0.0);
    }
    const int d = std::max(1, settings->maxCurves);
    double depth = n * 0.618 / d * (d - 1);
    // The depth is negative if the fixed range lies beyond the vector's end; it then becomes the
    // lower limit, and the two stay in order.
    settings->axes[2].upper = std::max(depth, 0.0);
    settings->axes[2].lower = std::min(depth, 0.0);
}

// The axis box becomes the union of itself and the data bounds, so it does not shrink when values
// fall back. The fit runs only after growth, or if forced when something other than the box has
// changed.
void CPlot3DView::GrowAxisBox(bool force) {
    Vector3 lo{std::min(axisMin.x, boundsMin.x), std::min(axisMin.y, boundsMin.y), std::min(axisMin.z, boundsMin.z)};
    Vector3 hi{std::max(axisMax.x, boundsMax.x), std::max(axisMax.y, boundsMax.y), std::max(axisMax.z, boundsMax.z)};
    grew = lo.x != axisMin.x || lo.y != axisMin.y || lo.z != axisMin.z || hi.x != axisMax.x || hi.y != axisMax.y ||
           hi.z != axisMax.z;
    axisMin = lo, axisMax = hi;
    if (!grew && !force) return;
    // The radius found here sets the clip planes and the camera distance in the two calls that
    // follow.
    RunFitRule();
    if (meshMade) SetProjection();
    UpdateViewMatrices();
}

void CPlot3DView::SelectFitRule() {
    switch (settings->inputMode) {
    case kPlot3DMatrix:
    case kPlot3DVector: fitRule = FitRule::ScaledByDecades; break;
    case kPlot3DDatapoint: fitRule = settings->style == kPlot3DCurve ? FitRule::ScaledByRatio : FitRule::Unscaled; break;
    default: fitRule = FitRule::Unscaled; break;
    }
}

// Chooses the stretch that keeps a flat or thin plot readable, then derives the scene's radius,
// centre and world matrix from the stretched axis box.
void CPlot3DView::RunFitRule() {
    const float sx = axisMax.x - axisMin.x, sy = axisMax.y - axisMin.y, sz = axisMax.z - axisMin.z;
    if (fitRule == FitRule::ScaledByRatio) {
        float l = std::max({sx, sy, sz});
        auto factor = [l](float s) {
            double r = s > 0 ? std::floor(l / s) : 1;
            // Only a side less than about a tenth of the longest is stretched, by whole tens:
            // sizes 100 and 4 give the ratio 25 and a factor of 2. An empty side keeps 1.
            return r > 9.9 ? float(int(r) / 10) : 1.0f;
        };
        scale = matrixScaling(factor(sx), factor(sy), factor(sz));
    } else if (fitRule == FitRule::ScaledByDecades) {
        // Compares the wider horizontal side with the height; x and z share one factor so that the
        // ground plan keeps its shape.
        double h = std::max(sx, sz), v = sy;
        if (h > 0 && v > 0) {
            bool wide = h > v;
            // The whole decades between the two. For 10000 wide and 2 high this is floor(3.69) = 3
            // and z is 0, so e = 2 and the height is stretched by 100.
            double x = std::floor(wide ? std::log10(h) - std::log10(v) : std::log10(v) - std::log10(h));
            double z = std::max(std::floor(std::log10(wide ? v : h)), 0.0);
            if (x > 1) {
                int e = int(z + x - 1);
                float p = float(std::pow(10.0, e));
                // The exponent only rises: -e for a stretched height, e for a stretched ground
                // plan. As the data grows, the height's stretch can ease but not increase again,
                // so the plot does not jump back and forth.
                if (wide && scaleExponent < -e) {
                    scale = matrixScaling(1, p, 1);
                    scaleExponent = -e;
                } else if (!wide && scaleExponent < e) {
                    scale = matrixScaling(p, 1, p);
                    scaleExponent = e;
                }
            } else if (scaleExponent == std::numeric_limits<int>::min()) {
                // Marks that the first fit needed no stretch. As e is at least 1, a wide box can
                // no longer stretch the height, and a tall one acts only from e = 2.
                scaleExponent = 1;
            }
        }
    }
    const float kx = scale.m[0][0], ky = scale.m[1][1], kz = scale.m[2][2];
    sceneRadius = 0.5f * vec3Length({sx * kx, sy * ky, sz * kz});
    // The centre is scaled as well, because UpdateViewMatrices applies the scale before this
    // translation.
    sceneCentre = {(axisMin.x + axisMax.x) / 2 * kx, (axisMin.y + axisMax.y) / 2 * ky, (axisMin.z + axisMax.z) / 2 * kz};
    fittedWorld = matrixTranslation(-sceneCentre.x, -sceneCentre.y, -sceneCentre.z);
    // The centre is moved to the origin before turning, so the scene turns about its own middle.
    // The rotation comes from the settings and so outlasts a new fit.
    world = matrixMultiply(fittedWorld, settings->rotation);
}

void CPlot3DView::SetProjection() {
    // An empty, single-point or non-finite scene has no usable radius; 1 keeps the near and far
    // planes apart.
    float r = sceneRadius > 0 && std::isfinite(sceneRadius) ? sceneRadius : 1;
    float aspect = clientHeight > 0 ? float(clientWidth) / float(clientHeight) : 1;
    // A 45 degree view, with clip planes at r / 64 and 200 r. They grow with the scene, so very
    // small and very large data both fit between them.
    projection = matrixPerspectiveFovLH(0.7853982f, aspect, r * 0.015625f, 200 * r);
    matricesChanged = true;
    if (device) device->setTransform(TransformKind::Projection, projection);
}

void CPlot3DView::UpdateViewMatrices() {
    float r = sceneRadius > 0 && std::isfinite(sceneRadius) ? sceneRadius : 1;
    // A sphere of radius r needs a distance of r / sin(22.5 degrees), about 2.61 r, to fit a 45
    // degree view; 2.8 leaves a small margin.
    viewMatrix = matrixTranslation(0, 0, 2.8f * r);
    Matrix p = settings->panZoom;
    // panZoom is kept free of the data's size and multiplied here, on a copy, so a shift looks the
    // same after the scene has grown.
    p.m[3][0] *= 2 * r, p.m[3][1] *= 2 * r, p.m[3][2] *= 5 * r;
    // The stretch comes first, then centring and rotation, then the shift, so panning follows the
    // screen and not the turned axes.
    finalWorld = matrixMultiply(scale, matrixMultiply(world, p));
    matricesChanged = true;
    if (device) {
        device->setTransform(TransformKind::View, viewMatrix);
        device->setTransform(TransformKind::World, finalWorld);
    }
    // The perimeter edges depend on the view direction, so the axes are placed again after each
    // change of the matrices.
    if (settings->axesStyle == 1)
        PlaceCornerAxes();
    else if (settings->axesStyle == 2)
        PlacePerimeterAxes();
}

void CPlot3DView::PlaceCornerAxes() {
    for (Plot3DAxisLines &a : axisLines) a.Init(axisMin, axisMax);
}

void CPlot3DView::PlacePerimeterAxes() {
    Plot3DEdge edges[3];
    Matrix m = matrixMultiply(finalWorld, matrixMultiply(viewMatrix, projection));
    if (!choosePerimeterEdges(axisMin, axisMax, m, edges)) return; // the camera inside: as they were
    for (int a = 0; a < 3; ++a) {
        axisLines[a].SetBox(axisMin, axisMax);
        axisLines[a].Place(boxCorner(axisMin, axisMax, edges[a].a), boxCorner(axisMin, axisMax, edges[a].b), edges[a].a,
                           edges[a].b);
    }
}

Light CPlot3DView::MakeLight() const {
    const Plot3DSettings &s = *settings;
    Light light;
    light.type = s.lightType == 0 ? LightType::Point : s.lightType == 1 ? LightType::Spot : LightType::Directional;
    light.diffuse = {s.lightColor.r, s.lightColor.g, s.lightColor.b, 1};
    light.ambient = light.diffuse;
    light.specular = {0, 0, 0, 1};
    light.position = s.lightPosition;
    light.direction = s.lightDirection;
    // The setting is a double and may exceed what a float can hold, so it is limited before the
    // conversion.
    light.range = float(std::min(s.lightRange, double(std::numeric_limits<float>::max())));
    light.falloff = 1;
    // Only the constant term is set, so the light does not weaken with distance inside its range.
    light.attenuation0 = 1, light.attenuation1 = 0, light.attenuation2 = 0;
    light.theta = float(s.spotTheta) * 0.017453292f;
    light.phi = float(s.spotPhi) * 0.017453292f;
    return light;
}

// Without a device there is nothing to set and that counts as success; RestoreDeviceObjects
// applies the light when one is there.
HResult CPlot3DView::ApplyLight() { return device ? device->setLight(0, MakeLight()) : kOk; }

std::vector<std::string> CPlot3DView::LightTexts() const {
    const Plot3DSettings &s = *settings;
    char pos[96], dir[96];
    // The user's (X, Y, Z) is the view's (x, z, y).
    std::snprintf(pos, sizeof pos, "Pos:(%g, %g, %g)", s.lightPosition.x, s.lightPosition.z, s.lightPosition.y);
    std::snprintf(dir, sizeof dir, "Dir:(%g, %g, %g)", s.lightDirection.x, s.lightDirection.z, s.lightDirection.y);
    if (s.lightType == 0) return {pos};
    if (s.lightType == 1) return {pos, dir};
    return {dir};
}

// Drops the user's pan, zoom and rotation and goes back to the centred scene. The settings are
// cleared too, since the next fit would bring the rotation back from them.
void CPlot3DView::ResetViewMatrices() {
    world = fittedWorld;
    settings->panZoom = Matrix();
    settings->rotation = Matrix();
    UpdateViewMatrices();
}

// ---- Device --------------------------------------------------------------------------

HResult CPlot3DView::RestoreDeviceObjects() {
    RECT rc{};
    getViewScreenRect(window, &rc);
    // The window size is taken before the device is tested, so the trackball and projection are
    // right even if this call then fails.
    clientWidth = rc.right - rc.left, clientHeight = rc.bottom - rc.top;
    trackball.SetWindow(clientWidth, clientHeight, 0.85f);
    if (meshMade) SetProjection();
    if (!device) return kFail;
    derivedWord = failed(device->setSoftwareVertexProcessing(false)) ? 1 : 0;
    device->setRenderState(kRsDitherEnable, 1);
    device->setRenderState(kRsZEnable, 1);
    device->setRenderState(kRsSpecularEnable, 1);
    device->setRenderState(kRsNormalizeNormals, 1);
    device->setRenderState(kRsAmbient, 0xFFFFFFFF);
    device->setNPatchMode(0);
    // Surfaces are open sheets that can be turned to show their back, so neither side is culled.
    device->setRenderState(kRsCullMode, kCullNone);
    // Curves are drawn unlit, as their vertices are given no normals.
    device->setRenderState(kRsLighting, settings->style != kPlot3DCurve && settings->diffuseLighting ? 1 : 0);
    device->setSamplerState(0, kSampMinFilter, kTexFilterLinear);
    device->setSamplerState(0, kSampMagFilter, kTexFilterLinear);
    device->setRenderState(kRsFillMode, kFillSolid);
    if (HResult hr = ApplyLight(); failed(hr)) return hr;
    if (HResult hr = device->lightEnable(0, true); failed(hr)) return hr;
    UpdateViewMatrices();
    return kOk;
}

HResult CPlot3DView::ReleaseDevice() {
    // Must come before the reset, while the device is still there.
    if (device) InvalidateDeviceObjects();
    device.reset();
    return kOk;
}

HResult CPlot3DView::BuildScene(Node *) {
    // A pending rebuild fits the scene first, so that RestoreDeviceObjects hands finished matrices
    // to the device.
    if (rebuild) {
        RunFitRule();
        SetProjection();
        UpdateViewMatrices();
        rebuild = false;
    }
    return RestoreDeviceObjects();
}

void CPlot3DView::ResizeView() {
    RECT rc{};
    getViewScreenRect(window, &rc);
    clientWidth = rc.right - rc.left, clientHeight = rc.bottom - rc.top;
    trackball.SetWindow(clientWidth, clientHeight, 0.85f);
    if (meshMade) SetProjection();
}

void CPlot3DView::Redraw(Node *block) { redrawPlot3D(block); }

// The left button turns, the right one pans, and the middle one or shift with the right moves in
// depth. In light setup the same gestures act on the light instead of the scene.
void CPlot3DView::MouseMove(const View3DPoint *point, unsigned keys) {
    Plot3DSettings &s = *settings;
    const float r = sceneRadius > 0 && std::isfinite(sceneRadius) ? sceneRadius : 1;
    if ((keys & kMkLButton) && setupLight) {
        trackball.Drag(&point->x, &point->y);
        Matrix rot;
        trackball.GetRotationMatrix(&rot);
        // Only lights with a direction turn.
        if (s.lightType == 1 || s.lightType == 2) s.lightDirection = vec3TransformCoord(s.lightDirection, matrixTranspose(rot));
        // The drag is closed and begun again at this point, so the next move yields only its own
        // small rotation, which is added to the direction already stored.
        trackball.EndDrag();
        trackball.Reset();
        trackball.BeginDrag(&point->x, &point->y);
        ApplyLight();
        return;
    }
    if (keys & kMkLButton) {
        // The rotation since the last move: the drag starts again here.
        trackball.Drag(&point->x, &point->y);
        if (meshMade) {
            Matrix r;
            trackball.GetRotationMatrix(&r);
            r = matrixTranspose(r);
            world = matrixMultiply(world, r);
            // Turned in both places: world for this frame, and the settings because RunFitRule
            // builds world anew from them.
            settings->rotation = matrixMultiply(settings->rotation, r);
        }
        trackball.EndDrag();
        trackball.Reset();
        trackball.BeginDrag(&point->x, &point->y);
        UpdateViewMatrices();
        return;
    }
    float x = float(point->x), y = float(point->y);
    float w = clientWidth > 0 ? float(clientWidth) : 1, h = clientHeight > 0 ? float(clientHeight) : 1;
    bool pan = (keys & kMkRButton) && !(keys & kMkShift);
    bool depth = !pan && ((keys & kMkMButton) || (keys & kMkRButton));
    if ((pan || depth) && setupLight) {
        // Only lights with a position move.
        Matrix t = pan ? matrixTranslation((x - dragX) / w * 2 * r, (dragY - y) / h * 2 * r, 0)
                       : matrixTranslation(0, 0, (dragY - y) / h * 5 * r);
        // The light's position is in scene lengths, so the radius is part of its shift. For the
        // scene, the same factors are applied later in UpdateViewMatrices.
        if (s.lightType == 0 || s.lightType == 1) s.lightPosition = vec3TransformCoord(s.lightPosition, t);
        ApplyLight();
    } else if ((pan || depth) && meshMade) {
        // Shifts are fractions of the window: 100 pixels in a window 400 wide are 0.25. Window y
        // runs downwards, hence dragY - y.
        Matrix t = pan ? matrixTranslation((x - dragX) / w, (dragY - y) / h, 0) : matrixTranslation(0, 0, (dragY - y) / h);
        settings->panZoom = matrixMultiply(settings->panZoom, t);
        UpdateViewMatrices();
    }
    // Noted on moves without a button too, so a pan starts from the pointer's last place and does
    // not jump.
    dragX = x, dragY = y;
}

void CPlot3DView::MouseWheel(int delta) {
    if (setupLight) {
        float r = sceneRadius > 0 && std::isfinite(sceneRadius) ? sceneRadius : 1;
        if (settings->lightType == 0 || settings->lightType == 1) settings->lightPosition.z += float(int16_t(delta)) / 1200.0f * r;
        ApplyLight();
        return;
    }
    if (!meshMade) return;
    // A delta of 120 adds 0.1, which UpdateViewMatrices turns into half a scene radius. The cast
    // to 16 bits restores the sign if the delta comes as an unsigned word.
    settings->panZoom = matrixMultiply(settings->panZoom, matrixTranslation(0, 0, float(int16_t(delta)) / 1200.0f));
    UpdateViewMatrices();
}

HResult CPlot3DView::InvalidateDeviceObjects() {
    presentParameters.backBufferWidth = presentParameters.backBufferHeight = 0;
    return kOk;
}

HResult CPlot3DView::InitDeviceObjects() {
    if (meshMade) SetProjection();
    CreateFont(false);
    return kOk;
}

HResult CPlot3DView::DrawScene() {
    // Axes and light append their texts while drawing, so the list has to be emptied for each
    // frame.
    texts.clear();
    if (!device) return kOk;
    const uint32_t clearColor = backgroundClearColor(settings->background);
    // With no data yet there is only the background, and the light if it is being set up.
    if (!meshMade) {
        device->clear(kClearTarget, clearColor, 1.0f, 0);
        const uint32_t lighting = device->renderState(kRsLighting);
        device->setRenderState(kRsLighting, 0);
        DrawLightMarker();
        device->setRenderState(kRsLighting, lighting);
        DrawLightTexts();
        return kOk;
    }
    device->clear(kClearTarget | kClearZBuffer, clearColor, 1.0f, 0);
    // The three matrices are set for each frame, because drawing the axes and the light marker
    // changes them on the device.
    if (HResult hr = device->setTransform(TransformKind::World, finalWorld); failed(hr)) return hr;
    if (HResult hr = device->setTransform(TransformKind::View, viewMatrix); failed(hr)) return hr;
    if (HResult hr = device->setTransform(TransformKind::Projection, projection); failed(hr)) return hr;
    if (HResult hr = DrawData(); failed(hr)) return hr;
    // Lines are drawn in their own colour, unlit.
    const uint32_t lighting = device->renderState(kRsLighting);
    device->setRenderState(kRsLighting, 0);
    if (settings->showBox) DrawBox();
    if (settings->axesStyle != 0) DrawAxes();
    DrawLightMarker();
    device->setRenderState(kRsLighting, lighting);
    DrawLightTexts();
    return kOk;
}

HResult CPlot3DView::DrawData() {
    const uint32_t flags = kVertexNormal | kVertexColor;
    const std::span<const Vertex> all(mesh.vertices);
    // Widened to 32 bits for the draw call and cut to rangeFaces, which for a waterfall counts
    // just the curves shown so far.
    std::vector<uint32_t> indices(mesh.indices.begin(),
                                  mesh.indices.begin() + std::min(mesh.indices.size(), size_t(mesh.rangeFaces) * 3));
    const Plot3DSettings &s = *settings;
    if (s.style == kPlot3DCurve && s.inputMode == kPlot3DDatapoint) {
        for (int i = 0; i < curveCount; ++i) {
            if (size_t(i) >= curveInputs.size() || !curveInputs[size_t(i)] || storedCount < 1) continue;
            // Only the filled part of each trace is drawn; the vertices behind it are still
            // waiting for samples.
            auto part = all.subspan(size_t(i) * size_t(bufferSize), size_t(storedCount));
            if (s.curveStyle == 1)
                device->drawPrimitive(PrimitiveType::PointList, part, {}, flags);
            else if (storedCount > 1)
                device->drawPrimitive(PrimitiveType::LineStrip, part, {}, flags);
        }
        return kOk;
    }
    if (s.inputMode == kPlot3DVector) {
        const int l = lastVisible - firstVisible + 1, per = verticesPerCurve();
        // Limited to the curves that have arrived, so the unused places in the mesh are not drawn.
        const int n = std::min(curvesReceived, std::max(1, s.maxCurves));
        switch (s.waterfallStyle) {
        case 0:
            for (int i = 0; i < n && l > 1; ++i)
                device->drawPrimitive(PrimitiveType::LineStrip, all.subspan(size_t(i) * per, size_t(l)), {}, flags);
            return kOk;
        case 1: return device->drawPrimitive(PrimitiveType::PointList, all.first(size_t(n) * per), {}, flags);
        case 2:
            for (int i = 0; i < n && l > 1; ++i)
                device->drawPrimitive(PrimitiveType::TriangleStrip, all.subspan(size_t(i) * per, size_t(per)), {}, flags);
            if (s.colorMode == 1) {
                // Outlines in the surface colour just in front of the planes.
                const uint32_t line = solidColor();
                for (int i = 0; i < n && l > 1; ++i) {
                    std::vector<Vertex> top(static_cast<size_t>(l)), ends(4);
                    // Every second vertex is a top one, so 2 * k follows the upper edge. The
                    // vertices are copied, and the mesh keeps its own colours.
                    for (int k = 0; k < l; ++k) top[size_t(k)] = mesh.vertices[size_t(i) * per + 2 * k], top[size_t(k)].color = line;
                    ends[0] = mesh.vertices[size_t(i) * per], ends[1] = mesh.vertices[size_t(i) * per + 1];
                    // The last pair of the curve; with the first pair it gives the two upright
                    // sides of the outline.
                    ends[2] = mesh.vertices[size_t(i) * per + per - 2], ends[3] = mesh.vertices[size_t(i) * per + per - 1];
                    for (Vertex &v : ends) v.color = line;
                    device->drawPrimitive(PrimitiveType::LineStrip, top, {}, kVertexColor);
                    device->drawPrimitive(PrimitiveType::LineList, ends, {}, kVertexColor);
                }
            }
            return kOk;
        default:
            if (indices.empty()) return kOk;
            return device->drawPrimitive(PrimitiveType::TriangleList, all, indices, flags);
        }
    }
    // Uses rangeVertices, so a surface built point by point shows only the points received.
    if (s.surfaceStyle == 3)
        return device->drawPrimitive(PrimitiveType::PointList, all.first(size_t(mesh.rangeVertices)), {}, flags);
    if (s.surfaceStyle == 2) device->setRenderState(kRsFillMode, kFillWireframe);
    if (!indices.empty()) device->drawPrimitive(PrimitiveType::TriangleList, all, indices, flags);
    // Put back at once, because the box, axes and light marker drawn afterwards need solid fill.
    if (s.surfaceStyle == 2) device->setRenderState(kRsFillMode, kFillSolid);
    if (s.surfaceStyle == 1 && !indices.empty()) {
        // Edges over the solid surface, in the edge colour.
        std::vector<Vertex> edges(mesh.vertices);
        for (Vertex &v : edges) v.color = packValue(s.edge);
        device->setRenderState(kRsFillMode, kFillWireframe);
        device->drawPrimitive(PrimitiveType::TriangleList, edges, indices, kVertexColor);
        device->setRenderState(kRsFillMode, kFillSolid);
    }
    return kOk;
}

void CPlot3DView::DrawBox() {
    // The corner numbers of a pair differ by 1, 2 or 4, that is in one bit; four pairs of each
    // kind make the 12 edges.
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    std::vector<Vertex> corners(8);
    for (int c = 0; c < 8; ++c) {
        // Drawn around the data bounds, which can be smaller than the axis box once the data has
        // drawn back.
        Vector3 p = boxCorner(boundsMin, boundsMax, c);
        corners[size_t(c)].x = p.x, corners[size_t(c)].y = p.y, corners[size_t(c)].z = p.z;
        corners[size_t(c)].color = packValue(settings->box);
    }
    std::vector<uint32_t> indices;
    for (const auto &e : edges) indices.push_back(uint32_t(e[0])), indices.push_back(uint32_t(e[1]));
    device->drawPrimitive(PrimitiveType::LineList, corners, indices, kVertexColor);
}

void CPlot3DView::DrawAxes() {
    float r = sceneRadius > 0 && std::isfinite(sceneRadius) ? sceneRadius : 1;
    // Lines just in front of the surfaces.
    Matrix offsetView = viewMatrix;
    // The scene is moved slightly nearer the camera for the lines, so they win the depth test
    // against a surface in the same place.
    offsetView.m[3][2] -= 0.00125f * r;
    device->setTransform(TransformKind::View, offsetView);
    Matrix vp = matrixMultiply(finalWorld, matrixMultiply(offsetView, projection));
    Plot3DViewport viewport{0, 0, std::max(1, clientWidth), std::max(1, clientHeight)};
    for (int a = 0; a < 3; ++a) {
        const Plot3DAxis &axis = settings->axes[a];
        // The line and label layout is worked out again only after a change of the matrices. The
        // flag is cleared after the loop, so that the three axes all see it.
        if (matricesChanged) axisLines[a].Recompute(vp, projection.m[1][1], viewport, axis.label);
        axisLines[a].Draw(device.get(), axis.color, settings->gridLines, settings->grid, vp, viewport, axis.label, texts);
    }
    matricesChanged = false;
    device->setTransform(TransformKind::View, viewMatrix);
}

void CPlot3DView::DrawLightMarker() {
    if (!setupLight || !device) return;
    const ColorValue &c = settings->lightColor;
    const uint32_t color = packColor(255, colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
    // The light stands in the camera's space: the scene's rotation does not move it.
    Matrix savedWorld;
    device->getTransform(TransformKind::World, &savedWorld);
    device->setTransform(TransformKind::World, Matrix());
    device->setTransform(TransformKind::View, viewMatrix);
    const Matrix m = matrixMultiply(viewMatrix, projection);
    const float h = std::max(1, clientHeight) / 2.0f;
    // Sizes are in units of w(P) / h: about the same on screen at any depth.
    auto unit = [&](const Vector3 &p) {
        // This is the w of the projected point, its distance in front of the camera. A result of 0
        // marks a point behind it, and the marker there is left out.
        float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        return w > 0 && std::isfinite(w) ? w / h : 0.0f;
    };
    auto vertex = [color](float x, float y, float z) {
        Vertex v;
        v.x = x, v.y = y, v.z = z, v.color = color;
        return v;
    };
    constexpr float kDegree = 0.017453292f;
    const int type = settings->lightType;
    const Vector3 pos = settings->lightPosition;
    if (type == 0 || type == 1) {
        if (float u = unit(pos); u > 0) {
            // A circle of radius 4 with a spoke out to 6 at every second point.
            std::vector<Vertex> strip;
            for (int k = 0; k < 18; ++k) {
                float a = float(k) * 20 * kDegree, ca = std::cos(a), sa = std::sin(a);
                Vertex on = vertex(pos.x + 4 * u * ca, pos.y + 4 * u * sa, pos.z);
                strip.push_back(on);
                // The strip goes out to the spoke's end and back to the circle, so the whole
                // figure stays one unbroken line.
                if (k % 2 == 0) strip.push_back(vertex(pos.x + 6 * u * ca, pos.y + 6 * u * sa, pos.z)), strip.push_back(on);
            }
            strip.push_back(strip.front());
            device->drawPrimitive(PrimitiveType::LineStrip, strip, {}, kVertexColor);
        }
    }
    if (type == 1 || type == 2) {
        // A directional light has no place, so its arrow starts at the origin, which the view
        // matrix puts straight ahead of the camera.
        const Vector3 start = type == 1 ? pos : Vector3{0, 0, 0};
        const Vector3 d = vec3Normalize(settings->lightDirection);
        const float u = unit(start);
        // A zero direction gives no arrow, as there would be nothing to build the head's axes
        // from.
        if (u > 0 && vec3Length(d) > 0) {
            const Vector3 end{start.x + 30 * u * d.x, start.y + 30 * u * d.y, start.z + 30 * u * d.z};
            const Vertex line[2] = {vertex(start.x, start.y, start.z), vertex(end.x, end.y, end.z)};
            device->drawPrimitive(PrimitiveType::LineList, line, {}, kVertexColor);
            // The arrowhead: apex 4 beyond the end, its base a circle of
            // radius 1 across the direction.
            const Vector3 side = vec3Normalize(std::fabs(d.y) < 0.99f ? vec3Cross({0, 1, 0}, d) : vec3Cross({1, 0, 0}, d));
            const Vector3 up = vec3Cross(d, side);
            std::vector<Vertex> fan{vertex(end.x + 4 * u * d.x, end.y + 4 * u * d.y, end.z + 4 * u * d.z)};
            for (int k = 0; k <= 9; ++k) {
                // Nine steps of 40 degrees make the full circle, and k = 9 falls back to 0 to
                // repeat the first point exactly and close the cone.
                float a = float(k % 9) * 40 * kDegree, ca = std::cos(a) * u, sa = std::sin(a) * u;
                fan.push_back(vertex(end.x + ca * side.x + sa * up.x, end.y + ca * side.y + sa * up.y,
                                     end.z + ca * side.z + sa * up.z));
            }
            device->drawPrimitive(PrimitiveType::TriangleFan, fan, {}, kVertexColor);
            if (d.z > 0) {
                // Pointing away from the camera: a plus marks where it starts.
                const Vertex plus[4] = {vertex(start.x - 2 * u, start.y, start.z), vertex(start.x + 2 * u, start.y, start.z),
                                        vertex(start.x, start.y - 2 * u, start.z), vertex(start.x, start.y + 2 * u, start.z)};
                device->drawPrimitive(PrimitiveType::LineList, plus, {}, kVertexColor);
            }
        }
    }
    // The world matrix saved above is put back, so the marker leaves the scene's own transform on
    // the device.
    device->setTransform(TransformKind::World, savedWorld);
}

void CPlot3DView::DrawLightTexts() {
    if (!setupLight) return;
    const ColorValue &c = settings->lightColor;
    uint32_t color = packColor(255, colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
    int top = 2;
    for (const std::string &t : LightTexts()) {
        texts.push_back({2, top, t, color});
        // Each line starts below the one before by its measured height, so a position and a
        // direction do not overlap.
        top += measurePlot3DText(&fontDescription, t.c_str()).height;
    }
}

// ---- Painting --------------------------------------------------------------------------

void paintPlot3DView(void *target, Node *block, const RECT *rect) {
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec || !rec->view) return;
    if (!(rec->state & kView3DOpen) || (rec->state & kView3DSuspended)) return;
    C3DView *view = rec->view;
    if (view->device) {
        // The device is tested on each paint. A loss is noted in the record, because setting it up
        // again may have to wait for a later paint.
        bool lost = failed(view->device->testCooperativeLevel());
        view->forceReset = lost;
        if (lost) rec->state |= kView3DDeviceLost;
    }
    // While the window is being sized the device is not set up again; the lost bit stays and the
    // paint after that does it.
    if ((rec->state & kView3DDeviceLost) && !(rec->state & kView3DSizing)) {
        bool ok = !failed(view->SetUpDevice(rec->window));
        if (!ok) {
            // The lost bit stays set while the open bit goes, which is the combination plot3DStep
            // looks for when it tries again.
            rec->state &= ~kView3DOpen;
            return;
        }
        rec->state &= ~kView3DDeviceLost;
    }
    View3DPlatform &p = view3DPlatform();
    // Printing needs a target as well as the platform's word for it. redrawPlot3D passes none, so
    // a repaint from a running simulation goes to the window even during a print.
    bool printing = target && p.isPrinting && p.isPrinting();
    if (!printing) {
        view->RenderAndPresent(rec->window);
        return;
    }
    if (view->device && p.printScene) p.printScene(view, target, rect);
}

void redrawPlot3D(Node *block) { paintPlot3DView(nullptr, block, nullptr); }
