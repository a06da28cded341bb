// Remeshing kit stages one at a time: statistics, vertex attributes and creases, the hierarchy and its
// constraints, the optimiser's fields and thread, and the singularities' total index.
#include "common/ZpGeneratedMeshes.h"
#include "common/ZpScanMeshes.h"
#include "bvh/ZpMatrixBVH.h"
#include "dedge/ZpDEdge.h"
#include "remesh/ZpExtraction.h"
#include "remesh/ZpFieldMath.h"
#include "remesh/ZpHierarchy.h"
#include "remesh/ZpMeshAttributes.h"
#include "remesh/ZpMeshStats.h"
#include "remesh/ZpOptimizer.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

using namespace zp;

namespace {

struct Prepared
{
    MatrixXu F;
    MatrixXf V, N;
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    VectorXf A;
    AdjacencyMatrix adj;
    std::set<uint32_t> creases;
};

Prepared prepare(const testmesh::Mesh& mesh, float creaseAngle = 0.f)
{
    Prepared p;
    p.F = mesh.F;
    p.V = mesh.V;
    EXPECT_TRUE(build_dedge(p.F, p.V, p.V2E, p.E2E, p.boundary, p.nonManifold));
    p.adj = generate_adjacency_matrix_uniform(p.F, p.V2E, p.E2E, p.nonManifold);
    if (creaseAngle > 0.f)
        generate_crease_normals(p.F, p.V, p.V2E, p.E2E, p.boundary, p.nonManifold, creaseAngle, p.N, p.creases);
    else
        generate_smooth_normals(p.F, p.V, p.V2E, p.E2E, p.nonManifold, p.N);
    compute_dual_vertex_areas(p.F, p.V, p.V2E, p.E2E, p.nonManifold, p.A);
    return p;
}

void hierarchyFrom(Prepared p, float scale, MultiResolutionHierarchy& mRes)
{
    mRes.setE2E(std::move(p.E2E));
    mRes.setAdj(std::move(p.adj));
    mRes.setF(std::move(p.F));
    mRes.setV(std::move(p.V));
    mRes.setA(p.A);
    mRes.setN(std::move(p.N));
    mRes.setScale(scale);
    ASSERT_TRUE(mRes.build());
    mRes.resetSolution();
    mRes.clearConstraints();
}

void optimize(MultiResolutionHierarchy& mRes, int rosy, int posy, bool extrinsic, bool positions)
{
    Optimizer optimizer(mRes, false);
    optimizer.setRoSy(rosy);
    optimizer.setPoSy(posy);
    optimizer.setExtrinsic(extrinsic);
    optimizer.optimizeOrientations(-1);
    optimizer.notify();
    optimizer.wait();
    if (positions) {
        optimizer.optimizePositions(-1);
        optimizer.notify();
        optimizer.wait();
    }
    optimizer.shutdown();
}

// Flat square grid in the xy plane, n x n cells of size 1 / n.
testmesh::Mesh flatGrid(int n)
{
    testmesh::Builder b;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto p = [&](int x, int y) { return Eigen::Vector3f((float)x / n, (float)y / n, 0.f); };
            b.triangle(p(i, j), p(i + 1, j), p(i + 1, j + 1));
            b.triangle(p(i, j), p(i + 1, j + 1), p(i, j + 1));
        }
    return b.mesh();
}

} // namespace

TEST(RemeshKit, MeshStatsOfCube)
{
    const testmesh::Mesh cube = testmesh::cube(4);
    const MeshStats stats = compute_mesh_stats(cube.F, cube.V, true);
    EXPECT_NEAR(stats.surfaceArea, 6.0, 1e-5);
    EXPECT_TRUE(stats.aabb.min.isApprox(Eigen::Vector3f::Constant(-0.5f)));
    EXPECT_TRUE(stats.aabb.max.isApprox(Eigen::Vector3f::Constant(0.5f)));
    EXPECT_NEAR(stats.maximumEdgeLength, std::sqrt(2.0) / 4.0, 1e-6);
    EXPECT_GT(stats.averageEdgeLength, 0.25);
    EXPECT_LT(stats.averageEdgeLength, stats.maximumEdgeLength);
    EXPECT_TRUE(stats.weightedCenter.isZero(1e-5f));

    const MeshStats empty = compute_mesh_stats(MatrixXu(3, 0), cube.V, true);
    EXPECT_EQ(empty.surfaceArea, 0.0);
    EXPECT_TRUE(empty.aabb.isEmpty());
}

TEST(RemeshKit, VertexAttributes)
{
    const std::vector<std::pair<const char*, testmesh::Mesh>> meshes = {
        {"icosphere", testmesh::icosphere(3)}, {"disk", testmesh::disk(8)}, {"torus", testmesh::torus(1.f, 0.3f, 30, 12)}};
    for (const auto& entry : meshes) {
        SCOPED_TRACE(entry.first);
        const testmesh::Mesh& mesh = entry.second;
        const Prepared p = prepare(mesh);
        // The adjacency is the mesh's edge set, symmetric and without duplicates.
        std::set<std::pair<uint32_t, uint32_t>> edges;
        for (Eigen::Index f = 0; f < mesh.F.cols(); ++f)
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = mesh.F(k, f), b = mesh.F((k + 1) % 3, f);
                edges.insert({a, b});
                edges.insert({b, a});
            }
        std::set<std::pair<uint32_t, uint32_t>> links;
        for (size_t v = 0; v < p.adj.size(); ++v)
            for (const Link* l = p.adj.begin(v); l != p.adj.end(v); ++l)
                EXPECT_TRUE(links.insert({(uint32_t)v, l->id}).second);
        EXPECT_EQ(links, edges);
        EXPECT_NEAR(p.A.sum(), compute_mesh_stats(mesh.F, mesh.V).surfaceArea, 1e-4);
        for (Eigen::Index v = 0; v < p.N.cols(); ++v)
            EXPECT_NEAR(p.N.col(v).norm(), 1.f, 1e-5f);
    }
    const Prepared sphere = prepare(testmesh::icosphere(3));
    for (Eigen::Index v = 0; v < sphere.N.cols(); ++v)
        EXPECT_GT(sphere.N.col(v).dot(sphere.V.col(v).normalized()), 0.999f);
}

