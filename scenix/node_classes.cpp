/*
 * Turns VRML nodes into render objects and keeps those in step with the nodes' fields. Creation
 * walks down the scene: a grouping node makes a RenderGroup and passes it to its children, a Shape
 * adds a draw item to the group it is given, and geometry, material and texture nodes write into
 * that item. Updates take the same path, and a node whose field flags are raised rebuilds its mesh
 * or matrix. Nodes keep raw pointers into the render tree from creation, so they also note the
 * tree's id and compare it before using them. Creation must therefore come before updates, and
 * again after the render tree is replaced. Inline nodes read further worlds into the scene, and
 * the function at the end registers the classes by type name.
 */
#include "scenix/node_classes.h"

#include "scenix/scene_graph.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

using namespace gfx3d;

namespace {

// The lookup result is dereferenced unchecked, so name has to be a type that findNodeType knows.
const NodeTypeInfo &typeInfo(const char *name) { return *findNodeType(name); }

// The primitives' fields are all exposed here, so that routes and diagram
// bindings can change them after loading.
const NodeTypeInfo &exposedTypeInfo(const char *name) {
    // Callers keep references into this cache. Holding each copy by unique_ptr leaves its address
    // fixed while the vector grows, which plain elements would not.
    static std::vector<std::unique_ptr<NodeTypeInfo>> copies;
    for (auto &c : copies)
        if (c->name == name) return *c;
    // The change is made on a copy, so the shared type table keeps its plain fields for other
    // users. Event kinds stay as they are.
    auto copy = std::make_unique<NodeTypeInfo>(typeInfo(name));
    for (FieldSpec &f : copy->fields)
        if (f.kind == FieldKind::Field) f.kind = FieldKind::ExposedField;
    copies.push_back(std::move(copy));
    return *copies.back();
}

// Tests the node itself, without following a chain; ShapeNode passes the chain end.
bool isGeometryType(VrmlNode *n) {
    for (const char *t : {"Box", "Cone", "Cylinder", "ElevationGrid", "Extrusion", "IndexedFaceSet",
                          "IndexedLineSet", "PointSet", "Sphere", "Text"})
        if (n->isType(t)) return true;
    return false;
}

// Null when the node has no scene or its scene is not a SceneGraph, so callers test the result.
const SceneGraph *sceneOf(const VrmlNode *n) { return dynamic_cast<const SceneGraph *>(n->getSceneGraph()); }

// Makes the mesh of a primitive: vertex format 0x112, managed.
HResult newMesh(uint32_t faces, uint32_t vertices, Mesh **out) {
    return Mesh::create(faces, vertices, kFvfXyzNormalTex1, out);
}

// Adjacency, attribute sort and normals, as every primitive is finished.
void finishMesh(Mesh *m) {
    (void)m->generateAdjacency(0.001f);
    m->optimizeAttributeSort();
    // Normals come last: setVertex leaves them at zero, and they depend on the final positions and
    // faces.
    m->computeNormals();
}

// Writes one vertex with a zero normal for finishMesh to fill in. The index is not checked, so it
// must stay below the vertex count given to newMesh.
void setVertex(Mesh *m, uint32_t i, float x, float y, float z, float u, float v) {
    Vertex &vx = m->vertices[i];
    vx.x = x, vx.y = y, vx.z = z, vx.u = u, vx.v = v;
    vx.nx = vx.ny = vx.nz = 0;
}

// Face f takes index slots 3f to 3f + 2, so face 4 uses 12, 13 and 14. The subset number goes to
// the attribute list that finishMesh sorts by.
void setFace(Mesh *m, uint32_t f, uint32_t a, uint32_t b, uint32_t c, uint32_t subset) {
    m->indices[f * 3] = a, m->indices[f * 3 + 1] = b, m->indices[f * 3 + 2] = c;
    m->attributes[f] = subset;
}

// Children of a Switch or LOD that draw into a group of their own: a Shape
// gets one so that the choice hides it too.
bool ownsGroupInChoice(VrmlNode *child) { return child->chainEnd()->isType("Shape"); }

// Builds a child so that its drawing can be switched by group. A Shape normally draws straight
// into its parent's group, where hiding it would hide its siblings too; here it gets a group
// between. Other children receive the choice's group as parent.
HResult buildChoiceChild(Device3D *device, VrmlNode *child, RenderGroup *group) {
    if (ownsGroupInChoice(child)) {
        if (HResult hr = child->createRenderGroup(group); failed(hr)) return hr;
        RenderGroup *own = child->getRenderGroup();
        // The extra group serves as an on/off switch and brings no transform of its own.
        own->applyMatrix = 0;
        return child->createDeviceObjects(device, own, nullptr);
    }
    return child->createDeviceObjects(device, group, nullptr);
}

} // namespace

// ---- Helpers --------------------------------------------------------------

Field *namedField(const VrmlNode *node, const char *name) {
    if (!node || !name) return nullptr;
    // The order of the lookups decides between equal names: exposed fields win, private fields
    // come last. A private bboxCenter is thus found only when the node type declares no field or
    // event of that name.
    if (Field *f = node->getExposedField(name)) return f;
    if (Field *f = node->getField(name)) return f;
    if (Field *f = node->getEventIn(name)) return f;
    if (Field *f = node->getEventOut(name)) return f;
    return node->getPrivateField(name);
}

// Reads and lowers the flag in one step, so a change is reported to one caller only: a second call
// returns false until a setter raises the flag again. A null field counts as unchanged, which lets
// callers pass lookup results directly.
bool takeChanged(Field *field) {
    if (!field) return false;
    bool changed = field->isChanged();
    field->clearChanged();
    return changed;
}

// The type code is checked before the cast, and no conversion takes place: an SFInt32 field of
// this name gives the fallback, not its number.
float floatField(const VrmlNode *node, const char *name, float fallback) {
    Field *f = namedField(node, name);
    return f && f->getType() == uint32_t(FieldType::SFFloat) ? static_cast<SFFloat *>(f)->getValue() : fallback;
}

int32_t intField(const VrmlNode *node, const char *name, int32_t fallback) {
    Field *f = namedField(node, name);
    return f && f->getType() == uint32_t(FieldType::SFInt32) ? static_cast<SFInt32 *>(f)->getValue() : fallback;
}

