// Point queries of the reference hierarchy: nearest element, nearest vertex, everything within a radius,
// the k nearest elements and the closest point of the surface.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpBVHDetail.h"

#include <algorithm>
#include <cmath>

using namespace zpbvh;

struct ZpBVHPointQuery
{
    const ZpBVH& bvh;

    bool triangleMode() const { return bvh.numTriangles != 0; }

    // The group bytes to test, or null when the filter cannot reject any triangle now.
    const uint8_t* filterGroups() const
    {
        return filterRejects(bvh.groupFilter, bvh.groups, !bvh.leafGroups.empty()) ? bvh.leafGroups.data() : nullptr;
    }

    bool passes(uint8_t group) const
    {
        return groupPasses(bvh.groupFilter, bvh.groups, bvh.allowedGroups, group);
    }

    // The vertex indices of the triangle at an index-array position when the filter lets it through, else
    // null.
    const uint32_t* allowedCorners(uint32_t position, const uint8_t* groups) const
    {
        if (groups != nullptr && !passes(groups[position]))
            return nullptr;
        return bvh.leafCorners.data() + size_t(position) * 3;
    }

    // Squared distance from p to the element's position (centroid, or vertex); false when filtered out.
    bool elementDistance(const Vec3& p, uint32_t position, const uint8_t* groups, float& d2) const
    {
        if (triangleMode()) {
            const uint32_t* c = allowedCorners(position, groups);
            if (c == nullptr)
                return false;
            d2 = squareDistance(p, centroid(bvh.positions, c));
        } else {
            d2 = squareDistance(p, vertexAt(bvh.positions, bvh.indices[position]));
        }
        return true;
    }

    // Calls visit(vertex, d2, position, corner) for every corner of the allowed triangles at a position, or
    // for the vertex there.
    template <class Visit>
    void forVertices(const Vec3& p, uint32_t position, const uint8_t* filter, Visit&& visit) const
    {
        if (triangleMode()) {
            const uint32_t* corners = allowedCorners(position, filter);
            if (corners == nullptr)
                return;
            for (uint32_t c = 0; c < 3; ++c)
                visit(corners[c], squareDistance(p, vertexAt(bvh.positions, corners[c])), position, c);
        } else {
            const uint32_t v = bvh.indices[position];
            visit(v, squareDistance(p, vertexAt(bvh.positions, v)), position, 0u);
        }
    }

    // Asks for a leaf's triangles (their vertex indices) before they are examined.
    void warm(uint32_t begin, uint32_t end) const
    {
        if (!triangleMode())
            return;
        const uint32_t* corners = bvh.leafCorners.data();
        __builtin_prefetch(corners + size_t(begin) * 3);
        __builtin_prefetch(corners + size_t(end) * 3 - 1);
    }

    // Nearest corner (or vertex) strictly within the bound; ties go to the corner a left-to-right search
    // over the index array meets first: leaves follow the index array from left to right, so that is the
    // tying corner with the smallest (index-array position, corner). Every corner at the final distance is
    // examined, since boxes are pruned only when strictly farther.
    bool nearestVertex(const Vec3& p, float bound, uint32_t& vertex) const
    {
        const uint8_t* filter = filterGroups();
        float best = bound;
        uint32_t found = 0;
        uint64_t rank = ~uint64_t(0);
        walkBestFirst(
            bvh.nodes, p, best,
            [&](uint32_t begin, uint32_t end, uint64_t) {
                for (uint32_t position = begin; position < end; ++position)
                    forVertices(p, position, filter, [&](uint32_t v, float d2, uint32_t at, uint32_t corner) {
                        const uint64_t r = uint64_t(at) * 4 + corner;
                        if (d2 < best || (d2 == best && r < rank)) {
                            best = d2;
                            found = v;
                            rank = r;
                        }
                    });
            },
            [&](uint32_t begin, uint32_t end) { warm(begin, end); });
        if (!(best < bound))
            return false;
        vertex = found;
        return true;
    }

    // The element a nearer-first walk (children by box distance, equal distances right first, elements in
    // index-array order) examines first among those with the smallest distance below the bound, where
    // distance(position, d2) yields the candidates. That is the element the walk with a falling bound
    // would keep. The best-first walk examines every element at the final distance (boxes are pruned only
    // when strictly farther) and ranks their leaves in that walk's order, so it picks the same element
    // without wandering through the boxes that merely contain p. Trees deeper than the ranks reach are
    // walked again in that order to pick among the equally near.
    template <class Distance>
    uint32_t nearestInWalkOrder(const Vec3& p, float bound, Distance&& distance) const
    {
        float best = bound;
        uint32_t result = ZpBVH::none;
        uint64_t resultOrder = 0;
        uint32_t ties = 0;
        walkBestFirst(
            bvh.nodes, p, best,
            [&](uint32_t begin, uint32_t end, uint64_t order) {
                for (uint32_t position = begin; position < end; ++position) {
                    float d2;
                    if (!distance(position, d2))
                        continue;
                    if (d2 < best) {
                        best = d2;
                        result = position;
                        resultOrder = order;
                        ties = 1;
                    } else if (d2 == best && result != ZpBVH::none) {
                        ++ties;
                        if (order < resultOrder || (order == resultOrder && position < result)) {
                            result = position;
                            resultOrder = order;
                        }
                    }
                }
            },
            [&](uint32_t begin, uint32_t end) { warm(begin, end); });
        if (!(best < bound))
            return ZpBVH::none;
        if (ties == 1 || bvh.depth <= 64)
            return result;
        walkNearerFirst<true>(bvh.nodes, bvh.stackCapacity(), p, best, [&](uint32_t position) {
            float d2;
            if (distance(position, d2) && d2 == best) {
                result = position;
                return true;
            }
            return false;
        });
        return result;
    }

