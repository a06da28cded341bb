// The patch mesh: an OpenMesh polygon mesh in double precision whose vertices carry the pattern's
// corner index and the placement flags the patch filling writes (fixed, boundary, side, sidePoint).
#pragma once

#include "ZpPatchParam.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>

namespace zp::patch {

struct PatchTraits : public OpenMesh::DefaultTraits
{
    typedef OpenMesh::Vec3d Point;
    typedef OpenMesh::Vec3d Normal;

    VertexAttributes(OpenMesh::Attributes::Status);
    HalfedgeAttributes(OpenMesh::Attributes::PrevHalfedge | OpenMesh::Attributes::Status);
    EdgeAttributes(OpenMesh::Attributes::Status);
    FaceAttributes(OpenMesh::Attributes::Status);

    VertexTraits
    {
    public:
        int cornerIndex = -1;  // 0 … N − 1 on the polygon's corners: corner i starts side i
        bool fixed = false;    // position given: a boundary value of the Laplace solve
        bool boundary = false; // on the polygon's boundary
        int side = -1;         // polygon side whose point the vertex holds
        int sidePoint = -1;    // index of that point within the side
    };
};

using Patch = OpenMesh::PolyMesh_ArrayKernelT<PatchTraits>;

// Builds the quad patch of a computed parameter into mesh (emptied first): the pattern's core, the
// padding strips, corner indices rotated by the permutation so that corner i starts polygon side i,
// and faces reversed for mirrored permutations. Every face is a quad and the mesh is a topological
// disk. Walking the boundary from corner 0 in the faces' winding direction (in OpenMesh terms:
// start at the boundary halfedge leaving corner 0 and step to its previous halfedge each time)
// meets l[0] edges up to corner 1, then l[1] edges up to corner 2, and so on, so the faces' normals
// agree with a polygon whose sides turn counter-clockwise about its normal. False, with an empty
// mesh, for a parameter that is not computed or does not realise its l.
bool generateTopology(const PatchParam& param, Patch& mesh);

} // namespace zp::patch
