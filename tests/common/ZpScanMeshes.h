// Scan-like triangle meshes built in code, with fixed seeds: a bumpy blob, a torus, a two-handled
// shape, a ball with a thin horn and a thin closed plate, polygonised from their implicit surfaces and relaxed like a reconstruction, then dirtied the
// way range scans and sculpts come from other programs (noise, duplicated faces, fins, zero-area caps,
// slivers and needles, bow-ties, loose pieces, holes). Rows per vertex and per triangle.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace zptest::scan {

struct TriMesh {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

enum class Shape { Blob, Torus, TwoHandles, Horned, Plate, TwoHorns, Eared };

inline double shapeValue(Shape s, const Eigen::Vector3d& p)
{
    switch (s) {
    case Shape::Blob: {
        const double bumps = 0.12 * std::sin(3.1 * p.x()) * std::sin(2.7 * p.y() + 0.4) * std::sin(2.9 * p.z() + 1.1) +
                             0.05 * std::sin(5.3 * p.x() + 2.0 * p.y());
        return p.norm() - (0.9 + bumps);
    }
    case Shape::Torus: {
        const double q = std::hypot(p.x(), p.y()) - 0.75;
        return std::hypot(q, p.z()) - 0.3;
    }
    case Shape::TwoHandles: {
        auto ring = [&](double cx) {
            const double q = std::hypot(p.x() - cx, p.y()) - 0.55;
            return std::hypot(q, 1.4 * p.z()) - 0.22;
        };
        const double a = ring(-0.6), b = ring(0.6), k = 0.15;
        const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
        return b * (1.0 - h) + a * h - k * h * (1.0 - h); // smooth union
    }
    case Shape::Horned: {
        // A ball of radius 0.75 and a horn along +x, 0.34 across, its tip at x = 1.5.
        const double ball = p.norm() - 0.75;
        const double t = std::clamp((p.x() - 0.4) / 0.93, 0.0, 1.0);
        const double horn = (p - Eigen::Vector3d(0.4 + 0.93 * t, 0.0, 0.0)).norm() - 0.17;
        const double k = 0.1;
        const double h = std::clamp(0.5 + 0.5 * (horn - ball) / k, 0.0, 1.0);
        return horn * (1.0 - h) + ball * h - k * h * (1.0 - h);
    }
    case Shape::TwoHorns: {
        // A ball of radius 0.8 and two thin horns, 0.1 across, rising from its top to tips at
        // (+-0.75, 0, 1.45): parts narrower than a coarse lattice's step.
        const double ball = p.norm() - 0.8;
        auto horn = [&](double side) {
            const Eigen::Vector3d from(side * 0.3, 0.0, 0.6), to(side * 0.7, 0.0, 1.4);
            const Eigen::Vector3d axis = to - from;
            const double t = std::clamp((p - from).dot(axis) / axis.squaredNorm(), 0.0, 1.0);
            return (p - (from + t * axis)).norm() - 0.05;
        };
        const double horns = std::min(horn(-1.0), horn(1.0)), k = 0.06;
        const double h = std::clamp(0.5 + 0.5 * (horns - ball) / k, 0.0, 1.0);
        return horns * (1.0 - h) + ball * h - k * h * (1.0 - h);
    }
    case Shape::Eared: {
        // A small animal's head (a ball of radius 0.7) with two flat ears on its top, each a disc of
        // radius 0.35 and 0.08 thick, standing upright and tilted outwards.
        const double head = p.norm() - 0.7;
        auto ear = [&](double side) {
            const Eigen::Vector3d centre(side * 0.45, 0.0, 0.85);
            // The disc's plane holds the y axis and leans 30 degrees outwards from the vertical.
            const Eigen::Vector3d across(std::cos(M_PI / 6.0), 0.0, -side * std::sin(M_PI / 6.0));
            const Eigen::Vector3d q = p - centre;
            const double off = q.dot(across);
            const double in = (q - off * across).norm() - 0.35;
            const Eigen::Vector2d d(std::max(in, 0.0), std::max(std::fabs(off) - 0.04, 0.0));
            return d.norm() + std::min(std::max(in, std::fabs(off) - 0.04), 0.0);
        };
        const double ears = std::min(ear(-1.0), ear(1.0)), k = 0.05;
        const double h = std::clamp(0.5 + 0.5 * (ears - head) / k, 0.0, 1.0);
        return ears * (1.0 - h) + head * h - k * h * (1.0 - h);
    }
    case Shape::Plate: {
        // A closed plate of 2.4 x 1.6, 0.07 thick, rounded at its rims: a shell thinner than most quads.
        const Eigen::Vector3d q = p.cwiseAbs() - Eigen::Vector3d(1.2, 0.8, 0.0);
        return q.cwiseMax(0.0).norm() + std::min(q.maxCoeff(), 0.0) - 0.035;
    }
    }
    return 0.0;
}

inline Eigen::Vector3d shapeGradient(Shape s, const Eigen::Vector3d& p)
{
    const double e = 1e-5;
    Eigen::Vector3d g;
    for (int i = 0; i < 3; ++i) {
        Eigen::Vector3d d = Eigen::Vector3d::Zero();
        d(i) = e;
        g(i) = (shapeValue(s, p + d) - shapeValue(s, p - d)) / (2 * e);
    }
    return g;
}

// Marching tetrahedra over a cells^3 grid on [-1.6, 1.6]^3, outward-facing triangles, then a few
// relaxation steps (towards the neighbours' mean, projected back onto the surface) for triangles of
// the shape a reconstruction gives.
inline TriMesh polygonise(Shape s, int cells, int relaxSteps = 4)
{
    const double lo = -1.6, h = 3.2 / cells;
    const int n = cells + 1;
    auto gridIndex = [n](int i, int j, int k) { return (static_cast<int64_t>(i) * n + j) * n + k; };
    std::vector<double> value(static_cast<size_t>(n) * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                double v = shapeValue(s, Eigen::Vector3d(lo + i * h, lo + j * h, lo + k * h));
                if (v == 0.0)
                    v = 1e-12; // no vertex exactly on the surface
                value[static_cast<size_t>(gridIndex(i, j, k))] = v;
            }
    std::vector<Eigen::Vector3d> pos;
    std::vector<std::array<int, 3>> tris;
    std::unordered_map<int64_t, int> edgeVertex;
    const int64_t total = static_cast<int64_t>(n) * n * n;
    auto point = [&](int64_t g) {
        const int k = static_cast<int>(g % n), j = static_cast<int>((g / n) % n), i = static_cast<int>(g / n / n);
        return Eigen::Vector3d(lo + i * h, lo + j * h, lo + k * h);
    };
    auto cut = [&](int64_t a, int64_t b) {
        if (a > b)
            std::swap(a, b);
        const int64_t key = a * total + b;
        auto it = edgeVertex.find(key);
        if (it != edgeVertex.end())
            return it->second;
        const double va = value[static_cast<size_t>(a)], vb = value[static_cast<size_t>(b)];
        const double t = va / (va - vb);
        pos.push_back(point(a) + t * (point(b) - point(a)));
        const int id = static_cast<int>(pos.size()) - 1;
        edgeVertex.emplace(key, id);
        return id;
    };
    static const int tets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                int64_t c[8];
                for (int q = 0; q < 8; ++q)
                    c[q] = gridIndex(i + ((q >> 2) & 1), j + ((q >> 1) & 1), k + (q & 1));
                for (const auto& t : tets) {
                    int64_t in[4], out[4];
                    int ni = 0, no = 0;
                    for (int q = 0; q < 4; ++q) {
                        const int64_t g = c[t[q]];
                        if (value[static_cast<size_t>(g)] < 0)
                            in[ni++] = g;
                        else
                            out[no++] = g;
                    }
                    if (ni == 0 || no == 0)
                        continue;
                    const Eigen::Vector3d dir = point(out[0]) - point(in[0]);
                    auto addTriangle = [&](int a, int b, int cc) {
                        const Eigen::Vector3d nrm = (pos[static_cast<size_t>(b)] - pos[static_cast<size_t>(a)])
                                                        .cross(pos[static_cast<size_t>(cc)] - pos[static_cast<size_t>(a)]);
                        if (nrm.dot(dir) < 0)
                            std::swap(b, cc);
                        tris.push_back({a, b, cc});
                    };
                    if (ni == 1 || no == 1) {
                        const int64_t apex = ni == 1 ? in[0] : out[0];
                        const int64_t* rest = ni == 1 ? out : in;
                        addTriangle(cut(apex, rest[0]), cut(apex, rest[1]), cut(apex, rest[2]));
                    } else {
                        const int a = cut(in[0], out[0]), b = cut(in[0], out[1]), d = cut(in[1], out[1]),
                                  e = cut(in[1], out[0]);
                        addTriangle(a, b, d);
                        addTriangle(a, d, e);
                    }
                }
            }
    // Relaxation: the uniform mean of the neighbours, pulled back onto the surface.
    std::vector<Eigen::Vector3d> sum(pos.size());
    std::vector<int> count(pos.size());
    for (int step = 0; step < relaxSteps; ++step) {
        std::fill(sum.begin(), sum.end(), Eigen::Vector3d::Zero());
        std::fill(count.begin(), count.end(), 0);
        for (const auto& t : tris)
            for (int q = 0; q < 3; ++q) {
                sum[static_cast<size_t>(t[q])] += pos[static_cast<size_t>(t[(q + 1) % 3])] + pos[static_cast<size_t>(t[(q + 2) % 3])];
                count[static_cast<size_t>(t[q])] += 2;
            }
        for (size_t v = 0; v < pos.size(); ++v) {
            Eigen::Vector3d p = sum[v] / std::max(1, count[v]);
            for (int it = 0; it < 3; ++it) {
                const Eigen::Vector3d g = shapeGradient(s, p);
                p -= shapeValue(s, p) * g / std::max(1e-12, g.squaredNorm());
            }
            pos[v] = p;
        }
    }
    TriMesh m;
    m.V.resize(static_cast<Eigen::Index>(pos.size()), 3);
    for (size_t v = 0; v < pos.size(); ++v)
        m.V.row(static_cast<Eigen::Index>(v)) = pos[v].transpose();
    m.F.resize(static_cast<Eigen::Index>(tris.size()), 3);
    for (size_t f = 0; f < tris.size(); ++f)
        m.F.row(static_cast<Eigen::Index>(f)) << tris[f][0], tris[f][1], tris[f][2];
    return m;
}

