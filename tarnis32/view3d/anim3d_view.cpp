/*
 * Draws a list of scene objects on a device and turns mouse input into a scene rotation and a
 * scene translation, which are passed to the objects after each change. The objects are not owned:
 * a set of live views lets an object be taken out of the lists, and a view that goes away clears
 * the objects' pointers back to it. BuildScene attaches the objects first, which is when lights
 * count themselves in lightCount, and then RestoreDeviceObjects sets the render states and enables
 * that many lights. Painting enters through paintAnimation3DView, which recovers a lost device
 * before it presents or prints.
 */
#include "tarnis32/view3d/anim3d_view.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using namespace gfx3d;

void (*CAnim3DView::paintView)(Node *block) = nullptr;

int colorComponentByte(float c) {
    if (c >= 1) return 255;
    // Written as a negation so that NaN, which fails each comparison, also gives 0 and never
    // reaches the cast.
    if (!(c > 0)) return 0;
    // Adding a half rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<int>(c * 255 + 0.5f);
}

uint32_t backgroundClearColor(const ColorValue &c) {
    return packColor(colorComponentByte(c.a), colorComponentByte(c.r), colorComponentByte(c.g),
                     colorComponentByte(c.b));
}

namespace {

// A static inside a function is built on first use, so a view constructed during static
// initialisation already finds the set.
std::unordered_set<CAnim3DView *> &liveViews() {
    static std::unordered_set<CAnim3DView *> views;
    return views;
}

} // namespace

CAnim3DView::CAnim3DView() { liveViews().insert(this); }

// An object can have been attached to another view since it was listed here, so only pointers that
// still lead to this view are cleared.
CAnim3DView::~CAnim3DView() {
    liveViews().erase(this);
    for (C3DObject *object : sceneObjects)
        if (object->view == this) object->view = nullptr;
}

// Erasing shifts the later entries of a list, so this must not run while a view is walking its
// sceneObjects.
void forgetSceneObjectInViews(C3DObject *object) {
    for (CAnim3DView *view : liveViews()) std::erase(view->sceneObjects, object);
}

HResult CAnim3DView::RestoreDeviceObjects() {
    if (!device) return kFail;
    // derivedWord becomes 1 when the device refuses to leave software vertex processing.
    derivedWord = failed(device->setSoftwareVertexProcessing(false)) ? 1 : 0;
    trackball.SetWindow(presentParameters.backBufferWidth, presentParameters.backBufferHeight, 0.85f);
    device->setRenderState(kRsDitherEnable, 1);
    device->setRenderState(kRsZEnable, 1);
    device->setRenderState(kRsSpecularEnable, 1);
    device->setRenderState(kRsNormalizeNormals, 1);
    device->setRenderState(kRsAmbient, 0xFFFFFFFF);
    device->setNPatchMode(0);
    device->setRenderState(kRsCullMode, kCullNone);
    device->setRenderState(kRsLighting, lightCount > 0 ? 1 : 0);
    device->setSamplerState(0, kSampMagFilter, kTexFilterLinear);
    device->setSamplerState(0, kSampMinFilter, kTexFilterLinear);
    device->setRenderState(kRsFillMode, kFillSolid);
    bool refused = false;
    // One refused light does not keep the others from being enabled, but it does fail the whole
    // call before the scene objects are restored.
    for (int i = 0; i < lightCount; ++i)
        if (failed(device->lightEnable(i, true))) refused = true;
    if (refused) return kFail;
    for (C3DObject *object : sceneObjects) object->RestoreDeviceObjects();
    return kOk;
}

// The objects let go of what they hold while the device still exists, and only then is it dropped.
// With lightCount back at 0, lights attached to the next device are numbered from 0 again.
HResult CAnim3DView::ReleaseDevice() {
    if (device) InvalidateDeviceObjects();
    for (C3DObject *object : sceneObjects) object->ReleaseDeviceObjects();
    lightCount = 0;
    device.reset();
    return kOk;
}

HResult CAnim3DView::BuildScene(Node *block) {
    View3DRecord *rec = view3DRecord(block);
    // Only a record marked as suspended skips attaching; a block without a record is attached as
    // well.
    if (!rec || !(rec->state & kView3DSuspended)) {
        View3DPlatform &p = view3DPlatform();
        if (p.setWaitCursor) p.setWaitCursor(true);
        for (C3DObject *object : sceneObjects) object->Attach(this, false);
        if (p.setWaitCursor) p.setWaitCursor(false);
    }
    return RestoreDeviceObjects();
}

void CAnim3DView::ResizeView() {
    RECT r{};
    getViewScreenRect(window, &r);
    trackball.SetWindow(r.right - r.left, r.bottom - r.top, 0.85f);
}

void CAnim3DView::Redraw(Node *block) {
    if (paintView) paintView(block);
}

HResult CAnim3DView::InvalidateDeviceObjects() {
    for (C3DObject *object : sceneObjects) object->InvalidateDeviceObjects();
    // RestoreDeviceObjects sizes the trackball from these two values, so they have to be filled in
    // again before it runs.
    presentParameters.backBufferWidth = 0;
    presentParameters.backBufferHeight = 0;
    return kOk;
}

HResult CAnim3DView::InitDeviceObjects() { return kOk; }

// Needs a device. The result is that of the clear alone; what the objects' Render calls return is
// dropped.
HResult CAnim3DView::DrawScene() {
    HResult hr = device->clear(kClearTarget | kClearZBuffer, backgroundClearColor(backgroundColor), 1.0f, 0);
    for (C3DObject *object : sceneObjects) object->Render();
    return hr;
}

