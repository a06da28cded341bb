// The hashed grid of the edit tool's mirror searches against the linear pass it replaces: the same index for
// every query, ties to the lowest index, the radius inclusive, and degenerate inputs.
#include "geometry/ZpGeometry.h"
#include "tools/simpleedit/ZpNearestWithin.h"

#include <algorithm>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

int linearNearestWithin(const std::vector<Vec3>& points, const Vec3& p, float radius)
{
    int best = -1;
    float bestDistance = 0.f;
    for (size_t i = 0; i < points.size(); ++i) {
        const float d = squareDistance(points[i], p);
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best != -1 && bestDistance <= radius * radius ? best : -1;
}

} // namespace

TEST(NearestWithin, AnswersLikeTheLinearPassIncludingTiesAndTheRadiusBorder)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-1.f, 1.f);
    std::vector<Vec3> points;
    for (int i = 0; i < 4000; ++i)
        points.push_back(Vec3(across(random), across(random), 0.1f * across(random)));
    // Exact duplicates (ties go to the lower index) and a point exactly one radius from a query.
    for (int i = 0; i < 200; ++i)
        points.push_back(points[size_t(i * 7)]);
    const float radius = 0.01f;
    points.push_back(Vec3(5.f, 0.f, 0.f));
    const std::vector<Vec3> borderQueries = {Vec3(5.f + radius, 0.f, 0.f), Vec3(5.f + 1.5f * radius, 0.f, 0.f)};

    for (float r : {radius, 0.05f, 0.f}) {
        ZpNearestWithin index;
        index.build(points, r);
        std::vector<Vec3> queries = borderQueries;
        for (int i = 0; i < 3000; ++i)
            queries.push_back(Vec3(across(random), across(random), 0.1f * across(random)));
        for (int i = 0; i < 300; ++i)
            queries.push_back(points[size_t(i * 13)]);
        int found = 0;
        for (const Vec3& q : queries) {
            const int expected = linearNearestWithin(points, q, r);
            ASSERT_EQ(index.nearest(q), expected) << "radius " << r << " at " << q.x << " " << q.y << " " << q.z;
            found += expected != -1;
        }
        EXPECT_GE(found, 300) << r;  // at least the queries placed on points
    }
}

TEST(NearestWithin, DegenerateInputsFindNothingOrFallBack)
{
    ZpNearestWithin empty;
    empty.build({}, 1.f);
    EXPECT_EQ(empty.nearest(Vec3(0, 0, 0)), -1);

    const float inf = std::numeric_limits<float>::infinity();
    ZpNearestWithin far;
    far.build({Vec3(0, 0, 0), Vec3(1, 0, 0)}, 0.1f);
    EXPECT_EQ(far.nearest(Vec3(1e30f, 0, 0)), -1);
    EXPECT_EQ(far.nearest(Vec3(inf, 0, 0)), -1);
    EXPECT_EQ(far.nearest(Vec3(1.05f, 0, 0)), 1);

    // One point far from the rest stretches the grid beyond its cell limit; answers stay exact.
    ZpNearestWithin stretched;
    stretched.build({Vec3(0, 0, 0), Vec3(0.0001f, 0, 0), Vec3(1e7f, 0, 0)}, 1e-6f);
    EXPECT_EQ(stretched.nearest(Vec3(0.0001f, 0, 0)), 1);
    EXPECT_EQ(stretched.nearest(Vec3(0.00005f, 0, 0)), -1);
}

