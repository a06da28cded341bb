// ZpReferenceMesh: the dense, read-only triangle mesh the user builds over, one per loaded reference file.
// A scene object holding the geometry arrays, the named triangle groups, the hierarchy that answers the
// scene's ray and proximity queries, the guide-line direction constraints and the editable meshes made
// over it. This is the part the scene's registry, selection and symmetry need (records, activity, group
// selection, selection data, deletion with its meshes); loading, drawing, GPU buffers, mask, colours,
// texture, panels and the scene element are added by the reference mesh's own work.
#pragma once

#include "framework/ZpObject.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <cstdint>
#include <vector>

class ZpBVH;
class ZpMesh;

// A guide-line direction constraint on one triangle (read by the remesher).
struct ZpSketchDirection
{
    uint32_t triangle = 0;
    Vec3 direction;
    Vec3 position;
    bool crease = false;
};

class ZpReferenceMesh : public ZpObject
{
    Q_OBJECT
public:
    ZpReferenceMesh(const QString& name, const QString& filePath, ZpConnection* connection);
    ~ZpReferenceMesh() override;

    bool yUp = true;
    // Set while a group other than group 0 of this reference is the selected one.
    bool highlightSelectedGroups = false;
    // Owned; built at the end of loading.
    ZpBVH* bvh = nullptr;
    std::vector<ZpSketchDirection> sketchDirections;
    // This is the scene's active reference (only the scene sets it).
    bool active = false;
    uint32_t numVertices = 0;
    // Three floats per vertex (malloc).
    float* vertices = nullptr;
    uint32_t numVertexNormals = 0;
    float* vertexNormals = nullptr;
    uint32_t numTriangles = 0;
    // malloc.
    ZpReferenceTriangle* triangles = nullptr;
    // Owned; group 0 ("world") stands for the whole mesh once loaded.
    std::vector<ZpReferenceMeshGroup*> groups;
    // The editable meshes made over this reference (scene objects as well).
    std::vector<ZpMesh*> meshes;

    void setActive(bool value) { active = value; }
    // Frees the geometry, the groups and the hierarchy; the object stays usable.
    void clear();
    // The first selected group, 0 when none is.
    unsigned int getSelectedGroupIndex() const;
    // Draws the triangles with whatever shader is bound (the symmetry band); nothing until drawing exists.
    void renderNoShaders() {}

    bool isVisible() override { return visible; }
    // The selected group index, as an int.
    void getSelectData(QVariant& data) override;
    // Selects this reference with the group of the int value and makes it the active reference.
    void processSelectData(const QVariant& data) override;
    // Deletes the meshes made over it, leaves the scene's lists, and selects the first remaining reference.
    void onDeleteObject(bool deleting) override;
    bool isBlockObjectRender() override;
};
