// Inline helpers shared by the hierarchy's build and query files: box arithmetic, element access, the
// element tests and the traversal loops. Included only by ZpBVH*.cpp.
#pragma once

#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include "kernel/ZpPages.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The query loops are small enough to inline whole: element tests and box tests into the walk.
#if defined(__GNUC__)
#define ZP_BVH_FLATTEN __attribute__((flatten))
#define ZP_BVH_INLINE inline __attribute__((always_inline))
#else
#define ZP_BVH_FLATTEN
#define ZP_BVH_INLINE inline
#endif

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
inline Vec3 centroid(const float* positions, const uint32_t* corners)
{
    const float* a = positions + size_t(corners[0]) * 3;
    const float* b = positions + size_t(corners[1]) * 3;
    const float* c = positions + size_t(corners[2]) * 3;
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

// Whether the filter can reject any triangle: in list mode always; in visible mode only while a group
// other than group 0 is hidden. Without group bytes (every triangle in group 0) nothing is ever rejected.
inline bool filterRejects(ZpBVHGroupFilter mode, const std::vector<ZpReferenceMeshGroup*>& groups, bool groupBytes)
{
    if (!groupBytes)
        return false;
    if (mode == ZpBVHGroupFilterList)
        return true;
    if (mode != ZpBVHGroupFilterVisible)
        return false;
    for (size_t g = 1; g < groups.size(); ++g)
        if (groups[g] != nullptr && !groups[g]->visible)
            return true;
    return false;
}

// ---- memory ---------------------------------------------------------------------------------------------

// The walks jump between far-apart records of arrays of many megabytes: on 4 KB pages nearly every step
// also misses the address translation cache. Offering the array's whole 2 MB stretches as 2 MB pages, before
// the first write, makes those misses rare. Only a hint: without the system's support nothing changes.
// Sizes a still empty vector to n elements.
template <class T>
inline void resizeLarge(std::vector<T>& v, size_t n)
{
    v.reserve(n);
    zp::pages::offerHuge(v.data(), n * sizeof(T));
    v.resize(n);
}

// Moeller-Trumbore. Ray forms accept tMin <= t <= tMax, line forms |t| <= |tMax|. Every comparison is
// written so that a NaN rejects.
template <bool Cull, bool Line>
ZP_BVH_INLINE bool triangleTest(const Vec3& o, const Vec3& d, float tMin, float tMax, const Vec3& p0, const Vec3& p1,
                         const Vec3& p2, float& t, float& u, float& v)
{
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    const Vec3 P = cross(d, e2);
    const float det = dot(e1, P);
    const Vec3 T = o - p0;
    const Vec3 Q = cross(T, e1);
    // Everything is computed and the conditions are combined without branches: whether a ray meets a
    // triangle is as good as random, and a mispredicted branch costs more than the arithmetic.
    bool hit;
    if (Cull) {
        const float uu = dot(T, P);
        const float vv = dot(d, Q);
        t = dot(e2, Q) / det;
        u = uu / det;
        v = vv / det;
        hit = (det > 0.f) & (uu >= 0.f) & (uu <= det) & (vv >= 0.f) & (uu + vv <= det);
    } else {
        const float inv = 1.f / det;
        u = dot(T, P) * inv;
        v = dot(d, Q) * inv;
        t = dot(e2, Q) * inv;
        hit = (det != 0.f) & (det == det) & (u >= 0.f) & (u <= 1.f) & (v >= 0.f) & (u + v <= 1.f);
    }
    if (Line)
        return hit & (std::fabs(t) <= std::fabs(tMax));
    return hit & (t >= tMin) & (t <= tMax);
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

#if defined(__SSE2__)
// Slab test of two boxes at once on 4-wide registers (lane 3 repeats the z lane), for rays whose direction
// components are all normal floats: the reciprocals are finite, so no NaN can arise. In ray mode only
// intervals that reach t >= 0 matter, and there scaling the entry down and the exit up by 2^-21 covers the
// rounding of the products (the sign of a product is exact); line mode widens by |t| 2^-21 either way.
struct RayBoxPair
{
    __m128 o;
    __m128 inv;

    explicit RayBoxPair(const ZpRay& ray)
    {
        o = _mm_setr_ps(ray.origin.x, ray.origin.y, ray.origin.z, ray.origin.z);
        const float iz = 1.f / ray.direction.z;
        inv = _mm_setr_ps(1.f / ray.direction.x, 1.f / ray.direction.y, iz, iz);
    }

    static bool usable(const ZpRay& ray)
    {
        const float m = std::numeric_limits<float>::min();
        return std::fabs(ray.direction.x) >= m && std::fabs(ray.direction.y) >= m && std::fabs(ray.direction.z) >= m;
    }

    static void load(const ZpBVHAABB& box, __m128& lo, __m128& hi)
    {
        const __m128 a = _mm_loadu_ps(box.min);     // min x y z, max x
        const __m128 b = _mm_loadu_ps(box.min + 2); // min z, max x y z
        lo = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 1, 0));
        hi = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 2, 1));
    }

    // Boxes a and b against [lo, hi]: bit 0 / bit 1 when met, and their keys.
    template <bool Line>
    int test(const ZpBVHAABB& a, const ZpBVHAABB& b, float lo, float hi, float& keyA, float& keyB) const
    {
        __m128 aLo, aHi, bLo, bHi;
        load(a, aLo, aHi);
        load(b, bLo, bHi);
        const __m128 a0 = _mm_mul_ps(_mm_sub_ps(aLo, o), inv);
        const __m128 a1 = _mm_mul_ps(_mm_sub_ps(aHi, o), inv);
        const __m128 b0 = _mm_mul_ps(_mm_sub_ps(bLo, o), inv);
        const __m128 b1 = _mm_mul_ps(_mm_sub_ps(bHi, o), inv);
        const __m128 an = _mm_min_ps(a0, a1), af = _mm_max_ps(a0, a1);
        const __m128 bn = _mm_min_ps(b0, b1), bf = _mm_max_ps(b0, b1);
        __m128 n = _mm_max_ps(_mm_unpacklo_ps(an, bn), _mm_unpackhi_ps(an, bn));
        __m128 f = _mm_min_ps(_mm_unpacklo_ps(af, bf), _mm_unpackhi_ps(af, bf));
        n = _mm_max_ps(n, _mm_movehl_ps(n, n));
        f = _mm_min_ps(f, _mm_movehl_ps(f, f));
        if (Line) {
            const __m128 sign = _mm_set1_ps(-0.f);
            const __m128 widen = _mm_set1_ps(0x1p-21f);
            n = _mm_sub_ps(n, _mm_mul_ps(_mm_andnot_ps(sign, n), widen));
            f = _mm_add_ps(f, _mm_mul_ps(_mm_andnot_ps(sign, f), widen));
        } else {
            n = _mm_mul_ps(n, _mm_set1_ps(1.f - 0x1p-21f));
            f = _mm_mul_ps(f, _mm_set1_ps(1.f + 0x1p-21f));
        }
        const __m128 lo4 = _mm_set1_ps(lo);
        const __m128 hi4 = _mm_set1_ps(hi);
        const __m128 hit = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(n, f), _mm_cmpge_ps(f, lo4)), _mm_cmple_ps(n, hi4));
        __m128 key = _mm_max_ps(n, lo4);
        if (Line) {
            const __m128 zero = _mm_setzero_ps();
            const __m128 exit = _mm_min_ps(f, hi4);
            key = _mm_max_ps(_mm_max_ps(key, zero), _mm_max_ps(_mm_sub_ps(zero, exit), zero));
        }
        keyA = _mm_cvtss_f32(key);
        keyB = _mm_cvtss_f32(_mm_shuffle_ps(key, key, 1));
        return _mm_movemask_ps(hit) & 3;
    }

    template <bool Line>
    bool test(const ZpBVHAABB& box, float lo, float hi, float& key) const
    {
        float other;
        return (test<Line>(box, box, lo, hi, key, other) & 1) != 0;
    }
};
#endif

