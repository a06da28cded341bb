// Mesh files: the polygon readers on files as other programs write them and on damaged ones, loading into
// the editable mesh (faces, texture slots, up axis), OBJ and FBX export read back, reload and export back
// with their undo steps and their failures.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/files/ZpMeshFile.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>
#include <QtEndian>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;
using Polygons = std::vector<std::vector<int>>;

// Copies the value's bytes in the order the host holds them and turns them round for bigEndian, so
// the flag means what it says on a little-endian host. memcpy avoids reading the value through a
// pointer of another type.
template <typename T>
void put(QByteArray& out, T value, bool bigEndian)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // Swapping runs to the middle only; going on to the end would put the bytes back as they were.
    // A one-byte value gives sizeof(T) / 2 = 0 rounds and is left alone.
    if (bigEndian)
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    out.append(bytes, int(sizeof(T)));
}

// A binary STL of the facets (nine floats each), announcing `count` facets (its own when negative).
QByteArray binaryStl(const std::vector<std::array<float, 9>>& facets, const QByteArray& header, int64_t count = -1)
{
    // The header of a binary STL is exactly 80 bytes. Cutting it first keeps the padding length
    // below from going negative.
    QByteArray out = header.left(80);
    out.append(QByteArray(80 - out.size(), '\0'));
    // The count is a signed 64-bit argument so that a negative value can mean the real number,
    // while the file's field is an unsigned 32-bit one. One facet with count 5 gives a file that
    // ends four facets early.
    put<uint32_t>(out, uint32_t(count < 0 ? int64_t(facets.size()) : count), false);
    for (const auto& f : facets) {
        // The facet normal, left at zero. With it a facet takes 12 + 36 + 2 = 50 bytes, the fixed
        // size by which the length of a binary STL can be checked against its count.
        for (int k = 0; k < 3; ++k)
            put<float>(out, 0.0f, false);
        for (float v : f)
            put<float>(out, v, false);
        // The two-byte attribute field that closes each facet. Without it every following facet
        // would be read two bytes off.
        put<uint16_t>(out, 0, false);
    }
    return out;
}

// A unit cube as ASCII STL: 12 triangles, 36 corners on 8 positions.
QByteArray cubeStl()
{
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each side is listed so that its corners run counterclockwise seen from outside: 0, 3, 2, 1
    // for the bottom gives a normal along -z, and 4, 5, 6, 7 for the top one along +z.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    QByteArray out = "solid cube\n";
    for (const auto& q : quads) {
        // Both triangles start at the quad's first corner and share the diagonal to its third: 0,
        // 3, 2, 1 becomes 0, 3, 2 and 0, 2, 1. The corners are written out in full each time,
        // which leaves the merging to the reader.
        for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
            out += "  facet normal 0 0 0\n    outer loop\n";
            for (int k : t)
                out += QByteArray("      vertex ") + QByteArray::number(c[k][0]) + " " + QByteArray::number(c[k][1]) + " "
                       + QByteArray::number(c[k][2]) + "\n";
            out += "    endloop\n  endfacet\n";
        }
    }
    return out + "endsolid cube\n";
}

// Binary PLY of a quad and a triangle over five vertices (positions float, or double when big-endian).
QByteArray binaryPly(bool bigEndian)
{
    // The colour and flags properties are there to be stepped over: a reader that ignored their
    // size would lose its place after the first record. The comment line in the header has to be
    // skipped too.
    QByteArray out = QByteArray("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian")
                     + " 1.0\ncomment written by a scanner\nelement vertex 5\n"
                     + (bigEndian ? "property double x\nproperty double y\nproperty double z\n"
                                  : "property float x\nproperty float y\nproperty float z\n")
                     + "property uchar red\nelement face 2\nproperty list uchar int vertex_indices\nproperty uchar flags\n"
                       "end_header\n";
    for (int v = 0; v < 5; ++v) {
        for (int a = 0; a < 3; ++a) {
            // Gives every coordinate its own value: vertex 3 is (30, 31, 32).
            const double value = v * 10 + a;
            if (bigEndian)
                put<double>(out, value, true);
            else
                put<float>(out, float(value), false);
        }
        // The colour byte makes a vertex record 3 * 4 + 1 = 13 bytes with floats and 3 * 8 + 1 =
        // 25 with doubles, so records do not lie on multiples of the coordinate size.
        put<uint8_t>(out, 200, bigEndian);
    }
    const std::vector<std::vector<int>> faces = {{0, 1, 2, 3}, {1, 4, 2}};
    for (const auto& f : faces) {
        // Each face is a one-byte corner count, the indices as 32-bit integers, then the flags
        // byte. The quad takes 1 + 16 + 1 = 18 bytes and the triangle 1 + 12 + 1 = 14, so the
        // second face is found only through the count of the first.
        put<uint8_t>(out, uint8_t(f.size()), bigEndian);
        for (int i : f)
            put<int32_t>(out, i, bigEndian);
        put<uint8_t>(out, 7, bigEndian);
    }
    return out;
}

// Cuts the flat corner list into one list per polygon. It relies on faceStarts having one entry
// more than there are polygons: a quad and a triangle have the starts 0, 4, 7, and the last entry
// closes the triangle.
Polygons polygonsOf(const ZpMeshFileData& data)
{
    Polygons out;
    for (size_t p = 0; p < data.polygonCount(); ++p)
        out.emplace_back(data.corners.begin() + data.faceStarts[p], data.corners.begin() + data.faceStarts[p + 1]);
    return out;
}

// The suffix of the test file's name chooses the reader, in either letter case. Anything other
// than obj, off or ply goes to the STL reader, so a case with a mistyped suffix would be tested
// against that one.
bool readAny(const QString& path, ZpMeshFileData& data, QString& reason)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "obj")
        return zpReadMeshObj(path, data, reason);
    if (ext == "off")
        return zpReadMeshOff(path, data, reason);
    if (ext == "ply")
        return zpReadMeshPly(path, data, reason);
    return zpReadMeshStl(path, data, reason);
}

