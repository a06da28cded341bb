// The create tool's overlay on a real OpenGL 2.0 context, read back at the pixels where the view puts it:
// a highlighted vertex in the highlight colour, the white lines to the vertices a forced face would join,
// and nothing outside the tool's pass.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simplecreate/ZpSimpleCreate.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class SimpleCreateGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    // Clears to black and draws the tool's overlay of one pass through the scene's own view matrices.
    QImage render(int pass) { return renderPass(tool, pass); }

    static int litPixels(const QImage& image)
    {
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += (image.pixel(x, y) & 0xffffff) != 0;
        return lit;
    }

    ZpSimpleCreate* tool = nullptr;
};

const Vec3 A(-0.2f, -0.2f, 0.f);
const Vec3 B(0.2f, -0.2f, 0.f);

} // namespace

TEST_F(SimpleCreateGlTest, AHighlightedVertexShowsInTheHighlightColour)
{
    clickAt(A);
    clickAt(B);
    tool->onEnterPressed();
    const QPoint a = screenOf(A);
    move(a.x(), a.y());
    ASSERT_EQ(tool->highlightedVertex, 0);
    ASSERT_EQ(tool->activeVertex, -1);

    const QImage image = render(5);
    const QColor expected = scene->highlightColor;
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(QColor(image.pixel(a)).rgb(), expected.rgb());
    // One point (vertex size + 1 pixels across) and nothing else.
    EXPECT_GT(litPixels(image), 0);
    EXPECT_LT(litPixels(image), 100);
    // Other passes draw nothing.
    EXPECT_EQ(litPixels(render(4)), 0);
}

TEST_F(SimpleCreateGlTest, ForcedFaceLinesAreWhiteFromTheCursorToBothVertices)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), true));
    clickAt(A);
    clickAt(B);
    ASSERT_EQ(tool->activeVertex, 1);
    const QPoint cursor = screenOf(Vec3(0.f, 0.2f, 0.f));
    move(cursor.x(), cursor.y());
    ASSERT_EQ(tool->forceVertex, 0);

    const QImage image = render(5);
    const QPoint a = screenOf(A);
    const QPoint b = screenOf(B);
    // Half way along each line, and the chain end's point, are white.
    const QPoint toForce((cursor.x() + a.x()) / 2, (cursor.y() + a.y()) / 2);
    const QPoint toActive((cursor.x() + b.x()) / 2, (cursor.y() + b.y()) / 2);
    EXPECT_EQ(image.pixel(toForce) & 0xffffff, 0xffffffu);
    EXPECT_EQ(image.pixel(toActive) & 0xffffff, 0xffffffu);
    EXPECT_EQ(image.pixel(b) & 0xffffff, 0xffffffu);
    // Well away from the lines nothing is drawn.
    EXPECT_EQ(image.pixel(cursor.x(), (a.y() + cursor.y()) / 2) & 0xffffff, 0u);

    // Without forced faces the lines go.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), false));
    move(cursor.x(), cursor.y());
    EXPECT_EQ(render(5).pixel(toForce) & 0xffffff, 0u);
}
