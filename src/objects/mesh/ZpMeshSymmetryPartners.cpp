// Mirror partners through a hashed grid over the vertex positions (see ZpMeshSymmetryPartners.h).
#include "objects/mesh/ZpMeshSymmetryPartners.h"

#include "geometry/ZpGeometry.h"
#include "kernel/ZpKeySort.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// Flat adjacency: for each vertex the records listing it, in record order.
template <class Visit>
void buildStar(size_t vertexCount, size_t recordCount, Visit visit, std::vector<int>& start, std::vector<int>& list)
{
    start.assign(vertexCount + 1, 0);
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { ++start[size_t(v) + 1]; });
    for (size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    list.assign(size_t(start[vertexCount]), 0);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { list[size_t(fill[size_t(v)]++)] = int(r); });
}

} // namespace

// A uniform grid with cells no smaller than the tolerance, hashed by cell: a radius query within the tolerance
// reads the few cells its box reaches. Vertices with coordinates that are not finite are never near anything
// (their distances are not below any bound), so they are left out.
struct ZpMeshSymmetryPartners::Grid
{
    struct Slot
    {
        uint64_t key = 0;
        uint32_t begin = 0;
        uint32_t end = 0;
        bool used = false;
    };
    static constexpr float kMaxCellsPerAxis = 1.0e6f;

    Grid(const std::vector<Vec3>& positions, float tolerance) : points(positions)
    {
        Vec3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        Vec3 hi = -lo;
        size_t finite = 0;
        for (size_t v = 0; v < points.size(); ++v) {
            const Vec3& p = points[v];
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
                continue;
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            ++finite;
        }
        if (finite == 0)
            return;
        const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        if (!std::isfinite(extent))
            return;
        // A few points per cell on a surface's worth of points, and never smaller than the tolerance (with the
        // slack of the searches), so that the cells a query's box reaches hold every candidate.
        const float surfaceCell = 2.f * extent / std::sqrt(float(finite));
        cell = std::max({tolerance * 1.001f, extent / kMaxCellsPerAxis, surfaceCell, std::numeric_limits<float>::min() * 1024.f});
        if (!std::isfinite(cell))
            return;
        origin = lo;
        std::vector<std::pair<uint64_t, uint32_t>> keyed;
        keyed.reserve(finite);
        for (size_t v = 0; v < points.size(); ++v) {
            const Vec3& p = points[v];
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                keyed.emplace_back(keyOf(cellOf(p)), uint32_t(v));
        }
        zp::sortByKey(keyed);
        order.resize(keyed.size());
        sorted.resize(keyed.size());
        size_t occupied = 0;
        for (size_t k = 0; k < keyed.size(); ++k) {
            order[k] = keyed[k].second;
            sorted[k] = points[keyed[k].second];
            occupied += k == 0 || keyed[k].first != keyed[k - 1].first;
        }
        size_t size = 16;
        while (size < occupied * 2)
            size *= 2;
        table.assign(size, Slot());
        mask = size - 1;
        for (size_t k = 0; k < keyed.size();) {
            size_t e = k + 1;
            while (e < keyed.size() && keyed[e].first == keyed[k].first)
                ++e;
            for (uint64_t h = hash(keyed[k].first) & mask;; h = (h + 1) & mask)
                if (!table[h].used) {
                    table[h] = Slot{keyed[k].first, uint32_t(k), uint32_t(e), true};
                    break;
                }
            k = e;
        }
        gridded = true;
    }

    struct Cell
    {
        int64_t x, y, z;
    };
    // Cell coordinates clamped just outside the stored range, so that far queries convert safely.
    Cell cellOf(const Vec3& p) const
    {
        const auto axis = [this](float v, float o) {
            const float c = std::floor((v - o) / cell);
            return int64_t(std::min(std::max(c, -2.f), kMaxCellsPerAxis + 2.f));
        };
        return Cell{axis(p.x, origin.x), axis(p.y, origin.y), axis(p.z, origin.z)};
    }
    static uint64_t keyOf(const Cell& c) { return (uint64_t(c.x) << 42) | (uint64_t(c.y) << 21) | uint64_t(c.z); }
    static uint64_t hash(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 17; }
    const Slot* find(uint64_t key) const
    {
        for (uint64_t h = hash(key) & mask;; h = (h + 1) & mask) {
            const Slot& slot = table[h];
            if (!slot.used)
                return nullptr;
            if (slot.key == key)
                return &slot;
        }
    }

