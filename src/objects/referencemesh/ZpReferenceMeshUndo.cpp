// Mask and group undo steps of a reference mesh.
#include "objects/referencemesh/ZpReferenceMeshUndo.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>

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
    if (!mesh || !before || !mesh->mask)
        return;
    values.resize(mesh->numVertices);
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
    apply(true);
}

// --- group ------------------------------------------------------------------------------------------------

ZpReferenceMeshGroupUndoCommand::ZpReferenceMeshGroupUndoCommand(const QString& text, unsigned long referenceId,
                                                                 uint8_t groupIndex, ZpConnection* connection)
    : ZpObjectUndoCommand(text, referenceId, connection), group(groupIndex)
{
    if (group == 0)
        return;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    if (!mesh || group >= mesh->groups.size())
        return;
    const ZpReferenceMeshGroup* g = mesh->groups[group];
    active = true;
    beforeName = afterName = g->name;
    beforeVisible = afterVisible = g->visible;
    beforeColor = afterColor = g->color;
}

void ZpReferenceMeshGroupUndoCommand::apply(const QString& newName, bool newVisible, const QColor& newColor)
{
    if (!active || !updateObjectPointer())
        return;
    ZpReferenceMesh* mesh = zpFindReferenceMesh(scene, objectId);
    if (!mesh || group >= mesh->groups.size())
        return;
    ZpReferenceMeshGroup* g = mesh->groups[group];
    g->name = newName;
    g->visible = newVisible;
    g->color = newColor;
    if (g->treeItem) {
        g->treeItem->setText(0, newName);
        if (g->treeItem->visibilityBox)
            g->treeItem->visibilityBox->setChecked(newVisible);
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

// --- loading ----------------------------------------------------------------------------------------------

ZpReferenceMeshLoadUndoCommand::ZpReferenceMeshLoadUndoCommand(const QString& filePath, ZpConnection* connection)
    : ZpObjectCreateUndoCommand(connection), name(getFileName(filePath)), path(filePath)
{
    ZpReferenceMesh* mesh = scene ? scene->loadReferenceMesh(name, path, 0) : nullptr;
    if (!mesh) {
        setText(QStringLiteral("Failed Load Reference"));
        if (interface)
            interface->alert("Couldn't load reference mesh!");
        return;
    }
    selectLoaded(mesh);
    objectId = mesh->id;
    meshName = mesh->name;
    setText(QStringLiteral("Load Reference Mesh ( ") + meshName + QStringLiteral(")"));
    if (interface)
        interface->updateViews();
}

void ZpReferenceMeshLoadUndoCommand::selectLoaded(ZpReferenceMesh* mesh)
{
    scene->selectReferenceMesh(mesh);
    scene->setCentralObject(mesh);
    scene->selectObject(mesh);
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
}

void ZpReferenceMeshLoadUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (objectId != 0 && scene)
        scene->deleteObject(objectId, false);
    restoreSelection();
}

void ZpReferenceMeshLoadUndoCommand::redo()
{
    const bool pushed = skipRedo;
    ZpUndoCommand::redo();
    if (pushed || objectId == 0 || !scene)
        return;
    zpLog(interface) << "Resurrect reference mesh" << name;
    if (interface)
        interface->blockEvents(true);
    if (ZpReferenceMesh* mesh = scene->loadReferenceMesh(name, path, objectId))
        selectLoaded(mesh);
    else if (interface)
        interface->alert("Couldn't load reference mesh!");
    if (interface) {
        interface->blockEvents(false);
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->updateViews();
    }
}
