// Mesh statistics as one parallel reduction over the triangles.
#include "remesh/ZpMeshStats.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>

#include <algorithm>

namespace zp {

namespace {

// Triangles are folded into partial sums over ranges in parallel, and the partials are joined in
// pairs into one total. Only that total is divided into an average edge length and a centre, since
// averages of separate ranges could not simply be added.
struct Partial
{
    AABB aabb;
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
    double edgeSum = 0.0, edgeMax = 0.0, area = 0.0;
    size_t edges = 0;

    void join(const Partial& o)
    {
        aabb.expandBy(o.aabb);
        center += o.center;
        edgeSum += o.edgeSum;
        edgeMax = std::max(edgeMax, o.edgeMax);
        area += o.area;
        edges += o.edges;
    }
};

} // namespace

MeshStats compute_mesh_stats(const MatrixXu& F, const MatrixXf& V, bool deterministic, const ZpProgress& progress)
{
    MeshStats stats;
    // A matrix without exactly three rows counts as having no triangles, and the zero statistics
    // come back with no progress reported.
    const uint32_t numFaces = F.rows() == 3 ? (uint32_t)F.cols() : 0;
    if (numFaces == 0 || V.cols() == 0)
        return stats;
    progress("Computing mesh statistics", 0.f);
    // The sums continue from p, because one task may fold several ranges in turn.
    auto body = [&](const tbb::blocked_range<uint32_t>& r, Partial p) {
        for (uint32_t f = r.begin(); f != r.end(); ++f) {
            const Eigen::Vector3f v0 = V.col(F(0, f)), v1 = V.col(F(1, f)), v2 = V.col(F(2, f));
            p.aabb.expandBy(v0);
            p.aabb.expandBy(v1);
            p.aabb.expandBy(v2);
            const double area = 0.5 * (double)(v1 - v0).cross(v2 - v0).norm();
            p.area += area;
            // Weighted by area, so centroids at x = 0 and x = 4 with areas 1 and 3 give 12 / 4 =
            // 3.
            p.center += area * ((v0 + v1 + v2) / 3.f).cast<double>();
            const double e0 = (v1 - v0).norm(), e1 = (v2 - v1).norm(), e2 = (v0 - v2).norm();
            p.edgeSum += e0 + e1 + e2;
            p.edgeMax = std::max({p.edgeMax, e0, e1, e2});
            // An edge shared by two triangles is counted twice, in the sum and here alike, so it
            // weighs double against a border edge in the average.
            p.edges += 3;
        }
        return p;
    };
    auto join = [](Partial a, const Partial& b) {
        a.join(b);
        return a;
    };
    const tbb::blocked_range<uint32_t> range(0, numFaces, 1024);
    // Floating-point sums depend on the joining order, which the plain reduction lets scheduling
    // decide.
    const Partial total = deterministic ? tbb::parallel_deterministic_reduce(range, Partial(), body, join)
                                        : tbb::parallel_reduce(range, Partial(), body, join);
    stats.aabb = total.aabb;
    stats.surfaceArea = total.area;
    stats.averageEdgeLength = total.edges ? total.edgeSum / (double)total.edges : 0.0;
    stats.maximumEdgeLength = total.edgeMax;
    // With zero total area there is no weighting to divide by, so the box centre stands in.
    stats.weightedCenter = total.area > 0 ? Eigen::Vector3f((total.center / total.area).cast<float>())
                                          : stats.aabb.center();
    progress("Computing mesh statistics", 1.f);
    return stats;
}

} // namespace zp
