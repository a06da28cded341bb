// Ray queries of the reference hierarchy: nearest, every, farthest and any hit, on triangles or on the
// vertex disks of a hierarchy without triangles, with back-face culling and line mode.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpBVHDetail.h"

#include <algorithm>
#include <atomic>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZP_BVH_WIDE 1
#endif

using namespace zpbvh;

namespace {

std::atomic<bool> wideAllowed{true};

// A pending node of the nearest-hit walk and the distance along the ray at which its box starts.
struct Entry
{
    uint32_t node;
    float key;
};

// Without line mode only t > 0 counts, so boxes behind the origin hold nothing; in line mode only
// crossings with tMin <= t and |t| <= |tMax| count.
template <bool Line>
inline float lower(const ZpRay& ray)
{
    return Line ? std::max(ray.tMin, -std::fabs(ray.tMax)) : std::max(ray.tMin, 0.f);
}

template <bool Line>
inline float bound(const ZpRay& ray)
{
    return Line ? std::fabs(ray.tMax) : ray.tMax;
}

// Nearest-first walk: both children are tested at their parent and the nearer one is entered first; the
// other waits with its entry distance and is dropped when a hit has moved the bound before it. Ties in t
// cannot depend on this order: the element tests break them by index-array position, and a box whose
// entry equals the bound is still entered. Pair tests two boxes against the ray range and yields their
// entry distances. leaves.test(begin, end) tests the elements at those index-array positions and may
// shorten the ray; leaves.warm(begin, end) asks for their data ahead of time, as soon as a leaf is known
// to be entered or kept.
template <bool Line, class Pair, class Leaves>
ZP_BVH_INLINE void walkPairs(const Pair& pair, const ZpBVHNode* n, Entry* stack, ZpRay& ray,
                                                     Leaves& leaves)
{
    // The pending nodes, their count and the ray's range live in locals: only a leaf can move the range,
    // and stores to the stack must not make the compiler reload it.
    uint32_t pending = 0;
    float lo = lower<Line>(ray);
    float hi = ray.tMax;
    float limit = bound<Line>(ray);
    auto pop = [&](uint32_t& node) {
        while (pending > 0) {
            const Entry e = stack[--pending];
            if (e.key <= limit) {
                node = e.node;
                return true;
            }
        }
        return false;
    };
    float key, unused;
    if ((pair.template test<Line>(n[0], n[0], lo, hi, key, unused) & 1) == 0)
        return;
    uint32_t node = 0;
    for (;;) {
        const ZpBVHNode& current = n[node];
        if (current.isLeaf()) {
            leaves.test(current.word1, current.word1 + current.count());
            lo = lower<Line>(ray);
            hi = ray.tMax;
            limit = bound<Line>(ray);
            if (!pop(node))
                return;
            continue;
        }
        const uint32_t left = node + 1;
        const uint32_t right = current.word1;
        float kl, kr;
        const int hits = pair.template test<Line>(n[left], n[right], lo, hi, kl, kr);
        // What the children lead to lies far away in memory: ask for it early.
        for (const ZpBVHNode* child : {n + left, n + right}) {
            if (child->isLeaf())
                leaves.warm(child->word1, child->word1 + child->count());
            else
                __builtin_prefetch(n + child->word1);
        }
        // Enter the nearer child that was hit; keep the other when both were. Written without branches:
        // which child is nearer is as good as random. The slot is always written (there is room for one
        // more) and kept only when both children were hit.
        const bool goRight = (hits == 2) | ((hits == 3) & (kr < kl));
        stack[pending] = goRight ? Entry{left, kl} : Entry{right, kr};
        pending += hits == 3 ? 1u : 0u;
        node = goRight ? right : left;
        if (hits == 0 && !pop(node))
            return;
    }
}

#if defined(__SSE2__)
// RayBoxPair (two boxes on 4-wide registers) in the form the walk asks for.
struct PairNarrow
{
    RayBoxPair pair;

