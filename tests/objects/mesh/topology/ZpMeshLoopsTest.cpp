// Edge loops, rings, shortest paths and path selection on grids and strips.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class MeshLoops : public ZpMeshTest
{
protected:
    static std::vector<int> selectedEdges(const ZpMesh* mesh)
    {
        std::vector<int> out;
        for (size_t e = 0; e < mesh->edges.size(); ++e)
            if (mesh->edges[e].selected)
                out.push_back(int(e));
        return out;
    }
    // The grid edges from (x0, y0) to (x1, y1) one unit at a time, as sorted edge indices.
    static std::vector<int> line(ZpMesh* mesh, int n, int x0, int y0, int dx, int dy, int steps)
    {
        std::vector<int> out;
        for (int k = 0; k < steps; ++k) {
            const int a = (y0 + k * dy) * (n + 1) + x0 + k * dx;
            const int b = (y0 + (k + 1) * dy) * (n + 1) + x0 + (k + 1) * dx;
            out.push_back(mesh->isEdge(a, b));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST_F(MeshLoops, LoopRunsStraightToTheBorderAndRingCrossesTheGrid)
{
    ZpMesh* mesh = grid(4);
    mesh->edges[size_t(mesh->isEdge(2 * 5 + 1, 2 * 5 + 2))].selected = 1;  // horizontal, middle row
    mesh->selectLoop();
    EXPECT_EQ(selectedEdges(mesh), line(mesh, 4, 0, 2, 1, 0, 4));
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = 0;
    mesh->edges[size_t(mesh->isEdge(2 * 5 + 1, 2 * 5 + 2))].selected = 1;
    mesh->selectRing();
    // The ring of a horizontal edge is the column of horizontal edges across it.
    std::vector<int> column;
    for (int y = 0; y <= 4; ++y)
        column.push_back(mesh->isEdge(y * 5 + 1, y * 5 + 2));
    std::sort(column.begin(), column.end());
    EXPECT_EQ(selectedEdges(mesh), column);
}

TEST_F(MeshLoops, LoopsStopAtPolesAndTriangles)
{
    for (bool pole : {false, true}) {
        ZpMesh* mesh = grid(2);
        if (pole)  // vertex 4 keeps three faces
            mesh->deleteFace(mesh->findClosestFace(Vec3(1.5f, 1.5f, 0)));
        mesh->edges[size_t(mesh->isEdge(3, 4))].selected = 1;
        mesh->selectLoop();
        EXPECT_EQ(selectedEdges(mesh).size(), pole ? 1u : 2u);
    }
    // A diagonal splits a quad beside the loop's far vertex into triangles: five faces there, no way on.
    ZpMesh* split = grid(2);
    split->addEdge(4, 8, true, true);
    split->edges[size_t(split->isEdge(3, 4))].selected = 1;
    split->selectLoop();
    EXPECT_EQ(selectedEdges(split).size(), 1u);
}

TEST_F(MeshLoops, BorderEdgesSelectTheirWholeBorderThroughTouchingLoops)
{
    ZpMesh* mesh = grid(3);
    mesh->edges[size_t(mesh->isEdge(0, 1))].selected = 1;
    mesh->selectLoop();
    EXPECT_EQ(selectedEdges(mesh).size(), 12u);
    // Two quads touching at one vertex: both borders are taken.
    ZpMesh* bow = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
                        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 4}, {4, 5}, {5, 6}, {6, 2}});
    ASSERT_EQ(bow->faces.size(), 2u);
    bow->edges[0].selected = 1;
    bow->selectLoop();
    EXPECT_EQ(selectedEdges(bow).size(), 8u);
}

TEST_F(MeshLoops, RingAcrossAStrip)
{
    ZpMesh* mesh = strip();
    mesh->edges[size_t(mesh->isEdge(0, 3))].selected = 1;
    mesh->selectRing();
    std::vector<int> expected = {mesh->isEdge(0, 3), mesh->isEdge(1, 4), mesh->isEdge(2, 5)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selectedEdges(mesh), expected);
}

TEST_F(MeshLoops, PathsByCountAndBySquaredLength)
{
    ZpMesh* mesh = grid(3);
    std::vector<int> path;
    ASSERT_TRUE(mesh->findPath(0, 15, path, false));
    EXPECT_EQ(path.size(), 6u);
    EXPECT_EQ(path.back(), 0);
    ASSERT_TRUE(mesh->findPath(5, 5, path, false));
    EXPECT_TRUE(path.empty());
    // Two short edges (1 + 1) beat one long edge (4 by squared length), though not by edge count.
    ZpMesh* detour = build({{0, 0, 0}, {1, 0.01f, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}, {0, 2}});
    ASSERT_TRUE(detour->findPath(0, 2, path, true));
    EXPECT_EQ(path, (std::vector<int>{1, 0}));
    ASSERT_TRUE(detour->findPath(0, 2, path, false));
    EXPECT_EQ(path, std::vector<int>{0});
    // Unreachable.
    detour->addVertex(Vec3(9, 9, 9), false);
    newLogLines();
    EXPECT_FALSE(detour->findPath(0, 3, path, false));
    EXPECT_TRUE(path.empty());
    const QStringList lines = newLogLines();
    EXPECT_TRUE(!lines.isEmpty() && lines.last().contains("Shortest path cost") && lines.last().contains("-1"));
}

TEST_F(MeshLoops, PathSelectionNeedsExactlyTwoVertices)
{
    ZpMesh* mesh = grid(3);
    mesh->vertices[0].selected = 1;
    mesh->vertices[3].selected = 1;
    mesh->vertices[15].selected = 1;
    newLogLines();
    EXPECT_FALSE(mesh->selectPath(false));
    EXPECT_TRUE(newLogLines().isEmpty());
    mesh->vertices[15].selected = 0;
    EXPECT_TRUE(mesh->selectPath(false));
    EXPECT_EQ(mesh->getNumSelectedVertices(), 4u);
    for (int v : {0, 1, 2, 3})
        EXPECT_EQ(mesh->vertices[size_t(v)].selected, 1);
    mesh->addVertex(Vec3(9, 9, 9), false);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[0].selected = 1;
    mesh->vertices.back().selected = 1;
    newLogLines();
    EXPECT_FALSE(mesh->selectPath(true));
    const QStringList lines = newLogLines();
    EXPECT_TRUE(lines.last().contains("Couldn't select path!"));
}
