// Checks shared by the patch tests: the invariants every generated patch must keep.
#pragma once

#include "patch/ZpPatchMesh.h"

#include <string>
#include <vector>

namespace zp::patchtest {

// Empty when the mesh is an all-quad topological disk whose boundary, walked from corner 0 in the
// faces' winding direction, meets l[0] edges up to corner 1, l[1] up to corner 2 and so on, with
// every corner index on the boundary and nowhere else; otherwise what is wrong.
std::string patchProblem(const zp::patch::Patch& mesh, const std::vector<int>& l);

// The boundary vertices in walking order, starting at corner 0 (empty when there is no corner 0).
std::vector<zp::patch::Patch::VertexHandle> boundaryWalk(const zp::patch::Patch& mesh);

// Interior vertices of valence other than 4, corners of valence other than 2 and other boundary
// vertices of valence other than 3.
int irregularVertexCount(const zp::patch::Patch& mesh);

std::string describe(const std::vector<int>& l);

} // namespace zp::patchtest
