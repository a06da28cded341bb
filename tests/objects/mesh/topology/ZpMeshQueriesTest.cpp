// Proximity, symmetry and adjacency queries of the mesh: nearest searches with ties, the symmetric partners
// at and just beyond the tolerance, stars and rings, border tests from the sets and the border loops.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"

#include <gtest/gtest.h>

namespace {

// Checks the mesh's lookup functions against answers worked out by hand on tiny meshes. The
// fixture builds a mesh from points and edges, which close into faces on their own, and the tests
// then ask for nearest elements, mirror partners, neighbours or borders. Searches that find
// nothing answer -1, while list queries fill a vector the caller passes in. Symmetric queries also
// read the scene, so mirrorX must run before them; it changes scene state, not the mesh.
class MeshQueries : public ZpMeshTest
{
protected:
    // Symmetry across x = 0 with a tolerance of `tolerance` scene units.
    void mirrorX(float tolerance)
    {
        scene->symmetry = true;
        scene->selectSymmetryPlane("x");
        ASSERT_NE(scene->activeSymmetryPlane, nullptr);
        // The scene reports its tolerance scaled, so the factor is measured first: store 1000,
        // read back what it gives, then store the value that reads back as the wanted tolerance.
        // This relies on the reading being proportional to the stored value, which the last check
        // confirms.
        scene->symmetryTolerance = 1000.f;
        const float unit = scene->getSymmetryTolerance();
        scene->symmetryTolerance = 1000.f * tolerance / unit;
        ASSERT_NEAR(scene->getSymmetryTolerance(), tolerance, 1e-5f);
    }
};

} // namespace

TEST_F(MeshQueries, NearestSearchesTakeTheLowestIndexOnTies)
{
    ZpMesh* empty = newMesh();
    EXPECT_EQ(empty->findClosestVertex(Vec3(0, 0, 0)), -1);
    EXPECT_EQ(empty->findClosestFace(Vec3(0, 0, 0)), -1);
    ZpMesh* mesh = grid(2);
    struct Case
    {
        Vec3 p;
        int vertex;
    };
    // (0.5, 0, 0) lies halfway between vertices 0 and 1, and (1.5, 1.5, 0) is equally far from 4,
    // 5, 7 and 8; the lowest index wins both times.
    for (const Case& c : std::vector<Case>{{{0.5f, 0, 0}, 0}, {{1.5f, 1.5f, 0}, 4}, {{2, 2, 3}, 8}, {{1, 0.5f, 0}, 1}})
        EXPECT_EQ(mesh->findClosestVertex(c.p), c.vertex);
    EXPECT_EQ(mesh->findClosestVertex(4), 1);  // four at distance 1: the lowest
    mesh->vertices[7].selected = 1;
    mesh->vertices[5].selected = 1;
    EXPECT_EQ(mesh->findClosestSelectedVertex(4), 5);
    // Vertices 1, 3, 5 and 7 share an edge with 4 and drop out, leaving the corners 0, 2, 6 and 8,
    // all at the same distance. Both selected vertices are among those dropped, so the next search
    // finds nothing.
    EXPECT_EQ(mesh->findClosestNotConnectedVertex(4), 0);
    EXPECT_EQ(mesh->findClosestSelectedNotConnectedVertex(4), -1);
    mesh->vertices[8].mark = 3;
    EXPECT_EQ(mesh->findClosestMarkVertex(0, 3), 8);
    const int skip[2] = {1, 3};
    // With 1 and 3 skipped, the diagonal vertex 4 at about 1.41 beats 2 and 6 at distance 2.
    EXPECT_EQ(mesh->findClosestVertexDifferentThen(0, 2, skip), 4);
    // A count of 1 skips just vertex 1. Searching from a point leaves vertex 0 eligible, though it
    // lies exactly there; searching from a vertex excludes that vertex.
    EXPECT_EQ(mesh->findClosestVertexDifferentThen(0.f, 0.f, 0.f, 1, skip), 0);
    const int face = mesh->findClosestFace(Vec3(1.9f, 0.1f, 0));
    ASSERT_GE(face, 0);
    EXPECT_EQ(mesh->faces[size_t(face)].center, Vec3(1.5f, 0.5f, 0));
    ZpMesh* single = newMesh();
    single->addVertex(Vec3(0, 0, 0), false);
    EXPECT_EQ(single->findClosestVertex(0), -1);
}

