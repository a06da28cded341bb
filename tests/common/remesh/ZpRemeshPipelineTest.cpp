// Whole remeshing runs on generated meshes: face counts near the target, the requested face kinds, closed
// and manifold output from closed input, borders kept, creases followed, degenerate input rejected or
// handled without harm, repeatable results and abort.
#include "remesh/ZpRemeshPipeline.h"

#include "bvh/ZpMatrixBVH.h"
#include "common/ZpGeneratedMeshes.h"
#include "remesh/ZpMeshStats.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

using namespace zp;

namespace {

enum class Mode { QuadDominant, PureQuad, Triangles };

ZpRemeshSettings settingsFor(Mode mode, uint32_t target, float creaseAngle = 0.f)
{
    ZpRemeshSettings s;
    s.targetFaces = target;
    s.quads = mode != Mode::Triangles;
    s.allowTriangles = mode == Mode::QuadDominant;
    s.creaseAngle = creaseAngle;
    return s;
}

// Largest distance from an output vertex to the input surface.
float farthestFromSurface(const testmesh::Mesh& input, const MatrixXf& O)
{
    MatrixXf N = MatrixXf::Zero(3, input.V.cols());
    AABB box;
    for (Eigen::Index i = 0; i < input.V.cols(); ++i)
        box.expandBy(input.V.col(i));
    BVH bvh(&input.F, &input.V, &N, box);
    bvh.build();
    float worst = 0.f;
    for (Eigen::Index i = 0; i < O.cols(); ++i) {
        Eigen::Vector3f point;
        uint32_t tri;
        EXPECT_TRUE(bvh.findNearestPointOnSurface(O.col(i), point, tri));
        worst = std::max(worst, (point - Eigen::Vector3f(O.col(i))).norm());
    }
    return worst;
}

// An open tube of radius r and height h along z, its rings turned by half a segment each, so that the
// triangles zigzag as a scan's do.
testmesh::Mesh openTube(float r, float h, int segments, int stacks)
{
    testmesh::Builder b;
    auto point = [&](int k, int s) {
        const float a = 2.f * (float)M_PI * ((float)(k % segments) + 0.5f * (float)(s % 2)) / (float)segments;
        return Eigen::Vector3f(r * std::cos(a), r * std::sin(a), -h / 2 + h * (float)s / (float)stacks);
    };
    for (int k = 0; k < segments; ++k)
        for (int s = 0; s < stacks; ++s) {
            b.triangle(point(k, s), point(k + 1, s), point(k + 1, s + 1));
            b.triangle(point(k, s), point(k + 1, s + 1), point(k, s + 1));
        }
    return b.mesh();
}

std::vector<uint32_t> usedVertices(const std::vector<std::vector<uint32_t>>& polygons)
{
    std::set<uint32_t> used;
    for (const auto& p : polygons)
        used.insert(p.begin(), p.end());
    return std::vector<uint32_t>(used.begin(), used.end());
}

} // namespace

