// Quadric-error decimation: target counts on closed and open meshes, orientation kept against the input
// surface, borders kept, the uniform mode and the edge-length cap, progress with abort, the log lines,
// the settings that would break the threshold schedule, and refused input.
#include "decimate/ZpDecimator.h"

#include "common/ZpLogCapture.h"
#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using zp::ZpDecimator;

namespace {

void load(ZpDecimator& d, const zptest::Mesh& m)
{
    d.allocate(uint32_t(m.V.rows()), uint32_t(m.F.rows()));
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        ASSERT_TRUE(d.addVertex(m.V(i, 0), m.V(i, 1), m.V(i, 2)));
    for (Eigen::Index i = 0; i < m.F.rows(); ++i)
        ASSERT_TRUE(d.addTriangle(m.F(i, 0), m.F(i, 1), m.F(i, 2)));
}

zptest::Mesh result(const ZpDecimator& d)
{
    zptest::Mesh m;
    m.V.resize(d.vertexCount, 3);
    m.F.resize(d.triangleCount, 3);
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        m.V.row(i) << d.vertices[i].p[0], d.vertices[i].p[1], d.vertices[i].p[2];
    for (uint32_t i = 0; i < d.triangleCount; ++i)
        m.F.row(i) << d.triangles[i].v[0], d.triangles[i].v[1], d.triangles[i].v[2];
    return m;
}

// Every corner names a vertex, every vertex is used, and no triangle repeats a corner.
void expectCompact(const zptest::Mesh& m)
{
    std::vector<int> uses(size_t(m.V.rows()), 0);
    for (Eigen::Index i = 0; i < m.F.rows(); ++i) {
        for (int j = 0; j < 3; ++j) {
            ASSERT_GE(m.F(i, j), 0);
            ASSERT_LT(m.F(i, j), m.V.rows());
            ++uses[size_t(m.F(i, j))];
        }
        EXPECT_TRUE(m.F(i, 0) != m.F(i, 1) && m.F(i, 1) != m.F(i, 2) && m.F(i, 2) != m.F(i, 0)) << "triangle " << i;
    }
    for (size_t v = 0; v < uses.size(); ++v)
        EXPECT_GT(uses[v], 0) << "vertex " << v << " is used by no triangle";
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        EXPECT_TRUE(m.V.row(i).allFinite()) << "vertex " << i;
}

// Undirected edges used by exactly one triangle.
std::vector<std::pair<int, int>> borderEdges(const zptest::Mesh& m)
{
    std::map<std::pair<int, int>, int> uses;
    for (Eigen::Index i = 0; i < m.F.rows(); ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = m.F(i, j), b = m.F(i, (j + 1) % 3);
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::vector<std::pair<int, int>> border;
    for (const auto& [edge, count] : uses)
        if (count == 1)
            border.push_back(edge);
    return border;
}

Eigen::Vector3d normalOf(const zptest::Mesh& m, Eigen::Index f)
{
    const Eigen::Vector3d a = m.V.row(m.F(f, 0)), b = m.V.row(m.F(f, 1)), c = m.V.row(m.F(f, 2));
    return (b - a).cross(c - a).normalized();
}

Eigen::Vector3d closestOnTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                  const Eigen::Vector3d& c)
{
    // Tried as a projection onto the plane first, then onto the three sides.
    const Eigen::Vector3d n = (b - a).cross(c - a);
    const Eigen::Vector3d q = p - n * (n.dot(p - a) / n.squaredNorm());
    auto inside = [&](const Eigen::Vector3d& u, const Eigen::Vector3d& v) { return (v - u).cross(q - u).dot(n) >= 0; };
    if (inside(a, b) && inside(b, c) && inside(c, a))
        return q;
    auto onSegment = [&](const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
        const double t = std::clamp((p - u).dot(v - u) / (v - u).squaredNorm(), 0.0, 1.0);
        return Eigen::Vector3d(u + t * (v - u));
    };
    Eigen::Vector3d best = onSegment(a, b);
    for (const Eigen::Vector3d& s : {onSegment(b, c), onSegment(c, a)})
        if ((s - p).squaredNorm() < (best - p).squaredNorm())
            best = s;
    return best;
}

// An open tube around the z axis from z = -1 to z = 1: two circular borders in the planes z = -1 and
// z = 1, rings of `around` vertices, `along` bands of quads split in two. With along 1 every vertex is on
// the border and every diagonal joins the two borders across the surface.
zptest::Mesh tube(int around, int along)
{
    std::vector<Eigen::Vector3d> v;
    std::vector<std::array<int, 3>> f;
    const double pi = 3.14159265358979323846;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i)
            v.emplace_back(std::cos(2 * pi * i / around), std::sin(2 * pi * i / around), -1.0 + 2.0 * j / along);
    auto id = [&](int i, int j) { return j * around + i % around; };
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            f.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            f.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return zptest::fromLists(v, f);
}

