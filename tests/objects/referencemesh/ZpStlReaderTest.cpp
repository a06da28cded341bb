// The STL reference reader through the whole load: ASCII as other programs write it, binary files whose
// header starts with "solid", the merging and order of equal corners, hostile files, and Escape.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpStlReader.h"

#include <QProgressBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Facet = std::array<float, 9>;

// Two facets sharing the edge (1,0,0)-(0,1,0).
const std::vector<Facet> twoFacets = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}};
// Sorted by x, then y, then z.
const std::vector<float> twoFacetVertices = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
// The corners index the sorted list above, where 0 is (0,0,0), 1 is (0,1,0), 2 is (1,0,0) and 3 is
// (1,1,0). The first facet names (0,0,0), (1,0,0), (0,1,0) and so becomes {0, 2, 1}; the second
// becomes {2, 3, 1}. Six corners merge into four vertices, and each triangle keeps the corner
// order of its facet.
const std::vector<ZpTri> twoFacetTriangles = {{0, 2, 1}, {2, 3, 1}};

// The same two facets as text, so one pair of expected arrays serves both encodings.
const QByteArray asciiTwoFacets = "solid part\n"
                                  "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n"
                                  "      vertex 0 1 0\n    endloop\n  endfacet\n"
                                  "  facet normal 0 0 1\n    outer loop\n      vertex 1 0 0\n      vertex 1 1 0\n"
                                  "      vertex 0 1 0\n    endloop\n  endfacet\nendsolid part\n";

// One readable file and the exact mesh it must give. The positions are flat, three floats per
// vertex in sorted order, and the triangles follow the order of the facets that were kept.
struct StlCase
{
    const char* name;
    QByteArray bytes;
    std::vector<float> positions;
    std::vector<ZpTri> triangles;
};

} // namespace

TEST_F(ZpReferenceMeshTest, StlFilesLoadAsOtherProgramsWriteThem)
{
    // In the last-bit case the second facet's corner is the next float after 1, so it sorts behind
    // (1,0,0) and becomes vertex 3, while its -0 corner falls on vertex 0: {0, 3, 1}. In the case
    // after it the facets arrive in falling order, so (5,5,5) comes first in the file but is
    // vertex 5.
    const std::vector<StlCase> cases = {
        {"ASCII with facet normals", asciiTwoFacets, twoFacetVertices, twoFacetTriangles},
        {"ASCII with tabs, CRLF, a capitalised header and numbers in other notations",
         "SOLID Exported\r\nfacet normal 0 0 1\r\n\touter loop\r\n\t\tvertex\t0.0e0 0 0\r\n\t\tvertex +1 0 0\r\n"
         "\t\tvertex 0 1.000 0\r\n\tendloop\r\nendfacet\r\nfacet normal 0 0 1\r\nouter   loop\r\nvertex 1 0 0\r\n"
         "vertex 1 1 0\r\nvertex 0 1e0 0\r\nendloop\r\nendfacet\r\nendsolid\r\n",
         twoFacetVertices, twoFacetTriangles},
        {"a loop of four corners is dropped, a loop without a facet line kept",
         "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\n"
         "outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendsolid\n",
         {0, 0, 0, 0, 1, 0, 1, 0, 0}, {{0, 2, 1}}},
        {"binary", zpBinaryStl(twoFacets), twoFacetVertices, twoFacetTriangles},
        {"binary whose header starts with \"solid\", with colour attribute words",
         zpBinaryStl(twoFacets, "solid exported by a CAD program", -1, 0x7c1f), twoFacetVertices, twoFacetTriangles},
        {"0 and -0 are one vertex, corners a last bit apart are two",
         zpBinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {-0.f, 0, 0, std::nextafter(1.f, 2.f), 0, 0, 0, 1, 0}}),
         {0, 0, 0, 0, 1, 0, 1, 0, 0, std::nextafter(1.f, 2.f), 0, 0}, {{0, 2, 1}, {0, 3, 1}}},
        {"the vertices come out sorted whatever the facet order",
         zpBinaryStl({{5, 5, 5, 4, 4, 4, 3, 3, 3}, {2, 2, 2, 1, 1, 1, 0, 0, 0}}),
         {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}, {{5, 4, 3}, {2, 1, 0}}},
    };
    for (const StlCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("mesh.stl", c.bytes));
        ASSERT_TRUE(mesh->load());
        EXPECT_EQ(zpPositions(*mesh), c.positions);
        EXPECT_EQ(zpVertexTriangles(*mesh), c.triangles);
        ASSERT_EQ(mesh->groups.size(), 1u);
        // One group must cover the whole mesh, also when a facet was dropped on the way.
        EXPECT_EQ(mesh->groups[0]->numTriangles, mesh->numTriangles);
        EXPECT_FALSE(mesh->hasVertexColors);
        EXPECT_FALSE(logContains("EOF!!!!!!"));
    }
}

