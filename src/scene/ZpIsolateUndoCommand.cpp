// Isolating a reference mesh, one of its groups or a retopology mesh as one undo step.
#include "scene/ZpIsolateUndoCommand.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

namespace {

// A reference, its groups and its meshes each carry a flag of their own, so hiding one means
// writing all three levels. The pointers in both lists are used without a null test.
void setReferenceVisibility(ZpReferenceMesh* reference, bool visible)
{
    reference->visible = visible;
    for (ZpReferenceMeshGroup* g : reference->groups)
        g->visible = visible;
    for (ZpMesh* mesh : reference->meshes)
        mesh->visible = visible;
}

} // namespace

// The snapshot is taken here, before the push runs redo, so that `kept` describes the scene as it
// was before anything was hidden.
ZpIsolateUndoCommand::ZpIsolateUndoCommand(const QString& t, unsigned long id, uint8_t g, ZpConnection* c)
    : ZpObjectUndoCommand(t, id, c), group(g)
{
    // Isolating re-applies a state, so the push's redo does the work.
    skipRedo = false;
    if (!scene)
        return;
    // Decided once from the class name; redo relies on it to choose the type it casts the object
    // to.
    if (ZpObject* target = scene->getObject(id))
        targetIsReference = target->className == QLatin1String("ZpReferenceMesh");
    // Zero can stand for "no central object" because scene ids are never 0.
    centralId = scene->centralObject ? scene->centralObject->id : 0;
    for (ZpReferenceMesh* reference : scene->referenceMeshes) {
        ReferenceVisibility v;
        v.referenceId = reference->id;
        v.visible = reference->visible;
        // Flags are stored by position, without ids: entry 2 belongs to the group at index 2, and
        // undo matches them the same way.
        for (const ZpReferenceMeshGroup* rg : reference->groups)
            v.groups.push_back(rg->visible);
        for (const ZpMesh* mesh : reference->meshes)
            v.meshes.push_back(mesh->visible);
        kept.push_back(std::move(v));
    }
}

void ZpIsolateUndoCommand::redo()
{
    ZpObjectUndoCommand::redo();
    if (!updateObjectPointer() || !scene)
        return;
    if (!targetIsReference) {
        auto* mesh = static_cast<ZpMesh*>(object);
        // Hiding comes first because it also clears the parent reference and the mesh itself,
        // which are then shown again one by one. The mesh's siblings stay hidden.
        for (ZpReferenceMesh* reference : scene->referenceMeshes)
            setReferenceVisibility(reference, false);
        ZpObject* parent = scene->getObject(mesh->parentReferenceMeshId);
        if (parent && parent->className == QLatin1String("ZpReferenceMesh")) {
            auto* reference = static_cast<ZpReferenceMesh*>(parent);
            reference->visible = true;
            // A group index past the end shows no group: with 3 groups, index 3 is skipped.
            if (mesh->groupIndex < reference->groups.size())
                reference->groups[mesh->groupIndex]->visible = true;
        }
        mesh->visible = true;
        return;
    }
    auto* target = static_cast<ZpReferenceMesh*>(object);
    scene->setCentralObject(target);
    for (ZpReferenceMesh* reference : scene->referenceMeshes)
        if (reference != target)
            setReferenceVisibility(reference, false);
    target->visible = true;
    // With `group` 2 and four groups the flags become false, false, true, false; with 0 all four
    // become true.
    for (size_t g = 0; g < target->groups.size(); ++g)
        target->groups[g]->visible = group == 0 || g == group;
    for (ZpMesh* mesh : target->meshes)
        mesh->visible = group == 0 || mesh->groupIndex == group;
}

void ZpIsolateUndoCommand::undo()
{
    ZpObjectUndoCommand::undo();
    if (!updateObjectPointer() || !scene)
        return;
    if (centralId != 0) {
        if (ZpObject* central = scene->getObject(centralId))
            scene->setCentralObject(central);
    }
    for (const ReferenceVisibility& v : kept) {
        ZpObject* found = scene->getObject(v.referenceId);
        // The class is checked again before the cast, since only the id was kept.
        if (!found || found->className != QLatin1String("ZpReferenceMesh"))
            continue;
        auto* reference = static_cast<ZpReferenceMesh*>(found);
        reference->visible = v.visible;
        // The counts may have changed since the snapshot. With 3 flags kept and 5 groups present,
        // the last two groups keep their current flag.
        for (size_t g = 0; g < reference->groups.size() && g < v.groups.size(); ++g)
            reference->groups[g]->visible = v.groups[g];
        for (size_t m = 0; m < reference->meshes.size() && m < v.meshes.size(); ++m)
            reference->meshes[m]->visible = v.meshes[m];
    }
}
