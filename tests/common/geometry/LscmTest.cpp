// Least-squares conformal maps of disks with two pinned vertices.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "geometry/Adjacency.h"
#include "geometry/Lscm.h"
#include "geometry/MeshMeasures.h"

#include <gtest/gtest.h>

namespace {

// Two pinned vertices on the border, half a loop apart, at their own (x, y) positions.
void pinAcross(const zptest::Mesh& m, Eigen::VectorXi& b, Eigen::MatrixXd& bc)
{
    // The gtest ASSERT macros need a function that returns void, hence the output parameters.
    std::vector<std::vector<int>> loops;
    ASSERT_TRUE(zp::boundaryLoops(m.F, loops));
    ASSERT_EQ(loops.size(), 1u);
    b.resize(2);
    // Pins far apart hold the scale and rotation of the map better than neighbouring ones would.
    b << loops[0][0], loops[0][loops[0].size() / 2];
    bc.resize(2, 2);
    for (int i = 0; i < 2; ++i)
        bc.row(i) = m.V.row(b(i)).head<2>();
}

TEST(Lscm, FlatDiskMapsOntoItself)
{
    const zptest::Mesh m = zptest::openDisk(1.0, 8);
    Eigen::VectorXi b;
    Eigen::MatrixXd bc, UV;
    pinAcross(m, b, bc);
    ASSERT_TRUE(zp::lscm(m.V, m.F, b, bc, UV));
    // The flat disk's own (x, y) is already conformal and agrees with the pins, so it is the exact
    // solution.
    EXPECT_LT((UV - m.V.leftCols(2)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(Lscm, CurvedCapsFlattenWithoutFlipsAndKeepThePins)
{
    struct Case {
        const char* name;
        zptest::Mesh mesh;
    };
    const Case cases[] = {
        {"shallow cap", zptest::openDisk(1.0, 10, 3.0)},
        {"deep cap", zptest::openDisk(1.0, 10, 1.05)},
        {"noisy sphere cap", [] {
             zptest::Mesh s = zptest::noisySphere(1.0, 12, 0.2);
             // Keep the faces of the upper half: a disk.
             std::vector<int> rows;
             // A face stays only if all three corners lie above z = 0. V keeps its size so that
             // the face indices still hold, which leaves the lower vertices without faces.
             for (Eigen::Index f = 0; f < s.F.rows(); ++f)
                 if (s.V(s.F(f, 0), 2) > 0 && s.V(s.F(f, 1), 2) > 0 && s.V(s.F(f, 2), 2) > 0)
                     rows.push_back(static_cast<int>(f));
             Eigen::MatrixXi F(static_cast<Eigen::Index>(rows.size()), 3);
             for (size_t i = 0; i < rows.size(); ++i)
                 F.row(static_cast<Eigen::Index>(i)) = s.F.row(rows[i]);
             s.F = F;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        Eigen::VectorXi b;
        Eigen::MatrixXd bc, UV;
        pinAcross(c.mesh, b, bc);
        ASSERT_TRUE(zp::lscm(c.mesh.V, c.mesh.F, b, bc, UV)) << c.name;
        // Exact equality: pinned rows must be the given values, not a solution close to them.
        EXPECT_EQ(UV.row(b(0)), bc.row(0)) << c.name;
        EXPECT_EQ(UV.row(b(1)), bc.row(1)) << c.name;
        Eigen::VectorXd signedArea;
        ASSERT_TRUE(zp::doubleArea(UV, c.mesh.F, signedArea));
        // The smallest signed area being positive means that no triangle is flipped or collapsed.
        EXPECT_GT(signedArea.minCoeff(), 0.0) << c.name;
    }
}

TEST(Lscm, UndeterminedMapsFail)
{
    const zptest::Mesh disk = zptest::openDisk(1.0, 3);
    // A second disk, not connected to the first.
    zptest::Mesh two;
    two.V.resize(2 * disk.V.rows(), 3);
    // The copy shares no vertex with the first disk, as its indices are offset by the vertex
    // count. With both pins on the first disk, it could move, turn and scale freely.
    two.V << disk.V, disk.V.rowwise() + Eigen::RowVector3d(5, 0, 0);
    two.F.resize(2 * disk.F.rows(), 3);
    two.F << disk.F, disk.F.array() + static_cast<int>(disk.V.rows());
    Eigen::MatrixXd degenerateV = disk.V;
    // Putting two corners of face 0 in one place gives it zero area while the connectivity stays
    // that of a disk.
    degenerateV.row(disk.F(0, 1)) = degenerateV.row(disk.F(0, 0));

    struct Case {
        const char* name;
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        Eigen::VectorXi b;
    };
    // One pin fixes the position only; turning and scaling about it stay open, so a second is
    // needed.
    const Case cases[] = {
        {"one pin", disk.V, disk.F, (Eigen::VectorXi(1) << 1).finished()},
        {"pin outside the mesh", disk.V, disk.F, (Eigen::VectorXi(2) << 1, 1000).finished()},
        {"second part without pins", two.V, two.F, (Eigen::VectorXi(2) << 1, 10).finished()},
        {"zero-area triangle", degenerateV, disk.F, (Eigen::VectorXi(2) << 1, 10).finished()},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that one case's message cannot satisfy the next.
        zptest::LogCapture log;
        Eigen::MatrixXd bc = Eigen::MatrixXd::Zero(c.b.size(), 2);
        // Moves the first pin to (1, 0) and leaves the second at the origin, so coinciding pins
        // are not what makes a case fail.
        bc(0, 0) = 1.0;
        Eigen::MatrixXd UV;
        EXPECT_FALSE(zp::lscm(c.V, c.F, c.b, bc, UV)) << c.name;
        EXPECT_TRUE(log.contains("Error: lscm")) << c.name;
    }
}

} // namespace
