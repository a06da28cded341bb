// ZpMeshData: a detached copy of one editable mesh (identity, object state, properties, group and place in
// its reference's list) from which the mesh is rebuilt under its old parent, id and position by the undo
// commands that delete meshes. The mesh's record arrays join the copy with the mesh's own records.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class ZpMesh;
class ZpProperties;

class ZpMeshData : public QObject
{
public:
    // Copies the mesh; null gives an empty copy.
    explicit ZpMeshData(ZpMesh* mesh);
    ~ZpMeshData() override;

    // Writes the copied name, properties, flags, colour, file path, parent and group into the mesh.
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
    bool central = false;
    QColor color;
    unsigned long referenceMeshId = 0;
    QString filePath;
    unsigned int groupIndex = 0;
    // Position in the parent's mesh list; -1 when it is not in the list, 0 when the parent is not found.
    int meshIndex = 0;
};
