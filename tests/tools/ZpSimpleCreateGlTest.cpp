// The create tool's overlay on a real OpenGL 2.0 context, read back at the pixels where the view puts it:
// a highlighted vertex in the highlight colour, the white lines to the vertices a forced face would join,
// and nothing outside the tool's pass.
#include "ZpToolFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simplecreate/ZpSimpleCreate.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <memory>

#include <gtest/gtest.h>

namespace {

class SimpleCreateGlTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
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

    ZpSimpleCreate* tool = nullptr;
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QOpenGLFunctions_2_0* f = nullptr;
};

const Vec3 A(-0.2f, -0.2f, 0.f);
const Vec3 B(0.2f, -0.2f, 0.f);

} // namespace

TEST_F(SimpleCreateGlTest, AHighlightedVertexShowsInTheHighlightColour)
{
    clickAt(A);
    clickAt(B);
    tool->onEnterPressed();
    const QPoint a = screenOf(A);
    move(a.x(), a.y());
    ASSERT_EQ(tool->highlightedVertex, 0);
    ASSERT_EQ(tool->activeVertex, -1);

    const QImage image = render(5);
    const QColor expected = scene->highlightColor;
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(QColor(image.pixel(a)).rgb(), expected.rgb());
    // One point (vertex size + 1 pixels across) and nothing else.
    EXPECT_GT(litPixels(image), 0);
    EXPECT_LT(litPixels(image), 100);
    // Other passes draw nothing.
    EXPECT_EQ(litPixels(render(4)), 0);
}

TEST_F(SimpleCreateGlTest, ForcedFaceLinesAreWhiteFromTheCursorToBothVertices)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), true));
    clickAt(A);
    clickAt(B);
    ASSERT_EQ(tool->activeVertex, 1);
    const QPoint cursor = screenOf(Vec3(0.f, 0.2f, 0.f));
    move(cursor.x(), cursor.y());
    ASSERT_EQ(tool->forceVertex, 0);

    const QImage image = render(5);
    const QPoint a = screenOf(A);
    const QPoint b = screenOf(B);
    // Half way along each line, and the chain end's point, are white.
    const QPoint toForce((cursor.x() + a.x()) / 2, (cursor.y() + a.y()) / 2);
    const QPoint toActive((cursor.x() + b.x()) / 2, (cursor.y() + b.y()) / 2);
    EXPECT_EQ(image.pixel(toForce) & 0xffffff, 0xffffffu);
    EXPECT_EQ(image.pixel(toActive) & 0xffffff, 0xffffffu);
    EXPECT_EQ(image.pixel(b) & 0xffffff, 0xffffffu);
    // Well away from the lines nothing is drawn.
    EXPECT_EQ(image.pixel(cursor.x(), (a.y() + cursor.y()) / 2) & 0xffffff, 0u);

    // Without forced faces the lines go.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), false));
    move(cursor.x(), cursor.y());
    EXPECT_EQ(render(5).pixel(toForce) & 0xffffff, 0u);
}
