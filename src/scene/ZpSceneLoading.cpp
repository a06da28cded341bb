// Bringing files into the scene: opening by extension, dropped files, loading a reference mesh, reloading
// or replacing one in place, and creating or moving the editable meshes made over the references.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpPointCloud.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpViewport.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

// The reference's GPU buffers belong to the view's context: it is made current for the load.
void makeViewCurrent(ZpViewport* viewport)
{
    // With no viewport, or one that has no context yet, nothing is made current and the caller
    // carries on.
    if (viewport && viewport->context())
        viewport->makeCurrent();
}

} // namespace

// A reference is added to the present scene, while a scene file replaces it. The outcome is not
// returned: it reaches the user only through the log, the load report and the alerts.
void ZpScene::loadFile(const QString& path)
{
    zpLog(interface) << "Load file" << path;
    if (interface)
        interface->noteFileUsed(path);
    const QString ext = getFileExtension(path);
    if (ZpReferenceMesh::isReferenceFile(path)) {
        // A refused file is shown with its name and the reader's reason.
        if (interface)
            interface->beginLoadReport();
        // Only success or failure matters here, since the scene keeps the mesh in its own lists.
        // The report opened above is closed on both outcomes.
        const bool loaded = loadReferenceMesh(path) != nullptr;
        if (interface)
            interface->endLoadReport(path, !loaded, QStringLiteral("Couldn't load reference mesh!"));
    } else if (ext == QLatin1String("zps")) {
        // This may first ask about unsaved changes, and a "No" leaves the present scene as it is.
        // A file that fails to read leaves a new scene, not the previous one.
        loadScene(path);
    } else {
        refuseUnknownFile(path);
    }
}

void ZpScene::refuseUnknownFile(const QString& path)
{
    zpLog(interface) << "Error:" << "Unknown file format:" << path;
    if (interface)
        interface->alert(ZpInterface::refusalText(
            QStringLiteral("Couldn't open file!"), path,
            {QStringLiteral("unknown file format (scenes: .zps; references: .obj .fbx .ply .off .stl .zpr)")}));
}

// A dropped reference goes through an undo command, so the drop becomes a step of the history,
// unlike one opened by loadFile. The reference test is repeated in the last branch so that a
// reference dropped while there is no interface is passed over, not reported as an unknown format.
void ZpScene::fileDropped(const QString& path)
{
    const QString ext = getFileExtension(path);
    zpLog(interface) << "File dropped on scene" << path << ext;
    if (ext == QLatin1String("zps"))
        loadFile(path);
    else if (ZpReferenceMesh::isReferenceFile(path) && interface)
        interface->storeUndo(new ZpReferenceMeshLoadUndoCommand(path, connection));
    else if (!ZpReferenceMesh::isReferenceFile(path))
        refuseUnknownFile(path);
}

// Loads through the overload below, then makes the new reference the active, central and selected
// one. The selection event goes out last, when listeners can already read the finished state.
// After a failed load the previous selection and cameras stay untouched.
ZpReferenceMesh* ZpScene::loadReferenceMesh(const QString& path)
{
    ZpReferenceMesh* mesh = loadReferenceMesh(getFileName(path), path, 0);
    if (!mesh)
        return nullptr;
    selectReferenceMesh(mesh);
    setCentralObject(mesh);
    frameAllCameras();
    selectObject(mesh);
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
        interface->updateViews();
    }
    return mesh;
}

// Registers the reference but neither selects nor frames it, which is left to the caller. Returns
// null when the file could not be read.
ZpReferenceMesh* ZpScene::loadReferenceMesh(const QString& name, const QString& path, unsigned long id)
{
    if (interface)
        interface->resetAbort();
    auto* mesh = new ZpReferenceMesh(name, path, connection);
    if (interface)
        interface->startExecTimer();
    makeViewCurrent(viewport);
    if (mesh->load()) {
        // The mesh joins the scene's lists only once its data is in, so a failed load has nothing
        // to take out of them and a plain delete is enough.
        referenceMeshes.push_back(mesh);
        if (interface) {
            interface->logExecTime();
            interface->noteFileUsed(path);
        }
        addObject(mesh, id);
    } else {
        zpLog(interface) << "Didn't read reference mesh (" << path << ")";
        delete mesh;
        mesh = nullptr;
    }
    // These events follow a failed load too, so a listener cannot take them as proof that a
    // reference was added.
    if (interface) {
        interface->emitEvent(ZpEventReferenceLoaded, nullptr);
        interface->emitEvent(ZpEventObjectsChanged, nullptr);
        interface->updateViews();
    }
    return mesh;
}

