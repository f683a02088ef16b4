/*
 * Takes a plot block's input signals on each evaluation pass, turns them into mesh data in the
 * block's CPlot3DView and asks for a repaint. The start hook prepares the record first; plot3DStep
 * then checks that the view may draw, and runPlot3DHandler picks one step function from the
 * record's handler. The step functions share the kPlot3DResetData bit: while it is set they create
 * the buffers for the present input, clear it, and later passes only write or append. Creation has
 * to come before appending, because the view's counters and ranges are set there. A failure shows
 * a message and stops the run through failRun.
 */
#include "tarnis32/view3d/plot3d_run.h"

#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/view3d/plot3d_sizes.h"
#include "tarnis32/view3d/plot3d_view.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <string>

using namespace gfx3d;

namespace {

// A repeated run that retains the block states keeps a waterfall going.
int startHook(Node *block, int *answer) {
    startPlot3D(block, getRunCount() >= 2 && simSettings.retainState);
    // Looked up after startPlot3D has run, so the test sees the state and settings that call left.
    // With fixed bounds fit() does nothing during the steps, so the projection is set here once.
    Plot3DRecord *rec = plot3DRecord(block);
    if (CPlot3DView *view = plot3DView(block); view && rec && !(rec->state & kView3DClosed) && rec->settings.fixedBounds)
        view->SetProjection();
    *answer = 1;
    return int(START_THEN_DEFAULT);
}

// The message, then the run stops as a failed block stops it.
void failRun(const std::string &message) {
    // The text goes in as an argument, not as the format, so a percent sign in it is printed and
    // not read as a conversion.
    winMsg("%s", message.c_str());
    panic(1);
}

// Null means no signal on input 1 or one that is not a matrix of doubles. The matrix steps treat
// it as nothing to do and leave the plot as it was.
const MATRIX *firstMatrix(Node *block) {
    SIGNAL *s = getInputSignalCell(block, 1);
    return s && s->type == T_MAT_DOUBLE ? s->v.m : nullptr;
}

int rowsOf(const MATRIX *m) { return m->rows; }
// A column count of 0 stands for a plain vector: 5 rows and 0 columns count as 5 x 1. Without
// this, products such as r * c would be 0.
int colsOf(const MATRIX *m) { return m->cols == 0 ? 1 : m->cols; }

// Input n's vector (x, y, z): a matrix gives its first three elements, a
// number its value as x; missing ones are 0.
Plot3DPoint inputPoint(Node *block, int n) {
    Plot3DPoint p;
    SIGNAL *s = getInputSignalCell(block, n);
    if (!s) return p;
    // Set as soon as there is a signal cell, even if its matrix pointer is null; such an input
    // counts as connected at (0, 0, 0).
    p.connected = true;
    double v[3] = {0, 0, 0};
    if (s->type == T_MAT_DOUBLE) {
        if (const MATRIX *m = s->v.m) {
            // The elements are read in storage order, so 3 x 1 and 1 x 3 give the same point. Two
            // elements 4 and 7 give (4, 7, 0).
            int have = rowsOf(m) * colsOf(m);
            for (int i = 0; i < 3 && i < have; ++i) v[i] = m->elements[i];
        }
    } else {
        v[0] = signalToDouble(s);
    }
    p.x = v[0], p.y = v[1], p.z = v[2];
    return p;
}

// Reads inputs 1 up to kPlot3DMaxInputs and ignores those beyond. A block without inputs still
// gives one unconnected point, because CreateTraces refuses an empty list.
std::vector<Plot3DPoint> inputPoints(Node *block) {
    std::vector<Plot3DPoint> points;
    for (int i = 1; i <= int(block->inputs.count) && i <= kPlot3DMaxInputs; ++i) points.push_back(inputPoint(block, i));
    if (points.empty()) points.push_back(Plot3DPoint{});
    return points;
}

// With fixed bounds the axes stay where the settings put them; otherwise the box widens if the
// data left it, and the scene is fitted again only then.
void fit(CPlot3DView *view) {
    if (!view->settings->fixedBounds) view->GrowAxisBox(false);
}

// While the matrix keeps its size the mesh is rewritten in place, which leaves the user's rotation
// and the triangles alone. A new size, a missing mesh or a reset request makes the surface anew.
void matrixStep(Node *block, Plot3DRecord *rec, CPlot3DView *view) {
    const MATRIX *m = firstMatrix(block);
    if (!m) return;
    const int r = rowsOf(m), c = colsOf(m);
    Plot3DSettings &s = rec->settings;
    // meshRows and meshCols hold the size of the last matrix given to CreateMatrixSurface, so this
    // comparison detects a size change between two passes.
    if (r == s.meshRows && c == s.meshCols && view->hasMesh() && !(rec->state & kPlot3DResetData)) {
        view->WriteMatrixPositions(m);
        // A solid colour was written into the vertices at creation and does not depend on the
        // values, so only value colours are written again.
        if (s.colorMode == 0) view->WriteMatrixColors(m);
        if (failed(view->ComputeBoundingBox())) return failRun("Could not compute a bounding box for the 3D object");
        return fit(view);
    }
    rec->state &= ~kPlot3DResetData;
    if (!failed(view->CreateMatrixSurface(m))) return;
    std::string text = "Could not create a 3D object";
    // One row or one column spans no cell: 1 x 6 gives 2 * 0 * 5 = 0 faces, which makeMesh
    // refuses. The longer text tells the user why.
    if (r == 1 || c == 1) text += std::string(" for a matrix with just one ") + (r == 1 ? "row" : "column");
    failRun(text);
}

// Each matrix column is one point (x, y, z), and the grid size comes from the settings, not from
// the input. A 4 x 5 grid therefore needs a 3 x 20 matrix. A wrong size stops the run when the
// surface is made, but later passes just skip it.
void pointMatrixStep(Node *block, Plot3DRecord *rec, CPlot3DView *view) {
    const MATRIX *m = firstMatrix(block);
    if (!m) return;
    const int r = rowsOf(m), c = colsOf(m);
    Plot3DSettings &s = rec->settings;
    if ((rec->state & kPlot3DResetData) || !view->hasMesh()) {
        rec->state &= ~kPlot3DResetData;
        long points = long(s.meshRows) * long(s.meshCols);
        if (r != 3 || long(c) != points) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "The mesh [%d x %d] and the input vector [%d x %d] are incompatible\nThe input vector must be [3 x %ld]",
                          s.meshRows, s.meshCols, r, c, points);
            return failRun(text);
        }
        if (failed(view->CreatePointGridSurface(m))) failRun("Could not create a 3D surface");
        return;
    }
    // The grid keeps its size during the run: another one is not drawn.
    if (r != 3 || long(c) != long(s.meshRows) * long(s.meshCols)) return;
    view->WritePointGridPositions(m);
    if (s.colorMode == 0) view->WritePointGridColors(m);
    if (failed(view->ComputeBoundingBox())) return failRun("Could not compute a bounding box for the 3D surface");
    fit(view);
}

