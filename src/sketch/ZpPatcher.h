// ZpPatcher: fills one polygon's sides with a quad patch. It builds the pattern topology for a patch
// parameter, pins the boundary vertices on the sides' division points, solves the interior with a
// Laplace system and hands back plain vertex and quad records. Made for one patching, then dropped.
#pragma once

#include "sketch/ZpSketchPolygon.h"

#include "patch/ZpPatchMesh.h"
#include "patch/ZpPatchParam.h"

#include <QVector>

class ZpPatcher
{
public:
    ZpPatcher() = default;
    ~ZpPatcher() = default;

    zp::patch::Patch patch;
    QVector<ZpSketchPatchVertex> vertices;
    QVector<ZpSketchPatchQuad> quads;
    int numSides = -1;

    void clear();
    // Builds the patch for the sides; with useDefault, param is first replaced by the default pattern
    // for the sides' subdivisions. False, with param as it was, for sides that cannot be patched: an odd
    // division total, two sides of one segment each, a side of fewer than two points, or a parameter the
    // pattern layer cannot realise.
    bool generateGeometry(const QVector<ZpSketchPatchSide>& sides, zp::patch::PatchParam& param, bool useDefault);
    // Places the boundary on the sides' points (walking from corner 0), solves the interior and fills
    // vertices and quads in mesh order. False when the mesh does not fit the sides.
    bool determineGeometry(zp::patch::Patch& mesh, const QVector<ZpSketchPatchSide>& sides,
                           const zp::patch::PatchParam& param);
};
