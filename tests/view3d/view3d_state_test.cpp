// Opening, suspending and closing views: the shared object and its count,
// device creation and reset.
#include "view3d_fixture.h"

// The static member needs exactly one definition in the program, so it is here and not in the
// header.
FakeWindows *FakeWindows::current = nullptr;

using namespace gfx3d;

// The shared object is made by the first open and released when the count returns to zero, so two
// views cost one creation and one release.
TEST(View3DStates, OpenCountsAndLastCloseReleasesShared) {
    FakeWindows windows;
    AnimBlock a(windows), b(windows);
    char caption[] = "Arm";
    a.record.caption = caption;
    open3DView(&a.node);
    open3DView(&b.node);
    EXPECT_EQ(open3DViewCount, 2);
    EXPECT_EQ(windows.sharedMade, 1);
    EXPECT_TRUE(a.record.state & kView3DOpen);
    // Only the first block has a caption, so one title is set for two opened views.
    EXPECT_EQ(windows.titles, std::vector<std::string>{"Arm"});
    ASSERT_NE(a.device(), nullptr);
    EXPECT_EQ(a.view.presentParameters.backBufferWidth, 200);
    EXPECT_EQ(a.view.presentParameters.backBufferHeight, 100);

    close3DView(&a.node);
    EXPECT_EQ(open3DViewCount, 1);
    EXPECT_EQ(a.view.device, nullptr);
    EXPECT_TRUE(a.record.state & kView3DClosed);
    // A second close must not lower the count again, or the shared object would be released while
    // the other view still uses it.
    close3DView(&a.node); // closed already: nothing
    EXPECT_EQ(open3DViewCount, 1);
    EXPECT_NE(sharedDirect3D, nullptr);
    close3DView(&b.node);
    EXPECT_EQ(open3DViewCount, 0);
    EXPECT_EQ(sharedDirect3D, nullptr);
    EXPECT_EQ(windows.sharedReleased, 1);

    open3DView(&a.node); // made again
    EXPECT_EQ(windows.sharedMade, 2);
    EXPECT_EQ(open3DViewCount, 1);
}

TEST(View3DStates, SuspendedViewKeepsDeviceAndReopensUncounted) {
    FakeWindows windows;
    AnimBlock a(windows);
    open3DView(&a.node);
    Device3D *device = a.view.device.get();
    // The window goes while the block stays.
    a.record.state |= kView3DSuspended;
    // With the suspended bit set, closing drops only the window. The device stays, and the view
    // still counts as open, which keeps the shared object alive.
    close3DView(&a.node);
    EXPECT_EQ(a.view.device.get(), device);
    EXPECT_EQ(a.view.window, nullptr);
    EXPECT_EQ(open3DViewCount, 1);
    EXPECT_NE(sharedDirect3D, nullptr);

    // Reopening clears the suspended bit and reuses the kept device, so neither the view count nor
    // the device count rises.
    open3DView(&a.node);
    EXPECT_EQ(open3DViewCount, 1);
    EXPECT_EQ(windows.devicesMade, 1);
    EXPECT_FALSE(a.record.state & kView3DSuspended);
    EXPECT_TRUE(a.record.state & kView3DOpen);
    // Invalidation forced a reset of the kept device.
    EXPECT_EQ(a.device()->calls("reset"), std::vector<std::string>{"reset 200 100"});
}

TEST(View3DStates, FailuresLeaveTheViewClosedAndUncounted) {
    struct Case {
        bool sharedFails, deviceFails;
        const char *message;
    } cases[] = {
        {true, false, "Could not create a Direct3D object"},
        {false, true, "Could not set up 3D view"},
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case resets the global count and shared pointer, so one failure
        // can't affect the next.
        FakeWindows windows;
        windows.sharedFails = c.sharedFails;
        windows.deviceFails = c.deviceFails;
        AnimBlock a(windows);
        // Set beforehand so that the check below proves a failed open clears the bit, not merely
        // that it was never set.
        a.record.state = kView3DOpen;
        open3DView(&a.node);
        EXPECT_FALSE(a.record.state & kView3DOpen) << c.message;
        EXPECT_EQ(open3DViewCount, 0) << c.message;
        // When device creation fails, the shared object has already been made and must be given up
        // again, since no view is left to count for it.
        EXPECT_EQ(sharedDirect3D, nullptr) << c.message;
        EXPECT_EQ(windows.messages, std::vector<std::string>{c.message});
    }
}