// Grid cells that give about `triangles` triangles for the shape (measured on the generator).
inline int cellsFor(Shape s, int triangles)
{
    const double perCell2 = s == Shape::Blob ? 7.4 : s == Shape::Torus ? 6.6 : s == Shape::Horned ? 6.0 : s == Shape::Plate ? 5.0 : 7.3;
    return std::max(8, static_cast<int>(std::lround(std::sqrt(triangles / perCell2))));
}

enum Defect : unsigned {
    Noise = 1u << 0,
    Duplicates = 1u << 1,
    Fins = 1u << 2,
    ZeroArea = 1u << 3,
    Slivers = 1u << 4,
    BowTies = 1u << 5,
    LoosePieces = 1u << 6,
    Holes = 1u << 7,
    AllDefects = 0xffu,
    ClosedDefects = AllDefects & ~Holes, // every defect that leaves the surface itself closed
    OpenBase = 1u << 8,                  // the part below z = -0.6 cut off, as a scan of a standing object
};

struct DefectCounts {
    int duplicates = 0, fins = 0, zeroArea = 0, slivers = 0, bowTies = 0, loosePieces = 0, holes = 0;
};

inline double meanEdge(const TriMesh& m)
{
    double s = 0;
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        s += (m.V.row(m.F(f, 0)) - m.V.row(m.F(f, 1))).norm();
    return s / std::max<Eigen::Index>(1, m.F.rows());
}