    // Normal of an element for the cone test: the unnormalised sum of a triangle's three corner normals,
    // or the vertex normal. False when the mesh has no such normal.
    bool elementNormal(uint32_t element, Vec3& normal) const
    {
        if (bvh.normals == nullptr)
            return false;
        if (!triangleMode()) {
            normal = vertexAt(bvh.normals, element);
            return true;
        }
        const ZpReferenceTriangle& tri = bvh.triangles[element];
        if (tri.n[0] >= bvh.numNormals || tri.n[1] >= bvh.numNormals || tri.n[2] >= bvh.numNormals)
            return false;
        normal = vertexAt(bvh.normals, tri.n[0]) + vertexAt(bvh.normals, tri.n[1]) + vertexAt(bvh.normals, tri.n[2]);
        return true;
    }

    // k nearest with an optional acceptance test on the element.
    template <class Accept>
    void kNearest(const Vec3& p, uint32_t k, float& radius, std::vector<std::pair<float, uint32_t>>& result,
                  bool includeSelf, Accept&& accept) const
    {
        result.clear();
        if (bvh.nodes.empty() || k == 0)
            return;
        const uint8_t* filter = filterGroups();
        float bound = radius * radius;
        bool heap = false;
        walkNearerFirst<false>(bvh.nodes, bvh.stackCapacity(), p, bound, [&](uint32_t position) {
            float d2;
            if (!elementDistance(p, position, filter, d2))
                return false;
            if (!(d2 < bound) || (!includeSelf && d2 == 0.f))
                return false;
            const uint32_t element = bvh.indices[position];
            if (!accept(element))
                return false;
            if (result.size() < k) {
                result.emplace_back(d2, element);
                return false;
            }
            if (!heap) {
                std::make_heap(result.begin(), result.end());
                heap = true;
            }
            result.emplace_back(d2, element);
            std::push_heap(result.begin(), result.end());
            std::pop_heap(result.begin(), result.end());
            result.pop_back();
            bound = result.front().first;
            return false;
        });
        if (heap)
            radius = std::sqrt(bound);
    }
};

uint32_t ZpBVH::findNearestTriangle(const Vec3& p, float radius, bool includeSelf) const
{
    if (nodes.empty())
        return none;
    const ZpBVHPointQuery query{*this};
    const uint8_t* filter = query.filterGroups();
    const uint32_t position = query.nearestInWalkOrder(p, radius * radius, [&](uint32_t position, float& d2) {
        return query.elementDistance(p, position, filter, d2) && (includeSelf || d2 != 0.f);
    });
    return position == none ? none : indices[position];
}

bool ZpBVH::findNearestVertex(const Vec3& p, uint32_t& vertex) const
{
    if (nodes.empty())
        return false;
    return ZpBVHPointQuery{*this}.nearestVertex(p, zpbvh::infinity, vertex);
}

bool ZpBVH::findNearestVertexWithRadius(const Vec3& p, float radius, uint32_t& vertex) const
{
    if (nodes.empty())
        return false;
    return ZpBVHPointQuery{*this}.nearestVertex(p, radius * radius, vertex);
}

void ZpBVH::findNearestVerticesWithRadius(const Vec3& p, float radius, std::vector<uint32_t>& vertices,
                                          bool clearList, bool) const
{
    if (clearList)
        vertices.clear();
    if (nodes.empty())
        return;

    // Marks are all 0 between queries: each query clears exactly the marks it set. A query that finds
    // the shared marks taken by another thread brings its own.
    std::vector<uint8_t> ownMarks;
    const bool shared = !marksBusy.exchange(true, std::memory_order_acquire);
    if (!shared)
        ownMarks.assign(numVertices, 0);
    std::vector<uint8_t>& marks = shared ? vertexMarks : ownMarks;
    const size_t first = vertices.size();
    struct Release
    {
        const ZpBVH& bvh;
        std::vector<uint8_t>& marks;
        const std::vector<uint32_t>& list;
        size_t first;
        bool shared;
        ~Release()
        {
            for (size_t i = first; i < list.size(); ++i)
                marks[list[i]] = 0;
            if (shared)
                bvh.marksBusy.store(false, std::memory_order_release);
        }
    } release{*this, marks, vertices, first, shared};

    const ZpBVHPointQuery query{*this};
    const uint8_t* filter = query.filterGroups();
    const float bound = radius * radius;
    walkLeftFirst(nodes, stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, p) <= bound; },
                  [&](uint32_t position) {
                      query.forVertices(p, position, filter, [&](uint32_t v, float d2, uint32_t, uint32_t) {
                          if (d2 < bound && marks[v] == 0) {
                              marks[v] = 1;
                              vertices.push_back(v);
                          }
                      });
                      return false;
                  });
}

