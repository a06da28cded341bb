// Creating, merging, loading and deleting editable meshes as undo steps, and rebuilding a mesh from its
// detached copy under its old id.
#include "objects/mesh/ZpMeshObjectCommands.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshData.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

namespace {

// Commands keep ids rather than pointers, since undo and redo delete the mesh and build a new
// object under the same id. Each use therefore looks the mesh up afresh; a null scene, id 0, an
// unknown id or an object of another class gives null, and the class name check is what makes the
// cast valid.
ZpMesh* meshOf(ZpScene* scene, unsigned long id)
{
    if (!scene || id == 0)
        return nullptr;
    ZpObject* object = scene->getObject(id);
    return object && object->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(object) : nullptr;
}

// "<reference>[_<group>]_<count of the reference's meshes>".
QString defaultMeshName(ZpReferenceMesh* reference, unsigned int group)
{
    QString name = reference->name;
    // Group 0 and an index past the end add no group part. With a reference "Head" holding 3
    // meshes, group 2 named "ear" gives "Head_ear_3" and group 0 gives "Head_3".
    if (group != 0 && group < reference->groups.size())
        name += QLatin1Char('_') + reference->groups[group]->name;
    return name + QLatin1Char('_') + QString::number(reference->meshes.size());
}

} // namespace

// Shared by the redo of create, merge and load and by the undo of delete. The parent is looked up
// before anything is made, so a missing one leaves the scene as it was.
ZpMesh* zpResurrectMesh(ZpMeshData* data, bool select, ZpConnection* connection)
{
    ZpScene* scene = connection ? connection->scene : nullptr;
    ZpInterface* interface = connection ? connection->interface : nullptr;
    if (!data || !scene)
        return nullptr;
    zpLog(interface) << "Resurrect mesh" << data->name << qulonglong(data->objectId) << data->meshIndex;
    ZpObject* parentObject = scene->getObject(data->referenceMeshId);
    if (!parentObject || parentObject->className != QLatin1String("ZpReferenceMesh")) {
        zpLog(interface) << "Warning:" << "Couldn't find parent reference mesh:" << qulonglong(data->referenceMeshId);
        return nullptr;
    }
    auto* parent = static_cast<ZpReferenceMesh*>(parentObject);
    // Events stay blocked until the copy's contents are in the mesh, so that no listener is told
    // of a half-filled one. The release comes before the null test below, so a failed creation
    // does not leave them blocked.
    if (interface)
        interface->blockEvents(true);
    ZpMesh* mesh = scene->createMesh(data->name, parent, data->objectId, data->groupIndex, data->meshIndex);
    if (mesh)
        data->copyTo(mesh);
    if (interface)
        interface->blockEvents(false);
    if (!mesh)
        return nullptr;
    if (select)
        scene->selectObject(mesh);
    mesh->propertiesToControls();
    if (interface)
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
    return mesh;
}

// --- create -------------------------------------------------------------------------------------------------------

ZpMeshCreateUndoCommand::ZpMeshCreateUndoCommand(ZpConnection* c) : ZpObjectCreateUndoCommand(c)
{
    if (ZpMesh* mesh = createDefaultMesh()) {
        setText(QStringLiteral("Create Mesh( ") + mesh->name + QStringLiteral(")"));
        // The member named text hides the QUndoCommand function of that name, hence the qualified
        // call. It must follow setText, whose value it reads back.
        text = QUndoCommand::text();
        meshData = new ZpMeshData(mesh);
        objectId = mesh->id;
    }
}

// Merge also comes through here with an empty text, and sets the real one once it knows the
// target's name.
ZpMeshCreateUndoCommand::ZpMeshCreateUndoCommand(const QString& t, ZpConnection* c) : ZpObjectCreateUndoCommand(c)
{
    if (ZpMesh* mesh = createDefaultMesh()) {
        setText(t);
        text = t;
        meshData = new ZpMeshData(mesh);
        objectId = mesh->id;
    }
}

