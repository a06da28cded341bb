// The OFF reference reader through the whole load: the header variants, comments and blank lines, colour
// values after positions and indices, faces over several lines, and hostile files.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"

#include <gtest/gtest.h>

namespace {

// Runs the OFF reader through complete loads: a test writes its text to a file, wraps it with
// makeReference, sets any option, calls load and then inspects the arrays or the log. Accepted
// texts are compared value by value, refused ones by a log message and by the empty state of the
// reference. The square's four vertices are shared as text and as the flat array expected back, so
// the two constants must be changed together. Options and the abort flag have to be set before
// load, since the outcome is decided during that call.
const QByteArray squareVertices = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// One accepted text with its expected result. Positions are flat x, y, z triples in vertex order,
// triangles hold vertex indices, and a null log means that no message is looked for.
struct OffCase
{
    const char* name;
    QByteArray text;
    std::vector<float> positions;
    std::vector<ZpTri> triangles;
    const char* log = nullptr;
};

} // namespace

TEST_F(ZpReferenceMeshTest, OffFilesLoadAsOtherProgramsWriteThem)
{
    // Polygons are fanned around their first corner, so "4 0 1 2 3" gives {0, 1, 2} and {0, 2, 3}.
    // In the first case three faces also give three triangles, but by another sum: one from the
    // triangle, two from the quad and none from the face of two corners. The edge count has no
    // effect on the result: it may be 0, 5 or absent.
    const std::vector<OffCase> cases = {
        {"triangle and quad, a face of two corners dropped", "OFF\n4 3 0\n" + squareVertices + "3 0 1 2\n4 0 1 2 3\n2 0 1\n",
         square, {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}}},
        {"normals after the positions", "NOFF\n3 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, "File has normals"},
        {"vertex colours are not read", "COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, "File has vertex colors"},
        {"4OFF reads as OFF", "4OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}},
        {"comments and blank lines before the counts, among the vertices and among the faces",
         "OFF\n# made by hand\n\n  # indented\n4 2 5\n# first vertex\n0 0 0\n1 0 0\n\n1 1 0\n0 1 0\n# faces\n3 0 1 2\n\n"
         "# last\n3 0 2 3\n",
         square, {{0, 1, 2}, {0, 2, 3}}},
        {"face colours after the indices", "OFF\n4 2 0\n" + squareVertices + "3 0 1 2 255 0 0\n3 0 2 3 0.5 0.5 0.5 1\n",
         square, {{0, 1, 2}, {0, 2, 3}}},
        {"CRLF line ends and tabs", "OFF\r\n4 1 0\r\n0\t0\t0\r\n1 0 0\r\n1 1 0\r\n0 1 0\r\n4\t0 1 2 3\r\n", square,
         {{0, 1, 2}, {0, 2, 3}}},
        {"the counts on the header line", "OFF 4 1 0\n" + squareVertices + "4 0 1 2 3\n", square, {{0, 1, 2}, {0, 2, 3}}},
        {"no edge count", "OFF\n4 1\n" + squareVertices + "3 3 2 1\n", square, {{3, 2, 1}}},
        {"a face that runs over several lines", "OFF\n4 2 0\n" + squareVertices + "3 0 1 2\n4 0\n1 2\n3\n", square,
         {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}}},
    };
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("mesh.off", c.text));
        ASSERT_TRUE(mesh->load());
        EXPECT_EQ(zpPositions(*mesh), c.positions);
        EXPECT_EQ(zpVertexTriangles(*mesh), c.triangles);
        // Holds for the COFF case too, where the colours are passed over and reported in the log.
        EXPECT_FALSE(mesh->hasVertexColors);
        // The assertion guards the access to groups[0] below; that one group must account for all
        // triangles.
        ASSERT_EQ(mesh->groups.size(), 1u);
        EXPECT_EQ(mesh->groups[0]->numTriangles, mesh->numTriangles);
        if (c.log)
            EXPECT_TRUE(logContains(c.log));
    }
}

