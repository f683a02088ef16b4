// The view of an animation3D block: the scene objects arriving on its
// inputs drawn over a background colour, with mouse navigation moving two
// scene matrices.
#pragma once

#include "tarnis32/view3d/scene_object.h"
#include "tarnis32/view3d/view3d.h"

#include <vector>

class CAnim3DView : public C3DView {
public:
    CAnim3DView();
    ~CAnim3DView() override;

    gfx3d::HResult RestoreDeviceObjects() override;
    gfx3d::HResult ReleaseDevice() override;
    gfx3d::HResult BuildScene(Node *block) override;
    void ResizeView() override;
    void Redraw(Node *block) override;
    void MouseMove(const View3DPoint *point, unsigned keyState) override;
    void MouseWheel(int delta) override;
    gfx3d::HResult InvalidateDeviceObjects() override;
    gfx3d::HResult InitDeviceObjects() override;
    gfx3d::HResult DrawScene() override;

    void ApplyViewMatricesToObjects();
    void ResetSceneMatrices();
    // The camera's distance from the origin (1 when it is there).
    float ViewDistance() const;
    // Turns off the lights from lightCount up to the previous count and
    // puts lighting on only when a light is in use.
    void DisableUnusedLights(int previousLightCount);
    void CopySettings(const CAnim3DView &source);
    // Set when the device keeps to software vertex processing.
    bool softwareVertexProcessing() const { return derivedWord != 0; }

    std::vector<C3DObject *> sceneObjects; // in input order, not owned
    gfx3d::ColorValue backgroundColor;
    int lightCount = 0;
    gfx3d::Matrix sceneTranslation;
    gfx3d::Matrix sceneRotation;
    // Paints the block's view (the animation block installs it).
    static void (*paintView)(Node *block);
};

// Takes a scene object that goes out of every view's list, so that no view
// draws it after its block is gone.
void forgetSceneObjectInViews(C3DObject *object);

// A colour component as a byte: 255 at 1 and above, 0 at 0 and below.
int colorComponentByte(float c);
uint32_t backgroundClearColor(const gfx3d::ColorValue &color);

// Paints the animation block's view: recovers a lost device first, then
// draws and presents. With a target (printing), the platform renders the
// scene into an image and draws it into the rectangle.
void paintAnimation3DView(void *target, Node *block, const RECT *rect);
