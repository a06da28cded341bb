// The scene's questions about the reference surfaces: first and all ray hits, plane cuts, surface walks,
// closest points and nearest vertices over the references' hierarchies, and the visible reference
// geometry as vertex and face matrices for the automatic features.
#include "scene/ZpScene.h"

#include "app/ZpLogDevice.h"
#include "geometry/AppendMesh.h"
#include "geometry/MeshCleanup.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpViewport.h"

#include <Eigen/Core>

#include <cmath>
#include <limits>

namespace {

// Starting value of the nearest-distance searches, so that the first finite distance beats it, and
// also the limit of the rays in walk.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The hierarchy's nearest hit as a hit record. A hierarchy over vertex disks (a reference without
// triangles) answers with a vertex index, which has no group or triangle normal: such a hit is no
// surface hit and is dropped.
bool firstHit(ZpReferenceMesh* reference, const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull)
{
    // The hierarchy keeps the filter as state instead of taking it as an argument. It must be set
    // before the query, or the filter of an earlier caller would apply.
    reference->bvh->groupFilter = info.groupFilter;
    uint32_t triangle = 0;
    float t = 0.f;
    float u = 0.f;
    float v = 0.f;
    if (!reference->bvh->rayIntersect(ray, triangle, t, u, v, cull, line) || triangle >= reference->numTriangles)
        return false;
    // info is written only once the hit is accepted. The normal and the reference index are left
    // to the callers, which know the list being searched.
    info.hit = true;
    info.group = reference->triangles[triangle].group;
    info.position = ray.origin + t * ray.direction;
    info.t = t;
    info.u = u;
    info.v = v;
    info.triangle = triangle;
    return true;
}

bool skipped(const ZpReferenceMesh* reference, bool visibleOnly)
{
    // A reference without a hierarchy cannot be queried and is passed over. With visibleOnly off,
    // hidden references are searched too.
    return !reference || !reference->bvh || (visibleOnly && !reference->visible);
}

} // namespace

bool ZpScene::viewCullsBackFaces() const
{
    // Without a viewport the answer is no culling.
    return viewport && viewport->backfaceCulling;
}

bool ZpScene::rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visibleOnly)
{
    // Searches the scene's own list, so the referenceIndex of a hit can be used with
    // referenceMeshes.
    return rayIntersect(ray, info, line, cull, visibleOnly, referenceMeshes);
}

bool ZpScene::rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visibleOnly,
                           const std::vector<ZpReferenceMesh*>& references)
{
    // The nearest by |t|; on a tie the reference earlier in the list wins.
    bool found = false;
    float best = kInfinity;
    ZpRayTraceIntersectInfo chosen;
    for (size_t i = 0; i < references.size(); ++i) {
        ZpReferenceMesh* reference = references[i];
        if (skipped(reference, visibleOnly))
            continue;
        // The copy carries the caller's group filter into firstHit, while a miss or a farther hit
        // leaves info and chosen untouched.
        ZpRayTraceIntersectInfo candidate = info;
        if (!firstHit(reference, ray, candidate, line, cull))
            continue;
        // The index counts in the list passed in, so it fits referenceMeshes only if that was the
        // list.
        candidate.referenceIndex = uint32_t(i);
        // Along a line t can be negative: of hits at -2 and 5, the one at -2 wins. The normal is
        // looked up only for a hit that is the best so far.
        if (std::fabs(candidate.t) < best) {
            best = std::fabs(candidate.t);
            candidate.normal = reference->getTriangleNormal(candidate.triangle);
            chosen = candidate;
            found = true;
        }
    }
    // On a miss info stays as it came, the hit flag included. A caller that reads the flag must
    // clear it first, as calcCursorHit does.
    if (found)
        info = chosen;
    return found;
}

bool ZpScene::rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull,
                           ZpReferenceMesh* reference)
{
    // Unlike the list version, this one clears the hit flag on a miss. It does not look at
    // visibility, so a hidden reference can be hit.
    if (!reference || !reference->bvh || !firstHit(reference, ray, info, line, cull)) {
        info.hit = false;
        return false;
    }
    // There is no list here, so 0 says nothing about the reference's place in the scene.
    info.referenceIndex = 0;
    info.normal = reference->getTriangleNormal(info.triangle);
    return true;
}

