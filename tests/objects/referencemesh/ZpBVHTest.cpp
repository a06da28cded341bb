// The reference hierarchy against brute force: every query on random meshes, ties, degenerate meshes, the
// group filter, vertex disks, very deep trees and queries from several threads; and the tree's invariants.
#include "ZpBVHTestMesh.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Used as an unlimited search radius, and compared against as the brute-force distance that means
// nothing was found.
const float inf = std::numeric_limits<float>::infinity();

// Structural invariants every built tree must satisfy.
void expectSoundTree(const ZpBVH& bvh, const ZpTestMesh& mesh)
{
    const std::vector<ZpBVHNode>& nodes = bvh.getNodes();
    const uint32_t n = bvh.getElementCount();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(bvh.statistics(0).second, nodes.size());
    // Counts how many leaves claim each entry of the index array.
    std::vector<int> owner(n, 0);
    std::vector<uint32_t> parentDepth(nodes.size(), 0);
    for (uint32_t k = 0; k < nodes.size(); ++k) {
        const ZpBVHNode& node = nodes[k];
        ASSERT_FALSE(node.word0 == 0 && node.word1 == 0) << "vacant record " << k;
        if (!node.isLeaf()) {
            // The left child of node k is node k + 1 and word1 holds the index of the right one.
            // The left subtree takes at least one record, so the right child of node 4 is node 6
            // or later. Both links point forward, so a walk cannot loop.
            ASSERT_GT(node.word1, k + 1) << "right child of " << k;
            ASSERT_LT(node.word1, nodes.size());
            continue;
        }
        // In a leaf, word1 is the first entry in the index array and count() the number of
        // entries. The sum is widened to size_t so that a bad record cannot wrap around 32 bits
        // and pass.
        ASSERT_LE(size_t(node.word1) + node.count(), n);
        for (uint32_t i = node.word1; i < node.word1 + node.count(); ++i) {
            ++owner[i];
            // Every element lies inside its leaf's box, and (in triangle mode) inside every box above it.
            const uint32_t e = bvh.getIndices()[i];
            // In vertex mode the index array holds vertex numbers, which must not be used to look
            // up a triangle.
            if (bvh.isVertexMode())
                continue;
            for (int c = 0; c < 3; ++c) {
                const Vec3 p = mesh.vertex(mesh.triangles[e].v[c]);
                // Any comparison with NaN is false, so a NaN coordinate would fail both checks
                // whatever the box is; only the other coordinates are held to it.
                for (int a = 0; a < 3; ++a)
                    if (!std::isnan(p[a])) {
                        EXPECT_GE(p[a], node.box.min[a]);
                        EXPECT_LE(p[a], node.box.max[a]);
                    }
            }
        }
    }
    // Exactly one owner: 0 means that no leaf reaches the entry, 2 that two leaves overlap.
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(owner[i], 1) << "index-array entry " << i;
    // Sorted, the index array must read 0 to n - 1, so no element is lost or doubled. Together
    // with the owner counts this puts each element in exactly one leaf.
    std::vector<uint32_t> sorted(bvh.getIndices());
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(sorted[i], i);
}

// Every box of an inner node holds its children's boxes.
void expectNestedBoxes(const ZpBVH& bvh)
{
    const std::vector<ZpBVHNode>& nodes = bvh.getNodes();
    for (uint32_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].isLeaf())
            continue;
        for (uint32_t child : {k + 1, nodes[k].word1})
            for (int a = 0; a < 3; ++a) {
                EXPECT_LE(nodes[k].box.min[a], nodes[child].box.min[a]);
                EXPECT_GE(nodes[k].box.max[a], nodes[child].box.max[a]);
            }
    }
}

// Origins lie within `spread` of zero on each axis and targets within 0.9. The special cases
// overlap on purpose of their remainders: ray 0 is an axis ray, shortened and bounded at once,
// while ray 35 is only an axis ray with bounds.
std::vector<ZpRay> randomRays(std::mt19937& rng, uint32_t count, float spread)
{
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<ZpRay> rays;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 o = spread * Vec3(unit(rng), unit(rng), unit(rng));
        // View rays: from outside or inside towards a point near the mesh, unbounded both ways.
        const Vec3 target = 0.9f * Vec3(unit(rng), unit(rng), unit(rng));
        Vec3 d = target - o;
        if (i % 7 == 0)
            d = Vec3(0, 0, unit(rng) < 0 ? -1.f : 1.f); // axis rays: zero direction components
        if (i % 11 == 0)
            d = 0.001f * d; // short, unnormalised directions
        ZpRay ray(o, d);
        // t counts in lengths of d, and an ordinary ray reaches its target at t = 1. These bounds
        // therefore cut off both the start and the target; on a shortened ray they leave only a
        // sliver near the origin.
        if (i % 5 == 0) {
            ray.tMin = 0.2f;
            ray.tMax = 0.8f;
        }
        rays.push_back(ray);
    }
    return rays;
}

// The floats are compared for exact equality: the hierarchy may skip elements, but must not change
// the result for the one it reports. After a miss the outputs are not looked at.
void expectSameHit(const ZpBruteHit& expected, bool hit, uint32_t element, float t, float u, float v)
{
    ASSERT_EQ(hit, expected.hit);
    if (!hit)
        return;
    EXPECT_EQ(element, expected.element);
    EXPECT_EQ(t, expected.t);
    EXPECT_EQ(u, expected.u);
    EXPECT_EQ(v, expected.v);
}

// Compares position by position, so the order of the records counts as well as their content.
void expectSameRecords(const std::vector<ZpBVHIntersectData>& a, const std::vector<ZpBVHIntersectData>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].triangle, b[i].triangle);
        EXPECT_EQ(a[i].t, b[i].t);
        EXPECT_EQ(a[i].u, b[i].u);
        EXPECT_EQ(a[i].v, b[i].v);
        EXPECT_FALSE(a[i].valid);
    }
}

// Every ray query against brute force.
void checkRays(const ZpBVH& bvh, const std::vector<ZpRay>& rays)
{
    for (size_t r = 0; r < rays.size(); ++r) {
        const ZpRay& ray = rays[r];
        SCOPED_TRACE("ray " + std::to_string(r) + " o " + std::to_string(ray.origin.x) + " " + std::to_string(ray.origin.y) + " " +
                     std::to_string(ray.origin.z) + " d " + std::to_string(ray.direction.x) + " " +
                     std::to_string(ray.direction.y) + " " + std::to_string(ray.direction.z) + " [" +
                     std::to_string(ray.tMin) + ", " + std::to_string(ray.tMax) + "]");
        // Bit 0 turns culling on and bit 1 line mode, which covers the four combinations; mode 2
        // is line mode without culling.
        for (int mode = 0; mode < 4; ++mode) {
            const bool cull = mode & 1;
            const bool line = mode & 2;
            uint32_t element = 12345;
            float t, u = -1, v = -1;
            const bool hit = bvh.rayIntersect(ray, element, t, u, v, cull, line);
            SCOPED_TRACE("cull " + std::to_string(cull) + " line " + std::to_string(line));
            expectSameHit(bruteNearest(bvh, ray, cull, line), hit, element, t, u, v);

            std::vector<ZpBVHIntersectData> hits;
            const bool any = bvh.rayIntersect(ray, hits, cull, line);
            EXPECT_EQ(any, !hits.empty());
            expectSameRecords(hits, bruteAllHits(bvh, ray, cull, line));
        }
        // The farthest-hit query is checked in ray mode only, and by element and t, not by u and
        // v.
        for (bool cull : {false, true}) {
            uint32_t element = 12345;
            float t, u = -1, v = -1;
            const bool hit = bvh.rayIntersectLast(ray, element, t, u, v, cull, false);
            const ZpBruteHit expected = bruteFarthest(bvh, ray, cull);
            ASSERT_EQ(hit, expected.hit);
            if (hit) {
                EXPECT_EQ(element, expected.element);
                EXPECT_EQ(t, expected.t);
            }
        }
        EXPECT_EQ(bvh.rayIntersect(ray), bruteAnyHit(bvh, ray));
    }
}

