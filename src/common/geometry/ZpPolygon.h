// Polygon normals (quad, polygon, fan, per-corner normals of a closed loop) and the triangulation of a
// polygon by recursive diagonal splits. Used for face triangulation, hole filling and face normals.
#pragma once

#include "geometry/ZpVec.h"

#include <cstdint>
#include <utility>
#include <vector>

// Three corner index values. The first field holds the triangle's last corner in polygon order and the
// third its first, so reading them from third to first gives the polygon's winding.
struct ZpTriangle
{
    uint32_t v[3] = {0, 0, 0};
};

// unit((triangleNormal(a, b, c) + triangleNormal(c, d, a)) / 2).
Vec3 quadNormal(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);
// (1, 0, 0) below three corners; the triangle or quad normal for three or four; the mean normal of the
// polygon's triangulation beyond.
Vec3 polygonNormal(const std::vector<Vec3>& points);
// The mean of the unit normals of the fan's triangles (centre, corner i, corner i + 1); (1, 0, 0) for none.
Vec3 polygonFanNormal(Vec3 centre, const std::vector<Vec3>& points);
// One normal per point of a closed loop: unit((previous - point) x (next - point)); (1, 0, 0) each for one
// or two points.
void calcConnectedPointsNormals(const std::vector<Vec3>& points, std::vector<Vec3>& normals);

// Appends the triangles of the polygon (corner positions and the index values written for them, parallel
// lists). A polygon of n >= 3 corners always gives n - 2 triangles, wherever it lies in space. Always true.
bool triangulatePolygon(const std::vector<Vec3>& points, const std::vector<unsigned>& indices,
                        std::vector<ZpTriangle>& triangles);
// One recursion step on a part of the polygon: its positions and index values (parallel lists) and the
// split taken when no diagonal qualifies.
bool triangulate(const std::vector<Vec3>& points, const std::vector<unsigned>& indices,
                 std::vector<ZpTriangle>& triangles, const std::pair<unsigned, unsigned>& fallbackSplit);
// Quality in [-1, 1] of the diagonal between corners i and j of the polygon: -1 when the diagonal leaves
// the polygon (it crosses an edge, passes through a corner, or one side turns against the polygon's
// orientation), otherwise the cosine of the fold between the two sides along the diagonal (1 when flat).
float checkSplitQuality(const std::pair<unsigned, unsigned>& split, const std::vector<Vec3>& points);