TEST(RemeshPipeline, MeetsTargetWithRequestedFacesAndTopology)
{
    struct Case
    {
        const char* name;
        std::function<testmesh::Mesh()> mesh;
        Mode mode;
        uint32_t target;
        bool closed;
        long euler; // of the input surface, which the output keeps
    };
    const std::vector<Case> cases = {
        {"sphere quad-dominant 1k", [] { return testmesh::icosphere(5); }, Mode::QuadDominant, 1000, true, 2},
        {"sphere pure quads 10k", [] { return testmesh::icosphere(5); }, Mode::PureQuad, 10000, true, 2},
        {"sphere triangles 1k", [] { return testmesh::icosphere(5); }, Mode::Triangles, 1000, true, 2},
        {"torus pure quads 1k", [] { return testmesh::torus(1.f, 0.35f, 160, 60); }, Mode::PureQuad, 1000, true, 0},
        {"torus quad-dominant 1k", [] { return testmesh::torus(1.f, 0.35f, 160, 60); }, Mode::QuadDominant, 1000, true, 0},
        {"torus triangles 10k", [] { return testmesh::torus(1.f, 0.35f, 160, 60); }, Mode::Triangles, 10000, true, 0},
        {"noisy sphere pure quads 10k", [] { return testmesh::noisySphere(5, 0.01f); }, Mode::PureQuad, 10000, true, 2},
        {"noisy sphere triangles 10k", [] { return testmesh::noisySphere(5, 0.01f); }, Mode::Triangles, 10000, true, 2},
        {"disk pure quads 1k", [] { return testmesh::disk(60); }, Mode::PureQuad, 1000, false, 1},
        {"disk quad-dominant 10k", [] { return testmesh::disk(60); }, Mode::QuadDominant, 10000, false, 1},
        {"disk triangles 1k", [] { return testmesh::disk(60); }, Mode::Triangles, 1000, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testmesh::Mesh input = c.mesh();
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(c.mode, c.target), result));
        const auto& polygons = result.polygons;
        EXPECT_NEAR((double)polygons.size(), (double)c.target, 0.2 * c.target);
        for (const auto& p : polygons) {
            if (c.mode == Mode::PureQuad)
                ASSERT_EQ(p.size(), 4u);
            else if (c.mode == Mode::Triangles)
                ASSERT_EQ(p.size(), 3u);
            else
                ASSERT_TRUE(p.size() >= 3 && p.size() <= 5) << p.size();
            for (uint32_t v : p)
                ASSERT_LT(v, (uint32_t)result.O.cols());
        }
        const testmesh::Topology topology(polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(topology.euler(polygons.size()), c.euler);
        if (c.closed)
            EXPECT_EQ(topology.borderEdges(), 0u);
        // Output vertices sit in the tangent planes of the input; on the noisy sphere those tilt with noise
        // of 0.01.
        const float noise = std::string(c.name).find("noisy") != std::string::npos ? 0.02f : 0.f;
        EXPECT_LT(farthestFromSurface(input, result.O), 0.15f * result.scale + noise);

        if (!c.closed) {
            // The unit disk's border: every output border vertex lies on it, and it is covered all round.
            std::vector<Eigen::Vector3f> border;
            for (const auto& e : topology.edgeUse)
                if (e.second == 1) {
                    border.push_back(result.O.col(e.first.first));
                    border.push_back(result.O.col(e.first.second));
                }
            ASSERT_FALSE(border.empty());
            for (const auto& p : border)
                EXPECT_NEAR(p.norm(), 1.f, 0.01f);
            for (int k = 0; k < 64; ++k) {
                const float a = 2.f * (float)M_PI * k / 64.f;
                const Eigen::Vector3f sample(std::cos(a), std::sin(a), 0.f);
                float nearest = 1e9f;
                for (const auto& p : border)
                    nearest = std::min(nearest, (p - sample).norm());
                EXPECT_LT(nearest, result.scale) << "border not covered at angle " << a;
            }
        }
    }
}

