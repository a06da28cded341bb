// The camera's grid and axes on a real context: the perspective grid shows from above and hides from
// below, the orthographic grid fills the view, the axes stay in their corner.
#include "scene/ZpCamera.h"
#include "scene/ZpGlTestContext.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

TEST(CameraGl, GridShowsFromAboveOnly)
{
    ZpGlTestContext gl(64, 64);
    ASSERT_TRUE(gl.isValid());
    struct Case { bool ortho; float rotationX; bool visible; bool drawn; };
    const Case cases[] = {
        {false, 30, true, true},
        {false, 179, true, true},
        {false, 180, true, false},
        {false, 200, true, false},
        {false, 30, false, false},
        {true, 0, true, true},
    };
    for (const Case& c : cases) {
        ZpCamera camera("camera", "Camera", nullptr);
        camera.setOrtho(c.ortho);
        camera.setRotationX(c.rotationX);
        camera.setRotationY(0);
        camera.setZoom(-3);
        camera.setAspect(1);
        camera.setGridVisible(c.visible);
        gl.beginPixelSpace();
        camera.setup(true);
        camera.drawGrid();
        EXPECT_EQ(gl.litPixels() > 0, c.drawn) << c.ortho << " " << c.rotationX << " " << c.visible;
    }
}

TEST(CameraGl, AxesStayInTheBottomRightCorner)
{
    ZpGlTestContext gl(100, 80);
    ASSERT_TRUE(gl.isValid());
    ZpCamera camera("perspective", "Perspective", nullptr);
    camera.setWidth(100);
    camera.setHeight(80);
    gl.beginPixelSpace();
    // Pixel space deep enough for the turned 20-pixel axes.
    QOpenGLFunctions_2_0* f = gl.context.versionFunctions<QOpenGLFunctions_2_0>();
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    f->glOrtho(0, 100, 0, 80, -100, 100);
    f->glMatrixMode(GL_MODELVIEW);
    camera.drawCoordinateSystem();
    const QImage image = gl.image();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) & 0xffffff) {
                ++lit;
                EXPECT_GE(x, 100 - 30 - 21);
                EXPECT_GE(80 - 1 - y, 30 - 21);
            }
    EXPECT_GT(lit, 10);
}
