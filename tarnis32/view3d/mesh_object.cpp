#include "tarnis32/view3d/mesh_object.h"

#include "tarnis32/model/path_macros.h"
#include "tarnis32/view3d/camera_light_objects.h"
#include "tarnis32/view3d/view3d.h"

using namespace gfx3d;

void CMeshObject::setMeshFile(const std::string &file) {
    if (file != meshFile) reloadNeeded = true;
    meshFile = file;
}

HResult CMeshObject::Attach(C3DView *v, bool) {
    if (!reloadNeeded && view == v && mesh) return kOk;
    view = v;
    if (!v || !v->device) return kOk;
    if (meshFile.empty()) return kOk;
    std::string error;
    std::unique_ptr<MeshHierarchy> loaded = loadMeshFile(expandPathMacros(meshFile.c_str()), &error);
    if (!loaded) {
        if (error != loadError) winMsg("Could not load the mesh file %s", error.c_str()); // once per fault
        loadError = error;
        return kFail;
    }
    loadError.clear();
    mesh = std::move(loaded);
    // Centred on the origin; the input matrix places it.
    mesh->root->transformation = mesh->root->saved =
        matrixTranslation(-mesh->centre.x, -mesh->centre.y, -mesh->centre.z);
    mesh->root->placement = matrixFromColumns(transformation);
    animationSetCount = mesh->animationSets;
    selectAnimationSet(animationSet);
    reloadNeeded = false;
    return kOk;
}

HResult CMeshObject::Render() {
    if (!mesh || !view || !view->device) return kOk;
    computeWorldMatrices(*mesh->root, Matrix{});
    return drawMeshHierarchy(*view->device, *mesh);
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
    if (mesh) animationDisabled = !(index >= 0 && index < animationSetCount);
}