// Dirties a clean, closed, outward mesh. `amount` scales the number of defects of every kind.
inline DefectCounts addDefects(TriMesh& m, unsigned defects, uint32_t seed, int amount = 10)
{
    std::mt19937 rng(seed);
    DefectCounts dc;
    const double edge = meanEdge(m);
    std::vector<Eigen::Vector3d> pos(static_cast<size_t>(m.V.rows()));
    for (Eigen::Index v = 0; v < m.V.rows(); ++v)
        pos[static_cast<size_t>(v)] = m.V.row(v).transpose();
    std::vector<std::array<int, 3>> tris(static_cast<size_t>(m.F.rows()));
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        tris[static_cast<size_t>(f)] = {m.F(f, 0), m.F(f, 1), m.F(f, 2)};
    auto normalOf = [&](const std::array<int, 3>& t) {
        return (pos[static_cast<size_t>(t[1])] - pos[static_cast<size_t>(t[0])])
            .cross(pos[static_cast<size_t>(t[2])] - pos[static_cast<size_t>(t[0])])
            .normalized();
    };
    auto anyFace = [&]() { return std::uniform_int_distribution<size_t>(0, tris.size() - 1)(rng); };
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    if (defects & OpenBase) {
        size_t out = 0;
        for (const auto& t : tris)
            if (std::max({pos[static_cast<size_t>(t[0])].z(), pos[static_cast<size_t>(t[1])].z(),
                          pos[static_cast<size_t>(t[2])].z()}) > -0.6)
                tris[out++] = t;
        tris.resize(out);
    }
    if (defects & Holes) {
        // Faces near a few chosen vertices removed: holes of a few edges across.
        std::vector<char> drop(tris.size(), 0);
        for (int h = 0; h < std::max(1, amount / 3); ++h) {
            const Eigen::Vector3d c = pos[static_cast<size_t>(tris[anyFace()][0])];
            const double r = (1.5 + 2.0 * unit(rng)) * edge;
            for (size_t f = 0; f < tris.size(); ++f)
                if ((pos[static_cast<size_t>(tris[f][0])] - c).norm() < r)
                    drop[f] = 1;
            ++dc.holes;
        }
        size_t out = 0;
        for (size_t f = 0; f < tris.size(); ++f)
            if (!drop[f])
                tris[out++] = tris[f];
        tris.resize(out);
    }
    if (defects & Noise) {
        // Range noise along the normals, a tenth of an edge.
        std::vector<Eigen::Vector3d> vn(pos.size(), Eigen::Vector3d::Zero());
        for (const auto& t : tris)
            for (int v : t)
                vn[static_cast<size_t>(v)] += normalOf(t);
        std::normal_distribution<double> gauss(0.0, 0.1 * edge);
        for (size_t v = 0; v < pos.size(); ++v)
            if (vn[v].norm() > 0)
                pos[v] += gauss(rng) * vn[v].normalized();
    }
    // Caps, slivers and needles: an edge split by a vertex m on (or next to) it, the split side made
    // of two triangles and the other side closed by the cap (a, b, m), so that the surface stays closed.
    auto splitEdge = [&](double t, double off) {
        const size_t f = anyFace();
        const auto tri = tris[f];
        const int a = tri[0], b = tri[1], c = tri[2];
        const Eigen::Vector3d pa = pos[static_cast<size_t>(a)], pb = pos[static_cast<size_t>(b)];
        const Eigen::Vector3d inPlane = normalOf(tri).cross(pb - pa).normalized();
        pos.push_back(pa + t * (pb - pa) + off * (pb - pa).norm() * inPlane);
        const int mid = static_cast<int>(pos.size()) - 1;
        tris[f] = {a, mid, c};
        tris.push_back({mid, b, c});
        tris.push_back({a, b, mid});
    };
    if (defects & ZeroArea)
        for (int i = 0; i < amount; ++i, ++dc.zeroArea)
            splitEdge(0.5, 0.0);
    if (defects & Slivers)
        for (int i = 0; i < amount; ++i, ++dc.slivers) {
            splitEdge(0.3 + 0.4 * unit(rng), 1e-5); // sliver cap
            splitEdge(1e-5, 0.0);                   // needle at a corner
        }
    if (defects & Duplicates)
        for (int i = 0; i < amount; ++i, ++dc.duplicates) {
            const auto t = tris[anyFace()];
            tris.push_back(i % 2 ? t : std::array<int, 3>{t[0], t[2], t[1]}); // copies of either winding
        }
    if (defects & Fins)
        for (int i = 0; i < amount; ++i, ++dc.fins) {
            const auto t = tris[anyFace()];
            const Eigen::Vector3d mid = 0.5 * (pos[static_cast<size_t>(t[0])] + pos[static_cast<size_t>(t[1])]);
            pos.push_back(mid + edge * normalOf(t));
            tris.push_back({t[1], t[0], static_cast<int>(pos.size()) - 1});
        }
    if (defects & BowTies)
        for (int i = 0; i < amount; ++i, ++dc.bowTies) {
            const auto t = tris[anyFace()];
            const int v = t[0];
            const Eigen::Vector3d n = normalOf(t), p = pos[static_cast<size_t>(v)];
            const Eigen::Vector3d u = n.unitOrthogonal();
            const int base = static_cast<int>(pos.size());
            pos.push_back(p + edge * (n + u));
            pos.push_back(p + edge * (n + n.cross(u)));
            pos.push_back(p + edge * (n - u));
            tris.push_back({v, base, base + 1});
            tris.push_back({v, base + 1, base + 2});
        }
    if (defects & LoosePieces)
        for (int i = 0; i < amount; ++i, ++dc.loosePieces) {
            const auto t = tris[anyFace()];
            const Eigen::Vector3d c = pos[static_cast<size_t>(t[0])] + 3.0 * edge * normalOf(t);
            const int base = static_cast<int>(pos.size());
            const double r = 0.5 * edge;
            pos.push_back(c + Eigen::Vector3d(r, r, r));
            pos.push_back(c + Eigen::Vector3d(r, -r, -r));
            pos.push_back(c + Eigen::Vector3d(-r, r, -r));
            pos.push_back(c + Eigen::Vector3d(-r, -r, r));
            tris.push_back({base, base + 1, base + 2});
            tris.push_back({base, base + 3, base + 1});
            tris.push_back({base, base + 2, base + 3});
            tris.push_back({base + 1, base + 3, base + 2});
            // And a stray triangle of its own.
            pos.push_back(c + Eigen::Vector3d(2 * r, 0, 0));
            pos.push_back(c + Eigen::Vector3d(3 * r, 0, 0));
            pos.push_back(c + Eigen::Vector3d(2 * r, r, 0));
            tris.push_back({base + 4, base + 5, base + 6});
        }
    m.V.resize(static_cast<Eigen::Index>(pos.size()), 3);
    for (size_t v = 0; v < pos.size(); ++v)
        m.V.row(static_cast<Eigen::Index>(v)) = pos[v].transpose();
    m.F.resize(static_cast<Eigen::Index>(tris.size()), 3);
    for (size_t f = 0; f < tris.size(); ++f)
        m.F.row(static_cast<Eigen::Index>(f)) << tris[f][0], tris[f][1], tris[f][2];
    return dc;
}

