// The PLY reference reader through the whole load: files as other programs write them (ASCII and both
// binary byte orders, any property types, extra properties and elements) and hostile files.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"

#include <QProgressBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Runs the PLY reader through complete loads of generated files, from header parsing to the
// finished reference. Headers are put together from shared fragments, bodies are ASCII text or
// bytes appended with zpPut, and makeReference wraps the written file. Accepted files are compared
// by positions, triangles, colours and grouping; refused ones must log a reason and leave the
// reference empty. The abort test first records the progress values of a normal load and then uses
// one of them to time its interruption.
const QByteArray xyz = "property float x\nproperty float y\nproperty float z\n";
// With this declaration a face starts with its corner count, one byte in binary, followed by that
// many int indices.
const QByteArray faceList = "property list uchar int vertex_indices\n";

// The counts are written as given and not checked against the body. Tests rely on this to declare
// more than they supply: asciiPly(3, 2, ...) with one and a half face lines gives a file that ends
// too early.
QByteArray asciiPly(int vertices, int faces, const QByteArray& body)
{
    return "ply\nformat ascii 1.0\nelement vertex " + QByteArray::number(vertices) + "\n" + xyz + "element face "
           + QByteArray::number(faces) + "\n" + faceList + "end_header\n" + body;
}

// One accepted file with its expected result. Empty colours mean that the reference must have
// none, because zpColours returns an empty vector when hasVertexColors is false.
struct PlyCase
{
    const char* name;
    QByteArray bytes;
    std::vector<float> positions;
    std::vector<ZpTri> triangles;
    std::vector<uint8_t> colours = {};
};

} // namespace

TEST_F(ZpReferenceMeshTest, PlyFilesLoadAsOtherProgramsWriteThem)
{
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Properties are found by name, not by place: in the scanner case the first line starts 1.5 0
    // 2.5 3.5, where 0 is nx, and the position is 1.5, 2.5, 3.5. Floating-point colours are scaled
    // by 255, rounded and clamped: 0.5 gives 127.5 and so 128, 0.2 gives 51, 2 gives 255 and -1
    // gives 0. The marker element declares a million million entries without properties, so a
    // reader must not look for data or loop over them at length.
    const std::vector<PlyCase> cases = {
        {"triangle, quad fanned around its first corner, a face of two corners dropped",
         asciiPly(4, 3, "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n2 0 1\n"), square,
         {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}}},
        {"extra vertex properties, \"vertex_index\" with an int count and uint indices, an element after the faces",
         "ply\nformat ascii 1.0\ncomment scanner output\nobj_info 3 points\nelement vertex 3\nproperty double x\n"
         "property float nx\nproperty double y\nproperty double z\nproperty float ny\nproperty float nz\n"
         "property float s\nproperty float t\nproperty uchar alpha\nproperty float quality\nelement face 1\n"
         "property list int uint vertex_index\nproperty uchar red\nelement edge 1\nproperty int vertex1\n"
         "property int vertex2\nend_header\n"
         "1.5 0 2.5 3.5 0 1 0.1 0.2 255 0.9\n4 0 5 6 0 1 0 0 255 1\n7 0 8 9 1 0 1 1 255 1\n3 0 1 2 128\n0 1\n",
         {1.5f, 2.5f, 3.5f, 4, 5, 6, 7, 8, 9}, {{0, 1, 2}}},
        {"CRLF line ends, a blank line and a face that runs over two lines",
         "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
         "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n0 0 0\r\n1 0 0\r\n\r\n0 1 0\r\n"
         "3 0\r\n1 2\r\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}},
        {"ASCII colours, bytes as written",
         "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz
             + "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n" + faceList
             + "end_header\n0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 1 2 3\n3 0 1 2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, {255, 0, 0, 0, 255, 0, 1, 2, 3}},
        {"floating-point colours run from 0 to 1, a missing channel is 0",
         "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz
             + "property float red\nproperty float green\nelement face 1\n" + faceList
             + "end_header\n0 0 0 1 0.5\n1 0 0 0 2\n0 1 0 -1 0.2\n3 0 1 2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, {255, 128, 0, 0, 255, 0, 0, 51, 0}},
        {"the faces before the vertices",
         "ply\nformat ascii 1.0\nelement face 1\n" + faceList + "element vertex 3\n" + xyz
             + "end_header\n3 2 1 0\n0 0 0\n1 0 0\n0 1 0\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{2, 1, 0}}},
        {"binary little-endian, double positions and colours", zpPlyBinaryLittleEndian(),
         {0, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0, 1, 0}, {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}},
         {0, 100, 255, 10, 100, 254, 20, 100, 253, 30, 100, 252}},
        {"binary big-endian, other property types and an element of lists to skip", zpPlyBinaryBigEndian(),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{2, 1, 0}}},
        {"an element without properties takes no room, whatever its count",
         "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + "element marker 1000000000000\nelement face 1\n" + faceList
             + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}},
    };
    for (const PlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("mesh.ply", c.bytes));
        ASSERT_TRUE(mesh->load());
        // The comparison is exact, with no tolerance, which works because the coordinates used
        // here have exact float values.
        EXPECT_EQ(zpPositions(*mesh), c.positions);
        EXPECT_EQ(zpVertexTriangles(*mesh), c.triangles);
        EXPECT_EQ(zpColours(*mesh), c.colours);
        // All triangles belong to one group named "world", whose list holds the triangle numbers
        // 0, 1, 2 and so on in file order. The size assertions come first because the loop indexes
        // both the group and its list.
        ASSERT_EQ(mesh->groups.size(), 1u);
        EXPECT_EQ(mesh->groups[0]->name, "world");
        ASSERT_EQ(mesh->groups[0]->numTriangles, mesh->numTriangles);
        for (uint32_t k = 0; k < mesh->numTriangles; ++k)
            EXPECT_EQ(mesh->groups[0]->triangles[k], k);
        // The loaded reference is complete: normals, hierarchy, one normal per vertex.
        EXPECT_EQ(mesh->numVertexNormals, mesh->numVertices);
        EXPECT_NE(mesh->bvh, nullptr);
    }
}

