// Whole-mesh undo steps: arrays restored exactly both ways, the log lines, the backup request from the
// second step after a save, blocked recording, a mesh gone or re-created under its id.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QFile>
#include <QUndoStack>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Each test edits a mesh from the base fixture in a fixed order: createUndoSnapshot, the edit,
// storeUndo. The snapshot has to come first because it fixes the state that undo goes back to;
// storeUndo then puts the step on undoStack under its text. The tests drive the stack and compare
// whole arrays, the log or the backup file.
class MeshUndo : public ZpMeshTest
{
protected:
    // Looks for the text anywhere in a line, so whatever else the line holds does not matter. An
    // empty list gives false.
    static bool has(const QStringList& lines, const QString& text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
    // One click of a drawing tool: a vertex joined to vertices 4 and 2 (on the strip's fixtures, closing a
    // quad beside the first one).
    void click(ZpMesh* mesh, const QString& text)
    {
        mesh->createUndoSnapshot();
        mesh->addVertex(Vec3(2, 1, 0), Vec3(0, 0, 1), false);
        // The new vertex is the last one, so its index is the count less one: 5 on a mesh that had
        // five vertices.
        const int v = int(mesh->numVertices) - 1;
        mesh->addEdge(v, 4, true, false);
        // Only this closing edge passes true as its last argument; the mesh has one more face once
        // it is in.
        mesh->addEdge(v, 2, true, true);
        mesh->storeUndo(text);
    }
};

} // namespace

TEST_F(MeshUndo, UndoAndRedoRestoreTheArraysExactly)
{
    // Four of the edges close one quad, 0-1-4-3, and 1-2 is left open. The click then adds vertex
    // 5 at (2, 1, 0), and its two edges close the second quad, 1-2-5-4.
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1}, {1, 2}, {3, 4}, {0, 3}, {1, 4}});
    // The selection mark and the scratch word are set before v0 is copied, so v0 carries them
    // along with the positions.
    mesh->vertices[0].selected = 1;
    mesh->vertices[1].scratchWords[3] = 9;
    const auto v0 = mesh->vertices;
    const auto e0 = mesh->edges;
    const auto f0 = mesh->faces;
    click(mesh, "Add Quad");
    ASSERT_EQ(mesh->faces.size(), 2u);
    ASSERT_EQ(undoStack->count(), 1);
    const auto v1 = mesh->vertices;
    const auto e1 = mesh->edges;
    const auto f1 = mesh->faces;
    EXPECT_TRUE(mesh->renderData.valid);
    const QStringList pushed = newLogLines();
    // QUndoStack::push calls redo at once, so this shows that the first redo, the one made by the
    // push, logs no "Redo" line.
    EXPECT_FALSE(has(pushed, "Redo"));

    undoStack->undo();
    EXPECT_EQ(mesh->vertices, v0);
    EXPECT_EQ(mesh->edges, e0);
    EXPECT_EQ(mesh->faces, f0);
    EXPECT_EQ(mesh->numVertices, 5u);
    EXPECT_EQ(mesh->numFaces, 1u);
    undoStack->redo();
    EXPECT_EQ(mesh->vertices, v1);
    EXPECT_EQ(mesh->edges, e1);
    EXPECT_EQ(mesh->faces, f1);
    EXPECT_EQ(mesh->numVertices, 6u);
    // Six vertices with three floats each make 18, so the render data was rebuilt for the redone
    // mesh as well.
    EXPECT_EQ(mesh->renderData.positions.size(), 18u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
    // The face finder still works on the restored arrays.
    mesh->addVertex(Vec3(3, 0, 0), false);
    mesh->addVertex(Vec3(3, 1, 0), false);
    // Vertices 6 and 7 were just added. Edges 2-6, 6-7 and 7-5 close a quad only together with
    // edge 5-2, which the redo brought back.
    mesh->addEdge(2, 6, true, false);
    mesh->addEdge(6, 7, true, false);
    mesh->addEdge(7, 5, true, true);
    EXPECT_EQ(mesh->faces.size(), 3u);
}

