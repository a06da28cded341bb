// Least-squares conformal map of a triangle mesh into the plane.
#pragma once

#include <Eigen/Core>

namespace zp {

// Flattens (V, F) into UV (#V x 2) so that every triangle is mapped as close to a similarity as
// possible (least-squares conformal energy), with the vertices b pinned at the rows of bc (#b x 2).
// Needs at least two distinct pinned vertices in every connected part of the mesh and no zero-area
// triangle; otherwise fails with a log line. Vertices that no triangle uses get (0, 0). Triangles
// keep their orientation: a counter-clockwise triangle (seen from its normal) stays
// counter-clockwise in UV.
bool lscm(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
          const Eigen::MatrixXd& bc, Eigen::MatrixXd& UV);

} // namespace zp
