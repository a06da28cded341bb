// Mask, group, delete and load undo steps of a reference mesh.
#include "objects/referencemesh/ZpReferenceMeshUndo.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTempFolder.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshData.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <atomic>

// Records and replays changes to reference meshes: painted masks, group edits, deletion and
// loading. Steps keep the object's id instead of a pointer and look the mesh up again here each
// time, because deleting and restoring creates a new object under the old id. The lookup gives
// null for a missing scene, an unknown id or an object of another class, and callers then do
// nothing. Mask and group steps hold both states in memory, while delete and load steps bring the
// mesh back from a file under its former id.
ZpReferenceMesh* zpFindReferenceMesh(ZpScene* scene, unsigned long id)
{
    ZpObject* object = scene ? scene->getObject(id) : nullptr;
    if (!object || object->className != QLatin1String("ZpReferenceMesh"))
        return nullptr;
    return static_cast<ZpReferenceMesh*>(object);
}

// --- mask ------------------------------------------------------------------------------------------------

ZpReferenceMaskUndoCommand::ZpReferenceMaskUndoCommand(const QString& text, unsigned long referenceId,
                                                       const uint8_t* before, ZpConnection* connection)
    : ZpObjectUndoCommand(text, referenceId, connection)
{
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    // If anything is missing the value list stays empty, and applying the step later changes no
    // vertex.
    if (!mesh || !before || !mesh->mask)
        return;
    // The caller passes the mask as it was before the edit; the mesh already holds the result. The
    // array passed in must have one byte for each vertex.
    values.resize(mesh->numVertices);
    // Both states share one 16-bit number, the old in the low byte and the new in the high byte.
    // Before 10 and after 255 give 10 + 255 * 256 = 65290.
    for (uint32_t i = 0; i < mesh->numVertices; ++i)
        values[i] = uint16_t(before[i] | (uint16_t(mesh->mask[i]) << 8));
}

void ZpReferenceMaskUndoCommand::apply(bool after)
{
    if (!updateObjectPointer())
        return;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    if (!mesh || !mesh->mask)
        return;
    // A reload may have left the mesh with fewer vertices than were recorded.
    const uint32_t count = std::min<uint32_t>(uint32_t(values.size()), mesh->numVertices);
    for (uint32_t i = 0; i < count; ++i) {
        // Takes the wanted byte out again: 65290 >> 8 is 255 for redo, and 65290 & 0xff is 10 for
        // undo.
        const uint8_t value = uint8_t(after ? values[i] >> 8 : values[i] & 0xff);
        // Equal bytes are already on the GPU too: only changed vertices are written.
        if (mesh->mask[i] != value)
            mesh->setMask(i, value, true);
    }
    if (interface)
        interface->refresh();
}

void ZpReferenceMaskUndoCommand::undo()
{
    ZpObjectUndoCommand::undo();
    apply(false);
}

void ZpReferenceMaskUndoCommand::redo()
{
    ZpObjectUndoCommand::redo();
    // Directly after recording the mesh already has these values, so a pass at that moment finds
    // no difference and writes nothing.
    apply(true);
}

// --- group ------------------------------------------------------------------------------------------------

ZpReferenceMeshGroupUndoCommand::ZpReferenceMeshGroupUndoCommand(const QString& text, unsigned long referenceId,
                                                                 uint8_t groupIndex, ZpConnection* connection)
    : ZpObjectUndoCommand(text, referenceId, connection), group(groupIndex)
{
    // Group 0 is the reference itself, whose name, visibility and colour are changed through
    // property steps.
    if (group == 0)
        return;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    if (!mesh || group >= mesh->groups.size())
        return;
    const ZpReferenceMeshGroup* g = mesh->groups[group];
    // Set only once a group was found and copied; applying the step requires it, so a step without
    // stored values cannot blank a group.
    active = true;
    // Before and after start out equal, and the caller then overwrites the one value it changes.
    // Renaming "hair" to "fur" thus leaves visibility and colour the same in both directions.
    beforeName = afterName = g->name;
    beforeVisible = afterVisible = g->visible;
    beforeColor = afterColor = g->color;
}

void ZpReferenceMeshGroupUndoCommand::apply(const QString& newName, bool newVisible, const QColor& newColor)
{
    if (!active || !updateObjectPointer())
        return;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    // The group count is tested again because the mesh may have been reloaded with fewer groups
    // since the step was made.
    if (!mesh || group >= mesh->groups.size())
        return;
    ZpReferenceMeshGroup* g = mesh->groups[group];
    // The three values are written together, whichever of them the step was made for.
    g->name = newName;
    g->visible = newVisible;
    g->color = newColor;
    // A group can be without a tree row, and then only the data changes. Where there is a row,
    // setting its check box by code emits no clicked signal, so undoing creates no new step.
    if (g->treeItem) {
        g->treeItem->setText(0, newName);
        if (g->treeItem->visibleCheckBox)
            g->treeItem->visibleCheckBox->setChecked(newVisible);
        if (g->treeItem->colorButton)
            setButtonColor(g->treeItem->colorButton, newColor);
    }
    if (interface)
        interface->refresh();
}

