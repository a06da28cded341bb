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

// Where the plane meets edge `edge` of the mesh (ends included); an entry that does not cross otherwise.
ZpPlaneCrossing planeCrossingOfEdge(const ZpMesh& mesh, int edge, const Vec3& planePoint, const Vec3& planeNormal);

// The split and the joins alone, for callers that choose the crossings themselves: `crossings` holds one entry
// per edge of the mesh as it is now, in edge order. Tags every edge (first scratch word = index + 1), splits the
// crossing edges in order (each entry's `vertex` becomes the vertex made), joins each face's first two cuts
// (with `forceFaces` as above) and appends the cut vertices of the joined faces to `joined`, without repeats, in
// first-occurrence order. The new vertices stay where the crossings put them; the caller moves them, refreshes
// them and updates the faces. True when an edge was split.
bool splitMeshAtCrossings(ZpMesh& mesh, std::vector<ZpPlaneCrossing>& crossings, bool forceFaces,
                          std::vector<int>& joined);
