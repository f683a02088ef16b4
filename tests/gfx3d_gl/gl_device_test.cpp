// The OpenGL device draws what the views ask for (needs an X server with
// OpenGL: run on one of its own, tools/x-session).
#include "platform/gfx3d/gl_device.h"
#include "platform/gfx3d/gl_view.h"
#include "tests/support/keep_gl_driver.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <numbers>

using namespace gfx3d;

namespace {

// Draws small scenes through a view's device and judges them by single pixels of the grabbed
// image. Each test stores its device calls in the view's onPaint, then calls grabImage, whose
// picture is expected to come from that callback. The fixture builds a new view for each test, but
// the cases looped over inside one test share a device, so their callbacks set again the states
// they depend on. Expected colours come from one light, one material and a chosen geometry, so a
// wrong pixel points to one rule of lighting, fog or clipping to a cone.
class GlDeviceTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, which is why the bodies
    // use view->device() without testing it for null.
    void SetUp() override {
        if (!openGLAvailable()) GTEST_SKIP() << "no OpenGL here";
        view = std::make_unique<GlView3D>();
        // The pixel positions in the tests assume this size: (32, 24) is the middle, and the 64/48
        // aspect ratios repeat it.
        view->resize(64, 48);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_NE(view->device(), nullptr);
    }
    // Returns alpha in the top byte too, so exact comparisons mask it with 0xFFFFFF.
    QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y); }

    std::unique_ptr<GlView3D> view;
};

// A square in front of a camera at z = -5, lit from behind the camera.
void drawLitSquare(Device3D &dev, uint32_t background) {
    dev.beginScene();
    dev.clear(kClearTarget | kClearZBuffer, background, 1, 0);
    dev.setTransform(TransformKind::View, matrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
    // At distance 5 a 45 degree view reaches 5 * tan(22.5) = 2.07 units up from the middle. The
    // square's half side of 1 therefore covers about 1 / 2.07 * 24 = 11.6 pixels each way: the
    // middle pixel is on it and (1, 1) still shows the background.
    dev.setTransform(TransformKind::Projection, matrixPerspectiveFovLH(std::numbers::pi_v<float> / 4, 64.0f / 48, 1, 100));
    dev.setTransform(TransformKind::World, matrixIdentity());
    Light light;
    light.type = LightType::Directional;
    light.diffuse = {1, 1, 1, 1};
    // The direction is the way the light travels, +z, so it meets the vertex normals of -z head on
    // and the diffuse colour comes out at full strength.
    light.direction = {0, 0, 1};
    dev.setLight(0, light);
    dev.lightEnable(0, true);
    dev.setRenderState(kRsLighting, 1);
    dev.setRenderState(kRsCullMode, kCullNone);
    Material m;
    m.diffuse = {1, 0, 0, 1};
    dev.setMaterial(m);
    Vertex v[4];
    float xy[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = 0;
        v[i].nz = -1;
    }
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    dev.drawPrimitive(PrimitiveType::TriangleList, v, idx, kVertexNormal);
    dev.endScene();
}

} // namespace

TEST_F(GlDeviceTest, ClearsToTheGivenColour) {
    view->onPaint = [this] {
        Device3D *dev = view->device();
        dev->beginScene();
        dev->clear(kClearTarget | kClearZBuffer, packColor(255, 128, 128, 128), 1, 0);
        dev->endScene();
    };
    QImage image = view->grabImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(at(image, 10, 10) & 0xFFFFFF, 0x808080u);
}

TEST_F(GlDeviceTest, LitSquareShowsItsSilhouette) {
    view->onPaint = [this] { drawLitSquare(*view->device(), packColor(255, 0, 0, 255)); };
    QImage image = view->grabImage();
    QRgb centre = at(image, 32, 24), corner = at(image, 1, 1);
    EXPECT_GT(qRed(centre), 240);
    EXPECT_LT(qBlue(centre), 10);
    EXPECT_EQ(corner & 0xFFFFFF, 0x0000FFu);
}

