// The remesher on scan-like meshes: each defect alone, then all together, on closed generated scans
// must give one consistently oriented, outward-facing, closed piece of about the asked face count with
// no folded face; and its last pass must turn pieces facing inwards back, drop specks and unfold.
#include "common/ZpGeneratedMeshes.h"
#include "common/ZpScanMeshes.h"
#include "bvh/ZpMatrixBVH.h"
#include "remesh/ZpFaceCleanup.h"
#include "remesh/ZpRemeshPipeline.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <map>
#include <set>

using namespace zp;

namespace {

using zptest::scan::Shape;

void toColumns(const zptest::scan::TriMesh& m, MatrixXf& V, MatrixXu& F)
{
    V = m.V.transpose().cast<float>();
    F = m.F.transpose().cast<uint32_t>();
}

// Signed volume of a polygon mesh (fans from each polygon's first corner).
double volume(const MatrixXf& O, const std::vector<std::vector<uint32_t>>& polygons)
{
    double vol = 0.0;
    for (const auto& p : polygons)
        for (size_t k = 1; k + 1 < p.size(); ++k)
        {
            const Eigen::Vector3f a = O.col(p[0]), b = O.col(p[k]), c = O.col(p[k + 1]);
            vol += double(a.dot(b.cross(c))) / 6.0;
        }
    return vol;
}

// Faces whose corners turn against the surface's outward direction (from the centre of a star-shaped
// blob) or, for quads, fold: no split into two triangles faces outwards on both.
size_t foldedAgainstCentre(const MatrixXf& O, const std::vector<std::vector<uint32_t>>& polygons)
{
    size_t folded = 0;
    for (const auto& p : polygons) {
        Eigen::Vector3f c = Eigen::Vector3f::Zero();
        for (uint32_t v : p)
            c += O.col(v);
        c /= float(p.size());
        auto out = [&](uint32_t a, uint32_t b, uint32_t d) {
            const Eigen::Vector3f pa = O.col(a), pb = O.col(b), pd = O.col(d);
            return (pb - pa).cross(pd - pa).dot(c) > 0.f;
        };
        bool ok = false;
        if (p.size() == 4)
            ok = (out(p[0], p[1], p[2]) && out(p[0], p[2], p[3])) || (out(p[0], p[1], p[3]) && out(p[1], p[2], p[3]));
        else if (p.size() == 3)
            ok = out(p[0], p[1], p[2]);
        else
            ok = true;
        folded += ok ? 0 : 1;
    }
    return folded;
}

TEST(RemeshScan, EachScanDefectGivesOneClosedOutwardPiece)
{
    struct Case {
        const char* name;
        unsigned defects;
    };
    const Case cases[] = {
        {"noise", zptest::scan::Noise},
        {"duplicated faces", zptest::scan::Duplicates},
        {"fins", zptest::scan::Fins},
        {"zero-area caps", zptest::scan::ZeroArea},
        {"slivers and needles", zptest::scan::Slivers},
        {"bow-ties", zptest::scan::BowTies},
        {"loose pieces", zptest::scan::LoosePieces},
        {"all closed defects", zptest::scan::ClosedDefects},
    };
    const uint32_t target = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scan = zptest::scan::dirtyScan(Shape::Blob, 15000, c.defects, 5);
        MatrixXf V;
        MatrixXu F;
        toColumns(scan, V, F);
        ZpRemeshSettings settings;
        settings.targetFaces = target;
        settings.allowTriangles = false;
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
        const testmesh::Topology topology(result.polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented()) << "no face turned against its neighbours";
        EXPECT_EQ(topology.borderEdges(), 0u);
        EXPECT_EQ(topology.euler(result.polygons.size()), 2) << "one closed sphere-like piece, specks dropped";
        EXPECT_GT(volume(result.O, result.polygons), 0.0) << "facing outwards";
        EXPECT_EQ(foldedAgainstCentre(result.O, result.polygons), 0u);
        EXPECT_EQ(result.cleanup.foldedFaces, 0u);
        // On this coarse scan of a bumpy shape the lattice packs tighter than the target asks.
        EXPECT_NEAR(double(result.polygons.size()) / target, 1.1, 0.2);
    }
}

