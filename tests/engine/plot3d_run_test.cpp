// The plot3D block in a run: the five data handlers filling the view's mesh
// and buffers, their messages, reset and retain, the enable tab and
// intermediate stages, on the block's record without a window.
#include "run_test_fixture.h"

#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/plot3d_run.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/anim3d_view.h"
#include "tarnis32/view3d/plot3d_colors.h"
#include "tarnis32/view3d/plot3d_files.h"
#include "tarnis32/view3d/plot3d_view.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace gfx3d;
using runtest::RunFixture;

// Drives plot3D blocks by hand: a source block's output is set to a matrix, the plot is started,
// and each plot3DStep call hands it the current matrix, after which the view's mesh and buffers
// can be read directly. The test owns the matrices. Sources only point at them, and a matrix that
// has been replaced stays allocated until teardown.
class Plot3DRunTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerPlot3DBlock();
    }
    // The sources' matrices are the test's: the blocks go without them.
    void TearDown() override {
        // The sources are turned back into plain numbers before the base teardown deletes them. A
        // source still holding a matrix would free it a second time after the loop below.
        for (Node *src : sources) src->output.type = T_DOUBLE, src->output.v.d = 0;
        for (MATRIX *m : matrices) gfree(m);
        RunFixture::TearDown();
    }
    // A block whose output is the matrix given row by row.
    Node *matrixSource(int rows, int cols, std::vector<double> rowMajor) {
        Node *src = makeTestBlock(nullptr, 0, 1);
        sources.push_back(src);
        setMatrix(src, rows, cols, rowMajor);
        return src;
    }
    void setMatrix(Node *src, int rows, int cols, const std::vector<double> &rowMajor) {
        MATRIX *m = matDecl(rows, cols);
        // The values are written row by row in the tests but stored column by column: 1, 2, 3, 4
        // for a 2 x 2 matrix is stored as 1, 3, 2, 4. The list must hold rows x cols values.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) m->elements[c * rows + r] = rowMajor[size_t(r * cols + c)];
        matrices.push_back(m);
        src->output.type = T_MAT_DOUBLE;
        src->output.v.m = m;
    }
    // A plot block as a diagram file leaves it (open), with the settings
    // changed by set.
    template <class F> Node *plot(F set) {
        Node *block = makeCatalogueBlock("plot3D", nullptr);
        Plot3DRecord *rec = plot3DRecord(block);
        // A block fresh from the catalogue is closed and takes no data, so without this the steps
        // would leave the view empty.
        rec->state = kView3DOpen;
        set(rec->settings);
        return block;
    }
    static void start(Node *block, bool repeated = false) { startPlot3D(block, repeated); }
    static CPlot3DView *view(Node *block) { return plot3DView(block); }
    // The index array can be larger than the part being drawn. Three indices for each of the
    // rangeFaces triangles are in use, and the rest is left out.
    static std::vector<uint16_t> faces(Node *block) {
        const Plot3DMesh &m = view(block)->mesh;
        return {m.indices.begin(), m.indices.begin() + m.rangeFaces * 3};
    }
    // The colour the height map gives for a hue, at the default luminance of 120 and saturation of
    // 200. Hue 160 is blue, for the lowest value, and 0 is red, for the highest.
    static uint32_t hueColor(int hue) {
        Plot3DRgb c = hlsToRgb(hue, 120, 200);
        return packColor(255, colorComponentByte(c.r), colorComponentByte(c.g), colorComponentByte(c.b));
    }

    // Every matrix a test has set, including those replaced since; teardown frees them from here.
    std::vector<MATRIX *> matrices;
    std::vector<Node *> sources;
};

TEST_F(Plot3DRunTest, MatrixSurfaceIsBuiltThenRefreshed) {
    Node *block = plot([](Plot3DSettings &s) { s.inputMode = kPlot3DMatrix; });
    Node *src = matrixSource(2, 2, {1, 2, 3, 4});
    wire(src, block);
    start(block);
    plot3DStep(block);
    CPlot3DView *v = view(block);
    ASSERT_TRUE(v->hasMesh());
    ASSERT_EQ(v->mesh.vertices.size(), 4u);
    EXPECT_EQ(faces(block), (std::vector<uint16_t>{1, 0, 2, 1, 2, 3})); // one cell, two triangles
    // Vertex i x C + j stands at (i, element, j).
    EXPECT_EQ(v->mesh.vertices[1].x, 0.0f);
    EXPECT_EQ(v->mesh.vertices[1].y, 2.0f);
    EXPECT_EQ(v->mesh.vertices[1].z, 1.0f);
    EXPECT_EQ(v->mesh.vertices[2].x, 1.0f);
    EXPECT_EQ(v->mesh.vertices[2].y, 3.0f);
    const Vertex &n0 = v->mesh.vertices[0];
    // Checks the length of the normal and not its direction: a normal left at zero would fail.
    EXPECT_NEAR(n0.nx * n0.nx + n0.ny * n0.ny + n0.nz * n0.nz, 1.0f, 1e-5); // a normal was computed
    EXPECT_EQ(v->boundsMax.y, 4.0f);

    // The same size refreshes the positions in the same mesh.
    const Vertex *before = v->mesh.vertices.data();
    setMatrix(src, 2, 2, {1, 2, 3, 10});
    plot3DStep(block);
    // An unchanged address shows that the vertices were overwritten in place and not allocated
    // again.
    EXPECT_EQ(v->mesh.vertices.data(), before);
    EXPECT_EQ(v->mesh.vertices[3].y, 10.0f);
    EXPECT_EQ(v->axisMax.y, 10.0f); // the axis box grew
    // Another size makes the mesh anew.
    setMatrix(src, 3, 2, {0, 0, 0, 0, 0, 0});
    plot3DStep(block);
    EXPECT_EQ(v->mesh.vertices.size(), 6u);
    // The matrix dictates the mesh size here: the new row count is written back into the block's
    // settings.
    EXPECT_EQ(plot3DRecord(block)->settings.meshRows, 3);
    EXPECT_EQ(v->axisMax.y, 0.0f); // a new mesh sets the axis box anew
}

