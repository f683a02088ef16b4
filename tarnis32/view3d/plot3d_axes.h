// The axes of a 3D plot: each runs along an edge of the axis box with tick
// marks at a round step that follows its length on screen, grid lines over
// the two box faces at the edge, a number at each tick and a title past its
// end; the choice of edges for the Corner and Perimeter styles. Lines are
// drawn through the 3D device; the texts are collected for the window,
// which draws them over the frame.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "platform/gfx3d/math3d.h"
#include "tarnis32/model/node_record_types.h"

#include <string>
#include <vector>

struct Plot3DTextSize {
    int width = 0, height = 0;
};
// Measures a text in a view's font description (null: the program's
// font). The window installs its own; the default counts 7 pixels a
// character and 13 for the height.
using Plot3DMeasureText = Plot3DTextSize (*)(const LOGFONT *font, const char *text);
void setPlot3DTextMeasurer(Plot3DMeasureText measure);
Plot3DTextSize measurePlot3DText(const LOGFONT *font, const char *text);

// A text of the frame: its top-left corner in window pixels, drawn unclipped.
struct Plot3DText {
    int left = 0, top = 0;
    std::string text;
    uint32_t color = 0; // 0xAARRGGBB
};

struct Plot3DViewport {
    int x = 0, y = 0, width = 1, height = 1;
};

// The outward normals of the box faces, in face order.
extern const gfx3d::Vector3 plot3DFaceNormals[6];

// The value ticks are counted from on the clipped range c..d.
float tickOrigin(float c, float d);
// -1 or +1: the side of the edge the tick marks point to.
int edgeTickSign(int a, int b);
// The two faces sharing the box edge low-high.
void edgeAdjacentFaces(int low, int high, int *first, int *second);

// (x, y, z, 1) times m, with w.
gfx3d::Vector4 transformPoint4(const gfx3d::Vector3 &p, const gfx3d::Matrix &m);

class Plot3DAxisLines {
public:
    explicit Plot3DAxisLines(int axis = 0) : axis(axis) {}

    // On the box edge through the minimum corner.
    void Init(const gfx3d::Vector3 &boxMin, const gfx3d::Vector3 &boxMax);
    // On the edge between corners a and b (numbered by bits x 4, y 2, z 1).
    void Place(const gfx3d::Vector3 &from, const gfx3d::Vector3 &to, int a, int b);
    void SetBox(const gfx3d::Vector3 &boxMin, const gfx3d::Vector3 &boxMax);

    // Clips the axis to the view volume of viewProjection; false when none
    // of it shows. The clipped ends are kept in normalised and box
    // coordinates.
    bool ClipToView(const gfx3d::Matrix &viewProjection);
    // The round step for a visible part from startN to endN (normalised
    // coordinates) of length data units; the labels measured on the way.
    double ComputeTickStep(const gfx3d::Vector3 &startN, const gfx3d::Vector3 &endN, double length,
                           const Plot3DViewport &viewport);
    // Ticks, grid lines and the title's place, from the matrices.
    void Recompute(const gfx3d::Matrix &viewProjection, float projectionScaleY, const Plot3DViewport &viewport,
                   const char *title);
    // Draws the line, ticks and grid through the device and adds the
    // labels and the title to texts.
    void Draw(gfx3d::Device3D *device, const gfx3d::ColorValue &color, bool showGrid,
              const gfx3d::ColorValue &gridColor, const gfx3d::Matrix &viewProjection,
              const Plot3DViewport &viewport, const char *title, std::vector<Plot3DText> &texts) const;

    int axis; // 0 x, 1 y (vertical), 2 z (depth)
    float rangeMax = 0, rangeMin = 0;
    gfx3d::Vector3 start{}, end{};
    float origin = 0;
    gfx3d::Vector3 boxMin{}, boxMax{};
    std::vector<gfx3d::Vector3> ticks, gridFirst, gridSecond; // line lists
    int tickSize = -1;
    int labelSpacing = 40, labelHeight = 40;
    bool integerLabels = false;
    double labelScale = 1;
    int firstFace = 1, secondFace = 2;
    bool visible = false;
    gfx3d::Vector3 clipStartN{}, clipEndN{}, clipStart{}, clipEnd{};
    int titleLeft = 0, titleTop = 0;
    bool hasTitle = false;
    // The font description the labels are measured in (the view's).
    const LOGFONT *font = nullptr;

private:
    bool AddTick(int direction, float tickBase, gfx3d::Vector3 &p, const gfx3d::Matrix &viewProjection,
                 double step);
};

// Window pixels of a box point.
gfx3d::Vector3 projectToWindow(const gfx3d::Vector3 &p, const gfx3d::Matrix &viewProjection,
                               const Plot3DViewport &viewport);

// The Perimeter choice: which box edges carry the x, y and z axes as the
// corners look through m (world x view x projection). False when no face
// faces the camera (the axes stay where they were).
struct Plot3DEdge {
    int a = 0, b = 0;
};
bool choosePerimeterEdges(const gfx3d::Vector3 &boxMin, const gfx3d::Vector3 &boxMax, const gfx3d::Matrix &m,
                          Plot3DEdge out[3], std::vector<Plot3DEdge> *outline = nullptr);
gfx3d::Vector3 boxCorner(const gfx3d::Vector3 &boxMin, const gfx3d::Vector3 &boxMax, int corner);
