// Undo step of a mesh dragged to another reference mesh or group.
#include "objects/mesh/undo/ZpMeshRelocateUndoCommand.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"

ZpMeshRelocateUndoCommand::ZpMeshRelocateUndoCommand(const QString& t, unsigned long meshId,
                                                     unsigned long fromReference, unsigned int fromGroupIndex,
                                                     unsigned long toReference, unsigned int toGroupIndex,
                                                     ZpConnection* c)
    : ZpObjectUndoCommand(t, meshId, c), fromReferenceId(fromReference), fromGroup(fromGroupIndex),
      toReferenceId(toReference), toGroup(toGroupIndex)
{
}

void ZpMeshRelocateUndoCommand::moveTo(unsigned long referenceId, unsigned int group)
{
    // The mesh or its reference may be gone since (deleted, not recreated): then nothing moves.
    if (!scene || !updateObjectPointer() || object->className != QLatin1String("ZpMesh") || !scene->getObject(referenceId))
        return;
    auto* mesh = static_cast<ZpMesh*>(object);
    // The row is built again under its new parent by the refresh of the tree that the move asks for.
    zpDeleteObjectTreeItem(mesh->sceneTreeItem);
    scene->relocMesh(objectId, referenceId, group);
}

void ZpMeshRelocateUndoCommand::undo()
{
    ZpUndoCommand::undo();
    moveTo(fromReferenceId, fromGroup);
}

void ZpMeshRelocateUndoCommand::redo()
{
    const bool first = skipRedo;
    ZpUndoCommand::redo();
    if (!first)
        moveTo(toReferenceId, toGroup);
}
