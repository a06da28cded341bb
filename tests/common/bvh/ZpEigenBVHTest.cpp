// Matrix-mesh hierarchy wrapper and its optioned ray/line and plane queries: agreement with brute force on
// random meshes (equal distances included, several threads at once), the documented line-mode cases and
// refusal of unusable matrices.
#include "bvh/ZpEigenBVH.h"

#include "common/ZpGeneratedMeshes.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zp;

namespace {

// Serves two purposes below: the open end of a ray's range, and the "nothing hit yet" distance
// that std::isfinite later tells apart from a real hit.
const float inf = std::numeric_limits<float>::infinity();

// Holds a mesh with one vertex or triangle per row, in double and int, which is the layout the
// wrapper's constructor is given. The wrapper's own V and F are read per column, so the two must
// not be mixed up.
struct RowMesh
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

// The generated meshes store one vertex or triangle per column, so both matrices are transposed as
// well as cast.
RowMesh rows(const testmesh::Mesh& m)
{
    return RowMesh{m.V.transpose().cast<double>(), m.F.transpose().cast<int>()};
}

// Small triangles scattered in a cube, some of them repeated exactly so that hits tie.
RowMesh soupWithCopies(int count, unsigned seed)
{
    // A fixed seed repeats the same sequence of random numbers, so a failing mesh can be built
    // again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> centre(-1.0, 1.0), offset(-0.2, 0.2);
    RowMesh m{Eigen::MatrixXd(3 * count, 3), Eigen::MatrixXi(count, 3)};
    for (int t = 0; t < count; ++t) {
        // Triangles 6, 13, 20 and so on take the corner indices of their predecessor. Sharing
        // indices instead of copying coordinates makes both give bit-identical hit distances. The
        // first such t is 6, so row t - 1 exists.
        if (t % 7 == 6) {
            m.F.row(t) = m.F.row(t - 1);
            continue;
        }
        const Eigen::RowVector3d c(centre(rng), centre(rng), centre(rng));
        for (int k = 0; k < 3; ++k) {
            m.V.row(3 * t + k) = c + Eigen::RowVector3d(offset(rng), offset(rng), offset(rng));
            m.F(t, k) = 3 * t + k;
        }
    }
    return m;
}

// The two flags are passed unchanged as the last two arguments of rayIntersect, and they also
// select the matching element test in bruteForce.
struct Mode
{
    const char* name;
    bool cull;
    bool line;
};

// The best hit over all triangles by the element test of the mode, or +inf: the smallest t > 0 for rays,
// the smallest |t| for lines.
float bruteForce(const BVH& bvh, const Ray& ray, const Mode& mode, std::vector<uint32_t>& tied)
{
    float best = inf;
    tied.clear();
    // The reference uses the hierarchy's own per-triangle tests, so a query that picks the same
    // triangle computes the same float. What the comparison really checks is the traversal:
    // whether it skips a box holding a better hit.
    for (uint32_t i = 0; i < (uint32_t)bvh.F()->cols(); ++i) {
        float t, u, v;
        bool hit;
        // Ray mode drops hits at t = 0 or behind the origin here. Line mode keeps both signs and
        // ranks them by distance below.
        if (mode.line)
            hit = mode.cull ? bvh.lineIntersectTriCull(ray, i, t, u, v) : bvh.lineIntersectTri(ray, i, t, u, v);
        else
            hit = (mode.cull ? bvh.rayIntersectTriCull(ray, i, t, u, v) : bvh.rayIntersectTri(ray, i, t, u, v)) &&
                  t > 0.f;
        if (!hit)
            continue;
        const float key = mode.line ? std::abs(t) : t;
        if (key < best) {
            best = key;
            // A strictly better hit restarts the list of ties. Distances 2, 1, 1 for triangles 0,
            // 1, 2 leave {1, 2}: triangle 1 replaces 0, then triangle 2 is appended.
            tied.assign(1, i);
        } else if (key == best) {
            tied.push_back(i);
        }
    }
    return best;
}

} // namespace