void curveStep(Node *block, Plot3DRecord *rec, CPlot3DView *view) {
    std::vector<Plot3DPoint> inputs = inputPoints(block);
    if (rec->state & kPlot3DResetData) {
        rec->state &= ~kPlot3DResetData;
        // Worked out only on a reset, from the run's times and the number of inputs. Once that
        // many samples are stored, AddTraceSamples ignores further ones.
        int samples = plot3DTraceSamples(simSettings.startTime, simSettings.endTime, getNodeTimeStep(block),
                                         rec->settings.maxSamples, int(inputs.size()));
        if (failed(view->CreateTraces(samples, inputs))) return failRun("Could not allocate memory for data buffers");
    }
    view->AddTraceSamples(inputs);
}

// On a reset the first point sets up the buffers, the box and the colour range, then falls through
// to be stored as vertex 0 like the points after it.
void pointSurfaceStep(Node *block, Plot3DRecord *rec, CPlot3DView *view) {
    Plot3DPoint point = inputPoint(block, 1);
    if (rec->state & kPlot3DResetData) {
        rec->state &= ~kPlot3DResetData;
        if (failed(view->CreatePointSurface(point))) return failRun("Could not create a 3D surface");
        view->InitPointRange(point);
    }
    view->AddSurfacePoint(point);
}

void waterfallStep(Node *block, Plot3DRecord *rec, CPlot3DView *view) {
    const MATRIX *m = firstMatrix(block);
    if (!m) return;
    const int r = rowsOf(m), c = colsOf(m);
    // A retained run whose ring was never made starts one.
    if ((rec->state & kPlot3DResetData) || !view->hasMesh()) {
        rec->state &= ~kPlot3DResetData;
        // Tested only when the ring is made. Afterwards r * c elements are passed on whatever the
        // shape, and AddWaterfallCurve fits them to the ring's curve length.
        if (r != 1 && c != 1) return failRun("Waterfall plot requires a vector as its input");
        if (failed(view->CreateWaterfall(m->elements, r * c)))
            return failRun("Could not allocate memory for data buffers");
        view->AddWaterfallCurve(m->elements, r * c);
        // Forced, because the first fit has to be done even if the new bounds lie inside the axis
        // box left from before.
        view->GrowAxisBox(true);
        return;
    }
    view->AddWaterfallCurve(m->elements, r * c);
    fit(view);
}

} // namespace

// Does nothing if the block has no record or no plot view, and for a handler of None.
void runPlot3DHandler(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    CPlot3DView *view = plot3DView(block);
    if (!rec || !view) return;
    switch (rec->handler) {
    case Plot3DHandler::Matrix: return matrixStep(block, rec, view);
    case Plot3DHandler::PointMatrix: return pointMatrixStep(block, rec, view);
    case Plot3DHandler::Curve: return curveStep(block, rec, view);
    case Plot3DHandler::PointSurface: return pointSurfaceStep(block, rec, view);
    case Plot3DHandler::Waterfall: return waterfallStep(block, rec, view);
    case Plot3DHandler::None: return;
    }
}

void plot3DStep(Node *block) {
    Plot3DRecord *rec = plot3DRecord(block);
    if (!rec) return;
    if (!isNodeEnableOn(block)) return;
    if (!(rec->state & kView3DOpen)) {
        if (!(rec->state & kView3DDeviceLost)) return;
        // Painting returns early unless the open bit is set, so it is set before trying. If the
        // device cannot be made, painting clears it again, and the step ends below until a later
        // pass retries.
        rec->state |= kView3DOpen;
        redrawPlot3D(block);
        if (!(rec->state & kView3DOpen)) return;
    }
    // Intermediate integrator stages add nothing.
    if (tarnisRequest(TRQ_GET_INTEG_STATE, nullptr, 0) != 0) return;
    runPlot3DHandler(block);
    // The data is stored before the repaint, so the picture shows this pass. Without a window the
    // handler has still collected its data.
    if (rec->window) redrawPlot3D(block);
}

// Ties plotting into the engine: the step function under its name, and the start hook for this
// block kind.
void registerPlot3DBlock() {
    installScene3DRecords();
    bindStepFunction("plot3D", plot3DStep);
    KindRunHooks hooks;
    hooks.start = startHook;
    setKindRunHooks(kKindPlot3DBlock, hooks);
}
