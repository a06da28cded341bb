// Repair of scan-like meshes for the field steps: every defect alone and all together on generated
// scans, counted and mended (closed stays closed, one fan per vertex, one orientation, outwards), and
// the small cases that show each repair's choice.
#include "common/ZpLogCapture.h"
#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshRepair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace {

using zptest::scan::Shape;

// Every directed edge once and its opposite once: closed, manifold along edges, consistently oriented.
int unpairedHalfEdges(const Eigen::MatrixXi& F)
{
    // Counts how often each directed edge occurs. Neighbouring triangles with the same orientation
    // run along their shared edge in opposite directions, so a repeated direction means a doubled
    // face, a third triangle or a turned one.
    std::map<std::pair<int, int>, int> directed;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            ++directed[{F(f, k), F(f, (k + 1) % 3)}];
    int bad = 0;
    for (const auto& [e, n] : directed) {
        const auto it = directed.find({e.second, e.first});
        // Each direction is judged by itself, so one faulty edge can count twice. A lone triangle
        // gives 3, since none of its edges has an opposite, and a closed tetrahedron gives 0.
        bad += (n != 1 || it == directed.end() || it->second != 1) ? 1 : 0;
    }
    return bad;
}

// Vertices whose triangles form more than one fan.
int pinchedVertices(const Eigen::MatrixXi& F, Eigen::Index vertexCount)
{
    std::vector<std::vector<int>> VF, VFi;
    zp::vertexTriangleAdjacency(vertexCount, F, VF, VFi);
    Eigen::MatrixXi TT, TTi;
    zp::triangleTriangleAdjacency(F, TT, TTi);
    int pinched = 0;
    for (Eigen::Index v = 0; v < vertexCount; ++v) {
        const auto& faces = VF[static_cast<size_t>(v)];
        if (faces.empty())
            continue;
        // Walks from the first triangle at v to its neighbours round v. If the walk misses some of
        // the triangles at v, those belong to another fan.
        std::set<int> reached = {faces[0]};
        std::vector<int> stack = {faces[0]};
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                // The neighbour across the edge from corner k to corner k + 1, negative when there
                // is none. Crossing the edge opposite v would leave the fan, and could reach
                // another fan by a way round that does not pass through v, which would hide the
                // pinch.
                const int g = TT(f, k);
                // Only across the two edges at v.
                if (g < 0 || (F(f, k) != v && F(f, (k + 1) % 3) != v) || reached.count(g))
                    continue;
                reached.insert(g);
                stack.push_back(g);
            }
        }
        // In a bow-tie of two triangles the walk reaches one of two, so the vertex counts as
        // pinched.
        pinched += reached.size() != faces.size() ? 1 : 0;
    }
    return pinched;
}

double volume(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    // Sums the signed volumes of the tetrahedra between the origin and each face, positive when a
    // closed surface faces outwards. For the unit tetrahedron used below, three faces contain the
    // origin and add 0, and face (1, 2, 3) adds 1/6. On a surface with holes the sum is no exact
    // volume, so callers look only at its sign.
    double vol = 0;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
    {
        const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
        vol += a.dot(b.cross(c)) / 6.0;
    }
    return vol;
}

