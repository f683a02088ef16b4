// The scene graph: header check, USE passes, bindable stacks, the device
// life cycle and route cascades.
#include "scene_support.h"

#include <gtest/gtest.h>

using gfx3d::RecordingDevice;

// The header is judged on the first line alone. A missing encoding word after V2.0 still passes,
// while a VRML line with another version and a line without the leading # get different messages.
TEST(SceneGraph, HeaderCheckNamesWhatIsWrong) {
    struct Case {
        const char *firstLine;
        const char *error;
    } cases[] = {
        {"#VRML V2.0 utf8", ""},
        {"#VRML V2.0", ""},
        {"#VRML V1.0 ascii", "Unsupported VRML version. VRML V2.0 required"},
        {"VRML V2.0 utf8", "Non VRML or binary VRML file"},
        {"", "Non VRML or binary VRML file"},
    };
    for (const Case &c : cases) {
        // The false keeps writeWorld from putting its own valid header first, so the case's text
        // really is line one. The empty case gives a file that starts with a line break.
        std::string path = writeWorld("header.wrl", std::string(c.firstLine) + "\nGroup {}\n", false);
        SceneGraph scene;
        scene.load(path.c_str(), true);
        EXPECT_EQ(scene.errorText(), c.error) << c.firstLine;
        char text[128];
        scene.getErrorText(text);
        EXPECT_STREQ(text, c.error);
    }
    SceneGraph missing;
    missing.load((scratchDir() / "none.wrl").c_str(), true);
    EXPECT_FALSE(missing.getResult());
    EXPECT_EQ(missing.errorText(), "");
    EXPECT_EQ(missing.getErrorLine(), 0);
}

TEST(SceneGraph, UseReferencesBecomeInstancesThatDraw) {
    auto scene = loadWorld("DEF S Shape { geometry Box {} }\nTransform { children USE S }\n");
    ASSERT_TRUE(scene->getResult());
    VrmlNode *t = scene->findNodeByType("Transform");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->firstChild(), nullptr);
    EXPECT_TRUE(t->firstChild()->isType("Shape"));
    EXPECT_TRUE(t->firstChild()->isInstance());
    RecordingDevice dev;
    // Device objects have to exist before render, and 0 means they were all created.
    ASSERT_EQ(scene->createDeviceObjects(&dev), 0);
    dev.beginScene();
    scene->render(&dev);
    EXPECT_EQ(countCalls(dev, "drawPrimitive"), 12); // two boxes of six subsets
    // A second initialization keeps one instance.
    scene->initialize();
    EXPECT_EQ(t->childCount(), 1);
    EXPECT_TRUE(t->firstChild()->isInstance());
}

TEST(SceneGraph, AUseInsideItsOwnDefinitionStaysAReference) {
    auto scene = loadWorld("DEF G Group { children [ Shape { geometry Box {} } Group { children USE G } ] }\n");
    // The root's first child is G, and index 1 is the Group after the Shape. Turning its USE G
    // into an instance would make G contain itself without end, so the child stays an unresolved
    // node of type DEF.
    VrmlNode *inner = scene->getRoot()->firstChild()->childAt(1);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->firstChild()->isType("DEF"));
}

TEST(SceneGraph, FirstBindableIsBoundAndStacksReduceToTheEarliest) {
    auto scene = loadWorld("DEF A Viewpoint {}\nDEF B Viewpoint {}\n");
    EXPECT_EQ(scene->bound(BindableKind::Viewpoint), scene->findNodeByDefName("A"));
    // Binding B puts it on top of A, so the stack holds two entries and A reports isBound false.
    scene->bindNode(scene->findNodeByDefName("B"), true);
    EXPECT_EQ(scene->stack(BindableKind::Viewpoint).size(), 2u);
    EXPECT_FALSE(static_cast<SFBool *>(scene->findNodeByDefName("A")->getEventOut("isBound"))->getValue());
    RecordingDevice dev;
    // Creating the device objects cuts the stack to one entry. The one that stays is A, the first
    // in the file, although B was bound last.
    scene->createDeviceObjects(&dev);
    ASSERT_EQ(scene->stack(BindableKind::Viewpoint).size(), 1u);
    EXPECT_EQ(scene->bound(BindableKind::Viewpoint), scene->findNodeByDefName("A"));
}

TEST(SceneGraph, NoLightsAndNoNavigationInfoTurnTheDefaultHeadlightOn) {
    auto scene = loadWorld("Shape { geometry Box {} }\n");
    RecordingDevice dev;
    scene->createDeviceObjects(&dev);
    EXPECT_TRUE(boolField(scene->defaultNavigationInfo(), "headlight", false));
    gfx3d::Light l;
    ASSERT_EQ(dev.getLight(0, &l), gfx3d::kOk); // the default light
    // The world defines no light, so whatever sits in slot 0 was put there by the scene. It shines
    // along negative z.
    EXPECT_EQ(l.direction.z, -1);
    EXPECT_TRUE(dev.isLightEnabled(0));
}