// Corner vertex indices (and texture slots) of every face, in stored order.
Polygons faceCorners(const ZpMesh* mesh)
{
    Polygons out;
    // Copies nv corners and not all four slots, so the repeated corner in a triangle's fourth slot
    // stays out of the comparison.
    for (const ZpMeshFace& f : mesh->faces)
        out.emplace_back(f.corners(), f.corners() + f.nv);
    return out;
}

// The texture slots run parallel to the corners: entry k belongs to corner k of the same face. A
// corner without a texture coordinate has -1.
Polygons faceUvs(const ZpMesh* mesh)
{
    Polygons out;
    for (const ZpMeshFace& f : mesh->faces)
        out.emplace_back(f.uvs(), f.uvs() + f.nv);
    return out;
}

// Each face as the positions and texture coordinates of its corners: what survives a file format that is
// free to number vertices differently.
std::vector<std::vector<float>> faceGeometry(const ZpMesh* mesh)
{
    std::vector<std::vector<float>> out;
    for (const ZpMeshFace& f : mesh->faces) {
        std::vector<float> g;
        // Each corner adds five floats, x, y, z, u, v, so a quad gives 20 and a triangle 15. The
        // corner order within the face is kept, and a face that starts at another corner compares
        // as different.
        for (int k = 0; k < f.nv; ++k) {
            const Vec3& p = mesh->vertices[size_t(f.corners()[k])].position;
            g.insert(g.end(), {p.x, p.y, p.z});
            // A slot of -1 must not be used as an index. Such a corner gets -1 for both u and v,
            // so a coordinate lost on the way shows up as a difference.
            const int t = f.uvs()[k];
            g.insert(g.end(), {t < 0 ? -1.f : mesh->texCoords[size_t(t)].u, t < 0 ? -1.f : mesh->texCoords[size_t(t)].v});
        }
        out.push_back(g);
    }
    return out;
}

// A flat strip in the plane z = 0 with all faces wound the same way. The corner 3/9 names a
// texture coordinate beyond the four given, and the last line has too few corners for a face; the
// tests below count on both being tolerated.
const char* const kTwoQuadsAndATriangle = "# two quads and a triangle\n"
                                          "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0.5 0\n"
                                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                          "f 1/1 2/2 3/3 4/4\n"
                                          "f 2/2 5/1 6/4 3/9\n"
                                          "f 5 7 6\n"
                                          "f 1 2\n";

// Adds the writing of input files to the mesh fixture; the folder, scene, reference and undo stack
// used below come from the base class.
class ZpMeshFileTest : public ZpMeshTest
{
protected:
    // Writes the content into the test's folder and returns the full path, ready for load. A
    // failed write is recorded but does not stop the test, so the path comes back either way.
    QString file(const QString& name, const QByteArray& content)
    {
        EXPECT_TRUE(folder->write(name, content));
        return folder->filePath(name);
    }
};

} // namespace

// Each case is written to disk and read by the reader its suffix selects. Vertex count, polygons
// and the completeness of the texture indices are then compared, with vertex numbers counted from
// 0 whatever the format counts from.
TEST(MeshFileReaders, ReadPolygonsAsOtherProgramsWriteThem)
{
    ZpTestDataFolder folder;
    // Relative indices that reach back across the reader's parallel runs (about a megabyte each).
    QByteArray far;
    // Each line has 29 characters, so the vertices fill about 4.35 million bytes and the faces at
    // the end lie several runs away from the first vertex.
    for (int i = 0; i < 150000; ++i)
        far += "v 0.000000 0.000000 0.000000\n";
    // A relative index counts back from the vertices read so far: with 150000 of them, -150000 is
    // vertex 0, -2 is 149998 and -1 is 149999. The second face names the same far ends by absolute
    // numbers.
    far += "f -150000 -2 -1\nf 1 150000 2\n";
    struct Case
    {
        const char* name;
        QByteArray content;
        size_t vertices;
        Polygons polygons;
        std::vector<bool> fullTexCoords;  // empty: no texture indices at all
    };
    // In quads.obj the third face has texture indices on two of its three corners, which counts as
    // not full, just like the second face with none. In solid_header.stl the corners come out as
    // 0, 2, 1 because merging sorts them: (0, 1, 0) precedes (1, 0, 0). The last STL case expects
    // a successful read that yields no vertices and no polygons.
    const std::vector<Case> cases = {
        {"quads.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nvt 0 0\nvt 1 0\nvt 1 1 0\n"
         "f 1/1 2/2 3/3 4/1\ng side\nusemtl skin\nf 2 5 6 3 # side\nf 1/1 2/2 3\n",
         6, {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 1, 2}}, {true, false, false}},
        {"crlf_negative.obj", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 0.5 2 0\r\nvn 0 0 1\r\nf -5//1 -4//1 -3//1 -2//1 -1//1\r\n",
         5, {{0, 1, 2, 3, 4}}, {}},
        {"far.obj", far, 150000, {{0, 149998, 149999}, {0, 149999, 1}}, {}},
        {"colours.off",
         "# written by a viewer\nOFF\n5 2 0\n0 0 0\n1 0 0\n# a comment between vertices\n1 1 0\n0 1 0\n0.5 2 0\n"
         "4 0 1 2 3 255 0 0\n5 0 1 2 3\n  4\n",
         5, {{0, 1, 2, 3}, {0, 1, 2, 3, 4}}, {}},
        {"ascii.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
         "element face 2\nproperty list uchar int vertex_indices\nproperty int flags\nend_header\n"
         "0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n4 0 1 2 3 9\n3 0 2 3 9\n",
         4, {{0, 1, 2, 3}, {0, 2, 3}}, {}},
        {"little.ply", binaryPly(false), 5, {{0, 1, 2, 3}, {1, 4, 2}}, {}},
        // An element without properties takes no room, however many records the header claims.
        {"empty_element.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element nothing 2000000000\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         3, {{0, 1, 2}}, {}},
        // Finite coordinates whose sum is not.
        {"large_finite.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "3e38 3e38 3e38\n-3e38 3e38 0\n0 0 3e38\n3 0 1 2\n",
         3, {{0, 1, 2}}, {}},
        {"big.ply", binaryPly(true), 5, {{0, 1, 2, 3}, {1, 4, 2}}, {}},
        {"cube.stl", cubeStl(), 8, {}, {}},
        {"solid_header.stl", binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "solid but binary"), 3, {{0, 2, 1}}, {}},
        {"upper_case_and_four_corners.stl",
         "solid x\nfacet normal 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\nENDLOOP\nendfacet\n"
         "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\nendloop\nendfacet\n"
         "endsolid x\n",
         0, {}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(folder.write(c.name, c.content));
        ZpMeshFileData data;
        QString reason;
        // Stops the test at the first file that is refused, with the reader's reason in the
        // message, as the comparisons below would have nothing to work on.
        ASSERT_TRUE(readAny(folder.filePath(c.name), data, reason)) << c.name << " " << reason.toStdString();
        EXPECT_EQ(data.vertexCount(), c.vertices) << c.name;
        if (QByteArray(c.name) == "cube.stl") {
            // Merged corners: 8 vertices sorted by x, y, z, 12 triangles that use them all.
            EXPECT_EQ(data.polygonCount(), 12u);
            EXPECT_EQ(std::vector<float>(data.positions.begin(), data.positions.begin() + 6),
                      std::vector<float>({0, 0, 0, 0, 0, 1}));
            // The case's polygon list is left empty because the triangles are not compared one by
            // one, so the general comparison must be skipped.
            continue;
        }
        EXPECT_EQ(polygonsOf(data), c.polygons) << c.name;
        std::vector<bool> full;
        // The second condition keeps the list empty when the file has no texture indices at all,
        // which the cases tell apart from a list of false entries.
        for (size_t p = 0; p < data.polygonCount() && !data.cornerTexCoords.empty(); ++p)
            full.push_back(data.hasFullTexCoords(p));
        EXPECT_EQ(full, c.fullTexCoords) << c.name;
    }
    // The normal indices of the OBJ corners are kept (the bake's cage reads them).
    ZpMeshFileData data;
    QString reason;
    ASSERT_TRUE(zpReadMeshObj(folder.filePath("crlf_negative.obj"), data, reason));
    // The five corners all name normal 1 of the file, which is stored as 0. The file is still in
    // the folder from the loop above.
    EXPECT_EQ(data.cornerNormals, std::vector<int32_t>(5, 0));
    EXPECT_TRUE(data.hasFullNormals(0));
}

