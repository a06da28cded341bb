// Drawing the symmetry plane on a real OpenGL 2.0 context: the active plane and the band pass leave no GL
// error and no program bound, and the mirrored cursor point inverts what lies under it only while the
// cursor hits a reference.
#include "scene/ZpGlTestContext.h"
#include "scene/ZpScene.h"
#include "support/ZpTestDataFolder.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

namespace {

class SymmetryGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        scene.reset(new ZpScene(ui.interface, ui.preferences, nullptr));
        scene->init();
        f = gl.context.versionFunctions<QOpenGLFunctions_2_0>();
        gl.beginPixelSpace();
        // Clip space is the view: (x, y) in [-1, 1] lands on the whole framebuffer.
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
    }
    void TearDown() override { scene.reset(); }
    GLint integer(GLenum what)
    {
        GLint value = -1;
        f->glGetIntegerv(what, &value);
        return value;
    }

    ZpTestDataFolder folder{{"shaders", "textures"}};
    ZpTestInterface ui;
    ZpGlTestContext gl{64, 64};
    std::unique_ptr<ZpScene> scene;
    QOpenGLFunctions_2_0* f = nullptr;
};

} // namespace

TEST_F(SymmetryGlTest, ThePlaneAndItsBandLeaveNoErrorAndNoProgram)
{
    ASSERT_TRUE(scene->symPlaneShader.loaded);
    scene->selectSymmetryPlane("z");
    const GLint depthFunc = integer(GL_DEPTH_FUNC);
    // As a frame draws them: the band with the references, the plane after the mesh.
    scene->renderSymmetry();
    scene->renderSymmetryPlane(scene->activeSymmetryPlane);
    EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    // The plane leaves the depth test and the depth writes as it found them.
    EXPECT_EQ(integer(GL_DEPTH_FUNC), depthFunc);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_GT(gl.litPixels(), 0);
}

TEST_F(SymmetryGlTest, TheMirroredCursorShowsOnlyWhileTheCursorHits)
{
    scene->mirroredCursorHitPosition = Vec3(0.5f, 0.0f, 0.0f);
    scene->cursorHitValid = false;
    scene->renderSymmetryPoint();
    EXPECT_EQ(gl.litPixels(), 0);

    scene->cursorHitValid = true;
    scene->renderSymmetryPoint();
    EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = gl.image();
    // (0.5, 0) in clip space is pixel (48, 32); the point inverts the black beneath it to white.
    EXPECT_EQ(image.pixel(48, 31) & 0xffffff, 0xffffffu);
    EXPECT_LE(gl.litPixels(), 25);
}