TEST(MeshRepair, EachScanDefectIsMendedAndCounted)
{
    using Count = int zp::ZpMeshRepairReport::*;
    // Pointers to members let each row name the report counters its defect must raise, so one loop
    // serves all rows. Counters that are not named are left unchecked, since mending one defect
    // may cause other repairs.
    struct Case {
        const char* name;
        unsigned defects;
        std::vector<Count> counted; // report fields that must be positive
        bool closed;                // the repaired surface has no border
    };
    using R = zp::ZpMeshRepairReport;
    // Holes stay open: the repair is not expected to fill them, so the two rows that contain them
    // require a border instead of a closed surface.
    const Case cases[] = {
        {"clean", 0, {}, true},
        {"noise", zptest::scan::Noise, {}, true},
        {"duplicated faces", zptest::scan::Duplicates, {&R::duplicatedFaces}, true},
        {"fins", zptest::scan::Fins, {&R::nonManifoldEdges, &R::droppedPieces}, true},
        {"zero-area caps", zptest::scan::ZeroArea, {&R::flippedEdges}, true},
        {"slivers and needles", zptest::scan::Slivers, {&R::collapsedEdges, &R::flippedEdges}, true},
        {"bow-ties", zptest::scan::BowTies, {&R::splitVertices, &R::droppedPieces}, true},
        {"loose pieces", zptest::scan::LoosePieces, {&R::droppedPieces}, true},
        {"holes", zptest::scan::Holes, {}, false},
        {"everything", zptest::scan::AllDefects,
         {&R::duplicatedFaces, &R::nonManifoldEdges, &R::flippedEdges, &R::collapsedEdges, &R::splitVertices,
          &R::droppedPieces},
         false},
    };
    for (Shape shape : {Shape::Blob, Shape::TwoHandles})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shape == Shape::Blob ? " on the blob" : " on the two-handled shape"));
            const auto scan = zptest::scan::dirtyScan(shape, 6000, c.defects, 3);
            Eigen::MatrixXd V;
            Eigen::MatrixXi F;
            Eigen::VectorXi origin;
            zp::ZpMeshRepairReport rep;
            zptest::LogCapture log;
            // Runs with the default settings, unlike the small cases further down, so the piece
            // thresholds are active and loose parts are removed.
            ASSERT_TRUE(zp::repairTriangleMesh(scan.V, scan.F, zp::ZpMeshRepairSettings(), V, F, &rep, &origin));
            for (Count field : c.counted)
                EXPECT_GT(rep.*field, 0) << rep.summary();
            // Works both ways: a repair without a log line fails, and so does a log line on a mesh
            // that was left as it was.
            EXPECT_EQ(log.lines().empty(), !rep.changed()) << "every repair is logged, nothing else";
            EXPECT_EQ(rep.pieces, 1) << rep.summary();
            EXPECT_EQ(pinchedVertices(F, V.rows()), 0);
            EXPECT_EQ(zp::firstDegenerateTriangle(V, F), -1);
            Eigen::MatrixXi EV, FE, EF;
            EXPECT_TRUE(zp::edgeTopology(V, F, EV, FE, EF)) << "no edge of more than two triangles";
            EXPECT_GT(volume(V, F), 0.0) << "facing outwards";
            // Keeps the repair from passing by throwing the surface away: of 6000 input triangles,
            // more than 4800 would have to remain.
            EXPECT_GT(F.rows(), scan.F.rows() * 8 / 10);
            ASSERT_EQ(origin.size(), F.rows());
            // Each output triangle names the input triangle it came from, so the values must be
            // valid rows of scan.F even after flips and collapses.
            EXPECT_TRUE(origin.minCoeff() >= 0 && origin.maxCoeff() < scan.F.rows());
            if (c.closed) {
                EXPECT_EQ(rep.borderEdges, 0);
                // Used for closed results only, because a border edge has no opposite and would
                // count as a fault.
                EXPECT_EQ(unpairedHalfEdges(F), 0);
            } else {
                EXPECT_GT(rep.borderEdges, 0);
                std::vector<std::vector<int>> loops;
                EXPECT_TRUE(zp::boundaryLoops(F, loops)) << "borders close into loops";
            }
        }
}

