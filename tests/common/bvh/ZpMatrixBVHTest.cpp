// Matrix-mesh hierarchy: every query against a brute-force search on random and degenerate meshes, the
// build's layout guarantees and vertex-disk mode.
#include "bvh/ZpMatrixBVH.h"

#include "common/ZpGeneratedMeshes.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace zp;

namespace {

// Columns hold triangles, vertices and normals, as the hierarchy takes them. It is given the
// addresses of these matrices, so the tests keep the scene in place for as long as they query.
struct Scene
{
    const char* name;
    MatrixXu F;
    MatrixXf V, N;
};

// Without vertices this returns the default box, unchanged.
AABB boxOf(const MatrixXf& V)
{
    AABB box;
    for (Eigen::Index i = 0; i < V.cols(); ++i)
        box.expandBy(V.col(i));
    return box;
}

Scene randomSoup(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> centre(-1.f, 1.f), offset(-0.1f, 0.1f);
    // Triangles do not share vertices: triangle t owns columns 3t to 3t + 2. The normals stay zero
    // because the checks on these scenes depend on positions alone.
    Scene s{"random soup", MatrixXu(3, count), MatrixXf(3, 3 * count), MatrixXf::Zero(3, 3 * count)};
    for (int t = 0; t < count; ++t) {
        const Eigen::Vector3f c(centre(rng), centre(rng), centre(rng));
        for (int k = 0; k < 3; ++k) {
            s.V.col(3 * t + k) = c + Eigen::Vector3f(offset(rng), offset(rng), offset(rng));
            s.F(k, t) = 3 * t + k;
        }
    }
    return s;
}

Scene fromMesh(const char* name, const testmesh::Mesh& m)
{
    // The normalised position serves as the normal, which suits a round shape centred on the
    // origin.
    return Scene{name, m.F, m.V, m.V.colwise().normalized()};
}

// Nested triangles of geometrically growing size at the origin: a lopsided, deep tree.
Scene nestedTriangles(int count)
{
    Scene s{"nested triangles", MatrixXu(3, count), MatrixXf(3, 3 * count), MatrixXf::Zero(3, 3 * count)};
    for (int t = 0; t < count; ++t) {
        // Sizes grow from 1 to about 520,000 at 60 triangles (1.25 to the power 59), while the
        // layers are 0.001 apart. The largest triangles therefore dominate any box that contains
        // them.
        const float size = std::pow(1.25f, (float)t);
        s.V.col(3 * t) = Eigen::Vector3f(0, 0, 0.001f * t);
        s.V.col(3 * t + 1) = Eigen::Vector3f(size, 0, 0.001f * t);
        s.V.col(3 * t + 2) = Eigen::Vector3f(0, size, 0.001f * t);
        for (int k = 0; k < 3; ++k)
            s.F(k, t) = 3 * t + k;
    }
    return s;
}

// Returns the squared distance, to be compared with squaredNorm, or infinity for a scene without
// triangles.
float bruteNearestSurface(const Scene& s, const Eigen::Vector3f& p)
{
    float best = std::numeric_limits<float>::infinity();
    for (Eigen::Index t = 0; t < s.F.cols(); ++t)
        best = std::min(best, (closestPointOnTriangle(s.V.col(s.F(0, t)), s.V.col(s.F(1, t)), s.V.col(s.F(2, t)), p) - p)
                                  .squaredNorm());
    return best;
}

// A build that was watched (polled, reported) gives the tree a plain build gives: same size, same answers
// to nearest-point queries near every stride-th vertex.
void expectSameTree(const BVH& plain, const BVH& watched, const Scene& s, Eigen::Index stride)
{
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(watched.nodes().size(), plain.nodes().size());
    for (Eigen::Index v = 0; v < s.V.cols(); v += stride) {
        // The offset moves the query off the vertex; on it, the nearest distance would be zero for
        // any tree that finds that vertex.
        const Eigen::Vector3f p = s.V.col(v) + Eigen::Vector3f(0.05f, -0.03f, 0.02f);
        Eigen::Vector3f a, b;
        uint32_t ta = 0, tb = 0;
        ASSERT_TRUE(plain.findNearestPointOnSurface(p, a, ta));
        ASSERT_TRUE(watched.findNearestPointOnSurface(p, b, tb));
        // Distances are compared rather than triangles or points, because equally near triangles
        // may be picked in a different order.
        EXPECT_FLOAT_EQ((a - p).norm(), (b - p).norm());
    }
}

} // namespace

