// N-RoSy field design with hard constraints.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "field/NRosy.h"
#include "common/field/ZpFieldFixtures.h"
#include "geometry/MeshMeasures.h"
#include "kernel/ZpProgress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Angle of a vector in the z = 0 plane.
double planeAngle(const Eigen::RowVector3d& v)
{
    return std::atan2(v.y(), v.x());
}

TEST(NRosy, SingleConstraintOnAPlaneGivesAUniformField)
{
    const zptest::Mesh plane = zptest::grid(12);
    // A second, unconnected grid without constraints is aligned with its own first face.
    zptest::Mesh two;
    two.V.resize(2 * plane.V.rows(), 3);
    two.V << plane.V, plane.V.rowwise() + Eigen::RowVector3d(3, 0, 0);
    two.F.resize(2 * plane.F.rows(), 3);
    two.F << plane.F, plane.F.array() + static_cast<int>(plane.V.rows());
    for (int N : {1, 2, 4}) {
        for (double degrees : {0.0, 30.0, 77.0, -45.0}) {
            const double a = degrees * kPi / 180;
            Eigen::VectorXi b(1);
            b << 17;
            Eigen::MatrixXd bc(1, 3);
            bc << 2 * std::cos(a), 2 * std::sin(a), 0.7; // its normal part does not count
            Eigen::MatrixXd R;
            Eigen::VectorXd S;
            ASSERT_TRUE(zp::nrosy(two.V, two.F, b, bc, N, R, S));
            for (Eigen::Index f = 0; f < two.F.rows(); ++f) {
                const double expected = f < plane.F.rows() ? a : planeAngle(two.V.row(two.F(plane.F.rows(), 1)) -
                                                                            two.V.row(two.F(plane.F.rows(), 0)));
                // The same direction up to the field's symmetry (turns of 2 pi / N).
                EXPECT_NEAR(std::sin(N * (planeAngle(R.row(f)) - expected)), 0.0, 1e-9) << N << " " << degrees;
                EXPECT_NEAR(std::cos(N * (planeAngle(R.row(f)) - expected)), 1.0, 1e-9) << N << " " << degrees;
                EXPECT_NEAR(R.row(f).norm(), 1.0, 1e-12);
            }
            EXPECT_EQ(S.cwiseAbs().maxCoeff(), 0.0);
        }
    }
}

TEST(NRosy, ConstraintsAreHeldExactly)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 10, 0.3);
    Eigen::MatrixXd B1, B2, B3;
    zp::localBasis(m.V, m.F, B1, B2, B3);
    Eigen::VectorXi b(4);
    b << 3, 500, 1200, 1999;
    Eigen::MatrixXd bc = Eigen::MatrixXd::Random(4, 3);
    Eigen::MatrixXd R;
    Eigen::VectorXd S;
    ASSERT_TRUE(zp::nrosy(m.V, m.F, b, bc, 4, R, S));
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        const int f = b(i);
        const Eigen::RowVector3d inPlane = (bc.row(i) - bc.row(i).dot(B3.row(f)) * B3.row(f)).normalized();
        EXPECT_LT((R.row(f) - inPlane).norm(), 1e-12) << i;
    }
}

