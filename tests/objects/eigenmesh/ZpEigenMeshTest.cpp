// Matrix mesh: sizing invariants, normals with their logged checks, statistics, the polygon sets handed to
// the renderer, the polygon operations, the long-edge subdivision and every writer's exact text.
#include "objects/eigenmesh/ZpEigenMesh.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpFbx.h"
#include "scene/ZpMeshRenderer.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds small matrix meshes from lists of positions and corner indices, runs one operation on
// each and compares the matrices, the log lines or the bytes written to disk. The fixture opens
// the window, discards the start-up log and offers helpers to build a mesh, read its faces back
// without padding, load a file and count text in the log. Faces of different sizes share one
// matrix, so a face is only meaningful together with its corner count. Log reads consume what they
// return, so tests that check several messages keep a copy of the lines.
struct Corners
{
    std::vector<int> v;
};

class EigenMeshTest : public ZpWindowTest
{
protected:
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        // Building the window may log lines of its own; the read that follows throws them away so
        // tests see only what they cause.
        buildWindow();
        newLogLines();
    }

    // A mesh of the positions and faces, the face matrix as wide as `width` (or the widest face).
    std::unique_ptr<ZpEigenMesh> make(const std::vector<Vec3>& positions, const std::vector<std::vector<int>>& faces,
                                      unsigned width = 0)
    {
        // The order matters: setFaceVertices needs the vertex count to judge its indices and the
        // face matrix to write into. The matrix is at least three wide, so a single-corner face
        // such as {0} still gets a full row.
        auto mesh = std::make_unique<ZpEigenMesh>(connection, nullptr);
        for (const auto& f : faces)
            width = std::max<unsigned>(width, (unsigned)f.size());
        mesh->setNumVertices((unsigned)positions.size(), false);
        for (size_t i = 0; i < positions.size(); ++i)
            mesh->setVertex((unsigned)i, positions[i]);
        mesh->setNumFaces((unsigned)faces.size(), std::max(3u, width), false);
        for (size_t f = 0; f < faces.size(); ++f)
            mesh->setFaceVertices((unsigned)f, faces[f]);
        return mesh;
    }

    // Returns just the corners that count. A triangle stored in a four-wide matrix as 0 1 2 2
    // comes back as {0, 1, 2}.
    std::vector<std::vector<int>> faces(const ZpEigenMesh& mesh)
    {
        std::vector<std::vector<int>> out(mesh.numFaces);
        for (unsigned f = 0; f < mesh.numFaces; ++f)
            mesh.getFaceVertices(f, out[f]);
        return out;
    }

    // A file that cannot be opened gives an empty array, which then fails the comparison with the
    // expected text.
    QByteArray read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    // Counts occurrences, not lines, and wants exactly `times` of them. The call uses up the new
    // log lines, so a second call cannot find the same text again.
    bool logContains(const QString& text, int times = 1)
    {
        int found = 0;
        for (const QString& line : newLogLines())
            found += line.count(text);
        return found == times;
    }
};

// Two unit squares side by side: 0 1 2 along the bottom, 3 4 5 above them. The quads {0, 1, 4, 3}
// and {1, 2, 5, 4} share the edge 1-4 and both wind towards +z.
const std::vector<Vec3> kGrid = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};

} // namespace

