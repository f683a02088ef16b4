// The device over OpenGL: draws into the current context of a GlView3D
// with one shader program that lights vertices as the fixed pipeline of the
// views' original interface did (per-vertex, up to kMaxGlLights lights).
#pragma once

#include "platform/gfx3d/device3d.h"

#include <QOpenGLFunctions>
#include <memory>
#include <unordered_map>

class QOpenGLShaderProgram;

namespace gfx3d {

class GlView3D;

constexpr int kMaxGlLights = 8;

class GlDevice : public Device3D, protected QOpenGLFunctions {
public:
    explicit GlDevice(GlView3D *view);
    ~GlDevice() override;

    HResult testCooperativeLevel() override;
    HResult reset(int width, int height) override;
    HResult beginScene() override;
    HResult endScene() override;
    HResult present() override;
    HResult clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    HResult drawPrimitive(PrimitiveType type, std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                          uint32_t vertexFlags) override;

    GlView3D *view() const { return view_; }
    // Draws into another window (its objects are made again there), or
    // none: the device is lost until a window is attached.
    void attachView(GlView3D *view);
    void detachView();
    // Forgets the context's objects (the context is going away).
    void releaseGl();

private:
    bool ensureProgram();
    void applyStates();
    void uploadLights();
    unsigned textureFor(const Texture *texture);

    GlView3D *view_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    bool programFailed_ = false;
    bool initialized_ = false;
    bool madeCurrent_ = false;
    unsigned buffer_ = 0, indexBuffer_ = 0;
    std::unordered_map<uint64_t, unsigned> textures_;
};

} // namespace gfx3d