// A hexagon fan: one inner vertex at the origin, six border vertices around it.
zptest::Mesh hexagonFan()
{
    std::vector<Eigen::Vector3d> v = {{0, 0, 0}};
    std::vector<std::array<int, 3>> f;
    for (int k = 0; k < 6; ++k) {
        const double a = k * 3.14159265358979323846 / 3;
        v.emplace_back(std::cos(a), std::sin(a), 0.1 * (k % 2));
        f.push_back({0, 1 + k, 1 + (k + 1) % 6});
    }
    return zptest::fromLists(v, f);
}

} // namespace

TEST(Decimator, ReachesTheTargetOnClosedAndOpenMeshesAndCompacts)
{
    struct Case
    {
        const char* name;
        zptest::Mesh mesh;
        int target;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"sphere", zptest::geodesicSphere(1.0, 16), 512, true},
        {"noisy sphere", zptest::noisySphere(1.0, 16, 0.3), 300, true},
        {"torus", zptest::torus(1.0, 0.3, 60, 24), 400, true},
        {"grid", zptest::grid(30), 400, false},
        {"curved cap", zptest::openDisk(1.0, 20, 2.0), 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpDecimator d;
        load(d, c.mesh);
        ASSERT_TRUE(d.decimate(c.target));
        const zptest::Mesh out = result(d);
        EXPECT_LE(out.F.rows(), c.target);
        // Each collapse removes at most a few triangles, so the target is met closely, not overshot.
        EXPECT_GE(out.F.rows(), c.target * 8 / 10);
        expectCompact(out);
        EXPECT_EQ(borderEdges(out).empty(), c.closed);
    }
}