// Puts 200 random points per scene through the nearest-surface, ray and centroid queries, and
// compares each answer with a linear scan over the triangles.
TEST(MatrixBVH, QueriesAgreeWithBruteForce)
{
    std::vector<Scene> scenes = {randomSoup(500, 1), randomSoup(20, 2), fromMesh("icosphere", testmesh::icosphere(3)),
                                 fromMesh("cube", testmesh::cube(6)), nestedTriangles(60)};
    std::mt19937 rng(7);
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        BVH bvh(&s.F, &s.V, &s.N, boxOf(s.V));
        bvh.build();
        const AABB box = boxOf(s.V);
        const Eigen::Vector3f centre = box.center(), extent = box.extents();
        std::uniform_real_distribution<float> u(-0.7f, 0.7f);
        for (int q = 0; q < 200; ++q) {
            // The offsets are scaled by the box on each axis, so the queries spread over a scene
            // whatever its size or flatness.
            const Eigen::Vector3f p = centre + Eigen::Vector3f(u(rng) * extent.x(), u(rng) * extent.y(), u(rng) * extent.z());

            Eigen::Vector3f point;
            uint32_t tri;
            ASSERT_TRUE(bvh.findNearestPointOnSurface(p, point, tri));
            const float expected = bruteNearestSurface(s, p);
            // The tolerance is absolute for small distances and relative for large ones: about
            // 1e-5 near the surface, about 10 at a squared distance of a million.
            EXPECT_NEAR((point - p).squaredNorm(), expected, 1e-5f * (1.f + expected));
            // The triangle is checked through its own closest point, not against an index from the
            // scan, since neighbours sharing an edge or corner can be equally near.
            const Eigen::Vector3f onTri =
                closestPointOnTriangle(s.V.col(s.F(0, tri)), s.V.col(s.F(1, tri)), s.V.col(s.F(2, tri)), p);
            EXPECT_TRUE(onTri.isApprox(point, 1e-4f));

            // Rays: nearest hit distance and any hit, two-sided.
            const Eigen::Vector3f d = Eigen::Vector3f(u(rng), u(rng), u(rng)).normalized();
            const Ray ray(p, d, 0.f, std::numeric_limits<float>::infinity());
            float bruteT = std::numeric_limits<float>::infinity();
            for (Eigen::Index t = 0; t < s.F.cols(); ++t) {
                float hitT, a, b;
                // Each element test gets a fresh copy with the full range, so an earlier hit
                // cannot hide a later triangle from the reference.
                Ray shrinking = ray;
                if (bvh.rayIntersectTri(shrinking, (uint32_t)t, hitT, a, b))
                    bruteT = std::min(bruteT, hitT);
            }
            uint32_t idx;
            float t;
            Eigen::Vector2f uv;
            const bool hit = bvh.rayIntersect(ray, idx, t, &uv);
            EXPECT_EQ(hit, std::isfinite(bruteT));
            // The overload without outputs must agree on whether there is a hit, though it does
            // not say which one.
            EXPECT_EQ(bvh.rayIntersect(ray), std::isfinite(bruteT));
            if (hit) {
                EXPECT_FLOAT_EQ(t, bruteT);
                const Eigen::Vector3f a = s.V.col(s.F(0, idx)), b = s.V.col(s.F(1, idx)), c = s.V.col(s.F(2, idx));
                // The first coordinate weights corner 1 and the second corner 2; corner 0 takes
                // the rest.
                EXPECT_TRUE((a + uv.x() * (b - a) + uv.y() * (c - a)).isApprox(ray(t), 1e-3f));
            }

            // Nearest elements by centroid.
            std::vector<std::pair<float, uint32_t>> all;
            for (Eigen::Index e = 0; e < s.F.cols(); ++e) {
                const Eigen::Vector3f c =
                    (s.V.col(s.F(0, e)) + s.V.col(s.F(1, e)) + s.V.col(s.F(2, e))) * 0.33333334f;
                all.emplace_back((c - p).squaredNorm(), (uint32_t)e);
            }
            // Pairs sort by squared distance first and by index second, so entry 0 is the nearest
            // centroid and the list serves the three queries below.
            std::sort(all.begin(), all.end());
            // The radius goes in as the search limit and comes out as the distance found. It is
            // not squared, so it is squared again for the comparison.
            float radius = std::numeric_limits<float>::infinity();
            const uint32_t nearest = bvh.findNearest(p, radius, true);
            ASSERT_NE(nearest, INVALID);
            EXPECT_FLOAT_EQ(radius * radius, all[0].first);

            const uint32_t k = 5;
            float kRadius = std::numeric_limits<float>::infinity();
            std::vector<std::pair<float, uint32_t>> knn;
            bvh.findKNearest(p, k, kRadius, knn, true);
            // A scene with fewer than k triangles would have to return them all; the smallest
            // scene here has 20, so five are expected.
            ASSERT_EQ(knn.size(), std::min<size_t>(k, all.size()));
            // The result is sorted first because its order is not part of what is tested. After
            // that, the last entry is the farthest one kept, whose distance the radius must have
            // shrunk to.
            std::sort(knn.begin(), knn.end());
            for (size_t i = 0; i < knn.size(); ++i)
                EXPECT_FLOAT_EQ(knn[i].first, all[i].first);
            EXPECT_FLOAT_EQ(kRadius * kRadius, knn.back().first);

            // The radius reaches exactly to the eleventh nearest centroid, which puts an element
            // right on the limit.
            const float within = std::sqrt(all[std::min<size_t>(10, all.size() - 1)].first);
            std::vector<uint32_t> inside;
            bvh.findNearestWithRadius(p, within, inside, true);
            // The comparison is strict, so an element on the limit counts as outside. It uses
            // within * within and not the listed value, because a square root followed by a square
            // can round to a slightly different number.
            size_t expectedInside = 0;
            for (const auto& e : all)
                expectedInside += e.first < within * within;
            EXPECT_EQ(inside.size(), expectedInside);
        }
    }
}

