// Whole-mesh undo: the snapshot before an edit, the step stored after it, and the command that puts either
// state back into the mesh found again by id. Captures share unchanged chunks, so a step holds what changed.
#include "objects/mesh/undo/ZpMeshUndo.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

namespace {

ZpMeshLiveIds liveIdsOf(const ZpMesh& mesh)
{
    ZpMeshLiveIds live;
    live.ids[kLinkedVertices] = &mesh.vertices.ids();
    live.ids[kLinkedEdges] = &mesh.edges.ids();
    live.ids[kLinkedFaces] = &mesh.faces.ids();
    live.epoch[kLinkedVertices] = mesh.vertices.idEpoch();
    live.epoch[kLinkedEdges] = mesh.edges.idEpoch();
    live.epoch[kLinkedFaces] = mesh.faces.idEpoch();
    return live;
}

// The same, with the arrays whose ids are those of the undo base's tables marked (their id versions unchanged
// since `baseVersions`).
ZpMeshLiveIds liveIdsAgainstBase(const ZpMesh& mesh, const uint64_t* baseVersions)
{
    ZpMeshLiveIds live = liveIdsOf(mesh);
    const uint64_t versions[kLinkedArrays] = {mesh.vertices.idVersion(), mesh.edges.idVersion(), mesh.faces.idVersion()};
    for (int a = 0; a < kLinkedArrays; ++a)
        live.asBase[a] = baseVersions[a] != 0 && baseVersions[a] == versions[a];
    return live;
}

} // namespace

void ZpMesh::createUndoSnapshot()
{
    lastSnapshotBytes = captureArrays(undoSnapshot);
}

size_t ZpMesh::captureArrays(ZpMeshChunkSnapshot& out)
{
    // The id tables first: vertices, edges and faces keep their references to each other as those ids.
    const ZpMeshLiveIds live = liveIdsAgainstBase(*this, undoBaseIdVersions);
    size_t bytes = 0;
    const ZpMeshIdTables tables = ZpMeshIdTables::make(live, undoBase.vertices.idTables(), bytes);
    bytes += out.vertices.capture(vertices, undoBase.vertices, undoBaseStamps[0], &live, &tables, hotFlags(0))
             + out.edges.capture(edges, undoBase.edges, undoBaseStamps[1], &live, &tables, hotFlags(1))
             + out.faces.capture(faces, undoBase.faces, undoBaseStamps[2], &live, &tables, hotFlags(2))
             + out.texCoords.capture(texCoords, undoBase.texCoords, undoBaseStamps[3]);
    undoBase = out;
    stampUndoBase();
    // The tables were made of the ids as they stand.
    undoBaseIdVersions[kLinkedVertices] = vertices.idVersion();
    undoBaseIdVersions[kLinkedEdges] = edges.idVersion();
    undoBaseIdVersions[kLinkedFaces] = faces.idVersion();
    return bytes;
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
    undoSnapshot = ZpMeshChunkSnapshot();
    undoBase = ZpMeshChunkSnapshot();
    lastSnapshotBytes = 0;
}

