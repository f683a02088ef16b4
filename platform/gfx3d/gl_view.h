// The OpenGL window a 3D view presents to. Scenes are drawn through its
// device, inside a paint or on demand; grabImage renders into a
// framebuffer object (printing and tests read it).
#pragma once

#include "platform/gfx3d/device3d.h"

#include <QImage>
#include <QOpenGLWidget>
#include <functional>
#include <memory>

namespace gfx3d {

class GlDevice;

class GlView3D : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit GlView3D(QWidget *parent = nullptr);
    ~GlView3D() override;

    // Draws the scene (called for every paint the window needs).
    std::function<void()> onPaint;
    // The device drawing here: the one attached, else one of the window's
    // own (made with the context; null before the window shows).
    GlDevice *device();
    // Draws through a device owned elsewhere (null: none); the device is
    // detached when the window goes.
    void attachDevice(GlDevice *device);
    // The rendered scene as an image of the window's size.
    QImage grabImage();
    bool insidePaint() const { return insidePaint_; }
    // A scene drawn outside a paint waits for the next paint to be shown.
    void presentDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    std::unique_ptr<GlDevice> owned_;
    GlDevice *device_ = nullptr;
    bool insidePaint_ = false;
    bool drawnOutsidePaint_ = false;
};

// True when OpenGL windows can be made here (not under the offscreen
// platform, and a context can be created). Probed once.
bool openGLAvailable();

} // namespace gfx3d
