// The point cloud drawn on a real OpenGL context: its points in their own colours in pass 2 only, and
// nothing while it is hidden.
#include "ZpReferenceMeshFixture.h"

#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpPointCloud.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

namespace {

// Renders a point cloud into a small framebuffer on an offscreen OpenGL 2.0 context and judges the
// result by counting pixels. SetUp makes the context current before it resolves the GL functions,
// and draw then renders one pass and returns the image. TearDown frees the framebuffer and runs
// the base clean-up while the context is still current, as GL objects need it for their release.
class ZpPointCloudGlTest : public ZpReferenceMeshTest
{
protected:
    void SetUp() override
    {
        ZpReferenceMeshTest::SetUp();
        QSurfaceFormat format;
        format.setVersion(2, 0);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        ASSERT_TRUE(context.create());
        ASSERT_TRUE(context.makeCurrent(&surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpReferenceMeshTest::TearDown();
        context.doneCurrent();
    }

    // Draws one pass of the cloud into a 16 x 16 target showing [0, 16] x [0, 16] and counts the pixels of
    // each colour.
    QImage draw(ZpPointCloud& cloud, ZpRenderPass pass)
    {
        // Each call starts with a new target, so nothing drawn by an earlier pass can be counted
        // again.
        framebuffer.reset(new QOpenGLFramebufferObject(16, 16));
        framebuffer->bind();
        gl.glViewport(0, 0, 16, 16);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // One unit covers one pixel, so a point at 2.5, 2.5 lies in the middle of pixel 2, 2 and
        // does not fall on an edge between pixels.
        gl.glOrtho(0, 16, 0, 16, -1, 1);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        cloud.render(pass);
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }

    // Declared before the context and so destroyed after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

// The masks drop the alpha byte, so that only red, green and blue decide a match.
int countColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ZpPointCloudGlTest, PointsAreDrawnInTheirColoursInPassTwoOnly)
{
    window->preferences->setBool("centralVisible", false);
    // Each point takes eight hex digits: ffff0000 is ff followed by red, ff00ff00 is ff followed
    // by green.
    ZpPointCloud cloud("dots.obj", writeFile("dots.obj", "v 2.5 2.5 0\nv 10.5 10.5 0\n#MRGB ffff0000ff00ff00\n"),
                       connection);
    ASSERT_TRUE(cloud.load());
    // The box would colour further pixels and upset the counts.
    cloud.showBoundingBox = false;

    const QImage drawn = draw(cloud, 2);
    EXPECT_EQ(countColour(drawn, qRgb(255, 0, 0)), 1);
    EXPECT_EQ(countColour(drawn, qRgb(0, 255, 0)), 1);
    // Image rows run from the top and GL rows from the bottom, so row 2 of the drawing is row 13
    // of the image.
    EXPECT_EQ(drawn.pixel(2, 16 - 1 - 2) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);

    // 256 is all of the 16 x 16 pixels, so nothing was drawn.
    EXPECT_EQ(countColour(draw(cloud, 5), qRgb(0, 0, 0)), 256);
    cloud.visible = false;
    EXPECT_EQ(countColour(draw(cloud, 2), qRgb(0, 0, 0)), 256);
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
}
