// The bake geometry: quads cut by the split modes, tangent frames (UV windings, seams, degenerate UVs,
// flips, corners without texture coordinates), gathering from the mesh (invalid faces, subdivision levels,
// the last-corner rule) and the custom cage files, hostile ones included.
#include "ZpBakeFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "bake/BkCageObj.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "support/ZpTestDataFolder.h"

#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks how the bake turns mesh, cage file and reference geometry into triangles with normals and
// tangent frames. Some tests write the source arrays straight into the feature and call
// genTriangles(); others lay out mesh records or a cage file and go through init() and genCage()
// or the panel's controls, while the OBJ parser and the reference triangle reader are called
// directly. Arrays and flags stay on the one bake object throughout a test, so a case has to
// refill whatever it depends on. Log counts are relative to the last look, which is why the log is
// emptied just before a step that is counted.
struct Corners
{
    uint32_t a, b, c;
};

// Source arrays of one face (positions in the plane z = 0, normals +z) whose texture coordinate k
// belongs to corner k.
void oneSourceFace(ZpBake* bake, const std::vector<BkRawPoint>& positions, const std::vector<BkRawTexCoord>& uvs)
{
    bake->sourceVertices = positions;
    bake->sourceNormals.assign(positions.size(), BkRawPoint{0.f, 0.f, 1.f});
    bake->sourceTexCoords = uvs;
    BkSourceFace face;
    face.cornerCount = int32_t(positions.size());
    // One index serves all three arrays, so uvs needs as many entries as positions. It also makes
    // a texture coordinate index equal to the corner number, which the split test uses to tell
    // corners apart.
    for (uint32_t k = 0; k < positions.size(); ++k)
        face.vertexIndex[k] = face.texCoordIndex[k] = face.normalIndex[k] = k;
    bake->sourceFaces.assign(1, face);
    // This table gives the vertex behind each texture coordinate. It is rebuilt along with the
    // face, since entries of a previous, larger face would otherwise remain.
    bake->texCoordVertices.clear();
    for (uint32_t k = 0; k < positions.size(); ++k)
        bake->texCoordVertices.push_back(k);
}

