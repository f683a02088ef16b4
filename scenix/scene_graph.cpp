/*
 * Runs one world from reading to drawing, on top of the node tree and routes that VrmlReader
 * holds. load() fills the tree and binds the first node of each bindable type, initialize() turns
 * DEF references into instances and measures the world, and createDeviceObjects() builds the
 * render tree that render() draws. A changed field enters sendEvent(), which follows the routes
 * and can end in bindNode(). The bindable stacks join the two halves: the node on top of each
 * supplies the view, background, fog or headlight.
 */
#include "scenix/scene_graph.h"

#include "scenix/node_classes.h"
#include "scenix/node_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace gfx3d;

const Light kDefaultSceneLight = [] {
    Light l;
    l.type = LightType::Directional;
    l.diffuse = {1, 1, 1, 0};
    l.specular = {0, 0, 0, 0};
    l.ambient = {0, 0, 0, 1};
    l.direction = {0, 0, -1};
    // The root of the largest float, about 1.8e19, so that the square of the range still fits in a
    // float.
    l.range = std::sqrt(3.4028235e38f);
    return l;
}();

namespace {

// Same order as BindableKind, and so as stacks_: index 3 is Viewpoint in all three. Change them
// together.
const char *const kBindableTypes[4] = {"Background", "Fog", "NavigationInfo", "Viewpoint"};

Matrix zFlip() {
    Matrix z;
    z.m[2][2] = -1;
    return z;
}

// Null for a null node as well as for a class without hooks, so callers pass bound() straight in
// and test only the result.
SceneBindable *hooks(VrmlNode *n) { return dynamic_cast<SceneBindable *>(n); }

// Sends the eventOut after setting it, so that routes leaving isBound can carry the change on. A
// node without an SFBool isBound is left as it is.
void setIsBound(VrmlNode *node, bool value) {
    Field *f = node->getEventOut("isBound");
    if (!f || f->getType() != uint32_t(FieldType::SFBool)) return;
    static_cast<SFBool *>(f)->setValue(value);
    node->sendEvent(f);
}

bool isGeometryType(const VrmlNode *n) {
    for (const char *t : {"Box", "Cone", "Cylinder", "ElevationGrid", "Extrusion", "IndexedFaceSet",
                          "IndexedLineSet", "PointSet", "Sphere", "Text"})
        if (n->isType(t)) return true;
    return false;
}

bool isBoxedGroup(const VrmlNode *n) {
    for (const char *t : {"Anchor", "Billboard", "Collision", "Group", "Transform"})
        if (n->isType(t)) return true;
    return false;
}

// Looks among the fields, then the exposed fields, then the private ones, and stops at the first
// match even if its type is wrong. out is written only when the result is true.
bool vec3Of(const VrmlNode *n, const char *name, float out[3]) {
    Field *f = n->getField(name);
    if (!f) f = n->getExposedField(name);
    if (!f) f = n->getPrivateField(name);
    if (!f || f->getType() != uint32_t(FieldType::SFVec3f)) return false;
    static_cast<SFVec3f *>(f)->getValue(out);
    return true;
}

// The parent's child list or the top level: where a replacement goes.
void appendBeside(VrmlReader *scene, VrmlNode *placeholder, VrmlNode *replacement) {
    // The placeholder stays linked here and the caller deletes it afterwards: initialize() still
    // needs its place to find where the walk goes on.
    if (VrmlNode *p = placeholder->getParent()) {
        p->addChild(replacement, false);
        // A node field holding the placeholder holds its replacement now.
        for (int k = 0; k < kFieldKindCount; ++k)
            for (int i = 0; Field *f = p->fieldAt(FieldKind(k), i); ++i)
                if (f->getType() == uint32_t(FieldType::SFNode) && static_cast<SFNode *>(f)->getValue() == placeholder)
                    static_cast<SFNode *>(f)->setValue(replacement);
    } else
        scene->getRoot()->appendTopLevel(replacement);
}

// A USE standing inside the node it names would make instances without end.
bool insideReferent(const VrmlNode *placeholder, const VrmlNode *referent) {
    for (VrmlNode *a = placeholder->getParent(); a; a = a->getParent())
        if (a == referent || a->chainEnd() == referent) return true;
    return false;
}

} // namespace