TEST_F(ZpReferenceMeshTest, StlWithZUpSwapsAxesAndReversesWinding)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("z.stl", zpBinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}})));
    // The axis choice has to be set before load(), because the conversion happens as part of it.
    mesh->yUp = false;
    ASSERT_TRUE(mesh->load());
    // Sorted after the read: (0,0,0), (1,0,0) and (0,1,0) stored as (0,0,1).
    EXPECT_EQ(zpPositions(*mesh), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0}));
    // The facet (0,0,0), (1,0,0), (0,1,0) comes out with its last corner first: (0,1,0), stored as
    // (0,0,1), then (1,0,0), then (0,0,0). Comparing corner positions instead of indices keeps
    // this check independent of the vertex order.
    EXPECT_EQ(zpCornerPositions(*mesh), (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(ZpReferenceMeshTest, HostileStlFilesAreRefusedWithTheirReason)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two facets are written under a count of three, so the reader runs out of data in the third.
    QByteArray tooFew = zpBinaryStl(twoFacets, "binary", 3);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"a facet count larger than the facets", tooFew, "EOF!!!!!!"},
        {"a facet count far beyond the file", zpBinaryStl(twoFacets, "binary", 0xFFFFFFFFll), "Couldn't load binary STL"},
        {"shorter than a binary header", QByteArray("binary", 6), "Couldn't read STL triangle count!"},
        {"no facets", zpBinaryStl({}), "The file has no vertices!"},
        {"a coordinate that is not a number", zpBinaryStl({{0, 0, 0, nan, 0, 0, 0, 1, 0}}),
         "Invalid vertex coordinate in facet 0"},
        {"an ASCII coordinate beyond the float range",
         "solid\nouter loop\nvertex 0 0 0\nvertex 1e39 0 0\nvertex 0 1 0\nendloop\n", "Invalid vertex coordinate in line 3"},
        {"an ASCII vertex line of two numbers", "solid\nouter loop\nvertex 0 0 0\nvertex 1 0\nvertex 0 1 0\nendloop\n",
         "Couldn't load ASCII STL"},
        {"ASCII keywords in capitals", "solid\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\nENDLOOP\n",
         "The file has no vertices!"},
        {"a binary file with a \"solid\" header and a wrong size reads as ASCII",
         zpBinaryStl(twoFacets, "solid", 3), "The file has no vertices!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("hostile.stl", c.bytes));
        EXPECT_FALSE(mesh->load());
        EXPECT_TRUE(logContains(c.log));
        // A refused load must leave the reference empty throughout: no count, no vertex array, no
        // group and no search tree that could still point at a half-read mesh.
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_EQ(mesh->bvh, nullptr);
    }
}

// Through its hooks the reader reports a growing share and stops at the first poll that asks, in either
// encoding; polled to the end it reads what it reads without them.
TEST_F(ZpReferenceMeshTest, StlReaderReportsItsShareAndStopsWhenAsked)
{
    for (const QByteArray& bytes : {zpBinaryStl(twoFacets), asciiTwoFacets}) {
        const QString path = writeFile("polled.stl", bytes);
        Eigen::MatrixXf plainVertices, vertices, normals;
        Eigen::MatrixXi plainTriangles, triangles;
        // The read without status and hooks is the yardstick for the polled one further down.
        ASSERT_TRUE(zpReadSTL(path, plainVertices, plainTriangles, normals));
        // The stopped read comes first and the full one reuses its matrices, so whatever the
        // stopped read left in them must be replaced.
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(stop);
            std::vector<float> shares;
            zp::ZpProgress progress;
            progress.report = [&](const std::string&, float share) { shares.push_back(share); };
            progress.abortCheck = [&] { return stop; };
            ZpStlReadStatus status;
            EXPECT_EQ(zpReadSTL(path, vertices, triangles, normals, &status, &progress), !stop);
            ASSERT_FALSE(shares.empty());
            // Strictly greater: reporting the same share twice in a row fails too.
            for (size_t i = 1; i < shares.size(); ++i)
                EXPECT_GT(shares[i], shares[i - 1]);
            if (stop) {
                EXPECT_EQ(status.error, ZpStlError::Aborted);
                // One share and no more shows that the reader obeyed the very first poll and
                // reported nothing after it.
                EXPECT_EQ(shares.size(), 1u);
            } else {
                EXPECT_EQ(vertices, plainVertices);
                EXPECT_EQ(triangles, plainTriangles);
            }
        }
    }
}

