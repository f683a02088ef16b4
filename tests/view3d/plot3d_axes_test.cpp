// The 3D plot's axes with a fake text measurer: tick steps, origins,
// clipping, label placement and the Perimeter choice of edges; the plot
// light's texts and moves.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/plot3d_axes.h"
#include "tarnis32/view3d/plot3d_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace {

using namespace gfx3d;

int labelWidth = 15;
Plot3DTextSize fakeMeasure(const LOGFONT *, const char *) { return {labelWidth, 13}; }

class Plot3DAxesTest : public ::testing::Test {
protected:
    void SetUp() override { setPlot3DTextMeasurer(fakeMeasure); }
    void TearDown() override { setPlot3DTextMeasurer(nullptr); }
};

TEST_F(Plot3DAxesTest, TickStepsFollowTheLengthOnScreenAndTheLabels) {
    struct Case {
        int width;          // of a label
        double pixels, length;
        double step;
        int spacing;
    } cases[] = {
        {15, 200, 0.4, 0.1, 30}, // 0.3 to 0.7: raw 0.08; 30 < 40, one pass
        {30, 200, 0.4, 0.2, 60}, // the second pass divides by 3
        {15, 200, 4, 2, 60},     // exponent 0: four label widths
        {15, 30, 0.37, 0.5, 30}, // shorter than 40 pixels: the first round value above it
    };
    for (const Case &c : cases) {
        labelWidth = c.width;
        Plot3DAxisLines axis(0);
        Plot3DViewport viewport{0, 0, 400, 300};
        // Normalised coordinates: 2 units are the viewport's width.
        float half = float(c.pixels / 400);
        double step = axis.ComputeTickStep({-half, 0, 0.5f}, {half, 0, 0.5f}, c.length, viewport);
        EXPECT_NEAR(step, c.step, 1e-9) << c.width << " " << c.length;
        EXPECT_EQ(axis.labelSpacing, c.spacing) << c.width << " " << c.length;
        EXPECT_EQ(axis.labelHeight, 13);
    }
}

TEST_F(Plot3DAxesTest, TicksCountFromTheirOrigin) {
    struct Case {
        float c, d, origin;
    } cases[] = {{-5, 5, 0}, {120, 180, 180}, {-180, -120, -180}, {0.3f, 0.7f, 0.7f}, {3, 3, 3}};
    for (const Case &c : cases) EXPECT_NEAR(tickOrigin(c.c, c.d), c.origin, 1e-5) << c.c << " " << c.d;

    // 120 to 180 by 10: ticks at 130 to 170, none at the ends.
    labelWidth = 15;
    Plot3DAxisLines axis(0);
    axis.Init({120, 0, 0}, {180, 1, 1});
    Matrix vp = matrixOrthoOffCenterLH(120, 180, -1, 2, -1, 2);
    axis.Recompute(vp, 1, {0, 0, 400, 300}, "time");
    std::set<float> at;
    for (size_t i = 0; i < axis.ticks.size(); i += 2) at.insert(axis.ticks[i].x);
    EXPECT_EQ(at, (std::set<float>{130, 140, 150, 160, 170}));
    EXPECT_EQ(axis.ticks[0].y, 0.0f);
    EXPECT_LT(axis.ticks[1].y, 0.0f); // tick size -1: below the axis
    EXPECT_EQ(axis.gridFirst.size(), axis.ticks.size());
    EXPECT_EQ(axis.gridFirst[1].y, 1.0f); // to the far box side
    EXPECT_EQ(axis.gridSecond[1].z, 1.0f);
    EXPECT_TRUE(axis.hasTitle);
}

TEST_F(Plot3DAxesTest, ClipToViewKeepsTheVisiblePart) {
    struct Case {
        Vector3 a, b;
        bool visible;
        float fromX, toX;
    } cases[] = {
        {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, true, -0.5f, 0.5f},
        {{0, 0, 0.5f}, {2, 0, 0.5f}, true, 0, 1},
        {{-2, 0, 0.5f}, {2, 0, 0.5f}, true, -1, 1},
        {{2, 2, 0.5f}, {3, 3, 0.5f}, false, 0, 0},
        {{-3, 0, 0.5f}, {-2, 0, 0.5f}, false, 0, 0},
    };
    for (const Case &c : cases) {
        Plot3DAxisLines axis(0);
        axis.start = c.a, axis.end = c.b;
        EXPECT_EQ(axis.ClipToView(Matrix()), c.visible) << c.a.x << " " << c.b.x;
        if (!c.visible) continue;
        EXPECT_NEAR(axis.clipStart.x, c.fromX, 1e-5);
        EXPECT_NEAR(axis.clipEnd.x, c.toX, 1e-5);
    }
}

