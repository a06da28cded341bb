// Principal curvature by quadric fitting on spheres, cylinders and a torus.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "curvature/PrincipalCurvature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs zp::principalCurvature on meshes whose curvature is known in closed form and compares the
// result at the vertices with the formula. PV1 is expected to hold the larger signed curvature and
// PV2 the smaller, with PD1 and PD2 as their directions, one row per vertex. The sphere and
// cylinder tests repeat over a shared table of neighbourhoods, while the torus uses two rings
// only. The last two tests cover the radius floor and input with too few neighbours to fit.
constexpr double kPi = 3.14159265358979323846;

// With useKring the radius counts rings of neighbours; without it, the radius is that of a ball
// measured in edge lengths.
struct Neighbourhood {
    const char* name;
    int radius;
    bool useKring;
};
const Neighbourhood kNeighbourhoods[] = {{"2-ring", 2, true}, {"3-ring", 3, true}, {"ball of 2 edges", 2, false}};

TEST(PrincipalCurvature, SphereHasBothCurvaturesOneOverRadius)
{
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        double radius;
        bool flipped; // faces wound inward: normals point in, the sphere curves toward them
    };
    zptest::Mesh inward = zptest::geodesicSphere(1.0, 12);
    // Exchanging two corners of every triangle reverses its winding and leaves the positions
    // alone, so only the sign of the curvature should change.
    inward.F.col(1).swap(inward.F.col(2));
    const Case cases[] = {
        {"unit sphere", zptest::geodesicSphere(1.0, 12), 1.0, false},
        {"sphere of radius 3", zptest::geodesicSphere(3.0, 16), 3.0, false},
        {"inward sphere", inward, 1.0, true},
    };
    for (const Case& c : cases)
        for (const Neighbourhood& n : kNeighbourhoods) {
            Eigen::MatrixXd PD1, PD2;
            Eigen::VectorXd PV1, PV2;
            ASSERT_TRUE(zp::principalCurvature(c.mesh.V, c.mesh.F, PD1, PD2, PV1, PV2, n.radius, n.useKring));
            // The tolerance below scales with the curvature: at radius 3, k is 0.333 and the
            // allowed error 0.0167, 5 % in both cases.
            const double k = (c.flipped ? -1.0 : 1.0) / c.radius;
            for (Eigen::Index v = 0; v < c.mesh.V.rows(); ++v) {
                ASSERT_NEAR(PV1(v), k, 0.05 / c.radius) << c.name << " " << n.name << " " << v;
                ASSERT_NEAR(PV2(v), k, 0.05 / c.radius) << c.name << " " << n.name << " " << v;
                // The order is by signed value, not magnitude, so it must also hold on the inward
                // sphere, where both values are near -1.
                ASSERT_GE(PV1(v), PV2(v));
                // Unit tangent directions, orthogonal to each other.
                const Eigen::RowVector3d radial = c.mesh.V.row(v).normalized();
                ASSERT_NEAR(PD1.row(v).norm(), 1.0, 1e-9);
                ASSERT_NEAR(PD1.row(v).dot(PD2.row(v)), 0.0, 1e-6);
                // The radial direction is the exact normal, while the fitted one is only close to
                // it, hence the looser bound.
                ASSERT_NEAR(PD1.row(v).dot(radial), 0.0, 0.02);
            }
        }
}

TEST(PrincipalCurvature, CylinderSideCurvesAroundAndRunsStraightAlongTheAxis)
{
    const double r = 2.0, height = 16.0;
    const int nAround = 64, nAlong = 80;
    const zptest::Mesh m = zptest::cappedCylinder(r, height, nAround, nAlong);
    // Spacing of the rings along the axis: 16 / 80 = 0.2.
    const double ringStep = height / nAlong;
    for (const Neighbourhood& n : kNeighbourhoods) {
        Eigen::MatrixXd PD1, PD2;
        Eigen::VectorXd PV1, PV2;
        ASSERT_TRUE(zp::principalCurvature(m.V, m.F, PD1, PD2, PV1, PV2, n.radius, n.useKring));
        int side = 0, alongAxis = 0;
        for (Eigen::Index v = 0; v < m.V.rows(); ++v) {
            const bool onSide = std::abs(m.V.row(v).head<2>().norm() - r) < 1e-9;
            const double rimDistance = height / 2 - std::abs(m.V(v, 2));
            if (!onSide || rimDistance < 1e-9)
                continue;
            ++side;
            // A direction has no preferred sign, so the absolute z component is compared: above
            // 0.985 means within 10 degrees of the axis.
            if (std::abs(PD2(v, 2)) > std::cos(10.0 * kPi / 180))
                ++alongAxis;
            // Away from the caps the neighbourhood sees the side only.
            if (rimDistance > (n.radius + 1) * ringStep) {
                // With radius 2 this covers vertices more than 0.6 from the rim, with radius 3
                // more than 0.8.
                EXPECT_NEAR(PV1(v), 1.0 / r, 0.05 / r) << n.name << " " << v;
                EXPECT_NEAR(PV2(v), 0.0, 0.05 / r) << n.name << " " << v;
            }
        }
        EXPECT_GE(alongAxis, 0.95 * side) << n.name;
    }
}

