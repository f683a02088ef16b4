// The node classes of the render core: geometry and grouping bases, the
// primitives, Shape, Appearance, Material, Color, Coordinate, Group,
// Transform, Switch, LOD and the Anchor, Billboard and Collision groups.
// Each keeps the fields and bindings of its type's table (GenericNode) and
// adds its device work.
#pragma once

#include "scenix/node_types.h"
#include "scenix/render_driver.h"
#include "scenix/vector_math.h"

// Registers the classes of this file; called before a scene reads a world.
void registerRenderCoreNodeClasses();

// The field of that name of any kind, or null.
Field *namedField(const VrmlNode *node, const char *name);
// Reads and clears a field's change flag.
bool takeChanged(Field *field);
float floatField(const VrmlNode *node, const char *name, float fallback);
int32_t intField(const VrmlNode *node, const char *name, int32_t fallback);
bool boolField(const VrmlNode *node, const char *name, bool fallback);
void vec3Field(const VrmlNode *node, const char *name, float out[3]);

// A node whose device objects belong to one render tree: those of an older
// tree are never touched again.
class DeviceObjectsOwner {
  protected:
    // Records the scene's current tree; false when the node has no scene.
    void takeTree(const VrmlNode *self);
    bool treeCurrent(const VrmlNode *self) const;

  private:
    uint64_t tree_ = 0;
};

class GeometryNode : public GenericNode, protected DeviceObjectsOwner {
  public:
    explicit GeometryNode(const char *typeName);
    void setBox(const float centre[3], const float half[3]);
    void setBox(const BoundingBox &box);
    void getBox(float centre[3], float half[3]) const;
    void initialize() override { computeBoundingBox(); }
};

class BoxNode : public GeometryNode {
  public:
    BoxNode() : GeometryNode("Box") {}
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    void computeBoundingBox() override;

  private:
    gfx3d::Mesh **meshSlot_ = nullptr;
    Field *size_ = nullptr;
};

class ConeNode : public GeometryNode {
  public:
    ConeNode() : GeometryNode("Cone") {}
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    void computeBoundingBox() override;
    int partMask() const { return mask_; }

  private:
    int currentMask() const;
    HResult makeMesh(int mask);
    void fill();
    gfx3d::Mesh **meshSlot_ = nullptr;
    int mask_ = 0;
};

class CylinderNode : public GeometryNode {
  public:
    CylinderNode() : GeometryNode("Cylinder") {}
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    void computeBoundingBox() override;
    int partMask() const { return mask_; }

  private:
    int currentMask() const;
    HResult makeMesh(int mask);
    void fill();
    gfx3d::Mesh **meshSlot_ = nullptr;
    int mask_ = 0;
};

class ShapeNode : public GenericNode, protected DeviceObjectsOwner {
  public:
    ShapeNode();
    void listFields(TreeSink *tree, TreeItem item) override;
    bool isChildNodeType(VrmlNode *candidate) override;
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    DrawItem *drawItem() const { return item_; }

  private:
    DrawItem *item_ = nullptr;
};

class AppearanceNode : public GenericNode {
  public:
    AppearanceNode();
    void listFields(TreeSink *tree, TreeItem item) override;
    bool isChildNodeType(VrmlNode *candidate) override;
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
};

class MaterialNode : public GenericNode, protected DeviceObjectsOwner {
  public:
    MaterialNode();
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;

  private:
    MaterialEntry *block_ = nullptr;
};

// Color and Coordinate: data that geometry reads; a change shows for one frame.
class DataNode : public GenericNode {
  public:
    DataNode(const char *typeName, const char *fieldName);
    HResult updateDeviceObjects(Device3D *device) override;
    bool valuesChanged() const { return changed_ != 0; }

  private:
    const char *fieldName_;
    uint8_t changed_ = 0;
};

class GroupingNode : public GenericNode {
  public:
    explicit GroupingNode(const char *typeName);
    bool isChildNodeType(VrmlNode *candidate) override { return groupingChild(candidate); }
    void initialize() override { computeBoundingBox(); }
    // The world-space box of the geometry below, into bboxCenter and bboxSize.
    void computeBoundingBox() override;
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    HResult releaseDeviceObjects(Device3D *device, RenderGroup *parent) override;
};

class GroupNode : public GroupingNode {
  public:
    GroupNode() : GroupingNode("Group") {}
};

// Collision's children are built and drawn as a Group's.
class CollisionNode : public GroupingNode {
  public:
    CollisionNode() : GroupingNode("Collision") {}
};

class AnchorNode : public GroupingNode {
  public:
    AnchorNode() : GroupingNode("Anchor") {}
};

// Reads the worlds its url names into itself when initialized: a relative
// url from the including world's folder; no network url; a file already
// being read by an enclosing world, or nesting past 16 levels, is refused.
class InlineNode : public GroupingNode {
  public:
    InlineNode() : GroupingNode("Inline") {}
    void initialize() override;
    void uninitialize() override;
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
};

class BillboardNode : public GroupingNode, public BillboardSource {
  public:
    BillboardNode() : GroupingNode("Billboard") {}
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    void billboardMatrix(Device3D *device, gfx3d::Matrix *local) override;
};

class TransformNode : public GroupingNode {
  public:
    TransformNode() : GroupingNode("Transform") {}
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    gfx3d::Matrix localMatrix() const;

  private:
    // The five transform fields, found once per render tree.
    Field *transformFields_[5] = {};
};

class SwitchNode : public GenericNode {
  public:
    SwitchNode();
    bool isChildNodeType(VrmlNode *candidate) override { return groupingChild(candidate); }
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    void initialize() override;
    void uninitialize() override;

  private:
    int shown_ = -1;
};

class LODNode : public GenericNode {
  public:
    LODNode();
    bool isChildNodeType(VrmlNode *candidate) override { return groupingChild(candidate); }
    HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) override;
    HResult updateDeviceObjects(Device3D *device) override;
    void initialize() override;
    void uninitialize() override;
    int currentLevel() const { return level_; }

  private:
    void selectLevel(Device3D *device);
    int level_ = -1;
    VrmlNode *current_ = nullptr;
};
