// ZpMeshUndoCommand: one whole-mesh undo step. It keeps the mesh's arrays as they were at the last
// createUndoSnapshot ("before") and as they are when the step is stored ("after"), finds its mesh again by
// id at every undo and redo, and swaps the arrays back in whole.
#pragma once

#include "framework/ZpUndoCommand.h"
#include "objects/mesh/ZpMeshRecords.h"

class ZpMesh;

class ZpMeshUndoCommand : public ZpObjectUndoCommand
{
public:
    ZpMeshUndoCommand(const QString& text, unsigned long objectId, ZpConnection* connection);
    ~ZpMeshUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpMesh* mesh = nullptr;
    std::vector<ZpMeshVertex> beforeVertices;
    std::vector<ZpMeshEdge> beforeEdges;
    std::vector<ZpMeshFace> beforeFaces;
    std::vector<ZpMeshTexCoord> beforeTexCoords;
    std::vector<ZpMeshVertex> afterVertices;
    std::vector<ZpMeshEdge> afterEdges;
    std::vector<ZpMeshFace> afterFaces;
    std::vector<ZpMeshTexCoord> afterTexCoords;

private:
    // The mesh of the id, or null (after the lookup's own log line).
    ZpMesh* findMesh();
};