TEST(PrincipalCurvature, TorusHasNegativeCurvatureOnItsInnerSide)
{
    // Around the tube the curvature is 1/r; along the tube it is cos(v) / (R + r cos(v)), v the angle
    // around the tube measured from the outer equator: positive outside, negative inside.
    const double R = 3.0, r = 1.0;
    const zptest::Mesh m = zptest::torus(R, r, 120, 40);
    Eigen::MatrixXd PD1, PD2;
    Eigen::VectorXd PV1, PV2;
    ASSERT_TRUE(zp::principalCurvature(m.V, m.F, PD1, PD2, PV1, PV2, 2, true));
    for (Eigen::Index i = 0; i < m.V.rows(); ++i) {
        const double rho = m.V.row(i).head<2>().norm();
        // Inverts rho = R + r cos(v). At the inner equator rho is 2, so cosv is -1 and along is
        // -1/2; at the outer one rho is 4 and along is 1/4.
        const double cosv = (rho - R) / r;
        const double along = cosv / (R + r * cosv);
        EXPECT_NEAR(PV1(i), std::max(1.0 / r, along), 0.05) << i;
        EXPECT_NEAR(PV2(i), std::min(1.0 / r, along), 0.05) << i;
    }
}

TEST(PrincipalCurvature, RadiusBelowTwoIsRaisedToTwo)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 8, 0.3);
    Eigen::MatrixXd A1, A2, B1, B2;
    Eigen::VectorXd a1, a2, b1, b2;
    zptest::LogCapture log;
    ASSERT_TRUE(zp::principalCurvature(m.V, m.F, A1, A2, a1, a2, 1, true));
    EXPECT_TRUE(log.contains("Warning: principalCurvature: radius 1 raised to 2"));
    ASSERT_TRUE(zp::principalCurvature(m.V, m.F, B1, B2, b1, b2, 2, true));
    // Compared exactly, without a tolerance: a raised radius must run the very same fit as an
    // explicit 2.
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    EXPECT_EQ(A1, B1);
}

TEST(PrincipalCurvature, TooSmallNeighbourhoodsLeaveZerosOrFail)
{
    zptest::LogCapture log;
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    Eigen::MatrixXd PD1, PD2;
    Eigen::VectorXd PV1, PV2;
    // Each corner of a lone triangle has just two neighbours, so no vertex can be fitted and the
    // whole call fails.
    EXPECT_FALSE(zp::principalCurvature(V, F, PD1, PD2, PV1, PV2));
    EXPECT_TRUE(log.contains("Error: principalCurvature"));

    // An unused vertex next to a sphere keeps zeros while the sphere is fitted.
    zptest::Mesh s = zptest::geodesicSphere(1.0, 6);
    // The conservative form keeps the sphere's rows; the added row is uninitialised until the next
    // line fills it.
    s.V.conservativeResize(s.V.rows() + 1, 3);
    s.V.row(s.V.rows() - 1) << 5, 5, 5;
    // The outputs still come from the failed call, so this one must size them for the new vertex
    // count.
    ASSERT_TRUE(zp::principalCurvature(s.V, s.F, PD1, PD2, PV1, PV2, 2));
    EXPECT_EQ(PV1(s.V.rows() - 1), 0.0);
    EXPECT_EQ(PD1.row(s.V.rows() - 1), Eigen::RowVector3d::Zero());
    EXPECT_NEAR(PV1(0), 1.0, 0.05);
}

} // namespace
