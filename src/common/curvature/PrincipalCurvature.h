// Principal curvatures and directions of a triangle mesh by fitting a quadric height field to the
// neighbourhood of every vertex.
#pragma once

#include <Eigen/Core>

namespace zp {

// Per vertex: PD1/PV1 the maximal principal direction and curvature, PD2/PV2 the minimal ones
// (PV1 >= PV2). Curvature is positive where the surface bends away from its normal (a sphere with
// outward normals has +1/r). The neighbourhood of a vertex is its `radius`-ring when useKring is
// set, otherwise the vertices within radius x the mean edge length that are reached through edges
// inside that ball. A radius below 2 is raised to 2 (logged as a warning). Directions are unit
// tangent vectors, orthogonal to each other. A vertex whose neighbourhood is too small or flat in
// one direction for a fit (or that no triangle uses) gets zero directions and values. Fails on bad
// input and when no vertex at all can be fitted.
bool principalCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& PD1,
                        Eigen::MatrixXd& PD2, Eigen::VectorXd& PV1, Eigen::VectorXd& PV2,
                        int radius = 5, bool useKring = true);

} // namespace zp