void ZpMesh::restoreArrays(const ZpMeshChunkSnapshot& snapshot)
{
    touchPickStamp();
    // Each restore reads the ids all three arrays had before any of them took the captured ones: worked out
    // once where the captures share their tables (as the captures of one state do), else read from copies.
    ZpMeshLiveIds live = liveIdsOf(*this);
    const ZpMeshIdTables& baseTables = undoBase.vertices.idTables();
    const ZpMeshIdTables& tables = snapshot.vertices.idTables();
    bool shared = baseTables.complete() && tables.complete();
    for (int a = 0; a < kLinkedArrays && shared; ++a)
        shared = undoBase.edges.idTables().table[a] == baseTables.table[a]
                 && undoBase.faces.idTables().table[a] == baseTables.table[a]
                 && snapshot.edges.idTables().table[a] == tables.table[a]
                 && snapshot.faces.idTables().table[a] == tables.table[a];
    std::vector<uint32_t> ids[kLinkedArrays];
    if (shared) {
        // Ids unchanged since the base was taken follow its tables without a look at them.
        const uint64_t versions[kLinkedArrays] = {vertices.idVersion(), edges.idVersion(), faces.idVersion()};
        for (int a = 0; a < kLinkedArrays; ++a)
            live.asBase[a] = undoBaseIdVersions[a] != 0 && undoBaseIdVersions[a] == versions[a];
        live.compare(baseTables, tables);
    } else {
        ids[kLinkedVertices] = vertices.ids();
        ids[kLinkedEdges] = edges.ids();
        ids[kLinkedFaces] = faces.ids();
        for (int a = 0; a < kLinkedArrays; ++a)
            live.ids[a] = &ids[a];
    }
    snapshot.vertices.restore(vertices, undoBase.vertices, undoBaseStamps[0], &live);
    snapshot.edges.restore(edges, undoBase.edges, undoBaseStamps[1], &live);
    snapshot.faces.restore(faces, undoBase.faces, undoBaseStamps[2], &live);
    snapshot.texCoords.restore(texCoords, undoBase.texCoords, undoBaseStamps[3]);
    arraysReplaced();
    undoBase = snapshot;
    stampUndoBase();
    // Each array restored by id took the captured ids.
    undoBaseIdVersions[kLinkedVertices] = shared ? vertices.idVersion() : 0;
    undoBaseIdVersions[kLinkedEdges] = shared ? edges.idVersion() : 0;
    undoBaseIdVersions[kLinkedFaces] = shared ? faces.idVersion() : 0;
}

ZpMeshUndoCommand::ZpMeshUndoCommand(const QString& text, unsigned long id, ZpConnection* connection)
    : ZpObjectUndoCommand(text, id, connection)
{
    ZpObject* found = scene ? scene->getObject(objectId) : nullptr;
    if (!found || found->className != QLatin1String("ZpMesh"))
        return;
    mesh = static_cast<ZpMesh*>(found);
    before = mesh->undoSnapshot;
    // The "after" state shares with the latest capture (usually the snapshot, or the previous step of the
    // same snapshot).
    ZpMeshChunkSnapshot& base = mesh->undoBase;
    const uint64_t* stamps = mesh->undoBaseStamps;
    const ZpMeshLiveIds live = liveIdsAgainstBase(*mesh, mesh->undoBaseIdVersions);
    memoryBytes = mesh->lastSnapshotBytes;
    const ZpMeshIdTables tables = ZpMeshIdTables::make(live, base.vertices.idTables(), memoryBytes);
    memoryBytes += after.vertices.capture(mesh->vertices, base.vertices, stamps[0], &live, &tables, mesh->hotFlags(0))
                   + after.edges.capture(mesh->edges, base.edges, stamps[1], &live, &tables, mesh->hotFlags(1))
                   + after.faces.capture(mesh->faces, base.faces, stamps[2], &live, &tables, mesh->hotFlags(2))
                   + after.texCoords.capture(mesh->texCoords, base.texCoords, stamps[3]);
    mesh->storedUndoBytes += memoryBytes;
    // A second step of the same snapshot must not count the snapshot's chunks again.
    mesh->lastSnapshotBytes = 0;
    base = after;
    mesh->stampUndoBase();
    mesh->undoBaseIdVersions[kLinkedVertices] = mesh->vertices.idVersion();
    mesh->undoBaseIdVersions[kLinkedEdges] = mesh->edges.idVersion();
    mesh->undoBaseIdVersions[kLinkedFaces] = mesh->faces.idVersion();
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
    if (!pushing)
        mesh->restoreArrays(after);
    mesh->generateRenderData();
    if (interface)
        interface->backupScene();
}

void ZpMeshUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!findMesh())
        return;
    mesh->restoreArrays(before);
    mesh->generateRenderData();
}
