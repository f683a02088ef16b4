// The view of a plot3D block: the mesh built from the run's data on plain
// CPU buffers (vertices with position, normal and colour, 16-bit indices,
// one attribute range), the data buffers behind curves, point surfaces and
// waterfalls, the bounding and axis boxes with the fit rules, and the
// drawing of a frame through the 3D device.
#pragma once

#include "tarnis32/view3d/plot3d_axes.h"
#include "tarnis32/view3d/plot3d_block.h"
#include "tarnis32/view3d/view3d.h"

#include <vector>

// The mesh a plot draws: what a Direct3D mesh would hold, on the CPU.
struct Plot3DMesh {
    std::vector<gfx3d::Vertex> vertices;
    std::vector<uint16_t> indices; // three per face
    int faces = 0;                  // faces the mesh was made for
    int rangeFaces = 0, rangeVertices = 0; // attribute 0's range: what is drawn
};

// One input's current 3-vector for curves and point surfaces.
struct Plot3DPoint {
    bool connected = false;
    double x = 0, y = 0, z = 0;
};

// The vertex layout of every plot mesh: position, normal, diffuse colour.
constexpr uint32_t kPlot3DVertexFormat = 82;

class CPlot3DView : public C3DView {
public:
    explicit CPlot3DView(Plot3DSettings *settings);
    ~CPlot3DView() override;

    gfx3d::HResult RestoreDeviceObjects() override;
    gfx3d::HResult ReleaseDevice() override;
    gfx3d::HResult BuildScene(Node *block) override;
    void ResizeView() override;
    void Redraw(Node *block) override;
    void MouseMove(const View3DPoint *point, unsigned keyState) override;
    void MouseWheel(int delta) override;
    gfx3d::HResult InvalidateDeviceObjects() override;
    gfx3d::HResult InitDeviceObjects() override;
    gfx3d::HResult DrawScene() override;

    bool hasMesh() const { return meshMade; }
    void ReleaseMesh();

    // Matrix input: one height per grid node of an R x C matrix.
    gfx3d::HResult CreateMatrixSurface(const MATRIX *m);
    void WriteMatrixPositions(const MATRIX *m);
    void WriteMatrixColors(const MATRIX *m);
    void WriteGridIndices();
    // Surface Matrix input: a 3 x (R x C) matrix of points.
    gfx3d::HResult CreatePointGridSurface(const MATRIX *m);
    void WritePointGridPositions(const MATRIX *m);
    void WritePointGridColors(const MATRIX *m);
    // Datapoint input on a surface: one point a step fills the grid.
    gfx3d::HResult CreatePointSurface(const Plot3DPoint &first);
    void AddSurfacePoint(const Plot3DPoint &point);
    void InitPointRange(const Plot3DPoint &first);
    // Curves: one time series per input. samplesPerTrace as
    // plot3DTraceSamples gives it.
    gfx3d::HResult CreateTraces(int samplesPerTrace, const std::vector<Plot3DPoint> &inputs);
    void AddTraceSamples(const std::vector<Plot3DPoint> &inputs);
    // Vector input: one curve a step in a ring of "Max Plotted Samples".
    gfx3d::HResult CreateWaterfall(const double *values, int count);
    void AddWaterfallCurve(const double *values, int count);

    gfx3d::HResult ComputeBoundingBox();
    void AddPointToBoundingBox(float x, float y, float z);
    void GrowAxisBox(bool force);
    void SelectFitRule();
    void RunFitRule();
    void SetProjection();
    void UpdateViewMatrices();
    void ResetViewMatrices();
    // Bounding box and axis box from the three axes' bounds.
    void SetBoxFromAxes();
    // After the properties sheet's OK: the fit starts again, a changed
    // input or style drops the mesh for the next run, otherwise the mesh is
    // refreshed from the block's current input or the stored data.
    void ApplySettings(Node *block, bool rebuildMesh, bool normalsChanged, bool resetView, bool fixedBounds);
    // The stored points, samples or ring curves written again with the
    // current settings.
    void RebuildPointSurface();
    void RebuildTraces();
    void RebuildWaterfall();
    // The depth axis of a waterfall from the first input's length.
    void UpdateWaterfallDepth(Node *block);

