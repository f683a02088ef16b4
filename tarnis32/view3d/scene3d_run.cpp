/*
 * Runs the 3D blocks during a simulation: start functions check the inputs and load first values,
 * and step functions pass on later changes. A camera, light, mesh or world block publishes a
 * pointer to its own object as its output signal. The animation3D block collects those pointers
 * from its inputs at start and attaches each object to its view, so the publishing blocks have to
 * start before it. Step functions return at once during intermediate integrator stages. A start
 * function answers 1 to go on, or 0 after it has asked for the run to be stopped.
 */
#include "tarnis32/view3d/scene3d_run.h"
#include "tarnis32/view3d/plot3d_run.h"

#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/scene3d_blocks.h"
#include "tarnis32/view3d/view3d.h"
#include "platform/core/dynamic_library.h"

#include <vector>

using namespace gfx3d;

namespace {

// An intermediate stage of the integrator: the 3D blocks wait for the step.
bool intermediateStage() { return tarnisRequest(TRQ_GET_INTEG_STATE, nullptr, 0) != 0; }

// Null stands both for an unconnected input and for one that carries something other than a double
// matrix, so callers cannot tell the two apart.
const MATRIX *inputMatrix(Node *block, int n) {
    SIGNAL *s = getInputSignalCell(block, n);
    return s && s->type == T_MAT_DOUBLE ? s->v.m : nullptr;
}

int matrixRows(const MATRIX *m) { return m->rows; }
// A column count of 0 is taken as one column, so a matrix with 3 rows and 0 columns passes as a
// 3x1 vector and has 3 elements rather than none.
int matrixCols(const MATRIX *m) { return m->cols == 0 ? 1 : m->cols; }

// The first n elements of a matrix input, zeros when unconnected.
void inputVector(Node *block, int input, float *out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    if (const MATRIX *m = inputMatrix(block, input)) {
        int have = matrixRows(m) * matrixCols(m);
        // Bounded by both sizes: a 3x1 input read with n = 4 fills three values and leaves the
        // fourth at zero, and further elements of a larger matrix are ignored.
        for (int i = 0; i < n && i < have; ++i) out[i] = float(m->elements[i]);
    }
}

float inputDouble(Node *block, int input) {
    SIGNAL *s = getInputSignalCell(block, input);
    return s ? float(signalToDouble(s)) : 0.0f;
}

// The signal carries a bare pointer and no ownership; the object still belongs to the block's
// holder and must outlive its use by the view.
void publish(Node *block, C3DObject *object) {
    block->output.type = T_POINTER;
    block->output.v.p = object;
}

// Stops the run after a message, as the block's check failed.
int refuseRun(const char *message) {
    // The message goes through "%s" so that a percent sign in it would be printed and not taken as
    // a format.
    winMsg("%s", message);
    stopSimulation(2);
    return 0;
}

// Overwrites every field listed here, so an unconnected input sets its part of the light to zero.
// The input numbers must match light3DConnectorType, light3DRefusal and lightInputsChanged.
void fillLight(Node *block, Light &light) {
    float v[4];
    inputVector(block, 1, v, 4), light.diffuse = {v[0], v[1], v[2], v[3]};
    inputVector(block, 2, v, 4), light.specular = {v[0], v[1], v[2], v[3]};
    inputVector(block, 3, v, 4), light.ambient = {v[0], v[1], v[2], v[3]};
    inputVector(block, 4, v, 3), light.position = {v[0], v[1], v[2]};
    inputVector(block, 5, v, 3), light.direction = {v[0], v[1], v[2]};
    light.range = inputDouble(block, 6);
    light.falloff = inputDouble(block, 7);
    inputVector(block, 8, v, 3);
    light.attenuation0 = v[0], light.attenuation1 = v[1], light.attenuation2 = v[2];
    light.theta = inputDouble(block, 9);
    light.phi = inputDouble(block, 10);
}

// An input that is connected and differs from the stored floats.
bool vectorChanged(Node *block, int input, const float *stored, int n) {
    // An unconnected input does not count as a change, although inputVector would deliver zeros
    // for it.
    if (!getInputSignalCell(block, input)) return false;
    // Room for four values, so n must not exceed 4. The input is converted to float before the
    // comparison; a double such as 0.1 would otherwise differ from its stored float at every step.
    float v[4];
    inputVector(block, input, v, n);
    for (int i = 0; i < n; ++i)
        if (v[i] != stored[i]) return true;
    return false;
}

bool doubleChanged(Node *block, int input, float stored) {
    return getInputSignalCell(block, input) && inputDouble(block, input) != stored;
}

// Spreads the light's members into arrays in the order fillLight uses, so that each input is
// compared element by element with what was stored from it.
bool lightInputsChanged(Node *block, const Light &l) {
    const float direction[3] = {l.direction.x, l.direction.y, l.direction.z};
    const float position[3] = {l.position.x, l.position.y, l.position.z};
    const float diffuse[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
    const float specular[4] = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
    const float ambient[4] = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
    const float attenuation[3] = {l.attenuation0, l.attenuation1, l.attenuation2};
    return vectorChanged(block, 5, direction, 3) || vectorChanged(block, 4, position, 3) ||
           vectorChanged(block, 1, diffuse, 4) || vectorChanged(block, 2, specular, 4) ||
           vectorChanged(block, 3, ambient, 4) || doubleChanged(block, 6, l.range) ||
           doubleChanged(block, 7, l.falloff) || doubleChanged(block, 9, l.theta) ||
           doubleChanged(block, 10, l.phi) || vectorChanged(block, 8, attenuation, 3);
}

// The 3D blocks' outputs are objects: no matrix sizing or evaluation follows.
template <int (*Start)(Node *)> int startHook(Node *block, int *answer) {
    *answer = Start(block);
    return int(START_RETURN);
}

} // namespace

int startAnimation3D(Node *block) {
    CAnim3DView *view = animation3DView(block);
    if (!view) return 1;
    // Pointers from the last run are dropped first, since the connections may have changed; the
    // loop then rebuilds the list in input order.
    view->sceneObjects.clear();
    view->trackball.Reset();
    // The old light count is kept before the reset because DisableUnusedLights needs it once all
    // objects are attached.
    int previous = view->lightCount;
    view->lightCount = 0;
    for (int i = 1; i <= int(block->inputs.count); ++i) {
        C3DObject *object = sceneObjectFromSignal(getInputSignalCell(block, i));
        // An input that yields no object, or one whose Attach fails, is left out of the list, and
        // the run still goes on.
        if (object && !failed(object->Attach(view, true))) view->sceneObjects.push_back(object);
    }
    view->DisableUnusedLights(previous);
    return 1;
}

void execAnimation3D(Node *block) {
    if (intermediateStage()) return;
    View3DRecord *rec = animation3DRecord(block);
    if (rec && rec->window) paintAnimation3DView(nullptr, block, nullptr);
}

// Returns null when the block may run and the message otherwise. It is also registered as the
// startRefusal hook, so the check can be asked for apart from the start.
const char *camera3DRefusal(Node *block) {
    if (!camera3DObject(block)) return nullptr;
    const MATRIX *m = inputMatrix(block, 1);
    if (m && matrixRows(m) == 4 && matrixCols(m) == 4) return nullptr;
    return m ? "Wrong view matrix size. Must be 4x4." : "View matrix is not presented";
}

int startCamera3D(Node *block) {
    CCameraObject *cam = camera3DObject(block);
    if (!cam) return 1;
    // Published ahead of the check, so the output holds the object even when the run is refused.
    publish(block, cam);
    if (const char *refusal = camera3DRefusal(block)) return refuseRun(refusal);
    const MATRIX *m = inputMatrix(block, 1);
    // The refusal check has ensured a 4x4 matrix, so m is not null and all 16 elements exist.
    for (int i = 0; i < 16; ++i) cam->viewMatrix[i] = m->elements[i];
    return 1;
}

void execCamera3D(Node *block) {
    if (intermediateStage()) return;
    CCameraObject *cam = camera3DObject(block);
    if (!cam || !cam->view || !cam->view->device) return;
    const MATRIX *m = inputMatrix(block, 1);
    // The size is tested again at each step because takeViewMatrix gets a bare element pointer
    // without a size. The transform is applied only if that call returns true.
    if (m && matrixRows(m) == 4 && matrixCols(m) == 4 && cam->takeViewMatrix(m->elements)) cam->applyViewTransform();
}

// Unconnected inputs pass, as null matrices are skipped. Colours must be exactly 4x1, whereas a
// position or direction may have more than three rows: a 4x1 vector is accepted and inputVector
// takes its first three values.
const char *light3DRefusal(Node *block) {
    if (!light3DObject(block)) return nullptr;
    for (int i = 1; i <= 3; ++i)
        if (const MATRIX *m = inputMatrix(block, i); m && !(matrixRows(m) == 4 && matrixCols(m) == 1))
            return "Wrong light color vector. Must be 4x1.";
    for (int i = 4; i <= 5; ++i)
        if (const MATRIX *m = inputMatrix(block, i); m && !(matrixCols(m) == 1 && matrixRows(m) >= 3))
            return "Wrong coordinate vector. Must be at least 3x1.";
    if (const MATRIX *m = inputMatrix(block, 8); m && !(matrixRows(m) == 3 && matrixCols(m) == 1))
        return "Wrong attenuation vector. Must be 3x1.";
    return nullptr;
}

int startLight3D(Node *block) {
    CLightObject *light = light3DObject(block);
    if (!light) return 1;
    publish(block, light);
    if (const char *refusal = light3DRefusal(block)) return refuseRun(refusal);
    fillLight(block, light->light);
    return 1;
}

void execLight3D(Node *block) {
    if (intermediateStage()) return;
    CLightObject *light = light3DObject(block);
    if (!light || !light->view || !light->view->device) return;
    // Saves the device update when no connected input differs from the stored light.
    if (!lightInputsChanged(block, light->light)) return;
    fillLight(block, light->light);
    light->updateDevice();
}

const char *mesh3DRefusal(Node *block) {
    if (!mesh3DObject(block)) return nullptr;
    const MATRIX *m = inputMatrix(block, 1);
    return m && !(matrixRows(m) == 4 && matrixCols(m) == 4) ? "Wrong transformation matrix size. Must be 4x4."
                                                             : nullptr;
}

int startMesh3D(Node *block) {
    CMeshObject *mesh = mesh3DObject(block);
    if (!mesh) return 1;
    publish(block, mesh);
    mesh->updateForced = true;
    if (const char *refusal = mesh3DRefusal(block)) return refuseRun(refusal);
    // Without a matrix on input 1 the mesh keeps the transformation it already has.
    if (const MATRIX *m = inputMatrix(block, 1))
        for (int i = 0; i < 16; ++i) mesh->transformation[i] = m->elements[i];
    SIGNAL *set = getInputSignalCell(block, 2);
    if (set) mesh->resetAnimationTime();
    // With nothing on input 2 the set is chosen as -1, and the animation time is not reset.
    mesh->selectAnimationSet(set ? signalToInt(set) : -1);
    return 1;
}

void execMesh3D(Node *block) {
    if (intermediateStage()) return;
    CMeshObject *mesh = mesh3DObject(block);
    if (!mesh) return;
    if (const MATRIX *m = inputMatrix(block, 1); m && matrixRows(m) == 4 && matrixCols(m) == 4)
        mesh->applyTransformation(m->elements);
    if (SIGNAL *set = getInputSignalCell(block, 2)) {
        SIM_INFO info{};
        // The simulation time is fetched from the engine here and passed along, so the animation
        // follows simulated time and not the clock.
        tarnisRequest(TRQ_GET_TARNIS_STATE, &info, int(sizeof info));
        mesh->advanceAnimation(signalToInt(set), info.currentTime);
    }
}

int startWorld3D(Node *block) {
    CWorldObject *world = world3DObject(block);
    if (!world) return 1;
    publish(block, world);
    // Comes before the symbol lookups, which use the world's library handle.
    if (!world->loadScene()) {
        stopSimulation(2);
        return 0;
    }
    world->copyData = reinterpret_cast<CopyDataFn>(findDynamicSymbol(world->library, "CopyData"));
    world->renderScene = reinterpret_cast<RenderSceneFn>(findDynamicSymbol(world->library, "RenderScene"));
    if (!world->copyData || !world->renderScene) return refuseRun("Bad version of scenix.so");
    const int n = int(block->inputs.count);
    if (n > 0) {
        bool any = false;
        for (int i = 0; i < world->bindingCount; ++i) any |= world->bindings[size_t(i)] != nullptr;
        // Bindings are rebuilt when all are null or their number differs from the inputs, for
        // example 2 bindings for 3 inputs; the tab types follow from them and are refreshed as
        // well.
        if (!any || world->bindingCount != n) {
            world->buildBindings(n);
            applyWorld3DInputTypes(block);
        }
        std::vector<SIGNAL *> inputs(size_t(n), nullptr);
        for (int i = 0; i < n; ++i) inputs[size_t(i)] = getInputSignalCell(block, i + 1);
        // copyData receives n with two parallel arrays, so it is called only if the rebuilt
        // bindings really number n.
        if (world->bindingCount == n) world->copyData(n, world->bindings.data(), inputs.data());
    }
    return 1;
}

void execWorld3D(Node *block) {
    if (intermediateStage()) return;
    CWorldObject *world = world3DObject(block);
    // copyData is looked up in startWorld3D, so until that has happened a step does nothing.
    if (!world || !world->copyData) return;
    const int n = int(block->inputs.count);
    if (n > 0 && world->bindingCount == n) {
        std::vector<SIGNAL *> inputs(size_t(n), nullptr);
        for (int i = 0; i < n; ++i) inputs[size_t(i)] = getInputSignalCell(block, i + 1);
        world->copyData(n, world->bindings.data(), inputs.data());
    }
    if (world->scene && world->getParam && world->view && world->view->device)
        world->getParam(5, world->scene, world->view->device.get(), nullptr);
}

namespace {

// Answers false for a block that is not a world3D, leaving rows and cols untouched in that case.
bool world3DInputMatrixSize(Node *block, int input, int *rows, int *cols) {
    CWorldObject *world = world3DObject(block);
    return world && world->inputMatrixSize(input, rows, cols);
}

} // namespace

void registerView3DBlocks() {
    registerScene3DBlocks();
    registerPlot3DBlock();
}

void registerScene3DBlocks() {
    installScene3DRecords();
    bindStepFunction("animation3D", execAnimation3D);
    bindStepFunction("camera3D", execCamera3D);
    bindStepFunction("light3D", execLight3D);
    bindStepFunction("mesh3D", execMesh3D);
    bindStepFunction("world3D", execWorld3D);
    matrixSizingSources().inputMatrixSize = world3DInputMatrixSize;
    // One structure is reused for all five kinds, so a member stays set until it is overwritten.
    // That is why startRefusal is put back to null before world3D, which would otherwise get
    // mesh3DRefusal.
    KindRunHooks hooks;
    hooks.start = startHook<startAnimation3D>;
    setKindRunHooks(kKindAnimation3DBlock, hooks);
    hooks.start = startHook<startCamera3D>;
    hooks.startRefusal = camera3DRefusal;
    setKindRunHooks(kKindCamera3DBlock, hooks);
    hooks.start = startHook<startLight3D>;
    hooks.startRefusal = light3DRefusal;
    setKindRunHooks(kKindLight3DBlock, hooks);
    hooks.start = startHook<startMesh3D>;
    hooks.startRefusal = mesh3DRefusal;
    setKindRunHooks(kKindMesh3DBlock, hooks);
    hooks.start = startHook<startWorld3D>;
    hooks.startRefusal = nullptr;
    setKindRunHooks(kKindWorld3DBlock, hooks);
}
