// The patch tool's overlay on a real OpenGL 2.0 context: nothing while the tool is inactive without "always
// show" or while the mesh hides its drawing, the reduced view with it, and the grey fan of a disabled polygon.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/patch/ZpPatch.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class PatchGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpPatch*>(selectTool(QStringLiteral("Patch")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    // Clears to black and draws the tool's overlay of one pass.
    QImage render(int pass) { return renderPass(tool, pass); }

    // A square of four lines (two divisions each) over [-0.2, 0.2]^2, which the sketch closes into a polygon.
    void addSquare()
    {
        const Vec3 c[4] = {Vec3(-0.2f, -0.2f, 0.f), Vec3(0.2f, -0.2f, 0.f), Vec3(0.2f, 0.2f, 0.f),
                           Vec3(-0.2f, 0.2f, 0.f)};
        for (int i = 0; i < 4; ++i) {
            ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
            const Vec3 a = c[i], b = c[(i + 1) % 4];
            for (int k = 0; k <= 8; ++k)
                line->addPoint(a + (b - a) * (float(k) / 8.f), Vec3(0, 0, 1), true);
            line->setNumDivisions(2);
            tool->sketch->updateGeometry(line);
        }
        tool->sketch->selectLine(-1, nullptr);
        tool->reset();
    }

    ZpPatch* tool = nullptr;
};

} // namespace

TEST_F(PatchGlTest, InactiveWithoutAlwaysShowOrBlockedDrawsNothing)
{
    addSquare();
    EXPECT_GT(litPixels(render(5)), 0);
    mesh->blockRender = true;
    EXPECT_EQ(litPixels(render(5)), 0);
    EXPECT_EQ(litPixels(render(6)), 0);
    mesh->blockRender = false;

    tool->deactivate();
    ASSERT_FALSE(tool->active);
    tool->alwaysShow = false;
    EXPECT_EQ(litPixels(render(5)), 0);
    tool->alwaysShow = true;
    EXPECT_GT(litPixels(render(5)), 0);
}

TEST_F(PatchGlTest, ADisabledPolygonShowsOnlyItsGreyFan)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    const QPoint centre = screenOf(tool->sketch->polygons[0].center);
    // The centre's marker covers the centre; look at a point of the patch's inner edge off the marker.
    const QPoint inner = screenOf(Vec3(0.f, -0.1f, 0.f));
    const QRgb enabled = render(5).pixel(inner) & 0xffffff;
    tool->sketch->polygons[0].enabled = false;
    const QImage image = render(5);
    const QRgb disabled = image.pixel(inner) & 0xffffff;
    EXPECT_NE(enabled, disabled);
    // A fan in (0.5, 0.5, 0.5, 0.1) over black is a dark, even grey wherever it is drawn.
    const QColor fan(image.pixel(centre.x() + 40, centre.y()));
    EXPECT_GT(fan.red(), 0);
    EXPECT_LT(fan.red(), 64);
    EXPECT_EQ(fan.red(), fan.green());
    EXPECT_EQ(fan.green(), fan.blue());
}