// Runs 300 random queries in four modes, 1200 jobs per mesh, against one shared hierarchy that is
// only read through a const reference.
TEST(EigenBVH, RayAndLineModesAgreeWithBruteForceFromSeveralThreads)
{
    const std::vector<std::pair<std::string, RowMesh>> meshes = {
        {"soup with copies", soupWithCopies(400, 3)},
        {"noisy sphere", rows(testmesh::noisySphere(3, 0.05f))},
        {"open disk", rows(testmesh::disk(8))}};
    const Mode modes[] = {{"ray", false, false}, {"ray cull", true, false}, {"line", false, true},
                          {"line cull", true, true}};
    for (const auto& named : meshes) {
        SCOPED_TRACE(named.first);
        // The wrapper has to live as long as the reference taken from it, since the jobs read its
        // matrices and its hierarchy.
        ZpEigenBVH wrapper(named.second.V, named.second.F);
        const BVH& bvh = *wrapper.bvh;
        // Refused matrices leave an empty hierarchy, so this stops the test before a wrong setup
        // shows up as hundreds of missed hits.
        ASSERT_FALSE(bvh.nodes().empty());
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1.2f, 1.2f);
        // The rays are drawn before the parallel loop because the generator is shared mutable
        // state; drawing inside the jobs would be a data race and make the queries depend on
        // scheduling.
        std::vector<Ray> rays;
        for (int q = 0; q < 300; ++q) {
            const Eigen::Vector3f o(u(rng), u(rng), u(rng));
            const Eigen::Vector3f d = Eigen::Vector3f(u(rng), u(rng), u(rng)).normalized();
            // Lines reach a limited distance on both sides, as the bake casts them.
            const float reach = 0.3f + std::abs(u(rng));
            rays.emplace_back(o, d, -reach, reach);
        }
        // The jobs just count their failures, and the one expectation is made after the loop. The
        // counter is atomic because several threads may raise it at once.
        std::atomic<int> failures(0);
        // The job number encodes both ray and mode: job 5 is ray 5 / 4 = 1 in mode 5 % 4 = 1, "ray
        // cull".
        tbb::parallel_for(size_t(0), rays.size() * 4, [&](size_t job) {
            const Mode& mode = modes[job % 4];
            // This must be a copy: the ray modes overwrite the range, while the three other jobs
            // of the same ray read the shared entry.
            Ray ray = rays[job / 4];
            if (!mode.line) {
                ray.mint = 0.f;
                ray.maxt = inf;
            }
            std::vector<uint32_t> tied;
            const float expected = bruteForce(bvh, ray, mode, tied);
            uint32_t idx = INVALID;
            float t = 0.f, bu = -1.f, bv = -1.f;
            const bool hit = bvh.rayIntersect(ray, idx, t, bu, bv, mode.cull, mode.line);
            // The reference stays infinite when no triangle is hit, so a finite value means that a
            // hit must be reported.
            bool ok = hit == std::isfinite(expected);
            if (ok && hit) {
                // Exact equality is wanted, as both sides come from the same element test. With
                // equal distances the winner depends on the order of traversal, so a triangle from
                // the tied list is accepted whichever it is.
                ok = (mode.line ? std::abs(t) : t) == expected &&
                     std::find(tied.begin(), tied.end(), idx) != tied.end();
                // The barycentrics place the hit on the reported triangle.
                const MatrixXf& V = wrapper.V;
                // These matrices have one vertex or triangle per column. bu weights the edge from
                // corner 0 to corner 1 and bv the edge from corner 0 to corner 2, so (0, 0) would
                // be corner 0.
                const Eigen::Vector3f a = V.col(wrapper.F(0, idx)), b = V.col(wrapper.F(1, idx)),
                                      c = V.col(wrapper.F(2, idx));
                ok = ok && (a + bu * (b - a) + bv * (c - a) - ray(t)).norm() < 1e-4f;
            }
            if (!ok)
                ++failures;
        });
        EXPECT_EQ(failures.load(), 0);
    }
}

TEST(EigenBVH, LineModePrefersTheNearerCrossingBehindAndCullsBackFaces)
{
    // Two unit triangles facing +z: one at z = -1 (behind the origin) and one at z = 2 (in front).
    RowMesh m{Eigen::MatrixXd(6, 3), Eigen::MatrixXi(2, 3)};
    // The initialiser fills row by row, giving corners (-1, -1), (2, -1), (-1, 2) at both heights.
    // The z axis passes through their centroid (0, 0), well away from the edges, and the
    // counter-clockwise order gives the +z normals.
    m.V << -1, -1, -1, 2, -1, -1, -1, 2, -1, -1, -1, 2, 2, -1, 2, -1, 2, 2;
    m.F << 0, 1, 2, 3, 4, 5;
    ZpEigenBVH wrapper(m.V, m.F);
    const BVH& bvh = *wrapper.bvh;
    uint32_t idx;
    float t, u, v;
    const Ray up(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(0, 0, 1), -3.f, 3.f);
    // The crossings are at t = -1 and t = 2. Line mode compares |t|, so the one behind the origin
    // wins and keeps its negative sign.
    ASSERT_TRUE(bvh.rayIntersect(up, idx, t, u, v, false, true));
    EXPECT_EQ(idx, 0u);
    EXPECT_FLOAT_EQ(t, -1.f);
    // Seen along +z both triangles show their back: culling finds nothing, the other way both fronts.
    EXPECT_FALSE(bvh.rayIntersect(up, idx, t, u, v, true, true));
    // Reversing the direction swaps the signs: triangle 0 is now at t = 1 and triangle 1 at t =
    // -2, both inside the reach of 3.
    const Ray down(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(0, 0, -1), -3.f, 3.f);
    ASSERT_TRUE(bvh.rayIntersect(down, idx, t, u, v, true, true));
    EXPECT_FLOAT_EQ(t, 1.f);
    // Out of reach on both sides.
    EXPECT_FALSE(bvh.rayIntersect(Ray(up.o, up.d, -0.5f, 0.5f), idx, t, u, v, false, true));
    // Ray mode ignores a hit exactly at the origin.
    const Ray fromPlane(Eigen::Vector3f(0, 0, -1), Eigen::Vector3f(0, 0, 1), 0.f, inf);
    // Triangle 0 lies at t = 0 and triangle 1 at t = 2 - (-1) = 3, so skipping the origin hit
    // leaves triangle 1.
    ASSERT_TRUE(bvh.rayIntersect(fromPlane, idx, t, u, v, false, false));
    EXPECT_EQ(idx, 1u);
    EXPECT_FLOAT_EQ(t, 3.f);
}

