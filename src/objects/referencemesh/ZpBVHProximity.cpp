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

    bool filtering() const
    {
        return bvh.groupFilter == ZpBVHGroupFilterVisible || bvh.groupFilter == ZpBVHGroupFilterList;
    }

    bool passes(uint8_t group) const
    {
        return groupPasses(bvh.groupFilter, bvh.groups, bvh.allowedGroups, group);
    }

    // The triangle at an index-array position when the filter lets it through, else null.
    const ZpReferenceTriangle* allowedTriangle(uint32_t position, bool filter) const
    {
        const ZpReferenceTriangle& tri = bvh.triangles[bvh.indices[position]];
        return filter && !passes(tri.group) ? nullptr : &tri;
    }

    // Squared distance from p to the element's position (centroid, or vertex); false when filtered out.
    bool elementDistance(const Vec3& p, uint32_t position, bool filter, float& d2) const
    {
        const uint32_t element = bvh.indices[position];
        if (triangleMode()) {
            const ZpReferenceTriangle& tri = bvh.triangles[element];
            if (filter && !passes(tri.group))
                return false;
            d2 = squareDistance(p, centroid(bvh.positions, tri));
        } else {
            d2 = squareDistance(p, vertexAt(bvh.positions, element));
        }
        return true;
    }

    // Calls visit(vertex, d2, position, corner) for every corner of the allowed triangles at a position, or
    // for the vertex there.
    template <class Visit>
    void forVertices(const Vec3& p, uint32_t position, bool filter, Visit&& visit) const
    {
        if (triangleMode()) {
            const ZpReferenceTriangle* tri = allowedTriangle(position, filter);
            if (tri == nullptr)
                return;
            for (uint32_t c = 0; c < 3; ++c)
                visit(tri->v[c], squareDistance(p, vertexAt(bvh.positions, tri->v[c])), position, c);
        } else {
            const uint32_t v = bvh.indices[position];
            visit(v, squareDistance(p, vertexAt(bvh.positions, v)), position, 0u);
        }
    }

    // Nearest corner (or vertex) strictly within the bound; ties go to the corner a left-to-right search
    // over the index array meets first. A best-first walk finds the distance, then a left-to-right walk
    // limited to that distance finds the first corner at it.
    bool nearestVertex(const Vec3& p, float bound, uint32_t& vertex) const
    {
        const bool filter = filtering();
        float best = bound;
        uint32_t fallback = 0;
        walkBestFirst(bvh.nodes, p, best, [&](uint32_t begin, uint32_t end) {
            for (uint32_t position = begin; position < end; ++position)
                forVertices(p, position, filter, [&](uint32_t v, float d2, uint32_t, uint32_t) {
                    if (d2 < best) {
                        best = d2;
                        fallback = v;
                    }
                });
        });
        if (!(best < bound))
            return false;
        vertex = fallback;
        walkLeftFirst(bvh.nodes, bvh.stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, p) <= best; },
                      [&](uint32_t position) {
                          bool found = false;
                          forVertices(p, position, filter, [&](uint32_t v, float d2, uint32_t, uint32_t) {
                              if (!found && d2 == best) {
                                  vertex = v;
                                  found = true;
                              }
                          });
                          return found;
                      });
        return true;
    }

    // The element a nearer-first walk (children by box distance, equal distances right first, elements in
    // index-array order) examines first among those with the smallest distance below the bound, where
    // distance(position, d2) yields the candidates. That is the element the walk with a falling bound
    // would keep; finding the distance best-first and then walking only up to it gives the same element
    // without wandering through the boxes that merely contain p.
    template <class Distance>
    uint32_t nearestInWalkOrder(const Vec3& p, float bound, Distance&& distance) const
    {
        float best = bound;
        uint32_t fallback = ZpBVH::none;
        walkBestFirst(bvh.nodes, p, best, [&](uint32_t begin, uint32_t end) {
            for (uint32_t position = begin; position < end; ++position) {
                float d2;
                if (distance(position, d2) && d2 < best) {
                    best = d2;
                    fallback = position;
                }
            }
        });
        if (!(best < bound))
            return ZpBVH::none;
        uint32_t result = fallback;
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
        const bool filter = filtering();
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
    const bool filter = query.filtering();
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
    const bool filter = query.filtering();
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
    const bool filter = query.filtering();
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
    const bool filter = query.filtering();
    const float bound = radius * radius;
    walkLeftFirst(nodes, stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, p) <= bound; },
                  [&](uint32_t position) {
                      const ZpReferenceTriangle* tri = query.allowedTriangle(position, filter);
                      if (tri == nullptr)
                          return false;
                      const Vec3 c = closestPointOnTriangle(vertexAt(positions, tri->v[0]), vertexAt(positions, tri->v[1]),
                                                            vertexAt(positions, tri->v[2]), p);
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
    const bool filter = query.filtering();
    const float bound = maxDistance < 0.f ? zpbvh::infinity : maxDistance * maxDistance;
    auto closest = [&](const ZpReferenceTriangle& tri) {
        return closestPointOnTriangle(vertexAt(positions, tri.v[0]), vertexAt(positions, tri.v[1]),
                                      vertexAt(positions, tri.v[2]), p);
    };
    const uint32_t position = query.nearestInWalkOrder(p, bound, [&](uint32_t position, float& d2) {
        const ZpReferenceTriangle* tri = query.allowedTriangle(position, filter);
        if (tri == nullptr)
            return false;
        d2 = squareDistance(closest(*tri), p);
        return true;
    });
    if (position == none)
        return false;
    triangle = indices[position];
    point = closest(triangles[triangle]);
    return true;
}
