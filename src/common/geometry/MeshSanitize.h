// Preparation of a triangle mesh for the automatic retopology: unreferenced vertices and duplicated
// triangles removed, manifoldness tested and the orientation made consistent, each step logged.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>

namespace zp {

// Cleans V (one row per vertex) and F (one row of three indices per triangle) in place, writing its lines
// through the progress log hook. True when nothing had to be removed or re-oriented and the mesh is edge
// and vertex manifold; a non-manifold mesh is still cleaned and oriented. Unusable input (a face matrix not
// three wide, an index outside V, a coordinate that is not finite) is logged and left as it was: false.
bool sanitizeMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const ZpProgress& progress = {});

} // namespace zp