SceneGraph::SceneGraph() {
    registerRenderCoreNodeClasses();
    defaultNavigationInfo_ = createNode("NavigationInfo");
    defaultViewpoint_ = createNode("Viewpoint");
}

// The tree is cleared in this destructor, not left to the base class, while the stacks, lights and
// route set still exist. The two default nodes are the scene's own and are deleted one by one.
SceneGraph::~SceneGraph() {
    for (auto &s : stacks_) s.clear();
    lights_.clear();
    delete renderRoot_;
    renderRoot_ = nullptr;
    for (VrmlNode *n : {defaultNavigationInfo_, defaultViewpoint_})
        if (n) {
            n->setSceneGraph(nullptr);
            delete n;
        }
    deleteAllNodesAndRoutes();
}

// Order matters: stacks, lights and render tree hold pointers to nodes and go first, and routes go
// before the nodes they join. The root has no scene while its nodes are deleted and gets it back
// at the end, ready for the next load().
void SceneGraph::deleteAllNodesAndRoutes() {
    for (auto &s : stacks_) s.clear();
    lights_.clear();
    // The render tree points at nodes: it goes with them.
    delete renderRoot_;
    renderRoot_ = nullptr;
    treeId_ = 0;
    while (Route *r = firstRoute()) delete r;
    getRoot()->setSceneGraph(nullptr);
    while (VrmlNode *n = getRoot()->firstChild()) delete n;
    getRoot()->setSceneGraph(this);
    cascadeRoutes_.clear();
}

void SceneGraph::load(const char *path, bool init, ReadProgress progress, void *user) {
    deleteAllNodesAndRoutes();
    errorText_.clear();
    std::error_code regularError;
    // Only a plain file is opened: a pipe or device could block or never end.
    if (path && std::filesystem::is_regular_file(path, regularError)) {
        std::ifstream in(path);
        if (in) {
            char line[127] = {};
            // Takes at most 126 characters, enough for the two words compared. "#VRML V2.0 utf8"
            // sets no error, "#VRML V1.0 ascii" fails on the second word. Only the error text is
            // decided here; the reader below runs either way.
            in.getline(line, sizeof line);
            std::istringstream words(line);
            std::string first, second;
            words >> first >> second;
            if (first != "#VRML")
                errorText_ = "Non VRML or binary VRML file";
            else if (second != "V2.0")
                errorText_ = "Unsupported VRML version. VRML V2.0 required";
        }
    }
    VrmlReader::load(path ? path : "", progress, user);
    if (init) initialize();
    for (int k = 0; k < 4; ++k)
        if (VrmlNode *n = findNodeByType(kBindableTypes[k])) setBindable(stacks_[k], n, true);
}

void SceneGraph::storePath(const char *path) {
    path_ = path ? path : "";
    std::error_code e;
    pathTime_ = std::filesystem::last_write_time(path_, e);
    if (e) pathTime_ = {};
}

void SceneGraph::getErrorText(char *out) const {
    if (!out) return;
    std::snprintf(out, 128, "%.127s", errorText_.c_str());
}

