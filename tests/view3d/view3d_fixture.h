// A headless stand-in for the windowing layer: windows are sizes, devices
// record their calls.
#pragma once

#include "platform/gfx3d/recording_device.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/anim3d_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Replaces the global platform hooks for its lifetime and puts the old ones back at the end. Only
// one may live at a time, because the hooks share one current pointer. Declare it before the
// blocks that use it: locals are destroyed in reverse order, so the views then go while the hooks
// still work.
struct FakeWindows {
    static FakeWindows *current;
    std::map<TnWindow, RECT> rects;
    std::vector<std::string> messages;
    std::vector<std::string> titles;
    int sharedMade = 0, sharedReleased = 0, devicesMade = 0;
    bool sharedFails = false, deviceFails = false;
    // Not owned: the view holds the device, so this dangles once the view lets go of it.
    gfx3d::RecordingDevice *lastDevice = nullptr;
    View3DPlatform saved;

    FakeWindows() {
        current = this;
        // The copy must be taken before the assignments below overwrite the hooks.
        saved = view3DPlatform();
        View3DPlatform &p = view3DPlatform();
        p.createShared = [] {
            // Counts attempts, including those told to fail, whereas devicesMade counts only
            // devices actually handed out.
            ++current->sharedMade;
            return !current->sharedFails;
        };
        p.releaseShared = [] { ++current->sharedReleased; };
        p.createDevice = [](TnWindow, int w, int h) -> std::unique_ptr<gfx3d::Device3D> {
            if (current->deviceFails) return nullptr;
            ++current->devicesMade;
            auto dev = std::make_unique<gfx3d::RecordingDevice>(w, h);
            current->lastDevice = dev.get();
            return dev;
        };
        p.getClientRect = [](TnWindow w, RECT *out) {
            auto it = current->rects.find(w);
            // An unregistered window, null included, fails and leaves the output untouched.
            if (it == current->rects.end()) return false;
            *out = it->second;
            return true;
        };
        p.setWindowText = [](TnWindow, const char *text) { current->titles.push_back(text); };
        p.showMessage = [](const char *text) { current->messages.push_back(text); };
        p.setWaitCursor = nullptr;
        p.invalidate = nullptr;
        // These globals outlive a test, so they are cleared on both entry and exit to keep counts
        // from leaking into the next one.
        sharedDirect3D = nullptr;
        open3DViewCount = 0;
    }
    ~FakeWindows() {
        view3DPlatform() = saved;
        sharedDirect3D = nullptr;
        open3DViewCount = 0;
        current = nullptr;
    }
};

// An animation3D block with its record and view, and a window of a size.
struct AnimBlock {
    // The constructor links node, record and view by raw pointers into this same object, so a
    // copied or moved block would still point at the old one.
    Node node{};
    View3DRecord record;
    CAnim3DView view;
    // Only its address is used, as a window handle unique to this block.
    int windowTag = 0;

    AnimBlock(FakeWindows &windows, int width = 200, int height = 100) {
        node.kind = 129;
        node.typeRecord = &record;
        record.view = &view;
        record.window = reinterpret_cast<TnWindow>(&windowTag);
        // The origin is not zero, so a size must come from right minus left: 210 - 10 gives 200.
        windows.rects[record.window] = RECT{10, 20, 10 + width, 20 + height};
    }
    // The cast holds because the fixture's createDevice makes only RecordingDevice objects. Gives
    // null while the view has no device.
    gfx3d::RecordingDevice *device() { return static_cast<gfx3d::RecordingDevice *>(view.device.get()); }
};

// A scene object that logs what the view asks of it.
struct LoggingObject : C3DObject {
    std::string name;
    // Borrowed and must outlive the object. Objects given the same log record their calls in one
    // shared order.
    std::vector<std::string> *log;
    gfx3d::Matrix rotation, translation;
    LoggingObject(std::string n, std::vector<std::string> *l) : name(std::move(n)), log(l) {}
    gfx3d::HResult Attach(C3DView *v, bool) override {
        view = v;
        log->push_back(name + " attach");
        return gfx3d::kOk;
    }
    gfx3d::HResult Render() override {
        log->push_back(name + " render");
        return gfx3d::kOk;
    }
    gfx3d::HResult InvalidateDeviceObjects() override {
        log->push_back(name + " invalidate");
        return gfx3d::kOk;
    }
    gfx3d::HResult RestoreDeviceObjects() override {
        log->push_back(name + " restore");
        return gfx3d::kOk;
    }
    gfx3d::HResult ReleaseDeviceObjects() override {
        log->push_back(name + " release");
        return gfx3d::kOk;
    }
    void ApplyViewMatrices(const gfx3d::Matrix *r, const gfx3d::Matrix *t) override {
        // Copied, so a test can inspect the matrices after the call; nothing is logged here.
        rotation = *r;
        translation = *t;
    }
};
