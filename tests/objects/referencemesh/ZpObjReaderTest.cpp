// The OBJ reference reader through the whole load: one small file per reader rule, files as other
// programs write them, and hostile files that must be refused cleanly.
#include "ZpReferenceMeshFixture.h"

#include "objects/referencemesh/ZpObjParser.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

using Tri = std::array<uint32_t, 3>;

// Loads OBJ text through the reference mesh and compares the resulting arrays with expected
// values, then tests the parser's own functions directly. Most tests write a small text to a file,
// load it and look at the mesh, the log and the recorded alerts; the helpers here flatten the mesh
// into vectors that compare and print easily. OBJ counts from 1, whereas the expected triangles
// count from 0. Reader rules, limits and refusals each have their own tests, and the last two
// cover number parsing and the joining of separately parsed pieces.
std::vector<Tri> vertexTriangles(const ZpReferenceMesh& mesh)
{
    std::vector<Tri> out;
    for (uint32_t i = 0; i < mesh.numTriangles; ++i)
        out.push_back({mesh.triangles[i].v[0], mesh.triangles[i].v[1], mesh.triangles[i].v[2]});
    return out;
}

// Corners without a texture coordinate show up as index 0, so {0, 0, 0} can mean either none or
// the first coordinate three times.
std::vector<Tri> texTriangles(const ZpReferenceMesh& mesh)
{
    std::vector<Tri> out;
    for (uint32_t i = 0; i < mesh.numTriangles; ++i)
        out.push_back({mesh.triangles[i].t[0], mesh.triangles[i].t[1], mesh.triangles[i].t[2]});
    return out;
}

// "name:triangle count" per group, in group order.
QStringList groupSummary(const ZpReferenceMesh& mesh)
{
    QStringList out;
    for (const ZpReferenceMeshGroup* g : mesh.groups)
        out << g->name + ":" + QString::number(g->numTriangles);
    return out;
}

const QByteArray square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// The texture fields have defaults so that cases without texture coordinates can leave them out;
// texTriangles is compared only when texCoords is not 0.
struct ReadCase
{
    const char* name;
    QByteArray text;
    uint32_t vertices;
    std::vector<Tri> triangles;
    QStringList groups;
    uint32_t texCoords = 0;
    std::vector<Tri> texTriangles = {};
};

} // namespace

