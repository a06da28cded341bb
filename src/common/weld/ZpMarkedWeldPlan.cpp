// Grid-based planning of the welds among marked vertices.
#include "weld/ZpMarkedWeldPlan.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace {

// Plans which marked vertices merge into which, and returns the result as a list of pairs without
// touching a mesh. CellKey and CellHash let the planner sort the candidates into a sparse grid of
// cubic cells laid over the bounding box. Each surviving vertex then searches only its own cell
// and the 26 around it. A shared removed flag keeps a vertex from being taken twice, or from
// taking others once it is gone.
struct CellKey
{
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellHash
{
    size_t operator()(const CellKey& k) const
    {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

} // namespace

std::vector<ZpWeldPair> zpPlanMarkedWelds(const std::vector<Vec3>& positions, const std::vector<int>& marks,
                                          int candidateMark, float threshold)
{
    std::vector<ZpWeldPair> pairs;
    const size_t n = positions.size();
    // The comparison is negated so that a NaN threshold is refused along with a negative one.
    if (marks.size() != n || n < 2 || !(threshold >= 0.f))
        return pairs;

    // A cell at least one threshold wide keeps every partner within the 27 cells around a vertex; a wider
    // cell only costs more distance checks, so degenerate thresholds take a size from the extent.
    const float big = std::numeric_limits<float>::max();
    Vec3 lo(big, big, big), hi(-big, -big, -big);
    for (const Vec3& p : positions) {
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-20f});
    if (!std::isfinite(extent))
        return pairs;
    // The lower bound also limits the keys: the extent divided by the cell is about a million at
    // most, which int64_t holds easily. With threshold 0 and extent 10, a cell is 0.00001 wide.
    const double cell = std::max(double(threshold), double(extent) * 1e-6);
    const auto keyOf = [&](const Vec3& p) {
        return CellKey{int64_t(std::floor(double(p.x - lo.x) / cell)), int64_t(std::floor(double(p.y - lo.y) / cell)),
                       int64_t(std::floor(double(p.z - lo.z) / cell))};
    };

    std::unordered_map<CellKey, std::vector<int>, CellHash> grid;
    grid.reserve(n / 2 + 1);
    for (size_t i = 0; i < n; ++i)
        if (marks[i] == candidateMark)
            grid[keyOf(positions[i])].push_back(int(i));

    std::vector<char> removed(n, 0);
    std::vector<int> near;
    for (size_t i = 0; i < n; ++i) {
        if (marks[i] == 0 || removed[i])
            continue;
        const Vec3 p = positions[i];
        const CellKey c = keyOf(p);
        near.clear();
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = grid.find(CellKey{c.x + dx, c.y + dy, c.z + dz});
                    if (it == grid.end())
                        continue;
                    for (int j : it->second)
                        if (size_t(j) != i && !removed[size_t(j)] && distance(p, positions[size_t(j)]) <= threshold)
                            near.push_back(j);
                }
        // Nearest first, as repeated nearest-candidate searches would take them.
        std::sort(near.begin(), near.end(), [&](int a, int b) {
            const float da = squareDistance(p, positions[size_t(a)]);
            const float db = squareDistance(p, positions[size_t(b)]);
            return da < db || (da == db && a < b);
        });
        for (int j : near) {
            removed[size_t(j)] = 1;
            // A vertex that took others can still be taken later, so the pairs must be applied in
            // order. With three close vertices marked 1, 1, 2 and candidateMark 1, vertex 0 takes
            // 1 and then vertex 2 takes 0, giving {1,0}, {0,2}.
            pairs.push_back({j, int(i)});
        }
    }
    return pairs;
}
