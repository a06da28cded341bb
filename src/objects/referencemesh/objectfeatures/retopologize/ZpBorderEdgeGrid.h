// The open-border edges of the work mesh, bucketed in a grid of cubes: whether a quad vertex lies on the
// reference's own border, and the nearest point of that border for a vertex that slides along it.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// The work mesh's border loops that are the reference's own border are at least two quads across, six
// target edge lengths round; a shorter loop is a scan hole smaller than the quads.
constexpr double kBorderLoopEdges = 6.0;
// A quad vertex within this share of the target edge length of the border lies on it: the extraction
// puts the vertices of the quads' border edges on the work mesh's border edges, up to rounding.
constexpr double kOnBorderShare = 0.05;

// The open-border edges of a triangle mesh on loops at least minPerimeter long.
class ZpBorderEdgeGrid
{
public:
    ZpBorderEdgeGrid(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double cellSize, double minPerimeter)
        : cell(cellSize)
    {
        std::unordered_map<uint64_t, int> count;
        count.reserve(size_t(F.rows()) * 3);
        const auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                ++count[key(F(f, k), F(f, (k + 1) % 3))];
        // Border loops (pieces of the border-edge graph) and their lengths.
        std::unordered_map<int, int> parent;
        const std::function<int(int)> find = [&](int x) {
            const int p = parent.at(x);
            return p == x ? x : parent[x] = find(p);
        };
        std::vector<std::pair<int, int>> border;
        for (const auto& [edge, n] : count)
            if (n == 1) {
                const int a = int(edge >> 32), b = int(edge & 0xffffffffu);
                if (a < 0 || b < 0 || a >= V.rows() || b >= V.rows())
                    continue;
                border.emplace_back(a, b);
                parent.emplace(a, a);
                parent.emplace(b, b);
            }
        for (const auto& [a, b] : border) {
            const int ra = find(a), rb = find(b);
            if (ra != rb)
                parent[std::max(ra, rb)] = std::min(ra, rb);
        }
        std::unordered_map<int, double> perimeter;
        for (const auto& [a, b] : border)
            perimeter[find(a)] += (V.row(a) - V.row(b)).norm();
        for (const auto& [ia, ib] : border) {
            if (perimeter[find(ia)] < minPerimeter)
                continue;
            const Eigen::Vector3d a = V.row(ia).transpose(), b = V.row(ib).transpose();
            const int id = int(segments.size());
            segments.push_back({a, b});
            const Eigen::Vector3d lo = a.cwiseMin(b), hi = a.cwiseMax(b);
            for (int64_t x = cellOf(lo.x()); x <= cellOf(hi.x()); ++x)
                for (int64_t y = cellOf(lo.y()); y <= cellOf(hi.y()); ++y)
                    for (int64_t z = cellOf(lo.z()); z <= cellOf(hi.z()); ++z)
                        cells[cellKey(x, y, z)].push_back(id);
        }
    }
    bool empty() const { return segments.empty(); }
    // Whether p lies within `reach` (at most a cell) of a border edge.
    bool near(const Eigen::Vector3d& p, double reach) const
    {
        Eigen::Vector3d point;
        return nearest(p, reach, point);
    }
    // The border's nearest point to p within `reach` (at most a cell); false when none is that near.
    bool nearest(const Eigen::Vector3d& p, double reach, Eigen::Vector3d& point) const
    {
        double best = reach * reach;
        bool found = false;
        const int64_t cx = cellOf(p.x()), cy = cellOf(p.y()), cz = cellOf(p.z());
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t y = cy - 1; y <= cy + 1; ++y)
                for (int64_t z = cz - 1; z <= cz + 1; ++z) {
                    const auto it = cells.find(cellKey(x, y, z));
                    if (it == cells.end())
                        continue;
                    for (int id : it->second) {
                        const Eigen::Vector3d& a = segments[size_t(id)].first;
                        const Eigen::Vector3d d = segments[size_t(id)].second - a;
                        const double t = std::clamp(d.dot(p - a) / std::max(d.squaredNorm(), 1e-300), 0.0, 1.0);
                        const Eigen::Vector3d q = a + t * d;
                        if ((q - p).squaredNorm() <= best) {
                            best = (q - p).squaredNorm();
                            point = q;
                            found = true;
                        }
                    }
                }
        return found;
    }

private:
    int64_t cellOf(double x) const { return int64_t(std::floor(x / cell)); }
    static uint64_t cellKey(int64_t x, int64_t y, int64_t z)
    {
        return (uint64_t(x & 0x1fffff) << 42) | (uint64_t(y & 0x1fffff) << 21) | uint64_t(z & 0x1fffff);
    }
    double cell;
    std::vector<std::pair<Eigen::Vector3d, Eigen::Vector3d>> segments;
    std::unordered_map<uint64_t, std::vector<int>> cells;
};