    // Every vertex whose squared distance to p is at most `radius2` (each once, in no particular order).
    void near(const Vec3& p, float radius2, std::vector<int>& out) const
    {
        const float reach = std::sqrt(radius2);
        if (!gridded || !(reach <= 2.f * cell)) {
            // No grid for these sizes, or a reach the cells do not bound (a tolerance whose square is beyond
            // float range): the plain test on every vertex.
            for (size_t v = 0; v < points.size(); ++v)
                if (squareDistance(points[v], p) <= radius2)
                    out.push_back(int(v));
            return;
        }
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) || !(radius2 >= 0.f))
            return;
        // The box widened for rounding in the cell coordinates.
        const float wide = reach * 1.01f
                           + (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(origin.x)
                              + std::fabs(origin.y) + std::fabs(origin.z))
                                 * 1.0e-6f;
        const Cell lo = cellOf(p - Vec3(wide, wide, wide));
        const Cell hi = cellOf(p + Vec3(wide, wide, wide));
        // Cells outside the key range hold nothing: every stored cell lies within [0, kMaxCellsPerAxis].
        const int64_t limit = int64_t(kMaxCellsPerAxis) + 1;
        const auto clampLo = [](int64_t c) { return std::max<int64_t>(c, 0); };
        const auto clampHi = [limit](int64_t c) { return std::min<int64_t>(c, limit); };
        if (hi.x < 0 || hi.y < 0 || hi.z < 0 || lo.x > limit || lo.y > limit || lo.z > limit)
            return;
        for (int64_t x = clampLo(lo.x); x <= clampHi(hi.x); ++x)
            for (int64_t y = clampLo(lo.y); y <= clampHi(hi.y); ++y)
                for (int64_t z = clampLo(lo.z); z <= clampHi(hi.z); ++z)
                    if (const Slot* slot = find(keyOf(Cell{x, y, z})))
                        for (uint32_t k = slot->begin; k < slot->end; ++k)
                            if (squareDistance(sorted[k], p) <= radius2)
                                out.push_back(int(order[k]));
    }

    const std::vector<Vec3>& points;
    Vec3 origin;
    // The positions in cell order, beside their vertex indices: a query reads its cells' points in one run.
    std::vector<Vec3> sorted;
    float cell = 1.f;
    bool gridded = false;
    std::vector<uint32_t> order;
    std::vector<Slot> table;
    uint64_t mask = 0;
};

ZpMeshSymmetryPartners::ZpMeshSymmetryPartners(const ZpMesh& m, float t) : mesh(m)
{
    tolerance = t < 0.0f ? (mesh.scene ? mesh.scene->getSymmetryTolerance() : 0.0f) : t;
    const size_t nv = mesh.vertices.size();
    positions.resize(nv);
    const std::vector<ZpMeshVertex>& vertices = mesh.vertices.plain();
    for (size_t v = 0; v < nv; ++v)
        positions[v] = vertices[v].position;
    if (nv)
        grid = std::make_unique<Grid>(positions, tolerance);
    hitStart.assign(nv, -1);
    hitCount.assign(nv, 0);
    images.resize(nv);
    imageKnown.assign(nv, 0);
}

void ZpMeshSymmetryPartners::refreshAdjacency()
{
    edgesRead = false;
    facesRead = false;
}

void ZpMeshSymmetryPartners::readEdges() const
{
    const size_t nv = positions.size();
    const std::vector<ZpMeshEdge>& edges = mesh.edges.plain();
    // One pass over the records; the star is built from the compact ends.
    edgeEnds.resize(edges.size() * 2);
    for (size_t e = 0; e < edges.size(); ++e) {
        edgeEnds[2 * e] = edges[e].v1;
        edgeEnds[2 * e + 1] = edges[e].v2;
    }
    buildStar(
        nv, edges.size(),
        [&](size_t e, auto&& add) {
            const int v1 = edgeEnds[2 * e];
            const int v2 = edgeEnds[2 * e + 1];
            if (!inRange(v1, nv) || !inRange(v2, nv))
                return;
            add(v1);
            if (v2 != v1)
                add(v2);
        },
        edgeStart, edgeList);
    flagA.assign(nv, 0);
    flagB.assign(nv, 0);
    edgesRead = true;
}