TEST_F(ZpReferenceMeshTest, OffWithZUpSwapsAxesAndReversesWinding)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("z.off", "OFF\n3 1 0\n1 2 3\n4 5 6\n7 8 9\n3 0 1 2\n"));
    // Must come before load, because the swap is part of the read. The vertex 1 2 3 becomes 1 3 2.
    // Exchanging two axes mirrors the mesh, so {0, 1, 2} has to become {2, 1, 0} for the faces to
    // keep their outward side.
    mesh->yUp = false;
    ASSERT_TRUE(mesh->load());
    EXPECT_EQ(zpPositions(*mesh), (std::vector<float>{1, 3, 2, 4, 6, 5, 7, 9, 8}));
    EXPECT_EQ(zpVertexTriangles(*mesh), (std::vector<ZpTri>{{2, 1, 0}}));
}

TEST_F(ZpReferenceMeshTest, HostileOffFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        const char* log;
    };
    // Vertex and face numbers in the messages start at 0, so the second vertex line is "vertex 1".
    // The two large counts take different paths: 3000000000 is refused for its size, while
    // 2000000000 passes that check and fails because the file holds a single vertex. 1e39 would
    // fit a double but exceeds the float limit of about 3.4e38.
    const std::vector<Case> cases = {
        {"an empty file", "", "Invalid file header! (couldn't read it)"},
        {"no OFF in the header", "PLY\n3 1 0\n", "Invalid file header! (no OFF)"},
        {"the file ends before the counts", "OFF\n# nothing else\n", "Invalid file header! (no vertex and face counts)"},
        {"counts that are no numbers", "OFF\nthree one zero\n", "Invalid file header! (no vertex and face counts)"},
        {"a negative count", "OFF\n-3 1 0\n", "Invalid file header! (no vertex and face counts)"},
        {"no vertices", "OFF\n0 0 0\n", "Couldn't allocate enough memory!"},
        {"counts beyond what a reference holds", "OFF\n3000000000 1 0\n", "The mesh has too many elements!"},
        {"a vertex count far beyond the file", "OFF\n2000000000 1 0\n0 0 0\n", "FAILED"},
        {"the file ends among the vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n", "FAILED"},
        {"a vertex line of two numbers", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n", "Couldn't read vertex 1"},
        {"a coordinate that is not a number", "OFF\n3 1 0\n0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n",
         "Invalid vertex coordinate in vertex 1"},
        {"an infinite coordinate", "OFF\n3 1 0\n0 0 0\n1e99 0 0\n0 1 0\n3 0 1 2\n", "Invalid vertex coordinate in vertex 1"},
        {"a coordinate beyond the float range", "OFF\n3 1 0\n0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n",
         "Invalid vertex coordinate in vertex 1"},
        {"vertices without faces", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "The mesh has no faces!"},
        {"an index past the last vertex", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 3\n",
         "Invalid vertex index in face 1"},
        {"a negative index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "Invalid vertex index in face 0"},
        {"a negative corner count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2\n", "Invalid corner count in face 0"},
        {"a corner count far beyond the file", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2000000000 0 1 2\n",
         "Couldn't read face 0"},
        {"the file ends among the faces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "Couldn't read face 1"},
        {"a face that is no number", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\nthree 0 1 2\n", "Couldn't read face 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("hostile.off", c.text));
        EXPECT_FALSE(mesh->load());
        EXPECT_TRUE(logContains(c.log));
        // Several cases fail after vertices have been read, so these checks prove that a failed
        // load also discards what it had already stored.
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_EQ(mesh->bvh, nullptr);
    }
}

TEST_F(ZpReferenceMeshTest, EscapeEndsAnOffReadWithAnEmptyReferenceAndNoAlert)
{
    // The text is valid, so the abort flag is the one reason for the first load to fail, and the
    // same object can load it afterwards.
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("big.off", "OFF\n4 2 0\n" + squareVertices + "3 0 1 2\n3 0 2 3\n"));
    // What Escape sets while the progress bar shows.
    interface->abortRequested = true;
    EXPECT_FALSE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 0u);
    EXPECT_TRUE(dialogs->textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
    // The flag was taken: the next read goes through.
    EXPECT_TRUE(mesh->load());
}
