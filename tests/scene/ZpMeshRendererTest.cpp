// The renderer's arrays follow the vertex count, refuse indices beyond it and empty on clear.
#include "scene/ZpMeshRenderer.h"

#include <gtest/gtest.h>

TEST(MeshRenderer, ArraysFollowTheVertexCount)
{
    ZpMeshRenderer renderer(nullptr, nullptr);
    renderer.setNumVertices(4, true, true);
    renderer.enableTextureCoords(true);
    EXPECT_EQ(renderer.textureCoordinates.size(), 8u);
    renderer.setNumEdges(2);
    renderer.setEdge(0, 2, 3);
    renderer.addPolygonSet(1, 4);
    for (unsigned c = 0; c < 4; ++c)
        renderer.setPolygon(0, 0, c, 3 - c);

    // Growing: every per-vertex array grows with it, texture coordinates included.
    renderer.setNumVertices(10, true, false);
    EXPECT_EQ(renderer.positions.size(), 30u);
    EXPECT_EQ(renderer.normals.size(), 30u);
    EXPECT_TRUE(renderer.colors.empty());
    EXPECT_EQ(renderer.textureCoordinates.size(), 20u);
    ASSERT_EQ(renderer.vertexIndices.size(), 10u);
    EXPECT_EQ(renderer.vertexIndices[9], 9u);

    // Shrinking: indices that would point past the arrays are reset.
    renderer.setNumVertices(3, false, false);
    EXPECT_EQ(renderer.textureCoordinates.size(), 6u);
    EXPECT_EQ(renderer.edges, (std::vector<uint32_t>{2, 0, 0, 0}));
    EXPECT_EQ(renderer.polygonSets[0].indices, (std::vector<uint32_t>{0, 2, 1, 0}));

    renderer.clear();
    EXPECT_EQ(renderer.numVertices, 0u);
    EXPECT_TRUE(renderer.positions.empty());
    EXPECT_TRUE(renderer.textureCoordinates.empty());
    EXPECT_TRUE(renderer.polygonSets.empty());
    EXPECT_FALSE(renderer.ready);
}

TEST(MeshRenderer, WritesOutsideTheSizesAreIgnored)
{
    ZpMeshRenderer renderer(nullptr, nullptr);
    renderer.setNumVertices(2, false, false);
    renderer.setNumEdges(1);
    renderer.addPolygonSet(1, 3);
    renderer.setVertexPosition(2, 1, 1, 1);
    renderer.setVertexNormal(0, 1, 1, 1);    // no normals
    renderer.setVertexColor(0, 1, 1, 1, 1);  // no colours
    renderer.setVertexTexCoord(0, 1, 1);     // no texture coordinates
    renderer.setEdge(0, 0, 2);               // vertex 2 does not exist
    renderer.setEdge(1, 0, 1);               // edge 1 does not exist
    renderer.setPolygon(0, 0, 0, 5);
    renderer.setPolygon(0, 1, 0, 1);
    renderer.setPolygon(1, 0, 0, 1);
    EXPECT_EQ(renderer.positions, std::vector<float>(6, 0.f));
    EXPECT_TRUE(renderer.normals.empty());
    EXPECT_EQ(renderer.edges, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(renderer.polygonSets[0].indices, (std::vector<uint32_t>{0, 0, 0}));
    renderer.setPolygon(0, 0, 2, 1);
    EXPECT_EQ(renderer.polygonSets[0].indices, (std::vector<uint32_t>{0, 0, 1}));
}
