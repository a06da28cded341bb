// The mesh's component selection: change detection, the centre, grow and shrink on a grid, shells,
// conversions between kinds, merging selected vertices and deleting selected edges.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "objects/mesh/objectfeatures/ZpMeshSelect.h"
#include "scene/ZpScene.h"

#include <QUndoStack>

#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace {

class MeshSelection : public ZpMeshTest
{
protected:
    static std::vector<int> selectedFaces(const ZpMesh* mesh)
    {
        std::vector<int> out;
        for (size_t f = 0; f < mesh->faces.size(); ++f)
            if (mesh->faces[f].selected)
                out.push_back(int(f));
        return out;
    }
    // The face of a grid whose centre is nearest to (x + 0.5, y + 0.5).
    static int cell(const ZpMesh* mesh, int x, int y) { return mesh->findClosestFace(Vec3(x + 0.5f, y + 0.5f, 0)); }
};

} // namespace

TEST_F(MeshSelection, ChangeDetectionAndCentre)
{
    ZpMesh* mesh = grid(2);
    mesh->initSelectionChange();
    EXPECT_FALSE(mesh->selectionChanged());
    mesh->edges[size_t(mesh->isEdge(0, 1))].selected = 1;
    EXPECT_TRUE(mesh->selectionChanged());
    EXPECT_TRUE(mesh->edgeSelectionChanged());
    EXPECT_FALSE(mesh->vertexSelectionChanged());
    EXPECT_EQ(mesh->getSelectionCenter(), Vec3(0.5f, 0, 0));
    // A vertex counts once, an edge twice.
    mesh->vertices[8].selected = 1;
    const Vec3 c = mesh->getSelectionCenter();
    EXPECT_NEAR(c.x, (0 + 1 + 2) / 3.f, 1e-6f);
    EXPECT_NEAR(c.y, 2 / 3.f, 1e-6f);
    std::vector<int> list;
    EXPECT_TRUE(mesh->getVertexSelection(list));
    EXPECT_EQ(list, std::vector<int>{8});
    EXPECT_FALSE(mesh->getFaceSelection(list));
    EXPECT_EQ(newMesh()->getSelectionCenter(), Vec3());
}

TEST_F(MeshSelection, GrowingOneQuadSelectsItsBlockAndShrinkingDropsTheBorder)
{
    ZpMesh* mesh = grid(4);
    mesh->faces[size_t(cell(mesh, 1, 1))].selected = 1;
    mesh->growFaceSelection();
    std::vector<int> block;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            block.push_back(cell(mesh, x, y));
    std::sort(block.begin(), block.end());
    EXPECT_EQ(selectedFaces(mesh), block);
    // Shrinking the block keeps only the quad whose every neighbour is selected.
    mesh->shrinkFaceSelection();
    EXPECT_EQ(selectedFaces(mesh), std::vector<int>{cell(mesh, 1, 1)});
    for (ZpMeshFace& f : mesh->faces)
        f.selected = 1;
    mesh->shrinkFaceSelection();
    EXPECT_EQ(selectedFaces(mesh).size(), 4u);  // the inner 2 x 2

    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 1;
    mesh->addVertex(Vec3(9, 9, 0), false);
    mesh->vertices.back().selected = 1;
    mesh->shrinkVertexSelection();
    int selected = 0;
    for (size_t v = 0; v + 1 < mesh->vertices.size(); ++v) {
        EXPECT_EQ(mesh->vertices[v].selected != 0, !mesh->isBorderVert(int(v))) << v;
        selected += mesh->vertices[v].selected;
    }
    EXPECT_EQ(selected, 9);
    EXPECT_EQ(mesh->vertices.back().selected, 1);  // no edges: stays
}

