// Curvature constraints on scans: where the shape is clearly bent one way they follow it, where it is
// round (or only its noise bends) they leave the field free, so that the field's singularities are
// those of the shape.
#include "common/ZpLogCapture.h"
#include "common/ZpScanMeshes.h"
#include "field/CurvatureConstraints.h"
#include "field/NRosy.h"
#include "geometry/MeshMeasures.h"
#include "geometry/MeshRepair.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zptest::scan::Shape;

struct Field {
    Eigen::VectorXi b;
    Eigen::MatrixXd bc;
    int singularities = 0;
};

Field fieldOf(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int quads)
{
    Field f;
    Eigen::VectorXd dblA;
    zp::doubleArea(V, F, dblA);
    const double edge = std::sqrt(0.5 * dblA.sum() / quads);
    EXPECT_TRUE(zp::curvatureConstraints(V, F, edge, zp::ZpCurvatureConstraintSettings(), f.b, f.bc));
    Eigen::MatrixXd X;
    Eigen::VectorXd S;
    EXPECT_TRUE(zp::nrosy(V, F, f.b, f.bc, 4, X, S));
    for (Eigen::Index v = 0; v < S.size(); ++v)
        f.singularities += S(v) != 0.0 ? 1 : 0;
    return f;
}

TEST(CurvatureConstraints, FollowTheShapeNotTheNoise)
{
    // A noisy torus: bent one way all over; constraints along its rings (or across them) and no cone.
    {
        auto scan = zptest::scan::polygonise(Shape::Torus, zptest::scan::cellsFor(Shape::Torus, 20000));
        zptest::scan::addDefects(scan, zptest::scan::Noise, 5);
        const Field f = fieldOf(scan.V, scan.F, 500);
        EXPECT_GT(f.b.size(), scan.F.rows() / 2);
        int aligned = 0;
        for (Eigen::Index i = 0; i < f.b.size(); ++i) {
            const Eigen::RowVector3d c =
                (scan.V.row(scan.F(f.b(i), 0)) + scan.V.row(scan.F(f.b(i), 1)) + scan.V.row(scan.F(f.b(i), 2))) / 3.0;
            const Eigen::RowVector3d ring = Eigen::RowVector3d(-c.y(), c.x(), 0.0).normalized();
            const double along = std::abs(f.bc.row(i).normalized().dot(ring));
            aligned += (along > 0.95 || along < 0.3) ? 1 : 0;
        }
        EXPECT_GT(aligned, f.b.size() * 9 / 10);
        EXPECT_EQ(f.singularities, 0);
    }
    // A noisy bumpy blob: constrained only where its bumps bend it, and cones of the order of its
    // shape's (a sphere needs 8), not of its triangles'.
    {
        auto scan = zptest::scan::polygonise(Shape::Blob, zptest::scan::cellsFor(Shape::Blob, 20000));
        zptest::scan::addDefects(scan, zptest::scan::Noise, 5);
        const Field f = fieldOf(scan.V, scan.F, 500);
        EXPECT_LT(f.b.size(), scan.F.rows() / 2);
        EXPECT_LE(f.singularities, 30);
    }
}

TEST(CurvatureConstraints, RefusesWhatItCannotMeasure)
{
    const auto scan = zptest::scan::polygonise(Shape::Blob, 10);
    Eigen::VectorXi b;
    Eigen::MatrixXd bc;
    zptest::LogCapture log;
    EXPECT_FALSE(zp::curvatureConstraints(scan.V, scan.F, 0.0, zp::ZpCurvatureConstraintSettings(), b, bc));
    Eigen::MatrixXi fin = scan.F;
    fin.conservativeResize(fin.rows() + 1, 3);
    fin.row(fin.rows() - 1) << scan.F(0, 1), scan.F(0, 0), scan.F(1, 2);
    EXPECT_FALSE(zp::curvatureConstraints(scan.V, fin, 0.1, zp::ZpCurvatureConstraintSettings(), b, bc));
    EXPECT_TRUE(log.contains("Error: curvatureConstraints"));
    EXPECT_EQ(b.size(), 0);
}

} // namespace