// Undirected edges with more than two triangles, and vertices whose triangles form more than one fan
// (joined through shared edges); a vertex or edge counted once however many extra sheets it has.
struct NonManifold
{
    int edges = 0;
    int vertices = 0;
};

inline NonManifold nonManifold(const Eigen::MatrixXi& F, Eigen::Index vertexCount)
{
    NonManifold out;
    std::map<std::pair<int, int>, int> uses;
    std::vector<std::vector<Eigen::Index>> star(static_cast<size_t>(vertexCount));
    for (Eigen::Index i = 0; i < F.rows(); ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = F(i, j), b = F(i, (j + 1) % 3);
            ++uses[{std::min(a, b), std::max(a, b)}];
            star[static_cast<size_t>(a)].push_back(i);
        }
    for (const auto& entry : uses)
        out.edges += entry.second > 2 ? 1 : 0;
    for (Eigen::Index v = 0; v < vertexCount; ++v) {
        const std::vector<Eigen::Index>& fan = star[static_cast<size_t>(v)];
        if (fan.size() < 2)
            continue;
        // Flood the star from its first triangle across the spokes that two of its triangles share.
        std::vector<char> reached(fan.size(), 0);
        std::vector<size_t> stack = {0};
        reached[0] = 1;
        size_t count = 1;
        auto others = [&](Eigen::Index f) {
            std::array<int, 2> o{};
            int n = 0;
            for (int j = 0; j < 3; ++j)
                if (F(f, j) != v && n < 2)
                    o[static_cast<size_t>(n++)] = F(f, j);
            return o;
        };
        while (!stack.empty()) {
            const std::array<int, 2> mine = others(fan[stack.back()]);
            stack.pop_back();
            for (size_t k = 0; k < fan.size(); ++k) {
                if (reached[k])
                    continue;
                const std::array<int, 2> theirs = others(fan[k]);
                if (theirs[0] == mine[0] || theirs[0] == mine[1] || theirs[1] == mine[0] || theirs[1] == mine[1]) {
                    reached[k] = 1;
                    ++count;
                    stack.push_back(k);
                }
            }
        }
        out.vertices += count < fan.size() ? 1 : 0;
    }
    return out;
}

