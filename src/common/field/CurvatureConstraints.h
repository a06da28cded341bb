// Curvature directions as cross-field constraints on scanned and sculpted surfaces: only where the
// surface is clearly more bent one way than the other at the scale of the quads, so that the field
// follows the shape and not the noise of its triangles.
#pragma once

#include <Eigen/Core>

namespace zp {

struct ZpCurvatureConstraintSettings {
    // The curvature is averaged over faces within about smoothingRadius x the target edge length.
    double smoothingRadius = 3.0;
    // A face is constrained when |k1 - k2| >= minAnisotropy x (|k1| + |k2|) (clearly anisotropic) and
    // |k1 - k2| x target edge >= minBend (bent noticeably within one quad).
    double minAnisotropy = 0.5;
    double minBend = 0.08;
};

struct ZpCurvatureConstraintReport {
    int smoothingSteps = 0;
    int constrainedFaces = 0;
};

// Per face the direction of least curvature of the smoothed curvature tensor (an edge-based estimate:
// the dihedral angle of every edge times its length, along the edge, shared by its two faces), and the
// faces where it is reliable in b (ascending) with their directions in bc, ready for nrosy. dir (#F x 3)
// holds the direction of every face (zero where the face has no tangent plane). Fails with a log line
// on bad input, zero-area triangles and edges of more than two triangles; targetEdgeLength must be
// positive.
bool curvatureConstraints(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double targetEdgeLength,
                          const ZpCurvatureConstraintSettings& settings, Eigen::VectorXi& b, Eigen::MatrixXd& bc,
                          Eigen::MatrixXd* dir = nullptr, ZpCurvatureConstraintReport* report = nullptr);

} // namespace zp
