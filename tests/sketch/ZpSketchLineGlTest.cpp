// Sketch line drawing on a real context: points, a strip and a colour gradient read back from the
// framebuffer.
#include "sketch/ZpSketchLine.h"

#include "scene/ZpGlTestContext.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

// The OpenGL test context lives with the scene tests; this program builds its own copy.
#include "scene/ZpGlTestContext.cpp"

namespace {

class SketchLineGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        gl.beginPixelSpace();
        f()->glDisable(GL_LIGHTING);
        f()->glShadeModel(GL_SMOOTH);
    }
    QOpenGLFunctions_2_0* f() { return gl.context.versionFunctions<QOpenGLFunctions_2_0>(); }

    // Points along the pixel row 32 (pixel centres), at the given x.
    void fill(ZpSketchLine& line, const std::vector<float>& xs)
    {
        for (float x : xs)
            line.addPoint(Vec3(x + 0.5f, 32.5f, 0), Vec3(0, 0, 1), false);
    }

    ZpGlTestContext gl;
};

} // namespace

TEST_F(SketchLineGlTest, PointsAndStrip)
{
    ZpSketchLine line;
    fill(line, {4, 20, 40, 60});
    f()->glColor3f(1, 1, 1);
    line.render(0);
    EXPECT_EQ(gl.litPixels(), 4);

    gl.beginPixelSpace();
    f()->glColor3f(1, 1, 1);
    line.render(1);
    const QImage image = gl.image().mirrored(); // framebuffer rows run bottom up
    EXPECT_NE(image.pixel(12, 32) & 0xffffff, 0u);
    EXPECT_NE(image.pixel(50, 32) & 0xffffff, 0u);
    EXPECT_EQ(image.pixel(50, 40) & 0xffffff, 0u);

    // Normals: one segment per point, from the point along its normal (here in the picture plane).
    gl.beginPixelSpace();
    ZpSketchLine normals;
    normals.addPoint(Vec3(10.5f, 10.5f, 0), Vec3(0, 1, 0), false);
    f()->glColor3f(1, 1, 1);
    normals.renderNormals(20.f);
    const QImage drawn = gl.image().mirrored();
    EXPECT_NE(drawn.pixel(10, 25) & 0xffffff, 0u);
    EXPECT_EQ(drawn.pixel(10, 40) & 0xffffff, 0u);
}

TEST_F(SketchLineGlTest, GradientRunsFromTheSecondColourToTheFirst)
{
    ZpSketchLine line;
    fill(line, {2, 20, 40, 61});
    line.renderGradient(ZpColor{1, 0, 0, 1}, ZpColor{0, 0, 1, 1}, 1);
    const QImage image = gl.image().mirrored();
    // The first two points carry the second colour (blue); the last point first * 2/4 + second * 2/4.
    const QColor start(image.pixel(3, 32));
    const QColor end(image.pixel(61, 32));
    EXPECT_LT(start.redF(), 0.05);
    EXPECT_GT(start.blueF(), 0.95);
    EXPECT_NEAR(end.redF(), 0.5, 0.05);
    EXPECT_NEAR(end.blueF(), 0.5, 0.05);

    // The parameter points draw as points.
    gl.beginPixelSpace();
    line.generateParamPoints(3);
    f()->glColor3f(1, 1, 1);
    line.renderParamPoints();
    EXPECT_EQ(gl.litPixels(), 3);
}
