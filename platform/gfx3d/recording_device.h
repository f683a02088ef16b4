// A device that draws nothing and logs each call as one line of text, for
// tests that run without a display. Calls can be made to fail.
#pragma once

#include "platform/gfx3d/device3d.h"

#include <functional>
#include <string>
#include <vector>

namespace gfx3d {

class RecordingDevice : public Device3D {
public:
    RecordingDevice(int width = 1, int height = 1);

    HResult testCooperativeLevel() override;
    HResult reset(int width, int height) override;
    HResult beginScene() override;
    HResult endScene() override;
    HResult present() override;
    HResult clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    HResult setTransform(TransformKind kind, const Matrix &m) override;
    HResult setLight(int index, const Light &light) override;
    HResult lightEnable(int index, bool enable) override;
    HResult setMaterial(const Material &material) override;
    HResult setRenderState(RenderState state, uint32_t value) override;
    HResult setSamplerState(int sampler, SamplerState state, uint32_t value) override;
    HResult setNPatchMode(float segments) override;
    HResult setSoftwareVertexProcessing(bool software) override;
    HResult setTexture(int stage, const Texture *texture) override;
    HResult setTextureStageState(int stage, TextureStageState state, uint32_t value) override;
    HResult setFvf(uint32_t fvf) override;
    HResult drawPrimitive(PrimitiveType type, std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                          uint32_t vertexFlags) override;

    // Every call, in order ("clear 3 ff808080", "lightEnable 1 0", ...).
    std::vector<std::string> log;
    // Lines of the log that start with prefix.
    std::vector<std::string> calls(const std::string &prefix) const;
    // Answers a call's result before it runs: return kOk to let it run.
    std::function<HResult(const std::string &call)> failWith;
    uint32_t lastClearColor = 0;
    size_t drawnVertices = 0;
    std::vector<Vertex> lastVertices; // of the last drawPrimitive

private:
    HResult record(const std::string &line);
};

} // namespace gfx3d