TEST_F(MeshSelection, VertexAndEdgeGrowShrinkAndShells)
{
    ZpMesh* mesh = grid(2);
    mesh->vertices[4].selected = 1;
    mesh->growVertexSelection();
    EXPECT_EQ(mesh->getNumSelectedVertices(), 5u);
    mesh->edges[size_t(mesh->isEdge(4, 5))].selected = 1;
    mesh->growEdgeSelection();
    EXPECT_EQ(mesh->getNumSelectedEdges(), 6u);
    // Only the seed keeps every edge at its ends selected.
    mesh->shrinkEdgeSelection();
    EXPECT_EQ(mesh->getNumSelectedEdges(), 1u);
    EXPECT_EQ(mesh->edges[size_t(mesh->isEdge(4, 5))].selected, 1);
    std::vector<int> list = {4};
    EXPECT_TRUE(mesh->growVertices(list));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_TRUE(mesh->shrinkVertices(list));
    EXPECT_EQ(list, std::vector<int>{4});
    mesh->addVertex(Vec3(7, 7, 0), false);
    std::vector<int> shell;
    EXPECT_FALSE(mesh->getVertexShell(9, shell));
    EXPECT_EQ(shell, std::vector<int>{9});
    mesh->getVertexShell(0, shell);
    EXPECT_EQ(shell.size(), 9u);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[0].selected = 1;
    mesh->selectVertexShell();
    EXPECT_EQ(mesh->getNumSelectedVertices(), 9u);
    EXPECT_TRUE(mesh->isShellBorder(0));
    EXPECT_FALSE(mesh->isShellBorder(4));
}

TEST_F(MeshSelection, ConversionsBetweenKinds)
{
    ZpMesh* mesh = grid(2);
    ZpEventCounter* counter = countEvents();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    EXPECT_FALSE(mesh->convertSelectionToEdges(false));  // edges are no source
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    EXPECT_TRUE(mesh->convertSelectionToFaces(false));
    EXPECT_EQ(selectedFaces(mesh).size(), 2u);
    EXPECT_TRUE(mesh->convertSelectionToVertices());
    EXPECT_EQ(mesh->getNumSelectedVertices(), 6u);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[4].selected = 1;
    EXPECT_FALSE(mesh->convertSelectionToFaces(true));
    mesh->vertices[4].selected = 1;
    EXPECT_TRUE(mesh->convertSelectionToFaces(false));
    EXPECT_EQ(selectedFaces(mesh).size(), 4u);
    EXPECT_TRUE(mesh->convertSelectionToEdges(true));
    EXPECT_EQ(mesh->getNumSelectedEdges(), 12u);
    EXPECT_EQ(counter->count(10), 6);
    EXPECT_TRUE(mesh->renderData.valid);
}

TEST_F(MeshSelection, MergingSelectedVerticesOneByOne)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}});
    mesh->vertices[1].selected = 1;
    ZpEventCounter* counter = countEvents();
    EXPECT_EQ(mesh->mergeSelectedVertices(), 0u);
    EXPECT_EQ(counter->count(0), 1);
    mesh->vertices[2].selected = 1;
    mesh->vertices[3].selected = 1;
    EXPECT_EQ(mesh->mergeSelectedVertices(), 3u);  // 1 welded into 2: that vertex's old index + 1
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->edges.size(), 2u);
    while (mesh->mergeSelectedVertices()) {
    }
    EXPECT_EQ(mesh->vertices.size(), 2u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshSelection, DeletingTheMiddleEdgeOfAStripDissolvesItsEnds)
{
    ZpMesh* mesh = strip();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    mesh->deleteEdges();
    // Both ends had two edges left: dissolved, their neighbours joined; one quad (0, 2, 5, 3) remains.
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->edges.size(), 4u);
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->faces[0].nv, 4);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