TEST_F(EigenMeshTest, SizingKeepsItsInvariants)
{
    ZpEigenMesh mesh(connection, nullptr);
    EXPECT_EQ(mesh.numVerticesPerFace, 3u);
    EXPECT_FALSE(mesh.valid);

    // Colours and texture coordinates are switched on while the mesh is empty, so the sizing calls
    // below have to allocate their storage along with V and F.
    mesh.enableVertexColors(true);
    mesh.enableTextureCoords(true, 5);
    mesh.setNumVertices(4, false);
    EXPECT_EQ(mesh.V.rows(), 4);
    EXPECT_EQ(mesh.VC.rows(), 4);
    mesh.setNumFaces(2, 4, false);
    mesh.setFaceVertices(0, {0, 1, 2});
    // A non-default texture index, there to show that the keeping resize below resets it.
    mesh.setFaceTextureCoord(0, 0, 3);
    mesh.setNumFaces(4, 4, true);
    // Texture indices are reset to -1 also when kept; the kept face keeps its count, new faces get 0.
    EXPECT_EQ(mesh.FTC.rows(), 4);
    EXPECT_TRUE((mesh.FTC.array() == -1).all());
    EXPECT_EQ(mesh.faceNumVertices, (std::vector<uint32_t>{3, 0, 0, 0}));
    // The unused fourth column repeats the last corner, 2, so the padding is still a valid vertex
    // index.
    EXPECT_EQ(mesh.F.row(0), Eigen::RowVector4i(0, 1, 2, 2));

    // Bad indices leave the corner alone; empty or too long lists are refused.
    mesh.setFaceVertex(0, 1, -1);
    // With four vertices the valid indices are 0 to 3, so 4 is the first one past the end.
    mesh.setFaceVertex(0, 1, 4);
    EXPECT_EQ(mesh.F(0, 1), 1);
    EXPECT_FALSE(mesh.setFaceVertices(1, {}));
    EXPECT_FALSE(mesh.setFaceVertices(1, {0, 1, 2, 3, 0}));
    // Neither the empty list nor five corners for a four-wide row may leave a partly written face
    // behind.
    EXPECT_EQ(mesh.faceNumVertices[1], 0u);

    // This call leaves both the number of faces and the width of the matrix as they were.
    mesh.addFace(7);
    EXPECT_EQ(mesh.numFaces, 4u);
    EXPECT_EQ(mesh.F.cols(), 4);

    mesh.setNumVertices(0, true);
    EXPECT_EQ(mesh.V.size(), 0);
    EXPECT_EQ(mesh.VC.size(), 0);
    // Growing with "keep" from an empty matrix must work too, although there is nothing to copy.
    mesh.setNumVertices(3, true);
    EXPECT_EQ(mesh.V.rows(), 3);

    // Clearing removes the data but not the layout: the width stays four and both switches stay
    // on, so the next sizing calls allocate colours and texture indices again.
    mesh.clear();
    EXPECT_EQ(mesh.numVerticesPerFace, 4u);
    EXPECT_TRUE(mesh.hasVertexColors);
    EXPECT_TRUE(mesh.hasTextureCoords);
    mesh.setNumVertices(6, false);
    EXPECT_EQ(mesh.VC.rows(), 6);
    mesh.setNumFaces(1, 4, false);
    EXPECT_EQ(mesh.FTC.rows(), 1);

    ZpEigenMesh empty(connection, nullptr);
    // Even a mesh without vertices yields a block that is not null, and the caller releases it
    // with std::free.
    float* block = empty.mallocVertices();
    EXPECT_NE(block, nullptr);
    std::free(block);
}

TEST_F(EigenMeshTest, NormalsLogTheirChecksAndSkipUnreadableCorners)
{
    auto mesh = make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}});
    mesh->buildNormals();
    EXPECT_TRUE(mesh->FN.row(0).isApprox(Eigen::RowVector3d(0, 0, 1)));
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(mesh->N.row(v).isApprox(Eigen::RowVector3d(0, 0, 1)));
    // Vertex 3 is in no face.
    EXPECT_TRUE(mesh->N.row(3).isApprox(Eigen::RowVector3d(1, 0, 0)));
    // The vertex without a face gets the fixed direction (1, 0, 0), not a zero vector, and is
    // reported once.
    EXPECT_TRUE(logContains("Unconnected vertex found!"));

    // A quad whose first three corners lie on a line, and a triangle with a repeated corner.
    auto degenerate = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 0, 3}});
    degenerate->buildNormals();
    // Both faces have a zero cross product, so their normals stay zero and are not divided by a
    // zero length.
    EXPECT_TRUE(degenerate->FN.isZero());
    const QStringList lines = newLogLines();
    // Each face fails the cross product check, and only {0, 0, 3} also has a first edge of length
    // zero. That makes 2 + 1 = 3 "Expected:" lines in total.
    EXPECT_EQ(lines.filter("cross.norm() != 0.0").size(), 2);
    EXPECT_EQ(lines.filter("e1.norm() != 0.0").size(), 1);
    EXPECT_EQ(lines.filter("Expected:").size(), 3);

    // A corner naming no vertex is reported and skipped, not read.
    auto broken = make(kGrid, {{0, 1, 4}, {1, 2, 5}});
    // Written straight into the matrix, because setFaceVertex would refuse an index beyond the six
    // vertices.
    broken->F(1, 2) = 60;
    broken->buildNormals();
    EXPECT_TRUE(logContains("F(i,2) < numVertices"));
    EXPECT_TRUE(broken->FN.row(1).isZero());
    // Vertex 1 belongs to both faces. The unreadable one adds nothing, so the normal comes from
    // the first face alone.
    EXPECT_TRUE(broken->N.row(1).isApprox(Eigen::RowVector3d(0, 0, 1)));

    // Flipping twice restores everything.
    auto quads = make(kGrid, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    quads->buildNormals();
    // Real copies are needed, since flipNormals changes the mesh in place.
    const Eigen::MatrixXd N = quads->N, FN = quads->FN;
    const Eigen::MatrixXi F = quads->F;
    quads->flipNormals();
    // Flipping reverses the corner order along with the normals: 0 1 4 3 becomes 3 4 1 0. Turning
    // only the normals would leave them at odds with the winding.
    EXPECT_EQ(quads->F.row(0), Eigen::RowVector4i(3, 4, 1, 0));
    EXPECT_TRUE(quads->N.isApprox(-N));
    quads->flipNormals();
    EXPECT_EQ(quads->F, F);
    EXPECT_TRUE(quads->N.isApprox(N) && quads->FN.isApprox(FN));
}

