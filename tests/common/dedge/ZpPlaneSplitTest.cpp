// Plane split, long-edge subdivision of matrices and the double-precision plane tests: the documented
// single-triangle split, a plane that misses, closed meshes cut through (no edge crosses afterwards, the
// surface stays closed and keeps its area), and the segment cases at and near the ends.
#include "dedge/ZpPlaneSplit.h"

#include "common/ZpGeneratedMeshes.h"
#include "dedge/ZpDEdge.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <string>
#include <vector>

using namespace zp;

namespace {

// Total surface area of a mesh with one vertex and one face per row, taking half the cross product
// of two sides for each triangle. Cutting a triangle at points on its sides keeps this sum, so
// gaps and overlaps left by a split show up as a change. The norm drops the sign, so winding has
// no influence.
double area(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    double sum = 0.0;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
    {
        const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
        sum += 0.5 * (b - a).cross(c - a).norm();
    }
    return sum;
}

} // namespace

TEST(PlaneSplit, SegmentAndRayCases)
{
    struct Case
    {
        const char* name;
        Eigen::Vector3d a, b;
        bool crosses;
        double t;
    };
    const Eigen::Vector3d p(0, 0, 0), n(0, 0, 1);
    // A crossing must lie strictly inside the segment; touching the plane with an end does not
    // count. The split relies on this, because the vertices it adds lie on the plane and their
    // edges must not count as crossing again. The value t is a distance from a, not a fraction:
    // the first segment is 4 long and is hit at t = 1, not 0.25.
    const std::vector<Case> cases = {
        {"through", {0, 0, -1}, {0, 0, 3}, true, 1.0},
        {"ends on the plane", {0, 0, -1}, {0, 0, 0}, false, 0},
        {"starts on the plane", {0, 0, 0}, {0, 0, 2}, false, 0},
        {"stops short", {0, 0, -3}, {0, 0, -1}, false, 0},
        {"parallel", {0, 0, 1}, {5, 0, 1}, false, 0},
        {"zero length", {0, 0, 1}, {0, 0, 1}, false, 0},
        {"within 1e-10 of the end", {0, 0, -1}, {0, 0, 1e-11}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so a reported crossing that left t unset would fail.
        double t = -7;
        Eigen::Vector3d X;
        EXPECT_EQ(intersectSegmentPlane(c.a, c.b, p, n, t, X), c.crosses);
        // t and X are only compared for a crossing; a miss promises nothing about them here.
        if (c.crosses) {
            EXPECT_DOUBLE_EQ(t, c.t);
            EXPECT_TRUE(X.isZero(1e-15));
        }
    }
    double t;
    Eigen::Vector3d X;
    // A ray is treated as a full line: starting at z = 2 and pointing up, it meets the plane
    // behind its origin, at t = -2. Only a direction parallel to the plane gives false.
    ASSERT_TRUE(intersectRayPlane(Eigen::Vector3d(0, 0, 2), Eigen::Vector3d(0, 0, 1), p, n, t, X));
    EXPECT_DOUBLE_EQ(t, -2.0);
    EXPECT_FALSE(intersectRayPlane(Eigen::Vector3d(0, 0, 2), Eigen::Vector3d(1, 0, 0), p, n, t, X));
}

TEST(PlaneSplit, SingleTriangleSplitsLongerEdgeFirst)
{
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 2, 0, 0, 0, 2, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    // The plane x = 1 crosses edge 1-2 (length about 2.83) at (1, 1, 0) and edge 0-1 (length 2) at
    // (1, 0, 0). Edge 2-0 lies at x = 0 and is left alone.
    ASSERT_TRUE(splitByPlane(V, F, Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(1, 0, 0)));
    ASSERT_EQ(V.rows(), 5);
    // New vertices are appended in the order of the splits, so the point on the longer edge gets
    // index 3 and the other gets 4.
    EXPECT_TRUE(V.row(3).isApprox(Eigen::RowVector3d(1, 1, 0)));
    EXPECT_TRUE(V.row(4).isApprox(Eigen::RowVector3d(1, 0, 0)));
    Eigen::MatrixXi expected(3, 3);
    // Two splits make three faces. The first cuts off (3, 2, 0); the second divides the remaining
    // triangle 0, 1, 3 into (4, 3, 0) and (4, 1, 3). All keep the winding of the input, and their
    // areas 0.5 + 1 + 0.5 add up to the original 2. The comparison also fixes the order of faces
    // and corners.
    expected << 4, 3, 0, 3, 2, 0, 4, 1, 3;
    EXPECT_EQ(F, expected);
}

TEST(PlaneSplit, PlaneMissingTheMeshChangesNothing)
{
    const testmesh::Mesh m = testmesh::icosphere(2);
    Eigen::MatrixXd V = m.V.transpose().cast<double>();
    Eigen::MatrixXi F = m.F.transpose().cast<int>();
    const Eigen::MatrixXd V0 = V;
    const Eigen::MatrixXi F0 = F;
    ASSERT_TRUE(splitByPlane(V, F, Eigen::Vector3d(0, 3, 0), Eigen::Vector3d(0, 1, 0)));
    // Compared exactly, without a tolerance: a miss may neither round positions nor renumber
    // faces.
    EXPECT_EQ(V, V0);
    EXPECT_EQ(F, F0);
}

TEST(PlaneSplit, ClosedMeshesAreCutAlongMeshEdges)
{
    const std::vector<std::pair<std::string, testmesh::Mesh>> meshes = {
        {"icosphere", testmesh::icosphere(3)}, {"torus", testmesh::torus(1.f, 0.35f, 40, 16)},
        {"open disk", testmesh::disk(6)}};
    // An off-centre point and a tilted normal keep the cut from following the symmetry of the
    // meshes. With n of unit length, n.dot(x - p) is a true distance, which gives the 1e-12 below
    // its meaning.
    const Eigen::Vector3d p(0.1, -0.05, 0.02);
    const Eigen::Vector3d n = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
    for (const auto& named : meshes) {
        SCOPED_TRACE(named.first);
        Eigen::MatrixXd V = named.second.V.transpose().cast<double>();
        Eigen::MatrixXi F = named.second.F.transpose().cast<int>();
        const Eigen::Index before = V.rows();
        const double area0 = area(V, F);
        Eigen::VectorXi vertexEdge0, opposite0, boundary0, nonManifold0;
        // buildDEdge wants one face per column while the split works on rows, hence the transposed
        // copies.
        ASSERT_TRUE(buildDEdge(Eigen::MatrixXi(F.transpose()), Eigen::MatrixXd(V.transpose()), vertexEdge0, opposite0,
                               boundary0, nonManifold0));
        // Half-edges without an opposite are the open border: none on the closed meshes, the rim
        // on the disk.
        const Eigen::Index openEdges0 = (opposite0.array() == -1).count();

        ASSERT_TRUE(splitByPlane(V, F, p, n));
        // Makes sure the plane really cut the mesh; otherwise the checks that follow would pass
        // without testing anything.
        EXPECT_GT(V.rows(), before);
        EXPECT_NEAR(area(V, F), area0, 1e-9 * area0);
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                double t;
                Eigen::Vector3d X;
                // Edges that end on the plane are not crossings, so the new edges along the cut
                // pass this check.
                EXPECT_FALSE(intersectSegmentPlane(V.row(F(f, k)), V.row(F(f, (k + 1) % 3)), p, n, t, X))
                    << "face " << f << " edge " << k;
            }
        // Old vertices keep their rows, so those from index before onwards are the ones the split
        // added, and they must lie on the plane.
        for (Eigen::Index v = before; v < V.rows(); ++v)
            EXPECT_NEAR(n.dot(V.row(v).transpose() - p), 0.0, 1e-12);
        // Every split edge was split on both sides: no crack opens.
        Eigen::VectorXi vertexEdge, opposite, boundary, nonManifold;
        // The links are built anew from the resulting faces. If only one of two neighbours had
        // been split, the other would keep the whole edge, and that edge and the two halves would
        // be left as three open half-edges.
        ASSERT_TRUE(buildDEdge(Eigen::MatrixXi(F.transpose()), Eigen::MatrixXd(V.transpose()), vertexEdge, opposite,
                               boundary, nonManifold));
        const Eigen::Index openEdges = (opposite.array() == -1).count();
        EXPECT_EQ(nonManifold.sum(), 0);
        // An open border crossed by the plane gains one border edge per crossing.
        if (openEdges0 == 0) {
            EXPECT_EQ(openEdges, 0);
        } else {
            EXPECT_GE(openEdges, openEdges0);
        }
    }
}

