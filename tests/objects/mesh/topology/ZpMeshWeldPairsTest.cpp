// Many welds at once against the same welds one by one: survivors, edges (a joining edge dropped, doubled edges
// merged) and the faces found again, on a grid with faces.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class MeshWeldPairs : public ZpMeshTest
{
protected:
    // Welds pair by pair, each pair's original indices moved down past the vertices welded before it.
    static void oneByOne(ZpMesh* mesh, const std::vector<std::pair<int, int>>& pairs)
    {
        std::vector<int> gone;
        const auto now = [&gone](int v) { return v - int(std::count_if(gone.begin(), gone.end(), [v](int g) { return g < v; })); };
        for (const std::pair<int, int>& p : pairs) {
            mesh->weldVertices(now(p.first), now(p.second), 1);
            gone.push_back(p.first);
        }
        mesh->updateFaces(false);
    }

    // Positions, and edges as position pairs: independent of record order.
    static std::pair<std::vector<std::vector<float>>, std::vector<std::vector<float>>> shape(const ZpMesh* m)
    {
        std::vector<std::vector<float>> vs, es;
        for (const ZpMeshVertex& v : m->vertices)
            vs.push_back({v.position.x, v.position.y, v.position.z});
        for (const ZpMeshEdge& e : m->edges) {
            std::vector<float> a = vs[size_t(e.v1)], b = vs[size_t(e.v2)];
            if (b < a)
                std::swap(a, b);
            a.insert(a.end(), b.begin(), b.end());
            es.push_back(a);
        }
        std::sort(vs.begin(), vs.end());
        std::sort(es.begin(), es.end());
        return {vs, es};
    }
};

} // namespace

TEST_F(MeshWeldPairs, BatchEqualsOneByOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> pairs;
    };
    // grid(3): 4 x 4 vertices, vertex (x, y) at y * 4 + x, 9 quads.
    const std::vector<Case> cases = {
        {"neighbours joined by an edge", {{1, 0}}},
        {"a corner into the far corner", {{15, 0}}},
        {"two welds into one survivor", {{1, 5}, {4, 5}}},
        {"a survivor welded on later", {{1, 2}, {2, 3}}},
        {"a row onto the next row", {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
    };
    for (const Case& c : cases) {
        ZpMesh* batch = grid(3);
        ZpMesh* single = grid(3);
        batch->weldVertexPairs(c.pairs);
        batch->updateFaces(false);
        oneByOne(single, c.pairs);
        EXPECT_EQ(shape(batch), shape(single)) << c.name;
        EXPECT_EQ(batch->faces.size(), single->faces.size()) << c.name;
        EXPECT_EQ(batch->checkInvariants(), QString()) << c.name;
    }
}

TEST_F(MeshWeldPairs, BadPairsAreSkipped)
{
    ZpMesh* mesh = grid(2);
    const size_t vertices = mesh->vertices.size();
    const size_t edges = mesh->edges.size();
    mesh->weldVertexPairs({{-1, 0}, {0, 99}, {3, 3}});
    EXPECT_EQ(mesh->vertices.size(), vertices);
    EXPECT_EQ(mesh->edges.size(), edges);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}