TEST(MeshRepair, SmallCasesShowEachChoice)
{
    // A closed tetrahedron, faces outwards.
    const Eigen::MatrixXd tetV = (Eigen::MatrixXd(4, 3) << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1).finished();
    const Eigen::MatrixXi tetF = (Eigen::MatrixXi(4, 3) << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3).finished();
    zp::ZpMeshRepairSettings keepSmall;
    // The fixtures have only a handful of faces, so the limit on piece size is lowered to keep
    // them from being dropped as debris.
    keepSmall.minPieceFaces = 1;
    struct Case {
        const char* name;
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        int faces, vertices;
        int zp::ZpMeshRepairReport::*counted;
        int count;
    };
    Eigen::MatrixXi inverted = tetF;
    // Swapping two corners in every face turns the whole tetrahedron inside out while its faces
    // still agree with each other. Only the sign of the volume can reveal that.
    inverted.col(1).swap(inverted.col(2));
    Eigen::MatrixXi oneTurned = tetF;
    // Turns face 2 alone, from (0, 3, 2) to (0, 2, 3). It now disagrees with its three neighbours,
    // and the expected count of 1 means that it gives way, not they.
    std::swap(oneTurned(2, 1), oneTurned(2, 2));
    // Two triangles meeting at vertex 0 only.
    const Eigen::MatrixXd bowV = (Eigen::MatrixXd(5, 3) << 0, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, -1, -1, 0).finished();
    // Both faces use vertex 0, so giving each fan its own copy turns 5 vertices into 6.
    const Eigen::MatrixXi bowF = (Eigen::MatrixXi(2, 3) << 0, 1, 2, 0, 3, 4).finished();
    // A square of two triangles, and a third corner exactly on the diagonal: a zero-area cap over it.
    Eigen::MatrixXd capV(5, 3);
    capV << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0;
    // Face (2, 0, 4) has no area, as vertex 4 lies on the edge from 0 to 2. Flipping that edge,
    // shared with (0, 2, 3), joins 4 to 3 instead and leaves four proper triangles on the same
    // five vertices.
    const Eigen::MatrixXi capF = (Eigen::MatrixXi(4, 3) << 0, 1, 4, 1, 2, 4, 2, 0, 4, 0, 2, 3).finished();
    // The same with the middle vertex a hair from corner 0: a needle.
    Eigen::MatrixXd needleV = capV;
    needleV.row(4) << 1e-7, 1e-7, 0;
    // The edge between 0 and 4 is about 1.4e-7 long. Joining its ends removes face (0, 1, 4) and
    // leaves the square's two triangles on four vertices.
    const Eigen::MatrixXi needleF = (Eigen::MatrixXi(3, 3) << 0, 1, 4, 4, 1, 2, 4, 2, 3).finished();
    // Index out of range, a repeated corner and a non-finite vertex.
    Eigen::MatrixXd badV = tetV;
    // The resize must conserve the first four rows, as the tetrahedron's faces still refer to
    // them.
    badV.conservativeResize(5, 3);
    badV.row(4) << std::nan(""), 0, 0;
    Eigen::MatrixXi badF(7, 3);
    // The last three rows are the bad ones: index 9 is beyond the five vertices, 0 appears twice,
    // and vertex 4 is not finite. With them gone nothing uses vertex 4, so four vertices are
    // expected.
    badF << tetF, 0, 1, 9, 0, 0, 1, 0, 1, 4;
    const Case cases[] = {
        {"inside-out closed piece turns outwards", tetV, inverted, 4, 4, &zp::ZpMeshRepairReport::reversedPieces, 1},
        {"one face against its piece", tetV, oneTurned, 4, 4, &zp::ZpMeshRepairReport::reorientedFaces, 1},
        {"bow-tie vertex gets two copies", bowV, bowF, 2, 6, &zp::ZpMeshRepairReport::splitVertices, 1},
        {"cap flips the diagonal under it", capV, capF, 4, 5, &zp::ZpMeshRepairReport::flippedEdges, 1},
        {"needle collapses its short edge", needleV, needleF, 2, 4, &zp::ZpMeshRepairReport::collapsedEdges, 1},
        {"invalid faces are dropped", badV, badF, 4, 4, &zp::ZpMeshRepairReport::invalidFaces, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        zp::ZpMeshRepairReport rep;
        zptest::LogCapture log;
        ASSERT_TRUE(zp::repairTriangleMesh(c.V, c.F, keepSmall, V, F, &rep));
        EXPECT_EQ(F.rows(), c.faces);
        EXPECT_EQ(V.rows(), c.vertices);
        EXPECT_EQ(rep.*c.counted, c.count) << rep.summary();
        EXPECT_EQ(zp::firstDegenerateTriangle(V, F), -1);
        std::vector<std::vector<int>> loops;
        // Four faces means a closed tetrahedron or the cap square, and these skip the loop check.
        // It therefore runs for the bow-tie and the needle.
        EXPECT_TRUE(F.rows() == 4 || zp::boundaryLoops(F, loops));
        // Picks the two tetrahedra whose orientation was tampered with. The cap square is flat and
        // has no volume to test.
        if (F.rows() == 4 && c.V.rows() == 4)
            EXPECT_GT(volume(V, F), 0.0);
    }

    // Pieces below the threshold go, with their count.
    Eigen::MatrixXd twoV(8, 3);
    // The second tetrahedron is a hundred times smaller, so it has 1/10000 of the first one's
    // area, and it is moved well clear of it. Both have four faces and pass the face limit of 1,
    // which leaves area as the ground for dropping one.
    twoV << tetV, tetV.array() * 0.01 + 5.0;
    Eigen::MatrixXi twoF(8, 3);
    // The second copy's corners are shifted by 4 to point at its own rows of twoV.
    twoF << tetF, tetF.array() + 4;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    zp::ZpMeshRepairReport rep;
    zptest::LogCapture log;
    ASSERT_TRUE(zp::repairTriangleMesh(twoV, twoF, keepSmall, V, F, &rep));
    EXPECT_EQ(rep.droppedPieces, 1);
    EXPECT_EQ(rep.droppedPieceFaces, 4);
    EXPECT_EQ(F.rows(), 4);
    EXPECT_TRUE(log.contains("small pieces dropped 1"));

    // Nothing left is not a failure; wrong shapes are.
    ASSERT_TRUE(zp::repairTriangleMesh(Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3), zp::ZpMeshRepairSettings(), V, F));
    EXPECT_EQ(F.rows(), 0);
    EXPECT_FALSE(zp::repairTriangleMesh(Eigen::MatrixXd(3, 2), Eigen::MatrixXi(0, 3), zp::ZpMeshRepairSettings(), V, F));
    EXPECT_TRUE(log.contains("Error: repairTriangleMesh"));
}

} // namespace

