// Editable mesh: window projection of vertices and faces, the picks under the cursor on the stored window
// positions, rays against the mesh's own faces, and putting vertices back onto the reference surfaces.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "geometry/ZpParallelArgMin.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/selection/ZpMeshPickScores.h"
#include "objects/mesh/selection/ZpWindowProjector.h"

#include "geometry/ZpGeometry.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"

#include <QMatrix4x4>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Starting value of the nearest-record searches, and the distance an edge pick or a ray test
// reports when nothing qualifies.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// The scene's window projection, or an invalid one (every point at (0, 0, -1)) without a view.
ZpWindowProjector windowProjector(ZpScene* scene)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!scene || !scene->getViewMatrices(projection, modelView))
        return ZpWindowProjector();
    return ZpWindowProjector(projection, modelView, scene->viewportWidth, scene->viewportHeight);
}

using zpmeshpick::pixelDistance2;

} // namespace

// --- projection -------------------------------------------------------------------------------------------------

void ZpMesh::projectVerticesOnScreen(bool makeCurrent, bool clamp)
{
    // The screen grid compares the mesh's pick stamp with the one it was built at, so the stamp is
    // touched first, even when there turns out to be nothing to project.
    touchPickStamp();
    if (makeCurrent && scene)
        scene->makeCurrent();
    if (vertices.empty())
        return;
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    // The first point goes through the scene, which also records the viewport rectangle of the projection.
    const Vec3 first = projectOnScreen(records[0].position, false, clamp);
    // The bytes are compared rather than the floats: a NaN position that stays the same is not
    // rewritten on each pass, while a change from 0.0 to -0.0 counts as a change.
    if (std::memcmp(&first, &records[0].screen, sizeof(Vec3)) != 0)
        vertices[0].screen = first;
    // Built once after the context is current and then shared by all the tasks. The loop starts at
    // 1 because record 0 has been handled above.
    const ZpWindowProjector projector = windowProjector(scene);
    // Positions that did not change on screen are not written, so that their chunks stay shared with the
    // undo captures.
    tbb::parallel_for(tbb::blocked_range<size_t>(1, records.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const Vec3 screen = projector.project(records[i].position, clamp);
            if (std::memcmp(&screen, &records[i].screen, sizeof(Vec3)) != 0)
                vertices[i].screen = screen;
        }
    });
}

// Projects only the face centres. Face picks also read the window depth stored in the corner
// vertices, which projectVerticesOnScreen writes, so the vertices have to be projected for the
// same view too.
void ZpMesh::projectFacesOnScreen(bool makeCurrent)
{
    touchPickStamp();
    if (makeCurrent && scene)
        scene->makeCurrent();
    const size_t n = std::min(size_t(numFaces), faces.size());
    if (n == 0)
        return;
    const std::vector<ZpMeshFace>& records = faces.plain();
    const Vec3 first = projectOnScreen(records[0].center, false, false);
    if (std::memcmp(&first, &records[0].screen, sizeof(Vec3)) != 0)
        faces[0].screen = first;
    const ZpWindowProjector projector = windowProjector(scene);
    tbb::parallel_for(tbb::blocked_range<size_t>(1, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            const Vec3 screen = projector.project(records[f].center, false);
            if (std::memcmp(&screen, &records[f].screen, sizeof(Vec3)) != 0)
                faces[f].screen = screen;
        }
    });
}

// The direction is returned as the scene gives it, without normalizing. The facing tests need only
// the sign of its dot product with a normal, so its length does not matter there.
Vec3 ZpMesh::viewDirection(const QPoint& point)
{
    Vec3 origin;
    Vec3 direction;
    if (scene)
        scene->calcViewRay(point.x(), point.y(), origin, direction);
    return direction;
}

// --- picks ------------------------------------------------------------------------------------------------------------