TEST_F(EigenMeshTest, NeighboursCountsAndStatistics)
{
    auto quad = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    std::vector<std::vector<int>> neighbours;
    quad->getVerticesNeighbours(neighbours);
    // Neighbours are the other corners of a shared face, not just those joined by an edge: vertex
    // 2 lies diagonally across from 0 and is listed.
    EXPECT_EQ(neighbours[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(quad->numFacesPerVertex, (std::vector<int>{1, 1, 1, 1}));

    auto triangle = make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    ZpMeshStats stats;
    triangle->calcStats(stats);
    // The sides are 1, 1 and the square root of 2: area 0.5, perimeter about 3.414, shortest edge
    // 1. With one face the smallest and total area agree. The box is flat, so its z size is 0.
    EXPECT_FLOAT_EQ(stats.totalArea, 0.5f);
    EXPECT_FLOAT_EQ(stats.minArea, 0.5f);
    EXPECT_FLOAT_EQ(stats.minPerimeter, 2.f + std::sqrt(2.f));
    EXPECT_FLOAT_EQ(stats.minEdgeLength, 1.f);
    EXPECT_EQ(stats.bboxSize, Vec3(1, 1, 0));
}

TEST_F(EigenMeshTest, RenderDataHasOnePolygonSetPerCornerCount)
{
    const std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                      {2, 1, 0}, {3, 1, 0}, {1, 2, 0}};
    auto mesh = make(points, {{0, 1, 5, 4}, {1, 2, 6}, {2, 3, 7, 6}, {4, 5, 8}, {5, 6, 7, 8, 1}, {0}}, 5);
    // An empty corner list is refused by setFaceVertices, so the face is made with one corner and
    // its count is then set to zero.
    mesh->faceNumVertices[5] = 0;
    mesh->enableVertexColors(true);
    mesh->buildNormals();
    // Not valid: nothing is built.
    mesh->render(ZpEigenMeshRenderVertexNormals, true);
    EXPECT_EQ(mesh->renderer, nullptr);

    mesh->valid = true;
    // Discards the lines written so far, so the counts below cover only the building of the render
    // data.
    newLogLines();
    mesh->buildRenderData();
    ASSERT_NE(mesh->renderer, nullptr);
    const auto& sets = mesh->renderer->polygonSets;
    // The sets are ordered by corner count: 3, 4 and 5. The face with no corners belongs to none
    // of them and does not create a set.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].corners, 3u);
    // Inside a set the faces keep their mesh order: the triangles are faces 1 and 3. Padding is
    // left out, so a set holds exactly corners times faces indices.
    EXPECT_EQ(sets[0].indices, (std::vector<uint32_t>{1, 2, 6, 4, 5, 8}));
    EXPECT_EQ(sets[1].corners, 4u);
    EXPECT_EQ(sets[1].indices, (std::vector<uint32_t>{0, 1, 5, 4, 2, 3, 7, 6}));
    EXPECT_EQ(sets[2].corners, 5u);
    EXPECT_EQ(sets[2].indices, (std::vector<uint32_t>{5, 6, 7, 8, 1}));
    EXPECT_TRUE(mesh->renderer->ready);
    EXPECT_EQ(mesh->renderer->colors.size(), points.size() * 4);
    // Positions are three packed floats per vertex; entry 3 * 8 + 1 is the y of vertex 8, which
    // lies at (1, 2, 0).
    EXPECT_FLOAT_EQ(mesh->renderer->positions[3 * 8 + 1], 2.f);
    const QStringList lines = newLogLines();
    // One "Count: " line and one "Added" line are logged for each of the three sets.
    EXPECT_EQ(lines.filter("Count: ").size(), 3);
    EXPECT_EQ(lines.filter("Added").size(), 3);

    // Drawing with no context current reports it instead of calling into a missing driver.
    mesh->render(ZpEigenMeshRenderFaceNormals, false);
    EXPECT_TRUE(logContains("OpenGL failed to initialize!"));

    mesh->clearRenderData();
    // Both the renderer and the built flag have to go, otherwise a later render would take the
    // data as present.
    EXPECT_EQ(mesh->renderer, nullptr);
    EXPECT_FALSE(mesh->renderDataBuilt);
}

TEST_F(EigenMeshTest, TriangulateAndQuadrangulate)
{
    auto quad = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    quad->triangulate();
    ASSERT_EQ(quad->numFaces, 2u);
    EXPECT_EQ(quad->F.cols(), 3);
    // The faces are new, so the mesh is no longer marked valid, and the normals must be built
    // again before they are read.
    EXPECT_FALSE(quad->valid);
    quad->buildNormals();
    // Both triangles keep the quad's winding (normal +z) and together cover it.
    for (int f = 0; f < 2; ++f)
        EXPECT_TRUE(quad->FN.row(f).isApprox(Eigen::RowVector3d(0, 0, 1))) << f;
    ZpMeshStats stats;
    quad->calcStats(stats);
    // The two triangles add up to the unit square. An overlap or a gap could pass the normal check
    // above but not this one.
    EXPECT_FLOAT_EQ(stats.totalArea, 1.f);

    auto triangles = make(kGrid, {{0, 1, 4}, {0, 4, 3}}, 4);
    triangles->triangulate();
    // There is nothing to cut, but the matrix still narrows from four columns to three.
    EXPECT_EQ(triangles->F.cols(), 3);
    EXPECT_EQ(triangles->numFaces, 2u);

    // A hexagon whose vertex 0 has four faces and vertex 1 three: cut at corner 1.
    std::vector<Vec3> ring;
    for (int i = 0; i < 8; ++i)
        ring.push_back(Vec3(std::cos(i * 0.7f), std::sin(i * 0.7f), 0));
    // The hexagon stands in row 0, and the four triangles serve to set the face counts of vertices
    // 0 and 1 that steer the cut.
    auto hexagon = make(ring, {{0, 1, 2, 3, 4, 5}, {0, 6, 7}, {0, 7, 6}, {0, 1, 6}, {1, 7, 6}});
    hexagon->quadrangulate();
    // The cut joins corner 1 with the opposite corner 4, and both quads contain these two. One
    // takes over row 0, the other is appended after the five existing faces as row 5.
    EXPECT_EQ(faces(*hexagon)[0], (std::vector<int>{4, 5, 0, 1}));
    EXPECT_EQ(faces(*hexagon)[5], (std::vector<int>{1, 2, 3, 4}));

    std::vector<Vec3> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(Vec3(std::cos(i * 0.9f), std::sin(i * 0.9f), 0));
    auto heptagon = make(seven, {{0, 1, 2, 3, 4, 5, 6}, {0}}, 7);
    // A face without corners, to show that each pass reports it and goes on.
    heptagon->faceNumVertices[1] = 0;
    newLogLines();
    heptagon->quadrangulate();
    const QStringList lines = newLogLines();
    // Passes repeat until one finds nothing left to cut, so two cuts take three passes, and the
    // empty face is reported once in each of them.
    ASSERT_EQ(lines.filter("Quadrangulate step").size(), 3);
    EXPECT_TRUE(lines.filter("Quadrangulate step").at(0).contains("found 1 faces"));
    EXPECT_TRUE(lines.filter("Quadrangulate step").at(1).contains("found 1 faces"));
    EXPECT_TRUE(lines.filter("Quadrangulate step").at(2).contains("found 0 faces"));
    EXPECT_EQ(lines.filter("has 0 vertices!").size(), 3);
    std::vector<unsigned> counts;
    for (unsigned f = 0; f < heptagon->numFaces; ++f)
        counts.push_back(heptagon->faceNumVertices[f]);
    // A cut adds two corners in total, because its two end points belong to both parts: 7 + 2 + 2
    // = 11 = 3 + 4 + 4. The empty face keeps its row.
    EXPECT_EQ(counts, (std::vector<unsigned>{3, 0, 4, 4}));
}

TEST_F(EigenMeshTest, FaceSplits)
{
    auto quad = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 2, 3}});
    quad->buildNormals();
    // The new point becomes vertex 4 and is joined to each edge of the quad. The first triangle
    // replaces the quad in row 0 and the other three go to the end, so the untouched face 1 keeps
    // its index.
    quad->splitFace(0, Vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(quad->F.cols(), 4);
    const auto f = faces(*quad);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(f[1], (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(f[2], (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(f[3], (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(f[4], (std::vector<int>{3, 0, 4}));
    // The added vertex needs a normal of its own, here the same as that of the flat quad.
    EXPECT_TRUE(quad->N.row(4).isApprox(Eigen::RowVector3d(0, 0, 1)));

    std::vector<int> x, y;
    // The first list walks from corner 1 to 3, the second goes on from 3 and wraps past the fifth
    // corner back to 1. The two end corners are in both lists.
    quad->makeFaceSplitIndices(1, 3, 5, x, y);
    EXPECT_EQ(x, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(y, (std::vector<int>{3, 4, 0, 1}));

    std::vector<int> a, b;
    // Here the cut crosses edges, not corners: 20 lies on edge 1 (11 to 12) and 21 on edge 3 (13
    // to 10). Both new vertices appear in both parts, in opposite order, so the winding is kept.
    ASSERT_TRUE(quad->splitFace({10, 11, 12, 13}, a, b, 1, 3, 20, 21));
    EXPECT_EQ(a, (std::vector<int>{20, 12, 13, 21}));
    EXPECT_EQ(b, (std::vector<int>{21, 10, 11, 20}));
    newLogLines();
    // A triangle has edges 0 to 2, so edge 4 is refused, with a log line.
    EXPECT_FALSE(quad->splitFace({10, 11, 12}, a, b, 1, 4, 20, 21));
    EXPECT_TRUE(logContains("Case 2"));

    std::vector<unsigned> ua, ub{9};
    ASSERT_TRUE(splitFace(std::vector<unsigned>{10, 11, 12, 13}, ua, ub, 3, 1));
    // Counting from corner 3 wraps round to corner 0, which gives 13 and 10. The 9 already in the
    // second list must be cleared, although nothing new goes into it.
    EXPECT_EQ(ua, (std::vector<unsigned>{13, 10}));
    EXPECT_TRUE(ub.empty());
    EXPECT_FALSE(splitFace(std::vector<unsigned>{10, 11}, ua, ub, 3, 1));
}

TEST_F(EigenMeshTest, SplitByPlaneSharesCrossingsAndWidensWhenNeeded)
{
    auto quads = make(kGrid, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    quads->enableVertexColors(true);
    quads->splitByPlane(Vec3(0, 0.5f, 0), Vec3(0, 1, 0));
    // The plane y = 0.5 crosses the edges 0-3, 1-4 and 2-5. Edge 1-4 belongs to both quads but
    // gets one new vertex, so 6 + 3 = 9; without sharing there would be ten and a seam between the
    // quads.
    EXPECT_EQ(quads->numVertices, 9u);
    EXPECT_EQ(quads->numFaces, 4u);
    for (unsigned v = 6; v < 9; ++v) {
        EXPECT_NEAR(quads->V(v, 1), 0.5, 1e-6);
        // Vertices made by the cut are coloured red, while the original ones keep their zero
        // colour.
        EXPECT_EQ(quads->VC(v, 0), 255);
        EXPECT_EQ(quads->VC(v, 1), 0);
    }
    EXPECT_EQ(quads->VC.row(0).cast<int>().sum(), 0);
    for (unsigned f = 0; f < 4; ++f)
        EXPECT_EQ(quads->faceNumVertices[f], 4u);

    // A triangle cut into a triangle and a quad: the three-wide matrix widens; no colours are written
    // without colour storage.
    auto triangle = make({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    triangle->splitByPlane(Vec3(0.5f, 0, 0), Vec3(1, 0, 0));
    // The plane x = 0.5 crosses 0-1 at (0.5, 0) and 1-2 at (0.5, 1.5). The part with corners 0 and
    // 2 becomes a quad, and the part with corner 1 stays a triangle.
    EXPECT_EQ(triangle->numVertices, 5u);
    EXPECT_EQ(triangle->numFaces, 2u);
    EXPECT_EQ(triangle->F.cols(), 4);
    std::vector<unsigned> counts = {triangle->faceNumVertices[0], triangle->faceNumVertices[1]};
    // Sorted because the test does not care which part takes over the old row.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<unsigned>{3, 4}));
    EXPECT_EQ(triangle->VC.size(), 0);
}

TEST_F(EigenMeshTest, DeleteUnusedVerticesRenumbersTheFaces)
{
    auto mesh = make({{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {8, 8, 8}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 4, 5}});
    mesh->enableVertexColors(true);
    // Vertices 0 and 3 are in no face. The remaining 1, 2, 4 and 5 close up to 0, 1, 2 and 3, and
    // the face is rewritten to match.
    EXPECT_EQ(mesh->deleteUnusedVertices(), 2u);
    EXPECT_EQ(mesh->numVertices, 4u);
    EXPECT_EQ(faces(*mesh)[0], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(mesh->V.row(3).isApprox(Eigen::RowVector3d(0, 1, 0)));
    // Colours are switched off by the clean-up, so a caller that needs them has to enable and fill
    // them again.
    EXPECT_FALSE(mesh->hasVertexColors);
}

TEST_F(EigenMeshTest, SubdivideSplitsLongEdgesTheSameSerialOrParallel)
{
    // Two triangles sharing an edge of length 2, their other edges 1.5 long.
    const float h = std::sqrt(1.5f * 1.5f - 1.f);
    // With h about 1.118 the outer edges measure sqrt(1 + 1.25) = 1.5, so at a limit of 1.9 only
    // the shared edge is too long.
    auto pair = make({{-1, 0, 0}, {1, 0, 0}, {0, h, 0}, {0, -h, 0}}, {{0, 1, 2}, {1, 0, 3}});
    newLogLines();
    ASSERT_TRUE(pair->subdivide(1.9f, true));
    // The shared edge is cut once, at its middle (0, 0, 0), which both triangles use as vertex 4.
    // Each triangle becomes two, and no remaining edge exceeds the limit.
    EXPECT_EQ(pair->numFaces, 4u);
    EXPECT_EQ(pair->numVertices, 5u);
    EXPECT_TRUE(pair->V.row(4).isZero());
    EXPECT_FALSE(pair->valid);
    const QStringList lines = newLogLines();
    // Accepts one or two spaces after the number, but the line must appear exactly once.
    EXPECT_EQ(lines.filter("4  boundary vertices, ").size() + lines.filter("4 boundary vertices, ").size(), 1);

    std::vector<Vec3> grid;
    std::vector<std::vector<int>> tris;
    const int n = 12;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            grid.push_back(Vec3((float)i + 0.1f * std::sin((float)j), (float)j, 0.3f * std::cos(0.7f * (float)i)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Lower left corner of the cell. A row holds n + 1 = 13 points, so a + n + 1 is the
            // point above it and a + n + 2 the one diagonally across.
            const int a = j * (n + 1) + i;
            tris.push_back({a, a + 1, a + n + 2});
            tris.push_back({a, a + n + 2, a + n + 1});
        }
    auto serial = make(grid, tris), parallel = make(grid, tris);
    ASSERT_TRUE(serial->subdivide(0.45f, true));
    ASSERT_TRUE(parallel->subdivide(0.45f, false));
    // Compared exactly and not with a tolerance: the parallel run must give the same coordinates
    // and also number its vertices and faces in the same order.
    EXPECT_EQ(serial->F, parallel->F);
    EXPECT_EQ(serial->V, parallel->V);
    // Every edge, including the closing one from corner 2 to 0, has to end up within the limit;
    // the small allowance covers rounding.
    for (unsigned f = 0; f < serial->numFaces; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_LE((serial->V.row(serial->F(f, k)) - serial->V.row(serial->F(f, (k + 1) % 3))).norm(), 0.45 + 1e-5);
}

TEST_F(EigenMeshTest, WritersProduceTheirExactText)
{
    // The axis choice reaches the writers through the preferences, while the colour switch is an
    // argument of save().
    struct Case
    {
        const char* name;
        const char* file;
        bool yUp;
        bool colors;
        QByteArray expected;
    };
    // One triangle and one quad in a four-wide matrix, texture coordinates with an unset corner, colours.
    auto mesh = make({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0.5f, 0, 0}}, {{0, 1, 2}, {0, 2, 3, 1}}, 4);
    mesh->enableVertexColors(true);
    mesh->enableTextureCoords(true, 2);
    // Resizing with "keep" gives the texture index matrix its rows, filled with -1, and leaves the
    // faces in place. The indices can only be set after this.
    mesh->setNumFaces(2, 4, true);
    mesh->setTextureCoord(0, 0.25f, 0.5f);
    mesh->setTextureCoord(1, 1, 0);
    mesh->setFaceTextureCoord(0, 0, 0);
    mesh->setFaceTextureCoord(0, 1, 1);
    mesh->setFaceTextureCoord(0, 2, 0);
    for (unsigned v = 0; v < 4; ++v)
        mesh->setVertexColor(v, 255, (unsigned char)(16 * v), 1);

    // Obj counts from 1, so an unset texture index of -1 is written as 0, while ply and off count
    // from 0. With z up, y and z change places; this mirrors the mesh, so the corner order is
    // reversed to keep the faces turned outwards. In the #MRGB line each vertex is ff followed by
    // red, green and blue: vertex 1 with 255, 16, 1 gives ffff1001.
    const std::vector<Case> cases = {
        {"obj, y up", "a.obj", true, false,
         "#File saved by Zephran 3.0\n"
         "v 1.000000 2.000000 3.000000\nv 4.000000 5.000000 6.000000\nv 7.000000 8.000000 9.000000\n"
         "v 0.500000 0.000000 0.000000\n\n"
         "vt 0.250000 0.500000\nvt 1.000000 0.000000\n\n"
         "f 1/1 2/2 3/1\nf 1/0 3/0 4/0 2/0\n"},
        {"obj, z up, colours", "b.obj", false, true,
         "#File saved by Zephran 3.0\n"
         "v 1.000000 3.000000 2.000000\nv 4.000000 6.000000 5.000000\nv 7.000000 9.000000 8.000000\n"
         "v 0.500000 0.000000 0.000000\n\n"
         "vt 0.250000 0.500000\nvt 1.000000 0.000000\n\n"
         "#MRGB ffff0001ffff1001ffff2001ffff3001\n"
         "f 3/1 2/2 1/1\nf 2/0 4/0 3/0 1/0\n"},
        {"ply without colours", "c.ply", true, false,
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "1 2 3 \n4 5 6 \n7 8 9 \n0.5 0 0 \n3 0 1 2 \n4 0 2 3 1 \n"},
        {"ply with colours", "d.ply", true, true,
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "1 2 3 255 0 1 \n4 5 6 255 16 1 \n7 8 9 255 32 1 \n0.5 0 0 255 48 1 \n3 0 1 2 \n4 0 2 3 1 \n"},
        {"off", "e.off", true, false, "OFF\n4 2 0\n1 2 3\n4 5 6\n7 8 9\n0.5 0 0\n3 0 1 2\n4 0 2 3 1\n"},
    };
    // Numbers keep their decimal point under a locale that writes a comma.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string, because the next setlocale call may overwrite the text the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection->preferences->setBool("yUp", c.yUp);
        const QString path = folder->filePath(c.file);
        ASSERT_TRUE(mesh->save(path, c.colors));
        EXPECT_EQ(read(path), c.expected);
    }
    // The locale is global to the process and has to be put back for the tests that follow, as
    // does the yUp preference.
    std::setlocale(LC_ALL, saved.c_str());
    connection->preferences->setBool("yUp", true);

    // 65 coloured vertices: a line of 64 entries and a line of one; a white vertex is ffffffff.
    std::vector<Vec3> many(65);
    auto colored = make(many, {{0, 1, 2}});
    colored->enableVertexColors(true);
    colored->VC.setConstant(255);
    ASSERT_TRUE(colored->saveObj(folder->filePath("colors.obj"), true));
    const QList<QByteArray> lines = read(folder->filePath("colors.obj")).split('\n');
    QList<QByteArray> colorLines;
    for (const QByteArray& line : lines)
        if (line.startsWith("#MRGB "))
            colorLines.push_back(line);
    // Entries are written 64 to a line, so vertex 65 starts a second one. The count also shows
    // that no empty line is added at the end.
    ASSERT_EQ(colorLines.size(), 2);
    EXPECT_EQ(colorLines[0], "#MRGB " + QByteArray("ffffffff").repeated(64));
    EXPECT_EQ(colorLines[1], "#MRGB ffffffff");

    // Upper-case extensions are found; unknown ones are refused (with an alert).
    ZpScriptedDialogs dialogs;
    EXPECT_TRUE(mesh->save(folder->filePath("upper.OBJ"), false));
    EXPECT_FALSE(mesh->save(folder->filePath("mesh.xyz"), false));
    EXPECT_FALSE(QFile::exists(folder->filePath("mesh.xyz")));
    // Here the extension is known and it is the missing folder that makes the save fail.
    EXPECT_FALSE(mesh->saveObj(folder->filePath("missing/folder/mesh.obj"), false));
}

TEST_F(EigenMeshTest, AFailedWriteSaysSoAndKeepsTheMeshAndTheOldFile)
{
    auto mesh = make(kGrid, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    const auto before = faces(*mesh);
    for (const QString ext : {"obj", "ply", "off", "stl", "fbx"}) {
        SCOPED_TRACE(ext.toStdString());
        const QString name = "old." + ext;
        const QString path = folder->filePath(name);
        ASSERT_TRUE(folder->write(name, "old content"));
        const QString missing = folder->filePath("missing/mesh." + ext);
        ZpScriptedDialogs dialogs;
        {
            // The disk fills up in the middle of the write.
            ZpFileSizeLimit limit(40);
            // The limit lasts only for this inner block, so it cannot disturb the later steps.
            // Forty bytes are less than any of these formats needs for the two quads.
            EXPECT_FALSE(mesh->save(path, false));
        }
        // The second kind of failure: the target folder does not exist, so the file cannot even be
        // created.
        EXPECT_FALSE(mesh->save(missing, false));
        // Each failure alerts once, naming the file and a reason.
        const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
        ASSERT_EQ(alerts.size(), 2);
        for (int k = 0; k < 2; ++k) {
            const QStringList lines = alerts[k].split('\n');
            // An alert has three lines: what failed, the path, and a reason that must not be
            // empty. Only the first line differs for fbx.
            ASSERT_EQ(lines.size(), 3) << alerts[k].toStdString();
            EXPECT_EQ(lines[0], ext == "fbx" ? "There was an error exporting the fbx scene!" : "Couldn't save file!");
            EXPECT_EQ(lines[1], k == 0 ? path : missing);
            EXPECT_FALSE(lines[2].isEmpty());
        }
        EXPECT_EQ(read(path), QByteArray("old content"));
        // The pattern also matches names that begin with the file name, so a temporary file left
        // beside the old one would show up here.
        EXPECT_EQ(QDir(folder->path()).entryList({name + "*"}, QDir::Files), QStringList({name}));
        // Writers that need another face layout must not leave the mesh changed when they give up
        // half way.
        EXPECT_EQ(faces(*mesh), before);
        EXPECT_EQ(mesh->numFaces, 2u);
    }
    // A name the writers do not know is no silent success either.
    ZpScriptedDialogs dialogs;
    EXPECT_FALSE(mesh->save(folder->filePath("mesh.xyz"), false));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert).size(), 1);
}

TEST_F(EigenMeshTest, StlExportLeavesTheMeshItsPolygons)
{
    auto mesh = make(kGrid, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    mesh->buildNormals();
    mesh->valid = true;
    mesh->buildRenderData();
    // A copy to compare with afterwards; stl holds only triangles, so the export has to split the
    // quads somewhere else than in the mesh itself.
    const Eigen::MatrixXi F = mesh->F;
    const QString path = folder->filePath("quads.stl");
    ASSERT_TRUE(mesh->saveStl(path));
    EXPECT_EQ(mesh->F, F);
    EXPECT_EQ(mesh->numFaces, 2u);
    // Calling triangulate() on the mesh would clear this flag, so it also shows that the export
    // worked on separate data and the preview need not be rebuilt.
    EXPECT_TRUE(mesh->valid);
    EXPECT_TRUE(mesh->renderDataBuilt);
    const QByteArray text = read(path);
    EXPECT_TRUE(text.startsWith("solid " + path.toUtf8() + "\nfacet normal 0 0 0\nouter loop\nvertex "));
    // Two quads give four triangles with three vertices each, hence 12. The normals are written as
    // zeros although the mesh has built its own.
    EXPECT_EQ(text.count("facet normal 0 0 0\n"), 4);
    EXPECT_EQ(text.count("vertex "), 12);
    EXPECT_TRUE(text.contains("vertex 2.000000e+00 1.000000e+00 0.000000e+00\n"));
    EXPECT_TRUE(text.endsWith("endsolid " + path.toUtf8() + "\n"));
}

TEST_F(EigenMeshTest, FbxExportReadsBack)
{
    auto mesh = make(kGrid, {{0, 1, 4, 3}, {1, 2, 5}});
    mesh->enableTextureCoords(true, 3);
    mesh->setNumFaces(2, 4, true);
    mesh->setTextureCoord(0, 0.f, 0.25f);
    mesh->setTextureCoord(1, 1.f, 0.f);
    mesh->setTextureCoord(2, 0.5f, 0.75f);
    // Texture index per face corner. The last entry of the second row only fills the four-wide
    // matrix, since that face is a triangle.
    const int corners[2][4] = {{0, 1, 2, 0}, {2, 1, 0, 0}};
    for (unsigned f = 0; f < 2; ++f)
        for (unsigned k = 0; k < 4; ++k)
            mesh->setFaceTextureCoord(f, k, corners[f][k]);
    const QString path = folder->filePath("result.fbx");
    ASSERT_TRUE(mesh->saveFbx(path));

    ZpFbx fbx(connection, "check");
    ASSERT_TRUE(fbx.importScene(path));
    std::vector<ZpFbxMeshNode> nodes;
    ASSERT_TRUE(fbx.getMeshNodes(nodes));
    ASSERT_EQ(nodes.size(), 1u);
    // Both names come from the file name without its extension; the node adds "_node".
    EXPECT_EQ(nodes[0].node->name, "result_node");
    EXPECT_EQ(nodes[0].mesh->name, "result");
    // The reader may number points and texture values its own way: compare what every corner names.
    ZpFbxFaces faces;
    fbx.getMeshFaces(nodes[0], faces);
    std::vector<float> points, uvs;
    fbx.getMeshVertices(nodes[0], points);
    ASSERT_TRUE(fbx.getMeshTexCoords(nodes[0], uvs));
    const std::vector<std::vector<int>> expectedCorners = {{0, 1, 4, 3}, {1, 2, 5}};
    ASSERT_EQ(faces.size(), 2u);
    // There is one texture index per face corner, so the same position, starts[f] + k, serves both
    // lists in the loop below.
    ASSERT_EQ(faces.texCoords.size(), faces.vertices.size());
    for (size_t f = 0; f < 2; ++f) {
        ASSERT_EQ(faces.cornerCount(f), expectedCorners[f].size());
        for (size_t k = 0; k < expectedCorners[f].size(); ++k) {
            const int32_t point = faces.vertices[faces.starts[f] + k];
            const Vec3 expected = kGrid[expectedCorners[f][k]];
            // Points take three floats each and texture values two, which explains the factors 3
            // and 2 in the lookups.
            EXPECT_EQ(Vec3(points[3 * point], points[3 * point + 1], points[3 * point + 2]), expected);
            const int32_t uv = faces.texCoords[faces.starts[f] + k];
            const int t = corners[f][k];
            EXPECT_FLOAT_EQ(uvs[2 * uv], (float)mesh->TC(t, 0));
            EXPECT_FLOAT_EQ(uvs[2 * uv + 1], (float)mesh->TC(t, 1));
        }
    }
    EXPECT_EQ(nodes[0].mesh->getElementUV()->name, "UVSet1");

    // Without texture coordinates no UV set is made.
    auto plain = make(kGrid, {{0, 1, 4, 3}});
    ASSERT_TRUE(plain->saveFbx(folder->filePath("plain.fbx")));
    ZpFbx back(connection, "plain");
    ASSERT_TRUE(back.importScene(folder->filePath("plain.fbx")));
    // The list still holds the node of the first file and is emptied so that the count speaks for
    // this file alone.
    nodes.clear();
    ASSERT_TRUE(back.getMeshNodes(nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].mesh->getElementUV(), nullptr);
}

TEST_F(EigenMeshTest, SaveDialogOffersFiveFormats)
{
    auto mesh = make(kGrid, {{0, 1, 4, 3}});
    ZpScriptedDialogs dialogs;
    // The answer has to be queued before saveDialog asks for a file. Its extension, .off, then
    // selects the writer.
    dialogs.expectFile(folder->filePath("picked.off"));
    ASSERT_TRUE(mesh->saveDialog("Export result", true));
    EXPECT_EQ(mesh->fileName, folder->filePath("picked.off"));
    EXPECT_TRUE(QFile::exists(folder->filePath("picked.off")));
    ASSERT_EQ(dialogs.asked.size(), 1);
    // The order of the filters is part of the check, since the first one is what a file dialog
    // offers by default.
    EXPECT_EQ(dialogs.asked[0].filter,
              "Obj Files (*.obj);;Fbx Files (*.fbx);;Ply Files (*.ply);;Off Files (*.off);;Stl Files (*.stl)");
    // An empty name stands for a cancelled dialog: nothing is saved, the call returns false and
    // the name from the previous save is cleared.
    dialogs.expectFile(QString());
    EXPECT_FALSE(mesh->saveDialog("Export result", false));
    EXPECT_TRUE(mesh->fileName.isEmpty());
}
