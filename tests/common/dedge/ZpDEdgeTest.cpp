// Directed-edge structure: the documented cases on small face sets, and agreement of the three layouts
// with each other and with a direct check on a closed mesh.
#include "dedge/ZpDEdge.h"

#include "common/ZpGeneratedMeshes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zp;

namespace {

// Expected arrays for one case, indexed by vertex except oppositeEdge, which is indexed by
// half-edge. Half-edge 3 * f + k runs from corner k of face f to corner (k + 1) % 3, so entry 4
// belongs to corner 1 of face 1. An entry of -1 means there is no such half-edge.
struct Expected
{
    std::vector<int> vertexEdge;   // empty: not checked
    std::vector<int> oppositeEdge; // empty: not checked
    std::vector<int> boundary;
    std::vector<int> nonManifold;
};

// One input and its outcome. When ok is false the build must refuse the faces, and expected stays
// empty because the outputs are not looked at.
struct Case
{
    std::string name;
    int numVertices;
    std::vector<std::vector<int>> faces;
    bool ok;
    Expected expected;
};

// Puts one face in each column, the layout buildDEdge takes. The row count comes from the first
// face, so the faces of a case must have equal length. With no faces the matrix is still 3 x 0, a
// valid triangle matrix without columns.
Eigen::MatrixXi facesAsColumns(const std::vector<std::vector<int>>& faces)
{
    Eigen::MatrixXi F(faces.empty() ? 3 : (int)faces[0].size(), (int)faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t k = 0; k < faces[f].size(); ++k)
            F((int)k, (int)f) = faces[f][k];
    return F;
}

std::vector<int> toVector(const Eigen::VectorXi& v)
{
    return std::vector<int>(v.data(), v.data() + v.size());
}

} // namespace

