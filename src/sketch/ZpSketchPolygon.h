// ZpSketchPolygon: a closed cycle of two to six sketch lines joined at sketch vertices, with its sides
// sampled at the lines' division points. Records refer to lines and vertices by id, never by pointer, so
// that copies and undo snapshots of a sketch stay consistent.
#pragma once

#include "geometry/ZpVec.h"

#include <QList>
#include <QVector>

#include <cstdint>

struct ZpSketchPolygon
{
    uint64_t id = 0;
    // Vertex and line ids in the order the search met them; side i runs from foundVertices[i] to
    // foundVertices[i + 1], the last side back to foundVertices[0].
    QList<uint64_t> foundVertices;
    QList<uint64_t> foundLines;
    // The same ids in the polygon's orientation (reversed when the search met it against the normal).
    QList<uint64_t> vertices;
    QList<uint64_t> lines;
    Vec3 center;
    Vec3 normal;
    bool selected = false;
    // Per side: division-point positions and normals from the side's first vertex to its second.
    QVector<QVector<Vec3>> sidePoints;
    QVector<QVector<Vec3>> sideNormals;
    QVector<bool> sideReversed;
    QVector<bool> sideGeometry;
    QVector<QVector<int>> sideIndices;
    // The last patching succeeded.
    bool patchValid = true;
    bool enabled = true;
};
