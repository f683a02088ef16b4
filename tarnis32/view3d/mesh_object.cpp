/*
 * Keeps a mesh file loaded for a 3D view and draws it where a matrix input puts it. A file, matrix
 * or animation set given before the load is just stored; Attach loads the mesh and applies the
 * stored values. Render works out the world matrices afresh, so a new placement shows at the next
 * draw. Releasing the device objects drops the mesh and marks it for reloading.
 */
#include "tarnis32/view3d/mesh_object.h"

#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/view3d/camera_light_objects.h"
#include "tarnis32/view3d/mesh_textures.h"
#include "tarnis32/view3d/view3d.h"

using namespace gfx3d;

void CMeshObject::setMeshFile(const std::string &file) {
    if (file != meshFile) reloadNeeded = true;
    meshFile = file;
}

namespace {

double runStartTime() {
    SIM_INFO info{};
    getTarnisState(&info, int(sizeof info));
    return info.startTime;
}

} // namespace

HResult CMeshObject::Attach(C3DView *v, bool atRunStart) {
    if (!reloadNeeded && view == v && mesh) return kOk;
    view = v;
    if (!v || !v->device) return kOk;
    if (meshFile.empty()) return kOk;
    std::string error;
    std::string path = expandPathMacros(meshFile.c_str());
    std::unique_ptr<MeshHierarchy> loaded = loadMeshFile(path, &error);
    if (!loaded) {
        if (error != loadError) winMsg("Could not load the mesh file %s", error.c_str()); // once per fault
        loadError = error;
        // The mesh loaded before, if there is one, stays in place after a failure.
        return kFail;
    }
    loadError.clear();
    loadMeshTextures(*loaded, path);
    mesh = std::move(loaded);
    // Playback is measured from the run's start: with a start time of 2, a first advance to 2.5
    // plays 0.5.
    mesh->animationTime = float(runStartTime());
    if (atRunStart) mesh->controller.resetTime();
    // Centred on the origin; the input matrix places it.
    mesh->root->transformation = mesh->root->saved =
        matrixTranslation(-mesh->centre.x, -mesh->centre.y, -mesh->centre.z);
    // applyTransformation skips a matrix equal to the stored one, so the fresh root has to get the
    // stored matrix here.
    mesh->root->placement = matrixFromColumns(transformation);
    animationSetCount = mesh->controller.setCount();
    // Needs animationSetCount from the line above, since the index is checked against it.
    selectAnimationSet(animationSet);
    reloadNeeded = false;
    return kOk;
}

HResult CMeshObject::Render() {
    if (!mesh || !view || !view->device) return kOk;
    computeWorldMatrices(*mesh->root, Matrix{});
    return drawMeshHierarchy(*view->device, *mesh, &palette);
}

HResult CMeshObject::InvalidateDeviceObjects() {
    updateForced = true;
    return kOk;
}

HResult CMeshObject::RestoreDeviceObjects() {
    updateForced = true;
    return kOk;
}

HResult CMeshObject::ReleaseDeviceObjects() {
    mesh.reset();
    reloadNeeded = true;
    return kOk;
}

void CMeshObject::applyTransformation(const double *elements) {
    if (!view) return;
    bool same = true;
    for (int i = 0; i < 16; ++i) same = same && transformation[i] == elements[i];
    if (same && !updateForced) return;
    for (int i = 0; i < 16; ++i) transformation[i] = elements[i];
    if (mesh) mesh->root->placement = matrixFromColumns(transformation);
    updateForced = false;
}

void CMeshObject::selectAnimationSet(int index) {
    animationSet = index;
    if (!mesh) return;
    animationDisabled = !(index >= 0 && index < animationSetCount);
    if (!animationDisabled) mesh->controller.setTrackAnimationSet(index);
}

void CMeshObject::advanceAnimation(int index, double t) {
    if (!mesh) return;
    if (index != animationSet) selectAnimationSet(index);
    if (animationDisabled) return;
    double delta = t - mesh->animationTime;
    // A time before the last one plays nothing but becomes the new base: after 5, a call with 3
    // advances 0 and the next with 3.5 advances 0.5.
    mesh->controller.advanceTime(delta > 0 ? delta : 0);
    mesh->animationTime = float(t);
}

void CMeshObject::resetAnimationTime() {
    if (mesh) mesh->controller.resetTime();
}
