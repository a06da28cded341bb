// Isolate and show-all as undo steps: what each shows and hides, the central object, and undo returning
// every reference, group and mesh flag to what it was.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpShowAllUndoCommand.h"
#include "scene/ZpVisibilityUndoCommands.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Runs isolate and show-all commands through the undo stack and compares the visibility of two
// references, their groups and their meshes before and after. The fixture builds a partly hidden
// scene, because undo must bring back that mixture and not simply show everything. Its flags()
// method turns the state into a short string, so one comparison covers the whole scene. Commands
// name their targets by id, which is why a step can outlive the object it was made for.
class VisibilityUndoTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        a = addReference("a", {"g1", "g2", "g3"});
        b = addReference("b", {"h1"});
        meshA0 = addMesh(a, "a0");
        meshA2 = addMesh(a, "a2");
        // Ties this mesh to groups[2]; meshA0 keeps its default and belongs to groups[0].
        meshA2->groupIndex = 2;
        meshB = addMesh(b, "b0");
        // A mixed state to come back to.
        a->groups[1]->visible = false;
        meshB->visible = false;
        scene->setCentralObject(b);
    }
    // One letter per flag: references with their groups, then their meshes.
    QString flags() const
    {
        QString s;
        for (ZpReferenceMesh* r : {a, b}) {
            s += r->visible ? 'R' : 'r';
            for (ZpReferenceMeshGroup* g : r->groups)
                s += g->visible ? 'G' : 'g';
            for (ZpMesh* m : r->meshes)
                s += m->visible ? 'M' : 'm';
            s += ' ';
        }
        return s.trimmed();
    }

    ZpReferenceMesh* a = nullptr;
    ZpReferenceMesh* b = nullptr;
    ZpMesh* meshA0 = nullptr;
    ZpMesh* meshA2 = nullptr;
    ZpMesh* meshB = nullptr;
};

} // namespace

TEST_F(VisibilityUndoTest, IsolatingAGroupShowsItAndItsMeshesOnlyAndUndoRestoresEverything)
{
    const QString before = flags();
    // Reference a has four group letters for three names: groups[0] comes in addition, so "g1" is
    // groups[1], the hidden one.
    ASSERT_EQ(before, "RGgGGMM RGGm");
    // The 2 is an index into a->groups. Only that group and meshA2, which belongs to it, stay
    // visible.
    interface->storeUndo(new ZpIsolateUndoCommand("Isolate Reference", a->id, 2, connection));
    EXPECT_EQ(flags(), "RggGgmM rggm");
    EXPECT_EQ(scene->centralObject, a);
    undoStack->undo();
    EXPECT_EQ(flags(), before);
    EXPECT_EQ(scene->centralObject, b);
    undoStack->redo();
    EXPECT_EQ(flags(), "RggGgmM rggm");
}

TEST_F(VisibilityUndoTest, IsolatingAWholeReferenceShowsAllOfIt)
{
    // Index 0 means the whole reference here, not groups[0] alone.
    interface->storeUndo(new ZpIsolateUndoCommand("Isolate Reference", a->id, 0, connection));
    EXPECT_EQ(flags(), "RGGGGMM rggm");
}

TEST_F(VisibilityUndoTest, IsolatingAMeshShowsItItsReferenceAndItsGroupAndKeepsTheCentralObject)
{
    // The command gets a mesh id this time, and the group shown is the mesh's own, 2, although 0
    // is passed.
    interface->storeUndo(new ZpIsolateUndoCommand("Isolate Mesh", meshA2->id, 0, connection));
    EXPECT_EQ(flags(), "RggGgmM rggm");
    EXPECT_EQ(scene->centralObject, b);
    undoStack->undo();
    EXPECT_EQ(flags(), "RGgGGMM RGGm");
}

TEST_F(VisibilityUndoTest, ShowAllAfterAnIsolateShowsEverythingAndUndoesBackToTheIsolation)
{
    interface->storeUndo(new ZpIsolateUndoCommand("Isolate Mesh", meshA0->id, 0, connection));
    const QString isolated = flags();
    EXPECT_EQ(isolated, "RGgggMm rggm");
    interface->storeUndo(new ZpShowAllUndoCommand("Show All", connection));
    EXPECT_EQ(flags(), "RGGGGMM RGGM");
    undoStack->undo();
    EXPECT_EQ(flags(), isolated);
}

TEST_F(VisibilityUndoTest, AStepWhoseTargetIsGoneChangesNothing)
{
    interface->storeUndo(new ZpIsolateUndoCommand("Isolate Mesh", meshA0->id, 0, connection));
    // Undone before the mesh is deleted, so that the redo is the step that looks for an id no
    // longer there.
    undoStack->undo();
    scene->deleteObject(meshA0->id);
    meshA0 = nullptr;
    const QString restored = flags();
    // Empties the log so that the message found below comes from the redo.
    newLogLines();
    undoStack->redo();
    EXPECT_EQ(flags(), restored);
    EXPECT_TRUE(newLogLines().join("\n").contains("Failed update object pointer!"));
}

TEST_F(VisibilityUndoTest, TheIsolateButtonsStoreTheirSteps)
{
    for (ZpReferenceMeshGroup* group : a->groups)
        group->selected = false;
    // No mesh belongs to groups[3], so both meshes of a end up hidden.
    a->groups[3]->selected = true;
    a->onButton("isolate");
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->text(0), "Isolate Reference");
    EXPECT_EQ(flags(), "RgggGmm rggm");
    meshA2->onButton("isolate");
    ASSERT_EQ(undoStack->count(), 2);
    EXPECT_EQ(undoStack->text(1), "Isolate Mesh");
    EXPECT_EQ(flags(), "RggGgmM rggm");
}
