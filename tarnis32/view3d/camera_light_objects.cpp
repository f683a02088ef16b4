/*
 * Puts the camera and the lights of a scene on the device. The camera derives its projection from
 * its settings and the window size, and its view transform from its own matrix and the scene
 * matrices of the animation view; it sends both when attached or restored, and the view transform
 * again when the scene matrices change. A light takes its index from the view's lightCount when
 * attached and keeps it for later restores and updates. Without a device, the settings just stay
 * in the objects until a later attach or restore.
 */
#include "tarnis32/view3d/camera_light_objects.h"

#include "tarnis32/view3d/anim3d_view.h"

using namespace gfx3d;

Matrix matrixFromColumns(const double *e) {
    Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(e[c * 4 + r]);
    return m;
}

Matrix cameraViewTransform(const Matrix &v, const Matrix &sceneRotation, const Matrix &sceneTranslation) {
    Matrix t = matrixTranslation(v.m[3][0], v.m[3][1], v.m[3][2]);
    Matrix rotation = v;
    // Cleared before the transpose, which would otherwise carry the translation into the last
    // column, where an affine matrix of row vectors needs 0, 0, 0, 1.
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
    return matrixMultiply(matrixMultiply(matrixTranspose(matrixMultiply(sceneRotation, rotation)), t),
                          sceneTranslation);
}

CCameraObject::CCameraObject() = default;

Matrix CCameraObject::projectionMatrix() const {
    switch (projectionType) {
    case kProjectionPerspective: return matrixPerspectiveLH(width, height, zNear, zFar);
    case kProjectionPerspectiveOffCenter: return matrixPerspectiveOffCenterLH(minX, maxX, minY, maxY, zNear, zFar);
    case kProjectionOrtho: return matrixOrthoLH(width, height, zNear, zFar);
    case kProjectionOrthoOffCenter: return matrixOrthoOffCenterLH(minX, maxX, minY, maxY, zNear, zFar);
    // An unknown projection type also ends here, with the field of view projection.
    default: return matrixPerspectiveFovLH(fieldOfView, aspect, zNear, zFar);
    }
}

HResult CCameraObject::Attach(C3DView *v, bool) {
    // Kept even when there is no device yet, because RestoreDeviceObjects attaches again to this
    // stored view.
    view = v;
    if (!v || !v->device) return kOk;
    float w = static_cast<float>(v->windowRect.right - v->windowRect.left);
    float h = static_cast<float>(v->windowRect.bottom - v->windowRect.top);
    if (w > 0 && h > 0) { // a window without area keeps the last size
        width = w;
        height = h;
        aspect = w / h;
    }
    // Worked out after width, height and aspect have followed the window, since the projection
    // depends on them.
    projection = projectionMatrix();
    HResult hr = v->device->setTransform(TransformKind::Projection, projection);
    if (!failed(hr)) applyViewTransform();
    return hr;
}

HResult CCameraObject::RestoreDeviceObjects() { return Attach(view, false); }

void CCameraObject::applyViewTransform() {
    auto *anim = dynamic_cast<CAnim3DView *>(view);
    if (!view || !view->device) return;
    Matrix identity;
    const Matrix &rotation = anim ? anim->sceneRotation : identity;
    const Matrix &translation = anim ? anim->sceneTranslation : identity;
    view->device->setTransform(TransformKind::View,
                               cameraViewTransform(matrixFromColumns(viewMatrix), rotation, translation));
}

// The arguments are not needed: applyViewTransform reads the same two matrices from the view.
void CCameraObject::ApplyViewMatrices(const Matrix *, const Matrix *) { applyViewTransform(); }

bool CCameraObject::takeViewMatrix(const double *elements) {
    bool changed = false;
    for (int i = 0; i < 16; ++i)
        if (viewMatrix[i] != elements[i]) {
            viewMatrix[i] = elements[i];
            changed = true;
        }
    return changed;
}

LightType lightTypeForSetting(int setting) {
    switch (setting) {
    case kLightSettingPoint: return LightType::Point;
    case kLightSettingSpot: return LightType::Spot;
    default: return LightType::Directional;
    }
}

void CLightObject::setTypeSetting(int setting) {
    // An unknown setting is stored as directional too, so that typeSetting and light.type cannot
    // disagree.
    typeSetting = setting >= 0 && setting <= 2 ? setting : kLightSettingDirectional;
    light.type = lightTypeForSetting(typeSetting);
}

HResult CLightObject::Attach(C3DView *v, bool) {
    view = v;
    auto *anim = dynamic_cast<CAnim3DView *>(v);
    if (!v || !v->device || !anim) return kOk;
    // The first light gets index 0, the second 1. The count rises even when enabling fails, so an
    // index is not handed out twice.
    lightIndex = anim->lightCount;
    v->device->setLight(lightIndex, light);
    HResult hr = v->device->lightEnable(lightIndex, true);
    ++anim->lightCount;
    return hr;
}

// Reuses the index from Attach; attaching again would take a new index and count the light twice.
HResult CLightObject::RestoreDeviceObjects() {
    if (!view || !view->device) return kOk;
    view->device->setLight(lightIndex, light);
    return view->device->lightEnable(lightIndex, true);
}

HResult CLightObject::updateDevice() {
    if (!view || !view->device) return kOk;
    return view->device->setLight(lightIndex, light);
}
