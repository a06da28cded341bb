// Undo commands that bring editable meshes into the scene under the active reference mesh: create an
// empty mesh, load a mesh file, merge the visible meshes. Constructing a command does the work; a command
// whose work could not be done is obsolete and is not recorded.
#pragma once

#include "framework/ZpUndoCommand.h"

class ZpMeshCreateUndoCommand : public ZpUndoCommand
{
public:
    explicit ZpMeshCreateUndoCommand(ZpConnection* connection);
};

class ZpMeshLoadUndoCommand : public ZpUndoCommand
{
public:
    ZpMeshLoadUndoCommand(const QString& path, ZpConnection* connection);

    QString path;
};

class ZpMeshMergeUndoCommand : public ZpUndoCommand
{
public:
    explicit ZpMeshMergeUndoCommand(ZpConnection* connection);
};