// Every reader must return false and give a reason. The checks are EXPECT, so one file wrongly
// accepted does not hide the results for the rest.
TEST(MeshFileReaders, RefuseDamagedAndHostileFiles)
{
    ZpTestDataFolder folder;
    // Announces 4000000000 vertices of 12 bytes each, 48 GB, and then ends after the header.
    QByteArray hugePly = "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
                         "property float y\nproperty float z\nend_header\n";
    QByteArray shortPly = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                          "property float z\nend_header\n";
    // Four floats are 16 bytes, while the two announced vertices need 24: the data breaks off
    // inside the second vertex.
    for (int i = 0; i < 4; ++i)
        put<float>(shortPly, 1.0f, false);
    // The OBJ cases turn on limits of the format and the types: indices count from 1, so 0 names
    // nothing; -2 with a single vertex reaches before the first; 99999999999 does not fit 32 bits;
    // and 1e39 is a valid number in the text but exceeds the largest float, about 3.4e38.
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"zero_index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"},
        {"letters.obj", "v 0 0 0\nf 1/x 1 1\n"},
        {"before_start.obj", "v 0 0 0\nf -2 -1 -1\n"},
        {"beyond_32_bits.obj", "v 0 0 0\nf 1 1 99999999999\n"},
        {"nan.obj", "v 1 nan 2\n"},
        {"overflow.obj", "v 1e39 0 0\n"},
        {"short_vertex.obj", "v 1 2\n"},
        {"huge_counts.off", "OFF\n2000000000 1 0\n0 0 0\n"},
        {"negative_index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n"},
        {"infinite.off", "OFF\n1 0 0\ninf 0 0\n"},
        {"cut_short.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n"},
        {"huge_count.ply", hugePly},
        {"cut_short.ply", shortPly},
        {"negative_index.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n3 0 -1 0\n"},
        {"announces_more.stl", binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "binary", 5)},
        {"infinite.stl", binaryStl({{0, 0, 0, INFINITY, 0, 0, 0, 1, 0}}, "binary")},
        {"two_numbers.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\nendloop\nendfacet\nendsolid x\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(folder.write(c.name, c.content));
        ZpMeshFileData data;
        QString reason;
        EXPECT_FALSE(readAny(folder.filePath(c.name), data, reason)) << c.name;
        EXPECT_FALSE(reason.isEmpty()) << c.name;
    }
    ZpMeshFileData data;
    QString reason;
    EXPECT_FALSE(zpReadMeshObj(folder.filePath("missing.obj"), data, reason));
}

