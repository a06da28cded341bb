// Polygon normals and triangulation: winding, coverage, n - 2 triangles for any polygon wherever it lies
// in space, non-convex polygons, degenerate loops.
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The tolerance is absolute and applies to each component; the area check below passes its own,
// scaled to the size of the polygon.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Index values from first upwards. A start other than 0 makes them differ from the corner
// positions, which exposes code that mixes up the two.
std::vector<unsigned> iota(size_t n, unsigned first = 0)
{
    std::vector<unsigned> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = first + static_cast<unsigned>(k);
    return v;
}

// The corners run counter-clockwise seen from +z in a plane of constant z, so the polygon's normal
// is (0, 0, 1).
std::vector<Vec3> regularPolygon(size_t n, const Vec3& centre, float radius)
{
    std::vector<Vec3> p;
    for (size_t k = 0; k < n; ++k) {
        const float a = 2.f * 3.14159265f * static_cast<float>(k) / static_cast<float>(n);
        p.push_back(centre + Vec3(radius * std::cos(a), radius * std::sin(a), 0));
    }
    return p;
}

// Turns about the origin first and moves afterwards, so a polygon centred on the origin ends up
// centred on offset. The axis may have any length except zero, as it is normalised here.
std::vector<Vec3> transformed(const std::vector<Vec3>& points, const Vec3& axis, float degrees, const Vec3& offset)
{
    std::vector<Vec3> out;
    for (const Vec3& p : points)
        out.push_back(rotate(p, normalize(axis), degrees) + offset);
    return out;
}

// Signed area (doubled) in the x-y plane, for polygons given there.
float area2D(const std::vector<Vec3>& p)
{
    float a = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        const Vec3& q = p[k];
        const Vec3& r = p[(k + 1) % p.size()];
        // Each edge adds a cross product: (0,0), (1,0), (0,1) sums to 1, twice the area of 0.5.
        // Counter-clockwise loops are positive.
        a += q.x * r.y - r.x * q.y;
    }
    return a;
}

// Every triangle, read from third field to first, winds like the polygon; together they cover its area;
// each uses the index values given for the corners.
void expectCoveringTriangulation(const std::vector<Vec3>& points, const std::vector<unsigned>& indices,
                                 const std::vector<ZpTriangle>& triangles, const Vec3& polygonNormalVector)
{
    // The subtraction is unsigned, so at least three points must be passed. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(triangles.size(), points.size() - 2);
    Vec3 area;
    for (const ZpTriangle& t : triangles) {
        Vec3 corner[3];
        for (int k = 0; k < 3; ++k) {
            // Finds the corner position that belongs to an index value. Taking 2 - k reads the
            // triangle backwards, which restores the polygon's winding.
            size_t at = 0;
            while (at < indices.size() && indices[at] != t.v[2 - k])
                ++at;
            // A value that was never given ends the search at the list's size; stopping here keeps
            // points[at] within bounds.
            ASSERT_LT(at, indices.size());
            corner[k] = points[at];
        }
        // This vector points along the triangle's normal and is twice its area long. The check
        // below thus refuses flipped triangles as well as those with no area.
        const Vec3 triangleArea = cross(corner[1] - corner[0], corner[2] - corner[0]);
        EXPECT_GT(dot(triangleArea, polygonNormalVector), 0.f);
        area += triangleArea;
    }
    Vec3 polygonArea;
    // A fan from corner 0. The products are added as vectors, so in a non-convex polygon the parts
    // outside cancel and the sum is still right.
    for (size_t k = 0; k < points.size(); ++k)
        polygonArea += cross(points[k] - points[0], points[(k + 1) % points.size()] - points[0]);
    expectNear(area, polygonArea, 1e-3f * (1.f + len(polygonArea)));
}

} // namespace

TEST(Polygon, ATriangleComesBackReversed)
{
    std::vector<ZpTriangle> triangles;
    // The output holds the index values passed in, not corner positions, and in reverse order: 7,
    // 8, 9 becomes 9, 8, 7.
    EXPECT_TRUE(triangulatePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {7, 8, 9}, triangles));
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].v[0], 9u);
    EXPECT_EQ(triangles[0].v[1], 8u);
    EXPECT_EQ(triangles[0].v[2], 7u);
}