// Change detection looks only at the chunks written since the selection was last kept: flags set one by one,
// through a pass over a whole array, and records moved by deletions, checked against a look at every record.
TEST_F(MeshSelection, ChangeDetectionFollowsEveryWriteAcrossChunks)
{
    ZpMesh* mesh = grid(12);
    auto differs = [](const auto& records) {
        for (const auto& r : records.plain())
            if (r.selected != r.prevSelected)
                return true;
        return false;
    };
    auto expectAsScan = [&](int step) {
        EXPECT_EQ(mesh->vertexSelectionChanged(), differs(mesh->vertices)) << step;
        EXPECT_EQ(mesh->edgeSelectionChanged(), differs(mesh->edges)) << step;
        EXPECT_EQ(mesh->faceSelectionChanged(), differs(mesh->faces)) << step;
        EXPECT_EQ(mesh->texCoordSelectionChanged(), differs(mesh->texCoords)) << step;
        EXPECT_EQ(mesh->selectionChanged(), differs(mesh->vertices) || differs(mesh->edges) || differs(mesh->faces)
                                                || differs(mesh->texCoords))
            << step;
    };
    unsigned state = 12345u;
    auto next = [&](size_t n) {
        state = state * 1103515245u + 12345u;
        return size_t((state >> 8) % unsigned(n));
    };
    for (int step = 0; step < 400; ++step) {
        switch (next(7)) {
        case 0:
            mesh->initSelectionChange();
            EXPECT_FALSE(mesh->selectionChanged()) << step;
            break;
        case 1:
            mesh->vertices[next(mesh->vertices.size())].selected ^= 1;
            break;
        case 2:
            mesh->edges[next(mesh->edges.size())].selected ^= 1;
            break;
        case 3: {
            // A change and its undoing leave nothing changed.
            ZpMeshFace& face = mesh->faces[next(mesh->faces.size())];
            face.selected ^= 1;
            if (next(2))
                face.selected ^= 1;
            break;
        }
        case 4: {
            const int flag = int(next(2));
            for (ZpMeshEdge& e : mesh->edges)
                e.selected = flag;
            break;
        }
        case 5:
            // Removing a face moves the faces after it down.
            if (mesh->faces.size() > 20)
                mesh->deleteFace(int(next(mesh->faces.size())));
            break;
        default:
            mesh->faces[next(mesh->faces.size())].selected = 1;
            break;
        }
        expectAsScan(step);
    }
}