TEST_F(MeshQueries, ClosestEdgeNeedsTheFootOnTheSegment)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {5, 1, 0}}, {{0, 1}, {2, 3}});
    float d = 0;
    // Just beyond the end of edge 0, much nearer to it than to edge 1, but the foot lies outside.
    EXPECT_EQ(mesh->findClosestEdge(Vec3(1.1f, 0.01f, 0), 2.f, d, -1), -1);
    // A failed search overwrites the 0 in d with the limit that was passed in. Edge 1 does have
    // its foot on the segment here, but 3.9 away.
    EXPECT_FLOAT_EQ(d, 2.f);
    EXPECT_EQ(mesh->findClosestEdge(Vec3(4.f, 0.5f, 0), 10.f, d, -1), 1);
    EXPECT_NEAR(d, 1.f, 1e-5f);
    EXPECT_EQ(mesh->findClosestEdge(Vec3(4.f, 0.5f, 0), 0.5f, -1), -1);
    // The last argument is a vertex whose edges are left out: 3 is an end of edge 1, the match
    // found above.
    EXPECT_EQ(mesh->findClosestEdge(Vec3(4.f, 0.5f, 0), 10.f, 3), -1);
    Vec3 closest;
    // The foot at x = 2 is past the end, so the result is false, yet the point is still written,
    // clamped to the nearer end.
    EXPECT_FALSE(mesh->getClosestPointOnEdge(0, Vec3(2, 1, 0), d, closest));
    EXPECT_EQ(closest, Vec3(1, 0, 0));
    EXPECT_TRUE(mesh->getClosestPointOnEdge(0, Vec3(0.5f, 1, 0), d, closest));
    EXPECT_EQ(mesh->getEdgeCenter(1), Vec3(5, 0.5f, 0));
}

TEST_F(MeshQueries, SymmetricPartnersAtAndJustBeyondTheTolerance)
{
    ZpMesh* mesh = build({{-1, 0, 0}, {1.25f, 0, 0}, {0, 0, 0}, {-1, 1, 0}, {1, 1, 0}, {1.5f, 2, 0}}, {{0, 3}, {4, 1}});
    mirrorX(0.25f);
    struct Case
    {
        int vertex;
        float tolerance;
        int partner;
    };
    // Vertex 0 mirrors to (1, 0, 0), and vertex 1 at x = 1.25 is 0.25 away. Both numbers are exact
    // in binary, so rounding cannot blur the inclusive limit.
    const std::vector<Case> cases = {
        {0, 0.25f, 1},    // exactly at the tolerance (inclusive)
        {0, 0.2499f, -1}, // just beyond
        {2, 0.0f, 2},   // on the plane: itself
        {3, -1.f, 4},   // the scene's tolerance
    };
    for (const Case& c : cases) {
        const int found = mesh->findSymClosestVertex(c.vertex, c.tolerance);
        if (c.partner < 0)
            EXPECT_EQ(found, -1) << c.vertex;
        else
            EXPECT_EQ(found, c.partner) << c.vertex;
    }
    // Edge (0, 3) mirrors onto (1, 4) given as (4, 1): the swapped pairing matches, strictly inside.
    EXPECT_EQ(mesh->findSymClosestEdge(0, 0.26f, -1), 1);
    // The worse pair of ends is exactly 0.25 apart, which the edge search rejects although the
    // vertex search accepts it.
    EXPECT_EQ(mesh->findSymClosestEdge(0, 0.25f, -1), -1);
    EXPECT_EQ(mesh->findSymClosestEdge(0, 0.26f, 4), -1);
}

TEST_F(MeshQueries, SymmetricFaceOfATriangleTestsTheOrigin)
{
    // A triangle left of x = 0 and its mirrored quad (mirror corners plus one more): the triangle's missing
    // fourth mirror point is the origin, which must lie near a corner of the quad.
    for (bool cornerAtOrigin : {false, true}) {
        const Vec3 extra = cornerAtOrigin ? Vec3(0, 0, 0) : Vec3(3, 3, 0);
        ZpMesh* mesh = build({{-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}, {1, 0, 0}, {2, 0, 0}, extra, {1, 1, 0}},
                             {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 6}, {6, 3}});
        mirrorX(0.05f);
        ASSERT_EQ(mesh->faces.size(), 2u);
        // Face order is not assumed: the triangle is recognised by its corner count, and with
        // exactly two faces the quad is 1 - triangle.
        const int triangle = mesh->faces[0].nv == 3 ? 0 : 1;
        // Drops the lines logged so far, so that the later call returns those of the search alone.
        newLogLines();
        EXPECT_EQ(mesh->findSymClosestFace(triangle, -1.f, -1), cornerAtOrigin ? 1 - triangle : -1);
        const QStringList lines = newLogLines();
        EXPECT_TRUE(!lines.isEmpty() && lines.last().contains("Returning"));
    }
}