TEST(RemeshKit, ZeroAreaCapsLeaveNormalsAndCreasesAlone)
{
    // Scans close an edge split on one side only with a cap (a, b, m), m on the edge: its normal is
    // rounding noise and its corner at m is about 180 degrees.
    testmesh::Mesh mesh = testmesh::icosphere(3);
    std::vector<uint32_t> mids;
    const Eigen::Index faces = mesh.F.cols();
    for (Eigen::Index f = 0; f < faces; f += 37) {
        const uint32_t a = mesh.F(0, f), b = mesh.F(1, f), c = mesh.F(2, f);
        const Eigen::Vector3f m = 0.5f * (mesh.V.col(a) + mesh.V.col(b));
        mesh.V.conservativeResize(3, mesh.V.cols() + 1);
        mesh.V.col(mesh.V.cols() - 1) = m;
        const uint32_t mi = uint32_t(mesh.V.cols() - 1);
        mids.push_back(mi);
        mesh.F.col(f) << a, mi, c;
        mesh.F.conservativeResize(3, mesh.F.cols() + 2);
        mesh.F.col(mesh.F.cols() - 2) << mi, b, c;
        mesh.F.col(mesh.F.cols() - 1) << a, b, mi;
    }
    const Prepared smooth = prepare(mesh);
    for (uint32_t m : mids)
        EXPECT_GT(smooth.N.col(m).dot(smooth.V.col(m).normalized()), 0.99f) << "vertex " << m;
    const Prepared creased = prepare(mesh, 30.f);
    EXPECT_TRUE(creased.creases.empty()) << creased.creases.size() << " vertices on false creases";
}

TEST(RemeshKit, CreaseNormalsCutTheCubeAlongItsEdges)
{
    const testmesh::Mesh cube = testmesh::cube(4);
    auto onCubeEdge = [](const Eigen::Vector3f& p) {
        int extreme = 0;
        for (int a = 0; a < 3; ++a)
            extreme += std::abs(std::abs(p[a]) - 0.5f) < 1e-5f;
        return extreme >= 2;
    };
    struct Case
    {
        float angle;
        bool creases;
    };
    for (const Case c : {Case{30.f, true}, Case{89.f, true}, Case{91.f, false}}) {
        SCOPED_TRACE(c.angle);
        const Prepared p = prepare(cube, c.angle);
        size_t expected = 0;
        for (Eigen::Index v = 0; v < cube.V.cols(); ++v) {
            const bool edge = onCubeEdge(cube.V.col(v));
            expected += edge;
            EXPECT_EQ(p.creases.count((uint32_t)v) == 1, c.creases && edge);
            EXPECT_EQ(p.boundary[v], c.creases && edge);
        }
        EXPECT_EQ(p.creases.size(), c.creases ? expected : 0u);
        // Exactly the half-edges along the cube's edges lose their opposite.
        for (Eigen::Index e = 0; e < p.E2E.size(); ++e) {
            const Eigen::Vector3f a = cube.V.col(cube.F(e % 3, e / 3)), b = cube.V.col(cube.F((e + 1) % 3, e / 3));
            const bool alongEdge = onCubeEdge(a) && onCubeEdge(b) && onCubeEdge((a + b) * 0.5f);
            EXPECT_EQ(p.E2E[e] == INVALID, c.creases && alongEdge) << "half-edge " << e;
        }
    }
}

TEST(RemeshKit, HierarchyLevelsPartitionTheLevelBelow)
{
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(testmesh::icosphere(4)), 0.1f, mRes);
    ASSERT_GT(mRes.levels(), 6u);
    EXPECT_LE(mRes.size(mRes.levels() - 1), 4u);
    for (size_t l = 0; l < mRes.levels(); ++l) {
        SCOPED_TRACE(l);
        const size_t n = mRes.size(l);
        // Phases are independent sets that cover the level.
        std::vector<int> phaseOf(n, -1);
        for (size_t ph = 0; ph < mRes.phases(l).size(); ++ph)
            for (uint32_t v : mRes.phases(l)[ph]) {
                EXPECT_EQ(phaseOf[v], -1);
                phaseOf[v] = (int)ph;
            }
        for (size_t v = 0; v < n; ++v) {
            ASSERT_NE(phaseOf[v], -1);
            for (const Link* k = mRes.adj(l).begin(v); k != mRes.adj(l).end(v); ++k)
                EXPECT_NE(phaseOf[k->id], phaseOf[v]);
        }
        if (l + 1 == mRes.levels())
            continue;
        const MatrixXu& up = mRes.toUpper(l);
        const VectorXu& down = mRes.toLower(l);
        EXPECT_LT(mRes.size(l + 1), n * 2 / 3 + 2);
        std::vector<int> covered(n, 0);
        for (Eigen::Index c = 0; c < up.cols(); ++c)
            for (int k = 0; k < 2; ++k)
                if (up(k, c) != INVALID) {
                    covered[up(k, c)]++;
                    EXPECT_EQ(down[up(k, c)], c);
                }
        for (int count : covered)
            EXPECT_EQ(count, 1);
        EXPECT_NEAR(mRes.A(l + 1).sum(), mRes.A(l).sum(), 1e-3f);
    }
}

TEST(RemeshKit, HierarchyRejectsUnusableInput)
{
    struct Case
    {
        const char* name;
        bool empty;
        bool badIndex;
        float scale;
    };
    for (const Case c : {Case{"empty", true, false, 1.f}, Case{"corner out of range", false, true, 1.f},
                         Case{"zero scale", false, false, 0.f}}) {
        SCOPED_TRACE(c.name);
        MultiResolutionHierarchy mRes;
        if (!c.empty) {
            Prepared p = prepare(testmesh::icosphere(1));
            if (c.badIndex)
                p.F(0, 0) = 1000;
            mRes.setE2E(std::move(p.E2E));
            mRes.setAdj(std::move(p.adj));
            mRes.setF(std::move(p.F));
            mRes.setV(std::move(p.V));
            mRes.setA(p.A);
            mRes.setN(std::move(p.N));
        }
        mRes.setScale(c.scale);
        std::string message;
        ZpProgress progress;
        progress.log = [&](const std::string& m) { message = m; };
        EXPECT_FALSE(mRes.build(true, progress));
        EXPECT_FALSE(message.empty());
    }
}