void ZpReferenceMeshGroupUndoCommand::undo()
{
    ZpObjectUndoCommand::undo();
    apply(beforeName, beforeVisible, beforeColor);
}

void ZpReferenceMeshGroupUndoCommand::redo()
{
    ZpObjectUndoCommand::redo();
    apply(afterName, afterVisible, afterColor);
}

// --- deleting -------------------------------------------------------------------------------------------------

QString zpDeletedReferencePath(unsigned long referenceId)
{
    // An id comes back after its object is gone, so the id alone could name the copy of an older delete
    // that is still on the stack: a run-wide counter keeps every copy apart.
    static std::atomic<unsigned> serial(0);
    // For id 7 the first call of a run tries reference_7_1.zpr and the next one reference_7_2.zpr.
    const QString stem = zpTempFolder() + QStringLiteral("reference_") + QString::number(referenceId) + QLatin1Char('_');
    QString path;
    // The counter starts over with each run, so a file left from another run may already have the
    // number; the loop moves on until a free name turns up.
    do {
        path = stem + QString::number(++serial) + QStringLiteral(".zpr");
    } while (QFile::exists(path));
    return path;
}

// A null reference counts as a failed write.
bool zpWriteReferenceCopy(ZpReferenceMesh* reference, const QString& path)
{
    // A silent copy in the native format: the caller falls back to the source file when it fails.
    return reference && reference->saveBinary(path, false);
}

ZpReferenceMeshDeleteUndoCommand::ZpReferenceMeshDeleteUndoCommand(const QString& t, unsigned long referenceId,
                                                                   ZpConnection* c)
    : ZpObjectDeleteUndoCommand(t, referenceId, c)
{
    zpLog(interface) << "Create reference mesh delete undo command" << t << referenceId;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    // Leaving here keeps the backup path empty, which is how redo and undo know that there is
    // nothing to delete or restore.
    if (!mesh) {
        zpLog(interface) << "Warning:" << "Couldn't find mesh to store as undo!";
        return;
    }
    name = mesh->name;
    sourcePath = mesh->filePath;
    // Child meshes go away with their reference, so each is captured in a record that this command
    // owns and frees in its destructor.
    for (ZpMesh* child : mesh->meshes)
        meshes.push_back(new ZpMeshData(child));
    backupPath = zpDeletedReferencePath(objectId);
    zpLog(interface) << "Binary mesh backup path:" << backupPath;
    // The copy is written while the mesh still exists; the deletion itself happens in redo. It
    // preserves the geometry even if the source file changes or disappears later.
    backupWritten = zpWriteReferenceCopy(mesh, backupPath);
    if (!backupWritten)
        zpLog(interface) << "Warning:" << "Couldn't write reference mesh backup, undo reads the source file" << sourcePath;
    central = mesh->central;
    visible = mesh->visible;
    // Group states are stored by position, the world group included, and are put back by position
    // too.
    for (const ZpReferenceMeshGroup* g : mesh->groups)
        groups.push_back({g->name, g->visible, g->color, g->initialColor});
    // The command keeps this record for undo and deletes it in the destructor.
    selection = scene->getSelectionData();
    zpLog(interface) << "Selection data" << selection->objectId << selection->data;
    // A separate copy is needed since the mesh's own properties end with the mesh. It has no
    // parent, so the destructor deletes it.
    properties = new ZpProperties(mesh->properties, nullptr);
}

ZpReferenceMeshDeleteUndoCommand::~ZpReferenceMeshDeleteUndoCommand()
{
    for (ZpMeshData* data : meshes)
        delete data;
    delete selection;
    delete properties;
}

void ZpReferenceMeshDeleteUndoCommand::redo()
{
    ZpUndoCommand::redo();
    if (!scene || backupPath.isEmpty())
        return;
    scene->deleteObject(objectId, false);
    zpLog(interface) << "Done";
}

