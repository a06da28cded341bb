// Long-edge subdivision of a triangle mesh on its directed-edge structure: every edge longer than a
// length is split at its midpoint, longest first, until none is longer. Existing vertices keep their
// indices; new vertices and faces are appended. An edge of a triangle with a repeated corner, or whose
// opposite is not a proper neighbour, is left as it is. Shared by the matrix mesh and the remeshing kit.
#pragma once

#include "kernel/ZpColumnMatrices.h"
#include "kernel/ZpProgress.h"

#include <Eigen/Core>

namespace zp {

// Triangles as rows of F (3 columns) and positions as rows of V, with the directed-edge lists of
// buildDEdgeRows for that F. `serial` runs the initial scan on the calling thread; the result is the same
// either way. Returns false when aborted (the mesh is then left consistent but partly split).
bool subdivideLongEdgesRows(Eigen::MatrixXi& F, Eigen::MatrixXd& V, VectorXu& vertexEdge, VectorXu& oppositeEdge,
                            VectorXb& boundary, VectorXb& nonManifold, float maxLength, bool serial,
                            const ZpProgress& progress = {});

// The remeshing kit's form: triangles as columns of F, positions as columns of V, and the lists of
// build_dedge. V2E, E2E and the flags stay valid for the refined mesh.
bool subdivide(MatrixXu& F, MatrixXf& V, VectorXu& V2E, VectorXu& E2E, VectorXb& boundary, VectorXb& nonManifold,
               float maxLength, bool deterministic, const ZpProgress& progress = {});

} // namespace zp
