// Normals, areas, barycentres, edge lengths, face bases, rotations, averaging and the gradient operator.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "geometry/Gradient.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks per-face and per-vertex quantities against values worked out by hand or by a second
// formula. The small fixtures have exact answers, while the noisy spheres test identities that
// must hold on any triangle, such as a right-handed basis. Results come as one row per face or
// vertex, except the gradient operator's product, which stacks all x parts, then all y, then all
// z. Calls with mismatched sizes must return false and log an error, so the log capture is created
// before them.
constexpr double kPi = 3.14159265358979323846;

// Vertex 0 is shared by a large triangle in the z = 0 plane (right angle at 0, twice its area 100)
// and a small one in the x = 0 plane (45 degrees at 0, twice its area 1).
zptest::Mesh twoPlanesFan()
{
    // The cross products at vertex 0 are (0, 0, 100) for the large face and (1, 0, 0) for the
    // small one, so each face feeds its own axis and the ratio of z to x shows the weight used.
    zptest::Mesh m;
    m.V.resize(5, 3);
    m.V << 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 1, 0, 0, 1, 1;
    m.F.resize(2, 3);
    m.F << 0, 1, 2, 0, 3, 4;
    return m;
}

TEST(Normals, VertexNormalFollowsTheChosenWeighting)
{
    struct Case {
        zp::NormalWeighting weighting;
        Eigen::RowVector3d expected;
    };
    // Before scaling to unit length, equal weights give (1, 0, 1), doubled areas 1 and 100 give
    // (1, 0, 100), and angles of 45 and 90 degrees give (1, 0, 2).
    const Case cases[] = {
        {zp::NormalWeighting::Uniform, Eigen::RowVector3d(1, 0, 1).normalized()},
        {zp::NormalWeighting::Area, Eigen::RowVector3d(1, 0, 100).normalized()},
        {zp::NormalWeighting::Angle, Eigen::RowVector3d(1, 0, 2).normalized()},
    };
    const zptest::Mesh m = twoPlanesFan();
    for (const Case& c : cases) {
        Eigen::MatrixXd N;
        ASSERT_TRUE(zp::perVertexNormals(m.V, m.F, N, c.weighting));
        EXPECT_LT((N.row(0) - c.expected).norm(), 1e-12) << static_cast<int>(c.weighting);
    }
    // The default is area weighting.
    Eigen::MatrixXd byDefault, byArea;
    zp::perVertexNormals(m.V, m.F, byDefault);
    zp::perVertexNormals(m.V, m.F, byArea, zp::NormalWeighting::Area);
    EXPECT_TRUE(byDefault.isApprox(byArea));
}

TEST(Normals, SphereNormalsPointOutwardAndDegenerateFacesGiveZero)
{
    const zptest::Mesh m = zptest::geodesicSphere(2.0, 8);
    Eigen::MatrixXd NF, NV;
    ASSERT_TRUE(zp::perFaceNormals(m.V, m.F, NF));
    ASSERT_TRUE(zp::perVertexNormals(m.V, m.F, NV));
    // The sphere is centred on the origin, so a vertex's own direction is the true normal; the
    // computed one may differ by less than one degree.
    for (Eigen::Index v = 0; v < m.V.rows(); ++v)
        EXPECT_GT(NV.row(v).dot(m.V.row(v).normalized()), std::cos(1.0 * kPi / 180)) << v;
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        EXPECT_NEAR(NF.row(f).norm(), 1.0, 1e-12);
        EXPECT_GT(NF.row(f).dot(m.V.row(m.F(f, 0))), 0.0);
    }

    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0; // face 0 collinear
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 0, 1, 3;
    ASSERT_TRUE(zp::perFaceNormals(V, F, NF));
    // The collinear face has a zero cross product, which has no direction. It must come out as
    // exactly zero instead of NaN, and the call still succeeds.
    EXPECT_EQ(NF.row(0), Eigen::RowVector3d::Zero());
    EXPECT_EQ(NF.row(1), Eigen::RowVector3d(0, 0, 1));
}