// Compares the records of the plane query with a direct test of each triangle, including which
// edges are cut and the order in which they are listed.
TEST(EigenBVH, PlaneSectionsAgreeWithBruteForce)
{
    const RowMesh m = rows(testmesh::noisySphere(3, 0.05f));
    ZpEigenBVH wrapper(m.V, m.F);
    const BVH& bvh = *wrapper.bvh;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int q = 0; q < 40; ++q) {
        const Eigen::Vector3f p(u(rng) * 0.8f, u(rng) * 0.8f, u(rng) * 0.8f);
        const Eigen::Vector3f n = Eigen::Vector3f(u(rng), u(rng), u(rng)).normalized();
        std::vector<BVHPlaneIntersectData> records(1); // an earlier entry stays
        const bool found = bvh.planeIntersect(p, n, records, 7);
        // Holds one state per triangle: -1 for not cut, otherwise a mask with bit e set for a cut
        // edge e. Cuts on edges 0 and 2 give 1 | 4 = 5.
        std::vector<int> expected(wrapper.F.cols(), -1);
        size_t cutCount = 0;
        for (uint32_t tri = 0; tri < (uint32_t)wrapper.F.cols(); ++tri) {
            bool c01, c12, c20;
            Eigen::Vector3f p01, p12, p20;
            if (bvh.triangleIntersectPlane(p, n, tri, c01, c12, c20, p01, p12, p20)) {
                expected[tri] = (c01 ? 1 : 0) | (c12 ? 2 : 0) | (c20 ? 4 : 0);
                ++cutCount;
            }
        }
        ASSERT_EQ(found, cutCount > 0);
        // The query appends, so the entry placed there beforehand accounts for the extra one, and
        // the results start at index 1.
        ASSERT_EQ(records.size(), cutCount + 1);
        for (size_t r = 1; r < records.size(); ++r) {
            const BVHPlaneIntersectData& rec = records[r];
            EXPECT_EQ(rec.tag, 7u);
            int mask = 0;
            for (size_t k = 0; k < rec.edges.size(); ++k) {
                // Cut edges must be listed in strictly ascending order, which also rules out the
                // same edge twice.
                if (k > 0) {
                    EXPECT_LT(rec.edges[k - 1], rec.edges[k]);
                }
                const int e = rec.edges[k];
                mask |= 1 << e;
                // Edge e runs from corner e to corner (e + 1) % 3, so edge 2 closes the triangle
                // from corner 2 back to corner 0.
                EXPECT_EQ(rec.edgeVertices[k].first, wrapper.F(e, rec.triangle));
                EXPECT_EQ(rec.edgeVertices[k].second, wrapper.F((e + 1) % 3, rec.triangle));
                // The normal has unit length, so this dot product is the signed distance of the
                // point from the plane.
                EXPECT_NEAR(n.dot(rec.points[k] - p), 0.f, 1e-4f);
                EXPECT_FALSE(rec.flags[k]);
            }
            // A triangle that was not cut holds -1 and one already reported holds -2; neither can
            // equal a mask. Together with the matching record count, this means that no cut
            // triangle is missing or doubled.
            EXPECT_EQ(mask, expected[rec.triangle]);
            expected[rec.triangle] = -2; // each triangle once
        }
    }
    // A plane beside the sphere cuts nothing and appends nothing.
    std::vector<BVHPlaneIntersectData> none;
    EXPECT_FALSE(bvh.planeIntersect(Eigen::Vector3f(5, 0, 0), Eigen::Vector3f(1, 0, 0), none, 0));
    EXPECT_TRUE(none.empty());
}