TEST_F(Plot3DRunTest, WindingAndColoursOfMatrixSurfaces) {
    struct Case {
        bool inverse;
        int colorMode;
        std::vector<double> values;
        // Inverse normals swap the first two corners of each triangle: 1 0 2 becomes 0 1 2, and 1
        // 2 3 becomes 2 1 3.
        std::vector<uint16_t> faces;
        // The hue falls evenly from 160 at the lowest value to 0 at the highest. For 0, 1, 2, 4
        // the span is 4, so 1 gives 160 - 40 = 120 and 2 gives 80. NaN is coloured like the lowest
        // value and infinity like the highest.
        std::vector<int> hues; // -1: the solid colour
    } cases[] = {
        {false, 0, {5, 5, 5, 5}, {1, 0, 2, 1, 2, 3}, {160, 160, 160, 160}}, // a zero span counts as 1
        {true, 0, {0, 1, 2, 4}, {0, 1, 2, 2, 1, 3}, {160, 120, 80, 0}},
        {false, 1, {0, 1, 2, 4}, {1, 0, 2, 1, 2, 3}, {-1, -1, -1, -1}},
        {false, 0, {0, NAN, INFINITY, 4}, {1, 0, 2, 1, 2, 3}, {160, 160, 0, 0}},
    };
    for (const Case &c : cases) {
        Node *block = plot([&](Plot3DSettings &s) {
            s.inverseNormals = c.inverse;
            s.colorMode = c.colorMode;
        });
        wire(matrixSource(2, 2, c.values), block);
        start(block);
        plot3DStep(block);
        ASSERT_TRUE(view(block)->hasMesh());
        EXPECT_EQ(faces(block), c.faces) << c.inverse;
        for (int k = 0; k < 4; ++k) {
            // In the solid colour mode every vertex is yellow, whatever its height.
            uint32_t want = c.hues[size_t(k)] < 0 ? packColor(255, 255, 255, 0) : hueColor(c.hues[size_t(k)]);
            EXPECT_EQ(view(block)->mesh.vertices[size_t(k)].color, want) << "vertex " << k;
        }
        // A NaN or infinite value never grows the box.
        EXPECT_TRUE(std::isfinite(view(block)->axisMax.y));
    }
}

TEST_F(Plot3DRunTest, DataErrorsShowTheirMessageAndStopTheRun) {
    struct Case {
        int mode, style, rows, cols;
        const char *message;
    } cases[] = {
        {kPlot3DMatrix, kPlot3DSurface, 1, 5, "Could not create a 3D object for a matrix with just one row"},
        {kPlot3DMatrix, kPlot3DSurface, 5, 1, "Could not create a 3D object for a matrix with just one column"},
        {kPlot3DMatrix, kPlot3DSurface, 300, 300, "Could not create a 3D object"}, // past 16-bit indices
        {kPlot3DSurfaceMatrix, kPlot3DSurface, 3, 2499,
         "The mesh [50 x 50] and the input vector [3 x 2499] are incompatible\nThe input vector must be [3 x 2500]"},
        {kPlot3DVector, kPlot3DWaterfall, 2, 3, "Waterfall plot requires a vector as its input"},
    };
    for (const Case &c : cases) {
        // The boxes of the case before are dropped, so that exactly one message can be expected
        // from each case.
        services.boxes.clear();
        Node *block = plot([&](Plot3DSettings &s) {
            s.inputMode = c.mode;
            s.style = c.style;
        });
        // The values are all 1, as the shape alone is refused. A 300 x 300 matrix needs 90,000
        // vertices, but a 16-bit index reaches 65,536 at most. The default mesh of 50 x 50 needs
        // 2500 points, and 2499 is one short.
        wire(matrixSource(c.rows, c.cols, std::vector<double>(size_t(c.rows * c.cols), 1.0)), block);
        start(block);
        CommandFrame frame;
        // The step shows its message and then leaves by throwing, which is what ends the run.
        EXPECT_THROW(plot3DStep(block), RunAbort) << c.message;
        ASSERT_EQ(services.boxes.size(), 1u) << c.message;
        EXPECT_EQ(services.boxes[0], c.message);
        // A refused input leaves no half-built mesh behind for the view to draw.
        EXPECT_FALSE(view(block)->hasMesh());
    }
}

