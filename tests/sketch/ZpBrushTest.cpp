// The screen brush over a flat sheet under the fake orthographic camera (one pixel is 0.01): world radii,
// weights, misses, drag offsets and the strength gauge's angles.
#include "ZpLaserFakeScene.h"

#include "sketch/ZpBrush.h"

#include <gtest/gtest.h>

namespace {

class BrushTest : public ::testing::Test
{
protected:
    BrushTest() { scene.meshes.push_back(laserSheet(-0.5f, 0.5f, -0.5f, 0.5f, 4, 4)); }
    ZpLaserFakeScene scene;
    ZpBrush brush{nullptr, &scene, nullptr};
};

} // namespace

TEST_F(BrushTest, CalcFindsTheCentreAndWorldRadii)
{
    EXPECT_FALSE(brush.isValid());
    EXPECT_EQ(brush.startPos, QPoint(-1, -1));
    brush.setScreenRadius(20, 10);
    // Window (120, 90) from the top is world (0.2, 0.1).
    brush.setScreenPos(120, 90);
    brush.calc();
    ASSERT_TRUE(brush.isValid());
    EXPECT_NEAR(brush.getPos().x, 0.2f, 1e-5f);
    EXPECT_NEAR(brush.getPos().y, 0.1f, 1e-5f);
    EXPECT_NEAR(brush.getRadius(), 0.2f, 1e-5f);
    EXPECT_NEAR(brush.getFalloffRadius(), 0.3f, 1e-5f);

    // Off the sheet: invalid, the centre and radii stay.
    const Vec3 before = brush.getPos();
    brush.setScreenPos(190, 90);
    brush.calc();
    EXPECT_FALSE(brush.isValid());
    EXPECT_EQ(brush.getPos(), before);
    EXPECT_EQ(brush.getLastPos(), before);
    EXPECT_NEAR(brush.getRadius(), 0.2f, 1e-5f);
}

// A reference turned inside out under the brush: the near sheet faces away from the eye, the far one towards
// it. With back-face culling the view shows the far sheet, and the brush lands there; without, on the near.
TEST(BrushCulling, TheBrushLandsOnTheSurfaceTheViewShows)
{
    ZpLaserFakeScene scene;
    ZpLaserFakeMesh nearSheet = laserSheet(-0.5f, 0.5f, -0.5f, 0.5f, 4, 4, 0.f);
    nearSheet.F.col(1).swap(nearSheet.F.col(2));
    scene.meshes.push_back(nearSheet);
    scene.meshes.push_back(laserSheet(-0.5f, 0.5f, -0.5f, 0.5f, 4, 4, -1.f));
    struct Case
    {
        bool culls;
        float z;
    };
    for (const Case& c : {Case{true, -1.f}, Case{false, 0.f}}) {
        SCOPED_TRACE(c.culls);
        scene.viewCulls = c.culls;
        ZpBrush brush{nullptr, &scene, nullptr};
        brush.setScreenRadius(20, 10);
        brush.setScreenPos(120, 90);
        brush.calc();
        ASSERT_TRUE(brush.isValid());
        EXPECT_NEAR(brush.getPos().z, c.z, 1e-5f);
    }
}

TEST_F(BrushTest, WeightsInsideOnAndBeyondTheCircles)
{
    brush.radius = 0.2f;
    brush.falloffRadius = 0.3f;
    struct Case
    {
        float d;
        float weight;
        bool inFalloff;
        bool inRadius;
    };
    const Case cases[] = {{0.f, 1.f, true, true},       {0.2f, 1.f, true, true},   {0.25f, 0.55f, true, false},
                          {0.3f, 0.f, true, false},     {0.31f, 0.f, false, false}, {2.f, 0.f, false, false}};
    for (const Case& c : cases) {
        const Vec3 p(c.d, 0, 0);
        float w = -1.f;
        EXPECT_EQ(brush.inFalloff(p, w), c.inFalloff) << c.d;
        EXPECT_NEAR(w, c.weight, 1e-5f) << c.d;
        EXPECT_NEAR(brush.value(p), c.weight, 1e-5f) << c.d;
        EXPECT_EQ(brush.inRadius(p), c.inRadius) << c.d;
    }
    // About a mirrored centre instead.
    Vec3 mirror(-1, 0, 0);
    EXPECT_EQ(brush.value(Vec3(-1.1f, 0, 0), &mirror), 1.f);
    EXPECT_EQ(brush.value(Vec3(0, 0, 0), &mirror), 0.f);

    // No falloff ring: nothing outside the inner circle weighs anything.
    brush.setScreenRadius(20, 0);
    brush.setScreenPos(100, 100);
    brush.calc();
    ASSERT_TRUE(brush.isValid());
    EXPECT_EQ(brush.getRadius(), brush.getFalloffRadius());
    EXPECT_EQ(brush.value(Vec3(0.201f, 0, 0)), 0.f);
    EXPECT_EQ(brush.value(Vec3(0.19f, 0, 0)), 1.f);
}

TEST_F(BrushTest, DragOffsetsAndMoves)
{
    EXPECT_EQ(brush.getScreenOffsetX(250), 0);
    EXPECT_EQ(brush.getScreenOffset(250, 30), 0);
    brush.setStartPos(200, 10);
    EXPECT_EQ(brush.getScreenOffsetX(250), 50);
    EXPECT_EQ(brush.getScreenOffsetY(30), 20);
    EXPECT_EQ(brush.getScreenOffset(250, 30), 50);

    brush.setScreenPos(5, 6);
    EXPECT_TRUE(brush.brushMoved());
    brush.setScreenPos(5, 6);
    EXPECT_FALSE(brush.brushMoved());
    brush.setScreenPos(5, 7);
    EXPECT_TRUE(brush.brushMoved());

    brush.setScreenRadius(30, 12);
    brush.setStartScreenRadius();
    EXPECT_EQ(brush.startScreenRadius, 30);
    EXPECT_EQ(brush.startScreenFalloff, 12);
}

TEST(BrushGauge, StrengthArcs)
{
    struct Case
    {
        float strength;
        int split;
        int strengthFirst, strengthLast, strengthCount;
        int restFirst, restLast, restCount;
    };
    const Case cases[] = {
        {1.f, 0, 0, 180, 46, 0, 0, 1},
        {0.f, 180, 180, 180, 1, 0, 180, 46},
        {0.5f, 90, 90, 180, 24, 0, 90, 24},
    };
    for (const Case& c : cases) {
        const int split = ZpBrush::strengthSplit(c.strength);
        EXPECT_EQ(split, c.split);
        const QVector<int> strong = ZpBrush::archAngles(180, split, 4);
        const QVector<int> rest = ZpBrush::archAngles(split, 0, 4);
        EXPECT_EQ(strong.first(), c.strengthFirst);
        EXPECT_EQ(strong.last(), c.strengthLast);
        EXPECT_EQ(strong.size(), c.strengthCount) << c.strength;
        EXPECT_EQ(rest.first(), c.restFirst);
        EXPECT_EQ(rest.last(), c.restLast);
        EXPECT_EQ(rest.size(), c.restCount) << c.strength;
    }
    // A step that does not advance still ends.
    EXPECT_EQ(ZpBrush::archAngles(0, 90, 0), QVector<int>({90}));
}
