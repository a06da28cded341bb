// The vector and geometry functions against hand-computed values, including zero vectors, zero-length
// segments and the boundary cases of the ray, plane, segment and triangle tests.
#include "geometry/ZpGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute and applies to each component, so large coordinates need a wider one:
// near 1000 neighbouring floats are already about 6e-5 apart. A NaN component fails the check.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(Geometry, NormalizeKeepsZeroAndScalesTheRest)
{
    struct Case { Vec3 in, out; };
    // The last two rows need more than a plain float sum of squares: 1e-30 squared underflows to 0
    // and 3e30 squared overflows to infinity, yet both must come out with unit length. The null
    // vector must come back as it is, without a division by zero.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, -2}, {0, 0, -1}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{1e-30f, 0, 0}, {1, 0, 0}},
        {{3e30f, 0, 3e30f}, {0.70710678f, 0, 0.70710678f}},
    };
    for (const Case& c : cases) {
        const Vec3 byValue = normalize(c.in);
        EXPECT_FALSE(std::isnan(byValue.x));
        expectNear(byValue, c.out);
        // The pointer overload and the one on three separate floats must agree with the by-value
        // form, so each gets a fresh copy of the input.
        Vec3 inPlace = c.in;
        normalize(&inPlace);
        expectNear(inPlace, c.out);
        float x = c.in.x, y = c.in.y, z = c.in.z;
        normalize(&x, &y, &z);
        expectNear(Vec3(x, y, z), c.out);
    }
}

TEST(Geometry, RotationTurnsClockwiseAboutAnAxisFacingTheViewer)
{
    struct Case { Vec3 v, axis; float degrees; Vec3 expected; };
    // Positive angles turn against the right-hand rule: x about +z by 90 degrees gives -y, where
    // the right-hand rule would give +y. The last row lies along its axis and so doesn't move at
    // any angle.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, 90, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, 90, {0, 0, -1}},
        {{1, 2, 3}, {0, 1, 0}, 0, {1, 2, 3}},
        {{1, 2, 3}, {0, 0, 1}, 360, {1, 2, 3}},
        {{0, 0, 5}, {0, 0, 1}, 47, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        expectNear(rotate(c.v, c.axis, c.degrees), c.expected);
        // The same turn given in radians; 90 degrees becomes about 1.5708.
        expectNear(radRotate(c.v, c.axis, c.degrees * kPi / 180.f), c.expected);
    }
}

TEST(Geometry, AnglesAreSignedByTheNormalAndSafeAtTheLimits)
{
    // The normal only chooses the sign: from x to y is +90 degrees about +z and -90 about -z. This
    // sign is the reverse of the one rotate() uses, so turning the first vector onto the second
    // with rotate() takes the negated angle.
    EXPECT_NEAR(getAngle(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)), kPi / 2, 1e-6f);
    EXPECT_NEAR(getAngle(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)), -kPi / 2, 1e-6f);
    // A dot product rounded slightly above 1 must not give NaN.
    const Vec3 v(0.1f, 0.7f, 0.3f);
    EXPECT_EQ(getAngle(v, v), 0.f);
    // With parallel vectors the normal has no turn to give a sign to, and the result must still be
    // exactly zero.
    EXPECT_EQ(getAngle(v, v, Vec3(0, 0, 1)), 0.f);
    // The lengths differ, 1 and 2, so the angle must not depend on them.
    EXPECT_NEAR(getAngle(Vec3(1, 0, 0), Vec3(-2, 0, 0)), kPi, 1e-6f);
    EXPECT_NEAR(getAngle(Vec3(1, 0, 0), Vec3(1, 1, 0)), kPi / 4, 1e-6f);
    // An angle with a null vector has no meaning; the test asks only that it isn't NaN and leaves
    // the value open.
    EXPECT_FALSE(std::isnan(getAngle(Vec3(), Vec3(1, 0, 0))));
    // The unit-vector angle clamps a cosine that rounding pushed past +-1.
    const Vec3 u = normalize(Vec3(0.1f, 0.7f, 0.3f));
    // The scaled vector gives a cosine near 1.0001, and near -1.0001 against -u. An arc cosine of
    // either would be NaN without the clamp.
    EXPECT_EQ(fastGetAngle(u * 1.0001f, u), 0.f);
    EXPECT_NEAR(fastGetAngle(u * 1.0001f, -u), kPi, 1e-6f);
    EXPECT_NEAR(fastGetAngle(Vec3(1, 0, 0), Vec3(0, 1, 0)), kPi / 2, 1e-6f);
}