inline bool finiteRay(const ZpRay& ray)
{
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    const bool finite = std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z) && std::isfinite(d.x) &&
                        std::isfinite(d.y) && std::isfinite(d.z);
    return finite && (d.x != 0.f || d.y != 0.f || d.z != 0.f);
}

// Left-first walk of the leaves whose box passes enter(box). visit(position) is called for each element in
// index-array order and returns true to stop the walk.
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
                if (visit(position))
                    return;
        }
        if (stack.empty())
            return;
        node = stack.pop();
    }
}

// Left-first walk of every leaf whose box meets [lo(), hi()] of the ray (bounds re-read at every node, so
// a visitor may narrow them). visit(position) is called for each element in index-array order; it returns
// true to stop the walk.
template <class Lo, class Hi, class Visit>
inline void walkRayLeftFirst(const std::vector<ZpBVHNode>& nodes, uint32_t capacity, const RayBox& rayBox,
                             Lo&& lo, Hi&& hi, Visit&& visit)
{
    walkLeftFirst(nodes, capacity, [&](const ZpBVHAABB& box) { return rayBox.hits(box, lo(), hi()); }, visit);
}

// Nearer-first walk around p with a shrinking squared bound. At an inner node the child with the smaller
// box distance goes first (equal distances: right first); the other is pushed only while the bound is
// above its distance (Inclusive: at least its distance, so that elements tying with the bound are still
// examined). A node is visited only while its distance is at most the bound. visit(position) returns true
// to stop the walk.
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
                if (visit(position))
                    return;
        }
        if (stack.empty())
            return;
        const Entry e = stack.pop();
        node = e.node;
        distance = e.distance;
    }
}

