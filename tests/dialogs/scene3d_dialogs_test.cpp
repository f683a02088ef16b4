// The 3D blocks' property dialogs on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Runs the property dialogs of the 3D blocks against a scripted fake dialog. A test makes a block,
// stores its user actions in services.script and calls openBlockDialog(), which plays the script
// and returns 1 for OK or 0 for Cancel. The checks then read the block's own 3D object, where
// accepted values have to arrive and cancelled ones must not.
class Scene3DDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        installScene3DRecords();
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
    }
    void TearDown() override {
        // The colour test leaves its picker installed, so it is taken out here.
        setDialogColorPicker(nullptr);
        List *nodes = getGlobalNodes();
        // Nodes are deleted before the list that holds them is freed.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    // The port counts come from the catalogue entry, which is used without a check, so type has to
    // be a name the catalogue knows.
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    DialogTestServices services;
};

TEST_F(Scene3DDialogTest, CameraValuesSurviveSwitchingProjectionTypes) {
    Node *block = make("camera3D");
    CCameraObject *cam = camera3DObject(block);
    ASSERT_NE(cam, nullptr);
    // This type uses all six value fields, 1589 to 1594, so the script can watch some of them
    // vanish when it switches.
    cam->projectionType = kProjectionPerspectiveOffCenter;
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Camera 3D Properties");
        EXPECT_EQ(d.buttonState(1785), BST_CHECKED);
        for (int id = 1589; id <= 1594; ++id) EXPECT_TRUE(d.isItemVisible(id)) << id;
        EXPECT_EQ(d.itemText(1786), "Minimum X-value of the view volume");
        EXPECT_EQ(d.itemText(1589), "-84");
        EXPECT_EQ(d.itemText(1593), "0.1");
        EXPECT_EQ(d.itemText(1594), "1000");
        // Field 1589 is shared between the types. The -90 typed here as minimum X must survive the
        // 0.5 typed later into the same field as the field of view.
        d.type(1589, "-90");
        d.click(1708); // Perspective: width and height, from the window
        EXPECT_FALSE(d.isItemVisible(1591));
        EXPECT_FALSE(d.isItemVisible(1788));
        EXPECT_FALSE(d.isItemEnabled(1589));
        EXPECT_EQ(d.itemText(1787), "Height at the near view-plane");
        EXPECT_EQ(d.itemText(1590), "117");
        d.click(1707); // field of view: its value editable, the aspect not
        EXPECT_TRUE(d.isItemEnabled(1589));
        EXPECT_FALSE(d.isItemEnabled(1590));
        d.type(1589, "0.5");
        d.click(1785);
        EXPECT_EQ(d.itemText(1589), "-90");
        // Text that is no number has to be refused with a box, and the dialog stays open for the
        // correction to 500.
        d.type(1594, "not a number");
        d.pressEnter(); // refused: stays open
        EXPECT_FALSE(services.boxes.empty());
        d.type(1594, "500");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(cam->minX, -90.0f);
    // Stored although the dialog closed on another type: values typed for a type that is no longer
    // selected are kept too.
    EXPECT_EQ(cam->fieldOfView, 0.5f);
    EXPECT_EQ(cam->zFar, 500.0f);
    EXPECT_EQ(cam->projectionType, kProjectionPerspectiveOffCenter);
}

TEST_F(Scene3DDialogTest, CancelledCameraDialogChangesNothing) {
    Node *block = make("camera3D");
    services.script = [&](FakeDlgHandle &d) {
        // Changes both the type and the near plane, so the checks can show that Escape drops the
        // two together.
        d.click(1710);
        d.type(1593, "7");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    EXPECT_EQ(camera3DObject(block)->projectionType, kProjectionFov);
    EXPECT_EQ(camera3DObject(block)->zNear, 0.1f);
}

TEST_F(Scene3DDialogTest, LightTypeIsStoredWithItsLight) {
    Node *block = make("light3D");
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "3D Light Properties");
        EXPECT_EQ(d.buttonState(1707), BST_CHECKED);
        d.click(1793);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(light3DObject(block)->typeSetting, kLightSettingSpot);
    // The setting and the light itself are separate fields, and OK has to keep them in step.
    EXPECT_EQ(light3DObject(block)->light.type, gfx3d::LightType::Spot);
}

TEST_F(Scene3DDialogTest, ResetMatrixCountsOnlyOnOk) {
    Node *block = make("animation3D");
    CAnim3DView *view = animation3DView(block);
    ASSERT_NE(view, nullptr);
    // Cancel has to come first: after the OK pass the caption would already be "Arm" and the
    // cancelled case could not be told apart.
    for (bool ok : {false, true}) {
        // Both matrices are set again in each pass to something other than identity, so an
        // identity afterwards can only come from the reset.
        view->sceneRotation = gfx3d::matrixRotationX(1);
        view->sceneTranslation = gfx3d::matrixTranslation(0, 0, 5);
        services.script = [&](FakeDlgHandle &d) {
            EXPECT_EQ(d.caption(), "3D Animation Properties");
            d.click(1798);
            EXPECT_FALSE(d.isItemEnabled(1798)); // greyed until the dialog closes
            d.type(1795, "Arm");
            if (ok)
                d.pressEnter();
            else
                d.pressEscape();
        };
        openBlockDialog(block, 1);
        EXPECT_EQ(gfx3d::isIdentity(view->sceneRotation), ok) << ok;
        EXPECT_EQ(gfx3d::isIdentity(view->sceneTranslation), ok) << ok;
        // The caption can be null, and a std::string must not be built from a null pointer, so
        // that is tested first.
        EXPECT_EQ(animation3DRecord(block)->caption != nullptr && std::string(animation3DRecord(block)->caption) == "Arm",
                  ok);
    }
}