TEST_F(Plot3DAxesTest, LabelsStandBesideTheirTickMarks) {
    struct Case {
        float dx, dy; // the tick mark in window pixels
        int left, top;
    } cases[] = {
        {-10, -10, 70, 72}, {-10, 10, 70, 115}, {0, 0, 102, 100}, {10, -10, 115, 72}, {10, 10, 115, 115},
    };
    labelWidth = 15;
    for (const Case &c : cases) {
        Plot3DAxisLines axis(0);
        // The identity: window (100, 100) is the origin of a 200 x 200 viewport.
        axis.ticks = {{0, 0, 0.5f}, {c.dx / 100, -c.dy / 100, 0.5f}};
        std::vector<Plot3DText> texts;
        axis.Draw(nullptr, {0, 0, 0, 1}, false, {}, Matrix(), {0, 0, 200, 200}, nullptr, texts);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "0");
        EXPECT_EQ(texts[0].left, c.left) << c.dx << " " << c.dy;
        EXPECT_EQ(texts[0].top, c.top) << c.dx << " " << c.dy;
    }
}

TEST_F(Plot3DAxesTest, PerimeterEdgesFrameTheBoxAsSeen) {
    const Vector3 lo{0, 0, 0}, hi{1, 1, 1};
    Matrix projection = matrixPerspectiveFovLH(0.785f, 1, 0.1f, 100);
    auto seenFrom = [&](Vector3 eye) {
        return matrixMultiply(matrixLookAtLH(eye, {0.5f, 0.5f, 0.5f}, {0, 1, 0}), projection);
    };
    // Only the z = min face: the outline of faces 1, 3 and 5.
    Plot3DEdge edges[3];
    std::vector<Plot3DEdge> outline;
    ASSERT_TRUE(choosePerimeterEdges(lo, hi, seenFrom({0.5f, 0.5f, -3}), edges, &outline));
    std::set<std::pair<int, int>> got;
    for (const Plot3DEdge &e : outline) got.insert({e.a, e.b});
    EXPECT_EQ(got, (std::set<std::pair<int, int>>{{0, 2}, {0, 4}, {2, 3}, {3, 7}, {4, 5}, {5, 7}}));
    // Three faces: a hexagon, two edges per axis, each axis on its own.
    ASSERT_TRUE(choosePerimeterEdges(lo, hi, seenFrom({-2, 3, -2.5f}), edges, &outline));
    EXPECT_EQ(outline.size(), 6u);
    const int along[3] = {4, 2, 1};
    for (int a = 0; a < 3; ++a) EXPECT_EQ(edges[a].b - edges[a].a, along[a]) << a;
    // A chain: the three edges touch four corners.
    std::set<int> corners;
    for (const Plot3DEdge &e : edges) corners.insert(e.a), corners.insert(e.b);
    EXPECT_EQ(corners.size(), 4u);
    // The camera inside: no face counts, the axes stay.
    EXPECT_FALSE(choosePerimeterEdges({-10, -10, -10}, {10, 10, 10}, seenFrom({0.5f, 0.5f, 0.2f}), edges));
}

TEST_F(Plot3DAxesTest, LightTextsInUserOrderAndMovesByType) {
    Plot3DSettings settings;
    CPlot3DView view(&settings);
    EXPECT_EQ(view.LightTexts(), (std::vector<std::string>{"Dir:(0, 1, 0)"}));
    EXPECT_EQ(view.MakeLight().type, LightType::Directional);
    settings.lightType = 0;
    settings.lightPosition = {1, 2, 3};
    EXPECT_EQ(view.LightTexts(), (std::vector<std::string>{"Pos:(1, 3, 2)"}));
    EXPECT_EQ(view.MakeLight().type, LightType::Point);
    settings.lightType = 1;
    settings.spotTheta = settings.spotPhi = 0;
    EXPECT_EQ(view.LightTexts().size(), 2u);
    EXPECT_EQ(view.MakeLight().theta, 0.0f);

    // A directional light ignores moves and the wheel; a point light turns not.
    view.setupLight = true;
    view.clientWidth = view.clientHeight = 100;
    view.trackball.SetWindow(100, 100, 0.85f);
    struct Case {
        int type;
        bool moves, turns;
    } cases[] = {{2, false, true}, {0, true, false}, {1, true, true}};
    for (const Case &c : cases) {
        settings.lightType = c.type;
        settings.lightPosition = {0, 0, 0};
        settings.lightDirection = {0, 0, 1};
        View3DPoint from{50, 50}, to{70, 50};
        view.dragX = 50, view.dragY = 50;
        view.MouseMove(&to, kMkRButton);
        view.MouseWheel(120);
        EXPECT_EQ(settings.lightPosition.x != 0 || settings.lightPosition.z != 0, c.moves) << c.type;
        view.trackball.BeginDrag(&from.x, &from.y);
        view.MouseMove(&to, kMkLButton);
        EXPECT_EQ(settings.lightDirection.x != 0, c.turns) << c.type;
    }
    EXPECT_TRUE(isIdentity(settings.panZoom)); // the camera stays
}

