/*
 * Answers a bake's rays from its references: each query walks a reference list, passes over
 * entries that are null, hidden or without a hierarchy, and reduces the answers to one nearest hit
 * or a yes or no. A hit carries its reference's index in the source list, and the normal and
 * colour lookups use that index again, so the list must keep its order between the two. Curvature
 * rays go to a separate work mesh, whose per-vertex values are blended at the hit point.
 */
#include "objects/mesh/objectfeatures/ZpBakeRayCaster.h"

#include "bvh/ZpEigenBVH.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"

#include <cmath>
#include <limits>

namespace {

// Tested at every cast, so a hidden reference neither gives hits nor blocks rays.
bool usable(const ZpReferenceMesh* reference)
{
    return reference && reference->bvh && reference->visible;
}

} // namespace

ZpBakeRayCaster::ZpBakeRayCaster(const ZpBake& owner) : bake(owner) {}

void ZpBakeRayCaster::prepare() const
{
    // Hidden references get the filter too, since visibility is tested per ray; one that stands in
    // both lists is just set twice to the same value.
    for (const auto* list : {&bake.sourceReferences, &bake.occluderReferences})
        for (ZpReferenceMesh* reference : *list)
            if (reference && reference->bvh)
                reference->bvh->groupFilter = ZpBVHGroupFilterVisible;
}

// On false, `hit` is left as the caller passed it.
bool ZpBakeRayCaster::nearest(const ZpRay& ray, bool line, BkRayHit& hit) const
{
    // The nearest by |t|; on a tie the reference earlier in the list wins.
    bool found = false;
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < bake.sourceReferences.size(); ++i) {
        const ZpReferenceMesh* reference = bake.sourceReferences[i];
        if (!usable(reference))
            continue;
        uint32_t triangle = 0;
        float t = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
        // A hierarchy over vertex disks answers with a vertex: no surface to bake from.
        if (!reference->bvh->rayIntersect(ray, triangle, t, u, v, false, line) || triangle >= reference->numTriangles)
            continue;
        // A negative t counts by its size: after a hit at t = 3, one at t = -2 replaces it, as 2 <
        // 3. The negated test also refuses a NaN distance.
        if (!(std::fabs(t) < best))
            continue;
        best = std::fabs(t);
        hit.t = t;
        hit.u = u;
        hit.v = v;
        hit.triangle = triangle;
        hit.group = reference->triangles ? reference->triangles[triangle].group : 0;
        // The index counts the skipped references too, so cornerNormals() can use it on the list
        // directly.
        hit.reference = static_cast<uint32_t>(i);
        found = true;
    }
    return found;
}

// The first hit settles the answer, so the order of the list affects only the cost.
bool ZpBakeRayCaster::blocked(Targets targets, const ZpRay& ray, bool cull) const
{
    const auto& list = targets == Occluders ? bake.occluderReferences : bake.sourceReferences;
    for (const ZpReferenceMesh* reference : list) {
        if (!usable(reference))
            continue;
        if (!cull) {
            if (reference->bvh->rayIntersect(ray))
                return true;
            continue;
        }
        // Only the long form of the query takes the cull flag; the triangle and distances it fills
        // in are dropped.
        uint32_t triangle = 0;
        float t = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
        if (reference->bvh->rayIntersect(ray, triangle, t, u, v, true, false))
            return true;
    }
    return false;
}

// `value` is written only on success; a miss, an absent work mesh or an index out of range leaves
// it alone.
bool ZpBakeRayCaster::curvature(const ZpRay& ray, float& value) const
{
    const ZpEigenBVH* work = bake.curvatureBvh.get();
    if (!work || !work->bvh)
        return false;
    const zp::Ray query(Eigen::Vector3f(ray.origin.x, ray.origin.y, ray.origin.z),
                        Eigen::Vector3f(ray.direction.x, ray.direction.y, ray.direction.z), ray.tMin, ray.tMax);
    uint32_t f = 0;
    float t = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    if (!work->bvh->rayIntersect(query, f, t, u, v, false, true))
        return false;
    const auto& F = bake.curvatureTriangles;
    const auto& K = bake.curvatureValues;
    if (static_cast<Eigen::Index>(f) >= F.rows() || F.cols() < 3)
        return false;
    float k[3];
    for (int c = 0; c < 3; ++c) {
        const int vertex = F(f, c);
        if (vertex < 0 || vertex >= K.size())
            return false;
        k[c] = static_cast<float>(K[vertex]);
    }
    // The corner weights sum to one: u = 0.25 and v = 0.5 leave w = 0.25, so corner values 4, 8
    // and 2 blend to 1 + 2 + 1 = 4.
    const auto w = static_cast<float>(1.0 - static_cast<double>(u) - static_cast<double>(v));
    value = w * k[0] + u * k[1] + v * k[2];
    return true;
}

void ZpBakeRayCaster::cornerNormals(const BkRayHit& hit, Vec3 normals[3]) const
{
    BkRawTriangle corners;
    if (hit.reference < bake.sourceReferences.size())
        bake.getReferenceRawTri(bake.sourceReferences[hit.reference], hit.triangle, corners);
    for (int i = 0; i < 3; ++i)
        normals[i] = Vec3(corners.normal[i].x, corners.normal[i].y, corners.normal[i].z);
}

Vec3 ZpBakeRayCaster::color(const BkRayHit& hit, const ZpRay& ray) const
{
    (void)ray;
    return bake.hitColor(hit.reference, hit.triangle, hit.group, hit.u, hit.v);
}