// Works in three stages: nodes are tied to this scene and those that are not instances
// initialized, instances from an earlier call go back to references, then references become
// instances. So it can run again on the same tree without instances piling up. Progress counts the
// first stage only.
void SceneGraph::initialize(ReadProgress progress, void *user) {
    RootNode *root = getRoot();
    int count = 0;
    for (VrmlNode *n = root->firstChild(); n; n = VrmlNode::nextDepthFirst(n)) {
        if (n->getSceneGraph() != this) n->setSceneGraph(this);
        if (!n->isInstance()) n->initialize();
        ++count;
        if (progress) progress(count, user);
    }
    // Instances of an earlier initialization go back to plain references
    // (an instance's own children go with it).
    std::vector<VrmlNode *> instances;
    for (VrmlNode *n = root->firstChild(); n; n = VrmlNode::nextDepthFirst(n)) {
        // An instance inside another one is passed over, because deleting the outer one takes it
        // along and listing both would delete it twice. The nodes are gathered first, as deleting
        // them here would break the walk.
        if (!n->isInstance() || n->isType("DEF")) continue;
        bool outer = true;
        for (VrmlNode *a = n->getParent(); a && outer; a = a->getParent())
            outer = !(a->isInstance() && !a->isType("DEF"));
        if (outer) instances.push_back(n);
    }
    for (VrmlNode *n : instances) {
        if (VrmlNode *ref = VrmlNode::createReference(n->getReferent())) appendBeside(this, n, ref);
        delete n;
    }
    // References become full instances; the walk is repeated until none is
    // left, as instances bring references of their own.
    for (bool replaced = true; replaced;) {
        replaced = false;
        for (VrmlNode *n = root->firstChild(); n;) {
            VrmlNode *next = VrmlNode::nextDepthFirst(n);
            if (n->isType("DEF")) {
                VrmlNode *referent = findNodeByDefName(n->getName());
                if (referent) referent = referent->chainEnd();
                // A reference stays when its name is unknown, when the chain ends in another
                // reference or when it stands inside its own referent. None of these sets
                // replaced, so such leftovers do not keep the outer loop going.
                if (referent && !referent->isType("DEF") && !insideReferent(n, referent)) {
                    if (VrmlNode *instance = VrmlNode::createInstance(referent)) {
                        appendBeside(this, n, instance);
                        // Taken again because the new instance may now follow n: if n was the last
                        // child, the earlier next already lay beyond this parent. It has to be
                        // read before n is deleted.
                        next = VrmlNode::nextDepthFirst(n);
                        delete n;
                        replaced = true;
                    }
                }
            }
            n = next;
        }
    }
    computeSceneBox();
    // Makes each route copy once more, even if both its fields are already equal.
    for (Route *r = firstRoute(); r; r = nextRoute(r)) r->delivered = 0;
}

void SceneGraph::computeSceneBox() {
    BoundingBox box;
    for (VrmlNode *n = getRoot()->firstChild(); n; n = VrmlNode::nextDepthFirst(n)) {
        float c[3], h[3];
        if (isBoxedGroup(n)) {
            if (!vec3Of(n, "bboxCenter", c) || !vec3Of(n, "bboxSize", h)) continue;
        } else if (isGeometryType(n)) {
            n->computeBoundingBox();
            if (!vec3Of(n, "bboxCenter", c) || !vec3Of(n, "bboxSize", h)) continue;
        } else {
            continue;
        }
        box.addBox(c, h);
    }
    if (box.getPointCount() == 0) {
        centre_[0] = centre_[1] = centre_[2] = 0;
        // Half sizes of -1 mark a world without a box; a measured one is never below 0.
        half_[0] = half_[1] = half_[2] = -1;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        // Corners at -1 and 3 give centre 1 and half size 2.
        centre_[i] = (box.maxCorner[i] + box.minCorner[i]) / 2;
        half_[i] = std::fabs(box.maxCorner[i] - box.minCorner[i]) / 2;
    }
}

void SceneGraph::getBoundingBox(float centre[3], float half[3]) const {
    std::memcpy(centre, centre_, sizeof centre_);
    std::memcpy(half, half_, sizeof half_);
}

// ---- Lookups and listing ------------------------------------------------

