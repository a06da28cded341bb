// The hashed grid behind the edit tool's mirror searches (see ZpNearestWithin.h).
#include "tools/simpleedit/ZpNearestWithin.h"

#include "geometry/ZpGeometry.h"
#include "kernel/ZpKeySort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Cells per axis are bounded so that cell coordinates stay far inside 32 bits.
constexpr float kMaxCellsPerAxis = 1.0e6f;

} // namespace

void ZpNearestWithin::build(std::vector<Vec3> input, float radius)
{
    points = std::move(input);
    radius2 = radius * radius;
    gridded = false;
    order.clear();
    table.clear();
    moved.clear();
    isMoved.clear();
    if (points.empty() || !(radius > 0.f) || !std::isfinite(radius))
        return;
    Vec3 lo = points.front();
    Vec3 hi = points.front();
    for (const Vec3& p : points) {
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (!std::isfinite(extent))
        return;
    // Cells at least as large as the radius, so that the 27 cells around a query hold every candidate.
    // Cells of about a few points each on a surface's worth of points: with a tolerance far below the spacing
    // of the points, a query then mostly reads one cell instead of the eight its box would straddle.
    const float surfaceCell = 2.f * extent / std::sqrt(float(points.size()));
    cellSize = std::max({radius, extent / kMaxCellsPerAxis, std::isfinite(surfaceCell) ? surfaceCell : 0.f});
    origin = lo;
    std::vector<Cell> cells(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        cells[i] = cellOf(points[i]);
    // Cell coordinates from the lowest corner lie within [0, kMaxCellsPerAxis] (21 bits): one 64-bit key per
    // point orders by cell as the cell comparison does, and sorting (key, index) pairs keeps equal cells in
    // index order.
    // Points with coordinates that are not numbers fall outside that range: those sets sort by the cells.
    constexpr int32_t kKeyLimit = 1 << 21;
    const bool packable = std::all_of(cells.begin(), cells.end(), [](const Cell& c) {
        return c.x >= 0 && c.x < kKeyLimit && c.y >= 0 && c.y < kKeyLimit && c.z >= 0 && c.z < kKeyLimit;
    });
    order.resize(points.size());
    if (packable) {
        std::vector<std::pair<uint64_t, uint32_t>> keyed(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const Cell& c = cells[i];
            keyed[i] = {(uint64_t(c.x) << 42) | (uint64_t(c.y) << 21) | uint64_t(c.z), uint32_t(i)};
        }
        zp::sortByKey(keyed);
        for (size_t i = 0; i < keyed.size(); ++i)
            order[i] = keyed[i].second;
    } else {
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&cells](uint32_t a, uint32_t b) {
            return cells[a] < cells[b] || (cells[a] == cells[b] && a < b);
        });
    }
    size_t occupied = 0;
    for (size_t i = 0; i < order.size(); ++i)
        occupied += i == 0 || !(cells[order[i]] == cells[order[i - 1]]);
    size_t size = 16;
    while (size < occupied * 2)
        size *= 2;
    table.assign(size, Slot());
    mask = size - 1;
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && cells[order[j]] == cells[order[i]])
            ++j;
        const Cell& c = cells[order[i]];
        for (uint64_t h = hash(c) & mask;; h = (h + 1) & mask) {
            if (!table[h].used) {
                table[h] = Slot{c, uint32_t(i), uint32_t(j), true};
                break;
            }
        }
        i = j;
    }
    gridded = true;
}

ZpNearestWithin::Cell ZpNearestWithin::cellOf(const Vec3& p) const
{
    return Cell{int32_t(std::floor((p.x - origin.x) / cellSize)), int32_t(std::floor((p.y - origin.y) / cellSize)),
                int32_t(std::floor((p.z - origin.z) / cellSize))};
}

uint64_t ZpNearestWithin::hash(const Cell& c)
{
    return (uint64_t(uint32_t(c.x)) * 73856093ull) ^ (uint64_t(uint32_t(c.y)) * 19349663ull)
           ^ (uint64_t(uint32_t(c.z)) * 83492791ull);
}

const ZpNearestWithin::Slot* ZpNearestWithin::find(const Cell& c) const
{
    for (uint64_t h = hash(c) & mask;; h = (h + 1) & mask) {
        const Slot& s = table[h];
        if (!s.used)
            return nullptr;
        if (s.cell == c)
            return &s;
    }
}

