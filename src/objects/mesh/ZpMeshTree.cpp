// The editable mesh in the scene tree: its row under its reference's or group's row, selecting, renaming
// and dragging it, its context menu and its name.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpObjectCommands.h"
#include "framework/ZpProperties.h"
#include "objects/mesh/undo/ZpMeshRelocateUndoCommand.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <QCheckBox>

ZpObjectTreeWidgetItem* ZpMesh::getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent)
{
    Q_UNUSED(parent);
    if (!sceneTreeItem) {
        QTreeWidgetItem* parentRow = nullptr;
        if (ZpReferenceMesh* reference = parentReferenceMesh) {
            // The reference's row (and its group rows) may not be built yet.
            if (!reference->sceneTreeItem && sceneTreeWidget) {
                reference->sceneTreeWidget = sceneTreeWidget;
                reference->getSceneTreeWidgetItem(nullptr);
            }
            parentRow = reference->sceneTreeItem;
            if (groupIndex != 0 && groupIndex < reference->groups.size() && reference->groups[groupIndex]->treeItem)
                parentRow = reference->groups[groupIndex]->treeItem;
        }
        sceneTreeItem = new ZpObjectTreeWidgetItem(sceneTreeWidget, this, false, true, false, sceneTreeIndex, parentRow);
        if (sceneTreeItem->visibleCheckBox)
            connect(sceneTreeItem->visibleCheckBox, &QCheckBox::clicked, this, &ZpMesh::slotCheckBoxVisibleClicked);
        sceneTreeItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    }
    sceneTreeItem->setSelected(selected);
    if (sceneTreeItem->visibleCheckBox)
        sceneTreeItem->visibleCheckBox->setChecked(visible);
    sceneTreeItem->setText(0, name);
    return sceneTreeItem;
}

void ZpMesh::onSceneViewSelect(ZpObjectTreeWidgetItem* row)
{
    const QString rowName = row && row->object ? row->object->name : name;
    const ZpObjectSelectionData selection(this);
    if (interface)
        interface->storeUndo(
            new ZpObjectSelectUndoCommand(QStringLiteral("Select Mesh (") + rowName + QStringLiteral(")"), selection, connection));
}

void ZpMesh::onSceneViewItemChanged(ZpObjectTreeWidgetItem* row)
{
    if (!row)
        return;
    const QString text = row->text(0);
    // The row also reports the text code gave it: no step for no change.
    if (text.isEmpty() || text == name)
        return;
    setName(text, false);
}

void ZpMesh::setName(const QString& newName, bool silent)
{
    if (!silent)
        storePropertyUndo1(QStringLiteral("Change Mesh Name"), QStringLiteral("name"), QVariant(newName));
    const bool recording = undoRecording;
    undoRecording = false;
    setString(QStringLiteral("name"), newName);
    undoRecording = recording;
}

void ZpMesh::onDropped(ZpObjectTreeWidgetItem* dragged, ZpObjectTreeWidgetItem* target)
{
    Q_UNUSED(dragged);
    if (!target || !target->object || !scene)
        return;
    const QString key = QStringLiteral("groupIndex");
    const int group = target->properties && target->properties->hasInt(key) ? target->properties->getIntS(key) : 0;
    unsigned int groupIndexOfTarget = group < 0 ? 0u : unsigned(group);
    ZpObject* targetObject = target->object;
    // Dropped back onto its own row: nothing moves.
    if (targetObject == this)
        return;
    // A mesh's row carries no group of its own: dropped there, the mesh joins that mesh's group.
    if (targetObject->className == QLatin1String("ZpMesh"))
        groupIndexOfTarget = static_cast<ZpMesh*>(targetObject)->groupIndex;
    const unsigned long fromReference = parentReferenceMeshId;
    const unsigned int fromGroup = groupIndex;
    // The row goes first: the scene view builds a new one under the new parent.
    zpDeleteObjectTreeItem(sceneTreeItem);
    if (targetObject->className == QLatin1String("ZpReferenceMesh")) {
        scene->relocMesh(id, targetObject->id, groupIndexOfTarget);
    } else if (targetObject->className == QLatin1String("ZpMesh")) {
        auto* targetMesh = static_cast<ZpMesh*>(targetObject);
        scene->relocMesh(id, targetMesh->parentReferenceMeshId, groupIndexOfTarget);
    }
    // A move is an edit of the scene like any other: one step back puts the mesh where it was.
    if (interface && (parentReferenceMeshId != fromReference || groupIndex != fromGroup))
        interface->storeUndo(new ZpMeshRelocateUndoCommand(QStringLiteral("Move Mesh (") + name + QStringLiteral(")"), id,
                                                           fromReference, fromGroup, parentReferenceMeshId, groupIndex,
                                                           connection));
    zpDeleteObjectTreeItem(sceneTreeItem);
}

void ZpMesh::buildRightClickMenuEntries()
{
    rightClickMenuEntries.clear();
    addRightClickMenuEntry(QStringLiteral("Isolate"), QStringLiteral("Sets the mesh as central and hides all the other meshes"),
                           QStringLiteral("isolate"), false, false);
    addRightClickMenuEntry(QStringLiteral("Export"), QStringLiteral("Export mesh"), QStringLiteral("exportMesh"), false, false);
    addRightClickMenuEntry(QStringLiteral("Export Back"),
                           QStringLiteral("Export mesh back to it's location, in case it was loaded or exported before"),
                           QStringLiteral("exportMeshBack"), false, false);
    addRightClickMenuEntry(QStringLiteral("Duplicate"), QStringLiteral("Duplicate mesh"), QStringLiteral("duplicateMesh"),
                           false, false);
    addRightClickMenuEntry(QStringLiteral("Reload"),
                           QStringLiteral("Reload this mesh from disk, in case it was loaded or exported before"),
                           QStringLiteral("mesh_reload"), false, false);
    addRightClickMenuEntry(QStringLiteral("Delete"), QStringLiteral("Delete mesh"), QStringLiteral("deleteObject"), false, false);
}

void ZpMesh::fixGroups()
{
    if (!parentReferenceMesh || groupIndex < parentReferenceMesh->groups.size())
        return;
    groupIndex = 0;
    zpDeleteObjectTreeItem(sceneTreeItem);
}
