/*
 * Keeps the scene tree: a node owns its children in a ring closed by a head entry and holds its
 * fields in one list per kind. A USE node points its name and lists at its referent's, while its
 * own wait aside until it is destroyed. Linking a node passes the scene pointer down its subtree;
 * taking one out clears what the scene holds of it. Matrices are composed upward through the
 * parents, and the listing runs downward, giving field items numbers and paths.
 */
#include "scenix/vrml_node.h"

#include "scenix/node_types.h"
#include "scenix/tree_listing.h"
#include "scenix/vrml_reader.h"

#include "tnuser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

constexpr int kItemTextSize = 1024;

bool typeIn(const char *type, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (std::strcmp(type, n) == 0) return true;
    return false;
}

TreeItem insertItem(TreeSink *tree, TreeItem parent, const std::string &text, int image,
                    void *data) {
    if (!tree || !tree->insertItem) return nullptr;
    std::string cut = text.size() > kItemTextSize - 1 ? text.substr(0, kItemTextSize - 1) : text;
    // The text lives only until this call returns, so a sink that needs it later has to copy it.
    return tree->insertItem(tree->user, parent, cut.c_str(), image, data);
}

std::string nodeLabel(const VrmlNode *node) {
    if (node->hasName()) return std::string(node->getName()) + " (" + node->getType() + ")";
    return std::string("(") + node->getType() + ")";
}

} // namespace

// Single numbers map to a double or an int, vectors and number arrays to a double matrix; 0 means
// no mapping, as for SFNode.
uint32_t bindingDataType(uint32_t fieldType) {
    switch (static_cast<FieldType>(fieldType)) {
    case FieldType::SFFloat:
    case FieldType::SFTime:
        return T_DOUBLE;
    case FieldType::SFBool:
    case FieldType::SFInt32:
        return T_INT;
    case FieldType::SFVec2f:
    case FieldType::SFVec3f:
    case FieldType::SFColor:
    case FieldType::SFRotation:
    case FieldType::MFFloat:
    case FieldType::MFInt32:
    case FieldType::MFVec2f:
    case FieldType::MFVec3f:
    case FieldType::MFColor:
    case FieldType::MFTime:
    case FieldType::MFRotation:
        return T_MAT_DOUBLE;
    default:
        return 0;
    }
}

// ---- Construction and deletion ---------------------------------------------

VrmlNode::VrmlNode() {
    // The own pointers remember what this node allocated while the working ones may point at a
    // referent's name and lists.
    ownName_ = name_ = new VrmlString;
    ownType_ = type_ = new VrmlString;
    for (int k = 0; k < kFieldKindCount; ++k)
        ownLists_[k] = lists_[k] = new FieldArray;
    state_ = new uint8_t(0);
    children_.makeHead();
}

// The subtree is unlinked before detaching, so the walk from the root no longer meets it, and its
// scene pointers are cleared, so the child deletes below skip this block.
VrmlNode::~VrmlNode() {
    // The whole subtree leaves the scene in one pass, so that its nodes do
    // not each search the scene as they go.
    if (scene_ && !referent_) {
        std::unordered_set<const VrmlNode *> doomed;
        for (VrmlNode *n = this; n; n = nextInSubtree(n))
            if (!n->referent_) doomed.insert(n);
        unlink();
        detachFromScene(scene_, doomed);
        setSceneRecursive(nullptr);
    }
    while (VrmlNode *child = firstChild())
        delete child;
    // By now scene_ is null or this is a USE node, so remove() unlinks without detaching again.
    remove();
    // Without its own lists back, a USE node would delete the referent's name and fields below.
    if (referent_) restoreOwn();
    delete name_;
    delete type_;
    for (auto *list : lists_) {
        for (auto &e : *list)
            if (e.owned) delete e.field;
        delete list;
    }
    delete state_;
}

// Preorder: the first child, else the next sibling of n or of its nearest ancestor that has one.
// The climb stops at this, so the walk does not leave the subtree.
VrmlNode *VrmlNode::nextInSubtree(const VrmlNode *n) const {
    if (VrmlNode *c = n->firstChild()) return c;
    for (const VrmlNode *a = n; a && a != this; a = a->parent_)
        if (VrmlNode *s = a->nextSibling()) return s;
    return nullptr;
}