    explicit PairNarrow(const ZpRay& ray) : pair(ray) {}

    template <bool Line>
    int test(const ZpBVHNode& a, const ZpBVHNode& b, float lo, float hi, float& keyA, float& keyB) const
    {
        return pair.test<Line>(a.box, b.box, lo, hi, keyA, keyB);
    }
};
#endif

#if ZP_BVH_WIDE
#pragma GCC push_options
#pragma GCC target("avx2")

// Slab test of two boxes on one 8-wide register each, for rays whose direction components are all normal
// floats. A node record is 32 bytes on a 32-byte boundary: (word 0, word 1, min x y z, max x y z). One
// lane permutation chosen from the direction's signs turns it into (entry planes x y z z, exit planes
// x y z z), so that no per-axis minimum or maximum is needed: with a positive reciprocal the min plane's
// product is the smaller one, with a negative one the max plane's, exactly so, since rounding keeps
// order. Lane 3 then holds the range start and lane 7 the range end, and the entry is the largest of
// lanes 0-3, the exit the smallest of lanes 4-7.
//
// Rounding: the products differ from the exact divisions by a few units in the last place. In ray mode
// only t >= 0 matters (the range starts at 0 or later), and there entry reciprocals scaled by 1 - 2^-21
// and exit reciprocals by 1 + 2^-21 keep every entry at or below, and every exit at or above, its exact
// value. Line mode widens the clamped interval by |t| 2^-21 on either side, as the narrow test does.
struct PairWide
{
    __m256i order;
    __m256 origin;
    __m256 inverse;

    explicit PairWide(const ZpRay& ray, bool line)
    {
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        int entry[3], exit[3];
        float inEntry[3], inExit[3];
        const float down = line ? 1.f : 1.f - 0x1p-21f;
        const float up = line ? 1.f : 1.f + 0x1p-21f;
        for (int a = 0; a < 3; ++a) {
            const float inv = 1.f / d[a];
            const bool negative = inv < 0.f;
            entry[a] = negative ? 5 + a : 2 + a;
            exit[a] = negative ? 2 + a : 5 + a;
            inEntry[a] = inv * down;
            inExit[a] = inv * up;
        }
        order = _mm256_setr_epi32(entry[0], entry[1], entry[2], entry[2], exit[0], exit[1], exit[2], exit[2]);
        origin = _mm256_setr_ps(o[0], o[1], o[2], o[2], o[0], o[1], o[2], o[2]);
        inverse = _mm256_setr_ps(inEntry[0], inEntry[1], inEntry[2], inEntry[2], inExit[0], inExit[1], inExit[2],
                                 inExit[2]);
    }

    // Boxes of a and b against [lo, hi]: bit 0 / bit 1 when met, and their keys.
    template <bool Line>
    int test(const ZpBVHNode& a, const ZpBVHNode& b, float lo, float hi, float& keyA, float& keyB) const
    {
        const __m256 ra = _mm256_load_ps(reinterpret_cast<const float*>(&a));
        const __m256 rb = _mm256_load_ps(reinterpret_cast<const float*>(&b));
        const __m256 ta = _mm256_mul_ps(_mm256_sub_ps(_mm256_permutevar8x32_ps(ra, order), origin), inverse);
        const __m256 tb = _mm256_mul_ps(_mm256_sub_ps(_mm256_permutevar8x32_ps(rb, order), origin), inverse);
        // (entries of a, entries of b) and (exits of a, exits of b), lanes 3 and 7 the range.
        __m256 n = _mm256_blend_ps(_mm256_permute2f128_ps(ta, tb, 0x20), _mm256_set1_ps(lo), 0x88);
        __m256 f = _mm256_blend_ps(_mm256_permute2f128_ps(ta, tb, 0x31), _mm256_set1_ps(hi), 0x88);
        n = _mm256_max_ps(n, _mm256_permute_ps(n, _MM_SHUFFLE(1, 0, 3, 2)));
        f = _mm256_min_ps(f, _mm256_permute_ps(f, _MM_SHUFFLE(1, 0, 3, 2)));
        n = _mm256_max_ps(n, _mm256_permute_ps(n, _MM_SHUFFLE(2, 3, 0, 1)));
        f = _mm256_min_ps(f, _mm256_permute_ps(f, _MM_SHUFFLE(2, 3, 0, 1)));
        __m256 key = n;
        if (Line) {
            const __m256 magnitude = _mm256_set1_ps(-0.f);
            const __m256 widen = _mm256_set1_ps(0x1p-21f);
            n = _mm256_sub_ps(n, _mm256_mul_ps(_mm256_andnot_ps(magnitude, n), widen));
            f = _mm256_add_ps(f, _mm256_mul_ps(_mm256_andnot_ps(magnitude, f), widen));
            // The distance from the origin to the nearest point of the clamped interval.
            const __m256 zero = _mm256_setzero_ps();
            key = _mm256_max_ps(_mm256_max_ps(n, zero), _mm256_sub_ps(zero, f));
        }
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(n, f, _CMP_LE_OQ));
        keyA = _mm256_cvtss_f32(key);
        keyB = _mm_cvtss_f32(_mm256_extractf128_ps(key, 1));
        return (mask & 1) | ((mask >> 3) & 2);
    }
};

