// ZpSketchPolygon: a closed cycle of two to six sketch lines joined at sketch vertices, with its sides
// sampled at the lines' division points and the quad patch that fills it. Records refer to lines and
// vertices by id, never by pointer, so that copies and undo snapshots of a sketch stay consistent.
#pragma once

#include "patch/ZpPatchParam.h"

#include "geometry/ZpVec.h"

#include <QList>
#include <QVector>

#include <cstdint>

// One vertex of a polygon's quad patch.
struct ZpSketchPatchVertex
{
    Vec3 position;
    Vec3 normal{1.f, 0.f, 0.f};
    // The side (entry of patchSides) and the point on it the vertex sits on; -1 inside.
    int side = -1;
    int sidePoint = -1;
    // On the boundary: fixed in the Laplace solve, left out of normal averaging and relaxation.
    bool fixed = false;
    bool boundary = false;
    // The mesh vertex the patch tool made for it.
    int meshVertex = -1;
};

// One face of a polygon's quad patch; a fourth corner of -1 makes it a triangle.
struct ZpSketchPatchQuad
{
    int corners[4] = {-1, -1, -1, -1};
    Vec3 normal{1.f, 0.f, 0.f};
};

// A polygon side as the patcher takes it: its points and whether it lies along mesh edges.
struct ZpSketchPatchSide
{
    QVector<Vec3> points;
    bool geometry = false;
};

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
    // Mean position and normal of all points of the side lines.
    Vec3 center;
    Vec3 normal;
    bool selected = false;
    // Per side: division-point positions and normals from the side's first vertex to its second.
    QVector<QVector<Vec3>> sidePoints;
    QVector<QVector<Vec3>> sideNormals;
    QVector<bool> sideReversed;
    QVector<bool> sideGeometry;
    QVector<QVector<int>> sideIndices;
    QVector<ZpSketchPatchVertex> patchVertices;
    QVector<ZpSketchPatchQuad> patchQuads;
    QVector<QVector<int>> patchVertexFaces;
    QVector<QVector<int>> patchVertexNeighbours;
    // The last patching succeeded.
    bool patchValid = true;
    bool enabled = true;
    // Scratch index of the division optimisation (its variable's position); only that run reads it.
    int32_t solverIndex = -1;
    QVector<ZpSketchPatchSide> patchSides;
    // The pattern the patch was made with (computed once the polygon is patched).
    zp::patch::PatchParam patchParam;
};
