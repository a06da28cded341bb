// The guide-lines overlay on a real OpenGL 2.0 context: with always show on, the lines stay drawn in the
// inactive colour after another tool becomes active, on top of the reference.
#include "ZpToolGlFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/referenceguides/ZpReferenceGuides.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class ReferenceGuidesGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        scene->selectObject(reference);
        tool = static_cast<ZpReferenceGuides*>(selectTool(QStringLiteral("ReferenceGuides")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    QImage render(int pass) { return renderPass(tool, pass); }

    ZpReferenceGuides* tool = nullptr;
};

} // namespace

TEST_F(ReferenceGuidesGlTest, InactiveLinesAreDrawnInTheirColourOnlyWithAlwaysShow)
{
    ZpSketchLine* line = scene->sketch->addLine(false, false);
    for (int i = 0; i <= 6; ++i)
        line->addPoint(Vec3(-0.3f + 0.1f * float(i), 0.f, 0.f), Vec3(0, 0, 1), true);
    // Another tool takes over (the create tool works on a mesh).
    addMesh(reference);
    ASSERT_NE(selectTool(QStringLiteral("SimpleCreate")), nullptr);
    ASSERT_FALSE(tool->active);
    const QPoint middle = screenOf(Vec3(0.05f, 0.f, 0.f));

    interface->preferences->setBool("alwaysShowGuides", false);
    tool->onPreference(QStringLiteral("alwaysShowGuides"));
    EXPECT_EQ(render(5).pixel(middle) & 0xffffff, 0u);

    // A colour far from the active line colour, so the pixel tells which one was used.
    interface->preferences->setColor("guideLinesColorNotActive", QColor(200, 40, 40));
    interface->preferences->setBool("alwaysShowGuides", true);
    tool->onPreference(QStringLiteral("alwaysShowGuides"));
    tool->init();
    const QColor drawn(render(5).pixel(middle));
    // The scene's line shader may brighten the colour; the hue is the inactive colour's.
    EXPECT_GT(drawn.value(), 100);
    EXPECT_NEAR(drawn.hsvHue(), 0, 5);
    EXPECT_GT(drawn.hsvSaturation(), 150);
}
