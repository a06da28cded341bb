// Unreferenced vertices, duplicate vertices within a tolerance and duplicated faces.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "geometry/MeshCleanup.h"

#include <gtest/gtest.h>

namespace {

// Feeds small index lists and one sphere through three cleanup functions, then compares the new
// meshes and the maps that tie old numbering to new. The tests share no state. Where a function
// returns two maps, one runs from old to new and the other from new to old, and the expectations
// rely on both. Each successful call is asserted first, because the lines after it read its
// outputs.
TEST(MeshCleanup, RemoveUnreferencedKeepsOrderAndRenumbers)
{
    Eigen::MatrixXd V(5, 3);
    for (int i = 0; i < 5; ++i)
        V.row(i) << i, 10 * i, 0;
    Eigen::MatrixXi F(1, 3);
    F << 4, 0, 2;
    Eigen::MatrixXd NV;
    Eigen::MatrixXi NF;
    Eigen::VectorXi I, J;
    ASSERT_TRUE(zp::removeUnreferenced(V, F, NV, NF, I, J));
    EXPECT_EQ(I, (Eigen::VectorXi(5) << 0, -1, 1, -1, 2).finished());
    EXPECT_EQ(J, (Eigen::VectorXi(3) << 0, 2, 4).finished());
    EXPECT_EQ(NF, (Eigen::MatrixXi(1, 3) << 2, 0, 1).finished());
    EXPECT_EQ(NV.row(2), V.row(4));
}

TEST(MeshCleanup, TriangleSoupWeldsBackIntoTheMesh)
{
    const zptest::Mesh m = zptest::geodesicSphere(1.0, 4);
    // Every face with its own three vertices, in reverse face order so that nothing lines up.
    Eigen::MatrixXd soupV(m.F.size(), 3);
    Eigen::MatrixXi soupF(m.F.rows(), 3);
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            // With n faces, face 0 owns the last three rows and face n - 1 owns rows 0 to 2, so
            // every row is filled exactly once.
            const Eigen::Index row = (m.F.rows() - 1 - f) * 3 + k;
            soupV.row(row) = m.V.row(m.F(f, k));
            soupF(f, k) = static_cast<int>(row);
        }
    Eigen::MatrixXd SV;
    Eigen::MatrixXi SF;
    Eigen::VectorXi SVI, SVJ;
    ASSERT_TRUE(zp::removeDuplicateVertices(soupV, soupF, 1e-9, SV, SVI, SVJ, SF));
    EXPECT_EQ(SV.rows(), m.V.rows());
    // Positions are compared, not indices, since the welded numbering follows the soup's order.
    // Exact equality holds because the merged corners were identical copies.
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SV.row(SF(f, k)), m.V.row(m.F(f, k)));
    for (Eigen::Index i = 0; i < SVJ.size(); ++i) {
        EXPECT_EQ(SVI(SVJ(i)), i);
        if (i > 0)
            EXPECT_LT(SVJ(i - 1), SVJ(i)); // kept vertices keep their order
    }
}

TEST(MeshCleanup, DuplicateToleranceIsInclusiveAndJoinsTheLowestKeptVertex)
{
    struct Case {
        const char* name;
        double offset;    // distance of vertex 1 from vertex 0
        double scale;     // all coordinates are multiplied by this
        double epsilon;
        int keptVertices; // of vertices 0, 1 and a far vertex 2
    };
    // 1.5 - 1 is exactly 0.5 in binary, so the second case really sits on the limit.
    const Case cases[] = {
        {"apart", 0.5, 1.0, 0.4, 3},
        {"at tolerance", 0.5, 1.0, 0.5, 2},
        {"identical, zero tolerance", 0.0, 1.0, 0.0, 2},
        {"identical, machine tolerance, large coordinates", 0.0, 1e12, 2.2204e-15, 2},
        {"near, machine tolerance", 1e-9, 1.0, 2.2204e-15, 3},
    };
    for (const Case& c : cases) {
        Eigen::MatrixXd V(3, 3);
        V << 1, 1, 1, 1 + c.offset, 1, 1, 5, 5, 5;
        V *= c.scale;
        Eigen::MatrixXi F(1, 3);
        F << 0, 1, 2;
        Eigen::MatrixXd SV;
        Eigen::MatrixXi SF;
        Eigen::VectorXi SVI, SVJ;
        ASSERT_TRUE(zp::removeDuplicateVertices(V, F, c.epsilon, SV, SVI, SVJ, SF)) << c.name;
        EXPECT_EQ(SV.rows(), c.keptVertices) << c.name;
        EXPECT_EQ(SVI(0), 0) << c.name;
        // Corner 1 of the face follows its vertex: to 0 when the two were joined, otherwise it
        // stays 1.
        EXPECT_EQ(SF(0, 1), c.keptVertices == 2 ? 0 : 1) << c.name;
    }
    zptest::LogCapture log;
    Eigen::MatrixXd SV;
    Eigen::MatrixXi SF;
    Eigen::VectorXi SVI, SVJ;
    EXPECT_FALSE(zp::removeDuplicateVertices(Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXi::Zero(1, 3), -1.0, SV,
                                             SVI, SVJ, SF));
    EXPECT_TRUE(log.contains("Error: removeDuplicateVertices"));
}

TEST(MeshCleanup, DuplicatedFacesCancelByOrientation)
{
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> faces;
        std::vector<int> kept; // indices into faces
    };
    // (1, 2, 0) is a rotation of (0, 1, 2) and has the same orientation; (2, 1, 0) is the reverse.
    // In the last case two faces stand against one, and the first of the majority, face 1,
    // survives.
    const Case cases[] = {
        {"single", {{0, 1, 2}, {1, 2, 3}}, {0, 1}},
        {"same orientation twice", {{0, 1, 2}, {1, 2, 0}, {1, 2, 3}}, {0, 2}},
        {"opposite pair cancels", {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}}, {2}},
        {"two against one keeps the majority", {{0, 2, 1}, {0, 1, 2}, {2, 0, 1}}, {1}},
    };
    for (const Case& c : cases) {
        Eigen::MatrixXi F(static_cast<Eigen::Index>(c.faces.size()), 3);
        for (size_t i = 0; i < c.faces.size(); ++i)
            F.row(static_cast<Eigen::Index>(i)) << c.faces[i][0], c.faces[i][1], c.faces[i][2];
        Eigen::MatrixXi F2;
        Eigen::VectorXi J;
        ASSERT_TRUE(zp::resolveDuplicatedFaces(F, F2, J)) << c.name;
        ASSERT_EQ(J.size(), static_cast<Eigen::Index>(c.kept.size())) << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(J(i), c.kept[i]) << c.name;
            EXPECT_EQ(F2.row(i), F.row(c.kept[i])) << c.name;
        }
    }
}

} // namespace
