// The patch tool's overlay on a real OpenGL 2.0 context: nothing while the tool is inactive without "always
// show" or while the mesh hides its drawing, the reduced view with it, and the grey fan of a disabled polygon.
#include "ZpToolFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/patch/ZpPatch.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <memory>

#include <gtest/gtest.h>

namespace {

class PatchGlTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpPatch*>(selectTool(QStringLiteral("Patch")));
        ASSERT_NE(tool, nullptr);
        QSurfaceFormat format;
        format.setVersion(2, 0);
        context.setFormat(format);
        ASSERT_TRUE(context.create());
        surface.setFormat(context.format());
        surface.create();
        ASSERT_TRUE(context.makeCurrent(&surface));
        framebuffer.reset(new QOpenGLFramebufferObject(kViewWidth, kViewHeight,
                                                       QOpenGLFramebufferObject::CombinedDepthStencil));
        ASSERT_TRUE(framebuffer->bind());
        f = context.versionFunctions<QOpenGLFunctions_2_0>();
        ASSERT_NE(f, nullptr);
        f->initializeOpenGLFunctions();
    }
    void TearDown() override
    {
        if (framebuffer)
            framebuffer->release();
        framebuffer.reset();
        context.doneCurrent();
        ZpToolTest::TearDown();
    }

    // Clears to black and draws the tool's overlay of one pass through the scene's own view matrices.
    QImage render(int pass)
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QMatrix4x4 projection, modelView;
        EXPECT_TRUE(scene->getViewMatrices(projection, modelView));
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadMatrixf(projection.constData());
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadMatrixf(modelView.constData());
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(pass);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    static int litPixels(const QImage& image)
    {
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += (image.pixel(x, y) & 0xffffff) != 0;
        return lit;
    }

    // A square of four lines (two divisions each) over [-0.2, 0.2]^2, which the sketch closes into a polygon.
    void addSquare()
    {
        const Vec3 c[4] = {Vec3(-0.2f, -0.2f, 0.f), Vec3(0.2f, -0.2f, 0.f), Vec3(0.2f, 0.2f, 0.f),
                           Vec3(-0.2f, 0.2f, 0.f)};
        for (int i = 0; i < 4; ++i) {
            ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
            const Vec3 a = c[i], b = c[(i + 1) % 4];
            for (int k = 0; k <= 8; ++k)
                line->addPoint(a + (b - a) * (float(k) / 8.f), Vec3(0, 0, 1), true);
            line->setNumDivisions(2);
            tool->sketch->updateGeometry(line);
        }
        tool->sketch->selectLine(-1, nullptr);
        tool->reset();
    }

    ZpPatch* tool = nullptr;
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QOpenGLFunctions_2_0* f = nullptr;
};

} // namespace

TEST_F(PatchGlTest, InactiveWithoutAlwaysShowOrBlockedDrawsNothing)
{
    addSquare();
    EXPECT_GT(litPixels(render(5)), 0);
    mesh->blockRender = true;
    EXPECT_EQ(litPixels(render(5)), 0);
    EXPECT_EQ(litPixels(render(6)), 0);
    mesh->blockRender = false;

    tool->deactivate();
    ASSERT_FALSE(tool->active);
    tool->alwaysShow = false;
    EXPECT_EQ(litPixels(render(5)), 0);
    tool->alwaysShow = true;
    EXPECT_GT(litPixels(render(5)), 0);
}

TEST_F(PatchGlTest, ADisabledPolygonShowsOnlyItsGreyFan)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    const QPoint centre = screenOf(tool->sketch->polygons[0].center);
    // The centre's marker covers the centre; look at a point of the patch's inner edge off the marker.
    const QPoint inner = screenOf(Vec3(0.f, -0.1f, 0.f));
    const QRgb enabled = render(5).pixel(inner) & 0xffffff;
    tool->sketch->polygons[0].enabled = false;
    const QImage image = render(5);
    const QRgb disabled = image.pixel(inner) & 0xffffff;
    EXPECT_NE(enabled, disabled);
    // A fan in (0.5, 0.5, 0.5, 0.1) over black is a dark, even grey wherever it is drawn.
    const QColor fan(image.pixel(centre.x() + 40, centre.y()));
    EXPECT_GT(fan.red(), 0);
    EXPECT_LT(fan.red(), 64);
    EXPECT_EQ(fan.red(), fan.green());
    EXPECT_EQ(fan.green(), fan.blue());
}