// Scans as they come: range noise, holes with their borders, zero-area caps, slivers and needles. However
// far the decimation goes, it makes no edge of three triangles and no vertex where two fans meet.
TEST(Decimator, ADirtyScanStaysManifold)
{
    using namespace zptest::scan;
    struct Case
    {
        const char* name;
        Shape shape;
        unsigned defects;
        uint32_t seed;
        int percent;
    };
    const unsigned scanDefects = Noise | ZeroArea | Slivers | Holes;
    const std::vector<Case> cases = {
        {"blob to 10 %", Shape::Blob, scanDefects, 3, 10},
        {"blob to 2 %", Shape::Blob, scanDefects, 8, 2},
        {"torus to 10 %", Shape::Torus, scanDefects, 4, 10},
        {"two handles to 5 %", Shape::TwoHandles, scanDefects, 9, 5},
        {"two handles without holes to 3 %", Shape::TwoHandles, Noise | ZeroArea | Slivers, 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TriMesh scan = dirtyScan(c.shape, 20000, c.defects, c.seed, 40);
        const NonManifold before = nonManifold(scan.F, scan.V.rows());
        ASSERT_EQ(before.edges, 0);
        ASSERT_EQ(before.vertices, 0);
        zptest::Mesh in;
        in.V = scan.V;
        in.F = scan.F;
        for (const bool uniform : {false, true}) {
            SCOPED_TRACE(uniform ? "uniform" : "quadric");
            ZpDecimator d;
            load(d, in);
            d.makeIso = uniform;
            const int target = int(in.F.rows()) * c.percent / 100;
            ASSERT_TRUE(d.decimate(target));
            const zptest::Mesh out = result(d);
            expectCompact(out);
            EXPECT_LE(out.F.rows(), target * 3 / 2);
            const NonManifold after = nonManifold(out.F, out.V.rows());
            EXPECT_EQ(after.edges, 0);
            EXPECT_EQ(after.vertices, 0);
        }
    }
}

TEST(Decimator, InputAlreadyUnderTheTargetIsLeftUnchanged)
{
    zptest::Mesh m = zptest::geodesicSphere(1.0, 2);
    // A vertex that no triangle uses stays too: nothing is compacted when nothing is collapsed.
    m.V.conservativeResize(m.V.rows() + 1, 3);
    m.V.row(m.V.rows() - 1) << 5, 5, 5;
    for (int target : {int(m.F.rows()), int(m.F.rows()) + 100}) {
        ZpDecimator d;
        load(d, m);
        ASSERT_TRUE(d.decimate(target));
        const zptest::Mesh out = result(d);
        EXPECT_EQ(out.F, m.F);
        EXPECT_EQ(out.V, m.V);
    }
}

TEST(Decimator, NoTriangleFacesAgainstTheNearestInputSurface)
{
    const zptest::Mesh in = zptest::noisySphere(1.0, 12, 0.4);
    for (bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "uniform" : "quadric");
        ZpDecimator d;
        load(d, in);
        d.makeIso = iso;
        ASSERT_TRUE(d.decimate(int(in.F.rows()) / 10));
        const zptest::Mesh out = result(d);
        ASSERT_GT(out.F.rows(), 0);
        for (Eigen::Index f = 0; f < out.F.rows(); ++f) {
            const Eigen::Vector3d centre =
                (out.V.row(out.F(f, 0)) + out.V.row(out.F(f, 1)) + out.V.row(out.F(f, 2))).transpose() / 3.0;
            double best = std::numeric_limits<double>::infinity();
            Eigen::Index nearest = 0;
            for (Eigen::Index g = 0; g < in.F.rows(); ++g) {
                const double dist = (closestOnTriangle(centre, in.V.row(in.F(g, 0)), in.V.row(in.F(g, 1)),
                                                       in.V.row(in.F(g, 2))) -
                                     centre)
                                        .squaredNorm();
                if (dist < best) {
                    best = dist;
                    nearest = g;
                }
            }
            EXPECT_GT(normalOf(out, f).dot(normalOf(in, nearest)), 0.0) << "triangle " << f;
        }
    }
}

TEST(Decimator, BorderVerticesStayOnTheInputBorder)
{
    // Border vertices only merge along the border: each stays in its rim's plane, never pulled in from
    // the surface.
    const zptest::Mesh in = tube(32, 12);
    for (bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "uniform" : "quadric");
        ZpDecimator d;
        load(d, in);
        d.makeIso = iso;
        ASSERT_TRUE(d.decimate(160));
        const zptest::Mesh out = result(d);
        EXPECT_LE(out.F.rows(), 160);
        expectCompact(out);
        const auto border = borderEdges(out);
        ASSERT_FALSE(border.empty());
        for (const auto& [a, b] : border)
            for (int v : {a, b})
                EXPECT_EQ(std::abs(out.V(v, 2)), 1.0) << out.V.row(v);
        for (Eigen::Index v = 0; v < out.V.rows(); ++v)
            EXPECT_LE(out.V.row(v).head<2>().norm(), 1.0 + 1e-9);
    }
}

TEST(Decimator, AnEdgeAcrossTheSurfaceBetweenTwoBordersNeverPinchesIt)
{
    // A band one quad high: every diagonal joins the two borders. Collapsing one would join the borders
    // in a single vertex, the surface pinched there; the result keeps every vertex on one fan.
    const zptest::Mesh in = tube(24, 1);
    ZpDecimator d;
    load(d, in);
    ASSERT_TRUE(d.decimate(12));
    const zptest::Mesh out = result(d);
    expectCompact(out);
    std::vector<int> borderEdgesAt(size_t(out.V.rows()), 0);
    for (const auto& [a, b] : borderEdges(out)) {
        ++borderEdgesAt[size_t(a)];
        ++borderEdgesAt[size_t(b)];
    }
    for (size_t v = 0; v < borderEdgesAt.size(); ++v)
        EXPECT_EQ(borderEdgesAt[v], 2) << "vertex " << v;
    for (Eigen::Index v = 0; v < out.V.rows(); ++v)
        EXPECT_EQ(std::abs(out.V(v, 2)), 1.0) << out.V.row(v);
}