TEST_F(ZpReferenceMeshTest, ObjFilesLoadByTheReaderRules)
{
    // Polygons become fans: corners 1 2 3 5 4 are 0 1 2 4 3 from 0, giving {0, 1, 2}, {0, 2, 4}
    // and {0, 4, 3}. A negative index is added to the number of vertices read so far: -3 after six
    // vertices is 3, but after only three it is 0. The group "world" exists in every mesh and
    // comes first, even with no triangles.
    const std::vector<ReadCase> cases = {
        {"quad", square + "f 1 2 3 4\n", 4, {{0, 1, 2}, {0, 2, 3}}, {"world:2"}},
        {"pentagon fans around its first corner", square + "v 0.5 2 0\nf 1 2 3 5 4\n", 5,
         {{0, 1, 2}, {0, 2, 4}, {0, 4, 3}}, {"world:3"}},
        {"vertex/texture/normal", square + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n", 4, {{0, 1, 2}},
         {"world:1"}, 3, {{0, 1, 2}}},
        {"vertex//normal", square + "vn 0 0 1\nf 1//1 2//1 3//1\n", 4, {{0, 1, 2}}, {"world:1"}},
        {"vertex/texture", square + "vt 0 0\nvt 1 0\nvt 1 1\nf 3/1 2/2 1/3\n", 4, {{2, 1, 0}}, {"world:1"}, 3,
         {{0, 1, 2}}},
        {"relative indices", square + "f -4 -3 -2\n", 4, {{0, 1, 2}}, {"world:1"}},
        {"relative indices count back from the face, not from the end of the file",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf -3 -2 -1\nf 1 2 -1\n", 6,
         {{0, 1, 2}, {3, 4, 5}, {0, 1, 5}}, {"world:3"}},
        {"a face of two corners writes nothing", square + "f 1 2\nf 1 2 3\n", 4, {{0, 1, 2}}, {"world:1"}},
        {"a position of two numbers has z = 0", "v 1 2\nv 3 4 5\nv 6 7 8 9 1 1\nf 1 2 3\n", 3, {{0, 1, 2}},
         {"world:1"}},
        {"face lines ending in blanks or a comment", square + "f 1 2 3   \t\nf 1 3 4 # back\n", 4, {{0, 1, 2}, {0, 2, 3}},
         {"world:2"}},
        {"groups: reused by name, the world group empty when every face follows a g line",
         square + "g left arm\nf 1 2 3\ng body\nf 1 3 4\ng left arm\nf 2 3 4\n", 4, {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}},
         {"world:0", "left arm:2", "body:1"}},
        {"a g line without a name keeps the current group", square + "g a\nf 1 2 3\ng  \nf 1 3 4\n", 4,
         {{0, 1, 2}, {0, 2, 3}}, {"world:0", "a:2"}},
        {"CRLF, comments, blank lines and the lines other programs add",
         "# Exported\r\nmtllib m.mtl\r\no Cube\r\n\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nvp 0.5 0.5\r\nv 0 1 0\r\n"
         "g side\r\nusemtl skin\r\ns 1\r\ns off\r\nl 1 2\r\nf 1 2 3 4\r\n",
         4, {{0, 1, 2}, {0, 2, 3}}, {"world:0", "side:2"}},
        {"texture coordinates on some faces only", square + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 1 3 4\n", 4,
         {{0, 1, 2}, {0, 2, 3}}, {"world:2"}, 3, {{0, 1, 2}, {0, 0, 0}}},
        {"texture line of one number is (u, 0); a third number is dropped", square + "vt 0.5\nvt 1 2 3\nf 1/1 2/2 3/1\n",
         4, {{0, 1, 2}}, {"world:1"}, 2, {{0, 1, 0}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(c.text);
        // ASSERT stops the whole test here, since everything below dereferences the mesh.
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->numVertices, c.vertices);
        EXPECT_EQ(vertexTriangles(*mesh), c.triangles);
        EXPECT_EQ(groupSummary(*mesh), c.groups);
        EXPECT_EQ(mesh->numTexCoords, c.texCoords);
        EXPECT_EQ(mesh->hasTexCoords, c.texCoords != 0);
        if (c.texCoords)
            EXPECT_EQ(texTriangles(*mesh), c.texTriangles);
        // Every group lists exactly the triangles that name it.
        for (const ZpReferenceMeshGroup* g : mesh->groups)
            for (uint32_t k = 0; k < g->numTriangles; ++k)
                EXPECT_EQ(mesh->triangles[g->triangles[k]].group, g->index);
    }
}

// A fan of n corners has n - 2 triangles, hence 2998, and its last one joins corner 0 to the final
// two. Checking that triangle shows that the line's end was read too, and not just a first part of
// it.
TEST_F(ZpReferenceMeshTest, ALongFaceLineIsOneFace)
{
    // An n-gon of 3000 corners is a line of more than 8192 characters.
    QByteArray text;
    QByteArray face = "f";
    for (int i = 0; i < 3000; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / 3000;
        text += "v " + QByteArray::number(std::cos(a)) + " " + QByteArray::number(std::sin(a)) + " 0\n";
        face += " " + QByteArray::number(i + 1);
    }
    // Guards the test's own premise: with its blanks and numbers the line has 13894 characters. A
    // smaller polygon could fit into a buffer of 8192 and prove nothing.
    ASSERT_GT(face.size(), 8192);
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(text + face + "\n");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->numTriangles, 2998u);
    EXPECT_EQ(vertexTriangles(*mesh).back(), (Tri{0, 2998, 2999}));
}