FieldBinding *SceneGraph::findBinding(const char *path) const {
    if (!path) return nullptr;
    std::string text(path);
    // "A.B.field" splits at the last dot into the node names A and B and the field name. A is
    // looked up as a DEF name and followed to its chain end; B is the first node of that name met
    // after it in depth-first order.
    size_t lastDot = text.rfind('.');
    if (lastDot == std::string::npos) return nullptr;
    std::vector<std::string> names;
    std::stringstream parts(text.substr(0, lastDot));
    for (std::string name; std::getline(parts, name, '.');) names.push_back(name);
    // A path such as ".field" has a dot but no node name and ends here.
    if (names.empty()) return nullptr;
    VrmlNode *node = findNodeByDefName(VrmlNode::storedName(names[0].c_str()).c_str());
    if (!node) return nullptr;
    node = node->chainEnd();
    for (size_t i = 1; i < names.size(); ++i) {
        std::string want = VrmlNode::storedName(names[i].c_str());
        VrmlNode *found = nullptr;
        for (VrmlNode *n = VrmlNode::nextDepthFirst(node); n; n = VrmlNode::nextDepthFirst(n))
            if (n->hasName() && want == n->getName()) {
                found = n;
                break;
            }
        if (!found) return nullptr;
        node = found;
    }
    return node->getFieldBinding(text.c_str() + lastDot + 1);
}

void SceneGraph::listTree(TreeSink *tree, TreeItem rootItem) {
    for (VrmlNode *n = getRoot()->firstChild(); n; n = n->nextSibling()) n->listNode(tree, rootItem);
    for (Route *r = firstRoute(); r; r = nextRoute(r)) r->insertRouteItem(tree, rootItem);
}

// ---- Bindable stacks ----------------------------------------------------

VrmlNode *SceneGraph::bound(BindableKind kind) const {
    const auto &s = stacks_[int(kind)];
    return s.empty() ? nullptr : s.back().node;
}

// The back of the vector is the bound node. With A below B, binding A sends isBound false for B,
// takes A out of its lower place so it cannot stand there twice, pushes it and sends true for A.
// Unbinding A then sends false for A and true for B. Binding the top node again, or unbinding one
// further down, sends nothing.
void SceneGraph::setBindable(std::vector<BindableEntry> &s, VrmlNode *node, bool bind) {
    if (!node) return;
    auto erase = [&s](VrmlNode *n) {
        for (auto it = s.begin(); it != s.end(); ++it)
            if (it->node == n) {
                s.erase(it);
                return;
            }
    };
    if (bind) {
        if (!s.empty() && s.back().node == node) return;
        if (!s.empty() && s.back().node) setIsBound(s.back().node, false);
        erase(node);
        s.push_back({0, node});
        setIsBound(node, true);
        return;
    }
    if (s.empty() || s.back().node != node) {
        erase(node);
        return;
    }
    setIsBound(node, false);
    s.pop_back();
    if (!s.empty() && s.back().node) setIsBound(s.back().node, true);
}

void SceneGraph::bindNode(VrmlNode *node, bool bind) {
    if (!node) return;
    for (int k = 0; k < 4; ++k)
        if (node->isType(kBindableTypes[k])) setBindable(stacks_[k], node, bind);
}

// Removes the node from the stacks and lights without sending isBound, unlike setBindable() with
// false.
void SceneGraph::unbindNode(VrmlNode *node) {
    if (!node) return;
    for (auto &s : stacks_)
        for (auto it = s.begin(); it != s.end();)
            it = it->node == node ? s.erase(it) : it + 1;
    std::erase(lights_, node);
}

void SceneGraph::reduceStacks() {
    // Nodes come off the top until one is left, so the bottom entry survives: V1, V2, V3 ends as
    // V1. Each one removed gets set_bind false, but no isBound is sent.
    for (auto &s : stacks_)
        while (s.size() >= 2) {
            VrmlNode *top = s.back().node;
            if (top)
                if (Field *f = top->getEventIn("set_bind"); f && f->getType() == uint32_t(FieldType::SFBool))
                    static_cast<SFBool *>(f)->setValue(false);
            for (auto it = s.begin(); it != s.end(); ++it)
                if (it->node == top) {
                    s.erase(it);
                    break;
                }
        }
}

// ---- Events -------------------------------------------------------------