TEST(RemeshKit, ConstraintsReachEveryCoarserLevel)
{
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(testmesh::disk(10)), 0.1f, mRes);
    const VectorXu& E2E = mRes.E2E();
    for (Eigen::Index e = 0; e < E2E.size(); ++e)
        if (E2E[e] == INVALID) {
            const uint32_t v = mRes.F()(e % 3, e / 3);
            mRes.CQ().col(v) = Eigen::Vector3f::UnitX();
            mRes.CO().col(v) = mRes.V().col(v);
            mRes.CQw()[v] = mRes.COw()[v] = 1.f;
        }
    mRes.propagateConstraints(4, 4);
    for (size_t l = 0; l + 1 < mRes.levels(); ++l) {
        const MatrixXu& up = mRes.toUpper(l);
        for (Eigen::Index c = 0; c < up.cols(); ++c) {
            bool constrained = false;
            for (int k = 0; k < 2; ++k)
                constrained = constrained || (up(k, c) != INVALID && mRes.COw(l)[up(k, c)] > 0.f);
            EXPECT_EQ(mRes.COw(l + 1)[c] > 0.f, constrained);
            EXPECT_EQ(mRes.CQw(l + 1)[c] > 0.f, constrained);
            if (constrained)
                EXPECT_NEAR(std::abs(mRes.CQ(l + 1).col(c).dot(mRes.N(l + 1).col(c))), 0.f, 1e-4f);
        }
    }
}

// The propagation reports a rising share and polls the abort check between its passes: with the hooks it
// carries exactly what it carries without them, and an abort at any of its polls stops it there.
TEST(RemeshKit, ConstraintPropagationReportsAndStopsAtEveryPoll)
{
    const Prepared input = prepare(testmesh::disk(24));
    const auto constrained = [&](MultiResolutionHierarchy& mRes) {
        hierarchyFrom(input, 0.05f, mRes);
        mRes.clearConstraints();
        mRes.constrainToBorders();
    };
    MultiResolutionHierarchy plain;
    constrained(plain);
    ASSERT_TRUE(plain.propagateConstraints(4, 4));
    ASSERT_GE(plain.levels(), 3u);

    MultiResolutionHierarchy hooked;
    constrained(hooked);
    std::vector<float> shares;
    int polls = 0;
    ZpProgress progress;
    progress.report = [&](const std::string&, float share) { shares.push_back(share); };
    progress.abortCheck = [&]() { return ++polls < 0; };
    ASSERT_TRUE(hooked.propagateConstraints(4, 4, progress));
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    ASSERT_GE(shares.size(), 4u);
    EXPECT_EQ(shares.front(), 0.f);
    EXPECT_EQ(shares.back(), 1.f);
    for (size_t l = 0; l < plain.levels(); ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(hooked.CQ(l), plain.CQ(l));
        EXPECT_EQ(hooked.CO(l), plain.CO(l));
        EXPECT_EQ(hooked.CQw(l), plain.CQw(l));
        EXPECT_EQ(hooked.COw(l), plain.COw(l));
    }

    ASSERT_GE(polls, 3);
    for (int abortAtPoll = 1; abortAtPoll <= polls; ++abortAtPoll) {
        SCOPED_TRACE(abortAtPoll);
        MultiResolutionHierarchy stopped;
        constrained(stopped);
        int seen = 0;
        ZpProgress stopping;
        stopping.abortCheck = [&]() { return ++seen == abortAtPoll; };
        EXPECT_FALSE(stopped.propagateConstraints(4, 4, stopping));
        EXPECT_EQ(seen, abortAtPoll);
    }
}

// A border cut through a scan zigzags: on a flat grid whose bottom row alternates 0.6 of a cell up and
// down, neighbouring border edges lie 100 degrees apart. Each border vertex keeps its own edge's direction
// on the finest level, while every coarser vertex that holds a border vertex follows the border (x, up to
// the quarter turns of the field), not a direction halfway between the zigzag and its quarter turn; and
// the zigzag holds no corner.
TEST(RemeshKit, ZigzagBorderGivesCoarserLevelsTheBordersDirection)
{
    const int n = 24;
    testmesh::Mesh grid = flatGrid(n);
    for (Eigen::Index v = 0; v < grid.V.cols(); ++v)
        if (grid.V(1, v) == 0.f) {
            const int column = (int)std::lround(grid.V(0, v) * n);
            grid.V(1, v) = (column % 2 ? 0.6f : -0.6f) / n;
        }
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(grid), 0.1f, mRes);
    const VectorXu& E2E = mRes.E2E();
    std::vector<uint8_t> bottom(mRes.size(), 0);
    for (Eigen::Index e = 0; e < E2E.size(); ++e) {
        if (E2E[e] != INVALID)
            continue;
        const uint32_t a = mRes.F()(e % 3, e / 3), b = mRes.F()((e + 1) % 3, e / 3);
        const Eigen::Vector3f d = (mRes.V().col(b) - mRes.V().col(a)).normalized();
        for (uint32_t v : {a, b}) {
            mRes.CQ().col(v) = d;
            mRes.CO().col(v) = mRes.V().col(v);
            mRes.CQw()[v] = mRes.COw()[v] = 1.f;
            bottom[v] = std::abs(mRes.V()(1, v)) < 1.f / n;
        }
    }
    const MatrixXf finest = mRes.CQ();
    mRes.propagateConstraints(4, 4);
    EXPECT_EQ(mRes.CQ(), finest);
    const MatrixXu& up = mRes.toUpper(0);
    int checked = 0;
    for (Eigen::Index c = 0; c < up.cols(); ++c) {
        // Coarse vertices whose constrained children all lie on the bottom border, away from the corners.
        bool held = false, onlyBottom = true;
        for (int k = 0; k < 2; ++k) {
            const uint32_t i = up(k, c);
            if (i == INVALID || !(mRes.CQw()[i] > 0.f))
                continue;
            held = true;
            onlyBottom = onlyBottom && bottom[i];
        }
        const float x = mRes.V(1)(0, c);
        if (!held || !onlyBottom || x < 2.f / n || x > 1.f - 2.f / n)
            continue;
        ++checked;
        const Eigen::Vector3f q = mRes.CQ(1).col(c);
        EXPECT_GT(std::max(std::abs(q.x()), std::abs(q.y())), 0.99f) << q.transpose();
    }
    EXPECT_GT(checked, 4);

    // Only the grid's four real corners hold a lattice point: the zigzag turns at every bottom vertex
    // (by 100 degrees) but runs straight over a lattice step, and the vertices beside a corner turn less
    // than the corner itself.
    std::vector<Eigen::Vector2f> pinnedAt;
    for (size_t v = 0; v < mRes.size(); ++v)
        if (mRes.pinned()[v])
            pinnedAt.emplace_back(mRes.V()(0, (Eigen::Index)v), mRes.V()(1, (Eigen::Index)v));
    ASSERT_EQ(pinnedAt.size(), 4u);
    for (const Eigen::Vector2f& p : pinnedAt) {
        EXPECT_TRUE(p.x() == 0.f || p.x() == 1.f) << p.transpose();
        EXPECT_TRUE(p.y() == 1.f || std::abs(p.y()) < 1.f / n) << p.transpose();
    }
}

