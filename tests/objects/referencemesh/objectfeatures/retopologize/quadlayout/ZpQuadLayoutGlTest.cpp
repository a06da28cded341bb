// The quad layout's debug drawing on a real OpenGL context: G points in blue, the triangles' directions, the
// singularity's ring and sectors, and the traced paths in their colours; the empty routines draw nothing.
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

class QuadLayoutGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSurfaceFormat format;
        format.setVersion(2, 0);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        ASSERT_TRUE(context.create());
        ASSERT_TRUE(context.makeCurrent(&surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());

        // A flat 8 x 8 grid with the field along x and one singular vertex in its middle.
        const int n = 8;
        layout = std::make_unique<ZpQuadLayout>(nullptr);
        layout->V.resize((n + 1) * (n + 1), 3);
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                layout->V.row(j * (n + 1) + i) << i, j, 0;
        layout->F.resize(2 * n * n, 3);
        for (int j = 0, f = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i;
                layout->F.row(f++) << a, a + 1, a + n + 2;
                layout->F.row(f++) << a, a + n + 2, a + n + 1;
            }
        layout->X1 = Eigen::MatrixXd::Zero(layout->F.rows(), 3);
        layout->X1.col(0).setOnes();
        layout->X2 = Eigen::MatrixXd::Zero(layout->F.rows(), 3);
        layout->X2.col(1).setOnes();
        layout->singularVertices = {4 * (n + 1) + 4};
        layout->singularValences = {5};
        ASSERT_TRUE(layout->initData());
        layout->genG();
        layout->genH(0, 0, layout->H, layout->paths);
    }
    void TearDown() override
    {
        layout.reset();
        context.doneCurrent();
    }

    // Looks down -z at [-1, 9] x [-1, 9] and returns how many pixels are not black.
    int drawn(const std::function<void()>& render)
    {
        context.makeCurrent(&surface);
        QOpenGLFramebufferObject framebuffer(64, 64);
        framebuffer.bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 9, -1, 9, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glDisable(GL_LIGHTING);
        render();
        gl.glFinish();
        const QImage image = framebuffer.toImage();
        framebuffer.release();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffff) != 0)
                    ++count;
        return count;
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<ZpQuadLayout> layout;
};

TEST_F(QuadLayoutGlTest, RoutinesDrawTheLayout)
{
    EXPECT_GT(drawn([&] { layout->renderGPoints(); }), 0);
    EXPECT_GT(drawn([&] { layout->renderGTriDirs(); }), 0);
    EXPECT_GT(drawn([&] { layout->renderGSingularities(); }), 0);
    EXPECT_EQ(drawn([&] { layout->renderGraph(layout->H); }), 0);
    EXPECT_EQ(drawn([&] { layout->renderGTriBisPoints(); }), 0);
    // One made-up path across the grid, in an opaque colour.
    ZpHPath path;
    path.nodes = {0, int(layout->gPoints.size()) - 1};
    path.color = QColor(255, 255, 0);
    EXPECT_GT(drawn([&] { layout->renderPaths({path}); }), 0);
}

} // namespace