TEST(DEdge, DocumentedCases)
{
    // Opposites pair only half-edges that run in opposite directions. In the first case half-edge
    // 1 (1 -> 2) and half-edge 3 (2 -> 1) name each other. Where both faces run 0 -> 1 nothing
    // pairs, so all entries are -1 and the vertices count as boundary, not as non-manifold. With
    // three faces on edge 0-1, both its ends are flagged non-manifold and get no outgoing edge.
    const std::vector<Case> cases = {
        {"two triangles sharing an edge", 4, {{0, 1, 2}, {2, 1, 3}}, true,
         {{}, {-1, 3, -1, 1, -1, -1}, {1, 1, 1, 1}, {0, 0, 0, 0}}},
        {"closed tetrahedron", 4, {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}, true,
         {{0, 1, 2, 4}, {5, 11, 6, 8, 9, 0, 2, 10, 3, 4, 7, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // Vertex 0 with a fan of three triangles and a gap: its outgoing edge is the one whose previous
        // edge in its face has no opposite (0 -> 3 of the last face, whose previous edge 4 -> 0 is open).
        {"boundary fan with a gap", 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, true,
         {{6, -2, -2, -2, -2}, {-1, -1, 3, 2, -1, 6, 5, -1, -1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}},
        {"three triangles on one edge", 5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, true,
         {{-1, -1, -2, -2, -2}, {}, {-2, -2, 1, 1, 1}, {1, 1, 0, 0, 0}}},
        {"two triangles running the same way", 4, {{0, 1, 2}, {0, 1, 3}}, true,
         {{}, {-1, -1, -1, -1, -1, -1}, {1, 1, 1, 1}, {0, 0, 0, 0}}},
        {"isolated vertex", 4, {{0, 1, 2}}, true, {{0, 1, 2, -1}, {-1, -1, -1}, {1, 1, 1, 0}, {0, 0, 0, 0}}},
        // The degenerate half-edge 1 -> 1 is skipped; the folded triangle pairs its two other sides.
        {"repeated corner", 2, {{0, 1, 1}}, true, {{0, 2}, {2, -1, 0}, {0, 1}, {0, 0}}},
        {"no faces", 2, {}, true, {{-1, -1}, {}, {0, 0}, {0, 0}}},
        {"corner equal to the vertex count", 3, {{0, 1, 3}}, false, {}},
        {"negative corner", 3, {{0, -1, 2}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::MatrixXi F = facesAsColumns(c.faces);
        // Positions stay at zero, since the expected values follow from the face indices and the
        // vertex count alone. The column count is what sets the valid index range.
        const Eigen::MatrixXd V = Eigen::MatrixXd::Zero(3, c.numVertices);
        Eigen::VectorXi vertexEdge, oppositeEdge, boundary, nonManifold;
        std::vector<std::string> messages;
        ZpProgress progress;
        progress.log = [&](const std::string& m) { messages.push_back(m); };
        const bool ok = buildDEdge(F, V, vertexEdge, oppositeEdge, boundary, nonManifold, nullptr, progress);
        // A wrong return value ends the whole test, since the checks below would read outputs that
        // do not fit the case.
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            // A refused mesh must be reported exactly once, even though the caller also gets
            // false.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "Mesh data contains an out-of-bounds vertex reference!");
            continue;
        }
        // Checked for every accepted case, including those whose oppositeEdge list is empty: three
        // half-edges per face, and none when there are no faces.
        EXPECT_EQ(oppositeEdge.size(), (Eigen::Index)(3 * c.faces.size()));
        // The lambda returns void because ASSERT_EQ leaves by a plain return. A size mismatch
        // therefore ends the check of that one array, before the loop could read past its end, and
        // the other arrays are still compared.
        auto check = [](const std::vector<int>& expected, const std::vector<int>& actual) {
            if (expected.empty())
                return;
            ASSERT_EQ(expected.size(), actual.size());
            for (size_t i = 0; i < expected.size(); ++i)
                if (expected[i] != -2) // -2: not checked
                    EXPECT_EQ(expected[i], actual[i]) << "entry " << i;
        };
        check(c.expected.vertexEdge, toVector(vertexEdge));
        check(c.expected.oppositeEdge, toVector(oppositeEdge));
        check(c.expected.boundary, toVector(boundary));
        check(c.expected.nonManifold, toVector(nonManifold));
    }
}

TEST(DEdge, LayoutsAgreeAndPairOppositeHalfEdgesOnClosedMesh)
{
    // A torus has no border, so each half-edge must have a partner and no vertex may be flagged.
    const testmesh::Mesh mesh = testmesh::torus(1.f, 0.3f, 48, 20);
    const Eigen::MatrixXi Fi = mesh.F.cast<int>();
    const Eigen::MatrixXd Vd = mesh.V.cast<double>();
    Eigen::VectorXi vertexEdge, oppositeEdge, boundary, nonManifold;
    ZpDEdgeCounts counts;
    ASSERT_TRUE(buildDEdge(Fi, Vd, vertexEdge, oppositeEdge, boundary, nonManifold, &counts));
    EXPECT_EQ(counts.boundary + counts.nonManifold + counts.isolated, 0u);

    // Half-edge e belongs to face e / 3 and starts at corner e % 3. Half-edge 5, for example,
    // starts at corner 2 of face 1 and ends at corner (5 + 1) % 3 = 0 of the same face.
    for (Eigen::Index e = 0; e < oppositeEdge.size(); ++e) {
        const int o = oppositeEdge[e];
        // Has to stop the test: with -1 the next line would index before the start of the array.
        ASSERT_GE(o, 0) << "closed mesh edge " << e << " has no opposite";
        // Pairing is mutual: going to the opposite twice comes back to the same half-edge.
        EXPECT_EQ(oppositeEdge[o], e);
        // The opposite runs the other way along the same edge.
        EXPECT_EQ(Fi(e % 3, e / 3), Fi((o + 1) % 3, o / 3));
        EXPECT_EQ(Fi((e + 1) % 3, e / 3), Fi(o % 3, o / 3));
    }
    // The edge stored for a vertex must start at that vertex. Walks around a vertex begin there,
    // so an edge that merely ends at it would be wrong.
    for (Eigen::Index v = 0; v < vertexEdge.size(); ++v)
        EXPECT_EQ(Fi(vertexEdge[v] % 3, vertexEdge[v] / 3), v);

    VectorXu V2E, E2E, rowsVertexEdge, rowsOpposite;
    VectorXb kitBoundary, kitNonManifold, rowsBoundary, rowsNonManifold;
    // Same mesh with unsigned indices and float positions, one face per column. The links must be
    // identical, not just equivalent, so the choice among a vertex's outgoing edges has to match
    // as well.
    ASSERT_TRUE(build_dedge(mesh.F, mesh.V, V2E, E2E, kitBoundary, kitNonManifold));
    const Eigen::MatrixXi rows = Fi.transpose();
    // The row layout holds one face per row and takes the vertex count in place of the positions.
    ASSERT_TRUE(buildDEdgeRows(rows, (size_t)mesh.V.cols(), rowsVertexEdge, rowsOpposite, rowsBoundary, rowsNonManifold));
    // No entry is -1 on this mesh, so the cast to int compares plain indices.
    EXPECT_EQ(V2E.cast<int>(), vertexEdge);
    EXPECT_EQ(E2E.cast<int>(), oppositeEdge);
    EXPECT_EQ(rowsVertexEdge, V2E);
    EXPECT_EQ(rowsOpposite, E2E);
    EXPECT_EQ(kitBoundary.cast<int>(), boundary);
    EXPECT_EQ(rowsNonManifold, kitNonManifold);
}

TEST(DEdge, BoundaryAndNonManifoldCountsAreReported)
{
    // Two triangles sharing an edge plus an isolated vertex, and a fin on a second edge pair.
    Eigen::MatrixXi F(3, 5);
    // The initialiser fills row by row, so faces are read down the columns: (0,1,2), (2,1,3),
    // (4,5,6), (5,4,7) and (4,5,8). The last three share edge 4-5.
    F << 0, 2, 4, 5, 4,
         1, 1, 5, 4, 5,
         2, 3, 6, 7, 8;
    // Ten columns although the faces stop at index 8, which makes vertex 9 the isolated one.
    const Eigen::MatrixXd V = Eigen::MatrixXd::Zero(3, 10);
    Eigen::VectorXi vertexEdge, oppositeEdge, boundary, nonManifold;
    ZpDEdgeCounts counts;
    ASSERT_TRUE(buildDEdge(F, V, vertexEdge, oppositeEdge, boundary, nonManifold, &counts));
    // Each vertex is counted once: 2 + 1 + 7 = 10. Vertices 4 and 5 also touch open edges such as
    // 5 -> 6, but being non-manifold they are left out of the boundary count.
    EXPECT_EQ(counts.nonManifold, 2u); // 4 and 5
    EXPECT_EQ(counts.isolated, 1u);    // 9
    EXPECT_EQ(counts.boundary, 7u);    // 0 1 2 3 6 7 8
}
