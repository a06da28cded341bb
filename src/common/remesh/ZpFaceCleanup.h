// Last pass over the remesher's faces: one orientation per piece, facing the way the input's normals
// do, no tiny pieces, and no face folded over itself.
#pragma once

#include "kernel/ZpColumnMatrices.h"

#include <set>

namespace zp {

struct ZpFaceCleanupReport
{
    size_t reorientedFaces = 0; // faces turned to agree with their piece
    size_t reversedPieces = 0;  // pieces that faced against the input's normals, turned back
    size_t droppedPieces = 0;   // pieces below the minimum faces or area
    size_t droppedFaces = 0;
    size_t keptPieces = 0;      // pieces left
    size_t unfoldedFaces = 0;   // folded faces mended by moving their vertices
    size_t foldedFaces = 0;     // folded faces left
};

// F is the kit's face matrix (see extract_faces: 4 rows with quads, where (a, a, b, c) is a triangle
// and (a, b, c, c) a fan piece around c; or 3 rows of triangles), O and N one column per vertex (N the
// vertex normals oriented like the input). Faces are turned so that every piece (faces joined across
// shared edges) is consistently oriented and faces the way N does on the whole; pieces of fewer than
// minPieceFaces faces, or of less than minPieceAreaFraction of the largest piece's area or minPieceArea
// (absolute; the largest piece never goes for its area), are dropped (their vertices stay, unused);
// around faces folded over themselves (no split into triangles facing along their vertices' normals) the
// vertices outside `fixed` are smoothed toward their neighbours' mean, in the tangent plane, over a region
// that grows by a ring a round for up to eight rounds; the positions with the fewest folds are kept and
// what stays folded is counted.
ZpFaceCleanupReport cleanupFaces(MatrixXf& O, const MatrixXf& N, MatrixXu& F, const std::set<uint32_t>& fixed,
                                 size_t minPieceFaces, double minPieceAreaFraction = 0.0, double minPieceArea = 0.0);

} // namespace zp