TEST_F(MeshUndo, LogLinesNameTheStep)
{
    ZpMesh* mesh = strip();
    click(mesh, "Draw");
    // Reads away the lines of the push, so the next read holds only what the undo wrote.
    newLogLines();
    undoStack->undo();
    QStringList lines = newLogLines();
    EXPECT_TRUE(has(lines, "Undo") && has(lines, "Draw"));
    undoStack->redo();
    lines = newLogLines();
    EXPECT_TRUE(has(lines, "Redo") && has(lines, "Draw"));
}

TEST_F(MeshUndo, TwoStepsAfterOneSnapshotShareTheBeforeState)
{
    ZpMesh* mesh = strip();
    const auto original = mesh->vertices;
    mesh->createUndoSnapshot();
    mesh->addVertex(Vec3(5, 5, 0), false);
    mesh->storeUndo("one");
    mesh->addVertex(Vec3(6, 5, 0), false);
    mesh->storeUndo("two");
    // Both steps start from the one snapshot, so undoing "two" alone also takes out the vertex
    // that belongs to "one".
    undoStack->undo();
    EXPECT_EQ(mesh->vertices, original);
}

TEST_F(MeshUndo, BackupIsWrittenFromTheSecondStepAfterASave)
{
    ZpMesh* mesh = strip();
    const QString file = folder->filePath("scene.zps");
    scene->fileName = file;
    scene->untitled = false;
    // The first step finds this flag set and clears it without a backup. The second finds it
    // already clear, and then the backup file appears.
    scene->saved = true;
    const QString backup = ZpScene::backupFilePath(file);
    click(mesh, "first");
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_FALSE(scene->saved);
    mesh->createUndoSnapshot();
    mesh->vertices[0].selected = 1;
    mesh->storeUndo("second");
    EXPECT_TRUE(QFile::exists(backup));
    // Undo never asks for a backup.
    QFile::remove(backup);
    undoStack->undo();
    EXPECT_FALSE(QFile::exists(backup));
    // The scene is still unsaved here, so the redo writes the backup again.
    undoStack->redo();
    EXPECT_TRUE(QFile::exists(backup));
}

TEST_F(MeshUndo, BlockedRecordingLeavesNoStepAndKeepsTheEdit)
{
    ZpMesh* mesh = strip();
    interface->blockUndo(true);
    click(mesh, "blocked");
    interface->blockUndo(false);
    EXPECT_EQ(undoStack->count(), 0);
    // The strip's six vertices and the one from the click: blocking drops the step but not the
    // edit.
    EXPECT_EQ(mesh->vertices.size(), 7u);
}

TEST_F(MeshUndo, AStepReachesAMeshRecreatedUnderItsIdAndNothingWhenItIsGone)
{
    ZpMesh* mesh = strip();
    // Copied now because the old mesh must not be touched once deleteObject has run.
    const unsigned long id = mesh->id;
    click(mesh, "edit");
    const auto edited = mesh->vertices;
    // The mesh goes without a step of its own; another is made under the same id.
    scene->deleteObject(id);
    newLogLines();
    undoStack->undo();
    EXPECT_TRUE(has(newLogLines(), "Failed update object pointer!"));
    // With no mesh under the id this changes no arrays, but it moves the stack past the step
    // again, so the next undo runs the same step.
    undoStack->redo();
    auto* again = new ZpMesh("again", reference, 0, connection);
    reference->meshes.push_back(again);
    scene->addObject(again, id);
    ASSERT_EQ(again->id, id);
    undoStack->undo();
    // Six is the strip's count before the click, now given to a mesh that the step never recorded.
    EXPECT_EQ(again->vertices.size(), 6u);
    undoStack->redo();
    EXPECT_EQ(again->vertices, edited);
}

TEST_F(MeshUndo, ACommandForAnUnknownIdHoldsNothing)
{
    // The command is not pushed on a stack, so no redo runs first and undo is called directly on a
    // command without a mesh.
    ZpMeshUndoCommand command("nothing", 987654, connection);
    EXPECT_EQ(command.mesh, nullptr);
    EXPECT_TRUE(command.after.vertices.empty() && command.before.vertices.empty());
    newLogLines();
    command.undo();
    EXPECT_TRUE(has(newLogLines(), "Failed update object pointer!"));
}
