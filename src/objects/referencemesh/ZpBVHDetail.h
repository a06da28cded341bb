// Inline helpers shared by the hierarchy's build and query files: box arithmetic, element access, the
// element tests and the traversal loops. Included only by ZpBVH*.cpp.
#pragma once

#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace zpbvh {

constexpr float infinity = std::numeric_limits<float>::infinity();

// ---- boxes ----------------------------------------------------------------------------------------------

inline ZpBVHAABB emptyBox()
{
    return ZpBVHAABB{{infinity, infinity, infinity}, {-infinity, -infinity, -infinity}};
}

// Growing skips NaN coordinates, so a box never holds a NaN.
inline void grow(ZpBVHAABB& box, const float* p)
{
    for (int a = 0; a < 3; ++a) {
        if (p[a] < box.min[a])
            box.min[a] = p[a];
        if (p[a] > box.max[a])
            box.max[a] = p[a];
    }
}

inline void merge(ZpBVHAABB& box, const ZpBVHAABB& other)
{
    for (int a = 0; a < 3; ++a) {
        if (other.min[a] < box.min[a])
            box.min[a] = other.min[a];
        if (other.max[a] > box.max[a])
            box.max[a] = other.max[a];
    }
}

inline bool isEmpty(const ZpBVHAABB& box)
{
    return !(box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2]);
}

inline float area(const ZpBVHAABB& box)
{
    if (isEmpty(box))
        return infinity;
    const float dx = box.max[0] - box.min[0];
    const float dy = box.max[1] - box.min[1];
    const float dz = box.max[2] - box.min[2];
    return 2.f * (dx * dy + dx * dz + dy * dz);
}

inline int largestAxis(const ZpBVHAABB& box)
{
    const float dx = box.max[0] - box.min[0];
    const float dy = box.max[1] - box.min[1];
    const float dz = box.max[2] - box.min[2];
    if (dx >= dy && dx >= dz)
        return 0;
    if (dy >= dx && dy >= dz)
        return 1;
    return 2;
}

inline bool contains(const ZpBVHAABB& box, const float* p)
{
    return p[0] >= box.min[0] && p[0] <= box.max[0] && p[1] >= box.min[1] && p[1] <= box.max[1] &&
           p[2] >= box.min[2] && p[2] <= box.max[2];
}

// Squared distance from p to the box (0 inside).
inline float boxDistanceSquared(const ZpBVHAABB& box, const Vec3& p)
{
    float sum = 0.f;
    for (int a = 0; a < 3; ++a) {
        float e = 0.f;
        if (p[a] < box.min[a])
            e = box.min[a] - p[a];
        else if (p[a] > box.max[a])
            e = p[a] - box.max[a];
        sum += e * e;
    }
    return sum;
}

// ---- elements -------------------------------------------------------------------------------------------

inline Vec3 vertexAt(const float* positions, uint32_t v)
{
    const float* p = positions + size_t(v) * 3;
    return Vec3(p[0], p[1], p[2]);
}

// (c0 + c1 + c2) * 0.33333334 per coordinate, summed in corner order.
inline Vec3 centroid(const float* positions, const ZpReferenceTriangle& tri)
{
    const float* a = positions + size_t(tri.v[0]) * 3;
    const float* b = positions + size_t(tri.v[1]) * 3;
    const float* c = positions + size_t(tri.v[2]) * 3;
    const float third = 0.33333334f;
    return Vec3((a[0] + b[0] + c[0]) * third, (a[1] + b[1] + c[1]) * third, (a[2] + b[2] + c[2]) * third);
}

inline bool groupPasses(ZpBVHGroupFilter mode, const std::vector<ZpReferenceMeshGroup*>& groups,
                        const std::vector<uint8_t>& allowed, uint8_t group)
{
    if (group == 0)
        return true;
    if (mode == ZpBVHGroupFilterVisible) {
        // A group byte without a group cannot have been hidden by anyone.
        if (group >= groups.size() || groups[group] == nullptr)
            return true;
        return groups[group]->visible;
    }
    if (mode == ZpBVHGroupFilterList) {
        for (uint8_t g : allowed)
            if (g == group)
                return true;
        return false;
    }
    return true;
}

