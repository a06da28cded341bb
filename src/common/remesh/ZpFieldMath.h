// Local operations of the orientation field (N-fold rotationally symmetric tangent directions) and the
// position field (a square or triangular lattice of the target edge length at every vertex): matching a
// neighbour's value to one's own, and lattice rounding. Shared by the optimiser and the extraction.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zp {
namespace field {

using Vec3 = Eigen::Vector3f;

inline Vec3 projectToPlane(const Vec3& v, const Vec3& n)
{
    return v - n * n.dot(v);
}

// Any unit vector perpendicular to n.
inline Vec3 anyTangent(const Vec3& n)
{
    const Vec3 axis = std::abs(n.x()) < 0.9f ? Vec3::UnitX() : Vec3::UnitY();
    return n.cross(axis).normalized();
}

// Rotates v by the smallest rotation that takes unit normal `from` onto unit normal `to`.
inline Vec3 rotateNormalTo(const Vec3& v, const Vec3& from, const Vec3& to)
{
    Vec3 axis = from.cross(to);
    const float s = axis.norm(), c = from.dot(to);
    if (s < 1e-7f)
        return v;
    axis /= s;
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.f - c));
}

// The representative of q1's direction class (rotations by 2 pi k / rosy about n1) that best matches q0,
// paired with q0 itself or its own best representative. Returns the pair and writes the number of
// rotation steps k that took q1 to the match (in q0's frame), for the index of singularities.
inline std::pair<Vec3, Vec3> compatOrientation(const Vec3& q0, const Vec3& n0, const Vec3& q1, const Vec3& n1,
                                                int rosy, bool extrinsic, int* steps = nullptr)
{
    const float step = 2.f * (float)M_PI / (float)rosy;
    if (!extrinsic) {
        const Vec3 r = rotateNormalTo(q1, n1, n0);
        const Vec3 t = n0.cross(r);
        float best = -2.f;
        int bestK = 0;
        Vec3 bestVec = r;
        for (int k = 0; k < rosy; ++k) {
            const Vec3 c = std::cos(step * k) * r + std::sin(step * k) * t;
            const float d = c.dot(q0);
            if (d > best) {
                best = d;
                bestK = k;
                bestVec = c;
            }
        }
        if (steps)
            *steps = bestK;
        return {q0, bestVec};
    }
    // Extrinsic: compare the half-turn classes in space; a sign flip covers the other half.
    const int half = std::max(1, rosy / 2);
    Vec3 a[3], b[3];
    const Vec3 t0 = n0.cross(q0), t1 = n1.cross(q1);
    for (int k = 0; k < half; ++k) {
        a[k] = std::cos(step * k) * q0 + std::sin(step * k) * t0;
        b[k] = std::cos(step * k) * q1 + std::sin(step * k) * t1;
    }
    float best = -1.f;
    int bi = 0, bj = 0;
    for (int i = 0; i < half; ++i)
        for (int j = 0; j < half; ++j) {
            const float d = std::abs(a[i].dot(b[j]));
            if (d > best) {
                best = d;
                bi = i;
                bj = j;
            }
        }
    const bool flip = a[bi].dot(b[bj]) < 0.f;
    if (steps)
        *steps = ((bj + (flip ? half : 0) - bi) % rosy + rosy) % rosy;
    return {a[bi], flip ? Vec3(-b[bj]) : b[bj]};
}

// The point closest to both vertices that lies in both tangent planes (regularised for parallel planes).
inline Vec3 middlePoint(const Vec3& v0, const Vec3& n0, const Vec3& v1, const Vec3& n1)
{
    const Vec3 m = (v0 + v1) * 0.5f;
    const float d = n0.dot(n1);
    const float r0 = 4.f * n0.dot(v0 - m), r1 = 4.f * n1.dot(v1 - m);
    const float inv = 1.f / (1.f - d * d + 1e-4f);
    const float l0 = (r0 - d * r1) * inv, l1 = (r1 - d * r0) * inv;
    return m + (l0 * n0 + l1 * n1) * 0.25f;
}

// Lattice spanned at a vertex: posy 4 gives the square lattice (q, n x q), posy 3 the triangular one
// (q, q turned by 60 degrees).
struct Lattice
{
    Vec3 b1, b2, q, t;
    int posy;
    float scale, invScale;

    Lattice(const Vec3& q_, const Vec3& n, int posy_, float scale_)
        : q(q_), t(n.cross(q_)), posy(posy_), scale(scale_), invScale(1.f / scale_)
    {
        b1 = q;
        b2 = posy == 3 ? Vec3(0.5f * q + 0.8660254f * t) : t;
    }
    // Lattice coordinates of a displacement.
    Eigen::Vector2f coords(const Vec3& d) const
    {
        const float x = d.dot(q) * invScale, y = d.dot(t) * invScale;
        if (posy == 3) {
            const float beta = y * 1.1547005f;
            return {x - 0.5f * beta, beta};
        }
        return {x, y};
    }
    Vec3 offset(float i, float j) const { return scale * (i * b1 + j * b2); }
    Vec3 floor(const Vec3& origin, const Vec3& p) const
    {
        const Eigen::Vector2f c = coords(p - origin);
        return origin + offset(std::floor(c.x()), std::floor(c.y()));
    }
    // The lattice point nearest to p.
    Vec3 round(const Vec3& origin, const Vec3& p) const
    {
        const Vec3 base = floor(origin, p);
        Vec3 best = base;
        float bestDist = std::numeric_limits<float>::infinity();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const Vec3 c = base + offset((float)i, (float)j);
                const float dist = (c - p).squaredNorm();
                if (dist < bestDist) {
                    bestDist = dist;
                    best = c;
                }
            }
        return best;
    }
};

// Lattice points of vertex 0 and vertex 1 that lie closest to each other near the middle point.
inline std::pair<Vec3, Vec3> compatPosition(const Vec3& v0, const Vec3& n0, const Lattice& l0, const Vec3& o0,
                                             const Vec3& v1, const Vec3& n1, const Lattice& l1, const Vec3& o1)
{
    const Vec3 m = middlePoint(v0, n0, v1, n1);
    const Vec3 f0 = l0.floor(o0, m), f1 = l1.floor(o1, m);
    Vec3 c0[4], c1[4];
    for (int k = 0; k < 4; ++k) {
        c0[k] = f0 + l0.offset((float)(k & 1), (float)(k >> 1));
        c1[k] = f1 + l1.offset((float)(k & 1), (float)(k >> 1));
    }
    float best = std::numeric_limits<float>::infinity();
    int bi = 0, bj = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float d = (c0[i] - c1[j]).squaredNorm();
            if (d < best) {
                best = d;
                bi = i;
                bj = j;
            }
        }
    return {c0[bi], c1[bj]};
}

} // namespace field
} // namespace zp
