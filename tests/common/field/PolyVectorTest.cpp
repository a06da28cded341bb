// Polyvector interpolation and the closest cross field of a frame field.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "field/PolyVector.h"
#include "geometry/MeshMeasures.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

Eigen::RowVector3d planeDir(double degrees, double length = 1.0)
{
    return Eigen::RowVector3d(length * std::cos(degrees * kPi / 180), length * std::sin(degrees * kPi / 180), 0);
}

// True when u and w span the same line.
bool sameLine(const Eigen::RowVector3d& u, const Eigen::RowVector3d& w, double tolerance)
{
    return u.cross(w).norm() <= tolerance * u.norm() * w.norm() && u.norm() > 0 && w.norm() > 0;
}

TEST(PolyVector, ConstrainedLinesAreInterpolatedAcrossAPlane)
{
    const zptest::Mesh plane = zptest::grid(10);
    struct Case {
        double a, b; // degrees of the two constrained lines
    };
    const Case cases[] = {{0, 90}, {30, 100}, {-20, 45}};
    for (const Case& c : cases) {
        Eigen::VectorXi b(1);
        b << 33;
        Eigen::MatrixXd bc(1, 6);
        bc << planeDir(c.a, 2.0), planeDir(c.b + 180, 0.5); // lengths and signs do not matter for lines
        Eigen::MatrixXd out;
        ASSERT_TRUE(zp::nPolyVector(plane.V, plane.F, b, bc, out));
        ASSERT_EQ(out.cols(), 6);
        for (Eigen::Index f = 0; f < out.rows(); ++f) {
            const Eigen::RowVector3d u = out.block(f, 0, 1, 3), w = out.block(f, 3, 1, 3);
            const bool matches = (sameLine(u, planeDir(c.a), 1e-9) && sameLine(w, planeDir(c.b), 1e-9)) ||
                                 (sameLine(u, planeDir(c.b), 1e-9) && sameLine(w, planeDir(c.a), 1e-9));
            EXPECT_TRUE(matches) << c.a << " " << c.b << " face " << f;
        }
    }
}

TEST(PolyVector, ConstraintAlongTheNormalGivesAZeroVectorWithoutFailing)
{
    const zptest::Mesh plane = zptest::grid(4);
    Eigen::VectorXi b(1);
    b << 0;
    Eigen::MatrixXd bc(1, 6);
    bc << 1, 0, 0, 0, 0, 1; // the second vector is the face normal: it has no line in the plane
    Eigen::MatrixXd out;
    ASSERT_TRUE(zp::nPolyVector(plane.V, plane.F, b, bc, out));
    EXPECT_LT(std::min(out.block(0, 0, 1, 3).norm(), out.block(0, 3, 1, 3).norm()), 1e-9);

    zptest::LogCapture log;
    EXPECT_FALSE(zp::nPolyVector(plane.V, plane.F, b, Eigen::MatrixXd::Zero(1, 5), out));
    EXPECT_TRUE(log.contains("Error: nPolyVector"));
}

TEST(PolyVector, ClosestCrossOfAFrame)
{
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    struct Case {
        double a1, a2, len1, len2;
        double expected; // degrees of the cross direction nearest FF1
    };
    const Case cases[] = {
        {0, 90, 1, 1, 0},     // already a cross
        {10, 100, 3, 0.2, 10},
        {0, 60, 1, 1, -15},   // half-way between 0 and 60 - 90
        {0, 120, 1, 1, 15},
        {40, 0, 1, 0, 40},    // FF2 zero: FF1 alone
        {0, 30, 0, 1, -60},   // FF1 zero: FF2 turned back a quarter
    };
    for (const Case& c : cases) {
        Eigen::MatrixXd X;
        ASSERT_TRUE(zp::frameToCrossField(V, F, planeDir(c.a1, c.len1), planeDir(c.a2, c.len2), X));
        EXPECT_LT((X.row(0) - planeDir(c.expected)).norm(), 1e-12) << c.a1 << " " << c.a2;
    }
    Eigen::MatrixXd X;
    ASSERT_TRUE(zp::frameToCrossField(V, F, Eigen::RowVector3d::Zero(), Eigen::RowVector3d::Zero(), X));
    EXPECT_EQ(X.row(0), Eigen::RowVector3d::Zero());
}

} // namespace