TEST_F(ZpMeshFileTest, LoadMakesFacesEdgesAndTextureSlotsFromTheFile)
{
    // The file holds seven vertices, four texture coordinates and four polygon lines, of which
    // three become faces.
    const QString path = file("model.obj", kTwoQuadsAndATriangle);
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(path, true));
    EXPECT_EQ(mesh->numVertices, 7u);
    EXPECT_EQ(mesh->numTexCoords, 4u);
    // The two-corner polygon is skipped; the triangle's fourth slot repeats its third corner.
    EXPECT_EQ(faceCorners(mesh), Polygons({{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 5}}));
    // Read directly, since faceCorners leaves the fourth slot of a triangle out.
    EXPECT_EQ(mesh->faces[2].v4, 5);
    // Texture index 9 names no coordinate: that corner gets none, the others keep theirs.
    EXPECT_EQ(faceUvs(mesh), Polygons({{0, 1, 2, 3}, {1, 0, 3, -1}, {-1, -1, -1}}));
    // The first quad brings four edges. The second shares the edge 1-2 with it and adds three, and
    // the triangle shares 4-5 with the second quad and adds two: 4 + 3 + 2 = 9.
    EXPECT_EQ(mesh->numEdges, 9u);
    int borderEdges = 0;
    for (const ZpMeshEdge& e : mesh->edges)
        borderEdges += e.border;
    // Of the nine edges, the two shared ones have a face on both sides, which leaves seven. The
    // loop above can sum the flags because border is 0 or 1.
    EXPECT_EQ(borderEdges, 7);
    for (const ZpMeshVertex& v : mesh->vertices) {
        EXPECT_EQ(v.needsFaceUpdate, 0);
        // All faces lie in the plane z = 0 and turn the same way, so every vertex normal must
        // point along +z. A face loaded the wrong way round would tilt or flip the normals at its
        // corners.
        EXPECT_NEAR(v.normal.z, 1.0f, 1e-5f);
    }
    EXPECT_EQ(mesh->checkInvariants(), QString());
    EXPECT_TRUE(mesh->renderData.valid);
    EXPECT_EQ(mesh->filePath, path);
    EXPECT_EQ(mesh->toolTip, path);
    const QStringList lines = newLogLines();
    // The lines are compared whole, including the space at the end.
    EXPECT_TRUE(lines.contains("Add 7 vertices... "));
    EXPECT_TRUE(lines.contains("Created 9 edges. "));
}

TEST_F(ZpMeshFileTest, ObjRoundTripKeepsTheFileAxesAndCornersWhateverTheLocale)
{
    // Written exactly as save writes: the same header, six decimals, corners without a texture
    // index as bare numbers and an empty line at the end. This allows the test to compare the
    // files byte for byte.
    const QByteArray source = "#  \n#  \n#  Created in Zephran 3\n#  \n\n"
                              "v 1.000000 2.000000 3.000000\nv 4.500000 5.000000 6.000000\nv -7.000000 8.000000 0.250000\n"
                              "v 0.000000 0.000000 1.000000\n"
                              "vt 0.000000 0.000000\nvt 1.000000 0.000000\nvt 0.000000 1.000000\n"
                              "f 1/1 2/2 3/3\nf 1 3 4\n\n";
    const QString path = file("round.obj", source);
    // The toolkit takes the C library's number format from the environment; writing must not follow it.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Null when the system does not have this locale. The round trip is then tested under the
    // number format already in force, and the flag only adds a note to the failure message.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
    for (const bool yUp : {true, false}) {
        // Must be set before the load, because both load and save convert by it.
        scene->yUp = yUp;
        ZpMesh* mesh = newMesh();
        ASSERT_TRUE(mesh->load(path, true));
        if (!yUp) {
            // Z up: y and z swap and every face turns round, texture slots with it.
            EXPECT_EQ(mesh->vertices[0].position, Vec3(1, 3, 2));
            // Swapping two axes mirrors the mesh, which would turn every face inside out.
            // Reversing the corner order makes up for it, and the texture slots must be reversed
            // too or they would end up on other corners.
            EXPECT_EQ(faceCorners(mesh)[0], std::vector<int>({2, 1, 0}));
            EXPECT_EQ(faceUvs(mesh)[0], std::vector<int>({2, 1, 0}));
        }
        const QString out = folder->filePath(yUp ? "y_up.obj" : "z_up.obj");
        ASSERT_TRUE(mesh->save(out));
        // The same bytes are expected for both settings: with z up, save has to undo the swap and
        // the reversal that load made.
        EXPECT_EQ(folder->read(QFileInfo(out).fileName()), source) << (yUp ? "y up" : "z up") << (comma ? ", comma locale" : "");
        EXPECT_EQ(mesh->filePath, out);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // name was copied into a string because the buffer setlocale returns can change with the next
    // call.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(ZpMeshFileTest, FbxNodesAreJoinedAndExportReadsBack)
{
    // Two nodes: a quad and a pentagon (split into a quad and a triangle, as the editable mesh holds no
    // larger faces), and a moved triangle whose UV indices name its own node's coordinates.
    const QString path = folder->filePath("nodes.fbx");
    {
        // The document lives in its own block and is gone before the file it wrote is loaded.
        ZpFbx fbx(connection, path);
        ZpFbxNode* a = fbx.createNode("a_node");
        ZpFbxMesh* ma = fbx.createMesh("a");
        a->setNodeAttribute(ma);
        fbx.getRootNode()->addChild(a);
        ma->initControlPoints(5);
        const double pa[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 2, 0}};
        for (int i = 0; i < 5; ++i)
            ma->setControlPointAt(size_t(i), pa[i][0], pa[i][1], pa[i][2]);
        // The pentagon visits vertex 4 before vertex 3, since vertex 4 is the tip above the
        // square.
        for (const auto& poly : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{0, 1, 2, 4, 3}}) {
            ma->beginPolygon();
            for (int v : poly)
                ma->addPolygon(v);
            ma->endPolygon();
        }
        ZpFbxUVElement* uva = ma->createElementUV("UVSet1");
        uva->addDirect(0, 0);
        uva->addDirect(1, 0);
        uva->addDirect(1, 1);
        uva->addDirect(0, 1);
        // One entry per polygon corner, in the order the corners were added: four for the quad,
        // then five for the pentagon. The pentagon's last two corners, vertices 4 and 3, both use
        // coordinate 3, which is (0, 1).
        uva->indexArray = {0, 1, 2, 3, 0, 1, 2, 3, 3};
        ZpFbxNode* b = fbx.createNode("b_node");
        b->setLocalTranslation(10, 0, 0);
        ZpFbxMesh* mb = fbx.createMesh("b");
        b->setNodeAttribute(mb);
        fbx.getRootNode()->addChild(b);
        mb->initControlPoints(3);
        mb->setControlPointAt(0, 0, 0, 0);
        mb->setControlPointAt(1, 1, 0, 0);
        mb->setControlPointAt(2, 0, 1, 0);
        mb->beginPolygon();
        for (int v : {0, 1, 2})
            mb->addPolygon(v);
        mb->endPolygon();
        ZpFbxUVElement* uvb = mb->createElementUV("UVSet1");
        uvb->addDirect(0.25, 0.25);
        uvb->addDirect(0.75, 0.25);
        // Counts from 0 within this node's own two coordinates. Joined without a shift, index 1
        // would pick (1, 0) from the first node instead of (0.75, 0.25).
        uvb->indexArray = {1, 0, 1};
        ASSERT_TRUE(fbx.exportScene(path));
    }
    ZpMesh* mesh = newMesh("nodes");
    ASSERT_TRUE(mesh->load(path, true));
    // One face from the quad, two from the pentagon and one from the second node's triangle. The
    // checks below index up to face 3, so a wrong count has to stop the test.
    ASSERT_EQ(mesh->numFaces, 4u);
    EXPECT_EQ(mesh->faces[0].nv, 4);
    EXPECT_EQ(mesh->faces[1].nv, 4);
    EXPECT_EQ(mesh->faces[2].nv, 3);
    EXPECT_EQ(mesh->faces[3].nv, 3);
    const std::vector<std::vector<float>> geometry = faceGeometry(mesh);
    // The second node's corners and UVs are its own (shifted past the first node's), moved by its node.
    EXPECT_EQ(geometry[3], std::vector<float>({10, 0, 0, 0.75f, 0.25f, 11, 0, 0, 0.25f, 0.25f, 10, 1, 0, 0.75f, 0.25f}))
        << testing::PrintToString(geometry[3]);
    EXPECT_EQ(geometry[0], std::vector<float>({0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1}))
        << testing::PrintToString(geometry[0]);
    // The pentagon keeps all five corners with their UVs.
    EXPECT_EQ(geometry[1], std::vector<float>({0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0.5f, 2, 0, 0, 1}))
        << testing::PrintToString(geometry[1]);
    EXPECT_EQ(geometry[2], std::vector<float>({0, 0, 0, 0, 0, 0.5f, 2, 0, 0, 1, 0, 1, 0, 0, 1}))
        << testing::PrintToString(geometry[2]);

    // Our own export, read back: the same faces on the same positions and texture coordinates.
    const QString out = folder->filePath("export.fbx");
    ASSERT_TRUE(mesh->save(out));
    EXPECT_EQ(mesh->filePath, out);
    ZpMesh* again = newMesh("again");
    ASSERT_TRUE(again->load(out, true));
    // Compares geometry and not indices, so the export may number its vertices and coordinates in
    // another way, but the faces must keep their order and their first corners.
    EXPECT_EQ(faceGeometry(again), geometry);
}