// The borders hold the finest level's fields: every border vertex keeps its place, and on the zigzag
// bottom border of the grid above its direction is the border's (x), averaged over a lattice step, not its
// own edge's 50 degrees off; the corners keep a side's direction, not the diagonal between the sides.
TEST(RemeshKit, BordersHoldTheirPlaceAndOverallDirection)
{
    const int n = 24;
    testmesh::Mesh grid = flatGrid(n);
    for (Eigen::Index v = 0; v < grid.V.cols(); ++v)
        if (grid.V(1, v) == 0.f) {
            const int column = (int)std::lround(grid.V(0, v) * n);
            grid.V(1, v) = (column % 2 ? 0.6f : -0.6f) / n;
        }
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(grid), 0.1f, mRes);
    mRes.constrainToBorders();
    const VectorXu& E2E = mRes.E2E();
    std::set<uint32_t> border;
    for (Eigen::Index e = 0; e < E2E.size(); ++e)
        if (E2E[e] == INVALID) {
            border.insert(mRes.F()(e % 3, e / 3));
            border.insert(mRes.F()((e + 1) % 3, e / 3));
        }
    size_t bottom = 0;
    for (size_t v = 0; v < mRes.size(); ++v) {
        const Eigen::Vector3f p = mRes.V().col((Eigen::Index)v), q = mRes.CQ().col((Eigen::Index)v);
        if (!border.count((uint32_t)v)) {
            EXPECT_EQ(mRes.CQw()[(Eigen::Index)v], 0.f);
            EXPECT_EQ(mRes.COw()[(Eigen::Index)v], 0.f);
            continue;
        }
        EXPECT_EQ(mRes.CQw()[(Eigen::Index)v], 1.f);
        EXPECT_EQ(mRes.COw()[(Eigen::Index)v], 1.f);
        EXPECT_EQ(Eigen::Vector3f(mRes.CO().col((Eigen::Index)v)), p);
        // Along x or y, whichever side: the field's quarter turns make them one direction.
        EXPECT_GT(std::max(std::abs(q.x()), std::abs(q.y())), 0.99f) << p.transpose() << " -> " << q.transpose();
        if (std::abs(p.y()) < 1.f / n && p.x() > 0.f && p.x() < 1.f) {
            ++bottom;
            EXPECT_GT(std::abs(q.x()), 0.99f) << p.transpose() << " -> " << q.transpose();
        }
    }
    EXPECT_EQ(bottom, size_t(n - 1));
}

TEST(RemeshKit, FieldsOnAPlaneFollowTheConstraint)
{
    // One constrained vertex on a flat grid: the whole orientation field turns to its direction (up to the
    // four-fold symmetry). An interior vertex puts a lattice line through its point along the direction; a
    // corner of the border, where constrained lines would meet, puts a lattice point on it.
    const testmesh::Mesh grid = flatGrid(24);
    const float scale = 0.1f;
    struct Case
    {
        bool extrinsic;
        Eigen::Vector3f point;
        bool pointConstraint;
    };
    for (const Case& c : {Case{true, {0.5f, 0.5f, 0.f}, false}, Case{false, {0.25f, 0.75f, 0.f}, false},
                          Case{true, {0.f, 0.f, 0.f}, true}, Case{false, {1.f, 0.f, 0.f}, true}}) {
        SCOPED_TRACE(c.point.transpose());
        MultiResolutionHierarchy mRes;
        hierarchyFrom(prepare(grid), scale, mRes);
        const float angle = 0.3f;
        const Eigen::Vector3f direction(std::cos(angle), std::sin(angle), 0.f);
        uint32_t anchor = 0;
        for (Eigen::Index v = 0; v < mRes.V().cols(); ++v)
            if ((mRes.V().col(v) - c.point).norm() < 1e-5f)
                anchor = (uint32_t)v;
        ASSERT_TRUE((mRes.V().col(anchor) - c.point).norm() < 1e-5f);
        mRes.CQ().col(anchor) = direction;
        mRes.CQw()[anchor] = 1.f;
        mRes.CO().col(anchor) = mRes.V().col(anchor);
        mRes.COw()[anchor] = 1.f;
        mRes.propagateConstraints(4, 4);
        optimize(mRes, 4, 4, c.extrinsic, true);
        const Eigen::Vector3f origin = mRes.V().col(anchor);
        const Eigen::Vector3f side = Eigen::Vector3f::UnitZ().cross(direction);
        for (Eigen::Index v = 0; v < mRes.Q().cols(); ++v) {
            const Eigen::Vector3f q = mRes.Q().col(v);
            const float along = std::max(std::abs(q.dot(direction)), std::abs(q.dot(side)));
            EXPECT_GT(along, 0.9995f) << "vertex " << v;
            const Eigen::Vector3f d = mRes.O().col(v) - origin;
            const float x = d.dot(direction) / scale, y = d.dot(side) / scale;
            if (c.pointConstraint)
                EXPECT_NEAR(x, std::round(x), 0.02f) << "vertex " << v;
            EXPECT_NEAR(y, std::round(y), 0.02f) << "vertex " << v;
            EXPECT_LE((mRes.O().col(v) - mRes.V().col(v)).norm(), scale * 0.7072f);
        }
    }
}