TEST(EigenBVH, PlaneThroughACornerCutsTheOppositeEdgeAtItsMiddle)
{
    RowMesh m{Eigen::MatrixXd(3, 3), Eigen::MatrixXi(1, 3)};
    m.V << 0, 0, 0, 2, 0, 0, 0, 2, 0;
    m.F << 0, 1, 2;
    ZpEigenBVH wrapper(m.V, m.F);
    std::vector<BVHPlaneIntersectData> records;
    // The plane x = y passes corner 0 and the middle (1, 1, 0) of edge 1 -> 2.
    ASSERT_TRUE(wrapper.bvh->planeIntersect(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, -1, 0).normalized(), records, 0));
    ASSERT_EQ(records.size(), 1u);
    // The plane also touches the two edges that meet at corner 0, and this test leaves open
    // whether they are listed. It therefore searches for edge 1 instead of assuming its position.
    const auto& edges = records[0].edges;
    const auto at = std::find(edges.begin(), edges.end(), 1);
    ASSERT_NE(at, edges.end());
    // Corners 1 and 2 lie at distances +sqrt(2) and -sqrt(2) from the plane, so the crossing falls
    // halfway between (2, 0, 0) and (0, 2, 0).
    EXPECT_TRUE(records[0].points[at - edges.begin()].isApprox(Eigen::Vector3f(1, 1, 0), 1e-6f));
}

TEST(EigenBVH, WrapperComputesAreaWeightedNormalsAndSceneBox)
{
    const RowMesh m = rows(testmesh::icosphere(2));
    ZpEigenBVH wrapper(m.V, m.F);
    // The input has vertices in rows and the wrapper has normals in columns, hence rows() on one
    // side and cols() on the other.
    ASSERT_EQ(wrapper.N.cols(), m.V.rows());
    for (Eigen::Index i = 0; i < wrapper.N.cols(); ++i) {
        // On a sphere around the origin the vertex normal points outwards along the position.
        EXPECT_GT(wrapper.N.col(i).dot(wrapper.V.col(i).normalized()), 0.99f);
        EXPECT_NEAR(wrapper.N.col(i).norm(), 1.f, 1e-5f);
    }
    // Node 0 is the root, and its box must fit the vertices tightly.
    const AABB& root = wrapper.bvh->nodes()[0].aabb;
    EXPECT_TRUE(root.min.isApprox(wrapper.V.rowwise().minCoeff(), 1e-6f));
    EXPECT_TRUE(root.max.isApprox(wrapper.V.rowwise().maxCoeff(), 1e-6f));
}

TEST(EigenBVH, UnusableMatricesGiveAnEmptyHierarchyAndOneLogLine)
{
    struct Case
    {
        const char* name;
        Eigen::MatrixXi F;
    };
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    std::vector<Case> cases;
    // The indices themselves are valid here, so the width of the matrix is the one reason to
    // refuse it.
    cases.push_back({"four wide", Eigen::MatrixXi::Constant(1, 4, 0)});
    Eigen::MatrixXi missing(1, 3);
    // Four vertices allow indices 0 to 3, which makes 4 the smallest index that is too large.
    missing << 0, 1, 4;
    cases.push_back({"index equal to the vertex count", missing});
    Eigen::MatrixXi negative(1, 3);
    negative << 0, -1, 2;
    cases.push_back({"negative index", negative});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        ZpProgress progress;
        progress.log = [&](const std::string& line) { lines.push_back(line); };
        ZpEigenBVH wrapper(V, c.F, progress);
        // The refusal must be reported once, not once per bad index or per step of the
        // construction.
        EXPECT_EQ(lines.size(), 1u);
        // The hierarchy object still exists after a refusal, so callers can query it without a
        // null check and get "nothing found".
        EXPECT_TRUE(wrapper.bvh->nodes().empty());
        uint32_t idx;
        float t = 5.f, u, v;
        EXPECT_FALSE(wrapper.bvh->rayIntersect(Ray(Eigen::Vector3f(0.2f, 0.2f, 1), Eigen::Vector3f(0, 0, -1), 0, inf),
                                               idx, t, u, v, false, false));
        // A miss must leave the caller's distance as it was, here the 5 set before the call.
        EXPECT_EQ(t, 5.f);
        Eigen::Vector3f point;
        uint32_t tri;
        EXPECT_FALSE(wrapper.bvh->findNearestPointOnSurface(Eigen::Vector3f::Zero(), point, tri));
    }
}
