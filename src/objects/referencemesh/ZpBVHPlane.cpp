// Shape queries of the reference hierarchy: the cut of a plane through the triangles (laser sections,
// guide stabs) and the crossings of a circle with the triangles near its centre (sketch walks).
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpBVHDetail.h"

#include <algorithm>

using namespace zpbvh;

// Finds where a plane or a circle crosses the triangles of the hierarchy. planeIntersect and
// sphereIntersect walk the tree, pass over boxes the shape cannot reach and turn each leaf
// position into a triangle number through indices. They hand that number to triangleIntersectPlane
// or circleIntersectTri, which check it and apply the group filter, so the walks do no filtering
// themselves. Results go into the caller's arguments.
struct ZpBVHShapeQuery
{
    const ZpBVH& bvh;

    Vec3 corner(const ZpReferenceTriangle& tri, int c) const { return vertexAt(bvh.positions, tri.v[c]); }
};

bool ZpBVH::triangleIntersectPlane(const Vec3& planePoint, const Vec3& planeNormal, uint32_t triangle, bool& cut01,
                                   bool& cut12, bool& cut20, Vec3& p01, Vec3& p12, Vec3& p20) const
{
    cut01 = false;
    cut12 = false;
    cut20 = false;
    // Also rejects every index when the hierarchy holds only vertices, since numTriangles is then
    // 0.
    if (triangle >= numTriangles)
        return false;
    const ZpReferenceTriangle& tri = triangles[triangle];
    if (!isGroupAllowed(tri.group))
        return false;
    const ZpBVHShapeQuery query{*this};
    const Vec3 c[3] = {query.corner(tri, 0), query.corner(tri, 1), query.corner(tri, 2)};
    bool* cut[3] = {&cut01, &cut12, &cut20};
    Vec3* point[3] = {&p01, &p12, &p20};
    for (int e = 0; e < 3; ++e) {
        float t;
        Vec3 crossing;
        // Edge e runs from corner e to corner (e + 1) % 3, so e = 2 joins corner 2 to corner 0 and
        // fills cut20 and p20. The point of an uncut edge is left as the caller passed it.
        if (intersectSegmentPlane(c[e], c[(e + 1) % 3], planePoint, planeNormal, t, crossing)) {
            *cut[e] = true;
            *point[e] = crossing;
        }
    }
    return cut01 || cut12 || cut20;
}

// Appends to records without clearing it, so several planes can share one list and be told apart
// by tag.
bool ZpBVH::planeIntersect(const Vec3& planePoint, const Vec3& planeNormal,
                           std::vector<ZpBVHPlaneIntersectData>& records, uint32_t tag) const
{
    if (nodes.empty()) {
        logLine("No nodes!");
        return false;
    }
    if (numTriangles == 0)
        return false;
    // A box is entered when its centre lies no farther from the plane than its diagonal / sqrt(2). The
    // test is scaled by |n|^2, so a normal that is not of unit length prunes no cut triangle.
    const float offset = dot(planePoint, planeNormal);
    const float normalSquared = squareLen(planeNormal);
    auto enter = [&](const ZpBVHAABB& box) {
        const Vec3 lo(box.min[0], box.min[1], box.min[2]);
        const Vec3 hi(box.max[0], box.max[1], box.max[2]);
        const float s = dot(planeNormal, (lo + hi) * 0.5f) - offset;
        // For a unit cube and a unit normal this admits s * s up to 1.5, about 1.22 from the
        // centre, while the corners lie only 0.87 away. The slack costs a few extra visits but
        // loses no cut.
        return s * s <= 0.5f * squareLen(hi - lo) * normalSquared;
    };
    bool any = false;
    walkLeftFirst(nodes, stackCapacity(), enter, [&](uint32_t position) {
        const uint32_t element = indices[position];
        bool cut[3];
        Vec3 point[3];
        if (!triangleIntersectPlane(planePoint, planeNormal, element, cut[0], cut[1], cut[2], point[0], point[1], point[2]))
            return false;
        const ZpReferenceTriangle& tri = triangles[element];
        ZpBVHPlaneIntersectData record;
        record.triangle = element;
        record.tag = tag;
        for (int e = 0; e < 3; ++e) {
            if (!cut[e])
                continue;
            // The four lists run in parallel, one entry per cut edge: cuts on edges 0 and 2 give
            // edges {0, 2} and vertex pairs (v0, v1), (v2, v0).
            record.edges.push_back(e);
            record.vertexPairs.emplace_back(tri.v[e], tri.v[(e + 1) % 3]);
            record.points.push_back(point[e]);
            record.flags.push_back(false);
        }
        records.push_back(std::move(record));
        any = true;
        // False even after a hit, so the walk goes on to collect the remaining cut triangles.
        return false;
    });
    return any;
}

float ZpBVH::circleIntersectTri(const Vec3& centre, const Vec3& a, const Vec3& b, float radius, uint32_t triangle,
                                bool& in1, bool& in2, Vec3& q1, Vec3& q2, float& t1, float& u1, float& v1,
                                float& t2, float& u2, float& v2, bool flag) const
{
    // Cleared before the early returns because sphereIntersect passes these flags in uninitialised
    // and reads the other outputs only when a flag is set.
    in1 = false;
    in2 = false;
    if (triangle >= numTriangles)
        return zpbvh::infinity;
    const ZpReferenceTriangle& tri = triangles[triangle];
    if (!isGroupAllowed(tri.group))
        return zpbvh::infinity;
    const ZpBVHShapeQuery query{*this};
    return intersectCircleTriangle(centre, a, b, radius, query.corner(tri, 0), query.corner(tri, 1),
                                   query.corner(tri, 2), in1, in2, q1, q2, t1, u1, v1, t2, u2, v2, flag);
}

float ZpBVH::sphereIntersect(const Vec3& centre, const Vec3& a, const Vec3& b, float radius,
                             ZpBVHIntersectData& first, ZpBVHIntersectData& second, bool flag) const
{
    if (nodes.empty()) {
        logLine("No nodes!");
        return 0.f;
    }
    first.valid = false;
    second.valid = false;
    float best1 = zpbvh::infinity;
    float best2 = zpbvh::infinity;
    if (numTriangles == 0)
        return zpbvh::infinity;
    // The circle lies at distance radius from centre, so a box farther away than that cannot hold
    // a crossing.
    const float bound = radius * radius;
    walkLeftFirst(nodes, stackCapacity(), [&](const ZpBVHAABB& box) { return boxDistanceSquared(box, centre) <= bound; },
                  [&](uint32_t position) {
                      const uint32_t element = indices[position];
                      bool in1, in2;
                      Vec3 q1, q2;
                      float t1, u1, v1, t2, u2, v2;
                      circleIntersectTri(centre, a, b, radius, element, in1, in2, q1, q2, t1, u1, v1, t2, u2, v2, flag);
                      // The two crossings compete separately, so first and second may come from
                      // different triangles. On equal t the triangle met earlier stays.
                      if (in1 && t1 < best1) {
                          first = ZpBVHIntersectData{element, t1, u1, v1, true, q1};
                          best1 = t1;
                      }
                      if (in2 && t2 < best2) {
                          second = ZpBVHIntersectData{element, t2, u2, v2, true, q2};
                          best2 = t2;
                      }
                      return false;
                  });
    // Infinity when neither crossing was found.
    return std::min(best1, best2);
}