TEST(RemeshPipeline, FollowsCreasesAboveTheCreaseAngle)
{
    // Crease lines as segments (cube edges) or circles (cylinder rims); output vertices near one lie on it,
    // and every crease is lined with output vertices along its whole length.
    struct Crease
    {
        std::function<float(const Eigen::Vector3f&)> distance;
        std::vector<Eigen::Vector3f> samples;
    };
    std::vector<Crease> cubeCreases;
    for (int axis = 0; axis < 3; ++axis)
        for (int s1 = -1; s1 <= 1; s1 += 2)
            for (int s2 = -1; s2 <= 1; s2 += 2) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                Crease c;
                c.distance = [=](const Eigen::Vector3f& p) {
                    return std::hypot(p[u] - 0.5f * s1, p[v] - 0.5f * s2) +
                           std::max(0.f, std::abs(p[axis]) - 0.5f);
                };
                for (int k = 0; k <= 20; ++k) {
                    Eigen::Vector3f q;
                    q[axis] = -0.5f + k / 20.f;
                    q[u] = 0.5f * s1;
                    q[v] = 0.5f * s2;
                    c.samples.push_back(q);
                }
                cubeCreases.push_back(c);
            }
    std::vector<Crease> rims;
    for (int side = -1; side <= 1; side += 2) {
        Crease c;
        c.distance = [=](const Eigen::Vector3f& p) {
            return std::hypot(std::hypot(p.x(), p.y()) - 0.5f, p.z() - side * 0.75f);
        };
        for (int k = 0; k < 48; ++k) {
            const float a = 2.f * (float)M_PI * k / 48.f;
            c.samples.emplace_back(0.5f * std::cos(a), 0.5f * std::sin(a), side * 0.75f);
        }
        rims.push_back(c);
    }
    struct Case
    {
        const char* name;
        testmesh::Mesh mesh;
        std::vector<Crease> creases;
        Mode mode;
        uint32_t target;
        float onCrease; // tolerance of "lies on the crease"
    };
    const std::vector<Case> cases = {
        {"cube quad-dominant 1k", testmesh::cube(40), cubeCreases, Mode::QuadDominant, 1000, 1e-4f},
        {"cube pure quads 10k", testmesh::cube(40), cubeCreases, Mode::PureQuad, 10000, 1e-4f},
        {"cube triangles 1k", testmesh::cube(40), cubeCreases, Mode::Triangles, 1000, 1e-4f},
        // The rims are polygons of 96 sides: within their sagitta of the true circle. Pure quads add the
        // midpoints of the coarse faces' sides, within those sides' sagitta.
        {"capped cylinder quad-dominant 1k", testmesh::cappedCylinder(0.5f, 1.5f, 96, 40, 16), rims, Mode::QuadDominant,
         1000, 5e-4f},
        {"capped cylinder pure quads 10k", testmesh::cappedCylinder(0.5f, 1.5f, 96, 40, 16), rims, Mode::PureQuad, 10000,
         2e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(c.mesh.V, c.mesh.F, settingsFor(c.mode, c.target, 30.f), result));
        const testmesh::Topology topology(result.polygons);
        EXPECT_EQ(topology.borderEdges(), 0u);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_EQ(topology.euler(result.polygons.size()), 2);
        EXPECT_NEAR((double)result.polygons.size(), (double)c.target, 0.2 * c.target);
        const float edge = c.mode == Mode::PureQuad ? 0.5f * result.scale : result.scale;
        const std::vector<uint32_t> used = usedVertices(result.polygons);
        for (const Crease& crease : c.creases) {
            for (uint32_t v : used) {
                const float d = crease.distance(result.O.col(v));
                if (d < 0.2f * edge)
                    EXPECT_LT(d, c.onCrease) << "vertex near a crease but off it";
            }
            for (const Eigen::Vector3f& sample : crease.samples) {
                float nearest = 1e9f;
                for (uint32_t v : used)
                    if (crease.distance(result.O.col(v)) < c.onCrease)
                        nearest = std::min(nearest, (Eigen::Vector3f(result.O.col(v)) - sample).norm());
                // Lined: no gap of two edge lengths (irregular steps occur where creases meet at corners).
                EXPECT_LT(nearest, edge) << "crease not lined at " << sample.transpose();
            }
        }
    }
}

