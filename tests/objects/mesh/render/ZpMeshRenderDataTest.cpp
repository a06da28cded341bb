// Render lists of a mesh larger than the blocks they are built in, against a plain pass over the records:
// the same positions, normals and lists in record order, with borders drawn apart and not; and builds that
// start from the last one (updates, rebuilds after edits, undo and redo) against a build from nothing.
#include "objects/mesh/ZpMeshFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"

#include <QUndoStack>

#include <algorithm>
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
        std::vector<uint32_t> ends;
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
            ends.insert(ends.end(), {uint32_t(e.v1), uint32_t(e.v2)});
        }
        // The ends kept by edge, which the next build compares the written edges with.
        EXPECT_EQ(data.edgeEnds, ends) << showBorders;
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

TEST_F(MeshRenderData, EdgeIdsNameTheEdgesOfEachListAcrossBlocks)
{
    // 18,240 edges, more than two blocks, with every list in use (selected and not, border and not) and
    // selections in runs as well as scattered, so that list changes fall inside blocks and at their seams.
    ZpMesh* mesh = grid(95);
    struct Case
    {
        const char* name;
        bool showBorders;
        int every;
    };
    const Case cases[] = {{"scattered, borders apart", true, 0}, {"scattered", false, 0},
                          {"runs, borders apart", true, 4000}, {"one list", false, 1 << 30}};
    std::mt19937 random(11);
    for (const Case& c : cases) {
        for (size_t i = 0; i < mesh->edges.size(); ++i) {
            const int selected = c.every > 0 ? int((i / size_t(c.every)) % 2 == 1) : int(random() % 3 == 0);
            if (mesh->edges.plain()[i].selected != selected)
                mesh->edges[i].selected = selected;
            if (c.every == 0 && random() % 5 == 0)
                mesh->edges[i].border ^= 1;
        }
        mesh->showBorders = c.showBorders;
        mesh->generateRenderData();
        const ZpMeshRenderData& data = mesh->renderData;
        ASSERT_TRUE(data.valid) << c.name;
        std::vector<uint32_t> ids[4], ends[4];
        for (uint32_t i = 0; i < mesh->edges.size(); ++i) {
            const ZpMeshEdge& e = mesh->edges.plain()[i];
            const int k = listOf(e.selected, e.border, c.showBorders);
            ids[k].push_back(i);
            ends[k].insert(ends[k].end(), {uint32_t(e.v1), uint32_t(e.v2)});
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(data.edgeIds[k], ids[k]) << c.name << " list " << k;
            EXPECT_EQ(data.edgeLists[k], ends[k]) << c.name << " list " << k;
        }
    }
}