TEST(Geometry, LengthsDistancesAndBlends)
{
    // 4 + 9 + 36 = 49, whose root is 7. The two 3D distances below use points that differ by the
    // same (2, 3, 6).
    EXPECT_FLOAT_EQ(len(Vec3(2, 3, 6)), 7.f);
    EXPECT_FLOAT_EQ(squareLen(Vec3(2, 3, 6)), 49.f);
    EXPECT_FLOAT_EQ(distance(Vec3(1, 1, 1), Vec3(3, 4, 7)), 7.f);
    EXPECT_FLOAT_EQ(squareDistance(Vec3(1, 1, 1), Vec3(3, 4, 7)), 49.f);
    EXPECT_FLOAT_EQ(distance(Vec2(1, 1), Vec2(4, 5)), 5.f);
    // The weight belongs to the first argument: x is 0.25 * 10 = 2.5 and y is 0.75 * 10 = 7.5. The
    // scalar form follows the same rule: 0.25 * 10 + 0.75 * 2 = 4.
    expectNear(blend(Vec3(10, 0, 0), Vec3(0, 10, 0), 0.25f), Vec3(2.5f, 7.5f, 0));
    EXPECT_FLOAT_EQ(blend(10.f, 2.f, 0.25f), 4.f);
    // Each result component is the dot product of the vector with one axis: (4, 5, 6) along y is
    // 5, along z 6, along x 4. The opposite conversion, adding up the axes weighted by 4, 5 and 6,
    // would give (6, 4, 5).
    expectNear(changeBasis(Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(4, 5, 6)), Vec3(5, 6, 4));
    // A positive dot product, here 1, counts as a back face. A dot product of zero, the edge-on
    // case, doesn't.
    EXPECT_TRUE(isBackFace(Vec3(0, 0, 1), Vec3(0, 1, 1)));
    EXPECT_FALSE(isBackFace(Vec3(0, 0, 1), Vec3(0, 1, 0)));
}

TEST(Geometry, TriangleNormalAndPlaneProjections)
{
    // The cross product is only (0, 0, 0.3), so this also shows that the result is scaled to unit
    // length.
    expectNear(triangleNormal(Vec3(0, 0, 5), Vec3(3, 0, 5), Vec3(0, 0.1f, 5)), Vec3(0, 0, 1));
    // Two equal corners span no area, and the answer is the null vector rather than NaN.
    expectNear(triangleNormal(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(2, 0, 0)), Vec3());
    // The part along the normal is taken away: (1, 0, 1) - 1 * (0, 0, 1). In the next check
    // nothing else is left, so the result is null.
    expectNear(projectVectorOnPlane(Vec3(1, 0, 1), Vec3(0, 0, 1)), Vec3(1, 0, 0));
    expectNear(projectVectorOnPlane(Vec3(0, 0, 3), Vec3(0, 0, 1)), Vec3());

    struct Case { Vec3 p, planePoint, n, expected; float d; };
    // d is signed, positive on the side the normal points to: 5 - 2 = 3 and -1 - 2 = -3. With the
    // normal (0, 0, 2) it is 3 * 2 / (2 * 2) = 1.5, and 1.5 times that normal is again the step of
    // 3 back to the plane.
    const Case cases[] = {
        {{1, 2, 5}, {0, 0, 2}, {0, 0, 1}, {1, 2, 2}, 3},
        {{1, 2, -1}, {0, 0, 2}, {0, 0, 1}, {1, 2, 2}, -3},
        // Non-unit normal: still the orthogonal projection; d is in units of the normal's length.
        {{1, 2, 5}, {0, 0, 2}, {0, 0, 2}, {1, 2, 2}, 1.5f},
        // A null normal leaves the point where it is.
        {{1, 2, 5}, {0, 0, 2}, {0, 0, 0}, {1, 2, 5}, 0},
    };
    for (const Case& c : cases) {
        // A start value no row expects, so the null normal row proves that d is set to 0 and not
        // just left alone.
        float d = 99.f;
        expectNear(projectPointOnPlane(c.p, c.planePoint, c.n, d), c.expected);
        EXPECT_FLOAT_EQ(d, c.d);
    }
}