std::vector<Vec3> randomPoints(std::mt19937& rng, uint32_t count, float spread)
{
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<Vec3> points;
    for (uint32_t i = 0; i < count; ++i)
        points.push_back(spread * Vec3(unit(rng), unit(rng), unit(rng)));
    return points;
}

// Every proximity, plane and circle query against brute force.
void checkPoints(const ZpBVH& bvh, const ZpTestMesh& mesh, const std::vector<Vec3>& points, float radius)
{
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const Vec3& p = points[i];

        // Without includeSelf an element at distance exactly 0 does not count, so a point lying on
        // an element gets the nearest one elsewhere.
        for (bool includeSelf : {true, false}) {
            const uint32_t nearest = bvh.findNearestTriangle(p, radius, includeSelf);
            // This is a squared distance, and infinite when no element qualifies within the
            // radius.
            const float expected = bruteNearestElementDistance(bvh, mesh, p, radius, includeSelf);
            if (std::isinf(expected)) {
                EXPECT_EQ(nearest, ZpBVH::none);
            } else {
                float d2 = -1;
                // Several elements can be equally near, so the first check is that the reported
                // one really has the smallest distance. Which of the tied elements it must be is
                // checked separately below.
                ASSERT_NE(nearest, ZpBVH::none);
                ASSERT_TRUE(bruteElementDistance(bvh, mesh, p, nearest, d2));
                EXPECT_EQ(d2, expected);
            }
            // Among equally near elements, the one the nearer-first walk keeps.
            EXPECT_EQ(nearest, walkOrderNearest(bvh, p, radius * radius, [&](uint32_t e, float& d2) {
                          return bruteElementDistance(bvh, mesh, p, e, d2) && (includeSelf || d2 != 0.f);
                      }));
        }

        // The two start values differ, so a query that reports success without writing its output
        // cannot match the expected vertex by accident.
        uint32_t vertex = 12345, expectedVertex = 54321;
        const bool found = bvh.findNearestVertex(p, vertex);
        ASSERT_EQ(found, bruteNearestVertex(bvh, mesh, p, inf, expectedVertex));
        if (found)
            EXPECT_EQ(vertex, expectedVertex);
        const bool foundNear = bvh.findNearestVertexWithRadius(p, radius, vertex);
        ASSERT_EQ(foundNear, bruteNearestVertex(bvh, mesh, p, radius, expectedVertex));
        if (foundNear)
            EXPECT_EQ(vertex, expectedVertex);

        // The list starts with an entry that the call has to clear; a leftover 7 would break the
        // comparison.
        std::vector<uint32_t> list{7};
        bvh.findNearestVerticesWithRadius(p, radius, list, true, false);
        EXPECT_EQ(list, bruteVerticesWithRadius(bvh, mesh, p, radius));
        for (bool includeSelf : {true, false}) {
            // The list still holds the previous answer, so equality also shows that this call
            // replaces the content instead of adding to it.
            bvh.findNearestTrianglesWithRadius(p, radius, list, includeSelf);
            EXPECT_EQ(list, bruteElementsWithRadius(bvh, mesh, p, radius, includeSelf, false));
            bvh.findNearestTrianglesWithRadiusPrecise(p, radius, list, includeSelf);
            EXPECT_EQ(list, bruteElementsWithRadius(bvh, mesh, p, radius, includeSelf, true));
        }

        for (uint32_t k : {1u, 4u, 9u}) {
            // The query may write to the radius it is given, so each k starts from a fresh copy.
            float kRadius = radius;
            std::vector<std::pair<float, uint32_t>> result;
            bvh.findKNearestTriangles(p, k, kRadius, result, true);
            std::vector<float> expected;
            for (uint32_t e = 0; e < bvh.getElementCount(); ++e) {
                float d2;
                // The bound is strict: an element exactly at the radius is left out.
                if (bruteElementDistance(bvh, mesh, p, e, d2) && d2 < radius * radius)
                    expected.push_back(d2);
            }
            std::sort(expected.begin(), expected.end());
            expected.resize(std::min<size_t>(expected.size(), k));
            std::vector<float> got;
            for (const auto& pair : result) {
                float d2;
                ASSERT_TRUE(bruteElementDistance(bvh, mesh, p, pair.second, d2));
                EXPECT_EQ(d2, pair.first);
                got.push_back(pair.first);
            }
            // The query's result is not assumed to be sorted. When elements tie at the k-th
            // distance either may be returned, so the distances are compared and not the element
            // numbers.
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected);
            // Once k elements are found, the radius handed back may have shrunk but must not have
            // grown.
            if (!expected.empty() && expected.size() == k)
                EXPECT_LE(kRadius, radius);
        }

        if (!bvh.isVertexMode()) {
            Vec3 point(9, 9, 9);
            uint32_t triangle = 12345;
            // A negative radius means no limit, so the answer is compared with the brute-force
            // distance over the whole mesh.
            const bool onSurface = bvh.findNearestPointOnSurface(p, point, triangle, -1.f);
            const float expectedSurface = bruteSurfaceDistance(bvh, mesh, p);
            ASSERT_EQ(onSurface, !std::isinf(expectedSurface));
            if (onSurface) {
                EXPECT_EQ(triangle, walkOrderNearest(bvh, p, inf, [&](uint32_t e, float& d2) {
                              const ZpReferenceTriangle& tri = mesh.triangles[e];
                              d2 = squareDistance(closestPointOnTriangle(mesh.vertex(tri.v[0]), mesh.vertex(tri.v[1]),
                                                                         mesh.vertex(tri.v[2]), p),
                                                  p);
                              return bvh.isGroupAllowed(tri.group);
                          }));
                EXPECT_EQ(squareDistance(point, p), expectedSurface);
                const ZpReferenceTriangle& tri = mesh.triangles[triangle];
                EXPECT_EQ(point, closestPointOnTriangle(mesh.vertex(tri.v[0]), mesh.vertex(tri.v[1]),
                                                        mesh.vertex(tri.v[2]), p));
            }
            // The same query with a limit. The bound is strict again, and a miss must set the
            // triangle to none and not keep the number left by the call above.
            const bool near = bvh.findNearestPointOnSurface(p, point, triangle, radius);
            EXPECT_EQ(near, expectedSurface < radius * radius);
            if (!near)
                EXPECT_EQ(triangle, ZpBVH::none);
        }

        // The plane goes through p, with its normal pointing away from a fixed off-centre point,
        // so its direction changes from point to point.
        const Vec3 normal = normalize(p - Vec3(0.1f, -0.2f, 0.05f));
        std::vector<ZpBVHPlaneIntersectData> records;
        const bool cut = bvh.planeIntersect(p, normal, records, 3);
        EXPECT_EQ(cut, !records.empty());
        const std::vector<ZpBVHPlaneIntersectData> expectedRecords = brutePlane(bvh, p, normal, 3);
        ASSERT_EQ(records.size(), expectedRecords.size());
        for (size_t r = 0; r < records.size(); ++r) {
            EXPECT_EQ(records[r].triangle, expectedRecords[r].triangle);
            EXPECT_EQ(records[r].tag, 3u);
            EXPECT_EQ(records[r].edges, expectedRecords[r].edges);
            // edges, points and flags run in parallel, with one entry for each edge that is cut.
            EXPECT_EQ(records[r].points.size(), records[r].edges.size());
            EXPECT_EQ(records[r].flags, std::vector<bool>(records[r].edges.size(), false));
        }

        // a and b are perpendicular unit vectors, both at right angles to the normal, so they span
        // the plane of a circle of this radius around p.
        const Vec3 a = normalize(cross(normal, Vec3(0.3f, 1.f, 0.2f)));
        const Vec3 b = cross(normal, a);
        ZpBVHIntersectData first, second, expectedFirst, expectedSecond;
        const float circle = bvh.sphereIntersect(p, a, b, radius, first, second, false);
        EXPECT_EQ(circle, bruteCircle(bvh, p, a, b, radius, expectedFirst, expectedSecond));
        EXPECT_EQ(first.valid, expectedFirst.valid);
        EXPECT_EQ(second.valid, expectedSecond.valid);
        // The triangle number means something only in a valid record, so it is compared only then.
        if (first.valid)
            EXPECT_EQ(first.triangle, expectedFirst.triangle);
        if (second.valid)
            EXPECT_EQ(second.triangle, expectedSecond.triangle);
    }
}

} // namespace

