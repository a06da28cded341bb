// Whole-mesh undo: the snapshot before an edit, the step stored after it, and the command that puts either
// state back into the mesh found again by id.
#include "objects/mesh/ZpMeshUndo.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

void ZpMesh::createUndoSnapshot()
{
    beforeVertices = vertices;
    beforeEdges = edges;
    beforeFaces = faces;
    beforeTexCoords = texCoords;
}

void ZpMesh::storeUndo(const QString& text)
{
    if (interface)
        interface->storeUndo(new ZpMeshUndoCommand(text, id, connection));
}

ZpMeshUndoCommand::ZpMeshUndoCommand(const QString& text, unsigned long id, ZpConnection* connection)
    : ZpObjectUndoCommand(text, id, connection)
{
    ZpObject* found = scene ? scene->getObject(objectId) : nullptr;
    if (!found || found->className != QLatin1String("ZpMesh"))
        return;
    mesh = static_cast<ZpMesh*>(found);
    afterVertices = mesh->vertices;
    afterEdges = mesh->edges;
    afterFaces = mesh->faces;
    afterTexCoords = mesh->texCoords;
    beforeVertices = mesh->beforeVertices;
    beforeEdges = mesh->beforeEdges;
    beforeFaces = mesh->beforeFaces;
    beforeTexCoords = mesh->beforeTexCoords;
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
    // The redo of the push finds the mesh holding exactly the "after" arrays: copying them again would only
    // cost time on a large mesh.
    const bool pushing = skipRedo;
    ZpUndoCommand::redo();
    if (!findMesh())
        return;
    if (!pushing)
        mesh->replaceArrays(afterVertices, afterEdges, afterFaces, afterTexCoords);
    mesh->generateRenderData();
    if (interface)
        interface->backupScene();
}

void ZpMeshUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!findMesh())
        return;
    mesh->replaceArrays(beforeVertices, beforeEdges, beforeFaces, beforeTexCoords);
    mesh->generateRenderData();
}