template <bool Line, class Leaves>
__attribute__((flatten)) void walkWide(const ZpBVHNode* n, Entry* stack, ZpRay& ray, Leaves& leaves)
{
    walkPairs<Line>(PairWide(ray, Line), n, stack, ray, leaves);
}

#pragma GCC pop_options

bool wideAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

} // namespace

struct ZpBVHRayQuery
{
    const ZpBVH& bvh;

    Vec3 corner(const ZpReferenceTriangle& tri, int c) const { return vertexAt(bvh.positions, tri.v[c]); }

    // The group bytes to test, or null when the filter cannot reject any triangle now.
    const uint8_t* filterGroups() const
    {
        return filterRejects(bvh.groupFilter, bvh.groups, !bvh.leafGroups.empty()) ? bvh.leafGroups.data() : nullptr;
    }

    // The corners of the triangle at an index-array position, read through the leaf-ordered vertex indices;
    // false when the filter hides it.
    bool corners(uint32_t position, const uint8_t* groups, Vec3& p0, Vec3& p1, Vec3& p2) const
    {
        if (groups != nullptr && !passes(groups[position]))
            return false;
        const uint32_t* c = bvh.leafCorners.data() + size_t(position) * 3;
        p0 = vertexAt(bvh.positions, c[0]);
        p1 = vertexAt(bvh.positions, c[1]);
        p2 = vertexAt(bvh.positions, c[2]);
        return true;
    }

    bool passes(uint8_t group) const
    {
        return groupPasses(bvh.groupFilter, bvh.groups, bvh.allowedGroups, group);
    }

    bool disk(const ZpRay& ray, uint32_t vertex, float& t) const
    {
        if (bvh.normals == nullptr)
            return false;
        return diskTest(ray.origin, ray.direction, vertexAt(bvh.positions, vertex), vertexAt(bvh.normals, vertex),
                        bvh.diskRadius, t);
    }

    // The nearest-hit walk over the boxes; the vectorised forms need a direction without zero (or
    // denormal) components, whose reciprocals are finite.
    template <bool Line, class Leaves>
    void walkNearest(ZpRay& ray, Leaves& leaves) const
    {
#if defined(__SSE2__)
        if (RayBoxPair::usable(ray)) {
            Entry local[64];
            std::unique_ptr<Entry[]> grown;
            Entry* stack = local;
            if (bvh.stackCapacity() > 64) {
                grown.reset(new Entry[bvh.stackCapacity()]);
                stack = grown.get();
            }
#if ZP_BVH_WIDE
            if (wideAvailable() && wideAllowed.load(std::memory_order_relaxed)) {
                walkWide<Line>(bvh.nodes.data(), stack, ray, leaves);
                return;
            }
#endif
            walkPairs<Line>(PairNarrow(ray), bvh.nodes.data(), stack, ray, leaves);
            return;
        }
#endif
        walkNearestSingle<Line>(RayBox(ray), ray, leaves);
    }

