// The stand-alone remesher: its logged mesh check (unreferenced vertices, duplicated triangles, edges of
// more than two triangles, pinched vertices, orientation), its guarded setters, and a triangle remesh.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRemesher.h"

#include "support/ZpWindowFixture.h"

#include <array>
#include <cmath>
#include <memory>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds the application window because the remesher takes the interface pointer it logs through.
// SetUp drains the log last, so a later newLogLines() returns only what the test itself caused.
class RemesherTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        newLogLines();
    }
    // A remesher holding the given vertices and triangles.
    std::unique_ptr<ZpRemesher> make(const std::vector<std::array<float, 3>>& points,
                                     const std::vector<std::array<unsigned, 3>>& tris)
    {
        // The element counts are fixed here and the setters only fill slots, so the sizes have to
        // come from the same lists that the two loops walk.
        auto r = std::make_unique<ZpRemesher>(unsigned(points.size()), unsigned(tris.size()), interface);
        for (size_t i = 0; i < points.size(); ++i)
            r->setVertex(unsigned(i), points[i][0], points[i][1], points[i][2]);
        for (size_t i = 0; i < tris.size(); ++i)
            r->setTriangle(unsigned(i), tris[i][0], tris[i][1], tris[i][2]);
        return r;
    }
    // Counts lines, not occurrences: contains() adds 0 or 1, so a line that holds the text twice
    // still counts once.
    static int count(const QStringList& lines, const QString& text)
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.contains(text);
        return n;
    }
};

// An octahedron: closed, manifold, consistently oriented (outward).
std::vector<std::array<float, 3>> octahedronPoints()
{
    return {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
}
// Corners run counter-clockwise seen from outside. For {0, 2, 4} the corners are (1,0,0), (0,1,0),
// (0,0,1) and the edge cross product is (1,1,1), which points away from the centre. Neighbours
// therefore run along their shared edge in opposite directions, and the flip test relies on that.
std::vector<std::array<unsigned, 3>> octahedronTriangles()
{
    return {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
}

} // namespace

TEST_F(RemesherTest, ACleanMeshPassesTheCheckUnchanged)
{
    auto r = make(octahedronPoints(), octahedronTriangles());
    EXPECT_EQ(r->getNumVertices(), 6u);
    EXPECT_EQ(r->getNumTriangles(), 8u);
    // Copies, not references, so that the comparison after check() is against the state before it.
    const zp::MatrixXf vertices = r->vertices;
    const zp::MatrixXu triangles = r->triangles;
    // The check alone leaves a clean mesh as it was, corner for corner.
    r->check();
    // The sizes are asserted first because Eigen's == needs matrices of equal shape. Each column
    // is one vertex or one triangle.
    ASSERT_EQ(r->vertices.cols(), vertices.cols());
    ASSERT_EQ(r->triangles.cols(), triangles.cols());
    EXPECT_TRUE(r->vertices == vertices);
    EXPECT_TRUE(r->triangles == triangles);
    // Drops the lines of the direct check() call. The messages looked for below can then come only
    // from the check that remesh() runs when its fourth argument is true.
    newLogLines();
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    r->remesh(200, 0.0, 0, true, V, F);
    const QStringList lines = newLogLines();
    const QString log = lines.join('\n');
    for (const char* line : {"Remesher check mesh...", "Vertices 6", "Triangles 8", "Removed 0 unreferenced vertices",
                             "Removed 0 duplicated triangles", "Mesh is edge manifold.", "Mesh is vertex manifold.",
                             "Found 0 flipped faces", "Remesh..."})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_TRUE(r->edgeManifold);
    EXPECT_TRUE(r->vertexManifold);
    // The check's log comes before the remesh's.
    EXPECT_LT(log.indexOf("Found 0 flipped faces"), log.indexOf("Remesh..."));

    // About 200 triangles on the unit octahedron, rows of x, y, z and of three indices.
    ASSERT_EQ(V.cols(), 3);
    ASSERT_EQ(F.cols(), 3);
    EXPECT_GT(F.rows(), 120);
    EXPECT_LT(F.rows(), 300);
    EXPECT_GE(F.minCoeff(), 0);
    EXPECT_LT(F.maxCoeff(), V.rows());
    // The held mesh went to the run.
    EXPECT_EQ(r->getNumVertices(), 0u);
}

TEST_F(RemesherTest, WithoutTheCheckNothingIsLoggedBeforeTheRemesh)
{
    auto r = make(octahedronPoints(), octahedronTriangles());
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    // With the fourth argument false the check is skipped, so "Remesh..." has to be the very first
    // line since SetUp drained the log.
    r->remesh(100, 0.0, 2, false, V, F);
    const QStringList lines = newLogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains("Remesh..."));
    EXPECT_EQ(count(lines, "Remesher check mesh..."), 0);
    EXPECT_GT(F.rows(), 0);
}

