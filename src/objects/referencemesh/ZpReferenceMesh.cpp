// Reference mesh: construction, clearing, group selection data and deletion with its meshes.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpPreferences.h"
#include "framework/ZpFeature.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpInspectorView.h"

#include <algorithm>
#include <cstdlib>

ZpReferenceMesh::ZpReferenceMesh(const QString& n, const QString& path, ZpConnection* c) : ZpObject(n, c)
{
    className = QStringLiteral("ZpReferenceMesh");
    friendlyClassName = QStringLiteral("Reference Mesh");
    contextKey = QStringLiteral("referencemesh");
    label = QStringLiteral("referencemesh");
    labelPlural = QStringLiteral("referencemeshes");
    saveToScene = true;
    sceneOrder = 0;
    filePath = path;
    if (preferences)
        yUp = preferences->getBool("yUp");
}

ZpReferenceMesh::~ZpReferenceMesh()
{
    clear();
}

void ZpReferenceMesh::clear()
{
    delete bvh;
    bvh = nullptr;
    std::free(vertices);
    vertices = nullptr;
    std::free(vertexNormals);
    vertexNormals = nullptr;
    std::free(triangles);
    triangles = nullptr;
    numVertices = numVertexNormals = numTriangles = 0;
    for (ZpReferenceMeshGroup* group : groups) {
        std::free(group->triangles);
        delete group;
    }
    groups.clear();
    sketchDirections.clear();
    highlightSelectedGroups = false;
}

unsigned int ZpReferenceMesh::getSelectedGroupIndex() const
{
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->selected)
            return unsigned(i);
    return 0;
}

void ZpReferenceMesh::getSelectData(QVariant& data)
{
    data = QVariant(int(getSelectedGroupIndex()));
}

void ZpReferenceMesh::processSelectData(const QVariant& data)
{
    if (!scene)
        return;
    const int group = data.toInt();
    scene->selectObject(this);
    scene->selectReferenceMeshGroup(this, group < 0 ? 0u : unsigned(group));
    scene->setActiveReferenceMesh(this, true);
    if (interface)
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
}

void ZpReferenceMesh::onDeleteObject(bool deleting)
{
    Q_UNUSED(deleting);
    zpLog(interface) << name << "deleting...";
    if (interface)
        interface->blockUndo(true);
    const std::vector<ZpMesh*> list = meshes;
    for (ZpMesh* mesh : list) {
        if (mesh->selected && scene) {
            if (scene->inspectorView)
                scene->inspectorView->onDeleteObject();
            if (scene->bakeView)
                scene->bakeView->onDeleteObject();
            scene->selectObject(static_cast<ZpObject*>(nullptr));
        }
        mesh->disconnect();
        mesh->onDeleteObject(true);
        delete mesh;
    }
    meshes.clear();
    if (scene) {
        if ((active || selected) && scene->inspectorView)
            scene->inspectorView->onDeleteObject();
        if ((active || selected) && scene->bakeView)
            scene->bakeView->onDeleteObject();
        auto& refs = scene->referenceMeshes;
        refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
        auto& objects = scene->objects;
        objects.erase(std::remove(objects.begin(), objects.end(), static_cast<ZpObject*>(this)), objects.end());
        scene->selectReferenceMesh(nullptr);
        scene->setCentralObject(nullptr);
        scene->selectObject(static_cast<ZpObject*>(nullptr));
        if (!refs.empty()) {
            ZpReferenceMesh* first = refs.front();
            scene->selectReferenceMesh(first);
            scene->setCentralObject(first);
        }
    }
    if (interface)
        interface->blockUndo(false);
}

bool ZpReferenceMesh::isBlockObjectRender()
{
    for (const ZpObjectFeature* feature : features)
        if (feature->blockObjectRender)
            return true;
    return blockRender;
}
