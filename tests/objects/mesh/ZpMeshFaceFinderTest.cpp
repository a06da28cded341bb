// The face finder: which cycles become faces, in which order and winding, what refreshing and diagonals do,
// inner-face rejection and the progress reports.
#include "ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using Faces = std::vector<std::vector<int>>;

// Runs the mesh's face search on small hand-made meshes whose faces can be listed beforehand.
// Vertices go in first, then edges one at a time with refresh and update on, so the faces exist
// once the last edge is in and a test only reads them back. They are compared through
// faceCornerSets() where winding and order do not matter, and through normals or raw corners where
// they do. The progress test adds no edges and calls updateFaces() itself.
class MeshFaceFinder : public ZpMeshTest
{
};

} // namespace

TEST_F(MeshFaceFinder, FindsTheFacesOfEachEdgeLayout)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<std::pair<int, int>> edges;
        Faces expected;
    };
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Vec3> fan = {{0, 0, 0}};
    // Five rim points around vertex 0, a fifth of a turn (1.2566 radians) apart, so vertex 5 is
    // next to vertex 1 again.
    for (int k = 0; k < 5; ++k)
        fan.push_back(Vec3(std::cos(k * 1.2566f), std::sin(k * 1.2566f), 0.f));
    // Expected faces stand in the order faceCornerSets() returns: corners ascending, then faces
    // ascending. So the fan lists {0, 1, 5}, closed by its last edge (5, 1), second. The pentagon
    // is a closed cycle but has five corners, which make no face.
    const std::vector<Case> cases = {
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 1, 2}}},
        {"quad", square, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2, 3}}},
        {"quad then diagonal", square, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, {{0, 1, 2}, {0, 2, 3}}},
        {"diagonal first", square, {{0, 2}, {0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2}, {0, 2, 3}}},
        {"fan of five",
         fan,
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}},
         {{0, 1, 2}, {0, 1, 5}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
        {"two triangles sharing an edge, outer edges last", square, {{0, 2}, {0, 1}, {1, 2}, {0, 3}, {2, 3}},
         {{0, 1, 2}, {0, 2, 3}}},
        {"open chain", square, {{0, 1}, {1, 2}, {2, 3}}, {}},
        {"pentagon", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build(c.positions, c.edges);
        EXPECT_EQ(faceCornerSets(mesh), c.expected);
        EXPECT_EQ(mesh->checkInvariants(), QString());
        for (const ZpMeshVertex& v : mesh->vertices)
            EXPECT_EQ(v.needsFaceUpdate, 0);
    }
}