TEST(Decimator, AClosedCapIsNeverFoldedIntoTwoTrianglesBackToBack)
{
    // Every edge of a tetrahedron has its two third corners joined by a triangle on each end: collapsing
    // it would leave the same triangle twice, facing both ways. Asked for fewer triangles, in either
    // placement, it stays whole.
    zptest::Mesh in;
    in.V.resize(4, 3);
    in.V << 1.0, 1.0, 1.0, 1.0, -1.0, -1.0, -1.0, 1.0, -1.0, -1.0, -1.0, 1.0;
    in.F.resize(4, 3);
    in.F << 0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2;
    for (bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "uniform" : "quadric");
        ZpDecimator d;
        load(d, in);
        d.makeIso = iso;
        ASSERT_TRUE(d.decimate(2));
        EXPECT_EQ(d.triangleCount, 4u);
        EXPECT_EQ(d.vertexCount, 4u);
    }
}

TEST(Decimator, AnEdgeFromABorderToAnInnerVertexNeverCollapses)
{
    const zptest::Mesh in = hexagonFan();
    for (bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "uniform" : "quadric");
        ZpDecimator d;
        load(d, in);
        d.makeIso = iso;
        ASSERT_TRUE(d.decimate(1));
        const zptest::Mesh out = result(d);
        // The spokes are the cheapest edges, yet each joins the border to the inner vertex: the inner
        // vertex keeps its place and stays used.
        bool centreKept = false;
        for (Eigen::Index i = 0; i < out.V.rows(); ++i)
            centreKept = centreKept || out.V.row(i).norm() == 0.0;
        EXPECT_TRUE(centreKept);
        expectCompact(out);
    }
}

TEST(Decimator, UniformModeKeepsMergedVerticesOnTheirEdges)
{
    // On a convex surface every collapse that lands on its edge stays inside the sphere through the
    // input vertices, while the quadric optimum lies on the tangent planes, outside it.
    const zptest::Mesh in = zptest::geodesicSphere(1.0, 10);
    double largest[2] = {0.0, 0.0};
    for (int iso = 0; iso < 2; ++iso) {
        ZpDecimator d;
        load(d, in);
        d.makeIso = iso == 1;
        ASSERT_TRUE(d.decimate(int(in.F.rows()) / 4));
        const zptest::Mesh out = result(d);
        EXPECT_LE(out.F.rows(), in.F.rows() / 4);
        largest[iso] = out.V.rowwise().norm().maxCoeff();
    }
    EXPECT_LE(largest[1], 1.0 + 1e-9);
    EXPECT_GT(largest[0], 1.0 + 1e-6);
}

TEST(Decimator, MaskedVerticesKeepMoreTriangles)
{
    // The upper half is masked: its errors weigh a hundred times more, so the lower half goes first.
    const zptest::Mesh in = zptest::noisySphere(1.0, 12, 0.3);
    int upper[2] = {0, 0};
    for (int masked = 0; masked < 2; ++masked) {
        ZpDecimator d;
        load(d, in);
        for (uint32_t v = 0; v < d.vertexCount; ++v)
            d.vertices[v].mask = d.vertices[v].p[2] > 0.0 ? 1.f : 0.f;
        d.useMask = masked == 1;
        d.maskMultiplier = 100.0;
        ASSERT_TRUE(d.decimate(int(in.F.rows()) / 4));
        const zptest::Mesh out = result(d);
        for (Eigen::Index f = 0; f < out.F.rows(); ++f)
            upper[masked] += out.V(out.F(f, 0), 2) + out.V(out.F(f, 1), 2) + out.V(out.F(f, 2), 2) > 0.0 ? 1 : 0;
        EXPECT_LE(out.F.rows(), in.F.rows() / 4);
        if (masked)
            EXPECT_GT(upper[1], out.F.rows() * 3 / 4);
    }
    EXPECT_GT(upper[1], upper[0]);
}

