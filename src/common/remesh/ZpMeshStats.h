// Statistics of a column-per-element triangle mesh that size the remeshing run: bounding box of the
// triangle corners, surface area, average and maximum edge length, area-weighted centre.
#pragma once

#include "bvh/ZpAABB.h"
#include "kernel/ZpColumnMatrices.h"
#include "kernel/ZpProgress.h"

namespace zp {

struct MeshStats
{
    AABB aabb;
    Eigen::Vector3f weightedCenter = Eigen::Vector3f::Zero();
    double averageEdgeLength = 0.0;
    double maximumEdgeLength = 0.0;
    double surfaceArea = 0.0;
};

// `deterministic` fixes the split of the parallel sums, so repeated runs give identical figures.
MeshStats compute_mesh_stats(const MatrixXu& F, const MatrixXf& V, bool deterministic = false,
                             const ZpProgress& progress = {});

} // namespace zp