void ZpBVH::resetVerticesMark() const
{
    std::fill(vertexMarks.begin(), vertexMarks.end(), uint8_t(0));
}

void ZpBVH::findNearestTrianglesWithRadius(const Vec3& p, float radius, std::vector<uint32_t>& elements,
                                           bool includeSelf) const
{
    elements.clear();
    if (nodes.empty())
        return;
    const ZpBVHPointQuery query{*this};
    const uint8_t* filter = query.filterGroups();
    const float bound = radius * radius;
    walkLeftFirst(nodes, stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, p) <= bound; },
                  [&](uint32_t position) {
                      float d2;
                      if (query.elementDistance(p, position, filter, d2) && d2 < bound && (includeSelf || d2 != 0.f))
                          elements.push_back(indices[position]);
                      return false;
                  });
}

void ZpBVH::findNearestTrianglesWithRadiusPrecise(const Vec3& p, float radius, std::vector<uint32_t>& elements,
                                                  bool includeSelf) const
{
    if (numTriangles == 0) {
        findNearestTrianglesWithRadius(p, radius, elements, includeSelf);
        return;
    }
    elements.clear();
    if (nodes.empty())
        return;
    const ZpBVHPointQuery query{*this};
    const uint8_t* filter = query.filterGroups();
    const float bound = radius * radius;
    walkLeftFirst(nodes, stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, p) <= bound; },
                  [&](uint32_t position) {
                      const uint32_t* corners = query.allowedCorners(position, filter);
                      if (corners == nullptr)
                          return false;
                      const Vec3 c = closestPointOnTriangle(vertexAt(positions, corners[0]), vertexAt(positions, corners[1]),
                                                            vertexAt(positions, corners[2]), p);
                      const float d2 = squareDistance(p, c);
                      if (d2 < bound && (includeSelf || d2 != 0.f))
                          elements.push_back(indices[position]);
                      return false;
                  });
}

void ZpBVH::findKNearestTriangles(const Vec3& p, uint32_t k, float& radius,
                                  std::vector<std::pair<float, uint32_t>>& result, bool includeSelf) const
{
    ZpBVHPointQuery{*this}.kNearest(p, k, radius, result, includeSelf, [](uint32_t) { return true; });
}

void ZpBVH::findKNearestTriangles(const Vec3& p, const Vec3& direction, uint32_t k, float& radius,
                                  std::vector<std::pair<float, uint32_t>>& result, float angle,
                                  bool includeSelf) const
{
    const ZpBVHPointQuery query{*this};
    const float cosLimit = float(std::cos(double(angle) * 3.14159265358979323846 / 180.0));
    query.kNearest(p, k, radius, result, includeSelf, [&](uint32_t element) {
        Vec3 normal;
        return query.elementNormal(element, normal) && dot(normal, direction) > cosLimit;
    });
}

bool ZpBVH::findNearestPointOnSurface(const Vec3& p, Vec3& point, uint32_t& triangle, float maxDistance) const
{
    triangle = none;
    // A hierarchy over vertices has no surface; its triangle records do not exist.
    if (nodes.empty() || numTriangles == 0)
        return false;
    const ZpBVHPointQuery query{*this};
    const uint8_t* filter = query.filterGroups();
    const float bound = maxDistance < 0.f ? zpbvh::infinity : maxDistance * maxDistance;
    auto closest = [&](const ZpReferenceTriangle& tri) {
        return closestPointOnTriangle(vertexAt(positions, tri.v[0]), vertexAt(positions, tri.v[1]),
                                      vertexAt(positions, tri.v[2]), p);
    };
    const uint32_t position = query.nearestInWalkOrder(p, bound, [&](uint32_t position, float& d2) {
        const uint32_t* corners = query.allowedCorners(position, filter);
        if (corners == nullptr)
            return false;
        d2 = squareDistance(closestPointOnTriangle(vertexAt(positions, corners[0]), vertexAt(positions, corners[1]),
                                                   vertexAt(positions, corners[2]), p),
                            p);
        return true;
    });
    if (position == none)
        return false;
    triangle = indices[position];
    point = closest(triangles[triangle]);
    return true;
}
