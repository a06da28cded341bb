// Render lists of a mesh larger than the blocks they are built in, against a plain pass over the records:
// the same positions, normals and lists in record order, with borders drawn apart and not.
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"

#include <random>

#include <gtest/gtest.h>

namespace {

class MeshRenderData : public ZpMeshTest
{
};

int listOf(bool selected, bool border, bool showBorders)
{
    return (showBorders && border ? ZpMeshRenderData::Border : ZpMeshRenderData::Plain) + (selected ? 1 : 0);
}

} // namespace

TEST_F(MeshRenderData, ListsFollowTheRecordsInOrderAcrossBlocks)
{
    // 9,216 vertices and 18,240 edges: more than one block of each.
    ZpMesh* mesh = grid(95);
    std::mt19937 random(5);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = int(random() % 3 == 0);
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = int(random() % 4 == 0);
    for (const bool showBorders : {true, false}) {
        mesh->showBorders = showBorders;
        mesh->generateRenderData();
        const ZpMeshRenderData& data = mesh->renderData;
        ASSERT_TRUE(data.valid);
        std::vector<uint32_t> vertexLists[4], edgeLists[4];
        std::vector<float> positions, normals;
        for (uint32_t i = 0; i < mesh->vertices.size(); ++i) {
            const ZpMeshVertex& v = mesh->vertices[i];
            vertexLists[listOf(v.selected, v.border, showBorders)].push_back(i);
            positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
            normals.insert(normals.end(), {v.normal.x, v.normal.y, v.normal.z});
        }
        for (const ZpMeshEdge& e : mesh->edges) {
            std::vector<uint32_t>& list = edgeLists[listOf(e.selected, e.border, showBorders)];
            list.push_back(uint32_t(e.v1));
            list.push_back(uint32_t(e.v2));
        }
        EXPECT_EQ(data.positions, positions);
        EXPECT_EQ(data.normals, normals);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(data.vertexLists[k], vertexLists[k]) << k << " " << showBorders;
            EXPECT_EQ(data.edgeLists[k], edgeLists[k]) << k << " " << showBorders;
            EXPECT_EQ(data.vertexCounts[k], vertexLists[k].size());
            EXPECT_EQ(data.edgeCounts[k] * 2, edgeLists[k].size());
        }
        if (showBorders)
            EXPECT_FALSE(vertexLists[ZpMeshRenderData::Border].empty());
    }
}