void ZpReferenceMeshDeleteUndoCommand::undo()
{
    ZpUndoCommand::undo();
    zpLog(interface) << "Resurrect reference mesh" << name << objectId;
    if (!scene || !interface)
        return;
    interface->blockEvents(true);
    ZpReferenceMesh* mesh = nullptr;
    // Loading under the old id lets other steps on the stack, which know the mesh only by that id,
    // find it again. The source file is read only when the copy could not be written.
    if (!backupPath.isEmpty())
        mesh = scene->loadReferenceMesh(name, backupWritten ? backupPath : sourcePath, objectId);
    if (mesh) {
        // It refers to its source file again, not to the copy.
        mesh->filePath = sourcePath;
        mesh->fileBasePath = getFilePath(sourcePath) + QLatin1Char('/');
        mesh->setToolTip(sourcePath);
        scene->selectReferenceMesh(mesh);
        if (central)
            scene->setCentralObject(mesh);
        // Children are created again under their old ids and at their old group and mesh
        // positions, then filled from their records. One that cannot be created is skipped, and
        // the rest still come back.
        for (ZpMeshData* data : meshes) {
            ZpMesh* child = scene->createMesh(data->name, mesh, data->objectId, data->groupIndex, data->meshIndex);
            if (!child)
                continue;
            data->copyTo(child);
            child->propertiesToControls();
        }
        // After the meshes: the selection of the moment of deletion may be one of them.
        zpLog(interface) << "Restore selection data" << selection->objectId << selection->data;
        scene->selectObject(selection);
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        // The saved properties replace those that loading had set, and the controls are then
        // updated from them.
        mesh->properties->copyFrom(properties);
        mesh->propertiesToControls();
        // The panels' values steer the object: let it follow them (its name among them). The central and
        // visible flags are the scene's and the command's own.
        for (const QString& property : properties->getNames())
            if (property != QLatin1String("central") && property != QLatin1String("visible"))
                mesh->onProperty(property);
        // Visibility goes back through its own call, and the property is then set silently so that
        // it agrees with the object.
        mesh->setVisible(visible);
        mesh->setBoolSilent(QStringLiteral("visible"), visible);
        // If the source file was read instead of the copy, the group count may differ; only
        // positions present on both sides are restored.
        for (size_t g = 0; g < groups.size() && g < mesh->groups.size(); ++g) {
            ZpReferenceMeshGroup* group = mesh->groups[g];
            group->name = groups[g].name;
            group->visible = groups[g].visible;
            group->color = groups[g].color;
            group->initialColor = groups[g].initialColor;
        }
    }
    // Reached after a failed load as well, so that events do not stay blocked.
    interface->blockEvents(false);
    interface->updateViews();
    interface->refresh();
}

// --- loading ----------------------------------------------------------------------------------------------

ZpReferenceMeshLoadUndoCommand::ZpReferenceMeshLoadUndoCommand(const QString& filePath, ZpConnection* connection)
    : ZpObjectCreateUndoCommand(connection), name(getFileName(filePath)), path(filePath)
{
    if (interface)
        interface->beginLoadReport();
    // The load is carried out while the command is being constructed. Id 0 lets the scene choose
    // one.
    ZpReferenceMesh* mesh = scene ? scene->loadReferenceMesh(name, path, 0) : nullptr;
    // A refused file is shown with its name and the reader's reason.
    if (interface)
        interface->endLoadReport(path, !mesh, QStringLiteral("Couldn't load reference mesh!"));
    if (!mesh) {
        setText(QStringLiteral("Failed Load Reference"));
        // Refused or stopped by Escape: the scene is as it was, and a step would undo nothing.
        setObsolete(true);
        return;
    }
    selectLoaded(mesh);
    // The chosen id is kept so that undo can delete this very object and redo can load it under
    // the same number.
    objectId = mesh->id;
    meshName = mesh->name;
    setText(QStringLiteral("Load Reference Mesh ( ") + meshName + QStringLiteral(")"));
    if (interface)
        interface->updateViews();
}

void ZpReferenceMeshLoadUndoCommand::selectLoaded(ZpReferenceMesh* mesh)
{
    // The mesh has to be central before the cameras are framed, because framing is meant for the
    // new central object.
    scene->selectReferenceMesh(mesh);
    scene->setCentralObject(mesh);
    // A new central object is seen whole, with a margin, from every camera.
    scene->frameAllCameras();
    scene->selectObject(mesh);
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
}

void ZpReferenceMeshLoadUndoCommand::undo()
{
    ZpUndoCommand::undo();
    // An id of 0 means the load did not succeed, so there is nothing to delete.
    if (objectId != 0 && scene)
        scene->deleteObject(objectId, false);
    restoreSelection();
}

void ZpReferenceMeshLoadUndoCommand::redo()
{
    // Read before the base call so that a change made there does not matter. When set, the mesh
    // loaded by the constructor is still present, and loading again would read the file twice.
    const bool pushed = skipRedo;
    ZpUndoCommand::redo();
    if (pushed || objectId == 0 || !scene)
        return;
    zpLog(interface) << "Resurrect reference mesh" << name;
    if (interface)
        interface->blockEvents(true);
    if (interface)
        interface->beginLoadReport();
    // The file is read from disk again, under the id of the first load, so later steps that name
    // this id stay valid. Its current content counts, and a file that is gone gives null.
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(name, path, objectId);
    if (interface)
        interface->endLoadReport(path, !mesh, QStringLiteral("Couldn't load reference mesh!"));
    if (mesh)
        selectLoaded(mesh);
    if (interface) {
        // Events are released whether or not the load worked, and only then is the selection
        // change announced.
        interface->blockEvents(false);
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
}
