// Ray queries of the reference hierarchy: nearest, every, farthest and any hit, on triangles or on the
// vertex disks of a hierarchy without triangles, with back-face culling and line mode.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpBVHDetail.h"

#include <algorithm>

using namespace zpbvh;

struct ZpBVHRayQuery
{
    const ZpBVH& bvh;

    Vec3 corner(const ZpReferenceTriangle& tri, int c) const { return vertexAt(bvh.positions, tri.v[c]); }

    bool filtering() const
    {
        return bvh.groupFilter == ZpBVHGroupFilterVisible || bvh.groupFilter == ZpBVHGroupFilterList;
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

    // Nearest-first walk: both children are tested at their parent and the nearer one is entered first;
    // the other waits with its entry distance and is dropped when a hit has moved the bound before it.
    // Ties in t cannot depend on this order: the element tests break them by index-array position, and a
    // box whose entry equals the bound is still entered. leaf(begin, end) tests the elements at those
    // index-array positions; warm(begin, end) asks for their records ahead of time, as soon as a leaf is
    // known to be entered or kept.
    template <bool Line, class Leaf, class Warm>
    void walkNearest(ZpRay& ray, Leaf&& leaf, Warm&& warm) const
    {
#if defined(__SSE2__)
        if (RayBoxPair::usable(ray)) {
            walkNearestPairs<Line>(RayBoxPair(ray), ray, leaf, warm);
            return;
        }
#endif
        walkNearestSingle<Line>(RayBox(ray), ray, leaf, warm);
    }

    struct Entry
    {
        uint32_t node;
        float key;
    };

    // Without line mode only t > 0 counts, so boxes behind the origin hold nothing; in line mode only
    // crossings with tMin <= t and |t| <= |tMax| count.
    template <bool Line>
    static float lower(const ZpRay& ray)
    {
        return Line ? std::max(ray.tMin, -std::fabs(ray.tMax)) : std::max(ray.tMin, 0.f);
    }

    template <bool Line>
    static float bound(const ZpRay& ray)
    {
        return Line ? std::fabs(ray.tMax) : ray.tMax;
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

#if defined(__SSE2__)
    template <bool Line, class Leaf, class Warm>
    void walkNearestPairs(const RayBoxPair& rayBox, ZpRay& ray, Leaf& leaf, Warm& warm) const
    {
        const ZpBVHNode* n = bvh.nodes.data();
        // The pending nodes, their count and the ray's range live in locals: only a leaf can move the
        // range, and stores to the stack must not make the compiler reload it.
        Entry local[64];
        std::unique_ptr<Entry[]> grown;
        Entry* stack = local;
        if (bvh.stackCapacity() > 64) {
            grown.reset(new Entry[bvh.stackCapacity()]);
            stack = grown.get();
        }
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
        float key;
        if (!rayBox.test<Line>(n[0].box, lo, hi, key))
            return;
        uint32_t node = 0;
        for (;;) {
            const ZpBVHNode& current = n[node];
            if (current.isLeaf()) {
                leaf(current.word1, current.word1 + current.count());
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
            const int hits = rayBox.test<Line>(n[left].box, n[right].box, lo, hi, kl, kr);
            // What the children lead to lies far away in memory: ask for it early.
            for (const ZpBVHNode* child : {n + left, n + right}) {
                if (child->isLeaf())
                    warm(child->word1, child->word1 + child->count());
                else
                    __builtin_prefetch(n + child->word1);
            }
            // Enter the nearer child that was hit; keep the other when both were. Written without
            // branches: which child is nearer is as good as random. The slot is always written (there is
            // room for one more) and kept only when both children were hit.
            const bool goRight = (hits == 2) | ((hits == 3) & (kr < kl));
            stack[pending] = goRight ? Entry{left, kl} : Entry{right, kr};
            pending += hits == 3 ? 1u : 0u;
            node = goRight ? right : left;
            if (hits == 0 && !pop(node))
                return;
        }
    }
#endif

    // The same walk with the scalar slab test, for rays with a zero (or denormal) direction component.
    template <bool Line, class Leaf, class Warm>
    void walkNearestSingle(const RayBox& rayBox, ZpRay& ray, Leaf& leaf, Warm&) const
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
                leaf(current.word1, current.word1 + current.count());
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

    template <bool Line, bool Cull>
    ZP_BVH_FLATTEN bool nearestTriangle(ZpRay& ray, uint32_t& triangle, float& t, float& u, float& v) const
    {
        const Vec3 o = ray.origin;
        const Vec3 d = ray.direction;
        const bool filter = filtering();
        const uint32_t* indices = bvh.indices.data();
        const ZpReferenceTriangle* triangles = bvh.triangles;
        const float* positions = bvh.positions;
        uint32_t best = ZpBVH::none;
        auto test = [&](uint32_t position) {
            const uint32_t element = indices[position];
            const ZpReferenceTriangle& tri = triangles[element];
            if (filter && !passes(tri.group))
                return;
            float th, uh, vh;
            if (!triangleTest<Cull, Line>(o, d, ray.tMin, ray.tMax, vertexAt(positions, tri.v[0]),
                                          vertexAt(positions, tri.v[1]), vertexAt(positions, tri.v[2]), th, uh, vh))
                return;
            if (!improves<Line>(ray, th, position, best))
                return;
            triangle = element;
            t = th;
            u = uh;
            v = vh;
        };
        auto leaf = [&](uint32_t begin, uint32_t end) {
            // Start every corner load of the leaf before the first test waits on one.
            for (uint32_t position = begin; position < end; ++position) {
                const ZpReferenceTriangle& tri = triangles[indices[position]];
                for (int c = 0; c < 3; ++c)
                    __builtin_prefetch(positions + size_t(tri.v[c]) * 3);
            }
            for (uint32_t position = begin; position < end; ++position)
                test(position);
        };
        auto warm = [&](uint32_t begin, uint32_t end) {
            for (uint32_t position = begin; position < end; ++position)
                __builtin_prefetch(triangles + indices[position]);
        };
        walkNearest<Line>(ray, leaf, warm);
        return best != ZpBVH::none;
    }

    // Disks follow the triangles' range rules: inside [tMin, tMax], and t > 0 without line mode.
    template <bool Line>
    ZP_BVH_FLATTEN bool nearestDisk(ZpRay& ray, uint32_t& vertex, float& t) const
    {
        uint32_t best = ZpBVH::none;
        auto leaf = [&](uint32_t begin, uint32_t end) {
            for (uint32_t position = begin; position < end; ++position) {
                const uint32_t element = bvh.indices[position];
                float th;
                if (!disk(ray, element, th))
                    continue;
                if (Line ? !(std::fabs(th) <= std::fabs(ray.tMax)) : !(th >= ray.tMin && th <= ray.tMax))
                    continue;
                if (!improves<Line>(ray, th, position, best))
                    continue;
                vertex = element;
                t = th;
            }
        };
        auto warm = [&](uint32_t begin, uint32_t end) {
            for (uint32_t position = begin; position < end; ++position)
                __builtin_prefetch(bvh.positions + size_t(bvh.indices[position]) * 3);
        };
        walkNearest<Line>(ray, leaf, warm);
        return best != ZpBVH::none;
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
    const bool filter = query.filtering();
    query.walkLeftFirst(ray, [lo] { return lo; }, [hi] { return hi; }, [&](uint32_t position) {
        const uint32_t element = indices[position];
        const ZpReferenceTriangle& tri = triangles[element];
        if (filter && !query.passes(tri.group))
            return false;
        float t, u, v;
        const Vec3 p0 = query.corner(tri, 0), p1 = query.corner(tri, 1), p2 = query.corner(tri, 2);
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