// Clears what the rest of the scene still holds of the doomed nodes: routes, SFNode values, USE
// nodes and bindings. Callers unlink the node first, so the walk does not pass through it.
void VrmlNode::detachFromScene(VrmlReader *scene,
                               const std::unordered_set<const VrmlNode *> &doomed) {
    scene->deleteRoutesOf(doomed);
    VrmlNode *root = scene->getRoot();
    // Only collected here, since deleting during the walk would take away the node it steps on
    // from.
    std::vector<VrmlNode *> instances;
    for (VrmlNode *n = root->firstChild(); n; n = nextDepthFirst(n)) {
        // Fields that hold a leaving node forget it.
        for (int k = 0; k < kFieldKindCount; ++k)
            for (auto &e : *n->lists_[k])
                if (e.field->getType() == uint32_t(FieldType::SFNode)) {
                    auto *f = static_cast<SFNode *>(e.field);
                    if (doomed.count(f->getValue())) f->setValue(static_cast<VrmlNode *>(nullptr));
                }
        // A USE node shares its referent's name and lists, so it must not outlive it.
        if (n->referent_ && doomed.count(n->chainEnd())) instances.push_back(n);
    }
    // Last first: an instance inside another goes before its container.
    for (auto it = instances.rbegin(); it != instances.rend(); ++it)
        delete *it;
    for (const VrmlNode *n : doomed)
        scene->unbindNode(const_cast<VrmlNode *>(n));
}

// Takes the node and its subtree out of the scene without deleting them. scene_ is cleared last
// because detaching still needs it.
void VrmlNode::remove() {
    unlink();
    if (!referent_ && scene_) detachFromScene(scene_, {this});
    parent_ = nullptr;
    setSceneRecursive(nullptr);
}

// ---- Virtual defaults ------------------------------------------------------

void VrmlNode::listFields(TreeSink *, TreeItem) {}
// Null makes the callers fall back to buildFieldPath.
char *VrmlNode::getFieldPath(FieldBinding *, char *, int) {
    return nullptr;
}
FieldBinding *VrmlNode::getFieldBinding(const char *) {
    return nullptr;
}
HResult VrmlNode::createDeviceObjects(Device3D *, RenderGroup *, DrawItem **) {
    return 0;
}
HResult VrmlNode::updateDeviceObjects(Device3D *) {
    return 0;
}
HResult VrmlNode::releaseDeviceObjects(Device3D *, RenderGroup *) {
    return 0;
}
bool VrmlNode::isChildNodeType(VrmlNode *) {
    return false;
}
void VrmlNode::update() {}
void VrmlNode::initialize() {}
void VrmlNode::uninitialize() {}
void VrmlNode::computeBoundingBox() {}

bool VrmlNode::groupingChild(const VrmlNode *candidate) {
    if (!candidate) return false;
    // shareFrom leaves the type alone, so a USE node is judged by its referent's type.
    const VrmlNode *n = candidate->referent_ ? candidate->referent_ : candidate;
    return typeIn(n->getType(), {"DirectionalLight",
                                 "SpotLight",
                                 "PointLight",
                                 "AudioClip",
                                 "Script",
                                 "Shape",
                                 "Sound",
                                 "WorldInfo",
                                 "Background",
                                 "Fog",
                                 "NavigationInfo",
                                 "Viewpoint",
                                 "ColorInterpolator",
                                 "CoordinateInterpolator",
                                 "NormalInterpolator",
                                 "OrientationInterpolator",
                                 "PositionInterpolator",
                                 "ScalarInterpolator",
                                 "CylinderSensor",
                                 "PlaneSensor",
                                 "SphereSensor",
                                 "ProximitySensor",
                                 "TimeSensor",
                                 "TouchSensor",
                                 "VisibilitySensor",
                                 "Anchor",
                                 "Billboard",
                                 "Collision",
                                 "Group",
                                 "Transform",
                                 "Inline",
                                 "LOD",
                                 "Switch"});
}

// ---- Names -----------------------------------------------------------------

void VrmlNode::setName(const char *name) {
    // name_ is the referent's string on a USE node, so this renames both.
    name_->set(storedName(name));
}

// Blanks, control characters and, being negative as signed chars, bytes from 128 up become '_':
// "My Box" is stored as "My_Box". Null gives an empty name.
std::string VrmlNode::storedName(const char *name) {
    std::string text = name ? name : "";
    for (char &c : text)
        if (static_cast<signed char>(c) <= 32) c = '_';
    return text;
}

