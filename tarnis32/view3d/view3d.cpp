/*
 * Turns a block's open, close and mouse calls into work on its C3DView, and takes that view's
 * device through creation, reset and drawing. The block entry points look up the node's
 * View3DRecord and return quietly when it has no record or no view. Opening goes through
 * SetUpDevice to PrepareDevice, which measures the window, creates or resets the device and calls
 * the derived class's hooks around that step. The views share one object and one count: opening
 * the first view creates the object, and it is released when the count is back at zero. The state
 * bits decide whether a view is counted and whether it listens to the mouse.
 */
#include "tarnis32/view3d/view3d.h"

#include "tarnis32/model/node.h"

using namespace gfx3d;

namespace {

constexpr int kKindPlot3D = 106;
constexpr int kKindAnimation3D = 129;
constexpr uint32_t kMixedVertexProcessing = 0x80;
constexpr int kDeviceHardware = 1;

// Clears the preparing flag on every return.
struct PreparingScope {
    // Refers to the view's own member, so the view has to outlive the scope.
    bool &flag;
    explicit PreparingScope(bool &f) : flag(f) { flag = true; }
    ~PreparingScope() { flag = false; }
};

void showMessage(const char *text) {
    if (view3DPlatform().showMessage) view3DPlatform().showMessage(text);
}

} // namespace

void *sharedDirect3D = nullptr;
int open3DViewCount = 0;

View3DPlatform &view3DPlatform() {
    static View3DPlatform platform;
    return platform;
}

bool createDirect3D() {
    View3DPlatform &p = view3DPlatform();
    if (!p.createShared || !p.createShared()) {
        showMessage("Could not create a Direct3D object");
        return false;
    }
    sharedDirect3D = &open3DViewCount; // any non-null token: the platform keeps the object
    return true;
}

void releaseDirect3D() {
    // The token doubles as a guard: a second release finds it null and does not call the platform
    // again.
    if (!sharedDirect3D) return;
    if (view3DPlatform().releaseShared) view3DPlatform().releaseShared();
    sharedDirect3D = nullptr;
}

// False means a null rect and nothing else. Without a window, or when the query fails, the result
// is true with an empty rectangle, so callers have to check the size themselves.
bool getViewScreenRect(TnWindow window, RECT *rect) {
    if (!rect) return false;
    View3DPlatform &p = view3DPlatform();
    if (!window || !p.getClientRect || !p.getClientRect(window, rect)) *rect = RECT{0, 0, 0, 0};
    return true;
}

// The kind is tested before the cast because typeRecord carries no type of its own; a node of
// another kind gives null.
View3DRecord *view3DRecord(Node *node) {
    if (!node || (node->kind != kKindPlot3D && node->kind != kKindAnimation3D)) return nullptr;
    return static_cast<View3DRecord *>(node->typeRecord);
}

C3DView::C3DView() = default;
C3DView::~C3DView() = default;

HResult C3DView::SetUpDevice(TnWindow w) {
    HResult hr = PrepareDevice(w, nullptr);
    // PrepareDevice stores the window itself once past its guards. This assignment matters for a
    // call made during another preparation, which returns kOk before storing anything.
    if (!failed(hr)) window = w;
    return hr;
}

HResult C3DView::PrepareDevice(TnWindow w, TnWindow) {
    // A reset in the middle of a frame would change the device under DrawScene, so the call fails
    // and leaves the view as it was.
    if (rendering) return kFail;
    // The hooks called below may lead back here; such a nested call reports success and leaves the
    // work to the outer one.
    if (preparing) return kOk;
    PreparingScope scope(preparing);
    window = w;
    getViewScreenRect(w, &windowRect);
    int width = windowRect.right - windowRect.left;
    int height = windowRect.bottom - windowRect.top;
    // An empty rectangle becomes a 1 by 1 back buffer. As measured sizes are therefore at least 1,
    // a stored size of 0 by 0 differs from each of them and leads to a reset.
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    if (width == presentParameters.backBufferWidth && height == presentParameters.backBufferHeight && !forceReset)
        return kOk;
    presentParameters.backBufferWidth = width;
    presentParameters.backBufferHeight = height;
    // The request is used up before the reset is tried. After a failed reset it is the zeroed
    // size, not this flag, that brings the next call back here.
    forceReset = false;
    if (device) {
        if (w && w != presentParameters.deviceWindow && view3DPlatform().retargetDevice) {
            view3DPlatform().retargetDevice(device.get(), w);
            presentParameters.deviceWindow = w;
        }
        // Invalidation comes before the reset and restoration after it, so the derived class can
        // let go of what depends on the old back buffer and make it again at the new size.
        InvalidateDeviceObjects();
        // The reset takes the measured size, and the parameters keep it
        // (invalidation may have cleared them).
        presentParameters.backBufferWidth = width;
        presentParameters.backBufferHeight = height;
        if (HResult hr = device->reset(width, height); failed(hr)) {
            presentParameters.backBufferWidth = presentParameters.backBufferHeight = 0; // retried next time
            return hr;
        }
        return RestoreDeviceObjects();
    }
    presentParameters.deviceWindow = w;
    presentParameters.windowed = true;
    presentParameters.autoDepthStencil = true;
    // One kind of device here: OpenGL with its own vertex processing.
    View3DPlatform &p = view3DPlatform();
    std::unique_ptr<Device3D> made = p.createDevice ? p.createDevice(w, width, height) : nullptr;
    if (!made) return kFail;
    device = std::move(made);
    deviceType = kDeviceHardware;
    behaviorFlags = kMixedVertexProcessing;
    if (HResult hr = InitDeviceObjects(); failed(hr)) return hr;
    // The hook may have released the device while reporting success; without this test the restore
    // step would run with no device.
    if (!device) return kDeviceLost;
    return RestoreDeviceObjects();
}

