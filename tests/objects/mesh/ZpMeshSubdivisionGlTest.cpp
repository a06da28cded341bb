// The subdivision preview drawn on a real OpenGL context: it replaces the mesh's own drawing, showing the
// original hides it, and showing both draws the two.
#include "ZpMeshFixture.h"

#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "scene/ZpScene.h"
#include "support/ZpOffscreenGl.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MeshSubdivisionGl : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        scene->wireframeMesh = true;
        scene->wireframe = false;
        scene->alphaRender = false;
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpMeshTest::TearDown();
        context.doneCurrent();
    }

    // A 64 x 64 target on a blue background looking down the z axis at [-1, 5] x [-1, 5].
    QImage draw(ZpMesh* mesh)
    {
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 1.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_LIGHTING);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        mesh->generateRenderData();
        mesh->render(5);
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    static QColor at(const QImage& image, float x, float y)
    {
        return image.pixelColor(int((x + 1.f) / 6.f * 64.f), 63 - int((y + 1.f) / 6.f * 64.f));
    }
    static bool isBackground(const QColor& c) { return c.red() < 10 && c.green() < 10 && c.blue() > 245; }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(MeshSubdivisionGl, PreviewReplacesTheMeshAndShowOriginalHidesIt)
{
    // An open quad over [1, 3]^2 whose own drawing is its edges and vertices only, in pure colours.
    ZpMesh* mesh = build({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    mesh->antialiasing = false;
    mesh->vertexSize = mesh->borderVertexSize = 9.f;
    mesh->edgeWidth = mesh->borderEdgeWidth = 3.f;
    mesh->vertexColor = mesh->borderVertexColor = QColor(255, 0, 0);
    mesh->edgeColor = mesh->borderEdgeColor = QColor(255, 0, 0);
    mesh->inactiveVertexColor = mesh->inactiveEdgeColor = QColor(255, 0, 0);
    mesh->vertexOpacity = mesh->edgeOpacity = 1.f;
    ASSERT_EQ(mesh->getNumFaces(), 1u);
    // The feature the scene attached when the mesh was added.
    ZpMeshSubdivision* s = nullptr;
    for (ZpObjectFeature* f : mesh->features)
        if (f->className == QLatin1String("ZpMeshSubdivision"))
            s = static_cast<ZpMeshSubdivision*>(f);
    ASSERT_NE(s, nullptr);

    const QImage before = draw(mesh);
    // Just outside the quad's corner: only the corner vertex's square covers it.
    EXPECT_EQ(at(before, 0.8f, 0.8f), QColor(255, 0, 0));
    EXPECT_TRUE(isBackground(at(before, 2.f, 2.f)));

    // Border vertices kept, so the preview covers the quad; its wire is off.
    mesh->setBool("subdivision_keepMeshBorder", true);
    mesh->setBool("subdivision_wireframe", false);
    mesh->onButtonBroadCast("subdivision_generate");
    ASSERT_TRUE(s->renderMesh->valid);
    const QImage preview = draw(mesh);
    EXPECT_FALSE(isBackground(at(preview, 2.f, 2.f)));
    EXPECT_TRUE(isBackground(at(preview, 0.8f, 0.8f)));

    mesh->onBoolBroadCast("subdivision_showOriginal", true);
    const QImage original = draw(mesh);
    EXPECT_TRUE(isBackground(at(original, 2.f, 2.f)));
    EXPECT_EQ(at(original, 0.8f, 0.8f), QColor(255, 0, 0));

    mesh->onBoolBroadCast("subdivision_showBoth", true);
    const QImage both = draw(mesh);
    EXPECT_FALSE(isBackground(at(both, 2.f, 2.f)));
    EXPECT_EQ(at(both, 0.8f, 0.8f), QColor(255, 0, 0));
}