TEST_F(ZpReferenceMeshTest, ObjPositionsAndTextureCoordinatesAreReadAsWritten)
{
    std::unique_ptr<ZpReferenceMesh> mesh =
        loadObjText("v 1.5 -2 3e2\nv +4 .5 -0\nv 7 8 9\nvt 0.25 0.75\nf 1/1 2/1 3/1\n");
    ASSERT_TRUE(mesh);
    // Exact comparison works because these values have exact binary forms, and -0 compares equal
    // to 0. The input covers an exponent, a plus sign and a number without a leading digit.
    const std::vector<float> expected = {1.5f, -2.f, 300.f, 4.f, 0.5f, 0.f, 7.f, 8.f, 9.f};
    EXPECT_EQ(std::vector<float>(mesh->vertices, mesh->vertices + 9), expected);
    EXPECT_EQ(mesh->texCoords[0], 0.25f);
    EXPECT_EQ(mesh->texCoords[1], 0.75f);
}

TEST_F(ZpReferenceMeshTest, ObjWithZUpSwapsAxesAndReversesWinding)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("z.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n"));
    // Set before load(), which converts the axes while it builds the mesh.
    mesh->yUp = false;
    ASSERT_TRUE(mesh->load());
    // (1, 2, 3) becomes (1, 3, 2). Swapping two axes mirrors the mesh, so the corner order has to
    // be reversed as well, or the faces would point inwards.
    EXPECT_EQ(mesh->getVertex(0), Vec3(1, 3, 2));
    EXPECT_EQ(vertexTriangles(*mesh), (std::vector<Tri>{{2, 1, 0}}));
}

TEST_F(ZpReferenceMeshTest, ZBrushColorsLoadWhenThereIsOneColourPerVertex)
{
    // Each vertex has eight hex digits, of which the first two are not kept: 00102030 gives the
    // bytes 0x10, 0x20, 0x30. Seven colours match the seven vertices below, four from the square
    // and three more.
    const QByteArray seven = "#MRGB 00ff0000000000ff0000ff0000102030ff000000ff000000ff000000\n";
    const QByteArray verts = square + "v 2 2 0\nv 3 3 0\nv 4 4 0\n";
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(verts + seven + "f 1 2 3\n");
    ASSERT_TRUE(mesh);
    ASSERT_TRUE(mesh->hasVertexColors);
    EXPECT_EQ(mesh->numVertexColors, 7u);
    const std::vector<uint8_t> first = {0xff, 0, 0, 0, 0, 0xff, 0, 0xff, 0, 0x10, 0x20, 0x30};
    EXPECT_EQ(std::vector<uint8_t>(mesh->vertexColors, mesh->vertexColors + 12), first);

    // Six colours for seven vertices: the mesh still loads, but all its colours are dropped rather
    // than assigned to some of the vertices.
    std::unique_ptr<ZpReferenceMesh> fewer =
        loadObjText(verts + "#MRGB 00ff0000000000ff0000ff0000102030ff000000ff000000\nf 1 2 3\n", "fewer.obj");
    ASSERT_TRUE(fewer);
    EXPECT_FALSE(fewer->hasVertexColors);
    EXPECT_EQ(fewer->numVertexColors, 0u);
    EXPECT_TRUE(logContains("Invalid number of vertex colors!"));
}

TEST_F(ZpReferenceMeshTest, ObjFilesWithoutVerticesOrFacesAreRefusedWithTheirAlert)
{
    struct Case
    {
        QByteArray text;
        const char* message;
    };
    // Vertices are checked before faces, so a file with a face but no vertices gets the vertex
    // message. A face of two corners makes no triangle and so counts as no face.
    const std::vector<Case> cases = {
        {"", "The mesh has no vertices!"},
        {"# nothing but a comment\n\n", "The mesh has no vertices!"},
        {"f 1 2 3\n", "The mesh has no vertices!"},
        {square, "The mesh has no faces!"},
        {square + "f 1 2\n", "The mesh has no faces!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The old recorder goes first, so that the new one is the one installed.
        dialogs.reset();
        dialogs.reset(new ZpScriptedDialogs());
        EXPECT_FALSE(loadObjText(c.text));
        // Compares the whole list, so a second alert for the same file would fail too.
        EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert), QStringList{c.message});
        EXPECT_TRUE(logContains(c.message));
    }
}

