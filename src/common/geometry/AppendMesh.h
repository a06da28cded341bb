// Appending one vertex/face matrix mesh to another, as the automatic features gather several
// references into one mesh.
#pragma once

#include <Eigen/Core>

namespace zp {

// V and F grow by the rows of V2 and F2; F2's indices are offset by V's row count before the call.
// Both meshes must have the same column counts (three), unless the first one is empty.
void appendMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2, const Eigen::MatrixXi& F2);
// The same, and the per-vertex values of the second mesh follow those of the first.
void appendMesh(Eigen::MatrixXd& V, Eigen::VectorXd& values, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2,
                const Eigen::VectorXd& values2, const Eigen::MatrixXi& F2);

} // namespace zp
