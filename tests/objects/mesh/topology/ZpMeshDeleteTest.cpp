// Deleting, welding, merging and cleaning the mesh: renumbering by kind, the two-edge dissolve and its
// triangle-apex guard, welds into shared neighbours, merge modes, duplicate clean-up, and the batch removal
// against one-by-one deletes.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace {

class MeshDelete : public ZpMeshTest
{
protected:
    bool logged(const QString& text)
    {
        const QStringList lines = newLogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
    static std::vector<std::pair<int, int>> edgePairs(const ZpMesh* mesh)
    {
        std::vector<std::pair<int, int>> out;
        for (const ZpMeshEdge& e : mesh->edges)
            out.push_back({std::min(e.v1, e.v2), std::max(e.v1, e.v2)});
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST_F(MeshDelete, InvalidIndicesAreLoggedAndChangeNothing)
{
    ZpMesh* mesh = grid(1);
    newLogLines();
    mesh->deleteEdge(4, true);
    EXPECT_TRUE(logged("Invalid edge, aborting..."));
    mesh->deleteVertex(-1, true);
    EXPECT_TRUE(logged("Invalid vertex, aborting..."));
    mesh->removeVertex(4, true);
    EXPECT_TRUE(logged("Invalid vertex, aborting..."));
    mesh->deleteUV(0);
    EXPECT_TRUE(logged("Invalid uv, aborting..."));
    mesh->weldVertices(1, 1, 1);
    EXPECT_TRUE(logged("Invalid vertex, aborting..."));
    mesh->weldVertices(1, 7, 1);
    EXPECT_TRUE(logged("Invalid vertex, aborting..."));
    mesh->mergeVertices(0, 1, 4, 1);
    EXPECT_TRUE(logged("aborting"));
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->edges.size(), 4u);
    EXPECT_EQ(mesh->faces.size(), 1u);
}

TEST_F(MeshDelete, DeletingAVertexDissolvesOrRemovesByItsEdges)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<std::pair<int, int>> edges;
        int vertex;
        std::vector<std::pair<int, int>> expected;  // in the renumbered vertices
    };
    const std::vector<Case> cases = {
        // The middle of a chain a - v - b: one edge a - b remains.
        {"chain middle", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}, 1, {{0, 1}}},
        // Three edges: all go, nothing is joined.
        {"three edges", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1}, {1, 2}, {1, 3}}, 1, {}},
        // A triangle's apex: its far ends are joined already, so no second edge appears.
        {"triangle apex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}}, 2, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build(c.positions, c.edges);
        mesh->deleteVertex(c.vertex, true);
        EXPECT_EQ(edgePairs(mesh), c.expected);
        EXPECT_EQ(mesh->faces.size(), 0u);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
    // The lower edge keeps its index.
    ZpMesh* chain = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 0}, {6, 5, 0}}, {{3, 4}, {0, 1}, {1, 2}});
    chain->deleteVertex(1, true);
    ASSERT_EQ(chain->edges.size(), 2u);
    EXPECT_EQ(std::min(chain->edges[1].v1, chain->edges[1].v2), 0);
    EXPECT_EQ(std::max(chain->edges[1].v1, chain->edges[1].v2), 1);
    // removeVertex joins nothing.
    ZpMesh* other = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}});
    other->removeVertex(1, true);
    EXPECT_TRUE(other->edges.empty());
    EXPECT_EQ(other->vertices.size(), 2u);
}