void ZpNearestWithin::setPoint(size_t i, const Vec3& p)
{
    if (i > points.size())
        return;
    if (i == points.size())
        points.push_back(p);
    else
        points[i] = p;
    // Without a grid every point is compared anyway.
    if (!gridded)
        return;
    isMoved.resize(points.size(), 0);
    if (!isMoved[i]) {
        isMoved[i] = 1;
        moved.push_back(uint32_t(i));
    }
}

int ZpNearestWithin::nearest(const Vec3& p) const
{
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    const auto consider = [&](uint32_t i) {
        const float d = squareDistance(points[i], p);
        if (d < bestDistance || (d == bestDistance && int(i) < best)) {
            bestDistance = d;
            best = int(i);
        }
    };
    for (uint32_t i : moved)
        consider(i);
    if (!gridded) {
        for (uint32_t i = 0; i < uint32_t(points.size()); ++i)
            consider(i);
    } else {
        const Vec3 q = (p - origin) / cellSize;
        // A query far outside the grid has no candidate (and must not overflow the cell coordinates).
        const float limit = 2.0f * kMaxCellsPerAxis;
        if (!(std::fabs(q.x) < limit && std::fabs(q.y) < limit && std::fabs(q.z) < limit))
            return best != -1 && bestDistance <= radius2 ? best : -1;
        const Cell c = cellOf(p);
        // Only the cells the radius box reaches can hold a candidate: a point beyond the box on one axis is
        // beyond the radius. The box is widened for rounding (cell indices grow with the coordinate), and stays
        // within the 27 cells around the query since cells are no smaller than the radius.
        const float reach = std::sqrt(radius2) * 1.01f
                            + (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(origin.x)
                               + std::fabs(origin.y) + std::fabs(origin.z))
                                  * 1.0e-6f;
        const Cell lo = cellOf(p - Vec3(reach, reach, reach));
        const Cell hi = cellOf(p + Vec3(reach, reach, reach));
        const int x0 = std::max(lo.x, c.x - 1), x1 = std::min(hi.x, c.x + 1);
        const int y0 = std::max(lo.y, c.y - 1), y1 = std::min(hi.y, c.y + 1);
        const int z0 = std::max(lo.z, c.z - 1), z1 = std::min(hi.z, c.z + 1);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                for (int z = z0; z <= z1; ++z)
                    if (const Slot* s = find(Cell{x, y, z}))
                        for (uint32_t k = s->begin; k < s->end; ++k)
                            consider(order[k]);
    }
    return best != -1 && bestDistance <= radius2 ? best : -1;
}

void ZpNearestWithin::within(const Vec3& p, float reach, std::vector<int>& out) const
{
    const float reach2 = reach * reach;
    const auto consider = [&](uint32_t i) {
        if (squareDistance(points[i], p) <= reach2)
            out.push_back(int(i));
    };
    for (uint32_t i : moved)
        consider(i);
    const Vec3 q = (p - origin) / cellSize;
    const float limit = 2.0f * kMaxCellsPerAxis;
    const bool inGrid = std::fabs(q.x) < limit && std::fabs(q.y) < limit && std::fabs(q.z) < limit && reach >= 0.f
                        && reach < cellSize * 8.f;
    if (!gridded || !inGrid) {
        // No grid, or a query the grid cannot bound: every point not listed yet.
        for (uint32_t i = 0; i < uint32_t(points.size()); ++i)
            if (i >= isMoved.size() || !isMoved[i])
                consider(i);
        return;
    }
    // The cells the widened box reaches (as in nearest); the moved points were considered above, wherever
    // the grid still lists them.
    const float wide = reach * 1.01f
                       + (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(origin.x) + std::fabs(origin.y)
                          + std::fabs(origin.z))
                             * 1.0e-6f;
    const Cell lo = cellOf(p - Vec3(wide, wide, wide));
    const Cell hi = cellOf(p + Vec3(wide, wide, wide));
    for (int x = lo.x; x <= hi.x; ++x)
        for (int y = lo.y; y <= hi.y; ++y)
            for (int z = lo.z; z <= hi.z; ++z)
                if (const Slot* s = find(Cell{x, y, z}))
                    for (uint32_t k = s->begin; k < s->end; ++k) {
                        const uint32_t i = order[k];
                        if (i >= isMoved.size() || !isMoved[i])
                            consider(i);
                    }
}