// With Setup Light on, the marker: a circle with spokes at a point or spot
// light, a line with an arrowhead along a spot or directional light, and a
// plus at its start when it points away from the camera.
TEST_F(Plot3DAxesTest, LightMarkerShowsWhereTheLightIsAndPoints) {
    Plot3DSettings settings;
    settings.lightColor = {1, 0, 0, 1};
    CPlot3DView view(&settings);
    view.setupLight = true;
    view.device = std::make_unique<RecordingDevice>(300, 200);
    view.clientWidth = 300, view.clientHeight = 200;
    view.viewMatrix = matrixTranslation(0, 0, 50); // w = 50 at the origin: a unit is 0.5
    view.projection = matrixPerspectiveFovLH(0.8f, 1.5f, 1, 1000);
    auto *dev = static_cast<RecordingDevice *>(view.device.get());
    struct Case {
        int type;
        Vector3 direction;
        std::vector<std::string> draws; // type and vertex count of each
    } cases[] = {
        {0, {0, 0, 1}, {"3 37"}},
        {1, {0, 0, 1}, {"3 37", "2 2", "6 11", "2 4"}},
        {2, {0, 0, -1}, {"2 2", "6 11"}}, // towards the camera: no plus
    };
    for (const Case &c : cases) {
        settings.lightType = c.type;
        settings.lightDirection = c.direction;
        dev->log.clear();
        dev->beginScene();
        ASSERT_EQ(view.DrawScene(), kOk);
        std::vector<std::string> draws;
        for (const std::string &call : dev->calls("drawPrimitive ")) draws.push_back(call.substr(14, call.rfind(' ') - 14));
        EXPECT_EQ(draws, c.draws) << c.type;
        EXPECT_EQ(dev->calls("setTransform").back(), "setTransform world"); // the scene's world comes back
        dev->endScene();
        if (c.type == 0) {
            // The circle's radius 4 and the spoke's 6 in units of w / h.
            ASSERT_EQ(dev->lastVertices.size(), 37u);
            EXPECT_NEAR(dev->lastVertices[0].x, 2.0f, 1e-5);
            EXPECT_NEAR(dev->lastVertices[1].x, 3.0f, 1e-5);
            EXPECT_EQ(dev->lastVertices[0].color, packColor(255, 255, 0, 0));
        }
        if (c.type == 2) {
            // The arrowhead's apex 34 units along the direction from the origin.
            ASSERT_EQ(dev->lastVertices.size(), 11u);
            EXPECT_NEAR(dev->lastVertices[0].z, -17.0f, 1e-4);
        }
    }
    EXPECT_EQ(view.LightTexts(), (std::vector<std::string>{"Dir:(0, -1, 0)"}));
}

TEST_F(Plot3DAxesTest, CornerAxesDrawLinesAndNumbers) {
    Plot3DSettings settings;
    settings.axesStyle = 1;
    settings.axes[0].color = {1, 0, 0, 1};
    std::snprintf(settings.axes[1].label, sizeof settings.axes[1].label, "%s", "height");
    CPlot3DView view(&settings);
    view.device = std::make_unique<RecordingDevice>(300, 200);
    view.clientWidth = 300, view.clientHeight = 200;
    view.fitRule = CPlot3DView::FitRule::Unscaled;
    view.axisMin = {0, 0, 0}, view.axisMax = {0, 0, 0};
    view.boundsMin = {0, 0, 0}, view.boundsMax = {10, 5, 10};
    view.meshMade = true;
    view.mesh.vertices.resize(4);
    view.GrowAxisBox(true);
    view.SetProjection();
    auto *dev = static_cast<RecordingDevice *>(view.device.get());
    ASSERT_EQ(view.DrawScene(), kOk);
    EXPECT_EQ(view.axisLines[0].end.x, 10.0f); // x along the minimum corner's edge
    EXPECT_EQ(view.axisLines[1].end.y, 5.0f);
    EXPECT_FALSE(view.axisLines[0].ticks.empty());
    EXPECT_GE(dev->calls("drawPrimitive 2").size(), 6u); // line lists: three lines and their ticks
    bool titled = false, numbered = false;
    for (const Plot3DText &t : view.texts) titled |= t.text == "height", numbered |= t.text == "5" || t.text == "10";
    EXPECT_TRUE(titled);
    EXPECT_TRUE(numbered);
    EXPECT_FALSE(view.matricesChanged);
}

} // namespace

