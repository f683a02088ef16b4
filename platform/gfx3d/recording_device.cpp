/*
 * Writes device calls down as text lines and lets a test choose which of them fail. An override
 * builds its line, passes it to record() and goes on only if the answer is not a failure, mostly
 * by handing the same arguments to Device3D, which keeps the state. clear() and drawPrimitive()
 * store what they were given here instead. calls() and failWith match on the text of the lines, so
 * rewording a line changes what tests find.
 */
#include "platform/gfx3d/recording_device.h"

#include <cstdio>

namespace gfx3d {

namespace {

// Padded to eight digits, so 0xff becomes "000000ff"; with the ending zero that fits the 16 bytes.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// %g drops trailing zeros and keeps six significant digits, so 1.0f logs as "1" and 0.1f as "0.1"
// although the float is not exactly a tenth.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

RecordingDevice::RecordingDevice(int width, int height) {
    // A size of zero or less becomes 1, so neither side of the device is ever empty.
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
}

HResult RecordingDevice::record(const std::string &line) {
    // The line is logged before failWith is asked, so a call made to fail still shows up in the
    // log. With no failWith set the answer is kOk.
    log.push_back(line);
    return failWith ? failWith(line) : kOk;
}

std::vector<std::string> RecordingDevice::calls(const std::string &prefix) const {
    std::vector<std::string> out;
    // A plain text comparison: "setTexture" also finds the "setTextureStageState" lines, while
    // "setTexture " with the space does not. An empty prefix returns the whole log.
    for (const auto &line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

HResult RecordingDevice::testCooperativeLevel() {
    if (HResult hr = record("testCooperativeLevel"); failed(hr)) return hr;
    return Device3D::testCooperativeLevel();
}

HResult RecordingDevice::reset(int width, int height) {
    if (HResult hr = record("reset " + std::to_string(width) + " " + std::to_string(height)); failed(hr)) return hr;
    return Device3D::reset(width, height);
}

HResult RecordingDevice::beginScene() {
    if (HResult hr = record("beginScene"); failed(hr)) return hr;
    return Device3D::beginScene();
}

HResult RecordingDevice::endScene() {
    if (HResult hr = record("endScene"); failed(hr)) return hr;
    return Device3D::endScene();
}

HResult RecordingDevice::present() {
    if (HResult hr = record("present"); failed(hr)) return hr;
    return Device3D::present();
}

HResult RecordingDevice::clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (HResult hr = record("clear " + std::to_string(flags) + " " + hex(color) + " " + num(z) + " " +
                            std::to_string(stencil));
        failed(hr))
        return hr;
    lastClearColor = color;
    return kOk;
}

HResult RecordingDevice::setTransform(TransformKind kind, const Matrix &m) {
    if (HResult hr = record("setTransform " + transformKindName(kind)); failed(hr)) return hr;
    return Device3D::setTransform(kind, m);
}

HResult RecordingDevice::setLight(int index, const Light &light) {
    if (HResult hr = record("setLight " + std::to_string(index)); failed(hr)) return hr;
    return Device3D::setLight(index, light);
}

HResult RecordingDevice::lightEnable(int index, bool enable) {
    if (HResult hr = record("lightEnable " + std::to_string(index) + " " + (enable ? "1" : "0")); failed(hr))
        return hr;
    return Device3D::lightEnable(index, enable);
}

HResult RecordingDevice::setMaterial(const Material &material) {
    if (HResult hr = record("setMaterial"); failed(hr)) return hr;
    return Device3D::setMaterial(material);
}

HResult RecordingDevice::setRenderState(RenderState s, uint32_t value) {
    if (HResult hr = record("setRenderState " + std::to_string(s) + " " + std::to_string(value)); failed(hr))
        return hr;
    return Device3D::setRenderState(s, value);
}

HResult RecordingDevice::setSamplerState(int sampler, SamplerState s, uint32_t value) {
    if (HResult hr = record("setSamplerState " + std::to_string(sampler) + " " + std::to_string(s) + " " +
                            std::to_string(value));
        failed(hr))
        return hr;
    return Device3D::setSamplerState(sampler, s, value);
}

HResult RecordingDevice::setNPatchMode(float segments) {
    if (HResult hr = record("setNPatchMode " + num(segments)); failed(hr)) return hr;
    return Device3D::setNPatchMode(segments);
}

HResult RecordingDevice::setSoftwareVertexProcessing(bool software) {
    if (HResult hr = record(std::string("setSoftwareVertexProcessing ") + (software ? "1" : "0")); failed(hr))
        return hr;
    return Device3D::setSoftwareVertexProcessing(software);
}

HResult RecordingDevice::setTexture(int stage, const Texture *texture) {
    // Logs only whether there is a texture; a pointer value would differ from run to run.
    if (HResult hr = record("setTexture " + std::to_string(stage) + (texture ? " set" : " none")); failed(hr))
        return hr;
    return Device3D::setTexture(stage, texture);
}

HResult RecordingDevice::setTextureStageState(int stage, TextureStageState s, uint32_t value) {
    if (HResult hr = record("setTextureStageState " + std::to_string(stage) + " " + std::to_string(s) + " " +
                            std::to_string(value));
        failed(hr))
        return hr;
    return Device3D::setTextureStageState(stage, s, value);
}

HResult RecordingDevice::setFvf(uint32_t fvf) {
    if (HResult hr = record("setFvf " + std::to_string(fvf)); failed(hr)) return hr;
    return Device3D::setFvf(fvf);
}

HResult RecordingDevice::drawPrimitive(PrimitiveType type, std::span<const Vertex> vertices,
                                       std::span<const uint32_t> indices, uint32_t vertexFlags) {
    // The count is that of the corners drawn: 4 vertices with 6 indices log 6, and 4 vertices
    // without indices log 4.
    if (HResult hr = record("drawPrimitive " + std::to_string(static_cast<uint32_t>(type)) + " " +
                            std::to_string(indices.empty() ? vertices.size() : indices.size()) + " " +
                            std::to_string(vertexFlags));
        failed(hr))
        return hr;
    // These checks come after the logging and before the counters, so an invalid draw appears in
    // the log but leaves drawnVertices and lastVertices alone.
    if (!inScene_) return kInvalidCall;
    for (uint32_t i : indices)
        if (i >= vertices.size()) return kInvalidCall;
    drawnVertices += indices.empty() ? vertices.size() : indices.size();
    // Copied, because the span only views memory that belongs to the caller.
    lastVertices.assign(vertices.begin(), vertices.end());
    return kOk;
}

} // namespace gfx3d
