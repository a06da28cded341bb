// The result preview of a reference feature on a real OpenGL context: the result drawn in the preview
// colour in its pass only, nothing while the original is chosen, and the wire overlay in the wire colour.
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpDecimate.h"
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

class DecimateGlTest : public ZpWindowTest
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
    QImage draw(ZpDecimate* decimate, int pass)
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
        decimate->onRender(ZpRenderPass(pass));
        gl.glFinish();
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    // Pixels whose channel `c` (0 red, 1 green) clearly leads the other two.
    static int leading(const QImage& image, int c)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                const int v[3] = {p.red(), p.green(), p.blue()};
                if (v[c] > 60 && v[c] > 2 * v[(c + 1) % 3] && v[c] > 2 * v[(c + 2) % 3])
                    ++count;
            }
        return count;
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

TEST_F(DecimateGlTest, ThePreviewDrawsTheResultInItsColoursAndPassOnly)
{
    folder->write("grid.obj", zpGridObj(20));
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(folder->filePath("grid.obj"));
    ASSERT_NE(mesh, nullptr);
    ZpDecimate* decimate = nullptr;
    for (ZpObjectFeature* f : mesh->features)
        if (auto* d = dynamic_cast<ZpDecimate*>(f))
            decimate = d;
    ASSERT_NE(decimate, nullptr);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    ASSERT_EQ(decimate->displayMode, 0);

    decimate->meshColor = QColor(255, 0, 0);
    decimate->specularColor = QColor(0, 0, 0);
    decimate->wireColor = QColor(0, 255, 0);
    decimate->wireframe = false;

    // Only the opaque pass draws the preview.
    EXPECT_EQ(leading(draw(decimate, 3), 0), 0);
    const QImage result = draw(decimate, 1);
    const int red = leading(result, 0);
    // The grid covers (20 / 22)^2 of the target.
    EXPECT_GT(red, 64 * 64 / 2);
    EXPECT_EQ(leading(result, 1), 0);

    decimate->wireframe = true;
    const QImage wired = draw(decimate, 1);
    EXPECT_GT(leading(wired, 1), 64);
    EXPECT_LT(leading(wired, 0), red);

    // Showing the original draws no result.
    mesh->onBoolBroadCast("decimate_showOriginal", true);
    ASSERT_EQ(decimate->displayMode, 1);
    const QImage original = draw(decimate, 1);
    EXPECT_EQ(leading(original, 0), 0);
    EXPECT_EQ(leading(original, 1), 0);
}

} // namespace