TEST(View3DStates, EmptyOrMissingWindowGivesBackBufferOfOne) {
    FakeWindows windows;
    // Width 0 and height -5 are both raised to 1.
    AnimBlock a(windows, 0, -5);
    open3DView(&a.node);
    EXPECT_EQ(a.view.presentParameters.backBufferWidth, 1);
    EXPECT_EQ(a.view.presentParameters.backBufferHeight, 1);
    a.record.window = nullptr; // no window at all
    // The size is still 1 by 1, so without this flag the call would find nothing to reset.
    a.view.forceReset = true;
    EXPECT_EQ(a.view.PrepareDevice(nullptr, nullptr), kOk);
    EXPECT_EQ(a.view.presentParameters.backBufferWidth, 1);
}

// The resets add up to four: one forced, one for 300 by 150, one that fails at 30 by 15 and its
// retry.
TEST(View3DStates, DeviceResetsOnlyForNewSizeOrForcedReset) {
    FakeWindows windows;
    AnimBlock a(windows);
    open3DView(&a.node);
    RecordingDevice *dev = a.device();
    EXPECT_EQ(a.view.PrepareDevice(a.record.window, nullptr), kOk);
    EXPECT_TRUE(dev->calls("reset").empty());
    a.view.forceReset = true;
    a.view.PrepareDevice(a.record.window, nullptr);
    EXPECT_EQ(dev->calls("reset").size(), 1u);
    // The flag is used up by the reset; if it stayed set, each later set-up would reset the device
    // again.
    EXPECT_FALSE(a.view.forceReset);
    windows.rects[a.record.window] = RECT{0, 0, 300, 150};
    a.view.PrepareDevice(a.record.window, nullptr);
    EXPECT_EQ(dev->calls("reset").back(), "reset 300 150");
    // A failed reset is handed back.
    windows.rects[a.record.window] = RECT{0, 0, 30, 15};
    // Fails only calls whose recorded text starts with "reset"; others succeed. The failed call is
    // still recorded and so counts in the total below.
    dev->failWith = [](const std::string &call) { return call.rfind("reset", 0) == 0 ? kDeviceLost : kOk; };
    EXPECT_EQ(a.view.PrepareDevice(a.record.window, nullptr), kDeviceLost);
    // The busy flag has to be cleared on the failure path too.
    EXPECT_FALSE(a.view.preparing);
    dev->failWith = nullptr; // the next set-up tries again
    // The window has not changed since the failure, so this reset shows that a size whose reset
    // failed is not taken as already applied.
    EXPECT_EQ(a.view.PrepareDevice(a.record.window, nullptr), kOk);
    EXPECT_EQ(dev->calls("reset").back(), "reset 30 15");
    EXPECT_EQ(dev->calls("reset").size(), 4u);
}

TEST(View3DStates, SetUpDuringDrawingFailsAndChangesNothing) {
    FakeWindows windows;
    AnimBlock a(windows);
    open3DView(&a.node);
    // Stands for a call arriving in the middle of drawing. Set-up is refused before it stores the
    // new size, so the width stays 200 although the window is now 300 wide.
    a.view.rendering = true;
    windows.rects[a.record.window] = RECT{0, 0, 300, 150};
    EXPECT_EQ(a.view.SetUpDevice(a.record.window), kFail);
    EXPECT_EQ(a.view.presentParameters.backBufferWidth, 200);
    // Drawing again while already drawing reports success but never reaches beginScene.
    EXPECT_EQ(a.view.RenderAndPresent(a.record.window), kOk);
    EXPECT_TRUE(a.device()->calls("beginScene").empty());
}

TEST(View3DStates, MouseEntriesNeedAnOpenView) {
    FakeWindows windows;
    AnimBlock a(windows);
    View3DPoint p{5, 5};
    // Before the view is open, both entries leave the record's dragging bit and the trackball
    // alone.
    mouseDown3DView(&a.node, &p);
    startDrag3DView(&a.node, &p);
    EXPECT_FALSE(a.record.state & kView3DDragging);
    EXPECT_FALSE(a.view.trackball.dragging);
    open3DView(&a.node);
    mouseDown3DView(&a.node, &p);
    // The record's bit and the trackball's own flag are separate state, and a mouse down has to
    // set both.
    EXPECT_TRUE(a.record.state & kView3DDragging);
    EXPECT_TRUE(a.view.trackball.dragging);
    mouseUp3DView(&a.node);
    EXPECT_FALSE(a.record.state & kView3DDragging);
    p = {40, 60};
    // Stores the point as given, in window coordinates, as the start of the drag.
    startDrag3DView(&a.node, &p);
    EXPECT_EQ(a.view.dragX, 40);
    EXPECT_EQ(a.view.dragY, 60);
}
