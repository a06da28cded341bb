// The draw overlay on a real OpenGL 2.0 context: lines drawn by type, a plain line with its colour gradient
// from start to end, a loft line in its own colour, and the preview's crossings in red.
#include "ZpToolGlFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/draw/ZpDraw.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Puts a plane and an empty target mesh in the scene, selects the Draw tool and then opens the GL
// context. The tests add lines straight to the tool's sketch, render one overlay pass into an
// image and compare colours at projected scene points.
class DrawGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        ASSERT_NE(addMesh(reference), nullptr);
        tool = static_cast<ZpDraw*>(selectTool(QStringLiteral("Draw")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    QImage render(int pass) { return renderPass(tool, pass); }

    // Places 31 evenly spaced points, both ends included, and sets the type last. The tool is not
    // told about the new line here, so a test that needs parameter points asks for them itself.
    ZpSketchLine* addLine(const Vec3& a, const Vec3& b, int type)
    {
        ZpSketchLine* line = tool->editor->sketch->addLine(false, false);
        for (int i = 0; i <= 30; ++i)
            line->addPoint(a + (b - a) * (float(i) / 30.f), Vec3(0, 0, 1), true);
        ZpDraw::setLineType(line, type);
        return line;
    }

    // The brightest pixel in a 5 x 5 block around the point (lines are thin and smoothed).
    QColor brightestAround(const QImage& image, const QPoint& p) const
    {
        // The search starts from black and replaces it only with a strictly brighter pixel.
        // QColor::value() is the largest of the three channels, so a pure red and a pure blue of
        // equal strength count as equally bright. The point must lie at least two pixels inside
        // the image.
        QColor best(0, 0, 0);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c(image.pixel(p.x() + dx, p.y() + dy));
                if (c.value() > best.value())
                    best = c;
            }
        return best;
    }

    ZpDraw* tool = nullptr;
};

} // namespace

TEST_F(DrawGlTest, LinesAreDrawnByTypeWithTheGradientAndTheLoftColour)
{
    // Each colour has a different dominant channel, so comparing channels tells which colour was
    // drawn. The points are black so that they cannot win the search for the brightest pixel.
    interface->preferences->setColor("guideLinesGradientColor1", QColor(230, 30, 30));
    interface->preferences->setColor("guideLinesGradientColor2", QColor(30, 30, 230));
    interface->preferences->setColor("guideLinesLoftColor", QColor(30, 230, 30));
    interface->preferences->setColor("guidePointsColor", QColor(0, 0, 0));
    tool->init();
    tool->setInt(QStringLiteral("draw_points"), 2);
    tool->points = 2;
    addLine(Vec3(-0.3f, -0.1f, 0), Vec3(0.3f, -0.1f, 0), ZpDrawLine);
    addLine(Vec3(0.2f, -0.3f, 0), Vec3(0.2f, 0.3f, 0), ZpDrawLoft);
    tool->regenerateParamPoints();
    const QImage image = render(5);
    // The line runs from x = -0.3 to 0.3, so x = -0.25 is about 8% along it and x = 0.1 about 67%.
    // Both samples, and the loft sample at y = 0.15, keep clear of the crossing at (0.2, -0.1).
    const QColor start = brightestAround(image, screenOf(Vec3(-0.25f, -0.1f, 0)));
    const QColor end = brightestAround(image, screenOf(Vec3(0.1f, -0.1f, 0)));
    const QColor loft = brightestAround(image, screenOf(Vec3(0.2f, 0.15f, 0)));
    EXPECT_GT(start.red(), start.blue() + 60);
    EXPECT_GT(end.blue(), end.red());
    EXPECT_GT(loft.green(), loft.red() + 60);
    EXPECT_GT(loft.green(), loft.blue() + 60);
}

TEST_F(DrawGlTest, PreviewCrossingsAreRedAndGoWithThePreview)
{
    // Both ends of the gradient are the same blue, so strong red at the crossing cannot come from
    // the lines themselves.
    interface->preferences->setColor("guideLinesGradientColor1", QColor(30, 30, 230));
    interface->preferences->setColor("guideLinesGradientColor2", QColor(30, 30, 230));
    tool->init();
    // Divides the wanted scene distance by the scene length of one setting unit. With a unit of
    // 0.001, for example, 0.005 becomes a setting of 5.
    const float unit = tool->toWorld(1.f, true);
    tool->setFloat(QStringLiteral("draw_intersectThresh"), 0.005f / unit);
    addLine(Vec3(-0.3f, 0.f, 0), Vec3(0.3f, 0.f, 0), ZpDrawLine);
    addLine(Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.3f, 0), ZpDrawLine);
    const QPoint crossing = screenOf(Vec3(0, 0, 0));
    tool->onBool(QStringLiteral("draw_preview"), true);
    const QColor on = brightestAround(render(5), crossing);
    EXPECT_GT(on.red(), 200);
    EXPECT_LT(on.blue(), 100);
    tool->onBool(QStringLiteral("draw_preview"), false);
    // The image is rendered again because the earlier one still shows the preview.
    const QColor off = brightestAround(render(5), crossing);
    EXPECT_LT(off.red(), 100);
}