// Like a reference, the cloud becomes a scene object only after it has loaded. No event is sent
// and no view updated here.
ZpPointCloud* ZpScene::loadPointCloud(const QString& name, const QString& path)
{
    auto* cloud = new ZpPointCloud(name, path, connection);
    if (!cloud->load()) {
        zpLog(interface) << "Didn't read point cloud (" << path << ")";
        delete cloud;
        return nullptr;
    }
    addObject(cloud, 0);
    return cloud;
}

bool ZpScene::reloadReferenceMesh(ZpReferenceMesh* mesh)
{
    return replaceReferenceMesh(mesh, QString());
}

// An empty path reloads the reference's own file.
bool ZpScene::replaceReferenceMesh(ZpReferenceMesh* mesh, const QString& path)
{
    if (!mesh)
        return false;
    // Chooses between load(path) and load(), picks the event sent at the end, and decides whether
    // the name and paths change.
    const bool replacing = !path.isEmpty();
    if (interface) {
        interface->resetAbort();
        interface->startExecTimer();
        // The view must not draw the reference while its arrays are freed and rebuilt.
        interface->blockRefresh(true);
    }
    // Both states are noted before the load and applied again after a successful one.
    const bool wasSelected = mesh->selected;
    const bool wasVisible = mesh->visible;
    zpLog(interface) << (replacing ? "Replace reference" : "Reload reference") << mesh->name << mesh->id;
    // The old geometry waits aside until the new file is in: a file that cannot be read, or Escape, puts
    // it back as it was, so the artist never ends up with an emptied reference.
    auto previous = std::make_unique<ZpReferenceMesh>(mesh->name, mesh->filePath, connection);
    // The geometry is exchanged and the object itself stays, so its id and the parentReferenceMesh
    // pointers of the meshes made over it remain valid throughout.
    mesh->swapGeometry(*previous);
    const QString previousPath = mesh->filePath;
    const QColor previousColor = mesh->color;
    makeViewCurrent(viewport);
    const bool loaded = replacing ? mesh->load(path) : mesh->load();
    if (!loaded) {
        zpLog(interface) << "Didn't read reference mesh (" << mesh->filePath << ")";
        // What the failed read left (load() has cleared it) goes with the holder.
        mesh->swapGeometry(*previous);
        mesh->filePath = previousPath;
        if (mesh->color != previousColor) {
            // A native file sets the colour as it is read: no change of the user's, no undo step.
            const bool recording = mesh->undoRecording;
            // Recording goes back to the value it had, not simply to on, because the caller may
            // have switched it off.
            mesh->undoRecording = false;
            mesh->setColor(QStringLiteral("color"), previousColor);
            mesh->color = previousColor;
            mesh->undoRecording = recording;
        }
    }
    // The old buffers are deleted in the view's context, which made them.
    makeViewCurrent(viewport);
    // Released here explicitly: left to the end of the function, the holder would go only after
    // the events and view updates below, when another context could be current.
    previous.reset();
    if (loaded) {
        if (interface)
            interface->logExecTime();
        // Name and paths change only after the new file is in, so the failure branch above has
        // just the path and the colour to put back.
        if (replacing) {
            const QString newName = getFileBaseName(path);
            mesh->setName(newName, true);
            mesh->filePath = path;
            mesh->fileBasePath = getFilePath(path) + QLatin1Char('/');
            mesh->initialName = newName;
            mesh->setString(QStringLiteral("initialName"), newName);
            mesh->setToolTip(path);
        }
        if (wasSelected)
            selectObject(mesh);
        mesh->setVisible(wasVisible);
        zpLog(interface) << (replacing ? "Replaced reference" : "Reloaded reference") << mesh->name << mesh->id;
    }
    // Reached on success and on failure alike. An early return added between blockRefresh(true)
    // and this point would leave the views blocked. Unblocking has to come before updateViews.
    if (interface) {
        interface->blockRefresh(false);
        interface->emitEvent(replacing ? ZpEventReferenceReplaced : ZpEventReferenceReloaded, nullptr);
        interface->emitEvent(ZpEventObjectsChanged, nullptr);
        interface->updateViews();
    }
    // Told last, when name, paths and visibility are settled, and only if the geometry really
    // changed: after a failure the old one is back in place.
    if (loaded)
        mesh->notifyReferenceMeshChange();
    return loaded;
}

