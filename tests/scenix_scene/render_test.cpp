// What the scene draws on a recording device: the two passes, groups,
// scoped lights, materials, primitives, Transform, Switch and LOD.
#include "scene_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gfx3d;

namespace {

// The render-state changes and draws of one frame, in order.
std::vector<std::string> frame(SceneGraph &scene, RecordingDevice &dev) {
    // Drops what was logged while device objects were made, so only this frame's calls are looked
    // at.
    dev.log.clear();
    dev.beginScene();
    scene.render(&dev);
    dev.endScene();
    std::vector<std::string> out;
    // Render state 22 is the culling mode, kept because its changes mark where one pass ends and
    // the next begins.
    for (auto &l : dev.log)
        if (l.rfind("drawPrimitive", 0) == 0 || l.rfind("setRenderState 22 ", 0) == 0) out.push_back(l);
    return out;
}

// Finds the nth Shape in depth-first order, counting from 0. Other nodes do not use up the count,
// and the result is null if there are fewer Shapes.
DrawItem *itemOf(SceneGraph &scene, int n = 0) {
    for (VrmlNode *v = scene.getRoot()->firstChild(); v; v = VrmlNode::nextDepthFirst(v))
        if (auto *s = dynamic_cast<ShapeNode *>(v))
            if (n-- == 0) return s->drawItem();
    return nullptr;
}

// A light whose kind and index the test chooses. It remembers the last value given to
// setEnabledInScene, so a test can see whether switching a group off has reached its lights.
class FakeLight : public VrmlNode, public LightSource {
  public:
    explicit FakeLight(bool directional, int index) : directional_(directional), index_(index) {}
    bool isDirectional() const override { return directional_; }
    int lightIndex() const override { return index_; }
    HResult placeLight(Device3D *d, const Matrix &) override { return d->setLight(index_, Light()); }
    void setEnabledInScene(bool on) override { inScene = on; }
    bool inScene = true;

  private:
    bool directional_;
    int index_;
};

} // namespace

TEST(RenderDriver, TransparentItemsDrawInTheSecondPassClockwiseCulled) {
    // The opaque box comes first in the world and the transparent one second. Their items must
    // land in passes 1 and 2.
    auto scene = loadWorld("Shape { geometry Box {} }\n"
                           "Shape { appearance Appearance { material Material { transparency 0.5 } } geometry Box {} }\n");
    RecordingDevice dev;
    ASSERT_EQ(scene->createDeviceObjects(&dev), 0);
    EXPECT_EQ(itemOf(*scene, 0)->pass, 1u);
    EXPECT_EQ(itemOf(*scene, 1)->pass, 2u);
    auto calls = frame(*scene, dev);
    // Pass 1: the opaque box with its own cull mode (none); pass 2 the other.
    ASSERT_GE(calls.size(), 16u);
    EXPECT_EQ(calls[0], "setRenderState 22 1");
    // The search starts behind the first call, and the change to 2 that it finds splits the frame
    // into its two passes.
    auto second = std::find(calls.begin() + 1, calls.end(), "setRenderState 22 2");
    ASSERT_NE(second, calls.end());
    // A Box draws once for each of its six subsets. An item drawn in both passes would give 12 on
    // one side.
    EXPECT_EQ(std::count_if(calls.begin(), second, [](auto &l) { return l.rfind("drawPrimitive", 0) == 0; }), 6);
    EXPECT_EQ(std::count_if(second, calls.end(), [](auto &l) { return l.rfind("drawPrimitive", 0) == 0; }), 6);
}

