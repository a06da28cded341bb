// Picking under the cursor on stored window positions (ties, facing, behind the camera, the segment foot,
// the avoid rules), rays against the mesh's faces, the projection of every vertex, and putting a vertex
// back onto the reference layer it was on.
#include "objects/mesh/ZpMeshFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

class MeshPick : public ZpMeshTest
{
protected:
    // The view direction through a window point.
    Vec3 view(int x, int y)
    {
        Vec3 origin, direction;
        scene->calcViewRay(x, y, origin, direction);
        return direction;
    }
    // Vertices at the given window positions (depth 0.5), all facing the viewer.
    ZpMesh* screenVertices(const std::vector<Vec3>& screens)
    {
        ZpMesh* mesh = newMesh();
        for (const Vec3& s : screens) {
            mesh->addVertex(Vec3(), -view(200, 150), false);
            mesh->vertices.back().screen = s;
        }
        return mesh;
    }
};

} // namespace

TEST_F(MeshPick, VertexPickTiesFacingAndDepth)
{
    ZpMesh* mesh = screenVertices({{110, 100, 0.5f}, {90, 100, 0.5f}, {100, 100, -1.f}, {100, 101, 0.5f}});
    float d2 = 123.f;
    EXPECT_EQ(newMesh()->rayPick(QPoint(100, 100), d2, true, false), -1);
    EXPECT_EQ(d2, 123.f);  // an empty mesh leaves the distance alone
    // Vertex 2 lies under the cursor but behind the camera; vertex 3 is one pixel off.
    EXPECT_EQ(mesh->rayPick(QPoint(100, 100), d2, false, false), 3);
    EXPECT_EQ(d2, 1.f);
    mesh->vertices[3].normal = view(100, 100);
    EXPECT_EQ(mesh->rayPick(QPoint(100, 100), d2, false, false), 0);  // ties: the lower index
    EXPECT_EQ(d2, 100.f);
    EXPECT_EQ(mesh->rayPick(QPoint(100, 100), d2, true, false), 3);
    for (ZpMeshVertex& v : mesh->vertices)
        v.screen.z = -1.f;
    EXPECT_EQ(mesh->rayPick(QPoint(100, 100), d2, true, false), -1);
    EXPECT_EQ(d2, kInf);
}

TEST_F(MeshPick, AvoidPickKeepsToOpenBordersAwayFromTheList)
{
    ZpMesh* mesh = grid(2);
    mesh->addVertex(Vec3(5, 5, 0), false);
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        mesh->vertices[v].screen = Vec3(float(10 * v), 0.f, 0.5f);
        mesh->vertices[v].normal = -view(0, 0);
    }
    float d2 = 0;
    struct Case
    {
        const char* name;
        int cursorVertex;
        std::vector<int> avoid;
        int markVertex;
        int expected;
    };
    const std::vector<Case> cases = {
        {"interior vertex", 4, {}, -1, 3},      // 4 has only shared edges: 3 wins the tie with 5
        {"listed vertex", 1, {1}, -1, 3},       // 1 and its neighbours 0, 2 and 4 are out
        {"marked vertex", 6, {}, 6, 5},
        {"vertex without edges", 9, {}, -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh->unmarkVertices();
        if (c.markVertex >= 0)
            mesh->vertices[size_t(c.markVertex)].mark = 1;
        EXPECT_EQ(mesh->rayPickAvoid(QPoint(10 * c.cursorVertex, 0), d2, false, c.avoid, false), c.expected);
    }
}

TEST_F(MeshPick, FacePickNeedsEveryCornerInFront)
{
    ZpMesh* mesh = grid(1);
    for (ZpMeshVertex& v : mesh->vertices)
        v.screen.z = 0.5f;
    mesh->faces[0].screen = Vec3(50, 50, 0.5f);
    mesh->faces[0].normal = -view(50, 50);
    float d2 = 0;
    EXPECT_EQ(mesh->rayPickFace(QPoint(52, 50), d2, false, false), 0);
    EXPECT_EQ(d2, 4.f);
    mesh->faces[0].normal = view(50, 50);
    EXPECT_EQ(mesh->rayPickFace(QPoint(52, 50), d2, false, false), -1);
    EXPECT_EQ(mesh->rayPickFace(QPoint(52, 50), d2, true, false), 0);
    mesh->vertices[3].screen.z = -1.f;
    EXPECT_EQ(mesh->rayPickFace(QPoint(52, 50), d2, true, false), -1);
}

