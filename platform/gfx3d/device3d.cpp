/*
 * Holds the state that drawing works from and guards the order of scene calls; nothing is drawn
 * here. Setters store into state_, and the getters read it back, with 0 standing for a render or
 * texture stage state that was not set. A frame runs from beginScene through endScene to present,
 * with inScene_ and lost_ deciding which calls are accepted. Free functions translate primitive
 * types and vertex formats into counts and flags.
 */
#include "platform/gfx3d/device3d.h"

namespace gfx3d {

namespace {

// The defaults of a new device that the views read back.
void setDefaultStates(DeviceState &s) {
    // A code left out here is absent from the map and reads as 0 through renderState, so mainly
    // the nonzero defaults need a line.
    s.renderStates[kRsZEnable] = 1;
    s.renderStates[kRsFillMode] = kFillSolid;
    s.renderStates[kRsZWriteEnable] = 1;
    s.renderStates[kRsCullMode] = kCullCCW;
    s.renderStates[kRsLighting] = 1;
    s.renderStates[kRsAmbient] = 0;
    s.samplerStates[kSampMagFilter] = kTexFilterPoint;
    s.samplerStates[kSampMinFilter] = kTexFilterPoint;
    s.renderStates[kRsColorVertex] = 1;
    s.renderStates[kRsDiffuseMaterialSource] = kMcsColor1;
    s.renderStates[kRsSpecularMaterialSource] = kMcsColor2;
    s.renderStates[kRsAmbientMaterialSource] = kMcsMaterial;
    s.renderStates[kRsEmissiveMaterialSource] = kMcsMaterial;
    // Float states are stored as their bit pattern: 1.0f is kept as 0x3F800000, and readers turn
    // it back with bitsFloat.
    s.renderStates[kRsFogEnd] = floatBits(1.0f);
    s.renderStates[kRsFogDensity] = floatBits(1.0f);
    s.textureStageStates[kTssColorOp] = kTopModulate;
    s.textureStageStates[kTssColorArg1] = kTaTexture;
    s.textureStageStates[kTssColorArg2] = kTaDiffuse;
    s.textureStageStates[kTssAlphaOp] = kTopSelectArg1;
    s.textureStageStates[kTssAlphaArg1] = kTaTexture;
}

} // namespace

Device3D::Device3D() { setDefaultStates(state_); }
Device3D::~Device3D() = default;

HResult Device3D::reset(int width, int height) {
    // An open scene must be ended first. Sizes of zero or less become 1, so reset(0, 600) gives 1
    // x 600, and a successful reset clears the lost mark.
    if (inScene_) return kInvalidCall;
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    lost_ = false;
    return kOk;
}

HResult Device3D::beginScene() {
    // This test comes first, so a second begin inside an open scene answers kInvalidCall even when
    // the device is lost.
    if (inScene_) return kInvalidCall;
    if (lost_) return kDeviceLost;
    inScene_ = true;
    return kOk;
}

HResult Device3D::endScene() {
    // The lost mark is not looked at, so a scene open when the device went away can still be
    // closed, which reset requires.
    if (!inScene_) return kInvalidCall;
    inScene_ = false;
    return kOk;
}

HResult Device3D::present() { return lost_ ? kDeviceLost : kOk; }

HResult Device3D::setTransform(TransformKind kind, const Matrix &m) {
    switch (kind) {
    case TransformKind::World: state_.world = m; return kOk;
    case TransformKind::View: state_.view = m; return kOk;
    case TransformKind::Projection: state_.projection = m; return kOk;
    case TransformKind::Texture0: state_.texture0 = m; return kOk;
    }
    // Reached just by a value that is none of the enumerators, such as a cast number.
    return kInvalidCall;
}

HResult Device3D::getTransform(TransformKind kind, Matrix *out) const {
    switch (kind) {
    case TransformKind::World: *out = state_.world; return kOk;
    case TransformKind::View: *out = state_.view; return kOk;
    case TransformKind::Projection: *out = state_.projection; return kOk;
    case TransformKind::Texture0: *out = state_.texture0; return kOk;
    }
    return kInvalidCall;
}

// Storing a light does not switch it on; lightEnable does that separately. Indices may have gaps,
// since the lights sit in a map.
HResult Device3D::setLight(int index, const Light &light) {
    if (index < 0) return kInvalidCall;
    state_.lights[index] = light;
    return kOk;
}

HResult Device3D::getLight(int index, Light *out) const {
    auto it = state_.lights.find(index);
    // An index that was not set leaves *out untouched.
    if (it == state_.lights.end()) return kInvalidCall;
    *out = it->second;
    return kOk;
}

HResult Device3D::lightEnable(int index, bool enable) {
    if (index < 0) return kInvalidCall;
    // Enabling a light never set gives it the default white directional light.
    if (enable && !state_.lights.count(index)) {
        // Type and direction come from the Light defaults: directional, along +z.
        Light l;
        l.diffuse = {1, 1, 1, 0};
        state_.lights[index] = l;
    }
    // Disabling an unknown index records false without creating a light.
    state_.lightEnabled[index] = enable;
    return kOk;
}

bool Device3D::isLightEnabled(int index) const {
    // find keeps the lookup from inserting an entry; an index not seen before counts as off.
    auto it = state_.lightEnabled.find(index);
    return it != state_.lightEnabled.end() && it->second;
}

HResult Device3D::setMaterial(const Material &material) {
    state_.material = material;
    return kOk;
}

HResult Device3D::setRenderState(RenderState s, uint32_t value) {
    state_.renderStates[s] = value;
    return kOk;
}

uint32_t Device3D::renderState(RenderState s) const {
    auto it = state_.renderStates.find(s);
    return it == state_.renderStates.end() ? 0 : it->second;
}

HResult Device3D::setSamplerState(int sampler, SamplerState s, uint32_t value) {
    if (sampler != 0) return kInvalidCall;
    state_.samplerStates[s] = value;
    return kOk;
}

HResult Device3D::setNPatchMode(float segments) {
    state_.nPatchMode = segments;
    return kOk;
}

HResult Device3D::setSoftwareVertexProcessing(bool software) {
    state_.softwareVertexProcessing = software;
    return kOk;
}

HResult Device3D::setTexture(int stage, const Texture *texture) {
    if (stage != 0) return kInvalidCall;
    // The pointer is kept, not the pixels, so the texture must outlive its use here or be
    // replaced, with null to draw untextured.
    state_.texture = texture;
    return kOk;
}

// Four triangles take 12 corners as a list but 6 as a strip or fan. Zero primitives take none,
// hence the test before the extra corners are added.
size_t primitiveVertexCount(PrimitiveType type, size_t n) {
    switch (type) {
    case PrimitiveType::PointList: return n;
    case PrimitiveType::LineList: return 2 * n;
    case PrimitiveType::LineStrip: return n ? n + 1 : 0;
    case PrimitiveType::TriangleList: return 3 * n;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return n ? n + 2 : 0;
    }
    return 0;
}

std::string transformKindName(TransformKind kind) {
    switch (kind) {
    case TransformKind::World: return "world";
    case TransformKind::View: return "view";
    case TransformKind::Projection: return "projection";
    case TransformKind::Texture0: return "texture0";
    }
    return "?";
}

HResult Device3D::setTextureStageState(int stage, TextureStageState state, uint32_t value) {
    if (stage != 0) return kInvalidCall;
    state_.textureStageStates[state] = value;
    return kOk;
}

uint32_t Device3D::textureStageState(TextureStageState state) const {
    auto it = state_.textureStageStates.find(state);
    return it == state_.textureStageStates.end() ? 0 : it->second;
}

HResult Device3D::setFvf(uint32_t fvf) {
    state_.fvf = fvf;
    return kOk;
}

// Format 0x152 has bits 0x10, 0x40 and 0x100, which gives all three flags, 7; 0x42 gives just
// kVertexColor. Position has no flag because a Vertex carries it in any case.
uint32_t vertexFlagsOfFormat(uint32_t fvf) {
    uint32_t flags = 0;
    if (fvf & 0x10) flags |= kVertexNormal;
    if (fvf & 0x40) flags |= kVertexColor;
    if (fvf & 0xF00) flags |= kVertexTexCoord;
    return flags;
}

} // namespace gfx3d