TEST(MatrixBVH, BuildLayout)
{
    struct Case
    {
        Scene scene;
        bool rootIsSceneBox;
        // The value is set just where the scene fixes the shape of the tree: one leaf for the
        // copies, a root with two leaves for the corners.
        uint32_t expectedNodes; // 0: not checked
    };
    Scene copies{"copies of one triangle", MatrixXu::Zero(3, 50), MatrixXf(3, 3), MatrixXf::Zero(3, 3)};
    copies.V << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    // The 50 triangles all refer to the same three vertices, so their centroids coincide and no
    // plane can separate them.
    for (int t = 0; t < 50; ++t)
        copies.F.col(t) << 0, 1, 2;
    Scene corners{"three small triangles in three corners", MatrixXu(3, 3), MatrixXf(3, 9), MatrixXf::Zero(3, 9)};
    for (int t = 0; t < 3; ++t) {
        Eigen::Vector3f c = Eigen::Vector3f::Zero();
        // The triangles sit 10 units out on the x, y and z axes and are about 0.01 in size, so
        // splitting one from the other two clearly pays.
        c[t] = 10.f;
        for (int k = 0; k < 3; ++k) {
            corners.V.col(3 * t + k) = c + Eigen::Vector3f::Unit(k) * 0.01f;
            corners.F(k, t) = 3 * t + k;
        }
    }
    // Below 32 elements, and when no binned split pays (identical copies), the root gets the exact box of a
    // serial sweep; two elements always share a leaf, so three far-apart triangles give one split.
    const std::vector<Case> cases = {{randomSoup(20, 3), false, 0}, {randomSoup(2000, 4), true, 0},
                                     {copies, false, 1}, {corners, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene.name);
        const Scene& s = c.scene;
        const AABB exact = boxOf(s.V);
        // The box handed over is one unit too large on every side. The root's bounds then show
        // whether the build took that box as given or computed its own from the triangles.
        const AABB sceneBox(exact.min - Eigen::Vector3f::Constant(1.f), exact.max + Eigen::Vector3f::Constant(1.f));
        BVH bvh(&s.F, &s.V, &s.N, sceneBox);
        bvh.build();
        const auto& nodes = bvh.nodes();
        ASSERT_FALSE(nodes.empty());
        // The statistics gathered from node 0 must account for every stored node, so none may be
        // left over from the build.
        EXPECT_EQ(bvh.statistics(0).second, nodes.size());
        if (c.expectedNodes)
            EXPECT_EQ(nodes.size(), c.expectedNodes);
        if (c.rootIsSceneBox) {
            EXPECT_EQ(nodes[0].aabb.min, sceneBox.min);
        } else {
            EXPECT_EQ(nodes[0].aabb.min, exact.min);
            EXPECT_EQ(nodes[0].aabb.max, exact.max);
        }
        // Counts how often each triangle turns up in a leaf. Exactly once means that the leaves
        // divide the triangles without loss or overlap.
        std::vector<int> seen(s.F.cols(), 0);
        for (size_t k = 0; k < nodes.size(); ++k) {
            EXPECT_FALSE(nodes[k].isVacant());
            if (!nodes[k].isLeaf()) {
                // A right child is stored after its parent, so following children always moves
                // forward through the array.
                EXPECT_GT(nodes[k].rightChild(), k);
                continue;
            }
            // A leaf owns the range from start to start + size in the index list, and the entries
            // there are the triangle numbers.
            for (uint32_t i = nodes[k].start(); i < nodes[k].start() + nodes[k].size(); ++i) {
                const uint32_t t = bvh.indices()[i];
                seen[t]++;
                // A leaf box must hold the whole triangle, not just its centroid; otherwise a
                // query could skip the box and lose a hit.
                for (int corner = 0; corner < 3; ++corner)
                    EXPECT_TRUE(nodes[k].aabb.contains(s.V.col(s.F(corner, t))));
            }
        }
        for (int count : seen)
            EXPECT_EQ(count, 1);
    }
}

