// The bake cage on a real OpenGL context, from hand-filled bake triangles: drawn only in pass 3 while the
// cage is shown and valid, pushed out along the corner normals by the cage distance, following a new
// distance at the next frame, and as lines with the wireframe switch; the programs of the GPU occlusion pass.
#include "ZpBakeFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class BakeCageGl : public ZpBakeGlTest
{
protected:
    void TearDown() override
    {
        framebuffer.reset();
        ZpBakeGlTest::TearDown();
    }

    // A white 64 x 64 target looking down the z axis at [-1, 5] x [-1, 5]; the cage is drawn black.
    QImage render(int pass)
    {
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(1.f, 1.f, 1.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        bake->onRender(pass);
        gl.glFinish();
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    static bool dark(const QImage& image, float x, float y)
    {
        const int px = int((x + 1.f) / 6.f * 64.f);
        const int py = 63 - int((y + 1.f) / 6.f * 64.f);
        return qGray(image.pixel(px, py)) < 64;
    }

    // One bake triangle over [0, 2] x [0, 2] in the plane z = 0 whose corner normals point along +x, so
    // that the cage distance moves it sideways in the view.
    void oneTriangle()
    {
        BkRawTriangle triangle;
        const BkRawPoint corners[3] = {{0.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {0.f, 2.f, 0.f}};
        for (int k = 0; k < 3; ++k) {
            triangle.position[k] = corners[k];
            triangle.normal[k] = {1.f, 0.f, 0.f};
        }
        bake->bakeTriangles.assign(1, triangle);
        bake->cageValid = true;
        bake->showCage = true;
        bake->showCageWireframe = false;
        bake->cageDistance = 0.f;
        bake->cageColor = QColor(0, 0, 0, 255);
        bake->cageSpecularColor = QColor(0, 0, 0, 0);
    }

    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(BakeCageGl, DrawnOnlyInPassThreeWhileShownAndValid)
{
    oneTriangle();
    struct Case
    {
        int pass;
        bool show;
        bool valid;
        bool drawn;
    };
    const Case cases[] = {{3, true, true, true},   {0, true, true, false},  {2, true, true, false},
                          {4, true, true, false},  {5, true, true, false},  {6, true, true, false},
                          {3, false, true, false}, {3, true, false, false}};
    for (const Case& c : cases) {
        bake->showCage = c.show;
        bake->cageValid = c.valid;
        const QImage image = render(c.pass);
        EXPECT_EQ(dark(image, 0.5f, 0.5f), c.drawn) << "pass " << c.pass << " show " << c.show << " valid " << c.valid;
        EXPECT_FALSE(dark(image, 1.8f, 1.8f)) << "outside the triangle";
    }
}

TEST_F(BakeCageGl, FollowsTheCageDistanceAndDrawsLinesInWireframe)
{
    oneTriangle();
    QImage image = render(3);
    EXPECT_TRUE(dark(image, 0.5f, 0.5f));
    EXPECT_TRUE(bake->cageListValid) << "the drawing is compiled once";
    EXPECT_TRUE(dark(render(3), 0.5f, 0.5f)) << "and replayed";

    // The distance control: 2 display units push the cage 2 world units along +x at the next frame.
    const float distance = scene->toWorld(2000.0f, true);
    mesh->setInt("bake_cageDist", 2000);
    EXPECT_FLOAT_EQ(bake->cageDistance, distance);
    EXPECT_FALSE(bake->cageListValid) << "the old drawing is released";
    image = render(3);
    EXPECT_FALSE(dark(image, 0.3f, 0.5f)) << "no longer at the mesh";
    EXPECT_TRUE(dark(image, 0.3f + distance, 0.5f)) << "but moved along the normals";

    // Wireframe: the edges only, the inside stays clear.
    bake->cageDistance = 0.f;
    bake->clearLists();
    bake->showCageWireframe = true;
    image = render(3);
    EXPECT_FALSE(dark(image, 0.5f, 0.5f));
    EXPECT_TRUE(dark(image, 1.0f, 0.0f) || dark(image, 1.0f, 0.05f)) << "the bottom edge";

    // The polygon mode does not leak into what is drawn after the cage.
    GLint modes[2] = {0, 0};
    gl.glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

TEST_F(BakeCageGl, ReleasingTheDrawingWithoutItsContextOnlyForgetsIt)
{
    oneTriangle();
    render(3);
    ASSERT_TRUE(bake->cageListValid);
    // Another context current and none to return to: the list cannot be deleted, only forgotten.
    QOffscreenSurface otherSurface;
    otherSurface.create();
    QOpenGLContext other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.makeCurrent(&otherSurface));
    bake->clearLists();
    EXPECT_FALSE(bake->cageListValid);
    EXPECT_EQ(bake->cageList, 0u);
    other.doneCurrent();
    ASSERT_TRUE(context.makeCurrent(&surface));
    // The next frame compiles a new drawing.
    EXPECT_TRUE(dark(render(3), 0.5f, 0.5f));
    EXPECT_TRUE(bake->cageListValid);
}

TEST_F(BakeCageGl, OcclusionProgramsWaitForTheFirstBakeWhenAddedWithoutAContext)
{
    // The fixture's mesh was added before any context existed.
    ASSERT_FALSE(bake->aoShader.loaded);
    ZpScriptedDialogs dialogs;
    bake->genMaps();
    ASSERT_TRUE(bake->aoShader.loaded);
    ASSERT_TRUE(bake->accumShader.loaded);
    struct Uniforms
    {
        ZpShader* shader;
        std::vector<const char*> names;
    };
    const Uniforms programs[] = {
        {&bake->aoShader,
         {"depth", "samples", "normals", "zp_ModelViewMatrix", "zp_ProjectionMatrix", "campos", "texsize", "cosine"}},
        {&bake->accumShader, {"pass", "dest", "load", "accum"}},
    };
    for (const Uniforms& program : programs)
        for (const char* name : program.names)
            EXPECT_GE(gl.glGetUniformLocation(program.shader->program, name), 0) << name;

    // A mesh added while a context is current loads them at once.
    ZpMesh* second = new ZpMesh(QStringLiteral("second"), reference, 0, connection);
    reference->meshes.push_back(second);
    scene->addObject(second, 0);
    ASSERT_NE(bakeOf(second), nullptr);
    EXPECT_TRUE(bakeOf(second)->aoShader.loaded);
}
