// Triangle meshes built in code for the kernel tests (column per vertex and per triangle): icosphere,
// torus, noisy sphere, open disk, cube and capped cylinder with sharp creases, and topology checks.
#pragma once

#include "kernel/ZpColumnMatrices.h"

#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace zp::testmesh {

struct Mesh
{
    MatrixXf V;
    // Each column holds three column numbers of V, counter-clockwise seen from outside, or from +z
    // for the disk, so cross products of the edges point outwards.
    MatrixXu F;
};

// Welds a triangle soup by quantised position, so that generated patches share their seams.
class Builder
{
public:
    // Positions are rounded to a grid of 1e-5: x = 0.5 and x = 0.500004 both give 50000 and share
    // a vertex, which keeps the position that came first. Two close points on either side of a
    // rounding boundary stay apart, and features near 1e-5 would collapse.
    uint32_t vertex(const Eigen::Vector3f& p)
    {
        const auto key = std::make_tuple(std::lround(p.x() * 1e5f), std::lround(p.y() * 1e5f), std::lround(p.z() * 1e5f));
        auto it = mIndex.find(key);
        if (it != mIndex.end())
            return it->second;
        const uint32_t id = (uint32_t)mPositions.size();
        mPositions.push_back(p);
        mIndex.emplace(key, id);
        return id;
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) { mTriangles.push_back({a, b, c}); }
    void triangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c)
    {
        // Separate declarators run left to right, so new vertices are numbered a, b, c; as
        // arguments of one call their order, and with it the column order, would be unspecified.
        const uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c);
        triangle(ia, ib, ic);
    }
    Mesh mesh() const
    {
        Mesh m;
        m.V.resize(3, (Eigen::Index)mPositions.size());
        for (size_t i = 0; i < mPositions.size(); ++i)
            m.V.col((Eigen::Index)i) = mPositions[i];
        m.F.resize(3, (Eigen::Index)mTriangles.size());
        for (size_t i = 0; i < mTriangles.size(); ++i)
            for (int k = 0; k < 3; ++k)
                m.F(k, (Eigen::Index)i) = mTriangles[i][k];
        return m;
    }

private:
    std::map<std::tuple<long, long, long>, uint32_t> mIndex;
    std::vector<Eigen::Vector3f> mPositions;
    std::vector<std::array<uint32_t, 3>> mTriangles;
};

// Integer mix of xor-shifts and odd multiplications, each reversible, so distinct inputs give
// distinct outputs; 0 stays 0.
inline uint32_t hashU32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Unit icosphere: 20 * 4^level triangles.
inline Mesh icosphere(int level, float radius = 1.f)
{
    const float t = (1.f + std::sqrt(5.f)) / 2.f;
    std::vector<Eigen::Vector3f> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<uint32_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& q : p)
        q.normalize();
    for (int l = 0; l < level; ++l) {
        // Keyed by the sorted pair, so the two triangles at an edge get the same new vertex and
        // the surface stays closed. A fresh map per level is enough, because the split edges do
        // not occur again.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end())
                return it->second;
            p.push_back((p[a] + p[b]).normalized());
            mid[key] = (uint32_t)p.size() - 1;
            return (uint32_t)p.size() - 1;
        };
        std::vector<std::array<uint32_t, 3>> next;
        for (const auto& tri : f) {
            const uint32_t a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c = midpoint(tri[2], tri[0]);
            // Three corner triangles and the middle one keep the parent's winding. Level 1 turns
            // 12 vertices and 20 triangles into 42 (12 plus one for each of 30 edges) and 80.
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f.swap(next);
    }
    Mesh m;
    m.V.resize(3, (Eigen::Index)p.size());
    for (size_t i = 0; i < p.size(); ++i)
        m.V.col((Eigen::Index)i) = p[i] * radius;
    m.F.resize(3, (Eigen::Index)f.size());
    for (size_t i = 0; i < f.size(); ++i)
        for (int k = 0; k < 3; ++k)
            m.F(k, (Eigen::Index)i) = f[i][k];
    return m;
}

// Moves the icosphere's vertices along their own radii. The offset depends only on the vertex
// number, so equal arguments give equal meshes; an amplitude below 1 keeps the vertices from
// reaching the centre.
inline Mesh noisySphere(int level, float amplitude)
{
    Mesh m = icosphere(level);
    for (Eigen::Index i = 0; i < m.V.cols(); ++i) {
        // The low 16 bits become a value from 0 to 1, then one from -amplitude to +amplitude.
        // Vertex 0 hashes to 0, so with amplitude 0.1 it lands at radius 0.9.
        const float noise = ((float)(hashU32((uint32_t)i) & 0xFFFF) / 65535.f - 0.5f) * 2.f * amplitude;
        m.V.col(i) *= 1.f + noise;
    }
    return m;
}