// A null reference means the active one; with neither, nothing is made and null is returned.
ZpMesh* ZpScene::createMesh(const QString& name, ZpReferenceMesh* reference, unsigned long id, unsigned int groupIndex,
                            int position)
{
    if (!reference)
        reference = activeReferenceMesh;
    if (!reference)
        return nullptr;
    ZpMesh* mesh = reference->createMesh(name, groupIndex, position);
    mesh->setString(QStringLiteral("initialName"), name);
    if (interface)
        interface->emitEvent(ZpEventObjectsChanged, nullptr);
    addObject(mesh, id);
    return mesh;
}

// position is an output: the index the mesh got in its reference's list. It is left unchanged when
// null is returned.
ZpMesh* ZpScene::loadMesh(const QString& path, const QString& name, ZpReferenceMesh* reference, unsigned long id,
                          unsigned int groupIndex, int& position)
{
    if (!reference)
        reference = activeReferenceMesh;
    if (!reference) {
        zpLog(interface) << "No active reference mesh to load a mesh under!";
        return nullptr;
    }
    ZpMesh* mesh = reference->createMesh(name, groupIndex, -1);
    addObject(mesh, id);
    if (!mesh->load(path, true)) {
        zpLog(interface) << "Warning:" << "Couldn't load mesh!";
        // Unlike a reference, the mesh is already a scene object while it loads, so it is removed
        // through the scene by its id and not just deleted.
        deleteObject(mesh->id);
        return nullptr;
    }
    mesh->setString(QStringLiteral("initialName"), name);
    if (interface)
        interface->noteFileUsed(path);
    const auto found = std::find(reference->meshes.begin(), reference->meshes.end(), mesh);
    // A mesh placed after two others gets 2; -1 means it is not in the list.
    position = found == reference->meshes.end() ? -1 : int(found - reference->meshes.begin());
    if (interface)
        interface->emitEvent(ZpEventObjectsChanged, nullptr);
    return mesh;
}

ZpMesh* ZpScene::loadMesh(const QString& path, bool select)
{
    ZpReferenceMesh* reference = activeReferenceMesh;
    if (!reference) {
        if (interface)
            interface->updateViews();
        return nullptr;
    }
    const unsigned int group = reference->getSelectedGroupIndex();
    const QString name = getFileBaseName(path);
    // The objects and tools hear one selection event once the mesh is complete. A caller that blocked
    // events itself keeps them blocked.
    const bool wereBlocked = interface && interface->eventsBlocked;
    if (interface)
        interface->blockEvents(true);
    int position = -1;
    // The null reference resolves to the active one, the same whose selected group was read above.
    // The inner overload's ZpEventObjectsChanged falls within the blocked stretch, and the
    // position is not used here.
    ZpMesh* mesh = loadMesh(path, name, nullptr, 0, group, position);
    if (interface)
        interface->blockEvents(wereBlocked);
    if (mesh && select) {
        selectObject(mesh);
        if (interface)
            interface->emitEvent(ZpEventSelectionChanged, nullptr);
        zpLog(interface) << "Loaded mesh" << name << "from file" << path;
    }
    if (interface)
        interface->updateViews();
    return mesh;
}

// Works from ids, so an object that no longer exists is simply not found. An unknown id or another
// class leaves everything unchanged; the exact class names checked here are what make the static
// casts below valid.
void ZpScene::relocMesh(unsigned long meshId, unsigned long referenceId, unsigned int groupIndex)
{
    ZpObject* meshObject = getObject(meshId);
    ZpObject* referenceObject = getObject(referenceId);
    if (!meshObject || !referenceObject || meshObject->className != QLatin1String("ZpMesh")
        || referenceObject->className != QLatin1String("ZpReferenceMesh"))
        return;
    auto* mesh = static_cast<ZpMesh*>(meshObject);
    auto* reference = static_cast<ZpReferenceMesh*>(referenceObject);
    if (mesh->parentReferenceMesh) {
        // The mesh must leave the old list before it joins the new one, because both may be the
        // same. Moving A to another group within a reference holding A, B, C gives B, C, A, with
        // no second entry for A.
        std::vector<ZpMesh*>& list = mesh->parentReferenceMesh->meshes;
        list.erase(std::remove(list.begin(), list.end(), mesh), list.end());
    }
    // The parent pointer, the parent id and the group describe one placement and have to change
    // together with the two lists.
    mesh->parentReferenceMesh = reference;
    mesh->groupIndex = groupIndex;
    mesh->parentReferenceMeshId = reference->id;
    reference->meshes.push_back(mesh);
    selectedMesh = mesh;
    selectReferenceMeshGroup(reference, groupIndex);
    selectObject(mesh);
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
}
