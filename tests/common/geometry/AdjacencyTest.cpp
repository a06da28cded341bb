// Edge topology, triangle and vertex adjacency, border vertices and boundary loops.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "geometry/Adjacency.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The open disk without its centre fan: an annulus with an inner and an outer border.
zptest::Mesh annulus()
{
    // Only the faces go: the centre vertex stays in V although nothing uses it, so kernels here
    // also meet an unreferenced vertex. The eval() copies the rows first, as F is resized while it
    // is read.
    zptest::Mesh m = zptest::openDisk(1.0, 5);
    m.F = m.F.bottomRows(m.F.rows() - 6).eval();
    return m;
}

// Three triangles on the edge (0, 1): a fin.
zptest::Mesh fin()
{
    zptest::Mesh m;
    m.V.resize(5, 3);
    m.V << 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1;
    m.F.resize(3, 3);
    // Edge (0, 1) is side 0 of each face; two faces run it from 0 to 1 and one from 1 to 0.
    m.F << 0, 1, 2, 1, 0, 3, 0, 1, 4;
    return m;
}

struct TopologyCase {
    const char* name;
    zptest::Mesh mesh;
    // Vertices - edges + faces. Cutting the centre fan from a disk takes 1 vertex, 6 spokes and 6
    // faces, so 1 becomes 1 - (1 - 6 + 6) = 0 for the annulus.
    int eulerCharacteristic;
    // One entry per border loop; empty for closed meshes, where boundaryLoops must still succeed.
    std::vector<size_t> loopLengths; // sorted
};

std::vector<TopologyCase> topologyCases()
{
    return {
        {"sphere", zptest::geodesicSphere(1, 4), 2, {}},
        {"torus", zptest::torus(3, 1, 24, 12), 0, {}},
        {"capped cylinder", zptest::cappedCylinder(1, 3, 24, 6), 2, {}},
        {"disk", zptest::openDisk(1, 4), 1, {24}},
        {"annulus", annulus(), 0, {6, 30}},
        {"grid", zptest::grid(5), 1, {20}},
    };
}

TEST(Adjacency, EdgeTopologyCountsAndOrientsEveryEdgeOnce)
{
    for (const TopologyCase& c : topologyCases()) {
        const Eigen::MatrixXd& V = c.mesh.V;
        const Eigen::MatrixXi& F = c.mesh.F;
        Eigen::MatrixXi EV, FE, EF;
        ASSERT_TRUE(zp::edgeTopology(V, F, EV, FE, EF)) << c.name;
        // Vertices that no face uses (the annulus centre) do not count.
        std::set<int> used(F.data(), F.data() + F.size());
        EXPECT_EQ(static_cast<int>(used.size()) - EV.rows() + F.rows(), c.eulerCharacteristic) << c.name;
        for (Eigen::Index e = 0; e < EV.rows(); ++e) {
            const int f = EF(e, 0);
            int k = 0;
            // Finds the side of the edge's first face that refers back to e. Side k joins corners
            // k and k + 1, and k reaches 3 when the face does not know the edge, which the
            // assertion catches before F is indexed.
            while (k < 3 && FE(f, k) != e)
                ++k;
            ASSERT_LT(k, 3) << c.name;
            // EV must run the way its first face does, not just hold the same two vertices.
            EXPECT_EQ(F(f, k), EV(e, 0)) << c.name;
            EXPECT_EQ(F(f, (k + 1) % 3), EV(e, 1)) << c.name;
            // A negative second face marks a border edge.
            if (EF(e, 1) >= 0)
                EXPECT_NE(EF(e, 1), f);
        }
    }
}

TEST(Adjacency, TriangleAndVertexAdjacencyAreConsistent)
{
    for (const TopologyCase& c : topologyCases()) {
        const Eigen::MatrixXi& F = c.mesh.F;
        Eigen::MatrixXi TT, TTi;
        ASSERT_TRUE(zp::triangleTriangleAdjacency(F, TT, TTi)) << c.name;
        size_t borderSides = 0;
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                if (g < 0) {
                    ++borderSides;
                    EXPECT_EQ(TTi(f, k), -1);
                    continue;
                }
                const int kg = TTi(f, k);
                // Crossing a side and crossing back must return to the same face and side.
                EXPECT_EQ(TT(g, kg), f) << c.name;
                EXPECT_EQ(TTi(g, kg), k) << c.name;
                // Neighbours with the same winding run their shared side in opposite directions,
                // so the start of one is the end of the other.
                EXPECT_EQ(F(g, kg), F(f, (k + 1) % 3)) << c.name;
                EXPECT_EQ(F(g, (kg + 1) % 3), F(f, k)) << c.name;
            }
        size_t loopVertices = 0;
        for (size_t l : c.loopLengths)
            loopVertices += l;
        // A closed loop has as many sides as vertices, so the sides without a neighbour add up to
        // the loop lengths: 6 + 30 = 36 on the annulus.
        EXPECT_EQ(borderSides, loopVertices) << c.name;

        std::vector<std::vector<int>> VF, VFi;
        ASSERT_TRUE(zp::vertexTriangleAdjacency(c.mesh.V.rows(), F, VF, VFi));
        size_t corners = 0;
        for (size_t v = 0; v < VF.size(); ++v) {
            ASSERT_EQ(VF[v].size(), VFi[v].size());
            for (size_t i = 0; i < VF[v].size(); ++i) {
                EXPECT_EQ(F(VF[v][i], VFi[v][i]), static_cast<int>(v));
                // Strictly ascending faces also rule out a face listed twice at a vertex.
                if (i > 0)
                    EXPECT_LT(VF[v][i - 1], VF[v][i]);
            }
            corners += VF[v].size();
        }
        // Entries that are valid and distinct, and as many as there are corners, leave no corner
        // out.
        EXPECT_EQ(corners, static_cast<size_t>(F.size()));
    }
}