TEST(MatrixBVH, VertexModeUsesDisksOfThreeMeanNeighbourDistances)
{
    // With no faces, the vertices themselves become the elements, and the index list then holds
    // vertex numbers.
    MatrixXu noFaces(3, 0);
    MatrixXf V(3, 4), N(3, 4);
    // Read by columns, the points are (0, 0), (1, 0), (0, 2) and (3, 0) in the plane z = 0.
    V << 0, 1, 0, 3, 0, 0, 2, 0, 0, 0, 0, 0;
    N.setZero();
    // Setting the third row to one makes every normal +z, so the disks lie flat in the plane of
    // the points.
    N.row(2).setOnes();
    BVH bvh(&noFaces, &V, &N, boxOf(V));
    bvh.build();
    // Nearest-neighbour distances 1, 1, 2, 2.
    EXPECT_FLOAT_EQ(bvh.diskRadius(), 3.f * 1.5f);
    for (const auto& node : bvh.nodes())
        if (node.isLeaf())
            for (uint32_t i = node.start(); i < node.start() + node.size(); ++i) {
                // 4.4 is just below the radius of 4.5, so a box around the points alone, without
                // their disks, would fail here.
                const Eigen::Vector3f p = V.col(bvh.indices()[i]);
                EXPECT_TRUE(node.aabb.contains(p + Eigen::Vector3f(4.4f, 0, 0)));
                EXPECT_TRUE(node.aabb.contains(p - Eigen::Vector3f(0, 4.4f, 0)));
            }
    uint32_t idx;
    float t;
    // The four centres lie within 3.7 of (3, 0), so their disks of radius 4.5 all meet this ray at
    // t = 5. The distance is therefore certain but the index is not, and only the distance is
    // checked.
    ASSERT_TRUE(bvh.rayIntersect(Ray(Eigen::Vector3f(3, 0, 5), -Eigen::Vector3f::UnitZ(), 0.f, 100.f), idx, t));
    EXPECT_FLOAT_EQ(t, 5.f);
    float radius = 10.f;
    // The query point coincides with vertex 0, yet vertex 1 is expected: with false as the last
    // argument, the vertex at distance zero is passed over.
    EXPECT_EQ(bvh.findNearest(Eigen::Vector3f(0, 0, 0), radius, false), 1u);
    EXPECT_FLOAT_EQ(radius, 1.f);
}