bool near(const BkRawPoint& a, const BkRawPoint& b)
{
    // The tolerance is absolute and per component. A NaN makes the comparison false, so a broken
    // vector fails rather than slipping through.
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

std::string str(const BkRawPoint& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

} // namespace

TEST_F(ZpBakeTest, QuadsAreCutByTheSplitMode)
{
    const std::vector<BkRawPoint> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Diagonal 0-2 longer than 1-3.
    const std::vector<BkRawPoint> rhombus = {{-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}};
    // The first pair is cut along corners 0-2, the second along 1-3. The order of corners is
    // compared too, so a triangle that covers the right half but starts at another corner fails.
    const Corners first[2] = {{0, 1, 2}, {2, 3, 0}};
    const Corners second[2] = {{1, 2, 3}, {3, 0, 1}};
    struct Case
    {
        const char* what;
        const std::vector<BkRawPoint>* positions;
        int mode;
        const Corners* expected;
        const char* logged;
    };
    // In the rhombus diagonal 0-2 is 4 long and 1-3 is 2 long, so SplitLong cuts along 0-2 and
    // SplitShort along 1-3. In the square both are the root of 2, and either mode must then fall
    // back to the 0-2 cut.
    const Case cases[] = {
        {"square, Split1", &square, 0, first, "Split1"},
        {"square, Split2", &square, 1, second, "Split2"},
        {"rhombus, SplitLong", &rhombus, 2, first, "SplitLong"},
        {"rhombus, SplitShort", &rhombus, 3, second, "SplitShort"},
        {"square tie, SplitLong", &square, 2, first, "SplitLong"},
        {"square tie, SplitShort", &square, 3, first, "SplitShort"},
    };
    for (const Case& c : cases) {
        oneSourceFace(bake, *c.positions, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        bake->tangentSplitMode = c.mode;
        // Lines from the previous case are dropped here, so the count below covers exactly one
        // genTriangles() call.
        newLogLines();
        bake->genTriangles();
        EXPECT_EQ(countNewLines(c.logged), 1) << c.what;
        ASSERT_EQ(bake->bakeTriangles.size(), 2u) << c.what;
        for (int t = 0; t < 2; ++t) {
            const BkRawTriangle& triangle = bake->bakeTriangles[size_t(t)];
            const uint32_t expected[3] = {c.expected[t].a, c.expected[t].b, c.expected[t].c};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(triangle.texCoordIndex[k], expected[k]) << c.what << " triangle " << t << " corner " << k;
                EXPECT_TRUE(near(triangle.position[k], (*c.positions)[expected[k]])) << c.what;
            }
        }
    }
}

TEST_F(ZpBakeTest, TangentFramesFollowTheTextureLayout)
{
    const std::vector<BkRawPoint> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case
    {
        const char* what;
        std::vector<BkRawTexCoord> uvs;
        int bitangentToNormal;
        BkRawPoint tangent;
        BkRawPoint bitangent;
    };
    // The expected axes are the directions in which u and v grow. In "u along y", going from
    // corner 0 to 1 adds 1 to x and takes 1 from v, and going from 1 to 2 adds 1 to both y and u;
    // so the tangent is +y and the bitangent -x. With mirrored u, a plain product of normal and
    // tangent would give a bitangent of -y, so the expected +y pins the handedness as well.
    const Case cases[] = {
        {"u along x, v along y", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, {1, 0, 0}, {0, 1, 0}},
        {"mirrored u", {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, 0, {-1, 0, 0}, {0, 1, 0}},
        {"u along y", {{0, 0}, {0, -1}, {1, -1}, {1, 0}}, 0, {0, 1, 0}, {-1, 0, 0}},
        {"bitangent from the UVs", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, {1, 0, 0}, {0, 1, 0}},
        {"bitangent from mirrored UVs", {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, 1, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        oneSourceFace(bake, square, c.uvs);
        bake->bitangentToNormal = c.bitangentToNormal;
        bake->genTriangles();
        ASSERT_EQ(bake->bakeTriangles.size(), 2u);
        // The quad is flat and its layout has no seam, so averaging at the shared corners changes
        // nothing and all six corners must carry the same frame.
        for (const BkRawTriangle& triangle : bake->bakeTriangles)
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(near(triangle.tangent[k], c.tangent)) << c.what << ": " << str(triangle.tangent[k]);
                EXPECT_TRUE(near(triangle.bitangent[k], c.bitangent)) << c.what << ": " << str(triangle.bitangent[k]);
                EXPECT_TRUE(near(triangle.normal[k], {0, 0, 1})) << c.what;
            }
    }

    // Swapped after the tangent was flipped: the stored bitangent is the flipped tangent.
    oneSourceFace(bake, square, cases[0].uvs);
    // The last row of the table left this at 1. The flips set next are not reset by
    // oneSourceFace(), so cases that expect plain frames belong above this block.
    bake->bitangentToNormal = 0;
    bake->flipTangent = true;
    bake->flipTangentBitangent = true;
    bake->flipNormal = true;
    bake->genTriangles();
    const BkRawTriangle& flipped = bake->bakeTriangles[0];
    // The plain frame is tangent +x, bitangent +y. Flipping first gives -x, and the swap then
    // stores +y as tangent and -x as bitangent; swapping first would have given -y and +x, so
    // these two checks fix the order.
    EXPECT_TRUE(near(flipped.bitangent[0], {-1, 0, 0})) << str(flipped.bitangent[0]);
    EXPECT_TRUE(near(flipped.tangent[0], {0, 1, 0})) << str(flipped.tangent[0]);
    EXPECT_TRUE(near(flipped.normal[0], {0, 0, -1}));
}

TEST_F(ZpBakeTest, SeamsDegenerateUVsAndMissingUVsGiveTheirOwnFrames)
{
    // Two triangles sharing the edge 1-2 in space, but not its texture coordinates: the second is laid
    // out turned a quarter.
    bake->sourceVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    bake->sourceNormals.assign(4, BkRawPoint{0, 0, 1});
    // The second triangle uses entries 3 to 5. From vertex 1 to 3 y and u both grow by 1, and from
    // 3 to 2 x falls by 1 while v grows by 1, so its tangent is +y where the first triangle has
    // +x.
    bake->sourceTexCoords = {{0, 0}, {1, 0}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
    BkSourceFace a, b;
    a.cornerCount = b.cornerCount = 3;
    const uint32_t av[3] = {0, 1, 2}, at[3] = {0, 1, 2}, bv[3] = {1, 3, 2}, bt[3] = {3, 4, 5};
    for (int k = 0; k < 3; ++k) {
        a.vertexIndex[k] = a.normalIndex[k] = av[k];
        a.texCoordIndex[k] = at[k];
        b.vertexIndex[k] = b.normalIndex[k] = bv[k];
        b.texCoordIndex[k] = bt[k];
    }
    bake->sourceFaces = {a, b};
    // Vertices 1 and 2 appear twice, once for each side of the seam. Frames must be kept per
    // texture coordinate: gathered per vertex, the tangent at vertex 1 would be a mix of +x and
    // +y.
    bake->texCoordVertices = {0, 1, 2, 1, 3, 2};
    bake->genTriangles();
    ASSERT_EQ(bake->bakeTriangles.size(), 2u);
    // Vertex 1 is corner 1 of the first triangle and corner 0 of the second.
    EXPECT_TRUE(near(bake->bakeTriangles[0].tangent[1], {1, 0, 0})) << str(bake->bakeTriangles[0].tangent[1]);
    EXPECT_TRUE(near(bake->bakeTriangles[1].tangent[0], {0, 1, 0})) << str(bake->bakeTriangles[1].tangent[0]);

    // All three texture coordinates in one point: logged once, the frame stays usable.
    oneSourceFace(bake, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
    newLogLines();
    bake->genTriangles();
    EXPECT_EQ(countNewLines("Found invalid value"), 1);
    // Zero-length texture edges make the determinant of the tangent equations 0, and dividing by
    // it unguarded would give infinities or NaN. No particular direction is asked for, only a
    // finite number.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(bake->bakeTriangles[0].tangent[k].x));

    // A corner without a texture coordinate: warned, left out of the frames, given the fallback.
    oneSourceFace(bake, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}});
    // The all-ones index is -1 stored as unsigned and stands for a corner with no texture
    // coordinate. The numbers in the expected warning are triangle 0 and corner 2.
    bake->sourceFaces[0].texCoordIndex[2] = 0xFFFFFFFFu;
    newLogLines();
    bake->genTriangles();
    EXPECT_EQ(countNewLines("Warning: Found invalid triangle uv: 0 2"), 1);
    const BkRawTriangle& missing = bake->bakeTriangles[0];
    EXPECT_EQ(missing.texCoord[2].u, 0.f);
    EXPECT_TRUE(near(missing.tangent[2], {1, 0, 0}));
}


TEST_F(ZpBakeTest, GatheringKeepsTheFacesWithTextureCoordinates)
{
    // Two quads side by side; the second lacks the texture coordinate of its lone corner 5.
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
            {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {1, 0}},
            {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {4, 4}, {5, -1}, {2, 2}}});
    ZpScriptedDialogs dialogs;
    bake->init();
    bake->genCage();
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{"The mesh has some invalid texture coordinates!"});
    // The mark tells which faces took part: one corner without a texture coordinate is enough to
    // leave out the whole quad, not just the triangle at that corner.
    EXPECT_EQ(mesh->faces[0].mark, 1);
    EXPECT_EQ(mesh->faces[1].mark, 0);
    EXPECT_TRUE(bake->cageValid);
    EXPECT_EQ(bake->sourceVertices.size(), 6u) << "the vertices of left-out faces stay";
    ASSERT_EQ(bake->sourceFaces.size(), 1u);
    EXPECT_EQ(bake->bakeTriangles.size(), 2u);
    ASSERT_EQ(bake->sourceNormals.size(), 6u);
    EXPECT_TRUE(near(bake->sourceNormals[0], {0, 0, 1}));
    // Vertex 5 belongs only to the left-out quad, so no face normal is added to it and it gets the
    // fixed fallback (1, 0, 0) instead of a zero vector.
    EXPECT_TRUE(near(bake->sourceNormals[5], {1, 0, 0})) << "no baked face counts vertex 5";

    // No face with texture coordinates: an empty, valid cage.
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{{0, -1}, {1, -1}, {2, -1}}});
    // A recorder of its own keeps the first build's alert out of this list. Comparing the whole
    // list also shows that the "some invalid" alert is not raised as well.
    ZpScriptedDialogs none;
    bake->genCage();
    EXPECT_EQ(none.textsOf(ZpDialogRequest::Kind::Alert), QStringList{"The mesh has no valid texture coordinates!"});
    // A valid cage means that the build ran to its end, not that there is anything in it, so code
    // that reads the triangles has to cope with none.
    EXPECT_TRUE(bake->cageValid);
    EXPECT_TRUE(bake->bakeTriangles.empty());
}

