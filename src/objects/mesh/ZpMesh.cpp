// Editable mesh: construction under its reference, its buttons and deletion.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpVisibilityUndoCommands.h"

#include <algorithm>

ZpMesh::ZpMesh(const QString& n, ZpReferenceMesh* reference, unsigned int group, ZpConnection* c)
    : ZpObject(n, c), parentReferenceMesh(reference), groupIndex(group)
{
    className = QStringLiteral("ZpMesh");
    friendlyClassName = QStringLiteral("Mesh");
    contextKey = QStringLiteral("mesh");
    label = QStringLiteral("mesh");
    labelPlural = QStringLiteral("meshes");
    saveToScene = true;
    sceneOrder = 1;
    if (reference)
        parentReferenceMeshId = reference->id;
}

ZpMesh::~ZpMesh() = default;

void ZpMesh::onButton(const QString& name)
{
    if (name == QLatin1String("isolate") && interface)
        interface->storeUndo(new ZpIsolateUndoCommand(QStringLiteral("Isolate Mesh"), id, 0, connection));
}

void ZpMesh::onDeleteObject(bool deleting)
{
    ZpObject::onDeleteObject(deleting);
    zpLog(interface) << name << "deleting...";
    ZpReferenceMesh* reference = nullptr;
    if (scene) {
        ZpObject* found = scene->getObject(parentReferenceMeshId);
        if (found && found->className == QLatin1String("ZpReferenceMesh"))
            reference = static_cast<ZpReferenceMesh*>(found);
    }
    if (!reference) {
        zpLog(interface) << "Warning:" << "Reference mesh not found for object" << name;
    } else {
        auto& list = reference->meshes;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (scene) {
        auto& objects = scene->objects;
        objects.erase(std::remove(objects.begin(), objects.end(), static_cast<ZpObject*>(this)), objects.end());
    }
    parentReferenceMesh = reference;
    if (reference && scene)
        scene->selectReferenceMesh(reference);
}