TEST_F(Scene3DDialogTest, BackgroundColourComesBackAsFloats) {
    Node *block = make("animation3D");
    CAnim3DView *view = animation3DView(block);
    // Red and green lie outside 0 to 1 and are clamped to 255 and 0. Blue gives 0.5 * 255 = 127.5,
    // which rounds to 128.
    view->backgroundColor = {1.5f, -0.2f, 0.5f, 0.3f};
    // Static, so that the picker can reach them without a capture.
    static uint32_t offered;
    static int answer;
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        offered = *colour;
        if (answer) *colour = 0x00336699; // blue 0x33, green 0x66, red 0x99
        return answer;
    });
    // The first pass cancels the picker but still closes the dialog with OK; the second takes the
    // new colour.
    for (int a : {0, 1}) {
        answer = a;
        services.script = [&](FakeDlgHandle &d) {
            uint32_t before = 0, after = 0;
            ASSERT_TRUE(d.itemColor(1796, &before));
            d.click(1797);
            ASSERT_TRUE(d.itemColor(1796, &after));
            // The swatch shows the colour the view will get: kept on Cancel.
            EXPECT_EQ(after, a ? 0x00336699u : before);
            d.pressEnter();
        };
        EXPECT_EQ(openBlockDialog(block, 1), 1);
        if (!a) {
            EXPECT_EQ(offered, 0x008000FFu); // red 255, green 0, blue 128
            EXPECT_FLOAT_EQ(view->backgroundColor.r, 1.0f);
            // Even with the picker cancelled, OK stores the colour after its trip through 8 bits,
            // so blue comes back as 128/255, about 0.502, and not as 0.5.
            EXPECT_FLOAT_EQ(view->backgroundColor.b, 128 / 255.0f);
        }
    }
    EXPECT_FLOAT_EQ(view->backgroundColor.r, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(view->backgroundColor.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(view->backgroundColor.b, 0x33 / 255.0f);
    // The picked colour carries no alpha, so the 0.3 from the start has become 1.
    EXPECT_FLOAT_EQ(view->backgroundColor.a, 1.0f);
}

} // namespace

namespace {

TEST_F(Scene3DDialogTest, MeshFileIsChosenAndLoadsAtTheNextAttach) {
    Node *block = make("mesh3D");
    CMeshObject *mesh = mesh3DObject(block);
    ASSERT_NE(mesh, nullptr);
    mesh->meshFile = "old.x";
    // Cleared first, so that the check below shows OK raising it.
    mesh->reloadNeeded = false;
    setFileDialogResponder([](const FileDialogRequest &request) {
        // The extension is passed without its dot.
        EXPECT_EQ(request.defaultExtension, "x");
        return std::string("/data/arm.x");
    });
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "3D Mesh Properties");
        EXPECT_EQ(d.itemText(1589), "old.x");
        EXPECT_EQ(d.itemText(1590), ""); // nothing loaded yet
        // Browsing only fills the edit field; the mesh takes the path over when Enter closes the
        // dialog.
        d.click(1792);
        EXPECT_EQ(d.itemText(1589), "/data/arm.x");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    // TearDown() does not reset the file dialog responder, so the test does it.
    setFileDialogResponder(nullptr);
    EXPECT_EQ(mesh->meshFile, "/data/arm.x");
    EXPECT_TRUE(mesh->reloadNeeded);
    services.script = [&](FakeDlgHandle &d) {
        d.type(1589, "other.x");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    EXPECT_EQ(mesh->meshFile, "/data/arm.x");
}

// A loaded mesh shows its bounding sphere and its number of animation sets.
TEST_F(Scene3DDialogTest, MeshInformationGivesTheSphereAndTheSets) {
    Node *block = make("mesh3D");
    CMeshObject *mesh = mesh3DObject(block);
    ASSERT_NE(mesh, nullptr);
    // The mesh is put together by hand, so no file has to be loaded.
    mesh->mesh = std::make_unique<MeshHierarchy>();
    mesh->mesh->centre = {1.5f, -2, 0.25f};
    mesh->mesh->radius = 3;
    mesh->mesh->controller.sets.resize(2);
    std::string info;
    services.script = [&](FakeDlgHandle &d) {
        info = d.itemText(1590);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    // Numbers appear with six decimals, so -2 reads as -2.000000, and lines end in a carriage
    // return and line feed.
    EXPECT_EQ(info, "Center: (1.500000, -2.000000, 0.250000)\r\nRadius: 3.000000\r\n"
                    "The Number of Animation Sets: 2\r\n");
}

} // namespace
