// The plot3D block's per-type record, its settings and its hooks into the
// model: making and freeing the record, copies, connector rules, the
// choice of the per-step data handler and the "h" diagram-file records.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "platform/gfx3d/math3d.h"
#include "tarnis32/view3d/view3d.h"

#include <cstdint>

constexpr int kKindPlot3DBlock = 106;
constexpr int kPlot3DLabelMax = 63;
constexpr int kPlot3DMaxInputs = 8;

// Record option bits.
enum : uint8_t { kPlot3DExternalTrigger = 0x01 };
// The block's own state bit: the data restarts at the next step.
enum : uint8_t { kPlot3DResetData = 0x20 };

enum Plot3DStyle : int { kPlot3DSurface = 0, kPlot3DCurve = 1, kPlot3DWaterfall = 2 };
enum Plot3DInputMode : int { kPlot3DMatrix = 0, kPlot3DDatapoint = 1, kPlot3DSurfaceMatrix = 2, kPlot3DVector = 3 };

// The per-step data handler chosen at run start.
enum class Plot3DHandler : uint8_t { None, Matrix, Curve, PointSurface, PointMatrix, Waterfall };

struct Plot3DAxis {
    char label[kPlot3DLabelMax + 1] = {};
    double upper = 0, lower = 0;
    gfx3d::ColorValue color{0, 0, 0, 1};
};

// The settings a diagram file keeps, with their defaults. The user's Z is
// the view's y axis and the user's Y its z axis; axes and light are kept in
// view order.
struct Plot3DSettings {
    int style = kPlot3DSurface;
    bool showBox = false, gridLines = false, diffuseLighting = false, inverseNormals = false;
    bool fixedBounds = false, thickLine = false;
    gfx3d::ColorValue background{0.5f, 0.5f, 0.5f, 1};
    gfx3d::ColorValue edge{1, 0, 0, 1};
    gfx3d::ColorValue box{0, 1, 0.5f, 1};
    gfx3d::ColorValue grid{0, 1, 0.5f, 1};
    gfx3d::ColorValue lightColor{1, 1, 1, 1};
    int lightType = 2; // 0 point, 1 spot, 2 directional
    gfx3d::Vector3 lightPosition{0, 0, 0};
    gfx3d::Vector3 lightDirection{0, 0, 1};
    double lightRange = 1.8446743e19; // the square root of the largest float
    int spotTheta = 120, spotPhi = 150;
    int meshRows = 50, meshCols = 50;
    int colorMode = 1; // 0 map, 1 solid
    int mapSaturation = 200, mapLuminance = 120;
    gfx3d::ColorValue solid{1, 1, 0, 1};
    int inputMode = kPlot3DMatrix;
    gfx3d::ColorValue pinColors[kPlot3DMaxInputs] = {
        {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 1},
        {0, 1, 1, 1}, {1, 1, 0, 1}, {1, 0.5f, 0, 1}, {0.5f, 0, 0, 1}};
    int axesStyle = 0; // 0 none, 1 corner, 2 perimeter
    gfx3d::Matrix panZoom, rotation;
    Plot3DAxis axes[3]; // view x, y, z
    int maxSamples = 0; // 0: one per time step of the run
    gfx3d::ColorValue plane{1, 1, 1, 1};
    int waterfallStyle = 2; // 0 curves, 1 dots, 2 planes, 3 surface
    int maxCurves = 50;
    int curveStyle = 0;   // 0 line, 1 dots
    int surfaceStyle = 0; // 0 solid, 1 solid with edges, 2 wireframe, 3 dots
};

struct Plot3DRecord : View3DRecord {
    uint8_t options = 0;
    Plot3DHandler handler = Plot3DHandler::None;
    Plot3DSettings settings;
};

// The record of a plot3D block; null for other blocks.
Plot3DRecord *plot3DRecord(Node *block);

// A new record from the host heap; null after "Not enough memory".
Plot3DRecord *initPlot3DParams();
// Frees what the record holds (caption, view); the model frees the record.
// The block's own free hook does this too: each deleted block used to leak
// both.
void freePlot3DParams(Plot3DRecord *record);
void freePlot3DBlock(Node *block);
void copyPlot3DParams(Plot3DRecord *destination, const Plot3DRecord *source);
void setPlot3DCaption(Plot3DRecord *record, const char *text);

int plot3DConnectorType(Node *block, int tab);
bool plot3DCanAddInput(Node *block);
bool plot3DCanRemoveInput(Node *block);

// The data handler for the settings' input mode and plot style.
Plot3DHandler choosePlot3DHandler(const Plot3DSettings &settings);
// Run start: picks the handler and marks the data for a restart, which a
// waterfall skips on a repeated run with the state retained.
void startPlot3D(Node *block, bool repeatedRunRetainingState);

void writePlot3DRecords(Node *block);
// After the 'h': one record of the block.
void readPlot3DRecord(Node *block);

// Installs the "h" record reader and the copy routine; the 3D blocks'
// record hooks dispatch the rest.
void installPlot3DRecordReaders();
