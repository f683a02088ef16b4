// The scene objects of the camera3D and light3D blocks.
#pragma once

#include "tarnis32/view3d/scene_object.h"

// Projection types of the camera.
enum CameraProjection : int {
    kProjectionFov = 0,
    kProjectionPerspective = 1,
    kProjectionPerspectiveOffCenter = 2,
    kProjectionOrtho = 3,
    kProjectionOrthoOffCenter = 4,
};

class CCameraObject : public C3DObject {
public:
    CCameraObject();

    gfx3d::HResult Attach(C3DView *view, bool atRunStart) override;
    gfx3d::HResult Render() override { return gfx3d::kOk; }
    gfx3d::HResult InvalidateDeviceObjects() override { return gfx3d::kOk; }
    gfx3d::HResult RestoreDeviceObjects() override;
    gfx3d::HResult ReleaseDeviceObjects() override { return gfx3d::kOk; }
    void ApplyViewMatrices(const gfx3d::Matrix *sceneRotation, const gfx3d::Matrix *sceneTranslation) override;

    // The projection the settings give.
    gfx3d::Matrix projectionMatrix() const;
    // Sets the view transform from the view matrix and the scene matrices.
    void applyViewTransform();
    // Takes a new view matrix (16 doubles column by column); true when it differed.
    bool takeViewMatrix(const double *elements);

    float width = 168, height = 117;
    float minX = -84, maxX = 84, minY = -58.5f, maxY = 58.5f;
    float fieldOfView = 0.785398f;
    float aspect = 168.0f / 117.0f;
    int projectionType = kProjectionFov;
    float zNear = 0.1f, zFar = 1000;
    double viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column by column
    gfx3d::Matrix projection;
};

// The camera's view transform: transpose(S_R x V_R) x T x S_T, with T the
// translation row of V and V_R its rotation part.
gfx3d::Matrix cameraViewTransform(const gfx3d::Matrix &v, const gfx3d::Matrix &sceneRotation,
                                  const gfx3d::Matrix &sceneTranslation);
// A matrix of 16 doubles stored column by column, as the matrix it draws.
gfx3d::Matrix matrixFromColumns(const double *elements);

// Light type settings and the light types they give.
enum LightSetting : int { kLightSettingDirectional = 0, kLightSettingPoint = 1, kLightSettingSpot = 2 };
gfx3d::LightType lightTypeForSetting(int setting);

class CLightObject : public C3DObject {
public:
    CLightObject() { setTypeSetting(kLightSettingDirectional); }

    gfx3d::HResult Attach(C3DView *view, bool atRunStart) override;
    gfx3d::HResult Render() override { return gfx3d::kOk; }
    gfx3d::HResult InvalidateDeviceObjects() override { return gfx3d::kOk; }
    gfx3d::HResult RestoreDeviceObjects() override;
    gfx3d::HResult ReleaseDeviceObjects() override { return gfx3d::kOk; }
    void ApplyViewMatrices(const gfx3d::Matrix *, const gfx3d::Matrix *) override {}

    // The setting and the light's type change together.
    void setTypeSetting(int setting);
    // Sends the light to the device again at its index.
    gfx3d::HResult updateDevice();

    int typeSetting = kLightSettingDirectional;
    gfx3d::Light light;
    int lightIndex = 0;
};
