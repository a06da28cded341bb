// Subdivision (whole mesh and selection) with new vertices on a generated sphere, conforming, splitting,
// relaxing and collapsing.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class MeshSubdivide : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        sphere = loadSpheres({{Vec3(0, 0, 0), 1.f}});
        ASSERT_NE(sphere, nullptr);
    }
    // Vertices on the unit sphere near its +z pole region (off the pole), normals outwards.
    ZpMesh* onSphere(const std::vector<Vec3>& directions, const std::vector<std::pair<int, int>>& edgeList)
    {
        ZpMesh* mesh = newMeshOn(sphere);
        for (const Vec3& d : directions) {
            const Vec3 p = normalize(d);
            mesh->addVertex(p, p, false);
        }
        for (const auto& e : edgeList)
            mesh->addEdge(e.first, e.second, true, true);
        return mesh;
    }
    static int count(const ZpMesh* mesh, int nv)
    {
        return int(std::count_if(mesh->faces.begin(), mesh->faces.end(), [nv](const ZpMeshFace& f) { return f.nv == nv; }));
    }
    // Distance from the faceted unit sphere allowed for a snapped point.
    static constexpr float kFacet = 0.01f;

    ZpReferenceMesh* sphere = nullptr;
};

} // namespace

TEST_F(MeshSubdivide, OneQuadBecomesFourWithNewVerticesOnTheSurface)
{
    ZpMesh* mesh = onSphere({{1, 0.2f, 0.2f}, {1, 0.6f, 0.2f}, {1, 0.6f, 0.6f}, {1, 0.2f, 0.6f}},
                            {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    mesh->addTexCoord(0, 0);
    mesh->setFaceTexCoord(0, 0, 0);
    std::vector<Vec3> corners;
    for (const ZpMeshVertex& v : mesh->vertices)
        corners.push_back(v.position);
    mesh->subdivide();
    EXPECT_EQ(mesh->vertices.size(), 9u);
    EXPECT_EQ(mesh->edges.size(), 12u);
    EXPECT_EQ(count(mesh, 4), 4);
    EXPECT_EQ(mesh->faces.size(), 4u);
    for (size_t v = 0; v < 4; ++v)
        EXPECT_EQ(mesh->vertices[v].position, corners[v]);
    for (size_t v = 4; v < 9; ++v)
        EXPECT_NEAR(len(mesh->vertices[v].position), 1.f, kFacet) << v;
    for (const ZpMeshFace& f : mesh->faces)
        EXPECT_EQ(f.uv1, -1);
    EXPECT_EQ(mesh->texCoords.size(), 1u);
    EXPECT_EQ(mesh->getNumSelectedVertices(), 0u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshSubdivide, OneTriangleBecomesThreeQuads)
{
    ZpMesh* mesh = onSphere({{1, 0.2f, 0.2f}, {1, 0.6f, 0.2f}, {1, 0.4f, 0.6f}}, {{0, 1}, {1, 2}, {2, 0}});
    mesh->subdivide();
    EXPECT_EQ(mesh->vertices.size(), 7u);
    EXPECT_EQ(count(mesh, 4), 3);
    EXPECT_EQ(mesh->faces.size(), 3u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshSubdivide, WithoutAParentOnlyTheEventIsSent)
{
    ZpMesh* mesh = quad();
    mesh->parentReferenceMesh = nullptr;
    ZpEventCounter* counter = countEvents();
    mesh->subdivide();
    mesh->subdivideSelected(true);
    EXPECT_EQ(counter->count(0), 2);
    EXPECT_EQ(mesh->vertices.size(), 4u);
}

TEST_F(MeshSubdivide, SelectedQuadWithAndWithoutClosingItsNeighbours)
{
    for (bool close : {true, false}) {
        SCOPED_TRACE(close);
        ZpMesh* mesh = newMeshOn(sphere);
        for (int y = 0; y <= 3; ++y)
            for (int x = 0; x <= 3; ++x)
                mesh->addVertex(normalize(Vec3(1, 0.1f * x, 0.1f * y)), normalize(Vec3(1, 0.1f * x, 0.1f * y)), false);
        for (int y = 0; y <= 3; ++y)
            for (int x = 0; x <= 3; ++x) {
                if (x < 3)
                    mesh->addEdge(y * 4 + x, y * 4 + x + 1, true, true);
                if (y < 3)
                    mesh->addEdge(y * 4 + x, (y + 1) * 4 + x, true, true);
            }
        ASSERT_EQ(mesh->faces.size(), 9u);
        const int middle = mesh->isFace(5, 6, 10, 9);
        ASSERT_GE(middle, 0);
        mesh->faces[size_t(middle)].selected = 1;
        mesh->subdivideSelected(close);
        // The four diagonal neighbours stay; the middle becomes four quads; the four side neighbours become
        // three triangles each, or stay open five-vertex cycles.
        EXPECT_EQ(count(mesh, 4), 8);
        EXPECT_EQ(count(mesh, 3), close ? 12 : 0);
        EXPECT_EQ(mesh->vertices.size(), 16u + 5u);
        EXPECT_EQ(mesh->getNumSelectedFaces(false), 0u);
        EXPECT_EQ(mesh->checkInvariants(), QString());
    }
}

TEST_F(MeshSubdivide, ConformRelaxAndSplit)
{
    ZpMesh* mesh = newMeshOn(sphere);
    mesh->addVertex(Vec3(2, 0.1f, 0.1f), false);
    ZpEventCounter* counter = countEvents();
    EXPECT_FALSE(mesh->conform(-1));
    EXPECT_EQ(counter->count(10), 1);
    EXPECT_EQ(mesh->vertices[0].position, Vec3(2, 0.1f, 0.1f));
    mesh->vertices[0].selected = 1;
    EXPECT_TRUE(mesh->conform(-1));
    EXPECT_NEAR(len(mesh->vertices[0].position), 1.f, kFacet);
    EXPECT_GT(dot(mesh->vertices[0].normal, Vec3(1, 0, 0)), 0.9f);

    ZpMesh* flat = grid(2);
    flat->vertices[4].position = Vec3(1.3f, 0.8f, 0.5f);
    const Vec3 target = flat->relaxedPos(4, false);
    EXPECT_EQ(target, Vec3(1, 1, 0));
    const int before = counter->count(0);
    flat->relax(0.f, false);
    EXPECT_EQ(flat->vertices[4].position, Vec3(1.3f, 0.8f, 0.5f));
    EXPECT_EQ(counter->count(0), before + 1);
    flat->relax(1.f, false);
    EXPECT_EQ(flat->vertices[4].position, Vec3(1, 1, 0));
    // A border corner moves to the mean of its two neighbours.
    EXPECT_EQ(flat->vertices[0].position, Vec3(0.5f, 0.5f, 0));

    ZpMesh* strip2 = strip();
    const int e = strip2->isEdge(1, 4);
    strip2->splitEdge(e, Vec3(1, 0.5f, 0), Vec3(0, 0, 1));
    EXPECT_EQ(strip2->vertices.size(), 7u);
    EXPECT_EQ(strip2->edges.size(), 8u);
    EXPECT_EQ(strip2->edges[size_t(e)].v2, 6);
    EXPECT_EQ(strip2->faces.size(), 0u);  // both quads became five-vertex cycles
    EXPECT_EQ(strip2->checkInvariants(), QString());
}

// Splitting an edge at a vertex that is joined to an end already reuses that edge, and a vertex that is an end
// of the edge leaves the mesh as it is: one edge per vertex pair either way.
TEST_F(MeshSubdivide, SplittingAtAVertexKeepsOneEdgePerPair)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> added; // edges added to the square first
        int a, b;                               // the split edge, by its ends
        int vertex;
        std::vector<std::pair<int, int>> edges; // every edge after the split
    };
    // quad(): the square 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1) with edges 0-1, 1-2, 2-3, 3-0.
    const std::vector<Case> cases = {
        {"joined to the first end", {}, 1, 2, 0, {{0, 1}, {0, 2}, {2, 3}, {0, 3}}},
        {"joined to the second end", {}, 1, 2, 3, {{0, 1}, {1, 3}, {2, 3}, {0, 3}}},
        {"joined to both ends", {{0, 2}}, 1, 2, 0, {{0, 1}, {0, 2}, {2, 3}, {0, 3}}},
        {"the first end itself", {}, 0, 1, 0, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
        {"the second end itself", {}, 0, 1, 1, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
    };
    const auto pairsOf = [](const ZpMesh* mesh) {
        std::vector<std::pair<int, int>> pairs;
        for (const ZpMeshEdge& e : mesh->edges)
            pairs.emplace_back(std::min(e.v1, e.v2), std::max(e.v1, e.v2));
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = quad();
        for (const std::pair<int, int>& p : c.added)
            mesh->addEdge(p.first, p.second, true, true);
        const int e = mesh->isEdge(c.a, c.b);
        ASSERT_GE(e, 0) << c.name;
        ASSERT_EQ(mesh->edges[size_t(e)].v1, c.a) << c.name;
        mesh->edges[size_t(e)].selected = 1;
        mesh->splitEdge(e, c.vertex);
        std::vector<std::pair<int, int>> expected = c.edges;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pairsOf(mesh), expected) << c.name;
        EXPECT_EQ(mesh->checkInvariants(), QString()) << c.name;
        // The part of the split edge that keeps its first end keeps the selection.
        if (c.vertex != c.a && c.vertex != c.b)
            EXPECT_EQ(mesh->edges[size_t(mesh->isEdge(c.a, c.vertex))].selected, 1) << c.name;
    }
}

TEST_F(MeshSubdivide, CollapsingTheMiddleEdgeOfAStrip)
{
    ZpMesh* mesh = strip();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    mesh->collapseEdges();
    EXPECT_EQ(mesh->vertices.size(), 5u);
    EXPECT_EQ(count(mesh, 3), 2);
    EXPECT_EQ(count(mesh, 4), 0);
    EXPECT_EQ(mesh->getNumSelectedEdges(), 0u);
    const int merged = mesh->findClosestVertex(Vec3(1, 0.5f, 0));
    EXPECT_EQ(mesh->vertices[size_t(merged)].position, Vec3(1, 0.5f, 0));
    EXPECT_EQ(mesh->checkInvariants(), QString());
}