TEST_F(MeshRenderData, AnUpdateAfterFewEditsEqualsARebuild)
{
    ZpMesh* mesh = grid(40);
    mesh->generateRenderData();
    std::mt19937 random(9);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    for (int step = 0; step < 60; ++step) {
        // A few edits of the kinds tools make between two updates.
        for (int k = 0; k < 3; ++k) {
            switch (pick(5)) {
            case 0: {
                const size_t v = pick(mesh->vertices.size());
                mesh->vertices[v].position += Vec3(0.1f, 0.2f, -0.1f);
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
        mesh->showBorders = step % 20 < 15;
        mesh->generateRenderData();
        const ZpMeshRenderData updated = mesh->renderData;
        const std::vector<ZpMeshFace> faces = mesh->faces;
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

namespace {

void expectSameRenderData(const ZpMeshRenderData& a, const ZpMeshRenderData& b, int step)
{
    ASSERT_EQ(a.valid, b.valid) << step;
    ASSERT_EQ(a.positions, b.positions) << step;
    ASSERT_EQ(a.normals, b.normals) << step;
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(a.vertexLists[k], b.vertexLists[k]) << k << " step " << step;
        ASSERT_EQ(a.edgeLists[k], b.edgeLists[k]) << k << " step " << step;
        ASSERT_EQ(a.edgeIds[k], b.edgeIds[k]) << k << " step " << step;
        ASSERT_EQ(a.vertexCounts[k], b.vertexCounts[k]) << k << " step " << step;
        ASSERT_EQ(a.edgeCounts[k], b.edgeCounts[k]) << k << " step " << step;
    }
    ASSERT_EQ(a.vertexListOf, b.vertexListOf) << step;
    ASSERT_EQ(a.edgeListOf, b.edgeListOf) << step;
    ASSERT_EQ(a.edgeEnds, b.edgeEnds) << step;
}

} // namespace

TEST_F(MeshRenderData, ABuildAfterEditsAndUndoEqualsOneFromScratch)
{
    // Edits of every kind, some as undo steps undone and redone at random; after each, the render data is brought
    // up to date by an update, a rebuild that starts from the last build, or a rebuild after no edit at all, and
    // compared with a build from nothing (lists, codes, positions and the faces' centres and normals).
    ZpMesh* mesh = grid(40);
    mesh->generateRenderData();
    std::mt19937 random(17);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    int stored = 0;
    for (int step = 0; step < 150; ++step) {
        const size_t kind = pick(10);
        if (kind == 8 && stored > 0) {
            undoStack->undo();
        } else if (kind == 9 && undoStack->canRedo()) {
            undoStack->redo();
        } else if (kind < 8) {
            // Half the edits are undo steps, whose push brings the render data up to date; the others leave it
            // to the build below.
            const bool asStep = pick(3) == 0;
            if (asStep)
                mesh->createUndoSnapshot();
            const size_t v = pick(mesh->vertices.size());
            switch (kind) {
            case 0:
                // Corners moved without their faces written: the build finds the faces around them.
                for (int k = 0; k < 3; ++k) {
                    ZpMeshVertex& moved = mesh->vertices[pick(mesh->vertices.size())];
                    moved.position += Vec3(0.1f, -0.2f, 0.3f);
                    moved.normal = normalize(Vec3(0.2f, 1.f, float(step % 3)));
                }
                break;
            case 1:
                if (pick(2) == 0) {
                    for (int k = 0; k < 40; ++k) {
                        mesh->vertices[pick(mesh->vertices.size())].selected ^= 1;
                        mesh->edges[pick(mesh->edges.size())].selected ^= 1;
                    }
                } else {
                    // A selection over much of the mesh written as flags, the mesh's compact copy of them taking
                    // the same writes or left behind: the build takes the flags from the copy only where it is
                    // exact.
                    const bool keepCopy = pick(2) == 0;
                    ZpMeshHotFields& hot = mesh->hotFieldsForWriting();
                    const size_t first = pick(4);
                    for (size_t i = first; i < mesh->vertices.size(); i += 2) {
                        const int now = mesh->vertices.plain()[i].selected ^ 1;
                        mesh->vertices.flag(i, &ZpMeshVertex::selected) = now;
                        if (keepCopy)
                            hot.vertexFlags.selected[i] = now;
                    }
                    for (size_t i = first; i < mesh->edges.size(); i += 3) {
                        const int now = mesh->edges.plain()[i].selected ^ 1;
                        mesh->edges.flag(i, &ZpMeshEdge::selected) = now;
                        mesh->edges.flag(i, &ZpMeshEdge::mark) = int(step);
                        if (keepCopy) {
                            hot.edgeFlags.selected[i] = now;
                            hot.edgeFlags.marks[i] = int(step);
                        }
                    }
                    if (keepCopy)
                        mesh->hotFieldsWritten();
                }
                break;
            case 2:
                mesh->addVertex(mesh->vertices[v].position + Vec3(0.3f, 0.3f, 0.f), Vec3(0, 0, 1), false);
                mesh->addEdge(int(v), int(mesh->numVertices) - 1, true, true);
                break;
            case 3:
                // A vertex in the middle goes: every later vertex, edge end and corner is renumbered.
                mesh->removeVertex(int(v), true);
                break;
            case 4:
                mesh->deleteFace(int(pick(mesh->faces.size())));
                break;
            case 5:
                mesh->setEdgeQuiet(int(pick(mesh->edges.size())), int(pick(mesh->vertices.size())),
                                   int(pick(mesh->vertices.size())));
                break;
            case 6:
                // Most of the mesh written: more than an update follows.
                for (size_t i = 0; i < mesh->vertices.size(); i += 2)
                    mesh->vertices[i].position.z += 0.01f;
                mesh->updateFacesNormals(false);
                break;
            default:
                mesh->showBorders = !mesh->showBorders;
                break;
            }
            if (asStep) {
                mesh->storeUndo(QStringLiteral("edit"));
                ++stored;
            }
        }
        switch (pick(3)) {
        case 0:
            mesh->generateRenderData();
            break;
        case 1:
            mesh->initRenderData();
            mesh->generateRenderData();
            break;
        default:
            mesh->generateRenderData();
            mesh->initRenderData();
            mesh->generateRenderData();
            break;
        }
        const ZpMeshRenderData built = mesh->renderData;
        const std::vector<ZpMeshFace> faces = mesh->faces;
        mesh->clearRenderData();
        mesh->generateRenderData();
        expectSameRenderData(built, mesh->renderData, step);
        ASSERT_TRUE(faces == mesh->faces.plain()) << step;
        ASSERT_EQ(mesh->checkInvariants(false), QString()) << step;
    }
}

TEST_F(MeshRenderData, AnUndoThatRenumbersEdgeEndsRedrawsThem)
{
    // Rows of edges over 12 x 12 vertices, with a vertex without edges at index 1: its removal renumbers every
    // later edge end without moving an edge, and its undo puts the ends back the same way.
    ZpMesh* mesh = newMesh();
    const auto at = [](int x, int y) { return Vec3(float(x), float(y), 0.f); };
    const auto index = [](int x, int y) { return x + y == 0 ? 0 : y * 12 + x + 1; };
    mesh->addVertex(at(0, 0), Vec3(0, 0, 1), false);
    mesh->addVertex(Vec3(20.f, 20.f, 0.f), Vec3(0, 0, 1), false);
    for (int i = 1; i < 144; ++i)
        mesh->addVertex(at(i % 12, i / 12), Vec3(0, 0, 1), false);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x + 1 < 12; ++x)
            mesh->addEdge(index(x, y), index(x + 1, y), true, true);
    mesh->generateRenderData();
    mesh->createUndoSnapshot();
    mesh->removeVertex(1, true);
    mesh->storeUndo(QStringLiteral("remove"));
    mesh->generateRenderData();
    for (int k = 0; k < 4; ++k) {
        if (k % 2 == 0)
            undoStack->undo();
        else
            undoStack->redo();
        const ZpMeshRenderData updated = mesh->renderData;
        std::vector<uint32_t> ends;
        for (const ZpMeshEdge& e : mesh->edges)
            ends.insert(ends.end(), {uint32_t(e.v1), uint32_t(e.v2)});
        mesh->clearRenderData();
        mesh->generateRenderData();
        expectSameRenderData(updated, mesh->renderData, k);
        std::vector<uint32_t> drawn;
        for (const std::vector<uint32_t>& list : updated.edgeLists)
            drawn.insert(drawn.end(), list.begin(), list.end());
        std::sort(drawn.begin(), drawn.end());
        std::sort(ends.begin(), ends.end());
        EXPECT_EQ(drawn, ends) << k;
    }
}
