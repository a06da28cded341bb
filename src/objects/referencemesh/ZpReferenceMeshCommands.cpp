// Loading a reference mesh as an undo step.
#include "objects/referencemesh/ZpReferenceMeshCommands.h"

#include "app/ZpUtils.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

ZpReferenceMeshLoadUndoCommand::ZpReferenceMeshLoadUndoCommand(const QString& p, ZpConnection* c)
    : ZpUndoCommand(QStringLiteral("Load Reference Mesh (") + getFileName(p) + QStringLiteral(")"), c), path(p)
{
    load();
    if (!referenceId)
        setObsolete(true);
}

void ZpReferenceMeshLoadUndoCommand::load()
{
    // Each load may yield another id, so it is stored anew and undo deletes the object from the
    // latest load.
    ZpReferenceMesh* reference = scene ? scene->loadReferenceMesh(path) : nullptr;
    referenceId = reference ? reference->id : 0;
}

void ZpReferenceMeshLoadUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (scene && referenceId)
        scene->deleteObject(referenceId);
}

void ZpReferenceMeshLoadUndoCommand::redo()
{
    // Read before the base class runs, since that call may change the flag. When it is set, the
    // constructor has already loaded the file and must not be followed by a second load.
    const bool first = skipRedo;
    ZpUndoCommand::redo();
    if (!first)
        load();
}