bool ZpScene::rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo filter, std::vector<ZpRayTraceIntersectInfo>& hits,
                           bool line, bool cull, bool visibleOnly)
{
    // hits is added to and never cleared, so one vector can collect several rays; the return value
    // speaks for this call alone.
    bool appended = false;
    std::vector<ZpBVHIntersectData> found;
    // Hits arrive grouped by reference in list order, not by distance across references. A caller
    // that needs depth order must sort by t.
    for (size_t i = 0; i < referenceMeshes.size(); ++i) {
        ZpReferenceMesh* reference = referenceMeshes[i];
        if (skipped(reference, visibleOnly))
            continue;
        reference->bvh->groupFilter = filter.groupFilter;
        // The buffer is shared by the loop, and emptying it keeps hits of the previous reference
        // from being recorded again under this index.
        found.clear();
        if (!reference->bvh->rayIntersect(ray, found, cull, line))
            continue;
        for (const ZpBVHIntersectData& data : found) {
            // As in firstHit, an index beyond the triangles is dropped; the test must come before
            // the triangle array is read.
            if (data.triangle >= reference->numTriangles)
                continue;
            ZpRayTraceIntersectInfo record;
            record.hit = true;
            record.referenceIndex = uint32_t(i);
            record.triangle = data.triangle;
            record.group = reference->triangles[data.triangle].group;
            record.position = ray.origin + data.t * ray.direction;
            record.t = data.t;
            record.u = data.u;
            record.v = data.v;
            record.normal = reference->getTriangleNormal(data.triangle);
            hits.push_back(record);
            appended = true;
        }
    }
    return appended;
}

bool ZpScene::planeIntersect(const Vec3& point, const Vec3& normal, std::vector<ZpBVHPlaneIntersectData>& cuts,
                             bool visibleOnly)
{
    // Unlike the collecting ray overload, this query starts from an empty list; each reference
    // searched then gets the same vector and its own index.
    cuts.clear();
    bool any = false;
    for (size_t i = 0; i < referenceMeshes.size(); ++i) {
        ZpReferenceMesh* reference = referenceMeshes[i];
        if (skipped(reference, visibleOnly))
            continue;
        // Each hierarchy keeps the group filter its last query left in it.
        if (reference->bvh->planeIntersect(point, normal, cuts, uint32_t(i)))
            any = true;
    }
    return any;
}

// Looks for surface about one step away from start. It casts rays along tangents of a circle of
// radius step, turned about axis, and keeps the hit nearest to target. direction needs unit
// length, or step is not the distance to target, and must not be parallel to axis, or the cross
// product is zero.
bool ZpScene::walk(const Vec3& start, const Vec3& direction, const Vec3& axis, float step, ZpRayTraceIntersectInfo& info,
                   bool cull, bool visibleOnly, bool aheadOnly, int directions)
{
    // A count outside 1..360 would make the angle step 0 (an endless walk) or divide by zero.
    const int count = std::min(std::max(directions, 1), 360);
    // 8 directions give an angle of 45 and 8 rays. The division drops the remainder, so 7
    // directions give 51 and the loop runs from 0 to 357, which is again 8 rays. A count of 0
    // becomes 1 and casts a single ray.
    const int angleStep = 360 / count;
    const Vec3 a0 = normalize(cross(direction, axis));
    const Vec3 b0 = direction;
    const Vec3 target = start + step * direction;
    float best = kInfinity;
    bool result = false;
    for (int angle = 0; angle < 360; angle += angleStep) {
        const Vec3 a = normalize(rotate(a0, axis, float(angle)));
        const Vec3 b = normalize(rotate(b0, axis, float(angle)));
        // The ray has no limit on either side, so surface behind its origin is found as well. When
        // axis is perpendicular to direction, a quarter turn one way puts the origin exactly on
        // target.
        const ZpRay ray(start + step * a, b, -kInfinity, kInfinity);
        ZpRayTraceIntersectInfo hit;
        if (!rayIntersect(ray, hit, false, cull, visibleOnly))
            continue;
        const float d = squareDistance(hit.position, target);
        // Written as a negation so that a distance that is not a number is dropped too.
        if (!(d < best))
            continue;
        best = d;
        // Only position and normal are handed out; the other fields of info, the hit flag among
        // them, keep the caller's values.
        info.position = hit.position;
        info.normal = hit.normal;
        if (!aheadOnly || dot(normalize(hit.position - start), direction) > 0.f)
            result = true;
    }
    return result;
}

bool ZpScene::findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& referenceIndex,
                                        unsigned& triangle, bool visibleOnly, ZpBVHGroupFilter filter,
                                        float maxDistance)
{
    float best = kInfinity;
    bool result = false;
    for (size_t i = 0; i < referenceMeshes.size(); ++i) {
        ZpReferenceMesh* reference = referenceMeshes[i];
        if (skipped(reference, visibleOnly))
            continue;
        // Locals take each reference's answer, so the caller's outputs change only for a nearer
        // point and stay untouched if there is none.
        Vec3 point, pointNormal;
        unsigned found = 0;
        if (!findClosestPointOnSurface(p, point, pointNormal, found, reference, filter, maxDistance))
            continue;
        // Squared distances sort in the same order as distances, so no root is needed. On a tie
        // the earlier reference stays.
        const float d = squareDistance(p, point);
        if (d < best) {
            best = d;
            closest = point;
            referenceIndex = unsigned(i);
            triangle = found;
            normal = pointNormal;
            result = true;
        }
    }
    return result;
}

