// Bisectors, combing, mismatch, singularities and the seam graph of cross fields.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "common/field/ZpFieldFixtures.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshMeasures.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(CrossField, BisectorsLieHalfWayAndFormACross)
{
    // One triangle in the z = 0 plane; frames given by their angles and lengths.
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    struct Case {
        double a1, a2, len1, len2; // degrees and lengths of PD1 and PD2
        double expected;           // degrees of BIS1
    };
    const Case cases[] = {
        {0, 90, 1, 1, 45},      // orthogonal: the frame turned by 45 degrees
        {20, 80, 1, 1, 50},     // skewed
        {0, 90, 0.2, 5, 45},    // lengths do not count
        {10, -70, 1, 1, -30},   // PD2 clockwise of PD1: half-way the short way
    };
    for (const Case& c : cases) {
        auto dir = [](double deg, double len) {
            return Eigen::RowVector3d(len * std::cos(deg * kPi / 180), len * std::sin(deg * kPi / 180), 0);
        };
        const Eigen::MatrixXd PD1 = dir(c.a1, c.len1), PD2 = dir(c.a2, c.len2);
        Eigen::MatrixXd BIS1, BIS2;
        ASSERT_TRUE(zp::frameFieldBisectors(V, F, PD1, PD2, BIS1, BIS2));
        EXPECT_LT((BIS1.row(0) - dir(c.expected, 1)).norm(), 1e-12) << c.a1 << " " << c.a2;
        EXPECT_LT((BIS2.row(0) - dir(c.expected + 90, 1)).norm(), 1e-12) << c.a1 << " " << c.a2;
    }
}

struct PipelineCase {
    const char* name;
    zptest::Mesh mesh;
    int constraintStride;
    double indexSum; // the Euler characteristic for closed meshes; border vertices count 0
};

std::vector<PipelineCase> pipelineCases()
{
    return {
        {"sphere", zptest::geodesicSphere(1.0, 12), 0, 2.0},
        {"noisy sphere", zptest::noisySphere(1.0, 14, 0.3), 10, 2.0},
        {"torus", zptest::torus(3.0, 1.0, 60, 20), 0, 0.0},
        {"capped cylinder", zptest::cappedCylinder(1.0, 3.0, 32, 12), 0, 2.0},
        {"open disk", zptest::openDisk(1.0, 8, 1.5), 0, 0.0},
    };
}