bool boolField(const VrmlNode *node, const char *name, bool fallback) {
    Field *f = namedField(node, name);
    return f && f->getType() == uint32_t(FieldType::SFBool) ? static_cast<SFBool *>(f)->getValue() : fallback;
}

// Vectors and colours share the Vec3Field base, so one cast serves both. There is no fallback
// argument: a missing field or one of another type gives 0 0 0.
void vec3Field(const VrmlNode *node, const char *name, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    Field *f = namedField(node, name);
    if (f && (f->getType() == uint32_t(FieldType::SFVec3f) || f->getType() == uint32_t(FieldType::SFColor)))
        static_cast<Vec3Field *>(f)->getValue(out);
}

// Called during creation, when pointers into the render tree are stored. Id 0 stands for no tree.
void DeviceObjectsOwner::takeTree(const VrmlNode *self) {
    const SceneGraph *s = sceneOf(self);
    tree_ = s ? s->renderTreeId() : 0;
}

// False before the first takeTree, without a scene, or once the scene has another render tree. The
// pointers stored at creation belong to the old tree then and must not be followed.
bool DeviceObjectsOwner::treeCurrent(const VrmlNode *self) const {
    const SceneGraph *s = sceneOf(self);
    return tree_ != 0 && s && s->renderTreeId() == tree_;
}

// ---- Geometry base and primitives ---------------------------------------

GeometryNode::GeometryNode(const char *typeName) : GenericNode(exposedTypeInfo(typeName)) {
    // The box is kept in private fields so that it is reached by name like other values without
    // being part of the node's declared interface.
    addPrivateField("bboxCenter", new SFVec3f(0, 0, 0));
    // Despite the field's name, the primitives store half extents here: a Box of size 2 2 2 stores
    // 1 1 1. The value -1 -1 -1 marks a box not computed or without points.
    addPrivateField("bboxSize", new SFVec3f(-1, -1, -1));
}

void GeometryNode::setBox(const float centre[3], const float half[3]) {
    if (auto *c = static_cast<SFVec3f *>(getPrivateField("bboxCenter"))) c->setValue(centre);
    if (auto *h = static_cast<SFVec3f *>(getPrivateField("bboxSize"))) h->setValue(half);
}

// A box without points has no usable centre or extents, so the -1 marker is stored in their place.
void GeometryNode::setBox(const BoundingBox &box) {
    float c[3] = {0, 0, 0}, h[3] = {-1, -1, -1};
    if (box.getPointCount() > 0) box.getCenter(c), box.getHalfExtents(h);
    setBox(c, h);
}

void GeometryNode::getBox(float centre[3], float half[3]) const {
    vec3Field(this, "bboxCenter", centre);
    vec3Field(this, "bboxSize", half);
}

// The box is centred on the origin: size 2 4 6 gives half extents 1 2 3.
void BoxNode::computeBoundingBox() {
    float s[3];
    vec3Field(this, "size", s);
    const float c[3] = {0, 0, 0}, h[3] = {s[0] / 2, s[1] / 2, s[2] / 2};
    setBox(c, h);
}

HResult BoxNode::createDeviceObjects(Device3D *device, RenderGroup *, DrawItem **item) {
    if (item && *item) {
        // Keeps the address of the item's mesh pointer, not the mesh, so that a mesh made later
        // lands where the item looks for it. The slot is cleared after the delete so that a
        // failing newMesh leaves no dangling pointer.
        meshSlot_ = &(*item)->mesh;
        delete *meshSlot_;
        *meshSlot_ = nullptr;
        (*item)->draw = drawMesh;
        (*item)->cullMode = kCullNone;
    } else {
        meshSlot_ = nullptr;
    }
    // Without a draw item there is nowhere to put the mesh, and creation fails.
    if (!meshSlot_) return kEFail;
    takeTree(this);
    // Six sides of two triangles each make 12 faces. Each side has its own four corners, 24 in
    // all, because neighbouring sides need different normals and texture coordinates at a shared
    // corner.
    if (HResult hr = newMesh(12, 24, meshSlot_); failed(hr)) return hr;
    size_ = namedField(this, "size");
    // The new mesh is still unfilled. Raising the flag makes the update below write it; with a
    // clear flag it would return early.
    if (size_) size_->setChanged();
    return updateDeviceObjects(device);
}

HResult BoxNode::updateDeviceObjects(Device3D *) {
    if (!meshSlot_ || !treeCurrent(this)) return kEFail;
    // The flag is taken before the mesh is tested, so a change is used up even when the slot is
    // empty.
    if (!takeChanged(size_) || !*meshSlot_) return kSOk;
    Mesh *m = *meshSlot_;
    float s[3];
    vec3Field(this, "size", s);
    const float a = s[0] / 2, b = s[1] / 2, c = s[2] / 2;
    // The sides in order: +z, +y, -z, -y, +x, -x. Corner order matters, because the texture
    // coordinates and both triangles of a side refer to corners by position.
    const float faces[6][4][3] = {
        {{-a, -b, +c}, {-a, +b, +c}, {+a, +b, +c}, {+a, -b, +c}},
        {{-a, +b, +c}, {-a, +b, -c}, {+a, +b, -c}, {+a, +b, +c}},
        {{+a, -b, -c}, {+a, +b, -c}, {-a, +b, -c}, {-a, -b, -c}},
        {{-a, -b, -c}, {-a, -b, +c}, {+a, -b, +c}, {+a, -b, -c}},
        {{+a, -b, +c}, {+a, +b, +c}, {+a, +b, -c}, {+a, -b, -c}},
        {{-a, -b, -c}, {-a, +b, -c}, {-a, +b, +c}, {-a, -b, +c}},
    };
    // Corner k of each side takes pair k, so the whole texture covers every side. On the +z side
    // the lower left corner gets 0 1 and the upper left 0 0.
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    // Faces are written anew below, so the table is emptied first and finishMesh sorts again.
    m->table.clear();
    for (uint32_t f = 0; f < 6; ++f) {
        uint32_t i = f * 4;
        for (uint32_t k = 0; k < 4; ++k)
            setVertex(m, i + k, faces[f][k][0], faces[f][k][1], faces[f][k][2], uv[k][0], uv[k][1]);
        // The two triangles share the diagonal from corner 0 to corner 2 and are wound
        // counter-clockwise seen from outside. Side 1, with i = 4, gives 5 4 6 and 6 4 7. Each
        // side is a subset of its own, 0 to 5.
        setFace(m, f * 2, i + 1, i, i + 2, f);
        setFace(m, f * 2 + 1, i + 2, i, i + 3, f);
    }
    finishMesh(m);
    return kSOk;
}