TEST_F(ZpReferenceMeshTest, PlyWithZUpSwapsAxesAndReversesWinding)
{
    std::unique_ptr<ZpReferenceMesh> mesh =
        makeReference(writeFile("z.ply", asciiPly(3, 1, "1 2 3\n4 5 6\n7 8 9\n3 0 1 2\n")));
    // Has to be set before load, which applies it to positions and winding together; the expected
    // values match those of the OFF reader for the same mesh.
    mesh->yUp = false;
    ASSERT_TRUE(mesh->load());
    EXPECT_EQ(zpPositions(*mesh), (std::vector<float>{1, 3, 2, 4, 6, 5, 7, 9, 8}));
    EXPECT_EQ(zpVertexTriangles(*mesh), (std::vector<ZpTri>{{2, 1, 0}}));
}

TEST_F(ZpReferenceMeshTest, HostilePlyFilesAreRefusedWithTheirReason)
{
    // Left open without end_header, so that a case can either append a face element or close the
    // header after the vertices.
    const QByteArray binaryHeader = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" + xyz;
    // Three vertices of three floats make 36 bytes. The case that cuts them to 30 bytes keeps two
    // whole vertices of 12 bytes and half of the third.
    QByteArray threeVertices;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        zpPut(threeVertices, v);
    // A well-formed list of three indices whose last one is -1. It checks that the sign survives
    // the binary read and is refused, instead of turning into a large unsigned index.
    QByteArray negativeIndex = binaryHeader + "element face 1\n" + faceList + "end_header\n" + threeVertices;
    zpPut(negativeIndex, uint8_t(3));
    for (int32_t v : {0, 1, -1})
        zpPut(negativeIndex, v);
    // The list claims 4294967295 indices but only one, of four bytes, follows. The expected
    // message is the end of the file, so the length has to be held against the remaining data.
    QByteArray hugeList =
        binaryHeader + "element face 1\nproperty list uint int vertex_indices\nend_header\n" + threeVertices;
    zpPut(hugeList, uint32_t(0xFFFFFFFFu));
    zpPut(hugeList, int32_t(0));
    // The count type is the signed char, so the byte is read as -1 and not as 255; the refusal
    // names the list length.
    QByteArray negativeList =
        binaryHeader + "element face 1\nproperty list char int vertex_indices\nend_header\n" + threeVertices;
    zpPut(negativeList, int8_t(-1));
    // No face element is declared here, yet the coordinate is the expected complaint: vertices are
    // checked before the reader finds that there are no faces.
    QByteArray notFinite = binaryHeader + "end_header\n";
    for (float v : {0.f, 0.f, 0.f, std::numeric_limits<float>::infinity(), 0.f, 0.f, 0.f, 1.f, 0.f})
        zpPut(notFinite, v);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* log;
    };
    // The log texts are fragments, so a message may carry more detail such as the element's name.
    // A vertex count of 4000000000 is refused for its size, while 2000000000 passes that limit and
    // fails for want of data. The face count of 1000000000000 does not fit the int parameter of
    // asciiPly, so it is put into the finished text by replacing "face 0".
    const std::vector<Case> cases = {
        {"not a PLY file", "plyx\nformat ascii 1.0\nend_header\n", "The file does not start with"},
        {"an empty file", "", "The file is empty"},
        {"unknown encoding", "ply\nformat binary_middle_endian 1.0\nend_header\n", "Unknown format"},
        {"a header that never ends", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz, "no end_header line"},
        {"a property of an unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
         "Invalid property line"},
        {"a negative element count", "ply\nformat ascii 1.0\nelement vertex -3\n" + xyz + "end_header\n",
         "Invalid count of element"},
        {"vertices without z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
         "The vertex element has no property"},
        {"no vertices at all", "ply\nformat ascii 1.0\nelement face 0\n" + faceList + "end_header\n",
         "Couldn't allocate enough memory!"},
        {"faces without an index list",
         "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz
             + "element face 1\nproperty int material\nend_header\n0 0 0\n1 0 0\n0 1 0\n1\n",
         "The face element has no list of vertex indices"},
        {"an index past the last vertex", asciiPly(3, 1, "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"),
         "Invalid vertex index in element"},
        {"an index that is not a whole number", asciiPly(3, 1, "0 0 0\n1 0 0\n0 1 0\n3 0 1 1.5\n"),
         "Invalid vertex index in element"},
        {"a negative binary index", negativeIndex, "Invalid vertex index in element"},
        {"a value that is no number", asciiPly(3, 1, "0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n"), "Invalid value in element"},
        {"a coordinate that is not a number", asciiPly(3, 1, "0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n"),
         "Invalid vertex coordinate in element"},
        {"an infinite binary coordinate", notFinite, "Invalid vertex coordinate in element"},
        {"a coordinate beyond the float range", asciiPly(3, 1, "0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n"),
         "Invalid vertex coordinate in element"},
        {"vertices without faces", asciiPly(3, 0, "0 0 0\n1 0 0\n0 1 0\n"), "The mesh has no faces!"},
        {"ASCII faces cut short", asciiPly(3, 2, "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1"), "Unexpected end of the file"},
        {"binary vertices cut short", binaryHeader + "end_header\n" + threeVertices.left(30),
         "Unexpected end of the file"},
        {"a vertex count far beyond the file", "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\n" + xyz
             + "end_header\n" + threeVertices,
         "Unexpected end of the file"},
        {"a vertex count beyond what a reference holds",
         "ply\nformat ascii 1.0\nelement vertex 4000000000\n" + xyz + "end_header\n", "The mesh has too many elements!"},
        {"a list length far beyond the file", hugeList, "Unexpected end of the file"},
        {"a face count far beyond the file", asciiPly(3, 0, "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n").replace("face 0", "face 1000000000000"),
         "Unexpected end of the file in element \"face\""},
        {"a negative list length", negativeList, "Invalid list length in element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("hostile.ply", c.bytes));
        // Most of these files fail partway through, some with vertices or faces already read, so
        // the checks below also cover the clean-up after a partial read.
        EXPECT_FALSE(mesh->load());
        EXPECT_TRUE(logContains(c.log));
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_EQ(mesh->numTriangles, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_EQ(mesh->bvh, nullptr);
    }
}

// Escape released before the read or while the bar shows the faces' share ends the read with an empty
// reference and no alert; the next read goes through.
TEST_F(ZpReferenceMeshTest, EscapeEndsAPlyReadWithAnEmptyReferenceAndNoAlert)
{
    std::unique_ptr<ZpReferenceMesh> mesh =
        makeReference(writeFile("square.ply", asciiPly(4, 2, "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n")));
    // The read shows a value before the vertices and one before the faces, where the load's bar puts them.
    std::vector<int> reading;
    // The connection lasts for one undisturbed load and is then removed, so that the aborted loads
    // do not add to the recorded values.
    const QMetaObject::Connection watch =
        QObject::connect(interface->progressBar, &QProgressBar::valueChanged, interface, [&](int value) {
            // The same bar can show other stages with another text; filtering by the text keeps
            // the values of the reading stage.
            if (interface->progressBar->format() == QLatin1String("Reading reference mesh..."))
                reading.push_back(value);
        });
    EXPECT_TRUE(mesh->load());
    QObject::disconnect(watch);
    // The loop below takes reading[1], so the test has to stop here if the read did not show
    // exactly two values.
    ASSERT_EQ(reading.size(), 2u);
    // Two rounds on the same object: 0 stands for an abort requested before load starts, the
    // second value for one that arrives as the faces are about to be read.
    for (const int at : {0, reading[1]}) {
        SCOPED_TRACE(at);
        bool pressed = false;
        // Queued: the key's release arrives while the bar shows the value, as a person's does.
        const QMetaObject::Connection escape = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                // In the round for 0 this never fires, as the flag is set directly below. In the
                // other round, pressed limits it to a single abort even if the bar shows the value
                // again.
                if (at && !pressed && value == at) {
                    pressed = true;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        if (!at) {
            // What Escape sets while the progress bar shows.
            interface->abortRequested = true;
            pressed = true;
        }
        EXPECT_FALSE(mesh->load());
        // The slot refers to at and pressed, which end with this round, so it must not stay
        // connected. It would also act on later loads.
        QObject::disconnect(escape);
        // In the second round this proves that the load handled events while reading: a queued
        // slot cannot run until they are processed, and nothing else here does so.
        EXPECT_TRUE(pressed);
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_TRUE(dialogs->textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
        // An aborted load must also put the progress back to 0, not leave the bar where the read
        // stopped.
        EXPECT_EQ(interface->progressValue, 0);
    }
    // After two aborted loads the same object reads all four vertices, so neither abort left a
    // flag or partial data behind.
    EXPECT_TRUE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 4u);
}