TEST(RemeshPipeline, DegenerateInput)
{
    const testmesh::Mesh sphere = testmesh::icosphere(4);
    struct Case
    {
        const char* name;
        std::function<testmesh::Mesh()> mesh;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"empty mesh", [] { return testmesh::Mesh{MatrixXf(3, 0), MatrixXu(3, 0)}; }, false},
        {"vertices without triangles", [] { return testmesh::Mesh{MatrixXf::Random(3, 10), MatrixXu(3, 0)}; }, false},
        {"only zero-area triangles",
         [] {
             testmesh::Mesh m{MatrixXf::Zero(3, 3), MatrixXu(3, 2)};
             m.F << 0, 0, 1, 1, 2, 2;
             return m;
         },
         false},
        {"index out of range",
         [&] {
             testmesh::Mesh m = sphere;
             m.F(1, 5) = (uint32_t)m.V.cols();
             return m;
         },
         false},
        {"coordinate not a number",
         [&] {
             testmesh::Mesh m = sphere;
             m.V(0, 3) = std::nanf("");
             return m;
         },
         false},
        {"zero-area triangles among good ones",
         [&] {
             testmesh::Mesh m = sphere;
             const Eigen::Index n = m.F.cols();
             m.F.conservativeResize(3, n + 3);
             m.F.col(n) << 0, 0, 1;                // repeated corner
             m.V.conservativeResize(3, m.V.cols() + 1);
             m.V.col(m.V.cols() - 1) = m.V.col(2); // coincident with vertex 2
             m.F.col(n + 1) << 2, (uint32_t)m.V.cols() - 1, 3;
             m.F.col(n + 2) << 5, 5, 5;
             return m;
         },
         true},
        {"non-manifold fin on an edge",
         [&] {
             testmesh::Mesh m = sphere;
             const uint32_t a = m.F(0, 0), b = m.F(1, 0);
             m.V.conservativeResize(3, m.V.cols() + 1);
             m.V.col(m.V.cols() - 1) = (m.V.col(a) + m.V.col(b)) * 0.5f * 1.3f;
             m.F.conservativeResize(3, m.F.cols() + 1);
             m.F.col(m.F.cols() - 1) << a, b, (uint32_t)m.V.cols() - 1;
             return m;
         },
         true},
        {"isolated vertices far away",
         [&] {
             testmesh::Mesh m = sphere;
             m.V.conservativeResize(3, m.V.cols() + 2);
             m.V.col(m.V.cols() - 2) = Eigen::Vector3f(50, 0, 0);
             m.V.col(m.V.cols() - 1) = Eigen::Vector3f(0, -70, 0);
             return m;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testmesh::Mesh input = c.mesh();
        std::vector<std::string> messages;
        ZpProgress progress;
        progress.log = [&](const std::string& m) { messages.push_back(m); };
        ZpRemeshResult result;
        for (Mode mode : {Mode::QuadDominant, Mode::Triangles}) {
            const bool ok = remeshTriangleMesh(input.V, input.F, settingsFor(mode, 300), result, progress);
            ASSERT_EQ(ok, c.ok);
            if (!ok) {
                EXPECT_FALSE(messages.empty());
                continue;
            }
            ASSERT_TRUE(result.O.allFinite());
            for (const auto& p : result.polygons)
                for (uint32_t v : p) {
                    ASSERT_LT(v, (uint32_t)result.O.cols());
                    EXPECT_LT(result.O.col(v).norm(), 1.5f);
                }
            EXPECT_NEAR((double)result.polygons.size(), 300.0, 60.0);
            EXPECT_TRUE(testmesh::Topology(result.polygons).edgeManifold());
        }
    }
}

TEST(RemeshPipeline, SmoothingProjectsOntoTheSurfaceAndKeepsBordersAndCreases)
{
    struct Case
    {
        const char* name;
        testmesh::Mesh mesh;
        float creaseAngle;
        bool extrinsic;
    };
    const std::vector<Case> cases = {{"sphere", testmesh::icosphere(5), 0.f, true},
                                     {"disk, intrinsic fields", testmesh::disk(60), 0.f, false},
                                     {"cube", testmesh::cube(40), 30.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpRemeshSettings settings = settingsFor(Mode::QuadDominant, 1000, c.creaseAngle);
        settings.extrinsic = c.extrinsic;
        ZpRemeshResult plain, smoothed;
        ASSERT_TRUE(remeshTriangleMesh(c.mesh.V, c.mesh.F, settings, plain));
        settings.smoothIterations = 3;
        ASSERT_TRUE(remeshTriangleMesh(c.mesh.V, c.mesh.F, settings, smoothed));
        ASSERT_EQ(plain.F, smoothed.F);
        ASSERT_EQ(plain.creases, smoothed.creases);
        EXPECT_LT(farthestFromSurface(c.mesh, smoothed.O), 1e-4f);
        size_t moved = 0;
        for (Eigen::Index v = 0; v < plain.O.cols(); ++v) {
            if (plain.creases.count((uint32_t)v))
                EXPECT_EQ(plain.O.col(v), smoothed.O.col(v)) << "border or crease vertex moved";
            else
                moved += !plain.O.col(v).isApprox(smoothed.O.col(v), 1e-6f);
        }
        EXPECT_GT(moved, (size_t)plain.O.cols() / 2);
    }
}

TEST(RemeshPipeline, PureQuadSplitVerticesLieOnTheSurfaceWithoutSmoothing)
{
    // Pure quads split every extracted face at its centre and side midpoints, means of corners two
    // output edges apart: on a thin tube they lie well inside it. Without smoothing they must still land
    // on the surface, and so must the vertices that the mends before the split merge or split off (a
    // half of a vertex split along two triangles sits in its tangent plane); what is left is the
    // lattice's own vertices, each in its input vertex's tangent plane.
    struct Case
    {
        const char* name;
        float tubeRadius;
        int rings;
        uint32_t target;
    };
    const Case cases[] = {{"tube 0.35, 1k", 0.35f, 160, 1000}, {"tube 0.25, 600", 0.25f, 200, 600},
                          {"tube 0.25, 1.5k", 0.25f, 200, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testmesh::Mesh input = testmesh::torus(1.f, c.tubeRadius, c.rings, 60);
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(Mode::PureQuad, c.target), result));
        // Measured 0.066, 0.063 and 0.053 of the step (each run repeats exactly): the bound leaves
        // about the spread between the three cases (0.013) above the largest.
        EXPECT_LT(farthestFromSurface(input, result.O), 0.08f * result.scale);
    }
}

TEST(RemeshPipeline, TargetBeyondMemoryIsRefused)
{
    const testmesh::Mesh input = testmesh::icosphere(2);
    std::vector<std::string> messages;
    ZpProgress progress;
    progress.log = [&](const std::string& m) { messages.push_back(m); };
    ZpRemeshResult result;
    EXPECT_FALSE(remeshTriangleMesh(input.V, input.F, settingsFor(Mode::QuadDominant, 4000000000u), result, progress));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error: the target face count needs a finer mesh than can be built");
}

TEST(RemeshPipeline, RepeatableAndAbortable)
{
    const testmesh::Mesh input = testmesh::noisySphere(4, 0.02f);
    ZpRemeshResult first, second;
    ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(Mode::QuadDominant, 500), first));
    ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(Mode::QuadDominant, 500), second));
    EXPECT_EQ(first.O, second.O);
    EXPECT_EQ(first.F, second.F);

    int polls = 0;
    ZpProgress progress;
    progress.abortCheck = [&] { return ++polls > 3; };
    ZpRemeshResult aborted;
    EXPECT_FALSE(remeshTriangleMesh(input.V, input.F, settingsFor(Mode::QuadDominant, 500), aborted, progress));
    EXPECT_EQ(aborted.polygons.size(), 0u);
}