bool VrmlNode::isType(const char *typeName) const {
    return typeName && !type_->empty() && type_->compareTo(typeName) == 0;
}

// ---- Field lists -----------------------------------------------------------

void VrmlNode::addFieldOfKind(FieldKind kind, const char *name, Field *field, bool owned) {
    if (!field) return;
    field->setName(name);
    // Order matters: at() counts by it, and the lookups return the first match, so an earlier
    // field hides a later one of the same name.
    lists_[int(kind)]->push_back({uint8_t(owned ? 1 : 0), field});
}

void VrmlNode::addExposedField(const char *name, Field *field, bool owned) {
    addFieldOfKind(FieldKind::ExposedField, name, field, owned);
}
void VrmlNode::addEventIn(const char *name, Field *field, bool owned) {
    addFieldOfKind(FieldKind::EventIn, name, field, owned);
}
void VrmlNode::addEventOut(const char *name, Field *field, bool owned) {
    addFieldOfKind(FieldKind::EventOut, name, field, owned);
}
void VrmlNode::addField(const char *name, Field *field, bool owned) {
    addFieldOfKind(FieldKind::Field, name, field, owned);
}
void VrmlNode::addPrivateField(const char *name, Field *field, bool owned) {
    addFieldOfKind(FieldKind::Private, name, field, owned);
}

Field *VrmlNode::at(FieldKind kind, int i) const {
    const FieldArray &list = *lists_[int(kind)];
    if (i < 0 || size_t(i) >= list.size()) return nullptr;
    return list[size_t(i)].field;
}

Field *VrmlNode::findExact(const FieldArray &list, const char *name) {
    if (!name) return nullptr;
    for (auto &e : list)
        if (std::strcmp(e.field->getName(), name) == 0) return e.field;
    return nullptr;
}

namespace {

// The name with "set_" taken off the front, or null.
const char *withoutSetPrefix(const char *name) {
    return std::strncmp(name, "set_", 4) == 0 ? name + 4 : nullptr;
}

// The length of the name without "_changed" at its end, or -1.
int withoutChangedSuffix(const char *name) {
    size_t n = std::strlen(name);
    return n >= 8 && std::strcmp(name + n - 8, "_changed") == 0 ? int(n - 8) : -1;
}

bool matchesEventIn(const char *fieldName, const char *name) {
    // The full name is tried first, so a field really named "set_fraction" is found as well.
    if (std::strcmp(fieldName, name) == 0) return true;
    const char *bare = withoutSetPrefix(name);
    return bare && std::strcmp(fieldName, bare) == 0;
}

bool matchesEventOut(const char *fieldName, const char *name) {
    if (std::strcmp(fieldName, name) == 0) return true;
    int n = withoutChangedSuffix(name);
    // The lengths must agree, or "translation_changed" would also match a field named
    // "translation2".
    return n >= 0 && std::strlen(fieldName) == size_t(n) &&
           std::strncmp(fieldName, name, size_t(n)) == 0;
}

} // namespace

Field *VrmlNode::getField(const char *name) const {
    return findExact(*lists_[int(FieldKind::Field)], name);
}

Field *VrmlNode::getPrivateField(const char *name) const {
    return findExact(*lists_[int(FieldKind::Private)], name);
}

Field *VrmlNode::getEventIn(const char *name) const {
    if (!name) return nullptr;
    for (auto &e : *lists_[int(FieldKind::EventIn)])
        if (matchesEventIn(e.field->getName(), name)) return e.field;
    return nullptr;
}

Field *VrmlNode::getEventOut(const char *name) const {
    if (!name) return nullptr;
    for (auto &e : *lists_[int(FieldKind::EventOut)])
        if (matchesEventOut(e.field->getName(), name)) return e.field;
    return nullptr;
}

Field *VrmlNode::getExposedField(const char *name) const {
    if (!name) return nullptr;
    for (auto &e : *lists_[int(FieldKind::ExposedField)])
        if (matchesEventIn(e.field->getName(), name) || matchesEventOut(e.field->getName(), name))
            return e.field;
    return nullptr;
}

// ---- Children ----------------------------------------------------------------

