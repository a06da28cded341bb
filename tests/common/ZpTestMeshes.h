// Meshes generated in code for the kernel tests and benchmarks: geodesic and noisy spheres, a torus,
// a capped cylinder, flat and curved disks and a square grid. Every surface is triangulated with
// counter-clockwise faces seen from outside (from +z for the flat ones).
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace zptest {

struct Mesh {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

inline Mesh fromLists(const std::vector<Eigen::Vector3d>& v, const std::vector<std::array<int, 3>>& f)
{
    Mesh m;
    m.V.resize(static_cast<Eigen::Index>(v.size()), 3);
    for (size_t i = 0; i < v.size(); ++i)
        m.V.row(static_cast<Eigen::Index>(i)) = v[i].transpose();
    m.F.resize(static_cast<Eigen::Index>(f.size()), 3);
    for (size_t i = 0; i < f.size(); ++i)
        m.F.row(static_cast<Eigen::Index>(i)) << f[i][0], f[i][1], f[i][2];
    return m;
}

// Icosahedron with every face split into n x n triangles, projected onto the sphere: 20 n^2 faces.
inline Mesh geodesicSphere(double radius, int n)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::vector<Eigen::Vector3d> ico = {
        {-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
        {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int icoF[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // A point is named by its integer weights on the icosahedron's vertices, so that points on shared
    // edges and corners are found again from every face and computed identically.
    std::map<std::vector<std::pair<int, int>>, int> index;
    std::vector<Eigen::Vector3d> v;
    auto point = [&](const int c[3], int i, int j, int k) {
        std::vector<std::pair<int, int>> key;
        if (i)
            key.emplace_back(c[0], i);
        if (j)
            key.emplace_back(c[1], j);
        if (k)
            key.emplace_back(c[2], k);
        std::sort(key.begin(), key.end());
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        for (const auto& [vi, w] : key)
            p += ico[vi] * (static_cast<double>(w) / n);
        v.push_back(p.normalized() * radius);
        index.emplace(key, static_cast<int>(v.size()) - 1);
        return static_cast<int>(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> f;
    for (const auto& c : icoF) {
        // Row r from corner 0 toward the edge (1, 2); point (r, s) has weights (n - r, r - s, s).
        for (int r = 0; r < n; ++r) {
            for (int s = 0; s <= r; ++s) {
                const int a = point(c, n - r, r - s, s);
                const int b = point(c, n - r - 1, r + 1 - s, s);
                const int d = point(c, n - r - 1, r - s, s + 1);
                f.push_back({a, b, d});
                if (s < r) {
                    const int e = point(c, n - r, r - s - 1, s + 1);
                    f.push_back({a, d, e});
                }
            }
        }
    }
    return fromLists(v, f);
}

// Geodesic sphere whose vertices are moved radially by a uniform random amount of up to
// +-amplitude x the mean edge length (fixed seed, so every run sees the same mesh).
inline Mesh noisySphere(double radius, int n, double amplitude, unsigned seed = 7)
{
    Mesh m = geodesicSphere(radius, n);
    const double edge = radius * 1.1 / n; // close to the mean edge length of the geodesic sphere
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        m.V.row(i) *= (radius + amplitude * edge * u(rng)) / radius;
    return m;
}

// Torus around the z axis with tube radius r at distance R: nu segments around z, nv around the tube.
inline Mesh torus(double R, double r, int nu, int nv)
{
    std::vector<Eigen::Vector3d> v;
    std::vector<std::array<int, 3>> f;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double a = 2 * pi * i / nu, b = 2 * pi * j / nv;
            v.emplace_back((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a),
                           r * std::sin(b));
        }
    auto id = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            f.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            f.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return fromLists(v, f);
}

// Triangulates the band between two closed rings of vertex indices (ccw about +z seen from the
// outer side), merging them by angle.
inline void stitchRings(const std::vector<int>& inner, const std::vector<double>& innerAngle,
                        const std::vector<int>& outer, const std::vector<double>& outerAngle,
                        std::vector<std::array<int, 3>>& f, bool flip)
{
    const size_t ni = inner.size(), no = outer.size();
    if (ni == 1) {
        for (size_t o = 0; o < no; ++o) {
            std::array<int, 3> t = {inner[0], outer[o], outer[(o + 1) % no]};
            if (flip)
                std::swap(t[1], t[2]);
            f.push_back(t);
        }
        return;
    }
    size_t i = 0, o = 0;
    auto angleAt = [](const std::vector<double>& a, size_t k) {
        const size_t n = a.size();
        return a[k % n] + 2 * 3.14159265358979323846 * static_cast<double>(k / n);
    };
    while (i < ni || o < no) {
        const bool advanceOuter = (i == ni) || (o < no && angleAt(outerAngle, o + 1) <= angleAt(innerAngle, i + 1));
        std::array<int, 3> t;
        if (advanceOuter) {
            t = {inner[i % ni], outer[o % no], outer[(o + 1) % no]};
            ++o;
        } else {
            t = {inner[i % ni], outer[o % no], inner[(i + 1) % ni]};
            ++i;
        }
        if (flip)
            std::swap(t[1], t[2]);
        f.push_back(t);
    }
}

// Flat disk in the z = 0 plane: a centre vertex and `rings` rings, ring k holding 6k vertices.
// With capHeight > 0 the disk is lifted onto a sphere of radius capHeight so that it becomes a cap
// (z = sqrt(R^2 - rho^2) - sqrt(R^2 - radius^2), R = capHeight, which must exceed radius).
inline Mesh openDisk(double radius, int rings, double capHeight = 0.0)
{
    std::vector<Eigen::Vector3d> v;
    std::vector<std::array<int, 3>> f;
    const double pi = 3.14159265358979323846;
    v.emplace_back(0, 0, 0);
    std::vector<int> prev = {0};
    std::vector<double> prevAngle = {0.0};
    for (int k = 1; k <= rings; ++k) {
        std::vector<int> ring;
        std::vector<double> ang;
        const double rho = radius * k / rings;
        for (int s = 0; s < 6 * k; ++s) {
            const double a = 2 * pi * (s + 0.5 * (k % 2)) / (6 * k);
            ring.push_back(static_cast<int>(v.size()));
            ang.push_back(a);
            v.emplace_back(rho * std::cos(a), rho * std::sin(a), 0.0);
        }
        stitchRings(prev, prevAngle, ring, ang, f, false);
        prev = ring;
        prevAngle = ang;
    }
    if (capHeight > 0.0) {
        const double base = std::sqrt(capHeight * capHeight - radius * radius);
        for (auto& p : v)
            p.z() = std::sqrt(capHeight * capHeight - p.head<2>().squaredNorm()) - base;
    }
    return fromLists(v, f);
}

// Cylinder of radius r around the z axis from -height/2 to +height/2, closed by flat caps built of
// concentric rings. nAround vertices per ring, nAlong segments along the axis.
inline Mesh cappedCylinder(double r, double height, int nAround, int nAlong)
{
    std::vector<Eigen::Vector3d> v;
    std::vector<std::array<int, 3>> f;
    const double pi = 3.14159265358979323846;
    std::vector<std::vector<int>> side(nAlong + 1);
    std::vector<double> ang(nAround);
    for (int s = 0; s < nAround; ++s)
        ang[s] = 2 * pi * s / nAround;
    for (int k = 0; k <= nAlong; ++k) {
        const double z = -height / 2 + height * k / nAlong;
        for (int s = 0; s < nAround; ++s) {
            side[k].push_back(static_cast<int>(v.size()));
            v.emplace_back(r * std::cos(ang[s]), r * std::sin(ang[s]), z);
        }
    }
    for (int k = 0; k < nAlong; ++k)
        for (int s = 0; s < nAround; ++s) {
            const int a = side[k][s], b = side[k][(s + 1) % nAround];
            const int c = side[k + 1][(s + 1) % nAround], d = side[k + 1][s];
            f.push_back({a, b, c});
            f.push_back({a, c, d});
        }
    // Caps: rings shrinking toward a centre vertex, about as wide apart as the ring spacing.
    const int capRings = std::max(1, static_cast<int>(std::lround(nAround / (2 * pi))));
    for (int top = 0; top < 2; ++top) {
        const double z = top ? height / 2 : -height / 2;
        std::vector<int> outer = side[top ? nAlong : 0];
        std::vector<double> outerAngle = ang;
        for (int k = capRings - 1; k >= 0; --k) {
            std::vector<int> ring;
            std::vector<double> ringAngle;
            if (k == 0) {
                ring.push_back(static_cast<int>(v.size()));
                ringAngle.push_back(0.0);
                v.emplace_back(0, 0, z);
            } else {
                const int count = std::max(6, nAround * k / capRings);
                for (int s = 0; s < count; ++s) {
                    const double a = 2 * pi * (s + 0.5) / count;
                    ring.push_back(static_cast<int>(v.size()));
                    ringAngle.push_back(a);
                    v.emplace_back(r * k / capRings * std::cos(a), r * k / capRings * std::sin(a), z);
                }
            }
            // Seen from outside the top cap is ccw about +z, the bottom one about -z.
            stitchRings(ring, ringAngle, outer, outerAngle, f, !top);
            outer = ring;
            outerAngle = ringAngle;
        }
    }
    return fromLists(v, f);
}

// Square grid in the z = 0 plane, n x n cells of the given size each split into two triangles.
inline Mesh grid(int n, double size = 1.0)
{
    std::vector<Eigen::Vector3d> v;
    std::vector<std::array<int, 3>> f;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            v.emplace_back(size * i / n, size * j / n, 0.0);
    auto id = [&](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            f.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            f.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return fromLists(v, f);
}

} // namespace zptest
