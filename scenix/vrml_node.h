// The base of every VRML97 node: DEF and type names, the fields in five lists
// by kind, the child tree, USE instances that share their referent's fields,
// the tree listing of bindable fields and the default virtual operations.
#pragma once

#include "scenix/field.h"
#include "scenix/list_link.h"
#include "scenix/tree_sink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class VrmlNode;
class VrmlReader;
class RenderGroup;
class DrawItem;
namespace gfx3d {
class Device3D;
}
using Device3D = gfx3d::Device3D;
using HResult = int32_t;

// The handle of one bindable field given to the host: the item number the
// tree listing wrote, the host SIGNAL type an input driving the field must
// have, the field and its node.
struct FieldBinding {
    uint32_t itemNumber;
    uint32_t dataType;
    Field *field;
    VrmlNode *node;
};
static_assert(offsetof(FieldBinding, itemNumber) == 0 && offsetof(FieldBinding, dataType) == 4 &&
                  offsetof(FieldBinding, field) == 8 && offsetof(FieldBinding, node) == 16 &&
                  sizeof(FieldBinding) == 24,
              "FieldBinding crosses the library boundary");

// The host SIGNAL type code that drives a field of this type; 0 when the
// type cannot be bound.
uint32_t bindingDataType(uint32_t fieldType);

enum class FieldKind : uint8_t { ExposedField, EventIn, EventOut, Field, Private };
constexpr int kFieldKindCount = 5;

using FieldArray = std::vector<FieldEntry>;

class VrmlNode : public ListLink {
  public:
    VrmlNode();
    VrmlNode(const VrmlNode &) = delete;
    VrmlNode &operator=(const VrmlNode &) = delete;
    virtual ~VrmlNode();

