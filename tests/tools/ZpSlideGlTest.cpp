// The slide tool's overlay on a real OpenGL 2.0 context, read back where the view puts it: the slide points in
// cyan, the chain in orange through them, and while a point is dragged its slid position in red with the chain
// following it; a highlighted edge is red.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/slide/ZpSlide.h"

#include <gtest/gtest.h>

namespace {

class SlideGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        addQuadGrid();
        tool = static_cast<ZpSlide*>(selectTool(QStringLiteral("Slide")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        scene->highlightPointSize = 8.f;
        // Without the depth-fading shader, which this context has not compiled.
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("slide_xRay"), true));

        startGl();
    }


    QImage renderScene() { return renderPass(tool, 5); }
    static bool near(const QImage& image, const QPoint& p, bool (*colour)(const QColor&))
    {
        return colourNear(image, p, colour);
    }

    ZpSlide* tool = nullptr;
};

bool isCyan(const QColor& c) { return c.red() < 120 && c.green() > 200 && c.blue() > 200; }
bool isOrange(const QColor& c) { return c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() < 130; }
bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; }
bool isLit(const QColor& c) { return c.red() > 20 || c.green() > 20 || c.blue() > 20; }

} // namespace

TEST_F(SlideGlTest, PointsChainsAndTheSlide)
{
    // The column loop through x = 0.
    const QPoint edge = screenOf(gridPoint(2.f, 1.5f));
    move(edge.x(), edge.y());
    tool->onDoubleClick(edge.x(), edge.y());
    ASSERT_EQ(tool->slidePoints.size(), 5u);
    move(5, 5);

    QImage image = renderScene();
    EXPECT_TRUE(near(image, screenOf(gridPoint(2, 2)), isCyan));
    EXPECT_TRUE(near(image, screenOf(gridPoint(2, 2.5f)), isOrange));
    EXPECT_FALSE(near(image, screenOf(gridPoint(1, 2)), isLit));

    // A highlighted edge elsewhere is red.
    const QPoint other = screenOf(gridPoint(0.5f, 3.f));
    move(other.x(), other.y());
    ASSERT_NE(tool->highlightedEdge, -1);
    EXPECT_TRUE(near(renderScene(), other, isRed));

    // Half way to the right: the dragged point's slid position in red, the chain drawn through the slid positions.
    const QPoint from = screenOf(gridPoint(2, 2));
    const QPoint to = screenOf(gridPoint(2.5f, 2));
    move(from.x(), from.y());
    press(from.x(), from.y());
    move(to.x(), to.y(), Qt::LeftButton);
    image = renderScene();
    EXPECT_TRUE(near(image, to, isRed));
    EXPECT_TRUE(near(image, screenOf(gridPoint(2.5f, 3.5f)), isOrange));
    EXPECT_FALSE(near(image, screenOf(gridPoint(2.f, 3.5f)), isLit));
    release(to.x(), to.y());
}