TEST_F(ZpMeshFileTest, FailedLoadsLeaveTheMeshAsItWas)
{
    const QString path = file("model.obj", kTwoQuadsAndATriangle);
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(path, true));
    // auto without a reference makes copies, so these keep the state after the good load whatever
    // the failed ones do to the mesh.
    const auto vertices = mesh->vertices;
    const auto faces = mesh->faces;
    const int steps = undoStack->count();
    // One failing load. An empty name means a reload of the mesh's own file, and null content
    // means a file that is not written at all.
    struct Case
    {
        const char* name;
        QByteArray content;  // written over the mesh's file first when the name is empty
        QStringList alerts;
    };
    const Case cases[] = {
        {"", "v 0 0 0\nf 0 0 0\n", {"Failed to load the file!"}},
        {"model.dae", "<COLLADA/>", {"Invalid mesh file format: dae"}},
        {"damaged.fbx", "Kaydara FBX Binary  \0\x1a\0garbage", {"Failed to load the file!"}},
        {"missing.stl", QByteArray(), {"Failed to load the file!"}},
    };
    for (const Case& c : cases) {
        ZpScriptedDialogs dialogs;
        // The reload goes through the button and returns nothing, so its failure shows only in the
        // alert and in the unchanged mesh. The other cases can check the result of load itself.
        if (!*c.name) {
            ASSERT_TRUE(folder->write("model.obj", c.content));
            mesh->onButton("mesh_reload");
        } else {
            // isNull and not isEmpty: a default-made QByteArray stands for a missing file, which
            // is different from an existing file with nothing in it.
            const QString other = c.content.isNull() ? folder->filePath(c.name) : file(c.name, c.content);
            EXPECT_FALSE(mesh->load(other, false)) << c.name;
        }
        // The dialogs are scripted anew for each case, so this also proves that a failure alerts
        // exactly once.
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), c.alerts) << c.name;
        EXPECT_TRUE(mesh->vertices == vertices) << c.name;
        EXPECT_TRUE(mesh->faces == faces) << c.name;
        // A failed load must not leave a step on the stack, or the user's next undo would appear
        // to do nothing.
        EXPECT_EQ(undoStack->count(), steps) << c.name;
        EXPECT_TRUE(mesh->renderData.valid) << c.name;
        EXPECT_EQ(mesh->filePath, path) << c.name;
    }
}