    // Takes the next kept node whose key is still within the bound; false when none is left.
    template <bool Line>
    static bool pop(Stack<Entry>& stack, const ZpRay& ray, uint32_t& node)
    {
        while (!stack.empty()) {
            const Entry e = stack.pop();
            if (e.key <= bound<Line>(ray)) {
                node = e.node;
                return true;
            }
        }
        return false;
    }

    // The same walk with the scalar slab test, for rays with a zero (or denormal) direction component.
    template <bool Line, class Leaves>
    void walkNearestSingle(const RayBox& rayBox, ZpRay& ray, Leaves& leaves) const
    {
        const ZpBVHNode* n = bvh.nodes.data();
        Stack<Entry> stack(bvh.stackCapacity());
        auto enter = [&](const ZpBVHAABB& box, float lo, float hi, float& key) {
            float tn, tf;
            const bool hit = rayBox.slabs(box, tn, tf) && tf >= lo && tn <= hi;
            const float a = tn > lo ? tn : lo;
            if (Line) {
                const float b = tf < hi ? tf : hi;
                key = a > 0.f ? a : (b < 0.f ? -b : 0.f);
            } else {
                key = a;
            }
            return hit;
        };
        float key;
        if (!enter(n[0].box, lower<Line>(ray), ray.tMax, key))
            return;
        uint32_t node = 0;
        for (;;) {
            const ZpBVHNode& current = n[node];
            if (current.isLeaf()) {
                leaves.test(current.word1, current.word1 + current.count());
            } else {
                const uint32_t left = node + 1;
                const uint32_t right = current.word1;
                const float lo = lower<Line>(ray);
                float kl, kr;
                const bool hl = enter(n[left].box, lo, ray.tMax, kl);
                const bool hr = enter(n[right].box, lo, ray.tMax, kr);
                const bool goRight = hr && (!hl || kr < kl);
                if (hl && hr)
                    stack.push(goRight ? Entry{left, kl} : Entry{right, kr});
                if (hl || hr) {
                    node = goRight ? right : left;
                    continue;
                }
            }
            if (!pop<Line>(stack, ray, node))
                return;
        }
    }

    // Accepts a hit at index-array position `position` when it is nearer than the bound, or as near and
    // later in the index array (the element a left-to-right search would have tested last). A line-mode
    // crossing must also lie at or after tMin: the boxes are pruned by tMin, so a crossing before it would
    // be found or not depending on the shape of the tree.
    template <bool Line>
    bool improves(ZpRay& ray, float t, uint32_t position, uint32_t& bestPosition) const
    {
        if (Line) {
            if (!(t >= ray.tMin))
                return false;
            const float a = std::fabs(t);
            if (!(a < std::fabs(ray.tMax) || bestPosition == ZpBVH::none || position > bestPosition))
                return false;
            ray.tMax = a;
        } else {
            if (!(t > 0.f))
                return false;
            if (!(t < ray.tMax || bestPosition == ZpBVH::none || position > bestPosition))
                return false;
            ray.tMax = t;
        }
        bestPosition = position;
        return true;
    }

    // The triangles of the leaves for the nearest-hit walk, read through the leaf-ordered corner array.
    // The best hit is kept by index-array position; its triangle index is looked up once at the end.
    template <bool Line, bool Cull>
    struct TriangleLeaves
    {
        const ZpBVHRayQuery& query;
        ZpRay& ray;
        const Vec3 o;
        const Vec3 d;
        const uint32_t* corners;
        const uint8_t* groups;
        const float* positions;
        uint32_t best = ZpBVH::none;
        float t = 0.f, u = 0.f, v = 0.f;

