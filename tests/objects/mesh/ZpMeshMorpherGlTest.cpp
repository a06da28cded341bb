// The morpher's stored points drawn on a real OpenGL context: nothing with the display off, a point of the
// record's colour at each vertex with it on.
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"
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

class MeshMorpherGl : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpMeshTest::TearDown();
        context.doneCurrent();
    }
    // A 64 x 64 target looking down the z axis at [-1, 5] x [-1, 5].
    QImage draw(ZpMeshMorpher* morpher)
    {
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        for (int pass = 0; pass <= 6; ++pass)
            morpher->onRender(pass);
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    static QColor at(const QImage& image, float x, float y)
    {
        const int px = int((x + 1.f) / 6.f * 64.f);
        const int py = 63 - int((y + 1.f) / 6.f * 64.f);
        return image.pixelColor(px, py);
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(MeshMorpherGl, StoredPointsShowOnlyWithTheDisplayOn)
{
    // The fixture's reference has no triangles: every record is without a point and drawn red at its vertex.
    ZpMesh* mesh = build({{1, 1, 0}, {3, 3, 0}}, {});
    mesh->vertexSize = 5.f;
    auto* morpher = new ZpMeshMorpher(QStringLiteral("morpher"), connection, mesh);
    mesh->addObjectFeature(morpher);
    morpher->storeClosest();
    ASSERT_EQ(morpher->records.size(), 2u);

    morpher->displayData = false;
    QImage image = draw(morpher);
    EXPECT_EQ(at(image, 1, 1), QColor(0, 0, 0));

    morpher->displayData = true;
    image = draw(morpher);
    for (const Vec3& p : {Vec3(1, 1, 0), Vec3(3, 3, 0)}) {
        const QColor c = at(image, p.x, p.y);
        EXPECT_GT(c.red(), 150) << p.x;
        EXPECT_LT(c.green(), 60) << p.x;
    }
    EXPECT_EQ(at(image, 2, 1), QColor(0, 0, 0));
}
