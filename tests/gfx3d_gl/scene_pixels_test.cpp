// A world drawn by the scene library on the OpenGL device: three
// primitives, one of them transparent, and a Switch, against a committed
// picture within a tolerance.
#include "platform/gfx3d/gl_device.h"
#include "platform/gfx3d/gl_view.h"
#include "scenix/scene_graph.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

using namespace gfx3d;

namespace {

const char *kWorld = "#VRML V2.0 utf8\n"
                     "Transform { translation -2.5 0 0 children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box {} } }\n"
                     "Shape { appearance Appearance { material Material { diffuseColor 0 1 0 transparency 0.5 } }\n"
                     "  geometry Cone {} }\n"
                     "Switch { whichChoice 1 choice [\n"
                     "  Transform { translation 2.5 0 0 children Shape { geometry Box {} } }\n"
                     "  Transform { translation 2.5 0 0 children Shape {\n"
                     "    appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Cylinder {} } }\n"
                     "] }\n";

QImage drawWorld(GlView3D &view) {
    auto path = std::filesystem::temp_directory_path() / ("scene_pixels_" + std::to_string(::getpid()) + ".wrl");
    std::ofstream(path) << kWorld;
    SceneGraph scene;
    scene.load(path.c_str(), false);
    scene.initialize();
    std::filesystem::remove(path);
    EXPECT_TRUE(scene.getResult());
    view.onPaint = [&] {
        Device3D &dev = *view.device();
        dev.beginScene();
        dev.clear(kClearTarget | kClearZBuffer, packColor(255, 64, 64, 64), 1, 0);
        scene.createDeviceObjects(&dev);
        // No Viewpoint class yet: the harness sets the camera, VRML's
        // right-handed world seen through the z flip.
        scene.setCameraMatrices(&dev, Matrix(), matrixLookAtLH({0, 1, -8}, {0, 0, 0}, {0, 1, 0}));
        dev.setTransform(TransformKind::Projection,
                         matrixPerspectiveFovLH(std::numbers::pi_v<float> / 4, 160.0f / 80, 1, 100));
        dev.setRenderState(kRsZEnable, 1);
        scene.frameMove(&dev);
        scene.render(&dev);
        dev.endScene();
    };
    QImage image = view.grabImage().convertToFormat(QImage::Format_RGB32);
    view.onPaint = nullptr;
    return image;
}

int difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

TEST(ScenePixels, ThreePrimitivesOneTransparentAndASwitch) {
    if (!openGLAvailable()) GTEST_SKIP() << "no OpenGL here";
    GlView3D view;
    view.resize(160, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage image = drawWorld(view);
    ASSERT_FALSE(image.isNull());
    const std::string golden = std::string(TN_TEST_DATA) + "/scene_pixels/three_primitives.png";
    if (std::getenv("TN_WRITE_GOLDEN")) image.save(QString::fromStdString(golden));
    // What each place must show, whatever the picture says.
    QRgb box = image.pixel(45, 40), cone = image.pixel(80, 45), chosen = image.pixel(115, 40);
    EXPECT_GT(qRed(box), 120);
    EXPECT_LT(qGreen(box), 40);
    EXPECT_GT(qGreen(cone), qRed(cone) + 30); // green over the grey background
    EXPECT_GT(qRed(cone), 20);                // and the background through it
    EXPECT_GT(qBlue(chosen), 120);            // the cylinder, not the first choice's white box
    EXPECT_LT(qRed(chosen), 40);
    QImage expected(QString::fromStdString(golden));
    ASSERT_FALSE(expected.isNull()) << golden;
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), image.size());
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) off += difference(image.pixel(x, y), expected.pixel(x, y)) > 24;
    EXPECT_LT(off, image.width() * image.height() / 100) << "pixels off the picture";
}