HResult C3DView::RenderAndPresent(TnWindow) {
    // A missing device or a nested draw counts as success with nothing drawn, so callers can't
    // take kOk as proof of a new frame.
    if (!device || rendering) return kOk;
    if (HResult hr = device->beginScene(); failed(hr)) return hr;
    // While this is set PrepareDevice refuses to run and a nested RenderAndPresent returns at
    // once.
    rendering = true;
    HResult drawn = DrawScene();
    rendering = false;
    // Ends the scene even when drawing failed, to match beginScene. A failed frame is not
    // presented, and its error goes to the caller.
    device->endScene();
    if (failed(drawn)) return drawn;
    device->present();
    return kOk;
}

void open3DView(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view) return;
    if (open3DViewCount == 0 || !sharedDirect3D) {
        if (!createDirect3D()) {
            rec->state &= ~kView3DOpen;
            return;
        }
    }
    bool counted = false;
    // close3DView leaves a suspended view in the count, so reopening it must not add it again:
    // with two views counted and one of them suspended, the count stays 2.
    if (!(rec->state & kView3DSuspended)) {
        ++open3DViewCount;
        counted = true;
    }
    rec->state &= ~kView3DClosed;
    if (failed(rec->view->SetUpDevice(rec->window))) {
        showMessage("Could not set up 3D view");
        rec->state &= ~kView3DOpen;
        // Takes back just what this call added; a view that came in suspended keeps its earlier
        // place in the count.
        if (counted) --open3DViewCount;
        if (open3DViewCount == 0) releaseDirect3D();
        return;
    }
    if (rec->caption && *rec->caption && view3DPlatform().setWindowText)
        view3DPlatform().setWindowText(rec->window, rec->caption);
    rec->view->BuildScene(node);
    // Set after BuildScene, so during a first opening the mouse functions, which test this bit,
    // ignore input for a scene that is still being built.
    rec->state |= kView3DOpen;
    rec->state &= ~kView3DSuspended;
}

void close3DView(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view) return;
    if (rec->state & kView3DClosed) return;
    C3DView *view = rec->view;
    // A suspended view gives up its window and its device-dependent objects but keeps the device
    // and its place in the count, so the shared object stays alive for the reopening.
    if (rec->state & kView3DSuspended) {
        view->InvalidateDeviceObjects();
        view->window = nullptr;
        return;
    }
    // The device is tested before ReleaseDevice, which may drop it.
    if (view->device) --open3DViewCount;
    view->ReleaseDevice();
    rec->state |= kView3DClosed;
    if (open3DViewCount <= 0) {
        open3DViewCount = 0;
        releaseDirect3D();
    }
}

void mouseDown3DView(Node *node, const View3DPoint *point) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    rec->state |= kView3DDragging;
    // The point is used without a null test, so the caller must pass one; startDrag3DView relies
    // on the same.
    rec->view->trackball.BeginDrag(&point->x, &point->y);
    rec->view->Redraw(node);
}

void mouseUp3DView(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    rec->state &= ~kView3DDragging;
    // Runs for both kinds of drag, as startDrag3DView sets the same dragging bit without touching
    // the trackball.
    rec->view->trackball.EndDrag();
    rec->view->Redraw(node);
}

void startDrag3DView(Node *node, const View3DPoint *point) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    rec->state |= kView3DDragging;
    rec->view->dragX = static_cast<float>(point->x);
    rec->view->dragY = static_cast<float>(point->y);
    rec->view->Redraw(node);
}

void mouseMove3DView(Node *node, const View3DPoint *point, unsigned keyState) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    // Moves are passed on whether or not the dragging bit is set; the derived view decides from
    // keyState what a move means.
    rec->view->MouseMove(point, keyState);
    rec->view->Redraw(node);
}

void mouseWheel3DView(Node *node, int delta) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    rec->view->MouseWheel(delta);
    rec->view->Redraw(node);
}