// The item sits one level below the disabled group, so the test also covers groups that are not
// switched off themselves but only lie under one that is.
TEST(RenderDriver, DisabledGroupHidesItsSubtreeNotItsSibling) {
    RenderGroup root;
    auto *hidden = new RenderGroup, *shown = new RenderGroup, *below = new RenderGroup;
    root.appendChild(hidden);
    root.appendChild(shown);
    hidden->appendChild(below);
    Mesh *m = nullptr;
    Mesh::create(1, 3, kFvfXyzNormalTex1, &m);
    auto *a = new DrawItem, *b = new DrawItem;
    a->draw = b->draw = drawMesh;
    a->mesh = m;
    Mesh::create(1, 3, kFvfXyzNormalTex1, &b->mesh);
    below->appendItem(a);
    shown->appendItem(b);
    FakeLight light(true, 3);
    hidden->lights.push_back(&light);
    // Switching the group off must reach the lights in its list as well, which the flag of the
    // fake light shows.
    VrmlNode::setGroupEnabled(nullptr, hidden, false);
    EXPECT_FALSE(light.inScene);
    RecordingDevice dev;
    dev.beginScene();
    // drawGroup is called directly and not through the scene's render, so the test has to choose
    // the pass itself.
    setRenderPass(1);
    ASSERT_EQ(drawGroup(&dev, &root), 0);
    // Only the sibling's mesh is drawn. The light of the hidden group is not even switched on and
    // off again.
    EXPECT_EQ(dev.calls("drawPrimitive").size(), 1u);
    EXPECT_TRUE(dev.calls("lightEnable").empty());
}

TEST(RenderDriver, DirectionalLightShinesOnlyInItsGroup) {
    RenderGroup root;
    auto *lit = new RenderGroup, *after = new RenderGroup;
    root.appendChild(lit);
    root.appendChild(after);
    auto *a = new DrawItem, *b = new DrawItem;
    a->draw = b->draw = drawMesh;
    Mesh::create(1, 3, kFvfXyzNormalTex1, &a->mesh);
    Mesh::create(1, 3, kFvfXyzNormalTex1, &b->mesh);
    lit->appendItem(a);
    after->appendItem(b);
    FakeLight sun(true, 2), lamp(false, 4);
    // Two kinds of light in one group: only the directional one is limited to the group, so the
    // lamp with index 4 must cause no lightEnable call.
    lit->lights = {&sun, &lamp};
    RecordingDevice dev;
    dev.beginScene();
    setRenderPass(1);
    drawGroup(&dev, &root);
    std::vector<std::string> seen;
    for (auto &l : dev.log)
        if (l.rfind("lightEnable", 0) == 0 || l.rfind("drawPrimitive", 0) == 0) seen.push_back(l.substr(0, 13));
    // The light goes on before the group's own draw and off before the next group draws. The check
    // below shows that the first call is on and the second off.
    EXPECT_EQ(seen, (std::vector<std::string>{"lightEnable 2", "drawPrimitive", "lightEnable 2", "drawPrimitive"}));
    EXPECT_EQ(dev.calls("lightEnable"), (std::vector<std::string>{"lightEnable 2 1", "lightEnable 2 0"}));
}