// The cone is centred at half its height: bottomRadius 1 and height 2 give half extents 1 1 1.
void ConeNode::computeBoundingBox() {
    float r = floatField(this, "bottomRadius", 1), h = floatField(this, "height", 2);
    const float c[3] = {0, 0, 0}, half[3] = {r, h / 2, r};
    setBox(c, half);
}

// Bit 1 stands for the side and bit 2 for the bottom, so a full cone is 3. Missing fields count as
// true.
int ConeNode::currentMask() const {
    return (boolField(this, "side", true) ? 1 : 0) + (boolField(this, "bottom", true) ? 2 : 0);
}

// Replaces the mesh with an unfilled one sized for the parts in mask; fill must follow with the
// same mask. Mask 0 succeeds and leaves the slot null.
HResult ConeNode::makeMesh(int mask) {
    delete *meshSlot_;
    *meshSlot_ = nullptr;
    if (mask == 0) return kSOk;
    uint32_t faces = 0, vertices = 0;
    // The side has 4 rings of 33 vertices, 132 in all, and 3 bands of 32 quads, which make 192
    // triangles. The bottom has 32 rim vertices and a fan of 30 triangles. These counts must match
    // the loops in fill.
    if (mask & 1) faces += 192, vertices += 132;
    if (mask & 2) faces += 30, vertices += 32;
    return newMesh(faces, vertices, meshSlot_);
}

// Writes the parts named by mask_, bottom first, into the mesh made by makeMesh. Radius and height
// are read from the fields at each call.
void ConeNode::fill() {
    Mesh *m = *meshSlot_;
    if (!m) return;
    const float R = floatField(this, "bottomRadius", 1), h = floatField(this, "height", 2);
    // One 32nd of a full turn, pi / 16.
    const float step = float(M_PI) * 0.0625f;
    m->table.clear();
    uint32_t v = 0, f = 0;
    // Subsets are numbered without gaps: with both parts the bottom is 0 and the side 1, while a
    // side alone is 0.
    const bool both = mask_ == 3;
    if (mask_ & 2) {
        for (uint32_t i = 0; i < 32; ++i) {
            float t = i * step;
            setVertex(m, v + i, R * std::cos(t), -h / 2, R * std::sin(t), (std::cos(t) + 1) / 2, 0.5f - std::sin(t) / 2);
        }
        // The fan starts at the first rim vertex and needs no centre point. Its last triangle, for
        // i = 29, joins rim vertices 0, 30 and 31.
        for (uint32_t i = 0; i < 30; ++i) setFace(m, f++, v, v + i + 1, v + i + 2, 0);
        v += 32;
    }
    if (mask_ & 1) {
        const uint32_t base = v;
        for (uint32_t j = 0; j < 4; ++j) {
            // Ring 0 is the tip with radius 0, ring 3 the base. With height 2 and radius 1, ring 1
            // lies at y = 0.33 with radius 0.33.
            float y = h / 2 - j * h / 3, r = (j / 3.0f) * R;
            for (uint32_t i = 0; i <= 32; ++i) {
                // The quarter turn back puts the texture seam at -z. Vertices 0 and 32 of a ring
                // share that position but carry u = 1 and u = 0, hence 33 vertices per ring and
                // not 32.
                float t = i * step - float(M_PI) / 2;
                setVertex(m, base + j * 33 + i, r * std::cos(t), y, r * std::sin(t), (32.0f - i) / 32, j / 3.0f);
            }
        }
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t i = 0; i < 32; ++i) {
                // k + 1 is the next vertex on the ring and k + 33 the one below k; the two
                // triangles fill the quad between them.
                uint32_t k = base + j * 33 + i;
                setFace(m, f++, k, k + 1, k + 33, both ? 1 : 0);
                setFace(m, f++, k + 33, k + 1, k + 34, both ? 1 : 0);
            }
    }
    finishMesh(m);
}

HResult ConeNode::createDeviceObjects(Device3D *, RenderGroup *, DrawItem **item) {
    // Stores the address of the item's mesh pointer, since makeMesh may later replace the mesh
    // when a part is switched.
    meshSlot_ = item && *item ? &(*item)->mesh : nullptr;
    if (!meshSlot_) return kEFail;
    delete *meshSlot_;
    *meshSlot_ = nullptr;
    (*item)->draw = drawMesh;
    (*item)->cullMode = kCullNone;
    takeTree(this);
    mask_ = currentMask();
    // mask_ is set first because fill, called next, reads it to decide which parts to write.
    if (HResult hr = makeMesh(mask_); failed(hr)) return hr;
    fill();
    return kSOk;
}

HResult ConeNode::updateDeviceObjects(Device3D *) {
    if (!meshSlot_ || !treeCurrent(this)) return kEFail;
    bool any = false;
    // The walk below stops at the first raised flag. These two record whether a part's flag was
    // already looked at, so that the later test does not take it twice.
    bool bottomTested = false, sideTested = false;
    for (const char *name : {"bottomRadius", "height", "bottom", "side"}) {
        bool set = takeChanged(namedField(this, name));
        if (std::strcmp(name, "bottom") == 0) bottomTested = true;
        if (std::strcmp(name, "side") == 0) sideTested = true;
        // Flags after the first raised one stay up. If radius and height change together, this
        // update already uses both values, and the height flag causes one more refill at the next
        // update.
        if (set) {
            any = true;
            break;
        }
    }
    int mask = currentMask();
    if (!any && mask == mask_) return kSOk;
    // Looks at the part flags the walk did not reach. A part flag taken inside the walk is covered
    // by comparing masks instead.
    bool partsChanged = (!bottomTested && takeChanged(namedField(this, "bottom"))) ||
                        (!sideTested && takeChanged(namedField(this, "side")));
    if (partsChanged || mask != mask_ || (any && mask != mask_)) {
        mask_ = mask;
        if (HResult hr = makeMesh(mask_); failed(hr)) return hr;
    }
    // With the mesh size unchanged the existing mesh is refilled in place, which is enough for a
    // new radius or height.
    if (mask_ && *meshSlot_) fill();
    return kSOk;
}

void CylinderNode::computeBoundingBox() {
    float r = floatField(this, "radius", 1), h = floatField(this, "height", 2);
    const float c[3] = {0, 0, 0}, half[3] = {r, h / 2, r};
    setBox(c, half);
}