bool ZpScene::findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& triangle,
                                        ZpReferenceMesh* reference, ZpBVHGroupFilter filter, float maxDistance)
{
    if (!reference || !reference->bvh)
        return false;
    // Set for the same reason as in firstHit: the filter lives in the hierarchy and outlasts the
    // query.
    reference->bvh->groupFilter = filter;
    Vec3 point;
    uint32_t found = ZpBVH::none;
    if (!reference->bvh->findNearestPointOnSurface(p, point, found, maxDistance) || found >= reference->numTriangles)
        return false;
    // The outputs are written only after the search has succeeded and the index has proved to be a
    // triangle.
    triangle = found;
    closest = point;
    normal = reference->getTriangleNormal(found);
    return true;
}

bool ZpScene::findNearestVertex(const Vec3& p, Vec3& position, Vec3& normal, unsigned& referenceIndex,
                                unsigned& vertex, bool visibleOnly, ZpBVHGroupFilter filter)
{
    float best = kInfinity;
    bool result = false;
    for (size_t i = 0; i < referenceMeshes.size(); ++i) {
        ZpReferenceMesh* reference = referenceMeshes[i];
        if (skipped(reference, visibleOnly))
            continue;
        reference->bvh->groupFilter = filter;
        uint32_t found = ZpBVH::none;
        // The index is checked against the vertices, not the triangles, so a reference without
        // triangles can answer here although its ray hits are dropped.
        if (!reference->bvh->findNearestVertex(p, found) || found >= reference->numVertices)
            continue;
        const Vec3 candidate = reference->getVertex(found);
        const float d = squareDistance(p, candidate);
        if (d < best) {
            best = d;
            position = candidate;
            normal = reference->getVertexSmoothNormal(found);
            referenceIndex = unsigned(i);
            vertex = found;
            result = true;
        }
    }
    return result;
}