TEST_F(Plot3DRunTest, PointGridSurfaceTakesItsPoints) {
    Node *block = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DSurfaceMatrix;
        s.meshRows = 2, s.meshCols = 2;
        s.colorMode = 0;
    });
    // Columns are points (x, y, z); z is the height.
    Node *src = matrixSource(3, 4, {0, 1, 0, 1, 0, 0, 1, 1, 7, 8, 9, 10});
    wire(src, block);
    start(block);
    plot3DStep(block);
    CPlot3DView *v = view(block);
    ASSERT_TRUE(v->hasMesh());
    EXPECT_EQ(v->mesh.vertices[3].x, 1.0f);
    EXPECT_EQ(v->mesh.vertices[3].y, 10.0f);
    EXPECT_EQ(v->mesh.vertices[3].z, 1.0f);
    EXPECT_EQ(v->mesh.vertices[0].color, hueColor(160));
    EXPECT_EQ(v->mesh.vertices[3].color, hueColor(0));
    setMatrix(src, 3, 4, {0, 1, 0, 1, 0, 0, 1, 1, 7, 8, 9, 20});
    plot3DStep(block);
    EXPECT_EQ(v->mesh.vertices[3].y, 20.0f);
    // The heights now run from 7 to 20, a span of 13. The unchanged point at 8 gets 160 - 160 / 13
    // = 147.7, cut to hue 147, so one new height recolours the others too.
    EXPECT_EQ(v->mesh.vertices[1].color, hueColor(int(160 - 1.0 * 160 / 13)));
}

TEST_F(Plot3DRunTest, PointSurfaceShowsTrianglesOnceACellIsComplete) {
    const int columns = 4;
    Node *block = plot([&](Plot3DSettings &s) {
        s.inputMode = kPlot3DDatapoint;
        s.style = kPlot3DSurface;
        s.meshRows = 3, s.meshCols = columns;
        s.colorMode = 0;
    });
    Node *src = matrixSource(3, 1, {0, 0, 0});
    wire(src, block);
    start(block);
    CPlot3DView *v = view(block);
    // The mesh holds 3 x 4 = 12 points. Two more are sent to show that a full mesh ignores them.
    for (int n = 0; n < 3 * columns + 2; ++n) {
        // Points arrive row by row: x is the column, y the row, and the height is the running
        // number.
        setMatrix(src, 3, 1, {double(n % columns), double(n / columns), double(n)});
        plot3DStep(block);
        // Cells complete from point C + 1 on, two triangles each.
        int cells = 0;
        // A point completes a cell when it has a neighbour both to its left and in the row before.
        // With four columns the first such point is number 5. Capping the count at point 11 leaves
        // out the two extra ones.
        for (int k = 0; k <= std::min(n, 3 * columns - 1); ++k) cells += k / columns > 0 && k % columns > 0;
        EXPECT_EQ(v->mesh.rangeFaces, 2 * cells) << "point " << n;
    }
    EXPECT_EQ(v->storedCount, 3 * columns); // extra points are not stored
    // Two rows of three cells, two triangles for each cell and three indices for each triangle:
    // 36.
    EXPECT_EQ(faces(block).size(), size_t(2 * 2 * 3 * 3));
    // The first cell, a = 0: (0, 1, C), then (C, 1, C + 1).
    EXPECT_EQ(std::vector<uint16_t>(v->mesh.indices.begin(), v->mesh.indices.begin() + 6),
              (std::vector<uint16_t>{0, 1, 4, 4, 1, 5}));
    // Each new highest point recoloured all: the last is red, the first blue.
    EXPECT_EQ(v->mesh.vertices[11].color, hueColor(0));
    EXPECT_EQ(v->mesh.vertices[0].color, hueColor(160));
    EXPECT_EQ(v->mesh.vertices[5].z, 1.0f); // the user's y is the depth
}