TEST(SceneGraph, CameraMatricesFlipZ) {
    SceneGraph scene;
    RecordingDevice dev;
    scene.setCameraMatrices(&dev, gfx3d::Matrix(), gfx3d::Matrix());
    // Default matrices go in, and the z entry comes out as -1 both in the scene's own copy and in
    // the view set on the device, so the two stay in step.
    EXPECT_EQ(scene.viewMatrix().m[2][2], -1);
    EXPECT_EQ(dev.state().view.m[2][2], -1);
}

// Two routes in a ring: one event delivers each once; the next event does so
// again.
TEST(SceneGraph, RouteCycleEndsAndDeliversAgainNextTime) {
    auto scene = loadWorld("DEF A Transform {}\nDEF B Transform {}\n"
                           "ROUTE A.translation TO B.translation\nROUTE B.translation TO A.translation\n");
    VrmlNode *a = scene->findNodeByDefName("A"), *b = scene->findNodeByDefName("B");
    auto *ta = static_cast<SFVec3f *>(a->getExposedField("translation"));
    auto *tb = static_cast<SFVec3f *>(b->getExposedField("translation"));
    // setValue only changes the field; the routes run when sendEvent is called. The event goes
    // from A to B and back to A, where it has to stop.
    ta->setValue(1, 2, 3);
    a->sendEvent(ta);
    EXPECT_EQ(tb->getZ(), 3);
    // A second, different value shows that whatever ended the first cascade does not block later
    // ones: B's z goes from 3 to 6.
    ta->setValue(4, 5, 6);
    a->sendEvent(ta);
    EXPECT_EQ(tb->getZ(), 6);
}

TEST(SceneGraph, SceneBoxCoversTheGeometry) {
    // A default Box reaches from -1 to 1. Moved by 10 it covers x from 9 to 11, and joined with
    // the Box's own -1 to 1 the scene spans -1 to 11: centre 5, half size 6. In y both are -1 to
    // 1, so the half size is 1.
    auto scene = loadWorld("Group { children Transform { translation 10 0 0 children Shape { geometry Box {} } } }\n");
    float c[3], h[3];
    scene->getBoundingBox(c, h);
    // The groups' boxes are in world space, the Box's own in its own.
    EXPECT_FLOAT_EQ(c[0], 5);
    EXPECT_FLOAT_EQ(h[0], 6);
    EXPECT_FLOAT_EQ(h[1], 1);
    VrmlNode *g = scene->findNodeByType("Group");
    float bc[3], bs[3];
    vec3Field(g, "bboxCenter", bc);
    vec3Field(g, "bboxSize", bs);
    EXPECT_FLOAT_EQ(bc[0], 10);
    // The bboxSize field holds half the extent here: 1 for a box two units wide.
    EXPECT_FLOAT_EQ(bs[0], 1);
    auto empty = loadWorld("Viewpoint {}\n");
    empty->getBoundingBox(c, h);
    // A half size of -1 marks a world without geometry, so test for it before using the box.
    EXPECT_EQ(h[0], -1);
}

TEST(Inline, ReadsItsFilesFromTheWorldsFolderAndRefusesLoops) {
    // Both files must be on disk before loadWorld runs, because it loads and initializes the world
    // that names them.
    writeWorld("part.wrl", "DEF P Transform { children Shape { geometry Box {} } }\nDEF Q Transform {}\n"
                           "ROUTE P.translation TO Q.translation\n");
    writeWorld("self.wrl", "Inline { url \"self.wrl\" }\n");
    auto scene = loadWorld("Inline { url [ \"part.wrl\" \"http://example.invalid/x.wrl\" ] }\n"
                           "Inline { url \"self.wrl\" }\n");
    VrmlNode *inl = scene->getRoot()->firstChild();
    ASSERT_NE(inl, nullptr);
    // The two children are P and Q. The network address adds no child, only a warning.
    EXPECT_EQ(inl->childCount(), 2);
    ASSERT_NE(scene->firstRoute(), nullptr); // the part's route came along
    VrmlNode *p = scene->findNodeByDefName("P");
    ASSERT_NE(p, nullptr);
    auto *tp = static_cast<SFVec3f *>(p->getExposedField("translation"));
    tp->setValue(0, 4, 0);
    p->sendEvent(tp);
    float q[3];
    vec3Field(scene->findNodeByDefName("Q"), "translation", q);
    EXPECT_EQ(q[1], 4);
    bool network = false, loop = false;
    for (const std::string &w : scene->getWarnings()) {
        network |= w.find("http://example.invalid/x.wrl") != std::string::npos;
        loop |= w.find("self.wrl is a world that includes it") != std::string::npos;
    }
    EXPECT_TRUE(network);
    EXPECT_TRUE(loop);
    RecordingDevice dev;
    ASSERT_EQ(scene->createDeviceObjects(&dev), 0);
    dev.beginScene();
    scene->render(&dev);
    // Six calls are one box, the one in part.wrl. The Inline that includes itself draws nothing.
    EXPECT_EQ(countCalls(dev, "drawPrimitive"), 6);
}
