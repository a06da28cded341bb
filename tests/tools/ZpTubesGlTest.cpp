// The tubes tool's overlay on a real OpenGL 2.0 context, read back where the view puts it: the loop's start
// marker is a red point larger than the line, a border loop under the cursor with Ctrl held is red while the
// others stay cyan, and the stroke is red in window space while the button is held.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/tubes/ZpTubes.h"

#include <QImage>

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class TubesGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addCylinder(), nullptr);
        addMesh(reference);
        // A band round the cylinder between y = 0.2 and 0.3: two border loops.
        for (float y : {0.2f, 0.3f})
            for (int k = 0; k < 8; ++k) {
                const double phi = 2 * M_PI * k / 8;
                const Vec3 n(float(std::cos(phi)), 0.f, float(-std::sin(phi)));
                mesh->addVertex(Vec3(0.f, y, 0.f) + 0.3f * n, n, false);
            }
        for (int k = 0; k < 8; ++k) {
            mesh->addEdge(k, (k + 1) % 8, true, false);
            mesh->addEdge(8 + k, 8 + (k + 1) % 8, true, false);
            mesh->addEdge(k, 8 + k, true, false);
        }
        mesh->updateFaces(false);
        mesh->generateRenderData();
        scene->symmetry = false;
        tool = static_cast<ZpTubes*>(selectTool(QStringLiteral("Tubes")));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("tubes_xRay"), true));
        startGl();
    }

    // Clears to black and draws one pass: pass 5 through the scene's view matrices, pass 6 in window pixels.
    QImage render(int pass) { return renderPass(tool, pass); }

    static bool near(QRgb pixel, int r, int g, int b)
    {
        return std::abs(qRed(pixel) - r) <= 3 && std::abs(qGreen(pixel) - g) <= 3 && std::abs(qBlue(pixel) - b) <= 3;
    }

    ZpTubes* tool = nullptr;
};

TEST_F(TubesGlTest, TheLoopStartIsMarkedByALargeRedPoint)
{
    drag(screenOf(Vec3(-0.45f, 0.f, 0.f)), screenOf(Vec3(0.45f, 0.f, 0.f)));
    ASSERT_EQ(tool->loopSketch->lines.size(), 1);
    const QPoint start = screenOf(tool->loopSketch->lines.first()->points.first().position);
    const QPoint elsewhere = screenOf(Vec3(0.1f, 0.f, 0.3f));
    const QImage image = render(5);
    // The loop is seen edge-on as a line; the marker (three times the guide point size) stands out above it.
    EXPECT_TRUE(near(image.pixel(start.x(), start.y() - 3), 255, 51, 51));
    EXPECT_TRUE(near(image.pixel(elsewhere.x(), elsewhere.y() - 3), 0, 0, 0));
    EXPECT_FALSE(near(image.pixel(elsewhere), 0, 0, 0));
}

TEST_F(TubesGlTest, TheHoveredBorderLoopIsRedOnlyWithCtrl)
{
    const QPoint lower = screenOf(Vec3(0.1f, 0.2f, 0.3f));
    const QPoint upper = screenOf(Vec3(0.1f, 0.3f, 0.3f));
    move(lower.x(), lower.y());
    QImage image = render(5);
    EXPECT_TRUE(near(image.pixel(lower), 51, 255, 255));
    EXPECT_TRUE(near(image.pixel(upper), 51, 255, 255));

    holdModifiers(Qt::ControlModifier);
    move(lower.x(), lower.y());
    ASSERT_GE(tool->hoveredLoop, 0);
    image = render(5);
    EXPECT_TRUE(near(image.pixel(lower), 255, 51, 51));
    EXPECT_TRUE(near(image.pixel(upper), 51, 255, 255));
}

TEST_F(TubesGlTest, TheStrokeIsDrawnInWindowSpaceWhileHeld)
{
    const QPoint from(100, 150), to(300, 150);
    press(from.x(), from.y());
    move(to.x(), to.y(), Qt::LeftButton);
    const QImage image = render(6);
    // Window y counts from the top; the read-back image does too.
    EXPECT_TRUE(near(image.pixel(200, 150), 255, 51, 51));
    EXPECT_TRUE(near(image.pixel(200, 100), 0, 0, 0));
    release(to.x(), to.y());
    EXPECT_TRUE(near(render(6).pixel(200, 150), 0, 0, 0));
}

} // namespace