// A run on one thread and on four gives the same faces at the same positions, with the smoothing off
// (what the lattice and the graph give). The sphere is fine enough that the graph's sorts split their
// work among the threads (and coarse enough for the target not to refine it first); how they split it
// changes from run to run, so the four threads run three times.
TEST(RemeshPipeline, SameResultOnAnyNumberOfThreads)
{
    const testmesh::Mesh input = testmesh::noisySphere(6, 0.02f);
    const ZpRemeshSettings settings = settingsFor(Mode::QuadDominant, 3000);
    ZpRemeshResult one;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settings, one));
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
        ZpRemeshResult four;
        ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settings, four));
        // Compared whole, not printed: the matrices run to thousands of columns.
        EXPECT_TRUE(one.F == four.F);
        ASSERT_EQ(one.O.cols(), four.O.cols());
        EXPECT_TRUE(one.O == four.O);
    }
}

TEST(RemeshPipeline, TargetEdgeLengthFollowsTheFaceKind)
{
    // 100 faces on an area of 400: quads of side 2; pure quads are split in four afterwards, so their
    // lattice is twice as coarse; equilateral triangles of area 4.
    struct Case
    {
        Mode mode;
        float scale;
    };
    for (const Case& c : {Case{Mode::QuadDominant, 2.f}, Case{Mode::PureQuad, 4.f}, Case{Mode::Triangles, 3.0393f}})
        EXPECT_NEAR(remeshScale(400.0, settingsFor(c.mode, 100)), c.scale, 1e-4f);
}

