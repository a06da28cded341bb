// CGAL's mesh slicer over a generated scan, behind a narrow interface so that CGAL's heavy headers are
// parsed in one small translation unit of the laser benchmark.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class ZpCgalSlicer
{
public:
    // Positions as x, y, z triples; triangles as triples of 0-based indices.
    ZpCgalSlicer(const std::vector<float>& positions, const std::vector<int>& triangles);
    ~ZpCgalSlicer();
    ZpCgalSlicer(ZpCgalSlicer&&) noexcept;
    ZpCgalSlicer& operator=(ZpCgalSlicer&&) noexcept;

    // Cuts the mesh with the plane z = 0; returns the number of points of the section's polylines.
    size_t sliceAtZ0() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