TEST(RemeshKit, OptimizerThreadStopsOnAbortAndWithoutWork)
{
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(testmesh::icosphere(4)), 0.05f, mRes);
    {
        // Never woken, never asked: stopping must not hang.
        Optimizer idle(mRes, false);
        idle.shutdown();
    }
    std::atomic<int> polls(0);
    Optimizer optimizer(mRes, false);
    ZpProgress progress;
    progress.abortCheck = [&] { return ++polls >= 2; };
    optimizer.setProgress(progress);
    optimizer.optimizeOrientations(-1);
    // wait() wakes a worker that was not notified.
    optimizer.wait();
    EXPECT_TRUE(optimizer.aborted());
    EXPECT_EQ(polls.load(), 2);
    optimizer.shutdown();

    // The caller waits in short slices and raises the abort itself: the worker stops at its next sweep.
    std::atomic<bool> stop(false);
    std::atomic<int> sweepsPolled(0);
    Optimizer polled(mRes, false);
    ZpProgress flag;
    flag.abortCheck = [&] {
        ++sweepsPolled;
        return stop.load();
    };
    polled.setProgress(flag);
    polled.optimizePositions(-1);
    polled.notify();
    int slices = 0;
    while (!polled.waitFor(1)) {
        ++slices;
        stop = true;
    }
    EXPECT_TRUE(polled.waitFor(0));
    EXPECT_EQ(polled.aborted(), slices > 0);
    EXPECT_GT(sweepsPolled.load(), 0);
    polled.shutdown();
}

// Each phase reports the share of its vertex updates done after every colour of a sweep, so the bar moves
// through the finest level (most of the work) and not only between levels; the hooks change no field.
TEST(RemeshKit, OptimizerReportsItsShareWithinEachLevel)
{
    const Prepared input = prepare(testmesh::icosphere(4));
    MultiResolutionHierarchy plain, hooked;
    hierarchyFrom(input, 0.05f, plain);
    hierarchyFrom(input, 0.05f, hooked);
    ASSERT_GE(hooked.levels(), 3u);
    ASSERT_GT(hooked.phases(0).size(), 1u);
    optimize(plain, 4, 4, true, true);

    std::mutex mutex;
    std::map<std::string, std::vector<float>> shares;
    Optimizer optimizer(hooked, false);
    ZpProgress progress;
    progress.report = [&](const std::string& text, float share) {
        std::lock_guard<std::mutex> lock(mutex);
        shares[text].push_back(share);
    };
    progress.abortCheck = [] { return false; };
    optimizer.setProgress(progress);
    optimizer.optimizeOrientations(-1);
    optimizer.notify();
    optimizer.wait();
    optimizer.optimizePositions(-1);
    optimizer.notify();
    optimizer.wait();
    optimizer.shutdown();
    EXPECT_FALSE(optimizer.aborted());
    EXPECT_EQ(hooked.Q(), plain.Q());
    EXPECT_EQ(hooked.O(), plain.O());

    size_t updates = 0;
    for (size_t l = 0; l < hooked.levels(); ++l)
        updates += hooked.size(l);
    // The finest level's sweeps start after this share of the phase (two sweeps per level).
    const float finestFrom = 1.f - (float)hooked.size(0) / (float)updates;
    ASSERT_EQ(shares.size(), 2u);
    for (const char* phase : {"Optimizing orientation field", "Optimizing position field"}) {
        SCOPED_TRACE(phase);
        const std::vector<float>& s = shares[phase];
        ASSERT_FALSE(s.empty());
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
        EXPECT_GT(s.front(), 0.f);
        EXPECT_EQ(s.back(), 1.f);
        // Every colour of every sweep of the finest level moves the share.
        const auto within = std::count_if(s.begin(), s.end(), [&](float v) { return v > finestFrom + 1e-6f && v < 1.f; });
        EXPECT_GE((size_t)within, 2 * hooked.phases(0).size() - 1);
    }
}

// The orientation phase keeps the smoother of two schedules' fields: the choice, and so both fields, must
// come out the same whatever the number of threads that sums the energies.
TEST(RemeshKit, OptimizerFieldsDoNotDependOnTheThreadCount)
{
    const Prepared input = prepare(testmesh::icosphere(4));
    MatrixXf Q[2], O[2];
    const int threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        MultiResolutionHierarchy mRes;
        hierarchyFrom(input, 0.05f, mRes);
        ASSERT_GE(mRes.levels(), 4u);
        tbb::task_arena arena(threads[k]);
        Optimizer optimizer(mRes, false);
        optimizer.setExecutor([&arena](const std::function<void()>& phase) { arena.execute(phase); });
        optimizer.optimizeOrientations(-1);
        optimizer.optimizePositions(-1);
        optimizer.notify();
        optimizer.wait();
        optimizer.shutdown();
        Q[k] = mRes.Q();
        O[k] = mRes.O();
        ASSERT_TRUE(Q[k].allFinite());
    }
    EXPECT_EQ(Q[0], Q[1]);
    EXPECT_EQ(O[0], O[1]);
}

// A flat lattice whose origin slides along one of its directions by `turns` whole steps once round a
// point holds a dislocation
// there (a screw-like displacement): only the triangles at that point fail to close, the
// lattice's seam where the slide wraps round is no flaw, and a lattice without the slide has none.
TEST(RemeshKit, PositionSingularitiesAreTheLatticesDislocations)
{
    const int n = 40;
    const float scale = 0.1f;
    const Eigen::Vector3f core(0.513f, 0.487f, 0.f), q(std::cos(0.3f), std::sin(0.3f), 0.f);
    for (const int turns : {0, 1, -1, 2}) {
        SCOPED_TRACE(turns);
        MultiResolutionHierarchy mRes;
        hierarchyFrom(prepare(flatGrid(n)), scale, mRes);
        for (Eigen::Index i = 0; i < mRes.Q().cols(); ++i) {
            mRes.Q().col(i) = q;
            const Eigen::Vector3f d = mRes.V().col(i) - core;
            const float slide = float(turns) * scale * std::atan2(d.y(), d.x()) / float(2.0 * M_PI);
            mRes.O().col(i) = mRes.V().col(i) + slide * q;
        }
        const size_t count = count_position_singularities(mRes, true, 4, 4);
        if (turns == 0) {
            EXPECT_EQ(count, 0u);
            continue;
        }
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, 12u);
        // Every flawed triangle lies at the core: moving the core out of the mesh removes them all.
        for (Eigen::Index i = 0; i < mRes.O().cols(); ++i) {
            const Eigen::Vector3f d = mRes.V().col(i) - Eigen::Vector3f(-0.5f, 0.5f, 0.f);
            mRes.O().col(i) = mRes.V().col(i) + float(turns) * scale * std::atan2(d.y(), d.x()) / float(2.0 * M_PI) * q;
        }
        EXPECT_EQ(count_position_singularities(mRes, true, 4, 4), 0u);
    }
}