TEST_F(MeshPick, EdgePickNeedsTheFootOnTheSegment)
{
    ZpMesh* mesh = screenVertices({{0, 0, 0.5f}, {100, 0, 0.5f}, {200, 50, 0.5f}, {200, 150, 0.5f}});
    mesh->addEdge(0, 1, false, false);
    mesh->addEdge(2, 3, false, false);
    float d2 = 0;
    // Right of edge 0's end: its foot is outside; edge 1 is farther but its foot lies on it.
    EXPECT_EQ(mesh->edgePick(QPoint(105, 55), d2, false, false), 1);
    EXPECT_EQ(d2, 95.f * 95.f);
    EXPECT_EQ(mesh->edgePick(QPoint(50, 3), d2, false, false), 0);
    EXPECT_EQ(d2, 9.f);
    mesh->vertices[1].normal = view(50, 3);
    EXPECT_EQ(mesh->edgePick(QPoint(50, 3), d2, false, false), -1);
    EXPECT_EQ(d2, kInf);
    auto onlySecond = [](void*, int edge, float, int, int) { return edge == 1 ? 1 : 0; };
    EXPECT_EQ(mesh->edgeConditionalPick(QPoint(50, 3), d2, onlySecond, false), -1);
    EXPECT_EQ(mesh->edgeConditionalPick(QPoint(190, 100), d2, onlySecond, false), 1);
    EXPECT_EQ(d2, 100.f);
}

TEST_F(MeshPick, RayAgainstTheFacesCountsHitsBehindTheOrigin)
{
    // Two quads at z = 0 and z = 3 over the same square; the ray starts at z = 1 going up.
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3}},
                         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    Vec3 hit;
    float d = 0;
    int face = -2;
    EXPECT_TRUE(mesh->rayIntersect(Vec3(0.3f, 0.6f, 1), Vec3(0, 0, 1), hit, d, face, false));
    EXPECT_EQ(mesh->faces[size_t(face)].center.z, 0.f);
    EXPECT_FLOAT_EQ(d, 1.f);
    EXPECT_NEAR(hit.z, 0.f, 1e-6f);
    EXPECT_FALSE(mesh->rayIntersect(Vec3(5, 5, 1), Vec3(0, 0, 1), hit, d, face, false));
    EXPECT_EQ(face, -1);
    EXPECT_EQ(d, kInf);
}

TEST_F(MeshPick, ProjectingEveryVertexMatchesTheScene)
{
    ZpMesh* mesh = grid(3);
    mesh->projectVerticesOnScreen(true, false);
    mesh->projectFacesOnScreen(true);
    for (const ZpMeshVertex& v : mesh->vertices) {
        const Vec3 expected = scene->projectOnScreen(v.position, false, false);
        EXPECT_NEAR(v.screen.x, expected.x, 1e-3f);
        EXPECT_NEAR(v.screen.y, expected.y, 1e-3f);
        EXPECT_NEAR(v.screen.z, expected.z, 1e-5f);
    }
    const Vec3 f = scene->projectOnScreen(mesh->faces[2].center, false, false);
    EXPECT_NEAR(mesh->faces[2].screen.x, f.x, 1e-3f);
}

TEST_F(MeshPick, ScreenProjectionStaysOnTheLayerNearestTheVertex)
{
    Vec3 eye, direction;
    scene->calcViewRay(200, 150, eye, direction);
    direction = normalize(direction);
    const float far = 10.f;
    const Vec3 centre = eye + direction * far;
    ZpReferenceMesh* spheres = loadSpheres({{centre, 1.f}, {centre, 2.f}});
    ASSERT_NE(spheres, nullptr);
    ZpMesh* mesh = newMeshOn(spheres);
    // Just outside the inner sphere, on the camera's side.
    mesh->addVertex(centre - direction * 1.1f, false);
    ASSERT_TRUE(mesh->screenProjectVertexToReference(0, true, false));
    EXPECT_NEAR(distance(mesh->vertices[0].position, centre), 1.f, 0.01f);
    mesh->vertices[0].position = centre - direction * 1.1f;
    ASSERT_TRUE(mesh->screenProjectVertexToReference(0, true, true));
    EXPECT_NEAR(distance(mesh->vertices[0].position, centre), 2.f, 0.01f);
    // Off every surface: nothing moves.
    mesh->addVertex(centre + Vec3(50, 50, 0), false);
    const Vec3 before = mesh->vertices[1].position;
    EXPECT_FALSE(mesh->screenProjectVertexToReference(1, true, true));
    EXPECT_EQ(mesh->vertices[1].position, before);
}
