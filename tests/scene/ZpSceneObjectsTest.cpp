// The scene's object registry and selection: ids (automatic, explicit, taken, exhausted), lookups and
// deletion with every pointer that named the object, the active reference and its groups, selection
// snapshots and their undo, the Control+Shift reference pick, framing.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpObjectCommands.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Records the scene events it receives.
class EventObject : public ZpObject
{
public:
    // The code alone is kept, so tests can count or search events but not look at any other data
    // an event carries.
    EventObject(const QString& name, ZpConnection* c) : ZpObject(name, c) {}
    void onEvent(ZpEvent event) override { codes.push_back(event.code); }
    std::vector<int> codes;
};

// Taken from the type's own limits because unsigned long has 32 bits on some platforms and 64 on
// others; the wrap cases below need the true upper end on each.
constexpr unsigned long kMaxId = std::numeric_limits<unsigned long>::max();

// Adds two helpers to the shared scene fixture: one registers a plain object, so id and selection
// rules can be tried without geometry, the other searches captured log lines.
class SceneObjectsTest : public ZpSceneTest
{
protected:
    // An id of 0 asks the scene for an automatic id; another value is a request that the scene may
    // remap when it is taken. Read the id from the returned object instead of assuming the
    // requested one.
    ZpObject* add(const QString& name, unsigned long id = 0)
    {
        auto* object = new ZpObject(name, connection);
        scene->addObject(object, id);
        return object;
    }
    // Matches a case-sensitive part of a line, so callers can leave out variable text such as ids
    // and names.
    static bool logHas(const QStringList& lines, const QString& text)
    {
        return !lines.filter(text).isEmpty();
    }
};

} // namespace

// An automatic id is the largest id present plus one, so it depends on what is in the scene now,
// not on how many objects were ever added.
TEST_F(SceneObjectsTest, AutomaticIdsCountUpFromOneAndFollowTheLargestPresent)
{
    ZpObject* a = add("a");
    ZpObject* b = add("b");
    ZpObject* c = add("c");
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(b->id, 2u);
    EXPECT_EQ(c->id, 3u);
    // With 3 gone the largest id left is 2, so the next object gets 3 again: ids can be reused
    // after a delete.
    scene->deleteObject(3);
    EXPECT_EQ(add("d")->id, 3u);
    // This leaves 2 and 3. The gap at 1 is not filled; the next id is 3 + 1 = 4.
    scene->deleteObject(1);
    EXPECT_EQ(add("e")->id, 4u);
}

TEST_F(SceneObjectsTest, ExplicitIdsAreKeptUnlessAnotherObjectHasThem)
{
    struct Case
    {
        // Added in this order. In a remapped case the requested id must come first, because the
        // check below expects the first object to be its holder.
        std::vector<unsigned long> present;
        unsigned long requested;
        unsigned long expected;
        bool remapped;
    };
    // A taken id is replaced as if an automatic one had been asked for: with 2 and 9 present, a
    // request for 2 gives 9 + 1 = 10. A free id is kept even when it leaves a gap, as 7 does after
    // 3.
    const Case cases[] = {
        {{}, 5, 5, false},
        {{5}, 5, 6, true},
        {{2, 9}, 2, 10, true},
        {{3}, 7, 7, false},
        // The largest id there is: automatic ids take the smallest free one instead of wrapping to 0.
        {{kMaxId}, 0, 1, false},
        {{1, 2, kMaxId}, 0, 3, false},
        {{kMaxId}, kMaxId, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "requested " << c.requested);
        std::vector<ZpObject*> earlier;
        for (unsigned long id : c.present)
            earlier.push_back(add("earlier", id));
        // Drops what the setup logged, so the "is in use" check sees only the lines of the add
        // under test.
        newLogLines();
        ZpObject* object = add("new", c.requested);
        EXPECT_EQ(object->id, c.expected);
        EXPECT_EQ(logHas(newLogLines(), "is in use"), c.remapped);
        // The earlier holder keeps its id; it is the newcomer that moves.
        if (c.remapped)
            EXPECT_EQ(scene->getObject(c.requested), earlier.front());
        EXPECT_EQ(scene->getObject(object->id), object);
        // A copy, because deleting an object takes it out of scene->objects, which would upset a
        // loop running over that list itself.
        const std::vector<ZpObject*> all = scene->objects;
        for (ZpObject* o : all)
            delete o;
        // Fatal on purpose: automatic ids follow from the objects present, so one left over would
        // falsify the next case's expected ids.
        ASSERT_TRUE(scene->objects.empty());
    }
}