// The sample limit is for all inputs together: 1000 samples over four inputs leave 250 for each
// curve. Unconnected inputs take their share as well.
TEST_F(Plot3DRunTest, CurvesKeepTheirShareOfTheBuffer) {
    Node *block = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DDatapoint;
        s.style = kPlot3DCurve;
        s.maxSamples = 1000;
    });
    for (int i = 0; i < 3; ++i) makeWart(block, 1);
    ASSERT_EQ(block->inputs.count, 4u);
    Node *a = matrixSource(3, 1, {1, 2, 3});
    Node *b = matrixSource(3, 1, {-1, -2, -3});
    wire(a, block, 1);
    wire(b, block, 3); // inputs 2 and 4 stay open
    start(block);
    CPlot3DView *v = view(block);
    // Input 1 sends its step number as x, so the last sample kept tells which ones were dropped:
    // of 300 the first 250 stay, and the last stored x is 249.
    for (int n = 0; n < 300; ++n) {
        setMatrix(a, 3, 1, {double(n), 2, 3});
        plot3DStep(block);
    }
    EXPECT_EQ(v->bufferSize, 250);
    EXPECT_EQ(v->storedCount, 250);
    EXPECT_EQ(v->mesh.vertices.size(), 1000u);
    // The buffer holds one curve after another, with three numbers for a sample. Value k of sample
    // n on curve c is at (c x 250 + n) x 3 + k, counting from 0, so input 1 is curve 0.
    EXPECT_EQ(v->data[(0 * 250 + 249) * 3], 249.0); // input 1's last sample
    EXPECT_EQ(v->data[(1 * 250 + 10) * 3 + 1], 0.0); // an open input stores zeros
    EXPECT_EQ(v->data[(2 * 250 + 10) * 3 + 2], -3.0);
    // Buffer and mesh order differ: the data keeps the user's x, y, z, while the vertex has z as
    // its height in y and y as its depth in z.
    EXPECT_EQ(v->mesh.vertices[2 * 250 + 5].y, -3.0f); // z is the height
    EXPECT_EQ(v->mesh.vertices[2 * 250 + 5].z, -2.0f);
    EXPECT_EQ(v->mesh.vertices[2 * 250].color, packColor(255, 0, 255, 0)); // the third pin's green
    // Records which inputs are connected, since the zeros stored for an open input look like real
    // samples.
    EXPECT_EQ(v->curveInputs, (std::vector<bool>{true, false, true, false}));
    // The dropped samples do not widen the box either: x reached 299 at the source, but the axis
    // ends at 249.
    EXPECT_EQ(v->axisMax.x, 249.0f);

    // Without a maximum: one sample per step of the run.
    plot3DRecord(block)->settings.maxSamples = 0;
    start(block);
    plot3DStep(block);
    EXPECT_EQ(v->bufferSize, 11); // 0 to 1 by 0.1
    // Starting again emptied the buffer, so the 250 samples of the first run are gone.
    EXPECT_EQ(v->storedCount, 1);
}

TEST_F(Plot3DRunTest, WaterfallRingMovesCurvesBackAndRetainsOnRequest) {
    Node *block = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DVector;
        s.style = kPlot3DWaterfall;
        s.maxCurves = 10;
        s.waterfallStyle = 0;
        s.colorMode = 0;
    });
    std::vector<double> curve(100);
    Node *src = matrixSource(1, 100, curve);
    wire(src, block);
    start(block);
    CPlot3DView *v = view(block);
    // Twelve curves go into a ring of ten, each one flat at the number of its step, so a height
    // tells which step a curve came from.
    for (int step = 0; step < 12; ++step) {
        for (int i = 0; i < 100; ++i) curve[size_t(i)] = step;
        setMatrix(src, 100, 1, curve);
        plot3DStep(block);
        // Three curves are present: step 2 in the first hundred vertices, step 1 behind it and
        // step 0 from vertex 200 on. The heights run from 0 to 2, which makes the newest red and
        // the oldest blue.
        if (step == 2) {
            EXPECT_EQ(v->curveCount, 3);
            EXPECT_EQ(v->mesh.vertices[0].y, 2.0f);            // newest in front
            EXPECT_NEAR(v->mesh.vertices[2 * 100].z, 2 * 6.18f, 1e-3); // oldest two spacings back
            EXPECT_EQ(v->mesh.vertices[2 * 100].y, 0.0f);
            EXPECT_EQ(v->mesh.vertices[0].color, hueColor(0));
            EXPECT_EQ(v->mesh.vertices[200].color, hueColor(160));
        }
    }
    EXPECT_NEAR(v->curveSpacing, 6.18f, 1e-4);
    // The depth axis ends at the last of the ten curves, nine spacings back: 9 x 6.18 = 55.62.
    EXPECT_NEAR(plot3DRecord(block)->settings.axes[2].upper, 55.62, 1e-3);
    EXPECT_EQ(v->curveCount, 10); // the oldest dropped out
    // The curves of steps 0 and 1 have dropped out, so the one furthest back is step 2.
    EXPECT_EQ(v->mesh.vertices[9 * 100].y, 2.0f);
    // Counts the curves that came in, including those dropped since, unlike curveCount, which
    // stops at the size of the ring.
    EXPECT_EQ(v->curvesReceived, 12);

    // A repeated run retaining the states continues the ring; otherwise it
    // starts again.
    start(block, true);
    plot3DStep(block);
    EXPECT_EQ(v->curvesReceived, 13);
    start(block, false);
    plot3DStep(block);
    EXPECT_EQ(v->curvesReceived, 1);
    EXPECT_EQ(v->curveCount, 1);
}

