// Matrix mesh preview on a real context: a valid mesh draws its polygons, an invalid one draws nothing.
#include "objects/eigenmesh/ZpEigenMesh.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <memory>

namespace {

class EigenMeshGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSurfaceFormat format;
        format.setVersion(2, 0);
        format.setDepthBufferSize(24);
        context.setFormat(format);
        surface.setFormat(format);
        surface.create();
        ASSERT_TRUE(context.create() && context.makeCurrent(&surface));
        framebuffer = std::make_unique<QOpenGLFramebufferObject>(32, 32, QOpenGLFramebufferObject::CombinedDepthStencil);
        ASSERT_TRUE(framebuffer->isValid() && framebuffer->bind());
        QOpenGLFunctions_2_0* gl = context.versionFunctions<QOpenGLFunctions_2_0>();
        ASSERT_NE(gl, nullptr);
        gl->glViewport(0, 0, 32, 32);
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, 32, 0, 32, -1, 1);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glDisable(GL_LIGHTING);
        gl->glColor3f(1, 1, 1);
    }
    void TearDown() override
    {
        framebuffer.reset();
        context.doneCurrent();
    }
    int litPixels() const
    {
        const QImage picture = framebuffer->toImage();
        int lit = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                lit += (picture.pixel(x, y) & 0xffffff) != 0;
        return lit;
    }

    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(EigenMeshGlTest, ValidMeshDrawsItsPolygons)
{
    // A quad over the left half and a triangle in the right half, in pixel space.
    ZpEigenMesh mesh(nullptr, nullptr);
    mesh.setNumVertices(7, false);
    const float points[7][2] = {{2, 2}, {14, 2}, {14, 30}, {2, 30}, {18, 2}, {30, 2}, {18, 30}};
    for (unsigned i = 0; i < 7; ++i)
        mesh.setVertex(i, points[i][0], points[i][1], 0);
    mesh.setNumFaces(2, 4, false);
    mesh.setFaceVertices(0, {0, 1, 2, 3});
    mesh.setFaceVertices(1, {4, 5, 6});
    mesh.buildNormals();

    mesh.render(ZpEigenMeshRenderVertexNormals, false);
    EXPECT_EQ(litPixels(), 0);
    EXPECT_EQ(mesh.renderer, nullptr);

    mesh.valid = true;
    mesh.render(ZpEigenMeshRenderVertexNormals, false);
    EXPECT_TRUE(mesh.renderDataBuilt);
    const int lit = litPixels();
    // 12 x 28 for the quad and half of 12 x 28 for the triangle, give or take the edge pixels.
    EXPECT_GT(lit, 450);
    EXPECT_LT(lit, 560);
}