TEST_F(ZpBakeTest, SubdivisionLevelsAndTheLastCornerRule)
{
    struct Case
    {
        int levels;
        size_t quads;
    };
    // Each level splits a quad into four, and level 0 counts as one level: 0 and 1 both give 4
    // quads, 2 gives 4 x 4 = 16, and so 32 triangles.
    const Case cases[] = {{0, 4}, {1, 4}, {2, 16}};
    for (const Case& c : cases) {
        setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}});
        setSwitch("bake_subdivide", true);
        mesh->setInt("bake_subdivideLevels", c.levels);
        bake->init();
        newLogLines();
        bake->genCage();
        // The text is the common start of the invalid value and the invalid triangle uv messages,
        // so one look covers both.
        EXPECT_EQ(countNewLines("Found invalid"), 0) << "every refined corner has its texture coordinate";
        EXPECT_EQ(bake->sourceFaces.size(), c.quads) << c.levels;
        EXPECT_EQ(bake->bakeTriangles.size(), 2 * c.quads) << c.levels;
        for (const BkSourceFace& face : bake->sourceFaces)
            EXPECT_EQ(face.cornerCount, 4);
    }

    // A shown cage follows the subdivision settings without a refresh.
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
            {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}});
    setSwitch("bake_subdivide", false);
    // The records were replaced directly and the last build held 16 quads, so the refresh, now
    // without subdivision, brings the cage back to one face before it is shown.
    qobject_cast<QPushButton*>(bakeControl("bake_refresh"))->click();
    setSwitch("bake_showCage", true);
    EXPECT_EQ(bake->sourceFaces.size(), 1u);
    setSwitch("bake_subdivide", true);
    EXPECT_EQ(bake->sourceFaces.size(), 16u) << "two levels, as set above";
    // No genCage() call follows: with the cage shown, the change of the property alone has to
    // bring the 16 faces down to 4.
    mesh->setInt("bake_subdivideLevels", 1);
    EXPECT_EQ(bake->sourceFaces.size(), 4u);
    setSwitch("bake_showCage", false);

    // One texture coordinate used by corners of two different vertices: the later corner's vertex wins.
    setSwitch("bake_subdivide", false);
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}},
            {{{0, 0}, {1, 1}, {2, 2}}, {{1, 1}, {3, 0}, {2, 2}}});
    bake->init();
    bake->genCage();
    ASSERT_EQ(bake->texCoordVertices.size(), 3u);
    // Texture coordinate 0 is used by vertex 0 in the first face and by vertex 3 in the second, so
    // 3 stays. Coordinate 1 belongs to vertex 1 in both faces, so the order makes no difference
    // there.
    EXPECT_EQ(bake->texCoordVertices[0], 3u);
    EXPECT_EQ(bake->texCoordVertices[1], 1u);
}