TEST(Decimator, EdgeLengthCapKeepsLongerEdges)
{
    // Grid cells of 0.05: edges of 0.05 and diagonals of 0.0707.
    const zptest::Mesh in = zptest::grid(20);
    struct Case
    {
        double cap;
        bool anyCollapse;
    };
    for (const Case& c : {Case{0.04, false}, Case{-1.0, false}, Case{0.06, true}}) {
        SCOPED_TRACE(c.cap);
        ZpDecimator d;
        load(d, in);
        d.useEdgeLength = true;
        d.edgeLength = c.cap;
        ASSERT_TRUE(d.decimate(100));
        const zptest::Mesh out = result(d);
        EXPECT_EQ(out.F.rows() < in.F.rows(), c.anyCollapse);
        if (!c.anyCollapse)
            EXPECT_EQ(out.V, in.V);
        expectCompact(out);
    }
}

TEST(Decimator, SettingsThatWouldBreakTheScheduleAreClamped)
{
    // Ten or fewer iterations would divide the step by zero or a negative; a cleanup below one would take
    // the sweep modulo zero.
    struct Case
    {
        int iterations;
        int cleanup;
    };
    const zptest::Mesh in = zptest::noisySphere(1.0, 10, 0.3);
    const int target = int(in.F.rows()) / 4;
    for (const Case& c : {Case{10, 5}, Case{9, 5}, Case{0, 5}, Case{-20, 5}, Case{100, 0}, Case{100, -3},
                          Case{11, 1}}) {
        SCOPED_TRACE(::testing::Message() << "iterations " << c.iterations << " cleanup " << c.cleanup);
        ZpDecimator d;
        load(d, in);
        d.iterations = c.iterations;
        d.cleanup = c.cleanup;
        ASSERT_TRUE(d.decimate(target));
        EXPECT_TRUE(std::isfinite(d.step));
        const zptest::Mesh out = result(d);
        EXPECT_LE(out.F.rows(), target);
        expectCompact(out);
    }
}

TEST(Decimator, ProgressRisesFromOneAndAnAbortReturnsFalseWithTheArraysInPlace)
{
    const zptest::Mesh in = zptest::noisySphere(1.0, 16, 0.3);
    struct Case
    {
        int abortAtPoll; // 0: never
    };
    for (const Case& c : {Case{0}, Case{1}, Case{3}, Case{6}}) {
        SCOPED_TRACE(c.abortAtPoll);
        ZpDecimator d;
        load(d, in);
        std::vector<int> percents;
        int polls = 0;
        d.interface.report = [&](const std::string& text, float fraction) {
            EXPECT_EQ(text, "Decimating mesh...");
            percents.push_back(int(std::lround(fraction * 100.f)));
        };
        d.interface.abortCheck = [&]() { return ++polls == c.abortAtPoll; };
        const bool done = d.decimate(int(in.F.rows()) / 10);
        EXPECT_EQ(done, c.abortAtPoll == 0);
        ASSERT_GE(percents.size(), 3u);
        EXPECT_EQ(percents[0], 1);
        EXPECT_EQ(percents[1], 10);
        // Rising while the run lasts, and the display ended last.
        EXPECT_TRUE(std::is_sorted(percents.begin() + 1, percents.end() - 1));
        EXPECT_EQ(percents.back(), 100);
        if (c.abortAtPoll) {
            EXPECT_EQ(polls, c.abortAtPoll);
            // Not compacted: every triangle still in its slot, the removed ones only flagged.
            EXPECT_EQ(d.triangleCount, uint32_t(in.F.rows()));
            EXPECT_EQ(d.vertexCount, uint32_t(in.V.rows()));
            const auto deleted = std::count_if(d.triangles.begin(), d.triangles.end(),
                                               [](const zp::ZpDecimatorTriangle& t) { return t.deleted != 0; });
            // Sweeps 0 and 1 run at the minimum error, which no edge is below; later sweeps collapse.
            EXPECT_EQ(deleted > 0, c.abortAtPoll > 3);
        } else {
            EXPECT_GT(percents[percents.size() - 2], 90);
        }
    }
}

