/*
 * Builds, owns and draws a tree of render groups. Nodes create groups and draw items through the
 * VrmlNode operations, and drawGroup then walks the tree, combining matrices, placing lights and
 * calling each item's draw function. Those functions compare the item's pass with one shared pass
 * number, so the caller sets the pass before each walk. The mesh and indexed-triangle draws share
 * a set-up and a clean-up step, while lines, points and single subsets manage their device state
 * themselves.
 */
#include "scenix/render_driver.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace gfx3d;

const Material kDefaultMaterial = {
    {0.8f, 0.8f, 0.8f, 1}, {0.16f, 0.16f, 0.16f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.2f};

namespace {

// Shared by every tree and device in the process. Items whose pass differs from it return success
// without drawing.
int g_pass = 1;

// A default matrix with its third diagonal entry negated, which endItem puts back as the texture
// matrix.
Matrix zFlip() {
    Matrix z;
    z.m[2][2] = -1;
    return z;
}

// Casts across from the node to its light interface; a node that is no light gives null and is
// passed over by the callers.
LightSource *lightOf(VrmlNode *node) { return dynamic_cast<LightSource *>(node); }

// Covers the group and everything beneath it, but not its siblings. Switching off also disables
// the device lights, because the walk skips a disabled group and would not do it. Switching on
// leaves the device alone; for directional lights the walk enables them.
void enableLightsBelow(Device3D *device, RenderGroup *group, bool on) {
    for (VrmlNode *n : group->lights)
        if (LightSource *l = lightOf(n)) {
            l->setEnabledInScene(on);
            if (!on && device) device->lightEnable(l->lightIndex(), false);
        }
    for (RenderGroup *c = group->firstChild; c; c = c->next) enableLightsBelow(device, c, on);
}

// Set-up shared by the mesh and the indexed-triangle draws; false when the
// item has nothing to draw in this pass.
HResult beginItem(Device3D *device, DrawItem *item) {
    // In pass 2 the item's own cull mode is overridden by clockwise culling. The first failing
    // call ends the set-up and its result goes back to the draw function.
    HResult hr = device->setRenderState(kRsCullMode, g_pass == 2 ? uint32_t(kCullCW) : uint32_t(item->cullMode));
    if (failed(hr)) return hr;
    if (failed(hr = device->setRenderState(kRsAlphaBlendEnable, 1))) return hr;
    if (item->materialColorSource == 1) {
        for (RenderState s : {kRsDiffuseMaterialSource, kRsSpecularMaterialSource, kRsAmbientMaterialSource,
                              kRsEmissiveMaterialSource})
            if (failed(hr = device->setRenderState(s, kMcsMaterial))) return hr;
    }
    // The materials list must not be empty; the DrawItem constructor gives it one entry.
    const Material &own = item->materials.front().material;
    if (item->texture) {
        // The texture gives the colour; the material keeps its glow and alpha.
        Material m = kDefaultMaterial;
        // A half-transparent red material with a texture therefore loses its red but still draws
        // with alpha 0.5.
        m.diffuse.a = own.diffuse.a;
        m.ambient.a = own.ambient.a;
        m.specular.a = own.specular.a;
        m.emissive = own.emissive;
        m.power = own.power;
        if (failed(hr = device->setMaterial(m))) return hr;
        if (failed(hr = device->setTexture(0, item->texture))) return hr;
    } else if (failed(hr = device->setMaterial(own))) {
        return hr;
    }
    if (auto *t = dynamic_cast<TextureTransformSource *>(item->textureTransform))
        if (failed(hr = t->applyTextureMatrix(device))) return hr;
    return kSOk;
}

// Puts shared device state back after a draw. Clearing the texture matters because beginItem sets
// one only for items that have it, so an untextured item would otherwise inherit the last one.
// Only the result of that call is reported.
HResult endItem(Device3D *device, DrawItem *item) {
    if (item->textureTransform) device->setTransform(TransformKind::Texture0, zFlip());
    HResult result = device->setTexture(0, nullptr);
    device->setRenderState(kRsCullMode, kCullNone);
    device->setRenderState(kRsAlphaBlendEnable, 0);
    device->setRenderState(kRsDiffuseMaterialSource, kMcsColor1);
    device->setRenderState(kRsSpecularMaterialSource, kMcsColor2);
    return result;
}

} // namespace

int renderPass() { return g_pass; }
void setRenderPass(int pass) { g_pass = pass; }

// Copies the whole matrix in memory order, so m must point to 16 readable floats.
Matrix toMatrix(const float m[16]) {
    Matrix out;
    std::memcpy(out.m, m, sizeof out.m);
    return out;
}

// Starting with drawNothing lets the walk call an item whose real draw function has not been set
// yet.
DrawItem::DrawItem() : materials(1), draw(drawNothing) { materials[0].material = kDefaultMaterial; }

DrawItem::~DrawItem() {
    // Texture names are released with free, so they must come from malloc or a function built on
    // it, not from new.
    for (MaterialEntry &e : materials) std::free(e.textureName);
    delete mesh;
    delete texture;
    // Long lists are freed in a loop, not by recursion.
    DrawItem *n = next;
    next = nullptr;
    while (n) {
        DrawItem *after = n->next;
        // Cutting the link first means the destructor run by the delete finds no tail and does not
        // recurse.
        n->next = nullptr;
        delete n;
        n = after;
    }
}

// Deleting the first item or child takes the rest of its list along, so recursion goes only as
// deep as the groups are nested. To delete one group alone, unlink it first, or the groups after
// it go too.
RenderGroup::~RenderGroup() {
    delete firstItem;
    delete firstChild;
    RenderGroup *n = next;
    next = nullptr;
    while (n) {
        RenderGroup *after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
}

void RenderGroup::appendChild(RenderGroup *child) {
    // The remembered end is used only while it is still the end. If it was reset, has something
    // after it or the list is empty, the list is walked again, so outside changes to firstChild
    // and next are tolerated.
    if (!lastChild_ || lastChild_->next || !firstChild) {
        lastChild_ = firstChild;
        while (lastChild_ && lastChild_->next) lastChild_ = lastChild_->next;
    }
    (lastChild_ ? lastChild_->next : firstChild) = child;
    lastChild_ = child;
}

// Uses the same check of the remembered end as appendChild, which keeps items in the order they
// were added.
void RenderGroup::appendItem(DrawItem *item) {
    if (!lastItem_ || lastItem_->next || !firstItem) {
        lastItem_ = firstItem;
        while (lastItem_ && lastItem_->next) lastItem_ = lastItem_->next;
    }
    (lastItem_ ? lastItem_->next : firstItem) = item;
    lastItem_ = item;
}

bool RenderGroup::unlinkChild(RenderGroup *child) {
    // Walking over the link itself rather than the group lets the first child and later ones be
    // removed by the same assignment.
    for (RenderGroup **slot = &firstChild; *slot; slot = &(*slot)->next)
        if (*slot == child) {
            *slot = child->next;
            // Without this, deleting the child would also delete the siblings that stay in the
            // list.
            child->next = nullptr;
            // Forgets an end that is about to leave; the next append finds the new one.
            if (lastChild_ == child) lastChild_ = nullptr;
            return true;
        }
    return false;
}

// ---- Operations of the node base ----------------------------------------

HResult VrmlNode::createRenderGroup(RenderGroup *parent) {
    // Allocation failure is returned as a result code instead of an exception. With a parent, the
    // group joins its children and is deleted with it; the node merely keeps a pointer.
    auto *group = new (std::nothrow) RenderGroup;
    if (!group) return kEOutOfMemory;
    setRenderGroup(group);
    if (parent) parent->appendChild(group);
    return kSOk;
}

// Pass the parent the group was attached to, since it must be unlinked before the delete. Groups
// below are deleted as well, so nodes pointing to them must drop theirs beforehand.
void VrmlNode::removeRenderGroup(RenderGroup *parent) {
    RenderGroup *group = getRenderGroup();
    if (!group) return;
    if (parent) parent->unlinkChild(group);
    delete group;
    setRenderGroup(nullptr);
}

// A node without a group reports the default matrix. The caller provides room for 16 floats.
void VrmlNode::getRenderMatrix(float out[16]) const {
    Matrix m;
    if (RenderGroup *g = getRenderGroup()) m = g->local;
    std::memcpy(out, m.m, sizeof m.m);
}

// With a null group the item belongs to no list and the caller must take it through out.
HResult VrmlNode::addDrawItem(RenderGroup *group, DrawItem **out) {
    auto *item = new (std::nothrow) DrawItem;
    if (!item) return kEOutOfMemory;
    if (group) group->appendItem(item);
    if (out) *out = item;
    return kSOk;
}

void VrmlNode::setGroupEnabled(Device3D *device, RenderGroup *group, bool on) {
    if (!group) return;
    group->enabled = on ? 1 : 0;
    enableLightsBelow(device, group, on);
}

// ---- The walk -----------------------------------------------------------

HResult drawGroup(Device3D *device, RenderGroup *group) {
    // Siblings are handled in the loop and children by recursion, each starting from the World
    // matrix its parent left on the device.
    HResult result = kSOk;
    for (; group; group = group->next) {
        if (!group->enabled) continue;
        // This must run before the multiplication below, because it rewrites the local matrix used
        // there.
        if (auto *b = dynamic_cast<BillboardSource *>(group->billboard)) b->billboardMatrix(device, &group->local);
        if (group->updating) group->updating->updateDeviceObjects(device);
        Matrix world, saved;
        if (group->applyMatrix) {
            device->getTransform(TransformKind::World, &saved);
            // The saved matrix already contains the transforms of the groups above, so nesting
            // builds up step by step.
            world = matrixMultiply(group->local, saved);
            device->setTransform(TransformKind::World, world);
        }
        for (VrmlNode *n : group->lights)
            if (LightSource *l = lightOf(n)) {
                l->placeLight(device, world);
                // A directional light shines only on its own group and the groups below, so it is
                // switched on here and off again after the children. Other lights are placed but
                // not switched.
                if (l->isDirectional()) device->lightEnable(l->lightIndex(), true);
            }
        for (DrawItem *item = group->firstItem; item; item = item->next) {
            result = item->draw(device, item);
            if (failed(result)) return result;
        }
        result = drawGroup(device, group->firstChild);
        // Restored before the result is tested, so a failure among the children still leaves the
        // parent's matrix in place.
        if (group->applyMatrix) device->setTransform(TransformKind::World, saved);
        if (failed(result)) return result;
        for (VrmlNode *n : group->lights)
            if (LightSource *l = lightOf(n); l && l->isDirectional()) device->lightEnable(l->lightIndex(), false);
    }
    return result;
}

// Takes no notice of enabled or pass, so hidden groups are visited too. The visitor must not
// delete the item, because its next link is read afterwards.
void forEachDrawItem(RenderGroup *group, void (*visit)(DrawItem *, void *), void *user) {
    for (; group; group = group->next) {
        for (DrawItem *item = group->firstItem; item; item = item->next) visit(item, user);
        forEachDrawItem(group->firstChild, visit, user);
    }
}

// ---- Draw functions -----------------------------------------------------

HResult drawNothing(Device3D *, DrawItem *) { return kSOk; }

HResult drawMesh(Device3D *device, DrawItem *item) {
    if (!item->mesh || item->pass != uint32_t(g_pass)) return kSOk;
    if (HResult hr = beginItem(device, item); failed(hr)) return hr;
    for (uint32_t i = 0; i < item->mesh->attributeTableSize(); ++i) {
        // A mesh without an attribute table is drawn with the running number as subset id.
        uint32_t id = item->mesh->table.empty() ? i : item->mesh->table[i].id;
        if (HResult hr = item->mesh->drawSubset(device, id); failed(hr)) return hr;
    }
    return endItem(device, item);
}

HResult drawIndexedTriangles(Device3D *device, DrawItem *item) {
    // The item points to the node's own buffer pointer, so a buffer the node has replaced or
    // dropped is noticed at the next draw.
    if (!item->vertexBuffer || !*item->vertexBuffer || item->pass != uint32_t(g_pass)) return kSOk;
    if (HResult hr = beginItem(device, item); failed(hr)) return hr;
    auto *desc = static_cast<TriangleGeometry *>(item->geometry);
    uint32_t fvf = desc ? desc->fvf : kFvfXyzNormalTex1;
    uint32_t oldFvf = device->fvf();
    device->setFvf(fvf);
    const auto &vertices = (*item->vertexBuffer)->vertices;
    std::span<const uint32_t> indices;
    if (item->indexBuffer && *item->indexBuffer) indices = (*item->indexBuffer)->indices;
    // Limits the draw to the stated triangles: a count of 2 uses at most the first 6 indices.
    // Fewer indices are passed on as they are.
    if (desc && indices.size() > size_t(desc->triangleCount) * 3) indices = indices.first(size_t(desc->triangleCount) * 3);
    HResult hr = device->drawPrimitive(PrimitiveType::TriangleList, vertices, indices, vertexFlagsOfFormat(fvf));
    device->setFvf(oldFvf);
    if (failed(hr)) return hr;
    return endItem(device, item);
}

namespace {

// Lines and points draw unlit in their vertex colours.
template <class Draw> HResult drawUnlit(Device3D *device, DrawItem *item, Draw draw) {
    // Saves lighting and vertex format, runs the given draw on the vertices and restores both even
    // when it fails.
    if (item->pass != uint32_t(g_pass) || !item->vertexBuffer || !*item->vertexBuffer) return kSOk;
    if (!item->geometry) return kEOutOfMemory;
    uint32_t lighting = device->renderState(kRsLighting), oldFvf = device->fvf();
    device->setRenderState(kRsLighting, 0);
    device->setFvf(kFvfXyzDiffuse);
    HResult hr = draw((*item->vertexBuffer)->vertices);
    device->setRenderState(kRsLighting, lighting);
    device->setFvf(oldFvf);
    return hr;
}

} // namespace

HResult drawLineStrips(Device3D *device, DrawItem *item) {
    return drawUnlit(device, item, [&](const std::vector<Vertex> &v) -> HResult {
        const int *ends = static_cast<const int *>(item->geometry);
        int start = 0;
        // Each end is one past the strip's last vertex. {2, 3, 7} draws vertices 0 to 2 and then 3
        // to 6.
        for (int k = 1; k <= ends[0]; ++k) {
            int end = ends[k];
            if (end > int(v.size())) end = int(v.size());
            // A strip needs two vertices to make a line; shorter ones are skipped without an
            // error.
            if (end - start >= 2) {
                std::span<const Vertex> strip(v.data() + start, size_t(end - start));
                if (HResult hr = device->drawPrimitive(PrimitiveType::LineStrip, strip, {},
                                                       vertexFlagsOfFormat(kFvfXyzDiffuse));
                    failed(hr))
                    return hr;
            }
            // The start never moves backwards, even if an end is smaller than the one before.
            start = end > start ? end : start;
        }
        return kSOk;
    });
}

HResult drawPoints(Device3D *device, DrawItem *item) {
    return drawUnlit(device, item, [&](const std::vector<Vertex> &v) -> HResult {
        size_t count = size_t(*static_cast<const int *>(item->geometry));
        // The stored count is cut to the vertices present, and nothing is sent to the device when
        // none remain.
        if (count > v.size()) count = v.size();
        if (count == 0) return kSOk;
        return device->drawPrimitive(PrimitiveType::PointList, std::span<const Vertex>(v.data(), count), {},
                                     vertexFlagsOfFormat(kFvfXyzDiffuse));
    });
}

// Draws subset 0 only, with clockwise culling in either pass and the item's own cull mode ignored.
// The texture is set even when null, which clears any earlier one.
HResult drawSingleSubset(Device3D *device, DrawItem *item) {
    if (item->pass != uint32_t(g_pass) || !item->mesh) return kSOk;
    uint32_t oldFvf = device->fvf();
    device->setFvf(kFvfXyzNormalTex1);
    device->setRenderState(kRsCullMode, kCullCW);
    device->setRenderState(kRsDiffuseMaterialSource, kMcsColor1);
    device->setRenderState(kRsSpecularMaterialSource, kMcsColor2);
    device->setMaterial(item->materials.front().material);
    device->setTexture(0, item->texture);
    HResult hr = item->mesh->drawSubset(device, 0);
    device->setTexture(0, nullptr);
    device->setFvf(oldFvf);
    device->setRenderState(kRsCullMode, kCullNone);
    return hr;
}