// Pure quads split every extracted face around a centre of its own valence: a triangle beside a quad
// across a side between two vertices of valence five or more shows as a centre of valence 3 whose side
// midpoint joins those two and, opposite it, a centre of valence 4.
size_t trianglesBetweenValenceFivePairs(const std::vector<std::vector<uint32_t>>& polygons)
{
    std::map<uint32_t, std::set<uint32_t>> ring;
    std::map<uint32_t, std::vector<size_t>> facesAt;
    for (size_t f = 0; f < polygons.size(); ++f)
        for (size_t k = 0; k < polygons[f].size(); ++k) {
            const uint32_t a = polygons[f][k], b = polygons[f][(k + 1) % polygons[f].size()];
            ring[a].insert(b);
            ring[b].insert(a);
            facesAt[a].push_back(f);
        }
    size_t count = 0;
    for (const auto& [t, around] : ring) {
        if (around.size() != 3)
            continue;
        for (uint32_t m : around) {
            if (ring[m].size() != 4)
                continue;
            std::set<uint32_t> beside; // corners of the faces at m that t shares
            for (size_t f : facesAt[m])
                if (std::find(polygons[f].begin(), polygons[f].end(), t) != polygons[f].end())
                    beside.insert(polygons[f].begin(), polygons[f].end());
            size_t high = 0, oppositeRegular = 0;
            for (uint32_t x : ring[m]) {
                if (x == t)
                    continue;
                if (beside.count(x))
                    high += ring[x].size() >= 5 ? 1 : 0;
                else
                    oppositeRegular += ring[x].size() == 4 ? 1 : 0;
            }
            count += high == 2 && oppositeRegular == 1 ? 1 : 0;
        }
    }
    return count;
}

TEST(RemeshScan, ClosedScansOfEveryShapeComeOutClosedAndUnfolded)
{
    // Scans of genus 0, 1 and 2 carrying every defect that leaves the surface closed, forty of each:
    // the defects must neither hold the field (singularities of the order of the shape's), nor open
    // holes, pinch vertices or fold quads, at a coarse and a finer target.
    struct Case
    {
        const char* name;
        Shape shape;
        int euler;
        int triangles;
        uint32_t target;
    };
    const Case cases[] = {
        {"blob, coarse", Shape::Blob, 2, 40000, 500},
        {"blob, finer", Shape::Blob, 2, 40000, 2000},
        {"torus, coarse", Shape::Torus, 0, 40000, 500},
        {"torus, finer", Shape::Torus, 0, 40000, 2000},
        // Where the rounding crumpled a few lattice points into slivers and darts that folded.
        {"torus, denser scan", Shape::Torus, 0, 100000, 2000},
        {"two handles, coarse", Shape::TwoHandles, -2, 40000, 500},
        {"two handles, finer", Shape::TwoHandles, -2, 40000, 2000},
    };
    std::map<std::pair<int, int>, zptest::scan::TriMesh> scans;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = std::make_pair(int(c.shape), c.triangles);
        auto it = scans.find(key);
        if (it == scans.end())
            it = scans.emplace(key, zptest::scan::dirtyScan(c.shape, c.triangles, zptest::scan::ClosedDefects, 11, 40)).first;
        MatrixXf V;
        MatrixXu F;
        toColumns(it->second, V, F);
        ZpRemeshSettings settings;
        settings.targetFaces = c.target;
        settings.allowTriangles = false;
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
        EXPECT_GT(result.input.duplicatedFaces, 0u);
        EXPECT_GT(result.input.droppedPieces, 0u) << "fins, bow-tie wings and loose specks";
        EXPECT_LE(result.singularities, 40u);
        const testmesh::Topology topology(result.polygons);
        EXPECT_EQ(topology.borderEdges(), 0u);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold()) << "no pinched vertex";
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(topology.euler(result.polygons.size()), c.euler);
        EXPECT_GT(volume(result.O, result.polygons), 0.0);
        EXPECT_EQ(result.cleanup.foldedFaces, 0u);
        EXPECT_EQ(result.cleanup.reversedPieces, 0u);
        EXPECT_NEAR(double(result.polygons.size()) / c.target, 1.0, 0.15);
        // Such a triangle and quad are one pentagon whose split leaves two vertices fewer irregular.
        EXPECT_EQ(trianglesBetweenValenceFivePairs(result.polygons), 0u);
    }
}