TEST(RemeshKit, SingularitiesAddUpToTheEulerCharacteristic)
{
    struct Case
    {
        const char* name;
        testmesh::Mesh mesh;
        int rosy;
        bool extrinsic;
        int totalIndex; // rosy times the Euler characteristic
    };
    const std::vector<Case> cases = {{"sphere 4", testmesh::icosphere(4), 4, true, 8},
                                     {"sphere 4 intrinsic", testmesh::icosphere(4), 4, false, 8},
                                     {"sphere 6", testmesh::icosphere(4), 6, true, 12},
                                     {"torus 4", testmesh::torus(1.f, 0.4f, 60, 24), 4, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiResolutionHierarchy mRes;
        hierarchyFrom(prepare(c.mesh), 0.1f, mRes);
        optimize(mRes, c.rosy, c.rosy == 6 ? 3 : 4, c.extrinsic, false);
        std::map<uint32_t, uint32_t> singularities;
        compute_orientation_singularities(mRes, singularities, c.extrinsic, c.rosy);
        int total = 0;
        for (const auto& s : singularities) {
            ASSERT_GT(s.second, 0u);
            ASSERT_LT(s.second, (uint32_t)c.rosy);
            total += (int)s.second <= c.rosy / 2 ? (int)s.second : (int)s.second - c.rosy;
        }
        // The sign convention of the walk around a face is fixed; the magnitude is what topology demands.
        EXPECT_EQ(std::abs(total), c.totalIndex);
        if (c.totalIndex > 0)
            EXPECT_GE(singularities.size(), (size_t)c.totalIndex);

        // The position phase starts on the coarse levels: every coarse vertex whose two children agree
        // carries their direction (up to the field's symmetry), on every level, not the coarse solve's.
        size_t checked = 0;
        for (size_t level = 0; level + 1 < mRes.levels(); ++level) {
            const MatrixXu& up = mRes.toUpper(level);
            for (Eigen::Index v = 0; v < up.cols(); ++v) {
                const uint32_t i0 = up(0, v), i1 = up(1, v);
                if (i1 == INVALID)
                    continue;
                const auto children = field::compatOrientation(mRes.Q(level).col(i0), mRes.N(level).col(i0),
                                                               mRes.Q(level).col(i1), mRes.N(level).col(i1), c.rosy,
                                                               c.extrinsic);
                if (!(children.first.dot(children.second) > 0.99f))
                    continue;
                const auto parent = field::compatOrientation(mRes.Q(level + 1).col(v), mRes.N(level + 1).col(v),
                                                             mRes.Q(level).col(i0), mRes.N(level).col(i0), c.rosy,
                                                             c.extrinsic);
                ++checked;
                ASSERT_GT(parent.first.dot(parent.second), 0.98f) << "level " << level + 1 << " vertex " << v;
            }
        }
        EXPECT_GT(checked, 100u);
    }
}

// The extraction of a large input polls for an abort between its phases and inside its long loops, and
// reports its share done as it goes: an abort raised at any poll ends it there (no later poll, no share
// of 1), and a run without one reports a rising share. The faces' edge turns, which run on regions at
// once, report and poll too (their share lies between 0.7 and 0.74).
// Each case takes one step and every third of its polls, from its own first one: every poll is still aborted at
// once, and the runs of the faces (each a fresh extraction up to its poll, together the longest case of this
// program when they were one) spread over the program's shards; the setup they repeat is a small share.
constexpr int kAbortSlices = 3;

class RemeshKitAbort : public ::testing::TestWithParam<std::tuple<const char*, int>>
{
};

TEST_P(RemeshKitAbort, ExtractionStopsAtThePollThatSeesTheAbort)
{
    const std::string name = std::get<0>(GetParam());
    const int slice = std::get<1>(GetParam());
    MultiResolutionHierarchy mRes;
    hierarchyFrom(prepare(testmesh::icosphere(6)), 0.04f, mRes);
    optimize(mRes, 4, 4, true, true);
    const MatrixXf V = mRes.V(), N = mRes.N();
    const MatrixXu F = mRes.F();
    BVH bvh(&F, &V, &N, compute_mesh_stats(F, V, true).aabb);
    bvh.build();

    struct Job
    {
        int abortAt = 0; // the poll that sees the abort; 0: never
        int polls = 0;
        std::vector<float> shares;
        ZpProgress hooks()
        {
            ZpProgress p;
            p.report = [this](const std::string&, float share) { shares.push_back(share); };
            p.abortCheck = [this] { return ++polls == abortAt || (abortAt && polls > abortAt); };
            return p;
        }
    };
    auto extractGraph = [&](Job& job) {
        std::vector<std::vector<TaggedLink>> graph;
        MatrixXf O, ON;
        std::set<uint32_t> creases;
        return extract_graph(mRes, true, 4, 4, graph, O, ON, {}, creases, true, true, true, true, job.hooks());
    };
    // The faces are taken from one whole graph each time.
    std::vector<std::vector<TaggedLink>> graph;
    MatrixXf O, ON;
    std::set<uint32_t> creases;
    if (name == "faces")
        ASSERT_TRUE(extract_graph(mRes, true, 4, 4, graph, O, ON, {}, creases));
    auto extractFaces = [&](Job& job) {
        std::vector<std::vector<TaggedLink>> adj = graph;
        MatrixXf faceO = O, faceN = ON, Nf;
        MatrixXu faces;
        std::set<uint32_t> crease = creases;
        return extract_faces(adj, faceO, faceN, Nf, faces, 4, 0.04f, crease, true, false, &bvh, 2, job.hooks());
    };
    ASSERT_TRUE(name == "graph" || name == "faces");
    const std::function<bool(Job&)> run = name == "graph" ? std::function<bool(Job&)>(extractGraph) : extractFaces;
    Job whole;
    ASSERT_TRUE(run(whole));
    EXPECT_TRUE(std::is_sorted(whole.shares.begin(), whole.shares.end()));
    EXPECT_EQ(whole.shares.back(), 1.f);
    const std::set<float> between(whole.shares.begin(), whole.shares.end());
    EXPECT_GE(std::count_if(between.begin(), between.end(), [](float s) { return s > 0.f && s < 1.f; }), 5);
    if (name == "faces")
        EXPECT_GE(std::count_if(between.begin(), between.end(), [](float s) { return s > 0.7f && s < 0.74f; }), 1);
    ASSERT_GE(whole.polls, 6);
    for (int at = 1 + slice; at <= whole.polls; at += kAbortSlices) {
        SCOPED_TRACE(at);
        Job stopped;
        stopped.abortAt = at;
        EXPECT_FALSE(run(stopped));
        EXPECT_EQ(stopped.polls, at) << "polled on after the abort";
        EXPECT_LT(stopped.shares.back(), 1.f);
    }
}

INSTANTIATE_TEST_SUITE_P(StepsAndSlices, RemeshKitAbort,
                         ::testing::Combine(::testing::Values("graph", "faces"), ::testing::Range(0, kAbortSlices)));

namespace {

// A strip one unit wide (along y), its cross-section a curve of unit length: the first `rolled` of it an
// arc of radius `radius`, the rest straight on along the arc's end. n x n cells.
testmesh::Mesh rolledStrip(float rolled, float radius, int n)
{
    const auto at = [&](float t, float y) {
        if (t <= rolled)
            return Eigen::Vector3f(radius * std::sin(t / radius), y, radius * (1.f - std::cos(t / radius)));
        const float a = rolled / radius;
        const Eigen::Vector3f end(radius * std::sin(a), y, radius * (1.f - std::cos(a)));
        return Eigen::Vector3f(end + (t - rolled) * Eigen::Vector3f(std::cos(a), 0.f, std::sin(a)));
    };
    testmesh::Builder b;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto p = [&](int u, int v) { return at((float)u / n, (float)v / n); };
            b.triangle(p(i, j), p(i + 1, j), p(i + 1, j + 1));
            b.triangle(p(i, j), p(i + 1, j + 1), p(i, j + 1));
        }
    return b.mesh();
}

} // namespace