TEST_F(RemesherTest, TheCheckReportsWhatItFinds)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<float, 3>> points;
        std::vector<std::array<unsigned, 3>> triangles;
        // Texts that must each appear in at least one log line; other lines are allowed.
        std::vector<const char*> lines;
        bool edgeManifold;
        bool vertexManifold;
    };
    // Four triangles on the edge 0-1 (a fan of fins), reported twice.
    const std::vector<std::array<float, 3>> fins = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    // Two triangles touching at vertex 0 only.
    const std::vector<std::array<float, 3>> bowtie = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
    std::vector<std::array<float, 3>> withLoose = octahedronPoints();
    // This becomes vertex 6, which no octahedron triangle uses.
    withLoose.push_back({5, 5, 5});
    std::vector<std::array<unsigned, 3>> withCopy = octahedronTriangles();
    // Repeats triangle 0 corner for corner. With the copy in place edge 0-2 would have three
    // triangles, so the expected edgeManifold of true holds only if duplicates are removed before
    // edges are judged.
    withCopy.push_back({0, 2, 4});
    // The two flags are independent: the fins fail on an edge while their vertices pass, and the
    // bowtie fails at a vertex while its edges pass. Open edges with a single triangle do not
    // count as non-manifold in either.
    const Case cases[] = {
        {"edge of four triangles", fins, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 1, 5}},
         {"Mesh is not edge manifold!", "Non manifold edge between 0 and 1"}, false, true},
        {"pinched vertex", bowtie, {{0, 1, 2}, {0, 3, 4}}, {"Mesh is not vertex manifold!", "Non manifold vertex 0"}, true,
         false},
        {"unreferenced vertex", withLoose, octahedronTriangles(), {"Removed 1 unreferenced vertices"}, true, true},
        {"duplicated triangle", octahedronPoints(), withCopy, {"Removed 1 duplicated triangles"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = make(c.points, c.triangles);
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        r->remesh(50, 0.0, 0, true, V, F);
        const QStringList lines = newLogLines();
        for (const char* line : c.lines)
            EXPECT_GE(count(lines, line), 1) << line;
        EXPECT_EQ(r->edgeManifold, c.edgeManifold);
        EXPECT_EQ(r->vertexManifold, c.vertexManifold);
        // One bad edge gives exactly two lines, although four triangles meet on it.
        if (!c.edgeManifold) {
            EXPECT_EQ(count(lines, "Non manifold edge between"), 2);
        }
    }
}

TEST_F(RemesherTest, AFlippedTriangleIsTurnedBack)
{
    std::vector<std::array<unsigned, 3>> tris = octahedronTriangles();
    // Turns {0, 3, 5} into {0, 5, 3}. It now runs 5 to 3, the same way as its neighbour {3, 1, 5},
    // so it is the one face out of step with the other seven.
    std::swap(tris[7][1], tris[7][2]);
    auto r = make(octahedronPoints(), tris);
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    r->remesh(50, 0.0, 0, true, V, F);
    EXPECT_EQ(count(newLogLines(), "Found 1 flipped faces"), 1);
}

TEST_F(RemesherTest, SettersIgnoreIndicesOutOfRange)
{
    ZpRemesher r(3, 1, interface);
    r.setVertex(0, 1.f, 2.f, 3.f);
    // Index 3 is one past the last of three vertices. This call, triangle index 1 and corner index
    // 7 below are the three refusals counted at the end.
    r.setVertex(3, 9.f, 9.f, 9.f);
    r.setTriangle(0, 0, 1, 2);
    r.setTriangle(1, 0, 1, 2);
    // The slot is valid but corner 7 names no vertex. The whole call has to be refused, which is
    // why corner 2 of triangle 0 still reads 2 afterwards.
    r.setTriangle(0, 0, 1, 7);
    EXPECT_EQ(r.getNumVertices(), 3u);
    EXPECT_EQ(r.getNumTriangles(), 1u);
    EXPECT_EQ(r.vertices(0, 0), 1.f);
    EXPECT_EQ(r.triangles(2, 0), 2u);
    EXPECT_EQ(count(newLogLines(), "out of range"), 3);
}
