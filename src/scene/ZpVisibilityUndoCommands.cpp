// Isolating as an undo step over the visible flags of references, groups and meshes.
#include "scene/ZpVisibilityUndoCommands.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

namespace {

// The object of that id, without the registry's warning for a missing one.
ZpObject* findObject(ZpScene* scene, unsigned long id)
{
    // Id 0 counts as no object, so an unset central or parent id finds nothing.
    if (!scene || id == 0)
        return nullptr;
    for (ZpObject* object : scene->objects)
        if (object->id == id)
            return object;
    return nullptr;
}

void setReferenceVisible(ZpReferenceMesh* reference, bool visible)
{
    // Overwrites the group and mesh flags outright, so what was hidden inside a reference before
    // can only come back from a snapshot.
    reference->visible = visible;
    for (ZpReferenceMeshGroup* group : reference->groups)
        group->visible = visible;
    for (ZpMesh* mesh : reference->meshes)
        mesh->visible = visible;
}

} // namespace

std::vector<ZpReferenceVisibility> takeVisibilitySnapshot(ZpScene* scene)
{
    std::vector<ZpReferenceVisibility> snapshot;
    if (!scene)
        return snapshot;
    snapshot.reserve(scene->referenceMeshes.size());
    for (const ZpReferenceMesh* reference : scene->referenceMeshes) {
        ZpReferenceVisibility record;
        record.referenceId = reference->id;
        record.visible = reference->visible;
        // Flags are stored by position, not by id, so a restore matches them up only while groups
        // and meshes keep their order.
        for (const ZpReferenceMeshGroup* group : reference->groups)
            record.groups.push_back(group->visible);
        for (const ZpMesh* mesh : reference->meshes)
            record.meshes.push_back(mesh->visible);
        snapshot.push_back(std::move(record));
    }
    return snapshot;
}

void restoreVisibilitySnapshot(ZpScene* scene, const std::vector<ZpReferenceVisibility>& snapshot)
{
    for (const ZpReferenceVisibility& record : snapshot) {
        ZpObject* object = findObject(scene, record.referenceId);
        // The class name is checked before the static cast, since the id may by now be gone or
        // belong to another kind of object.
        if (!object || object->className != QLatin1String("ZpReferenceMesh"))
            continue;
        auto* reference = static_cast<ZpReferenceMesh*>(object);
        reference->visible = record.visible;
        // The shorter list sets the end: with 3 recorded flags and 5 groups now, groups 3 and 4
        // keep their present state.
        for (size_t g = 0; g < record.groups.size() && g < reference->groups.size(); ++g)
            reference->groups[g]->visible = record.groups[g];
        for (size_t m = 0; m < record.meshes.size() && m < reference->meshes.size(); ++m)
            reference->meshes[m]->visible = record.meshes[m];
    }
}

// --- isolate ----------------------------------------------------------------------------------------------

ZpIsolateUndoCommand::ZpIsolateUndoCommand(const QString& t, unsigned long id, uint8_t group, ZpConnection* c)
    : ZpObjectUndoCommand(t, id, c), groupIndex(group)
{
    targetIsReference = object && object->className == QLatin1String("ZpReferenceMesh");
    if (scene && scene->centralObject)
        centralId = scene->centralObject->id;
    // Taken once, before the first redo changes anything; a repeated redo leaves it alone, so each
    // undo returns to the same state.
    snapshot = takeVisibilitySnapshot(scene);
}

void ZpIsolateUndoCommand::redo()
{
    ZpUndoCommand::redo();
    if (!scene || !updateObjectPointer())
        return;
    if (!targetIsReference) {
        if (object->className != QLatin1String("ZpMesh"))
            return;
        auto* mesh = static_cast<ZpMesh*>(object);
        // Everything goes dark first, the mesh's own parent included; the steps below light only
        // the path down to the mesh.
        for (ZpReferenceMesh* reference : scene->referenceMeshes)
            setReferenceVisible(reference, false);
        ZpObject* parent = findObject(scene, mesh->parentReferenceMeshId);
        if (parent && parent->className == QLatin1String("ZpReferenceMesh")) {
            auto* reference = static_cast<ZpReferenceMesh*>(parent);
            reference->visible = true;
            // A group index beyond the list leaves the groups hidden instead of reading past the
            // end.
            if (mesh->groupIndex < reference->groups.size())
                reference->groups[mesh->groupIndex]->visible = true;
        }
        // Set last, because a mesh listed in one of the references was hidden by the loop above.
        mesh->visible = true;
        return;
    }
    auto* target = static_cast<ZpReferenceMesh*>(object);
    // Comes before the flags are written, so the flags set below are the ones that stay.
    scene->setCentralObject(target);
    for (ZpReferenceMesh* reference : scene->referenceMeshes)
        if (reference != target)
            setReferenceVisible(reference, false);
    target->visible = true;
    // With groupIndex 2 just the groups of index 2 and the meshes assigned to 2 show; 0 shows the
    // whole reference.
    for (ZpReferenceMeshGroup* group : target->groups)
        group->visible = groupIndex == 0 || group->index == groupIndex;
    for (ZpMesh* mesh : target->meshes)
        mesh->visible = groupIndex == 0 || mesh->groupIndex == groupIndex;
}

void ZpIsolateUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!scene || !updateObjectPointer())
        return;
    // Back to the central object of before, or to none when there was none.
    ZpObject* central = findObject(scene, centralId);
    // A central object that existed then but is gone now leaves the current one in place.
    if (central || centralId == 0)
        scene->setCentralObject(central);
    restoreVisibilitySnapshot(scene, snapshot);
}