// A lattice fits round the surface while the normal turns by at most a twelfth of a turn over one of its
// steps: round a tube a step of 28 deg fits and one of 32 deg does not, at every vertex; a flat sheet
// fits any step.
TEST(RemeshKit, LatticeStepsFitWhileTheNormalTurnsAtMostATwelfthOfATurnPerStep)
{
    EXPECT_FLOAT_EQ(latticeMaxTurn(), float(M_PI / 6.0));
    // The strip rolled up whole into a tube of radius 1 / (2 pi), its seam welded.
    const float radius = float(0.5 / M_PI);
    MultiResolutionHierarchy tube, flat;
    hierarchyFrom(prepare(rolledStrip(1.f, radius, 48)), 0.05f, tube);
    hierarchyFrom(prepare(flatGrid(20)), 0.05f, flat);
    struct Case
    {
        float degrees; // the turn over one step round the tube
        bool fits;
    };
    for (const Case& c : {Case{28.f, true}, Case{32.f, false}}) {
        SCOPED_TRACE(c.degrees);
        const float step = c.degrees * float(M_PI / 180.0) * radius;
        const std::vector<uint8_t> fast = turnsTooFastFor(tube, 0, step, latticeMaxTurn());
        ASSERT_EQ(fast.size(), tube.size(0));
        EXPECT_EQ((size_t)std::count(fast.begin(), fast.end(), uint8_t(1)), c.fits ? 0u : fast.size());
        const std::vector<uint8_t> none = turnsTooFastFor(flat, 0, 100.f * step, latticeMaxTurn());
        EXPECT_EQ(std::count(none.begin(), none.end(), uint8_t(1)), 0);
    }
}

// The doubled lattice fits round a tube while the normal turns by at most acos(7/8) (0.505 rad) over its two
// steps: at 0.48 radians no vertex of the tube is too thin for it, at 0.52 every one is.
TEST(RemeshKit, DoubledLatticeFitsWhileTheNormalTurnsAtMostAcosSevenEighthsOverTwoSteps)
{
    EXPECT_FLOAT_EQ(doubledLatticeMaxTurn(), float(std::acos(7.0 / 8.0)));
    const float radius = float(0.5 / M_PI);
    MultiResolutionHierarchy tube;
    hierarchyFrom(prepare(rolledStrip(1.f, radius, 48)), 0.05f, tube);
    struct Case
    {
        float radians; // the turn over two steps round the tube
        bool fits;
    };
    for (const Case& c : {Case{0.48f, true}, Case{0.52f, false}}) {
        SCOPED_TRACE(c.radians);
        const float step = 0.5f * c.radians * radius;
        const std::vector<uint8_t> thin = turnsTooFastFor(tube, 0, 2.f * step, doubledLatticeMaxTurn());
        ASSERT_EQ(thin.size(), tube.size(0));
        EXPECT_EQ((size_t)std::count(thin.begin(), thin.end(), uint8_t(1)), c.fits ? 0u : thin.size());
    }
}

// The extra position sweeps hold the vertices of thin tubes and tips: up to a right angle of turn over a
// step every fast-turning vertex holds (a tube, a ball and a hollow alike, at 60 degrees). Beyond it the
// part is narrower than the step: a small ball's cap still holds, since there a settled lattice tilts off
// it, but a tube's side (the rim of a plate thinner than the step is the same), which stays straight along
// itself, and a hollow, which bends towards its normals, settle with the rest (at 120 degrees).
TEST(RemeshKit, HeldVerticesAreTubesAndTipsButNotRimsOrHollowsNarrowerThanTheStep)
{
    const float radius = float(0.5 / M_PI);
    testmesh::Mesh hollowMesh = testmesh::icosphere(3, radius);
    hollowMesh.F.row(1).swap(hollowMesh.F.row(2));
    MultiResolutionHierarchy tube, ball, hollow;
    hierarchyFrom(prepare(rolledStrip(1.f, radius, 48)), 0.05f, tube);
    hierarchyFrom(prepare(testmesh::icosphere(3, radius)), 0.05f, ball);
    hierarchyFrom(prepare(hollowMesh), 0.05f, hollow);
    struct Case
    {
        const char* name;
        const MultiResolutionHierarchy* mRes;
        float degrees; // the turn over one step
        bool held;     // every vertex held, or none
    };
    const Case cases[] = {{"tube", &tube, 60.f, true},    {"tube", &tube, 120.f, false},
                          {"ball", &ball, 60.f, true},    {"ball", &ball, 120.f, true},
                          {"hollow", &hollow, 60.f, true}, {"hollow", &hollow, 120.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(c.degrees)));
        const float step = c.degrees * float(M_PI / 180.0) * radius;
        const std::vector<uint8_t> held = tipsTooTightFor(*c.mRes, 0, step, latticeMaxTurn());
        ASSERT_EQ(held.size(), c.mRes->size(0));
        EXPECT_EQ((size_t)std::count(held.begin(), held.end(), uint8_t(1)), c.held ? held.size() : 0u);
    }
}