TEST(MatrixBVH, EmptyHierarchyFindsNothing)
{
    MatrixXu F(3, 0);
    MatrixXf V(3, 0), N(3, 0);
    BVH bvh(&F, &V, &N, AABB());
    bvh.build();
    // Arbitrary starting value, which shows that a miss does not write the index.
    uint32_t idx = 7;
    float t = 3.f, radius = 1.f;
    Eigen::Vector3f point;
    EXPECT_FALSE(bvh.rayIntersect(Ray(), idx, t));
    EXPECT_EQ(idx, 7u);
    EXPECT_FALSE(bvh.rayIntersect(Ray()));
    EXPECT_EQ(bvh.findNearest(Eigen::Vector3f::Zero(), radius), INVALID);
    EXPECT_FALSE(bvh.findNearestPointOnSurface(Eigen::Vector3f::Zero(), point, idx));
}

// A build asked to stop keeps nothing half-built; one that is never asked builds the same tree as one
// without the callback, which it polls while it splits.
TEST(MatrixBVH, CancelledBuildKeepsNothing)
{
    const Scene s = randomSoup(40000, 11);
    BVH plain(&s.F, &s.V, &s.N, boxOf(s.V));
    EXPECT_TRUE(plain.build());
    // The count is atomic because the build may poll from more than one thread.
    std::atomic<int> calls{0};
    BVH watched(&s.F, &s.V, &s.N, boxOf(s.V));
    EXPECT_TRUE(watched.build(ProgressCallback(), [&calls]() {
        ++calls;
        // Returning false means "carry on", so this build must finish despite being polled.
        return false;
    }));
    const int polls = calls.load();
    EXPECT_GT(polls, 0);
    expectSameTree(plain, watched, s, 997);

    // Stops at the first poll, at the second, and about halfway through the number of polls the
    // complete build made.
    for (int after : {0, 1, polls / 2}) {
        SCOPED_TRACE(after);
        std::atomic<int> count{0};
        BVH cancelled(&s.F, &s.V, &s.N, boxOf(s.V));
        // With after = 1 the first poll compares 0 >= 1 and goes on, the second compares 1 >= 1
        // and stops. Later polls keep asking to stop.
        EXPECT_FALSE(cancelled.build(ProgressCallback(), [&count, after]() { return count++ >= after; }));
        EXPECT_TRUE(cancelled.nodes().empty());
        Eigen::Vector3f point;
        uint32_t triangle = 0;
        // Queries must still work after a cancelled build and find nothing, as with an empty
        // hierarchy.
        EXPECT_FALSE(cancelled.findNearestPointOnSurface(s.V.col(0), point, triangle));
        EXPECT_FALSE(cancelled.rayIntersect(Ray(Eigen::Vector3f(0, 0, -5), Eigen::Vector3f::UnitZ(), 0.f, 100.f)));
    }
}

