// Undo commands that bring editable meshes into the scene under the active reference mesh or take one out:
// create an empty mesh, load a mesh file, merge the visible meshes, delete a mesh. Each keeps a detached
// copy of its mesh (ZpMeshData) from which redo or undo builds it again under its old id, so that the
// mesh's older edit steps reach it again. Create, load and merge do their work when constructed; one whose
// mesh could not be made is obsolete and leaves nothing in the history.
#pragma once

#include "framework/ZpObjectCommands.h"

#include <vector>

class ZpMesh;
class ZpMeshData;

class ZpMeshCreateUndoCommand : public ZpObjectCreateUndoCommand
{
public:
    explicit ZpMeshCreateUndoCommand(ZpConnection* connection);
    // The same with the caller's history text.
    ZpMeshCreateUndoCommand(const QString& text, ZpConnection* connection);
    ~ZpMeshCreateUndoCommand() override;

    void undo() override;
    void redo() override;
    // Called once the caller has filled the new mesh: the copy that redo builds it from is then taken when
    // the step is first undone. Until then every later step has been undone before this one, so the mesh
    // still stands as it was filled; a second full copy of a large mesh right after its creation would cost
    // the time and the memory of the mesh again.
    void updateMeshData();

    ZpMeshData* meshData = nullptr;

protected:
    // The copy is to be taken again from the mesh at the next undo.
    bool copyOnUndo = false;

    struct NoMesh
    {
    };
    // Makes nothing: the loader brings its own mesh.
    ZpMeshCreateUndoCommand(ZpConnection* connection, NoMesh) : ZpObjectCreateUndoCommand(connection) {}
    // Makes the default-named empty mesh under the active reference and selects it; null when there is none.
    ZpMesh* createDefaultMesh();
};

class ZpMeshMergeUndoCommand : public ZpMeshCreateUndoCommand
{
public:
    explicit ZpMeshMergeUndoCommand(ZpConnection* connection);
    ZpMeshMergeUndoCommand(const QString& text, ZpConnection* connection);

    void undo() override;
    void redo() override;
    // Appends every source's records to the target, hides the sources and rebuilds the faces from the edges.
    void populateMesh(ZpMesh* target);

    std::vector<int> sourceIds;

private:
    void merge(const QString& text);
};

class ZpMeshLoadUndoCommand : public ZpMeshCreateUndoCommand
{
public:
    ZpMeshLoadUndoCommand(const QString& path, ZpConnection* connection);

    void redo() override;

    QString path;
};

class ZpMeshDeleteUndoCommand : public ZpObjectDeleteUndoCommand
{
public:
    ZpMeshDeleteUndoCommand(const QString& text, unsigned long objectId, ZpConnection* connection);
    ~ZpMeshDeleteUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpMeshData* meshData = nullptr;
};

// Builds the mesh of the copy again under its parent, id, group and list place; null (after a warning)
// when the parent is gone.
ZpMesh* zpResurrectMesh(ZpMeshData* data, bool select, ZpConnection* connection);
