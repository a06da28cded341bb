// The mesh's records and topology operations: counts, snapshots and marks, the validating and blind adders
// with their refusals, face deletion and renumbering, reversal, border and edge rebuilds, normals and the
// render lists.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

namespace {

class MeshTopology : public ZpMeshTest
{
protected:
    bool logged(const QString& text)
    {
        const QStringList lines = newLogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
};

} // namespace

TEST_F(MeshTopology, NewAndClearedMeshesAreEmpty)
{
    ZpMesh* mesh = grid(2);
    ASSERT_EQ(mesh->numFaces, 4u);
    mesh->createUndoSnapshot();
    newLogLines();
    mesh->clear();
    const QStringList lines = newLogLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().contains("Clearing mesh..."));
    EXPECT_TRUE(lines.last().contains("Done"));
    for (ZpMesh* m : {newMesh(), mesh}) {
        EXPECT_EQ(m->numVertices + m->numEdges + m->numFaces + m->numTexCoords, 0u);
        EXPECT_TRUE(m->vertices.empty() && m->undoSnapshot.vertices.empty() && m->undoSnapshot.faces.empty());
        EXPECT_TRUE(m->invalidVertex(0));
        EXPECT_TRUE(m->invalidVertex(uint32_t(-1)));
        EXPECT_FALSE(m->renderData.valid);
    }
    EXPECT_EQ(ZpMesh::intabs(-7), 7);
    EXPECT_EQ(ZpMesh::intabs(0), 0);
}

TEST_F(MeshTopology, SnapshotCopiesRecordsWithSetsMarksAndScratchWords)
{
    ZpMesh* mesh = grid(1);
    mesh->vertices[2].mark = 5;
    mesh->vertices[2].scratchWords[19] = 42;
    mesh->edges[1].scratchWord = 7;
    mesh->faces[0].prevSelected = 1;
    ZpMeshSnapshot snapshot;
    snapshot.vertices.resize(9);
    mesh->createSnapshot(snapshot);
    EXPECT_EQ(snapshot.vertices, mesh->vertices);
    EXPECT_EQ(snapshot.edges, mesh->edges);
    EXPECT_EQ(snapshot.faces, mesh->faces);
    EXPECT_EQ(snapshot.texCoords, mesh->texCoords);
    mesh->unmarkVertices();
    EXPECT_EQ(mesh->vertices[2].mark, 0);
    EXPECT_EQ(snapshot.vertices[2].mark, 5);
}

// A clear after a clear looks only where records were written since: marks set in between through an index, on
// a new record, or on a face that a removal then moved down, are all cleared.
TEST_F(MeshTopology, MarksSetBetweenTwoClearsAreCleared)
{
    ZpMesh* mesh = grid(10);
    mesh->unmarkVertices();
    mesh->unmarkEdges();
    mesh->unmarkFaces();
    mesh->vertices[70].mark = 3;
    mesh->edges[5].mark = 1;
    mesh->faces[90].mark = 2;
    mesh->faces[95].mark = 4;
    mesh->addVertex(Vec3(0.5f, 0.5f, 0.f), Vec3(0, 0, 1), false);
    mesh->vertices.back().mark = 6;
    mesh->deleteFace(3);
    ASSERT_EQ(mesh->faces[89].mark, 2);
    mesh->unmarkVertices();
    mesh->unmarkEdges();
    mesh->unmarkFaces();
    for (const ZpMeshVertex& v : mesh->vertices.plain())
        EXPECT_EQ(v.mark, 0);
    for (const ZpMeshEdge& e : mesh->edges.plain())
        EXPECT_EQ(e.mark, 0);
    for (const ZpMeshFace& f : mesh->faces.plain())
        EXPECT_EQ(f.mark, 0);
}