TEST(Geometry, ClosestPosTakesTheLowestIndexOnTiesAndRefusesAnEmptyList)
{
    const std::vector<Vec3> points = {{5, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 3, 0}};
    float d = -1.f;
    // Points 1 and 2 are both at distance 1 from the origin; the lower index wins.
    EXPECT_EQ(closestPos(Vec3(), points, d), 1);
    EXPECT_FLOAT_EQ(d, 1.f);
    EXPECT_EQ(closestPos(Vec3(0, 4, 0), points, d), 3);
    EXPECT_FLOAT_EQ(d, 1.f);
    // For an empty list the index is -1 and d keeps its old value, so a caller must check the
    // index before using d.
    d = 7.f;
    EXPECT_EQ(closestPos(Vec3(), {}, d), -1);
    EXPECT_EQ(d, 7.f);
}

TEST(Geometry, InSegmentJudgesOnXThenOnY)
{
    struct Case { Vec3 p; ZpSegment s; bool expected; };
    // Where the ends differ in x, only x is compared, so (2, 99, 99) counts as inside; where they
    // share x, only y is. z is never judged, as the last row shows. The answer is therefore useful
    // only for a point already known to be on the segment's line. The ends count as inside and may
    // come in either order.
    const Case cases[] = {
        {{2, 99, 99}, {{1, 0, 0}, {3, 0, 0}}, true},
        {{3, 0, 0}, {{3, 0, 0}, {1, 0, 0}}, true},
        {{4, 0, 0}, {{1, 0, 0}, {3, 0, 0}}, false},
        {{1, 2, 0}, {{1, 0, 0}, {1, 5, 0}}, true},
        {{1, 6, 0}, {{1, 5, 0}, {1, 0, 0}}, false},
        {{1, 0, 100}, {{1, 0, 0}, {1, 0, 5}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inSegment(c.p, c.s), c.expected);
}

TEST(Geometry, RayTriangleTestsHitEdgesMissEdgeOnAndCullBackFaces)
{
    const Vec3 k0(0, 0, 0), k1(1, 0, 0), k2(0, 1, 0); // normal +z
    struct Case { ZpRay ray; bool twoSided, culled; float t, u, v; };
    // u is the weight of k1 and v that of k2; a hit needs both to be at least 0 and their sum at
    // most 1. (0.5, 0.5) lies just on the slanted edge and hits, while (0.6, 0.6) sums to 1.2 and
    // misses. The second row meets the triangle from behind, which only the culling version
    // refuses. In the last two rows the plane is at distance 2: a ray range ending at 1.5 stops
    // short, and one ending at 2 still reaches it.
    const Case cases[] = {
        {ZpRay(Vec3(0.25f, 0.25f, 2), Vec3(0, 0, -1)), true, true, 2, 0.25f, 0.25f},
        {ZpRay(Vec3(0.25f, 0.25f, -2), Vec3(0, 0, 1)), true, false, 2, 0.25f, 0.25f},
        {ZpRay(Vec3(0, 0.5f, 1), Vec3(0, 0, -1)), true, true, 1, 0, 0.5f},
        {ZpRay(Vec3(0.5f, 0.5f, 1), Vec3(0, 0, -1)), true, true, 1, 0.5f, 0.5f},
        {ZpRay(Vec3(0.6f, 0.6f, 1), Vec3(0, 0, -1)), false, false, 0, 0, 0},
        {ZpRay(Vec3(-1, 0.2f, 0), Vec3(1, 0, 0)), false, false, 0, 0, 0},
        {ZpRay(Vec3(0.25f, 0.25f, 2), Vec3(0, 0, -1), 0, 1.5f), false, false, 0, 0, 0},
        {ZpRay(Vec3(0.25f, 0.25f, 2), Vec3(0, 0, -1), 0, 2), true, true, 2, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        // Values no hit can give, so that a miss can be seen to leave t untouched.
        float t = -7, u = -7, v = -7;
        EXPECT_EQ(intersectRayTriangle(c.ray, k0, k1, k2, t, u, v), c.twoSided);
        if (c.twoSided) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_FLOAT_EQ(u, c.u);
            EXPECT_FLOAT_EQ(v, c.v);
        } else {
            EXPECT_EQ(t, -7.f);
        }
        // Reset first, or the culling version could pass on the results of the call before.
        t = u = v = -7;
        EXPECT_EQ(intersectRayTriangleCull(c.ray, k0, k1, k2, t, u, v), c.culled);
        if (c.culled) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_FLOAT_EQ(u, c.u);
            EXPECT_FLOAT_EQ(v, c.v);
        }
    }
}

TEST(Geometry, RayPlaneCrossingsInBothForms)
{
    struct Case { Vec3 o, d; float t; bool hit; };
    // The plane is z = 2. t counts lengths of d, so a direction of length 2 covers the gap of 3 at
    // t = 1.5. A crossing behind the origin is still a hit, with a negative t.
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, -1}, 3, true},
        {{0, 0, 5}, {0, 0, 1}, -3, true},
        {{0, 0, 5}, {0, 0, -2}, 1.5f, true},
        {{0, 0, 5}, {1, 0, 0}, -1, false},
    };
    const Vec3 planePoint(7, 7, 2), n(0, 0, 1);
    for (const Case& c : cases) {
        // This form returns -1 for a parallel ray, which is also a possible t for a crossing
        // behind the origin. The form returning a bool tells the two apart.
        EXPECT_FLOAT_EQ(intersectRayPlane(c.o, c.d, planePoint, n), c.t);
        float t = 0;
        Vec3 hit(9, 9, 9);
        EXPECT_EQ(intersectRayPlane(c.o, c.d, planePoint, n, t, hit), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_FLOAT_EQ(hit.z, 2.f);
        } else {
            // On a miss t has still been overwritten while the hit point has not, so neither
            // should be used after false.
            EXPECT_FLOAT_EQ(t, -2.f); // -(n . planePoint)
            expectNear(hit, Vec3(9, 9, 9));
        }
    }
}