// R runs from the centre to the middle of the tube, r is the tube's own radius. Vertex (i, j) is
// column i * nv + j, with no repeated seam; nu and nv need to be at least 3 for a proper closed
// surface.
inline Mesh torus(float R, float r, int nu, int nv)
{
    Mesh m;
    m.V.resize(3, nu * nv);
    m.F.resize(3, 2 * nu * nv);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const float u = 2.f * (float)M_PI * i / nu, v = 2.f * (float)M_PI * j / nv;
            m.V.col(i * nv + j) = Eigen::Vector3f((R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u),
                                                  r * std::sin(v));
        }
    int f = 0;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // The modulo closes both directions: with nu = 4 and nv = 3, the last quad (i = 3, j =
            // 2) has a = 11, b = 2, c = 0 and d = 9.
            const uint32_t a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                           d = i * nv + (j + 1) % nv;
            m.F.col(f++) = Eigen::Vector3<uint32_t>(a, b, c);
            m.F.col(f++) = Eigen::Vector3<uint32_t>(a, c, d);
        }
    return m;
}

// Flat open disk of radius 1 in the xy plane, normals along +z.
inline Mesh disk(int rings)
{
    Builder b;
    auto point = [&](int ring, int k) {
        const int count = std::max(1, 6 * ring);
        const float angle = 2.f * (float)M_PI * (float)k / (float)count;
        const float radius = (float)ring / (float)rings;
        return Eigen::Vector3f(radius * std::cos(angle), radius * std::sin(angle), 0.f);
    };
    for (int k = 0; k < 6; ++k)
        b.triangle(point(0, 0), point(1, k), point(1, (k + 1) % 6));
    for (int ring = 2; ring <= rings; ++ring) {
        const int inner = 6 * (ring - 1), outer = 6 * ring;
        int i = 0, o = 0;
        // Walk both rings by angle, always advancing the one that lags.
        while (i < inner || o < outer) {
            // Fractions of a turn at which each ring's next point lies. A tie goes to the outer
            // ring, so for ring 2 the steps repeat as outer, outer, inner (1/12, 2/12, then 1/6).
            const float ai = (float)(i + 1) / (float)inner, ao = (float)(o + 1) / (float)outer;
            if (o < outer && (i >= inner || ao <= ai)) {
                b.triangle(point(ring - 1, i % inner), point(ring, o), point(ring, (o + 1) % outer));
                ++o;
            } else {
                // The last step of a band lands here with o already equal to outer, so the modulo
                // takes it back to point 0.
                b.triangle(point(ring - 1, i % inner), point(ring, o % outer), point(ring - 1, (i + 1) % inner));
                ++i;
            }
        }
    }
    return b.mesh();
}

// Axis-aligned cube of side `size` centred at the origin, n x n quads per side, two triangles each.
inline Mesh cube(int n, float size = 1.f)
{
    Builder b;
    const float h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            // Cyclic order makes u cross v point along +axis, which the winding below relies on.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            auto point = [&](int i, int j) {
                Eigen::Vector3f p;
                p[axis] = side * h;
                p[u] = -h + size * i / n;
                p[v] = -h + size * j / n;
                return p;
            };
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    Eigen::Vector3f a = point(i, j), c = point(i + 1, j + 1);
                    Eigen::Vector3f bb = point(i + 1, j), d = point(i, j + 1);
                    // a, bb, c faces +axis; the negative side takes the reverse order to face
                    // outwards too. The sides meet along the cube's edges through the welding: n =
                    // 1 gives 8 vertices and 12 triangles.
                    if (side > 0) {
                        b.triangle(a, bb, c);
                        b.triangle(a, c, d);
                    } else {
                        b.triangle(a, c, bb);
                        b.triangle(a, d, c);
                    }
                }
        }
    return b.mesh();
}

