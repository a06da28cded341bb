// Deformation of a triangle mesh that turns a frame field into a cross field.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>

#include <memory>
#include <string>

namespace zp {

// The deformation below in two parts: what reads the mesh alone (its operators, the factorised
// system, the perturbed start), which can be made while the field is still being solved, then the
// iterations that follow the field. prepare then deform gives what frameFieldDeformation gives.
class ZpFrameFieldDeformer
{
public:
    ZpFrameFieldDeformer();
    ~ZpFrameFieldDeformer();
    ZpFrameFieldDeformer(const ZpFrameFieldDeformer&) = delete;
    ZpFrameFieldDeformer& operator=(const ZpFrameFieldDeformer&) = delete;

    // Keeps its own copy of the mesh. False on zero-area triangles, a negative or infinite lambda,
    // negative iterations or a system that cannot be factorised: with a log line, or, when `quiet`,
    // with the line kept in failure() instead (for a preparation on another thread).
    bool prepare(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int iterations, double lambda, bool perturb,
                 bool quiet = false);
    // Whether the last prepare succeeded on exactly this mesh with these settings.
    bool preparedFor(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int iterations, double lambda,
                     bool perturb) const;
    const std::string& failure() const { return failureLine; }
    // The iterations on the prepared mesh (see frameFieldDeformation); false with a log line without a
    // successful prepare, on a bad field, and when `progress` asks to abort.
    bool deform(const Eigen::MatrixXd& FF1, const Eigen::MatrixXd& FF2, Eigen::MatrixXd& Vdeformed,
                Eigen::MatrixXd& FF1deformed, Eigen::MatrixXd& FF2deformed, const ZpProgress* progress = nullptr);

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared;
    std::string failureLine;
};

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
