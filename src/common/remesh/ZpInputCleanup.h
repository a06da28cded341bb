// First pass over the remesher's input: the defects of scans that the field steps would otherwise take
// for borders of the surface (duplicated triangles, fins, bow-tie wings, loose specks) are removed, so
// that they neither hold the fields nor leave holes and folds in the quads.
#pragma once

#include "kernel/ZpColumnMatrices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

struct ZpInputCleanupReport
{
    size_t duplicatedFaces = 0; // further copies of a triangle on the same three vertices
    size_t droppedPieces = 0;   // pieces below the area threshold
    size_t droppedFaces = 0;    // their triangles
    size_t keptPieces = 0;      // separate pieces left (0 when the input has no triangles)
    bool changed() const { return duplicatedFaces + droppedFaces > 0; }
};

// V (3 x #V) and F (3 x #F) as the remeshing kit holds them, E2E and nonManifold from build_dedge on
// them. Of the triangles on the same three vertices one is kept: the one whose winding most of its
// neighbours agree with (the first on a tie). Pieces are the triangles joined across edges of exactly
// two triangles that run opposite ways; pieces of less than minPieceAreaFraction of the largest
// piece's area, or of less than minPieceArea (absolute), are dropped; the largest piece always stays. When anything is removed, F is rewritten and V keeps only the vertices that
// are still used (in their order); the directed edges must then be built again. For a caller that keeps
// data per input vertex or triangle: vertexRemap (#V in) gets every input vertex's new column or INVALID,
// faceOrigin (#F out) every kept triangle's input column.
ZpInputCleanupReport cleanupInput(MatrixXf& V, MatrixXu& F, const VectorXu& E2E, const VectorXb& nonManifold,
                                  double minPieceAreaFraction, std::vector<uint32_t>* vertexRemap = nullptr,
                                  std::vector<uint32_t>* faceOrigin = nullptr, double minPieceArea = 0.0);

} // namespace zp