namespace {

// The set-up of 80000 triangles over 40401 vertices, stopped at each of its two polls (one in each of the
// two triangle passes), then run through.
void expectSetUpStops()
{
    const zptest::Mesh in = zptest::grid(200);
    for (int abortAtPoll : {1, 2}) {
        SCOPED_TRACE(abortAtPoll);
        ZpDecimator d;
        load(d, in);
        std::vector<int> percents;
        int polls = 0;
        d.interface.report = [&](const std::string&, float fraction) {
            percents.push_back(int(std::lround(fraction * 100.f)));
        };
        d.interface.abortCheck = [&]() { return ++polls == abortAtPoll; };
        EXPECT_FALSE(d.decimate(int(in.F.rows()) / 10));
        EXPECT_EQ(polls, abortAtPoll);
        // Each poll came with the set-up's share between 1 and 10 %; stopped before the first sweep's 10 %.
        ASSERT_EQ(percents.size(), size_t(abortAtPoll) + 2);
        EXPECT_EQ(percents.front(), 1);
        EXPECT_EQ(percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_GT(percents[1], 1);
        EXPECT_LT(percents[percents.size() - 2], 10);
        EXPECT_EQ(d.triangleCount, uint32_t(in.F.rows()));
        EXPECT_TRUE(std::none_of(d.triangles.begin(), d.triangles.end(),
                                 [](const zp::ZpDecimatorTriangle& t) { return t.deleted != 0; }));
    }
    ZpDecimator d;
    load(d, in);
    int polls = 0;
    d.interface.abortCheck = [&]() { return ++polls < 0; };
    EXPECT_TRUE(d.decimate(int(in.F.rows()) / 10));
    EXPECT_LE(d.triangleCount, uint32_t(in.F.rows()) / 10);
    // The set-up's two polls, then the sweeps'.
    EXPECT_GT(polls, 3);
}

} // namespace

// A large mesh's set-up before the first sweep (borders, quadrics, edge errors) shows its share and asks
// the abort poll after every 65536 elements: a stop there returns false with nothing collapsed and the
// display ended; a run that is not stopped polls the same way and completes. On one thread and on all,
// whose set-up passes differ.
TEST(Decimator, ALargeMeshsSetUpCanBeStopped)
{
    for (const bool oneThread : {false, true}) {
        SCOPED_TRACE(oneThread ? "one thread" : "all threads");
        std::unique_ptr<tbb::global_control> limit;
        if (oneThread)
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        expectSetUpStops();
    }
}

TEST(Decimator, LogsInitialisationWithTheDegenerateTriangleCount)
{
    zptest::Mesh m = zptest::grid(4);
    // Two triangles with coincident corners: one repeats an index, one repeats a position.
    m.V.conservativeResize(m.V.rows() + 1, 3);
    m.V.row(m.V.rows() - 1) = m.V.row(24);
    m.F.conservativeResize(m.F.rows() + 2, 3);
    m.F.row(m.F.rows() - 2) << 3, 3, 9;
    m.F.row(m.F.rows() - 1) << 24, int(m.V.rows()) - 1, 18;
    ZpDecimator d;
    load(d, m);
    std::vector<std::string> lines;
    d.interface.log = [&](const std::string& line) { lines.push_back(line); };
    ASSERT_TRUE(d.decimate(10));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Init mesh");
    EXPECT_EQ(lines[1], "Found 2 invalid edges");
    EXPECT_EQ(lines[2].rfind("Min error ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("Max error ", 0), 0u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
}

TEST(Decimator, RunsWithoutAnInterfaceQuietly)
{
    zptest::LogCapture log;
    ZpDecimator d;
    load(d, zptest::geodesicSphere(1.0, 8));
    ASSERT_TRUE(d.decimate(100));
    EXPECT_TRUE(log.lines().empty());
}

TEST(Decimator, RefusesInputThatNamesAMissingVertexOrIsNotFinite)
{
    const zptest::Mesh in = zptest::grid(4);
    struct Case
    {
        const char* name;
        std::function<void(ZpDecimator&)> spoil;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"negative corner", [](ZpDecimator& d) { d.triangles[7].v[1] = -1; }, "outside"},
        {"corner past the end", [](ZpDecimator& d) { d.triangles[31].v[2] = int(d.vertexCount); }, "outside"},
        {"count past the array", [](ZpDecimator& d) { d.triangleCount += 1; }, "exceeds"},
        {"not a number", [](ZpDecimator& d) { d.vertices[6].p[1] = std::nan(""); }, "not finite"},
        {"infinite", [](ZpDecimator& d) { d.vertices[6].p[2] = -std::numeric_limits<double>::infinity(); },
         "not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zptest::LogCapture log;
        ZpDecimator d;
        load(d, in);
        c.spoil(d);
        const std::vector<zp::ZpDecimatorTriangle> before(d.triangles.begin(), d.triangles.end());
        const uint32_t count = d.triangleCount;
        EXPECT_FALSE(d.decimate(4));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(d.triangleCount, count);
        ASSERT_EQ(d.triangles.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(std::equal(before[i].v, before[i].v + 3, d.triangles[i].v));
        EXPECT_TRUE(d.refs.empty());
    }
}

TEST(Decimator, AFullArrayRefusesFurtherRecords)
{
    ZpDecimator d;
    d.allocate(1, 1);
    EXPECT_TRUE(d.addVertex(0, 0, 0));
    EXPECT_FALSE(d.addVertex(1, 1, 1));
    EXPECT_TRUE(d.addTriangle(0, 0, 0));
    EXPECT_FALSE(d.addTriangle(0, 0, 0));
    EXPECT_EQ(d.vertices[0].p[0], 0.0);
}

// Sizing a large mesh polls between slices with a rising share that ends at one, and gives the records assign
// would; a poll that says stop leaves both arrays empty. A second sizing after records were written starts
// them afresh.
TEST(Decimator, SizingPollsBetweenSlicesAndStopsWhenAsked)
{
    const uint32_t vertexCount = 150000, triangleCount = 300000;
    ZpDecimator d;
    d.allocate(2, 2);
    d.addVertex(1, 2, 3, 0.5f);
    d.addTriangle(1, 1, 1);
    d.triangles[0].deleted = 1;
    std::vector<float> shares;
    ASSERT_TRUE(d.allocate(vertexCount, triangleCount, [&](float share) {
        shares.push_back(share);
        return false;
    }));
    EXPECT_GE(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.front(), 0.f);
    EXPECT_FLOAT_EQ(shares.back(), 1.f);
    EXPECT_EQ(d.vertexCount, vertexCount);
    EXPECT_EQ(d.triangleCount, triangleCount);
    ASSERT_EQ(d.vertices.size(), size_t(vertexCount));
    ASSERT_EQ(d.triangles.size(), size_t(triangleCount));
    const zp::ZpDecimatorVertex freshVertex;
    const zp::ZpDecimatorTriangle freshTriangle;
    for (uint32_t i : {0u, 1u, vertexCount / 2, vertexCount - 1}) {
        const zp::ZpDecimatorVertex& v = d.vertices[i];
        EXPECT_TRUE(std::equal(v.p, v.p + 3, freshVertex.p) && v.border == freshVertex.border &&
                    v.mask == freshVertex.mask)
            << "vertex " << i;
    }
    for (uint32_t i : {0u, 1u, triangleCount / 2, triangleCount - 1}) {
        const zp::ZpDecimatorTriangle& t = d.triangles[i];
        EXPECT_TRUE(std::equal(t.v, t.v + 3, freshTriangle.v) && t.deleted == freshTriangle.deleted &&
                    t.valid == freshTriangle.valid && t.dirty == freshTriangle.dirty &&
                    std::equal(t.err, t.err + 3, freshTriangle.err) && std::equal(t.n, t.n + 3, freshTriangle.n))
            << "triangle " << i;
    }
    EXPECT_TRUE(d.addVertex(0, 0, 0));

    for (size_t stopAt : {size_t(0), shares.size() - 1}) {
        SCOPED_TRACE(stopAt);
        size_t calls = 0;
        EXPECT_FALSE(d.allocate(vertexCount, triangleCount, [&](float) { return calls++ == stopAt; }));
        EXPECT_EQ(calls, stopAt + 1);
        EXPECT_TRUE(d.vertices.empty());
        EXPECT_TRUE(d.triangles.empty());
        EXPECT_EQ(d.vertexCount, 0u);
        EXPECT_EQ(d.triangleCount, 0u);
        EXPECT_FALSE(d.addVertex(0, 0, 0));
        EXPECT_FALSE(d.addTriangle(0, 0, 0));
    }
}
