// N-direction (N-RoSy) field design on the faces of a triangle mesh with hard constraints.
#pragma once

#include <Eigen/Core>

namespace zp {

// Smoothest N-direction field through the constrained faces: every face f in b takes the direction
// of row bc(i) (projected into the face; a row with no in-plane part constrains nothing), the other
// faces minimise the change of the field across their edges. The field is designed in the N-th power
// of its directions by linear least squares with the constraints held exactly. A connected part of
// the mesh without a usable constraint takes its smoothest field there (the eigenvector of the least
// eigenvalue of that energy, which spreads the singularities out instead of crowding them far from
// a single held face), turned so that its lowest face is aligned with its own first local axis.
// R (#F x 3): one unit representative direction per face (the constraint itself on a constrained
// face). S (#V): the field's index at every vertex in turns (multiples of 1/N; 0 on open borders);
// on a closed mesh the indices sum to its Euler characteristic. Fails with a log line on bad input,
// zero-area triangles, edges of more than two triangles and inconsistent orientation.
bool nrosy(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
           const Eigen::MatrixXd& bc, int N, Eigen::MatrixXd& R, Eigen::VectorXd& S);

} // namespace zp

namespace zp {

struct ZpProgress;

struct ZpSingularityPairReport {
    int solves = 0;              // nrosy solves made
    int pairsFound = 0;          // close pairs of opposite singularities met, over all solves
    int droppedConstraints = 0;  // constraints left out because they forced such pairs
    // The constraints the last solve held (faces and their direction rows).
    Eigen::VectorXi keptFaces;
    Eigen::MatrixXd keptDirections;
};

// nrosy, then, while two singularities of opposite index lie closer than minDistance (and at most
// `rounds` times): the constraints within minDistance of either are left out and the field solved
// again. Such pairs come from constraints that disagree over a short span (noise, or two features
// meeting); a quad grid cannot place both within one quad and folds there. With minDistance <= 0 or
// no constraints, plain nrosy. The abort poll of `progress`, when given, is asked before every solve
// after the first; a stop fails with a log line.
// `likely` (optional) names the constraints that a solve of the same constraints on a nearby shape of
// the mesh kept (its report's kept rows): the field through them is solved beside the first solve, on
// another thread, and stands for the second solve when the first one's pairs leave exactly those
// constraints. The result is the same either way; only the wait for the second solve goes.
bool nrosyApartSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
                             const Eigen::MatrixXd& bc, int N, double minDistance, int rounds, Eigen::MatrixXd& R,
                             Eigen::VectorXd& S, ZpSingularityPairReport* report = nullptr,
                             const ZpProgress* progress = nullptr, const ZpSingularityPairReport* likely = nullptr);

} // namespace zp