// Moeller-Trumbore. Ray forms accept tMin <= t <= tMax, line forms |t| <= |tMax|. Every comparison is
// written so that a NaN rejects.
template <bool Cull, bool Line>
inline bool triangleTest(const Vec3& o, const Vec3& d, float tMin, float tMax, const Vec3& p0, const Vec3& p1,
                         const Vec3& p2, float& t, float& u, float& v)
{
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    const Vec3 P = cross(d, e2);
    const float det = dot(e1, P);
    const Vec3 T = o - p0;
    if (Cull) {
        if (!(det > 0.f))
            return false;
        const float uu = dot(T, P);
        if (!(uu >= 0.f && uu <= det))
            return false;
        const Vec3 Q = cross(T, e1);
        const float vv = dot(d, Q);
        if (!(vv >= 0.f && uu + vv <= det))
            return false;
        t = dot(e2, Q) / det;
        u = uu / det;
        v = vv / det;
    } else {
        if (det == 0.f || det != det)
            return false;
        const float inv = 1.f / det;
        u = dot(T, P) * inv;
        if (!(u >= 0.f && u <= 1.f))
            return false;
        const Vec3 Q = cross(T, e1);
        v = dot(d, Q) * inv;
        if (!(v >= 0.f && u + v <= 1.f))
            return false;
        t = dot(e2, Q) * inv;
    }
    if (Line)
        return std::fabs(t) <= std::fabs(tMax);
    return t >= tMin && t <= tMax;
}

// The disk of radius r around p perpendicular to n: its parameter along the ray, without range check.
inline bool diskTest(const Vec3& o, const Vec3& d, const Vec3& p, const Vec3& n, float r, float& t)
{
    const float dn = dot(d, n);
    if (!(std::fabs(dn) >= 0x1p-128f))
        return false;
    const float tHit = (dot(n, p) - dot(n, o)) / dn;
    const Vec3 q = o + tHit * d;
    if (!(squareDistance(q, p) < r * r))
        return false;
    t = tHit;
    return true;
}

// ---- traversal ------------------------------------------------------------------------------------------

// Pending nodes of one traversal. 64 entries live on the machine stack; a deeper tree gets a heap stack
// sized by its depth, so no tree shape can overrun it.
template <class T>
class Stack
{
public:
    explicit Stack(uint32_t capacity)
    {
        if (capacity > localSize) {
            heap.reset(new T[capacity]);
            items = heap.get();
        }
    }
    void push(const T& value) { items[count++] = value; }
    bool empty() const { return count == 0; }
    T pop() { return items[--count]; }

private:
    static constexpr uint32_t localSize = 64;
    T local[localSize];
    T* items = local;
    std::unique_ptr<T[]> heap;
    uint32_t count = 0;
};

// Slab test with a per-ray reciprocal. The interval is widened by a few ulps so that it always contains
// the interval that exact divisions give: the test never rejects a box that the division form enters. A
// zero direction component gives an infinite reciprocal; the NaN of an origin exactly on that slab's plane
// is skipped (no constraint), as the ray then runs inside the slab.
struct RayBox
{
    float o[3];
    float inv[3];
    bool negative[3];

    explicit RayBox(const ZpRay& ray)
    {
        for (int a = 0; a < 3; ++a) {
            o[a] = ray.origin[a];
            inv[a] = 1.f / ray.direction[a];
            negative[a] = std::signbit(inv[a]);
        }
    }

    // Slab interval of the box; false when it is empty.
    bool slabs(const ZpBVHAABB& box, float& tNear, float& tFar) const
    {
        float n = -infinity;
        float f = infinity;
        for (int a = 0; a < 3; ++a) {
            const float lo = negative[a] ? box.max[a] : box.min[a];
            const float hi = negative[a] ? box.min[a] : box.max[a];
            const float t0 = (lo - o[a]) * inv[a];
            const float t1 = (hi - o[a]) * inv[a];
            if (t0 > n)
                n = t0;
            if (t1 < f)
                f = t1;
        }
        const float widen = 0x1p-21f;
        tNear = n - std::fabs(n) * widen;
        tFar = f + std::fabs(f) * widen;
        return tNear <= tFar;
    }