// Cylinder of radius r and height h along z with flat caps: two circular creases.
inline Mesh cappedCylinder(float r, float h, int segments, int stacks, int rings)
{
    Builder b;
    auto side = [&](int k, int s) {
        const float a = 2.f * (float)M_PI * (float)(k % segments) / (float)segments;
        return Eigen::Vector3f(r * std::cos(a), r * std::sin(a), -h / 2 + h * (float)s / (float)stacks);
    };
    for (int k = 0; k < segments; ++k)
        for (int s = 0; s < stacks; ++s) {
            b.triangle(side(k, s), side(k + 1, s), side(k + 1, s + 1));
            b.triangle(side(k, s), side(k + 1, s + 1), side(k, s + 1));
        }
    for (int cap = -1; cap <= 1; cap += 2) {
        // The outermost ring has the wall's radius and end height, so the cap welds to the wall.
        // At ring 0 a and bb become one vertex, so the second triangle would have two equal
        // corners.
        auto point = [&](int ring, int k) {
            const float radius = r * (float)ring / (float)rings;
            const float a = 2.f * (float)M_PI * (float)(k % segments) / (float)segments;
            return Eigen::Vector3f(radius * std::cos(a), radius * std::sin(a), cap * h / 2);
        };
        for (int ring = 0; ring < rings; ++ring)
            for (int k = 0; k < segments; ++k) {
                const Eigen::Vector3f a = point(ring, k), bb = point(ring, k + 1), c = point(ring + 1, k + 1),
                                      d = point(ring + 1, k);
                // The centre ring is a single point: one triangle per segment there.
                if (cap > 0) {
                    b.triangle(a, d, c);
                    if (ring > 0)
                        b.triangle(a, c, bb);
                } else {
                    b.triangle(a, c, d);
                    if (ring > 0)
                        b.triangle(a, bb, c);
                }
            }
    }
    return b.mesh();
}

// Topology of a polygon mesh: undirected edge use counts, directed edge counts and the corners at every
// vertex (as (previous, next) vertex pairs).
struct Topology
{
    std::map<std::pair<uint32_t, uint32_t>, int> edgeUse;
    std::map<std::pair<uint32_t, uint32_t>, int> directedUse;
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> corners;
    // Vertices that some polygon uses; an isolated one is not counted and so does not disturb
    // euler().
    size_t vertices = 0;

    explicit Topology(const std::vector<std::vector<uint32_t>>& polygons)
    {
        for (const auto& p : polygons)
            for (size_t k = 0; k < p.size(); ++k) {
                const uint32_t a = p[k], b = p[(k + 1) % p.size()];
                edgeUse[{std::min(a, b), std::max(a, b)}]++;
                directedUse[{a, b}]++;
                corners[a].push_back({p[(k + p.size() - 1) % p.size()], b});
            }
        vertices = corners.size();
    }
    // Every vertex's faces form one fan (corners joined through shared edges).
    bool vertexManifold() const
    {
        for (const auto& entry : corners) {
            const auto& around = entry.second;
            std::vector<size_t> parent(around.size());
            for (size_t i = 0; i < around.size(); ++i)
                parent[i] = i;
            auto find = [&](size_t x) {
                while (parent[x] != x)
                    x = parent[x] = parent[parent[x]];
                return x;
            };
            // Two corners join when the next vertex of one is the previous vertex of the other:
            // {0, 2, 3} and {0, 1, 2} have (3, 2) and (2, 1) at vertex 0 and share the spoke to 2.
            // This relies on matching winding; with one face flipped they would not join.
            for (size_t i = 0; i < around.size(); ++i)
                for (size_t j = 0; j < around.size(); ++j)
                    if (i != j && around[i].second == around[j].first)
                        parent[find(i)] = find(j);
            for (size_t i = 0; i < around.size(); ++i)
                if (find(i) != find(0))
                    return false;
        }
        return true;
    }
    size_t borderEdges() const
    {
        size_t count = 0;
        for (const auto& e : edgeUse)
            count += e.second == 1;
        return count;
    }
    bool edgeManifold() const
    {
        for (const auto& e : edgeUse)
            if (e.second > 2)
                return false;
        return true;
    }
    // Neighbours with matching winding run along their shared edge in opposite directions, so a
    // direction used twice means trouble such as a flipped or duplicated face.
    bool consistentlyOriented() const
    {
        for (const auto& e : directedUse)
            if (e.second > 1)
                return false;
        return true;
    }
    // The caller passes the polygon count, which is not stored. A closed sphere-like surface gives
    // 2 (cube(1): 8 - 18 + 12), a torus 0. Casting before the subtraction keeps a negative result
    // from wrapping.
    long euler(size_t faces) const { return (long)vertices - (long)edgeUse.size() + (long)faces; }
};

} // namespace zp::testmesh