void ZpMeshSymmetryPartners::readFaces() const
{
    const size_t nv = positions.size();
    const std::vector<ZpMeshFace>& faces = mesh.faces.plain();
    faceCorners.resize(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        const ZpMeshFace& face = faces[f];
        faceCorners[f] = Corners{{face.v1, face.v2, face.v3, face.v4}, face.nv};
    }
    buildStar(
        nv, faces.size(),
        [&](size_t f, auto&& add) {
            const Corners& face = faceCorners[f];
            const int n = face.nv == 4 ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                const int c = face.v[k];
                if (!inRange(c, nv))
                    return;
            }
            // A corner named twice is listed once, so a face is visited once per distinct corner.
            for (int k = 0; k < n; ++k) {
                const int c = face.v[k];
                bool seen = false;
                for (int j = 0; j < k; ++j)
                    seen = seen || face.v[j] == c;
                if (!seen)
                    add(c);
            }
        },
        faceStart, faceList);
    facesRead = true;
}

ZpMeshSymmetryPartners::~ZpMeshSymmetryPartners() = default;

const Vec3& ZpMeshSymmetryPartners::image(int v) const
{
    if (!imageKnown[size_t(v)]) {
        images[size_t(v)] = mesh.scene ? mesh.scene->getSymmetryPosition(positions[size_t(v)], false) : positions[size_t(v)];
        imageKnown[size_t(v)] = 1;
    }
    return images[size_t(v)];
}

void ZpMeshSymmetryPartners::mirrorHits(int v, size_t& begin, size_t& count) const
{
    if (hitStart[size_t(v)] < 0) {
        near(image(v), tolerance * tolerance, scratch);
        hitStart[size_t(v)] = int(hits.size());
        hitCount[size_t(v)] = int(scratch.size());
        hits.insert(hits.end(), scratch.begin(), scratch.end());
    }
    begin = size_t(hitStart[size_t(v)]);
    count = size_t(hitCount[size_t(v)]);
}

void ZpMeshSymmetryPartners::near(const Vec3& p, float bound2, std::vector<int>& out) const
{
    out.clear();
    if (!grid)
        return;
    // Slack over the exact bound so that rounding never drops a vertex the exact tests accept.
    grid->near(p, bound2 * 1.0001f + std::numeric_limits<float>::min(), out);
}

int ZpMeshSymmetryPartners::vertexPartner(const Vec3& point) const
{
    const Vec3 m = mesh.scene ? mesh.scene->getSymmetryPosition(point, false) : point;
    const float t2 = tolerance * tolerance;
    near(m, t2, scratch);
    int best = -1;
    float bestD = std::numeric_limits<float>::infinity();
    for (int v : scratch) {
        const float d = squareDistance(positions[size_t(v)], m);
        if (d > t2)
            continue;
        if (best < 0 || d < bestD || (d == bestD && v < best)) {
            best = v;
            bestD = d;
        }
    }
    return best;
}

int ZpMeshSymmetryPartners::vertexPartnerOf(int v) const
{
    if (!inRange(v, positions.size()))
        return -1;
    size_t begin = 0, count = 0;
    mirrorHits(v, begin, count);
    const Vec3& m = image(v);
    const float t2 = tolerance * tolerance;
    int best = -1;
    float bestD = std::numeric_limits<float>::infinity();
    for (size_t k = begin; k < begin + count; ++k) {
        const int w = hits[k];
        const float d = squareDistance(positions[size_t(w)], m);
        if (d > t2)
            continue;
        if (best < 0 || d < bestD || (d == bestD && w < best)) {
            best = w;
            bestD = d;
        }
    }
    return best;
}

