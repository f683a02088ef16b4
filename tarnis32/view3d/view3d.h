// The 3D view of the plot3D and animation3D blocks: the record both share,
// the abstract view with its device set-up, reset and drawing, and the
// block-level entry points the block window calls.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/view3d/trackball.h"
#include "tnuser.h"

#include <cstdint>
#include <memory>

class C3DView;

// View3DRecord state bits.
enum : uint8_t {
    kView3DOpen = 0x01,
    kView3DDeviceLost = 0x02,
    kView3DSizing = 0x04,   // the block window carries out a resizing command
    kView3DDragging = 0x08,
    kView3DClosed = 0x10,
    kView3DSuspended = 0x40, // window gone, device kept, still counted
};

// The head of the plot3D and animation3D blocks' per-type records.
struct View3DRecord {
    char *caption = nullptr; // the view window's title, or null
    TnWindow window = nullptr;
    uint8_t state = 0;
    C3DView *view = nullptr;
};

// Mouse key-state bits.
enum : unsigned { kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10 };

struct View3DPoint {
    int x = 0, y = 0;
};

// What the views need of the windowing layer; the application installs the
// OpenGL one, tests a fake.
struct View3DPlatform {
    // Makes the object all views share (the context group); false when 3D
    // drawing is not possible here.
    bool (*createShared)() = nullptr;
    void (*releaseShared)() = nullptr;
    // A device presenting to the window, or null.
    std::unique_ptr<gfx3d::Device3D> (*createDevice)(TnWindow window, int width, int height) = nullptr;
    // Makes a device present to another window (the view's window was
    // made again).
    void (*retargetDevice)(gfx3d::Device3D *device, TnWindow window) = nullptr;
    // The window's client area in screen coordinates (for a minimised
    // window: the area it will have when restored); false for no window.
    bool (*getClientRect)(TnWindow window, RECT *out) = nullptr;
    void (*setWindowText)(TnWindow window, const char *text) = nullptr;
    void (*showMessage)(const char *text) = nullptr;
    void (*setWaitCursor)(bool on) = nullptr;
    // Asks for a repaint of the window.
    void (*invalidate)(TnWindow window) = nullptr;
    // Draws the view's scene off screen and copies it into the rectangle of
    // the print target; false when that is not possible.
    bool (*printScene)(C3DView *view, void *target, const RECT *rect) = nullptr;
    // True while the canvas prints or draws into another target.
    bool (*isPrinting)() = nullptr;
    // The program's default font description, which the views' texts start
    // from; null: none (the texts use the program's font).
    const LOGFONT *(*defaultLogFont)() = nullptr;
};

View3DPlatform &view3DPlatform();

// Presentation parameters the views keep (the back buffer's size and
// window).
struct PresentParameters {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    TnWindow deviceWindow = nullptr;
    bool windowed = false;
    bool autoDepthStencil = false;
};

class C3DView {
public:
    C3DView();
    virtual ~C3DView();
    C3DView(const C3DView &) = delete;
    C3DView &operator=(const C3DView &) = delete;

    // Prepares the device for the window and keeps the window.
    virtual gfx3d::HResult SetUpDevice(TnWindow window);
    virtual gfx3d::HResult RestoreDeviceObjects() = 0;
    virtual gfx3d::HResult ReleaseDevice() = 0;
    virtual gfx3d::HResult BuildScene(Node *block) = 0;
    virtual void ResizeView() = 0;
    virtual void Redraw(Node *block) = 0;
    virtual void MouseMove(const View3DPoint *point, unsigned keyState) = 0;
    virtual void MouseWheel(int delta) = 0;
    virtual gfx3d::HResult InvalidateDeviceObjects() = 0;
    virtual gfx3d::HResult InitDeviceObjects() = 0;
    virtual gfx3d::HResult DrawScene() = 0;

    // Creates the device, or resets it when the window's size changed or a
    // reset was forced.
    gfx3d::HResult PrepareDevice(TnWindow window, TnWindow focus);
    gfx3d::HResult RenderAndPresent(TnWindow target);

    uint32_t derivedWord = 0; // for the derived classes
    std::unique_ptr<gfx3d::Device3D> device;
    PresentParameters presentParameters;
    uint32_t behaviorFlags = 0; // 0x80 hardware (mixed), 0x20 software vertex processing
    int deviceType = 0;
    float dragX = 0, dragY = 0; // where the last right or middle drag step started
    CTrackball trackball;
    bool rendering = false;
    bool preparing = false;
    bool forceReset = false;
    RECT windowRect{};
    TnWindow window = nullptr;
};

// The shared object and the number of views that hold it.
extern void *sharedDirect3D;
extern int open3DViewCount;
bool createDirect3D();
void releaseDirect3D();
bool getViewScreenRect(TnWindow window, RECT *rect);

// The block's View3DRecord, or null for a block without one.
View3DRecord *view3DRecord(Node *node);

void open3DView(Node *node);
void close3DView(Node *node);
void mouseDown3DView(Node *node, const View3DPoint *point);
void mouseUp3DView(Node *node);
void startDrag3DView(Node *node, const View3DPoint *point);
void mouseMove3DView(Node *node, const View3DPoint *point, unsigned keyState);
void mouseWheel3DView(Node *node, int delta);