TEST(ZpBVHBuild, TreesAreSoundOverATableOfMeshes)
{
    std::mt19937 rng(11);
    struct Case
    {
        const char* name;
        ZpTestMesh mesh;
    };
    std::vector<Case> cases;
    cases.push_back({"random soup", randomSoup(rng, 3000, 1)});
    cases.push_back({"closed surface", bumpySphere(rng, 40, 60, 1)});
    cases.push_back({"flat grid with duplicates", flatGrid(20, 2)});
    cases.push_back({"point cloud", pointCloud(rng, 2000)});
    cases.push_back({"one triangle", randomSoup(rng, 1, 1)});
    cases.push_back({"thirty-one triangles", randomSoup(rng, 31, 1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bvh = c.mesh.build();
        expectSoundTree(*bvh, c.mesh);
        expectNestedBoxes(*bvh);
    }
}

TEST(ZpBVHBuild, RootBoxIsExactBelowThirtyTwoElementsAndTheSceneBoxAbove)
{
    std::mt19937 rng(3);
    // 31 and 32 lie on either side of the size at which the root box changes from the mesh's own
    // bounds to the box that was passed in.
    for (uint32_t count : {5u, 31u, 32u, 500u}) {
        SCOPED_TRACE(count);
        const ZpTestMesh mesh = randomSoup(rng, count, 1);
        ZpBVHAABB scene = mesh.bounds();
        for (int a = 0; a < 3; ++a) {
            // The passed box is larger than the mesh by 1 below and 2 above, so it cannot be
            // mistaken for the exact bounds, nor one side for the other.
            scene.min[a] -= 1.f;
            scene.max[a] += 2.f;
        }
        ZpBVH bvh(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount(), mesh.vertexCount(),
                  mesh.triangles.data(), mesh.positions.data(), mesh.normals.data(), mesh.groups, scene);
        bvh.build(ZpBVHProgress());
        const ZpBVHAABB expected = count < 32 ? mesh.bounds() : scene;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(bvh.getNodes()[0].box.min[a], expected.min[a]);
            EXPECT_EQ(bvh.getNodes()[0].box.max[a], expected.max[a]);
        }
    }
}

TEST(ZpBVHBuild, ASceneBoxThatMissesTheMeshStillFindsEverything)
{
    std::mt19937 rng(5);
    const ZpTestMesh mesh = randomSoup(rng, 400, 1);
    // An inverted box, with min above max on each axis: it contains no point at all.
    const ZpBVHAABB empty{{inf, inf, inf}, {-inf, -inf, -inf}};
    const ZpBVHAABB tooSmall{{0, 0, 0}, {0.1f, 0.1f, 0.1f}};
    for (const ZpBVHAABB& scene : {empty, tooSmall}) {
        ZpBVH bvh(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount(), mesh.vertexCount(),
                  mesh.triangles.data(), mesh.positions.data(), mesh.normals.data(), mesh.groups, scene);
        bvh.build(ZpBVHProgress());
        // The leaf boxes must hold their triangles even though the box passed in does not.
        expectSoundTree(bvh, mesh);
        checkRays(bvh, randomRays(rng, 40, 2.f));
    }
}

TEST(ZpBVHBuild, SplitsOnlyWhenCheaperThanALeaf)
{
    // Two triangles always make one leaf; many triangles with one centroid and one box make one leaf
    // however many there are, also above the binned-split size and when they are all one point.
    struct Case
    {
        const char* name;
        uint32_t copies;
        float size;
    };
    const Case cases[] = {{"two triangles", 2, 1.f}, {"forty copies", 40, 1.f}, {"forty points", 40, 0.f},
                          {"five thousand points", 5000, 0.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestMesh mesh;
        for (uint32_t i = 0; i < c.copies; ++i)
            mesh.addTriangle(Vec3(1, 2, 3), Vec3(1 + c.size, 2, 3), Vec3(1, 2 + c.size, 3));
        const auto bvh = mesh.build();
        ASSERT_EQ(bvh->getNodes().size(), 1u);
        EXPECT_TRUE(bvh->getNodes()[0].isLeaf());
        EXPECT_EQ(bvh->getNodes()[0].count(), c.copies);
        uint32_t vertex = 0;
        EXPECT_TRUE(bvh->findNearestVertex(Vec3(0, 0, 0), vertex));
        // The first corner of each copy is (1, 2, 3), at squared distance 14 from the origin, and
        // no corner is nearer. All copies tie, and the vertex reported is the one from the first
        // entry of the index array.
        EXPECT_EQ(vertex, mesh.triangles[bvh->getIndices()[0]].v[0]);
    }
}

TEST(ZpBVHBuild, RebuildingGivesTheSameTree)
{
    std::mt19937 rng(17);
    const ZpTestMesh mesh = bumpySphere(rng, 60, 80, 1);
    const auto first = mesh.build();
    for (int i = 0; i < 3; ++i) {
        const auto again = mesh.build();
        // Equal index arrays mean that each build put the elements in the same order, not just
        // that it made a tree of the same size.
        EXPECT_EQ(again->getIndices(), first->getIndices());
        ASSERT_EQ(again->getNodes().size(), first->getNodes().size());
        EXPECT_EQ(again->statistics(0), first->statistics(0));
    }
}

TEST(ZpBVHBuild, ProgressAddsUpToTheWholeBuild)
{
    std::mt19937 rng(23);
    const ZpTestMesh mesh = randomSoup(rng, 1u << 19, 1);
    ZpBVH bvh(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount(), mesh.vertexCount(),
              mesh.triangles.data(), mesh.positions.data(), mesh.normals.data(), mesh.groups, mesh.bounds());
    // The counters are atomic because reports can arrive from worker threads during the build.
    std::atomic<int> calls{0};
    std::atomic<int> total{0};
    bvh.build([&](const QString& text, float value) {
        EXPECT_EQ(text, QStringLiteral("Constructing Bounding Volume Hierarchy"));
        EXPECT_LT(value, 0.f);
        ++calls;
        // Each report passes a negative share of the work, summed here in thousandths: -0.25 adds
        // 250. The total must not pass 1000, the whole build, and must reach about half of it.
        total += int(std::lround(-value * 1000.f));
    });
    EXPECT_GT(calls.load(), 0);
    EXPECT_LE(total.load(), 1000);
    EXPECT_GE(total.load(), 499);
}

// A build that may be stopped but is not gives the tree a plain build gives; one stopped at its first
// progress report (from a worker, mid-build) or before it starts says so and ends early.
TEST(ZpBVHBuild, AStopFlagEndsTheBuildOnlyWhenSet)
{
    std::mt19937 rng(29);
    const ZpTestMesh mesh = randomSoup(rng, 1u << 19, 2);
    const auto plain = mesh.build();
    struct Case
    {
        const char* what;
        int stopAtReport; // -1: never; 0: before the build
    };
    const Case cases[] = {{"never set", -1}, {"set before", 0}, {"set at the first report", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpBVH bvh(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount(), mesh.vertexCount(),
                  mesh.triangles.data(), mesh.positions.data(), mesh.normals.data(), mesh.groups, mesh.bounds());
        // For the "set before" case the flag is already up when build is called.
        std::atomic<bool> stop{c.stopAtReport == 0};
        std::atomic<int> reports{0};
        const bool built = bvh.build(
            [&](const QString&, float) {
                // The count goes up before it is compared, so the first report gives 1 and matches
                // only the last case. Neither 0 nor -1 can match, so in those cases the callback
                // does not touch the flag.
                if (++reports == c.stopAtReport)
                    stop = true;
            },
            &stop);
        EXPECT_EQ(built, c.stopAtReport < 0);
        // At least that many and not exactly, since other workers may still report before they see
        // the flag.
        if (c.stopAtReport > 0)
            EXPECT_GE(reports.load(), c.stopAtReport);
        if (built) {
            EXPECT_EQ(bvh.getIndices(), plain->getIndices());
            ASSERT_EQ(bvh.getNodes().size(), plain->getNodes().size());
            EXPECT_EQ(bvh.statistics(0), plain->statistics(0));
        }
    }
}

TEST(ZpBVHQueries, AgreeWithBruteForceOnRandomMeshes)
{
    std::mt19937 rng(29);
    struct Case
    {
        const char* name;
        ZpTestMesh mesh;
        float radius;
    };
    std::vector<Case> cases;
    cases.push_back({"random soup", randomSoup(rng, 4000, 1), 0.15f});
    cases.push_back({"closed surface", bumpySphere(rng, 50, 70, 1), 0.1f});
    cases.push_back({"one triangle", randomSoup(rng, 1, 1), 0.5f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bvh = c.mesh.build();
        checkRays(*bvh, randomRays(rng, 200, 2.f));
        checkPoints(*bvh, c.mesh, randomPoints(rng, 60, 1.2f), c.radius);
    }
}

TEST(ZpBVHQueries, RaysAnswerAlikeOnEveryVectorPath)
{
    // The processor may offer wider vectors than the portable walk uses; both walks must give the brute-force
    // answers, with and without a group filter that hides triangles.
    struct Restore
    {
        // The switch is static and so shared by the other tests; the destructor turns wide vectors
        // on again however this test ends.
        ~Restore() { ZpBVH::allowWideVectors(true); }
    } restore;
    std::mt19937 rng(41);
    ZpTestMesh soup = randomSoup(rng, 2500, 3);
    const ZpTestMesh sphere = bumpySphere(rng, 40, 60, 1);
    const auto soupBVH = soup.build();
    const auto sphereBVH = sphere.build();
    const std::vector<ZpRay> rays = randomRays(rng, 150, 2.f);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "portable");
        ZpBVH::allowWideVectors(wide);
        checkRays(*sphereBVH, rays);
        // Has to be set again in each round, because the round before ends with the group hidden.
        soup.groups[1]->visible = true;
        soupBVH->groupFilter = ZpBVHGroupFilterVisible;
        checkRays(*soupBVH, rays);
        soup.groups[1]->visible = false;
        checkRays(*soupBVH, rays);
    }
}

TEST(ZpBVHQueries, TiesGoToTheElementLaterInTheIndexArray)
{
    // Rays straight down onto the integer grid meet shared edges and corners, and every triangle twice:
    // several triangles report exactly the same t, u and v.
    const ZpTestMesh mesh = flatGrid(12, 2);
    const auto bvh = mesh.build();
    std::vector<ZpRay> rays;
    // Steps of 0.5 in x and 1.5 in y put rays on corners, on edges and inside cells: 25 by 9
    // positions with three rays each.
    for (float x = 0.f; x <= 12.f; x += 0.5f)
        for (float y = 0.f; y <= 12.f; y += 1.5f) {
            rays.push_back(ZpRay(Vec3(x, y, 4.f), Vec3(0, 0, -1)));
            rays.push_back(ZpRay(Vec3(x, y, -2.f), Vec3(0, 0, 0.5f)));
            rays.push_back(ZpRay(Vec3(x, y, 3.f), Vec3(0, 0, 1))); // crosses only in line mode, at t = -3
        }
    checkRays(*bvh, rays);
    for (const ZpRay& ray : rays) {
        uint32_t element;
        float t, u, v;
        // Line mode lets the third ray count as well. The grid lies at z = 0, so the expected
        // sizes of t are 4 / 1 = 4, 2 / 0.5 = 4 and 3 / 1 = 3.
        if (bvh->rayIntersect(ray, element, t, u, v, false, true))
            EXPECT_EQ(std::fabs(t), std::fabs(ray.origin.z / ray.direction.z));
    }
    std::vector<Vec3> points;
    // The points lie in the plane of the grid, so many are at distance 0 from several triangles at
    // once; the first and last fall outside it.
    for (float x = -0.5f; x <= 12.5f; x += 0.5f)
        points.push_back(Vec3(x, x * 0.5f, 0.f));
    checkPoints(*bvh, mesh, points, 1.f);
}

TEST(ZpBVHQueries, LineModePrefersTheNearerCrossingOnEitherSide)
{
    ZpTestMesh mesh;
    mesh.addTriangle(Vec3(-1, -1, -1), Vec3(1, -1, -1), Vec3(0, 1, -1)); // 1 behind the origin
    mesh.addTriangle(Vec3(-1, -1, 2), Vec3(1, -1, 2), Vec3(0, 1, 2));    // 2 ahead
    const auto bvh = mesh.build();
    const ZpRay ray(Vec3(0, 0, 0), Vec3(0, 0, 1));
    uint32_t element;
    float t, u, v;
    // In line mode the smaller size of t wins: -1 beats 2. In ray mode the crossing behind the
    // origin does not count, which leaves element 1.
    ASSERT_TRUE(bvh->rayIntersect(ray, element, t, u, v, false, true));
    EXPECT_EQ(element, 0u);
    EXPECT_EQ(t, -1.f);
    ASSERT_TRUE(bvh->rayIntersect(ray, element, t, u, v, false, false));
    EXPECT_EQ(element, 1u);
    EXPECT_EQ(t, 2.f);
    // Culling keeps the front faces only: the triangle ahead faces +z, so a ray along +z sees its back.
    EXPECT_FALSE(bvh->rayIntersect(ray, element, t, u, v, true, false));
    // From z = 5 looking down, both triangles show their front. The one at z = 2 is met first, at
    // t = 3.
    EXPECT_TRUE(bvh->rayIntersect(ZpRay(Vec3(0, 0, 5), Vec3(0, 0, -1)), element, t, u, v, true, false));
    EXPECT_EQ(element, 1u);
    // A triangle through the origin is not hit in ray mode.
    EXPECT_FALSE(bvh->rayIntersect(ZpRay(Vec3(0, 0, -1), Vec3(0, 0, 1)), element, t, u, v, false, false) &&
                 element == 0u);
}

TEST(ZpBVHQueries, GroupFilterHidesTrianglesFromEveryQuery)
{
    std::mt19937 rng(31);
    ZpTestMesh mesh = randomSoup(rng, 3000, 4);
    mesh.groups[2]->visible = false;
    mesh.groups[0]->visible = false; // the world group passes whatever its flag
    // A byte without a group must not be read as one.
    mesh.triangles[5].group = 200;
    const auto bvh = mesh.build();
    const std::vector<ZpRay> rays = randomRays(rng, 120, 2.f);
    const std::vector<Vec3> points = randomPoints(rng, 40, 1.2f);
    struct Case
    {
        const char* name;
        ZpBVHGroupFilter mode;
        std::vector<uint8_t> allowed;
    };
    // Group 0 passes in each of these modes, so the empty list still lets its triangles through. A
    // mode value outside the known ones behaves like "all".
    const Case cases[] = {{"all", ZpBVHGroupFilterAll, {}},
                          {"visible", ZpBVHGroupFilterVisible, {}},
                          {"list", ZpBVHGroupFilterList, {3}},
                          {"empty list", ZpBVHGroupFilterList, {}},
                          {"unknown mode", ZpBVHGroupFilter(7), {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filter and list are changed on a finished hierarchy; no rebuild is needed for them to
        // take effect.
        bvh->groupFilter = c.mode;
        bvh->allowedGroups = c.allowed;
        uint32_t passing = 0;
        for (const ZpReferenceTriangle& tri : mesh.triangles) {
            // Works out the rule independently of the hierarchy. Triangle 5, with group 200, has
            // no group to look up: it passes in visible mode, but in list mode it fails because
            // 200 is not in the list.
            const bool expected = tri.group == 0 || c.mode == ZpBVHGroupFilterAll || c.mode == ZpBVHGroupFilter(7) ||
                                  (c.mode == ZpBVHGroupFilterVisible && (tri.group > 3 || tri.group != 2)) ||
                                  (c.mode == ZpBVHGroupFilterList &&
                                   std::find(c.allowed.begin(), c.allowed.end(), tri.group) != c.allowed.end());
            EXPECT_EQ(bvh->isGroupAllowed(tri.group), expected);
            passing += expected ? 1 : 0;
        }
        // Guards against a case that lets nothing through, where the comparisons below would agree
        // on empty answers.
        EXPECT_GT(passing, 0u);
        checkRays(*bvh, rays);
        checkPoints(*bvh, mesh, points, 0.15f);
    }
}

TEST(ZpBVHQueries, HidingAGroupAfterTheBuildHidesItFromEveryQuery)
{
    // The visible flags belong to the groups, not to the hierarchy: a query must see the flags of the
    // moment, whichever way they changed since the build.
    std::mt19937 rng(43);
    ZpTestMesh mesh = randomSoup(rng, 1500, 3);
    const auto bvh = mesh.build();
    bvh->groupFilter = ZpBVHGroupFilterVisible;
    const std::vector<ZpRay> rays = randomRays(rng, 60, 2.f);
    const std::vector<Vec3> points = randomPoints(rng, 25, 1.2f);
    // The third round shows that showing the group again works too, not just hiding it.
    for (bool hidden : {false, true, false}) {
        SCOPED_TRACE(hidden ? "group 2 hidden" : "all groups shown");
        mesh.groups[2]->visible = !hidden;
        checkRays(*bvh, rays);
        checkPoints(*bvh, mesh, points, 0.15f);
    }
}

TEST(ZpBVHQueries, DegenerateMeshesAnswerLikeBruteForce)
{
    std::mt19937 rng(37);
    struct Case
    {
        const char* name;
        ZpTestMesh mesh;
    };
    std::vector<Case> cases;
    {
        // All corners at z = 0.25: the boxes have no thickness along one axis.
        ZpTestMesh coplanar;
        std::uniform_real_distribution<float> unit(-1.f, 1.f);
        for (int i = 0; i < 500; ++i)
            coplanar.addTriangle(Vec3(unit(rng), unit(rng), 0.25f), Vec3(unit(rng), unit(rng), 0.25f),
                                 Vec3(unit(rng), unit(rng), 0.25f));
        cases.push_back({"all triangles coplanar", std::move(coplanar)});
    }
    {
        ZpTestMesh point;
        for (int i = 0; i < 300; ++i)
            point.addTriangle(Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f));
        cases.push_back({"all triangles at one point", std::move(point)});
    }
    {
        ZpTestMesh line;
        for (int i = 0; i < 300; ++i) {
            // Each triangle is 0.02 long and starts 1/300 after the one before, so neighbours
            // overlap; none has any area.
            const float x = float(i) / 300.f;
            line.addTriangle(Vec3(x, 0, 0), Vec3(x + 0.01f, 0, 0), Vec3(x + 0.02f, 0, 0));
        }
        cases.push_back({"all triangles on one line", std::move(line)});
    }
    {
        ZpTestMesh holes = randomSoup(rng, 600, 1);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Each 17th vertex loses one coordinate, and v % 3 changes which: vertex 0 loses x, vertex
        // 17 loses z (entry 53) and vertex 34 loses y.
        for (uint32_t v = 0; v < holes.vertexCount(); v += 17)
            holes.positions[3 * v + (v % 3)] = nan;
        cases.push_back({"some coordinates NaN", std::move(holes)});
    }
    cases.push_back({"points only", pointCloud(rng, 700)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bvh = c.mesh.build();
        expectSoundTree(*bvh, c.mesh);
        std::vector<ZpRay> rays = randomRays(rng, 80, 2.f);
        // These two rays go straight through the special cases: the first through the common point
        // (0.5, 0.5, 0.5), the second across the line of triangles on the x axis.
        rays.push_back(ZpRay(Vec3(0.5f, 0.5f, 2.f), Vec3(0, 0, -1)));
        rays.push_back(ZpRay(Vec3(0.5f, -1.f, 0.f), Vec3(0, 1, 0)));
        checkRays(*bvh, rays);
        std::vector<Vec3> points = randomPoints(rng, 30, 1.2f);
        // Exactly the common point of the second mesh, so all its triangles are at distance 0.
        points.push_back(Vec3(0.5f, 0.5f, 0.5f));
        checkPoints(*bvh, c.mesh, points, 0.2f);
    }
}

// Clusters of identical small triangles on a spiral that halves its radius at every turn, the outer
// clusters the heaviest: the cheapest split always peels off the outermost cluster, which gives a lopsided
// tree deeper than 64 levels. `clusters` gets a point inside each cluster.
ZpTestMesh deepSpiral(std::vector<Vec3>& clusters)
{
    ZpTestMesh mesh;
    // Halved after each cluster, so the radius runs from 1e15 down to about 3e-15 at the last of
    // the 99. It is kept in double and turned into float only for the corners.
    double s = 1e15;
    for (int i = 0; i < 99; ++i) {
        const double a = i * 2.4;
        const Vec3 c(float(s * std::cos(a)), float(s * std::sin(a)), float(s * 0.5 * std::cos(1.3 * a)));
        // One ten-thousandth of the radius: small beside the gap to the next cluster, but far
        // above float rounding at c, which is about 6e-8 of its size.
        const float e = float(s * 1e-4);
        // Runs from 458 copies in the outermost cluster (0.94 to the power -99) down to 2 in the
        // innermost (0.94 to the power -1).
        const int copies = int(std::ceil(std::pow(0.94, i - 99)));
        for (int k = 0; k < copies; ++k)
            mesh.addTriangle(c, c + Vec3(e, 0, 0), c + Vec3(0, e, 0));
        // A quarter along both edges from the corner c, and so inside the triangle and not on its
        // border.
        clusters.push_back(c + Vec3(e / 4, e / 4, 0));
        s /= 2.0;
    }
    return mesh;
}

TEST(ZpBVHQueries, AVeryDeepTreeNeverOverrunsTheTraversalStack)
{
    std::vector<Vec3> clusters;
    const ZpTestMesh mesh = deepSpiral(clusters);
    const auto bvh = mesh.build();
    // Without this depth the test would pass without reaching the case it is for.
    ASSERT_GT(bvh->getDepth(), 64u);
    expectSoundTree(*bvh, mesh);
    std::vector<ZpRay> rays;
    for (size_t i = 0; i < clusters.size(); i += 7) {
        rays.push_back(ZpRay(clusters[i] + Vec3(0, 0, 1), Vec3(0, 0, -1)));
        // The direction is the cluster's point itself, not normalised, so the ray reaches that
        // point at t = 1.
        rays.push_back(ZpRay(Vec3(0, 0, 0), clusters[i]));
    }
    checkRays(*bvh, rays);
    std::vector<uint32_t> all;
    // A radius beyond the outermost cluster: each triangle must be reported, so the walk has to
    // visit the whole tree. Its square, 1e34, still fits in a float.
    bvh->findNearestTrianglesWithRadius(Vec3(0, 0, 0), 1e17f, all, true);
    EXPECT_EQ(all.size(), mesh.triangles.size());
    checkPoints(*bvh, mesh, {Vec3(0, 0, 0), clusters[3], clusters[60]}, 1e16f);
}

TEST(ZpBVHVertexMode, DisksAreSizedFromTheNearestNeighbours)
{
    std::mt19937 rng(41);
    struct Case
    {
        const char* name;
        ZpTestMesh mesh;
    };
    std::vector<Case> cases;
    cases.push_back({"cloud", pointCloud(rng, 1500)});
    {
        ZpTestMesh single;
        single.addVertex(Vec3(1, 2, 3));
        cases.push_back({"single vertex", std::move(single)});
    }
    {
        ZpTestMesh twins;
        // Forty vertices at one point and one at distance 1 from them. Since coinciding vertices
        // do not count as neighbours, each of the 41 has a nearest distance of 1, and the disk
        // radius comes out as 3.
        for (int i = 0; i < 40; ++i)
            twins.addVertex(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 1, 0));
        twins.addVertex(Vec3(1.5f, 0.5f, 0.5f), Vec3(0, 0, 0)); // no usable normal
        cases.push_back({"coinciding vertices", std::move(twins)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The triangle pointer is null: a vertex-mode hierarchy must never read a triangle record.
        const auto bvh = c.mesh.build();
        ASSERT_TRUE(bvh->isVertexMode());
        double sum = 0;
        const uint32_t n = c.mesh.vertexCount();
        for (uint32_t i = 0; i < n; ++i) {
            float best = inf;
            for (uint32_t j = 0; j < n; ++j) {
                const float d = distance(c.mesh.vertex(i), c.mesh.vertex(j));
                // Leaves out the vertex itself and any others at the same position; counting them
                // would make the nearest distance 0.
                if (d != 0.f)
                    best = std::min(best, d);
            }
            if (!std::isinf(best))
                sum += best;
        }
        // The radius is three times the mean nearest distance. The sum is divided by all n
        // vertices, including any without a neighbour, so a single vertex gets radius 0.
        EXPECT_FLOAT_EQ(bvh->diskRadius, float(sum / n) * 3.f);

        // Every leaf box holds the whole disk of each of its vertices.
        for (const ZpBVHNode& node : bvh->getNodes()) {
            if (!node.isLeaf())
                continue;
            for (uint32_t i = node.word1; i < node.word1 + node.count(); ++i) {
                const uint32_t v = bvh->getIndices()[i];
                const Vec3 p = c.mesh.vertex(v);
                const Vec3 nrm(c.mesh.normals[3 * v], c.mesh.normals[3 * v + 1], c.mesh.normals[3 * v + 2]);
                // Builds a first direction in the plane of the disk. The helper axis depends on
                // the normal, because a cross product with an axis nearly parallel to it would be
                // close to zero.
                const Vec3 s = normalize(std::fabs(nrm.x) > 0.5f ? cross(nrm, Vec3(0, 1, 0)) : cross(nrm, Vec3(1, 0, 0)));
                const Vec3 t = cross(nrm, s);
                for (int k = 0; k < 16; ++k) {
                    const float angle = float(k) * 0.3926991f;
                    // Sixteen points around the rim, 2 pi / 16 apart. The factor 0.999 keeps them
                    // just inside the disk, so rounding cannot push one out of a box that fits
                    // tightly.
                    const Vec3 q = p + 0.999f * bvh->diskRadius * (std::cos(angle) * s + std::sin(angle) * t);
                    for (int a = 0; a < 3; ++a) {
                        EXPECT_GE(q[a], node.box.min[a]);
                        EXPECT_LE(q[a], node.box.max[a]);
                    }
                }
            }
        }
        // At a vertex's own position: itself when it may count, otherwise its nearest other vertex.
        const uint32_t probe = n - 1;
        const Vec3 at = c.mesh.vertex(probe);
        // Compares positions and not numbers, since any vertex at the same place is a correct
        // answer.
        EXPECT_EQ(c.mesh.vertex(bvh->findNearestTriangle(at, inf, true)), at);
        const uint32_t other = bvh->findNearestTriangle(at, inf, false);
        if (other != ZpBVH::none) {
            EXPECT_NE(c.mesh.vertex(other), at);
            for (uint32_t j = 0; j < n; ++j)
                if (c.mesh.vertex(j) != at)
                    EXPECT_LE(distance(c.mesh.vertex(other), at), distance(c.mesh.vertex(j), at));
        } else {
            // Only the single vertex has no other to find; in the remaining meshes some vertex
            // lies elsewhere.
            EXPECT_EQ(n, 1u);
        }

        Vec3 point;
        uint32_t triangle = 0;
        EXPECT_FALSE(bvh->findNearestPointOnSurface(Vec3(0, 0, 0), point, triangle, -1.f));
        EXPECT_EQ(triangle, ZpBVH::none);
        std::vector<ZpBVHPlaneIntersectData> records;
        EXPECT_FALSE(bvh->planeIntersect(Vec3(0, 0, 0), Vec3(0, 0, 1), records, 0));
        ZpBVHIntersectData first, second;
        // Infinity means that the circle meets nothing, as a vertex-mode hierarchy has no
        // triangles to cut. A hierarchy without nodes returns 0 instead.
        EXPECT_TRUE(std::isinf(bvh->sphereIntersect(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 5.f, first, second, false)));
        EXPECT_FALSE(first.valid || second.valid);
    }
}

TEST(ZpBVHVertexMode, ARayReportsTheNearestDiskInFront)
{
    ZpTestMesh mesh;
    for (float z : {-3.f, 1.f, 2.f, 5.f}) {
        mesh.addVertex(Vec3(0, 0, z), Vec3(0, 0, 1));
        mesh.addVertex(Vec3(40, 0, z), Vec3(0, 0, 1));
    }
    const auto bvh = mesh.build();
    // In each column the nearest distances are 4, 1, 1 and 3, with a mean of 2.25, so the radius
    // is 6.75. That is wide enough for the rays below, while the column at x = 40 stays out of
    // their reach.
    ASSERT_GT(bvh->diskRadius, 0.5f);
    uint32_t vertex = 0;
    float t = 0, u = -1, v = -1;
    ASSERT_TRUE(bvh->rayIntersect(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1)), vertex, t, u, v, false, false));
    EXPECT_EQ(mesh.vertex(vertex), Vec3(0, 0, 1));
    EXPECT_EQ(t, 1.f);
    EXPECT_EQ(u, 0.f);
    EXPECT_EQ(v, 0.f);
    // From z = -2.5 the disk at -3 lies 0.5 behind and the one at 1 lies 3.5 ahead, so line mode
    // takes the one behind, with a negative t.
    ASSERT_TRUE(bvh->rayIntersect(ZpRay(Vec3(0, 0, -2.5f), Vec3(0, 0, 1)), vertex, t, u, v, false, true));
    EXPECT_EQ(mesh.vertex(vertex), Vec3(0, 0, -3));
    EXPECT_EQ(t, -0.5f);
    // With tMin at 0 and no upper bound, the farthest disk in front is the one at z = 5.
    ASSERT_TRUE(bvh->rayIntersectLast(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1), 0.f, inf), vertex, t, u, v, false, false));
    EXPECT_EQ(mesh.vertex(vertex), Vec3(0, 0, 5));
    std::mt19937 rng(43);
    checkRays(*bvh, randomRays(rng, 100, 6.f));
}

TEST(ZpBVHQueries, RadiusAndDistanceBoundsAreStrict)
{
    ZpTestMesh mesh;
    mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    mesh.addTriangle(Vec3(10, 0, 0), Vec3(11, 0, 0), Vec3(10, 1, 0));
    const auto bvh = mesh.build();
    std::vector<uint32_t> vertices;
    bvh->findNearestVerticesWithRadius(Vec3(0, 0, 1), 1.f, vertices, true, false);
    EXPECT_TRUE(vertices.empty()); // (0,0,0) lies exactly on the sphere
    bvh->findNearestVerticesWithRadius(Vec3(0, 0, 1), 1.0001f, vertices, true, false);
    EXPECT_EQ(vertices, std::vector<uint32_t>{0});
    Vec3 point(7, 7, 7);
    uint32_t triangle = 0;
    // The point is exactly 1 above the triangle, so a radius of 1 misses it. On a miss the
    // triangle is set to none, but the output point keeps its old value.
    EXPECT_FALSE(bvh->findNearestPointOnSurface(Vec3(0.2f, 0.2f, 1.f), point, triangle, 1.f));
    EXPECT_EQ(triangle, ZpBVH::none);
    EXPECT_EQ(point, Vec3(7, 7, 7));
    // Zero is a real radius that nothing can be inside; only a negative one lifts the limit.
    EXPECT_FALSE(bvh->findNearestPointOnSurface(Vec3(0.2f, 0.2f, 1.f), point, triangle, 0.f));
    EXPECT_TRUE(bvh->findNearestPointOnSurface(Vec3(0.2f, 0.2f, 1.f), point, triangle, 1.01f));
    EXPECT_EQ(point, Vec3(0.2f, 0.2f, 0.f));
    // The point is a corner of the second triangle, yet a zero radius finds nothing even with
    // includeSelf.
    EXPECT_EQ(bvh->findNearestTriangle(Vec3(10, 0, 0), 0.f, true), ZpBVH::none);

    // Shared edges: every vertex within the radius once.
    ZpTestMesh quad;
    const uint32_t a = quad.addVertex(Vec3(0, 0, 0)), b = quad.addVertex(Vec3(1, 0, 0));
    const uint32_t c = quad.addVertex(Vec3(1, 1, 0)), d = quad.addVertex(Vec3(0, 1, 0));
    quad.addTriangle(a, b, c);
    quad.addTriangle(a, c, d);
    const auto quadBvh = quad.build();
    // Both triangles use a and c, but each vertex must appear once. All four lie about 0.71 from
    // the centre.
    quadBvh->findNearestVerticesWithRadius(Vec3(0.5f, 0.5f, 0), 2.f, vertices, true, false);
    std::sort(vertices.begin(), vertices.end());
    EXPECT_EQ(vertices, (std::vector<uint32_t>{a, b, c, d}));
    // Without clearing, the list keeps what it held.
    quadBvh->findNearestVerticesWithRadius(Vec3(0, 0, 0), 0.5f, vertices, false, false);
    // Only a is within 0.5 of the origin. It is added to the four already held, although it is one
    // of them.
    EXPECT_EQ(vertices.size(), 5u);

    // The three nearest of ten centroids, and the radius of the third.
    ZpTestMesh row;
    for (int i = 0; i < 10; ++i)
        row.addTriangle(Vec3(float(i), -1, 0), Vec3(float(i), 1, 1), Vec3(float(i), 0, -1));
    const auto rowBvh = row.build();
    float radius = 100.f;
    std::vector<std::pair<float, uint32_t>> nearest;
    rowBvh->findKNearestTriangles(Vec3(-0.5f, 0, 0), 3, radius, nearest, true);
    std::sort(nearest.begin(), nearest.end());
    ASSERT_EQ(nearest.size(), 3u);
    EXPECT_EQ(nearest[0].second, 0u);
    EXPECT_EQ(nearest[2].second, 2u);
    // The centroids lie on the x axis at 0, 1, 2 and so on, so the squared distances from -0.5 are
    // 0.25, 2.25 and 6.25, and the radius handed back is 2.5.
    EXPECT_FLOAT_EQ(radius, std::sqrt(nearest[2].first));
    // With k = 0 the query finds nothing but still empties the list from the call before.
    rowBvh->findKNearestTriangles(Vec3(-0.5f, 0, 0), 0, radius, nearest, true);
    EXPECT_TRUE(nearest.empty());
    // The cone form keeps only elements whose normal (here -x) lies within the angle.
    radius = 100.f;
    rowBvh->findKNearestTriangles(Vec3(-0.5f, 0, 0), Vec3(-1, 0, 0), 3, radius, nearest, 45.f, true);
    EXPECT_EQ(nearest.size(), 3u);
    rowBvh->findKNearestTriangles(Vec3(-0.5f, 0, 0), Vec3(1, 0, 0), 3, radius, nearest, 45.f, true);
    EXPECT_TRUE(nearest.empty());
}

TEST(ZpBVHQueries, APlaneCutRecordsTheCutEdges)
{
    ZpTestMesh mesh(2);
    const uint32_t i = mesh.addVertex(Vec3(0, 0, 0)), j = mesh.addVertex(Vec3(2, 0, 0)),
                   k = mesh.addVertex(Vec3(0, 2, 0));
    mesh.addTriangle(i, j, k, 1);
    const auto bvh = mesh.build();
    // x = 1.5 crosses edge 0 (i-j) and edge 1 (j-k).
    std::vector<ZpBVHPlaneIntersectData> records(1);
    ASSERT_TRUE(bvh->planeIntersect(Vec3(1.5f, 0, 0), Vec3(1, 0, 0), records, 9));
    // The query appends: the list already held one record, so the new one is at index 1.
    ASSERT_EQ(records.size(), 2u);
    const ZpBVHPlaneIntersectData& r = records[1];
    EXPECT_EQ(r.tag, 9u);
    EXPECT_EQ(r.edges, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(r.vertexPairs, (std::vector<std::pair<uint32_t, uint32_t>>{{i, j}, {j, k}}));
    EXPECT_EQ(r.points[0], Vec3(1.5f, 0, 0));
    // Edge j-k runs from (2, 0) to (0, 2) and meets x = 1.5 a quarter of the way along, at y =
    // 0.5. That point is interpolated, hence the small tolerance.
    EXPECT_NEAR(distance(r.points[1], Vec3(1.5f, 0.5f, 0)), 0.f, 1e-6f);
    EXPECT_EQ(r.flags, (std::vector<bool>{false, false}));
    // A normal of any length cuts the same; a plane past the mesh or in its plane leaves the list alone.
    records.clear();
    EXPECT_TRUE(bvh->planeIntersect(Vec3(1.5f, 0, 0), Vec3(40, 0, 0), records, 9));
    EXPECT_EQ(records.size(), 1u);
    EXPECT_FALSE(bvh->planeIntersect(Vec3(5, 0, 0), Vec3(1, 0, 0), records, 9));
    // This plane contains the whole triangle, so no edge crosses from one side to the other and
    // nothing is recorded.
    EXPECT_FALSE(bvh->planeIntersect(Vec3(0, 0, 0), Vec3(0, 0, 1), records, 9));
    EXPECT_EQ(records.size(), 1u);
    // A hidden group yields nothing.
    mesh.groups[1]->visible = false;
    bvh->groupFilter = ZpBVHGroupFilterVisible;
    EXPECT_FALSE(bvh->planeIntersect(Vec3(1.5f, 0, 0), Vec3(1, 0, 0), records, 9));
}

TEST(ZpBVHQueries, AHierarchyOverNothingFindsNothing)
{
    ZpTestMesh mesh;
    const auto bvh = mesh.build();
    EXPECT_TRUE(bvh->getNodes().empty());
    uint32_t element = 5;
    // The start values must survive: a ray query without nodes leaves its outputs alone.
    float t = 1, u = 2, v = 3;
    EXPECT_FALSE(bvh->rayIntersect(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1)), element, t, u, v, false, false));
    EXPECT_EQ(element, 5u);
    EXPECT_EQ(t, 1.f);
    // Starts with two records to show that the query empties the list even when it finds nothing.
    std::vector<ZpBVHIntersectData> hits(2);
    EXPECT_FALSE(bvh->rayIntersect(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1)), hits, false, false));
    EXPECT_TRUE(hits.empty());
    EXPECT_FALSE(bvh->rayIntersect(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1))));
    EXPECT_EQ(bvh->findNearestTriangle(Vec3(0, 0, 0), inf, true), ZpBVH::none);
    EXPECT_FALSE(bvh->findNearestVertex(Vec3(0, 0, 0), element));
    Vec3 point;
    EXPECT_FALSE(bvh->findNearestPointOnSurface(Vec3(0, 0, 0), point, element, -1.f));
    ZpBVHIntersectData first, second;
    EXPECT_EQ(bvh->sphereIntersect(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 1.f, first, second, false), 0.f);
}

