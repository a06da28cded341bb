// Detached copies of editable meshes.
#include "objects/mesh/undo/ZpMeshData.h"

#include "framework/ZpProperties.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>

// Copies a mesh's state into a detached object and can later write it into a mesh. The constructor
// reads the live mesh field by field and works out its place in the parent's list. copyTo writes
// most of that back, but leaves the target's class name, type name, id, initialName and list
// position alone.
ZpMeshData::ZpMeshData(ZpMesh* mesh) : QObject(nullptr)
{
    // Made before the null check, so that an empty copy has a properties object too.
    properties = new ZpProperties(mesh ? mesh->properties : nullptr, this);
    if (!mesh)
        return;
    className = mesh->className;
    typeName = mesh->friendlyClassName;
    name = mesh->name;
    objectId = mesh->id;
    label = mesh->label;
    labelPlural = mesh->labelPlural;
    selected = mesh->selected;
    visible = mesh->visible;
    initialName = mesh->getString(QStringLiteral("initialName"));
    scrollX = mesh->scrollX;
    scrollY = mesh->scrollY;
    toolTip = mesh->toolTip;
    bbCentre = mesh->bbCentre;
    bbSize = mesh->bbSize;
    unitScale = mesh->unitScale;
    central = mesh->central;
    color = mesh->color;
    referenceMeshId = mesh->parentReferenceMeshId;
    vertices = mesh->vertices;
    edges = mesh->edges;
    faces = mesh->faces;
    texCoords = mesh->texCoords;
    filePath = mesh->filePath;
    filePathFromScene = mesh->filePathFromScene;
    groupIndex = mesh->groupIndex;
    // Stays null when the id finds nothing or an object of another class; the class name is
    // checked before the cast.
    ZpReferenceMesh* parent = nullptr;
    if (mesh->scene) {
        ZpObject* found = mesh->scene->getObject(referenceMeshId);
        if (found && found->className == QLatin1String("ZpReferenceMesh"))
            parent = static_cast<ZpReferenceMesh*>(found);
    }
    // The third mesh in the list gets 2. A result of 0 can mean first place or no parent found.
    if (parent) {
        const auto found = std::find(parent->meshes.begin(), parent->meshes.end(), mesh);
        meshIndex = found == parent->meshes.end() ? -1 : int(found - parent->meshes.begin());
    }
}

ZpMeshData::~ZpMeshData() = default;

void ZpMeshData::copyTo(ZpMesh* mesh) const
{
    if (!mesh)
        return;
    mesh->name = name;
    mesh->properties->copyFrom(properties);
    mesh->label = label;
    mesh->labelPlural = labelPlural;
    mesh->selected = selected;
    mesh->visible = visible;
    mesh->scrollX = scrollX;
    mesh->scrollY = scrollY;
    mesh->setToolTip(toolTip);
    mesh->bbCentre = bbCentre;
    mesh->bbSize = bbSize;
    mesh->unitScale = unitScale;
    mesh->central = central;
    mesh->color = color;
    mesh->parentReferenceMeshId = referenceMeshId;
    mesh->replaceArrays(vertices, edges, faces, texCoords);
    mesh->filePath = filePath;
    mesh->filePathFromScene = filePathFromScene;
    mesh->groupIndex = groupIndex;
    // Comes last, so that the render data is built from the restored records and fields.
    mesh->clearRenderData();
    mesh->generateRenderData();
}