int ZpMeshSymmetryPartners::edgePartner(int e, int skip) const
{
    const size_t nv = positions.size();
    if (!inRange(e, mesh.edges.size()))
        return -1;
    if (!edgesRead)
        readEdges();
    if (!inRange(e, edgeEnds.size() / 2))
        return -1;
    const int s1 = edgeEnds[2 * size_t(e)];
    const int s2 = edgeEnds[2 * size_t(e) + 1];
    if (!inRange(s1, nv) || !inRange(s2, nv))
        return -1;
    const float t2 = tolerance * tolerance;
    const Vec3 m1 = image(s1);
    const Vec3 m2 = image(s2);
    size_t beginA = 0, countA = 0, beginB = 0, countB = 0;
    mirrorHits(s1, beginA, countA);
    mirrorHits(s2, beginB, countB);
    const int* hitsA = hits.data() + beginA;
    const int* hitsB = hits.data() + beginB;
    for (size_t k = 0; k < countA; ++k)
        flagA[size_t(hitsA[k])] = squareDistance(positions[size_t(hitsA[k])], m1) < t2 ? 1 : 0;
    for (size_t k = 0; k < countB; ++k)
        flagB[size_t(hitsB[k])] = squareDistance(positions[size_t(hitsB[k])], m2) < t2 ? 1 : 0;
    int result = -1;
    // Every qualifying edge has an end near the first mirrored end.
    for (size_t h = 0; h < countA; ++h) {
        const int v = hitsA[h];
        if (!flagA[size_t(v)])
            continue;
        for (int k = edgeStart[size_t(v)]; k < edgeStart[size_t(v) + 1]; ++k) {
            const int candidate = edgeList[size_t(k)];
            if (candidate == e || (result >= 0 && candidate >= result))
                continue;
            const int c1 = edgeEnds[2 * size_t(candidate)];
            const int c2 = edgeEnds[2 * size_t(candidate) + 1];
            if (c1 == skip || c2 == skip)
                continue;
            const size_t a = size_t(c1);
            const size_t b = size_t(c2);
            if ((flagA[a] && flagB[b]) || (flagA[b] && flagB[a]))
                result = candidate;
        }
    }
    for (size_t k = 0; k < countA; ++k)
        flagA[size_t(hitsA[k])] = 0;
    for (size_t k = 0; k < countB; ++k)
        flagB[size_t(hitsB[k])] = 0;
    return result;
}

int ZpMeshSymmetryPartners::facePartner(int f, int skip) const
{
    const size_t nv = positions.size();
    if (!inRange(f, mesh.faces.size()))
        return -1;
    if (!facesRead)
        readFaces();
    if (!inRange(f, faceCorners.size()))
        return -1;
    const Corners& source = faceCorners[size_t(f)];
    const int n = source.nv == 4 ? 4 : 3;
    // As the mesh's own search: a triangle's fourth tested point is the origin, and a triangle candidate is
    // tested against the first three points only.
    Vec3 m[4];
    for (int k = 0; k < n; ++k) {
        const int c = source.v[k];
        if (!inRange(c, nv))
            return -1;
        m[k] = image(c);
    }
    if (n == 3)
        m[3] = Vec3(0.f, 0.f, 0.f);
    size_t begin = 0, count = 0;
    mirrorHits(source.v[0], begin, count);
    int result = -1;
    // Every qualifying face has a corner closer than the tolerance to the first mirrored corner.
    for (size_t h = begin; h < begin + count; ++h) {
        const int v = hits[h];
        if (!(distance(m[0], positions[size_t(v)]) < tolerance))
            continue;
        for (int k = faceStart[size_t(v)]; k < faceStart[size_t(v) + 1]; ++k) {
            const int g = faceList[size_t(k)];
            if (g == f || g <= result)
                continue;
            const Corners& face = faceCorners[size_t(g)];
            if (face.v[0] == skip || face.v[1] == skip || face.v[2] == skip || (face.nv == 4 && face.v[3] == skip))
                continue;
            const int corners = face.nv == 4 ? 4 : 3;
            bool match = true;
            for (int s = 0; s < corners && match; ++s) {
                float nearest = std::numeric_limits<float>::infinity();
                for (int c = 0; c < corners; ++c)
                    nearest = std::min(nearest, distance(m[s], positions[size_t(face.v[c])]));
                match = nearest < tolerance;
            }
            if (match)
                result = g;
        }
    }
    return result;
}