// The position phase's doubled lattice: never on the five finest levels, nor on one whose links are
// shorter than half a step (a flat sheet at two scales either side of that for its sixth level).
TEST(RemeshKit, DoubledLatticeLevels)
{
    MultiResolutionHierarchy sheet;
    hierarchyFrom(prepare(flatGrid(120)), 0.05f, sheet);
    ASSERT_GE(sheet.levels(), 8u);
    const auto meanLink = [](const MultiResolutionHierarchy& mRes, size_t level) {
        double length = 0.0;
        size_t links = 0;
        for (size_t i = 0; i < mRes.size(level); ++i)
            for (const Link* l = mRes.adj(level).begin(i); l != mRes.adj(level).end(i); ++l) {
                length += (double)(mRes.V(level).col((Eigen::Index)i) - mRes.V(level).col(l->id)).norm();
                ++links;
            }
        return float(length / (double)links);
    };
    const float sixth = meanLink(sheet, 5);
    ASSERT_LT(sixth, meanLink(sheet, 6));
    sheet.setScale(sixth / 0.55f);
    EXPECT_EQ(doubledStepFrom(sheet), 5u);
    sheet.setScale(sixth / 0.45f);
    EXPECT_GT(doubledStepFrom(sheet), 5u);
    EXPECT_LT(doubledStepFrom(sheet), sheet.levels());
    // Links of a step already on the second level: the five finest levels still fill in the rows.
    sheet.setScale(meanLink(sheet, 1));
    EXPECT_EQ(doubledStepFrom(sheet), 5u);
}

// Thin parts of a unit sheet, marked by hand: a disc inside it is a cap; a stripe across it, or a ring round
// an island of at least one cell of the doubled lattice, is a band; the same ring round an island smaller
// than that cell is a cap, as is a disc on the sheet's border until that border is held. Where both kinds
// are present, the larger decides.
TEST(RemeshKit, ThinBandsBetweenIslandsOutweighCaps)
{
    const int n = 40;
    struct Case
    {
        const char* name;
        std::function<bool(float, float)> thin;
        float scale;
        bool held; // the sheet's borders held
        bool bands;
    };
    const auto disc = [](float cx, float cy, float r) {
        return [=](float x, float y) { return std::hypot(x - cx, y - cy) < r; };
    };
    const auto stripe = [](float from, float to) { return [=](float x, float) { return x > from && x < to; }; };
    const auto either = [](std::function<bool(float, float)> a, std::function<bool(float, float)> b) {
        return [=](float x, float y) { return a(x, y) || b(x, y); };
    };
    const auto ring = [](float x, float y) {
        const float r = std::hypot(x - 0.5f, y - 0.5f);
        return r > 0.2f && r < 0.3f;
    };
    // The ring's island is a disc of radius 0.2, an area of 0.126: a cell of the doubled lattice, 4 s^2, is
    // 0.01 at s = 0.05 and 0.25 at s = 0.25.
    const Case cases[] = {
        {"disc", disc(0.5f, 0.5f, 0.2f), 0.05f, false, false},
        {"stripe", stripe(0.45f, 0.55f), 0.05f, false, true},
        {"ring round an island", ring, 0.05f, false, true},
        {"ring round an island under a cell", ring, 0.25f, false, false},
        {"disc on a loose border", disc(0.f, 0.5f, 0.25f), 0.05f, false, false},
        {"disc on a held border", disc(0.f, 0.5f, 0.25f), 0.05f, true, true},
        {"larger disc beside a stripe", either(disc(0.3f, 0.5f, 0.2f), stripe(0.85f, 0.9f)), 0.05f, false, false},
        {"smaller disc beside a stripe", either(disc(0.25f, 0.5f, 0.1f), stripe(0.7f, 0.85f)), 0.05f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiResolutionHierarchy sheet;
        hierarchyFrom(prepare(flatGrid(n)), c.scale, sheet);
        if (c.held) {
            sheet.constrainToBorders();
            ASSERT_TRUE(sheet.propagateConstraints(4, 4));
        }
        std::vector<uint8_t> thin(sheet.size(0), 0);
        for (size_t v = 0; v < thin.size(); ++v)
            thin[v] = c.thin(sheet.V(0)(0, (Eigen::Index)v), sheet.V(0)(1, (Eigen::Index)v)) ? 1 : 0;
        ASSERT_GT(std::count(thin.begin(), thin.end(), uint8_t(1)), 0);
        EXPECT_EQ(thinPartsMostlyBands(sheet, 0, thin), c.bands);
    }
}

// On whole shapes at a step of 0.1, where twice the step turns the normal by 1.2 rad round a horn 0.17 in
// radius, by 5.7 round a rim 0.035 in radius, and by 0.27 round a ball of radius 0.75 (0.5 is too fast):
// a ball with a thin horn takes the doubled lattice, a closed plate, whose thin rim runs between its two
// faces, does not.
TEST(RemeshKit, DoubledLatticeOnCapsNotOnBands)
{
    struct Case
    {
        const char* name;
        zptest::scan::Shape shape;
        bool doubled;
    };
    for (const Case& c : {Case{"horned ball", zptest::scan::Shape::Horned, true},
                          Case{"closed plate", zptest::scan::Shape::Plate, false}}) {
        SCOPED_TRACE(c.name);
        const zptest::scan::TriMesh scan = zptest::scan::polygonise(c.shape, zptest::scan::cellsFor(c.shape, 40000));
        testmesh::Mesh mesh;
        mesh.V = scan.V.transpose().cast<float>();
        mesh.F = scan.F.transpose().cast<uint32_t>();
        MultiResolutionHierarchy mRes;
        hierarchyFrom(prepare(mesh), 0.1f, mRes);
        ASSERT_GT(mRes.levels(), 6u);
        const size_t from = doubledStepFrom(mRes);
        EXPECT_EQ(from < mRes.levels(), c.doubled);
    }
}