        TriangleLeaves(const ZpBVHRayQuery& q, ZpRay& r)
            : query(q)
            , ray(r)
            , o(r.origin)
            , d(r.direction)
            , corners(q.bvh.leafCorners.data())
            , groups(q.filterGroups())
            , positions(q.bvh.positions)
        {
        }

        void warm(uint32_t begin, uint32_t end) const
        {
            __builtin_prefetch(corners + size_t(begin) * 3);
            __builtin_prefetch(corners + size_t(end) * 3 - 1);
        }

        void test(uint32_t begin, uint32_t end)
        {
            // Start every corner load of the leaf before the first test waits on one.
            for (const uint32_t* c = corners + size_t(begin) * 3; c != corners + size_t(end) * 3; ++c)
                __builtin_prefetch(positions + size_t(*c) * 3);
            for (uint32_t position = begin; position < end; ++position) {
                if (groups != nullptr && !query.passes(groups[position]))
                    continue;
                const uint32_t* c = corners + size_t(position) * 3;
                float th, uh, vh;
                if (!triangleTest<Cull, Line>(o, d, ray.tMin, ray.tMax, vertexAt(positions, c[0]),
                                              vertexAt(positions, c[1]), vertexAt(positions, c[2]), th, uh, vh))
                    continue;
                if (!query.improves<Line>(ray, th, position, best))
                    continue;
                t = th;
                u = uh;
                v = vh;
            }
        }
    };

    template <bool Line, bool Cull>
    ZP_BVH_FLATTEN bool nearestTriangle(ZpRay& ray, uint32_t& triangle, float& t, float& u, float& v) const
    {
        TriangleLeaves<Line, Cull> leaves(*this, ray);
        walkNearest<Line>(ray, leaves);
        if (leaves.best == ZpBVH::none)
            return false;
        triangle = bvh.indices[leaves.best];
        t = leaves.t;
        u = leaves.u;
        v = leaves.v;
        return true;
    }

    // Disks follow the triangles' range rules: inside [tMin, tMax], and t > 0 without line mode.
    template <bool Line>
    struct DiskLeaves
    {
        const ZpBVHRayQuery& query;
        ZpRay& ray;
        uint32_t best = ZpBVH::none;
        uint32_t vertex = 0;
        float t = 0.f;

        void warm(uint32_t begin, uint32_t end) const
        {
            for (uint32_t position = begin; position < end; ++position)
                __builtin_prefetch(query.bvh.positions + size_t(query.bvh.indices[position]) * 3);
        }

        void test(uint32_t begin, uint32_t end)
        {
            for (uint32_t position = begin; position < end; ++position) {
                const uint32_t element = query.bvh.indices[position];
                float th;
                if (!query.disk(ray, element, th))
                    continue;
                if (Line ? !(std::fabs(th) <= std::fabs(ray.tMax)) : !(th >= ray.tMin && th <= ray.tMax))
                    continue;
                if (!query.improves<Line>(ray, th, position, best))
                    continue;
                vertex = element;
                t = th;
            }
        }
    };

    template <bool Line>
    ZP_BVH_FLATTEN bool nearestDisk(ZpRay& ray, uint32_t& vertex, float& t) const
    {
        DiskLeaves<Line> leaves{*this, ray};
        walkNearest<Line>(ray, leaves);
        if (leaves.best == ZpBVH::none)
            return false;
        vertex = leaves.vertex;
        t = leaves.t;
        return true;
    }

    template <class Lo, class Hi, class Visit>
    void walkLeftFirst(const ZpRay& ray, Lo&& lo, Hi&& hi, Visit&& visit) const
    {
        walkRayLeftFirst(bvh.nodes, bvh.stackCapacity(), RayBox(ray), lo, hi, visit);
    }
};

