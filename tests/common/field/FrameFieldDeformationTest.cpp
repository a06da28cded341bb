// Warping a mesh so that a frame field becomes a cross field.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "field/FrameFieldDeformation.h"
#include "common/field/ZpFieldFixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameFieldDeformation, ShortFrameVectorsStretchTheMesh)
{
    // Every face asks for x to be stretched by 2: the first frame vector has length 0.5 along x.
    const zptest::Mesh plane = zptest::grid(8);
    const Eigen::Index n = plane.F.rows();
    const Eigen::MatrixXd FF1 = Eigen::RowVector3d(0.5, 0, 0).replicate(n, 1);
    const Eigen::MatrixXd FF2 = Eigen::RowVector3d(0, 1, 0).replicate(n, 1);
    for (double lambda : {0.0, 0.2, 1.0}) {
        Eigen::MatrixXd Vd, FF1d, FF2d;
        ASSERT_TRUE(zp::frameFieldDeformation(plane.V, plane.F, FF1, FF2, Vd, FF1d, FF2d, 20, lambda, false));
        // Gradients (target + lambda rest) / (1 + lambda): x stretches by (2 + lambda) / (1 + lambda).
        const double stretch = (2.0 + lambda) / (1.0 + lambda);
        const Eigen::RowVector3d extent = Vd.colwise().maxCoeff() - Vd.colwise().minCoeff();
        EXPECT_NEAR(extent.x(), stretch, 1e-9) << lambda;
        EXPECT_NEAR(extent.y(), 1.0, 1e-9) << lambda;
        EXPECT_NEAR(extent.z(), 0.0, 1e-9) << lambda;
        EXPECT_EQ(Vd.row(0), plane.V.row(0)); // the pinned vertex
        for (Eigen::Index f = 0; f < n; ++f) {
            EXPECT_LT((FF1d.row(f) - Eigen::RowVector3d(0.5 * stretch, 0, 0)).norm(), 1e-9);
            EXPECT_LT((FF2d.row(f) - Eigen::RowVector3d(0, 1, 0)).norm(), 1e-9);
        }
    }
}

TEST(FrameFieldDeformation, CrossFieldLeavesTheShapeAloneEvenFromAPerturbedStart)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 8, 0.3);
    zptest::CrossField field;
    ASSERT_TRUE(zptest::crossFieldOn(m, 5, field));
    Eigen::MatrixXd Vd, FF1d, FF2d;
    ASSERT_TRUE(zp::frameFieldDeformation(m.V, m.F, field.X1, field.X2, Vd, FF1d, FF2d, 20, 0.2, true));
    // At most a rigid motion: every edge keeps its length.
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = m.F(f, k), b = m.F(f, (k + 1) % 3);
            const double rest = (m.V.row(a) - m.V.row(b)).norm();
            EXPECT_NEAR((Vd.row(a) - Vd.row(b)).norm(), rest, 1e-6 * rest);
        }
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        EXPECT_NEAR(FF1d.row(f).norm(), 1.0, 1e-6);
        EXPECT_NEAR(FF1d.row(f).dot(FF2d.row(f)), 0.0, 1e-6);
    }
}

TEST(FrameFieldDeformation, RejectsBadSettings)
{
    const zptest::Mesh plane = zptest::grid(2);
    const Eigen::MatrixXd FF = Eigen::RowVector3d(1, 0, 0).replicate(plane.F.rows(), 1);
    Eigen::MatrixXd Vd, FF1d, FF2d;
    zptest::LogCapture log;
    EXPECT_FALSE(zp::frameFieldDeformation(plane.V, plane.F, FF, FF, Vd, FF1d, FF2d, 20, -0.5, true));
    EXPECT_FALSE(zp::frameFieldDeformation(plane.V, plane.F, FF.topRows(1), FF, Vd, FF1d, FF2d, 20, 0.2, true));
    EXPECT_TRUE(log.contains("Error: frameFieldDeformation"));
}

// The mesh part made ahead (as while a field is solved) and the field's part after it give what the
// whole deformation gives; a preparation of another mesh is told apart, a quiet one that fails logs
// nothing, and a deformation without a preparation fails.
TEST(FrameFieldDeformation, PreparedAheadGivesTheSameWarp)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 8, 0.3);
    zptest::CrossField field;
    ASSERT_TRUE(zptest::crossFieldOn(m, 5, field));
    const Eigen::MatrixXd FF1 = 0.7 * field.X1, FF2 = 1.3 * field.X2;
    Eigen::MatrixXd Vd, FF1d, FF2d;
    ASSERT_TRUE(zp::frameFieldDeformation(m.V, m.F, FF1, FF2, Vd, FF1d, FF2d, 20, 0.2, true));
    zp::ZpFrameFieldDeformer deformer;
    ASSERT_TRUE(deformer.prepare(m.V, m.F, 20, 0.2, true, true));
    EXPECT_TRUE(deformer.preparedFor(m.V, m.F, 20, 0.2, true));
    Eigen::MatrixXd moved = m.V;
    moved(3, 0) += 1e-9;
    EXPECT_FALSE(deformer.preparedFor(moved, m.F, 20, 0.2, true));
    EXPECT_FALSE(deformer.preparedFor(m.V, m.F, 19, 0.2, true));
    EXPECT_FALSE(deformer.preparedFor(m.V, m.F.topRows(4), 20, 0.2, true));
    // Twice from one preparation: the iterations do not change what was prepared.
    for (int run = 0; run < 2; ++run) {
        Eigen::MatrixXd Vp, FF1p, FF2p;
        ASSERT_TRUE(deformer.deform(FF1, FF2, Vp, FF1p, FF2p));
        EXPECT_EQ(Vp, Vd);
        EXPECT_EQ(FF1p, FF1d);
        EXPECT_EQ(FF2p, FF2d);
    }

    zptest::Mesh flat = zptest::grid(2);
    flat.V.row(flat.F(0, 1)) = flat.V.row(flat.F(0, 0));
    zp::ZpFrameFieldDeformer quiet, empty;
    Eigen::MatrixXd Vp, FF1p, FF2p;
    {
        zptest::LogCapture log;
        EXPECT_FALSE(quiet.prepare(flat.V, flat.F, 20, 0.2, true, true));
        EXPECT_FALSE(quiet.preparedFor(flat.V, flat.F, 20, 0.2, true));
        EXPECT_FALSE(quiet.failure().empty());
        EXPECT_FALSE(log.contains("frameFieldDeformation"));
    }
    zptest::LogCapture log;
    EXPECT_FALSE(quiet.prepare(flat.V, flat.F, 20, 0.2, true));
    EXPECT_TRUE(log.contains("Error: frameFieldDeformation: triangle"));
    EXPECT_FALSE(empty.deform(FF1, FF2, Vp, FF1p, FF2p));
    EXPECT_TRUE(log.contains("Error: frameFieldDeformation: the mesh was not prepared"));
}

} // namespace