ZpMeshCreateUndoCommand::~ZpMeshCreateUndoCommand()
{
    // The copy belongs to the command; load and merge inherit this and must not delete it
    // themselves.
    delete meshData;
}

ZpMesh* ZpMeshCreateUndoCommand::createDefaultMesh()
{
    ZpReferenceMesh* reference = scene ? scene->activeReferenceMesh : nullptr;
    if (!reference) {
        if (interface)
            interface->alert("No valid reference mesh to create a mesh under!");
        // Nothing was made: the step must not reach the history.
        setObsolete(true);
        return nullptr;
    }
    // The name is built before the mesh exists, so the count leaves the new mesh out: the first
    // one under an ungrouped reference ends in "_0".
    const unsigned int group = reference->getSelectedGroupIndex();
    const QString name = defaultMeshName(reference, group);
    if (interface)
        interface->blockEvents(true);
    // Unlike a rebuild, this passes no recorded parent, id or list place; the constructors read
    // the id back from the mesh that results.
    ZpMesh* mesh = scene->createMesh(name, nullptr, 0, group, -1);
    if (interface) {
        interface->blockEvents(false);
        if (!mesh)
            interface->alert("No valid reference mesh to create a mesh under!");
    }
    if (!mesh) {
        setObsolete(true);
        return nullptr;
    }
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
    zpLog(interface) << "Created mesh" << name;
    scene->selectObject(mesh);
    return mesh;
}

// Only sets a flag, and only if the mesh can be found now; the copy made in the constructor stays
// in use until undo replaces it.
void ZpMeshCreateUndoCommand::updateMeshData()
{
    if (meshOf(scene, objectId))
        copyOnUndo = true;
}

void ZpMeshCreateUndoCommand::undo()
{
    ZpUndoCommand::undo();
    // The copy has to be taken before deleteObject below, as the mesh is its only source. Clearing
    // the flag lets later undos reuse it; if the mesh is not found, the flag and the older copy
    // both stay.
    if (copyOnUndo) {
        if (ZpMesh* mesh = meshOf(scene, objectId)) {
            delete meshData;
            meshData = new ZpMeshData(mesh);
            copyOnUndo = false;
        } else {
            zpLog(interface) << "Warning:" << "Couldn't find mesh to store as undo!";
        }
    }
    if (scene && objectId != 0)
        scene->deleteObject(objectId, false);
    restoreSelection();
}

void ZpMeshCreateUndoCommand::redo()
{
    // QUndoStack::push calls redo at once, but the constructor has already made the mesh, so that
    // first call must not build a second one under the same id. The flag is read before the base
    // call, which may change it.
    const bool pushing = skipRedo;
    ZpUndoCommand::redo();
    if (pushing || !meshData)
        return;
    zpResurrectMesh(meshData, true, connection);
}

// --- merge --------------------------------------------------------------------------------------------------------

ZpMeshMergeUndoCommand::ZpMeshMergeUndoCommand(ZpConnection* c) : ZpMeshCreateUndoCommand(QString(), c)
{
    merge(QString());
}

ZpMeshMergeUndoCommand::ZpMeshMergeUndoCommand(const QString& t, ZpConnection* c) : ZpMeshCreateUndoCommand(QString(), c)
{
    merge(t);
}

// The base made the empty target (or nothing); the sources are every mesh visible before it was made.
void ZpMeshMergeUndoCommand::merge(const QString& t)
{
    // Null when the base constructor made no target; that step is already marked obsolete.
    ZpMesh* target = meshOf(scene, objectId);
    if (!target)
        return;
    // The ids must be gathered before populateMesh hides the sources, because visibility is what
    // selects them.
    for (ZpObject* object : scene->objects)
        if (object != target && object->label == QLatin1String("mesh") && object->isVisible())
            sourceIds.push_back(int(object->id));
    const QString name = target->name;
    setText(t.isEmpty() ? QStringLiteral("Merge Meshes( ") + name + QStringLiteral(")") : t);
    text = QUndoCommand::text();
    populateMesh(target);
    // The copy held so far is of the empty target, so it is marked to be taken again with the
    // merged contents.
    updateMeshData();
}

