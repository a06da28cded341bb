// The remesh, extract and glue previews on a real OpenGL context: drawn in pass 1 while the result is valid,
// shown and its reference visible; nothing in the other passes, while showing the original, or with the
// reference hidden. Extract draws its vertex colours.
#include "ZpRemeshFixture.h"

#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpExtract.h"
#include "objects/referencemesh/objectfeatures/ZpGlue.h"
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

class FeaturePreviewGlTest : public ZpRemeshTest
{
protected:
    void SetUp() override
    {
        ZpRemeshTest::SetUp();
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        // The previews draw through the scene's programs, as in the viewport.
        scene->initShaders();
        ASSERT_TRUE(scene->basicSpecularShader.loaded);
        QOpenGLFramebufferObjectFormat fbo;
        fbo.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        framebuffer = std::make_unique<QOpenGLFramebufferObject>(64, 64, fbo);
        ASSERT_TRUE(framebuffer->bind());
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpRemeshTest::TearDown();
        context.doneCurrent();
    }
    // Draws one pass of the feature looking down the z axis at [-1, 5]^2 and counts the pixels it lit.
    int drawnPixels(int pass, ZpObjectFeature* feature = nullptr)
    {
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glEnable(GL_LIGHT0);
        (feature ? feature : remesh)->onRender(pass);
        gl.glFinish();
        image = framebuffer->toImage();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += (image.pixel(x, y) & 0xffffff) != 0;
        return lit;
    }

    QImage image;
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(FeaturePreviewGlTest, PreviewDrawsTheResultOnlyWhenItShouldShow)
{
    // A 4 x 4 square in z = 0 facing the viewer: 16 of the 36 square units in view, about 1800 pixels.
    ASSERT_NE(load(zptest::planeObj(4, 4)), nullptr);
    run(60, 1, 1, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    remesh->wireframe = false;
    const int full = drawnPixels(1);
    EXPECT_GT(full, 1500);
    EXPECT_LT(full, 2200);
    // The wire overlay draws over the faces in its own colour.
    const QImage faces = image;
    remesh->wireframe = true;
    drawnPixels(1);
    EXPECT_NE(image, faces);
    remesh->wireframe = false;
    EXPECT_EQ(drawnPixels(2), 0);

    remesh->displayMode = 2;
    EXPECT_EQ(drawnPixels(1), full);
    remesh->displayMode = 1;
    EXPECT_EQ(drawnPixels(1), 0);
    remesh->displayMode = 0;
    reference->visible = false;
    EXPECT_EQ(drawnPixels(1), 0);
    reference->visible = true;

    remesh->reset();
    EXPECT_EQ(drawnPixels(1), 0);
}

TEST_F(FeaturePreviewGlTest, ExtractPreviewShowsThePaintedPieceInItsColours)
{
    // The right half of a 4 x 4 square painted, its vertices coloured pure red.
    QByteArray obj = zptest::planeObj(4, 4);
    for (int j = 0; j <= 4; ++j)
        obj += "#MRGB ffff0000ffff0000ffff0000ffff0000ffff0000\n";
    ASSERT_NE(load(obj), nullptr);
    ASSERT_TRUE(reference->hasVertexColors);
    ZpExtract* extract = nullptr;
    for (ZpObjectFeature* f : reference->features)
        if (auto* e = dynamic_cast<ZpExtract*>(f))
            extract = e;
    ASSERT_NE(extract, nullptr);
    for (uint32_t v = 0; v < reference->numVertices; ++v)
        reference->setMaskF(v, reference->getVertex(v).x >= 2.f ? 1.f : 0.f, false);
    reference->properties->setBoolS("extract_smoothBorder", false);
    reference->setBool("extract_smoothBorder", false);
    reference->onButtonBroadCast("extract_process");
    ASSERT_TRUE(extract->resultMesh->valid);
    ASSERT_TRUE(extract->keepVertexColors);
    // Half of the square: about 900 pixels, reddish where lit.
    const int lit = drawnPixels(1, extract);
    EXPECT_GT(lit, 700);
    EXPECT_LT(lit, 1200);
    const QRgb centre = image.pixel(48, 32);
    EXPECT_GT(qRed(centre), 2 * qBlue(centre) + 10);
    EXPECT_EQ(image.pixel(10, 32) & 0xffffff, 0u);

    extract->displayMode = 1;
    EXPECT_EQ(drawnPixels(1, extract), 0);
    extract->displayMode = 0;
    reference->visible = false;
    EXPECT_EQ(drawnPixels(1, extract), 0);
}

TEST_F(FeaturePreviewGlTest, GluePreviewShowsTheClosedResult)
{
    // A sphere of radius 1.5 around (2, 0, 0): its upper part is in view.
    ASSERT_NE(load(zptest::sphereObj(16, 1.5, 2.0)), nullptr);
    ZpGlue* glue = nullptr;
    for (ZpObjectFeature* f : reference->features)
        if (auto* g = dynamic_cast<ZpGlue*>(f))
            glue = g;
    ASSERT_NE(glue, nullptr);
    reference->setInt("glue_resolution", 30);
    reference->properties->setIntS("glue_resolution", 30);
    reference->onButtonBroadCast("glue_process");
    ASSERT_TRUE(glue->resultMesh->valid);
    // The disc of radius 1.5 above y = -1: about 6 of the 36 square units in view.
    const int lit = drawnPixels(1, glue);
    EXPECT_GT(lit, 400);
    EXPECT_LT(lit, 1000);
    glue->displayMode = 1;
    EXPECT_EQ(drawnPixels(1, glue), 0);
    glue->displayMode = 2;
    EXPECT_EQ(drawnPixels(1, glue), lit);
    glue->reset();
    EXPECT_EQ(drawnPixels(1, glue), 0);
}
