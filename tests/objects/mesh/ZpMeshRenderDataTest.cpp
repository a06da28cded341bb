// Render lists of a mesh larger than the blocks they are built in, against a plain pass over the records:
// the same positions, normals and lists in record order, with borders drawn apart and not.
#include "ZpMeshFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"

#include <random>

#include <gtest/gtest.h>

namespace {

// Checks the render data that generateRenderData leaves in mesh->renderData, in two ways. One test
// walks the records itself, sorts each into one of four lists by its selected and border flags,
// and compares the result with the mesh's lists, positions and normals. The other keeps one mesh
// through many small edits and compares each update with a build made after clearRenderData. In
// both, the edits come first, then showBorders, then generateRenderData, as the lists depend on
// all of these.
class MeshRenderData : public ZpMeshTest
{
};

int listOf(bool selected, bool border, bool showBorders)
{
    // With showBorders off the border flag is ignored, so a selected border record goes to Plain +
    // 1, the same list as a selected inner one.
    return (showBorders && border ? ZpMeshRenderData::Border : ZpMeshRenderData::Plain) + (selected ? 1 : 0);
}

} // namespace

TEST_F(MeshRenderData, ListsFollowTheRecordsInOrderAcrossBlocks)
{
    // 9,216 vertices and 18,240 edges: more than one block of each.
    ZpMesh* mesh = grid(95);
    // The fixed seed gives the same flags on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = int(random() % 3 == 0);
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = int(random() % 4 == 0);
    // The second pass changes only showBorders, so generateRenderData has to move the border
    // records into the plain lists although no record was edited.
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
            // An edge adds both its ends to the list, so the list is twice as long as the edge
            // count compared below.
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
        // Two empty lists would compare equal, so this makes sure that border vertices really were
        // sorted apart.
        if (showBorders)
            EXPECT_FALSE(vertexLists[ZpMeshRenderData::Border].empty());
    }
}

TEST_F(MeshRenderData, AnUpdateAfterFewEditsEqualsARebuild)
{
    ZpMesh* mesh = grid(40);
    mesh->generateRenderData();
    std::mt19937 random(9);
    // The distribution includes its upper bound, hence n - 1; n must not be zero, or the
    // subtraction wraps round.
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    for (int step = 0; step < 60; ++step) {
        // A few edits of the kinds tools make between two updates.
        for (int k = 0; k < 3; ++k) {
            switch (pick(5)) {
            case 0: {
                const size_t v = pick(mesh->vertices.size());
                mesh->vertices[v].position += Vec3(0.1f, 0.2f, -0.1f);
                // The y part of 1 keeps the vector's length above zero, so it can be normalized at
                // every step.
                mesh->vertices[v].normal = normalize(Vec3(0.2f, 1.f, float(step % 3)));
                break;
            }
            case 1:
                mesh->vertices[pick(mesh->vertices.size())].selected ^= 1;
                mesh->edges[pick(mesh->edges.size())].selected ^= 1;
                break;
            case 2: {
                const int from = int(pick(mesh->vertices.size()));
                mesh->addVertex(mesh->vertices[size_t(from)].position + Vec3(0.3f, 0.3f, 0.f), Vec3(0, 0, 1), false);
                // The vertex just added is the last one, so its index is numVertices - 1.
                mesh->addEdge(from, int(mesh->numVertices) - 1, true, true);
                break;
            }
            case 3:
                // An edge re-ended: the lists keep its place but hold its new ends.
                mesh->setEdgeQuiet(int(pick(mesh->edges.size())), int(pick(mesh->vertices.size())),
                                   int(pick(mesh->vertices.size())));
                break;
            default:
                mesh->edges[pick(mesh->edges.size())].border ^= 1;
                mesh->vertices[pick(mesh->vertices.size())].border ^= 1;
                break;
            }
        }
        // Borders are shown for 15 steps and hidden for 5, so some updates combine edits with a
        // switch, as at steps 15 and 20.
        mesh->showBorders = step % 20 < 15;
        mesh->generateRenderData();
        // A copy, because the rebuild below writes to the same renderData; a reference would
        // compare the rebuild with itself.
        const ZpMeshRenderData updated = mesh->renderData;
        const std::vector<ZpMeshFace> faces = mesh->faces;
        // Without clearing, the next call could update the existing data instead of building it
        // anew. The following step then starts from this rebuild, so a mismatch belongs to the
        // edits of its own step.
        mesh->clearRenderData();
        mesh->generateRenderData();
        const ZpMeshRenderData& rebuilt = mesh->renderData;
        ASSERT_TRUE(updated.valid);
        ASSERT_EQ(updated.positions, rebuilt.positions) << step;
        ASSERT_EQ(updated.normals, rebuilt.normals) << step;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(updated.vertexLists[k], rebuilt.vertexLists[k]) << k << " step " << step;
            ASSERT_EQ(updated.edgeLists[k], rebuilt.edgeLists[k]) << k << " step " << step;
            ASSERT_EQ(updated.vertexCounts[k], rebuilt.vertexCounts[k]);
            ASSERT_EQ(updated.edgeCounts[k], rebuilt.edgeCounts[k]);
        }
        // The faces' centres and normals were brought up to date for the moved corners.
        ASSERT_TRUE(faces == mesh->faces.plain()) << step;
    }
}
