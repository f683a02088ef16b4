// The render tree the node classes build while device objects are made:
// groups with a local matrix, scoped lights and draw items; each item a
// material, a texture, the geometry of one shape and the function that draws
// it. A frame walks the tree twice: pass 1 the opaque items, pass 2 the
// transparent ones with blending and clockwise culling.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "platform/gfx3d/mesh.h"
#include "scenix/vrml_node.h"

#include <cstdint>
#include <vector>

constexpr HResult kSOk = 0;
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);

// What a light node class offers the render driver and the scene.
class LightSource {
  public:
    virtual ~LightSource() = default;
    virtual bool isDirectional() const = 0;
    // The device light index the node uses.
    virtual int lightIndex() const = 0;
    // Sets the light on the device, placed by world.
    virtual HResult placeLight(Device3D *device, const gfx3d::Matrix &world) = 0;
    virtual void setEnabledInScene(bool on) = 0;
};

// A node that turns its group to face the viewer (Billboard).
class BillboardSource {
  public:
    virtual ~BillboardSource() = default;
    virtual void billboardMatrix(Device3D *device, gfx3d::Matrix *local) = 0;
};

struct MaterialEntry {
    gfx3d::Material material;
    char *textureName = nullptr; // owned
};

// Indexed triangles: the vertex format, counts and stride.
struct TriangleGeometry {
    uint32_t fvf, vertexCount, triangleCount, stride;
};

// Buffers a node keeps; draw items reach them through the node's pointer.
struct VertexBuffer {
    std::vector<gfx3d::Vertex> vertices;
};
struct IndexBuffer {
    std::vector<uint32_t> indices;
};

class DrawItem;
using DrawFunction = HResult (*)(Device3D *device, DrawItem *item);

class DrawItem {
  public:
    DrawItem();
    // Deletes the items after this one as well.
    ~DrawItem();
    DrawItem(const DrawItem &) = delete;
    DrawItem &operator=(const DrawItem &) = delete;

    std::vector<MaterialEntry> materials; // the first is drawn with
    DrawItem *next = nullptr;
    gfx3d::Mesh *mesh = nullptr;       // owned
    uint8_t cullMode = gfx3d::kCullNone;
    uint8_t materialColorSource = 0;    // 1: all colours from the material
    gfx3d::Texture *texture = nullptr;  // owned
    VrmlNode *textureTransform = nullptr;
    DrawFunction draw;
    // TriangleGeometry*, int[] {n, end1..endn} for lines, int* for points.
    void *geometry = nullptr;
    VertexBuffer **vertexBuffer = nullptr;
    IndexBuffer **indexBuffer = nullptr;
    uint32_t pass = 1;
};

// The texture matrix of a TextureTransform node.
class TextureTransformSource {
  public:
    virtual ~TextureTransformSource() = default;
    virtual HResult applyTextureMatrix(Device3D *device) = 0;
};

class RenderGroup {
  public:
    RenderGroup() = default;
    // Deletes its items, its children and the groups after it.
    ~RenderGroup();
    RenderGroup(const RenderGroup &) = delete;
    RenderGroup &operator=(const RenderGroup &) = delete;

    void appendChild(RenderGroup *child);
    void appendItem(DrawItem *item);
    // Takes child out of the children (the groups after it stay).
    bool unlinkChild(RenderGroup *child);

    gfx3d::Matrix local;
    DrawItem *firstItem = nullptr;
    RenderGroup *next = nullptr;
    RenderGroup *firstChild = nullptr;
    gfx3d::Matrix saved;
    std::vector<VrmlNode *> lights;
    VrmlNode *billboard = nullptr;
    VrmlNode *updating = nullptr;
    uint8_t applyMatrix = 1;
    uint8_t enabled = 1;

  private:
    // The ends of the two lists, so that building a wide tree stays linear.
    RenderGroup *lastChild_ = nullptr;
    DrawItem *lastItem_ = nullptr;
};

extern const gfx3d::Material kDefaultMaterial;

int renderPass();
void setRenderPass(int pass);

// Draws group and the groups after it for the current pass.
HResult drawGroup(Device3D *device, RenderGroup *group);
// Every draw item of the tree, depth first.
void forEachDrawItem(RenderGroup *group, void (*visit)(DrawItem *, void *), void *user);

HResult drawNothing(Device3D *device, DrawItem *item);
HResult drawMesh(Device3D *device, DrawItem *item);
HResult drawIndexedTriangles(Device3D *device, DrawItem *item);
HResult drawLineStrips(Device3D *device, DrawItem *item);
HResult drawPoints(Device3D *device, DrawItem *item);
HResult drawSingleSubset(Device3D *device, DrawItem *item);

gfx3d::Matrix toMatrix(const float m[16]);