TEST_F(ZpMeshFileTest, LoadAndReloadAreUndoSteps)
{
    const QString path = file("model.obj", kTwoQuadsAndATriangle);
    // The new mesh is placed under the active reference, so this has to be set before the command
    // is stored.
    scene->activeReferenceMesh = reference;
    ZpScriptedDialogs dialogs;
    // Storing the command also carries it out: the mesh is there right afterwards, named after the
    // file without its suffix.
    interface->storeUndo(new ZpMeshLoadUndoCommand(path, connection));
    ASSERT_EQ(reference->meshes.size(), 1u);
    ZpMesh* mesh = reference->meshes[0];
    // Kept as a number because the mesh is taken away further down. After that the test fetches it
    // again from the reference and no longer uses the old pointer.
    const unsigned long id = mesh->id;
    EXPECT_EQ(mesh->name, "model");
    EXPECT_EQ(scene->selectedObject, mesh);
    const auto loaded = faceCorners(mesh);

    // The file changed on disk: a reload takes the new faces as one step.
    ASSERT_TRUE(folder->write("model.obj", QByteArray(kTwoQuadsAndATriangle) + "f 3 6 7\n"));
    mesh->onButton("mesh_reload");
    EXPECT_EQ(mesh->numFaces, 4u);
    EXPECT_EQ(undoStack->undoText(), "Reload Mesh");
    undoStack->undo();
    // The file on disk still has the added face, so the undo has to restore the faces held before
    // the reload and cannot get them by reading the file again.
    EXPECT_EQ(faceCorners(mesh), loaded);
    undoStack->redo();
    EXPECT_EQ(mesh->numFaces, 4u);

    // Undoing the load takes the mesh away; redoing it brings it back under its id.
    undoStack->undo();
    // Two undos are needed: the first takes back the reload that was redone above, the second the
    // load.
    undoStack->undo();
    EXPECT_TRUE(reference->meshes.empty());
    undoStack->redo();
    ASSERT_EQ(reference->meshes.size(), 1u);
    EXPECT_EQ(reference->meshes[0]->id, id);
    // The faces are those of the first load, three of them, although the file holds four by now.
    EXPECT_EQ(faceCorners(reference->meshes[0]), loaded);
    EXPECT_TRUE(dialogs.textsOf(Kind::Alert).isEmpty());
}

TEST_F(ZpMeshFileTest, SceneLoadsMeshesUnderTheActiveReferenceOnly)
{
    const QString path = file("head.obj", kTwoQuadsAndATriangle);
    // Without an active reference there is nowhere to put the mesh, so the load returns null and
    // adds nothing.
    EXPECT_EQ(scene->loadMesh(path), nullptr);
    EXPECT_TRUE(reference->meshes.empty());

    scene->activeReferenceMesh = reference;
    // Counted so that an object created for the failed load and left behind in the scene would be
    // noticed, even if it never reached the reference.
    const size_t objects = scene->objects.size();
    {
        ZpScriptedDialogs dialogs;
        EXPECT_EQ(scene->loadMesh(folder->filePath("missing.obj")), nullptr);
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"Failed to load the file!"}));
    }
    EXPECT_TRUE(reference->meshes.empty());
    EXPECT_EQ(scene->objects.size(), objects);

    ZpMesh* mesh = scene->loadMesh(path);
    ASSERT_NE(mesh, nullptr);
    // The name is the file name without folder and suffix, and initialName records the same text.
    EXPECT_EQ(mesh->name, "head");
    EXPECT_EQ(mesh->getString("initialName"), "head");
    EXPECT_EQ(reference->meshes, std::vector<ZpMesh*>({mesh}));
    EXPECT_EQ(scene->selectedObject, mesh);
    EXPECT_EQ(mesh->numFaces, 3u);
}

TEST_F(ZpMeshFileTest, ExportBackWritesOnlyWhatItCanAndAsksBeforeReplacingAScenesFile)
{
    // A mesh from a PLY file cannot be written back there: nothing is written, and the user is told.
    const QByteArray ply = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                           "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    // Loading sets filePath to the PLY file, which is the path the export back would write to.
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(file("scan.ply", ply), true));
    {
        ZpScriptedDialogs dialogs;
        mesh->onButton("exportMeshBack");
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"Meshes are exported as .obj or .fbx files only!"}));
        EXPECT_EQ(folder->read("scan.ply"), ply);
    }

    // A path that came with a scene file: asked once, written only on yes.
    const QString target = file("target.obj", "precious");
    // Set by hand to put the mesh in the state it has after its path was read from a scene. The
    // target's old content makes a write easy to see.
    mesh->filePath = target;
    mesh->filePathFromScene = true;
    {
        ZpScriptedDialogs dialogs;
        dialogs.expect(Kind::Question, QMessageBox::No);
        mesh->onButton("exportMeshBack");
        // Counts every dialog, not only questions: after a No there must be no further message.
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(folder->read("target.obj"), QByteArray("precious"));
    }
    {
        ZpScriptedDialogs dialogs;
        dialogs.expect(Kind::Question, QMessageBox::Yes);
        mesh->onButton("exportMeshBack");
        // The second press must not ask again: one Yes covers later exports of this mesh to the
        // same path, and just one answer is scripted.
        mesh->onButton("exportMeshBack");
        EXPECT_EQ(dialogs.textsOf(Kind::Question).size(), 1);
        // The comment header that save writes has replaced the old content.
        EXPECT_TRUE(folder->read("target.obj").startsWith("#  \n"));
    }

    // The dialog export: a failed FBX write keeps the old path; the chosen file becomes the new one.
    {
        ZpScriptedDialogs dialogs;
        // The folders on this path do not exist, so the write is bound to fail.
        dialogs.expectFile(folder->filePath("no/such/folder/out.fbx"));
        mesh->onButton("exportMesh");
        ASSERT_EQ(dialogs.textsOf(Kind::Alert).size(), 1);
        // The alert is a fixed first line, then the path, then the reason, which is not compared
        // because its wording may differ between systems.
        EXPECT_TRUE(dialogs.textsOf(Kind::Alert)[0].startsWith("There was an error exporting the fbx scene!\n"
                                                                + folder->filePath("no/such/folder/out.fbx") + "\n"));
        EXPECT_EQ(mesh->filePath, target);
        dialogs.expectFile(folder->filePath("out.fbx"));
        mesh->onButton("exportMesh");
        EXPECT_EQ(mesh->filePath, folder->filePath("out.fbx"));
        EXPECT_TRUE(QFileInfo::exists(folder->filePath("out.fbx")));
    }
}

