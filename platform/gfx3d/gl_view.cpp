/*
 * Ties a 3D device to a Qt OpenGL widget, drawing through either a device of the window's own or
 * one attached from outside. A paint normally runs the onPaint callback, but presentDrawn marks
 * the framebuffer as already holding a scene, and the next paint then keeps it. The device drops
 * its GL objects before the context or the window goes.
 */
#include "platform/gfx3d/gl_view.h"

#include "platform/gfx3d/gl_device.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace gfx3d {

GlView3D::GlView3D(QWidget *parent) : QOpenGLWidget(parent) {
    // What was drawn outside a paint stays until the next scene.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

GlView3D::~GlView3D() {
    // The base class destroys the context after this destructor: its
    // signal must not reach the half-destroyed view.
    if (QOpenGLContext *c = context()) disconnect(c, nullptr, this, nullptr);
    if (device_) {
        device_->releaseGl();
        device_->detachView();
    }
}

GlDevice *GlView3D::device() {
    if (!device_ && context()) {
        owned_ = std::make_unique<GlDevice>(this);
        device_ = owned_.get();
    }
    return device_;
}

void GlView3D::attachDevice(GlDevice *device) {
    // The old device lets go before the reset below, because it may be the owned one and would be
    // destroyed there.
    if (device_ && device_ != device) {
        device_->releaseGl();
        device_->detachView();
    }
    owned_.reset();
    device_ = device;
    if (device) device->attachView(this);
}

void GlView3D::initializeGL() {
    if (!device_) device();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        if (device_) {
            device_->releaseGl();
            device_->markLost();
        }
    });
}

// A resize replaces the framebuffer, so a kept scene is gone and the next paint must draw again.
void GlView3D::resizeGL(int, int) { drawnOutsidePaint_ = false; }

void GlView3D::paintGL() {
    if (drawnOutsidePaint_) {
        drawnOutsidePaint_ = false;
        return;
    }
    insidePaint_ = true;
    if (onPaint) onPaint();
    insidePaint_ = false;
}

void GlView3D::presentDrawn() {
    drawnOutsidePaint_ = true;
    update();
}

QImage GlView3D::grabImage() {
    drawnOutsidePaint_ = false;
    return grabFramebuffer();
}

bool openGLAvailable() {
    static int available = -1;
    if (available >= 0) return available == 1;
    // Set before probing, so that each early return leaves a remembered no.
    available = 0;
    QString platform = QGuiApplication::platformName();
    if (!qGuiApp || platform == "offscreen" || platform == "minimal") return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    available = 1;
    return true;
}

} // namespace gfx3d
