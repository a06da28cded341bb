// Value-vector, neighbourhood, tag and statistics functions on small fixtures, including the inputs that
// would otherwise give NaN or false minima.
#include "geometry/MatrixFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zp;

namespace {

Eigen::VectorXd vec(std::vector<double> values)
{
    return Eigen::Map<Eigen::VectorXd>(values.data(), (Eigen::Index)values.size());
}

Eigen::MatrixXi twoTriangles()
{
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 0, 2, 3;
    return F;
}

} // namespace

TEST(MatrixFunctions, ValueVectors)
{
    struct Case
    {
        const char* name;
        Eigen::VectorXd input;
        Eigen::VectorXd expected;
        bool reRange; // onto [-1, 1]
    };
    const std::vector<Case> cases = {
        {"unitize", vec({2, 4, 6}), vec({0, 0.5, 1}), false},
        {"unitize a constant vector", vec({5, 5}), vec({0, 0}), false},
        {"unitize a falling vector", vec({3, 1}), vec({1, 0}), false},
        {"re-range", vec({0, 10}), vec({-1, 1}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::VectorXd v = c.input;
        if (c.reRange)
            reRangeVectorXd(-1, 1, v);
        else
            unitizeVectorXd(v);
        EXPECT_TRUE(v.isApprox(c.expected) || (v - c.expected).norm() < 1e-15) << v.transpose();
    }

    Eigen::VectorXd SF;
    Eigen::MatrixXi one(1, 3);
    one << 0, 1, 2;
    averageOntoFaces(one, vec({3, 6, 9}), SF);
    ASSERT_EQ(SF.size(), 1);
    EXPECT_DOUBLE_EQ(SF[0], 6.0);

    // Vertex 4 is in no face: it averages to 0, not NaN.
    Eigen::VectorXd out;
    averageOverNeighbours(vec({0, 1, 2, 3, 7}), twoTriangles(), out);
    ASSERT_EQ(out.size(), 5);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 1.0);
    EXPECT_DOUBLE_EQ(out[2], (0 + 1 + 0 + 3) / 4.0);
    EXPECT_DOUBLE_EQ(out[3], 1.0);
    EXPECT_EQ(out[4], 0.0);
}

TEST(MatrixFunctions, RowsBecomeUnitAndZeroRowsStayZero)
{
    Eigen::MatrixXd X(3, 3);
    X << 3, 0, 4, 0, 0, 0, 0, -2, 0;
    normalizeRowsOrZero(X);
    Eigen::MatrixXd expected(3, 3);
    expected << 0.6, 0, 0.8, 0, 0, 0, 0, -1, 0;
    EXPECT_TRUE(X.allFinite());
    EXPECT_TRUE(X.isApprox(expected));
}

TEST(MatrixFunctions, AdjacencyAndTags)
{
    std::vector<std::vector<int>> A;
    adjacencyList(twoTriangles(), A);
    const std::vector<std::vector<int>> expected = {{1, 2, 3}, {0, 2}, {0, 1, 3}, {0, 2}};
    EXPECT_EQ(A, expected);
    adjacencyList(Eigen::MatrixXi(0, 3), A);
    EXPECT_TRUE(A.empty());

    // A strip of four triangles 0-1-2-3 (each sharing an edge with the next).
    Eigen::MatrixXi strip(4, 3);
    strip << 0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5;
    struct Case
    {
        const char* name;
        std::vector<int> tags;
        int passes;
        std::vector<int> expected;
        int given;
    };
    const std::vector<Case> cases = {
        {"no passes tags only the untagged", {5, -1, 8, 8}, 0, {5, 9, 8, 8}, 1},
        // Pass: face 0 (key) marks face 1; face 1 was marked, so it spreads nothing; face 2 and 3 are 8.
        {"one pass untags the neighbour of the key", {5, 8, 8, 8}, 1, {5, 9, 8, 8}, 1},
        // The key face re-marks its neighbour before the neighbour is visited, so it never spreads further.
        {"a key face in front keeps its neighbour from spreading", {5, 8, 8, 8}, 3, {5, 9, 8, 8}, 1},
        // Visited before the key face, the untagged neighbour spreads one face further each pass.
        {"an untagged region spreads in later passes", {8, 8, 8, 5}, 3, {9, 9, 9, 5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::VectorXi tags = Eigen::Map<const Eigen::VectorXi>(c.tags.data(), (Eigen::Index)c.tags.size());
        EXPECT_EQ(expandTag(5, 9, strip, tags, c.passes), c.given);
        EXPECT_EQ(std::vector<int>(tags.data(), tags.data() + tags.size()), c.expected);
    }
}

TEST(MatrixFunctions, StatisticsReportTrueMinima)
{
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 1, 3, 2;
    ZpEigenMeshStats s;
    calcStats(V, F.topRows(1), s);
    EXPECT_FLOAT_EQ(s.totalArea, 0.5f);
    // The flat triangle's extents multiply to 0; its real smallest area is 0.5.
    EXPECT_FLOAT_EQ(s.minArea, 0.5f);
    EXPECT_FLOAT_EQ(s.minPerimeter, 2.f + std::sqrt(2.f));
    EXPECT_FLOAT_EQ(s.maxPerimeter, 2.f + std::sqrt(2.f));
    EXPECT_FLOAT_EQ(s.minEdgeLength, 1.f);
    EXPECT_FLOAT_EQ(s.maxEdgeLength, std::sqrt(2.f));
    EXPECT_DOUBLE_EQ(s.bboxMax[0], 1.0);
    EXPECT_DOUBLE_EQ(s.bboxCenter[1], 0.5);
    EXPECT_DOUBLE_EQ(s.bboxSize[2], 0.0);
    // The centroid and extents run over every vertex row, the box over the triangles' corners only.
    EXPECT_DOUBLE_EQ(s.centroid[0], 0.75);
    EXPECT_DOUBLE_EQ(s.extent[0], 2.0);

    calcStats(V, F, s);
    EXPECT_FLOAT_EQ(s.totalArea, 0.5f + 1.5f);
    EXPECT_FLOAT_EQ(s.minArea, 0.5f);
    EXPECT_FLOAT_EQ(s.maxArea, 1.5f);
    EXPECT_FLOAT_EQ(s.meanArea, 1.f);

    ZpEigenMeshStats untouched;
    untouched.totalArea = 42.f;
    calcStats(V, Eigen::MatrixXi(0, 3), untouched);
    EXPECT_EQ(untouched.totalArea, 42.f);
}