// Side, bottom and top are bits 1, 2 and 4, so a closed cylinder is 7.
int CylinderNode::currentMask() const {
    return (boolField(this, "side", true) ? 1 : 0) + (boolField(this, "bottom", true) ? 2 : 0) +
           (boolField(this, "top", true) ? 4 : 0);
}

// The side takes 2 rings of 17 vertices and 16 quads; each cap takes 16 rim vertices and a fan of
// 14 triangles. A closed cylinder thus has 60 faces and 66 vertices, and fill must write exactly
// these.
HResult CylinderNode::makeMesh(int mask) {
    delete *meshSlot_;
    *meshSlot_ = nullptr;
    if (mask == 0) return kSOk;
    uint32_t faces = 0, vertices = 0;
    if (mask & 1) faces += 32, vertices += 34;
    if (mask & 2) faces += 14, vertices += 16;
    if (mask & 4) faces += 14, vertices += 16;
    return newMesh(faces, vertices, meshSlot_);
}

void CylinderNode::fill() {
    Mesh *m = *meshSlot_;
    if (!m) return;
    const float R = floatField(this, "radius", 1), h = floatField(this, "height", 2);
    const float step = float(M_PI) * 0.125f;
    m->table.clear();
    // Running positions shared by the parts below. The subset grows with each cap written, so
    // numbers have no gaps: top, bottom and side give 0, 1 and 2, bottom and side alone 0 and 1.
    uint32_t v = 0, f = 0, subset = 0;
    // Writes one cap at the current positions and moves them on. The two caps are wound in
    // opposite directions so that both face outwards.
    auto cap = [&](bool top) {
        const uint32_t c = v;
        for (uint32_t i = 0; i < 16; ++i) {
            float t = i * step, cs = std::cos(t), sn = std::sin(t);
            setVertex(m, c + i, R * cs, top ? h / 2 : -h / 2, R * sn, (cs + 1) / 2, top ? (sn + 1) / 2 : (1 - sn) / 2);
        }
        for (uint32_t i = 0; i < 14; ++i)
            if (top)
                setFace(m, f++, c, c + i + 2, c + i + 1, subset);
            else
                setFace(m, f++, c, c + i + 1, c + i + 2, subset);
        v += 16;
        ++subset;
    };
    if (mask_ & 4) cap(true);
    if (mask_ & 2) cap(false);
    if (mask_ & 1) {
        const uint32_t base = v;
        // As on the cone, the seam lies at -z and its vertices are doubled to carry u = 1 and u =
        // 0. Upper and lower rings are 17 vertices apart.
        for (uint32_t i = 0; i <= 16; ++i) {
            float t = i * step - float(M_PI) / 2;
            float x = R * std::cos(t), z = R * std::sin(t), u = (16.0f - i) / 16;
            setVertex(m, base + i, x, h / 2, z, u, 0);
            setVertex(m, base + 17 + i, x, -h / 2, z, u, 1);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t k = base + i;
            setFace(m, f++, k, k + 1, k + 17, subset);
            setFace(m, f++, k + 17, k + 1, k + 18, subset);
        }
    }
    finishMesh(m);
}

HResult CylinderNode::createDeviceObjects(Device3D *, RenderGroup *, DrawItem **item) {
    // The slot's address outlives a mesh replaced by makeMesh. With mask 0 creation still succeeds
    // and leaves the slot null, and a part switched on later gets its mesh from the update.
    meshSlot_ = item && *item ? &(*item)->mesh : nullptr;
    if (!meshSlot_) return kEFail;
    delete *meshSlot_;
    *meshSlot_ = nullptr;
    (*item)->draw = drawMesh;
    (*item)->cullMode = kCullNone;
    takeTree(this);
    mask_ = currentMask();
    if (mask_ == 0) return kSOk;
    if (HResult hr = makeMesh(mask_); failed(hr)) return hr;
    fill();
    return kSOk;
}

HResult CylinderNode::updateDeviceObjects(Device3D *) {
    if (!meshSlot_ || !treeCurrent(this)) return kEFail;
    bool shaped = takeChanged(namedField(this, "radius"));
    // The height flag is left up when the radius flag was raised. fill reads both values anyway,
    // so the next update merely repeats the work.
    if (!shaped) shaped = takeChanged(namedField(this, "height"));
    // The part flags are taken just to lower them; whether a part appears or goes is decided by
    // comparing masks. Switching a part off and on again between updates therefore costs nothing.
    takeChanged(namedField(this, "side"));
    takeChanged(namedField(this, "bottom"));
    takeChanged(namedField(this, "top"));
    int mask = currentMask();
    if (!shaped && mask == mask_) return kSOk;
    if (mask != mask_) {
        mask_ = mask;
        if (HResult hr = makeMesh(mask_); failed(hr)) {
            // Mask 0 matches the empty slot and differs from the wanted mask, so the next update
            // tries again to make the mesh.
            mask_ = 0;
            return hr;
        }
    }
    if (mask_ && *meshSlot_) fill();
    return kSOk;
}

// ---- Shape, Appearance, Material, Color, Coordinate ----------------------

ShapeNode::ShapeNode() : GenericNode(typeInfo("Shape")) {}

void ShapeNode::listFields(TreeSink *tree, TreeItem item) {
    if (VrmlNode *a = findChildByType("Appearance")) insertChildNodeItem(a, "appearance", tree, item);
    if (VrmlNode *g = findGeometryChild()) insertChildNodeItem(g, "geometry", tree, item);
}

// The chain end is tested, so a candidate is judged by the node its chain leads to. Null is
// refused.
bool ShapeNode::isChildNodeType(VrmlNode *candidate) {
    if (!candidate) return false;
    VrmlNode *n = candidate->chainEnd();
    return n->isType("Appearance") || isGeometryType(n);
}

// Adds one draw item to the parent group and hands it to the geometry, which supplies mesh and
// draw function, then to the appearance. A Shape without either child still succeeds.
HResult ShapeNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **) {
    item_ = nullptr;
    if (HResult hr = addDrawItem(parent, &item_); failed(hr)) return hr;
    takeTree(this);
    if (VrmlNode *g = findGeometryChild())
        if (HResult hr = g->createDeviceObjects(device, parent, &item_); failed(hr)) return hr;
    if (VrmlNode *a = findChildByType("Appearance")) return a->createDeviceObjects(device, parent, &item_);
    return kSOk;
}