void ZpMeshMergeUndoCommand::populateMesh(ZpMesh* target)
{
    if (!target || !scene)
        return;
    // Each source's indices count from its own zero and are shifted by what earlier sources added.
    // After a source with 8 vertices, the next one's edge 0-3 becomes 8-11. Starting at 0 relies
    // on the target being empty.
    int vertexOffset = 0;
    int texOffset = 0;
    for (int sourceId : sourceIds) {
        ZpMesh* source = meshOf(scene, unsigned(sourceId));
        if (!source || source == target)
            continue;
        zpLog(interface) << "Merge mesh" << source->name << vertexOffset << texOffset;
        zpLog(interface) << "Add vertices" << int(source->vertices.size());
        target->vertices.reserve(target->vertices.size() + source->vertices.size());
        for (const ZpMeshVertex& v : source->vertices)
            target->addVertex(v.position, v.normal, false);
        zpLog(interface) << "Add uvs" << int(source->texCoords.size());
        for (const ZpMeshTexCoord& t : source->texCoords)
            target->addTexCoord(t.u, t.v);
        zpLog(interface) << "Add edges" << int(source->edges.size());
        for (const ZpMeshEdge& e : source->edges)
            target->addEdgeBlind(e.v1 + vertexOffset, e.v2 + vertexOffset);
        zpLog(interface) << "Add faces" << int(source->faces.size());
        // A negative index means no texture coordinate and must stay -1: with an offset of 4,
        // plain addition would turn it into 3, the previous source's last coordinate. The offset
        // is captured by value, so the lambda has to be made anew for each source.
        const auto uv = [texOffset](int index) { return index < 0 ? -1 : index + texOffset; };
        for (const ZpMeshFace& f : source->faces)
            target->addFaceBlind(f.nv, f.v1 + vertexOffset, f.v2 + vertexOffset, f.v3 + vertexOffset,
                                 f.v4 + vertexOffset, uv(f.uv1), uv(f.uv2), uv(f.uv3), uv(f.uv4));
        // Both offsets move on only after the source's edges and faces are added, since those
        // still need the old values.
        texOffset += int(source->texCoords.size());
        source->setVisible(false);
        source->setBoolSilent(QStringLiteral("visible"), false);
        vertexOffset += int(source->vertices.size());
    }
    // Runs once after the last source, when every vertex the edges and faces refer to is present.
    target->initGeometry(true);
    if (!target->vertices.empty()) {
        // Every vertex is flagged and refreshed first, so that one updateFaces call can serve them
        // all.
        for (int v = 0; v < int(target->vertices.size()); ++v) {
            target->flagFaceUpdate(v);
            target->refreshVertex(v);
        }
        target->updateFaces(false);
        target->generateRenderData();
    }
    target->clearRenderData();
    target->generateRenderData();
}

// The base call stores the merged mesh if needed and deletes it; then the sources are shown. All
// of them were visible when gathered, so setting true restores their earlier state. A source no
// longer in the scene is skipped.
void ZpMeshMergeUndoCommand::undo()
{
    ZpMeshCreateUndoCommand::undo();
    for (int sourceId : sourceIds) {
        if (ZpMesh* source = meshOf(scene, unsigned(sourceId))) {
            source->setVisible(true);
            source->setBoolSilent(QStringLiteral("visible"), true);
        }
    }
}