TEST_F(ZpMeshFileTest, PolygonsOfMoreThanFourCornersAreSplitIntoQuadsAndTriangles)
{
    // A pentagon with texture indices, then a hexagon and a heptagon without, each on its own vertices.
    QByteArray obj;
    // Each polygon lies on a circle of radius 1 round x = 3 * n, so at 15, 18 and 21, and none of
    // them touch. The file numbers run 1 to 5, 6 to 11 and 12 to 18.
    for (int n : {5, 6, 7})
        for (int k = 0; k < n; ++k)
            obj += "v " + QByteArray::number(3 * n + std::cos(6.283 * k / n)) + " "
                   + QByteArray::number(std::sin(6.283 * k / n)) + " 0\n";
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
           "f 1/1 2/2 3/3 4/4 5/5\nf 6 7 8 9 10 11\nf 12 13 14 15 16 17 18\n";
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(file("ngons.obj", obj), true));
    // Quads round the first corner, closed by a triangle when one corner is left: no corner is lost.
    const Polygons split = {{0, 1, 2, 3},     {0, 3, 4},         {5, 6, 7, 8}, {5, 8, 9, 10},
                            {11, 12, 13, 14}, {11, 14, 15, 16}, {11, 16, 17}};
    // Every quad takes two more corners from the rest of the polygon. The hexagon ends evenly with
    // two quads; the heptagon has corner 17 left after two quads and closes with the triangle 11,
    // 16, 17.
    EXPECT_EQ(faceCorners(mesh), split);
    const Polygons uvs = faceUvs(mesh);
    EXPECT_EQ(uvs[0], std::vector<int>({0, 1, 2, 3}));
    // The texture slots must follow the same split: the closing triangle takes slots 0, 3 and 4,
    // like its corners.
    EXPECT_EQ(uvs[1], std::vector<int>({0, 3, 4}));
    EXPECT_EQ(uvs[2], std::vector<int>({-1, -1, -1, -1}));
    EXPECT_EQ(mesh->checkInvariants(), QString());

    // Exported and loaded again: the same vertices and faces.
    const QString out = folder->filePath("ngons_out.obj");
    ASSERT_TRUE(mesh->save(out));
    ZpMesh* again = newMesh("again");
    ASSERT_TRUE(again->load(out, true));
    EXPECT_EQ(again->numVertices, mesh->numVertices);
    // The exported faces have at most four corners, so loading them splits nothing further and the
    // lists must be equal.
    EXPECT_EQ(faceCorners(again), split);
}

TEST_F(ZpMeshFileTest, AFanRoundOneVertexLoadsWithItsBorders)
{
    // Triangles round vertex 0: open between the first and the last spoke, or closed all round.
    constexpr int n = 64;
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        // Rim vertices: 64 triangles in a closed ring need 64, while an open fan needs one more
        // for its last spoke.
        const int rim = closed ? n : n + 1;
        QByteArray obj = "v 0 0 0\n";
        for (int i = 0; i < rim; ++i)
            obj += "v " + QByteArray::number(std::cos(6.283 * i / rim)) + " "
                   + QByteArray::number(std::sin(6.283 * i / rim)) + " 0\n";
        // File numbers start at 1 and the centre takes number 1, so rim vertex i is number i + 2.
        // For the last triangle, i = 63, the closed fan gives 64 % 64 + 2 = 2, back at the first
        // rim vertex, and the open one 64 % 65 + 2 = 66, the last.
        for (int i = 0; i < n; ++i)
            obj += "f 1 " + QByteArray::number(i + 2) + " " + QByteArray::number((i + 1) % rim + 2) + "\n";
        ZpMesh* mesh = newMesh();
        ASSERT_TRUE(mesh->load(file("fan.obj", obj), true));
        EXPECT_EQ(mesh->numFaces, uint32_t(n));
        // One outer edge per triangle plus one spoke per rim vertex: 64 + 64 = 128 closed, 64 + 65
        // = 129 open.
        EXPECT_EQ(mesh->numEdges, uint32_t(n + rim));
        int borderEdges = 0;
        for (const ZpMeshEdge& e : mesh->edges)
            borderEdges += e.border;
        // The outer edges have a face on one side only. In the open fan the first and the last
        // spoke do too, which gives 66.
        EXPECT_EQ(borderEdges, closed ? n : n + 2);
        EXPECT_EQ(mesh->vertices[0].faces.size(), size_t(n));
        EXPECT_EQ(mesh->vertices[0].edges.size(), size_t(rim));
        // The centre lies on the border only when the fan is open, through those two spokes.
        EXPECT_EQ(mesh->vertices[0].border, closed ? 0 : 1);
        // Every side of every triangle must have found its edge; a negative slot would mean a side
        // without one.
        for (const ZpMeshFace& f : mesh->faces)
            for (int k = 0; k < 3; ++k)
                EXPECT_GE(f.edgeSlots()[k], 0);
        EXPECT_EQ(mesh->checkInvariants(), QString());
    }
}

