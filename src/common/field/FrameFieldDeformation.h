// Deformation of a triangle mesh that turns a frame field into a cross field.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>

namespace zp {

// Warps (V, F) so that the frame field (FF1, FF2: two tangent vectors per face, of any length and
// angle) becomes as close as possible to unit, orthogonal directions on the warped mesh. Local-global
// iterations: per face the closest orthonormal pair to the current images of FF1 and FF2 sets a target
// linear map for that face; then the vertex positions whose per-face gradients best match those
// targets (area-weighted least squares) are solved for. `lambda` pulls the gradients toward the rest
// shape as well (0: follow the field only; the result's gradients are then (target + lambda x rest) /
// (1 + lambda)). With `perturb` the start is the rest shape moved by a tiny reproducible noise, which
// keeps the closest-rotation step away from exact ties. The first vertex of every connected part keeps
// its position. Outputs: the warped vertices and the images of FF1 and FF2 under each face's final
// linear map (not normalised). A face whose two vectors are parallel or zero just keeps its shape.
// Fails with a log line on bad input and zero-area triangles, and when `progress` asks to abort (it is
// polled between the iterations, on the calling thread).
bool frameFieldDeformation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& FF1,
                           const Eigen::MatrixXd& FF2, Eigen::MatrixXd& Vdeformed, Eigen::MatrixXd& FF1deformed,
                           Eigen::MatrixXd& FF2deformed, int iterations = 50, double lambda = 0.1,
                           bool perturb = true, const ZpProgress* progress = nullptr);

} // namespace zp