TEST(MatrixBVH, ClosestPointOnTriangleRegions)
{
    const Eigen::Vector3f a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case
    {
        Eigen::Vector3f p, expected;
    };
    // One point for the interior, each corner and each edge. For the last, (2, 2) drops
    // perpendicularly onto the line x + y = 2 and lands on (1, 1).
    const std::vector<Case> cases = {
        {{0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}}, // inside
        {{-1, -1, 0}, a},                   // beyond corner a
        {{3, -1, 1}, b},                    // beyond corner b
        {{-1, 3, 0}, c},                    // beyond corner c
        {{1, -1, 0}, {1, 0, 0}},            // beyond edge ab
        {{-1, 1, 0}, {0, 1, 0}},            // beyond edge ca
        {{2, 2, 0}, {1, 1, 0}},             // beyond edge bc
    };
    for (const Case& c2 : cases)
        EXPECT_TRUE(closestPointOnTriangle(a, b, c, c2.p).isApprox(c2.expected, 1e-6f)) << c2.p.transpose();
    // A triangle without area: the nearest point of its edges.
    EXPECT_TRUE(closestPointOnTriangle(a, b, Eigen::Vector3f(4, 0, 0), Eigen::Vector3f(1, 3, 0))
                    .isApprox(Eigen::Vector3f(1, 0, 0), 1e-6f));
}

// A large build moves its progress while the root is split, before any leaf is made, and reads a cancel
// inside the root split's passes; its increments add up to the whole. Polled without a stop, it builds the
// same tree as without the callbacks.
TEST(MatrixBVH, LargeBuildReportsAndPollsWithinTheRootSplit)
{
    const Scene s = randomSoup(270000, 5);
    BVH plain(&s.F, &s.V, &s.N, boxOf(s.V));
    ASSERT_TRUE(plain.build());

    std::mutex lock;
    std::vector<float> steps;
    double reached = 0.0;
    // Steps arrive as negative numbers, so subtracting them makes the total climb from 0 to 1. The
    // lock covers both the list and the total, since steps may be reported from several threads.
    const ProgressCallback record = [&](const std::string&, float step) {
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back(step);
        reached -= step;
    };
    // The cancel callback reads the total under the same lock; an unguarded read would race with a
    // step being recorded.
    const auto reachedNow = [&]() {
        std::lock_guard<std::mutex> hold(lock);
        return reached;
    };
    // Leaves come after the root split, whose passes have the first quarter of the progress.
    std::atomic<int> pollsWithinRoot{0};
    BVH watched(&s.F, &s.V, &s.N, boxOf(s.V));
    ASSERT_TRUE(watched.build(record, [&]() {
        const double now = reachedNow();
        // Counts polls made after the first step but before the root split has used up its
        // quarter. The small margin keeps rounding in the summed steps from counting a poll at the
        // very end of that quarter.
        if (now > 0.0 && now < 0.25 - 1e-4)
            ++pollsWithinRoot;
        return false;
    }));
    EXPECT_GT(pollsWithinRoot.load(), 0);
    // A zero or positive step would mean progress that stands still or runs backwards.
    for (float step : steps)
        EXPECT_LT(step, 0.f);
    EXPECT_NEAR(reached, 1.0, 1e-4);
    // Two passes of 32 steps each over the root, then the leaves.
    EXPECT_GE(steps.size(), 64u);
    expectSameTree(plain, watched, s, 9973);

    // A cancel seen once the binning pass has shown progress stops the build there, before the partitioning
    // pass (the second eighth) and any leaf.
    steps.clear();
    // The recording callback keeps writing to these same variables, so they must be cleared; a
    // total left at 1 would cancel the next build at its first poll.
    reached = 0.0;
    BVH cancelled(&s.F, &s.V, &s.N, boxOf(s.V));
    EXPECT_FALSE(cancelled.build(record, [&]() { return reachedNow() > 0.0; }));
    EXPECT_TRUE(cancelled.nodes().empty());
    EXPECT_GT(reached, 0.0);
    // Steps already under way may still be reported after the cancel, but they belong to the
    // binning pass, so the total cannot exceed its eighth, 0.125, apart from rounding.
    EXPECT_LT(reached, 0.125 + 1e-4);
    EXPECT_FALSE(cancelled.rayIntersect(Ray(Eigen::Vector3f(0, 0, -5), Eigen::Vector3f::UnitZ(), 0.f, 100.f)));
}
