// Declarations of the dense matrix types that widely included headers name, without Eigen's headers
// (the same types as Eigen's own MatrixXd, MatrixXi and VectorXd).
#pragma once

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
typedef Matrix<double, -1, -1, 0, -1, -1> MatrixXd;
typedef Matrix<int, -1, -1, 0, -1, -1> MatrixXi;
typedef Matrix<double, -1, 1, 0, -1, 1> VectorXd;
} // namespace Eigen
