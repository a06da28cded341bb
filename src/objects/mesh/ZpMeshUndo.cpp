// Whole-mesh undo: the snapshot before an edit, the step stored after it, and the command that puts either
// state back into the mesh found again by id. Captures share unchanged chunks, so a step holds what changed.
#include "objects/mesh/ZpMeshUndo.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

void ZpMesh::createUndoSnapshot()
{
    // Faces first: the vertex and edge captures keep their face sets as the face ids of that capture.
    lastSnapshotBytes = beforeFaces.capture(faces, undoBase.faces, undoBaseStamps[2]);
    lastSnapshotBytes += beforeVertices.capture(vertices, undoBase.vertices, undoBaseStamps[0], &faces, &beforeFaces)
                        + beforeEdges.capture(edges, undoBase.edges, undoBaseStamps[1], &faces, &beforeFaces)
                        + beforeTexCoords.capture(texCoords, undoBase.texCoords, undoBaseStamps[3]);
    undoBase.vertices = beforeVertices;
    undoBase.edges = beforeEdges;
    undoBase.faces = beforeFaces;
    undoBase.texCoords = beforeTexCoords;
    stampUndoBase();
}

void ZpMesh::stampUndoBase()
{
    undoBaseStamps[0] = vertices.nextWriteStamp();
    undoBaseStamps[1] = edges.nextWriteStamp();
    undoBaseStamps[2] = faces.nextWriteStamp();
    undoBaseStamps[3] = texCoords.nextWriteStamp();
}

void ZpMesh::storeUndo(const QString& text)
{
    if (interface)
        interface->storeUndo(new ZpMeshUndoCommand(text, id, connection));
}

void ZpMesh::dropUndoCaptures()
{
    beforeVertices.clear();
    beforeEdges.clear();
    beforeFaces.clear();
    beforeTexCoords.clear();
    undoBase = ZpMeshChunkSnapshot();
    lastSnapshotBytes = 0;
}

void ZpMesh::restoreArrays(const ZpMeshChunkSnapshot& snapshot)
{
    touchPickStamp();
    // Vertices and edges before the faces: they read the live faces' ids as they stand.
    snapshot.vertices.restore(vertices, undoBase.vertices, undoBaseStamps[0], &faces);
    snapshot.edges.restore(edges, undoBase.edges, undoBaseStamps[1], &faces);
    snapshot.faces.restore(faces, undoBase.faces, undoBaseStamps[2]);
    snapshot.texCoords.restore(texCoords, undoBase.texCoords, undoBaseStamps[3]);
    arraysReplaced();
    undoBase = snapshot;
    stampUndoBase();
}

ZpMeshUndoCommand::ZpMeshUndoCommand(const QString& text, unsigned long id, ZpConnection* connection)
    : ZpObjectUndoCommand(text, id, connection)
{
    ZpObject* found = scene ? scene->getObject(objectId) : nullptr;
    if (!found || found->className != QLatin1String("ZpMesh"))
        return;
    mesh = static_cast<ZpMesh*>(found);
    beforeVertices = mesh->beforeVertices;
    beforeEdges = mesh->beforeEdges;
    beforeFaces = mesh->beforeFaces;
    beforeTexCoords = mesh->beforeTexCoords;
    // The "after" state shares with the latest capture (usually the snapshot, or the previous step of the
    // same snapshot).
    ZpMeshChunkSnapshot& base = mesh->undoBase;
    const uint64_t* stamps = mesh->undoBaseStamps;
    memoryBytes = mesh->lastSnapshotBytes + afterFaces.capture(mesh->faces, base.faces, stamps[2]);
    memoryBytes += afterVertices.capture(mesh->vertices, base.vertices, stamps[0], &mesh->faces, &afterFaces)
                   + afterEdges.capture(mesh->edges, base.edges, stamps[1], &mesh->faces, &afterFaces)
                   + afterTexCoords.capture(mesh->texCoords, base.texCoords, stamps[3]);
    mesh->storedUndoBytes += memoryBytes;
    // A second step of the same snapshot must not count the snapshot's chunks again.
    mesh->lastSnapshotBytes = 0;
    base.vertices = afterVertices;
    base.edges = afterEdges;
    base.faces = afterFaces;
    base.texCoords = afterTexCoords;
    mesh->stampUndoBase();
}

ZpMeshUndoCommand::~ZpMeshUndoCommand() = default;

ZpMesh* ZpMeshUndoCommand::findMesh()
{
    mesh = nullptr;
    if (!updateObjectPointer())
        return nullptr;
    if (object->className != QLatin1String("ZpMesh"))
        return nullptr;
    mesh = static_cast<ZpMesh*>(object);
    return mesh;
}

void ZpMeshUndoCommand::redo()
{
    // The redo of the push finds the mesh holding exactly the "after" arrays: putting them back would only
    // cost time on a large mesh.
    const bool pushing = skipRedo;
    ZpUndoCommand::redo();
    if (!findMesh())
        return;
    if (!pushing) {
        ZpMeshChunkSnapshot after;
        after.vertices = afterVertices;
        after.edges = afterEdges;
        after.faces = afterFaces;
        after.texCoords = afterTexCoords;
        mesh->restoreArrays(after);
    }
    mesh->generateRenderData();
    if (interface)
        interface->backupScene();
}

void ZpMeshUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!findMesh())
        return;
    ZpMeshChunkSnapshot before;
    before.vertices = beforeVertices;
    before.edges = beforeEdges;
    before.faces = beforeFaces;
    before.texCoords = beforeTexCoords;
    mesh->restoreArrays(before);
    mesh->generateRenderData();
}
