// Appending matrix meshes: vertices and values follow the first mesh's, face indices are offset by the
// vertices the first mesh had, and an empty side changes nothing.
#include "geometry/AppendMesh.h"

#include <gtest/gtest.h>

TEST(AppendMesh, SecondMeshFollowsWithOffsetIndicesAndValues)
{
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    Eigen::VectorXd values(3);
    values << 0.1, 0.2, 0.3;
    Eigen::MatrixXd V2(4, 3);
    V2 << 5, 5, 5, 6, 5, 5, 6, 6, 5, 5, 6, 5;
    Eigen::MatrixXi F2(2, 3);
    F2 << 0, 1, 2, 0, 2, 3;
    Eigen::VectorXd values2(4);
    values2 << 1, 2, 3, 4;

    zp::appendMesh(V, values, F, V2, values2, F2);
    ASSERT_EQ(V.rows(), 7);
    ASSERT_EQ(F.rows(), 3);
    ASSERT_EQ(values.size(), 7);
    EXPECT_EQ(V.row(3), V2.row(0));
    EXPECT_EQ(V.row(6), V2.row(3));
    EXPECT_EQ(F.row(0), Eigen::RowVector3i(0, 1, 2));
    EXPECT_EQ(F.row(1), Eigen::RowVector3i(3, 4, 5));
    EXPECT_EQ(F.row(2), Eigen::RowVector3i(3, 5, 6));
    EXPECT_DOUBLE_EQ(values(2), 0.3);
    EXPECT_DOUBLE_EQ(values(6), 4.0);
}

TEST(AppendMesh, EmptySidesAreHarmless)
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd V2(3, 3);
    V2.setOnes();
    Eigen::MatrixXi F2(1, 3);
    F2 << 2, 1, 0;
    zp::appendMesh(V, F, V2, F2);
    EXPECT_EQ(V, V2);
    EXPECT_EQ(F, F2);
    zp::appendMesh(V, F, Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3));
    EXPECT_EQ(V.rows(), 3);
    EXPECT_EQ(F, F2);
}
