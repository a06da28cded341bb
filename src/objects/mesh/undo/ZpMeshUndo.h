// ZpMeshUndoCommand: one whole-mesh undo step. It keeps the mesh's arrays as they were at the last
// createUndoSnapshot ("before") and as they are when the step is stored ("after"), finds its mesh again by
// id at every undo and redo, and puts either state back whole. Both states are chunked captures that share
// their unchanged chunks with each other and with the neighbouring steps (ZpMeshChunks.h).
#pragma once

#include "framework/ZpUndoCommand.h"
#include "objects/mesh/undo/ZpMeshChunks.h"
#include "objects/mesh/records/ZpMeshRecords.h"

class ZpMesh;

class ZpMeshUndoCommand : public ZpObjectUndoCommand
{
public:
    ZpMeshUndoCommand(const QString& text, unsigned long objectId, ZpConnection* connection);
    ~ZpMeshUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpMesh* mesh = nullptr;
    ZpMeshChunkSnapshot before;
    ZpMeshChunkSnapshot after;
    // Bytes the step allocated: the chunks its snapshot and its "after" state did not share.
    size_t memoryBytes = 0;

private:
    // The mesh of the id, or null (after the lookup's own log line).
    ZpMesh* findMesh();
};