TEST(RemeshScan, LastPassTurnsDropsAndUnfolds)
{
    // A big sphere facing outwards and a small one facing inwards: the small one is turned back.
    testmesh::Mesh big = testmesh::icosphere(4), small = testmesh::icosphere(3, 0.3f);
    for (Eigen::Index f = 0; f < small.F.cols(); ++f)
        std::swap(small.F(1, f), small.F(2, f));
    MatrixXf V(3, big.V.cols() + small.V.cols());
    V << big.V, (small.V.colwise() + Eigen::Vector3f(3.f, 0.f, 0.f));
    MatrixXu F(3, big.F.cols() + small.F.cols());
    F << big.F, (small.F.array() + uint32_t(big.V.cols())).matrix();
    ZpRemeshSettings settings;
    settings.targetFaces = 800;
    settings.allowTriangles = false;
    ZpRemeshResult result;
    ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
    double bigVolume = 0.0, smallVolume = 0.0;
    for (const auto& p : result.polygons) {
        const bool onSmall = result.O(0, p[0]) > 1.5f;
        for (size_t k = 1; k + 1 < p.size(); ++k) {
            const Eigen::Vector3f a = result.O.col(p[0]) - Eigen::Vector3f(onSmall ? 3.f : 0.f, 0.f, 0.f);
            const Eigen::Vector3f b = result.O.col(p[k]) - Eigen::Vector3f(onSmall ? 3.f : 0.f, 0.f, 0.f);
            const Eigen::Vector3f d = result.O.col(p[k + 1]) - Eigen::Vector3f(onSmall ? 3.f : 0.f, 0.f, 0.f);
            (onSmall ? smallVolume : bigVolume) += double(a.dot(b.cross(d))) / 6.0;
        }
    }
    EXPECT_GT(bigVolume, 0.0);
    EXPECT_GE(smallVolume, 0.0) << "the inside-out piece is turned back (or dropped)";

    // The pass itself on a small face matrix: a cube of quads with one face turned, a speck of one
    // quad, and a quad folded over itself (a bow-tie) in a flat strip of two.
    MatrixXf O(3, 8 + 4 + 6);
    O << 0, 1, 1, 0, 0, 1, 1, 0, 5, 6, 6, 5, 10, 11, 12, 10, 12.6f, 12,
        0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1,
        0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0;
    MatrixXf N(3, O.cols());
    for (Eigen::Index i = 0; i < 8; ++i)
        N.col(i) = (O.col(i) - Eigen::Vector3f(0.5f, 0.5f, 0.5f)).normalized();
    for (Eigen::Index i = 8; i < O.cols(); ++i)
        N.col(i) = Eigen::Vector3f::UnitZ();
    MatrixXu Fq(4, 6 + 1 + 2);
    Fq << 0, 4, 0, 1, 2, 3, 8, 12, 13,
        3, 5, 1, 2, 3, 0, 9, 13, 14,
        2, 6, 5, 6, 7, 4, 10, 16, 17,
        1, 7, 4, 5, 6, 7, 11, 15, 16;
    std::swap(Fq(1, 1), Fq(3, 1)); // the cube's top face turned against the others
    const ZpFaceCleanupReport rep = cleanupFaces(O, N, Fq, {}, 2);
    EXPECT_EQ(rep.reorientedFaces, 1u);
    EXPECT_EQ(rep.droppedPieces, 1u);
    EXPECT_EQ(rep.droppedFaces, 1u);
    EXPECT_EQ(Fq.cols(), 8);
    EXPECT_EQ(rep.unfoldedFaces, 1u);
    EXPECT_EQ(rep.foldedFaces, 0u);
    std::vector<std::vector<uint32_t>> cube;
    for (Eigen::Index c = 0; c < 6; ++c)
        cube.push_back({Fq(0, c), Fq(1, c), Fq(2, c), Fq(3, c)});
    EXPECT_TRUE(testmesh::Topology(cube).consistentlyOriented());
    EXPECT_GT(volume(O, cube), 0.0);
}

} // namespace