void SceneGraph::sendEvent(VrmlNode *, Field *field) {
    if (!field) return;
    if (cascadeDepth_ == 0) cascadeRoutes_.clear();
    ++cascadeDepth_;
    for (Route *r = firstRoute(); r; r = nextRoute(r)) {
        // A route is marked before it delivers. With routes A.x to B.y and B.y to A.x, a change of
        // A.x uses the first, then the second, then finds the first already in the set and
        // unwinds.
        if (r->sourceField != field || !cascadeRoutes_.insert(r).second) continue;
        r->deliver();
        if (r->destinationNode) r->destinationNode->update();
        sendEvent(r->destinationNode, r->destinationField);
    }
    if (--cascadeDepth_ == 0) cascadeRoutes_.clear();
}

void SceneGraph::updateAll() {
    for (VrmlNode *n = getRoot()->firstChild(); n; n = VrmlNode::nextDepthFirst(n)) n->update();
}

// ---- Device life cycle --------------------------------------------------

HResult SceneGraph::createDeviceObjects(Device3D *device) {
    // Nodes forget the groups of the old tree before it goes.
    for (VrmlNode *n = getRoot()->firstChild(); n; n = VrmlNode::nextDepthFirst(n)) n->setRenderGroup(nullptr);
    for (VrmlNode *n : {defaultViewpoint_, defaultNavigationInfo_})
        if (n) n->setRenderGroup(nullptr);
    delete renderRoot_;
    renderRoot_ = new RenderGroup;
    // One counter for all scenes, so two render trees do not share an id; 0 is left for a scene
    // without a tree.
    static uint64_t trees = 0;
    treeId_ = ++trees;
    lights_.clear();
    for (VrmlNode *n = getRoot()->firstChild(); n; n = n->nextSibling())
        if (HResult hr = n->createDeviceObjects(device, renderRoot_, nullptr); failed(hr)) return hr;
    if (!bound(BindableKind::Viewpoint) && defaultViewpoint_) {
        defaultViewpoint_->setSceneGraph(this);
        if (HResult hr = defaultViewpoint_->createDeviceObjects(device, renderRoot_, nullptr); failed(hr))
            return hr;
    }
    reduceStacks();
    // With false the matrices are only stored. The calls below then send all three, changed or
    // not, since this device may not have them yet.
    updateTransforms(device, false);
    device->setTransform(TransformKind::World, world_);
    device->setTransform(TransformKind::Projection, projection_);
    device->setTransform(TransformKind::View, view_);
    setDefaultLight(device);
    if (!bound(BindableKind::NavigationInfo) && defaultNavigationInfo_) {
        defaultNavigationInfo_->setSceneGraph(this);
        // The default headlight is on only if lights_ is still empty, so this must come after the
        // nodes have made their device objects.
        if (SceneBindable *h = hooks(defaultNavigationInfo_)) h->setHeadlight(lights_.empty());
        if (Field *f = defaultNavigationInfo_->getExposedField("headlight");
            f && f->getType() == uint32_t(FieldType::SFBool))
            static_cast<SFBool *>(f)->setValue(lights_.empty());
        return defaultNavigationInfo_->createDeviceObjects(device, renderRoot_, nullptr);
    }
    return kSOk;
}

HResult SceneGraph::frameMove(Device3D *device) {
    for (VrmlNode *n = getRoot()->firstChild(); n; n = n->nextSibling()) n->updateDeviceObjects(device);
    updateTransforms(device, true);
    return kSOk;
}

void SceneGraph::updateTransforms(Device3D *device, bool apply) {
    VrmlNode *vp = bound(BindableKind::Viewpoint);
    SceneBindable *h = hooks(vp);
    if (!h) return;
    Matrix w, p, v;
    if (!h->viewMatrices(device, &w, &p, &v)) return;
    // Compared byte by byte, so a matrix is stored and sent only when it differs from the last
    // one.
    if (std::memcmp(&w, &world_, sizeof w) != 0) {
        world_ = w;
        if (apply) device->setTransform(TransformKind::World, world_);
    }
    if (std::memcmp(&p, &projection_, sizeof p) != 0) {
        projection_ = p;
        if (apply) device->setTransform(TransformKind::Projection, projection_);
    }
    // Compared with viewpointView_, the viewpoint's own matrix, not with view_, which also has the
    // camera matrices in it.
    if (std::memcmp(&v, &viewpointView_, sizeof v) != 0) {
        viewpointView_ = v;
        recompose();
        if (apply) device->setTransform(TransformKind::View, view_);
    }
}

