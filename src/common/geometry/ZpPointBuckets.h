// Points bucketed in cubes of one size, for "which of these few points lie within r of here" over
// many places: each query looks at the 27 cubes round its own.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zp {

class ZpPointBuckets {
public:
    // Rows `points` of V, in cubes of side `radius` (> 0).
    ZpPointBuckets(const Eigen::MatrixXd& V, const std::vector<int>& points, double radius)
        : V_(V), radius_(radius)
    {
        if (V.rows() > 0)
            origin_ = V.colwise().minCoeff();
        for (int p : points)
            buckets_[key(cube(V.row(p)))].push_back(p);
    }

    // Calls visit(point, distance) for every point within the radius of `at`.
    template <typename Visit>
    void forEachNear(const Eigen::RowVector3d& at, Visit&& visit) const
    {
        if (buckets_.empty())
            return;
        const Eigen::Vector3i c = cube(at);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto it = buckets_.find(key(c + Eigen::Vector3i(dx, dy, dz)));
                    if (it == buckets_.end())
                        continue;
                    for (int p : it->second) {
                        const double d = (V_.row(p) - at).norm();
                        if (d < radius_)
                            visit(p, d);
                    }
                }
    }

private:
    // Cube coordinates are held within 2^20 (and a non-finite one at 0): far-flung points share the
    // outermost cubes, which costs time but never a point within the radius.
    Eigen::Vector3i cube(const Eigen::RowVector3d& p) const
    {
        Eigen::Vector3i c;
        for (int k = 0; k < 3; ++k) {
            const double x = std::floor((p(k) - origin_(k)) / radius_);
            c(k) = std::isfinite(x) ? int(std::clamp(x, -1048576.0, 1048576.0)) : 0;
        }
        return c;
    }
    static std::uint64_t key(const Eigen::Vector3i& c)
    {
        const auto part = [](int x) { return std::uint64_t(std::uint32_t(x) & 0x1fffffu); };
        return (part(c.x()) << 42) | (part(c.y()) << 21) | part(c.z());
    }

    const Eigen::MatrixXd& V_;
    double radius_;
    Eigen::RowVector3d origin_ = Eigen::RowVector3d::Zero();
    std::unordered_map<std::uint64_t, std::vector<int>> buckets_;
};

} // namespace zp