TEST(Geometry, SegmentPlaneCrossingMeasuresTheDistanceFromTheFirstEnd)
{
    struct Case { Vec3 a, b; bool hit; float t; };
    // t is a length and not a fraction: from z = -1 to the plane z = 0 is 1, although that is only
    // a quarter of the segment. Either end lying on the plane is a hit, but a zero-length segment
    // is none even when it lies in the plane.
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, 3}, true, 1},
        {{0, 0, 0}, {0, 0, 3}, true, 0},  // an end on the plane
        {{0, 0, -4}, {0, 0, 0}, true, 4}, // the other end on the plane
        {{0, 0, 1}, {0, 0, 3}, false, 0},
        {{0, 0, 0}, {0, 0, 0}, false, 0}, // zero length
        {{0, 0, 1}, {5, 0, 1}, false, 0}, // parallel
    };
    for (const Case& c : cases) {
        float t = -9;
        Vec3 hit;
        EXPECT_EQ(intersectSegmentPlane(c.a, c.b, Vec3(), Vec3(0, 0, 1), t, hit), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_NEAR(hit.z, 0.f, 1e-6f);
        }
    }
}

TEST(Geometry, TrianglePlaneCutsOnlyCrossingTriangles)
{
    struct Case { Vec3 a, b, c; bool cut; };
    // A corner on the plane with the others on one side counts as cut, but a triangle lying wholly
    // in the plane doesn't. Code that uses the cut must expect it to be a single point.
    const Case cases[] = {
        {{0, 0, -1}, {1, 0, 1}, {0, 1, 1}, true},
        {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, false},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false}, // lying in the plane
        {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}, false}, // parallel
        {{0, 0, 0}, {1, 0, 2}, {0, 1, 2}, true},  // touching with a corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(intersectTrianglePlane(c.a, c.b, c.c, Vec3(), Vec3(0, 0, 1)), c.cut);
}