TEST(PlaneSplit, RefusesIndicesOutsideTheVertices)
{
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 2, 0, 0, 0, 2, 0;
    Eigen::MatrixXi F(1, 3);
    // Index 3 equals the vertex count and is thus the smallest invalid one. The plane would cut
    // this triangle if the index were valid.
    F << 0, 1, 3;
    std::vector<std::string> lines;
    ZpProgress progress;
    progress.log = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_FALSE(splitByPlane(V, F, Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(1, 0, 0), progress));
    // Counted before subdivideMesh runs, since that call shares the same log.
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(V.rows(), 3);
    EXPECT_FALSE(subdivideMesh(V, F, 0.5f, progress));
}

TEST(PlaneSplit, SubdivideMeshLeavesNoEdgeLongerThanTheLength)
{
    const testmesh::Mesh m = testmesh::icosphere(1);
    Eigen::MatrixXd V = m.V.transpose().cast<double>();
    Eigen::MatrixXi F = m.F.transpose().cast<int>();
    const Eigen::MatrixXd V0 = V;
    const double area0 = area(V, F);
    // New vertices stay on the straight edges and are not moved out to the sphere, which is why
    // the area can be compared with that of the coarse mesh.
    ASSERT_TRUE(subdivideMesh(V, F, 0.2f));
    // The original vertices must still come first and in their old order, so indices held by a
    // caller remain valid.
    EXPECT_TRUE(V.topRows(V0.rows()).isApprox(V0, 1e-6));
    EXPECT_NEAR(area(V, F), area0, 1e-4 * area0);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_LE((V.row(F(f, k)) - V.row(F(f, (k + 1) % 3))).norm(), 0.2 + 1e-6);
}