    // Box against the ray range [lo, hi].
    bool hits(const ZpBVHAABB& box, float lo, float hi) const
    {
        float n, f;
        return slabs(box, n, f) && f >= lo && n <= hi;
    }
};

inline bool finiteRay(const ZpRay& ray)
{
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    const bool finite = std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z) && std::isfinite(d.x) &&
                        std::isfinite(d.y) && std::isfinite(d.z);
    return finite && (d.x != 0.f || d.y != 0.f || d.z != 0.f);
}

// Left-first walk of every leaf whose box meets [lo(), hi()] of the ray (bounds re-read at every node, so
// a visitor may narrow them). visit(position) is called for each element in index-array order; it returns
// true to stop the walk.
template <class Lo, class Hi, class Visit>
inline void walkRayLeftFirst(const std::vector<ZpBVHNode>& nodes, uint32_t capacity, const RayBox& rayBox,
                             Lo&& lo, Hi&& hi, Visit&& visit)
{
    const ZpBVHNode* n = nodes.data();
    Stack<uint32_t> stack(capacity);
    uint32_t node = 0;
    for (;;) {
        if (rayBox.hits(n[node].box, lo(), hi())) {
            const ZpBVHNode& current = n[node];
            if (!current.isLeaf()) {
                stack.push(current.word1);
                ++node;
                continue;
            }
            const uint32_t end = current.word1 + current.count();
            for (uint32_t position = current.word1; position < end; ++position)
                if (visit(position))
                    return;
        }
        if (stack.empty())
            return;
        node = stack.pop();
    }
}

// Left-first walk of the leaves whose box passes enter(box). visit(position) as above.
template <class Enter, class Visit>
inline void walkLeftFirst(const std::vector<ZpBVHNode>& nodes, uint32_t capacity, Enter&& enter, Visit&& visit)
{
    const ZpBVHNode* n = nodes.data();
    Stack<uint32_t> stack(capacity);
    uint32_t node = 0;
    for (;;) {
        if (enter(n[node].box)) {
            const ZpBVHNode& current = n[node];
            if (!current.isLeaf()) {
                stack.push(current.word1);
                ++node;
                continue;
            }
            const uint32_t end = current.word1 + current.count();
            for (uint32_t position = current.word1; position < end; ++position)
                visit(position);
        }
        if (stack.empty())
            return;
        node = stack.pop();
    }
}

// Nearer-first walk around p with a shrinking squared bound. At an inner node the child with the smaller
// box distance goes first (equal distances: right first); the other is pushed only while the bound is
// above its distance (Inclusive: at least its distance, so that elements tying with the bound are still
// examined). A node is visited only while its distance is at most the bound.
template <bool Inclusive, class Visit>
inline void walkNearerFirst(const std::vector<ZpBVHNode>& nodes, uint32_t capacity, const Vec3& p,
                            const float& bound, Visit&& visit)
{
    struct Entry
    {
        uint32_t node;
        float distance;
    };
    auto worth = [&bound](float d) { return Inclusive ? d <= bound : bound > d; };
    const ZpBVHNode* n = nodes.data();
    Stack<Entry> stack(capacity);
    uint32_t node = 0;
    float distance = boxDistanceSquared(n[0].box, p);
    for (;;) {
        if (distance <= bound) {
            const ZpBVHNode& current = n[node];
            if (!current.isLeaf()) {
                const uint32_t left = node + 1;
                const uint32_t right = current.word1;
                const float dl = boxDistanceSquared(n[left].box, p);
                const float dr = boxDistanceSquared(n[right].box, p);
                if (dl < dr) {
                    if (worth(dr))
                        stack.push({right, dr});
                    node = left;
                    distance = dl;
                } else {
                    if (worth(dl))
                        stack.push({left, dl});
                    node = right;
                    distance = dr;
                }
                continue;
            }
            const uint32_t end = current.word1 + current.count();
            for (uint32_t position = current.word1; position < end; ++position)
                visit(position);
        }
        if (stack.empty())
            return;
        const Entry e = stack.pop();
        node = e.node;
        distance = e.distance;
    }
}

} // namespace zpbvh