VrmlNode *VrmlNode::firstChild() const {
    // The ring closes on children_, a bare entry and not a node, so the head mark is tested before
    // the cast.
    return children_.next->head ? nullptr : static_cast<VrmlNode *>(children_.next);
}

VrmlNode *VrmlNode::nextSibling() const {
    // A node in no list points at itself; the last child points at its parent's list head.
    if (next == this || next->head) return nullptr;
    return static_cast<VrmlNode *>(next);
}

int VrmlNode::childCount() const {
    int n = 0;
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        ++n;
    return n;
}

VrmlNode *VrmlNode::childAt(int i) const {
    if (i < 0) return nullptr;
    VrmlNode *c = firstChild();
    while (c && i-- > 0)
        c = c->nextSibling();
    return c;
}

VrmlNode *VrmlNode::findChildByType(const char *typeName) const {
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (c->isType(typeName)) return c;
    return nullptr;
}

VrmlNode *VrmlNode::findGeometryChild() const {
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (typeIn(c->getType(),
                   {"Box", "Cone", "Cylinder", "ElevationGrid", "Extrusion", "IndexedFaceSet",
                    "IndexedLineSet", "PointSet", "Sphere", "Text"}))
            return c;
    return nullptr;
}

VrmlNode *VrmlNode::findTextureChild() const {
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        if (typeIn(c->getType(), {"MovieTexture", "PixelTexture", "ImageTexture"})) return c;
    return nullptr;
}

// Preorder like nextInSubtree, but with no node to stop at: after the last node of a subtree it
// goes on to what follows in the scene. Top-level nodes have a null parent_, which ends the climb.
VrmlNode *VrmlNode::nextDepthFirst(const VrmlNode *n) {
    if (!n) return nullptr;
    if (VrmlNode *c = n->firstChild()) return c;
    for (const VrmlNode *a = n; a; a = a->parent_)
        if (VrmlNode *s = a->nextSibling()) return s;
    return nullptr;
}

VrmlNode *VrmlNode::findNodeByType(const char *typeName) const {
    if (!typeName) return nullptr;
    for (VrmlNode *n = nextDepthFirst(this); n; n = nextDepthFirst(n))
        if (n->isType(typeName)) return n;
    return nullptr;
}

VrmlNode *VrmlNode::findNodeByDefName(const char *defName) const {
    if (!defName) return nullptr;
    for (VrmlNode *n = nextDepthFirst(this); n; n = nextDepthFirst(n))
        if (n->name_->compareTo(defName) == 0) return n;
    return nullptr;
}

void VrmlNode::linkLast(VrmlNode *child) {
    // Leaves any old list first, as one entry cannot stand in two; before the head entry means
    // last in the ring.
    child->unlink();
    child->linkBefore(&children_);
}

// Moves the child if it already has a place. Parent and scene are set before initialize(), which
// can then read both.
void VrmlNode::addChild(VrmlNode *child, bool init) {
    if (!child || child == this) return;
    linkLast(child);
    child->parent_ = this;
    child->setSceneRecursive(scene_);
    if (init) child->initialize();
}

void VrmlNode::appendTopLevel(VrmlNode *child) {
    if (!child || child == this) return;
    linkLast(child);
    // Null although the node is in this list: upward walks for paths and matrices thus end at the
    // top-level node.
    child->parent_ = nullptr;
    child->setSceneRecursive(scene_);
}

void VrmlNode::setSceneGraph(VrmlReader *scene) {
    setSceneRecursive(scene);
}

// Goes down where there is a child, else up until a node has a sibling. With children A (holding
// B) and C, it visits A, B and C, then climbs to this and stops.
void VrmlNode::setSceneRecursive(VrmlReader *scene) {
    // Iterative, so that depth costs no stack.
    scene_ = scene;
    for (VrmlNode *n = firstChild(); n;) {
        n->scene_ = scene;
        if (VrmlNode *c = n->firstChild()) {
            n = c;
            continue;
        }
        // Top-level nodes have no parent: their list is this root's.
        while (n != this && !n->nextSibling())
            n = n->parent_ ? n->parent_ : this;
        if (n == this) break;
        n = n->nextSibling();
    }
}

void VrmlNode::sendEvent(Field *field) {
    if (scene_) scene_->sendEvent(this, field);
}