// Far from the origin, with a radius far below the points' spacing (large cells, queries one radius off the
// points on either side of the border): the same answers as the linear pass.
TEST(NearestWithin, FarFromTheOriginWithATinyRadius)
{
    std::mt19937 random(86);
    std::uniform_real_distribution<float> across(-0.5f, 0.5f);
    const Vec3 centre(3000.f, -2000.f, 1500.f);
    const float radius = 0.0005f;
    std::vector<Vec3> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back(centre + Vec3(across(random), across(random), across(random)) * 0.2f);
    std::vector<Vec3> queries;
    for (int i = 0; i < 600; ++i) {
        const Vec3& p = points[size_t(i * 5)];
        // On the point, and about one radius away along each axis (either side of the border).
        queries.push_back(p);
        for (float k : {0.99f, 1.0f, 1.01f})
            queries.push_back(p + Vec3(k * radius, 0.f, 0.f));
        queries.push_back(p - Vec3(0.f, radius, 0.f));
        queries.push_back(p + Vec3(0.f, 0.f, 0.7f * radius));
    }
    ZpNearestWithin index;
    index.build(points, radius);
    int found = 0;
    for (const Vec3& q : queries) {
        const int expected = linearNearestWithin(points, q, radius);
        ASSERT_EQ(index.nearest(q), expected) << q.x << " " << q.y << " " << q.z;
        found += expected != -1;
    }
    EXPECT_GE(found, 600);
}

// Points moved and appended after the build, some onto others (ties), some far outside the built grid: the same
// answers as the linear pass over the points as they are now.
TEST(NearestWithin, MovedAndAddedPointsAnswerAsTheLinearPass)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(-1.f, 1.f);
    std::vector<Vec3> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back(Vec3(across(random), across(random), 0.1f * across(random)));
    const float radius = 0.02f;
    ZpNearestWithin index;
    index.build(points, radius);
    for (int i = 0; i < 60; ++i) {
        const size_t moved = size_t(random() % points.size());
        switch (i % 4) {
        case 0: points[moved] = Vec3(across(random), across(random), 0.f); break;
        case 1: points[moved] = points[size_t(random() % points.size())]; break;
        case 2: points[moved] = Vec3(40.f + across(random), 0.f, 0.f); break;
        default: points.push_back(Vec3(across(random), across(random), 0.f)); break;
        }
        const size_t changed = i % 4 == 3 ? points.size() - 1 : moved;
        index.setPoint(changed, points[changed]);
    }
    EXPECT_EQ(index.size(), points.size());
    EXPECT_GT(index.movedCount(), 0u);
    std::vector<Vec3> queries;
    for (int i = 0; i < 2000; ++i)
        queries.push_back(Vec3(across(random), across(random), 0.f));
    for (size_t i = 0; i < points.size(); i += 7)
        queries.push_back(points[i]);
    queries.push_back(Vec3(40.f, 0.f, 0.f));
    for (const Vec3& q : queries)
        ASSERT_EQ(index.nearest(q), linearNearestWithin(points, q, radius)) << q.x << " " << q.y << " " << q.z;
}

// The points within a reach, after some points moved or were added without a build: exactly those the linear
// pass finds, each once, for reaches below and above the cell size.
TEST(NearestWithin, WithinListsEveryPointInReachOnceAfterMoves)
{
    std::mt19937 random(86);
    std::uniform_real_distribution<float> across(-1.f, 1.f);
    std::vector<Vec3> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back(Vec3(across(random), across(random), 0.1f * across(random)));
    const float radius = 0.02f;
    ZpNearestWithin index;
    index.build(points, radius);
    for (int i = 0; i < 40; ++i) {
        const size_t k = size_t(i * 61);
        points[k] = Vec3(across(random), across(random), 0.f);
        index.setPoint(k, points[k]);
    }
    for (int i = 0; i < 10; ++i) {
        points.push_back(points[size_t(i * 17)] + Vec3(0.001f, 0.f, 0.f));
        index.setPoint(points.size() - 1, points.back());
    }
    for (float reach : {0.f, radius, 0.05f, 0.3f, 5.f}) {
        for (int q = 0; q < 300; ++q) {
            const Vec3 p = q % 3 == 0 ? points[size_t(q * 7)] : Vec3(across(random), across(random), 0.f);
            std::vector<int> found;
            index.within(p, reach, found);
            std::sort(found.begin(), found.end());
            std::vector<int> expected;
            for (size_t i = 0; i < points.size(); ++i)
                if (squareDistance(points[i], p) <= reach * reach)
                    expected.push_back(int(i));
            ASSERT_EQ(found, expected) << "reach " << reach << " query " << q;
        }
    }
}