TEST(Polygon, FewerThanThreeCornersOrMismatchedListsGiveNothing)
{
    std::vector<ZpTriangle> triangles;
    // Input without a triangulation still returns true, so a caller has to look at the list to
    // learn whether there are triangles.
    EXPECT_TRUE(triangulatePolygon({}, {}, triangles));
    EXPECT_TRUE(triangulatePolygon({{0, 0, 0}, {1, 0, 0}}, {0, 1}, triangles));
    EXPECT_TRUE(triangulatePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2}, triangles));
    EXPECT_TRUE(triangles.empty());
}

// A convex polygon gives n - 2 triangles covering it with its winding, wherever it sits in space: centred
// on the origin, far from it, tilted, and with large index values.
TEST(Polygon, ConvexPolygonsAnywhereGiveNMinusTwoTriangles)
{
    struct Case { size_t corners; Vec3 centre; Vec3 axis; float degrees; };
    const Case cases[] = {
        {4, {0, 0, 0}, {0, 0, 1}, 0},
        {4, {1.5f, 0.5f, 5}, {0, 0, 1}, 0},
        {5, {0, 0, 0}, {0, 0, 1}, 0},
        {6, {0, 0, 0}, {1, 0, 0}, 90},
        {8, {1000, -2000, 500}, {1, 1, 0}, 37},
        {12, {0, 0, -3}, {0, 1, 1}, 120},
        {31, {0.1f, 0.2f, 0.3f}, {1, 2, 3}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.corners << " corners");
        const std::vector<Vec3> flat = regularPolygon(c.corners, Vec3(), 1.f);
        const std::vector<Vec3> points = transformed(flat, c.axis, c.degrees, c.centre);
        // Starting at 100000, the values don't fit in 16 bits, so a narrower index type on the way
        // would show.
        const std::vector<unsigned> indices = iota(c.corners, 100000);
        std::vector<ZpTriangle> triangles;
        EXPECT_TRUE(triangulatePolygon(points, indices, triangles));
        // The expected normal is the flat polygon's +z turned in the same way as its corners; the
        // offset has no effect on a direction.
        expectCoveringTriangulation(points, indices, triangles, rotate(Vec3(0, 0, 1), normalize(c.axis), c.degrees));
    }
}

TEST(Polygon, ASquareGivesTwoTrianglesSharingOneDiagonalWithTheSquaresNormal)
{
    const std::vector<Vec3> squares[] = {
        {{1, 0, 5}, {2, 0, 5}, {2, 1, 5}, {1, 1, 5}},
        {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, // centred on the origin
    };
    for (const std::vector<Vec3>& square : squares) {
        std::vector<ZpTriangle> triangles;
        triangulatePolygon(square, iota(4), triangles);
        ASSERT_EQ(triangles.size(), 2u);
        for (const ZpTriangle& t : triangles)
            expectNear(triangleNormal(square[t.v[2]], square[t.v[1]], square[t.v[0]]), Vec3(0, 0, 1));
        // Two corners shared: one diagonal.
        int shared = 0;
        // Counts equal pairs among the nine combinations of corners.
        for (unsigned a : triangles[0].v)
            for (unsigned b : triangles[1].v)
                shared += a == b;
        EXPECT_EQ(shared, 2);
    }
}

TEST(Polygon, NonConvexPolygonsAreCutInsideOnly)
{
    const std::vector<Vec3> shapes[] = {
        // an L
        {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
        // a U whose tips must not be joined across the gap
        {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}},
        // a comb with a notch reaching deep into it
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {3, 4, 0}, {3, 1, 0}, {2.5f, 4, 0}, {1.5f, 4, 0}, {1, 1, 0}, {0.5f, 4, 0},
         {0, 4, 0}},
        // a star
        {{0, -3, 0}, {1, -1, 0}, {3, 0, 0}, {1, 1, 0}, {0, 3, 0}, {-1, 1, 0}, {-3, 0, 0}, {-1, -1, 0}},
    };
    for (const std::vector<Vec3>& shape : shapes) {
        // Guards the fixtures: a shape listed clockwise would contradict the +z normal passed
        // below.
        ASSERT_GT(area2D(shape), 0.f);
        std::vector<ZpTriangle> triangles;
        triangulatePolygon(shape, iota(shape.size()), triangles);
        expectCoveringTriangulation(shape, iota(shape.size()), triangles, Vec3(0, 0, 1));
        // Triangles inside a simple polygon add up to its area exactly, each with a positive area.
        float sum = 0;
        for (const ZpTriangle& t : triangles) {
            const float a = area2D({shape[t.v[2]], shape[t.v[1]], shape[t.v[0]]});
            EXPECT_GT(a, 0.f);
            sum += a;
        }
        // Since every area is positive, a triangle reaching outside the shape can't be cancelled
        // by another and would make the sum too large. The L, for example, must give exactly 6,
        // twice its area of 3.
        EXPECT_NEAR(sum, area2D(shape), 1e-4f);
    }
}