void ZpMeshMergeUndoCommand::redo()
{
    // Read here as well, ahead of the base redo. On the push the constructor has already hidden
    // the sources; later redos rebuild the target from its copy and do not run populateMesh again.
    const bool pushing = skipRedo;
    ZpMeshCreateUndoCommand::redo();
    if (pushing || !meshData)
        return;
    // Redo gives the state the merge left: the merged mesh with its sources hidden again.
    for (int sourceId : sourceIds) {
        if (ZpMesh* source = meshOf(scene, unsigned(sourceId))) {
            source->setVisible(false);
            source->setBoolSilent(QStringLiteral("visible"), false);
        }
    }
}

// --- load ---------------------------------------------------------------------------------------------------------

ZpMeshLoadUndoCommand::ZpMeshLoadUndoCommand(const QString& p, ZpConnection* c)
    : ZpMeshCreateUndoCommand(c, NoMesh()), path(p)
{
    ZpMesh* mesh = nullptr;
    if (scene && scene->activeReferenceMesh) {
        if (interface) {
            // Blocked across the load and released on both the success and the failure path below.
            interface->blockEvents(true);
            interface->beginLoadReport();
        }
        mesh = scene->loadMesh(path, false);
        // A refused file is shown with its name and the reader's reason.
        if (interface)
            interface->endLoadReport(path, !mesh, QStringLiteral("Error creating mesh!"));
    }
    if (mesh) {
        if (interface)
            interface->blockEvents(false);
        scene->selectObject(mesh);
        if (interface) {
            interface->emitEvent(ZpEventSelectionChanged, nullptr);
            interface->updateViews();
        }
        zpLog(interface) << "Loaded mesh" << mesh->name << "from file" << path;
        setText(QStringLiteral("Load Mesh( ") + mesh->name + QStringLiteral(")"));
        text = QUndoCommand::text();
        // Taken after the mesh is selected; redo passes the copy's selected flag on.
        meshData = new ZpMeshData(mesh);
        objectId = mesh->id;
        return;
    }
    if (interface) {
        // Only a missing scene or reference is announced here, because a failed read has already
        // been reported through endLoadReport.
        if (!scene || !scene->activeReferenceMesh)
            interface->alert("Error creating mesh!");
        interface->blockEvents(false);
    }
    // A failed load has nothing to undo.
    setObsolete(true);
}

// Rebuilds from the copy and does not read the file again, so a file changed or removed since then
// makes no difference. It calls ZpUndoCommand directly, as the create step's redo would build the
// mesh itself and always select it.
void ZpMeshLoadUndoCommand::redo()
{
    const bool pushing = skipRedo;
    ZpUndoCommand::redo();
    if (pushing || !meshData)
        return;
    zpResurrectMesh(meshData, meshData->selected, connection);
}

// --- delete -------------------------------------------------------------------------------------------------------

ZpMeshDeleteUndoCommand::ZpMeshDeleteUndoCommand(const QString& t, unsigned long id, ZpConnection* c)
    : ZpObjectDeleteUndoCommand(t, id, c)
{
    zpLog(interface) << "Create mesh delete undo command" << t << qulonglong(id);
    // The copy is taken while the mesh still exists; the constructor removes nothing and leaves
    // that to redo. If the mesh is not found, the copy stays null and undo brings nothing back.
    if (ZpMesh* mesh = meshOf(scene, id))
        meshData = new ZpMeshData(mesh);
    else
        zpLog(interface) << "Warning:" << "Couldn't find mesh to store as undo!";
}

ZpMeshDeleteUndoCommand::~ZpMeshDeleteUndoCommand()
{
    delete meshData;
}

void ZpMeshDeleteUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!meshData)
        return;
    // The mesh returns under its old id, which lets a later redo delete it by objectId again.
    zpResurrectMesh(meshData, meshData->selected, connection);
}

// Has no skipRedo test, unlike the create steps: the call made by the push is the one that
// performs the deletion.
void ZpMeshDeleteUndoCommand::redo()
{
    ZpUndoCommand::redo();
    if (scene)
        scene->deleteObject(objectId, false);
    zpLog(interface) << "Done";
}