// A sphere carrying a separate small ball (an eye, a button): a ball with room for two target faces
// across is remeshed and kept as a closed piece of its own, a smaller speck goes; the run counts both.
TEST(RemeshScan, SeparatePiecesWithRoomForTwoFacesAcrossAreKept)
{
    const testmesh::Mesh body = testmesh::icosphere(4, 1.f);
    // Fine enough that the balls kept are well under a hundredth of the body's area.
    const uint32_t target = 6000;
    // The target face's edge on the body's area (the ball adds little).
    const float q = std::sqrt(4.f * 3.14159265f / float(target));
    struct Case
    {
        float radius; // in target edges
        bool kept;
    };
    for (bool pureQuads : {false, true})
        for (const Case& c : {Case{2.f, true}, Case{1.5f, true}, Case{0.3f, false}}) {
            SCOPED_TRACE(testing::Message() << (pureQuads ? "pure quads" : "quad-dominant") << ", radius " << c.radius);
            const testmesh::Mesh ball = testmesh::icosphere(2, c.radius * q);
            MatrixXf V(3, body.V.cols() + ball.V.cols());
            V << body.V, (ball.V.colwise() + Eigen::Vector3f(1.5f, 0.f, 0.f));
            MatrixXu F(3, body.F.cols() + ball.F.cols());
            F << body.F, (ball.F.array() + uint32_t(body.V.cols())).matrix();
            ZpRemeshSettings settings;
            settings.targetFaces = target;
            settings.allowTriangles = !pureQuads;
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
            EXPECT_EQ(result.input.keptPieces, c.kept ? 2u : 1u);
            EXPECT_EQ(result.input.droppedPieces, c.kept ? 0u : 1u);
            EXPECT_EQ(result.cleanup.keptPieces, c.kept ? 2u : 1u);
            const testmesh::Topology topology(result.polygons);
            EXPECT_EQ(topology.borderEdges(), 0u);
            EXPECT_EQ(topology.euler(result.polygons.size()), c.kept ? 4 : 2) << "one closed piece per kept ball";
            size_t onBall = 0;
            for (const auto& p : result.polygons)
                onBall += result.O(0, p[0]) > 1.2f ? 1 : 0;
            if (c.kept)
                EXPECT_GE(onBall, 6u) << "the ball is faced all round";
            else
                EXPECT_EQ(onBall, 0u);
        }
}