TEST_F(ZpReferenceMeshTest, HostileObjFilesAreRefusedWithoutTouchingMemoryOutsideTheArrays)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"vertex index past the last vertex", square + "f 1 2 5\n", "Invalid index in triangle"},
        {"vertex index 0", square + "f 0 1 2\n", "Invalid index in triangle"},
        {"index beyond 32 bits", square + "f 1 2 99999999999\n", "Invalid index in triangle"},
        {"relative index before the first vertex", square + "f -5 -2 -1\n", "Invalid index in triangle"},
        {"texture index past the last coordinate", square + "vt 0 0\nf 1/1 2/2 3/1\n", "Invalid index in triangle"},
        {"texture indices without texture coordinates", square + "f 1/1 2/1 3/1\n", "Invalid index in triangle"},
        {"not a number", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "Error reading component from line 0"},
        {"infinite coordinate", square + "v 1e999 0 0\nf 1 2 3\n", "Error reading component from line 4"},
        {"truncated position line", square + "v 1\nf 1 2 3\n", "Error reading component from line 4"},
        {"truncated normal line", square + "vn 1\nf 1 2 3\n", "Error reading component from line 4"},
        {"texture list shorter than the vertex list", square + "vt 0 0\nf 1/1 2 3\n", "Error reading face from line 5"},
        {"a face without corners", square + "f \t\n", "Error reading face from line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built with makeReference() so that the object is still there after the failed load and
        // its fields can be inspected.
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("hostile.obj", c.text));
        EXPECT_FALSE(mesh->load());
        EXPECT_TRUE(logContains(c.log));
        // Refused files leave an empty reference.
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_EQ(mesh->numTriangles, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_EQ(mesh->bvh, nullptr);
    }
}

TEST_F(ZpReferenceMeshTest, BinaryGarbageAndFilesThatAreNoFilesAreRefused)
{
    QByteArray garbage;
    // A fixed formula keeps the bytes the same in every run. They cycle through all values from 0
    // to 250, so zero bytes and line ends occur as well. The product stays below 1.6 billion and
    // fits an int.
    for (int i = 0; i < 200000; ++i)
        garbage += char((i * 7919) % 251);
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("garbage.obj", garbage));
    EXPECT_FALSE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 0u);

    // A directory passes the check of the extension, so it has to be refused when it is read.
    QDir(folder->path()).mkdir("folder.obj");
    std::unique_ptr<ZpReferenceMesh> dir = makeReference(folder->filePath("folder.obj"));
    EXPECT_FALSE(dir->load());
    EXPECT_TRUE(logContains("Couldn't read "));

    std::unique_ptr<ZpReferenceMesh> missing = makeReference(folder->filePath("missing.obj"));
    EXPECT_FALSE(missing->load());
    EXPECT_TRUE(logContains("Couldn't read "));
}

TEST_F(ZpReferenceMeshTest, APipeNamedLikeAMeshFileIsRefusedInsteadOfWaitedOn)
{
    // Nobody ever writes into these pipes: a reader that opened one blocking would wait for ever.
    for (const char* name : {"pipe.obj", "pipe.ply", "pipe.off", "pipe.stl", "pipe.zpr"}) {
        const QString path = folder->filePath(name);
        // Mode 0600 lets the test's user open the pipe, so a refusal can't be put down to missing
        // permissions. Each extension is tried, since a check made for one format need not cover
        // the others.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name;
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
        EXPECT_FALSE(mesh->load()) << name;
        EXPECT_EQ(mesh->numVertices, 0u) << name;
    }
}