TEST(RenderDriver, TexturedItemDrawsGreyAndKeepsGlowAndAlpha) {
    DrawItem item;
    item.draw = drawMesh;
    Mesh::create(1, 3, kFvfXyzNormalTex1, &item.mesh);
    item.texture = new Texture;
    Material &m = item.materials[0].material;
    // Red at half alpha: the check for 0.8 below shows that a texture replaces the diffuse colour
    // with grey but leaves its alpha alone.
    m.diffuse = {1, 0, 0, 0.5f};
    m.emissive = {0, 0, 1, 0.5f};
    RecordingDevice dev;
    dev.beginScene();
    setRenderPass(1);
    ASSERT_EQ(item.draw(&dev, &item), 0);
    // The last material set is the one drawn with; the texture is cleared after.
    EXPECT_EQ(dev.calls("setTexture"), (std::vector<std::string>{"setTexture 0 set", "setTexture 0 none"}));
    const Material &used = dev.state().material;
    EXPECT_FLOAT_EQ(used.diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(used.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(used.emissive.b, 1);
}

TEST(RenderDriver, LineStripsEndWherePolylinesEnd) {
    DrawItem item;
    item.draw = drawLineStrips;
    VertexBuffer buffer;
    buffer.vertices.resize(7);
    VertexBuffer *slot = &buffer;
    // The item stores the address of the slot, not of the buffer, and below it a plain pointer to
    // ends. All three locals must therefore live until the draw is done.
    item.vertexBuffer = &slot;
    int ends[] = {2, 3, 7};
    item.geometry = ends;
    RecordingDevice dev;
    dev.beginScene();
    setRenderPass(1);
    item.draw(&dev, &item);
    EXPECT_EQ(dev.calls("drawPrimitive"), (std::vector<std::string>{"drawPrimitive 3 3 2", "drawPrimitive 3 4 2"}));
    EXPECT_EQ(dev.renderState(kRsLighting), 1u); // restored
}

TEST(Material, WritesClampedColoursAndPass) {
    // The first Shape has a Material with no fields set, to check the defaults. The second has
    // values outside 0 to 1, to check the clamping.
    auto scene = loadWorld("Shape { appearance Appearance { material Material {} } geometry Box {} }\n"
                           "Shape { appearance Appearance { material Material { diffuseColor 2 0.5 -1 "
                           "ambientIntensity 0.5 shininess 0.8 transparency 0.25 } } geometry Box {} }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    const Material &d = itemOf(*scene, 0)->materials[0].material;
    EXPECT_FLOAT_EQ(d.diffuse.r, 0.8f);
    // Ambient is the diffuse colour times the ambient intensity: 0.8 * 0.2 = 0.16 with the
    // defaults.
    EXPECT_FLOAT_EQ(d.ambient.g, 0.16f);
    EXPECT_FLOAT_EQ(d.specular.a, 1);
    EXPECT_FLOAT_EQ(d.power, 0.2f);
    EXPECT_EQ(itemOf(*scene, 0)->materialColorSource, 1);
    const Material &t = itemOf(*scene, 1)->materials[0].material;
    EXPECT_FLOAT_EQ(t.diffuse.r, 1);
    EXPECT_FLOAT_EQ(t.diffuse.b, 0);
    // The product is taken from the unclamped colour: 2 * 0.5 = 1. Clamping the diffuse red to 1
    // first would give 0.5.
    EXPECT_FLOAT_EQ(t.ambient.r, 1);
    EXPECT_FLOAT_EQ(t.ambient.g, 0.25f);
    // Alpha is one minus the transparency, 1 - 0.25, and the emissive colour carries it too. An
    // alpha below 1 goes with pass 2.
    EXPECT_FLOAT_EQ(t.emissive.a, 0.75f);
    EXPECT_FLOAT_EQ(t.power, 0.8f);
    EXPECT_EQ(itemOf(*scene, 1)->pass, 2u);
}

TEST(Shape, WithoutAppearanceDrawsTheDefaultMaterialWithoutGeometryNothing) {
    auto scene = loadWorld("Shape { geometry Box {} }\nShape {}\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    // 0 means that no Material node set the colours. With a Material, even an empty one, the value
    // is 1, as the test before this one expects.
    EXPECT_EQ(itemOf(*scene, 0)->materialColorSource, 0);
    EXPECT_FLOAT_EQ(itemOf(*scene, 0)->materials[0].material.diffuse.g, 0.8f);
    // A Shape without geometry still has an item and a draw function, so the item can be drawn
    // without a check for null.
    EXPECT_EQ(itemOf(*scene, 1)->draw, drawNothing);
}

// The counts add up by part. A Cylinder has 32 faces for the side and 14 for each cap, 60 in all,
// and 34 + 16 + 16 = 66 vertices. A Cone has 192 + 30 faces. Parts share no vertices, and each
// part is a subset of its own. A Box has four vertices and two triangles for each of its six
// faces.
TEST(Primitives, MeshCountsPerPartMask) {
    struct Case {
        const char *world;
        uint32_t faces, vertices, subsets;
    } cases[] = {
        {"Box {}", 12, 24, 6},
        {"Cone {}", 222, 164, 2},
        {"Cone { bottom FALSE }", 192, 132, 1},
        {"Cone { side FALSE }", 30, 32, 1},
        {"Cylinder {}", 60, 66, 3},
        {"Cylinder { top FALSE bottom FALSE }", 32, 34, 1},
        {"Cylinder { side FALSE bottom FALSE }", 14, 16, 1},
        {"Cylinder { side FALSE }", 28, 32, 2},
    };
    for (const Case &c : cases) {
        auto scene = loadWorld(std::string("Shape { geometry ") + c.world + " }\n");
        RecordingDevice dev;
        ASSERT_EQ(scene->createDeviceObjects(&dev), 0) << c.world;
        Mesh *m = itemOf(*scene)->mesh;
        ASSERT_NE(m, nullptr) << c.world;
        EXPECT_EQ(m->faceCount(), c.faces) << c.world;
        EXPECT_EQ(m->vertexCount(), c.vertices) << c.world;
        EXPECT_EQ(m->attributeTableSize(), c.subsets) << c.world;
    }
    // With every part switched off there is no mesh at all, yet making the device objects still
    // succeeds. Code that uses the mesh has to allow for null.
    for (const char *none : {"Cone { side FALSE bottom FALSE }", "Cylinder { side FALSE top FALSE bottom FALSE }"}) {
        auto scene = loadWorld(std::string("Shape { geometry ") + none + " }\n");
        RecordingDevice dev;
        EXPECT_EQ(scene->createDeviceObjects(&dev), 0) << none;
        EXPECT_EQ(itemOf(*scene)->mesh, nullptr) << none;
    }
}

TEST(Primitives, BoxFacesPointOutAndFollowSize) {
    auto scene = loadWorld("Shape { geometry DEF B Box { size 2 4 6 } }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    Mesh *m = itemOf(*scene)->mesh;
    const Vertex &v = m->vertices[0]; // the +z face's first corner
    // The box is centred on the origin, so a depth of 6 puts the front face at z = 3.
    EXPECT_FLOAT_EQ(v.z, 3);
    EXPECT_FLOAT_EQ(v.nz, 1);
    EXPECT_FLOAT_EQ(v.v, 1);
    auto *size = static_cast<SFVec3f *>(scene->findNodeByDefName("B")->getExposedField("size"));
    size->setValue(2, 2, 2);
    // A changed field reaches the mesh only in frameMove. The vertices are rewritten in place: m
    // was fetched before the change and is still used after it.
    scene->frameMove(&dev);
    EXPECT_FLOAT_EQ(m->vertices[0].z, 1);
}

TEST(Primitives, SwitchingAConePartRemakesItsMesh) {
    auto scene = loadWorld("Shape { geometry DEF C Cone {} }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    static_cast<SFBool *>(scene->findNodeByDefName("C")->getExposedField("bottom"))->setValue(false);
    scene->frameMove(&dev);
    // Fetched only after frameMove, because a different set of parts needs another number of faces
    // and so a new mesh.
    Mesh *m = itemOf(*scene)->mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->faceCount(), 192u);
    EXPECT_EQ(m->vertexCount(), 132u);
    // Released from its smart pointer, so this scene has to be deleted by hand at the end.
    auto *cyl = loadWorld("Shape { geometry DEF Y Cylinder { top FALSE } }\n").release();
    cyl->createDeviceObjects(&dev);
    // The top is already off, so switching the side off leaves only the bottom cap with its 14
    // faces.
    static_cast<SFBool *>(cyl->findNodeByDefName("Y")->getExposedField("side"))->setValue(false);
    cyl->frameMove(&dev);
    EXPECT_EQ(itemOf(*cyl)->mesh->faceCount(), 14u);
    delete cyl;
}

TEST(Transform, LocalMatrixFollowsTheFields) {
    auto scene = loadWorld("DEF T Transform { translation 1 2 3 }\n"
                           "DEF R Transform { rotation 0 0 1 1.5708 center 1 0 0 }\n"
                           "DEF I Transform {}\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    auto group = [&](const char *n) { return scene->findNodeByDefName(n)->getRenderGroup(); };
    Vector3 p = vec3TransformCoord({0, 0, 0}, group("T")->local);
    EXPECT_FLOAT_EQ(p.y, 2);
    // The quarter turn goes about the centre (1, 0, 0), so that point must stay where it is. A
    // turn about the origin would move it onto the y axis.
    Vector3 q = vec3TransformCoord({1, 0, 0}, group("R")->local);
    EXPECT_NEAR(q.x, 1, 1e-5);
    EXPECT_NEAR(q.y, 0, 1e-5);
    EXPECT_TRUE(isIdentity(group("I")->local));
    auto *t = static_cast<SFVec3f *>(scene->findNodeByDefName("T")->getExposedField("translation"));
    t->setValue(5, 0, 0);
    scene->frameMove(&dev);
    // Row 3 of the matrix holds the translation. The local matrix follows the new value, while the
    // saved one keeps the 1 from when the device objects were made.
    EXPECT_FLOAT_EQ(group("T")->local.m[3][0], 5);
    EXPECT_FLOAT_EQ(group("T")->saved.m[3][0], 1);
}

// The three choices draw 6, 2 and 3 primitives when shown alone or fewer than their sum, so the
// number of draws tells which child was chosen.
TEST(Switch, OnlyTheChosenChildDraws) {
    auto scene = loadWorld("DEF S Switch { whichChoice 1 choice [\n"
                           "  Transform { children Shape { geometry Box {} } }\n"
                           "  Transform { children Shape { geometry Cone {} } }\n"
                           "  Shape { geometry Cylinder {} }\n"
                           "] }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    auto draws = [&] {
        auto calls = frame(*scene, dev);
        return std::count_if(calls.begin(), calls.end(), [](auto &l) { return l.rfind("drawPrimitive", 0) == 0; });
    };
    EXPECT_EQ(draws(), 2); // the cone's two subsets
    // The choice is changed through the field, and each change needs a frameMove before the next
    // frame shows it.
    auto *w = static_cast<SFInt32 *>(namedField(scene->findNodeByDefName("S"), "whichChoice"));
    w->setValue(2);
    scene->frameMove(&dev);
    EXPECT_EQ(draws(), 3); // the cylinder, a Shape chosen directly
    w->setValue(-1);
    scene->frameMove(&dev);
    EXPECT_EQ(draws(), 0);
    // Three children have the indices 0 to 2, so 3 is past the end and draws nothing, just like
    // -1.
    w->setValue(3);
    scene->frameMove(&dev);
    EXPECT_EQ(draws(), 0);
}

TEST(LOD, LevelFollowsTheViewerDistance) {
    auto scene = loadWorld("DEF L LOD { range [10, 20] level [ Group {} Group {} Group {} ] }\n"
                           "DEF M LOD { range [10, 20] level [ Group {} Group {} ] }\n");
    RecordingDevice dev;
    auto *l = dynamic_cast<LODNode *>(scene->findNodeByDefName("L"));
    auto *m = dynamic_cast<LODNode *>(scene->findNodeByDefName("M"));
    ASSERT_TRUE(l && m);
    for (auto [distance, level] : {std::pair{5.f, 0}, {15.f, 1}, {25.f, 2}}) {
        // The LOD nodes sit at the origin, so moving the world by -distance along x puts the
        // viewer that far away. Against the range 10, 20 the distances 5, 15 and 25 give levels 0,
        // 1 and 2.
        dev.setTransform(TransformKind::View, matrixTranslation(-distance, 0, 0));
        // Called again for each distance, because the level is worked out anew here from the view
        // just set.
        scene->createDeviceObjects(&dev);
        EXPECT_EQ(l->currentLevel(), level) << distance;
        EXPECT_EQ(l->childAt(level)->getRenderGroup()->enabled, 1);
        // Looks at one of the two levels that were not chosen: for level 2 this is child 0.
        EXPECT_EQ(l->childAt((level + 1) % 3)->getRenderGroup()->enabled, 0);
    }
    // The loop ends at distance 25, which asks for level 2. This LOD has only two children, so
    // child 1 stays on.
    EXPECT_EQ(m->childAt(1)->getRenderGroup()->enabled, 1); // the last level stands for the rest
}

TEST(Collision, ChildrenDrawAsAGroups) {
    auto scene = loadWorld("Collision { children Shape { geometry Box {} } }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    auto calls = frame(*scene, dev);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto &l) { return l.rfind("drawPrimitive", 0) == 0; }), 6);
}

// A Billboard turns its local z axis towards the viewer about its axis.
TEST(Billboard, FacesTheViewerAboutItsAxis) {
    auto scene = loadWorld("DEF B Billboard { axisOfRotation 0 1 0 children Shape { geometry Box {} } }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    // Set after the device objects were made and with no frameMove afterwards, so the turn has to
    // be worked out while the frame is drawn.
    dev.setTransform(TransformKind::View, matrixLookAtLH({5, 0, 0}, {0, 0, 0}, {0, 1, 0}));
    dev.setTransform(TransformKind::World, Matrix());
    frame(*scene, dev);
    const Matrix &local = scene->findNodeByDefName("B")->getRenderGroup()->local;
    EXPECT_NEAR(local.m[2][0], 1, 1e-5); // local z points at the viewer on +x
    EXPECT_NEAR(local.m[1][1], 1, 1e-5); // the axis stays
    // Local x ends up on -z. Together with z on +x and y unchanged, this makes the matrix a true
    // rotation and not a mirror image.
    EXPECT_NEAR(local.m[0][2], -1, 1e-5);
}