TEST(Geometry, PointSegmentDistancesIncludingZeroLength)
{
    struct Case { Vec3 p, a, b; bool inside; float d; Vec3 closest; };
    // The flag tells whether the foot of the perpendicular falls between the ends. Outside,
    // distance and point refer to the nearer end: (-3, 4, 0) is 5 from a. A zero-length segment
    // counts as inside.
    const Case cases[] = {
        {{1, 2, 0}, {0, 0, 0}, {4, 0, 0}, true, 2, {1, 0, 0}},
        {{6, 0, 0}, {0, 0, 0}, {4, 0, 0}, false, 2, {4, 0, 0}},  // beyond b
        {{-3, 4, 0}, {0, 0, 0}, {4, 0, 0}, false, 5, {0, 0, 0}}, // before a
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, true, 5, {0, 0, 0}},   // zero-length segment
    };
    for (const Case& c : cases) {
        float d = -1;
        Vec3 closest;
        EXPECT_EQ(distancePointSegment(c.p, c.a, c.b, d, &closest), c.inside);
        EXPECT_FLOAT_EQ(d, c.d);
        expectNear(closest, c.closest);
        float d2 = -1;
        Vec3 closest2(9, 9, 9);
        // Unlike distancePointSegment, the squared version leaves both outputs alone when the foot
        // is outside the segment, so its caller must check the result first.
        EXPECT_EQ(squareDistancePointSegment(c.p, c.a, c.b, d2, &closest2), c.inside);
        if (c.inside) {
            EXPECT_FLOAT_EQ(d2, c.d * c.d);
            expectNear(closest2, c.closest);
        } else {
            EXPECT_EQ(d2, -1.f);
            expectNear(closest2, Vec3(9, 9, 9));
        }
        // The point is clamped to the ends: for (6, 0, 0) the answer is b and not the point
        // itself. Note that the point comes last in the arguments here.
        expectNear(closestPointOnLine(c.a, c.b, c.p), c.closest);
    }
}

TEST(Geometry, ClosestPointOnTriangleByRegion)
{
    const Vec3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case { Vec3 p, expected; };
    // For (3, 3, -2) the edge b-c is the line x + y = 4. The sum is 2 too large, so 1 comes off
    // each coordinate, giving (2, 2, 0). The last row is close to corner b, but its foot at x =
    // 3.5 is still on edge a-b, so the corner must not be chosen.
    const Case cases[] = {
        {{1, 1, 3}, {1, 1, 0}},      // above the interior
        {{-1, -2, 1}, {0, 0, 0}},    // beyond corner a
        {{6, -1, 0}, {4, 0, 0}},     // beyond corner b
        {{-1, 6, 0}, {0, 4, 0}},     // beyond corner c
        {{2, -3, 1}, {2, 0, 0}},     // beyond edge a-b
        {{-2, 1, 0}, {0, 1, 0}},     // beyond edge c-a
        {{3, 3, -2}, {2, 2, 0}},     // beyond edge b-c
        {{3.5f, -1, 0}, {3.5f, 0, 0}},
    };
    for (const Case& k : cases)
        expectNear(closestPointOnTriangle(a, b, c, k.p), k.expected);

    // Degenerate triangles (a segment, a point) give the nearest point of what is left, never NaN.
    expectNear(closestPointOnTriangle(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(4, 0, 0), Vec3(1, 3, 0)), Vec3(1, 0, 0));
    expectNear(closestPointOnTriangle(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(5, 5, 5)), Vec3(1, 1, 1));
}

