// Gradient operator of piecewise-linear functions on a triangle or tetrahedral mesh.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace zp {

// G (3#F x #V): for a per-vertex scalar s, G * s holds the gradient of s in element f at rows f,
// #F + f and 2#F + f (x, y, z). F has 3 columns (triangles, gradients lie in the triangle's plane)
// or 4 columns (tetrahedra). An element of zero area or volume gets zero rows. Other column counts
// fail with a log line.
bool gradientOperator(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::SparseMatrix<double>& G);

// The stacked result of G * s (3#F entries) as #F rows of (x, y, z); a vector of another length gives
// zero rows.
Eigen::MatrixXd gradientRows(const Eigen::VectorXd& stacked, Eigen::Index faceCount);

// Gradient of the linear function with values u at the corners p of one triangle, as the operator
// gives it; zero for a triangle without area.
Eigen::Vector3d triangleGradient(const Eigen::Vector3d p[3], const double u[3]);

} // namespace zp
