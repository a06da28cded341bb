// Long-edge subdivision: the documented small cases, and on a coarse closed mesh the properties every
// caller relies on (no long edge left, old vertices unchanged, area kept, edge links still right, and the
// same result whatever the threading and layout).
#include "dedge/ZpEdgeSubdivision.h"

#include "common/ZpGeneratedMeshes.h"
#include "dedge/ZpDEdge.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

using namespace zp;

namespace {

struct Result
{
    MatrixXu F;
    MatrixXf V;
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
};

Result run(const MatrixXu& F, const MatrixXf& V, float maxLength, bool serial)
{
    Result r{F, V, {}, {}, {}, {}};
    EXPECT_TRUE(build_dedge(r.F, r.V, r.V2E, r.E2E, r.boundary, r.nonManifold));
    EXPECT_TRUE(subdivide(r.F, r.V, r.V2E, r.E2E, r.boundary, r.nonManifold, maxLength, serial));
    return r;
}

double area(const MatrixXu& F, const MatrixXf& V)
{
    double sum = 0;
    for (Eigen::Index f = 0; f < F.cols(); ++f)
    {
        const Eigen::Vector3f a = V.col(F(0, f)), b = V.col(F(1, f)), c = V.col(F(2, f));
        sum += 0.5 * (b - a).cross(c - a).norm();
    }
    return sum;
}

float longestEdge(const MatrixXu& F, const MatrixXf& V)
{
    float longest = 0;
    for (Eigen::Index f = 0; f < F.cols(); ++f)
        for (int k = 0; k < 3; ++k)
            longest = std::max(longest, (V.col(F((k + 1) % 3, f)) - V.col(F(k, f))).norm());
    return longest;
}

} // namespace

TEST(EdgeSubdivision, DocumentedCases)
{
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3f> positions;
        std::vector<std::array<uint32_t, 3>> faces;
        float maxLength;
        int faceCount;
        int vertexCount;
        Eigen::Vector3f newVertex; // checked when vertices were added
    };
    // Shared edge 0-1 of length 2, other edges 1.5.
    const float h = std::sqrt(1.5f * 1.5f - 1.f);
    const std::vector<Case> cases = {
        {"interior split of a shared edge", {{-1, 0, 0}, {1, 0, 0}, {0, h, 0}, {0, -h, 0}}, {{0, 1, 2}, {1, 0, 3}}, 1.9f,
         4, 5, {0, 0, 0}},
        {"boundary split of a single triangle", {{0, 0, 0}, {3, 0, 0}, {1.5f, 1, 0}}, {{0, 1, 2}}, 2.f, 2, 4,
         {1.5f, 0, 0}},
        {"nothing longer than the limit", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 5.f, 1, 3, {0, 0, 0}},
        // Edge 0-1 lies on three triangles: its ends are non-manifold and the scan leaves it.
        {"edge at a non-manifold vertex", {{0, 0, 0}, {4, 0, 0}, {2, 1, 0}, {2, -1, 0}, {2, 0, 1}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 3.5f, 3, 5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixXf V(3, (Eigen::Index)c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i)
            V.col((Eigen::Index)i) = c.positions[i];
        MatrixXu F(3, (Eigen::Index)c.faces.size());
        for (size_t f = 0; f < c.faces.size(); ++f)
            for (int k = 0; k < 3; ++k)
                F(k, (Eigen::Index)f) = c.faces[f][k];
        const Result r = run(F, V, c.maxLength, true);
        EXPECT_EQ(r.F.cols(), c.faceCount);
        ASSERT_EQ(r.V.cols(), c.vertexCount);
        EXPECT_TRUE(r.V.leftCols(V.cols()).isApprox(V));
        if (r.V.cols() > V.cols())
            EXPECT_TRUE(r.V.col(V.cols()).isApprox(c.newVertex, 1e-6f)) << r.V.col(V.cols()).transpose();
        EXPECT_NEAR(area(r.F, r.V), area(F, V), 1e-5);
    }
}

TEST(EdgeSubdivision, RefinesClosedMeshConsistently)
{
    const testmesh::Mesh mesh = testmesh::torus(1.f, 0.4f, 12, 6);
    const float maxLength = 0.13f;
    const Result serial = run(mesh.F, mesh.V, maxLength, true);
    const Result parallel = run(mesh.F, mesh.V, maxLength, false);

    EXPECT_GT(serial.F.cols(), mesh.F.cols() * 4);
    EXPECT_LE(longestEdge(serial.F, serial.V), maxLength);
    EXPECT_TRUE(serial.V.leftCols(mesh.V.cols()).isApprox(mesh.V));
    EXPECT_NEAR(area(serial.F, serial.V), area(mesh.F, mesh.V), 1e-4);
    EXPECT_EQ(serial.F, parallel.F);
    EXPECT_EQ(serial.V, parallel.V);

    // The links kept up during the splits are those a fresh build finds.
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    ASSERT_TRUE(build_dedge(serial.F, serial.V, V2E, E2E, boundary, nonManifold));
    EXPECT_EQ(serial.E2E, E2E);
    EXPECT_FALSE(serial.boundary.any());
    for (Eigen::Index v = 0; v < serial.V2E.size(); ++v)
        EXPECT_EQ(serial.F(serial.V2E[v] % 3, serial.V2E[v] / 3), v);

    // The matrix mesh's layout (rows, doubles) gives the same mesh.
    Eigen::MatrixXi rows = mesh.F.transpose().cast<int>();
    Eigen::MatrixXd positions = mesh.V.transpose().cast<double>();
    VectorXu vertexEdge, oppositeEdge;
    ASSERT_TRUE(buildDEdgeRows(rows, (size_t)positions.rows(), vertexEdge, oppositeEdge, boundary, nonManifold));
    ASSERT_TRUE(subdivideLongEdgesRows(rows, positions, vertexEdge, oppositeEdge, boundary, nonManifold, maxLength, false));
    EXPECT_EQ(rows.transpose().cast<uint32_t>(), serial.F);
    EXPECT_TRUE(positions.transpose().cast<float>().isApprox(serial.V));
}

TEST(EdgeSubdivision, DegenerateAndFoldedTrianglesCannotMakeItRunAway)
{
    // Soups of triangles over few vertices: repeated corners, folded pairs and edges on many triangles.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        MatrixXf V(3, 31);
        for (Eigen::Index i = 0; i < V.size(); ++i)
            V.data()[i] = (float)(rng() % 2001) / 1000.f - 1.f;
        MatrixXu F(3, 56);
        for (Eigen::Index i = 0; i < F.size(); ++i)
            F.data()[i] = rng() % 31;
        VectorXu V2E, E2E;
        VectorXb boundary, nonManifold;
        ASSERT_TRUE(build_dedge(F, V, V2E, E2E, boundary, nonManifold));
        // Each poll stands for 65536 splits; a sound run needs a few thousand in all.
        int polls = 0;
        ZpProgress progress;
        progress.abortCheck = [&] { return ++polls > 4; };
        EXPECT_TRUE(subdivide(F, V, V2E, E2E, boundary, nonManifold, 0.15f, true, progress));
        EXPECT_LT(F.cols(), 30000);
    }
}