// Style 2 draws planes, 3 a surface and 1 dots. A plane needs a top and a base vertex for each
// value, so five curves of four values take 40 vertices where the others take 20.
TEST_F(Plot3DRunTest, WaterfallPlanesAndSurfaceIndices) {
    struct Case {
        int style;
        size_t vertices;
        // Triangles belong to the surface style: two curves of four points enclose three cells,
        // which makes six triangles.
        int facesAfterTwo;
    } cases[] = {{2, 2 * 4 * 5, 0}, {3, 4 * 5, 2 * 3}, {1, 4 * 5, 0}};
    for (const Case &c : cases) {
        Node *block = plot([&](Plot3DSettings &s) {
            s.inputMode = kPlot3DVector;
            s.style = kPlot3DWaterfall;
            s.maxCurves = 5;
            s.waterfallStyle = c.style;
        });
        Node *src = matrixSource(4, 1, {1, 2, 3, 4});
        wire(src, block);
        start(block);
        plot3DStep(block);
        // The lowest value drops from 1 to 0 with this curve, which has to move the base of the
        // plane already there.
        setMatrix(src, 4, 1, {0, 5, 0, 5});
        plot3DStep(block);
        CPlot3DView *v = view(block);
        EXPECT_EQ(v->mesh.vertices.size(), c.vertices) << c.style;
        EXPECT_EQ(v->mesh.rangeFaces, c.facesAfterTwo) << c.style;
        if (c.style == 2) {
            // Pairs of top and base; the base follows the lowest value.
            EXPECT_EQ(v->mesh.vertices[2].y, 5.0f);
            EXPECT_EQ(v->mesh.vertices[3].y, 0.0f);
            // The older plane starts at vertex 8, after four pairs. Its own lowest value is 1, yet
            // its base is at 0, so the planes share one base level.
            EXPECT_EQ(v->mesh.vertices[8 + 1].y, 0.0f);
        }
    }
}