namespace {

// A vertex pulled far out of the surface is a spike beside the dent round it: moved back among its
// neighbours and counted. A gentle bump and sharp but smooth-sided rims are shape, left alone.
TEST(MeshRepair, SpikesAreFlattenedShapeIsKept)
{
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        bool spike;
    };
    zptest::Mesh spike = zptest::grid(10), bump = zptest::grid(10);
    // Ten cells give eleven vertices per row, so 5 * 11 + 5 = 60 is the middle of the 121
    // vertices.
    const int centre = 5 * 11 + 5;
    spike.V(centre, 2) = 0.4; // four cells tall
    // The bump is 0.05 high in the middle and still about 0.041 one cell away, so no vertex stands
    // out from its neighbours as the spike does.
    for (Eigen::Index v = 0; v < bump.V.rows(); ++v)
        bump.V(v, 2) = 0.05 * std::exp(-20.0 * (bump.V.row(v).head<2>() - Eigen::RowVector2d(0.5, 0.5)).squaredNorm());
    const Case cases[] = {
        {"spike", spike, true},
        {"gentle bump", bump, false},
        {"capped cylinder", zptest::cappedCylinder(0.5, 1.0, 16, 6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd V[2];
        Eigen::MatrixXi F[2];
        zp::ZpMeshRepairReport rep[2];
        // The same mesh is repaired twice, with flattening off and then on; the setting serves as
        // the index into the result arrays, so any difference comes from that step.
        for (int flatten : {0, 1}) {
            zp::ZpMeshRepairSettings settings;
            settings.flattenSpikes = flatten != 0;
            zptest::LogCapture log;
            ASSERT_TRUE(zp::repairTriangleMesh(c.mesh.V, c.mesh.F, settings, V[flatten], F[flatten], &rep[flatten]));
        }
        // Flattening may move vertices but must not change the triangles, so the faces agree even
        // for the spike.
        EXPECT_EQ(F[0], F[1]);
        EXPECT_EQ(rep[0].flattenedSpikes, 0);
        if (c.spike) {
            EXPECT_GT(rep[1].flattenedSpikes, 0);
            EXPECT_NEAR(V[0].col(2).maxCoeff(), 0.4, 1e-12);
            // The absolute value also catches a vertex pushed too far below the plane; the limit
            // is 0.08.
            EXPECT_LT(V[1].col(2).cwiseAbs().maxCoeff(), 0.4 / 5) << "pulled back among its neighbours";
            EXPECT_NE(rep[1].summary().find("spikes flattened"), std::string::npos);
        } else {
            EXPECT_EQ(rep[1].flattenedSpikes, 0);
            // Exact equality: where no spike is found, not even rounding may alter a coordinate.
            EXPECT_EQ(V[0], V[1]);
        }
    }
}

} // namespace

namespace {

// Scans folded onto themselves at random (vertices joined to others a few edges away): whatever comes
// in, what comes out is a mesh the field steps take: no edge of more than two triangles, one fan per vertex,
// one orientation per piece, no zero-area triangle.
TEST(MeshRepair, RandomlyFoldedScansAlwaysComeOutManifold)
{
    // Added up over all twelve runs and checked after the loops, because a single seed need not
    // bring about either kind of cut.
    int splitEdges = 0, cutEdges = 0;
    for (Shape shape : {Shape::Blob, Shape::TwoHandles})
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (shape == Shape::Blob ? " on the blob" : " on the two-handled shape"));
            auto scan = zptest::scan::dirtyScan(shape, 4000, zptest::scan::AllDefects, seed);
            // The last argument grows with the seed, from 150 for seed 1 to 900 for seed 6.
            zptest::scan::foldOntoItself(scan, seed, 150 * static_cast<int>(seed));

