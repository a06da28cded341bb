// ZpMesh: the editable retopology mesh every tool works on, always made over a reference mesh and
// belonging to one of its groups. This is the part the scene's registry and selection need (its parent
// reference, its selection counts and centre, its deletion); the records, topology operations, picking,
// drawing, files and undo snapshots are added by the mesh's own work.
#pragma once

#include "framework/ZpObject.h"

class ZpReferenceMesh;

class ZpMesh : public ZpObject
{
    Q_OBJECT
public:
    ZpMesh(const QString& name, ZpReferenceMesh* reference, unsigned int groupIndex, ZpConnection* connection);
    ~ZpMesh() override;

    ZpReferenceMesh* parentReferenceMesh = nullptr;
    // The parent is found again by this id (it may have been deleted and re-created).
    unsigned long parentReferenceMeshId = 0;
    unsigned int groupIndex = 0;

    unsigned int getNumSelectedVertices() const { return 0; }
    unsigned int getNumSelectedEdges() const { return 0; }
    unsigned int getNumSelectedFaces(bool visibleOnly) const { Q_UNUSED(visibleOnly); return 0; }
    // Sizes of the record arrays, and the faces with three corners with the triangles all faces split into
    // (the sum of corner count - 2), for the statistics.
    unsigned int getNumVertices() const { return 0; }
    unsigned int getNumEdges() const { return 0; }
    unsigned int getNumFaces() const { return 0; }
    void getTriangleCounts(unsigned int& threeCornerFaces, unsigned int& triangles) const
    {
        threeCornerFaces = 0;
        triangles = 0;
    }
    // The mean of the selected vertices, of the ends of the selected edges and of the selected faces' centres.
    Vec3 getSelectionCenter() const { return Vec3(); }

    // "isolate" shows only this mesh, its reference and its group, as an undo step.
    void onButton(const QString& name) override;

    // Leaves its reference's mesh list and the scene's object list, then selects its reference.
    void onDeleteObject(bool deleting) override;
};