namespace {

// The faces a reference contributes: its first selected group's triangles (visible or not) when that is
// not the world group, else the triangles of every visible group.
void chooseFaces(const ZpReferenceMesh* reference, Eigen::MatrixXi& faces, QString& source)
{
    std::vector<const ZpReferenceMeshGroup*> chosen;
    // Index 0 is the world group and counts as no choice. Then source stays empty, which the
    // caller reads as geometry taken from several groups.
    const uint32_t selected = reference->getSelectedGroupIndex();
    if (selected != 0 && selected < reference->groups.size()) {
        chosen.push_back(reference->groups[selected]);
        source = reference->groups[selected]->name;
    } else {
        for (const ZpReferenceMeshGroup* group : reference->groups)
            if (group->visible)
                chosen.push_back(group);
    }
    // An upper limit that allows a single allocation: triangle numbers out of range are counted
    // here but left out when the rows are filled.
    Eigen::Index count = 0;
    for (const ZpReferenceMeshGroup* group : chosen)
        count += group->triangles ? Eigen::Index(group->numTriangles) : 0;
    faces.resize(count, 3);
    Eigen::Index row = 0;
    for (const ZpReferenceMeshGroup* group : chosen) {
        if (!group->triangles)
            continue;
        for (uint32_t k = 0; k < group->numTriangles; ++k) {
            const uint32_t t = group->triangles[k];
            if (t >= reference->numTriangles)
                continue;
            for (int c = 0; c < 3; ++c)
                faces(row, c) = int(reference->triangles[t].v[c]);
            ++row;
        }
    }
    // Cuts off the unused rows and keeps the filled ones, which a plain resize would not promise:
    // room for 10 with 2 triangles left out ends as 8 rows.
    faces.conservativeResize(row, 3);
}

void gatherVisibleReferences(ZpScene* scene, ZpInterface* interface, Eigen::MatrixXd& vertices, Eigen::VectorXd* mask,
                             Eigen::MatrixXi& faces)
{
    // Emptied first, so that with nothing visible the caller gets zero rows and not old data.
    vertices.resize(0, 3);
    faces.resize(0, 3);
    if (mask)
        mask->resize(0);
    for (ZpReferenceMesh* reference : scene->referenceMeshes) {
        // No hierarchy is asked for here, because only the raw vertices and triangles are read.
        if (!reference || !reference->visible || !reference->vertices)
            continue;
        Eigen::MatrixXi referenceFaces;
        QString source;
        chooseFaces(reference, referenceFaces, source);
        if (mask) {
            if (source.isEmpty())
                zpLog(interface) << "Grab geometry from all groups";
            else
                zpLog(interface) << "Grab geometry from group" << source;
        }
        // A reference without chosen triangles adds no vertices either.
        if (referenceFaces.rows() == 0)
            continue;
        const Eigen::Index n = Eigen::Index(reference->numVertices);
        // The map reads the raw floats as rows of x, y and z packed without gaps, so the array
        // must hold three times n values. The cast makes a copy in double.
        const Eigen::MatrixXd referenceVertices =
            Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>>(reference->vertices, n, 3)
                .cast<double>();
        Eigen::MatrixXd keptVertices;
        Eigen::MatrixXi keptFaces;
        Eigen::VectorXi newIndex;
        Eigen::VectorXi oldIndex;
        // Unused vertices go before the meshes are joined, while the face indices still count
        // within this one reference.
        if (!zp::removeUnreferenced(referenceVertices, referenceFaces, keptVertices, keptFaces, newIndex, oldIndex))
            continue;
        zpLog(interface) << "Removed" << int(n - keptVertices.rows()) << "unreferenced vertices";
        if (mask) {
            zpLog(interface) << int(n) << int(keptVertices.rows()) << int(oldIndex.size());
            // oldIndex leads from a kept vertex back to the reference's own numbering: if
            // oldIndex(0) is 3, keptMask(0) is the mask value of vertex 3. A reference without a
            // mask gives 0, so each kept vertex has a value.
            Eigen::VectorXd keptMask(oldIndex.size());
            for (Eigen::Index k = 0; k < oldIndex.size(); ++k)
                keptMask(k) = reference->mask ? double(reference->getMaskF(uint32_t(oldIndex(k)))) : 0.0;
            zpLog(interface) << "Removed" << int(n - keptMask.size()) << "unreferenced mask values";
            zpLog(interface) << int(n) << int(keptMask.size()) << int(oldIndex.size());
            zp::appendMesh(vertices, *mask, faces, keptVertices, keptMask, keptFaces);
        } else {
            zp::appendMesh(vertices, faces, keptVertices, keptFaces);
        }
    }
    zpLog(interface) << "Gathered" << int(vertices.rows()) << "vertices and" << int(faces.rows()) << "triangles";
}

} // namespace

void ZpScene::getVisibleReferenceTriangles(Eigen::MatrixXd& vertices, Eigen::MatrixXi& faces)
{
    // The null mask switches off the gathering of mask values and the log lines that belong to it.
    gatherVisibleReferences(this, interface, vertices, nullptr, faces);
}

void ZpScene::getVisibleReferenceTriangles(Eigen::MatrixXd& vertices, Eigen::VectorXd& mask, Eigen::MatrixXi& faces)
{
    gatherVisibleReferences(this, interface, vertices, &mask, faces);
}

void ZpScene::calcCursorHit(int x, int y)
{
    // Set before the query, because rayIntersect takes its group filter from the record passed in.
    cursorHit.groupFilter = ZpBVHGroupFilter(1);
    cursorHit.hit = false;
    // On a miss rayIntersect leaves the record alone, so these two values remain. As an index the
    // largest 32-bit number fails the range test in pickReference.
    cursorHit.group = 0xFFFFFFFFu;
    cursorHit.referenceIndex = 0xFFFFFFFFu;
    // The ray members are renewed even when nothing is hit.
    calcViewRay(x, y, cursorRayOrigin, cursorRayDirection);
    const ZpRay ray(cursorRayOrigin, cursorRayDirection);
    // Back faces are culled here whatever viewCullsBackFaces says, and hidden references are left
    // out.
    cursorHitValid = rayIntersect(ray, cursorHit, false, true, true);
    // After a miss the position, normal and mirrored values below still belong to the last hit.
    // Readers must test cursorHitValid first, as frameSelection and pickReference do.
    if (!cursorHitValid)
        return;
    cursorHitX = float(x);
    cursorHitY = float(y);
    cursorHitDistance = cursorHit.t;
    cursorHitPosition = cursorHit.position;
    cursorHitNormal = cursorHit.normal;
    // The mirrored values are derived from the members just set, so these steps have to follow
    // them.
    mirroredCursorRayOrigin = getSymmetryPosition(cursorRayOrigin, false);
    mirroredCursorRayDirection = getSymmetryVector(cursorRayDirection, true);
    mirroredCursorHitPosition = getSymmetryPosition(cursorHitPosition, true);
    mirroredCursorHitNormal = getSymmetryVector(cursorHitNormal, true);
}