// Anything but a Transform yields the identity. On a USE node the type comes from the referent,
// while the fields come through the shared lists.
void VrmlNode::getLocalMatrix(SFMatrix &out) const {
    out.setIdentity();
    const VrmlNode *n = referent_ ? referent_ : this;
    if (!n->isType("Transform")) return;
    // A missing field or one of another type counts as its default: 0 for offsets, 1 for scale.
    auto vec = [this](const char *name, float d) -> std::array<float, 3> {
        if (auto *f = getExposedField(name); f && f->getType() == uint32_t(FieldType::SFVec3f)) {
            auto *v = static_cast<SFVec3f *>(f);
            return {v->getX(), v->getY(), v->getZ()};
        }
        return {d, d, d};
    };
    auto rot = [this](const char *name) {
        SFRotation r;
        if (auto *f = getExposedField(name); f && f->getType() == uint32_t(FieldType::SFRotation))
            r.assign(*f);
        return std::array<float, 4>{r.axis().getX(), r.axis().getY(), r.axis().getZ(),
                                    r.getAngle()};
    };
    auto t = vec("translation", 0), c = vec("center", 0), s = vec("scale", 1);
    auto r = rot("rotation"), so = rot("scaleOrientation");
    SFMatrix f;
    // Each factor goes in front, so a row vector meets the ones below from last to first: centre
    // to the origin, scale along turned axes, rotate, centre back, translate. With only center (1,
    // 0, 0) and scale 2 set, the point (2, 0, 0) becomes (1, 0, 0), (2, 0, 0), then (3, 0, 0).
    auto front = [&out, &f]() { out.multiply(f); };
    f.setTranslation(t[0], t[1], t[2]), front();
    f.setTranslation(c[0], c[1], c[2]), front();
    f.setRotation(r.data(), r[3]), front();
    f.setRotation(so.data(), so[3]), front();
    f.setScale(s[0], s[1], s[2]), front();
    f.setRotation(so.data(), -so[3]), front();
    f.setTranslation(-c[0], -c[1], -c[2]), front();
}

// Starts with the node's own matrix and appends each parent's. A child moved by (3, 0, 0) under a
// top-level Transform with scale 2 and translation (1, 0, 0) has its origin at (6, 0, 0) after the
// scale and (7, 0, 0) in the scene.
void VrmlNode::getCompositeTransform(SFMatrix &out) const {
    out.setIdentity();
    for (const VrmlNode *n = this; n; n = n->parent_) {
        SFMatrix local;
        n->getLocalMatrix(local);
        local.multiply(out); // out x local
        out.setValue(local.get());
    }
}

// ---- USE instances ---------------------------------------------------------

VrmlNode *VrmlNode::chainEnd() {
    VrmlNode *n = this;
    while (n->referent_)
        n = n->referent_;
    return n;
}

void VrmlNode::shareFrom(VrmlNode *referent) {
    // Pointers are shared, not contents, so a change on either side shows on both; type, state and
    // children stay separate.
    name_ = referent->name_;
    for (int k = 0; k < kFieldKindCount; ++k)
        lists_[k] = referent->lists_[k];
}

void VrmlNode::restoreOwn() {
    name_ = ownName_;
    for (int k = 0; k < kFieldKindCount; ++k)
        lists_[k] = ownLists_[k];
}

VrmlNode *VrmlNode::createReference(VrmlNode *referent) {
    if (!referent) return nullptr;
    // A USE of a USE points straight at the final node, and no children are copied.
    VrmlNode *end = referent->chainEnd();
    auto *node = new DefNode;
    node->referent_ = end;
    node->shareFrom(end);
    return node;
}

// Builds a node of the same type on the referent's fields and repeats this for its children as
// they are now; one added to the referent later does not appear here. The children get
// initialized, the returned node does not.
VrmlNode *VrmlNode::createInstance(VrmlNode *referent) {
    if (!referent) return nullptr;
    VrmlNode *end = referent->chainEnd();
    VrmlNode *node = createNode(end->getType());
    if (!node) return nullptr;
    // The instance's own fields are put aside, not used, until restoreOwn.
    node->referent_ = end;
    node->shareFrom(end);
    for (VrmlNode *c = end->firstChild(); c; c = c->nextSibling()) {
        // A child that is itself a USE stays a reference: an instance of it
        // could hold the instance being made.
        VrmlNode *child = c->referent_ ? createReference(c) : createInstance(c);
        if (child) node->addChild(child, true);
    }
    return node;
}