HResult ShapeNode::updateDeviceObjects(Device3D *device) {
    // A stale tree gives success here, though the primitives answer kEFail in that case. The test
    // keeps the call from reaching them, and a failure would make updateChildren skip the
    // remaining siblings.
    if (!treeCurrent(this)) return kSOk;
    HResult hr = kSOk;
    if (VrmlNode *g = findGeometryChild())
        if (failed(hr = g->updateDeviceObjects(device))) return hr;
    if (VrmlNode *a = findChildByType("Appearance")) return a->updateDeviceObjects(device);
    return hr;
}

AppearanceNode::AppearanceNode() : GenericNode(typeInfo("Appearance")) {}

void AppearanceNode::listFields(TreeSink *tree, TreeItem item) {
    if (VrmlNode *m = findChildByType("Material")) insertChildNodeItem(m, "material", tree, item);
    if (VrmlNode *t = findTextureChild()) insertChildNodeItem(t, "texture", tree, item);
    if (VrmlNode *t = findChildByType("TextureTransform")) insertChildNodeItem(t, "textureTransform", tree, item);
}

bool AppearanceNode::isChildNodeType(VrmlNode *candidate) {
    if (!candidate) return false;
    VrmlNode *n = candidate->chainEnd();
    for (const char *t : {"Material", "MovieTexture", "PixelTexture", "ImageTexture", "TextureTransform"})
        if (n->isType(t)) return true;
    return false;
}

// The parts write into the Shape's item in a fixed order, material first: MaterialNode clears the
// texture name, which would undo a name set earlier by a texture node. The first failure ends the
// sequence.
HResult AppearanceNode::createDeviceObjects(Device3D *device, RenderGroup *group, DrawItem **item) {
    HResult hr = kSOk;
    if (VrmlNode *m = findChildByType("Material"))
        if (failed(hr = m->createDeviceObjects(device, group, item))) return hr;
    if (VrmlNode *t = findTextureChild())
        if (failed(hr = t->createDeviceObjects(device, group, item))) return hr;
    if (VrmlNode *t = findChildByType("TextureTransform")) {
        if (failed(hr = t->createDeviceObjects(device, group, item))) return hr;
        // The item refers to the node itself and is set only once the node's own creation has
        // succeeded.
        if (item && *item) (*item)->textureTransform = t;
    }
    return hr;
}

HResult AppearanceNode::updateDeviceObjects(Device3D *device) {
    HResult hr = kSOk;
    if (VrmlNode *m = findChildByType("Material"))
        if (failed(hr = m->updateDeviceObjects(device))) return hr;
    if (VrmlNode *t = findTextureChild())
        if (failed(hr = t->updateDeviceObjects(device))) return hr;
    if (VrmlNode *t = findChildByType("TextureTransform"))
        if (failed(hr = t->updateDeviceObjects(device))) return hr;
    return hr;
}

MaterialNode::MaterialNode() : GenericNode(typeInfo("Material")) {}

HResult MaterialNode::createDeviceObjects(Device3D *device, RenderGroup *, DrawItem **item) {
    block_ = nullptr;
    if (!item || !*item) return kSOk;
    DrawItem *d = *item;
    // front() is unchecked, so the item must already hold at least one material. The pointer is
    // kept for later updates.
    block_ = &d->materials.front();
    // Has to precede the update below, which does nothing while the tree is not current.
    takeTree(this);
    // Transparency above 0 puts the item into pass 2, otherwise pass 1; a missing field counts as
    // opaque.
    d->pass = floatField(this, "transparency", 0) > 0 ? 2 : 1;
    updateDeviceObjects(device);
    // Drops a name left from before, and the null stops it from being freed twice. The name must
    // come from malloc or a relative.
    std::free(block_->textureName);
    block_->textureName = nullptr;
    d->materialColorSource = 1;
    return kSOk;
}

// Takes no change flags: the colours are computed again at every update, which is cheap next to
// rebuilding a mesh.
HResult MaterialNode::updateDeviceObjects(Device3D *) {
    if (!block_ || !treeCurrent(this)) return kSOk;
    // Limits a value to 0..1. The negated comparison also sends NaN to 0, which a plain x < 0 test
    // would let through.
    auto clamp = [](float x) { return !(x >= 0) ? 0.0f : x > 1 ? 1.0f : x; };
    float d[3], s[3], e[3];
    vec3Field(this, "diffuseColor", d);
    vec3Field(this, "specularColor", s);
    vec3Field(this, "emissiveColor", e);
    const float ai = floatField(this, "ambientIntensity", 0.2f);
    // Alpha is the reverse of transparency, so 0.3 gives 0.7. The same alpha goes into the four
    // colours below.
    const float alpha = clamp(1 - floatField(this, "transparency", 0));
    Material &m = block_->material;
    m.diffuse = {clamp(d[0]), clamp(d[1]), clamp(d[2]), alpha};
    // Ambient light is a share of the diffuse colour: intensity 0.2 with diffuse 0.8 gives 0.16.
    // The clamp follows the product.
    m.ambient = {clamp(ai * d[0]), clamp(ai * d[1]), clamp(ai * d[2]), alpha};
    m.specular = {clamp(s[0]), clamp(s[1]), clamp(s[2]), alpha};
    m.emissive = {clamp(e[0]), clamp(e[1]), clamp(e[2]), alpha};
    m.power = floatField(this, "shininess", 0.2f);
    return kSOk;
}

DataNode::DataNode(const char *typeName, const char *fieldName)
    : GenericNode(typeInfo(typeName)), fieldName_(fieldName) {}

HResult DataNode::updateDeviceObjects(Device3D *) {
    // changed_ describes the latest update alone: an update without a new change sets it back to
    // 0.
    changed_ = takeChanged(namedField(this, fieldName_)) ? 1 : 0;
    return kSOk;
}

// ---- Grouping -------------------------------------------------------------

GroupingNode::GroupingNode(const char *typeName) : GenericNode(typeInfo(typeName)) {}