TEST_F(MeshTopology, InvalidEdgesAreRefusedAndLogged)
{
    ZpMesh* mesh = triangle();
    newLogLines();
    struct Case
    {
        int a, b;
    };
    for (const Case& c : std::vector<Case>{{1, 1}, {0, 3}, {-1, 0}, {0, 1000}}) {
        EXPECT_EQ(mesh->addEdge(c.a, c.b, true, true), -1);
        EXPECT_TRUE(logged("Invalid edge, aborting..."));
    }
    mesh->addEdgeBlind(0, 3);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    mesh->setEdge(0, 1, 1);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    mesh->setEdge(0, 0, 9);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    mesh->setEdge(5, 0, 1);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    // A second edge on an existing pair would break the one-edge-per-pair rule.
    mesh->setEdge(0, 1, 2);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    EXPECT_EQ(mesh->edges.size(), 3u);
    EXPECT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshTopology, InvalidFacesAreRefusedWhateverCornerIsWrong)
{
    ZpMesh* mesh = quad();
    newLogLines();
    struct Case
    {
        int nv, a, b, c, d;
        const char* message;
    };
    const std::vector<Case> cases = {
        {4, 4, 1, 2, 3, "aborting 1..."}, {4, 0, -1, 2, 3, "aborting 2..."}, {4, 0, 1, 9, 3, "aborting 3..."},
        {4, 0, 1, 2, 4, "aborting 4..."}, {5, 0, 1, 2, 3, "aborting..."},   {2, 0, 1, 2, 3, "aborting..."},
    };
    for (const Case& c : cases) {
        mesh->addFaceBlind(c.nv, c.a, c.b, c.c, c.d);
        EXPECT_TRUE(logged(c.message)) << c.message;
        mesh->addFace(c.nv, c.a, c.b, c.c, c.d, 0, 0, 0, 0, true);
        EXPECT_TRUE(logged("Invalid face to add, aborting...")) << c.message;
    }
    EXPECT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->numFaces, 1u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshTopology, AddEdgeOnAnExistingPairReturnsItAndRepairsLinks)
{
    ZpMesh* mesh = quad();
    const int e = mesh->isEdge(2, 1);
    ASSERT_GE(e, 0);
    vectorDel(mesh->vertices[2].edges, e);
    EXPECT_EQ(mesh->addEdge(1, 2, false, false), e);
    EXPECT_TRUE(mesh->vertices[2].edges.contains(e));
    EXPECT_EQ(mesh->edges.size(), 4u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshTopology, EachAddEmitsOneEditEvent)
{
    ZpMesh* mesh = newMesh();
    ZpEventCounter* events = countEvents();
    mesh->addVertex(Vec3(0, 0, 0), false);
    mesh->addVertex(Vec3(1, 0, 0), false);
    EXPECT_EQ(events->count(0), 0);
    mesh->addEdge(0, 1, false, false);
    EXPECT_EQ(events->count(0), 1);
    mesh->addFaceBlind(3, 0, 1, 1, 1);
    EXPECT_EQ(events->count(0), 2);
}

TEST_F(MeshTopology, InsertEdgeBelowTheEndAppendsSoNoIndexGoesStale)
{
    ZpMesh* mesh = strip();
    mesh->addVertex(Vec3(3, 0, 0), false);
    const int e = mesh->insertEdge(2, 6, 0, true, true);
    EXPECT_EQ(e, int(mesh->edges.size()) - 1);
    EXPECT_EQ(mesh->edges[size_t(e)].v1, 2);
    EXPECT_TRUE(logged("Insert edge"));
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshTopology, SetEdgeMovesAnEdgeAndTheFacesFollow)
{
    // A quad's side re-pointed as its diagonal leaves a triangle and an open corner.
    ZpMesh* mesh = quad();
    const int e = mesh->isEdge(2, 3);
    mesh->setEdge(e, 1, 3);
    EXPECT_EQ(faceCornerSets(mesh), (std::vector<std::vector<int>>{{0, 1, 3}}));
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshTopology, GetEdgeLooksUpTheCornerPairs)
{
    ZpMesh* tri = triangle();
    ZpMesh* q = quad();
    EXPECT_EQ(tri->getEdge(0, 2), tri->isEdge(tri->faces[0].v3, tri->faces[0].v1));
    EXPECT_EQ(tri->getEdge(0, 3), -1);
    EXPECT_EQ(q->getEdge(0, 3), q->isEdge(q->faces[0].v4, q->faces[0].v1));
    EXPECT_EQ(q->getEdge(0, 4), -1);
    EXPECT_EQ(q->getEdge(7, 0), -1);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(q->getEdge(0, s), q->faces[0].edgeSlots()[s]);
}

TEST_F(MeshTopology, FaceTextureSlotsAreSetOnlyInRange)
{
    ZpMesh* mesh = triangle();
    mesh->addTexCoord(0.f, 0.f);
    mesh->addTexCoord(1.f, 0.f);
    mesh->addTexCoord(0.f, 1.f);
    mesh->addFace(3, 0, 1, 2, 2, 0, 1, 3, 2, false);
    const ZpMeshFace& f = mesh->faces.back();
    EXPECT_EQ(f.uv1, 0);
    EXPECT_EQ(f.uv2, 1);
    EXPECT_EQ(f.uv3, -1);  // index equal to the count
    EXPECT_EQ(f.uv4, -1);  // no fourth slot on a triangle
    mesh->setFaceTexCoord(0, 3, 0);
    mesh->setFaceTexCoord(0, 0, 3);
    EXPECT_EQ(mesh->faces[0].uv1, -1);
    mesh->setFaceTexCoord(0, 2, 2);
    EXPECT_EQ(mesh->faces[0].uv3, 2);
}

TEST_F(MeshTopology, DeletingAFaceRenumbersEveryStoredFaceIndex)
{
    ZpMesh* mesh = strip();
    mesh->addVertex(Vec3(3, 0, 0), false);
    mesh->addEdge(2, 6, true, true);
    mesh->addEdge(5, 6, true, true);
    ASSERT_EQ(mesh->faces.size(), 3u);
    const ZpMeshFace second = mesh->faces[1];
    const ZpMeshFace third = mesh->faces[2];
    mesh->deleteFace(0);
    ASSERT_EQ(mesh->faces.size(), 2u);
    EXPECT_EQ(mesh->numFaces, 2u);
    EXPECT_TRUE(std::equal(second.corners(), second.corners() + 4, mesh->faces[0].corners()));
    EXPECT_TRUE(std::equal(third.corners(), third.corners() + 4, mesh->faces[1].corners()));
    EXPECT_EQ(mesh->checkInvariants(false), QString());
    newLogLines();
    mesh->deleteFace(2);
    EXPECT_TRUE(logged("Invalid face to delete, aborting..."));
}

TEST_F(MeshTopology, FlippingReordersCornersTextureAndEdgeSlots)
{
    for (ZpMesh* mesh : {quad(), triangle()}) {
        mesh->addTexCoord(0, 0);
        mesh->addTexCoord(1, 0);
        mesh->addTexCoord(1, 1);
        mesh->addTexCoord(0, 1);
        for (int k = 0; k < mesh->faces[0].nv; ++k)
            mesh->setFaceTexCoord(0, k, k);
        const ZpMeshFace before = mesh->faces[0];
        mesh->flipFace(0);
        const ZpMeshFace& f = mesh->faces[0];
        EXPECT_EQ(f.normal, -before.normal);
        if (f.nv == 4) {
            EXPECT_EQ(std::vector<int>(f.corners(), f.corners() + 4), (std::vector<int>{before.v4, before.v3, before.v2, before.v1}));
            EXPECT_EQ(f.uv1, before.uv4);
        } else {
            EXPECT_EQ(std::vector<int>(f.corners(), f.corners() + 3), (std::vector<int>{before.v3, before.v2, before.v1}));
            EXPECT_EQ(f.v4, before.v4);
        }
        for (int k = 0; k < f.nv; ++k)
            EXPECT_EQ(mesh->edgeInFace(f.edgeSlots()[k], 0), k + 1);
        EXPECT_EQ(mesh->checkInvariants(), QString());
        mesh->flipFace(0);
        EXPECT_EQ(mesh->faces[0], before);
    }
}

TEST_F(MeshTopology, EdgeInFaceNamesTheSlotOrNothing)
{
    ZpMesh* mesh = quad();
    const ZpMeshFace& f = mesh->faces[0];
    mesh->addEdge(f.v1, f.v3, false, false);
    const int diagonal = mesh->isEdge(f.v1, f.v3);
    EXPECT_EQ(mesh->edgeInFace(diagonal, 0), 0);
    EXPECT_EQ(mesh->edgeInFace(mesh->isEdge(f.v4, f.v1), 0), 4);
    EXPECT_EQ(mesh->inFace(f.v3, 0), 3);
    EXPECT_EQ(mesh->inFace(99, 0), 0);
}

TEST_F(MeshTopology, BuildEdgesFromFacesKeepsTheDirectionRule)
{
    ZpMesh* mesh = newMesh();
    for (const Vec3& p : std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        mesh->addVertex(p, false);
    mesh->addFaceBlind(3, 0, 1, 2, 2);
    mesh->addFaceBlind(3, 0, 2, 3, 3);
    mesh->buildEdges();
    ASSERT_EQ(mesh->edges.size(), 5u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
    const int shared = mesh->isEdge(0, 2);
    ASSERT_GE(shared, 0);
    // The interior edge is made while its lower end's row is walked: v1 is the higher end.
    EXPECT_EQ(mesh->edges[size_t(shared)].v1, 2);
    EXPECT_EQ(mesh->edges[size_t(shared)].border, 0);
    int borders = 0;
    for (const ZpMeshEdge& e : mesh->edges)
        borders += e.border;
    EXPECT_EQ(borders, 4);
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_EQ(v.border, 1);
    // A border edge keeps the direction of its only half-edge: (0, 1) from the first face.
    const int e01 = mesh->isEdge(0, 1);
    EXPECT_EQ(mesh->edges[size_t(e01)].v1, 0);
    EXPECT_EQ(mesh->edges[size_t(e01)].v2, 1);

    // A face repeating a corner makes no edge from that vertex to itself.
    ZpMesh* repeated = newMesh();
    for (const Vec3& p : std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}})
        repeated->addVertex(p, false);
    repeated->addFaceBlind(3, 0, 0, 1, 1);
    repeated->buildEdges();
    ASSERT_EQ(repeated->edges.size(), 1u);
    EXPECT_NE(repeated->edges[0].v1, repeated->edges[0].v2);
}

TEST_F(MeshTopology, BlindBuildMatchesTheFaceFinder)
{
    ZpMesh* found = grid(3);
    ZpMesh* blind = newMesh();
    for (const ZpMeshVertex& v : found->vertices)
        blind->addVertex(v.position, false);
    for (const ZpMeshFace& f : found->faces)
        blind->addFaceBlind(4, f.v1, f.v2, f.v3, f.v4);
    blind->buildEdges();
    blind->buildNormals();
    blind->generateRenderData();
    EXPECT_EQ(blind->checkInvariants(), QString());
    EXPECT_EQ(blind->edges.size(), found->edges.size());
    EXPECT_EQ(faceCornerSets(blind), faceCornerSets(found));
    // calcBorders again changes nothing.
    const auto edgesBefore = blind->edges;
    blind->calcBorders(true);
    EXPECT_EQ(blind->edges, edgesBefore);
}

// buildEdges fills the faces' edge slots and the edges' face sets itself; the border pass run again over
// the result must find exactly the same, also for faces that repeat a corner or share a side three ways.
TEST_F(MeshTopology, BuildEdgesLeavesWhatTheBorderPassWouldFind)
{
    struct Polygon
    {
        int nv, a, b, c, d;
    };
    struct Case
    {
        const char* name;
        int vertices;
        std::vector<Polygon> faces;
    };
    const std::vector<Case> cases = {
        {"quads and triangles", 9, {{4, 0, 1, 4, 3}, {4, 1, 2, 5, 4}, {3, 3, 4, 7, 7}, {3, 3, 7, 6, 6}, {4, 4, 5, 8, 7}}},
        {"opposite windings", 4, {{3, 0, 1, 2, 2}, {3, 0, 3, 2, 2}}},
        {"a side of three faces", 5, {{3, 0, 1, 2, 2}, {3, 1, 0, 3, 3}, {3, 0, 1, 4, 4}}},
        {"repeated corners", 5, {{3, 0, 0, 1, 1}, {4, 0, 1, 0, 2}, {4, 1, 2, 3, 3}, {3, 2, 3, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = newMesh();
        for (int v = 0; v < c.vertices; ++v)
            mesh->addVertex(Vec3(float(v % 3), float(v / 3), 0.f), false);
        for (const Polygon& f : c.faces)
            mesh->addFaceBlind(f.nv, f.a, f.b, f.c, f.d);
        mesh->buildEdges();
        const auto edges = mesh->edges;
        std::vector<std::array<int, 4>> sideEdges;
        for (const ZpMeshFace& f : mesh->faces)
            sideEdges.push_back({f.e1, f.e2, f.e3, f.e4});
        std::vector<uint8_t> borders;
        for (const ZpMeshVertex& v : mesh->vertices)
            borders.push_back(v.border);

        mesh->calcBorders(false);
        EXPECT_EQ(mesh->edges, edges);
        for (size_t f = 0; f < mesh->faces.size(); ++f) {
            const ZpMeshFace& face = mesh->faces[f];
            const std::array<int, 4> again = {face.e1, face.e2, face.e3, face.e4};
            EXPECT_EQ(again, sideEdges[f]) << "face " << f;
        }
        for (size_t v = 0; v < mesh->vertices.size(); ++v)
            EXPECT_EQ(mesh->vertices[v].border, borders[v]) << "vertex " << v;
    }
}

// A mesh large enough to be built in many parallel blocks, its vertices numbered at random, with
// triangles, a doubled quad (a side of three and more faces) and opposite windings: the edges come out in
// the order of the plain row walk (rows by the half-edges' to-vertex, each sorted by from-vertex; an entry
// makes an edge unless its reverse was met in an earlier row), every vertex lists its edges ascending, and
// the border pass finds nothing to change. Once more with a face that repeats a corner.
TEST_F(MeshTopology, BuildEdgesOfALargeShuffledMeshFollowsTheRowWalk)
{
    const int side = 120;
    const int n = side + 1;
    std::vector<int> number(size_t(n) * size_t(n));
    for (size_t i = 0; i < number.size(); ++i)
        number[i] = int(i);
    uint32_t seed = 12345u;
    for (size_t i = number.size() - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(number[i], number[size_t(seed >> 8) % (i + 1)]);
    }
    std::vector<std::array<int, 5>> faces;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = number[size_t(y * n + x)], b = number[size_t(y * n + x + 1)];
            const int c = number[size_t((y + 1) * n + x + 1)], d = number[size_t((y + 1) * n + x)];
            if ((x + y) % 7 == 0) {
                faces.push_back({3, a, b, c, c});
                faces.push_back({3, a, c, d, d});
            } else if ((x * 3 + y) % 11 == 0) {
                faces.push_back({4, d, c, b, a});
            } else {
                faces.push_back({4, a, b, c, d});
            }
            if (x == 5 && y % 9 == 0)
                faces.push_back({4, a, b, c, d});
        }
    for (const bool repeatedCorner : {false, true}) {
        SCOPED_TRACE(repeatedCorner ? "with a repeated corner" : "plain faces");
        ZpMesh* mesh = newMesh();
        for (int v = 0; v < n * n; ++v)
            mesh->addVertex(Vec3(float(v % n), float(v / n), 0.f), false);
        for (const std::array<int, 5>& f : faces)
            mesh->addFaceBlind(f[0], f[1], f[2], f[3], f[4]);
        if (repeatedCorner)
            mesh->addFaceBlind(4, faces[40][1], faces[40][2], faces[40][1], faces[40][3]);
        mesh->buildEdges();

        // The row walk, written out plainly.
        const size_t vertexCount = mesh->vertices.size();
        std::vector<std::vector<int>> rows(vertexCount);
        for (const ZpMeshFace& f : mesh->faces)
            for (int g = 0; g < f.nv; ++g)
                rows[size_t(f.corners()[(g + 1) % f.nv])].push_back(f.corners()[g]);
        for (std::vector<int>& row : rows) {
            std::sort(row.begin(), row.end());
            row.erase(std::unique(row.begin(), row.end()), row.end());
        }
        std::vector<std::pair<int, int>> expected;
        std::vector<std::vector<int>> vertexEdges(vertexCount);
        for (size_t r = 0; r < vertexCount; ++r)
            for (int from : rows[r]) {
                const std::vector<int>& back = rows[size_t(from)];
                if (size_t(from) == r || (size_t(from) < r && std::binary_search(back.begin(), back.end(), int(r))))
                    continue;
                vertexEdges[size_t(from)].push_back(int(expected.size()));
                vertexEdges[r].push_back(int(expected.size()));
                expected.push_back({from, int(r)});
            }
        ASSERT_EQ(mesh->edges.size(), expected.size());
        for (size_t e = 0; e < expected.size(); ++e) {
            ASSERT_EQ(mesh->edges[e].v1, expected[e].first) << "edge " << e;
            ASSERT_EQ(mesh->edges[e].v2, expected[e].second) << "edge " << e;
        }
        for (size_t v = 0; v < vertexCount; ++v) {
            std::sort(vertexEdges[v].begin(), vertexEdges[v].end());
            ASSERT_EQ(std::vector<int>(mesh->vertices[v].edges.begin(), mesh->vertices[v].edges.end()), vertexEdges[v])
                << "vertex " << v;
        }

        const auto edges = mesh->edges;
        const auto records = mesh->faces;
        std::vector<uint8_t> borders;
        for (const ZpMeshVertex& v : mesh->vertices)
            borders.push_back(v.border);
        mesh->calcBorders(false);
        EXPECT_TRUE(mesh->edges == edges);
        EXPECT_TRUE(mesh->faces == records);
        for (size_t v = 0; v < vertexCount; ++v)
            ASSERT_EQ(mesh->vertices[v].border, borders[v]) << "vertex " << v;
    }
}

namespace {

// The border pass as a plain clear and rebuild: every edge's face set emptied, then per face in index order every
// edge whose ends sit in two slots of the face (edgeInFace) gets the face and the slot, the highest such edge
// taking a slot; then the edges' and vertices' border flags.
void referenceBorders(const ZpMesh& mesh, std::vector<ZpMeshVertex>& vertices, std::vector<ZpMeshEdge>& edges,
                      std::vector<ZpMeshFace>& faces)
{
    for (ZpMeshEdge& e : edges)
        e.faces.clear();
    for (size_t f = 0; f < faces.size(); ++f) {
        ZpMeshFace& face = faces[f];
        int slot[4] = {-1, -1, -1, -1};
        for (size_t e = 0; e < edges.size(); ++e) {
            const int s = mesh.edgeInFace(int(e), int(f));
            if (s <= 0)
                continue;
            edges[e].faces.push_back(int(f));
            slot[s - 1] = int(e);
        }
        for (int k = 0; k < std::min(face.nv, 4); ++k)
            face.edgeSlots()[k] = slot[k];
    }
    for (ZpMeshEdge& e : edges)
        e.border = e.faces.size() <= 1 ? 1 : 0;
    for (ZpMeshVertex& v : vertices) {
        v.border = v.edges.empty() ? 1 : 0;
        for (int e : v.edges)
            if (e >= 0 && size_t(e) < edges.size() && edges[size_t(e)].faces.size() <= 1)
                v.border = 1;
    }
}

} // namespace

// On a mesh whose sets, slots and flags stand, the border pass writes no record (an undo capture after it then
// copies nothing, and the render lists read nothing again); on sets, slots and flags left stale, missing or out of
// order it leaves what the plain clear and rebuild leaves, bit for bit.
TEST_F(MeshTopology, BorderPassWritesOnlyWhatTheRebuildChanges)
{
    // A 12 x 12 grid (several chunks of every array) with triangles, a doubled quad (a side of three faces), an
    // edge doubled blind (a side of two edges) and a face that repeats a corner.
    ZpMesh* mesh = newMesh();
    const int side = 12;
    const int n = side + 1;
    for (int v = 0; v < n * n; ++v)
        mesh->addVertex(Vec3(float(v % n), float(v / n), 0.f), false);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
            if ((x + y) % 5 == 0) {
                mesh->addFaceBlind(3, a, b, c, c);
                mesh->addFaceBlind(3, a, c, d, d);
            } else {
                mesh->addFaceBlind(4, a, b, c, d);
            }
        }
    mesh->addFaceBlind(4, 1, 2, n + 2, n + 1);
    mesh->addFaceBlind(4, 3 * n + 3, 3 * n + 4, 3 * n + 3, 4 * n + 4);
    mesh->buildEdges();
    mesh->addEdgeBlind(7 * n + 7, 7 * n + 8);
    // The first pass takes the blind edge into the vertices' sets and the faces' sets and slots.
    mesh->calcBorders(false);
    const auto edges = mesh->edges;
    const auto faces = mesh->faces;
    const auto vertices = mesh->vertices;
    ASSERT_GT(mesh->edges.chunkCount(), 4u);

    const uint64_t stamps[3] = {mesh->vertices.nextWriteStamp(), mesh->edges.nextWriteStamp(),
                                mesh->faces.nextWriteStamp()};
    mesh->calcBorders(false);
    EXPECT_TRUE(mesh->vertices.unwrittenSince(stamps[0]));
    EXPECT_TRUE(mesh->edges.unwrittenSince(stamps[1]));
    EXPECT_TRUE(mesh->faces.unwrittenSince(stamps[2]));
    EXPECT_TRUE(mesh->edges == edges);
    EXPECT_TRUE(mesh->faces == faces);
    EXPECT_TRUE(mesh->vertices == vertices);

    uint32_t seed = 2024u;
    const auto random = [&seed](size_t range) {
        seed = seed * 1664525u + 1013904223u;
        return size_t(seed >> 8) % range;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const size_t nEdge = mesh->edges.size();
        const size_t nFace = mesh->faces.size();
        // Stale face sets: emptied, a face missing or added, members swapped, grown past the inline slots.
        for (int k = 0; k < 40; ++k) {
            ZpEdgeIntSet& set = mesh->edges[random(nEdge)].faces;
            const size_t change = random(5);
            if (change == 0)
                set.clear();
            else if (change == 1 && !set.empty())
                set.pop_back();
            else if (change == 2)
                set.push_back(int(random(nFace)));
            else if (change == 3 && set.size() >= 2)
                std::swap(set[0], set[1]);
            else if (change == 4)
                for (int j = 0; j < 3; ++j)
                    set.push_back(int(random(nFace)));
        }
        // Stale slots and flags.
        for (int k = 0; k < 30; ++k) {
            ZpMeshFace& face = mesh->faces[random(nFace)];
            face.edgeSlots()[random(4)] = random(3) == 0 ? -1 : int(random(nEdge));
        }
        for (int k = 0; k < 20; ++k) {
            mesh->edges[random(nEdge)].border ^= 1;
            mesh->vertices[random(mesh->vertices.size())].border ^= 1;
        }
        std::vector<ZpMeshVertex> expectedVertices = mesh->vertices.plain();
        std::vector<ZpMeshEdge> expectedEdges = mesh->edges.plain();
        std::vector<ZpMeshFace> expectedFaces = mesh->faces.plain();
        referenceBorders(*mesh, expectedVertices, expectedEdges, expectedFaces);
        mesh->calcBorders(false);
        ASSERT_EQ(mesh->edges.size(), expectedEdges.size());
        for (size_t e = 0; e < expectedEdges.size(); ++e)
            ASSERT_TRUE(mesh->edges[e] == expectedEdges[e]) << "edge " << e;
        for (size_t f = 0; f < expectedFaces.size(); ++f)
            ASSERT_TRUE(mesh->faces[f] == expectedFaces[f]) << "face " << f;
        for (size_t v = 0; v < expectedVertices.size(); ++v)
            ASSERT_EQ(mesh->vertices[v].border, expectedVertices[v].border) << "vertex " << v;
    }
}

TEST_F(MeshTopology, NormalsWeighTheFirstTriangleOfAQuadThreeTimes)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    ASSERT_EQ(mesh->faces.size(), 1u);
    const ZpMeshFace& f = mesh->faces[0];
    const Vec3 p1 = mesh->vertices[size_t(f.v1)].position;
    const Vec3 n1 = normalize(cross(normalize(mesh->vertices[size_t(f.v2)].position - p1),
                                    normalize(mesh->vertices[size_t(f.v3)].position - p1)));
    const Vec3 n1b = normalize(cross(normalize(mesh->vertices[size_t(f.v3)].position - p1),
                                     normalize(mesh->vertices[size_t(f.v4)].position - p1)));
    const Vec3 expected = normalize(n1 * 1.5f + n1b * 0.5f);
    const Vec3 got = mesh->getFaceNormal(0);
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
    ZpMesh* lone = newMesh();
    lone->addVertex(Vec3(0, 0, 0), Vec3(0, 1, 0), false);
    lone->calcVertexNormal(0);
    EXPECT_EQ(lone->vertices[0].normal, Vec3(1, 0, 0));
    mesh->buildNormals();
    EXPECT_NEAR(len(mesh->vertices[0].normal), 1.f, 1e-5f);
    EXPECT_NEAR(len(mesh->getEdgeNormal(0)), 1.f, 1e-5f);
}

TEST_F(MeshTopology, RenderListsFollowSelectionAndBorders)
{
    ZpMesh* mesh = grid(2);
    mesh->vertices[4].selected = 1;  // the middle vertex, not a border
    mesh->vertices[0].selected = 1;
    mesh->edges[0].selected = 1;
    for (bool borders : {true, false}) {
        mesh->showBorders = borders;
        mesh->generateRenderData();
        const ZpMeshRenderData& r = mesh->renderData;
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.positions.size(), 27u);
        if (borders) {
            EXPECT_EQ(r.vertexLists[ZpMeshRenderData::PlainSelected], std::vector<uint32_t>{4});
            EXPECT_EQ(r.vertexLists[ZpMeshRenderData::BorderSelected], std::vector<uint32_t>{0});
            EXPECT_EQ(r.vertexCounts[ZpMeshRenderData::Border], 7u);
            EXPECT_EQ(r.edgeCounts[ZpMeshRenderData::BorderSelected], 1u);
            EXPECT_EQ(r.edgeCounts[ZpMeshRenderData::Border], 7u);
            EXPECT_EQ(r.edgeCounts[ZpMeshRenderData::Plain], 4u);
        } else {
            EXPECT_EQ(r.vertexLists[ZpMeshRenderData::PlainSelected], (std::vector<uint32_t>{0, 4}));
            EXPECT_EQ(r.vertexCounts[ZpMeshRenderData::Border] + r.vertexCounts[ZpMeshRenderData::BorderSelected], 0u);
            EXPECT_TRUE(r.edgeLists[ZpMeshRenderData::Border].empty());
            EXPECT_EQ(r.edgeCounts[ZpMeshRenderData::Plain], 11u);
        }
    }
    const auto lists = mesh->renderData.vertexLists[0];
    mesh->vertices[8].position = Vec3(5, 6, 7);
    mesh->updateRenderDataPositions();
    EXPECT_EQ(mesh->renderData.positions[24], 5.f);
    EXPECT_EQ(mesh->renderData.vertexLists[0], lists);
    const int moved = mesh->vertices[8].faces[0];
    EXPECT_NEAR(mesh->faces[size_t(moved)].center.x, (1 + 2 + 5 + 1) / 4.f, 1e-5f);
    // One moved vertex brought up to date alone: its slot takes its position and normal, no other slot
    // changes, and indices outside the arrays (or past the count they were built for) change nothing.
    mesh->vertices[3].position = Vec3(-1, -2, -3);
    mesh->vertices[3].normal = Vec3(0, 0, 1);
    mesh->vertices[5].position = Vec3(9, 9, 9);
    const std::vector<float> positions = mesh->renderData.positions;
    const std::vector<float> normals = mesh->renderData.normals;
    mesh->updateRenderDataPosition(3);
    for (size_t i = 0; i < positions.size(); ++i) {
        const bool slot = i / 3 == 3;
        EXPECT_EQ(mesh->renderData.positions[i], slot ? Vec3(-1, -2, -3)[int(i % 3)] : positions[i]) << i;
        EXPECT_EQ(mesh->renderData.normals[i], slot ? Vec3(0, 0, 1)[int(i % 3)] : normals[i]) << i;
    }
    const std::vector<float> written = mesh->renderData.positions;
    mesh->addVertex(Vec3(4, 4, 4), false);
    for (int v : {-1, 9, 10, 1000})
        mesh->updateRenderDataPosition(v);
    EXPECT_EQ(mesh->renderData.positions, written);
}
