// Sketch drawing on a real context, read back from the framebuffer: a line's points, strip, normals and
// colour gradient; the sketch's choice of lines, polygon outlines as fans and patches.
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include "scene/ZpGlTestContext.h"

#include <QColor>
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
    const QColor end(image.pixel(60, 32)); // the strip leaves out its very last pixel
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

TEST_F(SketchLineGlTest, SketchDrawsTheChosenLines)
{
    ZpSketch sketch;
    for (int row : {10, 30, 50}) {
        ZpSketchLine* line = sketch.addLine(false, false);
        line->addPoint(Vec3(4.5f, float(row) + 0.5f, 0), Vec3(0, 0, 1), false);
        line->addPoint(Vec3(60.5f, float(row) + 0.5f, 0), Vec3(0, 0, 1), false);
    }
    struct Case { int who; bool selection; std::vector<bool> rows; };
    const Case cases[] = {
        {0, true, {true, true, true}},
        {1, true, {false, true, false}},
        {2, true, {true, false, true}},
        // Nothing selected: "all but the selected line" is every line.
        {2, false, {true, true, true}},
    };
    for (const Case& c : cases) {
        sketch.selectLine(-1, c.selection ? sketch.lines[1] : nullptr);
        gl.beginPixelSpace();
        f()->glColor3f(1, 1, 1);
        sketch.render(1, c.who);
        const QImage image = gl.image().mirrored();
        const int rows[] = {10, 30, 50};
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ((image.pixel(30, rows[r]) & 0xffffff) != 0, c.rows[r]) << c.who << " row " << rows[r];
    }

    // The gradient forms take red, green and blue only.
    gl.beginPixelSpace();
    sketch.renderGradientExcept(1, QColor(255, 0, 0, 0), QColor(0, 0, 255, 0), sketch.lines[0], true);
    const QImage image = gl.image().mirrored();
    EXPECT_GT(QColor(image.pixel(5, 10)).blueF(), 0.9);
    EXPECT_EQ(image.pixel(30, 30) & 0xffffff, 0u);
}

TEST_F(SketchLineGlTest, PolygonFansAndPatches)
{
    // A square polygon of four sides of two division points each, in pixel space.
    ZpSketchPolygon polygon;
    polygon.center = Vec3(32, 32, 0);
    polygon.normal = Vec3(0, 0, 1);
    const Vec3 corners[] = {Vec3(8.5f, 8.5f, 0), Vec3(56.5f, 8.5f, 0), Vec3(56.5f, 56.5f, 0), Vec3(8.5f, 56.5f, 0)};
    for (int s = 0; s < 4; ++s) {
        polygon.sidePoints.append(QVector<Vec3>{corners[s], corners[(s + 1) % 4]});
        polygon.sideNormals.append(QVector<Vec3>{Vec3(0, 0, 1), Vec3(0, 0, 1)});
    }
    ZpSketch sketch;
    f()->glColor3f(1, 1, 1);
    f()->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    sketch.renderPolygonFans(polygon);
    GLint modes[2] = {0, 0};
    f()->glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    QImage image = gl.image().mirrored();
    EXPECT_NE(image.pixel(30, 8) & 0xffffff, 0u);  // the outline
    EXPECT_EQ(image.pixel(40, 20) & 0xffffff, 0u); // inside a fan triangle: wireframe only

    // Without sides the fan draws nothing.
    gl.beginPixelSpace();
    sketch.renderPolygonFans(ZpSketchPolygon());
    EXPECT_EQ(gl.litPixels(), 0);

    // The patch: one quad and one triangle (its fourth corner absent).
    f()->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (const Vec3& p : {Vec3(8, 8, 0), Vec3(32, 8, 0), Vec3(32, 56, 0), Vec3(8, 56, 0), Vec3(56, 8, 0)}) {
        ZpSketchPatchVertex v;
        v.position = p;
        v.normal = Vec3(0, 0, 1);
        polygon.patchVertices.append(v);
    }
    ZpSketchPatchQuad quad;
    quad.corners[0] = 0;
    quad.corners[1] = 1;
    quad.corners[2] = 2;
    quad.corners[3] = 3;
    ZpSketchPatchQuad triangle;
    triangle.corners[0] = 1;
    triangle.corners[1] = 4;
    triangle.corners[2] = 2;
    polygon.patchQuads << quad << triangle;
    gl.beginPixelSpace();
    sketch.renderPolygonPatch(polygon);
    image = gl.image().mirrored();
    EXPECT_NE(image.pixel(20, 30) & 0xffffff, 0u); // inside the quad
    EXPECT_NE(image.pixel(36, 14) & 0xffffff, 0u); // inside the triangle
    EXPECT_EQ(image.pixel(52, 50) & 0xffffff, 0u); // beyond the triangle's slanted side

    polygon.patchValid = false;
    gl.beginPixelSpace();
    sketch.renderPolygonPatch(polygon);
    EXPECT_EQ(gl.litPixels(), 0);
}
