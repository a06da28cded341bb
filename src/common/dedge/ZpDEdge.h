// Directed-edge structure over a face matrix: one outgoing half-edge per vertex, the opposite of every
// half-edge, boundary and non-manifold flags, built in three parallel passes. Half-edge e = d * f + i runs
// from corner i of face f to corner (i + 1) mod d. Used by the plane split, the long-edge subdivision and
// the remeshing kit.
#pragma once

#include "kernel/ZpColumnMatrices.h"
#include "kernel/ZpProgress.h"

#include <Eigen/Core>
#include <cstddef>

namespace zp {

// What the vertex pass found, for callers that log it.
struct ZpDEdgeCounts
{
    size_t nonManifold = 0;
    size_t boundary = 0;
    size_t isolated = 0;
};

// The message of a corner index that names no vertex.
extern const char* const ZpDEdgeOutOfBoundsMessage;

// Faces as columns (d rows, any d >= 2), vertex count = V.cols(). Outputs hold -1 where nothing is set.
// Returns false (after writing the out-of-bounds message to the log hook) when a corner index names no
// vertex; the outputs must then not be used.
bool buildDEdge(const Eigen::MatrixXi& F, const Eigen::MatrixXd& V, Eigen::VectorXi& vertexEdge,
                Eigen::VectorXi& oppositeEdge, Eigen::VectorXi& boundary, Eigen::VectorXi& nonManifold,
                ZpDEdgeCounts* counts = nullptr, const ZpProgress& progress = {});

// Faces as rows (d columns), the layout of the matrix mesh; unsigned outputs with all bits set for "none".
bool buildDEdgeRows(const Eigen::MatrixXi& F, size_t numVertices, VectorXu& vertexEdge, VectorXu& oppositeEdge,
                    VectorXb& boundary, VectorXb& nonManifold, ZpDEdgeCounts* counts = nullptr,
                    const ZpProgress& progress = {});

// The remeshing kit's form: triangles as columns of F (3 rows), vertex count = V.cols().
bool build_dedge(const MatrixXu& F, const MatrixXf& V, VectorXu& V2E, VectorXu& E2E, VectorXb& boundary,
                 VectorXb& nonManifold, const ZpProgress& progress = {});

} // namespace zp