TEST(RemeshPipeline, PolygonsFromFaceMatrix)
{
    MatrixXu F(4, 8);
    // A quad, a triangle written with a repeated corner, and a pentagon as five fan pieces around 9.
    F.col(0) << 0, 1, 2, 3;
    F.col(1) << 4, 4, 5, 6;
    F.col(2) << 10, 11, 9, 9;
    F.col(3) << 13, 14, 9, 9;
    F.col(4) << 11, 12, 9, 9;
    F.col(5) << 12, 13, 9, 9;
    F.col(6) << 14, 10, 9, 9;
    F.col(7) << 20, 21, 22, 20;
    const auto polygons = polygonsFromFaces(F);
    const std::vector<std::vector<uint32_t>> expected = {{0, 1, 2, 3}, {4, 5, 6}, {20, 21, 22}, {10, 11, 12, 13, 14}};
    EXPECT_EQ(polygons, expected);
}

// The layout of closed smooth shapes: few irregular vertices (a sphere needs eight of valence 3, a
// torus none) and regular quads close to square, as the lattice of a good field gives them. One target's
// corner error moves by 0.2-0.4 deg from one target to the next (sd 0.23-0.25), so it is the mean over nine
// targets within 2 % of 2000 faces that is bounded, and each target's irregular count. Measured: at most 76,
// 62 and 112 irregular vertices, mean corner errors 2.75, 4.47 and 4.21 deg (each run repeats exactly). The
// bounds sit 0.25, 0.53 and 0.29 deg above those means, three to six standard errors of a nine-target mean
// (0.08); a doubled lattice held to half a radian of turn gave the torus 4.60.
TEST(RemeshPipeline, ClosedShapesGetFewIrregularVerticesAndSquareQuads)
{
    struct Case
    {
        const char* name;
        std::function<testmesh::Mesh()> mesh;
        Mode mode;
        size_t maxIrregular;
        double maxCornerError; // degrees, over the quads whose corners are all regular, mean of the targets
    };
    const std::vector<Case> cases = {
        {"noisy sphere quad-dominant 2k", [] { return testmesh::noisySphere(5, 0.01f); }, Mode::QuadDominant, 100, 3.0},
        {"noisy sphere pure quads 2k", [] { return testmesh::noisySphere(5, 0.01f); }, Mode::PureQuad, 80, 5.0},
        {"torus quad-dominant 2k", [] { return testmesh::torus(1.f, 0.35f, 160, 60); }, Mode::QuadDominant, 160, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testmesh::Mesh input = c.mesh();
        double meanCornerError = 0.0;
        for (const int faces : {1960, 1970, 1980, 1990, 2000, 2010, 2020, 2030, 2040}) {
            SCOPED_TRACE(faces);
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(c.mode, uint32_t(faces)), result));
            std::vector<std::set<uint32_t>> neighbours((size_t)result.O.cols());
            for (const auto& p : result.polygons)
                for (size_t k = 0; k < p.size(); ++k) {
                    neighbours[p[k]].insert(p[(k + 1) % p.size()]);
                    neighbours[p[(k + 1) % p.size()]].insert(p[k]);
                }
            const auto regular = [&](uint32_t v) { return neighbours[v].size() == 4; };
            size_t irregular = 0;
            for (const auto& list : neighbours)
                irregular += !list.empty() && list.size() != 4 ? 1 : 0;
            EXPECT_LE(irregular, c.maxIrregular);
            double sum = 0.0;
            size_t corners = 0;
            for (const auto& p : result.polygons) {
                if (p.size() != 4 || !std::all_of(p.begin(), p.end(), regular))
                    continue;
                for (size_t k = 0; k < 4; ++k) {
                    const Eigen::Vector3f a = result.O.col(p[k]), b = result.O.col(p[(k + 1) % 4]),
                                          d = result.O.col(p[(k + 3) % 4]);
                    const float cosine = (b - a).normalized().dot((d - a).normalized());
                    sum += std::abs(std::acos(std::clamp(cosine, -1.f, 1.f)) * 180.0 / M_PI - 90.0);
                    ++corners;
                }
            }
            ASSERT_GT(corners, size_t(1000));
            meanCornerError += sum / double(corners) / 9.0;
        }
        EXPECT_LT(meanCornerError, c.maxCornerError);
    }
}