// Without constraints a sphere's smoothest cross field has eight cones of a quarter turn, spread over
// the whole sphere (a field held at one face only crowds them together on the far side).
TEST(NRosy, UnconstrainedSphereSpreadsItsEightCones)
{
    const zptest::Mesh sphere = zptest::geodesicSphere(1.0, 16);
    const zptest::Mesh two = [&] {
        zptest::Mesh m;
        m.V.resize(2 * sphere.V.rows(), 3);
        m.V << sphere.V, sphere.V.rowwise() + Eigen::RowVector3d(3.0, 0.0, 0.0);
        m.F.resize(2 * sphere.F.rows(), 3);
        m.F << sphere.F, sphere.F.array() + int(sphere.V.rows());
        return m;
    }();
    for (const zptest::Mesh* mesh : {&sphere, &two}) {
        Eigen::MatrixXd R;
        Eigen::VectorXd S;
        ASSERT_TRUE(zp::nrosy(mesh->V, mesh->F, Eigen::VectorXi(), Eigen::MatrixXd(0, 3), 4, R, S));
        std::vector<Eigen::RowVector3d> cones;
        for (Eigen::Index v = 0; v < S.size(); ++v)
            if (S(v) != 0.0) {
                EXPECT_NEAR(S(v), 0.25, 1e-9);
                cones.push_back(mesh->V.row(v));
            }
        ASSERT_EQ(cones.size(), mesh == &sphere ? 8u : 16u);
        // Spread out: no two within a third of the radius (crowded cones lie a few triangles apart).
        for (size_t i = 0; i < cones.size(); ++i)
            for (size_t j = i + 1; j < cones.size(); ++j)
                EXPECT_GT((cones[i] - cones[j]).norm(), 0.33) << i << " " << j;
        // The lowest face keeps its first local axis.
        const Eigen::RowVector3d e = mesh->V.row(mesh->F(0, 1)) - mesh->V.row(mesh->F(0, 0));
        EXPECT_GT(std::abs(R.row(0).dot(e.normalized())), 1.0 - 1e-9);
    }
}

TEST(NRosy, IndicesAddUpToTheEulerCharacteristic)
{
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        double euler;
    };
    const Case cases[] = {
        {"sphere", zptest::geodesicSphere(1.0, 10), 2.0},
        {"noisy sphere", zptest::noisySphere(1.0, 12, 0.3), 2.0},
        {"capped cylinder", zptest::cappedCylinder(1.0, 3.0, 32, 12), 2.0},
        {"torus", zptest::torus(3.0, 1.0, 60, 20), 0.0},
    };
    for (const Case& c : cases)
        for (int N : {1, 2, 4, 6}) {
            Eigen::VectorXi b(1);
            b << 0;
            const Eigen::MatrixXd bc = c.mesh.V.row(c.mesh.F(0, 1)) - c.mesh.V.row(c.mesh.F(0, 0));
            Eigen::MatrixXd R;
            Eigen::VectorXd S;
            ASSERT_TRUE(zp::nrosy(c.mesh.V, c.mesh.F, b, bc, N, R, S)) << c.name;
            EXPECT_NEAR(S.sum(), c.euler, 1e-9) << c.name << " N=" << N;
            for (Eigen::Index v = 0; v < S.size(); ++v)
                EXPECT_NEAR(S(v) * N, std::round(S(v) * N), 1e-12);
        }
}

TEST(NRosy, CurvatureConstrainedTorusHasNoSingularities)
{
    for (int stride : {1, 20, 100}) {
        zptest::CrossField field;
        ASSERT_TRUE(zptest::crossFieldOn(zptest::torus(3.0, 1.0, 90, 30), stride, field));
        EXPECT_EQ((field.S.array() != 0.0).count(), 0) << stride;
    }
}

TEST(NRosy, ConstraintsWithoutAnInPlanePartAreIgnored)
{
    const zptest::Mesh plane = zptest::grid(4);
    Eigen::VectorXi b(2);
    b << 0, 5;
    Eigen::MatrixXd bc(2, 3);
    bc << 0, 0, 1, 1, 1, 0;
    zptest::LogCapture log;
    Eigen::MatrixXd R;
    Eigen::VectorXd S;
    ASSERT_TRUE(zp::nrosy(plane.V, plane.F, b, bc, 4, R, S));
    EXPECT_TRUE(log.contains("Warning: nrosy: 1 constraint"));
    EXPECT_NEAR(std::sin(4 * (planeAngle(R.row(0)) - kPi / 4)), 0.0, 1e-9);
}

} // namespace