// Has to run after a change to viewpointView_, cameraA_ or cameraB_, or view_ goes stale.
void SceneGraph::recompose() { view_ = matrixMultiply(matrixMultiply(viewpointView_, matrixTranspose(cameraA_)), cameraB_); }

void SceneGraph::setCameraMatrices(Device3D *device, const Matrix &a, const Matrix &b) {
    cameraA_ = matrixMultiply(zFlip(), a);
    cameraB_ = b;
    recompose();
    if (device) device->setTransform(TransformKind::View, view_);
}

void SceneGraph::setDefaultLight(Device3D *device) {
    device->setLight(0, kDefaultSceneLight);
    device->lightEnable(0, true);
}

HResult SceneGraph::render(Device3D *device) {
    // Colour is texture times diffuse, while alpha comes from diffuse alone, so a texture's own
    // alpha does not count in this stage.
    device->setTextureStageState(0, kTssColorOp, kTopModulate);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device->setTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
    device->setRenderState(kRsSrcBlend, kBlendSrcAlpha);
    device->setRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    device->setRenderState(kRsColorVertex, 1);
    device->setRenderState(kRsLighting, 0);
    // The background is drawn unlit and without fog; the fog switch is then put back before the
    // Fog step below decides on it.
    uint32_t fog = device->renderState(kRsFogEnable);
    device->setRenderState(kRsFogEnable, 0);
    if (SceneBindable *h = hooks(bound(BindableKind::Background))) h->drawBackground(device);
    device->setRenderState(kRsFogEnable, fog);
    device->setRenderState(kRsLighting, 1);
    for (VrmlNode *n : lights_)
        if (auto *l = dynamic_cast<LightSource *>(n); l && !l->isDirectional()) device->lightEnable(l->lightIndex(), true);
    if (SceneBindable *h = hooks(bound(BindableKind::Fog)))
        h->applyFog(device);
    else
        device->setRenderState(kRsFogEnable, 0);
    if (SceneBindable *h = hooks(bound(BindableKind::NavigationInfo))) h->applyHeadlight(device);
    HResult result = kSOk;
    if (renderRoot_) {
        // The whole tree is drawn once per pass; the result returned is that of pass 2.
        setRenderPass(1);
        drawGroup(device, renderRoot_);
        setRenderPass(2);
        result = drawGroup(device, renderRoot_);
    }
    return result;
}

HResult SceneGraph::restoreDeviceObjects(Device3D *device) {
    forEachDrawItem(renderRoot_, [](DrawItem *, void *) {}, nullptr);
    SceneBindable *vp = hooks(bound(BindableKind::Viewpoint));
    if (!vp) return kSOk;
    vp->prepareDevice(device);
    Matrix w, p, v;
    // Only the projection is taken over from the viewpoint; the stored world and view matrices
    // stay as they were.
    if (vp->viewMatrices(device, &w, &p, &v)) projection_ = p;
    device->setTransform(TransformKind::Projection, projection_);
    device->setTransform(TransformKind::View, view_);
    device->setRenderState(kRsLighting, 1);
    setDefaultLight(device);
    if (SceneBindable *h = hooks(bound(BindableKind::NavigationInfo))) h->applyHeadlight(device);
    for (VrmlNode *n : lights_)
        if (auto *l = dynamic_cast<LightSource *>(n)) l->placeLight(device, Matrix());
    return kSOk;
}

HResult SceneGraph::invalidateDeviceObjects(Device3D *) {
    forEachDrawItem(renderRoot_, [](DrawItem *, void *) {}, nullptr);
    return kSOk;
}
