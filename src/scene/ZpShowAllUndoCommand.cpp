// Showing every reference mesh, group and mesh as one undo step.
#include "scene/ZpShowAllUndoCommand.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

// Records visibility in one walk over the scene's reference meshes and replays the entries to show
// everything or to put the old state back. The command must be constructed before anything is
// shown, because undo restores what the constructor found. Undo and redo share apply, which looks
// each object up again by id.
ZpShowAllUndoCommand::ZpShowAllUndoCommand(const QString& t, ZpConnection* c) : ZpUndoCommand(t, c)
{
    // Showing re-applies a state, so the push's redo does the work.
    skipRedo = false;
    if (!scene)
        return;
    for (ZpReferenceMesh* reference : scene->referenceMeshes) {
        // A reference with two groups and one mesh makes four entries: itself, groups 0 and 1, and
        // the mesh.
        kept.push_back({reference->id, -1, reference->visible});
        for (size_t g = 0; g < reference->groups.size(); ++g)
            kept.push_back({reference->id, int(g), reference->groups[g]->visible});
        for (ZpMesh* mesh : reference->meshes)
            kept.push_back({mesh->id, -1, mesh->visible});
    }
}

void ZpShowAllUndoCommand::apply(bool restore)
{
    if (!scene)
        return;
    for (const Visibility& v : kept) {
        ZpObject* object = scene->getObject(v.objectId);
        if (!object)
            continue;
        const bool visible = restore ? v.visible : true;
        if (v.group < 0) {
            object->setVisible(visible);
            continue;
        }
        // The id alone does not prove the type, and the static cast below needs a reference mesh.
        if (object->className != QLatin1String("ZpReferenceMesh"))
            continue;
        auto* reference = static_cast<ZpReferenceMesh*>(object);
        // The reference may have fewer groups now than when the index was kept.
        if (size_t(v.group) < reference->groups.size()) {
            reference->groups[size_t(v.group)]->visible = visible;
            if (interface)
                interface->emitEvent(ZpEventGroupVisibilityChanged, reference);
        }
    }
    if (interface) {
        interface->updateViews();
        interface->refresh();
    }
}

void ZpShowAllUndoCommand::undo()
{
    ZpUndoCommand::undo();
    apply(true);
}

void ZpShowAllUndoCommand::redo()
{
    ZpUndoCommand::redo();
    apply(false);
}