TEST(MeshMeasures, AreasBarycentresAndMeanEdgeLength)
{
    struct Case {
        Eigen::MatrixXd V;
        double expected;
    };
    Eigen::MatrixXi tri(1, 3);
    tri << 0, 1, 2;
    Eigen::MatrixXd V3(3, 3), ccw(3, 2), cw(3, 2);
    V3 << 0, 0, 5, 3, 0, 5, 0, 4, 5;
    ccw << 0, 0, 3, 0, 0, 4;
    cw << 0, 0, 0, 4, 3, 0;
    // The values on a triangle say nothing about change across its plane, so the part of a along
    // the unit normal is taken away before comparing. Tetrahedra span all three directions and see
    // the whole of a.
    const Case cases[] = {{V3, 12.0}, {ccw, 12.0}, {cw, -12.0}};
    for (const Case& c : cases) {
        // The right triangle has legs 3 and 4, so twice its area is 12. In 3D the result is
        // positive; with two columns the sign tells the turn, and the clockwise corners give -12.
        Eigen::VectorXd dblA;
        ASSERT_TRUE(zp::doubleArea(c.V, tri, dblA));
        EXPECT_DOUBLE_EQ(dblA(0), c.expected);
    }

    // Unit square as two triangles: four sides and one diagonal, each edge counted once.
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 0, 2, 3;
    // The diagonal belongs to both triangles but counts once. Averaging over all six triangle
    // sides would give (4 + 2 sqrt(2)) / 6 instead.
    EXPECT_DOUBLE_EQ(zp::averageEdgeLength(V, F), (4.0 + std::sqrt(2.0)) / 5.0);
    Eigen::MatrixXd BC;
    ASSERT_TRUE(zp::barycenters(V, F, BC));
    EXPECT_TRUE(BC.row(1).isApprox(Eigen::RowVector3d(1.0 / 3, 2.0 / 3, 0)));
}

TEST(MeshMeasures, LocalBasisIsRightHandedAndRotationTurnsAboutTheNormal)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 6, 0.3);
    Eigen::MatrixXd B1, B2, B3, N;
    ASSERT_TRUE(zp::localBasis(m.V, m.F, B1, B2, B3));
    zp::perFaceNormals(m.V, m.F, N);
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        const Eigen::RowVector3d b1 = B1.row(f), b2 = B2.row(f), b3 = B3.row(f);
        EXPECT_LT((b3 - N.row(f)).norm(), 1e-12);
        // The first axis runs along the edge from corner 0 to corner 1. With the third axis fixed
        // as the normal, the cross product below leaves just one choice for the second.
        EXPECT_LT((b1 - (m.V.row(m.F(f, 1)) - m.V.row(m.F(f, 0))).normalized()).norm(), 1e-12);
        EXPECT_LT((b1.cross(b2) - b3).norm(), 1e-12);
    }
    // A tangent field X rotated by a turns about the normal: cos(a) X + sin(a) (n x X).
    Eigen::MatrixXd X = 0.5 * B1 + 2.0 * B2;
    // A quarter turn takes 0.5 b1 + 2 b2 to -2 b1 + 0.5 b2. The negative angle pins down the
    // direction of turning, and the full turn must give the field back.
    for (double angle : {kPi / 2, kPi, -kPi / 2, 2 * kPi, 0.3}) {
        Eigen::MatrixXd R;
        ASSERT_TRUE(zp::rotateVectors(X, angle, B1, B2, R));
        for (Eigen::Index f = 0; f < X.rows(); ++f) {
            const Eigen::RowVector3d x = X.row(f), n = B3.row(f);
            const Eigen::RowVector3d expected = std::cos(angle) * x + std::sin(angle) * n.cross(x);
            EXPECT_LT((R.row(f) - expected).norm(), 1e-12) << angle;
        }
    }
    zptest::LogCapture log;
    Eigen::MatrixXd R;
    // This call passes a vector of angles instead of a single one, and its three entries do not
    // match the number of rows in X.
    EXPECT_FALSE(zp::rotateVectors(X, Eigen::VectorXd::Zero(3), B1, B2, R));
    EXPECT_TRUE(log.contains("Error: rotateVectors"));
}

TEST(MeshMeasures, AverageOntoVerticesTakesThePlainMeanOfIncidentFaces)
{
    Eigen::MatrixXd V = Eigen::MatrixXd::Zero(5, 3);
    V.row(1) << 1, 0, 0;
    V.row(2) << 0, 1, 0;
    V.row(3) << 1, 1, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 1, 3, 2; // vertex 4 is unused
    Eigen::MatrixXd S(2, 2);
    S << 1, 10, 3, 30;
    Eigen::MatrixXd SV;
    ASSERT_TRUE(zp::averageOntoVertices(V, F, S, SV));
    Eigen::MatrixXd expected(5, 2);
    // Vertex 0 touches face 0 only and takes (1, 10); vertices 1 and 2 touch both faces and take
    // ((1 + 3) / 2, (10 + 30) / 2) = (2, 20). The unused vertex 4 gets zeros, not a division by
    // zero.
    expected << 1, 10, 2, 20, 2, 20, 3, 30, 0, 0;
    EXPECT_TRUE(SV.isApprox(expected));
    zptest::LogCapture log;
    EXPECT_FALSE(zp::averageOntoVertices(V, F, S.topRows(1), SV));
    EXPECT_TRUE(log.contains("Error: averageOntoVertices"));
}