void CAnim3DView::ApplyViewMatricesToObjects() {
    for (C3DObject *object : sceneObjects) object->ApplyViewMatrices(&sceneRotation, &sceneTranslation);
}

void CAnim3DView::ResetSceneMatrices() {
    sceneRotation = matrixIdentity();
    sceneTranslation = matrixIdentity();
    ApplyViewMatricesToObjects();
}

float CAnim3DView::ViewDistance() const {
    Matrix view;
    if (!device || failed(device->getTransform(TransformKind::View, &view))) return 1;
    // The last row of the view matrix is its translation, and a rotation does not change its
    // length: a row of (0, 3, 4) gives a distance of 5.
    float d = vec3Length({view.m[3][0], view.m[3][1], view.m[3][2]});
    // Mouse moves are scaled by this distance, so a 0 would leave panning and zooming without
    // effect.
    return d == 0 ? 1 : d;
}

void CAnim3DView::DisableUnusedLights(int previousLightCount) {
    if (!device) return;
    // When the count falls from 3 to 1, the lights at indices 1 and 2 are turned off.
    for (int i = lightCount; i < previousLightCount; ++i) device->lightEnable(i, false);
    device->setRenderState(kRsLighting, lightCount > 0 ? 1 : 0);
}

// The objects are not told about the new matrices; ApplyViewMatricesToObjects has to follow for
// the change to reach the device.
void CAnim3DView::CopySettings(const CAnim3DView &source) {
    backgroundColor = source.backgroundColor;
    sceneRotation = source.sceneRotation;
    sceneTranslation = source.sceneTranslation;
}

void CAnim3DView::MouseMove(const View3DPoint *point, unsigned keys) {
    if (keys & kMkLButton) {
        trackball.Drag(&point->x, &point->y);
        if (!sceneObjects.empty()) {
            Matrix rotation;
            trackball.GetRotationMatrix(&rotation);
            sceneRotation = matrixMultiply(rotation, sceneRotation);
            ApplyViewMatricesToObjects();
        }
        // The drag starts afresh at the current point, so the next move yields only its own small
        // rotation. Without this, the rotation since the button went down would be multiplied in
        // again on each move.
        trackball.EndDrag();
        trackball.Reset();
        trackball.BeginDrag(&point->x, &point->y);
        return;
    }
    float x = static_cast<float>(point->x), y = static_cast<float>(point->y);
    float w = static_cast<float>(windowRect.right - windowRect.left);
    float h = static_cast<float>(windowRect.bottom - windowRect.top);
    // The right button alone pans; the middle button, or the right one with Shift, moves in depth.
    // Panning wins when both would apply.
    bool pan = (keys & kMkRButton) && !(keys & kMkShift);
    bool depth = !pan && ((keys & kMkMButton) || (keys & kMkRButton));
    if ((pan || depth) && !sceneObjects.empty() && w > 0 && h > 0) {
        float s = ViewDistance();
        // Shifts grow with the camera distance, so a drag feels alike near and far: 100 pixels in
        // a window 400 wide at distance 4 pan by 2 * 4 * 100 / 400 = 2. Screen y grows downwards,
        // hence dragY - y.
        Matrix t = pan ? matrixTranslation(2 * s * (x - dragX) / w, 2 * s * (dragY - y) / h, 0)
                       : matrixTranslation(0, 0, 5 * s * (dragY - y) / h);
        sceneTranslation = matrixMultiply(sceneTranslation, t);
        ApplyViewMatricesToObjects();
    }
    // Also kept up to date while no button is down, so a pan starts from the last pointer position
    // instead of jumping.
    dragX = x;
    dragY = y;
}

void CAnim3DView::MouseWheel(int delta) {
    if (sceneObjects.empty()) return;
    float s = ViewDistance();
    // The cast reads the low word as signed, so 0xFF88 counts as -120. A delta of 120 moves the
    // scene by a tenth of the camera distance.
    Matrix t = matrixTranslation(0, 0, s * static_cast<int16_t>(delta) / 1200.0f);
    sceneTranslation = matrixMultiply(sceneTranslation, t);
    ApplyViewMatricesToObjects();
}

void paintAnimation3DView(void *target, Node *block, const RECT *rect) {
    View3DRecord *rec = view3DRecord(block);
    if (!rec || !rec->view) return;
    if (!(rec->state & kView3DOpen) || (rec->state & kView3DSuspended)) return;
    C3DView *view = rec->view;
    if (view->device) {
        bool lost = failed(view->device->testCooperativeLevel());
        view->forceReset = lost;
        if (lost) rec->state |= kView3DDeviceLost;
    }
    // While the window is being sized the flag stays set, and the recovery is left to a later
    // paint.
    if ((rec->state & kView3DDeviceLost) && !(rec->state & kView3DSizing)) {
        if (failed(view->SetUpDevice(rec->window))) return; // the next paint tries again
        rec->state &= ~kView3DDeviceLost;
    }
    View3DPlatform &p = view3DPlatform();
    // A target alone does not mean printing; the platform has to confirm it, otherwise the view is
    // presented in its window.
    bool printing = target && p.isPrinting && p.isPrinting();
    if (!printing) {
        view->RenderAndPresent(rec->window);
        return;
    }
    if (view->device && p.printScene) p.printScene(view, target, rect);
}