// Joins `welds` random vertices each to another one between half an edge and three edges away, the way
// a decimator or a welding step folds a rough scan onto itself: edges of three and four triangles whose
// fans run on round both ends, sheets crossing along shared vertices, flaps and pinches.
inline void foldOntoItself(TriMesh& m, uint32_t seed, int welds)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<Eigen::Index> anyVertex(0, m.V.rows() - 1);
    const double edge = meanEdge(m);
    std::vector<int> to(static_cast<size_t>(m.V.rows()));
    for (size_t v = 0; v < to.size(); ++v)
        to[v] = static_cast<int>(v);
    for (int weld = 0; weld < welds; ++weld) {
        const Eigen::Index v = anyVertex(rng);
        for (int tries = 0; tries < 400; ++tries) {
            const Eigen::Index w = anyVertex(rng);
            const double d = (m.V.row(v) - m.V.row(w)).norm();
            if (w != v && d > 0.5 * edge && d < 3.0 * edge) {
                to[static_cast<size_t>(v)] = to[static_cast<size_t>(w)];
                break;
            }
        }
    }
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            m.F(f, k) = to[static_cast<size_t>(m.F(f, k))];
}

inline TriMesh dirtyScan(Shape s, int triangles, unsigned defects, uint32_t seed, int amount = 10)
{
    TriMesh m = polygonise(s, cellsFor(s, triangles));
    addDefects(m, defects, seed, amount);
    return m;
}

// Writes the mesh as an OBJ file of positions and 1-based triangles; false when it cannot be written.
inline bool writeObj(const std::string& path, const TriMesh& m)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    for (Eigen::Index v = 0; v < m.V.rows(); ++v)
        std::fprintf(f, "v %.7f %.7f %.7f\n", m.V(v, 0), m.V(v, 1), m.V(v, 2));
    for (Eigen::Index t = 0; t < m.F.rows(); ++t)
        std::fprintf(f, "f %d %d %d\n", m.F(t, 0) + 1, m.F(t, 1) + 1, m.F(t, 2) + 1);
    return std::fclose(f) == 0;
}

} // namespace zptest::scan