// Constraints turning a quarter turn round one point and back round another force a pair of opposite
// singularities there: close together they are worked out of the field, far apart they stay.
TEST(NRosy, CloseOppositeSingularitiesAreWorkedOut)
{
    const zptest::Mesh plane = zptest::grid(48);
    struct Case {
        const char* name;
        double gap; // between the two centres
        bool pairStays;
    };
    for (const Case& c : {Case{"close pair", 0.1, false}, Case{"far pair", 0.6, true}}) {
        SCOPED_TRACE(c.name);
        const Eigen::RowVector3d centre[2] = {{0.5 - c.gap / 2, 0.5, 0.0}, {0.5 + c.gap / 2, 0.5, 0.0}};
        std::vector<int> faces;
        std::vector<Eigen::RowVector3d> dirs;
        for (Eigen::Index f = 0; f < plane.F.rows(); ++f) {
            const Eigen::RowVector3d m =
                (plane.V.row(plane.F(f, 0)) + plane.V.row(plane.F(f, 1)) + plane.V.row(plane.F(f, 2))) / 3.0;
            for (int k = 0; k < 2; ++k) {
                const Eigen::RowVector3d d = m - centre[k];
                if (std::abs(d.norm() - 0.045) > 0.012)
                    continue;
                // A quarter turn of the direction for a whole turn round the centre, one way or the other.
                const double a = (k == 0 ? 0.25 : -0.25) * std::atan2(d.y(), d.x());
                faces.push_back(int(f));
                dirs.emplace_back(std::cos(a), std::sin(a), 0.0);
            }
        }
        Eigen::VectorXi b(Eigen::Index(faces.size()));
        Eigen::MatrixXd bc(Eigen::Index(faces.size()), 3);
        for (size_t i = 0; i < faces.size(); ++i) {
            b(Eigen::Index(i)) = faces[i];
            bc.row(Eigen::Index(i)) = dirs[i];
        }
        Eigen::MatrixXd R;
        Eigen::VectorXd plain, apart;
        ASSERT_TRUE(zp::nrosy(plane.V, plane.F, b, bc, 4, R, plain));
        EXPECT_EQ(plain.maxCoeff(), 0.25);
        EXPECT_EQ(plain.minCoeff(), -0.25);
        zp::ZpSingularityPairReport report;
        ASSERT_TRUE(zp::nrosyApartSingularities(plane.V, plane.F, b, bc, 4, 0.2, 3, R, apart, &report));
        if (c.pairStays) {
            EXPECT_EQ(apart, plain);
            EXPECT_EQ(report.droppedConstraints, 0);
            EXPECT_EQ(report.solves, 1);
        } else {
            EXPECT_EQ(apart.cwiseAbs().maxCoeff(), 0.0) << "the pair is gone";
            EXPECT_GT(report.droppedConstraints, 0);
            EXPECT_EQ(report.pairsFound, 2);
        }
        // The constraints a solve kept, handed to the next solve as the likely ones (the right guess, and
        // a wrong one: one more left out), change nothing in its field or its report.
        EXPECT_EQ(report.keptFaces.size(), b.size() - report.droppedConstraints);
        EXPECT_EQ(report.keptDirections.rows(), report.keptFaces.size());
        zp::ZpSingularityPairReport wrong = report;
        if (wrong.keptFaces.size() > 1) {
            wrong.keptFaces.conservativeResize(wrong.keptFaces.size() - 1);
            wrong.keptDirections.conservativeResize(wrong.keptFaces.size(), 3);
        }
        for (const zp::ZpSingularityPairReport* likely : {&report, &wrong}) {
            Eigen::MatrixXd guessedR;
            Eigen::VectorXd guessed;
            zp::ZpSingularityPairReport again;
            ASSERT_TRUE(zp::nrosyApartSingularities(plane.V, plane.F, b, bc, 4, 0.2, 3, guessedR, guessed, &again,
                                                    nullptr, likely));
            EXPECT_EQ(guessedR, R);
            EXPECT_EQ(guessed, apart);
            EXPECT_EQ(again.solves, report.solves);
            EXPECT_EQ(again.keptFaces, report.keptFaces);
        }
        // Escape is asked before each solve after the first: a pair to work out stops there, none does not.
        int polls = 0;
        zp::ZpProgress hooks;
        hooks.abortCheck = [&polls]() {
            ++polls;
            return true;
        };
        zptest::LogCapture capture;
        EXPECT_EQ(zp::nrosyApartSingularities(plane.V, plane.F, b, bc, 4, 0.2, 3, R, apart, nullptr, &hooks),
                  c.pairStays);
        EXPECT_EQ(polls, c.pairStays ? 0 : 1);
        EXPECT_EQ(capture.contains("nrosy: aborted"), !c.pairStays);
    }
}
