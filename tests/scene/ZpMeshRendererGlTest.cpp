// The mesh renderer on a real context: nothing drawn before the owner is done or after clear, every set
// drawn with its colours, no client array left enabled after any draw.
#include "scene/ZpGlTestContext.h"
#include "scene/ZpMeshRenderer.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MeshRendererGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        gl.beginPixelSpace();
    }
    QOpenGLFunctions_2_0* functions() { return gl.context.versionFunctions<QOpenGLFunctions_2_0>(); }
    void expectNoClientArrayEnabled()
    {
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
            EXPECT_FALSE(functions()->glIsEnabled(array)) << std::hex << array;
    }

    // A filled square, two triangles and a pentagon, in pixel space; grey 128 everywhere.
    void fill(ZpMeshRenderer& renderer)
    {
        renderer.setNumVertices(13, true, true);
        renderer.enableTextureCoords(true);
        const float square[4][2] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}};
        for (unsigned i = 0; i < 4; ++i)
            renderer.setVertexPosition(i, square[i][0], square[i][1], 0);
        const float triangles[3][2] = {{34, 2}, {62, 2}, {62, 30}};
        for (unsigned i = 0; i < 3; ++i)
            renderer.setVertexPosition(4 + i, triangles[i][0], triangles[i][1], 0);
        for (unsigned i = 0; i < 5; ++i) {
            const float a = float(i) * 2.f * 3.14159265f / 5.f;
            renderer.setVertexPosition(7 + i, 16 + 13 * std::cos(a), 48 + 13 * std::sin(a), 0);
        }
        for (unsigned i = 0; i < 13; ++i) {
            renderer.setVertexNormal(i, 0, 0, 1);
            renderer.setVertexColor(i, 128, 128, 128, 255);
        }
        renderer.addPolygonSet(1, 4);
        for (unsigned c = 0; c < 4; ++c)
            renderer.setPolygon(0, 0, c, c);
        renderer.addPolygonSet(1, 3);
        for (unsigned c = 0; c < 3; ++c)
            renderer.setPolygon(1, 0, c, 4 + c);
        renderer.addPolygonSet(1, 5);
        for (unsigned c = 0; c < 5; ++c)
            renderer.setPolygon(2, 0, c, 7 + c);
        renderer.addPolygonSet(1, 2); // never drawn
        renderer.setPolygon(3, 0, 0, 0);
        renderer.setPolygon(3, 0, 1, 6);
        renderer.setNumEdges(1);
        renderer.setEdge(0, 0, 6);
    }

    ZpGlTestContext gl;
};

} // namespace

TEST_F(MeshRendererGlTest, NothingIsDrawnUntilReadyOrAfterClear)
{
    ZpMeshRenderer renderer(nullptr, nullptr);
    fill(renderer);
    functions()->glColor3f(1, 1, 1);
    renderer.renderPolygons(true, true);
    renderer.renderEdges(false, false);
    renderer.renderVertices(false, false);
    EXPECT_EQ(gl.litPixels(), 0);
    renderer.ready = true;
    renderer.clear();
    renderer.renderPolygons(true, true);
    EXPECT_EQ(gl.litPixels(), 0);
    expectNoClientArrayEnabled();
}

TEST_F(MeshRendererGlTest, SetsAreDrawnWithTheirColoursAndLeaveNoArrayEnabled)
{
    ZpMeshRenderer renderer(nullptr, nullptr);
    fill(renderer);
    renderer.ready = true;
    functions()->glColor3f(1, 0, 0);
    renderer.renderPolygons(false, true);
    expectNoClientArrayEnabled();
    const QImage image = gl.image();
    // Quad, triangle and pentagon (the immediate-mode path) all at the true intensity of byte 128.
    for (QPoint p : {QPoint(16, 64 - 16), QPoint(58, 64 - 8), QPoint(16, 64 - 48)}) {
        const QRgb pixel = image.pixel(p);
        EXPECT_NEAR(qRed(pixel), 128, 1) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(pixel), 128, 1);
        EXPECT_NEAR(qBlue(pixel), 128, 1);
    }
    // Outside the triangle: untouched.
    EXPECT_EQ(image.pixel(38, 64 - 26) & 0xffffff, 0u);

    // Without its colours the renderer draws with the current colour; "with normals" is harmless
    // without lighting and leaves nothing enabled either.
    gl.beginPixelSpace();
    functions()->glColor3f(0, 1, 0);
    renderer.renderPolygons(true, false);
    EXPECT_EQ(gl.image().pixel(16, 64 - 48) & 0xffffff, 0x00ff00u);
    expectNoClientArrayEnabled();

    gl.beginPixelSpace();
    functions()->glPointSize(1);
    renderer.renderVertices(true, true);
    expectNoClientArrayEnabled();
    renderer.renderEdges(false, false);
    expectNoClientArrayEnabled();
    EXPECT_GT(gl.litPixels(), 20);
}
