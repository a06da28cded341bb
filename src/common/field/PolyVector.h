// Polyvector field interpolation and the conversion of a frame field to its closest cross field.
#pragma once

#include <Eigen/Core>

namespace zp {

// Interpolates a field of N direction lines per face (each vector u stands for the line {u, -u})
// from the constrained faces b. bc holds one row of 3N numbers per constrained face: its N vectors.
// Per face the lines are the roots of the polynomial prod_i (w - u_i^2) in the face's complex plane;
// its N coefficients are interpolated smoothly across edges with the constraints held exactly, and
// the roots of every face's interpolated polynomial give its vectors. N is bc.cols() / 3. output
// (#F x 3N): N vectors per face, in no particular order, their lengths interpolated as well. A
// connected part of the mesh without constraints gets N lines evenly spread from its lowest face's
// first local axis. Fails with a log line on bad input, zero-area triangles, edges of more than two
// triangles and inconsistent orientation.
bool nPolyVector(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
                 const Eigen::MatrixXd& bc, Eigen::MatrixXd& output);

// The cross field closest to a frame field: per face, the cross whose directions lie half-way
// between FF1 and FF2 turned back by a quarter turn (the mean of the two in the 4th power of their
// directions). X (#F x 3) is its unit representative nearest to FF1; a face where FF1 and FF2 are
// both zero gets the zero vector.
bool frameToCrossField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& FF1,
                       const Eigen::MatrixXd& FF2, Eigen::MatrixXd& X);

} // namespace zp
