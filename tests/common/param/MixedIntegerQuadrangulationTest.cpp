// The seamless integer-grid parametrisation on generated meshes: fold-overs, seam transitions,
// singular vertices and hard-feature edges on the grid, the fit to the field, and bad input.
#include "common/ZpLogCapture.h"
#include "common/param/ZpParamFixtures.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cmath>
#include <functional>
#include <Eigen/Geometry>
#include <set>
#include <vector>

namespace {

using zptest::Mesh;

TEST(MixedIntegerQuadrangulation, ChainGivesGridAlignedMapWithoutFolds)
{
    using FieldMaker = void (*)(const Mesh&, Eigen::MatrixXd&, Eigen::MatrixXd&);
    struct Case {
        const char* name;
        Mesh mesh;
        FieldMaker field;
        int quads;
        bool direct;
    };
    const Case cases[] = {
        {"sphere 100", zptest::geodesicSphere(1.0, 12), zptest::cubeField, 100, false},
        {"sphere 1000", zptest::geodesicSphere(1.0, 16), zptest::cubeField, 1000, false},
        {"sphere 1000 direct rounding", zptest::geodesicSphere(1.0, 16), zptest::cubeField, 1000, true},
        {"torus 100", zptest::torus(1.0, 0.4, 60, 24), zptest::ringField, 100, false},
        {"torus 1000", zptest::torus(1.0, 0.4, 80, 32), zptest::ringField, 1000, false},
        {"noisy sphere 100", zptest::noisySphere(1.0, 12, 0.1), zptest::cubeField, 100, false},
        {"noisy sphere 1000", zptest::noisySphere(1.0, 16, 0.1), zptest::cubeField, 1000, false},
        {"open disk 100", zptest::openDisk(1.0, 14, 1.5), zptest::constantField, 100, false},
        {"open disk 1000", zptest::openDisk(1.0, 24, 1.5), zptest::constantField, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd X1, X2;
        c.field(c.mesh, X1, X2);
        zp::ZpMiqSettings settings = zptest::retopologySettings();
        settings.directRound = c.direct;
        // As the retopology does, every border edge is a hard feature.
        Eigen::MatrixXi TT, TTi;
        zp::triangleTriangleAdjacency(c.mesh.F, TT, TTi);
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                if (TT(f, k) < 0)
                    settings.hardFeatures.push_back({static_cast<int>(f), k});
        zptest::Param p;
        ASSERT_TRUE(zptest::parametrize(c.mesh, X1, X2, c.quads, settings, p));
        ASSERT_EQ(p.FUV.rows(), c.mesh.F.rows());
        ASSERT_TRUE(p.UV.allFinite());

        const int folded = zptest::foldedTriangles(p.UV, p.FUV);
        EXPECT_LE(folded, c.mesh.F.rows() / 1000) << folded << " folded of " << c.mesh.F.rows();
        EXPECT_EQ(zptest::badTransitions(c.mesh.F, p.UV, p.FUV), 0);

        // The grid has about as many cells as asked for.
        Eigen::VectorXd dblA;
        zp::doubleArea(p.UV, p.FUV, dblA);
        EXPECT_NEAR(0.5 * dblA.sum() / c.quads, 1.0, 0.2);

        // Every copy of a singular vertex on an integer point.
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                if (p.singular(c.mesh.F(f, k))) {
                    const Eigen::RowVector2d uv = p.UV.row(p.FUV(f, k));
                    EXPECT_TRUE(zptest::isInteger(uv.x()) && zptest::isInteger(uv.y()))
                        << "singular vertex " << c.mesh.F(f, k) << " at " << uv;
                }
        // Every hard-feature edge on an integer iso-line of u or v.
        for (const auto& h : settings.hardFeatures) {
            const Eigen::RowVector2d a = p.UV.row(p.FUV(h[0], h[1]));
            const Eigen::RowVector2d b = p.UV.row(p.FUV(h[0], (h[1] + 1) % 3));
            bool onLine = false;
            for (int comp = 0; comp < 2; ++comp)
                onLine |= std::abs(a(comp) - b(comp)) <= 1e-6 && zptest::isInteger(a(comp));
            EXPECT_TRUE(onLine) << "hard edge (" << h[0] << ", " << h[1] << ") from " << a << " to " << b;
        }
    }
}

} // namespace

namespace {

// A flat square with a uniform, turned and sheared frame: without seams or singularities the map is
// exactly the affine one whose Jacobian sends the frame onto the grid axes.
// On a fine mesh at a coarse grid, rounding moves every cone by up to half a cell, many triangles
// wide: unless the triangles round the cones are stiffened, their first rings fold.
TEST(MixedIntegerQuadrangulation, RoundedConesDoNotFoldTheirRings)
{
    struct Case {
        int n;
        int quads;
    };
    int foldsUnstiffened = 0;
    for (const Case& c : {Case{24, 60}, Case{40, 60}, Case{40, 400}}) {
        SCOPED_TRACE(std::to_string(c.n) + " / " + std::to_string(c.quads));
        const Mesh m = zptest::geodesicSphere(1.0, c.n);
        Eigen::MatrixXd X1, X2;
        zptest::cubeField(m, X1, X2);
        zp::ZpMiqSettings s = zptest::retopologySettings();
        s.gridScaleTries = 0;
        zptest::Param stiff, plain;
        ASSERT_TRUE(zptest::parametrize(m, X1, X2, c.quads, s, stiff));
        EXPECT_EQ(stiff.report.foldsAfterRounding, 0);
        EXPECT_EQ(stiff.report.flippedTriangles, 0);
        s.pinStiffRadius = 0.0;
        ASSERT_TRUE(zptest::parametrize(m, X1, X2, c.quads, s, plain));
        foldsUnstiffened += plain.report.foldsAfterRounding;
    }
    EXPECT_GT(foldsUnstiffened, 0) << "the cases no longer show the folds the stiffening prevents";
}

// The singular vertices that share a grid point with another one close by: over the cut mesh from every
// copy of a singular vertex, within `reach` on the surface, a copy of another one at the same (u, v).
int singularPairsOnOnePoint(const Mesh& m, const zptest::Param& p, double reach)
{
    const Eigen::Index nCut = p.UV.rows();
    std::vector<int> original(static_cast<size_t>(nCut), -1);
    std::vector<std::vector<int>> next(static_cast<size_t>(nCut));
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            original[static_cast<size_t>(p.FUV(f, k))] = m.F(f, k);
            next[static_cast<size_t>(p.FUV(f, k))].push_back(p.FUV(f, (k + 1) % 3));
            next[static_cast<size_t>(p.FUV(f, (k + 1) % 3))].push_back(p.FUV(f, k));
        }
    std::set<std::pair<int, int>> pairs;
    for (Eigen::Index a = 0; a < nCut; ++a) {
        const int A = original[static_cast<size_t>(a)];
        if (A < 0 || !p.singular(A))
            continue;
        std::vector<char> seen(static_cast<size_t>(nCut), 0);
        std::vector<int> queue{static_cast<int>(a)};
        seen[static_cast<size_t>(a)] = 1;
        for (size_t at = 0; at < queue.size(); ++at) {
            const int c = queue[at], C = original[static_cast<size_t>(c)];
            if (C != A && p.singular(C) && (p.UV.row(c) - p.UV.row(a)).cwiseAbs().maxCoeff() < 0.5)
                pairs.insert({std::min(A, C), std::max(A, C)});
            for (int d : next[static_cast<size_t>(c)])
                if (!seen[static_cast<size_t>(d)] && (m.V.row(original[static_cast<size_t>(d)]) - m.V.row(A)).norm() <= reach) {
                    seen[static_cast<size_t>(d)] = 1;
                    queue.push_back(d);
                }
        }
    }
    return static_cast<int>(pairs.size());
}

// A capsule along z: a tube of radius r from -h to h closed by half spheres, `around` vertices to a
// ring and rings about as far apart as the vertices round them.
Mesh capsule(double r, double h, int around)
{
    const double step = 2.0 * M_PI * r / around;
    const int capRings = int(std::ceil(0.5 * M_PI * r / step)), tubeRings = int(std::ceil(2.0 * h / step));
    std::vector<Eigen::Vector3d> v{Eigen::Vector3d(0.0, 0.0, -h - r)};
    const auto ring = [&](double radius, double z) {
        for (int k = 0; k < around; ++k)
            v.emplace_back(radius * std::cos(2.0 * M_PI * k / around), radius * std::sin(2.0 * M_PI * k / around), z);
    };
    for (int i = 1; i <= capRings; ++i) {
        const double t = 0.5 * M_PI * i / capRings;
        ring(r * std::sin(t), -h - r * std::cos(t));
    }
    for (int i = 1; i < tubeRings; ++i)
        ring(r, -h + 2.0 * h * i / tubeRings);
    for (int i = capRings; i >= 1; --i) {
        const double t = 0.5 * M_PI * i / capRings;
        ring(r * std::sin(t), h + r * std::cos(t));
    }
    v.emplace_back(0.0, 0.0, h + r);
    const int rings = 2 * capRings + tubeRings - 1, top = int(v.size()) - 1;
    const auto at = [&](int i, int k) { return 1 + i * around + (k % around); };
    std::vector<std::array<int, 3>> f;
    for (int k = 0; k < around; ++k) {
        f.push_back({0, at(0, k + 1), at(0, k)});
        f.push_back({top, at(rings - 1, k), at(rings - 1, k + 1)});
    }
    for (int i = 0; i + 1 < rings; ++i)
        for (int k = 0; k < around; ++k) {
            f.push_back({at(i, k), at(i, k + 1), at(i + 1, k + 1)});
            f.push_back({at(i, k), at(i + 1, k + 1), at(i + 1, k)});
        }
    return zptest::fromLists(v, f);
}

// A tube four quads round whose ends close as a cube's corner does, its four cones closer than a cell
// apart, as the cones of a thin horn's tip lie: rounded as they lie, two of them may share a grid point,
// a vertex of two quads that twists the tube. They must come out on four grid points.
TEST(MixedIntegerQuadrangulation, ConesCloserThanACellKeepDistinctGridPoints)
{
    const double r = 0.5, h = 1.5;
    const Mesh m = capsule(r, h, 48);
    // Four quads round the tube: a quad side of a quarter of its circumference. Such a tube capped by a
    // quad at each end holds 4n + 2 quads: the count asked is the one of those nearest the area's, so that
    // a map within the count exists (a count between two of them would be a tenth off either way).
    const double side = M_PI * r / 2.0;
    const int quads = 4 * int(std::lround((zptest::surfaceArea(m) / (side * side) - 2.0) / 4.0)) + 2;
    for (const double spacing : {0.3, 0.4, 0.45, 0.6}) {
        SCOPED_TRACE("cones " + std::to_string(spacing) + " cells apart");
        // The cube's corners at the polar angle t of the half sphere where neighbouring corners, a quarter
        // turn apart round the axis, lie `spacing` quad sides apart.
        const double t = std::asin(spacing * side / (std::sqrt(2.0) * r));
        const double z0 = h + r * std::cos(t) - r * std::sin(t) / std::sqrt(2.0);
        Eigen::MatrixXd X1, X2;
        zptest::fieldFrom(m, [&](const Eigen::RowVector3d& c) {
            const Eigen::RowVector3d q(c.x(), c.y(), std::copysign(std::max(0.0, std::abs(c.z()) - z0), c.z()));
            Eigen::Index axis;
            q.cwiseAbs().maxCoeff(&axis);
            return Eigen::RowVector3d::Unit((axis + 1) % 3);
        }, X1, X2);
        zptest::Param p;
        ASSERT_TRUE(zptest::parametrize(m, X1, X2, quads, zptest::retopologySettings(), p));
        EXPECT_EQ(p.singular.sum(), 8);
        EXPECT_EQ(singularPairsOnOnePoint(m, p, 2.0 * side), 0);
        EXPECT_EQ(zptest::badTransitions(m.F, p.UV, p.FUV), 0);
    }
}

// The triangles of a capsule's band between tube rings i and i + 1 in order round it (each shares an edge
// with the next), as capsule() numbers them.
std::vector<int> capsuleBand(int around, int i)
{
    std::vector<int> loop;
    for (int k = 0; k < around; ++k) {
        const int first = 2 * around + 2 * (i * around + k);
        loop.push_back(first + 1);
        loop.push_back(first);
    }
    return loop;
}

// The translation of the map round a closed loop of triangles, in the chart of the first, from the
// rotation and translation that carry each triangle's shared edge onto the next one's; false when the
// map turns round the loop.
bool translationRound(const Mesh& m, const zptest::Param& p, const std::vector<int>& loop, Eigen::Vector2d& out)
{
    Eigen::Matrix2d turn = Eigen::Matrix2d::Identity(), quarter;
    quarter << 0, -1, 1, 0;
    Eigen::Vector2d shift = Eigen::Vector2d::Zero();
    const auto uvOf = [&](int f, int v) {
        for (int k = 0; k < 3; ++k)
            if (m.F(f, k) == v)
                return Eigen::Vector2d(p.UV.row(p.FUV(f, k)).transpose());
        return Eigen::Vector2d(Eigen::Vector2d::Constant(std::nan("")));
    };
    for (size_t i = 0; i < loop.size(); ++i) {
        const int f = loop[i], g = loop[(i + 1) % loop.size()];
        std::vector<int> shared;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                if (m.F(f, k) == m.F(g, j))
                    shared.push_back(m.F(f, k));
        if (shared.size() != 2)
            return false;
        const Eigen::Vector2d a0 = uvOf(f, shared[0]), a1 = uvOf(f, shared[1]);
        const Eigen::Vector2d b0 = uvOf(g, shared[0]), b1 = uvOf(g, shared[1]);
        Eigen::Matrix2d R = Eigen::Matrix2d::Identity(), best = R;
        double bestOff = 1e300;
        for (int r = 0; r < 4; ++r, R = quarter * R)
            if ((R * (a1 - a0) - (b1 - b0)).norm() < bestOff) {
                bestOff = (R * (a1 - a0) - (b1 - b0)).norm();
                best = R;
            }
        turn = best * turn;
        shift = best * shift + (b0 - best * a0);
    }
    out = shift;
    return (turn - Eigen::Matrix2d::Identity()).isZero();
}

// A tube four quads round capped as a cube's corner is, as a thin horn's tip is: the rounding fixes the
// cones one by one, and where they lie closer than a cell their grid points can add up to a translation
// round the tube that runs a cell or more along it, which winds its rows of quads round it as a helix.
// With a loop round the tube held, the translation round it is the ring of four cells and nothing along.
TEST(MixedIntegerQuadrangulation, AHeldLoopKeepsATubesRingsClosed)
{
    const double r = 0.5, h = 1.5;
    const int around = 48;
    const Mesh m = capsule(r, h, around);
    const double side = M_PI * r / 2.0;
    const int quads = 4 * int(std::lround((zptest::surfaceArea(m) / (side * side) - 2.0) / 4.0)) + 2;
    // The band round the tube's middle, and the one a ring above it.
    int tubeBand = 0;
    for (Eigen::Index v = 1; v + around < m.V.rows(); v += around)
        if (m.V(v, 2) < 0.0 && m.V(v + around, 2) >= 0.0)
            tubeBand = int((v - 1) / around);
    const std::vector<int> middle = capsuleBand(around, tubeBand);
    // The cap's cones `spacing` cells apart, the cube whose corners they are turned by `turn` about the
    // tube's axis. Left free, the second to fourth round to a shift along the tube; on the first the
    // relaxed ring is 3.0 cells, which the cones can only reach with a shift of one (a ring of four
    // without is as near to its length).
    struct Case {
        double spacing, turn;
    };
    int twistedFree = 0;
    for (const Case& c : {Case{0.3, 0.0}, Case{0.4, 0.2}, Case{0.45, 0.4}, Case{0.9, 0.0}, Case{0.6, 0.0}}) {
        SCOPED_TRACE("cones " + std::to_string(c.spacing) + " cells apart, turned " + std::to_string(c.turn));
        const double t = std::asin(c.spacing * side / (std::sqrt(2.0) * r));
        const double z0 = h + r * std::cos(t) - r * std::sin(t) / std::sqrt(2.0);
        const Eigen::Matrix3d spin = Eigen::AngleAxisd(c.turn, Eigen::Vector3d::UnitZ()).toRotationMatrix();
        Eigen::MatrixXd X1, X2;
        zptest::fieldFrom(m, [&](const Eigen::RowVector3d& p) {
            const Eigen::RowVector3d q = p * spin;
            const Eigen::RowVector3d cube(q.x(), q.y(), std::copysign(std::max(0.0, std::abs(q.z()) - z0), q.z()));
            Eigen::Index axis;
            cube.cwiseAbs().maxCoeff(&axis);
            return Eigen::RowVector3d(Eigen::RowVector3d::Unit((axis + 1) % 3) * spin.transpose());
        }, X1, X2);
        zp::ZpMiqSettings s = zptest::retopologySettings();
        zptest::Param free, held;
        ASSERT_TRUE(zptest::parametrize(m, X1, X2, quads, s, free));
        // Held on another band than the one measured: any loop round the tube holds them all.
        s.heldLoops = {capsuleBand(around, tubeBand + 1)};
        ASSERT_TRUE(zptest::parametrize(m, X1, X2, quads, s, held));
        EXPECT_EQ(held.report.heldLoops, 1);
        EXPECT_EQ(zptest::badTransitions(m.F, held.UV, held.FUV), 0);
        Eigen::Vector2d round;
        ASSERT_TRUE(translationRound(m, free, middle, round));
        twistedFree += std::min(std::abs(round.x()), std::abs(round.y())) > 0.5 ? 1 : 0;
        ASSERT_TRUE(translationRound(m, held, middle, round));
        EXPECT_NEAR(std::min(std::abs(round.x()), std::abs(round.y())), 0.0, 1e-6) << round.transpose();
        EXPECT_NEAR(std::max(std::abs(round.x()), std::abs(round.y())), 4.0, 1e-6) << round.transpose();
    }
    EXPECT_GT(twistedFree, 0) << "the cases no longer show the twist a held loop prevents";
}

TEST(MixedIntegerQuadrangulation, FlatPatchFollowsTheFrameExactly)
{
    const Mesh m = zptest::grid(8, 2.0);
    const double t = 0.5236; // 30 degrees
    const Eigen::RowVector3d a(std::cos(t), std::sin(t), 0.0);
    const Eigen::RowVector3d b(std::cos(t + 1.3), std::sin(t + 1.3), 0.0); // 75 degrees on
    const Eigen::MatrixXd X1 = a.replicate(m.F.rows(), 1), X2 = b.replicate(m.F.rows(), 1);
    const Eigen::MatrixXi zero = Eigen::MatrixXi::Zero(m.F.rows(), 3);
    struct Case {
        const char* name;
        std::vector<int> roundVertices;
    };
    const Case cases[] = {{"free", {}}, {"one vertex on the grid", {40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zp::ZpMiqSettings s = zptest::retopologySettings();
        s.gradientSize = 10.0;
        s.roundVertices = c.roundVertices;
        Eigen::MatrixXd UV;
        Eigen::MatrixXi FUV;
        ASSERT_TRUE(zp::mixedIntegerQuadrangulation(m.V, m.F, X1, X2, zero, Eigen::VectorXi::Zero(m.V.rows()), zero, s,
                                                    UV, FUV));
        Eigen::Matrix2d M;
        M << a.x(), b.x(), a.y(), b.y();
        const Eigen::Matrix2d J = (10.0 / (2.0 * std::sqrt(2.0))) * M.inverse();
        for (Eigen::Index f = 0; f < m.F.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector2d p = (m.V.row(m.F(f, k)) - m.V.row(m.F(0, 0))).head<2>().transpose();
                const Eigen::Vector2d expected = UV.row(FUV(0, 0)).transpose() + J * p;
                EXPECT_LT((UV.row(FUV(f, k)).transpose() - expected).norm(), 1e-6) << "face " << f << " corner " << k;
            }
        for (int v : c.roundVertices)
            for (Eigen::Index f = 0; f < m.F.rows(); ++f)
                for (int k = 0; k < 3; ++k)
                    if (m.F(f, k) == v)
                        EXPECT_TRUE(zptest::isInteger(UV(FUV(f, k), 0)) && zptest::isInteger(UV(FUV(f, k), 1)));
    }
}

// A sharp edge line from the border into a flat patch, cut and passed as hard features on both sides,
// as the retopology does with hard features on: both sides stay on one integer iso-line and meet
// again by a grid transition.
TEST(MixedIntegerQuadrangulation, HardFeatureSeamStaysOnOneIsoLine)
{
    const Mesh m = zptest::grid(10, 1.0);
    Eigen::MatrixXd X1, X2;
    zptest::fieldFrom(m, [](const Eigen::RowVector3d&) { return Eigen::RowVector3d(1.0, 0.15, 0.0); }, X1, X2);
    Eigen::MatrixXi TT, TTi;
    zp::triangleTriangleAdjacency(m.F, TT, TTi);
    Eigen::MatrixXi seams = Eigen::MatrixXi::Zero(m.F.rows(), 3);
    zp::ZpMiqSettings s = zptest::retopologySettings();
    s.gradientSize = 12.0;
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const double y0 = m.V(m.F(f, k), 1), y1 = m.V(m.F(f, (k + 1) % 3), 1);
            const double x0 = m.V(m.F(f, k), 0), x1 = m.V(m.F(f, (k + 1) % 3), 0);
            if (TT(f, k) >= 0 && std::abs(y0 - 0.5) < 1e-9 && std::abs(y1 - 0.5) < 1e-9 && x0 < 0.65 && x1 < 0.65) {
                seams(f, k) = 1;
                s.hardFeatures.push_back({static_cast<int>(f), k});
            }
        }
    ASSERT_EQ(s.hardFeatures.size(), 12u);
    Eigen::MatrixXd UV;
    Eigen::MatrixXi FUV;
    const Eigen::MatrixXi zero = Eigen::MatrixXi::Zero(m.F.rows(), 3);
    ASSERT_TRUE(zp::mixedIntegerQuadrangulation(m.V, m.F, X1, X2, zero, Eigen::VectorXi::Zero(m.V.rows()), seams, s,
                                                UV, FUV));
    EXPECT_EQ(zptest::foldedTriangles(UV, FUV), 0);
    EXPECT_EQ(zptest::badTransitions(m.F, UV, FUV), 0);
    std::set<long> lines;
    for (const auto& h : s.hardFeatures) {
        const double v0 = UV(FUV(h[0], h[1]), 1), v1 = UV(FUV(h[0], (h[1] + 1) % 3), 1);
        EXPECT_NEAR(v0, v1, 1e-6);
        EXPECT_TRUE(zptest::isInteger(v0)) << v0;
        lines.insert(std::lround(v0));
    }
    EXPECT_EQ(lines.size(), 1u) << "both sides of the line on one iso-line";
}

TEST(MixedIntegerQuadrangulation, BadInputFailsWithAnError)
{
    zptest::Mesh single;
    single.V = (Eigen::MatrixXd(3, 3) << 0, 0, 0, 1, 0, 0, 0, 1, 0).finished();
    single.F = (Eigen::MatrixXi(1, 3) << 0, 1, 2).finished();
    zptest::Mesh zeroArea = zptest::grid(3);
    zeroArea.V.row(5) = zeroArea.V.row(6);
    zptest::Mesh fin;
    fin.V = (Eigen::MatrixXd(5, 3) << 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1).finished();
    fin.F = (Eigen::MatrixXi(3, 3) << 0, 1, 2, 1, 0, 3, 0, 1, 4).finished();
    zptest::Mesh flipped = zptest::grid(3);
    flipped.F.row(4) = flipped.F.row(4).reverse().eval();
    zptest::Mesh empty;
    empty.V = single.V;
    empty.F.resize(0, 3);

    struct Case {
        const char* name;
        zptest::Mesh mesh;
        std::function<void(zp::ZpMiqSettings&, Eigen::MatrixXi& mismatch)> spoil;
        bool ok;
    };
    auto none = [](zp::ZpMiqSettings&, Eigen::MatrixXi&) {};
    const Case cases[] = {
        {"single triangle", single, none, true},
        {"zero-area triangles", zeroArea, none, false},
        {"edge of three triangles", fin, none, false},
        {"inconsistent orientation", flipped, none, false},
        {"no triangles", empty, none, false},
        {"zero gradient size", zptest::grid(3), [](zp::ZpMiqSettings& s, Eigen::MatrixXi&) { s.gradientSize = 0; }, false},
        {"hard feature off the mesh", zptest::grid(3),
         [](zp::ZpMiqSettings& s, Eigen::MatrixXi&) { s.hardFeatures.push_back({0, 3}); }, false},
        {"vertex to round off the mesh", zptest::grid(3),
         [](zp::ZpMiqSettings& s, Eigen::MatrixXi&) { s.roundVertices.push_back(-1); }, false},
        {"mismatch out of range", zptest::grid(3), [](zp::ZpMiqSettings&, Eigen::MatrixXi& mm) { mm(0, 0) = 4; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Index nF = c.mesh.F.rows();
        const Eigen::MatrixXd X1 = Eigen::RowVector3d(1, 0, 0).replicate(nF, 1);
        const Eigen::MatrixXd X2 = Eigen::RowVector3d(0, 1, 0).replicate(nF, 1);
        Eigen::MatrixXi mismatch = Eigen::MatrixXi::Zero(nF, 3);
        zp::ZpMiqSettings s = zptest::retopologySettings();
        c.spoil(s, mismatch);
        Eigen::MatrixXd UV = Eigen::MatrixXd::Ones(2, 2);
        Eigen::MatrixXi FUV = Eigen::MatrixXi::Ones(2, 3);
        zptest::LogCapture log;
        const bool ok = zp::mixedIntegerQuadrangulation(c.mesh.V, c.mesh.F, X1, X2, mismatch,
                                                        Eigen::VectorXi::Zero(c.mesh.V.rows()),
                                                        Eigen::MatrixXi::Zero(nF, 3), s, UV, FUV);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(FUV.rows(), nF);
            EXPECT_TRUE(UV.allFinite());
            EXPECT_EQ(zptest::foldedTriangles(UV, FUV), 0);
        } else {
            EXPECT_TRUE(log.contains("Error: mixedIntegerQuadrangulation")) << "failed without an error line";
            EXPECT_EQ(UV.rows(), 0);
            EXPECT_EQ(FUV.rows(), 0);
        }
    }
}

// Which of two rounded maps wins. A rounding that opens a row of cells round a thin part can come out
// clean and 12 % over the count while the rescaled one lands on it with folds (a horned scan did just
// that, 336 quads for 300): judged across the solves, the folds are worked out later, the count is not.
// Within a solve's search the clean one still leads, so that the rescales are asked of it.
TEST(MixedIntegerQuadrangulation, RoundingWithinTheCountBeatsACleanerOneOutsideIt)
{
    struct Map {
        int folds;
        double cells;
    };
    struct Case {
        const char* name;
        Map winner, loser;
        double targetCells; // 0: the area is not held
        bool countFirst;
    };
    const int triangles = 20000;
    const Case cases[] = {
        {"on the count with folds, clean 12 % over", {108, 302.9}, {0, 336.0}, 300.0, true},
        {"on the count with folds, clean 12 % under", {108, 302.9}, {0, 264.0}, 300.0, true},
        {"just within the count, every triangle folded", {triangles, 314.9}, {0, 315.3}, 300.0, true},
        // 315 cells for 300 is 5 % off to the last bit of the division, and the target is known to single
        // precision: on the edge is within.
        {"on the count's edge, clean beats folded", {0, 315.0}, {3, 300.0 * (1.0 - 1e-7)}, 300.0 * (1.0 - 1e-7), true},
        {"the search: clean 12 % over leads", {0, 336.0}, {108, 302.9}, 300.0, false},
        {"within the area's tolerance, fewer folds wins", {2, 306.0}, {3, 300.0}, 300.0, true},
        {"within the area's tolerance, the nearer area wins", {5, 301.0}, {5, 307.0}, 300.0, true},
        {"outside the count, the nearer area wins", {40, 330.0}, {0, 360.0}, 300.0, true},
        {"area not held: fewer folds whatever the area", {0, 400.0}, {1, 300.0}, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(zp::miqRoundingScore(c.winner.folds, c.winner.cells, c.targetCells, triangles, c.countFirst),
                  zp::miqRoundingScore(c.loser.folds, c.loser.cells, c.targetCells, triangles, c.countFirst));
    }
}

} // namespace
