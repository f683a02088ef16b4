// The scene objects the 3D source blocks publish on their outputs, and the
// check a consumer makes before it takes a connector value as one.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "tnuser.h"

class C3DView;

class C3DObject {
public:
    C3DObject();
    virtual ~C3DObject();
    C3DObject(const C3DObject &) = delete;
    C3DObject &operator=(const C3DObject &) = delete;

    // Binds to the view and its device; with no device yet it only keeps
    // the view. atRunStart: the animation block attaches at simulation start.
    virtual gfx3d::HResult Attach(C3DView *view, bool atRunStart) = 0;
    virtual gfx3d::HResult Render() = 0;
    virtual gfx3d::HResult InvalidateDeviceObjects() = 0;
    virtual gfx3d::HResult RestoreDeviceObjects() = 0;
    virtual gfx3d::HResult ReleaseDeviceObjects() = 0;
    virtual void ApplyViewMatrices(const gfx3d::Matrix *sceneRotation, const gfx3d::Matrix *sceneTranslation) = 0;

    C3DObject *self;           // this object's own address
    bool updateForced = false; // the next input comparison counts as changed
    C3DView *view = nullptr;
};

// True when the pointer is a scene object alive now. The pointer is only
// compared, never followed, so any value wired in is safe to test.
bool isLiveSceneObject(const void *pointer);
// The scene object a connector value carries, or null for any other value.
C3DObject *sceneObjectFromSignal(const SIGNAL *signal);