TEST(Geometry, SegmentToSegmentDistances)
{
    struct Case { Vec3 p0, p1, q0, q1; float d2; Vec3 closest; };
    // The closest point is the one on the first segment. Parallel segments have many equally near
    // pairs, and the start of the first segment is expected. In the fourth row the gap from (2, 0,
    // 0) to (3, 1, 0) gives 1 + 1 = 2.
    const Case cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 1, {1, 0, 0}},  // skew, crossing above
        {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, 1, {0, 0, 0}},   // parallel
        {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0}, 4, {2, 0, 0}},   // collinear apart
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 1, 0}, 2, {2, 0, 0}},   // second is a point past the end
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {1, 3, 0}, 9, {1, 0, 0}},   // second is a point above the middle
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, {1, 1, 1}},   // both points
        {{1, 2, 0}, {1, 2, 0}, {0, 0, 0}, {4, 0, 0}, 4, {1, 2, 0}},   // first is a point
    };
    for (const Case& c : cases) {
        Vec3 closest;
        EXPECT_NEAR(squareDistanceSegmentToSegment(c.p0, c.p1, c.q0, c.q1, closest), c.d2, 1e-5f);
        expectNear(closest, c.closest);
        float d2 = -1;
        // The limit is a plain distance while the result is squared, hence 1.5 * 1.5 = 2.25. Rows
        // with 0, 1 or 2 count as touching, those with 4 or 9 don't.
        EXPECT_EQ(segmentSegmentIntersect3D(c.p0, c.p1, c.q0, c.q1, closest, 1.5f, d2), 2.25f > c.d2);
        // The squared distance is delivered even when the answer is false.
        EXPECT_NEAR(d2, c.d2, 1e-5f);
    }
}

TEST(Geometry, SegmentSegmentIntersection2D)
{
    struct Case { Vec3 a, b, c, d; int result; Vec2 out; };
    // The result is 0 for no contact, 1 for a single point and 2 for a shared stretch. In the two
    // overlap rows the stretch runs from x = 2 to x = 4, and the point given is the end met first
    // when going from c to d: 2, then 4 with the second segment reversed. In the last row the
    // lines meet at (3, 3), beyond the end (1, 1) of the first segment.
    const Case cases[] = {
        {{0, 0, 7}, {2, 2, 7}, {0, 2, 7}, {2, 0, 7}, 1, {1, 1}},   // crossing
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0, {}},       // parallel apart
        {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {6, 0, 0}, 2, {2, 0}},   // overlapping collinear
        {{0, 0, 0}, {4, 0, 0}, {6, 0, 0}, {2, 0, 0}, 2, {4, 0}},   // the same, second reversed
        {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {5, 0, 0}, 1, {2, 0}},   // collinear touching at one end
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {0, 0}},   // two identical points
        {{0, 0, 0}, {0, 0, 0}, {0, 5, 0}, {0, 5, 0}, 0, {}},       // two different points
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 1, {1, 0}},   // point on the second segment
        {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}, {3, 4, 0}, 0, {}},       // the lines cross outside
    };
    for (const Case& c : cases) {
        // Only x and y of the output are written; the 42 must survive in every row, whatever the z
        // of the inputs.
        Vec3 out(-5, -5, 42);
        EXPECT_EQ(segmentSegmentIntersect2D(c.a, c.b, c.c, c.d, out), c.result);
        EXPECT_EQ(out.z, 42.f);
        if (c.result) {
            EXPECT_FLOAT_EQ(out.x, c.out.x);
            EXPECT_FLOAT_EQ(out.y, c.out.y);
        }
    }
}

