// The retopologized quads' preview on a real OpenGL context: drawn lit in the preview colour of the
// preferences in its pass only, nothing while the original is chosen or without a work mesh.
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "support/ZpGridObj.h"
#include "support/ZpOffscreenGl.h"
#include "support/ZpWindowFixture.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RetopologizeGlTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "shaders"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        scene->initShaders();
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpWindowTest::TearDown();
        context.doneCurrent();
    }

    // Looks down -z at [-1, 21] x [-1, 21], light 0 from the viewer, and draws the feature's pass.
    QImage draw(ZpRetopologize* feature, int pass)
    {
        context.makeCurrent(&surface);
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 21, -1, 21, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glEnable(GL_LIGHT0);
        feature->onRender(ZpRenderPass(pass));
        gl.glFinish();
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    // Pixels lit well above black.
    static int lit(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).blue() > 80)
                    ++count;
        return count;
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

TEST_F(RetopologizeGlTest, TheQuadsAreDrawnLitInTheirPassOnly)
{
    folder->write("grid.obj", zpGridObj(20));
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(folder->filePath("grid.obj"));
    ASSERT_NE(mesh, nullptr);
    ZpRetopologize* feature = nullptr;
    for (ZpObjectFeature* f : mesh->features)
        if (auto* r = dynamic_cast<ZpRetopologize*>(f))
            feature = r;
    ASSERT_NE(feature, nullptr);
    mesh->setInt("retopologize_numFaces", 100);
    mesh->properties->setIntS("retopologize_numFaces", 100);
    mesh->onButtonBroadCast("retopologize_process");
    ASSERT_TRUE(feature->quadMesh->valid);
    ASSERT_TRUE(feature->workMesh->valid);

    // The colours come from the preferences: the quads must not come out black.
    const int drawn = lit(draw(feature, 1));
    EXPECT_GT(drawn, 64 * 64 / 3);
    for (int pass : {0, 2, 3})
        EXPECT_EQ(lit(draw(feature, pass)), 0) << pass;
    // The original chosen: nothing.
    feature->displayMode = 1;
    EXPECT_EQ(lit(draw(feature, 1)), 0);
    feature->displayMode = 0;
    // Without a complete work mesh the quads are not shown.
    feature->workMesh->valid = false;
    EXPECT_EQ(lit(draw(feature, 1)), 0);
    feature->workMesh->valid = true;
    EXPECT_EQ(lit(draw(feature, 1)), drawn);
}

} // namespace