int ZpMesh::rayPick(QPoint point, float& squaredDistance, bool anyFacing, bool reproject)
{
    // With no vertices the caller's squaredDistance is left untouched, unlike in edgePick, so
    // callers must look at the returned index before they use the distance.
    if (vertices.empty())
        return -1;
    if (reproject)
        projectVerticesOnScreen(true, false);
    // One direction, through the cursor's pixel, serves for every vertex. A normal that points
    // along it (dot above 0) rules the vertex out, and one exactly side-on (dot 0) stays pickable.
    // With anyFacing the scores skip this test, so the direction is not computed.
    const Vec3 view = anyFacing ? Vec3() : viewDirection(point);
    return parallelArgMin(
        vertices.size(), [&](size_t i) { return zpmeshpick::vertexScore(*this, i, point, anyFacing, view); },
        squaredDistance);
}

// Finds the nearest unmarked vertex that is loose or lies on a border, leaving out the avoided
// ones and their direct neighbours. For example, avoiding vertex 5 with edges to 4 and 6 excludes
// 4, 5 and 6, but not the vertices beyond them.
int ZpMesh::rayPickAvoid(QPoint point, float& squaredDistance, bool anyFacing, std::vector<int> avoid, bool reproject)
{
    if (vertices.empty())
        return -1;
    if (reproject)
        projectVerticesOnScreen(true, false);
    const Vec3 view = anyFacing ? Vec3() : viewDirection(point);
    // The avoided vertices and their edge neighbours, flagged once.
    std::vector<uint8_t> excluded(vertices.size(), 0);
    for (int a : avoid) {
        // Indices outside the array are skipped, so the list may hold placeholders such as -1.
        // Repeated entries only set the same flags again.
        if (!inRange(a, vertices.size()))
            continue;
        excluded[size_t(a)] = 1;
        for (int e : vertices[size_t(a)].edges) {
            const int other = getEdgeOtherVertex(a, e);
            if (inRange(other, excluded.size()))
                excluded[size_t(other)] = 1;
        }
    }
    int best = -1;
    float bestD = kInfinity;
    const size_t n = std::min(size_t(numVertices), vertices.size());
    for (size_t i = 0; i < n; ++i) {
        const ZpMeshVertex& v = vertices[i];
        if (v.mark || excluded[i])
            continue;
        // A vertex without edges stays a candidate. Otherwise one edge with fewer than two faces
        // is enough, so a vertex whose edges all have two faces is passed over as interior.
        if (!v.edges.empty()) {
            bool border = false;
            for (int e : v.edges)
                if (edges[size_t(e)].faces.size() < 2) {
                    border = true;
                    break;
                }
            if (!border)
                continue;
        }
        if (v.screen.z < 0.0f || (!anyFacing && dot(v.normal, view) > 0.0f))
            continue;
        const float d = pixelDistance2(v.screen, point);
        // The strict comparison keeps the lowest index among equally near vertices. If nothing
        // qualifies, the result is -1 with an infinite distance.
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    squaredDistance = bestD;
    return best;
}

int ZpMesh::rayPickFace(QPoint point, float& squaredDistance, bool anyFacing, bool reproject)
{
    if (faces.empty())
        return -1;
    // This refreshes the face centres only; the corner depths that faceScore checks are taken as
    // they were last stored.
    if (reproject)
        projectFacesOnScreen(true);
    const Vec3 view = anyFacing ? Vec3() : viewDirection(point);
    return parallelArgMin(
        faces.size(), [&](size_t f) { return zpmeshpick::faceScore(*this, f, point, anyFacing, view); },
        squaredDistance);
}

int ZpMesh::edgePick(QPoint point, float& squaredDistance, bool anyFacing, bool reproject)
{
    // Set before the early return, so that a mesh without edges reports an infinite distance
    // together with -1.
    squaredDistance = kInfinity;
    if (edges.empty())
        return -1;
    if (reproject)
        projectVerticesOnScreen(true, false);
    const Vec3 view = anyFacing ? Vec3() : viewDirection(point);
    const Vec3 p(float(point.x()), float(point.y()), 0.0f);
    const size_t n = std::min(size_t(numEdges), edges.size());
    return parallelArgMin(
        n, [&](size_t e) { return zpmeshpick::edgeScore(*this, e, p, anyFacing, view); }, squaredDistance);
}

// Picks the nearest edge that the callback accepts. There is no facing test here, so an edge
// turned away from the viewer is left for the callback to refuse.
int ZpMesh::edgeConditionalPick(QPoint point, float& squaredDistance,
                                int (*condition)(void* mesh, int edge, float squaredDistance, int x, int y),
                                bool reproject)
{
    squaredDistance = kInfinity;
    if (edges.empty() || !condition)
        return -1;
    if (reproject)
        projectVerticesOnScreen(true, false);
    const Vec3 p(float(point.x()), float(point.y()), 0.0f);
    int best = -1;
    const size_t n = std::min(size_t(numEdges), edges.size());
    for (size_t e = 0; e < n; ++e) {
        const ZpMeshVertex& a = vertices[size_t(edges[e].v1)];
        const ZpMeshVertex& b = vertices[size_t(edges[e].v2)];
        // Truncated to whole pixels as in edgeScore, so that both edge picks measure to the same
        // segment: an end at (10.7, 4.2) counts as (10, 4).
        const Vec3 sa(std::trunc(a.screen.x), std::trunc(a.screen.y), 0.0f);
        const Vec3 sb(std::trunc(b.screen.x), std::trunc(b.screen.y), 0.0f);
        float d2 = 0.0f;
        // Without a perpendicular foot on the segment the callback is given infinity. Such an edge
        // cannot win even if accepted, because infinity is not below the best distance so far.
        if (!squareDistancePointSegment(p, sa, sb, d2, nullptr))
            d2 = kInfinity;
        // The callback comes first in the test, so it runs once for every edge in index order,
        // including edges with an end at negative depth. Moving the depth checks ahead would
        // change which edges it sees.
        if (!condition(this, int(e), d2, point.x(), point.y()) || a.screen.z < 0.0f || b.screen.z < 0.0f)
            continue;
        if (d2 < squaredDistance) {
            squaredDistance = d2;
            best = int(e);
        }
    }
    return best;
}

// --- rays against the mesh ------------------------------------------------------------------------------------------

bool ZpMesh::rayIntersect(const Vec3& origin, const Vec3& direction, Vec3& hitPoint, float& distanceOut, int& face,
                          bool cull)
{
    // The outputs start out as a miss; hitPoint is written only on a hit.
    distanceOut = kInfinity;
    face = -1;
    ZpRay ray;
    ray.origin = origin;
    ray.direction = direction;
    bool hit = false;
    auto test = [&](int f, int a, int b, int c) {
        const size_t n = vertices.size();
        if (!inRange(a, n) || !inRange(b, n) || !inRange(c, n))
            return;
        float t = 0.0f, u = 0.0f, v = 0.0f;
        const Vec3& k0 = vertices[size_t(a)].position;
        const Vec3& k1 = vertices[size_t(b)].position;
        const Vec3& k2 = vertices[size_t(c)].position;
        const bool ok = cull ? intersectRayTriangleCull(ray, k0, k1, k2, t, u, v) : intersectRayTriangle(ray, k0, k1, k2, t, u, v);
        // Distances are multiples of the direction's length: with a direction of length 2, a t of
        // 3 is reported as 3 though the point lies 6 units away. At equal distance the face tested
        // first is kept.
        if (ok && std::fabs(t) < distanceOut) {
            distanceOut = std::fabs(t);
            face = f;
            hitPoint = origin + direction * t;
            hit = true;
        }
    };
    for (size_t f = 0; f < faces.size(); ++f) {
        const ZpMeshFace& q = faces[f];
        if (q.nv == 3) {
            test(int(f), q.v1, q.v2, q.v3);
        } else if (q.nv == 4) {
            // The quad is split along its v1-v3 diagonal. Both halves keep the face's winding, so
            // culling treats them alike, and both report the same face index.
            test(int(f), q.v1, q.v2, q.v3);
            test(int(f), q.v3, q.v4, q.v1);
        }
    }
    return hit;
}

// --- onto the reference ----------------------------------------------------------------------------------------------

bool ZpMesh::normalProjectVertexToReference(int vertex, bool lineMode, bool visibleOnly)
{
    if (!scene || !inRange(vertex, vertices.size()))
        return false;
    ZpMeshVertex& v = vertices[size_t(vertex)];
    const float length = len(v.normal);
    ZpRay ray;
    ray.origin = v.position;
    // The ray runs against the normal: (0, 0, 2) gives (0, 0, -1). A zero normal is not divided by
    // its length, which would put NaNs into the ray.
    ray.direction = length > 0.0f ? -v.normal / length : -v.normal;
    ZpRayTraceIntersectInfo info;
    if (!scene->rayIntersect(ray, info, lineMode, false, visibleOnly))
        return false;
    // Only the position and normal change here. The stored window position stays as it was until
    // the vertices are projected again.
    v.position = info.position;
    v.normal = info.normal;
    return true;
}

bool ZpMesh::screenProjectVertexToReference(int vertex, bool visibleOnly, bool nearestAlongRay)
{
    if (!scene || !inRange(vertex, vertices.size()))
        return false;
    const Vec3 screen = projectOnScreen(vertices[size_t(vertex)].position, true, false);
    ZpRay ray;
    // The window position is cut to a whole pixel, 412.8 becoming 412, so the ray can pass
    // slightly beside the vertex and shift it a little even when it already lies on the surface.
    scene->calcViewRay(int(screen.x), int(screen.y), ray.origin, ray.direction);
    ray.direction = normalize(ray.direction);
    ZpMeshVertex& v = vertices[size_t(vertex)];
    if (nearestAlongRay) {
        ZpRayTraceIntersectInfo info;
        if (!scene->rayIntersect(ray, info, false, scene->viewCullsBackFaces(), visibleOnly))
            return false;
        v.position = info.position;
        v.normal = info.normal;
        return true;
    }
    // Every layer under the pixel: the vertex stays on the one it is nearest to.
    std::vector<ZpRayTraceIntersectInfo> hits;
    const bool found = scene->rayIntersect(ray, ZpRayTraceIntersectInfo(), hits, false, scene->viewCullsBackFaces(), visibleOnly);
    int best = -1;
    float bestD = kInfinity;
    for (size_t k = 0; k < hits.size(); ++k) {
        const float d = squareDistance(hits[k].position, v.position);
        // The first layer is taken unconditionally and later ones only when strictly nearer. With
        // the vertex at depth 5 on the ray and layers at 2 and 6, the squared distances are 9 and
        // 1, so it goes to the layer at 6.
        if (best < 0 || d < bestD) {
            best = int(k);
            bestD = d;
        }
    }
    if (best >= 0) {
        v.position = hits[size_t(best)].position;
        v.normal = hits[size_t(best)].normal;
    }
    return found && best >= 0;
}

// As normalProjectVertexToReference, but for a free point: the direction is used exactly as given,
// and point and normal are left alone on a miss.
bool ZpMesh::normalProjectVecToReference(const Vec3& origin, const Vec3& direction, Vec3& point, Vec3& normal,
                                         bool lineMode, bool visibleOnly)
{
    if (!scene)
        return false;
    ZpRay ray;
    ray.origin = origin;
    ray.direction = direction;
    ZpRayTraceIntersectInfo info;
    if (!scene->rayIntersect(ray, info, lineMode, false, visibleOnly))
        return false;
    point = info.position;
    normal = info.normal;
    return true;
}

bool ZpMesh::screenProjectVecToReference(const Vec3& origin, const Vec2& screenPoint, Vec3& point, Vec3& normal,
                                         bool visibleOnly)
{
    if (!scene)
        return false;
    // Only the direction of the pixel's view ray is used. The ray starts at the caller's origin,
    // so the eye position is needed just to satisfy the call.
    Vec3 eye;
    Vec3 direction;
    scene->calcViewRay(int(screenPoint.x), int(screenPoint.y), eye, direction);
    ZpRay ray;
    ray.origin = origin;
    ray.direction = normalize(direction);
    ZpRayTraceIntersectInfo info;
    if (!scene->rayIntersect(ray, info, true, false, visibleOnly))
        return false;
    point = info.position;
    normal = info.normal;
    return true;
}