namespace {

TEST(Plot3DFit, RulesScaleTheAxisBox) {
    struct Case {
        CPlot3DView::FitRule rule;
        int exponent;
        Vector3 size;
        Vector3 scale;
    } cases[] = {
        {CPlot3DView::FitRule::ScaledByRatio, 1, {100, 5, 100}, {1, 2, 1}},   // ratio 20
        {CPlot3DView::FitRule::ScaledByRatio, 1, {100, 11, 100}, {1, 1, 1}},  // ratio 9
        {CPlot3DView::FitRule::ScaledByRatio, 1, {100, 0, 100}, {1, 1, 1}},   // a zero extent
        // After the settings were applied: 1000 wide and 1 high is stretched by 100.
        {CPlot3DView::FitRule::ScaledByDecades, std::numeric_limits<int>::min(), {1000, 1, 1}, {1, 100, 1}},
        // A fresh view starts at exponent 1 and never stretches vertically.
        {CPlot3DView::FitRule::ScaledByDecades, 1, {1000, 1, 1}, {1, 1, 1}},
        {CPlot3DView::FitRule::ScaledByDecades, std::numeric_limits<int>::min(), {1, 1000, 0}, {100, 1, 100}},
        {CPlot3DView::FitRule::Unscaled, 1, {1000, 1, 1}, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        Plot3DSettings settings;
        CPlot3DView view(&settings);
        view.fitRule = c.rule;
        view.scaleExponent = c.exponent;
        view.axisMin = {0, 0, 0}, view.axisMax = c.size;
        view.RunFitRule();
        EXPECT_NEAR(view.scale.m[0][0], c.scale.x, 1e-4) << c.size.x << " " << c.size.y;
        EXPECT_NEAR(view.scale.m[1][1], c.scale.y, 1e-4) << c.size.x << " " << c.size.y;
        EXPECT_NEAR(view.scale.m[2][2], c.scale.z, 1e-4) << c.size.x << " " << c.size.y;
    }
    // The vertical stretch only shrinks during a run.
    Plot3DSettings settings;
    CPlot3DView view(&settings);
    view.fitRule = CPlot3DView::FitRule::ScaledByDecades;
    view.scaleExponent = std::numeric_limits<int>::min();
    view.axisMax = {1000, 1, 1};
    view.RunFitRule();
    view.axisMax = {100000, 1, 1};
    view.RunFitRule();
    EXPECT_NEAR(view.scale.m[1][1], 100, 1e-3);
    view.axisMax = {1000, 5, 1}; // X = 2, Z = 0: e = 1
    view.RunFitRule();
    EXPECT_NEAR(view.scale.m[1][1], 10, 1e-3);
    view.axisMax = {1000, 1, 1};
    view.RunFitRule();
    EXPECT_NEAR(view.scale.m[1][1], 10, 1e-3);
}

TEST(Plot3DFit, ProjectionPlanesFollowTheRadius) {
    Plot3DSettings settings;
    CPlot3DView view(&settings);
    view.sceneRadius = 64;
    view.clientWidth = 200, view.clientHeight = 100;
    view.SetProjection();
    Matrix expected = matrixPerspectiveFovLH(0.7853982f, 2, 1, 200 * 64);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.projection.m[r][c], expected.m[r][c]);
    // Reset Matrix goes back to the fitted view.
    view.axisMax = {2, 2, 2};
    view.RunFitRule();
    settings.panZoom = matrixTranslation(1, 1, 1);
    view.world = matrixMultiply(view.world, matrixRotationY(1));
    view.ResetViewMatrices();
    EXPECT_TRUE(isIdentity(settings.panZoom));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.world.m[r][c], view.fittedWorld.m[r][c]);
}

} // namespace