TEST_F(ZpReferenceMeshTest, ExtensionsAreComparedInLowerCaseAndUnknownOnesAreRefused)
{
    EXPECT_TRUE(loadObjText(square + "f 1 2 3\n", "MESH.OBJ"));
    // Only the last suffix counts, so the ".obj" inside the name does not help. The single alert
    // also shows that the upper-case file above raised none.
    EXPECT_FALSE(loadObjText(square + "f 1 2 3\n", "mesh.obj.bak"));
    EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert), QStringList{"Invalid reference mesh file format: bak"});
}

TEST(ZpObjParser, FloatsFollowTheCLibraryConventions)
{
    struct Case
    {
        const char* text;
        bool finite;
        float value;
    };
    // Text after a number is ignored and text without one reads as 0, as strtof() does; both count
    // as success. Only a result that is not finite fails: 1e39 is beyond the largest float, about
    // 3.4e38, whereas 1e-60 is too small and becomes 0.
    const std::vector<Case> cases = {
        {"1.25", true, 1.25f},    {"+2", true, 2.f},       {"-0.5e1", true, -5.f}, {"3abc", true, 3.f},
        {"abc", true, 0.f},       {"1e-60", true, 0.f},    {"nan", false, 0.f},    {"-inf", false, 0.f},
        {"1e39", false, 0.f},     {"", true, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value that no case expects, so a call that reports success without storing a
        // result is noticed.
        float value = -1.f;
        const bool ok = zpObjParseFloat(c.text, c.text + std::strlen(c.text), value);
        EXPECT_EQ(ok, c.finite);
        if (ok)
            EXPECT_EQ(value, c.value);
    }
}

TEST(ZpObjParser, RunsJoinedInOrderGiveTheSameRecordsAsOneRun)
{
    // Relative indices in a later run reach back into the earlier one; joining adds the earlier counts.
    const QByteArray text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\nv 2 0 0\nf -4/-1 -2/-1 -1/-1\n";
    // The text parsed in one piece is the reference. Its second face comes after four vertices, so
    // -4, -2 and -1 become 0, 2 and 3.
    ZpObjRun whole;
    zpParseObjRun(text.constData(), text.constData() + text.size(), whole);
    ASSERT_EQ(whole.triangles.size(), 2u);
    EXPECT_EQ(whole.triangles[1].v[0], 0);
    EXPECT_EQ(whole.triangles[1].v[1], 2);
    EXPECT_EQ(whole.triangles[1].v[2], 3);

    // Cuts at the start of a line, so no record is split between the two runs. The first run gets
    // three vertices and one texture coordinate, the second one vertex and none.
    const int cut = text.indexOf("v 2 0 0");
    ZpObjRun first;
    ZpObjRun second;
    zpParseObjRun(text.constData(), text.constData() + cut, first);
    zpParseObjRun(text.constData() + cut, text.constData() + text.size(), second);
    ASSERT_EQ(second.triangles.size(), 1u);
    // The flags run parallel to the triangles, one entry for each.
    ASSERT_EQ(second.relative.size(), 1u);
    const ZpReferenceCacheTriangle& r = second.triangles[0];
    // Positions are stored as three floats per vertex and texture coordinates as two, so the
    // divisions give the counts to add.
    const uint32_t base = uint32_t(first.positions.size() / 3);
    for (int k = 0; k < 3; ++k) {
        // Each corner has its own bit, because a face may mix both kinds of index and only a
        // relative one may be shifted.
        EXPECT_TRUE(second.relative[0] & (ZpObjRelativeVertex << k));
        // The second run knows one vertex, so -4 is stored as 1 - 4 = -3, and adding the first
        // run's three gives 0. The texture index -1 is stored as -1 and becomes 0 with one
        // coordinate added. The sums must be signed, since stored values can be negative until
        // then.
        EXPECT_EQ(r.v[k] + int32_t(base), whole.triangles[1].v[k]);
        EXPECT_EQ(r.t[k] + int32_t(first.texCoords.size() / 2), whole.triangles[1].t[k]);
    }
    // The line counts must add up as well, with no line counted twice or lost at the cut.
    EXPECT_EQ(first.numLines + second.numLines, whole.numLines);
}