TEST(Adjacency, BoundaryLoopsFollowTheFacesAndMatchTheBorderVertices)
{
    for (const TopologyCase& c : topologyCases()) {
        const Eigen::MatrixXi& F = c.mesh.F;
        std::vector<std::vector<int>> loops;
        ASSERT_TRUE(zp::boundaryLoops(F, loops)) << c.name;
        std::vector<size_t> lengths;
        for (const auto& l : loops)
            lengths.push_back(l.size());
        // The order in which loops are found is not part of the test.
        std::sort(lengths.begin(), lengths.end());
        EXPECT_EQ(lengths, c.loopLengths) << c.name;

        std::set<std::pair<int, int>> halfEdges;
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                halfEdges.emplace(F(f, k), F(f, (k + 1) % 3));
        std::vector<bool> isBorder;
        ASSERT_TRUE(zp::borderVertices(c.mesh.V.rows(), F, isBorder));
        std::set<int> onLoops;
        for (const auto& l : loops)
            for (size_t i = 0; i < l.size(); ++i) {
                // The pairs are directed, so a loop walked against its faces fails; the modulo
                // also checks the closing side.
                EXPECT_TRUE(halfEdges.count({l[i], l[(i + 1) % l.size()]})) << c.name;
                onLoops.insert(l[i]);
            }
        // Compared both ways: no border vertex off the loops and none missed. The annulus centre,
        // on no loop, must not count as border.
        for (size_t v = 0; v < isBorder.size(); ++v)
            EXPECT_EQ(isBorder[v], onLoops.count(static_cast<int>(v)) == 1) << c.name << v;
    }
}

TEST(Adjacency, NonManifoldEdgesAreReported)
{
    const zptest::Mesh m = fin();
    zptest::LogCapture log;
    Eigen::MatrixXi EV, FE, EF;
    EXPECT_FALSE(zp::edgeTopology(m.V, m.F, EV, FE, EF));
    EXPECT_EQ(EV.rows(), 0);
    EXPECT_TRUE(log.contains("is shared by 3 triangles"));

    // The adjacency is still filled, with the fin edge left without neighbours.
    Eigen::MatrixXi TT, TTi;
    EXPECT_FALSE(zp::triangleTriangleAdjacency(m.F, TT, TTi));
    ASSERT_EQ(TT.rows(), 3);
    EXPECT_EQ(TT(0, 0), -1);
    EXPECT_EQ(TT(1, 0), -1);
    EXPECT_EQ(TT(2, 0), -1);

    // The fin's borders meet at its edge without closing into loops.
    std::vector<std::vector<int>> loops;
    // The other sides run 1-2-0, 0-3-1 and 1-4-0: one arrives at vertex 1 and two leave it, so the
    // walk has no single way on.
    EXPECT_FALSE(zp::boundaryLoops(m.F, loops));
    EXPECT_TRUE(loops.empty());
    EXPECT_TRUE(log.contains("Error: boundaryLoops"));
}

TEST(Adjacency, BadIndicesAndInconsistentBordersFail)
{
    zptest::LogCapture log;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 7;
    std::vector<std::vector<int>> VF, VFi;
    // Index 7 lies beyond the three vertices.
    EXPECT_FALSE(zp::vertexTriangleAdjacency(3, F, VF, VFi));
    Eigen::MatrixXi EV, FE, EF;
    EXPECT_FALSE(zp::edgeTopology(Eigen::MatrixXd::Zero(3, 3), F, EV, FE, EF));

    // Two triangles of a square with opposite windings: the border cannot be walked as loops.
    Eigen::MatrixXi G(2, 3);
    // Both triangles run their shared side from 2 to 0. What remains is 0-1-2 and 0-3-2, two paths
    // that start at 0 and end at 2 and never come back.
    G << 0, 1, 2, 0, 3, 2;
    std::vector<std::vector<int>> loops;
    EXPECT_FALSE(zp::boundaryLoops(G, loops));
    EXPECT_TRUE(log.contains("Error: boundaryLoops"));
}

} // namespace
