// Cutting an editable mesh along a plane: every edge the plane meets is split where it meets it and the cuts are
// joined across each face. Shared by the modify panel's split by the symmetry plane and the slice tool.
#pragma once

#include "geometry/ZpVec.h"

#include <vector>

class ZpMesh;

// One entry per edge of the mesh as it was before the cut.
struct ZpPlaneCrossing
{
    bool crosses = false;
    int vertex = -1; // index the vertex made on this edge receives
    Vec3 position;   // where the plane meets the edge
    Vec3 normal;     // normalised mean of the end normals (unnormalised when that mean has zero length)
};

// Splits every edge the plane (point, normal) meets, ends included, and joins each face's first two cuts by an
// edge; with `forceFaces` also the first cut to the first corner that is an end of neither cut edge, so that the
// remainder of a quad with a corner cut off forms a triangle and a quad. The new vertices are moved onto the
// visible reference surfaces. `crossings` is scratch (left empty). True when an edge was split.
bool splitMeshByPlane(ZpMesh& mesh, const Vec3& planePoint, const Vec3& planeNormal, bool forceFaces,
                      std::vector<ZpPlaneCrossing>& crossings);
