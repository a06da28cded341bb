// Sanitising: the clean closed mesh passes untouched, each fault is repaired and reported, and the manifold
// and orientation kernels behind it on small fixtures.
#include "geometry/MeshSanitize.h"

#include "common/ZpGeneratedMeshes.h"
#include "geometry/Adjacency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace zp;

namespace {

// Pairs the returned flag with the log lines of one call, so a test can check both what was
// decided and what was reported. The repaired mesh itself comes back through the V and F
// references.
struct SanitizeRun
{
    bool result;
    std::vector<std::string> lines;
};

SanitizeRun sanitize(Eigen::MatrixXd& V, Eigen::MatrixXi& F)
{
    SanitizeRun run;
    ZpProgress progress;
    // The callback holds a reference to run, so run must outlive progress. It does, being declared
    // first: locals are destroyed in reverse order.
    progress.log = [&](const std::string& line) { run.lines.push_back(line); };
    run.result = sanitizeMesh(V, F, progress);
    return run;
}

// Compares whole lines for equality, so the count inside a message must match too. Position and
// repeats in the log don't matter.
bool has(const SanitizeRun& run, const std::string& line)
{
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

// Every undirected edge is run once each way: a closed, consistently oriented surface.
bool consistentlyOriented(const Eigen::MatrixXi& F)
{
    // Three directed edges per face: (0, 1, 2) gives 0-1, 1-2 and 2-0.
    std::vector<std::pair<int, int>> directed;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            directed.emplace_back(F(f, k), F(f, (k + 1) % 3));
    // Both binary_search and adjacent_find below rely on this order. A border edge has no reverse
    // partner, so an open mesh returns false.
    std::sort(directed.begin(), directed.end());
    for (const auto& e : directed)
        if (!std::binary_search(directed.begin(), directed.end(), std::make_pair(e.second, e.first)))
            return false;
    // Two equal directed edges mean that two faces run the same edge the same way, as with a
    // flipped neighbour or a doubled triangle.
    return std::adjacent_find(directed.begin(), directed.end()) == directed.end();
}

} // namespace

TEST(MeshSanitize, CleanClosedMeshPassesUnchanged)
{
    const testmesh::Mesh m = testmesh::icosphere(2);
    // The generated mesh keeps one vertex or triangle per column, while the sanitiser works on
    // rows, hence the transposes.
    Eigen::MatrixXd V = m.V.transpose().cast<double>();
    Eigen::MatrixXi F = m.F.transpose().cast<int>();
    // A deep copy taken before the call, because F is edited in place.
    const Eigen::MatrixXi F0 = F;
    const SanitizeRun run = sanitize(V, F);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(F, F0);
    // The whole log is compared in order, so adding, rewording or moving a message in the
    // sanitiser breaks this test. The counts are read after the run, which is fine here as nothing
    // is removed.
    const std::vector<std::string> expected = {"Sanitize mesh...",
                                               "Vertices " + std::to_string(V.rows()),
                                               "Triangles " + std::to_string(F.rows()),
                                               "Remove unreferenced vertices...",
                                               "Removed 0 unreferenced vertices",
                                               "Remove duplicated triangles...",
                                               "Removed 0 duplicated triangles",
                                               "Mesh is edge manifold.",
                                               "Mesh is vertex manifold.",
                                               "Found 0 flipped faces",
                                               "Done"};
    EXPECT_EQ(run.lines, expected);
}

TEST(MeshSanitize, FaultsAreRepairedAndReported)
{
    const testmesh::Mesh m = testmesh::icosphere(1);
    const Eigen::MatrixXd sphereV = m.V.transpose().cast<double>();
    const Eigen::MatrixXi sphereF = m.F.transpose().cast<int>();

    // An unreferenced vertex in front: every face index moves down by one.
    {
        Eigen::MatrixXd V(sphereV.rows() + 1, 3);
        V.row(0) << 9, 9, 9;
        V.bottomRows(sphereV.rows()) = sphereV;
        Eigen::MatrixXi F = sphereF.array() + 1;
        const SanitizeRun run = sanitize(V, F);
        // False means that the input had a fault, not that the repair failed: V and F are checked
        // to be mended just below.
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(has(run, "Removed 1 unreferenced vertices"));
        EXPECT_EQ(V, sphereV);
        EXPECT_EQ(F, sphereF);
    }
    // One triangle listed twice the same way round: one copy stays.
    {
        Eigen::MatrixXd V = sphereV;
        Eigen::MatrixXi F(sphereF.rows() + 1, 3);
        // The comma initialiser stacks the whole face matrix and then row 4 again as the last row.
        F << sphereF, sphereF.row(4);
        const SanitizeRun run = sanitize(V, F);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(has(run, "Removed 1 duplicated triangles"));
        // Only the count and the winding are checked, which leaves open which of the two copies is
        // dropped.
        EXPECT_EQ(F.rows(), sphereF.rows());
        EXPECT_TRUE(consistentlyOriented(F));
    }
    // One triangle flipped: it is turned back, the others keep their winding.
    {
        Eigen::MatrixXd V = sphereV;
        Eigen::MatrixXi F = sphereF;
        // Swapping two corners turns (a, b, c) into (a, c, b): the same triangle with the opposite
        // winding.
        std::swap(F(7, 1), F(7, 2));
        const SanitizeRun run = sanitize(V, F);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(has(run, "Found 1 flipped faces"));
        EXPECT_TRUE(consistentlyOriented(F));
        // Turning every other face round instead would also be consistent; comparing row 0 rules
        // that out.
        EXPECT_EQ(F.row(0), sphereF.row(0));
    }
    // A face naming a missing vertex is refused, not read.
    {
        Eigen::MatrixXd V = sphereV;
        Eigen::MatrixXi F = sphereF;
        // The row count is one past the last valid index, the smallest index that is out of range
        // at the top.
        F(3, 2) = (int)V.rows();
        const SanitizeRun run = sanitize(V, F);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(F(3, 2), V.rows());
    }
}

TEST(MeshSanitize, ManifoldTestsAndOrientationOnFixtures)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<int, 3>> faces;
        bool edgeManifold;
        bool vertexManifold;
    };
    // The two properties are independent. In the second row edge 0-1 has three faces, yet the
    // faces at each vertex still hang together through shared edges. In the third row no edge is
    // shared, so vertex 0 joins two separate fans. Open borders are allowed in both tests.
    const std::vector<Case> cases = {
        {"two triangles", {{0, 1, 2}, {2, 1, 3}}, true, true},
        {"three triangles on one edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, false, true},
        {"two fans touching at a vertex", {{0, 1, 2}, {0, 3, 4}}, true, false},
        {"closed fan around a vertex", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXi F((int)c.faces.size(), 3);
        for (size_t f = 0; f < c.faces.size(); ++f)
            for (int k = 0; k < 3; ++k)
                F((int)f, k) = c.faces[f][k];
        EXPECT_EQ(isEdgeManifold(F), c.edgeManifold);
        EXPECT_EQ(isVertexManifold(F), c.vertexManifold);
    }
    // Two patches, each with a wrongly wound triangle; each keeps its lowest triangle's winding.
    Eigen::MatrixXi F(4, 3);
    // Triangles 0 and 1 both run edge 1-2 from 1 to 2, so triangle 1 must become (1, 3, 2).
    // Triangles 2 and 3 run edge 10-12 in opposite directions and stay as given.
    F << 0, 1, 2, 1, 2, 3, 10, 11, 12, 10, 12, 13;
    Eigen::MatrixXi oriented;
    Eigen::VectorXi patch;
    ASSERT_TRUE(bfsOrient(F, oriented, patch));
    Eigen::MatrixXi expected(4, 3);
    expected << 0, 1, 2, 1, 3, 2, 10, 11, 12, 10, 12, 13;
    EXPECT_EQ(oriented, expected);
    // One label per triangle, numbered from 0 in the order in which the patches first appear.
    EXPECT_EQ(patch, Eigen::Vector4i(0, 0, 1, 1));
}
