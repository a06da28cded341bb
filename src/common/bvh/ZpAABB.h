// Axis-aligned box and ray records of the matrix-mesh hierarchy (three floats per corner).
#pragma once

#include <Eigen/Core>
#include <limits>

namespace zp {

// The empty box has min at plus infinity and max at minus infinity, so the first point or box it
// is expanded by sets it outright, and merging with an empty box changes nothing. Its extents are
// minus infinity, which makes surfaceArea plus infinity, so cost formulas have to leave empty
// boxes out.
struct AABB
{
    Eigen::Vector3f min = Eigen::Vector3f::Constant(std::numeric_limits<float>::infinity());
    Eigen::Vector3f max = Eigen::Vector3f::Constant(-std::numeric_limits<float>::infinity());

    AABB() = default;
    AABB(const Eigen::Vector3f& lo, const Eigen::Vector3f& hi) : min(lo), max(hi) {}

    void clear() { *this = AABB(); }
    // The test is negated so that a NaN corner reads as empty too; a box shrunk to a single point
    // is not empty.
    bool isEmpty() const { return !(min.x() <= max.x() && min.y() <= max.y() && min.z() <= max.z()); }
    void expandBy(const Eigen::Vector3f& p)
    {
        min = min.cwiseMin(p);
        max = max.cwiseMax(p);
    }
    void expandBy(const AABB& box)
    {
        min = min.cwiseMin(box.min);
        max = max.cwiseMax(box.max);
    }
    static AABB merge(const AABB& a, const AABB& b)
    {
        return AABB(a.min.cwiseMin(b.min), a.max.cwiseMax(b.max));
    }
    Eigen::Vector3f extents() const { return max - min; }
    Eigen::Vector3f center() const { return (min + max) * 0.5f; }
    float surfaceArea() const
    {
        const Eigen::Vector3f d = extents();
        return 2.f * (d.x() * d.y() + d.x() * d.z() + d.y() * d.z());
    }
    // Ties go to the lower axis.
    int largestAxis() const
    {
        const Eigen::Vector3f d = extents();
        if (d.x() >= d.y() && d.x() >= d.z())
            return 0;
        return d.y() >= d.z() ? 1 : 2;
    }
    // An axis adds its squared gap only where p lies outside the box on it, so a point inside or
    // on the border gives 0. For a box from 0 to 1 on each axis and p = (3, 0.5, -1), x adds 4, y
    // nothing and z 1, which makes 5.
    float squaredDistanceTo(const Eigen::Vector3f& p) const
    {
        float result = 0.f;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < min[a])
                result += (min[a] - p[a]) * (min[a] - p[a]);
            else if (p[a] > max[a])
                result += (p[a] - max[a]) * (p[a] - max[a]);
        }
        return result;
    }
    // The border counts as inside; an empty box contains no point.
    bool contains(const Eigen::Vector3f& p) const
    {
        return (p.array() >= min.array()).all() && (p.array() <= max.array()).all();
    }
};

// Points o + t * d for t in [mint, maxt]; d need not be unit length.
struct Ray
{
    Eigen::Vector3f o = Eigen::Vector3f::Zero();
    Eigen::Vector3f d = Eigen::Vector3f::UnitZ();
    float mint = 0.f;
    float maxt = std::numeric_limits<float>::infinity();

    Ray() = default;
    Ray(const Eigen::Vector3f& origin, const Eigen::Vector3f& direction, float tMin, float tMax)
        : o(origin), d(direction), mint(tMin), maxt(tMax)
    {
    }
    Eigen::Vector3f operator()(float t) const { return o + t * d; }
};

} // namespace zp