bool ZpBVH::rayIntersect(ZpRay ray, uint32_t& triangle, float& t, float& u, float& v, bool cull, bool line) const
{
    if (nodes.empty()) {
        logLine("No nodes!");
        return false;
    }
    t = zpbvh::infinity;
    const ZpBVHRayQuery query{*this};
    if (numTriangles == 0) {
        u = 0.f;
        v = 0.f;
        if (!finiteRay(ray))
            return false;
        return line ? query.nearestDisk<true>(ray, triangle, t) : query.nearestDisk<false>(ray, triangle, t);
    }
    if (!finiteRay(ray))
        return false;
    if (line)
        return cull ? query.nearestTriangle<true, true>(ray, triangle, t, u, v)
                    : query.nearestTriangle<true, false>(ray, triangle, t, u, v);
    return cull ? query.nearestTriangle<false, true>(ray, triangle, t, u, v)
                : query.nearestTriangle<false, false>(ray, triangle, t, u, v);
}

bool ZpBVH::rayIntersect(ZpRay ray, std::vector<ZpBVHIntersectData>& hits, bool cull, bool line) const
{
    hits.clear();
    if (nodes.empty()) {
        logLine("No nodes!");
        return false;
    }
    if (!finiteRay(ray))
        return false;
    const ZpBVHRayQuery query{*this};
    const float lo = line ? ray.tMin : std::max(ray.tMin, 0.f);
    const float hi = ray.tMax;
    auto add = [&hits](uint32_t element, float t, float u, float v) {
        ZpBVHIntersectData hit;
        hit.triangle = element;
        hit.t = t;
        hit.u = u;
        hit.v = v;
        hits.push_back(hit);
    };
    if (numTriangles == 0) {
        query.walkLeftFirst(ray, [lo] { return lo; }, [hi] { return hi; }, [&](uint32_t position) {
            const uint32_t element = indices[position];
            float t;
            if (query.disk(ray, element, t) && t >= ray.tMin && t <= ray.tMax && (line || t > 0.f))
                add(element, t, 0.f, 0.f);
            return false;
        });
        return !hits.empty();
    }
    const uint8_t* groups = query.filterGroups();
    query.walkLeftFirst(ray, [lo] { return lo; }, [hi] { return hi; }, [&](uint32_t position) {
        Vec3 p0, p1, p2;
        if (!query.corners(position, groups, p0, p1, p2))
            return false;
        const uint32_t element = indices[position];
        float t, u, v;
        const bool hit = cull ? triangleTest<true, false>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, t, u, v)
                              : triangleTest<false, false>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, t, u, v);
        if (hit && (line || t > 0.f))
            add(element, t, u, v);
        return false;
    });
    return !hits.empty();
}

bool ZpBVH::rayIntersectLast(ZpRay ray, uint32_t& triangle, float& t, float& u, float& v, bool cull,
                             bool line) const
{
    if (nodes.empty()) {
        logLine("No nodes!");
        return false;
    }
    t = -zpbvh::infinity;
    const ZpBVHRayQuery query{*this};
    if (numTriangles == 0) {
        u = 0.f;
        v = 0.f;
    }
    if (!finiteRay(ray))
        return false;
    bool found = false;
    if (!line) {
        // Every hit moves tMin up to its t, so later candidates must lie at least as far.
        auto lo = [&ray] { return ray.tMin; };
        auto hi = [&ray] { return ray.tMax; };
        query.walkLeftFirst(ray, lo, hi, [&](uint32_t position) {
            const uint32_t element = indices[position];
            float th, uh = 0.f, vh = 0.f;
            bool hit;
            if (numTriangles == 0) {
                hit = query.disk(ray, element, th) && th >= ray.tMin && th <= ray.tMax;
            } else {
                const ZpReferenceTriangle& tri = triangles[element];
                if (!query.passes(tri.group))
                    return false;
                const Vec3 p0 = query.corner(tri, 0), p1 = query.corner(tri, 1), p2 = query.corner(tri, 2);
                hit = cull ? triangleTest<true, false>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, th, uh, vh)
                           : triangleTest<false, false>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, th, uh, vh);
            }
            if (!hit)
                return false;
            found = true;
            triangle = element;
            t = th;
            ray.tMin = th;
            if (numTriangles != 0) {
                u = uh;
                v = vh;
            }
            return false;
        });
        return found;
    }
    // Line mode: the crossing farthest from the origin on either side with |t| <= |tMax|; ties go to the
    // element later in the index array.
    const float reach = std::fabs(ray.tMax);
    const float lo = std::max(ray.tMin, -reach);
    const float hi = ray.tMax;
    float farthest = -1.f;
    query.walkLeftFirst(ray, [lo] { return lo; }, [hi] { return hi; }, [&](uint32_t position) {
        const uint32_t element = indices[position];
        float th, uh = 0.f, vh = 0.f;
        bool hit;
        if (numTriangles == 0) {
            hit = query.disk(ray, element, th) && std::fabs(th) <= reach;
        } else {
            const ZpReferenceTriangle& tri = triangles[element];
            if (!query.passes(tri.group))
                return false;
            const Vec3 p0 = query.corner(tri, 0), p1 = query.corner(tri, 1), p2 = query.corner(tri, 2);
            hit = cull ? triangleTest<true, true>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, th, uh, vh)
                       : triangleTest<false, true>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, th, uh, vh);
        }
        if (!hit || !(th >= ray.tMin) || !(std::fabs(th) >= farthest))
            return false;
        farthest = std::fabs(th);
        found = true;
        triangle = element;
        t = th;
        if (numTriangles != 0) {
            u = uh;
            v = vh;
        }
        return false;
    });
    return found;
}