// OK in the properties sheet without a rebuild: the mesh takes the new
// colours, winding and style from the current input or the stored data.
TEST_F(Plot3DRunTest, AppliedSettingsRefreshTheMeshFromWhatItShows) {
    const uint32_t yellow = packColor(255, 255, 255, 0);
    {
        Node *block = plot([](Plot3DSettings &s) { s.colorMode = 0; });
        Node *src = matrixSource(2, 2, {0, 1, 2, 4});
        wire(src, block);
        start(block);
        plot3DStep(block);
        setMatrix(src, 2, 2, {0, 1, 2, 8}); // the input moved on since the last frame
        Plot3DSettings &s = plot3DRecord(block)->settings;
        // The settings are changed in the record itself, without a new start. Nothing in the mesh
        // changes until ApplySettings is called.
        s.colorMode = 1, s.inverseNormals = true;
        CPlot3DView *v = view(block);
        // The third argument is true in the two calls here that follow a change of inverseNormals,
        // and false in the others.
        v->ApplySettings(block, false, true, false, false);
        // No step was made since the input changed, so the 8 was read from the source's output
        // during the call.
        EXPECT_EQ(v->mesh.vertices[3].y, 8.0f);
        EXPECT_EQ(v->axisMax.y, 8.0f);
        EXPECT_EQ(faces(block), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        for (const Vertex &x : v->mesh.vertices) EXPECT_EQ(x.color, yellow);
    }
    {
        Node *block = plot([](Plot3DSettings &s) {
            s.inputMode = kPlot3DDatapoint;
            s.style = kPlot3DSurface;
            s.meshRows = 2, s.meshCols = 2;
            s.colorMode = 0;
        });
        Node *src = matrixSource(3, 1, {0, 0, 0});
        wire(src, block);
        start(block);
        // Four points fill the 2 x 2 mesh, with the heights 0 to 3.
        for (int n = 0; n < 4; ++n) {
            setMatrix(src, 3, 1, {double(n % 2), double(n / 2), double(n)});
            plot3DStep(block);
        }
        // The source still holds the last point alone, so the other three vertices have to come
        // from the stored data.
        Plot3DSettings &s = plot3DRecord(block)->settings;
        s.colorMode = 1, s.inverseNormals = true;
        CPlot3DView *v = view(block);
        v->ApplySettings(block, false, true, false, false);
        // Refreshing must not count the stored points a second time.
        EXPECT_EQ(v->storedCount, 4);
        // A surface made of points is wound the other way from a matrix surface: normally 0 1 2
        // and 2 1 3. Inverse normals therefore give the order a matrix surface has without them.
        EXPECT_EQ(faces(block), (std::vector<uint16_t>{1, 0, 2, 1, 2, 3}));
        for (const Vertex &x : v->mesh.vertices) EXPECT_EQ(x.color, yellow);
        EXPECT_EQ(v->mesh.vertices[3].y, 3.0f);
    }
    {
        Node *block = plot([](Plot3DSettings &s) {
            s.inputMode = kPlot3DDatapoint;
            s.style = kPlot3DCurve;
        });
        Node *src = matrixSource(3, 1, {1, 2, 3});
        wire(src, block);
        start(block);
        plot3DStep(block);
        plot3DStep(block);
        // The colour of the first input's pin turns blue. The two samples already stored must take
        // it too, not just the ones still to come.
        plot3DRecord(block)->settings.pinColors[0] = {0, 0, 1, 1};
        CPlot3DView *v = view(block);
        v->ApplySettings(block, false, false, false, false);
        EXPECT_EQ(v->storedCount, 2);
        EXPECT_EQ(v->mesh.vertices[1].color, packColor(255, 0, 0, 255));
        EXPECT_EQ(v->mesh.vertices[1].y, 3.0f);
    }
    {
        // Curves become planes: the mesh is made for planes and the ring's
        // curves come back in their places, the newest in front.
        Node *block = plot([](Plot3DSettings &s) {
            s.inputMode = kPlot3DVector;
            s.style = kPlot3DWaterfall;
            s.maxCurves = 5;
            s.waterfallStyle = 0;
        });
        Node *src = matrixSource(4, 1, {0, 0, 0, 0});
        wire(src, block);
        start(block);
        // Three flat curves at 0, 1 and 2, so the newest is at height 2.
        for (int k = 0; k < 3; ++k) {
            setMatrix(src, 4, 1, {double(k), double(k), double(k), double(k)});
            plot3DStep(block);
        }
        Plot3DSettings &s = plot3DRecord(block)->settings;
        s.waterfallStyle = 2;
        CPlot3DView *v = view(block);
        // Planes need twice the vertices, so the mesh cannot be reused, and the curves are put
        // back from what the ring stored.
        v->ApplySettings(block, false, false, false, false);
        ASSERT_EQ(v->mesh.vertices.size(), size_t(2 * 4 * 5));
        // Both counts survive the change of style. If they fell back to zero, the next step would
        // start a new ring over the restored curves.
        EXPECT_EQ(v->curvesReceived, 3);
        EXPECT_EQ(v->curveCount, 3);
        EXPECT_EQ(v->mesh.vertices[0].y, 2.0f);      // the newest plane's top
        EXPECT_EQ(v->mesh.vertices[2 * 2 * 4].y, 0.0f); // the oldest's
        // Each plane takes 2 x 4 vertices, so the third one starts at vertex 16. It keeps its
        // place two spacings back.
        EXPECT_NEAR(v->mesh.vertices[2 * 2 * 4].z, 2 * v->curveSpacing, 1e-5);
        setMatrix(src, 4, 1, {7, 7, 7, 7});
        plot3DStep(block);
        EXPECT_EQ(v->curvesReceived, 4);
        EXPECT_EQ(v->mesh.vertices[0].y, 7.0f);
        // The ring still works after the change: the new curve goes in front and the one at height
        // 2 moves to the second place, which starts at vertex 8.
        EXPECT_EQ(v->mesh.vertices[2 * 4].y, 2.0f);

        // Another number of curves: the ring starts again at the next step.
        s.maxCurves = 7;
        // The size of the ring itself changes here, so its curves are not carried over as they
        // were for the new style.
        v->ApplySettings(block, false, false, false, false);
        EXPECT_FALSE(v->hasMesh());
        plot3DStep(block);
        EXPECT_EQ(v->curvesReceived, 1);
        EXPECT_EQ(v->mesh.vertices.size(), size_t(2 * 4 * 7));
    }
}

TEST_F(Plot3DRunTest, EnableTabAndIntermediateStagesAddNothing) {
    Node *block = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DDatapoint;
        s.style = kPlot3DCurve;
    });
    Node *src = matrixSource(3, 1, {1, 2, 3});
    wire(src, block);
    Wart *tab = addEnableTab(block);
    Node *enable = makeTestBlock(nullptr, 0, 1);
    enable->output.type = T_INT;
    enable->output.v.i = 0;
    // Connector 0 of the plot is the enable tab; the data input is connector 1.
    nodeConnect(enable, 1, 0, block, 0, 1);
    ASSERT_EQ(block->enableWart, tab);
    start(block);
    CPlot3DView *v = view(block);
    plot3DStep(block);
    EXPECT_EQ(v->storedCount, 0);
    EXPECT_FALSE(v->hasMesh());
    enable->output.v.i = 1;
    // The tab is on by now, so the intermediate stage alone can be what keeps the sample out.
    simSettings.integStage = 2;
    plot3DStep(block);
    EXPECT_EQ(v->storedCount, 0);
    // Back at stage 0 with the tab still on, the same input is stored, which shows that the two
    // refusals above did not come from the data.
    simSettings.integStage = 0;
    plot3DStep(block);
    EXPECT_EQ(v->storedCount, 1);
}