// A scan with an open base (a bust cut flat): the opening stays open in both modes, its rim one border
// loop along the input's, with nothing capped across it and nothing hanging below it.
TEST(RemeshScan, AnOpenBaseKeepsItsBorder)
{
    const auto scan = zptest::scan::dirtyScan(Shape::Blob, 40000, zptest::scan::Noise, 3);
    MatrixXf V;
    MatrixXu all;
    toColumns(scan, V, all);
    const float low = V.row(2).minCoeff(), high = V.row(2).maxCoeff();
    const float cut = low + 0.25f * (high - low);
    std::vector<Eigen::Index> kept;
    for (Eigen::Index f = 0; f < all.cols(); ++f)
        if (V(2, all(0, f)) >= cut && V(2, all(1, f)) >= cut && V(2, all(2, f)) >= cut)
            kept.push_back(f);
    MatrixXu F(3, Eigen::Index(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        F.col(Eigen::Index(i)) = all.col(kept[i]);
    const float diagonal = (V.rowwise().maxCoeff() - V.rowwise().minCoeff()).norm();
    const float rim = cut + 3.f * float(zptest::scan::meanEdge(scan));
    for (bool pureQuads : {false, true}) {
        SCOPED_TRACE(pureQuads ? "pure quads" : "quad-dominant");
        ZpRemeshSettings settings;
        settings.targetFaces = 3000;
        settings.allowTriangles = !pureQuads;
        ZpRemeshResult result;
        ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
        const testmesh::Topology topology(result.polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_GT(topology.borderEdges(), 20u) << "the opening is not capped";
        // Border edges (used by one face) and the loops they make.
        std::map<std::pair<uint32_t, uint32_t>, int> uses;
        for (const auto& p : result.polygons)
            for (size_t k = 0; k < p.size(); ++k)
                ++uses[{std::min(p[k], p[(k + 1) % p.size()]), std::max(p[k], p[(k + 1) % p.size()])}];
        std::map<uint32_t, uint32_t> parent;
        std::function<uint32_t(uint32_t)> find = [&](uint32_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
        for (const auto& [edge, n] : uses) {
            if (n != 1)
                continue;
            for (uint32_t v : {edge.first, edge.second}) {
                parent.emplace(v, v);
                EXPECT_LT(result.O(2, v), rim) << "a border vertex away from the opening";
            }
            parent[find(edge.first)] = find(edge.second);
        }
        size_t loops = 0;
        for (const auto& [v, p] : parent)
            loops += find(v) == v ? 1 : 0;
        EXPECT_EQ(loops, 1u);
        for (Eigen::Index v = 0; v < result.O.cols(); ++v)
            EXPECT_GT(result.O(2, v), cut - 0.005f * diagonal) << "nothing hangs below the opening";
    }
}

// The noise of a scan tilts its normals triangle by triangle: the orientation field follows the shape, not
// the noise, so a noisy scan's field has no more singularities than the same shape scanned clean (each
// extra pair would become irregular vertices of the lattice), and a ball's has only the eight its
// topology needs.
TEST(RemeshScan, NoiseAddsNoSingularitiesToTheField)
{
    struct Case
    {
        const char* name;
        Shape shape;
        uint32_t seed;
        size_t exactly; // 0: no more than the clean scan's
    };
    const Case cases[] = {{"ball", Shape::Blob, 1, 8}, {"torus", Shape::Torus, 2, 0}, {"horned ball", Shape::Horned, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpRemeshSettings settings;
        settings.targetFaces = 600;
        size_t singularities[2] = {0, 0};
        for (int noisy = 0; noisy < 2; ++noisy) {
            MatrixXf V;
            MatrixXu F;
            toColumns(zptest::scan::dirtyScan(c.shape, 40000, noisy ? zptest::scan::Noise : 0u, c.seed), V, F);
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
            singularities[noisy] = result.singularities;
        }
        EXPECT_LE(singularities[1], singularities[0]);
        if (c.exactly > 0) {
            EXPECT_EQ(singularities[0], c.exactly);
            EXPECT_EQ(singularities[1], c.exactly);
        }
    }
}

namespace {
// The farthest of the scan's points that `onPart` picks from the result's faces (fanned into triangles)
// of which a corner is `nearPart`; none when no face is.
template <class FacePick, class PointPick>
std::optional<float> farthestFromFaces(const MatrixXf& V, const ZpRemeshResult& result, FacePick nearPart, PointPick onPart)
{
    std::vector<Eigen::Vector3f> corners;
    for (const auto& p : result.polygons)
        for (size_t k = 1; k + 1 < p.size(); ++k) {
            const Eigen::Vector3f a = result.O.col(p[0]), b = result.O.col(p[k]), c = result.O.col(p[k + 1]);
            if (nearPart(a) || nearPart(b) || nearPart(c)) {
                corners.push_back(a);
                corners.push_back(b);
                corners.push_back(c);
            }
        }
    if (corners.empty())
        return std::nullopt;
    float farthest = 0.f;
    for (Eigen::Index v = 0; v < V.cols(); ++v) {
        const Eigen::Vector3f p = V.col(v);
        if (!onPart(p))
            continue;
        float nearest = std::numeric_limits<float>::infinity();
        for (size_t t = 0; t < corners.size(); t += 3)
            nearest = std::min(nearest, (p - closestPointOnTriangle(corners[t], corners[t + 1], corners[t + 2], p)).norm());
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}
} // namespace

// A thin horn's rounded tip is surface like any other: the lattice caps it instead of cutting it short,
// so no point of the scan's tip lies farther from the result than a small share of the scan's size, in
// either mode, at a target that leaves only a few faces around the horn. Over the six runs the farthest
// tip point stays within about a percent of the diagonal on average (measured 0.92 %; 1.02 % when the
// bound was set): the smoothing keeps the faces over the tip as small as those beside it. A smoothing that
// drags the lattice down the tip's sides leaves 1.11 %, and the bound lies between that and the 1.02 %.
TEST(RemeshScan, ThinTipsAreCappedNotCut)
{
    const zptest::scan::TriMesh scan = zptest::scan::dirtyScan(Shape::Horned, 60000, zptest::scan::Noise, 4);
    MatrixXf V;
    MatrixXu F;
    toColumns(scan, V, F);
    const float diagonal = (V.rowwise().maxCoeff() - V.rowwise().minCoeff()).norm();
    float farthestSum = 0.f;
    for (const bool pure : {false, true})
        for (const uint32_t target : {590u, 600u, 610u}) {
            SCOPED_TRACE(std::string(pure ? "pure quads, " : "quad-dominant, ") + std::to_string(target));
            ZpRemeshSettings settings;
            settings.targetFaces = target;
            settings.allowTriangles = !pure;
            settings.smoothIterations = 2;
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
            // The farthest tip point from the result's faces near the tip.
            const std::optional<float> tip = farthestFromFaces(
                V, result, [](const Eigen::Vector3f& c) { return c.x() > 1.f; },
                [](const Eigen::Vector3f& p) { return p.x() > 1.3f; });
            ASSERT_TRUE(tip.has_value()) << "the horn is remeshed";
            const float farthest = *tip;
            EXPECT_LT(farthest, 0.025f * diagonal) << "percent of the diagonal: " << 100.f * farthest / diagonal;
            EXPECT_GT(result.O.row(0).maxCoeff(), 1.45f) << "a lattice vertex near the very tip at x = 1.5";
            farthestSum += farthest;
        }
    EXPECT_LT(farthestSum / 6.f, 0.0106f * diagonal)
        << "mean percent of the diagonal: " << 100.f * farthestSum / 6.f / diagonal;
}

// A small animal's flat ears, thinner than a step of either mode's lattice: the lattice's rows end short of
// an ear's rim, and the result must still cap the rim there rather than roof the ear over a row inside it.
// The farthest point of the ears from the result stays within one lattice step on average over six runs
// (the pure-quad lattice's step is twice the output edge): a row dropped round the rim leaves its points
// over a step away. Where the rows end against the rim is chance, so single runs spread widely (0.4 to
// 2.4 steps); the mean was 1.22 steps while the rims' vertices were held out of the lattice's settling and
// the pure-quad split roofed the ears over, and is 0.86 since. In the quad-dominant mode, whose faces
// across a rim are not split, the last rows' ends must lie on the rim's corners: the rim then stays
// within half a step of the faces on average over the three runs (0.40), and rows that end short of it,
// the faces across roofing it, leave it further (0.65).
TEST(RemeshScan, ThinEarsKeepTheirRims)
{
    const zptest::scan::TriMesh scan = zptest::scan::dirtyScan(Shape::Eared, 60000, zptest::scan::Noise, 6);
    MatrixXf V;
    MatrixXu F;
    toColumns(scan, V, F);
    float farthestSteps = 0.f, quadDominantSteps = 0.f;
    for (const bool pure : {false, true})
        for (const uint32_t target : {1470u, 1500u, 1530u}) {
            SCOPED_TRACE(std::string(pure ? "pure quads, " : "quad-dominant, ") + std::to_string(target));
            ZpRemeshSettings settings;
            settings.targetFaces = target;
            settings.allowTriangles = !pure;
            settings.smoothIterations = 2;
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
            // Above z = 0.75 there is nothing but the ears: the head's radius is 0.7.
            const std::optional<float> ears = farthestFromFaces(
                V, result, [](const Eigen::Vector3f& c) { return c.z() > 0.3f; },
                [](const Eigen::Vector3f& p) { return p.z() > 0.75f; });
            ASSERT_TRUE(ears.has_value());
            const float farthest = *ears;
            farthestSteps += farthest / result.scale;
            if (!pure)
                quadDominantSteps += farthest / result.scale;
        }
    EXPECT_LT(farthestSteps / 6.f, 1.f) << "mean lattice steps";
    EXPECT_LT(quadDominantSteps / 3.f, 0.5f) << "mean lattice steps, quad-dominant";
}

// Where the field turns across a band of the surface (the front of a dome cut open at its base, round a
// torus, the ring where a thin horn meets a ball), a lattice solved at its own step ends its rows in walls
// of dislocations, each a triangle and an irregular vertex in a quad-dominant result. Placing the coarse
// lattice at twice the step thins those walls: summed over nine targets within 4 % of each case's, the
// results keep their irregular inner vertices under a bound the single-step solve exceeds. A single target's
// count moves by 4-12 vertices from one target to the next, comparable to the gain at one target, so the sum
// over nine is what tells the two solves apart (the gain per target is 2.5-7 standard errors). Measured,
// doubled against single step: open base 596 against 690, in pure quads 443 against 498, torus 1070 against
// 1257, horned ball 298 against 362 (each run repeats exactly). Each bound lies halfway between the two, so
// that it allows the same drift either way before the test stops telling the two solves apart.
TEST(RemeshScan, DislocationWallsAcrossBandsAreThinned)
{
    struct Case
    {
        const char* name;
        Shape shape;
        size_t triangles;
        uint32_t seed;
        bool openBase;
        uint32_t target;
        bool allowTriangles;
        size_t maxIrregular; // summed over the nine targets
    };
    const Case cases[] = {{"open base", Shape::Blob, 40000, 3, true, 3000, true, 643},
                          {"open base, pure quads", Shape::Blob, 40000, 3, true, 3000, false, 470},
                          {"torus", Shape::Torus, 100000, 3, false, 3000, true, 1163},
                          {"horned ball", Shape::Horned, 60000, 4, false, 600, true, 330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixXf V;
        MatrixXu F;
        toColumns(zptest::scan::dirtyScan(c.shape, c.triangles, zptest::scan::Noise, c.seed), V, F);
        if (c.openBase) {
            const float low = V.row(2).minCoeff(), high = V.row(2).maxCoeff();
            const float cut = low + 0.25f * (high - low);
            std::vector<Eigen::Index> kept;
            for (Eigen::Index f = 0; f < F.cols(); ++f)
                if (V(2, F(0, f)) >= cut && V(2, F(1, f)) >= cut && V(2, F(2, f)) >= cut)
                    kept.push_back(f);
            MatrixXu open(3, Eigen::Index(kept.size()));
            for (size_t i = 0; i < kept.size(); ++i)
                open.col(Eigen::Index(i)) = F.col(kept[i]);
            F = open;
        }
        size_t irregular = 0;
        for (const double share : {0.96, 0.97, 0.98, 0.99, 1.0, 1.01, 1.02, 1.03, 1.04}) {
            ZpRemeshSettings settings;
            settings.targetFaces = uint32_t(std::lround(share * c.target));
            settings.allowTriangles = c.allowTriangles;
            settings.smoothIterations = 2;
            ZpRemeshResult result;
            ASSERT_TRUE(remeshTriangleMesh(V, F, settings, result));
            std::vector<std::set<uint32_t>> neighbours((size_t)result.O.cols());
            std::map<std::pair<uint32_t, uint32_t>, int> uses;
            for (const auto& p : result.polygons)
                for (size_t k = 0; k < p.size(); ++k) {
                    const uint32_t a = p[k], b = p[(k + 1) % p.size()];
                    neighbours[a].insert(b);
                    neighbours[b].insert(a);
                    ++uses[{std::min(a, b), std::max(a, b)}];
                }
            std::set<uint32_t> border;
            for (const auto& [edge, n] : uses)
                if (n == 1) {
                    border.insert(edge.first);
                    border.insert(edge.second);
                }
            for (size_t v = 0; v < neighbours.size(); ++v)
                irregular += !neighbours[v].empty() && !border.count((uint32_t)v) && neighbours[v].size() != 4 ? 1 : 0;
        }
        EXPECT_LE(irregular, c.maxIrregular);
    }
}