TEST(BakeCageObj, FilesAsOtherProgramsWriteThemAndHostileOnes)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool accepted;
        // Counts every face read, including those left out; the next field counts only the faces
        // flagged as usable.
        size_t faces;
        size_t valid;
    };
    // Two kinds of trouble are kept apart. A face with five corners or without a normal or texture
    // index is read but flagged invalid, and the file is still accepted; an index out of range or
    // a bad number refuses the whole file. OBJ indices start at 1, so 0 is out of range, while
    // negative ones count back from the end: with three vertices -3 is the first and -1 the last.
    const Case cases[] = {
        {"triangle", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n", true, 1, 1},
        {"CRLF, comments, groups", "# cage\r\no cage\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nvt 0 0\r\nvt 1 0\r\n"
                                   "vt 1 1\r\nvt 0 1\r\nvn 0 0 1\r\ng a\r\nusemtl m\r\ns 1\r\nf 1/1/1 2/2/1 3/3/1 4/4/1\r\n",
         true, 1, 1},
        {"relative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf -3/-3/-1 -2/-2/-1 -1/-1/-1\n",
         true, 1, 1},
        {"n-gon left out", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nvt 0 0\nvn 0 0 1\n"
                           "f 1/1/1 2/1/1 3/1/1 4/1/1 5/1/1\nf 1/1/1 2/1/1 3/1/1\n",
         true, 2, 1},
        {"missing normal index left out", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1 2/1 3/1\nf 1/1/1 2/1/1 3/1/1\n",
         true, 2, 1},
        {"no texture coordinates", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n", true, 1, 0},
        {"index past the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 4/1/1\n", false, 0, 0},
        {"index past the normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/2\n", false, 0, 0},
        {"index 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 0/1/1 2/1/1 3/1/1\n", false, 0, 0},
        {"not a number", "v 0 zero 0\n", false, 0, 0},
        {"infinite", "v 0 1e999 0\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        BkCageObj obj;
        const std::string text = c.text;
        // The parser gets a begin and an end pointer, so the string must outlive the call, and
        // each case starts from an empty result object.
        EXPECT_EQ(parseCageObj(text.data(), text.data() + text.size(), obj), c.accepted) << c.what;
        if (!c.accepted)
            continue;
        EXPECT_EQ(obj.faces.size(), c.faces) << c.what;
        size_t valid = 0;
        for (const BkCageObjFace& face : obj.faces)
            valid += face.valid ? 1 : 0;
        EXPECT_EQ(valid, c.valid) << c.what;
    }

    // Numbers are read the same under a locale with a decimal comma, when one is installed.
    const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    BkCageObj obj;
    const std::string text = "v 0.5 1.25 -2.5\n";
    ASSERT_TRUE(parseCageObj(text.data(), text.data() + text.size(), obj));
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(obj.positions.size(), 1u);
    EXPECT_FLOAT_EQ(obj.positions[0].y, 1.25f) << (comma ? "under de_DE" : "in the C locale");
}

TEST_F(ZpBakeTest, CustomCageTakesTheFileNormalsOrIsRefused)
{
    const QString good = folder->filePath("cage.obj");
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n"
               "f 1/1/1 2/2/2 3/3/3\n");
    file.close();
    // The path has to be set before the switch, because turning the switch on builds the cage at
    // once; the test makes no genCage() call.
    mesh->setString("bake_cageFile", good);
    setSwitch("bake_useCustomCage", true);
    ASSERT_TRUE(bake->cageValid);
    ASSERT_EQ(bake->bakeTriangles.size(), 1u);
    const BkRawTriangle& triangle = bake->bakeTriangles[0];
    EXPECT_TRUE(near(triangle.normal[0], {0, 0, 1})) << "the file's normals, not averaged";
    // The triangle lies in z = 0, so normals computed from its shape would be +z at every corner.
    // The +y here can only have come from the file.
    EXPECT_TRUE(near(triangle.normal[1], {0, 1, 0}));
    EXPECT_FLOAT_EQ(bake->sourceFaces[0].faceNormal[0], 1.f) << "the last corner's normal";

    struct Case
    {
        const char* what;
        const char* text; // null: no file
        const char* alert;
    };
    const Case cases[] = {
        {"missing file", nullptr, "Couldn't load custom cage file!"},
        {"no normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n", "The custom cage mesh has no normals!"},
        {"no texture coordinates", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n",
         "The mesh has no valid texture coordinates!"},
        {"bad index", "v 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", "Couldn't load custom cage file!"},
    };
    for (const Case& c : cases) {
        const QString path = folder->filePath(QStringLiteral("bad.obj"));
        // Every round uses the same path, so the file is removed first; otherwise a round without
        // text could find an old one.
        QFile::remove(path);
        if (c.text) {
            // The file object closes at the end of this block, so its content is on disk before
            // the refresh reads it.
            QFile bad(path);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write(c.text);
        }
        mesh->setString("bake_cageFile", path);
        ZpScriptedDialogs dialogs;
        // The path is the same string in every round and only the content differs, so the cage is
        // read again by an explicit refresh.
        qobject_cast<QPushButton*>(bakeControl("bake_refresh"))->click();
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{c.alert}) << c.what;
        EXPECT_TRUE(bake->cageValid) << c.what;
        // The triangle of the good file must be gone too: a refused file leaves an empty cage, not
        // the previous one.
        EXPECT_TRUE(bake->bakeTriangles.empty()) << c.what;
    }
}