// Cube [0,1]^3 split into six tetrahedra around its main diagonal.
zptest::Mesh cubeTets()
{
    zptest::Mesh m;
    m.V.resize(8, 3);
    // The bits of i are the coordinates: vertex 5 is binary 101, so it lies at (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        m.V.row(i) << (i & 1), (i >> 1) & 1, (i >> 2) & 1;
    m.F.resize(6, 4);
    // Every tetrahedron holds corners 0 and 7, the ends of the diagonal, and two neighbours from
    // the ring 1, 3, 2, 6, 4, 5. All six are listed with positive orientation and volume 1/6.
    m.F << 0, 1, 3, 7, 0, 3, 2, 7, 0, 2, 6, 7, 0, 6, 4, 7, 0, 4, 5, 7, 0, 5, 1, 7;
    return m;
}

TEST(Gradient, LinearFunctionsHaveExactGradients)
{
    const Eigen::RowVector3d a(0.3, -1.2, 2.0);
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        bool inPlane; // triangles see only the part of the gradient in their plane
    };
    const Case cases[] = {{"triangles", zptest::noisySphere(1.0, 5, 0.3), true}, {"tetrahedra", cubeTets(), false}};
    for (const Case& c : cases) {
        Eigen::SparseMatrix<double> G;
        ASSERT_TRUE(zp::gradientOperator(c.mesh.V, c.mesh.F, G)) << c.name;
        const Eigen::Index n = c.mesh.F.rows();
        ASSERT_EQ(G.rows(), 3 * n);
        const Eigen::VectorXd s = c.mesh.V * a.transpose();
        const Eigen::VectorXd g = G * s;
        Eigen::MatrixXd N;
        if (c.inPlane)
            zp::perFaceNormals(c.mesh.V, c.mesh.F, N);
        for (Eigen::Index f = 0; f < n; ++f) {
            Eigen::RowVector3d expected = a;
            if (c.inPlane)
                expected -= a.dot(N.row(f)) * N.row(f);
            // For the six tetrahedra, the gradient of element 2 is read from entries 2, 8 and 14
            // of the stacked vector.
            EXPECT_LT((Eigen::RowVector3d(g(f), g(n + f), g(2 * n + f)) - expected).norm(), 1e-9) << c.name << f;
        }
    }
}

TEST(Gradient, SingleTriangleGradientAndRowsAgreeWithTheOperator)
{
    const zptest::Mesh m = zptest::noisySphere(1.0, 3, 0.3);
    Eigen::SparseMatrix<double> G;
    ASSERT_TRUE(zp::gradientOperator(m.V, m.F, G));
    // This function is not linear, but both routes see only its corner values and interpolate
    // linearly between them, so they must still agree.
    const Eigen::VectorXd s = m.V.col(0).array().square() + m.V.col(1).array() * 3.0;
    const Eigen::MatrixXd rows = zp::gradientRows(G * s, m.F.rows());
    ASSERT_EQ(rows.rows(), m.F.rows());
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        Eigen::Vector3d p[3];
        double u[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = m.V.row(m.F(f, k)).transpose();
            u[k] = s(m.F(f, k));
        }
        EXPECT_LT((zp::triangleGradient(p, u).transpose() - rows.row(f)).norm(), 1e-9) << f;
    }
    // A triangle without area has gradient 0, and a stacked vector of the wrong length gives zero rows.
    const Eigen::Vector3d line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const double u[3] = {0, 1, 5};
    EXPECT_EQ(zp::triangleGradient(line, u), Eigen::Vector3d::Zero());
    // Two faces need 3 * 2 = 6 stacked values; seven do not fit, and the result keeps the
    // requested two rows.
    EXPECT_EQ(zp::gradientRows(Eigen::VectorXd::Ones(7), 2), Eigen::MatrixXd::Zero(2, 3));
}

TEST(Gradient, RejectsElementsThatAreNeitherTrianglesNorTetrahedra)
{
    zptest::LogCapture log;
    Eigen::MatrixXd V = Eigen::MatrixXd::Random(6, 3);
    Eigen::SparseMatrix<double> G;
    // All indices are 0 and so valid rows of V; what is refused is the corner count, 2 here and 5
    // below.
    EXPECT_FALSE(zp::gradientOperator(V, Eigen::MatrixXi::Zero(2, 2), G));
    EXPECT_FALSE(zp::gradientOperator(V, Eigen::MatrixXi::Zero(2, 5), G));
    EXPECT_TRUE(log.contains("Error: gradientOperator"));
}

} // namespace
