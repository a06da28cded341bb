// Hand-checked cases for the geometry functions the spatial queries are built on.
#include "common/ZpGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

// One query point per region (the face, three corners, three edges), plus a point already on the
// triangle, which must come back unchanged.
TEST(ZpGeometry, ClosestPointOnTriangleCoversEveryRegion)
{
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case
    {
        const char* region;
        Vec3 p;
        Vec3 expected;
    };
    // Beyond bc, (2, 2) drops onto the line x + y = 2 at (1, 1); (3, -1) lies past b along both
    // edges that meet there, so b itself is nearest.
    const Case cases[] = {
        {"above the interior", {0.5f, 0.5f, 3.f}, {0.5f, 0.5f, 0.f}},
        {"beyond corner a", {-1.f, -1.f, 1.f}, a},
        {"beyond corner b", {3.f, -1.f, 0.f}, b},
        {"beyond corner c", {-1.f, 3.f, 0.f}, c},
        {"beyond edge ab", {1.f, -2.f, 0.f}, {1.f, 0.f, 0.f}},
        {"beyond edge ca", {-2.f, 1.f, 0.f}, {0.f, 1.f, 0.f}},
        {"beyond edge bc", {2.f, 2.f, 0.f}, {1.f, 1.f, 0.f}},
        {"on the triangle", {0.25f, 1.f, 0.f}, {0.25f, 1.f, 0.f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.region);
        expectNear(closestPointOnTriangle(a, b, c, k.p), k.expected);
    }
}

TEST(ZpGeometry, SegmentPlaneCrossingIncludesTheEndsAndRejectsParallels)
{
    const Vec3 planePoint(0, 0, 1), normal(0, 0, 1);
    struct Case
    {
        const char* name;
        Vec3 a, b;
        bool crosses;
        float t;
    };
    // t is a distance along the segment, not a fraction: from z = 0 to 4 the plane z = 1 is met at
    // 1, not 0.25. The zero-length segment lies on the plane but has no direction, and counts as
    // no crossing.
    const Case cases[] = {
        {"through the middle", {0, 0, 0}, {0, 0, 4}, true, 1.f},
        {"end on the plane", {5, 0, 1}, {5, 0, 3}, true, 0.f},
        {"far end on the plane", {0, 0, 3}, {0, 0, 1}, true, 2.f},
        {"stops short", {0, 0, 2}, {0, 0, 4}, false, 0.f},
        {"parallel", {0, 0, 2}, {4, 0, 2}, false, 0.f},
        {"zero length", {0, 0, 1}, {0, 0, 1}, false, 0.f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Start values that no case expects, so an accepted crossing that leaves its outputs
        // unwritten fails below. After a miss the outputs are not checked.
        float t = -7.f;
        Vec3 point(9, 9, 9);
        EXPECT_EQ(intersectSegmentPlane(k.a, k.b, planePoint, normal, t, point), k.crosses);
        if (k.crosses) {
            EXPECT_FLOAT_EQ(t, k.t);
            EXPECT_FLOAT_EQ(point.z, 1.f);
        }
    }
}

TEST(ZpGeometry, RayTriangleTestsHonourSidesEdgesAndRange)
{
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0); // front side faces +z
    struct Case
    {
        const char* name;
        ZpRay ray;
        bool twoSided;
        bool culled;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The two flags are the answers of the two-sided and the culling test, which differ only for
    // the back hit. The point (0.5, 0.5) on the edge x + y = 1 counts as a hit; the range cases
    // meet the plane at t = 1, outside a tMax of 0.5 or a tMin of 2.
    const Case cases[] = {
        {"front hit", ZpRay({0.25f, 0.25f, 1}, {0, 0, -1}), true, true},
        {"back hit", ZpRay({0.25f, 0.25f, -1}, {0, 0, 1}), true, false},
        {"on an edge", ZpRay({0.5f, 0.5f, 1}, {0, 0, -1}), true, true},
        {"on a corner", ZpRay({0, 0, 1}, {0, 0, -1}), true, true},
        {"outside", ZpRay({0.75f, 0.75f, 1}, {0, 0, -1}), false, false},
        {"in the plane", ZpRay({-1, 0.25f, 0}, {1, 0, 0}), false, false},
        {"beyond tMax", ZpRay({0.25f, 0.25f, 1}, {0, 0, -1}, -inf, 0.5f), false, false},
        {"before tMin", ZpRay({0.25f, 0.25f, 1}, {0, 0, -1}, 2.f, inf), false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float t = 0, u = 0, v = 0;
        EXPECT_EQ(intersectRayTriangle(k.ray, a, b, c, t, u, v), k.twoSided);
        EXPECT_EQ(intersectRayTriangleCull(k.ray, a, b, c, t, u, v), k.culled);
    }
    // u and v weigh b and c: the hit is a + u * (b - a) + v * (c - a) = (0.25, 0.5, 0), with
    // unequal values so that a swap shows.
    float t = 0, u = 0, v = 0;
    ASSERT_TRUE(intersectRayTriangle(ZpRay({0.25f, 0.5f, 3}, {0, 0, -1}), a, b, c, t, u, v));
    EXPECT_FLOAT_EQ(t, 3.f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(ZpGeometry, CircleCrossingsAreOrderedTowardsTheFirstAxis)
{
    // A circle of radius 1 in the xz plane around the origin crosses the plane z = 0 at x = +1 and x = -1.
    const Vec3 centre(0, 0, 0), a(1, 0, 0), b(0, 0, 1);
    // Lies in z = 0 and is wide enough to hold both crossings. For q1 = (1, 0, 0) the weights are
    // 6 / 20 = 0.3 and 5 / 20 = 0.25.
    const Vec3 bigP0(-5, -5, 0), bigP1(15, -5, 0), bigP2(-5, 15, 0);
    bool in1, in2;
    Vec3 q1, q2;
    float f[6];
    const float r = intersectCircleTriangle(centre, a, b, 1.f, bigP0, bigP1, bigP2, in1, in2, q1, q2, f[0], f[1],
                                            f[2], f[3], f[4], f[5], false);
    EXPECT_TRUE(in1);
    EXPECT_TRUE(in2);
    expectNear(q1, Vec3(1, 0, 0));
    expectNear(q2, Vec3(-1, 0, 0));
    // Angles run from axis a: 0 at (1, 0, 0) and pi at (-1, 0, 0). The return value is the
    // smallest angle of a crossing on the triangle: 0 here, pi when only the second counts,
    // infinity when neither does.
    EXPECT_NEAR(f[0], 0.f, 1e-6f);
    EXPECT_NEAR(f[3], float(M_PI), 1e-5f);
    EXPECT_NEAR(r, 0.f, 1e-6f);
    // The weights place the crossing on the triangle.
    expectNear(bigP0 + f[1] * (bigP1 - bigP0) + f[2] * (bigP2 - bigP0), q1);

    // Only the crossing behind lies on a small triangle around (-1, 0, 0).
    const float behind = intersectCircleTriangle(centre, a, b, 1.f, Vec3(-1.5f, -1, 0), Vec3(-0.5f, -1, 0),
                                                 Vec3(-1, 1, 0), in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4],
                                                 f[5], false);
    EXPECT_FALSE(in1);
    EXPECT_TRUE(in2);
    EXPECT_NEAR(behind, float(M_PI), 1e-5f);

    // A plane the circle does not reach, and a degenerate triangle, give nothing.
    EXPECT_TRUE(std::isinf(intersectCircleTriangle(centre, a, b, 1.f, Vec3(-5, -5, 2), Vec3(5, -5, 2), Vec3(-5, 5, 2),
                                                   in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4], f[5], false)));
    // The call on the small triangle left in2 true, so this also checks that a miss clears the
    // flags.
    EXPECT_FALSE(in1 || in2);
    EXPECT_TRUE(std::isinf(intersectCircleTriangle(centre, a, b, 1.f, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0),
                                                   in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4], f[5], false)));
}

TEST(ZpGeometry, NormalizeLeavesTheZeroVectorAlone)
{
    // Dividing by the zero length would give NaN, which fails EXPECT_NEAR; a length of 2 divides
    // exactly, so a tolerance of 0 holds in both checks.
    expectNear(normalize(Vec3(0, 0, 0)), Vec3(0, 0, 0), 0.f);
    expectNear(normalize(Vec3(0, 0, -2)), Vec3(0, 0, -1), 0.f);
}