// The chain the parametrisation runs: bisectors, combing, mismatch, singularities, seams, combed frame.
TEST(CrossField, CombedFieldHasMismatchOnlyAcrossSeamsAndTheCutIsADisk)
{
    for (const PipelineCase& c : pipelineCases()) {
        const Eigen::MatrixXd& V = c.mesh.V;
        const Eigen::MatrixXi& F = c.mesh.F;
        zptest::CrossField field;
        ASSERT_TRUE(zptest::crossFieldOn(c.mesh, c.constraintStride, field)) << c.name;

        Eigen::MatrixXd BIS1, BIS2, BIS1c, BIS2c;
        ASSERT_TRUE(zp::frameFieldBisectors(V, F, field.X1, field.X2, BIS1, BIS2));
        ASSERT_TRUE(zp::combCrossField(V, F, BIS1, BIS2, BIS1c, BIS2c));
        Eigen::MatrixXi mismatch;
        ASSERT_TRUE(zp::crossFieldMismatch(V, F, BIS1c, BIS2c, true, mismatch));

        // Singularities from the mismatch agree with those of the field, whose indices add up to the
        // Euler characteristic on closed meshes.
        Eigen::VectorXi singular, fieldSingular;
        Eigen::VectorXd index, fieldIndex;
        ASSERT_TRUE(zp::findCrossFieldSingularities(V, F, mismatch, singular, index));
        ASSERT_TRUE(zp::findCrossFieldSingularities(V, F, field.X1, field.X2, fieldSingular, fieldIndex));
        EXPECT_EQ(singular, fieldSingular) << c.name;
        EXPECT_NEAR(fieldIndex.sum(), c.indexSum, 1e-9) << c.name;
        EXPECT_TRUE(fieldIndex.isApprox(field.S)) << c.name;
        for (Eigen::Index v = 0; v < V.rows(); ++v)
            if (std::abs(fieldIndex(v)) <= 0.5)
                EXPECT_EQ(index(v), fieldIndex(v)) << c.name << v;

        Eigen::MatrixXi seams;
        ASSERT_TRUE(zp::cutMeshFromSingularities(V, F, mismatch, seams));
        Eigen::MatrixXi TT, TTi;
        zp::triangleTriangleAdjacency(F, TT, TTi);
        std::vector<char> onSeam(V.rows(), 0);
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                if (g < 0) {
                    EXPECT_EQ(seams(f, k), 0);
                    continue;
                }
                EXPECT_EQ(mismatch(g, TTi(f, k)), (4 - mismatch(f, k)) % 4) << c.name;
                EXPECT_EQ(seams(f, k), seams(g, TTi(f, k))) << c.name;
                if (seams(f, k)) {
                    onSeam[F(f, k)] = onSeam[F(f, (k + 1) % 3)] = 1;
                } else {
                    EXPECT_EQ(mismatch(f, k), 0) << c.name << " face " << f << " edge " << k;
                }
            }
        for (Eigen::Index v = 0; v < V.rows(); ++v)
            if (singular(v))
                EXPECT_TRUE(onSeam[v]) << c.name << " singular vertex " << v << " is not on a seam";
        // No seam branch ends at a regular interior vertex: such a branch would cut for nothing.
        std::vector<int> seamDegree(V.rows(), 0);
        std::vector<bool> border;
        zp::borderVertices(V.rows(), F, border);
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                if (seams(f, k) && TT(f, k) > f) {
                    ++seamDegree[F(f, k)];
                    ++seamDegree[F(f, (k + 1) % 3)];
                }
        for (Eigen::Index v = 0; v < V.rows(); ++v)
            if (seamDegree[v] == 1)
                EXPECT_TRUE(singular(v) || border[v]) << c.name << " seam dangles at vertex " << v;

        // Cut open along the seams the mesh is a disk: Euler characteristic 1, one border loop.
        Eigen::MatrixXd Vcut;
        Eigen::MatrixXi Fcut;
        Eigen::VectorXi toOriginal;
        ASSERT_TRUE(zp::cutMeshAlongSeams(V, F, seams, Vcut, Fcut, toOriginal));
        Eigen::MatrixXi EV, FE, EF;
        ASSERT_TRUE(zp::edgeTopology(Vcut, Fcut, EV, FE, EF));
        EXPECT_EQ(Vcut.rows() - EV.rows() + Fcut.rows(), 1) << c.name;
        std::vector<std::vector<int>> loops;
        ASSERT_TRUE(zp::boundaryLoops(Fcut, loops));
        EXPECT_EQ(loops.size(), 1u) << c.name;
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(toOriginal(Fcut(f, k)), F(f, k));

        // The frame field combed by its bisectors: each face holds a rotation of its own frame.
        Eigen::MatrixXd X1c, X2c;
        ASSERT_TRUE(zp::combFrameField(V, F, field.X1, field.X2, BIS1c, BIS2c, X1c, X2c));
        Eigen::MatrixXd combedBis1, combedBis2;
        zp::frameFieldBisectors(V, F, X1c, X2c, combedBis1, combedBis2);
        EXPECT_LT((combedBis1 - BIS1c).cwiseAbs().maxCoeff(), 1e-9) << c.name;
        for (Eigen::Index f = 0; f < F.rows(); ++f) {
            const bool rotated = (X1c.row(f) - field.X1.row(f)).norm() < 1e-12 ||
                                 (X1c.row(f) + field.X1.row(f)).norm() < 1e-12 ||
                                 (X1c.row(f) - field.X2.row(f)).norm() < 1e-12 ||
                                 (X1c.row(f) + field.X2.row(f)).norm() < 1e-12;
            EXPECT_TRUE(rotated) << c.name << f;
        }
    }
}

TEST(CrossField, SingularitiesDoNotDependOnHowEachFaceRepresentsTheCross)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 10, 0.3);
    zptest::CrossField field;
    ASSERT_TRUE(zptest::crossFieldOn(m, 7, field));
    // Scramble: every face picks one of the four rotations of its cross at random.
    Eigen::MatrixXd A = field.X1, B = field.X2;
    std::mt19937 rng(3);
    for (Eigen::Index f = 0; f < A.rows(); ++f)
        for (int j = static_cast<int>(rng() % 4); j > 0; --j) {
            const Eigen::RowVector3d a = A.row(f);
            A.row(f) = B.row(f);
            B.row(f) = -a;
        }
    Eigen::VectorXi reference, fromScrambled, fromCombedMismatch, fromRawMismatch;
    Eigen::VectorXd index;
    zp::findCrossFieldSingularities(m.V, m.F, field.X1, field.X2, reference, index);
    ASSERT_TRUE(zp::findCrossFieldSingularities(m.V, m.F, A, B, fromScrambled, index));
    Eigen::MatrixXi combed, raw;
    ASSERT_TRUE(zp::crossFieldMismatch(m.V, m.F, A, B, false, combed));
    ASSERT_TRUE(zp::crossFieldMismatch(m.V, m.F, A, B, true, raw));
    zp::findCrossFieldSingularities(m.V, m.F, combed, fromCombedMismatch, index);
    zp::findCrossFieldSingularities(m.V, m.F, raw, fromRawMismatch, index);
    EXPECT_GT(reference.sum(), 0);
    EXPECT_EQ(fromScrambled, reference);
    EXPECT_EQ(fromCombedMismatch, reference);
    EXPECT_EQ(fromRawMismatch, reference);
    // Combing inside the mismatch clears most edges; the scrambled field as given has many jumps.
    EXPECT_LT((combed.array() != 0).count() * 4, (raw.array() != 0).count());
}

} // namespace
