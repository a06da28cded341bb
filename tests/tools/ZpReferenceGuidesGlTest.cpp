// The guide-lines overlay on a real OpenGL 2.0 context: with always show on, the lines stay drawn in the
// inactive colour after another tool becomes active, on top of the reference.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "app/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/referenceguides/ZpReferenceGuides.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <memory>

#include <gtest/gtest.h>

namespace {

class ReferenceGuidesGlTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        scene->selectObject(reference);
        tool = static_cast<ZpReferenceGuides*>(selectTool(QStringLiteral("ReferenceGuides")));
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

    ZpReferenceGuides* tool = nullptr;
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QOpenGLFunctions_2_0* f = nullptr;
};

} // namespace

TEST_F(ReferenceGuidesGlTest, InactiveLinesAreDrawnInTheirColourOnlyWithAlwaysShow)
{
    ZpSketchLine* line = scene->sketch->addLine(false, false);
    for (int i = 0; i <= 6; ++i)
        line->addPoint(Vec3(-0.3f + 0.1f * float(i), 0.f, 0.f), Vec3(0, 0, 1), true);
    // Another tool takes over (the create tool works on a mesh).
    addMesh(reference);
    ASSERT_NE(selectTool(QStringLiteral("SimpleCreate")), nullptr);
    ASSERT_FALSE(tool->active);
    const QPoint middle = screenOf(Vec3(0.05f, 0.f, 0.f));

    interface->preferences->setBool("alwaysShowGuides", false);
    tool->onPreference(QStringLiteral("alwaysShowGuides"));
    EXPECT_EQ(render(5).pixel(middle) & 0xffffff, 0u);

    // A colour far from the active line colour, so the pixel tells which one was used.
    interface->preferences->setColor("guideLinesColorNotActive", QColor(200, 40, 40));
    interface->preferences->setBool("alwaysShowGuides", true);
    tool->onPreference(QStringLiteral("alwaysShowGuides"));
    tool->init();
    const QColor drawn(render(5).pixel(middle));
    // The scene's line shader may brighten the colour; the hue is the inactive colour's.
    EXPECT_GT(drawn.value(), 100);
    EXPECT_NEAR(drawn.hsvHue(), 0, 5);
    EXPECT_GT(drawn.hsvSaturation(), 150);
}