TEST_F(MeshDelete, DeletingAnEdgeTakesItsFacesAndRenumbersSlots)
{
    ZpMesh* mesh = grid(2);
    const int middle = mesh->isEdge(1, 4);
    mesh->deleteEdge(middle, true);
    // The two quads beside it became one hexagon, which is no face.
    EXPECT_EQ(mesh->faces.size(), 2u);
    EXPECT_EQ(mesh->edges.size(), 11u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
    EXPECT_EQ(mesh->isEdge(1, 4), -1);
}

TEST_F(MeshDelete, WeldIntoASharedNeighbourLeavesOneEdge)
{
    // 0 and 1 both joined to 2; welding 0 into 1 keeps one edge 1 - 2 (renumbered to 0 - 1).
    ZpMesh* mesh = build({{0, 0, 0}, {0.1f, 0, 0}, {1, 1, 0}}, {{0, 2}, {1, 2}});
    mesh->weldVertices(0, 1, 1);
    EXPECT_EQ(mesh->vertices.size(), 2u);
    EXPECT_EQ(edgePairs(mesh), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(mesh->checkInvariants(), QString());
    // A weld that closes a quad finds it.
    ZpMesh* open = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.05f, 0.02f, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    open->weldVertices(4, 0, 1);
    EXPECT_EQ(open->faces.size(), 1u);
    EXPECT_EQ(open->checkInvariants(), QString());
}

TEST_F(MeshDelete, MergeModesPlaceTheSurvivorFoundByItsMark)
{
    struct Case
    {
        int mode;
        Vec3 expected;
    };
    for (const Case& c : std::vector<Case>{{1, {0, 0, 0}}, {2, {2, 0, 0}}, {3, {2, 0, 0}}}) {
        ZpMesh* mesh = build({{0, 0, 0}, {5, 5, 5}, {2, 0, 0}}, {{0, 1}, {1, 2}});
        // Vertex 0 merges into vertex 2, whose index drops to 1. Without a reference surface mode 3 keeps
        // the survivor where it was.
        mesh->mergeVertices(0, 2, c.mode, 1);
        ASSERT_EQ(mesh->vertices.size(), 2u);
        EXPECT_EQ(mesh->vertices[1].position, c.expected) << c.mode;
        EXPECT_EQ(mesh->vertices[1].mark, 1);
    }
}

TEST_F(MeshDelete, CleanMeshKeepsTheLaterOfEqualEdgesAndDropsSelfEdges)
{
    ZpMesh* mesh = newMesh();
    for (const Vec3& p : std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})
        mesh->addVertex(p, false);
    mesh->addEdgeBlind(0, 1);
    mesh->addEdgeBlind(1, 2);
    mesh->addEdgeBlind(1, 0);
    mesh->addEdgeBlind(2, 2);
    mesh->edges[2].scratchWord = 77;
    mesh->cleanMesh(true);
    ASSERT_EQ(mesh->edges.size(), 2u);
    EXPECT_EQ(mesh->edges[1].scratchWord, 77);
    EXPECT_EQ(mesh->edges[1].v1, 1);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST_F(MeshDelete, CleanUpFacesAndTextureCoordinates)
{
    ZpMesh* mesh = quad();
    mesh->addFaceBlind(4, 0, 1, 2, 3);
    mesh->addFaceBlind(3, 2, 3, 0, 0);
    EXPECT_EQ(mesh->cleanUpFaces(), 1);  // the repeated quad; the triangle is no superset of a quad
    EXPECT_EQ(mesh->faces.size(), 2u);
    for (int k = 0; k < 3; ++k)
        mesh->addTexCoord(float(k), 0);
    mesh->setFaceTexCoord(0, 0, 1);
    mesh->setFaceTexCoord(0, 1, 2);
    mesh->setFaceTexCoord(0, 2, 0);
    mesh->deleteUV(1);
    EXPECT_EQ(mesh->faces[0].uv1, -1);
    EXPECT_EQ(mesh->faces[0].uv2, 1);
    EXPECT_EQ(mesh->faces[0].uv3, 0);
    EXPECT_EQ(mesh->numTexCoords, 2u);
}

TEST_F(MeshDelete, BatchRemovalEqualsOneByOneDeletes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        ZpMesh* one = grid(6);
        ZpMesh* batch = grid(6);
        std::vector<int> faceList, edgeList, vertexList;
        for (int f = 0; f < int(one->faces.size()); ++f)
            if (random() % 6 == 0)
                faceList.push_back(f);
        for (int e = 0; e < int(one->edges.size()); ++e)
            if (random() % 9 == 0)
                edgeList.push_back(e);
        for (int v = 0; v < int(one->vertices.size()); ++v)
            if (random() % 10 == 0)
                vertexList.push_back(v);
        for (ZpMesh* m : {one, batch}) {
            for (size_t v = 0; v < m->vertices.size(); ++v)
                m->vertices[v].scratchWords[0] = int(v);
            for (size_t e = 0; e < m->edges.size(); ++e)
                m->edges[e].scratchWords[0] = int(e);
        }
        // One by one, from the highest index down so that the listed indices stay valid.
        for (auto it = faceList.rbegin(); it != faceList.rend(); ++it)
            one->deleteFace(*it);
        // Edges of removed vertices go with them; take edges first, then vertices, by their tags.
        auto findEdge = [&](int tag) {
            for (size_t e = 0; e < one->edges.size(); ++e)
                if (one->edges[e].scratchWords[0] == tag)
                    return int(e);
            return -1;
        };
        for (auto it = edgeList.rbegin(); it != edgeList.rend(); ++it) {
            const int e = findEdge(*it);
            if (e >= 0)
                one->deleteEdge(e, false);
        }
        for (auto it = vertexList.rbegin(); it != vertexList.rend(); ++it)
            one->removeVertex(*it, false);
        one->updateFaces(false);
        batch->deleteRecords(faceList, edgeList, vertexList, true);
        EXPECT_EQ(batch->checkInvariants(false), QString());
        EXPECT_EQ(one->edges, batch->edges) << round;
        EXPECT_EQ(faceCornerSets(one), faceCornerSets(batch)) << round;
        ASSERT_EQ(one->vertices.size(), batch->vertices.size());
        for (size_t v = 0; v < one->vertices.size(); ++v) {
            EXPECT_EQ(one->vertices[v].position, batch->vertices[v].position);
            EXPECT_EQ(one->vertices[v].scratchWords[0], batch->vertices[v].scratchWords[0]);
        }
    }
}

// A batch of edges removed in one compaction leaves what removing them one at a time from the last leaves (the
// edges, the vertices' edge sets in their order, the faces found again), on grids large enough for the walk to
// read ahead, whatever order the list comes in: shuffled, with repeats, with indices outside the array.
TEST_F(MeshDelete, EdgeBatchInAnyOrderLeavesTheRecordsOfOneByOneRemovals)
{
    std::mt19937 random(5);
    struct Case
    {
        const char* name;
        int gridSize;
        int oneIn;
        bool shuffled;
    };
    const Case cases[] = {
        {"few, in order", 40, 17, false},
        {"many, in order", 40, 2, false},
        {"scattered, shuffled with repeats and strays", 40, 5, true},
        {"a small grid, shuffled", 6, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* one = grid(c.gridSize);
        ZpMesh* batch = grid(c.gridSize);
        std::vector<int> doomed;
        for (int e = 0; e < int(one->edges.size()); ++e)
            if (int(random() % uint32_t(c.oneIn)) == 0)
                doomed.push_back(e);
        ASSERT_FALSE(doomed.empty());
        std::vector<int> list = doomed;
        if (c.shuffled) {
            list.insert(list.end(), doomed.begin(), doomed.begin() + std::ptrdiff_t(doomed.size() / 3));
            list.push_back(-4);
            list.push_back(int(one->edges.size()) + 9);
            std::shuffle(list.begin(), list.end(), random);
        }
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            one->deleteEdge(*it, false);
        one->updateFaces(false);
        batch->deleteRecords({}, list, {}, true);

        EXPECT_EQ(batch->checkInvariants(false), QString());
        EXPECT_EQ(one->edges, batch->edges);
        EXPECT_EQ(faceCornerSets(one), faceCornerSets(batch));
        ASSERT_EQ(one->vertices.size(), batch->vertices.size());
        for (size_t v = 0; v < one->vertices.size(); ++v) {
            const ZpVertexIntSet& a = one->vertices[v].edges;
            const ZpVertexIntSet& b = batch->vertices[v].edges;
            EXPECT_EQ(std::vector<int>(a.begin(), a.end()), std::vector<int>(b.begin(), b.end())) << "vertex " << v;
            EXPECT_EQ(one->vertices[v].border, batch->vertices[v].border) << "vertex " << v;
        }
    }
}

// A batch of faces removed in one compaction leaves every record (the sets of the corners and edges in their
// order, the borders, the faces moved down) as removing them one at a time from the last does, for scattered
// faces, runs of neighbours and both at once, on a mesh large enough for the links to be read ahead.
TEST_F(MeshDelete, FaceBatchLeavesTheRecordsOfOneByOneRemovals)
{
    std::mt19937 random(11);
    struct Case
    {
        int gridSize;
        int oneIn;
        int run;
    };
    const Case cases[] = {{8, 3, 1}, {8, 2, 5}, {66, 5, 1}, {66, 4, 12}, {66, 2, 3}};
    for (const Case& c : cases) {
        ZpMesh* one = grid(c.gridSize);
        ZpMesh* batch = grid(c.gridSize);
        std::vector<int> doomed;
        for (int f = 0; f < int(one->faces.size());) {
            if (int(random() % uint32_t(c.oneIn)) == 0) {
                for (int k = 0; k < c.run && f < int(one->faces.size()); ++k)
                    doomed.push_back(f++);
            } else {
                ++f;
            }
        }
        ASSERT_FALSE(doomed.empty());
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            one->deleteFace(*it);
        batch->deleteFaces(doomed);
        const std::string what = std::to_string(c.gridSize) + "/" + std::to_string(c.oneIn) + "/" + std::to_string(c.run);
        EXPECT_TRUE(one->faces == batch->faces) << what;
        EXPECT_TRUE(one->edges == batch->edges) << what;
        EXPECT_TRUE(one->vertices == batch->vertices) << what;
        EXPECT_EQ(batch->checkInvariants(false), QString()) << what;
    }
}
