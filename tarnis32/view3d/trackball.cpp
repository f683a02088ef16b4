/*
 * Turns mouse positions into a rotation by projecting them onto a ball centred in the window.
 * SetWindow gives the ball its size, BeginDrag fixes the start point, and each Drag recomputes the
 * rotation from that point. EndDrag makes the result the base of the next drag.
 */
#include "tarnis32/view3d/trackball.h"

#include <algorithm>
#include <cmath>

using namespace gfx3d;

void CTrackball::SetWindow(int w, int h, float factor) {
    width = w;
    height = h;
    radiusFactor = factor;
    centre = {w * 0.5f, h * 0.5f, 0};
}

void CTrackball::Reset() {
    startRotation = currentRotation = Quaternion{0, 0, 0, 1};
    dragging = false;
}

// In a 200 by 100 window with factor 1 the radius is 50, so pixel (125, 50) gives (-0.5, 0, 0.87).
void CTrackball::ScreenToSphere(Vector3 *out, const int *x, const int *y) const {
    float r = radiusFactor * static_cast<float>(std::min(width, height)) * 0.5f;
    if (r == 0) { // no window yet: every point is the centre
        *out = {0, 0, 1};
        return;
    }
    float X = -(static_cast<float>(*x) - centre.x) / r;
    float Y = (static_cast<float>(*y) - centre.y) / r;
    float m = X * X + Y * Y;
    // Points outside the ball are pulled to its rim, which also keeps the square root below real.
    if (m > 1) {
        float s = std::sqrt(m);
        *out = {X / s, Y / s, 0};
    } else {
        *out = {X, Y, std::sqrt(1 - m)};
    }
}

void CTrackball::BeginDrag(const int *x, const int *y) {
    dragging = true;
    ScreenToSphere(&startVector, x, y);
}

void CTrackball::Drag(const int *x, const int *y) {
    if (!dragging) return;
    ScreenToSphere(&currentVector, x, y);
    UpdateRotation();
}

void CTrackball::UpdateRotation() {
    Quaternion step;
    quaternionFromBallPoints(&step, &startVector, &currentVector);
    // Starting from startRotation keeps rounding errors of successive moves from adding up.
    currentRotation = quaternionMultiply(startRotation, step);
}

void CTrackball::EndDrag() {
    dragging = false;
    startRotation = currentRotation;
}

void CTrackball::GetRotationMatrix(Matrix *out) const {
    *out = matrixRotationQuaternion({-currentRotation.x, -currentRotation.y, -currentRotation.z, currentRotation.w});
}

void quaternionFromBallPoints(Quaternion *out, const Vector3 *from, const Vector3 *to) {
    Vector3 c = vec3Cross(*from, *to);
    *out = {c.x, c.y, c.z, vec3Dot(*from, *to)};
}