// A file large enough to be loaded in many parallel blocks, its vertices numbered at random, with a few
// quads that name a corner twice: every vertex lists the faces it is a corner of, ascending and each once.
TEST_F(ZpMeshFileTest, EveryVertexOfALargeShuffledFileListsItsFacesOnceInOrder)
{
    // 100 by 100 cells make 10000 faces on 101 * 101 = 10201 vertices.
    const int side = 100;
    const int n = side + 1;
    std::vector<int> number(size_t(n) * size_t(n));
    for (size_t i = 0; i < number.size(); ++i)
        number[i] = int(i);
    // A fixed seed and plain 32-bit arithmetic, which wraps on overflow, give the same shuffle on
    // every run and platform.
    uint32_t seed = 777u;
    for (size_t i = number.size() - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        // Exchanges entry i with one at or before it, so number stays a permutation and each
        // vertex keeps exactly one number. The shift drops the low bits, which repeat quickly in a
        // generator of this kind.
        std::swap(number[i], number[size_t(seed >> 8) % (i + 1)]);
    }
    // The positions follow the file order, while the faces use the shuffled numbers. The surface
    // is therefore tangled, which does not matter here, as only the connections are checked.
    QByteArray obj;
    for (int v = 0; v < n * n; ++v)
        obj += "v " + QByteArray::number(v % n) + " " + QByteArray::number(v / n) + " 0\n";
    std::vector<std::vector<int>> corners;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = number[size_t(y * n + x)], b = number[size_t(y * n + x + 1)];
            const int c = number[size_t((y + 1) * n + x + 1)], d = number[size_t((y + 1) * n + x)];
            // Cell (0, 0) is one of the exceptions, since 0 % 53 is 0, and so is (0, 53). Such a
            // face names corner a twice and leaves d out, so a must list the face once and d not
            // at all.
            corners.push_back((x * 7 + y) % 53 == 0 ? std::vector<int>{a, b, a, c} : std::vector<int>{a, b, c, d});
        }
    for (const std::vector<int>& f : corners) {
        obj += "f";
        for (int v : f)
            obj += " " + QByteArray::number(v + 1);
        obj += "\n";
    }
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(file("shuffled.obj", obj), true));
    // The expected lists use the position in corners as the face number, which holds only if no
    // face was split, dropped or moved.
    ASSERT_EQ(mesh->faces.size(), corners.size());
    // Built the simple way, face by face. As the face numbers ascend, a repeated corner can only
    // meet its own face at the end of the list, so comparing with back() is enough to keep each
    // face once.
    std::vector<std::vector<int>> expected(mesh->vertices.size());
    for (size_t f = 0; f < corners.size(); ++f)
        for (int v : corners[f])
            if (expected[size_t(v)].empty() || expected[size_t(v)].back() != int(f))
                expected[size_t(v)].push_back(int(f));
    // Compares the order as well as the content, so a block of faces merged in the wrong place
    // fails here.
    for (size_t v = 0; v < expected.size(); ++v)
        ASSERT_EQ(std::vector<int>(mesh->vertices[v].faces.begin(), mesh->vertices[v].faces.end()), expected[v])
            << "vertex " << v;
}

TEST_F(ZpMeshFileTest, AFailedExportSaysSoAndKeepsTheMeshAndTheOldFile)
{
    ZpMesh* mesh = newMesh();
    ASSERT_TRUE(mesh->load(file("model.obj", kTwoQuadsAndATriangle), true));
    // Neither failed export may change this path, as it is where a later export back or reload
    // goes.
    const QString loaded = mesh->filePath;
    const Polygons faces = faceCorners(mesh);
    // Both formats are tried, since each has its own way of writing the file.
    for (const QString name : {"old.obj", "old.fbx"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = file(name, "old content");
        // Lies in a folder that does not exist, so this save cannot even create its file, unlike
        // the first, which fails while writing.
        const QString missing = folder->filePath("missing/" + name);
        ZpScriptedDialogs dialogs;
        {
            // The disk fills up in the middle of the write.
            ZpFileSizeLimit limit(64);
            // The limit of 64 bytes is smaller than either export. It is confined to this block,
            // so that the second save fails for its own reason.
            EXPECT_FALSE(mesh->save(path));
        }
        EXPECT_FALSE(mesh->save(missing));
        // Each failure alerts once, naming the file and a reason.
        const QStringList alerts = dialogs.textsOf(Kind::Alert);
        ASSERT_EQ(alerts.size(), 2);
        for (int k = 0; k < 2; ++k) {
            // Three lines are expected: a heading, the path and the reason. The alerts come in the
            // order of the saves, so the first names the existing file and the second the missing
            // one.
            const QStringList lines = alerts[k].split('\n');
            ASSERT_EQ(lines.size(), 3) << alerts[k].toStdString();
            EXPECT_EQ(lines[1], k == 0 ? path : missing);
            EXPECT_FALSE(lines[2].isEmpty());
        }
        EXPECT_EQ(folder->read(name), QByteArray("old content"));
        // The pattern also matches names that begin with the file's name, so a partly written
        // temporary file left beside it would be found.
        EXPECT_EQ(QDir(folder->path()).entryList({name + "*"}, QDir::Files), QStringList({name}));
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_EQ(faceCorners(mesh), faces);
        EXPECT_EQ(mesh->filePath, loaded);
    }
}

TEST_F(ZpMeshFileTest, FbxExportReadsBackWithEveryVertexAndFace)
{
    // Vertex 5 repeats vertex 1's position (a seam split in two), vertex 6 belongs to no face; and a mesh
    // of points without faces. Saved as FBX and loaded again, each keeps its vertices, in their order,
    // and its faces on the same vertex indices.
    struct Case
    {
        const char* name;
        QByteArray obj;
    };
    // In the first case, merging equal positions would leave six vertices instead of seven, and so
    // would dropping the unused one. In the second case no polygon refers to the points, so they
    // survive only if vertices are written and read independently of faces.
    const Case cases[] = {
        {"seam and isolated vertex", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 1 0\nv 1 0 0\nv 4 4 4\n"
                                     "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3 4/1\nf 6/1 5/2 3/3\n"},
        {"points without faces", "v 0 0 0\nv 1 0 0\nv 1 0 0\nv 0.25 -3 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = newMesh("source");
        ASSERT_TRUE(mesh->load(file("source.obj", c.obj), true));
        const QString out = folder->filePath("roundtrip.fbx");
        ASSERT_TRUE(mesh->save(out));
        ZpMesh* again = newMesh("again");
        ASSERT_TRUE(again->load(out, true));
        EXPECT_EQ(again->numVertices, mesh->numVertices);
        EXPECT_EQ(again->numFaces, mesh->numFaces);
        // Stops the test on a difference, as the loop below uses the same index in both lists.
        ASSERT_EQ(again->vertices.size(), mesh->vertices.size());
        for (size_t i = 0; i < mesh->vertices.size(); ++i)
            EXPECT_EQ(again->vertices[i].position, mesh->vertices[i].position) << "vertex " << i;
        // Equal indices are a stronger demand than equal geometry: vertices 1 and 5 share a
        // position, so a face moved from one to the other would pass the geometry check below.
        EXPECT_EQ(faceCorners(again), faceCorners(mesh));
        EXPECT_EQ(faceGeometry(again), faceGeometry(mesh));
    }
}