namespace {

// Adds the corners of the geometry at or below node to box. Each geometry box is computed afresh
// first, so changed sizes are seen without a device or mesh.
void addGeometryToBox(VrmlNode *node, BoundingBox &box) {
    if (auto *g = dynamic_cast<GeometryNode *>(node)) {
        g->computeBoundingBox();
        float c[3], h[3];
        g->getBox(c, h);
        SFMatrix m;
        node->getCompositeTransform(m);
        // The eight corners are transformed one by one, because a rotated box is not described by
        // its transformed centre and half extents alone.
        Matrix mm = toMatrix(m.get());
        for (int i = 0; i < 8; ++i) {
            // The index picks the signs: i above 3 means +x, odd i means -y, and i % 4 above 1
            // means +z. For i = 5 this is +x, -y, -z; the eight values give the eight corners.
            Vector3 p{i > 3 ? c[0] + h[0] : c[0] - h[0], (i % 2) ? c[1] - h[1] : c[1] + h[1],
                      (i % 4) > 1 ? c[2] + h[2] : c[2] - h[2]};
            Vector3 w = vec3TransformCoord(p, mm);
            const float q[3] = {w.x, w.y, w.z};
            box.addPoint(q);
        }
    }
    for (VrmlNode *c = node->firstChild(); c; c = c->nextSibling()) addGeometryToBox(c, box);
}

// Builds a group of the node below parent, then its children into it.
HResult buildGroup(VrmlNode *node, Device3D *device, RenderGroup *parent) {
    if (HResult hr = node->createRenderGroup(parent); failed(hr)) return hr;
    RenderGroup *g = node->getRenderGroup();
    g->local = g->saved = Matrix();
    // Lights are emptied before the children are built, so nothing that a child adds is lost.
    g->lights.clear();
    HResult hr = kSOk;
    for (VrmlNode *c = node->firstChild(); c; c = c->nextSibling())
        if (failed(hr = c->createDeviceObjects(device, g, nullptr))) return hr;
    return hr;
}

// Stops at the first failure and leaves later siblings untouched, so a node with nothing to do has
// to return success.
HResult updateChildren(VrmlNode *node, Device3D *device) {
    HResult hr = kSOk;
    for (VrmlNode *c = node->firstChild(); c; c = c->nextSibling())
        if (failed(hr = c->updateDeviceObjects(device))) return hr;
    return hr;
}

} // namespace

void GroupingNode::computeBoundingBox() {
    BoundingBox box;
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling()) addGeometryToBox(c, box);
    float centre[3] = {0, 0, 0}, half[3] = {-1, -1, -1};
    if (box.getPointCount() > 0) box.getCenter(centre), box.getHalfExtents(half);
    // Written to the node's own field if it has one of the right type; other nodes are passed
    // over. As with the primitives, bboxSize receives half extents, or -1 when no geometry was
    // found.
    if (Field *f = namedField(this, "bboxCenter"); f && f->getType() == uint32_t(FieldType::SFVec3f))
        static_cast<SFVec3f *>(f)->setValue(centre);
    if (Field *f = namedField(this, "bboxSize"); f && f->getType() == uint32_t(FieldType::SFVec3f))
        static_cast<SFVec3f *>(f)->setValue(half);
}

HResult GroupingNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **) {
    return buildGroup(this, device, parent);
}

HResult GroupingNode::updateDeviceObjects(Device3D *device) { return updateChildren(this, device); }

HResult GroupingNode::releaseDeviceObjects(Device3D *device, RenderGroup *parent) {
    // Children go first, since they are given this node's group as their parent; removing the
    // group earlier would leave them without it.
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (HResult hr = c->releaseDeviceObjects(device, getRenderGroup()); failed(hr)) return hr;
    removeRenderGroup(parent);
    return kSOk;
}

namespace {

// The files of the worlds being read, outermost first.
std::vector<std::string> &inlineChain() {
    // One chain for the whole process, so that nested reads see the worlds being read around them.
    // It is not guarded against use from several threads.
    static std::vector<std::string> chain;
    return chain;
}

// Brings different spellings of a path to one form, so that "a/../b.wrl" and "b.wrl" compare equal
// in the chain. The file need not exist; on an error the path is used as given.
std::string canonicalPath(const std::string &path) {
    std::error_code e;
    auto c = std::filesystem::weakly_canonical(path, e);
    return e ? path : c.string();
}

} // namespace

void InlineNode::initialize() {
    // Reads the files once: a state byte other than 0 means it was done, and it is set even if no
    // scene or url is found. uninitialize resets it.
    if (isInstance() || *stateByte()) return;
    VrmlReader *scene = getSceneGraph();
    auto *urls = dynamic_cast<MFString *>(namedField(this, "url"));
    *stateByte() = 1;
    if (!scene || !urls) return;
    const std::string including = scene->getFileName();
    // Relative urls count from the folder of the including world, not from the process's working
    // directory.
    const std::filesystem::path folder = std::filesystem::path(including).parent_path();
    auto &chain = inlineChain();
    // An empty chain means no read is in progress. This call then enters the including world
    // itself, so that a file naming its own parent is caught, and empties the chain at the end.
    const bool outermost = chain.empty();
    if (outermost && !including.empty()) chain.push_back(canonicalPath(including));
    for (int i = 0; i < urls->size(); ++i) {
        std::string url = urls->getValue(i) ? urls->getValue(i) : "";
        if (url.rfind("file:", 0) == 0) url = url.substr(5);
        if (url.empty()) continue;
        if (url.find("://") != std::string::npos) {
            scene->addWarning("Inline url " + url + " is not a local file: not read");
            continue;
        }
        std::filesystem::path p(url);
        if (p.is_relative()) p = folder / p;
        const std::string file = canonicalPath(p.string());
        // Stops endless reading: when A includes B and B includes A, the chain holds A and B as
        // B's Inline is handled, so A is refused with a warning.
        if (std::find(chain.begin(), chain.end(), file) != chain.end()) {
            scene->addWarning("Inline file " + p.string() + " is a world that includes it: not read");
            continue;
        }
        // Up to 17 entries fit: the outermost world and 16 nested ones.
        if (chain.size() > 16) {
            scene->addWarning("Inline file " + p.string() + " is nested deeper than 16 worlds: not read");
            continue;
        }
        // Entered before the load and removed after it, so the chain holds just the worlds
        // enclosing the current one. The same file may be included twice side by side.
        chain.push_back(file);
        {
            // A temporary scene reads the file and ends with this block. Warnings, nodes and
            // routes have to be carried over before that.
            SceneGraph inner;
            inner.load(p.string().c_str(), true);
            for (const std::string &w : inner.getWarnings()) scene->addWarning(w);
            while (VrmlNode *n = inner.getRoot()->firstChild()) addChild(n, false);
            // The routes go to this scene with their nodes.
            for (Route *r = inner.firstRoute(); r; r = inner.nextRoute(r)) {
                // The route objects stay with the inner scene, so new ones are made. They point to
                // the same nodes and fields, which remain valid because the nodes were moved, not
                // copied. The scene keeps an accepted route; a refused one is deleted here.
                auto *copy = new Route(r->sourceNode, r->sourceField, r->destinationNode, r->destinationField);
                if (!scene->addRoute(copy)) delete copy;
            }
        }
        chain.pop_back();
    }
    if (outermost) chain.clear();
    // Computed last, when the nodes read are already children of this one.
    computeBoundingBox();
}

