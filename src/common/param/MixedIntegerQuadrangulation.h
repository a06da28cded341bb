// Seamless integer-grid parametrisation of a triangle mesh from a combed cross field, for quad
// extraction: per-corner (u, v) whose integer iso-lines follow the field, continue across the seams by
// a quarter-turn rotation plus an integer translation, and pass through the singular vertices and
// along the hard-feature edges.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>

#include <array>
#include <vector>

namespace zp {

struct ZpMiqSettings {
    // Grid cells along the diagonal of the mesh's bounding box: the target gradient has the length
    // gradientSize / diagonal, so one grid unit spans diagonal / gradientSize on the surface.
    double gradientSize = 30.0;
    // The map is scaled, before any rounding, so that its area in grid cells is the one the target
    // gradient gives: the least-squares fit of a field that does not integrate (noise, cones) comes out
    // shrunk, and the quads would fall short of the number asked for.
    bool keepGridArea = true;
    // Triangles within this many grid cells of a vertex put on a grid point (cones, roundVertices)
    // weigh more toward it, so that the rounding's shift of the vertex is spread over the disc instead
    // of folding its first rings. 0: no stiffening.
    double pinStiffRadius = 2.0;
    // Rounding is chaotic: besides the map at its own scale, it is rounded this many more times at
    // grid scales 2%, 4%, ... smaller and larger (alternately), and the one with the fewest folds is
    // kept. Cheap while the integer unknowns are few (a rounding and a back-substitution each); not
    // tried beyond that.
    int gridScaleTries = 4;
    // Stiffening: after a solve, every triangle whose Jacobian strays from the field's (or folds)
    // weighs stiffness x its distortion more in the next solve; repeated stiffeningIterations times
    // or until no triangle is inverted, stopping early when two solves in a row score no better than
    // the best; the best-scoring map is kept, scored as the grid-scale tries are (folds, and the area
    // off its target). Stiffness 0 or no iterations: a single solve.
    // Folds left after that are worked out with the integers held (see ZpMiqReport::unfoldSolves).
    double stiffness = 5.0;
    int stiffeningIterations = 5;
    // Stiffening is for folds that nothing after it mends: it also stops once the best map folds no
    // more than foldsLeftPerCell triangles per grid cell of its target area, with its area within
    // tolerance. The local passes below work such folds out, or the extraction patches the cells they
    // lie in. 0: stiffen until nothing folds.
    double foldsLeftPerCell = 0.0;
    // The global solves' factorisation: supernodal (dense kernels on blocks of columns, several times
    // faster on large work meshes) or simplicial. The two round the same energy to maps that differ in
    // the last bits, which a rounding can turn into another grid: simplicial until the extraction
    // closes every map the supernodal solves give.
    bool supernodalSolves = false;
    // Mixed-integer solver: rounding on/off, all integers at once (direct) or greedily. Up to a few
    // thousand integer unknowns every rounding step is followed exactly, on the integer unknowns' own
    // energy; beyond that the rounding works on the sparse system, and the iteration limits and error
    // bounds below bound its local (Gauss-Seidel) and conjugate-gradient updates between the steps.
    bool doRound = true;
    bool directRound = false;
    int maxLocalIterations = 100000;
    int maxCgIterations = 100;
    double localError = 0.01;
    double cgError = 0.01;
    // Every rounding step fixes the unknown nearest to an integer and, with it, every unknown whose
    // distance to its nearest integer is at most roundingThreshold times that smallest distance.
    double roundingThreshold = 0.5;
    // Singular vertices (the flags given, and every vertex around which the mismatches do not close)
    // on integer grid points.
    bool roundSingularities = true;
    // Further vertices to put on integer grid points.
    std::vector<int> roundVertices;
    // (triangle, local edge k) pairs, edge k running from corner k to corner (k + 1) % 3: the edge is
    // kept on an integer iso-line of u or of v, whichever the field runs closer to along it.
    std::vector<std::array<int, 2>> hardFeatures;
    // Closed loops of triangles, each sharing an edge with the next and the last with the first, that
    // go round thin tubes: the translation the map takes round each (the seams' translations crossed,
    // composed) is held, through every rounding, to the relaxed map's, rounded with its shift along the
    // tube first, so that the tube's rings of cells close instead of winding round it. A loop round
    // which the field turns is left free.
    std::vector<std::vector<int>> heldLoops;
    // Polled on the calling thread between and inside the solves: an abort fails the call ("aborted").
    const ZpProgress* progress = nullptr;
};

struct ZpMiqReport {
    int integerUnknowns = 0;
    int roundingSteps = 0;
    int stiffeningSolves = 0;
    int foldsAfterRounding = 0;     // negative or zero area in (u, v) after the mixed-integer solves
    int unfoldSolves = 0;           // local re-solves around the folds, integers held, folds stiffened
    int flippedTriangles = 0;       // negative or zero area in (u, v) in the map returned
    double gridCells = 0.0;         // area of the map, in grid cells
    int relaxedIntegers = 0;        // integer conditions that contradicted each other and were relaxed
    int coneRefinements = 0;        // solves again on a grid refined round cones that shared a point
    int heldLoops = 0;              // loops round which the map's translation was held
};

// V (#V x 3), F (#F x 3, counter-clockwise seen from outside) with the combed cross field PD1, PD2
// (one direction each per face; PD2 a quarter turn counter-clockwise from PD1), its mismatch (see
// crossFieldMismatch with isCombed) and singular-vertex flags (#V; see findCrossFieldSingularities),
// and seam marks (#F x 3, entry (f, k) not 0 where edge k is cut; see cutMeshFromSingularities).
// Interior edges whose mismatch is not 0 are cut as well.
// Writes UV (one row of (u, v) per vertex of the mesh cut along the seams) and FUV (#F x 3 rows into
// UV, one per triangle corner). Fails with a log line, leaving UV and FUV empty, on malformed input
// (held loops whose triangles do not follow each other across edges among it),
// zero-area triangles, edges of more than two triangles, inconsistently oriented triangles and
// settings out of range.
bool mixedIntegerQuadrangulation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                                 const Eigen::MatrixXd& PD2, const Eigen::MatrixXi& mismatch,
                                 const Eigen::VectorXi& isSingular, const Eigen::MatrixXi& seams,
                                 const ZpMiqSettings& settings, Eigen::MatrixXd& UV, Eigen::MatrixXi& FUV,
                                 ZpMiqReport* report = nullptr);

// How the parametrisation judges a rounded map of `triangles` triangles, `folds` of them folded, whose
// area is `cells` grid cells against targetCells (0: the area is not held); lower is better. Fewest
// folds first; among as many folds, the area nearest the target's; an area more than 3 % off counts
// like folds, one for every further hundredth, and ten more beyond 5 %. The roundings within one solve
// are searched so. With countFirst, as the solves are judged against each other, an area more than 5 %
// off (the quad count's tolerance) scores above any map within it, folded or not: folds are worked out
// after the rounding, the count is not.
double miqRoundingScore(int folds, double cells, double targetCells, Eigen::Index triangles, bool countFirst);

// The (u, v) of every triangle corner in corner order, six values per triangle: the per-corner layout
// of the quad extraction.
std::vector<double> perCornerUv(const Eigen::MatrixXd& UV, const Eigen::MatrixXi& FUV);

} // namespace zp