TEST_F(Plot3DRunTest, ClosedViewsWaitAndFixedBoundsClamp) {
    // A block never opened (no window, no record read) takes no data.
    Node *fresh = makeCatalogueBlock("plot3D", nullptr);
    wire(matrixSource(2, 2, {1, 2, 3, 4}), fresh);
    start(fresh);
    plot3DStep(fresh);
    // The matrix is a valid one that an open block would turn into a mesh; the closed state is the
    // difference.
    EXPECT_FALSE(view(fresh)->hasMesh());

    Node *block = plot([](Plot3DSettings &s) {
        s.fixedBounds = true;
        s.axes[0] = {{}, 1, 0, {}};
        // The bounds are given as upper, then lower, so heights are held between -2 and 2: the -5
        // becomes -2 and the 9 becomes 2.
        s.axes[1] = {{}, 2, -2, {}};
        s.axes[2] = {{}, 1, 0, {}};
    });
    wire(matrixSource(2, 2, {-5, 0, 1, 9}), block);
    start(block);
    plot3DStep(block);
    CPlot3DView *v = view(block);
    EXPECT_EQ(v->mesh.vertices[0].y, -2.0f);
    EXPECT_EQ(v->mesh.vertices[3].y, 2.0f);
    EXPECT_EQ(v->axisMax.y, 0.0f); // fixed bounds leave the axis box alone
}

TEST_F(Plot3DRunTest, FramesDrawTheMeshOnTheDevice) {
    Node *block = plot([](Plot3DSettings &s) { s.background = {0, 0, 1, 1}; });
    wire(matrixSource(3, 3, {0, 1, 0, 1, 2, 1, 0, 1, 0}), block);
    start(block);
    plot3DStep(block);
    CPlot3DView *v = view(block);
    // The recording device is put in place of a real one before the first frame, so the view draws
    // without a window. The view owns it, and dev is a plain pointer for looking at what was
    // recorded.
    v->device = std::make_unique<RecordingDevice>(200, 100);
    auto *dev = static_cast<RecordingDevice *>(v->device.get());
    ASSERT_EQ(v->RenderAndPresent(nullptr), kOk);
    // The colour is packed as alpha, red, green, blue, so opaque blue is FF 00 00 FF.
    EXPECT_EQ(dev->lastClearColor, 0xFF0000FFu);
    ASSERT_EQ(dev->calls("drawPrimitive").size(), 1u);
    EXPECT_EQ(dev->drawnVertices, 2u * 4u * 3u); // four cells of two triangles
}

TEST_F(Plot3DRunTest, SaveDataWritesWhatEachModeHolds) {
    // The header line of the saved data gives the start, the end and the step of the run; the last
    // of these is taken from here.
    simSettings.stepInUse = 0.1;
    const std::string head = "#I=0,1,0.1; 3D plot data from /d/x.tnx @ Mon\n";
    // Two curves, sample by sample.
    Node *curves = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DDatapoint;
        s.style = kPlot3DCurve;
    });
    makeWart(curves, 1);
    Node *a = matrixSource(3, 1, {1, 2, 3});
    wire(a, curves, 1);
    // The second input stays the same over both steps, so its values repeat in each line. The 1e-7
    // shows that very small numbers are written with an exponent.
    wire(matrixSource(3, 1, {0.5, 0.25, 1e-7}), curves, 2);
    start(curves);
    plot3DStep(curves);
    setMatrix(a, 3, 1, {4, 5, 6});
    plot3DStep(curves);
    // One line for a sample, with the curves side by side and a semicolon between them.
    EXPECT_EQ(formatPlot3DData(*view(curves), "/d/x.tnx", "Mon"),
              head + "1,2,3;0.5,0.25,1e-07\n4,5,6;0.5,0.25,1e-07\n");
    // A waterfall of three curves of five kept: newest first.
    Node *falls = plot([](Plot3DSettings &s) {
        s.inputMode = kPlot3DVector;
        s.style = kPlot3DWaterfall;
        s.maxCurves = 5;
    });
    Node *src = matrixSource(2, 1, {0, 0});
    wire(src, falls);
    start(falls);
    for (int k = 1; k <= 3; ++k) {
        setMatrix(src, 2, 1, {double(k), 10.0 * k});
        plot3DStep(falls);
    }
    // Here a line is a whole curve, with a space after every value, the last one included. Only
    // the three curves received are written, not the five places of the ring.
    EXPECT_EQ(formatPlot3DData(*view(falls), "/d/x.tnx", "Mon"), head + "3 30 \n2 20 \n1 10 \n");
    // A matrix surface: its vertices in the user's order.
    Node *surface = plot([](Plot3DSettings &) {});
    wire(matrixSource(2, 2, {1, 2, 3, 4}), surface);
    start(surface);
    plot3DStep(surface);
    // The mesh keeps the height in the vertex's y, and writing puts it last again: the element 2
    // in row 0, column 1 gives 0,1,2.
    EXPECT_EQ(formatPlot3DData(*view(surface), "/d/x.tnx", "Mon"), head + "0,0,1\n0,1,2\n1,0,3\n1,1,4\n");
}

