// Input checks shared by the geometry, curvature and field kernels: a kernel calls one of these
// first and returns false when it fails, so that a hostile mesh ends in a log line, not a crash.
#pragma once

#include <Eigen/Core>

namespace zp {

// True when V has 3 finite columns (2 when allow2d) and F has `corners` columns of indices into V.
// Otherwise logs "Error: <caller>: ..." and returns false. An empty F is accepted.
bool checkMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const char* caller,
               int corners = 3, bool allow2d = false);

// Index of the first triangle whose area is zero for practical purposes (twice its area at most
// 1e-12 times its longest squared edge, or not finite), or -1 when there is none.
int firstDegenerateTriangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// checkMesh for triangles plus firstDegenerateTriangle: logs the zero-area triangle and returns false.
bool checkNonDegenerateTriangles(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const char* caller);

} // namespace zp