// With no light on, a lit triangle shows its material's ambient colour.
TEST_F(GlDeviceTest, AmbientAloneLightsTheMaterialAmbient) {
    view->onPaint = [this] {
        Device3D &dev = *view->device();
        // White ambient light times the material's green ambient gives pure green. The red diffuse
        // is there as a telltale: red in the middle pixel would mean that some light was counted
        // although none was enabled.
        dev.setRenderState(kRsAmbient, 0xFFFFFFFF);
        Material m;
        m.ambient = {0, 1, 0, 1};
        m.diffuse = {1, 0, 0, 1};
        dev.beginScene();
        dev.clear(kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
        dev.setTransform(TransformKind::View, matrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
        dev.setTransform(TransformKind::Projection, matrixPerspectiveFovLH(1, 1, 1, 100));
        dev.setRenderState(kRsLighting, 1);
        dev.setMaterial(m);
        Vertex v[3];
        v[0].x = -1, v[0].y = -1, v[1].x = 0, v[1].y = 1, v[2].x = 1, v[2].y = -1;
        // With an empty index list the three vertices are taken in order. They run clockwise as
        // the camera sees them, which matters because this test leaves the cull mode alone.
        dev.drawPrimitive(PrimitiveType::TriangleList, v, {}, kVertexNormal);
        dev.endScene();
    };
    QImage image = view->grabImage();
    QRgb centre = at(image, 32, 24);
    EXPECT_LT(qRed(centre), 10);
    EXPECT_GT(qGreen(centre), 240);
}

// A spot light at the origin shining along +z, as a plot's light record
// starts: a square ahead of it and facing it is lit; one behind it, facing
// it as well, lies outside the cone and stays black.
TEST_F(GlDeviceTest, ASpotLightLightsOnlyWhatLiesInItsCone) {
    for (float z : {3.0f, -3.0f}) {
        SCOPED_TRACE(z);
        view->onPaint = [this, z] {
            Device3D &dev = *view->device();
            dev.beginScene();
            dev.clear(kClearTarget | kClearZBuffer, packColor(255, 0, 0, 255), 1, 0);
            // The camera stands behind both squares, 11 units from the one at z = 3 and 5 from the
            // one at z = -3. With a 90 degree view the far one spans only about 24 / 11 = 2 pixels
            // each way from the middle, so the sample has to stay at the centre.
            dev.setTransform(TransformKind::View, matrixLookAtLH({0, 0, -8}, {0, 0, 0}, {0, 1, 0}));
            dev.setTransform(TransformKind::Projection,
                             matrixPerspectiveFovLH(std::numbers::pi_v<float> / 2, 64.0f / 48, 0.5f, 100));
            dev.setTransform(TransformKind::World, matrixIdentity());
            Light light;
            light.type = LightType::Spot;
            light.diffuse = {1, 1, 1, 1};
            light.direction = {0, 0, 1};
            light.range = 1e19f;
            light.falloff = 1;
            light.attenuation0 = 1;
            // The corners at z = 3 are sqrt(2) off the axis, about 25 degrees from it, which is
            // inside even half of theta (60). The corners at z = -3 are about 155 degrees from the
            // axis, outside even the whole of phi (150).
            light.theta = 120 * std::numbers::pi_v<float> / 180;
            light.phi = 150 * std::numbers::pi_v<float> / 180;
            dev.setLight(0, light);
            dev.lightEnable(0, true);
            dev.setRenderState(kRsLighting, 1);
            dev.setRenderState(kRsCullMode, kCullNone);
            Material m;
            m.diffuse = {1, 0, 0, 1};
            dev.setMaterial(m);
            Vertex v[4];
            float xy[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            for (int i = 0; i < 4; ++i) {
                v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = z;
                v[i].nz = z > 0 ? -1 : 1; // towards the light
            }
            uint32_t idx[] = {0, 1, 2, 0, 2, 3};
            dev.drawPrimitive(PrimitiveType::TriangleList, v, idx, kVertexNormal);
            dev.endScene();
        };
        QImage image = view->grabImage();
        QRgb centre = at(image, 32, 24);
        if (z > 0) {
            // The bound is looser than for the directional light: at the corners the light arrives
            // at 25 degrees, whose cosine of 0.905 gives a red of about 231 when it is
            // interpolated from the vertices.
            EXPECT_GT(qRed(centre), 200);
        } else {
            EXPECT_LT(qRed(centre), 10);
        }
        EXPECT_LT(qBlue(centre), 10); // the square, not the background
    }
}

// One unlit triangle of vertex colour red: with the diffuse source set to
// the material, the material's green shows instead; linear fog that starts
// and ends in front of it paints it the fog colour.
TEST_F(GlDeviceTest, MaterialSourceAndFogDecideTheColour) {
    struct Case {
        uint32_t diffuseSource;
        bool fog;
        QRgb expected;
    } cases[] = {{kMcsColor1, false, 0xFF0000}, {kMcsMaterial, false, 0x00FF00}, {kMcsColor1, true, 0x0000FF}};
    for (const Case &c : cases) {
        view->onPaint = [this, c] {
            Device3D &dev = *view->device();
            dev.beginScene();
            dev.clear(kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
            dev.setTransform(TransformKind::View, matrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
            dev.setTransform(TransformKind::Projection, matrixPerspectiveFovLH(1, 1, 1, 100));
            dev.setTransform(TransformKind::World, matrixIdentity());
            dev.setRenderState(kRsLighting, 1);
            dev.setRenderState(kRsAmbient, 0);
            dev.setRenderState(kRsCullMode, kCullNone);
            // Vertex red and material green never mix, so the colour seen tells which source the
            // diffuse term was read from.
            dev.setRenderState(kRsDiffuseMaterialSource, c.diffuseSource);
            Light light;
            light.diffuse = {1, 1, 1, 1};
            light.direction = {0, 0, 1};
            dev.setLight(0, light);
            dev.lightEnable(0, true);
            dev.setRenderState(kRsFogEnable, c.fog ? 1 : 0);
            dev.setRenderState(kRsFogVertexMode, kFogLinear);
            dev.setRenderState(kRsFogStart, floatBits(1));
            // Start and end are floats passed as their bits, since a render state holds an
            // integer. The triangle is 5 units from the camera, so the linear factor (2 - 5) / (2
            // - 1) = -3 clamps to 0 and nothing but fog colour remains.
            dev.setRenderState(kRsFogEnd, floatBits(2));
            dev.setRenderState(kRsFogColor, 0x0000FF);
            Material m;
            m.diffuse = {0, 1, 0, 1};
            dev.setMaterial(m);
            Vertex v[3];
            v[0].x = -1, v[0].y = -1, v[1].x = 0, v[1].y = 1, v[2].x = 1, v[2].y = -1;
            for (Vertex &x : v) x.color = 0xFFFF0000, x.nz = -1;
            dev.drawPrimitive(PrimitiveType::TriangleList, v, {}, kVertexColor | kVertexNormal);
            dev.endScene();
            dev.setRenderState(kRsFogEnable, 0);
        };
        QImage image = view->grabImage();
        // Row 30 is a little below the middle, where the triangle is wider, so the sample lies
        // well away from its edges.
        QRgb centre = at(image, 32, 30) & 0xFFFFFF;
        EXPECT_EQ(centre, c.expected) << c.diffuseSource << " " << c.fog;
    }
}

int main(int argc, char **argv) {
    keepSoftwareGlDriverLoaded();
    // Widgets may be created only once a QApplication exists, and the fixture creates its view
    // while the tests run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
