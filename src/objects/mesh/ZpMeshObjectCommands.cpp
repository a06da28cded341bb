// Mesh creation, loading and merging as undo steps. Until the editable mesh can hold geometry, each
// reports that it could not create the mesh and leaves nothing in the history.
#include "objects/mesh/ZpMeshObjectCommands.h"

#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"

ZpMeshCreateUndoCommand::ZpMeshCreateUndoCommand(ZpConnection* c) : ZpUndoCommand(QStringLiteral("Create Mesh"), c)
{
    zpLog(interface) << "Error creating mesh!";
    setObsolete(true);
}

ZpMeshLoadUndoCommand::ZpMeshLoadUndoCommand(const QString& p, ZpConnection* c)
    : ZpUndoCommand(QStringLiteral("Load Mesh( ") + getFileName(p) + QStringLiteral(")"), c), path(p)
{
    zpLog(interface) << "Error creating mesh!";
    setObsolete(true);
}

ZpMeshMergeUndoCommand::ZpMeshMergeUndoCommand(ZpConnection* c) : ZpUndoCommand(QStringLiteral("Merge Meshes"), c)
{
    zpLog(interface) << "Error creating mesh!";
    setObsolete(true);
}
