// Cutting a triangle mesh along a plane on its directed-edge structure, so that afterwards no edge crosses
// the plane and the section is made of mesh edges; long-edge subdivision of vertex and face matrices; and
// the double-precision segment and ray tests against a plane that the cut uses.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>

namespace zp {

// Segment a -> b against the plane through p with normal n. t: distance from a; X: the crossing. A crossing
// counts only strictly inside the segment, more than 1e-10 from both ends; a segment parallel to the plane
// (|n . unit(b - a)| <= 1e-10) never crosses. Outputs carry no meaning when false.
bool intersectSegmentPlane(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& p,
                           const Eigen::Vector3d& n, double& t, Eigen::Vector3d& X);
// Ray o + t d against the plane; false only when d is parallel to it. t may be negative.
bool intersectRayPlane(const Eigen::Vector3d& o, const Eigen::Vector3d& d, const Eigen::Vector3d& p,
                       const Eigen::Vector3d& n, double& t, Eigen::Vector3d& X);

// Splits every edge crossing the plane at its crossing, longest first, together with the one or two
// triangles at it. Input vertices keep their indices, new ones follow in the order of the splits. Edges at a
// non-manifold vertex are not split. `value` is accepted for callers that pass a tolerance; the only
// tolerances are those of intersectSegmentPlane. False (after a log line) for unusable input, which is left
// unchanged.
bool splitByPlane(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::Vector3d& p, const Eigen::Vector3d& n,
                  const ZpProgress& progress = {}, double value = 0.0);

// Splits every edge longer than `length` at its midpoint, longest first, through the remeshing kit's
// directed edges in its deterministic mode. False (after a log line) for unusable input.
bool subdivideMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, float length, const ZpProgress& progress = {});

} // namespace zp
