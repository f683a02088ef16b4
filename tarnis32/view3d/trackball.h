// The virtual trackball that turns mouse drags in window pixels into
// rotations.
#pragma once

#include "platform/gfx3d/math3d.h"

struct CTrackball {
    gfx3d::Vector3 centre;        // half the window width and height, z = 0
    gfx3d::Vector3 startVector;   // sphere point where the drag began
    gfx3d::Vector3 currentVector;
    gfx3d::Quaternion startRotation;
    gfx3d::Quaternion currentRotation;
    int width = 0, height = 0;
    float radiusFactor = 0;
    bool dragging = false;

    CTrackball() { Reset(); }
    void SetWindow(int width, int height, float radiusFactor);
    void BeginDrag(const int *x, const int *y);
    void Drag(const int *x, const int *y);
    void EndDrag();
    void Reset();
    // The rotation since the drag began (the conjugate of the current one).
    void GetRotationMatrix(gfx3d::Matrix *out) const;
    void ScreenToSphere(gfx3d::Vector3 *out, const int *x, const int *y) const;
    void UpdateRotation();
};

// The rotation from one ball point to another; it turns by twice the angle
// between them.
void quaternionFromBallPoints(gfx3d::Quaternion *out, const gfx3d::Vector3 *from, const gfx3d::Vector3 *to);
