// ZpMeshData: a detached copy of one editable mesh (identity, object state, properties, group and place in
// its reference's list) from which the mesh is rebuilt under its old parent, id and position by the undo
// commands that delete meshes and re-create them.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include "common/geometry/ZpVec.h"
#include "objects/mesh/records/ZpMeshRecords.h"

#include <vector>

class ZpMesh;
class ZpProperties;

class ZpMeshData : public QObject
{
public:
    // Copies the mesh; null gives an empty copy.
    explicit ZpMeshData(ZpMesh* mesh);
    ~ZpMeshData() override;

    // Writes the copied name, properties, flags, colour, records, file path, parent and group into the
    // mesh, then rebuilds its render data.
    void copyTo(ZpMesh* mesh) const;

    QString className;
    QString typeName;
    QString name;
    // Owned (a child of this object).
    ZpProperties* properties = nullptr;
    unsigned long objectId = 0;
    QString label;
    QString labelPlural;
    bool selected = false;
    bool visible = true;
    QString initialName;
    int scrollX = 0;
    int scrollY = 0;
    QString toolTip;
    Vec3 bbCentre;
    Vec3 bbSize;
    float unitScale = 1.0f;
    bool central = false;
    QColor color;
    unsigned long referenceMeshId = 0;
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
    std::vector<ZpMeshTexCoord> texCoords;
    QString filePath;
    bool filePathFromScene = false;
    unsigned int groupIndex = 0;
    // Position in the parent's mesh list; -1 when it is not in the list, 0 when the parent is not found.
    int meshIndex = 0;
};