// Deletes the children that initialize brought in and lowers the state, so a later initialize
// reads the files again. The loop relies on a deleted child leaving the list.
void InlineNode::uninitialize() {
    while (VrmlNode *c = firstChild()) delete c;
    *stateByte() = 0;
}

HResult InlineNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) {
    HResult hr = GroupingNode::createDeviceObjects(device, parent, item);
    // The group contributes no matrix. This is also set after a failed build, as long as a group
    // was made.
    if (RenderGroup *g = getRenderGroup()) g->applyMatrix = 0;
    return hr;
}

HResult BillboardNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **item) {
    HResult hr = GroupingNode::createDeviceObjects(device, parent, item);
    // The orientation depends on the viewer and cannot be fixed at creation, so the group refers
    // back to this node, whose billboardMatrix computes it.
    if (RenderGroup *g = getRenderGroup()) g->billboard = this;
    return hr;
}

void BillboardNode::billboardMatrix(Device3D *device, Matrix *local) {
    // The viewer in the group's own coordinates: the inverse view's origin
    // through the inverse of the world matrix the group sits in.
    Matrix view, world, inverseView, inverseWorld;
    // The device's world transform must already be the one the group sits in when this is called.
    device->getTransform(TransformKind::View, &view);
    device->getTransform(TransformKind::World, &world);
    // A matrix without an inverse leaves *local as it was, as do the degenerate cases further
    // down.
    if (!matrixInverse(view, &inverseView) || !matrixInverse(world, &inverseWorld)) return;
    // With row vectors, row 3 of the inverse view is the viewer's position and row 1 the up
    // direction. Up is transformed as a direction, so translation does not affect it.
    Vector3 eye = vec3TransformCoord({inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]}, inverseWorld);
    Vector3 up = vec3TransformNormal({inverseView.m[1][0], inverseView.m[1][1], inverseView.m[1][2]}, inverseWorld);
    float axis[3];
    vec3Field(this, "axisOfRotation", axis);
    Vector3 a{axis[0], axis[1], axis[2]};
    Vector3 y, z;
    // Axis 0 0 0 asks for full alignment with the viewer: z points at the eye, and y is the
    // viewer's up with its part along z removed, which makes the two perpendicular.
    if (vec3Length(a) == 0) {
        z = vec3Normalize(eye);
        y = vec3Normalize({up.x - vec3Dot(up, z) * z.x, up.y - vec3Dot(up, z) * z.y, up.z - vec3Dot(up, z) * z.z});
    } else {
        y = vec3Normalize(a);
        float d = vec3Dot(eye, y);
        // Otherwise the group turns about the axis only. Removing the eye's part along it leaves
        // the facing direction: axis 0 1 0 and eye 3 5 4 give d = 5 and z = 3 0 4, normalized 0.6
        // 0 0.8.
        z = {eye.x - d * y.x, eye.y - d * y.y, eye.z - d * y.z};
        // The viewer is on the axis itself, where no facing direction is defined.
        if (vec3Length(z) == 0) return;
        z = vec3Normalize(z);
    }
    // Completes a right-handed frame. In the example above x is 0.8 0 -0.6.
    Vector3 x = vec3Normalize(vec3Cross(y, z));
    if (vec3Length(x) == 0 || vec3Length(y) == 0) return;
    Matrix m;
    // The rows are the group's axes, matching points multiplied from the left.
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
    m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
    *local = m;
}

Matrix TransformNode::localMatrix() const {
    SFMatrix m;
    getLocalMatrix(m);
    return toMatrix(m.get());
}

HResult TransformNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **) {
    if (HResult hr = createRenderGroup(parent); failed(hr)) return hr;
    RenderGroup *g = getRenderGroup();
    // Creation sets both matrices alike; updates replace local and leave saved as it is.
    g->saved = localMatrix();
    g->local = g->saved;
    g->lights.clear();
    const char *const names[5] = {"translation", "scale", "center", "rotation", "scaleOrientation"};
    // The fields are looked up once and kept, so an update tests five flags without searching by
    // name. A missing field is null, which takeChanged accepts.
    for (int i = 0; i < 5; ++i) transformFields_[i] = namedField(this, names[i]);
    HResult hr = kSOk;
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (failed(hr = c->createDeviceObjects(device, g, nullptr))) return hr;
    return hr;
}

HResult TransformNode::updateDeviceObjects(Device3D *device) {
    if (RenderGroup *g = getRenderGroup()) {
        bool changed = false;
        // One raised flag is enough, since localMatrix reads the current values of the whole node.
        // If translation and rotation both changed, the first update applies both and the second
        // takes the remaining flag and computes the same matrix again.
        for (Field *f : transformFields_)
            if (takeChanged(f)) {
                changed = true;
                break;
            }
        if (changed) g->local = localMatrix();
    }
    // Children are updated whether or not this matrix changed, as they have flags of their own.
    return updateChildren(this, device);
}

SwitchNode::SwitchNode() : GenericNode(typeInfo("Switch")) {}

void SwitchNode::initialize() {
    if (*stateByte() == 0) *stateByte() = 1;
}

void SwitchNode::uninitialize() {
    if (*stateByte() == 1) *stateByte() = 0;
}

HResult SwitchNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **) {
    if (HResult hr = createRenderGroup(parent); failed(hr)) return hr;
    RenderGroup *g = getRenderGroup();
    g->saved = Matrix();
    g->local = g->saved;
    g->applyMatrix = 0;
    g->lights.clear();
    // Builds every child, not just the chosen one, so that a later choice merely enables a group.
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (HResult hr = buildChoiceChild(device, c, g); failed(hr)) return hr;
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (RenderGroup *cg = c->getRenderGroup()) setGroupEnabled(device, cg, false);
    // Matches the state after the loop above, with nothing shown, so the update that follows
    // enables the chosen child.
    shown_ = -1;
    return updateDeviceObjects(device);
}

