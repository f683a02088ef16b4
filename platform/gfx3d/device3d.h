// The 3D device the views draw through: transforms, lights, materials,
// render states and vertex drawing, with the numeric codes and results of
// the Direct3D 9 interface the views were written against. The base class
// keeps the state; the OpenGL device draws with it, the recording device
// logs the calls for tests.
#pragma once

#include "platform/gfx3d/math3d.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace gfx3d {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = static_cast<HResult>(0x80004005u);
constexpr HResult kInvalidCall = static_cast<HResult>(0x8876086Cu);
constexpr HResult kDeviceLost = static_cast<HResult>(0x88760868u);
constexpr HResult kDeviceNotReset = static_cast<HResult>(0x88760869u);
inline bool failed(HResult hr) { return hr < 0; }

enum class TransformKind : uint32_t { View = 2, Projection = 3, Texture0 = 16, World = 256 };

// Render state codes and the values the views use.
enum RenderState : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsZWriteEnable = 14,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36, // float bits
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
};
enum : uint32_t { kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6 };
enum : uint32_t { kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3 };
// Where a lit colour comes from: the material or the vertex colour.
enum : uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };
// Texture stage states of stage 0 and their values.
enum TextureStageState : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssTextureTransformFlags = 24,
};
enum : uint32_t { kTopSelectArg1 = 2, kTopModulate = 4 };
enum : uint32_t { kTaDiffuse = 0, kTaTexture = 2 };
enum : uint32_t { kTtfDisable = 0, kTtfCount2 = 2 };
// Vertex formats: position, normal, texture (32 bytes); position, normal,
// diffuse, texture (36); position, diffuse (16).
enum : uint32_t { kFvfXyzNormalTex1 = 0x112, kFvfXyzNormalDiffuseTex1 = 0x152, kFvfXyzDiffuse = 0x42 };
// The vertex layout flags a format carries.
uint32_t vertexFlagsOfFormat(uint32_t fvf);
inline uint32_t floatBits(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}
inline float bitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, sizeof f);
    return f;
}
enum : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum SamplerState : uint32_t { kSampMagFilter = 5, kSampMinFilter = 6 };
enum : uint32_t { kTexFilterNone = 0, kTexFilterPoint = 1, kTexFilterLinear = 2 };
enum : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

// 0xAARRGGBB, as the views pack colours.
inline uint32_t packColor(int a, int r, int g, int b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse, specular, ambient;
    Vector3 position, direction{0, 0, 1};
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6
};

// The one vertex layout the device draws; the flags say which parts count.
struct Vertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    uint32_t color = 0xFFFFFFFF;
    float u = 0, v = 0;
};
enum : uint32_t { kVertexNormal = 1, kVertexColor = 2, kVertexTexCoord = 4 };

// An RGBA image the device samples (a texture). Owned by its creator; the
// device keeps an id for its own copy.
struct Texture {
    int width = 0, height = 0;
    std::basic_string<uint8_t> rgba; // width x height x 4 bytes, top row first
    uint64_t id = 0;
};

struct DeviceState {
    Matrix world, view, projection, texture0;
    std::map<int, Light> lights;
    std::map<int, bool> lightEnabled;
    Material material;
    std::map<uint32_t, uint32_t> renderStates;
    std::map<uint32_t, uint32_t> samplerStates; // sampler 0
    std::map<uint32_t, uint32_t> textureStageStates; // stage 0
    uint32_t fvf = 0;
    const Texture *texture = nullptr;
    float nPatchMode = 0;
    bool softwareVertexProcessing = false;
};

class Device3D {
public:
    Device3D();
    virtual ~Device3D();
    Device3D(const Device3D &) = delete;
    Device3D &operator=(const Device3D &) = delete;

    // kOk, kDeviceLost (cannot draw now) or kDeviceNotReset (reset first).
    virtual HResult testCooperativeLevel() { return lost_ ? kDeviceNotReset : kOk; }
    // A new back-buffer size; the render states keep their values.
    virtual HResult reset(int width, int height);
    virtual HResult beginScene();
    virtual HResult endScene();
    virtual HResult present();
    virtual HResult clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;

    virtual HResult setTransform(TransformKind kind, const Matrix &m);
    HResult getTransform(TransformKind kind, Matrix *out) const;
    virtual HResult setLight(int index, const Light &light);
    HResult getLight(int index, Light *out) const;
    virtual HResult lightEnable(int index, bool enable);
    bool isLightEnabled(int index) const;
    virtual HResult setMaterial(const Material &material);
    virtual HResult setRenderState(RenderState state, uint32_t value);
    uint32_t renderState(RenderState state) const;
    virtual HResult setSamplerState(int sampler, SamplerState state, uint32_t value);
    virtual HResult setNPatchMode(float segments);
    virtual HResult setSoftwareVertexProcessing(bool software);
    virtual HResult setTexture(int stage, const Texture *texture);
    virtual HResult setTextureStageState(int stage, TextureStageState state, uint32_t value);
    uint32_t textureStageState(TextureStageState state) const;
    // The vertex format later draws declare (kept and read back).
    virtual HResult setFvf(uint32_t fvf);
    uint32_t fvf() const { return state_.fvf; }

    // Draws count primitives from the vertices (indices: none or one per
    // corner); the flags of the vertex layout say what the vertices carry.
    virtual HResult drawPrimitive(PrimitiveType type, std::span<const Vertex> vertices,
                                  std::span<const uint32_t> indices, uint32_t vertexFlags) = 0;

    int backBufferWidth() const { return width_; }
    int backBufferHeight() const { return height_; }
    const DeviceState &state() const { return state_; }
    bool inScene() const { return inScene_; }
    // Marks the device lost (its context went away).
    void markLost() { lost_ = true; }

protected:
    DeviceState state_;
    int width_ = 1, height_ = 1;
    bool inScene_ = false;
    bool lost_ = false;
};

// The number of corners count primitives of a type take.
size_t primitiveVertexCount(PrimitiveType type, size_t primitives);

std::string transformKindName(TransformKind kind);

} // namespace gfx3d
