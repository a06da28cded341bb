// Matrix types of the column-per-element layout (one column per vertex, face or edge) that the
// directed-edge structure, the matrix-mesh hierarchy and the remeshing kit exchange.
#pragma once

#include <Eigen/Core>
#include <cstdint>

namespace zp {

using MatrixXu = Eigen::Matrix<uint32_t, Eigen::Dynamic, Eigen::Dynamic>;
using MatrixXf = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
using VectorXu = Eigen::Matrix<uint32_t, Eigen::Dynamic, 1>;
using VectorXb = Eigen::Matrix<bool, Eigen::Dynamic, 1>;
using VectorXf = Eigen::Matrix<float, Eigen::Dynamic, 1>;

// Marks a missing index (no opposite edge, no outgoing edge, nothing found): all bits set, which is
// also what -1 reads as in a signed 32-bit index.
constexpr uint32_t INVALID = 0xFFFFFFFFu;

} // namespace zp