// A file merged in several sorted pieces, as a large one is: every position once, in x, y, z order,
// and each triangle's corners where its facet had them; a stop during the merging still ends the read.
TEST_F(ZpReferenceMeshTest, StlWithManyCornersMergesThemInOrder)
{
    const int n = 160; // 51,200 facets, 153,600 corners
    std::vector<Facet> facets;
    // Equal (i, j) give bit-identical floats, so neighbouring quads share their corners exactly.
    // Different (i, j) differ in x or z, so no two grid points merge.
    auto at = [n](int i, int j) {
        const float x = float(i) / n, z = float(j) / n;
        return std::array<float, 3>{x, std::sin(7.f * x) * std::cos(5.f * z), z};
    };
    // Rows run from the highest z down and x changes fastest, while the result is sorted by x
    // first, so the file order can't pass for the sorted order.
    for (int j = n - 1; j >= 0; --j)
        for (int i = 0; i < n; ++i) {
            const auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            facets.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
            facets.push_back({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
        }
    const QString path = writeFile("many.stl", zpBinaryStl(facets));
    // Pieces of a sixth of the corners, as a large file has them; put back at the end.
    struct Pieces
    {
        // The destructor restores the global piece size even when an ASSERT leaves the test early;
        // otherwise later tests in the same process would run with the small one. The old value is
        // taken as the object is made, so the object has to exist before the assignment below.
        uint32_t kept = zpStlCornersPerBucket;
        ~Pieces() { zpStlCornersPerBucket = kept; }
    } pieces;
    // 153,600 corners / 25,600 make six pieces.
    zpStlCornersPerBucket = 25600;
    Eigen::MatrixXf vertices, normals;
    Eigen::MatrixXi triangles;
    ASSERT_TRUE(zpReadSTL(path, vertices, triangles, normals));
    // 161 x 161 = 25,921 grid points remain of the 153,600 corners. A position left double where
    // two pieces meet would raise the count.
    ASSERT_EQ(vertices.rows(), (n + 1) * (n + 1));
    ASSERT_EQ(triangles.rows(), Eigen::Index(facets.size()));
    for (Eigen::Index v = 1; v < vertices.rows(); ++v) {
        const std::array<float, 3> p{vertices(v - 1, 0), vertices(v - 1, 1), vertices(v - 1, 2)};
        const std::array<float, 3> q{vertices(v, 0), vertices(v, 1), vertices(v, 2)};
        // Arrays compare element by element, so this is the x, y, z order; being strict, it also
        // rules out duplicates.
        ASSERT_LT(p, q) << "vertex " << v;
    }
    // Compared exactly, since merging may renumber corners but must not move them.
    for (size_t t = 0; t < facets.size(); ++t)
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                ASSERT_EQ(vertices(triangles(Eigen::Index(t), k), a), facets[t][size_t(3 * k + a)]) << "facet " << t;

    // Stopped at the first poll after the parsing: inside the merging.
    std::vector<float> shares;
    zp::ZpProgress progress;
    progress.report = [&](const std::string&, float share) { shares.push_back(share); };
    // The poll answers no while one share has been reported and yes from the second on, so the
    // parsing gets through and the stop falls into the next stage.
    progress.abortCheck = [&] { return shares.size() >= 2; };
    ZpStlReadStatus status;
    EXPECT_FALSE(zpReadSTL(path, vertices, triangles, normals, &status, &progress));
    EXPECT_EQ(status.error, ZpStlError::Aborted);
    ASSERT_EQ(shares.size(), 2u);
    // Parsing ends at one half of the bar, and the merging's first report lies between there and
    // 0.9.
    EXPECT_EQ(shares[0], 0.5f);
    EXPECT_GT(shares[1], 0.5f);
    EXPECT_LT(shares[1], 0.9f);
}

// Escape released before the read or while the bar shows the parsing's share ends the read with an empty
// reference, a log line and no alert; the next read goes through.
TEST_F(ZpReferenceMeshTest, EscapeEndsAnStlReadWithAnEmptyReferenceAndNoAlert)
{
    // One object goes through both stopped reads and the full one, so a stop must leave it fit to
    // load again.
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("square.stl", zpBinaryStl(twoFacets)));
    for (const bool beforeTheRead : {true, false}) {
        SCOPED_TRACE(beforeTheRead);
        loadStoppedByEscape(*mesh, beforeTheRead);
    }
    EXPECT_TRUE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 4u);
}
