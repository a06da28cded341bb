// The cut tool's vertex and edge highlighting, on the stored window positions of the mesh's vertices.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include "geometry/ZpParallelArgMin.h"

#include "tools/cut/ZpCutHighlight.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A score of infinity rules an element out: it loses to every finite distance, and it fails the
// threshold tests in highlightCutVertexEdge.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// In the depth range and not turned away from the eye.
inline bool facesEye(const ZpMeshVertex& v, const Vec3& view)
{
    return v.screen.z >= 0.f && !isBackFace(view, v.normal);
}

} // namespace

ZpCutPickWindow prepareCutPick(ZpMesh& mesh, ZpScene& scene, const Vec3& hit)
{
    // This must run before either pick function, since both read the stored screen positions and
    // would otherwise measure against an earlier view. The hit is projected with the same flags,
    // so it can be compared with the vertices.
    mesh.projectVerticesOnScreen(false, false);
    const Vec3 s = mesh.projectOnScreen(hit, false, false);
    ZpCutPickWindow window;
    // Dropping the fraction (12.9 becomes 12) makes the view ray below pass through the same whole
    // pixel that the distances are measured from.
    window.x = int(std::trunc(s.x));
    window.y = int(std::trunc(s.y));
    // The bare ray: the picking needs only its direction, not the random draws a traced ray carries.
    Vec3 origin;
    scene.calcViewRay(window.x, window.y, origin, window.view);
    return window;
}

ZpCutPick pickCutVertex(const ZpMesh& mesh, const ZpCutPickWindow& window, const std::function<bool(int)>& filter)
{
    const float cx = float(window.x);
    const float cy = float(window.y);
    ZpCutPick pick;
    pick.index = parallelArgMin(
        mesh.vertices.size(),
        [&](size_t i) {
            const ZpMeshVertex& v = mesh.vertices[i];
            // The filter comes last, so it sees only vertices that passed the other tests. It is
            // called from inside the parallel search and must cope with concurrent calls.
            if (v.faces.empty() || !facesEye(v, window.view) || (filter && !filter(int(i))))
                return kInfinity;
            const float dx = v.screen.x - cx;
            const float dy = v.screen.y - cy;
            // Left squared, in square pixels: pixel (10, 16) and a vertex at (13.5, 20) give 12.25
            // + 16 = 28.25.
            return dx * dx + dy * dy;
        },
        pick.score);
    return pick;
}

ZpCutPick pickCutEdge(const ZpMesh& mesh, const ZpCutPickWindow& window)
{
    const Vec3 p(float(window.x), float(window.y), 0.f);
    const size_t vertexCount = mesh.vertices.size();
    ZpCutPick pick;
    pick.index = parallelArgMin(
        mesh.edges.size(),
        [&](size_t e) {
            const ZpMeshEdge& edge = mesh.edges[e];
            // The ends are checked before they index the vertex array; an edge without faces is
            // left out like a loose vertex.
            if (edge.faces.empty() || edge.v1 < 0 || edge.v2 < 0 || size_t(edge.v1) >= vertexCount
                || size_t(edge.v2) >= vertexCount)
                return kInfinity;
            const ZpMeshVertex& a = mesh.vertices[size_t(edge.v1)];
            const ZpMeshVertex& b = mesh.vertices[size_t(edge.v2)];
            // One end turned away or out of depth range is enough to drop the whole edge.
            if (!facesEye(a, window.view) || !facesEye(b, window.view))
                return kInfinity;
            // Depth is set to zero here and in p, so only the distance within the window counts.
            const Vec3 sa(std::trunc(a.screen.x), std::trunc(a.screen.y), 0.f);
            const Vec3 sb(std::trunc(b.screen.x), std::trunc(b.screen.y), 0.f);
            float d2 = 0.f;
            if (!squareDistancePointSegment(p, sa, sb, d2, nullptr))
                return kInfinity;
            return d2;
        },
        pick.score);
    return pick;
}

void highlightCutVertexEdge(ZpMesh& mesh, ZpScene& scene, const Vec3& hit, float pickValue,
                            const std::function<bool(int)>& vertexFilter, int& vertex, int& edge)
{
    // Both are reset first because the vertex branch returns early and must not leave an old edge
    // index behind.
    vertex = edge = -1;
    const ZpCutPickWindow window = prepareCutPick(mesh, scene, hit);
    const ZpCutPick v = pickCutVertex(mesh, window, vertexFilter);
    if (v.index != -1 && v.score < pickValue) {
        vertex = v.index;
        return;
    }
    const ZpCutPick e = pickCutEdge(mesh, window);
    // A quarter of the squared limit is half the distance: with pickValue 100, a vertex wins
    // within 10 pixels and an edge within 5.
    if (e.index != -1 && 0.25f * pickValue > e.score)
        edge = e.index;
}

bool cutMirrorEdgeMatches(const ZpMesh& mesh, ZpScene& scene, int edge, int candidate, float tolerance)
{
    const size_t n = mesh.edges.size();
    // This also turns away -1, the value for no edge.
    if (edge < 0 || candidate < 0 || size_t(edge) >= n || size_t(candidate) >= n)
        return false;
    const ZpMeshEdge& a = mesh.edges[size_t(edge)];
    const ZpMeshEdge& b = mesh.edges[size_t(candidate)];
    const Vec3 m1 = scene.getSymmetryPosition(mesh.vertices[size_t(a.v1)].position, false);
    const Vec3 m2 = scene.getSymmetryPosition(mesh.vertices[size_t(a.v2)].position, false);
    const Vec3& s1 = mesh.vertices[size_t(b.v1)].position;
    const Vec3& s2 = mesh.vertices[size_t(b.v2)].position;
    // The mirror edge may store its ends in the opposite order, so both pairings are measured.
    const float straight = squareDistance(m1, s1) + squareDistance(m2, s2);
    const float crossed = squareDistance(m1, s2) + squareDistance(m2, s1);
    // Half the sum is the mean over the two ends. With tolerance 0.5 the limit is 1, so squared
    // mismatches of 0.5 and 1.5 still match.
    return !(0.5f * std::min(straight, crossed) > 4.f * tolerance * tolerance);
}
