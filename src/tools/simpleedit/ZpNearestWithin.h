// ZpNearestWithin: which of a fixed set of points lies nearest to a query point, counting only points within a
// given radius; ties go to the lowest index, exactly as a linear pass with a strict less-than would decide.
// A hashed uniform grid with cells no smaller than the radius, built once per operation (the edit tool's
// mirror searches ask it once per element of a selection stroke).
#pragma once

#include "geometry/ZpVec.h"

#include <cstdint>
#include <vector>

class ZpNearestWithin
{
public:
    // Takes a copy of the points. A radius of zero or below, or a set without points, answers by a linear
    // pass (it is exact either way).
    void build(std::vector<Vec3> points, float radius);
    // The index of the nearest point whose squared distance to p is at most radius squared; -1 when none.
    int nearest(const Vec3& p) const;
    bool empty() const { return points.empty(); }
    size_t size() const { return points.size(); }
    const Vec3& point(size_t i) const { return points[i]; }
    // Moves point i, or appends one when i is the size, without a build: such points are compared on every
    // query (the grid may still list them where they were, which changes no answer). movedCount() says how
    // many there are, for a caller that builds again when a query would compare too many.
    void setPoint(size_t i, const Vec3& p);
    size_t movedCount() const { return moved.size(); }
    // Appends to `out` every point whose squared distance to p is at most `reach` squared (any reach, each
    // point once, in no particular order).
    void within(const Vec3& p, float reach, std::vector<int>& out) const;

private:
    struct Cell
    {
        int32_t x, y, z;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
        bool operator<(const Cell& o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z; }
    };
    struct Slot
    {
        Cell cell;
        uint32_t begin = 0;
        uint32_t end = 0;
        bool used = false;
    };
    Cell cellOf(const Vec3& p) const;
    static uint64_t hash(const Cell& c);
    const Slot* find(const Cell& c) const;

    std::vector<Vec3> points;
    float radius2 = 0.f;
    float cellSize = 0.f;
    Vec3 origin;
    bool gridded = false;
    // Point indices ordered by cell, and per occupied cell its range in that order.
    std::vector<uint32_t> order;
    std::vector<Slot> table;
    uint64_t mask = 0;
    // Points moved or added since the build, and a flag per point.
    std::vector<uint32_t> moved;
    std::vector<uint8_t> isMoved;
};