    Plot3DSettings *settings;
    Plot3DMesh mesh;
    bool meshMade = false;

    // Data: three doubles a sample for curves and point surfaces, one a
    // value for a waterfall ring.
    std::vector<double> data;
    int bufferSize = 0;   // samples per trace, per ring curve
    int storedCount = 0;  // samples stored (curves, point surface)
    int drawnCount = 0;
    int curveCount = 0;   // inputs of a curve plot; curves shown in a waterfall
    std::vector<bool> curveInputs; // a curve is drawn only when its input is set
    bool curveBufferResized = false;
    double rangeLow = 0, rangeHigh = 0; // colour range of point surfaces and waterfalls
    // Waterfall ring.
    float curveSpacing = 0;
    int curvesReceived = 0, writePosition = 0;
    int ringCurves = 0; // curves the ring was made for
    int firstVisible = 0, lastVisible = 0; // sample indices drawn
    float baseline = 0;

    // Extent of the geometry.
    gfx3d::Vector3 boundsMin{0, 0, 0}, boundsMax{1, 1, 1}, centre{0, 0, 0};
    float radius = 1;
    // The box the axes are given.
    gfx3d::Vector3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
    // The box the axes span: grows with the data unless Fixed Bounds.
    gfx3d::Vector3 axisMin{0, 0, 0}, axisMax{0, 0, 0};
    gfx3d::Vector3 sceneCentre{0, 0, 0};
    float sceneRadius = 1;
    bool grew = false, rebuild = false;

    enum class FitRule { Unscaled, ScaledByRatio, ScaledByDecades };
    FitRule fitRule = FitRule::Unscaled;
    int scaleExponent = 1;
    gfx3d::Matrix world, fittedWorld, finalWorld, viewMatrix, projection, scale;
    bool matricesChanged = false;
    int clientWidth = 0, clientHeight = 0;
    // The mesh's one material, written with a saved mesh.
    gfx3d::Material material;

    // Axes along the axis box; the texts of the last frame (tick numbers,
    // titles, the light's), which the window draws over it.
    Plot3DAxisLines axisLines[3]{Plot3DAxisLines(0), Plot3DAxisLines(1), Plot3DAxisLines(2)};
    std::vector<Plot3DText> texts;
    void PlaceCornerAxes();
    void PlacePerimeterAxes();
    // Setup Light: the mouse moves the light, its marker texts show.
    bool setupLight = false;
    gfx3d::Light MakeLight() const;
    gfx3d::HResult ApplyLight();
    // "Pos:(...)" and "Dir:(...)" as the marker shows them, in user order.
    std::vector<std::string> LightTexts() const;
    // The description of the font the axis labels and the light texts are
    // drawn in; not saved with the diagram. CreateFont(true) takes the
    // program's default first (a new view, a reset of the device after the
    // window or the diagram font changed); the window makes the font from it.
    LOGFONT fontDescription{};
    void CreateFont(bool takeDefault);

private:
    bool clamped() const { return settings->fixedBounds; }
    // The axis range along view axis a (0 x, 1 y, 2 z), low first.
    void axisRange(int a, double *low, double *high) const;
    double clampTo(int a, double v) const;
    gfx3d::Vector3 placed(double x, double y, double z) const; // user point to view, clamped when fixed
    uint32_t valueColor(double v, double low, double high) const;
    uint32_t solidColor() const;
    bool makeMesh(int vertices, int faces);
    void computeNormals();
    void finishMesh();
    int verticesPerCurve() const;
    void writeWaterfallIndices(int shown);
    gfx3d::HResult DrawData();
    void DrawBox();
    void DrawAxes();
    // Setup Light: a circle at a point or spot light, an arrow along a
    // spot or directional light.
    void DrawLightMarker();
    void DrawLightTexts();
};

// The view of a plot3D block; null for other blocks or before it is made.
CPlot3DView *plot3DView(Node *block);

// Paints the block's view: recovers a lost device, then draws and presents.
void paintPlot3DView(void *target, Node *block, const RECT *rect);
// Repaints the block's view when it has a window.
void redrawPlot3D(Node *block);