TEST_F(MeshQueries, StarsRingsAndMembership)
{
    ZpMesh* mesh = grid(2);
    std::vector<int> list;
    mesh->getVertexVertexStar(4, list);
    std::sort(list.begin(), list.end());
    // The diagonal vertices 0, 2, 6 and 8 belong to the star although no edge joins them to 4.
    EXPECT_EQ(list, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
    mesh->getVertexEdgeRing(4, list);
    EXPECT_EQ(list.size(), 8u);
    for (int e : list)
        EXPECT_FALSE(mesh->inEdge(4, e));
    mesh->getVertexEdgeStar(4, list);
    EXPECT_EQ(list.size(), 4u);
    // An index out of range must empty the list, which still holds four edges from the call
    // before.
    mesh->getVertexVertexStar(99, list);
    EXPECT_TRUE(list.empty());
    const int e01 = mesh->isEdge(0, 1);
    const int e03 = mesh->isEdge(0, 3);
    EXPECT_EQ(mesh->getEdgesCommonVertex(e01, e03), 0);
    EXPECT_EQ(mesh->getEdgeOtherVertex(0, e01), 1);
    EXPECT_EQ(mesh->getEdgeOtherVertex(5, e01), -1);
    const int f = mesh->getEdgesCommonFace(e01, e03);
    ASSERT_GE(f, 0);
    EXPECT_EQ(mesh->getEdgesNotCommonVertex(e01, e03, f), 4);
    // The corners are not given in walking order around the face, so they match as a set.
    EXPECT_EQ(mesh->isFace(4, 0, 1, 3), f);
    EXPECT_EQ(mesh->isTriangle(0, 1, 3), -1);
    EXPECT_EQ(mesh->facesPerVertex(4), 4);
    std::vector<int> pair;
    mesh->getEdges(1, 0, pair);
    EXPECT_EQ(pair, std::vector<int>{e01});
}

TEST_F(MeshQueries, BorderTestsReadTheSetsNotTheFlags)
{
    ZpMesh* mesh = grid(2);
    mesh->addVertex(Vec3(9, 9, 9), false);
    const int lone = int(mesh->numVertices) - 1;
    // The stored flag says 0, but a vertex without edges counts as border; an index past the end
    // does not.
    EXPECT_EQ(mesh->vertices[size_t(lone)].border, 0);
    EXPECT_TRUE(mesh->isBorderVert(lone));
    EXPECT_FALSE(mesh->isBorderVert(4));
    EXPECT_TRUE(mesh->isBorderVert(1));
    EXPECT_FALSE(mesh->isBorderVert(lone + 1));
    // Clearing the flag by hand must not change the answer, since the edge still has a single
    // face.
    mesh->edges[size_t(mesh->isEdge(0, 1))].border = 0;
    EXPECT_TRUE(mesh->isBorderEdge(mesh->isEdge(0, 1)));
    EXPECT_FALSE(mesh->isBorderEdge(mesh->isEdge(1, 4)));
}

TEST_F(MeshQueries, BorderLoopsOfAQuadAClosedMeshAndTwoTouchingBorders)
{
    std::vector<std::vector<int>> loops;
    ZpMesh* q = quad();
    q->getBorderEdgeLoops(loops);
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), 4u);
    for (size_t k = 0; k + 1 < loops[0].size(); ++k)
        EXPECT_GE(q->getEdgesCommonVertex(loops[0][k], loops[0][k + 1]), 0);
    // The edges are still marked after the walk, and edge 0 is on the border like the other three.
    EXPECT_EQ(q->getFirstMarkedEdge(), 0);
    // The vector still holds the quad's loop, so a closed mesh has to clear it.
    tetrahedron()->getBorderEdgeLoops(loops);
    EXPECT_TRUE(loops.empty());
    // A long open border is walked without recursion.
    ZpMesh* g = grid(40);
    g->getBorderEdgeLoops(loops);
    ASSERT_EQ(loops.size(), 1u);
    // Four sides of 40 edges each form one loop.
    EXPECT_EQ(loops[0].size(), 160u);
}

TEST_F(MeshQueries, TextureCoordinateCompleteness)
{
    ZpMesh* mesh = triangle();
    for (int k = 0; k < 3; ++k) {
        mesh->addTexCoord(0, 0);
        mesh->setFaceTexCoord(0, k, k);
    }
    // A triangle has no fourth corner, so an unset fourth slot does not count, while a missing
    // second one does.
    mesh->faces[0].uv4 = -1;
    EXPECT_TRUE(mesh->faceHasValidTexCoords(0));
    mesh->faces[0].uv2 = -1;
    EXPECT_FALSE(mesh->faceHasValidTexCoords(0));
}