// ---- Tree listing ----------------------------------------------------------

void VrmlNode::listNode(TreeSink *tree, TreeItem parentItem) {
    if (referent_) {
        insertItem(tree, parentItem, std::string("USE ") + getName(), 3, nullptr);
        return;
    }
    TreeItem item = insertItem(tree, parentItem, nodeLabel(this), 3, nullptr);
    listFields(tree, item);
    if (typeIn(getType(), {"ElevationGrid", "Shape", "Sound", "PointSet", "IndexedFaceSet",
                           "IndexedLineSet", "Text", "Appearance"}))
        return;
    if (!firstChild()) return;
    const char *label = isType("LOD") ? "level" : isType("Switch") ? "choice" : "children";
    TreeItem labelItem = insertItem(tree, item, label, 3, nullptr);
    for (VrmlNode *c = firstChild(); c; c = c->nextSibling())
        c->listNode(tree, labelItem);
}

// A plain child gives an item such as "geometry" with "Ball (Sphere)" below it, a USE the single
// item "geometry USE Ball".
void VrmlNode::insertChildNodeItem(VrmlNode *child, const char *label, TreeSink *tree,
                                   TreeItem parentItem) {
    if (!child) return;
    if (child->referent_) {
        insertItem(tree, parentItem, std::string(label ? label : "") + " USE " + child->getName(),
                   3, nullptr);
        return;
    }
    TreeItem labelItem = insertItem(tree, parentItem, label ? label : "", 3, nullptr);
    TreeItem item = insertItem(tree, labelItem, nodeLabel(child), 3, nullptr);
    child->listFields(tree, item);
}

void VrmlNode::insertFieldItem(const char *text, FieldBinding *binding, TreeSink *tree,
                               TreeItem parentItem) {
    if (!binding) return;
    // Image 1 marks a field of an unnamed node, 0 one of a named node, 2 one whose path is in the
    // name filter.
    int image = 1;
    std::string path;
    if (hasName()) {
        std::vector<char> buf(kItemTextSize, 0);
        char *p = getFieldPath(binding, buf.data(), kItemTextSize);
        if (!p) p = buildFieldPath(binding, buf.data(), kItemTextSize, 0);
        path = p ? p : "";
        image = nameFilterMatches(path.c_str()) ? 2 : 0;
    }
    TreeListing &listing = treeListing();
    // Numbers run on across nodes until resetItemNumbers, and a null binding uses none up.
    binding->itemNumber = listing.nextItemNumber++;
    TreeItem item = insertItem(tree, parentItem, text ? text : "", image, binding);
    if (image == 2)
        for (auto &record : listing.records)
            if (record.text == path) record.item = item;
}

// Joins node names from the top down, then the field's name: "Car.Wheel.rotation". The parent gets
// a null binding, so that no field name lands in the middle. An unnamed node passes the parent's
// path on and adds nothing.
char *VrmlNode::buildFieldPath(FieldBinding *binding, char *out, int size, int reserve) {
    if (!out || size <= 0) return out;
    std::string path;
    if (parent_) {
        std::vector<char> buf(kItemTextSize, 0);
        char *p = parent_->getFieldPath(nullptr, buf.data(), kItemTextSize);
        if (!p) p = parent_->buildFieldPath(nullptr, buf.data(), kItemTextSize, 0);
        path = p ? p : "";
    }
    if (hasName()) {
        if (!path.empty() && path.back() != '.') path += '.';
        path += getName();
        // With a reserve of 20, the field name is added only to a path under 1003 characters.
        // Without max, a reserve above 1023 would give a negative number and so a huge size.
        if (binding && binding->field && path.size() < size_t(std::max(0, 1023 - reserve))) {
            path += '.';
            path += binding->field->getName();
        }
    }
    if (path.size() > 1023) path.resize(1023);
    // size counts the closing zero, so size 8 takes 7 characters: "Car.Whe".
    size_t n = std::min(path.size(), size_t(size - 1));
    std::memcpy(out, path.data(), n);
    out[n] = 0;
    return out;
}

RootNode::RootNode() {
    setType("Root");
    // firstChild and nextSibling treat the root as a list head, so neither returns it.
    head = 1;
}