// Best-first walk around p: the pending node nearest to p is always taken next, so the bound falls as fast
// as it can. leaf(begin, end, order) lowers `bound` with the elements it finds; the walk ends when no
// pending node lies within the bound. warm(begin, end) is told of a leaf as soon as it is seen, so that its
// elements can be fetched early.
//
// `order` ranks the leaf in the depth-first nearer-first order (at every inner node the child with the
// smaller box distance first, the right one on equal distances): of two leaves, the one with the smaller
// value comes first in that order. Bit 63 - l holds the choice at depth l (1: the second child), so the
// ranks are exact for leaves at most 64 levels deep; deeper ones share the rank of their depth-64
// ancestor. Elements tying in distance can thus be told apart as the nearer-first walk would, without
// walking again.
template <class Leaf, class Warm>
inline void walkBestFirst(const std::vector<ZpBVHNode>& nodes, const Vec3& p, const float& bound, Leaf&& leaf,
                          Warm&& warm)
{
    struct Entry
    {
        float distance;
        uint32_t node;
        uint32_t level;
        uint64_t order;
    };
    // A binary min-heap; 128 entries live on the machine stack, more move to the heap.
    Entry local[128];
    Entry* heap = local;
    uint32_t size = 0;
    uint32_t capacity = 128;
    std::unique_ptr<Entry[]> grown;
    auto push = [&](const Entry& entry) {
        if (size == capacity) {
            std::unique_ptr<Entry[]> bigger(new Entry[capacity * 2]);
            std::copy(heap, heap + size, bigger.get());
            grown = std::move(bigger);
            heap = grown.get();
            capacity *= 2;
        }
        uint32_t i = size++;
        while (i > 0 && heap[(i - 1) / 2].distance > entry.distance) {
            heap[i] = heap[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        heap[i] = entry;
    };
    auto pop = [&] {
        const Entry top = heap[0];
        const Entry last = heap[--size];
        uint32_t i = 0;
        for (;;) {
            uint32_t c = 2 * i + 1;
            if (c >= size)
                break;
            if (c + 1 < size && heap[c + 1].distance < heap[c].distance)
                ++c;
            if (!(heap[c].distance < last.distance))
                break;
            heap[i] = heap[c];
            i = c;
        }
        heap[i] = last;
        return top;
    };

    const ZpBVHNode* n = nodes.data();
    push(Entry{boxDistanceSquared(n[0].box, p), 0, 0, 0});
    while (size > 0) {
        Entry e = pop();
        if (!(e.distance <= bound))
            return;
        for (;;) {
            const ZpBVHNode& current = n[e.node];
            if (current.isLeaf()) {
                leaf(current.word1, current.word1 + current.count(), e.order);
                break;
            }
            const uint32_t left = e.node + 1;
            const uint32_t right = current.word1;
            // What the children lead to lies far away in memory: ask for it early.
            for (const ZpBVHNode* child : {n + left, n + right}) {
                if (child->isLeaf())
                    warm(child->word1, child->word1 + child->count());
                else
                    __builtin_prefetch(n + child->word1);
            }
            const float dl = boxDistanceSquared(n[left].box, p);
            const float dr = boxDistanceSquared(n[right].box, p);
            const bool leftFirst = dl < dr;
            const uint64_t second = e.level < 64 ? uint64_t(1) << (63 - e.level) : 0;
            const Entry near{leftFirst ? dl : dr, leftFirst ? left : right, e.level + 1, e.order};
            const Entry far{leftFirst ? dr : dl, leftFirst ? right : left, e.level + 1, e.order | second};
            if (far.distance <= bound)
                push(far);
            if (!(near.distance <= bound))
                break;
            e = near;
        }
    }
}

} // namespace zpbvh