// On an open tube the lattice fits around both rims as it fits around the middle: each rim takes about as
// many vertices as lattice steps fit around it, and no column stops short of a rim at a pair of
// irregular vertices.
TEST(RemeshPipeline, OpenTubeRimsTakeTheStepsThatFitAroundThem)
{
    struct Case
    {
        Mode mode;
        uint32_t target;
    };
    const float radius = 0.5f, height = 1.5f;
    const testmesh::Mesh input = openTube(radius, height, 160, 100);
    for (const Case& c : {Case{Mode::QuadDominant, 1500}, Case{Mode::PureQuad, 1500}, Case{Mode::QuadDominant, 4000},
                          Case{Mode::PureQuad, 4000}}) {
        SCOPED_TRACE(std::string(c.mode == Mode::PureQuad ? "pure quads " : "quad-dominant ") + std::to_string(c.target));
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(input.V, input.F, settingsFor(c.mode, c.target), result));
        const testmesh::Topology topology(result.polygons);
        std::set<uint32_t> border;
        for (const auto& e : topology.edgeUse)
            if (e.second == 1) {
                border.insert(e.first.first);
                border.insert(e.first.second);
            }
        size_t top = 0, bottom = 0;
        for (uint32_t v : border) {
            ASSERT_NEAR(std::abs(result.O(2, v)), height / 2, 1e-3f);
            (result.O(2, v) > 0.f ? top : bottom)++;
        }
        // Pure quads are the lattice's quads split in four: their sides are half a step.
        const float side = c.mode == Mode::PureQuad ? result.scale / 2 : result.scale;
        const double fits = 2.0 * M_PI * radius / side;
        EXPECT_NEAR((double)top, fits, 0.05 * fits);
        EXPECT_NEAR((double)bottom, fits, 0.05 * fits);
        std::map<uint32_t, std::set<uint32_t>> neighbours;
        for (const auto& e : topology.edgeUse) {
            neighbours[e.first.first].insert(e.first.second);
            neighbours[e.first.second].insert(e.first.first);
        }
        size_t irregular = 0;
        for (const auto& [v, list] : neighbours)
            irregular += !border.count(v) && list.size() != 4 ? 1 : 0;
        EXPECT_LE(irregular, 2u);
    }
}

// Smoothing a triangle remesh moves its corners towards 60 degrees, on the surface; the faces stay.
TEST(RemeshPipeline, SmoothingEvensOutTriangles)
{
    struct Case
    {
        const char* name;
        testmesh::Mesh mesh;
    };
    const std::vector<Case> cases = {{"noisy sphere", testmesh::noisySphere(5, 0.01f)},
                                     {"torus", testmesh::torus(1.f, 0.35f, 160, 60)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mean distance of the triangles' corners from 60 degrees, and the smallest corner.
        auto shape = [](const ZpRemeshResult& r) {
            double sum = 0.0, smallest = 180.0;
            size_t corners = 0;
            for (const auto& p : r.polygons)
                for (size_t k = 0; k < p.size() && p.size() == 3; ++k) {
                    const Eigen::Vector3f a = r.O.col(p[k]), b = r.O.col(p[(k + 1) % 3]), d = r.O.col(p[(k + 2) % 3]);
                    const double angle =
                        std::acos(std::clamp((b - a).normalized().dot((d - a).normalized()), -1.f, 1.f)) * 180.0 / M_PI;
                    sum += std::abs(angle - 60.0);
                    smallest = std::min(smallest, angle);
                    ++corners;
                }
            return std::make_pair(corners ? sum / double(corners) : 0.0, smallest);
        };
        ZpRemeshSettings settings = settingsFor(Mode::Triangles, 2000);
        ZpRemeshResult plain, smoothed;
        ASSERT_TRUE(remeshTriangleMesh(c.mesh.V, c.mesh.F, settings, plain));
        settings.smoothIterations = 2;
        ASSERT_TRUE(remeshTriangleMesh(c.mesh.V, c.mesh.F, settings, smoothed));
        ASSERT_EQ(plain.F, smoothed.F);
        const auto before = shape(plain), after = shape(smoothed);
        EXPECT_LT(after.first, 0.7 * before.first);
        EXPECT_GE(after.second, before.second);
        EXPECT_LT(farthestFromSurface(c.mesh, smoothed.O), 1e-4f);
    }
}
