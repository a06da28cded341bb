// Repair of a triangle mesh as scanners and other programs write it, so that the field, parametrisation
// and quad steps can run on it: invalid and duplicated faces, zero-area and needle triangles, edges of
// more than two triangles, vertices where separate fans meet, loose pieces, mixed orientation and spikes.
#pragma once

#include <Eigen/Core>

#include <string>

namespace zp {

struct ZpMeshRepairSettings {
    // A triangle is degenerate when twice its area is at most degenerateRatio x its longest squared
    // edge (an angle of about 0.06 degrees at 1e-3). It is collapsed along its shortest edge when that
    // edge is shorter than needleRatio x its longest (a needle), otherwise its longest edge is flipped
    // (a cap, whose third corner lies on that edge).
    double degenerateRatio = 1e-3;
    double needleRatio = 0.2;
    // Pieces (parts connected across manifold edges) whose area is below this fraction of the largest
    // piece's, or that have fewer than minPieceFaces triangles, are dropped.
    double minPieceAreaFraction = 0.005;
    int minPieceFaces = 8;
    // Vertices at the very same position are joined before anything else (unwelded triangle soups).
    bool weldCoincident = true;
    // Closed pieces face outwards (positive enclosed volume).
    bool orientOutwards = true;
    // Interior vertices that, with a neighbour, bend the surface by more than a quarter turn in
    // opposite directions (a spike beside the dent it was pulled from) are moved to the centre of
    // their neighbours: noise that would put two opposite cross-field singularities side by side.
    bool flattenSpikes = true;
};

struct ZpMeshRepairReport {
    int invalidFaces = 0;          // out-of-range or non-finite corners, or a corner named twice
    int weldedVertices = 0;        // joined to an earlier vertex at the same position
    int collapsedEdges = 0;        // short edges of needle triangles collapsed
    int flippedEdges = 0;          // long edges of cap triangles flipped
    int droppedDegenerate = 0;     // degenerate triangles that neither could mend, dropped
    int duplicatedFaces = 0;       // second and later copies of a triangle on the same three vertices
    int nonManifoldEdges = 0;      // edges of more than two triangles, split apart
    int splitVertices = 0;         // vertex copies made where separate fans met at one vertex
    int cutEdges = 0;              // edges cut open where a piece turned over (no consistent orientation)
    int splitEdges = 0;            // edges split where one fan met the same neighbour twice
    int reorientedFaces = 0;       // triangles turned to agree with their piece
    int reversedPieces = 0;        // closed pieces turned outwards
    int droppedPieces = 0;         // pieces below the size threshold
    int droppedPieceFaces = 0;     // their triangles
    int pieces = 0;                // pieces kept
    int borderEdges = 0;           // open-border edges of the result
    int flattenedSpikes = 0;       // vertices moved to flatten spikes
    bool changed() const
    {
        return invalidFaces + weldedVertices + collapsedEdges + flippedEdges + droppedDegenerate +
                   duplicatedFaces + nonManifoldEdges + splitVertices + cutEdges + splitEdges + reorientedFaces + reversedPieces +
                   droppedPieces + flattenedSpikes > 0;
    }
    // One line per repair that did anything, for the log.
    std::string summary() const;
};

// Repairs (V, F) into (outV, outF): a mesh whose every edge has one or two triangles, whose vertices
// each have one fan, whose pieces are oriented consistently and whose triangles pass the field
// steps' zero-area test. faceOrigin (optional, #outF): the input triangle every output triangle comes
// from (a flipped pair keeps the indices of the pair). Writes the report's summary to the kernel log
// when anything was repaired. Fails with a log line only on matrices of the wrong shape; a mesh of
// which nothing is left gives empty outputs and true.
bool repairTriangleMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const ZpMeshRepairSettings& settings,
                        Eigen::MatrixXd& outV, Eigen::MatrixXi& outF, ZpMeshRepairReport* report = nullptr,
                        Eigen::VectorXi* faceOrigin = nullptr);

} // namespace zp