TEST_F(ZpBakeTest, ReferenceTriangleCornersWithAndWithoutTextureCoordinates)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool hasTexCoords;
    };
    const Case cases[] = {
        {"with texture coordinates", "v 0 0 0\nv 2 0 0\nv 0 2 0\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n", true},
        {"without", "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("tri%1.obj").arg(++n);
        folder->write(name, c.text);
        // This reference is never added to the scene, unlike one from loadObj(), so the test owns
        // it and deletes it at the end of the round.
        auto* loaded = new ZpReferenceMesh(name, folder->filePath(name), connection);
        ASSERT_TRUE(loaded->load()) << c.what;
        BkRawTriangle out;
        // Fields the reference has no data for keep what the caller's record held.
        for (int k = 0; k < 3; ++k) {
            out.color[k] = {7.f, 7.f, 7.f};
            out.mask[k] = 0.5f;
            // Texture coordinates are the exception to the rule above: a reference without them
            // writes 0, so the 9 must not survive, whereas colour and mask keep their values.
            out.texCoord[k] = {9.f, 9.f};
        }
        bake->getReferenceRawTri(loaded, 0, out);
        for (int k = 0; k < 3; ++k) {
            const BkRawPoint& p = out.position[k];
            // The file gives no normals, so they have to come from the triangle's plane, z = 0.
            // Either side is accepted, as the test does not fix the orientation.
            EXPECT_TRUE(near(out.normal[k], {0, 0, 1}) || near(out.normal[k], {0, 0, -1})) << c.what;
            EXPECT_TRUE(near(out.color[k], {7, 7, 7})) << c.what;
            EXPECT_EQ(out.mask[k], 0.5f) << c.what;
            if (!c.hasTexCoords) {
                EXPECT_EQ(out.texCoord[k].u, 0.f) << c.what;
                EXPECT_EQ(out.texCoord[k].v, 0.f) << c.what;
            } else if (near(p, {0, 0, 0})) {
                EXPECT_FLOAT_EQ(out.texCoord[k].u, 0.25f);
                EXPECT_FLOAT_EQ(out.texCoord[k].v, 0.5f);
            }
        }
        // A triangle the reference does not have leaves the record alone.
        BkRawTriangle untouched;
        untouched.position[0] = {3.f, 3.f, 3.f};
        // The reference holds a single triangle, so index 5 is past its end and the call must
        // return without writing.
        bake->getReferenceRawTri(loaded, 5, untouched);
        EXPECT_TRUE(near(untouched.position[0], {3, 3, 3}));
        delete loaded;
    }
}