HResult SwitchNode::updateDeviceObjects(Device3D *device) {
    // Hidden children are updated too, so they are current when the choice turns to them.
    if (HResult hr = updateChildren(this, device); failed(hr)) return hr;
    if (!getRenderGroup()) return kSOk;
    const int w = intField(this, "whichChoice", -1), n = childCount();
    // A choice below 0 or above the child count hides each child. A choice equal to the count
    // passes on and has the same effect: with 3 children, choice 3 hides the one shown and enables
    // none.
    if (w < 0 || w > n) {
        for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
            if (RenderGroup *cg = c->getRenderGroup()) setGroupEnabled(device, cg, false);
        shown_ = w;
        return kSOk;
    }
    if (w == shown_) return kSOk;
    // shown_ may hold a value outside the children, such as -1 or an earlier choice that was too
    // high, so its range is tested before childAt.
    if (shown_ >= 0 && shown_ < n)
        if (RenderGroup *cg = childAt(shown_)->getRenderGroup()) setGroupEnabled(device, cg, false);
    if (w < n)
        if (RenderGroup *cg = childAt(w)->getRenderGroup()) setGroupEnabled(device, cg, true);
    shown_ = w;
    return kSOk;
}

LODNode::LODNode() : GenericNode(typeInfo("LOD")) {}

void LODNode::initialize() { *stateByte() = 1; }
void LODNode::uninitialize() { *stateByte() = 0; }

HResult LODNode::createDeviceObjects(Device3D *device, RenderGroup *parent, DrawItem **) {
    if (HResult hr = createRenderGroup(parent); failed(hr)) return hr;
    RenderGroup *g = getRenderGroup();
    g->local = g->saved = Matrix();
    g->applyMatrix = 0;
    g->updating = this;
    g->lights.clear();
    HResult hr = kSOk;
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (failed(hr = buildChoiceChild(device, c, g))) return hr;
    // Starts with each child's group disabled, since selectLevel only turns off the child it
    // remembers as current.
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (RenderGroup *cg = c->getRenderGroup()) setGroupEnabled(device, cg, false);
    // Level -1 never matches a computed one, so the call below makes a choice even if an earlier
    // build ended on the same level.
    level_ = -1;
    current_ = nullptr;
    selectLevel(device);
    return hr;
}

void LODNode::selectLevel(Device3D *device) {
    if (!device || !firstChild()) return;
    Matrix view, projection;
    device->getTransform(TransformKind::View, &view);
    device->getTransform(TransformKind::Projection, &projection);
    Matrix m = matrixMultiply(view, projection);
    const float viewer[3] = {-m.m[3][0], -m.m[3][1], -m.m[3][2]};
    float c[3];
    vec3Field(this, "center", c);
    const float d = std::sqrt((c[0] - viewer[0]) * (c[0] - viewer[0]) + (c[1] - viewer[1]) * (c[1] - viewer[1]) +
                              (c[2] - viewer[2]) * (c[2] - viewer[2]));
    // The level is the number of leading ranges not above d. With ranges 10 and 50, d = 5 gives 0,
    // d = 10 gives 1 and d = 80 gives 2; without ranges it is 0.
    int i = 0;
    auto *range = dynamic_cast<MFFloat *>(namedField(this, "range"));
    const int count = range ? range->size() : 0;
    while (i < count && !(range->getValue(i) > d)) ++i;
    if (i == level_) return;
    level_ = i;
    // The last child serves the levels beyond the child count: two children with ranges 10 and 50
    // show child 1 at level 1 and level 2.
    VrmlNode *child = i < childCount() ? childAt(i) : childAt(childCount() - 1);
    // Two levels may share the last child, and then there is nothing to switch.
    if (child == current_) return;
    if (current_)
        if (RenderGroup *g = current_->getRenderGroup()) setGroupEnabled(device, g, false);
    if (RenderGroup *g = child->getRenderGroup()) setGroupEnabled(device, g, true);
    current_ = child;
}

HResult LODNode::updateDeviceObjects(Device3D *device) {
    // Chosen at each update because the level follows the device's view, which changes without
    // raising a field flag.
    if (getRenderGroup()) selectLevel(device);
    return updateChildren(this, device);
}

// ---- Registration ---------------------------------------------------------

void registerRenderCoreNodeClasses() {
    // The static's initializer runs once however often the function is called, so repeated calls
    // do not register the classes again.
    static const bool done = [] {
        registerNodeClass("Box", [] { return static_cast<VrmlNode *>(new BoxNode); });
        registerNodeClass("Cone", [] { return static_cast<VrmlNode *>(new ConeNode); });
        registerNodeClass("Cylinder", [] { return static_cast<VrmlNode *>(new CylinderNode); });
        registerNodeClass("Shape", [] { return static_cast<VrmlNode *>(new ShapeNode); });
        registerNodeClass("Appearance", [] { return static_cast<VrmlNode *>(new AppearanceNode); });
        registerNodeClass("Material", [] { return static_cast<VrmlNode *>(new MaterialNode); });
        // Color and Coordinate share one class and differ in the field whose change they report.
        registerNodeClass("Color", [] { return static_cast<VrmlNode *>(new DataNode("Color", "color")); });
        registerNodeClass("Coordinate", [] { return static_cast<VrmlNode *>(new DataNode("Coordinate", "point")); });
        registerNodeClass("Group", [] { return static_cast<VrmlNode *>(new GroupNode); });
        registerNodeClass("Collision", [] { return static_cast<VrmlNode *>(new CollisionNode); });
        registerNodeClass("Anchor", [] { return static_cast<VrmlNode *>(new AnchorNode); });
        registerNodeClass("Inline", [] { return static_cast<VrmlNode *>(new InlineNode); });
        registerNodeClass("Billboard", [] { return static_cast<VrmlNode *>(new BillboardNode); });
        registerNodeClass("Transform", [] { return static_cast<VrmlNode *>(new TransformNode); });
        registerNodeClass("Switch", [] { return static_cast<VrmlNode *>(new SwitchNode); });
        registerNodeClass("LOD", [] { return static_cast<VrmlNode *>(new LODNode); });
        return true;
    }();
    (void)done;
}