TEST_F(MeshFaceFinder, TetrahedronFacesAllWindOutwards)
{
    ZpMesh* mesh = tetrahedron();
    ASSERT_EQ(mesh->faces.size(), 4u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
    for (int f = 0; f < 4; ++f) {
        // The tetrahedron is centred on the origin, so a face's centre is also its outward
        // direction: opposite (-1, -1, 1) it is (1/3, 1/3, -1/3).
        const Vec3 outward = mesh->faces[size_t(f)].center;
        EXPECT_GT(dot(mesh->getFaceNormal(f), outward), 0.f) << f;
    }
    // Every edge is shared by two faces: nothing is border.
    for (const ZpMeshEdge& e : mesh->edges)
        EXPECT_EQ(e.border, 0);
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_EQ(v.border, 0);
}

TEST_F(MeshFaceFinder, WindingFollowsTheCornerNormalsWhateverTheEdgeOrder)
{
    struct Case
    {
        Vec3 normal;
        std::vector<std::pair<int, int>> edges;
    };
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Corners 0, 1, 2, 3 run counterclockwise seen from +z. The edges go along that round or
    // against it, each under both normals, so a winding taken from the edge direction would fail.
    const std::vector<Case> cases = {
        {{0, 0, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {{0, 0, 1}, {{3, 2}, {2, 1}, {1, 0}, {0, 3}}},
        {{0, 0, -1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {{0, 0, -1}, {{3, 2}, {2, 1}, {1, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = build(square, c.edges, c.normal);
        ASSERT_EQ(mesh->faces.size(), 1u);
        EXPECT_GT(dot(mesh->getFaceNormal(0), c.normal), 0.99f);
        EXPECT_EQ(mesh->checkInvariants(), QString());
    }
}

TEST_F(MeshFaceFinder, FacesAreMadeOnceInTheOrderTheWalksMeetThem)
{
    // A 2 x 1 strip closed by its middle edge last: the walk from vertex 1 meets the quad through edge (0, 1)
    // before the one through (1, 2).
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                         {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {2, 5}, {1, 4}});
    // The edge (1, 4) is a side of both quads, so neither can exist before it and adding it has to
    // yield two faces.
    ASSERT_EQ(mesh->faces.size(), 2u);
    std::vector<int> first(mesh->faces[0].corners(), mesh->faces[0].corners() + 4);
    std::vector<int> second(mesh->faces[1].corners(), mesh->faces[1].corners() + 4);
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(second, (std::vector<int>{1, 2, 4, 5}));
    // The search starts from the lower end of the last edge and walks its edges in index order: the walk
    // 1, 0, 3, 4 winds against the corner normals, so the quad is reversed.
    EXPECT_EQ(std::vector<int>(mesh->faces[0].corners(), mesh->faces[0].corners() + 4), (std::vector<int>{4, 3, 0, 1}));
}

TEST_F(MeshFaceFinder, AddingATrianglesEdgesAgainFindsItAgainWithoutTextureCoordinates)
{
    ZpMesh* mesh = triangle();
    mesh->addTexCoord(0.f, 0.f);
    mesh->setFaceTexCoord(0, 0, 0);
    ASSERT_EQ(mesh->faces[0].uv1, 0);
    // All three edges exist already, so their count stays 3; what changes is the face, which loses
    // the coordinate set above.
    mesh->addEdge(0, 1, true, true);
    mesh->addEdge(1, 2, true, true);
    mesh->addEdge(2, 0, true, true);
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->edges.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mesh->faces[0].uvs()[k], -1);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshFaceFinder, RejectInnerDeletesFacesWhoseEveryEdgeHasThreeFaces)
{
    // Two tetrahedra glued on the triangle (1, 2, 3): each of its edges then has three faces.
    for (bool reject : {false, true}) {
        ZpMesh* mesh = newMesh();
        // Set before the first edge because faces are found while edges go in; build() would leave
        // no moment for it.
        mesh->rejectInner = reject;
        const std::vector<Vec3> p = {{0, 0, 1}, {1, 0, 0}, {-0.5f, 0.9f, 0}, {-0.5f, -0.9f, 0}, {0, 0, -1}};
        for (const Vec3& v : p)
            mesh->addVertex(v, v, false);
        const std::vector<std::pair<int, int>> e = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1},
                                                    {4, 1}, {4, 2}, {4, 3}};
        for (const auto& x : e)
            mesh->addEdge(x.first, x.second, true, true);
        const Faces found = faceCornerSets(mesh);
        const bool hasInner = std::find(found.begin(), found.end(), std::vector<int>{1, 2, 3}) != found.end();
        EXPECT_EQ(hasInner, !reject);
        // The first six edges close the upper tetrahedron with four faces and the last three add
        // three around vertex 4, which makes seven. Rejection takes only (1, 2, 3).
        EXPECT_EQ(found.size(), reject ? 6u : 7u);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

TEST_F(MeshFaceFinder, ProgressIsReportedInStepsAboveFive)
{
    ZpMesh* mesh = newMesh();
    for (int i = 0; i < 100; ++i)
        mesh->addVertex(Vec3(float(i), 0.f, 0.f), false);
    std::vector<int> reported;
    ASSERT_NE(interface->progressBar, nullptr);
    // Qt emits valueChanged only when the value differs from the old one, so repeats are not
    // recorded; a return to 0 is left out by hand.
    QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [&](int value) {
        if (value != 0)
            reported.push_back(value);
    });
    mesh->updateFaces(true);
    std::vector<int> expected;
    // One vertex is one percent here, and a report needs an advance of more than five: 6, 12, up
    // to 96. The closing 100 is no multiple of six and is added separately.
    for (int p = 6; p < 100; p += 6)
        expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(reported, expected);
}