TEST(Polygon, DegenerateLoopsStillGiveNMinusTwoTriangles)
{
    // Points on one line and a single repeated point leave no triangle with any area, so only the
    // count can be checked: 3 for five corners and 2 for four.
    const std::vector<Vec3> loops[] = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
    };
    for (const std::vector<Vec3>& loop : loops) {
        std::vector<ZpTriangle> triangles;
        triangulatePolygon(loop, iota(loop.size()), triangles);
        EXPECT_EQ(triangles.size(), loop.size() - 2);
    }
}

TEST(Polygon, SplitQualityRejectsDiagonalsOutsideThePolygon)
{
    const std::vector<Vec3> u = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};
    // The pair holds corner positions, here the inner tips (2, 3) and (1, 3). A score of -1 marks
    // a cut that must not be made.
    EXPECT_EQ(checkSplitQuality({3, 6}, u), -1.f); // across the gap
    EXPECT_EQ(checkSplitQuality({2, 7}, u), -1.f); // over the gap's top
    EXPECT_EQ(checkSplitQuality({0, 1}, u), -1.f); // an edge, not a diagonal
    EXPECT_NEAR(checkSplitQuality({0, 5}, u), 1.f, 1e-5f);
    // A quad folded along one diagonal prefers the flat one.
    const std::vector<Vec3> folded = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.8f}, {0, 1, 0}};
    // The score favours the cut whose two halves face more nearly the same way. The cosine between
    // their normals is 1 / sqrt(2.28), about 0.66, for cut 1-3 and 1 / 1.64, about 0.61, for cut
    // 0-2.
    EXPECT_GT(checkSplitQuality({1, 3}, folded), checkSplitQuality({0, 2}, folded));
}

TEST(Polygon, Normals)
{
    // Placed away from the origin to show that the normal doesn't depend on position.
    const std::vector<Vec3> pentagon = regularPolygon(5, Vec3(3, 4, 5), 2.f);
    expectNear(polygonNormal(pentagon), Vec3(0, 0, 1));
    expectNear(polygonNormal({pentagon[0], pentagon[1], pentagon[2]}), Vec3(0, 0, 1));
    expectNear(polygonNormal({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), Vec3(0, 0, 1));
    // Two points have no normal; (1, 0, 0) is the fixed fallback, also used for an empty fan and
    // for two connected points below.
    expectNear(polygonNormal({{0, 0, 0}, {1, 0, 0}}), Vec3(1, 0, 0));
    expectNear(polygonNormal(regularPolygon(7, Vec3(), 1.f)), Vec3(0, 0, 1));
    // These corners run clockwise seen from +z, hence the negative normal.
    expectNear(quadNormal(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 0, 0)), Vec3(0, 0, -1));

    expectNear(polygonFanNormal(Vec3(), {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}), Vec3(0, 0, 1));
    expectNear(polygonFanNormal(Vec3(), {}), Vec3(1, 0, 0));

    // Starts with a stale entry to show that the list is replaced and not added to.
    std::vector<Vec3> normals = {{9, 9, 9}};
    // One normal per point. They point to -z, opposite to what polygonNormal gives for the same
    // square, so the two can't be swapped without a change of sign.
    calcConnectedPointsNormals({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, normals);
    ASSERT_EQ(normals.size(), 4u);
    for (const Vec3& n : normals)
        expectNear(n, Vec3(0, 0, -1));
    // Reuses the list of four, which must shrink to two and, for no points, to none.
    calcConnectedPointsNormals({{0, 0, 0}, {1, 0, 0}}, normals);
    ASSERT_EQ(normals.size(), 2u);
    expectNear(normals[0], Vec3(1, 0, 0));
    expectNear(normals[1], Vec3(1, 0, 0));
    calcConnectedPointsNormals({}, normals);
    EXPECT_TRUE(normals.empty());
}