TEST(ZpBVHQueries, ConcurrentQueriesAgreeWithSerialAnswers)
{
    std::mt19937 rng(47);
    const ZpTestMesh mesh = bumpySphere(rng, 80, 100, 1);
    const auto bvh = mesh.build();
    const std::vector<ZpRay> rays = randomRays(rng, 400, 2.f);
    const std::vector<Vec3> points = randomPoints(rng, 400, 1.2f);
    struct Answer
    {
        bool hit;
        uint32_t element;
        float t;
        Vec3 surface;
        std::vector<uint32_t> within;
    };
    // Each call keeps its results in its own locals and shares only the hierarchy and the input
    // lists, so threads can run it at the same time.
    auto answer = [&](size_t i) {
        // Zeroed first, so the fields that a miss leaves unwritten still have a defined value.
        Answer a{};
        float u, v;
        a.hit = bvh->rayIntersect(rays[i], a.element, a.t, u, v, true, false);
        uint32_t triangle;
        bvh->findNearestPointOnSurface(points[i], a.surface, triangle, -1.f);
        bvh->findNearestVerticesWithRadius(points[i], 0.3f, a.within, true, false);
        return a;
    };
    std::vector<Answer> serial;
    for (size_t i = 0; i < rays.size(); ++i)
        serial.push_back(answer(i));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Eight threads step by 3 from different starts, so their work overlaps: threads 0, 3 and 6
    // all ask ray 6. The same query can then run on several threads at once.
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = thread; i < rays.size(); i += 3) {
                    const Answer a = answer(i);
                    const Answer& s = serial[i];
                    // Element and t are compared only after a hit. The surface point and the
                    // vertex list must match exactly, including the list's order.
                    if (a.hit != s.hit || (a.hit && (a.element != s.element || a.t != s.t)) || a.surface != s.surface ||
                        a.within != s.within)
                        ++mismatches;
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ZpBVHQueries, AVeryDeepTreeKeepsTheWalkOrderAmongEquallyNearElements)
{
    // Below the innermost turn of the spiral, two clusters mirrored through the origin: equally near to it,
    // in different leaves more than 64 levels down.
    std::vector<Vec3> clusters;
    ZpTestMesh mesh = deepSpiral(clusters);
    // The innermost spiral cluster lies about 3e-15 from the origin, so 1e-17 is well inside it.
    // The squared distance, about 1e-34, is still a normal float, so the comparison keeps its
    // precision.
    const float a = 1e-17f, e = 1e-19f;
    for (float side : {1.f, -1.f})
        for (int k = 0; k < 3; ++k)
            mesh.addTriangle(Vec3(side * a, 0, 0), Vec3(side * (a + e), 0, 0), Vec3(side * a, e, 0));
    const auto bvh = mesh.build();
    ASSERT_GT(bvh->getDepth(), 64u);
    // Both points lie on x = 0, halfway between the two clusters, so each triangle on one side has
    // an equal on the other. The radius of 1e-16 takes in both clusters but not the spiral.
    checkPoints(*bvh, mesh, {Vec3(0, 0, 0), Vec3(0, 1e-19f, 0)}, 1e-16f);
}