TEST_F(Plot3DRunTest, SaveMeshWritesListsAndDirectXFiles) {
    Node *surface = plot([](Plot3DSettings &) {});
    wire(matrixSource(2, 2, {1, 2, 3, 4}), surface);
    start(surface);
    CPlot3DView *v = view(surface);
    EXPECT_EQ(plot3DMeshRefusal(*v), "There is no mesh to save");
    plot3DStep(surface);
    // An empty text means that the mesh can be saved; otherwise the text is the message to show.
    EXPECT_EQ(plot3DMeshRefusal(*v), "");
    // The list numbers vertices and faces from 1, so the triangle 1 0 2 of the mesh is written as
    // 2 1 3.
    std::string list = formatPlot3DMeshList(*v);
    // The numbers of the normal are cut out of the list itself and put into the expected line, so
    // this checks the layout and the position but not the normal's values.
    EXPECT_EQ(list.substr(0, list.find('\n')), "Vertex 1 0.000000 1.000000 0.000000 {normal=(" +
                                                    list.substr(list.find("=(") + 2, list.find(')') - list.find("=(") - 2) + ")}");
    // Faces in the colour the surface is drawn with, not black.
    EXPECT_NE(list.find("Face 1 2 1 3 {rgb=(1.000000 1.000000 1.000000)}\nFace 2 2 3 4 {rgb="), std::string::npos) << list;
    // The name counts as a list when it ends in .m, in capitals or not. A bare "m" has no
    // extension and does not.
    EXPECT_TRUE(isPlot3DMeshListName("a.M"));
    EXPECT_FALSE(isPlot3DMeshListName("a.x"));
    EXPECT_FALSE(isPlot3DMeshListName("m"));

    // The .x file reads back as a mesh of 4 vertices and 2 faces.
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tn_plot3d_mesh_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "hill.x").string();
    ASSERT_TRUE(writeFileReplacing(path, formatPlot3DMeshX(*v)));
    Assimp::Importer importer;
    // Read without any post-processing, so the counts below are those of the file. The importer
    // owns the scene, which lasts as long as the importer does.
    const aiScene *scene = importer.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh *mesh = scene->mMeshes[0];
    EXPECT_EQ(mesh->mNumFaces, 2u);
    EXPECT_TRUE(mesh->HasNormals());
    aiColor4D diffuse;
    ASSERT_EQ(scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
    EXPECT_EQ(diffuse, aiColor4D(1, 1, 1, 1));
    // The reader gives each face its own corners: the heights 1 to 4 are all there.
    std::set<float> heights;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) heights.insert(mesh->mVertices[i].y);
    // The reader repeats shared corners, so the heights are compared as a set and not by position
    // or number.
    EXPECT_EQ(heights, (std::set<float>{1, 2, 3, 4}));
    // A file that cannot be written leaves nothing behind.
    EXPECT_FALSE(writeFileReplacing((dir / "missing" / "a.x").string(), "x"));
    fs::remove_all(dir);

    // A waterfall saves only as a surface.
    struct Case {
        int style;
        const char *refusal;
    } cases[] = {{0, "Could not save waterfall curves.  Only surface could be saved."},
                 {1, "Could not save waterfall dots. Only surface could be saved."},
                 {2, "Could not save waterfall planes. Only surface could be saved."},
                 {3, ""}};
    for (const Case &c : cases) {
        Node *falls = plot([&](Plot3DSettings &s) {
            s.inputMode = kPlot3DVector;
            s.style = kPlot3DWaterfall;
            s.waterfallStyle = c.style;
        });
        wire(matrixSource(3, 1, {1, 2, 3}), falls);
        start(falls);
        // One step gives each waterfall a mesh. Before it the answer would be that there is no
        // mesh, whatever the style.
        plot3DStep(falls);
        EXPECT_EQ(plot3DMeshRefusal(*view(falls)), c.refusal);
    }
}

TEST_F(Plot3DRunTest, CopiesTakeTheirBoxFromTheAxes) {
    Node *block = plot([](Plot3DSettings &s) {
        s.fixedBounds = true;
        s.axes[0] = {{}, 4, -4, {}};
        s.axes[1] = {{}, 2, 1, {}};
    });
    // The block was never started and has no data, so the copy's box can come from its settings
    // alone.
    Node *twin = duplicateNode(block, 1);
    ASSERT_NE(twin, nullptr);
    CPlot3DView *v = view(twin);
    // The copy needs a view of its own, as a view belongs to one block and is destroyed with it.
    ASSERT_NE(v, view(block));
    EXPECT_EQ(v->settings, &plot3DRecord(twin)->settings); // the copy's view reads its own record
    // The lower bound comes second in the settings above: 4, -4 gives a box from -4 to 4.
    EXPECT_EQ(v->axisMin.x, -4.0f);
    EXPECT_EQ(v->axisMax.y, 2.0f);
    // The new view has no mesh for its settings yet, so it starts out marked for a rebuild.
    EXPECT_TRUE(v->rebuild);
}

} // namespace