bool ZpBVH::rayIntersect(ZpRay ray) const
{
    if (nodes.empty() || !finiteRay(ray))
        return false;
    const ZpBVHRayQuery query{*this};
    bool hit = false;
    const float lo = ray.tMin;
    const float hi = ray.tMax;
    query.walkLeftFirst(ray, [lo] { return lo; }, [hi] { return hi; }, [&](uint32_t position) {
        const uint32_t element = indices[position];
        float t, u, v;
        if (numTriangles == 0)
            hit = query.disk(ray, element, t) && t >= ray.tMin && t <= ray.tMax;
        else
            hit = rayIntersectTri(ray, element, t, u, v);
        return hit;
    });
    return hit;
}

// ---- single-triangle tests ---------------------------------------------------------------------------------

namespace {

template <bool Cull, bool Line, bool Backface>
bool testOne(const ZpBVHRayQuery& query, const ZpRay& ray, uint32_t triangle, uint32_t count,
             const ZpReferenceTriangle* triangles, float& t, float& u, float& v)
{
    if (triangle >= count)
        return false;
    const ZpReferenceTriangle& tri = triangles[triangle];
    if (!query.passes(tri.group))
        return false;
    const Vec3 p0 = query.corner(tri, 0);
    const Vec3 p1 = query.corner(tri, Backface ? 2 : 1);
    const Vec3 p2 = query.corner(tri, Backface ? 1 : 2);
    // t is written only on a hit; u and v may hold partial values after a miss.
    float hit;
    if (!triangleTest<Cull, Line>(ray.origin, ray.direction, ray.tMin, ray.tMax, p0, p1, p2, hit, u, v))
        return false;
    t = hit;
    return true;
}

} // namespace

bool ZpBVH::rayIntersectTri(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<false, false, false>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::rayIntersectTriCull(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<true, false, false>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::lineIntersectTri(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<false, true, false>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::lineIntersectTriCull(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<true, true, false>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::rayIntersectTriBackface(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<false, false, true>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::rayIntersectTriCullBackface(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const
{
    return testOne<true, false, true>(ZpBVHRayQuery{*this}, ray, triangle, numTriangles, triangles, t, u, v);
}

bool ZpBVH::rayIntersectDisk(const ZpRay& ray, uint32_t vertex, float& t) const
{
    if (vertex >= numVertices)
        return false;
    return ZpBVHRayQuery{*this}.disk(ray, vertex, t);
}

void ZpBVH::allowWideVectors(bool allowed)
{
    wideAllowed.store(allowed, std::memory_order_relaxed);
}