// The compact copy of the words whole-mesh passes read equals the records after random sequences of edits of
// every kind (flags, marks, positions, records added, removed and renumbered, whole arrays written, selection
// commands that write records and copy alike), undo and redo, with several edits between refreshes at times.
TEST_F(MeshSelection, TheCompactCopyEqualsTheRecordsAfterEditsUndoAndRedo)
{
    ZpMesh* mesh = grid(12);
    scene->resetSymmetryPlanes();
    auto* select = new ZpMeshSelect(QStringLiteral("select"), connection, mesh);
    mesh->addObjectFeature(select);
    auto expectCopyEqualsRecords = [&](int step) {
        const ZpMeshHotFields& hot = mesh->hotFields();
        // Read through the constant arrays: a writable access would mark every record as written.
        const ZpMesh* records = mesh;
        const auto sameFlags = [&](const auto& array, const ZpMeshHotFields::Flags& flags, const char* kind) {
            ASSERT_EQ(flags.selected.size(), array.size()) << kind << " step " << step;
            for (size_t i = 0; i < array.size(); ++i) {
                ASSERT_EQ(flags.selected[i], array[i].selected) << kind << " " << i << " step " << step;
                ASSERT_EQ(flags.kept[i], array[i].prevSelected) << kind << " " << i << " step " << step;
                ASSERT_EQ(flags.marks[i], array[i].mark) << kind << " " << i << " step " << step;
            }
        };
        sameFlags(records->vertices, hot.vertexFlags, "vertex");
        sameFlags(records->edges, hot.edgeFlags, "edge");
        sameFlags(records->faces, hot.faceFlags, "face");
        ASSERT_EQ(hot.positions.size(), records->vertices.size()) << step;
        for (size_t v = 0; v < records->vertices.size(); ++v)
            ASSERT_EQ(std::memcmp(&hot.positions[v], &records->vertices[v].position, sizeof(Vec3)), 0)
                << v << " step " << step;
        ASSERT_EQ(hot.edgeEnds.size(), 2 * records->edges.size()) << step;
        for (size_t e = 0; e < records->edges.size(); ++e) {
            ASSERT_EQ(hot.edgeEnds[2 * e], records->edges[e].v1) << e << " step " << step;
            ASSERT_EQ(hot.edgeEnds[2 * e + 1], records->edges[e].v2) << e << " step " << step;
        }
        ASSERT_EQ(hot.faceCorners.size(), records->faces.size()) << step;
        for (size_t f = 0; f < records->faces.size(); ++f) {
            const ZpMeshFace& face = records->faces[f];
            ASSERT_EQ(hot.faceCorners[f].nv, face.nv) << f << " step " << step;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(hot.faceCorners[f].v[k], face.corners()[k]) << f << " step " << step;
        }
    };
    // A face removed at the front moves every later face down, which stamps no chunk as written for readers that
    // follow records by content.
    expectCopyEqualsRecords(-2);
    mesh->deleteFace(0);
    expectCopyEqualsRecords(-1);
    std::mt19937 random(23);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    const char* const commands[] = {"select_symmetryAll", "select_addSymmetryEdges", "select_invertAll",
                                    "select_symmetryFaces", "select_deselectVertices", "select_grow"};
    for (int step = 0; step < 400; ++step) {
        const size_t kind = pick(13);
        if (kind == 11 && undoStack->canUndo()) {
            undoStack->undo();
        } else if (kind == 12 && undoStack->canRedo()) {
            undoStack->redo();
        } else if (kind == 10) {
            mesh->onButtonBroadCast(QString::fromLatin1(commands[pick(6)]));
        } else if (kind < 10) {
            const bool asStep = pick(2) == 0;
            if (asStep)
                mesh->createUndoSnapshot();
            const size_t v = pick(mesh->vertices.size());
            switch (kind) {
            case 0:
                for (int k = 0; k < 8; ++k) {
                    mesh->vertices[pick(mesh->vertices.size())].selected ^= 1;
                    mesh->edges[pick(mesh->edges.size())].selected ^= 1;
                    mesh->faces[pick(mesh->faces.size())].selected ^= 1;
                }
                break;
            case 1:
                // Marks and kept flags, through a reference taken afresh and marked as written afterwards.
                mesh->vertices[v].mark = int(pick(3));
                mesh->edges[pick(mesh->edges.size())].prevSelected ^= 1;
                mesh->unmarkFaces();
                break;
            case 2: {
                // A zero changing its sign is a change as well.
                Vec3& p = mesh->vertices[v].position;
                p = pick(2) ? Vec3(-0.0f, p.y, p.z) : p + Vec3(0.25f, 0.f, -0.5f);
                break;
            }
            case 3:
                mesh->addVertex(mesh->vertices[v].position + Vec3(0.3f, 0.3f, 0.f), Vec3(0, 0, 1), false);
                mesh->addEdge(int(v), int(mesh->numVertices) - 1, true, true);
                break;
            case 4:
                // Every later vertex, edge end and corner renumbered.
                if (mesh->vertices.size() > 40)
                    mesh->removeVertex(int(v), true);
                break;
            case 5:
                // The faces after it move down.
                if (mesh->faces.size() > 20)
                    mesh->deleteFace(int(pick(mesh->faces.size())));
                break;
            case 6:
                mesh->setEdgeQuiet(int(pick(mesh->edges.size())), int(pick(mesh->vertices.size())),
                                   int(pick(mesh->vertices.size())));
                break;
            case 7:
                // A whole array written through a writable pass.
                for (ZpMeshFace& f : mesh->faces)
                    f.selected = int(pick(2));
                break;
            case 8:
                if (mesh->vertices.size() > 40)
                    mesh->weldVertices(int(v), int(pick(mesh->vertices.size())), 1);
                break;
            default:
                mesh->faces[pick(mesh->faces.size())].v2 = int(pick(mesh->vertices.size()));
                mesh->updateFaces(false);
                break;
            }
            if (asStep)
                mesh->storeUndo(QStringLiteral("edit"));
        }
        // Some edits pile up before the copy is refreshed.
        if (pick(3) == 0)
            continue;
        expectCopyEqualsRecords(step);
        if (HasFatalFailure())
            return;
    }
    expectCopyEqualsRecords(400);
}