TEST(Geometry, LineLineIntersection2D)
{
    struct Case { Vec2 p1, p2, p3, p4; bool overlapFlag, result, writesOut; Vec2 out; };
    // Crossing lines are treated as endless: y = x and x = 5 meet at (5, 5), outside both
    // segments. With the flag set, collinear segments that overlap also give true, but no point is
    // written, so true alone doesn't promise a valid output.
    const Case cases[] = {
        {{0, 0}, {1, 1}, {5, 0}, {5, 1}, false, true, true, {5, 5}}, // segments far apart, lines cross
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, true, false, false, {}},    // parallel
        {{0, 0}, {2, 0}, {1, 0}, {5, 0}, true, true, false, {}},     // collinear overlapping
        {{0, 0}, {2, 0}, {1, 0}, {5, 0}, false, false, false, {}},   // the same without the flag
        {{0, 0}, {1, 0}, {3, 0}, {5, 0}, true, false, false, {}},    // collinear apart
    };
    for (const Case& c : cases) {
        // Shows which rows leave the output untouched.
        Vec2 out(-9, -9);
        EXPECT_EQ(lineLineIntersect2D(c.p1, c.p2, c.p3, c.p4, out, c.overlapFlag), c.result);
        const Vec2 expected = c.writesOut ? c.out : Vec2(-9, -9);
        EXPECT_FLOAT_EQ(out.x, expected.x);
        EXPECT_FLOAT_EQ(out.y, expected.y);
    }
}

TEST(Geometry, CircleCrossingsAreOrderedTowardsTheFirstAxis)
{
    // A circle of radius 1 in the xz plane around the origin crosses the plane z = 0 at x = +1 and x = -1.
    const Vec3 centre(0, 0, 0), a(1, 0, 0), b(0, 0, 1);
    // Large enough to hold both crossings; the smaller triangle further down holds just one.
    const Vec3 bigP0(-5, -5, 0), bigP1(15, -5, 0), bigP2(-5, 15, 0);
    bool in1, in2;
    Vec3 q1, q2;
    // Three values per crossing: f[0] and f[3] are the angles from axis a towards b, and f[1] and
    // f[2] are the weights of the first crossing along the two triangle edges.
    float f[6];
    const float r = intersectCircleTriangle(centre, a, b, 1.f, bigP0, bigP1, bigP2, in1, in2, q1, q2, f[0], f[1],
                                            f[2], f[3], f[4], f[5], false);
    EXPECT_TRUE(in1);
    EXPECT_TRUE(in2);
    expectNear(q1, Vec3(1, 0, 0));
    expectNear(q2, Vec3(-1, 0, 0));
    EXPECT_NEAR(f[0], 0.f, 1e-6f);
    EXPECT_NEAR(f[3], kPi, 1e-5f);
    // The return value is the angle of the first crossing that lies on the triangle, 0 here and pi
    // when only the one behind does.
    EXPECT_NEAR(r, 0.f, 1e-6f);
    // The weights place the crossing on the triangle.
    expectNear(bigP0 + f[1] * (bigP1 - bigP0) + f[2] * (bigP2 - bigP0), q1);

    // Only the crossing behind lies on a small triangle around (-1, 0, 0).
    const float behind = intersectCircleTriangle(centre, a, b, 1.f, Vec3(-1.5f, -1, 0), Vec3(-0.5f, -1, 0),
                                                 Vec3(-1, 1, 0), in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4],
                                                 f[5], false);
    // The slots are fixed: the crossing behind stays the second one even when the first misses the
    // triangle.
    EXPECT_FALSE(in1);
    EXPECT_TRUE(in2);
    EXPECT_NEAR(behind, kPi, 1e-5f);

    // A plane the circle does not reach, and a degenerate triangle, give nothing.
    EXPECT_TRUE(std::isinf(intersectCircleTriangle(centre, a, b, 1.f, Vec3(-5, -5, 2), Vec3(5, -5, 2), Vec3(-5, 5, 2),
                                                   in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4], f[5], false)));
    // The call before left in2 true, so this proves that the flags are cleared when the plane is
    // out of reach.
    EXPECT_FALSE(in1 || in2);
    // The three corners are on one line, so they define no plane. Infinity stands for no crossing,
    // which lets a caller looking for the smallest angle compare results directly.
    EXPECT_TRUE(std::isinf(intersectCircleTriangle(centre, a, b, 1.f, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0),
                                                   in1, in2, q1, q2, f[0], f[1], f[2], f[3], f[4], f[5], false)));
}
