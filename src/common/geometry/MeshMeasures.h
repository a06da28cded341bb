// Per-face measures and tangent-space helpers of a triangle mesh: double areas, barycentres, mean
// edge length, local face bases, rotation of tangent vectors and averaging face values onto vertices.
#pragma once

#include <Eigen/Core>

namespace zp {

// Twice the area of every triangle. For V with 3 columns the unsigned value; for V with 2 columns
// (a parametrisation) the signed value, positive for counter-clockwise triangles.
bool doubleArea(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& dblA);

// Mean of the corners of every face (any number of corners per face).
bool barycenters(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& BC);

// Mean length of the mesh's edges, each edge counted once; 0 for a mesh without faces or with bad
// input (logged).
double averageEdgeLength(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// Orthonormal frame of every triangle: B1 the unit vector from corner 0 to corner 1, B3 the unit
// normal of the winding, B2 = B3 x B1 (so B1, B2, B3 are right-handed and a positive angle in the
// (B1, B2) plane turns counter-clockwise about the normal). A zero-area triangle gets B2 = B3 = 0.
bool localBasis(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& B1,
                Eigen::MatrixXd& B2, Eigen::MatrixXd& B3);

// Turns row i of X by angles(i) in the plane of (B1.row(i), B2.row(i)), counter-clockwise from B1
// toward B2. X is taken by its components in that plane (its part along the normal is dropped);
// the length of the in-plane part is kept.
bool rotateVectors(const Eigen::MatrixXd& X, const Eigen::VectorXd& angles, const Eigen::MatrixXd& B1,
                   const Eigen::MatrixXd& B2, Eigen::MatrixXd& rotated);
// The same with one angle for every row.
bool rotateVectors(const Eigen::MatrixXd& X, double angle, const Eigen::MatrixXd& B1,
                   const Eigen::MatrixXd& B2, Eigen::MatrixXd& rotated);

// Per-face values S (#F x k) averaged onto the vertices: row v of SV is the plain mean of the rows of
// the faces that use v, zero for a vertex that no face uses. Works for any number of corners per face.
bool averageOntoVertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& S,
                         Eigen::MatrixXd& SV);

} // namespace zp
