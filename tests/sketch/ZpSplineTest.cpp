// Natural cubic splines: values inside segments, the ends, straight pieces and re-use after clear.
#include "sketch/ZpSpline.h"

#include <gtest/gtest.h>

// Checks the 2D and 3D splines by feeding control points, building the per-axis cubics with
// calcSpline, and then sampling with getPoint. Cubics reflect the points present at the last
// calcSpline, so it runs after the points are added and before sampling.
TEST(Spline, TwoDimensionalValues)
{
    struct Case { std::vector<Vec2> points; float t; Vec2 expected; };
    // The parameter t spans the whole curve: with three points, 0.25 over two segments is segment
    // 0 at u = 0.5, and 0.5 is the middle point.
    const Case cases[] = {
        {{Vec2(0, 0), Vec2(1, 1)}, 0.5f, Vec2(0.5f, 0.5f)},
        // Segment 0 of 0, 1, 0 is 1.5u - 0.5u^3: 0.6875 at u = 0.5.
        {{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)}, 0.25f, Vec2(0.5f, 0.6875f)},
        {{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)}, 1.f, Vec2(2, 0)},
        {{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)}, 0.f, Vec2(0, 0)},
        {{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)}, 0.5f, Vec2(1, 1)},
        {{Vec2(3, 1), Vec2(-1, 4), Vec2(2, 2), Vec2(7, 0)}, 1.f, Vec2(7, 0)},
    };
    for (const Case& c : cases) {
        ZpSpline2D spline;
        for (const Vec2& p : c.points)
            spline.addPoint(p);
        spline.calcSpline();
        ASSERT_EQ(spline.xCubics.size(), c.points.size() - 1);
        const Vec2 p = spline.getPoint(c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.t;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.t;
    }

    // Two control points make a straight segment.
    ZpSpline2D straight;
    straight.addPoint(Vec2(0, 0));
    straight.addPoint(Vec2(4, 2));
    straight.calcSpline();
    // With zero second derivative at both ends, a lone segment has no square or cubic term.
    EXPECT_EQ(straight.xCubics[0].c, 0.f);
    EXPECT_EQ(straight.xCubics[0].d, 0.f);
}

TEST(Spline, ThreeDimensionsClearAndTooFewPoints)
{
    ZpSpline3D spline;
    // One point makes no segment, so getPoint returns a default vector.
    spline.addPoint(Vec3(0, 0, 0));
    spline.calcSpline();
    EXPECT_TRUE(spline.xCubics.empty());
    EXPECT_EQ(spline.getPoint(0.5f), Vec3());

    // The earlier point is still held, so these three extend it to three segments.
    for (const Vec3& p : {Vec3(0, 0, 5), Vec3(1, 1, 5), Vec3(2, 0, 5)})
        spline.addPoint(p);
    spline.calcSpline();
    EXPECT_EQ(spline.zCubics.size(), 3u); // four control points
    spline.clear();
    EXPECT_TRUE(spline.points.empty());
    EXPECT_TRUE(spline.yCubics.empty());

    spline.addPoint(Vec3(0, 0, 0));
    spline.addPoint(Vec3(1, 2, 3));
    spline.calcSpline();
    const Vec3 middle = spline.getPoint(0.5f);
    EXPECT_NEAR(middle.x, 0.5f, 1e-6f);
    EXPECT_NEAR(middle.y, 1.f, 1e-6f);
    EXPECT_NEAR(middle.z, 1.5f, 1e-6f);
    EXPECT_EQ(spline.getPoint(1.f), Vec3(1, 2, 3));
}