            Eigen::MatrixXd V;
            Eigen::MatrixXi F;
            Eigen::VectorXi origin;
            zp::ZpMeshRepairReport rep;
            zptest::LogCapture log;
            zp::ZpMeshRepairSettings settings;
            settings.minPieceFaces = 1;
            // With both limits lowered, no piece is dropped for being small, so fragments left by
            // the folding stay in the result and have to pass the checks too.
            settings.minPieceAreaFraction = 0.0;
            ASSERT_TRUE(zp::repairTriangleMesh(scan.V, scan.F, settings, V, F, &rep, &origin));
            splitEdges += rep.splitEdges;
            cutEdges += rep.cutEdges;
            EXPECT_GT(rep.nonManifoldEdges, 0);
            Eigen::MatrixXi EV, FE, EF;
            EXPECT_TRUE(zp::edgeTopology(V, F, EV, FE, EF)) << rep.summary();
            EXPECT_EQ(pinchedVertices(F, V.rows()), 0);
            EXPECT_EQ(zp::firstDegenerateTriangle(V, F), -1);
            // One orientation: no directed edge twice.
            std::set<std::pair<int, int>> directed;
            int twice = 0;
            // A direction already in the set counts as a repeat. Unlike unpairedHalfEdges, this
            // does not ask for the opposite edge, since these results may have borders.
            for (Eigen::Index f = 0; f < F.rows(); ++f)
                for (int k = 0; k < 3; ++k)
                    twice += directed.insert({F(f, k), F(f, (k + 1) % 3)}).second ? 0 : 1;
            EXPECT_EQ(twice, 0);
            ASSERT_EQ(origin.size(), F.rows());
            std::vector<std::vector<int>> loops;
            EXPECT_TRUE(zp::boundaryLoops(F, loops)) << "borders close into loops";
        }
    // Makes sure that the folded scans really exercised these two repairs; otherwise the checks
    // above could pass without testing them.
    EXPECT_GT(splitEdges, 0) << "some fans met the same neighbour twice";
    EXPECT_GT(cutEdges, 0) << "some pieces turned over";
}

} // namespace