    // ---- Virtual operations, in slot order ----
    virtual void listFields(TreeSink *tree, TreeItem item);
    virtual char *getFieldPath(FieldBinding *binding, char *out, int size);
    virtual FieldBinding *getFieldBinding(const char *fieldName);
    virtual HResult createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item);
    virtual HResult updateDeviceObjects(Device3D *device);
    virtual HResult releaseDeviceObjects(Device3D *device, RenderGroup *parent);
    virtual bool isChildNodeType(VrmlNode *candidate);
    virtual void update();
    virtual void initialize();
    virtual void uninitialize();
    virtual void computeBoundingBox();

    // ---- Names and kind ----
    // Bytes that are 32 or less as signed 8-bit values become '_'.
    void setName(const char *name);
    // The name as setName stores it, for looking a written name up.
    static std::string storedName(const char *name);
    const char *getName() const { return name_->get(); }
    bool hasName() const { return !name_->empty(); }
    void setType(const char *typeName) { type_->set(typeName); }
    const char *getType() const { return type_->get(); }
    bool isType(const char *typeName) const;

    // ---- Field lists ----
    // Names the field and appends it; an owned field is deleted with the node.
    void addExposedField(const char *name, Field *field, bool owned = true);
    void addEventIn(const char *name, Field *field, bool owned = true);
    void addEventOut(const char *name, Field *field, bool owned = true);
    void addField(const char *name, Field *field, bool owned = true);
    void addPrivateField(const char *name, Field *field, bool owned = true);
    void addFieldOfKind(FieldKind kind, const char *name, Field *field, bool owned = true);

    int getExposedFieldCount() const { return count(FieldKind::ExposedField); }
    int getEventInCount() const { return count(FieldKind::EventIn); }
    int getEventOutCount() const { return count(FieldKind::EventOut); }
    int getFieldCount() const { return count(FieldKind::Field); }
    int getPrivateFieldCount() const { return count(FieldKind::Private); }
    Field *getExposedField(int i) const { return at(FieldKind::ExposedField, i); }
    Field *getEventIn(int i) const { return at(FieldKind::EventIn, i); }
    Field *getEventOut(int i) const { return at(FieldKind::EventOut, i); }
    Field *getField(int i) const { return at(FieldKind::Field, i); }
    Field *getPrivateField(int i) const { return at(FieldKind::Private, i); }
    int fieldCount(FieldKind kind) const { return count(kind); }
    Field *fieldAt(FieldKind kind, int i) const { return at(kind, i); }

    // Exact name.
    Field *getField(const char *name) const;
    Field *getPrivateField(const char *name) const;
    // Exact, or "set_" + the event's name.
    Field *getEventIn(const char *name) const;
    // Exact, or the event's name + "_changed".
    Field *getEventOut(const char *name) const;
    // Exact or either form above.
    Field *getExposedField(const char *name) const;

    // ---- Children and traversal ----
    VrmlNode *getParent() const { return parent_; }
    VrmlNode *firstChild() const;
    VrmlNode *nextSibling() const;
    int childCount() const;
    VrmlNode *childAt(int i) const;
    VrmlNode *findChildByType(const char *typeName) const;
    VrmlNode *findGeometryChild() const;
    VrmlNode *findTextureChild() const;
    static VrmlNode *nextDepthFirst(const VrmlNode *n);
    VrmlNode *findNodeByType(const char *typeName) const;
    VrmlNode *findNodeByDefName(const char *defName) const;
    // Moves child to the end of this node's children, its subtree into this
    // node's scene.
    void addChild(VrmlNode *child, bool initialize);
    // Appends to this list with no parent: the scene's top-level nodes.
    void appendTopLevel(VrmlNode *child);
    void setSceneGraph(VrmlReader *scene);
    VrmlReader *getSceneGraph() const { return scene_; }
    void sendEvent(Field *field);
    // This node's coordinates to world coordinates.
    void getCompositeTransform(SFMatrix &out) const;
    // The local matrix of a Transform (from its fields) or the identity.
    virtual void getLocalMatrix(SFMatrix &out) const;

    // ---- USE instances ----
    // A DEF node standing for the end of referent's USE chain.
    static VrmlNode *createReference(VrmlNode *referent);
    // A node of the referent's class sharing its fields, with instances of
    // its children; null for a type with no class.
    static VrmlNode *createInstance(VrmlNode *referent);
    VrmlNode *getReferent() const { return referent_; }
    bool isInstance() const { return referent_ != nullptr; }
    // The end of the USE chain (this node for an ordinary node).
    VrmlNode *chainEnd();
    void shareFrom(VrmlNode *referent);
    void restoreOwn();

    // ---- Tree listing ----
    void listNode(TreeSink *tree, TreeItem parentItem);
    void insertChildNodeItem(VrmlNode *child, const char *label, TreeSink *tree,
                             TreeItem parentItem);
    void insertFieldItem(const char *text, FieldBinding *binding, TreeSink *tree,
                         TreeItem parentItem);
    char *buildFieldPath(FieldBinding *binding, char *out, int size, int reserve);

    // ---- Lifecycle ----
    // Takes the node out of its place: its routes, the Script references to
    // it and its USE instances go with it.
    void remove();

    uint8_t *stateByte() { return state_; }
    RenderGroup *getRenderGroup() const { return renderGroup_; }
    void setRenderGroup(RenderGroup *group) { renderGroup_ = group; }

    // ---- Render tree (the render driver) ----
    // A new group of this node, last child of parent; 0 or E_OUTOFMEMORY.
    HResult createRenderGroup(RenderGroup *parent);
    // Unlinks this node's group from parent and deletes it with its items
    // and children.
    void removeRenderGroup(RenderGroup *parent);
    // The group's local matrix (16 floats, row-major), identity without one.
    void getRenderMatrix(float out[16]) const;
    static HResult addDrawItem(RenderGroup *group, DrawItem **out);
    // Shows or hides a group; its lights and those below follow.
    static void setGroupEnabled(Device3D *device, RenderGroup *group, bool on);

  protected:
    static bool groupingChild(const VrmlNode *candidate);

  private:
    int count(FieldKind kind) const { return static_cast<int>(lists_[int(kind)]->size()); }
    Field *at(FieldKind kind, int i) const;
    static Field *findExact(const FieldArray &list, const char *name);
    void setSceneRecursive(VrmlReader *scene);
    // The node after n in this node's subtree, depth first; null at its end.
    VrmlNode *nextInSubtree(const VrmlNode *n) const;
    // Routes, node fields and USE instances of the scene that touch the
    // nodes leaving it go; bindable ones are unbound.
    static void detachFromScene(VrmlReader *scene,
                                const std::unordered_set<const VrmlNode *> &doomed);
    void linkLast(VrmlNode *child);

    VrmlString *name_;
    VrmlString *type_;
    FieldArray *lists_[kFieldKindCount];
    uint8_t *state_;
    VrmlString *ownName_;
    VrmlString *ownType_;
    FieldArray *ownLists_[kFieldKindCount];
    VrmlNode *parent_ = nullptr;
    ListLink children_;
    VrmlReader *scene_ = nullptr;
    VrmlNode *referent_ = nullptr;
    RenderGroup *renderGroup_ = nullptr;
};

// The head of the scene's top-level list.
class RootNode : public VrmlNode {
  public:
    RootNode();
    bool isChildNodeType(VrmlNode *candidate) override { return groupingChild(candidate); }
};

// A USE reference: type name "DEF", sharing its referent's name and fields.
class DefNode : public VrmlNode {
  public:
    DefNode() { setType("DEF"); }
};
