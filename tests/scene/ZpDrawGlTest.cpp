// The immediate-mode helpers on a real context: colour alpha rules, materials, the circle and the plane
// square as the rasteriser sees them.
#include "scene/ZpDraw.h"
#include "scene/ZpGlTestContext.h"

#include <QColor>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

namespace {

class DrawGlTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(gl.isValid()); }
    QOpenGLFunctions_2_0* f() { return gl.context.versionFunctions<QOpenGLFunctions_2_0>(); }
    ZpGlTestContext gl;
};

} // namespace

TEST_F(DrawGlTest, ColourAlphaAndMaterials)
{
    const QColor colour(255, 0, 51, 102); // alpha 0.4
    struct Case { float alphaArgument; float expected; };
    const Case cases[] = {{1.0f, 0.4f}, {0.5f, 0.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        zpColor4(colour, c.alphaArgument);
        GLfloat current[4];
        f()->glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_FLOAT_EQ(current[0], 1.f);
        EXPECT_FLOAT_EQ(current[2], 0.2f);
        EXPECT_NEAR(current[3], c.expected, 1e-6f);
    }

    struct Shine { QColor colour; float shininess; };
    const Shine shines[] = {{QColor(10, 20, 30, 255), 128.f}, {QColor(10, 20, 30, 0), 0.f},
                            {QColor(10, 20, 30, 51), 25.6f}};
    for (const Shine& s : shines) {
        setSpecularColor(s.colour);
        GLfloat shininess = -1, specular[4];
        f()->glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        f()->glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        EXPECT_NEAR(shininess, s.shininess, 1e-3f);
        EXPECT_NEAR(specular[2], 30.f / 255.f, 1e-6f);
    }

    setFrontBackColor(QColor(255, 128, 0, 10));
    GLfloat front[4], back[4];
    f()->glGetMaterialfv(GL_FRONT, GL_DIFFUSE, front);
    f()->glGetMaterialfv(GL_BACK, GL_DIFFUSE, back);
    EXPECT_FLOAT_EQ(front[0], 1.f);
    EXPECT_FLOAT_EQ(back[2], 0.f);
    EXPECT_FLOAT_EQ(front[3], 1.f); // materials take only red, green and blue
}

TEST_F(DrawGlTest, CircleAndPlaneSquareRasterise)
{
    gl.beginPixelSpace();
    f()->glColor3f(1, 1, 1);
    drawCircle2D(Vec2(32, 32), 0);
    const int dot = gl.litPixels();
    EXPECT_LE(dot, 1); // every vertex at the centre

    gl.beginPixelSpace();
    drawCircle2D(Vec2(32, 32), 20);
    const QImage circle = gl.image();
    EXPECT_TRUE(circle.pixel(52, 31) & 0xffffff || circle.pixel(51, 31) & 0xffffff);
    EXPECT_EQ(circle.pixel(32, 31) & 0xffffff, 0u); // a line, not a disc

    gl.beginPixelSpace();
    f()->glBegin(GL_QUADS);
    drawPlane(Vec3(32, 32, 0), Vec3(0, 0, 1), 10);
    f()->glEnd();
    // A 20 x 20 square, rotated in its plane: its area, give or take the edge pixels.
    EXPECT_NEAR(gl.litPixels(), 400, 40);
}