// Neither a second automatic request nor an explicit 7 changes the id of an object that is already
// registered; it stays 1.
TEST_F(SceneObjectsTest, AddingAnObjectTwiceKeepsOneEntry)
{
    ZpObject* a = add("a");
    scene->addObject(a, 0);
    scene->addObject(a, 7);
    EXPECT_EQ(scene->objects.size(), 1u);
    EXPECT_EQ(a->id, 1u);
}

TEST_F(SceneObjectsTest, UnknownIdsAreReportedAndChangeNothing)
{
    add("a");
    newLogLines();
    EXPECT_EQ(scene->getObject(42), nullptr);
    EXPECT_TRUE(logHas(newLogLines(), "Warning: Can't find object with id 42"));
    // Deleting looks the id up first, so an unknown one logs the same warning as getObject,
    // followed by a second line from the deletion.
    scene->deleteObject(42);
    const QStringList lines = newLogLines();
    EXPECT_TRUE(logHas(lines, "Warning: Can't find object with id 42"));
    EXPECT_TRUE(logHas(lines, "Warning: Couldn't find object!"));
    EXPECT_EQ(scene->objects.size(), 1u);
}

TEST_F(SceneObjectsTest, DeletingAnObjectLeavesNoListOrPointerNamingIt)
{
    struct Case
    {
        const char* name;
        // Arranges the scene; returns the id to delete and every object that must be gone afterwards.
        std::function<unsigned long(std::vector<ZpObject*>&)> arrange;
    };
    // The lambdas only run inside the loop, each after the previous case has cleared the scene, so
    // every arrangement starts without the earlier objects.
    const Case cases[] = {
        {"selected central active reference",
         [&](std::vector<ZpObject*>& gone) {
             ZpReferenceMesh* r = addReference("Head");
             scene->selectObject(r);
             scene->setCentralObject(r);
             gone = {r};
             return r->id;
         }},
        {"mesh remembered as the selected mesh and central",
         [&](std::vector<ZpObject*>& gone) {
             ZpReferenceMesh* r = addReference("Head");
             ZpMesh* m = addMesh(r, "Retopo");
             scene->selectObject(m);
             EXPECT_EQ(scene->getSelectedMesh(), m);
             scene->setCentralObject(m);
             gone = {m};
             return m->id;
         }},
        {"reference whose mesh is the selected mesh and central",
         [&](std::vector<ZpObject*>& gone) {
             ZpReferenceMesh* r = addReference("Head");
             ZpMesh* m = addMesh(r, "Retopo");
             scene->selectObject(m);
             // Gets the mesh remembered in scene->selectedMesh by way of framing, where the case
             // before uses getSelectedMesh.
             scene->frameSelection();
             scene->setCentralObject(m);
             // Deleting a reference takes its meshes with it, so the pointers to the mesh must go
             // too although only the reference's id is passed on.
             gone = {r, m};
             return r->id;
         }},
        {"active reference while something else is selected",
         [&](std::vector<ZpObject*>& gone) {
             ZpReferenceMesh* r = addReference("Head");
             ZpObject* other = add("other");
             scene->setActiveReferenceMesh(r, true);
             // Moves the selection off the reference while it stays active, so clearing the active
             // pointer cannot depend on the deleted object being selected.
             scene->selectObject(other);
             gone = {r};
             return r->id;
         }},
        {"active camera",
         [&](std::vector<ZpObject*>& gone) {
             scene->initCameras();
             gone = {scene->activeCamera};
             return scene->activeCamera->id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ZpObject*> gone;
        const unsigned long id = c.arrange(gone);
        scene->deleteObject(id);
        // These pointers may name freed objects by now. They are compared as addresses and must
        // not be dereferenced here.
        for (ZpObject* object : gone) {
            EXPECT_EQ(std::count(scene->objects.begin(), scene->objects.end(), object), 0);
            for (ZpReferenceMesh* r : scene->referenceMeshes)
                EXPECT_NE(static_cast<ZpObject*>(r), object);
            for (ZpCamera* camera : scene->cameras)
                EXPECT_NE(static_cast<ZpObject*>(camera), object);
            EXPECT_NE(scene->selectedObject, object);
            EXPECT_NE(scene->centralObject, object);
            EXPECT_NE(static_cast<ZpObject*>(scene->selectedMesh), object);
            EXPECT_NE(static_cast<ZpObject*>(scene->activeReferenceMesh), object);
            EXPECT_NE(static_cast<ZpObject*>(scene->activeCamera), object);
        }
        // Whatever blocks a deletion sets must be lifted when it returns; one left on would fail
        // this check.
        EXPECT_FALSE(interface->viewsBlocked || interface->refreshBlocked || interface->eventsBlocked);
        scene->clear();
    }
}

// Deletes the mesh directly instead of through deleteObject, so its destruction alone has to
// unregister it and reset the scene's pointers.
TEST_F(SceneObjectsTest, AnObjectDestroyedByItsOwnerLeavesNothingBehind)
{
    ZpReferenceMesh* r = addReference("Head");
    ZpMesh* m = addMesh(r, "Retopo");
    scene->selectObject(m);
    // Called for its effect, not its result: it makes the scene remember the mesh, giving the
    // selectedMesh check below something to detect.
    scene->getSelectedMesh();
    scene->setCentralObject(m);
    delete m;
    EXPECT_EQ(std::count(scene->objects.begin(), scene->objects.end(), static_cast<ZpObject*>(m)), 0);
    EXPECT_EQ(scene->selectedObject, nullptr);
    EXPECT_EQ(scene->selectedMesh, nullptr);
    EXPECT_EQ(scene->centralObject, nullptr);
    // The reference's own list may still hold the destroyed mesh; emptying it keeps the teardown
    // of the reference from reaching it.
    r->meshes.clear();
}

// The selection passes to the parent reference instead of becoming empty, and the interface
// context follows it.
TEST_F(SceneObjectsTest, DeletingTheSelectedMeshSelectsItsReference)
{
    ZpReferenceMesh* r = addReference("Head");
    ZpMesh* m = addMesh(r, "Retopo");
    scene->selectObject(m);
    scene->deleteObject(m->id);
    EXPECT_EQ(scene->selectedObject, r);
    EXPECT_TRUE(r->selected);
    EXPECT_TRUE(r->meshes.empty());
    EXPECT_EQ(interface->getContext(), "referencemesh");
}

TEST_F(SceneObjectsTest, OnlySelectingAReferenceChangesTheActiveReference)
{
    scene->initCameras();
    ZpReferenceMesh* a = addReference("A");
    ZpReferenceMesh* b = addReference("B");
    ZpMesh* mesh = addMesh(a, "Retopo");
    scene->selectObject(a);
    EXPECT_EQ(scene->activeReferenceMesh, a);
    scene->selectObject(mesh);
    EXPECT_EQ(scene->activeReferenceMesh, a);
    scene->selectObject(scene->cameras.front());
    EXPECT_EQ(scene->activeReferenceMesh, a);
    scene->selectObject(b);
    EXPECT_EQ(scene->activeReferenceMesh, b);
    EXPECT_FALSE(a->active);
    EXPECT_TRUE(b->active);
    // Exactly one selected flag, on the selected object.
    for (ZpObject* o : scene->objects)
        EXPECT_EQ(o->selected, o == b) << o->name.toStdString();
}

TEST_F(SceneObjectsTest, SelectionStepsUndoByIdAndSurviveADeleteAndRecreate)
{
    ZpObject* a = add("a");
    ZpObject* b = add("b");
    scene->selectObject(a);
    // No direct select call is needed: storing the command also runs it, which selects b. Its undo
    // has to bring back a, the selection from before.
    interface->storeUndo(new ZpObjectSelectUndoCommand("Select b", ZpObjectSelectionData(b), connection));
    EXPECT_EQ(scene->selectedObject, b);
    undoStack->undo();
    EXPECT_EQ(scene->selectedObject, a);

    const unsigned long idB = b->id;
    // The command is in its undone state here. Deleting must not push a step of its own, since a
    // push onto a QUndoStack discards the steps waiting for redo.
    scene->deleteObject(idB);
    // A different object under the old id. The redo must find this one, which it can only do if
    // the step holds an id and not a pointer.
    ZpObject* again = add("b again", idB);
    undoStack->redo();
    EXPECT_EQ(scene->selectedObject, again);

    // A snapshot of an object that is gone changes nothing.
    ZpObjectSelectionData missing;
    missing.objectId = 99;
    scene->selectObject(&missing);
    EXPECT_EQ(scene->selectedObject, again);
}

TEST_F(SceneObjectsTest, GroupSelectionMarksOnlyThatGroupAndAlwaysAnnouncesIt)
{
    struct Case
    {
        unsigned int group;
        bool highlight;
        int selectedGroup; // -1: none
    };
    // Named groups start at index 1, so "ear" is 1 and "nose" is 2. Group 0 stands for the whole
    // reference: no highlight and no mark. Index 9 is past the end: highlighting goes on, but no
    // group is marked.
    const Case cases[] = {{0, false, -1}, {2, true, 2}, {1, true, 1}, {9, true, -1}};
    ZpReferenceMesh* other = addReference("Other", {"arm"});
    ZpReferenceMesh* head = addReference("Head", {"ear", "nose"});
    auto* listener = new EventObject("listener", connection);
    scene->addObject(listener, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Marked afresh for each case, so each selection has to clear the other reference's
        // highlight and group again.
        other->highlightSelectedGroups = true;
        other->groups[1]->selected = true;
        listener->codes.clear();
        scene->selectReferenceMeshGroup(head, c.group);
        EXPECT_EQ(head->highlightSelectedGroups, c.highlight);
        for (size_t g = 0; g < head->groups.size(); ++g)
            EXPECT_EQ(head->groups[g]->selected, int(g) == c.selectedGroup) << g;
        EXPECT_FALSE(other->highlightSelectedGroups);
        EXPECT_FALSE(other->groups[1]->selected);
        // Exactly one event per call, also for group 0 and for the index that matches no group.
        EXPECT_EQ(std::count(listener->codes.begin(), listener->codes.end(), ZpEventSelectionChanged), 1);
    }
}

TEST_F(SceneObjectsTest, ReferencePickSelectsTheHitReferenceAsAnUndoStep)
{
    // Added first so that "Head" lands at index 1 of the reference list, the index the hand-filled
    // cursor hit names.
    addReference("Other");
    ZpReferenceMesh* head = addReference("Head", {"ear"});
    scene->cursorHit.referenceIndex = 1;
    scene->cursorHit.group = 1;

    // No hit: nothing.
    scene->cursorHitValid = false;
    scene->pickReference();
    EXPECT_EQ(undoStack->count(), 0);

    // The edit tool has taken the press: one pick is skipped.
    scene->cursorHitValid = true;
    // The flag works once: the next pick uses it up and clears it, so the pick after that goes
    // through with the same hit.
    scene->setSkipPickReference(true);
    newLogLines();
    scene->pickReference();
    EXPECT_EQ(undoStack->count(), 0);
    EXPECT_TRUE(logHas(newLogLines(), "Skip pick reference"));
    EXPECT_FALSE(scene->skipPickReference);

    scene->pickReference();
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->text(0), "Pick Select Reference (Head)");
    EXPECT_EQ(scene->selectedObject, head);
    EXPECT_EQ(scene->activeReferenceMesh, head);
    // Without Alt the whole reference is picked: its world group.
    EXPECT_FALSE(head->highlightSelectedGroups);

    // A hit that names a reference no longer in the list picks nothing.
    scene->cursorHit.referenceIndex = 5;
    scene->pickReference();
    EXPECT_EQ(undoStack->count(), 1);
}

// F: the point under the cursor first, else the selection's centre, else everything; a point is framed at a
// third of the whole view's distance, or nearer when the eye is nearer already.
TEST_F(SceneObjectsTest, FramingTakesTheCursorThenTheSelectionThenEverything)
{
    struct Case
    {
        const char* name;
        bool selectMesh;
        bool selectVertex;
        bool cursorHit;
        // The log line tells which of the three framings was chosen; the expected pivot and zoom
        // below are derived from it.
        const char* line;
    };
    const Case cases[] = {
        {"mesh without selected elements, no hit", true, false, false, "Frame all"},
        {"mesh without selected elements, hit", true, false, true, "Frame mouse position"},
        {"selected vertex, hit", true, true, true, "Frame mouse position"},
        {"selected vertex, no hit", true, true, false, "Frame selection center"},
        {"nothing selected, hit", false, false, true, "Frame mouse position"},
        {"nothing selected, no hit", false, false, false, "Frame all"},
    };
    scene->initCameras();
    ZpReferenceMesh* r = addReference("Head");
    ZpMesh* mesh = addMesh(r, "Retopo");
    const Vec3 vertex(-0.5f, 0.1f, 0.2f);
    mesh->addVertex(vertex, Vec3(0, 0, 1), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh->vertices[0].selected = c.selectVertex ? 1 : 0;
        scene->selectObject(c.selectMesh ? static_cast<ZpObject*>(mesh) : nullptr);
        scene->cursorHitValid = c.cursorHit;
        scene->cursorHitPosition = Vec3(0.5f, 0.25f, -1.0f);
        ZpCamera* camera = scene->activeCamera;
        // A pivot and a far zoom that no case expects, so a framing that left the camera alone
        // would fail. The distance also has to be larger than a third of the whole view's, or the
        // eye would count as nearer already.
        camera->setPivot(Vec3(9, 9, 9));
        camera->setZoom(-50.f);
        newLogLines();
        scene->frameSelection();
        EXPECT_TRUE(logHas(newLogLines(), c.line));
        const bool all = QString(c.line) == "Frame all";
        EXPECT_EQ(scene->pivotAtCentralObject, all);
        // The cursor hit is tested before the vertex because it wins when both are there, as in
        // the third case.
        EXPECT_EQ(camera->getPivot(), all ? Vec3() : c.cursorHit ? scene->cursorHitPosition : vertex);
        EXPECT_FLOAT_EQ(camera->getZoom(), all ? camera->frameAllZoom(scene->centralObject)
                                               : camera->frameAllZoom(scene->centralObject) / 3.f);
        // Framing with nothing selected must also forget the mesh remembered from the earlier
        // cases.
        EXPECT_EQ(scene->selectedMesh, c.selectMesh ? mesh : nullptr);
    }
    // From nearer than that, F keeps the distance to the point.
    scene->cursorHitValid = true;
    scene->frameSelection();
    // Zoom is negative, with values closer to 0 being nearer. If the whole view sat at -6, framing
    // the point gives -2, near becomes 1 and the zoom is set to -1; framing again must leave -1
    // and not move back to -2.
    const float near = -scene->activeCamera->getZoom() / 2.f;
    scene->activeCamera->setZoom(-near);
    scene->frameSelection();
    EXPECT_NEAR(scene->activeCamera->getZoom(), -near, 1e-5f);
}

TEST_F(SceneObjectsTest, CenteringNeedsAnActiveReference)
{
    scene->initCameras();
    ZpObject* thing = add("thing");
    scene->setCentralObject(thing);
    // No reference is active yet, so this must leave the central object as it was.
    scene->centerSelection();
    EXPECT_EQ(scene->centralObject, thing);
    ZpReferenceMesh* r = addReference("Head");
    // Selecting the reference also makes it active, which is what lets the next call centre it.
    scene->selectObject(r);
    scene->centerSelection();
    EXPECT_EQ(scene->centralObject, r);
    EXPECT_TRUE(r->central);
    // The flag moves along with the scene's pointer: the former central object has to lose it.
    EXPECT_FALSE(thing->central);
}
